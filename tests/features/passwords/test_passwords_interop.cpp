// ctest-labels: interop
// Vault files against keepassxc-cli: what the program saves opens there with every field, and
// what keepassxc-cli makes imports with every entry.

#include "workspace/workspace_controller.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/peer_process.h"
#include "support/temp_root.h"
#include "support/workspace_fixture.h"

#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QDir>
#include <QJsonDocument>
#include <QJsonArray>
#include <QJsonObject>
#include <QStandardPaths>
#include <QXmlStreamReader>
#include <QtTest>

using namespace vantory;
using vantory::test::TempRoot;
using vantory::test::WorkspaceFixture;

namespace {

// The blank and the non-ASCII letter make a difference in quoting or encoding between the programs
// show up as a failed unlock.
const QString kMaster = QStringLiteral("master pässword");

// Bundles the program path with the configuration directory handed to runPeer. Both fields are
// filled in initTestCase, which has to come before the first run().
struct Cli {
    QString program;
    QString configHome;

    // Exit code and standard output; a hang gives -1, never a test that waits for ever.
    std::pair<int, QByteArray> run(const QStringList& args, const QByteArray& input) const {
        const test::PeerResult result = test::runPeer(program, args, input, configHome);
        // Error output is logged but does not fail the test here, since one caller expects a
        // non-zero code.
        if (result.exitCode != 0) {
            qWarning("%s", result.err.constData());
        }
        return {result.exitCode, result.out};
    }
};

// "Title|UserName|Password|URL|Notes|Tags" of every live entry in a keepassxc-cli XML export,
// with the group path in front.
QStringList entriesOfExport(const QByteArray& xml) {
    // The XML is read as a stream. Group names sit on a stack, the strings of the current entry
    // gather in a map, and a line is written when the entry's end tag arrives.
    QStringList out;
    QXmlStreamReader reader(xml);
    QStringList groups;
    // Old versions are Entry elements nested in the History of a live entry. Without this depth
    // they would be listed as entries of their own and would clear the fields of the entry around
    // them.
    int historyDepth = 0;
    QMap<QString, QString> fields;
    QString key;
    bool inEntry = false;
    while (!reader.atEnd()) {
        reader.readNext();
        const QStringView name = reader.name();
        if (reader.isStartElement()) {
            // The group is pushed without a name and gets it when its Name element follows. That
            // keeps the stack in step with the end tags, where one Group end removes one level.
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
                // Clearing the flag lets a Name that follows the entry be read as a group's name
                // again.
                inEntry = false;
                // The first name on the stack is the root group, which is dropped. An entry in the
                // root therefore begins with ">", one in a group with "Work>".
                QStringList path = groups.mid(1);
                out.append(path.join(u'/') + u'>' + fields.value("Title") + u'|' + fields.value("UserName") + u'|' +
                           fields.value("Password") + u'|' + fields.value("URL") + u'|' + fields.value("Notes") + u'|' +
                           fields.value("Tags"));
            }
        }
    }
    // Sorting makes the comparison independent of the order in which entries stand in the file.
    out.sort();
    return out;
}

// QDir::Time alone lists the newest first and Reversed turns that round, so the last name is the
// most recently changed vault. The result is empty when there is no vault file.
QString vaultFile(const QString& root) {
    const QString dir = PasswordsModuleStorage::secureDirectory(root);
    const QStringList files = QDir(dir).entryList({"*.kdbx"}, QDir::Files, QDir::Time | QDir::Reversed);
    return files.isEmpty() ? QString() : dir + u'/' + files.last();
}

// The pointer leads into the controller's own list, so copy the entry before any call that may
// change that list. With equal titles the first one is returned, and null means there is none.
const PasswordEntry* entryTitled(const WorkspaceController& c, const QString& title) {
    for (const PasswordEntry& e : c.state().passwordEntries) {
        if (e.title == title) return &e;
    }
    return nullptr;
}

