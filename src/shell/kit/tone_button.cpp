/*
 * Paints a button with an icon and a label in one tone, and gives buttons a shared way to react to
 * Enter. The event handlers only record hover and keyboard focus and ask for a repaint; the
 * colours are derived from the current state at paint time. Size hint and painting share the same
 * padding, icon size and gap, so a change to one must be made in the other.
 */
#include "shell/kit/tone_button.h"

#include "shell/kit/theme.h"

#include <QEvent>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QPainterPath>

namespace vantory {

bool clickOnEnter(QAbstractButton* button, const QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // The Enter key of the number pad arrives with KeypadModifier set, so that one is masked out
    // before the check.
    if (!enter || (event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) return false;
    // Repeats of a held key are still reported as taken, they just don't click again.
    if (!event->isAutoRepeat()) button->click();
    return true;
}

namespace {

constexpr int kIconSize = 18;
constexpr int kIconGap = themespacing::kControlGap;
constexpr qreal kFocusRingWidth = 2.0;

}  // namespace

ToneButton::ToneButton(const QString& icon, const QString& text, const QColor& tone, Kind kind, QWidget* parent)
    : QAbstractButton(parent), m_icon(icon), m_tone(tone), m_kind(kind) {
    setText(text);
    setCursor(Qt::PointingHandCursor);
    QFont font = themeFont(TextStyle::labelLarge);
    font.setWeight(kind == Kind::filled ? QFont::DemiBold : QFont::Medium);
    // Set on the widget so that sizeHint() measures with the weight paintEvent() draws in.
    setFont(font);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

int ToneButton::padding() const { return m_kind == Kind::filled ? 22 : 18; }

void ToneButton::setMinimumTileHeight(int height) {
    m_minHeight = height;
    // Layouts keep the old size hint until they are told it has changed.
    updateGeometry();
}

QSize ToneButton::sizeHint() const {
    const int textWidth = fontMetrics().horizontalAdvance(text());
    // A tonal button with a 60 px label is 18 + 18 + 8 + 60 + 18 = 122 wide. A font 20 px high
    // needs 36, so the default minimum of 40 wins; one 28 px high gives 44.
    return {padding() + kIconSize + kIconGap + textWidth + padding(), qMax(m_minHeight, fontMetrics().height() + 16)};
}

void ToneButton::enterEvent(QEnterEvent* event) {
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void ToneButton::leaveEvent(QEvent* event) {
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void ToneButton::changeEvent(QEvent* event) {
    if (event->type() == QEvent::EnabledChange) {
        // No hover look on a button that cannot be pressed, and none left over when it comes back.
        m_hovered = isEnabled() && underMouse();
        setCursor(isEnabled() ? Qt::PointingHandCursor : Qt::ArrowCursor);
        update();
    }
    QAbstractButton::changeEvent(event);
}

void ToneButton::focusInEvent(QFocusEvent* event) {
    const Qt::FocusReason reason = event->reason();
    // A mouse click shows no ring, nor does focus that returns with the window's activation.
    // OtherFocusReason is what a plain setFocus() call carries, so focus moved by code does show
    // it.
    m_keyboardFocus = reason == Qt::TabFocusReason || reason == Qt::BacktabFocusReason ||
                      reason == Qt::ShortcutFocusReason || reason == Qt::OtherFocusReason;
    update();
    QAbstractButton::focusInEvent(event);
}

void ToneButton::focusOutEvent(QFocusEvent* event) {
    m_keyboardFocus = false;
    update();
    QAbstractButton::focusOutEvent(event);
}

QColor ToneButton::fillColor() const {
    if (!isEnabled()) {
        return m_kind == Kind::filled ? QColor(themecolor::kDisabledFill) : themeWash(themecolor::kDisabledFill, 0.7);
    }
    if (m_kind == Kind::filled) {
        // Pressed is tested before hovered, because a button under the mouse is usually both.
        return isDown() ? m_tone.darker(125) : m_hovered ? m_tone.darker(110) : m_tone;
    }
    QColor fill = m_tone;
    // The wash is the tone at about 11% opacity, 16% hovered and 22% pressed; whatever alpha the
    // tone itself had is replaced.
    fill.setAlpha(isDown() ? 56 : m_hovered ? 40 : 28);
    return fill;
}

QColor ToneButton::foregroundColor() const {
    if (!isEnabled()) {
        return QColor(themecolor::kDisabledText);
    }
    return m_kind == Kind::filled ? QColor(themecolor::kOnAccent) : m_tone;
}

void ToneButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QColor foreground = foregroundColor();
    // Half the height makes a tonal button a full pill: 20 at a height of 40.
    const qreal radius = m_kind == Kind::filled ? qreal(themeradius::kFilledButton) : height() / 2.0;
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), radius, radius);
    painter.fillPath(path, fillColor());
    if (hasFocus() && m_keyboardFocus && isEnabled()) {
        // Inside the button, so that the ring needs no room around it: the tone's dark shade on
        // a filled button, the focus colour on a tonal one.
        const qreal inset = kFocusRingWidth / 2;
        const QRectF ringRect = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
        painter.setPen(QPen(m_kind == Kind::filled ? QColor(themecolor::kText) : QColor(themecolor::kFocusRing),
                            kFocusRingWidth));
        painter.setBrush(Qt::NoBrush);
        painter.drawRoundedRect(ringRect, radius - inset, radius - inset);
    }
    const QRect iconRect(padding(), (height() - kIconSize) / 2, kIconSize, kIconSize);
    painter.drawPixmap(iconRect, materialIconPixmap(m_icon, kIconSize, foreground, devicePixelRatioF()));
    painter.setPen(foreground);
    painter.setFont(font());
    // QRect::right() is the last pixel inside the rectangle, hence the + 1: on a filled button the
    // text starts at 22 + 18 + 8 = 48.
    painter.drawText(rect().adjusted(iconRect.right() + 1 + kIconGap, 0, 0, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     text());
}

}  // namespace vantory
