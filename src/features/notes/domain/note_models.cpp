/*
 * Converts folder and entry records to and from JSON, and implements the note text, which is held
 * as a string, as UTF-8 bytes, or as a path with a stamp. Methods test m_file first, then whether
 * m_utf8 is null, and fall back to m_text, so a new method has to keep that order. Reads of a text
 * left in its file go through readNoteFile, which turns storage errors into none. toString then
 * accepts whatever the file holds now, while comparisons go through listedVersion, which insists
 * on the listed stamp.
 */
#include "features/notes/domain/note_models.h"

#include <QDebug>
#include <QStringDecoder>

#include <cerrno>

namespace vantory {

using namespace jsonfield;

QString noteEntryKindName(NoteEntryKind kind) {
    switch (kind) {
    case NoteEntryKind::nativeNote: return QStringLiteral("nativeNote");
    case NoteEntryKind::textFile: return QStringLiteral("textFile");
    case NoteEntryKind::binaryFile: return QStringLiteral("binaryFile");
    }
    return QStringLiteral("nativeNote");
}

NoteEntryKind noteEntryKindFromName(const std::optional<QString>& name) {
    // A missing name becomes an empty string, which matches neither kind below and so gives
    // nativeNote.
    const QString text = name.value_or(QString());
    if (text == QLatin1String("textFile")) {
        return NoteEntryKind::textFile;
    }
    if (text == QLatin1String("binaryFile")) {
        return NoteEntryKind::binaryFile;
    }
    return NoteEntryKind::nativeNote;
}

Json NoteFolder::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["parentId"] = jsonOptionalString(parentId);
    map["createdAt"] = jsonString(createdAt);
    map["trashedAt"] = jsonString(trashedAt);
    return map;
}

NoteFolder NoteFolder::fromJson(const Json& map) {
    expectMap(map, "a notes folder");
    NoteFolder folder;
    folder.id = requiredString(map, "id");
    folder.name = requiredString(map, "name");
    folder.parentId = optionalString(map, "parentId");
    folder.createdAt = stringOr(map, "createdAt");
    folder.trashedAt = stringOr(map, "trashedAt");
    return folder;
}

Json NoteEntry::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["folderId"] = jsonString(folderId);
    map["title"] = jsonString(title);
    map["relativePath"] = jsonString(relativePath);
    map["fileName"] = jsonString(fileName);
    map["extension"] = jsonString(extension);
    map["kind"] = jsonString(noteEntryKindName(kind));
    // For a text left in its file this reads the disk, so the JSON carries the text itself and not
    // the path.
    map["content"] = jsonString(content.toString());
    map["createdAt"] = jsonString(createdAt);
    map["updatedAt"] = jsonString(updatedAt);
    map["starred"] = starred;
    map["tags"] = jsonStringList(tags);
    map["trashedAt"] = jsonString(trashedAt);
    return map;
}

NoteEntry NoteEntry::fromJson(const Json& map) {
    expectMap(map, "a note entry");
    NoteEntry entry;
    entry.id = requiredString(map, "id");
    entry.folderId = requiredString(map, "folderId");
    entry.title = requiredString(map, "title");
    // The id, and the title below, must be read before the fields that fall back to them.
    entry.relativePath = stringOr(map, "relativePath", entry.id);
    entry.fileName = stringOr(map, "fileName", entry.title);
    entry.extension = stringOr(map, "extension", QStringLiteral(".note"));
    entry.kind = noteEntryKindFromName(optionalString(map, "kind"));
    entry.content = requiredString(map, "content");
    entry.updatedAt = requiredString(map, "updatedAt");
    // Comes after updatedAt because it falls back to that value.
    entry.createdAt = stringOr(map, "createdAt", entry.updatedAt);
    entry.starred = requiredBool(map, "starred");
    entry.tags = stringList(requiredList(map, "tags"), "tags");
    entry.trashedAt = stringOr(map, "trashedAt");
    return entry;
}

// Two ASCII letters take 2 bytes against 4 as UTF-16, so the bytes are kept; two CJK characters
// take 6 against 4, so the string is. Empty input fails the strict comparison (0 < 0) and stays a
// string.
NoteText NoteText::fromFile(QByteArray bytes, QString decoded) {
    NoteText text;
    // Text that is nearly all CJK is smaller as UTF-16.
    if (!bytes.startsWith("\xEF\xBB\xBF") && !decoded.contains(QChar::ReplacementCharacter) &&
        bytes.size() < decoded.size() * qsizetype(sizeof(QChar))) {
        text.m_utf8 = std::move(bytes);
        text.m_utf8.squeeze();
    } else {
        text.m_text = std::move(decoded);
        text.m_text.squeeze();
    }
    return text;
}

// Never changed once made, so copies of a NoteText can share one instance, and an equal pointer
// means the same path and stamp.
struct NoteTextFile {
    QString path;
    StorageFs::Stamp stamp;
};

