#include "shell/kit/wheel_guard.h"

#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QAbstractSpinBox>
#include <QChildEvent>
#include <QComboBox>
#include <QCoreApplication>
#include <QScrollBar>
#include <QWheelEvent>

namespace vantory {

namespace {

bool isGuardedField(QObject* object) {
    if (auto* combo = qobject_cast<QComboBox*>(object)) {
        // An open list scrolls itself; the wheel reaches its view, not the box.
        return !combo->view() || !combo->view()->isVisible();
    }
    return qobject_cast<QAbstractSpinBox*>(object) != nullptr;
}

// A field takes the focus from a click or Tab, never from the wheel passing over it.
void takeNoWheelFocus(QObject* object) {
    if (qobject_cast<QComboBox*>(object) || qobject_cast<QAbstractSpinBox*>(object)) {
        static_cast<QWidget*>(object)->setFocusPolicy(Qt::StrongFocus);
    }
}

QAbstractScrollArea* scrollAreaAround(QWidget* widget) {
    for (QWidget* parent = widget->parentWidget(); parent; parent = parent->parentWidget()) {
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent)) {
            return area;
        }
    }
    return nullptr;
}

}  // namespace

WheelGuard::WheelGuard(QWidget* form) : QObject(form) { watch(form); }

WheelGuard* WheelGuard::install(QWidget* form) { return new WheelGuard(form); }

void WheelGuard::watch(QWidget* widget) {
    widget->installEventFilter(this);
    takeNoWheelFocus(widget);
    for (QWidget* child : widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        watch(child);
    }
}

bool WheelGuard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child())) {
            watch(child);
        }
        return false;
    }
    if (event->type() == QEvent::Polish) {
        // A field added later is only a plain widget when it is added; by its polish it is whole.
        takeNoWheelFocus(watched);
        return false;
    }
    if (event->type() != QEvent::Wheel || !isGuardedField(watched)) {
        return false;
    }
    auto* field = static_cast<QWidget*>(watched);
    if (QAbstractScrollArea* area = scrollAreaAround(field)) {
        // The scroll bar scrolls by the same steps as a wheel over the form's free space.
        QScrollBar* bar = static_cast<QWheelEvent*>(event)->angleDelta().y() != 0 ||
                                  !area->horizontalScrollBar()->isVisible()
                              ? area->verticalScrollBar()
                              : area->horizontalScrollBar();
        QCoreApplication::sendEvent(bar, event);
    }
    return true;
}

}  // namespace vantory
