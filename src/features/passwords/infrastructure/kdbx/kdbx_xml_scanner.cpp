#include "features/passwords/infrastructure/kdbx/kdbx_xml_scanner.h"

#include <algorithm>
#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace vantory::kdbx::detail {

namespace {

constexpr std::size_t kNone = std::size_t(-1);

bool isBlank(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

constexpr bool isNameStart(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || c >= 0x80;
}

constexpr std::array<bool, 256> kNameChars = [] {
    std::array<bool, 256> t{};
    for (int c = 0; c < 256; ++c) {
        const auto b = static_cast<unsigned char>(c);
        t[std::size_t(c)] = isNameStart(b) || (b >= '0' && b <= '9') || b == '-' || b == '.';
    }
    return t;
}();

bool isNameChar(unsigned char c) { return kNameChars[c]; }

// Characters XML 1.0 allows.
bool isXmlChar(std::uint32_t c) {
    return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
           (c >= 0x10000 && c <= 0x10FFFF);
}

// The offset of the first byte that is not well-formed UTF-8 or not an XML character, or
// kNone; encoding tells which of the two it is.
std::size_t firstInvalid(const unsigned char* d, std::size_t n, bool& encoding) {
    // ASCII that XML allows (tab, line ends, printable), which is nearly every byte.
    static constexpr auto plain = [] {
        std::array<bool, 256> table{};
        for (int c = 0x20; c < 0x80; ++c) table[std::size_t(c)] = true;
        table['\t'] = table['\n'] = table['\r'] = true;
        return table;
    }();
    std::size_t i = 0;
    while (i < n) {
#if defined(__SSE2__)
        // Sixteen bytes at a time while they are all plain: none below 0x20 but layout, and
        // none from 0x80 on (which a signed compare also sees as below 0x20).
        const __m128i space = _mm_set1_epi8(0x20);
        const __m128i tab = _mm_set1_epi8('\t');
        const __m128i lf = _mm_set1_epi8('\n');
        const __m128i cr = _mm_set1_epi8('\r');
        while (n - i >= 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
            const __m128i layout = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, tab), _mm_cmpeq_epi8(v, lf)), _mm_cmpeq_epi8(v, cr));
            if (_mm_movemask_epi8(_mm_andnot_si128(layout, _mm_cmplt_epi8(v, space))) != 0) {
                break;
            }
            i += 16;
        }
#endif
        while (i < n && plain[d[i]]) {
            ++i;
        }
        if (i == n) {
            break;
        }
        const unsigned char c = d[i];
        if (c < 0x80) {
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r') {
                encoding = false;
                return i;
            }
            ++i;
            continue;
        }
        std::size_t length = 0;
        std::uint32_t cp = 0;
        if (c >= 0xC2 && c <= 0xDF) {
            length = 2;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            length = 3;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            length = 4;
            cp = c & 0x07;
        } else {
            encoding = true;
            return i;
        }
        if (n - i < length) {
            encoding = true;
            return i;
        }
        for (std::size_t k = 1; k < length; ++k) {
            const unsigned char b = d[i + k];
            if ((b & 0xC0) != 0x80) {
                encoding = true;
                return i;
            }
            cp = (cp << 6) | (b & 0x3F);
        }
        if ((length == 3 && cp < 0x800) || (length == 4 && (cp < 0x10000 || cp > 0x10FFFF)) ||
            (cp >= 0xD800 && cp <= 0xDFFF)) {
            encoding = true;
            return i;
        }
        if (!isXmlChar(cp)) {
            encoding = false;
            return i;
        }
        i += length;
    }
    return kNone;
}

// The first byte from d[from] on that is not a blank, or n: the layout between tags is a line
// end and a run of tabs.
std::size_t skipBlanksIn(const unsigned char* d, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i space = _mm_set1_epi8(' ');
    const __m128i tab = _mm_set1_epi8('\t');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i cr = _mm_set1_epi8('\r');
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const __m128i blank = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, space), _mm_cmpeq_epi8(v, tab)),
                                           _mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)));
        const unsigned other = ~unsigned(_mm_movemask_epi8(blank)) & 0xFFFFu;
        if (other != 0) {
            return i + std::size_t(__builtin_ctz(other));
        }
        i += 16;
    }
#endif
    while (i < n && isBlank(d[i])) {
        ++i;
    }
    return i;
}

