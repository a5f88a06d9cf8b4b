// ctest-labels: host
#include "shell/kit/system_notifications.h"
#include "host/system_notifications_handler.h"
#include "support/waits.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QtTest>

#include <optional>

using namespace vantory;

namespace {

const QString kChannel = QString::fromLatin1(kSystemNotificationsChannel);

struct NotifyCall {
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
};

// A notification server on its own bus connection, so calls and signals really cross the bus.
class FakeNotificationServer : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    explicit FakeNotificationServer(const QStringList& capabilities)
        : m_bus(QDBusConnection::connectToBus(QDBusConnection::SessionBus, QStringLiteral("fake-notifications"))),
          m_capabilities(capabilities) {}
    ~FakeNotificationServer() override {
        m_bus.unregisterObject(QString::fromLatin1(SystemNotificationsHandler::kPath));
        m_bus.unregisterService(QString::fromLatin1(SystemNotificationsHandler::kService));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-notifications"));
    }

    bool start() {
        return m_bus.registerObject(QString::fromLatin1(SystemNotificationsHandler::kPath), this,
                                    QDBusConnection::ExportAllSlots)
               && m_bus.registerService(QString::fromLatin1(SystemNotificationsHandler::kService));
    }

    void emitSignal(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal = QDBusMessage::createSignal(QString::fromLatin1(SystemNotificationsHandler::kPath),
                                                         QString::fromLatin1(SystemNotificationsHandler::kService), name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QList<NotifyCall> calls;

public slots:
    QStringList GetCapabilities() { return m_capabilities; }
    QString GetServerInformation(QString& vendor, QString& version, QString& specVersion) {
        vendor = QStringLiteral("test");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("fake");
    }
    uint Notify(const QString&, uint replacesId, const QString&, const QString& summary, const QString& body,
                const QStringList& actions, const QVariantMap&, int) {
        calls.append({replacesId, summary, body, actions});
        return replacesId ? replacesId : uint(100 + calls.size());
    }
    void CloseNotification(uint) {}

private:
    QDBusConnection m_bus;
    QStringList m_capabilities;
};

MethodReply call(ChannelRegistry& registry, const QString& method, const QVariant& arguments = {}) {
    std::optional<MethodReply> reply;
    registry.app().invokeMethod(kChannel, method, arguments, nullptr, [&](const MethodReply& r) { reply = r; });
    if (!QTest::qWaitFor([&] { return reply.has_value(); }, 5000)) {
        return MethodReply::failure(QStringLiteral("test_timeout"), QStringLiteral("no reply"));
    }
    return *reply;
}

}  // namespace

class TestSystemNotificationsHandler : public QObject {
    Q_OBJECT

    ChannelRegistry registry;
    QStringList activated;
    int raised = 0;

private slots:
    void initTestCase() {
        if (!QDBusConnection::sessionBus().isConnected()) {
            QSKIP("needs a session bus (run under dbus-run-session)");
        }
        registry.app().setMethodCallHandler(kChannel, [this](const MethodCall& c, const MethodResponder& r) {
            if (c.method == u"notificationActivated") {
                activated.append(c.arguments.toMap().value(QStringLiteral("id")).toString());
            }
            r.success();
        });
    }
    void init() {
        activated.clear();
        raised = 0;
    }

    void refusedArgumentsMakeNoCall_data() {
        QTest::addColumn<QVariant>("arguments");
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("message");
        QTest::newRow("blank title") << QVariant(QVariantMap{{"title", "   "}}) << "invalid_title"
                                     << "Notification title is empty.";
        QTest::newRow("a list") << QVariant(QVariantList{1, 2}) << "invalid_args" << "Expected notification arguments.";
    }
    void refusedArgumentsMakeNoCall() {
        QFETCH(QVariant, arguments);
        FakeNotificationServer server({QStringLiteral("actions")});
        QVERIFY(server.start());
        SystemNotificationsHandler handler(registry);
        const MethodReply reply = call(registry, QStringLiteral("showReminderNotification"), arguments);
        QVERIFY(reply.isError());
        QTEST(reply.error().code, "code");
        QTEST(reply.error().message, "message");
        QVERIFY(server.calls.isEmpty());
        QVERIFY(call(registry, QStringLiteral("nope")).isNotImplemented());
    }

