// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/frame/navigation_rail_pane.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "shell/kit/toast.h"
#include "features/settings/actions/app_update.h"
#include "features/settings/infrastructure/http_app_update_backend.h"
#include "features/settings/presentation/settings_module.h"
#include "features/settings/presentation/settings_page.h"
#include "support/ui_harness.h"
#include "support/waits.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTcpServer>
#include <QtTest>

#include <memory>

using namespace vantory;
using R = WorkspaceRoute;
using S = AppUpdateStatus;

// The snapshot travels through a test data column in statusTexts, and QVariant can only carry a
// type the meta-type system knows. The macro has to stand outside any namespace, hence the
// qualified name.
Q_DECLARE_METATYPE(vantory::AppUpdateSnapshot)

namespace {

// Runs a real shell opened on the settings page, with the effects that would leave the process
// caught in lists: data root switches, exit codes and opened URLs. Tests drive widgets by object
// name and then compare those lists, the controller state or the files on disk.
struct PageHarness : test::ShellHarness {
    // `savedUrl` is the machine's own address and `defaultUrl` the built-in one; with neither, the
    // update card starts unconfigured. The saved address is only handed over as a startup value
    // here, not written to the launcher file.
    explicit PageHarness(const QString& defaultUrl = {}, std::optional<QString> savedUrl = std::nullopt) {
        fx.configureRoot();
        controller.load();
        AppUpdateSettings update;
        // The running version is pinned, so the 1.3.0 and 2.0.0 manifests used below count as
        // newer.
        update.currentVersion = QStringLiteral("1.2.0");
        update.defaultManifestUrl = defaultUrl;
        DesktopShellConfig config;
        config.moduleValues.push_back(AppUpdateStartup{
            .manifestUrl = std::move(savedUrl),
            .settings = update,
        });
        // Records the request instead of switching. The path is stored before the bookmark check,
        // and a failing QVERIFY leaves only this lambda, so the test still sees the path.
        config.onSwitchDataRoot = [this](const QString& path, const std::optional<QString>& bookmark) {
            switches << path;
            QVERIFY(!bookmark);
        };
        showShell(1280, 900, std::move(config));
        QObject::connect(&state(), &DesktopShellState::exitRequested, &state(), [this](int code) { exits << code; });
        // `openerWorks` is read at the moment of the call, so a test can change it after
        // construction. The URL is recorded even when the opener then reports failure.
        updates().backend().setOpener([this](const QUrl& url) {
            opened << url;
            return openerWorks;
        });
        // The settings widgets have to exist before a test looks them up, so the page is routed to
        // and settled here.
        controller.setRoute(R::settings);
        settle();
    }
    // The fault hook is static and would outlast this harness. Clearing it here also covers a test
    // that returned early from a failed QVERIFY, and it happens before the members and the base
    // are torn down.
    ~PageHarness() { StorageFs::setFaultInjectionForTesting(nullptr); }

    // Checks for updates against a manifest file holding `manifest`.
    void checkAgainst(const QByteArray& manifest) {
        // The check is only started here and its result arrives later, so callers wait with QTRY
        // macros. A failed QVERIFY returns from this helper alone; the calling test goes on.
        const QString file = fx.home() + QStringLiteral("/newer.json");
        QFile json(file);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(manifest);
        // Closing flushes the buffer, so the check reads the complete manifest.
        json.close();
        updates().updateManifestUrl(QUrl::fromLocalFile(file).toString());
        updates().checkForUpdates(true);
    }

