/*
 * Turns the answers of the task, board and task space dialogs into calls on
 * workspaceController().boards(). A prompt copies the ids it needs into the dialog's callback and
 * holds the shell through a QPointer, because the state can change, or the shell go away, while
 * the dialog is open; a callback that finds the shell gone does nothing. The prompts that create a
 * task share one callback, createFromResult, and the delete questions share showConfirmation.
 * Deleting a task or a board also updates the focused task kept by BoardsModule.
 */
#include "features/boards/presentation/boards_prompts.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/theme_metrics.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "features/boards/domain/task_rules.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/actions/workspace_controller_boards.h"

#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QVBoxLayout>

#include <algorithm>

namespace vantory {

namespace {

// Fixes the confirm label to “删除” for the task, board and space questions alike. It deletes
// nothing itself: `done` gets the yes or no and acts on it.
void showConfirmation(QWidget* context, const QString& objectName, const QString& title, const QString& text,
                      std::function<void(bool)> done) {
    // `done` is moved along, so this function must not use it after this call.
    showConfirmationPrompt(context, objectName, title, text, QStringLiteral("删除"), std::move(done));
}

// Produced by showWorkspaceDialog, which answers none rather than an empty name. The description
// may be empty, so a caller must not take an empty one for a cancelled dialog.
struct WorkspaceDialogAnswer {
    QString name;
    QString description;
};

// The space dialog: name and description; answers the trimmed texts when confirmed with a name.
void showWorkspaceDialog(QWidget* context, const QString& title, const QString& confirmLabel,
                         const QString& initialName, const QString& initialDescription,
                         std::function<void(const std::optional<WorkspaceDialogAnswer>&)> done) {
    PromptDialog prompt = makePromptDialog(context, QStringLiteral("workspaceDialog"), title, confirmLabel);
    prompt.dialog->setFixedWidth(420);
    prompt.content->addWidget(promptText(QStringLiteral("空间名称"), prompt.dialog));
    auto* name = new QLineEdit(initialName, prompt.dialog);
    name->setObjectName(QStringLiteral("workspace-name"));
    // With the old name selected, the first typed character replaces it when renaming; for a new
    // space the field is empty and this changes nothing.
    name->selectAll();
    prompt.content->addWidget(name);
    prompt.content->addSpacing(themespacing::kCardItemGap);
    prompt.content->addWidget(promptText(QStringLiteral("描述"), prompt.dialog));
    auto* description = new QPlainTextEdit(initialDescription, prompt.dialog);
    description->setObjectName(QStringLiteral("workspace-description"));
    // Tab leaves the field for the next control instead of inserting a tab character, so the
    // dialog can be worked by keyboard.
    description->setTabChangesFocus(true);
    // The field's height follows its font, between two and four lines plus 14 pixels: a line
    // spacing of 18 gives 50 to 86. Longer text scrolls inside the field.
    const int line = description->fontMetrics().lineSpacing();
    description->setMinimumHeight(2 * line + 14);
    description->setMaximumHeight(4 * line + 14);
    prompt.content->addWidget(description);
    name->setFocus(Qt::OtherFocusReason);
    // The callback runs after this function has returned, so it keeps the two fields through
    // QPointers and reads their text only when the answer comes. A field that is gone by then
    // reads as empty text, and without a name the answer is none.
    dialogService().showDialog(prompt.dialog, [name = QPointer<QLineEdit>(name),
                                               description = QPointer<QPlainTextEdit>(description),
                                               done = std::move(done)](int result) {
        if (!done) {
            return;
        }
        const QString trimmedName = name ? name->text().trimmed() : QString();
        // A confirmed dialog with a name of blanks only is answered exactly like a cancelled one,
        // so the callers need a single check and never see an empty name.
        if (result != QDialog::Accepted || trimmedName.isEmpty()) {
            done(std::nullopt);
            return;
        }
        done(WorkspaceDialogAnswer{trimmedName, description ? description->toPlainText().trimmed() : QString()});
    });
}

// Returns a copy, so the result stays valid when the workspace state changes later; none when no
// space has that id.
std::optional<TaskWorkspace> findSpace(const DesktopShellState& shell, const QString& spaceId) {
    for (const TaskWorkspace& space : shell.workspaceState().workspaces) {
        if (space.id == spaceId) {
            return space;
        }
    }
    return std::nullopt;
}

// The callback handed to the task editor by every prompt that creates a task. Space and board come
// from the result, not from the prompt, because the user may pick another target in the editor.
std::function<void(const std::optional<TaskEditorResult>&)> createFromResult(DesktopShellState& shell) {
    return [shell = QPointer<DesktopShellState>(&shell)](const std::optional<TaskEditorResult>& result) {
        // Four cases create nothing: the dialog was cancelled, the shell is gone, the shell is no
        // longer mounted, or the title is blank. The QPointer has to be tested before isMounted is
        // called on it.
        if (!result || !shell || !shell->isMounted() || result->title.trimmed().isEmpty()) {
            return;
        }
        shell->workspaceController().boards().createTask(result->workspaceId, result->boardId, result->title,
                                                result->description, result->due, result->priority,
                                                result->importance, result->urgency, result->colorHex);
    };
}

// The shared steps of the two create prompts that pick their own target space.
void openCreateTaskEditor(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space,
                          const QString& noBoardMessage, const std::optional<QString>& preferredBoardId,
                          const TaskEditorOptions& options) {
    // The candidates decide both whether the editor can open and what it offers. With spaces A (no
    // boards), B and C, asking for C starts in C, while asking for A starts in B, the first space
    // that has a board.
    const QList<TaskWorkspace> candidates = taskDialogCandidateWorkspaces(shell, space);
    QList<TaskWorkspace> withBoards;
    for (const TaskWorkspace& candidate : candidates) {
        if (!candidate.boards.isEmpty()) {
            withBoards.append(candidate);
        }
    }
    // A task needs a board to live on, so without one the caller's message is shown and no editor
    // opens.
    if (withBoards.isEmpty()) {
        shell.showPlanMessage(context, noBoardMessage);
        return;
    }
    // first() is valid only because the empty list was ruled out above. This is the fallback for
    // when `space` is not a candidate or has no boards.
    TaskWorkspace target = withBoards.first();
    for (const TaskWorkspace& candidate : withBoards) {
        if (candidate.id == space.id) {
            target = candidate;
            break;
        }
    }
    // Every space in withBoards has at least one board, so there is a first one to start from.
    QString initialBoard = target.boards.first().id;
    // The preferred board counts only when it belongs to the target space; an id from another
    // space leaves the first board selected.
    if (preferredBoardId) {
        for (const TaskBoard& board : target.boards) {
            if (board.id == *preferredBoardId) {
                initialBoard = board.id;
            }
        }
    }
    // The editor gets all the candidates, including spaces without boards; withBoards only served
    // to choose the starting point.
    showTaskEditorDialog(shell, context, target.boards, initialBoard, target.id, QStringLiteral("创建"),
                         QStringLiteral("新建任务"), candidates, createFromResult(shell), options);
}

}  // namespace

QList<TaskWorkspace> taskDialogCandidateWorkspaces(const DesktopShellState& shell, const TaskWorkspace& space) {
    // While only the current space is shown, the caller's copy is handed back as it is, without
    // looking it up in the state again.
    if (!BoardsModule::of(shell).showAllWorkspaces()) {
        return {space};
    }
    return shell.workspaceState().workspaces;
}

// ---- tasks ----

void promptCreateTask(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space) {
    // No board is preferred, so the editor starts on the target space's first board.
    openCreateTaskEditor(shell, context, space, QStringLiteral("请先在当前空间中创建一个看板。"), std::nullopt, {});
}

// Opens the create editor with the importance and urgency that stand for the quadrant already set,
// so that a task saved unchanged falls into the quadrant whose add button was used. The active
// board is preselected when the target space contains it.
void promptCreateTaskForQuadrant(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space,
                                 const QString& quadrantId) {
    // The trailing underscore keeps the name clear of Qt's `signals` macro.
    const QuadrantSignals signals_ = quadrantSignals(quadrantId);
    TaskEditorOptions options;
    options.initialImportance = signals_.importance;
    options.initialUrgency = signals_.urgency;
    openCreateTaskEditor(shell, context, space, QStringLiteral("请先在可见空间中创建一个看板。"),
                         shell.workspaceState().activeBoardId, options);
}

void promptCreateTaskForBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId,
                              const QString& boardId) {
    // The caller knows only the id, so the space is read from the current state; if it has been
    // removed in the meantime, nothing opens.
    const std::optional<TaskWorkspace> space = findSpace(shell, spaceId);
    if (!space) {
        return;
    }
    showTaskEditorDialog(shell, context, space->boards, boardId, space->id, QStringLiteral("创建"),
                         QStringLiteral("新建任务"), taskDialogCandidateWorkspaces(shell, *space),
                         createFromResult(shell));
}

