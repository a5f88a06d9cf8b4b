#include "core/storage/shared_storage_helpers.h"

#include "core/storage/path_utils.h"
#include "core/support/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>
#include <thread>

#include <QDebug>

#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantory {
namespace {

StorageFs::FaultInjection& faultInjection() {
    static StorageFs::FaultInjection hook;
    return hook;
}

StorageFs::OperationHook& operationHook() {
    static StorageFs::OperationHook hook;
    return hook;
}

const QString kDeletingPrefix = QStringLiteral(".deleting-");
const QString kCreatingPrefix = QStringLiteral(".creating-");

// `<name>.<µs>.tmp`, the exact form writeTempFileBeside gives: microseconds since the epoch have
// 16 digits until the year 2286. A user's `backup.<seconds>.tmp` or `.<milliseconds>.tmp` is theirs.
constexpr std::size_t kTempStampDigits = 16;

bool isLeftoverTempName(const char* name) {
    const std::size_t length = std::strlen(name);
    if (length < 5 || std::strcmp(name + length - 4, ".tmp") != 0) {
        return false;
    }
    std::size_t digits = 0;
    std::size_t i = length - 4;
    while (i > 0 && name[i - 1] >= '0' && name[i - 1] <= '9') {
        --i;
        ++digits;
    }
    return digits == kTempStampDigits && i >= 2 && name[i - 1] == '.';
}

// Borrows the log of the scope this thread is in; the log itself belongs to one data root.
thread_local StorageFs::SkippedLinkLog* currentLinkLog = nullptr;

void printSkippedLink(const QString& path) { qDebug().noquote() << "[storage] symbolic link skipped:" << path; }

// Each link is reported once per data root, not at every scan.
void logSkippedLink(const QString& path) {
    if (StorageFs::SkippedLinkLog* log = currentLinkLog) {
        log->report(path);
    } else {
        printSkippedLink(path);
    }
}

std::string describe(const QString& message, const QString& path, int osError) {
    QString text = message;
    if (!path.isEmpty()) {
        text += QStringLiteral(": ") + path;
    }
    if (osError != 0) {
        text += QStringLiteral(" (%1, errno %2)").arg(QString::fromLocal8Bit(std::strerror(osError))).arg(osError);
    }
    return toStdString(text);
}

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

QString parentOf(const QString& path) { return QFileInfo(path).path(); }

bool isMissingError(int error) { return error == ENOENT || error == ENOTDIR; }

// Whether a directory is at path; other errors than "not there" are raised.
bool directoryExists(const QString& path, const char* failure) {
    struct stat st {};
    if (::stat(nativePath(path).constData(), &st) == 0) {
        return S_ISDIR(st.st_mode);
    }
    if (isMissingError(errno)) {
        return false;
    }
    throw StorageError(QString::fromLatin1(failure), path, errno);
}

// Whether anything (a dangling link included) is at path.
bool entryExists(const QString& path, const char* failure) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) == 0) {
        return true;
    }
    if (isMissingError(errno)) {
        return false;
    }
    throw StorageError(QString::fromLatin1(failure), path, errno);
}

void removeQuietly(const QString& path) noexcept { ::unlink(nativePath(path).constData()); }

StorageFs::Stamp stampFrom(const struct stat& st) {
    StorageFs::Stamp stamp;
    stamp.exists = true;
    stamp.type = st.st_mode & S_IFMT;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modifiedSeconds = st.st_mtim.tv_sec;
    stamp.modifiedNanoseconds = st.st_mtim.tv_nsec;
    return stamp;
}

// Reads the whole content of an open file into `bytes` from its start, growing it when the file
// is larger (it keeps its size otherwise, so one array can take file after file); the number of
// bytes read, or the error number. `stamp` receives the file's identity.
qsizetype readWhole(int fd, QByteArray& bytes, StorageFs::Stamp* stamp, int& error) {
    error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
        return 0;
    }
    if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
        return 0;
    }
    if (stamp) {
        *stamp = stampFrom(st);
    }
    // One byte more than stat said: a read that stops short of it at that size has met the
    // end, so a file that did not change is read in one call.
    const qsizetype expected = qsizetype(st.st_size);
    if (bytes.size() < expected + 1) {
        bytes.resize(expected + 1);
    }
    qsizetype filled = 0;
    // Full: look for more (a file that grew) in a small buffer, since growing the array
    // first would leave every file read with ~100 KB of capacity.
    char more[4096];
    for (;;) {
        const bool full = filled == bytes.size();
        const ssize_t got = full ? ::read(fd, more, sizeof more)
                                 : ::read(fd, bytes.data() + filled, size_t(bytes.size() - filled));
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        if (got == 0) {
            break;
        }
        if (full) {
            bytes.append(more, got);
        }
        filled += got;
        if (!full && filled == expected) {
            break;
        }
    }
    return filled;
}

