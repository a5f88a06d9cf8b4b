#pragma once

// What the files of BoardsModuleStorage share: the tree as the storage sees it, the file names and
// formats, and the scanner that reads the tree (and settles what a kill left unfinished in it).
// Private to boards_storage*.cpp.

#include "features/boards/infrastructure/boards_storage.h"

#include "core/storage/directory_watch.h"
#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/json.h"

#include <QByteArray>
#include <QHash>
#include <QMap>
#include <QSet>
#include <QString>
#include <QStringList>

#include <array>
#include <cstddef>
#include <exception>
#include <memory>
#include <optional>
#include <vector>

namespace vantory {

class StringPool;

namespace boards_storage_detail {

inline constexpr char kMetaFileName[] = "meta.json";
inline constexpr char kContentFileName[] = "content.txt";
inline const QString kMetaFile = QString::fromLatin1(kMetaFileName);
inline const QString kContentFile = QString::fromLatin1(kContentFileName);
// Written into a task's folder before it moves to another board with changes: the board it goes
// to and the files it is to hold there. A kill after the move leaves it to be finished at the
// next scan, one before the move to be dropped, so the task is read wholly before or after.
inline constexpr char kMoveFileName[] = ".move-pending.json";
inline const QString kMoveFile = QString::fromLatin1(kMoveFileName);
// Far above any card's text and meta together.
inline constexpr qint64 kMaxMoveRecordBytes = qint64(32) << 20;
// Written into the boards folder before a write that moves a task to another board and rewrites
// other tasks' files with it (a quadrant renumbered without the task): the moves and those files'
// bytes before and after. A kill once a move is done leaves the rest to be finished at the next
// scan, one before any move to be dropped, so those tasks read with the move or without it.
inline const QString kWriteFile = QStringLiteral(".write-pending.json");

// A file's bytes as they are on disk; nullopt when there is no file.
using Bytes = std::optional<QByteArray>;
using Stamp = StorageFs::Stamp;
using Digest = std::array<char, 16>;

QString hexOf(const std::array<char, 16>& digest);
Digest digestOf(const QByteArray& bytes);

// What writing a task gives: its folder's name follows the title, its two files hold these
// bytes. Kept for every task of a large tree in place of a copy of the record.
struct TaskForm {
    QString title;
    Digest content;
    Digest meta;

    friend bool operator==(const TaskForm&, const TaskForm&) = default;
};

TaskForm formOf(const QString& title, const QByteArray& content, const QByteArray& meta);
TaskForm formOf(const TaskItem& task);

// The tree as this storage sees it. `record` is set on a node whose files are exactly what
// writing that record gives (or, for a task read through a fallback, the record as read; a
// task keeps the form of the record, not the record itself) and
// whose directory keeps its name when the record is written again, so that an equal record
// needs no disk work. `plainName`: the directory carries the record's name without a number,
// which no change among its siblings can take away. Stamps tell whether the disk still holds
// what the node describes.
struct TaskDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes content;
    Bytes meta;
    Stamp contentStamp;
    Stamp metaStamp;
    Json metaJson;  // only between scan and read
    bool fallback = false;  // read through a fallback: kept as it is until the record changes
    std::optional<TaskForm> record;
    // content and meta are not kept: the files hold bytes of these digests (a form written or
    // read), which tell whether a write changes them.
    bool bytesFromRecord = false;
    Digest contentDigest{};
    Digest metaDigest{};
    bool movePending = false;  // kMoveFile is in the folder until the files are rewritten
};

// The items of one folder that a scan could not read. They stay on disk as they are, and the
// order list written over them keeps their places, so that each comes back where it stood once
// it is put right.
struct UnreadItems {
    QSet<QString> ids;     // as their meta.json tells them
    bool unnamed = false;  // one whose id cannot be told: any stored id that names no record is kept

