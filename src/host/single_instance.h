#pragma once

#include <QObject>
#include <QString>

class QLocalServer;
class QLocalSocket;

namespace vantory {

// One running program per user and launcher configuration, so that the same data root is never
// opened twice. The first start holds a lock on a file and listens on a local socket; a later
// start finds the lock taken, asks the running program to show its window and ends. The lock goes
// with the process that holds it, however that process ends.
class SingleInstance : public QObject {
    Q_OBJECT

public:
    // `name`: a file-name-safe key, e.g. defaultServerName().
    explicit SingleInstance(QString name, QObject* parent = nullptr);
    ~SingleInstance() override;

    // "vantory-<uid>-<hash of the launcher configuration's path>": one key per user and per
    // launcher configuration (and so per configured data root).
    static QString defaultServerName();

    const QString& name() const { return m_name; }
    // Takes the lock alone (no application object needed yet). False when another process
    // holds it.
    bool holdLock();
    // Takes the lock where holdLock has not, and starts listening. False when another process
    // holds the lock.
    bool becomePrimary();
    bool isPrimary() const { return m_server != nullptr; }
    // From a later start: asks the running program to show its window. False when it could not
    // be reached.
    bool notifyPrimary(int timeoutMs = 5000) const;

signals:
    // A later start asked for the window.
    void activationRequested();

private:
    void readRequest(QLocalSocket* socket);

    QString m_name;
    int m_lockFd = -1;
    QLocalServer* m_server = nullptr;
};

}  // namespace vantory
