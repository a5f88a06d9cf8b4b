#pragma once

#include "workspace/workspace_controller.h"

#include "support/temp_root.h"

#include <QByteArray>
#include <QString>

namespace vantory::test {

// A controller whose state a test may set outright.
class TestController : public WorkspaceController {
public:
    using WorkspaceController::setState;
};

// A private HOME for the launcher configuration and a data root inside it, so tests never
// touch the real user's files. Restores the environment when it goes.
class WorkspaceFixture {
public:
    WorkspaceFixture();
    ~WorkspaceFixture();

    QString home() const { return m_temp.path(); }
    QString root() const { return m_temp.file(QStringLiteral("data")); }
    QString rootFile(const QString& relative) const { return root() + u'/' + relative; }
    // Creates the root's structure and records it in the launcher configuration.
    void configureRoot() const;
    QByteArray read(const QString& relative) const;
    void write(const QString& relative, const QByteArray& bytes) const;

private:
    TempRoot m_temp;
    QByteArray m_oldHome;
    QByteArray m_oldProfile;
    bool m_hadProfile = false;
};

}  // namespace vantory::test
