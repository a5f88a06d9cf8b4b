#pragma once

#include <QString>
#include <QTemporaryDir>

namespace vantory::test {

// A scratch folder that lives as long as the fixture.
class TempRoot {
public:
    TempRoot();
    QString path() const { return m_dir.path(); }
    QString file(const QString& relative) const;
    void write(const QString& relative, const QByteArray& bytes) const;
    QByteArray read(const QString& relative) const;
    bool exists(const QString& relative) const;

private:
    QTemporaryDir m_dir;
};

}  // namespace vantory::test
