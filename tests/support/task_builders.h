#pragma once

#include "core/records/task_models.h"

#include <QList>
#include <QString>

namespace vantory::test {

// An open, medium-priority task with fixed fields, so stored bytes are known.
TaskItem makeTask(const QString& id, const QString& title, const QString& description = {});
TaskBoard makeBoard(const QString& id, const QString& name, const QList<TaskItem>& tasks);
// A space with one column per board, in board order.
TaskWorkspace makeSpace(const QString& id, const QString& name, const QList<TaskBoard>& boards);

// Named after their id, for tests that read names on screen: board "看板 <id>" with no focus,
// space "空间 <id>" described "说明 <id>".
TaskBoard makeBoard(const QString& id, const QList<TaskItem>& tasks = {});
TaskWorkspace makeSpace(const QString& id, const QList<TaskBoard>& boards);

}  // namespace vantory::test
