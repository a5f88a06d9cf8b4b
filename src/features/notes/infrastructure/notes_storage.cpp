// Paths and names of the notes tree, and the helpers the storage's files share.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"

#include <QDebug>
#include <QFileInfo>
#include <QStringTokenizer>

#include <sys/stat.h>

namespace vantory {

using namespace notes_storage_detail;

namespace notes_storage_detail {

const QString kTrashName = QStringLiteral(".trash");
const QString kNoteExtension = QStringLiteral(".note");

QString join(const QString& base, const QString& part) {
    if (base.endsWith(QLatin1Char('/'))) {
        return base + part;
    }
    return base + QLatin1Char('/') + part;
}

QString parentOf(const QString& path) { return QFileInfo(path).path(); }
QString nameOf(const QString& path) { return StorageFs::entityName(path); }

bool isRealDirectory(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    return stamp.exists && S_ISDIR(stamp.type);
}
bool existsAtAll(const QString& path) { return StorageFs::stampOf(path).exists; }

// rename(2) of a file or folder with both parents fsynced.
void moveEntry(const QString& from, const QString& to) { StorageFs::moveDirectory(from, to); }

// A side file or folder meta.json that is not a JSON object may hold what someone else wrote:
// it is kept beside itself as a broken copy before anything replaces or removes it.
void keepIfDamaged(const QString& file) {
    if (StorageFs::isRegularFile(file) && StorageFs::readTreeJsonObject(file).unusable) {
        qWarning().noquote() << "[notes] unreadable file kept as" << StorageFs::keepBrokenCopy(file);
    }
}

QString numberedName(const QString& name, qint64 n, bool isDirectory) {
    if (n == 1) {
        return name;
    }
    const QString extension = isDirectory ? QString() : StorageFs::extensionOf(name);
    return name.left(name.size() - extension.size()) + QLatin1Char(' ') + QString::number(n) + extension;
}

// A name in dir for a file (with its side file and assets folder) or a folder: free of every
// entry of those names, so that nothing left over by a kill or another program is taken over.
// Names `unusable` refuses are passed over as if taken.
QString freeBundleName(const QString& dir, const QString& name, bool isDirectory,
                       const std::optional<QString>& keep,
                       const std::function<bool(const QString&)>& unusable) {
    for (qint64 n = 1;; ++n) {
        const QString candidate = numberedName(name, n, isDirectory);
        if (keep && candidate == *keep) {
            return candidate;
        }
        if (unusable && unusable(candidate)) {
            continue;
        }
        const QString path = join(dir, candidate);
        if (existsAtAll(path)) {
            continue;
        }
        if (!isDirectory && (existsAtAll(NotesModuleStorage::noteMetaFile(path)) ||
                             existsAtAll(NotesModuleStorage::trashEntryMetaFile(path)) ||
                             existsAtAll(NotesModuleStorage::noteAssetsDirectory(path)))) {
            continue;
        }
        return candidate;
    }
}

Json stripTrashRecord(Json map) {
    if (!map.is_object()) {
        return Json::object();
    }
    map.erase("trashedAt");
    map.erase("originalRelativePath");
    map.erase("kind");
    return map;
}

// A free path for name in dir, which is created first.
QString freePathIn(const QString& dir, const QString& name, bool isDirectory) {
    StorageFs::createDirectories(dir);
    return join(dir, freeBundleName(dir, name, isDirectory));
}

// Where a trash record says its entry came from; empty when it says nothing usable.
QString recordedOriginalPath(const Json& record) {
    return record.is_object() && record.contains("originalRelativePath") && record["originalRelativePath"].is_string()
               ? toQString(record["originalRelativePath"].get<std::string>()).trimmed()
               : QString();
}

// The restore target for a recorded id: inside `<root>/notes`, outside every trash, through no
// link. Anything else could move files out of the tree.
QString checkedRestorePath(const QString& dataRoot, const QString& recorded) {
    const QString cleaned = recorded.trimmed();
    const QStringList segments = cleaned.split(QLatin1Char('/'));
    bool valid = segments.size() >= 2 && segments.first() == QLatin1String("notes") && !cleaned.contains('\\');
    for (qsizetype i = 1; valid && i < segments.size(); ++i) {
        const QString& s = segments[i];
        valid = !s.isEmpty() && s != QLatin1String(".") && s != QLatin1String("..") && s != kTrashName;
    }
    if (!valid) {
        throw StorageError(QStringLiteral("垃圾桶记录指向笔记目录之外，未恢复"),
                           recorded);
    }
    QString path = dataRoot;
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        path = join(path, segments[i]);
        const StorageFs::Stamp stamp = StorageFs::stampOf(path);
        if (stamp.exists && !S_ISDIR(stamp.type)) {
            throw StorageError(QStringLiteral("恢复位置经过链接或文件，未恢复"), path);
        }
    }
    return join(dataRoot, cleaned);
}

// Tree operations only ever touch entries inside `<root>/notes` and outside every trash: a
// ".trash" folder is one wherever it stands.
bool isLiveEntryId(const QString& id) {
    // "notes/…" outside the trash, no empty, "." or ".." segment; checked on every note at start.
    qsizetype at = 0;
    for (const QStringView segment : qTokenize(id, u'/')) {
        if (segment.isEmpty() || segment == u"." || segment == u".." || (at == 0 && segment != u"notes") ||
            (at >= 1 && segment == kTrashName)) {
            return false;
        }
        ++at;
    }
    return at >= 2;
}

// Trash actions only ever touch entries lying directly in a trash folder, the top one or one
// further down ("notes/…/.trash/<name>"), never what a trashed folder holds.
bool isTrashEntryId(const QString& id) {
    const QStringList segments = id.split(QLatin1Char('/'));
    const qsizetype count = segments.size();
    if (count < 3 || segments.first() != QLatin1String("notes") || segments[count - 2] != kTrashName) {
        return false;
    }
    for (qsizetype i = 1; i < count; ++i) {
        const QString& segment = segments[i];
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..") ||
            (i < count - 2 && segment == kTrashName)) {
            return false;
        }
    }
    return true;
}

