#include "shell/kit/desktop_shell_state.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/quick_create_sheet.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/system_notifications.h"
#include "shell/kit/system_open.h"
#include "shell/kit/toast.h"
#include "features/settings/actions/app_update.h"
#include "features/settings/infrastructure/http_app_update_backend.h"

#include <QDesktopServices>
#include <QCoreApplication>
#include <QLineEdit>
#include <QtDebug>

#include <algorithm>
#include <QWidget>

namespace vantory {

DesktopShellState::DesktopShellState(QWidget& shell, const DesktopShellConfig& config)
    : QObject(nullptr), m_shell(&shell), m_config(&config) {
    m_clockNow = QDateTime::currentDateTime();
    m_clockTimer.setInterval(kClockIntervalMs);
    m_toastTimer.setSingleShot(true);
    connect(&m_clockTimer, &QTimer::timeout, this, [this] {
        m_clockNow = QDateTime::currentDateTime();
        emit clockTicked(m_clockNow);
    });
    connect(&m_toastTimer, &QTimer::timeout, this, &DesktopShellState::hidePlanMessageToast);
    for (const ShellModuleFactory make : config.modules) {
        m_modules.push_back(make(*this));
    }
}

DesktopShellState::~DesktopShellState() {
    if (m_mounted) {
        dispose();
    }
    delete m_appUpdateController;
    m_modules.clear();
}

Toast* DesktopShellState::currentToast() const { return m_toastEntry; }

WorkspaceController& DesktopShellState::workspaceController() const {
    return *m_config->workspaceController;
}

const WorkspaceState& DesktopShellState::workspaceState() const { return workspaceController().state(); }

void DesktopShellState::initState() {
    Q_ASSERT(!m_appUpdateController);
    const DesktopShellConfig& config = *m_config;
    m_appUpdateController =
        new AppUpdateController(config.lastUpdateCheckAt, config.updateManifestUrl, config.onRecordUpdateCheck, nullptr,
                                config.updateSettings.value_or(AppUpdateSettings::fromBuild()));
    m_appUpdateController->backend().setOpener([](const QUrl& url) { return QDesktopServices::openUrl(url); });
    m_appUpdateController->start();
    m_mounted = true;

    // Replaces the handler of any earlier shell; a click that reaches a disposed one is dropped.
    registerSystemNotificationTapHandler([self = QPointer<DesktopShellState>(this)](const QString& id) {
        if (self && self->isMounted()) {
            self->handleSystemNotificationActivated(id);
        }
    });
    m_clockTimer.start();
}

void DesktopShellState::afterFirstFrame() {
    if (m_firstFrameSeen || !m_mounted) {
        return;
    }
    m_firstFrameSeen = true;
    // The answer is not needed: a refusal only means reminders show as in-app cards. Asked after
    // the first frame, since asking may start the desktop's notification server.
    requestSystemNotificationPermission(this, [](bool) {});
    for (const auto& module : m_modules) {
        module->afterFirstFrame();
    }
}

void DesktopShellState::dispose() {
    if (!m_mounted) {
        return;
    }
    m_mounted = false;
    m_clockTimer.stop();
    m_toastTimer.stop();
    hidePlanMessageToast();
    for (const auto& module : m_modules) {
        try {
            module->flushPendingEdits();
        } catch (const std::exception&) {
            // A failing write never stops the teardown; the edit stays as the controller held it.
        }
    }
    if (m_appUpdateController) {
        m_appUpdateController->dispose();
    }
}

void DesktopShellState::requestRebuild() {
    if (m_mounted) {
        emit rebuildRequested();
    }
}

void DesktopShellState::syncControllers(const WorkspaceState& state) {
    const std::optional<WorkspaceRoute> previous = m_lastSyncedRoute;
    m_lastSyncedRoute = state.route;
    if (previous && *previous != state.route) {
        if (ShellModule* module = moduleForRoute(state.route)) {
            module->routeEntered(state.route);
        }
    }
}

void DesktopShellState::scheduleUpdateBadgeRead(const WorkspaceState& state) {
    if (state.route != WorkspaceRoute::settings || !m_appUpdateController ||
        !m_appUpdateController->hasUnreadUpdate() || m_updateBadgeReadPending) {
        return;
    }
    m_updateBadgeReadPending = true;
    QTimer::singleShot(0, this, [this] {
        m_updateBadgeReadPending = false;
        if (!m_mounted || !m_shell || !m_shell->isVisible() ||
            workspaceState().route != WorkspaceRoute::settings) {
            return;
        }
        m_appUpdateController->markUpdateSeen();
    });
}

void DesktopShellState::handleRunUpdateAction(QWidget* context) {
    if (!m_mounted || !m_appUpdateController) {
        return;
    }
    if (!isHandOverInstaller(m_appUpdateController->snapshot())) {
        m_appUpdateController->runPrimaryAction();
        return;
    }
    const QPointer<QWidget> guard(context);
    showConfirmationPrompt(
        context, QStringLiteral("update-handover-dialog"), QStringLiteral("打开安装包"),
        QStringLiteral("接下来会打开更新安装包，并在打开后退出当前应用，以便完成替换安装。未保存的编辑会先写入数据根目录。"
                       "安装完成后请重新打开应用。"),
        QStringLiteral("打开并退出"), [this, self = QPointer<DesktopShellState>(this), guard](bool confirmed) {
            if (!confirmed || !self || !m_mounted || !m_appUpdateController) {
                return;
            }
            // A check that ran while the dialog was open may have dropped the installer; quitting
            // then would open nothing.
            if (!isHandOverInstaller(m_appUpdateController->snapshot())) {
                return;
            }
            try {
                flushPendingEdits();
                workspaceController().persist();
            } catch (const std::exception& error) {
                showPlanMessage(guard ? guard.data() : m_shell.data(),
                                QStringLiteral("保存失败，未打开安装包：") + QString::fromUtf8(error.what()));
                return;
            }
            if (!m_appUpdateController->runPrimaryAction()) {
                return;  // the card shows why; the program stays
            }
            QTimer::singleShot(400, this, [this] {
                if (m_exitHandler) {
                    m_exitHandler(0);
                } else {
                    QCoreApplication::exit(0);
                }
            });
        });
}

void DesktopShellState::handleUpdateManifestUrlChange(QWidget* context, const std::optional<QString>& address) {
    const QString trimmed = address ? address->trimmed() : QString();
    const std::optional<QString> value = trimmed.isEmpty() ? std::nullopt : std::optional<QString>(trimmed);
    if (m_config->onConfigureUpdateManifestUrl) {
        m_config->onConfigureUpdateManifestUrl(value);
    }
    if (m_appUpdateController) {
        m_appUpdateController->updateManifestUrl(value);
    }
    if (!context) {
        return;
    }
    if (value) {
        showPlanMessage(context, QStringLiteral("升级检测地址已保存。"));
    } else if (m_appUpdateController && !m_appUpdateController->defaultManifestUrl().isEmpty()) {
        showPlanMessage(context, QStringLiteral("已清空升级检测地址，恢复使用应用默认配置。"));
    } else {
        showPlanMessage(context, QStringLiteral("已清空升级检测地址；当前包未内置默认升级地址。"));
    }
}

void DesktopShellState::setGlobalSearchFieldText(const QString& text) {
    const bool fieldChanged = text != m_globalSearchFieldText;
    m_globalSearchFieldText = text;
    if (fieldChanged) {
        emit globalSearchFieldTextChanged(text);
    }
    if (text != m_globalSearchText) {
        const QString query = text.trimmed();
        const bool queryChanged = query != m_globalSearchText;
        m_globalSearchText = query;
        if (queryChanged) {
            for (const auto& module : m_modules) {
                module->globalSearchChanged(query);
            }
        }
        const ShellModule* shown = m_mounted ? moduleForRoute(workspaceState().route) : nullptr;
        if (!shown || !shown->followsSearchTextOn(workspaceState().route)) {
            requestRebuild();
        }
    }
}

void DesktopShellState::bindGlobalSearchField(QLineEdit* field) {
    if (!field) {
        return;
    }
    if (field->text() != m_globalSearchFieldText) {
        field->setText(m_globalSearchFieldText);
    }
    connect(field, &QLineEdit::textChanged, this, &DesktopShellState::setGlobalSearchFieldText);
    connect(this, &DesktopShellState::globalSearchFieldTextChanged, field, [field](const QString& text) {
        if (field->text() != text) {
            field->setText(text);
        }
    });
}

void DesktopShellState::focusRouteSearch() {
    if (!m_mounted) {
        return;
    }
    if (ShellModule* module = moduleForRoute(workspaceState().route)) {
        module->focusSearch();
    }
}

void DesktopShellState::showPlanMessage(QWidget* context, const QString& message, int durationMs) {
    if (!m_mounted || !context || !m_shell) {
        return;
    }
    const QString text = message.trimmed();
    if (text.isEmpty()) {
        return;
    }
    emit hideMessageBarRequested();
    hidePlanMessageToast();
    auto* toast = new Toast(text, m_shell);
    toast->show();
    m_toastEntry = toast;
    m_toastTimer.start(qMax(0, durationMs));
}

void DesktopShellState::hidePlanMessageToast() {
    m_toastTimer.stop();
    if (Toast* toast = m_toastEntry) {
        m_toastEntry = nullptr;
        toast->hide();
        toast->deleteLater();
    }
}

void DesktopShellState::openPathInSystem(const QString& path) { SystemOpen::openPath(path); }

void DesktopShellState::revealPathInSystem(const QString& path) { SystemOpen::revealPath(path); }

void DesktopShellState::openDataRootInExplorer(const QString& path) { SystemOpen::openDataRoot(path); }

void DesktopShellState::prepareForOverviewNavigation() { flushPendingEdits(); }

ShellModule* DesktopShellState::moduleForRoute(WorkspaceRoute route) const {
    for (const auto& module : m_modules) {
        if (module->routes().contains(route)) {
            return module.get();
        }
    }
    return nullptr;
}

void DesktopShellState::flushPendingEdits() {
    for (const auto& module : m_modules) {
        module->flushPendingEdits();
    }
}

bool DesktopShellState::scheduleTask(QWidget* context, const QString& spaceId, const QString& boardId,
                                     const QString& taskId) {
    return m_taskScheduler && m_taskScheduler(context, spaceId, boardId, taskId);
}

bool DesktopShellState::openTask(const QString& spaceId, const QString& boardId, const QString& taskId) {
    return m_taskOpener && m_taskOpener(spaceId, boardId, taskId);
}

void DesktopShellState::handleSystemNotificationActivated(const QString& id) {
    for (const auto& module : m_modules) {
        if (module->openNotification(id)) {
            return;
        }
    }
}

void DesktopShellState::switchDataRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64) {
    flushPendingEdits();
    for (const auto& module : m_modules) {
        module->beforeDataRootSwitch();
    }
    if (m_shell && m_config->onSwitchDataRoot) {
        m_config->onSwitchDataRoot(path, rootBookmarkBase64);
    }
}

void DesktopShellState::showQuickCreateSheet(QWidget* context, const WorkspaceState& state) {
    if (!m_mounted || !m_shell) {
        return;
    }
    QList<QuickCreateTile> tiles;
    for (const auto& module : m_modules) {
        tiles += module->quickCreateTiles(state);
    }
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const QuickCreateTile& a, const QuickCreateTile& b) { return a.order < b.order; });
    QuickCreateSheet::open(*this, m_shell, context, tiles);
}

void DesktopShellState::beginDrag() { ++m_dragDepth; }

void DesktopShellState::endDrag() {
    if (m_dragDepth == 0) {
        return;
    }
    if (--m_dragDepth == 0) {
        requestRebuild();
    }
}

}  // namespace vantory
