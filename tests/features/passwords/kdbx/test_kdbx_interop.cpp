// ctest-labels: interop
//
// The codec against real peers: databases made by keepassxc-cli and pykeepass open with every
// field right, and every database we write opens in both with every field right.

#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"
#include "features/passwords/kdbx/kdbx_test_support.h"
#include "support/peer_process.h"
#include "support/temp_root.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QStandardPaths>
#include <QtTest>

using namespace vantory;
using namespace vantory::kdbx;
using namespace vantory::kdbx::test;

using vantory::test::PeerResult;
using vantory::test::runPeer;

namespace {

// The space and the non-ASCII letter are deliberate test input: the password reaches keepassxc-cli
// as UTF-8 bytes on stdin and the Python script as a command-line argument, so both routes have to
// carry it unchanged.
const QString kPassword = QStringLiteral("interop pässword 42");

// An unset VANTORY_TEST_DATA reads as an empty string, which would turn the result into a path
// from the filesystem root.
QString dataPath(const QString& relative) { return qEnvironmentVariable("VANTORY_TEST_DATA") + u'/' + relative; }

// Qt::ISODate leaves out milliseconds and the UTC conversion gives the trailing Z, so times are
// compared as text at whole-second precision, such as 2024-05-04T02:20:00Z.
QString isoOf(const QDateTime& time) { return time.toUTC().toString(Qt::ISODate); }

// Depth-first search that checks a group's own entries before its subgroups. The result points
// into the tree passed in, so it is valid only while that tree lives and its entry lists stay
// unchanged. Items in an entry's history share its UUID but are not searched, so the current entry
// is what comes back. Returns nullptr when the UUID is absent.
const Entry* findEntry(const Group& group, const QUuid& uuid) {
    for (const Entry& entry : group.entries) {
        if (entry.uuid == uuid) return &entry;
    }
    for (const Group& child : group.groups) {
        if (const Entry* found = findEntry(child, uuid)) return found;
    }
    return nullptr;
}

// Names of the groups between the root and the entry, without the root's own name. An entry
// directly in the root gives an empty list, and so does a UUID that is not in the tree, so the
// tests look the entry up with findEntry first.
QStringList pathOf(const Group& root, const QUuid& entry) {
    QStringList path;
    // A std::function rather than auto, because the lambda has to call itself by name.
    std::function<bool(const Group&)> walk = [&](const Group& group) {
        for (const Entry& e : group.entries) {
            if (e.uuid == entry) return true;
        }
        for (const Group& child : group.groups) {
            // The name goes on before the descent and comes off again only if the subtree lacks
            // the entry. On a hit the early return skips removeLast, so the list is left holding
            // the full path: for an entry in Deep below Work, first Work, then Deep.
            path.append(child.name);
            if (walk(child)) return true;
            path.removeLast();
        }
        return false;
    };
    walk(root);
    return path;
}

// A value that is not an array yields an empty list, and an element that is not a string yields an
// empty string, so a missing JSON key shows up as a failed comparison rather than a crash.
QStringList jsonStrings(const QJsonValue& value) {
    QStringList out;
    for (const QJsonValue& v : value.toArray()) out.append(v.toString());
    return out;
}

// The hand-written XML that keepassxc-cli imports: history with protected values, unicode, tags.
const char* const kImportXml = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>
<KeePassFile>
  <Meta>
    <Generator>hand</Generator>
    <DatabaseName>导入 Vault</DatabaseName>
    <DatabaseDescription>from XML</DatabaseDescription>
  </Meta>
  <Root>
    <Group>
      <UUID>AQIDBAUGBwgJCgsMDQ4PEA==</UUID>
      <Name>Imported</Name>
      <Entry>
        <UUID>ERERERERERERERERERERAQ==</UUID>
        <Tags>web;工作</Tags>
        <Times>
          <CreationTime>2023-01-02T03:04:05Z</CreationTime>
          <LastModificationTime>2024-05-04T02:20:00Z</LastModificationTime>
          <LastAccessTime>2024-06-01T00:00:00Z</LastAccessTime>
          <ExpiryTime>2030-01-01T00:00:00Z</ExpiryTime>
          <Expires>False</Expires>
          <UsageCount>3</UsageCount>
        </Times>
        <String><Key>Title</Key><Value>Bank 银行</Value></String>
        <String><Key>UserName</Key><Value>alice</Value></String>
        <String><Key>Password</Key><Value ProtectInMemory="True">now-🔐-pass</Value></String>
        <String><Key>URL</Key><Value>https://bank.example</Value></String>
        <String><Key>Notes</Key><Value>first line
second line</Value></String>
        <String><Key>PIN</Key><Value ProtectInMemory="True">4321</Value></String>
        <History>
          <Entry>
            <UUID>ERERERERERERERERERERAQ==</UUID>
            <Times><LastModificationTime>2023-01-02T03:04:05Z</LastModificationTime></Times>
            <String><Key>Title</Key><Value>Bank 银行</Value></String>
            <String><Key>Password</Key><Value ProtectInMemory="True">old-密码-1</Value></String>
          </Entry>
          <Entry>
            <UUID>ERERERERERERERERERERAQ==</UUID>
            <Times><LastModificationTime>2023-06-02T03:04:05Z</LastModificationTime></Times>
            <String><Key>Title</Key><Value>Bank 银行</Value></String>
            <String><Key>Password</Key><Value ProtectInMemory="True">old-密码-2</Value></String>
          </Entry>
        </History>
      </Entry>
      <Group>
        <UUID>AgIDBAUGBwgJCgsMDQ4PEA==</UUID>
        <Name>Sub 子组</Name>
        <Entry>
          <UUID>IiIiIiIiIiIiIiIiIiIiAg==</UUID>
          <String><Key>Title</Key><Value>Inner</Value></String>
          <String><Key>Password</Key><Value ProtectInMemory="True">inner-pass</Value></String>
        </Entry>
      </Group>
    </Group>
  </Root>
</KeePassFile>
)";