// The whole content of an open file, which is closed; `stamp` receives its identity. `pathOf`
// gives the file's path for an error.
template <typename PathOf>
QByteArray readAndClose(int fd, const PathOf& pathOf, StorageFs::Stamp* stamp) {
    QByteArray bytes;
    int error = 0;
    const qsizetype filled = readWhole(fd, bytes, stamp, error);
    if (error == 0) {
        bytes.resize(filled);
        if (bytes.capacity() > filled + 1) {
            bytes.squeeze();  // callers keep file bytes (the boards storage's tree): no spare room
        }
    }
    ::close(fd);
    if (error != 0) {
        throw UnreadableFileError(QStringLiteral("Cannot read file"), pathOf(), error);
    }
    return bytes;
}

// Removes what is inside a folder and the folder itself; links are removed, never followed.
int removeEntry(const char* path, const struct stat*, int type, struct FTW*) {
    const QString name = QFile::decodeName(path);
    if (type == FTW_DP) {
        StorageFs::beforeOperation("rmdir", name);
        return ::rmdir(path) == 0 || errno == ENOENT ? 0 : errno;
    }
    StorageFs::beforeOperation("unlink", name);
    return ::unlink(path) == 0 || errno == ENOENT ? 0 : errno;
}

void removeHiddenTree(const QString& path) {
    const int result = ::nftw(nativePath(path).constData(), removeEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (result != 0 && errno != ENOENT) {
        throw StorageError(QStringLiteral("Cannot delete directory"), path, result > 0 ? result : errno);
    }
}

// Writes all bytes, fsyncs (when asked) and closes fd; the first error number, or 0.
int writeSyncAndClose(int fd, const QByteArray& bytes, bool sync = true) {
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    int error = 0;
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            break;
        }
        data += written;
        left -= written;
    }
    if (error == 0 && sync && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
    return error;
}

bool isRetryableRenameError(int error) {
    return error == EBUSY || error == EACCES || error == ETXTBSY || error == EAGAIN;
}

int utf8Length(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// A hidden working name beside an entry: prefix + the entry's name, cut so that it fits.
QString hiddenNameFor(const QString& prefix, const QString& name) {
    const QString head = prefix + QString::number(Clock::uniqueMicros()) + QLatin1Char('-');
    return head + StorageFs::cutToUtf8Bytes(name, StorageFs::kMaxEntryNameBytes - int(head.toUtf8().size()));
}

}  // namespace

StorageError::StorageError(const QString& message, const QString& path, int osError)
    : std::runtime_error(describe(message, path, osError)), m_message(message), m_path(path), m_osError(osError) {}

// --- names -------------------------------------------------------------------------------------

QString StorageFs::cutToUtf8Bytes(const QString& text, int maxBytes) {
    int bytes = 0;
    qsizetype i = 0;
    while (i < text.size()) {
        const QChar c = text.at(i);
        const bool pair = c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        const int width = pair ? 4 : utf8Length(c.unicode());
        if (bytes + width > maxBytes) {
            break;
        }
        bytes += width;
        i += pair ? 2 : 1;
    }
    return text.left(i);
}

QString StorageFs::fitName(const QString& stem, const QString& suffix) {
    const int room = kMaxNameBytes - int(suffix.toUtf8().size());
    return cutToUtf8Bytes(stem, std::max(room, 1)).trimmed() + suffix;
}

QString StorageFs::entityName(const QString& path) {
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        throw StorageError(QStringLiteral("Path has no name"), path);
    }
    return segments.last();
}

