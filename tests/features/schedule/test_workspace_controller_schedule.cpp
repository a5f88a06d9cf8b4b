/*
 * Drives the schedule actions of a workspace controller and checks the events, categories and
 * preferences left in its state. One controller serves nearly every test: init() empties only the
 * event list between tests, so categories, workspaces and preferences carry over and a test that
 * depends on them sets its own. The clock and time zone are pinned before the first test, because
 * creation stamps and reminder instants are compared as exact text. Tests go through schedule(),
 * then look events up again by id. The damaged-file test instead builds controllers of its own
 * over a root on disk.
 */
#include <QDir>
#include <QSignalSpy>
#include <QtTest>

#include <ctime>

#include "workspace/workspace_controller.h"
#include "features/schedule/actions/workspace_controller_schedule.h"
#include "core/support/clock.h"
#include "features/schedule/domain/schedule_rules.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "support/temp_root.h"
#include "support/workspace_fixture.h"

using namespace vantory;

namespace {

using Harness = test::TestController;

// Gives a one-day event from 09:00 to 10:00 with no reminder, linked task or repeat unless the
// caller asks. Tests change single fields afterwards; one that moves the date alone leaves endDate
// where it was.
ScheduleEventInput input(const QString& title, const QString& date, const QString& repeat = QStringLiteral("none")) {
    ScheduleEventInput in;
    in.title = title;
    in.date = date;
    in.time = QStringLiteral("09:00");
    in.endDate = date;
    in.endTime = QStringLiteral("10:00");
    in.repeat = repeat;
    in.type = QStringLiteral("待办");
    return in;
}

// Returns a reference into the list passed in, so it holds only until that state is replaced. A
// caller that compares across an edit must take a copy, as the shared-id test does with its first
// event.
const ScheduleEvent& eventOf(const WorkspaceState& s, const QString& id) {
    for (const ScheduleEvent& e : s.events) {
        if (e.id == id) {
            return e;
        }
    }
    // qFatal ends the process, which is why no return follows the loop; a wrong id stops the whole
    // run, not just one test. Use hasEvent where absence is a valid outcome.
    qFatal("no event %s", qPrintable(id));
}

bool hasEvent(const WorkspaceState& s, const QString& id) {
    return std::any_of(s.events.cbegin(), s.events.cend(), [&](const ScheduleEvent& e) { return e.id == id; });
}

// The input that reproduces the stored event, as the editor hands it back unchanged.
ScheduleEventInput inputOf(const ScheduleEvent& e) {
    // The values are matched to the fields of ScheduleEventInput by position, so this order must
    // follow its declaration. Two neighbouring strings swapped here would still compile and hand
    // back a changed event.
    return {e.title, e.date, e.time, e.endDate, e.endTime, e.allDay, e.autoCompleteWhenPastEnd, e.reminderAt,
            e.repeat, e.type, e.description, e.owner, e.linkedTaskId, e.done};
}

}  // namespace

class WorkspaceControllerScheduleTest : public QObject {
    Q_OBJECT

    Harness h;

private slots:
    // The zone is set before the local QDateTime below is built, and tzset makes the C library
    // reread it. The clock takes microseconds, hence milliseconds times 1000. It stands at 10:00
    // on 5 March 2024 in Berlin, the createdAt text expected later.
    void initTestCase() {
        qputenv("TZ", "Europe/Berlin");
        tzset();
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
    }
    // Clears events only. Ids such as "-r1" are derived from the parent, so leftovers would not
    // clash by name, but tests that count events or expect an empty list need this start.
    void init() { h.setState(h.state().copyWith({.events = QList<ScheduleEvent>{}})); }
    void cleanupTestCase() { Clock::setFixedNowMicros(std::nullopt); }

