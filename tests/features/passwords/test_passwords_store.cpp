// The password store on disk: set-up, unlock, the vault files and the index, and the guards
// that keep a save from writing an empty or foreign vault over a good one.

#include "core/crypto/bcrypt.h"
#include "core/crypto/digest.h"
#include "workspace/workspace_controller.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QtTest>

#include <functional>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

// The blanks at both ends are part of the password. wrongPasswordChangesNothing tries the same
// text without them and expects a refusal, so any code that trims a master password on its way to
// the hash or the vault key fails here.
const QString kPassword = QStringLiteral(" master pw ");

// Only the vault, title and password vary between calls. The fixed fields cover what a round trip
// through a file can lose: a line break in the notes, more than one tag and a set favourite flag,
// which setUpThenUnlockReadsEveryEntryBack reads back.
PasswordEntryDraft draft(const QString& vaultId, const QString& title, const QString& password) {
    PasswordEntryDraft d;
    d.vaultId = vaultId;
    d.title = title;
    d.account = QStringLiteral("me@example.com");
    d.password = password;
    d.website = QStringLiteral("https://example.com");
    d.notes = QStringLiteral("line 1\nline 2");
    d.tags = {QStringLiteral("x"), QStringLiteral("y")};
    d.favorite = true;
    return d;
}

// Keeps the order of the state and does not sort, so comparing with {"Work", "Home"} checks the
// order of the vaults as well as their names. This differs from titlesIn, which sorts.
QStringList vaultNamesOf(const WorkspaceController& c) {
    QStringList names;
    for (const PasswordVault& v : c.state().passwordVaults) {
        names.append(v.name);
    }
    return names;
}

// Only joins the name to the secure folder of this root. It does not look at the disk, so it also
// serves for files that a test has yet to create.
QString secureFile(const WorkspaceFixture& fx, const QString& name) {
    return QDir(PasswordsModuleStorage::secureDirectory(fx.root())).filePath(name);
}

// The titles in a vault file, opened with the password.
QStringList titlesIn(const QString& path, const QString& password) {
    // A file that cannot be opened gives the one title "<missing>", while a vault with no entries
    // gives an empty list. Without that difference a check for an empty new vault would also pass
    // when its file was never written.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return {QStringLiteral("<missing>")};
    }
    QStringList titles;
    // The last argument, true, leaves out the recycle bin: a deleted entry no longer shows in the
    // result although it is still in the file. The titles are collected in file order and sorted
    // below, so expected lists are written alphabetically.
    kdbx::readDatabase(file.readAll(), password)
        .forEachEntry([&](const kdbx::Entry& e, const QStringList&) { titles.append(e.string(kdbx::fields::kTitle)); },
                      true);
    titles.sort();
    return titles;
}

// Opens a vault file, lets edit change its database, and writes it back under the password, as
// another KeePass program would.
void rewriteVaultFile(const QString& path, const QString& password, const std::function<void(kdbx::Database&)>& edit) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    kdbx::Database db = kdbx::readDatabase(file.readAll(), password);
    // The contents are already in memory, so the handle is closed before the write below replaces
    // the file at the same path. Some platforms, Windows among them, can refuse to replace a file
    // that is still open.
    file.close();
    edit(db);
    StorageFs::writeFileAtomically(path, kdbx::writeDatabase(db, password));
}

// A copy of the entry titled title (anywhere outside the bin), under a new title, with the same UUID.
kdbx::Entry copyTitled(const kdbx::Database& db, const QString& title, const QString& newTitle) {
    // The whole entry is copied and only its title changes, so the UUID stays that of the source.
    // If two entries carry the title, the last one visited wins; if none does, the result is a
    // default entry with just the new title.
    kdbx::Entry copy;
    db.forEachEntry(
        [&](const kdbx::Entry& e, const QStringList&) {
            if (e.string(kdbx::fields::kTitle) == title) copy = e;
        },
        true);
    copy.setString(kdbx::fields::kTitle, newTitle);
    return copy;
}

// The pointer leads into the list passed in and holds only while that list lives unchanged, so
// callers that go on to edit the store copy the entry out first. A title that is not found gives a
// null pointer.
const PasswordEntry* entryTitled(const QList<PasswordEntry>& entries, const QString& title) {
    const auto it = std::find_if(entries.begin(), entries.end(), [&](const PasswordEntry& e) { return e.title == title; });
    return it != entries.end() ? &*it : nullptr;
}

}  // namespace

// Tests that need a store seed one in a temporary root, disturb the files or the index, act
// through a controller, and then judge the result from the disk or from a second controller that
// loads it afresh. Qt Test runs each private slot as a test and takes the rows for a slot from the
// one with the same name plus _data. Vault order matters throughout: "Work" is made first and
// "Home" second, so first(), last() and index["vaults"][0] stand for them.
class TestPasswordsStore : public QObject {
    Q_OBJECT

private:
    // A set-up root with vaults "Work" (two entries) and "Home" (one), saved to disk.
    void seedStore(WorkspaceFixture& fx) {
        // The controller used for seeding is local and ends with this function, so whatever a test
        // loads afterwards comes from the files and not from state left in memory.
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        auto& p = controller.passwords();
        QCOMPARE(p.setUpMasterPassword(kPassword, kPassword), QString());
        QCOMPARE(p.createPasswordVault(QStringLiteral("Work"), QStringLiteral("工作")), QString());
        // Making a vault also makes it the active one, which is how its id is found here. The id
        // has to be read before "Home" is created, because the same field then names that vault.
        const QString work = controller.state().activePasswordVaultId;
        QCOMPARE(p.createPasswordEntry(draft(work, QStringLiteral("mail"), QStringLiteral(" a b "))), QString());
        QCOMPARE(p.createPasswordEntry(draft(work, QStringLiteral("bank"), QStringLiteral("pw2"))), QString());
        QCOMPARE(p.createPasswordVault(QStringLiteral("Home"), QString()), QString());
        const QString home = controller.state().activePasswordVaultId;
        QCOMPARE(p.createPasswordEntry(draft(home, QStringLiteral("router"), QStringLiteral("pw3"))), QString());
        // Explicit final save, so that the files are complete before the controller goes and
        // another one reads them.
        controller.persist();
    }

    // The seeded store, unlocked in the controller.
    void seedAndUnlock(WorkspaceFixture& fx, WorkspaceController& controller) {
        // Seeding must finish before the load, since this controller sees only what is then on
        // disk. On return it is unlocked and holds three entries in two vaults.
        seedStore(fx);
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
    }

