#pragma once

#include "shell/kit/directory_picker.h"
#include "platform/channel_outcome.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QThreadPool>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QTranslator;

namespace vantory {

class DesktopShell;
class RootSelectionScreen;
class WorkspaceController;

// --- clipboard errors --------------------------------------------------------------------------

// True for the platform's spurious clipboard failures: a platform error whose code, trimmed and
// lower-cased, is "clipboard error" and whose message says it was unable to get or set the
// clipboard data.
bool isIgnorableClipboardException(const ChannelFailure& failure);
// The clipboard here is QClipboard, which reports no such errors and raises nothing, so there is
// no global hook to install; kept so that start-up reads the same on every platform.
void installClipboardErrorGuard();

// --- language ----------------------------------------------------------------------------------

// Every text of the program is Chinese, so the toolkit's own texts (file dialog, context menus)
// and its dates (calendar month and day names) are too: sets the default locale to zh_CN where
// useChineseLocale has not, and installs Qt's Chinese translation into `translator`, which must
// outlive the application's use of it. False when the translation file is missing (texts then
// stay English).
bool useChineseToolkitTexts(QTranslator& translator);
// The default locale alone. Call it before any thread starts: the default may not change while
// another thread reads it.
void useChineseLocale();

// --- start-up ----------------------------------------------------------------------------------

enum class BootstrapStage { loading, selectRoot, ready };

// The application root for the whole run: reads the launcher configuration, restores access to
// the data root, owns the WorkspaceController and decides whether the loading screen, the root
// selection screen or the desktop shell is shown. Every asynchronous step is dropped when the
// state is destroyed first.
class OrvaneBootstrapState : public QObject {
    Q_OBJECT

public:
    explicit OrvaneBootstrapState(QObject* parent = nullptr);
    // Disposes the controller, which writes a change that is still waiting.
    ~OrvaneBootstrapState() override;

    BootstrapStage stage() const { return m_stage; }
    // The loaded controller; kept (though not shown) when a switch to another root failed.
    WorkspaceController* controller() const { return m_controller.get(); }
    const QString& rootPath() const { return m_rootPath; }
    const std::optional<QString>& message() const { return m_message; }
    const std::optional<QString>& updateManifestUrl() const { return m_updateManifestUrl; }
    const std::optional<QDateTime>& lastUpdateCheckAt() const { return m_lastUpdateCheckAt; }

    // Reads the launcher configuration and goes on to root selection or to loading the root.
    void bootstrap();
    // Re-opens the folder of a stored bookmark. `done` gets none when there is no bookmark, when
    // the host cannot resolve it, or when access is restored and nothing changed; a picked path
    // when the path or bookmark must be saved anew; a failure when the host did not answer.
    void restoreMacOSRootAccess(const QString& rootPath, const std::optional<QString>& bookmark,
                                std::function<void(const PickedPathOutcome&)> done);
    // Reads the configured root (`root`, found valid) off the UI thread, so the window keeps
    // drawing, then loads it into a new controller; the previous one is disposed only once that
    // succeeded. `done` runs on the UI thread when the attempt has ended either way.
    void loadWorkspaceForRoot(const QString& root, std::function<void()> done = {});
    bool isReading() const { return m_reading; }
    // Sets the root up, records it and loads it. Ignored while an attempt is already running.
    void configureAndLoadRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64);
    // Writes the current workspace to its own root (a failure is thrown and ends the switch),
    // then goes on with configureAndLoadRoot on the next event-loop turn, once the caller (the
    // shell that is about to be replaced) has returned.
    void switchDataRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64);
    // Both write the launcher configuration (and throw when that fails), then keep the value.
    void configureUpdateManifestUrl(const std::optional<QString>& address);
    void recordAppUpdateCheckAt(std::int64_t epochMicros);
    // Keep a value the launcher configuration holds already, for the next shell.
    void keepUpdateManifestUrl(const std::optional<QString>& address);
    void keepAppUpdateCheckAt(std::int64_t epochMicros);

    static QString rootFailureMessage(const QString& prefix, const QString& errorText);

    // Runs on the reading thread before each read (tests hold a read there).
    static void setReadHookForTesting(std::function<void()> hook);

    bool isAttemptRunning() const { return m_attemptRunning; }

    // What a read brings back (BootstrapReadAhead's read too).
    struct ReadOutcome;

signals:
    // The stage was shown anew (a new screen is due, even for the same stage).
    void stageShown();
    // The update address or the last check time changed.
    void updateValuesChanged();
    // A read went off to its thread; this one is free until it is back.
    void readStarted();

private:
    void showLoading();
    void showSelectRoot(const QString& rootPath, const std::optional<QString>& message);
    void showReady(const QString& rootPath);
    void finishLoad(const QString& root, ReadOutcome outcome, const std::function<void()>& done);

    std::unique_ptr<WorkspaceController> m_controller;
    BootstrapStage m_stage = BootstrapStage::loading;
    QString m_rootPath;
    std::optional<QString> m_updateManifestUrl;
    std::optional<QDateTime> m_lastUpdateCheckAt;
    std::optional<QString> m_message;
    bool m_attemptRunning = false;
    bool m_switchQueued = false;
    bool m_reading = false;
    // One read at a time; the destructor waits for it, so no read outlives its state.
    QThreadPool m_readers;
};

// The configured data root's read, started before the toolkit is, so that the toolkit's own start
// runs beside it. Made once, by the program that holds the single-instance lock (the read finishes
// what a kill left in the root). The first loadWorkspaceForRoot takes it when it opens the same
// root; any other read is a read of its own.
class BootstrapReadAhead {
public:
    // Starts the read when WorkspaceStore::quietlyConfiguredRootPath names a root; otherwise
    // nothing is touched and start-up reads as it always does.
    BootstrapReadAhead();
    // Waits for the read; one nobody took is dropped.
    ~BootstrapReadAhead();
    BootstrapReadAhead(const BootstrapReadAhead&) = delete;
    BootstrapReadAhead& operator=(const BootstrapReadAhead&) = delete;

    bool isStarted() const;

private:
    struct Pending;
    std::unique_ptr<Pending> m_pending;
};

// In the middle of an empty page: a busy indicator and "正在初始化本地数据根目录...", made when
// the screen is first shown.
class BootstrapLoadingScreen : public QWidget {
    Q_OBJECT

public:
    explicit BootstrapLoadingScreen(QWidget* parent = nullptr);

protected:
    void showEvent(QShowEvent* event) override;
};

// The application's root widget: shows what the start-up state's stage calls for.
class OrvaneBootstrap : public QWidget {
    Q_OBJECT

public:
    // Starts the bootstrap right away.
    explicit OrvaneBootstrap(QWidget* parent = nullptr);
    // Takes the shell down before the controller it borrows.
    ~OrvaneBootstrap() override;

    OrvaneBootstrapState& state() { return *m_state; }
    // What is shown now: the loading screen, a RootSelectionScreen or a DesktopShell.
    QWidget* content() const { return m_content; }

    // Shows `window` (which holds this) once there is more than the loading screen to show, or
    // after `delayMs`: a quick read then never flashes the loading screen, a slow one shows it.
    void showWindowWhenSettled(QWidget& window, int delayMs = kLoadingScreenDelayMs);
    static constexpr int kLoadingScreenDelayMs = 150;

private:
    void build();
    void retire(QWidget* old);

    std::unique_ptr<OrvaneBootstrapState> m_state;
    QPointer<QWidget> m_content;
};

}  // namespace vantory
