#include "features/boards/infrastructure/boards_storage.h"

#include "app/state/workspace_store.h"
#include "app/storage/notes_storage.h"
#include "app/storage/shared_storage_helpers.h"
#include "app/support/json.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <filesystem>
#include <map>
#include <system_error>
#include <type_traits>

#include <sys/stat.h>

namespace vantory {
namespace {

const QString kMetaFile = QStringLiteral("meta.json");
const QString kContentFile = QStringLiteral("content.txt");

// A file's bytes as they are on disk; nullopt when there is no file.
using Bytes = std::optional<QByteArray>;

// The tree as this storage sees it. `record` is set on a node whose files are exactly what
// writing that record gives and whose directory keeps its name when the record is written
// again, so that an equal record needs no disk work. `plainName`: the directory carries the
// record's name without a number, which no change among its siblings can take away.
struct TaskDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes content;
    Bytes meta;
    Json metaJson;  // only between scan and read
    std::optional<TaskItem> record;
};

struct BoardDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes meta;
    Json metaJson;
    QSet<QString> entries;  // names in the directory, between scan and read
    QList<TaskDiskNode> tasks;
    std::optional<TaskBoard> record;
};

struct WorkspaceDiskNode {
    QString id;
    QString dirName;
    bool plainName = false;
    Bytes meta;
    Json metaJson;
    QSet<QString> entries;
    QList<BoardDiskNode> boards;
    std::optional<TaskWorkspace> record;
};

struct BoardsSnapshot {
    Bytes moduleMeta;
    Json moduleJson;
    QSet<QString> entries;
    QList<WorkspaceDiskNode> workspaces;  // directory-name order when scanned
    // Two directories of one level carry the same id. Which of them a later scan picks can
    // change as directories are renamed, so such a tree is never remembered.
    bool ambiguous = false;
};

// --- the remembered trees ----------------------------------------------------------------------

struct FolderIdentity {
    dev_t device = 0;
    ino_t inode = 0;
    time_t modifiedSeconds = 0;
    long modifiedNanoseconds = 0;
    friend bool operator==(const FolderIdentity&, const FolderIdentity&) = default;
};

// Tells a boards folder that was replaced (a restored backup, a deleted and re-created folder)
// or whose spaces were changed by someone else from the one that was remembered.
std::optional<FolderIdentity> folderIdentity(const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        return std::nullopt;
    }
    return FolderIdentity{st.st_dev, st.st_ino, st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

struct RememberedTree {
    BoardsSnapshot tree;
    FolderIdentity folder;
};

std::map<QString, RememberedTree>& rememberedTrees() {
    static std::map<QString, RememberedTree> trees;
    return trees;
}

QString absoluteKey(const QString& root) {
    return QDir::cleanPath(QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).absoluteFilePath());
}

QString cacheKey(const QString& root) {
    const QString canonical = QFileInfo(root.isEmpty() ? QStringLiteral(".") : root).canonicalFilePath();
    return canonical.isEmpty() ? absoluteKey(root) : canonical;
}

std::optional<RememberedTree> takeRemembered(const QString& key) {
    auto it = rememberedTrees().find(key);
    if (it == rememberedTrees().end()) {
        return std::nullopt;
    }
    RememberedTree taken = std::move(it->second);
    rememberedTrees().erase(it);
    return taken;
}

void remember(const QString& key, const QString& boardsDir, BoardsSnapshot tree) {
    const std::optional<FolderIdentity> folder = folderIdentity(boardsDir);
    if (tree.ambiguous || !folder) {
        return;
    }
    rememberedTrees()[key] = RememberedTree{std::move(tree), *folder};
}

// --- small helpers -------------------------------------------------------------------------------

QString normalizedRoot(const QString& root) { return WorkspaceStore::trimTrailingSeparators(root); }

QString boardsFolder(const QString& root) { return WorkspaceStore::join(root, QStringLiteral("boards")); }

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

bool isDirectory(const QString& path) {
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 && S_ISDIR(st.st_mode);
}

void removeDirectory(const QString& path) {
    std::error_code error;
    std::filesystem::remove_all(std::filesystem::path(QFile::encodeName(path).toStdString()), error);
    if (error) {
        throw StorageError(QStringLiteral("Cannot delete directory"), path, error.value());
    }
}

