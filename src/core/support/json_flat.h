#pragma once

#include "core/support/json.h"

#include <QString>

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vantory {

// A JSON map whose members are all texts, truth values or null, the form the program writes
// its small records in, read straight from the text: no document, no copies of the keys
// (they point into the text read, as do texts without escapes).
// Its readers answer exactly as the jsonfield readers do on the parsed map. Only text that the
// general parser reads the same way is taken; anything else is left to it (see below).
class FlatJsonMap {
public:
    enum class Kind { text, truth, null };
    struct Member {
        std::string_view key;
        Kind kind = Kind::null;
        bool truth = false;
        bool escaped = false;
        std::string_view raw;  // into the source, when the text held no escapes
        std::string decoded;   // when it did
        std::string_view text() const { return escaped ? std::string_view(decoded) : raw; }
    };

    // The member under key; nullptr when absent or null.
    const Member* find(const char* key) const;
    std::span<const Member> members() const { return {m_members.data(), m_size}; }
    // The document the general parser makes of the same text.
    Json toJson() const;

private:
    friend class FlatJsonReader;
    std::vector<Member> m_members;
    std::size_t m_size = 0;  // members in use; the rest keep their buffers for the next map
};

// Calls `item` for each map of a list that is wholly in the form above, in order, and answers
// true. Answers false as soon as the text turns out to be anything else (then `item` may have
// been called for the maps before): a text that is not JSON or not a list, a map with a nested
// or numeric value, a repeated or escaped key, a \u escape of a surrogate, a byte order mark.
// Such text is for the general parser, which reads it as it always has; this reader only
// takes what both read alike.
bool forEachFlatJsonMap(std::string_view text, const std::function<void(const FlatJsonMap&)>& item);

// One map in the form above, or nullopt for anything else (to be read by the general parser).
// Its keys and texts point into `text`, which must outlive it.
std::optional<FlatJsonMap> parseFlatJsonMap(std::string_view text);

namespace jsonfield {

bool isAbsent(const FlatJsonMap& map, const char* key);
std::optional<QString> optionalString(const FlatJsonMap& map, const char* key);
QString requiredString(const FlatJsonMap& map, const char* key);
QString stringOr(const FlatJsonMap& map, const char* key, const QString& fallback = {});
std::optional<bool> optionalBool(const FlatJsonMap& map, const char* key);
bool requiredBool(const FlatJsonMap& map, const char* key);
bool boolOr(const FlatJsonMap& map, const char* key, bool fallback);

}  // namespace jsonfield
}  // namespace vantory
