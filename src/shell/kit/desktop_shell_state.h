#pragma once

#include "core/records/routes.h"
#include "shell/kit/shell_module.h"

#include <QDateTime>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>

#include <any>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QLineEdit;
class QWidget;

namespace vantory {

class Toast;
class WorkspaceController;
struct WorkspaceState;

// What start-up hands the shell of a loaded data root.
struct DesktopShellConfig {
    // Owned by start-up; the shell only borrows it.
    WorkspaceController* workspaceController = nullptr;
    // Switches the data root; throws when the old workspace cannot be saved first.
    std::function<void(const QString& path, const std::optional<QString>& rootBookmarkBase64)> onSwitchDataRoot;
    // The modules plugged into this shell; none given: every registered one (the shell frame
    // fills them in, the kit knows no module).
    std::optional<QList<ShellModuleFactory>> modules;
    // Start-up values for the modules, each of a type only its module knows; the shell passes
    // them on untouched and a module finds its own with moduleValue<T>().
    std::vector<std::any> moduleValues;

    template <typename T>
    const T* moduleValue() const {
        for (const std::any& value : moduleValues) {
            if (const T* found = std::any_cast<T>(&value)) {
                return found;
            }
        }
        return nullptr;
    }
};

// A page or middle pane of the shell. Built once per route and kept; refreshed from each new
// state while it is shown. Refreshing updates widgets in place and never replaces one that holds
// user input (text, focus, scroll position).
class ShellRouteView {
public:
    virtual ~ShellRouteView() = default;
    virtual void refresh(const WorkspaceState& state) = 0;
};

// What the pages of one shell share: the search query, the shell's timers and its toast, and the
// modules plugged into it (see module_registry.h), which keep their own view state. Data lives in
// the WorkspaceState; a data-root switch builds a new shell and a new state, so nothing here
// carries over.
class DesktopShellState : public QObject {
    Q_OBJECT

public:
    static constexpr int kDefaultToastMs = 1100;
    static constexpr int kClockIntervalMs = 1000;

    // shell: the widget the shell draws in (toasts and the quick-create sheet sit on it).
    DesktopShellState(QWidget& shell, const DesktopShellConfig& config);
    ~DesktopShellState() override;

    WorkspaceController& workspaceController() const;
    const WorkspaceState& workspaceState() const;
    // What start-up handed this shell.
    const DesktopShellConfig& config() const { return *m_config; }

    // Life cycle: initState once the shell is laid out, dispose when the shell goes.
    void initState();
    void dispose();
    // Between initState and dispose.
    bool isMounted() const { return m_mounted; }

    // Brings the shared fields in line with the state about to be shown; runs before every
    // refresh and never asks for one itself.
    void syncControllers(const WorkspaceState& state);
    // Asks the shell to refresh from the current state (coalesced).
    void requestRebuild();
    // Asks the shell to make the route's page (and pane) and fill it from the current state while
    // another page is shown, so that its first visit only shows it. Nothing when already made.
    void preparePageAhead(WorkspaceRoute route);

    // --- shell core -----------------------------------------------------------------------

    // The widget the shell draws in, for overlays that float over every page.
    QWidget* shellWidget() const { return m_shell; }

    // The shared search field's text as typed, and its trimmed query. The notes pane, the
    // navigator page and the overview all read the query.
    const QString& globalSearchFieldText() const { return m_globalSearchFieldText; }
    const QString& globalSearchText() const { return m_globalSearchText; }
    // The field's listener: a text that differs from the stored query stores its trimmed form
    // and refreshes the shell; the modules hear of it through globalSearchChanged when the query
    // changed, else through globalSearchRestated.
    void setGlobalSearchFieldText(const QString& text);
    // Keeps a page's search field and the shared text in step both ways.
    void bindGlobalSearchField(QLineEdit* field);
    // Ctrl+F: the module of the route shown focuses its search field (see ShellModule::focusSearch).
    void focusRouteSearch();

    // Local time, set every second; the time tool listens to clockTicked.
    const QDateTime& clockNow() const { return m_clockNow; }

    std::optional<WorkspaceRoute> lastSyncedRoute() const { return m_lastSyncedRoute; }

    // --- toast and system open --------------------------------------------------------------

