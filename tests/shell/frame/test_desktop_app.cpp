// ctest-labels: ui host
#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
#include "shell/kit/dialog_service.h"
#include "shell/frame/root_selection_screen.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/settings/domain/app_update_settings.h"
#include "features/settings/actions/app_update.h"
#include "features/settings/presentation/settings_module.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/json.h"
#include "shell/kit/toast.h"
#include "host/directory_picker_handler.h"
#include "support/workspace_fixture.h"
#include "support/waits.h"

#include <QtTest>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTranslator>
#include <QVBoxLayout>

#include <QElapsedTimer>
#include <QSemaphore>
#include <QThread>

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

using namespace vantory;

namespace {

const QString kFirstStart = QStringLiteral("首次打开需要先设置数据根目录。");
const QString kInvalidRoot = QStringLiteral("当前配置的数据根目录不可用，请重新选择或修复。");

// No dialog is ever expected here; the real picker handler answers bookmark requests.
class NoDialogs : public DialogService {
public:
    void pickPath(const FileDialogRequest&, std::function<void(const std::optional<QString>&)> done) override {
        done(std::nullopt);
    }
};

Json launcherConfig() {
    QFile file(WorkspaceStore::launcherConfigFile());
    if (!file.open(QIODevice::ReadOnly)) {
        return Json::object();
    }
    return tryParseJson(file.readAll().toStdString()).value_or(Json());
}

void writeLauncherConfig(const QByteArray& text) {
    const QString path = WorkspaceStore::launcherConfigFile();
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text);
}

QString configuredRoot() {
    const Json config = launcherConfig();
    return config.is_object() && config.contains("rootPath") && config["rootPath"].is_string()
               ? toQString(config["rootPath"].get<std::string>())
               : QString();
}

RootSelectionScreen* rootScreen(OrvaneBootstrap& app) { return qobject_cast<RootSelectionScreen*>(app.content()); }

QString shownMessage(OrvaneBootstrap& app) {
    RootSelectionScreen* screen = rootScreen(app);
    return screen && screen->messageLabel() ? screen->messageLabel()->text() : QString();
}

void confirm(OrvaneBootstrap& app, const std::optional<QString>& path = std::nullopt) {
    RootSelectionScreen* screen = rootScreen(app);
    QVERIFY(screen);
    if (path) {
        screen->pathField()->setText(*path);
    }
    QTest::keyClick(screen->pathField(), Qt::Key_Return);
}

bool isRootLaidOut(const QString& root) {
    if (!QFileInfo(root + "/root.meta.json").isFile()) {
        return false;
    }
    for (const char* folder : {"boards", "canvases", "notes", "schedule", "navigation", "passwords", "settings"}) {
        if (!QFileInfo(root + '/' + QLatin1String(folder)).isDir()) {
            return false;
        }
    }
    return true;
}

// The workspace route as written to the root's settings.
QString storedRoute(const QString& root) {
    QFile file(root + "/settings/ui_state.json");
    if (!file.open(QIODevice::ReadOnly)) {
        return {};
    }
    const std::optional<Json> json = tryParseJson(file.readAll().toStdString());
    return json && json->is_object() && json->contains("route") ? toQString((*json)["route"].get<std::string>()) : QString();
}

// Holds every read on its thread until opened (or until it goes).
class ReadGate {
public:
    ReadGate() {
        OrvaneBootstrapState::setReadHookForTesting([this] { m_open.acquire(); m_open.release(); });
    }
    ~ReadGate() {
        open();
        OrvaneBootstrapState::setReadHookForTesting({});
    }
    void open() {
        if (!m_opened.exchange(true)) {
            m_open.release();
        }
    }

private:
    QSemaphore m_open;
    std::atomic<bool> m_opened = false;
};

// Which screens of one application were painted, and in which stage.
struct PaintLog : QObject {
    PaintLog() { qApp->installEventFilter(this); }
    ~PaintLog() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint && app) {
            if (qobject_cast<BootstrapLoadingScreen*>(watched)) {
                loadingPaints << app->state().stage();
            } else if (qobject_cast<DesktopShell*>(watched)) {
                shellPainted = true;
            }
        }
        return false;
    }
    OrvaneBootstrap* app = nullptr;
    QList<BootstrapStage> loadingPaints;
    bool shellPainted = false;
};

