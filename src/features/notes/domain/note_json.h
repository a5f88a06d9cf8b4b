#pragma once

#include "core/support/json.h"

#include <cstdint>
#include <optional>

namespace vantory {

namespace jsonfield {
// An integer; a fraction, a decimal point or another kind is a JsonTypeError.
std::optional<std::int64_t> optionalInteger(const Json& map, const char* key);
std::int64_t integerOr(const Json& map, const char* key, std::int64_t fallback);
// The value under key as it is, or null when the key is missing; not a copy.
const Json& valueOrNull(const Json& map, const char* key);
}  // namespace jsonfield

inline Json jsonOptionalInteger(const std::optional<std::int64_t>& v) { return v ? Json(*v) : Json(nullptr); }

}  // namespace vantory
