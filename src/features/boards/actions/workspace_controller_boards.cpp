/*
 * Carries out the user's edits of spaces, boards and tasks, and takes over tasks whose files were
 * changed by another program. Each action reads the current state, looks its ids up and returns
 * early when a needed space or board is missing. Otherwise it builds changed copies of the lists
 * involved, so the stored state stays whole until a single replacement. That replacement goes
 * through commit, except in takeTasksChangedOnDisk, which makes the same two calls itself. Many
 * actions also set the active space and board, and those that delete tasks drop the linked
 * calendar events in the same change.
 */
#include "features/boards/actions/workspace_controller_boards.h"

#include <QSet>
#include <algorithm>

#include "workspace/workspace_controller.h"
#include "core/support/clock.h"
#include "features/boards/domain/task_rules.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "workspace/task_event_links.h"

namespace vantory {
namespace {

using Actions = WorkspaceControllerBoardsActions;

// Linear search that yields the first match, or -1 for an unknown id. The result must be tested or
// clamped before it is used as an index, because QList does not accept -1.
qsizetype indexOfSpace(const QList<TaskWorkspace>& spaces, const QString& id) {
    for (qsizetype i = 0; i < spaces.size(); ++i) {
        if (spaces.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

qsizetype indexOfBoard(const TaskWorkspace& space, const QString& id) {
    for (qsizetype i = 0; i < space.boards.size(); ++i) {
        if (space.boards.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

qsizetype indexOfTask(const TaskBoard& board, const QString& id) {
    for (qsizetype i = 0; i < board.tasks.size(); ++i) {
        if (board.tasks.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

QStringList taskIdsOf(const TaskBoard& board) {
    QStringList ids;
    for (const TaskItem& task : board.tasks) {
        ids.append(task.id);
    }
    return ids;
}

// Takes the id out of every lane and drops the lanes left empty.
BoardColumns lanesWithout(const BoardColumns& lanes, const QString& boardId) {
    BoardColumns out;
    // Each lane is taken by value, so removeAll edits a copy and the caller's lanes stay as they
    // are. For example, [[a], [b, c]] without a gives [[b, c]], and the lanes behind a dropped one
    // move up by one.
    for (QStringList lane : lanes) {
        lane.removeAll(boardId);
        if (!lane.isEmpty()) {
            out.append(lane);
        }
    }
    return out;
}

// The index must be valid for space.boards. Writing to the local list detaches it from the shared
// data, so the space passed in keeps its old board.
TaskWorkspace withBoard(const TaskWorkspace& space, qsizetype index, const TaskBoard& board) {
    QList<TaskBoard> boards = space.boards;
    boards[index] = board;
    return space.copyWith({.boards = boards});
}

// The counterpart of withBoard one level up: together they rebuild the path from a changed board
// to the full list of spaces. The index must come from this same list.
QList<TaskWorkspace> withSpace(const QList<TaskWorkspace>& spaces, qsizetype index, const TaskWorkspace& space) {
    QList<TaskWorkspace> out = spaces;
    out[index] = space;
    return out;
}

// The values a task editor hands in, normalised as every task operation stores them.
struct IncomingTaskValues {
    QString priority;
    QString importance;
    QString urgency;
    // Trimmed of outer whitespace; may be empty.
    QString due;
    QString colorHex;
};

// The order of the steps matters: importance, urgency and colour are all derived with the cleaned
// priority, and urgency also needs the trimmed due text. The priority is compared exactly and with
// case, so "High" becomes "medium" just as an empty string does.
IncomingTaskValues normalizeIncoming(const QString& priority, const QString& importance, const QString& urgency,
                                     const QString& due, const QString& colorHex) {
    IncomingTaskValues v;
    v.priority =
        (priority == u"low" || priority == u"medium" || priority == u"high") ? priority : QStringLiteral("medium");
    v.due = due.trimmed();
    v.importance = normalizeTaskImportance(importance, v.priority);
    // Two passes: the incoming urgency is first normalised with priority and due at hand, then
    // that result is given to the promotion by due date, the same one promoteUpcomingTaskUrgency
    // applies later to stored tasks.
    v.urgency = promoteTaskUrgencyByDue(normalizeTaskUrgency(urgency, v.priority, v.due), v.due);
    v.colorHex = normalizeTaskColorHex(colorHex, v.priority);
    return v;
}

}  // namespace

// The new state is set before anyone is notified, so listeners and the saving step work from it.
// Callers hold references into the old state, so all their reading has to be done before this
// call.
void Actions::commit(const WorkspaceStateChanges& changes) {
    c.setState(c.state().copyWith(changes));
    c.notifyAndPersist();
}

// ---- spaces and boards ----

void Actions::createWorkspace(const QString& name, const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    TaskWorkspace space;
    space.id = QStringLiteral("workspace-") + QString::number(Clock::uniqueMicros());
    space.name = trimmed;
    space.description = description.trimmed();
    // The new space goes to the end of the list and becomes active; the change names no active
    // board.
    commit({.activeWorkspaceId = space.id, .workspaces = c.state().workspaces + QList<TaskWorkspace>{space}});
}

void Actions::renameWorkspace(const QString& spaceId, const QString& name,
                              const QString& description) {
    const QString trimmed = name.trimmed();
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    if (trimmed.isEmpty() || si < 0) {
        return;
    }
    const TaskWorkspace renamed = spaces.at(si).copyWith({.name = trimmed, .description = description.trimmed()});
    commit({.workspaces = withSpace(spaces, si, renamed)});
}

// Answers whether a space was removed. False means that nothing was committed, either because only
// one space exists or because no space has the id.
bool Actions::deleteWorkspace(const QString& spaceId) {
    const WorkspaceState& s = c.state();
    // The last space cannot be deleted, so there is one left to make active afterwards.
    if (s.workspaces.size() < 2) {
        return false;
    }
    QList<TaskWorkspace> remaining;
    QStringList removedTaskIds;
    for (const TaskWorkspace& space : s.workspaces) {
        if (space.id != spaceId) {
            remaining.append(space);
            continue;
        }
        // The ids of all tasks in the doomed space are gathered now, because the events linked to
        // them are removed in the same commit.
        for (const TaskBoard& board : space.boards) {
            removedTaskIds += taskIdsOf(board);
        }
    }
    // An unchanged count means that the id matched nothing. An empty result would leave no space
    // for the at() below.
    if (remaining.isEmpty() || remaining.size() == s.workspaces.size()) {
        return false;
    }
    // If the active space survives, it stays active. If it was the one deleted, the search gives
    // -1, which the clamp turns into 0, the first remaining space.
    const qsizetype activeIndex = indexOfSpace(remaining, s.activeWorkspaceId);
    const TaskWorkspace& next = remaining.at(std::max<qsizetype>(activeIndex, 0));
    commit({
                  .activeWorkspaceId = next.id,
                  .activeBoardId = next.boards.isEmpty() ? s.activeBoardId : next.boards.first().id,
                  .workspaces = remaining,
                  .events = removeLinkedTaskEvents(s.events, removedTaskIds),
              });
    return true;
}

// `to` names a gap in the list as it stands before the move, so it may equal the count, which
// means behind the last space. `from` must name an existing space.
void Actions::reorderWorkspaces(int from, int to) {
    QList<TaskWorkspace> spaces = c.state().workspaces;
    const qsizetype count = spaces.size();
    if (from < 0 || from >= count || to < 0 || to > count) {
        return;
    }
    const TaskWorkspace moved = spaces.takeAt(from);
    // Taking the space out shifts everything behind it forward by one, so a move towards the end
    // has to subtract that. With [A, B, C], from 0 and to 2, the list is [B, C] after the removal
    // and A goes in at 1, giving [B, A, C].
    spaces.insert(from < to ? to - 1 : to, moved);
    commit({.workspaces = spaces});
}

void Actions::createBoard(const QString& name, const QString& spaceId) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    if (si < 0) {
        return;
    }
    TaskBoard board;
    board.id = QStringLiteral("board-") + QString::number(Clock::uniqueMicros());
    board.name = name;
    const TaskWorkspace& space = spaces.at(si);
    // A board is listed twice, in boards with its contents and in boardColumns by id for its place
    // on screen. Both are extended together, and the new board gets a lane of its own at the end.
    const TaskWorkspace next = space.copyWith({
        .boards = space.boards + QList<TaskBoard>{board},
        .boardColumns = space.boardColumns + BoardColumns{QStringList{board.id}},
    });
    commit({.activeWorkspaceId = space.id, .activeBoardId = board.id, .workspaces = withSpace(spaces, si, next)});
}

void Actions::renameBoard(const QString& boardId, const QString& name, const QString& spaceId) {
    const QString trimmed = name.trimmed();
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    // The space index is checked first, since looking for the board would otherwise call at(-1).
    // The resulting -1 then covers an unknown space and an unknown board alike.
    const qsizetype bi = si < 0 ? -1 : indexOfBoard(spaces.at(si), boardId);
    if (trimmed.isEmpty() || bi < 0) {
        return;
    }
    const TaskWorkspace& space = spaces.at(si);
    const TaskWorkspace next = withBoard(space, bi, space.boards.at(bi).copyWith({.name = trimmed}));
    commit({.activeWorkspaceId = space.id, .activeBoardId = boardId, .workspaces = withSpace(spaces, si, next)});
}

void Actions::deleteBoard(const QString& boardId, const QString& spaceId) {
    const WorkspaceState& s = c.state();
    const qsizetype si = indexOfSpace(s.workspaces, spaceId);
    if (si < 0 || indexOfBoard(s.workspaces.at(si), boardId) < 0) {
        return;
    }
    const TaskWorkspace& space = s.workspaces.at(si);
    QList<TaskBoard> boards;
    QStringList removedTaskIds;
    for (const TaskBoard& board : space.boards) {
        if (board.id == boardId) {
            removedTaskIds += taskIdsOf(board);
        } else {
            boards.append(board);
        }
    }
    // The board leaves the list and the lanes in one step, so no lane keeps an id without a board.
    const TaskWorkspace next =
        space.copyWith({.boards = boards, .boardColumns = lanesWithout(space.boardColumns, boardId)});
    // The first remaining board becomes active, or an empty id when the space has none left. The
    // events of the deleted tasks go in the same commit.
    commit({
                  .activeWorkspaceId = space.id,
                  .activeBoardId = boards.isEmpty() ? QString() : boards.first().id,
                  .workspaces = withSpace(s.workspaces, si, next),
                  .events = removeLinkedTaskEvents(s.events, removedTaskIds),
              });
}

// Moves a board within the lanes of its space. laneIndex and targetBoardIndex both describe the
// layout before the board is taken out, so each is corrected after the removal. With newLane the
// board gets a lane of its own at laneIndex, otherwise it joins the lane there, at its end when no
// targetBoardIndex is given.
void Actions::moveBoard(const QString& boardId, bool newLane, int laneIndex,
                        const QString& spaceId, std::optional<int> targetBoardIndex) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    if (si < 0 || indexOfBoard(spaces.at(si), boardId) < 0) {
        return;
    }
    const TaskWorkspace& space = spaces.at(si);
    BoardColumns lanes = space.boardColumns;
    // A space without stored lanes is treated as having one lane per board, in list order, so that
    // the indexes have something to refer to. The move then stores these lanes.
    if (lanes.isEmpty()) {
        for (const TaskBoard& board : space.boards) {
            lanes.append(QStringList{board.id});
        }
    }
    qsizetype sourceLane = -1;
    qsizetype oldPosition = -1;
    // Stops at the first lane that holds the board. oldPosition is overwritten for each lane tried
    // and counts only once sourceLane is set.
    for (qsizetype i = 0; i < lanes.size() && sourceLane < 0; ++i) {
        oldPosition = lanes.at(i).indexOf(boardId);
        if (oldPosition >= 0) {
            sourceLane = i;
        }
    }
    // If lanes exist but none holds the board, they are left alone and the commit below only makes
    // the board active.
    if (sourceLane >= 0) {
        // Must be read before the removal, which can make the lane vanish and shift the ones
        // behind it.
        const bool sourceLaneDropped = lanes.at(sourceLane).size() == 1;
        lanes[sourceLane].removeAll(boardId);
        lanes.removeIf([](const QStringList& lane) { return lane.isEmpty(); });
        qsizetype target = laneIndex;
        // With lanes [[a], [b], [c]] and a moved into lane 2, the lane of a disappears and c is
        // now in lane 1. The target drops from 2 to 1 and the result is [[b], [c, a]].
        if (sourceLaneDropped && sourceLane < laneIndex) {
            --target;
        }
        // When the board was the only one in the lanes, none is left to join, so it gets a new
        // lane even if newLane is false.
        if (!newLane && !lanes.isEmpty()) {
            const qsizetype lane = std::clamp<qsizetype>(target, 0, lanes.size() - 1);
            qsizetype insertAt = lanes.at(lane).size();
            if (targetBoardIndex) {
                // The index counts the lane as shown, with the board still in it.
                insertAt = *targetBoardIndex;
                // Only a move towards the end of the same lane needs this. In [a, b, c], moving a
                // from 0 to index 2 leaves [b, c], so 2 becomes 1 and the lane ends as [b, a, c].
                if (!sourceLaneDropped && sourceLane == laneIndex && oldPosition < insertAt) {
                    --insertAt;
                }
            }
            // The clamp sends an index past the end to the end and a negative one to the front.
            lanes[lane].insert(std::clamp<qsizetype>(insertAt, 0, lanes.at(lane).size()), boardId);
        } else {
            lanes.insert(std::clamp<qsizetype>(target, 0, lanes.size()), QStringList{boardId});
        }
    }
    commit({
                  .activeWorkspaceId = space.id,
                  .activeBoardId = boardId,
                  .workspaces = withSpace(spaces, si, space.copyWith({.boardColumns = lanes})),
              });
}

// Moves a board with its tasks into another space. The task ids do not change, so the events are
// not part of the commit.
void Actions::moveBoardToWorkspace(const QString& boardId, const QString& sourceSpaceId,
                                   const QString& targetSpaceId) {
    const WorkspaceState& s = c.state();
    const qsizetype si = indexOfSpace(s.workspaces, sourceSpaceId);
    const qsizetype ti = indexOfSpace(s.workspaces, targetSpaceId);
    if (sourceSpaceId == targetSpaceId || si < 0 || ti < 0) {
        return;
    }
    const TaskWorkspace& source = s.workspaces.at(si);
    QList<TaskBoard> kept;
    std::optional<TaskBoard> moved;
    for (const TaskBoard& board : source.boards) {
        if (board.id == boardId) {
            moved = board;
        } else {
            kept.append(board);
        }
    }
    if (!moved) {
        return;
    }
    const TaskWorkspace& target = s.workspaces.at(ti);
    BoardColumns targetLanes = target.boardColumns;
    // The board joins the target's last lane; without any lane, last() would have nothing to
    // return, so a first one is made.
    if (targetLanes.isEmpty()) {
        targetLanes.append(QStringList{boardId});
    } else {
        targetLanes.last().append(boardId);
    }
    // The ids differ, so si and ti are different entries and neither write overwrites the other.
    // source and target refer to the state's own list, which stays intact when this copy detaches
    // on the first write.
    QList<TaskWorkspace> spaces = s.workspaces;
    spaces[si] = source.copyWith({.boards = kept, .boardColumns = lanesWithout(source.boardColumns, boardId)});
    spaces[ti] = target.copyWith({.boards = target.boards + QList<TaskBoard>{*moved}, .boardColumns = targetLanes});
    WorkspaceStateChanges changes{.workspaces = spaces};
    // The view changes only if the moved board was the one shown and its space still has another
    // to show. The active space is not touched.
    if (s.activeWorkspaceId == sourceSpaceId && s.activeBoardId == boardId && !kept.isEmpty()) {
        changes.activeBoardId = kept.first().id;
    }
    commit(changes);
}


// ---- tasks ----

void Actions::createTask(const QString& spaceId, const QString& boardId, const QString& title,
                         const QString& description, const QString& due, const QString& priority,
                         const QString& importance, const QString& urgency, const QString& colorHex) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    const qsizetype bi = si < 0 ? -1 : indexOfBoard(spaces.at(si), boardId);
    if (bi < 0) {
        return;
    }
    const IncomingTaskValues v = normalizeIncoming(priority, importance, urgency, due, colorHex);
    // A single clock value gives both the id and the creation time, so the two agree.
    const std::int64_t micros = Clock::uniqueMicros();
    TaskItem task;
    task.id = QStringLiteral("task-") + QString::number(micros);
    task.title = title;
    task.description = description;
    task.status = QStringLiteral("planned");
    task.priority = v.priority;
    task.importance = v.importance;
    task.urgency = v.urgency;
    task.createdAt = formatTaskTimestamp(localDateTimeFromMicros(micros));
    task.due = v.due;
    task.colorHex = v.colorHex;
    const TaskWorkspace& space = spaces.at(si);
    // taskQuadrantId reads the task itself, so this has to follow the assignments of priority,
    // importance and urgency.
    task.quadrantOrder = nextQuadrantOrder(space, taskQuadrantId(task));
    const TaskBoard& board = space.boards.at(bi);
    const TaskBoard next = board.copyWith({.tasks = sortTaskItems(board.tasks + QList<TaskItem>{task})});
    commit({
                  .activeWorkspaceId = space.id,
                  .activeBoardId = board.id,
                  .workspaces = withSpace(spaces, si, withBoard(space, bi, next)),
              });
}

// Saves an edited task and, if asked, moves it to another board or space. The task is taken out of
// its old board, the old quadrant is renumbered, then the edited task is added to the target board
// and given its place in its new quadrant.
void Actions::updateTask(const QString& spaceId, const QString& boardId, const QString& taskId,
                         const QString& targetSpaceId, const QString& targetBoardId, const QString& title,
                         const QString& description, const QString& due, const QString& priority,
                         const QString& importance, const QString& urgency, const QString& colorHex) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    // A blank target id means that the task stays in its present space; the same goes for the
    // board below.
    const QString targetSpace = targetSpaceId.trimmed().isEmpty() ? spaceId : targetSpaceId.trimmed();
    const QString targetBoard = targetBoardId.trimmed().isEmpty() ? boardId : targetBoardId.trimmed();
    const qsizetype si = indexOfSpace(spaces, spaceId);
    const qsizetype ti = indexOfSpace(spaces, targetSpace);
    const qsizetype sbi = si < 0 ? -1 : indexOfBoard(spaces.at(si), boardId);
    const qsizetype tbi = ti < 0 ? -1 : indexOfBoard(spaces.at(ti), targetBoard);
    if (sbi < 0 || tbi < 0) {
        return;
    }
    const TaskBoard& sourceBoard = spaces.at(si).boards.at(sbi);
    const qsizetype taskIndex = indexOfTask(sourceBoard, taskId);
    if (taskIndex < 0) {
        return;
    }
    const IncomingTaskValues v = normalizeIncoming(priority, importance, urgency, due, colorHex);
    const TaskItem& stored = sourceBoard.tasks.at(taskIndex);
    // Kept from before the edit, because a new importance or urgency may put the task in another
    // quadrant while the old one still needs renumbering.
    const QString oldQuadrant = taskQuadrantId(stored);
    // Fields that are not listed here, such as id, status and creation time, come from the stored
    // task.
    const TaskItem edited = stored.copyWith({
        .title = title,
        .description = description,
        .priority = v.priority,
        .importance = v.importance,
        .urgency = v.urgency,
        .due = v.due,
        .colorHex = v.colorHex,
    });

    QList<TaskItem> remaining = sourceBoard.tasks;
    remaining.removeIf([&taskId](const TaskItem& task) { return task.id == taskId; });
    const TaskWorkspace source =
        reindexQuadrant(withBoard(spaces.at(si), sbi, sourceBoard.copyWith({.tasks = remaining})), oldQuadrant);

    const bool sameSpace = si == ti;
    const QString newQuadrant = taskQuadrantId(edited);
    // Within one space the work goes on from the copy that has already lost the task. Starting
    // from the stored space would leave the old version beside the edited one.
    TaskWorkspace working = sameSpace ? source : spaces.at(ti);
    // tbi was found in the stored space but still fits, since withBoard replaces a board without
    // shifting others. The reference is not valid after the assignment to `working` below.
    const TaskBoard& landing = working.boards.at(tbi);
    working = withBoard(working, tbi, landing.copyWith({.tasks = landing.tasks + QList<TaskItem>{edited}}));

    QList<TaskItem> entries = sortedQuadrantTasks(working, newQuadrant, taskId);
    qsizetype position = entries.size();
    // A task that stays in its space and quadrant keeps its place; otherwise it goes to the end.
    // With a stored order of 1 and three other tasks it is inserted at min(1, 3) = 1, while an
    // order of 5 is cut to 3.
    if (sameSpace && newQuadrant == oldQuadrant && stored.quadrantOrder) {
        position = qsizetype(std::min<std::int64_t>(*stored.quadrantOrder, entries.size()));
    }
    entries.insert(position, edited);
    working = reindexQuadrant(working, newQuadrant, entries);

    // A move between spaces changes two entries, the source without the task and the target with
    // it.
    QList<TaskWorkspace> next = withSpace(spaces, si, sameSpace ? working : source);
    if (!sameSpace) {
        next[ti] = working;
    }
    commit({.activeWorkspaceId = targetSpace, .activeBoardId = targetBoard, .workspaces = next});
}

void Actions::deleteTask(const QString& boardId, const QString& taskId,
                         const QString& spaceId) {
    const WorkspaceState& s = c.state();
    const qsizetype si = indexOfSpace(s.workspaces, spaceId);
    const qsizetype bi = si < 0 ? -1 : indexOfBoard(s.workspaces.at(si), boardId);
    if (bi < 0) {
        return;
    }
    const TaskWorkspace& space = s.workspaces.at(si);
    const TaskBoard& board = space.boards.at(bi);
    QList<TaskItem> tasks = board.tasks;
    tasks.removeIf([&taskId](const TaskItem& task) { return task.id == taskId; });
    commit({
                  .activeWorkspaceId = space.id,
                  .activeBoardId = board.id,
                  .workspaces = withSpace(s.workspaces, si, withBoard(space, bi, board.copyWith({.tasks = tasks}))),
                  .events = removeLinkedTaskEvents(s.events, {taskId}),
              });
}

// Moves a task between two boards of one space, or within one board when both ids are equal.
// targetIndex counts the tasks of the target board before the task is taken out.
void Actions::moveTask(const QString& sourceBoardId, const QString& targetBoardId,
                       int targetIndex, const QString& taskId, const QString& spaceId) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    const qsizetype sbi = si < 0 ? -1 : indexOfBoard(spaces.at(si), sourceBoardId);
    const qsizetype tbi = si < 0 ? -1 : indexOfBoard(spaces.at(si), targetBoardId);
    if (sbi < 0 || tbi < 0) {
        return;
    }
    TaskWorkspace space = spaces.at(si);
    const qsizetype oldIndex = indexOfTask(space.boards.at(sbi), taskId);
    if (oldIndex >= 0) {
        QList<TaskBoard> boards = space.boards;
        const TaskItem task = boards[sbi].tasks.takeAt(oldIndex);
        // When both ids name the same board, this is the list the task has just left, already one
        // shorter.
        QList<TaskItem>& landing = boards[tbi].tasks;
        // Within one board, a move towards the end subtracts the removed place: in [a, b, c], a
        // sent to 2 is inserted at 1, giving [b, a, c]. Between boards the target list has lost
        // nothing and the index stands.
        const qsizetype index = sbi == tbi && oldIndex < targetIndex ? targetIndex - 1 : targetIndex;
        landing.insert(std::clamp<qsizetype>(index, 0, landing.size()), task);
        space = space.copyWith({.boards = boards});
    }
    // Runs for an unknown task too; the tasks then stay as they are and only the selection can
    // change.
    commit({.activeWorkspaceId = space.id, .activeBoardId = targetBoardId, .workspaces = withSpace(spaces, si, space)});
}

void Actions::toggleTaskCompleted(const QString& boardId, bool completed, const QString& taskId,
                                  const QString& spaceId) {
    const WorkspaceState& s = c.state();
    const qsizetype si = indexOfSpace(s.workspaces, spaceId);
    if (si < 0 || indexOfBoard(s.workspaces.at(si), boardId) < 0) {
        return;
    }
    // The completion is applied by task id to the whole list of spaces and to the events, in one
    // commit so that both change together. The given board and space serve only for the check
    // above and the selection.
    commit({
                  .activeWorkspaceId = spaceId,
                  .activeBoardId = boardId,
                  .workspaces = applyTaskCompletionToWorkspaces(s.workspaces, completed, taskId),
                  .events = applyTaskCompletionToEvents(s.events, completed, taskId),
              });
}

void Actions::moveTaskInQuadrant(const QString& boardId, const QStringList& sectionTaskIds,
                                 int targetIndex, const QString& targetQuadrantId, const QString& taskId,
                                 const QString& spaceId) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    const qsizetype si = indexOfSpace(spaces, spaceId);
    const qsizetype bi = si < 0 ? -1 : indexOfBoard(spaces.at(si), boardId);
    if (bi < 0) {
        return;
    }
    TaskWorkspace space = spaces.at(si);
    // The order is rebuilt for the whole space, not just this board, from the ids of the section
    // as shown and the index within it. A task that is not on the board leaves the order alone.
    if (indexOfTask(space.boards.at(bi), taskId) >= 0) {
        space = reflowQuadrantOrderForView(space, targetQuadrantId, taskId, sectionTaskIds, targetIndex);
    }
    commit({.activeWorkspaceId = spaceId, .activeBoardId = boardId, .workspaces = withSpace(spaces, si, space)});
}

// Raises the urgency of tasks according to their due dates and answers how many were changed.
int Actions::promoteUpcomingTaskUrgency() {
    int count = 0;
    const QList<TaskWorkspace> spaces = editTasks(
        c.state().workspaces,
        [&count](TaskItem& task) {
            // The callback reports whether it altered the task, and counts only real changes.
            const QString urgency = promoteTaskUrgencyByDue(task.urgency, task.due);
            if (urgency == task.urgency) {
                return false;
            }
            task = task.copyWith({.urgency = urgency});
            ++count;
            return true;
        },
        false);
    // Without a promotion nothing is set, notified or saved, so repeated calls cause no needless
    // writes.
    if (count > 0) {
        commit({.workspaces = spaces});
    }
    return count;
}


// ---- files changed elsewhere ----

void Actions::takeTasksChangedOnDisk(const QList<BoardsTaskChangedOnDisk>& changes) {
    if (changes.isEmpty()) {
        return;
    }
    // All changes are worked into this one copy and the state is replaced once at the end, so a
    // later change sees the result of the earlier ones.
    QList<TaskWorkspace> spaces = c.state().workspaces;
    QStringList notices;
    for (const BoardsTaskChangedOnDisk& change : changes) {
        // Starts as true when the change brings no copy, which keeps every later use of
        // change.copy behind a check that it exists.
        bool copyPlaced = !change.copy;
        for (TaskWorkspace& space : spaces) {
            for (TaskBoard& board : space.boards) {
                const qsizetype at = indexOfTask(board, change.program.id);
                if (at < 0) {
                    continue;
                }
                // The file's version replaces the task only if the state still holds exactly the
                // version the change was built from. A task edited since then is left as it is.
                if (board.tasks.at(at) == change.program) {
                    // Assignee and tags live in no file: the state's stay.
                    TaskItem disk = change.disk;
                    disk.assignee = change.program.assignee;
                    disk.tags = change.program.tags;
                    board.tasks[at] = disk;
                }
                // The copy with the user's own edits goes directly behind the original, on the
                // board that the change names.
                if (!copyPlaced && board.id == change.boardId && indexOfTask(board, change.copy->id) < 0) {
                    board.tasks.insert(at + 1, *change.copy);
                    copyPlaced = true;
                }
            }
        }
        // Second pass for a copy that found no place beside its original, for instance because the
        // original is no longer on that board. It goes to the end of the board.
        for (TaskWorkspace& space : spaces) {
            for (TaskBoard& board : space.boards) {
                if (!copyPlaced && board.id == change.boardId) {
                    board.tasks.append(*change.copy);
                    copyPlaced = true;
                }
            }
        }
        if (change.copy) {
            const QString title = change.disk.title.trimmed().isEmpty() ? change.program.title : change.disk.title;
            // Both titles are passed in one arg() call, which fills the places in a single pass.
            // With two chained calls, a title that contains "%2" would itself be replaced.
            notices.append(QStringLiteral("任务“%1”已被其他程序修改。看板现在显示文件中的内容，你的修改已另存为任务“%2”。")
                               .arg(title.trimmed(), change.copy->title.trimmed()));
        }
    }
    c.setState(c.state().copyWith({.workspaces = spaces}));
    c.notifyAndPersist();
    // The notice comes after the state is set and saved, as its text says that the board already
    // shows the file's contents. Several notices are joined into one message, and the callback may
    // be unset.
    if (!notices.isEmpty() && m_diskChangeNotice) {
        m_diskChangeNotice(notices.join(QLatin1Char(' ')));
    }
}

// ---- selection ----

void Actions::selectWorkspace(const QString& spaceId) {
    const qsizetype si = indexOfSpace(c.state().workspaces, spaceId);
    if (si < 0) {
        return;
    }
    const TaskWorkspace& space = c.state().workspaces.at(si);
    // Opens the first board of the space. A space without boards leaves the active board id as it
    // was.
    commit({
        .activeWorkspaceId = space.id,
        .activeBoardId = space.boards.isEmpty() ? c.state().activeBoardId : space.boards.first().id,
    });
}

void Actions::selectBoard(const QString& boardId) {
    const QList<TaskWorkspace>& spaces = c.state().workspaces;
    // The board may be in any space, and only the active board is changed, not the active space.
    const bool known = std::any_of(spaces.begin(), spaces.end(), [&boardId](const TaskWorkspace& space) {
        return indexOfBoard(space, boardId) >= 0;
    });
    if (!known) {
        return;
    }
    commit({.activeBoardId = boardId});
}

}  // namespace vantory
