/*
 * Paints a rounded label in two layers, a faint wash of its tone and then the text that QLabel
 * draws over it; setTone feeds both, keeping the tone for the wash and writing it into the palette
 * for the text.
 */
#include "shell/kit/status_pill.h"

#include "shell/kit/theme.h"

#include <QPainter>
#include <QPainterPath>

namespace vantory {

namespace {

constexpr QMargins kPadding(8, 3, 8, 3);
constexpr qreal kWashOpacity = 0.12;

}  // namespace

StatusPill::StatusPill(const QString& label, const QColor& tone, QWidget* parent) : QLabel(parent) {
    setTextFormat(Qt::PlainText);
    setText(label);
    QFont font = themeFont(FontRole::labelStrong);
    setFont(font);
    setAlignment(Qt::AlignCenter);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setContentsMargins(kPadding);
    setTone(tone);
}

void StatusPill::setTone(const QColor& tone) {
    m_tone = tone;
    // The tone comes from data (a state, a level), so it is drawn here rather than by a rule.
    QPalette palette = this->palette();
    palette.setColor(QPalette::WindowText, tone);
    setPalette(palette);
    update();
}

void StatusPill::paintEvent(QPaintEvent* event) {
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()), themeradius::kPill, themeradius::kPill);
        painter.fillPath(path, themeWash(m_tone, kWashOpacity));
    }
    // The block above has ended its painter by now, because a widget takes only one active painter
    // at a time and QLabel opens its own.
    QLabel::paintEvent(event);
}

}  // namespace vantory
