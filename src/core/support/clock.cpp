#include "core/support/clock.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <algorithm>
#include <atomic>
#include <chrono>

namespace vantory {
namespace {

std::optional<std::int64_t> g_fixedNow;
// Taken by the UI thread and the writer thread alike.
std::atomic<std::int64_t> g_lastUnique{0};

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

namespace {

// "yyyy-MM-dd", with " HH:mm" after it when a time is given, written digit by digit; false for
// a year of other than four digits or a time out of range, which the general form writes.
bool writeTaskTime(const QDate& date, const QTime* time, QString& out) {
    const int year = date.year();
    if (year < 1000 || year > 9999 || (time && (time->hour() < 0 || time->minute() < 0))) {
        return false;
    }
    char16_t text[16];
    int at = 0;
    const auto put = [&text, &at](int value, int digits) {
        for (int i = digits - 1; i >= 0; --i) {
            text[at + i] = char16_t(u'0' + value % 10);
            value /= 10;
        }
        at += digits;
    };
    put(year, 4);
    text[at++] = u'-';
    put(date.month(), 2);
    text[at++] = u'-';
    put(date.day(), 2);
    if (time) {
        text[at++] = u' ';
        put(time->hour(), 2);
        text[at++] = u':';
        put(time->minute(), 2);
    }
    out = QString(reinterpret_cast<const QChar*>(text), at);
    return true;
}

}  // namespace

QString formatTaskDate(const QDate& date) {
    if (QString out; writeTaskTime(date, nullptr, out)) {
        return out;
    }
    return QStringLiteral("%1-%2-%3")
        .arg(date.year())
        .arg(date.month(), 2, 10, QChar('0'))
        .arg(date.day(), 2, 10, QChar('0'));
}

QString formatTaskDate(const QDateTime& dateTime) { return formatTaskDate(dateTime.date()); }

QString formatTaskTimestamp(const QDateTime& dateTime) {
    const QTime t = dateTime.time();
    if (QString out; writeTaskTime(dateTime.date(), &t, out)) {
        return out;
    }
    return QStringLiteral("%1 %2:%3")
        .arg(formatTaskDate(dateTime.date()))
        .arg(t.hour(), 2, 10, QChar('0'))
        .arg(t.minute(), 2, 10, QChar('0'));
}

QString currentTimestamp() { return formatTaskTimestamp(Clock::nowLocal()); }

QString todayTaskDate() { return formatTaskDate(Clock::nowLocal()); }

namespace {

// The fields of an ISO 8601 text, as the pattern in isoFields captures them.
struct IsoFields {
    int year = 0;
    int month = 0;
    int day = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
    QString fraction;
    bool zulu = false;
    QChar offsetSign;  // null: no offset
    int offsetHours = 0;
    int offsetMinutes = 0;
};

int asciiNumber(QStringView digits) {
    int value = 0;
    for (QChar c : digits) {
        value = value * 10 + (c.unicode() - u'0');
    }
    return value;
}

bool asciiDigits(QStringView text) {
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The forms the program writes itself ("yyyy-MM-dd", with " HH:mm", "THH:mm:ss" or
// "THH:mm:ss.zzz"), read without the pattern; these texts match it one way only, with these
// fields. Anything else goes to the pattern.
std::optional<IsoFields> writtenIsoFields(QStringView text) {
    const qsizetype size = text.size();
    if (size < 10 || text[4] != u'-' || text[7] != u'-' || !asciiDigits(text.first(4)) ||
        !asciiDigits(text.sliced(5, 2)) || !asciiDigits(text.sliced(8, 2))) {
        return std::nullopt;
    }
    IsoFields f;
    f.year = asciiNumber(text.first(4));
    f.month = asciiNumber(text.sliced(5, 2));
    f.day = asciiNumber(text.sliced(8, 2));
    if (size == 10) {
        return f;
    }
    if (size < 16 || (text[10] != u'T' && text[10] != u' ') || text[13] != u':' || !asciiDigits(text.sliced(11, 2)) ||
        !asciiDigits(text.sliced(14, 2))) {
        return std::nullopt;
    }
    f.hour = asciiNumber(text.sliced(11, 2));
    f.minute = asciiNumber(text.sliced(14, 2));
    if (size == 16) {
        return f;
    }
    if (size < 19 || text[16] != u':' || !asciiDigits(text.sliced(17, 2))) {
        return std::nullopt;
    }
    f.second = asciiNumber(text.sliced(17, 2));
    if (size == 19) {
        return f;
    }
    if (size < 21 || (text[19] != u'.' && text[19] != u',') || !asciiDigits(text.sliced(20))) {
        return std::nullopt;
    }
    f.fraction = text.sliced(20).toString();
    return f;
}

std::optional<IsoFields> isoFields(const QString& trimmed) {
    if (std::optional<IsoFields> written = writtenIsoFields(trimmed)) {
        return written;
    }
    static const QRegularExpression re(QStringLiteral(
        R"(^([+-]?\d{4,6})-?(\d\d)-?(\d\d)(?:[T ](\d\d)(?::?(\d\d)(?::?(\d\d)(?:[.,](\d+))?)?)?)?)"
        R"(\s*(?:([zZ])|([+-])(\d\d)(?::?(\d\d))?)?$)"));
    const auto m = re.match(trimmed);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    IsoFields f;
    f.year = m.captured(1).toInt();
    f.month = m.captured(2).toInt();
    f.day = m.captured(3).toInt();
    f.hour = m.captured(4).isEmpty() ? 0 : m.captured(4).toInt();
    f.minute = m.captured(5).isEmpty() ? 0 : m.captured(5).toInt();
    f.second = m.captured(6).isEmpty() ? 0 : m.captured(6).toInt();
    f.fraction = m.captured(7);
    f.zulu = !m.captured(8).isEmpty();
    if (!m.captured(9).isEmpty()) {
        f.offsetSign = m.captured(9).at(0);
        f.offsetHours = m.captured(10).toInt();
        f.offsetMinutes = m.captured(11).toInt();
    }
    return f;
}

// withInstant: a text without a zone also gets its instant, which asks for the local time zone.
std::optional<IsoDateTime> parseIsoText(const QString& text, bool withInstant) {
    const std::optional<IsoFields> fields = isoFields(text.trimmed());
    if (!fields) {
        return std::nullopt;
    }
    const int year = fields->year;
    const int month = fields->month;
    const int day = fields->day;
    const int hour = fields->hour;
    const int minute = fields->minute;
    const int second = fields->second;
    const QString& fraction = fields->fraction;
    const std::int64_t fractionMicros = fraction.isEmpty() ? 0 : fraction.leftJustified(6, QChar('0')).left(6).toLongLong();
    // ISO years count a year 0 (1 BC); QDate has none.
    const QDate date(year <= 0 ? year - 1 : year, month, day);
    if (!date.isValid() || hour > 24 || minute > 59 || second > 59 || (hour == 24 && (minute || second || fractionMicros))) {
        return std::nullopt;
    }
    const bool zoned = fields->zulu || !fields->offsetSign.isNull();
    std::int64_t offsetSeconds = 0;
    if (!fields->offsetSign.isNull()) {
        offsetSeconds = (fields->offsetHours * 3600 + fields->offsetMinutes * 60) * (fields->offsetSign == u'-' ? -1 : 1);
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

std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    const std::int64_t q = a / b;
    return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

QString formatIsoLocal(std::int64_t micros) { return isoText(micros, false); }
QString formatIsoUtc(std::int64_t micros) { return isoText(micros, true); }

}  // namespace vantory
