/*
 * Turns typed time text into instants and instants back into text, using epoch microseconds for
 * free-form input and epoch milliseconds for the field editor. Free-form text is tried as a
 * compact date, then a signed number, then ISO 8601, then a local wall-clock form. The editor path
 * splits an instant into six strings and rebuilds it after validating them. Bad input leaves as a
 * ToolError, and the compact, wall-clock and editor forms are read in the system's local zone.
 */
#include "features/ittools/domain/it_tool_time.h"

#include "core/support/clock.h"
#include "features/ittools/domain/it_tool_codecs.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QTimeZone>

#include <cmath>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// Being noreturn, it can end a function that returns a value, as in parseTimeInputMicros.
[[noreturn]] void fail(const QString& message) { throw ToolError(message.toStdString()); }

// Years as ISO 8601 counts them, with a year 0 (1 BC) that QDate skips.
int qtYear(int isoYear) { return isoYear <= 0 ? isoYear - 1 : isoYear; }
// Inverse of qtYear: QDate's year -1 comes out as 0 and -2 as -1.
int isoYear(const QDate& date) { return date.year() < 0 ? date.year() + 1 : date.year(); }

// The instants a Date can hold: 10^8 days either side of the epoch.
constexpr qint64 kMaxMillis = 8'640'000'000'000'000LL;

// Validity is tested before the conversion, since an invalid QDateTime has no meaningful
// millisecond count.
qint64 checkedMillis(const QDateTime& dt) {
    if (!dt.isValid()) fail(u"时间超出可表示的范围。"_s);
    const qint64 ms = dt.toMSecsSinceEpoch();
    if (ms > kMaxMillis || ms < -kMaxMillis) fail(u"时间超出可表示的范围。"_s);
    return ms;
}

// Fields that roll over like a calendar counter (month 13 is January of the next year).
qint64 rolledLocal(int y, int mo, int d, int h, int mi, int s) {
    // Months are added while the day is still the 1st, so no short month can clamp the day.
    // 20261332 becomes 1 January 2027 plus 31 days, 1 February 2027.
    const QDate base = QDate(qtYear(y), 1, 1).addMonths(mo - 1).addDays(d - 1);
    // The clock fields are added as elapsed time from local midnight, so hour 25 lands in the next
    // day.
    return checkedMillis(QDateTime(base, QTime(0, 0))) + ((qint64(h) * 60 + mi) * 60 + s) * 1000;
}

}  // namespace

qint64 parseTimeInputMicros(const QString& raw) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) fail(u"请输入时间。"_s);
    static const QRegularExpression kDigits(u"^\\d+$"_s);
    // The compact forms must be tested before plain numbers: 20260413 is a date here, while
    // +20260413 has nine characters and is read as Unix seconds.
    if (text.size() == 14 && kDigits.match(text).hasMatch()) {
        return rolledLocal(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt(),
                           text.mid(8, 2).toInt(), text.mid(10, 2).toInt(), text.mid(12, 2).toInt()) * 1000;
    }
    if (text.size() == 8 && kDigits.match(text).hasMatch()) {
        return rolledLocal(text.mid(0, 4).toInt(), text.mid(4, 2).toInt(), text.mid(6, 2).toInt(), 0, 0, 0) * 1000;
    }
    static const QRegularExpression kSigned(u"^[+-]?\\d+$"_s);
    if (kSigned.match(text).hasMatch()) {
        bool ok = false;
        const qlonglong n = text.toLongLong(&ok);
        // The pattern has already matched, so this catches only numbers too large for 64 bits.
        if (!ok) fail(u"无法识别这个时间输入。"_s);
        // Compared without llabs(): the lowest 64-bit value has no positive counterpart.
        const bool seconds = text.size() < 13 && n > -1'000'000'000'000LL && n < 1'000'000'000'000LL;
        // The magnitude is below 10^12, so the product stays below 10^18 and cannot overflow.
        if (seconds) return n * 1'000'000;
        // The bound also protects the multiplication below: 8.64 * 10^15 times 1000 still fits in
        // 64 bits.
        if (n > kMaxMillis || n < -kMaxMillis) fail(u"时间超出可表示的范围。"_s);
        return n * 1000;
    }
    if (const std::optional<IsoDateTime> iso = parseIso8601(text)) {
        return iso->epochMicros;
    }
    // The separators are folded into one shape: "2026年4月13日 15时30分" becomes "2026-4-13 15:30:",
    // and the loop below drops the final colon.
    QString local = text;
    local.replace(u'/', u'-').replace(u'.', u'-');
    local.replace(u'T', u' ');
    local.replace(u"年"_s, u"-"_s).replace(u"月"_s, u"-"_s).replace(u"日"_s, u" "_s).replace(u"号"_s, u" "_s);
    local.replace(u"时"_s, u":"_s).replace(u"分"_s, u":"_s).remove(u"秒"_s);
    // Collapses the double space left when 日 is already followed by one, because the pattern
    // accepts a single space.
    local = local.simplified();
    while (local.endsWith(u':')) local.chop(1);
    static const QRegularExpression kLocal(
        u"^(\\d{4})-(\\d{1,2})-(\\d{1,2})(?: (\\d{1,2})(?::(\\d{1,2}))?(?::(\\d{1,2}))?)?$"_s);
    const QRegularExpressionMatch m = kLocal.match(local);
    if (m.hasMatch()) {
        const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
        // Groups that did not take part in the match are empty and convert to 0, so a date alone
        // means local midnight.
        const QTime time(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
        // Unlike the compact forms, nothing rolls over here: month 13 or hour 24 is refused.
        if (!date.isValid() || !time.isValid()) fail(u"请输入有效的时间。"_s);
        const QDateTime dt(date, time);
        // A wall-clock time that a daylight-saving change skips does not exist.
        if (!dt.isValid() || dt.date() != date || dt.time() != time) fail(u"请输入有效的时间。"_s);
        return dt.toMSecsSinceEpoch() * 1000;
    }
    // Text the local pattern rejects gets a second ISO attempt with its separators rewritten.
    if (const std::optional<IsoDateTime> iso = parseIso8601(local)) {
        return iso->epochMicros;
    }
    fail(u"无法识别这个时间输入。"_s);
}

