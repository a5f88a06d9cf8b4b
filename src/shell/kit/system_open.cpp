/*
 * Turns paths into file URLs and hands them to the desktop opener or, to reveal an entry, to the
 * file manager's D-Bus service. Revealing falls back to opening the parent folder in two ways: at
 * once, where a failure throws to the caller, when there is no service name or session bus; or
 * later, from the D-Bus reply, where a failure can only be logged.
 */
#include "shell/kit/system_open.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDesktopServices>
#include <QDir>
#include <QUrl>
#include <QtDebug>

namespace vantory::SystemOpen {

namespace {

QString& fileManagerService() {
    static QString service = QStringLiteral("org.freedesktop.FileManager1");
    return service;
}

QUrl fileUrl(const QString& path) { return QUrl::fromLocalFile(QDir::current().absoluteFilePath(path)); }

// Opens through the desktop opener; startDetached underneath, so only the start is awaited.
void openLocal(const QString& path) {
    const QUrl url = fileUrl(path);
    if (!QDesktopServices::openUrl(url)) {
        throw SystemOpenError(QStringLiteral("无法调用系统打开：%1").arg(path));
    }
}

// Called from the D-Bus reply handler, where the original caller can no longer catch anything and
// Qt does not support exceptions leaving a slot.
void openParentQuietly(const QString& path) {
    try {
        openLocal(parentDirectory(path));
    } catch (const SystemOpenError& error) {
        qDebug().noquote() << "[system_open] reveal fallback failed:" << error.what();
    }
}

}  // namespace

QString parentDirectory(const QString& path) {
    QString p = path;
    // "/a/b//" becomes "/a/b"; the size test keeps a lone "/" from being cut to nothing.
    while (p.size() > 1 && p.endsWith(u'/')) {
        p.chop(1);
    }
    const qsizetype slash = p.lastIndexOf(u'/');
    if (slash < 0) {
        return QStringLiteral(".");
    }
    qsizetype end = slash;
    // Skips repeated separators: in "a//b" the last one is at 2, end moves to 1 and the result is
    // "a". For "/b" end is 0, which means the root.
    while (end > 0 && p.at(end - 1) == u'/') {
        --end;
    }
    return end == 0 ? QStringLiteral("/") : p.left(end);
}

void openPath(const QString& path) {
    const QString trimmed = path.trimmed();
    if (trimmed.isEmpty()) {
        return;
    }
    openLocal(trimmed);
}

void revealPath(const QString& path) {
    if (path.trimmed().isEmpty()) {
        return;
    }
    const QString service = fileManagerService();
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (service.isEmpty() || !bus.isConnected()) {
        openLocal(parentDirectory(path));
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(service, QStringLiteral("/org/freedesktop/FileManager1"),
                                                       QStringLiteral("org.freedesktop.FileManager1"),
                                                       QStringLiteral("ShowItems"));
    call << QStringList{fileUrl(path).toString(QUrl::FullyEncoded)} << QString();
    // No answer within 5000 ms counts as an error and leads to the fallback. The watcher has no
    // parent, so the handler must delete it.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call, 5000));
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, [path](QDBusPendingCallWatcher* w) {
        const QDBusPendingReply<> reply = *w;
        if (reply.isError()) {
            // No file manager answers on the bus: show the folder that holds the entry instead.
            qDebug().noquote() << "[system_open] ShowItems failed:" << reply.error().message();
            openParentQuietly(path);
        }
        w->deleteLater();
    });
}

void openDataRoot(const QString& path) {
    if (path.trimmed().isEmpty()) {
        return;
    }
    openLocal(path);
}

void setFileManagerServiceForTesting(const QString& service) { fileManagerService() = service; }

}  // namespace vantory::SystemOpen
