/*
 * Checks the sample state that WorkspaceSeed::build() makes: which dates follow the current day,
 * which stay fixed, and whether selections point at records that exist. The clock is pinned before
 * building when dates matter and is freed after each test. Another test swaps the home variables
 * of the process to show that the seed names the suggested root, while reading a root names that
 * root.
 */
#include "workspace/workspace_seed.h"
#include "workspace/workspace_store.h"
#include "core/support/clock.h"
#include "support/temp_root.h"

#include <QtTest>

using namespace vantory;

namespace {

// Built from local time because the expected dates are local calendar days; milliseconds times
// 1000 give the microseconds the clock takes.
std::int64_t localMicros(int y, int m, int d, int h, int min) {
    return QDateTime(QDate(y, m, d), QTime(h, min), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

// Returns a reference into the given state, so the state must outlive it. An unknown id ends the
// test program, since there is no event to refer to.
const ScheduleEvent& eventById(const WorkspaceState& s, const QString& id) {
    for (const ScheduleEvent& e : s.events) {
        if (e.id == id) {
            return e;
        }
    }
    qFatal("missing event");
}

}  // namespace

class TestWorkspaceSeed : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, so a pinned time cannot leak
    // into the next one.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void eventDatesFollowToday_data() {
        QTest::addColumn<qint64>("now");
        QTest::addColumn<QStringList>("expected");  // review, focus, r1, r2, personal
        // Relative to today the offsets are -1, 0, +7, +14 and +1 days: from 10 June they give 9,
        // 10, 17, 24 and 11 June.
        QTest::newRow("mid-year") << qint64(localMicros(2026, 6, 10, 12, 0))
                                  << QStringList{"2026-06-09", "2026-06-10", "2026-06-17", "2026-06-24", "2026-06-11"};
        // The same offsets cross into the next year, and 00:05 is close enough to midnight to show
        // a date not taken from local time.
        QTest::newRow("year end, just after midnight")
            << qint64(localMicros(2026, 12, 31, 0, 5))
            << QStringList{"2026-12-30", "2026-12-31", "2027-01-07", "2027-01-14", "2027-01-01"};
    }
    void eventDatesFollowToday() {
        QFETCH(qint64, now);
        QFETCH(QStringList, expected);
        Clock::setFixedNowMicros(now);
        const WorkspaceState s = WorkspaceSeed::build();
        const QStringList ids{"event-review", "event-focus", "event-focus-r1", "event-focus-r2", "event-personal"};
        for (int i = 0; i < ids.size(); ++i) {
            QCOMPARE(eventById(s, ids[i]).date, expected[i]);
        }
        // The first event carries its own id as the series id, and both repeats point back to it.
        for (const char* id : {"event-focus", "event-focus-r1", "event-focus-r2"}) {
            QCOMPARE(eventById(s, id).seriesId, QStringLiteral("event-focus"));
        }
        const ScheduleEvent& review = eventById(s, "event-review");
        QCOMPARE(review.createdAt, expected[0] + QStringLiteral(" 16:00"));
        QCOMPARE(review.updatedAt, expected[0] + QStringLiteral(" 17:10"));
        // The all-day event is stamped at midnight of its own day, not at the pinned time.
        QCOMPARE(eventById(s, "event-personal").createdAt, expected[4] + QStringLiteral(" 00:00"));
        QVERIFY(eventById(s, "event-personal").allDay);

        // Fixed samples do not move with today.
        QCOMPARE(eventById(s, "event-1").date, QStringLiteral("2026-03-21"));
        QCOMPARE(eventById(s, "event-1").createdAt, QString());
        QCOMPARE(s.workspaces.first().boards.first().tasks.first().createdAt, QStringLiteral("2026-03-21 10:58"));
        QCOMPARE(s.canvasWorkspaces.first().canvases.first().updatedAt, QStringLiteral("2026-03-21 10:32"));
    }

    void selectionsAndListsPointAtSeedRecords() {
        const WorkspaceState s = WorkspaceSeed::build();
        QCOMPARE(s.route, WorkspaceRoute::overview);
        QCOMPARE(s.routeOrder.size(), 8);
        QCOMPARE(s.workspaces.first().boardColumns,
                 (BoardColumns{{"board-mvp"}, {"board-desktop"}, {"board-personal"}}));
        QCOMPARE(s.activeBoardId, s.workspaces.first().boards.first().id);
        // The selection is compared with the order list, so the canvas listed first is the one
        // that is open.
        QCOMPARE(s.activeCanvasId, s.canvasWorkspaces.first().canvasOrder.first());
        QCOMPARE(s.activeNavSpaceId, s.navSpaces.first().id);
        QCOMPARE(s.itToolCategories.first().id, s.activeItToolCategoryId);
        QCOMPARE(s.scheduleCategories, (QStringList{"待办::#2D68C4", "重要::#C48A2D", "紧急::#C63B3B"}));
        QVERIFY(s.passwordVaults.isEmpty());
        const CanvasFile& canvas = s.canvasWorkspaces.first().canvases.first();
        QCOMPARE((*canvas.scene)["name"].get<std::string>(), std::string("Windows MVP IA"));
    }

    void canvasSeedIsFreshEachCall() {
        const auto a = buildCanvasSeedWorkspaces();
        const auto b = buildCanvasSeedWorkspaces();
        QCOMPARE(a, b);
        // The lists are equal in content, but each call makes its own scene object, so changing
        // one scene leaves the other as it was.
        QVERIFY(a.first().canvases.first().scene != b.first().canvases.first().scene);
    }

    // The seed names the suggested root, whatever root was configured: no root is remembered
    // across the process, and only a read names the root it read.
    void storageNamesTheSuggestedRootUntilARead() {
        test::TempRoot home;
        // The variables belong to the whole process, so their values are kept and put back at the
        // end.
        const QByteArray oldHome = qgetenv("HOME");
        const QByteArray oldProfile = qgetenv("USERPROFILE");
        qunsetenv("USERPROFILE");
        qputenv("HOME", home.path().toUtf8());
        const QString suggested = home.path() + QStringLiteral("/orvane.d");
        QCOMPARE(WorkspaceSeed::build().storage.path, suggested);
        const QString root = home.file(QStringLiteral("data"));
        WorkspaceStore::configureRoot(root, std::nullopt);
        QVERIFY(WorkspaceStore::validConfiguredRootPath());
        // Configuring a root must not change what the seed names; only the state read below
        // carries the new path.
        QCOMPARE(WorkspaceSeed::build().storage.path, suggested);
        const WorkspaceState read = WorkspaceStore::readRoot(root);
        QCOMPARE(read.storage.path, root);
        QCOMPARE(read.storage.attachmentPath, root + QStringLiteral("/notes"));
        qputenv("HOME", oldHome);
        // A null value means the variable was not set before, so it stays unset instead of
        // becoming empty.
        if (!oldProfile.isNull()) {
            qputenv("USERPROFILE", oldProfile);
        }
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceSeed)
#include "test_workspace_seed.moc"
