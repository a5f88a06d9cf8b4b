#pragma once

#include "core/records/task_models.h"
#include "features/schedule/domain/schedule_models.h"

#include <QList>
#include <QString>
#include <QStringList>

namespace vantory {

// Where tasks and the schedule events linked to them meet: the boards' and the schedule's
// actions both call these, so neither module reaches into the other.

// The events without those linked to one of taskIds (blank ids are ignored).
QList<ScheduleEvent> removeLinkedTaskEvents(const QList<ScheduleEvent>& events, const QStringList& taskIds);
// Completing or reopening a task, wherever it stands. A reopened task goes back to "planned"
// only from "done". Blank ids change nothing.
QList<TaskWorkspace> applyTaskCompletionToWorkspaces(const QList<TaskWorkspace>& spaces, bool completed,
                                                     const QString& taskId);
// The linked events get done and a fresh updatedAt; the list comes back in calendar order.
QList<ScheduleEvent> applyTaskCompletionToEvents(const QList<ScheduleEvent>& events, bool completed,
                                                 const QString& taskId);

}  // namespace vantory