namespace {

// Whether the mapping below would leave the text as it is: no reserved character, no white
// space but single blanks, no control or format character. Most names are plain; they skip the
// three patterns. Anything in doubt (a lone surrogate, say) goes through them.
bool mapsToItself(QStringView text) {
    bool blankBefore = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c == u' ') {
            if (blankBefore) {
                return false;
            }
            blankBefore = true;
            continue;
        }
        blankBefore = false;
        if (c < 0x80) {
            if (c < 0x20 || c == 0x7F || std::strchr("<>:\"/\\|?*", char(c))) {
                return false;
            }
            continue;
        }
        if (c <= 0xA0) {
            return false;  // C1 controls, the next-line mark, the no-break space
        }
        char32_t code = c;
        if (QChar::isSurrogate(c)) {
            if (!QChar::isHighSurrogate(c) || i + 1 == text.size() || !text[i + 1].isLowSurrogate()) {
                return false;
            }
            code = QChar::surrogateToUcs4(c, text[++i].unicode());
        }
        switch (QChar::category(code)) {
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
        case QChar::Other_Format:
            return false;
        default:
            break;
        }
    }
    return true;
}

}  // namespace

QString StorageFs::sanitizeFileSystemName(const QString& name, const QString& fallback) {
    static const QRegularExpression reserved(QStringLiteral(R"([<>:"/\\|?*])"));
    // Not only ASCII white space: the no-break, ideographic and other space, line and paragraph
    // separators too. Other controls and format characters are left to the rule below.
    static const QRegularExpression whitespace(QStringLiteral(R"([\s\p{Z}]+)"));
    // C0 and C1 controls, and invisible format characters other than the joiner that holds
    // emoji sequences together.
    static const QRegularExpression control(
        QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}-\\x{009F}]|(?!\\x{200D})\\p{Cf}"));

    QString result = name.trimmed();
    if (!mapsToItself(result)) {
        result.replace(reserved, QStringLiteral("_"));
        result.replace(whitespace, QStringLiteral(" "));
        // After the white-space step, so that tabs and line breaks still become blanks.
        result.replace(control, QStringLiteral("_"));
    }
    result = cutToUtf8Bytes(result, kMaxNameBytes).trimmed();
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String("..")) {
        return fallback;
    }
    if (isReservedName(result)) {
        // A prefix cannot help a name that is reserved by its ending.
        const bool byEnding = result.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive) ||
                              result.endsWith(QLatin1String(".meta.json"), Qt::CaseInsensitive) ||
                              result.contains(QLatin1String(".broken-"), Qt::CaseInsensitive);
        QString safe = byEnding ? result : QLatin1Char('_') + result;
        if (byEnding) {
            safe.replace(QLatin1String(".broken-"), QLatin1String("_broken-"), Qt::CaseInsensitive);
            if (isReservedName(safe)) {
                safe += QLatin1Char('_');
            }
        }
        return cutToUtf8Bytes(safe, kMaxNameBytes + 1);
    }
    return result;
}

bool StorageFs::isReservedName(const QString& name) {
    static const QStringList reserved{QStringLiteral("meta.json"), QStringLiteral("content.txt"),
                                      QStringLiteral(".trash")};
    return name.startsWith(QLatin1Char('.')) || reserved.contains(name, Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".tmp"), Qt::CaseInsensitive) ||
           name.endsWith(QLatin1String(".meta.json"), Qt::CaseInsensitive) ||
           name.contains(QLatin1String(".broken-"), Qt::CaseInsensitive);
}

QString StorageFs::relativePathFromRoot(const QString& root, const QString& path) {
    QString r = root;
    QString p = path;
    r.replace(QLatin1Char('\\'), QLatin1Char('/'));
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString prefix = r + QLatin1Char('/');
    if (p.startsWith(prefix)) {
        return p.mid(prefix.size());
    }
    return p;
}

QString StorageFs::extensionOf(const QString& name) {
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    if (dot <= 0 || dot == name.size() - 1) {
        return {};
    }
    return name.mid(dot);
}

QString StorageFs::sideMetaFile(const QString& path) { return path + QLatin1String(".meta.json"); }

QString StorageFs::nextAvailableName(const QString& directory, const QString& name, bool isDirectory,
                                     const std::optional<QString>& excludingName) {
    const QString extension = isDirectory ? QString() : extensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            n == 1 ? stem + extension : stem + QLatin1Char(' ') + QString::number(n) + extension;
        if (excludingName && candidate == *excludingName) {
            return candidate;
        }
        const QString path = PathUtils::join(directory, candidate);
        if (!directoryExists(path, "Exists failed") && !entryExists(path, "Cannot check existence of file")) {
            return candidate;
        }
    }
}

