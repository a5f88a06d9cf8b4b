#pragma once

#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

class QFutureWatcherBase;
class QMimeData;
class QWidget;

namespace vantory {

class NoteDraft;
class NoteEditor;
class WorkspaceController;
class WorkspaceControllerNotesActions;

// The steps on the notes the user starts from the pane, the page and the prompts: open, create,
// rename, delete, restore, import. Each saves the open note's draft first where the step could
// make it stale or lose it, then calls the controller; a failure changes nothing else and is
// reported by failed(), which the notes module shows as a toast.
class NoteChanges : public QObject {
    Q_OBJECT

public:
    NoteChanges(WorkspaceController& controller, NoteDraft& draft, QObject* parent = nullptr);
    ~NoteChanges() override;
    // An editor of the module's notes: the files its undo and redo steps name are kept when the
    // note it shows is left. Forgotten when the editor goes.
    void holdEmbedsOf(NoteEditor* editor);

    void activateNote(const QString& noteId);
    void activateFolder(const QString& folderId);
    void refreshNotesDirectory();
    // After a save of the note went beside its file (another program had changed it): the
    // edit still waiting is saved too, then the page shows the note as its file is now.
    void takeNoteFromDisk(const QString& noteId);
    // The note's file was changed by another program while nothing of it waited to be saved:
    // the page shows it as it is now.
    void relistNote(const QString& noteId);
    void toggleNoteStar(const QString& noteId);
    // Writes a text file's whole content (text files are saved on every keystroke).
    void writeTextFile(const QString& noteId, const QString& text);
    void createNote(const QString& title, const QString& folderId);
    void createFolder(const QString& name, const std::optional<QString>& parentId);
    void renameNote(const QString& noteId, const QString& title);
    void renameFolder(const QString& folderId, const QString& name);
    void deleteNote(const QString& noteId);
    void deleteFolder(const QString& folderId);
    void restoreTrashNote(const QString& trashId);
    void restoreTrashFolder(const QString& trashId);
    // Asks "彻底删除…？删除后无法恢复。" first; only a yes deletes.
    void confirmPermanentlyDeleteTrashNote(const QString& trashId, QWidget* context);
    void confirmPermanentlyDeleteTrashFolder(const QString& trashId, QWidget* context);
    // Imports the droppable files of the items (folders skipped); says so on `context` when
    // there is none.
    void importFilesIntoFolder(const QString& folderId, const QStringList& paths, QWidget* context);
    // A pasted image (PNG bytes) as a new file in the folder.
    void importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes);
    // The local files named by the system clipboard ("text/uri-list").
    static QStringList clipboardFilePaths(const QMimeData* data);

signals:
    // A step failed; `message` says why, for a toast on `context`, or where the notes' toasts go
    // when there is none.
    void failed(const QString& message, QWidget* context = nullptr);
    // The page should reload the editor from the state (the open note changed on disk).
    void noteReloadRequested();

private:
    // Runs a disk step; a failure is reported as "prefix + error" and gives false.
    bool attempt(const QString& prefix, const std::function<void()>& step);
    void confirmPermanentDelete(const QString& title, const QString& name, QWidget* context,
                                std::function<void(WorkspaceControllerNotesActions&)> remove);
    // The open note is left: its unused assets are cleaned up.
    void leaveOpenNote();

    WorkspaceController& m_controller;
    NoteDraft& m_draft;
    QList<QPointer<NoteEditor>> m_editors;
    // The asset clean-up still running for each note left, by the note's id.
    QHash<QString, QFutureWatcherBase*> m_cleanups;
};

}  // namespace vantory
