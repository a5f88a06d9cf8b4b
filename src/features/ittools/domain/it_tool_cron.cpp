/*
 * Parses five-field cron expressions, tests local times against them and renders a text report
 * with the next run times. Parsing expands an @ shortcut, splits on whitespace and turns each
 * field into a set of integers, so that matching is plain set lookup. The search walks forward
 * from a given moment and checks the date before the time. Bad input leaves the parser as a
 * ToolError, so the matching functions rely on an expression whose five sets are non-empty and
 * whose two wildcard flags are set.
 */
#include "features/ittools/domain/it_tool_cron.h"

#include "features/ittools/domain/it_tool_codecs.h"

#include <QRegularExpression>
#include <QTimeZone>

#include <cstdint>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

struct Alias {
    const char16_t* name;
    int value;
};

const QList<Alias> kMonthAliases = {{u"JAN", 1}, {u"FEB", 2},  {u"MAR", 3},  {u"APR", 4},
                                    {u"MAY", 5}, {u"JUN", 6},  {u"JUL", 7},  {u"AUG", 8},
                                    {u"SEP", 9}, {u"OCT", 10}, {u"NOV", 11}, {u"DEC", 12}};
// Sunday is 0 here, so SUN-TUE becomes 0-2, while SAT-SUN becomes 6-0 and is rejected as a
// descending range.
const QList<Alias> kDayAliases = {{u"SUN", 0}, {u"MON", 1}, {u"TUE", 2}, {u"WED", 3},
                                  {u"THU", 4}, {u"FRI", 5}, {u"SAT", 6}};

// Signed decimal integer; nullopt when the text is not one (or overflows).
std::optional<int> readInt(const QString& text) {
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    return ok ? std::optional<int>(value) : std::nullopt;
}

// Turns one field into its set of values, or throws a ToolError that quotes the field as it was
// given. With sundayAsSeven, 7 is stored as 0, so 5-7 gives {5, 6, 0}.
QSet<int> parseField(const QString& raw, int min, int max, const QList<Alias>& aliases, bool allowQuestion,
                     bool sundayAsSeven) {
    const auto failField = [&](const QString& message) {
        throw ToolError((u"字段 \""_s + raw + u"\" "_s + message).toStdString());
    };
    QString text = raw.trimmed().toUpper();
    for (const Alias& alias : aliases) {
        // The word boundaries make only whole names count: MON-FRI becomes 1-5, but JANUARY stays
        // as it is and fails later as a number.
        text.replace(QRegularExpression(u"\\b"_s + QString::fromUtf16(alias.name) + u"\\b"_s),
                     QString::number(alias.value));
    }
    if (allowQuestion && text == u"?") {
        text = u"*"_s;
    }
    QSet<int> values;
    const auto addRange = [&](int start, int end, std::int64_t step) {
        // Compares the remaining distance with the step before adding, so a huge step cannot
        // overflow. For 50-59 with step 4 it visits 50, 54 and 58; then 59 - 58 is less than 4 and
        // v becomes 60, which ends the loop.
        for (std::int64_t v = start; v <= end; v = end - v < step ? std::int64_t(end) + 1 : v + step) {
            values.insert(sundayAsSeven && v == 7 ? 0 : int(v));
        }
    };
    if (text == u"*") {
        addRange(min, max, 1);
        return values;
    }
    for (const QString& untrimmed : text.split(u',')) {
        const QString part = untrimmed.trimmed();
        // Empty list items are skipped, so "1,,2" is accepted; a field of commas alone is caught
        // by the empty-set check at the end.
        if (part.isEmpty()) continue;
        QString base = part;
        std::int64_t step = 1;
        const bool stepped = part.contains(u'/');
        if (stepped) {
            const QStringList pieces = part.split(u'/');
            if (pieces.size() != 2) failField(u"步长语法无效。"_s);
            base = pieces.at(0);
            // Any 64-bit step is a step; one wider than the range keeps only its start.
            bool ok = false;
            step = pieces.at(1).trimmed().toLongLong(&ok, 10);
            if (!ok) step = 0;
            if (step < 1) failField(u"步长必须大于 0。"_s);
        }
        int start = 0;
        int end = 0;
        if (base.trimmed() == u"*") {
            start = min;
            end = max;
        } else if (base.contains(u'-')) {
            const QStringList pieces = base.split(u'-');
            if (pieces.size() != 2) failField(u"范围语法无效。"_s);
            // An unreadable bound becomes a value just outside the range, so the one range check
            // below rejects both bad numbers and bad limits.
            start = readInt(pieces.at(0)).value_or(min - 1);
            end = readInt(pieces.at(1)).value_or(max + 1);
        } else {
            start = readInt(base).value_or(min - 1);
            // A single start with a step runs to the maximum: 5/15 in the minutes field gives 5,
            // 20, 35 and 50.
            end = stepped ? max : start;
        }
        if (end < start || start < min || end > max) failField(u"超出范围。"_s);
        addRange(start, end, step);
    }
    if (values.isEmpty()) failField(u"没有可用取值。"_s);
    return values;
}

bool isWildcard(const QString& text) { return text == u"*" || text == u"?"; }

