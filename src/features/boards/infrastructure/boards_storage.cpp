#include "features/boards/infrastructure/boards_storage.h"

#include "core/storage/directory_watch.h"
#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/storage/side_by_side.h"
#include "core/support/clock.h"
#include "core/support/json.h"
#include "core/support/json_flat.h"
#include "core/support/string_pool.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QCryptographicHash>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include <sys/stat.h>

namespace vantory {
namespace {

constexpr char kMetaFileName[] = "meta.json";
constexpr char kContentFileName[] = "content.txt";
const QString kMetaFile = QString::fromLatin1(kMetaFileName);
const QString kContentFile = QString::fromLatin1(kContentFileName);
// Written into a task's folder before it moves to another board with changes: the board it goes
// to and the files it is to hold there. A kill after the move leaves it to be finished at the
// next scan, one before the move to be dropped, so the task is read wholly before or after.
constexpr char kMoveFileName[] = ".move-pending.json";
const QString kMoveFile = QString::fromLatin1(kMoveFileName);
// Far above any card's text and meta together.
constexpr qint64 kMaxMoveRecordBytes = qint64(32) << 20;
// Written into the boards folder before a write that moves a task to another board and rewrites
// other tasks' files with it (a quadrant renumbered without the task): the moves and those files'
// bytes before and after. A kill once a move is done leaves the rest to be finished at the next
// scan, one before any move to be dropped, so those tasks read with the move or without it.
const QString kWriteFile = QStringLiteral(".write-pending.json");

// A file's bytes as they are on disk; nullopt when there is no file.
using Bytes = std::optional<QByteArray>;
using Stamp = StorageFs::Stamp;
using Digest = std::array<char, 16>;

QString hexOf(const std::array<char, 16>& digest) {
    return QString::fromLatin1(QByteArray(digest.data(), qsizetype(digest.size())).toHex());
}

Digest digestOf(const QByteArray& bytes) {
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Blake2s_128);
    Digest digest;
    std::memcpy(digest.data(), hash.constData(), digest.size());
    return digest;
}

// What writing a task gives: its folder's name follows the title, its two files hold these
// bytes. Kept for every task of a large tree in place of a copy of the record.
struct TaskForm {
    QString title;
    Digest content;
    Digest meta;

    friend bool operator==(const TaskForm&, const TaskForm&) = default;
};

TaskForm formOf(const QString& title, const QByteArray& content, const QByteArray& meta) {
    return {title, digestOf(content), digestOf(meta)};
}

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

// --- the remembered tree -----------------------------------------------------------------------

QString absoluteKey(const QString& root) {
    return QDir::cleanPath(QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).absoluteFilePath());
}

QString cacheKey(const QString& root) {
    const QString canonical = QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).canonicalFilePath();
    return canonical.isEmpty() ? absoluteKey(root) : canonical;
}

}  // namespace

// The tree of the root known by `key`.
struct BoardsTreeMemory::Tree {
    QString key;
    BoardsSnapshot snapshot;
};

namespace {

// One task's content.txt as this storage last saw it.
struct TaskSeen {
    std::optional<Digest> disk;  // the bytes last read or written; none: there was no file
    TaskForm record;             // the record they were read as, or written from
    // The list's version that a change found on disk took the place of: while the list still
    // holds it (the state has not taken the change in yet), it is no change of the program's.
    std::optional<TaskForm> superseded;
};

}  // namespace

struct BoardsTreeMemory::SeenTasks {
    QHash<QString, TaskSeen> byId;
};

BoardsTreeMemory::BoardsTreeMemory() = default;
BoardsTreeMemory::~BoardsTreeMemory() = default;
BoardsTreeMemory::BoardsTreeMemory(BoardsTreeMemory&&) noexcept = default;
BoardsTreeMemory& BoardsTreeMemory::operator=(BoardsTreeMemory&&) noexcept = default;

namespace {

using RememberedTree = std::unique_ptr<BoardsTreeMemory::Tree>;

// The remembered tree of key's root, taken out of the memory (which then holds nothing); none
// when the memory holds another root's.
std::optional<BoardsSnapshot> takeRemembered(RememberedTree* memory, const QString& key) {
    if (!memory || !*memory) {
        return std::nullopt;
    }
    RememberedTree tree = std::move(*memory);
    if (tree->key != key) {
        return std::nullopt;
    }
    return std::move(tree->snapshot);
}

void remember(RememberedTree* memory, const QString& key, BoardsSnapshot tree) {
    if (memory && !tree.ambiguous) {
        *memory = std::make_unique<BoardsTreeMemory::Tree>(BoardsTreeMemory::Tree{key, std::move(tree)});
    }
}

// --- small helpers -------------------------------------------------------------------------------

QString normalizedRoot(const QString& root) { return PathUtils::trimTrailingSeparators(root); }

QString boardsFolder(const QString& root) { return PathUtils::join(root, QStringLiteral("boards")); }

// Directory names come from listings or from ensureNamedDirectory and are used as they are
// (join would trim a hand-made name's blanks and miss the directory).
QString childDir(const QString& parent, const QString& name) { return parent + QLatin1Char('/') + name; }

QByteArray encodeJson(const Json& map) {
    const std::string text = encodePrettyJson(map);
    return QByteArray(text.data(), qsizetype(text.size()));
}

QString rightTrimmed(const QString& text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    return text.left(end);
}

// A header value holding a line break would end the header block early and turn the rest of
// the file into description; the break is written as a blank instead.
QString headerValue(const QString& value) {
    if (!value.contains(QLatin1Char('\n')) && !value.contains(QLatin1Char('\r'))) {
        return value;
    }
    QString line = value;
    line.replace(QStringLiteral("\r\n"), QStringLiteral(" "));
    line.replace(QLatin1Char('\r'), QLatin1Char(' '));
    line.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return line;
}

// Invalid sequences become U+FFFD; `valid` tells whether there were any.
QString decodeUtf8(const QByteArray& bytes, bool* valid) {
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = decoder.decode(bytes);
    *valid = !decoder.hasError();
    return text;
}

bool isValidUtf8(const QByteArray& bytes) {
    bool valid = true;
    decodeUtf8(bytes, &valid);
    return valid;
}


// Whether ensureNamedDirectory, given the names in the parent, keeps dirName for a record
// named `name`: every earlier name of the series "name", "name 2", ... is taken.
bool keepsItsName(const QSet<QString>& siblings, const QString& name, const QString& dirName) {
    const QString wanted = StorageFs::sanitizeFileSystemName(name);
    for (qint64 n = 1;; ++n) {
        const QString candidate = n == 1 ? wanted : wanted + QLatin1Char(' ') + QString::number(n);
        if (candidate == dirName) {
            return true;
        }
        if (!siblings.contains(candidate)) {
            return false;
        }
    }
}

struct MetaFile {
    Bytes bytes;
    Json json = Json::object();
    StorageFs::Stamp stamp;
    bool broken = false;  // there is text, but not a JSON object
};

// readJsonIfExists's rules, on bytes that are kept for the writer's comparison (so each file
// is read once). A file that is not a JSON object is kept as a broken copy before anything
// replaces it.
MetaFile readMetaFile(const QString& path, const StorageFs::OpenFolder* folder = nullptr) {
    MetaFile meta;
    meta.bytes = folder ? folder->readFile(kMetaFileName, &meta.stamp) : StorageFs::readTreeFile(path, &meta.stamp);
    if (!meta.bytes) {
        return meta;
    }
    // A map of texts as written (a task's id and time) is made without the general parser.
    if (const std::optional<FlatJsonMap> flat =
            parseFlatJsonMap(std::string_view(meta.bytes->constData(), std::size_t(meta.bytes->size())))) {
        meta.json = flat->toJson();
        return meta;
    }
    std::optional<Json> parsed = tryParseJson(meta.bytes->toStdString());
    if (parsed && parsed->is_object()) {
        meta.json = std::move(*parsed);
    } else if (!QString::fromUtf8(*meta.bytes).trimmed().isEmpty()) {
        meta.broken = true;
        StorageFs::keepBrokenCopy(path);
    }
    return meta;
}

using jsonfield::member;

QStringList readStringList(const Json* value) {
    return value && value->is_array() ? jsonfield::lenientTrimmedStringList(*value) : QStringList();
}

BoardColumns readStringColumns(const Json* value) {
    BoardColumns lanes;
    if (value && value->is_array()) {
        for (const Json& lane : *value) {
            if (lane.is_array()) {
                lanes.append(readStringList(&lane));
            }
        }
    }
    return lanes;
}

QStringList flattenColumns(const BoardColumns& lanes) {
    QStringList ids;
    for (const QStringList& lane : lanes) {
        ids += lane;
    }
    return ids;
}

// An order list naming one record twice would give that record twice.
QStringList withoutRepeats(const QStringList& ids) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& id : ids) {
        if (!seen.contains(id)) {
            seen.insert(id);
            out.append(id);
        }
    }
    return out;
}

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

Json moduleMetaJson(const QList<TaskWorkspace>& spaces) {
    Json map = Json::object();
    map["workspaceOrder"] = jsonStringList(idsOf(spaces));
    return map;
}

Json spaceMetaJson(const TaskWorkspace& space) {
    Json map = Json::object();
    map["id"] = jsonString(space.id);
    map["name"] = jsonString(space.name);
    map["description"] = jsonString(space.description);
    Json lanes = Json::array();
    for (const QStringList& lane : BoardsModuleStorage::normalizeBoardColumns(space.boardColumns, idsOf(space.boards))) {
        lanes.push_back(jsonStringList(lane));
    }
    map["boardColumns"] = std::move(lanes);
    return map;
}

Json boardMetaJson(const TaskBoard& board) {
    Json map = Json::object();
    map["id"] = jsonString(board.id);
    map["name"] = jsonString(board.name);
    map["focus"] = jsonString(board.focus);
    map["team"] = jsonString(board.team);
    map["taskOrder"] = jsonStringList(idsOf(board.tasks));
    return map;
}

Json taskMetaJson(const TaskItem& task) {
    Json map = Json::object();
    map["id"] = jsonString(task.id);
    const QString createdAt = task.createdAt.trimmed();
    if (!createdAt.isEmpty()) {
        map["createdAt"] = jsonString(createdAt);
    }
    return map;
}

// --- places of unread items in the order lists ----------------------------------------------------

using KeepId = std::function<bool(const QString&)>;

// The JSON object of a stored meta.json, or an empty one.
Json storedJson(const Bytes& bytes) {
    std::optional<Json> parsed = bytes ? tryParseJson(bytes->toStdString()) : std::nullopt;
    return parsed && parsed->is_object() ? std::move(*parsed) : Json::object();
}

// `wanted` with each stored id that `keep` takes and `wanted` lacks put back where it stood: right
// after the nearest id before it in `stored` that the list holds, else first.
QStringList keepingPlaces(const QStringList& wanted, const QStringList& stored, const KeepId& keep) {
    const QSet<QString> present(wanted.cbegin(), wanted.cend());
    QSet<QString> kept;
    QStringList first;
    QHash<QString, QStringList> following;  // kept ids by the listed id they come after
    const QString* anchor = nullptr;
    for (const QString& id : stored) {
        if (present.contains(id)) {
            anchor = &id;
        } else if (!kept.contains(id) && keep(id)) {
            kept.insert(id);
            (anchor ? following[*anchor] : first).append(id);
        }
    }
    if (kept.isEmpty()) {
        return wanted;
    }
    QStringList out = first;
    out.reserve(wanted.size() + kept.size());
    for (const QString& id : wanted) {
        out.append(id);
        out += following.take(id);
    }
    return out;
}

