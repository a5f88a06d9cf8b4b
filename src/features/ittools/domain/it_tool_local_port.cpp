/*
 * Turns process records gathered elsewhere into the text shown for a process query, plus a short
 * detail line for the run. formatLocalProcessOutput drives the work: it walks the records in
 * order, passes sizes, times, command lines and socket endpoints to the small formatters, and
 * joins the resulting lines. Trimming and masking share one definition of white space, kept once
 * as a regex class and once as a character test. The functions keep no state between calls, and
 * the caller passes in the current time, so the same records and time zone give the same text.
 */
#include "features/ittools/domain/it_tool_local_port.h"

#include <QRegularExpression>
#include <QStringList>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// ECMAScript white space and line terminators; PCRE2's \s without Unicode properties knows only
// the ASCII ones, and a command line may hold an ideographic or no-break space.
const QString kSpaceClass =
    u"[\\t\\n\\x{0B}\\f\\r \\x{A0}\\x{1680}\\x{2000}-\\x{200A}\\x{2028}\\x{2029}\\x{202F}\\x{205F}\\x{3000}\\x{FEFF}]"_s;
// Made by dropping the leading "[" of kSpaceClass and putting "[^" in its place, so that constant
// must stay one bracketed class and be defined above this one.
const QString kNonSpaceClass = u"[^"_s + kSpaceClass.mid(1);

// Has to accept the same code units as kSpaceClass; otherwise trimming and masking would disagree
// on where a word ends.
bool isEcmaSpace(QChar c) {
    switch (c.unicode()) {
    case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x20: case 0xA0: case 0x1680: case 0x2028:
    case 0x2029: case 0x202F: case 0x205F: case 0x3000: case 0xFEFF:
        return true;
    default:
        return c.unicode() >= 0x2000 && c.unicode() <= 0x200A;
    }
}

// The end is trimmed in both modes; `start` decides whether leading white space goes too. Text of
// nothing but white space comes back empty.
QString trimEcma(const QString& text, bool start) {
    qsizetype begin = 0;
    qsizetype end = text.size();
    while (start && begin < end && isEcmaSpace(text.at(begin))) ++begin;
    while (end > begin && isEcmaSpace(text.at(end - 1))) --end;
    return text.mid(begin, end - begin);
}

// The limit counts UTF-16 units of the original text, and the dots come on top, so a cut result is
// limit + 3 units long.
QString cut(const QString& text, qsizetype limit) {
    return text.size() > limit ? text.left(limit) + u"..."_s : text;
}

// An empty list gives an empty string, which formatLocalProcessOutput relies on to tell "none"
// from a list of listeners.
QString joinEndpoints(const QList<ProcessEndpoint>& endpoints, QString (*format)(const ProcessEndpoint&)) {
    QStringList parts;
    for (const ProcessEndpoint& e : endpoints) parts << format(e);
    return parts.join(u"，"_s);
}

// Brings its own leading space and parentheses, so callers append it unconditionally and a blank
// state leaves no trace.
QString stateSuffix(const QString& state) {
    const QString trimmed = trimEcma(state, true);
    return trimmed.isEmpty() ? QString() : u" ("_s + trimmed + u')';
}

}  // namespace

// The unit is settled before rounding. 1536 stops at KB, since 1.5 is below 1024, and gives 15360
// / 1024 = 15 tenths, "1.5 KB". 1048575 is still just under 1024 KB, so it stays in KB and rounds
// up to "1024.0 KB". Negative counts never leave bytes.
QString formatBytes(qint64 bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    int unit = 0;
    while (unit < 4 && double(bytes) / double(qint64(1) << (10 * unit)) >= 1024) ++unit;
    if (unit == 0) return QString::number(bytes) + u" B"_s;
    // One decimal rounded as Number.prototype.toFixed does: the nearest tenth, a tie going up.
    // The value is bytes / 1024^unit exactly, so the tenths are found in integers.
    const __int128 numerator = __int128(bytes) * 10;
    // 128 bits keep bytes * 10 from overflowing, which 64 bits could not do for the largest
    // counts.
    const __int128 denominator = __int128(1) << (10 * unit);
    __int128 tenths = numerator / denominator;
    // Doubling the remainder tests for half a tenth or more without leaving integers.
    if ((numerator % denominator) * 2 >= denominator) ++tenths;
    return u"%1.%2 %3"_s.arg(qint64(tenths / 10)).arg(qint64(tenths % 10)).arg(QLatin1String(kUnits[unit]));
}

// Zero parts are left out: 86700 seconds is one day and five minutes, "1天5分". Anything under a
// minute, including a negative span from a start time later than now, takes the first branch, so
// from 60 on at least one part is present.
QString formatProcessUptime(qint64 seconds) {
    if (seconds < 60) return u"刚启动"_s;
    const qint64 days = seconds / 86400;
    const qint64 hours = seconds % 86400 / 3600;
    const qint64 minutes = seconds % 3600 / 60;
    QString out;
    if (days > 0) out += u"%1天"_s.arg(days);
    if (hours > 0) out += u"%1小时"_s.arg(hours);
    if (minutes > 0) out += u"%1分"_s.arg(minutes);
    return out;
}

