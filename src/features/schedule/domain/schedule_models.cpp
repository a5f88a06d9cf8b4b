/*
 * Reads, writes, orders and normalises calendar events and their categories. Stored maps pass
 * through one reader that fills gaps and repairs values with the same normalisers the editing code
 * uses, so both sources follow the same rules. Those rules build on each other: the start date
 * settles the end date, and the two dates decide how the end time is checked. Sorting works on
 * compact keys and positions, and moves or copies the events only once the order is known. A
 * category is a single text holding a name and a colour, split at the first separator.
 */
#include "features/schedule/domain/schedule_models.h"

#include "core/support/clock.h"

#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <tuple>
#include <vector>

namespace vantory {
namespace {

using namespace jsonfield;

// Stands in for any missing or unreadable time of an event that is not all-day.
const QString kDefaultTime = QStringLiteral("09:00");
const QString kEntrySeparator = QStringLiteral("::");
const QString kTodoCategory = QStringLiteral("待办");

QString trimmedOrEmpty(const std::optional<QString>& text) { return text.value_or(QString()).trimmed(); }

// Expects a lowercased name. These four names are matched in any case, and
// normalizeScheduleEventType turns them into current types.
bool isLegacyCategoryName(const QString& lowerName) {
    return lowerName == u"focus" || lowerName == u"sync" || lowerName == u"personal" || lowerName == u"review";
}

// One reading for both kinds of map, so the two cannot drift apart.
template <typename Map>
ScheduleEvent eventFrom(const Map& map) {
    ScheduleEvent event;
    event.id = requiredString(map, "id");
    event.title = requiredString(map, "title");
    event.allDay = boolOr(map, "allDay", false);
    const auto date = optionalString(map, "date");
    // A missing date becomes today, but a date that is present and blank stays blank. It is set
    // before the creation stamp and the end date, which both build on it.
    event.date = date ? date->trimmed() : todayTaskDate();
    const QString owner = stringOr(map, "owner").trimmed();
    event.owner = owner.isEmpty() ? QStringLiteral("You") : owner;
    const auto storedTime = optionalString(map, "time");
    const auto createdAt = optionalString(map, "createdAt");
    if (createdAt) {
        event.createdAt = createdAt->trimmed();
    } else {
        // Without a creation stamp one is made from the event's own start. Date "2024-05-03" with
        // time "9:5" gives "2024-05-03 09:05", and an all-day event gets " 00:00".
        event.createdAt = event.date + (event.allDay ? QStringLiteral(" 00:00")
                                                     : u' ' + normalizeScheduleEventTime(storedTime, false));
    }
    event.seriesId = stringOr(map, "seriesId").trimmed();
    event.linkedTaskId = stringOr(map, "linkedTaskId").trimmed();
    event.reminderAt = stringOr(map, "reminderAt").trimmed();
    event.reminderNotifiedAt = stringOr(map, "reminderNotifiedAt").trimmed();
    event.description = stringOr(map, "description").trimmed();
    event.time = normalizeScheduleEventTime(storedTime, event.allDay);
    event.endDate = normalizeScheduleEventEndDate(optionalString(map, "endDate"), event.date);
    // The start time goes in as stored, since the end time rule normalises it itself. The end date
    // must already be settled, because a later day lifts the demand that the end comes after the
    // start.
    event.endTime = normalizeScheduleEventEndTime(optionalString(map, "endTime"), event.allDay,
                                                  storedTime.value_or(QString()), event.date, event.endDate);
    event.repeat = normalizeScheduleEventRepeat(optionalString(map, "repeat"));
    event.generated = boolOr(map, "generated", false);
    event.done = boolOr(map, "done", false);
    event.autoCompleteWhenPastEnd = boolOr(map, "autoCompleteWhenPastEnd", false);
    event.type = normalizeScheduleEventType(optionalString(map, "type"));
    const auto updatedAt = optionalString(map, "updatedAt");
    // An event without an update stamp counts as last changed when it was created, including when
    // that stamp was itself derived above.
    event.updatedAt = updatedAt ? updatedAt->trimmed() : event.createdAt;
    return event;
}

}  // namespace

// The keys must stay the same as those eventFrom reads, since a renamed key would come back as a
// default on the next load.
Json ScheduleEvent::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["seriesId"] = jsonString(seriesId);
    map["linkedTaskId"] = jsonString(linkedTaskId);
    map["reminderAt"] = jsonString(reminderAt);
    map["reminderNotifiedAt"] = jsonString(reminderNotifiedAt);
    map["date"] = jsonString(date);
    map["time"] = jsonString(time);
    map["endDate"] = jsonString(endDate);
    map["endTime"] = jsonString(endTime);
    map["repeat"] = jsonString(repeat);
    map["generated"] = generated;
    map["title"] = jsonString(title);
    map["type"] = jsonString(type);
    map["owner"] = jsonString(owner);
    map["done"] = done;
    map["autoCompleteWhenPastEnd"] = autoCompleteWhenPastEnd;
    map["description"] = jsonString(description);
    map["allDay"] = allDay;
    map["createdAt"] = jsonString(createdAt);
    map["updatedAt"] = jsonString(updatedAt);
    return map;
}