// The same for lanes: a kept board goes beside the nearest board of its stored lane that the
// lanes hold (after the one before it, else before the one after it); with none, it gets a lane
// of its own after the lane holding the nearest board of the stored lanes before its own.
BoardColumns keepingPlaces(BoardColumns wanted, const BoardColumns& stored, const KeepId& keep) {
    using Place = std::pair<qsizetype, qsizetype>;
    const auto find = [&wanted](const QString& id) -> std::optional<Place> {
        for (qsizetype lane = 0; lane < wanted.size(); ++lane) {
            if (const qsizetype at = wanted.at(lane).indexOf(id); at >= 0) {
                return Place{lane, at};
            }
        }
        return std::nullopt;
    };
    for (qsizetype l = 0; l < stored.size(); ++l) {
        const QStringList& lane = stored.at(l);
        for (qsizetype i = 0; i < lane.size(); ++i) {
            const QString& id = lane.at(i);
            if (find(id) || !keep(id)) {
                continue;
            }
            std::optional<Place> before;
            for (qsizetype j = i - 1; j >= 0 && !before; --j) {
                before = find(lane.at(j));
            }
            if (before) {
                wanted[before->first].insert(before->second + 1, id);
                continue;
            }
            std::optional<Place> after;
            for (qsizetype j = i + 1; j < lane.size() && !after; ++j) {
                after = find(lane.at(j));
            }
            if (after) {
                wanted[after->first].insert(after->second, id);
                continue;
            }
            qsizetype at = 0;
            for (qsizetype m = l - 1; m >= 0 && at == 0; --m) {
                for (qsizetype k = stored.at(m).size() - 1; k >= 0; --k) {
                    if (const std::optional<Place> found = find(stored.at(m).at(k))) {
                        at = found->first + 1;
                        break;
                    }
                }
            }
            wanted.insert(at, QStringList{id});
        }
    }
    return wanted;
}

TaskForm formOf(const TaskItem& task) {
    return formOf(task.title, BoardsModuleStorage::buildTaskContent(task).toUtf8(), encodeJson(taskMetaJson(task)));
}

// Whether the node's files are exactly what writing the record gives (see TaskDiskNode).
template <typename Node, typename Record>
bool holdsRecord(const Node& node, const Record& record) {
    return node.record && *node.record == record;
}

bool holdsRecord(const TaskDiskNode& node, const TaskItem& task) { return node.record && *node.record == formOf(task); }


// A content.txt with text but none of the header lines a task is written with was not written
// by this program: all of its text is the task's description (a line with a colon is not taken
// for a header), and the file is kept as a broken copy before it is put into its own form.
bool lacksTaskHeaders(const QMap<QString, QString>& headers) {
    static const char* const known[] = {"title", "status",        "priority", "importance",
                                        "urgency", "quadrantorder", "due",      "color"};
    return std::none_of(std::begin(known), std::end(known),
                        [&headers](const char* name) { return headers.contains(QLatin1String(name)); });
}

// A content.txt decoded and parsed once for every question a read asks of it.
struct TaskContentText {
    explicit TaskContentText(const QByteArray& bytes)
        : text(decodeUtf8(bytes, &valid)), parsed(BoardsModuleStorage::parseTaskContent(text)) {}
    bool valid = true;
    QString text;
    ParsedTaskContent parsed;
};

bool isHeaderlessContent(const QByteArray& content, const TaskContentText& decoded) {
    // What this program writes starts with the title line: only other texts need parsing.
    return !content.startsWith("title:") && !decoded.text.trimmed().isEmpty() &&
           lacksTaskHeaders(decoded.parsed.headers);
}

bool isHeaderlessContent(const Bytes& content) {
    if (!content || content->startsWith("title:")) {
        return false;
    }
    return isHeaderlessContent(*content, TaskContentText(*content));
}

// A content.txt of this program's form (its title, status and priority lines first, as every
// write gives them) that lacks one of the header lines after them, or ends inside the colour:
// cut short (a full disk, a copy stopped half way). It reads with defaults for what is missing,
// which is no reason to replace it: it stays as it is until the task is changed. (A file made by
// hand with fewer lines is read the same way, and written in the task's own form.)
bool isCutContent(const QByteArray& content, const TaskContentText& decoded) {
    if (!content.startsWith("title: ") || !decoded.valid) {
        return false;
    }
    const QStringView text(decoded.text);
    const qsizetype firstEnd = text.indexOf(QLatin1Char('\n'));
    const qsizetype secondEnd = firstEnd < 0 ? -1 : text.indexOf(QLatin1Char('\n'), firstEnd + 1);
    if (secondEnd < 0 || !text.sliced(firstEnd + 1, secondEnd - firstEnd - 1).startsWith(QLatin1String("status: ")) ||
        !text.sliced(secondEnd + 1).startsWith(QLatin1String("priority: "))) {
        return false;
    }
    const QMap<QString, QString>& headers = decoded.parsed.headers;
    static const char* const written[] = {"title", "status", "priority", "importance", "urgency", "due", "color"};
    if (!std::all_of(std::begin(written), std::end(written),
                     [&headers](const char* name) { return headers.contains(QLatin1String(name)); })) {
        return true;
    }
    const QString colour = headers.value(QStringLiteral("color"));
    return colour.startsWith(QLatin1Char('#')) && colour.size() < 7;
}

bool isCutContent(const Bytes& content) {
    return content && content->startsWith("title: ") && isCutContent(*content, TaskContentText(*content));
}

const QString kLowPriority = QStringLiteral("low");
const QString kMediumPriority = QStringLiteral("medium");
const QString kHighPriority = QStringLiteral("high");

// The record a task folder reads as. Texts that recur among tasks share the pool's copy.
// `decoded`, when given, is the node's content decoded.
TaskItem taskFromNode(const QString& root, const QString& boardDir, const TaskDiskNode& node,
                      StringPool* pool = nullptr, const TaskContentText* decoded = nullptr) {
    ParsedTaskContent parsed;
    if (node.content) {
        const TaskContentText own = decoded ? TaskContentText(*decoded) : TaskContentText(*node.content);
        parsed = own.parsed;
        if (lacksTaskHeaders(parsed.headers) && !own.text.trimmed().isEmpty()) {
            parsed.headers.clear();
            parsed.body = rightTrimmed(QString(own.text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        }
    }
    const QMap<QString, QString>& headers = parsed.headers;
    auto header = [&headers](const char* name, const QString& fallback = QString()) {
        return StorageFs::readHeaderValue(headers, QLatin1String(name), fallback);
    };

    TaskItem task;
    task.id = node.id;
    task.title = header("title", node.dirName);
    task.description = parsed.body;
    task.status = header("status", QStringLiteral("planned"));
    const QString priority = header("priority");
    task.priority = priority == kLowPriority    ? kLowPriority
                    : priority == kHighPriority ? kHighPriority
                                                : kMediumPriority;
    task.due = header("due");
    task.importance = normalizeTaskImportance(header("importance"), task.priority);
    task.urgency = normalizeTaskUrgency(header("urgency"), task.priority, task.due);
    task.quadrantOrder = normalizeTaskQuadrantOrder(jsonString(header("quadrantorder")));
    task.completed = task.status == QLatin1String("done");
    task.createdAt = StorageFs::namingFile(root, childDir(childDir(boardDir, node.dirName), kMetaFile),
                                           [&] { return StorageFs::readString(node.metaJson, "createdAt"); });
    task.colorHex = normalizeTaskColorHex(header("color"), task.priority);
    if (pool) {
        pool->shareIn(task.status);
        pool->shareIn(task.due);
        pool->shareIn(task.colorHex);
        pool->shareIn(task.createdAt);
    }
    return task;
}

// Whether the next write leaves the node's directory name as it is.
template <typename Node>
bool settle(Node& node, const QSet<QString>& siblings, const QString& name) {
    node.plainName = node.dirName == StorageFs::sanitizeFileSystemName(name);
    return node.plainName || keepsItsName(siblings, name, node.dirName);
}

// Whether reading the task keeps a copy of its content file: it reads with replacement
// characters, or as a description only.
bool keepsBrokenContent(const TaskDiskNode& node, bool cut, const TaskContentText& decoded) {
    return node.content && (!decoded.valid || isHeaderlessContent(*node.content, decoded) || cut);
}

bool keepsBrokenContent(const TaskDiskNode& node, bool cut) {
    return node.content && keepsBrokenContent(node, cut, TaskContentText(*node.content));
}

bool keepsBrokenContent(const TaskDiskNode& node) {
    return keepsBrokenContent(node, isCutContent(node.content));
}

// The task's record, read from its node; a node whose files are exactly the record's form keeps
// that form's digests instead of the bytes.
TaskItem readTaskNode(const QString& root, TaskDiskNode& node, const QString& boardDir, const QSet<QString>& siblings,
                      StringPool& pool, const TaskContentText* decoded = nullptr) {
    TaskItem task = taskFromNode(root, boardDir, node, &pool, decoded);  // returned by move
    if (node.dirName == task.title) {
        node.dirName = task.title;  // one copy for both
    }
    const QByteArray content = BoardsModuleStorage::buildTaskContent(task).toUtf8();
    const QByteArray meta = encodeJson(taskMetaJson(task));
    if (node.fallback) {
        // Kept on disk as it is, folder name included, until the user changes the task.
        node.plainName = true;
        node.record = formOf(task.title, content, meta);
    } else if (settle(node, siblings, task.title) && node.content == content && node.meta == meta) {
        node.record = formOf(task.title, content, meta);
        // The files are the record's form: their digests are kept rather than their bytes.
        node.content.reset();
        node.meta.reset();
        node.bytesFromRecord = true;
        node.contentDigest = node.record->content;
        node.metaDigest = node.record->meta;
    }
    node.metaJson = Json();
    return task;
}

// --- scan ----------------------------------------------------------------------------------------

// Why an item could not be read, naming its file relative to the root.
QString skippedBecause(const QString& root, const std::exception& error) {
    if (const auto* failure = dynamic_cast<const StorageError*>(&error)) {
        QString text = StorageFs::relativePathFromRoot(root, failure->path()) + QStringLiteral(": ") + failure->message();
        if (failure->osError() != 0) {
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(failure->osError())));
        }
        return text;
    }
    return QString::fromUtf8(error.what());
}

// The text members each level's meta.json is read for; one of another type makes the item
// unreadable.
constexpr const char* kSpaceTexts[] = {"name", "description"};
constexpr const char* kBoardTexts[] = {"name", "focus", "team"};
constexpr const char* kTaskTexts[] = {"createdAt"};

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

    BoardsSnapshot scan() {
        const QString boardsDir = boardsFolder(m_root);
        StorageFs::createDirectories(boardsDir);
        if (m_settleWrites && StorageFs::stampOf(childDir(boardsDir, kWriteFile)).exists) {
            settleWrite(boardsDir);
        }
        BoardsSnapshot snapshot;
        const StorageFs::TreeListing spaces = StorageFs::listTreeDirectory(boardsDir);
        const QString moduleFile = PathUtils::join(boardsDir, kMetaFile);
        MetaFile module = readMetaFile(moduleFile);
        // An order of the wrong type is dropped by the next write: keep what was there.
        if (const Json* order = member(module.json, "workspaceOrder"); order && !order->is_array()) {
            StorageFs::keepBrokenCopy(moduleFile);
        }
        snapshot.moduleMeta = std::move(module.bytes);
        snapshot.moduleJson = std::move(module.json);
        snapshot.moduleMetaStamp = module.stamp;
        snapshot.dirStamp = spaces.stamp;
        snapshot.entries = spaces.names;
        // The spaces and boards first; then the tasks, which are nearly all of the tree, board by
        // board side by side.
        QSet<QString> spaceIds;
        for (const QString& spaceName : spaces.directories) {
            const QString spaceDir = childDir(boardsDir, spaceName);
            WorkspaceDiskNode space;
            StorageFs::TreeListing boards;
            try {
                boards = StorageFs::listTreeDirectory(spaceDir);
                readNode(space, spaceDir, spaceName, spaceIds, kSpaceTexts);
            } catch (const std::exception& error) {
                skip(error);
                snapshot.unreadSpaces.add(space.id);
                continue;
            }
            space.dirStamp = boards.stamp;
            space.entries = boards.names;
            QSet<QString> boardIds;
            for (const QString& boardName : boards.directories) {
                BoardDiskNode board;
                try {
                    readNode(board, childDir(spaceDir, boardName), boardName, boardIds, kBoardTexts);
                } catch (const std::exception& error) {
                    skip(error);
                    space.unreadBoards.add(board.id);
                    continue;
                }
                space.boards.append(std::move(board));
            }
            snapshot.workspaces.append(std::move(space));
        }
        struct BoardAt {
            BoardDiskNode* node;
            QString dir;
        };
        std::vector<BoardAt> boards;
        for (WorkspaceDiskNode& space : snapshot.workspaces) {
            for (BoardDiskNode& board : space.boards) {
                boards.push_back({&board, childDir(childDir(boardsDir, space.dirName), board.dirName)});
            }
        }
        std::vector<char> ambiguous(boards.size(), 0);
        std::vector<char> unlisted(boards.size(), 0);
        std::vector<QStringList> skippedTasks(boards.size());
        runSideBySide(boards.size(), [&](std::size_t i) {
            try {
                ambiguous[i] = scanTasks(*boards[i].node, boards[i].dir, skippedTasks[i]);
            } catch (const std::exception& error) {
                unlisted[i] = 1;
                skippedTasks[i].append(skippedBecause(m_root, error));
            }
        });
        for (const QStringList& found : skippedTasks) {
            if (m_skipped) {
                m_skipped->append(found);
            }
        }
        std::size_t at = 0;
        for (WorkspaceDiskNode& space : snapshot.workspaces) {
            for (qsizetype i = 0; i < space.boards.size(); ++at) {
                if (unlisted[at]) {
                    space.unreadBoards.add(space.boards.at(i).id);
                    space.boards.removeAt(i);  // a board whose folder cannot be listed
                } else {
                    ++i;
                }
            }
        }
        snapshot.ambiguous = m_ambiguous || std::find(ambiguous.cbegin(), ambiguous.cend(), 1) != ambiguous.cend();
        return snapshot;
    }