// Where two JSON values differ, one line per differing leaf.
void jsonDiff(const QJsonValue& a, const QJsonValue& b, const QString& path, QStringList& out) {
    if (a == b) return;
    if (a.isObject() && b.isObject()) {
        // The keys of both objects are joined, so a key present on one side is compared with an
        // undefined value and reported, whichever side lacks it.
        QStringList keys = a.toObject().keys() + b.toObject().keys();
        keys.removeDuplicates();
        for (const QString& key : keys) jsonDiff(a.toObject().value(key), b.toObject().value(key), path + u'/' + key, out);
        return;
    }
    // Arrays are compared element by element when their sizes agree. Otherwise the lines below
    // report them whole, since positions would no longer correspond.
    if (a.isArray() && b.isArray() && a.toArray().size() == b.toArray().size()) {
        for (qsizetype i = 0; i < a.toArray().size(); ++i) jsonDiff(a.toArray().at(i), b.toArray().at(i), path + u'/' + QString::number(i), out);
        return;
    }
    // The value is wrapped in an object because a QJsonDocument can hold just an object or an
    // array at its top, not a bare string or number.
    out.append(path + QStringLiteral(": ") + QString::fromUtf8(QJsonDocument(QJsonObject{{"v", a}}).toJson(QJsonDocument::Compact)) +
               QStringLiteral(" / ") + QString::fromUtf8(QJsonDocument(QJsonObject{{"v", b}}).toJson(QJsonDocument::Compact)));
}

// Each difference is logged with its path, starting from the given name, and cut to 300 characters
// so that a large value does not flood the test log.
bool sameJson(const QJsonValue& a, const QJsonValue& b, const char* what) {
    QStringList diff;
    jsonDiff(a, b, QString::fromLatin1(what), diff);
    for (const QString& line : diff) qWarning("%s", qPrintable(line.left(300)));
    return diff.isEmpty();
}

// The values are given by position and have to follow the field order of PasswordEntryDraft. A
// draft carries all editable fields, so a test changes one and passes the rest back as they were.
PasswordEntryDraft draftOf(const PasswordEntry& e) {
    return {e.vaultId, e.title, e.account, e.password, e.website, e.notes, e.tags, e.favorite};
}

// Decodes the file directly with the codec, without a controller, which gives access to the
// history items of an entry.
kdbx::Database readVault(const QString& path) {
    QFile file(path);
    file.open(QIODevice::ReadOnly);
    return kdbx::readDatabase(file.readAll(), kMaster);
}

}  // namespace

class TestPasswordsInterop : public QObject {
    Q_OBJECT

private:
    Cli m_cli;
    // Shared by the tests of this class, so each one gives its source database a file name of its
    // own.
    TempRoot m_temp;
    QString m_python;

    // pykeepass's view of everything the database holds.
    QJsonObject full(const QString& path, const QString& password = kMaster) {
        const test::PeerResult result =
            test::runPeer(m_python, {qEnvironmentVariable("VANTORY_TEST_DATA") + QStringLiteral("/kdbx/pykeepass_peer.py"),
                                     QStringLiteral("full"), path, password},
                          {}, m_cli.configHome);
        // A failed run is logged and normally ends as an empty object. Two empty objects would
        // compare as equal, so callers first check that there are entries.
        if (result.exitCode != 0) qWarning("%s", result.err.constData());
        return QJsonDocument::fromJson(result.out).object();
    }
    // Changes the database at the path in place through the Python helper. It adds an entry too: a
    // seeded vault of two has three afterwards. False means the helper exited with an error.
    bool enrich(const QString& path, const QString& password) {
        const test::PeerResult result =
            test::runPeer(m_python, {qEnvironmentVariable("VANTORY_TEST_DATA") + QStringLiteral("/kdbx/pykeepass_peer.py"),
                                     QStringLiteral("enrich"), path, password},
                          {}, m_cli.configHome);
        if (result.exitCode != 0) qWarning("%s", result.err.constData());
        return result.exitCode == 0;
    }

