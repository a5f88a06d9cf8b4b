/*
 * Carries boards and tasks through a Qt drag and drop and paints the feedback around it. A drag
 * starts as JSON in a private mime type; the drop side decodes it, turns the pointer position into
 * a placement or lane index, and maps a visible index back to the full task list. The grab offset
 * travels in the same payload, so the drag image can be positioned from the mime data alone. The
 * rest renders that image, the insert bar and the glow, and HoverTween animates a value for a
 * widget.
 */
#include "features/boards/presentation/board_drag.h"

#include "shell/kit/desktop_shell_state.h"
#include "core/records/task_models.h"
#include "core/support/json.h"

#include <QDrag>
#include <QEvent>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <cmath>

namespace vantory {

namespace {

// Every failure, whether null data, another format, bad JSON or a non-object, comes back as a null
// Json, so callers need only test is_object().
Json parsePayload(const QMimeData* data, const char* type) {
    if (!data || !data->hasFormat(QString::fromLatin1(type))) {
        return Json();
    }
    const QByteArray bytes = data->data(QString::fromLatin1(type));
    std::optional<Json> json = tryParseJson(bytes.toStdString());
    return json && json->is_object() ? *json : Json();
}

// A missing key and a value of the wrong type both read as an empty string, which the decoders
// reject for the ids they require.
QString stringOf(const Json& json, const char* key) {
    const auto it = json.find(key);
    return it != json.end() && it->is_string() ? toQString(it->get<std::string>()) : QString();
}

// The returned object has no parent, so the caller owns it until it is handed on, normally to a
// QDrag.
QMimeData* encode(const char* type, Json json, const QPoint& grabOffset) {
    json["grabX"] = grabOffset.x();
    json["grabY"] = grabOffset.y();
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(type), QByteArray::fromStdString(json.dump()));
    return data;
}

}  // namespace

QMimeData* encodeDraggedBoard(const DraggedBoardData& board, const QPoint& grabOffset) {
    Json json = Json::object();
    json["sourceSpaceId"] = toStdString(board.sourceSpaceId);
    json["boardId"] = toStdString(board.boardId);
    return encode(kBoardMimeType, std::move(json), grabOffset);
}

QMimeData* encodeDraggedTask(const DraggedTask& task, const QPoint& grabOffset) {
    Json json = Json::object();
    json["sourceSpaceId"] = toStdString(task.sourceSpaceId);
    json["sourceBoardId"] = toStdString(task.sourceBoardId);
    json["taskId"] = toStdString(task.taskId);
    if (task.sourceIndex) {
        json["sourceIndex"] = *task.sourceIndex;
    }
    return encode(kTaskMimeType, std::move(json), grabOffset);
}

std::optional<DraggedBoardData> decodeDraggedBoard(const QMimeData* data) {
    const Json json = parsePayload(data, kBoardMimeType);
    if (!json.is_object()) {
        return std::nullopt;
    }
    DraggedBoardData board{.sourceSpaceId = stringOf(json, "sourceSpaceId"), .boardId = stringOf(json, "boardId")};
    if (board.sourceSpaceId.isEmpty() || board.boardId.isEmpty()) {
        return std::nullopt;
    }
    return board;
}

// An empty sourceSpaceId is accepted here, unlike for boards; only the board and task ids are
// required. An absent or non-integer sourceIndex leaves the field unset and does not reject the
// task.
std::optional<DraggedTask> decodeDraggedTask(const QMimeData* data) {
    const Json json = parsePayload(data, kTaskMimeType);
    if (!json.is_object()) {
        return std::nullopt;
    }
    DraggedTask task{.sourceSpaceId = stringOf(json, "sourceSpaceId"),
                     .sourceBoardId = stringOf(json, "sourceBoardId"),
                     .taskId = stringOf(json, "taskId"),
                     .sourceIndex = std::nullopt};
    const auto index = json.find("sourceIndex");
    if (index != json.end() && index->is_number_integer()) {
        task.sourceIndex = index->get<int>();
    }
    if (task.sourceBoardId.isEmpty() || task.taskId.isEmpty()) {
        return std::nullopt;
    }
    return task;
}

