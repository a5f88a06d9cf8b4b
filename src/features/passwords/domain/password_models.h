#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringList>

#include <QByteArray>
#include <QHash>

#include <memory>
#include <optional>

namespace vantory {

// How the password store keeps its vaults, for the store as a whole: `kdbxVaults` when its
// metadata names the encrypted vault-file layout, else `none` (the older plain layout or no store).
enum class PasswordStorageMode { none, kdbxVaults };

struct PasswordVaultChanges {
    std::optional<QString> name;
    std::optional<QString> description;
};

struct PasswordVault {
    QString id;
    QString name;
    QString description;
    QString format = QStringLiteral("kdbx");
    QString storageFileName;  // the vault's file in the password store

    Json toJson() const;
    static PasswordVault fromJson(const Json& map);
    PasswordVault copyWith(const PasswordVaultChanges& changes) const;

    friend bool operator==(const PasswordVault&, const PasswordVault&) = default;
};

struct PasswordEntryChanges {
    std::optional<QString> vaultId;
    std::optional<QString> title;
    std::optional<QString> account;
    std::optional<QString> password;
    std::optional<QString> website;
    std::optional<QString> notes;
    std::optional<QStringList> tags;
    std::optional<bool> favorite;
    std::optional<QString> updatedAt;
    std::optional<QString> lastUsedAt;
};

// One stored credential. The map form holds the secret; it only travels through the in-memory
// state, the vault files keep it encrypted.
struct PasswordEntry {
    QString id;
    QString vaultId;
    QString groupPath;  // group path inside the vault file
    QString title;
    QString account;
    QString password;
    QString website;
    QString notes;
    QStringList tags;
    bool favorite = false;
    QString updatedAt;
    QString lastUsedAt;  // empty: never used

    Json toJson() const;
    static PasswordEntry fromJson(const Json& map);
    // id and groupPath are always kept.
    PasswordEntry copyWith(const PasswordEntryChanges& changes) const;

    friend bool operator==(const PasswordEntry&, const PasswordEntry&) = default;
};

// What the password store keeps of each vault file while unlocked (defined by the store).
struct PasswordVaultFiles;

// The unlocked password store of one data root: its master password, captured once. A state
// carries it only together with the entries read from that root's vault files under it, so a
// save can never write vaults from a state that does not hold them.
struct PasswordsUnlock {
    QString root;
    QString masterPassword;
    QString verifiedHash;  // the index's hash the password was checked against
    // Each vault file as the last read or save left it, so a save edits that content instead
    // of rebuilding it, skips an unchanged vault and notices a change made by another program.
    // Kept by the storage.
    mutable std::shared_ptr<PasswordVaultFiles> files;
};

}  // namespace vantory
