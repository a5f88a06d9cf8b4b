/*
 * Checks how schedule events are read from JSON, normalised, copied, written back and sorted,
 * along with the helper functions for times, dates, repeats, types and categories. Most tests feed
 * raw text to the reader or to one normaliser and compare the exact string that comes out.
 * Expected dates of 2024-05-06 that no input supplies come from the clock, which is pinned before
 * each test and released after it. The sorting test builds its events through the same JSON
 * reader, so its order also depends on the normalising checked earlier.
 */
#include "features/schedule/domain/schedule_models.h"
#include "core/support/clock.h"

#include <QtTest>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

// Goes through fromJson rather than filling fields, so defaults and normalising apply to the
// result. The extra text must hold a JSON object; id, title and date are set after parsing and so
// override the same keys in it.
ScheduleEvent eventOn(const char* id, const char* date, const char* extra = "{}") {
    Json map = Json::parse(extra);
    map["id"] = id;
    map["title"] = id;
    map["date"] = date;
    return ScheduleEvent::fromJson(map);
}

QString ids(const QList<ScheduleEvent>& events) {
    QStringList out;
    for (const ScheduleEvent& e : events) {
        out << e.id;
    }
    return out.join(u',');
}

}  // namespace

// Qt Test runs the private slots as tests and pairs each slot with the one of the same name ending
// in _data, running it once per row. Renaming one of a pair without the other breaks that link.
class TestScheduleModels : public QObject {
    Q_OBJECT

private slots:
    void init() {
        // The clock takes microseconds, hence the factor of 1000. Building the moment from local
        // noon keeps "today" at 2024-05-06 whatever time zone the test machine uses.
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 5, 6), QTime(12, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
    }
    // Qt Test calls this after a failed test too, so the pinned time cannot leak into later code.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void minimalEventReadsDefaults() {
        const ScheduleEvent timed = ScheduleEvent::fromJson(Json::parse(R"({"id":"e1","title":"T"})"));
        QCOMPARE(timed.date, u"2024-05-06"_s);
        QCOMPARE(timed.time, u"09:00"_s);
        // With nothing given, the end falls on the start day and one hour after the default start:
        // 09:00 becomes 10:00.
        QCOMPARE(timed.endDate, u"2024-05-06"_s);
        QCOMPARE(timed.endTime, u"10:00"_s);
        QCOMPARE(timed.repeat, u"none"_s);
        QCOMPARE(timed.type, u"待办"_s);
        QCOMPARE(timed.owner, u"You"_s);
        QCOMPARE(timed.createdAt, u"2024-05-06 09:00"_s);
        QCOMPARE(timed.updatedAt, timed.createdAt);
        QVERIFY(timed.seriesId.isEmpty() && timed.linkedTaskId.isEmpty() && timed.reminderAt.isEmpty()
                && timed.reminderNotifiedAt.isEmpty() && timed.description.isEmpty());
        QVERIFY(!timed.generated && !timed.done && !timed.autoCompleteWhenPastEnd && !timed.allDay);

        const ScheduleEvent allDay = ScheduleEvent::fromJson(Json::parse(R"({"id":"e1","title":"T","allDay":true})"));
        QCOMPARE(allDay.time, QString());
        QCOMPARE(allDay.endTime, QString());
        // An all-day event stores no start time, so createdAt uses midnight instead of the 09:00
        // default.
        QCOMPARE(allDay.createdAt, u"2024-05-06 00:00"_s);

