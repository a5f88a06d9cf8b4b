/*
 * Checks how tasks, boards and workspaces are read from JSON, normalised, copied and written back.
 * Tables feed single values to the normalisers for colour, importance, urgency, quadrant order,
 * creation time and due date, while whole-record tests check that fromJson and copyWith apply
 * those rules and that the result survives toJson. The clock is fixed at noon on 6 May 2024 around
 * each test, since urgency can depend on whether a due date has come. The expected creation times
 * hold only where local time is eight hours ahead of UTC.
 */
#include "core/records/task_models.h"
#include "core/support/clock.h"

#include <QtTest>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

// A task map with the required keys, overlaid with `extra` (JSON object text).
Json taskMap(const char* extra = "{}") {
    Json map = Json::parse(R"({"id":"t1","title":"T","description":"","status":"todo"})");
    map.update(Json::parse(extra));
    return map;
}

// Padding and mixed case show which fields are normalised: importance, createdAt and due are
// trimmed and the colour is upper-cased, while assignee keeps its blanks.
const char* const kFullTask =
    R"({"priority":"low","importance":" HIGH ","urgency":"high","quadrantOrder":4,"completed":false,)"
    R"("createdAt":" 2024-01-02 03:04 ","due":" 2024-06-01 ","assignee":" Li ","tags":["a","b"],"colorHex":"#e78b7d"})";
const char* const kHighTask =
    R"({"priority":"high","importance":"low","urgency":"high","colorHex":"#112233","quadrantOrder":2})";

// Milliseconds times 1000 give the microseconds that both the clock and the task ids use.
std::int64_t localMicros(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// The brackets make lane borders visible: two lanes b1 and b2 give (b1)(b2), one shared lane gives
// (b1,b2), and an empty lane would show as ().
QString lanes(const BoardColumns& columns) {
    QStringList out;
    for (const QStringList& lane : columns) {
        out << u'(' + lane.join(u',') + u')';
    }
    return out.join(QString());
}

// tasks is present as an empty list because a board without that key is rejected on reading.
Json board(const char* id) {
    Json map = Json::parse(R"({"name":"B","focus":"","team":"","tasks":[]})");
    map["id"] = id;
    return map;
}

}  // namespace

class TestTaskModels : public QObject {
    Q_OBJECT

private slots:
    // QTest calls init before and cleanup after each test function and each data row, even a
    // failed one, so no row inherits a fixed clock from another.
    void init() { Clock::setFixedNowMicros(localMicros(QDate(2024, 5, 6), QTime(12, 0))); }
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void minimalTaskReadsDefaultsAndWritesEveryKey() {
        // "High" is not matched, because priorities are compared exactly, and becomes medium. A
        // medium task without a due date is important, not urgent and coloured #6F95E8. The status
        // done fills in completed, which the map does not hold.
        const TaskItem task = TaskItem::fromJson(taskMap(R"({"status":"done","priority":"High"})"));
        QCOMPARE(task.priority, QStringLiteral("medium"));
        QCOMPARE(task.importance, QStringLiteral("high"));
        QCOMPARE(task.urgency, QStringLiteral("low"));
        QCOMPARE(task.colorHex, QStringLiteral("#6F95E8"));
        QCOMPARE(task.completed, std::optional<bool>(true));
        QVERIFY(!task.quadrantOrder);
        QCOMPARE(task.createdAt, QString());

        const Json json = task.toJson();
        const QByteArray expected = R"({"id":"t1","title":"T","description":"","status":"done","priority":"medium",)"
                                    R"("importance":"high","urgency":"low","quadrantOrder":null,"completed":true,)"
                                    R"("createdAt":"","due":"","assignee":"","tags":[],"colorHex":"#6F95E8"})";
        // Unset values are written too: quadrantOrder goes out as null and tags as an empty list,
        // so the reader has to accept both again.
        QCOMPARE(QByteArray::fromStdString(json.dump()), expected);
        QCOMPARE(TaskItem::fromJson(json), task);
    }