struct Listing {
    QStringList directories;  // sorted by name as UTF-16 code units; names beginning with "." count
    QSet<QString> names;      // every entry, files included
};

Listing listDirectory(const QString& dir) {
    namespace fs = std::filesystem;
    std::error_code error;
    Listing listing;
    for (fs::directory_iterator it(fs::path(QFile::encodeName(dir).toStdString()), error);
         !error && it != fs::directory_iterator(); it.increment(error)) {
        const QString name = QFile::decodeName(QByteArray::fromStdString(it->path().filename().string()));
        listing.names.insert(name);
        std::error_code typeError;
        if (it->is_directory(typeError)) {
            listing.directories.append(name);
        }
    }
    if (error) {
        throw StorageError(QStringLiteral("Cannot list directory"), dir, error.value());
    }
    std::sort(listing.directories.begin(), listing.directories.end());
    return listing;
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
};

// readJsonIfExists's rules, on bytes that are kept for the writer's comparison (so each file
// is read once). A file that is not a JSON object is kept as a broken copy before anything
// replaces it.
MetaFile readMetaFile(const QString& path) {
    MetaFile meta;
    meta.bytes = StorageFs::readFileIfExists(path);
    if (!meta.bytes) {
        return meta;
    }
    std::optional<Json> parsed = tryParseJson(meta.bytes->toStdString());
    if (parsed && parsed->is_object()) {
        meta.json = std::move(*parsed);
    } else if (!QString::fromUtf8(*meta.bytes).trimmed().isEmpty()) {
        StorageFs::keepBrokenCopy(path);
    }
    return meta;
}

const Json* member(const Json& map, const char* key) {
    auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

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

// --- scan ----------------------------------------------------------------------------------------

class TreeScanner {
public:
    explicit TreeScanner(const QString& root) : m_root(root) {}

    BoardsSnapshot scan() {
        const QString boardsDir = boardsFolder(m_root);
        StorageFs::createDirectories(boardsDir);
        BoardsSnapshot snapshot;
        MetaFile module = readMetaFile(WorkspaceStore::join(boardsDir, kMetaFile));
        snapshot.moduleMeta = std::move(module.bytes);
        snapshot.moduleJson = std::move(module.json);
        const Listing spaces = listDirectory(boardsDir);
        snapshot.entries = spaces.names;
        QSet<QString> spaceIds;
        for (const QString& spaceName : spaces.directories) {
            const QString spaceDir = childDir(boardsDir, spaceName);
            WorkspaceDiskNode space;
            readNode(space, spaceDir, spaceName, spaceIds);
            const Listing boards = listDirectory(spaceDir);
            space.entries = boards.names;
            QSet<QString> boardIds;
            for (const QString& boardName : boards.directories) {
                const QString boardDir = childDir(spaceDir, boardName);
                BoardDiskNode board;
                readNode(board, boardDir, boardName, boardIds);
                const Listing tasks = listDirectory(boardDir);
                board.entries = tasks.names;
                QSet<QString> taskIds;
                for (const QString& taskName : tasks.directories) {
                    const QString taskDir = childDir(boardDir, taskName);
                    TaskDiskNode task;
                    readNode(task, taskDir, taskName, taskIds);
                    task.content = StorageFs::readFileIfExists(WorkspaceStore::join(taskDir, kContentFile));
                    board.tasks.append(std::move(task));
                }
                space.boards.append(std::move(board));
            }
            snapshot.workspaces.append(std::move(space));
        }
        snapshot.ambiguous = m_ambiguous;
        return snapshot;
    }

private:
    template <typename Node>
    void readNode(Node& node, const QString& dir, const QString& name, QSet<QString>& siblingIds) {
        MetaFile meta = readMetaFile(WorkspaceStore::join(dir, kMetaFile));
        node.dirName = name;
        node.id = StorageFs::readId(meta.json, NotesModuleStorage::relativePathFromRoot(m_root, dir));
        node.meta = std::move(meta.bytes);
        node.metaJson = std::move(meta.json);
        if (siblingIds.contains(node.id)) {
            m_ambiguous = true;
        }
        siblingIds.insert(node.id);
    }

    QString m_root;
    bool m_ambiguous = false;
};

// --- write ---------------------------------------------------------------------------------------

// Makes the tree mirror the list, starting from `base`: a fresh scan, or the remembered tree.
// Nodes whose remembered record equals the new one are taken over as they are; everything else
// goes through ensureNamedDirectory and a comparison with the known file bytes.
class TreeWriter {
public:
    TreeWriter(const QString& root, bool fromMemory) : m_root(root), m_fromMemory(fromMemory) {}

    BoardsSnapshot write(const BoardsSnapshot& base, const QList<TaskWorkspace>& spaces) {
        const QString boardsDir = boardsFolder(m_root);
        BoardsSnapshot out;
        out.workspaces = syncChildren(base.workspaces, spaces, boardsDir,
                                      [this](const QString& dir, const WorkspaceDiskNode* node,
                                             const TaskWorkspace& space) { return syncWorkspace(dir, node, space); });
        out.moduleMeta = writeIfChanged(WorkspaceStore::join(boardsDir, kMetaFile), base.moduleMeta,
                                        encodeJson(moduleMetaJson(spaces)));
        out.ambiguous = base.ambiguous || m_ambiguous;
        return out;
    }

private:
    struct Placement {
        QString dir;
        bool kept = false;  // the node's remembered children and files are on disk
    };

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
            if (index.value(node.id) == &node && !wanted.contains(node.id)) {
                removeDirectory(childDir(parentDir, node.dirName));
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
            if (node && node->record && *node->record == record && (node->plainName || freed == 0)) {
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

    Placement place(const QString& name, const QString* dirName, const QString& parent) const {
        if (!dirName) {
            return {StorageFs::ensureNamedDirectory(name, std::nullopt, parent), false};
        }
        const QString existing = childDir(parent, *dirName);
        // A scanned directory is there; a remembered one may have been removed by hand, and is
        // then re-created empty by ensureNamedDirectory.
        const bool kept = !m_fromMemory || isDirectory(existing);
        return {StorageFs::ensureNamedDirectory(name, existing, parent), kept};
    }

    // The id a scan of the written directory will read.
    QString storedId(const QString& id, const QString& dir) const {
        const QString trimmed = id.trimmed();
        return trimmed.isEmpty() ? NotesModuleStorage::relativePathFromRoot(m_root, dir) : trimmed;
    }

    static Bytes writeIfChanged(const QString& file, const Bytes& current, const QByteArray& wanted) {
        if (current == wanted) {
            return current;
        }
        if (current && !isValidUtf8(*current) && QFileInfo::exists(file)) {
            StorageFs::keepBrokenCopy(file);
        }
        WorkspaceStore::writeTextFile(file, QString::fromUtf8(wanted));
        return wanted;
    }

    // Directory, name and id of a synced node; the record is set by the caller when the node's
    // files are the record's form.
    template <typename Node>
    Node placed(const Placement& at, const QString& id, const QString& name) const {
        Node out;
        out.dirName = StorageFs::entityName(at.dir);
        out.plainName = out.dirName == StorageFs::sanitizeFileSystemName(name);
        out.id = storedId(id, at.dir);
        return out;
    }

    // A space or a board: its directory, its children, then its meta.json.
    template <auto children, auto childRecords, typename Node, typename Record, typename SyncChild>
    Node syncContainer(const QString& parentDir, const Node* node, const Record& record, const QString& name,
                       const Json& meta, const SyncChild& syncChild) {
        const Placement at = place(name, node ? &node->dirName : nullptr, parentDir);
        Node out = placed<Node>(at, record.id, name);
        using Children = std::remove_reference_t<decltype(out.*children)>;
        out.*children = syncChildren(at.kept ? node->*children : Children(), record.*childRecords, at.dir, syncChild);
        out.meta = writeIfChanged(WorkspaceStore::join(at.dir, kMetaFile), at.kept ? node->meta : Bytes(),
                                  encodeJson(meta));
        if (allRecorded(out.*children)) {
            out.record = record;
        }
        return out;
    }

    WorkspaceDiskNode syncWorkspace(const QString& boardsDir, const WorkspaceDiskNode* node,
                                    const TaskWorkspace& space) {
        return syncContainer<&WorkspaceDiskNode::boards, &TaskWorkspace::boards>(
            boardsDir, node, space, space.name, spaceMetaJson(space),
            [this](const QString& dir, const BoardDiskNode* child, const TaskBoard& board) {
                return syncBoard(dir, child, board);
            });
    }

    BoardDiskNode syncBoard(const QString& spaceDir, const BoardDiskNode* node, const TaskBoard& board) {
        return syncContainer<&BoardDiskNode::tasks, &TaskBoard::tasks>(
            spaceDir, node, board, board.name, boardMetaJson(board),
            [this](const QString& dir, const TaskDiskNode* child, const TaskItem& task) {
                return syncTask(dir, child, task);
            });
    }

    TaskDiskNode syncTask(const QString& boardDir, const TaskDiskNode* node, const TaskItem& task) {
        const Placement at = place(task.title, node ? &node->dirName : nullptr, boardDir);
        TaskDiskNode out = placed<TaskDiskNode>(at, task.id, task.title);
        out.content = writeIfChanged(WorkspaceStore::join(at.dir, kContentFile), at.kept ? node->content : Bytes(),
                                     BoardsModuleStorage::buildTaskContent(task).toUtf8());
        out.meta = writeIfChanged(WorkspaceStore::join(at.dir, kMetaFile), at.kept ? node->meta : Bytes(),
                                  encodeJson(taskMetaJson(task)));
        out.record = task;
        return out;
    }

    QString m_root;
    bool m_fromMemory = false;
    bool m_ambiguous = false;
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
    // Whether the next write leaves the node's directory name as it is.
    template <typename Node>
    static bool settle(Node& node, const QSet<QString>& siblings, const QString& name) {
        node.plainName = node.dirName == StorageFs::sanitizeFileSystemName(name);
        return node.plainName || keepsItsName(siblings, name, node.dirName);
    }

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
        bool exact = true;
        for (const QString& id : order) {
            BoardDiskNode& board = *index.value(id);
            space.boards.append(readBoard(board, dir, node.entries));
            exact = exact && board.record.has_value();
        }
        space.id = StorageFs::readId(node.metaJson, node.id);
        space.name = StorageFs::readString(node.metaJson, "name", node.dirName);
        space.description = StorageFs::readString(node.metaJson, "description");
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
        for (const QString& id : order) {
            TaskDiskNode& task = *index.value(id);
            board.tasks.append(readTask(task, dir, node.entries));
            exact = exact && task.record.has_value();
        }
        board.id = StorageFs::readId(node.metaJson, node.id);
        board.name = StorageFs::readString(node.metaJson, "name", node.dirName);
        board.focus = StorageFs::readString(node.metaJson, "focus");
        board.team = StorageFs::readString(node.metaJson, "team");

        if (settle(node, siblings, board.name) && exact && board.tasks.size() == node.tasks.size() &&
            node.meta == encodeJson(boardMetaJson(board))) {
            node.record = board;
        }
        node.metaJson = Json();
        node.entries.clear();
        return board;
    }

    TaskItem readTask(TaskDiskNode& node, const QString& boardDir, const QSet<QString>& siblings) {
        ParsedTaskContent parsed;
        if (node.content) {
            bool valid = true;
            const QString text = decodeUtf8(*node.content, &valid);
            if (!valid) {
                // Read with replacement characters; the original bytes survive the rewrite.
                StorageFs::keepBrokenCopy(WorkspaceStore::join(childDir(boardDir, node.dirName), kContentFile));
            }
            parsed = BoardsModuleStorage::parseTaskContent(text);
        }
        const QMap<QString, QString>& headers = parsed.headers;
        auto header = [&headers](const char* name, const QString& fallback = QString()) {
            return StorageFs::readHeaderValue(headers, QLatin1String(name), fallback);
        };

        TaskItem task;
        task.id = StorageFs::readId(node.metaJson, node.id);
        task.title = header("title", node.dirName);
        task.description = parsed.body;
        task.status = header("status", QStringLiteral("planned"));
        const QString priority = header("priority");
        task.priority = priority == QLatin1String("low") || priority == QLatin1String("medium") ||
                                priority == QLatin1String("high")
                            ? priority
                            : QStringLiteral("medium");
        task.due = header("due");
        task.importance = normalizeTaskImportance(header("importance"), task.priority);
        task.urgency = normalizeTaskUrgency(header("urgency"), task.priority, task.due);
        task.quadrantOrder = normalizeTaskQuadrantOrder(jsonString(header("quadrantorder")));
        task.completed = task.status == QLatin1String("done");
        task.createdAt = StorageFs::readString(node.metaJson, "createdAt");
        task.colorHex = normalizeTaskColorHex(header("color"), task.priority);

        if (settle(node, siblings, task.title) && node.content == BoardsModuleStorage::buildTaskContent(task).toUtf8() &&
            node.meta == encodeJson(taskMetaJson(task))) {
            node.record = task;
        }
        node.metaJson = Json();
        return task;
    }

    QString m_root;
};

}  // namespace

// --- public operations -----------------------------------------------------------------------------

void BoardsModuleStorage::write(const QString& rootPath, const QList<TaskWorkspace>& spaces) {
    const QString root = normalizedRoot(rootPath);
    const QString boardsDir = boardsFolder(root);
    const std::optional<FolderIdentity> before = folderIdentity(boardsDir);
    StorageFs::createDirectories(boardsDir);
    const QString key = cacheKey(root);
    // Taken out for the time of the write and put back only on success: after any failure the
    // next write scans the tree afresh.
    std::optional<RememberedTree> memory = takeRemembered(key);
    const bool fromMemory = memory && before && memory->folder == *before;
    const BoardsSnapshot base = fromMemory ? std::move(memory->tree) : TreeScanner(root).scan();
    memory.reset();
    remember(key, boardsDir, TreeWriter(root, fromMemory).write(base, spaces));
}

QList<TaskWorkspace> BoardsModuleStorage::read(const QString& rootPath,
                                               const std::optional<QList<TaskWorkspace>>& fallbackWorkspaces) {
    const QString root = normalizedRoot(rootPath);
    const QString boardsDir = boardsFolder(root);
    StorageFs::createDirectories(boardsDir);
    const QString key = cacheKey(root);
    rememberedTrees().erase(key);

    BoardsSnapshot snapshot = TreeScanner(root).scan();
    if (snapshot.workspaces.isEmpty()) {
        if (fallbackWorkspaces && !fallbackWorkspaces->isEmpty()) {
            write(root, *fallbackWorkspaces);
            return read(root);
        }
        StorageFs::writeJsonIfChanged(WorkspaceStore::join(boardsDir, kMetaFile), moduleMetaJson({}));
        snapshot.moduleMeta = encodeJson(moduleMetaJson({}));
        snapshot.moduleJson = Json();
        remember(key, boardsDir, std::move(snapshot));
        return {};
    }

    const QList<TaskWorkspace> spaces = TreeReader(root).read(snapshot);
    remember(key, boardsDir, std::move(snapshot));

    QList<TaskWorkspace> migrated = migrateLegacyDefaultWorkspaces(spaces);
    if (!taskWorkspaceListsEqual(migrated, spaces)) {
        write(root, migrated);
    }
    return migrated;
}

void BoardsModuleStorage::forgetCachedState(const QString& rootPath) {
    const QString root = normalizedRoot(rootPath);
    rememberedTrees().erase(cacheKey(root));
    rememberedTrees().erase(absoluteKey(root));
}

void BoardsModuleStorage::clearCacheForTesting() { rememberedTrees().clear(); }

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
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    ParsedTaskContent parsed;
    QStringList body;
    bool inBody = false;
    for (const QString& line : normalized.split(QLatin1Char('\n'))) {
        if (inBody) {
            body.append(line);
            continue;
        }
        const QString trimmed = line.trimmed();
        if (trimmed == QLatin1String("---")) {
            inBody = true;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            parsed.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
        } else if (!trimmed.isEmpty()) {
            inBody = true;
            body.append(line);
        }
    }
    parsed.body = rightTrimmed(body.join(QLatin1Char('\n')));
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
    return encodePrettyJson(jsonRecordList(a)) == encodePrettyJson(jsonRecordList(b));
}

}  // namespace vantory