QString StorageFs::ensureNamedDirectory(const QString& name, const std::optional<QString>& existing,
                                        const QString& parent) {
    const QString wanted = sanitizeFileSystemName(name);
    const std::optional<QString> excluded = existing ? std::optional<QString>(entityName(*existing)) : std::nullopt;
    const QString chosen = nextAvailableName(parent, wanted, true, excluded);
    const QString target = PathUtils::join(parent, chosen);

    if (existing && *existing != target && directoryExists(*existing, "Exists failed")) {
        moveDirectory(*existing, target);
        return target;
    }
    const QString result = existing ? *existing : target;
    createDirectories(result);
    return result;
}

// --- writing -----------------------------------------------------------------------------------

void StorageFs::createDirectories(const QString& path) {
    if (directoryExists(path, "Cannot check directory")) {
        return;
    }
    beforeOperation("mkdir", path);
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(nativePath(path).toStdString()), error);
    if (error) {
        throw StorageError(QStringLiteral("Cannot create directory"), path, error.value());
    }
}

QString StorageFs::writeTempFileBeside(const QString& target, const QByteArray& bytes) {
    // `<name>.<µs>.tmp`; a name made outside the program may be too long for that, so it is cut
    // (the form stays the one a later load recognises as a leftover).
    const QString tail = QLatin1Char('.') + QString::number(Clock::uniqueMicros()) + QStringLiteral(".tmp");
    const QString name = entityName(target);
    const QString temp = PathUtils::join(parentOf(target),
                                         cutToUtf8Bytes(name, kMaxEntryNameBytes - int(tail.size())) + tail);
    beforeOperation("write", temp);
    const int fd = ::open(nativePath(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot open file"), temp, errno);
    }
    // The data must be on disk before the rename makes it the target's content.
    const int error = writeSyncAndClose(fd, bytes);
    if (error != 0) {
        removeQuietly(temp);
        throw StorageError(QStringLiteral("Cannot write file"), temp, error);
    }
    return temp;
}

void StorageFs::renameOnto(const QString& tempFile, const QString& target) {
    if (const FaultInjection& hook = faultInjection()) {
        hook(tempFile, target);
    }
    // rename(2) replaces the target in one step; deleting it first would leave a moment
    // without the file.
    beforeOperation("rename", target);
    if (::rename(nativePath(tempFile).constData(), nativePath(target).constData()) != 0) {
        throw StorageError(QStringLiteral("Cannot rename file"), target, errno);
    }
    syncDirectory(parentOf(target));
}

void StorageFs::writeFileAtomically(const QString& file, const QByteArray& bytes) {
    createDirectories(parentOf(file));
    const QString temp = writeTempFileBeside(file, bytes);
    try {
        renameOnto(temp, file);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
}

void StorageFs::replaceFileWithRetries(const QString& target, const QString& tempFile) {
    constexpr int kAttempts = 6;
    for (int attempt = 1;; ++attempt) {
        try {
            renameOnto(tempFile, target);
            return;
        } catch (const StorageError& error) {
            if (attempt == kAttempts || !isRetryableRenameError(error.osError())) {
                throw;
            }
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(25 * attempt));
    }
}

// Calls are synchronous, so writes to one file already run one after another in call order;
// no per-file queue is needed.
void StorageFs::atomicWriteText(const QString& file, const QString& text) {
    createDirectories(parentOf(file));
    const QString temp = writeTempFileBeside(file, text.toUtf8());
    try {
        replaceFileWithRetries(file, temp);
    } catch (...) {
        removeQuietly(temp);
        throw;
    }
}

void StorageFs::writeJsonIfChanged(const QString& file, const Json& map) {
    const std::string encoded = encodePrettyJson(map);
    const QByteArray bytes(encoded.data(), qsizetype(encoded.size()));
    if (readTreeFile(file) == bytes) {
        return;
    }
    StorageFs::writeFileAtomically(file, bytes);
}

QString StorageFs::keepBrokenCopy(const QString& path) {
    const std::optional<QByteArray> bytes = readFileIfExists(path);
    if (!bytes) {
        throw StorageError(QStringLiteral("Cannot copy a missing file"), path, ENOENT);
    }
    const QString directory = parentOf(path);
    // Room for the time, a counter and the copy's own temp file, whatever the name's length.
    const QString prefix =
        cutToUtf8Bytes(entityName(path), kMaxEntryNameBytes - 50) + QStringLiteral(".broken-");

    const QFileInfoList siblings = QDir(directory).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QFileInfo& sibling : siblings) {
        if (sibling.fileName().startsWith(prefix) && sibling.size() == bytes->size()) {
            try {
                if (readFileIfExists(sibling.filePath()) == bytes) {
                    return sibling.filePath();
                }
            } catch (const StorageError&) {
                // An unreadable older copy is simply not reused.
            }
        }
    }

    const QString base = prefix + Clock::nowLocal().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    QString copy = PathUtils::join(directory, base);
    for (int n = 2; entryExists(copy, "Cannot check existence of file"); ++n) {
        copy = PathUtils::join(directory, base + QLatin1Char('-') + QString::number(n));
    }
    writeFileAtomically(copy, *bytes);
    return copy;
}

namespace {

// Reads leave a file's or folder's access time as it was: a start reads every file of the root,
// and stamping each of tens of thousands of inodes again costs a journal write apiece. Only the
// owner may ask for that; anyone else's file is opened the plain way.
int openToRead(int dirFd, const char* path, int flags) {
#if defined(O_NOATIME)
    const int fd = ::openat(dirFd, path, flags | O_NOATIME);
    if (fd >= 0 || errno != EPERM) {
        return fd;
    }
#endif
    return ::openat(dirFd, path, flags);
}

}  // namespace

// --- reading -----------------------------------------------------------------------------------

std::optional<QByteArray> StorageFs::readFileIfExists(const QString& path) {
    const int fd = openToRead(AT_FDCWD, nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (isMissingError(errno)) {
            return std::nullopt;
        }
        throw UnreadableFileError(QStringLiteral("Cannot open file"), path, errno);
    }
    return readAndClose(fd, [&path] { return path; }, nullptr);
}

StorageFs::JsonFileRead StorageFs::readTreeJsonObject(const QString& file) {
    JsonFileRead result;
    const std::optional<QByteArray> bytes = readTreeFile(file);
    if (!bytes) {
        return result;
    }
    result.missing = false;
    if (QString::fromUtf8(*bytes).trimmed().isEmpty()) {
        return result;
    }
    std::optional<Json> parsed = tryParseJson(bytes->toStdString());
    if (parsed && parsed->is_object()) {
        result.map = std::move(*parsed);
    } else {
        result.unusable = true;
    }
    return result;
}

Json StorageFs::readJsonIfExists(const QString& file) {
    try {
        const std::optional<QByteArray> bytes = readFileIfExists(file);
        if (!bytes || QString::fromUtf8(*bytes).trimmed().isEmpty()) {
            return Json::object();
        }
        std::optional<Json> parsed = tryParseJson(bytes->toStdString());
        if (parsed && parsed->is_object()) {
            return std::move(*parsed);
        }
    } catch (const std::exception&) {
        // Unreadable counts as missing.
    }
    return Json::object();
}

QString StorageFs::readId(const Json& map, const QString& fallback) { return readString(map, "id", fallback); }

QString StorageFs::readString(const Json& map, const char* key, const QString& fallback) {
    const QString value = jsonfield::stringOr(map, key).trimmed();
    return value.isEmpty() ? fallback : value;
}

QString StorageFs::readHeaderValue(const QMap<QString, QString>& map, const QString& key, const QString& fallback) {
    const QString value = map.value(key).trimmed();
    return value.isEmpty() ? fallback : value;
}

void StorageFs::setFaultInjectionForTesting(FaultInjection hook) { faultInjection() = std::move(hook); }

void StorageFs::setOperationHookForTesting(OperationHook hook) { operationHook() = std::move(hook); }

void StorageFs::SkippedLinkLog::report(const QString& path) {
    std::lock_guard lock(m_mutex);
    if (!m_reported.contains(path)) {
        m_reported.insert(path);
        printSkippedLink(path);
    }
}

StorageFs::SkippedLinkScope::SkippedLinkScope(SkippedLinkLog* log) : m_previous(currentLinkLog) {
    currentLinkLog = log;
}

StorageFs::SkippedLinkScope::~SkippedLinkScope() { currentLinkLog = m_previous; }

StorageFs::SkippedLinkLog* StorageFs::currentSkippedLinkLog() { return currentLinkLog; }

bool StorageFs::testHookInstalled() { return faultInjection() || operationHook(); }

void StorageFs::beforeOperation(const char* operation, const QString& path) {
    if (const OperationHook& hook = operationHook()) {
        hook(operation, path);
    }
}

// --- module trees ------------------------------------------------------------------------------

void StorageFs::removeFile(const QString& path) {
    beforeOperation("unlink", path);
    if (::unlink(nativePath(path).constData()) != 0) {
        if (errno == ENOENT) {
            return;
        }
        throw StorageError(QStringLiteral("Cannot delete file"), path, errno);
    }
    syncDirectory(parentOf(path));
}

StorageFs::Stamp StorageFs::stampOf(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0) {
        return {};
    }
    return stampFrom(st);
}

