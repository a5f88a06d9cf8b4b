#pragma once

#include "app/models/password_models.h"

#include <QList>
#include <QString>

namespace vantory {

struct PasswordStoreContents {
    QList<PasswordVault> vaults;
    QList<PasswordEntry> entries;
};

// The password store under <root>/passwords. Until the vault files are in place it answers
// the "no store" mode: reads give the fallbacks and writes leave the disk alone.
class PasswordsModuleStorage {
public:
    PasswordsModuleStorage() = delete;

    static PasswordStorageMode storageMode(const QString& root);
    static PasswordStoreContents read(const QString& root, const QList<PasswordEntry>& fallbackEntries,
                                      const QList<PasswordVault>& fallbackVaults);
    static void write(const QString& root, const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries);
};

}  // namespace vantory
