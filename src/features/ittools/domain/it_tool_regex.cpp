#include "features/ittools/domain/it_tool_regex.h"

#include "features/ittools/domain/it_tool_codecs.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <memory>

namespace vantory::ittools {

using namespace Qt::StringLiterals;

namespace {

// Rewrites the ECMAScript spellings PCRE2 reads differently: "." stops at \n \r U+2028 U+2029
// (PCRE's stops at \n only), "[^]" is any unit, "[]" never matches, and \s \S cover the
// Unicode blanks ECMAScript lists.
QString translatePattern(const QString& pattern) {
    // Written as \uXXXX: with ALT_BSUX PCRE2 reads \u like ECMAScript and \x{…} not at all.
    static const QString kSpace = u"\\t\\n\\u000b\\f\\r \\u00a0\\u1680\\u2000-\\u200a\\u2028\\u2029"
                                  u"\\u202f\\u205f\\u3000\\ufeff"_s;
    QString out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c == u'\\' && i + 1 < pattern.size()) {
            const QChar next = pattern.at(i + 1);
            if (next == u's') {
                out += inClass ? kSpace : u"["_s + kSpace + u"]"_s;
            } else if (next == u'S' && !inClass) {
                out += u"[^"_s + kSpace + u"]"_s;
            } else {
                out += c;
                out += next;
            }
            ++i;
            continue;
        }
        if (inClass) {
            if (c == u']') inClass = false;
            out += c;
            continue;
        }
        if (c == u'[') {
            if (pattern.mid(i, 3) == u"[^]") {
                out += u"[\\u0000-\\uffff]"_s;
                i += 2;
                continue;
            }
            if (pattern.mid(i, 2) == u"[]") {
                out += u"(?!)"_s;
                i += 1;
                continue;
            }
            inClass = true;
            out += c;
            // A "]" right after "[" or "[^" is a literal in PCRE but closes the class in
            // ECMAScript; those two forms were handled above.
            continue;
        }
        if (c == u'.') {
            out += u"[^\\n\\r\\u2028\\u2029]"_s;
            continue;
        }
        out += c;
    }
    return out;
}

struct CodeDeleter {
    void operator()(pcre2_code* p) const { pcre2_code_free(p); }
};
struct MatchDataDeleter {
    void operator()(pcre2_match_data* p) const { pcre2_match_data_free(p); }
};
struct MatchContextDeleter {
    void operator()(pcre2_match_context* p) const { pcre2_match_context_free(p); }
};

QString pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, 256);
    return n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n) : u"正则匹配失败"_s;
}

}  // namespace

RegexOutcome runRegex(const QString& pattern, const QString& text) {
    const QString translated = translatePattern(pattern);
    int errorCode = 0;
    PCRE2_SIZE errorOffset = 0;
    const uint32_t options = PCRE2_ALT_BSUX | PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;
    std::unique_ptr<pcre2_code, CodeDeleter> code(
        pcre2_compile(reinterpret_cast<PCRE2_SPTR>(translated.utf16()), PCRE2_SIZE(translated.size()), options,
                      &errorCode, &errorOffset, nullptr));
    if (!code) {
        throw ToolError(u"Invalid regular expression: /%1/: %2"_s.arg(pattern, pcreMessage(errorCode)).toStdString());
    }
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(code.get(), nullptr));
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(context.get(), kRegexMatchLimit);
    pcre2_set_depth_limit(context.get(), kRegexMatchLimit / 4);
    uint32_t groupCount = 0;
    pcre2_pattern_info(code.get(), PCRE2_INFO_CAPTURECOUNT, &groupCount);

    RegexOutcome outcome;
    const auto subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    const PCRE2_SIZE length = PCRE2_SIZE(text.size());
    PCRE2_SIZE offset = 0;
    while (offset <= length) {
        const int rc = pcre2_match(code.get(), subject, length, offset, 0, data.get(), context.get());
        if (rc == PCRE2_ERROR_NOMATCH) {
            break;
        }
        if (rc < 0) {
            throw ToolError(u"正则匹配中止：%1（回溯次数超出上限）"_s.arg(pcreMessage(rc)).toStdString());
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        RegexMatch match;
        match.start = qsizetype(ov[0]);
        match.end = qsizetype(ov[1]);
        for (uint32_t g = 1; g <= groupCount; ++g) {
            if (int(g) < rc && ov[2 * g] != PCRE2_UNSET) {
                match.groups.append(text.mid(qsizetype(ov[2 * g]), qsizetype(ov[2 * g + 1] - ov[2 * g])));
            } else {
                match.groups.append(std::nullopt);
            }
        }
        outcome.matches.append(match);
        offset = ov[1] == ov[0] ? ov[1] + 1 : ov[1];
    }

    QString listing = u"命中数："_s + QString::number(outcome.matches.size());
    for (qsizetype k = 0; k < outcome.matches.size(); ++k) {
        const RegexMatch& m = outcome.matches.at(k);
        listing += u"\n#%1 [%2, %3) "_s.arg(k + 1).arg(m.start).arg(m.end) + text.mid(m.start, m.end - m.start);
        for (qsizetype g = 0; g < m.groups.size(); ++g) {
            listing += u"\n  分组 %1："_s.arg(g + 1) + m.groups.at(g).value_or(QString());
        }
    }
    qsizetype end = listing.size();
    while (end > 0 && listing.at(end - 1).isSpace()) {
        --end;
    }
    listing.truncate(end);
    outcome.listing = listing;
    return outcome;
}

}  // namespace vantory::ittools