private:
    void skip(const std::exception& error) {
        const QString message = skippedBecause(m_root, error);
        qWarning().noquote() << "[boards] skipped:" << message;
        if (m_skipped) {
            m_skipped->append(message);
        }
    }

    // Lists the board's folder and reads its tasks; returns whether two of them carry one id.
    bool scanTasks(BoardDiskNode& board, const QString& boardDir, QStringList& skipped) {
        StorageFs::OpenFolder boardFolder(boardDir);
        const StorageFs::TreeListing tasks = boardFolder.list();
        board.dirStamp = tasks.stamp;
        board.entries = tasks.names;
        board.tasks.reserve(tasks.directories.size());
        TasksReadAhead& ahead = board.readAhead;
        StringPool pool;
        if (m_readTasks) {
            ahead.items.reserve(tasks.directories.size());
            ahead.failures.reserve(tasks.directories.size());
            ahead.brokenContent.reserve(tasks.directories.size());
        }
        QSet<QString> taskIds;
        bool ambiguous = false;
        for (const QString& taskName : tasks.directories) {
            const QString taskDir = childDir(boardDir, taskName);
            TaskDiskNode task;
            bool brokenMeta = false;
            const qsizetype knownIds = taskIds.size();
            try {
                StorageFs::OpenFolder taskFolder(boardFolder, taskName);
                // Listed for what a kill left behind in it, an unfinished move among it.
                if (taskFolder.cleanLeftovers(kMoveFileName)) {
                    settleMove(taskDir, board.id);
                }
                brokenMeta = readNode(task, taskDir, taskName, taskIds, kTaskTexts, &ambiguous, &taskFolder);
                task.content = taskFolder.readFile(kContentFileName, &task.contentStamp);
            } catch (const std::exception& error) {
                if (taskIds.size() > knownIds) {
                    taskIds.remove(task.id);  // a skipped task's id is no sibling's
                }
                const QString message = skippedBecause(m_root, error);
                qWarning().noquote() << "[boards] skipped:" << message;
                skipped.append(message);
                board.unreadTasks.add(task.id);
                continue;
            }
            const std::optional<TaskContentText> decoded =
                task.content ? std::optional<TaskContentText>(std::in_place, *task.content) : std::nullopt;
            const bool cut = decoded && isCutContent(*task.content, *decoded);
            task.fallback = brokenMeta || cut || (decoded && !decoded->valid);
            if (cut && m_readTasks) {
                // Kept beside it as well, and said where the read shows what it could not use.
                const QString file = childDir(taskDir, kContentFile);
                const QString copy = StorageFs::keepBrokenCopy(file);
                const QString message = StorageFs::relativePathFromRoot(m_root, file) +
                                        QStringLiteral(": 内容不完整，缺少的项按默认值显示；修改这个任务之前文件保持原样，原文件另存为 ") +
                                        StorageFs::entityName(copy);
                qWarning().noquote() << "[boards] cut short:" << message;
                skipped.append(message);
            }
            if (task.fallback) {
                // Kept on disk as it is, folder name included, until the user changes the task.
                task.record = formOf(taskFromNode(m_root, boardDir, task, nullptr, decoded ? &*decoded : nullptr));
                task.plainName = true;
            }
            if (m_readTasks) {
                // The read takes the tasks it lists in its own order and throws the first failure
                // it meets there; a task it leaves out (a repeated id) was made for nothing.
                ahead.brokenContent.push_back(decoded && keepsBrokenContent(task, cut, *decoded));
                try {
                    ahead.items.push_back(
                        readTaskNode(m_root, task, boardDir, board.entries, pool, decoded ? &*decoded : nullptr));
                    ahead.failures.emplace_back();
                } catch (...) {
                    ahead.items.emplace_back();
                    ahead.failures.push_back(std::current_exception());
                }
            }
            board.tasks.append(std::move(task));
        }
        return ambiguous;
    }

    // A write a kill interrupted after it wrote kWriteFile: finished when one of its moves is done
    // (the tasks' files it lists are given their new bytes, where they still hold the old ones),
    // dropped otherwise. Only folders a scan finds under the listed ids are written.
    void settleWrite(const QString& boardsDir) {
        const QString file = childDir(boardsDir, kWriteFile);
        const Bytes bytes = StorageFs::readTreeFile(file);
        const std::optional<Json> intent = bytes ? tryParseJson(bytes->toStdString()) : std::nullopt;
        const Json* moves = intent && intent->is_object() ? member(*intent, "moves") : nullptr;
        const Json* tasks = moves ? member(*intent, "tasks") : nullptr;
        if (moves && moves->is_array() && tasks && tasks->is_array()) {
            TreeScanner plain(m_root);
            plain.m_settleWrites = false;
            const BoardsSnapshot tree = plain.scan();
            QHash<QString, std::pair<QString, QString>> found;  // task id -> its board's id, its folder
            QSet<QString> repeated;
            for (const WorkspaceDiskNode& space : tree.workspaces) {
                for (const BoardDiskNode& board : space.boards) {
                    for (const TaskDiskNode& task : board.tasks) {
                        if (found.contains(task.id)) {
                            repeated.insert(task.id);
                        }
                        found.insert(task.id, {board.id, childDir(childDir(childDir(boardsDir, space.dirName),
                                                                            board.dirName),
                                                                   task.dirName)});
                    }
                }
            }
            const auto text = [](const Json& map, const char* key) {
                const Json* value = member(map, key);
                return value && value->is_string() ? toQString(value->get<std::string>()) : QString();
            };
            bool moved = false;
            for (const Json& move : *moves) {
                if (move.is_object()) {
                    const auto at = found.constFind(text(move, "task"));
                    moved = moved || (at != found.cend() && at->first == text(move, "board") && !at->first.isEmpty());
                }
            }
            for (const Json& task : *tasks) {
                const QString id = task.is_object() ? text(task, "id") : QString();
                const auto at = found.constFind(id);
                const Json* content = task.is_object() ? member(task, "content") : nullptr;
                if (!moved || at == found.cend() || repeated.contains(id) || !content || !content->is_string()) {
                    continue;
                }
                const QString contentFile = childDir(at->second, kContentFile);
                const Bytes current = StorageFs::readTreeFile(contentFile);
                if (current && hexOf(digestOf(*current)) == text(task, "from")) {
                    StorageFs::writeFileAtomically(contentFile, QByteArray::fromStdString(content->get<std::string>()));
                }
            }
        }
        StorageFs::removeFile(file);
    }

    // A move a kill interrupted: finished when the folder is on the board it was going to and
    // the record is its own task's, dropped otherwise.
    static void settleMove(const QString& taskDir, const QString& boardId) {
        const QString file = childDir(taskDir, kMoveFile);
        const Stamp stamp = StorageFs::stampOf(file);
        // One task's two files: a record far larger is not one a move wrote, and is not read.
        const Bytes bytes = stamp.size <= kMaxMoveRecordBytes ? StorageFs::readTreeFile(file) : std::nullopt;
        if (!bytes) {
            if (stamp.exists && S_ISREG(stamp.type)) {
                qWarning().noquote() << "[boards] move record too large, dropped:" << file;
                StorageFs::removeFile(file);
            }
            return;
        }
        const std::optional<Json> intent = tryParseJson(bytes->toStdString());
        const Json* board = intent && intent->is_object() ? member(*intent, "board") : nullptr;
        const Json* content = board ? member(*intent, "content") : nullptr;
        const Json* meta = board ? member(*intent, "meta") : nullptr;
        if (board && board->is_string() && content && content->is_string() && meta && meta->is_string() &&
            toQString(board->get<std::string>()) == boardId && carriesOwnId(taskDir, meta->get<std::string>())) {
            StorageFs::writeFileAtomically(childDir(taskDir, kContentFile),
                                           QByteArray::fromStdString(content->get<std::string>()));
            StorageFs::writeFileAtomically(childDir(taskDir, kMetaFile),
                                           QByteArray::fromStdString(meta->get<std::string>()));
        } else {
            qWarning().noquote() << "[boards] move record not the task's own, dropped:" << file;
        }
        StorageFs::removeFile(file);
    }

    // Whether the meta a move record holds keeps the id the task's own meta.json gives: a move
    // changes the task's place and files, never which task it is.
    static bool carriesOwnId(const QString& taskDir, const std::string& recordedMeta) {
        const std::optional<Json> recorded = tryParseJson(recordedMeta);
        Json own;
        try {
            own = storedJson(StorageFs::readTreeFile(childDir(taskDir, kMetaFile)));
        } catch (const StorageError&) {
            return false;  // the scan names the task when it reads it
        }
        const auto idOf = [](const Json& map) {
            const Json* id = map.is_object() ? member(map, "id") : nullptr;
            return id && id->is_string() ? toQString(id->get<std::string>()).trimmed() : QString();
        };
        const QString id = recorded ? idOf(*recorded) : QString();
        return !id.isEmpty() && id == idOf(own);
    }

private:
    // Whether the meta file is there but unreadable. A sibling of the same id is recorded in
    // `ambiguous`, or in the scanner's own flag. Throws for a file that cannot be read or whose
    // id or `texts` are of another type, before anything is recorded but the node's id where the
    // file tells it (see toldId).
    template <typename Node, std::size_t N>
    bool readNode(Node& node, const QString& dir, const QString& name, QSet<QString>& siblingIds,
                  const char* const (&texts)[N], bool* ambiguous = nullptr,
                  const StorageFs::OpenFolder* folder = nullptr) {
        const QString file = childDir(dir, kMetaFile);
        MetaFile meta = readMetaFile(file, folder);
        QString id;
        try {
            id = StorageFs::namingFile(m_root, file, [&] {
                for (const char* key : texts) {
                    StorageFs::readString(meta.json, key);
                }
                const QString own = StorageFs::readId(meta.json, QString());
                return own.isEmpty() ? StorageFs::relativePathFromRoot(m_root, dir) : own;
            });
        } catch (...) {
            node.id = toldId(meta.json, dir);  // what the unreadable item keeps its place in the order by
            throw;
        }
        node.dirName = name;
        node.id = id;
        node.meta = std::move(meta.bytes);
        node.metaJson = std::move(meta.json);
        node.metaStamp = meta.stamp;
        if (siblingIds.contains(node.id)) {
            *(ambiguous ? ambiguous : &m_ambiguous) = true;
        }
        siblingIds.insert(node.id);
        return meta.broken;
    }

    // The id the meta.json tells, also of an item that cannot be read otherwise: its text "id",
    // or the folder's path when it has none; empty when the id itself is of the wrong type.
    QString toldId(const Json& meta, const QString& dir) const {
        const Json* id = member(meta, "id");
        if (id && !id->is_null() && !id->is_string()) {
            return {};
        }
        const QString own = id && id->is_string() ? toQString(id->get<std::string>()).trimmed() : QString();
        return own.isEmpty() ? StorageFs::relativePathFromRoot(m_root, dir) : own;
    }

    QString m_root;
    QStringList* m_skipped = nullptr;
    bool m_ambiguous = false;  // among spaces or boards; the tasks' jobs report their own
    bool m_readTasks = false;
    bool m_settleWrites = true;
};