    // A title of blanks creates nothing and emits no signal. A valid one is trimmed, and its daily
    // copies get the parent id plus "-r" and their number. Copy n lies n days after the parent: 30
    // January plus 1 is the 31st, plus 6 is 5 February. The reminder moves by the same number of
    // days, keeping its 08:45.
    void createBuildsTheSeries() {
        QSignalSpy changed(&h, &WorkspaceController::changed);
        QVERIFY(!h.schedule().createEvent(input(QStringLiteral("  "), QStringLiteral("2024-01-30"))));
        QCOMPARE(changed.count(), 0);

        ScheduleEventInput in = input(QStringLiteral(" 晨会 "), QStringLiteral("2024-01-30"), QStringLiteral("daily"));
        in.reminderAt = QStringLiteral("2024-01-30 08:45");
        const QString id = *h.schedule().createEvent(in);
        const ScheduleEvent& parent = eventOf(h.state(), id);
        QCOMPARE(parent.title, QStringLiteral("晨会"));
        QCOMPARE(parent.seriesId, id);
        QCOMPARE(parent.reminderAt, QStringLiteral("2024-01-30T08:45:00.000"));
        QCOMPARE(parent.createdAt, QStringLiteral("2024-03-05 10:00"));
        QCOMPARE(eventOf(h.state(), id + "-r1").date, QStringLiteral("2024-01-31"));
        QCOMPARE(eventOf(h.state(), id + "-r6").date, QStringLiteral("2024-02-05"));
        QCOMPARE(eventOf(h.state(), id + "-r6").reminderAt, QStringLiteral("2024-02-05T08:45:00.000"));
    }

    // Times are compared only when both dates are equal. From 18:00 on the 1st to 08:30 on the 3rd
    // is a valid span and is left alone; on a single day 08:30 would precede 18:00, so the end
    // becomes 19:00.
    void multiDayEndTimeBelongsToTheEndDate() {
        ScheduleEventInput in = input(QStringLiteral("出差"), QStringLiteral("2024-03-01"));
        in.time = QStringLiteral("18:00");
        in.endDate = QStringLiteral("2024-03-03");
        in.endTime = QStringLiteral("08:30");
        const QString id = *h.schedule().createEvent(in);
        QCOMPARE(eventOf(h.state(), id).endTime, QStringLiteral("08:30"));
        in.endDate = in.date;  // one day: an end before the start moves to an hour after it
        h.schedule().updateEvent(id, in);
        QCOMPARE(eventOf(h.state(), id).endTime, QStringLiteral("19:00"));
    }

    // Moving a parent keeps its length and shifts the series with it. The event covers 1 to 3
    // March, two days apart, so a move to the 10th ends on the 12th. The first weekly copy follows
    // seven days later, from the 17th to the 19th.
    void moveKeepsTheSpanOfParentAndCopies() {
        ScheduleEventInput in = input(QStringLiteral("展会"), QStringLiteral("2024-03-01"), QStringLiteral("weekly"));
        in.endDate = QStringLiteral("2024-03-03");
        const QString id = *h.schedule().createEvent(in);
        h.schedule().moveEventToDate(QStringLiteral("2024-03-10"), id);
        QCOMPARE(eventOf(h.state(), id).endDate, QStringLiteral("2024-03-12"));
        QCOMPARE(eventOf(h.state(), id + "-r1").date, QStringLiteral("2024-03-17"));
        QCOMPARE(eventOf(h.state(), id + "-r1").endDate, QStringLiteral("2024-03-19"));

        // The arguments are the date first, then the id; both are strings, so the compiler would
        // not catch a swap. The copy stays marked as generated after its own move, and the next
        // one remains at 24 March, two weeks after the parent.
        h.schedule().moveEventToDate(QStringLiteral("2024-03-20"), id + "-r1");  // a copy moves alone
        QVERIFY(eventOf(h.state(), id + "-r1").generated);
        QCOMPARE(eventOf(h.state(), id + "-r2").date, QStringLiteral("2024-03-24"));
    }

