/*
 * Checks the schedule rules as plain functions: reminder texts, recurrence, completion, day load,
 * layout geometry, date stepping, labels and calendar listings. A slot whose name ends in _data
 * fills a table, and QtTest then runs the slot of the same name once for each row, reading the
 * columns by name. initTestCase fixes the time zone before any of them, because many expected
 * texts depend on local clock time. Events come from a few small builders, and the current moment
 * is passed in as an argument, so results don't depend on when the tests run.
 */
#include <QtTest>

#include <ctime>

#include "features/schedule/domain/schedule_rules.h"

using namespace vantory;

// QtTest keeps column values in QVariant, so the types used in addColumn and QFETCH are declared
// to the meta-type system. The macro has to stand at global scope, outside any namespace, which is
// why the names are fully qualified. Lists of these types then work as columns too.
Q_DECLARE_METATYPE(vantory::ScheduleEvent)
Q_DECLARE_METATYPE(vantory::MinuteRange)
Q_DECLARE_METATYPE(vantory::DayColumn)
Q_DECLARE_METATYPE(vantory::ScheduleViewMode)

namespace {

// An empty endDate means a single-day event, so the end date falls back to the start date. Events
// built here share the id "e"; tests that tell events apart overwrite it, and those that look at
// the series set seriesId along with it.
ScheduleEvent timed(const QString& date, const QString& time, const QString& endTime, const QString& endDate = {}) {
    ScheduleEvent e;
    e.id = QStringLiteral("e");
    e.seriesId = e.id;
    e.date = date;
    e.endDate = endDate.isEmpty() ? date : endDate;
    e.time = time;
    e.endTime = endTime;
    e.repeat = QStringLiteral("none");
    e.title = QStringLiteral("会议");
    e.type = QStringLiteral("待办");
    return e;
}

// Goes through timed() with empty times, so dates, ids and type follow the same defaults, and then
// sets the flag.
ScheduleEvent allDay(const QString& date, const QString& endDate = {}) {
    ScheduleEvent e = timed(date, QString(), QString(), endDate);
    e.allDay = true;
    return e;
}

// Read in the process time zone, so the same arguments mean another instant elsewhere. Data slots
// may call it because QtTest runs initTestCase first.
QDateTime local(int y, int m, int d, int h, int min) { return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime); }

// Turns compact texts into events on one day, 2024-05-01, in the order given. A span is either
// "allday" or "HH:MM-HH:MM"; a text without the dash would make parts.at(1) go out of range.
QList<ScheduleEvent> ranges(const QStringList& spans) {
    QList<ScheduleEvent> events;
    for (const QString& span : spans) {
        if (span == u"allday") {
            events.append(allDay(QStringLiteral("2024-05-01")));
        } else {
            const QStringList parts = span.split(u'-');
            events.append(timed(QStringLiteral("2024-05-01"), parts.at(0), parts.at(1)));
        }
    }
    return events;
}

}  // namespace

// QtTest finds the private slots through the meta-object and runs them in declaration order,
// pairing each with its _data slot if there is one. A function outside this section would not run
// as a test.
class ScheduleRulesTest : public QObject {
    Q_OBJECT

private slots:
    // Berlin is one hour ahead of UTC in winter and two in summer. The local times expected
    // further down are worked out with these offsets, so another zone would break them even where
    // no clock change is involved.
    void initTestCase() {
        // A zone with daylight saving, so calendar arithmetic across the switch is exercised.
        qputenv("TZ", "Europe/Berlin");
        // The C library may have read TZ already; tzset() makes it take up the new value before
        // any local time is computed.
        tzset();
    }