// A database shaped like a vault file of the password store.
Database vaultDatabase() {
    // Seven seconds later than the creation time given to the SSH entry below, so mixing up the
    // entry's time with the database's time shows in the comparisons.
    const QDateTime now = at(2024, 5, 4, 2, 20, 7);
    Database db = Database::createVault(QStringLiteral("工作 Vault"), now);
    db.setDescription(QStringLiteral("团队共享"), now);
    Group work = Group::create(Database::randomUuid(db.usedUuids()), QStringLiteral("Servers"), 48, now);
    Entry ssh = Entry::create(Database::randomUuid(db.usedUuids()), at(2024, 5, 4, 2, 20, 0));
    ssh.setString(fields::kTitle, QStringLiteral("SSH 跳板"));
    ssh.setString(fields::kUserName, QStringLiteral("root"));
    // The last argument marks the field as protected. The other fields of this entry leave it out,
    // so the tests can check that the flag survives per field.
    ssh.setString(fields::kPassword, QStringLiteral("p@ss 🔑 密码"), true);
    ssh.setString(fields::kUrl, QStringLiteral("ssh://jump.example"));
    ssh.setString(fields::kNotes, QStringLiteral("多行\n备注"));
    ssh.tags = {QStringLiteral("infra"), QStringLiteral("生产")};
    ssh.customData.set(QStringLiteral("orvane.favorite"), QStringLiteral("true"), now);
    ssh.customData.set(QStringLiteral("orvane.updatedAt"), QStringLiteral("2024-05-04 10:20"), now);
    // A custom data item with an empty value: the peer has to keep the key even though there is
    // nothing in it.
    ssh.customData.set(QStringLiteral("orvane.lastUsedAt"), QString(), now);
    // The copy is taken before anything is added to ssh.history, so the older version carries the
    // same UUID and fields but no history of its own. Only its password is then changed.
    Entry older = ssh;
    older.setString(fields::kPassword, QStringLiteral("previous-密码"), true);
    ssh.history.push_back(older);
    // The group stores a copy, so changes made to ssh after this line would not reach the
    // database. The same holds for work on the next line.
    work.entries.push_back(ssh);
    // Inserted at the front, so Servers comes before the groups that createVault has already made.
    db.root.groups.insert(db.root.groups.begin(), work);
    Entry plain = Entry::create(Database::randomUuid(db.usedUuids()), now);
    plain.setString(fields::kTitle, QStringLiteral("Wiki"));
    plain.setString(fields::kUserName, QStringLiteral("me"));
    plain.setString(fields::kPassword, QStringLiteral("wiki-pass"), true);
    // URL and Notes are set but empty. keepassxc may drop such fields when it writes, and the
    // comparisons below make room for that.
    plain.setString(fields::kUrl, QString());
    plain.setString(fields::kNotes, QString());
    plain.customData.set(QStringLiteral("orvane.favorite"), QStringLiteral("false"), now);
    db.root.entries.push_back(plain);
    return db;
}

}  // namespace

// Qt Test runs initTestCase first and then the other private slots, and skips them if initTestCase
// fails, so the tests can rely on both program paths being set. The tests share one temporary root
// but use different file names in it, so none depends on a file another has left behind.
class TestKdbxInterop : public QObject {
    Q_OBJECT

private:
    vantory::test::TempRoot m_temp;
    QString m_cli;
    QString m_python;

