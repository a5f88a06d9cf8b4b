#pragma once

#include "core/support/json.h"

#include <QByteArray>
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

// A note's file text. A text read from a file that is valid UTF-8 keeps the file's bytes: the
// state holds every note's text as long as it runs, and notes mix CJK with markup, which is a
// quarter smaller as UTF-8 than as UTF-16 (and is not decoded at all until someone reads it).
// Texts the program makes (edits, seeds) stay strings, so the open note's saves convert nothing.
class NoteText {
public:
    NoteText() = default;
    NoteText(QString text) : m_text(std::move(text)) {}  // NOLINT: a text is a string
    // A file's text: its bytes when they are UTF-8 that decodes to exactly `decoded` (no
    // byte-order mark, nothing replaced) and are smaller than the string, else the string.
    static NoteText fromFile(QByteArray bytes, QString decoded);

    QString toString() const { return m_utf8.isNull() ? m_text : QString::fromUtf8(m_utf8); }
    operator QString() const { return toString(); }  // NOLINT: reads as the text it is
    bool isEmpty() const { return m_utf8.isNull() ? m_text.isEmpty() : m_utf8.isEmpty(); }
    // Length in UTF-16 units, as the string's size().
    qsizetype size() const;
    // The file bytes when the text is kept as UTF-8; null otherwise.
    const QByteArray& utf8Bytes() const { return m_utf8; }
    bool isSharedWith(const NoteText& other) const {
        return m_utf8.isNull() ? other.m_utf8.isNull() && m_text.isSharedWith(other.m_text)
                               : m_utf8.isSharedWith(other.m_utf8);
    }
    bool isSharedWith(const QString& other) const { return m_utf8.isNull() && m_text.isSharedWith(other); }

    friend bool operator==(const NoteText& a, const NoteText& b);
    friend bool operator==(const NoteText& a, const QString& b);

private:
    QString m_text;
    QByteArray m_utf8;  // not null: the text, as UTF-8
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
    NoteText content;  // empty for a binary file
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
