#pragma once

// Generated task spaces for the benchmarks.
#include "app/models/task_models.h"

#include <QList>
#include <QString>

namespace vantory::bench {

struct WorkspaceShape {
    int spaces = 10;
    int boardsPerSpace = 10;
    // Titles repeat after this many tasks (alike titles give " 2" directory names); 0: all differ.
    int distinctTitles = 0;
    // Every third task is done.
    bool someDone = false;
};

inline QList<TaskWorkspace> generateSpaces(int taskCount, const WorkspaceShape& shape = {}) {
    const int tasksPerBoard = taskCount / (shape.spaces * shape.boardsPerSpace);
    QList<TaskWorkspace> out;
    int serial = 0;
    for (int s = 0; s < shape.spaces; ++s) {
        TaskWorkspace space;
        space.id = QStringLiteral("workspace-%1").arg(s);
        space.name = QStringLiteral("空间 %1").arg(s);
        space.description = QStringLiteral("生成的任务空间");
        for (int b = 0; b < shape.boardsPerSpace; ++b) {
            TaskBoard board;
            board.id = QStringLiteral("board-%1-%2").arg(s).arg(b);
            board.name = QStringLiteral("看板 %1").arg(b);
            for (int t = 0; t < tasksPerBoard; ++t, ++serial) {
                TaskItem task;
                task.id = QStringLiteral("task-%1").arg(1'700'000'000'000'000LL + serial);
                task.title = QStringLiteral("任务 %1").arg(shape.distinctTitles > 0 ? serial % shape.distinctTitles : serial);
                task.description = QStringLiteral("第 %1 个任务的说明。\n第二行。").arg(serial);
                task.status = shape.someDone && serial % 3 == 0 ? QStringLiteral("done") : QStringLiteral("planned");
                task.priority = QStringLiteral("medium");
                task.importance = QStringLiteral("high");
                task.urgency = QStringLiteral("low");
                task.quadrantOrder = t;
                task.completed = task.status == u"done";
                task.createdAt = QStringLiteral("2026-03-21 10:00");
                task.due = QStringLiteral("2026-04-01");
                task.colorHex = QStringLiteral("#6F95E8");
                board.tasks.append(task);
            }
            space.boards.append(board);
            space.boardColumns.append({board.id});
        }
        out.append(space);
    }
    return out;
}

// One task's description changed the way the controller does it: new records on the path to
// the task, every other list shared with the previous state.
inline QList<TaskWorkspace> withOneTaskEdit(const QList<TaskWorkspace>& spaces, int edit) {
    QList<TaskWorkspace> out = spaces;
    TaskWorkspace space = out[1];
    QList<TaskBoard> boards = space.boards;
    TaskBoard board = boards[4];
    QList<TaskItem> tasks = board.tasks;
    tasks[2] = tasks[2].copyWith({.description = QStringLiteral("改过的说明 %1").arg(edit)});
    boards[4] = board.copyWith({.tasks = tasks});
    out[1] = space.copyWith({.boards = boards});
    return out;
}

}  // namespace vantory::bench
