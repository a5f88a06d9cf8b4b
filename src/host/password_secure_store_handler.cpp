#include "host/password_secure_store_handler.h"

#include <qt6keychain/keychain.h>

#include <QVariantMap>

namespace vantory {

namespace {

const QString kService = QStringLiteral("orvane.passwordSecureStore");

void replyError(const MethodResponder& responder, const QKeychain::Job& job) {
    const bool unavailable = job.error() == QKeychain::NoBackendAvailable || job.error() == QKeychain::AccessDenied ||
                             job.error() == QKeychain::AccessDeniedByUser;
    responder.error(unavailable ? QStringLiteral("keychain_unavailable") : QStringLiteral("keychain_error"),
                    job.errorString());
}

// Jobs delete themselves when finished.
template <typename JobType>
JobType* newJob() {
    auto* job = new JobType(kService);
    job->setAutoDelete(true);
    job->setInsecureFallback(false);
    return job;
}

}  // namespace

void registerPasswordSecureStoreHandler(ChannelRegistry& registry) {
    registry.host().setMethodCallHandler(
        kService, [](const MethodCall& call, const MethodResponder& responder) {
            const QVariantMap args = call.arguments.toMap();
            const QString root = args.value(QStringLiteral("rootPath")).toString().trimmed();
            if (root.isEmpty()) {
                responder.error(QStringLiteral("bad_arguments"), QStringLiteral("rootPath is blank"));
                return;
            }
            if (call.method == u"hasPassword" || call.method == u"readPassword") {
                const bool wantsText = call.method == u"readPassword";
                auto* job = newJob<QKeychain::ReadPasswordJob>();
                job->setKey(root);
                QObject::connect(job, &QKeychain::Job::finished, [responder, wantsText](QKeychain::Job* done) {
                    auto* read = static_cast<QKeychain::ReadPasswordJob*>(done);
                    if (read->error() == QKeychain::EntryNotFound) {
                        responder.success(wantsText ? QVariant() : QVariant(false));
                    } else if (read->error() != QKeychain::NoError) {
                        replyError(responder, *read);
                    } else {
                        responder.success(wantsText ? QVariant(read->textData()) : QVariant(true));
                    }
                });
                job->start();
            } else if (call.method == u"savePassword") {
                auto* job = newJob<QKeychain::WritePasswordJob>();
                job->setKey(root);
                job->setTextData(args.value(QStringLiteral("password")).toString());
                QObject::connect(job, &QKeychain::Job::finished, [responder](QKeychain::Job* done) {
                    done->error() == QKeychain::NoError ? responder.success() : replyError(responder, *done);
                });
                job->start();
            } else if (call.method == u"deletePassword") {
                auto* job = newJob<QKeychain::DeletePasswordJob>();
                job->setKey(root);
                QObject::connect(job, &QKeychain::Job::finished, [responder](QKeychain::Job* done) {
                    const bool gone = done->error() == QKeychain::NoError || done->error() == QKeychain::EntryNotFound;
                    gone ? responder.success() : replyError(responder, *done);
                });
                job->start();
            } else {
                responder.notImplemented();
            }
        });
}

}  // namespace vantory
