/*
 * Carries changes to tasks over to the schedule events linked to them, and sets a task's own
 * completion. The functions change nothing in place: each returns a list, which the caller has to
 * keep. Completion is applied to workspaces and to events separately, so a caller that wants both
 * to agree passes the same id and flag to both.
 */
#include "workspace/task_event_links.h"

#include "core/support/clock.h"
#include "features/boards/domain/task_rules.h"

#include <QSet>

#include <algorithm>

namespace vantory {

QList<ScheduleEvent> removeLinkedTaskEvents(const QList<ScheduleEvent>& events, const QStringList& taskIds) {
    QSet<QString> ids;
    for (const QString& id : taskIds) {
        const QString trimmed = id.trimmed();
        // A blank id would equal the empty link of events tied to no task, and those would all be
        // removed.
        if (!trimmed.isEmpty()) {
            ids.insert(trimmed);
        }
    }
    if (ids.isEmpty()) {
        return events;
    }
    QList<ScheduleEvent> kept;
    for (const ScheduleEvent& event : events) {
        if (!ids.contains(event.linkedTaskId.trimmed())) {
            kept.append(event);
        }
    }
    // With nothing removed the input list itself goes back, still sharing its data.
    return kept.size() == events.size() ? events : kept;
}

QList<TaskWorkspace> applyTaskCompletionToWorkspaces(const QList<TaskWorkspace>& spaces, bool completed,
                                                     const QString& taskId) {
    const QString id = taskId.trimmed();
    if (id.isEmpty()) {
        return spaces;
    }
    return editTasks(
        spaces,
        [&](TaskItem& task) {
            if (task.id != id) {
                return false;
            }
            // Reopening turns only "done" into "planned"; a task already "planned" or at another
            // status keeps it.
            const QString status = completed                ? QStringLiteral("done")
                                   : task.status == u"done" ? QStringLiteral("planned")
                                                            : task.status;
            task = task.copyWith({.status = status, .completed = completed});
            return true;
        },
        true);
}

QList<ScheduleEvent> applyTaskCompletionToEvents(const QList<ScheduleEvent>& events, bool completed,
                                                 const QString& taskId) {
    const QString id = taskId.trimmed();
    if (id.isEmpty()) {
        return events;
    }
    const auto linked = [&id](const ScheduleEvent& event) { return event.linkedTaskId.trimmed() == id; };
    if (std::none_of(events.cbegin(), events.cend(), linked)) {
        return events;  // the same list: nothing to copy, sort or save
    }
    // Read once, so that events changed together carry the same time.
    const QString now = currentTimestamp();
    QList<ScheduleEvent> out = events;
    for (ScheduleEvent& event : out) {
        if (linked(event)) {
            event = event.copyWith({.done = completed, .updatedAt = now});
        }
    }
    return sortScheduleEvents(out);
}

}  // namespace vantory
