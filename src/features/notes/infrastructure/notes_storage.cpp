#include "features/notes/infrastructure/notes_storage.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "core/support/json_nesting.h"
#include "features/notes/domain/note_side_file.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QStringDecoder>
#include <QStringTokenizer>
#include <QUrl>

#include <algorithm>
#include <numeric>
#include <vector>

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

namespace vantory {

namespace {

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

void requireRegularFileOrNothing(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    if (stamp.exists && !S_ISREG(stamp.type)) {
        throw StorageError(QStringLiteral("Not a regular file, left unchanged"), path, EEXIST);
    }
}

// A side file or folder meta.json that is not a JSON object may hold what someone else wrote:
// it is kept beside itself as a broken copy before anything replaces or removes it.
void keepIfDamaged(const QString& file) {
    if (StorageFs::isRegularFile(file) && StorageFs::readTreeJsonObject(file).unusable) {
        qWarning().noquote() << "[notes] unreadable file kept as" << StorageFs::keepBrokenCopy(file);
    }
}

QString decodeText(const QByteArray& bytes, const QString& dataRoot, const QString& file) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, file)
                             << "is not UTF-8; shown with replacement characters";
    }
    return text;
}

QString timestampOfMicros(std::int64_t micros) { return formatTaskTimestamp(localDateTimeFromMicros(micros)); }

std::int64_t modifiedMicros(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    return std::int64_t(stamp.modifiedSeconds) * 1'000'000 + stamp.modifiedNanoseconds / 1000;
}

QString changeTimeOf(const QString& path) {
    struct stat st {};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0) {
        return currentTimestamp();
    }
    return timestampOfMicros(std::int64_t(st.st_ctim.tv_sec) * 1'000'000 + st.st_ctim.tv_nsec / 1000);
}

// Entry side-file times: a value without a zone shows as written, one with a zone as UTC.
std::optional<QString> entryTimeLabel(const QString& text) {
    const std::optional<IsoDateTime> parsed = parseIso8601Fields(text);
    if (!parsed) {
        return std::nullopt;
    }
    // The fields as they are: a value in UTC needs no time zone to be shown.
    return formatTaskTimestamp(QDateTime(parsed->date, parsed->time, Qt::UTC));
}

QString storedTimeLabel(const QString& text, const QString& fallback) {
    if (text.trimmed().isEmpty()) {
        return fallback;
    }
    return formatTaskTimestamp(NotesModuleStorage::parseStoredDateTime(text));
}

QStringList textExtensions() {
    return {".txt", ".md",  ".markdown", ".json", ".yaml", ".yml",  ".xml",   ".html",       ".css", ".js",
            ".sh",  ".bash", ".zsh",     ".fish", ".ps1",  ".bat",  ".cmd",   ".ts",         ".tsx", ".jsx",
            ".java", ".kt", ".swift",    ".properties", ".csv", ".log", ".note", ".py"};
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
                       const std::optional<QString>& keep = std::nullopt,
                       const std::function<bool(const QString&)>& unusable = {}) {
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

std::int64_t storedCreatedMicros(const QString& sideFile, const QString& fallbackLabel) {
    if (const std::optional<QByteArray> bytes = StorageFs::readTreeFile(sideFile)) {
        if (const std::optional<NoteSideFile> side = parseNoteSideFile(*bytes)) {
            if (const std::optional<IsoDateTime> created = parseIso8601(side->createdAt)) {
                return created->epochMicros;
            }
        }
    }
    return NotesModuleStorage::parseStoredDateTime(fallbackLabel).toMSecsSinceEpoch() * 1000;
}

struct TreeLists {
    QList<NoteFolder> folders;
    QList<NoteEntry> notes;
    QList<NoteFolder> trashFolders;
    QList<NoteEntry> trashNotes;
};

NotesMetaRecord readFolderMeta(const QString& dataRoot, const QString& dir) {
    const QString file = NotesModuleStorage::folderMetaFile(dir);
    std::optional<QByteArray> bytes;
    try {
        bytes = StorageFs::readTreeFile(file);
    } catch (const StorageError& error) {
        qWarning().noquote() << "[notes]" << error.what();
    }
    NotesMetaRecord record = bytes ? parseNotesMetaRecord(*bytes) : NotesMetaRecord{};
    if (!record.wrongTypedKeys.isEmpty()) {
        qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, file)
                             << "has values of the wrong kind, read as defaults:" << record.wrongTypedKeys.join(", ");
    }
    return record;
}