bool StorageFs::isRegularFile(const QString& path) {
    const Stamp stamp = stampOf(path);
    return stamp.exists && S_ISREG(stamp.type);
}

StorageFs::FolderStamps::FolderStamps(const QString& dir)
    : m_fd(::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW)) {}

StorageFs::FolderStamps::~FolderStamps() {
    if (m_fd >= 0) {
        ::close(m_fd);
    }
}

StorageFs::Stamp StorageFs::FolderStamps::stampOf(const QString& relative) const {
    struct stat st {};
    if (m_fd < 0 || ::fstatat(m_fd, nativePath(relative).constData(), &st, AT_SYMLINK_NOFOLLOW) != 0) {
        return {};
    }
    return stampFrom(st);
}

StorageFs::TreeListing StorageFs::listTreeDirectory(const QString& dir) { return listTreeDirectory(dir, true); }

bool StorageFs::cleanLeftovers(const QString& dir, const char* lookFor) {
    bool found = false;
    listTreeDirectory(dir, false, lookFor, &found);
    return found;
}

namespace {

// The entries of a directory with the types the listing gives, read in large batches: one open,
// no stat (opendir would add one per directory, and a stamp of its own is not always wanted).
// Calls visit(name, type) for each entry but "." and ".."; returns 0 or the error number.
template <typename Visit>
int readDirectoryEntries(int fd, const Visit& visit) {
#if defined(__linux__)
    alignas(dirent64) char buffer[32 * 1024];
    for (;;) {
        const long got = ::getdents64(fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return errno;
        }
        if (got == 0) {
            return 0;
        }
        for (long at = 0; at < got;) {
            const auto* entry = reinterpret_cast<const dirent64*>(buffer + at);
            at += entry->d_reclen;
            const char* raw = entry->d_name;
            if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) {
                continue;
            }
            visit(raw, entry->d_type);
        }
    }
#else
    DIR* handle = ::fdopendir(::dup(fd));
    if (!handle) {
        return errno;
    }
    int error = 0;
    for (;;) {
        errno = 0;
        const dirent* entry = ::readdir(handle);
        if (!entry) {
            error = errno;
            break;
        }
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == 0 || (raw[1] == '.' && raw[2] == 0))) {
            continue;
        }
        visit(raw, entry->d_type);
    }
    ::closedir(handle);
    return error;
