// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/frame/overview_dashboard.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/boards_module.h"
#include "support/ui_harness.h"

#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QtTest>

#include <memory>

using namespace vantory;
using R = WorkspaceRoute;
using M = OverviewModule;

// Drives the overview page of a real shell window and checks its module cards: their count lines,
// layout, search filtering and buttons. The clock is pinned to one day and one fixed workspace
// state is loaded before the shell is shown, so every expected number follows from that fixture.
// Most tests build a harness that finds the dashboard and adds a search field; the first-paint
// test uses the base harness with an event filter on the application instead. Changing a fixture
// count means changing the expected lines and the digit searches with it.
Q_DECLARE_METATYPE(vantory::OverviewModule)

namespace {

// Leaving completed out keeps it unset, so only status speaks for the task. The due date equals
// the pinned day on purpose: if due dates leaked into the schedule count, the seven tasks would
// turn its 2 into 9.
TaskItem task(const QString& id, const QString& status, std::optional<bool> completed = std::nullopt) {
    TaskItem t;
    t.id = id;
    t.title = id;
    t.status = status;
    t.completed = completed;
    t.due = QStringLiteral("2024-05-04");  // due dates are never counted as events
    return t;
}

TaskBoard board(const QString& id, QList<TaskItem> tasks) {
    TaskBoard b;
    b.id = id;
    b.name = id;
    b.tasks = std::move(tasks);
    return b;
}

ScheduleEvent scheduleEvent(const QString& id, const QString& date) {
    ScheduleEvent e;
    e.id = id;
    e.seriesId = id;
    e.date = date;
    e.title = id;
    return e;
}

// Item ids are the category id plus an index, so c1 with 4 items gives c10 to c13 and c2 with 6
// gives c20 to c25, without clashes.
NavCategory category(const QString& id, int items) {
    NavCategory c;
    c.id = id;
    c.name = id;
    for (int i = 0; i < items; ++i) {
        c.items.append(NavItem{.id = id + QString::number(i), .title = QStringLiteral("link")});
    }
    return c;
}

// Today is pinned to 2024-05-04 (Asia/Shanghai).
constexpr std::int64_t kToday = 1714795200LL * 1000000;  // 2024-05-04 12:00 +08:00

// Counts: 2 spaces, 3 boards, 4 open tasks (of 7), 1 folder, 3 notes, 2 of 5 events today,
// 1 navigator space, 10 links.
WorkspaceState knownState(const WorkspaceState& base) {
    TaskWorkspace a{.id = QStringLiteral("space-a"), .name = QStringLiteral("A")};
    // t1 and t3 are open and t2 is done. t4 and t5 set completed against their status; together
    // with t6 the expected total of 4 holds only if exactly one of these two counts as open.
    // Treating either sign as done would give 3, and demanding both would give 5.
    a.boards = {board(QStringLiteral("b1"), {task("t1", "todo"), task("t2", "done"), task("t3", "doing")}),
                board(QStringLiteral("b2"), {task("t4", "todo", true), task("t5", "done", false)})};
    TaskWorkspace b{.id = QStringLiteral("space-b"), .name = QStringLiteral("B")};
    b.boards = {board(QStringLiteral("b3"), {task("t6", "todo"), task("t7", "done")})};
    QList<NoteEntry> notes;
    for (int i = 0; i < 3; ++i) {
        notes.append(NoteEntry{.id = QStringLiteral("notes/n%1.note").arg(i), .folderId = QStringLiteral("notes/f")});
    }
    // Only the fields named here are replaced; the rest comes from the loaded base state. e4 lacks
    // zero padding and e5 has a leading space, so the expected 2 events today also shows that such
    // near matches of the date do not count.
    return base.copyWith({
        .route = R::overview,
        .workspaces = QList<TaskWorkspace>{a, b},
        .navSpaces = QList<NavSpace>{NavSpace{.id = QStringLiteral("nav-space-default"), .name = QStringLiteral("默认")}},
        .folders = QList<NoteFolder>{NoteFolder{.id = QStringLiteral("notes/f"), .name = QStringLiteral("f")}},
        .notes = notes,
        .events = QList<ScheduleEvent>{scheduleEvent("e1", "2024-05-04"), scheduleEvent("e2", "2024-05-04"), scheduleEvent("e3", "2024-05-03"),
                                       scheduleEvent("e4", "2024-5-4"), scheduleEvent("e5", " 2024-05-04")},
        .navCategories = QList<NavCategory>{category("c1", 4), category("c2", 6)},
    });
}

struct Harness : test::ShellHarness {
    // The known state is set after load and before showShell, so the shell is first shown with the
    // fixture's counts. The search field is a child of the shell, which therefore deletes it, and
    // typing reaches the dashboard only once the field is bound to the shell state.
    Harness() {
        fx.configureRoot();
        controller.load();
        controller.setState(knownState(controller.state()));
        showShell();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
        dashboard = shell->findChild<OverviewDashboard*>();
        QVERIFY(dashboard);
        search = new QLineEdit(shell.get());
        shell->shellState().bindGlobalSearchField(search);
    }
    // Clears the field and then enters the query one UTF-16 unit at a time, so the filter is
    // driven through the widget as by a user. An empty query sends no keys at all. The final
    // settle lets the filter take effect before the caller checks the cards.
    void type(const QString& query) {
        search->clear();
        for (QChar c : query) {
            if (c.unicode() < 0x80) {
                QTest::keyClick(search, c.toLatin1());
            } else {
                // Chinese text arrives from the input method as committed text.
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QCoreApplication::sendEvent(search, &commit);
            }
        }
        settle();
    }