void readFolderTree(const QString& dataRoot, const QString& dir, const QString& parentId, TreeLists& out,
                    bool inTrash) {
    StorageFs::OpenFolder folder(dir);
    const StorageFs::TreeListing listing = folder.list();
    QList<std::pair<QString, bool>> names;  // name, is a directory
    names.reserve(listing.directories.size() + listing.files.size());
    for (const QString& name : listing.directories) {
        names.append({name, true});
    }
    for (const QString& name : listing.files) {
        names.append({name, false});
    }
    std::sort(names.begin(), names.end());
    for (const auto& [name, isDirectory] : names) {
        const QString path = join(dir, name);
        if (!inTrash && isDirectory && name == kTrashName) {
            readFolderTree(dataRoot, path, kNotesRootId, out, true);
            continue;
        }
        if (NotesModuleStorage::isHiddenHelperFile(name)) {
            continue;
        }
        if (isDirectory) {
            const NotesMetaRecord meta = readFolderMeta(dataRoot, path);
            if (inTrash && meta.kind != QLatin1String("folder")) {
                continue;
            }
            NoteFolder folder;
            folder.id = StorageFs::relativePathFromRoot(dataRoot, path);
            folder.name = name;
            if (!inTrash && parentId != kNotesRootId) {
                folder.parentId = parentId;
            }
            const QString changed = changeTimeOf(path);
            folder.createdAt = storedTimeLabel(meta.createdAt, changed);
            if (inTrash) {
                folder.trashedAt = storedTimeLabel(meta.trashedAt, changed);
                out.trashFolders.append(std::move(folder));
            } else {
                const QString folderId = folder.id;
                out.folders.append(std::move(folder));
                readFolderTree(dataRoot, path, folderId, out, false);
            }
            continue;
        }
        NoteEntry entry;
        try {
            // Read inside the open folder where the path is the listed name in it.
            const bool listedName = path.size() == dir.size() + 1 + name.size() && path.endsWith(name) &&
                                    path.startsWith(dir) && path.at(dir.size()) == QLatin1Char('/');
            entry = NotesModuleStorage::readNoteEntryIn(dataRoot, path, inTrash ? kNotesRootId : parentId, inTrash,
                                                        listedName ? &folder : nullptr);
        } catch (const StorageError& error) {
            // One unreadable file costs only its own content.
            qWarning().noquote() << "[notes]" << error.what();
            continue;
        }
        if (inTrash) {
            if (!entry.trashedAt.isEmpty()) {
                out.trashNotes.append(std::move(entry));
            }
        } else {
            out.notes.append(std::move(entry));
        }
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

void collectPath(const Json& value, const QString& assetsName, QSet<QString>& out) {
    if (!value.is_string()) {
        return;
    }
    QString path = toQString(value.get<std::string>()).trimmed();
    if (path.isEmpty()) {
        return;
    }
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = assetsName + QLatin1Char('/');
    if (path.startsWith(prefix)) {
        path = path.mid(prefix.size());
    }
    if (!path.isEmpty() && !path.startsWith(QLatin1Char('/')) && !path.contains(QLatin1String("../"))) {
        out.insert(path);
    }
}

void collectMapPaths(const Json& map, const QString& assetsName, QSet<QString>& out) {
    for (const char* key : {"path", "posterPath", "coverPath"}) {
        if (map.contains(key)) {
            collectPath(map[key], assetsName, out);
        }
    }
}

// The inner payload of a custom embed {"custom": "{\"kind\": \"{…payload…}\"}"}.
std::optional<Json> customPayload(const Json& custom) {
    if (!custom.is_string() || custom.get<std::string>().empty()) {
        return std::nullopt;
    }
    const std::optional<Json> outer = tryParseJson(custom.get<std::string>());
    if (!outer || !outer->is_object() || outer->empty() || !outer->begin().value().is_string()) {
        return std::nullopt;
    }
    const std::optional<Json> inner = tryParseJson(outer->begin().value().get<std::string>());
    if (!inner || !inner->is_object()) {
        return std::nullopt;
    }
    return inner;
}

void collectDelta(const Json& delta, const QString& assetsName, QSet<QString>& out) {
    if (!delta.is_array()) {
        return;
    }
    for (const Json& op : delta) {
        if (!op.is_object() || !op.contains("insert") || !op["insert"].is_object()) {
            continue;
        }
        const Json& insert = op["insert"];
        for (const char* key : {"image", "video"}) {
            if (insert.contains(key)) {
                collectPath(insert[key], assetsName, out);
            }
        }
        if (insert.contains("custom")) {
            if (const std::optional<Json> payload = customPayload(insert["custom"])) {
                collectMapPaths(*payload, assetsName, out);
            }
        }
    }
}

QString rewritePathValue(const QString& value, const QString& oldName, const QString& newName) {
    QString normalised = value.trimmed();
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = oldName + QLatin1Char('/');
    if (!normalised.startsWith(prefix)) {
        return value;
    }
    return newName + QLatin1Char('/') + normalised.mid(prefix.size());
}

bool looksLikeJsonContainer(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    return first != std::string::npos && (text[first] == '{' || text[first] == '[');
}

// Every text of the value is rewritten, the JSON texts that custom embeds nest inside texts
// included: a reference may sit under any key (a document's data.attachment.path, a newer
// block kind's src), and one left behind would lose its file to the next clean-up.
bool rewriteStrings(Json& value, const QString& oldName, const QString& newName, int depth = 0) {
    bool changed = false;
    if (value.is_string()) {
        const std::string& text = value.get_ref<const std::string&>();
        const QString before = toQString(text);
        const QString after = rewritePathValue(before, oldName, newName);
        if (after != before) {
            value = toStdString(after);
            return true;
        }
        if (depth < 4 && looksLikeJsonContainer(text)) {
            if (std::optional<Json> nested = tryParseJson(text);
                nested && rewriteStrings(*nested, oldName, newName, depth + 1)) {
                value = nested->dump();
                return true;
            }
        }
        return false;
    }
    if (value.is_structured()) {
        for (Json& child : value) {
            changed = rewriteStrings(child, oldName, newName, depth) || changed;
        }
    }
    return changed;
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

// Names the notes tree hides, or that its storage makes or removes itself: a file brought in
// under one of them would vanish, take another entry's place (a side file, an assets folder)
// or be swept away as a leftover.
bool isStorageOwnName(const QString& name) {
    const QString lower = name.toLower();
    return NotesModuleStorage::isHiddenHelperFile(name) || StorageFs::isReservedName(name) ||
           lower.endsWith(QLatin1String(".assets")) || lower.contains(QLatin1String(".deleting-")) ||
           lower.contains(QLatin1String(".creating-"));
}

// The name a file brought in from outside gets in dir: its own when that is free and visible,
// else the next free one ("name 2.ext"), as for a clash; a name that numbering cannot make
// visible (a leading dot, a storage suffix) is cleaned first.
QString importNameIn(const QString& dir, const QString& sourceName) {
    QString base = sourceName;
    if (isStorageOwnName(base) && isStorageOwnName(numberedName(base, 2, false))) {
        base = StorageFs::sanitizeFileSystemName(base);
        base.replace(QLatin1String(".deleting-"), QLatin1String("_deleting-"), Qt::CaseInsensitive);
        base.replace(QLatin1String(".creating-"), QLatin1String("_creating-"), Qt::CaseInsensitive);
        while (isStorageOwnName(base)) {
            base += QLatin1Char('_');
        }
    }
    return freeBundleName(dir, base, false, std::nullopt, isStorageOwnName);
}

QString errnoText(int error) {
    switch (error) {
    case ENOSPC:
    case EDQUOT: return QStringLiteral("磁盘空间不足");
    case EACCES:
    case EPERM: return QStringLiteral("没有访问权限");
    case EROFS: return QStringLiteral("磁盘为只读");
    case ENOENT: return QStringLiteral("文件不存在或已被移走");
    case ENOTDIR: return QStringLiteral("目标位置被一个同名文件占用");
    case EISDIR: return QStringLiteral("目标位置被一个同名目录占用");
    case EEXIST: return QStringLiteral("目标位置已被占用");
    case ENAMETOOLONG: return QStringLiteral("文件名过长");
    case EIO: return QStringLiteral("读写磁盘时出错");
    case 0: return QStringLiteral("无法写入笔记目录");
    default: return QStringLiteral("系统错误（errno %1）").arg(error);
    }
}

// Runs an import; a failure comes out as a StorageError whose whole text is in the program's
// language, naming the file: the pages put it after "导入失败：".
template <typename Fn>
auto importing(const QString& name, Fn&& fn) -> decltype(fn()) {
    try {
        return fn();
    } catch (const StorageError& error) {
        throw StorageError(QStringLiteral("%1（“%2”）").arg(errnoText(error.osError()), name), QString());
    } catch (const std::exception&) {
        throw StorageError(QStringLiteral("%1（“%2”）").arg(errnoText(0), name), QString());
    }
}

QString copyIntoDirectory(const QString& directory, const QString& sourcePath) {
    const QString target = join(directory, importNameIn(directory, nameOf(sourcePath)));
    if (target == sourcePath) {
        return target;
    }
    const std::optional<QByteArray> bytes = StorageFs::readFileIfExists(sourcePath);
    if (!bytes) {
        throw StorageError(QStringLiteral("Cannot read file"), sourcePath, ENOENT);
    }
    StorageFs::writeFileAtomically(target, *bytes);
    return target;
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

// --- reading ---------------------------------------------------------------------------------

NotesSnapshot NotesModuleStorage::read(const QString& dataRoot) {
    const QString notesDir = notesDirectory(dataRoot);
    StorageFs::createDirectories(notesDir);
    seedDefaultContentIfEmpty(dataRoot, notesDir);

    TreeLists lists;
    readFolderTree(dataRoot, notesDir, kNotesRootId, lists, false);

    NotesSnapshot snapshot;
    snapshot.folders = std::move(lists.folders);
    snapshot.trashFolders = std::move(lists.trashFolders);
    snapshot.trashNotes = std::move(lists.trashNotes);
    std::sort(snapshot.folders.begin(), snapshot.folders.end(),
              [](const NoteFolder& a, const NoteFolder& b) { return a.name < b.name || (a.name == b.name && a.id < b.id); });
    // Thousands of entries: their places are sorted and each entry is moved once (ids differ, so
    // the order is the same as sorting the entries themselves). The state keeps the list as long
    // as it runs: no room to grow.
    std::vector<qsizetype> order(std::size_t(lists.notes.size()));
    std::iota(order.begin(), order.end(), qsizetype(0));
    std::sort(order.begin(), order.end(), [&notes = std::as_const(lists.notes)](qsizetype i, qsizetype j) {
        const NoteEntry& a = notes[i];
        const NoteEntry& b = notes[j];
        return a.updatedAt != b.updatedAt ? a.updatedAt > b.updatedAt : a.id < b.id;
    });
    snapshot.notes.reserve(lists.notes.size());
    for (const qsizetype at : order) {
        snapshot.notes.append(std::move(lists.notes[at]));
    }
    snapshot.notes.squeeze();
    std::sort(snapshot.trashFolders.begin(), snapshot.trashFolders.end(), [](const NoteFolder& a, const NoteFolder& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.name.toLower() < b.name.toLower();
    });
    std::sort(snapshot.trashNotes.begin(), snapshot.trashNotes.end(), [](const NoteEntry& a, const NoteEntry& b) {
        return a.trashedAt != b.trashedAt ? a.trashedAt > b.trashedAt : a.fileName.toLower() < b.fileName.toLower();
    });
    return snapshot;
}

NoteEntry NotesModuleStorage::readNoteEntry(const QString& dataRoot, const QString& file, const QString& folderId,
                                            bool inTrash) {
    return readNoteEntryIn(dataRoot, file, folderId, inTrash, nullptr);
}

NoteEntry NotesModuleStorage::readNoteEntryIn(const QString& dataRoot, const QString& file, const QString& folderId,
                                              bool inTrash, const StorageFs::OpenFolder* folder) {
    NoteEntry entry;
    entry.fileName = folder ? file.mid(folder->path().size() + 1) : nameOf(file);
    entry.extension = extensionOf(entry.fileName);
    entry.kind = kindOfFileName(entry.fileName);
    entry.id = entryIdFor(dataRoot, file);
    entry.relativePath = entry.id;
    entry.folderId = folderId;
    entry.title = entry.fileName.left(entry.fileName.size() - entry.extension.size());

    StorageFs::Stamp stamp;
    if (entry.kind != NoteEntryKind::binaryFile) {
        // Read once to tell what cannot be read (an unreadable file is not listed; one that is
        // not UTF-8 is logged once), then left in the file: the state keeps its stamp only.
        std::optional<QByteArray> held;
        const std::optional<QByteArrayView> bytes =
            folder ? folder->readFileToCheck(entry.fileName, &stamp)
                   : (held = StorageFs::readTreeFile(file, &stamp)) ? std::optional<QByteArrayView>(*held)
                                                                    : std::nullopt;
        if (bytes) {
            // Only what decoding would say is wanted here: valid text needs no decoding.
            if (!bytes->isValidUtf8()) {
                decodeText(QByteArray::fromRawData(bytes->data(), bytes->size()), dataRoot, file);
            }
            entry.content = NoteText::inFile(file, stamp);
        }
    } else {
        stamp = StorageFs::stampOf(file);
    }
    // The file's time stands in for what the side file does not say; made only then, since
    // a local time asks for the time zone.
    std::optional<QString> updatedLabel;
    std::optional<QString> createdLabel;

    // A native note's side file as read, for its trash record too.
    std::optional<QByteArray> sideBytes;
    if (entry.kind == NoteEntryKind::nativeNote) {
        const QString sideFile = noteMetaFile(file);
        try {
            sideBytes = folder ? folder->readFile(noteMetaFile(entry.fileName)) : StorageFs::readTreeFile(sideFile);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[notes]" << error.what();
        }
        if (sideBytes) {
            std::optional<NoteSideFile> side = parseNoteSideFile(*sideBytes);
            if (side && side->saving) {
                // A save was under way: until the text is the one it wrote, the time is the one
                // from before.
                std::optional<QByteArray> text;
                try {
                    text = StorageFs::readTreeFile(file);
                } catch (const StorageError& error) {
                    qWarning().noquote() << "[notes]" << error.what();
                }
                if (!text || noteContentDigest(*text) != side->saving->contentDigest) {
                    side->updatedAt = side->saving->updatedAt;
                }
            }
            const std::optional<QString> created =
                side && !side->createdAt.isEmpty() ? entryTimeLabel(side->createdAt) : std::optional<QString>();
            const std::optional<QString> updated =
                side && !side->updatedAt.isEmpty() ? entryTimeLabel(side->updatedAt) : std::optional<QString>();
            const bool readable = side && (side->createdAt.isEmpty() || created) &&
                                  (side->updatedAt.isEmpty() || updated);
            if (readable) {
                entry.starred = side->starred;
                updatedLabel = updated;
                createdLabel = created;
            } else {
                qWarning().noquote() << "[notes]" << StorageFs::relativePathFromRoot(dataRoot, sideFile)
                                     << "cannot be read; defaults are shown";
            }
        }
    }
    if (inTrash) {
        // The record is in the side file the entry brought along, else in the one its move wrote.
        // A note whose side file is missing or of no use is listed by it all the same: otherwise
        // it could be neither restored nor deleted for good.
        QString recordFile = noteMetaFile(file);
        std::optional<QByteArray> record = sideBytes;
        if (!record && entry.kind != NoteEntryKind::nativeNote && StorageFs::isRegularFile(recordFile)) {
            record = StorageFs::readTreeFile(recordFile);
        }
        if (!record) {
            recordFile = trashEntryMetaFile(file);
            record = StorageFs::readTreeFile(recordFile);
        }
        if (record) {
            entry.trashedAt = storedTimeLabel(parseNotesMetaRecord(*record).trashedAt,
                                              timestampOfMicros(modifiedMicros(recordFile)));
        }
    }
    if (!updatedLabel || !createdLabel) {
        const QString fileTime =
            timestampOfMicros(std::int64_t(stamp.modifiedSeconds) * 1'000'000 + stamp.modifiedNanoseconds / 1000);
        updatedLabel = updatedLabel.value_or(fileTime);
        createdLabel = createdLabel.value_or(fileTime);
    }
    entry.updatedAt = *updatedLabel;
    entry.createdAt = *createdLabel;
    return entry;
}

QString NotesModuleStorage::seedDocumentJson(const Json& blocks) {
    Json document = Json::object();
    document["format"] = "blocks_v1";
    document["version"] = 1;
    document["blocks"] = blocks;
    return toQString(encodePrettyJson(document));
}

Json NotesModuleStorage::paragraphBlock(const QString& id, const QString& text) {
    Json block = Json::object();
    block["id"] = toStdString(id);
    block["type"] = "paragraph";
    Json first = Json::object();
    first["insert"] = toStdString(text);
    Json second = Json::object();
    second["insert"] = "\n";
    block["delta"] = Json::array({first, second});
    return block;
}

Json NotesModuleStorage::headingBlock(const QString& id, const QString& text) {
    Json block = Json::object();
    block["id"] = toStdString(id);
    block["type"] = "heading";
    block["level"] = 1;
    block["text"] = toStdString(text);
    return block;
}

namespace {

// A new note is two files, the note and its side file. The create is recorded before its first
// step, so that a load after a kill either gives the note its side file with the times it was
// made with, or finds no note: never a note whose times come from its file.
const QString kCreateIntentName = QStringLiteral(".note-create.json");

QString createIntentFile(const QString& dataRoot) {
    return join(NotesModuleStorage::notesDirectory(dataRoot), kCreateIntentName);
}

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

QString createSeedNativeNote(const QString& dataRoot, const QString& title, const QString& documentText,
                             std::int64_t createdMicros, const QString& folderId, std::int64_t updatedMicros,
                             bool starred) {
    const QString path = freePathIn(targetFolderDirectory(dataRoot, folderId),
                                    NotesModuleStorage::safeEntryName(title, kNoteExtension), false);
    // One that a kill left is finished first: a record describes one create.
    finishRecordedCreate(dataRoot);
    Json intent = Json::object();
    intent["note"] = toStdString(entryIdFor(dataRoot, path));
    intent["digest"] = toStdString(noteContentDigest(documentText.toUtf8()));
    intent["createdMicros"] = createdMicros;
    intent["updatedMicros"] = updatedMicros;
    intent["starred"] = starred;
    StorageFs::writeFileAtomically(createIntentFile(dataRoot), QByteArray::fromStdString(encodePrettyJson(intent)));
    // The note before its side file: a kill between leaves a note the record gives its side file
    // to, rather than a side file no repair may take for a leftover.
    StorageFs::atomicWriteText(path, documentText);
    NotesModuleStorage::writeNativeMeta(NotesModuleStorage::noteMetaFile(path), createdMicros, starred, updatedMicros);
    StorageFs::removeFile(createIntentFile(dataRoot));
    return entryIdFor(dataRoot, path);
}

}  // namespace

void NotesModuleStorage::seedDefaultContentIfEmpty(const QString& dataRoot, const QString& notesDir) {
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(notesDir);
    for (const QString& name : listing.names) {
        if (!isHiddenHelperFile(name)) {
            return;
        }
    }
    constexpr std::int64_t kMinute = 60'000'000;
    constexpr std::int64_t kHour = 60 * kMinute;
    const std::int64_t now = Clock::nowMicros();
    const QString topic = QStringLiteral("Qt");

    const QString inbox = createFolder(dataRoot, QStringLiteral("收集箱"));
    const QString projects = createFolder(dataRoot, QStringLiteral("项目"));
    const QString planning = createFolder(dataRoot, QStringLiteral("版本规划"), projects);
    const QString meetings = createFolder(dataRoot, QStringLiteral("会议记录"));
    const QString knowledge = createFolder(dataRoot, QStringLiteral("知识库"));
    const QString topicFolder = createFolder(dataRoot, topic, knowledge);

    createSeedNativeNote(
        dataRoot, QStringLiteral("欢迎使用"),
        seedDocumentJson(Json::array(
            {headingBlock("welcome-h1", QStringLiteral("欢迎使用 Vantory 笔记")),
             paragraphBlock("welcome-p1",
                            QStringLiteral("这里会按本地目录保存笔记，你可以直接创建文件夹、整理主题，并把常用资料长期沉淀下来。")),
             paragraphBlock("welcome-p2",
                            QStringLiteral("建议先保留收集箱做快速记录，再把成熟内容移动到项目、会议记录或知识库里。")),
             paragraphBlock("welcome-p3", QStringLiteral("可以先试着新建一篇自己的笔记，或者直接修改这些示例内容。"))})),
        now - 18 * kMinute, inbox, now, true);
    createSeedNativeNote(
        dataRoot, QStringLiteral("本周推进示例"),
        seedDocumentJson(Json::array(
            {headingBlock("project-h1", QStringLiteral("本周推进示例")),
             paragraphBlock("project-p1", QStringLiteral("目标：把笔记管理从“能用”推进到“默认就好用”。")),
             paragraphBlock("project-p2", QStringLiteral("本周重点：补默认目录、补示例笔记、补空状态引导。")),
             paragraphBlock("project-p3",
                            QStringLiteral("验收标准：首次进入笔记模块时，左侧目录树不是空白，用户能立刻看懂怎么开始。"))})),
        now - 27 * kHour, planning, now - 8 * kHour, false);
    createSeedNativeNote(
        dataRoot, QStringLiteral("周会纪要模板"),
        seedDocumentJson(Json::array({headingBlock("meeting-h1", QStringLiteral("周会纪要模板")),
                                      paragraphBlock("meeting-p1", QStringLiteral("时间：填写会议时间")),
                                      paragraphBlock("meeting-p2", QStringLiteral("参与人：填写参会成员")),
                                      paragraphBlock("meeting-p3", QStringLiteral("结论：记录本次会议确认的事项和风险")),
                                      paragraphBlock("meeting-p4",
                                                     QStringLiteral("下一步：补充负责人、截止时间和后续动作"))})),
        now - 50 * kHour, meetings, now - 28 * kHour, false);
    const QString knowledgeTitle = topic + QStringLiteral(" 笔记结构说明");
    createSeedNativeNote(
        dataRoot, knowledgeTitle,
        seedDocumentJson(Json::array(
            {headingBlock("knowledge-h1", knowledgeTitle),
             paragraphBlock("knowledge-p1",
                            QStringLiteral("原生笔记使用 blocks_v1 结构保存，适合后续继续扩展富文本、附件和嵌入内容。")),
             paragraphBlock("knowledge-p2",
                            QStringLiteral("目录结构建议保持稳定：收集箱负责快速落地，项目目录负责推进中的内容，知识库负责长期沉淀。")),
             paragraphBlock("knowledge-p3",
                            QStringLiteral("当一篇笔记从临时记录变成长期资料时，再移动到更明确的主题目录里。"))})),
        now - 72 * kHour, topicFolder, now - 54 * kHour, false);
}

// --- writing ---------------------------------------------------------------------------------

namespace {

// A text file keeps the line breaks and the byte-order mark it has on disk: the editor hands
// over its text with "\n" breaks and no mark.
QByteArray textFileBytes(const QString& content, const QByteArray& current) {
    static const QByteArray kBom("\xEF\xBB\xBF");
    const qsizetype lineBreak = current.indexOf('\n');
    const qsizetype carriage = current.indexOf('\r');
    QString text = content;
    if (carriage >= 0 && (lineBreak < 0 || carriage < lineBreak)) {
        const QString own = carriage + 1 == lineBreak ? QStringLiteral("\r\n") : QStringLiteral("\r");
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
        text.replace(QLatin1Char('\n'), own);
    }
    QByteArray bytes = text.toUtf8();
    if (current.startsWith(kBom) && !bytes.startsWith(kBom)) {
        bytes.prepend(kBom);
    }
    return bytes;
}

}  // namespace

void NotesModuleStorage::writeNativeMeta(const QString& sideFile, std::int64_t createdMicros, bool starred,
                                         std::int64_t updatedMicros) {
    requireRegularFileOrNothing(sideFile);
    keepIfDamaged(sideFile);
    StorageFs::atomicWriteText(sideFile, serializeNoteSideFile(starred, createdMicros, updatedMicros));
}

NoteFileVersion NoteFileVersion::of(const NoteText& text) {
    if (const std::optional<StorageFs::Stamp> stamp = text.listedStamp()) {
        return {stamp, {}};
    }
    return {std::nullopt, text.utf8Bytes().isNull() ? text.toString().toUtf8() : text.utf8Bytes()};
}

bool NoteFileVersion::heldBy(const QByteArray& current, const StorageFs::Stamp& currentStamp) const {
    return stamp ? *stamp == currentStamp : bytes == current;
}

namespace {

bool isUtf8Text(const QByteArray& bytes) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    const QString text = decoder.decode(bytes);
    return !decoder.hasError();
}

// The side file of a note written anew: the times it had, or now.
void writeSideFileAfterSave(const QString& path, const NoteEntry& entry) {
    if (entry.kind == NoteEntryKind::nativeNote) {
        const QString sideFile = NotesModuleStorage::noteMetaFile(path);
        NotesModuleStorage::writeNativeMeta(sideFile, storedCreatedMicros(sideFile, entry.createdAt), entry.starred,
                                            Clock::nowMicros());
    }
}

// Puts the text beside the note as "<title> (冲突副本)", or into the copy made for it before;
// in the notes folder when the note's own folder has gone. Returns the copy's id.
QString writeConflictCopy(const QString& dataRoot, const NoteEntry& entry, const QString& content,
                          const QString& copyId, const QByteArray& bytes) {
    QString path = copyId.isEmpty() ? QString() : join(dataRoot, copyId);
    if (path.isEmpty() || !StorageFs::isRegularFile(path)) {
        QString dir = parentOf(join(dataRoot, entry.id));
        if (!isRealDirectory(dir)) {
            dir = NotesModuleStorage::notesDirectory(dataRoot);
        }
        const QString name = freeBundleName(
            dir, NotesModuleStorage::safeEntryName(entry.title + QStringLiteral(" (冲突副本)"), entry.extension), false);
        path = join(dir, name);
    }
    requireRegularFileOrNothing(path);
    const std::int64_t now = Clock::nowMicros();
    if (entry.kind == NoteEntryKind::nativeNote) {
        NotesModuleStorage::writeNativeMeta(NotesModuleStorage::noteMetaFile(path), now, false, now);
    }
    QByteArray text = bytes;
    if (text.isNull()) {
        // A text file's copy keeps the line breaks it was given.
        const std::optional<QByteArray> copy =
            entry.kind == NoteEntryKind::textFile ? StorageFs::readTreeFile(path) : std::nullopt;
        text = copy ? textFileBytes(content, *copy) : content.toUtf8();
    }
    StorageFs::writeFileAtomically(path, text);
    return entryIdFor(dataRoot, path);
}

}  // namespace

NoteSaveOutcome NotesModuleStorage::saveNoteContent(const QString& dataRoot, const NoteEntry& entry,
                                                    const QString& content, NoteSaveTrack& track, bool recreate) {
    if (entry.kind == NoteEntryKind::binaryFile || !isLiveEntryId(entry.id)) {
        return NoteSaveOutcome::unchanged;
    }
    const QString path = join(dataRoot, entry.id);
    if (!track.copyId.isEmpty()) {
        track.copyId = writeConflictCopy(dataRoot, entry, content, track.copyId, {});
        return NoteSaveOutcome::keptAsCopy;
    }
    requireRegularFileOrNothing(path);
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> current = StorageFs::readTreeFile(path, &stamp);
    if (!current) {
        if (!recreate) {
            return NoteSaveOutcome::unchanged;
        }
        if (!isRealDirectory(parentOf(path))) {
            track.copyId = writeConflictCopy(dataRoot, entry, content, {}, {});
            return NoteSaveOutcome::keptAsCopy;
        }
        const QByteArray bytes = content.toUtf8();
        writeSideFileAfterSave(path, entry);
        StorageFs::writeFileAtomically(path, bytes);
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::recreated;
    }
    const QByteArray bytes = entry.kind == NoteEntryKind::textFile ? textFileBytes(content, *current) : content.toUtf8();
    if (*current == bytes) {
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::unchanged;
    }
    if (!track.known.heldBy(*current, stamp)) {
        track.copyId = writeConflictCopy(dataRoot, entry, content, {}, bytes);
        return NoteSaveOutcome::keptAsCopy;
    }
    // What the program listed but never wrote: bytes that are not UTF-8 were shown replaced.
    if (track.known.stamp && !isUtf8Text(*current)) {
        throw StorageError(QStringLiteral("Not UTF-8 text, left unchanged"), path, EILSEQ);
    }
    if (entry.kind != NoteEntryKind::nativeNote) {
        StorageFs::writeFileAtomically(path, bytes);
        track.known = {std::nullopt, bytes};
        return NoteSaveOutcome::written;
    }
    // The side file takes the new time first, with the time from before and the new text's
    // digest, so that a kill before the text lands reads as the note before the save.
    const QString sideFile = noteMetaFile(path);
    const std::int64_t created = storedCreatedMicros(sideFile, entry.createdAt);
    const std::int64_t now = Clock::nowMicros();
    NoteSaving saving{noteContentDigest(bytes), QString()};
    try {
        if (const std::optional<QByteArray> side = StorageFs::readTreeFile(sideFile)) {
            if (const std::optional<NoteSideFile> parsed = parseNoteSideFile(*side)) {
                saving.updatedAt = parsed->saving && noteContentDigest(*current) != parsed->saving->contentDigest
                                       ? parsed->saving->updatedAt
                                       : parsed->updatedAt;
            }
        }
    } catch (const StorageError& error) {
        qWarning().noquote() << "[notes]" << error.what();
    }
    requireRegularFileOrNothing(sideFile);
    keepIfDamaged(sideFile);
    StorageFs::atomicWriteText(sideFile, serializeNoteSideFile(entry.starred, created, now, saving));
    StorageFs::writeFileAtomically(path, bytes);
    track.known = {std::nullopt, bytes};
    writeNativeMeta(sideFile, created, entry.starred, now);
    return NoteSaveOutcome::written;
}

NoteSaveOutcome NotesModuleStorage::checkNoteOnDisk(const QString& dataRoot, const NoteEntry& entry,
                                                    NoteSaveTrack& track) {
    if (entry.kind == NoteEntryKind::binaryFile || !isLiveEntryId(entry.id) || !track.copyId.isEmpty()) {
        return NoteSaveOutcome::unchanged;
    }
    const QString path = join(dataRoot, entry.id);
    if (!StorageFs::isRegularFile(path)) {
        return NoteSaveOutcome::unchanged;
    }
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> current = StorageFs::readTreeFile(path, &stamp);
    if (!current || track.known.heldBy(*current, stamp)) {
        return NoteSaveOutcome::unchanged;
    }
    if (track.known.stamp) {
        return NoteSaveOutcome::changedOnDisk;
    }
    track.copyId = writeConflictCopy(dataRoot, entry, {}, {}, track.known.bytes);
    return NoteSaveOutcome::replacedKeptAsCopy;
}

bool NotesModuleStorage::writeNoteContent(const QString& dataRoot, const NoteEntry& entry, const QString& content) {
    NoteSaveTrack track{NoteFileVersion::of(entry.content), {}};
    return saveNoteContent(dataRoot, entry, content, track, false) == NoteSaveOutcome::written;
}

void NotesModuleStorage::writeNoteStar(const QString& dataRoot, const NoteEntry& entry) {
    if (entry.kind != NoteEntryKind::nativeNote) {
        return;
    }
    const QString sideFile = noteMetaFile(join(dataRoot, entry.id));
    writeNativeMeta(sideFile, storedCreatedMicros(sideFile, entry.createdAt), entry.starred, Clock::nowMicros());
}

namespace {

// The rename under way, written before its first step and removed after its last, so that a
// load after a kill finishes it from what was meant rather than from what the files suggest.
const QString kRenameIntentName = QStringLiteral(".note-rename.json");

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

QString renameIntentFile(const QString& dataRoot) {
    return join(NotesModuleStorage::notesDirectory(dataRoot), kRenameIntentName);
}

// Whether a note's references can be pointed at another assets folder: only a UTF-8 JSON
// object is rewritten, anything else would lose bytes it holds.
bool referencesCanBeRewritten(const QByteArray& bytes) {
    if (!bytes.isValidUtf8()) {
        return false;
    }
    const std::optional<Json> parsed = tryParseJson(bytes.toStdString());
    return parsed && parsed->is_object();
}

// The note's text at `at` with its references to `referencedName` pointing at the assets folder
// of `to` instead, written only when that changes it. The note is still at `at`.
void pointReferencesAt(const QString& at, const QByteArray& bytes, const QString& referencedName, const QString& to) {
    const QString content = QString::fromUtf8(bytes);
    const QString rewritten = NotesModuleStorage::rewriteAssetReferences(
        content, referencedName, NotesModuleStorage::noteAssetsDirectoryName(to));
    if (rewritten != content) {
        StorageFs::writeFileAtomically(at, rewritten.toUtf8());
    }
}

// Whether the rename of the note at `from` takes its assets folder along: not when the note's
// references cannot be pointed at the new one.
bool renameMovesAssets(const QString& from, bool native) {
    if (!isRealDirectory(NotesModuleStorage::noteAssetsDirectory(from))) {
        return false;
    }
    const std::optional<QByteArray> bytes = native ? StorageFs::readTreeFile(from) : std::nullopt;
    return !native || (bytes && referencesCanBeRewritten(*bytes));
}

// Every step checks what is done already, so running it again after a kill goes on where the
// kill stopped it. The note stays listed once with its side file throughout: the side file is
// copied, the assets folder moved and the references pointed at it, and only then the note
// moved; the old side file goes last. The assets folder moves only when the record says it
// does: a folder of the new name that the rename did not bring belongs to another note.
void carryOutRename(const QString& from, const QString& to, bool native, bool movesAssets) {
    const QString oldSide = NotesModuleStorage::noteMetaFile(from);
    const QString newSide = NotesModuleStorage::noteMetaFile(to);
    const bool noteMoved = !StorageFs::isRegularFile(from) && StorageFs::isRegularFile(to);
    if (!noteMoved && StorageFs::isRegularFile(oldSide) && !existsAtAll(newSide)) {
        if (const std::optional<QByteArray> side = StorageFs::readTreeFile(oldSide)) {
            StorageFs::writeFileAtomically(newSide, *side);
        }
    }
    const QString oldAssets = NotesModuleStorage::noteAssetsDirectory(from);
    const QString newAssets = NotesModuleStorage::noteAssetsDirectory(to);
    // A note whose references cannot be rewritten leaves its bytes and its assets folder as they
    // are: the folder keeps the name the references point at, so the images still show and no
    // clean-up takes them for unreferenced (not even once the note reads whole again). The
    // bytes are the same before and after the move, so a repair decides the same.
    const std::optional<QByteArray> bytes = native ? StorageFs::readTreeFile(noteMoved ? to : from) : std::nullopt;
    const bool rewritable = bytes && referencesCanBeRewritten(*bytes);
    if (movesAssets && (!native || rewritable) && isRealDirectory(oldAssets) && !existsAtAll(newAssets)) {
        moveEntry(oldAssets, newAssets);
    }
    if (!noteMoved && movesAssets && rewritable && isRealDirectory(newAssets)) {
        pointReferencesAt(from, *bytes, NotesModuleStorage::noteAssetsDirectoryName(from), to);
    }
    if (StorageFs::isRegularFile(from) && !existsAtAll(to)) {
        moveEntry(from, to);
    }
    if (StorageFs::isRegularFile(to) && StorageFs::isRegularFile(oldSide) && StorageFs::isRegularFile(newSide)) {
        StorageFs::removeFile(oldSide);
    }
}

// A rename or restore as recorded: the file's place before and after, for a restore the place
// it was trashed from, whose assets folder name its references carry, and whether the note's
// assets folder goes with it.
struct MoveIntent {
    QString from;
    QString to;
    QString original;
    bool movesAssets = false;
};

MoveIntent moveIntentOf(const Json& record) {
    const auto text = [&](const char* key) {
        return record.contains(key) && record[key].is_string() ? toQString(record[key].get<std::string>())
                                                               : QString();
    };
    const bool assets = record.contains("assets") && record["assets"].is_boolean() && record["assets"].get<bool>();
    return {text("from"), text("to"), text("original"), assets};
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

}  // namespace

QString NotesModuleStorage::renameNote(const QString& dataRoot, const NoteEntry& entry, const QString& title) {
    if (!isLiveEntryId(entry.id)) {
        return entry.id;
    }
    const QString oldPath = join(dataRoot, entry.id);
    if (!StorageFs::isRegularFile(oldPath)) {
        return entry.id;
    }
    const QString dir = parentOf(oldPath);
    const QString newName = freeBundleName(dir, safeEntryName(title, entry.extension), false, entry.fileName);
    const QString newPath = join(dir, newName);
    if (newPath == oldPath) {
        return entry.id;
    }
    const QString newId = entryIdFor(dataRoot, newPath);
    // One that a kill left is finished first: a record describes one rename.
    finishRecordedRename(dataRoot);
    const bool native = entry.kind == NoteEntryKind::nativeNote;
    const bool movesAssets = renameMovesAssets(oldPath, native);
    StorageFs::writeFileAtomically(renameIntentFile(dataRoot),
                                   encodeIntent({entry.id, newId, QString(), movesAssets}));
    carryOutRename(oldPath, newPath, native, movesAssets);
    StorageFs::removeFile(renameIntentFile(dataRoot));
    return newId;
}

QString NotesModuleStorage::createFolder(const QString& dataRoot, const QString& name,
                                         const std::optional<QString>& parentId) {
    const QString parent = targetFolderDirectory(dataRoot, parentId);
    StorageFs::createDirectories(parent);
    const QString chosen = freeBundleName(parent, safeEntryName(name), true);
    const QByteArray meta = serializeFolderMeta(Clock::nowMicros()).toUtf8();
    const QString path = StorageFs::createDirectoryWith(
        parent, chosen, [&](const QString& dir) { StorageFs::writeNewFile(folderMetaFile(dir), meta); });
    return entryIdFor(dataRoot, path);
}

std::optional<QSet<QString>> NotesModuleStorage::extractReferencedNoteAssets(const QString& content,
                                                                             const QString& assetsDirectoryName) {
    const std::optional<Json> parsed = tryParseJson(toStdString(content));
    if (!parsed || !parsed->is_object() || !parsed->contains("blocks") || !(*parsed)["blocks"].is_array()) {
        return std::nullopt;
    }
    QString assetsName = assetsDirectoryName;
    assetsName.replace(QLatin1Char('\\'), QLatin1Char('/'));
    QSet<QString> out;
    for (const Json& block : (*parsed)["blocks"]) {
        if (!block.is_object()) {
            continue;
        }
        collectMapPaths(block, assetsName, out);
        if (block.contains("delta")) {
            collectDelta(block["delta"], assetsName, out);
        }
        if (block.contains("items") && block["items"].is_array()) {
            for (const Json& item : block["items"]) {
                if (item.is_object() && item.contains("delta")) {
                    collectDelta(item["delta"], assetsName, out);
                }
            }
        }
    }
    return out;
}

QString NotesModuleStorage::rewriteAssetReferences(const QString& content, const QString& oldAssetsName,
                                                   const QString& newAssetsName) {
    std::optional<Json> parsed = tryParseJson(toStdString(content));
    if (!parsed || !parsed->is_object()) {
        return content;
    }
    return rewriteStrings(*parsed, oldAssetsName, newAssetsName) ? toQString(encodePrettyJson(*parsed)) : content;
}

namespace {

void collectTexts(const Json& value, QStringList& out, int depth);

// A text of a note as a clean-up reads it: with its slashes made one way, decoded where it has
// percent escapes, and the texts of a JSON document it holds.
void appendNormalised(QString normalised, QStringList& out) {
    normalised.replace(QLatin1Char('\\'), QLatin1Char('/'));
    while (normalised.contains(QLatin1String("//"))) {
        normalised.replace(QLatin1String("//"), QLatin1String("/"));
    }
    normalised.replace(QLatin1String("/./"), QLatin1String("/"));
    if (normalised.contains(QLatin1Char('%'))) {
        out.append(QUrl::fromPercentEncoding(normalised.toUtf8()));
    }
    out.append(std::move(normalised));
}

void collectText(const std::string& text, QStringList& out, int depth) {
    if (text.empty()) {
        return;
    }
    appendNormalised(toQString(text), out);
    if (depth < 4 && looksLikeJsonContainer(text)) {
        if (const std::optional<Json> nested = tryParseJson(text)) {
            collectTexts(*nested, out, depth + 1);
        }
    }
}

void collectTexts(const Json& value, QStringList& out, int depth) {
    if (value.is_string()) {
        collectText(value.get_ref<const std::string&>(), out, depth);
        return;
    }
    if (value.is_structured()) {
        for (const Json& child : value) {
            collectTexts(child, out, depth);
        }
    }
}

// The texts of a JSON object's values, in the order collectTexts gives them for the parsed
// document, taken as the parser meets them: a note of megabytes is never built as a document.
// The parser and its rules are the same. A repeated key (the document keeps only its last
// value) or an object of very many keys is declined, and read through the document instead.
class TextCollector {
public:
    enum class Outcome { texts, notAnObject, declined };

    Outcome read(const std::string& text, QStringList& out) {
        if (jsonNestsDeeperThan(text, kMaxStoredJsonDepth)) {
            return Outcome::notAnObject;
        }
        const bool parsed = Json::sax_parse(text, this);
        if (m_declined) {
            return Outcome::declined;
        }
        if (!parsed || !m_topIsObject) {
            return Outcome::notAnObject;
        }
        out.append(std::move(m_texts));
        return Outcome::texts;
    }

    bool null() { return true; }
    bool boolean(bool) { return true; }
    bool number_integer(Json::number_integer_t) { return true; }
    bool number_unsigned(Json::number_unsigned_t) { return true; }
    bool number_float(Json::number_float_t, const std::string&) { return true; }
    bool binary(Json::binary_t&) { return true; }
    bool string(std::string& value) {
        collectText(value, m_texts, 0);
        return true;
    }
    bool start_object(std::size_t) {
        open(true);
        return true;
    }
    bool key(std::string& name) {
        const std::size_t from = m_levels.back();
        if (m_keys.size() - from >= kMostKeys ||
            std::find(m_keys.begin() + std::ptrdiff_t(from), m_keys.end(), name) != m_keys.end()) {
            m_declined = true;
            return false;
        }
        m_keys.push_back(std::move(name));
        return true;
    }
    bool end_object() {
        m_keys.resize(m_levels.back());
        m_levels.pop_back();
        return true;
    }
    bool start_array(std::size_t) {
        open(false);
        return true;
    }
    bool end_array() {
        m_levels.pop_back();
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

private:
    static constexpr std::size_t kMostKeys = 64;

    void open(bool object) {
        if (m_levels.empty() && !m_started) {
            m_topIsObject = object;
        }
        m_started = true;
        m_levels.push_back(m_keys.size());
    }

    QStringList m_texts;
    std::vector<std::string> m_keys;   // of the objects open, outermost first
    std::vector<std::size_t> m_levels;  // where each open container's keys start in m_keys
    bool m_started = false;
    bool m_topIsObject = false;
    bool m_declined = false;
};

// The texts of a note's values read straight from its text, for one question only: whether the
// note names every file of its assets folder. For a valid document without a repeated key it
// gives the texts collectTexts gives; where that is not sure (a repeated key, an object of very
// many keys, a surrogate, an escape it does not know, a text that is not one JSON object), none.
// A text the parser would refuse may still give texts: the clean-up keeps every file of such a
// note anyway, so nothing rests on them.
class QuickNoteTexts {
public:
    explicit QuickNoteTexts(const QString& content) : m_text(content) {}

    std::optional<QStringList> read() {
        skipBlanks();
        if (m_at >= m_text.size() || m_text[m_at] != u'{' || !value(0)) {
            return std::nullopt;
        }
        skipBlanks();
        if (m_at != m_text.size()) {
            return std::nullopt;
        }
        return std::move(m_out);
    }

private:
    static constexpr int kMostDepth = 256;
    static constexpr qsizetype kMostKeys = 64;

    void skipBlanks() {
        while (m_at < m_text.size() && (m_text[m_at] == u' ' || m_text[m_at] == u'\t' || m_text[m_at] == u'\n' ||
                                        m_text[m_at] == u'\r')) {
            ++m_at;
        }
    }

    bool value(int depth) {
        if (depth >= kMostDepth || m_at >= m_text.size()) {
            return false;
        }
        const char16_t c = m_text[m_at].unicode();
        if (c == u'{' || c == u'[') {
            return container(c == u'{', depth);
        }
        if (c == u'"') {
            QString text;
            if (!string(text)) {
                return false;
            }
            if (!text.isEmpty()) {
                appendNormalised(text, m_out);
                if (looksLikeJsonContainer(text)) {
                    const std::string utf8 = toStdString(text);
                    if (const std::optional<Json> nested = tryParseJson(utf8)) {
                        collectTexts(*nested, m_out, 1);
                    }
                }
            }
            return true;
        }
        // A number, true, false or null: nothing to collect.
        const qsizetype from = m_at;
        while (m_at < m_text.size() && !isEnd(m_text[m_at].unicode())) {
            ++m_at;
        }
        return m_at > from;
    }

    static bool isEnd(char16_t c) {
        return c == u',' || c == u']' || c == u'}' || c == u':' || c == u'"' || c == u'[' || c == u'{' ||
               c == u' ' || c == u'\t' || c == u'\n' || c == u'\r';
    }

    static bool looksLikeJsonContainer(const QString& text) {
        for (const QChar c : text) {
            if (c != u' ' && c != u'\t' && c != u'\r' && c != u'\n') {
                return c == u'{' || c == u'[';
            }
        }
        return false;
    }

    bool container(bool object, int depth) {
        ++m_at;
        QStringList keys;
        skipBlanks();
        const char16_t close = object ? u'}' : u']';
        if (m_at < m_text.size() && m_text[m_at] == close) {
            ++m_at;
            return true;
        }
        for (;;) {
            skipBlanks();
            if (object) {
                QString key;
                if (m_at >= m_text.size() || m_text[m_at] != u'"' || !string(key) || keys.size() >= kMostKeys ||
                    keys.contains(key)) {
                    return false;
                }
                keys.append(std::move(key));
                skipBlanks();
                if (m_at >= m_text.size() || m_text[m_at] != u':') {
                    return false;
                }
                ++m_at;
                skipBlanks();
            }
            if (!value(depth + 1)) {
                return false;
            }
            skipBlanks();
            if (m_at >= m_text.size()) {
                return false;
            }
            const char16_t next = m_text[m_at].unicode();
            ++m_at;
            if (next == close) {
                return true;
            }
            if (next != u',') {
                return false;
            }
        }
    }

    static int hexDigit(char16_t c) {
        if (c >= u'0' && c <= u'9') return c - u'0';
        if (c >= u'a' && c <= u'f') return c - u'a' + 10;
        if (c >= u'A' && c <= u'F') return c - u'A' + 10;
        return -1;
    }

    bool unit(char16_t& out) {
        if (m_at + 6 > m_text.size() || m_text[m_at] != u'\\' || m_text[m_at + 1] != u'u') {
            return false;
        }
        int code = 0;
        for (qsizetype i = m_at + 2; i < m_at + 6; ++i) {
            const int digit = hexDigit(m_text[i].unicode());
            if (digit < 0) {
                return false;
            }
            code = code * 16 + digit;
        }
        m_at += 6;
        out = char16_t(code);
        return true;
    }

    bool string(QString& out) {
        ++m_at;  // the opening quote
        for (;;) {
            const qsizetype from = m_at;
            while (m_at < m_text.size()) {
                const char16_t c = m_text[m_at].unicode();
                if (c == u'"' || c == u'\\' || QChar::isSurrogate(c)) {
                    break;
                }
                ++m_at;
            }
            out.append(QStringView(m_text).sliced(from, m_at - from));
            if (m_at >= m_text.size() || QChar::isSurrogate(m_text[m_at].unicode())) {
                return false;
            }
            if (m_text[m_at] == u'"') {
                ++m_at;
                return true;
            }
            if (m_at + 1 >= m_text.size()) {
                return false;
            }
            const char16_t escaped = m_text[m_at + 1].unicode();
            if (escaped == u'u') {
                char16_t first = 0;
                if (!unit(first)) {
                    return false;
                }
                if (QChar::isLowSurrogate(first)) {
                    return false;
                }
                if (QChar::isHighSurrogate(first)) {
                    char16_t second = 0;
                    if (!unit(second) || !QChar::isLowSurrogate(second)) {
                        return false;
                    }
                    out.append(QChar(first));
                    out.append(QChar(second));
                } else {
                    out.append(QChar(first));
                }
                continue;
            }
            m_at += 2;
            switch (escaped) {
            case u'"': out.append(u'"'); break;
            case u'\\': out.append(u'\\'); break;
            case u'/': out.append(u'/'); break;
            case u'b': out.append(u'\b'); break;
            case u'f': out.append(u'\f'); break;
            case u'n': out.append(u'\n'); break;
            case u'r': out.append(u'\r'); break;
            case u't': out.append(u'\t'); break;
            default: return false;
            }
        }
    }

    const QString& m_text;
    qsizetype m_at = 0;
    QStringList m_out;
};

bool isNameCharacter(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('-'); }

// Whether text names the file at `relative` inside the assets folder: as the folder name and the
// path at a name boundary anywhere in it (a relative or absolute path, a URI, a markdown link),
// or as the bare inner path.
bool textNamesAsset(const QString& text, const QString& withFolder, const QString& relative) {
    const QString trimmed = text.trimmed();
    if (trimmed == relative || (trimmed.startsWith(QLatin1String("./")) && trimmed.mid(2) == relative)) {
        return true;
    }
    for (qsizetype at = text.indexOf(withFolder); at >= 0; at = text.indexOf(withFolder, at + 1)) {
        const qsizetype end = at + withFolder.size();
        if ((at == 0 || !isNameCharacter(text[at - 1])) &&
            (end == text.size() || !isNameCharacter(text[end]))) {
            return true;
        }
    }
    return false;
}

// Deletes the files of the assets folder that `keep` does not claim, then the folders left
// empty, the assets folder included. Depth first; links are never followed; failed deletions
// are skipped.
void sweepAssets(const QString& assets, const std::function<bool(const QString&)>& keep) {
    const std::function<bool(const QString&, const QString&)> sweep = [&](const QString& dir, const QString& prefix) {
        bool empty = true;
        StorageFs::TreeListing listing;
        try {
            listing = StorageFs::listTreeDirectory(dir);
        } catch (const StorageError&) {
            return false;
        }
        for (const QString& name : listing.files) {
            if (keep(prefix + name)) {
                empty = false;
                continue;
            }
            try {
                StorageFs::removeFile(join(dir, name));
            } catch (const StorageError&) {
                empty = false;
            }
        }
        for (const QString& name : listing.directories) {
            const QString sub = join(dir, name);
            if (sweep(sub, prefix + name + QLatin1Char('/'))) {
                StorageFs::beforeOperation("rmdir", sub);
                if (::rmdir(QFile::encodeName(sub).constData()) != 0) {
                    empty = false;
                }
            } else {
                empty = false;
            }
        }
        return empty && listing.names.size() == listing.files.size() + listing.directories.size();
    };
    if (sweep(assets, QString())) {
        StorageFs::beforeOperation("rmdir", assets);
        ::rmdir(QFile::encodeName(assets).constData());
    }
}

}  // namespace

std::optional<QStringList> NotesModuleStorage::noteTexts(const QString& content) {
    if (content.contains(QChar::ReplacementCharacter)) {
        return std::nullopt;  // not valid UTF-8 on disk: what it names is not known for sure
    }
    const std::string text = toStdString(content);
    QStringList out;
    switch (TextCollector().read(text, out)) {
    case TextCollector::Outcome::texts:
        return out;
    case TextCollector::Outcome::notAnObject:
        return std::nullopt;
    case TextCollector::Outcome::declined:
        break;
    }
    const std::optional<Json> parsed = tryParseJson(text);
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    collectTexts(*parsed, out, 0);
    return out;
}

bool NotesModuleStorage::textsNameAsset(const QStringList& texts, const QString& assetsDirectoryName,
                                        const QString& relativePath) {
    const QString withFolder = assetsDirectoryName + QLatin1Char('/') + relativePath;
    return std::any_of(texts.begin(), texts.end(),
                       [&](const QString& text) { return textNamesAsset(text, withFolder, relativePath); });
}

namespace {

// The texts that may name a file of one assets folder, sorted out once: a sweep asks about
// every file, and a long note holds tens of thousands of texts. Answers as textsNameAsset.
class AssetNameIndex {
public:
    AssetNameIndex(const QStringList& texts, const QString& assetsDirectoryName)
        : m_folder(assetsDirectoryName + QLatin1Char('/')) {
        for (const QString& text : texts) {
            const QString trimmed = text.trimmed();
            m_whole.insert(trimmed);
            if (trimmed.startsWith(QLatin1String("./"))) {
                m_whole.insert(trimmed.mid(2));
            }
            // Only a text holding the folder's name can name a file inside it by that name.
            if (text.contains(m_folder)) {
                m_withFolder.append(text);
            }
        }
    }
    bool names(const QString& relative) const {
        if (m_whole.contains(relative)) {
            return true;
        }
        const QString withFolder = m_folder + relative;
        return std::any_of(m_withFolder.begin(), m_withFolder.end(),
                           [&](const QString& text) { return textNamesAsset(text, withFolder, relative); });
    }

private:
    QString m_folder;
    QSet<QString> m_whole;
    QStringList m_withFolder;
};

}  // namespace

void NotesModuleStorage::cleanupNoteAssetsForContent(const QString& noteFile, const QString& content) {
    const QString assets = noteAssetsDirectory(noteFile);
    if (!isRealDirectory(assets)) {
        return;
    }
    const std::optional<QStringList> texts = noteTexts(content);
    if (!texts) {
        return;
    }
    const AssetNameIndex named(*texts, noteAssetsDirectoryName(noteFile));
    sweepAssets(assets, [&](const QString& relative) { return named.names(relative); });
}

namespace {

// Every version of a note a clean-up must heed: the text the state holds and, when that is a
// text held here (the note was saved in this session), the file's own text as well. The file
// may hold what the program never saw (a sync delivered a newer version after the last save) or
// what it failed to replace (the last save failed); what it names is still named on disk. None
// when one of them cannot be read or the file has gone; `error` then says why.
std::optional<QStringList> noteVersions(const QString& dataRoot, const NoteEntry& note, QString* error) {
    std::optional<QString> held = note.content.read(error);
    if (!held) {
        return std::nullopt;
    }
    QStringList versions{*held};
    if (!note.content.isInFile()) {
        const QString file = join(dataRoot, note.id);
        std::optional<QByteArray> bytes;
        try {
            bytes = StorageFs::readTreeFile(file);
        } catch (const StorageError& failure) {
            *error = QString::fromUtf8(failure.what());
            return std::nullopt;
        }
        if (!bytes) {
            *error = StorageFs::relativePathFromRoot(dataRoot, file) + QStringLiteral(" has gone; its images are kept");
            return std::nullopt;
        }
        // Bytes that are not UTF-8 become replacement characters: such a note keeps all it has.
        const QString onDisk = QString::fromUtf8(*bytes);
        if (onDisk != *held) {
            versions.append(onDisk);
        }
    }
    return versions;
}

// What a note of the tree says for the clean-up of an assets folder beside it, read once per
// clean-up: its texts, or its whole text when it is no JSON document, its file's included;
// none when it cannot be read or has gone since the tree was read (then nothing may be
// deleted: it may have moved with what it names).
class NeighbourTexts {
public:
    explicit NeighbourTexts(QString dataRoot) : m_dataRoot(std::move(dataRoot)) {}

    std::optional<QStringList> of(const NoteEntry& note) {
        const auto known = m_texts.constFind(&note);
        if (known != m_texts.constEnd()) {
            return *known;
        }
        std::optional<QStringList> texts;
        QString error;
        if (const std::optional<QStringList> versions = noteVersions(m_dataRoot, note, &error)) {
            texts.emplace();
            for (const QString& content : *versions) {
                const std::optional<QStringList> inner = NotesModuleStorage::noteTexts(content);
                texts->append(inner ? *inner : QStringList{content});
            }
        } else {
            qWarning().noquote() << "[notes]" << error;
        }
        m_texts.insert(&note, texts);
        return texts;
    }
    // Every note and text file of the tree, the trash included, read once and only when asked:
    // most clean-ups find every file named by the note and its neighbours. None when one of
    // them cannot be read.
    const std::optional<QStringList>& ofWholeTree(const NotesSnapshot& snapshot) {
        if (!m_wholeTreeRead) {
            m_wholeTreeRead = true;
            QStringList all;
            for (const QList<NoteEntry>* list : {&snapshot.notes, &snapshot.trashNotes}) {
                for (const NoteEntry& entry : *list) {
                    if (entry.kind == NoteEntryKind::binaryFile) {
                        continue;
                    }
                    const std::optional<QStringList> texts = of(entry);
                    if (!texts) {
                        return m_wholeTree;
                    }
                    all.append(*texts);
                }
            }
            m_wholeTree = std::move(all);
        }
        return m_wholeTree;
    }
private:
    QString m_dataRoot;
    QHash<const NoteEntry*, std::optional<QStringList>> m_texts;
    bool m_wholeTreeRead = false;
    std::optional<QStringList> m_wholeTree;
};

// The texts of what the program holds beside the files (open drafts, undo steps, its
// clipboard): a JSON text by its strings, anything else whole.
QStringList heldTextsOf(const QStringList& held) {
    QStringList out;
    for (const QString& text : held) {
        const std::optional<Json> parsed = tryParseJson(toStdString(text));
        if (parsed && parsed->is_structured()) {
            collectTexts(*parsed, out, 0);
        } else {
            out.append(text);
        }
    }
    return out;
}

// Every file of the assets folder, by its path inside it. Links are never followed; a folder
// that cannot be listed adds nothing (so nothing in it is deleted).
struct AssetFiles {
    QStringList files;
    // A folder with nothing in it, or one that could not be listed: a sweep may remove folders
    // even when it deletes no file.
    bool bareOrUnlistedFolder = false;
};

AssetFiles assetFiles(const QString& assets) {
    AssetFiles out;
    const std::function<void(const QString&, const QString&)> list = [&](const QString& dir, const QString& prefix) {
        StorageFs::TreeListing listing;
        try {
            listing = StorageFs::listTreeDirectory(dir);
        } catch (const StorageError&) {
            out.bareOrUnlistedFolder = true;
            return;
        }
        if (listing.files.isEmpty() && listing.directories.isEmpty()) {
            out.bareOrUnlistedFolder = true;
        }
        for (const QString& name : listing.files) {
            out.files.append(prefix + name);
        }
        for (const QString& name : listing.directories) {
            list(join(dir, name), prefix + name + QLatin1Char('/'));
        }
    };
    list(assets, QString());
    return out;
}

// The files of a note's assets folder that nothing names: not the note, not a note beside it
// (an image cut from one note and pasted into a neighbour is still found there), not what the
// program holds, and not any other note or text file of the tree. A neighbour that is no JSON
// document counts by its whole text; one that cannot be read keeps every file. None when the
// note has no assets folder or cannot be read whole, in the state or in its file.
std::optional<QSet<QString>> unnamedAssetsOf(const QString& dataRoot, const NotesSnapshot& snapshot, const NoteEntry& note,
                                             const QList<const NoteEntry*>& neighbours, NeighbourTexts& read,
                                             const QStringList& held) {
    const QString notePath = join(dataRoot, note.id);
    const QString assets = NotesModuleStorage::noteAssetsDirectory(notePath);
    if (!isRealDirectory(assets)) {
        return std::nullopt;
    }
    QString error;
    const std::optional<QStringList> versions = noteVersions(dataRoot, note, &error);
    if (!versions) {
        qWarning().noquote() << "[notes]" << error;
        return std::nullopt;
    }
    const QString assetsName = NotesModuleStorage::noteAssetsDirectoryName(notePath);
    // Most assets folders hold only what their own note names: then nothing is to be done, and
    // neither the parser nor the neighbours, often many and large, are asked.
    const AssetFiles listed = assetFiles(assets);
    if (!listed.bareOrUnlistedFolder) {
        QStringList quick;
        bool sure = true;
        for (const QString& content : *versions) {
            std::optional<QStringList> inner;
            if (!content.contains(QChar::ReplacementCharacter)) {
                inner = QuickNoteTexts(content).read();
            }
            if (!inner) {
                sure = false;
                break;
            }
            quick.append(std::move(*inner));
        }
        if (sure) {
            quick.append(held);
            const AssetNameIndex own(quick, assetsName);
            if (std::all_of(listed.files.begin(), listed.files.end(),
                            [&own](const QString& relative) { return own.names(relative); })) {
                return std::nullopt;
            }
        }
    }
    QStringList texts;
    for (const QString& content : *versions) {
        const std::optional<QStringList> inner = NotesModuleStorage::noteTexts(content);
        if (!inner) {
            return std::nullopt;
        }
        texts.append(*inner);
    }
    texts.append(held);
    // The neighbours are read only when a file is left over (or a sweep would remove a folder).
    QStringList rest;
    {
        const AssetNameIndex own(texts, assetsName);
        for (const QString& relative : listed.files) {
            if (!own.names(relative)) {
                rest.append(relative);
            }
        }
    }
    if (rest.isEmpty() && !listed.bareOrUnlistedFolder) {
        return QSet<QString>{};
    }
    QStringList neighbourTexts;
    for (const NoteEntry* other : neighbours) {
        if (other != &note) {
            const std::optional<QStringList> more = read.of(*other);
            if (!more) {
                return std::nullopt;
            }
            neighbourTexts.append(*more);
        }
    }
    const AssetNameIndex named(neighbourTexts, assetsName);
    QSet<QString> unnamed;
    for (const QString& relative : rest) {
        if (named.names(relative)) {
            continue;
        }
        const std::optional<QStringList>& everywhere = read.ofWholeTree(snapshot);
        if (everywhere && !NotesModuleStorage::textsNameAsset(*everywhere, assetsName, relative)) {
            unnamed.insert(relative);
        }
    }
    return unnamed;
}

// Deletes those of the files that are still there, then the folders left empty.
void removeAssets(const QString& assets, const QSet<QString>& unnamed) {
    if (isRealDirectory(assets)) {
        sweepAssets(assets, [&](const QString& relative) { return !unnamed.contains(relative); });
    }
}

void cleanupAssetsAgainst(const QString& dataRoot, const NotesSnapshot& snapshot, const NoteEntry& note,
                          const QList<const NoteEntry*>& neighbours, NeighbourTexts& read,
                          const QStringList& held) {
    if (const std::optional<QSet<QString>> unnamed = unnamedAssetsOf(dataRoot, snapshot, note, neighbours, read, held)) {
        removeAssets(NotesModuleStorage::noteAssetsDirectory(join(dataRoot, note.id)), *unnamed);
    }
}

QList<const NoteEntry*> nativeNotesIn(const NotesSnapshot& snapshot, const QString& folderId) {
    QList<const NoteEntry*> out;
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind == NoteEntryKind::nativeNote && entry.folderId == folderId) {
            out.append(&entry);
        }
    }
    return out;
}

}  // namespace

std::optional<NoteAssetSweep> NotesModuleStorage::unnamedNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot,
                                                                   const QString& noteId, const QStringList& heldTexts) {
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.id == noteId && entry.kind == NoteEntryKind::nativeNote && isLiveEntryId(entry.id)) {
            NeighbourTexts read(dataRoot);
            std::optional<QSet<QString>> unnamed =
                unnamedAssetsOf(dataRoot, snapshot, entry, nativeNotesIn(snapshot, entry.folderId), read, heldTextsOf(heldTexts));
            if (!unnamed) {
                return std::nullopt;
            }
            return NoteAssetSweep{dataRoot, noteId, entry.content, std::move(*unnamed)};
        }
    }
    return std::nullopt;
}

