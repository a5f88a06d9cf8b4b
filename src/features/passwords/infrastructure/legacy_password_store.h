#pragma once

#include "features/passwords/infrastructure/passwords_storage.h"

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
    };
    // Links are not followed; a missing passwords/ folder reads as empty.
    static Contents read(const QString& root);
    // A vault folder or a *.tpass file directly in passwords/.
    static bool hasPlaintext(const QString& root);
    // A new vault before set-up: its folder (a unique safe name, never "secure") holding only
    // meta.json with id, name and description.
    static void createVaultFolder(const QString& root, const PasswordVault& vault);
    // Deletes the vault folders and loose entry files that `read` found; links are left alone.
    static void remove(const Contents& contents);
    // A migration killed after the index switched leaves the plain-text files behind, with the
    // passwords in clear. When the index lists every plain-text vault by id and each listed vault
    // file is there, the migration had written and checked them all: the plain text is deleted.
    // Anything else is left in place. True when something was deleted.
    static bool finishInterruptedMigration(const QString& root);
};

}  // namespace vantory
