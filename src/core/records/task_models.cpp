/*
 * Converts task cards, boards and workspaces to JSON and back, and repairs loose values while
 * reading. Reading is nested: a workspace reads its boards, a board its tasks, and the lanes are
 * matched to the board ids once those are known. Within a task, priority and due date come first,
 * because importance, urgency and colour fall back on them. copyWith sends importance, urgency and
 * a changed colour through the same normalize helpers as fromJson. The helpers keep no state
 * between calls.
 */
#include "core/records/task_models.h"

#include "core/support/clock.h"

#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <cmath>
#include <limits>

namespace vantory {
namespace {

using namespace jsonfield;

const QString kHigh = QStringLiteral("high");
const QString kLow = QStringLiteral("low");
const QString kMedium = QStringLiteral("medium");

// Optional sign and ASCII digits only, within 64 bits.
std::optional<std::int64_t> parseInt64(const QString& text) {
    bool ok = false;
    const QString trimmed = text.trimmed();
    // Skips one sign, so "-12" is checked from the "1" on. Empty text and a lone sign have no
    // digits after it and are refused.
    const qsizetype digitsFrom = trimmed.startsWith(u'+') || trimmed.startsWith(u'-') ? 1 : 0;
    if (trimmed.size() == digitsFrom ||
        !std::all_of(trimmed.begin() + digitsFrom, trimmed.end(), [](QChar c) { return c >= u'0' && c <= u'9'; })) {
        return std::nullopt;
    }
    const qlonglong value = trimmed.toLongLong(&ok, 10);
    // Digits alone may still not fit: 9223372036854775808 passes the check above and fails here.
    if (!ok) {
        return std::nullopt;
    }
    return std::int64_t(value);
}

std::optional<std::int64_t> nonNegative(std::optional<std::int64_t> value) {
    if (value && *value >= 0) {
        return value;
    }
    return std::nullopt;
}

QString readPriority(const Json& map) {
    // The match is exact, so "High" becomes medium; importance and urgency, in contrast, are
    // trimmed and lower-cased first.
    const auto priority = optionalString(map, "priority");
    if (priority && (*priority == kLow || *priority == kMedium || *priority == kHigh)) {
        return *priority;
    }
    return kMedium;
}

// Days since 1970-01-01 of a proleptic Gregorian date (month 1..12, day 1..31).
std::int64_t daysFromCivil(std::int64_t year, std::int64_t month, std::int64_t day) {
    // Years are counted from March, which puts the leap day at the end. For 1970-01-01 the year
    // becomes 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 - 719468 is 0.
    year -= month <= 2 ? 1 : 0;
    // Division truncates towards zero, so negative years are shifted to round down: year -1 falls
    // in era -1 with yoe 399.
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const std::int64_t yoe = year - era * 400;
    const std::int64_t doy = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}


}  // namespace

// ---- TaskItem ----

Json TaskItem::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["title"] = jsonString(title);
    map["description"] = jsonString(description);
    map["status"] = jsonString(status);
    map["priority"] = jsonString(priority);
    map["importance"] = jsonString(importance);
    map["urgency"] = jsonString(urgency);
    map["quadrantOrder"] = quadrantOrder ? Json(*quadrantOrder) : Json(nullptr);
    map["completed"] = completed ? Json(*completed) : Json(nullptr);
    map["createdAt"] = jsonString(createdAt);
    map["due"] = jsonString(due);
    map["assignee"] = jsonString(assignee);
    map["tags"] = jsonStringList(tags);
    map["colorHex"] = jsonString(colorHex);
    return map;
}

