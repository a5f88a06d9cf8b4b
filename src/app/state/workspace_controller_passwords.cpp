#include "app/state/workspace_controller_passwords.h"

#include "app/state/workspace_controller.h"
#include "app/storage/shared_storage_helpers.h"
#include "app/support/clock.h"
#include "features/passwords/infrastructure/legacy_password_store.h"
#include "features/passwords/infrastructure/passwords_storage.h"

namespace vantory {

namespace {

using Actions = WorkspaceControllerPasswordsActions;

// Setting up beside plain-text passwords would leave them in clear for good.
const QString kMigrateFirst = QStringLiteral("检测到旧版本明文密码文件，请先完成迁移。");

qsizetype indexOfVault(const QList<PasswordVault>& vaults, const QString& id) {
    for (qsizetype i = 0; i < vaults.size(); ++i) {
        if (vaults.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

qsizetype indexOfEntry(const QList<PasswordEntry>& entries, const QString& id) {
    for (qsizetype i = 0; i < entries.size(); ++i) {
        if (entries.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const PasswordsError*>(&error)) {
        return own->message();
    }
    if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
        return storage->message();
    }
    return QString::fromUtf8(error.what());
}

}  // namespace

PasswordModuleStatus Actions::status() const {
    PasswordModuleStatus status;
    status.unlocked = isUnlocked();
    if (const auto& root = c.boundRoot()) {
        status.storageMode = PasswordsModuleStorage::storageMode(*root);
        status.vaultFilesPresent = PasswordsModuleStorage::hasVaultFiles(*root);
        status.migrationRequired = status.storageMode != PasswordStorageMode::kdbxVaults &&
                                   LegacyPasswordStore::hasPlaintext(*root);
    }
    return status;
}

bool Actions::isUnlocked() const {
    const auto& unlock = c.state().passwordsUnlock;
    return unlock && c.boundRoot() && unlock->root == *c.boundRoot();
}

QString Actions::requireUnlocked() const {
    return isUnlocked() ? QString() : QStringLiteral("请先解锁密码库。");
}

void Actions::applyContents(const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries,
                            std::shared_ptr<const PasswordsUnlock> unlock) {
    const WorkspaceState& s = c.state();
    const QString vaultId = resolveNextActivePasswordVaultId(vaults, s.activePasswordVaultId);
    const QString entryId = resolveNextActivePasswordEntryId(entries, vaultId, s.activePasswordEntryId);
    c.setState(s.copyWith({.activePasswordVaultId = vaultId,
                           .activePasswordEntryId = entryId,
                           .passwordVaults = vaults,
                           .passwordEntries = entries,
                           .passwordsUnlock = std::move(unlock)}));
    c.notifyAndPersist();
}

QString Actions::setUpMasterPassword(const QString& password, const QString& confirmation) {
    if (const auto problem = PasswordsModuleStorage::newMasterPasswordProblem(password, confirmation)) {
        return *problem;
    }
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    if (status().migrationRequired) {
        return kMigrateFirst;
    }
    try {
        PasswordsUnlocked result = PasswordsModuleStorage::initializeSecureStore(*c.boundRoot(), password);
        applyContents(result.contents.vaults, result.contents.entries, std::move(result.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

QString Actions::migrateLegacyPasswords(const QString& password, const QString& confirmation) {
    if (const auto problem = PasswordsModuleStorage::newMasterPasswordProblem(password, confirmation)) {
        return *problem;
    }
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    try {
        PasswordsUnlocked result = PasswordsModuleStorage::migrateLegacyToKdbx(*c.boundRoot(), password);
        applyContents(result.contents.vaults, result.contents.entries, std::move(result.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

QString Actions::unlock(const QString& password) {
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    try {
        PasswordsUnlocked result = PasswordsModuleStorage::unlock(*c.boundRoot(), password);
        applyContents(result.contents.vaults, result.contents.entries, std::move(result.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

QString Actions::lock() {
    if (c.hasPendingPersist()) {
        try {
            c.persist();
        } catch (const std::exception& error) {
            return QStringLiteral("锁定前保存失败：") + errorText(error);
        }
    }
    if (!c.state().passwordsUnlock) {
        return {};
    }
    c.setState(c.state().copyWith(
        {.activePasswordEntryId = QString(), .passwordEntries = QList<PasswordEntry>(), .passwordsUnlock = nullptr}));
    c.notifyOnly();
    return {};
}

QString Actions::importKdbxVault(const QString& sourcePath, const QString& sourcePassword,
                                 const QString& modulePassword) {
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    const QString root = *c.boundRoot();
    try {
        const QString vaultId = QStringLiteral("password-vault-%1").arg(Clock::uniqueMicros());
        const PasswordStoreContents imported =
            PasswordsModuleStorage::readForeignDatabase(sourcePath, sourcePassword, vaultId);
        PasswordsUnlocked base;
        if (isUnlocked()) {
            if (!PasswordsModuleStorage::checkMasterPassword(root, modulePassword)) {
                return QStringLiteral("主密码错误。");
            }
            base = {{c.state().passwordVaults, c.state().passwordEntries}, c.state().passwordsUnlock};
        } else if (PasswordsModuleStorage::storageMode(root) == PasswordStorageMode::kdbxVaults) {
            base = PasswordsModuleStorage::unlock(root, modulePassword);
        } else {
            if (status().migrationRequired) {
                return kMigrateFirst;
            }
            if (const auto problem = PasswordsModuleStorage::newMasterPasswordProblem(modulePassword, modulePassword)) {
                return *problem;
            }
            base = PasswordsModuleStorage::initializeSecureStore(root, modulePassword);
        }
        PasswordVault vault = imported.vaults.first();
        vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
        QList<PasswordVault> vaults = base.contents.vaults;
        vaults.append(vault);
        QList<PasswordEntry> entries = base.contents.entries;
        entries.append(imported.entries);
        c.setState(c.state().copyWith({.activePasswordVaultId = vault.id}));
        applyContents(vaults, entries, std::move(base.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

QString Actions::reloadPasswordsFromStorage() {
    if (!c.boundRoot()) {
        return {};
    }
    try {
        if (isUnlocked()) {
            PasswordsUnlocked result =
                PasswordsModuleStorage::unlock(*c.boundRoot(), c.state().passwordsUnlock->masterPassword);
            applyContents(result.contents.vaults, result.contents.entries, std::move(result.unlock));
        } else {
            const PasswordStoreContents contents = PasswordsModuleStorage::read(*c.boundRoot(), {}, {});
            applyContents(contents.vaults, {}, nullptr);
        }
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// ---- vaults ----

QString Actions::createPasswordVault(const QString& name, const QString& description) {
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("名称不能为空。");
    }
    if (QString refused = requireUnlocked(); !refused.isEmpty()) {
        return refused;
    }
    PasswordVault vault;
    vault.id = QStringLiteral("password-vault-%1").arg(Clock::uniqueMicros());
    vault.name = name.trimmed();
    vault.description = description.trimmed();
    vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
    QList<PasswordVault> vaults = c.state().passwordVaults;
    vaults.append(vault);
    c.setState(c.state().copyWith(
        {.activePasswordVaultId = vault.id, .activePasswordEntryId = QString(), .passwordVaults = vaults}));
    c.notifyAndPersist();
    // The page reports success only when the vault file was written.
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

QString Actions::updatePasswordVault(const QString& vaultId, const QString& name, const QString& description) {
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("名称不能为空。");
    }
    QList<PasswordVault> vaults = c.state().passwordVaults;
    const qsizetype index = indexOfVault(vaults, vaultId);
    if (index < 0) {
        return QStringLiteral("这个密码库已不存在。");
    }
    // The file keeps its name: renaming it is not needed and would risk the vault's data.
    vaults[index] = vaults[index].copyWith({.name = name.trimmed(), .description = description.trimmed()});
    c.setState(c.state().copyWith({.passwordVaults = vaults}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

QString Actions::deletePasswordVault(const QString& vaultId) {
    QList<PasswordVault> vaults = c.state().passwordVaults;
    const qsizetype index = indexOfVault(vaults, vaultId);
    if (index < 0) {
        return QStringLiteral("这个密码库已不存在。");
    }
    vaults.removeAt(index);
    QList<PasswordEntry> entries;
    for (const PasswordEntry& entry : c.state().passwordEntries) {
        if (entry.vaultId != vaultId) {
            entries.append(entry);
        }
    }
    const WorkspaceState& s = c.state();
    const QString activeVault = resolveNextActivePasswordVaultId(
        vaults, s.activePasswordVaultId == vaultId ? QString() : s.activePasswordVaultId);
    c.setState(s.copyWith({.activePasswordVaultId = activeVault,
                           .activePasswordEntryId =
                               resolveNextActivePasswordEntryId(entries, activeVault, s.activePasswordEntryId),
                           .passwordVaults = vaults,
                           .passwordEntries = entries}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

void Actions::reorderPasswordVaults(int from, int to) {
    QList<PasswordVault> vaults = c.state().passwordVaults;
    const int count = int(vaults.size());
    if (from < 0 || from >= count || to < 0 || to > count || to == from || to == from + 1) {
        return;
    }
    const PasswordVault moved = vaults.takeAt(from);
    vaults.insert(from < to ? to - 1 : to, moved);
    c.setState(c.state().copyWith({.passwordVaults = vaults}));
    c.notifyAndPersist();
}

void Actions::selectPasswordVault(const QString& vaultId) {
    const WorkspaceState& s = c.state();
    if (indexOfVault(s.passwordVaults, vaultId) < 0) {
        return;
    }
    c.setState(s.copyWith({.activePasswordVaultId = vaultId,
                           .activePasswordEntryId = resolveNextActivePasswordEntryId(s.passwordEntries, vaultId, {})}));
    c.notifyAndPersist();
}

// ---- entries ----

QString Actions::draftProblem(const PasswordEntryDraft& draft) const {
    if (draft.title.trimmed().isEmpty()) {
        return QStringLiteral("标题不能为空。");
    }
    if (draft.password.trimmed().isEmpty()) {
        return QStringLiteral("密码不能为空。");
    }
    if (QString refused = requireUnlocked(); !refused.isEmpty()) {
        return refused;
    }
    if (indexOfVault(c.state().passwordVaults, draft.vaultId) < 0) {
        return QStringLiteral("所选的密码库已不存在，条目未保存。");
    }
    return {};
}

QString Actions::createPasswordEntry(const PasswordEntryDraft& draft) {
    if (QString problem = draftProblem(draft); !problem.isEmpty()) {
        return problem;
    }
    PasswordEntry entry;
    entry.id = QStringLiteral("password-entry-%1").arg(Clock::uniqueMicros());
    entry.vaultId = draft.vaultId;
    entry.title = draft.title.trimmed();
    entry.account = draft.account.trimmed();
    entry.password = draft.password;
    entry.website = draft.website.trimmed();
    entry.notes = draft.notes.trimmed();
    entry.tags = normalizedTags(draft.tags);
    entry.favorite = draft.favorite;
    entry.updatedAt = currentTimestamp();
    QList<PasswordEntry> entries = c.state().passwordEntries;
    entries.append(entry);
    c.setState(c.state().copyWith(
        {.activePasswordVaultId = entry.vaultId, .activePasswordEntryId = entry.id, .passwordEntries = entries}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

QString Actions::updatePasswordEntry(const QString& entryId, const PasswordEntryDraft& draft) {
    if (QString problem = draftProblem(draft); !problem.isEmpty()) {
        return problem;
    }
    QList<PasswordEntry> entries = c.state().passwordEntries;
    const qsizetype index = indexOfEntry(entries, entryId);
    if (index < 0) {
        return QStringLiteral("这个条目已不存在。");
    }
    entries[index] = entries[index].copyWith({.vaultId = draft.vaultId,
                                              .title = draft.title.trimmed(),
                                              .account = draft.account.trimmed(),
                                              .password = draft.password,
                                              .website = draft.website.trimmed(),
                                              .notes = draft.notes.trimmed(),
                                              .tags = normalizedTags(draft.tags),
                                              .favorite = draft.favorite,
                                              .updatedAt = currentTimestamp()});
    c.setState(c.state().copyWith(
        {.activePasswordVaultId = draft.vaultId, .activePasswordEntryId = entryId, .passwordEntries = entries}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

QString Actions::deletePasswordEntry(const QString& entryId) {
    if (QString refused = requireUnlocked(); !refused.isEmpty()) {
        return refused;
    }
    QList<PasswordEntry> entries = c.state().passwordEntries;
    const qsizetype index = indexOfEntry(entries, entryId);
    if (index < 0) {
        return QStringLiteral("这个条目已不存在。");
    }
    entries.removeAt(index);
    const WorkspaceState& s = c.state();
    c.setState(s.copyWith({.activePasswordEntryId = resolveNextActivePasswordEntryId(
                               entries, s.activePasswordVaultId,
                               s.activePasswordEntryId == entryId ? QString() : s.activePasswordEntryId),
                           .passwordEntries = entries}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

void Actions::selectPasswordEntry(const QString& entryId) {
    const WorkspaceState& s = c.state();
    const qsizetype index = indexOfEntry(s.passwordEntries, entryId);
    if (index < 0) {
        return;
    }
    c.setState(s.copyWith(
        {.activePasswordVaultId = s.passwordEntries.at(index).vaultId, .activePasswordEntryId = entryId}));
    c.notifyAndPersist();
}

void Actions::markPasswordEntryUsed(const QString& entryId) {
    QList<PasswordEntry> entries = c.state().passwordEntries;
    const qsizetype index = indexOfEntry(entries, entryId);
    if (index < 0 || !isUnlocked()) {
        return;
    }
    entries[index].lastUsedAt = currentTimestamp();
    c.setState(c.state().copyWith({.passwordEntries = entries}));
    c.notifyAndPersist();
}

QString Actions::resolveNextActivePasswordVaultId(const QList<PasswordVault>& vaults, const QString& preferred) {
    if (vaults.isEmpty()) {
        return {};
    }
    return indexOfVault(vaults, preferred) >= 0 ? preferred : vaults.first().id;
}

QString Actions::resolveNextActivePasswordEntryId(const QList<PasswordEntry>& entries, const QString& vaultId,
                                                  const QString& preferred) {
    const PasswordEntry* first = nullptr;
    for (const PasswordEntry& entry : entries) {
        if (entry.vaultId != vaultId) {
            continue;
        }
        if (!preferred.isEmpty() && entry.id == preferred) {
            return preferred;
        }
        if (first == nullptr) {
            first = &entry;
        }
    }
    return first != nullptr ? first->id : QString();
}

QStringList Actions::normalizedTags(const QStringList& tags) {
    QStringList out;
    for (const QString& tag : tags) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty() && !out.contains(trimmed)) {
            out.append(trimmed);
        }
    }
    return out;
}

}  // namespace vantory
