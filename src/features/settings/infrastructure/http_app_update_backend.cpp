/*
 * Fetches update manifests and installer packages over HTTP or from local files, and opens the
 * result through a supplied opener. Web requests go through get, which adds the time limits, and
 * replyFailure, which turns a finished reply into an error kind. A download opens its file once
 * successful headers arrive, appends the body as it comes, and is accepted after its length and
 * SHA-256 have been checked. Results that are known at once are deferred through deliver, so
 * callers get their callback after the call has returned. After dispose, no result callback runs.
 */
#include "features/settings/infrastructure/http_app_update_backend.h"

#include "features/settings/domain/update_package_names.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QStandardPaths>
#include <QTimer>

#include <memory>

namespace vantory {

namespace {

// Name of the dynamic property that the timers in get set on a reply and replyFailure reads back.
constexpr auto kTimedOut = "vantoryTimedOut";

bool isWebScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == QStringLiteral("http") || scheme == QStringLiteral("https");
}

bool isFileScheme(const QUrl& url) { return url.scheme().compare(QStringLiteral("file"), Qt::CaseInsensitive) == 0; }

// None when no HTTP response arrived, for example after a refused connection.
std::optional<int> httpStatus(QNetworkReply* reply) {
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    return status.isValid() ? std::optional(status.toInt()) : std::nullopt;
}

// The failure of a finished (or aborted) reply, none when it succeeded.
std::optional<AppUpdateError> replyFailure(QNetworkReply* reply, const QString& statusPrefix) {
    // Asked first because abort leaves a cancel error on the reply as well, which would hide that
    // a time limit was the cause.
    if (reply->property(kTimedOut).toBool()) {
        return AppUpdateError(AppUpdateErrorKind::connection, QStringLiteral("The update server did not answer in time."));
    }
    const std::optional<int> status = httpStatus(reply);
    // The status goes before the network error, since Qt also reports an error for a reply such as
    // 404; the other order would turn the http kind into connection.
    if (status && (*status < 200 || *status > 299)) {
        return AppUpdateError(AppUpdateErrorKind::http, statusPrefix + QString::number(*status));
    }
    if (reply->error() != QNetworkReply::NoError) {
        return AppUpdateError(AppUpdateErrorKind::connection, reply->errorString());
    }
    return std::nullopt;
}

// A digest that could not be computed matches nothing. Case and surrounding blanks in the
// manifest's value are ignored.
bool sameDigest(const std::optional<QString>& actual, const QString& expected) {
    return actual && actual->compare(expected.trimmed(), Qt::CaseInsensitive) == 0;
}

AppUpdateError digestMismatch() {
    return AppUpdateError(AppUpdateErrorKind::other, QStringLiteral("安装包校验失败：SHA-256 与升级清单不一致。"));
}

}  // namespace

HttpAppUpdateBackend::HttpAppUpdateBackend(QObject* parent)
    : QObject(parent), m_network(new QNetworkAccessManager(this)) {}

HttpAppUpdateBackend::~HttpAppUpdateBackend() { dispose(); }

// The configured folder wins; otherwise a subfolder of the user's cache location is used. Files in
// it are deleted when a download starts, so it must not be shared with other data.
QString HttpAppUpdateBackend::downloadDirectory() const {
    if (!m_downloadDirectory.isEmpty()) {
        return m_downloadDirectory;
    }
    return QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation) + QStringLiteral("/vantory/updates");
}

// Posts the result to the event loop, so a caller's callback does not run inside its own call.
// Using this object as context drops the call once it is destroyed, and the flag drops it after
// dispose.
template <typename T>
void HttpAppUpdateBackend::deliver(std::function<void(AppUpdateResult<T>)> done, AppUpdateResult<T> result) {
    QTimer::singleShot(0, this, [this, done = std::move(done), result = std::move(result)]() mutable {
        if (!m_disposed && done) {
            done(std::move(result));
        }
    });
}

