#pragma once

#include "core/support/json.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QMap>
#include <QString>

#include <QSet>
#include <QStringList>

#include <functional>
#include <mutex>
#include <optional>
#include <stdexcept>

#include <sys/types.h>

namespace vantory {

// Rules every module storage keeps (boards, canvases and schedule today; notes, navigator and
// passwords through the same helpers):
//
// - Files are replaced atomically: `<path>.<microseconds>.tmp` is written, fsynced and
//   rename(2)d over the target, never deleted first (writeFileAtomically).
// - After a rename the parent directory is fsynced, so a power cut cannot undo a save that
//   was reported done (syncDirectory, called by every rename here). Leftover
//   `<name>.<µs>.tmp` files are removed at the next load of their folder (listTreeDirectory).
// - No symlink is followed inside a module tree: scans skip links (logged once per data root,
//   SkippedLinkLog); nothing is read, written, renamed or deleted through one; a recursive
//   delete never descends through a link. The data root itself may be a link (listTreeDirectory, readTreeFile, removeTree).
// - A move of a record's folder is one rename(2) into the new parent, then a rewrite of what
//   changed (moveDirectory). A delete renames the folder to a hidden `.deleting-…` name first
//   and then removes it; a start-up finishes leftovers (removeTree, listTreeDirectory). A new
//   folder is built under a hidden `.creating-…` name with its own meta.json and renamed into
//   place before its children are written (createDirectoryWith). A kill at any point leaves
//   each record whole, once.
// - A write makes the tree mirror the state: what it skips as unchanged is verified against
//   the disk by inode, size and modification time (stampOf), so hand edits, deletions and
//   renames are put right, never compounded.
// - A user file that cannot be parsed is kept beside itself as `<name>.broken-<time>` before
//   anything replaces it (keepBrokenCopy); content read through such a fallback is not written
//   back until the user changes that record.
// - JSON deeper than a fixed limit is refused at parse time like any unreadable file
//   (tryParseJson); every read error names the file relative to the data root (namingFile).
// - Names the storage uses itself (`meta.json`, `content.txt`, `.trash`, `*.tmp`,
//   `*.broken-*`, `.deleting-*`, side files) and names starting with "." are never produced
//   from a user's title; C0 and C1 controls and invisible format characters are mapped
//   (sanitizeFileSystemName).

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

// A file that is there but cannot be read (a directory in its place, no permission, an I/O
// error). The store it belongs to stays closed; the other stores are not affected.
class UnreadableFileError : public StorageError {
public:
    using StorageError::StorageError;
};

// File helpers shared by the module storages and the settings files. All calls are synchronous
// and throw StorageError (or JsonTypeError for a wrongly typed key) unless stated otherwise.
class StorageFs {
public:
    StorageFs() = delete;

    // --- names -----------------------------------------------------------------------------

    // The last non-empty "/" segment of the path; throws for the file-system root.
    static QString entityName(const QString& path);

    // What one directory entry may hold (NAME_MAX).
    static constexpr int kMaxEntryNameBytes = 255;
    // What the storage may add to a name it made: a side file (`.excalidraw.meta.json`), then a
    // broken copy (`.broken-yyyyMMdd-HHmmss-NN`), then that copy's temp file (`.<µs>.tmp`),
    // and a " NN" from nextAvailableName.
    static constexpr int kDerivedSuffixRoomBytes = 75;
    // The longest name the program makes from a title; every name derived from it still fits.
    static constexpr int kMaxNameBytes = kMaxEntryNameBytes - kDerivedSuffixRoomBytes;
    // stem + suffix, with stem cut on a character boundary so that the whole name and every
    // name the storage derives from it fit in one directory entry. Every module caps the
    // names it builds through this (a vault's `<name>-<id>.kdbx`, a title's folder name).
    static QString fitName(const QString& stem, const QString& suffix = {});
    // The longest prefix of text of at most maxBytes UTF-8 bytes, never splitting a character.
    static QString cutToUtf8Bytes(const QString& text, int maxBytes);

    // A name safe for one file or directory: no path or reserved characters, single blanks,
    // no control characters, at most kMaxNameBytes UTF-8 bytes, never "" nor "." nor "..".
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
    // so unchanged files keep their modification time. A link at the path is replaced, never
    // written through.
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

