// The passwords operations on the controller: vaults and entries, refusals, lock and import.

#include "workspace/workspace_controller.h"
#include "features/passwords/actions/workspace_controller_passwords.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/workspace_fixture.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QtTest>

#include <functional>
#include <optional>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

// The master password for each set-up here. Foreign databases are written with a different one,
// "source pw", so an import test can tell which of its two passwords was refused.
const QString kPassword = QStringLiteral("correct horse");

// The default password is not blank, so a test about another field is not refused for its
// password. Tags and website stay empty unless the caller sets them on the returned draft.
PasswordEntryDraft draft(const QString& vaultId, const QString& title, const QString& password = QStringLiteral("pw")) {
    PasswordEntryDraft d;
    d.vaultId = vaultId;
    d.title = title;
    d.password = password;
    return d;
}

// Keeps the order of the state, so comparing the result checks the vaults' order as well as which
// ones exist.
QStringList vaultNames(const WorkspaceController& c) {
    QStringList names;
    for (const PasswordVault& v : c.state().passwordVaults) {
        names.append(v.name);
    }
    return names;
}

// An unlocked store with vaults A, B and C; A holds entries a1 and a2.
struct Store {
    // The fixture is declared before the controller, so it is constructed first and destroyed
    // last; the controller never outlives the fixture it was loaded under.
    WorkspaceFixture fx;
    WorkspaceController c;
    QString a, b, cc;

    Store() {
        fx.configureRoot();
        c.load();
        // The operations return an empty string on success and the message for the user on
        // failure. A failed QVERIFY would only return from this constructor and let the test run
        // on with a half-built store, so qFatal ends the run instead.
        if (!c.passwords().setUpMasterPassword(kPassword, kPassword).isEmpty()) {
            qFatal("set-up failed");
        }
        // New vaults are appended in the order they are created, and the ids read by position
        // below depend on that. The results are dropped, so a failure here would first show up as
        // a missing position.
        for (const char* name : {"A", "B", "C"}) {
            (void)c.passwords().createPasswordVault(QString::fromLatin1(name), QString());
        }
        // The ids are kept as copies, so they still name the same vaults after a test has
        // reordered or deleted some.
        a = c.state().passwordVaults.at(0).id;
        b = c.state().passwordVaults.at(1).id;
        cc = c.state().passwordVaults.at(2).id;
        (void)c.passwords().createPasswordEntry(draft(a, QStringLiteral("a1")));
        (void)c.passwords().createPasswordEntry(draft(a, QStringLiteral("a2")));
        // Writes the three vaults and two entries now, so that they are on disk before the test
        // makes its own change.
        c.persist();
    }
};

// A KeePass database written by the codec, with groups and an entry in the recycle bin.
QString writeForeignDatabase(const QString& path, const QString& name) {
    // One timestamp serves the whole database. The odd spaces and the line break in the values
    // below are deliberate: the import tests check which of them are trimmed and which are kept.
    const QDateTime now = QDateTime::currentDateTimeUtc();
    kdbx::Database db = kdbx::Database::createVault(name, now);
    db.setDescription(QStringLiteral(" from elsewhere\n"), now);
    kdbx::Entry top = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
    top.setString(kdbx::fields::kTitle, QStringLiteral("top"));
    top.setString(kdbx::fields::kPassword, QStringLiteral(" spaced "), true);
    top.tags = {QStringLiteral("t1"), QStringLiteral("t2")};
    // The list receives a copy, so an entry has to be filled in before it is pushed; the same goes
    // for the group below, which gets its entry first.
    db.root.entries.push_back(top);
    kdbx::Group work = kdbx::Group::create(kdbx::Database::randomUuid(db.usedUuids()), QStringLiteral(" Work "), 48, now);
    kdbx::Entry inner = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
    inner.setString(kdbx::fields::kTitle, QStringLiteral("inner"));
    work.entries.push_back(inner);
    // The group goes in front of whatever groups a new vault already has. The recycle bin is
    // looked up after this insert, because inserting can move the list's elements and leave an
    // earlier pointer to one of them stale.
    db.root.groups.insert(db.root.groups.begin(), work);
    kdbx::Entry trashed = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
    trashed.setString(kdbx::fields::kTitle, QStringLiteral("trashed"));
    // An import has to leave this entry out: it is missing from the list that
    // importAddsAVaultWithEveryLiveEntry expects.
    db.recycleBin()->entries.push_back(trashed);
    kdbx::WriteOptions cheap;
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(kdbx::writeDatabase(db, QStringLiteral("source pw"), cheap));
    // The file is closed and its buffer flushed when the local QFile is destroyed on return, so
    // the caller can read the whole database straight away.
    return path;
}

using StoreOp = std::function<QString(Store&)>;

}  // namespace

// QTest keeps the values of a data column as meta types, so both types used as columns need this
// declaration. It has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(StoreOp)
Q_DECLARE_METATYPE(std::optional<QString>)