QNetworkReply* HttpAppUpdateBackend::get(const QUrl& url, bool acceptJson, std::chrono::milliseconds total) {
    QNetworkRequest request(url);
    if (acceptJson) {
        request.setRawHeader("accept", "application/json");
    }
    // This limit concerns silence: it runs out when no data moves for the given time, however long
    // the whole transfer takes.
    request.setTransferTimeout(static_cast<int>(m_timeouts.stall.count()));
    QNetworkReply* reply = m_network->get(request);
    // Marks the reply before aborting, because abort emits finished straight away and the handler
    // must already see the mark.
    const auto expire = [reply] {
        if (reply->isRunning()) {
            reply->setProperty(kTimedOut, true);
            reply->abort();
        }
    };
    // Covers connecting and waiting for headers; the first metadata signal stops it. The timer is
    // a child of the reply and goes away with it.
    auto* connectTimer = new QTimer(reply);
    connectTimer->setSingleShot(true);
    connect(connectTimer, &QTimer::timeout, reply, expire);
    connect(reply, &QNetworkReply::metaDataChanged, connectTimer, &QTimer::stop);
    connectTimer->start(m_timeouts.connect);
    // A total of zero or less means no limit on the whole request.
    if (total.count() > 0) {
        auto* totalTimer = new QTimer(reply);
        totalTimer->setSingleShot(true);
        connect(totalTimer, &QTimer::timeout, reply, expire);
        totalTimer->start(total);
    }
    return reply;
}

// Reports through done, also for failures, unless the object is disposed. A file address is read
// during the call, while a web address is answered from the reply's finished signal.
void HttpAppUpdateBackend::fetchManifest(const QUrl& url, std::function<void(AppUpdateResult<FetchedManifest>)> done) {
    if (m_disposed) {
        return;
    }
    if (isFileScheme(url)) {
        // A starting value that each path below replaces before delivery.
        AppUpdateResult<FetchedManifest> result = AppUpdateError(AppUpdateErrorKind::other, QString());
        QFile file(url.toLocalFile());
        if (!file.open(QIODevice::ReadOnly)) {
            result = AppUpdateError(AppUpdateErrorKind::other,
                                    QStringLiteral("无法读取升级清单文件：%1").arg(url.toLocalFile()));
        } else {
            try {
                // The flag records that the manifest came from a local file; the web path sets it
                // to false.
                result = FetchedManifest{AppUpdateManifest::parse(file.readAll()), true};
            } catch (const AppUpdateError& error) {
                result = error;
            }
        }
        deliver(std::move(done), std::move(result));
        return;
    }
    if (!isWebScheme(url)) {
        deliver<FetchedManifest>(std::move(done),
                                 AppUpdateError(AppUpdateErrorKind::other,
                                                QStringLiteral("不支持的升级清单地址：%1").arg(url.toString())));
        return;
    }
    QNetworkReply* reply = get(url, true, m_timeouts.manifestTotal);
    connect(reply, &QNetworkReply::finished, this, [this, reply, done = std::move(done)] {
        // The reply is still emitting its signal here, so its deletion has to wait for the event
        // loop.
        reply->deleteLater();
        if (m_disposed) {
            return;
        }
        AppUpdateResult<FetchedManifest> result = AppUpdateError(AppUpdateErrorKind::other, QString());
        if (auto failure = replyFailure(reply, QStringLiteral("Unexpected manifest status: "))) {
            result = *failure;
        } else {
            try {
                result = FetchedManifest{AppUpdateManifest::parse(reply->readAll()), false};
            } catch (const AppUpdateError& error) {
                result = error;
            }
        }
        done(std::move(result));
    });
}

