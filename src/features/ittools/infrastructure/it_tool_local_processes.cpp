/*
 * Finds processes in two passes over the proc tree. The first sorts the numeric directory names
 * and keeps the PIDs that match the query, up to the record limit; the second turns each candidate
 * into a record from its stat, statm and fd entries. Between them the socket tables are read once
 * and keyed by inode, so that a descriptor link such as "socket:[4711]" leads to its endpoint. A
 * file that can't be read yields empty bytes, and the size checks then leave the fields that
 * depend on it at their defaults.
 */
#include "features/ittools/infrastructure/it_tool_local_processes.h"

#include "features/ittools/domain/it_tool_codecs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QHostAddress>

#include <unistd.h>

#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// A file that can't be opened looks the same as an empty one, so callers check the size before
// they index into the result.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // Proc files report no size; they are read to their end.
    return file.readAll();
}

// Text without a slash comes back whole, which lets link targets like "socket:[4711]" pass
// through.
QString fileNameOf(const QString& path) { return path.section(u'/', -1); }

// "0100007F" (IPv4, one word in host order) or 32 digits (IPv6, four such words).
QString procAddress(const QByteArray& hex) {
    // The digits are parsed as a number and its bytes copied out in memory order: on a
    // little-endian machine 0x0100007F lies in memory as 7F 00 00 01, which reads 127.0.0.1.
    const auto word = [&](int index) {
        bool ok = false;
        const quint32 value = hex.mid(index * 8, 8).toUInt(&ok, 16);
        quint8 bytes[4];
        std::memcpy(bytes, &value, 4);
        return std::array<quint8, 4>{bytes[0], bytes[1], bytes[2], bytes[3]};
    };
    if (hex.size() == 8) {
        const auto b = word(0);
        return u"%1.%2.%3.%4"_s.arg(b[0]).arg(b[1]).arg(b[2]).arg(b[3]);
    }
    if (hex.size() == 32) {
        Q_IPV6ADDR address;
        for (int w = 0; w < 4; ++w) {
            const auto b = word(w);
            for (int k = 0; k < 4; ++k) address[w * 4 + k] = b[k];
        }
        return QHostAddress(address).toString();
    }
    // Text of another length is shown as it stands.
    return QString::fromLatin1(hex);
}

// The state number is the index into the table, so the order of the names matters: hexadecimal 0A
// is 10, LISTEN. Numbers outside 1 to 11 give an empty string.
QString tcpStateName(int state) {
    static const char* const kNames[] = {"",          "ESTABLISHED", "SYN_SENT", "SYN_RECV",   "FIN_WAIT1", "FIN_WAIT2",
                                         "TIME_WAIT", "CLOSE",       "CLOSE_WAIT", "LAST_ACK", "LISTEN",    "CLOSING"};
    return state > 0 && state < int(std::size(kNames)) ? QString::fromLatin1(kNames[state]) : QString();
}

struct Socket {
    enum Kind { Tcp, Udp } kind = Tcp;
    ProcessEndpoint endpoint;
    bool listening = false;
};