class TestWorkspaceControllerPasswords : public QObject {
    Q_OBJECT

private slots:
    // The target is a gap in the list as it was before the move, not a final index. With three
    // vaults the gaps run from 0 to 3: moving 0 to 3 takes A out and puts it behind C, which gives
    // B, C, A.
    void reorderVaults_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("order");
        QTest::newRow("first to end") << 0 << 3 << QStringList{"B", "C", "A"};
        QTest::newRow("last to front") << 2 << 0 << QStringList{"C", "A", "B"};
        // Gap 4 does not exist for three vaults, and neither does source index 3 in the next row.
        // Such a call leaves the order alone rather than moving to the nearest valid place.
        QTest::newRow("past the end") << 0 << 4 << QStringList{"A", "B", "C"};
        QTest::newRow("from past the end") << 3 << 0 << QStringList{"A", "B", "C"};
        // Gap 2 is the one right behind B, which already sits at index 1, so nothing moves.
        QTest::newRow("onto itself") << 1 << 2 << QStringList{"A", "B", "C"};
    }
    void reorderVaults() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, order);
        Store s;
        s.c.passwords().reorderPasswordVaults(from, to);
        QCOMPARE(vaultNames(s.c), order);
        s.c.persist();
        // A second controller reads the order back from disk. It is never unlocked, so the names
        // and their order have to be readable without the master password.
        WorkspaceController again;
        again.load();
        QCOMPARE(vaultNames(again), order);
    }

    // Each row carries its call as a function that takes the store, because the rows are
    // registered before a store exists and the vault and entry ids are known only once one has
    // been built.
    void refusedOperationsChangeNothing_data() {
        QTest::addColumn<StoreOp>("op");
        QTest::addColumn<QString>("message");
        using Op = StoreOp;
        QTest::newRow("blank vault name") << Op([](Store& s) { return s.c.passwords().createPasswordVault(" ", "x"); })
                                          << "名称不能为空。";
        QTest::newRow("blank rename") << Op([](Store& s) { return s.c.passwords().updatePasswordVault(s.a, "\t", ""); })
                                      << "名称不能为空。";
        // Title and password are both blank here, and the title's message is expected, so the
        // title has to be checked first.
        QTest::newRow("blank title") << Op([](Store& s) {
            return s.c.passwords().createPasswordEntry(draft(s.a, " ", " "));
        }) << "标题不能为空。";
        // Spaces alone count as no password, although the spaces around a real password are kept
        // as typed.
        QTest::newRow("blank password") << Op([](Store& s) {
            return s.c.passwords().createPasswordEntry(draft(s.a, "t", "   "));
        }) << "密码不能为空。";
        QTest::newRow("entry for a deleted vault") << Op([](Store& s) {
            return s.c.passwords().createPasswordEntry(draft("password-vault-gone", "t"));
        }) << "所选的密码库已不存在，条目未保存。";
        // The entry's id is real and only the target vault is wrong, so an update has to check the
        // vault as a create does, or the entry would end up in a vault that does not exist.
        QTest::newRow("entry moved to a deleted vault") << Op([](Store& s) {
            return s.c.passwords().updatePasswordEntry(s.c.state().passwordEntries.first().id,
                                                       draft("password-vault-gone", "t"));
        }) << "所选的密码库已不存在，条目未保存。";
        QTest::newRow("unknown entry") << Op([](Store& s) {
            return s.c.passwords().updatePasswordEntry("nope", draft(s.a, "t"));
        }) << "这个条目已不存在。";
    }
    void refusedOperationsChangeNothing() {
        QFETCH(StoreOp, op);
        QFETCH(QString, message);
        Store s;
        const QList<PasswordVault> vaults = s.c.state().passwordVaults;
        QTRY_VERIFY(!s.c.hasPendingPersist());  // the set-up's own saves are written first
        const QList<PasswordEntry> entries = s.c.state().passwordEntries;
        // The spy starts after the wait above, so signals from the set-up are not counted against
        // the refused operation.
        QSignalSpy changed(&s.c, &WorkspaceController::changed);
        QCOMPARE(op(s), message);
        QVERIFY(changed.isEmpty());
        // A refusal must not queue a save either; comparing the state alone would miss a needless
        // write.
        QVERIFY(!s.c.hasPendingPersist());
        QCOMPARE(s.c.state().passwordVaults, vaults);
        QCOMPARE(s.c.state().passwordEntries, entries);
    }

    void entriesAreNormalisedButPasswordsKeptAsTyped() {
        Store s;
        PasswordEntryDraft d = draft(s.b, QStringLiteral("  title  "), QStringLiteral(" x "));
        // Tags are trimmed, empty ones dropped and repeats removed, keeping the first of each:
        // "a", " a ", "", "b", "a" becomes "a", "b".
        d.tags = {"a", " a ", "", "b", "a"};
        d.website = QStringLiteral(" https://x.org ");
        QCOMPARE(s.c.passwords().createPasswordEntry(d), QString());
        const PasswordEntry e = s.c.state().passwordEntries.last();
        QCOMPARE(e.title, QStringLiteral("title"));
        QCOMPARE(e.password, QStringLiteral(" x "));
        QCOMPARE(e.website, QStringLiteral("https://x.org"));
        QCOMPARE(e.tags, (QStringList{"a", "b"}));
        // Creating an entry also selects it together with its vault, even though no vault was
        // picked beforehand in this test.
        QCOMPARE(s.c.state().activePasswordVaultId, s.b);
        QCOMPARE(s.c.state().activePasswordEntryId, e.id);
    }

    void deletingTheLastEntryKeepsTheVaultSelected() {
        Store s;
        s.c.passwords().selectPasswordVault(s.a);
        // A copy taken before the deletes. The state's own list shrinks after the first one, while
        // position 1 here still means a2.
        const QList<PasswordEntry> entries = s.c.state().passwordEntries;
        QCOMPARE(s.c.passwords().deletePasswordEntry(entries.at(0).id), QString());
        QCOMPARE(s.c.state().activePasswordEntryId, entries.at(1).id);
        QCOMPARE(s.c.passwords().deletePasswordEntry(entries.at(1).id), QString());
        QCOMPARE(s.c.state().activePasswordVaultId, s.a);
        QCOMPARE(s.c.state().activePasswordEntryId, QString());
    }

    // Deleting picks the new selection afresh: a vault delete makes the first vault and its first
    // entry active, an entry delete the removed entry's vault and its first remaining entry.
    void deletesSelectTheFirstThatRemains_data() {
        QTest::addColumn<QString>("selected");  // vault name, or "entry <title>"
        QTest::addColumn<QString>("deleted");   // vault name, or "entry <title>"
        QTest::addColumn<QString>("vault");
        QTest::addColumn<QString>("entry");
        // C is active and survives the delete of B, yet the selection goes to A and a1: a vault
        // delete does not try to keep the old selection.
        QTest::newRow("another vault than the active one") << "C" << "B" << "A" << "a1";
        QTest::newRow("the active vault") << "B" << "B" << "A" << "a1";
        // With A gone, B is first. It has no entries, so the expected entry is empty, which stands
        // for no selection.
        QTest::newRow("the first vault") << "entry a2" << "A" << "B" << "";
        QTest::newRow("entry of a vault not shown") << "B" << "entry a2" << "A" << "a1";
        // The active a3 still exists after a1 is deleted, but the selection moves to a2, the first
        // entry left in vault A.
        QTest::newRow("entry other than the active one") << "entry a3" << "entry a1" << "A" << "a2";
    }
    void deletesSelectTheFirstThatRemains() {
        QFETCH(QString, selected);
        QFETCH(QString, deleted);
        QFETCH(QString, vault);
        QFETCH(QString, entry);
        Store s;
        // A third entry is needed so that the active entry and the first remaining one can differ;
        // with only a1 and a2, deleting one would leave no choice.
        QCOMPARE(s.c.passwords().createPasswordEntry(draft(s.a, QStringLiteral("a3"))), QString());
        // Turns a name from the table into an id. The six characters of "entry " are cut off to
        // get the title. A name that matches nothing is returned as it is, so a mistyped row fails
        // a comparison instead of passing unnoticed.
        const auto idOf = [&](const QString& name) {
            if (name.startsWith(QStringLiteral("entry "))) {
                for (const PasswordEntry& e : s.c.state().passwordEntries) {
                    if (e.title == name.mid(6)) return e.id;
                }
            }
            for (const PasswordVault& v : s.c.state().passwordVaults) {
                if (v.name == name) return v.id;
            }
            return name;
        };
        if (selected.startsWith(QStringLiteral("entry "))) {
            s.c.passwords().selectPasswordEntry(idOf(selected));
        } else {
            s.c.passwords().selectPasswordVault(idOf(selected));
        }
        // The expected ids are looked up before the delete, in the same state the selection was
        // made in.
        const QString wantVault = idOf(vault);
        const QString wantEntry = entry.isEmpty() ? QString() : idOf(QStringLiteral("entry ") + entry);
        if (deleted.startsWith(QStringLiteral("entry "))) {
            QCOMPARE(s.c.passwords().deletePasswordEntry(idOf(deleted)), QString());
        } else {
            QCOMPARE(s.c.passwords().deletePasswordVault(idOf(deleted)), QString());
        }
        QCOMPARE(s.c.state().activePasswordVaultId, wantVault);
        QCOMPARE(s.c.state().activePasswordEntryId, wantEntry);
    }

    // A blank preferred entry asks for none; an absent one for the vault's first.
    void resolveNextActiveEntry_data() {
        QTest::addColumn<QString>("vaultId");
        QTest::addColumn<std::optional<QString>>("preferred");
        QTest::addColumn<QString>("expected");
        // The optional separates two cases that an empty string alone could not: no value means
        // nobody asked, so the first entry is taken, while a blank value is a request for no entry
        // at all.
        QTest::newRow("no preference") << "v1" << std::optional<QString>() << "e1";
        QTest::newRow("blank preference") << "v1" << std::optional<QString>(" ") << "";
        QTest::newRow("empty preference") << "v1" << std::optional<QString>("") << "";
        QTest::newRow("kept") << "v1" << std::optional<QString>("e2") << "e2";
        QTest::newRow("gone") << "v1" << std::optional<QString>("e9") << "e1";
        // The entry e3 exists but lies in v2, so for v1 it counts as gone and the first entry of
        // v1 is used.
        QTest::newRow("of another vault") << "v1" << std::optional<QString>("e3") << "e1";
        QTest::newRow("vault without entries") << "v9" << std::optional<QString>() << "";
        // An empty vault id switches the vault filter off, so e3 is kept although no vault was
        // named.
        QTest::newRow("no vault: every entry counts") << "" << std::optional<QString>("e3") << "e3";
        QTest::newRow("no vault, no preference") << "" << std::optional<QString>() << "e1";
    }
    void resolveNextActiveEntry() {
        QFETCH(QString, vaultId);
        QFETCH(std::optional<QString>, preferred);
        QList<PasswordEntry> entries;
        // The list order matters, since "first" means first in this list: e1 and e2 belong to v1,
        // e3 to v2. Only the first pair spells out its type; the others take it from there.
        for (const auto& [id, vault] : {std::pair{"e1", "v1"}, {"e2", "v1"}, {"e3", "v2"}}) {
            PasswordEntry e;
            e.id = QString::fromLatin1(id);
            e.vaultId = QString::fromLatin1(vault);
            entries.append(e);
        }
        // The function works on the list it is given and needs no controller. QTEST compares its
        // result with the column named here.
        QTEST(WorkspaceControllerPasswordsActions::resolveNextActivePasswordEntryId(entries, vaultId, preferred),
              "expected");
    }

    // After an unlock no entry is selected until the user picks one.
    void unlockSelectsNoEntry() {
        Store s;
        s.c.passwords().selectPasswordVault(s.a);
        QCOMPARE(s.c.passwords().lock(), QString());
        QCOMPARE(s.c.passwords().unlock(kPassword), QString());
        // The choice of vault survives the lock and the unlock; the choice of entry does not. The
        // entry count below shows that the entries did come back, so the empty selection is not
        // just the result of an empty list.
        QCOMPARE(s.c.state().activePasswordVaultId, s.a);
        QCOMPARE(s.c.state().activePasswordEntryId, QString());
        QCOMPARE(s.c.state().passwordEntries.size(), 2);
    }

    // Before set-up a vault is a plain-text folder: a rename moves the folder and rewrites its
    // meta.json, a delete removes it; a folder holding more than the program put there is kept.
    void vaultChangesBeforeSetUpReachTheFolder() {
        WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        auto& p = c.passwords();
        QCOMPARE(p.createPasswordVault(QStringLiteral("Work"), QString()), QString());
        const QString id = c.state().passwordVaults.first().id;
        QCOMPARE(p.updatePasswordVault(id, QStringLiteral(" Job "), QStringLiteral(" 说明 ")), QString());
        // Exactly one folder must be left. If a rename copied the folder or made a new one, "Work"
        // would still be listed beside "Job".
        QCOMPARE(QDir(fx.rootFile("passwords")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Job"});
        // The file is compared byte for byte, so the order of the keys, the indent of two spaces,
        // the missing line break at the end and the unescaped UTF-8 text are all fixed by this
        // test.
        const QString meta = QStringLiteral("{\n  \"id\": \"%1\",\n  \"name\": \"Job\",\n  \"description\": \"说明\"\n}");
        QCOMPARE(fx.read("passwords/Job/meta.json"), meta.arg(id).toUtf8());
        c.persist();
        // The migration has to carry over the renamed vault with its trimmed description, which
        // the next two checks read from the state.
        QCOMPARE(p.migrateLegacyPasswords(kPassword, kPassword), QString());
        QCOMPARE(vaultNames(c), QStringList{"Job"});
        QCOMPARE(c.state().passwordVaults.first().description, QStringLiteral("说明"));

        // The delete cases need a second data root, because the first one has just been migrated
        // and no longer holds plain-text vaults.
        WorkspaceFixture fresh;
        fresh.configureRoot();
        WorkspaceController d;
        d.load();
        QCOMPARE(d.passwords().createPasswordVault(QStringLiteral("Kept"), QString()), QString());
        QCOMPARE(d.passwords().createPasswordVault(QStringLiteral("Gone"), QString()), QString());
        // Written behind the controller's back, after it loaded. The delete therefore has to look
        // at what is really in the folder; the state alone would call the vault empty.
        fresh.write("passwords/Kept/a.tpass", "title: a\npassword: x");
        const QString kept = d.state().passwordVaults.first().id;
        // Only a refusal is required here, not a certain text. The checks below make sure that the
        // vault, its folder and the file's bytes all remain.
        QVERIFY(!d.passwords().deletePasswordVault(kept).isEmpty());
        QCOMPARE(vaultNames(d), (QStringList{"Kept", "Gone"}));
        QCOMPARE(d.passwords().deletePasswordVault(d.state().passwordVaults.last().id), QString());
        QCOMPARE(vaultNames(d), QStringList{"Kept"});
        QCOMPARE(QDir(fresh.rootFile("passwords")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"Kept"});
        QCOMPARE(fresh.read("passwords/Kept/a.tpass"), QByteArray("title: a\npassword: x"));
    }

    // Locking right after a change still saves it, then forgets the entries and the password.
    void lockSavesWhatWasPendingFirst() {
        Store s;
        QCOMPARE(s.c.passwords().createPasswordEntry(draft(s.cc, QStringLiteral("late"))), QString());
        s.c.setRoute(WorkspaceRoute::passwords);
        // Makes sure the test means something: if the change had been written already, lock()
        // would have nothing left to save.
        QVERIFY(s.c.hasPendingPersist());
        QCOMPARE(s.c.passwords().lock(), QString());
        QVERIFY(!s.c.passwords().isUnlocked());
        QVERIFY(s.c.state().passwordEntries.isEmpty());
        QVERIFY(!s.c.state().passwordsUnlock);
        // Locking clears the entries but keeps the list of vaults, so the vaults can still be
        // shown while the module is locked.
        QCOMPARE(s.c.state().passwordVaults.size(), 3);
        QCOMPARE(s.c.passwords().createPasswordEntry(draft(s.cc, QStringLiteral("x"))), QStringLiteral("请先解锁密码库。"));
        QCOMPARE(s.c.passwords().unlock(kPassword), QString());
        // Two entries from the set-up plus "late". They are read again from the vault files, so
        // the count proves that the save came before the entries were forgotten.
        QCOMPARE(s.c.state().passwordEntries.size(), 3);
        QCOMPARE(s.c.state().passwordEntries.last().title, QStringLiteral("late"));
    }

    // The save before the lock is there for the vaults' own pending change: only a failure of
    // the password store keeps the module open; another store's failure does not.
    void lockIsRefusedOnlyByTheVaultsOwnSave_data() {
        QTest::addColumn<bool>("vaultFileFails");
        QTest::newRow("another store fails") << false;
        QTest::newRow("the vault file fails") << true;
    }
    void lockIsRefusedOnlyByTheVaultsOwnSave() {
        QFETCH(bool, vaultFileFails);
        Store s;
        // Something that is not a file where the next save has to write.
        const QString blocked = vaultFileFails ? QDir(PasswordsModuleStorage::secureDirectory(s.fx.root()))
                                                     .filePath(s.c.state().passwordVaults.at(0).storageFileName)
                                               : WorkspaceStore::settingsPreferencesFile(s.fx.root());
        // Removing the file succeeds only if it exists, so this also confirms that the set-up
        // wrote it. A directory then takes its place, and a file cannot be written over that.
        QVERIFY(QFile::remove(blocked));
        QVERIFY(QDir().mkpath(blocked));
        // A small change to an entry of vault A, the vault whose file is blocked in the second
        // row. In the first row the same change has to reach the disk although the settings cannot
        // be saved.
        s.c.passwords().markPasswordEntryUsed(s.c.state().passwordEntries.first().id);
        QVERIFY(s.c.hasPendingPersist());
        const QString refused = s.c.passwords().lock();
        // The column serves as the expected result too: the module stays open exactly when the
        // vault's own file could not be written.
        QCOMPARE(s.c.passwords().isUnlocked(), vaultFileFails);
        if (vaultFileFails) {
            // The message has to name the vault that could not be saved; the entries must still be
            // in memory, since that is now the one place holding the change.
            QVERIFY2(refused.startsWith(QStringLiteral("锁定前保存失败：")) && refused.contains(QStringLiteral("“A”")),
                     qPrintable(refused));
            QCOMPARE(s.c.state().passwordEntries.size(), 2);
            return;
        }
        QCOMPARE(refused, QString());
        QVERIFY(s.c.state().passwordEntries.isEmpty());
        // The vaults' own change was saved before the lock.
        QCOMPARE(s.c.passwords().unlock(kPassword), QString());
        QCOMPARE(s.c.state().passwordEntries.first().title, QStringLiteral("a1"));
        // The time of last use was set just before the lock and read back after the unlock, so it
        // can only have come from the vault file.
        QVERIFY(!s.c.state().passwordEntries.first().lastUsedAt.isEmpty());
    }

    // A root switch is a new controller: it starts locked even while the old one is unlocked.
    void anotherRootStartsLocked() {
        Store s;
        WorkspaceFixture other;
        // From here a newly loaded controller gets this empty root, while the first store stays
        // alive and unlocked until the test ends.
        other.configureRoot();
        WorkspaceController c2;
        c2.load();
        QVERIFY(!c2.passwords().isUnlocked());
        QVERIFY(c2.state().passwordVaults.isEmpty());
        QCOMPARE(c2.passwords().status().storageMode, PasswordStorageMode::none);
    }

    void importAddsAVaultWithEveryLiveEntry() {
        Store s;
        // The database is given no name, so the vault takes the file's. Only the last suffix is
        // dropped: "a.b.kdbx" becomes "a.b", not "a".
        const QString source = writeForeignDatabase(s.fx.home() + QStringLiteral("/a.b.kdbx"), QString());
        // The fixture reads paths relative to the data root, and the source lies one level above
        // it. The bytes are kept to show later that an import does not change its source.
        const QByteArray sourceBytes = s.fx.read(QStringLiteral("../a.b.kdbx"));
        QCOMPARE(s.c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kPassword), QString());
        const PasswordVault vault = s.c.state().passwordVaults.last();
        QCOMPARE(vault.name, QStringLiteral("a.b"));
        QCOMPARE(vault.description, QStringLiteral("from elsewhere"));
        QCOMPARE(s.c.state().activePasswordVaultId, vault.id);
        QStringList got;
        for (const PasswordEntry& e : s.c.state().passwordEntries) {
            if (e.vaultId == vault.id) {
                got.append(e.title + u'|' + e.groupPath + u'|' + e.password + u'|' + e.tags.join(u','));
            }
        }
        // Each entry reads title, group, password, tags. "top" lies in the root group and so has
        // no group path, and its password keeps its spaces; the group " Work " is trimmed. "inner"
        // comes in without a password, although a typed entry would be refused for that. The entry
        // in the recycle bin is absent.
        QCOMPARE(got, (QStringList{"top|| spaced |t1,t2", "inner|Work||"}));
        QCOMPARE(s.fx.read(QStringLiteral("../a.b.kdbx")), sourceBytes);

        // A second import of the same file is a second vault with its own file.
        QCOMPARE(s.c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kPassword), QString());
        s.c.persist();
        const QStringList files = QDir(PasswordsModuleStorage::secureDirectory(s.fx.root()))
                                      .entryList({QStringLiteral("a.b-*.kdbx")}, QDir::Files);
        QCOMPARE(files.size(), 2);
    }

    // A database's name is held to what a typed name may be: in the state, the index and the
    // vault file's own name.
    void importedNamesAreCutAsTypedOnes() {
        Store s;
        // Each of these characters takes three bytes in UTF-8, so a limit in bytes is reached well
        // before one counted in characters.
        const QString name = QString(120, QChar(0x540D));  // 360 bytes of UTF-8
        const QString source = writeForeignDatabase(s.fx.home() + QStringLiteral("/long.kdbx"), name);
        QCOMPARE(s.c.passwords().importKdbxVault(source, QStringLiteral("source pw"), kPassword), QString());
        QCOMPARE(s.c.passwords().createPasswordVault(name, QString()), QString());
        const QList<PasswordVault> vaults = s.c.state().passwordVaults;
        // The import came first and the typed vault was appended after it, so the imported one is
        // second from the end. Both end up with the same name, which is allowed.
        const PasswordVault imported = vaults.at(vaults.size() - 2);
        const QString typed = vaults.last().name;
        QVERIFY(typed.toUtf8().size() <= StorageFs::kMaxNameBytes);
        // Compared with what typing the same name gives, not with a fixed text, so the test still
        // holds if the limit changes.
        QCOMPARE(imported.name, typed);
        s.c.persist();
        const QString index = QString::fromUtf8(s.fx.read(QStringLiteral("passwords/secure/meta.json")));
        QVERIFY(!index.contains(name));
        QVERIFY(index.contains(typed));
    }

    void importErrors_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("sourcePassword");
        QTest::addColumn<QString>("modulePassword");
        QTest::addColumn<QString>("message");
        QTest::newRow("missing file") << "missing.kdbx" << "source pw" << kPassword << "源 KDBX 文件不存在。";
        QTest::newRow("wrong source password")
            << "src.kdbx" << "nope" << kPassword << "源 KDBX 文件的密码错误，或可能需要密钥文件（这里只能导入仅用密码保护的数据库）。";
        QTest::newRow("cut short") << "short.kdbx" << "source pw" << kPassword
                                   << "源 KDBX 文件无法打开：文件不完整，在结尾之前就断了。";
        QTest::newRow("not a database") << "readme.kdbx" << "source pw" << kPassword
                                        << "源 KDBX 文件无法打开：这不是 KeePass 数据库文件。";
        // The source file and its password are right here, so the message can only be about the
        // module's own master password.
        QTest::newRow("wrong module password") << "src.kdbx" << "source pw" << "wrong" << "主密码错误。";
    }
    void importErrors() {
        QFETCH(QString, file);
        QFETCH(QString, sourcePassword);
        QFETCH(QString, modulePassword);
        QFETCH(QString, message);
        Store s;
        writeForeignDatabase(s.fx.home() + QStringLiteral("/src.kdbx"), QStringLiteral("Src"));
        {
            // The inner block closes all three files before the import runs; the two written ones
            // might otherwise still sit partly in their buffers.
            QFile whole(s.fx.home() + QStringLiteral("/src.kdbx"));
            QVERIFY(whole.open(QIODevice::ReadOnly));
            const QByteArray bytes = whole.readAll();
            QFile cut(s.fx.home() + QStringLiteral("/short.kdbx"));
            QVERIFY(cut.open(QIODevice::WriteOnly));
            // Leaves the start of the file intact and cuts 40 bytes off the end, so it is still
            // recognised as a database and fails for being incomplete. The text file fails
            // earlier, for not being a database at all.
            cut.write(bytes.left(bytes.size() - 40));
            QFile text(s.fx.home() + QStringLiteral("/readme.kdbx"));
            QVERIFY(text.open(QIODevice::WriteOnly));
            text.write("just some text");
        }
        // The import starts from a locked module, so it has to check the master password itself. A
        // failed import must leave the module locked, with no save queued and no new file in the
        // directory.
        QCOMPARE(s.c.passwords().lock(), QString());
        const QString secure = PasswordsModuleStorage::secureDirectory(s.fx.root());
        const QStringList before = QDir(secure).entryList(QDir::Files);
        QCOMPARE(s.c.passwords().importKdbxVault(s.fx.home() + u'/' + file, sourcePassword, modulePassword), message);
        QVERIFY(!s.c.passwords().isUnlocked());
        QVERIFY(!s.c.hasPendingPersist());
        QCOMPARE(QDir(secure).entryList(QDir::Files), before);
    }

    // Locked, a new vault goes into the index and gets its file with the first save after the
    // unlock; before set-up it is a plain-text vault folder, which the migration then moves.
    void vaultsCanBeCreatedInEveryState() {
        Store s;
        QCOMPARE(s.c.passwords().lock(), QString());
        // A vault can be added while locked, whereas an entry is refused, as
        // lockSavesWhatWasPendingFirst shows.
        QCOMPARE(s.c.passwords().createPasswordVault(QStringLiteral("D"), QStringLiteral(" d ")), QString());
        QCOMPARE(s.c.state().activePasswordVaultId, s.c.state().passwordVaults.last().id);
        s.c.persist();
        WorkspaceController again;
        again.load();
        QCOMPARE(vaultNames(again), (QStringList{"A", "B", "C", "D"}));
        // D has no file of its own yet, and the unlock must not treat that as a failure.
        QCOMPARE(again.passwords().unlock(kPassword), QString());
        QCOMPARE(again.state().passwordEntries.size(), 2);

        WorkspaceFixture fresh;
        fresh.configureRoot();
        WorkspaceController c;
        c.load();
        // The name is chosen to collide: the encrypted store also lives in a folder called
        // "secure" below "passwords". The migration has to get the old folder out of the way
        // without losing the vault or its description.
        QCOMPARE(c.passwords().createPasswordVault(QStringLiteral("secure"), QStringLiteral("说明")), QString());
        QVERIFY(c.passwords().status().migrationRequired);
        // Creating a plain-text vault must not start an encrypted index; that is left to the
        // migration.
        QVERIFY(!QFileInfo::exists(PasswordsModuleStorage::indexFile(fresh.root())));
        QCOMPARE(c.passwords().migrateLegacyPasswords(kPassword, kPassword), QString());
        QCOMPARE(vaultNames(c), QStringList{"secure"});
        QCOMPARE(c.state().passwordVaults.first().description, QStringLiteral("说明"));
        // The one folder left is now the encrypted store, not the old vault folder of the same
        // name.
        QCOMPARE(QDir(fresh.rootFile("passwords")).entryList(QDir::Dirs | QDir::NoDotAndDotDot), QStringList{"secure"});
    }

    // A damaged vault file is named on unlock, in Chinese, with its path from the data root;
    // the module opens with the other vaults.
    void aDamagedVaultFileIsNamedOnUnlock() {
        Store s;
        QCOMPARE(s.c.passwords().lock(), QString());
        const QString file = QStringLiteral("passwords/secure/") + s.c.state().passwordVaults.first().storageFileName;
        const QByteArray bytes = s.fx.read(file);
        // Half the file is cut away while the module is locked, so the next unlock is what finds
        // the damage.
        s.fx.write(file, bytes.left(bytes.size() / 2));
        // The unlock itself still counts as successful and returns no message. The damage is
        // reported through the status instead, under the id of the vault concerned.
        QCOMPARE(s.c.passwords().unlock(kPassword), QString());
        QVERIFY(s.c.passwords().isUnlocked());
        QCOMPARE(s.c.passwords().status().damagedVaults.value(s.a),
                 QStringLiteral("密码库“A”的文件 %1 无法打开：文件不完整，在结尾之前就断了。").arg(file));
    }

    // A vault tap shows the vault's own card: no entry stays selected.
    void selectingAVaultClearsTheEntry() {
        Store s;
        // The selected entry belongs to vault A, the vault picked next, so the entry has to be
        // cleared even when the vault does not change.
        s.c.passwords().selectPasswordEntry(s.c.state().passwordEntries.last().id);
        s.c.passwords().selectPasswordVault(s.a);
        QCOMPARE(s.c.state().activePasswordVaultId, s.a);
        QCOMPARE(s.c.state().activePasswordEntryId, QString());
    }

    // An index that cannot be opened leaves the rest of the workspace usable; the passwords
    // module names the file and writes nothing over it.
    void anIndexThatCannotBeOpenedIsReported() {
        WorkspaceFixture fx;
        fx.configureRoot();
        // A directory at the index's path exists but cannot be opened as a file. That differs from
        // a missing index, which would simply mean that nothing has been set up.
        QVERIFY(QDir().mkpath(PasswordsModuleStorage::indexFile(fx.root())));
        WorkspaceController c;
        c.load();
        QVERIFY(c.boundRoot());
        const PasswordModuleStatus status = c.passwords().status();
        QVERIFY2(status.indexError.contains(QStringLiteral("passwords/secure/meta.json")), qPrintable(status.indexError));
        // The message gives the path below the data root and must not show where that root lies.
        QVERIFY(!status.indexError.contains(fx.root()));
        // Set-up and vault creation both return the status message unchanged. Treating the index
        // as absent would let either of them start a new store over it.
        QCOMPARE(c.passwords().setUpMasterPassword(kPassword, kPassword), status.indexError);
        QCOMPARE(c.passwords().createPasswordVault(QStringLiteral("V"), QString()), status.indexError);
        c.persist();
        QVERIFY(QFileInfo(PasswordsModuleStorage::indexFile(fx.root())).isDir());
    }

    // Vault files whose index is broken are taken over with the password that opens them; a
    // file it does not open stays in place, and nothing is written for a wrong password.
    void vaultFilesWithABrokenIndexAreRecovered() {
        Store s;
        const QString secure = PasswordsModuleStorage::secureDirectory(s.fx.root());
        // This file is encrypted with "source pw", so the master password cannot open it; it is
        // the one file the recovery has to leave alone.
        writeForeignDatabase(secure + QStringLiteral("/foreign.kdbx"), QStringLiteral("Foreign"));
        s.fx.write(QStringLiteral("passwords/secure/meta.json"), "{ broken");
        QByteArray files;
        // Joins the names and bytes of the vault files in name order, so one comparison notices a
        // changed, added, removed or renamed file.
        const auto filesNow = [&] {
            QByteArray out;
            for (const QString& name : QDir(secure).entryList({QStringLiteral("*.kdbx")}, QDir::Files, QDir::Name)) {
                out += name.toUtf8() + s.fx.read(QStringLiteral("passwords/secure/") + name);
            }
            return out;
        };
        files = filesNow();

        WorkspaceController c;
        c.load();
        auto& p = c.passwords();
        // With a broken index the storage mode reads as if nothing were set up. The separate flag
        // below is what tells this case from an empty directory.
        QCOMPARE(p.status().storageMode, PasswordStorageMode::none);
        QVERIFY(p.status().vaultFilesPresent);
        const QString recoverFirst = QStringLiteral("密码目录中已有密码库文件，不会被新的设置覆盖；请用能打开它们的主密码恢复。");
        QCOMPARE(p.setUpMasterPassword(kPassword, kPassword), recoverFirst);
        // The source password is right and the import is still refused, because before set-up it
        // would have to create a new store beside the existing vault files.
        QCOMPARE(p.importKdbxVault(secure + QStringLiteral("/foreign.kdbx"), QStringLiteral("source pw"), kPassword),
                 recoverFirst);
        QCOMPARE(p.recoverVaultFiles(QStringLiteral("wrong")), QStringLiteral("这个主密码打不开密码目录中的任何密码库文件。"));
        // The broken index keeps its exact bytes after a wrong password, so nothing is replaced
        // until a password has opened at least one file.
        QCOMPARE(s.fx.read(QStringLiteral("passwords/secure/meta.json")), QByteArray("{ broken"));

        QString report;
        QCOMPARE(p.recoverVaultFiles(kPassword, &report), QString());
        // Four files lie in the directory: A, B and C open with the master password, the foreign
        // one does not. Leaving one behind does not make the recovery fail; the report says so
        // instead.
        QCOMPARE(report, QStringLiteral("已恢复 3 个密码库；1 个文件无法用这个主密码打开，仍保留在原处。"));
        QVERIFY(p.isUnlocked());
        QCOMPARE(vaultNames(c), (QStringList{"A", "B", "C"}));
        QCOMPARE(c.state().passwordEntries.size(), 2);
        c.persist();
        // Even after a save the vault files are the same byte for byte: the recovery takes them
        // over as they are and does not encrypt them again.
        QCOMPARE(filesNow(), files);

        WorkspaceController again;
        // A fresh controller proves that the rebuilt index was written and works with the same
        // password, and that the foreign file was not listed as a vault.
        again.load();
        QCOMPARE(again.passwords().unlock(kPassword), QString());
        QCOMPARE(vaultNames(again), (QStringList{"A", "B", "C"}));
    }
};

// The tests need an event loop for the queued saves but no windows, so a main without the GUI is
// enough. The moc file is included below because the test class is declared in this source file
// and not in a header.
QTEST_GUILESS_MAIN(TestWorkspaceControllerPasswords)
#include "test_workspace_controller_passwords.moc"