    SettingsModule& module() { return SettingsModule::of(state()); }
    // Reached through the shell's state on each call, so this must not be used once `shell` has
    // been reset.
    AppUpdateController& updates() { return module().updates(); }
    template <typename T = QWidget>
    T* find(const QString& name) {
        // Gives null when no child has that name and type. Callers mostly dereference the result
        // at once, so a renamed object crashes the test rather than failing a comparison.
        return shell->findChild<T*>(name);
    }
    QString text(const QString& name) { return find<QLabel>(name)->text(); }
    // Reads the file anew each time, so assertions see what was really persisted and not a value
    // held in memory.
    Json launcher() const { return StorageFs::readJsonIfExists(WorkspaceStore::launcherConfigFile()); }
    // A downloaded installer named `name`, from a manifest read from a local file.
    void downloadLocalInstaller(const QString& name) {
        // The suffix of `name` is what matters: it ends up in the package URL, and handOver uses
        // it to pick installers that ask for confirmation and one that does not.
        const QString package = fx.home() + u'/' + name;
        QFile file(package);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("package");
        file.close();
        // The same seven bytes are written to the file and hashed here. Change one literal without
        // the other and the manifest's digest no longer matches the package.
        const QString digest =
            QString::fromLatin1(QCryptographicHash::hash("package", QCryptographicHash::Sha256).toHex());
        const QString manifest = fx.home() + QStringLiteral("/m.json");
        QFile json(manifest);
        QVERIFY(json.open(QIODevice::WriteOnly));
        json.write(QStringLiteral("{\"platforms\": {\"linux\": {\"version\": \"2.0.0\", \"url\": \"%1\", \"sha256\": \"%2\"}}}")
                       .arg(QUrl::fromLocalFile(package).toString(), digest)
                       .toUtf8());
        json.close();
        updates().updateManifestUrl(QUrl::fromLocalFile(manifest).toString());
        updates().checkForUpdates(true);
        // The primary action depends on the current status, so the check must have finished before
        // the action can start the download.
        QTRY_COMPARE(updates().snapshot().status, S::available);
        updates().runPrimaryAction();
        QTRY_COMPARE(updates().snapshot().status, S::downloaded);
        // Lets the card catch up with the downloaded status before a test clicks its primary
        // button.
        settle();
    }

    bool openerWorks = true;
    QStringList switches;
    QList<int> exits;
    QList<QUrl> opened;
};

// Everything but the status keeps its default: no version, no package and no release page.
AppUpdateSnapshot snapshotIn(S status) {
    AppUpdateSnapshot snapshot;
    snapshot.status = status;
    return snapshot;
}

}  // namespace

class TestSettingsPage : public QObject {
    Q_OBJECT

private slots:
    // Covers each status once, plus the variants whose text depends on more than the status:
    // unconfigured by whether a default address exists, available by what there is to download or
    // open.
    void statusTexts_data() {
        QTest::addColumn<AppUpdateSnapshot>("snapshot");
        QTest::addColumn<bool>("hasDefault");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        AppUpdateSnapshot withPackage = snapshotIn(S::available);
        // The padding is deliberate: the title is expected to be "发现新版本 1.3.0", so the version has
        // to be trimmed.
        withPackage.latestVersion = QStringLiteral(" 1.3.0 ");
        withPackage.package = AppUpdatePackage{QStringLiteral("https://h/p.deb"), QStringLiteral("00"), std::nullopt};
        AppUpdateSnapshot withPage = snapshotIn(S::available);
        // No version is set here, so the expected title stops after "发现新版本", without a trailing
        // space or number.
        withPage.releasePageUrl = QStringLiteral("https://h/r");
        QTest::newRow("idle") << snapshotIn(S::idle) << false << "应用升级"
                              << "应用启动后会自动检查更新，常驻运行时也会按固定间隔继续检查。";
        QTest::newRow("unconfigured, default") << snapshotIn(S::unconfigured) << true << "升级源尚未配置"
            << "当前已经接入升级入口，但还没有保存本机覆盖地址，应用会回退到打包时内置的默认升级清单地址。";
        QTest::newRow("unconfigured, none") << snapshotIn(S::unconfigured) << false << "升级源尚未配置"
            << "当前包没有内置升级清单地址，也没有在本机保存覆盖地址，所以暂时无法自动检查。";
        QTest::newRow("checking") << snapshotIn(S::checking) << false << "正在检查新版本"
                                  << "应用正在拉取远端升级清单，检查是否有更高版本可下载。";
        QTest::newRow("up to date") << snapshotIn(S::upToDate) << false << "当前已是最新版本"
                                    << "已经完成最近一次检查，没有发现比当前版本更高的新版本。";
        QTest::newRow("available, package") << withPackage << false << "发现新版本 1.3.0"
            << "检测到新版本后，这里会提供下载安装包入口。下载完成后可以直接打开安装包继续升级。";
        QTest::newRow("available, page") << withPage << false << "发现新版本"
            << "检测到新版本，但当前平台没有直链安装包，先通过发布页继续完成升级。";
        QTest::newRow("available, nothing") << snapshotIn(S::available) << false << "发现新版本"
                                            << "检测到新版本，但当前平台还没有可用的安装包信息。";
        QTest::newRow("downloading") << snapshotIn(S::downloading) << false << "正在下载安装包"
                                     << "安装包正在下载到本机临时目录，下载完成后这里会变成打开安装包。";
        QTest::newRow("downloaded") << snapshotIn(S::downloaded) << false << "安装包已准备完成"
            << "安装包已经下载完成。打开后请按安装器提示继续升级，必要时先关闭当前应用。";
        QTest::newRow("opening") << snapshotIn(S::openingInstaller) << false << "正在打开安装包"
                                 << "系统正在尝试打开安装包或发布页，请按照系统提示继续操作。";
        QTest::newRow("failed") << snapshotIn(S::failed) << false << "升级检查失败"
                                << "最近一次检查或下载没有成功，你可以直接在这里重新尝试。";
    }

