#include "app/storage/shared_storage_helpers.h"

#include "app/state/workspace_store.h"
#include "app/storage/notes_storage.h"
#include "app/support/clock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vantory {
namespace {

StorageFs::FaultInjection& faultInjection() {
    static StorageFs::FaultInjection hook;
    return hook;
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

bool isRetryableRenameError(int error) {
    return error == EBUSY || error == EACCES || error == ETXTBSY || error == EAGAIN;
}

int utf8Length(char16_t unit) { return unit < 0x80 ? 1 : unit < 0x800 ? 2 : 3; }

// The longest prefix of at most maxBytes UTF-8 bytes that does not split a surrogate pair.
QString cutToUtf8Bytes(const QString& text, int maxBytes) {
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

constexpr int kMaxNameBytes = 200;

}  // namespace

StorageError::StorageError(const QString& message, const QString& path, int osError)
    : std::runtime_error(describe(message, path, osError)), m_message(message), m_path(path), m_osError(osError) {}

// --- names -------------------------------------------------------------------------------------

QString StorageFs::entityName(const QString& path) {
    const QStringList segments = path.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.isEmpty()) {
        throw StorageError(QStringLiteral("Path has no name"), path);
    }
    return segments.last();
}

QString StorageFs::sanitizeFileSystemName(const QString& name, const QString& fallback) {
    static const QRegularExpression reserved(QStringLiteral(R"([<>:"/\\|?*])"));
    static const QRegularExpression whitespace(QStringLiteral(R"(\s+)"));
    static const QRegularExpression control(QStringLiteral("[\\x{0000}-\\x{001F}\\x{007F}]"));

    QString result = name.trimmed();
    result.replace(reserved, QStringLiteral("_"));
    result.replace(whitespace, QStringLiteral(" "));
    // After the white-space step, so that tabs and line breaks still become blanks.
    result.replace(control, QStringLiteral("_"));
    result = cutToUtf8Bytes(result, kMaxNameBytes).trimmed();
    if (result.isEmpty() || result == QLatin1String(".") || result == QLatin1String("..")) {
        return fallback;
    }
    return result;
}

QString StorageFs::nextAvailableName(const QString& directory, const QString& name, bool isDirectory,
                                     const std::optional<QString>& excludingName) {
    const QString extension = isDirectory ? QString() : NotesModuleStorage::extensionOf(name);
    const QString stem = name.left(name.size() - extension.size());
    for (qint64 n = 1;; ++n) {
        const QString candidate =
            n == 1 ? stem + extension : stem + QLatin1Char(' ') + QString::number(n) + extension;
        if (excludingName && candidate == *excludingName) {
            return candidate;
        }
        const QString path = WorkspaceStore::join(directory, candidate);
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
    const QString target = WorkspaceStore::join(parent, chosen);

    if (existing && *existing != target && directoryExists(*existing, "Exists failed")) {
        if (::rename(nativePath(*existing).constData(), nativePath(target).constData()) != 0) {
            throw StorageError(QStringLiteral("Cannot rename directory"), *existing, errno);
        }
        return target;
    }
    const QString result = existing ? *existing : target;
    createDirectories(result);
    return result;
}

// --- writing -----------------------------------------------------------------------------------

void StorageFs::createDirectories(const QString& path) {
    std::error_code error;
    std::filesystem::create_directories(std::filesystem::path(nativePath(path).toStdString()), error);
    if (error) {
        throw StorageError(QStringLiteral("Cannot create directory"), path, error.value());
    }
}

QString StorageFs::writeTempFileBeside(const QString& target, const QByteArray& bytes) {
    const QString temp = target + QLatin1Char('.') + QString::number(Clock::uniqueMicros()) + QStringLiteral(".tmp");
    const int fd = ::open(nativePath(temp).constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
    if (fd < 0) {
        throw StorageError(QStringLiteral("Cannot open file"), temp, errno);
    }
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
    // The data must be on disk before the rename makes it the target's content.
    if (error == 0 && ::fsync(fd) != 0) {
        error = errno;
    }
    if (::close(fd) != 0 && error == 0) {
        error = errno;
    }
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
    if (::rename(nativePath(tempFile).constData(), nativePath(target).constData()) != 0) {
        throw StorageError(QStringLiteral("Cannot rename file"), target, errno);
    }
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
    if (readFileIfExists(file) == bytes) {
        return;
    }
    WorkspaceStore::writeTextFile(file, QString::fromUtf8(bytes));
}

QString StorageFs::keepBrokenCopy(const QString& path) {
    const std::optional<QByteArray> bytes = readFileIfExists(path);
    if (!bytes) {
        throw StorageError(QStringLiteral("Cannot copy a missing file"), path, ENOENT);
    }
    const QString directory = parentOf(path);
    const QString prefix = entityName(path) + QStringLiteral(".broken-");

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
    QString copy = WorkspaceStore::join(directory, base);
    for (int n = 2; entryExists(copy, "Cannot check existence of file"); ++n) {
        copy = WorkspaceStore::join(directory, base + QLatin1Char('-') + QString::number(n));
    }
    writeFileAtomically(copy, *bytes);
    return copy;
}

// --- reading -----------------------------------------------------------------------------------

std::optional<QByteArray> StorageFs::readFileIfExists(const QString& path) {
    const int fd = ::open(nativePath(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        if (isMissingError(errno)) {
            return std::nullopt;
        }
        throw StorageError(QStringLiteral("Cannot open file"), path, errno);
    }
    QByteArray bytes;
    int error = 0;
    struct stat st {};
    if (::fstat(fd, &st) != 0) {
        error = errno;
    } else if (S_ISDIR(st.st_mode)) {
        error = EISDIR;
    } else {
        char buffer[64 * 1024];
        for (;;) {
            const ssize_t got = ::read(fd, buffer, sizeof buffer);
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
            bytes.append(buffer, qsizetype(got));
        }
    }
    ::close(fd);
    if (error != 0) {
        throw StorageError(QStringLiteral("Cannot read file"), path, error);
    }
    return bytes;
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

}  // namespace vantory