    // A text without a zone stays local and gains seconds and milliseconds, while one with an
    // offset is turned into UTC and marked with Z. Text that can't be read gives an empty string
    // in both output columns, not an error.
    void reminderTexts_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("normalized");
        QTest::addColumn<QString>("shown");
        QTest::newRow("local with space") << "2024-05-01 09:00" << "2024-05-01T09:00:00.000" << "2024-05-01 09:00";
        // 09:00 at +02:00 is 07:00 UTC, and Berlin summer time brings it back to 09:00 for
        // display.
        QTest::newRow("offset becomes UTC") << "2024-05-01T09:00+02:00" << "2024-05-01T07:00:00.000Z"
                                            << "2024-05-01 09:00";
        // In January the offset is one hour, so 07:45 UTC shows as 08:45. The stored text stays as
        // it was.
        QTest::newRow("UTC shown on the local clock") << "2024-01-10T07:45:00.000Z" << "2024-01-10T07:45:00.000Z"
                                                      << "2024-01-10 08:45";
        // Six fraction digits must survive, although padding to milliseconds is what the other
        // rows get.
        QTest::newRow("microseconds kept") << "2024-05-01T09:00:00.123456" << "2024-05-01T09:00:00.123456"
                                           << "2024-05-01 09:00";
        QTest::newRow("date only") << "2024-05-01" << "2024-05-01T00:00:00.000" << "2024-05-01 00:00";
        QTest::newRow("garbage") << "x" << "" << "";
        QTest::newRow("blank") << "   " << "" << "";
    }
    // The formatter receives the raw input and not the normalized text, so it has to cope with
    // each of these forms by itself.
    void reminderTexts() {
        QFETCH(QString, input);
        QFETCH(QString, normalized);
        QFETCH(QString, shown);
        QCOMPARE(normalizeReminderAt(input), normalized);
        QCOMPARE(formatScheduleReminderDateTime(input), shown);
    }

    // A daily parent yields six copies, one for each following day. The parent is marked done and
    // already notified on purpose: copies must start out open and with their reminder still to
    // fire. The run from 29 March to 3 April 2024 passes both the month end and the clock change
    // of 31 March.
    void dailyCopiesFollowTheCalendarAcrossMonthEndAndDst() {
        ScheduleEvent parent = timed(QStringLiteral("2024-03-28"), QStringLiteral("09:00"), QStringLiteral("10:00"));
        parent.id = QStringLiteral("event-1");
        parent.seriesId = parent.id;
        parent.repeat = QStringLiteral("daily");
        parent.reminderAt = QStringLiteral("2024-03-28T08:45:00.000");
        parent.reminderNotifiedAt = QStringLiteral("2024-03-28T08:45:01.000");
        parent.done = true;
        const QList<ScheduleEvent> copies = buildGeneratedRecurringEvents(parent);
        QCOMPARE(copies.size(), 6);
        const QStringList dates = {"2024-03-29", "2024-03-30", "2024-03-31", "2024-04-01", "2024-04-02", "2024-04-03"};
        // Id suffixes count from 1, so the copy at index 0 is event-1-r1, dated 2024-03-29. The
        // seriesId still points to the parent, which ties the copies together.
        for (int n = 0; n < 6; ++n) {
            const ScheduleEvent& copy = copies.at(n);
            QCOMPARE(copy.id, QStringLiteral("event-1-r%1").arg(n + 1));
            QCOMPARE(copy.seriesId, QStringLiteral("event-1"));
            QCOMPARE(copy.date, dates.at(n));
            QCOMPARE(copy.endDate, dates.at(n));
            // 15 minutes before the start, also on the day the clocks go forward.
            QCOMPARE(copy.reminderAt, dates.at(n) + QStringLiteral("T08:45:00.000"));
            QVERIFY(copy.generated);
            QVERIFY(!copy.done);
            QVERIFY(copy.reminderNotifiedAt.isEmpty());
        }
        // A generated copy must not produce copies of its own, or a series would multiply each
        // time it is expanded.
        QVERIFY(buildGeneratedRecurringEvents(copies.first()).isEmpty());
        // 30 February doesn't exist, so there is no day to count from and the result is an empty
        // list.
        parent.date = QStringLiteral("2024-02-30");
        QVERIFY(buildGeneratedRecurringEvents(parent).isEmpty());
    }

    // The two-day span moves as a whole: 30 to 31 January becomes 6 to 7 February, and the fourth
    // copy starts on 27 February. The reminder is half an hour before the start and is stored in
    // UTC.
    void weeklyCopiesKeepSpanAndReminderLead() {
        ScheduleEvent parent = timed(QStringLiteral("2024-01-30"), QStringLiteral("14:00"), QStringLiteral("15:00"),
                                     QStringLiteral("2024-01-31"));
        parent.repeat = QStringLiteral("weekly");
        parent.reminderAt = QStringLiteral("2024-01-30T12:30:00.000Z");  // 13:30 local
        const QList<ScheduleEvent> copies = buildGeneratedRecurringEvents(parent);
        QCOMPARE(copies.size(), 4);
        QCOMPARE(copies.at(0).date, QStringLiteral("2024-02-06"));
        QCOMPARE(copies.at(0).endDate, QStringLiteral("2024-02-07"));
        QCOMPARE(copies.at(3).date, QStringLiteral("2024-02-27"));
        // Compared as local text, while the next check makes sure the copy keeps the parent's UTC
        // form instead of switching to a local one.
        QCOMPARE(formatScheduleReminderDateTime(copies.at(3).reminderAt), QStringLiteral("2024-02-27 13:30"));
        QVERIFY(copies.at(3).reminderAt.endsWith(u'Z'));
    }

    // A lead across a daylight-saving switch stays on the wall clock ("a day before at 09:00"),
    // for repeat copies and for moves alike, whatever zone the reminder was stored in.
    void reminderLeadKeepsItsWallClockTime_data() {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("reminder");
        QTest::addColumn<QString>("newDate");
        QTest::addColumn<QString>("shown");
        // Clocks go forward on 2027-03-28, so the day before 09:00 has only 23 real hours.
        // Subtracting 24 elapsed hours would put the reminder at 08:00 on the 27th; the expected
        // 09:00 shows that the lead is counted in calendar days and clock time.
        QTest::newRow("a day before, into summer time")
            << "2027-03-21" << "2027-03-20T09:00:00.000" << "2027-03-28" << "2027-03-27 09:00";
        // The opposite case: the day is 25 hours long, and a lead of 24 elapsed hours would give
        // 10:00.
        QTest::newRow("a day before, into winter time")
            << "2027-10-24" << "2027-10-23T09:00:00.000" << "2027-10-31" << "2027-10-30 09:00";
        // Here the old lead spans the switch and the new one doesn't. Measured in elapsed time it
        // is a week less one hour, which would move the reminder to 10:00.
        QTest::newRow("a week before, reminder itself across the switch")
            << "2027-04-01" << "2027-03-25T09:00:00.000" << "2027-04-08" << "2027-04-01 09:00";
        // 08:00 UTC on 20 March is 09:00 in Berlin, so the lead has to be worked out after
        // conversion to local time.
        QTest::newRow("stored in UTC") << "2027-03-21" << "2027-03-20T08:00:00.000Z" << "2027-03-28"
                                       << "2027-03-27 09:00";
        QTest::newRow("moved back over the switch")
            << "2027-03-28" << "2027-03-27T09:00:00.000" << "2027-03-21" << "2027-03-20 09:00";
        QTest::newRow("microseconds kept") << "2027-03-21" << "2027-03-20T09:00:00.000250" << "2027-03-28"
                                           << "2027-03-27 09:00";
    }
    // The event's own time is passed back as the new time, so the date alone moves. The shown text
    // leaves out zone and fraction, hence the two further checks: the result ends in Z exactly
    // when the input did, and the 250 microseconds remain in the row that has them.
    void reminderLeadKeepsItsWallClockTime() {
        QFETCH(QString, date);
        QFETCH(QString, reminder);
        QFETCH(QString, newDate);
        QFETCH(QString, shown);
        ScheduleEvent event = timed(date, QStringLiteral("09:00"), QStringLiteral("10:00"));
        event.reminderAt = reminder;
        const QString shifted = shiftReminderAt(event, newDate, event.time);
        QCOMPARE(formatScheduleReminderDateTime(shifted), shown);
        QCOMPARE(shifted.endsWith(u'Z'), reminder.endsWith(u'Z'));
        QCOMPARE(shifted.endsWith(QStringLiteral("250")), reminder.endsWith(QStringLiteral("250")));
    }

    // Runs the same rule through the recurrence builder and compares the stored text. The first
    // copy starts on the switch day itself, the second a week later in summer time, and both keep
    // 09:00 the day before.
    void weeklyCopyOnTheSwitchDayKeepsTheReminderTime() {
        ScheduleEvent parent = timed(QStringLiteral("2027-03-21"), QStringLiteral("09:00"), QStringLiteral("10:00"));
        parent.repeat = QStringLiteral("weekly");
        parent.reminderAt = QStringLiteral("2027-03-20T09:00:00.000");
        const QList<ScheduleEvent> copies = buildGeneratedRecurringEvents(parent);
        QCOMPARE(copies.size(), 4);
        QCOMPARE(copies.at(0).date, QStringLiteral("2027-03-28"));
        QCOMPARE(copies.at(0).reminderAt, QStringLiteral("2027-03-27T09:00:00.000"));
        QCOMPARE(copies.at(1).reminderAt, QStringLiteral("2027-04-03T09:00:00.000"));
    }

    // The end moment itself counts as past: 09:59 is still open and 10:00 is complete.
    void completion_data() {
        QTest::addColumn<ScheduleEvent>("event");
        QTest::addColumn<QDateTime>("now");
        QTest::addColumn<bool>("completed");
        const ScheduleEvent sameDay = timed("2024-05-01", "09:00", "10:00");
        QTest::newRow("before the end") << sameDay << local(2024, 5, 1, 9, 59) << false;
        QTest::newRow("at the end") << sameDay << local(2024, 5, 1, 10, 0) << true;
        // The end time is earlier in the day than the start time, so comparing times without dates
        // would complete the event too early. It ends at 08:00 on 3 March, and neither of the
        // midnights before that closes it.
        const ScheduleEvent threeDays = timed("2024-03-01", "09:00", "08:00", "2024-03-03");
        QTest::newRow("multi-day, first midnight") << threeDays << local(2024, 3, 2, 0, 0) << false;
        QTest::newRow("multi-day, end day before end time") << threeDays << local(2024, 3, 3, 7, 59) << false;
        QTest::newRow("multi-day, at its end") << threeDays << local(2024, 3, 3, 8, 0) << true;
        // An all-day event lasts through its whole last day, so 23:59 on 2 March is open and
        // midnight after it is complete.
        const ScheduleEvent days = allDay("2024-03-01", "2024-03-02");
        QTest::newRow("all-day, last day") << days << local(2024, 3, 2, 23, 59) << false;
        QTest::newRow("all-day, after") << days << local(2024, 3, 3, 0, 0) << true;
    }
    // Each row is checked in three states. With neither flag set the event stays open even past
    // its end; with auto-complete the clock decides; with done set it is complete even before its
    // end.
    void completion() {
        QFETCH(ScheduleEvent, event);
        QFETCH(QDateTime, now);
        QFETCH(bool, completed);
        QVERIFY(!scheduleEventIsCompleted(event, now));  // without auto-complete only done counts
        event.autoCompleteWhenPastEnd = true;
        QCOMPARE(scheduleEventIsCompleted(event, now), completed);
        event.autoCompleteWhenPastEnd = false;
        event.done = true;
        QVERIFY(scheduleEventIsCompleted(event, now));
    }

    // Ranges are minutes since midnight, and free time is looked for between 480 and 1260, that is
    // 08:00 to 21:00. The busy sum isn't limited to that window.
    void dayLoad_data() {
        QTest::addColumn<QStringList>("spans");
        QTest::addColumn<QList<MinuteRange>>("free");
        QTest::addColumn<int>("busy");
        QTest::addColumn<int>("conflicts");
        QTest::addColumn<QString>("label");
        QTest::newRow("none") << QStringList{} << QList<MinuteRange>{{480, 1260}} << 0 << 0 << "空闲";
        QTest::newRow("one hour") << QStringList{"09:00-10:00"} << QList<MinuteRange>{{480, 540}, {600, 1260}} << 60
                                  << 0 << "较轻";
        // The gaps of 10 minutes before 08:10 and 20 minutes before 09:20 are dropped, while the
        // one-hour gap in the row above is kept. Busy time is 50 plus 40 minutes.
        QTest::newRow("short gaps are no slots") << QStringList{"08:10-09:00", "09:20-10:00"}
                                                 << QList<MinuteRange>{{600, 1260}} << 90 << 0 << "较轻";
        // Overlapping time counts once: 09:00 to 13:00 is 240 minutes, not 180 plus 120. With a
        // conflict present, the day gets the top label at 240 minutes.
        QTest::newRow("overlap") << QStringList{"09:00-12:00", "11:00-13:00"}
                                 << QList<MinuteRange>{{480, 540}, {780, 1260}} << 240 << 1 << "很满";
        // This row and the next fix the lower limit of the middle label: 179 minutes is still
        // light, 180 is not.
        QTest::newRow("179 minutes") << QStringList{"09:00-11:59"} << QList<MinuteRange>{{480, 540}, {719, 1260}} << 179
                                     << 0 << "较轻";
        QTest::newRow("180 minutes") << QStringList{"09:00-12:00"} << QList<MinuteRange>{{480, 540}, {720, 1260}} << 180
                                     << 0 << "忙碌";
        QTest::newRow("360 minutes") << QStringList{"09:00-15:00"} << QList<MinuteRange>{{480, 540}, {900, 1260}} << 360
                                     << 0 << "很满";
        // An early event leaves the window free but still adds its 60 minutes to the load.
        QTest::newRow("outside the window") << QStringList{"06:00-07:00"} << QList<MinuteRange>{{480, 1260}} << 60 << 0
                                            << "较轻";
        // An all-day event takes the full 1440 minutes, leaves no free slot, and conflicts with
        // the timed event beside it. The timed hour adds nothing on top.
        QTest::newRow("all-day") << QStringList{"allday", "09:00-10:00"} << QList<MinuteRange>{} << 1440 << 1 << "很满";
    }
    // QTEST compares a value with the column named in its second argument for the current row, so
    // that column needs no QFETCH.
    void dayLoad() {
        QFETCH(QStringList, spans);
        const QList<ScheduleEvent> events = ranges(spans);
        QTEST(scheduleFreeSlots(events), "free");
        QTEST(scheduleBusyMinutes(events), "busy");
        QTEST(scheduleConflictCount(events), "conflicts");
        QTEST(scheduleDayLoad(events).label, "label");
    }

    // The timeline runs from 360 to 1380, 06:00 to 23:00, and 12 pixels of the height don't belong
    // to it. An offset becomes a start time rounded to a quarter of an hour, normally with a
    // one-hour slot.
    void timelineSlot_data() {
        QTest::addColumn<double>("offset");
        QTest::addColumn<double>("height");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("end");
        const double h = 1032;  // 1020 px of timeline: one pixel a minute
        QTest::newRow("top") << 0.0 << h << 360 << 420;
        // Offsets above the timeline are held at its first slot instead of giving a time before
        // 06:00.
        QTest::newRow("above the top") << -50.0 << h << 360 << 420;
        // 360 plus 200 is 560, and the nearest quarter is 555, or 09:15.
        QTest::newRow("rounds to a quarter") << 200.0 << h << 555 << 615;
        // Starting at 22:30 leaves half an hour, so the slot is cut short at 23:00.
        QTest::newRow("22:30") << 990.0 << h << 1350 << 1380;
        // From 22:45 a mere 15 minutes would be left. The start is then pulled back to 22:00 to
        // give a full hour, and a click at the very bottom ends the same way.
        QTest::newRow("22:45") << 1005.0 << h << 1320 << 1380;
        QTest::newRow("bottom") << h - 12 << h << 1320 << 1380;
        // A height of 12 leaves a timeline of zero pixels, where scaling the offset would divide
        // by zero. The first slot is expected instead.
        QTest::newRow("no room at all") << 5.0 << 12.0 << 360 << 420;
    }
    void timelineSlot() {
        QFETCH(double, offset);
        QFETCH(double, height);
        const MinuteRange slot = scheduleTimelineSlotForOffset(offset, height);
        QTEST(slot.start, "start");
        QTEST(slot.end, "end");
    }

    // Each result holds a zero-based column and the number of columns its width is divided by,
    // listed in the order of the input ranges.
    void dayColumns_data() {
        QTest::addColumn<QList<MinuteRange>>("ranges");
        QTest::addColumn<QList<DayColumn>>("columns");
        // Two ranges start at 540, and the shorter one takes column 0 although it comes second in
        // the input. It ends at 600, so the third range can reuse that column.
        QTest::newRow("long one beside two") << QList<MinuteRange>{{540, 720}, {540, 600}, {600, 660}}
                                             << QList<DayColumn>{{1, 2}, {0, 2}, {0, 2}};
        // The last range meets the long one alone, so it gets half the width, while the three that
        // overlap one another get a third each.
        QTest::newRow("three deep, one later")
            << QList<MinuteRange>{{540, 720}, {570, 630}, {585, 615}, {660, 690}}
            << QList<DayColumn>{{0, 3}, {1, 3}, {2, 3}, {1, 2}};
        // A range ending at 600 and one starting at 600 don't overlap, so both keep the full
        // width.
        QTest::newRow("touching") << QList<MinuteRange>{{540, 600}, {600, 660}} << QList<DayColumn>{{0, 1}, {0, 1}};
    }
    void dayColumns() {
        QFETCH(QList<MinuteRange>, ranges);
        QTEST(scheduleDayColumns(ranges), "columns");
    }

    // With a margin of 10 on both sides and gaps of 8, three tiles in 150 pixels get (150 - 20 -
    // 16) / 3 = 38 each, and tiles start 46 apart. At 30 pixels the same sum is negative, so the
    // width is held at 0.
    void tileGeometry() {
        QCOMPARE(scheduleTileWidth(150, 3), 38.0);
        QCOMPARE(scheduleTileLeft(150, 2, 3), 10 + 2 * 46.0);
        QCOMPARE(scheduleTileWidth(30, 3), 0.0);  // narrow grids never give negative widths
    }

    // Month and year steps keep the day number where they can and otherwise fall back to the last
    // day of the target month: 31 January becomes 28 or 29 February, never a day in March. Week
    // steps move seven days and keep the weekday.
    void stepping_data() {
        QTest::addColumn<QDate>("from");
        QTest::addColumn<ScheduleViewMode>("mode");
        QTest::addColumn<int>("direction");
        QTest::addColumn<QDate>("to");
        QTest::newRow("next month, short") << QDate(2025, 1, 31) << ScheduleViewMode::month << 1 << QDate(2025, 2, 28);
        QTest::newRow("next month, leap") << QDate(2024, 1, 31) << ScheduleViewMode::month << 1 << QDate(2024, 2, 29);
        QTest::newRow("previous month") << QDate(2025, 3, 31) << ScheduleViewMode::month << -1 << QDate(2025, 2, 28);
        QTest::newRow("into the next year") << QDate(2025, 12, 15) << ScheduleViewMode::month << 1 << QDate(2026, 1, 15);
        QTest::newRow("into the last year") << QDate(2025, 1, 15) << ScheduleViewMode::month << -1 << QDate(2024, 12, 15);
        QTest::newRow("next year from leap day") << QDate(2024, 2, 29) << ScheduleViewMode::year << 1 << QDate(2025, 2, 28);
        QTest::newRow("week from a Thursday") << QDate(2025, 3, 13) << ScheduleViewMode::week << 1 << QDate(2025, 3, 20);
        // The day reached is the one on which the clocks changed, 23 hours long, so the step has
        // to count dates and not hours.
        QTest::newRow("day back over DST") << QDate(2024, 4, 1) << ScheduleViewMode::day << -1 << QDate(2024, 3, 31);
    }
    void stepping() {
        QFETCH(QDate, from);
        QFETCH(ScheduleViewMode, mode);
        QFETCH(int, direction);
        QTEST(shiftScheduleSelectedDate(from, mode, direction), "to");
    }

    // Weeks run from Monday to Sunday around the given date: Wednesday 12 March 2025 gives 10-16.
    // The short form holds within one month; once a week leaves its month or year, both ends are
    // written in full.
    void rangeLabels_data() {
        QTest::addColumn<QDate>("date");
        QTest::addColumn<ScheduleViewMode>("mode");
        QTest::addColumn<QString>("label");
        QTest::newRow("year") << QDate(2025, 3, 10) << ScheduleViewMode::year << "2025";
        QTest::newRow("month") << QDate(2025, 3, 10) << ScheduleViewMode::month << "2025 / 03";
        QTest::newRow("week") << QDate(2025, 3, 12) << ScheduleViewMode::week << "2025 / 03 / 10-16";
        QTest::newRow("day") << QDate(2025, 3, 10) << ScheduleViewMode::day << "2025 / 03 / 10";
        QTest::newRow("week over a month end") << QDate(2025, 3, 31) << ScheduleViewMode::week
                                               << "2025 / 03 / 31 - 2025 / 04 / 06";
        QTest::newRow("week over a year end") << QDate(2025, 12, 31) << ScheduleViewMode::week
                                              << "2025 / 12 / 29 - 2026 / 01 / 04";
    }
    void rangeLabels() {
        QFETCH(QDate, date);
        QFETCH(ScheduleViewMode, mode);
        QTEST(scheduleRangeLabel(date, mode), "label");
    }

    // The grid is six full weeks, 42 days, whatever the month needs. 1 March 2025 is a Saturday,
    // so the grid opens on Monday 24 February and closes on 6 April.
    void calendarGrid() {
        const QList<QDate> days = scheduleCalendarDays(QDate(2025, 3, 10));
        QCOMPARE(days.first(), QDate(2025, 2, 24));
        QCOMPARE(days.last(), QDate(2025, 4, 6));
        QCOMPARE(days.size(), 42);
        // 16 March is a Sunday and must belong to the week that began six days earlier, not open a
        // new one.
        QCOMPARE(scheduleWeekDays(QDate(2025, 3, 16)).first(), QDate(2025, 3, 10));
        QCOMPARE(scheduleSelectedDateLabel(QDate(2025, 3, 10)), QStringLiteral("周一  2025-03-10"));
    }

    // A height of 18 has room for one line, 17 for none, and 60 for three. When the items don't
    // all fit, one line goes to the overflow text: five items at 60 show two and report three.
    void cellPreview_data() {
        QTest::addColumn<int>("items");
        QTest::addColumn<int>("height");
        QTest::addColumn<int>("shown");
        QTest::addColumn<QString>("overflow");
        QTest::newRow("overflow") << 5 << 60 << 2 << "还有3项目...";
        QTest::newRow("all fit") << 3 << 60 << 3 << "";
        QTest::newRow("one line") << 2 << 18 << 0 << "还有2项目...";
        // Without room for a single line even the overflow text is left out, though items are
        // hidden.
        QTest::newRow("too low") << 5 << 17 << 0 << "";
    }
    void cellPreview() {
        QFETCH(int, items);
        QFETCH(int, height);
        const CellPreview preview = scheduleCellPreview(items, height);
        QTEST(preview.shown, "shown");
        QTEST(preview.overflow, "overflow");
    }

    // The summary joins time, reminder and repeat with slashes. The time label adds dates when the
    // event spans several days, and shrinks to a single time when start and end are equal.
    void labels() {
        ScheduleEvent weekly = timed("2024-05-01", "09:00", "10:00");
        weekly.repeat = QStringLiteral("weekly");
        weekly.reminderAt = QStringLiteral("2024-05-01T08:45:00.000");
        QCOMPARE(scheduleEventSummaryLine(weekly), QStringLiteral("09:00 - 10:00 / 提醒 2024-05-01 08:45 / 每周"));
        QCOMPARE(scheduleEventTimeLabel(timed("2024-05-01", "09:00", "18:00", "2024-05-03")),
                 QStringLiteral("2024-05-01 09:00 - 2024-05-03 18:00"));
        QCOMPARE(scheduleEventTimeLabel(timed("2024-05-01", "09:00", "09:00")), QStringLiteral("09:00"));
        QCOMPARE(scheduleTypeLabel(QStringLiteral("focus")), QStringLiteral("专注"));
        QCOMPARE(scheduleColorForType(QStringLiteral("focus")), QStringLiteral("#2D68C4"));
        // Custom colors come as name and color joined by "::", and are looked up by the type's
        // name.
        QCOMPARE(scheduleColorForType(QStringLiteral("会议"), {QStringLiteral("会议::#7B61C9")}), QStringLiteral("#7B61C9"));
    }

    // The three tasks differ in one respect each: a plain one, one due on 30 February, and one
    // whose id contains the "::" that also separates the parts of a due item's id.
    void taskDueItems() {
        TaskItem dated;
        dated.id = QStringLiteral("t1");
        dated.title = QStringLiteral("发布");
        dated.status = QStringLiteral("planned");
        dated.due = QStringLiteral("2024-05-01");
        TaskItem rolled = dated;
        rolled.id = QStringLiteral("t2");
        rolled.due = QStringLiteral("2024-02-30");
        TaskItem odd = dated;
        odd.id = QStringLiteral("a::b");
        const TaskWorkspace space{"s1", "工作", {}, {TaskBoard{"b1", "季度计划", {}, {}, {dated, rolled, odd}}}, {}};
        const QDateTime now = local(2024, 5, 1, 12, 0);

        ScheduleViewFilter filter;
        // The word occurs in the board's title and in none of the task titles, so a match proves
        // that the search reaches the board name.
        filter.search = QStringLiteral("季度");
        const QList<ScheduleEvent> found = visibleScheduleEvents({}, {space}, filter, now);
        QCOMPARE(found.size(), 2);  // the day that does not exist is left out
        QCOMPARE(found.first().id, QStringLiteral("task_due::s1::b1::t1"));
        QCOMPARE(found.first().owner, QStringLiteral("工作 / 季度计划"));
        QCOMPARE(scheduleTaskDueEventLink(found.first())->taskId, QStringLiteral("t1"));
        // The item is listed all the same, but its id splits into too many parts to be traced back
        // to a task, so no link is returned.
        QVERIFY(!scheduleTaskDueEventLink(found.last()));

        // Due items don't belong to this category, so choosing it hides them.
        filter.category = QStringLiteral("待办");
        QVERIFY(visibleScheduleEvents({}, {space}, filter, now).isEmpty());
        // Clearing search and category first leaves the switch as the sole reason for the empty
        // result.
        filter = {};
        filter.showTaskDueItems = false;
        QVERIFY(visibleScheduleEvents({}, {space}, filter, now).isEmpty());
    }

    // A task shows on the calendar when its due text is a day as the boards read it, and only on
    // a day that exists: one past the month's end would match no calendar cell.
    void taskDueItemsNeedADueDay_data() {
        // Surrounding blanks are ignored, but the rest must be exactly a four-digit year and
        // two-digit month and day. A time after the date makes the task disappear from the
        // calendar instead of being cut off.
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("listed");
        QTest::newRow("a day") << "2024-05-01" << true;
        QTest::newRow("padded") << " 2024-05-01 " << true;
        QTest::newRow("blank") << " " << false;
        QTest::newRow("past the month's end") << "2024-02-30" << false;
        QTest::newRow("with a time") << "2024-05-01T09:00" << false;
        QTest::newRow("with a time after a blank") << "2024-05-01 09:00" << false;
        QTest::newRow("short fields") << "2024-5-1" << false;
    }
    void taskDueItemsNeedADueDay() {
        QFETCH(QString, due);
        TaskItem task;
        task.id = QStringLiteral("t1");
        task.title = QStringLiteral("发布");
        task.status = QStringLiteral("planned");
        task.due = due;
        const TaskWorkspace space{"s1", "工作", {}, {TaskBoard{"b1", "计划", {}, {}, {task}}}, {}};
        // There are no stored events and the filter is at its defaults, so anything visible must
        // come from the one task.
        QTEST(!visibleScheduleEvents({}, {space}, {}, local(2024, 5, 1, 12, 0)).isEmpty(), "listed");
    }

    // A task due item is known by its id alone: a stored event in a category named "task_due"
    // is still an event of its own, and its summary shows no board as its source.
    void taskDueItemsAreToldByTheirId_data() {
        // Ids and types are crossed: the "task_due::" prefix counts even under another type, and
        // the type "task_due" doesn't count without it.
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("type");
        QTest::addColumn<bool>("dueItem");
        QTest::addColumn<QString>("summary");
        QTest::newRow("made from a task") << "task_due::s1::b1::t1" << "task_due" << true << "全天 / 工作 / 计划";
        QTest::newRow("stored in a category named task_due") << "event-1" << "task_due" << false << "全天";
        QTest::newRow("the type's name without the separator") << "task_due-1" << "task_due" << false << "全天";
        QTest::newRow("a due item's id, another type") << "task_due::s1::b1::t2" << "待办" << true
                                                       << "全天 / 工作 / 计划";
    }
    void taskDueItemsAreToldByTheirId() {
        QFETCH(QString, id);
        QFETCH(QString, type);
        ScheduleEvent item = allDay(QStringLiteral("2024-05-01"));
        item.id = id;
        item.type = type;
        // The owner is set in every row, so its absence from a summary shows that it was left out
        // on purpose and not for lack of a value.
        item.owner = QStringLiteral("工作 / 计划");
        QTEST(isScheduleTaskDueEvent(item), "dueItem");
        QTEST(scheduleEventSummaryLine(item), "summary");
    }

    // A listing names its items by position in the lists it was made from, and keeps those
    // lists: what the caller changes afterwards never shows through it.
    void listingHoldsWhatItWasMadeFrom() {
        // The stored order is deliberately not by time, and the last event is done. Together with
        // the finished task t2 this gives the filter something to drop from both sources.
        QList<ScheduleEvent> events = {timed("2024-05-01", "10:00", "11:00"), allDay("2024-05-02"),
                                       timed("2024-05-01", "08:00", "09:00")};
        events[0].id = QStringLiteral("e1");
        events[1].id = QStringLiteral("e2");
        events[2].id = QStringLiteral("e3");
        events[2].done = true;
        TaskItem padded;
        padded.id = QStringLiteral("t1");
        padded.title = QStringLiteral("发布");
        padded.status = QStringLiteral("planned");
        padded.due = QStringLiteral(" 2024-05-01 ");
        TaskItem done = padded;
        done.id = QStringLiteral("t2");
        done.status = QStringLiteral("done");
        done.completed = true;
        done.due = QStringLiteral("2024-05-01");
        QList<TaskWorkspace> spaces = {{"s1", "工作", {}, {TaskBoard{"b1", "计划", {}, {}, {padded, done}}}, {}}};
        const QDateTime now = local(2024, 5, 1, 12, 0);

        ScheduleViewFilter filter;
        filter.showCompleted = false;
        const ScheduleListing listing(events, spaces, filter, now);
        // Events keep their stored order and the due items follow. e3 and t2 are missing because
        // completed entries are switched off.
        const QStringList listed = {"e1", "e2", "task_due::s1::b1::t1"};
        QCOMPARE(listing.size(), listed.size());
        // date() and type() have to agree with the full item from at(), since callers may use
        // either for the same position.
        for (qsizetype i = 0; i < listing.size(); ++i) {
            const ScheduleEvent item = listing.at(i);
            QCOMPARE(item.id, listed.at(i));
            QCOMPARE(listing.date(i), item.date);
            QCOMPARE(listing.type(i), item.type);
        }
        QCOMPARE(listing.at(2).date, QStringLiteral("2024-05-01"));
        QCOMPARE(listing.at(2).owner, QStringLiteral("工作 / 计划"));
        QCOMPARE(listing.toList(), visibleScheduleEvents(events, spaces, filter, now));
        // For a single day the order changes: the all-day due item comes before the timed event,
        // although it is last in the listing. e2 falls on the next day.
        QStringList day;
        for (const ScheduleEvent& item : listing.forDate(QDate(2024, 5, 1))) {
            day.append(item.id);
        }
        QCOMPARE(day, (QStringList{"task_due::s1::b1::t1", "e1"}));

        // Copying a Qt list shares its storage, so these copies still refer to the very data the
        // listing was made from.
        const QList<ScheduleEvent> sharedEvents = events;
        const QList<TaskWorkspace> sharedSpaces = spaces;
        QVERIFY(listing.madeFrom(sharedEvents, sharedSpaces));
        // A list rebuilt element by element has equal content but storage of its own, and is not
        // recognised. The check is therefore about identity, and a false answer doesn't prove that
        // the content differs.
        QVERIFY(!listing.madeFrom(QList<ScheduleEvent>(events.cbegin(), events.cend()), spaces));
        // Writing to a shared list detaches it first, so these changes go to fresh storage. The
        // listing and the two shared copies keep the old data.
        events[0].title = QStringLiteral("改过");
        events.removeLast();
        spaces[0].boards[0].tasks.clear();
        // One changed list is enough for a mismatch, so each is tried together with an unchanged
        // partner.
        QVERIFY(!listing.madeFrom(events, sharedSpaces));
        QVERIFY(!listing.madeFrom(sharedEvents, spaces));
        // Read after the changes: the old title, the cleared task and both entries of the day are
        // still there.
        QCOMPARE(listing.at(0).title, QStringLiteral("会议"));
        QCOMPARE(listing.at(2).linkedTaskId, QStringLiteral("t1"));
        QCOMPARE(listing.forDate(QDate(2024, 5, 1)).size(), 2);
    }
};

// Starts the tests with a QCoreApplication and no GUI, so they run without a display. The moc
// output is included after it because a class with Q_OBJECT defined in a .cpp file needs its
// meta-object code in the same translation unit.
QTEST_GUILESS_MAIN(ScheduleRulesTest)
#include "test_schedule_rules.moc"
