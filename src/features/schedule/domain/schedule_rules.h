#pragma once

#include "features/schedule/domain/schedule_models.h"
#include "core/records/task_models.h"
#include "core/support/clock.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantory {

// ---- reminder instants -------------------------------------------------------------------------

// A lenient ISO 8601 date or date-time, with or without a zone.
std::optional<IsoDateTime> reminderDateTimeFromString(const QString& text);
// Extended form with milliseconds (and microseconds when non-zero): zoned input is stored in UTC
// with "Z", anything else as local time without a suffix; "" when empty or unreadable.
QString normalizeReminderAt(const QString& text);
// The reminder's instant in microseconds since the epoch.
std::optional<std::int64_t> reminderMicros(const QString& text);
// "yyyy-MM-dd HH:mm" in local time, whatever zone the text was stored in.
QString formatScheduleReminderDateTime(const QString& text);

// ---- dates and times of one event --------------------------------------------------------------

// Strict "yyyy-MM-dd"; days that do not exist are refused.
std::optional<QDate> scheduleDateFromString(const QString& text);
QString formatScheduleDate(const QDate& date);
// Start at the time's H:M (09:00 when unusable), 00:00 for all-day events.
std::optional<QDateTime> scheduleEventStartDateTime(const ScheduleEvent& event);
// Where the event really ends: its end date at its end time, the midnight after the end date for
// all-day events (the start date stands in for a missing end date).
std::optional<QDateTime> scheduleEventEndDateTime(const ScheduleEvent& event);
// Minutes of the start day: 540 when empty; the end is 1440 when the event runs into a later day.
int scheduleEventStartMinutes(const ScheduleEvent& event);
int scheduleEventEndMinutes(const ScheduleEvent& event);
// The reminder moved along with the event to newDate at newTime, keeping its lead; "" when the
// reminder, the old start or the new date cannot be read.
QString shiftReminderAt(const ScheduleEvent& event, const QString& newDate, const QString& newTime);
// The end date keeping the event's span of days.
QString shiftEventEndDate(const ScheduleEvent& event, const QString& newDate);
bool scheduleEventIsCompleted(const ScheduleEvent& event, const QDateTime& now);

// ---- reminders ---------------------------------------------------------------------------------

// The stored events whose reminder is due at `now`, earliest reminder first: the reminder has
// come, the event is not completed, and it was not delivered since the reminder instant.
QList<ScheduleEvent> dueScheduleReminders(const QList<ScheduleEvent>& events, const QDateTime& now);
// Stored events with a reminder that can be read.
int scheduleEventsWithReminder(const QList<ScheduleEvent>& events);

struct ScheduleReminderNotice {
    QString id;     // "<event id>::<reminderAt>::<reminderNotifiedAt>" as stored at the scan
    QString title;  // "日程提醒：…" or "任务提醒：…" for events linked to a task
    QString body;   // owner and reminder time, one a line
};
ScheduleReminderNotice scheduleReminderNotice(const ScheduleEvent& event);
// The event id a notification id names, "" for none.
QString scheduleEventIdFromNotificationId(const QString& notificationId);

// ---- repeats -----------------------------------------------------------------------------------

// A new event's id, made of a Clock::uniqueMicros value.
QString scheduleEventId(std::int64_t uniqueMicros);
QString scheduleSeriesKey(const ScheduleEvent& event);
bool scheduleEventBelongsToSeries(const ScheduleEvent& event, const QString& seriesKey);
// The copies a parent owns: six daily or four weekly, fresh.
QList<ScheduleEvent> buildGeneratedRecurringEvents(const ScheduleEvent& parent);
// "每天", "每周", or "" for no repeat.
QString scheduleRepeatLabel(const QString& repeat);

// ---- what a view lists -------------------------------------------------------------------------

inline constexpr auto kTaskDueType = "task_due";
inline constexpr auto kAllCategoriesFilter = "all";

struct ScheduleViewFilter {
    QString category = QString::fromLatin1(kAllCategoriesFilter);
    QString search;  // trimmed; blank: everything
    bool showCompleted = true;
    bool showTaskDueItems = true;
};

// Each dated task as an all-day "task_due" item.
QList<ScheduleEvent> scheduleTaskDueEvents(const QList<TaskWorkspace>& spaces, const ScheduleViewFilter& filter);
// Whether the item stands for a task's due date: told by its id, never by its type, which a stored
// event may carry too (a category named "task_due").
bool isScheduleTaskDueEvent(const ScheduleEvent& event);
// "<space>::<board>::<task>" parts of a due item id, none unless exactly that shape.
struct ScheduleTaskLink {
    QString spaceId;
    QString boardId;
    QString taskId;
};
std::optional<ScheduleTaskLink> scheduleTaskDueEventLink(const ScheduleEvent& event);
// Whether a stored event passes the filter's category, completion and search.
bool scheduleEventVisible(const ScheduleEvent& event, const ScheduleViewFilter& filter, const QDateTime& now);
QList<ScheduleEvent> visibleScheduleEvents(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces,
                                           const ScheduleViewFilter& filter, const QDateTime& now);

