#include "host/system_notifications_handler.h"

#include "shell/kit/system_notifications.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QPointer>
#include <QUuid>
#include <QtDebug>

namespace vantory {

namespace {

const QString kInterface = QString::fromLatin1(SystemNotificationsHandler::kService);

void logLine(const QString& line) { qDebug().noquote() << QStringLiteral("[system_notifications] linux ") + line; }

QDBusMessage serverCall(const QString& method) {
    return QDBusMessage::createMethodCall(kInterface, QString::fromLatin1(SystemNotificationsHandler::kPath), kInterface,
                                          method);
}

// Servers that render markup would read "<" and "&" in user text as tags and entities.
QString escapeMarkup(const QString& text) { return text.toHtmlEscaped().replace(QStringLiteral("&quot;"), QStringLiteral("\"")); }

template <typename Done>
void whenAnswered(const QDBusConnection& bus, const QDBusMessage& message, QObject* context, Done done) {
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(message), context);
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context, [watcher, done](QDBusPendingCallWatcher*) {
        watcher->deleteLater();
        done(*watcher);
    });
}

}  // namespace

SystemNotificationsHandler::SystemNotificationsHandler(ChannelRegistry& registry, std::optional<QDBusConnection> bus,
                                                       QObject* parent)
    : QObject(parent), m_registry(registry), m_bus(std::move(bus)) {
    const QPointer<SystemNotificationsHandler> self(this);
    m_registry.host().setMethodCallHandler(QString::fromLatin1(kSystemNotificationsChannel),
                                           [self](const MethodCall& call, const MethodResponder& responder) {
                                               if (!self) {
                                                   responder.notImplemented();
                                                   return;
                                               }
                                               self->handle(call, responder);
                                           });
}

const QDBusConnection& SystemNotificationsHandler::bus() {
    if (!m_bus) {
        m_bus = QDBusConnection::sessionBus();
    }
    if (!m_listening) {
        m_listening = true;
        const QString path = QString::fromLatin1(kPath);
        m_bus->connect(kInterface, path, kInterface, QStringLiteral("ActionInvoked"), this,
                       SLOT(onActionInvoked(uint, QString)));
        m_bus->connect(kInterface, path, kInterface, QStringLiteral("NotificationClosed"), this,
                       SLOT(onNotificationClosed(uint, uint)));
    }
    return *m_bus;
}

SystemNotificationsHandler::~SystemNotificationsHandler() {
    m_registry.host().removeMethodCallHandler(QString::fromLatin1(kSystemNotificationsChannel));
}

void SystemNotificationsHandler::handle(const MethodCall& call, const MethodResponder& responder) {
    if (call.method == u"requestPermission") {
        requestPermission(responder);
    } else if (call.method == u"showReminderNotification") {
        show(call.arguments, responder);
    } else {
        responder.notImplemented();
    }
}

void SystemNotificationsHandler::requestPermission(const MethodResponder& responder) {
    whenAnswered(bus(), serverCall(QStringLiteral("GetServerInformation")), this,
                 [responder](const QDBusPendingCallWatcher& answer) {
                     const bool granted = !answer.isError();
                     logLine(QStringLiteral("requestPermission granted=") +
                             (granted ? QStringLiteral("true") : QStringLiteral("false")));
                     responder.success(granted);
                 });
}

void SystemNotificationsHandler::show(const QVariant& arguments, const MethodResponder& responder) {
    if (!isChannelMap(arguments)) {
        responder.error(QStringLiteral("invalid_args"), QStringLiteral("Expected notification arguments."));
        return;
    }
    const QVariantMap map = arguments.toMap();
    const QVariant rawId = map.value(QStringLiteral("id"));
    QString id = rawId.typeId() == QMetaType::QString ? rawId.toString().trimmed() : QString();
    if (id.isEmpty()) {
        id = QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
    }
    const QString title = channelValueText(map.value(QStringLiteral("title"))).trimmed();
    const QVariant rawBody = map.value(QStringLiteral("body"));
    const QString body = isChannelNull(rawBody) ? QString() : channelValueText(rawBody).trimmed();
    if (title.isEmpty()) {
        responder.error(QStringLiteral("invalid_title"), QStringLiteral("Notification title is empty."));
        return;
    }
    if (m_capabilities) {
        notify(id, title, body, responder);
        return;
    }
    const QPointer<SystemNotificationsHandler> self(this);
    whenAnswered(bus(), serverCall(QStringLiteral("GetCapabilities")), this,
                 [self, id, title, body, responder](const QDBusPendingCallWatcher& answer) {
                     if (!self) {
                         return;
                     }
                     const QDBusPendingReply<QStringList> reply = answer;
                     if (reply.isError()) {
                         logLine(QStringLiteral("showReminderNotification denied: ") + reply.error().message());
                         responder.error(QStringLiteral("notification_denied"),
                                         QStringLiteral("Notifications are not available: ") + reply.error().message());
                         return;
                     }
                     self->m_capabilities = reply.value();
                     self->notify(id, title, body, responder);
                 });
}

void SystemNotificationsHandler::notify(const QString& id, const QString& title, const QString& body,
                                        const MethodResponder& responder) {
    const bool markup = m_capabilities->contains(QStringLiteral("body-markup"));
    QDBusMessage message = serverCall(QStringLiteral("Notify"));
    const QVariantMap hints{{QStringLiteral("sound-name"), QStringLiteral("message-new-instant")},
                            {QStringLiteral("desktop-entry"), QStringLiteral("vantory")}};
    message << QStringLiteral("Vantory") << m_serverIdsById.value(id, 0u) << QString() << title
            << (markup ? escapeMarkup(body) : body)
            << QStringList{QStringLiteral("default"), QStringLiteral("打开")} << hints << -1;
    logLine(QStringLiteral("showReminderNotification id=") + id + QStringLiteral(" title=") + title);
    const QPointer<SystemNotificationsHandler> self(this);
    whenAnswered(bus(), message, this, [self, id, responder](const QDBusPendingCallWatcher& answer) {
        const QDBusPendingReply<uint> reply = answer;
        if (reply.isError()) {
            logLine(QStringLiteral("showReminderNotification failed: ") + reply.error().message());
            responder.error(QStringLiteral("notification_add_failed"), reply.error().message());
            return;
        }
        if (self) {
            const uint serverId = reply.value();
            self->m_idsByServerId.insert(serverId, id);
            self->m_serverIdsById.insert(id, serverId);
        }
        responder.success(true);
    });
}

void SystemNotificationsHandler::onActionInvoked(uint serverId, const QString& actionKey) {
    const auto found = m_idsByServerId.constFind(serverId);
    if (actionKey != u"default" || found == m_idsByServerId.cend()) {
        return;
    }
    const QString id = *found;
    logLine(QStringLiteral("notificationActivated id=") + id);
    emit raiseRequested();
    m_registry.host().invokeMethod(QString::fromLatin1(kSystemNotificationsChannel),
                                   QStringLiteral("notificationActivated"), QVariantMap{{QStringLiteral("id"), id}},
                                   this, [](const MethodReply&) {});
}

void SystemNotificationsHandler::onNotificationClosed(uint serverId, uint) {
    const QString id = m_idsByServerId.take(serverId);
    if (!id.isEmpty() && m_serverIdsById.value(id) == serverId) {
        m_serverIdsById.remove(id);
    }
}

}  // namespace vantory
