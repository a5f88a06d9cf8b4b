#include "features/ittools/domain/it_tool_codecs.h"

#include "core/crypto/digest.h"
#include "core/crypto/secure_random.h"
#include "features/ittools/domain/it_tool_json_stream.h"
#include "features/ittools/domain/it_tool_jwt_sign.h"

#include <QDateTime>
#include <QStringDecoder>
#include <QUrl>

#include <charconv>
#include <cmath>
#include <cstring>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// The message travels as UTF-8 in a std::string. Since this never returns, callers need no return
// value after it.
[[noreturn]] void fail(const QString& message) { throw ToolError(message.toStdString()); }

}  // namespace

std::optional<QString> decodeUtf8Strict(const QByteArray& bytes) {
    // Stateless makes a sequence cut off at the end an error; a stateful decoder would keep it and
    // wait for more bytes.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a lazy object, and the conversion to QString is what runs it. With auto
    // here, hasError() would be asked before anything was decoded.
    QString text = decoder.decode(bytes);
    if (decoder.hasError()) {
        return std::nullopt;
    }
    return text;
}

// --- Base64 -------------------------------------------------------------------------------

QString base64Encode(const QString& text) { return QString::fromLatin1(text.toUtf8().toBase64()); }

QByteArray base64DecodeBytes(const QString& input, bool requirePadding) {
    QString text = input;
    // Accepts padding that was percent-escaped in a URL, in either case. Positions in later
    // messages count from zero in the text after this replacement.
    text.replace(u"%3D"_s, u"="_s, Qt::CaseInsensitive);
    if (!requirePadding) {
        // "YQ" becomes "YQ==". A length such as 5 would need three signs, and the first of those
        // is then refused by the position check below.
        while (text.size() % 4 != 0) {
            text.append(u'=');
        }
    }
    if (text.size() % 4 != 0) {
        fail(u"Base64 长度无效（需要补齐 = 填充）。"_s);
    }
    QByteArray out;
    out.reserve(text.size() / 4 * 3);
    quint32 buffer = 0;
    int bits = 0;
    int padding = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text.at(i).unicode();
        int value = -1;
        // The standard and the URL-safe alphabet are both read, even mixed in one text.
        if (c >= u'A' && c <= u'Z') value = c - u'A';
        else if (c >= u'a' && c <= u'z') value = c - u'a' + 26;
        else if (c >= u'0' && c <= u'9') value = c - u'0' + 52;
        else if (c == u'+' || c == u'-') value = 62;
        else if (c == u'/' || c == u'_') value = 63;
        else if (c == u'=') {
            // Padding only in the last two places of the last quantum.
            if (i < text.size() - 2) {
                fail(u"Base64 填充位置无效（位置 %1）。"_s.arg(i));
            }
            ++padding;
            continue;
        }
        // Also refuses data after padding: "YQ=A" fails at position 3. Spaces and line breaks
        // count as invalid characters.
        if (value < 0 || padding > 0) {
            fail(u"Base64 含有无效字符（位置 %1）。"_s.arg(i));
        }
        buffer = (buffer << 6) | quint32(value);
        bits += 6;
        if (bits >= 8) {
            bits -= 8;
            // Bits already written stay in the buffer until they shift out of its 32; the mask
            // keeps them out of this byte.
            out.append(char((buffer >> bits) & 0xFF));
        }
    }
    if (padding > 2) {
        fail(u"Base64 填充无效。"_s);
    }
    return out;
}

QString base64Decode(const QString& text) {
    // Strict decoding turns binary content into an error instead of text full of replacement
    // characters.
    const std::optional<QString> decoded = decodeUtf8Strict(base64DecodeBytes(text));
    if (!decoded) {
        fail(u"解码结果不是有效的 UTF-8 文本。"_s);
    }
    return *decoded;
}

QByteArray base64UrlEncode(const QByteArray& bytes) {
    // This is the form JWT segments use: '-' and '_' for '+' and '/', and no trailing equals
    // signs.
    return bytes.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals);
}

// --- URL ----------------------------------------------------------------------------------

