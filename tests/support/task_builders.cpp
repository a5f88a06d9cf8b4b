#include "support/task_builders.h"

namespace vantory::test {

TaskItem makeTask(const QString& id, const QString& title, const QString& description) {
    TaskItem task;
    task.id = id;
    task.title = title;
    task.description = description;
    task.status = QStringLiteral("todo");
    task.priority = QStringLiteral("medium");
    task.importance = QStringLiteral("high");
    task.urgency = QStringLiteral("low");
    task.completed = false;
    task.createdAt = QStringLiteral("2024-05-06 10:00");
    task.colorHex = QStringLiteral("#6F95E8");
    return task;
}

TaskBoard makeBoard(const QString& id, const QString& name, const QList<TaskItem>& tasks) {
    return TaskBoard{id, name, QStringLiteral("focus"), QString(), tasks};
}

TaskWorkspace makeSpace(const QString& id, const QString& name, const QList<TaskBoard>& boards) {
    TaskWorkspace space{id, name, QStringLiteral("说明"), boards, {}};
    for (const TaskBoard& board : boards) {
        space.boardColumns.append(QStringList{board.id});
    }
    return space;
}

TaskBoard makeBoard(const QString& id, const QList<TaskItem>& tasks) {
    TaskBoard board = makeBoard(id, QStringLiteral("看板 ") + id, tasks);
    board.focus.clear();
    return board;
}

TaskWorkspace makeSpace(const QString& id, const QList<TaskBoard>& boards) {
    TaskWorkspace space = makeSpace(id, QStringLiteral("空间 ") + id, boards);
    space.description = QStringLiteral("说明 ") + id;
    return space;
}

}  // namespace vantory::test
