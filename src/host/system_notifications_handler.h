#pragma once

#include "platform/method_channel.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// Answers "orvane.systemNotifications" with the desktop's notification server
// (org.freedesktop.Notifications on the session bus):
// - "requestPermission": true while a server answers (the desktop has no permission model);
// - "showReminderNotification" {id?, title, body?}: shows the notification, replacing an earlier
//   one with the same id; true once the server took it, else an error reply, so the app shows
//   its own card instead;
// - a click on a notification ("default" action) emits raiseRequested() and sends the app
//   "notificationActivated" {"id"}.
// Every call is answered once, asynchronously, on the UI thread.
class SystemNotificationsHandler : public QObject {
    Q_OBJECT

public:
    static constexpr auto kService = "org.freedesktop.Notifications";
    static constexpr auto kPath = "/org/freedesktop/Notifications";

    // Without `bus`, the session bus, reached on the first request (not at start-up).
    explicit SystemNotificationsHandler(ChannelRegistry& registry, std::optional<QDBusConnection> bus = std::nullopt,
                                        QObject* parent = nullptr);
    ~SystemNotificationsHandler() override;

signals:
    // The user clicked one of the program's notifications: the main window comes up.
    void raiseRequested();

private slots:
    void onActionInvoked(uint serverId, const QString& actionKey);
    void onNotificationClosed(uint serverId, uint reason);

private:
    void handle(const MethodCall& call, const MethodResponder& responder);
    void requestPermission(const MethodResponder& responder);
    void show(const QVariant& arguments, const MethodResponder& responder);
    void notify(const QString& id, const QString& title, const QString& body, const MethodResponder& responder);
    // The bus, listening for the server's signals from the first use on.
    const QDBusConnection& bus();

    ChannelRegistry& m_registry;
    std::optional<QDBusConnection> m_bus;
    bool m_listening = false;
    std::optional<QStringList> m_capabilities;
    QHash<uint, QString> m_idsByServerId;
    QHash<QString, uint> m_serverIdsById;
};

}  // namespace vantory
