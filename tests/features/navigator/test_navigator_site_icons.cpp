// ctest-labels: ui
#include <QBuffer>
#include <QImage>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QtTest>

#include "core/support/clock.h"
#include "features/navigator/infrastructure/navigator_site_icons.h"
#include "support/png_bytes.h"
#include "support/temp_root.h"

using namespace vantory;
using vantory::test::pngBytes;

namespace {

bool decodesAsImage(const QByteArray& bytes) { return !QImage::fromData(bytes).isNull(); }

// A local HTTP/1.0 server: answers by request target, records each request line and its
// user-agent, and leaves a target marked "hang" unanswered.
class IconServer : public QObject {
public:
    struct Answer {
        int status = 200;
        QByteArray body;
        bool hang = false;
    };
    QHash<QString, Answer> answers;  // by path; anything else is a 404
    QStringList requests;            // "path?query"
    QStringList agents;

    IconServer() {
        QVERIFY(m_server.listen(QHostAddress::LocalHost));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection()) {
                connect(socket, &QTcpSocket::readyRead, this, [this, socket] { serve(socket); });
            }
        });
    }
    quint16 port() const { return m_server.serverPort(); }
    QUrl base() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port())); }

private:
    void serve(QTcpSocket* socket) {
        m_buffers[socket] += socket->readAll();
        const QByteArray request = m_buffers[socket];
        if (!request.contains("\r\n\r\n")) return;
        const QList<QByteArray> lines = request.split('\n');
        const QString target = QString::fromLatin1(lines.first().split(' ').value(1));
        requests.append(target);
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith("user-agent:")) agents.append(QString::fromLatin1(line.mid(11).trimmed()));
        }
        const Answer answer = answers.value(QUrl(target).path(), Answer{404, "missing", false});
        if (answer.hang) return;
        socket->write("HTTP/1.0 " + QByteArray::number(answer.status) + " X\r\nContent-Length: " +
                      QByteArray::number(answer.body.size()) + "\r\n\r\n" + answer.body);
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
};

// A local address where nothing listens: connections to it are refused.
QUrl refusingBase() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost);
    const quint16 port = probe.serverPort();
    probe.close();
    return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(port));
}

// A link file x.txt in the root, whose icon is x.icon.png beside it.
QString linkIn(const test::TempRoot& root) {
    root.write("x.txt", "url: https://example.org\n---\n");
    return root.file("x.txt");
}

bool runFetch(NavSiteIconFetcher& fetcher, const QString& target, const QString& link) {
    QSignalSpy finished(&fetcher, &NavSiteIconFetcher::finished);
    if (!fetcher.fetch(target, link)) return false;
    if (!finished.wait(15000)) return false;
    return finished.first().first().toBool();
}

}  // namespace

