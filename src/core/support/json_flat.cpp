/*
 * Reads JSON maps of one level, with texts, booleans and null as values, directly from the bytes
 * without building a Json tree. The two functions near the end run a FlatJsonReader over the text;
 * it fills a FlatJsonMap, from which the jsonfield overloads then answer like their Json
 * counterparts. Keys and texts without escapes are views into the source text, so that text must
 * outlive the map. A false or empty result means that the text does not have this shape, not that
 * it is invalid JSON.
 */
#include "core/support/json_flat.h"

#include <cstring>

namespace vantory {

// Looks at the first m_size members alone: slots past that may hold leftovers of an earlier map,
// since the vector is not shrunk on reuse. A null member answers like a missing one.
const FlatJsonMap::Member* FlatJsonMap::find(const char* key) const {
    const std::string_view wanted(key);
    for (std::size_t i = 0; i < m_size; ++i) {
        const Member& member = m_members[i];
        if (member.key == wanted) {
            return member.kind == Kind::null ? nullptr : &member;
        }
    }
    return nullptr;
}

Json FlatJsonMap::toJson() const {
    Json map = Json::object();
    for (const Member& member : members()) {
        // A new key starts out as null, so a null member needs no assignment and still appears in
        // the result. Key and text are copied, which frees the Json from the source text.
        Json& value = map[std::string(member.key)];
        switch (member.kind) {
        case Kind::text: value = std::string(member.text()); break;
        case Kind::truth: value = member.truth; break;
        case Kind::null: break;
        }
    }
    return map;
}

// Reads the grammar of FlatJsonMap and nothing more; every refusal is `false`, never an error:
// whether the text is JSON at all is the general parser's to say.
class FlatJsonReader {
public:
    // Keeps two pointers and copies nothing, so the text must stay alive while the reader works.
    explicit FlatJsonReader(std::string_view text) : m_at(text.data()), m_end(text.data() + text.size()) {}

    // Items are handed on while reading, before the rest is known to fit: [{"a":"x"},5] calls item
    // once and then returns false. The caller has to discard what it gathered in that case.
    bool list(const std::function<void(const FlatJsonMap&)>& item) {
        if (!startsPlain()) {
            return false;
        }
        skipBlanks();
        if (!take('[')) {
            return false;
        }
        skipBlanks();
        // One map serves all items, so its storage is reused; item must copy whatever it wants to
        // keep past its call.
        FlatJsonMap map;
        if (!take(']')) {
            for (;;) {
                // The local variable hides the method of the same name, hence this->.
                if (!this->map(map)) {
                    return false;
                }
                item(map);
                skipBlanks();
                if (take(']')) {
                    break;
                }
                if (!take(',')) {
                    return false;
                }
                // A comma must be followed by another map, so the loop refuses a trailing comma as
                // in [{},].
                skipBlanks();
            }
        }
        skipBlanks();
        // Anything but blanks after the closing bracket makes the whole text refused.
        return m_at == m_end;
    }

    // On false the map may already hold the members read before the refusal, so its contents mean
    // nothing then.
    bool single(FlatJsonMap& map) {
        if (!startsPlain()) {
            return false;
        }
        skipBlanks();
        if (!this->map(map)) {
            return false;
        }
        skipBlanks();
        return m_at == m_end;
    }

private:
    // A leading byte order mark is skipped by the general parser; such text is left to it.
    bool startsPlain() const { return !(m_end - m_at >= 3 && std::memcmp(m_at, "\xEF\xBB\xBF", 3) == 0); }

    void skipBlanks() {
        while (m_at != m_end && (*m_at == ' ' || *m_at == '\n' || *m_at == '\r' || *m_at == '\t')) {
            ++m_at;
        }
    }

    bool take(char c) {
        if (m_at != m_end && *m_at == c) {
            ++m_at;
            return true;
        }
        return false;
    }

    // Moves on only when the whole literal matches, so the next one can be tried at the same
    // place. What follows is not looked at: "truex" passes here and fails in map, which then wants
    // a comma or a closing brace.
    bool word(const char* literal) {
        const std::size_t n = std::strlen(literal);
        if (std::size_t(m_end - m_at) < n || std::memcmp(m_at, literal, n) != 0) {
            return false;
        }
        m_at += n;
        return true;
    }

