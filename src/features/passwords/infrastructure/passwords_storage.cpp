#include "features/passwords/infrastructure/passwords_storage.h"

namespace vantory {

PasswordStorageMode PasswordsModuleStorage::storageMode(const QString&) { return PasswordStorageMode::none; }

PasswordStoreContents PasswordsModuleStorage::read(const QString&, const QList<PasswordEntry>& fallbackEntries,
                                                   const QList<PasswordVault>& fallbackVaults) {
    return {fallbackVaults, fallbackEntries};
}

void PasswordsModuleStorage::write(const QString&, const QList<PasswordVault>&, const QList<PasswordEntry>&) {}

}  // namespace vantory
