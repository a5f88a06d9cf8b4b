#include "features/passwords/infrastructure/kdbx/kdbx_model.h"

#include "core/crypto/secure_random.h"

namespace vantory::kdbx {

QDateTime toFileTime(const QDateTime& time) {
    if (!time.isValid()) {
        return {};
    }
    const qint64 seconds = time.toSecsSinceEpoch();
    return QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
}

Times Times::at(const QDateTime& now) {
    const QDateTime t = toFileTime(now);
    Times times;
    times.creation = t;
    times.lastModification = t;
    times.lastAccess = t;
    times.expiry = t;
    times.locationChanged = t;
    return times;
}

const CustomDataItem* CustomData::find(const QString& key) const {
    for (const CustomDataItem& item : items) {
        if (item.key == key) {
            return &item;
        }
    }
    return nullptr;
}

std::optional<QString> CustomData::value(const QString& key) const {
    if (const CustomDataItem* item = find(key)) {
        return item->value;
    }
    return std::nullopt;
}

void CustomData::set(const QString& key, const QString& value, const QDateTime& lastModified) {
    for (CustomDataItem& item : items) {
        if (item.key == key) {
            item.value = value;
            item.lastModified = toFileTime(lastModified);
            return;
        }
    }
    items.append({key, value, toFileTime(lastModified)});
}

bool CustomData::remove(const QString& key) {
    for (qsizetype i = 0; i < items.size(); ++i) {
        if (items[i].key == key) {
            items.removeAt(i);
            return true;
        }
    }
    return false;
}

Entry Entry::create(const QUuid& uuid, const QDateTime& now) {
    Entry entry;
    entry.uuid = uuid;
    entry.times = Times::at(now);
    return entry;
}

const StringField* Entry::findString(const QString& key) const {
    for (const StringField& field : strings) {
        if (field.key == key) {
            return &field;
        }
    }
    return nullptr;
}

QString Entry::string(const QString& key) const {
    const StringField* field = findString(key);
    return field != nullptr ? field->value : QString();
}

void Entry::setString(const QString& key, const QString& value, bool isProtected) {
    for (StringField& field : strings) {
        if (field.key == key) {
            field.value = value;
            field.isProtected = isProtected;
            return;
        }
    }
    strings.append({key, value, isProtected});
}

Group Group::create(const QUuid& uuid, const QString& name, int iconId, const QDateTime& now) {
    Group group;
    group.uuid = uuid;
    group.name = name;
    group.iconId = iconId;
    group.times = Times::at(now);
    return group;
}

Group* Group::findGroup(const QUuid& id) {
    if (uuid == id) {
        return this;
    }
    for (Group& child : groups) {
        if (Group* found = child.findGroup(id)) {
            return found;
        }
    }
    return nullptr;
}

const Group* Group::findGroup(const QUuid& id) const { return const_cast<Group*>(this)->findGroup(id); }

Entry* Group::findEntry(const QUuid& id, Group** parent) {
    for (Entry& entry : entries) {
        if (entry.uuid == id) {
            if (parent != nullptr) {
                *parent = this;
            }
            return &entry;
        }
    }
    for (Group& child : groups) {
        if (Entry* found = child.findEntry(id, parent)) {
            return found;
        }
    }
    return nullptr;
}

const Entry* Group::findEntry(const QUuid& id) const { return const_cast<Group*>(this)->findEntry(id); }

bool Group::containsEntry(const QUuid& id) const { return findEntry(id) != nullptr; }

KdfParameters KdfParameters::vaultDefault() {
    KdfParameters kdf;
    kdf.kind = KdfKind::Argon2d;
    kdf.memoryBytes = 1024 * 1024;
    kdf.iterations = 2;
    kdf.parallelism = 1;
    kdf.version = 0x13;
    return kdf;
}

KdfParameters KdfParameters::aesKdf(std::uint64_t rounds) {
    KdfParameters kdf;
    kdf.kind = KdfKind::AesKdf;
    kdf.rounds = rounds;
    return kdf;
}

Database Database::createVault(const QString& name, const QDateTime& now) {
    const QDateTime t = toFileTime(now);
    Database db;
    db.meta.databaseName = name;
    db.meta.databaseNameChanged = t;
    db.meta.databaseDescriptionChanged = t;
    db.meta.defaultUserNameChanged = t;
    db.meta.masterKeyChanged = t;
    db.meta.entryTemplatesGroupChanged = t;
    db.meta.settingsChanged = t;
    db.meta.historyMaxItems = 10;
    db.meta.historyMaxSize = 6 * 1024 * 1024;
    db.root = Group::create(randomUuid(), name, 49, t);
    db.meta.lastSelectedGroup = db.root.uuid;
    db.meta.lastTopVisibleGroup = db.root.uuid;
    db.meta.recycleBinEnabled = true;
    db.ensureRecycleBin(t);
    return db;
}

void Database::setDescription(const QString& description, const QDateTime& now) {
    meta.databaseDescription = description;
    meta.databaseDescriptionChanged = toFileTime(now);
}

Group* Database::recycleBin() {
    if (!meta.recycleBinEnabled || meta.recycleBinUuid.isNull()) {
        return nullptr;
    }
    return root.findGroup(meta.recycleBinUuid);
}

const Group* Database::recycleBin() const { return const_cast<Database*>(this)->recycleBin(); }

Group& Database::ensureRecycleBin(const QDateTime& now) {
    if (Group* bin = recycleBin()) {
        return *bin;
    }
    Group bin = Group::create(randomUuid(usedUuids()), QStringLiteral("Recycle Bin"), 43, now);
    bin.enableAutoType = false;
    bin.enableSearching = false;
    meta.recycleBinEnabled = true;
    meta.recycleBinUuid = bin.uuid;
    meta.recycleBinChanged = toFileTime(now);
    root.groups.push_back(std::move(bin));
    return root.groups.back();
}

namespace {

void collectUuids(const Group& group, QSet<QUuid>& out) {
    out.insert(group.uuid);
    for (const Entry& entry : group.entries) {
        out.insert(entry.uuid);
    }
    for (const Group& child : group.groups) {
        collectUuids(child, out);
    }
}

void visitGroup(const Group& group, QStringList& path, const QUuid& skip,
                const std::function<void(const Entry&, const QStringList&)>& visit) {
    for (const Entry& entry : group.entries) {
        visit(entry, path);
    }
    for (const Group& child : group.groups) {
        if (!skip.isNull() && child.uuid == skip) {
            continue;
        }
        path.append(child.name);
        visitGroup(child, path, skip, visit);
        path.removeLast();
    }
}

}  // namespace

QSet<QUuid> Database::usedUuids() const {
    QSet<QUuid> out;
    collectUuids(root, out);
    return out;
}

QUuid Database::randomUuid(const QSet<QUuid>& avoid) {
    for (;;) {
        const QUuid uuid = QUuid::fromRfc4122(SecureRandom::bytes(16));
        if (!uuid.isNull() && !avoid.contains(uuid)) {
            return uuid;
        }
    }
}

void Database::forEachEntry(const std::function<void(const Entry&, const QStringList&)>& visit,
                            bool skipRecycleBin) const {
    QUuid skip;
    if (skipRecycleBin && meta.recycleBinEnabled) {
        skip = meta.recycleBinUuid;
    }
    QStringList path;
    if (!skip.isNull() && root.uuid == skip) {
        return;
    }
    visitGroup(root, path, skip, visit);
}

QString uuidToBase64(const QUuid& uuid) { return QString::fromLatin1(uuid.toRfc4122().toBase64()); }

std::optional<QUuid> uuidFromBase64(const QString& text) {
    auto decoded = QByteArray::fromBase64Encoding(text.trimmed().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded || decoded.decoded.size() != 16) {
        return std::nullopt;
    }
    return QUuid::fromRfc4122(decoded.decoded);
}

QStringList splitTags(const QString& text) {
    // A plain scan, not a pattern: every entry of an opened file has its tags split.
    QStringList out;
    qsizetype start = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        if (i < text.size() && text[i] != u';' && text[i] != u',' && text[i] != u':') {
            continue;
        }
        const QString tag = QStringView(text).sliced(start, i - start).trimmed().toString();
        if (!tag.isEmpty()) {
            out.append(tag);
        }
        start = i + 1;
    }
    return out;
}

QString joinTags(const QStringList& tags) { return tags.join(u';'); }

}  // namespace vantory::kdbx