    // Calls the two text functions directly, so no shell is built for these rows.
    void statusTexts() {
        QFETCH(AppUpdateSnapshot, snapshot);
        QFETCH(bool, hasDefault);
        QFETCH(QString, title);
        QFETCH(QString, body);
        QCOMPARE(updateStatusTitle(snapshot), title);
        QCOMPARE(updateStatusBody(snapshot, hasDefault), body);
    }

    // Starts with no address at all to check the placeholders, then runs one check from the card's
    // own button and compares what each part shows.
    void cardShowsTheSnapshot() {
        PageHarness h;
        QCOMPARE(h.text("settings-update-status-title"), QStringLiteral("升级源尚未配置"));
        QCOMPARE(h.text("settings-update-current-version"), QStringLiteral("1.2.0"));
        QCOMPARE(h.text("settings-update-latest-version"), QStringLiteral("尚未获取"));
        QCOMPARE(h.text("settings-update-last-checked"), QStringLiteral("尚未检查"));
        QCOMPARE(h.find<QLineEdit>("settings-update-manifest-url-field")->placeholderText(),
                 QStringLiteral("当前包未内置默认升级地址"));

        const QString manifest = h.fx.home() + QStringLiteral("/notes.json");
        QFile json(manifest);
        QVERIFY(json.open(QIODevice::WriteOnly));
        // Names a release page but no package, which makes the primary button offer the page. Six
        // notes are supplied and the card is expected to show the first four.
        json.write("{\"version\": \"1.3.0\", \"notes\": [\"1\", \"2\", \"3\", \"4\", \"5\", \"6\"], \"releasePageUrl\": \"https://h/r\"}");
        json.close();
        h.updates().updateManifestUrl(QUrl::fromLocalFile(manifest).toString());
        QTest::mouseClick(h.find<QAbstractButton>("settings-update-primary-button"), Qt::LeftButton);
        QTRY_COMPARE(h.text("settings-update-status-title"), QStringLiteral("发现新版本 1.3.0"));
        QCOMPARE(h.find<QAbstractButton>("settings-update-primary-button")->text(), QStringLiteral("查看发布页"));
        QCOMPARE(h.text("settings-update-latest-version"), QStringLiteral("1.3.0"));
        // The time of the check varies, so only the length is compared: 10 characters of date, a
        // space and 5 of time.
        QCOMPARE(h.text("settings-update-last-checked").size(), 16);  // yyyy-MM-dd HH:mm
        QStringList notes;
        for (QLabel* note : h.find("settings-update-notes")->findChildren<QLabel*>(QStringLiteral("settings-update-note"))) {
            notes << note->text();
        }
        QCOMPARE(notes, (QStringList{"• 1", "• 2", "• 3", "• 4"}));
        QVERIFY(!h.find("settings-update-progress")->isVisible());
        QVERIFY(!h.find("settings-update-error")->isVisible());
    }

