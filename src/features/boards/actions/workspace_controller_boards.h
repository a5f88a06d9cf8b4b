#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "core/records/task_models.h"

namespace vantory {

class WorkspaceController;
struct WorkspaceStateChanges;
struct BoardsTaskChangedOnDisk;

// The boards operations: task spaces, boards in lanes and tasks. Each builds the changed
// lists by copy, stores the new state in one assignment and ends with notifyAndPersist.
// An operation that names a space or board it cannot find refuses: the state stays as it
// was, nobody is notified and nothing is written; updateTask also refuses a task that is not
// on the named board. Pages reach them as controller.boards().
//
// Selection: operations on a board or task select its space and board (the target ones for
// moves and edits); creating a space selects the space only.
class WorkspaceControllerBoardsActions {
public:
    explicit WorkspaceControllerBoardsActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerBoardsActions(const WorkspaceControllerBoardsActions&) = delete;
    WorkspaceControllerBoardsActions& operator=(const WorkspaceControllerBoardsActions&) = delete;

    // An unknown space is a no-op; otherwise its first board is selected too, when it has one.
    void selectWorkspace(const QString& spaceId);
    // Refused for a board no space holds.
    void selectBoard(const QString& boardId);

    // ---- spaces and boards ----

    // Refused for a blank name; stores the trimmed name and description.
    void createWorkspace(const QString& name, const QString& description);
    void renameWorkspace(const QString& spaceId, const QString& name,
                                const QString& description);
    // False, with nothing changed, for the last space or an unknown id.
    bool deleteWorkspace(const QString& spaceId);
    // List-reorder convention: `to` counts positions before the removal, so 0 … count
    // (count: the end). Other indexes are refused.
    void reorderWorkspaces(int from, int to);
    // A lane of its own at the right end; selected.
    void createBoard(const QString& name, const QString& spaceId);
    void renameBoard(const QString& boardId, const QString& name,
                            const QString& spaceId);
    // Also deletes the schedule events linked to the board's tasks.
    void deleteBoard(const QString& boardId, const QString& spaceId);
    // Moves a board inside its space by editing the lanes only. With newLane, a lane holding
    // only the board is opened at laneIndex; otherwise the board goes into lane laneIndex at
    // targetBoardIndex (counted before the board is taken out; none: the lane's end).
    void moveBoard(const QString& boardId, bool newLane, int laneIndex,
                          const QString& spaceId, std::optional<int> targetBoardIndex = std::nullopt);
    // Appends the board, tasks unchanged, to the target space's last lane.
    void moveBoardToWorkspace(const QString& boardId, const QString& sourceSpaceId,
                                     const QString& targetSpaceId);
    // The events without those linked to one of the (trimmed, non-empty) task ids.

    // ---- tasks ----
    // Incoming values: a priority other than exactly "low", "medium" or "high" becomes
    // "medium"; importance, urgency and colour are normalised against it; the due date is
    // trimmed and a near one raises the urgency to "high".

    // Appended to the board, which is then re-sorted by priority group; last in its quadrant.
    void createTask(const QString& spaceId, const QString& boardId, const QString& title,
                           const QString& description, const QString& due, const QString& priority,
                           const QString& importance, const QString& urgency, const QString& colorHex);
    // Blank target ids mean "where it is". The task goes to the end of its (target) board,
    // keeps its quadrant place while space and quadrant stay, else goes last in the quadrant.
    void updateTask(const QString& spaceId, const QString& boardId,
                           const QString& taskId, const QString& targetSpaceId, const QString& targetBoardId,
                           const QString& title, const QString& description, const QString& due,
                           const QString& priority, const QString& importance, const QString& urgency,
                           const QString& colorHex);
    // Also deletes the schedule events linked to the task.
    void deleteTask(const QString& boardId, const QString& taskId,
                           const QString& spaceId);
    // Inside one space; targetIndex counts positions in the target board's full task list
    // before the task is taken out.
    void moveTask(const QString& sourceBoardId, const QString& targetBoardId,
                         int targetIndex, const QString& taskId, const QString& spaceId);
    // Sets (does not invert) the completion, and the done flag of the task's linked events.
    void toggleTaskCompleted(const QString& boardId, bool completed,
                                    const QString& taskId, const QString& spaceId);
    // A drop in the quadrant view; see reflowQuadrantOrderForView. sectionTaskIds: the task
    // ids of the target section's entries as the view lists them (all spaces shown included,
    // completed ones while shown, the dragged task too when it is listed there); targetIndex:
    // the drop position counted in that list. The task takes the target quadrant's importance
    // and urgency and stays on its board.
    void moveTaskInQuadrant(const QString& boardId, const QStringList& sectionTaskIds,
                                   int targetIndex, const QString& targetQuadrantId, const QString& taskId,
                                   const QString& spaceId);
    // Raises to "high" the urgency of every task due within three days; the number changed.
    // Nothing is stored or notified when it is 0.
    int promoteUpcomingTaskUrgency();

    // ---- files changed elsewhere ----

    // Tasks a save found changed on disk by another program: each takes what its file holds
    // now (while the state still holds the version that save was given), and a conflict copy the
    // save kept of this program's version joins the board right after it. Each copy is told to
    // the notice handler.
    void takeTasksChangedOnDisk(const QList<BoardsTaskChangedOnDisk>& changes);
    void setDiskChangeNoticeHandler(std::function<void(const QString&)> handler) {
        m_diskChangeNotice = std::move(handler);
    }

private:
    void commit(const WorkspaceStateChanges& changes);

    WorkspaceController& c;
    std::function<void(const QString&)> m_diskChangeNotice;
};

}  // namespace vantory
