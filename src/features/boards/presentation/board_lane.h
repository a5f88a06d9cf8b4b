#pragma once

#include "core/records/task_models.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/lanes_geometry.h"
#include "shell/kit/windowing.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QMenu;
class QToolButton;
class QVBoxLayout;

namespace vantory {

class DesktopShellState;
class DragSource;
class ElidedLabel;
class TaskCardDropFrame;
class TaskCardSurface;
class TaskCardMeasure;
class TaskFrameList;

// What the user asks for on the cards of both views. The widgets emit these; the page connects
// them to the module's operations and prompts.
class BoardsPageActions : public QObject {
    Q_OBJECT

signals:
    void boardSelected(const QString& boardId);
    void taskCreationOnBoardRequested(const QString& boardId);
    void boardRenameRequested(const TaskBoard& board);
    void boardDeletionRequested(const TaskBoard& board);
    void taskFocused(const QString& taskId);
    void taskEditRequested(const QString& spaceId, const QString& boardId, const TaskItem& task);
    void taskScheduleRequested(const QString& spaceId, const QString& boardId, const TaskItem& task);
    void taskDeletionRequested(const QString& spaceId, const QString& boardId, const TaskItem& task);
    void taskCompletionChanged(const QString& spaceId, const QString& boardId, const TaskItem& task, bool completed);
    void taskCreationInQuadrantRequested(const QString& quadrantId);
    void taskOpenInLanesRequested(const QString& spaceId, const QString& boardId, const QString& taskId);
    // Lanes view drops, already resolved to the operation's arguments.
    void taskDropped(const DraggedTask& task, const QString& targetBoardId, int targetIndex);
    void boardDropped(const DraggedBoardData& board, bool newLane, int laneIndex, std::optional<int> boardIndex);
    // A quadrant section's drop: the section's task ids as listed are the landmarks.
    void taskDroppedInQuadrant(const DraggedTask& task, const QStringList& sectionTaskIds, int targetIndex,
                               const QString& quadrantId);
};

// What a task list's end drop area looks like when idle; hovering is always the blue form.
struct TaskListDropAreaLook {
    QRgb idleFill;
    QRgb idleBorder;
    QString emptyIdleText;
    QString emptyHoverText;
    QString filledHoverText;
    int emptyHeight;
    int filledHoverHeight;
    int filledIdleHeight;  // 0: not drawn at all
};

// The drop area at the end of a task list (a board's or a quadrant section's).
class TaskListDropArea : public QWidget {
    Q_OBJECT

public:
    explicit TaskListDropArea(TaskListDropAreaLook look, QWidget* parent = nullptr);
    void setListEmpty(bool empty);
    bool isHovered() const { return m_hovered; }
    // The hint drawn now; empty when none.
    QString hintText() const;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void dropped(const DraggedTask& task);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void setHovered(bool hovered);
    int targetHeight() const;
    TaskListDropAreaLook m_look;
    bool m_empty = true;
    bool m_hovered = false;
    HoverTween* m_height;
    HoverTween* m_hoverTone;  // 0: idle look, 1: hover look
};

// The drop area at the end of a board's task list.
class TaskDropArea : public TaskListDropArea {
    Q_OBJECT

public:
    explicit TaskDropArea(QWidget* parent = nullptr);
};

// One board in a lane: header with name, meta line, add and menu buttons; the focus text; its
// visible task cards; the hidden-count line and the task drop area. The whole card outside its
// task cards and buttons drags the board and takes board drops around it.
class BoardWorkspaceCard : public QWidget {
    Q_OBJECT

public:
    struct Data {
        QString spaceId;
        TaskBoard board;
        QString metaLine;
        std::optional<QString> focusText;
        bool active = false;
        bool showCompleted = true;
        std::optional<QString> focusedTaskId;
    };

    BoardWorkspaceCard(BoardsPageActions& actions, DesktopShellState* shellState, QWidget* parent = nullptr);
    ~BoardWorkspaceCard() override;