ScheduleEvent ScheduleEvent::fromJson(const Json& map) { return eventFrom(map); }

ScheduleEvent ScheduleEvent::fromJson(const FlatJsonMap& map) { return eventFrom(map); }

// A field without a value keeps the current one, while an empty string is a value and clears it.
// Nothing is normalised here, so callers pass values already in stored form. The creation stamp is
// carried over unchanged.
ScheduleEvent ScheduleEvent::copyWith(const ScheduleEventChanges& c) const {
    ScheduleEvent next = *this;
    next.id = c.id.value_or(id);
    next.seriesId = c.seriesId.value_or(seriesId);
    next.linkedTaskId = c.linkedTaskId.value_or(linkedTaskId);
    next.reminderAt = c.reminderAt.value_or(reminderAt);
    next.reminderNotifiedAt = c.reminderNotifiedAt.value_or(reminderNotifiedAt);
    next.date = c.date.value_or(date);
    next.time = c.time.value_or(time);
    next.endDate = c.endDate.value_or(endDate);
    next.endTime = c.endTime.value_or(endTime);
    next.repeat = c.repeat.value_or(repeat);
    next.generated = c.generated.value_or(generated);
    next.title = c.title.value_or(title);
    next.type = c.type.value_or(type);
    next.owner = c.owner.value_or(owner);
    next.done = c.done.value_or(done);
    next.autoCompleteWhenPastEnd = c.autoCompleteWhenPastEnd.value_or(autoCompleteWhenPastEnd);
    next.description = c.description.value_or(description);
    next.allDay = c.allDay.value_or(allDay);
    next.updatedAt = c.updatedAt.value_or(updatedAt);
    return next;
}

