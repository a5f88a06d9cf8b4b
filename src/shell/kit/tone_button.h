#pragma once

#include <QAbstractButton>
#include <QColor>
#include <QString>

class QKeyEvent;

namespace vantory {

// Enter or Return without modifiers clicks `button` (a held key once) and is taken: a plain
// button answers Space only, and Enter is what a keyboard user tries first. False for any
// other key.
bool clickOnEnter(QAbstractButton* button, const QKeyEvent* event);

// A rounded button with a leading icon, drawn in one tone: filled (white on the tone) or tonal
// (the tone on a light wash of it). Disabled it is drawn grey whatever its tone; keyboard focus
// draws a ring around it.
class ToneButton : public QAbstractButton {
    Q_OBJECT

public:
    enum class Kind { filled, tonal };

    ToneButton(const QString& icon, const QString& text, const QColor& tone, Kind kind, QWidget* parent = nullptr);

    QColor tone() const { return m_tone; }
    Kind kind() const { return m_kind; }
    void setMinimumTileHeight(int height);
    // Material Icons ligature drawn before the text.
    void setIconName(const QString& icon) { m_icon = icon; update(); }
    QSize sizeHint() const override;

    // The fill and the text colour drawn now, from the state (enabled, hovered, pressed).
    QColor fillColor() const;
    QColor foregroundColor() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    int padding() const;

    QString m_icon;
    QColor m_tone;
    Kind m_kind;
    int m_minHeight = 40;
    bool m_hovered = false;
    bool m_keyboardFocus = false;  // the ring shows for focus that came from the keyboard only
};

}  // namespace vantory