    // Shows the trimmed message centred over the shell for `durationMs`, replacing any toast on
    // screen. Nothing happens when the shell or `context` is gone or the message is blank.
    void showPlanMessage(QWidget* context, const QString& message, int durationMs = kDefaultToastMs);
    // Removes the toast on screen at once.
    void hidePlanMessageToast();
    Toast* currentToast() const;

    // See SystemOpen; failures to start the opener reach the caller.
    void openPathInSystem(const QString& path);
    void revealPathInSystem(const QString& path);
    void openDataRootInExplorer(const QString& path);

    // --- modules ----------------------------------------------------------------------------

    // One instance of every registered module, made with the state and gone with it.
    const std::vector<std::unique_ptr<ShellModule>>& modules() const { return m_modules; }
    // The module that builds the route's page; none for the shell's own routes and for routes
    // no module claims yet.
    ShellModule* moduleForRoute(WorkspaceRoute route) const;
    template <typename M>
    M* findModule() const {
        for (const auto& module : m_modules) {
            if (auto* found = qobject_cast<M*>(module.get())) {
                return found;
            }
        }
        return nullptr;
    }
    // Every module writes what the user is still typing to the controller.
    void flushPendingEdits();
    // The same before the program ends, the event loop still running; `done` runs once every
    // module is through (never sooner, possibly later than a caller wants to wait).
    void flushPendingEditsThen(std::function<void()> done);
    // A click on one of the program's system notifications: the module that sent it handles it.
    void handleSystemNotificationActivated(const QString& id);
    // Where the boards and the schedule meet on screen: the schedule puts a task on the calendar
    // (the boards task menu asks), the boards show a task where it lives (the calendar and its
    // reminders ask). Each module connects to its side's signal; false while none listens.
    bool scheduleTask(QWidget* context, const QString& spaceId, const QString& boardId, const QString& taskId);
    bool openTask(const QString& spaceId, const QString& boardId, const QString& taskId);
    // Saves pending edits and asks start-up to switch, which throws when the old workspace cannot
    // be saved: the shell then carries on as it was. Once the switch is taken, the modules let go
    // of the old root.
    void switchDataRoot(const QString& path, const std::optional<QString>& rootBookmarkBase64);

    // --- overview ---------------------------------------------------------------------------

    // Saves pending edits before the overview leaves for another page.
    void prepareForOverviewNavigation();
    // Opens the quick-create sheet over the shell with every module's tiles, taken from the
    // state at the moment of opening; `context` is handed to the chosen tile's action.
    void showQuickCreateSheet(QWidget* context, const WorkspaceState& state);

    // --- drags --------------------------------------------------------------------------------

    // While a drag runs the shell keeps its widgets as they are; one refresh follows its end.
    void beginDrag();
    void endDrag();
    bool isDragging() const { return m_dragDepth > 0; }

    // Runs once after the shell's first frame has been painted.
    void afterFirstFrame();

signals:
    void rebuildRequested();
    void pageAheadRequested(WorkspaceRoute route);
    void clockTicked(const QDateTime& now);
    // The shared search field's text changed (bound fields follow it).
    void globalSearchFieldTextChanged(const QString& text);
    // The field's text differs from the query yet trims to it (spaces around it): the query is
    // stated again, with no new search; a highlighted result goes back to the first.
    void globalSearchRestated();
    // Pages that show a bottom message bar hide it when a toast appears.
    void hideMessageBarRequested();
    // A module asks for the program to end (after handing over to an installer); start-up ends
    // it with `code`.
    void exitRequested(int code);
    // See scheduleTask() and openTask().
    void taskScheduleRequested(QWidget* context, const QString& spaceId, const QString& boardId,
                               const QString& taskId);
    void taskOpenRequested(const QString& spaceId, const QString& boardId, const QString& taskId);

private:
    QPointer<QWidget> m_shell;
    const DesktopShellConfig* m_config;
    bool m_mounted = false;
    bool m_firstFrameSeen = false;

    // Shell core
    QString m_globalSearchFieldText;
    QString m_globalSearchText;
    QDateTime m_clockNow;
    QTimer m_clockTimer;
    QPointer<Toast> m_toastEntry;
    QTimer m_toastTimer;
    std::optional<WorkspaceRoute> m_lastSyncedRoute;

    std::vector<std::unique_ptr<ShellModule>> m_modules;

    int m_dragDepth = 0;
};

}  // namespace vantory
