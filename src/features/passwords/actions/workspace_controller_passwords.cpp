/*
 * Carries out the password page's operations on vaults and entries, between the workspace state,
 * the encrypted store and the older plain-text layout. Operations that open or set up the store
 * hand their result to applyContents, which replaces vaults, entries and the unlock in one step.
 * Edits copy a list out of the state, change it, put it back with copyWith and then ask for a
 * save. Most text results are empty on success and otherwise hold the message to show. What is
 * allowed depends on the storage mode and on whether the state holds an unlock for the bound root.
 */
#include "features/passwords/actions/workspace_controller_passwords.h"

#include "workspace/workspace_controller.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/passwords/infrastructure/kdbx_error_text.h"
#include "features/passwords/infrastructure/legacy_password_store.h"
#include "features/passwords/infrastructure/passwords_storage.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <functional>

namespace vantory {

namespace {

using Actions = WorkspaceControllerPasswordsActions;

// Setting up beside plain-text passwords would leave them in clear for good.
const QString kMigrateFirst = QStringLiteral("检测到旧版本明文密码文件，请先完成迁移。");
// A new index beside vault files it does not list would hide them.
const QString kRecoverFirst = QStringLiteral("密码目录中已有密码库文件，不会被新的设置覆盖；请用能打开它们的主密码恢复。");

// Gives the first match, or -1 when the id is unknown. Callers use that for entities deleted since
// the page was drawn.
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

// A vault's name also names its file: held to what a file name can carry, as the dialog does,
// whether typed or taken from an imported database.
QString vaultName(const QString& name) {
    // Trimmed a second time because the cut can fall just after a space inside the name and leave
    // it at the end.
    return StorageFs::cutToUtf8Bytes(name.trimmed(), StorageFs::kMaxNameBytes).trimmed();
}

// Turns an exception into text for the page. The known types carry a message or a code of their
// own; anything else falls back to what(), read as UTF-8.
QString errorText(const std::exception& error) {
    if (const auto* own = dynamic_cast<const PasswordsError*>(&error)) {
        return own->message();
    }
    if (const auto* codec = dynamic_cast<const kdbx::Error*>(&error)) {
        return kdbxErrorText(codec->code());
    }
    if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
        return storage->message();
    }
    return QString::fromUtf8(error.what());
}

QString indexErrorText(const QString& root, const StorageError& error) {
    const QString file = StorageFs::relativePathFromRoot(root, PasswordsModuleStorage::indexFile(root));
    QString why;
    // A folder in the index file's place is checked first, as it explains the failure better than
    // the system's error code would.
    if (QFileInfo(PasswordsModuleStorage::indexFile(root)).isDir()) {
        why = QStringLiteral("它是一个文件夹，不是文件");
    } else if (error.osError() == EACCES || error.osError() == EPERM) {
        why = QStringLiteral("没有读取权限");
    } else {
        why = QStringLiteral("读取失败");
    }
    return QStringLiteral("无法打开密码索引文件 %1（%2）。请修复或移走这个文件后重新打开密码页面；在此之前密码模块不会改动它。")
        .arg(file, why);
}

}  // namespace

// Gathers what the page and the operations here need to know before acting. With no bound root,
// every field but unlocked keeps its default.
PasswordModuleStatus Actions::status() const {
    PasswordModuleStatus status;
    status.unlocked = isUnlocked();
    if (const auto& root = c.boundRoot()) {
        try {
            status.storageMode = PasswordsModuleStorage::storageMode(*root);
        } catch (const StorageError& error) {
            // An unreadable index ends the check here, so the storage mode and the fields below
            // keep their defaults. Callers therefore have to look at indexError before they rely
            // on any other field.
            status.indexError = indexErrorText(*root, error);
            return status;
        }
        status.vaultFilesPresent = PasswordsModuleStorage::hasVaultFiles(*root);
        const PasswordsModuleStorage::IndexProblems problems = PasswordsModuleStorage::indexProblems(*root);
        status.damagedVaults = problems.damagedVaults;
        status.indexProblems = problems.records;
        if (status.unlocked) {
            // Adds the vaults the current unlock reports as damaged to those known from the index.
            status.damagedVaults.insert(damagedVaultsOf(c.state().passwordsUnlock.get()));
        }
        // Plain-text files call for migration only while the store is not yet in kdbxVaults mode;
        // once it is, hasPlaintext is not even asked.
        status.migrationRequired = status.storageMode != PasswordStorageMode::kdbxVaults &&
                                   LegacyPasswordStore::hasPlaintext(*root);
    }
    return status;
}

