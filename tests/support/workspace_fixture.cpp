#include "support/workspace_fixture.h"

#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace vantory::test {

WorkspaceFixture::WorkspaceFixture()
    : m_oldHome(qgetenv("HOME")), m_oldProfile(qgetenv("USERPROFILE")), m_hadProfile(qEnvironmentVariableIsSet("USERPROFILE")) {
    qunsetenv("USERPROFILE");
    qputenv("HOME", m_temp.path().toUtf8());
}

WorkspaceFixture::~WorkspaceFixture() {
    StorageFs::setFaultInjectionForTesting(nullptr);
    qputenv("HOME", m_oldHome);
    if (m_hadProfile) {
        qputenv("USERPROFILE", m_oldProfile);
    }
}

void WorkspaceFixture::configureRoot() const { WorkspaceStore::configureRoot(root(), std::nullopt); }

QByteArray WorkspaceFixture::read(const QString& relative) const {
    QFile f(rootFile(relative));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WorkspaceFixture::write(const QString& relative, const QByteArray& bytes) const {
    const QString path = rootFile(relative);
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
}

}  // namespace vantory::test
