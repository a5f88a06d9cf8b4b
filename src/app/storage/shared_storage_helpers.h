#pragma once

#include "app/support/json.h"

#include <QByteArray>
#include <QMap>
#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>

namespace vantory {

// A failed file-system call: what was attempted, on which path, and the operating system's
// error number (0 when there is none).
class StorageError : public std::runtime_error {
public:
    StorageError(const QString& message, const QString& path, int osError = 0);

    const QString& message() const { return m_message; }
    const QString& path() const { return m_path; }
    int osError() const { return m_osError; }

private:
    QString m_message;
    QString m_path;
    int m_osError = 0;
};

// File helpers shared by the module storages and the settings files. All calls are synchronous
// and throw StorageError (or JsonTypeError for a wrongly typed key) unless stated otherwise.
class StorageFs {
public:
    StorageFs() = delete;

    // --- names -----------------------------------------------------------------------------

    // The last non-empty "/" segment of the path; throws for the file-system root.
    static QString entityName(const QString& path);
    // A name safe for one file or directory: no path or reserved characters, single blanks,
    // no control characters, at most 200 UTF-8 bytes, never "" nor "." nor "..".
    static QString sanitizeFileSystemName(const QString& name,
                                          const QString& fallback = QStringLiteral("untitled"));
    // The first free name of "name", "name 2", "name 3", ... in directory (the number goes
    // before a file's extension). excludingName is returned as soon as it comes up, so an
    // entry can keep its own name.
    static QString nextAvailableName(const QString& directory, const QString& name, bool isDirectory,
                                     const std::optional<QString>& excludingName = std::nullopt);
    // The directory for `name` inside parent: the existing one renamed when its name no longer
    // fits, else the existing one or a new one, created when missing. Returns its path.
    static QString ensureNamedDirectory(const QString& name, const std::optional<QString>& existing,
                                        const QString& parent);

    // --- writing ---------------------------------------------------------------------------

    // Writes the two-space encoding of map unless the file already holds exactly those bytes,
    // so unchanged files keep their modification time.
    static void writeJsonIfChanged(const QString& file, const Json& map);
    // Replaces the file through a temp file, retrying the rename while the target is busy.
    static void atomicWriteText(const QString& file, const QString& text);
    // Renames tempFile over target, up to 6 attempts for EBUSY, EACCES, ETXTBSY and EAGAIN.
    static void replaceFileWithRetries(const QString& target, const QString& tempFile);

    // One rename attempt, no retries: `<file>.<micros>.tmp` is written, fsynced and renamed
    // over the target; the target is never deleted first. Parent directories are created.
    static void writeFileAtomically(const QString& file, const QByteArray& bytes);
    // Recursive; an existing directory is fine.
    static void createDirectories(const QString& path);

    // Keeps a copy of an unreadable user file as `<name>.broken-<yyyyMMdd-HHmmss>` beside it
    // before anything replaces it, and returns the copy's path. A copy with the same bytes
    // that was kept earlier is reused, so repeated reads of one broken file add no copies.
    static QString keepBrokenCopy(const QString& path);

    // --- reading ---------------------------------------------------------------------------

    // The file's bytes, or nullopt when nothing is at the path.
    static std::optional<QByteArray> readFileIfExists(const QString& path);
    // The file's JSON object; an empty map when it is missing, blank, unreadable, not JSON
    // (invalid UTF-8 included) or not an object. Never throws.
    static Json readJsonIfExists(const QString& file);
    // The trimmed text under the key, or the fallback when absent or blank; JsonTypeError when
    // the value is not text.
    static QString readId(const Json& map, const QString& fallback);
    static QString readString(const Json& map, const char* key, const QString& fallback = {});
    static QString readHeaderValue(const QMap<QString, QString>& map, const QString& key,
                                   const QString& fallback = {});

    // --- testing ---------------------------------------------------------------------------

    // Runs right before every rename of a written temp file over its target. A hook that
    // throws stands for a crash or an I/O failure at that moment. Pass nullptr to remove it.
    using FaultInjection = std::function<void(const QString& tempPath, const QString& target)>;
    static void setFaultInjectionForTesting(FaultInjection hook);

private:
    static QString writeTempFileBeside(const QString& target, const QByteArray& bytes);
    static void renameOnto(const QString& tempFile, const QString& target);
};

}  // namespace vantory