// Every TCP and UDP socket of the network name space, by inode.
QHash<quint64, Socket> readSockets(const QString& procRoot) {
    QHash<quint64, Socket> sockets;
    for (const auto& [name, kind] : {std::pair{"tcp", Socket::Tcp}, std::pair{"tcp6", Socket::Tcp},
                                     std::pair{"udp", Socket::Udp}, std::pair{"udp6", Socket::Udp}}) {
        const QList<QByteArray> lines = readSmallFile(procRoot + u"/net/"_s + QLatin1String(name)).split('\n');
        // Starts at 1 because the first line holds the column titles.
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QList<QByteArray> f = lines.at(i).simplified().split(' ');
            // The inode is the tenth field. Shorter lines, such as the empty one after the last
            // line break, are passed over.
            if (f.size() < 10) continue;
            const auto endpoint = [](const QByteArray& text, QString& address, int& port) {
                const qsizetype colon = text.indexOf(':');
                address = procAddress(text.left(colon));
                port = int(text.mid(colon + 1).toUInt(nullptr, 16));
            };
            Socket s;
            s.kind = kind;
            endpoint(f.at(1), s.endpoint.localAddress, s.endpoint.localPort);
            endpoint(f.at(2), s.endpoint.remoteAddress, s.endpoint.remotePort);
            const int state = int(f.at(3).toUInt(nullptr, 16));
            if (kind == Socket::Tcp) {
                s.listening = state == 10;
                s.endpoint.state = tcpStateName(state);
            } else if (state == 1) {
                s.endpoint.state = u"ESTABLISHED"_s;  // a connected datagram socket
            }
            // Without a peer the table holds an all-zero address, which is cleared so that it
            // isn't taken for a real remote end.
            if (s.listening || s.endpoint.remotePort == 0) s.endpoint.remoteAddress.clear();
            sockets.insert(f.at(9).toULongLong(), s);
        }
    }
    return sockets;
}

// Multiplies before dividing to keep the fraction: 12345 ticks at 100 per second are 123 seconds
// and 45 hundredths, "0:02:03.45". Hours are neither padded nor wrapped into days.
QString cpuTimeText(quint64 ticks, long ticksPerSecond) {
    const quint64 hundredths = ticks * 100 / quint64(ticksPerSecond);
    const quint64 seconds = hundredths / 100;
    return u"%1:%2:%3.%4"_s.arg(seconds / 3600)
        .arg(seconds / 60 % 60, 2, 10, QChar(u'0'))
        .arg(seconds % 60, 2, 10, QChar(u'0'))
        .arg(hundredths % 100, 2, 10, QChar(u'0'));
}

// Holds what the first pass read for matching, so the second pass reports the same values without
// reading them again.
struct Candidate {
    qint64 pid = 0;
    QString comm;
    QString exe;
    QByteArray cmdline;
};

}  // namespace

