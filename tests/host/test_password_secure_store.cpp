// ctest-labels: host
// Quick-unlock items in the real desktop keyring (the Secret Service that the test runner
// starts), and the neutral answers when there is no keyring or no host.

#include "shell/kit/password_secure_store.h"
#include "host/password_secure_store_handler.h"
#include "platform/method_channel.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QTemporaryDir>
#include <QProcess>
#include <QUuid>
#include <QtTest>

#include <cstdio>
#include <optional>

using namespace vantory;

namespace {

const QString kChannel = QString::fromLatin1(kPasswordSecureStoreChannel);
const char* const kProbeVariable = "VANTORY_KEYCHAIN_PROBE";

template <typename T>
T await(const std::function<void(std::function<void(T)>)>& start) {
    std::optional<T> answer;
    start([&](T value) { answer = std::move(value); });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000)) {
        qFatal("no answer from the keyring");
    }
    return *answer;
}

bool has(const QString& root) {
    return await<bool>([&](auto done) { PasswordSecureStore::hasPassword(root, nullptr, done); });
}
std::optional<QString> read(const QString& root) {
    return await<std::optional<QString>>([&](auto done) { PasswordSecureStore::readPassword(root, nullptr, done); });
}
void save(const QString& root, const QString& password) {
    await<bool>([&](auto done) { PasswordSecureStore::savePassword(root, password, nullptr, [done] { done(true); }); });
}
void remove(const QString& root) {
    await<bool>([&](auto done) { PasswordSecureStore::deletePassword(root, nullptr, [done] { done(true); }); });
}

// Run in a child without a session bus: every call through the real handler, answers printed.
int probeWithoutKeyring() {
    registerPasswordSecureStoreHandler(ChannelRegistry::instance());
    const QString root = QStringLiteral("/tmp/probe-root");
    save(root, QStringLiteral("secret"));
    const bool stored = has(root);
    const std::optional<QString> text = read(root);
    remove(root);
    std::printf("has=%d read=%s\n", int(stored), text ? "some" : "none");
    return 0;
}

}  // namespace

class TestPasswordSecureStore : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_keyringHome;

private slots:
    // The test runner normally provides the keyring; when the session bus has none, one is
    // started here, unlocked with an empty password, with its files in a scratch folder.
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run the tests inside dbus-run-session");
        const QString service = QStringLiteral("org.freedesktop.secrets");
        if (bus.interface()->isServiceRegistered(service)) {
            return;
        }
        QProcess daemon;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), m_keyringHome.path());
        daemon.setProcessEnvironment(env);
        daemon.start(QStringLiteral("gnome-keyring-daemon"),
                     {QStringLiteral("--unlock"), QStringLiteral("--components=secrets")});
        QVERIFY2(daemon.waitForStarted(10000), "gnome-keyring-daemon is missing: scripts/setup installs it");
        daemon.write("\n");
        daemon.closeWriteChannel();
        QVERIFY(daemon.waitForFinished(30000));
        QVERIFY(QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 10000));
    }

    void init() { registerPasswordSecureStoreHandler(ChannelRegistry::instance()); }
    void cleanup() { ChannelRegistry::instance().host().removeMethodCallHandler(kChannel); }

    void savedPasswordsReadBackWithTheirBlanks() {
        const QString root = QStringLiteral("/tmp/vantory-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(!has(root));
        QCOMPARE(read(root), std::nullopt);
        save(QStringLiteral(" ") + root + QStringLiteral(" "), QStringLiteral(" pw 12345 "));
        QVERIFY(has(root));
        QCOMPARE(read(root), std::optional<QString>(QStringLiteral(" pw 12345 ")));
        // An empty password is never stored over a good one.
        save(root, QString());
        QCOMPARE(read(root), std::optional<QString>(QStringLiteral(" pw 12345 ")));
        remove(root);
        QVERIFY(!has(root));
        QCOMPARE(read(root), std::nullopt);
        remove(root);  // removing what is gone is fine
    }

    void blankRootsNeverReachTheHost() {
        bool called = false;
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [&](const MethodCall&, const MethodResponder& responder) {
                called = true;
                responder.success(true);
            });
        QVERIFY(!has(QStringLiteral("  ")));
        QCOMPARE(read(QString()), std::nullopt);
        save(QStringLiteral(" "), QStringLiteral("pw"));
        remove(QString());
        QVERIFY(!called);
    }

    void hostErrorsAndAMissingHostGiveNeutralAnswers() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [](const MethodCall&, const MethodResponder& responder) {
                responder.error(QStringLiteral("keychain_error"), QStringLiteral("boom"));
            });
        QVERIFY(!has(QStringLiteral("/r")));
        QCOMPARE(read(QStringLiteral("/r")), std::nullopt);
        ChannelRegistry::instance().host().removeMethodCallHandler(kChannel);
        QVERIFY(!has(QStringLiteral("/r")));
        QCOMPARE(read(QStringLiteral("/r")), std::nullopt);
        save(QStringLiteral("/r"), QStringLiteral("pw"));
        remove(QStringLiteral("/r"));
    }

    // A locked keyring holds its answer back behind its unlock prompt, maybe for ever: past the
    // time limit every call gives its neutral answer once, and the late reply is dropped.
    void aKeyringThatNeverAnswersGivesNeutralAnswers() {
        QList<MethodResponder> held;
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [&](const MethodCall&, const MethodResponder& responder) { held.append(responder); });
        int hasAnswers = 0, readAnswers = 0, saveAnswers = 0;
        bool available = true;
        std::optional<QString> text = QStringLiteral("x");
        PasswordSecureStore::hasPassword(QStringLiteral("/r"), nullptr, [&](bool a) { ++hasAnswers, available = a; });
        PasswordSecureStore::readPassword(QStringLiteral("/r"), nullptr, [&](std::optional<QString> t) {
            ++readAnswers, text = t;
        });
        PasswordSecureStore::savePassword(QStringLiteral("/r"), QStringLiteral("pw"), nullptr, [&] { ++saveAnswers; });
        QVERIFY(QTest::qWaitFor([&] { return hasAnswers && readAnswers && saveAnswers; }, 60000));
        QCOMPARE(held.size(), 3);
        QVERIFY(!available);
        QCOMPARE(text, std::nullopt);
        held[0].success(true);
        held[1].success(QStringLiteral("late"));
        held[2].success(true);
        QTest::qWait(0);
        QCoreApplication::processEvents();
        QCOMPARE(hasAnswers + readAnswers + saveAnswers, 3);
        QVERIFY(!available);
    }

    void noKeyringGivesNeutralAnswers() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        child.setProcessEnvironment(env);
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        QCOMPARE(child.readAllStandardOutput().trimmed(), QByteArray("has=0 read=none"));
    }
};

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (qEnvironmentVariableIsSet(kProbeVariable)) {
        return probeWithoutKeyring();
    }
    TestPasswordSecureStore test;
    QTEST_SET_MAIN_SOURCE_PATH
    return QTest::qExec(&test, argc, argv);
}

#include "test_password_secure_store.moc"