TaskItem TaskItem::fromJson(const Json& map) {
    TaskItem task;
    task.id = requiredString(map, "id");
    task.title = requiredString(map, "title");
    task.description = requiredString(map, "description");
    task.status = requiredString(map, "status");
    task.priority = readPriority(map);
    // Urgency depends on the due date, so that is read first.
    task.due = stringOr(map, "due").trimmed();
    task.importance = normalizeTaskImportance(optionalString(map, "importance"), task.priority);
    task.urgency = normalizeTaskUrgency(optionalString(map, "urgency"), task.priority, task.due);
    const auto order = map.find("quadrantOrder");
    task.quadrantOrder = order == map.end() ? std::nullopt : normalizeTaskQuadrantOrder(*order);
    // The flag is set after each read, from the status when none is stored. From then on the
    // status no longer decides, and a change of status has to bring its own completed value.
    task.completed = optionalBool(map, "completed").value_or(task.status == u"done");
    optionalString(map, "createdAt");  // a createdAt of another kind is an error, not "absent"
    task.createdAt = resolveTaskCreatedAt(map);
    task.assignee = stringOr(map, "assignee");
    if (const Json* tags = optionalList(map, "tags")) {
        task.tags = stringList(*tags, "tags");
    }
    task.colorHex = normalizeTaskColorHex(optionalString(map, "colorHex"), task.priority);
    return task;
}

TaskItem TaskItem::copyWith(const TaskItemChanges& c) const {
    TaskItem next = *this;
    next.title = c.title.value_or(title);
    next.description = c.description.value_or(description);
    next.status = c.status.value_or(status);
    next.priority = c.priority.value_or(priority);
    next.due = c.due.value_or(due);
    // The fallbacks see the new priority and due date, but count only when the text is neither
    // "high" nor "low". A card whose importance is "high" keeps it when just its priority drops to
    // "low".
    next.importance = normalizeTaskImportance(c.importance.value_or(importance), next.priority);
    next.urgency = normalizeTaskUrgency(c.urgency.value_or(urgency), next.priority, next.due);
    // An unset change means "keep", so an order can be replaced here but not taken away.
    if (c.quadrantOrder) {
        next.quadrantOrder = c.quadrantOrder;
    }
    if (c.completed) {
        next.completed = c.completed;
    }
    // A change of priority alone leaves the colour as it was, even one that came from the old
    // priority's default.
    if (c.colorHex) {
        next.colorHex = normalizeTaskColorHex(c.colorHex, next.priority);
    }
    return next;
}

// ---- TaskBoard ----

Json TaskBoard::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["focus"] = jsonString(focus);
    map["team"] = jsonString(team);
    map["tasks"] = jsonRecordList(tasks);
    return map;
}

TaskBoard TaskBoard::fromJson(const Json& map) {
    TaskBoard board;
    board.id = requiredString(map, "id");
    board.name = requiredString(map, "name");
    board.focus = requiredString(map, "focus");
    board.team = requiredString(map, "team");
    board.tasks = requiredRecords<TaskItem>(map, "tasks");
    return board;
}

TaskBoard TaskBoard::copyWith(const TaskBoardChanges& c) const {
    TaskBoard next = *this;
    next.name = c.name.value_or(name);
    // The list is replaced whole, so a caller changing one card passes all the others too.
    next.tasks = c.tasks.value_or(tasks);
    return next;
}

// ---- TaskWorkspace ----

Json TaskWorkspace::toJson() const {
    Json lanes = Json::array();
    for (const QStringList& lane : boardColumns) {
        lanes.push_back(jsonStringList(lane));
    }
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["boards"] = jsonRecordList(boards);
    map["boardColumns"] = std::move(lanes);
    return map;
}

// With boards a, b, c, the lanes {a, x}, {x}, {b} become {a}, {b}, {c}: x is unknown, its lane
// empties and goes, and c had no place.
BoardColumns normalizeBoardColumns(const BoardColumns& lanes, const QStringList& boardIds) {
    const QSet<QString> known(boardIds.cbegin(), boardIds.cend());
    QSet<QString> placed;
    BoardColumns out;
    for (const QStringList& lane : lanes) {
        QStringList kept;
        for (const QString& id : lane) {
            if (known.contains(id)) {
                kept.append(id);
                placed.insert(id);
            }
        }
        if (!kept.isEmpty()) {
            out.append(kept);
        }
    }
    for (const QString& id : boardIds) {
        if (!placed.contains(id)) {
            out.append(QStringList{id});
            // Marked as placed here too, so that an id standing twice in boardIds gets a single
            // new lane.
            placed.insert(id);
        }
    }
    return out;
}