void NotesModuleStorage::removeNoteAssets(const NoteAssetSweep& sweep) {
    removeAssets(noteAssetsDirectory(join(sweep.dataRoot, sweep.noteId)), sweep.unnamed);
}

void NotesModuleStorage::cleanupNoteAssets(const QString& dataRoot, const NotesSnapshot& snapshot,
                                           const QString& noteId, const QStringList& heldTexts) {
    if (const std::optional<NoteAssetSweep> sweep = unnamedNoteAssets(dataRoot, snapshot, noteId, heldTexts)) {
        removeNoteAssets(*sweep);
    }
}

void NotesModuleStorage::cleanupUnreferencedAssets(const QString& dataRoot, const NotesSnapshot& snapshot) {
    QHash<QString, QList<const NoteEntry*>> byFolder;
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind == NoteEntryKind::nativeNote) {
            byFolder[entry.folderId].append(&entry);
        }
    }
    // One listing per folder tells which notes have an assets folder, rather than a look-up
    // per note.
    QHash<QString, QSet<QString>> directoriesIn;
    NeighbourTexts read(dataRoot);
    for (const NoteEntry& entry : snapshot.notes) {
        if (entry.kind != NoteEntryKind::nativeNote || !isLiveEntryId(entry.id)) {
            continue;
        }
        const QString notePath = join(dataRoot, entry.id);
        const QString folder = notePath.left(notePath.lastIndexOf(QLatin1Char('/')));
        auto listed = directoriesIn.find(folder);
        if (listed == directoriesIn.end()) {
            QSet<QString> names;
            try {
                const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(folder);
                names = QSet<QString>(listing.directories.cbegin(), listing.directories.cend());
            } catch (const StorageError& error) {
                qWarning().noquote() << "[notes]" << error.what();
            }
            listed = directoriesIn.insert(folder, names);
        }
        if (listed->contains(noteAssetsDirectoryName(notePath))) {
            cleanupAssetsAgainst(dataRoot, snapshot, entry, byFolder.value(entry.folderId), read, {});
        }
    }
}