    // A settings-like JSON file inside the data root, read without following a link.
    struct JsonFileRead {
        Json map = Json::object();  // the object, or empty
        bool missing = true;        // nothing (or a link, which is logged) at the path
        bool unusable = false;      // text that is not a JSON object (blank counts as empty)
    };
    // Throws StorageError when the file cannot be read at all (a directory, no permission).
    static JsonFileRead readTreeJsonObject(const QString& file);
    // The trimmed text under the key, or the fallback when absent or blank; JsonTypeError when
    // the value is not text.
    static QString readId(const Json& map, const QString& fallback);
    static QString readString(const Json& map, const char* key, const QString& fallback = {});
    static QString readHeaderValue(const QMap<QString, QString>& map, const QString& key,
                                   const QString& fallback = {});

    // The path relative to root with "/" separators, or the whole path (with "/" separators)
    // when it does not lie under root. Case-sensitive; root is taken as it is, not trimmed.
    static QString relativePathFromRoot(const QString& root, const QString& path);
    // From the last "." to the end (".note"), or "" when there is no point, or it is the first
    // or the last character (hidden files, names ending in a point).
    static QString extensionOf(const QString& name);
    // The side file (`<path>.meta.json`) that carries a file entry's own meta data.
    static QString sideMetaFile(const QString& path);
    // Whether a name is one the storage itself uses or hides, so no title may produce it.
    static bool isReservedName(const QString& name);

    // Runs fn; a JsonTypeError thrown inside gains the file's path relative
    // to root, so one bad file among thousands can be found.
    template <typename Fn>
    static auto namingFile(const QString& root, const QString& file, Fn&& fn) -> decltype(fn()) {
        try {
            return fn();
        } catch (const JsonTypeError& error) {
            throw JsonTypeError(toStdString(relativePathFromRoot(root, file)) + ": " + error.what());
        }
    }

    // --- module trees ------------------------------------------------------------------------

    // The links the scans of one data root skipped, each logged the first time only. Whoever
    // reads or writes a root owns one for as long as it keeps that root (WorkspaceStoreMemory),
    // so another root's links are logged again; scans outside any log's scope log every link.
    class SkippedLinkLog {
    public:
        // Logs the link unless this log has it already.
        void report(const QString& path);

    private:
        std::mutex m_mutex;  // scans run side by side, and on the UI and the writer thread
        QSet<QString> m_reported;
    };
    // Makes `log` the one this thread's scans report to until the scope ends (none: every link
    // is logged); runSideBySide hands it on to the threads that help it.
    class SkippedLinkScope {
    public:
        explicit SkippedLinkScope(SkippedLinkLog* log);
        ~SkippedLinkScope();
        SkippedLinkScope(const SkippedLinkScope&) = delete;
        SkippedLinkScope& operator=(const SkippedLinkScope&) = delete;

    private:
        SkippedLinkLog* m_previous;
    };
    // The log this thread's scans report to, if any.
    static SkippedLinkLog* currentSkippedLinkLog();


    // What lstat(2) says of a path: enough to tell that a file or directory was replaced,
    // edited or touched since it was last read or written.
    struct Stamp {
        bool exists = false;
        mode_t type = 0;
        dev_t device = 0;
        ino_t inode = 0;
        off_t size = 0;
        time_t modifiedSeconds = 0;
        long modifiedNanoseconds = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    static Stamp stampOf(const QString& path);
    // A regular file at the path itself (a link to one is not).
    static bool isRegularFile(const QString& path);
    // Stamps of many entries below one folder, looked up relative to it (the folder's path is
    // walked once, not per entry).
    class FolderStamps {
    public:
        explicit FolderStamps(const QString& dir);
        ~FolderStamps();
        FolderStamps(const FolderStamps&) = delete;
        FolderStamps& operator=(const FolderStamps&) = delete;
        Stamp stampOf(const QString& relative) const;

    private:
        int m_fd = -1;
    };

    struct TreeListing {
        QStringList directories;  // real directories, sorted as UTF-16 code units
        QStringList files;        // regular files, sorted
        QSet<QString> names;      // every entry the storage may not reuse (links included)
        Stamp stamp;              // of the directory itself, taken before listing
    };
    // One directory of a module tree, seen without following links: links are skipped (logged
    // once per path) and never listed as directories or files; leftover temp files and
    // `.deleting-…`/`.creating-…` folders are removed and not listed.
    static TreeListing listTreeDirectory(const QString& dir);
    // listTreeDirectory's clean-up alone, for folders whose entries are not needed. With
    // `lookFor`, says whether a regular file of that name is in the folder, from the same listing.
    static bool cleanLeftovers(const QString& dir, const char* lookFor = nullptr);
    // A file inside a module tree: nullopt when missing or when the last component is a link
    // (logged once). `stamp` receives the file's identity when given.
    static std::optional<QByteArray> readTreeFile(const QString& path, Stamp* stamp = nullptr);