bool Actions::isUnlocked() const {
    const auto& unlock = c.state().passwordsUnlock;
    // The unlock must belong to the root bound now. After a switch to another data directory, an
    // unlock left from the previous one counts as locked.
    return unlock && c.boundRoot() && unlock->root == *c.boundRoot();
}

QString Actions::requireUnlocked() const {
    // An empty string means unlocked, so a caller can return any other result straight to the
    // page.
    return isUnlocked() ? QString() : QStringLiteral("请先解锁密码库。");
}

// Replaces all password content at once. The active vault and entry are kept if they still exist
// in the new lists, else chosen anew. A null unlock leaves the module locked.
void Actions::applyContents(const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries,
                            std::shared_ptr<const PasswordsUnlock> unlock) {
    c.m_storeMemory->passwords().reset(vaults);
    const WorkspaceState& s = c.state();
    // The vault has to be settled first, because the entry is then looked for only inside that
    // vault.
    const QString vaultId = resolveNextActivePasswordVaultId(vaults, s.activePasswordVaultId);
    const QString entryId = resolveNextActivePasswordEntryId(entries, vaultId, s.activePasswordEntryId);
    c.setState(s.copyWith({.activePasswordVaultId = vaultId,
                           .activePasswordEntryId = entryId,
                           .passwordVaults = vaults,
                           .passwordEntries = entries,
                           .passwordsUnlock = std::move(unlock)}));
    c.notifyAndPersist();
}

