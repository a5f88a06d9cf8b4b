#pragma once

#include <QList>
#include <QString>

#include <atomic>
#include <chrono>
#include <optional>

namespace vantory {

struct RegexMatch {
    qsizetype start = 0;  // UTF-16 code units, end exclusive
    qsizetype end = 0;
    QList<std::optional<QString>> groups;  // none: the group took no part
};

struct RegexOutcome {
    QList<RegexMatch> matches;
    QString listing;  // "命中数：n", "#k [s, e) text", "  分组 g：text"
};

// Bounded backtracking so that a catastrophic pattern ends with an error instead of hanging:
// each search has a step limit, and the whole run (all searches of the global loop) a time
// limit. A run whose owner lost interest stops at the next search.
inline constexpr unsigned kRegexMatchLimit = 2'000'000;
struct RegexBudget {
    std::chrono::milliseconds wholeRun{2000};
    const std::atomic_bool* cancelled = nullptr;
};

// A refused pattern is named in its error up to this many UTF-16 units, then "…".
inline constexpr qsizetype kShownPatternMax = 64;

// The ECMAScript pattern translated for PCRE2: the JavaScript grammar without flags (Annex B
// included) is checked, and every construct is spelt so that PCRE2 gives it the JavaScript
// meaning. Throws ToolError with a JavaScript-style description for a pattern JavaScript
// refuses. Exposed for tests.
QString translateEcmaPattern(const QString& pattern);

// ECMAScript matching without flags (case-sensitive, ^/$ at the ends of the whole text, "."
// stops at line terminators, no Unicode mode: offsets and "." work on UTF-16 code units).
// Global iteration as an exec loop: after an empty match the search moves on one code unit.
// A pattern that does not compile, or a run that exceeds its budget, throws ToolError.
RegexOutcome runRegex(const QString& pattern, const QString& text, const RegexBudget& budget = {});

}  // namespace vantory
