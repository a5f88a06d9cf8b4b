#pragma once

// How a module plugs into the shell
// ---------------------------------
// 1. Operations live on the module's action object, reached as controller.<module>() (one line
//    in workspace_controller.h); pages call them, the shell never does.
// 2. features/<module>/presentation/<module>_module.{h,cpp} derives a class from ShellModule.
//    The shell makes one instance per shell (so per data root) and
//      - builds the pages and middle panes of the routes the module claims, on first use;
//      - asks it for its quick-create tiles each time the sheet opens;
//      - calls its hooks (pending edits, first frame, data-root switch, notification click,
//        search text, Ctrl+F, entering its route, the rail's dot).
//    The module's own view state (view modes, selections, filters) lives on that class; its
//    pages reach it through <Module>Module::of(shellState). DesktopShellState keeps only what
//    pages share.
// 3. One line in kShellModules (shell/frame/module_registry.cpp) registers its pages. That file is the
//    only shell source that includes module presentation headers. A module with records of its own
//    also changes the route list and the workspace (state, controller, store, seed): see
//    ARCHITECTURE.md, "How a module plugs in".
// features/boards/presentation/boards_module.* is the worked example.

#include "core/records/routes.h"

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QWidget;

namespace vantory {

class DesktopShellState;
struct WorkspaceState;

// One tile of the quick-create sheet.
struct QuickCreateTile {
    QString icon;      // Material Icons ligature; also names the tile ("quickCreateTile-<icon>")
    QString title;
    QString subtitle;  // two lines at most
    int order = 0;     // tiles of all modules are shown by ascending order
    // Runs one event-loop turn after the sheet closed, with the widget that opened it; none
    // closes the sheet and starts nothing.
    std::function<void(QWidget* context)> create;
};

// What the shell needs from one module. Everything but routes() has a default that does nothing.
class ShellModule : public QObject {
    Q_OBJECT

public:
    explicit ShellModule(DesktopShellState& shell);
    ~ShellModule() override;

    DesktopShellState& shellState() const { return m_shell; }

    // The routes whose page (and middle pane) this module builds.
    virtual RouteList routes() const = 0;
    // The persistent page of `route`; the shell owns it. A page that implements ShellRouteView
    // is refreshed from every state shown while it is current.
    virtual QWidget* createPage(WorkspaceRoute route);
    // The middle pane of `route` on routes that have one (see middlePaneWidthFor); none gives an
    // empty pane.
    virtual QWidget* createPane(WorkspaceRoute route);
    // The tiles this module adds to the quick-create sheet, from the state as it is now.
    virtual QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const;

    // Writes what the user is still typing (drafts, titles) to the controller. Runs before the
    // overview leaves for another page, before a data-root switch and when the shell goes.
    virtual void flushPendingEdits();
    // Before the program ends, with the event loop still running: what can only be handed over
    // through it (a page's edit) is written, then `done` runs. Without such work, at once.
    virtual void flushPendingEditsThen(std::function<void()> done);
    // Once, after the shell's first frame has been painted: deferred start-up work.
    virtual void afterFirstFrame();
    // The shell is about to be replaced by one on another data root (after flushPendingEdits).
    virtual void beforeDataRootSwitch();
    // A system notification was clicked; true when it was this module's.
    virtual bool openNotification(const QString& id);
    // The shared search text changed (trimmed).
    virtual void globalSearchChanged(const QString& query);
    // True when this module's views on `route` follow the search text themselves (from
    // globalSearchChanged), so a keystroke there needs no refresh of the whole shell.
    virtual bool followsSearchTextOn(WorkspaceRoute route) const;
    // Ctrl+F while one of this module's routes is shown; true when it focused its search field.
    virtual bool focusSearch();
    // One of this module's routes is about to be shown after another route (not for the route a
    // shell starts on).
    virtual void routeEntered(WorkspaceRoute route);
    // True while the rail button of `route` carries a dot: something new the user has not looked
    // at yet. Read on every refresh of the shell; a module whose answer changes asks for one
    // (DesktopShellState::requestRebuild).
    virtual bool showsBadge(WorkspaceRoute route) const;

private:
    DesktopShellState& m_shell;
};

// Makes a module for one shell; the registered ones are listed in shell/frame/module_registry.h.
using ShellModuleFactory = std::unique_ptr<ShellModule> (*)(DesktopShellState& shell);

}  // namespace vantory