// Whether every file and folder of the remembered tree is still as it was last read or
// written. Only then may a write skip records without looking at them.
bool stillOnDisk(const BoardsSnapshot& tree, const QString& boardsDir) {
    if (StorageFs::stampOf(boardsDir) != tree.dirStamp ||
        StorageFs::stampOf(childDir(boardsDir, kMetaFile)) != tree.moduleMetaStamp) {
        return false;
    }
    for (const WorkspaceDiskNode& space : tree.workspaces) {
        const QString spaceDir = childDir(boardsDir, space.dirName);
        if (StorageFs::stampOf(spaceDir) != space.dirStamp ||
            StorageFs::stampOf(childDir(spaceDir, kMetaFile)) != space.metaStamp) {
            return false;
        }
        for (const BoardDiskNode& board : space.boards) {
            const QString boardDir = childDir(spaceDir, board.dirName);
            if (StorageFs::stampOf(boardDir) != board.dirStamp ||
                StorageFs::stampOf(childDir(boardDir, kMetaFile)) != board.metaStamp) {
                return false;
            }
            // The board folder was not replaced (its stamp is the same), so its tasks are looked
            // up relative to it.
            const StorageFs::FolderStamps inBoard(boardDir);
            for (const TaskDiskNode& task : board.tasks) {
                if (inBoard.stampOf(childDir(task.dirName, kContentFile)) != task.contentStamp ||
                    inBoard.stampOf(childDir(task.dirName, kMetaFile)) != task.metaStamp) {
                    return false;
                }
            }
        }
    }
    return true;
}

template <typename Node>
const Node* nodeInFolder(const QList<Node>& nodes, const QString& dirName) {
    for (const Node& node : nodes) {
        if (node.dirName == dirName) {
            return &node;
        }
    }
    return nullptr;
}

// stillOnDisk for the folders the watch saw change, the others being as they were. A key that
// names no folder of the tree is one that went away: its parent's change tells what happened.
bool changedFoldersStillOnDisk(const BoardsSnapshot& tree, const QString& boardsDir, const QSet<QString>& changed) {
    for (const QString& key : changed) {
        if (key.isEmpty()) {
            if (StorageFs::stampOf(boardsDir) != tree.dirStamp ||
                StorageFs::stampOf(childDir(boardsDir, kMetaFile)) != tree.moduleMetaStamp) {
                return false;
            }
            continue;
        }
        const QStringList parts = key.split(QLatin1Char('/'));
        const WorkspaceDiskNode* space = nodeInFolder(tree.workspaces, parts.at(0));
        const BoardDiskNode* board = space && parts.size() > 1 ? nodeInFolder(space->boards, parts.at(1)) : nullptr;
        const TaskDiskNode* task = board && parts.size() > 2 ? nodeInFolder(board->tasks, parts.at(2)) : nullptr;
        const QString dir = childDir(boardsDir, key);
        if (parts.size() == 1 && space) {
            if (StorageFs::stampOf(dir) != space->dirStamp ||
                StorageFs::stampOf(childDir(dir, kMetaFile)) != space->metaStamp) {
                return false;
            }
        } else if (parts.size() == 2 && board) {
            if (StorageFs::stampOf(dir) != board->dirStamp ||
                StorageFs::stampOf(childDir(dir, kMetaFile)) != board->metaStamp) {
                return false;
            }
        } else if (parts.size() == 3 && task) {
            if (StorageFs::stampOf(childDir(dir, kContentFile)) != task->contentStamp ||
                StorageFs::stampOf(childDir(dir, kMetaFile)) != task->metaStamp) {
                return false;
            }
        }
    }
    return true;
}

// A new watch over every folder of the tree.
std::shared_ptr<DirectoryWatch> watchTree(const BoardsSnapshot& tree, const QString& boardsDir) {
    auto watch = std::make_shared<DirectoryWatch>();
    watch->watch(boardsDir, QString());
    for (const WorkspaceDiskNode& space : tree.workspaces) {
        watch->watch(childDir(boardsDir, space.dirName), space.dirName);
        for (const BoardDiskNode& board : space.boards) {
            const QString boardKey = space.dirName + QLatin1Char('/') + board.dirName;
            watch->watch(childDir(boardsDir, boardKey), boardKey);
            for (const TaskDiskNode& task : board.tasks) {
                if (!watch->usable()) {
                    return watch;
                }
                watch->watch(childDir(boardsDir, boardKey + QLatin1Char('/') + task.dirName), boardKey, task.dirName);
            }
        }
    }
    return watch;
}

// --- write ---------------------------------------------------------------------------------------

// A folder whose meta.json went missing or unreadable since the tree was remembered is scanned
// under its path id. It is still the folder of the record remembered at that path: given back
// its id, it gets its meta.json again in place, where otherwise the record would get a second
// folder (its boards or tasks moved into it) and the first would read as one more item.
void reclaimFoldersByPath(BoardsSnapshot& base, const BoardsSnapshot& remembered, const QString& root,
                          const QList<TaskWorkspace>& spaces) {
    QHash<QString, QString> idAt;  // by path below boards/
    for (const WorkspaceDiskNode& space : remembered.workspaces) {
        idAt.insert(space.dirName, space.id);
        for (const BoardDiskNode& board : space.boards) {
            const QString boardKey = space.dirName + QLatin1Char('/') + board.dirName;
            idAt.insert(boardKey, board.id);
            for (const TaskDiskNode& task : board.tasks) {
                idAt.insert(boardKey + QLatin1Char('/') + task.dirName, task.id);
            }
        }
    }
    std::array<QSet<QString>, 3> held;
    for (const TaskWorkspace& space : spaces) {
        held[0].insert(space.id);
        for (const TaskBoard& board : space.boards) {
            held[1].insert(board.id);
            for (const TaskItem& task : board.tasks) {
                held[2].insert(task.id);
            }
        }
    }
    std::array<QSet<QString>, 3> onDisk;
    for (const WorkspaceDiskNode& space : base.workspaces) {
        onDisk[0].insert(space.id);
        for (const BoardDiskNode& board : space.boards) {
            onDisk[1].insert(board.id);
            for (const TaskDiskNode& task : board.tasks) {
                onDisk[2].insert(task.id);
            }
        }
    }
    const QString boardsDir = boardsFolder(root);
    const auto reclaim = [&](auto& node, const QString& key, std::size_t level) {
        const QString own = idAt.value(key);
        const QString pathId = StorageFs::relativePathFromRoot(root, childDir(boardsDir, key));
        if (own.isEmpty() || own == pathId || node.id != pathId || !held[level].contains(own) ||
            onDisk[level].contains(own)) {
            return;
        }
        node.id = own;
        node.record.reset();
        onDisk[level].insert(own);
    };
    for (WorkspaceDiskNode& space : base.workspaces) {
        reclaim(space, space.dirName, 0);
        for (BoardDiskNode& board : space.boards) {
            const QString boardKey = space.dirName + QLatin1Char('/') + board.dirName;
            reclaim(board, boardKey, 1);
            for (TaskDiskNode& task : board.tasks) {
                reclaim(task, boardKey + QLatin1Char('/') + task.dirName, 2);
            }
        }
    }
}

// Makes the tree mirror the list, starting from `base`: a fresh scan, or the remembered tree
// (verified against the disk). Records that moved to another parent are first moved there in
// one rename each; then nodes whose record equals the new one are taken over as they are, and
// everything else goes through ensureNamedDirectory and a comparison with the known file bytes.
class TreeWriter {
public:
    // `known`, when given, are the ids whose folders this write may delete (see BoardsTreeMemory);
    // `seen`, what each task's file held when last read or written: a file changed since is left
    // as it is and reported in `changed`.
    TreeWriter(const QString& root, bool fromMemory, const QSet<QString>* known = nullptr,
               BoardsTreeMemory::SeenTasks* seen = nullptr, QList<BoardsTaskChangedOnDisk>* changed = nullptr)
        : m_root(root), m_fromMemory(fromMemory), m_known(known), m_seen(seen), m_changed(changed) {}

    BoardsSnapshot write(BoardsSnapshot base, const QList<TaskWorkspace>& spaces) {
        const QString boardsDir = boardsFolder(m_root);
        holdIds(base, spaces);
        if (!base.ambiguous) {
            listArrivals(base, spaces, boardsDir);
            makeMoveTargets(base, spaces, boardsDir);
            moveBoards(base, spaces, boardsDir);
            journalRewritesWithMoves(base, spaces, boardsDir);
            moveTasks(base, spaces, boardsDir);
        }
        BoardsSnapshot out;
        out.workspaces = syncChildren(base.workspaces, spaces, boardsDir,
                                      [this](const QString& dir, const WorkspaceDiskNode* node,
                                             const TaskWorkspace& space) { return syncWorkspace(dir, node, space); });
        const QString metaFile = PathUtils::join(boardsDir, kMetaFile);
        Json moduleMeta = moduleMetaJson(spaces);
        if (!base.unreadSpaces.isEmpty()) {
            moduleMeta["workspaceOrder"] = jsonStringList(
                keepingPlaces(idsOf(spaces), readStringList(member(storedJson(base.moduleMeta), "workspaceOrder")),
                              keeps(base.unreadSpaces)));
        }
        out.moduleMeta = writeIfChanged(metaFile, base.moduleMeta, encodeJson(moduleMeta));
        if (m_journalled) {
            StorageFs::removeFile(childDir(boardsDir, kWriteFile));
        }
        out.moduleMetaStamp = out.moduleMeta == base.moduleMeta ? base.moduleMetaStamp : StorageFs::stampOf(metaFile);
        out.dirStamp = StorageFs::stampOf(boardsDir);
        out.ambiguous = base.ambiguous || m_ambiguous;
        out.unreadSpaces = std::move(base.unreadSpaces);
        out.watch = std::move(base.watch);
        return out;
    }

    // Folders this write made or renamed; their children kept their paths unless movedFolders.
    const QStringList& placedFolders() const { return m_placed; }
    // A space or board folder was renamed or a folder moved: the paths below it changed.
    bool movedFolders() const { return m_moved; }

private:
    struct Placement {
        QString dir;
        bool kept = false;  // the node's remembered children and files are on disk
    };

    // Which stored ids of an order list over `unread` stay in it: theirs, and where one's id
    // could not be told, every id that names no record read or written.
    KeepId keeps(const UnreadItems& unread) const {
        return [this, &unread](const QString& id) {
            return unread.ids.contains(id) || (unread.unnamed && !m_held.contains(id));
        };
    }

    // Collects the ids keeps() needs, only when an unread item's id could not be told.
    void holdIds(const BoardsSnapshot& base, const QList<TaskWorkspace>& spaces) {
        bool unnamed = base.unreadSpaces.unnamed;
        for (const WorkspaceDiskNode& space : base.workspaces) {
            unnamed = unnamed || space.unreadBoards.unnamed;
            for (const BoardDiskNode& board : space.boards) {
                unnamed = unnamed || board.unreadTasks.unnamed;
            }
        }
        if (!unnamed) {
            return;
        }
        for (const WorkspaceDiskNode& space : base.workspaces) {
            m_held.insert(space.id);
            for (const BoardDiskNode& board : space.boards) {
                m_held.insert(board.id);
                for (const TaskDiskNode& task : board.tasks) {
                    m_held.insert(task.id);
                }
            }
        }
        for (const TaskWorkspace& space : spaces) {
            m_held.insert(space.id);
            for (const TaskBoard& board : space.boards) {
                m_held.insert(board.id);
                for (const TaskItem& task : board.tasks) {
                    m_held.insert(task.id);
                }
            }
        }
    }