    // Set before the first data: task cards are then built only near the task window.
    void setMeasure(TaskCardMeasure* measure) { m_measure = measure; }
    void setData(const Data& data);
    // The part of the task list on screen, in the task box's coordinates, and the box's width.
    void setTaskWindow(const QRect& window, int width);
    // Where the task box goes in the card at `width`, worked out from the card's parts: its
    // left, top and width (no height).
    QRect taskListPlace(int width) const;
    QWidget* taskBox() const { return m_taskBox; }
    const Data& data() const { return m_data; }
    void setLanePosition(int lane, int index) { m_lane = lane, m_index = index; }
    int laneIndex() const { return m_lane; }
    int indexInLane() const { return m_index; }

    // Builds task cards near the task window until `deadline`; true once none is left.
    bool buildTasksAhead(const QDeadlineTimer& deadline);
    // The visible tasks' cards, top to bottom.
    QList<TaskCardDropFrame*> taskFrames() const;
    TaskCardDropFrame* taskFrame(const QString& taskId) const;
    TaskCardSurface* taskCard(const QString& taskId) const;
    TaskDropArea* dropArea() const { return m_dropArea; }
    QWidget* surface() const { return m_surface; }
    QWidget* header() const { return m_header; }
    QToolButton* addTaskButton() const { return m_addButton; }
    QToolButton* menuButton() const { return m_menuButton; }
    // Built on first use.
    QMenu* menu() const;
    QLabel* hiddenCountLabel() const { return m_hiddenLabel; }
    QColor borderColor() const;
    std::optional<BoardDropPlacement> hoverPlacement() const { return m_hover; }
    // The header, for the scroll area that brings the focused card into view: a board taller
    // than the view shows its top, not its middle.
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setHover(std::optional<BoardDropPlacement> placement);
    void startDrag(const QPoint& pressPos);
    std::optional<BoardDropPlacement> placementAt(const QMimeData* data, const QPoint& pos) const;
    void dropBoardAt(const QMimeData* data, const QPoint& pos);
    void dropTaskAtVisible(const DraggedTask& task, int visiblePosition);
    QList<TaskItem> visibleTasks() const;
    // The task list's widgets (see BoardTaskList).
    friend class BoardTaskList;
    TaskCardDropFrame* makeTaskFrame(QWidget* box);
    void fillTaskFrame(TaskCardDropFrame* frame, int position);

