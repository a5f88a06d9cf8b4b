#include "app/shell/status_pill.h"

#include "app/theme.h"

namespace vantory {

StatusPill::StatusPill(const QString& label, const QColor& tone, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(label);
    QFont font = themeFont(TextStyle::labelSmall);
    font.setWeight(QFont::Bold);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setTone(tone);
}

void StatusPill::setTone(const QColor& tone) {
    m_tone = tone;
    QColor wash = tone;
    wash.setAlphaF(0.12f);
    setStyleSheet(QStringLiteral("QLabel { background: rgba(%1, %2, %3, %4); color: %5; border-radius: 10px;"
                                 " padding: 3px 8px; }")
                      .arg(wash.red())
                      .arg(wash.green())
                      .arg(wash.blue())
                      .arg(wash.alpha())
                      .arg(tone.name()));
}

}  // namespace vantory
