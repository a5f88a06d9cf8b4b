#include "features/ittools/domain/it_tool_local_port.h"

#include <QRegularExpression>

namespace vantory::ittools {

using namespace Qt::StringLiterals;

QString formatBytes(qint64 bytes) {
    static const char* const kUnits[] = {"B", "KB", "MB", "GB", "TB"};
    double value = double(bytes);
    int unit = 0;
    while (value >= 1024 && unit < 4) {
        value /= 1024;
        ++unit;
    }
    const QString number = unit == 0 ? QString::number(bytes) : QString::number(value, 'f', 1);
    return number + u' ' + QLatin1String(kUnits[unit]);
}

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

QString formatLocalDateTime(const QDateTime& instant) {
    return instant.toLocalTime().toString(u"yyyy-MM-dd HH:mm:ss"_s);
}

QString maskSensitiveProcessCommandLine(const QString& commandLine) {
    static const QString kNames = u"token|access[_-]?key|secret|password|passwd|pwd|authorization|cookie|session|apikey|appkey"_s;
    static const QRegularExpression kParameter(u"\\b("_s + kNames + u")\\b\\s*([=:])\\s*([^\\s]+)"_s,
                                               QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression kOption(u"(--?(?:"_s + kNames + u"))(?:\\s+|=)([^\\s]+)"_s,
                                            QRegularExpression::CaseInsensitiveOption);
    QString text = commandLine.trimmed();
    text.replace(kParameter, u"\\1\\2******"_s);
    text.replace(kOption, u"\\1 ******"_s);
    return text;
}

}  // namespace vantory::ittools
