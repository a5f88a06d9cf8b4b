/*
 * Plugs the canvases page and its side pane into the shell, and offers the dialogs that create,
 * rename and delete canvases and canvas spaces. The module remembers the page it made, so pending
 * drawing edits can be flushed through that page's editor. Each dialog takes a hold from
 * holdDialogOpen() for as long as its callback lives; the hold count and the editor's visibility
 * are announced through the workspace controller's notifyOnly(). Confirmed actions run on the
 * workspace controller, and exceptions from them become messages in the shell.
 */
#include "features/canvases/presentation/canvases_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/prompt_dialog.h"
#include "workspace/workspace_controller.h"
#include "features/canvases/presentation/canvases_page.h"
#include "features/canvases/actions/workspace_controller_canvases.h"

#include <QPointer>

namespace vantory {
namespace {

QString errorText(const std::exception& error) { return QString::fromUtf8(error.what()); }

// The space dialogs are wider than the default prompt.
constexpr int kWorkspacePromptWidth = 420;

// Runs a disk-first operation and reports a failure as "<prefix><error>".
template <typename Op>
void reportFailure(DesktopShellState& shell, QWidget* context, const QString& prefix, Op op) {
    // Runs `op` before returning, so callers may capture their locals by reference. Only
    // std::exception is turned into a message; anything else passes through to the caller.
    try {
        op();
    } catch (const std::exception& error) {
        shell.showPlanMessage(context, prefix + errorText(error));
    }
}

}  // namespace

CanvasesModule::CanvasesModule(DesktopShellState& shell) : ShellModule(shell) {}

// Never returns null: qFatal ends the program when the module is missing, so callers use the
// result unchecked.
CanvasesModule& CanvasesModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<CanvasesModule>();
    if (!module) {
        qFatal("the canvases module is not plugged into this shell");
    }
    return *module;
}

RouteList CanvasesModule::routes() const { return {WorkspaceRoute::canvases}; }

QWidget* CanvasesModule::createPage(WorkspaceRoute) {
    // Remembered so that the flush methods below can reach the page's editor.
    m_page = new CanvasesPage(shellState());
    return m_page;
}

QWidget* CanvasesModule::createPane(WorkspaceRoute) { return new CanvasesPane(shellState()); }

// Picks the space a new canvas goes into: the active one, else the first, else none. With spaces A
// and B and an active id that matches neither, the tile shows A's name and creates there. With no
// spaces at all, the same tile offers to create a space instead.
QList<QuickCreateTile> CanvasesModule::quickCreateTiles(const WorkspaceState& state) const {
    CanvasWorkspace space;
    for (const CanvasWorkspace& candidate : state.canvasWorkspaces) {
        if (candidate.id == state.activeCanvasWorkspaceId) {
            space = candidate;
        }
    }
    if (space.id.isEmpty() && !state.canvasWorkspaces.isEmpty()) {
        space = state.canvasWorkspaces.first();
    }
    // The tile's action can outlive this call, so it holds a guarded shell pointer and its own
    // copy of the space. The target is therefore the space chosen when the tile was built, even if
    // another becomes active before the click.
    const QPointer<DesktopShellState> shell(&shellState());
    return {{QStringLiteral("draw"), QStringLiteral("新建画布"),
             space.id.isEmpty() ? QStringLiteral("新建画布空间") : space.name, 60, [shell, space](QWidget* context) {
                 if (!shell) {
                     return;
                 }
                 if (space.id.isEmpty()) {
                     promptCreateCanvasWorkspace(*shell, context);
                 } else {
                     promptCreateCanvas(*shell, context, space.id);
                 }
             }}};
}

// Blocks until the editor has handed over its edit, as needed when the event loop is about to
// stop. Without a page or an editor there is nothing to flush.
void CanvasesModule::flushPendingEdits() {
    if (CanvasEditorHost* editor = m_page ? m_page->editor() : nullptr) {
        editor->flushNow();
    }
}

// Hands `done` to the editor, which runs it after the flush. With no editor, `done` runs here
// before the method returns, so callers must be ready for both orders.
void CanvasesModule::flushPendingEditsThen(std::function<void()> done) {
    if (CanvasEditorHost* editor = m_page ? m_page->editor() : nullptr) {
        editor->flushThen(std::move(done));
        return;
    }
    done();
}

