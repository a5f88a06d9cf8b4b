#pragma once

#include "core/records/task_models.h"

#include <QList>
#include <QMap>
#include <QSet>
#include <QString>

#include <memory>
#include <optional>

namespace vantory {

// content.txt split into its header lines (names lower-cased, values trimmed) and its body.
struct ParsedTaskContent {
    QMap<QString, QString> headers;
    QString body;
};

// A task whose content.txt another program changed since this storage last read or wrote it,
// found by a write. The file was left as it is: `disk` is the task as it reads now. Where the
// list written held a change of its own to the task (`program`), that version went into a task
// of its own beside it, `copy` (a new id, the title marked as a conflict copy).
struct BoardsTaskChangedOnDisk {
    QString boardId;
    TaskItem program;
    TaskItem disk;
    std::optional<TaskItem> copy;
};

// The task spaces as a folder tree under <root>/boards: one directory per space, board and
// task, named after the record, with a meta.json each and a content.txt per task. The list
// in memory is the master copy; a write makes the tree mirror it.
//
// Writes cost what changed, not the size of the workspace: given a BoardsTreeMemory, the
// storage keeps in it the tree as it last read or wrote it (directory names, file bytes, and
// the records those bytes are the exact form of). A write diffs the new list against that
// memory, skips every space, board and task whose record is unchanged without touching the
// disk, and only creates, renames, deletes and rewrites what differs. Without that memory (none
// given, an empty one, one of another root, or after a failure) a write scans the tree and
// compares with the files, then remembers the result. Both ways give the same tree.
//
// The memory is used only while the disk still holds what it describes: a watch on the tree's
// folders says where anything happened since the last write, and only there are the files'
// stamps compared (without a watch, all of them are). Anything changed by hand makes the write
// scan the tree and put it right.
//
// A new space or board is built whole under a hidden name, its boards and tasks included, and
// its files are made durable with one sync of the file system before it is renamed into place;
// one that takes in a board or task from another folder is first made empty (its meta.json
// alone), so that what comes in moves by one rename before the folder it leaves is deleted.
// A task moved to another board with changes first gets what it is to become written into its
// folder beside its files, then moves, then takes it on; a kill in between is finished or undone
// by the next scan, so the task reads wholly as before or as after.
//
// A task file changed on disk since it was last read or written (by hand, by a sync tool) is
// never written over: given a memory, a write leaves it as it is and reports the task as it now
// reads (takeTasksChangedOnDisk); a change of the list's own to that task is kept beside it as
// a conflict copy. A task read through a fallback (a file that is not UTF-8, has no header
// lines or was cut short) stays byte for byte until the list changes the task.
//
// All calls are synchronous and throw StorageError; a read skips single items it cannot read
// (see read).
class BoardsTreeMemory;

class BoardsModuleStorage {
public:
    BoardsModuleStorage() = delete;

    // `memory`, when given, is what the last read or write of this root left, and is replaced
    // by what this one leaves.
    static void write(const QString& root, const QList<TaskWorkspace>& spaces, BoardsTreeMemory* memory = nullptr);
    // The stored spaces. An empty tree with a non-empty fallback gets the fallback written
    // first and read back. The two older default spaces are merged into one (and written).
    // A space, board or task whose meta.json or content.txt cannot be read, or holds a member of
    // the wrong type, is left out (its children with it) and stays on disk as it is, keeping its
    // place in the order lists that writes store around it; `skipped` receives one line per such
    // item naming the file relative to the root.
    static QList<TaskWorkspace> read(const QString& root,
                                     const std::optional<QList<TaskWorkspace>>& fallbackWorkspaces = std::nullopt,
                                     BoardsTreeMemory* memory = nullptr, QStringList* skipped = nullptr);
    // The tasks the writes since the last call found changed on disk, in the order found.
    static QList<BoardsTaskChangedOnDisk> takeTasksChangedOnDisk(BoardsTreeMemory& memory);

    // --- the file format, shared by the reader and the writer ----------------------------

    static QString buildTaskContent(const TaskItem& task);
    static ParsedTaskContent parseTaskContent(const QString& text);
    // Lanes keep only ids of boardIds (an id standing twice stays twice), empty lanes go, and
    // every board that no lane holds gets a lane of its own, in boardIds order.
    static BoardColumns normalizeBoardColumns(const BoardColumns& lanes, const QStringList& boardIds);
    // Merges "workspace-product" and "workspace-personal" into "workspace-default".
    static QList<TaskWorkspace> migrateLegacyDefaultWorkspaces(const QList<TaskWorkspace>& spaces);
    static bool taskWorkspaceListsEqual(const QList<TaskWorkspace>& a, const QList<TaskWorkspace>& b);

private:
    static void rememberIds(BoardsTreeMemory& memory, const QString& key, const QList<TaskWorkspace>& spaces);
};

// What BoardsModuleStorage remembers of one root's tree between its calls, and the watch on
// its folders. It belongs to whoever reads and writes that root (the controller, through its
// WorkspaceStoreMemory) and goes with it; a new one remembers nothing. One thread at a time.
class BoardsTreeMemory {
public:
    BoardsTreeMemory();
    ~BoardsTreeMemory();
    BoardsTreeMemory(BoardsTreeMemory&&) noexcept;
    BoardsTreeMemory& operator=(BoardsTreeMemory&&) noexcept;

    struct Tree;
    struct SeenTasks;

private:
    friend class BoardsModuleStorage;
    std::unique_ptr<Tree> m_tree;
    // What each task's content.txt held when last read or written, and the record it was read
    // as or written from (of m_knownRoot); kept through failed writes, unlike the tree.
    std::unique_ptr<SeenTasks> m_seen;
    QList<BoardsTaskChangedOnDisk> m_changedOnDisk;
    // Every space, board and task id of this root that a read returned or a write was given.
    // A write deletes only folders of these: one that another program added since is not ours
    // to remove, and the next read shows it.
    QString m_knownRoot;
    QSet<QString> m_knownIds;
};

}  // namespace vantory
