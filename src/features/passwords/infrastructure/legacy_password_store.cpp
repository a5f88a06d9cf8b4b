/*
 * Reads password vaults kept as plain text under passwords/, where a folder is a vault and a
 * .tpass file an entry, and looks after those folders, their order index and their removal once
 * moved into vault files. The move relies on an order of calls: read() takes fingerprints along
 * with the entries, noteMigrated() saves them to a record on disk, and removeMigrated() deletes
 * only what still matches that record. finishInterruptedMigration() picks up a record left behind
 * and lets the storage mode decide whether to delete the originals or just the record.
 */
#include "features/passwords/infrastructure/legacy_password_store.h"

#include "core/storage/shared_storage_helpers.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>
#include <functional>
#include <optional>

namespace vantory {

namespace {

// Lower case because parseEntryText lowercases header keys before comparing and storing them. This
// is the one key whose value keeps its surrounding blanks.
const QString kPasswordKey = QStringLiteral("password");

QString passwordsDirectory(const QString& root) { return QDir(root).filePath(QStringLiteral("passwords")); }

// An exact, case-sensitive match; vaultFolderName lowercases its argument first to catch other
// spellings too.
bool isSecureName(const QString& name) { return name == u"secure"; }

bool isEntryFileName(const QString& name) { return name.endsWith(QStringLiteral(".tpass"), Qt::CaseInsensitive); }

// Cuts blanks and line ends at the end only; leading ones stay, so an indented first line of notes
// keeps its indent.
QString trimmedEnd(QString text) {
    qsizetype end = text.size();
    while (end > 0 && text.at(end - 1).isSpace()) {
        --end;
    }
    text.truncate(end);
    return text;
}

// A missing or broken meta.json reads as an empty object.
Json readObject(const QString& file) {
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (!bytes) {
        return Json::object();
    }
    // Valid JSON of another kind, such as an array, also becomes an empty object, so callers can
    // look keys up without checking the type.
    const std::optional<Json> json = tryParseJson(bytes->toStdString());
    return json && json->is_object() ? *json : Json::object();
}

// A missing key and a value that is not a string both give an empty string, which is what callers
// test before falling back to a path or folder name.
QString textOf(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The key must be given in lower case, as the parser stores it: "updatedAt: x" in a file is found
// under "updatedat".
QString header(const LegacyEntryText& parsed, const QString& key) { return parsed.headers.value(key); }

// An entry file's text; a leading byte-order mark is dropped. Bytes that are not UTF-8 stop the
// read: replaced by U+FFFD they would be moved into a vault file as a password nobody typed, and
// the original deleted after a read-back that only compares against the garbled text.
QString entryFileText(const QString& root, const QString& file, const QByteArray& bytes) {
    QStringDecoder decoder(QStringConverter::Utf8);
    QString text = decoder(bytes);
    if (decoder.hasError()) {
        throw PasswordsError(QStringLiteral("旧密码文件 %1 不是 UTF-8 文本，无法读取；没有改动任何文件。请把它另存为 UTF-8 后重试。")
                                 .arg(StorageFs::relativePathFromRoot(root, file)));
    }
    return text;
}

// The record of what a move into vault files read and checked, kept until it is deleted.
QString migratedRecordFile(const QString& root) {
    return QDir(PasswordsModuleStorage::secureDirectory(root)).filePath(QStringLiteral(".plaintext-migrated.json"));
}

// What a folder tree or a file holds, seen without following links: names, kinds, link targets
// and every file's bytes. Empty for nothing at the path.
QByteArray fingerprintOf(const QString& path) {
    const QFileInfo top(path);
    // exists() follows links and is false for a link whose target is gone, so isSymLink() is asked
    // as well to keep such a link from counting as nothing.
    if (!top.exists() && !top.isSymLink()) {
        return {};
    }
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // A std::function rather than a plain lambda, because it calls itself for each child of a
    // folder.
    const std::function<void(const QString&, const QString&)> add = [&](const QString& at, const QString& name) {
        const QFileInfo info(at);
        // Must come before the folder and file tests: those follow links, and a link to a folder
        // would be walked as if its contents lay here. The null character after each name and
        // target marks where it ends, so neighbouring strings cannot run together.
        if (info.isSymLink()) {
            hash.addData((QStringLiteral("L ") + name + QChar() + info.symLinkTarget() + QChar()).toUtf8());
        } else if (info.isDir()) {
            hash.addData((QStringLiteral("D ") + name + QChar()).toUtf8());
            QStringList children = QDir(at).entryList(
                QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Unsorted);
            // Listing order is up to the file system; without the sort the same folder could give
            // two different digests.
            std::sort(children.begin(), children.end());
            for (const QString& child : children) {
                add(QDir(at).filePath(child), name + QLatin1Char('/') + child);
            }
        } else if (info.isFile()) {
            hash.addData((QStringLiteral("F ") + name + QChar()).toUtf8());
            QFile file(at);
            if (!file.open(QIODevice::ReadOnly) || !hash.addData(&file)) {
                hash.addData(QByteArrayView("unreadable"));
            }
        } else {
            hash.addData((QStringLiteral("O ") + name + QChar()).toUtf8());  // never opened: a pipe would block
        }
    };
    // The top item goes in under an empty name and children as "/child", so the digest does not
    // depend on what the item itself is called or where it lies. noteMigrated stores the name
    // separately.
    add(path, QString());
    return hash.result().toHex();
}

// The folder directly in passwords/ whose vault has this id (its meta.json's, else its path
// from the data root, as `read` gives it), or nullopt.
std::optional<QString> vaultFolderOf(const QString& root, const QString& vaultId) {
    const QString base = passwordsDirectory(root);
    if (!QDir(base).exists()) {
        return std::nullopt;
    }
    for (const QString& name : StorageFs::listTreeDirectory(base).directories) {
        if (isSecureName(name)) {
            continue;
        }
        const QString directory = QDir(base).filePath(name);
        // The id is worked out exactly as in vaultsIn. The two must stay in step, or a vault that
        // was listed could not be found again by its id.
        QString id = textOf(readObject(QDir(directory).filePath(QStringLiteral("meta.json"))), "id").trimmed();
        if (id.isEmpty()) {
            id = StorageFs::relativePathFromRoot(root, directory);
        }
        if (id == vaultId) {
            return directory;
        }
    }
    return std::nullopt;
}

// The folder name wanted for a vault, before any clash with existing folders is settled. A vault
// called "Secure" gets "Secure 2": on a file system that ignores case it would otherwise land in
// secure/, which the listings here skip.
QString vaultFolderName(const PasswordVault& vault) {
    QString name = StorageFs::sanitizeFileSystemName(vault.name, QStringLiteral("vault"));
    if (isSecureName(name.toLower())) {
        name += QStringLiteral(" 2");
    }
    return name;
}

// The plain-text index passwords/meta.json.
QString orderFile(const QString& root) { return QDir(passwordsDirectory(root)).filePath(QStringLiteral("meta.json")); }

// The vault ids of the plain-text index, "\\" read as "/"; a missing or broken index gives none.
QStringList readOrder(const QString& root) {
    const Json index = readObject(orderFile(root));
    QStringList order;
    if (const auto it = index.find("vaultOrder"); it != index.end() && it->is_array()) {
        for (const Json& item : *it) {
            if (item.is_string()) {
                QString id = QString::fromStdString(item.get<std::string>());
                id.replace(QLatin1Char('\\'), QLatin1Char('/'));
                if (!id.trimmed().isEmpty()) {
                    order.append(id);
                }
            }
        }
    }
    return order;
}

// Keeps a vault's record, folder and entries together while the list is sorted, so they cannot
// drift apart. Only read() fills the entries.
struct Vault {
    PasswordVault record;
    QString directory;  // empty for the entry files lying directly in passwords/
    QList<PasswordEntry> entries;
};

// The vaults of the layout without their entries: one per folder directly in passwords/ (but
// secure/), and one more for entry files lying there loose. No entry file is opened.
QList<Vault> vaultsIn(const QString& root, const StorageFs::TreeListing& top) {
    const QString base = passwordsDirectory(root);
    QList<Vault> vaults;
    for (const QString& name : top.directories) {
        if (isSecureName(name)) {
            continue;
        }
        Vault vault;
        vault.directory = QDir(base).filePath(name);
        const Json meta = readObject(QDir(vault.directory).filePath(QStringLiteral("meta.json")));
        // Without an id in meta.json the vault is known by its path from the data root, so such an
        // id changes if the folder is renamed by hand.
        vault.record.id = textOf(meta, "id").trimmed();
        if (vault.record.id.isEmpty()) {
            vault.record.id = StorageFs::relativePathFromRoot(root, vault.directory);
        }
        vault.record.name = textOf(meta, "name").trimmed();
        if (vault.record.name.isEmpty()) {
            vault.record.name = name;
        }
        vault.record.description = textOf(meta, "description").trimmed();
        vault.record.format = QStringLiteral("plaintext");
        vaults.append(vault);
    }
    // Loose entry files share one vault whose id and name are both the path of passwords/ itself.
    // Its directory stays empty, and that is how read() tells it from a folder vault.
    if (std::any_of(top.files.begin(), top.files.end(), isEntryFileName)) {
        Vault loose;
        loose.record.id = StorageFs::relativePathFromRoot(root, base);
        loose.record.name = loose.record.id;
        loose.record.format = QStringLiteral("plaintext");
        vaults.append(loose);
    }
    return vaults;
}

// Those the index lists first, in its order; the others after them; each group by name.
void sortVaults(QList<Vault>& vaults, const QStringList& order) {
    // An unlisted vault gets order.size(), one past the last listed position. With the order [b,
    // a] and vaults a, b, c the positions are 1, 0 and 2, giving b, a, c.
    const auto position = [&](const Vault& v) {
        const qsizetype i = order.indexOf(v.record.id);
        return i < 0 ? order.size() : i;
    };
    // Names are compared only at equal positions, in practice among unlisted vaults; a stable sort
    // leaves equal names in the order they were listed.
    std::stable_sort(vaults.begin(), vaults.end(), [&](const Vault& a, const Vault& b) {
        const qsizetype pa = position(a);
        const qsizetype pb = position(b);
        return pa != pb ? pa < pb : a.record.name.toLower() < b.record.name.toLower();
    });
}

// The content of a vault folder's meta.json, the same for creating and renaming. The format is
// left out because vaultsIn sets it for whatever it finds.
Json vaultMeta(const PasswordVault& vault) {
    Json meta = Json::object();
    meta["id"] = jsonString(vault.id);
    meta["name"] = jsonString(vault.name);
    meta["description"] = jsonString(vault.description);
    return meta;
}

}  // namespace

// Splits an entry file into "key: value" headers and a body. Headers end at a "---" line, which is
// dropped, or at the first non-blank line without a key before a colon, which already belongs to
// the body. "Title: Mail", "Password:  x " and "---" followed by "note" and blank lines give the
// title "Mail", the password " x " and the body "note".
LegacyEntryText LegacyPasswordStore::parseEntryText(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    LegacyEntryText out;
    // Starts past the last line, so a text made only of headers and blank lines ends up with an
    // empty body.
    qsizetype bodyStart = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.trimmed() == u"---") {
            bodyStart = i + 1;
            break;
        }
        // Only the first colon separates, so a web address keeps its own colons. A colon in the
        // first column has no key before it, and such a line starts the body.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            const QString key = line.left(colon).trimmed().toLower();
            QString value = line.mid(colon + 1);
            if (key == kPasswordKey) {
                // Just the one blank that separates key and value is removed. Further blanks,
                // leading or trailing, may be part of the password, so trimming it like the other
                // values would change it.
                if (value.startsWith(QLatin1Char(' '))) {
                    value.remove(0, 1);
                }
            } else {
                value = value.trimmed();
            }
            out.headers.insert(key, value);
            continue;
        }
        if (line.trimmed().isEmpty()) {
            continue;
        }
        bodyStart = i;
        break;
    }
    out.body = trimmedEnd(lines.mid(bodyStart).join(QLatin1Char('\n')));
    return out;
}