// The first '<', '&' or carriage return in d[from, n), or n.
std::size_t findMarkupOrReference(const unsigned char* d, std::size_t from, std::size_t n) {
    std::size_t i = from;
#if defined(__SSE2__)
    const __m128i lt = _mm_set1_epi8('<');
    const __m128i amp = _mm_set1_epi8('&');
    const __m128i cr = _mm_set1_epi8('\r');
    while (n - i >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + i));
        const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lt), _mm_cmpeq_epi8(v, amp)), _mm_cmpeq_epi8(v, cr)));
        if (hits != 0) {
            return i + std::size_t(__builtin_ctz(unsigned(hits)));
        }
        i += 16;
    }
#endif
    while (i < n && d[i] != '<' && d[i] != '&' && d[i] != '\r') {
        ++i;
    }
    return i;
}

void appendUtf8(QString& out, const unsigned char* from, std::size_t length) {
    if (length == 0) {
        return;
    }
    const QString decoded = QString::fromUtf8(reinterpret_cast<const char*>(from), qsizetype(length));
    if (out.isEmpty()) {
        out = decoded;
    } else {
        out.append(decoded);
    }
}

// data[from, to) into out with its line ends ("\r\n", "\r") made "\n", nothing else resolved.
void appendWithLineEnds(QString& out, const unsigned char* data, std::size_t from, std::size_t to) {
    std::size_t run = from;
    for (std::size_t i = from; i < to; ++i) {
        if (data[i] == '\r') {
            appendUtf8(out, data + run, i - run);
            out.append(u'\n');
            run = (i + 1 < to && data[i + 1] == '\n') ? i + 2 : i + 1;
        }
    }
    appendUtf8(out, data + run, to - run);
}

}  // namespace

QStringView XmlScanner::Attributes::value(QLatin1StringView name) const {
    for (const Attribute& attribute : m_list) {
        if (attribute.qualifiedName() == name) {
            return attribute.value();
        }
    }
    return {};
}

XmlScanner::XmlScanner(QByteArrayView utf8)
    : m_data(reinterpret_cast<const unsigned char*>(utf8.data())), m_size(std::size_t(utf8.size())) {
    if (m_size >= 3 && m_data[0] == 0xEF && m_data[1] == 0xBB && m_data[2] == 0xBF) {
        m_pos = 3;
    }
    bool encoding = false;
    const std::size_t bad = firstInvalid(m_data + m_pos, m_size - m_pos, encoding);
    if (bad != kNone) {
        m_errorPos = m_pos + bad;
        m_error = encoding ? QStringLiteral("Encountered incorrectly encoded content.") : QStringLiteral("Invalid XML character.");
    }
}

XmlScanner::TokenType XmlScanner::fail(const QString& message) {
    if (m_error.isEmpty()) {
        m_error = message;
        m_errorPos = m_pos;
    }
    clearName();
    m_text.clear();
    m_attributes.m_list.clear();
    m_token = Invalid;
    return m_token;
}

std::int64_t XmlScanner::lineNumber() const {
    const std::size_t at = std::min(hasError() ? m_errorPos : m_pos, m_size);
    return std::int64_t(std::count(m_data, m_data + at, '\n')) + 1;
}

std::int64_t XmlScanner::columnNumber() const {
    const std::size_t at = std::min(hasError() ? m_errorPos : m_pos, m_size);
    std::size_t start = at;
    while (start > 0 && m_data[start - 1] != '\n') {
        --start;
    }
    return std::int64_t(at - start);
}

bool XmlScanner::startsWith(const char* literal) const {
    const std::size_t length = std::strlen(literal);
    return m_size - m_pos >= length && std::memcmp(m_data + m_pos, literal, length) == 0;
}

bool XmlScanner::skipPast(const char* literal) {
    const std::size_t length = std::strlen(literal);
    const auto* end = m_data + m_size;
    const auto* found = std::search(m_data + m_pos, end, literal, literal + length);
    if (found == end) {
        return false;
    }
    m_pos = std::size_t(found - m_data) + length;
    return true;
}

void XmlScanner::skipBlanks() {
    // Inside tags there is mostly no blank to skip.
    if (m_pos < m_size && isBlank(m_data[m_pos])) {
        m_pos = skipBlanksIn(m_data, m_pos + 1, m_size);
    }
}

bool XmlScanner::readName(std::size_t& from, std::size_t& length) {
    from = m_pos;
    if (m_pos >= m_size || !isNameStart(m_data[m_pos])) {
        return false;
    }
    while (m_pos < m_size && isNameChar(m_data[m_pos])) {
        ++m_pos;
    }
    length = m_pos - from;
    return true;
}