UrlMode urlModeFromText(const QString& text) {
    if (text == u"full") return UrlMode::full;
    if (text == u"query") return UrlMode::query;
    // An unknown name falls back to component, the mode that escapes the most URL delimiters along
    // with full's separators.
    return UrlMode::component;
}

QString urlModeLabel(UrlMode mode) {
    switch (mode) {
    case UrlMode::full: return u"完整 URL"_s;
    case UrlMode::query: return u"Query 参数"_s;
    case UrlMode::component: break;
    }
    return u"URL 组件"_s;
}

QString urlEncode(const QString& text, UrlMode mode) {
    // Qt keeps A-Z a-z 0-9 - . _ ~ and writes upper-case hex; the rest of each mode's kept set
    // is added here.
    QByteArray kept;
    // The component and full sets match JavaScript's encodeURIComponent and encodeURI.
    switch (mode) {
    case UrlMode::component: kept = "!*'()"; break;
    case UrlMode::full: kept = "!*'();/?:@&=+$,#"; break;
    case UrlMode::query: kept = " "; break;
    }
    QByteArray encoded = QUrl::toPercentEncoding(text, kept);
    if (mode == UrlMode::query) {
        // Spaces were kept for this step. A plus in the input is already %2B by now, so the two
        // stay distinct: "a b+c" gives "a+b%2Bc".
        encoded.replace(' ', '+');
    }
    return QString::fromLatin1(encoded);
}

QString urlDecode(const QString& text, UrlMode mode) {
    // Text with nothing to decode is returned untouched. A non-ASCII character clears the flag as
    // well, so that the loop below can refuse it with its position.
    bool plain = true;
    for (const QChar c : text) {
        if (c == u'%' || c.unicode() > 0x7F || (mode == UrlMode::query && c == u'+')) {
            plain = false;
            break;
        }
    }
    if (plain) {
        return text;
    }
    // Bytes are gathered first and decoded together, because one character may span several
    // escapes, as the three of %E4%BD%A0 do.
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.unicode() > 0x7F) {
            fail(u"URI malformed: 位置 %1 含有未编码的非 ASCII 字符。"_s.arg(i));
        }
        if (c == u'%') {
            const auto hexValue = [](QChar h) {
                const char16_t u = h.unicode();
                if (u >= u'0' && u <= u'9') return int(u - u'0');
                if (u >= u'a' && u <= u'f') return int(u - u'a' + 10);
                if (u >= u'A' && u <= u'F') return int(u - u'A' + 10);
                return -1;
            };
            // The bounds checks turn an escape cut off at the end, such as "%4", into -1 and so
            // into the error below.
            const int high = i + 1 < text.size() ? hexValue(text.at(i + 1)) : -1;
            const int low = i + 2 < text.size() ? hexValue(text.at(i + 2)) : -1;
            if (high < 0 || low < 0) {
                fail(u"URI malformed: 位置 %1 的 % 后需要两位十六进制数字。"_s.arg(i));
            }
            // "%2F" gives 2 * 16 + 15 = 47, a slash. The two digits are then skipped here and the
            // percent sign by the loop.
            const int value = high * 16 + low;
            bytes.append(char(value));
            i += 2;
        } else if (c == u'+' && mode == UrlMode::query) {
            bytes.append(' ');
        } else {
            bytes.append(char(c.unicode()));
        }
    }
    const std::optional<QString> decoded = decodeUtf8Strict(bytes);
    if (!decoded) {
        fail(u"URI malformed: 解码后的字节不是有效的 UTF-8。"_s);
    }
    return *decoded;
}

// --- UUID ---------------------------------------------------------------------------------

namespace {

QString formatUuid(const QByteArray& b) {
    const QString hex = QString::fromLatin1(b.toHex());
    // Sixteen bytes are 32 hex digits, grouped 8-4-4-4-12.
    return hex.mid(0, 8) + u'-' + hex.mid(8, 4) + u'-' + hex.mid(12, 4) + u'-' + hex.mid(16, 4) + u'-' + hex.mid(20);
}

}  // namespace

