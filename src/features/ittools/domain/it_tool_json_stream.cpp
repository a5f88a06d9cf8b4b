/*
 * Checks and rewrites a JSON object or array in one walk over its text, and prints doubles in the
 * ECMAScript form. A Streamer moves a single cursor through the input with an explicit stack of
 * open containers, and its readers for strings, numbers and words write to one shared output
 * buffer as they advance. A fault in any reader travels up as false and ends in nullopt, so
 * partial output is dropped and never has to be undone. Member names are remembered as hashes in a
 * list the open objects share, each stack frame knowing where its own part begins.
 */
#include "features/ittools/domain/it_tool_json_stream.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

namespace vantory {

namespace {

// Appends to a fixed buffer; the longest layout ("-0.000000" and 17 digits, or 21 digits and
// a sign) fits in 40 characters.
struct NumberText {
    // Neither put nor fill checks bounds, so a new layout in ecmaNumber has to be measured against
    // these 48 bytes first.
    char text[48];
    std::size_t size = 0;
    void put(char c) { text[size++] = c; }
    void put(const char* p, std::size_t n) {
        std::memcpy(text + size, p, n);
        size += n;
    }
    void fill(std::size_t n, char c) {
        std::memset(text + size, c, n);
        size += n;
    }
};

// Takes the digits from to_chars in scientific form and lays them out again by n, the number of
// digits before the decimal point. The value must be finite, as the steps below expect digits
// followed by an exponent.
NumberText ecmaNumber(double value) {
    NumberText out;
    // Catches -0.0 too, which compares equal to 0, so its sign is dropped.
    if (value == 0) {
        out.put('0');
        return out;
    }
    char buf[64];
    // Without a precision, to_chars gives the fewest digits that read back to the same double, at
    // most 17, so digits has room to spare.
    const auto result = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
    const char* p = buf;
    const char* end = result.ptr;
    if (*p == '-') {
        out.put('-');
        ++p;
    }
    // "d.ddde±XX": the significant digits and the decimal exponent.
    char digits[32];
    int k = 0;
    for (; p < end && *p != 'e'; ++p) {
        if (*p != '.') digits[k++] = *p;
    }
    int exponent = 0;
    // from_chars takes a minus but not a plus, so a plus is stepped over first.
    std::from_chars(p + 1 + (p[1] == '+'), end, exponent);
    // 1234.5 arrives as 1.2345e+03, so k is 5 and n is 4: the second layout below writes 1234, a
    // point and 5.
    const int n = exponent + 1;
    // Whole numbers up to 21 digits: 1e20 has k = 1 and n = 21 and gets twenty zeros, while 1e21
    // has n = 22 and takes the exponent form.
    if (k <= n && n <= 21) {
        out.put(digits, std::size_t(k));
        out.fill(std::size_t(n - k), '0');
    } else if (0 < n && n <= 21) {
        out.put(digits, std::size_t(n));
        out.put('.');
        out.put(digits + n, std::size_t(k - n));
    } else if (-6 < n && n <= 0) {
        // 0.00012 is 1.2e-04, so n is -3 and three zeros go between the point and 12. 1e-7 has n =
        // -6 and falls through to the exponent form.
        out.put("0.", 2);
        out.fill(std::size_t(-n), '0');
        out.put(digits, std::size_t(k));
    } else {
        out.put(digits[0]);
        if (k > 1) {
            out.put('.');
            out.put(digits + 1, std::size_t(k - 1));
        }
        const int e = n - 1;
        out.put(e < 0 ? "e-" : "e+", 2);
        // The sign is already written, so only the magnitude goes in, without the leading zero
        // to_chars used above: 1.5e-07 ends as 1.5e-7.
        const auto er = std::to_chars(out.text + out.size, out.text + sizeof out.text, e < 0 ? -e : e);
        out.size = std::size_t(er.ptr - out.text);
    }
    return out;
}

}  // namespace

// A whole double comes out without a fraction, 2.0 as 2; number() adds its own .0 where the layout
// wants one.
void appendEcmaNumber(std::string& out, double value) {
    const NumberText t = ecmaNumber(value);
    out.append(t.text, t.size);
}

namespace {

// One open, non-empty container on m_stack.
struct Frame {
    bool object = false;
    // Elements begun so far, one more than the commas seen. It starts at 1 because an empty
    // container gets no frame.
    std::size_t count = 0;
    std::size_t keysBegin = 0;                             // into the shared key list
    // Once set, it holds all of this object's hashes, and the object's part of the shared list is
    // empty.
    std::unique_ptr<std::unordered_set<std::uint64_t>> bigKeys;  // once an object grows
};

// The output, grown by hand: std::string's push_back is not inlined and dominated the run.
class Output {
public:
    // Sets the real size, not only the capacity: bytes beyond m_size are filler until written, and
    // take() cuts them off.
    void reserve(std::size_t capacity) { m_text.resize(capacity); }
    void put(char c) {
        if (m_size == m_text.size()) grow(1);
        m_text[m_size++] = c;
    }
    void put(const char* p, std::size_t n) {
        if (m_size + n > m_text.size()) grow(n);
        std::memcpy(m_text.data() + m_size, p, n);
        m_size += n;
    }
    void put(std::string_view text) { put(text.data(), text.size()); }
    void fill(std::size_t n, char c) {
        if (m_size + n > m_text.size()) grow(n);
        std::memset(m_text.data() + m_size, c, n);
        m_size += n;
    }
    // Has to be the last call, since the text is moved out while m_size keeps its value.
    std::string take() {
        m_text.resize(m_size);
        return std::move(m_text);
    }

private:
    std::string m_text;
    std::size_t m_size = 0;
    // Doubling keeps repeated copying rare; the second term serves a single write larger than
    // that, or a buffer that is still empty.
    void grow(std::size_t need) { m_text.resize(std::max(m_text.size() * 2, m_size + need + 64)); }
};

// Objects with up to this many keys are checked for repeats by a linear look; larger ones by a set.
constexpr std::size_t kLinearKeys = 16;

// Good for one run(), as the cursor, stack and output are not reset. The input is held as a view
// and must outlive the object.
class Streamer {
public:
    Streamer(std::string_view in, bool pretty) : m_in(in), m_pretty(pretty) {
        // A first guess that grow() corrects when needed: 800 input bytes reserve 1664 for pretty
        // output, where indentation adds much, and 964 for compact output, where a number such as
        // 1e5 can still lengthen to 100000.0.
        m_out.reserve(in.size() + in.size() / (pretty ? 1 : 8) + 64);
    }