// Builds the whole store in memory: vaults first, then each one's entries, sorted by title within
// the vault and vaults by the index. Alongside it returns the folders, loose files and
// fingerprints that noteMigrated needs. It writes nothing, and an entry that is not UTF-8 throws,
// so no partial result comes back.
LegacyPasswordStore::Contents LegacyPasswordStore::read(const QString& root) {
    const QString base = passwordsDirectory(root);
    Contents out;
    if (!QDir(base).exists()) {
        return out;
    }
    const StorageFs::TreeListing top = StorageFs::listTreeDirectory(base);
    QList<Vault> vaults = vaultsIn(root, top);
    for (Vault& vault : vaults) {
        const bool loose = vault.directory.isEmpty();
        const QString directory = loose ? base : vault.directory;
        QStringList fileNames;
        // Loose files are fingerprinted one by one, since passwords/ as a whole also holds the
        // other vaults and the index. As with folders, the fingerprint comes before the text is
        // read.
        if (loose) {
            fileNames = top.files;
        } else {
            fileNames = StorageFs::listTreeDirectory(directory).files;
            // Taken before the entries are read: a change in between makes the folder count as changed.
            out.fingerprints.insert(directory, fingerprintOf(directory));
        }
        for (const QString& fileName : fileNames) {
            if (!isEntryFileName(fileName)) {
                continue;
            }
            const QString file = QDir(directory).filePath(fileName);
            if (loose) {
                out.looseEntryFiles.append(file);
                out.fingerprints.insert(file, fingerprintOf(file));
            }
            const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
            const LegacyEntryText parsed = parseEntryText(bytes ? entryFileText(root, file, *bytes) : QString());
            PasswordEntry entry;
            entry.id = header(parsed, QStringLiteral("id"));
            if (entry.id.isEmpty()) {
                entry.id = StorageFs::relativePathFromRoot(root, file);
            }
            entry.vaultId = vault.record.id;
            entry.title = header(parsed, QStringLiteral("title"));
            if (entry.title.isEmpty()) {
                // Falls back to the file name without its extension, "Mail.tpass" giving "Mail".
                // The dot is sure to be there because isEntryFileName has checked the ending.
                entry.title = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
            }
            entry.account = header(parsed, QStringLiteral("account"));
            entry.password = header(parsed, kPasswordKey);
            entry.website = header(parsed, QStringLiteral("website"));
            entry.notes = parsed.body;
            // Blank pieces are dropped, so "work, ,mail" gives two tags and a missing header gives
            // none.
            for (const QString& tag : header(parsed, QStringLiteral("tags")).split(QLatin1Char(','))) {
                if (!tag.trimmed().isEmpty()) {
                    entry.tags.append(tag.trimmed());
                }
            }
            entry.favorite = header(parsed, QStringLiteral("favorite")).toLower() == u"true";
            entry.updatedAt = header(parsed, QStringLiteral("updatedat"));
            entry.lastUsedAt = header(parsed, QStringLiteral("lastusedat"));
            vault.entries.append(entry);
        }
        std::stable_sort(vault.entries.begin(), vault.entries.end(), [](const PasswordEntry& a, const PasswordEntry& b) {
            return a.title.toLower() < b.title.toLower();
        });
    }
    sortVaults(vaults, readOrder(root));
    // Entries are appended vault by vault after the sort, so they follow the same order as the
    // vault list.
    for (const Vault& vault : vaults) {
        out.store.vaults.append(vault.record);
        out.store.entries.append(vault.entries);
        // The loose vault has no folder of its own to delete; its files are already in
        // looseEntryFiles.
        if (!vault.directory.isEmpty()) {
            out.vaultDirectories.append(vault.directory);
        }
    }
    return out;
}

