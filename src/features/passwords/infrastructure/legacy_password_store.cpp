#include "features/passwords/infrastructure/legacy_password_store.h"

#include "core/storage/shared_storage_helpers.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>

namespace vantory {

namespace {

const QString kPasswordKey = QStringLiteral("password");

QString passwordsDirectory(const QString& root) { return QDir(root).filePath(QStringLiteral("passwords")); }

bool isSecureName(const QString& name) { return name == u"secure"; }

bool isEntryFileName(const QString& name) { return name.endsWith(QStringLiteral(".tpass"), Qt::CaseInsensitive); }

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
    const std::optional<Json> json = tryParseJson(bytes->toStdString());
    return json && json->is_object() ? *json : Json::object();
}

QString textOf(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it != map.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

QString header(const LegacyEntryText& parsed, const QString& key) { return parsed.headers.value(key); }

}  // namespace

LegacyEntryText LegacyPasswordStore::parseEntryText(const QString& text) {
    QString normalized = text;
    normalized.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    const QStringList lines = normalized.split(QLatin1Char('\n'));
    LegacyEntryText out;
    qsizetype bodyStart = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString& line = lines.at(i);
        if (line.trimmed() == u"---") {
            bodyStart = i + 1;
            break;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon > 0) {
            const QString key = line.left(colon).trimmed().toLower();
            QString value = line.mid(colon + 1);
            if (key == kPasswordKey) {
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

LegacyPasswordStore::Contents LegacyPasswordStore::read(const QString& root) {
    const QString base = passwordsDirectory(root);
    Contents out;
    if (!QDir(base).exists()) {
        return out;
    }
    const Json index = readObject(QDir(base).filePath(QStringLiteral("meta.json")));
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

    struct Vault {
        PasswordVault record;
        QString directory;
        QList<PasswordEntry> entries;
    };
    QList<Vault> vaults;
    const StorageFs::TreeListing top = StorageFs::listTreeDirectory(base);
    for (const QString& name : top.directories) {
        if (isSecureName(name)) {
            continue;
        }
        Vault vault;
        vault.directory = QDir(base).filePath(name);
        const Json meta = readObject(QDir(vault.directory).filePath(QStringLiteral("meta.json")));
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
    const auto readEntries = [&](Vault& vault, const QString& directory, const QStringList& fileNames) {
        for (const QString& fileName : fileNames) {
            if (!isEntryFileName(fileName)) {
                continue;
            }
            const QString file = QDir(directory).filePath(fileName);
            if (directory == base) {
                out.looseEntryFiles.append(file);
            }
            const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
            const LegacyEntryText parsed = parseEntryText(bytes ? QString::fromUtf8(*bytes) : QString());
            PasswordEntry entry;
            entry.id = header(parsed, QStringLiteral("id"));
            if (entry.id.isEmpty()) {
                entry.id = StorageFs::relativePathFromRoot(root, file);
            }
            entry.vaultId = vault.record.id;
            entry.title = header(parsed, QStringLiteral("title"));
            if (entry.title.isEmpty()) {
                entry.title = fileName.left(fileName.lastIndexOf(QLatin1Char('.')));
            }
            entry.account = header(parsed, QStringLiteral("account"));
            entry.password = header(parsed, kPasswordKey);
            entry.website = header(parsed, QStringLiteral("website"));
            entry.notes = parsed.body;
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
    };
    for (Vault& vault : vaults) {
        readEntries(vault, vault.directory, StorageFs::listTreeDirectory(vault.directory).files);
    }
    Vault loose;
    loose.record.id = StorageFs::relativePathFromRoot(root, base);
    loose.record.name = loose.record.id;
    loose.record.format = QStringLiteral("plaintext");
    readEntries(loose, base, top.files);
    if (!loose.entries.isEmpty()) {
        vaults.append(loose);
    }
    const auto position = [&](const Vault& v) {
        const qsizetype i = order.indexOf(v.record.id);
        return i < 0 ? order.size() : i;
    };
    std::stable_sort(vaults.begin(), vaults.end(), [&](const Vault& a, const Vault& b) {
        const qsizetype pa = position(a);
        const qsizetype pb = position(b);
        return pa != pb ? pa < pb : a.record.name.toLower() < b.record.name.toLower();
    });
    for (const Vault& vault : vaults) {
        out.store.vaults.append(vault.record);
        out.store.entries.append(vault.entries);
        if (!vault.directory.isEmpty()) {
            out.vaultDirectories.append(vault.directory);
        }
    }
    return out;
}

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

void LegacyPasswordStore::createVaultFolder(const QString& root, const PasswordVault& vault) {
    const QString base = passwordsDirectory(root);
    StorageFs::createDirectories(base);
    QString name = StorageFs::sanitizeFileSystemName(vault.name, QStringLiteral("vault"));
    if (isSecureName(name.toLower())) {
        name += QStringLiteral(" 2");
    }
    name = StorageFs::nextAvailableName(base, name, true);
    Json meta = Json::object();
    meta["id"] = jsonString(vault.id);
    meta["name"] = jsonString(vault.name);
    meta["description"] = jsonString(vault.description);
    StorageFs::createDirectoryWith(base, name, [&](const QString& dir) {
        StorageFs::writeNewFile(QDir(dir).filePath(QStringLiteral("meta.json")), QByteArray::fromStdString(meta.dump(2)));
    });
}

void LegacyPasswordStore::remove(const Contents& contents) {
    // removeTree and removeFile never act through a link.
    for (const QString& directory : contents.vaultDirectories) {
        StorageFs::removeTree(directory);
    }
    for (const QString& file : contents.looseEntryFiles) {
        if (QFileInfo(file).isFile() && !QFileInfo(file).isSymLink()) {
            StorageFs::removeFile(file);
        }
    }
}

bool LegacyPasswordStore::finishInterruptedMigration(const QString& root) {
    if (!hasPlaintext(root) || PasswordsModuleStorage::storageMode(root) != PasswordStorageMode::kdbxVaults) {
        return false;
    }
    const Contents legacy = read(root);
    if (legacy.store.vaults.isEmpty()) {
        return false;
    }
    const QList<PasswordVault> listed = PasswordsModuleStorage::read(root, {}, {}).vaults;
    const QDir secure(PasswordsModuleStorage::secureDirectory(root));
    for (const PasswordVault& vault : legacy.store.vaults) {
        const auto match = std::find_if(listed.begin(), listed.end(), [&](const PasswordVault& v) { return v.id == vault.id; });
        if (match == listed.end() || !PasswordsModuleStorage::isSafeVaultFileName(match->storageFileName)) {
            return false;
        }
        const QFileInfo file(secure.filePath(match->storageFileName));
        if (!file.isFile() || file.isSymLink() || file.size() == 0) {
            return false;
        }
    }
    remove(legacy);
    return true;
}

}  // namespace vantory
