// ctest-labels: host
// Quick-unlock items in the real desktop keyring (the Secret Service that the test runner
// starts), and the neutral answers when there is no keyring or no host.

#include "shell/kit/password_secure_store.h"
#include "host/password_secure_store_handler.h"
#include "platform/method_channel.h"
#include "support/waits.h"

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

// Checks saving, reading and removing passwords at both ends of one method channel. The small
// helpers has, read, save and remove turn the client's callbacks into blocking calls through
// await, while hostReply skips the client and returns the handler's raw reply as text. The real
// handler is registered before each test and taken off after it; tests about the client alone put
// their own handler in its place. The binary also has a second mode: with the probe variable set,
// main runs probeWithoutKeyring instead of the tests, and one test starts it that way as a child.
const QString kChannel = QString::fromLatin1(kPasswordSecureStoreChannel);
const char* const kProbeVariable = "VANTORY_KEYCHAIN_PROBE";

// Runs the event loop until start's callback delivers a value. T can itself be an optional, as in
// read: the outer optional then says whether an answer came, the inner one whether a password was
// found, so an answer of "none" still ends the wait. Without an answer in 30 s it aborts the whole
// run, since there is no value it could honestly return.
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
// The client reports only that saving has ended, so the true passed on here means "finished" and
// not "stored". The tests read the password back to learn whether it was kept.
void save(const QString& root, const QString& password) {
    await<bool>([&](auto done) { PasswordSecureStore::savePassword(root, password, nullptr, [done] { done(true); }); });
}
void remove(const QString& root) {
    await<bool>([&](auto done) { PasswordSecureStore::deletePassword(root, nullptr, [done] { done(true); }); });
}

// One call straight to the host handler; its reply as text: the value, "error:<code>" or
// "notImplemented".
QString hostReply(const QString& method, const QVariant& arguments) {
    std::optional<QString> answer;
    ChannelRegistry::instance().app().invokeMethod(kChannel, method, arguments, nullptr, [&](const MethodReply& reply) {
        // channelValueText gives a null value as "null" and booleans as "true" or "false", so one
        // string column can tell a missing password from a refusal.
        answer = reply.isValue()   ? channelValueText(reply.value())
                 : reply.isError() ? QStringLiteral("error:") + reply.error().code
                                   : QStringLiteral("notImplemented");
    });
    if (!QTest::qWaitFor([&] { return answer.has_value(); }, 30000)) {
        qFatal("no answer from the host");
    }
    return *answer;
}

// Leaves the "password" key out altogether when none is given, so reads, checks and deletes send
// the root alone.
QVariantMap rootArgs(const QString& root, const std::optional<QString>& password = std::nullopt) {
    QVariantMap args{{QStringLiteral("storageRootPath"), root}};
    if (password) {
        args.insert(QStringLiteral("password"), *password);
    }
    return args;
}

// Run in a child without a session bus: every call through the real handler, the host's own
// replies and the client's answers printed.
int probeWithoutKeyring() {
    registerPasswordSecureStoreHandler(ChannelRegistry::instance());
    const QString root = QStringLiteral("/tmp/probe-root");
    const QString saved = hostReply(QStringLiteral("savePassword"), rootArgs(root, QStringLiteral("secret")));
    const QString found = hostReply(QStringLiteral("hasPassword"), rootArgs(root));
    const QString text = hostReply(QStringLiteral("readPassword"), rootArgs(root));
    const QString removed = hostReply(QStringLiteral("deletePassword"), rootArgs(root));
    save(root, QStringLiteral("secret"));
    const bool stored = has(root);
    const std::optional<QString> client = read(root);
    remove(root);
    std::printf("host: save=%s has=%s read=%s delete=%s\nclient: has=%d read=%s\n", qPrintable(saved),
                qPrintable(found), qPrintable(text), qPrintable(removed), int(stored), client ? "some" : "none");
    return 0;
}

}  // namespace

class TestPasswordSecureStore : public QObject {
    Q_OBJECT

private:
    // A member rather than a local of initTestCase, because the daemon keeps its files here for
    // the whole run and the folder is deleted with this object.
    QTemporaryDir m_keyringHome;

private slots:
    // The test runner normally provides the keyring; when the session bus has none, one is
    // started here, unlocked with an empty password, with its files in a scratch folder.
    void initTestCase() {
        QDBusConnection bus = QDBusConnection::sessionBus();
        QVERIFY2(bus.isConnected(), "no session bus: run the tests inside dbus-run-session");
        const QString service = QStringLiteral("org.freedesktop.secrets");
        // A keyring that is already on the bus is used as it is; a second daemon is not started
        // beside it.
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
        // The daemon reads the unlock password from its standard input. The line break alone is
        // the empty password, and closing the channel afterwards ends the input.
        daemon.write("\n");
        daemon.closeWriteChannel();
        // The started process exits once the daemon has gone into the background. That does not
        // yet mean the service is reachable, hence the separate wait for its bus name.
        QVERIFY(daemon.waitForFinished(30000));
        QVERIFY(QTest::qWaitFor([&] { return bus.interface()->isServiceRegistered(service).value(); }, 10000));
    }