// A bootstrap in a window of its own, with its screens' paints logged.
struct WindowedApp {
    WindowedApp() {
        window.resize(800, 600);
        auto* layout = new QVBoxLayout(&window);
        app = new OrvaneBootstrap(&window);
        log.app = app;
        layout->addWidget(app);
    }
    PaintLog log;
    QWidget window;
    OrvaneBootstrap* app = nullptr;
};

// An application on a loaded root.
std::unique_ptr<OrvaneBootstrap> readyApp() {
    auto app = std::make_unique<OrvaneBootstrap>();
    if (!QTest::qWaitFor([&] { return app->state().stage() == BootstrapStage::ready; })) {
        qWarning() << "start-up did not reach the shell";
    }
    return app;
}

}  // namespace

class TestDesktopApp : public QObject {
    Q_OBJECT

    NoDialogs m_dialogs;

private slots:
    void initTestCase() { registerDirectoryPickerHandler(ChannelRegistry::instance(), m_dialogs); }
    void cleanupTestCase() {
        ChannelRegistry::instance().host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    }
    void cleanup() { StorageFs::setFaultInjectionForTesting(nullptr); }

    // First start: the suggested root is offered; Enter sets it up, records it and shows the
    // shell; the next start opens it directly.
    void firstStartSetsUpTheSuggestedRoot() {
        test::WorkspaceFixture fixture;
        const QString suggested = fixture.home() + "/orvane.d";
        auto app = std::make_unique<OrvaneBootstrap>();
        app->show();
        QVERIFY(QTest::qWaitForWindowExposed(app.get()));

        QCOMPARE(app->state().stage(), BootstrapStage::selectRoot);
        QVERIFY(rootScreen(*app));
        QCOMPARE(rootScreen(*app)->pathField()->text(), suggested);
        QCOMPARE(shownMessage(*app), kFirstStart);

        confirm(*app);
        QCOMPARE(app->state().stage(), BootstrapStage::loading);
        auto* loading = qobject_cast<BootstrapLoadingScreen*>(app->content());
        QVERIFY(loading);
        QVERIFY(loading->findChild<QLabel*>());
        QCOMPARE(loading->findChild<QLabel*>()->text(), QStringLiteral("正在初始化本地数据根目录..."));

        QTRY_COMPARE_WITH_TIMEOUT(app->state().stage(), BootstrapStage::ready, 20000);
        QVERIFY(isRootLaidOut(suggested));
        QVERIFY(QFileInfo(suggested + "/boards/meta.json").isFile());  // the seed
        QCOMPARE(configuredRoot(), suggested);
        auto* shell = qobject_cast<DesktopShell*>(app->content());
        QVERIFY(shell);
        QCOMPARE(shell->config().workspaceController, app->state().controller());
        QCOMPARE(app->state().controller()->boundRoot(), std::optional<QString>(suggested));
        QTRY_VERIFY(!app->findChild<RootSelectionScreen*>());

        app.reset();
        app = std::make_unique<OrvaneBootstrap>();
        QVERIFY(!rootScreen(*app));
        QTRY_COMPARE_WITH_TIMEOUT(app->state().stage(), BootstrapStage::ready, 20000);
        QCOMPARE(app->state().controller()->boundRoot(), std::optional<QString>(suggested));
    }

