/*
 * A checkable text button that paints itself as a rounded chip, its colours following the checked,
 * hovered, pressed and focused states.
 */
#include "features/navigator/presentation/navigator_chip.h"

#include "shell/kit/theme.h"

#include <QPainter>

namespace vantory {

NavChip::NavChip(const QString& text, QWidget* parent) : QAbstractButton(parent) {
    setText(text);
    setCheckable(true);
    setCursor(Qt::PointingHandCursor);
    // Reached with Tab only; a click does not take the focus, so it does not bring up the focus
    // ring.
    setFocusPolicy(Qt::TabFocus);
    setFont(themeFont(TextStyle::labelLarge));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QSize NavChip::sizeHint() const {
    const QFontMetrics metrics(font());
    // Padding is 24 across and 12 down, with a floor of 32 by 30: text 40 wide and 16 high gives
    // 64 by 30.
    return {std::max(32, metrics.horizontalAdvance(text()) + 24), std::max(30, metrics.height() + 12)};
}

void NavChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const bool on = isChecked();
    QColor fill(on ? themecolor::kSelectedFill : themecolor::kCard);
    if (m_hovered || isDown()) fill = fill.darker(104);
    const QColor border(hasFocus() ? themecolor::kFocusRing : on ? themecolor::kAccent : themecolor::kFieldBorder);
    painter.setPen(QPen(border, hasFocus() ? 2.0 : 1.0));
    painter.setBrush(fill);
    // The inset of 1 leaves room for the outer half of the 2-wide focus pen, which would otherwise
    // be clipped.
    painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 8, 8);
    painter.setPen(QColor(on ? themecolor::kAccent : themecolor::kText));
    painter.drawText(rect(), Qt::AlignCenter, text());
}

void NavChip::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void NavChip::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

}  // namespace vantory