    std::optional<StreamedJson> run() {
        skipSpace();
        // The refusal of scalars has to stand here, because value() would accept one: it returns
        // true as soon as a value ends with no container open.
        if (m_p >= m_in.size() || (m_in[m_p] != '{' && m_in[m_p] != '[')) return std::nullopt;
        const bool topObject = m_in[m_p] == '{';
        if (!value()) return std::nullopt;
        // value() returns once the top-level container closed.
        skipSpace();
        // Whatever follows the closing bracket apart from blanks, such as a second document, is
        // refused.
        if (m_p != m_in.size()) return std::nullopt;
        return StreamedJson{m_out.take(), topObject, m_topCount};
    }

private:
    std::string_view m_in;
    bool m_pretty;
    std::size_t m_p = 0;
    Output m_out;
    std::vector<Frame> m_stack;
    // Name hashes of the open objects that have no set, innermost object last, so the end of the
    // list belongs to the object now being read.
    std::vector<std::uint64_t> m_keys;
    // Holds a decoded name; the view string() hands out may point here and lasts only until the
    // next name is read.
    std::string m_scratch;
    // Filled in when the outermost frame closes. An empty top-level container opens no frame and
    // leaves it 0.
    std::size_t m_topCount = 0;

    void skipSpace() {
        while (m_p < m_in.size()) {
            const char c = m_in[m_p];
            if (c != ' ' && c != '\n' && c != '\r' && c != '\t') return;
            ++m_p;
        }
    }

    void newline(std::size_t depth) {
        if (m_pretty) {
            m_out.put('\n');
            m_out.fill(depth * 2, ' ');
        }
    }

