#pragma once

#include "features/schedule/domain/schedule_models.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantory {

class WorkspaceController;
struct WorkspaceStateChanges;

// What the event editor hands to createEvent and updateEvent. Dates are "yyyy-MM-dd", times
// "HH:mm"; the reminder is any ISO 8601 text or "" for none.
struct ScheduleEventInput {
    QString title;
    QString date;
    QString time;
    QString endDate;
    QString endTime;
    bool allDay = false;
    bool autoCompleteWhenPastEnd = false;
    QString reminderAt;
    QString repeat;
    QString type;
    QString description;
    QString owner;
    QString linkedTaskId;  // createEvent only
    bool done = false;     // updateEvent only
};

// The schedule operations. Each builds the new lists, stores them in one assignment and ends
// with notifyAndPersist; an operation that finds nothing to do changes and writes nothing.
// Pages reach them as controller.schedule().
//
// Repeats: a parent (generated false) whose repeat is daily or weekly owns fresh copies (six
// days or four weeks ahead) that are rebuilt whenever the parent is edited or moved. A rebuilt
// copy keeps the done mark of the old copy on the same date, and its delivery mark while its
// reminder is the same instant, so past reminders are not delivered twice.
class WorkspaceControllerScheduleActions {
public:
    explicit WorkspaceControllerScheduleActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerScheduleActions(const WorkspaceControllerScheduleActions&) = delete;
    WorkspaceControllerScheduleActions& operator=(const WorkspaceControllerScheduleActions&) = delete;

    // The new event's id, none for a blank title.
    std::optional<QString> createEvent(const ScheduleEventInput& input);
    void updateEvent(const QString& id, const ScheduleEventInput& input);
    void deleteEvent(const QString& id);
    void moveEventToDate(const QString& date, const QString& id);
    // Mirrored to the linked task, if any.
    void toggleEventDone(bool done, const QString& id);
    // Ignored for an instant that cannot be read.
    void markEventReminderNotified(const QString& id, const QString& instant);

    // False, with nothing changed, for a blank name or one that exists ignoring case.
    bool createCategory(const QString& name, const QString& color);
    // Renames and recolours every entry named previousName (ignoring case) and retypes its events.
    void updateCategory(const QString& color, const QString& name, const QString& previousName);
    // Removes the entries named `name` ignoring case and the events of exactly that type.
    void deleteCategory(const QString& name);
    void updatePreferences(std::optional<bool> showCompletedEvents, std::optional<bool> showTaskDueItems);

    // A parent's copies rebuilt, carrying the marks of the old copies over where they still apply.
    static QList<ScheduleEvent> rebuildSeries(const QList<ScheduleEvent>& oldCopies, const ScheduleEvent& parent);

private:
    void commit(const WorkspaceStateChanges& changes);
    qsizetype indexOf(const QString& id) const;
    // The list without the copies of `parent`'s series, `parent` standing in for the event at
    // `index`, plus its rebuilt copies.
    QList<ScheduleEvent> replaceParent(qsizetype index, const ScheduleEvent& parent) const;

    WorkspaceController& c;
};

}  // namespace vantory
