/*
 * Sends the close request to the host over a channel and turns its reply into a success or a
 * failure for the caller.
 */
#include "shell/kit/window_control.h"

namespace vantory {

void closeMainWindow(QObject* context, std::function<void(const ChannelCompletion&)> done) {
    const QString channel = QString::fromLatin1(kWindowControlChannel);
    const QString method = QStringLiteral("closeMainWindow");
    ChannelRegistry::instance().app().invokeMethod(channel, method, {}, context, [channel, method, done](const MethodReply& reply) {
        // Calling an empty std::function would throw, so without `done` the reply is ignored.
        if (!done) {
            return;
        }
        done(reply.isValue() ? ChannelCompletion::success({})
                             : ChannelCompletion::failed(ChannelFailure::fromReply(channel, method, reply)));
    });
}

}  // namespace vantory
