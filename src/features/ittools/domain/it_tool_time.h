#pragma once

#include <QDateTime>
#include <QString>

#include <optional>

namespace vantory {

// Reads a time typed in any of the usual forms: Unix seconds or milliseconds (seconds when the
// text is shorter than 13 characters and below 10^12), compact "yyyyMMdd[HHmmss]" (fields
// roll over), ISO 8601, and local "2026/04/13 15:30[:45]" or "2026年4月13日 15时30分45秒".
// Returns microseconds since the epoch; throws ToolError.
qint64 parseTimeInputMicros(const QString& text);
// The same in milliseconds, rounded down.
qint64 parseTimeInput(const QString& text);
// The nine lines of the time tool for that instant (local zone and UTC); the ISO lines carry
// the microseconds when there are any.
QString formatTimeOutput(qint64 epochMicros);
// "2026-04-13 15:30:45" (year padded to four digits); `separator` goes between the date parts.
QString formatTimeDateTime(const QDateTime& dateTime, QChar separator = u'-');

// The manual editor's six fields: the year as its number, the others two-digit.
struct TimeEditorFields {
    QString year, month, day, hour, minute, second;
    friend bool operator==(const TimeEditorFields&, const TimeEditorFields&) = default;
};
TimeEditorFields timeEditorFields(qint64 epochMillis);  // in the local zone
// One editor field, trimmed: empty gives `whenEmpty` or fails "请输入<label>。"; then
// "<label>必须是数字。", "<label>不能小于<min>。", "<label>不能大于<max>。". Throws ToolError.
int parseTimeEditorField(const QString& text, const QString& label, std::optional<int> min, std::optional<int> max,
                         std::optional<int> whenEmpty);
// The local instant the six fields name (empty hour, minute and second count as 0). A date
// that does not exist (31 April, an hour a daylight-saving change skips) fails with
// "请输入有效的年月日时分秒。". Throws ToolError.
qint64 timeFromEditor(const TimeEditorFields& fields);

}  // namespace vantory