QString uuidV4() {
    QByteArray b = SecureRandom::bytes(16);
    // The high half of byte 6 is the version and the low half stays random: 0xB7 becomes 0x47.
    b[6] = char((uchar(b[6]) & 0x0F) | 0x40);
    // The top two bits of byte 8 are the variant, binary 10: 0xE5 becomes 0xA5.
    b[8] = char((uchar(b[8]) & 0x3F) | 0x80);
    return formatUuid(b);
}

QString uuidV7(qint64 unixMillis) {
    QByteArray b = SecureRandom::bytes(16);
    // The time field of a v7 UUID has 48 bits; higher bits are cut off.
    const quint64 ms = quint64(unixMillis) & 0xFFFFFFFFFFFFull;
    for (int i = 0; i < 6; ++i) {
        // Most significant byte first, with shifts from 40 down to 0, so that the written ids sort
        // by time. Ids of the same millisecond are in random order.
        b[i] = char((ms >> (8 * (5 - i))) & 0xFF);
    }
    b[6] = char((uchar(b[6]) & 0x0F) | 0x70);
    b[8] = char((uchar(b[8]) & 0x3F) | 0x80);
    return formatUuid(b);
}

// --- JSON ---------------------------------------------------------------------------------

namespace {

void writeString(std::string& out, const std::string& s) {
    out += '"';
    for (size_t i = 0; i < s.size(); ++i) {
        const unsigned char c = uchar(s[i]);
        // A lone surrogate, held as its three generalised UTF-8 bytes (which valid UTF-8 never
        // has), is written as its escape.
        if (c == 0xED && i + 2 < s.size() && uchar(s[i + 1]) >= 0xA0) {
            char esc[8];
            std::snprintf(esc, sizeof esc, "\\u%04x", 0xD000 | ((uchar(s[i + 1]) & 0x3F) << 6) | (uchar(s[i + 2]) & 0x3F));
            out += esc;
            i += 2;
            continue;
        }
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\f': out += "\\f"; break;
        case '\r': out += "\\r"; break;
        default:
            if (c < 0x20) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += char(c);
            }
        }
    }
    out += '"';
}

void writeValue(std::string& out, const Json& v, bool pretty, int depth) {
    const auto newline = [&](int d) {
        if (pretty) {
            out += '\n';
            out.append(size_t(d) * 2, ' ');
        }
    };
    switch (v.type()) {
    case Json::value_t::object: {
        // Without this, pretty output would put a line break between the braces of an empty
        // object.
        if (v.empty()) {
            out += "{}";
            return;
        }
        out += '{';
        bool first = true;
        for (const auto& [key, item] : v.items()) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            writeString(out, key);
            out += pretty ? ": " : ":";
            writeValue(out, item, pretty, depth + 1);
        }
        // Back at the parent's depth, so the closing brace lines up with the line that opened it.
        newline(depth);
        out += '}';
        return;
    }
    case Json::value_t::array: {
        if (v.empty()) {
            out += "[]";
            return;
        }
        out += '[';
        bool first = true;
        for (const Json& item : v) {
            if (!first) out += ',';
            first = false;
            newline(depth + 1);
            writeValue(out, item, pretty, depth + 1);
        }
        newline(depth);
        out += ']';
        return;
    }
    case Json::value_t::string: writeString(out, v.get_ref<const std::string&>()); return;
    case Json::value_t::number_float: {
        const size_t before = out.size();
        appendEcmaNumber(out, v.get<double>());
        // Keeps a float recognisable as one: a value written as "1" becomes "1.0", while "1e+21"
        // already shows it by its letter. The search starts at this number, not at the text before
        // it.
        if (out.find_first_not_of("-0123456789", before) == std::string::npos) {
            out += ".0";
        }
        return;
    }
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: {
        char buf[32];
        // Unsigned values need their own branch, as those above the signed 64-bit maximum would
        // come out negative. to_chars writes no terminator, hence the append up to end.
        const auto [end, ec] = v.is_number_unsigned() ? std::to_chars(buf, buf + sizeof buf, v.get<std::uint64_t>())
                                                      : std::to_chars(buf, buf + sizeof buf, v.get<std::int64_t>());
        out.append(buf, end);
        return;
    }
    case Json::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Json::value_t::null: out += "null"; return;
    default: out += v.dump(); return;
    }
}

