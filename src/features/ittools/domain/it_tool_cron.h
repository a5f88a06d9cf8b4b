#pragma once

#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>

namespace vantory {

struct CronExpression {
    QString normalized;
    QStringList fields;  // as split
    QSet<int> minutes, hours, daysOfMonth, months, daysOfWeek;
    bool dayOfMonthWildcard = false;
    bool dayOfWeekWildcard = false;
};

QString expandCronShortcut(const QString& text);
// Throws ToolError with the bare message (no prefix).
CronExpression parseCronExpression(const QString& text);
bool matchesCron(const CronExpression& expression, const QDateTime& local);
// At most five local minutes after `now`'s minute, within 366 days. Skips whole days whose
// date cannot match, so an expression that never fires ends after 366 day checks.
QList<QDateTime> nextCronOccurrences(const CronExpression& expression, const QDateTime& now);
// The whole report; throws ToolError with the bare message.
QString cronReport(const QString& input, const QDateTime& now);

}  // namespace vantory
