/*
 * Plugs the boards route into the shell and holds the view state that has to outlive a single
 * page. Pages and panes are created on demand with the shell state, and code that has only the
 * shell gets back to this object through the static lookup. State changes flow one way: a setter
 * or a task-open request stores the new value here, then asks the shell to rebuild. Callbacks
 * handed out to others hold the shell weakly, since they may run after it is gone.
 */
#include "features/boards/presentation/boards_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "features/boards/presentation/boards_page.h"
#include "features/boards/presentation/boards_pane.h"
#include "features/boards/presentation/boards_prompts.h"
#include "features/boards/actions/workspace_controller_boards.h"

#include <QPointer>
#include <QTimer>

namespace vantory {

BoardsModule::BoardsModule(DesktopShellState& shell) : ShellModule(shell) {
    connect(&shell, &DesktopShellState::taskOpenRequested, this, &BoardsModule::openTask);
    // The handler has no receiver object that would disconnect it, unlike the connection above, so
    // it checks a QPointer before using the shell.
    shell.workspaceController().boards().setDiskChangeNoticeHandler(
        [shell = QPointer<DesktopShellState>(&shell)](const QString& message) {
            if (shell) {
                shell->showPlanMessage(shell->shellWidget(), message, 6000);
            }
        });
}

BoardsModule& BoardsModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<BoardsModule>();
    if (!module) {
        // qFatal ends the process, so the dereference below never sees null.
        qFatal("the boards module is not plugged into this shell");
    }
    return *module;
}

RouteList BoardsModule::routes() const { return {WorkspaceRoute::boards}; }

QWidget* BoardsModule::createPage(WorkspaceRoute) { return new BoardsPage(shellState()); }

QWidget* BoardsModule::createPane(WorkspaceRoute) { return new BoardsPane(shellState()); }

void BoardsModule::afterFirstFrame() {
    // The largest page to make: a space of many boards takes tens of ms to fill, which a visit
    // would wait for.
    QTimer::singleShot(kPageAheadAfterFirstFrameMs, this, [this] { shellState().preparePageAhead(WorkspaceRoute::boards); });
}

QList<QuickCreateTile> BoardsModule::quickCreateTiles(const WorkspaceState& state) const {
    TaskWorkspace space;
    for (const TaskWorkspace& candidate : state.workspaces) {
        if (candidate.id == state.activeWorkspaceId) {
            space = candidate;
            break;
        }
    }
    // No space matched the active id: fall back to the first. With no spaces at all, `space` stays
    // default-constructed.
    if (space.id.isEmpty() && !state.workspaces.isEmpty()) {
        space = state.workspaces.first();
    }
    const QPointer<DesktopShellState> shell(&shellState());
    return {
        {QStringLiteral("add_task"), QStringLiteral("新建任务"),
         space.boards.isEmpty() ? QStringLiteral("当前空间还没有看板") : space.name, 10,
         [shell, space](QWidget* context) {
             if (shell) {
                 promptCreateTask(*shell, context, space);
             }
         }},
        {QStringLiteral("view_kanban"), QStringLiteral("新建看板"), space.name, 20,
         [shell, spaceId = space.id](QWidget* context) {
             if (shell) {
                 promptCreateBoard(*shell, context, spaceId);
             }
         }},
    };
}

bool BoardsModule::openTask(const QString& spaceId, const QString& boardId, const QString& taskId) {
    // Both fields are written directly, not through the setters, so one rebuild is requested even
    // if neither changes. They are set before the route and selection calls, so whatever reads
    // them during those calls already sees the new values.
    m_viewMode = BoardsPageViewMode::boards;
    m_focusedTaskId = taskId;
    shellState().requestRebuild();
    WorkspaceController& controller = shellState().workspaceController();
    controller.setRoute(WorkspaceRoute::boards);
    controller.boards().selectWorkspace(spaceId);
    controller.boards().selectBoard(boardId);
    return true;
}

void BoardsModule::setViewMode(BoardsPageViewMode mode) {
    if (m_viewMode != mode) {
        m_viewMode = mode;
        shellState().requestRebuild();
    }
}

void BoardsModule::setFocusedTaskId(const std::optional<QString>& taskId) {
    // Compares optionals: going from nullopt to an empty string counts as a change.
    if (m_focusedTaskId != taskId) {
        m_focusedTaskId = taskId;
        shellState().requestRebuild();
    }
}

void BoardsModule::setShowCompletedTasks(bool show) {
    if (m_showCompletedTasks != show) {
        m_showCompletedTasks = show;
        shellState().requestRebuild();
    }
}

void BoardsModule::setShowAllWorkspaces(bool show) {
    if (m_showAllWorkspaces != show) {
        m_showAllWorkspaces = show;
        shellState().requestRebuild();
    }
}

}  // namespace vantory
