#pragma once

#include "features/settings/domain/app_update_manifest.h"
#include "features/settings/domain/app_update_settings.h"
#include "features/settings/infrastructure/http_app_update_backend.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

namespace vantory {

enum class AppUpdateStatus {
    idle,
    unconfigured,
    checking,
    upToDate,
    available,
    downloading,
    downloaded,
    openingInstaller,
    failed,
};

// What the update card shows; replaced as a whole on every change.
struct AppUpdateSnapshot {
    QString currentVersion;
    AppUpdateStatus status = AppUpdateStatus::idle;
    std::optional<QString> latestVersion;
    std::optional<QDateTime> lastCheckedAt;
    std::optional<QDateTime> publishedAt;
    QStringList releaseNotes;
    std::optional<AppUpdatePackage> package;
    std::optional<QString> releasePageUrl;
    std::optional<QString> errorMessage;
    std::optional<double> downloadProgress;
    std::optional<QString> downloadedInstallerPath;
    // A newer version was found and the settings page has not been shown since.
    bool hasUnreadUpdate = false;

    bool hasDownloadedInstaller() const {
        return downloadedInstallerPath && !downloadedInstallerPath->trimmed().isEmpty();
    }
};

// A downloaded installer in one of this platform's package formats: opening it replaces the
// program, so the shell confirms and quits after handing it over.
bool isHandOverInstaller(const AppUpdateSnapshot& snapshot);

// Decides when to look for a new version, runs the check, the download and the opening of the
// installer, and keeps the outcome in one snapshot. Every replacement of the snapshot emits
// changed() once. Failures never leave it: they end in the failed status with a message, and a
// check started by a timer that cannot even record its time only logs that.
class AppUpdateController : public QObject {
    Q_OBJECT

public:
    // Stores the time of a finished check; throws when it cannot.
    using RecordCheck = std::function<void(std::int64_t epochMicros)>;

    AppUpdateController(std::optional<QDateTime> lastCheckAt, std::optional<QString> manifestUrl,
                        RecordCheck onRecordCheck, QObject* parent = nullptr,
                        AppUpdateSettings settings = AppUpdateSettings::fromBuild());
    ~AppUpdateController() override;

    // Arms the start-up check and the daily one, once. Without an address no timer is ever made.
    void start();
    // Stops the timers and aborts open requests; nothing is announced afterwards.
    void dispose();

    // Skipped while a check, a download or an opening runs. `manual` records the time of a click
    // even when no address is configured.
    void checkForUpdates(bool manual = false);
    // The update card's button: check, download, open the release page or open the installer.
    // Gives false when an opening was asked for and failed.
    bool runPrimaryAction();
    QString primaryActionLabel() const;
    // A newly saved address (none or blank: back to the default). A different one resets the
    // card; what runs finishes and writes its own outcome.
    void updateManifestUrl(const std::optional<QString>& address);
    // The effective address, none when blank.
    std::optional<QString> configuredManifestUrl() const;
    const QString& defaultManifestUrl() const { return m_settings.defaultManifestUrl; }

    const AppUpdateSnapshot& snapshot() const { return m_snapshot; }
    bool hasUnreadUpdate() const { return m_snapshot.hasUnreadUpdate; }
    void markUpdateSeen();

    bool isStarted() const { return m_started; }
    bool isDisposed() const { return m_disposed; }
    bool isChecking() const { return m_checking; }
    const QTimer* startupTimer() const { return m_startupTimer.get(); }
    const QTimer* periodicTimer() const { return m_periodicTimer.get(); }
    HttpAppUpdateBackend& backend() { return *m_backend; }

    // The card's message for a failure.
    static QString humanizeError(const AppUpdateError& error);
    // Whether a check at `now` is due: none recorded yet, or the last one on another local day.
    bool shouldRunAutomaticCheck(const QDateTime& now) const;

signals:
    void changed();

private:
    QDateTime now() const;
    void replaceSnapshot(AppUpdateSnapshot next);
    void finishCheck(AppUpdateResult<FetchedManifest> result, bool manual);
    void failCheck(const AppUpdateError& error, bool manual);
    void recordCheckTime(const QDateTime& at);
    void downloadLatestPackage();
    bool openUri(const QUrl& url, const std::optional<QString>& expectedSha256);
    QString normalize(const std::optional<QString>& address) const;

    AppUpdateSettings m_settings;
    RecordCheck m_onRecordCheck;
    QString m_manifestUrl;
    HttpAppUpdateBackend* m_backend;
    AppUpdateSnapshot m_snapshot;
    std::unique_ptr<QTimer> m_startupTimer;
    std::unique_ptr<QTimer> m_periodicTimer;
    // The last manifest came from a file: address, so its packages may name local files.
    bool m_manifestWasLocal = false;
    // The digest the downloaded installer was checked against, for the check before opening.
    std::optional<QString> m_installerSha256;
    bool m_started = false;
    bool m_checking = false;
    bool m_disposed = false;
};

}  // namespace vantory