void XmlScanner::decodeName() const {
    if (m_nameDecoded) {
        return;
    }
    m_nameDecoded = true;
    const std::size_t length = m_nameLength;
    // Names repeat from element to element: the buffer is reused, not allocated anew.
    const unsigned char* p = m_data + m_nameFrom;
    m_name.resize(qsizetype(length));
    char16_t* out = reinterpret_cast<char16_t*>(m_name.data());
    for (std::size_t i = 0; i < length; ++i) {
        if (p[i] >= 0x80) {
            m_name.clear();
            appendUtf8(m_name, p, length);
            return;
        }
        out[i] = p[i];
    }
}

bool XmlScanner::decode(std::size_t from, std::size_t to, bool attribute, QString& out) {
    out.clear();
    if (!attribute && std::memchr(m_data + from, '&', to - from) == nullptr &&
        std::memchr(m_data + from, '\r', to - from) == nullptr) {
        appendUtf8(out, m_data + from, to - from);  // most text: nothing to resolve
        return true;
    }
    std::size_t run = from;  // start of the bytes not yet copied
    for (std::size_t i = from; i < to;) {
        const unsigned char c = m_data[i];
        if (c != '&' && c != '\r' && !(attribute && (c == '\n' || c == '\t'))) {
            ++i;
            continue;
        }
        appendUtf8(out, m_data + run, i - run);
        if (c == '\r') {
            // CR LF and a lone CR are one line end.
            out.append(attribute ? u' ' : u'\n');
            i += (i + 1 < to && m_data[i + 1] == '\n') ? 2 : 1;
        } else if (c != '&') {
            out.append(u' ');
            ++i;
        } else {
            const auto* semicolon = static_cast<const unsigned char*>(std::memchr(m_data + i, ';', to - i));
            if (semicolon == nullptr) {
                m_pos = i;
                fail(QStringLiteral("Invalid entity value."));
                return false;
            }
            const QByteArrayView entity(reinterpret_cast<const char*>(m_data + i + 1), semicolon - (m_data + i + 1));
            if (entity == "lt") out.append(u'<');
            else if (entity == "gt") out.append(u'>');
            else if (entity == "amp") out.append(u'&');
            else if (entity == "quot") out.append(u'"');
            else if (entity == "apos") out.append(u'\'');
            else if (entity.startsWith('#')) {
                const bool hex = entity.size() > 1 && entity[1] == 'x';
                const QByteArrayView digits = entity.sliced(hex ? 2 : 1);
                bool ok = !digits.isEmpty() && digits.size() <= 8;
                std::uint32_t code = 0;
                for (char d : digits) {
                    const int v = d >= '0' && d <= '9'                ? d - '0'
                                  : hex && d >= 'a' && d <= 'f'       ? d - 'a' + 10
                                  : hex && d >= 'A' && d <= 'F'       ? d - 'A' + 10
                                                                      : -1;
                    ok = ok && v >= 0;
                    code = code * (hex ? 16 : 10) + std::uint32_t(std::max(v, 0));
                }
                if (!ok || !isXmlChar(code)) {
                    m_pos = i;
                    fail(QStringLiteral("Invalid character reference."));
                    return false;
                }
                const char32_t one = code;
                out.append(QString::fromUcs4(&one, 1));
            } else {
                m_pos = i;
                fail(QStringLiteral("Entity '%1' not declared.").arg(QString::fromUtf8(entity)));
                return false;
            }
            i = std::size_t(semicolon - m_data) + 1;
        }
        run = i;
    }
    appendUtf8(out, m_data + run, to - run);
    return true;
}

void XmlScanner::decodeLayout() const {
    if (m_layoutFrom == m_layoutTo) {
        return;
    }
    // Blanks hold no reference to resolve; only line ends are normalised.
    m_text.clear();
    appendWithLineEnds(m_text, m_data, m_layoutFrom, m_layoutTo);
    m_layoutFrom = m_layoutTo;
}