// Creates the encrypted store for a first master password. The checks run before anything is
// written: the password itself, a bound directory, a readable index, no plain-text files awaiting
// migration, and no vault files lacking an index.
QString Actions::setUpMasterPassword(const QString& password, const QString& confirmation) {
    if (const auto problem = PasswordsModuleStorage::newMasterPasswordProblem(password, confirmation)) {
        return *problem;
    }
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    const PasswordModuleStatus current = status();
    if (!current.indexError.isEmpty()) {
        return current.indexError;
    }
    if (current.migrationRequired) {
        return kMigrateFirst;
    }
    if (current.storageMode == PasswordStorageMode::none && current.vaultFilesPresent) {
        return kRecoverFirst;
    }
    try {
        PasswordsUnlocked result = PasswordsModuleStorage::initializeSecureStore(*c.boundRoot(), password);
        // Only the unlock is moved out of the result; the two lists are passed by reference and
        // stay intact for the call.
        applyContents(result.contents.vaults, result.contents.entries, std::move(result.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// Sets the master password and moves plain-text vaults into the encrypted store in one go. If the
// migration throws, applyContents is not reached and the state stays as it was.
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

// A wrong password or an unreadable file arrives as an exception and becomes the returned text,
// with the state untouched.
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

// Saves pending changes first, then drops the entries and the unlock. The order matters: once the
// unlock is gone, the vaults' changes can no longer be written.
QString Actions::lock() {
    if (c.hasPendingPersist()) {
        // The save is for the vaults' own pending change, which the lock would drop with the
        // unlock: another store's failure is reported as usual and does not keep them open.
        for (const WorkspaceStoreFailure& failure : c.writeNow()) {
            if (failure.store == WorkspaceStoreNames::passwords) {
                return QStringLiteral("锁定前保存失败：") + failure.message;
            }
        }
    }
    // Already locked: nothing to drop, and no notification is sent.
    if (!c.state().passwordsUnlock) {
        return {};
    }
    // The vault list stays, so a locked page can still name the vaults. The emptied entry list
    // must not be taken for a deletion to save, hence notifyOnly instead of notifyAndPersist.
    c.setState(c.state().copyWith(
        {.activePasswordEntryId = QString(), .passwordEntries = QList<PasswordEntry>(), .passwordsUnlock = nullptr}));
    c.notifyOnly();
    return {};
}

// Adds the vault of a foreign database to the module. The source is read first, so a wrong source
// password ends the import before a store is unlocked or created. The module is then brought to an
// unlocked state in one of three ways: it already is, it is unlocked with modulePassword, or it is
// set up with it.
QString Actions::importKdbxVault(const QString& sourcePath, const QString& sourcePassword,
                                 const QString& modulePassword) {
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    const QString root = *c.boundRoot();
    try {
        const QString vaultId = QStringLiteral("password-vault-%1").arg(Clock::uniqueMicros());
        kdbx::Database database;
        const PasswordStoreContents imported =
            PasswordsModuleStorage::readForeignDatabase(sourcePath, sourcePassword, vaultId, &database);
        PasswordsUnlocked base;
        if (isUnlocked()) {
            // Even an unlocked module asks for the master password again before it takes in
            // another database.
            if (!PasswordsModuleStorage::checkMasterPassword(root, modulePassword)) {
                return QStringLiteral("主密码错误。");
            }
            // The base is what the state holds, not a fresh read, so edits that are not saved yet
            // are kept.
            base = {{c.state().passwordVaults, c.state().passwordEntries}, c.state().passwordsUnlock};
        } else if (PasswordsModuleStorage::storageMode(root) == PasswordStorageMode::kdbxVaults) {
            base = PasswordsModuleStorage::unlock(root, modulePassword);
        } else {
            // Nothing is set up yet, so the same conditions hold as in setUpMasterPassword.
            const PasswordModuleStatus current = status();
            if (!current.indexError.isEmpty()) {
                return current.indexError;
            }
            if (current.migrationRequired) {
                return kMigrateFirst;
            }
            if (current.vaultFilesPresent) {
                return kRecoverFirst;
            }
            // There is no separate confirmation in an import, so the password is given as its own
            // and only the other rules for a new password can refuse it.
            if (const auto problem = PasswordsModuleStorage::newMasterPasswordProblem(modulePassword, modulePassword)) {
                return *problem;
            }
            base = PasswordsModuleStorage::initializeSecureStore(root, modulePassword);
        }
        PasswordVault vault = imported.vaults.first();
        // The foreign name is cleaned before the file name is made from the vault, so both start
        // from the same text.
        vault.name = vaultName(vault.name);
        vault.description = vault.description.trimmed();
        vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
        QList<PasswordVault> vaults = base.contents.vaults;
        vaults.append(vault);
        QList<PasswordEntry> entries = base.contents.entries;
        // The entries already present are passed along, and the adopted ones are appended to them
        // only after the call has returned. The database is moved and must not be used afterwards.
        entries.append(PasswordsModuleStorage::adoptImportedDatabase(*base.unlock, vault, std::move(database), entries));
        // applyContents keeps the state's active vault when it finds it in the new list. Setting
        // the imported vault's id beforehand is what makes it the selected one.
        c.setState(c.state().copyWith({.activePasswordVaultId = vault.id}));
        applyContents(vaults, entries, std::move(base.unlock));
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// Sets the module up again from vault files that have no index, using a master password that opens
// them. It is refused once the store is in kdbxVaults mode, where a plain unlock is the way in.
// The report is optional and is written only on success.
QString Actions::recoverVaultFiles(const QString& password, QString* report) {
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    if (password.isEmpty()) {
        return QStringLiteral("主密码不能为空。");
    }
    const QString root = *c.boundRoot();
    const PasswordModuleStatus current = status();
    if (!current.indexError.isEmpty()) {
        return current.indexError;
    }
    if (current.storageMode == PasswordStorageMode::kdbxVaults) {
        return QStringLiteral("密码库已经设置过主密码，请直接解锁。");
    }
    try {
        PasswordsRecovered result = PasswordsModuleStorage::recoverVaultFiles(root, password);
        applyContents(result.unlocked.contents.vaults, result.unlocked.contents.entries, std::move(result.unlocked.unlock));
        // The text is put together from counts. With 2 recovered, 1 left and 0 migrated it names
        // the 2 vaults and the 1 file still in its place, and the clause about migrated plain text
        // is left out.
        if (report != nullptr) {
            *report = result.left == 0 ? QStringLiteral("已恢复 %1 个密码库").arg(result.recovered)
                                       : QStringLiteral("已恢复 %1 个密码库；%2 个文件无法用这个主密码打开，仍保留在原处")
                                             .arg(result.recovered)
                                             .arg(result.left);
            if (result.migrated > 0) {
                *report += QStringLiteral("；旧版本明文密码已迁入 %1 个密码库，明文文件已删除").arg(result.migrated);
            }
            *report += QStringLiteral("。");
        }
        return {};
    } catch (const std::exception& error) {
        return errorText(error);
    }
}

// Nobody waits for an answer here, so a failure is only logged and does not stop the caller.
void Actions::finishInterruptedMigration() {
    if (!c.boundRoot()) {
        return;
    }
    try {
        LegacyPasswordStore::finishInterruptedMigration(*c.boundRoot());
    } catch (const std::exception& error) {
        qWarning().noquote() << "[passwords] leftover plain-text files could not be deleted:" << error.what();
    }
}

// Takes over entries that the storage module reports as changed outside this state. No value means
// there is nothing to show, and the state stays as it is.
void Actions::showChangesMadeElsewhere() {
    if (!isUnlocked()) {
        return;
    }
    const WorkspaceState& s = c.state();
    const std::optional<QList<PasswordEntry>> entries = PasswordsModuleStorage::takeEntriesChangedElsewhere(
        *c.boundRoot(), s.passwordVaults, s.passwordEntries, *s.passwordsUnlock);
    if (!entries) {
        return;
    }
    // The new entries come from storage, so listeners are notified but no save is asked for. The
    // selected entry stays if it still exists in the active vault.
    c.setState(s.copyWith({.activePasswordEntryId =
                               resolveNextActivePasswordEntryId(*entries, s.activePasswordVaultId, s.activePasswordEntryId),
                           .passwordEntries = *entries}));
    c.notifyOnly();
}

// Reads everything again. An unlocked module reopens with the master password kept in its unlock,
// so the user is not asked; a locked one refreshes only its vault list. If reading throws, the
// state keeps its former content.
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

QString Actions::changeBeforeSetUp(const PasswordVault& vault, const std::function<bool(const QString& root)>& change) {
    // Applies a vault change to the plain-text folders, and only in mode none. An empty result
    // tells the caller to go on with the state, whether the change was made or was not needed. If
    // change returns false, the folder was not found and the caller must stop.
    if (!c.boundRoot()) {
        return {};
    }
    const PasswordModuleStatus current = status();
    if (!current.indexError.isEmpty()) {
        return current.indexError;
    }
    if (current.storageMode != PasswordStorageMode::none) {
        return {};
    }
    try {
        if (!change(*c.boundRoot())) {
            return QStringLiteral("没有找到密码库“%1”的文件夹，改动未保存。").arg(vault.name);
        }
    } catch (const std::exception& error) {
        return errorText(error);
    }
    return {};
}

// Works while locked as well: a vault needs only a name, whereas entries need the unlock. A text
// returned from the final save comes after the state change, so by then the vault is already
// listed and selected.
QString Actions::createPasswordVault(const QString& name, const QString& description) {
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("名称不能为空。");
    }
    if (!c.boundRoot()) {
        return QStringLiteral("没有可用的数据目录。");
    }
    const PasswordModuleStatus current = status();
    if (!current.indexError.isEmpty()) {
        return current.indexError;
    }
    PasswordVault vault;
    vault.id = QStringLiteral("password-vault-%1").arg(Clock::uniqueMicros());
    vault.name = vaultName(name);
    vault.description = description.trimmed();
    // In mode none the folder is made before the state changes, so a failure on disk leaves no
    // vault in the list.
    if (current.storageMode == PasswordStorageMode::none) {
        // Before set-up a vault lives in the plain-text layout (a folder with its meta.json and
        // no password), which the migration then moves into a vault file.
        try {
            LegacyPasswordStore::createVaultFolder(*c.boundRoot(), vault);
        } catch (const std::exception& error) {
            return errorText(error);
        }
        vault.format = QStringLiteral("plaintext");
    } else {
        // Locked, only the index learns of it; the file follows with the first save after unlock.
        vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
    }
    QList<PasswordVault> vaults = c.state().passwordVaults;
    vaults.append(vault);
    c.setState(c.state().copyWith(
        {.activePasswordVaultId = vault.id, .activePasswordEntryId = QString(), .passwordVaults = vaults}));
    c.notifyAndPersist();
    // The page reports success only when the vault file was written.
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

// Renames a vault or changes its description. The disk step comes first, and a refusal there
// returns before the state is touched.
QString Actions::updatePasswordVault(const QString& vaultId, const QString& name, const QString& description) {
    if (name.trimmed().isEmpty()) {
        return QStringLiteral("名称不能为空。");
    }
    QList<PasswordVault> vaults = c.state().passwordVaults;
    const qsizetype index = indexOfVault(vaults, vaultId);
    if (index < 0) {
        return QStringLiteral("这个密码库已不存在。");
    }
    const PasswordVault renamed =
        vaults[index].copyWith({.name = vaultName(name), .description = description.trimmed()});
    // Outside mode none the lambda is not called and the new name reaches storage with the save
    // below.
    if (QString refused = changeBeforeSetUp(vaults[index], [&](const QString& root) {
            return LegacyPasswordStore::renameVaultFolder(root, renamed);
        });
        !refused.isEmpty()) {
        return refused;
    }
    // A vault file keeps its name: renaming it is not needed and would risk the vault's data.
    vaults[index] = renamed;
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
    // As in updatePasswordVault, the folder goes first, and the vault and its entries leave the
    // state only after that has succeeded.
    if (QString refused = changeBeforeSetUp(vaults[index], [&](const QString& root) {
            // A plain-text vault whose folder is already gone has nothing left on disk.
            return LegacyPasswordStore::removeVaultFolder(root, vaults[index]) ||
                   vaults[index].format == QStringLiteral("plaintext");
        });
        !refused.isEmpty()) {
        return refused;
    }
    vaults.removeAt(index);
    QList<PasswordEntry> entries;
    // The vault's entries must go with it, or they would stay in the state under a vault id that
    // no longer exists.
    for (const PasswordEntry& entry : c.state().passwordEntries) {
        if (entry.vaultId != vaultId) {
            entries.append(entry);
        }
    }
    // The first vault and its first entry, whichever was active before.
    const QString activeVault = resolveNextActivePasswordVaultId(vaults, QString());
    c.setState(c.state().copyWith({.activePasswordVaultId = activeVault,
                                   .activePasswordEntryId =
                                       resolveNextActivePasswordEntryId(entries, activeVault, std::nullopt),
                                   .passwordVaults = vaults,
                                   .passwordEntries = entries}));
    c.notifyAndPersist();
    return c.persistNowFailureOf(WorkspaceStoreNames::passwords);
}

// The target is a gap between rows, from 0 to count, counted before the move. With A, B, C, D,
// from 0 and to 3, A is taken out, the gap shifts to 2 and the result is B, C, A, D. The gaps on
// either side of the moved vault (to equal to from or from + 1) change nothing and are ignored.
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
    // No entry selected: the vault's own card shows.
    c.setState(s.copyWith({.activePasswordVaultId = vaultId, .activePasswordEntryId = QString()}));
    c.notifyAndPersist();
}

// ---- entries ----

QString Actions::draftProblem(const PasswordEntryDraft& draft) const {
    // Checks shared by creating and updating an entry, in the order the page should report them.
    // An empty result means the draft can be saved.
    if (draft.title.trimmed().isEmpty()) {
        return QStringLiteral("标题不能为空。");
    }
    // Trimmed for this check only: a password of nothing but spaces is refused, while spaces
    // around a real one are kept when it is stored.
    if (draft.password.trimmed().isEmpty()) {
        return QStringLiteral("密码不能为空。");
    }
    if (QString refused = requireUnlocked(); !refused.isEmpty()) {
        return refused;
    }
    const qsizetype vault = indexOfVault(c.state().passwordVaults, draft.vaultId);
    if (vault < 0) {
        return QStringLiteral("所选的密码库已不存在，条目未保存。");
    }
    // The draft's vault must be one the unlock could open; otherwise the entry would be accepted
    // into a vault whose file cannot be opened.
    if (damagedVaultsOf(c.state().passwordsUnlock.get()).contains(draft.vaultId)) {
        return QStringLiteral("密码库“%1”的文件无法打开，条目未保存。").arg(c.state().passwordVaults.at(vault).name);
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
    // Unlike the other texts, the password is taken exactly as typed, since spaces at its ends may
    // belong to it.
    entry.password = draft.password;
    entry.website = draft.website.trimmed();
    entry.notes = draft.notes.trimmed();
    entry.tags = normalizedTags(draft.tags);
    entry.favorite = draft.favorite;
    entry.updatedAt = currentTimestamp();
    QList<PasswordEntry> entries = c.state().passwordEntries;
    entries.append(entry);
    // The new entry becomes the selected one, together with its vault, so the two ids always
    // match.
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
    // The draft may name another vault, which moves the entry there. Fields that are not listed,
    // such as the id and lastUsedAt, are carried over from the old entry.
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
    // The vault id is copied before the removal, because afterwards this position holds the next
    // entry or none.
    const QString vaultId = entries.at(index).vaultId;
    entries.removeAt(index);
    // The removed entry's vault, and its first remaining entry.
    const QString activeVault = resolveNextActivePasswordVaultId(c.state().passwordVaults, vaultId);
    c.setState(c.state().copyWith({.activePasswordVaultId = activeVault,
                                   .activePasswordEntryId =
                                       resolveNextActivePasswordEntryId(entries, activeVault, std::nullopt),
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
    // The entry's vault is selected with it, so choosing an entry from another vault switches to
    // that one.
    c.setState(s.copyWith(
        {.activePasswordVaultId = s.passwordEntries.at(index).vaultId, .activePasswordEntryId = entryId}));
    c.notifyAndPersist();
}

void Actions::markPasswordEntryUsed(const QString& entryId) {
    QList<PasswordEntry> entries = c.state().passwordEntries;
    const qsizetype index = indexOfEntry(entries, entryId);
    // A locked module or an unknown entry is passed over silently, as there is no result to
    // report.
    if (index < 0 || !isUnlocked()) {
        return;
    }
    // Only lastUsedAt moves; updatedAt stays, because using an entry does not change its content.
    entries[index].lastUsedAt = currentTimestamp();
    c.setState(c.state().copyWith({.passwordEntries = entries}));
    c.notifyAndPersist();
}

QString Actions::resolveNextActivePasswordVaultId(const QList<PasswordVault>& vaults, const QString& preferred) {
    if (vaults.isEmpty()) {
        return {};
    }
    // Falls back to the first vault when the preferred id is empty or no longer in the list.
    return indexOfVault(vaults, preferred) >= 0 ? preferred : vaults.first().id;
}

// Chooses the entry to select within a vault, or among all entries when vaultId is empty. The
// preference has three cases: none selects the first entry, an empty one selects nothing, and an
// id selects that entry or, if it is not there, the first. With entries e1 and e2 in the vault, no
// value gives e1, "" gives "", "e2" gives e2 and "e9" gives e1.
QString Actions::resolveNextActivePasswordEntryId(const QList<PasswordEntry>& entries, const QString& vaultId,
                                                  const std::optional<QString>& preferred) {
    const QString wanted = preferred ? preferred->trimmed() : QString();
    const PasswordEntry* first = nullptr;
    for (const PasswordEntry& entry : entries) {
        if (!vaultId.isEmpty() && entry.vaultId != vaultId) {
            continue;
        }
        if (preferred && wanted.isEmpty()) {
            return {};
        }
        if (!wanted.isEmpty() && entry.id == wanted) {
            return wanted;
        }
        // The first match is only remembered, since the wanted entry may still follow further down
        // the list.
        if (first == nullptr) {
            first = &entry;
        }
    }
    return first != nullptr ? first->id : QString();
}

// Trims the tags, drops empty ones and keeps the first of each repeated tag, in order. Case
// counts: " work", "work", "" and "Work" become "work" and "Work".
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
