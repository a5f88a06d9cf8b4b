#include "notes/domain/attachment_ref.h"

#include <limits>

namespace vantory {

namespace jsonfield {

std::optional<std::int64_t> optionalInteger(const Json& map, const char* key) {
    if (isAbsent(map, key)) {
        return std::nullopt;
    }
    const Json& v = map.at(key);
    if (v.is_number_integer() && !v.is_number_unsigned()) {
        return v.get<std::int64_t>();
    }
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return std::int64_t(v.get<std::uint64_t>());
    }
    throw JsonTypeError(std::string("type error: \"") + key + "\" is not an integer");
}

std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback) {
    auto v = optionalInteger(map, key);
    return v ? *v : fallback;
}

}  // namespace jsonfield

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
    const qsizetype cut = std::max(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

AttachmentRef attachmentFromInput(const QString& mime, const QString& fallbackName, const QString& path) {
    AttachmentRef ref;
    ref.path = path.trimmed();
    ref.name = lastPathSegment(ref.path).trimmed();
    if (ref.name.isEmpty()) {
        ref.name = fallbackName;
    }
    ref.mime = mime;
    return ref;
}

}  // namespace vantory