    // The whole document, iteratively: each loop turn reads one value, then closes what ends.
    bool value() {
        // A trailing comma needs no check of its own: after the comma in [1,] the next turn wants
        // a value, and a bracket that closes starts none.
        for (;;) {
            skipSpace();
            if (m_p >= m_in.size()) return false;
            const char c = m_in[m_p];
            bool opened = false;
            if (c == '{' || c == '[') {
                // Counts the containers already open, so the 5001st level is refused even if it is
                // empty.
                if (m_stack.size() >= std::size_t(kMaxJsonDepth)) return false;
                const bool object = c == '{';
                ++m_p;
                skipSpace();
                // An empty container is written without a line break and counts as a finished
                // value, so control goes straight on to the comma and bracket loop.
                if (m_p < m_in.size() && m_in[m_p] == (object ? '}' : ']')) {
                    ++m_p;
                    m_out.put(object ? "{}" : "[]");
                } else {
                    m_out.put(c);
                    Frame frame;
                    frame.object = object;
                    frame.count = 1;
                    frame.keysBegin = m_keys.size();
                    m_stack.push_back(std::move(frame));
                    newline(m_stack.size());
                    // The frame must be on the stack by now, since key() files the name under the
                    // innermost frame.
                    if (object && !key()) return false;
                    opened = true;
                }
            } else if (c == '"') {
                if (!string(nullptr)) return false;
            } else if (c == '-' || (c >= '0' && c <= '9')) {
                if (!number()) return false;
            } else if (!literal()) {
                return false;
            }
            // A container just opened has no finished value yet; the loop below would demand a
            // comma or bracket before its first element.
            if (opened) continue;
            // After a value: commas continue the container, brackets close it.
            for (;;) {
                if (m_stack.empty()) return true;
                skipSpace();
                if (m_p >= m_in.size()) return false;
                Frame& top = m_stack.back();
                const char d = m_in[m_p];
                if (d == ',') {
                    ++m_p;
                    m_out.put(',');
                    ++top.count;
                    newline(m_stack.size());
                    if (top.object && !key()) return false;
                    break;
                }
                if (d != (top.object ? '}' : ']')) return false;
                ++m_p;
                // Read before pop_back destroys the frame.
                if (m_stack.size() == 1) m_topCount = top.count;
                // Drops this object's names, so that the enclosing object's hashes are at the end
                // of the list again.
                if (top.object) m_keys.resize(top.keysBegin);
                m_stack.pop_back();
                // After the pop the depth is the parent's, which lines the closing bracket up with
                // the line that opened it.
                newline(m_stack.size());
                m_out.put(d);
            }
        }
    }

    // A member's name, its colon; false also for a name the object already has.
    bool key() {
        skipSpace();
        if (m_p >= m_in.size() || m_in[m_p] != '"') return false;
        std::string_view name;
        if (!string(&name)) return false;
        // Only the hash is kept, so the view may go stale when the scratch text is reused.
        const std::uint64_t hash = std::hash<std::string_view>{}(name);
        Frame& top = m_stack.back();
        const std::size_t count = m_keys.size() - top.keysBegin;
        if (top.bigKeys) {
            if (!top.bigKeys->insert(hash).second) return false;
        } else {
            // A matching hash sends the document to the tree, which settles it exactly.
            for (std::size_t i = top.keysBegin; i < m_keys.size(); ++i) {
                if (m_keys[i] == hash) return false;
            }
            // count leaves out the current name, so the 17th one makes the switch: the 16 stored
            // hashes move into a set and the new one joins them.
            if (count + 1 > kLinearKeys) {
                top.bigKeys = std::make_unique<std::unordered_set<std::uint64_t>>(m_keys.begin() + long(top.keysBegin),
                                                                                   m_keys.end());
                top.bigKeys->insert(hash);
                m_keys.resize(top.keysBegin);
            }
        }
        // Tested again because the branch above may just have created the set; the hash must not
        // go into both.
        if (!top.bigKeys) m_keys.push_back(hash);
        skipSpace();
        if (m_p >= m_in.size() || m_in[m_p] != ':') return false;
        ++m_p;
        m_out.put(m_pretty ? ": " : ":");
        return true;
    }

    static int hexDigit(char c) {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    }

    // Moves the cursor only when all four digits are good.
    bool hex4(unsigned& value) {
        if (m_p + 4 > m_in.size()) return false;
        value = 0;
        for (int i = 0; i < 4; ++i) {
            const int d = hexDigit(m_in[m_p + std::size_t(i)]);
            if (d < 0) return false;
            value = value * 16 + unsigned(d);
        }
        m_p += 4;
        return true;
    }