    // A set-up store with one vault of two entries, saved and locked.
    QString seedVault(WorkspaceFixture& fx) {
        // The root has to be configured before load(), as in the other tests here that create a
        // controller.
        fx.configureRoot();
        // This controller ends with the function, so the test has to create its own and unlock it
        // with kMaster.
        WorkspaceController c;
        c.load();
        // On failure QCOMPARE leaves the enclosing function with a plain return, which does not
        // compile in one that returns a QString. The void lambda gives it a place to return from.
        [&] {
            QCOMPARE(c.passwords().setUpMasterPassword(kMaster, kMaster), QString());
            QCOMPARE(c.passwords().createPasswordVault(QStringLiteral("Work"), QString()), QString());
            const QString vault = c.state().activePasswordVaultId;
            // One entry has each field filled and the next leaves website, notes and tags blank,
            // so both cases go through the file.
            QCOMPARE(c.passwords().createPasswordEntry({vault, "Mail", "me", "mail-pw", "https://mail.x", "n", {"a"}, true}), QString());
            QCOMPARE(c.passwords().createPasswordEntry({vault, "Bank", "bo", "bank-pw", QString(), QString(), {}, false}), QString());
            c.persist();
        }();
        return vaultFile(fx.root());
    }

private slots:
    // Qt Test runs this once before the tests and skips them all if it fails, so a missing tool is
    // reported once with its remedy.
    void initTestCase() {
        m_cli.program = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
        QVERIFY2(!m_cli.program.isEmpty(), "keepassxc-cli is missing: install the keepassxc package (scripts/setup does)");
        m_cli.configHome = m_temp.file(QStringLiteral("config"));
        // The search is limited to /usr/bin because the pykeepass package of the system belongs to
        // the system's Python. An interpreter found earlier in PATH, such as one in a virtual
        // environment, might not see it.
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        QVERIFY2(!m_python.isEmpty(), "python3 is missing: install python3-pykeepass (scripts/setup does)");
    }

    // What another KeePass program adds to a vault (attachments, extra fields, history, custom
    // data and icons, auto-type, expiry, groups) survives an edit made here: pykeepass sees the
    // file unchanged but for the edited entry's fields and its new history item.
    void aPeerEnrichedVaultKeepsEverythingThroughAnEdit() {
        WorkspaceFixture fx;
        const QString file = seedVault(fx);
        QVERIFY(enrich(file, kMaster));
        const QJsonObject before = full(file);
        // Two seeded entries and one from the helper. The count also rules out an empty result
        // from a failed read.
        QCOMPARE(before.value("entries").toObject().size(), 3);

        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().unlock(kMaster), QString());
        // Taken as a copy, because the id and the old values are still needed after the update has
        // changed the controller's list.
        const PasswordEntry mail = *entryTitled(c, QStringLiteral("Mail"));
        PasswordEntryDraft edit = draftOf(mail);
        edit.password = QStringLiteral("changed-pw");
        QCOMPARE(c.passwords().updatePasswordEntry(mail.id, edit), QString());
        c.persist();