    OverviewDashboard* dashboard = nullptr;
    QLineEdit* search = nullptr;
};

// The cards and their count lines as the first paint of each card finds them laid out.
class FirstPaintLayout : public QObject {
public:
    // Keyed by card and written once per card, so later repaints cannot overwrite the first
    // layout.
    QMap<QObject*, QList<QRect>> seen;

    // The first rectangle is the card in its parent's coordinates; the rest are its count lines in
    // the card's own coordinates. A moved card and a moved line therefore both change the list.
    static QList<QRect> layoutOf(const OverviewModuleCard* card) {
        QList<QRect> rects{card->geometry()};
        for (const QLabel* line : card->findChildren<QLabel*>(QStringLiteral("overviewCountLine"))) {
            rects << QRect(line->mapTo(card, QPoint(0, 0)), line->size());
        }
        return rects;
    }

protected:
    // An application-wide filter runs before the event is delivered, so the layout is recorded
    // just before the card paints. Returning false lets every event continue to its target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && !seen.contains(watched)) {
            if (const auto* card = qobject_cast<OverviewModuleCard*>(watched)) {
                seen.insert(watched, layoutOf(card));
            }
        }
        return false;
    }
};

}  // namespace

class TestOverviewDashboard : public QObject {
    Q_OBJECT

private slots:
    // The clock must be pinned before any shell is built, because the schedule card's count for
    // today depends on it. cleanupTestCase lifts the pin again.
    void initTestCase() {
        applyDesktopTheme(*qApp);
        Clock::setFixedNowMicros(kToday);
    }
    void cleanupTestCase() { Clock::setFixedNowMicros(std::nullopt); }

    void cardsShowTheCounts() {
        Harness h;
        QCOMPARE(h.dashboard->shownModules(), (QList<M>{M::boards, M::notes, M::schedule, M::navigator}));
        QCOMPARE(h.dashboard->card(M::boards)->countLines(),
                 (QStringList{"2 个空间", "3 个看板", "4 个进行中任务"}));
        QCOMPARE(h.dashboard->card(M::notes)->countLines(), (QStringList{"1 个目录", "3 条内容"}));
        QCOMPARE(h.dashboard->card(M::schedule)->countLines(), (QStringList{"2 条今日日程", "5 条总记录"}));
        QCOMPARE(h.dashboard->card(M::navigator)->countLines(), (QStringList{"1 个空间", "10 个链接"}));
        QCOMPARE(h.dashboard->card(M::boards)->openButton()->text(), QStringLiteral("进入看板"));
        QCOMPARE(h.dashboard->card(M::navigator)->openButton()->text(), QStringLiteral("进入导航"));
        QCOMPARE(h.dashboard->card(M::boards)->width(), 320);
        QVERIFY(!h.dashboard->emptyBox()->isVisible());

        // Cards stand in a row in module order, 12 px apart, and wrap when the row is full.
        const QRect boards = h.dashboard->card(M::boards)->geometry();
        const QRect notes = h.dashboard->card(M::notes)->geometry();
        const QRect navigator = h.dashboard->card(M::navigator)->geometry();
        // QRect::right() is left + width - 1, hence the extra 1. With boards at left 0 and 320
        // wide, right() is 319 and notes starts at 332.
        QCOMPARE(notes.left(), boards.right() + 1 + 12);
        QCOMPARE(notes.top(), boards.top());
        // Navigator is the fourth card and must open a new row under boards, which depends on the
        // window width the harness gives.
        QCOMPARE(navigator.left(), boards.left());
        QVERIFY(navigator.top() > boards.bottom());

        // The boards page's show-completed toggle does not change what counts as open.
        BoardsModule::of(h.shell->shellState()).setShowCompletedTasks(false);
        h.settle();
        QCOMPARE(h.dashboard->card(M::boards)->countLines().last(), QStringLiteral("4 个进行中任务"));

        // A new state is shown in the same cards.
        WorkspaceState changed = h.controller.state();
        changed = changed.copyWith({.events = QList<ScheduleEvent>{scheduleEvent("e9", "2024-05-04")}});
        // The pointer is taken before the change so that the comparison below fails if the
        // dashboard rebuilds its cards instead of updating them.
        OverviewModuleCard* before = h.dashboard->card(M::schedule);
        h.controller.setState(changed);
        h.controller.notifyOnly();
        h.settle();
        QCOMPARE(h.dashboard->card(M::schedule), before);
        QCOMPARE(before->countLines(), (QStringList{"1 条今日日程", "1 条总记录"}));
    }

