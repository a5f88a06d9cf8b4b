/*
 * Turns user actions on the calendar into new workspace state. Input is normalised first, then
 * fresh lists are built from the current state and handed to commit, which swaps them in and then
 * calls notifyAndPersist. Creating, editing or moving a non-generated event also produces its
 * repeat copies, so a parent and its copies land in the same commit. Lists are sorted again where
 * a date, time or done mark may have changed, and removals keep the order already there. Category
 * edits rewrite the category list and the events that use it together.
 */
#include "features/schedule/actions/workspace_controller_schedule.h"

#include "workspace/workspace_controller.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "core/support/clock.h"
#include "features/schedule/domain/schedule_rules.h"
#include "workspace/task_event_links.h"

namespace vantory {

using Actions = WorkspaceControllerScheduleActions;

namespace {

// A blank date means today. Other text is only trimmed, so an unreadable date passes through
// unchanged.
QString dateOrToday(const QString& date) {
    const QString trimmed = date.trimmed();
    return trimmed.isEmpty() ? todayTaskDate() : trimmed;
}

// The fields createEvent and updateEvent normalise alike.
ScheduleEvent applyInput(ScheduleEvent event, const ScheduleEventInput& input) {
    // The order matters from here on: the end date is checked against the settled start date, and
    // the end time against both dates. Id, series, link, done mark and timestamps are left as they
    // came in, for the callers to set.
    event.title = input.title.trimmed();
    event.date = dateOrToday(input.date);
    event.allDay = input.allDay;
    event.time = normalizeScheduleEventTime(input.time, input.allDay);
    event.endDate = normalizeScheduleEventEndDate(input.endDate, event.date);
    event.endTime = normalizeScheduleEventEndTime(input.endTime, input.allDay, input.time, event.date, event.endDate);
    event.repeat = normalizeScheduleEventRepeat(input.repeat);
    event.type = normalizeScheduleEventType(input.type);
    event.reminderAt = normalizeReminderAt(input.reminderAt);
    event.owner = input.owner.trimmed();
    event.description = input.description.trimmed();
    event.autoCompleteWhenPastEnd = input.autoCompleteWhenPastEnd;
    return event;
}

// Equal text counts as the same even when it cannot be read, so two empty reminders match.
// Otherwise both must parse to the same microsecond, which makes one instant written with two
// different offsets equal.
bool sameReminder(const QString& a, const QString& b) {
    if (a.trimmed() == b.trimmed()) {
        return true;
    }
    const auto ma = reminderMicros(a);
    const auto mb = reminderMicros(b);
    return ma && mb && *ma == *mb;
}

}  // namespace

// The state is replaced before notifyAndPersist runs, so whatever that triggers already sees the
// new lists.
void Actions::commit(const WorkspaceStateChanges& changes) {
    c.setState(c.state().copyWith(changes));
    c.notifyAndPersist();
}

// Gives the first match or -1. The position refers to the current list and must not be reused
// after a commit, which may reorder it.
qsizetype Actions::indexOf(const QString& id) const {
    const QList<ScheduleEvent>& events = c.state().events;
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (events.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

// Copies are matched by exact date text. An old copy whose date is no longer produced is dropped
// along with its marks, and a new date without an old copy starts with the marks the builder gave
// it.
QList<ScheduleEvent> Actions::rebuildSeries(const QList<ScheduleEvent>& oldCopies, const ScheduleEvent& parent) {
    QList<ScheduleEvent> copies = buildGeneratedRecurringEvents(parent);
    for (ScheduleEvent& copy : copies) {
        for (const ScheduleEvent& old : oldCopies) {
            if (old.date != copy.date) {
                continue;
            }
            copy.done = old.done;
            // The delivery mark needs a reminder on the new copy at the same instant. If the
            // parent's reminder moved from 08:00 to 08:30, the copies are due again.
            if (!old.reminderNotifiedAt.isEmpty() && !copy.reminderAt.isEmpty()
                && sameReminder(old.reminderAt, copy.reminderAt)) {
                copy.reminderNotifiedAt = old.reminderNotifiedAt;
            }
            // The first old copy on a date wins, so later ones on that date are ignored.
            break;
        }
    }
    return copies;
}

QList<ScheduleEvent> Actions::replaceParent(qsizetype index, const ScheduleEvent& parent) const {
    const QList<ScheduleEvent>& events = c.state().events;
    // The key comes from the stored event, not the edited one, because the old copies were filed
    // under it.
    const QString key = scheduleSeriesKey(events.at(index));
    QList<ScheduleEvent> kept;
    QList<ScheduleEvent> oldCopies;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ScheduleEvent& event = events.at(i);
        // The index is tested before the series, so the parent itself can never be collected as
        // one of its own old copies.
        if (i == index) {
            kept.append(parent);
        } else if (scheduleEventBelongsToSeries(event, key)) {
            oldCopies.append(event);
        } else {
            kept.append(event);
        }
    }
    // The rebuilt copies are appended at the end, so the caller has to sort the result.
    return kept + rebuildSeries(oldCopies, parent);
}

std::optional<QString> Actions::createEvent(const ScheduleEventInput& input) {
    if (input.title.trimmed().isEmpty()) {
        return std::nullopt;
    }
    // One reading of the clock supplies both the id and the timestamps, so they agree with each
    // other.
    const std::int64_t micros = Clock::uniqueMicros();
    const QString stamp = formatTaskTimestamp(localDateTimeFromMicros(micros));
    ScheduleEvent event = applyInput(ScheduleEvent{}, input);
    event.id = scheduleEventId(micros);
    // A new event heads its own series. This is set before the copies are built below, since they
    // are derived from the finished event.
    event.seriesId = event.id;
    event.linkedTaskId = input.linkedTaskId.trimmed();
    event.createdAt = stamp;
    event.updatedAt = stamp;
    commit({.events = sortScheduleEvents(c.state().events + QList<ScheduleEvent>{event}
                                         + buildGeneratedRecurringEvents(event))});
    return event.id;
}

void Actions::updateEvent(const QString& id, const ScheduleEventInput& input) {
    const qsizetype index = indexOf(id);
    if (input.title.trimmed().isEmpty() || index < 0) {
        return;
    }
    const ScheduleEvent& old = c.state().events.at(index);
    // Starting from the stored event keeps what the editor does not send through here: id, series,
    // linked task, creation time and the generated flag.
    ScheduleEvent event = applyInput(old, input);
    event.done = input.done;
    // The same instant, however it is spelled, is not delivered again.
    if (!sameReminder(event.reminderAt, old.reminderAt) || event.reminderAt.isEmpty()) {
        event.reminderNotifiedAt.clear();
    }
    event.updatedAt = currentTimestamp();
    QList<ScheduleEvent> events = c.state().events;
    // A generated copy is changed alone, and such an edit lasts only until the parent is next
    // edited or moved. Editing a parent replaces the whole set of copies.
    if (old.generated) {
        events[index] = event;
    } else {
        events = replaceParent(index, event);
    }
    commit({.events = sortScheduleEvents(events)});
}

void Actions::deleteEvent(const QString& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    const ScheduleEvent& target = c.state().events.at(index);
    const bool parent = !target.generated;
    const QString key = scheduleSeriesKey(target);
    QList<ScheduleEvent> kept;
    for (const ScheduleEvent& event : c.state().events) {
        // Deleting a parent takes its copies with it, while deleting a copy removes just that one
        // day.
        if (event.id != id && !(parent && scheduleEventBelongsToSeries(event, key))) {
            kept.append(event);
        }
    }
    commit({.events = kept});
}

void Actions::moveEventToDate(const QString& date, const QString& id) {
    const qsizetype index = indexOf(id);
    if (index < 0) {
        return;
    }
    const QString target = dateOrToday(date);
    ScheduleEvent event = c.state().events.at(index);
    // Both shifts need the event's old date to work out the distance moved, so they run before the
    // date is overwritten.
    const QString endDate = shiftEventEndDate(event, target);
    const QString reminder = shiftReminderAt(event, target, event.time);
    event.date = target;
    event.endDate = endDate;
    event.reminderAt = reminder;
    // A moved event counts as not yet delivered, even when the target is the date it already had.
    event.reminderNotifiedAt.clear();
    event.updatedAt = currentTimestamp();
    QList<ScheduleEvent> events = c.state().events;
    if (event.generated) {
        events[index] = event;
    } else {
        events = replaceParent(index, event);
    }
    commit({.events = sortScheduleEvents(events)});
}

void Actions::toggleEventDone(bool done, const QString& id) {
    QList<ScheduleEvent> events = c.state().events;
    QString linkedTask;
    for (ScheduleEvent& event : events) {
        if (event.id == id) {
            event.done = done;
            event.updatedAt = currentTimestamp();
            linkedTask = event.linkedTaskId.trimmed();
            break;
        }
    }
    // The done mark is part of the sort order, so ticking an event can change its position within
    // the day.
    WorkspaceStateChanges changes{.events = sortScheduleEvents(events)};
    if (!linkedTask.isEmpty()) {
        // The task change travels in the same commit as the event, so no state exists in which
        // only one of them is done.
        changes.workspaces =
            applyTaskCompletionToWorkspaces(c.state().workspaces, done, linkedTask);
    }
    commit(changes);
}

void Actions::markEventReminderNotified(const QString& id, const QString& instant) {
    const QString normalized = normalizeReminderAt(instant);
    const qsizetype index = indexOf(id);
    if (normalized.isEmpty() || index < 0) {
        return;
    }
    QList<ScheduleEvent> events = c.state().events;
    // The normalised spelling is stored, not the text passed in.
    events[index].reminderNotifiedAt = normalized;
    events[index].updatedAt = currentTimestamp();
    commit({.events = sortScheduleEvents(events)});
}

bool Actions::createCategory(const QString& name, const QString& color) {
    const QString entry = buildScheduleCategoryEntry(name, color);
    // The lookup uses the name taken from the built entry, so it compares what would really be
    // stored.
    if (entry.isEmpty() || scheduleCategoryEntryForName(c.state().scheduleCategories, scheduleCategoryEntryName(entry))) {
        return false;
    }
    commit({.scheduleCategories = c.state().scheduleCategories + QStringList{entry}});
    return true;
}

void Actions::updateCategory(const QString& color, const QString& name, const QString& previousName) {
    const QString entry = buildScheduleCategoryEntry(name, color);
    const QString previous = normalizeScheduleCategoryName(previousName);
    if (entry.isEmpty() || previous.isEmpty()) {
        return;
    }
    const QString newName = scheduleCategoryEntryName(entry);
    QStringList categories = c.state().scheduleCategories;
    for (QString& existing : categories) {
        if (scheduleCategoryEntryName(existing).compare(previous, Qt::CaseInsensitive) == 0) {
            existing = entry;
        }
    }
    QList<ScheduleEvent> events = c.state().events;
    for (ScheduleEvent& event : events) {
        if (event.type.compare(previous, Qt::CaseInsensitive) == 0) {
            // The new name goes through the type rules, so a category renamed to "focus" gives its
            // events the type "待办".
            event.type = normalizeScheduleEventType(newName);
        }
    }
    // Renaming onto an existing category leaves two entries with one name, and normalising keeps
    // the first of them. The events need no sorting, as type plays no part in the order.
    commit({.events = events, .scheduleCategories = normalizeScheduleCategories(categories)});
}

void Actions::deleteCategory(const QString& name) {
    const QString target = normalizeScheduleCategoryName(name);
    if (target.isEmpty()) {
        return;
    }
    QStringList categories;
    for (const QString& entry : c.state().scheduleCategories) {
        if (scheduleCategoryEntryName(entry).compare(target, Qt::CaseInsensitive) != 0) {
            categories.append(entry);
        }
    }
    // Events of the deleted category are removed with it, not moved to another type.
    QList<ScheduleEvent> events;
    for (const ScheduleEvent& event : c.state().events) {
        if (event.type != target) {
            events.append(event);
        }
    }
    commit({.events = events, .scheduleCategories = categories});
}

void Actions::updatePreferences(std::optional<bool> showCompletedEvents, std::optional<bool> showTaskDueItems) {
    PreferenceProfile preferences = c.state().preferences;
    // An argument without a value keeps the current setting, so one switch can be changed without
    // knowing the other.
    preferences.scheduleShowCompletedEvents = showCompletedEvents.value_or(preferences.scheduleShowCompletedEvents);
    preferences.scheduleShowTaskDueItems = showTaskDueItems.value_or(preferences.scheduleShowTaskDueItems);
    commit({.preferences = preferences});
}

}  // namespace vantory