    void showReplaceAndClick() {
        FakeNotificationServer server({QStringLiteral("actions"), QStringLiteral("body-markup")});
        QVERIFY(server.start());
        SystemNotificationsHandler handler(registry);
        connect(&handler, &SystemNotificationsHandler::raiseRequested, this, [this] { ++raised; });
        QVERIFY(call(registry, QStringLiteral("requestPermission")).value().toBool());

        const QVariantMap first{{"id", " e1::2026 "}, {"title", " T <b> "}, {"body", " Tom & Jerry\n2026-01-01 08:45 "}};
        MethodReply reply = call(registry, QStringLiteral("showReminderNotification"), first);
        QVERIFY2(reply.isValue() && reply.value().toBool(), qPrintable(reply.error().message));
        QCOMPARE(server.calls.size(), 1);
        QCOMPARE(server.calls.at(0).summary, QStringLiteral("T <b>"));
        QCOMPARE(server.calls.at(0).body, QStringLiteral("Tom &amp; Jerry\n2026-01-01 08:45"));
        QCOMPARE(server.calls.at(0).actions.first(), QStringLiteral("default"));
        QCOMPARE(server.calls.at(0).replacesId, 0u);

        QVERIFY(call(registry, QStringLiteral("showReminderNotification"), first).value().toBool());
        QCOMPARE(server.calls.at(1).replacesId, 101u);  // the same id replaces the shown one

        server.emitSignal(QStringLiteral("ActionInvoked"), {101u, QStringLiteral("other")});
        server.emitSignal(QStringLiteral("ActionInvoked"), {101u, QStringLiteral("default")});
        QTRY_COMPARE(activated, QStringList{QStringLiteral("e1::2026")});
        QCOMPARE(raised, 1);

        // Once closed, the id starts afresh.
        server.emitSignal(QStringLiteral("NotificationClosed"), {101u, 2u});
        vantory::test::waitPastDeadline(50, "the bus delivers the close; nothing tells when");
        QVERIFY(call(registry, QStringLiteral("showReminderNotification"), first).value().toBool());
        QTRY_COMPARE(server.calls.size(), 3);
        QCOMPARE(server.calls.at(2).replacesId, 0u);
    }

    void missingIdGetsOneThatClicksReport() {
        FakeNotificationServer server({QStringLiteral("actions")});
        QVERIFY(server.start());
        SystemNotificationsHandler handler(registry);
        QVERIFY(call(registry, QStringLiteral("showReminderNotification"), QVariantMap{{"title", "T"}, {"body", "a & b"}})
                    .value()
                    .toBool());
        QCOMPARE(server.calls.at(0).body, QStringLiteral("a & b"));  // no markup: sent as written
        server.emitSignal(QStringLiteral("ActionInvoked"), {101u, QStringLiteral("default")});
        QTRY_COMPARE(activated.size(), 1);
        QVERIFY(!QUuid::fromString(activated.first()).isNull());
    }

    void noServerGivesAnErrorSoTheAppShowsItsCard() {
        QVERIFY(!QDBusConnection::sessionBus().interface()->isServiceRegistered(
            QString::fromLatin1(SystemNotificationsHandler::kService)));
        SystemNotificationsHandler handler(registry);
        QVERIFY(!call(registry, QStringLiteral("requestPermission")).value().toBool());
        const MethodReply reply = call(registry, QStringLiteral("showReminderNotification"), QVariantMap{{"title", "T"}});
        QVERIFY(reply.isError());
        QCOMPARE(reply.error().code, QStringLiteral("notification_denied"));
    }
};

QTEST_MAIN(TestSystemNotificationsHandler)
#include "test_system_notifications_handler.moc"