// Gives the top-left corner of the drag image. With the pointer at (200, 100) and a grab of (30,
// 12) it is (170, 88); without a payload of either type it is the pointer itself.
QPoint dragImagePosition(const QMimeData* data, const QPoint& pointer) {
    Json json = parsePayload(data, kTaskMimeType);
    if (!json.is_object()) {
        json = parsePayload(data, kBoardMimeType);
    }
    if (!json.is_object()) {
        return pointer;
    }
    const auto number = [&](const char* key) {
        const auto it = json.find(key);
        return it != json.end() && it->is_number_integer() ? it->get<int>() : 0;
    };
    return pointer - QPoint(number("grabX"), number("grabY"));
}

// The top and bottom bands are tested first, so they win in the corners. For a 300 by 100 board
// the band is 32: y up to 32 is before, y from 68 is after, and between them x up to 66 is left
// and x from 234 is right. From a height of 112.5 the band stays at 36. The middle goes to the
// nearer half.
BoardDropPlacement boardDropPlacementFor(double x, double y, double w, double h) {
    const double band = std::min(0.32 * h, 36.0);
    if (y <= band) {
        return BoardDropPlacement::before;
    }
    if (y >= h - band) {
        return BoardDropPlacement::after;
    }
    if (x <= 0.22 * w) {
        return BoardDropPlacement::left;
    }
    if (x >= 0.78 * w) {
        return BoardDropPlacement::right;
    }
    return y > h / 2 ? BoardDropPlacement::after : BoardDropPlacement::before;
}

TaskDropPlacement taskDropPlacementFor(double y, double h) {
    return y > h / 2 ? TaskDropPlacement::after : TaskDropPlacement::before;
}

// Expects centres in lane order, since the first one below the pointer wins. A card without a
// centre is skipped but still counts in the index: with centres 20, none, 100, y = 50 gives 2 and
// y = 150 gives 3.
int laneInsertIndexFor(double y, const QList<std::optional<double>>& cardCentres) {
    for (int i = 0; i < cardCentres.size(); ++i) {
        if (cardCentres[i] && y < *cardCentres[i]) {
            return i;
        }
    }
    return static_cast<int>(cardCentres.size());
}

// Converts a position among the open tasks into an index in the full list. For open, done, open,
// open the visible indices are 0, 2, 3, so position 1 gives 2 and position 3 gives 4.
int resolveActualTaskIndex(const QList<TaskItem>& tasks, bool showCompleted, int visiblePosition) {
    if (showCompleted) {
        return visiblePosition;
    }
    QList<int> visible;
    for (int i = 0; i < tasks.size(); ++i) {
        if (!isTaskCompleted(tasks[i])) {
            visible << i;
        }
    }
    if (!visible.isEmpty()) {
        if (visiblePosition < 1) {
            return visible.first();
        }
        if (visiblePosition < visible.size()) {
            return visible[visiblePosition];
        }
        // Just after the last open task, so completed tasks that trail it stay behind the inserted
        // one.
        return visible.last() + 1;
    }
    for (int i = 0; i < tasks.size(); ++i) {
        if (isTaskCompleted(tasks[i])) {
            return i;
        }
    }
    return static_cast<int>(tasks.size());
}

void runBoardsDrag(DesktopShellState* shellState, QDrag* drag) {
    // The state may be destroyed while the drag runs; the QPointer then turns null and endDrag is
    // skipped.
    QPointer<DesktopShellState> state(shellState);
    if (state) {
        state->beginDrag();
    }
    runDrag(drag);
    // The drop may have changed the state; the shell refreshes once, now that the drag is over.
    if (state) {
        state->endDrag();
    }
}

void setBoardsDragRunnerForTesting(DragRunner runner) { setDragRunnerForTesting(std::move(runner)); }

DragImage dragImageOf(QWidget* widget, int width, qreal opacity, const QPoint& grab) {
    // Laid out at the image's width for the grab, so that text wraps there instead of being
    // stretched, and put back before anything is painted.
    const QSize kept = widget->size();
    const int height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : -1;
    const QSize logical(width, height > 0 ? height : kept.height());
    if (logical != kept) {
        widget->resize(logical);
    }
    const QPixmap source = widget->grab();
    if (logical != kept) {
        widget->resize(kept);
    }
    QPixmap image(source.size());
    image.setDevicePixelRatio(source.devicePixelRatio());
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setOpacity(opacity);
    painter.drawPixmap(0, 0, source);
    painter.end();
    // Maps the grab point from the widget's own size to the image's: x = 60 in a width of 300
    // becomes 40 at 200. A zero source size leaves the coordinate unscaled.
    const auto scaled = [](int at, int from, int to) { return from > 0 ? qRound(qreal(at) * to / from) : at; };
    return {image, QPoint(scaled(grab.x(), kept.width(), logical.width()), scaled(grab.y(), kept.height(), logical.height()))};
}