    bool map(FlatJsonMap& map) {
        // Only the count is reset; the slots stay, and with them the room their decoded strings
        // have already allocated.
        map.m_size = 0;
        if (!take('{')) {
            return false;
        }
        skipBlanks();
        if (take('}')) {
            return true;
        }
        for (;;) {
            if (map.m_size == map.m_members.size()) {
                map.m_members.emplace_back();
            }
            FlatJsonMap::Member& member = map.m_members[map.m_size];
            // Without a place to decode into, string refuses a key with an escape. Keys are
            // therefore plain views, and comparing their bytes is enough to find duplicates, with
            // no second spelling of the same key to miss.
            if (!string(member.key, nullptr, nullptr)) {
                return false;
            }
            // The new member is not counted yet, so its key is compared with the earlier ones and
            // not with itself.
            for (std::size_t i = 0; i < map.m_size; ++i) {
                if (map.m_members[i].key == member.key) {
                    return false;  // the general parser keeps the last value at the first place
                }
            }
            skipBlanks();
            if (!take(':')) {
                return false;
            }
            skipBlanks();
            if (m_at == m_end) {
                return false;
            }
            if (*m_at == '"') {
                member.kind = FlatJsonMap::Kind::text;
                if (!string(member.raw, &member.decoded, &member.escaped)) {
                    return false;
                }
            } else if (word("true")) {
                member.kind = FlatJsonMap::Kind::truth;
                member.truth = true;
            } else if (word("false")) {
                member.kind = FlatJsonMap::Kind::truth;
                member.truth = false;
            } else if (word("null")) {
                member.kind = FlatJsonMap::Kind::null;
            } else {
                return false;
            }
            // Counted only once key and value are complete, so a member cut short by a refusal
            // never becomes visible to find.
            ++map.m_size;
            skipBlanks();
            if (take('}')) {
                return true;
            }
            if (!take(',')) {
                return false;
            }
            // The loop goes back to reading a key, which must open with a quote; {"a":null,} is
            // refused there.
            skipBlanks();
        }
    }

    // A string's bytes: well-formed UTF-8 (the general parser's table: no overlong forms, no
    // surrogates, nothing past U+10FFFF), no raw control characters. Escapes are taken only
    // where `decoded` is given, and then only those with one meaning.
    bool string(std::string_view& out, std::string* decoded, bool* escapedOut) {
        if (!take('"')) {
            return false;
        }
        if (escapedOut) {
            *escapedOut = false;
        }
        const char* const start = m_at;
        // Start of the stretch not yet copied to decoded. A string without escapes is never
        // copied: out becomes a view of it. From the first escape on, the text is gathered in
        // decoded instead, and out is left empty at the end.
        const char* plainFrom = start;
        bool escaped = false;
        while (m_at != m_end) {
            // Plain char may be signed; without the cast, bytes from 0x80 up could turn negative
            // and be taken for control characters.
            const auto c = static_cast<unsigned char>(*m_at);
            if (c == '"') {
                if (escaped) {
                    // Copies the tail after the last escape. An escape gets this far only when
                    // decoded was given, so both pointers must be passed together or both left
                    // null.
                    decoded->append(plainFrom, std::size_t(m_at - plainFrom));
                    *escapedOut = true;
                    out = {};
                } else {
                    out = std::string_view(start, std::size_t(m_at - start));
                }
                ++m_at;
                return true;
            }
            if (c < 0x20) {
                return false;
            }
            if (c == '\\') {
                if (!decoded) {
                    return false;
                }
                // Cleared at the first escape, because a reused slot may still hold the text of an
                // earlier map.
                if (!escaped) {
                    decoded->clear();
                    escaped = true;
                }
                // For a\nb this appends "a", escape adds the line feed, plainFrom moves to the b,
                // and the closing quote appends "b": three bytes in all.
                decoded->append(plainFrom, std::size_t(m_at - plainFrom));
                if (!escape(*decoded)) {
                    return false;
                }
                plainFrom = m_at;
                continue;
            }
            if (c < 0x80) {
                ++m_at;
                continue;
            }
            if (!utf8Sequence()) {
                return false;
            }
        }
        // The text ended before the closing quote.
        return false;
    }

    // Entered with m_at on the backslash. On success m_at stands just behind the escape and its
    // UTF-8 bytes have been appended to into.
    bool escape(std::string& into) {
        ++m_at;  // the backslash
        if (m_at == m_end) {
            return false;
        }
        const char c = *m_at++;
        switch (c) {
        case '"': into += '"'; return true;
        case '\\': into += '\\'; return true;
        case '/': into += '/'; return true;
        case 'b': into += '\b'; return true;
        case 'f': into += '\f'; return true;
        case 'n': into += '\n'; return true;
        case 'r': into += '\r'; return true;
        case 't': into += '\t'; return true;
        case 'u': break;
        default: return false;
        }
        // Checked once up front, so the loop below can read four digits without testing for the
        // end each time.
        if (m_end - m_at < 4) {
            return false;
        }
        unsigned code = 0;
        for (int i = 0; i < 4; ++i) {
            const char h = *m_at++;
            const int digit = h >= '0' && h <= '9'   ? h - '0'
                              : h >= 'a' && h <= 'f' ? h - 'a' + 10
                              : h >= 'A' && h <= 'F' ? h - 'A' + 10
                                                     : -1;
            if (digit < 0) {
                return false;
            }
            code = code * 16 + unsigned(digit);
        }
        if (code >= 0xD800 && code <= 0xDFFF) {
            return false;  // pairs and lone halves are the general parser's to judge
        }
        // Four hex digits reach U+FFFF at most, so up to three bytes are enough and no four-byte
        // form is needed.
        if (code < 0x80) {
            into += char(code);
        } else if (code < 0x800) {
            into += char(0xC0 | (code >> 6));
            into += char(0x80 | (code & 0x3F));
        } else {
            into += char(0xE0 | (code >> 12));
            into += char(0x80 | ((code >> 6) & 0x3F));
            into += char(0x80 | (code & 0x3F));
        }
        return true;
    }

