// Writing the tree: a write makes the folders and files mirror the list, changing only what differs.

#include "features/boards/infrastructure/boards_storage.h"

#include "features/boards/infrastructure/boards_storage_internal.h"
#include "core/support/clock.h"

#include <QDebug>
#include <QFileInfo>

#include <algorithm>
#include <functional>
#include <type_traits>
#include <utility>

namespace vantory {

using namespace boards_storage_detail;

namespace {

bool isValidUtf8(const QByteArray& bytes) {
    bool valid = true;
    decodeUtf8(bytes, &valid);
    return valid;
}

Json moduleMetaJson(const QList<TaskWorkspace>& spaces) {
    Json map = Json::object();
    map["workspaceOrder"] = jsonStringList(idsOf(spaces));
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

// Whether the node's files are exactly what writing the record gives (see TaskDiskNode).
template <typename Node, typename Record>
bool holdsRecord(const Node& node, const Record& record) {
    return node.record && *node.record == record;
}

bool holdsRecord(const TaskDiskNode& node, const TaskItem& task) { return node.record && *node.record == formOf(task); }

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

}  // namespace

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

}  // namespace vantory