    // The input bytes become the program's stdin. keepassxc-cli reads its passwords there, one per
    // line, so callers have to supply them in the order the command asks for them.
    PeerResult cli(const QStringList& args, const QByteArray& input) {
        return runPeer(m_cli, args, input, m_temp.file(QStringLiteral("config")));
    }
    // Runs the peer script with the given arguments and no stdin, which is why the database
    // password is passed as an argument here.
    PeerResult py(const QStringList& args) {
        return runPeer(m_python, QStringList{dataPath(QStringLiteral("kdbx/pykeepass_peer.py"))} + args, {}, m_temp.file(QStringLiteral("config")));
    }

private slots:
    void initTestCase() {
        m_cli = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
        // Debian's interpreter carries the pykeepass package; a python earlier on PATH may not.
        m_python = QStandardPaths::findExecutable(QStringLiteral("python3"), {QStringLiteral("/usr/bin")});
        // The fallback covers systems without an interpreter in /usr/bin. Whichever one is chosen,
        // the import probe below decides whether it is usable.
        if (m_python.isEmpty()) m_python = QStandardPaths::findExecutable(QStringLiteral("python3"));
        QVERIFY2(!m_cli.isEmpty(), "keepassxc-cli is missing: install the keepassxc package (scripts/setup does)");
        QVERIFY2(!m_python.isEmpty(), "python3 is missing: install python3-pykeepass (scripts/setup does)");
        // Finding python3 does not prove that the package is installed for it, so the chosen
        // interpreter is asked to import it. Without this, a missing package would surface later
        // as a failure of some database test.
        const PeerResult probe = runPeer(m_python, {QStringLiteral("-c"), QStringLiteral("import pykeepass")}, {}, m_temp.path());
        QVERIFY2(probe.exitCode == 0, "pykeepass is missing: install python3-pykeepass (scripts/setup does)");
    }

    // The variant is the word handed to the Python script, and the other columns are what our
    // reader must then find in the file header. The enums travel as int, and the test casts the
    // decoded values the same way. Between them the rows cover three key derivations, two ciphers,
    // and the payload with and without gzip.
    void readsPykeepassDatabases_data() {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<int>("kdf");
        QTest::addColumn<int>("cipher");
        QTest::addColumn<bool>("gzip");
        QTest::newRow("argon2id") << "argon2id" << int(KdfKind::Argon2id) << int(Cipher::Aes256) << true;
        QTest::newRow("argon2d") << "argon2d" << int(KdfKind::Argon2d) << int(Cipher::Aes256) << true;
        QTest::newRow("aes-kdf") << "aeskdf" << int(KdfKind::AesKdf) << int(Cipher::Aes256) << true;
        QTest::newRow("chacha20") << "chacha20" << int(KdfKind::Argon2id) << int(Cipher::ChaCha20) << true;
        QTest::newRow("uncompressed") << "nogzip" << int(KdfKind::Argon2d) << int(Cipher::Aes256) << false;
    }

    void readsPykeepassDatabases() {
        QFETCH(QString, variant);
        QFETCH(int, kdf);
        QFETCH(int, cipher);
        QFETCH(bool, gzip);
        // The variant is part of the name, so a row cannot pass by reading the file of the row
        // before it.
        const QString path = m_temp.file(QStringLiteral("py-%1.kdbx").arg(variant));
        const PeerResult made = py({QStringLiteral("make"), path, kPassword, variant});
        QVERIFY2(made.exitCode == 0, made.err.constData());
        // A second run reads the file back through pykeepass. Most expected values below come from
        // this dump, so the comparison is between two independent readers of the same bytes.
        const PeerResult dumped = py({QStringLiteral("dump"), path, kPassword});
        QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
        const QJsonObject peer = QJsonDocument::fromJson(dumped.out).object();

        // The peer was given a full path, while TempRoot::read takes a name within the temporary
        // root, hence the step back to the bare file name.
        const Database db = readDatabase(m_temp.read(QFileInfo(path).fileName()), kPassword);
        QCOMPARE(db.format.majorVersion, 4);
        QCOMPARE(int(db.format.kdf.kind), kdf);
        QCOMPARE(int(db.format.cipher), cipher);
        QCOMPARE(db.format.gzip, gzip);
        QCOMPARE(db.meta.databaseName, QStringLiteral("Peer 数据库"));
        QCOMPARE(db.meta.databaseDescription, peer["description"].toString());
        QCOMPARE(db.root.name, QStringLiteral("Peer Root"));
        // QVERIFY returns from the test on failure, so the dereference on the next line is reached
        // only with a recycle bin present.
        QVERIFY(db.recycleBin() != nullptr);
        QCOMPARE(db.recycleBin()->name, peer["recycleBin"].toString());

        const QJsonArray entries = peer["entries"].toArray();
        QCOMPARE(entries.size(), 4);
        for (const QJsonValue& value : entries) {
            const QJsonObject e = value.toObject();
            const QUuid uuid = *uuidFromBase64(e["uuid"].toString());
            const Entry* entry = findEntry(db.root, uuid);
            QVERIFY2(entry != nullptr, qPrintable(e["uuid"].toString()));
            QCOMPARE(pathOf(db.root, uuid), jsonStrings(e["groupPath"]));
            const QJsonObject strings = e["strings"].toObject();
            // Comparing the counts first catches fields that only our side has. The loop after it
            // walks the peer's keys and would miss them.
            QCOMPARE(entry->strings.size(), strings.size());
            for (auto it = strings.begin(); it != strings.end(); ++it) {
                const StringField* f = entry->findString(it.key());
                QVERIFY2(f != nullptr, qPrintable(it.key()));
                QCOMPARE(f->value, it.value().toObject()["value"].toString());
                QCOMPARE(f->isProtected, it.value().toObject()["protected"].toBool());
            }
            QCOMPARE(entry->tags, jsonStrings(e["tags"]));
            QCOMPARE(isoOf(entry->times.lastModification), e["mtime"].toString());
            QCOMPARE(isoOf(entry->times.lastAccess), e["atime"].toString());
            QCOMPARE(isoOf(entry->times.creation), e["ctime"].toString());
            const QJsonArray custom = e["custom"].toArray();
            QCOMPARE(entry->customData.items.size(), custom.size());
            for (const QJsonValue& item : custom) {
                // Comparing against a filled optional separates a missing key from a key with an
                // empty value.
                QCOMPARE(entry->customData.value(item["key"].toString()), std::optional<QString>(item["value"].toString()));
            }
            const QJsonArray history = e["history"].toArray();
            QCOMPARE(qsizetype(entry->history.size()), history.size());
            // History is compared position by position, so order counts as well as content. The
            // size check before the loop keeps the index in range on both sides.
            for (qsizetype i = 0; i < history.size(); ++i) {
                QCOMPARE(entry->history[std::size_t(i)].string(fields::kPassword), history[i]["password"].toString());
            }
        }
        QStringList visible;
        // With true as the last argument the walk leaves out the recycle bin. That is why three
        // titles are expected here although the dump lists four entries. The order also shows that
        // entries in the root come before those in subgroups.
        db.forEachEntry([&](const Entry& entry, const QStringList&) { visible.append(entry.string(fields::kTitle)); }, true);
        QCOMPARE(visible, (QStringList{"Root entry", "Mail 邮箱", "Deep"}));
    }

