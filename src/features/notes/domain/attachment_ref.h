#pragma once

#include "features/notes/domain/note_json.h"

#include <QString>

#include <cstdint>
#include <optional>

namespace vantory {

// A file referenced by an image, file, audio or video block: a path relative to the note
// file's folder (files stored with the note live in its assets folder), an absolute path or
// a URL.
struct AttachmentRef {
    QString path;
    QString name;
    QString mime = QStringLiteral("application/octet-stream");
    std::optional<std::int64_t> size;

    Json toJson() const;
    // Throws JsonTypeError on a value of the wrong kind.
    static AttachmentRef fromJson(const Json& map);

    friend bool operator==(const AttachmentRef&, const AttachmentRef&) = default;
};

// An attachment made from a path typed or stored by the user: the name is the last path
// segment, or the fallback name when that is blank; the size is not known.
AttachmentRef attachmentFromInput(const QString& mime, const QString& fallbackName, const QString& path);

// The last segment of a path split at every "/" and every "\".
QString lastPathSegment(const QString& path);

}  // namespace vantory
