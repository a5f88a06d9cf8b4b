/*
 * Converts attachment records to and from JSON, and builds one from a typed path by taking the
 * file name from the path's last segment.
 */
#include "features/notes/domain/attachment_ref.h"

namespace vantory {

Json AttachmentRef::toJson() const {
    Json out = Json::object();
    out["path"] = jsonString(path);
    out["name"] = jsonString(name);
    out["mime"] = jsonString(mime);
    out["size"] = jsonOptionalInteger(size);
    return out;
}

AttachmentRef AttachmentRef::fromJson(const Json& map) {
    jsonfield::expectMap(map, "attachment");
    AttachmentRef ref;
    ref.path = jsonfield::stringOr(map, "path");
    ref.name = jsonfield::stringOr(map, "name");
    ref.mime = jsonfield::stringOr(map, "mime", QStringLiteral("application/octet-stream"));
    ref.size = jsonfield::optionalInteger(map, "size");
    return ref;
}

QString lastPathSegment(const QString& path) {
    // lastIndexOf gives -1 for a separator that does not occur, so a path with neither kind comes
    // back whole. For "a/b\c.png" the cut is 3 and the result "c.png".
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

AttachmentRef attachmentFromInput(const QString& mime, const QString& fallbackName, const QString& path) {
    AttachmentRef ref;
    ref.path = path.trimmed();
    ref.name = lastPathSegment(ref.path).trimmed();
    // A path ending in a separator, such as "docs/", has an empty last segment.
    if (ref.name.isEmpty()) {
        ref.name = fallbackName;
    }
    ref.mime = mime;
    return ref;
}

}  // namespace vantory