    void add(const QString& id) {
        if (id.isEmpty()) {
            unnamed = true;
        } else {
            ids.insert(id);
        }
    }
    bool isEmpty() const { return ids.isEmpty() && !unnamed; }
};

// The records of a board's tasks made as a read scans them, by position in the board's tasks
// (between scan and read). Each is made right after its files were read, so that the bytes and
// parsed JSON it came from are let go before the next task's are read: held until the read
// they would leave the whole tree's worth of small holes between the records kept.
struct TasksReadAhead {
    std::vector<TaskItem> items;
    std::vector<std::exception_ptr> failures;
    std::vector<char> brokenContent;  // a copy of the content file is kept beside it on read
};

struct BoardDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes meta;
    Stamp dirStamp;
    Stamp metaStamp;
    Json metaJson;
    QSet<QString> entries;  // names in the directory, between scan and read
    QList<TaskDiskNode> tasks;
    UnreadItems unreadTasks;
    std::optional<TaskBoard> record;
    TasksReadAhead readAhead;
};

struct WorkspaceDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes meta;
    Stamp dirStamp;
    Stamp metaStamp;
    Json metaJson;
    QSet<QString> entries;
    QList<BoardDiskNode> boards;
    UnreadItems unreadBoards;
    std::optional<TaskWorkspace> record;
};

struct BoardsSnapshot {
    Bytes moduleMeta;
    Stamp dirStamp;
    Stamp moduleMetaStamp;
    Json moduleJson;
    QSet<QString> entries;
    QList<WorkspaceDiskNode> workspaces;  // directory-name order when scanned
    UnreadItems unreadSpaces;
    // Two directories of one level carry the same id. Which of them a later scan picks can
    // change as directories are renamed, so such a tree is never remembered.
    bool ambiguous = false;
    // Every folder of the tree, keyed by its path below boards/: where something happened since
    // the tree was last checked, and so which stamps need a look. None until the first write.
    std::shared_ptr<DirectoryWatch> watch;
};

// One task's content.txt as this storage last saw it.
struct TaskSeen {
    std::optional<Digest> disk;  // the bytes last read or written; none: there was no file
    TaskForm record;             // the record they were read as, or written from
    // The list's version that a change found on disk took the place of: while the list still
    // holds it (the state has not taken the change in yet), it is no change of the program's.
    std::optional<TaskForm> superseded;
};

using RememberedTree = std::unique_ptr<BoardsTreeMemory::Tree>;

// --- small helpers -------------------------------------------------------------------------------

QString cacheKey(const QString& root);

inline QString normalizedRoot(const QString& root) { return PathUtils::trimTrailingSeparators(root); }

inline QString boardsFolder(const QString& root) { return PathUtils::join(root, QStringLiteral("boards")); }

// Directory names come from listings or from ensureNamedDirectory and are used as they are
// (join would trim a hand-made name's blanks and miss the directory).
inline QString childDir(const QString& parent, const QString& name) { return parent + QLatin1Char('/') + name; }

QByteArray encodeJson(const Json& map);
QString rightTrimmed(const QString& text);
// Invalid sequences become U+FFFD; `valid` tells whether there were any.
QString decodeUtf8(const QByteArray& bytes, bool* valid);

using jsonfield::member;

QStringList readStringList(const Json* value);
BoardColumns readStringColumns(const Json* value);
// An order list naming one record twice would give that record twice.
QStringList withoutRepeats(const QStringList& ids);

template <typename Record>
QStringList idsOf(const QList<Record>& records) {
    QStringList ids;
    ids.reserve(records.size());
    for (const Record& record : records) {
        ids.append(record.id);
    }
    return ids;
}

// --- file contents -------------------------------------------------------------------------------

Json spaceMetaJson(const TaskWorkspace& space);
Json boardMetaJson(const TaskBoard& board);
Json taskMetaJson(const TaskItem& task);
// The JSON object of a stored meta.json, or an empty one.
Json storedJson(const Bytes& bytes);

