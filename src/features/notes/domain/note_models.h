#pragma once

#include "core/support/json.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

// nativeNote: the program's own ".note" document; textFile: shown and edited as plain text;
// binaryFile: any other file, shown without content.
enum class NoteEntryKind { nativeNote, textFile, binaryFile };

QString noteEntryKindName(NoteEntryKind kind);
// Only the exact names "textFile" and "binaryFile" give those kinds; anything else is a note.
NoteEntryKind noteEntryKindFromName(const std::optional<QString>& name);

// A folder of the notes tree.
struct NoteFolder {
    QString id;
    QString name;
    std::optional<QString> parentId;  // none: a folder at the top
    QString createdAt;
    QString trashedAt;  // empty: not in the trash

    Json toJson() const;
    static NoteFolder fromJson(const Json& map);

    friend bool operator==(const NoteFolder&, const NoteFolder&) = default;
};

struct NoteEntryChanges {
    std::optional<QString> content;
    std::optional<QString> updatedAt;
};

// A note, or another file in the notes tree.
struct NoteEntry {
    QString id;
    QString folderId;
    QString title;         // file name without its extension
    QString relativePath;  // from the data root, "/"-separated
    QString fileName;
    QString extension = QStringLiteral(".note");  // with its dot
    NoteEntryKind kind = NoteEntryKind::nativeNote;
    QString content;  // empty for a binary file
    QString createdAt;
    QString updatedAt;
    bool starred = false;
    QStringList tags;
    QString trashedAt;  // empty: not in the trash

    Json toJson() const;
    static NoteEntry fromJson(const Json& map);
    NoteEntry copyWith(const NoteEntryChanges& changes) const;

    friend bool operator==(const NoteEntry&, const NoteEntry&) = default;
};

}  // namespace vantory
