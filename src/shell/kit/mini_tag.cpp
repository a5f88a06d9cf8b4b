#include "shell/kit/mini_tag.h"

#include "shell/kit/theme.h"

namespace vantory {

MiniTag::MiniTag(const QString& label, bool muted, QWidget* parent) : QLabel(parent), m_muted(muted) {
    // Tags are user text: never read as markup.
    setTextFormat(Qt::PlainText);
    setText(label);
    QFont font = themeFont(FontRole::tag);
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
    // The chip itself is a rule of the application style sheet.
    setKit(this, kit::kMiniTag);
    setStyleProperty(this, "muted", m_muted);
}

}  // namespace vantory
