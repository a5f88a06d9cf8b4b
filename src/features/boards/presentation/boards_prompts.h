#pragma once

#include "core/records/task_models.h"
#include "shell/kit/selection_tiles.h"
#include "features/boards/presentation/task_editor_dialog.h"

#include <QList>
#include <QString>

#include <functional>
#include <optional>

class QWidget;

namespace vantory {

class DesktopShellState;

// The prompts between the boards screens and the boards operations: each opens a dialog through
// the DialogService, checks the answer and calls one WorkspaceController operation. Every one
// returns at once; the work happens when the dialog answers. `context` is the calling screen:
// it parents the dialog and, where a prompt checks it, must still exist when the answer comes.

// The spaces the task editor offers for `space`: that space alone while the boards page shows
// only the current space, else every task space in stored order.
QList<TaskWorkspace> taskDialogCandidateWorkspaces(const DesktopShellState& shell, const TaskWorkspace& space);

// ---- tasks ----
void promptCreateTask(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space);
void promptCreateTaskForBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId,
                              const QString& boardId);
void promptCreateTaskForQuadrant(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space,
                                 const QString& quadrantId);
void promptEditTask(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space, const QString& boardId,
                    const TaskItem& task);
void confirmDeleteTask(DesktopShellState& shell, QWidget* context, const QString& spaceId, const QString& boardId,
                       const TaskItem& task);

// ---- boards ----
void promptCreateBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId);
void promptRenameBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId, const TaskBoard& board);
void confirmDeleteBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId, const TaskBoard& board);

// ---- task spaces ----
void promptCreateWorkspace(DesktopShellState& shell, QWidget* context);
void promptRenameWorkspace(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space);
void confirmDeleteWorkspace(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space);
void handleWorkspaceMenuAction(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space,
                               WorkspaceMenuAction action);

// ---- the dialogs themselves ----

// Answers the trimmed, non-blank name, or none.
void showBoardNameDialog(QWidget* context, const QString& confirmLabel, const QString& title,
                         std::function<void(const std::optional<QString>&)> done, const QString& initialValue = {});
void showDeleteBoardConfirmationDialog(QWidget* context, const TaskBoard& board, std::function<void(bool)> done);
void showDeleteTaskConfirmationDialog(QWidget* context, const TaskItem& task, std::function<void(bool)> done);

}  // namespace vantory