// What visibleScheduleEvents lists, as positions into the lists it was made from: a calendar
// of thousands of events and dated tasks is listed without a copy of each. It holds those lists
// (shared, never copied), so a position stays good however the caller's lists change later;
// an item is made as an event only when asked for.
class ScheduleListing {
public:
    ScheduleListing() = default;
    ScheduleListing(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces,
                    const ScheduleViewFilter& filter, const QDateTime& now);

    qsizetype size() const { return m_items.size(); }
    bool isEmpty() const { return m_items.isEmpty(); }
    // The item's start day as at(i).date has it, and its type.
    QString date(qsizetype i) const;
    QString type(qsizetype i) const;
    ScheduleEvent at(qsizetype i) const;
    // The items at these positions, in that order.
    QList<ScheduleEvent> items(const QList<qsizetype>& positions) const;
    QList<ScheduleEvent> toList() const;
    // scheduleEventsForDate of the listed items.
    QList<ScheduleEvent> forDate(const QDate& date) const;
    // Whether it was made from these very lists: the same shared data, not equal copies.
    bool madeFrom(const QList<ScheduleEvent>& events, const QList<TaskWorkspace>& spaces) const;

private:
    // A dated task by its place; `space` < 0 for the stored event at `index`.
    struct Item {
        int space;
        int board;
        int index;
    };
    ScheduleEvent dueItem(const Item& item, const QString& owner) const;

    QList<ScheduleEvent> m_events;
    QList<TaskWorkspace> m_spaces;
    QList<Item> m_items;
};
// Listed on their start day only, in calendar order.
QList<ScheduleEvent> scheduleEventsForDate(const QList<ScheduleEvent>& events, const QDate& date);

// ---- a day's load --------------------------------------------------------------------------------

struct MinuteRange {
    int start = 0;
    int end = 0;
    friend bool operator==(const MinuteRange&, const MinuteRange&) = default;
};
// Gaps of 30 minutes or more between 08:00 and 21:00; none when an all-day event is there.
QList<MinuteRange> scheduleFreeSlots(const QList<ScheduleEvent>& dayEvents, int from = 480, int to = 1260);
int scheduleBusyMinutes(const QList<ScheduleEvent>& dayEvents);
// How many pairs of events overlap; an all-day event overlaps everything.
int scheduleConflictCount(const QList<ScheduleEvent>& dayEvents);
enum class ScheduleLoadLevel { idle, light, busy, full };
struct ScheduleLoad {
    QString label;
    ScheduleLoadLevel level = ScheduleLoadLevel::idle;  // coloured by the page's theme
};
ScheduleLoad scheduleDayLoad(const QList<ScheduleEvent>& dayEvents);

// ---- day view geometry ---------------------------------------------------------------------------

inline constexpr int kTimelineStartMinutes = 360;
inline constexpr int kTimelineEndMinutes = 1380;

// The slot a click at `offset` of a timeline `height` px tall stands for.
MinuteRange scheduleTimelineSlotForOffset(double offset, double height);

struct DayColumn {
    int column = 0;
    int totalColumns = 1;
    friend bool operator==(const DayColumn&, const DayColumn&) = default;
};
// Side-by-side columns for overlapping timed events, in the order given.
QList<DayColumn> scheduleDayColumns(const QList<MinuteRange>& ranges);
// Tile width inside a grid `width` px wide; never negative.
double scheduleTileWidth(double width, int totalColumns);
double scheduleTileLeft(double width, int column, int totalColumns);

// ---- navigation and labels -----------------------------------------------------------------------

enum class ScheduleViewMode { year, month, week, day };

// Monday of the week holding date.
QDate scheduleWeekStart(const QDate& date);
QList<QDate> scheduleWeekDays(const QDate& date);
// 42 days from the Monday on or before the first of the month.
QList<QDate> scheduleCalendarDays(const QDate& month);
// Day clamped to the target month's length; months carry into years.
QDate scheduleSafeDate(int year, int month, int day);
QDate shiftScheduleSelectedDate(const QDate& date, ScheduleViewMode mode, int direction);
QString scheduleRangeLabel(const QDate& date, ScheduleViewMode mode);
QString scheduleWeekdayLabel(const QDate& date);
// "周一  2025-03-10".
QString scheduleSelectedDateLabel(const QDate& date);
// Preview lines that fit a cell body `height` px tall and the overflow line, if any.
struct CellPreview {
    int shown = 0;
    QString overflow;
};
CellPreview scheduleCellPreview(int itemCount, int height);

// "全天", "09:00 - 10:00", or "2024-05-01 09:00 - 2024-05-03 18:00" across days.
QString scheduleEventTimeLabel(const ScheduleEvent& event);
QString scheduleTypeLabel(const QString& type);
// The stored colour of the event's category; none for task due dates, which take the theme's.
QString scheduleColorForType(const QString& type, const QStringList& categories = {});
// Stored events of that category (the count a delete takes along).
int scheduleCategoryEventCount(const QList<ScheduleEvent>& events, const QString& name);
// "09:00 - 10:00 / 提醒 2024-05-01 08:45 / 每周"; due items show their owner.
QString scheduleEventSummaryLine(const ScheduleEvent& event);

}  // namespace vantory