    void busyCheckDisablesTheButton() {
        // Declared before the harness, so it is destroyed after it and the request stays
        // unanswered for the whole test. Port 0 lets the system choose a free one.
        QTcpServer silent;  // accepts and never answers
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        PageHarness h({}, QStringLiteral("http://127.0.0.1:%1/m.json").arg(silent.serverPort()));
        auto* button = h.find<QAbstractButton>("settings-update-primary-button");
        // Shows that the button starts out usable, so the disabled state below can only come from
        // the running check.
        QVERIFY(button->isEnabled());
        QTest::mouseClick(button, Qt::LeftButton);
        QTRY_COMPARE(h.text("settings-update-status-title"), QStringLiteral("正在检查新版本"));
        QVERIFY(!button->isEnabled());
    }

    void savingTheAddress() {
        PageHarness h;
        auto* field = h.find<QLineEdit>("settings-update-manifest-url-field");
        // Surrounding blanks must be gone in the file, in the controller and, after the rebuild,
        // in the field itself.
        field->setText(QStringLiteral("  https://h/x.json  "));
        QTest::mouseClick(h.find<QPushButton>("settings-update-manifest-url-save"), Qt::LeftButton);
        // Checked without settling first: the save is complete by the time the click returns.
        QCOMPARE(h.launcher()["updateManifestUrl"], Json("https://h/x.json"));
        QCOMPARE(h.toast(), QStringLiteral("升级检测地址已保存。"));
        QCOMPARE(h.updates().configuredManifestUrl(), std::optional<QString>("https://h/x.json"));
        // The harness starts unconfigured, so idle shows that saving an address also resets the
        // status.
        QCOMPARE(h.updates().snapshot().status, S::idle);
        h.settle();
        QCOMPARE(field->text(), QStringLiteral("https://h/x.json"));
        QVERIFY(field->isEnabled());
        QCOMPARE(h.find<QPushButton>("settings-update-manifest-url-save")->text(), QStringLiteral("保存地址"));
    }

    void clearingRestoresTheDefault_data() {
        QTest::addColumn<QString>("defaultUrl");
        QTest::addColumn<QString>("toast");
        QTest::newRow("with a default") << "https://default/m.json" << "已清空升级检测地址，恢复使用应用默认配置。";
        QTest::newRow("without one") << "" << "已清空升级检测地址；当前包未内置默认升级地址。";
    }

    void clearingRestoresTheDefault() {
        QFETCH(QString, defaultUrl);
        QFETCH(QString, toast);
        PageHarness h(defaultUrl, QStringLiteral("https://saved/m.json"));
        // The harness passes the saved address to the controller only. Without writing it to the
        // launcher file too, the later check that the key is gone would pass even if clearing
        // removed nothing.
        WorkspaceStore::configureUpdateManifestUrl(QStringLiteral("https://saved/m.json"));
        auto* field = h.find<QLineEdit>("settings-update-manifest-url-field");
        QCOMPARE(field->text(), QStringLiteral("https://saved/m.json"));
        QTest::mouseClick(h.find<QPushButton>("settings-update-manifest-url-clear"), Qt::LeftButton);
        QVERIFY(!h.launcher().contains("updateManifestUrl"));
        QCOMPARE(h.toast(), toast);
        h.settle();
        // With a default the field falls back to showing it; without one it ends up empty and the
        // card is unconfigured again.
        QCOMPARE(field->text(), defaultUrl);
        QCOMPARE(h.updates().snapshot().status, defaultUrl.isEmpty() ? S::unconfigured : S::idle);
    }