    // A board that gains a task (new, or moved in) lists it in its order before the task's folder
    // shows there: an id that names no folder is passed over, so a kill between the two reads the
    // board as it was, and once the folder is in, it stands where it goes rather than last. The
    // tasks that leave keep their places in that list until they are gone. Only where the tasks
    // that stay keep their order (otherwise no one list reads right both ways), and only the
    // order changes: the rest of the board's meta.json is written with the board's other changes.
    void listArrivals(BoardsSnapshot& base, const QList<TaskWorkspace>& spaces, const QString& boardsDir) {
        QHash<QString, const TaskBoard*> records;
        for (const TaskWorkspace& space : spaces) {
            for (const TaskBoard& board : space.boards) {
                records.insert(board.id, &board);
            }
        }
        for (WorkspaceDiskNode& space : base.workspaces) {
            for (BoardDiskNode& node : space.boards) {
                const TaskBoard* board = records.value(node.id);
                if (!board || !node.unreadTasks.isEmpty() || !node.meta) {
                    continue;
                }
                QSet<QString> onDisk;
                for (const TaskDiskNode& task : node.tasks) {
                    onDisk.insert(task.id);
                }
                const QStringList wanted = idsOf(board->tasks);
                const QSet<QString> wantedSet(wanted.cbegin(), wanted.cend());
                if (std::all_of(wanted.cbegin(), wanted.cend(), [&](const QString& id) { return onDisk.contains(id); })) {
                    continue;  // nothing arrives
                }
                Json meta = storedJson(node.meta);
                const Json* storedOrder = member(meta, "taskOrder");
                if (meta.empty() || !storedOrder) {
                    continue;
                }
                const QStringList stored = withoutRepeats(readStringList(storedOrder));
                QStringList staying;
                for (const QString& id : stored) {
                    if (onDisk.contains(id) && wantedSet.contains(id)) {
                        staying.append(id);
                    }
                }
                QStringList stayingWanted;
                for (const QString& id : wanted) {
                    if (onDisk.contains(id)) {
                        stayingWanted.append(id);
                    }
                }
                const bool allListed = std::all_of(onDisk.cbegin(), onDisk.cend(),
                                                   [&](const QString& id) { return stored.contains(id); });
                if (staying != stayingWanted || !allListed) {
                    continue;
                }
                meta["taskOrder"] = jsonStringList(keepingPlaces(wanted, stored, [&](const QString& id) {
                    return onDisk.contains(id) && !wantedSet.contains(id);
                }));
                const QByteArray bytes = encodeJson(meta);
                if (bytes == *node.meta) {
                    continue;
                }
                const QString file =
                    childDir(childDir(childDir(boardsDir, space.dirName), node.dirName), kMetaFile);
                StorageFs::writeFileAtomically(file, bytes);
                node.meta = bytes;
                node.metaStamp = StorageFs::stampOf(file);
                node.record.reset();
                space.record.reset();
            }
        }
    }

    // A write that moves a task to another board and rewrites other tasks' files in place (their
    // quadrant places renumbered with the move) lists both in kWriteFile before the first move,
    // so that a kill after it finds those files finished by the next scan (see settleWrite).
    // Only boards whose record changed can lose, gain or change a task.
    void journalRewritesWithMoves(const BoardsSnapshot& base, const QList<TaskWorkspace>& spaces,
                                  const QString& boardsDir) {
        QHash<QString, std::pair<const BoardDiskNode*, const TaskDiskNode*>> onDisk;
        QSet<QString> changedBoards;
        QHash<QString, const BoardDiskNode*> boardNodes;
        for (const WorkspaceDiskNode& space : base.workspaces) {
            for (const BoardDiskNode& board : space.boards) {
                boardNodes.insert(board.id, &board);
            }
        }
        for (const TaskWorkspace& space : spaces) {
            for (const TaskBoard& board : space.boards) {
                const BoardDiskNode* node = boardNodes.value(board.id);
                if (!node || !node->record || !(*node->record == board)) {
                    changedBoards.insert(board.id);
                }
            }
        }
        for (const WorkspaceDiskNode& space : base.workspaces) {
            for (const BoardDiskNode& board : space.boards) {
                if (!changedBoards.contains(board.id)) {
                    continue;
                }
                for (const TaskDiskNode& task : board.tasks) {
                    onDisk.insert(task.id, {&board, &task});
                }
            }
        }
        // The tasks of changed boards that were on disk, with the board they were on.
        const auto eachTaskOnDisk = [&](const auto& visit) {
            for (const TaskWorkspace& space : spaces) {
                for (const TaskBoard& board : space.boards) {
                    if (!changedBoards.contains(board.id)) {
                        continue;
                    }
                    for (const TaskItem& task : board.tasks) {
                        if (const auto at = onDisk.constFind(task.id); at != onDisk.cend()) {
                            visit(board, task, *at->first, *at->second);
                        }
                    }
                }
            }
        };
        Json moves = Json::array();
        eachTaskOnDisk([&](const TaskBoard& board, const TaskItem& task, const BoardDiskNode& fromBoard,
                           const TaskDiskNode&) {
            if (fromBoard.id != board.id && boardNodes.contains(board.id)) {
                Json move = Json::object();
                move["task"] = jsonString(task.id);
                move["board"] = jsonString(board.id);
                moves.push_back(std::move(move));
            }
        });
        if (moves.empty()) {
            return;  // most saves: no task content is built for a journal
        }
        Json rewrites = Json::array();
        eachTaskOnDisk([&](const TaskBoard& board, const TaskItem& task, const BoardDiskNode& fromBoard,
                           const TaskDiskNode& node) {
            if (fromBoard.id != board.id || node.fallback) {
                return;
            }
            std::optional<Digest> now;
            if (node.bytesFromRecord) {
                now = node.contentDigest;
            } else if (node.content) {
                now = digestOf(*node.content);
            }
            if (!now) {
                return;
            }
            if (m_seen) {
                const auto seen = m_seen->byId.constFind(task.id);
                if (seen != m_seen->byId.cend() && (seen->disk != now || seen->superseded)) {
                    return;  // changed elsewhere: left as it is (keepChangeMadeElsewhere)
                }
            }
            const QByteArray content = BoardsModuleStorage::buildTaskContent(task).toUtf8();
            if (*now == digestOf(content)) {
                return;
            }
            Json rewrite = Json::object();
            rewrite["id"] = jsonString(task.id);
            rewrite["from"] = jsonString(hexOf(*now));
            rewrite["content"] = content.toStdString();
            rewrites.push_back(std::move(rewrite));
        });
        if (rewrites.empty()) {
            return;
        }
        Json intent = Json::object();
        intent["moves"] = std::move(moves);
        intent["tasks"] = std::move(rewrites);
        StorageFs::writeFileAtomically(childDir(boardsDir, kWriteFile), encodeJson(intent));
        m_journalled = true;
    }

    // A space or board that is new in this write and takes in a board or task from another
    // folder is made first, empty but for its meta.json, so that what comes in is renamed into
    // it (moveBoards, moveTasks) before the folder it leaves can be deleted: a kill at any step
    // finds each record in one place, where it was or where it goes, never in none or in two.
    void makeMoveTargets(BoardsSnapshot& base, const QList<TaskWorkspace>& spaces, const QString& boardsDir) {
        QHash<QString, qsizetype> spaceAt;
        QSet<QString> boardsOnDisk;
        for (qsizetype i = 0; i < base.workspaces.size(); ++i) {
            spaceAt.insert(base.workspaces.at(i).id, i);
            for (const BoardDiskNode& board : base.workspaces.at(i).boards) {
                boardsOnDisk.insert(board.id);
            }
        }
        std::optional<QSet<QString>> tasksOnDisk;  // only when a new board has tasks
        const auto takesTask = [&](const TaskBoard& board) {
            if (board.tasks.isEmpty()) {
                return false;
            }
            if (!tasksOnDisk) {
                tasksOnDisk.emplace();
                for (const WorkspaceDiskNode& space : base.workspaces) {
                    for (const BoardDiskNode& node : space.boards) {
                        for (const TaskDiskNode& task : node.tasks) {
                            tasksOnDisk->insert(task.id);
                        }
                    }
                }
            }
            return std::any_of(board.tasks.cbegin(), board.tasks.cend(),
                               [&](const TaskItem& task) { return tasksOnDisk->contains(task.id); });
        };
        const auto usable = [](const QString& id) { return !id.isEmpty() && id == id.trimmed(); };
        for (const TaskWorkspace& space : spaces) {
            bool takesBoard = false;
            QList<const TaskBoard*> newBoards;
            for (const TaskBoard& board : space.boards) {
                if (boardsOnDisk.contains(board.id)) {
                    takesBoard = true;  // from another space, when this one is new
                } else if (usable(board.id) && takesTask(board)) {
                    newBoards.append(&board);
                }
            }
            qsizetype at = spaceAt.value(space.id, -1);
            if (at < 0 && usable(space.id) && (takesBoard || !newBoards.isEmpty())) {
                base.workspaces.append(
                    makeFolder<WorkspaceDiskNode>(boardsDir, space.name, space.id, encodeJson(spaceMetaJson(space))));
                at = base.workspaces.size() - 1;
                spaceAt.insert(space.id, at);
            }
            for (const TaskBoard* board : newBoards) {
                if (at < 0 || boardsOnDisk.contains(board->id)) {
                    continue;
                }
                WorkspaceDiskNode& node = base.workspaces[at];
                node.boards.append(makeFolder<BoardDiskNode>(childDir(boardsDir, node.dirName), board->name, board->id,
                                                             encodeJson(boardMetaJson(*board))));
                node.record.reset();
                boardsOnDisk.insert(board->id);
            }
        }
    }

    // An empty folder for a record, in place in one rename with its meta.json in it.
    template <typename Node>
    static Node makeFolder(const QString& parentDir, const QString& name, const QString& id, const QByteArray& meta) {
        const QString wanted = StorageFs::sanitizeFileSystemName(name);
        const QString chosen = StorageFs::nextAvailableName(parentDir, wanted, true, std::nullopt);
        const QString dir = StorageFs::createDirectoryWith(parentDir, chosen, [&meta](const QString& staging) {
            StorageFs::writeNewFile(childDir(staging, kMetaFile), meta);
        });
        Node node;
        node.id = id;
        node.dirName = chosen;
        node.plainName = chosen == wanted;
        node.meta = meta;
        node.metaStamp = StorageFs::stampOf(childDir(dir, kMetaFile));
        node.dirStamp = StorageFs::stampOf(dir);
        return node;
    }

    // A board that the list puts in another space on disk (a new one is made first, see
    // makeMoveTargets) is renamed into it, so that no kill can lose it between a delete and a
    // create.
    void moveBoards(BoardsSnapshot& base, const QList<TaskWorkspace>& spaces, const QString& boardsDir) {
        QHash<QString, const TaskBoard*> wantedBoard;
        QHash<QString, QString> wantedSpace;
        for (const TaskWorkspace& space : spaces) {
            for (const TaskBoard& board : space.boards) {
                if (!wantedSpace.contains(board.id)) {
                    wantedSpace.insert(board.id, space.id);
                    wantedBoard.insert(board.id, &board);
                }
            }
        }
        auto spaceIndex = [&base](const QString& id) {
            for (qsizetype i = 0; i < base.workspaces.size(); ++i) {
                if (base.workspaces.at(i).id == id) {
                    return i;
                }
            }
            return qsizetype(-1);
        };
        QSet<QString> seen;
        QSet<QString> repeated;
        for (const WorkspaceDiskNode& space : base.workspaces) {
            for (const BoardDiskNode& board : space.boards) {
                (seen.contains(board.id) ? repeated : seen).insert(board.id);
            }
        }
        for (qsizetype from = 0; from < base.workspaces.size(); ++from) {
            for (qsizetype i = 0; i < base.workspaces.at(from).boards.size();) {
                const BoardDiskNode& node = base.workspaces.at(from).boards.at(i);
                const qsizetype to = spaceIndex(wantedSpace.value(node.id));
                if (repeated.contains(node.id) || !wantedSpace.contains(node.id) || to < 0 || to == from) {
                    ++i;
                    continue;
                }
                const QString fromDir = childDir(boardsDir, base.workspaces.at(from).dirName);
                const QString toDir = childDir(boardsDir, base.workspaces.at(to).dirName);
                BoardDiskNode moved = base.workspaces[from].boards.takeAt(i);
                relocate(moved, fromDir, toDir, wantedBoard.value(moved.id)->name);
                base.workspaces[from].record.reset();
                base.workspaces[to].record.reset();
                base.workspaces[to].boards.append(std::move(moved));
            }
        }
    }

