/*
 * Runs the update cycle as a state machine over one snapshot: a timer or the card's button starts
 * a manifest check, its result decides what is offered, and a finished download can be opened.
 * After construction, a change copies m_snapshot, edits the copy and hands it to replaceSnapshot,
 * which stores it and emits changed(). Check results come back through a backend callback into
 * finishCheck or failCheck, download results into a lambda in downloadLatestPackage. m_checking
 * and the status together keep a second check from starting while work is under way. start() arms
 * the timers; dispose(), also run by the destructor, ends it all for good.
 */
#include "features/settings/actions/app_update.h"

#include "features/settings/domain/update_package_names.h"

#include <QUrl>
#include <QtDebug>

#include <algorithm>

#ifndef VANTORY_APP_VERSION
// Fallback for builds that do not define it. Any definition has to be a string literal, because
// fromBuild() wraps it in QStringLiteral.
#define VANTORY_APP_VERSION ""
#endif
#ifndef VANTORY_UPDATE_MANIFEST_URL
#define VANTORY_UPDATE_MANIFEST_URL ""
#endif

namespace vantory {

namespace {

// The checking status is left out on purpose: checkForUpdates tests m_checking for that, which
// stays set until the check time has been recorded too.
bool isBusy(AppUpdateStatus status) {
    return status == AppUpdateStatus::downloading || status == AppUpdateStatus::openingInstaller;
}

// A release page is only ever opened as a web page.
std::optional<QUrl> webPage(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const QUrl url(text->trimmed(), QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    // The host test turns away addresses that parse but name no server. A file: or mailto: address
    // gives none as well, and runPrimaryAction then checks again instead of opening it.
    if (!url.isValid() || url.host().isEmpty() || (scheme != QStringLiteral("http") && scheme != QStringLiteral("https"))) {
        return std::nullopt;
    }
    return url;
}

}  // namespace

// Holds only in the downloaded status. openUri moves the status to openingInstaller, so ask before
// running the primary action, not during it.
bool isHandOverInstaller(const AppUpdateSnapshot& snapshot) {
    if (snapshot.status != AppUpdateStatus::downloaded || !snapshot.hasDownloadedInstaller()) {
        return false;
    }
    const std::optional<QString> extension = packageNameExtension(*snapshot.downloadedInstallerPath);
    return extension && isKnownInstallerExtension(*extension);
}

AppUpdateSettings AppUpdateSettings::fromBuild() {
    AppUpdateSettings settings;
    settings.currentVersion = QStringLiteral(VANTORY_APP_VERSION);
    settings.defaultManifestUrl = QStringLiteral(VANTORY_UPDATE_MANIFEST_URL);
    return settings;
}

AppUpdateController::AppUpdateController(std::optional<QDateTime> lastCheckAt, std::optional<QString> manifestUrl,
                                         RecordCheck onRecordCheck, QObject* parent, AppUpdateSettings settings)
    : QObject(parent),
      m_settings(std::move(settings)),
      m_onRecordCheck(std::move(onRecordCheck)),
      m_backend(new HttpAppUpdateBackend(this)) {
    // The settings are trimmed before normalize() runs, since normalize() falls back to
    // defaultManifestUrl as it stands. A blank version becomes a fixed development version, so
    // later comparisons have something to compare with.
    m_settings.currentVersion = m_settings.currentVersion.trimmed();
    if (m_settings.currentVersion.isEmpty()) {
        m_settings.currentVersion = QStringLiteral("0.1.0-dev");
    }
    m_settings.defaultManifestUrl = m_settings.defaultManifestUrl.trimmed();
    m_manifestUrl = normalize(manifestUrl);
    // Written directly instead of through replaceSnapshot: nobody can be connected to changed()
    // yet.
    m_snapshot.currentVersion = m_settings.currentVersion;
    m_snapshot.status = m_manifestUrl.isEmpty() ? AppUpdateStatus::unconfigured : AppUpdateStatus::idle;
    m_snapshot.lastCheckedAt = std::move(lastCheckAt);
}

AppUpdateController::~AppUpdateController() { dispose(); }

// Gives an empty string only when both the saved address and the default are blank; the callers
// read that as unconfigured.
QString AppUpdateController::normalize(const std::optional<QString>& address) const {
    const QString saved = address ? address->trimmed() : QString();
    return saved.isEmpty() ? m_settings.defaultManifestUrl : saved;
}

QDateTime AppUpdateController::now() const {
    return m_settings.clock ? m_settings.clock() : QDateTime::currentDateTime();
}

// The new snapshot is stored before the signal goes out, so a slot reading snapshot() sees the new
// state. Directly connected slots run inside this call and may call back into the controller, so
// members that belong to the new state should be set first. After dispose() late results are
// dropped here.
void AppUpdateController::replaceSnapshot(AppUpdateSnapshot next) {
    if (m_disposed) {
        return;
    }
    m_snapshot = std::move(next);
    emit changed();
}

bool AppUpdateController::shouldRunAutomaticCheck(const QDateTime& at) const {
    if (!m_snapshot.lastCheckedAt) {
        return true;
    }
    // Compares calendar days, not elapsed time: a check at 23:50 is due again at 00:10, while one
    // at 00:10 is not due again at 23:50 the same day.
    return m_snapshot.lastCheckedAt->toLocalTime().date() != at.toLocalTime().date();
}

void AppUpdateController::start() {
    if (m_started || m_disposed) {
        return;
    }
    // Set before the address is tested, so start() counts as used up even when there is no address
    // and no timer gets made.
    m_started = true;
    AppUpdateSnapshot next = m_snapshot;
    if (m_manifestUrl.isEmpty()) {
        next.status = AppUpdateStatus::unconfigured;
        replaceSnapshot(std::move(next));
        return;
    }
    if (shouldRunAutomaticCheck(now())) {
        m_startupTimer = std::make_unique<QTimer>();
        m_startupTimer->setSingleShot(true);
        m_startupTimer->setInterval(m_settings.startupDelay);
        connect(m_startupTimer.get(), &QTimer::timeout, this, [this] { checkForUpdates(false); });
        m_startupTimer->start();
    } else {
        next.status = AppUpdateStatus::idle;
        replaceSnapshot(std::move(next));
    }
    // Armed whether or not the start-up check was due. Its checks do not ask
    // shouldRunAutomaticCheck; only the guards in checkForUpdates can skip them.
    m_periodicTimer = std::make_unique<QTimer>();
    m_periodicTimer->setInterval(m_settings.checkInterval);
    connect(m_periodicTimer.get(), &QTimer::timeout, this, [this] { checkForUpdates(false); });
    m_periodicTimer->start();
}

// The timers go first so that no new check can begin, then the backend's requests. There is no way
// back: start(), checkForUpdates and runPrimaryAction all return early once m_disposed is set.
void AppUpdateController::dispose() {
    if (m_disposed) {
        return;
    }
    m_startupTimer.reset();
    m_periodicTimer.reset();
    m_backend->dispose();
    m_disposed = true;
    blockSignals(true);
}

void AppUpdateController::checkForUpdates(bool manual) {
    if (m_disposed || m_checking || isBusy(m_snapshot.status)) {
        return;
    }
    if (m_manifestUrl.isEmpty()) {
        AppUpdateSnapshot next = m_snapshot;
        next.status = AppUpdateStatus::unconfigured;
        next.errorMessage.reset();
        // This time goes into the snapshot only; m_onRecordCheck is not called, as no check has
        // run.
        if (manual) {
            next.lastCheckedAt = now();
        }
        replaceSnapshot(std::move(next));
        return;
    }
    // Set before the snapshot is replaced: a slot on changed() could ask for another check, and
    // isBusy does not cover the checking status. finishCheck and failCheck clear it again.
    m_checking = true;
    AppUpdateSnapshot next = m_snapshot;
    next.status = AppUpdateStatus::checking;
    next.errorMessage.reset();
    replaceSnapshot(std::move(next));

    const QUrl url(m_manifestUrl, QUrl::StrictMode);
    // An address typed without its scheme, such as a bare host and path, parses as a relative URL
    // and is still valid, so the scheme is tested separately.
    if (!url.isValid() || url.scheme().isEmpty()) {
        failCheck(AppUpdateError(AppUpdateErrorKind::format, QStringLiteral("Invalid manifest address.")), manual);
        return;
    }
    m_backend->fetchManifest(url, [this, manual](AppUpdateResult<FetchedManifest> result) {
        finishCheck(std::move(result), manual);
    });
}

void AppUpdateController::finishCheck(AppUpdateResult<FetchedManifest> result, bool manual) {
    if (const auto* error = std::get_if<AppUpdateError>(&result)) {
        failCheck(*error, manual);
        return;
    }
    const FetchedManifest& fetched = std::get<FetchedManifest>(result);
    const std::optional<AppUpdatePlatformRelease> release = fetched.manifest.releaseForCurrentPlatform();
    const QDateTime at = now();
    AppUpdateSnapshot next = m_snapshot;
    next.errorMessage.reset();
    next.downloadProgress.reset();
    // A new result forgets an installer downloaded earlier. Its digest is dropped below, so path
    // and digest go together.
    next.downloadedInstallerPath.reset();
    next.lastCheckedAt = at;
    // A manifest with nothing for this platform counts as up to date, and the running version is
    // shown as the latest.
    if (!release) {
        next.status = AppUpdateStatus::upToDate;
        next.latestVersion = m_settings.currentVersion;
        next.publishedAt = fetched.manifest.publishedAt;
        next.releaseNotes = fetched.manifest.notes;
        next.package.reset();
        next.releasePageUrl.reset();
        next.hasUnreadUpdate = false;
    } else {
        const bool newer = compareVersionStrings(release->version, m_settings.currentVersion) > 0;
        next.status = newer ? AppUpdateStatus::available : AppUpdateStatus::upToDate;
        // m_snapshot still holds the previous result here. A first find of 1.2.0 meets an empty
        // latestVersion and becomes unread; after markUpdateSeen, finding 1.2.0 again stays seen,
        // while 1.3.0 becomes unread.
        if (newer) {
            // The same version found again keeps its seen state.
            next.hasUnreadUpdate = m_snapshot.latestVersion == release->version ? m_snapshot.hasUnreadUpdate : true;
        } else {
            next.hasUnreadUpdate = false;
        }
        next.latestVersion = release->version;
        next.publishedAt = release->publishedAt;
        next.releaseNotes = release->notes;
        next.package = release->package;
        next.releasePageUrl = release->releasePageUrl;
    }
    // Set before the snapshot is published, because a slot on changed() may start the download at
    // once and downloadLatestPackage passes this flag on.
    m_manifestWasLocal = fetched.fromLocalFile;
    m_installerSha256.reset();
    replaceSnapshot(std::move(next));
    // If storing the time throws, the result just published turns into a failure. failCheck tries
    // to store the time once more and clears m_checking itself, hence the return.
    try {
        recordCheckTime(at);
    } catch (const std::exception& error) {
        failCheck(AppUpdateError(AppUpdateErrorKind::other, QString::fromUtf8(error.what())), manual);
        return;
    }
    m_checking = false;
}

// Starts from the current snapshot, so the version, notes and package of an earlier check survive
// a failed one. The raw message goes to the log, since humanizeError replaces it for most kinds.
void AppUpdateController::failCheck(const AppUpdateError& error, bool manual) {
    qWarning().noquote() << (manual ? "[update] check failed:" : "[update] scheduled check failed:") << error.message();
    const QDateTime at = now();
    AppUpdateSnapshot next = m_snapshot;
    next.status = AppUpdateStatus::failed;
    next.lastCheckedAt = at;
    next.errorMessage = humanizeError(error);
    next.downloadProgress.reset();
    replaceSnapshot(std::move(next));
    try {
        recordCheckTime(at);
    } catch (const std::exception& recordError) {
        // Nobody waits for a check a timer started: the failure is logged and shown, never thrown.
        const QString message = QString::fromUtf8(recordError.what()).trimmed();
        qWarning().noquote() << "[update] recording the check time failed:" << message;
        AppUpdateSnapshot shown = m_snapshot;
        // The storing failure takes the place of the check's own message, unless its text is
        // blank.
        shown.errorMessage = message.isEmpty() ? humanizeError(error) : message;
        replaceSnapshot(std::move(shown));
    }
    m_checking = false;
}

void AppUpdateController::recordCheckTime(const QDateTime& at) {
    // finishCheck and failCheck have normally put this time in the snapshot already; the
    // comparison then avoids a second changed() for the same check.
    if (m_snapshot.lastCheckedAt != at) {
        AppUpdateSnapshot next = m_snapshot;
        next.lastCheckedAt = at;
        replaceSnapshot(std::move(next));
    }
    if (m_onRecordCheck) {
        // Milliseconds to microseconds: 1700000000123 becomes 1700000000123000, so the last three
        // digits are always zero.
        m_onRecordCheck(at.toMSecsSinceEpoch() * 1000);
    }
}

// Connection, http and format failures get a fixed text and lose their own message. Only the
// remaining kind shows it, with a general text when it is blank.
QString AppUpdateController::humanizeError(const AppUpdateError& error) {
    switch (error.kind()) {
    case AppUpdateErrorKind::connection:
        return QStringLiteral("无法连接升级服务，请稍后重试。");
    case AppUpdateErrorKind::http:
        return QStringLiteral("升级服务响应异常，请稍后重试。");
    case AppUpdateErrorKind::format:
        return QStringLiteral("升级清单格式不正确。");
    case AppUpdateErrorKind::other:
        break;
    }
    const QString text = error.message().trimmed();
    return text.isEmpty() ? QStringLiteral("升级过程发生未知错误。") : text;
}

QString AppUpdateController::primaryActionLabel() const {
    switch (m_snapshot.status) {
    case AppUpdateStatus::downloaded:
        return QStringLiteral("打开安装包");
    case AppUpdateStatus::available:
        // Same order as in runPrimaryAction: a package takes precedence over a release page.
        if (m_snapshot.package) {
            return QStringLiteral("下载更新");
        }
        if (m_snapshot.releasePageUrl && !m_snapshot.releasePageUrl->trimmed().isEmpty()) {
            return QStringLiteral("查看发布页");
        }
        return QStringLiteral("重新检查");
    default:
        return QStringLiteral("检查更新");
    }
}

bool AppUpdateController::runPrimaryAction() {
    if (m_disposed) {
        return false;
    }
    switch (m_snapshot.status) {
    // Work is already under way, so the click does nothing, yet it counts as success because no
    // opening failed.
    case AppUpdateStatus::checking:
    case AppUpdateStatus::downloading:
    case AppUpdateStatus::openingInstaller:
        return true;
    case AppUpdateStatus::available:
        if (m_snapshot.package) {
            downloadLatestPackage();
        } else if (const std::optional<QUrl> page = webPage(m_snapshot.releasePageUrl)) {
            return openUri(*page, std::nullopt);
        } else {
            checkForUpdates(true);
        }
        return true;
    case AppUpdateStatus::downloaded:
        if (m_snapshot.hasDownloadedInstaller()) {
            // The digest goes along so that the backend can check the file again before opening
            // it. A release page is opened without one.
            return openUri(QUrl::fromLocalFile(m_snapshot.downloadedInstallerPath->trimmed()), m_installerSha256);
        } else {
            AppUpdateSnapshot next = m_snapshot;
            next.status = AppUpdateStatus::failed;
            next.errorMessage = QStringLiteral("找不到已下载的安装包。");
            replaceSnapshot(std::move(next));
            return false;
        }
    case AppUpdateStatus::idle:
    case AppUpdateStatus::unconfigured:
    case AppUpdateStatus::upToDate:
    case AppUpdateStatus::failed:
        checkForUpdates(true);
        return true;
    }
    return true;
}

void AppUpdateController::downloadLatestPackage() {
    if (!m_snapshot.package) {
        return;
    }
    // A copy, because replaceSnapshot overwrites the snapshot this package lives in before the
    // download starts.
    const AppUpdatePackage package = *m_snapshot.package;
    AppUpdateSnapshot next = m_snapshot;
    next.status = AppUpdateStatus::downloading;
    next.downloadProgress = 0.0;
    next.errorMessage.reset();
    next.downloadedInstallerPath.reset();
    replaceSnapshot(std::move(next));
    m_installerSha256.reset();
    m_backend->downloadPackage(
        package, m_manifestWasLocal,
        [this](qint64 received, qint64 total) {
            // Without a known total there is no fraction to show, and dividing by zero is avoided.
            // Otherwise 3000000 of 4000000 bytes gives 0.75, and the cap holds the value at 1.0
            // should more arrive than announced.
            if (total <= 0) {
                return;
            }
            AppUpdateSnapshot step = m_snapshot;
            step.status = AppUpdateStatus::downloading;
            step.downloadProgress = std::min(1.0, static_cast<double>(received) / static_cast<double>(total));
            replaceSnapshot(std::move(step));
        },
        [this, sha = package.sha256](AppUpdateResult<QString> result) {
            AppUpdateSnapshot done = m_snapshot;
            if (const auto* error = std::get_if<AppUpdateError>(&result)) {
                qWarning().noquote() << "[update] download failed:" << error->message();
                done.status = AppUpdateStatus::failed;
                done.errorMessage = humanizeError(*error);
                done.downloadProgress.reset();
                done.downloadedInstallerPath.reset();
            } else {
                // Taken from the package this download began with, not from whatever the snapshot
                // holds by now. Set before the downloaded status is published, so a slot that
                // opens the installer at once passes the right digest.
                m_installerSha256 = sha;
                done.status = AppUpdateStatus::downloaded;
                done.downloadProgress = 1.0;
                done.downloadedInstallerPath = std::get<QString>(result);
                done.errorMessage.reset();
            }
            replaceSnapshot(std::move(done));
        });
}

// Serves both release pages and installers, and both show openingInstaller meanwhile. The outcome
// is known when the backend call returns: an AppUpdateError means failure, anything else that is
// thrown passes through to the caller.
bool AppUpdateController::openUri(const QUrl& url, const std::optional<QString>& expectedSha256) {
    AppUpdateSnapshot next = m_snapshot;
    next.status = AppUpdateStatus::openingInstaller;
    next.errorMessage.reset();
    replaceSnapshot(std::move(next));
    AppUpdateSnapshot after = m_snapshot;
    bool opened = true;
    try {
        m_backend->openUri(url, expectedSha256);
        // Goes back to the status the opening started from: with an installer path that was
        // downloaded, without one available, so the button can be used again.
        after.status = after.hasDownloadedInstaller() ? AppUpdateStatus::downloaded : AppUpdateStatus::available;
    } catch (const AppUpdateError& error) {
        after.status = AppUpdateStatus::failed;
        after.errorMessage = humanizeError(error);
        opened = false;
    }
    replaceSnapshot(std::move(after));
    return opened;
}

void AppUpdateController::updateManifestUrl(const std::optional<QString>& address) {
    const QString normalized = normalize(address);
    // Compares effective addresses: clearing the field while the default is in use changes nothing
    // and keeps the card as it is.
    if (normalized == m_manifestUrl) {
        return;
    }
    m_manifestUrl = normalized;
    // The running version and the last check time are kept. No check is started here; the next
    // timer or click uses the new address.
    AppUpdateSnapshot next = m_snapshot;
    next.status = normalized.isEmpty() ? AppUpdateStatus::unconfigured : AppUpdateStatus::idle;
    next.latestVersion.reset();
    next.publishedAt.reset();
    next.package.reset();
    next.releasePageUrl.reset();
    next.errorMessage.reset();
    next.downloadProgress.reset();
    next.downloadedInstallerPath.reset();
    next.releaseNotes.clear();
    next.hasUnreadUpdate = false;
    replaceSnapshot(std::move(next));
}

std::optional<QString> AppUpdateController::configuredManifestUrl() const {
    return m_manifestUrl.isEmpty() ? std::nullopt : std::optional<QString>(m_manifestUrl);
}

void AppUpdateController::markUpdateSeen() {
    // Returns early so that showing the page repeatedly does not emit changed() each time.
    if (!m_snapshot.hasUnreadUpdate) {
        return;
    }
    AppUpdateSnapshot next = m_snapshot;
    next.hasUnreadUpdate = false;
    replaceSnapshot(std::move(next));
}

}  // namespace vantory
