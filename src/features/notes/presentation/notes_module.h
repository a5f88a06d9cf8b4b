#pragma once

#include "shell/kit/shell_module.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/presentation/note_changes.h"
#include "features/notes/presentation/note_draft.h"
#include "features/notes/presentation/notes_search_keeper.h"

#include <QFileSystemWatcher>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

class QLineEdit;

namespace vantory {
class WorkspaceController;
struct NoteSaveNotice;
}

namespace vantory {

class NotesPane;

enum class NotesSortMode { nameAsc, nameDesc, createdAsc, createdDesc };

// The notes module as the shell sees it: the notes route's page and pane, the "新建笔记" and
// "新建目录" tiles, and the notes view state: sort mode, trash mode and its selection, the
// highlighted search result. It holds the draft of the open note (NoteDraft), the notes
// search (NotesSearchKeeper) and the steps the user starts on the notes (NoteChanges) for the
// life of the shell, and shows their failures as toasts.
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
    // Once the start has settled, the note the page will open first is read and parsed on a
    // worker, so the page's first visit does not wait for it.
    void afterFirstFrame() override;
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
    // The steps on the notes the pane, the page and the prompts start; a failure becomes a toast.
    NoteChanges& changes() { return m_changes; }

    // Where the notes' toasts show: the pane, or the page before there is one.
    QWidget* toastContext() const;
    void setToastContext(QWidget* widget) { m_toastContext = widget; }

signals:
    // The page should reload the editor from the state (the open note changed on disk).
    void noteReloadRequested();

private:
    // A save found the note's file gone (it was written again) or changed by another program
    // (the user's text went beside it): says so, and in the second case shows the file as it is.
    void saveNoticed(const NoteSaveNotice& notice);
    // Watches the open note's file (and its folder, where a replaced file shows), so that a
    // change another program makes while nothing waits to be saved is checked at once.
    void watchOpenNote();
    void checkOpenNote();

    NoteDraft m_draft;
    NotesSearchKeeper m_searchKeeper;
    NoteChanges m_changes;
    NotesSortMode m_sortMode = NotesSortMode::nameAsc;
    bool m_showingTrash = false;
    QString m_selectedTrashNoteId;
    QString m_selectedTrashFolderId;
    int m_searchSelection = 0;
    QPointer<NotesPane> m_pane;
    QPointer<QLineEdit> m_searchField;
    bool m_focusNoteEditorPending = false;
    QPointer<QWidget> m_toastContext;
    bool m_pageMade = false;
    static constexpr int kFirstNoteAheadDelayMs = 1'000;
    QPointer<WorkspaceController> m_controller;
    QFileSystemWatcher m_noteWatch;
    QString m_watchedNoteId;
    QString m_watchedPath;
    // Changes come in bursts (a temp file written, then renamed): one check after the last.
    static constexpr int kNoteCheckDelayMs = 150;
    QTimer m_noteCheck;
};

}  // namespace vantory
