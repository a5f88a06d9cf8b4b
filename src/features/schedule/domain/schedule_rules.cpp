/*
 * Turns stored event records and board tasks into what a calendar displays: visible items, due
 * reminders, repeat copies, day load, tile positions and labels. Texts go through
 * scheduleDateFromString and the minute helpers first, so later steps work on dates and on minutes
 * counted from midnight of the start day. ScheduleListing filters once in its constructor and
 * keeps only positions into the events and workspaces, building full records when at, items,
 * toList or forDate asks for them. Free slots, busy minutes and conflicts all rest on the same
 * minute ranges, whose end is exclusive. Texts that cannot be read mostly lead to an empty result
 * or a default, not to an error. Apart from constant texts and patterns, the functions share no
 * state, and the current time is passed in where it matters.
 */
#include "features/schedule/domain/schedule_rules.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <cmath>
#include <functional>
#include <numeric>
#include <vector>

namespace vantory {
namespace {

const QString kTaskDue = QString::fromLatin1(kTaskDueType);
// Joins the parts of task-due ids and notification ids, and also stands between name and colour in
// category entries. The ids are taken apart again at this text, so a part that contains it would
// not survive the round trip.
const QString kSeparator = QStringLiteral("::");

QString twoDigits(int value) { return QStringLiteral("%1").arg(value, 2, 10, QChar(u'0')); }

QString dayForm(const QDate& date) {
    return QString::number(date.year()) + QStringLiteral(" / ") + twoDigits(date.month()) + QStringLiteral(" / ")
           + twoDigits(date.day());
}

// Takes minutes from 0 upwards and lets them run past midnight, because QTime accepts no hour of
// 24 or more. 1470 on 1 May gives 1440 + 30, so 2 May at 00:30, and 1440 gives 2 May at 00:00.
QDateTime localAt(const QDate& date, int minutes) {
    if (minutes >= 1440) {
        return QDateTime(date.addDays(minutes / 1440), QTime(0, 0).addSecs((minutes % 1440) * 60), Qt::LocalTime);
    }
    return QDateTime(date, QTime(minutes / 60, minutes % 60), Qt::LocalTime);
}

// The local fields of `local` read as if they were UTC: differences between such values are
// wall-clock differences, blind to daylight saving.
QDateTime wallClock(const QDateTime& local) { return QDateTime(local.date(), local.time(), QTimeZone::utc()); }

// Takes its list by value because it sorts it. After sorting by start, a range can only join the
// last merged one. Touching ranges join as well: 540-600 and 600-660 become 540-660.
QList<MinuteRange> mergedRanges(QList<MinuteRange> ranges) {
    std::sort(ranges.begin(), ranges.end(), [](const MinuteRange& a, const MinuteRange& b) { return a.start < b.start; });
    QList<MinuteRange> merged;
    for (const MinuteRange& range : ranges) {
        if (!merged.isEmpty() && range.start <= merged.last().end) {
            // The maximum matters when a range lies inside the previous one: 540-720 followed by
            // 600-630 must still end at 720.
            merged.last().end = std::max(merged.last().end, range.end);
        } else {
            merged.append(range);
        }
    }
    return merged;
}

bool anyAllDay(const QList<ScheduleEvent>& events) {
    return std::any_of(events.cbegin(), events.cend(), [](const ScheduleEvent& e) { return e.allDay; });
}

MinuteRange rangeOf(const ScheduleEvent& event) {
    return {scheduleEventStartMinutes(event), scheduleEventEndMinutes(event)};
}

// The fields by reference: thousands of items are tested on every listing, mostly with no query.
bool searchMatches(const QString& query, std::initializer_list<std::reference_wrapper<const QString>> fields) {
    // An empty query matches everything before any text is lowered. The query is not trimmed here,
    // so one made of spaces is searched for literally.
    if (query.isEmpty()) {
        return true;
    }
    const QString needle = query.toLower();
    return std::any_of(fields.begin(), fields.end(), [&](const QString& field) { return field.toLower().contains(needle); });
}

}  // namespace

// ---- reminder instants -------------------------------------------------------------------------

std::optional<IsoDateTime> reminderDateTimeFromString(const QString& text) {
    const QString trimmed = text.trimmed();
    return trimmed.isEmpty() ? std::nullopt : parseIso8601(trimmed);
}

// Rewrites a readable reminder in one fixed form and keeps its kind: a UTC text stays UTC and a
// local one stays local. Blank or unreadable text becomes empty, which the rest of the code takes
// as no reminder.
QString normalizeReminderAt(const QString& text) {
    const auto parsed = reminderDateTimeFromString(text);
    if (!parsed) {
        return QString();
    }
    return parsed->utc ? formatIsoUtc(parsed->epochMicros) : formatIsoLocal(parsed->epochMicros);
}

// Reduces UTC and local texts to the same scale, microseconds since the epoch, so that the two
// kinds can be compared directly.
std::optional<std::int64_t> reminderMicros(const QString& text) {
    const auto parsed = reminderDateTimeFromString(text);
    return parsed ? std::optional<std::int64_t>(parsed->epochMicros) : std::nullopt;
}

QString formatScheduleReminderDateTime(const QString& text) {
    const auto micros = reminderMicros(text);
    if (!micros) {
        return QString();
    }
    // Shown on the user's clock even when the instant was stored in UTC.
    const QDateTime local = localDateTimeFromMicros(*micros);
    // The first arg call fills only %1, the lowest marker, with the year padded to four digits.
    // The second call then fills the remaining four markers in order.
    return QStringLiteral("%1-%2-%3 %4:%5")
        .arg(local.date().year(), 4, 10, QChar(u'0'))
        .arg(twoDigits(local.date().month()), twoDigits(local.date().day()), twoDigits(local.time().hour()),
             twoDigits(local.time().minute()));
}

// ---- dates and times of one event --------------------------------------------------------------

// "yyyy-MM-dd" read by hand: calendars turn thousands of these per refresh.
std::optional<QDate> plainDate(const QString& text) {
    // Only the exact ten-character form passes. Surrounding spaces or a time part make this return
    // nothing, and scheduleDateFromString then tries its slower way.
    if (text.size() != 10 || text.at(4) != u'-' || text.at(7) != u'-') {
        return std::nullopt;
    }
    int fields[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8};
    const int lengths[3] = {4, 2, 2};
    for (int f = 0; f < 3; ++f) {
        for (int i = starts[f]; i < starts[f] + lengths[f]; ++i) {
            const char16_t c = text.at(i).unicode();
            if (c < u'0' || c > u'9') {
                return std::nullopt;
            }
            fields[f] = fields[f] * 10 + (c - u'0');
        }
    }
    // The digits alone may still name an impossible day such as 2023-02-30, so QDate has the last
    // word.
    const QDate date(fields[0], fields[1], fields[2]);
    return date.isValid() ? std::optional(date) : std::nullopt;
}

std::optional<QDate> scheduleDateFromString(const QString& text) {
    if (const auto date = plainDate(text)) {
        return date;
    }
    // Built once and kept, since compiling the pattern on each call would be costly. It admits a
    // date alone or one followed by "T" or a space and more text, so other forms never reach
    // parseIso8601.
    static const QRegularExpression shape(QStringLiteral(R"(^\d{4}-\d{2}-\d{2}(?:[T ].*)?$)"));
    const QString trimmed = text.trimmed();
    if (!shape.match(trimmed).hasMatch()) {
        return std::nullopt;
    }
    const auto parsed = parseIso8601(trimmed);
    if (!parsed) {
        return std::nullopt;
    }
    // A UTC instant may fall on another day on the user's clock: 2024-05-01T23:30:00Z is 2 May at
    // UTC+8. A text without that mark keeps the date it was written with.
    return parsed->utc ? localDateTimeFromMicros(parsed->epochMicros).date() : parsed->date;
}

QString formatScheduleDate(const QDate& date) {
    return QString::number(date.year()) + u'-' + twoDigits(date.month()) + u'-' + twoDigits(date.day());
}

// A blank time counts as 540, which is 09:00, so an event without a time still gets a place in the
// day.
int scheduleEventStartMinutes(const ScheduleEvent& event) {
    return event.time.trimmed().isEmpty() ? 540 : scheduleMinutesFromTime(event.time);
}

// Measures the end within the start day only. An event running into a later date fills the rest of
// that day, up to 1440. Without an end time it lasts one hour, which can pass midnight: a 23:30
// start gives 1410 + 60 = 1470. Callers must therefore accept values above 1440.
int scheduleEventEndMinutes(const ScheduleEvent& event) {
    const auto start = scheduleDateFromString(event.date);
    const auto end = scheduleDateFromString(event.endDate);
    if (start && end && *end > *start) {
        return 1440;
    }
    if (!event.endTime.trimmed().isEmpty()) {
        return scheduleMinutesFromTime(event.endTime);
    }
    return scheduleEventStartMinutes(event) + 60;
}

std::optional<QDateTime> scheduleEventStartDateTime(const ScheduleEvent& event) {
    const auto date = scheduleDateFromString(event.date);
    if (!date) {
        return std::nullopt;
    }
    return localAt(*date, event.allDay ? 0 : scheduleMinutesFromTime(event.time));
}

// Returns the first instant after the event. An end date that is missing, unreadable or earlier
// than the start counts as the start date. Without a readable start date there is no end at all.
std::optional<QDateTime> scheduleEventEndDateTime(const ScheduleEvent& event) {
    const auto start = scheduleDateFromString(event.date);
    if (!start) {
        return std::nullopt;
    }
    QDate end = scheduleDateFromString(event.endDate).value_or(*start);
    end = std::max(end, *start);
    if (event.allDay) {
        // All-day events last through their final day, so the end is the following midnight: 1 May
        // to 3 May ends on 4 May at 00:00.
        return localAt(end.addDays(1), 0);
    }
    if (end > *start) {
        // Across days the end time belongs to the end date, not to the start date.
        const int minutes = event.endTime.trimmed().isEmpty() ? scheduleEventStartMinutes(event)
                                                              : scheduleMinutesFromTime(event.endTime);
        return localAt(end, minutes);
    }
    // Only single-day events get here, so the 1440 answer for multi-day events cannot occur. A
    // value above 1440 from the one-hour default is carried into the next day by localAt.
    return localAt(end, scheduleEventEndMinutes(event));
}

// Moves a reminder along with its event, keeping its distance from the start. With a start on 10
// May at 09:00 and a reminder on 9 May at 09:00, a move to 20 May at 09:00 gives 19 May at 09:00.
// If the reminder, the old start or the new date cannot be read, the result is empty and the
// reminder is dropped.
QString shiftReminderAt(const ScheduleEvent& event, const QString& newDate, const QString& newTime) {
    const auto reminder = reminderDateTimeFromString(event.reminderAt);
    const auto oldStart = scheduleEventStartDateTime(event);
    const auto date = scheduleDateFromString(newDate);
    if (!reminder || !oldStart || !date) {
        return QString();
    }
    const QDateTime newStart = localAt(*date, event.allDay ? 0 : scheduleMinutesFromTime(newTime));
    // The lead is kept on the wall clock ("a day before, same time"), so a daylight-saving switch
    // between the old and the new date does not move the reminder by an hour.
    const std::int64_t subMilli = reminder->epochMicros - floorDiv(reminder->epochMicros, 1000) * 1000;
    const QDateTime reminderWall = localDateTimeFromMicros(reminder->epochMicros);
    // The lead is negative for a reminder before the start, so adding it to the new start moves
    // back in time.
    const qint64 leadMs = wallClock(*oldStart).msecsTo(wallClock(reminderWall));
    const QDateTime wall = wallClock(newStart).addMSecs(leadMs);
    QDateTime shiftedLocal(wall.date(), wall.time(), Qt::LocalTime);
    if (!shiftedLocal.isValid()) {
        // A wall-clock time skipped by the switch: fall back to the elapsed lead.
        shiftedLocal = newStart.addMSecs(reminderWall.toMSecsSinceEpoch() - oldStart->toMSecsSinceEpoch());
    }
    // QDateTime holds milliseconds only, so the microseconds below that were set aside and are
    // added back here. A reminder ending in .123456 seconds keeps its last 456.
    const std::int64_t shifted = shiftedLocal.toMSecsSinceEpoch() * 1000 + subMilli;
    return reminder->utc ? formatIsoUtc(shifted) : formatIsoLocal(shifted);
}

// Keeps the length in days: an event from 1 May to 3 May moved to 30 May ends on 1 June. An end
// before the start, or an unreadable one, counts as a span of zero. A new date that cannot be read
// is handed back trimmed, not replaced.
QString shiftEventEndDate(const ScheduleEvent& event, const QString& newDate) {
    const auto start = scheduleDateFromString(event.date);
    const auto target = scheduleDateFromString(newDate);
    if (!target) {
        return newDate.trimmed();
    }
    const auto end = scheduleDateFromString(event.endDate);
    const qint64 span = start && end ? std::max<qint64>(0, start->daysTo(*end)) : 0;
    return formatScheduleDate(target->addDays(span));
}

// The done flag decides first. Otherwise only events that opt in complete by time, and they do so
// at the exact end instant, since that end is exclusive. An event with no readable start date
// never completes this way.
bool scheduleEventIsCompleted(const ScheduleEvent& event, const QDateTime& now) {
    if (event.done) {
        return true;
    }
    if (!event.autoCompleteWhenPastEnd) {
        return false;
    }
    const auto end = scheduleEventEndDateTime(event);
    return end && now >= *end;
}

// ---- reminders ---------------------------------------------------------------------------------

namespace {
// "yyyy-MM-ddTHH:mm:ss.mmm" with or without three more digits, no zone: such texts order as
// their local instants do, so most of a scan needs no time-zone conversion.
bool isPlainLocalIso(const QString& text) {
    // A trailing "Z" makes the text 24 or 27 characters long, so such UTC texts fail the length
    // test and are parsed in full.
    return (text.size() == 23 || text.size() == 26) && text.at(10) == u'T' && text.at(19) == u'.';
}
}  // namespace

// Works in two stages. Texts in the plain local form are first compared as texts, which drops
// future and already delivered reminders cheaply. Whatever remains is parsed and checked again as
// instants, so the text test only saves work and UTC reminders are still handled.
QList<ScheduleEvent> dueScheduleReminders(const QList<ScheduleEvent>& events, const QDateTime& now) {
    const std::int64_t nowMicros = now.toMSecsSinceEpoch() * 1000;
    const QString nowText = formatIsoLocal(nowMicros);
    std::vector<std::pair<std::int64_t, qsizetype>> due;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ScheduleEvent& event = events.at(i);
        if (event.reminderAt.isEmpty()) {
            continue;
        }
        if (isPlainLocalIso(event.reminderAt)) {
            if (event.reminderAt > nowText) {
                continue;  // not yet
            }
            if (isPlainLocalIso(event.reminderNotifiedAt) && event.reminderNotifiedAt >= event.reminderAt) {
                continue;  // delivered since
            }
        }
        const auto at = reminderMicros(event.reminderAt);
        // Completion is tested last because it may need to work out the event's end. An event
        // already completed gets no reminder, even if one was never delivered.
        if (!at || *at > nowMicros || scheduleEventIsCompleted(event, now)) {
            continue;
        }
        const auto delivered = reminderMicros(event.reminderNotifiedAt);
        // Delivery counts only if it happened at or after the reminder instant. A reminder moved
        // to a later instant than its last delivery therefore becomes due again once that instant
        // arrives.
        if (delivered && *delivered >= *at) {
            continue;
        }
        due.emplace_back(*at, i);
    }
    // Earliest reminder first. The stable sort keeps events with the same instant in the order
    // they were given.
    std::stable_sort(due.begin(), due.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QList<ScheduleEvent> sorted;
    for (const auto& [at, index] : due) {
        sorted.append(events.at(index));
    }
    return sorted;
}

int scheduleEventsWithReminder(const QList<ScheduleEvent>& events) {
    return int(std::count_if(events.cbegin(), events.cend(),
                             [](const ScheduleEvent& e) {
                                 // A text in the plain local shape is counted without being
                                 // parsed. Only other forms pay for the full conversion.
                                 return !e.reminderAt.isEmpty()
                                        && (isPlainLocalIso(e.reminderAt) || reminderMicros(e.reminderAt).has_value());
                             }));
}

ScheduleReminderNotice scheduleReminderNotice(const ScheduleEvent& event) {
    ScheduleReminderNotice notice;
    // Including both reminder texts gives the notice a new id whenever the reminder is moved or
    // marked as delivered, while the event id stays readable at the front.
    notice.id = event.id + kSeparator + event.reminderAt + kSeparator + event.reminderNotifiedAt;
    notice.title = (event.linkedTaskId.trimmed().isEmpty() ? QStringLiteral("日程提醒") : QStringLiteral("任务提醒"))
                   + QStringLiteral("：") + event.title;
    QStringList lines;
    if (!event.owner.trimmed().isEmpty()) {
        lines.append(event.owner.trimmed());
    }
    if (reminderMicros(event.reminderAt)) {
        lines.append(formatScheduleReminderDateTime(event.reminderAt));
    }
    notice.body = lines.join(u'\n');
    return notice;
}

QString scheduleEventIdFromNotificationId(const QString& notificationId) {
    const QString trimmed = notificationId.trimmed();
    // Takes the part before the first separator, so it suits event ids that do not contain "::"
    // themselves. With no separator, indexOf gives -1 and left(-1) returns the whole text, so a
    // bare event id passes through unchanged.
    return trimmed.left(trimmed.indexOf(kSeparator)).trimmed();
}

// ---- repeats -----------------------------------------------------------------------------------

QString scheduleEventId(std::int64_t uniqueMicros) { return QStringLiteral("event-") + QString::number(uniqueMicros); }

// The parent of a series may have no series id of its own. Its event id then serves as the key
// under which its copies are made.
QString scheduleSeriesKey(const ScheduleEvent& event) {
    const QString series = event.seriesId.trimmed();
    return series.isEmpty() ? event.id : series;
}

// Matches generated copies only. The parent is left out even when its series id equals the key.
bool scheduleEventBelongsToSeries(const ScheduleEvent& event, const QString& seriesKey) {
    return event.generated && event.seriesId == seriesKey;
}

// Makes the copies that follow a repeating event: six for daily, four for weekly. A weekly event
// on 1 May 2024 yields 8, 15, 22 and 29 May. Generated events yield nothing, so copies never
// multiply, and neither do events without a readable date or a repeat.
QList<ScheduleEvent> buildGeneratedRecurringEvents(const ScheduleEvent& parent) {
    if (parent.generated) {
        return {};
    }
    const QString repeat = normalizeScheduleEventRepeat(parent.repeat);
    const auto date = scheduleDateFromString(parent.date);
    if (repeat == u"none" || !date) {
        return {};
    }
    const bool daily = repeat == u"daily";
    const int count = daily ? 6 : 4;
    const int step = daily ? 1 : 7;
    const QString key = scheduleSeriesKey(parent);
    const auto end = scheduleDateFromString(parent.endDate);
    const qint64 span = end ? std::max<qint64>(0, date->daysTo(*end)) : 0;
    QList<ScheduleEvent> copies;
    copies.reserve(count);
    for (int n = 1; n <= count; ++n) {
        const QDate copyDate = date->addDays(qint64(n) * step);
        ScheduleEvent copy = parent;
        // The id depends only on the series key and the number, so building again from the same
        // parent gives the same ids, such as "event-5-r1" for the key "event-5".
        copy.id = key + QStringLiteral("-r") + QString::number(n);
        copy.seriesId = key;
        copy.date = formatScheduleDate(copyDate);
        copy.endDate = formatScheduleDate(copyDate.addDays(span));
        // The reminder keeps the parent's lead, and is empty if the parent has none. The delivery
        // mark copied from the parent must go, as it says nothing about this copy.
        copy.reminderAt = shiftReminderAt(parent, copy.date, parent.time);
        copy.reminderNotifiedAt.clear();
        copy.generated = true;
        copy.done = false;
        copies.append(copy);
    }
    return copies;
}

QString scheduleRepeatLabel(const QString& repeat) {
    const QString value = normalizeScheduleEventRepeat(repeat);
    if (value == u"daily") {
        return QStringLiteral("每天");
    }
    if (value == u"weekly") {
        return QStringLiteral("每周");
    }
    return QString();
}

// ---- what a view lists -------------------------------------------------------------------------

QList<ScheduleEvent> scheduleTaskDueEvents(const QList<TaskWorkspace>& spaces, const ScheduleViewFilter& filter) {
    // The invalid QDateTime is never read: the current time only decides whether events are
    // completed, and the event list here is empty.
    return ScheduleListing({}, spaces, filter, QDateTime()).toList();
}

bool isScheduleTaskDueEvent(const ScheduleEvent& event) { return event.id.startsWith(kTaskDue + kSeparator); }

std::optional<ScheduleTaskLink> scheduleTaskDueEventLink(const ScheduleEvent& event) {
    // Reverses the id built in dueItem: "task_due::s1::b2::t3" would give s1, b2 and t3. The count
    // must be exactly four, so an id part containing the separator gives no link and not a wrong
    // one.
    const QStringList parts = event.id.split(kSeparator);
    if (parts.size() != 4 || parts.first() != kTaskDue) {
        return std::nullopt;
    }
    return ScheduleTaskLink{parts.at(1), parts.at(2), parts.at(3)};
}

// The category must match exactly, including case. The search comes last because it lowers three
// texts, while the earlier tests are cheaper or can be skipped by the filter.
bool scheduleEventVisible(const ScheduleEvent& event, const ScheduleViewFilter& filter, const QDateTime& now) {
    if (filter.category != QLatin1String(kAllCategoriesFilter) && event.type != filter.category) {
        return false;
    }
    if (!filter.showCompleted && scheduleEventIsCompleted(event, now)) {
        return false;
    }
    return searchMatches(filter.search, {event.title, event.owner, event.description});
}

QList<ScheduleEvent> visibleScheduleEvents(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces,
                                           const ScheduleViewFilter& filter, const QDateTime& now) {
    return ScheduleListing(events, spaces, filter, now).toList();
}

namespace {

QString boardOwner(const TaskWorkspace& space, const TaskBoard& board) {
    return space.name + QStringLiteral(" / ") + board.name;
}

}  // namespace

// Lists the positions of visible items, events first in their given order, then tasks by
// workspace, board and place in the board. A space of -1 marks an event. Since only indices are
// stored, they hold just as long as the lists they point into stay unchanged.
ScheduleListing::ScheduleListing(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces,
                                 const ScheduleViewFilter& filter, const QDateTime& now)
    : m_events(events), m_spaces(spaces) {
    for (qsizetype i = 0; i < events.size(); ++i) {
        if (scheduleEventVisible(events.at(i), filter, now)) {
            m_items.append({-1, -1, int(i)});
        }
    }
    // Task-due items belong to no category, so choosing one hides them even if the filter asks to
    // show them.
    if (filter.category != QLatin1String(kAllCategoriesFilter) || !filter.showTaskDueItems) {
        return;
    }
    for (qsizetype s = 0; s < spaces.size(); ++s) {
        const TaskWorkspace& space = spaces.at(s);
        for (qsizetype b = 0; b < space.boards.size(); ++b) {
            const TaskBoard& board = space.boards.at(b);
            // One text for the board's items, not one each: a board may hold thousands.
            const QString owner = boardOwner(space, board);
            for (qsizetype t = 0; t < board.tasks.size(); ++t) {
                const TaskItem& task = board.tasks.at(t);
                const QString due = task.due.trimmed();
                // A due text naming no real day would match no calendar cell.
                if (due.isEmpty() || due.size() != 10 || !scheduleDateFromString(due)) {
                    continue;
                }
                if (!filter.showCompleted && isTaskCompleted(task)) {
                    continue;
                }
                // The owner text holds the workspace and board names, so a search for a board's
                // name finds all its otherwise visible tasks.
                if (!searchMatches(filter.search, {task.title, owner, task.description})) {
                    continue;
                }
                m_items.append({int(s), int(b), int(t)});
            }
        }
    }
}

// Reads the date straight from the source, so a scan over all items builds no records. A due text
// is trimmed here exactly as the constructor trimmed it when checking it.
QString ScheduleListing::date(qsizetype i) const {
    const Item& item = m_items.at(i);
    if (item.space < 0) {
        return m_events.at(item.index).date;
    }
    return m_spaces.at(item.space).boards.at(item.board).tasks.at(item.index).due.trimmed();
}

QString ScheduleListing::type(qsizetype i) const {
    const Item& item = m_items.at(i);
    return item.space < 0 ? m_events.at(item.index).type : kTaskDue;
}

// Presents a task as an all-day event on its due day. The record is made for display and its id
// carries the full path back to the task. Times and reminder stay empty, and the creation time
// stands in for the update time as well.
ScheduleEvent ScheduleListing::dueItem(const Item& at, const QString& owner) const {
    const TaskWorkspace& space = m_spaces.at(at.space);
    const TaskBoard& board = space.boards.at(at.board);
    const TaskItem& task = board.tasks.at(at.index);
    ScheduleEvent item;
    item.id = kTaskDue + kSeparator + space.id + kSeparator + board.id + kSeparator + task.id;
    item.seriesId = item.id;
    item.linkedTaskId = task.id;
    item.date = task.due.trimmed();
    item.endDate = item.date;
    item.repeat = QStringLiteral("none");
    item.title = task.title;
    item.type = kTaskDue;
    item.owner = owner;
    item.done = isTaskCompleted(task);
    item.description = task.description;
    item.allDay = true;
    item.createdAt = task.createdAt;
    item.updatedAt = task.createdAt;
    return item;
}

ScheduleEvent ScheduleListing::at(qsizetype i) const {
    const Item& item = m_items.at(i);
    if (item.space < 0) {
        return m_events.at(item.index);
    }
    return dueItem(item, boardOwner(m_spaces.at(item.space), m_spaces.at(item.space).boards.at(item.board)));
}

QList<ScheduleEvent> ScheduleListing::items(const QList<qsizetype>& positions) const {
    QList<ScheduleEvent> out;
    out.reserve(positions.size());
    // Items of one board share its owner text, as they did when listed.
    int ownerSpace = -1;
    int ownerBoard = -1;
    QString owner;
    for (const qsizetype i : positions) {
        const Item& item = m_items.at(i);
        if (item.space < 0) {
            out.append(m_events.at(item.index));
            continue;
        }
        // The owner text is rebuilt only when the board changes. Positions in listing order thus
        // need one text per board; a mixed order gives the same result but builds more. The -1
        // start values make the first task build its own.
        if (item.space != ownerSpace || item.board != ownerBoard) {
            ownerSpace = item.space;
            ownerBoard = item.board;
            owner = boardOwner(m_spaces.at(item.space), m_spaces.at(item.space).boards.at(item.board));
        }
        out.append(dueItem(item, owner));
    }
    return out;
}

QList<ScheduleEvent> ScheduleListing::toList() const {
    QList<qsizetype> all(m_items.size());
    std::iota(all.begin(), all.end(), qsizetype(0));
    return items(all);
}

// Picks items by date text before building any record. An item is matched by its start date alone,
// so an event lasting several days appears only on its first.
QList<ScheduleEvent> ScheduleListing::forDate(const QDate& date) const {
    const QString key = formatScheduleDate(date);
    QList<qsizetype> positions;
    for (qsizetype i = 0; i < m_items.size(); ++i) {
        // The parameter hides the method of the same name, hence the explicit this.
        if (this->date(i) == key) {
            positions.append(i);
        }
    }
    return sortScheduleEvents(items(positions));
}

// Compares the address and size of the data, not the elements, so the cost does not grow with the
// lists. A list with equal content in another buffer gives false, which at worst costs a rebuild.
bool ScheduleListing::madeFrom(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces) const {
    return m_events.constData() == events.constData() && m_events.size() == events.size() &&
           m_spaces.constData() == spaces.constData() && m_spaces.size() == spaces.size();
}

QList<ScheduleEvent> scheduleEventsForDate(const QList<ScheduleEvent>& events, const QDate& date) {
    const QString key = formatScheduleDate(date);
    QList<ScheduleEvent> day;
    for (const ScheduleEvent& event : events) {
        if (event.date == key) {
            day.append(event);
        }
    }
    return sortScheduleEvents(day);
}

// ---- a day's load --------------------------------------------------------------------------------

QList<MinuteRange> scheduleFreeSlots(const QList<ScheduleEvent>& dayEvents, int from, int to) {
    // One all-day event takes up the whole day and leaves no free slot.
    if (anyAllDay(dayEvents)) {
        return {};
    }
    QList<MinuteRange> clipped;
    for (const ScheduleEvent& event : dayEvents) {
        const MinuteRange range = rangeOf(event);
        if (range.end <= from || range.start >= to) {
            continue;
        }
        clipped.append({std::max(range.start, from), std::min(range.end, to)});
    }
    QList<MinuteRange> gaps;
    // The cursor marks where free time may begin. For a window of 540-1080 with events at 600-660
    // and 650-720, the merged range is 600-720 and the gaps are 540-600 and 720-1080. Gaps under
    // 30 minutes are left out, including the one after the last event.
    int cursor = from;
    for (const MinuteRange& busy : mergedRanges(clipped)) {
        if (busy.start - cursor >= 30) {
            gaps.append({cursor, busy.start});
        }
        cursor = std::max(cursor, busy.end);
    }
    if (to - cursor >= 30) {
        gaps.append({cursor, to});
    }
    return gaps;
}

int scheduleBusyMinutes(const QList<ScheduleEvent>& dayEvents) {
    if (anyAllDay(dayEvents)) {
        return 1440;
    }
    QList<MinuteRange> ranges;
    for (const ScheduleEvent& event : dayEvents) {
        ranges.append(rangeOf(event));
    }
    int total = 0;
    // Merging first counts overlapping time once: 540-660 and 600-720 give 180 minutes, not 240. A
    // range that ends before it starts adds nothing.
    for (const MinuteRange& range : mergedRanges(ranges)) {
        total += std::max(0, range.end - range.start);
    }
    return total;
}

// Counts pairs, not events, so three events that all overlap give 3. Events that only touch, such
// as 540-600 and 600-660, do not conflict, while an all-day event conflicts with each other event
// of the day.
int scheduleConflictCount(const QList<ScheduleEvent>& dayEvents) {
    std::vector<MinuteRange> ranges;
    ranges.reserve(size_t(dayEvents.size()));
    for (const ScheduleEvent& event : dayEvents) {
        ranges.push_back(rangeOf(event));
    }
    int pairs = 0;
    for (qsizetype i = 0; i < dayEvents.size(); ++i) {
        for (qsizetype j = i + 1; j < dayEvents.size(); ++j) {
            const MinuteRange& ra = ranges[size_t(i)];
            const MinuteRange& rb = ranges[size_t(j)];
            if (dayEvents.at(i).allDay || dayEvents.at(j).allDay || (ra.start < rb.end && rb.start < ra.end)) {
                ++pairs;
            }
        }
    }
    return pairs;
}

ScheduleLoad scheduleDayLoad(const QList<ScheduleEvent>& dayEvents) {
    if (dayEvents.isEmpty()) {
        return {QStringLiteral("空闲"), ScheduleLoadLevel::idle};
    }
    const int busy = scheduleBusyMinutes(dayEvents);
    // A single conflict or all-day event makes the day full however short its events are.
    // Otherwise six busy hours do, so 360 minutes is full, 180 to 359 is busy and less is light.
    if (anyAllDay(dayEvents) || scheduleConflictCount(dayEvents) > 0 || busy >= 360) {
        return {QStringLiteral("很满"), ScheduleLoadLevel::full};
    }
    if (busy < 180) {
        return {QStringLiteral("较轻"), ScheduleLoadLevel::light};
    }
    return {QStringLiteral("忙碌"), ScheduleLoadLevel::busy};
}

// ---- day view geometry ---------------------------------------------------------------------------

MinuteRange scheduleTimelineSlotForOffset(double offset, double height) {
    const double usable = height - 12;
    // A timeline too small to hold anything maps every click to its top.
    const double fraction = usable > 0 ? std::clamp(offset, 0.0, usable) / usable : 0.0;
    // Spreads 1020 minutes over the usable height, starting at 360, and rounds to the nearest
    // quarter hour. With a height of 1032 and an offset of 510, the fraction is 0.5 and the start
    // is 510 + 360 = 870, or 14:30, before clamping.
    const int start = std::clamp(int(std::round((fraction * 1020 + 360) / 15)) * 15, kTimelineStartMinutes,
                                 kTimelineEndMinutes);
    const int end = std::min(start + 60, kTimelineEndMinutes);
    // Close to the end of the timeline less than half an hour would remain, so the slot becomes
    // the last full hour.
    if (end - start < 30) {
        return {kTimelineEndMinutes - 60, kTimelineEndMinutes};
    }
    return {start, end};
}

// Places overlapping ranges side by side, each in the lowest free column, going by start and then
// end. For 540-660, 570-600 and 600-690 the columns are 0, 1 and 1, as the second range has ended
// when the third begins. Results are stored at the input positions, not in sorted order.
QList<DayColumn> scheduleDayColumns(const QList<MinuteRange>& ranges) {
    std::vector<qsizetype> order(size_t(ranges.size()));
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        order[size_t(i)] = i;
    }
    std::stable_sort(order.begin(), order.end(), [&](qsizetype a, qsizetype b) {
        const MinuteRange& ra = ranges.at(a);
        const MinuteRange& rb = ranges.at(b);
        return ra.start != rb.start ? ra.start < rb.start : ra.end < rb.end;
    });
    QList<DayColumn> columns(ranges.size());
    std::vector<qsizetype> active;
    for (qsizetype index : order) {
        const MinuteRange& range = ranges.at(index);
        std::erase_if(active, [&](qsizetype other) { return ranges.at(other).end <= range.start; });
        int column = 0;
        while (std::any_of(active.begin(), active.end(), [&](qsizetype other) { return columns[other].column == column; })) {
            ++column;
        }
        columns[index].column = column;
        active.push_back(index);
    }
    // Needs a second pass because a range may overlap others that were placed after it. The total
    // counts direct overlaps only, so ranges linked just through a third one can have different
    // totals.
    for (qsizetype i = 0; i < ranges.size(); ++i) {
        int highest = columns[i].column;
        for (qsizetype j = 0; j < ranges.size(); ++j) {
            if (j != i && ranges.at(i).start < ranges.at(j).end && ranges.at(j).start < ranges.at(i).end) {
                highest = std::max(highest, columns[j].column);
            }
        }
        columns[i].totalColumns = highest + 1;
    }
    return columns;
}