void paintInsertIndicator(QPainter& painter, const QRect& rect, Qt::Orientation orientation) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(kBoardsAccent));
    const bool horizontal = orientation == Qt::Horizontal;
    const int length = horizontal ? rect.width() : rect.height();
    // Reserves 8 for the dot and 6 on either side of it. A length of 100 gives bars of 40, the dot
    // at 46 to 54 and the second bar from 60; below 20 the bars shrink to nothing.
    const int barLength = std::max(0, (length - 8 - 12) / 2);
    const QPointF centre = QRectF(rect).center();
    if (horizontal) {
        const qreal y = centre.y() - 1;
        painter.drawRoundedRect(QRectF(rect.left(), y, barLength, 2), 1, 1);
        painter.drawEllipse(QRectF(rect.left() + barLength + 6, centre.y() - 4, 8, 8));
        painter.drawRoundedRect(QRectF(rect.left() + barLength + 20, y, barLength, 2), 1, 1);
    } else {
        const qreal x = centre.x() - 1;
        painter.drawRoundedRect(QRectF(x, rect.top(), 2, barLength), 1, 1);
        painter.drawEllipse(QRectF(centre.x() - 4, rect.top() + barLength + 6, 8, 8));
        painter.drawRoundedRect(QRectF(x, rect.top() + barLength + 20, 2, barLength), 1, 1);
    }
    painter.restore();
}

HoverTween::HoverTween(QWidget* owner, int msecs, const QVariant& initial)
    : QVariantAnimation(owner), m_owner(owner), m_value(initial), m_target(initial) {
    setDuration(msecs);
    setEasingCurve(QEasingCurve::OutCubic);
    connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // Only a running animation may move m_value; values reported while start and end are being
        // set are ignored.
        if (state() == QAbstractAnimation::Running && value != m_value) {
            m_value = value;
            emit changed();
        }
    });
    // The last step may round off the target; the end state is exact.
    connect(this, &QAbstractAnimation::finished, this, &HoverTween::settle);
    owner->installEventFilter(this);
}

// Retargeting midway continues from the value reached: at 0.6 on the way to 1, a new target of 0
// runs from 0.6 over the full duration. Passing from makes it jump there first.
void HoverTween::setTarget(const QVariant& target, const std::optional<QVariant>& from) {
    stop();
    m_target = target;
    if (from && *from != m_value) {
        m_value = *from;
        emit changed();
    }
    if (m_value == target) {
        return;
    }
    // A hidden owner has nothing to animate, so the value goes straight to the target. m_target
    // must already be set, because settle reads it.
    if (!m_owner->isVisible() || duration() <= 0) {
        settle();
        return;
    }
    setStartValue(m_value);
    setEndValue(target);
    start();
}

// Emits changed only if the value really differs, so calling it again is harmless.
void HoverTween::settle() {
    stop();
    if (m_value != m_target) {
        m_value = m_target;
        emit changed();
    }
}

// Hiding the owner finishes the tween at once, so it reappears in its end state. The event itself
// is still passed on.
bool HoverTween::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_owner && event->type() == QEvent::Hide) {
        settle();
    }
    return QVariantAnimation::eventFilter(watched, event);
}

void paintDropGlow(QPainter& painter, const QRect& rect, qreal radius, int blur) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    // A few widening rings of fading blue stand in for a blurred shadow.
    for (int i = 1; i <= blur / 2; ++i) {
        QColor colour(kBoardsAccent);
        // Dividing by one more than the ring count keeps the outermost ring visible: a blur of 8
        // draws four rings with alphas 0.08, 0.06, 0.04 and 0.02. They lie around rect, so the
        // painter needs room outside it.
        colour.setAlphaF(0.10 * (1.0 - static_cast<qreal>(i) / (blur / 2 + 1)));
        painter.setPen(QPen(colour, 2));
        painter.drawRoundedRect(QRectF(rect).adjusted(-i, -i, i, i), radius + i, radius + i);
    }
    painter.restore();
}

}  // namespace vantory
