/*
 * Turns mouse presses into drags or taps and reports drags over target widgets, using event
 * filters instead of widget subclasses. DragSource emits dragStarted, whose receiver calls
 * runDrag; while that runs its nested loop, DropTarget filters answer the drag's events. runDrag
 * and discardWidget share a depth count and a waiting list, which hold back widget deletion until
 * the outermost drag has ended.
 */
#include "shell/kit/drag_drop.h"

#include <QApplication>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

#include <utility>

namespace vantory {

namespace {

// An empty runner means that real drags are executed.
DragRunner& runnerOverride() {
    static DragRunner runner;
    return runner;
}

// The drags running now (a drag's loop may start another) and the widgets let go meanwhile.
struct RunningDrags {
    int depth = 0;
    // Guarded pointers: a widget destroyed while it waits, say along with its parent, reads as
    // null and is skipped.
    QList<QPointer<QWidget>> discarded;
};

RunningDrags& runningDrags() {
    static RunningDrags drags;
    return drags;
}

}  // namespace

// Returns only when the drag is over. If a second drag starts inside the first, depth goes to 2
// and back to 1, which frees nothing; the outer drag's end brings it to 0 and releases the waiting
// widgets.
void runDrag(QDrag* drag) {
    ++runningDrags().depth;
    if (runnerOverride()) {
        runnerOverride()(drag);
        drag->deleteLater();
    } else {
        drag->exec(Qt::MoveAction);  // deletes the drag object afterwards
    }
    if (--runningDrags().depth == 0) {
        // The shared list is emptied before the walk, so the loop works on its own copy.
        for (const QPointer<QWidget>& widget : std::exchange(runningDrags().discarded, {})) {
            if (widget) {
                widget->deleteLater();
            }
        }
    }
}

void discardWidget(QWidget* widget) {
    // Hiding comes first because it also makes a DropTarget on this widget refuse the rest of the
    // drag.
    widget->hide();
    if (runningDrags().depth > 0) {
        // A plain deleteLater would not do here: the drag's nested event loop could carry it out
        // while the drag is still on.
        runningDrags().discarded.append(widget);
    } else {
        widget->deleteLater();
    }
}

void setDragRunnerForTesting(DragRunner runner) { runnerOverride() = std::move(runner); }

// ---- DragSource --------------------------------------------------------------------------------

DragSource::DragSource(QWidget* source) : QObject(source), m_source(source) {
    source->installEventFilter(this);
}

bool DragSource::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_source) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() != Qt::LeftButton) {
            break;
        }
        m_pressPos = mouse->position().toPoint();
        // An accepted and consumed press ends here: neither the source's own handler nor a parent
        // widget gets it.
        mouse->accept();
        return true;
    }
    case QEvent::MouseMove: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        // The distance is the sum of both axes. With a start distance of 10, a press at (5, 5) and
        // a move to (9, 10) make 9, not yet a drag; (10, 10) makes 10 and starts one.
        if (!m_pressPos || m_dragging || !(mouse->buttons() & Qt::LeftButton) ||
            (mouse->position().toPoint() - *m_pressPos).manhattanLength() < QApplication::startDragDistance()) {
            break;
        }
        const QPoint pressed = *m_pressPos;
        // Forgotten before the signal, so a release after the drag is no tap and another drag
        // needs a new press.
        m_pressPos.reset();
        // The receiver may run the whole drag inside the signal and destroy the source, and this
        // helper with it; members may be touched afterwards only if the guard still holds.
        QPointer<DragSource> self(this);
        m_dragging = true;
        emit dragStarted(pressed);
        if (self) {
            m_dragging = false;
        }
        return true;
    }
    case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (!m_pressPos || mouse->button() != Qt::LeftButton) {
            break;
        }
        m_pressPos.reset();
        // A release outside the source is still consumed, but is no tap.
        if (m_source->rect().contains(mouse->position().toPoint())) {
            emit tapped();
        }
        return true;
    }
    case QEvent::KeyPress: {
        // Keys a focused child leaves unused come here too: only the source's own are a tap.
        auto* key = static_cast<QKeyEvent*>(event);
        const bool tapKey = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter || key->key() == Qt::Key_Space;
        // The keypad modifier is masked out because the keypad's Enter carries it; Shift+Return is
        // left to the source.
        if (!m_tapsOnKeys || !tapKey || !m_source->hasFocus() || (key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
            break;
        }
        // Repeats of a held key are consumed without a signal, so holding it down taps once.
        if (!key->isAutoRepeat()) {
            emit tapped();
        }
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

// ---- DropTarget --------------------------------------------------------------------------------

DropTarget::DropTarget(QWidget* target, Accepts accepts) : QObject(target), m_accepts(std::move(accepts)) {
    // Qt sends drag events only to widgets that accept drops.
    target->setAcceptDrops(true);
    target->installEventFilter(this);
}

bool DropTarget::eventFilter(QObject* watched, QEvent* event) {
    // Only the target is watched. Hidden in its window (let go while a drag ran), it is no longer
    // where the pointer is.
    const auto takes = [this, watched](const QMimeData* data) {
        const auto* target = static_cast<QWidget*>(watched);
        return m_accepts(data) && target->isVisibleTo(target->window());
    };
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as Qt's drag-enter event derives from its drag-move event.
        auto* move = static_cast<QDragMoveEvent*>(event);
        if (!takes(move->mimeData())) {
            move->ignore();  // passes on to the widget below
            return true;
        }
        move->acceptProposedAction();
        emit hovered(move->mimeData(), move->position().toPoint());
        return true;
    }
    case QEvent::DragLeave:
        emit left();
        return true;
    case QEvent::Drop: {
        auto* drop = static_cast<QDropEvent*>(event);
        // Asked again at the drop, since the target may have been hidden after the last move.
        if (!takes(drop->mimeData())) {
            drop->ignore();
            return true;
        }
        drop->acceptProposedAction();
        emit dropped(drop->mimeData(), drop->position().toPoint());
        return true;
    }
    default: break;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantory
