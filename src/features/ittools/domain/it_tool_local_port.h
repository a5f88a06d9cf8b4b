#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace vantory {

// Pieces of the local-process analysis text. The analysis itself is not available on this
// platform (the tool reports so); these stay ready for a platform that has one.

struct ProcessEndpoint {
    QString localAddress;
    int localPort = 0;
    QString remoteAddress;  // empty when none
    int remotePort = 0;
    QString state;          // may be empty
};

struct ProcessInspectionRecord {
    qint64 pid = 0;
    QString processName;
    QString executablePath;
    QString commandLine;
    std::optional<QDateTime> startTime;
    std::optional<qint64> handleCount;
    std::optional<qint64> threadCount;
    std::optional<qint64> memoryBytes;
    QString cpuTime;  // display text, may be empty
    std::optional<bool> responding;
    QString windowTitle;
    std::optional<qint64> sessionId;
    QList<ProcessEndpoint> tcpListening;
    QList<ProcessEndpoint> tcpConnections;
    QList<ProcessEndpoint> udpEndpoints;
    // False when the process's handles could not be read (another user's process): its
    // sockets are unknown, not absent.
    bool socketsKnown = true;
};

// The query lists at most this many processes; the text says so when it reaches it.
inline constexpr int kMaxProcessRecords = 12;

QString formatBytes(qint64 bytes);               // "512 B", "1.5 KB", …, up to "TB"
QString formatProcessUptime(qint64 seconds);     // "刚启动", "2天3小时", "1天5分"
QString formatLocalDateTime(const QDateTime& instant);  // "2026-04-13 09:05:07" local
// Hides the values of secret-looking parameters ("password=x", "--token x") in a command line.
QString maskSensitiveProcessCommandLine(const QString& commandLine);
QString formatListeningEndpoint(const ProcessEndpoint& endpoint);  // "0.0.0.0:80 (LISTEN)"
QString formatActiveEndpoint(const ProcessEndpoint& endpoint);     // "a:1 -> b:2 (ESTABLISHED)"
bool looksLikeProcessId(const QString& query);
// The analysis text; `now` gives the running times.
QString formatLocalProcessOutput(const QString& query, const QList<ProcessInspectionRecord>& records,
                                 const QDateTime& now);
// The run's detail: "pid=123 / 1 process(es)" or "query=nginx / 2 process(es)".
QString localProcessRunDetail(const QString& query, int count);

}  // namespace vantory