QList<ProcessInspectionRecord> queryLocalProcesses(const QString& rawQuery, const QString& procRoot) {
    const QString query = rawQuery.trimmed();
    const bool byPid = looksLikeProcessId(query);
    const QStringList entries = QDir(procRoot).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    // An empty listing means the tree itself can't be read; a query that matches nothing returns
    // an empty list instead.
    if (entries.isEmpty()) throw ToolError(u"无法读取进程列表（"_s.append(procRoot).append(u"）。"_s).toStdString());
    QList<Candidate> found;
    QList<qint64> pids;
    for (const QString& entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        if (ok && pid > 0) pids.append(pid);
    }
    // The directory listing is ordered by text, with "10" before "9". Sorting by number makes the
    // record limit keep the lowest matching PIDs.
    std::sort(pids.begin(), pids.end());
    for (const qint64 pid : pids) {
        if (found.size() >= kMaxProcessRecords) break;
        const QString dir = procRoot + u'/' + QString::number(pid);
        if (byPid) {
            // Compared as text, so a query with leading zeros such as "007" does not match PID 7.
            if (QString::number(pid) != query) continue;
        }
        Candidate c;
        c.pid = pid;
        c.comm = QString::fromUtf8(readSmallFile(dir + u"/comm"_s)).trimmed();
        c.exe = QFileInfo(dir + u"/exe"_s).symLinkTarget();
        c.cmdline = readSmallFile(dir + u"/cmdline"_s);
        if (c.comm.isEmpty()) continue;  // ended meanwhile
        if (!byPid) {
            // The kernel cuts comm to 15 characters; the first argument and the executable let
            // longer names match too.
            const QString argv0 = fileNameOf(QString::fromUtf8(c.cmdline.left(c.cmdline.indexOf('\0'))));
            const auto has = [&](const QString& name) { return name.contains(query, Qt::CaseInsensitive); };
            if (!has(c.comm) && !has(fileNameOf(c.exe)) && !has(argv0)) continue;
        }
        found.append(c);
    }

    const long ticksPerSecond = sysconf(_SC_CLK_TCK);
    const long pageSize = sysconf(_SC_PAGESIZE);
    qint64 bootSeconds = 0;
    // Start times in stat count from boot, so the boot time in epoch seconds is needed to turn
    // them into dates.
    for (const QByteArray& line : readSmallFile(procRoot + u"/stat"_s).split('\n')) {
        if (line.startsWith("btime ")) bootSeconds = line.mid(6).trimmed().toLongLong();
    }
    const QHash<quint64, Socket> sockets = found.isEmpty() ? QHash<quint64, Socket>() : readSockets(procRoot);

    QList<ProcessInspectionRecord> records;
    for (const Candidate& c : found) {
        const QString dir = procRoot + u'/' + QString::number(c.pid);
        ProcessInspectionRecord r;
        r.pid = c.pid;
        r.processName = c.comm;
        r.executablePath = c.exe;
        QByteArray cmdline = c.cmdline;
        while (cmdline.endsWith('\0')) cmdline.chop(1);
        r.commandLine = QString::fromUtf8(cmdline.replace('\0', ' '));
        // The fields after the name, which is in parentheses and may hold blanks itself.
        const QByteArray stat = readSmallFile(dir + u"/stat"_s);
        // Cut after the last ")" because the name may contain one. Index 0 is then the third field
        // of stat, so index 11 is field 14, user time, and index 19 is field 22, start time.
        const QList<QByteArray> f = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
        if (f.size() > 19) {
            const QChar state = QChar::fromLatin1(f.at(0).isEmpty() ? '?' : f.at(0).at(0));
            // Stopped, traced, zombie and dead processes do not answer.
            r.responding = !QStringView(u"TtZXx").contains(state);
            r.sessionId = f.at(3).toLongLong();
            r.cpuTime = cpuTimeText(f.at(11).toULongLong() + f.at(12).toULongLong(), ticksPerSecond);
            r.threadCount = f.at(17).toLongLong();
            if (bootSeconds > 0) {
                const qint64 startMs = bootSeconds * 1000 + qint64(f.at(19).toULongLong() * 1000 / quint64(ticksPerSecond));
                r.startTime = QDateTime::fromMSecsSinceEpoch(startMs);
            }
        }
        const QList<QByteArray> statm = readSmallFile(dir + u"/statm"_s).split(' ');
        // The second number is the resident size in pages.
        if (statm.size() > 1) r.memoryBytes = statm.at(1).toLongLong() * pageSize;
        QDir fds(dir + u"/fd"_s);
        const QStringList handles = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        // Tells an unreadable descriptor directory, where sockets are unknown, from a process that
        // has none.
        r.socketsKnown = fds.exists() && fds.isReadable();
        if (r.socketsKnown && !handles.isEmpty()) r.handleCount = handles.size();
        QSet<quint64> seen;
        for (const QString& fd : handles) {
            const QString target = QFile::symLinkTarget(fds.filePath(fd));
            const QString name = fileNameOf(target);
            if (!name.startsWith(u"socket:["_s)) continue;
            // Strips "socket:[" (8 characters) and the closing bracket: "socket:[4711]" has 13, so
            // 4 remain.
            const quint64 inode = name.mid(8, name.size() - 9).toULongLong();
            const auto it = sockets.constFind(inode);
            // Unix domain sockets are not in the tables, and duplicated descriptors share an
            // inode; neither may add an endpoint.
            if (it == sockets.cend() || seen.contains(inode)) continue;
            seen.insert(inode);
            if (it->kind == Socket::Udp) r.udpEndpoints.append(it->endpoint);
            else if (it->listening) r.tcpListening.append(it->endpoint);
            else r.tcpConnections.append(it->endpoint);
        }
        records.append(r);
    }
    return records;
}

}  // namespace vantory