    // An address typed but not saved gives way to the configured one when the card is rebuilt
    // (a check, or any other change), as the field always shows the address in use.
    void rebuildPutsTheConfiguredAddressBack() {
        PageHarness h(QStringLiteral("https://default/m.json"), QStringLiteral("http://127.0.0.1:9/m.json"));
        auto* field = h.find<QLineEdit>("settings-update-manifest-url-field");
        QCOMPARE(field->text(), QStringLiteral("http://127.0.0.1:9/m.json"));
        field->setText(QStringLiteral("https://typed/m.json"));
        // How this check ends does not matter and is not asserted; it is here because it makes the
        // card rebuild.
        QTest::mouseClick(h.find<QAbstractButton>("settings-update-primary-button"), Qt::LeftButton);
        h.settle();
        QCOMPARE(field->text(), QStringLiteral("http://127.0.0.1:9/m.json"));
        // Refilling the field leaves the cursor after the last character.
        QCOMPARE(field->cursorPosition(), int(field->text().size()));
        field->setText(QStringLiteral("https://typed/m.json"));
        // A change that has nothing to do with updates rebuilds the card too, and the typed text
        // gives way in the same way.
        h.controller.setPrimaryRouteVisibility(R::notes, false);
        h.settle();
        QCOMPARE(field->text(), QStringLiteral("http://127.0.0.1:9/m.json"));
    }

    void aFailedSaveIsShownAndKeepsTheText() {
        PageHarness h;
        // Installed after the harness is up, so that only the save meets it. It throws a plain
        // std::runtime_error, not a StorageError, so the page has to cope with ordinary exceptions
        // and show their text.
        StorageFs::setFaultInjectionForTesting(
            [](const QString&, const QString&) { throw std::runtime_error("launcher.json is read-only"); });
        auto* field = h.find<QLineEdit>("settings-update-manifest-url-field");
        field->setText(QStringLiteral("https://new/m.json"));
        QTest::mouseClick(h.find<QPushButton>("settings-update-manifest-url-save"), Qt::LeftButton);
        h.settle();
        auto* error = h.find<QLabel>("settings-update-manifest-url-error");
        QVERIFY(error->isVisible());
        QVERIFY(error->text().contains(QStringLiteral("launcher.json is read-only")));
        QCOMPARE(field->text(), QStringLiteral("https://new/m.json"));
        QVERIFY(field->isEnabled());
        // The address in use changes only when the save succeeds, so file and controller do not
        // drift apart.
        QVERIFY(!h.updates().configuredManifestUrl());
    }

    void draggingARowByItsHandle() {
        PageHarness h;
        // A copy, since the controller's order changes during the test.
        const RouteList before = h.controller.state().routeOrder;
        auto* list = h.find("settings-route-order-list");
        // Both helpers turn a row number into a route through the current order, so they mean
        // different widgets after the drop.
        const auto handle = [&](int row) {
            return h.find(QStringLiteral("route-order-handle-") + routeName(h.controller.state().routeOrder[row]));
        };
        const auto rowAt = [&](int row) {
            return h.find(QStringLiteral("route-order-row-") + routeName(h.controller.state().routeOrder[row]));
        };
        QWidget* first = handle(0);
        const QPoint start = first->rect().center();
        // Just below the middle of the third row: the gap before the fourth.
        const QPoint target = first->mapFrom(list, QPoint(10, rowAt(2)->geometry().center().y() + 4));
        QTest::mousePress(first, Qt::LeftButton, {}, start);
        QVERIFY(h.state().isDragging());
        // Built by hand to state that the left button is held during the move: no button caused
        // the event, but the left one is down.
        QMouseEvent move(QEvent::MouseMove, target, first->mapToGlobal(target), Qt::NoButton, Qt::LeftButton, {});
        QCoreApplication::sendEvent(first, &move);
        QTest::mouseRelease(first, Qt::LeftButton, {}, target);
        h.settle();
        QVERIFY(!h.state().isDragging());
        RouteList expected = before;
        // For an order a, b, c, d this gives b, c, a, d: the dragged route lands at index 2 once
        // its old place has closed up.
        expected.move(0, 2);
        QCOMPARE(h.controller.state().routeOrder, expected);
    }

