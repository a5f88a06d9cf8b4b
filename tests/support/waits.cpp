#include "support/waits.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>

namespace vantory::test {

void waitPastDeadline(int ms, const char* why) {
    Q_UNUSED(why);
    QTest::qWait(ms);
}

bool waitForLaterFileStamp(const QStringList& paths) {
    qint64 newest = 0;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (info.exists()) {
            newest = std::max(newest, info.lastModified().toMSecsSinceEpoch());
        }
    }
    return QTest::qWaitFor(
        [newest] {
            QTemporaryFile probe(QDir::tempPath() + QStringLiteral("/vantory-stamp-XXXXXX"));
            if (!probe.open() || probe.write("x", 1) != 1 || !probe.flush()) {
                return false;
            }
            return QFileInfo(probe.fileName()).lastModified().toMSecsSinceEpoch() > newest;
        },
        5000);
}

void deliverPostedEvents(int rounds) {
    for (int i = 0; i < rounds; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

}  // namespace vantory::test