    // Every edit of the parent rebuilds its copies: their own titles and deletions are lost, while
    // done and delivery marks survive under conditions. The daily series starts on 1 March, so r1
    // is the 2nd, r2 the 3rd and r3 the 4th. The steps build on each other, so their order
    // matters.
    void parentEditsRebuildCopiesButKeepTheirMarks() {
        ScheduleEventInput in = input(QStringLiteral("站会"), QStringLiteral("2024-03-01"), QStringLiteral("daily"));
        in.reminderAt = QStringLiteral("2024-03-01T08:45:00.000");
        const QString id = *h.schedule().createEvent(in);
        const QString r1 = id + "-r1", r2 = id + "-r2", r3 = id + "-r3";
        h.schedule().toggleEventDone(true, r1);
        h.schedule().markEventReminderNotified(r1, QStringLiteral("2024-03-02T08:45:03.000"));
        ScheduleEventInput copyEdit = inputOf(eventOf(h.state(), r3));
        copyEdit.title = QStringLiteral("站会（改）");
        h.schedule().updateEvent(r3, copyEdit);
        QCOMPARE(eventOf(h.state(), r3).title, QStringLiteral("站会（改）"));
        QCOMPARE(eventOf(h.state(), id).title, QStringLiteral("站会"));
        h.schedule().deleteEvent(r2);
        QVERIFY(!hasEvent(h.state(), r2));

        // The trailing blank is trimmed, so the stored title does not change at all. Saving the
        // parent is still enough to restore r2 and to overwrite the title given to r3.
        in.title = QStringLiteral("站会 ");  // a typo fix
        h.schedule().updateEvent(id, in);
        QVERIFY(hasEvent(h.state(), r2));  // a deleted copy comes back
        QCOMPARE(eventOf(h.state(), r3).title, QStringLiteral("站会"));
        QVERIFY(eventOf(h.state(), r1).done);
        QCOMPARE(eventOf(h.state(), r1).reminderNotifiedAt, QStringLiteral("2024-03-02T08:45:03.000"));

        // Done and delivered are kept by different rules. Moving the reminder from 08:45 to 08:30
        // clears the delivery mark, since the new instant has not been announced, but says nothing
        // about the work being done.
        in.reminderAt = QStringLiteral("2024-03-01T08:30:00.000");  // a new lead: delivered again
        h.schedule().updateEvent(id, in);
        QVERIFY(eventOf(h.state(), r1).done);
        QVERIFY(eventOf(h.state(), r1).reminderNotifiedAt.isEmpty());

        // With the series starting on 3 March, the id ending in "-r1" stands for the 4th instead
        // of the 2nd. The mark belonged to the 2nd, so it must not pass to the new day merely
        // because the id is the same.
        in.date = QStringLiteral("2024-03-03");  // r1's day leaves the series
        h.schedule().updateEvent(id, in);
        QVERIFY(!eventOf(h.state(), r1).done);

        // Without a repeat the copies go and only the parent is left, so deleting it empties the
        // list.
        in.repeat = QStringLiteral("none");
        h.schedule().updateEvent(id, in);
        QVERIFY(!hasEvent(h.state(), r1));
        h.schedule().deleteEvent(id);
        QVERIFY(h.state().events.isEmpty());
    }

    // The mark depends on the instant, not on its spelling. The rows cover equal text, the
    // editor's form without seconds, a UTC text, a shift of one minute and a removed reminder;
    // only the last two lose the mark.
    void deliveryMarkFollowsTheReminderInstant_data() {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("edited");
        QTest::addColumn<bool>("kept");
        QTest::newRow("same text") << "2024-03-01T08:45:00.000" << "2024-03-01T08:45:00.000" << true;
        QTest::newRow("same, spelt by the editor") << "2024-03-01T08:45:00.000" << "2024-03-01 08:45" << true;
        QTest::newRow("UTC passed through") << "2024-03-01T07:45:00.000Z" << "2024-03-01T07:45:00.000Z" << true;
        QTest::newRow("one minute later") << "2024-03-01T08:45:00.000" << "2024-03-01T08:46:00.000" << false;
        QTest::newRow("removed") << "2024-03-01T08:45:00.000" << "" << false;
    }
    // Creates with one spelling, marks as delivered, then updates with the other. The comparison
    // with the stored text also shows that a UTC reminder keeps its Z and is not rewritten as
    // local time.
    void deliveryMarkFollowsTheReminderInstant() {
        QFETCH(QString, stored);
        QFETCH(QString, edited);
        QFETCH(bool, kept);
        ScheduleEventInput in = input(QStringLiteral("复盘"), QStringLiteral("2024-03-01"));
        in.reminderAt = stored;
        const QString id = *h.schedule().createEvent(in);
        QCOMPARE(eventOf(h.state(), id).reminderAt, stored);
        h.schedule().markEventReminderNotified(id, QStringLiteral("2024-03-01T08:45:02.000"));
        QVERIFY(!eventOf(h.state(), id).reminderNotifiedAt.isEmpty());
        in.reminderAt = edited;
        h.schedule().updateEvent(id, in);
        QCOMPARE(!eventOf(h.state(), id).reminderNotifiedAt.isEmpty(), kept);
    }