XmlScanner::TokenType XmlScanner::readNext() {
    if (hasError()) {
        return fail(m_error);
    }
    m_layoutFrom = m_layoutTo;
    m_attributes.m_list.clear();
    if (m_pendingEnd) {
        m_pendingEnd = false;
        m_open.pop_back();
        m_token = EndElement;
        return m_token;
    }
    for (;;) {
        if (m_pos >= m_size) {
            if (!m_open.empty() || !m_sawRoot) {
                return fail(QStringLiteral("Premature end of document."));
            }
            clearName();
            m_text.clear();
            m_token = EndDocument;
            return m_token;
        }
        if (m_data[m_pos] != '<') {
            // Most character data is layout: blanks straight up to the next tag.
            std::size_t end = skipBlanksIn(m_data, m_pos, m_size);
            const bool blank = end == m_size || m_data[end] == '<';
            if (!blank) {
                const auto* lt = static_cast<const unsigned char*>(std::memchr(m_data + end, '<', m_size - end));
                end = lt != nullptr ? std::size_t(lt - m_data) : m_size;
            }
            if (m_open.empty()) {
                // Outside the document element only blanks may stand.
                if (!blank) {
                    return fail(m_sawRoot ? QStringLiteral("Extra content at end of document.") : QStringLiteral("Start tag expected."));
                }
                m_pos = end;
                continue;
            }
            const std::size_t from = m_pos;
            if (blank) {
                m_text.clear();
                m_layoutFrom = from;
                m_layoutTo = end;
            } else if (!decode(from, end, false, m_text)) {
                return m_token;
            }
            m_pos = end;
            m_token = Characters;
            return m_token;
        }
        const unsigned char next = m_pos + 1 < m_size ? m_data[m_pos + 1] : 0;
        if (next == '/') {
            return readEndTag();
        }
        if (next == '?') {
            return readProcessingInstruction();
        }
        if (next == '!') {
            return readMarkupDeclaration();
        }
        return readStartTag();
    }
}

XmlScanner::TokenType XmlScanner::readStartTag() {
    if (m_sawRoot && m_open.empty()) {
        return fail(QStringLiteral("Extra content at end of document."));
    }
    ++m_pos;  // '<'
    std::size_t from = 0;
    std::size_t length = 0;
    if (!readName(from, length)) {
        return fail(QStringLiteral("Start tag expected."));
    }
    for (;;) {
        const std::size_t before = m_pos;
        skipBlanks();
        if (m_pos >= m_size) {
            return fail(QStringLiteral("Premature end of document."));
        }
        if (m_data[m_pos] == '>') {
            ++m_pos;
            break;
        }
        if (m_data[m_pos] == '/' && m_pos + 1 < m_size && m_data[m_pos + 1] == '>') {
            m_pos += 2;
            m_pendingEnd = true;
            break;
        }
        std::size_t nameFrom = 0;
        std::size_t nameLength = 0;
        if (m_pos == before || !readName(nameFrom, nameLength)) {
            return fail(QStringLiteral("Expected '>' or an attribute."));
        }
        skipBlanks();
        if (m_pos >= m_size || m_data[m_pos] != '=') {
            return fail(QStringLiteral("Expected '=' after an attribute name."));
        }
        ++m_pos;
        skipBlanks();
        if (m_pos >= m_size || (m_data[m_pos] != '"' && m_data[m_pos] != '\'')) {
            return fail(QStringLiteral("Expected a quoted attribute value."));
        }
        const unsigned char quote = m_data[m_pos++];
        const auto* close = static_cast<const unsigned char*>(std::memchr(m_data + m_pos, quote, m_size - m_pos));
        if (close == nullptr) {
            return fail(QStringLiteral("Premature end of document."));
        }
        const std::size_t valueEnd = std::size_t(close - m_data);
        if (std::memchr(m_data + m_pos, '<', valueEnd - m_pos) != nullptr) {
            return fail(QStringLiteral("'<' is not allowed in an attribute value."));
        }
        QString attributeName;
        appendUtf8(attributeName, m_data + nameFrom, nameLength);
        for (const Attribute& other : m_attributes.m_list) {
            if (other.qualifiedName() == attributeName) {
                return fail(QStringLiteral("Attribute '%1' redefined.").arg(attributeName));
            }
        }
        QString value;
        if (!decode(m_pos, valueEnd, true, value)) {
            return m_token;
        }
        m_attributes.m_list.emplace_back(std::move(attributeName), std::move(value));
        m_pos = valueEnd + 1;
    }
    m_sawRoot = true;
    m_open.emplace_back(from, length);
    setName(from, length);
    m_text.clear();
    m_token = StartElement;
    return m_token;
}

XmlScanner::TokenType XmlScanner::readEndTag() {
    m_pos += 2;  // "</"
    std::size_t from = 0;
    std::size_t length = 0;
    if (!readName(from, length)) {
        return fail(QStringLiteral("Invalid end tag."));
    }
    skipBlanks();
    if (m_pos >= m_size || m_data[m_pos] != '>') {
        return fail(QStringLiteral("Expected '>' at the end of an end tag."));
    }
    ++m_pos;
    if (m_open.empty() || m_open.back().second != length ||
        std::memcmp(m_data + m_open.back().first, m_data + from, length) != 0) {
        return fail(QStringLiteral("Opening and ending tag mismatch."));
    }
    m_open.pop_back();
    setName(from, length);
    m_text.clear();
    m_token = EndElement;
    return m_token;
}

