#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>

#include <cstdint>
#include <optional>

namespace vantory {

// Wall clock of the program, in microseconds since the epoch. Tests pin "now" with
// setFixedNowMicros; the zone is pinned with TZ.
namespace Clock {

std::int64_t nowMicros();
// Strictly increasing across calls in this process, so ids and temp names made in the same
// microsecond never collide.
std::int64_t uniqueMicros();
QDateTime nowLocal();

void setFixedNowMicros(std::optional<std::int64_t> micros);

}  // namespace Clock

// Microseconds since the epoch as local date-time (millisecond precision; see microsOfMilli).
QDateTime localDateTimeFromMicros(std::int64_t micros);
QDateTime utcDateTimeFromMicros(std::int64_t micros);

// Largest distance from the epoch, in either direction, that the clock can hold:
// 100,000,000 days.
constexpr std::int64_t kMaxClockMicros = 8'640'000'000'000'000'000LL;

// Record time texts, local time.
QString formatTaskDate(const QDate& date);
QString formatTaskDate(const QDateTime& dateTime);
QString formatTaskTimestamp(const QDateTime& dateTime);
QString currentTimestamp();
QString todayTaskDate();

// A lenient ISO 8601 date or date-time: "2024-05-04", "20240504", "2024-05-04T10:00",
// "2024-05-04 10:00:00.123456", with an optional "Z" or "+hh:mm" / "+hhmm" / "+hh" offset.
struct IsoDateTime {
    QDate date;         // fields as written, or in UTC when the text carried a zone
    QTime time;         // to the millisecond
    int microsOfMilli = 0;
    bool utc = false;
    std::int64_t epochMicros = 0;
};
std::optional<IsoDateTime> parseIso8601(const QString& text);
// The same text's fields alone, for callers that only compare or show dates and times: a text
// without a zone is not placed in time (epochMicros is 0), so no time zone is looked up, which
// costs a file-system check per call when TZ is unset.
std::optional<IsoDateTime> parseIso8601Fields(const QString& text);

// a / b rounded toward minus infinity (a time before 1970 in microseconds falls in the millisecond
// before it, not after).
std::int64_t floorDiv(std::int64_t a, std::int64_t b);

// ISO 8601 texts with milliseconds, plus three more digits when the microseconds are not zero.
QString formatIsoLocal(std::int64_t micros);
QString formatIsoUtc(std::int64_t micros);  // ends in "Z"

}  // namespace vantory
