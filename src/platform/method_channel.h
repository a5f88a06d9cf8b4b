#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>

namespace vantory {

// The in-process method channels between the host and the application. Both live in this one
// process, but they keep the message-passing contract of separate peers: a call is a method name
// plus arguments in the standard codec, and it gets exactly one reply (a value, an error or
// not-implemented) on a later turn of the UI event loop.
//
// Standard codec values: null (an invalid QVariant; a QVariant holding std::nullptr_t reads as
// null too), bool, qint64, double, QString, QVariantList and QVariantMap, nested.

bool isChannelNull(const QVariant& value);
bool isChannelText(const QVariant& value);
bool isChannelMap(const QVariant& value);
bool isChannelBool(const QVariant& value);
// The value as a line of text: null as "null", texts as they are, numbers and flags in their
// usual form, lists and maps as compact JSON.
QString channelValueText(const QVariant& value);

struct MethodCall {
    QString method;
    QVariant arguments;
};

struct ChannelError {
    QString code;
    QString message;
    QVariant details;

    friend bool operator==(const ChannelError&, const ChannelError&) = default;
};

// What the caller receives for one call.
class MethodReply {
public:
    enum class Kind { value, error, notImplemented };

    static MethodReply success(const QVariant& value = {});
    static MethodReply failure(const QString& code, const QString& message, const QVariant& details = {});
    static MethodReply notImplemented();

    Kind kind() const { return m_kind; }
    bool isValue() const { return m_kind == Kind::value; }
    bool isError() const { return m_kind == Kind::error; }
    bool isNotImplemented() const { return m_kind == Kind::notImplemented; }
    // Null unless isValue().
    const QVariant& value() const { return m_value; }
    // Empty unless isError().
    const ChannelError& error() const { return m_error; }

private:
    Kind m_kind = Kind::notImplemented;
    QVariant m_value;
    ChannelError m_error;
};

// The handler's side of one call. Copies share one reply slot: the first reply wins and later
// ones are dropped with a warning. When the last copy goes away unanswered, the caller gets the
// error "reply_dropped", so a forgetful handler never leaves a caller waiting for ever.
class MethodResponder {
public:
    void success(const QVariant& value = {}) const;
    void error(const QString& code, const QString& message, const QVariant& details = {}) const;
    void notImplemented() const;
    void send(const MethodReply& reply) const;
    bool hasReplied() const;

private:
    friend class ChannelEndpoint;
    struct State;
    explicit MethodResponder(std::shared_ptr<State> state) : m_state(std::move(state)) {}
    std::shared_ptr<State> m_state;
};

using MethodCallHandler = std::function<void(const MethodCall& call, const MethodResponder& responder)>;
using MethodReplyCallback = std::function<void(const MethodReply& reply)>;

class ChannelRegistry;

// One side of the channels (the host or the application). A side installs handlers for the
// calls the other side makes, and calls the other side's handlers.
class ChannelEndpoint {
public:
    ChannelEndpoint(const ChannelEndpoint&) = delete;
    ChannelEndpoint& operator=(const ChannelEndpoint&) = delete;

    // Replaces any handler of this side on the channel; an empty handler removes it.
    void setMethodCallHandler(const QString& channel, MethodCallHandler handler);
    void removeMethodCallHandler(const QString& channel);
    bool hasMethodCallHandler(const QString& channel) const;

    // Calls `method` on the other side's handler of `channel`. The handler runs on a later turn of
    // the registry's event loop; a channel without a handler answers not-implemented. onReply runs
    // once, never inside this call, in the thread of `context` (or of the registry when none);
    // it is dropped when `context` is destroyed first. Callable from any thread.
    void invokeMethod(const QString& channel, const QString& method, const QVariant& arguments = {},
                      QObject* context = nullptr, MethodReplyCallback onReply = {});

private:
    friend class ChannelRegistry;
    explicit ChannelEndpoint(ChannelRegistry& registry) : m_registry(registry) {}
    void deliver(const QString& channel, const MethodCall& call, QPointer<QObject> context, bool hasContext,
                 MethodReplyCallback onReply);

    ChannelRegistry& m_registry;
    ChannelEndpoint* m_peer = nullptr;
    QHash<QString, MethodCallHandler> m_handlers;
};

// The channels of one process. Lives on the UI thread; handlers are installed and run there.
class ChannelRegistry : public QObject {
    Q_OBJECT

public:
    explicit ChannelRegistry(QObject* parent = nullptr);
    ~ChannelRegistry() override;

    // The process-wide registry that the application's channel clients call.
    static ChannelRegistry& instance();

    ChannelEndpoint& host() { return m_host; }
    ChannelEndpoint& app() { return m_app; }

private:
    ChannelEndpoint m_host{*this};
    ChannelEndpoint m_app{*this};
};

// A named channel as seen from one side: a small convenience over ChannelEndpoint.
class MethodChannel {
public:
    MethodChannel(ChannelEndpoint& side, QString name) : m_side(&side), m_name(std::move(name)) {}

    const QString& name() const { return m_name; }
    void setMethodCallHandler(MethodCallHandler handler) const { m_side->setMethodCallHandler(m_name, std::move(handler)); }
    void invokeMethod(const QString& method, const QVariant& arguments = {}, QObject* context = nullptr,
                      MethodReplyCallback onReply = {}) const {
        m_side->invokeMethod(m_name, method, arguments, context, std::move(onReply));
    }

private:
    ChannelEndpoint* m_side;
    QString m_name;
};

}  // namespace vantory
