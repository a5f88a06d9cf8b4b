/*
 * Connects one update checker to the shell. The constructor builds the checker from the start-up
 * values, gives it an opener, ties its change signal to a shell rebuild and starts it. From then
 * on its unread state drives the settings badge, and two paths, a page refresh and the window's
 * Show event, lead to a delayed "seen" mark. The update button and the address editor of the page
 * also come through here, so that saving, confirming and quitting happen in a fixed order around
 * the checker's own action.
 */
#include "features/settings/presentation/settings_module.h"

#include "features/settings/actions/app_update.h"
#include "features/settings/presentation/settings_page.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "workspace/workspace_store.h"

#include <QDesktopServices>
#include <QEvent>
#include <QPointer>
#include <QTimer>
#include <QWidget>

namespace vantory {

SettingsModule::SettingsModule(DesktopShellState& shell) : ShellModule(shell) {
    // Null when start-up handed in no values. Defaults are used then, recordCheck stays empty, and
    // nothing is written to the launcher configuration.
    const AppUpdateStartup* startup = shell.config().moduleValue<AppUpdateStartup>();
    const AppUpdateStartup values = startup ? *startup : AppUpdateStartup{};
    m_storesUpdateValues = startup != nullptr;
    AppUpdateController::RecordCheck recordCheck;
    if (m_storesUpdateValues) {
        recordCheck = [this](std::int64_t epochMicros) {
            WorkspaceStore::recordLastUpdateCheckAt(epochMicros);
            emit updateCheckRecorded(epochMicros);
        };
    }
    m_updates = std::make_unique<AppUpdateController>(values.lastCheckAt, values.manifestUrl, std::move(recordCheck),
                                                      nullptr, values.settings.value_or(AppUpdateSettings::fromBuild()));
    // Set before start(), so the checker never runs without a way to open addresses.
    m_updates->backend().setOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    // The card and the rail's dot follow every change of the checker.
    connect(m_updates.get(), &AppUpdateController::changed, &shell, &DesktopShellState::requestRebuild);
    m_updates->start();
    // An update found while the window was closed is marked when it is shown again: nothing
    // else refreshes the page then.
    if (QWidget* widget = shell.shellWidget()) {
        widget->installEventFilter(this);
    }
}

// Defined here because the header only forward-declares AppUpdateController, and unique_ptr needs
// the complete type to delete it.
SettingsModule::~SettingsModule() = default;

SettingsModule& SettingsModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<SettingsModule>();
    if (!module) {
        // qFatal ends the program, so the dereference below never sees null.
        qFatal("the settings module is not plugged into this shell");
    }
    return *module;
}

RouteList SettingsModule::routes() const { return {WorkspaceRoute::settings}; }

QWidget* SettingsModule::createPage(WorkspaceRoute route) {
    if (route != WorkspaceRoute::settings) {
        return nullptr;
    }
    return new SettingsPage(*this, shellState());
}

bool SettingsModule::showsBadge(WorkspaceRoute route) const {
    return route == WorkspaceRoute::settings && m_updates->hasUnreadUpdate();
}

void SettingsModule::markUpdateSeenOnceShown() {
    // Page refreshes can call this many times in a row; the pending flag keeps it to one queued
    // timer.
    if (!m_updates->hasUnreadUpdate() || m_updateSeenPending) {
        return;
    }
    m_updateSeenPending = true;
    QTimer::singleShot(0, this, [this] {
        // Cleared before the checks, so a turn that ends early does not block later attempts.
        m_updateSeenPending = false;
        const DesktopShellState& shell = shellState();
        if (!shell.isMounted() || !shell.shellWidget() || !shell.shellWidget()->isVisible() ||
            shell.workspaceState().route != WorkspaceRoute::settings) {
            return;
        }
        m_updates->markUpdateSeen();
    });
}

bool SettingsModule::eventFilter(QObject* watched, QEvent* event) {
    // Only observes: the event still goes on to the base class, whatever the outcome here.
    if (event->type() == QEvent::Show && watched == shellState().shellWidget() &&
        shellState().workspaceState().route == WorkspaceRoute::settings) {
        markUpdateSeenOnceShown();
    }
    return ShellModule::eventFilter(watched, event);
}

void SettingsModule::runUpdateAction(QWidget* context) {
    if (!shellState().isMounted()) {
        return;
    }
    if (!isHandOverInstaller(m_updates->snapshot())) {
        m_updates->runPrimaryAction();
        return;
    }
    // The page may be destroyed while the dialog is open; the answer then falls back to the
    // shell's window for its message.
    const QPointer<QWidget> guard(context);
    showConfirmationPrompt(
        context, QStringLiteral("update-handover-dialog"), QStringLiteral("打开安装包"),
        QStringLiteral("接下来会打开更新安装包，并在打开后退出当前应用，以便完成替换安装。未保存的编辑会先写入数据根目录。"
                       "安装完成后请重新打开应用。"),
        QStringLiteral("打开并退出"), [self = QPointer<SettingsModule>(this), guard](bool confirmed) {
            if (!confirmed || !self || !self->shellState().isMounted()) {
                return;
            }
            DesktopShellState& shell = self->shellState();
            // A check that ran while the dialog was open may have dropped the installer; quitting
            // then would open nothing.
            if (!isHandOverInstaller(self->m_updates->snapshot())) {
                return;
            }
            try {
                // Edits are flushed first so that persist() includes them. If either call throws,
                // the installer stays unopened and the program keeps running.
                shell.flushPendingEdits();
                shell.workspaceController().persist();
            } catch (const std::exception& error) {
                shell.showPlanMessage(guard ? guard.data() : shell.shellWidget(),
                                      QStringLiteral("保存失败，未打开安装包：") + QString::fromUtf8(error.what()));
                return;
            }
            if (!self->m_updates->runPrimaryAction()) {
                return;  // the card shows why; the program stays
            }
            // With self as the context object, the timer is dropped if the module is destroyed
            // within the 400 ms.
            QTimer::singleShot(400, self, [self] { emit self->shellState().exitRequested(0); });
        });
}

void SettingsModule::saveUpdateManifestUrl(QWidget* context, const std::optional<QString>& address) {
    // No address, an empty one and one of blanks all become nullopt, which means the default is
    // used.
    const QString trimmed = address ? address->trimmed() : QString();
    const std::optional<QString> value = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (m_storesUpdateValues) {
        // The write comes first: when it throws, neither the signal nor the checker sees the new
        // address.
        WorkspaceStore::configureUpdateManifestUrl(value);
        emit updateManifestUrlStored(value);
    }
    m_updates->updateManifestUrl(value);
    if (!context) {
        return;
    }
    if (value) {
        shellState().showPlanMessage(context, QStringLiteral("升级检测地址已保存。"));
    } else if (!m_updates->defaultManifestUrl().isEmpty()) {
        shellState().showPlanMessage(context, QStringLiteral("已清空升级检测地址，恢复使用应用默认配置。"));
    } else {
        shellState().showPlanMessage(context, QStringLiteral("已清空升级检测地址；当前包未内置默认升级地址。"));
    }
}

}  // namespace vantory
