// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/frame/overview_dashboard.h"
#include "shell/kit/quick_create_sheet.h"
#include "shell/frame/navigation_rail_pane.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/system_open.h"
#include "shell/kit/theme.h"
#include "shell/kit/toast.h"
#include "shell/kit/window_control.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/presentation/boards_page.h"
#include "features/boards/presentation/boards_pane.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_pane.h"
#include "platform/method_channel.h"
#include "support/notes_files.h"
#include "support/ui_harness.h"
#include "support/waits.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDir>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QStackedWidget>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace vantory;
using R = WorkspaceRoute;

namespace {

// A loaded workspace on a scratch data root with its shell shown.
struct ShellHarness : test::ShellHarness {
    // The order matters: the root is set up first, prepareRoot then writes its files into it, and
    // load() runs last so the controller reads those files. Seeding after load() would leave the
    // controller with the state of an empty workspace.
    explicit ShellHarness(int width = 1280, const std::function<void(const QString& root)>& prepareRoot = {}) {
        fx.configureRoot();
        if (prepareRoot) {
            prepareRoot(fx.root());
        }
        controller.load();
        showShell(width);
        // Focus and key checks need the active window, because QApplication::focusWidget() returns
        // null while no window of the application has the keyboard focus.
        shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(shell.get()));
    }

    NavigationRailPane* rail() { return shell->findChild<NavigationRailPane*>(); }
    RailButton* railButton(R route) { return rail()->buttonFor(route); }
    QWidget* find(const char* name) { return shell->findChild<QWidget*>(QString::fromLatin1(name)); }
    // Reads the settings file from disk instead of asking the controller, so a match proves that
    // the save has happened. Saves run later than the state change, so callers poll this with
    // QTRY_COMPARE.
    Json uiState() const { return StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root())); }
};

// Stands in for the host on one channel and records what it is asked.
struct FakeHost {
    explicit FakeHost(const QString& channel) : name(channel) {
        // The handler captures this, so the object has to stay in place while it is registered. It
        // answers success to whatever method arrives, which lets the caller under test carry on.
        ChannelRegistry::instance().host().setMethodCallHandler(
            name, [this](const MethodCall& call, const MethodResponder& responder) {
                calls << call.method;
                responder.success();
            });
    }
    // Unregistering here keeps the channel from calling into a destroyed object through the
    // captured this.
    ~FakeHost() { ChannelRegistry::instance().host().removeMethodCallHandler(name); }
    QString name;
    QStringList calls;
};

// Receives what the desktop opener is asked to open.
class OpenedUrls : public QObject {
    Q_OBJECT

public:
    // QDesktopServices finds the receiver by slot name, so open has to remain a slot that takes a
    // QUrl. While this object lives, file URLs opened by the process land in urls and no desktop
    // program starts.
    OpenedUrls() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "open"); }
    // The handler table is shared by the process, so the entry has to go before this object does.
    ~OpenedUrls() override { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }
    QList<QUrl> urls;

public slots:
    void open(const QUrl& url) { urls << url; }
};

// Gives two spaces with one board in each, the id doubling as the name. Two are needed so that a
// test can move away from the first space and see the shell return to it.
QList<TaskWorkspace> twoTaskSpaces() {
    const auto space = [](const QString& id, const QString& boardId) {
        TaskWorkspace s{.id = id, .name = id, .description = QString()};
        s.boards = {TaskBoard{.id = boardId, .name = boardId, .focus = {}, .team = {}, .tasks = {}}};
        s.boardColumns = {{boardId}};
        return s;
    };
    return {space(QStringLiteral("space-a"), QStringLiteral("board-a")),
            space(QStringLiteral("space-b"), QStringLiteral("board-b"))};
}

// A module that claims the notes route and records the hooks the shell calls.
class ProbeModule : public ShellModule {
    Q_OBJECT

public:
    // The shell builds the module itself through make(), so a test never receives the object
    // directly. s_last is how it gets hold of the one just built.
    explicit ProbeModule(DesktopShellState& shell) : ShellModule(shell) { s_last = this; }
    ~ProbeModule() override {
        // Another probe may have been built while this one was alive. Clearing only its own entry
        // keeps the pointer to the newer one.
        if (s_last == this) {
            s_last = nullptr;
        }
    }
    static inline QPointer<ProbeModule> s_last;
    static std::unique_ptr<ShellModule> make(DesktopShellState& shell) { return std::make_unique<ProbeModule>(shell); }

