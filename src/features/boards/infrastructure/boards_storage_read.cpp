// Reading the tree: the scan of the folders and files, and the records they read as.

#include "features/boards/infrastructure/boards_storage.h"

#include "features/boards/infrastructure/boards_storage_internal.h"
#include "core/storage/side_by_side.h"
#include "core/support/json_flat.h"
#include "core/support/string_pool.h"

#include <QDebug>

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

namespace vantory {

using namespace boards_storage_detail;

namespace {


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

QStringList flattenColumns(const BoardColumns& lanes) {
    QStringList ids;
    for (const QStringList& lane : lanes) {
        ids += lane;
    }
    return ids;
}

const QString kLowPriority = QStringLiteral("low");
const QString kMediumPriority = QStringLiteral("medium");
const QString kHighPriority = QStringLiteral("high");

}  // namespace

namespace boards_storage_detail {

// The record a task folder reads as. Texts that recur among tasks share the pool's copy.
// `decoded`, when given, is the node's content decoded.
TaskItem taskFromNode(const QString& root, const QString& boardDir, const TaskDiskNode& node,
                      StringPool* pool, const TaskContentText* decoded) {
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
    // Keys as literals: a key made from Latin-1 text would be a new string at each look-up.
    auto header = [&headers](const QString& name, const QString& fallback = QString()) {
        return StorageFs::readHeaderValue(headers, name, fallback);
    };

    TaskItem task;
    task.id = node.id;
    task.title = header(QStringLiteral("title"), node.dirName);
    task.description = parsed.body;
    task.status = header(QStringLiteral("status"), QStringLiteral("planned"));
    const QString priority = header(QStringLiteral("priority"));
    task.priority = priority == kLowPriority    ? kLowPriority
                    : priority == kHighPriority ? kHighPriority
                                                : kMediumPriority;
    task.due = header(QStringLiteral("due"));
    task.importance = normalizeTaskImportance(header(QStringLiteral("importance")), task.priority);
    task.urgency = normalizeTaskUrgency(header(QStringLiteral("urgency")), task.priority, task.due);
    task.quadrantOrder = normalizeTaskQuadrantOrder(jsonString(header(QStringLiteral("quadrantorder"))));
    task.completed = task.status == QLatin1String("done");
    try {
        task.createdAt = StorageFs::readString(node.metaJson, "createdAt");
    } catch (const JsonTypeError& error) {
        // As namingFile says it; the path is made only for the error, not for each of the tasks.
        const QString file = childDir(childDir(boardDir, node.dirName), kMetaFile);
        throw JsonTypeError(toStdString(StorageFs::relativePathFromRoot(root, file)) + ": " + error.what());
    }
    task.colorHex = normalizeTaskColorHex(header(QStringLiteral("color")), task.priority);
    if (pool) {
        pool->shareIn(task.status);
        pool->shareIn(task.due);
        pool->shareIn(task.colorHex);
        pool->shareIn(task.createdAt);
    }
    return task;
}

}  // namespace boards_storage_detail

namespace {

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

}  // namespace

namespace boards_storage_detail {

BoardsSnapshot TreeScanner::scan() {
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

void TreeScanner::skip(const std::exception& error) {
    const QString message = skippedBecause(m_root, error);
    qWarning().noquote() << "[boards] skipped:" << message;
    if (m_skipped) {
        m_skipped->append(message);
    }
}

// Lists the board's folder and reads its tasks; returns whether two of them carry one id.
bool TreeScanner::scanTasks(BoardDiskNode& board, const QString& boardDir, QStringList& skipped) {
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

// Whether the meta file is there but unreadable. A sibling of the same id is recorded in
// `ambiguous`, or in the scanner's own flag. Throws for a file that cannot be read or whose
// id or `texts` are of another type, before anything is recorded but the node's id where the
// file tells it (see toldId).
template <typename Node, std::size_t N>
bool TreeScanner::readNode(Node& node, const QString& dir, const QString& name, QSet<QString>& siblingIds,
                           const char* const (&texts)[N], bool* ambiguous, const StorageFs::OpenFolder* folder) {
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
QString TreeScanner::toldId(const Json& meta, const QString& dir) const {
    const Json* id = member(meta, "id");
    if (id && !id->is_null() && !id->is_string()) {
        return {};
    }
    const QString own = id && id->is_string() ? toQString(id->get<std::string>()).trimmed() : QString();
    return own.isEmpty() ? StorageFs::relativePathFromRoot(m_root, dir) : own;
}

}  // namespace boards_storage_detail

namespace {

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

}  // namespace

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

}  // namespace vantory
