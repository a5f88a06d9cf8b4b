#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <optional>
#include <utility>

#include "core/records/task_models.h"

namespace vantory {

// Quadrant ids of the importance/urgency view, in the view's left-to-right order. A task's
// quadrant follows from its importance and urgency and is never stored.
inline constexpr char16_t kQuadrantImportantUrgent[] = u"importantUrgent";
inline constexpr char16_t kQuadrantImportantNotUrgent[] = u"importantNotUrgent";
inline constexpr char16_t kQuadrantNotImportantUrgent[] = u"notImportantUrgent";
inline constexpr char16_t kQuadrantNotImportantNotUrgent[] = u"notImportantNotUrgent";

QString taskQuadrantId(const TaskItem& task);

struct QuadrantSignals {
    QString importance;  // "high" or "low"
    QString urgency;     // "high" or "low"
    friend bool operator==(const QuadrantSignals&, const QuadrantSignals&) = default;
};
// Anything that is not one of the first three ids counts as "notImportantNotUrgent".
QuadrantSignals quadrantSignals(const QString& quadrantId);

// 0 open high, 1 open medium (and any other text), 2 open low, 3 completed.
int taskPrioritySortGroup(const TaskItem& task);
// Stable by group: the given order is kept inside each group.
QList<TaskItem> sortTaskItems(const QList<TaskItem>& tasks);

// Runs edit on every task of every board; edit returns whether it changed the task. Only the
// boards and spaces on the way to a changed task are copied; changed boards are re-sorted
// into priority groups when asked.
template <typename Edit>
QList<TaskWorkspace> editTasks(const QList<TaskWorkspace>& spaces, Edit edit, bool resortChangedBoards) {
    QList<TaskWorkspace> out = spaces;
    for (qsizetype s = 0; s < spaces.size(); ++s) {
        const TaskWorkspace& space = spaces.at(s);
        QList<TaskBoard> boards = space.boards;
        bool spaceTouched = false;
        for (qsizetype b = 0; b < space.boards.size(); ++b) {
            const QList<TaskItem>& tasks = space.boards.at(b).tasks;
            QList<TaskItem> edited;
            bool boardTouched = false;
            for (qsizetype t = 0; t < tasks.size(); ++t) {
                TaskItem task = tasks.at(t);
                if (edit(task)) {
                    if (!boardTouched) {
                        edited = tasks;
                        boardTouched = true;
                    }
                    edited[t] = std::move(task);
                }
            }
            if (boardTouched) {
                boards[b] = space.boards.at(b).copyWith({.tasks = resortChangedBoards ? sortTaskItems(edited) : edited});
                spaceTouched = true;
            }
        }
        if (spaceTouched) {
            out[s] = space.copyWith({.boards = boards});
        }
    }
    return out;
}

// Open before completed, then quadrant order (a task with one before a task without), due
// text, title, id; texts by UTF-16 code units. A total order whatever gaps or repeats the
// stored orders have.
int compareQuadrantTasksForReflow(const TaskItem& a, const TaskItem& b);

// The space's tasks of the quadrant (completed ones included), but the excluded one, in
// compareQuadrantTasksForReflow order.
QList<TaskItem> sortedQuadrantTasks(const TaskWorkspace& space, const QString& quadrantId,
                                    const std::optional<QString>& excludedTaskId = std::nullopt);

// Position for a new task in the quadrant, counted over every board of the space.
std::int64_t nextQuadrantOrder(const TaskWorkspace& space, const QString& quadrantId);

// Quadrant ids other than the four are read as "notImportantNotUrgent", as quadrantSignals
// reads them.
//
// Moves the task into targetQuadrantId (its importance and urgency become the quadrant's)
// at targetIndex of that quadrant's tasks in this space, and renumbers the quadrant it left
// and the one it entered densely from 0. Indices count this space's tasks of the quadrant in
// compareQuadrantTasksForReflow order; within one quadrant the target index counts positions
// before the task is taken out when sourceIndex is given. The tasks stay on their boards
// and in their board order. An unknown task id returns the space unchanged.
TaskWorkspace reflowQuadrantOrder(const TaskWorkspace& space, const QString& sourceQuadrantId,
                                  std::optional<int> sourceIndex, int targetIndex, const QString& targetQuadrantId,
                                  const QString& taskId);

// The quadrant move for a drop in the quadrant view, whose sections may list the tasks of
// several spaces and leave out completed ones. sectionTaskIds are the ids of the target
// section's entries exactly as the view lists them (the dragged task may be among them),
// targetViewIndex the drop position counted in that list (before entry i: i; after it:
// i + 1; the section's end: its length; an empty section: 0).
//
// The drop becomes a place among the task's own space's tasks of the quadrant: right after
// the last of them listed before the drop point. Those the view does not list (completed ones
// while hidden) follow the listed ones. The quadrant the task left is renumbered densely from
// 0 without it, the target quadrant densely from 0 in the view's order with it, so the view
// shows the task where it was dropped relative to its own space's tasks. Other spaces' tasks
// only serve as landmarks. An unknown task id returns the space unchanged.
TaskWorkspace reflowQuadrantOrderForView(const TaskWorkspace& space, const QString& targetQuadrantId,
                                         const QString& taskId, const QStringList& sectionTaskIds, int targetViewIndex);

// Renumbers one quadrant of the space from 0: in the order of overrideEntries when given
// (tasks not among them keep their order), else every task of the quadrant in
// compareQuadrantTasksForReflow order.
TaskWorkspace reindexQuadrant(const TaskWorkspace& space, const QString& quadrantId,
                              const std::optional<QList<TaskItem>>& overrideEntries = std::nullopt);

// Past due dates, today and the next three days; false for an empty or malformed date.
bool isTaskDueWithinThreeDays(const QString& due);
// Never lowers "high"; anything else becomes "high" exactly when the due date is near.
QString promoteTaskUrgencyByDue(const QString& urgency, const QString& due);

}  // namespace vantory
