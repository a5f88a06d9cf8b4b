/*
 * Turns calls from pages, timers and notification clicks into signals for the shell and calls on
 * the modules plugged into it. The constructor makes the modules, initState opens the mounted
 * period and dispose ends it; outside that period rebuild requests, toasts and the quick-create
 * sheet do nothing. Search text updates the bound fields first, then the modules, then the page
 * shown. Typed edits are flushed to the controller before a teardown, a data-root switch or a move
 * away from the overview.
 */
#include "shell/kit/desktop_shell_state.h"

#include "shell/kit/quick_create_sheet.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/system_notifications.h"
#include "shell/kit/system_open.h"
#include "shell/kit/toast.h"

#include <QLineEdit>
#include <QMetaMethod>
#include <QtDebug>

#include <algorithm>
#include <QWidget>

namespace vantory {

// Keeps a pointer to `config`, not a copy, so the config must outlive this object. The timers are
// only set up here; the clock starts in initState.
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
    Q_ASSERT(config.modules);
    // A factory gets this object before it is mounted and before later modules exist, so a
    // module's constructor cannot count on finding the others or on a rebuild request being heard.
    for (const ShellModuleFactory make : config.modules.value_or(QList<ShellModuleFactory>{})) {
        m_modules.push_back(make(*this));
    }
}

DesktopShellState::~DesktopShellState() {
    if (m_mounted) {
        dispose();
    }
    // The modules were made with a reference to this object, so they go while it is still whole.
    m_modules.clear();
}

Toast* DesktopShellState::currentToast() const { return m_toastEntry; }

WorkspaceController& DesktopShellState::workspaceController() const {
    return *m_config->workspaceController;
}

const WorkspaceState& DesktopShellState::workspaceState() const { return workspaceController().state(); }

// Call once per shell: a second call would connect the taps again and handle each click twice.
void DesktopShellState::initState() {
    m_mounted = true;

    // A shell that was disposed drops the clicks.
    connect(&SystemNotificationTaps::instance(), &SystemNotificationTaps::tapped, this, [this](const QString& id) {
        if (isMounted()) {
            handleSystemNotificationActivated(id);
        }
    });
    m_clockTimer.start();
}

void DesktopShellState::afterFirstFrame() {
    // A call before mounting leaves the flag unset, so a later one still does the work.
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
    // Cleared before the flush, so rebuild requests that modules make while saving are dropped.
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
}

void DesktopShellState::requestRebuild() {
    if (m_mounted) {
        emit rebuildRequested();
    }
}

void DesktopShellState::preparePageAhead(WorkspaceRoute route) {
    if (m_mounted) {
        emit pageAheadRequested(route);
    }
}

// Tells a module only about a real change of route: syncing routes A, A, B calls routeEntered
// once, for B. The first sync has no previous route and calls nothing.
void DesktopShellState::syncControllers(const WorkspaceState& state) {
    const std::optional<WorkspaceRoute> previous = m_lastSyncedRoute;
    m_lastSyncedRoute = state.route;
    if (previous && *previous != state.route) {
        if (ShellModule* module = moduleForRoute(state.route)) {
            module->routeEntered(state.route);
        }
    }
}

void DesktopShellState::setGlobalSearchFieldText(const QString& text) {
    const bool fieldChanged = text != m_globalSearchFieldText;
    // Stored before the signal goes out, so a bound field that reports the same text back does not
    // set off another round.
    m_globalSearchFieldText = text;
    if (fieldChanged) {
        emit globalSearchFieldTextChanged(text);
    }
    if (text != m_globalSearchText) {
        const QString query = text.trimmed();
        // With the query "plan", typing "plan " trims to the same query and only restates it;
        // "plans" is a new query and reaches every module.
        const bool queryChanged = query != m_globalSearchText;
        m_globalSearchText = query;
        if (queryChanged) {
            for (const auto& module : m_modules) {
                module->globalSearchChanged(query);
            }
        } else {
            emit globalSearchRestated();
        }
        const ShellModule* shown = m_mounted ? moduleForRoute(workspaceState().route) : nullptr;
        // A module that follows the query on its own page spares the shell a rebuild; a route
        // without a module gets one.
        if (!shown || !shown->followsSearchTextOn(workspaceState().route)) {
            requestRebuild();
        }
    }
}