    // A folder of a module tree held open while what is in it is read: its entries are opened
    // relative to it, so the kernel looks up one name per open instead of walking the folder's
    // whole path again. Each call behaves as the path-taking call of the same name does on
    // `path()/name` (same errors, same paths in them, same logs).
    class OpenFolder {
    public:
        // Throws as listTreeDirectory does when the folder cannot be opened.
        explicit OpenFolder(const QString& path);
        OpenFolder(const OpenFolder& parent, const QString& name);
        ~OpenFolder();
        OpenFolder(const OpenFolder&) = delete;
        OpenFolder& operator=(const OpenFolder&) = delete;

        const QString& path() const { return m_path; }
        // Once per folder: the listing reads the open folder to its end.
        TreeListing list();
        bool cleanLeftovers(const char* lookFor = nullptr);
        std::optional<QByteArray> readFile(const char* name, Stamp* stamp = nullptr) const;
        std::optional<QByteArray> readFile(const QString& name, Stamp* stamp = nullptr) const;
        // readFile for a file whose bytes are only looked at: they are read into an array this
        // folder keeps for the next such read, and stay valid until then.
        std::optional<QByteArrayView> readFileToCheck(const QString& name, Stamp* stamp = nullptr) const;

    private:
        std::optional<QByteArray> readFileAt(const QByteArray& native, const QString& name, Stamp* stamp) const;

        QString m_path;
        int m_fd = -1;
        mutable QByteArray m_scratch;
    };
    // Deletes a folder tree: first renamed to a hidden `.deleting-<µs>-<name>` beside it (the
    // name cut to fit, whatever the original's length), then removed without descending
    // through links. A link at path is left alone.
    static void removeTree(const QString& path);
    // Moves a directory in one rename(2); both parents are fsynced. The target must be free.
    static void moveDirectory(const QString& from, const QString& to);
    // Makes `parent/name` (which must be free) appear in one step: populate fills a hidden
    // folder, which is then renamed into place. Returns the final path.
    static QString createDirectoryWith(const QString& parent, const QString& name,
                                       const std::function<void(const QString& dir)>& populate);
    // Writes a file that nobody can see yet (inside a folder createDirectoryWith populates).
    // Unsynced, it is made durable later by syncFileSystem, before the folder is renamed into
    // place: a whole new tree then costs one sync, not one per file.
    static void writeNewFile(const QString& file, const QByteArray& bytes, bool sync = true);
    // Creates one directory that nobody can see yet (inside a folder being populated).
    static void makeDirectory(const QString& path);
    // Writes back everything written to the file system that holds path and waits for it
    // (syncfs(2)); where that is not available, sync(2).
    static void syncFileSystem(const QString& path);
    // Deletes one file (a link itself, never its target); a missing file is not an error. The
    // parent is fsynced so the delete survives a power cut.
    static void removeFile(const QString& path);
    // fsync(2) of a directory, so that renames and new entries in it survive a power cut.
    static void syncDirectory(const QString& dir);

    // --- testing ---------------------------------------------------------------------------

    // Runs right before every rename of a written temp file over its target. A hook that
    // throws stands for a crash or an I/O failure at that moment. Pass nullptr to remove it.
    using FaultInjection = std::function<void(const QString& tempPath, const QString& target)>;
    static void setFaultInjectionForTesting(FaultInjection hook);
    // Runs before every step that changes the disk: "write" (a file is opened for writing),
    // "rename", "unlink", "mkdir" and "rmdir", with the path it acts on. A hook that throws or
    // ends the process stands for a failure or a kill at that moment.
    using OperationHook = std::function<void(const char* operation, const QString& path)>;
    static void setOperationHookForTesting(OperationHook hook);
    // Runs the operation hook, if any (for storages that change the disk themselves).
    static void beforeOperation(const char* operation, const QString& path);
    // Whether either hook is set. Work that would otherwise run storage steps side by side on
    // several threads runs them one after another then, so that a hook sees the same steps in
    // the same order on every run.
    static bool testHookInstalled();

private:
    static TreeListing listTreeDirectory(const QString& dir, bool wantNames, const char* lookFor = nullptr,
                                         bool* found = nullptr);
    // listTreeDirectory on a folder already open; the descriptor stays open.
    static TreeListing listOpenDirectory(int fd, const QString& dir, bool wantNames, const char* lookFor,
                                         bool* found);
    static QString writeTempFileBeside(const QString& target, const QByteArray& bytes);
    static void renameOnto(const QString& tempFile, const QString& target);
};

}  // namespace vantory