    void pykeepassReadsOurDatabases() {
        const Database db = richDatabase();
        m_temp.write(QStringLiteral("ours-py.kdbx"), writeDatabase(db, kPassword));
        const QString path = m_temp.file(QStringLiteral("ours-py.kdbx"));
        const PeerResult dumped = py({QStringLiteral("dump"), path, kPassword});
        QVERIFY2(dumped.exitCode == 0, dumped.err.constData());
        const QJsonObject peer = QJsonDocument::fromJson(dumped.out).object();
        // Our writer produces version 4.1, the format that has times on custom data items. The
        // item check further down needs them.
        QCOMPARE(peer["version"].toArray(), (QJsonArray{4, 1}));
        QCOMPARE(peer["cipher"].toString(), QStringLiteral("aes256"));
        QCOMPARE(peer["name"].toString(), db.meta.databaseName);
        QCOMPARE(peer["description"].toString(), db.meta.databaseDescription);
        QCOMPARE(peer["root"].toString(), db.root.name);
        // The dump gives icon numbers as text, so they are compared as strings.
        QCOMPARE(peer["rootIcon"].toString(), QStringLiteral("49"));
        QCOMPARE(peer["recycleBin"].toString(), QStringLiteral("Recycle Bin"));
        QCOMPARE(peer["recycleBinIcon"].toString(), QStringLiteral("43"));
        // Paths leave out the root and list a parent before its child, so this one line checks
        // both the nesting and the order of the groups.
        QCOMPARE(jsonStrings(peer["groups"]), (QStringList{"Work 工作", "Work 工作/Deep", "Recycle Bin"}));

        const QJsonArray entries = peer["entries"].toArray();
        QCOMPARE(entries.size(), 4);
        for (const QJsonValue& value : entries) {
            const QJsonObject e = value.toObject();
            const QUuid uuid = *uuidFromBase64(e["uuid"].toString());
            const Entry* entry = findEntry(db.root, uuid);
            QVERIFY(entry != nullptr);
            QCOMPARE(jsonStrings(e["groupPath"]), pathOf(db.root, uuid));
            const QJsonObject strings = e["strings"].toObject();
            // A key missing from the JSON reads as an empty, unprotected string, which would match
            // an empty field of ours. The equal counts are what rules that out.
            QCOMPARE(strings.size(), entry->strings.size());
            for (const StringField& f : entry->strings) {
                QCOMPARE(strings[f.key]["value"].toString(), f.value);
                QCOMPARE(strings[f.key]["protected"].toBool(), f.isProtected);
            }
            QCOMPARE(jsonStrings(e["tags"]), entry->tags);
            QCOMPARE(e["mtime"].toString(), isoOf(entry->times.lastModification));
            QCOMPARE(e["ctime"].toString(), isoOf(entry->times.creation));
            const QJsonArray custom = e["custom"].toArray();
            QCOMPARE(custom.size(), entry->customData.items.size());
            // Custom items are matched by position here, so the peer must see them in the order in
            // which we wrote them.
            for (qsizetype i = 0; i < custom.size(); ++i) {
                const CustomDataItem& item = entry->customData.items[i];
                QCOMPARE(custom[i]["key"].toString(), item.key);
                QCOMPARE(custom[i]["value"].toString(), item.value);
                // The text goes back through the codec's own decodeTime, so this compares points
                // in time and not spellings.
                QCOMPARE(detail::decodeTime(custom[i]["lastModified"].toString()), item.lastModified);
            }
            const QJsonArray history = e["history"].toArray();
            QCOMPARE(history.size(), qsizetype(entry->history.size()));
            for (qsizetype i = 0; i < history.size(); ++i) {
                QCOMPARE(history[i]["password"].toString(), entry->history[std::size_t(i)].string(fields::kPassword));
            }
        }
        const PeerResult wrong = py({QStringLiteral("dump"), path, QStringLiteral("wrong")});
        // The script reports a wrong password with its own exit code. Asking for exactly 3 keeps
        // an unrelated failure, such as an uncaught Python exception with exit code 1, from
        // passing as a rejected password.
        QCOMPARE(wrong.exitCode, 3);
    }

