#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>

#include <functional>
#include <optional>

class QDrag;
class QMimeData;
class QWidget;

namespace vantory {

// Runs one drag to its end. The default runner executes it as a move; tests put in their own
// to drive the drop targets while the "drag" is on. The drag object is gone afterwards.
using DragRunner = std::function<void(QDrag* drag)>;
void runDrag(QDrag* drag);
void setDragRunnerForTesting(DragRunner runner);

// Turns presses on a widget into a drag once the pointer has moved the start distance with the
// left button held, or into a tap when it is released first. One drag at a time.
class DragSource : public QObject {
    Q_OBJECT

public:
    // `start` builds and runs the drag (through runDrag), given the point pressed in `source`.
    // `source` may be destroyed by the drag; the helper goes with it.
    DragSource(QWidget* source, std::function<void(const QPoint& pressPos)> start);
    void setOnTap(std::function<void()> onTap) { m_onTap = std::move(onTap); }
    bool isDragging() const { return m_dragging; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_source;
    std::function<void(const QPoint&)> m_start;
    std::function<void()> m_onTap;
    std::optional<QPoint> m_pressPos;
    bool m_dragging = false;
};

// The four drag handlers of a drop target in one place: it takes what `accepts` says yes to
// (other drags pass on to the widgets below), reports the pointer while a drag it takes is over
// the widget, the leave, and the drop. Positions are in the target's coordinates.
class DropTarget : public QObject {
    Q_OBJECT

public:
    struct Handlers {
        std::function<bool(const QMimeData* data)> accepts;
        // On enter and on every move; may be empty.
        std::function<void(const QMimeData* data, const QPoint& pos)> hover;
        // The drag left, or was dropped; may be empty.
        std::function<void()> leave;
        std::function<void(const QMimeData* data, const QPoint& pos)> drop;
    };

    DropTarget(QWidget* target, Handlers handlers);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Handlers m_handlers;
};

}  // namespace vantory
