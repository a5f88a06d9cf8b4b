/*
 * Turns text into JSON values and back, and reads typed fields out of the maps that result. Both
 * parsing functions scan the nesting before the parser sees the text, and report bad input through
 * their return value. The field readers throw JsonTypeError instead: the optional forms look the
 * key up through find and check its kind, and the required and fallback forms for texts, booleans
 * and lists build on them. Pointers and references handed out lead into the caller's Json, which
 * must outlive them.
 */
#include "core/support/json.h"
#include "core/support/json_nesting.h"

#include <algorithm>

namespace vantory {

std::string encodePrettyJson(const Json& value) {
    return value.dump(2, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Deeper nesting than kMaxStoredJsonDepth is refused at parse time like any unreadable file:
// nothing the program writes comes near it.
bool jsonNestsDeeperThan(std::string_view text, int limit) {
    // Counts open brackets outside strings: with limit 1, "[[1]]" is refused at its second
    // bracket, while "[1,2]" passes. Whether brackets match is not checked here; that is left to
    // the parser.
    int depth = 0;
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            if (escaped) {
                // The character after a backslash is passed over unseen, so an escaped quote does
                // not end the string and brackets behind it stay uncounted.
                escaped = false;
            } else if (c == '\\') {
                escaped = true;
            } else if (c == '"') {
                inString = false;
            }
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > limit) {
                return true;
            }
        } else if (c == ']' || c == '}') {
            --depth;
        }
    }
    return false;
}

// The returned reference points into the object's entry vector, so it holds only until a later
// insertion or removal moves the entries.
Json& objectSlot(Json& object, const std::string& key, bool* added) {
    if (!object.is_object()) object = Json::object();
    Json::object_t& entries = object.get_ref<Json::object_t&>();
    for (auto& [name, value] : entries) {
        if (name == key) {
            if (added) *added = false;
            return value;
        }
    }
    // Full means the next append would reallocate. The entries move to a vector with twice the
    // room (4 full entries give room for 8, an empty object gets 4); reserving first keeps the
    // loop itself from reallocating.
    if (entries.size() == entries.capacity()) {
        Json::object_t grown;
        grown.reserve(std::max<std::size_t>(4, entries.size() * 2));
        for (auto& [name, value] : entries) grown.emplace_back(name, std::move(value));
        entries.swap(grown);
    }
    if (added) *added = true;
    // The search above found no such key and there is room now, so appending keeps keys unique and
    // leaves the other entries where they are.
    return entries.emplace_back(key, Json()).second;
}

std::optional<Json> tryParseJson(const std::string& text) {
    if (jsonNestsDeeperThan(text, kMaxStoredJsonDepth)) {
        return std::nullopt;
    }
    // The last argument turns exceptions off: a syntax error comes back as a discarded value.
    Json parsed = Json::parse(text, nullptr, false);
    if (parsed.is_discarded()) {
        return std::nullopt;
    }
    return parsed;
}

JsonListRead forEachJsonListItem(std::string_view text, const std::function<void(const Json&)>& item) {
    if (jsonNestsDeeperThan(text, kMaxStoredJsonDepth)) {
        return JsonListRead::notJson;
    }
    bool list = false;
    // Each item of the top-level list is handed on as soon as it is complete and then dropped
    // from the list, so a large list never stands in memory as a whole.
    const Json::parser_callback_t take = [&list, &item](int depth, Json::parse_event_t event, Json& parsed) {
        // Depth 0 is the top-level value itself. Its array_start comes before any item, so list is
        // settled by the time depth 1 is reached.
        if (depth == 0) {
            list = list || event == Json::parse_event_t::array_start;
            return true;
        }
        if (depth != 1 || !list) {
            return true;
        }
        // In [1,{"a":[2]}] the 1 arrives as a value at depth 1, the 2 at depth 3, and the map is
        // complete at its object_end, back at depth 1. Start events must answer true, or the item
        // would be dropped before its contents were read.
        switch (event) {
        case Json::parse_event_t::object_end:
        case Json::parse_event_t::array_end:
        case Json::parse_event_t::value:
            item(parsed);
            return false;
        default:
            return true;
        }
    };
    const Json parsed = Json::parse(text.begin(), text.end(), take, false);
    // The callback keeps the top-level value in every case, so a discarded result here means a
    // syntax error.
    if (parsed.is_discarded()) {
        return JsonListRead::notJson;
    }
    return list ? JsonListRead::list : JsonListRead::notList;
}