    void readsKeepassxcDatabases() {
        // db-create alone: the format 3.1 default.
        const QString created = m_temp.file(QStringLiteral("kx-created.kdbx"));
        // Setting a new password takes two lines, the password and its repeat. Opening an existing
        // database takes one.
        const QByteArray twice = kPassword.toUtf8() + '\n' + kPassword.toUtf8() + '\n';
        const QByteArray once = kPassword.toUtf8() + '\n';
        PeerResult r = cli({QStringLiteral("db-create"), QStringLiteral("-q"), QStringLiteral("-p"), created}, twice);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        Database db = readDatabase(m_temp.read(QStringLiteral("kx-created.kdbx")), kPassword);
        QCOMPARE(db.format.majorVersion, 3);
        QCOMPARE(db.format.minorVersion, 1);
        QCOMPARE(db.format.kdf.kind, KdfKind::AesKdf);
        QCOMPARE(db.format.innerStream, InnerStreamKind::Salsa20);
        QVERIFY(db.root.entries.empty());

        // Groups, entries and the recycle bin, built entry by entry.
        r = cli({QStringLiteral("mkdir"), QStringLiteral("-q"), created, QStringLiteral("Work 工作")}, once);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // The first stdin line unlocks the database and the second becomes the password of the new
        // entry, so swapping them would make the unlock fail. The notes argument holds a real line
        // break.
        r = cli({QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("user ü"), QStringLiteral("--url"),
                 QStringLiteral("https://mail.example"), QStringLiteral("--notes"), QStringLiteral("n1\nn2"), QStringLiteral("-p"), created,
                 QStringLiteral("Work 工作/Mail 邮箱")},
                once + QByteArray("mail-密码-1\n"));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        r = cli({QStringLiteral("add"), QStringLiteral("-q"), QStringLiteral("-u"), QStringLiteral("bye"), QStringLiteral("-p"), created,
                 QStringLiteral("Gone")},
                once + QByteArray("gone-pass\n"));
        QVERIFY2(r.exitCode == 0, r.err.constData());
        // Removing an entry moves it to the recycle bin instead of erasing it, which gives the
        // file a bin for our reader to find. The checks below look for the entry there with its
        // password intact.
        r = cli({QStringLiteral("rm"), QStringLiteral("-q"), created, QStringLiteral("Gone")}, once);
        QVERIFY2(r.exitCode == 0, r.err.constData());

        db = readDatabase(m_temp.read(QStringLiteral("kx-created.kdbx")), kPassword);
        QVERIFY(db.recycleBin() != nullptr);
        QCOMPARE(db.recycleBin()->entries.size(), std::size_t(1));
        QCOMPARE(db.recycleBin()->entries.front().string(fields::kPassword), QStringLiteral("gone-pass"));
        QStringList seen;
        db.forEachEntry([&](const Entry& entry, const QStringList& path) {
            // Path and fields are joined into one line per entry, so the single comparison below
            // checks the number of entries, their place and their text together. Gone must not
            // appear, because the walk skips the recycle bin.
            seen.append(path.join(u'/') + u'|' + entry.string(fields::kTitle) + u'|' + entry.string(fields::kUserName) + u'|'
                        + entry.string(fields::kPassword) + u'|' + entry.string(fields::kUrl) + u'|' + entry.string(fields::kNotes));
            QVERIFY(entry.findString(fields::kPassword)->isProtected);
        }, true);
        QCOMPARE(seen, QStringList{QStringLiteral("Work 工作|Mail 邮箱|user ü|mail-密码-1|https://mail.example|n1\nn2")});
    }