// nlohmann keeps the first place of a repeated key but its last value only when the parser
// overwrites in place; this callback-free parse does exactly that for ordered_json.
QString structureOf(const Json& v) {
    switch (v.type()) {
    case Json::value_t::object: return u"对象 / %1 个键"_s.arg(v.size());
    case Json::value_t::array: return u"数组 / %1 项"_s.arg(v.size());
    // Counts UTF-16 units, so a character outside the basic plane counts as two.
    case Json::value_t::string: return u"字符串 / %1 个字符"_s.arg(toQString(v.get<std::string>()).size());
    case Json::value_t::boolean: return u"布尔值"_s;
    case Json::value_t::null: return u"null"_s;
    default: return u"数字"_s;
    }
}

// JSON has no spelling for infinity or NaN, so one such number anywhere in the tree is enough to
// refuse it.
bool hasNonFinite(const Json& v) {
    if (v.is_number_float()) {
        return !std::isfinite(v.get<double>());
    }
    if (v.is_structured()) {
        for (const Json& item : v) {
            if (hasNonFinite(item)) return true;
        }
    }
    return false;
}

}  // namespace

namespace {

// Writing a tree back recurses once per level, so depth is bounded before the tree is built.
void checkDepth(const std::string& text) {
    int depth = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (inString) {
            // Skips the escaped character, so that an escaped quote does not end the string and
            // brackets after it are not counted.
            if (c == '\\') ++i;
            else if (c == '"') inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            if (++depth > kMaxJsonDepth) fail(u"JSON 嵌套超过 %1 层，无法处理。"_s.arg(kMaxJsonDepth));
        } else if (c == ']' || c == '}') {
            // The count may go below zero in malformed text; reporting that is left to the parser.
            --depth;
        }
    }
}

Json parseJsonText(const std::string& text) {
    // Must come before parsing, since the limit protects the recursive functions that later walk
    // the tree.
    checkDepth(text);
    Json value;
    try {
        value = Json::parse(text);
    } catch (const Json::exception& e) {
        // Syntax errors name their line and column; out-of-range numbers (1e400) their text.
        fail(toQString(e.what()));
    }
    if (hasNonFinite(value)) {
        fail(u"数字超出可表示的范围。"_s);
    }
    return value;
}

}  // namespace

namespace {

// Declared early because parseToolJson needs it before the definition further down, which sits
// beside its constants.
std::pair<std::string, int> standInLoneSurrogates(const std::string& text);

// Rewrites the stand-ins of lone surrogates as the surrogates' generalised UTF-8 bytes, keys
// included, so that the written text shows them as escapes.
void standInsToSurrogates(Json& value) {
    const auto convert = [](const std::string& text) {
        std::string out;
        out.reserve(text.size());
        for (size_t i = 0; i < text.size(); ++i) {
            // These byte ranges are the UTF-8 form of U+10F000 to U+10F7FF. F4 8F 80 80 yields
            // 0xD800, written as ED A0 80, the form that writeString turns into an escape.
            if (uchar(text[i]) == 0xF4 && i + 3 < text.size() && uchar(text[i + 1]) == 0x8F && uchar(text[i + 2]) <= 0x9F) {
                const unsigned cp = 0xD800 + (((uchar(text[i + 2]) & 0x3F) << 6) | (uchar(text[i + 3]) & 0x3F));
                out += char(0xE0 | (cp >> 12));
                out += char(0x80 | ((cp >> 6) & 0x3F));
                out += char(0x80 | (cp & 0x3F));
                i += 3;
            } else {
                out += text[i];
            }
        }
        return out;
    };
    if (value.is_string()) {
        value = convert(value.get<std::string>());
    } else if (value.is_array()) {
        for (Json& item : value) standInsToSurrogates(item);
    } else if (value.is_object()) {
        // Keys cannot be changed in place, so the object is built anew, member by member in its
        // present order. Each item is converted before it is moved over.
        Json rebuilt = Json::object();
        for (auto& [key, item] : value.items()) {
            standInsToSurrogates(item);
            rebuilt[convert(key)] = std::move(item);
        }
        value = std::move(rebuilt);
    }
}

}  // namespace