// Fills the editor with the task's present values and saves through updateTask. The task may
// change place while being edited, so the callback sends both its old space and board, captured
// here, and the ones chosen in the dialog.
void promptEditTask(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space, const QString& boardId,
                    const TaskItem& task) {
    TaskEditorOptions options;
    options.initialTitle = task.title;
    options.initialDescription = task.description;
    options.initialDue = task.due;
    options.initialPriority = task.priority;
    options.initialImportance = task.importance;
    options.initialUrgency = task.urgency;
    options.initialColorHex = task.colorHex;
    showTaskEditorDialog(
        shell, context, space.boards, boardId, space.id, QStringLiteral("保存"), QStringLiteral("编辑任务"),
        taskDialogCandidateWorkspaces(shell, space),
        [shell = QPointer<DesktopShellState>(&shell), spaceId = space.id, boardId,
         taskId = task.id](const std::optional<TaskEditorResult>& result) {
            if (!result || !shell || !shell->isMounted()) {
                return;
            }
            shell->workspaceController().boards().updateTask(spaceId, boardId, taskId, result->workspaceId, result->boardId,
                                                    result->title, result->description, result->due,
                                                    result->priority, result->importance, result->urgency,
                                                    result->colorHex);
        },
        options);
}

// Captures the task's id rather than the task, as the dialog answers after this function has
// returned and `task` is a reference owned by the caller.
void confirmDeleteTask(DesktopShellState& shell, QWidget* context, const QString& spaceId, const QString& boardId,
                       const TaskItem& task) {
    showDeleteTaskConfirmationDialog(context, task,
                                     [shell = QPointer<DesktopShellState>(&shell), spaceId, boardId,
                                      taskId = task.id](bool confirmed) {
                                         if (!confirmed || !shell) {
                                             return;
                                         }
                                         // The focus is dropped before the delete, so it never
                                         // names a task that has already been removed. Focus on
                                         // another task is left alone.
                                         if (BoardsModule::of(*shell).focusedTaskId() == taskId) {
                                             BoardsModule::of(*shell).setFocusedTaskId(std::nullopt);
                                         }
                                         shell->workspaceController().boards().deleteTask(boardId, taskId, spaceId);
                                     });
}

