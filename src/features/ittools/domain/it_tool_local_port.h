#pragma once

#include <QDateTime>
#include <QString>

namespace vantory::ittools {

// Pieces of the local-process analysis text. The analysis itself is not available on this
// platform (the tool reports so); these stay ready for a platform that has one.
QString formatBytes(qint64 bytes);               // "512 B", "1.5 KB", …, up to "TB"
QString formatProcessUptime(qint64 seconds);     // "刚启动", "2天3小时", "1天5分"
QString formatLocalDateTime(const QDateTime& instant);  // "2026-04-13 09:05:07" local
// Hides the values of secret-looking parameters ("password=x", "--token x") in a command line.
QString maskSensitiveProcessCommandLine(const QString& commandLine);

}  // namespace vantory::ittools
