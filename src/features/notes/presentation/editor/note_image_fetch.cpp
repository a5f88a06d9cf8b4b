/*
 * Runs one image download over a shared network manager and funnels the size guard, errors and
 * success into a single closure, so the callback runs at most once and only while its context
 * object lives.
 */
#include "features/notes/presentation/editor/note_image_fetch.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>

#include <memory>

namespace vantory {

namespace {
QNetworkAccessManager& network() {
    // Turns null when the application object deletes the manager, its child, so a stale pointer is
    // never handed out.
    static QPointer<QNetworkAccessManager> manager;
    if (!manager) {
        manager = new QNetworkAccessManager(QCoreApplication::instance());
    }
    return *manager;
}
}  // namespace

void fetchImageBytes(const QString& url, QObject* context, std::function<void(const std::optional<QByteArray>&)> done) {
    QNetworkRequest request{QUrl(url)};
    request.setTransferTimeout(kImageFetchTimeoutMs);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = network().get(request);
    QPointer<QObject> owner(context);
    // Both connections hold a copy of the closure; the flag is shared so that each copy sees the
    // other's run.
    auto finished = std::make_shared<bool>(false);
    auto finish = [reply, owner, done, finished](const std::optional<QByteArray>& result) {
        if (*finished) {
            return;
        }
        *finished = true;
        reply->deleteLater();
        if (owner) {
            done(result);
        }
    };
    QObject::connect(reply, &QNetworkReply::downloadProgress, reply, [reply, finish](qint64 received, qint64 total) {
        // The announced total can stop a download early; it is -1 when unknown, and then only the
        // received count guards.
        if (received > kImageFetchMaxBytes || total > kImageFetchMaxBytes) {
            // Must come before abort(), which itself emits finished and would re-enter the
            // closure; the flag makes that second run do nothing.
            finish(std::nullopt);
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, reply, [reply, finish] {
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            finish(std::nullopt);
            return;
        }
        const QByteArray body = reply->readAll();
        finish(body.size() > kImageFetchMaxBytes ? std::nullopt : std::optional<QByteArray>(body));
    });
}

}  // namespace vantory