    RouteList routes() const override { return {R::notes}; }
    QWidget* createPage(WorkspaceRoute) override {
        // The object name is what findChild looks for in modulesPlugIn, so the two strings must
        // stay equal.
        auto* page = new QLabel(QStringLiteral("probe"));
        page->setObjectName(QStringLiteral("probePage"));
        return page;
    }
    QWidget* createPane(WorkspaceRoute) override {
        auto* pane = new QWidget;
        pane->setObjectName(QStringLiteral("probePane"));
        return pane;
    }
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState&) const override {
        return {{QStringLiteral("bolt"), QStringLiteral("探针"), QString(), 15, {}}};
    }
    // The hooks below append to one shared list, so a test can compare both which hooks ran and in
    // what order.
    void flushPendingEdits() override { calls << QStringLiteral("flush"); }
    void afterFirstFrame() override { calls << QStringLiteral("firstFrame"); }
    void beforeDataRootSwitch() override { calls << QStringLiteral("rootSwitch"); }
    // The call is recorded even when the id is declined. Only ids that begin with "probe:" are
    // reported as handled.
    bool openNotification(const QString& id) override {
        calls << QStringLiteral("notification ") + id;
        return id.startsWith(u"probe:");
    }
    void globalSearchChanged(const QString& query) override { calls << QStringLiteral("search ") + query; }
    void routeEntered(WorkspaceRoute route) override { calls << QStringLiteral("enter ") + routeName(route); }
    bool focusSearch() override {
        calls << QStringLiteral("focusSearch");
        return true;
    }

    QStringList calls;
};

// Where a widget stands vertically, in the shell's coordinates.
int shellY(QWidget* widget, QWidget* shell) { return widget->mapTo(shell, QPoint(0, 0)).y(); }

}  // namespace

// QTest columns, QFETCH and QVariant::value need the enum as a metatype. The macro has to stand
// outside any namespace, and the alias R is covered because it names the same type.
Q_DECLARE_METATYPE(vantory::WorkspaceRoute)

class TestDesktopShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        applyDesktopTheme(*qApp);
        // Points reveal at a service name that is not expected on the bus.
        // systemOpenPassesOnePathNeverAnOption relies on this to reach the folder fallback.
        SystemOpen::setFileManagerServiceForTesting(QStringLiteral("org.vantory.test.NoFileManager"));
    }

    void railFollowsRouteOrderAndVisibility() {
        ShellHarness h;
        QCOMPARE(h.rail()->visibleRoutes(), h.controller.state().visibleRouteOrder());

        h.controller.setPrimaryRouteVisibility(R::notes, false);
        h.controller.reorderPrimaryRoutes(0, 6);  // passwords to the top
        h.settle();
        const RouteList expected = h.controller.state().visibleRouteOrder();
        // The expected list comes from the controller itself, so these two checks first make sure
        // that the hide and the move took effect there. Otherwise the rail could match an
        // unchanged list.
        QVERIFY(!expected.contains(R::notes));
        QCOMPARE(expected.first(), R::passwords);
        QCOMPARE(h.rail()->visibleRoutes(), expected);
        // A hidden route keeps its button: buttonFor still returns it, and only its visibility
        // changes.
        QVERIFY(h.railButton(R::notes)->isHidden());

        // Drawn top to bottom in that order, the settings button last, below all of them.
        int lastY = -1;
        // Starting from -1 lets the first button pass even at y 0. After that each button must lie
        // strictly lower than the one before, so two buttons at the same height fail too.
        for (R route : expected) {
            RailButton* button = h.railButton(route);
            QVERIFY(button->isVisible());
            const int y = shellY(button, h.shell.get());
            QVERIFY2(y > lastY, qPrintable(routeName(route)));
            lastY = y;
        }
        QVERIFY(h.railButton(R::settings)->isVisible());
        // After the loop lastY holds the position of the lowest route button, which makes this a
        // check against all of them.
        QVERIFY(shellY(h.railButton(R::settings), h.shell.get()) > lastY);
        QCOMPARE(h.railButton(R::settings)->label(), QStringLiteral("设置"));
        QCOMPARE(h.railButton(R::passwords)->label(), QStringLiteral("密码"));
    }

    void tappingTheRailSelectsTheRoute() {
        // The two spaces must be on disk before the controller loads, hence the seeding callback.
        ShellHarness h(1280, [](const QString& root) { BoardsModuleStorage::write(root, twoTaskSpaces()); });
        QTest::mouseClick(h.railButton(R::notes), Qt::LeftButton);
        // Checked without settling: the click changes the controller's route at once. The rail's
        // highlight follows after settle(), and the settings file later still, which is why that
        // one is polled.
        QCOMPARE(h.controller.state().route, R::notes);
        h.settle();
        QVERIFY(h.railButton(R::notes)->isSelected());
        QVERIFY(!h.railButton(R::overview)->isSelected());
        QTRY_COMPARE(h.uiState()["route"], Json("notes"));

        // Tapping boards while it is shown selects the first space and its first board again.
        QTest::mouseClick(h.railButton(R::boards), Qt::LeftButton);
        // Moves to the second space by hand. Without this step the first space might already be
        // active and the second tap would have nothing to reset.
        h.controller.setState(h.controller.state().copyWith(
            {.activeWorkspaceId = QStringLiteral("space-b"), .activeBoardId = QStringLiteral("board-b")}));
        h.settle();
        QTest::mouseClick(h.railButton(R::boards), Qt::LeftButton);
        QCOMPARE(h.controller.state().activeWorkspaceId, QStringLiteral("space-a"));
        QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("board-a"));

        QTest::mouseClick(h.railButton(R::settings), Qt::LeftButton);
        QCOMPARE(h.controller.state().route, R::settings);
    }

    // Without a mouse: Tab reaches every rail button, and Space or Enter on one does what a tap
    // does. This is also the only way back from the settings page that Ctrl+comma opened.
    void theRailWorksFromTheKeyboard_data() {
        QTest::addColumn<R>("route");
        QTest::addColumn<int>("key");
        QTest::newRow("space") << R::itTools << int(Qt::Key_Space);
        QTest::newRow("return") << R::passwords << int(Qt::Key_Return);
        QTest::newRow("enter") << R::canvases << int(Qt::Key_Enter);
        // The settings page is already open when this row presses its key, so it covers choosing
        // the current route again: the signal must still come.
        QTest::newRow("settings again") << R::settings << int(Qt::Key_Space);
    }
    void theRailWorksFromTheKeyboard() {
        QFETCH(R, route);
        QFETCH(int, key);
        ShellHarness h;
        QTest::keyClick(h.shell.get(), Qt::Key_Comma, Qt::ControlModifier);
        h.settle();
        QCOMPARE(h.controller.state().route, R::settings);
        // Created after Ctrl+comma has done its work, so the count further down covers just the
        // key pressed on the rail button.
        QSignalSpy selected(h.rail(), &NavigationRailPane::routeSelected);

        // Seeded with the current focus, since a button that already holds it is never entered by
        // a Tab.
        QSet<QWidget*> reached{QApplication::focusWidget()};
        QWidget* target = h.railButton(route);
        // The limit of 300 steps turns an unreachable target into a failed comparison below
        // instead of an endless loop.
        for (int i = 0; i < 300 && QApplication::focusWidget() != target; ++i) {
            QWidget* focus = QApplication::focusWidget();
            // Before anything has the focus there is no widget to send the key to, so the shell
            // window takes it.
            QTest::keyClick(focus ? focus : h.shell.get(), Qt::Key_Tab);
            reached.insert(QApplication::focusWidget());
        }
        // The buttons drawn before the target must have been passed on the way. Settings is not
        // among the visible routes, so for that row the loop never breaks and all of them are
        // checked.
        for (R shown : h.rail()->visibleRoutes()) {
            if (shown == route) {
                break;  // the walk stops at the target
            }
            QVERIFY2(reached.contains(h.railButton(shown)), qPrintable(routeName(shown)));
        }
        QCOMPARE(QApplication::focusWidget(), target);
        if (route != R::settings) {  // the ring along the top edge of a tile that is not selected
            // Samples the middle of the tile's width, one pixel below its top edge, where the
            // focus ring is painted.
            QCOMPARE(target->grab().toImage().pixelColor(target->width() / 2, 1), QColor(themecolor::kFocusRing));
        }

        QTest::keyClick(target, Qt::Key(key));
        // Exactly one emission: a button that reacted to both the press and the release would give
        // two.
        QCOMPARE(selected.count(), 1);
        // The outer first() is the first emission and the inner one its first argument.
        QCOMPARE(selected.first().first().value<R>(), route);
        QCOMPARE(h.controller.state().route, route);
    }

    void middlePaneAndHeaderPerRoute_data() {
        QTest::addColumn<WorkspaceRoute>("route");
        QTest::addColumn<int>("paneWidth");  // 0: no middle pane
        QTest::addColumn<bool>("header");
        QTest::newRow("overview") << R::overview << 0 << true;
        QTest::newRow("boards") << R::boards << 232 << false;
        QTest::newRow("notes") << R::notes << 248 << false;
        QTest::newRow("schedule") << R::schedule << 248 << false;
        QTest::newRow("navigator") << R::navigator << 248 << false;
        QTest::newRow("itTools") << R::itTools << 272 << false;
        QTest::newRow("passwords") << R::passwords << 248 << false;
        QTest::newRow("canvases") << R::canvases << 296 << false;
        QTest::newRow("settings") << R::settings << 0 << true;
    }

    void middlePaneAndHeaderPerRoute() {
        QFETCH(WorkspaceRoute, route);
        QFETCH(int, paneWidth);
        QFETCH(bool, header);
        ShellHarness h;
        h.controller.setRoute(route);
        h.settle();
        QWidget* pane = h.find("shellMiddlePane");
        QWidget* workspace = h.find("shellWorkspace");
        QCOMPARE(h.rail()->width(), 72);
        // A width of 0 in the table means the pane is hidden, not that it is shown with no width.
        QCOMPARE(pane->isVisible(), paneWidth > 0);
        // Rail, its 1 px line, then the pane and its line when there is one.
        const int workspaceX = paneWidth > 0 ? 72 + 1 + paneWidth + 1 : 72 + 1;
        if (paneWidth > 0) {
            QCOMPARE(pane->width(), paneWidth);
            QCOMPARE(pane->x(), 73);
        }
        // For boards the area starts at 72 + 1 + 232 + 1 = 306 and is 1280 - 306 = 974 wide. For
        // overview, with no pane, it starts at 73 and is 1207 wide.
        QCOMPARE(workspace->x(), workspaceX);
        QCOMPARE(workspace->width(), 1280 - workspaceX);

        QWidget* headerWidget = h.find("shellHeader");
        QCOMPARE(headerWidget->isVisible(), header);
        QWidget* pages = h.find("shellPageStack");
        if (!header) {
            QCOMPARE(pages->y(), 0);  // the content starts at the top of the workspace area
            return;
        }
        const auto title = static_cast<QLabel*>(h.find("shellHeaderTitle"));
        const auto description = static_cast<QLabel*>(h.find("shellHeaderDescription"));
        const auto label = static_cast<QLabel*>(h.find("shellHeaderLabel"));
        QWidget* quickCreate = h.find("quickCreateButton");
        // Strictly greater than the header's height, so there must also be some space around the
        // header and not just the header itself.
        QVERIFY(pages->y() > headerWidget->height());
        // Only the overview and settings rows expect a header, so the else branch is the settings
        // page.
        if (route == R::overview) {
            QCOMPARE(title->text(), QStringLiteral("概览"));
            QCOMPARE(description->text(), QStringLiteral("聚合看板、导航、笔记、日程四类信息，作为工作区总览入口。"));
            QVERIFY(label->isHidden());
            QVERIFY(quickCreate->isVisible());
            QCOMPARE(static_cast<QAbstractButton*>(quickCreate)->text(), QStringLiteral("快速创建"));
            QVERIFY(quickCreate->height() >= 56);
        } else {
            QCOMPARE(label->text(), QStringLiteral("设置"));
            QVERIFY(label->isVisible());
            QCOMPARE(title->text(), QStringLiteral("设置"));
            QCOMPARE(description->text(), QStringLiteral("管理应用更新、数据根目录和导航入口显示。"));
            QVERIFY(quickCreate->isHidden());
        }
    }

    void quickCreateButtonWrapsBelow760_data() {
        QTest::addColumn<int>("innerWidth");
        QTest::addColumn<bool>("sameRow");
        // The limit is inclusive: 760 px still fits texts and button side by side, one pixel less
        // puts the button underneath.
        QTest::newRow("760") << 760 << true;
        QTest::newRow("759") << 759 << false;
    }

    void quickCreateButtonWrapsBelow760() {
        QFETCH(int, innerWidth);
        QFETCH(bool, sameRow);
        // Rail and line, then the header's 12 px margins on both sides.
        ShellHarness h(73 + innerWidth + 24);
        h.settle();
        QWidget* header = h.find("shellHeader");
        // Confirms the width arithmetic before the positions are judged. For 760 the window is 73
        // + 760 + 24 = 857 wide, the header takes 857 - 73 = 784, and 784 - 24 gives 760 again.
        QCOMPARE(header->width() - 24, innerWidth);
        QWidget* texts = h.find("shellHeaderTexts");
        QWidget* button = h.find("quickCreateButton");
        if (sameRow) {
            // QRect::right() is x + width - 1, hence the extra 1. In a 784 px header the button's
            // last column is 784 - 12 - 1 = 771.
            QCOMPARE(button->geometry().right(), header->width() - 12 - 1);
            // The + 1 steps from the last column of the texts to the first free one, and 10 px is
            // the gap between texts and button.
            QCOMPARE(button->x(), texts->geometry().right() + 1 + 10);
            QVERIFY(button->y() < texts->geometry().bottom());
        } else {
            // The same step past bottom(), then a 12 px gap. The button returns to the left margin
            // in this layout.
            QCOMPARE(button->y(), texts->geometry().bottom() + 1 + 12);
            QCOMPARE(button->x(), 12);
            // The header grows to hold both, so the page still starts below the button.
            QVERIFY(h.find("shellPageStack")->y() > button->geometry().bottom());
        }
    }

    void pagesArePersistentAndRefreshWaitsForADrag() {
        ShellHarness h;
        auto* pages = static_cast<QStackedWidget*>(h.find("shellPageStack"));
        // Kept to compare identity later: coming back to the overview must show this very widget,
        // not a newly built page of the same type.
        QWidget* overview = pages->currentWidget();
        QVERIFY(qobject_cast<OverviewDashboard*>(overview));
        h.controller.setRoute(R::notes);
        h.settle();
        QVERIFY(pages->currentWidget() != overview);
        h.controller.setRoute(R::overview);
        h.settle();
        QCOMPARE(pages->currentWidget(), overview);

        // During a drag the controller accepts the new route, but the rail and the page stack keep
        // showing the old one, so the widget being dragged from is not swapped out. endDrag() lets
        // the held refresh through.
        h.state().beginDrag();
        h.controller.setRoute(R::schedule);
        // Gives a refresh every chance to happen, so the two checks below show that it is held
        // back and not merely late.
        h.settle();
        QVERIFY(h.railButton(R::overview)->isSelected());
        QCOMPARE(pages->currentWidget(), overview);
        h.state().endDrag();
        h.settle();
        QVERIFY(h.railButton(R::schedule)->isSelected());
        QVERIFY(pages->currentWidget() != overview);
    }

    void enteringNotesFromAnotherPageAsksForTheEditorFocus() {
        ShellHarness h;
        h.controller.setRoute(R::notes);
        h.settle();
        // The notes page takes the request once it shows a note and gives its editor the caret.
        QTRY_VERIFY(!NotesModule::of(h.state()).focusNoteEditorPending());
        QTRY_VERIFY(QApplication::focusWidget() &&
                    QApplication::focusWidget()->objectName() == QLatin1String("noteEditor"));
        QCOMPARE(h.state().lastSyncedRoute(), std::optional<R>(R::notes));

        // A shell that starts on the notes route does not ask for it.
        DesktopShell second({.workspaceController = &h.controller});
        // The constructor already records the current route as synced. With no change from another
        // page to notice, no focus request is made.
        QCOMPARE(second.shellState().lastSyncedRoute(), std::optional<R>(R::notes));
        QVERIFY(!NotesModule::of(second.shellState()).focusNoteEditorPending());
    }

    // A module plugs in through its registration alone: the shell builds its route's page and
    // pane, shows its tiles among the others and calls its hooks.
    void modulesPlugIn() {
        ShellHarness h;
        QStringList rootSwitches;
        // This shell shares the harness's controller but has its own shell state and modules, so
        // setRoute on the controller drives both shells.
        DesktopShellConfig config{.workspaceController = &h.controller};
        config.onSwitchDataRoot = [&](const QString& path, const std::optional<QString>&) { rootSwitches << path; };
        // This list decides what is plugged in. With the probe alone, the boards route has no
        // module and moduleForRoute returns null for it.
        config.modules = {&ProbeModule::make};
        DesktopShell shell(std::move(config));
        shell.resize(1200, 800);
        shell.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shell));
        // The factory ran while the shell was being built, so s_last now points at this shell's
        // probe.
        QPointer<ProbeModule> probe = ProbeModule::s_last;
        QVERIFY(probe);
        QCOMPARE(shell.shellState().moduleForRoute(R::notes), probe.data());
        QCOMPARE(shell.shellState().moduleForRoute(R::boards), nullptr);  // boards not plugged in here
        // The hook comes some time after the window is shown, hence the polling. An exact match
        // also shows that no route was entered for the probe, since the shell does not start on
        // notes.
        QTRY_COMPARE(probe->calls, QStringList{QStringLiteral("firstFrame")});
        // Cleared here so that the long list compared below begins with the route change.
        probe->calls.clear();

        h.controller.setRoute(R::notes);
        QTRY_VERIFY(shell.findChild<QWidget*>(QStringLiteral("probePage")) &&
                    shell.findChild<QWidget*>(QStringLiteral("probePage"))->isVisible());
        QVERIFY(shell.findChild<QWidget*>(QStringLiteral("probePane"))->isVisible());

        // The query is the trimmed text. The second call differs from this one only in its
        // trailing space, so it leads to no second search entry.
        shell.shellState().setGlobalSearchFieldText(QStringLiteral(" 周报 "));
        shell.shellState().setGlobalSearchFieldText(QStringLiteral(" 周报"));  // same query
        shell.shellState().focusRouteSearch();
        shell.shellState().handleSystemNotificationActivated(QStringLiteral("probe:1"));
        shell.shellState().prepareForOverviewNavigation();
        shell.shellState().switchDataRoot(QStringLiteral("/elsewhere"), std::nullopt);
        // One entry per cause, in order: the route change, one search for two texts, the search
        // focus, the notification, a flush from prepareForOverviewNavigation, then a flush and the
        // root switch from switchDataRoot.
        QCOMPARE(probe->calls, QStringList({QStringLiteral("enter notes"), QStringLiteral("search 周报"),
                                            QStringLiteral("focusSearch"), QStringLiteral("notification probe:1"),
                                            QStringLiteral("flush"), QStringLiteral("flush"),
                                            QStringLiteral("rootSwitch")}));
        QCOMPARE(rootSwitches, QStringList{QStringLiteral("/elsewhere")});

        // The probe's tile stands by its order among the registered ones.
        h.controller.setRoute(R::overview);
        shell.shellState().showQuickCreateSheet(&shell, h.controller.state());
        auto* sheet = shell.findChild<QuickCreateSheet*>();
        QVERIFY(sheet);
        // The sheet gathers its tiles from the plugged-in modules, so with the probe alone there
        // is exactly one.
        QCOMPARE(sheet->tiles().size(), 1);
        QCOMPARE(sheet->tiles().first()->title(), QStringLiteral("探针"));
        sheet->dismiss();

        probe->calls.clear();
        shell.shellState().dispose();
        // Disposing gives modules a last chance to save: one flush and no other hook.
        QCOMPARE(probe->calls, QStringList{QStringLiteral("flush")});
    }

    // A switch that start-up refuses (the old workspace could not be saved) leaves every module
    // as it was: edits are saved first, but no module lets go of its root.
    void aRefusedRootSwitchLeavesTheModulesRunning() {
        ShellHarness h;
        DesktopShellConfig config{.workspaceController = &h.controller};
        // The callback refuses by throwing, which stands for start-up being unable to take the new
        // root.
        config.onSwitchDataRoot = [](const QString&, const std::optional<QString>&) {
            throw std::runtime_error("disk full");
        };
        config.modules = {&ProbeModule::make};
        DesktopShell shell(std::move(config));
        QPointer<ProbeModule> probe = ProbeModule::s_last;
        QVERIFY(probe);
        probe->calls.clear();
        // switchDataRoot must let the exception out, so that its caller learns the switch did not
        // happen.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 shell.shellState().switchDataRoot(QStringLiteral("/elsewhere"), std::nullopt));
        // Shows the order inside switchDataRoot: the flush comes before the callback, and
        // beforeDataRootSwitch only after the callback has returned. Telling modules earlier would
        // make them drop a root that stays in use.
        QCOMPARE(probe->calls, QStringList{QStringLiteral("flush")});
    }

    // Spaces around the shared search text make the field differ from the query: each such
    // change brings the notes highlight back to the first result, though the query stays.
    void spacesAroundTheSearchBringTheHighlightBack() {
        // Three notes with the same text give three results for one query, enough to move the
        // highlight and see it come back.
        ShellHarness h(1280, [](const QString& root) {
            for (const char* name : {"a1", "a2", "a3"}) {
                QFile file(root + QStringLiteral("/notes/") + QString::fromLatin1(name) + QStringLiteral(".note"));
                QVERIFY(file.open(QIODevice::WriteOnly));
                file.write(test::noteDoc("abc"));
            }
        });
        h.controller.setRoute(R::notes);
        NotesPane* pane = nullptr;
        // The pane appears after the route change, so the lookup is repeated inside the polled
        // expression, and pane is set once this line passes.
        QTRY_VERIFY((pane = h.shell->findChild<NotesPane*>()) && pane->isVisible());
        NotesModule& notes = NotesModule::of(h.state());
        QLineEdit* field = pane->searchField();
        field->setFocus();
        QTest::keyClicks(field, QStringLiteral("abc"));
        QTRY_COMPARE(pane->searchResults().size(), 3);
        QTest::keyClick(field, Qt::Key_Down);
        QTest::keyClick(field, Qt::Key_Down);
        // Typing the query leaves the highlight at index 0, and two presses of Down take it to 2.
        QCOMPARE(notes.searchSelection(), 2);

        // The field now holds "abc " while the query stays "abc". That difference is what resets
        // the highlight from 2 to 0.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(h.state().globalSearchText(), QStringLiteral("abc"));
        QCOMPARE(notes.searchSelection(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        // A second space changes the field again while it still differs from the query, so the
        // highlight falls back from 1 to 0.
        QTest::keyClick(field, Qt::Key_Space);
        QCOMPARE(notes.searchSelection(), 0);

        // Back to the bare query: the field no longer differs from it, nothing moves.
        QTest::keyClick(field, Qt::Key_Down);
        // Removes one of the two spaces. The field is "abc " and still differs, so this change
        // resets the highlight as well.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(notes.searchSelection(), 0);
        QTest::keyClick(field, Qt::Key_Down);
        // Removes the last space. Field and query are equal again, so the highlight stays at 1
        // where Down put it.
        QTest::keyClick(field, Qt::Key_Backspace);
        QCOMPARE(field->text(), QStringLiteral("abc"));
        QCOMPARE(notes.searchSelection(), 1);
        QCOMPARE(pane->searchResults().size(), 3);
    }

    // Every registered module is plugged into a default shell, and the boards module owns the
    // boards route.
    void registeredModules() {
        ShellHarness h;
        QVERIFY(h.state().findModule<BoardsModule>());
        // Compares pointers: the route must lead to the same module object that the lookup by type
        // finds.
        QCOMPARE(h.state().moduleForRoute(R::boards), h.state().findModule<BoardsModule>());
        h.controller.setRoute(R::boards);
        h.settle();
        auto* pages = static_cast<QStackedWidget*>(h.find("shellPageStack"));
        QVERIFY(qobject_cast<BoardsPage*>(pages->currentWidget()));
        QVERIFY(h.shell->findChild<BoardsPane*>());
    }

    void shortcuts() {
        ShellHarness h;
        // Has to be registered before Ctrl+W is pressed, because closing the window is a request
        // sent to the host over this channel.
        FakeHost host(QString::fromLatin1(kWindowControlChannel));
        QTest::keyClick(h.shell.get(), Qt::Key_W, Qt::ControlModifier);
        QTRY_COMPARE(host.calls, QStringList{QStringLiteral("closeMainWindow")});

        QTest::keyClick(h.shell.get(), Qt::Key_Comma, Qt::ControlModifier);
        QCOMPARE(h.controller.state().route, R::settings);

        // A stand-in for the notes pane's search field, bound to the shared search text.
        auto* search = new QLineEdit(h.shell.get());
        // A hidden widget cannot take the focus, so without this the checks on boards would pass
        // for the wrong reason.
        search->show();
        h.state().bindGlobalSearchField(search);
        NotesModule::of(h.state()).setSearchField(search);
        search->setText(QStringLiteral("周报"));
        // Leaves the caret inside the text with nothing selected, so a later selection can only
        // come from the shortcut.
        search->setCursorPosition(1);

        h.controller.setRoute(R::boards);
        h.settle();
        // Puts the focus somewhere known, away from the search field, before Ctrl+F is tried.
        h.railButton(R::boards)->setFocus();
        QTest::keyClick(h.shell.get(), Qt::Key_F, Qt::ControlModifier);
        // On the boards route Ctrl+F must neither reach for the notes search nor change the route.
        QVERIFY(!search->hasFocus());
        QVERIFY(!search->hasSelectedText());
        QCOMPARE(h.controller.state().route, R::boards);

        h.controller.setRoute(R::notes);
        h.settle();
        // Waits until the notes route is on disk, so the pending save checked at the end stems
        // from the steps after this one.
        QTRY_COMPARE(h.uiState()["route"], Json("notes"));
        // The notes pane now registers its own field, which follows the shared text.
        search = NotesModule::of(h.state()).searchField();
        QVERIFY(search);
        QCOMPARE(search->text(), QStringLiteral("周报"));
        h.controller.setRoute(R::notes);  // Ctrl+F saves the route again
        QTest::keyClick(h.shell.get(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search->hasFocus());
        // The shortcut selects the whole text as well as focusing the field, so typing replaces
        // the old query.
        QCOMPARE(search->selectedText(), QStringLiteral("周报"));
        QCOMPARE(h.controller.state().route, R::notes);
        QVERIFY(h.controller.hasPendingPersist());

        // Shift or Alt with the key is not the shortcut.
        h.controller.setRoute(R::overview);
        QTest::keyClick(h.shell.get(), Qt::Key_Comma, Qt::ControlModifier | Qt::ShiftModifier);
        QCOMPARE(h.controller.state().route, R::overview);
    }

    void toastReplacementAndTiming() {
        ShellHarness h;
        DesktopShellState& s = h.state();
        s.showPlanMessage(h.shell.get(), QStringLiteral("  已复制  "), 80);
        // A QPointer, because a replaced toast may be deleted while the test still refers to it.
        QPointer<Toast> first = s.currentToast();
        QVERIFY(first);
        QCOMPARE(first->message(), QStringLiteral("已复制"));
        QCOMPARE(first->parentWidget(), h.shell.get());
        // The toast widget covers the whole shell, while its message is drawn in the smaller
        // boxRect() tested below.
        QCOMPARE(first->geometry(), h.shell->rect());
        QVERIFY(first->isVisible());

        // The next toast replaces it at once, and the first one's timer leaves the second alone.
        s.showPlanMessage(h.shell.get(), QStringLiteral("已创建"), 60000);
        QPointer<Toast> second = s.currentToast();
        QVERIFY(second && second != first);
        // Accepts both outcomes, as the old toast may be deleted at once or merely hidden until
        // its deletion is due.
        QVERIFY(!first || first->isHidden());
        // 250 ms is well past the first toast's 80 ms, so a timer that outlived its toast would
        // have closed the second one by now.
        vantory::test::waitPastDeadline(250, "a timer of the first toast would have fired");
        QCOMPARE(s.currentToast(), second.data());
        QVERIFY(second->isVisible());

        // Blank messages and gone callers show nothing and leave the toast on screen.
        s.showPlanMessage(h.shell.get(), QStringLiteral("   "));
        s.showPlanMessage(nullptr, QStringLiteral("无上下文"));
        QCOMPARE(s.currentToast(), second.data());

        // The box is at most 420 px wide, 20 px kept free on each side, centred.
        s.showPlanMessage(h.shell.get(), QString(400, QChar(u'长')), 60000);
        const QRect box = s.currentToast()->boxRect();
        // 400 wide characters cannot fit on one line of this box, so the text pushes it to its
        // maximum width.
        QCOMPARE(box.width(), 420);
        QCOMPARE(box.center().x(), h.shell->rect().center().x());
        h.shell->resize(300, 600);
        h.settle();
        // In a 300 px shell the margins decide: 300 - 40 = 260, below the 420 limit. The toast on
        // screen follows the resize without being shown again.
        QCOMPARE(s.currentToast()->boxRect().width(), 300 - 40);

        s.hidePlanMessageToast();
        QVERIFY(!s.currentToast());

        // The default duration is 1100 ms.
        QElapsedTimer clock;
        clock.start();
        s.showPlanMessage(h.shell.get(), QStringLiteral("已保存"));
        QTRY_VERIFY_WITH_TIMEOUT(!s.currentToast(), 5000);
        // The lower bound is 1000 and not 1100 because Qt's coarse timers may fire about 5% early.
        QVERIFY2(clock.elapsed() >= 1000, qPrintable(QString::number(clock.elapsed())));
    }

    void clicksPassThroughTheToast() {
        ShellHarness h;
        h.state().showPlanMessage(h.shell.get(), QStringLiteral("已复制"), 60000);
        RailButton* notes = h.railButton(R::notes);
        const QPoint inWindow = notes->mapTo(h.shell.get(), notes->rect().center());
        // The toast lies over the button, yet the hit test finds the button underneath.
        QCOMPARE(h.shell->childAt(inWindow), notes);
        // The click goes to the native window, so Qt picks the receiving widget by position.
        // Clicking the button directly would bypass the toast and prove nothing.
        QTest::mouseClick(h.shell->windowHandle(), Qt::LeftButton, {}, inWindow);
        QTRY_COMPARE(h.controller.state().route, R::notes);
        // The toast stays above pages that are created while it is shown.
        h.settle();
        QVERIFY(h.state().currentToast()->isVisible());
        QCOMPARE(h.shell->childAt(h.shell->rect().center()) == h.state().currentToast(), false);
    }

    void failedSaveShowsOneToastPerStreak() {
        ShellHarness h;
        // From here storage operations that consult the hook fail. The hook is static and outlives
        // the harness, so it has to be cleared before the test ends.
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("磁盘已满"), QStringLiteral("x"), 28);
        });
        h.controller.setRoute(R::notes);
        QTRY_VERIFY(h.state().currentToast());
        QVERIFY(h.state().currentToast()->message().startsWith(QStringLiteral("保存失败：")));
        QVERIFY(h.state().currentToast()->message().contains(QStringLiteral("磁盘已满")));
        // Taken away by hand, so that a toast seen after the second failure could only be a new
        // one.
        h.state().hidePlanMessageToast();

        h.controller.setRoute(R::schedule);
        // Waits until the second save has been tried. Checking earlier would pass simply because
        // nothing had failed yet.
        QTRY_VERIFY(!h.controller.hasPendingPersist());
        h.settle();
        QVERIFY(!h.state().currentToast());

        // A success ends the streak; the next failure is shown again.
        StorageFs::setFaultInjectionForTesting(nullptr);
        // With the fault gone this save succeeds and resets the streak. Waiting for it to finish
        // keeps it from running into the next injected fault.
        h.controller.setRoute(R::boards);
        QTRY_VERIFY(!h.controller.hasPendingPersist());
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("只读"), QStringLiteral("x"), 30);
        });
        h.controller.setRoute(R::overview);
        QTRY_VERIFY(h.state().currentToast());
        // The second fault carries a different text, so this toast cannot be mistaken for the
        // first one.
        QVERIFY(h.state().currentToast()->message().contains(QStringLiteral("只读")));
        StorageFs::setFaultInjectionForTesting(nullptr);
    }

    void disposalEndsTimersAndTheToast() {
        ShellHarness h;
        // A minute is far longer than the test runs, so the toast cannot vanish by its own timer
        // before the shell goes.
        h.state().showPlanMessage(h.shell.get(), QStringLiteral("已复制"), 60000);
        QPointer<Toast> toast = h.state().currentToast();
        h.shell.reset();
        // The QPointer is null only if the toast was really deleted along with the shell, not just
        // hidden.
        QVERIFY(!toast);
    }

    void parentDirectory_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("parent");
        QTest::newRow("file") << "/home/u/notes/a.txt" << "/home/u/notes";
        // The separator at the end is dropped before the last name is removed, so the result is
        // /home/u and not /home/u/notes.
        QTest::newRow("trailing separator") << "/home/u/notes/" << "/home/u";
        QTest::newRow("doubled separators") << "/home/u//a.txt" << "/home/u";
        QTest::newRow("under the root") << "/a.txt" << "/";
        // The root is its own parent, so the result is never empty here.
        QTest::newRow("root") << "/" << "/";
        // A name without a folder part belongs to the current directory, written as a dot.
        QTest::newRow("bare name") << "a.txt" << ".";
        QTest::newRow("relative") << "docs/a.txt" << "docs";
    }

    void parentDirectory() {
        QFETCH(QString, path);
        QFETCH(QString, parent);
        QCOMPARE(SystemOpen::parentDirectory(path), parent);
    }

    void systemOpenPassesOnePathNeverAnOption() {
        ShellHarness h;
        OpenedUrls opened;
        DesktopShellState& s = h.state();
        const QString base = h.fx.home();

        // Spaces around the path are trimmed, while the one inside the file name has to survive.
        s.openPathInSystem(QStringLiteral("  ") + base + QStringLiteral("/my file.txt  "));
        QCOMPARE(opened.urls.size(), 1);
        QCOMPARE(opened.urls.last().toLocalFile(), base + QStringLiteral("/my file.txt"));

        // A name that looks like an option stays a path under the current directory.
        s.openPathInSystem(QStringLiteral("-rf"));
        // The name is made absolute first, so what gets opened begins with a slash and cannot be
        // read as a switch.
        QCOMPARE(opened.urls.last().toLocalFile(), QDir::current().absoluteFilePath(QStringLiteral("-rf")));
        QVERIFY(opened.urls.last().toString().startsWith(QStringLiteral("file:///")));

        // The data root is opened exactly as given.
        s.openDataRootInExplorer(base + QStringLiteral("/root "));
        // Unlike openPathInSystem this does not trim: a folder name may end in a space, and
        // trimming it would open a different folder.
        QCOMPARE(opened.urls.last().toLocalFile(), base + QStringLiteral("/root "));

        // Blank paths do nothing.
        const int before = int(opened.urls.size());
        s.openPathInSystem(QStringLiteral("   "));
        s.openDataRootInExplorer(QStringLiteral(" "));
        s.revealPathInSystem(QString());
        QCOMPARE(int(opened.urls.size()), before);

        // Without a file manager on the bus, reveal opens the folder that holds the entry.
        s.revealPathInSystem(base + QStringLiteral("/notes/a.txt"));
        // Polled because the answer from the bus can come later than the call. The count also
        // shows that the fallback opens one folder, once.
        QTRY_COMPARE(int(opened.urls.size()), before + 1);
        QCOMPARE(opened.urls.last().toLocalFile(), base + QStringLiteral("/notes"));
    }
};

// QTEST_MAIN creates the QApplication that widgets need. The moc include after it supplies the
// meta-objects of the Q_OBJECT classes defined in this source file, without which it would not
// link.
QTEST_MAIN(TestDesktopShell)
#include "test_desktop_shell.moc"
