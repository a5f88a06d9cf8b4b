/*
 * Sends notification requests to the host over one method channel and takes clicks from the host
 * on the same channel. The two request functions reduce every kind of reply to a single flag for
 * the caller's callback, logging on the way. SystemNotificationTaps works in the other direction:
 * its constructor installs a call handler that turns an accepted host call into the tapped signal.
 */
#include "shell/kit/system_notifications.h"

#include "platform/method_channel.h"

#include <QtDebug>

namespace vantory {

namespace {

const QString kChannel = QString::fromLatin1(kSystemNotificationsChannel);

void logLine(const QString& line) { qDebug().noquote() << QStringLiteral("[system_notifications] ") + line; }

QString flagText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

void requestSystemNotificationPermission(QObject* context, std::function<void(bool)> done) {
    ChannelRegistry::instance().app().invokeMethod(
        kChannel, QStringLiteral("requestPermission"), {}, context, [done](const MethodReply& reply) {
            bool granted = false;
            // The two failure kinds are told apart first, so the value is read only from a reply
            // that succeeded.
            if (reply.isNotImplemented()) {
                logLine(QStringLiteral("requestPermission failed: MissingPluginException"));
            } else if (reply.isError()) {
                logLine(QStringLiteral("requestPermission failed: PlatformException"));
            } else {
                // Anything but a flag counts as no permission: reminders then fall back to cards.
                granted = isChannelBool(reply.value()) && reply.value().toBool();
                logLine(QStringLiteral("requestPermission result=") + flagText(granted));
                if (!granted) {
                    logLine(QStringLiteral("requestPermission returned false"));
                }
            }
            if (done) {
                done(granted);
            }
        });
}

void showSystemReminderNotification(const SystemReminderNotification& notification, QObject* context,
                                    std::function<void(bool)> done) {
    QVariantMap arguments;
    arguments.insert(QStringLiteral("id"), notification.id);
    arguments.insert(QStringLiteral("title"), notification.title);
    arguments.insert(QStringLiteral("body"), notification.body);
    // The reply comes after this function has returned, when the caller's notification may be
    // gone, so the lambda keeps its own copy of the id for the log lines.
    const QString id = notification.id;
    ChannelRegistry::instance().app().invokeMethod(
        kChannel, QStringLiteral("showReminderNotification"), arguments, context, [id, done](const MethodReply& reply) {
            bool shown = false;
            if (reply.isNotImplemented()) {
                logLine(QStringLiteral("showReminderNotification failed: MissingPluginException for id=") + id);
            } else if (reply.isError()) {
                const ChannelError& error = reply.error();
                logLine(QStringLiteral("showReminderNotification failed: %1 %2 details=%3")
                            .arg(error.code, error.message, channelValueText(error.details)));
            } else {
                // QVariant::toBool turns a text such as "ok" into true, so the type is checked
                // first and only a real flag can count as shown.
                shown = isChannelBool(reply.value()) && reply.value().toBool();
                logLine(QStringLiteral("showReminderNotification result=") + flagText(shown) + QStringLiteral(" id=") + id);
                if (!shown) {
                    logLine(QStringLiteral("showReminderNotification returned false for id=") + id);
                }
            }
            // An empty callback is allowed; the outcome is then only logged.
            if (done) {
                done(shown);
            }
        });
}

SystemNotificationTaps& SystemNotificationTaps::instance() {
    // The handler installed by the constructor captures `this`, so the object is never deleted.
    static SystemNotificationTaps* taps = new SystemNotificationTaps;  // lives as long as the channels
    return *taps;
}

SystemNotificationTaps::SystemNotificationTaps() {
    ChannelRegistry::instance().app().setMethodCallHandler(kChannel, [this](const MethodCall& call,
                                                                            const MethodResponder& responder) {
        if (call.method == u"notificationActivated" && isChannelMap(call.arguments)) {
            const QVariant rawId = call.arguments.toMap().value(QStringLiteral("id"));
            // A null id becomes empty here, and so does one made of spaces; neither is emitted. An
            // id of " r7 " goes out as "r7".
            const QString id = isChannelNull(rawId) ? QString() : channelValueText(rawId).trimmed();
            if (!id.isEmpty()) {
                logLine(QStringLiteral("notificationActivated id=") + id);
                // Directly connected slots run here, before the host gets its reply.
                emit tapped(id);
            }
        }
        // Ignored calls are answered with success too, so the host gets no error for them.
        responder.success();
    });
}

}  // namespace vantory
