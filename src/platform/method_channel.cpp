#include "platform/method_channel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QMetaObject>
#include <QtDebug>

#include <atomic>
#include <exception>

namespace vantory {

bool isChannelNull(const QVariant& value) {
    return !value.isValid() || value.typeId() == QMetaType::Nullptr;
}

bool isChannelText(const QVariant& value) { return value.typeId() == QMetaType::QString; }

bool isChannelMap(const QVariant& value) { return value.typeId() == QMetaType::QVariantMap; }

bool isChannelBool(const QVariant& value) { return value.typeId() == QMetaType::Bool; }

QString channelValueText(const QVariant& value) {
    if (isChannelNull(value)) {
        return QStringLiteral("null");
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::QString:
        return value.toString();
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::Short:
        return QString::number(value.toLongLong());
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return QString::number(value.toDouble(), 'g', QLocale::FloatingPointShortest);
    case QMetaType::QVariantList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(value.toList())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(value.toMap())).toJson(QJsonDocument::Compact));
    default:
        return value.toString();
    }
}

MethodReply MethodReply::success(const QVariant& value) {
    MethodReply reply;
    reply.m_kind = Kind::value;
    reply.m_value = value;
    return reply;
}

MethodReply MethodReply::failure(const QString& code, const QString& message, const QVariant& details) {
    MethodReply reply;
    reply.m_kind = Kind::error;
    reply.m_error = ChannelError{code, message, details};
    return reply;
}

MethodReply MethodReply::notImplemented() { return MethodReply(); }

struct MethodResponder::State {
    QString channel;
    QString method;
    std::function<void(const MethodReply&)> deliver;
    std::atomic<bool> replied{false};

    ~State() {
        if (!replied.load()) {
            deliver(MethodReply::failure(QStringLiteral("reply_dropped"),
                                         QStringLiteral("The handler dropped the call without replying.")));
        }
    }
};

void MethodResponder::send(const MethodReply& reply) const {
    if (m_state->replied.exchange(true)) {
        qWarning().noquote() << QStringLiteral("[channels] second reply to %1 on %2 ignored")
                                    .arg(m_state->method, m_state->channel);
        return;
    }
    m_state->deliver(reply);
}

void MethodResponder::success(const QVariant& value) const { send(MethodReply::success(value)); }

void MethodResponder::error(const QString& code, const QString& message, const QVariant& details) const {
    send(MethodReply::failure(code, message, details));
}

void MethodResponder::notImplemented() const { send(MethodReply::notImplemented()); }

bool MethodResponder::hasReplied() const { return m_state->replied.load(); }

void ChannelEndpoint::setMethodCallHandler(const QString& channel, MethodCallHandler handler) {
    if (handler) {
        m_handlers.insert(channel, std::move(handler));
    } else {
        m_handlers.remove(channel);
    }
}

void ChannelEndpoint::removeMethodCallHandler(const QString& channel) { m_handlers.remove(channel); }

bool ChannelEndpoint::hasMethodCallHandler(const QString& channel) const { return m_handlers.contains(channel); }

void ChannelEndpoint::invokeMethod(const QString& channel, const QString& method, const QVariant& arguments,
                                   QObject* context, MethodReplyCallback onReply) {
    const MethodCall call{method, arguments};
    const QPointer<QObject> guardedContext(context);
    const bool hasContext = context != nullptr;
    // Always a later turn: a caller never sees its handler, or its reply, run inside this call.
    QMetaObject::invokeMethod(
        &m_registry,
        [this, channel, call, guardedContext, hasContext, onReply]() {
            deliver(channel, call, guardedContext, hasContext, onReply);
        },
        Qt::QueuedConnection);
}

void ChannelEndpoint::deliver(const QString& channel, const MethodCall& call, QPointer<QObject> context,
                              bool hasContext, MethodReplyCallback onReply) {
    auto state = std::make_shared<MethodResponder::State>();
    state->channel = channel;
    state->method = call.method;
    const QPointer<ChannelRegistry> registry(&m_registry);
    state->deliver = [registry, context, hasContext, onReply](const MethodReply& reply) {
        if (!onReply) {
            return;
        }
        QObject* target = hasContext ? context.data() : static_cast<QObject*>(registry.data());
        if (target == nullptr) {
            return;
        }
        QMetaObject::invokeMethod(target, [onReply, reply]() { onReply(reply); }, Qt::QueuedConnection);
    };
    const MethodResponder responder(std::move(state));

    // A copy: the handler may replace or remove itself while it runs.
    const MethodCallHandler handler = m_peer->m_handlers.value(channel);
    if (!handler) {
        responder.notImplemented();
        return;
    }
    try {
        handler(call, responder);
    } catch (const std::exception& e) {
        if (!responder.hasReplied()) {
            responder.error(QStringLiteral("handler_failed"), QString::fromUtf8(e.what()));
        }
    } catch (...) {
        if (!responder.hasReplied()) {
            responder.error(QStringLiteral("handler_failed"), QStringLiteral("Unknown error."));
        }
    }
}

ChannelRegistry::ChannelRegistry(QObject* parent) : QObject(parent) {
    m_host.m_peer = &m_app;
    m_app.m_peer = &m_host;
}

ChannelRegistry::~ChannelRegistry() = default;

ChannelRegistry& ChannelRegistry::instance() {
    // Never destroyed: channel clients and handlers may still be torn down during exit.
    static auto* registry = new ChannelRegistry;
    return *registry;
}

}  // namespace vantory
