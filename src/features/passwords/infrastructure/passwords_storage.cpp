#include "features/passwords/infrastructure/passwords_storage.h"

#include "app/crypto/bcrypt.h"
#include "app/crypto/digest.h"
#include "app/storage/shared_storage_helpers.h"
#include "app/support/clock.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/legacy_password_store.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

namespace vantory {

namespace {

const QString kSecureMode = QStringLiteral("kdbx-vaults");
const QString kFavoriteKey = QStringLiteral("orvane.favorite");
const QString kUpdatedAtKey = QStringLiteral("orvane.updatedAt");
const QString kLastUsedAtKey = QStringLiteral("orvane.lastUsedAt");
constexpr qsizetype kBcryptMaxBytes = 72;

struct Index {
    QString hash;
    QList<PasswordVault> vaults;
};

QString passwordsDirectory(const QString& root) { return QDir(root).filePath(QStringLiteral("passwords")); }

// The index when it names the encrypted layout; nullopt when absent or in another mode. An
// index that cannot be read is kept as a broken copy and counts as absent, so set-up can
// follow (it refuses while vault files exist).
std::optional<Index> readIndex(const QString& root) {
    const QString file = PasswordsModuleStorage::indexFile(root);
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (!bytes || bytes->trimmed().isEmpty()) {
        return std::nullopt;
    }
    const std::optional<Json> json = tryParseJson(bytes->toStdString());
    try {
        if (!json || !json->is_object()) {
            throw JsonTypeError("not a JSON object");
        }
        if (jsonfield::stringOr(*json, "storageMode").trimmed() != kSecureMode) {
            return std::nullopt;
        }
        Index index;
        index.hash = jsonfield::stringOr(*json, "masterPasswordHash").trimmed();
        const QStringList order = jsonfield::optionalList(*json, "vaultOrder")
                                      ? jsonfield::stringList(*jsonfield::optionalList(*json, "vaultOrder"), "vaultOrder")
                                      : QStringList();
        const Json* records = jsonfield::optionalList(*json, "vaults");
        QList<PasswordVault> vaults;
        for (const Json& record : records ? *records : Json::array()) {
            jsonfield::expectMap(record, "a vault record");
            PasswordVault vault;
            vault.id = jsonfield::stringOr(record, "id").trimmed();
            vault.name = jsonfield::stringOr(record, "name");
            vault.description = jsonfield::stringOr(record, "description");
            vault.storageFileName = jsonfield::stringOr(record, "fileName");
            vault.format = jsonfield::stringOr(record, "format", QStringLiteral("kdbx"));
            if (!vault.id.isEmpty()) {
                vaults.append(vault);
            }
        }
        std::stable_sort(vaults.begin(), vaults.end(), [&](const PasswordVault& a, const PasswordVault& b) {
            const qsizetype ia = order.indexOf(a.id);
            const qsizetype ib = order.indexOf(b.id);
            return (ia < 0 ? order.size() : ia) < (ib < 0 ? order.size() : ib);
        });
        index.vaults = vaults;
        return index;
    } catch (const JsonTypeError&) {
        StorageFs::keepBrokenCopy(file);
        return std::nullopt;
    }
}

void writeIndex(const QString& root, const Index& index) {
    Json vaultOrder = Json::array();
    Json vaults = Json::array();
    for (const PasswordVault& vault : index.vaults) {
        vaultOrder.push_back(jsonString(vault.id));
        Json record = Json::object();
        record["id"] = jsonString(vault.id);
        record["name"] = jsonString(vault.name);
        record["description"] = jsonString(vault.description);
        record["fileName"] = jsonString(vault.storageFileName);
        record["format"] = jsonString(vault.format.isEmpty() ? QStringLiteral("kdbx") : vault.format);
        vaults.push_back(record);
    }
    Json json = Json::object();
    json["schemaVersion"] = 2;
    json["storageMode"] = jsonString(kSecureMode);
    json["masterPasswordHash"] = jsonString(index.hash);
    json["vaultOrder"] = vaultOrder;
    json["vaults"] = vaults;
    StorageFs::writeJsonIfChanged(PasswordsModuleStorage::indexFile(root), json);
}

QString vaultPath(const QString& root, const PasswordVault& vault) {
    if (!PasswordsModuleStorage::isSafeVaultFileName(vault.storageFileName)) {
        throw PasswordsError(QStringLiteral("密码库“%1”的文件名“%2”不在密码目录内，已拒绝使用。")
                                 .arg(vault.name, vault.storageFileName));
    }
    return QDir(PasswordsModuleStorage::secureDirectory(root)).filePath(vault.storageFileName);
}

bool isLink(const QString& path) {
    struct stat st {};
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A record time ("2024-05-04 10:20", ISO text) as a file time; invalid when it does not parse.
QDateTime fileTimeOf(const QString& text) {
    const std::optional<IsoDateTime> parsed = parseIso8601(text.trimmed());
    if (!parsed) {
        return {};
    }
    return kdbx::toFileTime(QDateTime::fromMSecsSinceEpoch(parsed->epochMicros / 1000, Qt::UTC));
}

QString isoOf(const QDateTime& time) { return formatIsoUtc(time.toMSecsSinceEpoch() * 1000); }

kdbx::Group& ensureGroupPath(kdbx::Database& db, const QString& groupPath, const QDateTime& now) {
    kdbx::Group* group = &db.root;
    for (const QString& raw : groupPath.split(QLatin1Char('/'))) {
        const QString name = raw.trimmed();
        if (name.isEmpty()) {
            continue;
        }
        auto found = std::find_if(group->groups.begin(), group->groups.end(),
                                  [&](const kdbx::Group& g) { return g.name == name; });
        if (found == group->groups.end()) {
            group->groups.push_back(kdbx::Group::create(kdbx::Database::randomUuid(db.usedUuids()), name, 48, now));
            found = group->groups.end() - 1;
        }
        group = &*found;
    }
    return *group;
}

kdbx::Database buildDatabase(const PasswordVault& vault, const QList<PasswordEntry>& entries) {
    const QDateTime now = kdbx::toFileTime(utcDateTimeFromMicros(Clock::nowMicros()));
    kdbx::Database db = kdbx::Database::createVault(vault.name, now);
    db.setDescription(vault.description, now);
    QSet<QUuid> used = db.usedUuids();
    for (const PasswordEntry& record : entries) {
        // Entry UUIDs stay as they were read, so other KeePass programs see the same entries.
        std::optional<QUuid> uuid = kdbx::uuidFromBase64(record.id);
        if (!uuid || uuid->isNull() || used.contains(*uuid)) {
            uuid = kdbx::Database::randomUuid(used);
        }
        used.insert(*uuid);
        const QDateTime updated = fileTimeOf(record.updatedAt);
        const QDateTime modified = updated.isValid() ? updated : now;
        const QDateTime lastUsed = fileTimeOf(record.lastUsedAt);
        kdbx::Entry entry = kdbx::Entry::create(*uuid, modified);
        entry.times.lastAccess = lastUsed.isValid() ? lastUsed : modified;
        entry.setString(kdbx::fields::kTitle, record.title);
        entry.setString(kdbx::fields::kUserName, record.account);
        entry.setString(kdbx::fields::kPassword, record.password, true);
        entry.setString(kdbx::fields::kUrl, record.website);
        entry.setString(kdbx::fields::kNotes, record.notes);
        entry.tags = record.tags;
        entry.customData.set(kFavoriteKey, record.favorite ? QStringLiteral("true") : QStringLiteral("false"), now);
        entry.customData.set(kUpdatedAtKey, record.updatedAt, now);
        entry.customData.set(kLastUsedAtKey, record.lastUsedAt, now);
        ensureGroupPath(db, record.groupPath, now).entries.push_back(entry);
        used.insert(*uuid);
        used.unite(db.usedUuids());
    }
    return db;
}

QList<PasswordEntry> entriesOf(const kdbx::Database& db, const QString& vaultId) {
    QList<PasswordEntry> out;
    const QString now = formatIsoUtc(Clock::nowMicros());
    db.forEachEntry(
        [&](const kdbx::Entry& entry, const QStringList& groupPath) {
            PasswordEntry record;
            record.id = kdbx::uuidToBase64(entry.uuid);
            record.vaultId = vaultId;
            QStringList path;
            for (const QString& name : groupPath) {
                if (!name.trimmed().isEmpty()) {
                    path.append(name.trimmed());
                }
            }
            record.groupPath = path.join(QLatin1Char('/'));
            record.title = entry.string(kdbx::fields::kTitle);
            record.account = entry.string(kdbx::fields::kUserName);
            record.password = entry.string(kdbx::fields::kPassword);
            record.website = entry.string(kdbx::fields::kUrl);
            record.notes = entry.string(kdbx::fields::kNotes);
            record.tags = entry.tags;
            record.favorite = entry.customData.value(kFavoriteKey).value_or(QString()).trimmed() == u"true";
            const QString updated = entry.customData.value(kUpdatedAtKey).value_or(QString());
            const QDateTime modified = entry.times.lastModification;
            record.updatedAt = !updated.trimmed().isEmpty() ? updated : modified.isValid() ? isoOf(modified) : now;
            const QString used = entry.customData.value(kLastUsedAtKey).value_or(QString());
            const QDateTime accessed = entry.times.lastAccess;
            record.lastUsedAt = !used.trimmed().isEmpty() ? used
                                : accessed.isValid()      ? isoOf(accessed)
                                : modified.isValid()      ? isoOf(modified)
                                                          : now;
            out.append(record);
        },
        true);
    return out;
}

QString fileTextError(const PasswordVault& vault, const kdbx::Error& error) {
    if (error.code() == kdbx::ErrorCode::WrongPassword) {
        return QStringLiteral("密码库“%1”的文件无法用这个主密码打开。").arg(vault.name);
    }
    return QStringLiteral("密码库“%1”的文件无法打开：%2").arg(vault.name, error.message());
}

// What a vault file holds in record terms, plus the file's identity on disk: equal fingerprints
// mean the file need not be written again.
QByteArray fingerprintOf(const PasswordVault& vault, const QList<PasswordEntry>& entries, const QString& path) {
    Json json = Json::array();
    json.push_back(jsonString(vault.name));
    json.push_back(jsonString(vault.description));
    for (const PasswordEntry& entry : entries) {
        json.push_back(entry.toJson());
    }
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    QByteArray out = sha256(QByteArray::fromStdString(json.dump()));
    out += QByteArray::number(stamp.exists) + ':' + QByteArray::number(qulonglong(stamp.device)) + ':' +
           QByteArray::number(qulonglong(stamp.inode)) + ':' + QByteArray::number(qlonglong(stamp.size)) + ':' +
           QByteArray::number(qlonglong(stamp.modifiedSeconds)) + ':' + QByteArray::number(stamp.modifiedNanoseconds);
    return out;
}

QList<PasswordEntry> entriesOfVault(const QList<PasswordEntry>& entries, const QString& vaultId) {
    QList<PasswordEntry> out;
    for (const PasswordEntry& entry : entries) {
        if (entry.vaultId == vaultId) {
            out.append(entry);
        }
    }
    return out;
}

QString bcryptInput(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    if (utf8.size() <= kBcryptMaxBytes) {
        return password;
    }
    return QStringLiteral("sha256:") + QString::fromLatin1(sha256(utf8).toBase64());
}

}  // namespace

PasswordsError::PasswordsError(const QString& message)
    : std::runtime_error(message.toStdString()), m_message(message) {}

QString PasswordsModuleStorage::secureDirectory(const QString& root) {
    return QDir(passwordsDirectory(root)).filePath(QStringLiteral("secure"));
}

QString PasswordsModuleStorage::indexFile(const QString& root) {
    return QDir(secureDirectory(root)).filePath(QStringLiteral("meta.json"));
}

PasswordStorageMode PasswordsModuleStorage::storageMode(const QString& root) {
    return readIndex(root) ? PasswordStorageMode::kdbxVaults : PasswordStorageMode::none;
}

PasswordStoreContents PasswordsModuleStorage::read(const QString& root, const QList<PasswordEntry>&,
                                                   const QList<PasswordVault>&) {
    const std::optional<Index> index = readIndex(root);
    return {index ? index->vaults : QList<PasswordVault>(), {}};
}

void PasswordsModuleStorage::write(const QString& root, const QList<PasswordVault>& vaults,
                                   const QList<PasswordEntry>& entries, const PasswordsUnlock* unlock) {
    const std::optional<Index> current = readIndex(root);
    if (!current) {
        // Not set up, or the index is unreadable: nothing here may be built from the state.
        return;
    }
    const bool unlocked = unlock != nullptr && unlock->root == root && !unlock->masterPassword.isEmpty() &&
                          !current->hash.isEmpty() && unlock->verifiedHash == current->hash;
    Index next{current->hash, {}};
    for (PasswordVault vault : vaults) {
        if (vault.storageFileName.isEmpty()) {
            vault.storageFileName = vaultFileNameFor(vault);
        }
        vaultPath(root, vault);  // refuses a name outside the folder before anything is written
        for (const PasswordVault& other : next.vaults) {
            if (other.storageFileName.compare(vault.storageFileName, Qt::CaseInsensitive) == 0) {
                throw PasswordsError(QStringLiteral("密码库“%1”和“%2”指向同一个文件，已拒绝保存。").arg(other.name, vault.name));
            }
        }
        next.vaults.append(vault);
    }
    if (unlocked) {
        for (const PasswordVault& vault : next.vaults) {
            const QString path = vaultPath(root, vault);
            if (isLink(path)) {
                throw PasswordsError(QStringLiteral("密码库“%1”的文件是一个链接，已拒绝写入。").arg(vault.name));
            }
            const QList<PasswordEntry> own = entriesOfVault(entries, vault.id);
            if (unlock->fileFingerprints.value(vault.storageFileName) == fingerprintOf(vault, own, path)) {
                continue;
            }
            const QByteArray bytes = kdbx::writeDatabase(buildDatabase(vault, own), unlock->masterPassword);
            StorageFs::writeFileAtomically(path, bytes);
            unlock->fileFingerprints.insert(vault.storageFileName, fingerprintOf(vault, own, path));
        }
    }
    writeIndex(root, next);
    // Files of vaults that left the index go once the index no longer lists them.
    QSet<QString> kept;
    for (const PasswordVault& vault : next.vaults) {
        kept.insert(vault.storageFileName);
    }
    for (const PasswordVault& old : current->vaults) {
        if (!kept.contains(old.storageFileName) && isSafeVaultFileName(old.storageFileName)) {
            StorageFs::removeFile(vaultPath(root, old));
            if (unlock != nullptr) {
                unlock->fileFingerprints.remove(old.storageFileName);
            }
        }
    }
}

bool PasswordsModuleStorage::hasVaultFiles(const QString& root) {
    const QDir dir(secureDirectory(root));
    if (!dir.exists()) {
        return false;
    }
    const QStringList names = dir.entryList(QDir::Files | QDir::System | QDir::Hidden);
    return std::any_of(names.begin(), names.end(),
                       [](const QString& name) { return name.endsWith(QStringLiteral(".kdbx"), Qt::CaseInsensitive); });
}

PasswordsUnlocked PasswordsModuleStorage::initializeSecureStore(const QString& root, const QString& password) {
    if (readIndex(root)) {
        throw PasswordsError(QStringLiteral("密码库已经设置过主密码，请直接解锁。"));
    }
    if (hasVaultFiles(root)) {
        throw PasswordsError(QStringLiteral("密码目录中已有密码库文件，不会被新的设置覆盖；请导入这些文件。"));
    }
    if (password.isEmpty()) {
        throw PasswordsError(QStringLiteral("主密码不能为空。"));
    }
    StorageFs::createDirectories(secureDirectory(root));
    const QString file = indexFile(root);
    if (StorageFs::readTreeFile(file)) {
        StorageFs::keepBrokenCopy(file);
    }
    const Index index{hashMasterPassword(password), {}};
    writeIndex(root, index);
    auto unlock = std::make_shared<PasswordsUnlock>();
    unlock->root = root;
    unlock->masterPassword = password;
    unlock->verifiedHash = index.hash;
    return {{}, unlock};
}

PasswordsUnlocked PasswordsModuleStorage::migrateLegacyToKdbx(const QString& root, const QString& password) {
    if (readIndex(root)) {
        throw PasswordsError(QStringLiteral("密码库已经设置过主密码，请直接解锁。"));
    }
    if (password.isEmpty()) {
        throw PasswordsError(QStringLiteral("主密码不能为空。"));
    }
    const LegacyPasswordStore::Contents legacy = LegacyPasswordStore::read(root);
    if (legacy.vaultDirectories.isEmpty()) {
        return initializeSecureStore(root, password);
    }
    Index index{hashMasterPassword(password), {}};
    for (PasswordVault vault : legacy.store.vaults) {
        vault.format = QStringLiteral("kdbx");
        vault.storageFileName = vaultFileNameFor(vault);
        vaultPath(root, vault);
        for (const PasswordVault& other : index.vaults) {
            if (other.id == vault.id ||
                other.storageFileName.compare(vault.storageFileName, Qt::CaseInsensitive) == 0) {
                throw PasswordsError(
                    QStringLiteral("旧密码库“%1”和“%2”无法区分，迁移已取消，旧文件未改动。").arg(other.name, vault.name));
            }
        }
        index.vaults.append(vault);
    }
    auto unlock = std::make_shared<PasswordsUnlock>();
    unlock->root = root;
    unlock->masterPassword = password;
    unlock->verifiedHash = index.hash;
    PasswordStoreContents contents{index.vaults, {}};
    StorageFs::createDirectories(secureDirectory(root));
    // Files left by a migration that stopped part-way carry these same names; the index never
    // listed them, so they are written over.
    for (const PasswordVault& vault : index.vaults) {
        const QString path = vaultPath(root, vault);
        if (isLink(path)) {
            throw PasswordsError(QStringLiteral("密码库“%1”的文件是一个链接，已拒绝写入。").arg(vault.name));
        }
        const QList<PasswordEntry> own = entriesOfVault(legacy.store.entries, vault.id);
        StorageFs::writeFileAtomically(path, kdbx::writeDatabase(buildDatabase(vault, own), password));
        const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path);
        QList<PasswordEntry> back;
        try {
            back = bytes ? entriesOf(kdbx::readDatabase(*bytes, password), vault.id) : QList<PasswordEntry>();
        } catch (const kdbx::Error& error) {
            throw PasswordsError(QStringLiteral("迁移已取消，旧文件未改动：") + fileTextError(vault, error));
        }
        const auto same = [](const PasswordEntry& a, const PasswordEntry& b) {
            return a.title == b.title && a.account == b.account && a.password == b.password &&
                   a.website == b.website && a.notes == b.notes && a.favorite == b.favorite;
        };
        if (!bytes || back.size() != own.size() || !std::equal(own.begin(), own.end(), back.begin(), same)) {
            throw PasswordsError(
                QStringLiteral("密码库“%1”的文件写入后读回的内容不一致，迁移已取消，旧文件未改动。").arg(vault.name));
        }
        unlock->fileFingerprints.insert(vault.storageFileName, fingerprintOf(vault, back, path));
        contents.entries.append(back);
    }
    // The switch: from here on the vault files are the store.
    writeIndex(root, index);
    for (const QString& directory : legacy.vaultDirectories) {
        if (!isLink(directory) && QFileInfo(directory).isDir()) {
            StorageFs::removeTree(directory);
        }
    }
    return {contents, unlock};
}

bool PasswordsModuleStorage::checkMasterPassword(const QString& root, const QString& password) {
    const std::optional<Index> index = readIndex(root);
    return index && !index->hash.isEmpty() && verifyMasterPassword(password, index->hash);
}

PasswordsUnlocked PasswordsModuleStorage::unlock(const QString& root, const QString& password) {
    const std::optional<Index> index = readIndex(root);
    if (!index) {
        throw PasswordsError(QStringLiteral("密码库尚未设置主密码。"));
    }
    if (index->hash.isEmpty() || !verifyMasterPassword(password, index->hash)) {
        throw PasswordsError(QStringLiteral("主密码错误。"));
    }
    auto unlock = std::make_shared<PasswordsUnlock>();
    unlock->root = root;
    unlock->masterPassword = password;
    unlock->verifiedHash = index->hash;
    PasswordStoreContents contents{index->vaults, {}};
    for (const PasswordVault& vault : index->vaults) {
        const QString path = vaultPath(root, vault);
        if (isLink(path)) {
            throw PasswordsError(QStringLiteral("密码库“%1”的文件是一个链接，已拒绝打开。").arg(vault.name));
        }
        const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path);
        QList<PasswordEntry> entries;
        if (bytes) {
            try {
                entries = entriesOf(kdbx::readDatabase(*bytes, password), vault.id);
            } catch (const kdbx::Error& error) {
                throw PasswordsError(fileTextError(vault, error));
            }
            unlock->fileFingerprints.insert(vault.storageFileName, fingerprintOf(vault, entries, path));
        }
        contents.entries.append(entries);
    }
    return {contents, unlock};
}

