#include "host/password_secure_store_handler.h"

#include <qt6keychain/keychain.h>

#include <QVariantMap>

namespace vantory {

namespace {

const QString kService = QStringLiteral("orvane.passwordSecureStore");

// Jobs delete themselves when finished.
template <typename JobType>
JobType* newJob() {
    auto* job = new JobType(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

QString textArgument(const QVariantMap& args, const QString& key) {
    const QVariant value = args.value(key);
    return isChannelText(value) ? value.toString() : QString();
}

}  // namespace

void registerPasswordSecureStoreHandler(ChannelRegistry& registry) {
    registry.host().setMethodCallHandler(
        kService, [](const MethodCall& call, const MethodResponder& responder) {
            if (!isChannelMap(call.arguments)) {
                responder.notImplemented();
                return;
            }
            const QVariantMap args = call.arguments.toMap();
            const QString root = textArgument(args, QStringLiteral("storageRootPath")).trimmed();
            if (root.isEmpty()) {
                responder.success(false);
                return;
            }
            // The caller reads a keyring it cannot use as quick unlock not being available: no
            // failure here is an error, and nothing of the keyring's answer is logged.
            if (call.method == u"hasPassword" || call.method == u"readPassword") {
                const bool wantsText = call.method == u"readPassword";
                auto* job = newJob<QKeychain::ReadPasswordJob>();
                job->setKey(root);
                QObject::connect(job, &QKeychain::Job::finished, [responder, wantsText](QKeychain::Job* done) {
                    auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
                    const bool found = read->error() == QKeychain::NoError;
                    if (wantsText) {
                        responder.success(found ? QVariant(read->textData()) : QVariant());
                    } else {
                        responder.success(found);
                    }
                });
                job->start();
            } else if (call.method == u"savePassword") {
                auto* job = newJob<QKeychain::WritePasswordJob>();
                job->setKey(root);
                job->setTextData(textArgument(args, QStringLiteral("password")));
                QObject::connect(job, &QKeychain::Job::finished, [responder](QKeychain::Job* done) {
                    responder.success(done->error() == QKeychain::NoError);
                });
                job->start();
            } else if (call.method == u"deletePassword") {
                auto* job = newJob<QKeychain::DeletePasswordJob>();
                job->setKey(root);
                QObject::connect(job, &QKeychain::Job::finished, [responder](QKeychain::Job* done) {
                    responder.success(done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound);
                });
                job->start();
            } else {
                responder.notImplemented();
            }
        });
}

}  // namespace vantory
