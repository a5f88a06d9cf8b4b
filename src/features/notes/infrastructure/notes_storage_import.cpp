// Files brought into the notes tree: into a note's assets folder or into a folder.

#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/infrastructure/notes_storage_internal.h"

#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>

namespace vantory {

using namespace notes_storage_detail;

namespace {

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

}  // namespace vantory
