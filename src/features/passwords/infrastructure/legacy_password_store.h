#pragma once

#include "features/passwords/infrastructure/passwords_storage.h"

#include <QHash>
#include <QMap>
#include <QString>
#include <QStringList>

namespace vantory {

// One plain-text entry file: header lines "key: value" (keys lower-cased, the last of a key
// wins), then optionally "---" and the notes.
struct LegacyEntryText {
    QMap<QString, QString> headers;  // values trimmed, except the password's (see below)
    QString body;                    // trailing blanks removed
};

// The plain-text store that predates the encrypted vault files: one folder per vault under
// passwords/ (anything but secure/), holding meta.json and one *.tpass file per entry, with the
// password in clear. *.tpass files lying directly in passwords/ form one more vault, with id and
// name "passwords". It is only read, for the migration into vault files, and then removed.
class LegacyPasswordStore {
public:
    LegacyPasswordStore() = delete;

    // The password keeps its leading and trailing blanks: only the one space the writer put
    // after the colon is dropped.
    static LegacyEntryText parseEntryText(const QString& text);

    struct Contents {
        PasswordStoreContents store;  // vaults (format "plaintext") and their entries, sorted
        QStringList vaultDirectories;  // absolute paths of the vault folders, in vault order
        QStringList looseEntryFiles;   // absolute paths of the *.tpass files directly in passwords/
        // Of each vault folder and loose entry file, by path: what it held when read.
        QHash<QString, QByteArray> fingerprints;
    };
    // Links are not followed; a missing passwords/ folder reads as empty. An entry file that is
    // not UTF-8 text stops the read (PasswordsError naming it).
    static Contents read(const QString& root);
    // The vaults as read gives them, in the same order, without opening an entry file: what
    // the workspace lists before set-up. The passwords stay on disk until the migration.
    static QList<PasswordVault> vaults(const QString& root);
    // The vault order of the workspace into passwords/meta.json, as a save before set-up keeps
    // it. Vault folders are not touched here: creating, renaming and deleting one goes through
    // the calls below, which can refuse.
    static void writeVaultOrder(const QString& root, const QList<PasswordVault>& vaults);
    // A vault folder or a *.tpass file directly in passwords/.
    static bool hasPlaintext(const QString& root);
    // A new vault before set-up: its folder (a unique safe name, never "secure") holding only
    // meta.json with id, name and description.
    static void createVaultFolder(const QString& root, const PasswordVault& vault);
    // A vault renamed before set-up: its folder moves to the new name (made safe and unique)
    // and its meta.json gets the new name and description. False when no folder holds the vault.
    static bool renameVaultFolder(const QString& root, const PasswordVault& vault);
    // A vault deleted before set-up: its folder goes. False when no folder holds the vault;
    // refused (PasswordsError, nothing deleted) when the folder holds more than its meta.json,
    // and for the vault of the entry files lying directly in passwords/.
    static bool removeVaultFolder(const QString& root, const PasswordVault& vault);

    // The deletion that ends a move into vault files, in two steps around the switch of the
    // index: noteMigrated records, before it, what the move read and checked (each vault folder
    // and loose entry file with what it held then); removeMigrated deletes, after it, what the
    // record names and is still as it was read, then drops the record. Links are left alone.
    // Plain-text files outside such a record are never deleted: once the vault files are the
    // store, leftovers are ignored.
    static void noteMigrated(const QString& root, const Contents& contents);
    static bool removeMigrated(const QString& root);
    // A move killed after the switch of the index left its plain text behind, with the passwords
    // in clear: removeMigrated finishes it. A record from a move killed before the switch is
    // dropped and the plain text stays the store. True when something was deleted.
    static bool finishInterruptedMigration(const QString& root);
};

}  // namespace vantory
