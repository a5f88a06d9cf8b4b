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
// password in clear. It is only read, for the migration into vault files.
class LegacyPasswordStore {
public:
    LegacyPasswordStore() = delete;

    // The password keeps its leading and trailing blanks: only the one space the writer put
    // after the colon is dropped.
    static LegacyEntryText parseEntryText(const QString& text);

    struct Contents {
        PasswordStoreContents store;  // vaults (format "plaintext") and their entries, sorted
        QStringList vaultDirectories;  // absolute paths, one per vault, in vault order
    };
    // Links are not followed; a missing passwords/ folder reads as empty.
    static Contents read(const QString& root);
    // A vault folder or a *.tpass file directly in passwords/.
    static bool hasPlaintext(const QString& root);
};

}  // namespace vantory