// Whether every folder on the way from the data root to the entry is a real folder: a trash
// reached through a link lies outside the tree.
bool reachedThroughFoldersOnly(const QString& dataRoot, const QString& id) {
    QString path = dataRoot;
    const QStringList segments = id.split(QLatin1Char('/'));
    for (qsizetype i = 0; i + 1 < segments.size(); ++i) {
        path = join(path, segments[i]);
        if (!isRealDirectory(path)) {
            return false;
        }
    }
    return true;
}

// The directory new entries go into: the notes folder or a live folder, nothing else.
QString targetFolderDirectory(const QString& dataRoot, const std::optional<QString>& folderId) {
    if (folderId && !folderId->isEmpty() && *folderId != kNotesRootId && !isLiveEntryId(*folderId)) {
        throw StorageError(QStringLiteral("Not a folder of the notes tree"), *folderId);
    }
    return NotesModuleStorage::directoryPathForFolder(dataRoot, folderId);
}

QString entryIdFor(const QString& dataRoot, const QString& path) {
    return StorageFs::relativePathFromRoot(dataRoot, path);
}

}  // namespace notes_storage_detail

namespace {

QStringList textExtensions() {
    return {".txt", ".md",  ".markdown", ".json", ".yaml", ".yml",  ".xml",   ".html",       ".css", ".js",
            ".sh",  ".bash", ".zsh",     ".fish", ".ps1",  ".bat",  ".cmd",   ".ts",         ".tsx", ".jsx",
            ".java", ".kt", ".swift",    ".properties", ".csv", ".log", ".note", ".py"};
}

}  // namespace

// --- paths and names -------------------------------------------------------------------------

QString NotesModuleStorage::notesDirectory(const QString& dataRoot) { return join(dataRoot, QStringLiteral("notes")); }