#endif
}

}  // namespace

namespace {

int openTreeDirectory(const QString& dir) {
    const int fd = openToRead(AT_FDCWD, nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot list directory"), dir, errno);
    }
    return fd;
}

struct ClosingFd {
    int fd;
    ~ClosingFd() { ::close(fd); }
};

}  // namespace

StorageFs::TreeListing StorageFs::listTreeDirectory(const QString& dir, bool wantNames, const char* lookFor,
                                                    bool* found) {
    const ClosingFd open{openTreeDirectory(dir)};
    return listOpenDirectory(open.fd, dir, wantNames, lookFor, found);
}

StorageFs::TreeListing StorageFs::listOpenDirectory(int fd, const QString& dir, bool wantNames, const char* lookFor,
                                                    bool* found) {
    TreeListing listing;
    // The clean-up alone needs no stamp.
    struct stat own {};
    if (wantNames && ::fstat(fd, &own) == 0) {
        listing.stamp = stampFrom(own);
    }
    QStringList leftovers;
    QStringList unfinished;
    const int error = readDirectoryEntries(fd, [&](const char* raw, unsigned char type) {
        if (type == DT_UNKNOWN) {
            struct stat st {};
            if (::fstatat(fd, raw, &st, AT_SYMLINK_NOFOLLOW) != 0) {
                return;
            }
            type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
        }
        const bool leftoverFolder = type == DT_DIR && raw[0] == '.';
        const bool leftoverFile = type == DT_REG && isLeftoverTempName(raw);
        if (lookFor && found && type == DT_REG && std::strcmp(raw, lookFor) == 0) {
            *found = true;
        }
        if (!wantNames && !leftoverFolder && !leftoverFile && type != DT_LNK) {
            return;
        }
        const QString name = QFile::decodeName(raw);
        if (leftoverFolder && (name.startsWith(kDeletingPrefix) || name.startsWith(kCreatingPrefix))) {
            unfinished.append(name);
            return;
        }
        if (leftoverFile) {
            leftovers.append(name);
            return;
        }
        listing.names.insert(name);
        if (type == DT_LNK) {
            logSkippedLink(dir + QLatin1Char('/') + name);
        } else if (type == DT_DIR) {
            listing.directories.append(name);
        } else if (type == DT_REG) {
            listing.files.append(name);
        }
    });
    if (error != 0) {
        throw StorageError(QStringLiteral("Cannot list directory"), dir, error);
    }
    // What a kill left behind is finished now; a failure here only leaves it for next time.
    for (const QString& name : leftovers) {
        beforeOperation("unlink", dir + QLatin1Char('/') + name);
        removeQuietly(dir + QLatin1Char('/') + name);
    }
    for (const QString& name : unfinished) {
        try {
            removeHiddenTree(dir + QLatin1Char('/') + name);
        } catch (const StorageError& failure) {
            qDebug().noquote() << "[storage] leftover not removed:" << failure.what();
        }
    }
    if (wantNames && (!leftovers.isEmpty() || !unfinished.isEmpty())) {
        listing.stamp = stampOf(dir);  // as the clean-up left it
    }
    std::sort(listing.directories.begin(), listing.directories.end());
    std::sort(listing.files.begin(), listing.files.end());
    return listing;
}

