#pragma once

#include "features/settings/domain/app_update_manifest.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>

#include <chrono>
#include <functional>
#include <optional>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace vantory {

template <typename T>
using AppUpdateResult = std::variant<T, AppUpdateError>;

struct FetchedManifest {
    AppUpdateManifest manifest;
    // Read from a file: address. Only such a manifest may name a file: package.
    bool fromLocalFile = false;
};

// Limits of every request: the answer's headers must arrive within `connect`, no byte may be
// awaited longer than `stall`, and the whole exchange ends after `manifestTotal` or
// `downloadTotal` (zero: no end, so a slow link that keeps moving still gets its package).
// A limit hit is a connection failure.
struct AppUpdateTimeouts {
    std::chrono::milliseconds connect{15'000};
    std::chrono::milliseconds stall{30'000};
    std::chrono::milliseconds manifestTotal{60'000};
    std::chrono::milliseconds downloadTotal{0};
};

// Reaches the outside world for the update checker: reads the manifest, downloads and checks the
// package, hands it to the system. One HTTP client per backend; dispose() aborts what is open and
// no callback runs afterwards. Callbacks always run on a later event-loop turn.
class HttpAppUpdateBackend : public QObject {
    Q_OBJECT

public:
    using Progress = std::function<void(qint64 received, qint64 total)>;  // total -1 when unknown
    // Hands a file or web address to the system; false when no opener could be started.
    using Opener = std::function<bool(const QUrl& url)>;

    explicit HttpAppUpdateBackend(QObject* parent = nullptr);
    ~HttpAppUpdateBackend() override;

    void setTimeouts(const AppUpdateTimeouts& timeouts) { m_timeouts = timeouts; }
    void setOpener(Opener opener) { m_opener = std::move(opener); }
    // Where downloads go; by default a private folder in the user's cache.
    void setDownloadDirectory(const QString& path) { m_downloadDirectory = path; }
    QString downloadDirectory() const;

    // A GET with "accept: application/json", or a plain read of a file: address.
    void fetchManifest(const QUrl& url, std::function<void(AppUpdateResult<FetchedManifest>)> done);
    // Saves the package into the download folder and checks its SHA-256; a file: package is
    // checked in place (and only when `allowLocalFile`). Gives the installer's local path. A
    // failed download leaves no file behind.
    void downloadPackage(const AppUpdatePackage& package, bool allowLocalFile, Progress progress,
                         std::function<void(AppUpdateResult<QString>)> done);
    // Hands the address to the opener. A local file with an `expectedSha256` is hashed again
    // first, so a file changed since its download is never opened. Throws AppUpdateError.
    void openUri(const QUrl& url, const std::optional<QString>& expectedSha256 = std::nullopt);

    void dispose();

    // Lower-case hexadecimal SHA-256 of the file; none when it cannot be read.
    static std::optional<QString> fileSha256(const QString& path);

private:
    QNetworkReply* get(const QUrl& url, bool acceptJson, std::chrono::milliseconds total);
    template <typename T>
    void deliver(std::function<void(AppUpdateResult<T>)> done, AppUpdateResult<T> result);

    QNetworkAccessManager* m_network;
    AppUpdateTimeouts m_timeouts;
    Opener m_opener;
    QString m_downloadDirectory;
    bool m_disposed = false;
};

}  // namespace vantory
