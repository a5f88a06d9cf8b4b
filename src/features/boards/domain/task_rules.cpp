/*
 * Sorts tasks into the four importance/urgency quadrants and keeps the order inside a quadrant as
 * numbers stored on the tasks. The functions take a space or list and return a changed copy, so
 * the caller has to store the result. A quadrant move finds the task, gives a copy of it the
 * target's importance and urgency, builds the target quadrant's id list with the task inserted,
 * and passes both to placeMovedTask, which writes the positions back through renumbered. Those
 * lists are read from the space as it was before the move, with the moved task left out, so it
 * can't be counted twice.
 */
#include "features/boards/domain/task_rules.h"

#include <QDateTime>
#include <QHash>
#include <QSet>
#include <algorithm>

#include "core/support/clock.h"

namespace vantory {
namespace {

const QString kHigh = QStringLiteral("high");
const QString kLow = QStringLiteral("low");

using Positions = QHash<QString, std::int64_t>;

int compareText(const QString& a, const QString& b) {
    const int c = QString::compare(a, b, Qt::CaseSensitive);
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

// The pointer leads into the given space and holds only while that space lives unchanged; callers
// copy the task before building anything new. The first match in board order wins.
const TaskItem* findTask(const TaskWorkspace& space, const QString& taskId) {
    for (const TaskBoard& board : space.boards) {
        for (const TaskItem& task : board.tasks) {
            if (task.id == taskId) {
                return &task;
            }
        }
    }
    return nullptr;
}

QStringList idsOf(const QList<TaskItem>& tasks) {
    QStringList ids;
    ids.reserve(tasks.size());
    for (const TaskItem& task : tasks) {
        ids.append(task.id);
    }
    return ids;
}

// An id listed twice would keep its last position, because insert overwrites, and the first one
// would be left as a gap.
Positions numbered(const QStringList& ids) {
    Positions positions;
    for (qsizetype i = 0; i < ids.size(); ++i) {
        positions.insert(ids.at(i), std::int64_t(i));
    }
    return positions;
}

// Every task whose id has a position in one of the lists (the first list that has it wins)
// gets it as its quadrant order; the moved task, matched by id, is replaced by `moved` with
// its position. Boards and board order stay.
TaskWorkspace renumbered(const TaskWorkspace& space, const QList<Positions>& lists, const TaskItem* moved = nullptr) {
    // Empty for a task in none of the lists, which is how tasks of other quadrants keep their
    // numbers.
    const auto positionOf = [&lists](const QString& id) -> std::optional<std::int64_t> {
        for (const Positions& positions : lists) {
            const auto it = positions.constFind(id);
            if (it != positions.cend()) {
                return *it;
            }
        }
        return std::nullopt;
    };
    // Works on copies of the board and task lists; the caller's space is only read.
    QList<TaskBoard> boards = space.boards;
    for (TaskBoard& board : boards) {
        bool touched = false;
        QList<TaskItem> tasks = board.tasks;
        for (TaskItem& task : tasks) {
            const std::optional<std::int64_t> order = positionOf(task.id);
            // The moved task is tested first because its importance and urgency must be replaced
            // even when its number stays the same. Without a position in the lists it would keep
            // the order it came with.
            if (moved && task.id == moved->id) {
                task = order ? moved->copyWith({.quadrantOrder = order}) : *moved;
                touched = true;
            } else if (order && task.quadrantOrder != order) {
                task = task.copyWith({.quadrantOrder = order});
                touched = true;
            }
        }
        // A board none of whose tasks changed is passed on as it was, not rebuilt.
        if (touched) {
            board = board.copyWith({.tasks = tasks});
        }
    }
    return space.copyWith({.boards = boards});
}

// Renumbers the quadrant the task leaves without it and the one it enters, targetOrder,
// with it; one list when they are the same quadrant.
TaskWorkspace placeMovedTask(const TaskWorkspace& space, const TaskItem& moved, const QString& sourceQuadrantId,
                             const QString& targetQuadrantId, const QStringList& targetOrder) {
    if (sourceQuadrantId == targetQuadrantId) {
        return renumbered(space, {numbered(targetOrder)}, &moved);
    }
    // The space still shows the task in its old quadrant here, so its id has to be excluded;
    // otherwise it would take a number there, and that list is searched before the target's.
    const QStringList sourceOrder = idsOf(sortedQuadrantTasks(space, sourceQuadrantId, moved.id));
    return renumbered(space, {numbered(sourceOrder), numbered(targetOrder)}, &moved);
}

// One of the four ids; unknown texts read as quadrantSignals reads them.
QString canonicalQuadrantId(const QString& quadrantId) {
    for (const char16_t* id : {kQuadrantImportantUrgent, kQuadrantImportantNotUrgent, kQuadrantNotImportantUrgent}) {
        if (quadrantId == QStringView(id)) {
            return quadrantId;
        }
    }
    return QString::fromUtf16(kQuadrantNotImportantNotUrgent);
}

// Priority, due date and board are left alone; only the two values that decide the quadrant
// change.
TaskItem withQuadrantSignals(const TaskItem& task, const QString& quadrantId) {
    const QuadrantSignals signalPair = quadrantSignals(quadrantId);
    return task.copyWith({.importance = signalPair.importance, .urgency = signalPair.urgency});
}

}  // namespace

// Goes by the normalised values, not the raw fields: the priority is passed along for both, and
// the due date for urgency as well.
QString taskQuadrantId(const TaskItem& task) {
    const bool important = normalizeTaskImportance(task.importance, task.priority) == kHigh;
    const bool urgent = normalizeTaskUrgency(task.urgency, task.priority, task.due) == kHigh;
    if (important) {
        return QString::fromUtf16(urgent ? kQuadrantImportantUrgent : kQuadrantImportantNotUrgent);
    }
    return QString::fromUtf16(urgent ? kQuadrantNotImportantUrgent : kQuadrantNotImportantNotUrgent);
}

QuadrantSignals quadrantSignals(const QString& quadrantId) {
    if (quadrantId == kQuadrantImportantUrgent) {
        return {kHigh, kHigh};
    }
    if (quadrantId == kQuadrantImportantNotUrgent) {
        return {kHigh, kLow};
    }
    if (quadrantId == kQuadrantNotImportantUrgent) {
        return {kLow, kHigh};
    }
    return {kLow, kLow};
}

int taskPrioritySortGroup(const TaskItem& task) {
    // Completion is tested before priority, so a completed "high" task gets 3 and not 0.
    if (isTaskCompleted(task)) {
        return 3;
    }
    if (task.priority == kHigh) {
        return 0;
    }
    return task.priority == kLow ? 2 : 1;
}

QList<TaskItem> sortTaskItems(const QList<TaskItem>& tasks) {
    QList<TaskItem> sorted = tasks;
    std::stable_sort(sorted.begin(), sorted.end(), [](const TaskItem& a, const TaskItem& b) {
        return taskPrioritySortGroup(a) < taskPrioritySortGroup(b);
    });
    return sorted;
}

QList<TaskItem> sortedQuadrantTasks(const TaskWorkspace& space, const QString& quadrantId,
                                    const std::optional<QString>& excludedTaskId) {
    QList<TaskItem> out;
    for (const TaskBoard& board : space.boards) {
        for (const TaskItem& task : board.tasks) {
            if ((!excludedTaskId || task.id != *excludedTaskId) && taskQuadrantId(task) == quadrantId) {
                out.append(task);
            }
        }
    }
    // Ties keep board order; as the comparison ends with the id, only tasks sharing an id can tie.
    std::stable_sort(out.begin(), out.end(),
                     [](const TaskItem& a, const TaskItem& b) { return compareQuadrantTasksForReflow(a, b) < 0; });
    return out;
}

int compareQuadrantTasksForReflow(const TaskItem& a, const TaskItem& b) {
    const bool aDone = isTaskCompleted(a);
    const bool bDone = isTaskCompleted(b);
    if (aDone != bDone) {
        return aDone ? 1 : -1;
    }
    // Differing numbers settle it at once. Equal ones, say 2 and 2, or two missing ones fall
    // through to the texts, where an empty due text comes before any date.
    if (a.quadrantOrder && b.quadrantOrder && *a.quadrantOrder != *b.quadrantOrder) {
        return *a.quadrantOrder < *b.quadrantOrder ? -1 : 1;
    }
    if (a.quadrantOrder.has_value() != b.quadrantOrder.has_value()) {
        return a.quadrantOrder ? -1 : 1;
    }
    if (const int c = compareText(a.due, b.due)) {
        return c;
    }
    if (const int c = compareText(a.title, b.title)) {
        return c;
    }
    return compareText(a.id, b.id);
}

std::int64_t nextQuadrantOrder(const TaskWorkspace& space, const QString& quadrantId) {
    std::optional<std::int64_t> largest;
    std::int64_t count = 0;
    for (const TaskBoard& board : space.boards) {
        for (const TaskItem& task : board.tasks) {
            if (taskQuadrantId(task) != quadrantId) {
                continue;
            }
            ++count;
            if (task.quadrantOrder && (!largest || *task.quadrantOrder > *largest)) {
                largest = task.quadrantOrder;
            }
        }
    }
    // Gaps are not filled: orders 0, 4 and none give 5. When no task has a number the count is
    // used, so three such tasks give 3 and an empty quadrant gives 0.
    return largest ? *largest + 1 : count;
}

TaskWorkspace reflowQuadrantOrder(const TaskWorkspace& space, const QString& sourceQuadrant,
                                  std::optional<int> sourceIndex, int targetIndex, const QString& targetQuadrant,
                                  const QString& taskId) {
    const QString sourceQuadrantId = canonicalQuadrantId(sourceQuadrant);
    const QString targetQuadrantId = canonicalQuadrantId(targetQuadrant);
    const TaskItem* found = findTask(space, taskId);
    if (!found) {
        return space;
    }
    const TaskItem moved = withQuadrantSignals(*found, targetQuadrantId);
    QStringList targetOrder = idsOf(sortedQuadrantTasks(space, targetQuadrantId, taskId));
    // Taking the task out shifts everything after it down by one. In A, B, C, D, moving B (index
    // 1) to 3 becomes 2 in A, C, D and gives A, C, B, D. Moving C (index 2) to 1 needs no
    // correction.
    if (sourceQuadrantId == targetQuadrantId && sourceIndex && *sourceIndex < targetIndex) {
        --targetIndex;
    }
    // The clamp sends an index that is negative or too large to the start or end, since a list
    // insert needs an index from 0 to its size.
    targetOrder.insert(std::clamp<qsizetype>(targetIndex, 0, targetOrder.size()), taskId);
    return placeMovedTask(space, moved, sourceQuadrantId, targetQuadrantId, targetOrder);
}

TaskWorkspace reflowQuadrantOrderForView(const TaskWorkspace& space, const QString& targetQuadrant,
                                         const QString& taskId, const QStringList& sectionTaskIds,
                                         int targetViewIndex) {
    const QString targetQuadrantId = canonicalQuadrantId(targetQuadrant);
    const TaskItem* found = findTask(space, taskId);
    if (!found) {
        return space;
    }
    // Must be read from the task as found: the moved copy already carries the target's values.
    const QString sourceQuadrantId = taskQuadrantId(*found);
    const TaskItem moved = withQuadrantSignals(*found, targetQuadrantId);

    // The dragged task itself is never one of its space's other tasks, so where the view
    // lists it does not shift the count below.
    const QList<TaskItem> own = sortedQuadrantTasks(space, targetQuadrantId, taskId);
    QSet<QString> ownIds;
    for (const TaskItem& task : own) {
        ownIds.insert(task.id);
    }
    const qsizetype dropAt = std::clamp<qsizetype>(targetViewIndex, 0, sectionTaskIds.size());
    QStringList targetOrder;
    QSet<QString> listed;
    qsizetype insertAt = 0;
    for (qsizetype i = 0; i < sectionTaskIds.size(); ++i) {
        const QString& id = sectionTaskIds.at(i);
        // Drops tasks of other spaces, the dragged task and repeated ids, so that numbered gets
        // each id once.
        if (!ownIds.contains(id) || listed.contains(id)) {
            continue;
        }
        listed.insert(id);
        targetOrder.append(id);
        // Remembers the place after the last own task before the drop point. With view X, A, T, B,
        // where X is another space's task and T is dragged to 3, only A comes before it, so
        // insertAt is 1. If no own task precedes the drop it stays 0, the front.
        if (i < dropAt) {
            insertAt = targetOrder.size();
        }
    }
    for (const TaskItem& task : own) {
        if (!listed.contains(task.id)) {
            targetOrder.append(task.id);
        }
    }
    // Unlisted tasks were appended behind the listed ones, so insertAt is still valid. In the
    // example above, a hidden task C gives A, T, B, C with positions 0 to 3.
    targetOrder.insert(insertAt, taskId);
    return placeMovedTask(space, moved, sourceQuadrantId, targetQuadrantId, targetOrder);
}

TaskWorkspace reindexQuadrant(const TaskWorkspace& space, const QString& quadrantId,
                              const std::optional<QList<TaskItem>>& overrideEntries) {
    // Given entries are numbered by id alone, without a check that they belong to quadrantId; an
    // empty list renumbers nothing.
    const QList<TaskItem> entries = overrideEntries ? *overrideEntries : sortedQuadrantTasks(space, quadrantId);
    return renumbered(space, {numbered(idsOf(entries))});
}

bool isTaskDueWithinThreeDays(const QString& due) {
    const std::optional<QDate> dueDate = parseTaskDueDate(due);
    if (!dueDate) {
        return false;
    }
    const QDate today = Clock::nowLocal().date();
    // Both dates are taken at local midnight, so the current hour plays no part. An overdue date
    // gives a negative difference and passes; one three 24-hour days ahead gives 3 and passes too.
    const qint64 diffMs = QDateTime(*dueDate, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch() -
                          QDateTime(today, QTime(0, 0), Qt::LocalTime).toMSecsSinceEpoch();
    constexpr qint64 kDayMs = 86'400'000;
    return diffMs / kDayMs < 4;  // integer division drops the fraction towards zero
}

QString promoteTaskUrgencyByDue(const QString& urgency, const QString& due) {
    // Only the urgency text is passed here, so neither priority nor date sways this test; the date
    // is looked at just when the text isn't already "high".
    if (normalizeTaskUrgency(urgency) == kHigh) {
        return kHigh;
    }
    return isTaskDueWithinThreeDays(due) ? kHigh : kLow;
}

}  // namespace vantory
