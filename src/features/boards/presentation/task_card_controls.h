#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>

#include <functional>

class QCheckBox;
class QMenu;
class QMouseEvent;
class QToolButton;
class QWidget;

namespace vantory {

// The check box and the menu button of a task card, made as widgets only when the pointer or the
// keyboard comes to the card (or when asked for): most cards on screen are only looked at, and a
// screenful of cards with widgets of their own is slow to show. Until then the card draws them.
class TaskCardControls : public QObject {
    Q_OBJECT

public:
    // `menu` gives the menu the button opens, on its first click.
    TaskCardControls(QWidget* card, std::function<QMenu*()> menu);

    bool isMade() const { return m_check != nullptr; }
    // Makes them once, at `check` and `menu`, checked and tinted as said, in the Tab order right
    // after the card's frame (as if they had been made with the card).
    void make(bool checked, bool tinted, const QRect& check, const QRect& menu);
    QCheckBox* checkBox() const { return m_check; }
    QToolButton* menuButton() const { return m_menuButton; }
    // Follows the task without reporting a click.
    void setState(bool checked, bool tinted);
    void place(const QRect& check, const QRect& menu);

    // A press on a drawn control (the pointer came without an enter, as after a wheel scroll)
    // makes the controls and hands the press, with the rest of the click, to the one pressed.
    // True when the event went to a control.
    bool press(QMouseEvent* event, bool checked, bool tinted, const QRect& check, const QRect& menu);
    bool forward(QMouseEvent* event);

signals:
    void completionToggled(bool completed);

private:
    QWidget* m_card;
    std::function<QMenu*()> m_menu;
    QCheckBox* m_check = nullptr;
    QToolButton* m_menuButton = nullptr;
    QPointer<QWidget> m_pressTarget;  // a drawn control pressed before it was made
};

}  // namespace vantory
