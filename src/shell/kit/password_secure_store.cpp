/*
 * Sends keyring requests to the host over a method channel and turns each outcome into a simple
 * answer. The four public functions trim the root path, answer blank input themselves through
 * later(), and pass the rest to call(). That helper races the host's reply against a timer, so the
 * callback runs at most once, and failures and timeouts reach the public functions as ordinary
 * replies without a value.
 */
#include "shell/kit/password_secure_store.h"

#include "platform/channel_outcome.h"
#include "platform/method_channel.h"

#include <QDebug>
#include <QPointer>
#include <QTimer>
#include <QVariantMap>

#include <memory>

namespace vantory::PasswordSecureStore {

namespace {

// The argument that names the data root in every call; the host keys the item by it.
const QString kRootKey = QStringLiteral("storageRootPath");

// Answers on a later turn, like a channel reply, without calling the host.
void later(QObject* context, std::function<void()> answer) {
    // The timer is bound to `context`, so the answer is dropped if that object dies first. Without
    // a context the channel registry takes its place.
    QTimer::singleShot(0, context != nullptr ? context : &ChannelRegistry::instance(), std::move(answer));
}

// A locked keyring answers only once its unlock prompt is answered, which may be never; past this
// the call counts as unanswered and a late reply is dropped.
constexpr int kTimeLimitMs = 10000;

void call(const QString& method, const QVariantMap& arguments, QObject* context,
          std::function<void(const MethodReply&)> onReply) {
    const QString channel = QString::fromLatin1(kPasswordSecureStoreChannel);
    // Shared by the reply handler and the timer below: whichever runs first sets it, and the other
    // returns without calling onReply.
    auto settled = std::make_shared<bool>(false);
    ChannelRegistry::instance().app().invokeMethod(
        channel, method, arguments, context, [channel, method, onReply, settled](const MethodReply& reply) {
            if (*settled) return;
            *settled = true;
            if (!reply.isValue()) {
                qDebug().noquote() << "[password_secure_store]"
                                   << ChannelFailure::fromReply(channel, method, reply).text();
            }
            onReply(reply);
        });
    QTimer::singleShot(kTimeLimitMs, context != nullptr ? context : &ChannelRegistry::instance(),
                       [method, onReply, settled] {
                           if (*settled) return;
                           *settled = true;
                           qDebug().noquote() << "[password_secure_store]" << method << "got no answer in time";
                           // A timeout is passed on as a failed reply, so each caller's existing
                           // failure branch also covers it.
                           onReply(MethodReply::failure(QStringLiteral("timeout"), QString()));
                       });
}

}  // namespace

void hasPassword(const QString& rootPath, QObject* context, std::function<void(bool)> done) {
    const QString root = rootPath.trimmed();
    if (root.isEmpty()) {
        later(context, [done] { done(false); });
        return;
    }
    call(QStringLiteral("hasPassword"), {{kRootKey, root}}, context, [done](const MethodReply& reply) {
        // The type is checked first because QVariant::toBool() would also convert numbers and
        // strings, and a malformed reply must read as false.
        done(reply.isValue() && isChannelBool(reply.value()) && reply.value().toBool());
    });
}

void readPassword(const QString& rootPath, QObject* context, std::function<void(std::optional<QString>)> done) {
    const QString root = rootPath.trimmed();
    if (root.isEmpty()) {
        later(context, [done] { done(std::nullopt); });
        return;
    }
    call(QStringLiteral("readPassword"), {{kRootKey, root}}, context, [done](const MethodReply& reply) {
        // Trimming serves only the blank test. The password is handed back as stored: " ab " keeps
        // its spaces, while a reply of spaces alone counts as none.
        if (reply.isValue() && isChannelText(reply.value()) && !reply.value().toString().trimmed().isEmpty()) {
            done(reply.value().toString());
        } else {
            done(std::nullopt);
        }
    });
}

void savePassword(const QString& rootPath, const QString& password, QObject* context, std::function<void()> done) {
    const QString root = rootPath.trimmed();
    if (root.isEmpty() || password.isEmpty()) {
        // `done` defaults to an empty std::function, and calling one of those throws, hence the
        // test.
        later(context, [done] { if (done) done(); });
        return;
    }
    // The reply is ignored, so `done` means the attempt is over, not that the password was stored.
    call(QStringLiteral("savePassword"), {{kRootKey, root}, {QStringLiteral("password"), password}},
         context, [done](const MethodReply&) { if (done) done(); });
}

void deletePassword(const QString& rootPath, QObject* context, std::function<void()> done) {
    const QString root = rootPath.trimmed();
    if (root.isEmpty()) {
        later(context, [done] { if (done) done(); });
        return;
    }
    // As with saving, `done` also runs after a failure or a timeout and does not confirm the
    // removal.
    call(QStringLiteral("deletePassword"), {{kRootKey, root}}, context,
         [done](const MethodReply&) { if (done) done(); });
}

}  // namespace vantory::PasswordSecureStore
