/*
 * Drives HttpAppUpdateBackend through real requests to a scripted local server, through local
 * files and through a replaced opener. The backend answers by callback, so fetch and download
 * start a request, run the event loop until the answer is stored in an Outcome and hand that to
 * the test. A fresh backend with short time limits and an empty download folder is set up before
 * each test, while the server and the temporary root live as long as the test object. Failures of
 * requests arrive as an AppUpdateError inside the result, whereas openUri throws it.
 */
#include "features/settings/actions/app_update.h"
#include "features/settings/infrastructure/http_app_update_backend.h"
#include "support/scripted_http_server.h"
#include "support/temp_root.h"
#include "support/waits.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QtTest>
#include <QTcpServer>
#include <QTcpSocket>

using namespace vantory;
using Server = test::ScriptedHttpServer;

namespace {

// Gives lower-case hex; the tests change the case themselves where it matters.
QString sha(const QByteArray& bytes) { return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex()); }

// Holds the answer of one request. Before the callback has run, both error() and value() return
// null; afterwards exactly one of them points into the stored result, so the pointer is valid only
// as long as the Outcome.
template <typename T>
struct Outcome {
    std::optional<AppUpdateResult<T>> result;
    bool done() const { return result.has_value(); }
    const AppUpdateError* error() const { return result ? std::get_if<AppUpdateError>(&*result) : nullptr; }
    const T* value() const { return result ? std::get_if<T>(&*result) : nullptr; }
};

// 16 bytes repeated 4096 times make 65536, enough for a transfer to be cut in the middle.
const QByteArray kPackage = QByteArray("installer bytes ").repeated(4096);

}  // namespace

class TestHttpAppUpdateBackend : public QObject {
    Q_OBJECT

    test::TempRoot temp;
    // Replaced in init, so time limits, opener and disposal from one test do not reach the next.
    std::unique_ptr<HttpAppUpdateBackend> backend;
    Server server;
    // Pairs of bytes received and total as reported, for the latest download only, since download
    // clears the list first.
    QList<QPair<qint64, qint64>> progress;

    QString folder() const { return temp.file(QStringLiteral("updates")); }
    // A folder that does not exist lists as empty too, so an empty result means "nothing saved",
    // not that the folder is there.
    QStringList savedFiles() const { return QDir(folder()).entryList(QDir::Files); }

    Outcome<FetchedManifest> fetch(const QUrl& url) {
        Outcome<FetchedManifest> outcome;
        backend->fetchManifest(url, [&](AppUpdateResult<FetchedManifest> r) { outcome.result = std::move(r); });
        // On a timeout QTRY_VERIFY executes a plain return, which would not compile in a function
        // with a result, hence the lambda around it. The failure is then recorded and the caller
        // gets an unfinished Outcome. Ten seconds exceed the four-second totals set in init, so
        // the backend's own limit should strike first.
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 10000); }();
        return outcome;
    }

    // Like fetch, but also records progress. allowLocal says whether a file address is acceptable
    // as the package.
    Outcome<QString> download(const AppUpdatePackage& package, bool allowLocal = false) {
        Outcome<QString> outcome;
        progress.clear();
        backend->downloadPackage(package, allowLocal, [&](qint64 received, qint64 total) { progress.append({received, total}); },
                                 [&](AppUpdateResult<QString> r) { outcome.result = std::move(r); });
        [&] { QTRY_VERIFY_WITH_TIMEOUT(outcome.done(), 10000); }();
        return outcome;
    }