qint64 parseTimeInput(const QString& text) { return floorDiv(parseTimeInputMicros(text), 1000); }

namespace {

// The date part of every line, with the year counted as ISO 8601 counts it (a year 0).
QString formatTimeDate(const QDate& d, QChar separator) {
    const QString sep(separator);
    return u"%1%2%3%4%5"_s.arg(QString::number(isoYear(d)).rightJustified(4, u'0'), sep)
        .arg(d.month(), 2, 10, QChar(u'0'))
        .arg(sep)
        .arg(d.day(), 2, 10, QChar(u'0'));
}

}  // namespace

// Prints the clock fields in the zone the argument carries, so the caller chooses between local
// time and UTC.
QString formatTimeDateTime(const QDateTime& t, QChar separator) {
    const QTime c = t.time();
    return formatTimeDate(t.date(), separator) + u" %1:%2:%3"_s.arg(c.hour(), 2, 10, QChar(u'0'))
                                                     .arg(c.minute(), 2, 10, QChar(u'0'))
                                                     .arg(c.second(), 2, 10, QChar(u'0'));
}

// The fields hold no fraction, so passing them through timeFromEditor drops the milliseconds: 1500
// comes back as 1000.
TimeEditorFields timeEditorFields(qint64 ms) {
    const QDateTime t = QDateTime::fromMSecsSinceEpoch(ms);
    const auto two = [](int v) { return u"%1"_s.arg(v, 2, 10, QChar(u'0')); };
    return {QString::number(isoYear(t.date())), two(t.date().month()), two(t.date().day()),
            two(t.time().hour()),             two(t.time().minute()), two(t.time().second())};
}

int parseTimeEditorField(const QString& raw, const QString& label, std::optional<int> min, std::optional<int> max,
                         std::optional<int> whenEmpty) {
    const QString text = raw.trimmed();
    if (text.isEmpty()) {
        // The fallback is returned as it is, without the min and max checks.
        if (whenEmpty) return *whenEmpty;
        fail(u"请输入"_s + label + u"。"_s);
    }
    static const QRegularExpression kInteger(u"^[+-]?\\d+$"_s);
    bool ok = kInteger.match(text).hasMatch();
    // toInt clears ok on overflow, so a digit string too long for an int gets the "must be a
    // number" message.
    const int value = ok ? text.toInt(&ok) : 0;
    if (!ok) fail(label + u"必须是数字。"_s);
    if (min && value < *min) fail(label + u"不能小于"_s + QString::number(*min) + u"。"_s);
    if (max && value > *max) fail(label + u"不能大于"_s + QString::number(*max) + u"。"_s);
    return value;
}

qint64 timeFromEditor(const TimeEditorFields& f) {
    const int year = parseTimeEditorField(f.year, u"年份"_s, std::nullopt, std::nullopt, std::nullopt);
    const int month = parseTimeEditorField(f.month, u"月份"_s, 1, 12, std::nullopt);
    // Only the widest day range is checked here; the length of the actual month is left to QDate
    // below.
    const int day = parseTimeEditorField(f.day, u"日期"_s, 1, 31, std::nullopt);
    const int hour = parseTimeEditorField(f.hour, u"小时"_s, 0, 23, 0);
    const int minute = parseTimeEditorField(f.minute, u"分钟"_s, 0, 59, 0);
    const int second = parseTimeEditorField(f.second, u"秒"_s, 0, 59, 0);
    const QDate date(qtYear(year), month, day);
    const QTime time(hour, minute, second);
    const QDateTime dt(date, time);
    // QDateTime moves a wall-clock time that a daylight-saving change skips; such a time and a
    // 31 April do not exist, so they are refused rather than silently shifted.
    if (!date.isValid() || !dt.isValid() || dt.date() != date || dt.time() != time) {
        fail(u"请输入有效的年月日时分秒。"_s);
    }
    return checkedMillis(dt);
}

QString formatTimeOutput(qint64 micros) {
    // Rounding down keeps instants before 1970 in the right millisecond: -1 microsecond gives -1,
    // not 0.
    const qint64 ms = floorDiv(micros, 1000);
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(ms);
    const QDateTime utc = QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC);
    // For -1500 ms this gives -1, while the UTC line shows second 58.
    const qint64 seconds = ms / 1000;  // toward zero
    return QStringList{
        u"本地时间："_s + formatTimeDateTime(local),
        u"UTC 时间："_s + formatTimeDateTime(utc),
        u"本地 ISO："_s + formatIsoLocal(micros),
        u"UTC ISO："_s + formatIsoUtc(micros),
        u"日志格式："_s + formatTimeDateTime(local, u'/'),
        u"日期："_s + formatTimeDate(local.date(), u'-'),
        u"时间："_s + local.toString(u"HH:mm:ss"_s),
        u"Unix 秒（10位）："_s + QString::number(seconds),
        u"Unix 毫秒（13位）："_s + QString::number(ms),
    }
        .join(u'\n');
}

}  // namespace vantory
