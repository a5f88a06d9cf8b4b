// ctest-labels: ui
#include "shell/kit/directory_picker.h"
#include "shell/kit/system_notifications.h"
#include "shell/kit/window_control.h"
#include "core/support/json.h"

#include <QtTest>

#include <memory>

#include <optional>

using namespace vantory;

namespace {

// Runs the client functions for the directory picker, window control and notification channels
// against a fake host in the same process. FakeHost answers calls with a prepared reply and
// records them; leaving it out gives the missing-handler case. Replies come through the event
// loop, so a test keeps the outcome in an optional and polls until it is filled. Notification
// clicks travel the other way, from host() to the application, and surface as a signal. Handlers
// sit in a shared registry, and cleanup() takes them out between tests.
ChannelEndpoint& host() { return ChannelRegistry::instance().host(); }

// The host side of one channel, answering every call with `reply` and recording the calls.
struct FakeHost {
    QList<MethodCall> calls;
    // Success without a value, which the clients see as a channel null: a cancelled picker, for
    // example, or a permission that was not granted.
    MethodReply reply = MethodReply::success();

    // The handler reads the reply at call time, so a test can change it between calls without
    // installing again.
    void install(const char* channel) {
        host().setMethodCallHandler(QString::fromLatin1(channel), [this](const MethodCall& call, const MethodResponder& r) {
            calls.append(call);
            r.send(reply);
        });
    }
};

// Collects the "[system_notifications] " debug lines written while it lives.
class LogCapture {
public:
    LogCapture() {
        // Set before the handler goes in, so the first message already has a list to land in.
        s_lines = &lines;
        s_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() {
        // Puts the earlier handler back first; only then is the pointer to the dying list cleared.
        qInstallMessageHandler(s_previous);
        s_lines = nullptr;
    }
    QStringList lines;

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        // Lines with another prefix go on to the previous handler, so unrelated warnings still
        // show up in the test output.
        if (s_lines && message.startsWith(u"[system_notifications] ")) {
            s_lines->append(message);
        } else if (s_previous) {
            s_previous(type, context, message);
        }
    }
    // Static because qInstallMessageHandler takes a plain function pointer, which cannot carry an
    // object. For the same reason only one LogCapture may live at a time.
    static inline QStringList* s_lines = nullptr;
    static inline QtMessageHandler s_previous = nullptr;
};

using Picked = std::optional<PickedFileSystemPath>;

}  // namespace

// Lets Picked and MethodReply travel in a QVariant and in test data columns. The macro specialises
// a Qt template, so it has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Picked)
Q_DECLARE_METATYPE(vantory::MethodReply)