    void readsKeepassxcImport() {
        m_temp.write(QStringLiteral("import.xml"), kImportXml);
        const QString imported = m_temp.file(QStringLiteral("kx-import.kdbx"));
        // The import creates a new database, so its password is entered and then repeated.
        const QByteArray twice = kPassword.toUtf8() + '\n' + kPassword.toUtf8() + '\n';
        const PeerResult r = cli({QStringLiteral("import"), QStringLiteral("-q"), QStringLiteral("-p"), m_temp.file(QStringLiteral("import.xml")), imported}, twice);
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray bytes = m_temp.read(QStringLiteral("kx-import.kdbx"));
        const Database db = readDatabase(bytes, kPassword);
        QCOMPARE(db.format.majorVersion, 3);
        QCOMPARE(db.meta.databaseName, QStringLiteral("导入 Vault"));
        QCOMPARE(db.meta.databaseDescription, QStringLiteral("from XML"));
        QCOMPARE(db.root.name, QStringLiteral("Imported"));
        // The import keeps the UUIDs of the XML, so entries can be looked up by the values written
        // there.
        const Entry* bank = findEntry(db.root, *uuidFromBase64(QStringLiteral("ERERERERERERERERERERAQ==")));
        QVERIFY(bank != nullptr);
        QCOMPARE(bank->string(fields::kTitle), QStringLiteral("Bank 银行"));
        QCOMPARE(bank->string(fields::kUserName), QStringLiteral("alice"));
        QCOMPARE(bank->string(fields::kPassword), QStringLiteral("now-🔐-pass"));
        QCOMPARE(bank->string(fields::kUrl), QStringLiteral("https://bank.example"));
        QCOMPARE(bank->string(fields::kNotes), QStringLiteral("first line\nsecond line"));
        QCOMPARE(bank->string(QStringLiteral("PIN")), QStringLiteral("4321"));
        // Protection follows the ProtectInMemory attribute of the XML: PIN and Password carry it,
        // UserName does not.
        QVERIFY(bank->findString(QStringLiteral("PIN"))->isProtected);
        QVERIFY(bank->findString(fields::kPassword)->isProtected);
        QVERIFY(!bank->findString(fields::kUserName)->isProtected);
        QCOMPARE(bank->tags, (QStringList{"web", "工作"}));
        QCOMPARE(bank->times.creation, at(2023, 1, 2, 3, 4, 5));
        QCOMPARE(bank->times.lastModification, at(2024, 5, 4, 2, 20, 0));
        QCOMPARE(bank->times.lastAccess, at(2024, 6, 1));
        QCOMPARE(bank->times.usageCount, std::uint64_t(3));
        // The two older versions must come back in document order, which the passwords ending in 1
        // and 2 make visible.
        QCOMPARE(bank->history.size(), std::size_t(2));
        QCOMPARE(bank->history[0].string(fields::kPassword), QStringLiteral("old-密码-1"));
        QCOMPARE(bank->history[1].string(fields::kPassword), QStringLiteral("old-密码-2"));
        QCOMPARE(bank->history[1].times.lastModification, at(2023, 6, 2, 3, 4, 5));
        const Entry* inner = findEntry(db.root, *uuidFromBase64(QStringLiteral("IiIiIiIiIiIiIiIiIiIiAg==")));
        QVERIFY(inner != nullptr);
        QCOMPARE(inner->string(fields::kPassword), QStringLiteral("inner-pass"));
        // The root group, Imported, is not part of the path.
        QCOMPARE(pathOf(db.root, inner->uuid), QStringList{QStringLiteral("Sub 子组")});

        // Format 3.1 damage: each case has its own error.
        auto errorOf = [&](const QByteArray& damaged, const QString& password) {
            try {
                readDatabase(damaged, password);
            } catch (const Error& e) {
                return e.code();
            }
            return ErrorCode::CryptoFailure;
        };
        QCOMPARE(errorOf(bytes, QStringLiteral("wrong")), ErrorCode::WrongPassword);
        // AES works in 16-byte blocks, so cutting 7 bytes leaves a last block of 9. The next case
        // cuts 32 bytes, exactly two blocks: the length is still a multiple of 16, and the loss
        // has to be noticed in another way.
        QCOMPARE(errorOf(bytes.left(bytes.size() - 7), kPassword), ErrorCode::Truncated);
        QCOMPARE(errorOf(bytes.left(bytes.size() - 32), kPassword), ErrorCode::Truncated);
        QByteArray flipped = bytes;
        // One flipped bit 200 bytes before the end garbles data in the middle of the payload and
        // leaves the final cipher block with its padding alone. Decryption therefore gets through,
        // and the block hash is what reports the damage.
        flipped[bytes.size() - 200] = char(flipped[bytes.size() - 200] ^ 1);
        QCOMPARE(errorOf(flipped, kPassword), ErrorCode::CorruptBlock);
        // The end-of-header marker is covered only by the header hash inside the document.
        const qsizetype marker = bytes.indexOf(QByteArray("\x00\x04\x00\r\n\r\n", 7));
        QVERIFY(marker > 0);
        // Starts again from the intact bytes, so the earlier flipped bit cannot be what causes the
        // error.
        flipped = bytes;
        // Three bytes in is the first data byte, past the id and the length, so the header still
        // parses. The field plays no part in the key, so the payload still decrypts as well.
        flipped[marker + 3] = 'X';
        QCOMPARE(errorOf(flipped, kPassword), ErrorCode::HeaderCorrupted);
    }