namespace {

QString decodedFileText(const QByteArray& bytes, bool* undecodable = nullptr) {
    QStringDecoder decoder(QStringDecoder::Utf8);
    QString text = decoder(bytes);
    if (undecodable) {
        *undecodable = decoder.hasError();
    }
    return text;
}

// What a file holds now, with its stamp; none when it has gone (or became a link).
std::optional<QByteArray> readNoteFile(const NoteTextFile& file, StorageFs::Stamp& stamp, QString* error) {
    try {
        // A missing file comes back as none rather than as an exception, so its message is built
        // here from ENOENT; the catch covers the other failures. Either way the caller sees none
        // plus a reason.
        std::optional<QByteArray> bytes = StorageFs::readTreeFile(file.path, &stamp);
        if (!bytes && error) {
            *error = QString::fromUtf8(StorageError(QStringLiteral("Cannot read file"), file.path, ENOENT).what());
        }
        return bytes;
    } catch (const StorageError& failure) {
        if (error) {
            *error = QString::fromUtf8(failure.what());
        }
        return std::nullopt;
    }
}

}  // namespace

NoteText NoteText::inFile(const QString& path, const StorageFs::Stamp& stamp) {
    NoteText text;
    text.m_file = std::make_shared<const NoteTextFile>(NoteTextFile{path, stamp});
    return text;
}

std::optional<QString> NoteText::read(QString* error, bool* undecodable) const {
    if (undecodable) {
        *undecodable = false;
    }
    // A held text cannot fail to read, so `error` is left untouched.
    if (!m_file) {
        return toString();
    }
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> bytes = readNoteFile(*m_file, stamp, error);
    if (!bytes) {
        return std::nullopt;
    }
    // The fresh stamp is ignored here: a changed file still gives its current text, unlike in
    // listedVersion.
    return decodedFileText(*bytes, undecodable);
}

std::optional<StorageFs::Stamp> NoteText::listedStamp() const {
    return m_file ? std::optional(m_file->stamp) : std::nullopt;
}

QString NoteText::toString() const {
    if (m_file) {
        QString error;
        if (std::optional<QString> text = read(&error)) {
            return std::move(*text);
        }
        qWarning().noquote() << "[notes]" << error;
        return {};
    }
    // The test is for null, not empty, since null is what marks the bytes as unused.
    return m_utf8.isNull() ? m_text : QString::fromUtf8(m_utf8);
}

std::optional<QString> NoteText::listedVersion() const {
    if (!m_file) {
        return toString();
    }
    StorageFs::Stamp stamp;
    const std::optional<QByteArray> bytes = readNoteFile(*m_file, stamp, nullptr);
    // The stamp was filled by the same call that read the bytes, so a match ties these bytes to
    // the listed version.
    if (!bytes || !(stamp == m_file->stamp)) {
        return std::nullopt;
    }
    return decodedFileText(*bytes);
}

bool NoteText::isEmpty() const {
    if (m_file) {
        // Costs a full read of the file, and a file that cannot be read counts as empty.
        return toString().isEmpty();
    }
    return m_utf8.isNull() ? m_text.isEmpty() : m_utf8.isEmpty();
}

qsizetype NoteText::size() const {
    if (m_file) {
        return toString().size();
    }
    if (m_utf8.isNull()) {
        return m_text.size();
    }
    // Each character is one unit but those of four bytes, which are two.
    qsizetype units = 0;
    // Counts every byte that is not a continuation byte (10xxxxxx), plus one more for a four-byte
    // lead. C3 A9 gives 1 and F0 9F 98 80 gives 2, a surrogate pair. This relies on valid UTF-8,
    // which fromFile checks before keeping bytes.
    for (const char c : m_utf8) {
        const auto byte = static_cast<unsigned char>(c);
        units += (byte & 0xC0) != 0x80;
        units += byte >= 0xF0;
    }
    return units;
}

bool operator==(const NoteText& a, const NoteText& b) {
    // With the same path the stamps alone decide, so differing stamps mean unequal even if the
    // text happens to match.
    if (a.m_file && b.m_file && a.m_file->path == b.m_file->path) {
        return a.m_file == b.m_file || a.m_file->stamp == b.m_file->stamp;
    }
    if (a.m_file || b.m_file) {
        const std::optional<QString> left = a.listedVersion();
        // The second file is not read once the first has failed, as the result is already false.
        const std::optional<QString> right = left ? b.listedVersion() : std::nullopt;
        return left && right && *left == *right;
    }
    // The same text can be held in either form, so the mixed case compares across encodings
    // without building a second string.
    if (a.m_utf8.isNull() != b.m_utf8.isNull()) {
        return a.m_utf8.isNull() ? QAnyStringView::equal(a.m_text, QUtf8StringView(b.m_utf8))
                                 : QAnyStringView::equal(b.m_text, QUtf8StringView(a.m_utf8));
    }
    return a.m_utf8.isNull() ? a.m_text == b.m_text : a.m_utf8 == b.m_utf8;
}

bool operator==(const NoteText& a, const QString& b) {
    if (a.m_file) {
        // Goes through listedVersion, so a file changed since listing is unequal even to a string
        // with its current text.
        const std::optional<QString> text = a.listedVersion();
        return text && *text == b;
    }
    return a.m_utf8.isNull() ? a.m_text == b : QAnyStringView::equal(b, QUtf8StringView(a.m_utf8));
}

NoteEntry NoteEntry::copyWith(const NoteEntryChanges& changes) const {
    NoteEntry next = *this;
    // An unset change keeps the old value, while a set but empty string replaces it. New content
    // is held as a string, so the copy no longer depends on the file.
    if (changes.content) next.content = *changes.content;
    if (changes.updatedAt) next.updatedAt = *changes.updatedAt;
    return next;
}

}  // namespace vantory