// When both day fields are restricted, either one is enough: "0 0 13 * 5" matches each 13th and
// each Friday. If one is a wildcard, the other decides alone. The month must match in every case.
bool dateMatches(const CronExpression& e, const QDate& date) {
    if (!e.months.contains(date.month())) return false;
    const bool dayMatch = e.daysOfMonth.contains(date.day());
    // Qt numbers Monday to Sunday 1 to 7; the remainder maps Sunday to 0, as in the parsed set.
    const bool weekdayMatch = e.daysOfWeek.contains(date.dayOfWeek() % 7);
    if (e.dayOfMonthWildcard && e.dayOfWeekWildcard) return true;
    if (e.dayOfMonthWildcard) return weekdayMatch;
    if (e.dayOfWeekWildcard) return dayMatch;
    return dayMatch || weekdayMatch;
}

QString two(int v) { return QString::number(v).rightJustified(2, u'0'); }

}  // namespace

// Shortcuts are matched without regard to case. Any other text is returned trimmed, so an unknown
// @ word later fails the five-field check.
QString expandCronShortcut(const QString& text) {
    const QString key = text.trimmed().toLower();
    if (key == u"@yearly" || key == u"@annually") return u"0 0 1 1 *"_s;
    if (key == u"@monthly") return u"0 0 1 * *"_s;
    if (key == u"@weekly") return u"0 0 * * 0"_s;
    if (key == u"@daily" || key == u"@midnight") return u"0 0 * * *"_s;
    if (key == u"@hourly") return u"0 * * * *"_s;
    return text.trimmed();
}

CronExpression parseCronExpression(const QString& text) {
    const QStringList parts = expandCronShortcut(text).split(QRegularExpression(u"\\s+"_s), Qt::SkipEmptyParts);
    if (parts.size() != 5) {
        throw ToolError(u"目前仅支持标准 5 段 Cron：分 时 日 月 周。"_s.toStdString());
    }
    CronExpression e;
    e.fields = parts;
    e.normalized = parts.join(u' ');
    e.minutes = parseField(parts[0], 0, 59, {}, false, false);
    e.hours = parseField(parts[1], 0, 23, {}, false, false);
    e.daysOfMonth = parseField(parts[2], 1, 31, {}, true, false);
    e.months = parseField(parts[3], 1, 12, kMonthAliases, false, false);
    // Accepts 0 to 7 so that Sunday can be written either way; the stored set holds only 0 to 6.
    e.daysOfWeek = parseField(parts[4], 0, 7, kDayAliases, true, true);
    e.dayOfMonthWildcard = isWildcard(parts[2]);
    e.dayOfWeekWildcard = isWildcard(parts[4]);
    return e;
}

bool matchesCron(const CronExpression& e, const QDateTime& local) {
    const QTime t = local.time();
    return e.minutes.contains(t.minute()) && e.hours.contains(t.hour()) && dateMatches(e, local.date());
}

// Returns up to five matches in ascending order, fewer or none if the window runs out. As it steps
// through elapsed time, a local time that repeats when clocks go back can appear twice.
QList<QDateTime> nextCronOccurrences(const CronExpression& e, const QDateTime& now) {
    // Steps of elapsed minutes, as the wall clock would tick; a day that cannot match is
    // skipped whole, which keeps never-firing expressions to 366 date checks.
    const qint64 startSecs = now.toSecsSinceEpoch() / 60 * 60 + 60;
    // The window is 366 days of 86,400 seconds, and it starts at the next full minute, so the
    // current minute is never listed.
    const qint64 endSecs = startSecs + 31'622'400;
    QList<QDateTime> found;
    qint64 secs = startSecs;
    while (secs <= endSecs && found.size() < 5) {
        const QDateTime local = QDateTime::fromSecsSinceEpoch(secs);
        if (!dateMatches(e, local.date())) {
            const QDateTime nextDay = local.date().addDays(1).startOfDay();
            // Taking the larger value guarantees progress of at least a minute, even if the
            // rounded start of the next day is not later than secs.
            secs = std::max(secs + 60, nextDay.toSecsSinceEpoch() / 60 * 60);
            continue;
        }
        if (matchesCron(e, local)) {
            found.append(local);
        }
        secs += 60;
    }
    return found;
}

// Shows the input as typed beside its expanded form: "@daily" is normalized to "0 0 * * *". A
// parse error propagates before any report text is built.
QString cronReport(const QString& input, const QDateTime& now) {
    const QString raw = input.trimmed();
    const CronExpression e = parseCronExpression(raw);
    QStringList lines = {
        u"Cron 表达式有效"_s, u"原始输入："_s + raw, u"标准化后："_s + e.normalized, QString(), u"字段说明"_s,
        u"分钟："_s + e.fields[0], u"小时："_s + e.fields[1], u"日期："_s + e.fields[2], u"月份："_s + e.fields[3],
        u"星期："_s + e.fields[4], QString(), u"接下来 5 次执行时间（本地）"_s,
    };
    const QList<QDateTime> runs = nextCronOccurrences(e, now);
    if (runs.isEmpty()) {
        lines.append(u"- 接下来 366 天内没有匹配到执行时间"_s);
    }
    for (qsizetype i = 0; i < runs.size(); ++i) {
        const QDateTime& d = runs.at(i);
        lines.append(u"%1. %2-%3-%4 %5:%6"_s.arg(i + 1)
                         .arg(d.date().year())
                         .arg(two(d.date().month()), two(d.date().day()), two(d.time().hour()),
                              two(d.time().minute())));
    }
    QString report = lines.join(u'\n');
    while (!report.isEmpty() && report.back().isSpace()) report.chop(1);
    return report;
}

}  // namespace vantory