// The vault list in the order read() would give, without opening entry files, so one that is not
// UTF-8 does not make it throw.
QList<PasswordVault> LegacyPasswordStore::vaults(const QString& root) {
    const QString base = passwordsDirectory(root);
    if (!QDir(base).exists()) {
        return {};
    }
    QList<Vault> vaults = vaultsIn(root, StorageFs::listTreeDirectory(base));
    sortVaults(vaults, readOrder(root));
    QList<PasswordVault> out;
    for (const Vault& vault : vaults) {
        out.append(vault.record);
    }
    return out;
}

// Saves the given order to the index by comparing ids with what the folders yield now and stopping
// when they agree.
void LegacyPasswordStore::writeVaultOrder(const QString& root, const QList<PasswordVault>& vaults) {
    // Written only when the folders would read in another order: a root without passwords gets
    // no passwords/ folder from its saves, and an index that could not be read stays as it is
    // until the user changes the order.
    const auto idsOf = [](const QList<PasswordVault>& list) {
        QStringList ids;
        for (const PasswordVault& vault : list) {
            ids.append(vault.id);
        }
        return ids;
    };
    if (idsOf(vaults) == idsOf(LegacyPasswordStore::vaults(root))) {
        return;
    }
    const QString file = orderFile(root);
    const StorageFs::JsonFileRead current = StorageFs::readTreeJsonObject(file);
    // The file is about to be overwritten, so a copy of what could not be read is kept first.
    if (current.unusable) {
        StorageFs::keepBrokenCopy(file);
    }
    Json order = Json::array();
    for (const PasswordVault& vault : vaults) {
        // Separators are stored as "/", the form readOrder turns them into, and blank ids are left
        // out just as it skips them.
        QString id = vault.id;
        id.replace(QLatin1Char('\\'), QLatin1Char('/'));
        id = id.trimmed();
        if (!id.isEmpty()) {
            order.push_back(jsonString(id));
        }
    }
    // Keys of its own that someone put there stay; these two are the program's.
    Json index = current.map;
    // Building a new object around the old keys puts schemaVersion ahead of them where Json keeps
    // insertion order. The update cannot overwrite it, since this branch runs only when the index
    // lacks that key.
    if (!index.contains("schemaVersion")) {
        Json head = Json::object();
        head["schemaVersion"] = 1;
        head.update(index);
        index = head;
    }
    index["schemaVersion"] = 1;
    index["vaultOrder"] = order;
    StorageFs::writeJsonIfChanged(file, index);
}