void CanvasesModule::setEditorVisible(bool visible) {
    // Notifies only on a real change, so repeating the same value causes no extra round of
    // updates.
    if (m_editorVisible != visible) {
        m_editorVisible = visible;
        shellState().workspaceController().notifyOnly();
    }
}

// Counts open dialogs for as long as copies of the returned handle exist. Away from the canvases
// route it returns null and counts nothing, and callers can keep that handle just the same.
std::shared_ptr<void> CanvasesModule::holdDialogOpen() {
    if (shellState().workspaceController().state().route != WorkspaceRoute::canvases) {
        return nullptr;
    }
    ++m_dialogsOpen;
    shellState().workspaceController().notifyOnly();
    // The handle may be released after the module is destroyed, so the deleter checks before
    // touching the count.
    const QPointer<CanvasesModule> self(this);
    // Released while the dialog is torn down; the editor comes back on the next turn.
    return std::shared_ptr<void>(nullptr, [self](void*) {
        // The handle points to nothing, yet its deleter still runs once, when the last copy goes.
        // With two dialogs open the count falls from 2 to 1 silently, and only the step to 0
        // queues a notification. The queued call checks the count again, because a new dialog may
        // have opened in the meantime.
        if (self && --self->m_dialogsOpen == 0) {
            QMetaObject::invokeMethod(
                self, [self] { if (self && self->m_dialogsOpen == 0) self->shellState().workspaceController().notifyOnly(); },
                Qt::QueuedConnection);
        }
    });
}

// The callback runs after this function has returned, so the shell and the context widget are held
// as guarded pointers and the id as a copy. The hold is taken while the callback is being built,
// before showTextPrompt() is entered, and lasts until the callback is destroyed. The other prompts
// below follow the same pattern.
void promptCreateCanvas(DesktopShellState& shell, QWidget* context, const QString& workspaceId) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showTextPrompt(context,
                   {QStringLiteral("createCanvasPrompt"), QStringLiteral("新建画布"), QStringLiteral("画布名称"),
                    QStringLiteral("canvasNameField"), QStringLiteral("创建"), QString()},
                   [guard, where, workspaceId, aside = CanvasesModule::of(shell).holdDialogOpen()](
                       const std::optional<QString>& name) {
                       // No name means no canvas and no message.
                       if (!guard || !where || !name) {
                           return;
                       }
                       try {
                           // Creation can fail in two ways: an empty result gets the fixed message
                           // about an invalid space or an empty name, while an exception also
                           // shows its own text.
                           const auto created = guard->workspaceController().canvases().createCanvas(*name, workspaceId);
                           guard->showPlanMessage(where, created ? QStringLiteral("已创建画布：") + created->name
                                                                 : QStringLiteral("创建画布失败：当前画布空间无效或名称为空。"));
                       } catch (const std::exception& error) {
                           guard->showPlanMessage(where, QStringLiteral("创建画布失败：") + errorText(error));
                       }
                   });
}

void promptCreateCanvasWorkspace(DesktopShellState& shell, QWidget* context) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showTextPrompt(context,
                   {.objectName = QStringLiteral("createCanvasWorkspacePrompt"),
                    .title = QStringLiteral("新建画布空间"),
                    .fieldLabel = QStringLiteral("标题"),
                    .fieldObjectName = QStringLiteral("canvasWorkspaceNameField"),
                    .confirmLabel = QStringLiteral("创建"),
                    .width = kWorkspacePromptWidth},
                   [guard, where, aside = CanvasesModule::of(shell).holdDialogOpen()](const std::optional<QString>& name) {
                       if (!guard || !where || !name) {
                           return;
                       }
                       try {
                           // As with a canvas, an empty result means the input was refused, and an
                           // exception carries its own reason.
                           const auto created = guard->workspaceController().canvases().createCanvasWorkspace(*name);
                           guard->showPlanMessage(where, created ? QStringLiteral("已创建画布空间：") + created->name
                                                                 : QStringLiteral("创建画布空间失败：当前输入无效。"));
                       } catch (const std::exception& error) {
                           guard->showPlanMessage(where, QStringLiteral("创建画布空间失败：") + errorText(error));
                       }
                   });
}