    // Length of a well-formed UTF-8 sequence starting at m_p (RFC 3629), 0 when ill-formed.
    std::size_t utf8Length() const {
        // Reading past the end gives 0, which is no continuation byte, so a sequence cut off by
        // the end of the input fails without a check of its own.
        const auto at = [&](std::size_t i) { return m_p + i < m_in.size() ? (unsigned char)m_in[m_p + i] : 0u; };
        const unsigned b0 = at(0);
        const auto cont = [&](std::size_t i, unsigned lo = 0x80, unsigned hi = 0xBF) {
            const unsigned b = at(i);
            return b >= lo && b <= hi;
        };
        // C0 and C1 could only begin overlong forms of ASCII; they and stray continuation bytes
        // reach the final return.
        if (b0 >= 0xC2 && b0 <= 0xDF) return cont(1) ? 2 : 0;
        // The raised lower bound bars overlong forms, as E0 80 80 would spell U+0000 in three
        // bytes. F0 below has the same reason.
        if (b0 == 0xE0) return cont(1, 0xA0) && cont(2) ? 3 : 0;
        if ((b0 >= 0xE1 && b0 <= 0xEC) || b0 == 0xEE || b0 == 0xEF) return cont(1) && cont(2) ? 3 : 0;
        // ED A0 and up would encode the surrogates U+D800 to U+DFFF.
        if (b0 == 0xED) return cont(1, 0x80, 0x9F) && cont(2) ? 3 : 0;
        if (b0 == 0xF0) return cont(1, 0x90) && cont(2) && cont(3) ? 4 : 0;
        if (b0 >= 0xF1 && b0 <= 0xF3) return cont(1) && cont(2) && cont(3) ? 4 : 0;
        // F4 90 and up would lie beyond U+10FFFF.
        if (b0 == 0xF4) return cont(1, 0x80, 0x8F) && cont(2) && cont(3) ? 4 : 0;
        return 0;
    }

    // Writes one decoded code point the way writeToolJson escapes it.
    void writeCodePoint(unsigned cp, std::string* decoded) {
        char buf[4];
        std::size_t n = 0;
        if (cp < 0x80) {
            buf[n++] = char(cp);
        } else if (cp < 0x800) {
            buf[n++] = char(0xC0 | (cp >> 6));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            buf[n++] = char(0xE0 | (cp >> 12));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        } else {
            buf[n++] = char(0xF0 | (cp >> 18));
            buf[n++] = char(0x80 | ((cp >> 12) & 0x3F));
            buf[n++] = char(0x80 | ((cp >> 6) & 0x3F));
            buf[n++] = char(0x80 | (cp & 0x3F));
        }
        if (decoded) decoded->append(buf, n);
        switch (cp) {
        case '"': m_out.put("\\\""); return;
        case '\\': m_out.put("\\\\"); return;
        case '\b': m_out.put("\\b"); return;
        case '\t': m_out.put("\\t"); return;
        case '\n': m_out.put("\\n"); return;
        case '\f': m_out.put("\\f"); return;
        case '\r': m_out.put("\\r"); return;
        default: break;
        }
        if (cp < 0x20) {
            static const char kHex[] = "0123456789abcdef";
            m_out.put("\\u00");
            m_out.put(kHex[cp >> 4]);
            m_out.put(kHex[cp & 0xF]);
            return;
        }
        m_out.put(buf, n);
    }

    // Copies a string literal; `name`, when given, receives its decoded text (a view into the
    // input when there were no escapes).
    bool string(std::string_view* name) {
        ++m_p;  // the opening quote
        m_out.put('"');
        const std::size_t start = m_p;
        // While this is false a name is simply the slice of input from start, and nothing is
        // copied for it.
        bool escaped = false;
        if (name) m_scratch.clear();
        for (;;) {
            // Plain ASCII runs are copied in one go.
            std::size_t run = m_p;
            while (run < m_in.size()) {
                const unsigned char c = (unsigned char)m_in[run];
                if (c == '"' || c == '\\' || c < 0x20 || c >= 0x80) break;
                ++run;
            }
            m_out.put(m_in.data() + m_p, run - m_p);
            if (name && escaped) m_scratch.append(m_in.data() + m_p, run - m_p);
            m_p = run;
            if (m_p >= m_in.size()) return false;
            const unsigned char c = (unsigned char)m_in[m_p];
            if (c == '"') {
                if (name) *name = escaped ? std::string_view(m_scratch) : m_in.substr(start, m_p - start);
                ++m_p;
                m_out.put('"');
                return true;
            }
            // JSON allows control characters in strings only as escapes.
            if (c < 0x20) return false;
            if (c >= 0x80) {
                const std::size_t n = utf8Length();
                if (n == 0) return false;
                m_out.put(m_in.data() + m_p, n);
                if (name && escaped) m_scratch.append(m_in.data() + m_p, n);
                m_p += n;
                continue;
            }
            // An escape: from here on a name is decoded into the scratch text.
            if (name && !escaped) {
                // The text before the first backslash goes in whole; later runs are appended piece
                // by piece.
                m_scratch.assign(m_in.data() + start, m_p - start);
                escaped = true;
            }
            if (m_p + 1 >= m_in.size()) return false;
            const char e = m_in[m_p + 1];
            m_p += 2;
            std::string* decoded = name ? &m_scratch : nullptr;
            switch (e) {
            case '"': writeCodePoint('"', decoded); break;
            case '\\': writeCodePoint('\\', decoded); break;
            case '/': writeCodePoint('/', decoded); break;
            case 'b': writeCodePoint('\b', decoded); break;
            case 'f': writeCodePoint('\f', decoded); break;
            case 'n': writeCodePoint('\n', decoded); break;
            case 'r': writeCodePoint('\r', decoded); break;
            case 't': writeCodePoint('\t', decoded); break;
            case 'u': {
                unsigned cp = 0;
                if (!hex4(cp)) return false;
                // A low surrogate may only come second in a pair.
                if (cp >= 0xDC00 && cp <= 0xDFFF) return false;
                if (cp >= 0xD800 && cp <= 0xDBFF) {
                    unsigned low = 0;
                    if (m_p + 2 > m_in.size() || m_in[m_p] != '\\' || m_in[m_p + 1] != 'u') return false;
                    m_p += 2;
                    if (!hex4(low) || low < 0xDC00 || low > 0xDFFF) return false;
                    // D83D and DE00 give 0x10000 + 0xF400 + 0x200, which is U+1F600.
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                }
                writeCodePoint(cp, decoded);
                break;
            }
            default: return false;
            }
        }
    }