// Checks the address, the digest and then the scheme before anything is requested. For a file
// address the result is the file's own path; for a web address it is the path of the stored
// download.
void HttpAppUpdateBackend::downloadPackage(const AppUpdatePackage& package, bool allowLocalFile, Progress progress,
                                           std::function<void(AppUpdateResult<QString>)> done) {
    if (m_disposed) {
        return;
    }
    const QUrl url(package.url, QUrl::StrictMode);
    if (!url.isValid() || url.scheme().isEmpty()) {
        deliver<QString>(std::move(done), AppUpdateError(AppUpdateErrorKind::format,
                                                         QStringLiteral("Invalid package address: %1").arg(package.url)));
        return;
    }
    // A package without a digest is refused up front, because its content could not be checked
    // afterwards.
    if (!package.sha256 || package.sha256->trimmed().isEmpty()) {
        deliver<QString>(std::move(done), AppUpdateError(AppUpdateErrorKind::other,
                                                         QStringLiteral("升级清单没有提供安装包的 SHA-256 校验值。")));
        return;
    }
    const QString expected = *package.sha256;
    if (isFileScheme(url)) {
        // The caller decides whether local files are acceptable; a refusal comes before the file
        // is opened.
        if (!allowLocalFile) {
            deliver<QString>(std::move(done), AppUpdateError(AppUpdateErrorKind::other,
                                                             QStringLiteral("网络上的升级清单不能指向本机文件。")));
            return;
        }
        // The installer is that file itself; it is never copied, nor deleted on a mismatch.
        const QString path = url.toLocalFile();
        if (sameDigest(fileSha256(path), expected)) {
            deliver<QString>(std::move(done), path);
        } else {
            deliver<QString>(std::move(done), digestMismatch());
        }
        return;
    }
    if (!isWebScheme(url)) {
        deliver<QString>(std::move(done), AppUpdateError(AppUpdateErrorKind::other,
                                                         QStringLiteral("不支持的安装包地址：%1").arg(package.url)));
        return;
    }

    // Shared by the signal handlers below, which hold it by shared pointer, so it lives as long as
    // the last of them. A total of -1 means the length was not announced.
    struct Download {
        QFile file;
        QString path;
        qint64 received = 0;
        qint64 total = -1;
        bool started = false;
        std::optional<AppUpdateError> failure;
    };
    auto state = std::make_shared<Download>();
    QNetworkReply* reply = get(url, false, m_timeouts.downloadTotal);
    // Keeps the first error and stores it before aborting, since the finished handler runs during
    // abort and must find the real cause, not the cancellation.
    const auto fail = [reply, state](AppUpdateError error) {
        if (!state->failure) {
            state->failure = std::move(error);
        }
        reply->abort();
    };
    // Headers first: the status decides whether anything is written at all.
    connect(reply, &QNetworkReply::metaDataChanged, this, [this, reply, state, package, url, fail] {
        if (state->started || state->failure) {
            return;
        }
        const std::optional<int> status = httpStatus(reply);
        if (!status || *status < 200 || *status > 299) {
            return;  // redirects pass through here; the final failure is read at the end
        }
        // Metadata can be signalled more than once; the flag keeps a second signal from emptying
        // the folder and opening the file again.
        state->started = true;
        try {
            const QString folder = downloadDirectory();
            // A linked folder is refused because the permission change and the deletions below
            // would act on the link's target. The permissions leave the folder to its owner.
            if (QFileInfo(folder).isSymLink() || !QDir().mkpath(folder) ||
                !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner)) {
                throw AppUpdateError(AppUpdateErrorKind::other, QStringLiteral("无法准备下载目录：%1").arg(folder));
            }
            const QVariant disposition = reply->rawHeader("content-disposition").isEmpty()
                                             ? QVariant()
                                             : QVariant(QString::fromUtf8(reply->rawHeader("content-disposition")));
            const QByteArray type = reply->rawHeader("content-type");
            // May throw on a malformed header name; the catch below turns that into a failed
            // download.
            const QString name = resolveDownloadedPackageFileName(
                disposition.isValid() ? std::optional(disposition.toString()) : std::nullopt, package.fileName,
                type.isEmpty() ? std::nullopt : std::optional(QString::fromUtf8(type)), url);
            state->path = QDir(folder).filePath(name);
            // The folder is ours alone: installers of earlier downloads go before a new one comes.
            const QDir downloads(folder);
            // Hidden and special files are included, while subfolders stay. This must come before
            // the open below: NewOnly fails on an existing file, so a leftover of the same name
            // would block a repeated download.
            for (const QString& earlier : downloads.entryList(QDir::Files | QDir::Hidden | QDir::System)) {
                QFile::remove(downloads.filePath(earlier));
            }
            state->file.setFileName(state->path);
            if (!state->file.open(QIODevice::WriteOnly | QIODevice::NewOnly)) {
                throw AppUpdateError(AppUpdateErrorKind::other,
                                     QStringLiteral("无法写入安装包：%1").arg(state->file.errorString()));
            }
            const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
            state->total = length.isValid() ? length.toLongLong() : -1;
        } catch (const AppUpdateError& error) {
            fail(error);
        }
    });
    connect(reply, &QNetworkReply::readyRead, this, [reply, state, progress, fail] {
        // The file is closed while no successful headers have come, so the body of an error page
        // is not written.
        if (!state->file.isOpen() || state->failure) {
            return;
        }
        const QByteArray chunk = reply->readAll();
        if (chunk.isEmpty()) {
            return;
        }
        // A short write, as on a full disk, ends the download instead of leaving a gap in the
        // file.
        if (state->file.write(chunk) != chunk.size()) {
            fail(AppUpdateError(AppUpdateErrorKind::other,
                                QStringLiteral("无法写入安装包：%1").arg(state->file.errorString())));
            return;
        }
        state->received += chunk.size();
        if (progress) {
            progress(state->received, state->total);
        }
    });
    // Settles the download in a fixed order: find the failure, write the remaining bytes, compare
    // the length, close, check the digest, remove a failed file, and report.
    connect(reply, &QNetworkReply::finished, this, [this, reply, state, progress, expected, done = std::move(done)] {
        reply->deleteLater();
        // An error stored by an earlier handler goes before the reply's own, which would merely
        // show the cancellation it caused.
        std::optional<AppUpdateError> failure = state->failure;
        if (!failure) {
            failure = replyFailure(reply, QStringLiteral("Unexpected download status: "));
        }
        // A connection that broke once the package was under way is told by what arrived.
        const bool broken = failure && failure->kind() == AppUpdateErrorKind::connection && !state->failure &&
                            state->file.isOpen() && state->total >= 0;
        // Set aside for now so that the length check can word the message: 600 of 1000 bytes gives
        // the text with both numbers. If the counts agree, the original error is restored further
        // down.
        if (broken) failure.reset();
        if (!failure && state->file.isOpen()) {
            const QByteArray rest = reply->readAll();
            // Bytes count as received just when written in full, so a failed write shows up as a
            // length mismatch if the length was announced, and otherwise in the digest.
            if (!rest.isEmpty() && state->file.write(rest) == rest.size()) {
                state->received += rest.size();
            }
            if (!state->file.flush()) {
                failure = AppUpdateError(AppUpdateErrorKind::other, state->file.errorString());
            }
        }
        // A reply may end without an error and still not have opened a file; that must not pass as
        // a download.
        if (!failure && !state->file.isOpen()) {
            failure = AppUpdateError(AppUpdateErrorKind::connection, QStringLiteral("The update server sent no package."));
        }
        // A connection closed before the announced length is a broken download, not a bad
        // package; its own text (how much arrived) is what the card shows.
        if (!failure && state->total >= 0 && state->received != state->total) {
            failure = AppUpdateError(AppUpdateErrorKind::other,
                                     QStringLiteral("下载中断：只收到 %1 / %2 字节。").arg(state->received).arg(state->total));
        }
        // The expected number of bytes arrived, yet the connection did fail, so the failure stands
        // and is read from the reply again.
        if (!failure && broken) {
            failure = replyFailure(reply, QStringLiteral("Unexpected download status: "));
        }
        // Closed before hashing, so that the digest is computed over the complete file as stored
        // on disk.
        state->file.close();
        if (!failure) {
            // A last report, because bytes read in this handler have not been reported yet. It
            // precedes the digest check, so full progress does not yet mean success.
            if (progress) {
                progress(state->received, state->total);
            }
            if (!sameDigest(fileSha256(state->path), expected)) {
                failure = digestMismatch();
            }
        }
        // Runs before the disposed check, so a download cut off by dispose also leaves no partial
        // file behind.
        if (failure && !state->path.isEmpty()) {
            QFile::remove(state->path);
        }
        if (m_disposed) {
            return;
        }
        if (failure) {
            done(*failure);
        } else {
            done(state->path);
        }
    });
}