PasswordStoreContents PasswordsModuleStorage::readForeignDatabase(const QString& path, const QString& password,
                                                                  const QString& vaultId) {
    const QFileInfo info(path);
    if (!info.exists() || !info.isFile()) {
        throw PasswordsError(QStringLiteral("源 KDBX 文件不存在。"));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw PasswordsError(QStringLiteral("源 KDBX 文件无法读取：%1").arg(file.errorString()));
    }
    kdbx::Database db;
    try {
        db = kdbx::readDatabase(file.readAll(), password);
    } catch (const kdbx::Error& error) {
        throw PasswordsError(error.code() == kdbx::ErrorCode::WrongPassword
                                 ? QStringLiteral("源 KDBX 文件的密码错误。")
                                 : QStringLiteral("源 KDBX 文件无法打开：%1").arg(error.message()));
    }
    PasswordVault vault;
    vault.id = vaultId;
    const QString name = db.meta.databaseName.trimmed();
    vault.name = name.isEmpty() ? info.completeBaseName() : name;
    vault.description = db.meta.databaseDescription;
    return {{vault}, entriesOf(db, vaultId)};
}

QString PasswordsModuleStorage::vaultFileNameFor(const PasswordVault& vault) {
    QString id = vault.id;
    id.replace(QRegularExpression(QStringLiteral(R"(\s)")), QStringLiteral("_"));
    return StorageFs::fitName(StorageFs::sanitizeFileSystemName(vault.name, QStringLiteral("vault")),
                              QLatin1Char('-') + StorageFs::sanitizeFileSystemName(id, QStringLiteral("id")) +
                                  QStringLiteral(".kdbx"));
}