    // Finds the file by its name pattern, vault name, dash, anything, .kdbx, without asking the
    // index, so it works while the index is broken. Unless exactly one file matches it returns an
    // empty path, which titlesIn reports as "<missing>". Tests that delete a file or put a copy
    // beside it therefore take the path beforehand.
    QString fileOf(const WorkspaceFixture& fx, const QString& vaultName) {
        const QStringList names = QDir(PasswordsModuleStorage::secureDirectory(fx.root()))
                                      .entryList({QStringLiteral("%1-*.kdbx").arg(vaultName)}, QDir::Files);
        return names.size() == 1 ? secureFile(fx, names.first()) : QString();
    }

private slots:
    void setUpThenUnlockReadsEveryEntryBack() {
        WorkspaceFixture fx;
        seedStore(fx);
        // Read straight from the file with the codec, before any controller loads it, so a fault
        // shared by saving and loading in the controller cannot hide a wrong file.
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Work")), kPassword), (QStringList{"bank", "mail"}));

        const Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        // Sixty characters pin the order of the first keys as well as their values. The cut falls
        // inside the key masterPasswordHash, before its value, which differs from run to run
        // because the hash is salted.
        QCOMPARE(QString::fromStdString(index.dump()).left(60),
                 QStringLiteral("{\"schemaVersion\":2,\"storageMode\":\"kdbx-vaults\",\"masterPasswo"));
        const QString hash = toQString(index["masterPasswordHash"].get<std::string>());
        // The usual bcrypt text form: version 2a, cost 10, then 53 characters made up of 22 for
        // the salt and 31 for the hash, 60 in all with the 7 of the prefix.
        QVERIFY(QRegularExpression(QStringLiteral("^\\$2a\\$10\\$[./A-Za-z0-9]{53}$")).match(hash).hasMatch());
        QVERIFY(Bcrypt::verify(kPassword, hash));

        WorkspaceController controller;
        controller.load();
        // A load alone reads the index: both vaults are known by name while the store is still
        // locked, but their entries are in the encrypted files and appear only after the unlock.
        QVERIFY(!controller.passwords().isUnlocked());
        QCOMPARE(controller.state().passwordVaults.size(), 2);
        QVERIFY(controller.state().passwordEntries.isEmpty());
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        const QList<PasswordEntry> entries = controller.state().passwordEntries;
        QCOMPARE(entries.size(), 3);
        const PasswordEntry mail = *std::find_if(entries.begin(), entries.end(),
                                                 [](const PasswordEntry& e) { return e.title == u"mail"; });
        // The blanks around an entry's password must survive the file too. The password was stored
        // as a space, a, space, b, space, and comes back in that form.
        QCOMPARE(mail.password, QStringLiteral(" a b "));
        QCOMPARE(mail.tags, (QStringList{"x", "y"}));
        QVERIFY(mail.favorite);
        QCOMPARE(mail.notes, QStringLiteral("line 1\nline 2"));
        // The id shown to the rest of the program is the entry's KDBX UUID in base64. Other tests
        // rely on this when they look an entry up in the file by its id.
        QVERIFY(kdbx::uuidFromBase64(mail.id).has_value());
    }

    void wrongPasswordChangesNothing() {
        WorkspaceFixture fx;
        seedStore(fx);
        // The hash covers the whole passwords folder, index included. The save after the refused
        // unlock must leave all of it byte for byte as it was, although the controller holds
        // vaults without entries at that point.
        const QByteArray before = vantory::test::treeHash(fx.root() + QStringLiteral("/passwords"));
        WorkspaceController controller;
        controller.load();
        // This is kPassword without its outer blanks, so the test covers both a wrong password and
        // the rule that blanks count.
        QCOMPARE(controller.passwords().unlock(QStringLiteral("master pw")), QStringLiteral("主密码错误。"));
        QVERIFY(!controller.passwords().isUnlocked());
        controller.persist();
        QCOMPARE(vantory::test::treeHash(fx.root() + QStringLiteral("/passwords")), before);
    }

    // A state that does not carry the unlock its entries came with never writes vault files:
    // not while locked, not with another root's unlock, not after the index was replaced.
    void savesWithoutAMatchingUnlockLeaveVaultFilesAlone_data() {
        // The kinds are 0 for no unlock at all, 1 for an unlock whose root differs from the one
        // written to, and 2 for an unlock whose index hash has since been replaced.
        QTest::addColumn<int>("kind");
        QTest::newRow("locked, no entries") << 0;
        QTest::newRow("unlock of another root") << 1;
        QTest::newRow("index hash replaced since unlock") << 2;
    }
    void savesWithoutAMatchingUnlockLeaveVaultFilesAlone() {
        QFETCH(int, kind);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        const QByteArray before = fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName());

