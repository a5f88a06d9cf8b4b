#include "app/shell/mini_tag.h"

#include "app/theme.h"

namespace vantory {

MiniTag::MiniTag(const QString& label, bool muted, QWidget* parent) : QLabel(parent), m_muted(muted) {
    // Tags are user text: never read as markup.
    setTextFormat(Qt::PlainText);
    setText(label);
    QFont font = themeFont(TextStyle::bodySmall);
    font.setPixelSize(10);
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    applyColours();
}

void MiniTag::setMuted(bool muted) {
    if (muted != m_muted) {
        m_muted = muted;
        applyColours();
    }
}

void MiniTag::applyColours() {
    const QColor chip(m_muted ? 0xFFE7EAEE : 0xFFEEF3F9);
    const QColor text(m_muted ? themecolor::kMutedText : themecolor::kText);
    setStyleSheet(QStringLiteral("QLabel { background: %1; color: %2; border-radius: 6px; padding: 3px 6px; }")
                      .arg(chip.name(), text.name()));
}

}  // namespace vantory
