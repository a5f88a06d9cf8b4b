#pragma once

#include "core/support/json.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

namespace vantory {

struct TaskItemChanges {
    std::optional<QString> title;
    std::optional<QString> description;
    std::optional<QString> status;
    std::optional<QString> priority;
    std::optional<QString> importance;
    std::optional<QString> urgency;
    std::optional<std::int64_t> quadrantOrder;
    std::optional<bool> completed;
    std::optional<QString> due;
    std::optional<QString> colorHex;
};

// A task card. Its quadrant follows from importance and urgency and is never stored.
struct TaskItem {
    QString id;
    QString title;
    QString description;
    QString status;
    QString priority;    // "low", "medium" or "high"
    QString importance;  // "high" or "low"
    QString urgency;     // "high" or "low"
    std::optional<std::int64_t> quadrantOrder;  // none: no place in its quadrant yet
    std::optional<bool> completed;              // none: status "done" decides
    QString createdAt;                          // "yyyy-MM-dd HH:mm" or empty
    QString due;                                // "yyyy-MM-dd" or empty
    QString assignee;
    QStringList tags;
    QString colorHex;  // "#RRGGBB", upper case

    Json toJson() const;
    static TaskItem fromJson(const Json& map);
    // Keeps id, createdAt, assignee and tags; re-derives importance and urgency.
    TaskItem copyWith(const TaskItemChanges& changes) const;

    friend bool operator==(const TaskItem&, const TaskItem&) = default;
};

struct TaskBoardChanges {
    std::optional<QString> name;
    std::optional<QList<TaskItem>> tasks;
};

struct TaskBoard {
    QString id;
    QString name;
    QString focus;
    QString team;
    QList<TaskItem> tasks;  // board order

    Json toJson() const;
    static TaskBoard fromJson(const Json& map);
    TaskBoard copyWith(const TaskBoardChanges& changes) const;

    friend bool operator==(const TaskBoard&, const TaskBoard&) = default;
};

// Lanes from left to right, each an ordered list of board ids.
using BoardColumns = QList<QStringList>;

struct TaskWorkspaceChanges {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QList<TaskBoard>> boards;
    std::optional<BoardColumns> boardColumns;
};

struct TaskWorkspace {
    QString id;
    QString name;
    QString description;
    QList<TaskBoard> boards;
    BoardColumns boardColumns;

    Json toJson() const;
    // Repairs the lanes so that every board stands in one and no lane is empty or names a
    // board the space lacks.
    static TaskWorkspace fromJson(const Json& map);
    TaskWorkspace copyWith(const TaskWorkspaceChanges& changes) const;

    friend bool operator==(const TaskWorkspace&, const TaskWorkspace&) = default;
};

// Lanes keep only ids of boardIds (an id standing twice stays twice), empty lanes go, and every
// board that no lane holds gets a lane of its own, in boardIds order.
BoardColumns normalizeBoardColumns(const BoardColumns& lanes, const QStringList& boardIds);

QString normalizeTaskColorHex(const std::optional<QString>& color, const QString& priority);
bool isTaskCompleted(const TaskItem& task);
QString normalizeTaskImportance(const std::optional<QString>& importance, const QString& priority);
QString normalizeTaskUrgency(const std::optional<QString>& urgency,
                             const QString& priority = QStringLiteral("medium"),
                             const QString& due = QString());
// Integers, reals (rounded half away from zero) and integer texts; negatives give none.
std::optional<std::int64_t> normalizeTaskQuadrantOrder(const Json& value);
// createdAt, else the time in a "task-<micros>" id, else the due date at midnight, else empty.
QString resolveTaskCreatedAt(const Json& map);
std::optional<QString> inferTaskCreatedAtFromId(const QString& id);
// "yyyy-MM-dd" exactly (after trimming); out-of-range months and days roll over.
std::optional<QDate> parseTaskDueDate(const QString& text);

}  // namespace vantory