// Judges by names alone: any folder other than secure/ counts, even an empty one, and so does a
// loose entry file. The index by itself does not.
bool LegacyPasswordStore::hasPlaintext(const QString& root) {
    const QString base = passwordsDirectory(root);
    if (!QDir(base).exists()) {
        return false;
    }
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(base);
    return std::any_of(listing.directories.begin(), listing.directories.end(),
                       [](const QString& name) { return !isSecureName(name); }) ||
           std::any_of(listing.files.begin(), listing.files.end(), isEntryFileName);
}

// The id goes into meta.json, so the vault is found by it even when a name clash gave the folder
// another name.
void LegacyPasswordStore::createVaultFolder(const QString& root, const PasswordVault& vault) {
    const QString base = passwordsDirectory(root);
    StorageFs::createDirectories(base);
    const QString name = StorageFs::nextAvailableName(base, vaultFolderName(vault), true);
    const Json meta = vaultMeta(vault);
    StorageFs::createDirectoryWith(base, name, [&](const QString& dir) {
        StorageFs::writeNewFile(QDir(dir).filePath(QStringLiteral("meta.json")), QByteArray::fromStdString(meta.dump(2)));
    });
}

// Finds the folder by id, since the record already carries the new name. False means no folder has
// that id, which includes the vault of loose files.
bool LegacyPasswordStore::renameVaultFolder(const QString& root, const PasswordVault& vault) {
    const std::optional<QString> folder = vaultFolderOf(root, vault.id);
    if (!folder) {
        return false;
    }
    const QString moved = StorageFs::ensureNamedDirectory(vaultFolderName(vault), *folder, passwordsDirectory(root));
    // Written to the folder's path after the move. It also fixes an id that was only a path:
    // "passwords/Work" moved to "Job" would otherwise read back as "passwords/Job".
    StorageFs::writeJsonIfChanged(QDir(moved).filePath(QStringLiteral("meta.json")), vaultMeta(vault));
    return true;
}