namespace {

// The positions of the events in their sorted order.
std::vector<qsizetype> scheduleEventOrder(const QList<ScheduleEvent>& events) {
    // The fields are compared in this order: date, then open before done, then all-day before
    // timed, then clock time. An open 18:00 event therefore comes before a finished all-day one on
    // the same date.
    struct Key {
        bool hasDate;  // an unreadable date sorts before every real one, 1969 and earlier included
        std::int64_t start;
        bool done;
        bool timed;
        int minutes;
        // The last tie-break. No two keys are equal, so std::sort, which is not stable by itself,
        // still leaves otherwise equal events in their incoming order.
        qsizetype position;
    };
    std::vector<Key> keys;
    keys.reserve(size_t(events.size()));
    // A calendar holds few distinct dates, and turning a date text into an instant goes through
    // the local time zone, which costs far more than the sort: each distinct text is turned once.
    QHash<QString, std::optional<std::int64_t>> starts;
    for (qsizetype i = 0; i < events.size(); ++i) {
        const ScheduleEvent& e = events.at(i);
        auto start = starts.constFind(e.date);
        if (start == starts.cend()) {
            const auto parsed = parseIso8601(e.date);
            // A failed parse is remembered too, so an unreadable date repeated on many events is
            // tried once.
            start = starts.insert(e.date, parsed ? std::optional<std::int64_t>(parsed->epochMicros) : std::nullopt);
        }
        // The 0 for an unreadable date is never weighed against a real instant, because hasDate
        // separates the two groups first. All-day events get -1 without their empty time being
        // parsed.
        keys.push_back({start->has_value(), start->value_or(0), e.done, !e.allDay,
                        e.allDay ? -1 : scheduleMinutesFromTime(e.time), i});
    }
    std::sort(keys.begin(), keys.end(), [](const Key& a, const Key& b) {
        return std::tie(a.hasDate, a.start, a.done, a.timed, a.minutes, a.position)
               < std::tie(b.hasDate, b.start, b.done, b.timed, b.minutes, b.position);
    });
    std::vector<qsizetype> order;
    order.reserve(keys.size());
    for (const Key& key : keys) {
        order.push_back(key.position);
    }
    return order;
}

}  // namespace

// Leaves the caller's list untouched by copying each event into the result.
QList<ScheduleEvent> sortScheduleEvents(const QList<ScheduleEvent>& events) {
    QList<ScheduleEvent> sorted;
    sorted.reserve(events.size());
    for (const qsizetype position : scheduleEventOrder(events)) {
        sorted.append(events.at(position));
    }
    return sorted;
}

// For temporaries and lists given up by the caller: the events are moved out instead of copied.
QList<ScheduleEvent> sortScheduleEvents(QList<ScheduleEvent>&& events) {
    // The order has to be complete before the first move, since it reads dates and times that
    // moving may empty.
    const std::vector<qsizetype> order = scheduleEventOrder(events);
    QList<ScheduleEvent> sorted;
    sorted.reserve(events.size());
    ScheduleEvent* const taken = events.data();  // copies once only when the list is shared
    for (const qsizetype position : order) {
        // Each position occurs exactly once in the order, so no event is taken twice.
        sorted.append(std::move(taken[position]));
    }
    return sorted;
}

// All-day events have no time and give "". Otherwise the result is always a valid "HH:mm": "7:5"
// becomes "07:05", while "24:00", blank or missing text becomes "09:00".
QString normalizeScheduleEventTime(const std::optional<QString>& time, bool allDay) {
    if (allDay) {
        return QString();
    }
    const QString text = trimmedOrEmpty(time);
    // "HH:mm" as stored comes out as it is.
    if (text.size() == 5 && text[2] == u':') {
        const auto digit = [&text](int i) { return text[i] >= u'0' && text[i] <= u'9' ? text[i].unicode() - u'0' : -1; };
        const int d[4] = {digit(0), digit(1), digit(3), digit(4)};
        // Text that fails here is not refused yet. It falls through to the pattern below, which
        // decides between padding and the default.
        if (d[0] >= 0 && d[1] >= 0 && d[2] >= 0 && d[3] >= 0 && d[0] * 10 + d[1] <= 23 && d[2] * 10 + d[3] <= 59) {
            return text;
        }
    }
    // Only ASCII digits are accepted, and at most two on each side, so the conversions below
    // cannot overflow.
    static const QRegularExpression re(QStringLiteral("^([0-9]{1,2}):([0-9]{1,2})$"));
    const auto m = re.match(text);
    if (!m.hasMatch()) {
        return kDefaultTime;
    }
    const int hour = m.captured(1).toInt();
    const int minute = m.captured(2).toInt();
    if (hour > 23 || minute > 59) {
        return kDefaultTime;
    }
    return QStringLiteral("%1:%2").arg(hour, 2, 10, QChar(u'0')).arg(minute, 2, 10, QChar(u'0'));
}