    BoardsPageActions& m_actions;
    DesktopShellState* m_shellState;
    Data m_data;
    bool m_hasData = false;
    int m_lane = 0;
    int m_index = 0;
    QWidget* m_surface;
    QWidget* m_header;
    ElidedLabel* m_name;
    ElidedLabel* m_meta;
    QToolButton* m_addButton;
    QToolButton* m_menuButton;
    mutable QMenu* m_menu = nullptr;
    QLabel* m_focusLabel;
    QWidget* m_taskBox;
    std::unique_ptr<TaskFrameList> m_taskList;
    TaskCardMeasure* m_measure = nullptr;
    QList<TaskItem> m_visible;
    QLabel* m_hiddenLabel;
    TaskDropArea* m_dropArea;
    std::optional<BoardDropPlacement> m_hover;
    HoverTween* m_shift;  // the card's margins as (left, top, right, bottom)
    HoverTween* m_indicatorFade;
    DragSource* m_dragSource;
};

// An occupied lane: its board cards 8 apart and the free space below them, which takes board
// drops at the position nearest the dragged image.
class BoardLaneWidget : public QWidget {
    Q_OBJECT

public:
    BoardLaneWidget(BoardsPageActions& actions, QWidget* parent = nullptr);
    void setCards(int laneIndex, const QList<BoardWorkspaceCard*>& cards);
    const QList<BoardWorkspaceCard*>& cards() const { return m_cards; }
    int laneIndex() const { return m_laneIndex; }
    std::optional<int> insertIndex() const { return m_insertIndex; }
    // Where the cards go at `width`: each as tall as it asks, one below the other.
    StackOffsets cardPlaces(int width) const;
    int contentHeightFor(int width) const { return laneContentHeight(cardPlaces(width)); }
    // Puts the cards in their places at the lane's width.
    void placeCards();

signals:
    // A card asked for another height.
    void contentChanged();

protected:
    bool event(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int resolveInsertIndex(int y) const;
    void setInsertIndex(std::optional<int> index);

    int topSlotHeight() const;

    BoardsPageActions& m_actions;
    QList<BoardWorkspaceCard*> m_cards;
    int m_laneIndex = 0;
    std::optional<int> m_insertIndex;
    HoverTween* m_topSlot = nullptr;
    HoverTween* m_indicatorFade = nullptr;
};

// A free slot right of the lanes: dropping a board here opens a new lane.
class EmptyLaneSlot : public QWidget {
    Q_OBJECT

public:
    EmptyLaneSlot(BoardsPageActions& actions, QWidget* parent = nullptr);
    void setSlotIndex(int index) { m_slotIndex = index; }
    int slotIndex() const { return m_slotIndex; }
    bool isHovered() const { return m_hovered; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    BoardsPageActions& m_actions;
    int m_slotIndex = 0;
    bool m_hovered = false;
};

// The lanes view: one slot per lane and the free slots after them, scrolling both ways.
class LanesView : public WindowedScrollArea {
    Q_OBJECT

public:
    LanesView(BoardsPageActions& actions, DesktopShellState* shellState, QWidget* parent = nullptr);
    ~LanesView() override;

    // Cards are kept by board id and updated in place. Only lanes near the view have them.
    void setLanes(const QList<QList<BoardWorkspaceCard::Data>>& lanes);
    const QList<BoardLaneWidget*>& lanes() const { return m_lanes; }
    const QList<EmptyLaneSlot*>& emptySlots() const { return m_emptySlots; }
    BoardWorkspaceCard* boardCard(const QString& boardId) const { return m_cards.value(boardId); }
    LanesLayoutMetrics metrics() const { return m_metrics; }

protected:
    void relayout() override;
    // Builds the board cards of the lanes on screen and the task cards on the visible part of
    // each board, lets those far away go, and leaves the ones near the view to buildAhead.
    void placeWindows(const QRect& view) override;
    // While idle: the board cards of lanes near the view, then the task cards near the view.
    bool buildAhead(const QDeadlineTimer& deadline) override;

private:
    class Lanes;
    // One windowing pass over the lanes (see WindowedItems); `changed` when cards came or went.
    bool windowLanes(const QDeadlineTimer* ahead, bool& changed);
    // Gives the card the part of the view over its task list, from the places the view gave.
    void placeTaskWindow(BoardWorkspaceCard* card, const QRect& view);
    // The lane's cards, those of `reusable` updated in place; shown unless `show` is false.
    void fillLane(int index, QHash<QString, BoardWorkspaceCard*>& reusable, bool show = true);
    // The built lanes' Tab stops in lane order: lanes built later would come last.
    void orderLaneTabStops();
    // Builds the lane after (before) the one holding the focus, so that Tab goes on to it.
    void buildNextLaneForTab(bool next);
    bool laneInUse(BoardLaneWidget* lane) const;

    BoardsPageActions& m_actions;
    DesktopShellState* m_shellState;
    QWidget* m_row;
    std::unique_ptr<TaskCardMeasure> m_measure;
    QTimer m_relayoutTimer;
    QHash<QString, BoardWorkspaceCard*> m_cards;  // of the lanes near the view
    QList<QList<BoardWorkspaceCard::Data>> m_laneData;
    QList<BoardLaneWidget*> m_lanes;
    QList<EmptyLaneSlot*> m_emptySlots;
    LanesPlacement m_placement;
    LanesLayoutMetrics m_metrics;
};

}  // namespace vantory