QString NotesModuleStorage::adoptPastedAsset(const QString& dataRoot, const NoteEntry& entry,
                                             const QString& sourceDirectory, const QString& path) {
    QString relative = path.trimmed();
    relative.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString notesDir = QDir::cleanPath(notesDirectory(dataRoot));
    const QString source = QDir::cleanPath(sourceDirectory);
    if (relative.isEmpty() || relative.startsWith(QLatin1Char('/')) || relative.contains(QLatin1Char(':')) ||
        !isLiveEntryId(entry.id) || (source != notesDir && !source.startsWith(notesDir + QLatin1Char('/'))) ||
        !isRealDirectory(source)) {
        return path;
    }
    const QStringList segments = relative.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    // Walked a folder at a time: never through a link, never out of the tree.
    QString file = source;
    bool insideAssets = false;
    for (qsizetype i = 0; i < segments.size(); ++i) {
        const QString& segment = segments[i];
        if (segment == QLatin1String(".") || segment == QLatin1String("..")) {
            return path;
        }
        file = join(file, segment);
        if (i + 1 < segments.size()) {
            if (!isRealDirectory(file)) {
                return path;
            }
            insideAssets = insideAssets || segment.endsWith(kNoteExtension + QStringLiteral(".assets"));
        }
    }
    if (!insideAssets || !StorageFs::isRegularFile(file)) {
        return path;
    }
    const QString notePath = QDir::cleanPath(join(dataRoot, entry.id));
    const QString assets = noteAssetsDirectory(notePath);
    if (file.startsWith(assets + QLatin1Char('/'))) {
        // Its own file already; named from its own folder when it was copied in another one.
        return parentOf(notePath) == source ? path
                                            : noteAssetsDirectoryName(notePath) + file.mid(assets.size());
    }
    return importing(nameOf(file), [&] {
        StorageFs::createDirectories(assets);
        return noteAssetsDirectoryName(notePath) + QLatin1Char('/') + nameOf(copyIntoDirectory(assets, file));
    });
}