    bool literal() {
        for (const std::string_view word : {std::string_view("true"), std::string_view("false"), std::string_view("null")}) {
            // Only the prefix is compared, so truex passes here and value() then refuses the x,
            // where it wants a comma or bracket. substr shortens itself near the end of the input.
            if (m_in.substr(m_p, word.size()) == word) {
                m_p += word.size();
                m_out.put(word);
                return true;
            }
        }
        return false;
    }

    // Checks the JSON grammar by hand before converting, since from_chars also takes forms JSON
    // forbids, such as 01 or a number ending in its point.
    bool number() {
        const std::size_t start = m_p;
        const auto digit = [&](std::size_t i) { return i < m_in.size() && m_in[i] >= '0' && m_in[i] <= '9'; };
        if (m_in[m_p] == '-') ++m_p;
        if (!digit(m_p)) return false;
        // A leading zero ends the integer part; for 01 the 1 is left over and value() refuses it.
        if (m_in[m_p] == '0') {
            ++m_p;
        } else {
            while (digit(m_p)) ++m_p;
        }
        bool integral = true;
        if (m_p < m_in.size() && m_in[m_p] == '.') {
            integral = false;
            ++m_p;
            if (!digit(m_p)) return false;
            while (digit(m_p)) ++m_p;
        }
        if (m_p < m_in.size() && (m_in[m_p] == 'e' || m_in[m_p] == 'E')) {
            integral = false;
            ++m_p;
            if (m_p < m_in.size() && (m_in[m_p] == '+' || m_in[m_p] == '-')) ++m_p;
            if (!digit(m_p)) return false;
            while (digit(m_p)) ++m_p;
        }
        const char* first = m_in.data() + start;
        const char* last = m_in.data() + m_p;
        if (integral) {
            // Integers print back as read, except that -0 is 0; beyond 64 bits the tree decides.
            std::errc ec;
            // Each sign has its own type, so integers from -9223372036854775808 to
            // 18446744073709551615 are accepted.
            if (*first == '-') {
                std::int64_t v = 0;
                ec = std::from_chars(first, last, v).ec;
                if (ec == std::errc() && v == 0) {
                    m_out.put('0');
                    return true;
                }
            } else {
                std::uint64_t v = 0;
                ec = std::from_chars(first, last, v).ec;
            }
            if (ec != std::errc()) return false;
            // The grammar has ruled out a plus sign and leading zeros, so the source text can be
            // copied as it stands.
            m_out.put(first, std::size_t(last - first));
            return true;
        }
        double v = 0;
        const auto r = std::from_chars(first, last, v);
        // An overflow such as 1e999 is reported as out of range and refused.
        if (r.ec != std::errc() || r.ptr != last) return false;
        const NumberText t = ecmaNumber(v);
        m_out.put(t.text, t.size);
        // A result of only digits and a sign would read back as an integer, so 1.0, printed as 1,
        // gets its .0 back; 1e+21 contains an e and stays as it is.
        if (std::string_view(t.text, t.size).find_first_not_of("-0123456789") == std::string_view::npos) {
            m_out.put(".0", 2);
        }
        return true;
    }
};

}  // namespace

// The input need only live for the call, as the result owns its text.
std::optional<StreamedJson> streamFormatJson(std::string_view input, bool pretty) {
    return Streamer(input, pretty).run();
}

}  // namespace vantory
