// The trash: moving entries into it, restoring them and deleting them for good.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/notes/domain/note_side_file.h"

namespace vantory {

using namespace notes_storage_detail;

namespace notes_storage_detail {

// As carryOutRename, from the trash: the side file without its trash record, the assets folder
// and the references first, then the note; its records in the trash go last. A note whose
// references cannot be rewritten keeps its bytes; its assets folder goes with it all the same,
// since the name its references point at may belong to the note that took its place, and the
// clean-up keeps every file of a note it cannot read whole.
QByteArray restoredSideFile(const QString& trashSide) {
    return QByteArray::fromStdString(encodePrettyJson(stripTrashRecord(StorageFs::readJsonIfExists(trashSide))));
}

void carryOutRestore(const QString& from, const QString& to, const QString& original, bool native, bool movesAssets) {
    const QString trashSide = NotesModuleStorage::noteMetaFile(from);
    const QString side = NotesModuleStorage::noteMetaFile(to);
    const bool noteMoved = !StorageFs::isRegularFile(from) && StorageFs::isRegularFile(to);
    StorageFs::createDirectories(parentOf(to));
    if (!noteMoved && StorageFs::isRegularFile(trashSide) && !existsAtAll(side)) {
        keepIfDamaged(trashSide);
        StorageFs::writeFileAtomically(side, restoredSideFile(trashSide));
    }
    const QString trashAssets = NotesModuleStorage::noteAssetsDirectory(from);
    const QString assets = NotesModuleStorage::noteAssetsDirectory(to);
    if (movesAssets && isRealDirectory(trashAssets) && !existsAtAll(assets)) {
        moveEntry(trashAssets, assets);
    }
    if (!noteMoved && native && movesAssets && isRealDirectory(assets)) {
        if (const std::optional<QByteArray> bytes = StorageFs::readTreeFile(from);
            bytes && referencesCanBeRewritten(*bytes)) {
            pointReferencesAt(from, *bytes, NotesModuleStorage::noteAssetsDirectoryName(original), to);
        }
    }
    if (StorageFs::isRegularFile(from) && !existsAtAll(to)) {
        moveEntry(from, to);
    }
    if (StorageFs::isRegularFile(to) && !StorageFs::isRegularFile(from)) {
        for (const QString& record : {trashSide, NotesModuleStorage::trashEntryMetaFile(from)}) {
            if (StorageFs::isRegularFile(record)) {
                StorageFs::removeFile(record);
            }
        }
    }
}

}  // namespace notes_storage_detail

// --- trash -----------------------------------------------------------------------------------

void NotesModuleStorage::deleteNote(const QString& dataRoot, const QString& noteId) {
    if (!isLiveEntryId(noteId)) {
        return;
    }
    const QString path = join(dataRoot, noteId);
    if (!StorageFs::isRegularFile(path)) {
        return;
    }
    const QString target = freePathIn(join(notesDirectory(dataRoot), kTrashName), nameOf(path), false);
    const std::int64_t now = Clock::nowMicros();
    const QString sideFile = noteMetaFile(path);
    const bool hasSide = StorageFs::isRegularFile(sideFile);
    // The record is written first and the file moved after it, so the entry is listed either
    // where it was or in the trash, never in neither.
    if (hasSide) {
        keepIfDamaged(sideFile);
        const Json side = StorageFs::readJsonIfExists(sideFile);
        StorageFs::writeFileAtomically(noteMetaFile(target),
                                       QByteArray::fromStdString(encodePrettyJson(withTrashRecord(side, now, noteId, "note"))));
    } else {
        StorageFs::writeFileAtomically(trashEntryMetaFile(target),
                                       serializeTrashRecord(now, noteId, QStringLiteral("note")).toUtf8());
    }
    moveEntry(path, target);
    if (isRealDirectory(noteAssetsDirectory(path))) {
        moveEntry(noteAssetsDirectory(path), noteAssetsDirectory(target));
    }
    if (hasSide) {
        StorageFs::removeFile(sideFile);
    }
}

void NotesModuleStorage::deleteFolder(const QString& dataRoot, const QString& folderId) {
    if (!isLiveEntryId(folderId)) {
        return;
    }
    const QString path = join(dataRoot, folderId);
    if (folderId.isEmpty() || folderId == kNotesRootId || !isRealDirectory(path)) {
        return;
    }
    const QString target = freePathIn(join(notesDirectory(dataRoot), kTrashName), nameOf(path), true);
    // The record goes into the folder's own meta.json before the move; a live folder ignores it.
    keepIfDamaged(folderMetaFile(path));
    const Json meta = StorageFs::readJsonIfExists(folderMetaFile(path));
    StorageFs::writeJsonIfChanged(folderMetaFile(path), withTrashRecord(meta, Clock::nowMicros(), folderId, "folder"));
    moveEntry(path, target);
}

void NotesModuleStorage::restoreTrashNote(const QString& dataRoot, const QString& trashId) {
    if (!isTrashEntryId(trashId)) {
        return;
    }
    // One that a kill left is finished first: a record describes one restore.
    finishRecordedRestore(dataRoot);
    if (!reachedThroughFoldersOnly(dataRoot, trashId)) {
        return;
    }
    const QString path = join(dataRoot, trashId);
    if (!StorageFs::isRegularFile(path)) {
        return;
    }
    const QString sideFile = noteMetaFile(path);
    const bool hasSide = StorageFs::isRegularFile(sideFile);
    const QString recordFile = hasSide ? sideFile : trashEntryMetaFile(path);
    const Json record = StorageFs::readJsonIfExists(recordFile);
    const QString former = recordedOriginalPath(record);
    if (former.isEmpty()) {
        return;
    }
    const QString wanted = checkedRestorePath(dataRoot, former);
    const QString target = freePathIn(parentOf(wanted), nameOf(wanted), false);
    const QString original = entryIdFor(dataRoot, wanted);
    // Recorded before the first step, as a rename is, so that a load after a kill finishes it:
    // under a numbered name the assets folder and the references change too. A trash record
    // that gives a place the restore could not be finished from would hide the note there.
    const MoveIntent intent{trashId, entryIdFor(dataRoot, target), original, isRealDirectory(noteAssetsDirectory(path))};
    if (!isRestoreTheProgramMakes(dataRoot, intent)) {
        throw StorageError(QStringLiteral("垃圾桶记录中的原位置不是可用的文件名，未恢复"), former);
    }
    StorageFs::writeFileAtomically(restoreIntentFile(dataRoot), encodeIntent(intent));
    carryOutRestore(path, target, original, kindOfFileName(nameOf(target)) == NoteEntryKind::nativeNote,
                    intent.movesAssets);
    StorageFs::removeFile(restoreIntentFile(dataRoot));
}

void NotesModuleStorage::restoreTrashFolder(const QString& dataRoot, const QString& trashId) {
    if (!isTrashEntryId(trashId) || !reachedThroughFoldersOnly(dataRoot, trashId)) {
        return;
    }
    const QString path = join(dataRoot, trashId);
    if (!isRealDirectory(path)) {
        return;
    }
    const Json record = StorageFs::readJsonIfExists(folderMetaFile(path));
    const QString former = recordedOriginalPath(record);
    if (former.isEmpty()) {
        return;
    }
    const QString wanted = checkedRestorePath(dataRoot, former);
    const QString target = freePathIn(parentOf(wanted), nameOf(wanted), true);
    moveEntry(path, target);
    StorageFs::writeJsonIfChanged(folderMetaFile(target), stripTrashRecord(record));
}

void NotesModuleStorage::permanentlyDeleteTrashNote(const QString& dataRoot, const QString& trashId) {
    if (!isTrashEntryId(trashId) || !reachedThroughFoldersOnly(dataRoot, trashId)) {
        return;
    }
    const QString path = join(dataRoot, trashId);
    if (!StorageFs::isRegularFile(path)) {
        return;
    }
    StorageFs::removeFile(path);
    if (StorageFs::isRegularFile(noteMetaFile(path))) {
        StorageFs::removeFile(noteMetaFile(path));
    }
    if (StorageFs::isRegularFile(trashEntryMetaFile(path))) {
        StorageFs::removeFile(trashEntryMetaFile(path));
    }
    StorageFs::removeTree(noteAssetsDirectory(path));
}

void NotesModuleStorage::permanentlyDeleteTrashFolder(const QString& dataRoot, const QString& trashId) {
    if (!isTrashEntryId(trashId) || !reachedThroughFoldersOnly(dataRoot, trashId)) {
        return;
    }
    const QString path = join(dataRoot, trashId);
    if (!isRealDirectory(path)) {
        return;
    }
    StorageFs::removeTree(path);
}

}  // namespace vantory