void DesktopShellState::bindGlobalSearchField(QLineEdit* field) {
    if (!field) {
        return;
    }
    // Filled before connecting, so taking over the shared text does not count as typing.
    if (field->text() != m_globalSearchFieldText) {
        field->setText(m_globalSearchFieldText);
    }
    connect(field, &QLineEdit::textChanged, this, &DesktopShellState::setGlobalSearchFieldText);
    connect(this, &DesktopShellState::globalSearchFieldTextChanged, field, [field](const QString& text) {
        // The field being typed in already holds the text; setting it again would move its cursor
        // to the end.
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
    // Also stops the timer, so the previous toast's deadline cannot cut this one short.
    hidePlanMessageToast();
    auto* toast = new Toast(text, m_shell);
    toast->show();
    m_toastEntry = toast;
    m_toastTimer.start(qMax(0, durationMs));
}

void DesktopShellState::hidePlanMessageToast() {
    m_toastTimer.stop();
    if (Toast* toast = m_toastEntry) {
        // The entry is cleared first, and deletion waits for the event loop, so the toast may
        // still be running a handler of its own.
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
    // When two modules claim a route, the earlier in the list wins.
    for (const auto& module : m_modules) {
        if (module->routes().contains(route)) {
            return module.get();
        }
    }
    return nullptr;
}

// Unlike in dispose, an exception from a module reaches the caller and the modules after it are
// not flushed.
void DesktopShellState::flushPendingEdits() {
    for (const auto& module : m_modules) {
        module->flushPendingEdits();
    }
}

void DesktopShellState::flushPendingEditsThen(std::function<void()> done) {
    flushPendingEdits();
    // The extra count belongs to this function and is released after the loop, so modules that
    // finish at once cannot run `done` early. Three modules start at 4; with none, the count is 1
    // and `done` runs immediately. Each module must call back exactly once, or the count never
    // ends at zero properly.
    auto left = std::make_shared<qsizetype>(m_modules.size() + 1);
    const auto oneDone = [left, done = std::move(done)] {
        if (--*left == 0) {
            done();
        }
    };
    for (const auto& module : m_modules) {
        module->flushPendingEditsThen(oneDone);
    }
    oneDone();
}

bool DesktopShellState::scheduleTask(QWidget* context, const QString& spaceId, const QString& boardId,
                                     const QString& taskId) {
    // The result tells whether a listener exists, not whether the task was scheduled.
    if (!isSignalConnected(QMetaMethod::fromSignal(&DesktopShellState::taskScheduleRequested))) {
        return false;
    }
    emit taskScheduleRequested(context, spaceId, boardId, taskId);
    return true;
}

bool DesktopShellState::openTask(const QString& spaceId, const QString& boardId, const QString& taskId) {
    if (!isSignalConnected(QMetaMethod::fromSignal(&DesktopShellState::taskOpenRequested))) {
        return false;
    }
    emit taskOpenRequested(spaceId, boardId, taskId);
    return true;
}

void DesktopShellState::handleSystemNotificationActivated(const QString& id) {
    for (const auto& module : m_modules) {
        if (module->openNotification(id)) {
            return;
        }
    }
}

void DesktopShellState::switchDataRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64) {
    // A failed flush throws from here, before the switch is asked for.
    flushPendingEdits();
    if (!m_shell || !m_config->onSwitchDataRoot) {
        return;
    }
    // Start-up saves the old workspace here and throws when it cannot; the shell then stays, so
    // its modules must keep running (reminders above all). Only an accepted switch lets them go.
    const QPointer<DesktopShellState> self(this);
    m_config->onSwitchDataRoot(path, rootBookmarkBase64);
    // The switch may have destroyed this object, and then its modules must not be touched.
    if (!self) {
        return;
    }
    for (const auto& module : m_modules) {
        module->beforeDataRootSwitch();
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
    // Stable, so equal orders keep module order: 20, 10, 20 becomes 10 followed by the two 20s as
    // they came.
    std::stable_sort(tiles.begin(), tiles.end(),
                     [](const QuickCreateTile& a, const QuickCreateTile& b) { return a.order < b.order; });
    QuickCreateSheet::open(*this, m_shell, context, tiles);
}

void DesktopShellState::beginDrag() { ++m_dragDepth; }

void DesktopShellState::endDrag() {
    // An end without a begin is ignored, which keeps the depth from going negative. With nested
    // drags, only the end that brings the depth from 1 to 0 asks for the rebuild.
    if (m_dragDepth == 0) {
        return;
    }
    if (--m_dragDepth == 0) {
        requestRebuild();
    }
}

}  // namespace vantory
