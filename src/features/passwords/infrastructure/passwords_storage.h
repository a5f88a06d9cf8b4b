#pragma once

#include "features/passwords/domain/password_models.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/kdbx/kdbx_model.h"

#include <QHash>
#include <QList>
#include <QMutex>
#include <QSet>
#include <QString>
#include <QUuid>

#include <memory>
#include <optional>
#include <stdexcept>

namespace vantory {

struct PasswordStoreContents {
    QList<PasswordVault> vaults;
    QList<PasswordEntry> entries;
};

// One vault file as the last read or save of it left it.
struct VaultFileState {
    kdbx::Database db;          // everything the file holds, what the records do not model included
    StorageFs::Stamp stamp;     // the file on disk at that moment
    // The file's entries in record terms as the state last had them, by entry id.
    QHash<QString, PasswordEntry> records;
    QString name;               // the vault's name and description at that moment
    QString description;
    bool unsaved = false;       // db is not on disk yet (an imported database)
};

struct PasswordVaultFiles {
    QHash<QString, VaultFileState> byFile;  // by file name
    // Entries the program created carry ids of their own; the UUID each got in its file.
    QHash<QString, QUuid> uuidOf;
    // Vaults whose file another program changed since it was read: the state is to show it again.
    QSet<QString> changedElsewhere;
    // Vaults that could not be opened under this unlock (a damaged or unreadable file, a record
    // naming no file of the store), by id: the reason, naming the file from the data root. Set
    // by the unlock and not changed after it. They show as damaged, hold no entries and their
    // files are never written.
    QHash<QString, QString> damaged;
};

// The damaged vaults of an unlock (see PasswordVaultFiles::damaged); none without one.
QHash<QString, QString> damagedVaultsOf(const PasswordsUnlock* unlock);

// Custom data item that marks an entry being moved in from another vault (its id): while the
// source file still holds the entry too, the copy in this file is the one that counts.
inline const QString kMovedFromKey = QStringLiteral("orvane.movedFrom");

// A refused or failed password-store operation; message() is the text shown to the user.
class PasswordsError : public std::runtime_error {
public:
    explicit PasswordsError(const QString& message);
    const QString& message() const { return m_message; }

private:
    QString m_message;
};

// What an unlock, a set-up or an import hands the controller: the vaults and entries read under
// the unlock that the state is to carry with them.
struct PasswordsUnlocked {
    PasswordStoreContents contents;
    std::shared_ptr<const PasswordsUnlock> unlock;
};

// What a recovery of vault files without a usable index did.
struct PasswordsRecovered {
    PasswordsUnlocked unlocked;
    int recovered = 0;  // vault files taken over
    int migrated = 0;   // plain-text vaults that moved in (their plain text deleted)
    int left = 0;       // vault files the password does not open, left in place
};

// The password store under <root>/passwords: the index passwords/secure/meta.json (vault
// records and the master-password hash) and one KDBX 4.1 file per vault beside it.
//
// Vault files are only ever written from a state that carries an unlock of this root (the
// entries were read from the files under it), with the password captured in that unlock, and
// only while the index still holds the hash the unlock was checked against. Without one, a
// write touches the index alone.
//
// A save edits each vault file rather than rebuilding it: the database read under the unlock is
// kept, the program's changes (entries by UUID, the vault's name and description) are applied
// to it, and whatever else the file holds (attachments, other fields, history, custom data and
// icons, auto-type, expiry, times, groups, the recycle bin) is written back as it was. An edited
// entry keeps its previous version in its history. A file another program changed since it was
// read is read again and the program's pending changes are applied on top; with nothing pending
// it is not written at all, and the state is to show it again (takeEntriesChangedElsewhere).
// A file is deleted only when the user deleted its vault, one the state held, and it left the
// index; a vault listed elsewhere meanwhile stays listed, and a .kdbx the index never listed is
// left alone. File names taken from the index must be plain names inside passwords/secure/,
// else the vault is refused.
// The vaults a root's state has held since its vault list last came from disk (a load, a
// reload, an unlock, set-up, import or migration): those it got then and those it saved since.
// Only one of these that the state no longer holds was deleted by the user; a vault the index
// gained elsewhere since it was read (another copy of the program on a synced root, an index
// mended by hand after it could not be read) is not the state's to drop. The UI thread resets
// it while the writer may be saving, hence the lock.
class PasswordVaultsMemory {
public:
    void reset(const QList<PasswordVault>& vaults);
    // Adds these and answers every vault known.
    QSet<QString> addAndTake(const QList<PasswordVault>& vaults);

private:
    QMutex m_mutex;
    QSet<QString> m_ids;
};

class PasswordsModuleStorage {
public:
    PasswordsModuleStorage() = delete;