    // The first frame of the overview is its last: each card is painted first with its count
    // lines laid out where they stay, not squeezed into a card measured without them.
    void firstFrameShowsTheCardsAsLaidOut() {
        FirstPaintLayout probe;
        // The filter has to be in place before the shell is shown, or the first paints would be
        // missed.
        qApp->installEventFilter(&probe);
        test::ShellHarness h;
        h.fx.configureRoot();
        h.controller.load();
        h.controller.setState(knownState(h.controller.state()));
        h.showShell();
        QVERIFY(QTest::qWaitForWindowExposed(h.shell.get()));
        auto* dashboard = h.shell->findChild<OverviewDashboard*>();
        QVERIFY(dashboard);
        // Exposure of the window does not promise that all cards have painted, so this waits until
        // each of the four is recorded.
        QTRY_COMPARE(probe.seen.size(), 4);
        // Any late relayout must happen before the comparison, otherwise a first frame that later
        // shifts would pass.
        h.settle();
        qApp->removeEventFilter(&probe);
        for (M module : {M::boards, M::notes, M::schedule, M::navigator}) {
            OverviewModuleCard* card = dashboard->card(module);
            // A card missing from the map yields an empty list, which can't equal a layout that
            // always holds at least the card's own rectangle.
            QCOMPARE(probe.seen.value(card), FirstPaintLayout::layoutOf(card));
        }
        // mid(1) drops the card rectangle. The check that lines don't overlap is needed as well,
        // since a layout squeezed both at first and at the end would still compare equal.
        const QList<QRect> lines = FirstPaintLayout::layoutOf(dashboard->card(M::boards)).mid(1);
        QCOMPARE(lines.size(), 3);
        QVERIFY(lines[0].bottom() < lines[1].top() && lines[1].bottom() < lines[2].top());
    }

    // The expected lists are compared in order, so a filter must also keep the module order.
    void sharedSearchFiltersTheCards_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<M>>("shown");
        QTest::newRow("empty") << "" << QList<M>{M::boards, M::notes, M::schedule, M::navigator};
        QTest::newRow("spaces only") << "   " << QList<M>{M::boards, M::notes, M::schedule, M::navigator};
        QTest::newRow("任务") << "任务" << QList<M>{M::boards};
        QTest::newRow("链接") << "链接" << QList<M>{M::navigator};
        QTest::newRow("看板") << "看板" << QList<M>{M::boards};
        // This word is in none of the schedule count lines, so the card has to be found through
        // other text of its module.
        QTest::newRow("trimmed") << "  安排 " << QList<M>{M::schedule};
        // boards "2 3 4", notes "1 3", schedule "2 5", navigator "1 10"
        QTest::newRow("digit 3") << "3" << QList<M>{M::boards, M::notes};
        QTest::newRow("digit 0") << "0" << QList<M>{M::navigator};
        QTest::newRow("digits across counts") << "2 3" << QList<M>{M::boards};
        QTest::newRow("nothing") << "周报" << QList<M>{};
    }

    void sharedSearchFiltersTheCards() {
        QFETCH(QString, query);
        QFETCH(QList<M>, shown);
        Harness h;
        h.type(query);
        QCOMPARE(h.shell->shellState().globalSearchText(), query.trimmed());
        QCOMPARE(h.dashboard->shownModules(), shown);
        // The empty box may show only when no card is left, which here is the row with no match.
        QCOMPARE(h.dashboard->emptyBox()->isVisible(), shown.isEmpty());
        // The header stays above whatever the filter leaves.
        QVERIFY(h.shell->findChild<QWidget*>(QStringLiteral("shellHeader"))->isVisible());
    }

    void cardButtonsOpenTheirModule_data() {
        QTest::addColumn<M>("module");
        QTest::addColumn<R>("route");
        QTest::newRow("boards") << M::boards << R::boards;
        QTest::newRow("notes") << M::notes << R::notes;
        QTest::newRow("schedule") << M::schedule << R::schedule;
        QTest::newRow("navigator") << M::navigator << R::navigator;
    }

    void cardButtonsOpenTheirModule() {
        QFETCH(M, module);
        QFETCH(R, route);
        Harness h;
        QTest::mouseClick(h.dashboard->card(module)->openButton(), Qt::LeftButton);
        QCOMPARE(h.controller.state().route, route);
        // Opening boards must also leave a workspace and board selected: the first of each in the
        // fixture.
        if (route == R::boards) {
            QCOMPARE(h.controller.state().activeWorkspaceId, QStringLiteral("space-a"));
            QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("b1"));
        }
        // The route must also reach the settings file under its name; the check retries because
        // the write may come after the click returns.
        QTRY_COMPARE(StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(h.fx.root()))["route"],
                     Json(routeName(route).toStdString()));
        h.settle();
        // The dashboard is hidden on leaving the overview but still exists, as this call through
        // the old pointer requires.
        QVERIFY(!h.dashboard->isVisible());
    }
};

QTEST_MAIN(TestOverviewDashboard)
#include "test_overview_dashboard.moc"