    void keepassxcReadsOurDatabases() {
        const Database db = vaultDatabase();
        m_temp.write(QStringLiteral("ours-kx.kdbx"), writeDatabase(db, kPassword));
        const QString path = m_temp.file(QStringLiteral("ours-kx.kdbx"));
        const QByteArray once = kPassword.toUtf8() + '\n';

        const PeerResult info = cli({QStringLiteral("db-info"), QStringLiteral("-q"), path}, once);
        QVERIFY2(info.exitCode == 0, info.err.constData());
        const QString infoText = QString::fromUtf8(info.out);
        QVERIFY2(infoText.contains(QStringLiteral("Name: 工作 Vault")), qPrintable(infoText));
        QVERIFY(infoText.contains(QStringLiteral("Description: 团队共享")));
        QVERIFY(infoText.contains(QStringLiteral("Cipher: AES 256-bit")));
        // The same settings as the resave test checks in bytes: 1024 KB is 1024 * 1024 bytes, with
        // 2 iterations.
        QVERIFY(infoText.contains(QStringLiteral("KDF: Argon2d (2 rounds, 1024 KB)")));
        QVERIFY(infoText.contains(QStringLiteral("Recycle bin is enabled.")));
        // The two are the SSH entry and Wiki. The older SSH version in the history does not count
        // as an entry.
        QVERIFY(infoText.contains(QStringLiteral("Number of entries: 2")));

        // The -s option makes the command print protected values, without which the password check
        // below could not match. The entry path starts below the root group.
        const PeerResult shown = cli({QStringLiteral("show"), QStringLiteral("-q"), QStringLiteral("-s"), path, QStringLiteral("Servers/SSH 跳板")}, once);
        QVERIFY2(shown.exitCode == 0, shown.err.constData());
        const QString showText = QString::fromUtf8(shown.out);
        QVERIFY2(showText.contains(QStringLiteral("Password: p@ss 🔑 密码")), qPrintable(showText));
        QVERIFY(showText.contains(QStringLiteral("UserName: root")));
        QVERIFY(showText.contains(QStringLiteral("URL: ssh://jump.example")));
        QVERIFY(showText.contains(QStringLiteral("Notes: 多行\n备注")));
        // Tags may be printed with a comma or a semicolon between them, and either form is
        // accepted.
        QVERIFY(showText.contains(QStringLiteral("Tags: infra,生产")) || showText.contains(QStringLiteral("Tags: infra;生产")));

        // The plain export shows what keepassxc read, protection flags and custom data included.
        const PeerResult exported = cli({QStringLiteral("export"), QStringLiteral("-q"), QStringLiteral("-f"), QStringLiteral("xml"), path}, once);
        QVERIFY2(exported.exitCode == 0, exported.err.constData());
        Database peer;
        // readXml needs a stream for decrypting protected values. The export holds its values in
        // the clear, so this one just fills the parameter.
        detail::InnerStream unused(InnerStreamKind::ChaCha20, QByteArray(64, '\0'));
        // Fills peer straight from the XML, bypassing the encrypted container. What follows
        // compares keepassxc's view of our file with the database we started from.
        detail::readXml(exported.out, 4, unused, {}, peer, 128, 1 << 24);
        QCOMPARE(peer.meta.databaseName, db.meta.databaseName);
        QCOMPARE(peer.meta.databaseDescription, db.meta.databaseDescription);
        QCOMPARE(peer.meta.databaseDescriptionChanged, db.meta.databaseDescriptionChanged);
        QCOMPARE(peer.meta.recycleBinUuid, db.meta.recycleBinUuid);
        QCOMPARE(peer.meta.historyMaxItems, 10);
        // 6 MiB, that is 6 * 1024 * 1024 bytes.
        QCOMPARE(peer.meta.historyMaxSize, std::int64_t(6291456));
        QCOMPARE(peer.meta.lastSelectedGroup, db.root.uuid);
        QCOMPARE(peer.root.name, db.root.name);
        QCOMPARE(peer.root.iconId, 49);
        QCOMPARE(peer.recycleBin()->iconId, 43);
        // Searching has to be switched off explicitly in the bin. An unset value, which is a
        // separate state of the optional, would not match.
        QCOMPARE(peer.recycleBin()->enableSearching, std::optional<bool>(false));
        int count = 0;
        // The walk goes over our entries, so additions by the peer do not matter. A failed check
        // returns from the lambda alone and still marks the test as failed.
        db.forEachEntry([&](const Entry& ours, const QStringList& path) {
            ++count;
            const Entry* theirs = findEntry(peer.root, ours.uuid);
            QVERIFY(theirs != nullptr);
            QCOMPARE(pathOf(peer.root, ours.uuid), path);
            for (const StringField& f : ours.strings) {
                const StringField* t = theirs->findString(f.key);
                // This applies to the empty URL and Notes of the Wiki entry. A missing field that
                // had a value still fails on the next line.
                if (f.value.isEmpty() && t == nullptr) continue;  // empty fields may be left out
                QVERIFY2(t != nullptr, qPrintable(f.key));
                QCOMPARE(t->value, f.value);
                QCOMPARE(t->isProtected, f.isProtected);
            }
            QCOMPARE(theirs->tags, ours.tags);
            // The export is written as format 4.0, which has no item times; the peer adds an item
            // of its own.
            for (const CustomDataItem& item : ours.customData.items) {
                QCOMPARE(theirs->customData.value(item.key), std::optional<QString>(item.value));
            }
            QCOMPARE(theirs->times.creation, ours.times.creation);
            QCOMPARE(theirs->times.lastModification, ours.times.lastModification);
            QCOMPARE(theirs->history.size(), ours.history.size());
            for (std::size_t i = 0; i < ours.history.size(); ++i) {
                QCOMPARE(theirs->history[i].string(fields::kPassword), ours.history[i].string(fields::kPassword));
            }
        }, true);
        // Shows that the walk really visited both entries. With none visited, the checks inside it
        // would have passed without testing anything.
        QCOMPARE(count, 2);

        const PeerResult wrong = cli({QStringLiteral("db-info"), path}, "not the password\n");
        QVERIFY(wrong.exitCode != 0);
        // The message is checked along with the exit code, so a failure for some other reason,
        // such as an unreadable file, does not count as a rejected password.
        QVERIFY2(wrong.err.contains("Invalid credentials"), wrong.err.constData());
    }

