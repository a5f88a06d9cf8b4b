#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "core/records/task_models.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QMimeData;
class QToolButton;
class QVBoxLayout;
class QVariantAnimation;

namespace vantory {

class HandleReorderList;
class WorkspaceSelectionTile;
struct WorkspaceState;

// The space whose id is the active one, else the first (an empty space when there is none).
TaskWorkspace boardsPaneCurrentWorkspace(const WorkspaceState& state);

// One space's row in the boards pane: its tile, and a drop target for a board of another space.
class BoardsPaneRow : public QWidget {
    Q_OBJECT

public:
    BoardsPaneRow(DesktopShellState& shell, const QString& spaceId, bool current, QWidget* parent);

    QString spaceId() const { return m_spaceId; }
    WorkspaceSelectionTile* tile() const { return m_tile; }
    QWidget* dragHandle() const { return m_handle; }
    // Whether an acceptable board hovers over the row (the highlight's target state).
    bool isDropHovered() const { return m_hovered; }
    qreal highlightProgress() const { return m_progress; }

    void setSpace(const TaskWorkspace& space, bool current);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool accepts(const QMimeData* data) const;
    void setHovered(bool hovered);

    DesktopShellState& m_shell;
    QString m_spaceId;
    WorkspaceSelectionTile* m_tile = nullptr;
    QWidget* m_handle = nullptr;
    QVariantAnimation* m_animation = nullptr;
    bool m_hovered = false;
    qreal m_progress = 0.0;
};

// The middle pane of the boards route: the task spaces, to pick, reorder, rename, delete and
// create them, and to drop a board into another space.
class BoardsPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit BoardsPane(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    QLabel* countLabel() const { return m_count; }
    QToolButton* createButton() const { return m_create; }
    QList<BoardsPaneRow*> rows() const { return m_rows; }
    BoardsPaneRow* rowFor(const QString& spaceId) const;

private:
    void rebuildRows(const QList<TaskWorkspace>& spaces, const QString& currentId);

    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    QToolButton* m_create = nullptr;
    HandleReorderList* m_scroll = nullptr;
    QList<BoardsPaneRow*> m_rows;
};

}  // namespace vantory
