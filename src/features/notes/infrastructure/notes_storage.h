#pragma once

#include "features/notes/domain/note_models.h"
#include "core/support/json.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

#include <cstdint>
#include <optional>

// The notes tree under `<data root>/notes`: folders are directories, a native note is a
// `.note` file with its `.note.meta.json` side file and `.note.assets` folder, other files are
// shown as text or binary files, and `.trash` holds what the user deleted. Ids are paths
// relative to the data root; the notes folder itself is "__notes_root__".
//
// Every call is synchronous and changes the disk only through the shared storage helpers, so a
// kill at any step leaves each note whole and listed once. File-system failures throw
// StorageError.
namespace vantory {

// What a note's file held when the program last read or wrote it. A save replaces the file only
// while it still holds that: a file listed and left in place is known by its stamp, one the
// program wrote by the bytes it wrote.
struct NoteFileVersion {
    std::optional<StorageFs::Stamp> stamp;
    QByteArray bytes;

    // The version a state's text stands for: a listed file's stamp, or the text itself.
    static NoteFileVersion of(const NoteText& text);
    bool heldBy(const QByteArray& current, const StorageFs::Stamp& currentStamp) const;
};

// What the saves of one note know between them; whoever saves the note keeps it.
struct NoteSaveTrack {
    NoteFileVersion known;
    // Once the file was found changed by another program: the id of the copy beside it that
    // takes this edit (and every later save of it) instead.
    QString copyId;
};

// The files of a note's assets folder that nothing named when a clean-up looked, by their
// paths inside the folder, with the note's text they were looked for in.
struct NoteAssetSweep {
    QString dataRoot;
    QString noteId;
    NoteText content;
    QSet<QString> unnamed;
};

enum class NoteSaveOutcome {
    unchanged,   // the file already held the text
    written,
    recreated,   // the file had gone and was written again with the text
    keptAsCopy,  // the file was changed by another program and kept; the text went to the copy
    // Found by checkNoteOnDisk: another program changed the file the program had only read.
    changedOnDisk,
    // Found by checkNoteOnDisk: another program replaced what the program had saved; that went
    // to the copy.
    replacedKeptAsCopy,
};

class NotesModuleStorage {
public:
    NotesModuleStorage() = delete;

    // --- paths and names ---------------------------------------------------------------------

    static QString notesDirectory(const QString& dataRoot);
    // The notes folder for none or "__notes_root__", else the data root joined with the id.
    static QString directoryPathForFolder(const QString& dataRoot, const std::optional<QString>& folderId);
    static QString folderMetaFile(const QString& directory);
    static QString noteMetaFile(const QString& path);
    static QString trashEntryMetaFile(const QString& path);
    static QString noteAssetsDirectory(const QString& notePath);
    static QString noteAssetsDirectoryName(const QString& notePath);
    static QString relativePathFromRoot(const QString& root, const QString& path);
    static QString extensionOf(const QString& name);

    // Names the reader never lists: helper files, side files, assets folders, temp files.
    static bool isHiddenHelperFile(const QString& name);
    static NoteEntryKind kindOfFileName(const QString& name);
    // A file or folder name made from a user's title that the reader will list as it is:
    // cleaned by the shared rules, and never one of the names the notes tree hides or uses.
    // A file's extension stays last.
    static QString safeEntryName(const QString& title, const QString& extension = {});

    // An ISO 8601 text, or "date time" with a blank and no seconds; the current time otherwise.
    static QDateTime parseStoredDateTime(const QString& text);

    // --- reading -----------------------------------------------------------------------------

