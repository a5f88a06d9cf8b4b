#pragma once

// What the files of the notes storage share between them; nothing outside
// features/notes/infrastructure includes this.

#include "features/notes/infrastructure/notes_storage.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <optional>

namespace vantory::notes_storage_detail {

extern const QString kTrashName;
extern const QString kNoteExtension;

// --- paths and entries (notes_storage.cpp) ----------------------------------------------------

QString join(const QString& base, const QString& part);
QString parentOf(const QString& path);
QString nameOf(const QString& path);
bool isRealDirectory(const QString& path);
bool existsAtAll(const QString& path);
void moveEntry(const QString& from, const QString& to);
void keepIfDamaged(const QString& file);
QString numberedName(const QString& name, qint64 n, bool isDirectory);
QString freeBundleName(const QString& dir, const QString& name, bool isDirectory,
                       const std::optional<QString>& keep = std::nullopt,
                       const std::function<bool(const QString&)>& unusable = {});
Json stripTrashRecord(Json map);
QString freePathIn(const QString& dir, const QString& name, bool isDirectory);
QString recordedOriginalPath(const Json& record);
QString checkedRestorePath(const QString& dataRoot, const QString& recorded);
bool isLiveEntryId(const QString& id);
bool isTrashEntryId(const QString& id);
bool reachedThroughFoldersOnly(const QString& dataRoot, const QString& id);
QString targetFolderDirectory(const QString& dataRoot, const std::optional<QString>& folderId);
QString entryIdFor(const QString& dataRoot, const QString& path);

// --- records of operations under way (notes_storage_repair.cpp) ------------------------------

// A rename or restore as recorded: the file's place before and after, for a restore the place
// it was trashed from, whose assets folder name its references carry, and whether the note's
// assets folder goes with it.
struct MoveIntent {
    QString from;
    QString to;
    QString original;
    bool movesAssets = false;
};

QString createIntentFile(const QString& dataRoot);
void finishRecordedCreate(const QString& dataRoot);
QString renameIntentFile(const QString& dataRoot);
QByteArray encodeIntent(const MoveIntent& intent);
void finishRecordedRename(const QString& dataRoot);
QString restoreIntentFile(const QString& dataRoot);
bool isRestoreTheProgramMakes(const QString& dataRoot, const MoveIntent& intent);
void finishRecordedRestore(const QString& dataRoot);

// --- carrying out a rename (notes_storage_write.cpp) ------------------------------------------

bool referencesCanBeRewritten(const QByteArray& bytes);
void pointReferencesAt(const QString& at, const QByteArray& bytes, const QString& referencedName, const QString& to);
void carryOutRename(const QString& from, const QString& to, bool native, bool movesAssets);

// --- carrying out a restore (notes_storage_trash.cpp) -----------------------------------------

QByteArray restoredSideFile(const QString& trashSide);
void carryOutRestore(const QString& from, const QString& to, const QString& original, bool native, bool movesAssets);

}  // namespace vantory::notes_storage_detail
