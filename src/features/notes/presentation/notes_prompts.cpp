/*
 * Opens the dialogs that create, rename and delete notes and folders, and hands the confirmed
 * answer to the notes module's changes. A prompt function returns nothing; the change is made when
 * the dialog runs the callback it was given. By then the shell may be gone, so the callbacks hold
 * it through a QPointer, check that it is still mounted and look up the module only at that
 * moment. They also carry copies of the ids, since the note or folder passed in by reference may
 * not live that long.
 */
#include "features/notes/presentation/notes_prompts.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/prompt_dialog.h"
#include "features/notes/presentation/notes_module.h"

#include <QApplication>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPointer>

namespace vantory {

namespace {

// Shared by the create and rename prompts, so that the shell check is written once. No text means
// the prompt was cancelled, and `act` is then not called.
void askText(DesktopShellState& shell, QWidget* context, const TextPromptRequest& request,
             std::function<void(NoteChanges&, const QString&)> act) {
    showTextPrompt(context, request,
                   [shell = QPointer<DesktopShellState>(&shell), act = std::move(act)](const std::optional<QString>& text) {
                       if (shell && shell->isMounted() && text) {
                           act(NotesModule::of(*shell).changes(), *text);
                       }
                   });
}

}  // namespace

// "  Plan " gives "Plan" and "   " gives the placeholder; the stored title is not touched.
QString noteTitleLabel(const NoteEntry& note) {
    const QString title = note.title.trimmed();
    return title.isEmpty() ? QStringLiteral("未命名笔记") : title;
}

void promptCreateNote(DesktopShellState& shell, QWidget* context, const QString& folderId) {
    askText(shell, context,
            {QStringLiteral("createNoteDialog"), QStringLiteral("新建笔记"), QStringLiteral("笔记标题"),
             QStringLiteral("noteTitleField"), QStringLiteral("创建"), QString()},
            [folderId](NoteChanges& changes, const QString& title) { changes.createNote(title, folderId); });
}

void promptCreateFolder(DesktopShellState& shell, QWidget* context, const std::optional<QString>& parentId) {
    askText(shell, context,
            {QStringLiteral("createFolderDialog"), QStringLiteral("新建目录"), QStringLiteral("目录名称"),
             QStringLiteral("folderNameField"), QStringLiteral("创建"), QString(), false},
            [parentId](NoteChanges& changes, const QString& name) { changes.createFolder(name, parentId); });
    // This one opens with its field not focused: the dialog itself takes the focus it is given
    // when it comes up, so no field or button does. Showing it already told the field it had the
    // focus (a caret blinks there); that is taken back.
    if (QWidget* dialog = QApplication::activeModalWidget();
        dialog && dialog->objectName() == QLatin1String("createFolderDialog")) {
        dialog->setFocus(Qt::OtherFocusReason);
        if (auto* field = dialog->findChild<QLineEdit*>(QStringLiteral("folderNameField"))) {
            // sendEvent delivers before it returns, so the event can live on the stack. It only
            // tells the field that focus left; the real focus was moved by the line above.
            QFocusEvent away(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(field, &away);
        }
    }
}

// The field starts with the label the rows show, so a note with a blank title opens with the
// placeholder in it. A folder's prompt starts with the name as stored.
void promptRenameNote(DesktopShellState& shell, QWidget* context, const NoteEntry& note) {
    askText(shell, context,
            {QStringLiteral("renameNoteDialog"), QStringLiteral("重命名笔记"), QStringLiteral("笔记标题"),
             QStringLiteral("noteTitleField"), QStringLiteral("保存"), noteTitleLabel(note)},
            [id = note.id](NoteChanges& changes, const QString& title) { changes.renameNote(id, title); });
}

void promptRenameFolder(DesktopShellState& shell, QWidget* context, const NoteFolder& folder) {
    askText(shell, context,
            {QStringLiteral("renameFolderDialog"), QStringLiteral("重命名目录"), QStringLiteral("目录名称"),
             QStringLiteral("folderNameField"), QStringLiteral("保存"), folder.name, false},
            [id = folder.id](NoteChanges& changes, const QString& name) { changes.renameFolder(id, name); });
}

// arg does not scan the text it inserts, so a title that itself contains %1 is shown as written.
void confirmDeleteNote(DesktopShellState& shell, QWidget* context, const NoteEntry& note) {
    showConfirmationPrompt(context, QStringLiteral("deleteNoteDialog"), QStringLiteral("删除笔记"),
                           QStringLiteral("删除“%1”？").arg(noteTitleLabel(note)), QStringLiteral("删除"),
                           [shell = QPointer<DesktopShellState>(&shell), id = note.id](bool yes) {
                               if (shell && shell->isMounted() && yes) {
                                   NotesModule::of(*shell).changes().deleteNote(id);
                               }
                           });
}

// Only the folder's own id is passed on: what lies below it is not gathered here but left to
// deleteFolder.
void confirmDeleteFolder(DesktopShellState& shell, QWidget* context, const NoteFolder& folder) {
    showConfirmationPrompt(context, QStringLiteral("deleteFolderDialog"), QStringLiteral("删除目录"),
                           QStringLiteral("删除“%1”以及其下所有目录和笔记？").arg(folder.name), QStringLiteral("删除"),
                           [shell = QPointer<DesktopShellState>(&shell), id = folder.id](bool yes) {
                               if (shell && shell->isMounted() && yes) {
                                   NotesModule::of(*shell).changes().deleteFolder(id);
                               }
                           });
}

}  // namespace vantory