// Minutes since midnight, from 0 to 1439: "14:30" gives 870. A missing or unreadable time counts
// as 09:00, which is 540.
int scheduleMinutesFromTime(const std::optional<QString>& time) {
    // Stored times are "HH:mm" already, and calendars read thousands of them per refresh.
    if (time && time->size() == 5 && time->at(2) == u':') {
        int digits[4] = {};
        bool plain = true;
        for (int i = 0, k = 0; i < 5 && plain; ++i) {
            if (i == 2) {
                continue;
            }
            const char16_t c = time->at(i).unicode();
            // The loop ends at the first character that is not a digit. The digits are then
            // incomplete, which is why plain is tested before the result is used.
            plain = c >= u'0' && c <= u'9';
            digits[k++] = c - u'0';
        }
        const int hour = digits[0] * 10 + digits[1];
        const int minute = digits[2] * 10 + digits[3];
        if (plain && hour <= 23 && minute <= 59) {
            return hour * 60 + minute;
        }
    }
    const QString normalized = normalizeScheduleEventTime(time, false);
    // The normaliser returns five characters here, so the hour is always the first two and the
    // minute starts at index 3.
    return normalized.left(2).toInt() * 60 + normalized.mid(3, 2).toInt();
}

QString scheduleTimeFromMinutes(int minutes) {
    // Values outside the day stop at its edges, 00:00 and 23:59, and do not wrap into the next
    // day.
    const int clamped = std::clamp(minutes, 0, 1439);
    return QStringLiteral("%1:%2").arg(clamped / 60, 2, 10, QChar(u'0')).arg(clamped % 60, 2, 10, QChar(u'0'));
}

// The rule for an event within one day: the end must be later than the start, otherwise it is set
// one hour after it. Start 14:00 with end 13:30 gives 15:00.
QString normalizeScheduleEventEndTime(const std::optional<QString>& endTime, bool allDay, const QString& startTime) {
    if (allDay) {
        return QString();
    }
    const int start = scheduleMinutesFromTime(startTime);
    const QString end = trimmedOrEmpty(endTime);
    if (!end.isEmpty()) {
        const QString normalized = normalizeScheduleEventTime(end, false);
        if (scheduleMinutesFromTime(normalized) > start) {
            return normalized;
        }
    }
    // Close to midnight the hour is cut short: a start of 23:30 is 1410, plus 60 makes 1470, which
    // is clamped to 23:59.
    return scheduleTimeFromMinutes(start + 60);
}

QString normalizeScheduleEventEndTime(const std::optional<QString>& endTime, bool allDay, const QString& startTime,
                                      const QString& startDate, const QString& endDate) {
    const auto start = parseIso8601Fields(startDate.trimmed());
    const auto end = parseIso8601Fields(endDate.trimmed());
    // The one-day rule applies unless both dates can be read and the end date is really later.
    if (allDay || !start || !end || end->date <= start->date) {
        return normalizeScheduleEventEndTime(endTime, allDay, startTime);
    }
    // Across days the end may be earlier on the clock than the start: 22:00 to 06:00 the next day
    // stays 06:00. A blank end takes the start time, so the event ends at the same hour on its
    // last day.
    const QString text = trimmedOrEmpty(endTime);
    return normalizeScheduleEventTime(text.isEmpty() ? startTime : text, false);
}

// The end date never comes out before a readable start. Start "2024-05-10" with end "2024-05-08"
// gives "2024-05-10", and a blank end makes a one-day event. A blank start is treated as today.
QString normalizeScheduleEventEndDate(const std::optional<QString>& endDate, const QString& startDate) {
    QString base = startDate.trimmed();
    if (base.isEmpty()) {
        base = todayTaskDate();
    }
    const QString end = trimmedOrEmpty(endDate);
    if (end.isEmpty()) {
        return base;
    }
    const auto endParsed = parseIso8601Fields(end);
    const auto baseParsed = parseIso8601Fields(base);
    // If either date cannot be read the two cannot be compared, so the start text is returned as
    // it is.
    if (!endParsed || !baseParsed || endParsed->date < baseParsed->date) {
        return base;
    }
    return formatTaskDate(endParsed->date);
}

