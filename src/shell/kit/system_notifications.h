#pragma once

#include <QObject>
#include <QString>

#include <functional>

namespace vantory {

inline constexpr auto kSystemNotificationsChannel = "orvane.systemNotifications";

struct SystemReminderNotification {
    QString id;
    QString title;
    QString body;
};

// Both calls answer through `done` on a later event-loop turn (dropped when `context` is destroyed
// first). Nothing fails: a missing host, a host error or any answer but true gives false, with a
// "[system_notifications] " debug line.
void requestSystemNotificationPermission(QObject* context, std::function<void(bool granted)> done);
void showSystemReminderNotification(const SystemReminderNotification& notification, QObject* context,
                                    std::function<void(bool shown)> done);

using SystemNotificationTapHandler = std::function<void(const QString& id)>;

// Makes `handler` the receiver of notification clicks (a later call replaces it). The first call
// in the process installs the channel's handler for the host's "notificationActivated"; clicks
// that arrive before it are lost.
void registerSystemNotificationTapHandler(SystemNotificationTapHandler handler);

}  // namespace vantory
