#pragma once

#include "shell/kit/shell_module.h"

#include <QString>

#include <optional>

namespace vantory {

enum class BoardsPageViewMode { boards, quadrant };

// The boards module as the shell sees it: the boards route's page and pane, the "新建任务" and
// "新建看板" tiles, and the view state the boards page keeps across page switches.
class BoardsModule : public ShellModule {
    Q_OBJECT

public:
    explicit BoardsModule(DesktopShellState& shell);

    // The boards module of that shell; only its own pages and prompts ask, so it is there.
    static BoardsModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;
    void afterFirstFrame() override;
    // Shows the boards page in the lanes view on that board with the task selected.
    // Shows a task where it lives, when the shell asks for it (DesktopShellState::openTask).
    bool openTask(const QString& spaceId, const QString& boardId, const QString& taskId);

    // Each setter that changes its value asks the shell for a refresh.
    BoardsPageViewMode viewMode() const { return m_viewMode; }
    void setViewMode(BoardsPageViewMode mode);
    // The task whose card is drawn as selected.
    const std::optional<QString>& focusedTaskId() const { return m_focusedTaskId; }
    void setFocusedTaskId(const std::optional<QString>& taskId);
    bool showCompletedTasks() const { return m_showCompletedTasks; }
    void setShowCompletedTasks(bool show);
    // The page lists every space rather than only the current one.
    bool showAllWorkspaces() const { return m_showAllWorkspaces; }
    void setShowAllWorkspaces(bool show);

private:
    static constexpr int kPageAheadAfterFirstFrameMs = 2'500;

    BoardsPageViewMode m_viewMode = BoardsPageViewMode::boards;
    std::optional<QString> m_focusedTaskId;
    bool m_showCompletedTasks = true;
    bool m_showAllWorkspaces = false;
};

}  // namespace vantory