// Unlike the fetching methods, this one reports failure by throwing during the call.
void HttpAppUpdateBackend::openUri(const QUrl& url, const std::optional<QString>& expectedSha256) {
    // The file is hashed again at this point, so a change since the download is noticed. A digest
    // given with an address that is not local is not compared.
    if (url.isLocalFile() && expectedSha256 && !sameDigest(fileSha256(url.toLocalFile()), *expectedSha256)) {
        throw digestMismatch();
    }
    // A missing opener and one that returns false lead to the same error.
    if (!m_opener || !m_opener(url)) {
        throw AppUpdateError(AppUpdateErrorKind::other,
                             QStringLiteral("无法调用系统打开：%1").arg(url.toString(QUrl::PreferLocalFile)));
    }
}

// May be called repeatedly; the destructor calls it too, and later calls return at once.
void HttpAppUpdateBackend::dispose() {
    if (m_disposed) {
        return;
    }
    // Set before the aborts, whose finished handlers run immediately and check this flag to stay
    // silent.
    m_disposed = true;
    // Replies are children of the network manager, so this reaches the running requests without a
    // list of our own. The handlers defer deletion, which keeps the pointers valid during the
    // loop.
    for (QNetworkReply* reply : m_network->findChildren<QNetworkReply*>()) {
        reply->abort();
    }
}

// Gives lower-case hex, or none when the file cannot be opened or read; sameDigest treats none as
// a mismatch.
std::optional<QString> HttpAppUpdateBackend::fileSha256(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return std::nullopt;
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // Hashing from the device reads the file piece by piece, so a large installer need not fit in
    // memory.
    if (!hash.addData(&file)) {
        return std::nullopt;
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace vantory
