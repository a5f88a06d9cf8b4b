#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "core/records/task_models.h"
#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/boards_module.h"

#include <QWidget>

#include <optional>

class QAbstractButton;
class QBoxLayout;
class QHBoxLayout;
class QPushButton;
class QStackedWidget;

namespace vantory {

class BoardsQuadrantView;
class ElidedLabel;
class ToneButton;
struct WorkspaceState;

// ---- what the page derives from the state ----------------------------------------------------

// The space of activeWorkspaceId, else the first one (the storage always keeps one).
TaskWorkspace currentBoardsWorkspace(const WorkspaceState& state);
std::optional<QString> visibleWorkspaceDescription(const TaskWorkspace& space);
std::optional<QString> visibleBoardFocus(const TaskBoard& board);
// "<n> 个任务", or "<team> / <n> 个任务" for a team other than the local marker.
QString boardMetaLine(const TaskBoard& board);
// The stored lanes without unknown ids and empty lanes, then every board left out, one lane each.
QList<QList<TaskBoard>> resolveBoardColumns(const TaskWorkspace& space);

// The boards route: the current space's header and toolbar over the lanes view, the quadrant
// view or the empty-space card. One page for the shell's life; each refresh updates its
// widgets in place.
class BoardsPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    static constexpr int kUrgencyToastMs = 1800;

    explicit BoardsPage(DesktopShellState& shellState, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    BoardsPageActions& actions() { return m_actions; }

    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* descriptionLabel() const { return m_description; }
    QPushButton* lanesModeButton() const { return m_lanesMode; }
    QPushButton* quadrantModeButton() const { return m_quadrantMode; }
    QPushButton* showCompletedButton() const { return m_showCompleted; }
    QPushButton* allSpacesButton() const { return m_allSpaces; }
    ToneButton* newBoardButton() const { return m_newBoard; }
    ToneButton* newTaskButton() const { return m_newTask; }
    LanesView* lanesView() const { return m_lanes; }
    // Built on first use: most visits never open the quadrant view.
    BoardsQuadrantView* quadrantView() const;
    QWidget* emptyCard() const { return m_emptyCard; }
    QWidget* currentBody() const;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildActions();
    void placeToolbar();
    void changeViewMode(BoardsPageViewMode mode);
    std::optional<TaskWorkspace> spaceById(const QString& id) const;

    DesktopShellState& m_shellState;
    BoardsPageActions m_actions;
    TaskWorkspace m_currentSpace;
    ElidedLabel* m_title;
    ElidedLabel* m_description;
    QPushButton* m_lanesMode;
    QPushButton* m_quadrantMode;
    QPushButton* m_showCompleted;
    QPushButton* m_allSpaces;
    ToneButton* m_newBoard;
    ToneButton* m_newTask;
    QBoxLayout* m_header;
    QHBoxLayout* m_toolbar;
    QStackedWidget* m_body;
    QWidget* m_emptyCard;
    LanesView* m_lanes;
    mutable BoardsQuadrantView* m_quadrant = nullptr;
};

}  // namespace vantory