        // createdAt is built from the stored start time, normalised as for a timed event.
        const ScheduleEvent late = ScheduleEvent::fromJson(Json::parse(R"({"id":"e","title":"T","date":"2024-01-02","time":"7:5"})"));
        QCOMPARE(late.createdAt, u"2024-01-02 07:05"_s);
        QCOMPARE(late.endTime, u"08:05"_s);
    }

    void fullEventRoundTripsInKeyOrder() {
        // The values mix padding, capitals and blanks to show which fields are cleaned: seriesId
        // is trimmed, repeat is lower-cased, type loses its colour part and a blank owner becomes
        // "You", while title keeps its spaces.
        const Json map = Json::parse(
            R"({"id":"e1","seriesId":" s ","linkedTaskId":" task-1 ","reminderAt":"2024-05-06T08:50:00.000",)"
            R"("reminderNotifiedAt":"","date":" 2024-05-06 ","time":"08:00","endDate":"2024-05-07","endTime":"09:30",)"
            R"("repeat":"Weekly","generated":true,"title":" T ","type":"Work::#112233","owner":"  ","done":true,)"
            R"("autoCompleteWhenPastEnd":true,"description":" d ","allDay":false,"createdAt":"","updatedAt":" 2024-05-06 10:00 "})");
        const ScheduleEvent e = ScheduleEvent::fromJson(map);
        QCOMPARE(e.seriesId, u"s"_s);
        QCOMPARE(e.linkedTaskId, u"task-1"_s);
        QCOMPARE(e.date, u"2024-05-06"_s);
        QCOMPARE(e.repeat, u"weekly"_s);
        QCOMPARE(e.title, u" T "_s);
        QCOMPARE(e.type, u"Work"_s);
        QCOMPARE(e.owner, u"You"_s);
        QCOMPARE(e.createdAt, QString());  // present and empty stays empty
        QCOMPARE(e.updatedAt, u"2024-05-06 10:00"_s);

        const Json written = e.toJson();
        QStringList keys;
        // The expected order is not alphabetical, so this also relies on Json keeping keys in the
        // order they were inserted.
        for (const auto& item : written.items()) {
            keys << QString::fromStdString(item.key());
        }
        QCOMPARE(keys.join(u','), u"id,seriesId,linkedTaskId,reminderAt,reminderNotifiedAt,date,time,endDate,endTime,"
                                  "repeat,generated,title,type,owner,done,autoCompleteWhenPastEnd,description,allDay,"
                                  "createdAt,updatedAt"_s);
        // Reading the written form again must change nothing, which means values that are already
        // normalised pass through the reader untouched.
        QCOMPARE(ScheduleEvent::fromJson(written), e);
    }

    void readerRejectsWrongKinds_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("no id") << R"({"title":"T"})";
        QTest::newRow("null title") << R"({"id":"e","title":null})";
        QTest::newRow("numeric date") << R"({"id":"e","title":"T","date":20240506})";
        QTest::newRow("text done") << R"({"id":"e","title":"T","done":"true"})";
        QTest::newRow("numeric time") << R"({"id":"e","title":"T","time":900})";
        QTest::newRow("list type") << R"({"id":"e","title":"T","type":["a"]})";
        QTest::newRow("numeric updatedAt") << R"({"id":"e","title":"T","updatedAt":1})";
        QTest::newRow("not a map") << R"(["e"])";
    }
    void readerRejectsWrongKinds() {
        QFETCH(QString, text);
        // A value of the wrong JSON kind throws instead of falling back to a default; defaults are
        // for absent keys, as the minimal event shows.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, ScheduleEvent::fromJson(Json::parse(text.toStdString())));
    }

    void copyWithStoresValuesAsGiven() {
        const ScheduleEvent e = eventOn("e", "2024-05-06");
        // Unlike the reader, copyWith does no normalising: "99:99" and "monthly" survive, and
        // endTime is not recomputed from the new time. An empty string counts as a given value and
        // clears updatedAt. The designated initialisers must stay in the order the fields are
        // declared.
        const ScheduleEvent c = e.copyWith({.time = u"99:99"_s, .repeat = u"monthly"_s, .done = true, .updatedAt = u""_s});
        QCOMPARE(c.time, u"99:99"_s);
        QCOMPARE(c.repeat, u"monthly"_s);
        QVERIFY(c.done);
        QCOMPARE(c.updatedAt, QString());
        QCOMPARE(c.createdAt, e.createdAt);
        QCOMPARE(c.endTime, e.endTime);
    }

    void startTime_data() {
        QTest::addColumn<QString>("time");
        QTest::addColumn<QString>("expected");
        QTest::newRow("short parts") << "7:5" << "07:05";
        QTest::newRow("padded") << " 23:59 " << "23:59";
        QTest::newRow("midnight") << "0:00" << "00:00";
        QTest::newRow("hour 24") << "24:00" << "09:00";
        QTest::newRow("minute 60") << "10:60" << "09:00";
        QTest::newRow("dot") << "9.30" << "09:00";
        QTest::newRow("no colon") << "930" << "09:00";
        QTest::newRow("seconds") << "09:30:00" << "09:00";
        QTest::newRow("empty") << "" << "09:00";
        QTest::newRow("stored") << "08:30" << "08:30";
        QTest::newRow("stored, 23:60") << "23:60" << "09:00";
        QTest::newRow("stored, 25:00") << "25:00" << "09:00";
        // These are full-width Unicode digits. Only the ASCII forms are read as a time, so the
        // text falls back to 09:00.
        QTest::newRow("wide digits") << QStringLiteral("\uFF10\uFF18:30") << "09:00";
        QTest::newRow("sign") << "+8:30" << "09:00";
    }
    void startTime() {
        QFETCH(QString, time);
        QFETCH(QString, expected);
        QCOMPARE(normalizeScheduleEventTime(time), expected);
        QCOMPARE(normalizeScheduleEventTime(time, true), QString());
        // Derives the minutes from the expected text: "07:05" gives 7 * 60 + 5 = 425. Unusable
        // input therefore has to yield 540, the minutes of 09:00.
        QCOMPARE(scheduleMinutesFromTime(time), expected.left(2).toInt() * 60 + expected.mid(3).toInt());
    }

    void minutesToTime() {
        // Values outside the day are clamped, not wrapped: -5 gives 00:00 and 1500 gives 23:59,
        // while 545 is 9 * 60 + 5.
        QCOMPARE(scheduleTimeFromMinutes(-5), u"00:00"_s);
        QCOMPARE(scheduleTimeFromMinutes(545), u"09:05"_s);
        QCOMPARE(scheduleTimeFromMinutes(1500), u"23:59"_s);
        QCOMPARE(scheduleMinutesFromTime(std::nullopt), 540);
    }

    void endTime_data() {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("expected");
        // An end that is not later than the start is replaced by the start plus 60 minutes, capped
        // within the day: 23:30 would reach 24:30, so 23:59 is used.
        QTest::newRow("late start caps") << "23:30" << "" << "23:59";
        QTest::newRow("end before start") << "08:00" << "07:00" << "09:00";
        // The end is normalised before comparing, so "8:0" equals 08:00 and counts as not later.
        QTest::newRow("end equals start") << "08:00" << "8:0" << "09:00";
        QTest::newRow("unusable end reads 09:00") << "08:00" << "25:00" << "09:00";
        QTest::newRow("unusable end before start") << "10:00" << "x" << "11:00";
        QTest::newRow("kept") << "08:00" << " 8:30 " << "08:30";
        QTest::newRow("unusable start") << "" << "" << "10:00";
    }
    void endTime() {
        QFETCH(QString, start);
        QFETCH(QString, end);
        QFETCH(QString, expected);
        QCOMPARE(normalizeScheduleEventEndTime(end, false, start), expected);
        QCOMPARE(normalizeScheduleEventEndTime(end, true, start), QString());
    }

    void endDate_data() {
        QTest::addColumn<QString>("end");
        QTest::addColumn<QString>("start");
        QTest::addColumn<QString>("expected");
        QTest::newRow("before start") << "2024-05-01" << "2024-05-03" << "2024-05-03";
        QTest::newRow("date-time cut to day") << "2024-05-04T10:00" << "2024-05-03" << "2024-05-04";
        // Only the days are compared; the earlier clock time on the same day does not matter.
        QTest::newRow("same day later time") << "2024-05-03T08:00" << "2024-05-03T20:00" << "2024-05-03";
        QTest::newRow("empty end") << " " << " 2024-05-03 " << "2024-05-03";
        QTest::newRow("unparseable end") << "soon" << "2024-05-03" << "2024-05-03";
        // A start that cannot be parsed is returned as it stands, even though the end is a valid
        // date.
        QTest::newRow("unparseable start") << "2024-05-09" << "someday" << "someday";
        // An empty start becomes the pinned today, 2024-05-06, and the end, being earlier, is
        // raised to it.
        QTest::newRow("no start") << "2024-05-01" << "" << "2024-05-06";
        QTest::newRow("compact end") << "20240510" << "2024-05-03" << "2024-05-10";
    }
    void endDate() {
        QFETCH(QString, end);
        QFETCH(QString, start);
        QFETCH(QString, expected);
        QCOMPARE(normalizeScheduleEventEndDate(end, start), expected);
    }

    void repeatAndType_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("repeat");
        QTest::addColumn<QString>("type");
        QTest::newRow("upper case") << " WEEKLY " << "weekly" << "WEEKLY";
        // Each text goes through both normalisers. "monthly" is not an accepted repeat and becomes
        // "none", yet as a type it is kept like any custom name.
        QTest::newRow("monthly") << "monthly" << "none" << "monthly";
        // Old built-in type names map to the current ones whatever their case, whereas custom
        // names such as "WEEKLY" keep theirs.
        QTest::newRow("legacy focus") << "Focus" << "none" << "待办";
        QTest::newRow("legacy review") << "review" << "none" << "待办";
        QTest::newRow("legacy sync") << "SYNC" << "none" << "重要";
        QTest::newRow("legacy personal") << "personal" << "none" << "紧急";
        QTest::newRow("task due") << "Task_Due" << "none" << "task_due";
        QTest::newRow("whole entry") << "Work::#112233" << "none" << "Work";
        QTest::newRow("empty") << "" << "none" << "待办";
        QTest::newRow("daily") << "daily" << "daily" << "daily";
    }
    void repeatAndType() {
        QFETCH(QString, text);
        QFETCH(QString, repeat);
        QFETCH(QString, type);
        QCOMPARE(normalizeScheduleEventRepeat(text), repeat);
        QCOMPARE(normalizeScheduleEventType(text), type);
    }

    void categoryEntries() {
        // Seven entries shrink to four. "work" repeats "Work" ignoring case, so the first one
        // wins, and the two entries without a name are dropped. A missing or invalid colour, as in
        // "focus::red", is filled from the name's default.
        QCOMPARE(normalizeScheduleCategories({u"Work::#a1b2c3"_s, u"work::#000000"_s, u"重要"_s, u"focus::red"_s,
                                              u"::#111111"_s, u"  "_s, u" Personal :: #c16455 "_s}),
                 (QStringList{u"Work::#A1B2C3"_s, u"重要::#C48A2D"_s, u"focus::#1D7F88"_s, u"personal::#C16455"_s}));
        QCOMPARE(scheduleCategoryEntryName(u"  a :: b :: c"_s), u"a"_s);
        QCOMPARE(scheduleCategoryEntryName(std::nullopt), QString());
        // Built-in names are only lower-cased here; they are not translated to the current type
        // names as normalizeScheduleEventType does.
        QCOMPARE(normalizeScheduleCategoryName(u" REVIEW::#111111"_s), u"review"_s);
        QCOMPARE(normalizeScheduleCategoryName(u"Mine"_s), u"Mine"_s);
        QCOMPARE(defaultScheduleCategoryColorHex(u"紧急"_s), u"#C63B3B"_s);
        // The entry's own colour is ignored; the default is looked up by name alone.
        QCOMPARE(defaultScheduleCategoryColorHex(u"Sync::#000000"_s), u"#C48A2D"_s);
        QCOMPARE(defaultScheduleCategoryColorHex(u"anything"_s), u"#2D68C4"_s);
        QCOMPARE(normalizeScheduleCategoryColorHex(u" #abcdef "_s, u"x"_s), u"#ABCDEF"_s);
        // Seven hex digits are one too many, so the fallback name supplies the colour.
        QCOMPARE(normalizeScheduleCategoryColorHex(u"#abcdefa"_s, u"personal"_s), u"#C16455"_s);
        QCOMPARE(normalizeScheduleCategoryColorHex(std::nullopt, u"focus"_s), u"#1D7F88"_s);
    }

    void sortOrder() {
        const QList<ScheduleEvent> events{
            eventOn("done", "2024-05-06", R"({"done":true,"allDay":true})"),
            eventOn("eight", "2024-05-06", R"({"time":"08:00"})"),
            eventOn("tie-a", "2024-05-06", R"({"time":"bad"})"),
            eventOn("allday", "2024-05-06", R"({"allDay":true})"),
            eventOn("tie-b", "2024-05-06", R"({"time":"09:00"})"),
            eventOn("earlier", "2024-05-05T23:00", R"({"time":"23:00"})"),
            eventOn("noDate", "not a date"),
            eventOn("old", "1960-01-01"),
            eventOn("epoch", "1970-01-01"),
        };
        // An unparseable date sorts before even 1960, so it is not treated as the 1970 epoch.
        // Within 2024-05-06 the all-day event leads, but a done one comes last despite being
        // all-day. The time "bad" reads as 09:00 and ties with tie-b, so those two keep their
        // input order.
        QCOMPARE(ids(sortScheduleEvents(events)), u"noDate,old,epoch,earlier,allday,eight,tie-a,tie-b,done"_s);
        QVERIFY(sortScheduleEvents({}).isEmpty());
    }
};

// The class with Q_OBJECT lives in this source file, so the generated moc code has to be included
// after its definition.
QTEST_GUILESS_MAIN(TestScheduleModels)
#include "test_schedule_models.moc"