    // The spy is made after the event is created, so it counts only what the mark does. Text that
    // is not an instant must leave the state unannounced.
    void markNotifiedIgnoresUnreadableInstants() {
        const QString id = *h.schedule().createEvent(input(QStringLiteral("A"), QStringLiteral("2024-03-01")));
        QSignalSpy changed(&h, &WorkspaceController::changed);
        h.schedule().markEventReminderNotified(id, QStringLiteral("soon"));
        QCOMPARE(changed.count(), 0);
    }

    // The link is the task id in linkedTaskId. Toggling the event changes the task in both
    // directions, so a task can be reopened from the schedule too.
    void doneIsMirroredToTheLinkedTask() {
        TaskItem task;
        task.id = QStringLiteral("t1");
        task.title = QStringLiteral("发布");
        task.status = QStringLiteral("planned");
        h.setState(h.state().copyWith(
            {.workspaces = QList<TaskWorkspace>{{"s1", "工作", {}, {TaskBoard{"b1", "计划", {}, {}, {task}}}, {{"b1"}}}}}));
        ScheduleEventInput in = input(QStringLiteral("发布"), QStringLiteral("2024-03-01"));
        in.linkedTaskId = QStringLiteral("t1");
        const QString id = *h.schedule().createEvent(in);
        h.schedule().toggleEventDone(true, id);
        QVERIFY(isTaskCompleted(h.state().workspaces.first().boards.first().tasks.first()));
        h.schedule().toggleEventDone(false, id);
        QVERIFY(!isTaskCompleted(h.state().workspaces.first().boards.first().tasks.first()));
    }

    // Events stored under one id (a hand edit, a sync tool's merge) are read as events of their
    // own: an edit or a delete of one leaves the other as it was.
    void eventsStoredUnderOneIdChangeAlone() {
        test::TempRoot root;
        root.write("schedule/events.json", R"([{"id": "a", "title": "甲", "date": "2024-03-01", "time": "09:00"},
                                              {"id": "a", "title": "乙", "date": "2024-03-02", "time": "09:00"}])");
        h.setState(h.state().copyWith({.events = ScheduleModuleStorage::read(root.path(), {})}));
        QCOMPARE(h.state().events.size(), 2);
        // A copy, not a reference: the edit and the delete below replace the list, and this value
        // is what the untouched event is compared with.
        const ScheduleEvent first = h.state().events.at(0);
        const QString second = h.state().events.at(1).id;
        QCOMPARE(first.title, QStringLiteral("甲"));
        QVERIFY(first.id != second);

