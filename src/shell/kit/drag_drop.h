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

// Lets a widget go: hidden at once, deleted later, and not before a running drag has ended. The
// toolkit keeps the last widget that took a drag and delivers the drag's next events to it, so a
// list that lets widgets go while the drag scrolls it must not delete them under the drag's loop.
void discardWidget(QWidget* widget);

// Turns presses on a widget into a drag once the pointer has moved the start distance with the
// left button held, or into a tap when it is released first. One drag at a time.
class DragSource : public QObject {
    Q_OBJECT

public:
    explicit DragSource(QWidget* source);
    bool isDragging() const { return m_dragging; }
    // Return, Enter or Space on the source while it has the keyboard focus is a tap too. Off by
    // default: a source with keys of its own keeps them.
    void setTapsOnKeys(bool on) { m_tapsOnKeys = on; }

signals:
    // A receiver builds and runs the drag (through runDrag), given the point pressed in the
    // source. The source may be destroyed by the drag; the helper goes with it.
    void dragStarted(const QPoint& pressPos);
    void tapped();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QWidget* m_source;
    std::optional<QPoint> m_pressPos;
    bool m_dragging = false;
    bool m_tapsOnKeys = false;
};

// A widget's drop handling in one place: it takes what `accepts` says yes to (other drags pass
// on to the widgets below), reports the pointer while a drag it takes is over the widget, the
// leave, and the drop. Positions are in the target's coordinates. A widget hidden in its window
// (one let go while the drag ran) takes nothing: it is no longer where the pointer is.
class DropTarget : public QObject {
    Q_OBJECT

public:
    using Accepts = std::function<bool(const QMimeData* data)>;

    DropTarget(QWidget* target, Accepts accepts);

signals:
    // On enter and on every move.
    void hovered(const QMimeData* data, const QPoint& pos);
    // The drag left, or was dropped.
    void left();
    void dropped(const QMimeData* data, const QPoint& pos);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Accepts m_accepts;
};

}  // namespace vantory
