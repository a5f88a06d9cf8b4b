// What is remembered of a root's tree between calls, and whether the disk still holds it.

#include "features/boards/infrastructure/boards_storage.h"

#include "features/boards/infrastructure/boards_storage_internal.h"

#include <utility>

namespace vantory {

using namespace boards_storage_detail;

BoardsTreeMemory::BoardsTreeMemory() = default;
BoardsTreeMemory::~BoardsTreeMemory() = default;
BoardsTreeMemory::BoardsTreeMemory(BoardsTreeMemory&&) noexcept = default;
BoardsTreeMemory& BoardsTreeMemory::operator=(BoardsTreeMemory&&) noexcept = default;

namespace {

template <typename Node>
const Node* nodeInFolder(const QList<Node>& nodes, const QString& dirName) {
    for (const Node& node : nodes) {
        if (node.dirName == dirName) {
            return &node;
        }
    }
    return nullptr;
}

}  // namespace

namespace boards_storage_detail {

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

}  // namespace boards_storage_detail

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

QList<BoardsTaskChangedOnDisk> BoardsModuleStorage::takeTasksChangedOnDisk(BoardsTreeMemory& memory) {
    return std::exchange(memory.m_changedOnDisk, {});
}

}  // namespace vantory
