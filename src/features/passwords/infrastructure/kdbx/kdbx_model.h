#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QUuid>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

// The in-memory form of a KeePass KDBX database: a tree of groups and entries with the
// database's metadata. Plain values; the codec (kdbx_codec.h) turns them into bytes and back.
namespace vantory::kdbx {

// Times are UTC with second precision (what the file can hold); an invalid QDateTime means
// the time is absent.
struct Times {
    QDateTime creation;
    QDateTime lastModification;
    QDateTime lastAccess;
    QDateTime expiry;
    QDateTime locationChanged;
    bool expires = false;
    std::uint64_t usageCount = 0;

    // Every time set to now (truncated to the second), never expiring.
    static Times at(const QDateTime& now);
    friend bool operator==(const Times&, const Times&) = default;
};

struct CustomDataItem {
    QString key;
    QString value;
    QDateTime lastModified;  // absent in files before format 4.1
    friend bool operator==(const CustomDataItem&, const CustomDataItem&) = default;
};

// Key-value items in file order; keys are unique.
struct CustomData {
    QList<CustomDataItem> items;

    const CustomDataItem* find(const QString& key) const;
    std::optional<QString> value(const QString& key) const;
    // Replaces the item with that key in place, or appends it.
    void set(const QString& key, const QString& value, const QDateTime& lastModified);
    bool remove(const QString& key);
    friend bool operator==(const CustomData&, const CustomData&) = default;
};

struct StringField {
    QString key;
    QString value;
    bool isProtected = false;  // encrypted with the inner random stream in the file
    friend bool operator==(const StringField&, const StringField&) = default;
};

struct Attachment {
    QString name;
    QByteArray data;
    bool isProtected = false;
    friend bool operator==(const Attachment&, const Attachment&) = default;
};

struct AutoTypeAssociation {
    QString window;
    QString sequence;
    friend bool operator==(const AutoTypeAssociation&, const AutoTypeAssociation&) = default;
};

struct AutoType {
    bool enabled = true;
    int obfuscation = 0;
    QString defaultSequence;
    QList<AutoTypeAssociation> associations;
    friend bool operator==(const AutoType&, const AutoType&) = default;
};

// An element this model has no field for, kept as read so that a save gives it back: what
// other KeePass programs store (custom icons, plugin data, newer fields) survives. A protected
// value holds its plain bytes here and is masked again when written.
struct XmlElement {
    QString name;
    QList<std::pair<QString, QString>> attributes;
    QString text;
    QByteArray protectedValue;
    bool isProtected = false;
    std::vector<XmlElement> children;  // std::vector: compares while the type is incomplete
    friend bool operator==(const XmlElement&, const XmlElement&) = default;
};

namespace fields {
inline const QString kTitle = QStringLiteral("Title");
inline const QString kUserName = QStringLiteral("UserName");
inline const QString kPassword = QStringLiteral("Password");
inline const QString kUrl = QStringLiteral("URL");
inline const QString kNotes = QStringLiteral("Notes");
}  // namespace fields

struct Entry {
    QUuid uuid;
    int iconId = 0;
    QUuid customIcon;
    QString foregroundColor;
    QString backgroundColor;
    QString overrideUrl;
    QStringList tags;
    Times times;
    QList<StringField> strings;  // in file order
    QList<Attachment> attachments;
    AutoType autoType;
    CustomData customData;
    std::vector<Entry> history;  // oldest first; history entries have no history of their own
    QList<XmlElement> unknown;

    // A new entry with the writer's defaults: icon 0, every time set to now, auto-type on.
    static Entry create(const QUuid& uuid, const QDateTime& now);

    const StringField* findString(const QString& key) const;
    // The field's text, "" when the entry has no such field.
    QString string(const QString& key) const;
    void setString(const QString& key, const QString& value, bool isProtected = false);
    friend bool operator==(const Entry&, const Entry&) = default;
};

// Child lists are std::vector: the standard guarantees them for a type that is still
// incomplete at the member's declaration.
struct Group {
    QUuid uuid;
    QString name;
    QString notes;
    int iconId = 48;
    QUuid customIcon;
    Times times;
    bool isExpanded = true;
    QString defaultAutoTypeSequence;
    std::optional<bool> enableAutoType;   // absent: inherited from the parent
    std::optional<bool> enableSearching;  // absent: inherited from the parent
    QUuid lastTopVisibleEntry;
    QStringList tags;
    QUuid previousParentGroup;
    CustomData customData;
    QList<XmlElement> unknown;
    std::vector<Entry> entries;
    std::vector<Group> groups;

    static Group create(const QUuid& uuid, const QString& name, int iconId, const QDateTime& now);