// ---- boards ----

void promptCreateBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId) {
    // With no readable space (all damaged) the board would have nowhere to go: said, not dropped.
    const auto spaceIsThere = [spaceId](const DesktopShellState& state) {
        // The lambda holds its own copy of the space id and takes the shell as an argument, so it
        // can be copied into the dialog's callback without keeping a reference that might dangle.
        const QList<TaskWorkspace>& spaces = state.workspaceState().workspaces;
        return std::any_of(spaces.begin(), spaces.end(), [&](const TaskWorkspace& s) { return s.id == spaceId; });
    };
    const QString noSpace = QStringLiteral("没有可用的任务空间，请先新建空间。");
    // Checked before the dialog opens, so that nobody types a name for a board that cannot be
    // created.
    if (!spaceIsThere(shell)) {
        shell.showPlanMessage(context, noSpace);
        return;
    }
    showBoardNameDialog(context, QStringLiteral("创建"), QStringLiteral("新建看板"),
                        [shell = QPointer<DesktopShellState>(&shell), context = QPointer<QWidget>(context), spaceId,
                         spaceIsThere, noSpace](const std::optional<QString>& name) {
                            if (!name || !shell) {
                                return;
                            }
                            // Checked again on the answer, because the space may have been deleted
                            // while the dialog was open.
                            if (!spaceIsThere(*shell)) {
                                shell->showPlanMessage(context, noSpace);
                                return;
                            }
                            shell->workspaceController().boards().createBoard(*name, spaceId);
                        });
}

// The dialog starts with the present name; the board's id is copied because `board` may not
// outlive this call.
void promptRenameBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId, const TaskBoard& board) {
    showBoardNameDialog(
        context, QStringLiteral("保存"), QStringLiteral("重命名看板"),
        [shell = QPointer<DesktopShellState>(&shell), spaceId, boardId = board.id](const std::optional<QString>& name) {
            if (name && shell) {
                shell->workspaceController().boards().renameBoard(boardId, *name, spaceId);
            }
        },
        board.name);
}

// On a yes, deletes the board and then clears the focused task if one is set, without looking up
// which board that task is on.
void confirmDeleteBoard(DesktopShellState& shell, QWidget* context, const QString& spaceId, const TaskBoard& board) {
    showDeleteBoardConfirmationDialog(
        context, board, [shell = QPointer<DesktopShellState>(&shell), spaceId, boardId = board.id](bool confirmed) {
            if (!confirmed || !shell) {
                return;
            }
            shell->workspaceController().boards().deleteBoard(boardId, spaceId);
            if (BoardsModule::of(*shell).focusedTaskId()) {
                BoardsModule::of(*shell).setFocusedTaskId(std::nullopt);
            }
        });
}