    // A task that the list puts on another board on disk (a new one is made first) is renamed
    // into it.
    //
    // A board that is exactly as remembered neither lost nor gained a task, so only the tasks of
    // the other boards are looked at (a write after one task's edit reads 200 tasks, not 10,000).
    void moveTasks(BoardsSnapshot& base, const QList<TaskWorkspace>& spaces, const QString& boardsDir) {
        QHash<QString, const BoardDiskNode*> remembered;
        for (const WorkspaceDiskNode& space : base.workspaces) {
            for (const BoardDiskNode& board : space.boards) {
                remembered.insert(board.id, &board);
            }
        }
        QSet<QString> unchanged;
        for (const TaskWorkspace& space : spaces) {
            for (const TaskBoard& board : space.boards) {
                const BoardDiskNode* node = remembered.value(board.id);
                if (node && node->record && *node->record == board) {
                    unchanged.insert(board.id);
                }
            }
        }
        QHash<QString, const TaskItem*> wantedTask;
        QHash<QString, QString> wantedBoard;
        for (const TaskWorkspace& space : spaces) {
            for (const TaskBoard& board : space.boards) {
                if (unchanged.contains(board.id)) {
                    continue;
                }
                for (const TaskItem& task : board.tasks) {
                    if (!wantedBoard.contains(task.id)) {
                        wantedBoard.insert(task.id, board.id);
                        wantedTask.insert(task.id, &task);
                    }
                }
            }
        }
        struct Where {
            qsizetype space = -1;
            qsizetype board = -1;
        };
        QHash<QString, Where> boardAt;
        QSet<QString> repeatedBoards;
        QSet<QString> seen;
        QSet<QString> repeated;
        for (qsizetype s = 0; s < base.workspaces.size(); ++s) {
            for (qsizetype b = 0; b < base.workspaces.at(s).boards.size(); ++b) {
                const BoardDiskNode& board = base.workspaces.at(s).boards.at(b);
                if (boardAt.contains(board.id)) {
                    repeatedBoards.insert(board.id);
                }
                boardAt.insert(board.id, Where{s, b});
                if (unchanged.contains(board.id)) {
                    continue;
                }
                for (const TaskDiskNode& task : board.tasks) {
                    (seen.contains(task.id) ? repeated : seen).insert(task.id);
                }
            }
        }
        for (qsizetype s = 0; s < base.workspaces.size(); ++s) {
            for (qsizetype b = 0; b < base.workspaces.at(s).boards.size(); ++b) {
                const QString fromId = base.workspaces.at(s).boards.at(b).id;
                if (unchanged.contains(fromId)) {
                    continue;
                }
                for (qsizetype i = 0; i < base.workspaces.at(s).boards.at(b).tasks.size();) {
                    const TaskDiskNode& node = base.workspaces.at(s).boards.at(b).tasks.at(i);
                    const QString toId = wantedBoard.value(node.id);
                    if (repeated.contains(node.id) || toId.isEmpty() || toId == fromId || !boardAt.contains(toId) ||
                        repeatedBoards.contains(toId) || repeatedBoards.contains(fromId)) {
                        ++i;
                        continue;
                    }
                    const Where to = boardAt.value(toId);
                    WorkspaceDiskNode& fromSpace = base.workspaces[s];
                    WorkspaceDiskNode& toSpace = base.workspaces[to.space];
                    BoardDiskNode& fromBoard = fromSpace.boards[b];
                    BoardDiskNode& toBoard = toSpace.boards[to.board];
                    const QString fromDir = childDir(childDir(boardsDir, fromSpace.dirName), fromBoard.dirName);
                    const QString toDir = childDir(childDir(boardsDir, toSpace.dirName), toBoard.dirName);
                    TaskDiskNode moved = fromBoard.tasks.takeAt(i);
                    const TaskItem& task = *wantedTask.value(moved.id);
                    if (!holdsRecord(moved, task)) {
                        Json intent = Json::object();
                        intent["board"] = jsonString(toBoard.id);
                        intent["content"] = BoardsModuleStorage::buildTaskContent(task).toUtf8().toStdString();
                        intent["meta"] = encodeJson(taskMetaJson(task)).toStdString();
                        StorageFs::writeFileAtomically(childDir(childDir(fromDir, moved.dirName), kMoveFile),
                                                       encodeJson(intent));
                        moved.movePending = true;
                    }
                    relocate(moved, fromDir, toDir, task.title);
                    fromBoard.record.reset();
                    toBoard.record.reset();
                    fromSpace.record.reset();
                    toSpace.record.reset();
                    toBoard.tasks.append(std::move(moved));
                }
            }
        }
    }

    template <typename Node>
    void relocate(Node& node, const QString& fromDir, const QString& toDir, const QString& name) {
        m_moved = true;
        const QString target =
            StorageFs::nextAvailableName(toDir, StorageFs::sanitizeFileSystemName(name), true, std::nullopt);
        StorageFs::moveDirectory(childDir(fromDir, node.dirName), childDir(toDir, target));
        node.dirName = target;
        node.plainName = target == StorageFs::sanitizeFileSystemName(name);
        if (!node.plainName) {
            node.record.reset();
        }
    }

    // One level of the tree inside parentDir. Directories of indexed nodes (a later node wins)
    // that no record names are deleted first, so that freed names are available; then each
    // record is synced, or taken over unchanged.
    //
    // A directory with a numbered name ("Plan 2") keeps it only while the earlier names stay
    // taken, so it is taken over unchanged only while no name in this parent has been freed
    // (by a deletion or a rename) since it was placed.
    template <typename Node, typename Record, typename SyncOne>
    QList<Node> syncChildren(const QList<Node>& nodes, const QList<Record>& records, const QString& parentDir,
                             const SyncOne& syncOne) {
        QHash<QString, const Node*> index;
        for (const Node& node : nodes) {
            index.insert(node.id, &node);
        }
        QSet<QString> wanted;
        for (const Record& record : records) {
            wanted.insert(record.id);
        }
        int freed = 0;
        for (const Node& node : nodes) {
            if (index.value(node.id) == &node && !wanted.contains(node.id) && (!m_known || m_known->contains(node.id))) {
                StorageFs::removeTree(childDir(parentDir, node.dirName));
                ++freed;
            }
        }

        QList<Node> out;
        out.reserve(records.size());
        QList<int> freedAtPlacement;
        QSet<QString> seen;
        for (const Record& record : records) {
            if (seen.contains(record.id)) {
                m_ambiguous = true;  // one directory for two records; not remembered
            }
            seen.insert(record.id);
            const Node* node = index.value(record.id);
            if (node && holdsRecord(*node, record) && (node->plainName || freed == 0)) {
                out.append(*node);
            } else {
                out.append(syncOne(parentDir, node, record));
                if (node && out.constLast().dirName != node->dirName) {
                    ++freed;
                }
            }
            freedAtPlacement.append(freed);
        }
        for (qsizetype i = 0; i < out.size(); ++i) {
            if (!out.at(i).plainName && freedAtPlacement.at(i) != freed) {
                out[i].record.reset();
            }
        }
        return out;
    }

    template <typename Node>
    static bool allRecorded(const QList<Node>& nodes) {
        return std::all_of(nodes.cbegin(), nodes.cend(), [](const Node& node) { return node.record.has_value(); });
    }

    // An existing directory is renamed when its name no longer fits; a new one is built with
    // its files under a hidden name and renamed into place, so that it never shows half-made.
    // A new space or board is built whole in there, its boards and tasks included: nothing in
    // it is visible before the rename, so its files are synced all at once, just before it.
    Placement place(const QString& name, const QString* dirName, const QString& parent,
                    const std::function<void(const QString&)>& populate) {
        if (!dirName) {
            const QString chosen =
                StorageFs::nextAvailableName(parent, StorageFs::sanitizeFileSystemName(name), true, std::nullopt);
            const auto inside = [this, &populate](const QString& dir) {
                ++m_hidden;
                try {
                    populate(dir);
                } catch (...) {
                    --m_hidden;
                    throw;
                }
                --m_hidden;
            };
            if (m_hidden > 0) {
                const QString dir = childDir(parent, chosen);
                StorageFs::makeDirectory(dir);
                inside(dir);
                return {dir, false};
            }
            return {StorageFs::createDirectoryWith(parent, chosen,
                                                   [&](const QString& dir) {
                                                       m_unsynced = false;
                                                       m_hiddenAs = {dir, childDir(parent, chosen)};
                                                       inside(dir);
                                                       if (std::exchange(m_unsynced, false)) {
                                                           StorageFs::syncFileSystem(dir);
                                                       }
                                                   }),
                    false};
        }
        const QString existing = childDir(parent, *dirName);
        return {StorageFs::ensureNamedDirectory(name, existing, parent), true};
    }

    // Where dir will be once the hidden folder it may be built in is in place.
    QString visiblePath(const QString& dir) const {
        const auto& [hidden, visible] = m_hiddenAs;
        const bool inHidden = !hidden.isEmpty() && (dir == hidden || dir.startsWith(hidden + QLatin1Char('/')));
        return inHidden ? visible + dir.mid(hidden.size()) : dir;
    }

    // The id a scan of the written directory will read.
    QString storedId(const QString& id, const QString& dir) const {
        const QString trimmed = id.trimmed();
        return trimmed.isEmpty() ? StorageFs::relativePathFromRoot(m_root, visiblePath(dir)) : trimmed;
    }

    static Bytes writeIfChanged(const QString& file, const Bytes& current, const QByteArray& wanted) {
        if (current == wanted) {
            return current;
        }
        if (current &&
            (!isValidUtf8(*current) ||
             (file.endsWith(kContentFile) && (isHeaderlessContent(current) || isCutContent(current)))) &&
            QFileInfo::exists(file)) {
            StorageFs::keepBrokenCopy(file);
        }
        StorageFs::writeFileAtomically(file, wanted);
        return wanted;
    }

    // Directory, name and id of a synced node; the record is set by the caller when the node's
    // files are the record's form.
    template <typename Node>
    Node placed(const Placement& at, const QString& id, const QString& name) {
        m_placed.append(visiblePath(at.dir));
        Node out;
        out.dirName = StorageFs::entityName(at.dir);
        out.plainName = out.dirName == StorageFs::sanitizeFileSystemName(name);
        out.id = storedId(id, at.dir);
        return out;
    }

    // A space or a board: its directory (a new one with its meta.json), its children, then its
    // meta.json.
    template <auto children, auto childRecords, typename Node, typename Record, typename SyncChild>
    Node syncContainer(const QString& parentDir, const Node* node, const Record& record, const QString& name,
                       const Json& meta, const SyncChild& syncChild) {
        const QByteArray metaBytes = encodeJson(meta);
        using Children = std::remove_cvref_t<decltype(node->*children)>;
        Children built;
        const Placement at = place(name, node ? &node->dirName : nullptr, parentDir, [&](const QString& dir) {
            writeNewFile(childDir(dir, kMetaFile), metaBytes);
            built = syncChildren(Children(), record.*childRecords, dir, syncChild);
        });
        Node out = placed<Node>(at, record.id, name);
        m_moved = m_moved || (at.kept && out.dirName != node->dirName);
        out.*children = at.kept ? syncChildren(node->*children, record.*childRecords, at.dir, syncChild)
                                : std::move(built);
        const QString metaFile = childDir(at.dir, kMetaFile);
        out.meta = writeIfChanged(metaFile, at.kept ? node->meta : Bytes(metaBytes), metaBytes);
        out.metaStamp = StorageFs::stampOf(metaFile);
        out.dirStamp = StorageFs::stampOf(at.dir);
        if (allRecorded(out.*children)) {
            out.record = record;
        }
        return out;
    }

    WorkspaceDiskNode syncWorkspace(const QString& boardsDir, const WorkspaceDiskNode* node,
                                    const TaskWorkspace& space) {
        Json meta = spaceMetaJson(space);
        if (node && !node->unreadBoards.isEmpty()) {
            const BoardColumns lanes = keepingPlaces(
                BoardsModuleStorage::normalizeBoardColumns(space.boardColumns, idsOf(space.boards)),
                readStringColumns(member(storedJson(node->meta), "boardColumns")), keeps(node->unreadBoards));
            Json kept = Json::array();
            for (const QStringList& lane : lanes) {
                kept.push_back(jsonStringList(lane));
            }
            meta["boardColumns"] = std::move(kept);
        }
        WorkspaceDiskNode out = syncContainer<&WorkspaceDiskNode::boards, &TaskWorkspace::boards>(
            boardsDir, node, space, space.name, meta,
            [this](const QString& dir, const BoardDiskNode* child, const TaskBoard& board) {
                return syncBoard(dir, child, board);
            });
        if (node) {
            out.unreadBoards = node->unreadBoards;
        }
        return out;
    }