double scheduleTileWidth(double width, int totalColumns) {
    const int columns = std::max(1, totalColumns);
    // Leaves a margin of 10 on both sides and a gap of 8 between columns. A width of 336 with two
    // columns gives (336 - 20 - 8) / 2 = 154. The second tile then starts at 172 and ends at 326,
    // 10 short of the edge.
    return std::max(0.0, (width - 20 - 8.0 * (columns - 1)) / columns);
}

double scheduleTileLeft(double width, int column, int totalColumns) {
    return 10 + column * (scheduleTileWidth(width, totalColumns) + 8);
}

// ---- navigation and labels -----------------------------------------------------------------------

QDate scheduleWeekStart(const QDate& date) { return date.addDays(1 - date.dayOfWeek()); }

QList<QDate> scheduleWeekDays(const QDate& date) {
    QList<QDate> days;
    const QDate monday = scheduleWeekStart(date);
    for (int i = 0; i < 7; ++i) {
        days.append(monday.addDays(i));
    }
    return days;
}

QList<QDate> scheduleCalendarDays(const QDate& month) {
    QList<QDate> days;
    const QDate start = scheduleWeekStart(QDate(month.year(), month.month(), 1));
    // Six full weeks hold any month: at most 6 days come before the first, and 6 + 31 = 37 fits in
    // 42. The grid therefore keeps the same size from month to month.
    for (int i = 0; i < 42; ++i) {
        days.append(start.addDays(i));
    }
    return days;
}

