// Finishing or dropping what a kill left unfinished in the tree, as the next scan finds it.

#include "features/boards/infrastructure/boards_storage.h"

#include "features/boards/infrastructure/boards_storage_internal.h"

#include <QDebug>

#include <sys/stat.h>

namespace vantory {

using namespace boards_storage_detail;

namespace boards_storage_detail {

// A write a kill interrupted after it wrote kWriteFile: finished when one of its moves is done
// (the tasks' files it lists are given their new bytes, where they still hold the old ones),
// dropped otherwise. Only folders a scan finds under the listed ids are written.
void TreeScanner::settleWrite(const QString& boardsDir) {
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
void TreeScanner::settleMove(const QString& taskDir, const QString& boardId) {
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
bool TreeScanner::carriesOwnId(const QString& taskDir, const std::string& recordedMeta) {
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

}  // namespace boards_storage_detail
}  // namespace vantory
