#include "platform/channel_outcome.h"

namespace vantory {

ChannelFailure ChannelFailure::fromReply(const QString& channel, const QString& method, const MethodReply& reply) {
    ChannelFailure failure;
    failure.channel = channel;
    failure.method = method;
    if (reply.isError()) {
        failure.kind = Kind::platformError;
        failure.error = reply.error();
    } else {
        failure.kind = Kind::missingHandler;
        failure.error.message = QStringLiteral("No implementation found for method %1 on channel %2").arg(method, channel);
    }
    return failure;
}

ChannelFailure ChannelFailure::badAnswer(const QString& channel, const QString& method, const QString& message) {
    ChannelFailure failure;
    failure.kind = Kind::badAnswer;
    failure.channel = channel;
    failure.method = method;
    failure.error.message = message;
    return failure;
}

QString ChannelFailure::text() const {
    if (kind != Kind::platformError) {
        return error.message;
    }
    QString line = error.code;
    if (!error.message.isEmpty()) {
        line += QStringLiteral(": ") + error.message;
    }
    if (!isChannelNull(error.details)) {
        line += QStringLiteral(" (") + channelValueText(error.details) + QLatin1Char(')');
    }
    return line;
}

}  // namespace vantory