    Group* findGroup(const QUuid& uuid);  // this group or any group below it
    // The entry with that UUID anywhere below this group, and the group that holds it.
    Entry* findEntry(const QUuid& uuid, Group** parent = nullptr);
    const Entry* findEntry(const QUuid& uuid) const;
    const Group* findGroup(const QUuid& uuid) const;
    bool containsEntry(const QUuid& uuid) const;  // anywhere below this group
    friend bool operator==(const Group&, const Group&) = default;
};

struct MemoryProtection {
    bool title = false;
    bool userName = false;
    bool password = true;
    bool url = false;
    bool notes = false;
    friend bool operator==(const MemoryProtection&, const MemoryProtection&) = default;
};

struct Meta {
    QString generator = QStringLiteral("Vantory");
    QString databaseName;
    QDateTime databaseNameChanged;
    QString databaseDescription;
    QDateTime databaseDescriptionChanged;
    QString defaultUserName;
    QDateTime defaultUserNameChanged;
    int maintenanceHistoryDays = 365;
    QString color;
    QDateTime masterKeyChanged;
    std::int64_t masterKeyChangeRec = -1;
    std::int64_t masterKeyChangeForce = -1;
    MemoryProtection memoryProtection;
    bool recycleBinEnabled = true;
    QUuid recycleBinUuid;
    QDateTime recycleBinChanged;
    QUuid entryTemplatesGroup;
    QDateTime entryTemplatesGroupChanged;
    QUuid lastSelectedGroup;
    QUuid lastTopVisibleGroup;
    int historyMaxItems = 10;
    std::int64_t historyMaxSize = 6 * 1024 * 1024;
    QDateTime settingsChanged;
    CustomData customData;
    QList<XmlElement> unknown;  // custom icons among them
    friend bool operator==(const Meta&, const Meta&) = default;
};

struct DeletedObject {
    QUuid uuid;
    QDateTime deletionTime;
    friend bool operator==(const DeletedObject&, const DeletedObject&) = default;
};

enum class Cipher { Aes256, ChaCha20 };
enum class KdfKind { AesKdf, Argon2d, Argon2id };
enum class InnerStreamKind { Salsa20 = 2, ChaCha20 = 3 };

struct KdfParameters {
    KdfKind kind = KdfKind::Argon2d;
    QByteArray seed;                  // AES-KDF seed or Argon2 salt; empty: fresh random on save
    std::uint64_t rounds = 0;         // AES-KDF
    std::uint64_t memoryBytes = 0;    // Argon2
    std::uint64_t iterations = 0;     // Argon2
    std::uint32_t parallelism = 0;    // Argon2
    std::uint32_t version = 0x13;     // Argon2

    // What vault files use: Argon2d, 1 MiB, 2 passes, 1 lane, version 0x13.
    static KdfParameters vaultDefault();
    static KdfParameters aesKdf(std::uint64_t rounds);
    friend bool operator==(const KdfParameters&, const KdfParameters&) = default;
};

// What the reader found in a file's outer and inner headers; the writer does not use it.
struct FormatInfo {
    int majorVersion = 4;
    int minorVersion = 1;
    Cipher cipher = Cipher::Aes256;
    KdfParameters kdf;
    bool gzip = true;
    InnerStreamKind innerStream = InnerStreamKind::ChaCha20;
};

struct Database {
    Meta meta;
    Group root;
    QList<DeletedObject> deletedObjects;
    FormatInfo format;

    // The same content (meta, groups, entries, deleted objects); the format is not compared.
    bool sameContent(const Database& other) const {
        return meta == other.meta && root == other.root && deletedObjects == other.deletedObjects;
    }

    // An empty vault database: root group named name (icon 49, also last selected and last
    // top-visible group), recycle bin "Recycle Bin" below it, history limits 10 items and 6 MiB.
    static Database createVault(const QString& name, const QDateTime& now);

    void setDescription(const QString& description, const QDateTime& now);

    // The recycle-bin group, or null when the bin is disabled or its group is missing.
    Group* recycleBin();
    const Group* recycleBin() const;
    // The recycle-bin group, created below the root (icon 43, no auto-type, not searched) when
    // missing.
    Group& ensureRecycleBin(const QDateTime& now);

    // Every UUID used by a group or an entry of the tree.
    QSet<QUuid> usedUuids() const;
    // A random UUID, neither null nor in avoid.
    static QUuid randomUuid(const QSet<QUuid>& avoid = {});

    // Visits the entries below the root group: a group's own entries before those of its child
    // groups, depth first. groupPath holds the names of the groups from below the root group
    // down to the entry's group. With skipRecycleBin, entries inside the recycle-bin group are
    // left out when the recycle bin is enabled.
    void forEachEntry(const std::function<void(const Entry& entry, const QStringList& groupPath)>& visit,
                      bool skipRecycleBin) const;
};

// A UUID in the file's form: standard Base64 of its 16 bytes (24 characters).
QString uuidToBase64(const QUuid& uuid);
std::optional<QUuid> uuidFromBase64(const QString& text);

// Tags as stored: split at ";", "," and ":" with the blanks around them, empty pieces dropped.
QStringList splitTags(const QString& text);
QString joinTags(const QStringList& tags);

// A time truncated to whole seconds in UTC, the precision of the file; invalid stays invalid.
QDateTime toFileTime(const QDateTime& time);

}  // namespace vantory::kdbx