TaskWorkspace TaskWorkspace::fromJson(const Json& map) {
    TaskWorkspace space;
    space.boards = requiredRecords<TaskBoard>(map, "boards");
    BoardColumns stored;
    if (const Json* lanes = optionalList(map, "boardColumns")) {
        for (const Json& lane : *lanes) {
            // Unknown ids are repaired later, but a lane that is no list stops the whole read.
            if (!lane.is_array()) {
                throw JsonTypeError("type error: \"boardColumns\" is not a list of lists");
            }
            stored.append(stringList(lane, "boardColumns"));
        }
    }
    space.id = requiredString(map, "id");
    space.name = requiredString(map, "name");
    space.description = requiredString(map, "description");

    QStringList boardIds;
    for (const TaskBoard& board : space.boards) {
        boardIds.append(board.id);
    }
    // Needs the ids of the boards read above. Without stored lanes, each distinct board id gets a
    // lane of its own.
    space.boardColumns = normalizeBoardColumns(stored, boardIds);
    return space;
}

TaskWorkspace TaskWorkspace::copyWith(const TaskWorkspaceChanges& c) const {
    TaskWorkspace next = *this;
    next.name = c.name.value_or(name);
    next.description = c.description.value_or(description);
    next.boards = c.boards.value_or(boards);
    // Taken as given: unlike fromJson, nothing matches lanes to boards here, so a change that adds
    // or removes boards has to bring fitting lanes along.
    next.boardColumns = c.boardColumns.value_or(boardColumns);
    return next;
}

// ---- helpers ----

