#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>

// The JSON side files of the notes tree: a note's "<name>.note.meta.json", a folder's
// "meta.json" and the trash records. Times are ISO 8601 local date-times with milliseconds
// (three more digits when the microseconds are not zero) and no zone mark.
namespace vantory {

// A save under way: the side file already holds the new time, and here the digest of the new
// text with the time from before; while the note's file does not hold that text yet, a read
// takes the time from before.
struct NoteSaving {
    QString contentDigest;
    QString updatedAt;  // as stored before, "" when there was none
};

// {"starred", "createdAt", "updatedAt"}, and {"saving"} while a save is under way.
QString serializeNoteSideFile(bool starred, std::int64_t createdMicros, std::int64_t updatedMicros,
                              const std::optional<NoteSaving>& saving = std::nullopt);
// What a side file's "saving" names a note's text by.
QString noteContentDigest(const QByteArray& bytes);
// {"createdAt"}.
QString serializeFolderMeta(std::int64_t createdMicros);
// A file's ".trashmeta.json": {"trashedAt", "originalRelativePath", "kind"}.
QString serializeTrashRecord(std::int64_t trashedMicros, const QString& originalRelativePath, const QString& kind);
// A side file or folder meta map gaining the trash keys: keys it already holds keep their
// place and take the new values, the others follow in the order above.
Json withTrashRecord(Json map, std::int64_t trashedMicros, const QString& originalRelativePath, const QString& kind);

// The fields of a note side file, trimmed, as stored ("" when absent).
struct NoteSideFile {
    bool starred = false;
    QString createdAt;
    QString updatedAt;
    QString trashedAt;
    QString originalRelativePath;
    QString kind;
    std::optional<NoteSaving> saving;
};

// nullopt when the text is not a JSON object or a field has the wrong kind; a side file is
// then treated as unreadable as a whole. Whether the times parse is left to the caller.
std::optional<NoteSideFile> parseNoteSideFile(const QByteArray& text);

// A folder's "meta.json", or a file's trash record: the texts it holds, trimmed ("" when
// absent). Read field by field so that one wrong-typed value costs only that value: such a
// field reads as "" and its key is listed in wrongTypedKeys for the caller to log. Text that is
// not a JSON object reads as an empty record.
struct NotesMetaRecord {
    QString createdAt;
    QString trashedAt;
    QString originalRelativePath;
    QString kind;
    QStringList wrongTypedKeys;
};
NotesMetaRecord parseNotesMetaRecord(const QByteArray& text);

}  // namespace vantory