Json parseToolJson(const QString& input) {
    const auto [text, standIns] = standInLoneSurrogates(input.toStdString());
    Json value = parseJsonText(text);
    // The strings may now hold bytes that are not valid UTF-8. Write such a tree with
    // writeToolJson; the library's own dump() throws on them by default.
    if (standIns > 0) standInsToSurrogates(value);
    return value;
}

std::string writeToolJson(const Json& value, bool pretty, size_t expectedSize) {
    std::string out;
    // One allocation up front: growing a multi-megabyte text step by step costs more than
    // writing it.
    out.reserve(expectedSize);
    writeValue(out, value, pretty, 0);
    return out;
}

namespace {

JsonResult formatJsonText(const std::string& text, bool pretty);

// JSON text may escape a lone surrogate ("\ud800"), as JavaScript and python read and write it;
// UTF-8 cannot hold one. Each is read as a stand-in from a private-use block and written back
// as its escape. Text that already holds a stand-in keeps the parser's refusal.
constexpr unsigned kStandInBase = 0x10F000;  // stands for U+D800; up to U+10F7FF for U+DFFF

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

std::optional<unsigned> escapeAt(const std::string& text, size_t i) {
    // Needs six characters from i on, so a position at or past the end is answered here too.
    if (i + 6 > text.size() || text[i] != '\\' || text[i + 1] != 'u') return std::nullopt;
    unsigned cp = 0;
    for (size_t k = i + 2; k < i + 6; ++k) {
        const int d = hexDigit(text[k]);
        if (d < 0) return std::nullopt;
        cp = cp * 16 + unsigned(d);
    }
    return cp;
}

bool isStandIn(unsigned cp) { return cp >= kStandInBase && cp < kStandInBase + 0x800; }

// The text with each lone surrogate escape replaced by its stand-in's escape pair, and the
// count of replacements (0 when there was none, or when the text already holds a stand-in).
std::pair<std::string, int> standInLoneSurrogates(const std::string& text) {
    // Most documents hold no surrogate escape at all: they are passed on without a copy.
    const auto surrogateEscape = [&](size_t at) {
        return at + 3 < text.size() && (text[at + 2] == 'd' || text[at + 2] == 'D') &&
               std::strchr("89abcdefABCDEF", text[at + 3]) != nullptr && text[at + 3] != '\0';
    };
    bool any = false;
    for (size_t at = text.find("\\u"); at != std::string::npos && !any; at = text.find("\\u", at + 1)) any = surrogateEscape(at);
    if (!any) return {text, 0};
    std::string out;
    out.reserve(text.size() + 64);
    int replaced = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = uchar(text[i]);
        if (c == 0xF4 && i + 2 < text.size() && uchar(text[i + 1]) == 0x8F && uchar(text[i + 2]) >= 0x80 &&
            uchar(text[i + 2]) <= 0x9F) {
            return {text, 0};  // a stand-in written out
        }
        // Backslashes matter inside strings alone; elsewhere the text is copied as it is and left
        // for the parser to judge.
        if (!inString || c != '\\') {
            if (c == '"') inString = !inString;
            out += char(c);
            continue;
        }
        const std::optional<unsigned> cp = escapeAt(text, i);
        if (!cp || *cp < 0xD800 || *cp > 0xDFFF) {
            // Any other escape, copied whole so that an escaped quote never ends the string.
            out.append(text, i, cp ? 6 : 2);
            i += cp ? 5 : 1;
            continue;
        }
        if (*cp <= 0xDBFF) {
            const std::optional<unsigned> low = escapeAt(text, i + 6);
            if (low && *low >= 0xDC00 && *low <= 0xDFFF) {
                if (isStandIn(0x10000 + ((*cp - 0xD800) << 10) + (*low - 0xDC00))) return {text, 0};
                out.append(text, i, 12);
                i += 11;
                continue;
            }
        }
        const unsigned standIn = kStandInBase + (*cp - 0xD800) - 0x10000;
        char pair[13];
        std::snprintf(pair, sizeof pair, "\\u%04x\\u%04x", 0xD800 + (standIn >> 10), 0xDC00 + (standIn & 0x3FF));
        out.append(pair, 12);
        ++replaced;
        i += 5;
    }
    return replaced > 0 ? std::pair{std::move(out), replaced} : std::pair{text, 0};
}

