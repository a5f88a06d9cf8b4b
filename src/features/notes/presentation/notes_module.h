#pragma once

#include "shell/kit/shell_module.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/presentation/note_draft.h"
#include "features/notes/presentation/notes_search_keeper.h"

#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>
#include <optional>

class QLineEdit;
class QMimeData;

namespace vantory {
class WorkspaceController;
class WorkspaceControllerNotesActions;
struct NoteSaveNotice;
}

namespace vantory {

class NotesPane;

enum class NotesSortMode { nameAsc, nameDesc, createdAsc, createdDesc };

// The notes module as the shell sees it: the notes route's page and pane, the "新建笔记" and
// "新建目录" tiles, and the notes view state: sort mode, trash mode and its selection, the
// highlighted search result. It holds the draft of the open note (NoteDraft) and the notes
// search (NotesSearchKeeper) for the life of the shell.
//
// Every disk step the user starts goes through here, after the draft is saved; a failure is
// shown as a toast with the error and changes nothing else.
class NotesModule : public ShellModule {
    Q_OBJECT

public:
    explicit NotesModule(DesktopShellState& shell);
    ~NotesModule() override;
    static NotesModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;
    void flushPendingEdits() override;
    void globalSearchChanged(const QString& query) override;
    bool followsSearchTextOn(WorkspaceRoute route) const override;
    // Re-selects the notes route (so it is saved), selects the whole query and puts the caret in
    // the pane's search field.
    bool focusSearch() override;
    void routeEntered(WorkspaceRoute route) override;

    // ---- view state ----

    NotesSortMode sortMode() const { return m_sortMode; }
    void setSortMode(NotesSortMode mode);
    bool showingTrash() const { return m_showingTrash; }
    // Writes the draft first; leaving or entering the trash also clears the search text.
    void toggleTrash();
    const QString& selectedTrashNoteId() const { return m_selectedTrashNoteId; }
    const QString& selectedTrashFolderId() const { return m_selectedTrashFolderId; }
    // Selects one trashed entry or folder and clears the other selection.
    void selectTrashNote(const QString& id);
    void selectTrashFolder(const QString& id);
    // Keeps exactly one trash selection that exists, preferring entries; runs before refreshes.
    void syncTrashSelection(const WorkspaceState& state);
    // The trash list's order: newest first, equal times by name (letter case ignored).
    static QList<NoteFolder> trashFoldersInOrder(const WorkspaceState& state);
    static QList<NoteEntry> trashNotesInOrder(const WorkspaceState& state);
    int searchSelection() const { return m_searchSelection; }
    void setSearchSelection(int index);
    // The pane's search field, which Ctrl+F focuses; the pane registers it.
    QLineEdit* searchField() const;
    void setSearchField(QLineEdit* field);
    // Entering notes from another page asks for the note editor's focus once a note is shown.
    bool focusNoteEditorPending() const { return m_focusNoteEditorPending; }
    void setFocusNoteEditorPending(bool pending) { m_focusNoteEditorPending = pending; }

    // The draft of the open note; the page reports its edits there.
    NoteDraft& draft() { return m_draft; }
    // The notes search of this shell; the pane says when it is wanted.
    NotesSearchKeeper& searchKeeper() { return m_searchKeeper; }

    // ---- operations the pane and page start ----

    void activateNote(const QString& noteId);
    void activateFolder(const QString& folderId);
    void refreshNotesDirectory();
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
    // Imports the droppable files of the items (folders skipped); a toast when there is none.
    void importFilesIntoFolder(const QString& folderId, const QStringList& paths, QWidget* context);
    // A pasted image (PNG bytes) as a new file in the folder.
    void importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes);
    // The local files named by the system clipboard ("text/uri-list").
    static QStringList clipboardFilePaths(const QMimeData* data);

    QWidget* toastContext() const;
    void setToastContext(QWidget* widget) { m_toastContext = widget; }

signals:
    // The page should reload the editor from the state (the open note changed on disk).
    void noteReloadRequested();

private:
    void confirmPermanentDelete(const QString& title, const QString& name, QWidget* context,
                                std::function<void(WorkspaceControllerNotesActions&)> remove);
    // Runs a disk step; a failure becomes a toast "prefix + error" and false.
    bool attempt(const QString& prefix, const std::function<void()>& step);
    // A save found the note's file gone (it was written again) or changed by another program
    // (the user's text went beside it): says so, and in the second case shows the file as it is.
    void saveNoticed(const NoteSaveNotice& notice);
    // The open note is left: its draft is saved and its unused assets cleaned up.
    void leaveOpenNote();

    NoteDraft m_draft;
    NotesSearchKeeper m_searchKeeper;
    NotesSortMode m_sortMode = NotesSortMode::nameAsc;
    bool m_showingTrash = false;
    QString m_selectedTrashNoteId;
    QString m_selectedTrashFolderId;
    int m_searchSelection = 0;
    QPointer<NotesPane> m_pane;
    QPointer<QLineEdit> m_searchField;
    bool m_focusNoteEditorPending = false;
    QPointer<QWidget> m_toastContext;
    QPointer<WorkspaceController> m_controller;
};

}  // namespace vantory
