#pragma once

#include "shell/kit/shell_module.h"
#include "features/notes/domain/note_models.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/domain/note_document.h"
#include "features/notes/domain/delta_lines.h"

#include <QPointer>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QFutureWatcherBase;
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

// What the page and the draft's save need of one note's content, read once per content: the
// document as stored, its editor delta, the block kinds it cannot save, and the counts.
struct NoteContentView {
    QString noteId;
    // The state's text the view was made from: a note whose text is left in its file keeps
    // matching it without a read for as long as the state holds that same text.
    NoteText content;
    NoteDocument document;
    RichTextDelta editorDelta = Json::array();
    QStringList unknownKinds;
    int words = 0;
    int lines = 0;
    // The content is what a save of the editor's own delta wrote.
    bool fromEditor = false;
    // Why the note cannot be edited as read: its file has gone or cannot be read (then the
    // document is empty), or it holds bytes that are not UTF-8. Empty when it can.
    QString readProblem;
};

// Why a file of the notes tree read as `text` cannot be edited without losing something: it
// has gone, cannot be read (`error`), or is not UTF-8. Empty when it can.
QString noteReadProblem(const std::optional<QString>& text, const QString& error, bool undecodable, bool gone);

// The notes module as the shell sees it: the notes route's page and pane, the "新建笔记" and
// "新建目录" tiles, and the notes view state: sort mode, trash mode and its selection, the
// highlighted search result, and the draft of the open note with its autosave.
//
// Every disk step the user starts goes through here; a failure is shown as a toast with the
// error and changes nothing else.
class NotesModule : public ShellModule {
    Q_OBJECT

public:
    static constexpr int kAutosaveMs = 400;
    static constexpr int kSearchWarmUpDelayMs = 100;  // after the pane is made or refreshed
    static constexpr int kSearchWarmUpSliceMs = 4;    // of work per event-loop turn
    // How long the search keeps what it made once nobody searches: the query is empty and the
    // pane hidden or its field without focus. Making it again takes the pool well under a
    // second, started as the field gets focus.
    static constexpr int kSearchReleaseDelayMs = 10'000;
    // Notes at least this long (UTF-16 units) get their search text made on a worker thread.
    static constexpr qsizetype kSearchTextOffThreadChars = 100'000;
    // The autosave of a note at least this long turns the editor's text into the file's text on
    // a worker thread.
    static constexpr qsizetype kSaveOffThreadChars = 100'000;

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

    // ---- note draft ----

    // The page reports every real edit of the open note; the draft is saved 400 ms after the
    // last one (or sooner, when the note is left).
    void noteEdited(const QString& noteId, const RichTextDelta& delta);
    // The same without taking the text now: the editor's delta is asked for when the draft is
    // written (a keystroke in a big note costs no export). None: the editor is gone.
    using DraftSource = std::function<std::optional<DeltaLines>()>;
    void noteEdited(const QString& noteId, DraftSource source);
    // Takes the pending draft's text from its source now; call before the source changes.
    void takeDraftFromSource();
    // A draft not yet handed to the controller: still to be taken, or being made into file text.
    bool hasPendingDraft() const { return m_draftNoteId.has_value() || m_saveJob != nullptr; }
    // Saves the pending draft now; nothing when there is none or it equals what is stored.
    void flushActiveNoteDraft();
    // Drops the draft of that note unsaved (it is being deleted).
    void dropDraftFor(const QString& noteId);
    // The view of the note's content as it is in the state; the last one is kept, so showing a
    // note again or after its own save reads nothing.
    const NoteContentView& contentView(const NoteEntry& note);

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

    // Prepares the notes search for the notes as they are now, in the background, unless it
    // already is or nobody is searching (the pane's field has neither focus nor text); the pane
    // asks after each refresh and when its field gets focus.
    void scheduleSearchWarmUp();
    // The pane was hidden: once the query is empty and the pane has stayed hidden for
    // kSearchReleaseDelayMs, the search lets go of what it made.
    void searchPaneHidden();
    // Nobody may be searching any more (the field lost focus, the query was cleared): if so,
    // the search lets go of what it made kSearchReleaseDelayMs later, unless a search starts.
    void searchMayRest();
    void setSearchReleaseDelay(int ms) { m_searchRelease.setInterval(ms); }
    // Waits for the notes' texts being made on worker threads (started now when nothing is kept)
    // and hands them to the search: what a search does first rather than make them all itself.
    void finishSearchPreparation();
    // The notes search of this shell: what it keeps goes with the shell (a data-root switch).
    NotesSearch& search() { return m_search; }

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
    void commitDraft();
    // The autosave: a big note's draft is made into file text on a worker thread, handed to the
    // controller when it is back; a small one is committed now.
    void autosaveDraft();
    // Waits for the draft being made into file text, if any, and hands it to the controller.
    void finishSaveJob();
    // A save found the note's file gone (it was written again) or changed by another program
    // (the user's text went beside it): says so, and in the second case shows the file as it is.
    void saveNoticed(const NoteSaveNotice& notice);
    struct ConvertedDraft;
    // Any thread: reads only what it is given.
    static ConvertedDraft convertDraft(const QString& id, const NoteText& baseContent,
                                       const std::shared_ptr<const NoteContentView>& stored, const DeltaLines& draft);
    void applyConvertedDraft(ConvertedDraft converted);
    std::shared_ptr<const NoteContentView> sharedContentView(const NoteEntry& note);
    // The open note is left: its draft is saved and its unused assets cleaned up.
    void leaveOpenNote();
    void warmSearchSlice();
    // Makes every note's search text on worker threads, when nothing is kept yet; once texts
    // are kept, the slices on this thread make only those of changed notes.
    void startSearchPreparation();
    struct SearchPreparation;
    // The user is searching or about to: the pane's field has focus or holds text.
    bool searchWanted() const;
    // A query is typed, or the shown pane's field has focus.
    bool searchInUse() const;
    void releaseSearchIfIdle();
    // The search's text of a big note just saved, made on a worker thread.
    void prepareSearchTextOf(const NoteEntry& note, const QString& content, const NoteDocument& document);

    NotesSearch m_search;
    NotesSortMode m_sortMode = NotesSortMode::nameAsc;
    bool m_showingTrash = false;
    QString m_selectedTrashNoteId;
    QString m_selectedTrashFolderId;
    int m_searchSelection = 0;
    QPointer<NotesPane> m_pane;
    QPointer<QLineEdit> m_searchField;
    bool m_focusNoteEditorPending = false;
    std::shared_ptr<const NoteContentView> m_contentView = std::make_shared<NoteContentView>();
    std::optional<QString> m_draftNoteId;
    DeltaLines m_draftLines;
    DraftSource m_draftSource;
    QTimer m_autosave;
    QFutureWatcherBase* m_saveJob = nullptr;
    QString m_saveJobNoteId;
    bool m_saveJobDropped = false;
    QTimer m_searchWarmUp;
    QTimer m_searchWarmUpDelay;
    QTimer m_searchRelease;
    std::unique_ptr<SearchPreparation> m_searchPreparation;
    int m_searchPreparationGeneration = 0;
    qsizetype m_searchWarmFrom = 0;
    int m_searchTextJobs = 0;
    QPointer<QWidget> m_toastContext;
    QPointer<WorkspaceController> m_controller;
};

}  // namespace vantory
