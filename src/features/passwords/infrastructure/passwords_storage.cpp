#include "features/passwords/infrastructure/passwords_storage.h"

#include "core/crypto/bcrypt.h"
#include "core/crypto/digest.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/kdbx_error_text.h"
#include "features/passwords/infrastructure/legacy_password_store.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QRegularExpression>
#include <QSet>

#include <sys/stat.h>

#include <cerrno>

#include <algorithm>
#include <chrono>
#include <functional>
#include <future>
#include <utility>

namespace vantory {

namespace {

const QString kSecureMode = QStringLiteral("kdbx-vaults");
const QString kFavoriteKey = QStringLiteral("orvane.favorite");
const QString kUpdatedAtKey = QStringLiteral("orvane.updatedAt");
const QString kLastUsedAtKey = QStringLiteral("orvane.lastUsedAt");
constexpr qsizetype kBcryptMaxBytes = 72;

// A vault file that goes with the next unlocked save, and the digest of its bytes when its vault
// was deleted.
struct PendingRemoval {
    QString fileName;
    QString sha256;
};

struct Index {
    QString hash;
    QList<PasswordVault> vaults;
    // Vaults whose record cannot be used as it stands (a file name outside the folder, a file
    // another record already names), by id: kept in the index as they are, never opened.
    QHash<QString, QString> damaged;
    // Records that are not vault records at all, kept verbatim at the end of the index, and
    // what is wrong with each.
    QList<Json> unreadable;
    QStringList problems;
    // Files of vaults deleted while the module was locked: they go with the next save made
    // while it is unlocked, as no file is touched without the master password.
    QList<PendingRemoval> filesToRemove;
};

// The file names the index's records give, readable or not, lower-cased: no removal takes one.
QSet<QString> fileNamesNamedBy(const Index& index) {
    QSet<QString> names;
    for (const PasswordVault& vault : index.vaults) {
        names.insert((vault.storageFileName.isEmpty() ? PasswordsModuleStorage::vaultFileNameFor(vault)
                                                      : vault.storageFileName)
                         .toLower());
    }
    for (const Json& record : index.unreadable) {
        const Json* fileName = record.is_object() ? jsonfield::member(record, "fileName") : nullptr;
        if (fileName && fileName->is_string()) {
            names.insert(toQString(fileName->get<std::string>()).trimmed().toLower());
        }
    }
    return names;
}

bool isVaultFileName(const QString& name) {
    return PasswordsModuleStorage::isSafeVaultFileName(name) && name.endsWith(QLatin1String(".kdbx"), Qt::CaseInsensitive);
}

// What a removal is taken from: the vault file as the index last listed it, so that only that
// file goes, never one put under its name since. Nothing when no such file is there.
std::optional<PendingRemoval> removalOf(const QString& root, const QString& fileName) {
    const QString path = QDir(PasswordsModuleStorage::secureDirectory(root)).filePath(fileName);
    if (!isVaultFileName(fileName)) {
        return std::nullopt;
    }
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path);
    if (!bytes) {
        return std::nullopt;
    }
    return PendingRemoval{fileName, digestHex(DigestAlgorithm::Sha256, *bytes)};
}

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
        // vaultOrder is kept in step for other readers; the records' own order is the vaults'
        // order, so it is only held to being a list.
        jsonfield::optionalList(*json, "vaultOrder");
        const Json* records = jsonfield::optionalList(*json, "vaults");
        QList<PasswordVault> vaults;
        QSet<QString> ids;
        QHash<QString, QString> nameOfFile;  // lower-cased file name -> the vault that has it
        int position = 0;
        for (const Json& record : records ? *records : Json::array()) {
            ++position;
            PasswordVault vault;
            try {
                jsonfield::expectMap(record, "a vault record");
                vault.id = StorageFs::readString(record, "id");
                vault.name = StorageFs::readString(record, "name");
                vault.description = StorageFs::readString(record, "description");
                // Trimmed like the rest: a hand-edited name with blanks still finds its file. The
                // checks below apply to the trimmed name.
                vault.storageFileName = StorageFs::readString(record, "fileName");
                vault.format = StorageFs::readString(record, "format", QStringLiteral("kdbx"));
            } catch (const JsonTypeError&) {
                vault.id.clear();
            }
            if (vault.id.isEmpty() || ids.contains(vault.id)) {
                // One bad record costs only itself: it stays in the file as it is.
                index.unreadable.append(record);
                index.problems.append(QStringLiteral("密码索引 %1 的第 %2 条密码库记录无法识别，已跳过并原样保留。")
                                          .arg(StorageFs::relativePathFromRoot(root, file))
                                          .arg(position));
                continue;
            }
            ids.insert(vault.id);
            // A record without a file name (hand-edited) names the file a save would give the
            // vault, so the vault opens and every use of it sees one name.
            const QString given = vault.storageFileName;
            if (vault.storageFileName.isEmpty()) {
                vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
            }
            const QString& fileName = vault.storageFileName;
            if (!PasswordsModuleStorage::isSafeVaultFileName(fileName)) {
                index.damaged.insert(vault.id, QStringLiteral("密码库“%1”的文件名“%2”不在密码目录内，已拒绝使用。")
                                                   .arg(vault.name, given));
            } else if (const auto other = nameOfFile.constFind(fileName.toLower()); other != nameOfFile.cend()) {
                index.damaged.insert(vault.id, QStringLiteral("密码库“%1”和“%2”指向同一个文件 %3，这个密码库暂不可用。")
                                                   .arg(vault.name, *other, fileName));
            } else {
                nameOfFile.insert(fileName.toLower(), vault.name);
            }
            vaults.append(vault);
        }
        index.vaults = vaults;
        // Only what a vault delete put there is kept: a vault file's name with the digest of the
        // file it took away from the index, and no name a record still gives.
        if (const auto removals = json->find("filesToRemove"); removals != json->end() && removals->is_array()) {
            const QSet<QString> named = fileNamesNamedBy(index);
            for (const Json& removal : *removals) {
                const Json* name = removal.is_object() ? jsonfield::member(removal, "fileName") : nullptr;
                const Json* sha = removal.is_object() ? jsonfield::member(removal, "sha256") : nullptr;
                const QString fileName = name && name->is_string() ? toQString(name->get<std::string>()) : QString();
                if (isVaultFileName(fileName) && sha && sha->is_string() && sha->get<std::string>().size() == 64 &&
                    !named.contains(fileName.toLower())) {
                    index.filesToRemove.append({fileName, toQString(sha->get<std::string>())});
                } else {
                    qWarning().noquote() << "[passwords] a removal the program did not record is dropped:"
                                         << QString::fromStdString(removal.dump());
                }
            }
        }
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
    for (const Json& record : index.unreadable) {
        vaults.push_back(record);
    }
    Json json = Json::object();
    json["schemaVersion"] = 2;
    json["storageMode"] = jsonString(kSecureMode);
    json["masterPasswordHash"] = jsonString(index.hash);
    json["vaultOrder"] = vaultOrder;
    json["vaults"] = vaults;
    if (!index.filesToRemove.isEmpty()) {
        Json removals = Json::array();
        for (const PendingRemoval& removal : index.filesToRemove) {
            Json entry = Json::object();
            entry["fileName"] = jsonString(removal.fileName);
            entry["sha256"] = jsonString(removal.sha256);
            removals.push_back(entry);
        }
        json["filesToRemove"] = removals;
    }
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

QDateTime nowFileTime() { return kdbx::toFileTime(utcDateTimeFromMicros(Clock::nowMicros())); }

PasswordEntry recordOf(const kdbx::Entry& entry, const QStringList& groupPath, const QString& vaultId,
                       const QString& now) {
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
    record.favorite = entry.customData.value(kFavoriteKey).value_or(QString()).trimmed().toLower() == u"true";
    const QString updated = entry.customData.value(kUpdatedAtKey).value_or(QString());
    const QDateTime modified = entry.times.lastModification;
    record.updatedAt = !updated.trimmed().isEmpty() ? updated.trimmed() : modified.isValid() ? isoOf(modified) : now;
    const QString used = entry.customData.value(kLastUsedAtKey).value_or(QString());
    const QDateTime accessed = entry.times.lastAccess;
    record.lastUsedAt = !used.trimmed().isEmpty() ? used.trimmed()
                        : accessed.isValid()      ? isoOf(accessed)
                        : modified.isValid()      ? isoOf(modified)
                                                  : now;
    return record;
}

// The database's entries outside the recycle bin as records, in file order. Entries the program
// created keep the ids the state knows them by.
QList<PasswordEntry> entriesOf(const kdbx::Database& db, const QString& vaultId, const PasswordVaultFiles* files = nullptr) {
    QHash<QUuid, QString> idOf;
    if (files != nullptr) {
        for (auto it = files->uuidOf.cbegin(); it != files->uuidOf.cend(); ++it) {
            idOf.insert(it.value(), it.key());
        }
    }
    QList<PasswordEntry> out;
    const QString now = formatIsoUtc(Clock::nowMicros());
    db.forEachEntry(
        [&](const kdbx::Entry& entry, const QStringList& groupPath) {
            PasswordEntry record = recordOf(entry, groupPath, vaultId, now);
            record.id = idOf.value(entry.uuid, record.id);
            out.append(std::move(record));
        },
        true);
    return out;
}

QHash<QString, PasswordEntry> byId(const QList<PasswordEntry>& entries) {
    QHash<QString, PasswordEntry> out;
    out.reserve(entries.size());
    for (const PasswordEntry& entry : entries) {
        out.insert(entry.id, entry);
    }
    return out;
}

QString fileTextError(const PasswordVault& vault, const kdbx::Error& error) {
    if (error.code() == kdbx::ErrorCode::WrongPassword) {
        return QStringLiteral("密码库“%1”的文件无法用这个主密码打开（也可能需要密钥文件）。").arg(vault.name);
    }
    return QStringLiteral("密码库“%1”的文件无法打开：%2").arg(vault.name, kdbxErrorText(error.code()));
}

// The same, naming the file from the data root.
QString fileTextError(const PasswordVault& vault, const QString& file, const kdbx::Error& error) {
    if (error.code() == kdbx::ErrorCode::WrongPassword) {
        return QStringLiteral("密码库“%1”的文件 %2 无法用这个主密码打开（也可能需要密钥文件）。").arg(vault.name, file);
    }
    return QStringLiteral("密码库“%1”的文件 %2 无法打开：%3").arg(vault.name, file, kdbxErrorText(error.code()));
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

QUuid uuidOfId(const PasswordVaultFiles& files, const QString& id) {
    if (const auto it = files.uuidOf.constFind(id); it != files.uuidOf.cend()) {
        return *it;
    }
    return kdbx::uuidFromBase64(id).value_or(QUuid());
}

// Records, edits, deletes and moves find an entry by its UUID, so two entries that share one (a
// file another program wrote, a sync copy of a vault) cannot be told apart. Each entry whose UUID
// is taken, or came earlier in this file, gets a fresh one in memory; the file carries it from
// the vault's next save. Its history versions follow it, as KeePass programs keep them. A copy in
// the recycle bin gives way to a live entry. Entries with a UUID in keep stay as they are and
// take nothing. The file's live UUIDs are added to taken.
void renewSharedUuids(kdbx::Database& db, QSet<QUuid>& taken, const QSet<QUuid>& keep = {}) {
    QSet<QUuid> avoid = db.usedUuids() + taken;
    QSet<QUuid> live;
    const auto renew = [&](kdbx::Entry& entry) {
        entry.uuid = kdbx::Database::randomUuid(avoid);
        avoid.insert(entry.uuid);
        for (kdbx::Entry& old : entry.history) {
            old.uuid = entry.uuid;
        }
    };
    const kdbx::Group* bin = db.recycleBin();
    const QUuid binUuid = bin != nullptr ? bin->uuid : QUuid();
    std::function<void(kdbx::Group&, bool, bool)> walk = [&](kdbx::Group& group, bool binPass, bool inBin) {
        inBin = inBin || (!binUuid.isNull() && group.uuid == binUuid);
        if (!binPass && inBin) {
            return;
        }
        for (kdbx::Entry& entry : group.entries) {
            if (binPass) {
                if (inBin && live.contains(entry.uuid)) {
                    renew(entry);
                }
            } else if (!keep.contains(entry.uuid)) {
                if (live.contains(entry.uuid) || taken.contains(entry.uuid)) {
                    renew(entry);
                }
                live.insert(entry.uuid);
            }
        }
        for (kdbx::Group& child : group.groups) {
            walk(child, binPass, inBin);
        }
    };
    walk(db.root, false, false);
    walk(db.root, true, false);
    taken += live;
}

// For a file read again: the UUIDs of the state's entries in other vaults, but for those the
// file itself held when last read or saved (an entry moving out is in both until it has gone).
QSet<QUuid> uuidsHeldElsewhere(const PasswordVaultFiles& files, const QList<PasswordEntry>& entries,
                               const QString& vaultId, const VaultFileState* last) {
    QSet<QUuid> out;
    for (const PasswordEntry& entry : entries) {
        if (entry.vaultId != vaultId && (last == nullptr || !last->records.contains(entry.id))) {
            out.insert(uuidOfId(files, entry.id));
        }
    }
    return out;
}

// ---- editing a vault file's database

void setField(kdbx::Entry& entry, const QString& key, const QString& value, bool forceProtected = false) {
    const kdbx::StringField* existing = entry.findString(key);
    entry.setString(key, value, forceProtected || (existing != nullptr && existing->isProtected));
}

std::int64_t historySize(const kdbx::Entry& entry) {
    std::int64_t size = 0;
    for (const kdbx::Entry& old : entry.history) {
        for (const kdbx::StringField& field : old.strings) {
            size += field.key.toUtf8().size() + field.value.toUtf8().size();
        }
        for (const kdbx::Attachment& attachment : old.attachments) {
            size += attachment.name.toUtf8().size() + attachment.data.size();
        }
        for (const kdbx::CustomDataItem& item : old.customData.items) {
            size += item.key.toUtf8().size() + item.value.toUtf8().size();
        }
        size += old.tags.join(QLatin1Char(';')).toUtf8().size();
    }
    return size;
}

// Oldest versions go first, within the file's own limits (negative: no limit).
void pruneHistory(kdbx::Entry& entry, const kdbx::Meta& meta) {
    if (meta.historyMaxItems >= 0) {
        while (qsizetype(entry.history.size()) > meta.historyMaxItems) {
            entry.history.erase(entry.history.begin());
        }
    }
    if (meta.historyMaxSize >= 0) {
        while (!entry.history.empty() && historySize(entry) > meta.historyMaxSize) {
            entry.history.erase(entry.history.begin());
        }
    }
}

// Writes the record's fields into the entry: all of them for a new entry (before == null),
// else those the program changed since before, so that what another program changed in the
// other fields stays. An edit of the entry's content keeps its previous version as history.
void applyRecord(kdbx::Entry& entry, const PasswordEntry* before, const PasswordEntry& record, const kdbx::Meta& meta,
                 bool isNew, const QDateTime& now) {
    const auto changed = [&](auto member) { return before == nullptr || before->*member != record.*member; };
    const bool content = changed(&PasswordEntry::title) || changed(&PasswordEntry::account) ||
                         changed(&PasswordEntry::password) || changed(&PasswordEntry::website) ||
                         changed(&PasswordEntry::notes) || changed(&PasswordEntry::tags) ||
                         changed(&PasswordEntry::favorite);
    if (!isNew && content) {
        kdbx::Entry previous = entry;
        previous.history.clear();
        entry.history.push_back(std::move(previous));
    }
    if (changed(&PasswordEntry::title)) setField(entry, kdbx::fields::kTitle, record.title);
    if (changed(&PasswordEntry::account)) setField(entry, kdbx::fields::kUserName, record.account);
    if (changed(&PasswordEntry::password)) setField(entry, kdbx::fields::kPassword, record.password, true);
    if (changed(&PasswordEntry::website)) setField(entry, kdbx::fields::kUrl, record.website);
    if (changed(&PasswordEntry::notes)) setField(entry, kdbx::fields::kNotes, record.notes);
    if (changed(&PasswordEntry::tags)) entry.tags = record.tags;
    if (changed(&PasswordEntry::favorite)) {
        entry.customData.set(kFavoriteKey, record.favorite ? QStringLiteral("true") : QStringLiteral("false"), now);
    }
    if (changed(&PasswordEntry::updatedAt)) {
        entry.customData.set(kUpdatedAtKey, record.updatedAt, now);
        const QDateTime updated = fileTimeOf(record.updatedAt);
        entry.times.lastModification = updated.isValid() ? updated : now;
        if (isNew) {
            entry.times.creation = entry.times.lastModification;
            entry.times.lastAccess = entry.times.lastModification;
        }
    } else if (content) {
        entry.times.lastModification = now;
    }
    if (changed(&PasswordEntry::lastUsedAt)) {
        entry.customData.set(kLastUsedAtKey, record.lastUsedAt, now);
        const QDateTime used = fileTimeOf(record.lastUsedAt);
        if (used.isValid()) {
            entry.times.lastAccess = used;
        }
    }
    if (!isNew && content) {
        pruneHistory(entry, meta);
    }
}

bool clearMoveMarks(kdbx::Group& group) {
    bool cleared = false;
    for (kdbx::Entry& entry : group.entries) {
        cleared = entry.customData.remove(kMovedFromKey) || cleared;
    }
    for (kdbx::Group& child : group.groups) {
        cleared = clearMoveMarks(child) || cleared;
    }
    return cleared;
}

// Takes the entry out of the tree; false when it is not there.
std::optional<kdbx::Entry> takeEntry(kdbx::Database& db, const QUuid& uuid) {
    kdbx::Group* parent = nullptr;
    if (uuid.isNull() || db.root.findEntry(uuid, &parent) == nullptr) {
        return std::nullopt;
    }
    const auto it = std::find_if(parent->entries.begin(), parent->entries.end(),
                                 [&](const kdbx::Entry& e) { return e.uuid == uuid; });
    kdbx::Entry entry = std::move(*it);
    parent->entries.erase(it);
    return entry;
}

// A deleted entry goes to the recycle bin, as in other KeePass programs, or for good (recorded
// as deleted) when the file has no bin.
void deleteEntry(kdbx::Database& db, const QUuid& uuid, const QDateTime& now) {
    const kdbx::Group* bin = db.recycleBin();
    if (bin != nullptr && bin->containsEntry(uuid)) {
        return;
    }
    std::optional<kdbx::Entry> entry = takeEntry(db, uuid);
    if (!entry) {
        return;
    }
    if (db.meta.recycleBinEnabled) {
        entry->times.locationChanged = now;
        db.ensureRecycleBin(now).entries.push_back(std::move(*entry));
    } else {
        db.deletedObjects.append({uuid, now});
    }
}

// ---- saving vault files

// What went wrong with a file, in the user's words.
QString storageReason(const StorageError& error) {
    if (QFileInfo(error.path()).isDir()) {
        return QStringLiteral("是一个文件夹，不是文件");
    }
    if (error.osError() == EACCES || error.osError() == EPERM) {
        return QStringLiteral("没有读写权限");
    }
    if (error.osError() == ENOSPC) {
        return QStringLiteral("磁盘空间不足");
    }
    return QStringLiteral("无法读写");
}

kdbx::Database readVaultFile(const PasswordVault& vault, const QString& path, const QString& password,
                             StorageFs::Stamp* stamp) {
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path, stamp);
    if (!bytes) {
        throw PasswordsError(QStringLiteral("密码库“%1”的文件无法读取。").arg(vault.name));
    }
    try {
        return kdbx::readDatabase(*bytes, password);
    } catch (const kdbx::Error& error) {
        throw PasswordsError(fileTextError(vault, error));
    }
}

void saveVaultFile(VaultFileState& state, const QString& path, kdbx::Database db, const QString& password) {
    db.meta.generator = kdbx::Meta().generator;  // the program that saved the file last, as KeePass programs do
    StorageFs::writeFileAtomically(path, kdbx::writeDatabase(db, password));
    state.db = std::move(db);
    state.stamp = StorageFs::stampOf(path);
    state.unsaved = false;
}

// A new vault database holding the records.
kdbx::Database newVaultDatabase(const PasswordVault& vault, const QList<PasswordEntry>& records, const QDateTime& now) {
    kdbx::Database db = kdbx::Database::createVault(vault.name, now);
    db.setDescription(vault.description, now);
    for (const PasswordEntry& record : records) {
        kdbx::Entry entry = kdbx::Entry::create(kdbx::Database::randomUuid(db.usedUuids()), now);
        applyRecord(entry, nullptr, record, db.meta, true, now);
        ensureGroupPath(db, record.groupPath, now).entries.push_back(std::move(entry));
    }
    return db;
}

struct VaultSave {
    PasswordVault vault;
    QString path;
    QList<PasswordEntry> own;
    QHash<QString, QString> arrivals;  // entry id -> the vault it moves in from
    QSet<QString> departures;          // entry ids moving out to another vault
};

bool recordsUnchanged(const VaultFileState& file, const VaultSave& save) {
    if (file.records.size() != save.own.size() + save.departures.size()) {
        return false;
    }
    return std::all_of(save.own.begin(), save.own.end(), [&](const PasswordEntry& record) {
        const auto it = file.records.constFind(record.id);
        return it != file.records.cend() && *it == record;
    });
}

// The program's changes to one vault (its records against what the file held when last read
// or saved) applied to the file as it is now. Entries moving in are marked with their source
// vault; entries moving out stay until the file they move to holds them.
void applyVaultChanges(kdbx::Database& merged, const kdbx::Database& current, const VaultFileState* last,
                       const VaultSave& save, PasswordVaultFiles& files, const QDateTime& now) {
    const PasswordVault& vault = save.vault;
    if ((last == nullptr || last->name != vault.name) && merged.meta.databaseName != vault.name) {
        merged.meta.databaseName = vault.name;
        merged.meta.databaseNameChanged = now;
    }
    if ((last == nullptr || last->description != vault.description) &&
        merged.meta.databaseDescription != vault.description) {
        merged.setDescription(vault.description, now);
    }
    QSet<QString> ownIds;
    for (const PasswordEntry& record : save.own) {
        ownIds.insert(record.id);
    }
    // Deleted here: gone from the file too, unless another program changed it meanwhile.
    if (last != nullptr) {
        for (auto it = last->records.cbegin(); it != last->records.cend(); ++it) {
            if (ownIds.contains(it.key()) || save.departures.contains(it.key())) {
                continue;
            }
            const QUuid uuid = uuidOfId(files, it.key());
            const kdbx::Entry* now_ = current.root.findEntry(uuid);
            const kdbx::Entry* was = last->db.root.findEntry(uuid);
            if (now_ != nullptr && (was == nullptr || *was == *now_)) {
                deleteEntry(merged, uuid, now);
            }
        }
    }
    clearMoveMarks(merged.root);
    for (const PasswordEntry& record : save.own) {
        const PasswordEntry* before = nullptr;
        if (last != nullptr) {
            const auto it = last->records.constFind(record.id);
            before = it != last->records.cend() ? &*it : nullptr;
        }
        const QString from = save.arrivals.value(record.id);
        if (before != nullptr && *before == record && from.isEmpty()) {
            continue;
        }
        const QUuid uuid = uuidOfId(files, record.id);
        if (kdbx::Entry* entry = uuid.isNull() ? nullptr : merged.root.findEntry(uuid)) {
            applyRecord(*entry, before, record, merged.meta, false, now);
            if (!from.isEmpty()) {
                entry->customData.set(kMovedFromKey, from, now);
            }
            continue;
        }
        // New here, moved in, or removed elsewhere while edited here: built on the entry's last
        // known version when there is one, so nothing it carried is lost.
        const kdbx::Entry* known = nullptr;
        const PasswordEntry* knownRecord = nullptr;
        const VaultFileState* source = last;
        if (!from.isEmpty()) {
            source = nullptr;
            for (const VaultFileState& file : files.byFile) {
                if (file.records.contains(record.id) && file.db.root.findEntry(uuid) != nullptr) {
                    source = &file;
                    break;
                }
            }
        }
        if (source != nullptr && !uuid.isNull()) {
            known = source->db.root.findEntry(uuid);
            const auto it = source->records.constFind(record.id);
            knownRecord = known != nullptr && it != source->records.cend() ? &*it : nullptr;
        }
        const QSet<QUuid> used = merged.usedUuids();
        kdbx::Entry entry = known != nullptr ? *known : kdbx::Entry::create(uuid, now);
        entry.customData.remove(kMovedFromKey);
        if (entry.uuid.isNull() || used.contains(entry.uuid)) {
            entry.uuid = kdbx::Database::randomUuid(used);
        }
        if (kdbx::uuidFromBase64(record.id) != entry.uuid) {
            files.uuidOf.insert(record.id, entry.uuid);
        }
        applyRecord(entry, knownRecord, record, merged.meta, known == nullptr, now);
        if (!from.isEmpty()) {
            entry.customData.set(kMovedFromKey, from, now);
        }
        ensureGroupPath(merged, record.groupPath, now).entries.push_back(std::move(entry));
    }
}

// Why a vault's file could not be written, for the message of the save.
QString saveFailureText(const QString& root, const PasswordVault& vault, const std::exception& error) {
    QString why;
    if (const auto* own = dynamic_cast<const PasswordsError*>(&error)) {
        why = own->message();
    } else if (const auto* storage = dynamic_cast<const StorageError*>(&error)) {
        why = QStringLiteral("文件 %1 %2").arg(StorageFs::relativePathFromRoot(root, storage->path()), storageReason(*storage));
    } else {
        why = QString::fromUtf8(error.what());
    }
    return QStringLiteral("密码库“%1”没有保存，改动仍保留在程序中，下次保存时会再写入（%2）").arg(vault.name, why);
}

// Writes the vaults one by one: a vault whose file cannot be read or written keeps its pending
// changes (its last saved state stays as it was, so the next save tries again) and the others
// are still saved. Returns what failed, one text per vault.
QStringList writeVaultFiles(const QList<PasswordVault>& vaults, const QList<QString>& paths, const QList<PasswordEntry>& entries,
                            const PasswordsUnlock& unlock) {
    const QString& root = unlock.root;
    if (!unlock.files) {
        unlock.files = std::make_shared<PasswordVaultFiles>();
    }
    PasswordVaultFiles& files = *unlock.files;
    const QString& password = unlock.masterPassword;
    const QDateTime now = nowFileTime();
    QHash<QString, QString> vaultOfEntry;
    for (const PasswordEntry& entry : entries) {
        if (!vaultOfEntry.contains(entry.id)) {
            vaultOfEntry.insert(entry.id, entry.vaultId);
        }
    }
    std::vector<VaultSave> saves;
    QHash<QString, std::size_t> saveOf;
    for (qsizetype i = 0; i < vaults.size(); ++i) {
        saveOf.insert(vaults[i].id, saves.size());
        saves.push_back({vaults[i], paths[i], entriesOfVault(entries, vaults[i].id), {}, {}});
    }
    // An entry the state now holds in another vault than the file it was read from moves.
    for (VaultSave& save : saves) {
        const auto file = files.byFile.constFind(save.vault.storageFileName);
        if (file == files.byFile.cend()) {
            continue;
        }
        QSet<QString> ownIds;
        for (const PasswordEntry& record : save.own) {
            ownIds.insert(record.id);
        }
        for (auto it = file->records.cbegin(); it != file->records.cend(); ++it) {
            const QString target = vaultOfEntry.value(it.key());
            if (!ownIds.contains(it.key()) && !target.isEmpty() && target != save.vault.id && saveOf.contains(target)) {
                save.departures.insert(it.key());
                saves[saveOf.value(target)].arrivals.insert(it.key(), save.vault.id);
            }
        }
    }

    // First every vault with its changes, entries moving in included, before any file lets an
    // entry go: a kill at any point leaves each moving entry in its source, or in its target
    // (marked, which the next unlock prefers), never nowhere.
    QStringList failures;
    QSet<QString> failed;
    // A vault that cannot be saved takes back the entries moving in, so they stay in their
    // source, and lets go of those moving out.
    const auto fail = [&](VaultSave& save, const std::exception& error) {
        failures.append(saveFailureText(root, save.vault, error));
        failed.insert(save.vault.id);
        for (auto it = save.arrivals.cbegin(); it != save.arrivals.cend(); ++it) {
            saves[saveOf.value(it.value())].departures.remove(it.key());
        }
        save.arrivals.clear();
    };
    for (VaultSave& save : saves) {
        const QString name = save.vault.storageFileName;
        const auto found = files.byFile.find(name);
        VaultFileState* last = found != files.byFile.end() ? &*found : nullptr;
        const bool nothingToWrite = last != nullptr && !last->unsaved && last->name == save.vault.name &&
                                    last->description == save.vault.description && save.arrivals.isEmpty() &&
                                    recordsUnchanged(*last, save);
        // Whether anything of the program's waits for this file. A vault with nothing to write
        // whose file another program changed is only read again, to show that change: a file
        // that no longer opens is then no failed save.
        const bool ownChange = !nothingToWrite || !save.departures.isEmpty();
      try {
        StorageFs::Stamp disk = StorageFs::stampOf(save.path);
        if (nothingToWrite && disk == last->stamp) {
            continue;
        }
        kdbx::Database current;
        bool changedElsewhere = false;
        bool missing = false;
        if (last != nullptr && (last->unsaved || disk == last->stamp)) {
            current = last->db;
        } else if (disk.exists) {
            // Another program left a file this password does not open, or something that is
            // not a file: it is not written over, nothing moves into it (see fail).
            current = readVaultFile(save.vault, save.path, password, &disk);
            QSet<QUuid> taken = uuidsHeldElsewhere(files, entries, save.vault.id, last);
            renewSharedUuids(current, taken);
            changedElsewhere = true;
        } else {
            // A missing file is put back from what the program holds.
            current = last != nullptr ? last->db : newVaultDatabase(save.vault, {}, now);
            missing = true;
        }
        kdbx::Database merged = current;
        applyVaultChanges(merged, current, last, save, files, now);
        if (!missing && last != nullptr && !last->unsaved && merged.sameContent(current)) {
            if (changedElsewhere) {
                files.changedElsewhere.insert(save.vault.id);
            }
            continue;
        }
        QHash<QString, PasswordEntry> ownRecords = byId(save.own);
        VaultFileState saved;
        saveVaultFile(saved, save.path, merged, password);  // nothing is recorded unless written
        VaultFileState& state = files.byFile[name];
        state.db = std::move(saved.db);
        state.stamp = saved.stamp;
        state.unsaved = false;
        state.name = save.vault.name;
        state.description = save.vault.description;
        const QList<PasswordEntry> written = entriesOf(merged, save.vault.id, &files);
        if (changedElsewhere) {
            // The state is to show what the file now holds.
            state.records = byId(written);
            files.changedElsewhere.insert(save.vault.id);
        } else {
            for (const PasswordEntry& record : written) {
                if (!ownRecords.contains(record.id)) {
                    ownRecords.insert(record.id, record);
                }
            }
            state.records = ownRecords;
        }
      } catch (const std::exception& error) {
        if (!ownChange) {
            qWarning().noquote() << "[passwords] a vault file changed elsewhere does not open, left as it is:"
                                 << StorageFs::relativePathFromRoot(root, save.path) << error.what();
            continue;
        }
        fail(save, error);
        save.departures.clear();
      }
    }
    // Then the entries that moved out leave their source files, and only after that the marks
    // go from the files they moved to.
    for (const bool departing : {true, false}) {
        for (const VaultSave& save : saves) {
            if (departing ? save.departures.isEmpty() : save.arrivals.isEmpty()) {
                continue;
            }
          try {
            const auto found = files.byFile.find(save.vault.storageFileName);
            if (found == files.byFile.end()) {
                continue;
            }
            VaultFileState& state = *found;
            kdbx::Database merged = state.db;
            QHash<QString, PasswordEntry> records = state.records;
            for (const QString& id : save.departures) {
                const QUuid uuid = uuidOfId(files, id);
                if (takeEntry(merged, uuid)) {
                    merged.deletedObjects.append({uuid, now});
                }
                records.remove(id);
            }
            // Entries from a source that could not be saved keep their marks: the source still
            // holds them, and the next unlock has to prefer these copies.
            const bool sourceFailed = std::any_of(save.arrivals.cbegin(), save.arrivals.cend(),
                                                  [&](const QString& from) { return failed.contains(from); });
            if (!departing && !sourceFailed) {
                clearMoveMarks(merged.root);
            }
            if (!merged.sameContent(state.db)) {
                saveVaultFile(state, save.path, merged, password);
            }
            state.records = std::move(records);
          } catch (const std::exception& error) {
            // The entries stay where they were read from; the next save moves them again.
            if (!failed.contains(save.vault.id)) {
                failures.append(saveFailureText(root, save.vault, error));
                failed.insert(save.vault.id);
            }
          }
        }
    }
    return failures;
}

// A plain-text entry and its copy in a vault file: the fields the migration carries over.
bool sameMigratedEntry(const PasswordEntry& a, const PasswordEntry& b) {
    return a.title == b.title && a.account == b.account && a.password == b.password && a.website == b.website &&
           a.notes == b.notes && a.favorite == b.favorite;
}

// "<name>-<id>.kdbx", or "<name>-<id>-<n>.kdbx" when n > 0.
QString vaultFileName(const PasswordVault& vault, int n) {
    QString id = vault.id;
    id.replace(QRegularExpression(QStringLiteral(R"(\s)")), QStringLiteral("_"));
    QString suffix = QLatin1Char('-') + StorageFs::sanitizeFileSystemName(id, QStringLiteral("id"));
    if (n > 0) {
        suffix += QLatin1Char('-') + QString::number(n);
    }
    return StorageFs::fitName(StorageFs::sanitizeFileSystemName(vault.name, QStringLiteral("vault")),
                              suffix + QStringLiteral(".kdbx"));
}

// True when the password opens the file and it holds these entries and no others.
bool holdsExactly(const QString& path, const QString& password, const QString& vaultId,
                  const QList<PasswordEntry>& own) {
    try {
        const PasswordStoreContents opened = PasswordsModuleStorage::readForeignDatabase(path, password, vaultId);
        if (opened.entries.size() != own.size()) {
            return false;
        }
        return std::all_of(own.begin(), own.end(), [&](const PasswordEntry& entry) {
            return std::any_of(opened.entries.begin(), opened.entries.end(),
                               [&](const PasswordEntry& kept) { return sameMigratedEntry(entry, kept); });
        });
    } catch (const PasswordsError&) {
        return false;
    }
}

// Writes one plain-text vault as a new vault file and reads it back: unless the file holds
// exactly those entries the operation stops (its name in the message) with the plain text
// untouched. Returns the entries as read back; the file's state goes into files.
QList<PasswordEntry> writeCheckedVaultFile(const QString& root, const PasswordVault& vault,
                                           const QList<PasswordEntry>& own, const QString& password,
                                           PasswordVaultFiles& files, const QString& operation) {
    const QString path = vaultPath(root, vault);
    if (isLink(path)) {
        throw PasswordsError(QStringLiteral("密码库“%1”的文件是一个链接，已拒绝写入。").arg(vault.name));
    }
    StorageFs::writeFileAtomically(path, kdbx::writeDatabase(newVaultDatabase(vault, own, nowFileTime()), password));
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(path, &stamp);
    QList<PasswordEntry> back;
    kdbx::Database db;
    try {
        if (bytes) {
            db = kdbx::readDatabase(*bytes, password);
            back = entriesOf(db, vault.id);
        }
    } catch (const kdbx::Error& error) {
        throw PasswordsError(QStringLiteral("%1已取消，旧文件未改动：").arg(operation) + fileTextError(vault, error));
    }
    if (!bytes || back.size() != own.size() || !std::equal(own.begin(), own.end(), back.begin(), sameMigratedEntry)) {
        throw PasswordsError(
            QStringLiteral("密码库“%1”的文件写入后读回的内容不一致，%2已取消，旧文件未改动。").arg(vault.name, operation));
    }
    files.byFile.emplace(vault.storageFileName, VaultFileState{std::move(db), stamp, byId(back), vault.name, vault.description, false});
    return back;
}

QString bcryptInput(const QString& password) {
    const QByteArray utf8 = password.toUtf8();
    if (utf8.size() <= kBcryptMaxBytes) {
        return password;
    }
    return QStringLiteral("sha256:") + QString::fromLatin1(sha256(utf8).toBase64());
}

}  // namespace