    // The whole tree; seeds the sample folders and notes into a notes folder with no visible
    // entry. Reading changes no note: an unreadable side file, a folder meta.json with a wrong
    // kind of value or a text file that is not UTF-8 is shown with defaults or replacement
    // characters and logged. Links are never followed. Each file is read once to tell that,
    // and its text is then left in the file: entries hold its path and stamp (NoteText).
    static NotesSnapshot read(const QString& dataRoot);
    static NoteEntry readNoteEntry(const QString& dataRoot, const QString& file, const QString& folderId,
                                   bool inTrash);
    // The same, for a file listed in `folder` (held open; `file` is its path), or as above
    // when `folder` is none.
    static NoteEntry readNoteEntryIn(const QString& dataRoot, const QString& file, const QString& folderId,
                                     bool inTrash, const StorageFs::OpenFolder* folder);
    static void seedDefaultContentIfEmpty(const QString& dataRoot, const QString& notesDirectory);
    // Puts right what a kill in the middle of a rename, a move to the trash or a restore left
    // behind, only from what the operation recorded before its first step: a rename or a
    // restore from its record (finished), an assets folder left beside a note moved to the trash
    // from that note's trash record (given back), and a trash record or side file that a trash
    // record shows to be the leftover of a move to the trash (removed). Nothing is placed on
    // what a note's content happens to name, and no other side file is removed; anything else
    // is logged and left alone. Run at load, before read.
    static void repairInterruptedMoves(const QString& dataRoot);

    static QString seedDocumentJson(const Json& blocks);
    static Json paragraphBlock(const QString& id, const QString& text);
    static Json headingBlock(const QString& id, const QString& text);

    // --- writing -----------------------------------------------------------------------------

    // Writes a note's text only when it differs from what is on disk, then its side file with
    // a new updatedAt (the stored createdAt is kept). Only a regular file is ever replaced, and
    // only while it still holds what track.known says; a file another program changed since is
    // left as it is and the text goes to "<title> (冲突副本)" beside it (track.copyId; a folder
    // that went too gives the notes folder), and so do later saves of the same track. A file
    // that went is written again when `recreate` is set (the caller knows the program did not
    // move it), else left gone. A text file that is not UTF-8 is never replaced: bytes that
    // could not be read as text would be lost. Assets are not cleaned here: see
    // cleanupNoteAssetsForContent.
    static NoteSaveOutcome saveNoteContent(const QString& dataRoot, const NoteEntry& entry, const QString& content,
                                           NoteSaveTrack& track, bool recreate);
    // Whether the note's file still holds what track.known says, for a note open with nothing
    // waiting to be saved. When another program has changed it since, the file is left as it is;
    // a text the program saved there (known by its bytes) goes to the copy a save's would, and
    // later saves of the track follow it (replacedKeptAsCopy); a text it only read is just
    // changedOnDisk. A file that went, or a track whose saves go to a copy already: unchanged.
    static NoteSaveOutcome checkNoteOnDisk(const QString& dataRoot, const NoteEntry& entry, NoteSaveTrack& track);
    // saveNoteContent against the entry's own text, never recreating; whether the note's file
    // was written.
    static bool writeNoteContent(const QString& dataRoot, const NoteEntry& entry, const QString& content);
    // Stores entry.starred in a native note's side file.
    static void writeNoteStar(const QString& dataRoot, const NoteEntry& entry);
    static void writeNativeMeta(const QString& sideFile, std::int64_t createdMicros, bool starred,
                                std::int64_t updatedMicros);

    // Renames the note, its side file and its assets folder, and points the content's asset
    // references at the new folder name. A note that cannot be rewritten (not UTF-8, not a JSON
    // object) keeps its bytes, and its assets folder keeps the name they point at. Returns the
    // new id (the old one when the file is gone).
    // The rename is recorded in the notes folder before its first step, so that a load after a
    // kill finishes it (repairInterruptedMoves).
    static QString renameNote(const QString& dataRoot, const NoteEntry& entry, const QString& title);
    static QString createFolder(const QString& dataRoot, const QString& name,
                                const std::optional<QString>& parentId = std::nullopt);