        const QJsonObject after = full(file);
        // These parts belong to the whole database and not to one entry, so editing Mail must
        // leave them equal.
        for (const char* key : {"customIcons", "metaCustom", "groups", "recycled"}) {
            QVERIFY(sameJson(after.value(key), before.value(key), key));
        }
        const QJsonObject was = before.value("entries").toObject();
        const QJsonObject now = after.value("entries").toObject();
        // keys() returns sorted names, so equal lists mean that no entry was added, lost or given
        // a new id.
        QCOMPARE(now.keys(), was.keys());
        for (const QString& uuid : was.keys()) {
            QJsonObject a = was.value(uuid).toObject();
            QJsonObject b = now.value(uuid).toObject();
            // The entry's id in the program is the same text as its key in the peer's report,
            // which is how the edited entry is told from the others.
            if (uuid != mail.id) {
                QVERIFY(sameJson(b, a, "entry"));
                continue;
            }
            // The edited entry: its previous version is the newest history item.
            QJsonArray history = b.value("history").toArray();
            // One edit followed by one save must add exactly one history item, not one for each
            // step.
            QCOMPARE(history.size(), a.value("history").toArray().size() + 1);
            // A history item is reported without a history or a path of its own, so both are taken
            // out of the earlier state before comparing.
            QJsonObject previous = a;
            previous.remove("history");
            previous.remove("path");
            QCOMPARE(history.last().toObject(), previous);
            // With the new item removed, the older ones must be the same and in the same order.
            history.removeLast();
            QCOMPARE(history, a.value("history").toArray());
            QCOMPARE(b.value("strings").toObject().value("Password").toString(), QStringLiteral("changed-pw"));
            QJsonObject strings = b.value("strings").toObject();
            // Putting the old password back lets all strings be compared at once, so an extra
            // field that was lost or altered by the edit would show here.
            strings["Password"] = a.value("strings").toObject().value("Password");
            QCOMPARE(strings, a.value("strings").toObject());
            for (const char* key : {"attachments", "autotype", "customIcon", "expiry", "expires", "tags", "ctime", "path", "icon"}) {
                QVERIFY(sameJson(b.value(key), a.value(key), key));
            }
            // Just the other program's key is compared, so further custom data on the edited entry
            // does not fail the test.
            QJsonObject custom = b.value("custom").toObject();
            QCOMPARE(custom.value("peer.plugin"), a.value("custom").toObject().value("peer.plugin"));
        }
    }

    // keepassxc-cli changes a vault while the program holds it unlocked. A save with nothing
    // pending there leaves the file alone and shows the change; an edit made here lands on top
    // of the other program's, whose version of the entry both edited stays in its history.
    void changesMadeElsewhereWhileUnlockedAreKept() {
        WorkspaceFixture fx;
        const QString file = seedVault(fx);
        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().unlock(kMaster), QString());
        // keepassxc-cli reads its answers from standard input line by line: first the database
        // password, then, for an add with -p, the new entry's password.
        const QByteArray pw = kMaster.toUtf8() + '\n';
        QCOMPARE(m_cli.run({"add", "-q", "-u", "peer", "-p", file, "Peer added"}, pw + "peer-pw\n").first, 0);
        // Taken after the other program has written, so an equal stamp after persist() shows that
        // the file was not written again.
        const StorageFs::Stamp peerStamp = StorageFs::stampOf(file);
        c.persist();
        QCOMPARE(StorageFs::stampOf(file), peerStamp);
        // Leaving the file alone must not mean ignoring it: the new entry has to appear in the
        // state although nothing was saved.
        QVERIFY(entryTitled(c, QStringLiteral("Peer added")) != nullptr);

        // The copy is made before the other program edits the entry, so the draft built from it
        // still carries the account "me".
        const PasswordEntry mail = *entryTitled(c, QStringLiteral("Mail"));
        QCOMPARE(m_cli.run({"edit", "-q", "-u", "peer-user", file, "Mail"}, pw).first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-p", file, "Peer two"}, pw + "two-pw\n").first, 0);
        PasswordEntryDraft edit = draftOf(mail);
        edit.password = QStringLiteral("ours-pw");
        // The draft says "me" and "ours-pw" while the file now says "peer-user" and "mail-pw". The
        // account is unchanged on this side, so the other program's value has to win, and the
        // password changed here replaces the old one.
        QCOMPARE(c.passwords().updatePasswordEntry(mail.id, edit), QString());
        c.persist();

        const auto [code, xml] = m_cli.run({"export", "-q", "-f", "xml", file}, pw);
        QCOMPARE(code, 0);
        // Mail combines both edits: "peer-user" from the other program and "ours-pw" from here.
        // "Peer two" was added after the last load and must survive the save too.
        QCOMPARE(entriesOfExport(xml), (QStringList{">Bank|bo|bank-pw|||", ">Mail|peer-user|ours-pw|https://mail.x|n|a",
                                                    ">Peer added|peer|peer-pw|||", ">Peer two||two-pw|||"}));
        const kdbx::Database db = readVault(file);
        // The entry's id is the Base64 text of its KeePass UUID, so it can be decoded and looked
        // up in the file.
        const kdbx::Entry* saved = db.root.findEntry(*kdbx::uuidFromBase64(mail.id));
        QVERIFY(saved != nullptr && !saved->history.empty());
        // The newest history item is the state just before the merge, "peer-user" with "mail-pw".
        // Had the version loaded earlier been stored instead, the account would read "me".
        QCOMPARE(saved->history.back().string(kdbx::fields::kUserName), QStringLiteral("peer-user"));
        QCOMPARE(saved->history.back().string(kdbx::fields::kPassword), QStringLiteral("mail-pw"));
        // The page shows the file as it now is.
        QCOMPARE(entryTitled(c, QStringLiteral("Mail"))->account, QStringLiteral("peer-user"));
        QVERIFY(entryTitled(c, QStringLiteral("Peer two")) != nullptr);
        // Mail, Bank and the two added by the other program. A merge that duplicated the entry
        // edited on both sides would give five.
        QCOMPARE(c.state().passwordEntries.size(), 4);
    }

    // An imported database keeps all it holds in the vault file the store writes for it.
    void anImportKeepsEverythingTheDatabaseHolds() {
        const QString source = m_temp.file(QStringLiteral("rich-source.kdbx"));
        const QByteArray pw = "source pw\n";
        // The password is sent twice because db-create asks for it and then for a repeat.
        QCOMPARE(m_cli.run({"db-create", "-q", "-p", source}, pw + pw).first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-u", "alice", "-p", source, "Top"}, pw + "top-pw\n").first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-u", "bob", "-p", source, "Other"}, pw + "other-pw\n").first, 0);
        // Removing an entry moves it to the recycle bin, so the import has a recycled entry to
        // keep.
        QCOMPARE(m_cli.run({"rm", "-q", source, "Top"}, pw).first, 0);
        QVERIFY(enrich(source, QStringLiteral("source pw")));

        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        // The source is opened with its own password, while kMaster is the password of the store.
        // No master password was set up before, so the import has to work on a store that has none
        // yet.
        QCOMPARE(c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kMaster), QString());
        c.persist();
        const QJsonObject was = full(source, QStringLiteral("source pw"));
        // Read with the default kMaster, so this also shows that the vault was written under the
        // store's password and not the source's.
        const QJsonObject now = full(vaultFile(fx.root()));
        // Without this check two failed reads would both be empty, and the comparisons below would
        // pass.
        QVERIFY(!was.value("entries").toObject().isEmpty());
        for (const char* key : {"customIcons", "metaCustom", "groups", "recycled", "entries"}) {
            QVERIFY(sameJson(now.value(key), was.value(key), key));
        }
    }

    void keepassxcOpensOurVaultWithEveryField() {
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().setUpMasterPassword(kMaster, kMaster), QString());
        QCOMPARE(c.passwords().createPasswordVault(QStringLiteral("Work"), QStringLiteral("desc")), QString());
        const QString vault = c.state().activePasswordVaultId;
        // The values are chosen to be easily damaged: a title that is not ASCII, a password with
        // blanks at both ends and notes with a line break. Each has to arrive unchanged.
        PasswordEntryDraft mail{vault, QStringLiteral("Mail 邮箱"), QStringLiteral("me@x.org"), QStringLiteral(" pw with blanks "),
                                QStringLiteral("https://mail.x.org"), QStringLiteral("n1\nn2"), {QStringLiteral("a"), QStringLiteral("b")}, true};
        QCOMPARE(c.passwords().createPasswordEntry(mail), QString());
        PasswordEntryDraft bank{vault, QStringLiteral("Bank"), QString(), QStringLiteral("p;2"), QString(), QString(), {}, false};
        QCOMPARE(c.passwords().createPasswordEntry(bank), QString());
        c.persist();

        const QStringList files = QDir(PasswordsModuleStorage::secureDirectory(fx.root())).entryList({"*.kdbx"}, QDir::Files);
        // Both entries belong to one vault, so there must be a single file, and first() below
        // cannot pick the wrong one.
        QCOMPARE(files.size(), 1);
        const QString file = PasswordsModuleStorage::secureDirectory(fx.root()) + u'/' + files.first();
        const auto [code, xml] = m_cli.run({QStringLiteral("export"), QStringLiteral("-q"), QStringLiteral("-f"),
                                            QStringLiteral("xml"), file},
                                           kMaster.toUtf8() + '\n');
        QCOMPARE(code, 0);
        // Blank fields come out empty, as for Bank, and the two tags are joined by a comma. Mail
        // is a favourite, but that must not turn up as a further tag.
        QCOMPARE(entriesOfExport(xml), (QStringList{">Bank||p;2|||", ">Mail 邮箱|me@x.org| pw with blanks |https://mail.x.org|n1\nn2|a,b"}));
        // A wrong password has to be refused, so the export above worked because of the password
        // it was given.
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
        // The blanks round the password must survive both the import and the later save.
        QCOMPARE(m_cli.run({"add", "-q", "-u", "bob", "-p", source, "Top"}, pw + " spaced \n").first, 0);
        QCOMPARE(m_cli.run({"add", "-q", "-p", source, "Gone"}, pw + "gone\n").first, 0);
        // This leaves Gone in the recycle bin, where it must be hidden from the list but stay in
        // the file.
        QCOMPARE(m_cli.run({"rm", "-q", source, "Gone"}, pw).first, 0);

        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        QCOMPARE(c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kMaster), QString());
        QCOMPARE(c.state().passwordVaults.size(), 1);
        // The vault takes its name from the source file, without the extension.
        QCOMPARE(c.state().passwordVaults.first().name, QStringLiteral("made-by-keepassxc"));
        QStringList got;
        for (const PasswordEntry& e : c.state().passwordEntries) {
            // The line has the same shape as one from entriesOfExport but without the tags, and it
            // is built from the program's own state.
            got.append(e.groupPath + u'>' + e.title + u'|' + e.account + u'|' + e.password + u'|' + e.website + u'|' + e.notes);
        }
        got.sort();
        // Top sits in the root group, so its group path is empty. Gone is missing because recycled
        // entries are not listed.
        QCOMPARE(got, (QStringList{">Top|bob| spaced ||", "Work>Mail|alice|mail-secret|https://a.example|note"}));

        // Saved as a vault of this store, it still opens in keepassxc-cli with the module's password,
        // its recycle bin kept as it was.
        c.persist();
        const QString dir = PasswordsModuleStorage::secureDirectory(fx.root());
        const QString file = dir + u'/' + QDir(dir).entryList({"*.kdbx"}, QDir::Files).first();
        const auto [code, xml] = m_cli.run({"export", "-q", "-f", "xml", file}, kMaster.toUtf8() + '\n');
        QCOMPARE(code, 0);
        // The lines end with one more "|" than those above because the export listing adds the
        // tags, which are empty here. Gone is back in this list, still inside the recycle bin.
        QCOMPARE(entriesOfExport(xml), (QStringList{">Top|bob| spaced |||", "Recycle Bin>Gone||gone|||",
                                                   "Work>Mail|alice|mail-secret|https://a.example|note|"}));
    }

    // A database that also needs a key file fails like a wrong password; the message says both.
    void aDatabaseWithAKeyFileIsNamedAsSuch() {
        const QString source = m_temp.file(QStringLiteral("with-key-file.kdbx"));
        const QByteArray pw = "source pw\n";
        // The key file is created along with the database, so the password alone no longer opens
        // it.
        QCOMPARE(m_cli.run({"db-create", "-q", "--set-key-file", m_temp.file(QStringLiteral("key.keyx")), "-p", source},
                           pw + pw).first,
                 0);
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        // The password given is the right one, so the error comes from the key file that was not
        // supplied.
        const QString error = c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kMaster);
        QVERIFY2(error.contains(QStringLiteral("可能需要密钥文件")), qPrintable(error));
        // A failed import must leave the store as it was: no vault in the state, and no index file
        // that would make it look set up.
        QVERIFY(c.state().passwordVaults.isEmpty());
        QVERIFY(!QFileInfo::exists(PasswordsModuleStorage::indexFile(fx.root())));
    }
};

QTEST_GUILESS_MAIN(TestPasswordsInterop)
#include "test_passwords_interop.moc"