    BoardDiskNode syncBoard(const QString& spaceDir, const BoardDiskNode* node, const TaskBoard& board) {
        Json meta = boardMetaJson(board);
        if (node && !node->unreadTasks.isEmpty()) {
            const QStringList stored = readStringList(member(storedJson(node->meta), "taskOrder"));
            meta["taskOrder"] = jsonStringList(keepingPlaces(idsOf(board.tasks), stored, keeps(node->unreadTasks)));
        }
        BoardDiskNode out = syncContainer<&BoardDiskNode::tasks, &TaskBoard::tasks>(
            spaceDir, node, board, board.name, meta,
            [this, &board](const QString& dir, const TaskDiskNode* child, const TaskItem& task) {
                return syncTask(dir, child, task, board.id);
            });
        if (node) {
            out.unreadTasks = node->unreadTasks;
        }
        // Conflict copies made beside tasks changed elsewhere: on disk, not yet in the list.
        out.tasks += std::exchange(m_copies, {});
        return out;
    }

    // A task whose content.txt is not what this storage last read or wrote there: another
    // program's change, which is left as it is and reported, with the list's own change to the
    // task, if any, kept in a new task beside it. None when the file is as last seen (or gone,
    // and so put back): the list's version is written as usual.
    std::optional<TaskDiskNode> keepChangeMadeElsewhere(const QString& boardDir, const TaskDiskNode& node,
                                                        const TaskItem& task, const TaskForm& form,
                                                        const QString& boardId) {
        if (!m_seen) {
            return std::nullopt;
        }
        const auto seen = m_seen->byId.find(task.id);
        if (seen == m_seen->byId.end()) {
            return std::nullopt;
        }
        const QString dir = childDir(boardDir, node.dirName);
        const auto keptAsItIs = [&](TaskDiskNode out) {
            if (out.movePending) {
                // The move is done; what it was to write is not written over the file found.
                StorageFs::removeFile(childDir(dir, kMoveFile));
                out.movePending = false;
            }
            return out;
        };
        if (seen->superseded && *seen->superseded == form) {
            return keptAsItIs(node);  // the state has not taken in the change found yet
        }
        std::optional<Digest> now;
        Bytes bytes = node.content;
        if (node.bytesFromRecord) {
            now = node.contentDigest;
        } else if (bytes) {
            now = digestOf(*bytes);
        }
        if (!now || now == seen->disk || *now == form.content) {
            return std::nullopt;
        }
        if (!bytes) {
            bytes = StorageFs::readTreeFile(childDir(dir, kContentFile));
            if (!bytes) {
                return std::nullopt;
            }
        }
        TaskDiskNode out = node;
        out.content = bytes;
        out.bytesFromRecord = false;
        out.record.reset();
        if (out.fallback) {
            out.record = formOf(taskFromNode(m_root, boardDir, out));
        }
        TaskDiskNode reading = out;
        reading.metaJson = node.meta ? storedJson(node.meta) : taskMetaJson(task);
        TaskItem disk = taskFromNode(m_root, boardDir, reading);
        disk.id = task.id;
        const bool ownChange = !(form == seen->record);
        *seen = TaskSeen{now, formOf(disk), form};
        std::optional<TaskItem> copy;
        if (ownChange) {
            // Changed here as well: the list's version is kept beside it, as a task of its own.
            copy = task;
            copy->id = freshTaskId();
            copy->title = task.title + QStringLiteral(" (冲突副本)");
            m_copies.append(syncTask(boardDir, nullptr, *copy, boardId));
        }
        qDebug().noquote() << "[boards] changed elsewhere, kept:"
                           << StorageFs::relativePathFromRoot(m_root, childDir(dir, kContentFile));
        if (m_changed) {
            m_changed->append({boardId, task, disk, copy});
        }
        return keptAsItIs(std::move(out));
    }

    QString freshTaskId() const {
        for (std::int64_t micros = Clock::nowMicros();; ++micros) {
            const QString id = QStringLiteral("task-") + QString::number(micros);
            if (!m_seen->byId.contains(id) && !(m_known && m_known->contains(id))) {
                return id;
            }
        }
    }

    TaskDiskNode syncTask(const QString& boardDir, const TaskDiskNode* node, const TaskItem& task,
                          const QString& boardId) {
        const QByteArray content = BoardsModuleStorage::buildTaskContent(task).toUtf8();
        const QByteArray meta = encodeJson(taskMetaJson(task));
        TaskForm form = formOf(task.title, content, meta);
        if (node) {
            if (std::optional<TaskDiskNode> kept = keepChangeMadeElsewhere(boardDir, *node, task, form, boardId)) {
                return std::move(*kept);
            }
        }
        const Placement at = place(task.title, node ? &node->dirName : nullptr, boardDir, [&](const QString& dir) {
            writeNewFile(childDir(dir, kMetaFile), meta);
            writeNewFile(childDir(dir, kContentFile), content);
        });
        TaskDiskNode out = placed<TaskDiskNode>(at, task.id, task.title);
        const QString contentFile = childDir(at.dir, kContentFile);
        const QString metaFile = childDir(at.dir, kMetaFile);
        if (at.kept && node->bytesFromRecord) {
            if (node->contentDigest != form.content) {
                StorageFs::writeFileAtomically(contentFile, content);
            }
            if (node->metaDigest != form.meta) {
                StorageFs::writeFileAtomically(metaFile, meta);
            }
        } else {
            writeIfChanged(contentFile, at.kept ? node->content : Bytes(content), content);
            writeIfChanged(metaFile, at.kept ? node->meta : Bytes(meta), meta);
        }
        if (node && node->movePending) {
            StorageFs::removeFile(childDir(at.dir, kMoveFile));
        }
        out.contentStamp = StorageFs::stampOf(contentFile);
        out.metaStamp = StorageFs::stampOf(metaFile);
        out.bytesFromRecord = true;  // both files now hold the record's form
        out.contentDigest = form.content;
        out.metaDigest = form.meta;
        if (m_seen) {
            m_seen->byId.insert(task.id, TaskSeen{form.content, form, std::nullopt});
        }
        out.record = std::move(form);
        return out;
    }

    // A file of a new folder: synced at once, or with the whole hidden tree it is part of.
    void writeNewFile(const QString& file, const QByteArray& bytes) {
        const bool hidden = m_hidden > 1;
        StorageFs::writeNewFile(file, bytes, !hidden);
        m_unsynced = m_unsynced || hidden;
    }

    QString m_root;
    bool m_fromMemory = false;
    const QSet<QString>* m_known = nullptr;
    bool m_ambiguous = false;
    int m_hidden = 0;          // depth inside new folders being built under a hidden name
    bool m_unsynced = false;   // files written there that wait for the one sync
    std::pair<QString, QString> m_hiddenAs;  // the hidden folder being built, and its final path
    QStringList m_placed;
    bool m_moved = false;
    // Every id read or to be written, where keeps() needs them.
    QSet<QString> m_held;
    BoardsTreeMemory::SeenTasks* m_seen = nullptr;
    QList<BoardsTaskChangedOnDisk>* m_changed = nullptr;
    QList<TaskDiskNode> m_copies;  // conflict copies made in the board being synced
    bool m_journalled = false;     // kWriteFile is written, and goes at the end of the write
};

// --- read ----------------------------------------------------------------------------------------

// Turns scanned nodes into records, and marks every node whose files are exactly the form of
// the record read, so that the next write can skip it.
class TreeReader {
public:
    explicit TreeReader(const QString& root) : m_root(root) {}

    QList<TaskWorkspace> read(BoardsSnapshot& snapshot) {
        QHash<QString, WorkspaceDiskNode*> index;
        for (WorkspaceDiskNode& node : snapshot.workspaces) {
            index.insert(node.id, &node);
        }
        QStringList order;
        for (const QString& id : withoutRepeats(readStringList(member(snapshot.moduleJson, "workspaceOrder")))) {
            if (index.contains(id)) {
                order.append(id);
            }
        }
        const QSet<QString> listed(order.cbegin(), order.cend());
        for (WorkspaceDiskNode& node : snapshot.workspaces) {
            if (index.value(node.id) == &node && !listed.contains(node.id)) {
                order.append(node.id);
            }
        }
        const QString boardsDir = boardsFolder(m_root);
        QList<TaskWorkspace> spaces;
        for (const QString& id : order) {
            spaces.append(readWorkspace(*index.value(id), boardsDir, snapshot.entries));
        }
        snapshot.moduleJson = Json();
        snapshot.entries.clear();
        return spaces;
    }

private:
    TaskWorkspace readWorkspace(WorkspaceDiskNode& node, const QString& boardsDir, const QSet<QString>& siblings) {
        const QString dir = childDir(boardsDir, node.dirName);
        QHash<QString, BoardDiskNode*> index;
        QStringList scannedIds;
        for (BoardDiskNode& board : node.boards) {
            if (!index.contains(board.id)) {
                scannedIds.append(board.id);
            }
            index.insert(board.id, &board);
        }
        const BoardColumns lanesRead = readStringColumns(member(node.metaJson, "boardColumns"));
        const QStringList order =
            withoutRepeats(flattenColumns(BoardsModuleStorage::normalizeBoardColumns(lanesRead, scannedIds)));

        TaskWorkspace space;
        // Boards are read side by side: each reads its own node and files only.
        std::vector<TaskBoard> boards(std::size_t(order.size()));
        runSideBySide(boards.size(), [&](std::size_t i) {
            boards[i] = readBoard(*index.value(order.at(qsizetype(i))), dir, node.entries);
        });
        bool exact = true;
        space.boards.reserve(order.size());
        for (qsizetype i = 0; i < order.size(); ++i) {
            space.boards.append(std::move(boards[std::size_t(i)]));
            exact = exact && index.value(order.at(i))->record.has_value();
        }
        StorageFs::namingFile(m_root, childDir(dir, kMetaFile), [&] {
            space.id = node.id;
            space.name = StorageFs::readString(node.metaJson, "name", node.dirName);
            space.description = StorageFs::readString(node.metaJson, "description");
        });
        space.boardColumns = BoardsModuleStorage::normalizeBoardColumns(lanesRead, idsOf(space.boards));

        if (settle(node, siblings, space.name) && exact && space.boards.size() == node.boards.size() &&
            node.meta == encodeJson(spaceMetaJson(space))) {
            node.record = space;
        }
        node.metaJson = Json();
        node.entries.clear();
        return space;
    }

    TaskBoard readBoard(BoardDiskNode& node, const QString& spaceDir, const QSet<QString>& siblings) {
        const QString dir = childDir(spaceDir, node.dirName);
        QHash<QString, TaskDiskNode*> index;
        for (TaskDiskNode& task : node.tasks) {
            index.insert(task.id, &task);
        }
        QStringList order;
        for (const QString& id : withoutRepeats(readStringList(member(node.metaJson, "taskOrder")))) {
            if (index.contains(id)) {
                order.append(id);
            }
        }
        const QSet<QString> listed(order.cbegin(), order.cend());
        for (const TaskDiskNode& task : node.tasks) {
            if (index.value(task.id) == &task && !listed.contains(task.id)) {
                order.append(task.id);
            }
        }

        TaskBoard board;
        bool exact = true;
        StringPool pool;
        board.tasks.reserve(order.size());
        for (const QString& id : order) {
            TaskDiskNode& task = *index.value(id);
            board.tasks.append(readTask(node, task, dir, pool));
            exact = exact && task.record.has_value();
        }
        node.readAhead = {};
        StorageFs::namingFile(m_root, childDir(dir, kMetaFile), [&] {
            board.id = node.id;
            board.name = StorageFs::readString(node.metaJson, "name", node.dirName);
            board.focus = StorageFs::readString(node.metaJson, "focus");
            board.team = StorageFs::readString(node.metaJson, "team");
        });

        if (settle(node, siblings, board.name) && exact && board.tasks.size() == node.tasks.size() &&
            node.meta == encodeJson(boardMetaJson(board))) {
            node.record = board;
        }
        node.metaJson = Json();
        node.entries.clear();
        return board;
    }