        // Works on the storage layer directly, below the controller, because only there can a
        // write be given an unlock that does not belong to it. The unlock is copied first so that
        // its fields can be altered.
        PasswordsUnlocked unlocked = PasswordsModuleStorage::unlock(fx.root(), kPassword);
        auto unlock = std::make_shared<PasswordsUnlock>(*unlocked.unlock);
        unlock->files = nullptr;
        const PasswordsUnlock* used = nullptr;
        if (kind == 1) {
            // Nothing needs to exist at this path: the write compares the unlock's root with the
            // root it is asked to save, and the two now differ.
            unlock->root = fx.root() + QStringLiteral("-other");
            used = unlock.get();
        } else if (kind == 2) {
            Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
            // The same password is hashed again. Bcrypt salts each hash, so the new text differs
            // from the one the unlock was made with even though the password still fits both. The
            // mismatch alone must stop the write.
            index["masterPasswordHash"] = toStdString(PasswordsModuleStorage::hashMasterPassword(kPassword));
            StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), index);
            used = unlock.get();
        }
        // The vaults are real but the entry list is empty. If the write went ahead, "Work" would
        // be replaced by a vault with no entries, which the byte and title checks below would
        // show.
        PasswordsModuleStorage::write(fx.root(), unlocked.contents.vaults, {}, used);
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName()), before);
        QCOMPARE(titlesIn(work, kPassword), (QStringList{"bank", "mail"}));
    }

    // One entry edit rewrites the vault that holds it and no other file.
    void anEditRewritesOnlyItsVault() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        seedAndUnlock(fx, controller);
        // Settles anything the unlock itself may have left to write, so the stamps taken next
        // describe the files just before the edit and a later difference can only come from it.
        controller.persist();
        const StorageFs::Stamp work = StorageFs::stampOf(fileOf(fx, QStringLiteral("Work")));
        const StorageFs::Stamp home = StorageFs::stampOf(fileOf(fx, QStringLiteral("Home")));
        // Copied out of the state, because the update below changes the list this entry lives in
        // while its id and vault id are still needed.
        const PasswordEntry router = *std::find_if(controller.state().passwordEntries.begin(),
                                                   controller.state().passwordEntries.end(),
                                                   [](const PasswordEntry& e) { return e.title == u"router"; });
        QCOMPARE(controller.passwords().updatePasswordEntry(
                     router.id, draft(router.vaultId, QStringLiteral("router 2"), QStringLiteral("pw3"))),
                 QString());
        controller.persist();
        QCOMPARE(StorageFs::stampOf(fileOf(fx, QStringLiteral("Work"))), work);
        // An atomic write puts a new file in the place of the old one, so a changed inode shows
        // that "Home" was really rewritten. "Work" must keep its whole stamp, which even a rewrite
        // with equal contents would alter.
        QVERIFY(StorageFs::stampOf(fileOf(fx, QStringLiteral("Home"))).inode != home.inode);
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), QStringList{"router 2"});
    }

    // Edits keep the previous versions as history within the file's limit (10 items); a deleted
    // entry goes to the file's recycle bin, out of sight of the page.
    void editsKeepHistoryAndDeletesGoToTheBin() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        seedAndUnlock(fx, controller);
        // Looks the id up in the current state at each call, and gives an empty id when no entry
        // has the title.
        const auto idOf = [&](const QString& title) {
            for (const PasswordEntry& e : controller.state().passwordEntries) {
                if (e.title == title) return e.id;
            }
            return QString();
        };
        const QString mail = idOf(QStringLiteral("mail"));
        const QString work = controller.state().passwordVaults.first().id;
        // Each edit changes the password to its number and is saved before the next. With the
        // seeded password that makes 13 versions: the original, then 1 to 12.
        for (int i = 1; i <= 12; ++i) {
            QCOMPARE(controller.passwords().updatePasswordEntry(mail, draft(work, QStringLiteral("mail"), QString::number(i))),
                     QString());
            controller.persist();
        }
        // Marking an entry as used must not count as a new version. If it did, the newest history
        // item checked below would hold 12, the current password, and not 11.
        controller.passwords().markPasswordEntryUsed(mail);
        QCOMPARE(controller.passwords().deletePasswordEntry(idOf(QStringLiteral("bank"))), QString());
        controller.persist();

        QFile file(fileOf(fx, QStringLiteral("Work")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const kdbx::Database db = kdbx::readDatabase(file.readAll(), kPassword);
        const kdbx::Entry* saved = db.root.findEntry(*kdbx::uuidFromBase64(mail));
        QVERIFY(saved != nullptr);
        QCOMPARE(saved->string(kdbx::fields::kPassword), QStringLiteral("12"));
        // Version 12 is current, which leaves 12 older ones: the seeded password and 1 to 11. The
        // limit of 10 drops the two oldest, the seeded one and 1, so the history runs from 2 at
        // the front to 11 at the back.
        QCOMPARE(int(saved->history.size()), 10);
        QCOMPARE(saved->history.front().string(kdbx::fields::kPassword), QStringLiteral("2"));
        QCOMPARE(saved->history.back().string(kdbx::fields::kPassword), QStringLiteral("11"));
        QVERIFY(db.recycleBin() != nullptr);
        QCOMPARE(int(db.recycleBin()->entries.size()), 1);
        // The deleted entry is still in the file, in its bin. The titlesIn check after it shows
        // the other half: reading without the bin finds only "mail".
        QCOMPARE(db.recycleBin()->entries.front().string(kdbx::fields::kTitle), QStringLiteral("bank"));
        QCOMPARE(titlesIn(file.fileName(), kPassword), QStringList{"mail"});
    }

    // A vault file another program left under a password this one does not know is never
    // written over; the other vaults are still saved. Only a change to that vault fails: a save
    // of another vault says nothing of it.
    void aVaultFileThatNoLongerOpensIsLeftAloneAndTheRestIsSaved() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        seedAndUnlock(fx, controller);
        const QString workFile = fileOf(fx, QStringLiteral("Work"));
        // A valid database, but under a password this store does not have. The file is therefore
        // readable to its owner, and losing it to a save would lose somebody's data.
        const QByteArray foreign = kdbx::writeDatabase(kdbx::Database::createVault(QStringLiteral("other"), QDateTime::currentDateTimeUtc()),
                                                       QStringLiteral("another password"));
        StorageFs::writeFileAtomically(workFile, foreign);
        QSignalSpy failed(&controller, &WorkspaceController::persistFailed);
        // Adds an entry to the vault with the given name and returns the message of that call,
        // empty when it succeeded. Creating an entry saves at once, so the message already
        // reflects the write to disk.
        const auto add = [&](const QString& vault) {
            const QString id = std::find_if(controller.state().passwordVaults.cbegin(), controller.state().passwordVaults.cend(),
                                            [&](const PasswordVault& v) { return v.name == vault; })->id;
            return controller.passwords().createPasswordEntry(draft(id, QStringLiteral("new"), QStringLiteral("n")));
        };
        QCOMPARE(add(QStringLiteral("Home")), QString());
        QCOMPARE(failed.count(), 0);
        // Read with no persist() in between: the entry reached the file within the create call.
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), (QStringList{"new", "router"}));
        // "Work" has a change of its own now, so this save must fail for it. The message has to
        // name "Work" and not "Home", whose change was already saved, and the signal must have
        // fired once.
        const QString error = add(QStringLiteral("Work"));
        QVERIFY2(error.startsWith(QStringLiteral("保存失败：")) && error.contains(QStringLiteral("“Work”")) &&
                     !error.contains(QStringLiteral("“Home”")),
                 qPrintable(error));
        QCOMPARE(failed.count(), 1);
        // The change to "Work" is still pending, so a later save tries it again and fails again.
        // persist() reports that by throwing, where the create call returned a message.
        QVERIFY_THROWS_EXCEPTION(std::exception, controller.persist());
        QFile file(workFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), foreign);
    }

    // A hand edit of a file is put right at the next save, not taken as unchanged.
    void aFileReplacedOnDiskIsWrittenAgain() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        seedAndUnlock(fx, controller);
        const QString home = fileOf(fx, QStringLiteral("Home"));
        QFile::remove(home);
        // Making an unrelated vault sets off a save. "Home" has no change of its own, yet its file
        // is gone, so the save has to notice this on disk and write the vault again from memory.
        QCOMPARE(controller.passwords().createPasswordVault(QStringLiteral("Extra"), QString()), QString());
        controller.persist();
        QCOMPARE(titlesIn(home, kPassword), QStringList{"router"});
    }

    void setUpNeverReplacesVaultFiles() {
        WorkspaceFixture fx;
        seedStore(fx);
        // Breaks the index but leaves both vault files in place. The hash taken next already
        // includes the broken index, so the final comparison demands that it stays as it is too.
        fx.write(QStringLiteral("passwords/secure/meta.json"), QByteArray("{ broken"));
        const QByteArray files = vantory::test::treeHash(PasswordsModuleStorage::secureDirectory(fx.root()));

        WorkspaceController controller;
        controller.load();
        // An unreadable index counts as no store set up, which alone would allow a new master
        // password. The presence of vault files is reported separately, and that is what makes the
        // set-up below refuse.
        QCOMPARE(controller.passwords().status().storageMode, PasswordStorageMode::none);
        QVERIFY(controller.passwords().status().vaultFilesPresent);
        QVERIFY(!controller.passwords().setUpMasterPassword(QStringLiteral("new password"), QStringLiteral("new password")).isEmpty());
        controller.persist();
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/meta.json")), QByteArray("{ broken"));
        const QStringList copies = QDir(PasswordsModuleStorage::secureDirectory(fx.root()))
                                       .entryList({QStringLiteral("meta.json.broken-*")}, QDir::Files);
        // The broken index is set aside in exactly one copy, even though there was a load, a
        // refused set-up and a save. The copy is removed before the folder is hashed, since it is
        // the only difference allowed.
        QCOMPARE(copies.size(), 1);
        QFile::remove(secureFile(fx, copies.first()));
        QCOMPARE(vantory::test::treeHash(PasswordsModuleStorage::secureDirectory(fx.root())), files);
    }

    // A .kdbx the index does not list survives every save; a deleted vault's file goes.
    void onlyFilesOfDeletedVaultsAreRemoved() {
        WorkspaceFixture fx;
        seedStore(fx);
        // The contents are no database and the extension is in capitals, so the file would show up
        // in a clean-up that goes by extension without regard to case. It must neither be opened
        // as a vault nor removed.
        fx.write(QStringLiteral("passwords/secure/Dropped.KDBX"), QByteArray("user's own file"));
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        // Taken before the delete, because fileOf finds a vault only while its file exists.
        const QString work = fileOf(fx, QStringLiteral("Work"));
        const QString workId = controller.state().passwordVaults.first().id;
        QCOMPARE(controller.passwords().deletePasswordVault(workId), QString());
        controller.persist();
        QVERIFY(!QFile::exists(work));
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/Dropped.KDBX")), QByteArray("user's own file"));
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), QStringList{"router"});
    }

    // A save drops from the index, and deletes the file of, only a vault this program held and
    // the user deleted: vaults it never read (the index was broken at the load and mended by
    // hand since, or another copy of the program added one meanwhile) stay listed and on disk.
    void vaultsThisProgramNeverHeldSurviveItsSaves_data() {
        // True takes the path where the controller loaded nothing because the index was broken.
        // False takes the one where it holds both vaults unlocked and the index gains a third
        // behind its back.
        QTest::addColumn<bool>("brokenAtLoad");
        QTest::newRow("index broken at the load, mended by hand") << true;
        QTest::newRow("vault added elsewhere while unlocked") << false;
    }
    void vaultsThisProgramNeverHeldSurviveItsSaves() {
        QFETCH(bool, brokenAtLoad);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString index = QStringLiteral("passwords/secure/meta.json");
        QStringList expected{"Work", "Home"};
        WorkspaceController controller;
        if (brokenAtLoad) {
            const QByteArray good = fx.read(index);
            fx.write(index, QByteArray("{ \"storageMode\": \"kdbx-vaults\", typo"));
            controller.load();
            QVERIFY(controller.state().passwordVaults.isEmpty());
            // The good index returns after the load, so the controller holds no vaults while the
            // disk lists two. The save that follows must not take its own empty list for the user
            // having deleted them.
            fx.write(index, good);
            controller.persist();
        } else {
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            const QDateTime now = QDateTime::currentDateTimeUtc();
            kdbx::Database db = kdbx::Database::createVault(QStringLiteral("Elsewhere"), now);
            // The UUID is drawn against those already used in the database, so the new entry
            // cannot share one with the root group or another object there.
            kdbx::Entry theirs = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
            theirs.setString(kdbx::fields::kTitle, QStringLiteral("theirs"));
            db.root.entries.push_back(theirs);
            fx.write(QStringLiteral("passwords/secure/Elsewhere-x.kdbx"), kdbx::writeDatabase(db, kPassword));
            Json json = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
            // The vault is entered in both places the index keeps, the order and the records, as
            // another running copy would leave it. Its file was written first, so the record never
            // names a file that is not there.
            json["vaultOrder"].push_back("password-vault-elsewhere");
            json["vaults"].push_back({{"id", "password-vault-elsewhere"},
                                      {"name", "Elsewhere"},
                                      {"description", ""},
                                      {"fileName", "Elsewhere-x.kdbx"},
                                      {"format", "kdbx"}});
            StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), json);
            const QString work = controller.state().passwordVaults.first().id;
            // The edit makes this controller save the index from a state that knows only "Work"
            // and "Home". The save has to take over the third record rather than replace the list
            // with its own two.
            QCOMPARE(controller.passwords().createPasswordEntry(draft(work, QStringLiteral("new"), QStringLiteral("n"))),
                     QString());
            expected.append(QStringLiteral("Elsewhere"));
        }
        // Vaults the program never held must not be put on the removal list either, or the first
        // unlocked save afterwards would delete their files.
        QVERIFY(!StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root())).contains("filesToRemove"));

        WorkspaceController after;
        after.load();
        QCOMPARE(after.passwords().unlock(kPassword), QString());
        // A second program run that unlocks and saves, so that a removal put off until the next
        // unlocked save would also show. The order is compared too: the vault added elsewhere
        // comes last.
        after.persist();
        QCOMPARE(vaultNamesOf(after), expected);
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), QStringList{"router"});
        if (!brokenAtLoad) {
            QCOMPARE(titlesIn(secureFile(fx, QStringLiteral("Elsewhere-x.kdbx")), kPassword), QStringList{"theirs"});
        }
    }

    // Each row is a file name that leads out of the secure folder, into a subfolder of it, or to
    // something in it that is no vault. The symlink row has a harmless-looking name, so a check of
    // the text alone would let it through.
    void fileNamesFromTheIndexStayInTheFolder_data() {
        QTest::addColumn<QString>("fileName");
        QTest::newRow("parent") << QStringLiteral("../outside.kdbx");
        QTest::newRow("nested") << QStringLiteral("sub/inner.kdbx");
        QTest::newRow("backslash") << QStringLiteral("..\\x.kdbx");
        QTest::newRow("dot-dot") << QStringLiteral("..");
        QTest::newRow("the index itself") << QStringLiteral("meta.json");
        QTest::newRow("symlink") << QStringLiteral("link.kdbx");
    }
    void fileNamesFromTheIndexStayInTheFolder() {
        QFETCH(QString, fileName);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString outside = fx.root() + QStringLiteral("/passwords/outside.kdbx");
        // The file that the "parent" row points to and that the link leads to. Its bytes are
        // compared at the end, so a write that followed either path would be seen.
        fx.write(QStringLiteral("passwords/outside.kdbx"), QByteArray("not a vault"));
        QFile::link(outside, secureFile(fx, QStringLiteral("link.kdbx")));
        Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        index["vaults"][0]["fileName"] = toStdString(fileName);
        StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), index);

        // The vault with that record is refused and named; the others open and save.
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        const QString workId = controller.state().passwordVaults.first().id;
        const QString why = controller.passwords().status().damagedVaults.value(workId);
        QVERIFY2(why.contains(QStringLiteral("Work")), qPrintable(why));
        // Only "router" from "Home" is loaded. The two entries of "Work" stay out because its
        // record is refused, while the unlock itself still succeeds.
        QCOMPARE(controller.state().passwordEntries.size(), 1);
        QVERIFY(!controller.passwords().createPasswordEntry(draft(workId, QStringLiteral("x"), QStringLiteral("x"))).isEmpty());
        const QString home = controller.state().passwordVaults.last().id;
        QCOMPARE(controller.passwords().createPasswordEntry(draft(home, QStringLiteral("new"), QStringLiteral("n"))), QString());
        controller.persist();
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), (QStringList{"new", "router"}));
        QCOMPARE(fx.read(QStringLiteral("passwords/outside.kdbx")), QByteArray("not a vault"));
        const Json after = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        // The refused name stays in the index as it was, even after two saves. Replacing it would
        // cut the record's tie to whatever file the user meant.
        QCOMPARE(toQString(after["vaults"][0]["fileName"].get<std::string>()), fileName);
    }

    // Index records read as trimmed texts, in the order of the records; vaultOrder takes any
    // value as text. Trimmed file names are still held to the folder and to one record each; a
    // record without one names the file its vault is given, and costs no other vault anything.
    void handEditedIndexRecordsRead_data() {
        QTest::addColumn<QString>("edit");
        // The entries column holds how many entries the unlock finds in all. It is 3 where both
        // vaults open and 2 where only "Work" does, in the row that makes both records name one
        // file.
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("homeDamaged");
        QTest::newRow("file name with blanks") << QStringLiteral("fileName") << 3 << false;
        QTest::newRow("texts with blanks") << QStringLiteral("texts") << 3 << false;
        QTest::newRow("order with a number, reversed") << QStringLiteral("order") << 3 << false;
        QTest::newRow("two names of one file") << QStringLiteral("sameFile") << 2 << true;
        QTest::newRow("file name missing") << QStringLiteral("noFileName") << 3 << false;
    }
    void handEditedIndexRecordsRead() {
        QFETCH(QString, edit);
        QFETCH(int, entries);
        QFETCH(bool, homeDamaged);
        WorkspaceFixture fx;
        seedStore(fx);
        Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        // A reference into index, so the branches below change the document that is written back.
        Json& work = index["vaults"][0];
        const std::string workFile = work["fileName"].get<std::string>();
        if (edit == u"fileName") {
            work["fileName"] = " " + workFile + " ";
        } else if (edit == u"texts") {
            work["name"] = " Work ";
            work["description"] = " 工作\n";
            // A format of blanks is trimmed to nothing and then reads as "kdbx", which the check
            // of read.format confirms.
            work["format"] = "  ";
        } else if (edit == u"order") {
            // The list names "Home" before "Work" and starts with a number. The vaults must still
            // load, and in the order of the records, Work then Home, as the common check below
            // expects.
            index["vaultOrder"] = Json::array({7, index["vaults"][1]["id"], work["id"]});
        } else if (edit == u"noFileName") {
            work.erase("fileName");
        } else {
            // The trailing blank makes the two names differ as text, but trimmed they are the same
            // file. The first record keeps it and "Home" is reported as damaged, which leaves the
            // 2 entries of "Work".
            index["vaults"][1]["fileName"] = workFile + " ";
        }
        StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), index);
        // Found by pattern and not through the index, so it is still the real file of "Home" in
        // the row where the record of "Home" names another one.
        const QString homeFile = fileOf(fx, QStringLiteral("Home"));
        const QByteArray homeBytes = fx.read(QStringLiteral("passwords/secure/") + QFileInfo(homeFile).fileName());
        const QStringList files = QDir(PasswordsModuleStorage::secureDirectory(fx.root())).entryList(QDir::Files);

        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().status().storageMode, PasswordStorageMode::kdbxVaults);
        QCOMPARE(vaultNamesOf(controller), (QStringList{"Work", "Home"}));
        const PasswordVault read = controller.state().passwordVaults.first();
        QCOMPARE(read.description, QStringLiteral("工作"));
        QCOMPARE(read.format, QStringLiteral("kdbx"));
        // Holds in every row, including the one without a file name: the name worked out for the
        // vault must be the one its file already has, or the next save would start a second file.
        QCOMPARE(read.storageFileName, QString::fromStdString(workFile));
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        QCOMPARE(controller.state().passwordEntries.size(), entries);
        QCOMPARE(controller.passwords().status().damagedVaults.contains(controller.state().passwordVaults.last().id),
                 homeDamaged);
        QCOMPARE(controller.passwords().createPasswordEntry(draft(read.id, QStringLiteral("new"), QStringLiteral("n"))),
                 QString());
        controller.persist();
        // The vault's own file took the change; nothing was written beside it.
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Work")), kPassword), (QStringList{"bank", "mail", "new"}));
        // The folder must list the same files as before the load. A vault saved under a newly made
        // name would add one here, even if its contents were right.
        QCOMPARE(QDir(PasswordsModuleStorage::secureDirectory(fx.root())).entryList(QDir::Files), files);
        // "Home" was not edited, so its bytes stay equal. This matters most where its record
        // points to the file of "Work" and the real file is listed by no record.
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/") + QFileInfo(homeFile).fileName()), homeBytes);
    }

    // While unlocked the program holds the key and every vault: an index deleted or broken
    // under it is written again with the next save, so no edit is reported saved and then lost.
    void anIndexLostWhileUnlockedIsWrittenAgain_data() {
        QTest::addColumn<QByteArray>("index");  // empty: deleted
        QTest::newRow("deleted") << QByteArray();
        QTest::newRow("not JSON") << QByteArray("{\"storageMode\": \"kdbx-va");
    }
    void anIndexLostWhileUnlockedIsWrittenAgain() {
        QFETCH(QByteArray, index);
        WorkspaceFixture fx;
        {
            // The block ends this controller before the next one loads, so what is checked below
            // can only have come from the disk.
            WorkspaceController controller;
            seedAndUnlock(fx, controller);
            if (index.isEmpty()) {
                QVERIFY(QFile::remove(PasswordsModuleStorage::indexFile(fx.root())));
            } else {
                fx.write(QStringLiteral("passwords/secure/meta.json"), index);
            }
            const QString work = controller.state().passwordVaults.first().id;
            // An empty message tells the user that the entry is saved. That is true only if the
            // same save writes the index again, since without it the vault files cannot be found
            // through a normal load.
            QCOMPARE(controller.passwords().createPasswordEntry(draft(work, QStringLiteral("later"), QStringLiteral("l"))),
                     QString());
            QCOMPARE(controller.passwords().lock(), QString());
        }
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().status().storageMode, PasswordStorageMode::kdbxVaults);
        QCOMPARE(vaultNamesOf(controller), (QStringList{"Work", "Home"}));
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        QStringList titles;
        for (const PasswordEntry& entry : controller.state().passwordEntries) {
            titles.append(entry.title);
        }
        titles.sort();
        // Covers the new entry and also the three seeded ones: the rewritten index must list both
        // vaults with the files they had, not only the one that was edited.
        QCOMPARE(titles, (QStringList{"bank", "later", "mail", "router"}));
    }

    void longMasterPasswordsCountInFull() {
        // Bcrypt reads no more than 72 bytes. With 80 equal characters in front, the two passwords
        // differ only in byte 81, so plain bcrypt would take one for the other.
        const QString base(80, QLatin1Char('k'));
        const QString hash = PasswordsModuleStorage::hashMasterPassword(base + QStringLiteral("1"));
        QVERIFY(PasswordsModuleStorage::verifyMasterPassword(base + QStringLiteral("1"), hash));
        QVERIFY(!PasswordsModuleStorage::verifyMasterPassword(base + QStringLiteral("2"), hash));
        // Up to 72 bytes the hash is plain bcrypt, as stores made before keep it.
        const QString shortOne = QStringLiteral("密码") + QString(60, QLatin1Char('x'));
        QVERIFY(Bcrypt::verify(shortOne, PasswordsModuleStorage::hashMasterPassword(shortOne)));
    }

    void newMasterPasswordRules_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("confirmation");
        QTest::addColumn<QString>("problem");
        // Seven characters fall one short of the minimum of eight. The next row has eight, but all
        // blank, and is refused as empty. Neither the comparison nor the length trims anything: a
        // blank at the end makes a mismatch, and a blank in front counts as the eighth character.
        QTest::newRow("seven") << "1234567" << "1234567" << "主密码至少需要 8 位。";
        QTest::newRow("blanks") << "        " << "        " << "主密码不能为空。";
        QTest::newRow("mismatch by a blank") << "12345678" << "12345678 " << "两次输入的主密码不一致。";
        QTest::newRow("leading blank accepted") << " 1234567" << " 1234567" << "";
    }
    void newMasterPasswordRules() {
        QFETCH(QString, password);
        QFETCH(QString, confirmation);
        QFETCH(QString, problem);
        // No problem comes back as an empty optional, which is turned into an empty text so that
        // accepted and refused passwords fit the same column.
        QCOMPARE(PasswordsModuleStorage::newMasterPasswordProblem(password, confirmation).value_or(QString()), problem);
    }

    // Entries that share a UUID (a file another program wrote, or a sync copy of a vault taken
    // over by the recovery) are told apart: each is listed, and an edit or a delete of one
    // leaves the other as it was, in its own file too.
    void entriesSharingAUuidAreToldApart_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("edit") << QStringLiteral("edit");
        QTest::newRow("delete") << QStringLiteral("delete");
    }
    void entriesSharingAUuidAreToldApart() {
        QFETCH(QString, operation);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        rewriteVaultFile(work, kPassword, [](kdbx::Database& db) {
            // The copy keeps the UUID of "mail", so the file of "Work" now holds two entries with
            // one UUID but different titles.
            db.root.entries.push_back(copyTitled(db, QStringLiteral("mail"), QStringLiteral("mail copy")));
        });
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        const QList<PasswordEntry> entries = controller.state().passwordEntries;
        // The three seeded entries and the copy. An index by UUID that let one replace the other
        // would give 3.
        QCOMPARE(entries.size(), 4);
        const PasswordEntry mail = *entryTitled(entries, QStringLiteral("mail"));
        QVERIFY(entryTitled(entries, QStringLiteral("mail copy")) != nullptr);
        const PasswordEntry copy = *entryTitled(entries, QStringLiteral("mail copy"));
        // Updates and deletes go by id, so two entries with one id could not be addressed apart.
        // One of them has to be given an id of its own at the unlock.
        QVERIFY(copy.id != mail.id);

        QStringList expected;
        if (operation == u"edit") {
            QCOMPARE(controller.passwords().updatePasswordEntry(
                         copy.id, draft(copy.vaultId, QStringLiteral("mail copy 2"), QStringLiteral("changed"))),
                     QString());
            expected = {"bank", "mail", "mail copy 2"};
        } else {
            QCOMPARE(controller.passwords().deletePasswordEntry(copy.id), QString());
            expected = {"bank", "mail"};
        }
        controller.persist();
        QCOMPARE(titlesIn(work, kPassword), expected);

        WorkspaceController after;
        after.load();
        QCOMPARE(after.passwords().unlock(kPassword), QString());
        const PasswordEntry* kept = entryTitled(after.state().passwordEntries, QStringLiteral("mail"));
        QVERIFY(kept != nullptr);
        // After another load, "mail" must still have its first id, password and time of change. An
        // edit that reached the wrong twin, or a delete that took both, would fail here or at the
        // titles above.
        QCOMPARE(kept->id, mail.id);
        QCOMPARE(kept->password, mail.password);
        QCOMPARE(kept->updatedAt, mail.updatedAt);
    }

    // Here the shared UUID spans two files. A UUID found in two vaults could also be read as a
    // move that was cut short, and settling it as one would take an entry away from a vault that
    // owns it.
    void vaultsSharingAUuidKeepTheirOwnEntries_data() {
        QTest::addColumn<bool>("whileUnlocked");
        QTest::newRow("sync copy taken over by the recovery") << false;
        QTest::newRow("entry copied in by another program while unlocked") << true;
    }
    void vaultsSharingAUuidKeepTheirOwnEntries() {
        QFETCH(bool, whileUnlocked);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        WorkspaceController controller;
        QString copyFile;
        // What the vault with the copy should hold at the end, after its "mail" is deleted. For
        // the sync copy that leaves "bank"; for "Home" it leaves "router" and the entry added on
        // the way.
        QStringList copyLeft;
        if (whileUnlocked) {
            copyFile = fileOf(fx, QStringLiteral("Home"));
            copyLeft = {"new", "router"};
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            QFile file(work);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const kdbx::Database workDb = kdbx::readDatabase(file.readAll(), kPassword);
            rewriteVaultFile(copyFile, kPassword, [&](kdbx::Database& db) {
                // Puts the "mail" of "Work" into "Home" with its UUID and title unchanged, while
                // the controller is unlocked and does not yet know of it.
                db.root.entries.push_back(copyTitled(workDb, QStringLiteral("mail"), QStringLiteral("mail")));
            });
            // A save of that vault finds the file changed and shows it again.
            const QString home = entryTitled(controller.state().passwordEntries, QStringLiteral("router"))->vaultId;
            QCOMPARE(controller.passwords().createPasswordEntry(draft(home, QStringLiteral("new"), QStringLiteral("n"))),
                     QString());
            controller.persist();
        } else {
            // A sync conflict left a copy of the vault beside it and the index was lost.
            copyFile = secureFile(fx, QFileInfo(work).completeBaseName() + QStringLiteral(".sync-conflict.kdbx"));
            copyLeft = {"bank"};
            QVERIFY(QFile::copy(work, copyFile));
            QVERIFY(QFile::remove(PasswordsModuleStorage::indexFile(fx.root())));
            controller.load();
            // With the index gone there is no record to unlock by, so the vaults are taken over
            // from the files themselves under the given password.
            QCOMPARE(controller.passwords().recoverVaultFiles(kPassword), QString());
        }
        QString copyVault;
        // The vault is identified by its file, because both vaults may carry the same contents and
        // the recovery hands out ids the test cannot know.
        for (const PasswordVault& vault : controller.state().passwordVaults) {
            if (vault.storageFileName == QFileInfo(copyFile).fileName()) copyVault = vault.id;
        }
        QVERIFY(!copyVault.isEmpty());
        QList<PasswordEntry> mails;
        for (const PasswordEntry& e : controller.state().passwordEntries) {
            if (e.title == u"mail") mails.append(e);
        }
        QCOMPARE(mails.size(), 2);
        QVERIFY(mails[0].id != mails[1].id);
        // The order of the two entries in the state is not relied on: the one whose vault is the
        // copy is picked, and the next line confirms it when the second was taken by default.
        const PasswordEntry inCopy = mails[0].vaultId == copyVault ? mails[0] : mails[1];
        QCOMPARE(inCopy.vaultId, copyVault);
        QCOMPARE(controller.passwords().deletePasswordEntry(inCopy.id), QString());
        controller.persist();
        QCOMPARE(titlesIn(work, kPassword), (QStringList{"bank", "mail"}));
        QCOMPARE(titlesIn(copyFile, kPassword), copyLeft);
        QFile file(work);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const kdbx::Database db = kdbx::readDatabase(file.readAll(), kPassword);
        // A KDBX file lists the UUIDs of removed objects so that merging programs remove them
        // elsewhere too. The delete in the copy must not leave such a mark in "Work", where the
        // entry with that UUID is still wanted.
        QVERIFY(db.deletedObjects.isEmpty());
        // False includes the recycle bin this time. No entry of "Work" may carry the mark of a
        // move, since nothing was moved.
        db.forEachEntry([](const kdbx::Entry& e, const QStringList&) { QVERIFY(!e.customData.value(kMovedFromKey)); },
                        false);
    }

    // Moving an entry to another vault writes two files; a kill at any step leaves it in
    // exactly one vault at the next unlock, with its UUID, and the next save puts the files right.
    void killDuringAMoveLeavesTheEntryInOneVault() {
        // Each round repeats the whole move on a new root and cuts it off one step later. The loop
        // ends with the first round that runs to its end without being killed.
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            WorkspaceFixture fx;
            seedStore(fx);
            WorkspaceController controller;
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            const auto& entries = controller.state().passwordEntries;
            const PasswordEntry router = *std::find_if(entries.begin(), entries.end(),
                                                       [](const PasswordEntry& e) { return e.title == u"router"; });
            const QString work = controller.state().passwordVaults.first().id;
            // Both paths are taken before the move, so the files are compared by the same names
            // whatever state the kill leaves behind.
            const QString workFile = fileOf(fx, QStringLiteral("Work"));
            const QString homeFile = fileOf(fx, QStringLiteral("Home"));
            const bool killed = steps.kill([&] {
                if (!controller.passwords()
                         .updatePasswordEntry(router.id, draft(work, QStringLiteral("router"), QStringLiteral("moved")))
                         .isEmpty()) {
                    // An edit that is refused aborts at once, so that such a run cannot go on as
                    // if the move had been saved.
                    std::abort();
                }
                controller.persist();
            });

            WorkspaceController after;
            after.load();
            QCOMPARE(after.passwords().unlock(kPassword), QString());
            QList<PasswordEntry> found;
            for (const PasswordEntry& e : after.state().passwordEntries) {
                if (e.title == u"router") found.append(e);
            }
            // A kill between the two writes can leave the files disagreeing about the entry. The
            // unlock has to settle that, showing it neither twice nor not at all. The message
            // names the step, which is enough to repeat the case.
            QVERIFY2(found.size() == 1, qPrintable(QStringLiteral("step %1, killed %2").arg(step).arg(killed)));
            QCOMPARE(found.first().id, router.id);
            after.persist();
            const QStringList w = titlesIn(workFile, kPassword);
            const QStringList h = titlesIn(homeFile, kPassword);
            // After the save the files themselves must agree: one "router" in the two files
            // together. Which vault has it depends on how far the killed run came.
            QCOMPARE(w.count(QStringLiteral("router")) + h.count(QStringLiteral("router")), 1);
            if (!killed) {
                QCOMPARE(w, (QStringList{"bank", "mail", "router"}));
                QCOMPARE(found.first().password, QStringLiteral("moved"));
                QFile file(workFile);
                QVERIFY(file.open(QIODevice::ReadOnly));
                const kdbx::Database db = kdbx::readDatabase(file.readAll(), kPassword);
                const kdbx::Entry* moved = db.root.findEntry(*kdbx::uuidFromBase64(router.id));
                QVERIFY(moved != nullptr);
                // The mark that ties a moved entry to its source serves only while the move is
                // under way. Once both files are written it must be gone, or a later unlock could
                // take the entry for an unfinished move.
                QVERIFY(!moved->customData.find(kMovedFromKey));
                break;
            }
            // An upper bound, so that a run that never gets through without a kill ends as a
            // failure and not as an endless loop.
            QVERIFY(step < 50);
        }
        QVERIFY(steps.finished());
    }

    // While locked no vault file changes: a deleted vault's file goes with the first save
    // after an unlock, a rename and a vault made meanwhile reach their files then.
    void lockedVaultChangesReachTheFilesAfterTheUnlock_data() {
        QTest::addColumn<QString>("operation");
        QTest::newRow("delete") << QStringLiteral("delete");
        QTest::newRow("rename") << QStringLiteral("rename");
        QTest::newRow("create") << QStringLiteral("create");
    }
    void lockedVaultChangesReachTheFilesAfterTheUnlock() {
        QFETCH(QString, operation);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        const QByteArray workBytes = fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName());
        {
            WorkspaceController locked;
            locked.load();
            // A failed unlock first, to show that it leaves the controller as locked as one that
            // was never tried.
            QCOMPARE(locked.passwords().unlock(QStringLiteral("wrong")), QStringLiteral("主密码错误。"));
            const QString workId = locked.state().passwordVaults.first().id;
            if (operation == u"delete") {
                QCOMPARE(locked.passwords().deletePasswordVault(workId), QString());
            } else if (operation == u"rename") {
                QCOMPARE(locked.passwords().updatePasswordVault(workId, QStringLiteral("Renamed"), QStringLiteral("新说明")), QString());
            } else {
                QCOMPARE(locked.passwords().createPasswordVault(QStringLiteral("Later"), QString()), QString());
            }
            locked.persist();
        }
        // Holds for all three operations, the delete included: until an unlock the file stays, and
        // only the index records what is to happen to it.
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName()), workBytes);
        QCOMPARE(titlesIn(work, kPassword), (QStringList{"bank", "mail"}));

        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        // The first save with the key at hand. It carries out what the index had noted, after
        // which the removal list must be gone.
        controller.persist();
        const Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        QVERIFY(!index.contains("filesToRemove"));
        if (operation == u"delete") {
            QVERIFY(!QFile::exists(work));
            QCOMPARE(controller.state().passwordVaults.size(), 1);
        } else if (operation == u"rename") {
            // The file is opened by its old path: a renamed vault keeps its file name, and the new
            // name and description go into the database inside it.
            QFile file(work);
            QVERIFY(file.open(QIODevice::ReadOnly));
            const kdbx::Database db = kdbx::readDatabase(file.readAll(), kPassword);
            QCOMPARE(db.meta.databaseName, QStringLiteral("Renamed"));
            QCOMPARE(db.meta.databaseDescription, QStringLiteral("新说明"));
        } else {
            // An empty list means that the file exists and opens with no entries. A vault whose
            // file was never made would give "<missing>".
            QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Later")), kPassword), QStringList());
        }
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), QStringList{"router"});
    }

    // The removal list deletes only the file of a vault the program deleted, as it was then: a
    // hand-made or copied list deletes nothing, whatever it names.
    void removalListDeletesOnlyFilesOfDeletedVaults_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QString>("form");  // "plain": the name alone; "digest": with its bytes' digest; "other": another digest
        QTest::newRow("a file beside the vaults") << "keep.txt" << "plain";
        QTest::newRow("a file beside the vaults, with its digest") << "keep.txt" << "digest";
        QTest::newRow("a vault file the index never listed") << "Never.kdbx" << "plain";
        QTest::newRow("a vault file changed since") << "Never.kdbx" << "other";
        QTest::newRow("an unreadable record's file") << "Unreadable-x.kdbx" << "plain";
        QTest::newRow("an unreadable record's file, with its digest") << "Unreadable-x.KDBX" << "digest";
        // "Work" stands for the vault's real file name, which is known only after seeding and is
        // filled in by the test. A correct digest must not be enough while the index still lists
        // the file for a vault.
        QTest::newRow("a listed vault's file, with its digest") << "Work" << "digest";
        QTest::newRow("a dot name") << ".hidden.kdbx" << "plain";
    }
    void removalListDeletesOnlyFilesOfDeletedVaults() {
        QFETCH(QString, fileName);
        QFETCH(QString, form);
        WorkspaceFixture fx;
        seedStore(fx);
        if (fileName == u"Work") {
            fileName = QFileInfo(fileOf(fx, fileName)).fileName();
        }
        const QString secure = QStringLiteral("passwords/secure/");
        fx.write(secure + "keep.txt", "keep");
        fx.write(secure + "Never.kdbx", "never");
        // The two names differ only in the case of the extension. Where the file system tells case
        // apart they are two files; elsewhere the second write lands on the first with the same
        // contents.
        fx.write(secure + "Unreadable-x.KDBX", "unreadable");
        fx.write(secure + "Unreadable-x.kdbx", "unreadable");
        fx.write(secure + ".hidden.kdbx", "hidden");
        Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        // A number in place of the name makes the record unreadable as a vault, but it still names
        // its file. A file with such a claim on it must not be deleted.
        index["vaults"].push_back({{"id", "v-unreadable"}, {"name", 5}, {"fileName", "Unreadable-x.kdbx"}});
        const QByteArray bytes = fx.read(secure + fileName);
        // A bare name is the "plain" form. The other forms pair the name with a SHA-256, either of
        // the file's own bytes or, for "other", of an unrelated text that matches none of the
        // files here.
        Json entry = toStdString(fileName);
        if (form != u"plain") {
            entry = {{"fileName", toStdString(fileName)},
                     {"sha256", toStdString(digestHex(DigestAlgorithm::Sha256, form == u"digest" ? bytes : "other"))}};
        }
        index["filesToRemove"] = Json::array({entry});
        StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), index);
        QMap<QString, QByteArray> before;
        for (const QString& name : QDir(fx.root() + "/" + secure).entryList(QDir::Files | QDir::Hidden)) {
            // The index is left out because the saves below rewrite it. Hidden files are included
            // for the row with the dot name.
            if (name != u"meta.json") {
                before.insert(name, fx.read(secure + name));
            }
        }

        // Done twice, since a removal could also be put off: the first save might carry the list
        // over and the second act on it.
        for (int load = 0; load < 2; ++load) {
            WorkspaceController controller;
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            QVERIFY(!controller.state().passwordVaults.isEmpty());
            QCOMPARE(controller.passwords().createPasswordEntry(
                         draft(controller.state().passwordVaults.first().id, QStringLiteral("n"), QStringLiteral("n"))),
                     QString());
            controller.persist();
        }
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // Only existence is checked for all files, because the vault that receives the new
            // entries rightly changes its contents. The files beside the vaults are compared by
            // their bytes below.
            QVERIFY2(QFile::exists(fx.rootFile(secure + it.key())), qPrintable(it.key()));
        }
        QCOMPARE(fx.read(secure + "keep.txt"), QByteArray("keep"));
        QCOMPARE(fx.read(secure + "Unreadable-x.kdbx"), QByteArray("unreadable"));
        // The list is dropped even though nothing on it was deleted, so a refused item does not
        // come up again at each save.
        QVERIFY(!StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root())).contains("filesToRemove"));
    }

    // A vault file put back under a deleted vault's name before the unlock is not the file the
    // delete meant: it stays.
    void aVaultFileReplacedAfterALockedDeleteStays() {
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        {
            WorkspaceController locked;
            locked.load();
            QCOMPARE(locked.passwords().deletePasswordVault(locked.state().passwordVaults.first().id), QString());
            locked.persist();
        }
        QVERIFY(QFile::exists(work));
        // Same name, other contents. The delete recorded which bytes it meant, and these no longer
        // match, so the save after the unlock leaves the file and still clears the list.
        fx.write(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName(), "someone else's");
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        controller.persist();
        QCOMPARE(fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName()), QByteArray("someone else's"));
        QVERIFY(!StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root())).contains("filesToRemove"));
    }

    // A vault whose file cannot be written keeps its changes and says so; the others save,
    // and once the file is back the pending changes reach it.
    void aVaultThatCannotBeWrittenHoldsNoOtherBack() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        seedAndUnlock(fx, controller);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        const QByteArray workBytes = fx.read(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName());
        QVERIFY(QFile::remove(work));
        // A directory in the place of the file makes the write of this vault fail without
        // depending on permissions, which some users and systems ignore.
        QVERIFY(QDir().mkpath(work));
        const QString workId = controller.state().passwordVaults.first().id;
        const QString homeId = controller.state().passwordVaults.last().id;
        // Work had nothing to save: the save of Home's change succeeds and says nothing of Work.
        QCOMPARE(controller.passwords().createPasswordEntry(draft(homeId, QStringLiteral("new"), QStringLiteral("n"))),
                 QString());
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), (QStringList{"new", "router"}));
        const QString error =
            controller.passwords().createPasswordEntry(draft(workId, QStringLiteral("later"), QStringLiteral("l")));
        // The message must name the vault and say that the change is kept. "Home" must not appear
        // in it, as its own change was saved just before.
        QVERIFY2(error.contains(QStringLiteral("“Work”")) && error.contains(QStringLiteral("改动仍保留")) &&
                     !error.contains(QStringLiteral("“Home”")),
                 qPrintable(error));
        // The save must not clear the way by removing what stands at the path.
        QVERIFY(QFileInfo(work).isDir());

        QVERIFY(QDir(work).removeRecursively());
        // The file returns with its old contents, "bank" and "mail". The save then has to add the
        // pending "later" to them, with no further edit by the user.
        fx.write(QStringLiteral("passwords/secure/") + QFileInfo(work).fileName(), workBytes);
        controller.persist();
        QCOMPARE(titlesIn(work, kPassword), (QStringList{"bank", "later", "mail"}));
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), (QStringList{"new", "router"}));
    }

    // One damaged vault file or one bad index record costs only itself: it is named (the file
    // from the data root), nothing is written over it, and the other vaults open and save.
    void oneDamagedVaultLeavesTheOthersWorking_data() {
        QTest::addColumn<QString>("damage");
        QTest::newRow("truncated file") << QStringLiteral("truncated");
        QTest::newRow("garbage") << QStringLiteral("garbage");
        QTest::newRow("another password") << QStringLiteral("password");
        QTest::newRow("a directory") << QStringLiteral("directory");
        QTest::newRow("record of the wrong type") << QStringLiteral("record");
        QTest::newRow("record field of the wrong type") << QStringLiteral("field");
    }
    void oneDamagedVaultLeavesTheOthersWorking() {
        QFETCH(QString, damage);
        WorkspaceFixture fx;
        seedStore(fx);
        const QString work = fileOf(fx, QStringLiteral("Work"));
        const QString workRelative = QStringLiteral("passwords/secure/") + QFileInfo(work).fileName();
        const QByteArray bytes = fx.read(workRelative);
        Json index = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
        // Two of the rows spoil the index record and leave the vault file intact. The others do
        // the reverse, and the checks below split along this line.
        const bool record = damage == u"record" || damage == u"field";
        if (damage == u"truncated") {
            fx.write(workRelative, bytes.left(bytes.size() / 2));
        } else if (damage == u"garbage") {
            fx.write(workRelative, QByteArray(4096, 'x'));
        } else if (damage == u"password") {
            fx.write(workRelative, kdbx::writeDatabase(kdbx::Database::createVault(QStringLiteral("x"), QDateTime::currentDateTimeUtc()),
                                                       QStringLiteral("another password")));
        } else if (damage == u"directory") {
            QVERIFY(QFile::remove(work));
            QVERIFY(QDir().mkpath(work));
        } else if (damage == u"record") {
            index["vaults"][0] = 42;
        } else {
            index["vaults"][0]["name"] = 7;
        }
        StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(fx.root()), index);
        // What the file holds after the damage and before any load, to be compared after the
        // saves. For the directory row it stays empty and is not used.
        const QByteArray damagedFile = QFileInfo(work).isFile() ? fx.read(workRelative) : QByteArray();

        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.passwords().status().storageMode, PasswordStorageMode::kdbxVaults);
        QCOMPARE(controller.passwords().unlock(kPassword), QString());
        QVERIFY(controller.passwords().isUnlocked());
        const PasswordModuleStatus status = controller.passwords().status();
        // Without a readable record the vault cannot be listed, so the fault is reported against
        // the index file. With a good record and a bad file the vault stays listed, and the fault
        // is kept under its id.
        if (record) {
            QCOMPARE(vaultNamesOf(controller), QStringList{"Home"});
            QCOMPARE(status.indexProblems.size(), 1);
            QVERIFY2(status.indexProblems.first().contains(QStringLiteral("passwords/secure/meta.json")),
                     qPrintable(status.indexProblems.first()));
        } else {
            QCOMPARE(vaultNamesOf(controller), (QStringList{"Work", "Home"}));
            const QString why = status.damagedVaults.value(controller.state().passwordVaults.first().id);
            QVERIFY2(why.contains(QStringLiteral("“Work”")) && why.contains(workRelative), qPrintable(why));
            // A new entry for the damaged vault must be refused with a message, since it could not
            // be written without replacing the file.
            QVERIFY(!controller.passwords()
                         .createPasswordEntry(draft(controller.state().passwordVaults.first().id, QStringLiteral("x"), QStringLiteral("x")))
                         .isEmpty());
        }
        QCOMPARE(controller.state().passwordEntries.size(), 1);
        const QString home = controller.state().passwordVaults.last().id;
        QCOMPARE(controller.passwords().createPasswordEntry(draft(home, QStringLiteral("new"), QStringLiteral("n"))), QString());
        // Adding a vault forces the index to be written anew, which is when a record that could
        // not be read would most easily be dropped.
        QCOMPARE(controller.passwords().createPasswordVault(QStringLiteral("Third"), QString()), QString());
        controller.persist();
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Home")), kPassword), (QStringList{"new", "router"}));
        QCOMPARE(titlesIn(fileOf(fx, QStringLiteral("Third")), kPassword), QStringList());
        if (damage == u"directory") {
            QVERIFY(QFileInfo(work).isDir());
        } else if (record) {
            QCOMPARE(fx.read(workRelative), bytes);
            const Json after = StorageFs::readJsonIfExists(PasswordsModuleStorage::indexFile(fx.root()));
            // The spoiled record must reappear in the saved list in the same form, so its text is
            // searched for in the text of the whole list. Its position is left open.
            QVERIFY(QString::fromStdString(after["vaults"].dump()).contains(QString::fromStdString(index["vaults"][0].dump())));
        } else {
            QCOMPARE(fx.read(workRelative), damagedFile);
        }
    }

    // A kill at any step of an unlocked save leaves every vault file whole: the old or the new
    // version, never an empty or half-written one.
    void killDuringASaveLeavesEveryVaultOpenable() {
        // Works like the kill test for moves, but with a new entry in each of the two vaults, so
        // the kills fall before, between and within the writes of separate files.
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            WorkspaceFixture fx;
            seedStore(fx);
            const QString work = fileOf(fx, QStringLiteral("Work"));
            const QString home = fileOf(fx, QStringLiteral("Home"));
            WorkspaceController controller;
            controller.load();
            QCOMPARE(controller.passwords().unlock(kPassword), QString());
            const bool killed = steps.kill([&] {
                for (const PasswordVault& vault : controller.state().passwordVaults) {
                    if (!controller.passwords()
                             .createPasswordEntry(draft(vault.id, QStringLiteral("new"), QStringLiteral("n")))
                             .isEmpty()) {
                        std::abort();
                    }
                }
                controller.persist();
            });
            // Read by the codec under the password with no controller in between, so no repair at
            // a load can cover up a damaged file.
            const QStringList w = titlesIn(work, kPassword);
            const QStringList h = titlesIn(home, kPassword);
            // The two files are judged separately: one may already have "new" while the other does
            // not. Any other list, "<missing>" among them, means that a save let go of the old
            // version before the new one was whole.
            QVERIFY2(w == (QStringList{"bank", "mail"}) || w == (QStringList{"bank", "mail", "new"}),
                     qPrintable(w.join(u',')));
            QVERIFY2(h == QStringList{"router"} || h == (QStringList{"new", "router"}), qPrintable(h.join(u',')));
            if (!killed) {
                // The round without a kill must have the new entry. Otherwise a save that wrote
                // nothing at all would pass every round.
                QCOMPARE(w, (QStringList{"bank", "mail", "new"}));
                break;
            }
            QVERIFY(step < 50);
        }
        QVERIFY(steps.finished());
    }
};

// Runs the tests under a core application without a GUI, so no display is needed. The moc file
// included below it is required because the test class, with its Q_OBJECT, is defined in a source
// file and not in a header.
QTEST_GUILESS_MAIN(TestPasswordsStore)
#include "test_passwords_store.moc"
