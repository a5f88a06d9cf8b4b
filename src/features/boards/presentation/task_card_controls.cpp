/*
 * Creates a card's check box and menu button on demand and passes them mouse events that began on
 * their drawn images. press() makes the widgets if needed and remembers which one was hit;
 * forward() sends it that event and later ones until the left button is up. Before make() has run,
 * setState() and place() do nothing, so make() takes the state and rectangles itself.
 */
#include "features/boards/presentation/task_card_controls.h"

#include "features/boards/presentation/task_card.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QToolButton>

namespace vantory {

TaskCardControls::TaskCardControls(QWidget* card, std::function<QMenu*()> menu)
    : QObject(card), m_card(card), m_menu(std::move(menu)) {}

void TaskCardControls::make(bool checked, bool tinted, const QRect& check, const QRect& menu) {
    if (m_check) {
        return;
    }
    m_check = new QCheckBox(m_card);
    m_check->setObjectName(QStringLiteral("taskCompletedCheck"));
    m_check->setChecked(checked);
    connect(m_check, &QCheckBox::clicked, this, &TaskCardControls::completionToggled);
    m_menuButton = makeCardMenuButton(QStringLiteral("任务操作"), m_menu, m_card);
    setCardMenuButtonTinted(m_menuButton, tinted);
    place(check, menu);
    // Children added to a card already on screen stay hidden until shown.
    m_check->show();
    m_menuButton->show();
    // New widgets join the end of the focus chain, so without this Tab would reach them after
    // later cards.
    if (QWidget* frame = m_card->parentWidget(); frame && (frame->focusPolicy() & Qt::TabFocus) == Qt::TabFocus) {
        QWidget::setTabOrder(frame, m_check);
    }
    QWidget::setTabOrder(m_check, m_menuButton);
    m_card->update();
}

void TaskCardControls::setState(bool checked, bool tinted) {
    if (!m_check) {
        return;
    }
    const QSignalBlocker blocker(m_check);
    m_check->setChecked(checked);
    setCardMenuButtonTinted(m_menuButton, tinted);
}

void TaskCardControls::place(const QRect& check, const QRect& menu) {
    if (m_check) {
        m_check->setGeometry(check);
        m_menuButton->setGeometry(menu);
    }
}

bool TaskCardControls::press(QMouseEvent* event, bool checked, bool tinted, const QRect& check, const QRect& menu) {
    if (event->button() == Qt::LeftButton && !m_pressTarget) {
        const QPoint at = event->position().toPoint();
        if (check.contains(at) || menu.contains(at)) {
            make(checked, tinted, check, menu);
            m_pressTarget = check.contains(at) ? static_cast<QWidget*>(m_check) : m_menuButton;
        }
    }
    return forward(event);
}

bool TaskCardControls::forward(QMouseEvent* event) {
    QWidget* target = m_pressTarget;
    if (!target) {
        return false;
    }
    // Only the local position changes: with the target at (10, 8) in the card, a press at (14, 13)
    // arrives as (4, 5).
    QMouseEvent forwarded(event->type(), target->mapFrom(m_card, event->position()), event->scenePosition(),
                          event->globalPosition(), event->button(), event->buttons(), event->modifiers(),
                          event->pointingDevice());
    QCoreApplication::sendEvent(target, &forwarded);
    // On a release, buttons() no longer includes the released button, so letting go of the right
    // one while the left is held keeps the target.
    if (event->type() == QEvent::MouseButtonRelease && !(event->buttons() & Qt::LeftButton)) {
        m_pressTarget = nullptr;
    }
    event->accept();
    return true;
}

}  // namespace vantory