Json jsonStringList(const QStringList& list) {
    Json out = Json::array();
    for (const QString& s : list) {
        out.push_back(toStdString(s));
    }
    return out;
}

namespace jsonfield {
namespace {

// Being noreturn, it lets callers use the value right after their check. A key "title" gives: type
// error: "title" is not a text.
[[noreturn]] void typeError(const char* key, const char* expected) {
    throw JsonTypeError(std::string("type error: \"") + key + "\" is not " + expected);
}

// Missing and null both come back as nullptr, which is what makes them equally absent to the
// readers built on this; a value that is no map throws.
const Json* find(const Json& map, const char* key) {
    if (!map.is_object()) {
        throw JsonTypeError(std::string("type error: expected a map holding \"") + key + "\"");
    }
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return nullptr;
    }
    return &*it;
}

}  // namespace

bool isAbsent(const Json& map, const char* key) { return find(map, key) == nullptr; }

std::optional<QString> optionalString(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_string()) {
        typeError(key, "a text");
    }
    return toQString(v->get_ref<const std::string&>());
}

QString requiredString(const Json& map, const char* key) {
    auto v = optionalString(map, key);
    if (!v) {
        // Reached for an absent key alone: a wrong kind has already thrown in optionalString with
        // its own message.
        typeError(key, "present");
    }
    return *v;
}

QString stringOr(const Json& map, const char* key, const QString& fallback) {
    auto v = optionalString(map, key);
    return v ? *v : fallback;
}

std::optional<bool> optionalBool(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (!v) {
        return std::nullopt;
    }
    if (!v->is_boolean()) {
        typeError(key, "a boolean");
    }
    return v->get<bool>();
}

bool requiredBool(const Json& map, const char* key) {
    auto v = optionalBool(map, key);
    if (!v) {
        typeError(key, "present");
    }
    return *v;
}

bool boolOr(const Json& map, const char* key, bool fallback) {
    auto v = optionalBool(map, key);
    return v ? *v : fallback;
}

// Unlike find, this tells a stored null from a missing key, and does not throw on a non-map, for
// which the library's lookup returns end().
const Json* member(const Json& map, const char* key) {
    const auto it = map.find(key);
    return it == map.end() ? nullptr : &*it;
}

const Json* optionalList(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (v && !v->is_array()) {
        typeError(key, "a list");
    }
    return v;
}

const Json& requiredList(const Json& map, const char* key) {
    const Json* v = optionalList(map, key);
    if (!v) {
        typeError(key, "present");
    }
    return *v;
}

const Json& requiredMap(const Json& map, const char* key) {
    const Json* v = find(map, key);
    if (!v) {
        typeError(key, "present");
    }
    if (!v->is_object()) {
        typeError(key, "a map");
    }
    return *v;
}

// The key serves only the error message; the list itself is passed in, already looked up.
QStringList stringList(const Json& list, const char* key) {
    QStringList out;
    out.reserve(qsizetype(list.size()));
    for (const Json& item : list) {
        if (!item.is_string()) {
            typeError(key, "a list of texts");
        }
        out.append(toQString(item.get_ref<const std::string&>()));
    }
    return out;
}

QString textForm(const Json& value) {
    if (value.is_string()) {
        return toQString(value.get_ref<const std::string&>());
    }
    return toQString(value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace));
}

// Nothing is refused for its kind: [" a ", "", null, 3] gives "a", "null" and "3".
QStringList lenientTrimmedStringList(const Json& list) {
    QStringList out;
    for (const Json& item : list) {
        const QString text = textForm(item).trimmed();
        if (!text.isEmpty()) {
            out.append(text);
        }
    }
    return out;
}

// Hands the value back so that the check can stand inside another call, as in recordList.
const Json& expectMap(const Json& value, const char* what) {
    if (!value.is_object()) {
        throw JsonTypeError(std::string("type error: ") + what + " is not a map");
    }
    return value;
}

}  // namespace jsonfield
}  // namespace vantory
