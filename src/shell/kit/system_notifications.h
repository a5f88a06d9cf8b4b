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

// Clicks on the program's notifications, one source for the process. Made on first use, which
// installs the channel's handler for the host's "notificationActivated"; clicks that arrive
// before it are lost.
class SystemNotificationTaps : public QObject {
    Q_OBJECT

public:
    static SystemNotificationTaps& instance();

signals:
    void tapped(const QString& id);

private:
    SystemNotificationTaps();
};

}  // namespace vantory
