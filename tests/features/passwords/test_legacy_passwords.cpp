// The plain-text password store of older versions: how its entry files read, and the move into
// vault files (all or nothing, deleting only what was moved).

#include "workspace/workspace_controller.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/legacy_password_store.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QDir>
#include <QFile>
#include <QtTest>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

// Serves as the master password throughout. A vault file written with it is one the store can
// open, and a file written with some other text stands for one it cannot open.
const QString kPassword = QStringLiteral("new master pw");

// What a plain-text store of two listed vaults, one unlisted, one without meta.json and an entry
// file lying loose in passwords/ held.
void seedLegacy(const WorkspaceFixture& fx) {
    fx.configureRoot();
    // The order puts v-work before v-home, the reverse of their names, so a reader that merely
    // sorted folders would fail. Archive is in neither list nor meta.json and has to come after
    // the listed vaults.
    fx.write("passwords/meta.json", R"({"schemaVersion": 1, "vaultOrder": ["v-work", "v-home"]})");
    fx.write("passwords/Home/meta.json", R"({"id": "v-home", "name": "Home", "description": " 家 "})");
    // Two blanks follow "password:". The first is the separator and the second belongs to the
    // value, so " pw with blanks  " is what must come out. The "title:" line after --- has to stay
    // in the notes.
    fx.write("passwords/Home/router.tpass",
             "id: e-router\ntitle: router\naccount: admin\npassword:  pw with blanks  \nwebsite: http://192.168.1.1:80/\n"
             "updatedAt: 2024-05-01 08:20\nlastUsedAt: \nfavorite: true\ntags: net, home\n---\nline 1\ntitle: not a header");
    fx.write("passwords/Work/meta.json", R"({"id": "v-work", "name": "Work", "description": ""})");
    // The upper-case suffix checks that entry files are found whatever the case of .tpass.
    fx.write("passwords/Work/mail.TPASS", "id: e-mail\ntitle: mail\npassword: m\n");
    // This entry has no id, so its path has to stand in for one, and its CRLF line ends must not
    // leak into the password.
    fx.write("passwords/Work/Bank.tpass", "title: Bank\r\npassword: b\r\n");
    fx.write("passwords/Work/notes.txt", "not an entry");
    // With no header at all, the title has to come from the file name ("old") and the whole text
    // becomes the notes.
    fx.write("passwords/Archive/old.tpass", "just notes");
    // Lies in no vault folder, so it makes up a fourth vault of its own, with the id and name
    // "passwords".
    fx.write("passwords/loose.tpass", "title: loose\npassword: in clear");
    fx.write("passwords/readme.txt", "kept");
}

// Keeps the order of the list, so comparing the result checks the order of the entries as well as
// their presence.
QStringList titles(const QList<PasswordEntry>& entries) {
    QStringList out;
    for (const PasswordEntry& e : entries) {
        out.append(e.title);
    }
    return out;
}