    void hidingARoute() {
        PageHarness h;
        const R route = h.controller.state().routeOrder.at(1);
        const QString name = routeName(route);
        auto* toggle = h.find<QCheckBox>(QStringLiteral("route-visibility-") + name);
        QCOMPARE(toggle->toolTip(), QStringLiteral("隐藏该入口"));
        toggle->click();
        h.settle();
        // Hiding takes the route out of the visible order only; its row stays in the settings
        // list, muted and with a switch that now offers to show it.
        QVERIFY(!h.controller.state().visibleRouteOrder().contains(route));
        QCOMPARE(h.text(QStringLiteral("route-visibility-text-") + name), QStringLiteral("隐藏"));
        QCOMPARE(h.find(QStringLiteral("route-order-label-") + name)->property("tone").toString(), QStringLiteral("muted"));
        // Looked up again because the rows are rebuilt after a change and `toggle` may no longer
        // exist.
        QCOMPARE(h.find<QCheckBox>(QStringLiteral("route-visibility-") + name)->toolTip(), QStringLiteral("显示该入口"));
        // The rail keeps a button for the hidden route and merely hides it, so buttonFor is
        // expected to return one.
        QVERIFY(!h.shell->findChild<NavigationRailPane*>()->buttonFor(route)->isVisible());
    }

    // The rows are rebuilt after each change; a keyboard user toggling with Space keeps the
    // focus on the same route's switch, hiding and then showing it again.
    void toggleByKeyboardKeepsTheFocus() {
        PageHarness h;
        h.shell->activateWindow();
        // Keyboard focus is only reported for an active window; without this wait focusWidget()
        // could be null.
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        const R route = h.controller.state().routeOrder.at(2);
        const QString name = QStringLiteral("route-visibility-") + routeName(route);
        h.find<QCheckBox>(name)->setFocus(Qt::TabFocusReason);
        for (const bool shown : {false, true}) {
            // The key goes to whatever holds the focus, not to a known switch, so focus lost in
            // the first round makes the second one fail.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
            h.settle();
            QCOMPARE(h.controller.state().visibleRouteOrder().contains(route), shown);
            // The rebuild replaces the switch, so it is fetched by name each round and the focus
            // must be on the new widget.
            auto* toggle = h.find<QCheckBox>(name);
            QCOMPARE(toggle->isChecked(), shown);
            QCOMPARE(QApplication::focusWidget(), toggle);
        }
    }

    void switchingTheDataRoot_data() {
        // "@suggested" is a marker because the real path is only worked out at run time, in the
        // test body.
        QTest::addColumn<QString>("typed");      // "@suggested": the suggested-path button
        QTest::addColumn<QString>("switchedTo");  // empty: no switch
        QTest::newRow("blank does nothing") << "   " << "";
        QTest::newRow("typed path") << " /tmp/other-root " << "/tmp/other-root";
        QTest::newRow("suggested path") << "@suggested" << "@suggested";
    }

