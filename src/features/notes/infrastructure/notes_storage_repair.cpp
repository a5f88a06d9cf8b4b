// The records of operations under way, and the repair at load of what a kill left behind.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/notes/domain/note_side_file.h"

#include <QDebug>

#include <sys/stat.h>

namespace vantory {

using namespace notes_storage_detail;

namespace notes_storage_detail {

// A new note is two files, the note and its side file. The create is recorded before its first
// step, so that a load after a kill either gives the note its side file with the times it was
// made with, or finds no note: never a note whose times come from its file.
const QString kCreateIntentName = QStringLiteral(".note-create.json");

QString createIntentFile(const QString& dataRoot) {
    return join(NotesModuleStorage::notesDirectory(dataRoot), kCreateIntentName);
}

}  // namespace notes_storage_detail

namespace {

struct CreateIntent {
    QString note;
    QString digest;
    std::int64_t createdMicros = 0;
    std::int64_t updatedMicros = 0;
    bool starred = false;
};

std::optional<CreateIntent> createIntentOf(const Json& record) {
    const auto has = [&](const char* key, auto check) { return record.contains(key) && (record[key].*check)(); };
    if (!record.is_object() || !has("note", &Json::is_string) || !has("digest", &Json::is_string) ||
        !has("createdMicros", &Json::is_number_integer) || !has("updatedMicros", &Json::is_number_integer) ||
        !has("starred", &Json::is_boolean)) {
        return std::nullopt;
    }
    return CreateIntent{toQString(record["note"].get<std::string>()), toQString(record["digest"].get<std::string>()),
                        record["createdMicros"].get<std::int64_t>(), record["updatedMicros"].get<std::int64_t>(),
                        record["starred"].get<bool>()};
}

}  // namespace

namespace notes_storage_detail {

// Finishes the create a kill left recorded: a note that is there as it was written, without a
// side file, gets the one it was to have; anything else is left as it is. The record goes in any
// case.
void finishRecordedCreate(const QString& dataRoot) {
    const QString file = createIntentFile(dataRoot);
    if (!StorageFs::isRegularFile(file)) {
        return;
    }
    const std::optional<CreateIntent> intent = createIntentOf(StorageFs::readJsonIfExists(file));
    if (intent && isLiveEntryId(intent->note) && intent->note.endsWith(kNoteExtension) &&
        reachedThroughFoldersOnly(dataRoot, intent->note)) {
        const QString path = join(dataRoot, intent->note);
        const QString side = NotesModuleStorage::noteMetaFile(path);
        const std::optional<QByteArray> bytes =
            StorageFs::isRegularFile(path) ? StorageFs::readTreeFile(path) : std::nullopt;
        if (bytes && noteContentDigest(*bytes) == intent->digest && !existsAtAll(side)) {
            NotesModuleStorage::writeNativeMeta(side, intent->createdMicros, intent->starred, intent->updatedMicros);
            qWarning().noquote() << "[notes] finished an interrupted create:" << intent->note;
        }
    } else {
        qWarning().noquote() << "[notes] unusable create record ignored:"
                             << StorageFs::relativePathFromRoot(dataRoot, file);
    }
    StorageFs::removeFile(file);
}

// The rename under way, written before its first step and removed after its last, so that a
// load after a kill finishes it from what was meant rather than from what the files suggest.
const QString kRenameIntentName = QStringLiteral(".note-rename.json");

QString renameIntentFile(const QString& dataRoot) {
    return join(NotesModuleStorage::notesDirectory(dataRoot), kRenameIntentName);
}

QByteArray encodeIntent(const MoveIntent& intent) {
    Json json = Json::object();
    json["from"] = toStdString(intent.from);
    json["to"] = toStdString(intent.to);
    if (!intent.original.isEmpty()) {
        json["original"] = toStdString(intent.original);
    }
    json["assets"] = intent.movesAssets;
    return QByteArray::fromStdString(encodePrettyJson(json));
}

}  // namespace notes_storage_detail

namespace {

// Whether the tree lists an entry of this name: not one it hides, nor one the storage makes or
// sweeps away itself (a dot name, a leftover, a side file).
bool isListedName(const QString& name) {
    return !NotesModuleStorage::isHiddenHelperFile(name) && !StorageFs::isReservedName(name);
}

// The name numbering took `name` from ("a 2.note" from "a.note"), when it is a numbered one.
std::optional<QString> unnumberedName(const QString& name) {
    const QString extension = StorageFs::extensionOf(name);
    const QString stem = name.chopped(extension.size());
    const qsizetype blank = stem.lastIndexOf(QLatin1Char(' '));
    if (blank <= 0) {
        return std::nullopt;
    }
    bool ok = false;
    const qint64 n = stem.mid(blank + 1).toLongLong(&ok);
    const QString base = stem.left(blank) + extension;
    if (!ok || n < 2 || numberedName(base, n, false) != name) {
        return std::nullopt;
    }
    return base;
}

// Whether a rename could have given a file of `extension` this name: what a title becomes, or
// that numbered to be free, and none of the storage's own names.
bool isNameFromTitle(const QString& name, const QString& extension) {
    const auto fromTitle = [&](const QString& candidate) {
        return candidate.endsWith(extension) && isListedName(candidate) &&
               NotesModuleStorage::safeEntryName(candidate.chopped(extension.size()), extension) == candidate;
    };
    if (!isListedName(name)) {
        return false;
    }
    const std::optional<QString> base = unnumberedName(name);
    return fromTitle(name) || (base && fromTitle(*base));
}

// Whether `name` is what a free name for `wanted` in its folder can be: itself or numbered.
bool isFreeNameFor(const QString& name, const QString& wanted) {
    return isListedName(name) && (name == wanted || unnumberedName(name) == wanted);
}

MoveIntent moveIntentOf(const Json& record) {
    const auto text = [&](const char* key) {
        return record.contains(key) && record[key].is_string() ? toQString(record[key].get<std::string>())
                                                               : QString();
    };
    const bool assets = record.contains("assets") && record["assets"].is_boolean() && record["assets"].get<bool>();
    return {text("from"), text("to"), text("original"), assets};
}

// Whether the assets folders of a move's two places are as the move leaves them: one moving
// is in exactly one of them, in its new place once the note is there; one not moving has no
// folder at the new place.
bool assetsAsAMoveLeaves(const QString& oldAssets, const QString& newAssets, bool movesAssets, bool noteMoved) {
    if (!movesAssets) {
        return !existsAtAll(newAssets);
    }
    const bool atOld = existsAtAll(oldAssets);
    const bool atNew = existsAtAll(newAssets);
    return atOld != atNew && isRealDirectory(atOld ? oldAssets : newAssets) && (!noteMoved || atNew);
}

// Whether a side file a move copies is as the move leaves it: the copy is made before the note
// moves, holds `expected` (what the old one gives) while the old one stands, and the old one goes
// only once the note has moved.
bool sideFileAsAMoveLeaves(const QString& oldSide, const QString& newSide, bool noteMoved,
                           const std::function<QByteArray()>& expected) {
    const StorageFs::Stamp oldStamp = StorageFs::stampOf(oldSide);
    const StorageFs::Stamp newStamp = StorageFs::stampOf(newSide);
    if ((oldStamp.exists && !S_ISREG(oldStamp.type)) || (newStamp.exists && !S_ISREG(newStamp.type))) {
        return false;
    }
    if (!newStamp.exists) {
        return !(noteMoved && oldStamp.exists);
    }
    if (!oldStamp.exists) {
        return noteMoved;
    }
    return StorageFs::readTreeFile(newSide) == std::optional<QByteArray>(expected());
}

// Finishes the move a kill left recorded in `file`, when every name in the record is one the
// program could have written there and the files stand as the move leaves them at some step;
// otherwise nothing moves. The record goes in any case.
// `copiedSide` gives what the side file at the new place holds, made from the old one.
void finishRecordedMove(const QString& dataRoot, const QString& file, const char* what,
                        const std::function<bool(const MoveIntent&)>& usable,
                        const std::function<QByteArray(const QString&)>& copiedSide,
                        const std::function<void(const QString&, const QString&, const MoveIntent&, bool)>& carryOut) {
    if (!StorageFs::isRegularFile(file)) {
        return;
    }
    const MoveIntent intent = moveIntentOf(StorageFs::readJsonIfExists(file));
    if (usable(intent)) {
        const QString from = join(dataRoot, intent.from);
        const QString to = join(dataRoot, intent.to);
        const bool atFrom = StorageFs::isRegularFile(from);
        const bool noteMoved = !atFrom && StorageFs::isRegularFile(to);
        // Exactly one place holds the file and the other nothing at all.
        const bool oneOfTwo = atFrom != noteMoved && !existsAtAll(atFrom ? to : from) &&
                              !existsAtAll(NotesModuleStorage::trashEntryMetaFile(to));
        const QString oldSide = NotesModuleStorage::noteMetaFile(from);
        if (oneOfTwo &&
            assetsAsAMoveLeaves(NotesModuleStorage::noteAssetsDirectory(from),
                                NotesModuleStorage::noteAssetsDirectory(to), intent.movesAssets, noteMoved) &&
            sideFileAsAMoveLeaves(oldSide, NotesModuleStorage::noteMetaFile(to), noteMoved,
                                  [&] { return copiedSide(oldSide); })) {
            carryOut(from, to, intent, NotesModuleStorage::kindOfFileName(nameOf(to)) == NoteEntryKind::nativeNote);
            qWarning().noquote() << "[notes] finished an interrupted" << QLatin1String(what) + QLatin1Char(':')
                                 << intent.from << "->" << intent.to;
        } else {
            // Not as the move leaves the files: something else changed the folder since, or the
            // record was not the program's; nothing is moved.
            qWarning().noquote() << "[notes] interrupted" << what << "left as it is:" << intent.from << "->"
                                 << intent.to;
        }
    } else {
        qWarning().noquote() << "[notes] unusable" << what << "record ignored:"
                             << StorageFs::relativePathFromRoot(dataRoot, file);
    }
    StorageFs::removeFile(file);
}

// A usable rename record names two live entries of one folder reached through real folders only:
// one the tree lists, and one its title can give it.
bool isRenameTheProgramMakes(const QString& dataRoot, const MoveIntent& intent) {
    const QString folder = intent.from.section(QLatin1Char('/'), 0, -2);
    if (!isLiveEntryId(intent.from) || !isLiveEntryId(intent.to) || intent.from == intent.to ||
        folder != intent.to.section(QLatin1Char('/'), 0, -2)) {
        return false;
    }
    const QString fromName = nameOf(intent.from);
    if (!isListedName(fromName) || !isNameFromTitle(nameOf(intent.to), StorageFs::extensionOf(fromName))) {
        return false;
    }
    return reachedThroughFoldersOnly(dataRoot, intent.from);
}

}  // namespace

namespace notes_storage_detail {

void finishRecordedRename(const QString& dataRoot) {
    finishRecordedMove(
        dataRoot, renameIntentFile(dataRoot), "rename",
        [&](const MoveIntent& intent) { return isRenameTheProgramMakes(dataRoot, intent); },
        [](const QString& oldSide) { return StorageFs::readTreeFile(oldSide).value_or(QByteArray()); },
        [](const QString& from, const QString& to, const MoveIntent& intent, bool native) {
            carryOutRename(from, to, native, intent.movesAssets);
        });
}

// A restore from the trash is recorded the same way: where the note goes, and the place it was
// trashed from, whose assets folder name its references carry.
const QString kRestoreIntentName = QStringLiteral(".note-restore.json");

QString restoreIntentFile(const QString& dataRoot) {
    return join(NotesModuleStorage::notesDirectory(dataRoot), kRestoreIntentName);
}

// A usable restore record names an entry the trash lists and two live places that the notes
// folder reaches through real folders only: the place it was trashed from, a name the tree
// lists, and that name or that name numbered, of the same kind as the trashed file.
bool isRestoreTheProgramMakes(const QString& dataRoot, const MoveIntent& intent) {
    if (!isTrashEntryId(intent.from) || !reachedThroughFoldersOnly(dataRoot, intent.from) ||
        !isLiveEntryId(intent.to) || !isLiveEntryId(intent.original)) {
        return false;
    }
    const QString fromName = nameOf(intent.from);
    const QString toName = nameOf(intent.to);
    if (!isListedName(fromName) || !isListedName(nameOf(intent.original)) ||
        intent.to.section(QLatin1Char('/'), 0, -2) != intent.original.section(QLatin1Char('/'), 0, -2) ||
        !isFreeNameFor(toName, nameOf(intent.original)) ||
        StorageFs::extensionOf(toName) != StorageFs::extensionOf(fromName)) {
        return false;
    }
    try {
        checkedRestorePath(dataRoot, intent.to);
    } catch (const StorageError&) {
        return false;
    }
    return true;
}

void finishRecordedRestore(const QString& dataRoot) {
    finishRecordedMove(
        dataRoot, restoreIntentFile(dataRoot), "restore",
        [&](const MoveIntent& intent) { return isRestoreTheProgramMakes(dataRoot, intent); },
        [](const QString& trashSide) { return restoredSideFile(trashSide); },
        [](const QString& from, const QString& to, const MoveIntent& intent, bool native) {
            carryOutRestore(from, to, intent.original, native, intent.movesAssets);
        });
}

}  // namespace notes_storage_detail

// --- repair after a kill ----------------------------------------------------------------------

namespace {

const QString kAssetsSuffix = QStringLiteral(".assets");
const QString kSideSuffix = QStringLiteral(".meta.json");
const QString kTrashRecordSuffix = QStringLiteral(".trashmeta.json");

struct ScannedDirectory {
    QString path;
    QSet<QString> files;
    QSet<QString> directories;
    bool isTrash = false;
};

void scanLiveDirectories(const QString& dir, QList<ScannedDirectory>& out, bool isNotesRoot) {
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(dir);
    out.append({dir, QSet<QString>(listing.files.begin(), listing.files.end()),
                QSet<QString>(listing.directories.begin(), listing.directories.end()), false});
    for (const QString& name : listing.directories) {
        if (isNotesRoot && name == kTrashName) {
            const QString trash = join(dir, name);
            const StorageFs::TreeListing inTrash = StorageFs::listTreeDirectory(trash);
            out.append({trash, QSet<QString>(inTrash.files.begin(), inTrash.files.end()),
                        QSet<QString>(inTrash.directories.begin(), inTrash.directories.end()), true});
        } else if (!NotesModuleStorage::isHiddenHelperFile(name)) {
            scanLiveDirectories(join(dir, name), out, false);
        }
    }
}

bool isListedFile(const QString& name) { return !NotesModuleStorage::isHiddenHelperFile(name); }

QString trashedOwnerOf(const ScannedDirectory& trash, const QString& ownerId) {
    for (const QString& name : trash.files) {
        if (!isListedFile(name) || trash.directories.contains(name + kAssetsSuffix)) {
            continue;
        }
        const QString path = join(trash.path, name);
        const QString record = StorageFs::isRegularFile(NotesModuleStorage::noteMetaFile(path))
                                   ? NotesModuleStorage::noteMetaFile(path)
                                   : NotesModuleStorage::trashEntryMetaFile(path);
        if (recordedOriginalPath(StorageFs::readJsonIfExists(record)) == ownerId) {
            return name;
        }
    }
    return {};
}

// Whether a trash record names a live file that is still there: its move was cut short
// between writing the record and moving the file.
bool movedFileStillInPlace(const QString& dataRoot, const Json& record) {
    const QString original = recordedOriginalPath(record);
    return isLiveEntryId(original) && StorageFs::isRegularFile(join(dataRoot, original));
}

// Whether the trash holds the file recorded as trashed from ownerId, with a side file that is
// `side` with the trash record added: the move copied it there and was cut short before it
// removed the live one.
bool trashHoldsCopyOfSideFile(const ScannedDirectory& trash, const QString& ownerId, const Json& side) {
    for (const QString& name : trash.files) {
        if (!isListedFile(name) || !trash.files.contains(name + kSideSuffix)) {
            continue;
        }
        const Json record = StorageFs::readJsonIfExists(NotesModuleStorage::noteMetaFile(join(trash.path, name)));
        if (recordedOriginalPath(record) == ownerId && stripTrashRecord(record) == stripTrashRecord(side)) {
            return true;
        }
    }
    return false;
}

}  // namespace

void NotesModuleStorage::repairInterruptedMoves(const QString& dataRoot) {
    const QString notesDir = notesDirectory(dataRoot);
    if (!isRealDirectory(notesDir)) {
        return;
    }
    // A rename or a restore is finished from its own record; an assets folder is never handed
    // to a note because of what that note's content names (it may name another note's images).
    finishRecordedRename(dataRoot);
    finishRecordedRestore(dataRoot);
    finishRecordedCreate(dataRoot);
    QList<ScannedDirectory> dirs;
    scanLiveDirectories(notesDir, dirs, true);
    ScannedDirectory* trash = nullptr;
    for (ScannedDirectory& dir : dirs) {
        if (dir.isTrash) {
            trash = &dir;
        }
    }

    // Assets folders whose note is not beside them.
    for (ScannedDirectory& dir : dirs) {
        const QStringList directories(dir.directories.begin(), dir.directories.end());
        for (const QString& assetsName : directories) {
            if (!assetsName.endsWith(kNoteExtension + kAssetsSuffix)) {
                continue;
            }
            const QString ownerName = assetsName.chopped(kAssetsSuffix.size());
            if (dir.files.contains(ownerName)) {
                continue;
            }
            const QString assetsPath = join(dir.path, assetsName);
            const QString ownerPath = join(dir.path, ownerName);
            // Between the live tree and the trash the note is wherever its record says.
            if (!dir.isTrash && trash) {
                const QString ownerId = StorageFs::relativePathFromRoot(dataRoot, ownerPath);
                if (const QString trashed = trashedOwnerOf(*trash, ownerId); !trashed.isEmpty()) {
                    moveEntry(assetsPath, noteAssetsDirectory(join(trash->path, trashed)));
                    dir.directories.remove(assetsName);
                    trash->directories.insert(trashed + kAssetsSuffix);
                    qWarning().noquote() << "[notes] gave assets back to the trashed note"
                                         << StorageFs::relativePathFromRoot(dataRoot, join(trash->path, trashed));
                    continue;
                }
            }
            qWarning().noquote() << "[notes] assets folder without its note left alone:"
                                 << StorageFs::relativePathFromRoot(dataRoot, assetsPath);
        }
    }

    // A side file or trash record without the file of its name goes only when the program's own
    // trash record shows it to be what a move to the trash left when it was cut short: a record
    // in the trash whose file is still where it says it came from, or a live side file copied
    // into the record of the file trashed from its place. Anything else (another program's
    // "*.meta.json", a side file whose note has not arrived yet) is left alone.
    for (const ScannedDirectory& dir : dirs) {
        for (const QString& name : dir.files) {
            const bool record = dir.isTrash && name.endsWith(kTrashRecordSuffix);
            const bool side = !record && name.endsWith(kSideSuffix) && name.size() > kSideSuffix.size();
            if (!record && !side) {
                continue;
            }
            const QString owner = name.chopped(record ? kTrashRecordSuffix.size() : kSideSuffix.size());
            if (dir.files.contains(owner) || dir.directories.contains(owner + kAssetsSuffix) ||
                dir.directories.contains(owner)) {
                continue;
            }
            const QString path = join(dir.path, name);
            const Json content = StorageFs::readJsonIfExists(path);
            const QString ownerId = StorageFs::relativePathFromRoot(dataRoot, join(dir.path, owner));
            const bool leftover = dir.isTrash ? movedFileStillInPlace(dataRoot, content)
                                              : trash && trashHoldsCopyOfSideFile(*trash, ownerId, content);
            if (leftover) {
                StorageFs::removeFile(path);
            }
        }
    }
}

}  // namespace vantory