QHash<QString, QString> damagedVaultsOf(const PasswordsUnlock* unlock) {
    return unlock != nullptr && unlock->files ? unlock->files->damaged : QHash<QString, QString>();
}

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

PasswordsModuleStorage::IndexProblems PasswordsModuleStorage::indexProblems(const QString& root) {
    std::optional<Index> index;
    try {
        index = readIndex(root);
    } catch (const StorageError&) {
    }
    if (!index) {
        return {};
    }
    return {index->damaged, index->problems};
}

void PasswordVaultsMemory::reset(const QList<PasswordVault>& vaults) {
    const QMutexLocker lock(&m_mutex);
    m_ids.clear();
    for (const PasswordVault& vault : vaults) {
        m_ids.insert(vault.id);
    }
}

QSet<QString> PasswordVaultsMemory::addAndTake(const QList<PasswordVault>& vaults) {
    const QMutexLocker lock(&m_mutex);
    for (const PasswordVault& vault : vaults) {
        m_ids.insert(vault.id);
    }
    return m_ids;
}

PasswordStoreContents PasswordsModuleStorage::read(const QString& root, const QList<PasswordEntry>&,
                                                   const QList<PasswordVault>&, PasswordVaultsMemory* memory) {
    // An index that cannot be opened (a folder, no permission) must not keep the rest of the
    // workspace from loading; the passwords page reports it.
    std::optional<Index> index;
    bool unopened = false;
    try {
        index = readIndex(root);
    } catch (const StorageError&) {
        unopened = true;
    }
    // Before set-up the plain-text layout is the store: its vaults are listed, but their entry
    // files (passwords in clear) are left to the migration, as nothing before it shows them.
    // The fallback lists are never written out as plain-text folders.
    const QList<PasswordVault> vaults = index      ? index->vaults
                                        : unopened ? QList<PasswordVault>()
                                                   : LegacyPasswordStore::vaults(root);
    if (memory) {
        memory->reset(vaults);
    }
    return {vaults, {}};
}

