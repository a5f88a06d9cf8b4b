/*
 * Keeps the controller's notes state and the note files under the data root in step. Tree
 * operations change storage first, then read the whole tree anew and pass it to applySnapshot,
 * which settles the selection and the open folders. Text edits go the other way: the state takes
 * them at once and a background job writes the file, guarded by a per-note save track that the job
 * shares with later saves. What a job finds is queued back to the controller's thread and ends in
 * reportSave. Note and folder ids are paths relative to the root, so a rename or move changes
 * them.
 */
#include "features/notes/actions/workspace_controller_notes.h"

#include "workspace/workspace_controller.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"

#include <QMetaMethod>
#include <QPointer>
#include <QSet>

#include <mutex>

#include <sys/stat.h>

namespace vantory {


namespace {

// Looks at live folders only, not at the trash. A caller that also accepts the notes root has to
// compare with kNotesRootId itself, as resolveNextActiveFolderId does.
bool hasFolder(const NotesSnapshot& snapshot, const QString& id) {
    return std::any_of(snapshot.folders.begin(), snapshot.folders.end(),
                       [&](const NoteFolder& f) { return f.id == id; });
}

// The result points into the list passed in and lasts only as long as that list stays unchanged;
// null when no note has the id.
const NoteEntry* noteIn(const QList<NoteEntry>& notes, const QString& id) {
    for (const NoteEntry& note : notes) {
        if (note.id == id) {
            return &note;
        }
    }
    return nullptr;
}

QString trimmedOrEmpty(const QString& text) { return text.trimmed(); }

}  // namespace

QString WorkspaceControllerNotesActions::dataRoot() const { return c.requireBoundRoot(); }

// Points into the state's own list, so it must not be used after a setState or reload. Methods
// that need a value later copy it out first, as toggleNote and renameNote do with folderId.
const NoteEntry* WorkspaceControllerNotesActions::findNote(const QString& id) const {
    return noteIn(c.state().notes, id);
}

NotesSnapshot WorkspaceControllerNotesActions::snapshot() const {
    const WorkspaceState& s = c.state();
    return {s.folders, s.notes, s.trashFolders, s.trashNotes};
}

// The first choice that still holds wins: the preferred folder, the preferred note's folder, the
// first note's folder, the first folder, the notes root. With folder "a" gone and preferred note
// "b/x" still listed in "b", the answer is "b".
QString WorkspaceControllerNotesActions::resolveNextActiveFolderId(const NotesSnapshot& snapshot,
                                                                   const std::optional<QString>& preferredFolderId,
                                                                   const std::optional<QString>& preferredNoteId) {
    if (preferredFolderId && (*preferredFolderId == kNotesRootId || hasFolder(snapshot, *preferredFolderId))) {
        return *preferredFolderId;
    }
    if (preferredNoteId) {
        if (const NoteEntry* note = noteIn(snapshot.notes, *preferredNoteId)) {
            return note->folderId;
        }
    }
    if (!snapshot.notes.isEmpty()) {
        return snapshot.notes.first().folderId;
    }
    return snapshot.folders.isEmpty() ? kNotesRootId : snapshot.folders.first().id;
}

// An empty preferred id and a missing one mean different things: empty keeps no note open, nullopt
// asks for a note to be picked.
QString WorkspaceControllerNotesActions::resolveNextActiveNoteId(const NotesSnapshot& snapshot,
                                                                 const QString& activeFolderId,
                                                                 const std::optional<QString>& preferredNoteId) {
    // setActiveFolder stores an empty id, and refreshNotes passes it back in here. Without this
    // case a refresh would open a note the user had not chosen.
    if (preferredNoteId && preferredNoteId->isEmpty()) {
        return {};
    }
    // The preferred note need not lie in activeFolderId. That is what lets createFolder select the
    // new folder while the open note stays open.
    if (preferredNoteId && noteIn(snapshot.notes, *preferredNoteId)) {
        return *preferredNoteId;
    }
    for (const NoteEntry& note : snapshot.notes) {
        if (note.folderId == activeFolderId) {
            return note.id;
        }
    }
    // No note sits directly in the active folder, so the first note of the tree is taken although
    // its folder is another one.
    return snapshot.notes.isEmpty() ? QString() : snapshot.notes.first().id;
}

// Walks from the active folder up through parentId and collects the folders that must be open for
// it to be visible, innermost first. For "a/b" under "a" under the root the result is "a/b", "a".
QStringList WorkspaceControllerNotesActions::expandedFolderIdsForSnapshot(const NotesSnapshot& snapshot,
                                                                         const QString& activeFolderId) {
    QStringList out;
    std::optional<QString> id = activeFolderId;
    // The check against `out` ends the walk if parent links form a loop; the root itself is never
    // collected.
    while (id && !id->isEmpty() && *id != kNotesRootId && !out.contains(*id)) {
        const auto it = std::find_if(snapshot.folders.begin(), snapshot.folders.end(),
                                     [&](const NoteFolder& f) { return f.id == *id; });
        if (it == snapshot.folders.end()) {
            break;
        }
        out.append(*id);
        id = it->parentId;
    }
    return out;
}

// Replaces the tree and the selection in one setState and tells nobody; notifying is left to the
// caller. The folder is resolved first because the choice of note depends on it.
void WorkspaceControllerNotesActions::applySnapshot(const NotesSnapshot& snapshot,
                                                    const std::optional<QString>& preferredFolderId,
                                                    const std::optional<QString>& preferredNoteId) {
    const QString folderId = resolveNextActiveFolderId(snapshot, preferredFolderId, preferredNoteId);
    const QString noteId = resolveNextActiveNoteId(snapshot, folderId, preferredNoteId);
    QStringList open;
    // Folders opened earlier stay open if they still exist under the same id. With "a" and "gone"
    // open and "a/b" becoming active, the result is "a", "a/b".
    for (const QString& id : c.state().openFolders) {
        if (hasFolder(snapshot, id) && !open.contains(id)) {
            open.append(id);
        }
    }
    for (const QString& id : expandedFolderIdsForSnapshot(snapshot, folderId)) {
        if (!open.contains(id)) {
            open.append(id);
        }
    }
    // Every text is read anew: what earlier saves knew of the files no longer applies.
    m_saveTracks.clear();
    c.setState(c.state().copyWith({.activeNoteId = noteId,
                                   .activeFolderId = folderId,
                                   .openFolders = open,
                                   .folders = snapshot.folders,
                                   .notes = snapshot.notes,
                                   .trashFolders = snapshot.trashFolders,
                                   .trashNotes = snapshot.trashNotes}));
}

// Does nothing while no root is bound. The preferred ids are wishes: applySnapshot falls back to
// others when they are not in the tree just read.
void WorkspaceControllerNotesActions::reloadNotesFromStorage(bool notify,
                                                             const std::optional<QString>& preferredFolderId,
                                                             const std::optional<QString>& preferredNoteId) {
    if (!c.boundRoot()) {
        return;
    }
    applySnapshot(NotesModuleStorage::read(dataRoot()), preferredFolderId, preferredNoteId);
    if (notify) {
        c.notifyAndPersist();
    }
}

// Reads the tree again and keeps the present selection where it still exists, including the state
// of having no note open.
void WorkspaceControllerNotesActions::refreshNotes() {
    reloadNotesFromStorage(true, c.state().activeFolderId, c.state().activeNoteId);
}

// Runs the loaded lists through applySnapshot without reading storage or notifying. With no
// preferences given, the first note and its folder become active, and open folders that no longer
// exist drop out.
void WorkspaceControllerNotesActions::settleAfterLoad() {
    // The read cleared unreferenced assets already (WorkspaceStore::readRoot).
    applySnapshot(snapshot(), std::nullopt, std::nullopt);
}

// ---- content ----------------------------------------------------------------------------------

struct WorkspaceControllerNotesActions::SaveTrackSlot {
    std::mutex mutex;  // the writer changes the track; the UI thread only makes the slot
    // Holds the file version the next save is compared against and the id of a copy, if one was
    // made. Once a job has the slot, use it only under the mutex.
    NoteSaveTrack track;
    bool reported = false;  // a copy was announced already
    // Tells whether the track still belongs to the note's text in the state: if the two no longer
    // share their text, the entry was replaced by other means and the track is stale.
    NoteText lastHandedOver;  // UI thread only
};

// Returns true when the text was taken into the state, which happens before the file is written.
// False means an unknown note, a binary file or an unchanged text; knownToDiffer spares the
// comparison of the two texts.
bool WorkspaceControllerNotesActions::updateNoteContent(const QString& noteId, const QString& content, bool knownToDiffer) {
    const NoteEntry* note = findNote(noteId);
    if (!note || note->kind == NoteEntryKind::binaryFile || (!knownToDiffer && note->content == content)) {
        return false;
    }
    // Checked before anything changes, so the state does not take a text that has no root to be
    // written to.
    if (!c.m_root) {
        throw StorageError(WorkspaceController::kNoRootMessage, QString());
    }
    std::shared_ptr<SaveTrackSlot>& slot = m_saveTracks[noteId];
    // The first save after a read starts a track from the version that was read. Later saves find
    // their predecessor's text in the entry and keep the slot, so the writer compares with what it
    // last wrote and not with the old listing.
    if (!slot || !slot->lastHandedOver.isSharedWith(note->content)) {
        slot = std::make_shared<SaveTrackSlot>();
        // Set without the lock because no job has this new slot yet.
        slot->track.known = NoteFileVersion::of(note->content);
    }
    // A working copy: the loop detaches it from the state's list, so `note` still points at the
    // old entry when the job captures it below.
    QList<NoteEntry> notes = c.state().notes;
    for (NoteEntry& entry : notes) {
        if (entry.id == noteId) {
            entry = entry.copyWith({.content = content, .updatedAt = currentTimestamp()});
            // Taken from the updated entry and not from `content`, because this is the object that
            // goes into the state and that the next call tests with isSharedWith.
            slot->lastHandedOver = entry.content;
        }
    }
    // The file is written on the writer thread (a long note's bytes and their sync would hold
    // the window); a newer text of the same note still waiting there replaces it. Operations
    // that move or delete the note wait for the writer first, so a file found gone was removed
    // by someone else and is written again.
    const QPointer<WorkspaceController> controller(&c);
    // The job owns copies of the root, the old entry and the slot pointer, so it doesn't read the
    // controller's state from the writer thread. The slot also outlives a clearing of m_saveTracks
    // while the job waits.
    c.writeInBackground(WorkspaceStoreNames::notes, QStringLiteral("note:") + noteId,
                        [this, controller, root = *c.m_root, entry = *note, content, slot] {
                            NoteSaveNotice notice{entry.id, entry.title, NoteSaveOutcome::written, {}};
                            {
                                // Held for the file work and for reading copyId, and released
                                // before anything is posted to the controller.
                                const std::lock_guard lock(slot->mutex);
                                notice.outcome =
                                    NotesModuleStorage::saveNoteContent(root, entry, content, slot->track, true);
                                notice.copyId = slot->track.copyId;
                            }
                            // A plain successful write stays silent; only these two outcomes need
                            // a word to the user or a new look at the disk.
                            if (notice.outcome == NoteSaveOutcome::recreated ||
                                notice.outcome == NoteSaveOutcome::keptAsCopy) {
                                QMetaObject::invokeMethod(
                                    controller.data(),
                                    [this, controller, notice, slot] {
                                        // The call is queued, so the controller may be gone by the
                                        // time it runs; `this` is used only after the check.
                                        if (controller) {
                                            reportSave(notice, slot);
                                        }
                                    },
                                    Qt::QueuedConnection);
                            }
                        });
    // The state changes without waiting for the job. A second edit made before the write therefore
    // builds on this text.
    c.setState(c.state().copyWith({.notes = notes}));
    c.notifyOnly();
    return true;
}

// Compares a native note's file with the version its track knows, on the writer thread, and
// reports through reportSave if they differ. Without a root it returns quietly, where
// updateNoteContent throws.
void WorkspaceControllerNotesActions::checkNoteOnDisk(const QString& noteId) {
    const NoteEntry* note = findNote(noteId);
    if (!note || note->kind != NoteEntryKind::nativeNote || !c.m_root) {
        return;
    }
    // The track of the saves handed over, so that a copy made here takes their later saves too;
    // else one for the text as read.
    std::shared_ptr<SaveTrackSlot>& slot = m_saveTracks[noteId];
    if (!slot || !slot->lastHandedOver.isSharedWith(note->content)) {
        slot = std::make_shared<SaveTrackSlot>();
        slot->track.known = NoteFileVersion::of(note->content);
        // Marks the new slot as belonging to the present text, so that the next updateNoteContent
        // keeps it, along with any copyId the check leaves in it.
        slot->lastHandedOver = note->content;
    }
    const QPointer<WorkspaceController> controller(&c);
    // The key differs from the "note:" key of saves, so a check does not take the place of a save
    // still waiting for the same note.
    c.writeInBackground(
        WorkspaceStoreNames::notes, QStringLiteral("note-check:") + noteId,
        [this, controller, root = *c.m_root, entry = *note, slot] {
            NoteSaveNotice notice{entry.id, entry.title, NoteSaveOutcome::unchanged, {}};
            {
                const std::lock_guard lock(slot->mutex);
                notice.outcome = NotesModuleStorage::checkNoteOnDisk(root, entry, slot->track);
                notice.copyId = slot->track.copyId;
            }
            if (notice.outcome == NoteSaveOutcome::unchanged) {
                return;
            }
            QMetaObject::invokeMethod(
                controller.data(),
                [this, controller, notice, slot, checked = entry.content] {
                    if (!controller) {
                        return;
                    }
                    // A text read anew or saved since has been compared on its own.
                    const NoteEntry* now = findNote(notice.noteId);
                    // Only changedOnDisk is dropped when the text has moved on or the note is
                    // gone; outcomes that made a copy are reported regardless.
                    if (notice.outcome == NoteSaveOutcome::changedOnDisk &&
                        (!now || !now->content.isSharedWith(checked))) {
                        return;
                    }
                    reportSave(notice, slot);
                },
                Qt::QueuedConnection);
        });
}

// Runs on the controller's thread. A listener on saveNoticed decides what to do with the notice;
// without one, a copy leads to reading the notes again and a changed file to listing that note
// again, while a recreated file needs nothing more.
void WorkspaceControllerNotesActions::reportSave(const NoteSaveNotice& notice,
                                                 const std::shared_ptr<SaveTrackSlot>& slot) {
    const bool copied =
        notice.outcome == NoteSaveOutcome::keptAsCopy || notice.outcome == NoteSaveOutcome::replacedKeptAsCopy;
    if (copied) {
        // Later saves of the same edit go to the same copy and are not announced again.
        if (std::exchange(slot->reported, true)) {
            // The flag belongs to the slot, so the first copy passes and later ones stop here. A
            // note that gets a new slot can announce a copy again.
            return;
        }
    }
    if (isSignalConnected(QMetaMethod::fromSignal(&WorkspaceControllerNotesActions::saveNoticed))) {
        emit saveNoticed(notice);
    } else if (copied) {
        takeNoteFromDisk(notice.noteId);
    } else if (notice.outcome == NoteSaveOutcome::changedOnDisk) {
        relistNote(notice.noteId);
    }
}

// Gives up the text in the state for the one on disk by reading the whole tree. The track is
// removed here as well because refreshNotes returns early when no root is bound.
void WorkspaceControllerNotesActions::takeNoteFromDisk(const QString& noteId) {
    m_saveTracks.remove(noteId);
    refreshNotes();
}

// The star is written first, so a failing write leaves the state as it was. The entry keeps its
// text object, so the note's save track stays valid.
void WorkspaceControllerNotesActions::toggleNoteStar(const QString& noteId) {
    const NoteEntry* note = findNote(noteId);
    if (!note) {
        return;
    }
    NoteEntry toggled = *note;
    toggled.starred = !toggled.starred;
    toggled.trashedAt.clear();
    NotesModuleStorage::writeNoteStar(dataRoot(), toggled);
    QList<NoteEntry> notes = c.state().notes;
    for (NoteEntry& entry : notes) {
        if (entry.id == noteId) {
            entry = toggled;
        }
    }
    c.setState(c.state().copyWith({.notes = notes}));
    c.notifyOnly();
}

// Builds the search for assets the note no longer names as a job that can run away from the UI
// thread: the root, the lists and the held texts are captured by value when this is called. Its
// result is meant for finishCloseNote, which does the removing. An unknown note gives a job that
// returns nullopt.
std::function<std::optional<NoteAssetSweep>()> WorkspaceControllerNotesActions::closeNoteJob(const QString& noteId,
                                                                                           const QStringList& heldTexts) const {
    if (!findNote(noteId)) {
        return [] { return std::optional<NoteAssetSweep>(); };
    }
    return [root = dataRoot(), notes = snapshot(), noteId, heldTexts] {
        return NotesModuleStorage::unnamedNoteAssets(root, notes, noteId, heldTexts);
    };
}

void WorkspaceControllerNotesActions::finishCloseNote(const NoteAssetSweep& sweep) {
    const NoteEntry* note = findNote(sweep.noteId);
    // The files were judged against this text of this note in this root; after any change to
    // them what was unnamed may be named now.
    if (!note || !note->content.isSharedWith(sweep.content) || dataRoot() != sweep.dataRoot) {
        return;
    }
    NotesModuleStorage::removeNoteAssets(sweep);
}

// Returns an empty string for an unknown note. The state is left alone: the import itself adds
// nothing to the note's text or to the tree.
QString WorkspaceControllerNotesActions::importFileIntoNote(const QString& noteId, const QString& sourcePath) {
    const NoteEntry* note = findNote(noteId);
    return note ? NotesModuleStorage::importFileIntoNote(dataRoot(), *note, sourcePath) : QString();
}

QString WorkspaceControllerNotesActions::importClipboardImageIntoNote(const QString& noteId,
                                                                      const QByteArray& pngBytes) {
    const NoteEntry* note = findNote(noteId);
    return note ? NotesModuleStorage::importClipboardImageIntoNote(dataRoot(), *note, pngBytes) : QString();
}

// ---- selection --------------------------------------------------------------------------------

void WorkspaceControllerNotesActions::setActiveFolder(const QString& folderId) {
    // Selecting a folder closes the open note by storing an empty id, which later refreshes
    // respect. The folder is opened too, but its parents are not.
    QStringList open = c.state().openFolders;
    if (!open.contains(folderId)) {
        open.append(folderId);
    }
    c.setState(c.state().copyWith({.activeNoteId = QString(), .activeFolderId = folderId, .openFolders = open}));
    c.notifyAndPersist();
}

// Changes only what is expanded, not the selection. If the active folder or one of its parents is
// collapsed, the next applySnapshot opens it again.
void WorkspaceControllerNotesActions::toggleFolder(const QString& folderId) {
    QStringList open = c.state().openFolders;
    if (open.contains(folderId)) {
        open.removeAll(folderId);
    } else {
        open.append(folderId);
    }
    c.setState(c.state().copyWith({.openFolders = open}));
    c.notifyAndPersist();
}

void WorkspaceControllerNotesActions::toggleNote(const QString& noteId) {
    const NoteEntry* note = findNote(noteId);
    if (!note) {
        return;
    }
    // Copied now because relistIfChanged may replace the list that `note` points into.
    const QString folderId = note->folderId;
    // A file changed by another program since the tree was read is listed again as it opens,
    // so that the page shows, and the note's saves compare against, the same version.
    relistIfChanged(noteId);
    c.setState(c.state().copyWith({.activeNoteId = noteId, .activeFolderId = folderId}));
    // Also announces an entry that relistIfChanged replaced, since that method does not notify.
    c.notifyAndPersist();
}

// Compares the file's stamp with the one taken when its text was listed and, if they differ,
// replaces this one entry. Returns true only if it did; notifying is up to the caller.
bool WorkspaceControllerNotesActions::relistIfChanged(const QString& noteId) {
    const NoteEntry* note = findNote(noteId);
    // An unknown note, or a text without a listed stamp, leaves nothing to compare and is left as
    // it is.
    const std::optional<StorageFs::Stamp> listed = note ? note->content.listedStamp() : std::nullopt;
    if (!listed || !c.boundRootPath()) {
        return false;
    }
    const QString root = *c.boundRootPath();
    const QString path = root + QLatin1Char('/') + noteId;
    const StorageFs::Stamp now = StorageFs::stampOf(path);
    // A file that is missing or is no longer a regular file keeps its listed text; only a readable
    // newer version should take its place.
    if (!now.exists || !S_ISREG(now.type) || now == *listed) {
        return false;
    }
    try {
        const NoteEntry fresh = NotesModuleStorage::readNoteEntry(root, path, note->folderId, false);
        QList<NoteEntry> notes = c.state().notes;
        for (NoteEntry& entry : notes) {
            if (entry.id == noteId) {
                // The fresh text is not the one last handed to the writer, so the next save starts
                // a new track from this version.
                entry = fresh;
            }
        }
        c.setState(c.state().copyWith({.notes = notes}));
        return true;
    } catch (const StorageError& error) {
        // A failed read is logged and the old entry stays, so opening the note goes on with the
        // text already listed.
        qWarning().noquote() << "[notes]" << error.what();
        return false;
    }
}

bool WorkspaceControllerNotesActions::relistNote(const QString& noteId) {
    if (!relistIfChanged(noteId)) {
        return false;
    }
    c.notifyOnly();
    return true;
}

// ---- tree -------------------------------------------------------------------------------------

QString WorkspaceControllerNotesActions::createNote(const QString& title, const QString& folderId) {
    // A title of nothing but spaces creates no file and returns an empty id.
    const QString trimmed = trimmedOrEmpty(title);
    if (trimmed.isEmpty()) {
        return {};
    }
    const QString id = NotesModuleStorage::createNativeNote(dataRoot(), trimmed, folderId);
    // The new id is passed as the preferred note, so the note just made becomes the open one.
    reloadNotesFromStorage(true, folderId, id);
    return id;
}

QString WorkspaceControllerNotesActions::createFolder(const QString& name, const std::optional<QString>& parentId) {
    const QString trimmed = trimmedOrEmpty(name);
    if (trimmed.isEmpty()) {
        return {};
    }
    const QString id = NotesModuleStorage::createFolder(dataRoot(), trimmed, parentId);
    // The new folder is selected; the open note stays open.
    reloadNotesFromStorage(true, id, c.state().activeNoteId);
    return id;
}

QString WorkspaceControllerNotesActions::renameNote(const QString& noteId, const QString& title) {
    const NoteEntry* note = findNote(noteId);
    const QString trimmed = trimmedOrEmpty(title);
    // An empty result means nothing was renamed, which includes a title that differs only in
    // surrounding spaces.
    if (!note || trimmed.isEmpty() || trimmed == note->title.trimmed()) {
        return {};
    }
    const QString folderId = note->folderId;
    const QString id = NotesModuleStorage::renameNote(dataRoot(), *note, trimmed);
    // The reload must get the new id; the old one is no longer in the tree and another note would
    // be opened.
    reloadNotesFromStorage(true, folderId, id);
    return id;
}

QString WorkspaceControllerNotesActions::renameFolder(const QString& folderId, const QString& name) {
    const QString trimmed = trimmedOrEmpty(name);
    if (trimmed.isEmpty() || !hasFolder(snapshot(), folderId)) {
        return {};
    }
    const QString id = NotesModuleStorage::renameFolder(dataRoot(), folderId, trimmed);
    // Notes below the folder change their ids with it; the folder under its new name is the
    // one selected afterwards, and the open note stays open.
    QString noteId = c.state().activeNoteId;
    // Swaps the folder's part of the path and keeps the rest. If "a" becomes "b", the note "a/x"
    // keeps "/x" from position 1 and turns into "b/x".
    if (NotesModuleStorage::pathIsInsideFolder(noteId, folderId)) {
        noteId = id + noteId.mid(folderId.size());
    }
    QStringList open = c.state().openFolders;
    for (QString& openId : open) {
        if (NotesModuleStorage::pathIsInsideFolder(openId, folderId)) {
            openId = id + openId.mid(folderId.size());
        }
    }
    // Must come before the reload: applySnapshot drops open ids it cannot find, so subfolders
    // under their old paths would end up collapsed.
    c.setState(c.state().copyWith({.openFolders = open}));
    reloadNotesFromStorage(true, id, noteId);
    return id;
}

void WorkspaceControllerNotesActions::deleteNote(const QString& noteId) {
    if (!findNote(noteId)) {
        return;
    }
    NotesModuleStorage::deleteNote(dataRoot(), noteId);
    const QString active = c.state().activeNoteId;
    // Deleting the open note passes nullopt, so another is picked, first from the active folder.
    // Otherwise the open note stays, and an empty id still means none.
    reloadNotesFromStorage(true, c.state().activeFolderId, active == noteId ? std::nullopt : std::optional(active));
}

void WorkspaceControllerNotesActions::deleteFolder(const QString& folderId) {
    if (!hasFolder(snapshot(), folderId)) {
        return;
    }
    // The next selection is worked out before the deletion, while the state still lists the
    // folder's notes. A selection outside the folder is passed on unchanged.
    const WorkspaceState& s = c.state();
    std::optional<QString> nextFolder = s.activeFolderId;
    std::optional<QString> nextNote = s.activeNoteId;
    // A selection inside the folder moves to the most recently changed note outside it, with
    // that note's folder; with none outside, to the notes root.
    if (NotesModuleStorage::pathIsInsideFolder(s.activeFolderId, folderId) ||
        NotesModuleStorage::pathIsInsideFolder(s.activeNoteId, folderId)) {
        const auto outside = std::find_if(s.notes.begin(), s.notes.end(), [&](const NoteEntry& note) {
            return !NotesModuleStorage::pathIsInsideFolder(note.id, folderId);
        });
        const bool found = outside != s.notes.end();
        // With "a/x" open and the notes "a/x", "b/y", deleting "a" selects "b" and "b/y". The
        // values are copied out because the reload replaces the list `outside` points into.
        nextFolder = found ? outside->folderId : kNotesRootId;
        nextNote = found ? std::optional(outside->id) : std::nullopt;
    }
    NotesModuleStorage::deleteFolder(dataRoot(), folderId);
    reloadNotesFromStorage(true, nextFolder, nextNote);
}

// The restored note shows up through the refresh but is not selected; the present selection stays.
void WorkspaceControllerNotesActions::restoreTrashNote(const QString& trashId) {
    NotesModuleStorage::restoreTrashNote(dataRoot(), trashId);
    refreshNotes();
}

void WorkspaceControllerNotesActions::restoreTrashFolder(const QString& trashId) {
    NotesModuleStorage::restoreTrashFolder(dataRoot(), trashId);
    refreshNotes();
}

// The refresh brings the trash lists up to date as well. The selection is resolved from live notes
// and folders alone, so emptying the trash does not move it.
void WorkspaceControllerNotesActions::permanentlyDeleteTrashNote(const QString& trashId) {
    NotesModuleStorage::permanentlyDeleteTrashNote(dataRoot(), trashId);
    refreshNotes();
}

void WorkspaceControllerNotesActions::permanentlyDeleteTrashFolder(const QString& trashId) {
    NotesModuleStorage::permanentlyDeleteTrashFolder(dataRoot(), trashId);
    refreshNotes();
}

QStringList WorkspaceControllerNotesActions::importFilesIntoFolder(const QString& folderId,
                                                                   const QStringList& sourcePaths) {
    QStringList made;
    try {
        // Imports in the given order and stops at the first failure. If the third of five fails,
        // two are in the folder, the last two are not tried, and the caller gets the exception
        // instead of the ids.
        for (const QString& source : sourcePaths) {
            made.append(NotesModuleStorage::importFileIntoFolder(dataRoot(), folderId, source));
        }
    } catch (...) {
        // What was copied before the failure is listed all the same.
        refreshNotes();
        throw;
    }
    refreshNotes();
    return made;
}

// A single import leaves nothing half done to list, so unlike importFilesIntoFolder it refreshes
// only after success. The image is listed but not opened.
QString WorkspaceControllerNotesActions::importClipboardImageIntoFolder(const QString& folderId,
                                                                        const QByteArray& pngBytes) {
    const QString id = NotesModuleStorage::importClipboardImageIntoFolder(dataRoot(), folderId, pngBytes);
    refreshNotes();
    return id;
}

}  // namespace vantory
