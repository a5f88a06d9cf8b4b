#pragma once

#include "core/storage/shared_storage_helpers.h"
#include "core/support/json.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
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

struct NoteTextFile;

// A note's file text. A text read from a file stays in the file: the state lists every note as
// long as it runs, and holding each one's text would cost more than the rest of the state, so
// only the path and what the file was like when it was listed (its stamp) are kept, and the text
// is read again whenever someone asks for it. Texts the program makes (edits, seeds) stay
// strings, so an unsaved or still pending save never depends on the disk. A text read from a
// file that is valid UTF-8 can also be held as the file's bytes (smaller than a string for text
// that mixes CJK with markup).
class NoteText {
public:
    NoteText() = default;
    NoteText(QString text) : m_text(std::move(text)) {}  // NOLINT: a text is a string
    // A file's text held: its bytes when they are UTF-8 that decodes to exactly `decoded` (no
    // byte-order mark, nothing replaced) and are smaller than the string, else the string.
    static NoteText fromFile(QByteArray bytes, QString decoded);
    // A file's text left in the file at `path` (absolute), which was a regular file with this
    // stamp when it was listed.
    static NoteText inFile(const QString& path, const StorageFs::Stamp& stamp);

    // The text. One left in its file is the file's text as it is now (a file another program
    // changed since gives its new text, never an old copy), decoded as the reader does (bytes
    // that are not UTF-8 become replacement characters); empty, with the reason logged, when the
    // file has gone or cannot be read.
    QString toString() const;
    operator QString() const { return toString(); }  // NOLINT: reads as the text it is
    // The same, but none when a file the text was left in has gone or cannot be read;
    // `error` then says why. `undecodable` is set when bytes of the file were not UTF-8 and
    // came out as replacement characters.
    std::optional<QString> read(QString* error = nullptr, bool* undecodable = nullptr) const;
    // The stamp the file had when the text was left in it; none for a text held here.
    std::optional<StorageFs::Stamp> listedStamp() const;
    bool isEmpty() const;
    // Length in UTF-16 units, as the string's size().
    qsizetype size() const;
    // The file bytes when the text is kept as UTF-8; null otherwise.
    const QByteArray& utf8Bytes() const { return m_utf8; }
    // Whether the text is left in a file and read on demand.
    bool isInFile() const { return m_file != nullptr; }
    bool isSharedWith(const NoteText& other) const {
        if (m_file || other.m_file) {
            return m_file == other.m_file;
        }
        return m_utf8.isNull() ? other.m_utf8.isNull() && m_text.isSharedWith(other.m_text)
                               : m_utf8.isSharedWith(other.m_utf8);
    }
    bool isSharedWith(const QString& other) const {
        return !m_file && m_utf8.isNull() && m_text.isSharedWith(other);
    }

    // Two texts left in the same file are equal when the file had the same stamp for both (no
    // read); a text left in a file that changed since it was listed is a version nobody can read
    // any more, so it equals no other text. Anything else compares the texts.
    friend bool operator==(const NoteText& a, const NoteText& b);
    friend bool operator==(const NoteText& a, const QString& b);

private:
    // The text, or none when it was left in a file that no longer has the listed stamp (or
    // cannot be read).
    std::optional<QString> listedVersion() const;

    QString m_text;
    QByteArray m_utf8;  // not null: the text, as UTF-8
    std::shared_ptr<const NoteTextFile> m_file;  // not null: the text is left in this file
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

// The id of the notes folder itself; every other id is a path relative to the data root.
inline const QString kNotesRootId = QStringLiteral("__notes_root__");

struct NotesSnapshot {
    QList<NoteFolder> folders;       // by name
    QList<NoteEntry> notes;          // newest updatedAt first
    QList<NoteFolder> trashFolders;  // newest trashedAt first, then by name ignoring case
    QList<NoteEntry> trashNotes;     // newest trashedAt first, then by file name ignoring case
};

}  // namespace vantory
