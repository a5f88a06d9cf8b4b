#pragma once

// Shared by the KDBX tests: a database that exercises every part of the model, and edits of
// raw file bytes.

#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"

#include <QDateTime>
#include <QMap>

namespace vantory::kdbx::test {

inline QDateTime at(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
}

// Groups nested two deep with unicode names, entries with the five standard fields (password
// protected), an extra protected field, tags, custom data with modification times, history with
// protected passwords, attachments, auto-type and deleted objects.
inline Database richDatabase(QByteArray bigAttachment = {}) {
    const QDateTime now = at(2024, 5, 4, 2, 20, 7);
    Database db = Database::createVault(QStringLiteral("个人 Vault"), now);
    db.setDescription(QStringLiteral("描述 with \"quotes\" & <angles>"), now);

    Entry root = Entry::create(Database::randomUuid(db.usedUuids()), at(2023, 1, 2, 3, 4, 5));
    root.setString(fields::kTitle, QStringLiteral("Root entry"));
    root.setString(fields::kUserName, QStringLiteral("alice"));
    root.setString(fields::kPassword, QStringLiteral("s3cret-🔑-密码"), true);
    root.setString(fields::kUrl, QStringLiteral("https://example.com/?a=1&b=2"));
    root.setString(fields::kNotes, QStringLiteral("line one\nline two\n  indented  "));
    root.setString(QStringLiteral("PIN"), QStringLiteral("0042"), true);
    root.tags = {QStringLiteral("web"), QStringLiteral("工作")};
    root.customData.set(QStringLiteral("orvane.favorite"), QStringLiteral("true"), now);
    root.customData.set(QStringLiteral("orvane.updatedAt"), QStringLiteral("2024-05-04 10:20"), now);
    root.customData.set(QStringLiteral("orvane.lastUsedAt"), QString(), now);
    root.times.usageCount = 7;
    root.times.expires = true;
    root.times.expiry = at(2030, 1, 1);
    root.autoType.associations.append({QStringLiteral("Browser - *"), QStringLiteral("{USERNAME}{TAB}{PASSWORD}{ENTER}")});
    root.autoType.defaultSequence = QStringLiteral("{PASSWORD}");
    Entry old = root;
    old.history.clear();
    old.setString(fields::kPassword, QStringLiteral("older-密码"), true);
    old.times.lastModification = at(2022, 12, 31, 23, 59, 59);
    root.history.push_back(old);
    old.setString(fields::kPassword, QStringLiteral("oldest"), true);
    root.history.insert(root.history.begin(), old);
    root.attachments.append({QStringLiteral("note.txt"), QByteArray("attached text"), false});
    root.attachments.append({QStringLiteral("key.bin"), QByteArray("\x00\x01\x02secret", 9), true});
    if (!bigAttachment.isEmpty()) {
        root.attachments.append({QStringLiteral("big.bin"), bigAttachment, false});
    }
    db.root.entries.push_back(root);

    Group work = Group::create(Database::randomUuid(db.usedUuids()), QStringLiteral("Work 工作"), 48, now);
    work.tags = {QStringLiteral("grouptag")};
    work.customData.set(QStringLiteral("group.key"), QStringLiteral("v"), now);
    Group deep = Group::create(Database::randomUuid(db.usedUuids()), QStringLiteral("Deep"), 48, now);
    deep.enableAutoType = false;
    Entry inner = Entry::create(Database::randomUuid(db.usedUuids()), now);
    inner.setString(fields::kTitle, QStringLiteral("Inner"));
    inner.setString(fields::kPassword, QString(), true);
    deep.entries.push_back(inner);
    work.groups.push_back(deep);
    Entry mail = Entry::create(Database::randomUuid(db.usedUuids()), now);
    mail.setString(fields::kTitle, QStringLiteral("Mail"));
    mail.setString(fields::kPassword, QStringLiteral("mail-pass"), true);
    work.entries.push_back(mail);
    db.root.groups.insert(db.root.groups.begin(), work);

    Entry trashed = Entry::create(Database::randomUuid(db.usedUuids()), now);
    trashed.setString(fields::kTitle, QStringLiteral("Trashed"));
    trashed.setString(fields::kPassword, QStringLiteral("gone"), true);
    db.recycleBin()->entries.push_back(trashed);
    db.deletedObjects.append({Database::randomUuid(), at(2024, 1, 1)});
    db.meta.customData.set(QStringLiteral("meta.key"), QStringLiteral("meta value"), now);
    return db;
}

// Cheap key derivation for tests that do not look at the KDF.
inline WriteOptions fastOptions() {
    WriteOptions options;
    options.kdf = KdfParameters::aesKdf(100);
    return options;
}

// The outer header of a format 4 file: its fields and where it ends.
struct RawHeader {
    QList<std::pair<int, QByteArray>> fields;
    qsizetype end = 0;
};

inline RawHeader parseHeader4(const QByteArray& file) {
    RawHeader header;
    qsizetype pos = 12;
    for (;;) {
        const int id = quint8(file[pos]);
        const auto size = qsizetype(detail::readLe(reinterpret_cast<const unsigned char*>(file.constData() + pos + 1), 4));
        header.fields.append({id, file.mid(pos + 5, size)});
        pos += 5 + size;
        if (id == 0) {
            break;
        }
    }
    header.end = pos;
    return header;
}

inline QByteArray field(const RawHeader& header, int id) {
    for (const auto& [fid, data] : header.fields) {
        if (fid == id) return data;
    }
    return {};
}

// Rebuilds a format 4 file with an edited header and a matching header hash (the HMAC is left
// as it was), so that checks after the hash can be reached.
template <class Edit>
QByteArray withHeader(const QByteArray& file, Edit edit) {
    RawHeader header = parseHeader4(file);
    edit(header.fields);
    QByteArray out = file.left(12);
    for (const auto& [id, data] : header.fields) {
        out.append(char(id));
        detail::appendLe32(out, quint32(data.size()));
        out.append(data);
    }
    out.append(vantory::viewOf(detail::sha256Of({out})));
    out.append(file.mid(header.end + 32));
    return out;
}

}  // namespace vantory::kdbx::test