    // QtTest calls this before every test function and every data row, so a test that swapped in
    // its own handler cannot affect the next one.
    void init() { registerPasswordSecureStoreHandler(ChannelRegistry::instance()); }
    void cleanup() { ChannelRegistry::instance().host().removeMethodCallHandler(kChannel); }

    void savedPasswordsReadBackWithTheirBlanks() {
        // A fresh UUID keeps the item apart from anything an earlier run or the user's own keyring
        // may hold, so the first checks can rely on finding nothing.
        const QString root = QStringLiteral("/tmp/vantory-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QVERIFY(!has(root));
        QCOMPARE(read(root), std::nullopt);
        // Saved under a padded root and read back under the bare one: the root is trimmed, the
        // password's own blanks are kept.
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

    // The host's side of the channel: arguments that are not a map are not understood; a blank,
    // missing or non-text "storageRootPath" is false whatever the method; saves and deletes
    // answer true or false; nothing replies with an error.
    void hostRepliesFollowTheContract_data() {
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("reply");
        const QString notImplemented = QStringLiteral("notImplemented");
        const QString no = QStringLiteral("false");
        // The rows share this root and none of them stores anything under it, which the "nothing
        // stored" rows depend on.
        const QString root = QStringLiteral("/tmp/vantory-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        QTest::newRow("no arguments") << "hasPassword" << QVariant() << notImplemented;
        QTest::newRow("a list") << "readPassword" << QVariant(QVariantList{root}) << notImplemented;
        QTest::newRow("no root") << "readPassword" << QVariant(QVariantMap()) << no;
        QTest::newRow("blank root") << "savePassword" << QVariant(rootArgs(QStringLiteral(" \n"), QStringLiteral("pw")))
                                    << no;
        QTest::newRow("root not text") << "hasPassword" << QVariant(QVariantMap{{"storageRootPath", 42}}) << no;
        QTest::newRow("root under another key") << "hasPassword" << QVariant(QVariantMap{{"rootPath", root}}) << no;
        // This row and the next fix the order of the handler's checks: first the map, then the
        // root, and only then the method name. Without a root even an unknown method gives
        // "false"; with one it is "notImplemented".
        QTest::newRow("unknown method, no root") << "forget" << QVariant(QVariantMap()) << no;
        QTest::newRow("unknown method") << "forget" << QVariant(rootArgs(root)) << notImplemented;
        QTest::newRow("nothing stored: has") << "hasPassword" << QVariant(rootArgs(root)) << no;
        // A missing password reads as "null", distinct from the "false" given for a bad root.
        QTest::newRow("nothing stored: read") << "readPassword" << QVariant(rootArgs(root)) << "null";
        // Deleting what is not there counts as success.
        QTest::newRow("nothing stored: delete") << "deletePassword" << QVariant(rootArgs(root)) << "true";
    }
    void hostRepliesFollowTheContract() {
        QFETCH(QString, method);
        QFETCH(QVariant, arguments);
        QTEST(hostReply(method, arguments), "reply");
    }

    void hostSavesAndDeletesAnswerTrue() {
        const QString root = QStringLiteral("/tmp/vantory-test-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
        // Hides the file's save helper on purpose of the check: that one drops the outcome, while
        // this one returns the host's reply text.
        const auto save = [&](const QString& at, const QString& pw) { return hostReply("savePassword", rootArgs(at, pw)); };
        QCOMPARE(save(root, QStringLiteral("first")), QStringLiteral("true"));
        // The padded root names the same item, so this replaces "first" instead of adding a second
        // entry; the read below must return " second " with its blanks.
        QCOMPARE(save(QStringLiteral(" ") + root, QStringLiteral(" second ")), QStringLiteral("true"));
        QCOMPARE(hostReply("hasPassword", rootArgs(root)), QStringLiteral("true"));
        QCOMPARE(hostReply("readPassword", rootArgs(root + QStringLiteral("\n"))), QStringLiteral(" second "));
        QCOMPARE(hostReply("deletePassword", rootArgs(root)), QStringLiteral("true"));
        QCOMPARE(hostReply("hasPassword", rootArgs(root)), QStringLiteral("false"));
        QCOMPARE(hostReply("readPassword", rootArgs(root)), QStringLiteral("null"));
    }

    // The client sends the trimmed root under "storageRootPath", and the password unchanged.
    void clientSendsTheContractsArguments() {
        QStringList calls;
        // Takes the place of the real handler that init registered, so the keyring is not touched.
        // It records into a local list, and cleanup removes it once the test is over.
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [&](const MethodCall& call, const MethodResponder& responder) {
                // The map is written with its keys in sorted order, so "password" comes before
                // "storageRootPath" in the expected text below.
                calls.append(call.method + u' ' + channelValueText(call.arguments));
                // readPassword needs text to answer with; the other methods expect a boolean.
                responder.success(call.method == u"readPassword" ? QVariant(QStringLiteral("pw")) : QVariant(true));
            });
        QVERIFY(has(QStringLiteral(" /r ")));
        QCOMPARE(read(QStringLiteral("/r\n")), std::optional<QString>(QStringLiteral("pw")));
        save(QStringLiteral(" /r"), QStringLiteral(" pw "));
        remove(QStringLiteral("/r "));
        QCOMPARE(calls, (QStringList{R"(hasPassword {"storageRootPath":"/r"})",
                                     R"(readPassword {"storageRootPath":"/r"})",
                                     R"(savePassword {"password":" pw ","storageRootPath":"/r"})",
                                     R"(deletePassword {"storageRootPath":"/r"})"}));
    }

    void blankRootsNeverReachTheHost() {
        bool called = false;
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [&](const MethodCall&, const MethodResponder& responder) {
                called = true;
                responder.success(true);
            });
        // The client answers blank and null roots by itself. Saving and removing must still call
        // back, or await would abort the run.
        QVERIFY(!has(QStringLiteral("  ")));
        QCOMPARE(read(QString()), std::nullopt);
        save(QStringLiteral(" "), QStringLiteral("pw"));
        remove(QString());
        QVERIFY(!called);
    }

    void hostErrorsAndAMissingHostGiveNeutralAnswers() {
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [](const MethodCall&, const MethodResponder& responder) {
                // The client hides a host error behind the answer it gives when nothing is stored:
                // false for has, none for read.
                responder.error(QStringLiteral("keychain_error"), QStringLiteral("boom"));
            });
        QVERIFY(!has(QStringLiteral("/r")));
        QCOMPARE(read(QStringLiteral("/r")), std::nullopt);
        // From here on the channel has no handler at all. The four calls must still finish, and
        // cleanup removing the handler once more does no harm.
        ChannelRegistry::instance().host().removeMethodCallHandler(kChannel);
        QVERIFY(!has(QStringLiteral("/r")));
        QCOMPARE(read(QStringLiteral("/r")), std::nullopt);
        save(QStringLiteral("/r"), QStringLiteral("pw"));
        remove(QStringLiteral("/r"));
    }

    // A locked keyring holds its answer back behind its unlock prompt, maybe for ever: past the
    // time limit every call gives its neutral answer once, and the late reply is dropped.
    void aKeyringThatNeverAnswersGivesNeutralAnswers() {
        // Keeping the responders leaves the calls open without a reply. They are appended in call
        // order, so held[0] belongs to hasPassword, held[1] to readPassword and held[2] to
        // savePassword.
        QList<MethodResponder> held;
        ChannelRegistry::instance().host().setMethodCallHandler(
            kChannel, [&](const MethodCall&, const MethodResponder& responder) { held.append(responder); });
        int hasAnswers = 0, readAnswers = 0, saveAnswers = 0;
        // Both results start at the opposite of the neutral answer, so the checks below prove that
        // the callbacks really wrote false and none.
        bool available = true;
        std::optional<QString> text = QStringLiteral("x");
        PasswordSecureStore::hasPassword(QStringLiteral("/r"), nullptr, [&](bool a) { ++hasAnswers, available = a; });
        PasswordSecureStore::readPassword(QStringLiteral("/r"), nullptr, [&](std::optional<QString> t) {
            ++readAnswers, text = t;
        });
        PasswordSecureStore::savePassword(QStringLiteral("/r"), QStringLiteral("pw"), nullptr, [&] { ++saveAnswers; });
        // The three calls wait side by side, so this takes about one time limit rather than three.
        // The 60 s are just the test's own upper bound.
        QVERIFY(QTest::qWaitFor([&] { return hasAnswers && readAnswers && saveAnswers; }, 60000));
        QCOMPARE(held.size(), 3);
        QVERIFY(!available);
        QCOMPARE(text, std::nullopt);
        held[0].success(true);
        held[1].success(QStringLiteral("late"));
        held[2].success(true);
        vantory::test::deliverPostedEvents();  // answers that come late are posted; they run here
        QCoreApplication::processEvents();
        // The wait above saw each counter reach at least one, so a sum of 3 means exactly one
        // answer per call, even after the late replies.
        QCOMPARE(hasAnswers + readAnswers + saveAnswers, 3);
        QVERIFY(!available);
    }

    void noKeyringGivesNeutralAnswers() {
        // A separate process is needed because Qt keeps one shared session bus connection per
        // process, and this one is already connected to the working bus. The changed address
        // applies to the child alone.
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(kProbeVariable), QStringLiteral("1"));
        env.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("unix:path=/nonexistent/bus"));
        child.setProcessEnvironment(env);
        // Starts this same test binary; the probe variable makes its main run the probe instead of
        // the tests, so it cannot start itself again.
        child.start(QCoreApplication::applicationFilePath(), {});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitCode(), 0);
        // No keyring is no error: false or null, whatever the call.
        QCOMPARE(child.readAllStandardOutput().trimmed(),
                 QByteArray("host: save=false has=false read=null delete=false\nclient: has=0 read=none"));
    }
};

// Written out instead of using QTEST_MAIN so that the probe mode can branch off before any test
// runs. The application object comes first because the probe waits on the event loop as well.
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
