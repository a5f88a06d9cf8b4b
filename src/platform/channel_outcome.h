#pragma once

#include "platform/method_channel.h"

#include <QString>
#include <QVariant>

#include <cassert>
#include <utility>
#include <variant>

namespace vantory {

// Why a channel call gave no usable answer, as the calling side reports it.
struct ChannelFailure {
    enum class Kind {
        platformError,   // the other side answered with an error (code, message, details)
        missingHandler,  // no handler, or the handler does not know the method
        badAnswer,       // the answer is not of the expected form
    };

    Kind kind = Kind::platformError;
    QString channel;
    QString method;
    ChannelError error;  // code and details only for platformError; message for all kinds

    static ChannelFailure fromReply(const QString& channel, const QString& method, const MethodReply& reply);
    static ChannelFailure badAnswer(const QString& channel, const QString& method, const QString& message);

    // One line for messages and logs, e.g. "bookmark_failed: Failed to ... (details)".
    QString text() const;
};

// The result of a client call: a value, or the failure that the caller has to deal with.
template <typename T>
class ChannelOutcome {
public:
    static ChannelOutcome success(T value) { return ChannelOutcome(std::in_place_index<0>, std::move(value)); }
    static ChannelOutcome failed(ChannelFailure failure) {
        return ChannelOutcome(std::in_place_index<1>, std::move(failure));
    }

    bool isOk() const { return m_data.index() == 0; }
    const T& value() const {
        assert(isOk());
        return std::get<0>(m_data);
    }
    const ChannelFailure& failure() const {
        assert(!isOk());
        return std::get<1>(m_data);
    }

private:
    template <std::size_t I, typename... A>
    explicit ChannelOutcome(std::in_place_index_t<I> tag, A&&... args) : m_data(tag, std::forward<A>(args)...) {}
    std::variant<T, ChannelFailure> m_data;
};

}  // namespace vantory
