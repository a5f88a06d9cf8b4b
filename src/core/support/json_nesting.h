#pragma once

#include <string_view>

namespace vantory {

// Whether brackets outside strings nest deeper than `limit`. A value that deep would overflow
// the stack when copied or written, so a reader refuses such text before parsing it.
bool jsonNestsDeeperThan(std::string_view text, int limit);
// The bound of every stored file and of every document read from outside.
inline constexpr int kMaxStoredJsonDepth = 256;

}  // namespace vantory