QDate scheduleSafeDate(int year, int month, int day) {
    const int zeroBased = month - 1;
    // Integer division rounds towards zero, so months below 1 need their own formula to round
    // down. Month 13 carries 1 and becomes January of the next year; month 0 carries -1 and
    // becomes December of the year before.
    const int carry = zeroBased >= 0 ? zeroBased / 12 : -((11 - zeroBased) / 12);
    const int realYear = year + carry;
    const int realMonth = zeroBased - carry * 12 + 1;
    const int length = QDate(realYear, realMonth, 1).daysInMonth();
    // The day is cut to the length of the month, so 31 January moved by one month is the last day
    // of February. Moving back afterwards does not restore the 31st.
    return QDate(realYear, realMonth, std::clamp(day, 1, length));
}

QDate shiftScheduleSelectedDate(const QDate& date, ScheduleViewMode mode, int direction) {
    switch (mode) {
    case ScheduleViewMode::year: return scheduleSafeDate(date.year() + direction, date.month(), date.day());
    case ScheduleViewMode::month: return scheduleSafeDate(date.year(), date.month() + direction, date.day());
    case ScheduleViewMode::week: return date.addDays(7 * direction);
    case ScheduleViewMode::day: return date.addDays(direction);
    }
    return date;
}

QString scheduleRangeLabel(const QDate& date, ScheduleViewMode mode) {
    switch (mode) {
    case ScheduleViewMode::year: return QString::number(date.year());
    case ScheduleViewMode::month: return QString::number(date.year()) + QStringLiteral(" / ") + twoDigits(date.month());
    case ScheduleViewMode::day: return dayForm(date);
    case ScheduleViewMode::week: {
        const QDate first = scheduleWeekStart(date);
        const QDate last = first.addDays(6);
        // Within one month the end is shortened to its day, as in "2024 / 05 / 06-12". A week
        // across two months shows both dates in full, as in "2024 / 04 / 29 - 2024 / 05 / 05".
        if (first.year() == last.year() && first.month() == last.month()) {
            return dayForm(first) + u'-' + twoDigits(last.day());
        }
        return dayForm(first) + QStringLiteral(" - ") + dayForm(last);
    }
    }
    return QString();
}