namespace {

// A file brought in: a regular file, or, from outside the data root, a link to one, whose
// target's bytes are copied. Inside the data root no link is read through.
bool isImportableFile(const QString& dataRoot, const QString& sourcePath) {
    if (StorageFs::isRegularFile(sourcePath)) {
        return true;
    }
    const QFileInfo source(sourcePath);
    if (!source.isSymLink() || !source.isFile()) {
        return false;
    }
    const QString root = QFileInfo(dataRoot).canonicalFilePath();
    const QString folder = QFileInfo(source.path()).canonicalFilePath();
    return !root.isEmpty() && !folder.isEmpty() && folder != root && !folder.startsWith(root + QLatin1Char('/'));
}

// Files go only to a note of the live tree: a trashed note is shown read-only, and an id from
// elsewhere would put a stray copy beside whatever it names.
void requireLiveNote(const NoteEntry& entry, const QString& name) {
    if (!isLiveEntryId(entry.id)) {
        throw StorageError(QStringLiteral("%1（“%2”）").arg(errnoText(0), name), QString());
    }
}

}  // namespace

QString NotesModuleStorage::importFileIntoNote(const QString& dataRoot, const NoteEntry& entry,
                                               const QString& sourcePath) {
    requireLiveNote(entry, nameOf(sourcePath));
    if (!isImportableFile(dataRoot, sourcePath)) {
        return sourcePath;
    }
    const QString notePath = join(dataRoot, entry.id);
    return importing(nameOf(sourcePath), [&] {
        const QString assets = noteAssetsDirectory(notePath);
        StorageFs::createDirectories(assets);
        const QString target = copyIntoDirectory(assets, sourcePath);
        return noteAssetsDirectoryName(notePath) + QLatin1Char('/') + nameOf(target);
    });
}