private slots:
    // Qt Test runs this before each test and before each data row.
    void init() {
        backend = std::make_unique<HttpAppUpdateBackend>();
        backend->setDownloadDirectory(folder());
        AppUpdateTimeouts limits;
        limits.connect = std::chrono::milliseconds(1000);
        // Shorter than the totals below, so a server that goes silent is given up after about one
        // second instead of four.
        limits.stall = std::chrono::milliseconds(1000);
        limits.manifestTotal = std::chrono::milliseconds(4000);
        limits.downloadTotal = std::chrono::milliseconds(4000);
        backend->setTimeouts(limits);
        // Clears what the previous test saved. The folder itself goes as well, so a download has
        // to create it.
        QDir(folder()).removeRecursively();
    }

    void manifestIsAJsonGet() {
        server.answer("/m.json", {.status = 200, .headers = {{"Content-Type", "application/json"}},
                                  .body = R"({"version": "1.3.0"})"});
        const auto outcome = fetch(server.url("/m.json"));
        QVERIFY(outcome.value());
        QCOMPARE(outcome.value()->manifest.version, QStringLiteral("1.3.0"));
        QVERIFY(!outcome.value()->fromLocalFile);
        QCOMPARE(server.requests().last().method, QByteArray("GET"));
        // The recorded header names are looked up in lower case.
        QCOMPARE(server.requests().last().headers.value("accept"), QByteArray("application/json"));
    }

    // Shows that the error kinds of the parser come through the backend unchanged, next to http
    // for a bad status and connection for a server that does not answer.
    void manifestFailures_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        QTest::newRow("404") << 404 << QByteArray("gone") << false << int(AppUpdateErrorKind::http)
                             << "Unexpected manifest status: 404";
        QTest::newRow("array") << 200 << QByteArray("[]") << false << int(AppUpdateErrorKind::format)
                               << "Update manifest must be a JSON object.";
        QTest::newRow("wrong type") << 200 << QByteArray(R"({"version": 1})") << false << int(AppUpdateErrorKind::other)
                                    << "";
        // 0xc3 opens a two-byte UTF-8 sequence, but a quotation mark follows, so the text is
        // malformed.
        QTest::newRow("malformed utf-8") << 200 << QByteArray("{\"notes\": [\"\xc3\"]}") << false
                                         << int(AppUpdateErrorKind::format) << "";
        QTest::newRow("stalled server") << 200 << QByteArray() << true << int(AppUpdateErrorKind::connection) << "";
    }

    void manifestFailures() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, stall);
        QFETCH(int, kind);
        QFETCH(QString, message);
        server.answer("/bad.json", {.status = status, .headers = {}, .body = body, .stall = stall});
        const auto outcome = fetch(server.url("/bad.json"));
        QVERIFY(outcome.error());
        QCOMPARE(int(outcome.error()->kind()), kind);
        if (!message.isEmpty()) {
            QCOMPARE(outcome.error()->message(), message);
        }
    }

    void closedPortIsAConnectionFailure() {
        QTcpServer probe;
        QVERIFY(probe.listen(QHostAddress::LocalHost, 0));
        // Port 0 let the system choose a free port. It must be read before close(), after which
        // serverPort() returns 0 and the chosen number is left without a listener.
        const quint16 port = probe.serverPort();
        probe.close();
        const auto outcome = fetch(QUrl(QStringLiteral("http://127.0.0.1:%1/m.json").arg(port)));
        QVERIFY(outcome.error());
        QCOMPARE(outcome.error()->kind(), AppUpdateErrorKind::connection);
    }

    void fileManifestNeedsNoServer() {
        QFile file(temp.file(QStringLiteral("m.json")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(R"({"version": "2.0.0"})");
        // Closing flushes the text to disk; the backend opens the file by itself.
        file.close();
        const auto outcome = fetch(QUrl::fromLocalFile(file.fileName()));
        QVERIFY(outcome.value());
        QVERIFY(outcome.value()->fromLocalFile);
        QCOMPARE(outcome.value()->manifest.version, QStringLiteral("2.0.0"));
    }

    // Follows a package from the response to the disk. The address has no usable extension, so the
    // name comes from the content type, as Vantory-1.3.deb.
    void goodPackageIsSavedPrivatelyAndChecked() {
        server.answer("/Vantory-1.3.0", {.status = 200,
                                        .headers = {{"Content-Type", "application/vnd.debian.binary-package"}},
                                        .body = kPackage});
        // The digest is passed in upper case to show that the comparison ignores case.
        const auto outcome = download({server.url("/Vantory-1.3.0").toString(), sha(kPackage).toUpper(), std::nullopt});
        QVERIFY2(outcome.value(), outcome.error() ? qPrintable(outcome.error()->message()) : "");
        QCOMPARE(*outcome.value(), QDir(folder()).filePath(QStringLiteral("Vantory-1.3.deb")));
        QFile saved(*outcome.value());
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), kPackage);
        // The mask uses Qt's hexadecimal permission flags, not an octal mode: 0x0070 covers the
        // group and 0x0007 everyone else.
        QCOMPARE(QFile::permissions(folder()) & 0x0077, QFileDevice::Permissions());  // nobody else may enter
        QVERIFY(!progress.isEmpty());
        // The last report must say that all 65536 of 65536 bytes have arrived.
        QCOMPARE(progress.last(), qMakePair(qint64(kPackage.size()), qint64(kPackage.size())));
        // Reports may repeat a value but must not go back.
        for (qsizetype i = 1; i < progress.size(); ++i) {
            QVERIFY(progress[i].first >= progress[i - 1].first);
        }
    }

    void unknownLengthReportsMinusOne() {
        // A chunked response carries no Content-Length, so the total is unknown and each report
        // must give -1 while the received count still rises to the full size.
        server.answer("/chunked.zip", {.status = 200, .headers = {}, .body = kPackage, .chunked = true});
        const auto outcome = download({server.url("/chunked.zip").toString(), sha(kPackage), std::nullopt});
        QVERIFY(outcome.value());
        QVERIFY(!progress.isEmpty());
        for (const auto& [received, total] : progress) {
            QCOMPARE(total, qint64(-1));
        }
        QCOMPARE(progress.last().first, qint64(kPackage.size()));
    }

    void failedDownloadsLeaveNoFile_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<bool>("breakHalfway");
        QTest::addColumn<bool>("stall");
        QTest::addColumn<QString>("digest");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("message");
        const QString good = sha(kPackage);
        // The digest has the right length but belongs to other bytes, so the transfer succeeds and
        // the check after it fails.
        QTest::newRow("digest mismatch") << 200 << false << false << QString(64, u'0') << int(AppUpdateErrorKind::other)
                                         << "";
        // Body and digest are good here, which leaves the status as the sole reason to refuse.
        QTest::newRow("status 503") << 503 << false << false << good << int(AppUpdateErrorKind::http)
                                    << "Unexpected download status: 503";
        // Told by what arrived ("下载中断：只收到 … / … 字节。"), shown on the card as it stands.
        QTest::newRow("broken halfway") << 200 << true << false << good << int(AppUpdateErrorKind::other) << "";
        // A silent server is a connection failure, while a transfer that breaks off in the middle
        // is reported as other.
        QTest::newRow("stalled") << 200 << false << true << good << int(AppUpdateErrorKind::connection) << "";
    }

    void failedDownloadsLeaveNoFile() {
        QFETCH(int, status);
        QFETCH(bool, breakHalfway);
        QFETCH(bool, stall);
        QFETCH(QString, digest);
        QFETCH(int, kind);
        QFETCH(QString, message);
        server.answer("/p.deb", {.status = status, .headers = {}, .body = kPackage, .breakHalfway = breakHalfway,
                                 .stall = stall});
        const auto outcome = download({server.url("/p.deb").toString(), digest, std::nullopt});
        QVERIFY(outcome.error());
        QCOMPARE(int(outcome.error()->kind()), kind);
        if (!message.isEmpty()) {
            QCOMPARE(outcome.error()->message(), message);
        }
        // Holds for partial data as well: nothing may remain in the folder under any name.
        QCOMPARE(savedFiles(), QStringList());
    }

    // A connection closed before the announced length is reported as such, not as a bad
    // package, and the installers of earlier downloads are gone once a new one is fetched.
    void cutDownloadSaysSoAndEarlierPackagesGo() {
        server.answer("/one.zip", {.status = 200, .headers = {}, .body = kPackage});
        const auto first = download({server.url("/one.zip").toString(), sha(kPackage), std::nullopt});
        QVERIFY(first.value());
        // Proves that the first package was there, without which the empty folder at the end would
        // say nothing about its removal.
        QCOMPARE(savedFiles(), QStringList{"one.zip"});
        // Announces the whole package, sends a third of it, and closes the connection in order.
        QTcpServer cutter;
        QVERIFY(cutter.listen(QHostAddress::LocalHost));
        // The server runs in the same thread as the test and is served while download turns the
        // event loop. Naming cutter as the context ends the connection of the handler with it.
        connect(&cutter, &QTcpServer::newConnection, &cutter, [&cutter] {
            QTcpSocket* socket = cutter.nextPendingConnection();
            connect(socket, &QTcpSocket::readyRead, socket, [socket] {
                // Waits for the blank line that ends the request headers before answering.
                if (!socket->readAll().contains("\r\n\r\n")) return;
                // Announces 65536 bytes and sends 21845, a third rounded down.
                socket->write("HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Length: " +
                              QByteArray::number(kPackage.size()) + "\r\n\r\n" + kPackage.left(kPackage.size() / 3));
                // Closes after the pending bytes are written, so the client sees an orderly end
                // and must notice the shortfall by counting.
                socket->disconnectFromHost();
            });
        });
        const QString two = QStringLiteral("http://127.0.0.1:%1/two.zip").arg(cutter.serverPort());
        const auto cut = download({two, sha(kPackage), std::nullopt});
        QVERIFY(cut.error());
        QCOMPARE(cut.error()->kind(), AppUpdateErrorKind::other);
        // With the numbers filled in, the message speaks of 21845 / 65536 bytes.
        QCOMPARE(cut.error()->message(), QStringLiteral("下载中断：只收到 %1 / %2 字节。")
                                             .arg(QString::number(kPackage.size() / 3), QString::number(kPackage.size())));
        // The message is already meant for the user, so humanizeError must pass it on unchanged.
        QCOMPARE(AppUpdateController::humanizeError(*cut.error()), cut.error()->message());
        // The earlier one.zip is gone even though the new download failed.
        QCOMPARE(savedFiles(), QStringList());
    }

    // An address beginning with a slash is completed with that of the test server; the others are
    // used as they stand. The last one has an unclosed bracket in the host, which QUrl cannot
    // parse.
    void refusedBeforeAnyRequest_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("digest");
        QTest::newRow("no digest") << "/p.deb" << "";
        QTest::newRow("blank digest") << "/p.deb" << "  ";
        QTest::newRow("other scheme") << "ftp://h/p.deb" << "ab";
        QTest::newRow("unparsable") << "http://[x/p.deb" << "ab";
    }

    void refusedBeforeAnyRequest() {
        QFETCH(QString, url);
        QFETCH(QString, digest);
        // The server keeps the requests of earlier tests, so the count is compared with its value
        // before the call instead of with zero.
        const qsizetype before = server.requests().size();
        const QString address = url.startsWith(u'/') ? server.url(url.toUtf8()).toString() : url;
        const auto outcome = download({address, digest.isEmpty() ? std::nullopt : std::optional(digest), std::nullopt});
        QVERIFY(outcome.error());
        QCOMPARE(server.requests().size(), before);
    }

    void localPackagesOnlyFromALocalManifest() {
        const QString path = temp.file(QStringLiteral("local.deb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kPackage);
        file.close();
        const AppUpdatePackage package{QUrl::fromLocalFile(path).toString(), sha(kPackage), std::nullopt};

        // The digest is correct, so the refusal is due to the file address alone.
        QVERIFY(download(package, false).error());
        const auto local = download(package, true);
        QVERIFY(local.value());
        QCOMPARE(*local.value(), path);  // checked in place, never copied

        // With local files allowed, the digest is still checked.
        const auto mismatch = download({package.url, QString(64, u'1'), std::nullopt}, true);
        QVERIFY(mismatch.error());
        QVERIFY(QFile::exists(path));  // a file the user named is never deleted
        QCOMPARE(savedFiles(), QStringList());
    }

    void openingHashesAgainAndReportsAFailedStart() {
        QList<QUrl> opened;
        bool opens = true;
        // Stands in for the system's way of opening files. It records each address and returns
        // what the test has put in opens; it refers to local variables, so it must not be called
        // after this test.
        backend->setOpener([&](const QUrl& url) {
            opened << url;
            return opens;
        });
        const QString path = temp.file(QStringLiteral("v.deb"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(kPackage);
        file.close();

        backend->openUri(QUrl::fromLocalFile(path), sha(kPackage));
        QCOMPARE(opened, QList<QUrl>{QUrl::fromLocalFile(path)});

        // Changes the file after it was accepted once, so a result remembered from the first
        // opening would be wrong.
        QVERIFY(file.open(QIODevice::Append));
        file.write("tampered");
        file.close();
        QVERIFY_THROWS_EXCEPTION(AppUpdateError, backend->openUri(QUrl::fromLocalFile(path), sha(kPackage)));
        // The count is still one: the changed file was refused before the opener was asked.
        QCOMPARE(opened.size(), 1);

        // An opener that returns false makes openUri throw. No digest is passed for the web page,
        // so none is needed to open it.
        opens = false;
        QVERIFY_THROWS_EXCEPTION(AppUpdateError, backend->openUri(QUrl(QStringLiteral("https://h/release"))));
    }

    void disposeSilencesOpenRequests() {
        server.answer("/slow.json", {.status = 200, .headers = {}, .body = {}, .stall = true});
        bool called = false;
        backend->fetchManifest(server.url("/slow.json"), [&](AppUpdateResult<FetchedManifest>) { called = true; });
        // Waits until the request has reached the server; otherwise dispose might run before there
        // is anything open to silence.
        QTRY_VERIFY(server.requests().size() > 0 && server.requests().last().path == "/slow.json");
        backend->dispose();
        // Leaves time after dispose for a late callback to show itself before the flag is checked.
        vantory::test::waitPastDeadline(50, "an answer that got through would have been called");
        QVERIFY(!called);
    }
};

// Starts a QCoreApplication, whose event loop the network classes need, without a display.
QTEST_GUILESS_MAIN(TestHttpAppUpdateBackend)
#include "test_http_app_update_backend.moc"