    void keepassxcSavesOurDatabasesBackIntact() {
        // The peer opens our file, changes it and saves it in its own way (format 4.0, which has no
        // custom data item times); everything else we wrote must come back.
        const Database db = vaultDatabase();
        m_temp.write(QStringLiteral("resaved.kdbx"), writeDatabase(db, kPassword));
        const QString path = m_temp.file(QStringLiteral("resaved.kdbx"));
        // Adding a group is a small change that makes the peer rewrite the whole file in place
        // while leaving our entries as they were. The read below has to come after it, or it would
        // see our own bytes.
        const PeerResult r = cli({QStringLiteral("mkdir"), QStringLiteral("-q"), path, QStringLiteral("Added by peer")}, kPassword.toUtf8() + '\n');
        QVERIFY2(r.exitCode == 0, r.err.constData());
        const QByteArray bytes = m_temp.read(QStringLiteral("resaved.kdbx"));
        const Database back = readDatabase(bytes, kPassword);
        QCOMPARE(back.format.majorVersion, 4);
        // The peer keeps the key derivation settings of the file it opened, so these are the
        // values we wrote, read back from its header.
        QCOMPARE(back.format.kdf.kind, KdfKind::Argon2d);
        QCOMPARE(back.format.kdf.memoryBytes, std::uint64_t(1024 * 1024));
        QCOMPARE(back.format.kdf.iterations, std::uint64_t(2));
        QCOMPARE(back.meta.databaseName, db.meta.databaseName);
        // The bin is found through the UUID from our own metadata, so the peer must have kept the
        // group as well as its identity.
        QVERIFY(back.root.findGroup(db.meta.recycleBinUuid) != nullptr);
        db.forEachEntry([&](const Entry& ours, const QStringList&) {
            const Entry* theirs = findEntry(back.root, ours.uuid);
            QVERIFY(theirs != nullptr);
            for (const StringField& f : ours.strings) {
                QCOMPARE(theirs->string(f.key), f.value);
                // An empty field may be gone after the resave, and then findString has nothing to
                // point to. The protection flag is therefore compared only for fields with a
                // value.
                if (!f.value.isEmpty()) QCOMPARE(theirs->findString(f.key)->isProtected, f.isProtected);
            }
            QCOMPARE(theirs->tags, ours.tags);
            for (const CustomDataItem& item : ours.customData.items) {
                const CustomDataItem* t = theirs->customData.find(item.key);
                // The lookup is by key, so the peer may reorder items or add its own. The null
                // check comes first because the value is read through the pointer.
                QVERIFY2(t != nullptr, qPrintable(item.key));
                QCOMPARE(t->value, item.value);
            }
            QCOMPARE(theirs->history.size(), ours.history.size());
        }, true);
    }
};

// Runs the tests under QCoreApplication, so no display is needed. The include after it is required
// because the Q_OBJECT class is defined in a .cpp file, and its generated code has to be compiled
// where the class is visible.
QTEST_GUILESS_MAIN(TestKdbxInterop)
#include "test_kdbx_interop.moc"