// The current name fills the field at first. A successful rename shows no message of its own; only
// an exception is reported.
void promptRenameCanvas(DesktopShellState& shell, QWidget* context, const QString& canvasId, const QString& name) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showTextPrompt(context,
                   {QStringLiteral("renameCanvasPrompt"), QStringLiteral("重命名画布"), QStringLiteral("画布名称"),
                    QStringLiteral("canvasNameField"), QStringLiteral("保存"), name},
                   [guard, where, canvasId, aside = CanvasesModule::of(shell).holdDialogOpen()](
                       const std::optional<QString>& newName) {
                       if (guard && where && newName) {
                           // Capturing by reference is fine here, because reportFailure() finishes
                           // before this callback returns.
                           reportFailure(*guard, where, QStringLiteral("重命名画布失败："), [&] {
                               guard->workspaceController().canvases().renameCanvas(canvasId, *newName);
                           });
                       }
                   });
}

void promptDeleteCanvas(DesktopShellState& shell, QWidget* context, const QString& canvasId, const QString& name) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showConfirmationPrompt(context, QStringLiteral("deleteCanvasPrompt"), QStringLiteral("删除画布"),
                           QStringLiteral("删除“%1”后，对应的 `.excalidraw` 文件也会被移除。").arg(name),
                           QStringLiteral("删除"),
                           [guard, where, canvasId, aside = CanvasesModule::of(shell).holdDialogOpen()](bool confirmed) {
                               // Deletes only on an explicit yes, and only while both the shell
                               // and the widget that asked still exist.
                               if (guard && where && confirmed) {
                                   reportFailure(*guard, where, QStringLiteral("删除画布失败："), [&] {
                                       guard->workspaceController().canvases().deleteCanvas(canvasId);
                                   });
                               }
                           });
}

// Changes only the space's name, found by its id; the id is copied because the dialog answers
// later.
void promptRenameCanvasWorkspace(DesktopShellState& shell, QWidget* context, const QString& workspaceId,
                                 const QString& name) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showTextPrompt(context,
                   {.objectName = QStringLiteral("renameCanvasWorkspacePrompt"),
                    .title = QStringLiteral("编辑画布空间"),
                    .fieldLabel = QStringLiteral("标题"),
                    .fieldObjectName = QStringLiteral("canvasWorkspaceNameField"),
                    .confirmLabel = QStringLiteral("保存"),
                    .initialValue = name,
                    .width = kWorkspacePromptWidth},
                   [guard, where, workspaceId, aside = CanvasesModule::of(shell).holdDialogOpen()](
                       const std::optional<QString>& newName) {
                       if (guard && where && newName) {
                           reportFailure(*guard, where, QStringLiteral("重命名画布空间失败："), [&] {
                               guard->workspaceController().canvases().renameCanvasWorkspace(workspaceId, *newName);
                           });
                       }
                   });
}

// The confirmation text warns that the canvases inside the space are removed along with it.
void promptDeleteCanvasWorkspace(DesktopShellState& shell, QWidget* context, const QString& workspaceId,
                                 const QString& name) {
    const QPointer<DesktopShellState> guard(&shell);
    const QPointer<QWidget> where(context);
    showConfirmationPrompt(
        context, QStringLiteral("deleteCanvasWorkspacePrompt"), QStringLiteral("删除画布空间"),
        QStringLiteral("删除“%1”后，其中的画布文件也会一起移除。").arg(name), QStringLiteral("删除"),
        [guard, where, workspaceId, aside = CanvasesModule::of(shell).holdDialogOpen()](bool confirmed) {
            if (!guard || !where || !confirmed) {
                return;
            }
            reportFailure(*guard, where, QStringLiteral("删除画布空间失败："), [&] {
                // A false result is a refusal, not an exception, so it needs its own message: one
                // canvas space has to remain.
                if (!guard->workspaceController().canvases().deleteCanvasWorkspace(workspaceId)) {
                    guard->showPlanMessage(where, QStringLiteral("至少需要保留一个画布空间。"));
                }
            });
        });
}

// Works at once, without a dialog, so it needs neither guarded pointers nor a hold. Only a failure
// is shown.
void duplicateCanvasNow(DesktopShellState& shell, QWidget* context, const QString& canvasId) {
    reportFailure(shell, context, QStringLiteral("复制画布失败："),
                  [&] { shell.workspaceController().canvases().duplicateCanvas(canvasId); });
}

}  // namespace vantory