bool PasswordsModuleStorage::isSafeVaultFileName(const QString& name) {
    if (name.isEmpty() || name == u"." || name == u".." || name.startsWith(QLatin1Char('.')) ||
        name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')) || name == u"meta.json") {
        return false;
    }
    return std::none_of(name.begin(), name.end(), [](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7f; });
}

std::optional<QString> PasswordsModuleStorage::newMasterPasswordProblem(const QString& password,
                                                                        const QString& confirmation) {
    if (password.trimmed().isEmpty()) {
        return QStringLiteral("主密码不能为空。");
    }
    if (password.size() < 8) {
        return QStringLiteral("主密码至少需要 8 位。");
    }
    if (password != confirmation) {
        return QStringLiteral("两次输入的主密码不一致。");
    }
    return std::nullopt;
}

QString PasswordsModuleStorage::hashMasterPassword(const QString& password) {
    return Bcrypt::hash(bcryptInput(password), Bcrypt::generateSalt(QStringLiteral("$2a"), Bcrypt::kVaultCost));
}

bool PasswordsModuleStorage::verifyMasterPassword(const QString& password, const QString& hash) {
    try {
        return Bcrypt::verify(bcryptInput(password), hash);
    } catch (const BcryptError&) {
        return false;
    }
}

}  // namespace vantory
