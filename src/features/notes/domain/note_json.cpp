/*
 * Reads integer fields of a JSON object, where an absent key gives none or a fallback but a value
 * of the wrong kind throws.
 */
#include "features/notes/domain/note_json.h"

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
    // The JSON library parses non-negative numbers as unsigned, so 5 takes this branch, while
    // 9223372036854775808 is one past the limit and reaches the throw.
    if (v.is_number_unsigned() && v.get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<std::int64_t>::max())) {
        return std::int64_t(v.get<std::uint64_t>());
    }
    throw JsonTypeError(std::string("type error: \"") + key + "\" is not an integer");
}

const Json& valueOrNull(const Json& map, const char* key) {
    // Static, because the returned reference must outlive the call.
    static const Json null;
    auto it = map.find(key);
    return it == map.end() ? null : *it;
}

std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback) {
    auto v = optionalInteger(map, key);
    return v ? *v : fallback;
}

}  // namespace jsonfield

}  // namespace vantory