namespace {

// readTreeFile once the open has failed with `error`.
std::optional<QByteArray> treeFileNotOpened(int error, const QString& path, StorageFs::Stamp* stamp) {
    if (isMissingError(error)) {
        return std::nullopt;
    }
    if (error == ELOOP) {
        logSkippedLink(path);
        if (stamp) {
            *stamp = StorageFs::stampOf(path);
        }
        return std::nullopt;
    }
    throw UnreadableFileError(QStringLiteral("Cannot open file"), path, error);
}

constexpr int kTreeFileFlags = O_RDONLY | O_CLOEXEC | O_NOFOLLOW;

}  // namespace

std::optional<QByteArray> StorageFs::readTreeFile(const QString& path, Stamp* stamp) {
    const int fd = openToRead(AT_FDCWD, nativePath(path).constData(), kTreeFileFlags);
    if (fd < 0) {
        return treeFileNotOpened(errno, path, stamp);
    }
    return readAndClose(fd, [&path] { return path; }, stamp);
}

StorageFs::OpenFolder::OpenFolder(const QString& path) : m_path(path), m_fd(openTreeDirectory(path)) {}

StorageFs::OpenFolder::OpenFolder(const OpenFolder& parent, const QString& name)
    : m_path(parent.m_path + QLatin1Char('/') + name) {
    m_fd = openToRead(parent.m_fd, nativePath(name).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m_fd < 0) {
        throw StorageError(QStringLiteral("Cannot list directory"), m_path, errno);
    }
}

StorageFs::OpenFolder::~OpenFolder() { ::close(m_fd); }

StorageFs::TreeListing StorageFs::OpenFolder::list() { return listOpenDirectory(m_fd, m_path, true, nullptr, nullptr); }

bool StorageFs::OpenFolder::cleanLeftovers(const char* lookFor) {
    bool found = false;
    listOpenDirectory(m_fd, m_path, false, lookFor, &found);
    return found;
}

std::optional<QByteArray> StorageFs::OpenFolder::readFile(const char* name, Stamp* stamp) const {
    return readFileAt(QByteArray::fromRawData(name, qsizetype(std::strlen(name))), {}, stamp);
}

std::optional<QByteArray> StorageFs::OpenFolder::readFile(const QString& name, Stamp* stamp) const {
    return readFileAt(nativePath(name), name, stamp);
}

std::optional<QByteArrayView> StorageFs::OpenFolder::readFileToCheck(const QString& name, Stamp* stamp) const {
    const QByteArray native = nativePath(name);
    const int fd = openToRead(m_fd, native.constData(), kTreeFileFlags);
    const auto path = [&] { return m_path + QLatin1Char('/') + name; };
    if (fd < 0) {
        const int error = errno;
        treeFileNotOpened(error, path(), stamp);  // throws, or there is no file to read
        return std::nullopt;
    }
    int error = 0;
    const qsizetype filled = readWhole(fd, m_scratch, stamp, error);
    ::close(fd);
    if (error != 0) {
        throw UnreadableFileError(QStringLiteral("Cannot read file"), path(), error);
    }
    return QByteArrayView(m_scratch.constData(), filled);
}

