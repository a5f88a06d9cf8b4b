#pragma once

#include <QString>

namespace vantory::ittools {

// Reads a time typed in any of the usual forms: Unix seconds or milliseconds (seconds when the
// text is shorter than 13 characters and below 10^12), compact "yyyyMMdd[HHmmss]" (fields
// roll over), ISO 8601, and local "2026/04/13 15:30[:45]" or "2026年4月13日 15时30分45秒".
// Returns milliseconds since the epoch; throws ToolError.
qint64 parseTimeInput(const QString& text);
// The nine lines of the time tool for that instant (local zone and UTC).
QString formatTimeOutput(qint64 epochMillis);

}  // namespace vantory::ittools
