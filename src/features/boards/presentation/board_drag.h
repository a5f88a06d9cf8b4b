#pragma once

#include "shell/kit/drag_drop.h"
#include "features/boards/presentation/boards_palette.h"

#include <QColor>
#include <QList>
#include <QPoint>
#include <QString>
#include <QVariantAnimation>

#include <optional>

class QDrag;
class QMimeData;
class QPainter;
class QPixmap;
class QRect;
class QWidget;

namespace vantory {

class DesktopShellState;
struct TaskItem;

inline constexpr QRgb kBoardsAccent = themecolor::kAccent;
inline constexpr QRgb kDropHoverFill = themecolor::kDropHoverFill;

// The payload of a dragged board card.
struct DraggedBoardData {
    QString sourceSpaceId;
    QString boardId;
};

// The payload of a dragged task card; sourceIndex is its place in its quadrant section and is
// none for drags that start in the lanes view.
struct DraggedTask {
    QString sourceSpaceId;
    QString sourceBoardId;
    QString taskId;
    std::optional<int> sourceIndex;
};

inline constexpr char kBoardMimeType[] = "application/x-vantory-board";
inline constexpr char kTaskMimeType[] = "application/x-vantory-task";

// Both payloads travel with the point at which the card was grabbed, so that targets place a
// drop by the dragged image's top-left corner rather than by the pointer.
QMimeData* encodeDraggedBoard(const DraggedBoardData& board, const QPoint& grabOffset);
QMimeData* encodeDraggedTask(const DraggedTask& task, const QPoint& grabOffset);
// None unless the data holds a payload of that kind that targets accept (a non-empty source
// space id, resp. source board id).
std::optional<DraggedBoardData> decodeDraggedBoard(const QMimeData* data);
std::optional<DraggedTask> decodeDraggedTask(const QMimeData* data);
inline bool carriesDraggedBoard(const QMimeData* data) { return decodeDraggedBoard(data).has_value(); }
inline bool carriesDraggedTask(const QMimeData* data) { return decodeDraggedTask(data).has_value(); }
// The dragged image's top-left corner for a pointer position.
QPoint dragImagePosition(const QMimeData* data, const QPoint& pointer);

enum class BoardDropPlacement { before, after, left, right };
enum class TaskDropPlacement { before, after };

// Where a board dropped at (x, y) on a card of size w × h goes.
BoardDropPlacement boardDropPlacementFor(double x, double y, double w, double h);
TaskDropPlacement taskDropPlacementFor(double y, double h);
// The insert index in a lane from the vertical centres of its laid-out cards (none: not laid
// out), all in one coordinate system with y.
int laneInsertIndexFor(double y, const QList<std::optional<double>>& cardCentres);
// A drop position counted among the visible cards of a board, as a position in its full task
// list (tasks are hidden only when completed ones are).
int resolveActualTaskIndex(const QList<TaskItem>& tasks, bool showCompleted, int visiblePosition);

// Runs one drag (through runDrag) with the shell's refreshes held back until it ends. Tests
// replace the runner to drive the drop targets themselves while the "drag" runs.
void runBoardsDrag(DesktopShellState* shellState, QDrag* drag);
void setBoardsDragRunnerForTesting(DragRunner runner);

// A drag image and the point of it under the pointer.
struct DragImage {
    QPixmap pixmap;
    QPoint hotSpot;
};
// The widget laid out `width` px wide and drawn at `opacity`, as a drag image; `grab` is where the
// press was on the widget, kept at the same place relative to the image's size.
DragImage dragImageOf(QWidget* widget, int width, qreal opacity, const QPoint& grab);

// The blue insert marker: bar, dot, bar; along `rect`'s long side.
void paintInsertIndicator(QPainter& painter, const QRect& rect, Qt::Orientation orientation);
// A soft blue glow around `rect`.
void paintDropGlow(QPainter& painter, const QRect& rect, qreal radius, int blur);

// A value that drop feedback is drawn or laid out by, eased toward each new target so the
// feedback does not jump. It lives and dies with its widget, and never runs while that widget
// is hidden: then it stands at its target at once. Drops never wait for it.
class HoverTween : public QVariantAnimation {
    Q_OBJECT

public:
    HoverTween(QWidget* owner, int msecs, const QVariant& initial);
    // Eases from the current value (or from `from`, when given) to `target`.
    void setTarget(const QVariant& target, const std::optional<QVariant>& from = std::nullopt);
    QVariant value() const { return m_value; }
    QVariant target() const { return m_target; }

signals:
    // value() moved.
    void changed();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void settle();

    QWidget* m_owner;
    QVariant m_value;
    QVariant m_target;
};

}  // namespace vantory
