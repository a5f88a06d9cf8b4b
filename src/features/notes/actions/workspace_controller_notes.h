#pragma once

#include "features/notes/infrastructure/notes_storage.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vantory {

class WorkspaceController;

// A save of a note that did not go as a plain write: the note's file had gone and was written
// again, or another program had changed it and the text was kept beside it (copyId).
struct NoteSaveNotice {
    QString noteId;
    QString title;
    NoteSaveOutcome outcome = NoteSaveOutcome::written;
    QString copyId;
};

// The notes operations. The notes tree on disk is the truth and the state's four notes lists
// are a copy that a reload replaces: structural changes (create, rename, delete, restore,
// imports into folders) change the disk and then reload; content and star edits change the
// state at once and are written straight after; selection changes only change the state,
// which is persisted with the user-interface settings. Pages reach them as controller.notes().
//
// An id the lists do not hold changes nothing and returns an empty or false result; a failed
// disk step throws StorageError with the state as it was before, so the page can show it.
class WorkspaceControllerNotesActions : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceControllerNotesActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerNotesActions(const WorkspaceControllerNotesActions&) = delete;
    WorkspaceControllerNotesActions& operator=(const WorkspaceControllerNotesActions&) = delete;

    // Reads the tree and settles the selection: the preferred folder when it exists, else the
    // folder of the preferred note, else that of the most recently updated note, else the
    // first folder (or the notes root when there is none); the preferred note when it exists
    // ("" keeps none selected), else the newest note of that folder, else the newest note.
    // Open folders keep those that still exist, plus the active folder and its ancestors.
    void reloadNotesFromStorage(bool notify = true, const std::optional<QString>& preferredFolderId = std::nullopt,
                                const std::optional<QString>& preferredNoteId = std::nullopt);
    // A reload that keeps the current selection where it still exists.
    void refreshNotes();
    // The selection after a fresh read at start: the newest note and its folder. (Assets no
    // note refers to any more were removed by that read, once, and never after an autosave.)
    void settleAfterLoad();

    // ---- content ----

    // Stores the text of a note or text file; returns whether it differed from what the state
    // held. Unchanged text changes nothing, not even updatedAt, and writes nothing. The file is
    // replaced only while it holds what the program last read or wrote of it (see
    // NotesModuleStorage::saveNoteContent); a file that went is written again. Either case is
    // told by saveNoticed once the write is done.
    // `knownToDiffer`: the caller compared the text with the note's as it is now (off the UI
    // thread) and found them different; a long note's file is then not read again here.
    bool updateNoteContent(const QString& noteId, const QString& content, bool knownToDiffer = false);
    // Whether another program changed the note's file since the program last read or wrote it,
    // for the open note when nothing of it waits to be saved (its file changed, or it is left).
    // Runs on the writer, after the saves handed over before; a change is told by saveNoticed
    // (changedOnDisk, or replacedKeptAsCopy when what the program had saved was replaced and went
    // to the copy). With nobody connected the note is read again at once.
    void checkNoteOnDisk(const QString& noteId);
    // Lists the note again when its file is no longer the version listed, and notifies; whether
    // it was.
    bool relistNote(const QString& noteId);
    // After a save found the note changed by another program: what its saves knew is dropped,
    // and the tree is read again, so the note shows the file as it is and the copy is listed.
    void takeNoteFromDisk(const QString& noteId);
    void toggleNoteStar(const QString& noteId);
    // What the page calls when it leaves a note: the files of the note's assets folder that no
    // note of the tree and none of heldTexts (open drafts, undo steps, the program's clipboard)
    // refers to are deleted, in two halves so that the reading may leave the UI thread. The job
    // works out what to delete from the state as it is now; it reads only what it holds and the
    // files, so it may run on any thread. finishCloseNote deletes what it found, or nothing
    // when the note's text has changed, the note has moved or gone, or another root is open.
    std::function<std::optional<NoteAssetSweep>()> closeNoteJob(const QString& noteId, const QStringList& heldTexts) const;
    void finishCloseNote(const NoteAssetSweep& sweep);
    // The reference text the editor embeds; empty for an unknown note.
    QString importFileIntoNote(const QString& noteId, const QString& sourcePath);
    QString importClipboardImageIntoNote(const QString& noteId, const QByteArray& pngBytes);

    // ---- selection ----

    void setActiveFolder(const QString& folderId);
    void toggleFolder(const QString& folderId);
    // Selects the live note and its folder; an unknown id changes nothing.
    void toggleNote(const QString& noteId);

    // ---- tree ----

    // Each returns the new id and selects it; a blank title or name does nothing (empty id).
    QString createNote(const QString& title, const QString& folderId);
    QString createFolder(const QString& name, const std::optional<QString>& parentId);
    // A title equal to the current one (blanks around it ignored) does nothing.
    QString renameNote(const QString& noteId, const QString& title);
    QString renameFolder(const QString& folderId, const QString& name);
    void deleteNote(const QString& noteId);
    // A selection inside the folder moves to the most recently changed note outside it, with
    // that note's folder (the notes root and no note when there is none).
    void deleteFolder(const QString& folderId);
    void restoreTrashNote(const QString& trashId);
    void restoreTrashFolder(const QString& trashId);
    void permanentlyDeleteTrashNote(const QString& trashId);
    void permanentlyDeleteTrashFolder(const QString& trashId);
    // Copies the files into the folder one after another, then reloads once; the ids made.
    QStringList importFilesIntoFolder(const QString& folderId, const QStringList& sourcePaths);
    // Writes the PNG bytes as a new image file in the folder, then reloads; the id made.
    QString importClipboardImageIntoFolder(const QString& folderId, const QByteArray& pngBytes);

    // The state's lists as one snapshot.
    NotesSnapshot snapshot() const;

    static QString resolveNextActiveFolderId(const NotesSnapshot& snapshot,
                                             const std::optional<QString>& preferredFolderId,
                                             const std::optional<QString>& preferredNoteId);
    static QString resolveNextActiveNoteId(const NotesSnapshot& snapshot, const QString& activeFolderId,
                                           const std::optional<QString>& preferredNoteId);
    static QStringList expandedFolderIdsForSnapshot(const NotesSnapshot& snapshot, const QString& activeFolderId);

signals:
    // A save found the file gone or changed. With nobody connected, a changed file is taken as
    // it is at once (takeNoteFromDisk).
    void saveNoticed(const vantory::NoteSaveNotice& notice);

private:
    const NoteEntry* findNote(const QString& id) const;
    QString dataRoot() const;
    // The tree as read, with the selection settled; no notification.
    void applySnapshot(const NotesSnapshot& snapshot, const std::optional<QString>& preferredFolderId,
                       const std::optional<QString>& preferredNoteId);

    // The note's entry read anew when its file is no longer the version listed; whether it was.
    bool relistIfChanged(const QString& noteId);

    struct SaveTrackSlot;
    void reportSave(const NoteSaveNotice& notice, const std::shared_ptr<SaveTrackSlot>& slot);

    WorkspaceController& c;
    // Per note with saves handed to the writer: what they know of its file. A slot is used while
    // the state holds the text last handed over; a text read anew starts a fresh one.
    QHash<QString, std::shared_ptr<SaveTrackSlot>> m_saveTracks;
};

}  // namespace vantory