std::optional<QByteArray> StorageFs::OpenFolder::readFileAt(const QByteArray& native, const QString& name,
                                                            Stamp* stamp) const {
    const int fd = openToRead(m_fd, native.constData(), kTreeFileFlags);
    // The path is made only where it is said or kept, as the path-taking call names it.
    const auto path = [&] {
        return m_path + QLatin1Char('/') + (name.isNull() ? QFile::decodeName(native) : name);
    };
    if (fd < 0) {
        const int error = errno;
        return treeFileNotOpened(error, path(), stamp);
    }
    return readAndClose(fd, path, stamp);
}

void StorageFs::removeTree(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0) {
        if (isMissingError(errno)) {
            return;
        }
        throw StorageError(QStringLiteral("Cannot delete directory"), path, errno);
    }
    if (!S_ISDIR(st.st_mode)) {
        logSkippedLink(path);
        return;
    }
    // Hidden first, in one step, so that a kill during the removal cannot bring back a part of
    // the tree as records.
    const QString parent = parentOf(path);
    const QString hidden = PathUtils::join(parent, hiddenNameFor(kDeletingPrefix, entityName(path)));
    beforeOperation("rename", path);
    if (::rename(nativePath(path).constData(), nativePath(hidden).constData()) != 0) {
        throw StorageError(QStringLiteral("Cannot delete directory"), path, errno);
    }
    syncDirectory(parent);
    removeHiddenTree(hidden);
}

void StorageFs::moveDirectory(const QString& from, const QString& to) {
    beforeOperation("rename", from);
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        throw StorageError(QStringLiteral("Cannot rename directory"), from, errno);
    }
    syncDirectory(parentOf(to));
    if (parentOf(from) != parentOf(to)) {
        syncDirectory(parentOf(from));
    }
}

QString StorageFs::createDirectoryWith(const QString& parent, const QString& name,
                                       const std::function<void(const QString& dir)>& populate) {
    const QString target = parent + QLatin1Char('/') + name;
    const QString staging = parent + QLatin1Char('/') + hiddenNameFor(kCreatingPrefix, name);
    beforeOperation("mkdir", staging);
    if (::mkdir(nativePath(staging).constData(), 0777) != 0) {
        throw StorageError(QStringLiteral("Cannot create directory"), staging, errno);
    }
    try {
        populate(staging);
        syncDirectory(staging);
        // rename(2) would silently replace an empty directory of that name.
        if (entryExists(target, "Cannot check existence of file")) {
            throw StorageError(QStringLiteral("Cannot create directory"), target, EEXIST);
        }
        beforeOperation("rename", target);
        if (::rename(nativePath(staging).constData(), nativePath(target).constData()) != 0) {
            throw StorageError(QStringLiteral("Cannot create directory"), target, errno);
        }
    } catch (...) {
        try {
            removeHiddenTree(staging);
        } catch (const StorageError&) {
            // Left for the next listing of parent to finish.
        }
        throw;
    }
    syncDirectory(parent);
    return target;
}

void StorageFs::writeNewFile(const QString& file, const QByteArray& bytes, bool sync) {
    beforeOperation("write", file);
    const int fd = ::open(nativePath(file).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot open file"), file, errno);
    }
    const int error = writeSyncAndClose(fd, bytes, sync);
    if (error != 0) {
        throw StorageError(QStringLiteral("Cannot write file"), file, error);
    }
}

void StorageFs::makeDirectory(const QString& path) {
    beforeOperation("mkdir", path);
    if (::mkdir(nativePath(path).constData(), 0777) != 0) {
        throw StorageError(QStringLiteral("Cannot create directory"), path, errno);
    }
}

void StorageFs::syncFileSystem(const QString& path) {
    beforeOperation("syncfs", path);
#if defined(__linux__)
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot open directory"), path, errno);
    }
    const int result = ::syncfs(fd);
    const int error = errno;
    ::close(fd);
    if (result == 0) {
        return;
    }
    if (error != ENOSYS) {
        throw StorageError(QStringLiteral("Cannot sync file system"), path, error);
    }
#endif
    ::sync();
}

void StorageFs::syncDirectory(const QString& dir) {
    const int fd = ::open(nativePath(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot open directory"), dir, errno);
    }
    const int result = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    // Some file systems cannot sync a directory; the rename itself has happened.
    if (result != 0 && error != EINVAL && error != EROFS) {
        throw StorageError(QStringLiteral("Cannot sync directory"), dir, error);
    }
}

}  // namespace vantory