    // Paths inside the assets folder that the content refers to; none when the content is not
    // a document with a "blocks" list (then nothing may be deleted).
    static std::optional<QSet<QString>> extractReferencedNoteAssets(const QString& content,
                                                                     const QString& assetsDirectoryName);
    // Every text of a note, the JSON texts nested in texts included, with "\\" as "/"; none when
    // the note cannot be read whole (not a JSON object, or not valid UTF-8): then it keeps all.
    static std::optional<QStringList> noteTexts(const QString& content);
    // Whether one of the texts names the file at relativePath inside the assets folder. Any
    // text counts, whatever key or block kind holds it.
    static bool textsNameAsset(const QStringList& texts, const QString& assetsDirectoryName,
                               const QString& relativePath);
    // Deletes the assets the content no longer names. Call when the note is closed and at
    // start, never after an autosave: undo and cut-and-paste still need the files then.
    static void cleanupNoteAssetsForContent(const QString& noteFile, const QString& content);
    // What the controller calls when a note is closed (switched away from), with the state's
    // notes after the last save: deletes the files of that note's assets folder that nothing
    // names any more: not the note, not any note or text file of the tree (the trash included;
    // a note the state holds as a text by that text and by its file, which may say more), and
    // none of heldTexts, what the program holds beside the files (open drafts, undo steps,
    // its clipboard: an image cut from the note may be pasted elsewhere yet).
    static void cleanupNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot, const QString& noteId,
                                  const QStringList& heldTexts = {});
    // cleanupNoteAssets in two halves. What it would delete: it only reads (what it is given and
    // the files), so it may run on any thread; none when nothing may be deleted.
    static std::optional<NoteAssetSweep> unnamedNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot,
                                                           const QString& noteId, const QStringList& heldTexts = {});
    // Deletes the files found that are still there, then the folders left empty; files added
    // since are kept.
    static void removeNoteAssets(const NoteAssetSweep& sweep);
    // The same for every live native note of a fresh read, at start. Notes in the trash keep
    // their assets whole until they are deleted for good.
    static void cleanupUnreferencedAssets(const QString& dataRoot, const NotesSnapshot& snapshot);
    // The content with every reference to oldAssetsName/… pointing at newAssetsName/… instead.
    static QString rewriteAssetReferences(const QString& content, const QString& oldAssetsName,
                                          const QString& newAssetsName);

    // The note's own reference for an embed path pasted into it. `sourceDirectory` is the
    // folder of the note the path was copied from (absolute): a path naming a file inside
    // another note's assets folder there is copied into this note's assets folder, as an
    // imported file is, and the copy is named; anything else (a file of the note itself, an
    // address, an absolute path, a file outside every assets folder, a file that is gone) comes
    // back as it was. The note never depends on another note's files, which that note's
    // clean-up would delete once it no longer shows them.
    static QString adoptPastedAsset(const QString& dataRoot, const NoteEntry& entry, const QString& sourceDirectory,
                                    const QString& path);
    // Import failures throw a StorageError whose text is in the program's language.
    static QString importFileIntoNote(const QString& dataRoot, const NoteEntry& entry, const QString& sourcePath);
    static QString importClipboardImageIntoNote(const QString& dataRoot, const NoteEntry& entry,
                                                const QByteArray& pngBytes);

    // --- tree operations ---------------------------------------------------------------------

    static QString createNativeNote(const QString& dataRoot, const QString& title, const QString& folderId);
    // Moves the file with its side file and assets folder into the trash with a record. Ids
    // outside `notes/` or inside the trash are left alone (as by renameNote and renameFolder).
    static void deleteNote(const QString& dataRoot, const QString& noteId);
    static void deleteFolder(const QString& dataRoot, const QString& folderId);
    static QString renameFolder(const QString& dataRoot, const QString& folderId, const QString& newName);
    static QString importFileIntoFolder(const QString& dataRoot, const QString& folderId, const QString& sourcePath);
    static QString importClipboardImageIntoFolder(const QString& dataRoot, const QString& folderId,
                                                  const QByteArray& bytes);
    // Case-sensitive; "\" counts as "/".
    static bool pathIsInsideFolder(const QString& candidateId, const QString& folderId);

    // --- trash -------------------------------------------------------------------------------

    // Each acts on an entry lying directly in a ".trash" folder, the top one or one further
    // down, reached through real folders only; any other id is left alone.
    // Back to the recorded place, or the next free name there, the references to the assets
    // folder following its name as in a rename (and recorded the same way). A record whose path
    // does not lie inside `<data root>/notes` (or leads through a link) is refused with a
    // StorageError.
    static void restoreTrashNote(const QString& dataRoot, const QString& trashId);
    static void restoreTrashFolder(const QString& dataRoot, const QString& trashId);
    static void permanentlyDeleteTrashNote(const QString& dataRoot, const QString& trashId);
    static void permanentlyDeleteTrashFolder(const QString& dataRoot, const QString& trashId);
};

}  // namespace vantory