// ---- task spaces ----

void promptCreateWorkspace(DesktopShellState& shell, QWidget* context) {
    // Both fields start empty, and a name is enough: an empty description is passed on as it is.
    showWorkspaceDialog(context, QStringLiteral("新建空间"), QStringLiteral("创建"), {}, {},
                        [shell = QPointer<DesktopShellState>(&shell)](const std::optional<WorkspaceDialogAnswer>& a) {
                            if (a && shell) {
                                shell->workspaceController().boards().createWorkspace(a->name, a->description);
                            }
                        });
}

// Edits the description as well as the name: both are prefilled, and both are written back on
// saving, even if only one was changed.
void promptRenameWorkspace(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space) {
    showWorkspaceDialog(
        context, QStringLiteral("重命名空间"), QStringLiteral("保存"), space.name, space.description,
        [shell = QPointer<DesktopShellState>(&shell), spaceId = space.id](const std::optional<WorkspaceDialogAnswer>& a) {
            if (a && shell) {
                shell->workspaceController().boards().renameWorkspace(spaceId, a->name, a->description);
            }
        });
}

// The question names the space and warns that its boards and tasks go with it. The deletion itself
// can still be refused when the answer comes.
void confirmDeleteWorkspace(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space) {
    showConfirmation(context, QStringLiteral("deleteWorkspaceDialog"), QStringLiteral("删除空间"),
                     QStringLiteral("删除“") + space.name + QStringLiteral("”后，其中的看板和任务也会一起移除。"),
                     [shell = QPointer<DesktopShellState>(&shell), context = QPointer<QWidget>(context),
                      spaceId = space.id](bool confirmed) {
                         // The calling screen must also still exist here, since a refused deletion
                         // is reported on it; without it the space is not deleted at all.
                         if (!confirmed || !shell || !shell->isMounted() || !context) {
                             return;
                         }
                         // deleteWorkspace returns false when it refuses, and the user is then
                         // told that at least one space has to remain.
                         if (!shell->workspaceController().boards().deleteWorkspace(spaceId)) {
                             shell->showPlanMessage(context, QStringLiteral("至少需要保留一个空间。"));
                         }
                     });
}

void handleWorkspaceMenuAction(DesktopShellState& shell, QWidget* context, const TaskWorkspace& space,
                               WorkspaceMenuAction action) {
    // There is no default case, so a compiler that checks switches over enums can point here when
    // an action is added. `delete_` carries the underscore because `delete` is a keyword.
    switch (action) {
    case WorkspaceMenuAction::rename: promptRenameWorkspace(shell, context, space); break;
    case WorkspaceMenuAction::delete_: confirmDeleteWorkspace(shell, context, space); break;
    }
}

// ---- the dialogs ----

void showBoardNameDialog(QWidget* context, const QString& confirmLabel, const QString& title,
                         std::function<void(const std::optional<QString>&)> done, const QString& initialValue) {
    // Serves both creating and renaming; only the labels and the initial value differ. The
    // designated initialisers must keep the order in which the struct declares its fields.
    showTextPrompt(context,
                   {.objectName = QStringLiteral("boardNameDialog"),
                    .title = title,
                    .fieldLabel = QStringLiteral("看板名称"),
                    .fieldObjectName = QStringLiteral("board-name"),
                    .confirmLabel = confirmLabel,
                    .initialValue = initialValue,
                    .enterConfirms = false},
                   std::move(done));
}

// The text warns that the board's tasks are removed too; the deletion is left to `done`.
void showDeleteBoardConfirmationDialog(QWidget* context, const TaskBoard& board, std::function<void(bool)> done) {
    showConfirmation(context, QStringLiteral("deleteBoardDialog"), QStringLiteral("删除看板"),
                     QStringLiteral("删除“") + board.name + QStringLiteral("”后，其中的任务也会一起移除。"),
                     std::move(done));
}

void showDeleteTaskConfirmationDialog(QWidget* context, const TaskItem& task, std::function<void(bool)> done) {
    showConfirmation(context, QStringLiteral("deleteTaskDialog"), QStringLiteral("删除任务"),
                     QStringLiteral("删除“") + task.title + QStringLiteral("”后将无法恢复。"), std::move(done));
}

}  // namespace vantory