class TestChannelClients : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this after every test function and data row, whichever channels were used.
    // bookmarkActivation also calls it halfway through to take its host away.
    void cleanup() {
        for (const char* channel : {kDirectoryPickerChannel, kWindowControlChannel, kSystemNotificationsChannel}) {
            host().removeMethodCallHandler(QString::fromLatin1(channel));
        }
    }

    void pickerCallArguments_data() {
        // Selects the client function: 0 is pickDirectorySelection, 1 is pickFileSelection and 2
        // is pickFilePath.
        QTest::addColumn<int>("picker");
        QTest::addColumn<QString>("method");
        QTest::addColumn<QVariantMap>("arguments");
        // A missing start folder is sent as a key with a null value, not left out; the comparison
        // of whole maps would notice the difference. The prompt is the client's own, as the test
        // passes none.
        QTest::newRow("folder, no start") << 0 << "pickDirectory" << QVariantMap{{"initialDirectory", QVariant()}, {"prompt", "选择文件夹"}};
        QTest::newRow("kdbx file") << 1 << "pickFile" << QVariantMap{{"initialDirectory", "/r/passwords"}, {"prompt", "选择 KDBX 文件"}};
        QTest::newRow("application") << 2 << "pickFile" << QVariantMap{{"initialDirectory", QVariant()}, {"prompt", "选择本地应用"}};
    }

    void pickerCallArguments() {
        QFETCH(int, picker);
        QFETCH(QString, method);
        QFETCH(QVariantMap, arguments);
        FakeHost fake;
        // The padding shows that all three clients trim the path they are given.
        fake.reply = MethodReply::success(QVariantMap{{"path", " /picked/app "}});
        fake.install(kDirectoryPickerChannel);
        std::optional<QString> path;
        // Dereferences the picked value without a check, which holds because the reply in this
        // test has a path in it.
        const auto keep = [&](const PickedPathOutcome& outcome) { path = outcome.value()->path; };
        if (picker == 0) {
            pickDirectorySelection(std::nullopt, nullptr, keep);
        } else if (picker == 1) {
            pickFileSelection("选择 KDBX 文件", QStringLiteral("/r/passwords"), nullptr, keep);
        } else {
            // This client hands over the bare path string, without the bookmark that the other two
            // can deliver.
            pickFilePath(std::nullopt, nullptr, [&](const ChannelOutcome<std::optional<QString>>& outcome) { path = *outcome.value(); });
        }
        QTRY_VERIFY(path.has_value());
        QCOMPARE(*path, QStringLiteral("/picked/app"));
        QCOMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls.first().method, method);
        QCOMPARE(fake.calls.first().arguments.toMap(), arguments);
    }

    void platformAnswers_data() {
        QTest::addColumn<QVariant>("answer");
        QTest::addColumn<Picked>("expected");
        QTest::addColumn<bool>("typeError");
        QTest::newRow("null") << QVariant() << Picked() << false;
        // A plain string is accepted as a path too. Only the ends are trimmed: " /a b \n" becomes
        // "/a b", with the inner blank kept.
        QTest::newRow("padded text") << QVariant(" /a b \n") << Picked(PickedFileSystemPath{"/a b", std::nullopt}) << false;
        QTest::newRow("blank text") << QVariant("   ") << Picked() << false;
        QTest::newRow("map") << QVariant(QVariantMap{{"path", " /x "}, {"bookmarkBase64", " Ym9v "}})
                             << Picked(PickedFileSystemPath{"/x", "Ym9v"}) << false;
        // A blank bookmark is treated as absent, while the path beside it still counts.
        QTest::newRow("blank bookmark") << QVariant(QVariantMap{{"path", "/x"}, {"bookmarkBase64", "  "}})
                                        << Picked(PickedFileSystemPath{"/x", std::nullopt}) << false;
        // A bookmark without a path is worth nothing, so the result is the same as for a cancelled
        // dialog.
        QTest::newRow("map without path") << QVariant(QVariantMap{{"bookmarkBase64", "Ym9v"}}) << Picked() << false;
        // Inside a map a value of the wrong type is an error, unlike a whole answer of an
        // unexpected type: the list and the bare number below count as no choice.
        QTest::newRow("number path") << QVariant(QVariantMap{{"path", 5}}) << Picked() << true;
        QTest::newRow("number bookmark") << QVariant(QVariantMap{{"path", "/x"}, {"bookmarkBase64", 5}}) << Picked() << true;
        QTest::newRow("list") << QVariant(QVariantList{"/x"}) << Picked() << false;
        QTest::newRow("number") << QVariant(42) << Picked() << false;
    }

    void platformAnswers() {
        QFETCH(QVariant, answer);
        QFETCH(Picked, expected);
        QFETCH(bool, typeError);
        if (typeError) {
            // Called directly, the parser throws. The client call that follows shows that the
            // exception is caught and handed to the callback as badAnswer.
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, pickedPathFromPlatformResult(answer, normalizeSelectedDirectoryPath));
            // Through the client, the same answer reaches the caller as a failure.
            FakeHost fake;
            fake.reply = MethodReply::success(answer);
            fake.install(kDirectoryPickerChannel);
            std::optional<PickedPathOutcome> outcome;
            pickDirectorySelection(std::nullopt, nullptr, [&](const PickedPathOutcome& o) { outcome = o; });
            QTRY_VERIFY(outcome.has_value());
            QVERIFY(!outcome->isOk());
            QCOMPARE(outcome->failure().kind, ChannelFailure::Kind::badAnswer);
        } else {
            QCOMPARE(pickedPathFromPlatformResult(answer, normalizeSelectedDirectoryPath), expected);
        }
    }

    void pickerFailuresReachTheCaller() {
        std::optional<PickedPathOutcome> outcome;
        const auto keep = [&](const PickedPathOutcome& o) { outcome = o; };

        // No handler is installed yet, so this call meets an empty channel and must report
        // missingHandler instead of leaving the caller waiting.
        pickDirectorySelection(QStringLiteral("/start"), nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->failure().kind, ChannelFailure::Kind::missingHandler);

        FakeHost fake;
        fake.reply = MethodReply::failure("bookmark_failed", "Failed to create a security-scoped bookmark.", "io");
        fake.install(kDirectoryPickerChannel);
        // Emptied before the next call; otherwise the poll would succeed at once on the previous
        // outcome.
        outcome.reset();
        pickDirectorySelection(std::nullopt, nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->failure().kind, ChannelFailure::Kind::platformError);
        QCOMPARE(outcome->failure().error.code, QStringLiteral("bookmark_failed"));

        fake.reply = MethodReply::success();
        outcome.reset();
        pickFileSelection("选择 KDBX 文件", std::nullopt, nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        // A null answer means that the user cancelled: the outcome is a success without a path,
        // which callers must tell apart from the failures above.
        QVERIFY(outcome->isOk());
        QVERIFY(!outcome->value().has_value());
    }

    void bookmarkActivation() {
        FakeHost fake;
        fake.install(kDirectoryPickerChannel);
        std::optional<PickedPathOutcome> outcome;
        const auto keep = [&](const PickedPathOutcome& o) { outcome = o; };

        // A blank bookmark is settled without asking the host, as the empty call list shows. The
        // callback still runs, so callers need no special case.
        activateMacOSDirectoryBookmark(QStringLiteral(" \n "), nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(outcome->isOk() && !outcome->value());
        QVERIFY(fake.calls.isEmpty());

        fake.reply = MethodReply::success(QVariantMap{{"path", "/root/"}, {"bookmarkBase64", "bmV3"}});
        outcome.reset();
        activateMacOSDirectoryBookmark(QStringLiteral(" b2xk "), nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        // The host may answer with a new bookmark, and that one is passed on in place of the one
        // sent. The path keeps its trailing slash.
        QCOMPARE(outcome->value(), Picked(PickedFileSystemPath{"/root/", "bmV3"}));
        QCOMPARE(fake.calls.last().method, QStringLiteral("activateDirectoryBookmark"));
        // The bookmark is trimmed before it is sent: " b2xk " goes out as "b2xk".
        QCOMPARE(fake.calls.last().arguments.toMap(), (QVariantMap{{"bookmarkBase64", "b2xk"}}));

        // A host that cannot resolve the bookmark: start-up goes on without it.
        fake.reply = MethodReply::failure("bookmark_resolve_failed", "Failed to resolve a security-scoped bookmark.");
        outcome.reset();
        activateMacOSDirectoryBookmark(QStringLiteral("b2xk"), nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        // Reported as a success without a value, so a bookmark that cannot be resolved looks to
        // the caller like having none.
        QVERIFY(outcome->isOk() && !outcome->value());

        // No host at all is not a platform error: it reaches the caller.
        cleanup();
        outcome.reset();
        activateMacOSDirectoryBookmark(QStringLiteral("b2xk"), nullptr, keep);
        QTRY_VERIFY(outcome.has_value());
        QCOMPARE(outcome->failure().kind, ChannelFailure::Kind::missingHandler);
    }

    void closingTheWindow() {
        std::optional<ChannelCompletion> outcome;
        closeMainWindow(nullptr, [&](const ChannelCompletion& o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        // Without a host the request fails, and the callback says so; nothing is thrown at the
        // caller.
        QVERIFY(!outcome->isOk());

        FakeHost fake;
        fake.install(kWindowControlChannel);
        outcome.reset();
        closeMainWindow(nullptr, [&](const ChannelCompletion& o) { outcome = o; });
        QTRY_VERIFY(outcome.has_value());
        QVERIFY(outcome->isOk());
        QCOMPARE(fake.calls.size(), 1);
        QCOMPARE(fake.calls.first().method, QStringLiteral("closeMainWindow"));
        // The method takes no arguments, and the host gets a channel null for them.
        QVERIFY(isChannelNull(fake.calls.first().arguments));
    }

    void notificationResultsAndLogLines_data() {
        QTest::addColumn<bool>("installed");
        QTest::addColumn<QVariant>("reply");  // a MethodReply
        QTest::addColumn<bool>("expected");
        QTest::addColumn<QStringList>("permissionLines");
        QTest::addColumn<QStringList>("showLines");
        const QString p = QStringLiteral("[system_notifications] ");
        QTest::newRow("true") << true << QVariant::fromValue(MethodReply::success(true)) << true
                              << QStringList{p + "requestPermission result=true"}
                              << QStringList{p + "showReminderNotification result=true id=e1::r"};
        // Only a true value counts as granted or shown. Null is read as false and logs a second
        // line, "returned false", after the result line.
        QTest::newRow("null") << true << QVariant::fromValue(MethodReply::success()) << false
                              << QStringList{p + "requestPermission result=false", p + "requestPermission returned false"}
                              << QStringList{p + "showReminderNotification result=false id=e1::r",
                                             p + "showReminderNotification returned false for id=e1::r"};
        // The two calls log a host error differently: the permission request names only the
        // exception type, while the reminder gives code, message and details, with absent details
        // written as null.
        QTest::newRow("host error") << true
                                    << QVariant::fromValue(MethodReply::failure("notification_denied", "User denied notification permission."))
                                    << false << QStringList{p + "requestPermission failed: PlatformException"}
                                    << QStringList{p + "showReminderNotification failed: notification_denied User denied "
                                                       "notification permission. details=null"};
        // The reply would be true but is not used, because no handler is installed. The expected
        // false therefore comes from the missing host.
        QTest::newRow("no host") << false << QVariant::fromValue(MethodReply::success(true)) << false
                                 << QStringList{p + "requestPermission failed: MissingPluginException"}
                                 << QStringList{p + "showReminderNotification failed: MissingPluginException for id=e1::r"};
    }

    void notificationResultsAndLogLines() {
        QFETCH(bool, installed);
        QFETCH(QVariant, reply);
        QFETCH(bool, expected);
        QFETCH(QStringList, permissionLines);
        QFETCH(QStringList, showLines);
        FakeHost fake;
        fake.reply = reply.value<MethodReply>();
        if (installed) {
            fake.install(kSystemNotificationsChannel);
        }
        // Lives until the test ends and compares complete lists, so an extra log line fails the
        // test just as a missing one does.
        LogCapture log;
        std::optional<bool> granted;
        requestSystemNotificationPermission(nullptr, [&](bool g) { granted = g; });
        QTRY_VERIFY(granted.has_value());
        QCOMPARE(*granted, expected);
        QCOMPARE(log.lines, permissionLines);

        // Drops the permission lines so that the next comparison sees only what the reminder call
        // writes.
        log.lines.clear();
        std::optional<bool> shown;
        showSystemReminderNotification({.id = "e1::r", .title = "站会", .body = "09:30"}, nullptr, [&](bool s) { shown = s; });
        QTRY_VERIFY(shown.has_value());
        QCOMPARE(*shown, expected);
        QCOMPARE(log.lines, showLines);
        if (installed) {
            QCOMPARE(fake.calls.last().method, QStringLiteral("showReminderNotification"));
            QCOMPARE(fake.calls.last().arguments.toMap(), (QVariantMap{{"id", "e1::r"}, {"title", "站会"}, {"body", "09:30"}}));
        }
    }

    void notificationClicks() {
        QStringList first;
        QStringList second;
        // A receiver that is gone hears nothing more.
        auto gone = std::make_unique<QObject>();
        // The receiver is also the connection's context object. Qt cuts the connection when it is
        // destroyed, so first must stay empty although its lambda was connected.
        connect(&SystemNotificationTaps::instance(), &SystemNotificationTaps::tapped, gone.get(),
                [&](const QString& id) { first.append(id); });
        gone.reset();
        // Declared after the lists its lambda writes to, so it is destroyed, and the connection
        // cut, before they are.
        QObject receiver;
        connect(&SystemNotificationTaps::instance(), &SystemNotificationTaps::tapped, &receiver,
                [&](const QString& id) { second.append(id); });

        LogCapture log;
        QList<MethodReply> replies;
        const QString channel = QString::fromLatin1(kSystemNotificationsChannel);
        const auto click = [&](const QString& method, const QVariant& arguments) {
            host().invokeMethod(channel, method, arguments, nullptr, [&](const MethodReply& r) { replies.append(r); });
        };
        // A numeric id is accepted and turned into text, so 42 arrives as "42".
        click("notificationActivated", QVariantMap{{"id", 42}});
        // This click and the two after it carry nothing usable: a blank id, a list in place of a
        // map, and an unknown method. They must raise no tap and write no log line.
        click("notificationActivated", QVariantMap{{"id", "  "}});
        click("notificationActivated", QVariantList{"e1"});
        click("somethingElse", QVariantMap{{"id", "e2"}});
        click("notificationActivated", QVariantMap{{"id", " e3::2024 "}});
        QTRY_COMPARE(replies.size(), 5);
        for (const MethodReply& reply : replies) {
            // Ignored clicks are answered with null as well, so the host gets five plain replies
            // and no error.
            QVERIFY(reply.isValue() && isChannelNull(reply.value()));
        }
        QVERIFY(first.isEmpty());
        // Two of the five clicks get through, in the order sent, and the padded id comes out
        // trimmed.
        QCOMPARE(second, (QStringList{"42", "e3::2024"}));
        QCOMPARE(log.lines, (QStringList{"[system_notifications] notificationActivated id=42",
                                         "[system_notifications] notificationActivated id=e3::2024"}));
    }
};

QTEST_MAIN(TestChannelClients)
#include "test_channel_clients.moc"
