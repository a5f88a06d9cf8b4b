/*
 * Simulates a crash by forking, letting the child run an operation and ending it from a hook on
 * file-system changes; what it wrote stays on disk for the parent to inspect. KillSteps drives
 * this with a rising step number, so next() must come before each kill(). treeHash reduces a
 * directory to one value for comparing states.
 */
#include "support/crash_injection.h"

#include "core/storage/shared_storage_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QTest>

#include <sys/wait.h>
#include <unistd.h>

namespace vantory::test {

bool killedAtStep(int step, const std::function<void()>& op) {
    const pid_t child = ::fork();
    if (child == 0) {
        int seen = 0;
        // Installed after the fork, so the parent's storage calls stay unhooked.
        StorageFs::setOperationHookForTesting([step, &seen](const char*, const QString&) {
            if (++seen == step) {
                ::_exit(0);
            }
        });
        // An escaping exception would carry the child back into the test runner.
        try {
            op();
        } catch (...) {
            ::_exit(3);
        }
        ::_exit(2);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool KillSteps::next() {
    if (m_finished || m_step >= m_maxSteps || QTest::currentTestFailed()) return false;
    ++m_step;
    return true;
}

bool KillSteps::kill(const std::function<void()>& op) {
    const bool killed = killedAtStep(m_step, op);
    if (killed) {
        ++m_kills;
    } else {
        // An operation with three changes is killed at steps 1 to 3 and finishes at 4.
        m_finished = true;
    }
    return killed;
}

QByteArray treeHash(const QString& dir) {
    QStringList lines;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = QDir(dir).relativeFilePath(info.filePath());
        // Tested first because isFile() follows links.
        if (info.isSymLink()) {
            line += QStringLiteral(" -> ") + info.symLinkTarget();
        } else if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(file.readAll(),
                                                                                     QCryptographicHash::Sha256)
                                                                 .toHex());
        }
        lines.append(line);
    }
    // Directory order is unspecified; sorting makes equal trees hash alike.
    lines.sort();
    return QCryptographicHash::hash(lines.join(QLatin1Char('\n')).toUtf8(), QCryptographicHash::Sha256);
}

}  // namespace vantory::test
