#include "core/support/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <atomic>
#include <chrono>

namespace vantory {
namespace {

std::optional<std::int64_t> g_fixedNow;
// Taken by the UI thread and the writer thread alike.
std::atomic<std::int64_t> g_lastUnique{0};

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) {
        --q;
    }
    return q;
}

QString isoText(std::int64_t micros, bool utc) {
    const QDateTime dt = utc ? utcDateTimeFromMicros(micros) : localDateTimeFromMicros(micros);
    const int micro = int(micros - floorDiv(micros, 1000) * 1000);
    const QDate d = dt.date();
    const int year = d.year() < 0 ? d.year() + 1 : d.year();  // ISO counts 1 BC as year 0
    QString text = QStringLiteral("%1-%2-%3T%4")
                       .arg(year < 0 ? QStringLiteral("-%1").arg(-year, 6, 10, QChar('0'))
                            : year > 9999 ? QStringLiteral("+%1").arg(year, 6, 10, QChar('0'))
                                          : QStringLiteral("%1").arg(year, 4, 10, QChar('0')))
                       .arg(d.month(), 2, 10, QChar('0'))
                       .arg(d.day(), 2, 10, QChar('0'))
                       .arg(dt.time().toString(QStringLiteral("HH:mm:ss.zzz")));
    if (micro != 0) {
        text += QStringLiteral("%1").arg(micro, 3, 10, QChar('0'));
    }
    if (utc) {
        text += QLatin1Char('Z');
    }
    return text;
}

}  // namespace

namespace Clock {

std::int64_t nowMicros() {
    if (g_fixedNow) {
        return *g_fixedNow;
    }
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

std::int64_t uniqueMicros() {
    const std::int64_t now = nowMicros();
    std::int64_t last = g_lastUnique.load();
    std::int64_t next = 0;
    do {
        next = now <= last ? last + 1 : now;
    } while (!g_lastUnique.compare_exchange_weak(last, next));
    return next;
}

QDateTime nowLocal() { return localDateTimeFromMicros(nowMicros()); }

void setFixedNowMicros(std::optional<std::int64_t> micros) { g_fixedNow = micros; }

}  // namespace Clock

QDateTime localDateTimeFromMicros(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), Qt::LocalTime);
}

QDateTime utcDateTimeFromMicros(std::int64_t micros) {
    return QDateTime::fromMSecsSinceEpoch(floorDiv(micros, 1000), QTimeZone::utc());
}

QString formatTaskDate(const QDate& date) {
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QChar('0'))
        .arg(date.day(), 2, 10, QChar('0'));
}

QString formatTaskDate(const QDateTime& dateTime) { return formatTaskDate(dateTime.date()); }

QString formatTaskTimestamp(const QDateTime& dateTime) {
    const QTime t = dateTime.time();
    return QStringLiteral("%1 %2:%3")
        .arg(formatTaskDate(dateTime.date()))
        .arg(t.hour(), 2, 10, QChar('0'))
        .arg(t.minute(), 2, 10, QChar('0'));
}

QString currentTimestamp() { return formatTaskTimestamp(Clock::nowLocal()); }

QString todayTaskDate() { return formatTaskDate(Clock::nowLocal()); }

namespace {

// withInstant: a text without a zone also gets its instant, which asks for the local time zone.
std::optional<IsoDateTime> parseIsoText(const QString& text, bool withInstant) {
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
        R"(\s*(?:([zZ])|([+-])(\d\d)(?::?(\d\d))?)?$)"));
    const auto m = re.match(text.trimmed());
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int year = m.captured(1).toInt();
    const int month = m.captured(2).toInt();
    const int day = m.captured(3).toInt();
    const int hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    const int minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    const int second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    QString fraction = m.captured(7);
    const std::int64_t fractionMicros = fraction.isEmpty() ? 0 : fraction.leftJustified(6, QChar('0')).left(6).toLongLong();
    // ISO years count a year 0 (1 BC); QDate has none.
    const QDate date(year <= 0 ? year - 1 : year, month, day);
    if (!date.isValid() || hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fractionMicros))) {
        return std::nullopt;
    }
    const bool zoned = !m.captured(8).isEmpty() || !m.captured(9).isEmpty();
    std::int64_t offsetSeconds = 0;
    if (!m.captured(9).isEmpty()) {
        offsetSeconds = (m.captured(10).toInt() * 3600 + m.captured(11).toInt() * 60) * (m.captured(9) == u"-" ? -1 : 1);
    }
    const std::int64_t dayMicros = ((hour * 3600LL + minute * 60LL + second) * 1'000'000LL) + fractionMicros;
    std::int64_t epochMicros = 0;
    // A year beyond the clock's range is refused before the arithmetic could wrap around.
    constexpr std::int64_t kMaxDays = kMaxClockMicros / 86'400'000'000LL + 2;
    const std::int64_t days = QDate(1970, 1, 1).daysTo(date);
    if (days > kMaxDays || days < -kMaxDays) {
        return std::nullopt;
    }
    if (zoned || !withInstant) {
        // Without the instant, the fields read as UTC give a value within a day of it for the
        // range check.
        epochMicros = days * 86'400'000'000LL + dayMicros - offsetSeconds * 1'000'000LL;
    } else {
        const QDateTime local = hour == 24 ? QDateTime(date.addDays(1), QTime(0, 0), Qt::LocalTime)
                                           : QDateTime(date, QTime(hour, minute, second, int(fractionMicros / 1000)), Qt::LocalTime);
        epochMicros = local.toMSecsSinceEpoch() * 1000 + fractionMicros % 1000;
    }
    if (epochMicros > kMaxClockMicros || epochMicros < -kMaxClockMicros) {
        return std::nullopt;
    }
    IsoDateTime out;
    out.utc = zoned;
    out.epochMicros = zoned || withInstant ? epochMicros : 0;
    // A text without a zone keeps its own fields; converting the instant back to local time
    // would only ask for the zone again (a file-system check per call when TZ is unset).
    if (zoned) {
        const QDateTime fields = utcDateTimeFromMicros(epochMicros);
        out.date = fields.date();
        out.time = fields.time();
    } else {
        out.date = hour == 24 ? date.addDays(1) : date;
        out.time = QTime(hour % 24, minute, second, int(fractionMicros / 1000));
    }
    out.microsOfMilli = int(fractionMicros % 1000);
    return out;
}

}  // namespace

std::optional<IsoDateTime> parseIso8601(const QString& text) { return parseIsoText(text, true); }

std::optional<IsoDateTime> parseIso8601Fields(const QString& text) { return parseIsoText(text, false); }

QString formatIsoLocal(std::int64_t micros) { return isoText(micros, false); }
QString formatIsoUtc(std::int64_t micros) { return isoText(micros, true); }

}  // namespace vantory