void PasswordsModuleStorage::write(const QString& root, const QList<PasswordVault>& vaults,
                                   const QList<PasswordEntry>& entries, const PasswordsUnlock* unlock,
                                   PasswordVaultsMemory* memory) {
    std::optional<Index> current;
    try {
        current = readIndex(root);
    } catch (const StorageError&) {
        return;  // an index that cannot be opened is left as it is; the passwords page reports it
    }
    if (!current && unlock != nullptr && unlock->root == root && !unlock->masterPassword.isEmpty() &&
        !unlock->verifiedHash.isEmpty()) {
        // The index went (deleted, or broken and kept aside) while the store is open: the state
        // holds the key and every vault, so the index is written again from them. Without it
        // the save would touch nothing and every later edit would be lost.
        StorageFs::createDirectories(secureDirectory(root));
        current = Index{unlock->verifiedHash, {}};
    }
    if (!current) {
        // Not set up, or the index is unreadable: nothing of the encrypted layout may be built
        // from the state. The plain-text layout keeps the vault order; its folders change only
        // through the vault operations themselves.
        LegacyPasswordStore::writeVaultOrder(root, vaults);
        return;
    }
    const bool unlocked = unlock != nullptr && unlock->root == root && !unlock->masterPassword.isEmpty() &&
                          !current->hash.isEmpty() && unlock->verifiedHash == current->hash;
    // Without a memory every listed vault counts as the state's.
    QSet<QString> held;
    if (memory) {
        held = memory->addAndTake(vaults);
    } else {
        for (const PasswordVault& vault : current->vaults) {
            held.insert(vault.id);
        }
    }
    Index next{current->hash, {}, {}, current->unreadable, current->problems, {}};
    QStringList failures;
    QSet<QString> fileNames;  // lower-cased
    // Written are the vaults whose file may be touched: not a record that cannot be used, a file
    // the unlock could not open or a link.
    QList<PasswordVault> writable;
    QList<QString> paths;
    for (PasswordVault vault : vaults) {
        if (vault.storageFileName.isEmpty()) {
            vault.storageFileName = vaultFileNameFor(vault);
        }
        next.vaults.append(vault);
        const bool duplicate = fileNames.contains(vault.storageFileName.toLower());
        fileNames.insert(vault.storageFileName.toLower());
        if (current->damaged.contains(vault.id) || !isSafeVaultFileName(vault.storageFileName) || duplicate ||
            damagedVaultsOf(unlock).contains(vault.id)) {
            continue;
        }
        const QString path = vaultPath(root, vault);
        if (isLink(path)) {
            if (unlocked) {
                failures.append(QStringLiteral("密码库“%1”的文件是一个链接，已拒绝写入。").arg(vault.name));
            }
            continue;
        }
        writable.append(vault);
        paths.append(path);
    }
    // Vaults listed elsewhere since the state was read stay listed as they are, after the
    // state's; their files are not touched.
    for (const PasswordVault& other : current->vaults) {
        if (held.contains(other.id)) {
            continue;
        }
        next.vaults.append(other);
        const QString fileName = other.storageFileName.isEmpty() ? vaultFileNameFor(other) : other.storageFileName;
        fileNames.insert(fileName.toLower());
    }
    if (unlocked) {
        failures += writeVaultFiles(writable, paths, entries, *unlock);
    }
    // Files of vaults that left the index go once the index no longer lists them, and only
    // while unlocked; deleted while locked, they wait in the index for that save.
    QList<PendingRemoval> leaving = current->filesToRemove;
    const auto isLeaving = [&](const QString& name) {
        return std::any_of(leaving.begin(), leaving.end(), [&](const PendingRemoval& r) { return r.fileName == name; });
    };
    for (const PasswordVault& old : current->vaults) {
        if (!fileNames.contains(old.storageFileName.toLower()) && isSafeVaultFileName(old.storageFileName) &&
            !current->damaged.contains(old.id) && !damagedVaultsOf(unlock).contains(old.id) &&
            !isLeaving(old.storageFileName)) {
            if (const std::optional<PendingRemoval> removal = removalOf(root, old.storageFileName)) {
                leaving.append(*removal);
            }
        }
    }
    for (const QString& name : fileNamesNamedBy(next)) {
        fileNames.insert(name);
    }
    leaving.removeIf([&](const PendingRemoval& removal) { return fileNames.contains(removal.fileName.toLower()); });
    next.filesToRemove = leaving;
    writeIndex(root, next);
    if (unlocked && !leaving.isEmpty()) {
        QList<PendingRemoval> left;
        for (const PendingRemoval& removal : leaving) {
            const QString& name = removal.fileName;
            const QString path = QDir(secureDirectory(root)).filePath(name);
            try {
                // Only the very file the vault had goes: one changed or put there since stays.
                const std::optional<QByteArray> bytes = isLink(path) ? std::nullopt : StorageFs::readTreeFile(path);
                if (bytes && digestHex(DigestAlgorithm::Sha256, *bytes) == removal.sha256) {
                    StorageFs::removeFile(path);
                } else if (bytes) {
                    qWarning().noquote() << "[passwords] changed since its vault was deleted, kept:" << name;
                }
                if (unlock->files) {
                    unlock->files->byFile.remove(name);
                }
            } catch (const StorageError&) {
                left.append(removal);
            }
        }
        next.filesToRemove = left;
        writeIndex(root, next);
    }
    if (!failures.isEmpty()) {
        throw PasswordsError(failures.join(QLatin1Char('\n')));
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
    if (legacy.store.vaults.isEmpty()) {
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
    unlock->files = std::make_shared<PasswordVaultFiles>();
    // A file already standing at a vault's name is written over only when it is what a stopped
    // migration left for that vault (this password opens it and it holds exactly those entries);
    // anything else there is someone's data, so the vault takes a free name beside it.
    QSet<QString> taken;
    for (const PasswordVault& vault : index.vaults) {
        taken.insert(vault.storageFileName.toLower());
    }
    for (PasswordVault& vault : index.vaults) {
        const QString path = vaultPath(root, vault);
        if (isLink(path) || !QFileInfo::exists(path) ||
            holdsExactly(path, password, vault.id, entriesOfVault(legacy.store.entries, vault.id))) {
            continue;
        }
        for (int n = 2;; ++n) {
            const QString candidate = vaultFileName(vault, n);
            PasswordVault renamed = vault;
            renamed.storageFileName = candidate;
            const QString candidatePath = vaultPath(root, renamed);
            if (!taken.contains(candidate.toLower()) && !QFileInfo::exists(candidatePath) && !isLink(candidatePath)) {
                taken.insert(candidate.toLower());
                vault.storageFileName = candidate;
                break;
            }
        }
    }
    PasswordStoreContents contents{index.vaults, {}};
    StorageFs::createDirectories(secureDirectory(root));
    for (const PasswordVault& vault : index.vaults) {
        contents.entries.append(writeCheckedVaultFile(root, vault, entriesOfVault(legacy.store.entries, vault.id),
                                                      password, *unlock->files, QStringLiteral("迁移")));
    }
    // The switch: from here on the vault files are the store, and the plain text that was
    // moved can go (a kill before that is finished at the next status check).
    LegacyPasswordStore::noteMigrated(root, legacy);
    writeIndex(root, index);
    LegacyPasswordStore::removeMigrated(root);
    return {contents, unlock};
}

PasswordsRecovered PasswordsModuleStorage::recoverVaultFiles(const QString& root, const QString& password) {
    if (readIndex(root)) {
        throw PasswordsError(QStringLiteral("密码库已经设置过主密码，请直接解锁。"));
    }
    if (password.isEmpty()) {
        throw PasswordsError(QStringLiteral("主密码不能为空。"));
    }
    // Plain-text vaults beside the files move in with them: a file a stopped migration wrote
    // for one (its name carries the vault's id) is that vault's encrypted copy; the others are
    // migrated here. Either way the plain text goes once the index lists them all.
    const LegacyPasswordStore::Contents legacy = LegacyPasswordStore::read(root);
    QHash<QString, PasswordVault> legacyByFile;  // by the file name a migration gives it, lower-cased
    for (PasswordVault vault : legacy.store.vaults) {
        vault.format = QStringLiteral("kdbx");
        vault.storageFileName = vaultFileNameFor(vault);
        vaultPath(root, vault);
        const QString key = vault.storageFileName.toLower();
        const auto same = std::find_if(legacyByFile.begin(), legacyByFile.end(),
                                       [&](const PasswordVault& other) { return other.id == vault.id; });
        if (legacyByFile.contains(key) || same != legacyByFile.end()) {
            throw PasswordsError(QStringLiteral("旧密码库“%1”和另一个旧密码库无法区分，恢复已取消，没有改动任何文件。").arg(vault.name));
        }
        legacyByFile.insert(key, vault);
    }
    PasswordsRecovered result;
    const QDir secure(secureDirectory(root));
    QList<PasswordVault> vaults;
    QSet<QString> covered;
    for (const QString& name : secure.entryList(QDir::Files | QDir::Hidden, QDir::Name)) {
        const QFileInfo info(secure.filePath(name));
        if (!name.endsWith(QStringLiteral(".kdbx"), Qt::CaseInsensitive) || info.isSymLink() || !isSafeVaultFileName(name)) {
            continue;
        }
        const auto plain = legacyByFile.constFind(name.toLower());
        const QString id = plain != legacyByFile.constEnd() ? plain->id
                                                            : QStringLiteral("password-vault-%1").arg(Clock::uniqueMicros());
        PasswordStoreContents opened;
        try {
            opened = readForeignDatabase(info.filePath(), password, id);
        } catch (const PasswordsError&) {
            ++result.left;
            continue;
        }
        if (plain != legacyByFile.constEnd()) {
            // The plain text goes only when this file holds every one of its entries.
            for (const PasswordEntry& entry : entriesOfVault(legacy.store.entries, plain->id)) {
                if (std::none_of(opened.entries.begin(), opened.entries.end(),
                                 [&](const PasswordEntry& kept) { return sameMigratedEntry(entry, kept); })) {
                    throw PasswordsError(QStringLiteral("旧密码库“%1”的条目“%2”不在文件 %3 中，恢复已取消，没有改动任何文件。")
                                             .arg(plain->name, entry.title, name));
                }
            }
            covered.insert(plain->id);
        }
        PasswordVault vault = opened.vaults.first();
        vault.format = QStringLiteral("kdbx");
        vault.storageFileName = name;
        vaults.append(vault);
    }
    if (vaults.isEmpty()) {
        throw PasswordsError(result.left > 0 ? QStringLiteral("这个主密码打不开密码目录中的任何密码库文件。")
                                             : QStringLiteral("密码目录中没有可恢复的密码库文件。"));
    }
    QList<PasswordVault> migrating;
    for (const PasswordVault& vault : legacy.store.vaults) {
        if (covered.contains(vault.id)) {
            continue;
        }
        const PasswordVault target = legacyByFile.value(vaultFileNameFor(vault).toLower());
        const QFileInfo taken(vaultPath(root, target));
        if (taken.exists() || taken.isSymLink()) {
            throw PasswordsError(QStringLiteral("旧密码库“%1”要写入的文件 %2 已存在，但这个主密码打不开它；恢复已取消，没有改动任何文件。")
                                     .arg(vault.name, target.storageFileName));
        }
        for (const PasswordVault& other : vaults) {
            if (other.id == target.id) {
                throw PasswordsError(
                    QStringLiteral("旧密码库“%1”和密码库文件 %2 无法区分，恢复已取消，没有改动任何文件。").arg(vault.name, other.storageFileName));
            }
        }
        migrating.append(target);
    }
    PasswordVaultFiles files;
    for (const PasswordVault& vault : migrating) {
        writeCheckedVaultFile(root, vault, entriesOfVault(legacy.store.entries, vault.id), password, files,
                              QStringLiteral("恢复"));
        vaults.append(vault);
    }
    // The switch: from here on the vault files are the store, and the plain text (every vault
    // of it now listed) can go; a kill before it is deleted is finished at the next start.
    LegacyPasswordStore::noteMigrated(root, legacy);
    writeIndex(root, Index{hashMasterPassword(password), vaults});
    LegacyPasswordStore::removeMigrated(root);
    result.recovered = int(vaults.size() - migrating.size());
    result.migrated = int(legacy.store.vaults.size());
    result.unlocked = unlock(root, password);
    return result;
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
    if (index->hash.isEmpty()) {
        throw PasswordsError(QStringLiteral("主密码错误。"));
    }
    // The hash check and the vault files' key derivations are both slow and independent: the
    // check runs beside the opens, and nothing opened counts unless it passes.
    std::future<bool> checked = std::async(std::launch::async, [password, hash = index->hash] {
        return verifyMasterPassword(password, hash);
    });
    const auto refused = [&checked] {
        return checked.wait_for(std::chrono::seconds(0)) == std::future_status::ready && !checked.get();
    };
    auto unlock = std::make_shared<PasswordsUnlock>();
    unlock->root = root;
    unlock->masterPassword = password;
    unlock->verifiedHash = index->hash;
    unlock->files = std::make_shared<PasswordVaultFiles>();
    PasswordStoreContents contents{index->vaults, {}};
    // Entries a move left in two files (killed before the source let go): the copy marked in
    // the target counts, the source's is dropped and goes from its file at the next save.
    QSet<std::pair<QString, QString>> movedOut;  // (source vault id, entry id)
    struct OpenedVault {
        PasswordVault vault;
        kdbx::Database db;
        StorageFs::Stamp stamp;
    };
    std::vector<OpenedVault> opened;
    for (const PasswordVault& vault : index->vaults) {
        if (checked.valid() && refused()) {
            throw PasswordsError(QStringLiteral("主密码错误。"));
        }
        // One vault that does not open costs only itself: it shows as damaged and the others open.
        if (const auto damaged = index->damaged.constFind(vault.id); damaged != index->damaged.cend()) {
            unlock->files->damaged.insert(vault.id, *damaged);
            continue;
        }
        const QString path = vaultPath(root, vault);
        const QString file = StorageFs::relativePathFromRoot(root, path);
        if (isLink(path)) {
            unlock->files->damaged.insert(vault.id,
                                         QStringLiteral("密码库“%1”的文件 %2 是一个链接，已拒绝打开。").arg(vault.name, file));
            continue;
        }
        StorageFs::Stamp stamp;
        std::optional<QByteArray> bytes;
        try {
            bytes = StorageFs::readTreeFile(path, &stamp);
        } catch (const StorageError& error) {
            unlock->files->damaged.insert(
                vault.id, QStringLiteral("密码库“%1”的文件 %2 无法读取：它%3。").arg(vault.name, file, storageReason(error)));
            continue;
        }
        if (!bytes) {
            continue;
        }
        kdbx::Database db;
        try {
            db = kdbx::readDatabase(*bytes, password);
        } catch (const kdbx::Error& error) {
            unlock->files->damaged.insert(vault.id, fileTextError(vault, file, error));
            continue;
        }
        db.forEachEntry(
            [&](const kdbx::Entry& entry, const QStringList&) {
                if (const auto from = entry.customData.value(kMovedFromKey); from && *from != vault.id) {
                    movedOut.insert({*from, kdbx::uuidToBase64(entry.uuid)});
                }
            },
            true);
        opened.push_back({vault, std::move(db), stamp});
    }
    if (checked.valid() && !checked.get()) {
        throw PasswordsError(QStringLiteral("主密码错误。"));
    }
    // A UUID names one entry of the store: an entry sharing one with an entry read before it, in
    // its file or in a vault listed earlier, is given a new one. The source's copy of an entry a
    // move left in two files is the same entry, and is dropped below.
    QSet<QUuid> taken;
    for (OpenedVault& file : opened) {
        QSet<QUuid> leaving;
        for (const auto& [from, id] : movedOut) {
            if (from == file.vault.id) {
                leaving.insert(kdbx::uuidFromBase64(id).value_or(QUuid()));
            }
        }
        renewSharedUuids(file.db, taken, leaving);
        QList<PasswordEntry> entries = entriesOf(file.db, file.vault.id);
        // What the file itself says: a rename made while locked reaches the file with the next save.
        QString fileName = file.db.meta.databaseName;
        QString fileDescription = file.db.meta.databaseDescription;
        // Moved in: inserting a value would copy the database's whole tree of entries.
        unlock->files->byFile.emplace(file.vault.storageFileName, VaultFileState{std::move(file.db), file.stamp,
                                                                                 byId(entries), fileName,
                                                                                 fileDescription, false});
        contents.entries.append(std::move(entries));
    }
    if (!movedOut.isEmpty()) {
        contents.entries.removeIf(
            [&](const PasswordEntry& entry) { return movedOut.contains({entry.vaultId, entry.id}); });
    }
    return {contents, unlock};
}

void PasswordsModuleStorage::writeSecureIndex(const QString& root, const QString& hash,
                                              const QList<PasswordVault>& vaults) {
    StorageFs::createDirectories(secureDirectory(root));
    writeIndex(root, Index{hash, vaults});
}

std::optional<QList<PasswordEntry>> PasswordsModuleStorage::takeEntriesChangedElsewhere(
    const QString& root, const QList<PasswordVault>& vaults, const QList<PasswordEntry>& entries,
    const PasswordsUnlock& unlock) {
    if (!unlock.files || unlock.files->changedElsewhere.isEmpty() || unlock.root != root) {
        return std::nullopt;
    }
    PasswordVaultFiles& files = *unlock.files;
    const QSet<QString> changed = std::exchange(files.changedElsewhere, {});
    QHash<QString, QList<PasswordEntry>> fresh;
    QSet<QUuid> readNow;  // of the vaults read again here, which the state does not hold yet
    for (PasswordVault vault : vaults) {
        if (!changed.contains(vault.id)) {
            continue;
        }
        if (vault.storageFileName.isEmpty()) {
            vault.storageFileName = vaultFileNameFor(vault);
        }
        if (!isSafeVaultFileName(vault.storageFileName)) {
            continue;
        }
        const QString path = vaultPath(root, vault);
        auto it = files.byFile.find(vault.storageFileName);
        if (it == files.byFile.end() || StorageFs::stampOf(path) != it->stamp) {
            try {
                StorageFs::Stamp stamp;
                kdbx::Database db = readVaultFile(vault, path, unlock.masterPassword, &stamp);
                QSet<QUuid> taken =
                    uuidsHeldElsewhere(files, entries, vault.id, it != files.byFile.end() ? &*it : nullptr) + readNow;
                renewSharedUuids(db, taken);
                const QList<PasswordEntry> read = entriesOf(db, vault.id, &files);
                it = files.byFile.emplace(vault.storageFileName,
                                          VaultFileState{std::move(db), stamp, byId(read), vault.name, vault.description, false});
            } catch (const PasswordsError&) {
                continue;  // shown again once it opens; it is not written over meanwhile
            }
        }
        const QList<PasswordEntry> shown = entriesOf(it->db, vault.id, &files);
        for (const PasswordEntry& entry : shown) {
            readNow.insert(uuidOfId(files, entry.id));
        }
        fresh.insert(vault.id, shown);
    }
    if (fresh.isEmpty()) {
        return std::nullopt;
    }
    QList<PasswordEntry> out;
    QSet<QString> placed;
    for (const PasswordEntry& entry : entries) {
        if (!fresh.contains(entry.vaultId)) {
            out.append(entry);
        } else if (!placed.contains(entry.vaultId)) {
            out.append(fresh.value(entry.vaultId));
            placed.insert(entry.vaultId);
        }
    }
    for (auto it = fresh.cbegin(); it != fresh.cend(); ++it) {
        if (!placed.contains(it.key())) {
            out.append(it.value());
        }
    }
    return out;
}

QList<PasswordEntry> PasswordsModuleStorage::adoptImportedDatabase(const PasswordsUnlock& unlock,
                                                                  const PasswordVault& vault, kdbx::Database database,
                                                                  const QList<PasswordEntry>& existing) {
    if (!unlock.files) {
        unlock.files = std::make_shared<PasswordVaultFiles>();
    }
    // Entry ids are the entries' UUIDs: a database imported twice gets new ones the second time,
    // so no two entries of the store share an id.
    QSet<QUuid> taken;
    for (const PasswordEntry& entry : existing) {
        taken.insert(uuidOfId(*unlock.files, entry.id));
    }
    renewSharedUuids(database, taken);
    const QList<PasswordEntry> entries = entriesOf(database, vault.id);
    // Named after the vault, like every vault file the store writes.
    database.meta.databaseName = vault.name;
    database.meta.databaseDescription = vault.description;
    VaultFileState state{std::move(database), {}, byId(entries), vault.name, vault.description, true};
    unlock.files->byFile.insert(vault.storageFileName, std::move(state));
    return entries;
}

PasswordStoreContents PasswordsModuleStorage::readForeignDatabase(const QString& path, const QString& password,
                                                                  const QString& vaultId, kdbx::Database* database) {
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
        throw PasswordsError(kdbxSourceErrorText(error.code()));
    }
    PasswordVault vault;
    vault.id = vaultId;
    const QString name = db.meta.databaseName.trimmed();
    vault.name = name.isEmpty() ? info.completeBaseName() : name;
    vault.description = db.meta.databaseDescription.trimmed();
    PasswordStoreContents contents{{vault}, entriesOf(db, vaultId)};
    if (database != nullptr) {
        *database = std::move(db);
    }
    return contents;
}

QString PasswordsModuleStorage::vaultFileNameFor(const PasswordVault& vault) {
    return vaultFileName(vault, 0);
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