// Any value other than the two known repeats, in whatever case, means no repeat.
QString normalizeScheduleEventRepeat(const std::optional<QString>& repeat) {
    const QString value = trimmedOrEmpty(repeat).toLower();
    if (value == u"daily" || value == u"weekly") {
        return value;
    }
    return QStringLiteral("none");
}

QString normalizeScheduleEventType(const std::optional<QString>& type) {
    // This drops a colour part and lowercases the four old names, so a full category entry is
    // accepted as well as a bare type.
    const QString name = normalizeScheduleCategoryName(type);
    if (name.isEmpty()) {
        return kTodoCategory;
    }
    const QString lower = name.toLower();
    if (lower == u"task_due") {
        return QStringLiteral("task_due");
    }
    if (lower == u"focus" || lower == u"review") {
        return kTodoCategory;
    }
    if (lower == u"sync") {
        return QStringLiteral("重要");
    }
    if (lower == u"personal") {
        return QStringLiteral("紧急");
    }
    // Other names keep their own upper and lower case, so comparisons that should ignore case must
    // do so themselves.
    return name;
}

// Text without a separator is taken whole as the name, so "会议" and "会议::#112233" both give "会议".
QString scheduleCategoryEntryName(const std::optional<QString>& entry) {
    const QString text = trimmedOrEmpty(entry);
    const qsizetype separator = text.indexOf(kEntrySeparator);
    return separator < 0 ? text : text.left(separator).trimmed();
}

// The old names are lowered but not translated here. Only the event type rule maps them, so a
// category list can still hold "sync" under that name.
QString normalizeScheduleCategoryName(const std::optional<QString>& entry) {
    const QString name = scheduleCategoryEntryName(entry).trimmed();
    const QString lower = name.toLower();
    return isLegacyCategoryName(lower) ? lower : name;
}

// Takes a bare name or a full entry, and ignores any colour the entry carries.
QString defaultScheduleCategoryColorHex(const QString& entryOrName) {
    const QString name = scheduleCategoryEntryName(entryOrName).toLower();
    if (name == u"重要" || name == u"sync") {
        return QStringLiteral("#C48A2D");
    }
    if (name == u"紧急") {
        return QStringLiteral("#C63B3B");
    }
    if (name == u"focus") {
        return QStringLiteral("#1D7F88");
    }
    if (name == u"personal") {
        return QStringLiteral("#C16455");
    }
    return QStringLiteral("#2D68C4");
}

QString normalizeScheduleCategoryColorHex(const std::optional<QString>& color, const QString& entryOrName) {
    static const QRegularExpression rgb(QStringLiteral("^#[0-9A-F]{6}$"));
    // Upper case is applied before the check, so "#c48a2d" is accepted and stored as "#C48A2D".
    // Short forms such as "#FFF" fall back to the colour of the name.
    const QString value = trimmedOrEmpty(color).toUpper();
    return rgb.match(value).hasMatch() ? value : defaultScheduleCategoryColorHex(entryOrName);
}

// Brings every entry into the form name, separator, colour. Entries without a name are dropped,
// and of names that differ only in case the first is kept with its colour.
QStringList normalizeScheduleCategories(const QStringList& entries) {
    QStringList result;
    QSet<QString> seen;
    for (const QString& entry : entries) {
        const QString name = normalizeScheduleCategoryName(entry);
        if (name.isEmpty() || seen.contains(name.toLower())) {
            continue;
        }
        seen.insert(name.toLower());
        const QString trimmed = entry.trimmed();
        const qsizetype separator = trimmed.indexOf(kEntrySeparator);
        // An entry without a colour gets the default for its name, and one with an unusable colour
        // ends up with the same default.
        const QString color = separator < 0
                                  ? defaultScheduleCategoryColorHex(name)
                                  : normalizeScheduleCategoryColorHex(trimmed.mid(separator + kEntrySeparator.size()), name);
        result.append(name + kEntrySeparator + color);
    }
    return result;
}

}  // namespace vantory