    void fullTaskRoundTrips() {
        const TaskItem task = TaskItem::fromJson(taskMap(kFullTask));
        QCOMPARE(task.importance, QStringLiteral("high"));
        QCOMPARE(task.quadrantOrder, std::optional<std::int64_t>(4));
        QCOMPARE(task.completed, std::optional<bool>(false));
        QCOMPARE(task.createdAt, QStringLiteral("2024-01-02 03:04"));
        QCOMPARE(task.due, QStringLiteral("2024-06-01"));
        QCOMPARE(task.assignee, QStringLiteral(" Li "));
        QCOMPARE(task.tags, (QStringList{"a", "b"}));
        QCOMPARE(task.colorHex, QStringLiteral("#E78B7D"));
        // Normalised values must be stable: reading the written map a second time changes nothing.
        QCOMPARE(TaskItem::fromJson(task.toJson()), task);
    }

    void readersRejectWrongKinds_data() {
        // Each text wraps its map in a key, task, board or space, which tells the test below which
        // reader to call.
        QTest::addColumn<QString>("text");
        QTest::newRow("task id missing") << R"({"task":{"title":"T","description":"","status":"x"}})";
        QTest::newRow("numeric title") << R"({"task":{"id":"t","title":1,"description":"","status":"x"}})";
        // A wrongly typed optional field throws, whereas an unknown text in the same field falls
        // back to a default.
        QTest::newRow("numeric priority") << R"({"task":{"id":"t","title":"T","description":"","status":"x","priority":2}})";
        QTest::newRow("text completed") << R"({"task":{"id":"t","title":"T","description":"","status":"x","completed":"true"}})";
        QTest::newRow("numeric createdAt") << R"({"task":{"id":"t","title":"T","description":"","status":"x","createdAt":5}})";
        // One bad element fails the whole record; the list is not shortened to the valid "a".
        QTest::newRow("numeric tag") << R"({"task":{"id":"t","title":"T","description":"","status":"x","tags":["a",1]}})";
        QTest::newRow("map tags") << R"({"task":{"id":"t","title":"T","description":"","status":"x","tags":{}}})";
        QTest::newRow("board without tasks") << R"({"board":{"id":"b","name":"B","focus":"","team":""}})";
        QTest::newRow("task not a map") << R"({"board":{"id":"b","name":"B","focus":"","team":"","tasks":["t"]}})";
        QTest::newRow("space without description") << R"({"space":{"id":"w","name":"W","boards":[]}})";
        QTest::newRow("lane not a list") << R"({"space":{"id":"w","name":"W","description":"","boards":[],"boardColumns":["b"]}})";
        QTest::newRow("lane of numbers") << R"({"space":{"id":"w","name":"W","description":"","boards":[],"boardColumns":[[1]]}})";
    }
    void readersRejectWrongKinds() {
        QFETCH(QString, text);
        const Json wrapper = Json::parse(text.toStdString());
        // On a const Json, operator[] needs the key to exist, so contains has to be asked first. A
        // wrapper with neither task nor board is read as a workspace.
        const auto read = [&wrapper] {
            if (wrapper.contains("task")) {
                TaskItem::fromJson(wrapper["task"]);
            } else if (wrapper.contains("board")) {
                TaskBoard::fromJson(wrapper["board"]);
            } else {
                TaskWorkspace::fromJson(wrapper["space"]);
            }
        };
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, read());
    }

    void colorHex_data() {
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("expected");
        QTest::newRow("lower case") << "#e78b7d" << "medium" << "#E78B7D";
        QTest::newRow("padded, no hash") << "  68bfa1 " << "medium" << "#68BFA1";
        // Eight digits are read as alpha followed by colour, so the leading 80 goes and 112233
        // stays.
        QTest::newRow("alpha dropped") << "80112233" << "medium" << "#112233";
        QTest::newRow("alpha with hash") << "#ff112233" << "medium" << "#112233";
        // Text that is not six or eight hex digits gives the colour of the priority: #E78B7D for
        // high, #68BFA1 for low, and #6F95E8 for medium or the unmatched "High".
        QTest::newRow("five digits") << "#12345" << "high" << "#E78B7D";
        QTest::newRow("name") << "red" << "low" << "#68BFA1";
        QTest::newRow("not hex") << "#12345G" << "medium" << "#6F95E8";
        QTest::newRow("two hashes") << "##112233" << "medium" << "#6F95E8";
        QTest::newRow("priority compared exactly") << "" << "High" << "#6F95E8";
        QTest::newRow("line end trimmed") << "#112233\n" << "medium" << "#112233";
        QTest::newRow("nine digits") << "#1122334455" << "low" << "#68BFA1";
        // Full-width digits are digits in Unicode, so a general digit test would let them through;
        // only ASCII hex digits count.
        QTest::newRow("wide digits") << QStringLiteral("#\uFF11\uFF12\uFF13\uFF14\uFF15\uFF16") << "low" << "#68BFA1";
        QTest::newRow("blank inside") << "# 112233" << "low" << "#68BFA1";
        QTest::newRow("as written") << "#A1B2C3" << "high" << "#A1B2C3";
        // This text and the next differ from an already normalised one in a single digit, so a
        // shortcut for finished text would have to look at every character, the last one included.
        QTest::newRow("as written but one lower digit") << "#A1B2c3" << "high" << "#A1B2C3";
        QTest::newRow("as written but one digit not hex") << "#A1B2CG" << "high" << "#E78B7D";
        QTest::newRow("hash at the end") << "A1B2C3#" << "low" << "#68BFA1";
    }
    void colorHex() {
        QFETCH(QString, color);
        QFETCH(QString, priority);
        QFETCH(QString, expected);
        QCOMPARE(normalizeTaskColorHex(color, priority), expected);
        // A missing colour must give the same result as an empty one; only the row with empty text
        // runs this check.
        if (color.isEmpty()) {
            QCOMPARE(normalizeTaskColorHex(std::nullopt, priority), expected);
        }
    }

    void importanceAndUrgency_data() {
        QTest::addColumn<QString>("value");  // "-" stands for none
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("importance");
        QTest::addColumn<QString>("urgency");
        QTest::newRow("explicit wins") << " Low " << "high" << "" << "low" << "low";
        QTest::newRow("high priority") << "-" << "high" << "" << "high" << "high";
        // With the priorities medium and low the due date has no say: a date long past does not
        // make these two rows urgent.
        QTest::newRow("medium priority") << "-" << "medium" << "2000-01-01" << "high" << "low";
        QTest::newRow("low priority") << "-" << "low" << "2000-01-01" << "low" << "low";
        // For a priority outside high, medium and low the due date decides. With the clock at
        // 2024-05-06, a task due that very day already counts as urgent, and one due in 2099 does
        // not.
        QTest::newRow("other, future due") << "-" << "urgent" << "2099-01-01" << "high" << "low";
        QTest::newRow("other, past due") << "-" << "urgent" << "2000-01-01" << "high" << "high";
        QTest::newRow("other, due today") << "-" << "urgent" << " 2024-05-06 " << "high" << "high";
        // "medium" is no valid level for importance or urgency, so it is ignored like a missing
        // value.
        QTest::newRow("other, no due") << "medium" << "urgent" << "" << "high" << "low";
    }
    void importanceAndUrgency() {
        QFETCH(QString, value);
        QFETCH(QString, priority);
        QFETCH(QString, due);
        QFETCH(QString, importance);
        QFETCH(QString, urgency);
        const std::optional<QString> given = value == u"-" ? std::nullopt : std::optional<QString>(value);
        QCOMPARE(normalizeTaskImportance(given, priority), importance);
        QCOMPARE(normalizeTaskUrgency(given, priority, due), urgency);
    }

    void quadrantOrder_data() {
        // A negative order reads as none, so -1 can never be a real result and is free to stand
        // for none in the expected column.
        QTest::addColumn<QString>("json");
        QTest::addColumn<qlonglong>("expected");  // -1 stands for none
        QTest::newRow("integer") << "3" << 3LL;
        QTest::newRow("zero") << "0" << 0LL;
        QTest::newRow("half rounds up") << "2.5" << 3LL;
        // Rounding comes before the sign check: -0.4 becomes 0 and is kept, while -0.5 rounds away
        // from zero to -1 and gives none.
        QTest::newRow("small negative rounds to zero") << "-0.4" << 0LL;
        QTest::newRow("negative half rounds away") << "-0.5" << -1LL;
        QTest::newRow("text") << "\"7\"" << 7LL;
        QTest::newRow("padded text") << "\"  7 \"" << 7LL;
        QTest::newRow("negative") << "-1" << -1LL;
        QTest::newRow("negative text") << "\"-1\"" << -1LL;
        // Text has to be a whole number: 2.5 is rounded when it is a JSON number but gives none as
        // text.
        QTest::newRow("real text") << "\"2.5\"" << -1LL;
        QTest::newRow("boolean") << "true" << -1LL;
        QTest::newRow("null") << "null" << -1LL;
        QTest::newRow("list") << "[1]" << -1LL;
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not the signed result, so it
        // gives none.
        QTest::newRow("beyond 64 bits") << "18446744073709551615" << -1LL;
        // Converting 1e300 to a 64-bit integer is undefined in C++, so the range has to be checked
        // before the cast.
        QTest::newRow("huge real") << "1e300" << -1LL;
        QTest::newRow("huge text") << "\"99999999999999999999\"" << -1LL;
        QTest::newRow("signed text") << "\"+12\"" << 12LL;
        QTest::newRow("sign alone") << "\"+\"" << -1LL;
        QTest::newRow("empty text") << "\"\"" << -1LL;
        QTest::newRow("two signs") << "\"+-1\"" << -1LL;
        QTest::newRow("inner blank") << "\"1 2\"" << -1LL;
        QTest::newRow("other digits") << "\"\u0663\"" << -1LL;
        QTest::newRow("full-width digits") << "\"\uFF17\"" << -1LL;
        QTest::newRow("trailing letter") << "\"7a\"" << -1LL;
        // The doubled backslash leaves an escape for the JSON parser, which turns it into a real
        // line break that trimming then removes.
        QTest::newRow("line break after") << "\"7\\n\"" << 7LL;
    }
    void quadrantOrder() {
        QFETCH(QString, json);
        QFETCH(qlonglong, expected);
        const auto order = normalizeTaskQuadrantOrder(Json::parse(json.toStdString()));
        QCOMPARE(order ? qlonglong(*order) : -1LL, expected);
    }

    void createdAt_data() {
        // The 30 seconds must be cut, not rounded: 18:07:30 is expected as 18:07.
        const std::int64_t micros = localMicros(QDate(2024, 5, 4), QTime(18, 7, 30));
        QTest::addColumn<QString>("extra");
        QTest::addColumn<QString>("expected");
        // The sources are tried in order: a stored createdAt that is not blank, the microseconds
        // in the id, the due date at midnight, and last an empty text.
        QTest::newRow("stored wins") << R"({"createdAt":" 2023-01-01 10:00 ","due":"2024-05-06"})" << "2023-01-01 10:00";
        QTest::newRow("from id") << QString::fromLatin1(R"({"id":"task-%1","due":"2024-05-06"})").arg(micros) << "2024-05-04 18:07";
        QTest::newRow("blank stored, padded id") << QString::fromLatin1(R"({"id":" task-%1 ","createdAt":" "})").arg(micros)
                                                 << "2024-05-04 18:07";
        QTest::newRow("bad id, due") << R"({"id":"task-abc","due":" 2024-05-06 "})" << "2024-05-06 00:00";
        // This number still fits in 64 bits but lies outside the range the clock accepts, so the
        // id is passed over and the due date is used.
        QTest::newRow("id beyond clock") << R"({"id":"task-8640000000000000001","due":"2024-05-06"})" << "2024-05-06 00:00";
        QTest::newRow("nothing") << R"({"id":"task-abc"})" << "";
    }
    void createdAt() {
        QFETCH(QString, extra);
        QFETCH(QString, expected);
        const Json map = taskMap(extra.toUtf8().constData());
        QCOMPARE(resolveTaskCreatedAt(map), expected);
        QCOMPARE(TaskItem::fromJson(map).createdAt, expected);
    }

    void createdAtFromIdLimits() {
        // Zero is a valid time, the Unix epoch, which local time eight hours ahead of UTC shows as
        // 08:00.
        QCOMPARE(inferTaskCreatedAtFromId(QStringLiteral("task-0")), std::optional<QString>(u"1970-01-01 08:00"_s));
        QVERIFY(inferTaskCreatedAtFromId(QStringLiteral("task-%1").arg(kMaxClockMicros)));
        // The number may be negative, which gives an id with two dashes; the limit is the same on
        // both sides of the epoch.
        QVERIFY(inferTaskCreatedAtFromId(QStringLiteral("task-%1").arg(-kMaxClockMicros)));
        QVERIFY(!inferTaskCreatedAtFromId(QStringLiteral("task-99999999999999999999")));
        QVERIFY(!inferTaskCreatedAtFromId(QStringLiteral("board-123")));
        QVERIFY(!inferTaskCreatedAtFromId(QStringLiteral("task-")));
        // Never throws, whatever the map holds.
        const Json wrongKinds = Json::parse(R"({"createdAt":5,"id":[],"due":"2024-01-01"})");
        // The numeric createdAt and the list in id are passed over here and the due date is used,
        // whereas TaskItem::fromJson throws on a numeric createdAt.
        QCOMPARE(resolveTaskCreatedAt(wrongKinds), QStringLiteral("2024-01-01 00:00"));
        QCOMPARE(resolveTaskCreatedAt(Json::array()), QString());
    }

    void laneRepair_data() {
        QTest::addColumn<QString>("columns");
        QTest::addColumn<QString>("expected");
        // x names no board and is removed, the lane this empties goes too, and b1 and b3, which no
        // lane names, each get a new lane at the end.
        QTest::newRow("stale ids and empty lanes") << R"([["b2","x"],["x"]])" << "(b2)(b1)(b3)";
        QTest::newRow("none stored") << "null" << "(b1)(b2)(b3)";
        // A repeated id stays, so a board can stand twice in a lane; the repair drops unknown ids
        // and adds missing boards but does not remove duplicates.
        QTest::newRow("kept order, duplicate kept") << R"([["b3","b1","b3"],[]])" << "(b3,b1,b3)(b2)";
    }
    void laneRepair() {
        QFETCH(QString, columns);
        QFETCH(QString, expected);
        Json map = Json::parse(R"({"id":"w","name":"W","description":""})");
        map["boards"] = Json::array({board("b1"), board("b2"), board("b3")});
        map["boardColumns"] = Json::parse(columns.toStdString());
        const TaskWorkspace space = TaskWorkspace::fromJson(map);
        QCOMPARE(lanes(space.boardColumns), expected);
        // Repaired lanes must need no second repair, or each load and save would change the
        // workspace.
        QCOMPARE(TaskWorkspace::fromJson(space.toJson()), space);
    }

    void spaceAndBoardRoundTrip() {
        Json boardMap = board("b1");
        boardMap["tasks"] = Json::array({taskMap(R"({"id":"t2"})"), taskMap()});
        Json map = Json::parse(R"({"id":"w","name":"W","description":"d"})");
        map["boards"] = Json::array({boardMap});
        const TaskWorkspace space = TaskWorkspace::fromJson(map);
        QCOMPARE(space.boards.first().tasks.size(), 2);
        QCOMPARE(space.boards.first().tasks.first().id, QStringLiteral("t2"));
        const Json written = space.toJson();
        const QByteArray head = R"({"id":"w","name":"W","description":"d","boards":[{"id":"b1","name")";
        const QByteArray columns = R"([["b1"]])";
        QCOMPARE(QByteArray::fromStdString(written.dump()).left(head.size()), head);
        // The map held no boardColumns, yet one lane for b1 is written, since reading adds lanes
        // for boards that have none.
        QCOMPARE(QByteArray::fromStdString(written["boardColumns"].dump()), columns);
        QCOMPARE(TaskWorkspace::fromJson(written), space);

        const TaskWorkspace renamed = space.copyWith({.name = u"New"_s});
        QCOMPARE(renamed.name, QStringLiteral("New"));
        QCOMPARE(renamed.id, space.id);
        QCOMPARE(renamed.boards, space.boards);
        // An empty list that is given clears the tasks, unlike a field left out, which keeps its
        // old value as the boards of renamed do.
        const TaskBoard emptied = space.boards.first().copyWith({.tasks = QList<TaskItem>()});
        QVERIFY(emptied.tasks.isEmpty());
        QCOMPARE(emptied.name, QStringLiteral("B"));
    }

    void copyWithNormalises() {
        // The stored importance low and colour #112233 differ from what priority high alone would
        // give, so a value derived anew by accident would show.
        const TaskItem task = TaskItem::fromJson(taskMap(kHighTask));

        // A new priority alone keeps colour, importance and urgency.
        const TaskItem lowered = task.copyWith({.priority = u"low"_s});
        QCOMPARE(lowered.priority, QStringLiteral("low"));
        QCOMPARE(lowered.colorHex, QStringLiteral("#112233"));
        QCOMPARE(lowered.importance, QStringLiteral("low"));
        QCOMPARE(lowered.urgency, QStringLiteral("high"));

        // Given values go through the normalisers with the resulting priority and due date.
        const TaskItem changed = task.copyWith({.priority = u"urgent"_s, .importance = u"?"_s,
                                                .urgency = u"?"_s, .due = u" 2000-01-01 "_s,
                                                .colorHex = u"bad"_s});
        QCOMPARE(changed.priority, QStringLiteral("urgent"));
        // "?" is no known level, so importance falls to high for this priority and urgency follows
        // the new due date, long past. With the old empty due date urgency would be low.
        QCOMPARE(changed.importance, QStringLiteral("high"));
        QCOMPARE(changed.urgency, QStringLiteral("high"));
        // copyWith stores due as given, blanks included, whereas fromJson trims it; the blanks did
        // not keep the date from counting as past.
        QCOMPARE(changed.due, QStringLiteral(" 2000-01-01 "));
        QCOMPARE(changed.colorHex, QStringLiteral("#6F95E8"));
        QCOMPARE(changed.quadrantOrder, task.quadrantOrder);

        // 0 is a real order and must replace the stored 2, not be taken for an unset value.
        const TaskItem done = task.copyWith({.quadrantOrder = 0, .completed = true});
        QCOMPARE(done.quadrantOrder, std::optional<std::int64_t>(0));
        QVERIFY(isTaskCompleted(done));
        QCOMPARE(done.createdAt, task.createdAt);
    }

    void completion() {
        TaskItem task;
        task.status = QStringLiteral("done");
        QVERIFY(isTaskCompleted(task));
        // A set completed wins over the status. Once it is reset the status decides again, and
        // only the exact text done counts, so "Done" does not.
        task.completed = false;
        QVERIFY(!isTaskCompleted(task));
        task.status = QStringLiteral("Done");
        task.completed.reset();
        QVERIFY(!isTaskCompleted(task));
    }

    void dueDate_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDate>("expected");  // invalid stands for none
        QTest::newRow("plain") << "2024-02-03" << QDate(2024, 2, 3);
        QTest::newRow("padded") << " 2024-02-03 \t" << QDate(2024, 2, 3);
        // Parts out of range roll over instead of failing: 2024 is a leap year, so 30 February is
        // one day after the 29th, 1 March.
        QTest::newRow("day rolls over") << "2024-02-30" << QDate(2024, 3, 1);
        QTest::newRow("day zero") << "2024-03-00" << QDate(2024, 2, 29);
        QTest::newRow("month 13") << "2024-13-01" << QDate(2025, 1, 1);
        QTest::newRow("month zero") << "2024-00-15" << QDate(2023, 12, 15);
        QTest::newRow("both overflow") << "2023-12-32" << QDate(2024, 1, 1);
        // Month 99 is 8 years and 3 months, so March 2032. Day 99 is 98 days after 1 March; March,
        // April and May take 92 of them, and the 6 left lead to 7 June.
        QTest::newRow("month 99") << "2024-99-99" << QDate(2032, 6, 7);
        // Overflowing values are accepted, but the shape is strict: two digits for month and day,
        // and nothing but blanks after them.
        QTest::newRow("short parts") << "2024-2-3" << QDate();
        QTest::newRow("date-time") << "2024-02-03T10:00" << QDate();
        QTest::newRow("empty") << "" << QDate();
    }
    void dueDate() {
        QFETCH(QString, text);
        QFETCH(QDate, expected);
        const auto date = parseTaskDueDate(text);
        QCOMPARE(date.value_or(QDate()), expected);
    }
};

QTEST_GUILESS_MAIN(TestTaskModels)
#include "test_task_models.moc"