// Whether a content.txt with text lacks every header line a task is written with.
bool lacksTaskHeaders(const QMap<QString, QString>& headers);

// A content.txt decoded and parsed once for every question a read asks of it.
struct TaskContentText {
    explicit TaskContentText(const QByteArray& bytes)
        : text(decodeUtf8(bytes, &valid)), parsed(BoardsModuleStorage::parseTaskContent(text)) {}
    bool valid = true;
    QString text;
    ParsedTaskContent parsed;
};

bool isHeaderlessContent(const QByteArray& content, const TaskContentText& decoded);
bool isHeaderlessContent(const Bytes& content);
// A content.txt of this program's form cut short: read with defaults for what is missing, and
// left as it is until the task is changed.
bool isCutContent(const QByteArray& content, const TaskContentText& decoded);
bool isCutContent(const Bytes& content);

// The record a task folder reads as. Texts that recur among tasks share the pool's copy.
// `decoded`, when given, is the node's content decoded.
TaskItem taskFromNode(const QString& root, const QString& boardDir, const TaskDiskNode& node,
                      StringPool* pool = nullptr, const TaskContentText* decoded = nullptr);

// --- scan (boards_storage_read.cpp; what a kill left unfinished: boards_storage_repair.cpp) ------

class TreeScanner {
public:
    // `skipped`, when given, receives an entry per space, board or task that could not be read
    // and was left out of the tree (and so is neither shown nor written over).
    explicit TreeScanner(const QString& root, QStringList* skipped = nullptr) : m_root(root), m_skipped(skipped) {}

    // A scan for a read: each task's record is made as it is scanned (TasksReadAhead).
    TreeScanner& readingTasks() {
        m_readTasks = true;
        return *this;
    }

    BoardsSnapshot scan();

private:
    void skip(const std::exception& error);
    bool scanTasks(BoardDiskNode& board, const QString& boardDir, QStringList& skipped);
    void settleWrite(const QString& boardsDir);
    static void settleMove(const QString& taskDir, const QString& boardId);
    static bool carriesOwnId(const QString& taskDir, const std::string& recordedMeta);
    template <typename Node, std::size_t N>
    bool readNode(Node& node, const QString& dir, const QString& name, QSet<QString>& siblingIds,
                  const char* const (&texts)[N], bool* ambiguous = nullptr,
                  const StorageFs::OpenFolder* folder = nullptr);
    QString toldId(const Json& meta, const QString& dir) const;

    QString m_root;
    QStringList* m_skipped = nullptr;
    bool m_ambiguous = false;  // among spaces or boards; the tasks' jobs report their own
    bool m_readTasks = false;
    bool m_settleWrites = true;
};

// --- the remembered tree (boards_storage_memory.cpp) ---------------------------------------------

std::optional<BoardsSnapshot> takeRemembered(RememberedTree* memory, const QString& key);
void remember(RememberedTree* memory, const QString& key, BoardsSnapshot tree);
bool stillOnDisk(const BoardsSnapshot& tree, const QString& boardsDir);
bool changedFoldersStillOnDisk(const BoardsSnapshot& tree, const QString& boardsDir, const QSet<QString>& changed);
std::shared_ptr<DirectoryWatch> watchTree(const BoardsSnapshot& tree, const QString& boardsDir);
void reclaimFoldersByPath(BoardsSnapshot& base, const BoardsSnapshot& remembered, const QString& root,
                          const QList<TaskWorkspace>& spaces);
void rememberSeen(BoardsTreeMemory::SeenTasks& seen, const BoardsSnapshot& snapshot,
                  const QList<TaskWorkspace>& spaces);

}  // namespace boards_storage_detail

// The tree of the root known by `key`.
struct BoardsTreeMemory::Tree {
    QString key;
    boards_storage_detail::BoardsSnapshot snapshot;
};

struct BoardsTreeMemory::SeenTasks {
    QHash<QString, boards_storage_detail::TaskSeen> byId;
};

}  // namespace vantory