    // The root is read off the UI thread: while a read is held, a shown window keeps drawing
    // the loading stage; the shell follows once the read is back.
    void loadingStageIsDrawnWhileTheRootIsRead_data() {
        QTest::addColumn<bool>("configured");
        QTest::newRow("start on a configured root") << true;
        QTest::newRow("root chosen on the selection screen") << false;
    }
    void loadingStageIsDrawnWhileTheRootIsRead() {
        QFETCH(bool, configured);
        test::WorkspaceFixture fixture;
        if (configured) {
            fixture.configureRoot();
        }
        ReadGate gate;
        WindowedApp windowed;
        auto release = qScopeGuard([&gate] { gate.open(); });  // before the app waits for its read
        QWidget& window = windowed.window;
        OrvaneBootstrap* app = windowed.app;
        PaintLog& log = windowed.log;
        window.show();
        if (!configured) {
            QTRY_COMPARE(app->state().stage(), BootstrapStage::selectRoot);
            confirm(*app);
        }
        QCOMPARE(app->state().stage(), BootstrapStage::loading);
        QTRY_VERIFY(!log.loadingPaints.isEmpty());
        QVERIFY(app->state().isReading());
        auto* label = app->content()->findChild<QLabel*>();
        QVERIFY(label);
        QCOMPARE(label->text(), QStringLiteral("正在初始化本地数据根目录..."));
        QVERIFY(std::all_of(log.loadingPaints.begin(), log.loadingPaints.end(),
                            [](BootstrapStage stage) { return stage == BootstrapStage::loading; }));

        gate.open();
        QTRY_COMPARE_WITH_TIMEOUT(app->state().stage(), BootstrapStage::ready, 20000);
        QVERIFY(qobject_cast<DesktopShell*>(app->content()));
        QVERIFY(!app->state().isReading());
    }

    // The window opens on the shell when the read is quick, and on the loading screen only once
    // a read has taken the delay.
    void theWindowOpensOnTheShellAfterAQuickRead_data() {
        QTest::addColumn<bool>("slow");
        QTest::newRow("quick read") << false;
        QTest::newRow("slow read") << true;
    }
    void theWindowOpensOnTheShellAfterAQuickRead() {
        QFETCH(bool, slow);
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        std::optional<ReadGate> gate;
        if (slow) {
            gate.emplace();
        }
        WindowedApp windowed;
        auto release = qScopeGuard([&gate] {
            if (gate) {
                gate->open();  // before the app waits for its read
            }
        });
        QWidget& window = windowed.window;
        OrvaneBootstrap* app = windowed.app;
        PaintLog& log = windowed.log;
        // However slow this machine, the quick read is never waited for that long.
        const int delayMs = slow ? 100 : 600'000;
        QElapsedTimer clock;
        clock.start();
        app->showWindowWhenSettled(window, delayMs);
        QVERIFY(!window.isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(window.isVisible(), 60000);
        if (!slow) {
            QTRY_VERIFY(log.shellPainted);
            QVERIFY2(log.loadingPaints.isEmpty(), "a quick read flashed the loading screen");
            return;
        }
        QVERIFY(clock.elapsed() >= delayMs - 5);
        QTRY_VERIFY(!log.loadingPaints.isEmpty());
        QVERIFY(!log.shellPainted);
        gate->open();
        QTRY_VERIFY(log.shellPainted);
    }

    // Ending the program while a read runs waits for the read and drops what it brings; the
    // root is whole for the next start.
    void endingDuringAReadDropsIt() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        {
            ReadGate gate;
            auto app = std::make_unique<OrvaneBootstrap>();
            QTRY_VERIFY(app->state().isReading());
            std::thread opener([&gate] {
                QThread::msleep(100);
                gate.open();
            });
            app.reset();
            opener.join();
            QCoreApplication::processEvents();
        }
        auto app = readyApp();
        QCOMPARE(app->state().controller()->boundRoot(), std::optional<QString>(fixture.root()));
    }

    // A read started before the application object is what the start on the same root uses:
    // the root is read once. A damaged configuration, a bookmark to restore or a root that is
    // not whole start no such read and leave everything to the start as it was.
    void readAheadServesTheStartOnItsRoot_data() {
        QTest::addColumn<QByteArray>("config");  // "%ROOT%" stands for the fixture's root; empty: as configured
        QTest::addColumn<bool>("removeSettings");
        QTest::addColumn<bool>("started");
        QTest::addColumn<int>("reads");
        QTest::addColumn<BootstrapStage>("stage");
        QTest::newRow("configured root") << QByteArray() << false << true << 1 << BootstrapStage::ready;
        QTest::newRow("damaged configuration") << QByteArray("{\"rootPath\": \"%ROOT%\", \"root") << false << false
                                               << 0 << BootstrapStage::selectRoot;
        QTest::newRow("bookmark to restore")
            << QByteArray("{\"rootPath\": \"%ROOT%\", \"rootBookmarkBase64\": \"Zm9v\"}") << false << false << 1
            << BootstrapStage::ready;
        QTest::newRow("root without its settings") << QByteArray() << true << false << 0 << BootstrapStage::selectRoot;
    }