QString scheduleWeekdayLabel(const QDate& date) {
    static const QStringList names = {QStringLiteral("周一"), QStringLiteral("周二"), QStringLiteral("周三"),
                                      QStringLiteral("周四"), QStringLiteral("周五"), QStringLiteral("周六"),
                                      QStringLiteral("周日")};
    // QDate counts Monday as 1. An invalid date gives 0, and value(-1) then returns an empty text
    // where at would fail.
    return names.value(date.dayOfWeek() - 1);
}

QString scheduleSelectedDateLabel(const QDate& date) {
    return scheduleWeekdayLabel(date) + QStringLiteral("  ") + formatScheduleDate(date);
}

// Allows 18 units of height per line. If the items do not fit, the last line is given up for the
// count of hidden ones: a height of 60 gives 3 lines, so 5 items show 2 and the text names the
// other 3. With room for one line only, that text stands alone.
CellPreview scheduleCellPreview(int itemCount, int height) {
    const int lines = std::max(0, height / 18);
    if (lines == 0 || itemCount <= 0) {
        return {};
    }
    if (itemCount <= lines) {
        return {itemCount, QString()};
    }
    const int shown = std::max(lines - 1, 0);
    return {shown, QStringLiteral("还有%1项目...").arg(itemCount - shown)};
}