    TaskItem readTask(BoardDiskNode& board, TaskDiskNode& node, const QString& boardDir, StringPool& pool) {
        TasksReadAhead& ahead = board.readAhead;
        const auto at = std::size_t(&node - board.tasks.data());
        const bool readAhead = at < ahead.items.size();
        if (readAhead ? ahead.brokenContent[at] != 0 : keepsBrokenContent(node)) {
            // Read with replacement characters, or as a description only; the original bytes stay
            // in a copy as well.
            StorageFs::keepBrokenCopy(childDir(childDir(boardDir, node.dirName), kContentFile));
        }
        if (!readAhead) {
            return readTaskNode(m_root, node, boardDir, board.entries, pool);
        }
        if (ahead.failures[at]) {
            std::rethrow_exception(ahead.failures[at]);
        }
        return std::move(ahead.items[at]);
    }

    QString m_root;
};

// What a read saw of each task's content.txt, and the record it read there.
void rememberSeen(BoardsTreeMemory::SeenTasks& seen, const BoardsSnapshot& snapshot,
                  const QList<TaskWorkspace>& spaces) {
    QHash<QString, std::optional<Digest>> disk;
    QHash<QString, TaskForm> forms;
    for (const WorkspaceDiskNode& space : snapshot.workspaces) {
        for (const BoardDiskNode& board : space.boards) {
            for (const TaskDiskNode& task : board.tasks) {
                disk.insert(task.id, task.bytesFromRecord ? std::optional<Digest>(task.contentDigest)
                                     : task.content   ? std::optional<Digest>(digestOf(*task.content))
                                                      : std::nullopt);
                if (task.record && !task.fallback) {
                    forms.insert(task.id, *task.record);
                }
            }
        }
    }
    for (const TaskWorkspace& space : spaces) {
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                const auto found = disk.constFind(task.id);
                if (found == disk.cend()) {
                    continue;
                }
                const auto form = forms.constFind(task.id);
                seen.byId.insert(task.id, TaskSeen{*found, form != forms.cend() ? *form : formOf(task), std::nullopt});
            }
        }
    }
}

}  // namespace

// --- public operations -----------------------------------------------------------------------------

void BoardsModuleStorage::rememberIds(BoardsTreeMemory& memory, const QString& key, const QList<TaskWorkspace>& spaces) {
    if (memory.m_knownRoot != key || !memory.m_seen) {
        memory.m_knownRoot = key;
        memory.m_knownIds.clear();
        memory.m_seen = std::make_unique<BoardsTreeMemory::SeenTasks>();
        memory.m_changedOnDisk.clear();
    }
    for (const TaskWorkspace& space : spaces) {
        memory.m_knownIds.insert(space.id);
        for (const TaskBoard& board : space.boards) {
            memory.m_knownIds.insert(board.id);
            for (const TaskItem& task : board.tasks) {
                memory.m_knownIds.insert(task.id);
            }
        }
    }
}

void BoardsModuleStorage::write(const QString& rootPath, const QList<TaskWorkspace>& spaces,
                                BoardsTreeMemory* treeMemory) {
    RememberedTree* const remembered = treeMemory ? &treeMemory->m_tree : nullptr;
    const QString root = normalizedRoot(rootPath);
    const QString boardsDir = boardsFolder(root);
    StorageFs::createDirectories(boardsDir);
    const QString key = cacheKey(root);
    // Taken out for the time of the write and put back only on success: after any failure the
    // next write scans the tree afresh. A remembered tree is used only while the disk still
    // holds exactly what it describes.
    //
    // What the memory describes is checked where the watch saw changes only (a stat per file of
    // a large tree is most of a small write's time). Without a watch that can tell, one is set
    // up over the tree first, then everything is checked: whatever happens after the check is
    // seen next time.
    std::optional<BoardsSnapshot> memory = takeRemembered(remembered, key);
    bool fromMemory = false;
    if (memory) {
        const std::optional<QSet<QString>> changed =
            memory->watch ? memory->watch->takeChanged() : std::optional<QSet<QString>>();
        if (changed) {
            fromMemory = changedFoldersStillOnDisk(*memory, boardsDir, *changed);
        } else {
            memory->watch = watchTree(*memory, boardsDir);
            fromMemory = stillOnDisk(*memory, boardsDir);
        }
    }
    BoardsSnapshot base = fromMemory ? std::move(*memory) : TreeScanner(root).scan();
    if (memory && !fromMemory) {
        reclaimFoldersByPath(base, *memory, root, spaces);
    }
    memory.reset();
    const QSet<QString>* known = nullptr;
    if (treeMemory) {
        rememberIds(*treeMemory, key, spaces);
        known = &treeMemory->m_knownIds;
    }
    TreeWriter writer(root, fromMemory, known, treeMemory ? treeMemory->m_seen.get() : nullptr,
                      treeMemory ? &treeMemory->m_changedOnDisk : nullptr);
    BoardsSnapshot out = writer.write(std::move(base), spaces);
    if (out.watch && out.watch->usable() && !writer.movedFolders()) {
        for (const QString& dir : writer.placedFolders()) {
            out.watch->watch(dir, dir.mid(boardsDir.size() + 1));
        }
    } else {
        // A tree just scanned, or one whose paths moved: watched afresh, then checked once more
        // for what happened before the watch began.
        out.watch = watchTree(out, boardsDir);
        if (out.watch->usable() && !stillOnDisk(out, boardsDir)) {
            return;  // changed meanwhile: the next write scans
        }
    }
    remember(remembered, key, std::move(out));
}

QList<TaskWorkspace> BoardsModuleStorage::read(const QString& rootPath,
                                               const std::optional<QList<TaskWorkspace>>& fallbackWorkspaces,
                                               BoardsTreeMemory* memory, QStringList* skipped) {
    const QString root = normalizedRoot(rootPath);
    const QString boardsDir = boardsFolder(root);
    StorageFs::createDirectories(boardsDir);
    const QString key = cacheKey(root);
    if (memory) {
        memory->m_tree.reset();
    }

    QStringList unreadable;
    BoardsSnapshot snapshot = TreeScanner(root, &unreadable).readingTasks().scan();
    if (skipped) {
        *skipped = unreadable;
    }
    if (snapshot.workspaces.isEmpty() && !unreadable.isEmpty()) {
        return {};  // what is there could not be read: nothing is written beside or over it
    }
    if (snapshot.workspaces.isEmpty()) {
        if (fallbackWorkspaces && !fallbackWorkspaces->isEmpty()) {
            write(root, *fallbackWorkspaces, memory);
            return read(root, std::nullopt, memory, skipped);
        }
        write(root, {}, memory);
        return {};
    }

    const QList<TaskWorkspace> spaces = TreeReader(root).read(snapshot);
    if (memory) {
        rememberIds(*memory, key, spaces);
        rememberSeen(*memory->m_seen, snapshot, spaces);
    }
    remember(memory ? &memory->m_tree : nullptr, key, std::move(snapshot));

    QList<TaskWorkspace> migrated = migrateLegacyDefaultWorkspaces(spaces);
    if (!taskWorkspaceListsEqual(migrated, spaces)) {
        write(root, migrated, memory);
    }
    return migrated;
}

QList<BoardsTaskChangedOnDisk> BoardsModuleStorage::takeTasksChangedOnDisk(BoardsTreeMemory& memory) {
    return std::exchange(memory.m_changedOnDisk, {});
}

// --- format ------------------------------------------------------------------------------------------

QString BoardsModuleStorage::buildTaskContent(const TaskItem& task) {
    QString status = task.status;
    if (isTaskCompleted(task)) {
        status = QStringLiteral("done");
    } else if (status.trimmed().isEmpty()) {
        status = QStringLiteral("planned");
    }
    QString text;
    text.reserve(128 + task.title.size() + task.description.size());
    text += QStringLiteral("title: ") + headerValue(task.title);
    text += QStringLiteral("\nstatus: ") + headerValue(status);
    text += QStringLiteral("\npriority: ") + headerValue(task.priority);
    text += QStringLiteral("\nimportance: ") + headerValue(task.importance);
    text += QStringLiteral("\nurgency: ") + headerValue(task.urgency);
    if (task.quadrantOrder) {
        text += QStringLiteral("\nquadrantOrder: ") + QString::number(*task.quadrantOrder);
    }
    text += QStringLiteral("\ndue: ") + headerValue(task.due);
    text += QStringLiteral("\ncolor: ") + normalizeTaskColorHex(task.colorHex, task.priority);
    const QString description = rightTrimmed(task.description);
    if (!description.isEmpty()) {
        text += QStringLiteral("\n---\n") + description;
    }
    return text;
}

ParsedTaskContent BoardsModuleStorage::parseTaskContent(const QString& text) {
    // Lines are looked at where they are; the description is the rest of the text from its
    // first line on.
    const QString normalized =
        text.contains(QLatin1Char('\r')) ? QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")) : text;
    const QStringView all(normalized);
    ParsedTaskContent parsed;
    qsizetype bodyFrom = -1;
    for (qsizetype start = 0;;) {
        const qsizetype end = all.indexOf(QLatin1Char('\n'), start);
        const QStringView line = end < 0 ? all.sliced(start) : all.sliced(start, end - start);
        const QStringView trimmed = line.trimmed();
        if (trimmed == QLatin1String("---")) {
            bodyFrom = end < 0 ? all.size() : end + 1;
            break;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            parsed.headers.insert(line.first(colon).trimmed().toString().toLower(),
                                  line.sliced(colon + 1).trimmed().toString());
        } else if (!trimmed.isEmpty()) {
            bodyFrom = start;
            break;
        }
        if (end < 0) {
            break;
        }
        start = end + 1;
    }
    if (bodyFrom >= 0) {
        parsed.body = rightTrimmed(normalized.sliced(bodyFrom));
    }
    return parsed;
}

BoardColumns BoardsModuleStorage::normalizeBoardColumns(const BoardColumns& lanes, const QStringList& boardIds) {
    return vantory::normalizeBoardColumns(lanes, boardIds);
}

QList<TaskWorkspace> BoardsModuleStorage::migrateLegacyDefaultWorkspaces(const QList<TaskWorkspace>& spaces) {
    const QString defaultId = QStringLiteral("workspace-default");
    const QString productId = QStringLiteral("workspace-product");
    const QString personalId = QStringLiteral("workspace-personal");

    std::optional<TaskWorkspace> existingDefault;
    std::optional<TaskWorkspace> product;
    std::optional<TaskWorkspace> personal;
    for (const TaskWorkspace& space : spaces) {
        if (space.id == productId) {
            product = space;
        } else if (space.id == personalId) {
            personal = space;
        } else if (space.id == defaultId && !existingDefault) {
            existingDefault = space;
        }
    }
    if (!product && !personal) {
        return spaces;
    }

    QList<TaskBoard> boards;
    BoardColumns lanes;
    QSet<QString> taken;
    auto absorb = [&](const std::optional<TaskWorkspace>& space) {
        if (!space) {
            return;
        }
        for (const QStringList& lane : normalizeBoardColumns(space->boardColumns, idsOf(space->boards))) {
            QStringList kept;
            for (const QString& id : lane) {
                if (taken.contains(id)) {
                    continue;
                }
                taken.insert(id);
                kept.append(id);
                const auto board = std::find_if(space->boards.cbegin(), space->boards.cend(),
                                                [&id](const TaskBoard& b) { return b.id == id; });
                boards.append(*board);
            }
            if (!kept.isEmpty()) {
                lanes.append(kept);
            }
        }
    };
    absorb(existingDefault);
    absorb(product);
    absorb(personal);

    TaskWorkspace merged;
    merged.id = defaultId;
    merged.name = existingDefault ? existingDefault->name : QStringLiteral("默认");
    merged.description =
        existingDefault ? existingDefault->description : QStringLiteral("用于集中整理当前空间下的看板与任务。");
    merged.boards = boards;
    merged.boardColumns = lanes;

    QList<TaskWorkspace> out;
    bool placed = false;
    for (const TaskWorkspace& space : spaces) {
        if (space.id == defaultId || space.id == productId || space.id == personalId) {
            if (!placed) {
                out.append(merged);
                placed = true;
            }
            continue;
        }
        out.append(space);
    }
    return out;
}

bool BoardsModuleStorage::taskWorkspaceListsEqual(const QList<TaskWorkspace>& a, const QList<TaskWorkspace>& b) {
    return a == b;
}

}  // namespace vantory
