#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantory {

// Documents nested deeper than this are refused: writing them back recurses once per level.
inline constexpr int kMaxJsonDepth = 5000;

// Appends a double the way ECMAScript's Number::toString writes it (shortest round trip).
void appendEcmaNumber(std::string& out, double value);

struct StreamedJson {
    std::string text;
    bool object = false;  // else an array
    std::size_t members = 0;
};

// Formats a top-level object or array in one pass over the UTF-8 text, without building a
// tree; the layout is writeToolJson's. Gives nullopt whenever the document needs the tree:
// any syntax fault (so the error message is the parser's), a repeated key (first place, last
// value), a number out of range, a scalar at the top, nesting beyond kMaxJsonDepth.
std::optional<StreamedJson> streamFormatJson(std::string_view input, bool pretty);

}  // namespace vantory