XmlScanner::TokenType XmlScanner::readProcessingInstruction() {
    const std::size_t start = m_pos;
    m_pos += 2;  // "<?"
    std::size_t from = 0;
    std::size_t length = 0;
    if (!readName(from, length)) {
        return fail(QStringLiteral("Invalid processing instruction name."));
    }
    const bool declaration = length == 3 && std::memcmp(m_data + from, "xml", 3) == 0;
    const bool atStart = start == 0 || (start == 3 && m_data[0] == 0xEF);
    if (declaration && !atStart) {
        return fail(QStringLiteral("XML declaration not at start of document."));
    }
    if (!skipPast("?>")) {
        return fail(QStringLiteral("Premature end of document."));
    }
    setName(from, length);
    m_text.clear();
    m_token = declaration ? StartDocument : ProcessingInstruction;
    return m_token;
}

XmlScanner::TokenType XmlScanner::readMarkupDeclaration() {
    if (startsWith("<!--")) {
        m_pos += 4;
        if (!skipPast("-->")) {
            return fail(QStringLiteral("Premature end of document."));
        }
        clearName();
        m_text.clear();
        m_token = Comment;
        return m_token;
    }
    if (startsWith("<![CDATA[")) {
        if (m_open.empty()) {
            return fail(QStringLiteral("Start tag expected."));
        }
        const std::size_t from = m_pos + 9;
        m_pos = from;
        if (!skipPast("]]>")) {
            return fail(QStringLiteral("Premature end of document."));
        }
        // Only line ends are normalised inside CDATA; '&' is text there.
        m_text.clear();
        appendWithLineEnds(m_text, m_data, from, m_pos - 3);
        clearName();
        m_token = Characters;
        return m_token;
    }
    if (startsWith("<!DOCTYPE")) {
        if (m_sawRoot) {
            return fail(QStringLiteral("A document type declaration is only allowed before the document element."));
        }
        // Reported, never read: the caller refuses documents that carry one, and nothing
        // after it is read.
        m_pos = m_size;
        clearName();
        m_text.clear();
        m_token = DTD;
        return m_token;
    }
    return fail(QStringLiteral("Invalid markup."));
}

bool XmlScanner::readNextStartElement() {
    for (;;) {
        switch (readNext()) {
        case StartElement: return true;
        case EndElement:
        case EndDocument:
        case Invalid: return false;
        default: break;
        }
    }
}

std::optional<QByteArrayView> XmlScanner::readPlainElementText() {
    if (m_token != StartElement || hasError()) {
        return std::nullopt;
    }
    if (m_pendingEnd) {
        readNext();
        return QByteArrayView();
    }
    const std::size_t end = findMarkupOrReference(m_data, m_pos, m_size);
    if (end == m_size || m_data[end] != '<') {
        return std::nullopt;
    }
    // Straight to the element's own end tag, or the slow way.
    const auto [nameFrom, nameLength] = m_open.back();
    std::size_t p = end + 2 + nameLength;
    if (p > m_size || m_data[end + 1] != '/' || std::memcmp(m_data + end + 2, m_data + nameFrom, nameLength) != 0) {
        return std::nullopt;
    }
    while (p < m_size && isBlank(m_data[p])) {
        ++p;
    }
    if (p >= m_size || m_data[p] != '>') {
        return std::nullopt;
    }
    const QByteArrayView text(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(end - m_pos));
    m_pos = p + 1;
    m_open.pop_back();
    m_layoutFrom = m_layoutTo;
    m_attributes.m_list.clear();
    setName(nameFrom, nameLength);
    m_text.clear();
    m_token = EndElement;
    return text;
}

QString XmlScanner::readElementText() {
    if (m_token != StartElement) {
        return {};
    }
    QString result;
    for (;;) {
        switch (readNext()) {
        case Characters:
            decodeLayout();
            if (result.isEmpty()) {
                result.swap(m_text);
            } else {
                result.append(m_text);
            }
            break;
        case EndElement: return result;
        case StartElement: fail(QStringLiteral("Expected character data.")); return {};
        case Comment:
        case ProcessingInstruction: break;
        default: return {};  // an error, or the end of the document
        }
    }
}

}  // namespace vantory::kdbx::detail