QString scheduleEventTimeLabel(const ScheduleEvent& event) {
    if (event.allDay) {
        return QStringLiteral("全天");
    }
    const QString endDateText = event.endDate.trimmed().isEmpty() ? event.date : event.endDate;
    const auto start = scheduleDateFromString(event.date);
    const auto end = scheduleDateFromString(endDateText);
    // Across days both ends carry their date, since times alone would mislead. A missing end time
    // is shown as the start time, matching scheduleEventEndDateTime when the start time is filled
    // in.
    if (start && end && *start != *end) {
        const QString endTime = event.endTime.trimmed().isEmpty() ? event.time : event.endTime;
        return event.date + u' ' + event.time + QStringLiteral(" - ") + endDateText + u' ' + endTime;
    }
    if (event.endTime.trimmed().isEmpty() || event.endTime == event.time) {
        return event.time;
    }
    return event.time + QStringLiteral(" - ") + event.endTime;
}

QString scheduleTypeLabel(const QString& type) {
    if (type == kTaskDue) return QStringLiteral("任务");
    if (type == u"focus") return QStringLiteral("专注");
    if (type == u"sync") return QStringLiteral("同步");
    if (type == u"personal") return QStringLiteral("个人");
    if (type == u"review") return QStringLiteral("评审");
    return type.trimmed();
}