QString NotesModuleStorage::importClipboardImageIntoNote(const QString& dataRoot, const NoteEntry& entry,
                                                         const QByteArray& pngBytes) {
    const QString notePath = join(dataRoot, entry.id);
    const QString wanted = QStringLiteral("pasted-image-%1.png").arg(Clock::nowMicros() / 1000);
    requireLiveNote(entry, wanted);
    return importing(wanted, [&] {
        const QString assets = noteAssetsDirectory(notePath);
        StorageFs::createDirectories(assets);
        const QString name = freeBundleName(assets, wanted, false);
        StorageFs::writeFileAtomically(join(assets, name), pngBytes);
        return noteAssetsDirectoryName(notePath) + QLatin1Char('/') + name;
    });
}

// --- tree operations -------------------------------------------------------------------------

QString NotesModuleStorage::createNativeNote(const QString& dataRoot, const QString& title, const QString& folderId) {
    Json block = Json::object();
    block["id"] = "b1";
    block["type"] = "paragraph";
    Json op = Json::object();
    op["insert"] = "\n";
    block["delta"] = Json::array({op});
    const std::int64_t now = Clock::nowMicros();
    return createSeedNativeNote(dataRoot, title, seedDocumentJson(Json::array({block})), now, folderId, now, false);
}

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