QString NotesModuleStorage::directoryPathForFolder(const QString& dataRoot, const std::optional<QString>& folderId) {
    if (!folderId || folderId->isEmpty() || *folderId == kNotesRootId) {
        return notesDirectory(dataRoot);
    }
    return join(dataRoot, *folderId);
}

QString NotesModuleStorage::folderMetaFile(const QString& directory) { return join(directory, QStringLiteral("meta.json")); }
QString NotesModuleStorage::noteMetaFile(const QString& path) { return StorageFs::sideMetaFile(path); }
QString NotesModuleStorage::trashEntryMetaFile(const QString& path) { return path + QStringLiteral(".trashmeta.json"); }
QString NotesModuleStorage::noteAssetsDirectory(const QString& notePath) { return notePath + QStringLiteral(".assets"); }

QString NotesModuleStorage::noteAssetsDirectoryName(const QString& notePath) {
    // The last non-empty segment, "/" and "\\" both separating.
    const auto separates = [](QChar c) { return c == u'/' || c == u'\\'; };
    qsizetype end = notePath.size();
    while (end > 0 && separates(notePath[end - 1])) {
        --end;
    }
    qsizetype begin = end;
    while (begin > 0 && !separates(notePath[begin - 1])) {
        --begin;
    }
    return notePath.mid(begin, end - begin) + QStringLiteral(".assets");
}

QString NotesModuleStorage::relativePathFromRoot(const QString& root, const QString& path) {
    return StorageFs::relativePathFromRoot(root, path);
}

QString NotesModuleStorage::extensionOf(const QString& name) { return StorageFs::extensionOf(name); }

bool NotesModuleStorage::isHiddenHelperFile(const QString& name) {
    const QString lower = name.toLower();
    if (lower == QLatin1String("meta.json") || lower == QLatin1String("root.meta.json") ||
        lower == QLatin1String(".ds_store") || lower == QLatin1String(".note-rename.json") ||
        lower == QLatin1String(".note-restore.json") || lower == QLatin1String(".note-create.json")) {
        return true;
    }
    for (const char* suffix : {".meta.json", ".trashmeta.json", ".icon.png", ".tmp", ".note.assets"}) {
        if (lower.endsWith(QLatin1String(suffix))) {
            return true;
        }
    }
    return false;
}

NoteEntryKind NotesModuleStorage::kindOfFileName(const QString& name) {
    const QString extension = extensionOf(name);
    if (extension == kNoteExtension) {
        return NoteEntryKind::nativeNote;
    }
    static const QStringList text = textExtensions();
    return text.contains(extension.toLower()) ? NoteEntryKind::textFile : NoteEntryKind::binaryFile;
}

QString NotesModuleStorage::safeEntryName(const QString& title, const QString& extension) {
    QString stem = StorageFs::sanitizeFileSystemName(title);
    const auto unsafe = [&](const QString& s) {
        const QString whole = s + extension;
        return isHiddenHelperFile(whole) || StorageFs::isReservedName(whole) ||
               whole.toLower() == kTrashName || whole.startsWith(QLatin1Char('.'));
    };
    // The shared rules already take care of leading dots and their own reserved names; what
    // is left here is hidden by its ending, so a mark at the end helps.
    while (unsafe(stem)) {
        stem += QLatin1Char('_');
    }
    return stem + extension;
}

QDateTime NotesModuleStorage::parseStoredDateTime(const QString& text) {
    if (const std::optional<IsoDateTime> parsed = parseIso8601(text)) {
        return localDateTimeFromMicros(parsed->epochMicros);
    }
    const QStringList parts = text.trimmed().split(QLatin1Char(' '));
    if (parts.size() == 2) {
        if (const std::optional<IsoDateTime> parsed =
                parseIso8601(parts[0] + QLatin1Char('T') + parts[1] + QStringLiteral(":00"))) {
            return localDateTimeFromMicros(parsed->epochMicros);
        }
    }
    return Clock::nowLocal();
}

}  // namespace vantory