// Uses the colour of the first category whose name matches, ignoring case, and falls back to the
// default for that name. Task-due items get an empty text, leaving their colour to the caller.
QString scheduleColorForType(const QString& type, const QStringList& categories) {
    if (type == kTaskDue) {
        return {};
    }
    const QString name = normalizeScheduleEventType(type);
    for (const QString& entry : categories) {
        if (scheduleCategoryEntryName(entry).compare(name, Qt::CaseInsensitive) == 0) {
            return normalizeScheduleCategoryColorHex(entry.mid(entry.indexOf(kSeparator) + kSeparator.size()), name);
        }
    }
    return defaultScheduleCategoryColorHex(name);
}

// Only the given name is normalised. Event types are compared as stored, so a type that differs in
// case is not counted.
int scheduleCategoryEventCount(const QList<ScheduleEvent>& events, const QString& name) {
    const QString target = normalizeScheduleCategoryName(name);
    return int(std::count_if(events.cbegin(), events.cend(),
                             [&](const ScheduleEvent& e) { return e.type == target; }));
}

QString scheduleEventSummaryLine(const ScheduleEvent& event) {
    QStringList parts{scheduleEventTimeLabel(event)};
    // The owner is added for task-due items only, where it names the workspace and board the task
    // comes from.
    if (isScheduleTaskDueEvent(event) && !event.owner.trimmed().isEmpty()) {
        parts.append(event.owner.trimmed());
    }
    if (reminderDateTimeFromString(event.reminderAt)) {
        parts.append(QStringLiteral("提醒 ") + formatScheduleReminderDateTime(event.reminderAt));
    }
    const QString repeat = scheduleRepeatLabel(event.repeat);
    if (!repeat.isEmpty()) {
        parts.append(repeat);
    }
    return parts.join(QStringLiteral(" / "));
}

}  // namespace vantory