    void readAheadServesTheStartOnItsRoot() {
        QFETCH(QByteArray, config);
        QFETCH(bool, removeSettings);
        QFETCH(bool, started);
        QFETCH(int, reads);
        QFETCH(BootstrapStage, stage);
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        if (!config.isEmpty()) {
            writeLauncherConfig(config.replace("%ROOT%", fixture.root().toUtf8()));
        }
        if (removeSettings) {
            QVERIFY(QDir(fixture.rootFile("settings")).removeRecursively());
        }
        const QDir configFolder = QFileInfo(WorkspaceStore::launcherConfigFile()).dir();
        const QStringList configFiles = configFolder.entryList(QDir::Files);
        std::atomic<int> counted = 0;
        OrvaneBootstrapState::setReadHookForTesting([&counted] { ++counted; });
        {
            BootstrapReadAhead ahead;
            QCOMPARE(ahead.isStarted(), started);
            QCOMPARE(configFolder.entryList(QDir::Files), configFiles);  // nothing kept or written
            OrvaneBootstrap app;
            QTRY_COMPARE(app.state().stage(), stage);
            if (stage == BootstrapStage::ready) {
                QCOMPARE(app.state().controller()->boundRoot(), std::optional<QString>(fixture.root()));
            }
        }
        OrvaneBootstrapState::setReadHookForTesting({});
        QCOMPARE(counted.load(), reads);
        // The damaged file is kept once, by the start itself.
        QCOMPARE(configFolder.entryList(QDir::Files).size(), configFiles.size() + (config.endsWith("root") ? 1 : 0));
    }