    static QString secureDirectory(const QString& root);
    static QString indexFile(const QString& root);

    // kdbxVaults when the index names the encrypted layout; an unreadable index is kept as a
    // broken copy and counts as none.
    static PasswordStorageMode storageMode(const QString& root);
    // What the index holds that cannot be used, without the master password: vaults whose
    // record names no file of the store (by id, the reason) and records that are not vault
    // records (one text each, naming the index from the data root). Both stay in the index.
    struct IndexProblems {
        QHash<QString, QString> damagedVaults;
        QStringList records;
    };
    static IndexProblems indexProblems(const QString& root);
    // The locked view: the index's vaults without entries; no vault file is opened. Before
    // set-up, the plain-text layout's vaults, also without entries.
    static PasswordStoreContents read(const QString& root, const QList<PasswordEntry>& fallbackEntries,
                                      const QList<PasswordVault>& fallbackVaults,
                                      PasswordVaultsMemory* memory = nullptr);
    // Drops an index record, and deletes its vault's file, only for a vault the memory knows
    // and the state no longer holds. Before set-up only the plain-text vault order is written.
    static void write(const QString& root, const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries,
                      const PasswordsUnlock* unlock, PasswordVaultsMemory* memory = nullptr);
    // After a save: the state's entries with those of every vault another program changed read
    // again from its file; nullopt when no vault file changed elsewhere.
    static std::optional<QList<PasswordEntry>> takeEntriesChangedElsewhere(const QString& root,
                                                                           const QList<PasswordVault>& vaults,
                                                                           const QList<PasswordEntry>& entries,
                                                                           const PasswordsUnlock& unlock);

    // Any *.kdbx (any case) directly in passwords/secure/.
    static bool hasVaultFiles(const QString& root);

    // Writes an empty index with the password's hash. Refused while the store is set up or
    // vault files exist (they are unlocked or imported, never replaced).
    static PasswordsUnlocked initializeSecureStore(const QString& root, const QString& password);
    // Moves the plain-text store into vault files under a new master password. All or nothing:
    // every vault file is written and read back before the index switches to the encrypted
    // layout, and only then are the migrated plain-text vault folders deleted (nothing else in
    // passwords/). With no plain-text data it sets the store up. Refused once set up.
    static PasswordsUnlocked migrateLegacyToKdbx(const QString& root, const QString& password);
    // Vault files without a usable index, taken over with the password that opens them: the
    // index is written for the files it opens (the others stay where they are). A plain-text
    // store beside them moves in too, as a migration would: its vaults are written and read
    // back before the index switches, and deleted after. Nothing is written when the password
    // opens no file, or a plain-text vault's file name is taken by a file it does not open.
    static PasswordsRecovered recoverVaultFiles(const QString& root, const QString& password);
    // Checks the password against the index and opens every vault file with it; nothing is
    // changed on disk. Throws PasswordsError ("主密码错误。", a refused file name, a file that
    // does not open).
    static PasswordsUnlocked unlock(const QString& root, const QString& password);
    // True when the password matches the index's hash (false when not set up).
    static bool checkMasterPassword(const QString& root, const QString& password);

    // Writes the index for these vaults (file names as given) and this master-password hash.
    static void writeSecureIndex(const QString& root, const QString& hash, const QList<PasswordVault>& vaults);

    // A KeePass database from elsewhere as a new vault with that id: its name (or the file's
    // stem), description and every entry outside the recycle bin.
    static PasswordStoreContents readForeignDatabase(const QString& path, const QString& password,
                                                     const QString& vaultId, kdbx::Database* database = nullptr);
    // The imported database becomes the new vault's file content, all of it, at the next save.
    // Returns its entries as records; ids already in existing are given new UUIDs.
    static QList<PasswordEntry> adoptImportedDatabase(const PasswordsUnlock& unlock, const PasswordVault& vault,
                                                      kdbx::Database database, const QList<PasswordEntry>& existing);

    static QString vaultFileNameFor(const PasswordVault& vault);
    static bool isSafeVaultFileName(const QString& name);

    // The first rule a new master password breaks, or nullopt.
    static std::optional<QString> newMasterPasswordProblem(const QString& password, const QString& confirmation);
    // bcrypt of the password; passwords over 72 UTF-8 bytes are hashed through SHA-256 first,
    // so no part of them is ignored.
    static QString hashMasterPassword(const QString& password);
    static bool verifyMasterPassword(const QString& password, const QString& hash);
};

}  // namespace vantory
