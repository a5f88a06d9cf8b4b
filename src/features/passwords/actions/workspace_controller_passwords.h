#pragma once

#include "features/passwords/domain/password_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <optional>

namespace vantory {

class WorkspaceController;

struct PasswordModuleStatus {
    PasswordStorageMode storageMode = PasswordStorageMode::none;
    bool vaultFilesPresent = false;  // .kdbx files in the store's folder
    bool unlocked = false;
    // Plain-text password files from before the vault files, and the store is not set up:
    // they have to be migrated before anything else.
    bool migrationRequired = false;
    // The index exists but cannot be opened (a folder, no permission): the module is unusable
    // until it is put right, and nothing is written over it. Names the file from the data root.
    QString indexError;
    // Vaults that cannot be opened, by id: why, naming the file from the data root. The other
    // vaults open and save; these are never written.
    QHash<QString, QString> damagedVaults;
    // Index records that are not vault records, skipped and kept as they are.
    QStringList indexProblems;
};

// What the entry editor hands in. Everything but the password is trimmed; tags are trimmed and
// de-duplicated, keeping the first of each.
struct PasswordEntryDraft {
    QString vaultId;
    QString title;
    QString account;
    QString password;
    QString website;
    QString notes;
    QStringList tags;
    bool favorite = false;
};

// The passwords operations, reached as controller.passwords(). Operations that can be refused
// return the reason shown to the user, or an empty text when they were done; a refused
// operation changes nothing, notifies nobody and writes nothing.
//
// The unlock lives in the state beside the entries read under it and belongs to the root the
// controller loaded: a new root (a new controller) starts locked.
class WorkspaceControllerPasswordsActions {
public:
    explicit WorkspaceControllerPasswordsActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerPasswordsActions(const WorkspaceControllerPasswordsActions&) = delete;
    WorkspaceControllerPasswordsActions& operator=(const WorkspaceControllerPasswordsActions&) = delete;

    PasswordModuleStatus status() const;
    bool isUnlocked() const;

    // ---- lifecycle ----
    [[nodiscard]] QString setUpMasterPassword(const QString& password, const QString& confirmation);
    [[nodiscard]] QString unlock(const QString& password);
    // Writes a change still waiting for its save first; refused (still unlocked) when the
    // password store's part of that save fails.
    [[nodiscard]] QString lock();
    // A KeePass database from elsewhere becomes a new vault. modulePassword unlocks this store
    // (or sets it up when it has none yet).
    [[nodiscard]] QString importKdbxVault(const QString& sourcePath, const QString& sourcePassword,
                                          const QString& modulePassword);
    // Moves the plain-text store into vault files under a new master password and unlocks;
    // the plain-text vault folders are deleted once every vault file is in place.
    [[nodiscard]] QString migrateLegacyPasswords(const QString& password, const QString& confirmation);
    // Vault files in the store's folder while the index is missing or damaged: those that the
    // password opens become the store's vaults under a new index with that password, and the
    // module unlocks. Files it does not open stay where they are, unlisted. Nothing is deleted.
    // On success `report` says how many files were taken over and how many were left.
    [[nodiscard]] QString recoverVaultFiles(const QString& password, QString* report = nullptr);
    // Start-up housekeeping: finishes a migration that was stopped after the switch to vault
    // files by deleting the plain-text files it had moved, where they are as it read them.
    // Other plain-text files beside the vault files are left alone.
    void finishInterruptedMigration();
    // Reads the index again, and the vault files when unlocked.
    [[nodiscard]] QString reloadPasswordsFromStorage();
    // After a save: shows again the vaults whose files another program changed meanwhile.
    void showChangesMadeElsewhere();

    // ---- vaults ----
    [[nodiscard]] QString createPasswordVault(const QString& name, const QString& description);
    [[nodiscard]] QString updatePasswordVault(const QString& vaultId, const QString& name, const QString& description);
    // The vault and its entries; its file goes with the next save.
    [[nodiscard]] QString deletePasswordVault(const QString& vaultId);
    // `to` counts positions before the removal (0 … count); other indexes are refused.
    void reorderPasswordVaults(int from, int to);
    void selectPasswordVault(const QString& vaultId);

    // ---- entries ----
    [[nodiscard]] QString createPasswordEntry(const PasswordEntryDraft& draft);
    // Also moves the entry to draft.vaultId.
    [[nodiscard]] QString updatePasswordEntry(const QString& entryId, const PasswordEntryDraft& draft);
    [[nodiscard]] QString deletePasswordEntry(const QString& entryId);
    void selectPasswordEntry(const QString& entryId);
    void markPasswordEntryUsed(const QString& entryId);

    static QString resolveNextActivePasswordVaultId(const QList<PasswordVault>& vaults, const QString& preferred);
    // Of the vault's entries (all of them for an empty vault id): the preferred one when it is
    // there, else the first; a preferred id that is given but blank asks for none ("").
    static QString resolveNextActivePasswordEntryId(const QList<PasswordEntry>& entries, const QString& vaultId,
                                                    const std::optional<QString>& preferred);
    static QStringList normalizedTags(const QStringList& tags);

private:
    QString requireUnlocked() const;
    // Why an entry draft cannot be saved (blank title or password, locked, vault gone), or "".
    QString draftProblem(const PasswordEntryDraft& draft) const;
    void applyContents(const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries,
                       std::shared_ptr<const PasswordsUnlock> unlock);
    // Before set-up a vault is a plain-text folder, which the save does not write (it keeps only
    // the vault order): a change of it is made there first, and refused (why, or "") when it
    // cannot be. change returns false when no folder holds the vault.
    QString changeBeforeSetUp(const PasswordVault& vault, const std::function<bool(const QString& root)>& change);

    WorkspaceController& c;
};

}  // namespace vantory
