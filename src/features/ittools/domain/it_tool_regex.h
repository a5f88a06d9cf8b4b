#pragma once

#include <QList>
#include <QString>

#include <optional>

namespace vantory::ittools {

struct RegexMatch {
    qsizetype start = 0;  // UTF-16 code units, end exclusive
    qsizetype end = 0;
    QList<std::optional<QString>> groups;  // none: the group took no part
};

struct RegexOutcome {
    QList<RegexMatch> matches;
    QString listing;  // "命中数：n", "#k [s, e) text", "  分组 g：text"
};

// ECMAScript-style matching without flags (case-sensitive, ^/$ at the ends of the whole text,
// "." stops at line terminators, no Unicode mode: offsets and "." work on UTF-16 code units),
// over PCRE2. Global iteration as an exec loop: after an empty match the search moves on one
// code unit. A pattern that does not compile, or a search that exceeds the backtracking
// limit, throws ToolError with the description.
RegexOutcome runRegex(const QString& pattern, const QString& text);

// Bounded backtracking so that a catastrophic pattern ends with an error instead of hanging.
inline constexpr unsigned kRegexMatchLimit = 2'000'000;

}  // namespace vantory::ittools
