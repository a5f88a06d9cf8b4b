#include "host/single_instance.h"

#include "workspace/workspace_store.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDeadlineTimer>
#include <QFile>
#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QThread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace vantory {

namespace {

const QByteArray kShowRequest = QByteArrayLiteral("show\n");

}  // namespace

SingleInstance::SingleInstance(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

SingleInstance::~SingleInstance() {
    if (m_lockFd >= 0) {
        ::close(m_lockFd);
    }
}

QString SingleInstance::defaultServerName() {
    const QByteArray config = WorkspaceStore::launcherConfigFile().toUtf8();
    const QByteArray digest = QCryptographicHash::hash(config, QCryptographicHash::Sha256).toHex().left(12);
    return QStringLiteral("vantory-%1-%2").arg(::getuid()).arg(QString::fromLatin1(digest));
}

bool SingleInstance::holdLock() {
    if (m_lockFd >= 0) {
        return true;
    }
    // A kernel lock rather than a lock file's contents: nothing to sync to disk on every start,
    // and no stale lock after a crash. The file itself stays.
    const QByteArray path = QFile::encodeName(QDir(QDir::tempPath()).filePath(m_name + QStringLiteral(".lock")));
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) {
        qDebug().noquote() << "[single_instance] cannot open" << QString::fromLocal8Bit(path) << ":"
                           << QString::fromLocal8Bit(std::strerror(errno));
        return false;
    }
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        return false;
    }
    m_lockFd = fd;
    return true;
}

bool SingleInstance::becomePrimary() {
    if (m_server) {
        return true;
    }
    if (!holdLock()) {
        return false;
    }
    // A socket left behind by a program that died is ours to replace: we hold the lock.
    QLocalServer::removeServer(m_name);
    auto* server = new QLocalServer(this);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_name)) {
        // Still the only instance (we hold the lock); a later start just cannot reach us.
        qDebug().noquote() << "[single_instance] cannot listen on" << m_name << ":" << server->errorString();
    }
    connect(server, &QLocalServer::newConnection, this, [this, server] {
        while (QLocalSocket* socket = server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readRequest(socket); });
            readRequest(socket);
        }
    });
    m_server = server;
    return true;
}

void SingleInstance::readRequest(QLocalSocket* socket) {
    while (socket->canReadLine()) {
        if (socket->readLine() == kShowRequest) {
            emit activationRequested();
        }
    }
    // A peer that sends more than a request line is not one of ours.
    if (socket->bytesAvailable() > 256) {
        socket->abort();
    }
}

bool SingleInstance::notifyPrimary(int timeoutMs) const {
    // The running program may still be starting up and not listen yet.
    const QDeadlineTimer deadline(timeoutMs);
    while (true) {
        QLocalSocket socket;
        socket.connectToServer(m_name);
        if (socket.waitForConnected(int(qMax<qint64>(1, deadline.remainingTime())))) {
            socket.write(kShowRequest);
            const bool sent = socket.waitForBytesWritten(int(qMax<qint64>(1, deadline.remainingTime())));
            socket.disconnectFromServer();
            return sent;
        }
        if (deadline.hasExpired()) {
            return false;
        }
        QThread::msleep(100);
    }
}

}  // namespace vantory