    // A read-ahead of a root the start does not open is not taken: the start reads its own,
    // once the read-ahead has ended, so that no two reads ever run at once.
    void readAheadOfAnotherRootIsNotTaken() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        std::atomic<int> counted = 0;
        QSemaphore firstMayGo;
        OrvaneBootstrapState::setReadHookForTesting([&] {
            if (counted++ == 0) {
                firstMayGo.acquire();
            }
        });
        {
            BootstrapReadAhead ahead;
            QVERIFY(ahead.isStarted());
            const QString other = fixture.home() + "/other";
            WorkspaceStore::configureRoot(other, std::nullopt);
            OrvaneBootstrap app;
            vantory::test::waitPastDeadline(200, "a second read would have started");
            QCOMPARE(counted.load(), 1);
            QCOMPARE(app.state().stage(), BootstrapStage::loading);
            firstMayGo.release();
            QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
            QCOMPARE(app.state().controller()->boundRoot(), std::optional<QString>(other));
        }
        OrvaneBootstrapState::setReadHookForTesting({});
        QCOMPARE(counted.load(), 2);
    }

    // The toolkit's own texts and dates are Chinese like the rest of the program.
    void toolkitTextsAreChinese() {
        const QLocale before;
        QTranslator translator;
        QVERIFY(useChineseToolkitTexts(translator));
        QCOMPARE(QLocale().name(), QStringLiteral("zh_CN"));
        QCOMPARE(QLocale().monthName(3), QStringLiteral("三月"));
        QCOMPARE(QLocale().dayName(1, QLocale::ShortFormat), QStringLiteral("周一"));
        QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), QStringLiteral("取消"));
        QCoreApplication::removeTranslator(&translator);
        QLocale::setDefault(before);
    }

    // A configured root that lost a folder is offered again, and nothing is written into it
    // until the user confirms it.
    // One unreadable file keeps only its own store closed: the shell opens and names the file.
    void unreadableFileOpensTheRestAndNamesIt() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        QVERIFY(QDir().mkpath(fixture.rootFile("schedule/events.json/inside")));

        auto app = readyApp();
        QCOMPARE(app->state().stage(), BootstrapStage::ready);
        auto* shell = qobject_cast<DesktopShell*>(app->content());
        QVERIFY(shell);
        Toast* toast = shell->shellState().currentToast();
        QVERIFY(toast);
        QVERIFY2(toast->message().startsWith(QStringLiteral("读取失败：schedule/events.json")), qPrintable(toast->message()));
        QVERIFY(!app->state().controller()->state().workspaces.isEmpty());
        QVERIFY(QFileInfo(fixture.rootFile("schedule/events.json/inside")).isDir());
    }

    void brokenConfiguredRootIsOfferedAgain() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        QVERIFY(QDir(fixture.rootFile("settings")).removeRecursively());

        OrvaneBootstrap app;
        QTRY_COMPARE(app.state().stage(), BootstrapStage::selectRoot);
        QCOMPARE(rootScreen(app)->pathField()->text(), fixture.root());
        QCOMPARE(shownMessage(app), kInvalidRoot);
        QVERIFY(!app.state().controller());
        QVERIFY(!QFileInfo::exists(fixture.rootFile("boards/meta.json")));
        QVERIFY(!QFileInfo::exists(fixture.rootFile("settings")));

        confirm(app);
        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QVERIFY(isRootLaidOut(fixture.root()));
    }

    // A launcher configuration that cannot be read leads to root selection, never to a
    // loading screen that stays; confirming there records a readable root.
    void unreadableLauncherConfiguration_data() {
        QTest::addColumn<QByteArray>("config");  // "%ROOT%" stands for the fixture's root
        QTest::addColumn<QString>("message");    // the expected message, or its prefix ending in "："
        QTest::addColumn<bool>("offersConfiguredRoot");
        // Said as such, not as a first start; a root path still in the text is offered.
        QTest::newRow("not JSON") << QByteArray("{\"rootPath\": ") << QStringLiteral("启动配置文件已损坏：") << false;
        QTest::newRow("not JSON, path recoverable")
            << QByteArray("{\"rootPath\": \"%ROOT%\", \"rootBookmark") << QStringLiteral("启动配置文件已损坏：") << true;
        QTest::newRow("rootPath is a number") << QByteArray("{\"rootPath\": 42}") << QStringLiteral("启动配置读取失败：")
                                              << false;
        QTest::newRow("bookmark is a list") << QByteArray("{\"rootPath\": \"%ROOT%\", \"rootBookmarkBase64\": []}")
                                            << QStringLiteral("启动配置读取失败：") << true;
    }

    // The update keys only tune the update checker: damaged ones count as unset.
    void damagedUpdateKeysDoNotBlockTheStart() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        writeLauncherConfig(QByteArray("{\"rootPath\": \"%ROOT%\", \"updateManifestUrl\": 7, \"lastUpdateCheckAt\": {}}")
                                .replace("%ROOT%", fixture.root().toUtf8()));
        OrvaneBootstrap app;
        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QVERIFY(!app.state().updateManifestUrl());
        QVERIFY(!app.state().lastUpdateCheckAt());
    }

    void unreadableLauncherConfiguration() {
        QFETCH(QByteArray, config);
        QFETCH(QString, message);
        QFETCH(bool, offersConfiguredRoot);
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        writeLauncherConfig(config.replace("%ROOT%", fixture.root().toUtf8()));

        OrvaneBootstrap app;
        QTRY_COMPARE(app.state().stage(), BootstrapStage::selectRoot);
        if (message.endsWith(u'：')) {
            QVERIFY2(shownMessage(app).startsWith(message), qPrintable(shownMessage(app)));
            QVERIFY(shownMessage(app).size() > message.size());
        } else {
            QCOMPARE(shownMessage(app), message);
        }
        const QString offered = offersConfiguredRoot ? fixture.root() : fixture.home() + "/orvane.d";
        QCOMPARE(rootScreen(app)->pathField()->text(), offered);

        confirm(app, fixture.root());
        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QCOMPARE(configuredRoot(), fixture.root());
    }

    // Linux has no bookmarks: one stored elsewhere cannot be resolved, and start-up goes on
    // with the configured root as it is, leaving the configuration untouched.
    void foreignBookmarkIsIgnored() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        Json config = launcherConfig();
        config["rootBookmarkBase64"] = "Zm9yZWlnbiBib29rbWFyaw==";
        WorkspaceStore::writeLauncherConfigJson(config);

        OrvaneBootstrap app;
        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QCOMPARE(app.state().controller()->boundRoot(), std::optional<QString>(fixture.root()));
        QCOMPARE(launcherConfig(), config);
    }

    // A host that hands back a renewed bookmark (or another path) has both written back before
    // the root is checked.
    void renewedBookmarkIsSaved() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        Json config = launcherConfig();
        config["rootBookmarkBase64"] = "b2xk";
        WorkspaceStore::writeLauncherConfigJson(config);
        const QString root = fixture.root();
        ChannelRegistry::instance().host().setMethodCallHandler(
            QStringLiteral("orvane.directoryPicker"), [root](const MethodCall& call, const MethodResponder& responder) {
                QCOMPARE(call.method, QStringLiteral("activateDirectoryBookmark"));
                QCOMPARE(call.arguments.toMap().value("bookmarkBase64").toString(), QStringLiteral("b2xk"));
                responder.success(QVariantMap{{"path", root}, {"bookmarkBase64", "bmV3"}});
            });
        auto restore = qScopeGuard([this] { registerDirectoryPickerHandler(ChannelRegistry::instance(), m_dialogs); });

        OrvaneBootstrap app;
        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QCOMPARE(launcherConfig()["rootBookmarkBase64"], Json("bmV3"));
        QCOMPARE(configuredRoot(), root);
    }

    // While one root is being opened, a second confirmation is not taken.
    void confirmingTwiceOpensOnce() {
        test::WorkspaceFixture fixture;
        const QString first = fixture.home() + "/first";
        const QString second = fixture.home() + "/second";
        OrvaneBootstrap app;
        QCOMPARE(app.state().stage(), BootstrapStage::selectRoot);
        RootSelectionScreen* screen = rootScreen(app);
        screen->pathField()->setText(first);
        QTest::keyClick(screen->pathField(), Qt::Key_Return);
        QTest::keyClick(screen->pathField(), Qt::Key_Return);
        QTest::mouseClick(screen->confirmButton(), Qt::LeftButton);
        app.state().configureAndLoadRoot(second, std::nullopt);

        QTRY_COMPARE_WITH_TIMEOUT(app.state().stage(), BootstrapStage::ready, 20000);
        QCOMPARE(app.state().controller()->boundRoot(), std::optional<QString>(first));
        QCOMPARE(configuredRoot(), first);
        QVERIFY(!QFileInfo::exists(second));
    }

    // A switch writes the old workspace to the old root before anything else happens; the old
    // controller goes only once the new root is loaded.
    void switchPersistsTheOldRootFirst() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        const QString next = fixture.home() + "/next";
        auto app = readyApp();
        QPointer<WorkspaceController> old = app->state().controller();
        QVERIFY(old);
        old->setRoute(WorkspaceRoute::notes);  // its own persist would only run on a later turn
        QVERIFY(storedRoute(fixture.root()) != u"notes");

        app->state().switchDataRoot(next, std::nullopt);
        QCOMPARE(storedRoute(fixture.root()), QStringLiteral("notes"));

        QTRY_VERIFY(app->state().stage() == BootstrapStage::ready && app->state().controller() != old.data());
        QVERIFY(!old);
        QCOMPARE(app->state().controller()->boundRoot(), std::optional<QString>(next));
        QCOMPARE(configuredRoot(), next);
        QVERIFY(isRootLaidOut(next));
        auto* shell = qobject_cast<DesktopShell*>(app->content());
        QVERIFY(shell);
        QCOMPARE(shell->config().workspaceController, app->state().controller());
    }

    // When the old workspace cannot be written, the switch does not happen and the caller learns why.
    void failedSaveEndsTheSwitch() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        const QString next = fixture.home() + "/next";
        auto app = readyApp();
        WorkspaceController* old = app->state().controller();
        QWidget* shell = app->content();
        old->setRoute(WorkspaceRoute::notes);
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) { throw std::runtime_error("disk full"); });

        QVERIFY_THROWS_EXCEPTION(std::exception, app->state().switchDataRoot(next, std::nullopt));
        StorageFs::setFaultInjectionForTesting(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(app->state().stage(), BootstrapStage::ready);
        QCOMPARE(app->state().controller(), old);
        QCOMPARE(app->content(), shell);
        QCOMPARE(configuredRoot(), fixture.root());
        QVERIFY(!QFileInfo::exists(next));

        // Asked from the shell (as the settings page does), the refused switch leaves the shell
        // running as before: reminders are still scanned.
        auto* desktop = qobject_cast<DesktopShell*>(shell);
        QVERIFY(desktop);
        StorageFs::setFaultInjectionForTesting(
            [](const QString&, const QString&) { throw std::runtime_error("disk full"); });
        QVERIFY_THROWS_EXCEPTION(std::exception, desktop->shellState().switchDataRoot(next, std::nullopt));
        StorageFs::setFaultInjectionForTesting(nullptr);
        QCoreApplication::processEvents();
        QCOMPARE(app->content(), shell);
        QVERIFY(ScheduleModule::of(desktop->shellState()).isScanningReminders());
    }

    // A new root that cannot be set up or read brings root selection with the new path; the
    // old controller is kept (not shown) until a root opens, and choosing the old root again
    // loads it anew.
    void failedNewRootKeepsTheOldController_data() {
        QTest::addColumn<bool>("failLoad");  // else the set-up fails
        QTest::addColumn<QString>("prefix");
        QTest::newRow("set-up fails") << false << QStringLiteral("无法初始化该数据根目录：");
        QTest::newRow("load fails") << true << QStringLiteral("数据根目录读取失败，请确认目录结构有效：");
    }

    void failedNewRootKeepsTheOldController() {
        QFETCH(bool, failLoad);
        QFETCH(QString, prefix);
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        QString next = fixture.home() + "/next";
        if (failLoad) {
            // The seed's first file in the new root cannot be written.
            StorageFs::setFaultInjectionForTesting([next](const QString&, const QString& target) {
                if (target.startsWith(next) && !target.endsWith(u"root.meta.json") && !target.endsWith(u"launcher.json")) {
                    throw std::runtime_error("disk full");
                }
            });
        } else {
            QFile plain(fixture.home() + "/plain");
            QVERIFY(plain.open(QIODevice::WriteOnly));
            next = fixture.home() + "/plain/next";  // below a file: no folder can be made
        }
        auto app = readyApp();
        QPointer<WorkspaceController> old = app->state().controller();

        app->state().switchDataRoot(next, std::nullopt);
        QTRY_COMPARE(app->state().stage(), BootstrapStage::selectRoot);
        StorageFs::setFaultInjectionForTesting(nullptr);
        QVERIFY2(shownMessage(*app).startsWith(prefix), qPrintable(shownMessage(*app)));
        QCOMPARE(rootScreen(*app)->pathField()->text(), next);
        QVERIFY(old);
        QCOMPARE(app->state().controller(), old.data());
        QVERIFY(!app->findChild<DesktopShell*>());

        confirm(*app, fixture.root());
        QTRY_COMPARE_WITH_TIMEOUT(app->state().stage(), BootstrapStage::ready, 20000);
        QVERIFY(!old);
        QCOMPARE(app->state().controller()->boundRoot(), std::optional<QString>(fixture.root()));
        QCOMPARE(configuredRoot(), fixture.root());
    }

    // The shell gets the update values of the launcher configuration; changes are written back.
    void updateValues() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        Json config = launcherConfig();
        config["updateManifestUrl"] = "  https://updates.example/manifest.json ";
        config["lastUpdateCheckAt"] = "2024-05-04T02:00:00Z";
        WorkspaceStore::writeLauncherConfigJson(config);

        auto app = readyApp();
        auto* shell = qobject_cast<DesktopShell*>(app->content());
        QVERIFY(shell);
        const auto* update = shell->config().moduleValue<AppUpdateStartup>();
        QVERIFY(update);
        QCOMPARE(update->manifestUrl, std::optional<QString>("https://updates.example/manifest.json"));
        QVERIFY(update->lastCheckAt);
        QCOMPARE(*update->lastCheckAt, QDateTime(QDate(2024, 5, 4), QTime(2, 0), Qt::UTC));

        app->state().configureUpdateManifestUrl(QStringLiteral("   "));
        QVERIFY(!app->state().updateManifestUrl());
        QVERIFY(!launcherConfig().contains("updateManifestUrl"));
        app->state().configureUpdateManifestUrl(QStringLiteral(" file:///tmp/m.json "));
        QCOMPARE(app->state().updateManifestUrl(), std::optional<QString>("file:///tmp/m.json"));

        const QDateTime checked(QDate(2024, 6, 1), QTime(8, 30), Qt::UTC);
        app->state().recordAppUpdateCheckAt(checked.toMSecsSinceEpoch() * 1000);
        QCOMPARE(app->state().lastUpdateCheckAt(), std::optional<QDateTime>(checked));
        QCOMPARE(launcherConfig()["lastUpdateCheckAt"], Json("2024-06-01T08:30:00.000Z"));
        QCOMPARE(app->content(), shell);  // the shell and its pages stay
    }

    // What the settings page stores goes to the launcher configuration and is what the next shell
    // gets: a saved address, the time of a check.
    void theSettingsStoreForTheNextShell() {
        test::WorkspaceFixture fixture;
        fixture.configureRoot();
        auto app = readyApp();
        auto* shell = qobject_cast<DesktopShell*>(app->content());
        QVERIFY(shell);
        SettingsModule& settings = SettingsModule::of(shell->shellState());

        settings.saveUpdateManifestUrl(nullptr, std::nullopt);
        QVERIFY(!launcherConfig().contains("updateManifestUrl"));
        QVERIFY(!app->state().updateManifestUrl());
        const QString missing = QUrl::fromLocalFile(fixture.home() + QStringLiteral("/none.json")).toString();
        settings.saveUpdateManifestUrl(nullptr, u' ' + missing + u' ');
        QCOMPARE(launcherConfig()["updateManifestUrl"], Json(missing.toStdString()));
        QCOMPARE(app->state().updateManifestUrl(), std::optional<QString>(missing));

        QVERIFY(!app->state().lastUpdateCheckAt());
        settings.updates().checkForUpdates(true);  // fails, and is recorded
        QTRY_VERIFY(app->state().lastUpdateCheckAt());
        QVERIFY(launcherConfig().contains("lastUpdateCheckAt"));
        QCOMPARE(app->state().lastUpdateCheckAt(), settings.updates().snapshot().lastCheckedAt);
    }

    void rootFailureMessage_data() {
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("expected");  // "%SUGGESTED%" stands for the suggested root
        QTest::newRow("plain error") << "Cannot create directory: /x (File exists, errno 17)"
                                     << "前缀：Cannot create directory: /x (File exists, errno 17)";
        QTest::newRow("no permission")
            << "Cannot create directory: /x (Operation not permitted, errno 1)"
            << "前缀：macOS 当前没有这个目录的访问权限。请改用“选择文件夹”授权；如果这是旧版本已保存的目录，"
               "请重新选择一次以保存持久授权。也可以先试试推荐路径：%SUGGESTED%";
    }

    void rootFailureMessage() {
        QFETCH(QString, error);
        QFETCH(QString, expected);
        test::WorkspaceFixture fixture;
        QCOMPARE(OrvaneBootstrapState::rootFailureMessage(QStringLiteral("前缀"), error),
                 expected.replace("%SUGGESTED%", fixture.home() + "/orvane.d"));
    }

    void clipboardErrors_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::addColumn<bool>("ignorable");
        const int platform = int(ChannelFailure::Kind::platformError);
        QTest::newRow("set, any case, blanks") << platform << "  CLIPBOARD ERROR " << " Unable to SET clipboard data " << true;
        QTest::newRow("get") << platform << "Clipboard error" << "unable to get clipboard data: busy" << true;
        QTest::newRow("other message") << platform << "CLIPBOARD ERROR" << "something else" << false;
        QTest::newRow("no message") << platform << "clipboard error" << "" << false;
        QTest::newRow("other code") << platform << "clipboard_error" << "unable to set clipboard data" << false;
        QTest::newRow("not a platform error")
            << int(ChannelFailure::Kind::missingHandler) << "clipboard error" << "unable to set clipboard data" << false;
    }

    void clipboardErrors() {
        QFETCH(int, kind);
        QFETCH(QString, code);
        QFETCH(QString, message);
        QFETCH(bool, ignorable);
        ChannelFailure failure;
        failure.kind = ChannelFailure::Kind(kind);
        failure.error = {code, message, {}};
        QCOMPARE(isIgnorableClipboardException(failure), ignorable);
    }
};

QTEST_MAIN(TestDesktopApp)
#include "test_desktop_app.moc"