QString normalizeTaskColorHex(const std::optional<QString>& color, const QString& priority) {
    // The form it is written in ("#" and six upper-case digits) comes out as it is: every task
    // read has one, and the steps below would make four texts of it on the way.
    if (color && color->size() == 7 && color->front() == u'#' &&
        std::all_of(color->cbegin() + 1, color->cend(),
                    [](QChar c) { return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F'); })) {
        return *color;
    }
    // Any priority other than high or low, unknown texts included, takes the last colour.
    const QString fallback = priority == kHigh  ? QStringLiteral("#E78B7D")
                             : priority == kLow ? QStringLiteral("#68BFA1")
                                                : QStringLiteral("#6F95E8");
    QString hex = color.value_or(QString()).trimmed().toUpper();
    if (hex.isEmpty()) {
        return fallback;
    }
    if (hex.startsWith(u'#')) {
        hex.remove(0, 1);
    }
    // Six digits get an alpha pair in front so that one check serves both lengths; the pair is
    // dropped again at the end. "a1b2c3" and "#80a1b2c3" both give "#A1B2C3", while "#abc" has
    // neither length and gives the fallback.
    if (hex.size() == 6) {
        hex.prepend(QStringLiteral("FF"));
    }
    // Upper case already; no line end can follow, the text was trimmed.
    const bool argb = hex.size() == 8 && std::all_of(hex.cbegin(), hex.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F');
    });
    if (argb) {
        return u'#' + hex.right(6);
    }
    return fallback;
}

// A set flag outranks the status: completed = false with status "done" counts as open.
bool isTaskCompleted(const TaskItem& task) { return task.completed.value_or(task.status == u"done"); }

QString normalizeTaskImportance(const std::optional<QString>& importance, const QString& priority) {
    const QString value = importance.value_or(QString()).trimmed().toLower();
    // The constants, not the text read: every task shares them.
    if (value == kHigh || value == kLow) {
        return value == kHigh ? kHigh : kLow;
    }
    // Medium priority counts as important; only low gives low.
    return priority == kLow ? kLow : kHigh;
}

QString normalizeTaskUrgency(const std::optional<QString>& urgency, const QString& priority, const QString& due) {
    const QString value = urgency.value_or(QString()).trimmed().toLower();
    if (value == kHigh || value == kLow) {
        return value == kHigh ? kHigh : kLow;
    }
    if (priority == kHigh) {
        return kHigh;
    }
    // For the three known priorities the due date has no say. It decides only when the priority is
    // some other text, which fromJson never yields but copyWith lets through.
    if (priority == kMedium || priority == kLow) {
        return kLow;
    }
    const QString dueDate = due.trimmed();
    if (dueDate.isEmpty()) {
        return kLow;
    }
    // Comparing texts follows date order only for zero-padded "yyyy-MM-dd". A task due today is
    // already urgent, one due tomorrow is not.
    return dueDate > todayTaskDate() ? kLow : kHigh;
}

std::optional<std::int64_t> normalizeTaskQuadrantOrder(const Json& value) {
    if (value.is_number_integer()) {
        // Unsigned values are compared before the cast, since anything above the signed maximum
        // has no place in the result type; 9223372036854775808 gives none.
        if (value.is_number_unsigned()) {
            const auto u = value.get<std::uint64_t>();
            return u <= std::uint64_t(std::numeric_limits<std::int64_t>::max())
                       ? std::optional<std::int64_t>(std::int64_t(u))
                       : std::nullopt;
        }
        return nonNegative(value.get<std::int64_t>());
    }
    if (value.is_number_float()) {
        // Rounding comes before the range test: -0.4 becomes zero and is kept, -0.5 becomes -1 and
        // gives none. The test must precede the cast, because casting a double outside the 64-bit
        // range is undefined.
        const double rounded = std::round(value.get<double>());  // halves away from zero
        // 2^63 itself is out of range; NaN fails both comparisons.
        if (!(rounded > -1.0 && rounded < 9223372036854775808.0)) {
            return std::nullopt;
        }
        return std::int64_t(rounded);
    }
    // Other kinds count only if their text form is a whole number, so the string " 7 " gives 7 and
    // "7.5" gives none.
    return nonNegative(parseInt64(jsonfield::textForm(value)));
}

QString resolveTaskCreatedAt(const Json& map) {
    // Never fails: a key of the wrong kind counts as absent here.
    const auto text = [&map](const char* key) {
        if (!map.is_object()) {
            return QString();
        }
        const auto it = map.find(key);
        return it != map.end() && it->is_string() ? toQString(it->get_ref<const std::string&>()).trimmed() : QString();
    };
    const QString createdAt = text("createdAt");
    // A stored text is returned trimmed but otherwise unchecked; its format isn't verified.
    if (!createdAt.isEmpty()) {
        return createdAt;
    }
    if (const auto inferred = inferTaskCreatedAtFromId(text("id"))) {
        return *inferred;
    }
    const QString due = text("due");
    if (!due.isEmpty()) {
        // The added time brings a bare date into the "yyyy-MM-dd HH:mm" form of createdAt.
        return due + QStringLiteral(" 00:00");
    }
    return QString();
}

std::optional<QString> inferTaskCreatedAtFromId(const QString& id) {
    static const QString prefix = QStringLiteral("task-");
    if (!id.startsWith(prefix)) {
        return std::nullopt;
    }
    const auto micros = parseInt64(id.mid(prefix.size()));
    // The bounds are tested before the conversion to a date. Ids such as "task-abc" or "task-12-b"
    // have no whole number after the prefix and end here as well.
    if (!micros || *micros > kMaxClockMicros || *micros < -kMaxClockMicros) {
        return std::nullopt;
    }
    const QDateTime local = localDateTimeFromMicros(*micros);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return formatTaskTimestamp(local);
}

std::optional<QDate> parseTaskDueDate(const QString& text) {
    static const QRegularExpression re(QStringLiteral("^([0-9]{4})-([0-9]{2})-([0-9]{2})$"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    // Month 0 or 13, day 0 or 32 roll into the neighbouring month or year.
    const std::int64_t months = m.captured(1).toLongLong() * 12 + m.captured(2).toLongLong() - 1;
    // Months are counted from January of year 0 and divided rounding down. 2024-13 gives 24300, so
    // year 2025 and month 1; 0000-00 gives -1, so year -1 and month 12.
    const std::int64_t year = months >= 0 ? months / 12 : -((11 - months) / 12);
    const std::int64_t month = months - year * 12 + 1;
    // Counting on from the first of the month lets days roll over: 2023-02-30 is 29 days after 1
    // February, so 2 March, and day 00 is the last day of the month before.
    const std::int64_t days = daysFromCivil(year, month, 1) + m.captured(3).toLongLong() - 1;
    const QDate date = QDate::fromJulianDay(days + 2440588);  // 2440588: Julian day of 1970-01-01
    if (!date.isValid()) {
        return std::nullopt;
    }
    return date;
}

}  // namespace vantory