// Converts to the machine's time zone first; an invalid instant gives an empty text.
QString formatLocalDateTime(const QDateTime& instant) {
    return instant.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString maskSensitiveProcessCommandLine(const QString& commandLine) {
    // A bare alternation, so any pattern using it must wrap it in a group, or the "|" would split
    // the whole pattern.
    static const QString kNames = u"token|access[_-]?key|secret|password|passwd|pwd|authorization|cookie|session|apikey|appkey"_s;
    static const QRegularExpression kParameter(u"\\b("_s + kNames + u")\\b"_s + kSpaceClass + u"*([=:])"_s +
                                                   kSpaceClass + u"*("_s + kNonSpaceClass + u"+)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kOption(u"(--?(?:"_s + kNames + u"))(?:"_s + kSpaceClass + u"+|=)("_s +
                                                kNonSpaceClass + u"+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = trimEcma(commandLine, true);
    // Group 1 is the name and group 2 the separator; spaces around the separator are dropped, so
    // "password = x" becomes "password=******".
    text.replace(kParameter, u"\\1\\2******"_s);
    // Runs on the result of the first pass. "--password=x" is by then "--password=******" and ends
    // as "--password ******", while "--token x", which has no separator, is first caught here.
    text.replace(kOption, u"\\1 ******"_s);
    return text;
}

// Also used for UDP endpoints; the remote side is left out even when set.
QString formatListeningEndpoint(const ProcessEndpoint& e) {
    return e.localAddress + u':' + QString::number(e.localPort) + stateSuffix(e.state);
}

QString formatActiveEndpoint(const ProcessEndpoint& e) {
    QString out = e.localAddress + u':' + QString::number(e.localPort);
    if (!e.remoteAddress.isEmpty()) out += u" -> "_s + e.remoteAddress + u':' + QString::number(e.remotePort);
    return out + stateSuffix(e.state);
}

// Accepts ASCII digits alone, where QChar::isDigit would take digits of other scripts too. There
// is no range check, so a digit string too long for a real id still counts.
bool looksLikeProcessId(const QString& query) {
    const QString trimmed = trimEcma(query, true);
    if (trimmed.isEmpty()) return false;
    for (const QChar c : trimmed) {
        if (c < u'0' || c > u'9') return false;
    }
    return true;
}

QString formatLocalProcessOutput(const QString& query, const QList<ProcessInspectionRecord>& records,
                                 const QDateTime& now) {
    if (records.isEmpty()) return u"未匹配到与“%1”相关的本地进程。"_s.arg(query);
    QStringList lines{u"共匹配 %1 个进程"_s.arg(records.size())};
    const QString unknown = u"未知"_s;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const ProcessInspectionRecord& r = records.at(i);
        // The name is filled in last, so a "%1" inside it is not taken for a placeholder.
        lines << QString() << u"%1. %2"_s.arg(i + 1).arg(r.processName);
        lines << u"   PID：%1"_s.arg(r.pid);
        lines << u"   路径："_s + (r.executablePath.isEmpty() ? unknown : r.executablePath);
        lines << u"   启动时间："_s + (r.startTime ? formatLocalDateTime(*r.startTime) : unknown);
        lines << u"   已运行："_s + (r.startTime ? formatProcessUptime(r.startTime->secsTo(now)) : unknown);
        if (!r.commandLine.isEmpty()) {
            // Masking goes before the cut, so the 220 limit counts masked text and the closing
            // dots cannot be swallowed as part of a value.
            lines << u"   命令行（已脱敏）："_s + cut(maskSensitiveProcessCommandLine(r.commandLine), 220);
        }
        if (!r.cpuTime.isEmpty()) lines << u"   CPU 时间："_s + r.cpuTime;
        // The optional fields are tested for presence, not value: a known zero is still printed.
        if (r.memoryBytes) lines << u"   内存："_s + formatBytes(*r.memoryBytes);
        if (r.threadCount) lines << u"   线程：%1"_s.arg(*r.threadCount);
        if (r.handleCount) lines << u"   句柄：%1"_s.arg(*r.handleCount);
        if (r.sessionId) lines << u"   会话：%1"_s.arg(*r.sessionId);
        if (r.responding) lines << u"   响应状态："_s + (*r.responding ? u"正常"_s : u"未响应"_s);
        if (!r.windowTitle.isEmpty()) lines << u"   窗口标题："_s + cut(r.windowTitle, 120);
        const QString listening = joinEndpoints(r.tcpListening, formatListeningEndpoint);
        // Unreadable sockets are checked first, so an empty list is reported as "无" only when the
        // sockets were really read.
        lines << u"   TCP 监听："_s + (!r.socketsKnown ? u"未知（无权读取该进程的套接字）"_s : listening.isEmpty() ? u"无"_s : listening);
        if (!r.tcpConnections.isEmpty()) {
            lines << u"   TCP 连接："_s + joinEndpoints(r.tcpConnections, formatActiveEndpoint);
        }
        if (!r.udpEndpoints.isEmpty()) {
            lines << u"   UDP 端口："_s + joinEndpoints(r.udpEndpoints, formatListeningEndpoint);
        }
    }
    // The list is not shortened here. A full list is taken as a sign that the query stopped at its
    // limit, so exactly 12 matches also bring the note.
    if (records.size() >= kMaxProcessRecords) {
        lines << QString() << u"说明：结果较多，仅展示前 %1 个匹配进程。"_s.arg(kMaxProcessRecords);
    }
    return trimEcma(lines.join(u'\n'), false);
}

// The test ignores outer spaces, but the query is copied as typed. arg() applies to the last
// literal alone, so a "%1" in the query stays untouched.
QString localProcessRunDetail(const QString& query, int count) {
    return (looksLikeProcessId(query) ? u"pid="_s : u"query="_s) + query + u" / %1 process(es)"_s.arg(count);
}

}  // namespace vantory