    void switchingTheDataRoot() {
        QFETCH(QString, typed);
        QFETCH(QString, switchedTo);
        PageHarness h;
        // Armed before the click, so the answer is ready when the dialog opens. The field is
        // expected to start with the current root.
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            auto* field = dialog.findChild<QLineEdit*>(QStringLiteral("data-root-switch-field"));
            QCOMPARE(field->text(), h.fx.root());
            if (typed == QStringLiteral("@suggested")) {
                dialog.findChild<QPushButton*>(QStringLiteral("data-root-switch-suggested"))->click();
            } else {
                field->setText(typed);
            }
            dialog.accept();
        });
        QTest::mouseClick(h.find<QPushButton>("settings-data-root-button"), Qt::LeftButton);
        h.settle();
        if (switchedTo == QStringLiteral("@suggested")) {
            switchedTo = WorkspaceStore::suggestedRootPath();
        }
        // Compares the whole list, so a second switch or one for blank input would also fail. The
        // typed row carries blanks on both sides and expects the trimmed path.
        QCOMPARE(h.switches, switchedTo.isEmpty() ? QStringList() : QStringList{switchedTo});
    }

    // The rows stop the hand-over at different points: at the question, at the save, or at the
    // opener. Only the first runs to the end. The .bin row skips the question, opens the file and
    // leaves the program running.
    void handOver_data() {
        QTest::addColumn<QString>("installer");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<bool>("saveFails");
        QTest::addColumn<bool>("openerWorks");
        QTest::addColumn<bool>("opens");  // the opener is asked
        QTest::addColumn<bool>("exits");
        QTest::newRow("deb confirmed") << "v.deb" << true << false << true << true << true;
        QTest::newRow("AppImage declined") << "v.AppImage" << false << false << true << false << false;
        QTest::newRow("save fails") << "v.rpm" << true << true << true << false << false;
        QTest::newRow("bin opens without asking") << "v.bin" << false << false << true << true << false;
        QTest::newRow("opener fails") << "v.tar.gz" << true << false << false << true << false;
    }

    void handOver() {
        QFETCH(QString, installer);
        QFETCH(bool, confirm);
        QFETCH(bool, saveFails);
        QFETCH(bool, openerWorks);
        QFETCH(bool, opens);
        QFETCH(bool, exits);
        PageHarness h;
        h.openerWorks = openerWorks;
        // Done before any fault is installed, so the download goes through and only the
        // hand-over's own save can fail.
        h.downloadLocalInstaller(installer);
        const bool asks = isHandOverInstaller(h.updates().snapshot());
        QCOMPARE(asks, !installer.endsWith(QStringLiteral(".bin")));  // every package format of this platform asks
        bool asked = false;
        // An answer is queued only when a dialog is expected; otherwise it would be left over for
        // some later dialog.
        if (asks) {
            DialogTestHook::answerNextDialog([&](QDialog& dialog) {
                asked = true;
                QVERIFY(dialog.findChild<QLabel*>(QStringLiteral("promptMessage")));
                confirm ? dialog.accept() : dialog.reject();
            });
        }
        // Gives the hand-over something to save: with a successful exit this change must be found
        // on disk, and in the failing row its save is what stops the opener from being called.
        h.controller.setPrimaryRouteVisibility(R::boards, false);  // an unsaved change
        if (saveFails) {
            StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
                throw StorageError(QStringLiteral("只读"), QStringLiteral("x"), 30);
            });
        }
        QTest::mouseClick(h.find<QAbstractButton>("settings-update-primary-button"), Qt::LeftButton);
        if (asks) {
            // The dialog may open only after the click has returned, so the test waits for the
            // answer to run.
            QTRY_VERIFY(asked);
        }
        if (exits) {
            QTRY_COMPARE(h.exits, QList<int>{0});
        } else {
            // An exit that must not happen can only be shown by waiting until it would have come.
            vantory::test::waitPastDeadline(600, "past the delay an exit would come after");
        }
        h.settle();
        QCOMPARE(h.opened.size(), opens ? 1 : 0);
        QCOMPARE(h.exits, exits ? QList<int>{0} : QList<int>{});
        if (exits) {
            QVERIFY(!h.controller.hasPendingPersist());
            // Read back from storage, since the controller's own state would hold the change even
            // if nothing had been written.
            const std::optional<WorkspaceState> stored = WorkspaceStore::read();
            QVERIFY(stored && stored->hiddenPrimaryRoutes.contains(R::boards));
        }
        if (saveFails) {
            QVERIFY(h.toast().contains(QStringLiteral("只读")));
        }
        if (!openerWorks) {
            // The opener was called and refused: the program stays open and the card shows the
            // error.
            QCOMPARE(h.updates().snapshot().status, S::failed);
            QVERIFY(h.find("settings-update-error")->isVisible());
        }
    }

    // A newer version found elsewhere puts a dot on the settings button until the settings page
    // has been on screen; the checker goes with the shell.
    void unreadUpdateBadgesTheRailUntilSettingsIsShown() {
        PageHarness h;
        // The harness opens on settings, where an update would count as seen, so the test leaves
        // that page first.
        h.controller.setRoute(R::notes);
        h.settle();
        RailButton* settingsButton = h.shell->findChild<NavigationRailPane*>()->buttonFor(R::settings);
        // Allows for a badge widget that does not exist yet, and wants the widget and the button's
        // own flag to agree.
        const auto badgeShown = [&] {
            auto* badge = settingsButton->findChild<QWidget*>(QStringLiteral("rail-badge"));
            return badge && badge->isVisible() && settingsButton->showsBadge();
        };
        QVERIFY(!badgeShown());

        h.checkAgainst(R"({"version": "2.0.0"})");
        QTRY_VERIFY(h.updates().hasUnreadUpdate());
        QTRY_VERIFY(badgeShown());
        // Visiting some other page must not count as having seen the update.
        QTest::mouseClick(h.shell->findChild<NavigationRailPane*>()->buttonFor(R::boards), Qt::LeftButton);
        h.settle();
        QVERIFY(badgeShown());
        QVERIFY(h.updates().hasUnreadUpdate());

        // Opening settings marks the update seen after the frame; the dot goes with the next refresh.
        QTest::mouseClick(settingsButton, Qt::LeftButton);
        QTRY_VERIFY(!h.updates().hasUnreadUpdate());
        QTRY_VERIFY(!badgeShown());
        QVERIFY(!h.module().updateSeenPending());

        // Set up while the shell still exists, because updates() is reached through it.
        QSignalSpy checkerGone(&h.updates(), &QObject::destroyed);
        h.shell.reset();
        // No waiting here: the checker has to be destroyed within the reset itself, not at a later
        // turn of the event loop.
        QCOMPARE(checkerGone.count(), 1);
    }

    // The window closed on the settings page (the program runs on), a newer version found
    // meanwhile stays unread until the window, and with it the settings page, is shown again.
    void anUpdateFoundWhileTheWindowWasClosedIsSeenWhenItIsBack() {
        PageHarness h;
        RailButton* settingsButton = h.shell->findChild<NavigationRailPane*>()->buttonFor(R::settings);
        // Uses isHidden() where the test above uses isVisible(): inside a closed window no child
        // is visible, while isHidden() still tells whether the badge itself was hidden.
        const auto badgeShown = [&] {
            auto* badge = settingsButton->findChild<QWidget*>(QStringLiteral("rail-badge"));
            return badge && !badge->isHidden() && settingsButton->showsBadge();
        };
        h.shell->hide();
        h.checkAgainst(R"({"version": "2.0.0"})");
        QTRY_VERIFY(h.updates().hasUnreadUpdate());
        // Gives a premature "seen" mark the chance to happen before the unread state is checked a
        // second time.
        h.settle();
        QVERIFY(h.updates().hasUnreadUpdate());
        QVERIFY(badgeShown());

        h.shell->show();
        QTRY_VERIFY(!h.updates().hasUnreadUpdate());
        QTRY_VERIFY(!badgeShown());
    }

    void handOverStopsWhenTheInstallerWentMeanwhile() {
        PageHarness h;
        h.downloadLocalInstaller(QStringLiteral("v.deb"));
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            // Changes the address while the question is still open, so the downloaded installer is
            // gone by the time the dialog is accepted.
            h.updates().updateManifestUrl(QStringLiteral("https://elsewhere/m.json"));  // resets the card
            dialog.accept();
        });
        QTest::mouseClick(h.find<QAbstractButton>("settings-update-primary-button"), Qt::LeftButton);
        // No pending answer means the dialog did appear and was answered; without this, the empty
        // lists below could merely mean that nothing was ever asked.
        QTRY_COMPARE(DialogTestHook::pendingAnswers(), 0);
        vantory::test::waitPastDeadline(600, "past the delay an exit would come after");
        QVERIFY(h.opened.isEmpty());
        QVERIFY(h.exits.isEmpty());
    }
};

// Supplies main() with the application object that widgets need and runs the slots, once per row
// where a matching _data slot exists. The .moc include that follows is needed because the Q_OBJECT
// class is defined in a source file.
QTEST_MAIN(TestSettingsPage)
#include "test_settings_page.moc"