        ScheduleEventInput edit = inputOf(eventOf(h.state(), second));
        edit.title = QStringLiteral("乙（改）");
        h.schedule().updateEvent(second, edit);
        QCOMPARE(eventOf(h.state(), first.id), first);
        QCOMPARE(eventOf(h.state(), second).title, QStringLiteral("乙（改）"));
        h.schedule().deleteEvent(second);
        QCOMPARE(h.state().events, QList<ScheduleEvent>{first});
    }

    // Categories are stored as one string, name then "::" then colour. The test follows creation,
    // renaming and deletion in order, and each step relies on the list the previous one left.
    void categories() {
        h.setState(h.state().copyWith({.scheduleCategories = QStringList{"待办::#2D68C4", "Work::#123456"}}));
        const QString todo = *h.schedule().createEvent(input(QStringLiteral("A"), QStringLiteral("2024-03-01")));
        ScheduleEventInput lower = input(QStringLiteral("B"), QStringLiteral("2024-03-01"));
        lower.type = QStringLiteral("work");
        const QString work = *h.schedule().createEvent(lower);

        // Names are compared after trimming and without regard to case, so both of these are
        // duplicates. A new colour is stored in capitals: #7b61c9 becomes #7B61C9.
        QVERIFY(!h.schedule().createCategory(QStringLiteral(" 待办 "), QStringLiteral("#C48A2D")));
        QVERIFY(!h.schedule().createCategory(QStringLiteral("WORK"), QString()));
        QVERIFY(h.schedule().createCategory(QStringLiteral("学习"), QStringLiteral("#7b61c9")));
        QCOMPARE(h.state().scheduleCategories.last(), QStringLiteral("学习::#7B61C9"));

        // The order is colour, new name, old name. A rename also rewrites the type of the events
        // that carried the old name, otherwise they would point to a category no longer listed.
        h.schedule().updateCategory(QStringLiteral("#1D7F88"), QStringLiteral("日常"), QStringLiteral("待办"));
        QCOMPARE(h.state().scheduleCategories.first(), QStringLiteral("日常::#1D7F88"));
        QCOMPARE(eventOf(h.state(), todo).type, QStringLiteral("日常"));
        // A change of case alone is accepted: the duplicate check must not count the category
        // being renamed against itself.
        h.schedule().updateCategory(QStringLiteral("#123456"), QStringLiteral("work"), QStringLiteral("Work"));
        QCOMPARE(h.state().scheduleCategories.at(1), QStringLiteral("work::#123456"));

        // Deleting compares names with exact case, unlike creating. The event typed "Work" goes
        // with its category, while the one typed "work" stays, as does the event that now belongs
        // to the renamed first category.
        h.schedule().updateCategory(QStringLiteral("#123456"), QStringLiteral("Work"), QStringLiteral("work"));
        ScheduleEventInput exact = input(QStringLiteral("C"), QStringLiteral("2024-03-01"));
        exact.type = QStringLiteral("Work");
        const QString exactId = *h.schedule().createEvent(exact);
        const QString otherCase = *h.schedule().createEvent(lower);
        h.schedule().deleteCategory(QStringLiteral("Work"));
        QCOMPARE(h.state().scheduleCategories, (QStringList{"日常::#1D7F88", "学习::#7B61C9"}));
        QVERIFY(!hasEvent(h.state(), exactId));
        QVERIFY(hasEvent(h.state(), otherCase));
        QVERIFY(hasEvent(h.state(), todo));
        Q_UNUSED(work);
    }

    // A schedule file the load cannot take as it is stays byte for byte, with a broken copy
    // beside it and the load naming both, until the user changes what it holds; nothing of the
    // seed takes its place. The user's change is saved over it.
    void damagedScheduleFileIsKeptUntilTheScheduleChanges_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("shown");  // events, or categories, read from it
        Json eleven = Json::array();
        // Builds e1 to e11 with dates from 2024-05-01 to 2024-05-11; the added zero keeps the days
        // at two digits.
        for (int i = 1; i <= 11; ++i) {
            eleven.push_back({{"id", "e" + std::to_string(i)}, {"title", "T" + std::to_string(i)},
                              {"date", "2024-05-" + std::string(i < 10 ? "0" : "") + std::to_string(i)}});
        }
        const QByteArray events = QByteArray::fromStdString(encodePrettyJson(eleven));
        QTest::newRow("events cut in half") << QStringLiteral("events.json") << events.left(events.size() / 2) << 0;
        QTest::newRow("events not a list") << QStringLiteral("events.json") << QByteArray(R"({"events": []})") << 0;
        QTest::newRow("events of the wrong types")
            << QStringLiteral("events.json")
            << QByteArray(R"([{"id": "a", "title": "A", "done": "no"}, {"id": "b", "title": "B", "date": "2024-05-01"}])")
            << 1;
        // Both category rows expect three, though their texts hold at most one whole entry, so the
        // list shown cannot come from the file. In the row of wrong types above, only event b is
        // readable, hence one.
        QTest::newRow("categories cut") << QStringLiteral("categories.json") << QByteArray("[\"Work::#123456\", \"Ho") << 3;
        QTest::newRow("categories not a list")
            << QStringLiteral("categories.json") << QByteArray("{\"Work\": \"#123456\"}") << 3;
    }
    void damagedScheduleFileIsKeptUntilTheScheduleChanges() {
        QFETCH(QString, name);
        QFETCH(QByteArray, content);
        QFETCH(int, shown);
        const bool events = name == u"events.json";
        const QString file = QStringLiteral("schedule/") + name;
        test::WorkspaceFixture fx;
        fx.configureRoot();
        { WorkspaceController seeding; seeding.load(); }
        // Written once the seeding controller has been destroyed, so that controller cannot save
        // over the damaged text.
        fx.write(file, content);
        // Lists the directory anew on each call, so the same lambda can show later that saving
        // made no second copy.
        const auto copies = [&] {
            return QDir(fx.rootFile(QStringLiteral("schedule"))).entryList({name + QStringLiteral(".broken-*")}, QDir::Files);
        };

        WorkspaceController c;
        c.load();
        QCOMPARE(events ? c.state().events.size() : c.state().scheduleCategories.size(), shown);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(fx.read(QStringLiteral("schedule/") + copies().first()), content);
        QCOMPARE(c.state().scheduleUnreadableFiles.size(), 1);
        const QString said = c.state().scheduleUnreadableFiles.first();
        QVERIFY2(said.startsWith(file + QStringLiteral(": ")) && said.contains(QStringLiteral("schedule/") + copies().first()),
                 qPrintable(said));
        // Other changes are saved; the file stays as it is.
        c.schedule().updatePreferences(false, std::nullopt);
        // This save has something to write, yet the damaged file must come through it unchanged,
        // since nothing in the schedule data itself was touched.
        c.persist();
        QCOMPARE(fx.read(file), content);

        if (events) {
            QVERIFY(c.schedule().createEvent(input(QStringLiteral("新"), QStringLiteral("2024-06-01"))));
        } else {
            QVERIFY(c.schedule().createCategory(QStringLiteral("学习"), QStringLiteral("#7b61c9")));
        }
        c.persist();
        QVERIFY(fx.read(file) != content);
        QCOMPARE(copies().size(), 1);
        QCOMPARE(fx.read(QStringLiteral("schedule/") + copies().first()), content);
        // A fresh controller proves that the rewritten file loads without complaint. It holds what
        // was shown plus the new item: one readable event and one added make two, so the
        // unreadable event survives only in the broken copy.
        WorkspaceController again;
        again.load();
        QCOMPARE(again.state().scheduleUnreadableFiles, QStringList());
        QCOMPARE(events ? again.state().events.size() : again.state().scheduleCategories.size(), shown + 1);
        if (!events) QCOMPARE(again.state().scheduleCategories.last(), QStringLiteral("学习::#7B61C9"));
    }

    // An empty optional means leave as is: the first call turns completed events off and must not
    // touch the due items, the second sets both.
    void preferences() {
        h.schedule().updatePreferences(false, std::nullopt);
        QVERIFY(!h.state().preferences.scheduleShowCompletedEvents);
        QVERIFY(h.state().preferences.scheduleShowTaskDueItems);
        h.schedule().updatePreferences(true, false);
        QVERIFY(h.state().preferences.scheduleShowCompletedEvents);
        QVERIFY(!h.state().preferences.scheduleShowTaskDueItems);
    }
};

// The guiless main creates a core application only, enough for signals without a display. The moc
// include is needed because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(WorkspaceControllerScheduleTest)
#include "test_workspace_controller_schedule.moc"