QString NotesModuleStorage::renameFolder(const QString& dataRoot, const QString& folderId, const QString& newName) {
    if (!isLiveEntryId(folderId)) {
        return folderId;
    }
    const QString path = join(dataRoot, folderId);
    if (folderId.isEmpty() || folderId == kNotesRootId || !isRealDirectory(path)) {
        return folderId;
    }
    const QString parent = parentOf(path);
    const QString target = join(parent, freeBundleName(parent, safeEntryName(newName), true, nameOf(path)));
    if (target != path) {
        moveEntry(path, target);
    }
    return entryIdFor(dataRoot, target);
}

QString NotesModuleStorage::importFileIntoFolder(const QString& dataRoot, const QString& folderId,
                                                 const QString& sourcePath) {
    if (!isImportableFile(dataRoot, sourcePath)) {
        return sourcePath;
    }
    return importing(nameOf(sourcePath), [&] {
        const QString dir = targetFolderDirectory(dataRoot, folderId);
        StorageFs::createDirectories(dir);
        return entryIdFor(dataRoot, copyIntoDirectory(dir, sourcePath));
    });
}

QString NotesModuleStorage::importClipboardImageIntoFolder(const QString& dataRoot, const QString& folderId,
                                                           const QByteArray& bytes) {
    const QString wanted = QStringLiteral("pasted-image-%1.png").arg(Clock::nowMicros() / 1000);
    return importing(wanted, [&] {
        const QString dir = targetFolderDirectory(dataRoot, folderId);
        StorageFs::createDirectories(dir);
        const QString name = freeBundleName(dir, wanted, false);
        StorageFs::writeFileAtomically(join(dir, name), bytes);
        return entryIdFor(dataRoot, join(dir, name));
    });
}

bool NotesModuleStorage::pathIsInsideFolder(const QString& candidateId, const QString& folderId) {
    QString candidate = candidateId.trimmed();
    QString folder = folderId.trimmed();
    if (candidate.isEmpty() || folder.isEmpty() || candidate == kNotesRootId) {
        return false;
    }
    candidate.replace(QLatin1Char('\\'), QLatin1Char('/'));
    folder.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return candidate == folder || candidate.startsWith(folder + QLatin1Char('/'));
}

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

// --- trash -----------------------------------------------------------------------------------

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
