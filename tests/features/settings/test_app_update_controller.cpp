// ctest-labels: ui
#include "features/settings/actions/app_update.h"
#include "features/settings/infrastructure/http_app_update_backend.h"
#include "support/scripted_http_server.h"
#include "support/temp_root.h"

#include <QCryptographicHash>
#include <QDir>
#include <QTcpServer>
#include <QFile>
#include <QtTest>

#include <memory>

using namespace vantory;
using S = AppUpdateStatus;

namespace {

// Tests run with TZ=Asia/Shanghai: local days differ from UTC days between 00:00 and 08:00.
const QDateTime kNow(QDate(2026, 3, 10), QTime(12, 0));

// Gives the digest as lowercase hex, the form the manifests below carry in their sha256 field.
QString sha(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

// The blanks around the version are deliberate: tests expect a plain 1.2.0 back. The fixed clock
// makes check times comparable exactly. The delays are 15 seconds after start and 86,400,000 ms,
// one day, between checks.
AppUpdateSettings settings(const QString& defaultUrl = {}) {
    AppUpdateSettings s;
    s.currentVersion = QStringLiteral(" 1.2.0 ");
    s.defaultManifestUrl = defaultUrl;
    s.clock = [] { return kNow; };
    s.startupDelay = std::chrono::milliseconds(15'000);
    s.checkInterval = std::chrono::milliseconds(86'400'000);
    return s;
}

// Wraps a controller with everything it reaches outside itself replaced by members: check times go
// to recorded, opened addresses to opened, and the status at each changed signal to statuses. The
// lambdas capture this, so a Harness must not be copied or moved.
struct Harness {
    explicit Harness(std::optional<QString> address, std::optional<QDateTime> lastCheck = std::nullopt,
                     AppUpdateSettings s = settings())
        : controller(std::move(lastCheck), std::move(address),
                     [this](std::int64_t micros) {
                         // Read at call time, so a test can set the failure after construction. It
                         // throws before appending, so a failed record leaves the list as it was.
                         if (recordFailure) {
                             throw std::runtime_error(recordFailure->toStdString());
                         }
                         recorded << micros;
                     },
                     nullptr, std::move(s)) {
        controller.backend().setDownloadDirectory(temp.file(QStringLiteral("updates")));
        // Returning true reports a successful opening without starting a program, and the list
        // keeps the order of the calls.
        controller.backend().setOpener([this](const QUrl& url) {
            opened << url;
            return true;
        });
        QObject::connect(&controller, &AppUpdateController::changed,
                         [this] { statuses << controller.snapshot().status; });
    }
    const AppUpdateSnapshot& snap() const { return controller.snapshot(); }
    // Runs the event loop for up to ten seconds, without which no timer or reply would be handled.
    // It returns false on timeout, so the result has to be checked. A status held only briefly may
    // be missed; for those, look at statuses.
    bool waitFor(S status) {
        return QTest::qWaitFor([&] { return snap().status == status; }, 10000);
    }

    test::TempRoot temp;
    std::optional<QString> recordFailure;
    QList<std::int64_t> recorded;
    QList<QUrl> opened;
    QList<S> statuses;
    // Declared last so that it is built after the members its callbacks write to and destroyed
    // before them. Moved further up, a signal during construction or teardown could reach a list
    // that does not exist.
    AppUpdateController controller;
};

// Builds a manifest with a top-level note and one linux release; extra holds further JSON fields
// and is joined by a comma. Both values go into a single arg call, which fills the places in one
// pass, so a percent sign in an address inside extra is not taken for a place marker.
QByteArray releaseWith(const QString& version, const QString& extra = {}) {
    return QStringLiteral("{\"notes\": [\"top\"], \"platforms\": {\"linux\": {\"version\": \"%1\"%2}}}")
        .arg(version, extra.isEmpty() ? QString() : QStringLiteral(", ") + extra)
        .toUtf8();
}

}  // namespace

// The scripted server outlives the single tests, so answers stay registered. Each test uses paths
// of its own to avoid meeting another's reply.
class TestAppUpdateController : public QObject {
    Q_OBJECT

    test::ScriptedHttpServer server;

    // Serving a path again replaces its answer, which is how a test publishes a new release at an
    // unchanged address.
    QString serve(const QByteArray& path, const QByteArray& body, int status = 200) {
        server.answer(path, {.status = status, .headers = {}, .body = body});
        return server.url(path).toString();
    }

private slots:
    // The decision goes by calendar day, not by elapsed time. With now at noon on 10 March, 23:59
    // the day before is about twelve hours ago and still calls for a check, while 08:00 today does
    // not.
    void startupCheckOnlyOnAnotherLocalDay_data() {
        QTest::addColumn<QDateTime>("lastCheck");
        QTest::addColumn<bool>("checksAtStart");
        QTest::newRow("never") << QDateTime() << true;
        QTest::newRow("today 08:00") << QDateTime(QDate(2026, 3, 10), QTime(8, 0)) << false;
        QTest::newRow("yesterday 23:59") << QDateTime(QDate(2026, 3, 9), QTime(23, 59)) << true;
        // 07:00 local today is still yesterday in UTC.
        QTest::newRow("today by local time only") << QDateTime(QDate(2026, 3, 9), QTime(23, 0), Qt::UTC) << false;
    }

    void startupCheckOnlyOnAnotherLocalDay() {
        QFETCH(QDateTime, lastCheck);
        QFETCH(bool, checksAtStart);
        // The invalid domain is reserved and never resolves. No check runs here anyway, as the
        // test ends long before the 15 second delay.
        Harness h(QStringLiteral("https://updates.invalid/m.json"),
                  lastCheck.isValid() ? std::optional(lastCheck) : std::nullopt);
        h.controller.start();
        // The startup timer may be null when no check is due, hence the test of the pointer first.
        // The periodic timer is armed in both cases.
        QCOMPARE(h.controller.startupTimer() && h.controller.startupTimer()->isActive(), checksAtStart);
        if (checksAtStart) {
            QCOMPARE(h.controller.startupTimer()->interval(), 15'000);
        } else {
            QCOMPARE(h.snap().status, S::idle);
        }
        QVERIFY(h.controller.periodicTimer() && h.controller.periodicTimer()->isActive());
        QCOMPARE(h.controller.periodicTimer()->interval(), 86'400'000);
        const QTimer* periodic = h.controller.periodicTimer();
        h.controller.start();  // a second start arms nothing more
        QCOMPARE(h.controller.periodicTimer(), periodic);
    }

    // With no earlier check the startup timer is due, here after 1 ms instead of 15 seconds.
    // Exactly one time is recorded, in microseconds, while the snapshot keeps it as a date and
    // time.
    void timersRunChecks() {
        AppUpdateSettings fast = settings();
        fast.startupDelay = std::chrono::milliseconds(1);
        Harness h(serve("/timer.json", releaseWith("1.3.0")), std::nullopt, fast);
        h.controller.start();
        QVERIFY(h.waitFor(S::available));
        QCOMPARE(h.statuses.first(), S::checking);
        QCOMPARE(h.snap().lastCheckedAt, std::optional(kNow));
        QCOMPARE(h.recorded, QList<std::int64_t>{kNow.toMSecsSinceEpoch() * 1000});
    }

    // The flag follows the version, not the check. Finding 1.3.0 sets it and marking it seen
    // clears it; finding 1.3.0 again leaves it clear, and 1.3.1 sets it once more. When the
    // manifest falls back to the installed 1.2.0, the flag is dropped although 1.3.1 was never
    // marked as seen.
    void unreadFlagFollowsNewVersions() {
        const QString url = serve("/unread.json", releaseWith("1.3.0"));
        Harness h(url);
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::available));
        QVERIFY(h.controller.hasUnreadUpdate());
        QCOMPARE(h.snap().latestVersion, std::optional<QString>("1.3.0"));
        QCOMPARE(h.snap().releaseNotes, QStringList{"top"});

        h.controller.markUpdateSeen();
        QVERIFY(!h.controller.hasUnreadUpdate());
        h.controller.checkForUpdates();
        // Waits for the end of the check rather than for a status, since the status before and
        // after is the same and would not tell the two checks apart.
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QCOMPARE(h.snap().status, S::available);
        QVERIFY(!h.controller.hasUnreadUpdate());

        serve("/unread.json", releaseWith("1.3.1"));
        h.controller.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QVERIFY(h.controller.hasUnreadUpdate());

        serve("/unread.json", releaseWith("1.2.0"));
        h.controller.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QCOMPARE(h.snap().status, S::upToDate);
        QVERIFY(!h.controller.hasUnreadUpdate());
    }

    // Version 9 for another platform must not count as an update. The installed version, trimmed,
    // is then reported as the latest, and the top-level notes are still shown.
    void noReleaseForThisPlatformIsUpToDate() {
        Harness h(serve("/other.json", "{\"notes\": [\"n\"], \"platforms\": {\"windows-x64\": {\"version\": \"9\"}}}"));
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::upToDate));
        QCOMPARE(h.snap().latestVersion, std::optional<QString>("1.2.0"));
        QCOMPARE(h.snap().releaseNotes, QStringList{"n"});
    }

    void failuresAreWorded_data() {
        QTest::addColumn<QString>("path");  // "closed": a port nobody listens on; "unparsable": a bad address
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("message");
        QTest::newRow("closed port") << "closed" << 0 << QByteArray() << "无法连接升级服务，请稍后重试。";
        QTest::newRow("500") << "/e500.json" << 500 << QByteArray("x") << "升级服务响应异常，请稍后重试。";
        QTest::newRow("bad json") << "/bad.json" << 200 << QByteArray("{") << "升级清单格式不正确。";
        QTest::newRow("unparsable address") << "unparsable" << 0 << QByteArray() << "升级清单格式不正确。";
        // The message names the field, the expected kind and the kind found. The number 2 is
        // refused too, not turned into the text "2".
        QTest::newRow("type error") << "/type.json" << 200 << QByteArray("{\"version\": true}")
                                    << "升级清单格式不正确：字段“version”应为字符串，实际是布尔值。";
        QTest::newRow("number for a text") << "/number.json" << 200 << QByteArray("{\"version\": 2}")
                                           << "升级清单格式不正确：字段“version”应为字符串，实际是数字。";
    }

    void failuresAreWorded() {
        QFETCH(QString, path);
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(QString, message);
        QString url;
        // Listening on port 0 lets the system pick a free port. Closing it again leaves an address
        // that refuses connections at once, so the test need not wait for a timeout.
        if (path == "closed") {
            QTcpServer probe;
            QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
            url = QStringLiteral("http://127.0.0.1:%1/m.json").arg(probe.serverPort());
            probe.close();
        } else if (path == "unparsable") {
            // The bracket opens an IPv6 host and is never closed, so the address cannot be parsed.
            // Its row expects the same wording as malformed JSON.
            url = QStringLiteral("http://[broken/m.json");
        } else {
            url = serve(path.toUtf8(), body, status);
        }
        Harness h(url);
        // From idle the primary action starts a check and returns true, although that check fails
        // later. The time of the check is set after a failure as well.
        QVERIFY(h.controller.runPrimaryAction());
        QVERIFY(h.waitFor(S::failed));
        QCOMPARE(h.snap().errorMessage, std::optional(message));
        QVERIFY(!h.controller.isChecking());
        QCOMPARE(h.snap().lastCheckedAt, std::optional(kNow));
    }

    // Each manifest leads to one label: a package offers the download, a page alone offers the
    // page, neither offers another check. Version 1.0.0 is older than 1.2.0 and so keeps the plain
    // check label.
    void primaryAction_data() {
        QTest::addColumn<QByteArray>("manifest");
        QTest::addColumn<QString>("label");
        QTest::addColumn<QString>("opens");  // the page handed to the opener, if any
        QTest::newRow("package") << releaseWith("2.0.0", "\"url\": \"https://h/p.deb\", \"sha256\": \"00\"") << "下载更新"
                                 << "";
        QTest::newRow("page only") << releaseWith("2.0.0", "\"releasePageUrl\": \"https://h/r\"") << "查看发布页"
                                   << "https://h/r";
        QTest::newRow("neither") << releaseWith("2.0.0") << "重新检查" << "";
        // The label depends on the page being given, not on its being usable. An address that does
        // not parse, or a file address, keeps the label, but the action checks again and nothing
        // reaches the opener.
        QTest::newRow("unparsable page checks again") << releaseWith("2.0.0", "\"releasePageUrl\": \"::nope\"")
                                                      << "查看发布页" << "";
        QTest::newRow("local page is not opened") << releaseWith("2.0.0", "\"releasePageUrl\": \"file:///etc/passwd\"")
                                                  << "查看发布页" << "";
        QTest::newRow("up to date") << releaseWith("1.0.0") << "检查更新" << "";
    }

    void primaryAction() {
        QFETCH(QByteArray, manifest);
        QFETCH(QString, label);
        QFETCH(QString, opens);
        Harness h(serve("/label.json", manifest));
        QCOMPARE(h.controller.primaryActionLabel(), QStringLiteral("检查更新"));
        h.controller.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QCOMPARE(h.controller.primaryActionLabel(), label);
        // Running this action would start a download from the host named in the manifest; the
        // installer test below covers it with the local server.
        if (label == QStringLiteral("下载更新")) {
            return;
        }
        // Cleared so that index 0 is the first status caused by the action. No wait follows,
        // because both the new check and the opening of a page set their status before
        // runPrimaryAction returns. Opening a page ends in available again, so it can be repeated.
        h.statuses.clear();
        h.controller.runPrimaryAction();
        if (opens.isEmpty()) {
            QVERIFY(h.opened.isEmpty());
            QCOMPARE(h.statuses.value(0), S::checking);
        } else {
            QCOMPARE(h.opened, QList<QUrl>{QUrl(opens)});
            QCOMPARE(h.statuses, (QList<S>{S::openingInstaller, S::available}));
        }
    }

    // Follows one package of 15,000 bytes from check to opening, the same action doing each next
    // step. The manifest carries its true digest, without which the download could not be
    // accepted.
    void downloadThenOpenTheVerifiedInstaller() {
        const QByteArray package = QByteArray("deb").repeated(5000);
        server.answer("/v.deb", {.status = 200, .headers = {}, .body = package});
        Harness h(serve("/dl.json", releaseWith("2.0.0", QStringLiteral("\"url\": \"%1\", \"sha256\": \"%2\"")
                                                             .arg(server.url("/v.deb").toString(), sha(package)))));
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::available));
        h.statuses.clear();
        h.controller.runPrimaryAction();
        // No event has been processed since the action, so the progress is still exactly 0. The
        // file then takes the last part of its address, v.deb, as its name.
        QCOMPARE(h.snap().status, S::downloading);
        QCOMPARE(h.snap().downloadProgress, std::optional(0.0));
        QVERIFY(h.waitFor(S::downloaded));
        QCOMPARE(h.snap().downloadProgress, std::optional(1.0));
        QVERIFY(h.snap().downloadedInstallerPath->endsWith(QStringLiteral("/v.deb")));
        QVERIFY(isHandOverInstaller(h.snap()));

        // Opening returns to downloaded, not to idle, so the same file can be opened again without
        // another download.
        QVERIFY(h.controller.runPrimaryAction());
        QCOMPARE(h.opened, QList<QUrl>{QUrl::fromLocalFile(*h.snap().downloadedInstallerPath)});
        QCOMPARE(h.snap().status, S::downloaded);

        // Changed on disk since the download: refused, and the card says so.
        QFile file(*h.snap().downloadedInstallerPath);
        // One more byte makes 15,001 and changes the digest. The file is therefore compared again
        // when it is opened, not just when the download ends. The refusal returns false, leaves
        // the opener uncalled and turns the status to failed.
        QVERIFY(file.open(QIODevice::Append));
        file.write("x");
        file.close();
        QVERIFY(!h.controller.runPrimaryAction());
        QCOMPARE(h.opened.size(), 1);
        QCOMPARE(h.snap().status, S::failed);
        QVERIFY(h.snap().errorMessage->contains(QStringLiteral("SHA-256")));
    }

    // The check itself succeeds, and the file address is refused only when the download is asked
    // for. The test never creates the file, so the exact message shows that the address was the
    // reason and not a failed read.
    void networkManifestCannotNameALocalPackage() {
        const QString local = QDir::temp().filePath(QStringLiteral("vantory-local-test.deb"));
        Harness h(serve("/local.json", releaseWith("2.0.0", QStringLiteral("\"url\": \"%1\", \"sha256\": \"00\"")
                                                                .arg(QUrl::fromLocalFile(local).toString()))));
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::available));
        h.controller.runPrimaryAction();
        QVERIFY(h.waitFor(S::failed));
        QCOMPARE(h.snap().errorMessage, std::optional<QString>("网络上的升级清单不能指向本机文件。"));
    }

    // Without an address, start arms neither timer. The primary action leaves the status
    // unconfigured and notes the time in the snapshot, but passes nothing to the recorder.
    void unconfiguredNeedsNoTimers() {
        Harness h(std::nullopt);
        QCOMPARE(h.snap().status, S::unconfigured);
        h.controller.start();
        QVERIFY(!h.controller.startupTimer());
        QVERIFY(!h.controller.periodicTimer());
        h.controller.runPrimaryAction();
        QCOMPARE(h.snap().status, S::unconfigured);
        QCOMPARE(h.snap().lastCheckedAt, std::optional(kNow));
        QVERIFY(h.recorded.isEmpty());

        // A new address is trimmed and moves the status to idle. It arms no timer, even though
        // start was called earlier; clearing it leads back to unconfigured, as the default is
        // empty here.
        h.controller.updateManifestUrl(QStringLiteral("  https://h/m.json "));
        QCOMPARE(h.snap().status, S::idle);
        QCOMPARE(h.controller.configuredManifestUrl(), std::optional<QString>("https://h/m.json"));
        QVERIFY(!h.controller.periodicTimer());
        h.controller.updateManifestUrl(std::nullopt);
        QCOMPARE(h.snap().status, S::unconfigured);
    }

    // A saved address of blanks counts as none, so the trimmed default applies. Setting the
    // default's own text explicitly gives the same effective address and must emit no changed
    // signal.
    void savedAddressFallsBackToTheDefault() {
        Harness h(QStringLiteral("  "), std::nullopt, settings(QStringLiteral(" https://default/m.json ")));
        QCOMPARE(h.snap().status, S::idle);
        QCOMPARE(h.controller.configuredManifestUrl(), std::optional<QString>("https://default/m.json"));
        h.statuses.clear();
        h.controller.updateManifestUrl(QStringLiteral("https://default/m.json"));
        QVERIFY(h.statuses.isEmpty());  // the same effective address changes nothing
    }

    // A change of address drops the release found at the old one, but does not cancel the running
    // download, which still ends in downloaded.
    void anotherAddressDuringADownload() {
        const QByteArray package = QByteArray("zip").repeated(3000);
        server.answer("/during.zip", {.status = 200, .headers = {}, .body = package});
        Harness h(serve("/during.json", releaseWith("2.0.0", QStringLiteral("\"url\": \"%1\", \"sha256\": \"%2\"")
                                                                 .arg(server.url("/during.zip").toString(), sha(package)))));
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::available));
        h.controller.runPrimaryAction();
        // Called with no event loop in between, so the download is certain to be unfinished at
        // this point.
        h.controller.updateManifestUrl(QStringLiteral("https://elsewhere/m.json"));
        QCOMPARE(h.snap().status, S::idle);
        QVERIFY(!h.snap().package);
        QVERIFY(h.waitFor(S::downloaded));
    }

    // The recorder is called from inside the check, so its exception is caught there and its
    // trimmed text becomes the error message. The release found before the failure remains in the
    // snapshot.
    void aFailingRecordEndsInFailedAndIsNotThrown() {
        Harness h(serve("/record.json", releaseWith("2.0.0")));
        h.recordFailure = QStringLiteral(" launcher.json is read-only ");
        h.controller.checkForUpdates(false);
        QVERIFY(h.waitFor(S::failed));
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QCOMPARE(h.snap().errorMessage, std::optional<QString>("launcher.json is read-only"));
        QCOMPARE(h.snap().latestVersion, std::optional<QString>("2.0.0"));  // what was found stays
    }

    // The second check is called directly instead of waiting for the timer. It finds the same
    // 2.0.0, yet the status goes from downloaded back to available and the snapshot no longer
    // names an installer.
    void dailyCheckForgetsADownloadedInstaller() {
        const QByteArray package = QByteArray("rpm").repeated(100);
        server.answer("/d.rpm", {.status = 200, .headers = {}, .body = package});
        Harness h(serve("/daily.json", releaseWith("2.0.0", QStringLiteral("\"url\": \"%1\", \"sha256\": \"%2\"")
                                                               .arg(server.url("/d.rpm").toString(), sha(package)))));
        h.controller.checkForUpdates();
        QVERIFY(h.waitFor(S::available));
        h.controller.runPrimaryAction();
        QVERIFY(h.waitFor(S::downloaded));
        h.controller.checkForUpdates();
        QVERIFY(QTest::qWaitFor([&] { return !h.controller.isChecking(); }, 10000));
        QCOMPARE(h.snap().status, S::available);
        QVERIFY(!h.snap().hasDownloadedInstaller());
    }
};

// The application object made here supplies the event loop that the timers, sockets and waits
// above depend on.
QTEST_MAIN(TestAppUpdateController)
#include "test_app_update_controller.moc"