    // One multi-byte sequence of well-formed UTF-8 at m_at (Unicode's table 3-7).
    bool utf8Sequence() {
        const auto byte = [this](std::ptrdiff_t i) { return static_cast<unsigned char>(m_at[i]); };
        const auto in = [](unsigned char b, unsigned char low, unsigned char high) { return b >= low && b <= high; };
        // The caller stands on a byte of 0x80 or more, so there is a byte to read here.
        const unsigned char lead = byte(0);
        const std::ptrdiff_t left = m_end - m_at;
        std::ptrdiff_t length = 0;
        // Range allowed for the second byte. Some lead bytes narrow it below; the third and fourth
        // bytes always have the full 80 to BF.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (in(lead, 0xC2, 0xDF)) {
            length = 2;
        } else if (in(lead, 0xE0, 0xEF)) {
            length = 3;
            // After E0, a second byte below A0 would spell a value under U+0800, which fits in two
            // bytes. After ED, one above 9F would spell a surrogate, from U+D800 on.
            low = lead == 0xE0 ? 0xA0 : 0x80;
            high = lead == 0xED ? 0x9F : 0xBF;
        } else if (in(lead, 0xF0, 0xF4)) {
            length = 4;
            // After F0, a second byte below 90 would spell a value under U+10000; after F4, one
            // above 8F would pass U+10FFFF.
            low = lead == 0xF0 ? 0x90 : 0x80;
            high = lead == 0xF4 ? 0x8F : 0xBF;
        } else {
            // Left over are continuation bytes without a lead, C0 and C1, and F5 to FF.
            return false;
        }
        // The length test must come first: it keeps byte(1), and the loop after it, from reading
        // past the end.
        if (left < length || !in(byte(1), low, high)) {
            return false;
        }
        for (std::ptrdiff_t i = 2; i < length; ++i) {
            if (!in(byte(i), 0x80, 0xBF)) {
                return false;
            }
        }
        m_at += length;
        return true;
    }

    const char* m_at;
    const char* const m_end;
};

bool forEachFlatJsonMap(std::string_view text, const std::function<void(const FlatJsonMap&)>& item) {
    return FlatJsonReader(text).list(item);
}

// The returned map still points into text, so a temporary string must not be passed if the map is
// used after the statement.
std::optional<FlatJsonMap> parseFlatJsonMap(std::string_view text) {
    FlatJsonMap map;
    if (!FlatJsonReader(text).single(map)) {
        return std::nullopt;
    }
    return map;
}

namespace jsonfield {
namespace {

// The jsonfield readers' messages, word for word.
[[noreturn]] void typeError(const char* key, const char* expected) {
    throw JsonTypeError(std::string("type error: \"") + key + "\" is not " + expected);
}

}  // namespace

bool isAbsent(const FlatJsonMap& map, const char* key) { return map.find(key) == nullptr; }

// No check that this is a map is needed, unlike with a Json value. The reader has accepted only
// well-formed UTF-8, so the conversion finds nothing to replace.
std::optional<QString> optionalString(const FlatJsonMap& map, const char* key) {
    const FlatJsonMap::Member* member = map.find(key);
    if (!member) {
        return std::nullopt;
    }
    if (member->kind != FlatJsonMap::Kind::text) {
        typeError(key, "a text");
    }
    const std::string_view text = member->text();
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString requiredString(const FlatJsonMap& map, const char* key) {
    std::optional<QString> value = optionalString(map, key);
    if (!value) {
        // An absent or null key ends here; a boolean under the key has already thrown as not a
        // text.
        typeError(key, "present");
    }
    return std::move(*value);
}

QString stringOr(const FlatJsonMap& map, const char* key, const QString& fallback) {
    std::optional<QString> value = optionalString(map, key);
    return value ? std::move(*value) : fallback;
}

std::optional<bool> optionalBool(const FlatJsonMap& map, const char* key) {
    const FlatJsonMap::Member* member = map.find(key);
    if (!member) {
        return std::nullopt;
    }
    if (member->kind != FlatJsonMap::Kind::truth) {
        typeError(key, "a boolean");
    }
    return member->truth;
}

bool requiredBool(const FlatJsonMap& map, const char* key) {
    const std::optional<bool> value = optionalBool(map, key);
    if (!value) {
        typeError(key, "present");
    }
    return *value;
}

bool boolOr(const FlatJsonMap& map, const char* key, bool fallback) {
    const std::optional<bool> value = optionalBool(map, key);
    // Tests whether there is a value, not whether it is true: a stored false is returned as false,
    // and the fallback stands in for a missing or null key.
    return value ? *value : fallback;
}

}  // namespace jsonfield
}  // namespace vantory