// Writes each stand-in of the formatted text back as the escape of its lone surrogate.
std::string restoreLoneSurrogates(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        if (uchar(text[i]) == 0xF4 && i + 3 < text.size() && uchar(text[i + 1]) == 0x8F && uchar(text[i + 2]) <= 0x9F) {
            const unsigned cp = ((uchar(text[i + 2]) & 0x3F) << 6) | (uchar(text[i + 3]) & 0x3F);
            char escape[7];
            std::snprintf(escape, sizeof escape, "\\u%04x", 0xD800 + cp);
            out.append(escape, 6);
            i += 3;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace

JsonResult formatJson(const QString& input, bool pretty) {
    const auto [text, standIns] = standInLoneSurrogates(input.toStdString());
    if (standIns > 0) {
        JsonResult result = formatJsonText(text, pretty);
        result.text = toQString(restoreLoneSurrogates(toStdString(result.text)));
        // A stand-in is two UTF-16 units where its surrogate is one.
        if (result.structure.startsWith(u"字符串"_s)) {
            const Json value = Json::parse(text);
            result.structure = u"字符串 / %1 个字符"_s.arg(toQString(value.get<std::string>()).size() - standIns);
        }
        return result;
    }
    return formatJsonText(text, pretty);
}

namespace {

JsonResult formatJsonText(const std::string& text, bool pretty) {
    // One pass without a tree serves nearly every document; the tree settles the rest (errors,
    // repeated keys, huge numbers, a scalar at the top) with the same output.
    if (std::optional<StreamedJson> streamed = streamFormatJson(text, pretty)) {
        return {toQString(streamed->text), streamed->object ? u"对象 / %1 个键"_s.arg(streamed->members)
                                                            : u"数组 / %1 项"_s.arg(streamed->members)};
    }
    // Parse errors are thrown from here, so the one-pass formatter need not word them.
    const Json value = parseJsonText(text);
    // An estimate for the reservation; a wrong one costs time and does not change the output.
    const size_t expected = text.size() * (pretty ? 2 : 1) + 16;
    return {toQString(writeToolJson(value, pretty, expected)), structureOf(value)};
}

}  // namespace

// --- Hash ---------------------------------------------------------------------------------

std::optional<QString> digestOf(const QString& mode, const QString& input) {
    DigestAlgorithm algorithm;
    if (mode == u"md5") algorithm = DigestAlgorithm::Md5;
    else if (mode == u"sha1") algorithm = DigestAlgorithm::Sha1;
    else if (mode == u"sha256") algorithm = DigestAlgorithm::Sha256;
    else if (mode == u"sha512") algorithm = DigestAlgorithm::Sha512;
    else return std::nullopt;
    // The digest covers the UTF-8 bytes. Mode names must match exactly, so "MD5" would have given
    // nothing.
    return digestHex(algorithm, input.toUtf8());
}

void checkBcryptPassword(const QString& password) {
    // The limit counts UTF-8 bytes, not characters: 24 Chinese characters of three bytes each fit,
    // and 25 make 75 and fail.
    if (password.toUtf8().size() > 72) {
        fail(u"Password is too long (The length should be less than or equal to 72)"_s);
    }
}

int checkBcryptHash(const QString& hash) {
    // Checked in the order the salt is read: length, version, revision, rounds, alphabet.
    if (hash.size() < 28) fail(u"Invalid salt length (The length should be greater than or equal to 28)"_s);
    if (hash.at(0) != u'$' || hash.at(1) != u'2') fail(u"Invalid salt version"_s);
    qsizetype offset = 3;
    if (hash.at(2) != u'$') {
        const QChar revision = hash.at(2);
        if ((revision != u'a' && revision != u'b' && revision != u'y') || hash.at(3) != u'$') {
            fail(u"Invalid salt revision"_s);
        }
        offset = 4;
    }
    // Catches a third digit: in "$2b$100" the character here is '0', which sorts after the dollar
    // sign.
    if (hash.at(offset + 2) > u'$') fail(u"Missing salt rounds"_s);
    bool ok = false;
    const int rounds = hash.mid(offset, 2).toInt(&ok, 10);
    // toInt alone would accept a sign, as in "+5", so both places are checked for digits.
    if (!ok || !hash.at(offset).isDigit() || !hash.at(offset + 1).isDigit()) fail(u"Missing salt rounds"_s);
    if (rounds < 4 || rounds > 31) fail(u"Invalid rounds (min: 4, max: 31)"_s);
    // Only the 22 salt characters are read; what follows is compared with the new hash, so a
    // hash cut short or run long is a mismatch rather than a refusal.
    const QString salt = hash.mid(offset + 3, 22);
    // With a revision letter the salt starts at 7, so a hash of 28 characters leaves 21 and is
    // refused here.
    if (salt.size() != 22) fail(u"Invalid salt"_s);
    for (const QChar c : salt) {
        const char16_t u = c.unicode();
        const bool valid = (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z') || (u >= u'0' && u <= u'9') ||
                           u == u'.' || u == u'/';
        if (!valid) fail(u"Invalid salt"_s);
    }
    return rounds;
}

// --- JWT ----------------------------------------------------------------------------------

namespace {

Json decodeJwtJsonObject(const QString& text, const QString& label) {
    const Json value = parseToolJson(text);
    if (!value.is_object()) {
        fail(label + u" 必须是 JSON 对象。"_s);
    }
    return value;
}

Json decodeJwtSegment(const QString& segment, const QString& label) {
    // JWT segments normally come without padding, so it is filled in instead of demanded.
    const std::optional<QString> text = decodeUtf8Strict(base64DecodeBytes(segment, false));
    if (!text) {
        fail(label + u" 不是有效的 UTF-8 文本。"_s);
    }
    return decodeJwtJsonObject(*text, label);
}

QString pretty(const Json& value) { return toQString(writeToolJson(value, true)); }

}  // namespace

namespace {

QString unsupportedAlgorithm() { return QStringView(kSupportedJwsAlgorithms).toString(); }

// The header's algorithm the way generating reads it: missing or null is HS256, text is
// trimmed and upper-cased, anything else fails.
QString jwtAlgorithmOf(const Json& header) {
    // The contains test must come first, because reading a missing key of a const object is not
    // allowed.
    if (!header.contains("alg") || header["alg"].is_null()) return u"HS256"_s;
    if (!header["alg"].is_string()) fail(unsupportedAlgorithm());
    return toQString(header["alg"].get<std::string>()).trimmed().toUpper();
}

// Only a three-part compact token whose signature decodes can pass; an unsigned (alg=none)
// token never does.
bool jwtSignatureValid(const QStringList& parts, const QString& alg, const QString& key) {
    // An algorithm that cannot be checked throws and becomes a message, while a signature that is
    // absent or undecodable is a plain false.
    if (alg != u"NONE" && !isSupportedJwsAlgorithm(alg)) {
        fail(unsupportedAlgorithm());
    }
    if (alg == u"NONE" || parts.size() != 3) return false;
    QByteArray signature;
    try {
        signature = base64DecodeBytes(parts.at(2), false);
    } catch (const ToolError&) {
        return false;
    }
    // Verifies over the segments as received. Writing the decoded JSON again could change spacing
    // or escapes, and the signature would no longer match.
    return verifyJws(alg, (parts.at(0) + u'.' + parts.at(1)).toUtf8(), signature, key);
}

}  // namespace

JwtParsed parseJwt(const QString& input, const QString& key) {
    const QString token = input.trimmed();
    if (token.isEmpty()) fail(u"请输入 JWT。"_s);
    const QStringList parts = token.split(u'.');
    // Two segments are enough to show a token; the third is needed just for the signature check.
    if (parts.size() < 2) fail(u"JWT 至少需要 header.payload 两段。"_s);
    const Json header = decodeJwtSegment(parts.at(0), u"Header"_s);
    const Json payload = decodeJwtSegment(parts.at(1), u"Payload"_s);
    // Stays "n/a" when exp is missing or is not a number, which does not stop the token from being
    // shown.
    QString expiry = u"n/a"_s;
    if (payload.contains("exp") && payload["exp"].is_number()) {
        const double seconds = std::trunc(payload["exp"].get<double>());
        // Tested before the conversion, since casting a double outside the range of qint64 is
        // undefined. The bound is 100 million days either side of 1970, the range of a JavaScript
        // date.
        if (std::fabs(seconds) > 8.64e12) fail(u"exp 超出可表示的时间范围。"_s);
        expiry = QDateTime::fromMSecsSinceEpoch(qint64(seconds) * 1000)
                     .toLocalTime()
                     .toString(u"yyyy-MM-dd HH:mm:ss.zzz"_s);
    }
    JwtParsed out;
    out.header = pretty(header);
    out.payload = pretty(payload);
    out.segments = int(parts.size());
    out.output = u"Header\n"_s + out.header + u"\n\nPayload\n"_s + out.payload + u"\n\nexp(local): "_s + expiry;
    // Without a key, signatureValid stays unset, which differs from false: nothing was checked.
    if (!key.isEmpty()) {
        // A key that does not fit the token (say an HS secret left in the field for an RS256
        // token) is reported in the verdict; the token is still shown.
        QString alg;
        // If reading the algorithm throws, alg is still empty and the brackets are left out of the
        // line below.
        QString verdict;
        try {
            alg = jwtAlgorithmOf(header);
            out.signatureValid = jwtSignatureValid(parts, alg, key);
            verdict = *out.signatureValid ? u"通过"_s : u"未通过"_s;
        } catch (const ToolError& e) {
            verdict = u"无法校验，"_s + e.message();
        }
        out.output += u"\n\n签名校验"_s + (alg.isEmpty() ? QString() : u"（%1）"_s.arg(alg)) + u"："_s + verdict;
    }
    return out;
}

JwtGenerated generateJwt(const QString& headerText, const QString& payloadText, const QString& secret) {
    const QString headerInput = headerText.trimmed();
    const QString payloadInput = payloadText.trimmed();
    if (headerInput.isEmpty() || payloadInput.isEmpty()) fail(u"请输入 Header 和 Payload JSON。"_s);
    Json header = decodeJwtJsonObject(headerInput, u"Header"_s);
    const Json payload = decodeJwtJsonObject(payloadInput, u"Payload"_s);
    // A typ given by the user is kept, even if it is not "JWT".
    if (!header.contains("typ")) {
        header["typ"] = "JWT";
    }
    // Uses the same reading as parseJwt, so generating and checking agree on the algorithm.
    const QString alg = jwtAlgorithmOf(header);
    if (alg != u"NONE" && !isSupportedJwsAlgorithm(alg)) fail(unsupportedAlgorithm());
    // The signature covers exactly these bytes, compact JSON in Base64url, so the token must reuse
    // them and not encode the objects again.
    const QByteArray signingInput = base64UrlEncode(QByteArray::fromStdString(writeToolJson(header, false))) + '.' +
                                    base64UrlEncode(QByteArray::fromStdString(writeToolJson(payload, false)));
    QByteArray token;
    if (alg == u"NONE") {
        // The closing dot leaves an empty third segment, so an unsigned token still splits into
        // three parts.
        token = signingInput + '.';
    } else {
        token = signingInput + '.' + base64UrlEncode(signJws(alg, signingInput, secret));
    }
    JwtGenerated out;
    out.token = QString::fromLatin1(token);
    out.alg = alg;
    // Shows the header as it was signed, with an added typ included.
    out.header = pretty(header);
    out.payload = pretty(payload);
    out.output = u"Token\n"_s + out.token + u"\n\nHeader\n"_s + out.header + u"\n\nPayload\n"_s + out.payload;
    return out;
}

}  // namespace vantory
