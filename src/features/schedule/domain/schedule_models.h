#pragma once

#include "core/support/json.h"
#include "core/support/json_flat.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

struct ScheduleEventChanges {
    std::optional<QString> id;
    std::optional<QString> seriesId;
    std::optional<QString> linkedTaskId;
    std::optional<QString> reminderAt;
    std::optional<QString> reminderNotifiedAt;
    std::optional<QString> date;
    std::optional<QString> time;
    std::optional<QString> endDate;
    std::optional<QString> endTime;
    std::optional<QString> repeat;
    std::optional<bool> generated;
    std::optional<QString> title;
    std::optional<QString> type;
    std::optional<QString> owner;
    std::optional<bool> done;
    std::optional<bool> autoCompleteWhenPastEnd;
    std::optional<QString> description;
    std::optional<bool> allDay;
    std::optional<QString> updatedAt;
};

// A calendar event. Dates are "yyyy-MM-dd", times "HH:mm" (empty for all-day events),
// reminder instants local ISO 8601 texts.
struct ScheduleEvent {
    QString id;
    QString seriesId;      // own id, or the series a generated occurrence came from
    QString linkedTaskId;  // empty when not linked to a task
    QString reminderAt;
    QString reminderNotifiedAt;
    QString date;
    QString time;
    QString endDate;
    QString endTime;
    QString repeat;  // "none", "daily" or "weekly"
    bool generated = false;
    QString title;
    QString type;  // a category name or "task_due"
    QString owner;
    bool done = false;
    bool autoCompleteWhenPastEnd = false;
    QString description;
    bool allDay = false;
    QString createdAt;
    QString updatedAt;

    Json toJson() const;
    static ScheduleEvent fromJson(const Json& map);
    // The same record from a map read without a document: equal fields, equal errors.
    static ScheduleEvent fromJson(const FlatJsonMap& map);
    // Keeps createdAt; stores the given values as they are (callers normalise first).
    ScheduleEvent copyWith(const ScheduleEventChanges& changes) const;

    friend bool operator==(const ScheduleEvent&, const ScheduleEvent&) = default;
};

// Calendar order: start date, open before done, all-day before timed, start time, then the
// given position.
QList<ScheduleEvent> sortScheduleEvents(const QList<ScheduleEvent>& events);
QList<ScheduleEvent> sortScheduleEvents(QList<ScheduleEvent>&& events);

// "HH:mm", "09:00" for anything unusable, empty for all-day events.
QString normalizeScheduleEventTime(const std::optional<QString>& time, bool allDay = false);
// Later than the start, else one hour after it (at most "23:59").
QString normalizeScheduleEventEndTime(const std::optional<QString>& endTime, bool allDay, const QString& startTime);
// As above for a single day; across days (endDate after startDate) the end time belongs to the
// end date and is kept as it is.
QString normalizeScheduleEventEndTime(const std::optional<QString>& endTime, bool allDay, const QString& startTime,
                                      const QString& startDate, const QString& endDate);
// Never before the start date.
QString normalizeScheduleEventEndDate(const std::optional<QString>& endDate, const QString& startDate);
QString normalizeScheduleEventRepeat(const std::optional<QString>& repeat);
QString normalizeScheduleEventType(const std::optional<QString>& type);
int scheduleMinutesFromTime(const std::optional<QString>& time);
QString scheduleTimeFromMinutes(int minutes);

// Category entries are "<name>::#RRGGBB".
QStringList normalizeScheduleCategories(const QStringList& entries);
QString scheduleCategoryEntryName(const std::optional<QString>& entry);
QString normalizeScheduleCategoryName(const std::optional<QString>& entry);
QString normalizeScheduleCategoryColorHex(const std::optional<QString>& color, const QString& entryOrName);
QString defaultScheduleCategoryColorHex(const QString& entryOrName);

}  // namespace vantory
