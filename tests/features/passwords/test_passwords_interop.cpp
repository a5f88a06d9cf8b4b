// ctest-labels: interop
// Vault files against keepassxc-cli: what the program saves opens there with every field, and
// what keepassxc-cli makes imports with every entry.

#include "app/state/workspace_controller.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/peer_process.h"
#include "support/temp_root.h"
#include "support/workspace_fixture.h"

#include <QDir>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

using namespace vantory;
using vantory::test::TempRoot;
using vantory::test::WorkspaceFixture;

namespace {

const QString kMaster = QStringLiteral("master pässword");

struct Cli {
    QString program;
    QString configHome;

    // Exit code and standard output; a hang gives -1, never a test that waits for ever.
    std::pair<int, QByteArray> run(const QStringList& args, const QByteArray& input) const {
        const test::PeerResult result = test::runPeer(program, args, input, configHome);
        if (result.exitCode != 0) {
            qWarning("%s", result.err.constData());
        }
        return {result.exitCode, result.out};
    }
};

// "Title|UserName|Password|URL|Notes|Tags" of every live entry in a keepassxc-cli XML export,
// with the group path in front.
QStringList entriesOfExport(const QByteArray& xml) {
    QStringList out;
    QXmlStreamReader reader(xml);
    QStringList groups;
    int historyDepth = 0;
    QMap<QString, QString> fields;
    QString key;
    bool inEntry = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            if (name == u"Group") groups.append(QString());
            else if (name == u"History") ++historyDepth;
            else if (name == u"Entry" && historyDepth == 0) { inEntry = true; fields.clear(); }
            else if (name == u"Name" && !inEntry && !groups.isEmpty()) groups.last() = reader.readElementText();
            else if (inEntry && historyDepth == 0 && name == u"Key") key = reader.readElementText();
            else if (inEntry && historyDepth == 0 && name == u"Value") fields[key] = reader.readElementText();
            else if (inEntry && historyDepth == 0 && name == u"Tags") fields[QStringLiteral("Tags")] = reader.readElementText();
        } else if (reader.isEndElement()) {
            if (name == u"Group") groups.removeLast();
            else if (name == u"History") --historyDepth;
            else if (name == u"Entry" && historyDepth == 0 && inEntry) {
                inEntry = false;
                QStringList path = groups.mid(1);
                out.append(path.join(u'/') + u'>' + fields.value("Title") + u'|' + fields.value("UserName") + u'|' +
                           fields.value("Password") + u'|' + fields.value("URL") + u'|' + fields.value("Notes") + u'|' +
                           fields.value("Tags"));
            }
        }
    }
    out.sort();
    return out;
}

}  // namespace

class TestPasswordsInterop : public QObject {
    Q_OBJECT

private:
    Cli m_cli;
    TempRoot m_temp;

private slots:
    void initTestCase() {
        m_cli.program = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
        QVERIFY2(!m_cli.program.isEmpty(), "keepassxc-cli is missing: install the keepassxc package (scripts/setup does)");
        m_cli.configHome = m_temp.file(QStringLiteral("config"));
    }

    void keepassxcOpensOurVaultWithEveryField() {
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().setUpMasterPassword(kMaster, kMaster), QString());
        QCOMPARE(c.passwords().createPasswordVault(QStringLiteral("Work"), QStringLiteral("desc")), QString());
        const QString vault = c.state().activePasswordVaultId;
        PasswordEntryDraft mail{vault, QStringLiteral("Mail 邮箱"), QStringLiteral("me@x.org"), QStringLiteral(" pw with blanks "),
                                QStringLiteral("https://mail.x.org"), QStringLiteral("n1\nn2"), {QStringLiteral("a"), QStringLiteral("b")}, true};
        QCOMPARE(c.passwords().createPasswordEntry(mail), QString());
        PasswordEntryDraft bank{vault, QStringLiteral("Bank"), QString(), QStringLiteral("p;2"), QString(), QString(), {}, false};
        QCOMPARE(c.passwords().createPasswordEntry(bank), QString());
        c.persist();

        const QStringList files = QDir(PasswordsModuleStorage::secureDirectory(fx.root())).entryList({"*.kdbx"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString file = PasswordsModuleStorage::secureDirectory(fx.root()) + u'/' + files.first();
        const auto [code, xml] = m_cli.run({QStringLiteral("export"), QStringLiteral("-q"), QStringLiteral("-f"),
                                            QStringLiteral("xml"), file},
                                           kMaster.toUtf8() + '\n');
        QCOMPARE(code, 0);
        QCOMPARE(entriesOfExport(xml), (QStringList{">Bank||p;2|||", ">Mail 邮箱|me@x.org| pw with blanks |https://mail.x.org|n1\nn2|a,b"}));
        QCOMPARE(m_cli.run({QStringLiteral("ls"), QStringLiteral("-q"), file}, QByteArray("wrong\n")).first, 1);
    }

    void aKeepassxcDatabaseImportsWithEveryEntry() {
        const QString source = m_temp.file(QStringLiteral("made-by-keepassxc.kdbx"));
        const QByteArray pw = "source pw\n";
        QCOMPARE(m_cli.run({"db-create", "-q", "-p", source}, pw + pw).first, 0);
        QCOMPARE(m_cli.run({"mkdir", "-q", source, "Work"}, pw).first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-u", "alice", "--url", "https://a.example", "--notes", "note", "-p", source, "Work/Mail"},
                           pw + "mail-secret\n").first,
                 0);
        QCOMPARE(m_cli.run({"add", "-q", "-u", "bob", "-p", source, "Top"}, pw + " spaced \n").first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-p", source, "Gone"}, pw + "gone\n").first, 0);
        QCOMPARE(m_cli.run({"rm", "-q", source, "Gone"}, pw).first, 0);

        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kMaster), QString());
        QCOMPARE(c.state().passwordVaults.size(), 1);
        QCOMPARE(c.state().passwordVaults.first().name, QStringLiteral("made-by-keepassxc"));
        QStringList got;
        for (const PasswordEntry& e : c.state().passwordEntries) {
            got.append(e.groupPath + u'>' + e.title + u'|' + e.account + u'|' + e.password + u'|' + e.website + u'|' + e.notes);
        }
        got.sort();
        QCOMPARE(got, (QStringList{">Top|bob| spaced ||", "Work>Mail|alice|mail-secret|https://a.example|note"}));

        // Saved as a vault of this store, it still opens in keepassxc-cli with the module's password,
        // its recycle bin kept as it was.
        c.persist();
        const QString dir = PasswordsModuleStorage::secureDirectory(fx.root());
        const QString file = dir + u'/' + QDir(dir).entryList({"*.kdbx"}, QDir::Files).first();
        const auto [code, xml] = m_cli.run({"export", "-q", "-f", "xml", file}, kMaster.toUtf8() + '\n');
        QCOMPARE(code, 0);
        QCOMPARE(entriesOfExport(xml), (QStringList{">Top|bob| spaced |||", "Recycle Bin>Gone||gone|||",
                                                   "Work>Mail|alice|mail-secret|https://a.example|note|"}));
    }
};

QTEST_GUILESS_MAIN(TestPasswordsInterop)
#include "test_passwords_interop.moc"