// Deletes a vault's folder only when nothing but its meta.json is left there, and throws when
// other files are present. False means there was no folder to delete.
bool LegacyPasswordStore::removeVaultFolder(const QString& root, const PasswordVault& vault) {
    const std::optional<QString> folder = vaultFolderOf(root, vault.id);
    if (!folder) {
        const QString base = passwordsDirectory(root);
        // The vault of loose files has the path of passwords/ as its id and so matches no folder.
        // It is refused while entry files still lie there, as they would bring the vault back at
        // the next read.
        if (QDir(base).exists() && vault.id == StorageFs::relativePathFromRoot(root, base)) {
            const QStringList files = StorageFs::listTreeDirectory(base).files;
            if (std::any_of(files.begin(), files.end(), isEntryFileName)) {
                throw PasswordsError(QStringLiteral("密码库“%1”的条目文件还在文件夹 %2 中，没有删除；请先完成迁移。")
                                         .arg(vault.name, vault.id));
            }
        }
        return false;
    }
    // What the program put there is meta.json alone; entry files are passwords nobody has seen
    // in the program yet, and go only with the migration.
    StorageFs::cleanLeftovers(*folder);
    // Hidden and system files are listed too, so one of those also stops the removal.
    const QStringList held =
        QDir(*folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    if (!held.isEmpty() && held != QStringList{QStringLiteral("meta.json")}) {
        throw PasswordsError(QStringLiteral("密码库“%1”的文件夹 %2 中还有其他文件，没有删除；请先完成迁移。")
                                 .arg(vault.name, StorageFs::relativePathFromRoot(root, *folder)));
    }
    StorageFs::removeTree(*folder);
    return true;
}

// Saves the name and fingerprint of everything read() took in, for removeMigrated to check later.
// The contents must be those the move was made from: a fresh read would also cover changes that
// were never moved.
void LegacyPasswordStore::noteMigrated(const QString& root, const Contents& contents) {
    const QString record = migratedRecordFile(root);
    Json items = Json::array();
    // Vault folders and loose files both lie directly in passwords/, so the bare name is enough to
    // find them again.
    for (const QString& path : contents.vaultDirectories + contents.looseEntryFiles) {
        const QByteArray fingerprint = contents.fingerprints.value(path);
        if (!fingerprint.isEmpty()) {
            items.push_back(
                {{"name", toStdString(QFileInfo(path).fileName())}, {"fingerprint", fingerprint.toStdString()}});
        }
    }
    // With nothing to delete, a record from an earlier attempt is removed, so it cannot steer a
    // later deletion.
    if (items.empty()) {
        StorageFs::removeFile(record);
        return;
    }
    StorageFs::createDirectories(PasswordsModuleStorage::secureDirectory(root));
    Json json = Json::object();
    json["migrated"] = items;
    StorageFs::writeJsonIfChanged(record, json);
}

// Goes through the record and deletes each item whose fingerprint is still the one taken at
// reading. Returns true if at least one item was deleted; changed items stay where they are.
bool LegacyPasswordStore::removeMigrated(const QString& root) {
    const QString record = migratedRecordFile(root);
    if (!QFileInfo::exists(record)) {
        return false;
    }
    const QString base = passwordsDirectory(root);
    if (QDir(base).exists()) {
        StorageFs::cleanLeftovers(base);
    }
    const Json json = StorageFs::readJsonIfExists(record);
    bool removed = false;
    const auto list = json.find("migrated");
    for (const Json& item : list != json.end() && list->is_array() ? *list : Json::array()) {
        const QString name = item.is_object() ? textOf(item, "name") : QString();
        const QString fingerprint = item.is_object() ? textOf(item, "fingerprint") : QString();
        // An item must name something directly in passwords/. "." would mean passwords/ itself and
        // ".." its parent, while meta.json is the order index, which is not part of any vault.
        if (name.isEmpty() || fingerprint.isEmpty() || name == u"." || name == u".." ||
            name.contains(QLatin1Char('/')) || isSecureName(name) || name == u"meta.json") {
            continue;
        }
        const QString path = QDir(base).filePath(name);
        const QFileInfo info(path);
        // A link is left alone, and an item already gone, perhaps deleted by an interrupted run,
        // is passed over.
        if (info.isSymLink() || !info.exists()) {
            continue;
        }
        // Comes before the comparison, so whatever this changes in the folder counts in the new
        // fingerprint.
        if (info.isDir()) {
            StorageFs::cleanLeftovers(path);
        }
        if (fingerprintOf(path) != fingerprint.toUtf8()) {
            continue;  // changed since the move read it: not what was moved
        }
        if (info.isDir()) {
            StorageFs::removeTree(path);
        } else {
            StorageFs::removeFile(path);
        }
        removed = true;
    }
    // Goes last: if the run stops midway the record is still there, and finishInterruptedMigration
    // can go on with the remaining items.
    StorageFs::removeFile(record);
    return removed;
}

// Settles a record left by a move that did not run to its end. Without a record there is nothing
// to do.
bool LegacyPasswordStore::finishInterruptedMigration(const QString& root) {
    if (!QFileInfo::exists(migratedRecordFile(root))) {
        return false;
    }
    // The storage mode shows whether the move took effect. In any mode but kdbxVaults the
    // plain-text files are still the ones in use, so only the record goes and they stay.
    if (PasswordsModuleStorage::storageMode(root) != PasswordStorageMode::kdbxVaults) {
        StorageFs::removeFile(migratedRecordFile(root));
        return false;
    }
    return removeMigrated(root);
}

}  // namespace vantory