QStringList vaultNames(const QList<PasswordVault>& vaults) {
    QStringList out;
    for (const PasswordVault& v : vaults) {
        out.append(v.name);
    }
    return out;
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. With
// equal titles the first one is returned, and nullptr when there is none.
const PasswordEntry* entryTitled(const QList<PasswordEntry>& entries, const QString& title) {
    for (const PasswordEntry& e : entries) {
        if (e.title == title) {
            return &e;
        }
    }
    return nullptr;
}

// A vault file another program made: one entry with this title, under this password.
void writeVaultFile(const QString& path, const QString& name, const QString& title, const QString& password) {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    kdbx::Database db = kdbx::Database::createVault(name, now);
    // The uuid is drawn against those the database already uses, so the new entry cannot clash
    // with one that createVault put there.
    kdbx::Entry entry = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
    entry.setString(kdbx::fields::kTitle, title);
    entry.setString(kdbx::fields::kPassword, QStringLiteral("pw of ") + title, true);
    db.root.entries.push_back(entry);
    // The folder may not exist yet, as in a store that was never migrated. A failing QVERIFY
    // returns from this helper only: the test counts as failed, but the calling test runs on.
    QVERIFY(QDir().mkpath(QFileInfo(path).path()));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The file is closed when it goes out of scope, so callers can read the bytes back once this
    // returns.
    file.write(kdbx::writeDatabase(db, password));
}

// For recovery results, where the tests do not fix an order across the vaults. The sort is by
// character code, so capitals come first: "Bank" stands before "f1".
QStringList sortedTitles(const QList<PasswordEntry>& entries) {
    QStringList out = titles(entries);
    out.sort();
    return out;
}

// Hidden files are listed too, so a temporary or marker file left in passwords/ makes a comparison
// fail. The names come back sorted, which lets tests compare with a fixed list.
QStringList passwordsFolder(const WorkspaceFixture& fx) {
    return QDir(fx.rootFile("passwords")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Covers the three vault folders and the two files at the top, but neither passwords/meta.json nor
// secure/. A test may therefore reorder vaults or add vault files and still require this value to
// stay the same.
QByteArray legacyHash(const WorkspaceFixture& fx) {
    QByteArray out;
    for (const QString name : {"Home", "Work", "Archive"}) {
        out += vantory::test::treeHash(fx.rootFile(QStringLiteral("passwords/") + name));
    }
    return out + fx.read("passwords/readme.txt") + fx.read("passwords/loose.tpass");
}

}  // namespace

// QtTest runs the private slots as tests, and a slot named with _data supplies the rows for the
// test of the same name. Tests that touch files build their own WorkspaceFixture, so no store
// carries over. The fault and operation hooks of StorageFs are set through static calls instead,
// so they outlive a test unless it clears them. Most tests go through WorkspaceController, whose
// password actions return an empty string on success and the message otherwise; the kill tests
// call PasswordsModuleStorage directly.
class TestLegacyPasswords : public QObject {
    Q_OBJECT

private slots:
    void entryTextReads_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("website");
        QTest::addColumn<QString>("body");
        QTest::newRow("as written") << "id: 1\ntitle: Mail\naccount: me\npassword: secret\nwebsite: w\n---\nnotes"
                                    << "Mail" << "secret" << "w" << "notes";
        // Just one blank after the colon is dropped from a password: of the three here, two stay,
        // as do the trailing blanks and the tab. Other values, like the website, are trimmed at
        // both ends.
        QTest::newRow("password keeps its blanks") << "title: t\npassword:   a b  \t\nwebsite:  w  " << "t"
                                                   << "  a b  \t" << "w" << "";
        // With no blank after the colon nothing is taken off, and the trailing blank still counts
        // as part of the password.
        QTest::newRow("password without space after colon") << "password:x " << "" << "x " << "" << "";
        // Line ends are normalised to \n in the body too, and the last one is dropped.
        QTest::newRow("CRLF lines") << "title: t\r\npassword: p\r\n---\r\nn1\r\nn2\r\n" << "t" << "p" << ""
                                    << "n1\nn2";
        // A first line without a colon ends the headers before they begin, so the "title:" line
        // below it is body text.
        QTest::newRow("first line not a header") << "hello world\ntitle: x" << "" << "" << ""
                                                 << "hello world\ntitle: x";
        // Only the first --- separates. Later ones, and header-like lines after it, are kept as
        // notes, while blanks and empty lines at the very end are cut.
        QTest::newRow("header-like notes after ---") << "title: t\n---\npassword: no\n---\nend  \n\n" << "t" << ""
                                                     << "" << "password: no\n---\nend";
        // The line is split at its first colon, so the colons in the address stay in the value.
        QTest::newRow("value holds colons") << "website:  https://h:8080/a  " << "" << "" << "https://h:8080/a" << "";
        QTest::newRow("keys in any case, last wins") << "TITLE: a\nTitle: b\nPassWord: c" << "b" << "c" << "" << "";
        // Empty lines before the headers do not end them. A line starting with a colon has no key,
        // so it does, and it is itself the first line of the body.
        QTest::newRow("blank lines skipped, leading colon is body")
            << "\n  \ntitle: t\n:x\ny" << "t" << "" << "" << ":x\ny";
        QTest::newRow("empty") << "" << "" << "" << "" << "";
    }
    void entryTextReads() {
        QFETCH(QString, text);
        // Parsing works on text alone, so no fixture is needed. A header that is missing reads as
        // an empty string, which is what the empty columns in the rows stand for.
        const LegacyEntryText parsed = LegacyPasswordStore::parseEntryText(text);
        QTEST(parsed.headers.value("title"), "title");
        QTEST(parsed.headers.value("password"), "password");
        QTEST(parsed.headers.value("website"), "website");
        QTEST(parsed.body, "body");
    }

    void storeReadsVaultsAndEntriesInOrder() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        const LegacyPasswordStore::Contents read = LegacyPasswordStore::read(fx.root());
        // Listed vaults come first in the order of vaultOrder, then the unlisted folder, named
        // after itself, and last the vault of the loose files.
        QCOMPARE(vaultNames(read.store.vaults), (QStringList{"Work", "Home", "Archive", "passwords"}));
        QCOMPARE(read.store.vaults.at(1).description, QStringLiteral("家"));
        // Without a meta.json the folder's path below the root becomes the id. It has to be the
        // same at each read, because the vault order refers to vaults by id.
        QCOMPARE(read.store.vaults.at(2).id, QStringLiteral("passwords/Archive"));
        QCOMPARE(read.store.vaults.at(3).id, QStringLiteral("passwords"));
        // Three folders against four vaults: the vault of loose files has no folder of its own,
        // and its files are listed one by one instead. readme.txt is not among them, so nothing
        // that works from these lists would take it for an entry.
        QCOMPARE(read.vaultDirectories.size(), 3);
        QCOMPARE(read.vaultDirectories.at(2), fx.rootFile("passwords/Archive"));
        QCOMPARE(read.looseEntryFiles, QStringList{fx.rootFile("passwords/loose.tpass")});
        // Entries are grouped in vault order: two from Work, then one each from Home, Archive and
        // the loose files. notes.txt in Work gives none. The indexes used below rest on this
        // order.
        QCOMPARE(titles(read.store.entries), (QStringList{"Bank", "mail", "router", "old", "loose"}));

        const PasswordEntry& bank = read.store.entries.at(0);
        // An entry without an id header gets its path below the root, file suffix included.
        QCOMPARE(bank.id, QStringLiteral("passwords/Work/Bank.tpass"));
        QCOMPARE(bank.vaultId, QStringLiteral("v-work"));
        QCOMPARE(bank.password, QStringLiteral("b"));
        const PasswordEntry& router = read.store.entries.at(2);
        QCOMPARE(router.password, QStringLiteral(" pw with blanks  "));
        QCOMPARE(router.website, QStringLiteral("http://192.168.1.1:80/"));
        QCOMPARE(router.tags, (QStringList{"net", "home"}));
        QVERIFY(router.favorite);
        QCOMPARE(router.updatedAt, QStringLiteral("2024-05-01 08:20"));
        QCOMPARE(router.lastUsedAt, QString());
        QCOMPARE(router.notes, QStringLiteral("line 1\ntitle: not a header"));
        QCOMPARE(read.store.entries.at(3).notes, QStringLiteral("just notes"));
    }

    void plaintextDetection_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("plaintext");
        QTest::newRow("nothing") << QStringList() << false;
        QTest::newRow("only the plain index") << QStringList{"meta.json"} << false;
        // The secure folder is where vault files live, so it must not be taken for a plain-text
        // vault, or a store already set up would ask for a migration.
        QTest::newRow("only the secure folder") << QStringList{"secure/meta.json"} << false;
        // A folder counts even with no entry in it, because it is still a vault the user would
        // lose.
        QTest::newRow("an empty vault folder") << QStringList{"Work/"} << true;
        QTest::newRow("an entry file at the top") << QStringList{"x.Tpass"} << true;
        QTest::newRow("another file at the top") << QStringList{"notes.txt"} << false;
    }
    void plaintextDetection() {
        QFETCH(QStringList, files);
        WorkspaceFixture fx;
        fx.configureRoot();
        for (const QString& file : files) {
            // A trailing slash in a row asks for an empty folder. Other names become files, with
            // their parent folders.
            if (file.endsWith(u'/')) {
                QVERIFY(QDir().mkpath(fx.rootFile("passwords/" + file)));
            } else {
                fx.write("passwords/" + file, "{}");
            }
        }
        // The same answer is required twice, from the store itself and from the status of a loaded
        // controller, since the latter is what the user is shown.
        QTEST(LegacyPasswordStore::hasPlaintext(fx.root()), "plaintext");
        WorkspaceController controller;
        controller.load();
        QTEST(controller.passwords().status().migrationRequired, "plaintext");
    }

    // Before set-up the plain-text layout is the store: its vaults are listed at every start and
    // reload, and the order the user gives them is kept in passwords/meta.json. Entry files are
    // neither read into the state nor touched.
    void plaintextVaultsAreTheStoreBeforeSetUp() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        const QByteArray before = legacyHash(fx);
        // Kept outside the block because the id is needed after the first controller is gone.
        QString created;
        {
            WorkspaceController controller;
            controller.load();
            const WorkspaceState& state = controller.state();
            QCOMPARE(vaultNames(state.passwordVaults), (QStringList{"Work", "Home", "Archive", "passwords"}));
            QVERIFY(state.passwordEntries.isEmpty());
            QVERIFY(controller.passwords().status().migrationRequired);
            QCOMPARE(controller.passwords().createPasswordVault(QStringLiteral("New"), QString()), QString());
            created = controller.state().passwordVaults.last().id;
            // Moves the vault at index 1 to index 0, so Work, Home becomes Home, Work. The others
            // keep their places.
            controller.passwords().reorderPasswordVaults(1, 0);
            controller.persist();
        }
        // The whole index is compared as text, so an additional key would fail as well. Vaults
        // that had no place in the order before, such as passwords/Archive, are now listed under
        // their path ids, with the created one last.
        const Json index = StorageFs::readJsonIfExists(fx.rootFile("passwords/meta.json"));
        const QString order = QStringLiteral(R"(["v-home","v-work","passwords/Archive","passwords","%1"])").arg(created);
        QCOMPARE(QString::fromStdString(index.dump()), QStringLiteral(R"({"schemaVersion":1,"vaultOrder":%1})").arg(order));
        const QStringList names{"Home", "Work", "Archive", "passwords", "New"};
        // A new controller has only the files to go by, so this shows the order was saved and not
        // just held in memory.
        WorkspaceController again;
        again.load();
        QCOMPARE(vaultNames(again.state().passwordVaults), names);
        QCOMPARE(again.passwords().reloadPasswordsFromStorage(), QString());
        QCOMPARE(vaultNames(again.state().passwordVaults), names);
        QVERIFY(again.state().passwordEntries.isEmpty());
        // Creating and reordering vaults wrote only outside what the hash covers; the old entry
        // files are byte for byte the same.
        QCOMPARE(legacyHash(fx), before);

        // The entry files lying loose in passwords/ are no folder: their vault is not deleted.
        const QString refused = again.passwords().deletePasswordVault(QStringLiteral("passwords"));
        QVERIFY2(refused.contains(QStringLiteral("请先完成迁移")), qPrintable(refused));
        QCOMPARE(vaultNames(again.state().passwordVaults), names);
        QCOMPARE(fx.read("passwords/loose.tpass"), QByteArray("title: loose\npassword: in clear"));
    }

    void migrationMovesEverythingAndDeletesOnlyWhatItMoved() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        {
            WorkspaceController controller;
            controller.load();
            auto& p = controller.passwords();
            QVERIFY(p.status().migrationRequired);
            // While plain text is present a plain set-up is refused, since it would make an empty
            // store the one in charge and leave the old passwords behind. This refusal and the one
            // for differing passwords must leave everything ready for the real call after them.
            QCOMPARE(p.setUpMasterPassword(kPassword, kPassword), QStringLiteral("检测到旧版本明文密码文件，请先完成迁移。"));
            QCOMPARE(p.migrateLegacyPasswords(kPassword, QStringLiteral("other")), QStringLiteral("两次输入的主密码不一致。"));
            QCOMPARE(p.migrateLegacyPasswords(kPassword, kPassword), QString());
            QVERIFY(p.isUnlocked());
            QVERIFY(!p.status().migrationRequired);
            QCOMPARE(p.status().storageMode, PasswordStorageMode::kdbxVaults);
            // A second migration is refused once the vault files are the store, even with the
            // right password.
            QCOMPARE(p.migrateLegacyPasswords(kPassword, kPassword), QStringLiteral("密码库已经设置过主密码，请直接解锁。"));
        }
        const QStringList left = QDir(fx.rootFile("passwords")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
        // The three vault folders and loose.tpass are gone. readme.txt was never an entry and
        // stays, and secure/ is new.
        QCOMPARE(left, (QStringList{"meta.json", "readme.txt", "secure"}));

        // Reading through a second controller proves that the entries come from the vault files
        // and not from what the first one had in memory.
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        const WorkspaceState& state = controller.state();
        QCOMPARE(vaultNames(state.passwordVaults), (QStringList{"Work", "Home", "Archive", "passwords"}));
        QCOMPARE(state.passwordVaults.at(1).format, QStringLiteral("kdbx"));
        QCOMPARE(titles(state.passwordEntries), (QStringList{"Bank", "mail", "router", "old", "loose"}));
        // The pointer is used without a check because the comparison of titles just above returns
        // from the test if "loose" is missing.
        QCOMPARE(entryTitled(state.passwordEntries, "loose")->password, QStringLiteral("in clear"));
        const PasswordEntry* router = entryTitled(state.passwordEntries, "router");
        QVERIFY(router);
        QCOMPARE(router->vaultId, QStringLiteral("v-home"));
        QCOMPARE(router->password, QStringLiteral(" pw with blanks  "));
        QCOMPARE(router->account, QStringLiteral("admin"));
        QCOMPARE(router->notes, QStringLiteral("line 1\ntitle: not a header"));
        QCOMPARE(router->tags, (QStringList{"net", "home"}));
        QVERIFY(router->favorite);
        QCOMPARE(router->updatedAt, QStringLiteral("2024-05-01 08:20"));
    }

    // An entry file is UTF-8 text, a leading byte-order mark aside. Bytes that do not decode
    // (a file saved as GBK) stop the migration with the file named: the read-back check would
    // only compare against the garbled text, and the original would be deleted.
    void entryFilesMustBeUtf8_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("title");  // empty: the migration stops
        QTest::addColumn<QString>("password");
        // The mark has to be removed before parsing. Left in, it would be part of the first key,
        // and the title would not be found.
        QTest::newRow("byte-order mark") << QByteArray("\xEF\xBB\xBFtitle: Bom\npassword: p-1") << "Bom" << "p-1";
        QTest::newRow("UTF-8 text") << QByteArray("title: \xE9\x93\xB6\xE8\xA1\x8C\npassword: p-2")
                                    << QStringLiteral("银行") << "p-2";
        QTest::newRow("GBK text") << QByteArray("title: \xD2\xF8\xD0\xD0\npassword: p-3") << "" << "";
        // The title decodes here and only the password does not, so the check has to cover the
        // whole file and not just the fields that are shown.
        QTest::newRow("GBK in the password") << QByteArray("title: Bank\npassword: \xC3\xDC\xC2\xEB") << "" << "";
    }
    void entryFilesMustBeUtf8() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, title);
        QFETCH(QString, password);
        WorkspaceFixture fx;
        fx.configureRoot();
        fx.write("passwords/Work/meta.json", R"({"id": "v-work", "name": "Work", "description": ""})");
        fx.write("passwords/Work/entry.tpass", bytes);
        WorkspaceController controller;
        controller.load();
        const QString failure = controller.passwords().migrateLegacyPasswords(kPassword, kPassword);
        // The rows that must stop: the message names the file, the store stays locked and still
        // asks for migration, the bytes are untouched and no index for vault files was written.
        if (title.isEmpty()) {
            QVERIFY2(failure.contains(QStringLiteral("passwords/Work/entry.tpass")), qPrintable(failure));
            QVERIFY(!controller.passwords().isUnlocked());
            QVERIFY(controller.passwords().status().migrationRequired);
            QCOMPARE(fx.read("passwords/Work/entry.tpass"), bytes);
            QVERIFY(!QFileInfo::exists(PasswordsModuleStorage::indexFile(fx.root())));
            return;
        }
        QCOMPARE(failure, QString());
        QCOMPARE(titles(controller.state().passwordEntries), QStringList{title});
        QCOMPARE(controller.state().passwordEntries.first().password, password);
        // Once the entry has been moved, its whole vault folder is removed, meta.json included.
        QVERIFY(!QFileInfo::exists(fx.rootFile("passwords/Work")));
    }

    void migrationWithoutPlaintextSetsUp() {
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        // With nothing to move, migrating amounts to setting up an empty store, so a caller need
        // not tell the two cases apart.
        QCOMPARE(controller.passwords().migrateLegacyPasswords(kPassword, kPassword), QString());
        QVERIFY(controller.passwords().isUnlocked());
        QVERIFY(PasswordsModuleStorage::checkMasterPassword(fx.root(), kPassword));
    }

    // A vault file that cannot be written stops the migration before the index switches: the
    // plain-text store stays as it was and remains the store.
    void failedVaultWriteLeavesPlaintextInCharge() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        const QByteArray before = legacyHash(fx);
        WorkspaceController controller;
        controller.load();
        // The hook sees the target path before a write and throws only for Home's vault file,
        // whose name is made of the vault's name and id. The other writes go through.
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString& target) {
            if (target.contains(QStringLiteral("Home-v-home"))) {
                throw std::runtime_error("disk full");
            }
        });
        // The exception does not reach this test: the controller turns it into the returned
        // message.
        const QString failure = controller.passwords().migrateLegacyPasswords(kPassword, kPassword);
        // The hook is cleared before the checks, because a failing QVERIFY returns at once and
        // would leave it active for the tests that follow.
        StorageFs::setFaultInjectionForTesting(nullptr);
        QVERIFY(!failure.isEmpty());
        QVERIFY(!controller.passwords().isUnlocked());
        QVERIFY(controller.passwords().status().migrationRequired);
        QCOMPARE(legacyHash(fx), before);
    }

    // A file already at a vault's name is written over only when it is a stopped migration's copy
    // of that vault; a file the password cannot open, or one holding other entries, is kept as it
    // was and the vault is written beside it.
    void migrationKeepsForeignFilesAtItsNames() {
        // The two ways a file can be foreign: the password does not open it, or it opens but holds
        // an entry the plain-text vault does not have.
        for (const bool samePassword : {false, true}) {
            WorkspaceFixture fx;
            seedLegacy(fx);
            PasswordVault home;
            home.id = QStringLiteral("v-home");
            home.name = QStringLiteral("Home");
            const QDir secure(PasswordsModuleStorage::secureDirectory(fx.root()));
            // The file name depends on the vault, so a PasswordVault with just Home's id and name
            // is enough to find the place the migration will want.
            const QString taken = secure.filePath(PasswordsModuleStorage::vaultFileNameFor(home));
            writeVaultFile(taken, "Someone's", "theirs", samePassword ? kPassword : QStringLiteral("another"));
            const auto bytesOf = [](const QString& path) {
                QFile file(path);
                return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
            };
            const QByteArray theirs = bytesOf(taken);
            {
                WorkspaceController controller;
                controller.load();
                QCOMPARE(controller.passwords().migrateLegacyPasswords(kPassword, kPassword), QString());
            }
            // The foreign file is compared byte for byte, since even saving it again under the
            // same password would count as a change.
            QCOMPARE(bytesOf(taken), theirs);
            WorkspaceController controller;
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            QCOMPARE(titles(controller.state().passwordEntries), (QStringList{"Bank", "mail", "router", "old", "loose"}));
            const PasswordVault& migrated = controller.state().passwordVaults.at(1);
            // The wanted name is taken, so a number is added before the suffix: Home-v-home.kdbx
            // becomes Home-v-home-2.kdbx. The index has to record this name, or unlocking would
            // open the foreign file.
            QCOMPARE(migrated.storageFileName, QStringLiteral("Home-v-home-2.kdbx"));
            QVERIFY(QFileInfo::exists(secure.filePath(migrated.storageFileName)));
        }
    }

    // Whatever step a kill stops the migration at, one whole store is left: the plain text in
    // charge, or the vault files; in the latter case the next start deletes the plain text.
    void killAtAnyStepLeavesOneWholeStore() {
        const QStringList all = {"Bank", "mail", "router", "old", "loose"};
        vantory::test::KillSteps steps;
        // Each round starts from a fresh store and stops the run at another step. The loop ends
        // with the first run that gets through without being killed.
        while (steps.next()) {
            const int step = steps.step();
            WorkspaceFixture fx;
            seedLegacy(fx);
            const QByteArray before = legacyHash(fx);
            const bool killed = steps.kill([&] {
                PasswordsModuleStorage::migrateLegacyToKdbx(fx.root(), kPassword);
            });
            // What is on disk decides which store is in charge, and there are just two allowed
            // outcomes. The switch of the index is the dividing point: before it the plain text
            // must be complete, after it the vault files must be.
            if (PasswordsModuleStorage::storageMode(fx.root()) == PasswordStorageMode::kdbxVaults) {
                WorkspaceController controller;
                controller.load();
                // Finishes the deletion the kill cut short. The folder listing below then has to
                // match that of an undisturbed migration.
                controller.passwords().finishInterruptedMigration();
                QCOMPARE(QDir(fx.rootFile("passwords")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                         (QStringList{"meta.json", "readme.txt", "secure"}));
                QVERIFY(!controller.passwords().status().migrationRequired);
                QCOMPARE(controller.passwords().unlock(kPassword), QString());
                QCOMPARE(titles(controller.state().passwordEntries), all);
            } else {
                // Staying on the plain text is right only for a run that was stopped. One that
                // ended normally must have switched.
                QVERIFY2(killed, "the migration finished without switching the index");
                QCOMPARE(legacyHash(fx), before);
                WorkspaceController controller;
                controller.load();
                QVERIFY(controller.passwords().status().migrationRequired);
                controller.passwords().finishInterruptedMigration();  // not switched: nothing to finish
                QCOMPARE(legacyHash(fx), before);
                // True for steps 1, 5, 9 and so on, so the retry is tried at points spread over
                // the whole run and not after each kill.
                if (step % 4 == 1) {  // a retry writes over what the stopped run left
                    QCOMPARE(controller.passwords().migrateLegacyPasswords(kPassword, kPassword), QString());
                    QCOMPARE(titles(controller.state().passwordEntries), all);
                }
            }
            // An undisturbed run has to remove the plain text by itself, without relying on the
            // clean-up at the next start.
            if (!killed) {
                QVERIFY(!QFileInfo::exists(fx.rootFile("passwords/Work")));
                break;
            }
            // An upper bound: if the run were still being killed at step 100, the test fails
            // instead of looping on.
            QVERIFY(step < 100);
        }
        QVERIFY(steps.finished());
    }

    // Vault files without an index beside a plain-text store: the recovery takes over the files
    // the password opens (a stopped migration's file counts as its vault's encrypted copy),
    // migrates the other plain-text vaults, and only then deletes the plain text; a file the
    // password does not open stays as it was.
    void recoveryBesidePlaintextMovesItIn() {
        // A second workspace is migrated in full only to obtain a genuine vault file for Home.
        // Copied into the first one, it looks like what a stopped migration leaves: encrypted file
        // present, index missing, plain text still there.
        WorkspaceFixture migrated;
        seedLegacy(migrated);
        PasswordsModuleStorage::migrateLegacyToKdbx(migrated.root(), kPassword);
        WorkspaceFixture fx;
        seedLegacy(fx);
        PasswordVault home;
        home.id = QStringLiteral("v-home");
        home.name = QStringLiteral("Home");
        const QString homeFile = QStringLiteral("passwords/secure/") + PasswordsModuleStorage::vaultFileNameFor(home);
        fx.write(homeFile, migrated.read(homeFile));
        const QString secure = PasswordsModuleStorage::secureDirectory(fx.root());
        writeVaultFile(secure + QStringLiteral("/foreign.kdbx"), QStringLiteral("Foreign"), QStringLiteral("f1"), kPassword);
        writeVaultFile(secure + QStringLiteral("/other.kdbx"), QStringLiteral("Other"), QStringLiteral("o1"), QStringLiteral("else"));
        const QByteArray other = fx.read("passwords/secure/other.kdbx");
        const QByteArray before = legacyHash(fx);

        WorkspaceController controller;
        controller.load();
        auto& p = controller.passwords();
        QVERIFY(p.status().migrationRequired);
        QVERIFY(p.status().vaultFilesPresent);
        // A password that opens none of the files must change nothing: the plain text is as before
        // and no index appears.
        QCOMPARE(p.recoverVaultFiles(QStringLiteral("wrong password")), QStringLiteral("这个主密码打不开密码目录中的任何密码库文件。"));
        QCOMPARE(legacyHash(fx), before);
        QVERIFY(!QFileInfo::exists(PasswordsModuleStorage::indexFile(fx.root())));

        QString report;
        QCOMPARE(p.recoverVaultFiles(kPassword, &report), QString());
        // Of the three files two open, the copy of Home and foreign.kdbx, and other.kdbx does not.
        // The four plain-text vaults are Work, Home, Archive and the loose files; Home counts here
        // too, although its file was already in place.
        QCOMPARE(report, QStringLiteral("已恢复 2 个密码库；1 个文件无法用这个主密码打开，仍保留在原处；"
                                        "旧版本明文密码已迁入 4 个密码库，明文文件已删除。"));
        QCOMPARE(passwordsFolder(fx), (QStringList{"meta.json", "readme.txt", "secure"}));
        QVERIFY(!p.status().migrationRequired);
        // Five plain-text entries and f1. The router entry exists both in the plain text and in
        // the copied Home file, yet must appear once.
        const QStringList all = {"Bank", "f1", "loose", "mail", "old", "router"};
        QCOMPARE(sortedTitles(controller.state().passwordEntries), all);
        QCOMPARE(entryTitled(controller.state().passwordEntries, QStringLiteral("router"))->password,
                 QStringLiteral(" pw with blanks  "));
        // Saving after the recovery must not touch the file that could not be opened either, hence
        // the byte comparison after it.
        controller.persist();
        QCOMPARE(fx.read("passwords/secure/other.kdbx"), other);
        WorkspaceController again;
        again.load();
        QCOMPARE(again.passwords().unlock(kPassword), QString());
        QCOMPARE(sortedTitles(again.state().passwordEntries), all);
    }

    // A plain-text vault whose file name is taken by a file the password does not open, or by
    // a file that lacks some of its entries, is neither written over nor deleted: the recovery
    // stops and changes nothing.
    void recoveryNeverWritesOverAFileItCannotOpen_data() {
        QTest::addColumn<QString>("password");  // of the file in the plain-text vault's place
        QTest::addColumn<QString>("title");     // of the one entry it holds
        QTest::newRow("another password") << QStringLiteral("else") << QStringLiteral("mail");
        // The file opens, but the plain-text Work vault holds Bank and mail and this file only one
        // entry titled mail. Taking it for Work's copy would lose Bank when the plain text is
        // deleted.
        QTest::newRow("not every entry") << kPassword << QStringLiteral("mail");
    }

    void recoveryNeverWritesOverAFileItCannotOpen() {
        QFETCH(QString, password);
        QFETCH(QString, title);
        WorkspaceFixture fx;
        seedLegacy(fx);
        PasswordVault work;
        work.id = QStringLiteral("v-work");
        work.name = QStringLiteral("Work");
        const QString secure = PasswordsModuleStorage::secureDirectory(fx.root());
        writeVaultFile(secure + u'/' + PasswordsModuleStorage::vaultFileNameFor(work), QStringLiteral("Work"), title, password);
        // Gives the recovery one file it can open in both rows. Without it the first row would end
        // with the message that the password opens nothing, and the clash over Work's name would
        // not be reached.
        writeVaultFile(secure + QStringLiteral("/foreign.kdbx"), QStringLiteral("Foreign"), QStringLiteral("f1"), kPassword);
        const QByteArray files = vantory::test::treeHash(secure);
        const QByteArray before = legacyHash(fx);
        WorkspaceController controller;
        controller.load();
        const QString error = controller.passwords().recoverVaultFiles(kPassword);
        // The message tells the user that the recovery was cancelled and no file was changed; the
        // two hashes below hold it to that.
        QVERIFY2(error.contains(QStringLiteral("恢复已取消，没有改动任何文件")), qPrintable(error));
        QCOMPARE(vantory::test::treeHash(secure), files);
        QCOMPARE(legacyHash(fx), before);
        QVERIFY(!controller.passwords().isUnlocked());
    }

    // Whatever step a kill stops such a recovery at, one whole store is left: the plain text and
    // the files as they were (a retry then completes), or the index over every vault, in which
    // case the next start deletes the plain text.
    void recoveryKilledAtAnyStepLeavesOneWholeStore() {
        const QStringList all = {"Bank", "f1", "loose", "mail", "old", "router"};
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            WorkspaceFixture fx;
            seedLegacy(fx);
            writeVaultFile(PasswordsModuleStorage::secureDirectory(fx.root()) + QStringLiteral("/foreign.kdbx"),
                           QStringLiteral("Foreign"), QStringLiteral("f1"), kPassword);
            const QByteArray before = legacyHash(fx);
            const bool killed = steps.kill([&] {
                PasswordsModuleStorage::recoverVaultFiles(fx.root(), kPassword);
            });
            WorkspaceController controller;
            controller.load();
            // Called before looking at the outcome, as at a next start. If the index had not
            // switched, it must leave the plain text alone, which the hash in the else branch
            // checks.
            controller.passwords().finishInterruptedMigration();
            if (PasswordsModuleStorage::storageMode(fx.root()) == PasswordStorageMode::kdbxVaults) {
                QCOMPARE(passwordsFolder(fx), (QStringList{"meta.json", "readme.txt", "secure"}));
                QVERIFY(!controller.passwords().status().migrationRequired);
                QCOMPARE(controller.passwords().unlock(kPassword), QString());
            } else {
                QVERIFY2(killed, "the recovery finished without switching the index");
                QCOMPARE(legacyHash(fx), before);
                QVERIFY(controller.passwords().status().migrationRequired);
                // The retry runs on the files the kill left behind, including vault files already
                // written for plain-text vaults. These must be taken as copies of their vaults,
                // not as foreign files that block the recovery.
                QCOMPARE(controller.passwords().recoverVaultFiles(kPassword), QString());
                QCOMPARE(passwordsFolder(fx), (QStringList{"meta.json", "readme.txt", "secure"}));
            }
            // Holds for both branches: the first has unlocked the store and the second has just
            // recovered it, so either way the controller has its entries loaded.
            QCOMPARE(sortedTitles(controller.state().passwordEntries), all);
            if (!killed) {
                break;
            }
            QVERIFY(step < 100);
        }
        QVERIFY(steps.finished());
    }

    // Plain-text files put back after a finished migration (a backup copied in to look something
    // up) are ignored, even where the index lists their vaults: no status check deletes them.
    void plaintextCopiedBackAfterTheMigrationStays() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        PasswordsModuleStorage::migrateLegacyToKdbx(fx.root(), kPassword);
        // The files come back under the same vault id the index already lists, so a clean-up that
        // went by ids alone would delete them.
        fx.write("passwords/Work/meta.json", R"({"id": "v-work", "name": "Work", "description": ""})");
        fx.write("passwords/Work/mail.TPASS", "id: e-mail\ntitle: mail\npassword: m\n");
        fx.write("passwords/loose.tpass", "title: loose\npassword: in clear");
        const QStringList before = passwordsFolder(fx);
        WorkspaceController controller;
        controller.load();
        controller.passwords().finishInterruptedMigration();
        // Plain text is on disk again, but the vault files are the store by now, so no migration
        // is asked for.
        QVERIFY(!controller.passwords().status().migrationRequired);
        QCOMPARE(passwordsFolder(fx), before);
        QCOMPARE(fx.read("passwords/Work/mail.TPASS"), QByteArray("id: e-mail\ntitle: mail\npassword: m\n"));
        QCOMPARE(fx.read("passwords/loose.tpass"), QByteArray("title: loose\npassword: in clear"));
    }

    // A migration stopped while deleting the plain text is finished later only for what it
    // moved and checked: a vault folder changed since then is kept whole.
    void anInterruptedCleanupDeletesOnlyWhatTheMigrationChecked() {
        WorkspaceFixture fx;
        seedLegacy(fx);
        // Stops the run when it renames the Work folder, which is part of deleting the plain text.
        // The operation arrives as a C string, so it is wrapped in QByteArray to compare the text
        // and not the pointers.
        StorageFs::setOperationHookForTesting([](const char* operation, const QString& path) {
            if (QByteArray(operation) == "rename" && path.endsWith(QStringLiteral("/passwords/Work"))) {
                throw std::runtime_error("killed");
            }
        });
        // Called directly on the storage, the migration lets the exception through. The check of
        // the storage mode after it shows that the index had already switched, so this is an
        // interrupted clean-up and not a failed migration.
        QVERIFY_THROWS_EXCEPTION(std::exception, PasswordsModuleStorage::migrateLegacyToKdbx(fx.root(), kPassword));
        StorageFs::setOperationHookForTesting(nullptr);
        QCOMPARE(PasswordsModuleStorage::storageMode(fx.root()), PasswordStorageMode::kdbxVaults);
        // Changes a folder whose contents were moved but which had not been deleted yet. The new
        // entry is in no vault file, so deleting Home now would lose it.
        fx.write("passwords/Home/added later.tpass", "title: added later\npassword: new");

        WorkspaceController controller;
        controller.load();
        controller.passwords().finishInterruptedMigration();
        // Work, Archive and loose.tpass are unchanged since the migration and go. Home stays as a
        // whole, with router.tpass, even though that entry has been moved.
        QCOMPARE(passwordsFolder(fx), (QStringList{"Home", "meta.json", "readme.txt", "secure"}));
        QCOMPARE(fx.read("passwords/Home/added later.tpass"), QByteArray("title: added later\npassword: new"));
        QVERIFY(QFileInfo::exists(fx.rootFile("passwords/Home/router.tpass")));
        // Done once: the folder kept stays at later checks too.
        controller.passwords().finishInterruptedMigration();
        QCOMPARE(passwordsFolder(fx), (QStringList{"Home", "meta.json", "readme.txt", "secure"}));
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        // The late entry is not taken into the vaults: the store holds just the five that were
        // migrated, and the new one exists only in the folder that was kept.
        QCOMPARE(titles(controller.state().passwordEntries), (QStringList{"Bank", "mail", "router", "old", "loose"}));
    }

    // Plain-text files beside a store that never listed them were not migrated: they stay.
    void plaintextTheIndexNeverListedStays() {
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        // The store is set up on an empty workspace, so no migration ever ran here and there is no
        // unfinished clean-up to go by.
        QCOMPARE(controller.passwords().setUpMasterPassword(kPassword, kPassword), QString());
        fx.write("passwords/Other/meta.json", R"({"id": "v-other", "name": "Other"})");
        fx.write("passwords/Other/a.tpass", "title: a\npassword: x");
        controller.passwords().finishInterruptedMigration();
        QCOMPARE(fx.read("passwords/Other/a.tpass"), QByteArray("title: a\npassword: x"));
    }
};

// Supplies main() with a QCoreApplication, so the tests run without a display. The .moc include
// after it is needed because the Q_OBJECT class is defined in this source file and not in a
// header.
QTEST_GUILESS_MAIN(TestLegacyPasswords)
#include "test_legacy_passwords.moc"