class TestNavigatorSiteIcons : public QObject {
    Q_OBJECT

private slots:
    // The services learn only scheme, host and port; the site is asked at its own port.
    void candidatesKeepPathsPrivate() {
        const NavIconServices services{QUrl("https://a.test"), QUrl("https://b.test/base/")};
        const QUrl site = *NavSiteIconFetcher::normalizeWebsiteUri("intranet.lan:8443/private/x?token=s3cret#f");
        const QList<QUrl> urls = NavSiteIconFetcher::candidates(site, services);
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("https://a.test/s2/favicons?domain_url=https%3A%2F%2Fintranet.lan%3A8443&sz=64"));
        QCOMPARE(urls[1].toString(), QStringLiteral("https://b.test/base/ip3/intranet.lan.ico"));
        QCOMPARE(urls[2].toString(), QStringLiteral("https://intranet.lan:8443/favicon.ico"));
        for (const QUrl& url : urls.mid(0, 2)) QVERIFY(!url.toString().contains("s3cret"));
    }

    // Unless the build says otherwise, the two public icon services come before the site; a
    // service switched off is not asked.
    void buildServicesComeFirst() {
        const QUrl site = *NavSiteIconFetcher::normalizeWebsiteUri("docs.example.org/a");
        const QList<QUrl> urls = NavSiteIconFetcher::candidates(site, NavSiteIconFetcher::buildServices());
        QCOMPARE(urls.size(), 3);
        QCOMPARE(urls[0].toString(QUrl::FullyEncoded),
                 QStringLiteral("https://www.google.com/s2/favicons?domain_url=https%3A%2F%2Fdocs.example.org&sz=64"));
        QCOMPARE(urls[1].toString(), QStringLiteral("https://icons.duckduckgo.com/ip3/docs.example.org.ico"));
        QCOMPARE(urls[2].toString(), QStringLiteral("https://docs.example.org/favicon.ico"));
        const QList<QUrl> hostOnly = NavSiteIconFetcher::candidates(site, {QUrl(), QUrl("https://b.test")});
        QCOMPARE(hostOnly.size(), 2);
        QCOMPARE(hostOnly[0].host(), QStringLiteral("b.test"));
    }

    void localTargetsAreNeverFetched_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("relative") << "./x";
        QTest::newRow("drive") << "C:\\x";
        QTest::newRow("posix") << "/usr/share";
        QTest::newRow("file url") << "file:///etc/hosts";
        QTest::newRow("mail") << "mailto:a@b.io";
    }
    void localTargetsAreNeverFetched() {
        QFETCH(QString, target);
        NavSiteIconFetcher fetcher({}, decodesAsImage);
        test::TempRoot root;
        QVERIFY(!fetcher.fetch(target, linkIn(root)));
    }

    // What exists at the path, taken from the current directory, is local: the same rule for
    // the glyph and for the fetch, so an existing folder "Downloads" is never asked for as
    // https://downloads.
    void existingPathsAreLocal_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("local");
        QTest::newRow("existing folder") << "Downloads" << true;
        QTest::newRow("existing file") << " notes.md " << true;
        QTest::newRow("nothing there") << "Downloads2" << false;
    }
    void existingPathsAreLocal() {
        QFETCH(QString, target);
        QFETCH(bool, local);
        test::TempRoot cwd;
        QVERIFY(QDir(cwd.path()).mkdir("Downloads"));
        cwd.write("notes.md", "# notes");
        const QString before = QDir::currentPath();
        const auto restore = qScopeGuard([&] { QDir::setCurrent(before); });
        QVERIFY(QDir::setCurrent(cwd.path()));
        QCOMPARE(NavSiteIconFetcher::isLikelyLocalTarget(target), local);
        test::TempRoot root;
        NavSiteIconFetcher fetcher({}, decodesAsImage);
        QCOMPARE(fetcher.fetch(target, linkIn(root)), !local);
    }

    // An icon is saved only while its link file is there: a link or a category deleted while
    // its icon was being fetched leaves no stray icon and no folder made anew, and a link that
    // is gone before its fetch starts is not asked for at all.
    void iconGoesOnlyBesideALiveLink_data() {
        QTest::addColumn<QString>("removed");  // relative to the root; empty: nothing
        QTest::addColumn<bool>("beforeStart");
        QTest::newRow("link deleted meanwhile") << "Old/x.txt" << false;
        QTest::newRow("category deleted meanwhile") << "Old" << false;
        QTest::newRow("link gone before the start") << "Old/x.txt" << true;
    }
    void iconGoesOnlyBesideALiveLink() {
        QFETCH(QString, removed);
        QFETCH(bool, beforeStart);
        IconServer server;
        server.answers["/favicon.ico"] = {200, pngBytes(), false};
        test::TempRoot root;
        root.write("Old/x.txt", "url: https://example.org\n---\n");
        const auto remove = [&] {
            QVERIFY(removed.endsWith(".txt") ? QFile::remove(root.file(removed))
                                             : QDir(root.file(removed)).removeRecursively());
        };
        NavSiteIconFetcher fetcher({}, decodesAsImage);
        const QString site = QStringLiteral("http://127.0.0.1:%1").arg(server.port());
        if (beforeStart) {
            remove();
            QVERIFY(!fetcher.fetch(site, root.file("Old/x.txt")));
        } else {
            QSignalSpy finished(&fetcher, &NavSiteIconFetcher::finished);
            QVERIFY(fetcher.fetch(site, root.file("Old/x.txt")));
            remove();
            QVERIFY(finished.wait(15000));
            QCOMPARE(finished.first().first().toBool(), false);
            QCOMPARE(server.requests, QStringList{"/favicon.ico"});
        }
        QVERIFY(!root.exists("Old/x.icon.png"));
        QCOMPARE(root.exists("Old"), removed.endsWith(".txt"));
    }

    // In order: a 404 and a too-short answer are skipped, HTML is refused, the site's own icon wins.
    void firstImageAnswerWins() {
        IconServer server;
        server.answers["/s2/favicons"] = {200, QByteArray(20, 'x'), false};
        server.answers["/ip3/127.0.0.1.ico"] = {200, QByteArray("<html>captive portal login page</html>"), false};
        server.answers["/favicon.ico"] = {200, pngBytes(), false};
        test::TempRoot root;
        NavSiteIconFetcher fetcher({server.base(), server.base()}, decodesAsImage);
        const QString site = QStringLiteral("http://127.0.0.1:%1/page?q=1").arg(server.port());
        QVERIFY(runFetch(fetcher, site, linkIn(root)));
        QCOMPARE(root.read("x.icon.png"), pngBytes());
        QCOMPARE(server.requests.size(), 3);
        QVERIFY(server.requests[0].startsWith("/s2/favicons?domain_url="));
        QVERIFY(!server.requests[0].contains("page"));
        QCOMPARE(server.requests[1], QStringLiteral("/ip3/127.0.0.1.ico"));
        QCOMPARE(server.requests[2], QStringLiteral("/favicon.ico"));
        QCOMPARE(server.agents, QStringList(3, QStringLiteral("Corvelith/1.0")));
    }

    // A service that never answers and one that refuses each cost only their own candidate: the
    // site's own icon is still asked and saved.
    void silentServicesMoveOnToTheSite() {
        IconServer silent;
        silent.answers["/s2/favicons"] = {200, pngBytes(), true};
        IconServer site;
        site.answers["/favicon.ico"] = {200, pngBytes(), false};
        test::TempRoot root;
        NavSiteIconFetcher fetcher({silent.base(), refusingBase()}, decodesAsImage);
        fetcher.setConnectTimeoutMs(300);
        QVERIFY(runFetch(fetcher, site.base().toString() + "/page", linkIn(root)));
        QCOMPARE(root.read("x.icon.png"), pngBytes());
        QCOMPARE(silent.requests.size(), 1);
        QCOMPARE(site.requests, QStringList{QStringLiteral("/favicon.ico")});
    }

    // A server that could not be reached is not asked again for the next links until the
    // back-off has passed; one that answered (even 404) is asked for each link.
    void unreachableServersBackOff() {
        const auto unpin = qScopeGuard([] { Clock::setFixedNowMicros(std::nullopt); });
        const std::int64_t start = Clock::nowMicros();
        Clock::setFixedNowMicros(start);
        IconServer silent;
        silent.answers["/s2/favicons"] = {200, pngBytes(), true};
        IconServer site;
        test::TempRoot root;
        const QString link = linkIn(root);
        NavSiteIconFetcher fetcher({silent.base(), refusingBase()}, decodesAsImage);
        fetcher.setConnectTimeoutMs(300);
        for (int link = 0; link < 3; ++link) {
            QVERIFY(!runFetch(fetcher, site.base().toString() + "/p" + QString::number(link), linkIn(root)));
        }
        QCOMPARE(silent.requests.size(), 1);
        QCOMPARE(site.requests.size(), 3);

        Clock::setFixedNowMicros(start + NavSiteIconFetcher::kHostBackoffMicros - 1);
        QVERIFY(!runFetch(fetcher, site.base().toString(), link));
        QCOMPARE(silent.requests.size(), 1);
        Clock::setFixedNowMicros(start + NavSiteIconFetcher::kHostBackoffMicros);
        QVERIFY(!runFetch(fetcher, site.base().toString(), link));
        QCOMPARE(silent.requests.size(), 2);
        QCOMPARE(site.requests.size(), 5);
    }

    // A site that could not be reached is skipped for its other links too, until its link is
    // given a new address.
    void unreachableSiteIsForgottenForANewAddress() {
        IconServer silentSite;
        silentSite.answers["/favicon.ico"] = {200, pngBytes(), true};
        test::TempRoot root;
        const QString link = linkIn(root);
        NavSiteIconFetcher fetcher({}, decodesAsImage);
        fetcher.setConnectTimeoutMs(300);
        const QString target = silentSite.base().toString() + "/a";
        QVERIFY(!runFetch(fetcher, target, link));
        QVERIFY(!runFetch(fetcher, target, link));
        QCOMPARE(silentSite.requests.size(), 1);
        silentSite.answers["/favicon.ico"].hang = false;
        fetcher.forgetSiteFailure(silentSite.base().toString() + "/b");
        QVERIFY(runFetch(fetcher, silentSite.base().toString() + "/b", link));
        QCOMPARE(silentSite.requests.size(), 2);
    }

    void failuresLeaveNoFile_data() {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<bool>("hang");
        QTest::newRow("not found") << 404 << pngBytes() << false;
        QTest::newRow("not an image") << 200 << QByteArray(400, '<') << false;
        QTest::newRow("over the size cap") << 200 << (pngBytes() + QByteArray(4096, '\0')) << false;
        QTest::newRow("never answers") << 200 << pngBytes() << true;
    }
    void failuresLeaveNoFile() {
        QFETCH(int, status);
        QFETCH(QByteArray, body);
        QFETCH(bool, hang);
        IconServer server;
        server.answers["/favicon.ico"] = {status, body, hang};
        test::TempRoot root;
        NavSiteIconFetcher fetcher({}, decodesAsImage);
        fetcher.setMaxBytes(2048);
        fetcher.setConnectTimeoutMs(500);
        QSignalSpy finished(&fetcher, &NavSiteIconFetcher::finished);
        QVERIFY(fetcher.fetch(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), linkIn(root)));
        QVERIFY(finished.wait(15000));
        QCOMPARE(finished.first().first().toBool(), false);
        QVERIFY(!root.exists("x.icon.png"));
        QCOMPARE(QDir(root.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"x.txt"});
    }
};

QTEST_MAIN(TestNavigatorSiteIcons)
#include "test_navigator_site_icons.moc"
