#include "features/ittools/domain/it_tool_regex.h"

#include "features/ittools/domain/it_tool_codecs.h"

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <QElapsedTimer>
#include <QHash>
#include <QScopeGuard>

#include <memory>
#include <vector>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// The code units ECMAScript counts as white space or line terminators.
const QString kSpaceUnits = u"\\x{9}-\\x{d}\\x{20}\\x{a0}\\x{1680}\\x{2000}-\\x{200a}\\x{2028}\\x{2029}"
                            u"\\x{202f}\\x{205f}\\x{3000}\\x{feff}"_s;
const QString kDot = u"[^\\x{a}\\x{d}\\x{2028}\\x{2029}]"_s;

// Callout numbers: 1…253 name a lookbehind of the program; 254 starts and 255 ends a
// lookbehind's body.
constexpr int kLookbehindStartCallout = 254;
constexpr int kLookbehindEndCallout = 255;

// PCRE2's own bound on nested parentheses.
constexpr int kMaxGroupNesting = 250;

// A pattern translated for PCRE2. Lookbehinds PCRE2 cannot run (not of fixed length) are
// bodies of their own, checked by a callout at the point where the lookbehind stood.
struct Translation {
    QString pcre;
    // ECMAScript empties the captures inside a repeated group at each repetition; PCRE2 keeps
    // what an earlier repetition captured. Each repetition of such a group starts with an
    // empty capture (a marker); a capture that starts before its marker is from an earlier
    // repetition and is dropped.
    QList<int> pcreGroupOf;           // the pattern's group g (from 1) at index g - 1
    QList<QList<int>> groupMarkers;   // the markers around each group, outermost first
    QList<int> markerGroup;           // each marker's PCRE group
    QList<QList<int>> markerParents;  // the markers around each marker, outermost first
    struct Lookbehind {
        bool negative = false;
        std::unique_ptr<Translation> body;
    };
    std::vector<Lookbehind> lookbehinds;
};

bool isDigit(QChar c) { return c >= u'0' && c <= u'9'; }
bool isOctal(QChar c) { return c >= u'0' && c <= u'7'; }
int hexValue(QChar c) {
    if (isDigit(c)) return c.unicode() - u'0';
    if (c >= u'a' && c <= u'f') return c.unicode() - u'a' + 10;
    if (c >= u'A' && c <= u'F') return c.unicode() - u'A' + 10;
    return -1;
}
bool isAsciiLetter(QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }

// White space and line terminators as ECMAScript's trimEnd() removes them.
bool isEcmaSpace(QChar c) {
    const char16_t u = c.unicode();
    return (u >= 0x9 && u <= 0xd) || u == 0x20 || u == 0xa0 || u == 0x1680 || (u >= 0x2000 && u <= 0x200a) ||
           u == 0x2028 || u == 0x2029 || u == 0x202f || u == 0x205f || u == 0x3000 || u == 0xfeff;
}

QString unit(char16_t u) { return u"\\x{"_s + QString::number(u, 16) + u'}'; }

// The refusal as JavaScript words it, with the pattern cut short: a pasted pattern may be
// megabytes, and the message is shown whole.
[[noreturn]] void refuse(const QString& pattern, const QString& what) {
    QString shown = pattern;
    if (shown.size() > kShownPatternMax) {
        qsizetype end = kShownPatternMax;
        if (shown.at(end - 1).isHighSurrogate()) --end;
        shown = shown.left(end) + u'…';
    }
    throw ToolError(u"Invalid regular expression: /%1/: %2"_s.arg(shown, what).toStdString());
}

class EcmaTranslator {
public:
    // With `calloutLookbehinds` every lookbehind becomes a callout (its body a pattern of its
    // own); otherwise lookbehinds stay PCRE2 lookbehinds.
    EcmaTranslator(const QString& pattern, bool calloutLookbehinds)
        : m_p(pattern), m_callouts(calloutLookbehinds) {
        prescan();
    }

    Translation translate() {
        Translation out;
        m_target = &out;
        parseDisjunction();
        if (m_i < m_p.size()) fail(u"Unmatched ')'"_s);
        return out;
    }

private:
    enum class Kind { None, Assertion, Lookbehind, Quantifiable };

    [[noreturn]] void fail(const QString& what) const {
        refuse(m_p, what);
    }
    bool atEnd() const { return m_i >= m_p.size(); }
    QChar peek(qsizetype ahead = 0) const { return m_i + ahead < m_p.size() ? m_p.at(m_i + ahead) : QChar(); }
    bool lookingAt(QStringView s) const { return QStringView(m_p).mid(m_i).startsWith(s); }
    void put(const QString& s) { m_target->pcre += s; }

    // Counts the capturing groups and reads their names, as the grammar needs both before
    // the pattern is read (a "\2" or "\k" means something else when no such group exists).
    void prescan() {
        scanParens(0, [&](qsizetype at, QChar paren) {
            if (paren == u'(' && opensCapture(at)) {
                ++m_groupTotal;
                if (QStringView(m_p).mid(at).startsWith(u"(?<")) m_hasNames = true;
            }
            return true;
        });
    }

    // Whether a capturing group opens at `at`: "(" without "?", or "(?<name>".
    bool opensCapture(qsizetype at) const {
        const QStringView rest = QStringView(m_p).mid(at);
        return !rest.startsWith(u"(?") || (rest.startsWith(u"(?<") && !rest.startsWith(u"(?<=") && !rest.startsWith(u"(?<!"));
    }

    // Visits the parentheses from `from` on that are neither escaped nor inside a class, until
    // `visit` returns false; returns where it stopped (the size when it did not).
    template <typename Visit>
    qsizetype scanParens(qsizetype from, Visit visit) const {
        bool inClass = false;
        for (qsizetype i = from; i < m_p.size(); ++i) {
            const QChar c = m_p.at(i);
            if (c == u'\\') {
                ++i;
            } else if (inClass) {
                if (c == u']') inClass = false;
            } else if (c == u'[') {
                inClass = true;
            } else if ((c == u'(' || c == u')') && !visit(i, c)) {
                return i;
            }
        }
        return m_p.size();
    }

    void parseDisjunction() {
        parseAlternative();
        while (!atEnd() && peek() == u'|') {
            ++m_i;
            put(u"|"_s);
            parseAlternative();
        }
    }

    void parseAlternative() {
        while (!atEnd() && peek() != u'|' && peek() != u')') parseTerm();
    }

    // A braced quantifier "{n}", "{n,}" or "{n,m}" at the current position; otherwise "{" is
    // a plain character.
    bool bracedQuantifier(qsizetype at, qsizetype& length, quint64& min, std::optional<quint64>& max) const {
        qsizetype j = at + 1;
        const auto number = [&](quint64& value) {
            const qsizetype from = j;
            value = 0;
            while (j < m_p.size() && isDigit(m_p.at(j))) {
                value = std::min<quint64>(value * 10 + (m_p.at(j).unicode() - u'0'), quint64(1) << 53);
                ++j;
            }
            return j > from;
        };
        if (!number(min)) return false;
        max = min;
        if (j < m_p.size() && m_p.at(j) == u',') {
            ++j;
            quint64 upper = 0;
            max = number(upper) ? std::optional<quint64>(upper) : std::nullopt;
        }
        if (j >= m_p.size() || m_p.at(j) != u'}') return false;
        length = j + 1 - at;
        return true;
    }

    bool quantifierAhead() const {
        const QChar c = peek();
        if (c == u'*' || c == u'+' || c == u'?') return true;
        qsizetype length = 0;
        quint64 min = 0;
        std::optional<quint64> max;
        return c == u'{' && bracedQuantifier(m_i, length, min, max);
    }

    void parseQuantifier() {
        const QChar c = peek();
        if (c == u'*' || c == u'+' || c == u'?') {
            ++m_i;
            put(QString(c));
        } else {
            qsizetype length = 0;
            quint64 min = 0;
            std::optional<quint64> max;
            bracedQuantifier(m_i, length, min, max);
            m_i += length;
            if (max && *max < min) fail(u"numbers out of order in {} quantifier"_s);
            // PCRE2 counts repeats up to 65535; a larger upper bound is as good as none for
            // any text the tool holds in practice, a larger lower bound is refused.
            constexpr quint64 kPcreMax = 65535;
            if (min > kPcreMax) fail(u"quantifier too large"_s);
            QString braces = u"{"_s + QString::number(min);
            if (!max || *max > kPcreMax) braces += u","_s;
            else if (*max != min) braces += u","_s + QString::number(*max);
            put(braces + u"}"_s);
        }
        if (peek() == u'?') {
            ++m_i;
            put(u"?"_s);
        }
    }

    void parseTerm() {
        if (m_calloutDepth == 0 && repeatedGroupWithCaptures()) {
            // ECMAScript fails a repetition past the minimum that matches empty text (and so
            // keeps what the repetition before it captured); PCRE2 takes it and ends the loop.
            // A callout after the body refuses it. With a minimum of one the loop's start (an
            // extra empty capture) tells the first repetition, which may be empty, from the
            // others; with a larger minimum PCRE2's way is kept.
            const quint64 min = repeatedGroupMinimum();
            int loopStart = 0;
            if (min == 1) {
                loopStart = ++m_pcreGroups;
                put(u"()"_s);
            }
            const int marker = int(m_target->markerGroup.size());
            const int markerPcreGroup = ++m_pcreGroups;
            m_target->markerGroup.append(markerPcreGroup);
            m_target->markerParents.append(m_markerStack);
            put(u"(?:()"_s);
            m_markerStack.append(marker);
            parseAtom();
            m_markerStack.removeLast();
            if (min <= 1) put(u"(?C\"%1 %2\")"_s.arg(markerPcreGroup).arg(loopStart));
            put(u")"_s);
            parseQuantifier();
            return;
        }
        const Kind kind = parseAtom();
        if (!quantifierAhead()) return;
        if (kind == Kind::Lookbehind) fail(u"Invalid quantifier"_s);
        if (kind != Kind::Quantifiable) fail(u"Nothing to repeat"_s);
        parseQuantifier();
    }

    // Whether the atom here is a group that holds a capturing group (or is one) and is
    // repeated more than once. Malformed text answers false and fails when it is read.
    bool repeatedGroupWithCaptures() const {
        if (peek() != u'(' || lookingAt(u"(?<=") || lookingAt(u"(?<!")) return false;
        bool captures = false;
        int depth = 0;
        const qsizetype j = scanParens(m_i, [&](qsizetype at, QChar paren) {
            if (paren == u')') return --depth > 0;
            ++depth;
            captures = captures || opensCapture(at);
            return true;
        });
        if (!captures || j >= m_p.size()) return false;
        const QChar q = j + 1 < m_p.size() ? m_p.at(j + 1) : QChar();
        if (q == u'*' || q == u'+') return true;
        if (q != u'{') return false;
        qsizetype length = 0;
        quint64 min = 0;
        std::optional<quint64> max;
        return bracedQuantifier(j + 1, length, min, max) && (!max || *max > 1);
    }

    // The minimum count of the quantifier after the group that starts here (the group is
    // known to be followed by one).
    quint64 repeatedGroupMinimum() const {
        int depth = 0;
        const qsizetype j = scanParens(m_i, [&](qsizetype, QChar paren) { return paren == u')' ? --depth > 0 : (++depth, true); });
        const QChar q = j + 1 < m_p.size() ? m_p.at(j + 1) : QChar();
        if (q == u'*') return 0;
        if (q == u'+') return 1;
        qsizetype length = 0;
        quint64 min = 0;
        std::optional<quint64> max;
        bracedQuantifier(j + 1, length, min, max);
        return min;
    }

    Kind parseAtom() {
        const QChar c = peek();
        switch (c.unicode()) {
        case u'^':
        case u'$':
            ++m_i;
            put(QString(c));
            return Kind::Assertion;
        case u'.':
            ++m_i;
            put(kDot);
            return Kind::Quantifiable;
        case u'*':
        case u'+':
        case u'?':
            fail(u"Nothing to repeat"_s);
        case u'{':
            if (quantifierAhead()) fail(u"Nothing to repeat"_s);
            ++m_i;
            put(u"\\{"_s);
            return Kind::Quantifiable;
        case u'(':
            return parseGroup();
        case u'[':
            parseClass();
            return Kind::Quantifiable;
        case u'\\':
            return parseAtomEscape();
        default:
            ++m_i;
            emitLiteral(c.unicode());
            return Kind::Quantifiable;
        }
    }

    void emitLiteral(char16_t u) {
        const QChar c(u);
        // Letters and digits stand for themselves in PCRE2 as long as no backslash precedes
        // them; everything else is spelt by its code unit.
        if (u < 0x80 && (isAsciiLetter(c) || isDigit(c))) put(QString(c));
        else put(unit(u));
    }

    Kind parseGroup() {
        // Reading recurses once per group, so a pasted pattern of deep nesting would overflow
        // the stack; PCRE2 refuses such nesting anyway.
        if (m_groupDepth >= kMaxGroupNesting) fail(u"parentheses are too deeply nested"_s);
        ++m_groupDepth;
        const auto leave = qScopeGuard([this] { --m_groupDepth; });
        ++m_i;  // "("
        Kind kind = Kind::Quantifiable;
        QString open;
        bool capturing = false;
        std::optional<bool> lookbehindNegative;
        if (peek() == u'?') {
            if (lookingAt(u"?:")) {
                open = u"(?:"_s;
                m_i += 2;
            } else if (lookingAt(u"?=") || lookingAt(u"?!")) {
                open = u"("_s + m_p.mid(m_i, 2);
                m_i += 2;
            } else if (lookingAt(u"?<=") || lookingAt(u"?<!")) {
                lookbehindNegative = peek(2) == u'!';
                open = u"("_s + m_p.mid(m_i, 3);
                m_i += 3;
                kind = Kind::Lookbehind;
            } else if (lookingAt(u"?<")) {
                m_i += 2;
                readGroupName();
                capturing = true;
            } else {
                fail(u"Invalid group"_s);
            }
        } else {
            capturing = true;
        }
        if (capturing) {
            ++m_groupsSeen;
            // Inside a lookbehind body of its own a group cannot capture for the outer match.
            if (m_calloutDepth > 0) {
                open = u"(?:"_s;
            } else {
                open = u"("_s;
                m_target->pcreGroupOf.append(++m_pcreGroups);
                m_target->groupMarkers.append(m_markerStack);
            }
        }
        if (lookbehindNegative && m_callouts) {
            parseCalloutLookbehind(*lookbehindNegative);
            return kind;
        }
        put(open);
        parseDisjunction();
        if (atEnd()) fail(u"Unterminated group"_s);
        ++m_i;  // ")"
        put(u")"_s);
        return kind;
    }

    void parseCalloutLookbehind(bool negative) {
        if (m_target->lookbehinds.size() >= kLookbehindStartCallout - 1) fail(u"too many lookbehinds"_s);
        auto body = std::make_unique<Translation>();
        Translation* outer = m_target;
        const int groupsBefore = m_groupsSeen;
        m_target = body.get();
        ++m_calloutDepth;
        put(u"(?C"_s + QString::number(kLookbehindStartCallout) + u")(?:"_s);
        parseDisjunction();
        if (atEnd()) fail(u"Unterminated group"_s);
        ++m_i;
        put(u")(?C"_s + QString::number(kLookbehindEndCallout) + u")"_s);
        --m_calloutDepth;
        m_target = outer;
        outer->lookbehinds.push_back({negative, std::move(body)});
        put(u"(?C"_s + QString::number(outer->lookbehinds.size()) + u")"_s);
        // The body's groups keep their numbers in the outer match, where they never take part.
        if (m_groupsSeen > groupsBefore && m_calloutDepth == 0) {
            put(u"(?:(?!)"_s + u"()"_s.repeated(m_groupsSeen - groupsBefore) + u")?"_s);
            for (int g = groupsBefore; g < m_groupsSeen; ++g) {
                m_target->pcreGroupOf.append(++m_pcreGroups);
                m_target->groupMarkers.append(m_markerStack);
            }
        }
    }

    QString readGroupName() {
        QString name;
        const auto nameUnit = [&]() -> QChar {
            if (peek() == u'\\' && peek(1) == u'u') {
                int value = 0;
                for (int k = 2; k < 6; ++k) {
                    const int h = hexValue(peek(k));
                    if (h < 0) fail(u"Invalid capture group name"_s);
                    value = value * 16 + h;
                }
                m_i += 6;
                return QChar(char16_t(value));
            }
            if (atEnd()) fail(u"Invalid capture group name"_s);
            return m_p.at(m_i++);
        };
        while (true) {
            if (peek() == u'>') {
                ++m_i;
                break;
            }
            const QChar c = nameUnit();
            const bool start = c == u'$' || c == u'_' || c.isLetter() || c.isSurrogate();
            const bool part = start || c.isDigit() || c.isMark() || c == QChar(0x200c) || c == QChar(0x200d);
            if (!(name.isEmpty() ? start : part)) fail(u"Invalid capture group name"_s);
            name += c;
        }
        if (name.isEmpty()) fail(u"Invalid capture group name"_s);
        if (m_names.contains(name)) fail(u"Duplicate capture group name"_s);
        m_names.insert(name, m_groupsSeen + 1);
        return name;
    }

    // Written once all groups are numbered: a reference may precede its group, and markers
    // shift PCRE2's numbers.
    void emitBackreference(int group, const QString& name = {}) {
        if (m_calloutDepth > 0) fail(u"backreference inside a lookbehind of variable length is not supported"_s);
        m_pending.append({m_target, m_target->pcre.size(), group, name});
        put(u"\\g{0}"_s);
    }

    // "\0"–"\377" and what is left of a number no group answers to: the legacy octal escape,
    // or "8" and "9" standing for themselves.
    char16_t legacyOctal() {
        const QChar first = peek();
        if (!isOctal(first)) {
            ++m_i;
            return first.unicode();
        }
        int value = 0;
        const int maxDigits = first <= u'3' ? 3 : 2;
        for (int k = 0; k < maxDigits && isOctal(peek()); ++k) value = value * 8 + (m_p.at(m_i++).unicode() - u'0');
        return char16_t(value);
    }

    // Escapes that mean one code unit, common to atoms and classes; nullopt when the escape
    // is not one of them. The backslash is consumed, the current position is after it.
    std::optional<char16_t> characterEscape(bool inClass) {
        const QChar c = peek();
        switch (c.unicode()) {
        case u't': ++m_i; return u'\t';
        case u'n': ++m_i; return u'\n';
        case u'v': ++m_i; return u'\v';
        case u'f': ++m_i; return u'\f';
        case u'r': ++m_i; return u'\r';
        case u'x':
        case u'u': {
            const int digits = c == u'x' ? 2 : 4;
            int value = 0;
            for (int k = 1; k <= digits; ++k) {
                const int h = hexValue(peek(k));
                if (h < 0) {
                    ++m_i;  // not a code: the letter itself
                    return c.unicode();
                }
                value = value * 16 + h;
            }
            m_i += digits + 1;
            return char16_t(value);
        }
        case u'0':
            if (!isDigit(peek(1))) {
                ++m_i;
                return u'\0';
            }
            return legacyOctal();
        default:
            break;
        }
        if (c == u'k' && m_hasNames && inClass) fail(u"Invalid escape"_s);
        return std::nullopt;
    }

    Kind parseAtomEscape() {
        ++m_i;  // "\"
        if (atEnd()) fail(u"\\ at end of pattern"_s);
        const QChar c = peek();
        switch (c.unicode()) {
        case u'b':
        case u'B':
            ++m_i;
            put(u"\\"_s + c);
            return Kind::Assertion;
        case u'd':
        case u'D':
        case u'w':
        case u'W':
            ++m_i;
            put(u"\\"_s + c);
            return Kind::Quantifiable;
        case u's':
            ++m_i;
            put(u"["_s + kSpaceUnits + u"]"_s);
            return Kind::Quantifiable;
        case u'S':
            ++m_i;
            put(u"[^"_s + kSpaceUnits + u"]"_s);
            return Kind::Quantifiable;
        case u'c':
            if (isAsciiLetter(peek(1))) {
                m_i += 2;
                emitLiteral(char16_t(m_p.at(m_i - 1).unicode() % 32));
            } else {
                put(u"\\\\"_s);  // a backslash; the "c" is read as the next atom
            }
            return Kind::Quantifiable;
        case u'k':
            if (!m_hasNames) break;
            if (peek(1) != u'<') fail(u"Invalid named reference"_s);
            {
                const qsizetype close = m_p.indexOf(u'>', m_i + 2);
                if (close < 0) fail(u"Invalid named reference"_s);
                const QString name = m_p.mid(m_i + 2, close - m_i - 2);
                m_i = close + 1;
                emitBackreference(0, name);
            }
            return Kind::Quantifiable;
        default:
            break;
        }
        if (c >= u'1' && c <= u'9') {
            qsizetype j = m_i;
            quint64 n = 0;
            while (j < m_p.size() && isDigit(m_p.at(j))) n = std::min<quint64>(n * 10 + (m_p.at(j++).unicode() - u'0'), 1u << 30);
            if (n <= quint64(m_groupTotal)) {
                m_i = j;
                emitBackreference(int(n));
                return Kind::Quantifiable;
            }
            emitLiteral(legacyOctal());
            return Kind::Quantifiable;
        }
        if (const std::optional<char16_t> u = characterEscape(false)) {
            emitLiteral(*u);
            return Kind::Quantifiable;
        }
        ++m_i;  // an identity escape: the character itself
        emitLiteral(c.unicode());
        return Kind::Quantifiable;
    }

    // One class atom: a code unit, or a class escape (d D s S w W) in `escape`.
    struct ClassAtom {
        char16_t unit = 0;
        QChar escape;
    };
    ClassAtom classAtom() {
        const QChar c = peek();
        if (c != u'\\') {
            ++m_i;
            return {c.unicode(), {}};
        }
        ++m_i;
        if (atEnd()) fail(u"\\ at end of pattern"_s);
        const QChar e = peek();
        if (QStringView(u"dDsSwW").contains(e)) {
            ++m_i;
            return {0, e};
        }
        if (e == u'b') {
            ++m_i;
            return {u'\b', {}};
        }
        if (e == u'c') {
            const QChar n = peek(1);
            if (isAsciiLetter(n) || isDigit(n) || n == u'_') {
                m_i += 2;
                return {char16_t(n.unicode() % 32), {}};
            }
            return {u'\\', {}};  // the "c" is the next class atom
        }
        if (isDigit(e)) return {legacyOctal(), {}};
        if (const std::optional<char16_t> u = characterEscape(true)) return {*u, {}};
        ++m_i;
        return {e.unicode(), {}};
    }

    void parseClass() {
        ++m_i;  // "["
        bool negated = false;
        if (peek() == u'^') {
            negated = true;
            ++m_i;
        }
        QString items;
        bool nonSpace = false;
        bool any = false;
        const auto add = [&](const ClassAtom& a) {
            any = true;
            if (a.escape.isNull()) items += unit(a.unit);
            else if (a.escape == u's') items += kSpaceUnits;
            else if (a.escape == u'S') nonSpace = true;
            else items += u"\\"_s + a.escape;
        };
        while (true) {
            if (atEnd()) fail(u"Unterminated character class"_s);
            if (peek() == u']') {
                ++m_i;
                break;
            }
            const ClassAtom from = classAtom();
            if (peek() == u'-' && peek(1) != u']' && m_i + 1 < m_p.size()) {
                ++m_i;  // "-"
                const ClassAtom to = classAtom();
                if (!from.escape.isNull() || !to.escape.isNull()) {
                    // A class escape at either end makes the "-" a plain member.
                    add(from);
                    add({u'-', {}});
                    add(to);
                } else if (to.unit < from.unit) {
                    fail(u"Range out of order in character class"_s);
                } else {
                    any = true;
                    items += unit(from.unit) + u"-"_s + unit(to.unit);
                }
            } else {
                add(from);
            }
        }
        if (!any) {
            put(negated ? u"[\\x{0}-\\x{ffff}]"_s : u"(?!)"_s);
            return;
        }
        if (!nonSpace) {
            put((negated ? u"[^"_s : u"["_s) + items + u"]"_s);
            return;
        }
        // PCRE2's \S inside a class lets Unicode blanks through; the class is spelt as a
        // union (or, negated, as an intersection) with an explicit non-blank class.
        if (!negated) {
            put(items.isEmpty() ? u"[^"_s + kSpaceUnits + u"]"_s
                                 : u"(?:["_s + items + u"]|[^"_s + kSpaceUnits + u"])"_s);
        } else {
            put(items.isEmpty() ? u"["_s + kSpaceUnits + u"]"_s
                                 : u"(?:(?!["_s + items + u"])["_s + kSpaceUnits + u"])"_s);
        }
    }

public:
    // Fills in references to names that were defined after them.
    void resolvePending() {
        for (const PendingReference& ref : m_pending) {
            if (!ref.name.isEmpty() && !m_names.contains(ref.name)) fail(u"Invalid named capture referenced"_s);
        }
        // Each placeholder "\g{0}" is replaced, from the last one backwards so that the
        // recorded positions stay valid.
        for (qsizetype k = m_pending.size() - 1; k >= 0; --k) {
            const PendingReference& ref = m_pending.at(k);
            const int group = ref.name.isEmpty() ? ref.group : m_names.value(ref.name);
            const QString spelled = u"\\g{"_s + QString::number(ref.target->pcreGroupOf.at(group - 1)) + u"}"_s;
            ref.target->pcre.replace(ref.position, 5, spelled);
        }
    }

private:
    const QString& m_p;
    bool m_callouts = false;
    qsizetype m_i = 0;
    int m_groupTotal = 0;
    int m_groupsSeen = 0;
    int m_calloutDepth = 0;
    int m_groupDepth = 0;
    bool m_hasNames = false;
    QHash<QString, int> m_names;
    struct PendingReference {
        Translation* target = nullptr;
        qsizetype position = 0;
        int group = 0;
        QString name;
    };
    QList<PendingReference> m_pending;
    int m_pcreGroups = 0;
    QList<int> m_markerStack;
    Translation* m_target = nullptr;
};

Translation translate(const QString& pattern, bool calloutLookbehinds) {
    EcmaTranslator translator(pattern, calloutLookbehinds);
    Translation t = translator.translate();
    translator.resolvePending();
    return t;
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
using Code = std::unique_ptr<pcre2_code, CodeDeleter>;

QString pcreMessage(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, 256);
    return n > 0 ? QString::fromUtf16(reinterpret_cast<const char16_t*>(buffer), n) : u"正则匹配失败"_s;
}

// A compiled translation: the pattern and, for each callout lookbehind, its body.
struct Program {
    Code code;
    struct Lookbehind {
        bool negative = false;
        std::unique_ptr<Program> body;
    };
    std::vector<Lookbehind> lookbehinds;
};

// Options shared by every compile: "$" only at the very end; a reference to a group that has
// not matched matches the empty string, as in ECMAScript.
constexpr uint32_t kCompileOptions = PCRE2_DOLLAR_ENDONLY | PCRE2_MATCH_UNSET_BACKREF;

std::unique_ptr<Program> compile(const Translation& t, const QString& pattern, int& errorCode) {
    auto program = std::make_unique<Program>();
    uint32_t options = kCompileOptions;
    // Optimisations that skip callouts would skip the lookbehind checks.
    if (!t.lookbehinds.empty() || t.pcre.contains(u"(?C"_s)) options |= PCRE2_NO_AUTO_POSSESS | PCRE2_NO_START_OPTIMIZE;
    PCRE2_SIZE errorOffset = 0;
    program->code.reset(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(t.pcre.utf16()), PCRE2_SIZE(t.pcre.size()), options,
                                      &errorCode, &errorOffset, nullptr));
    if (!program->code) return nullptr;
    for (const Translation::Lookbehind& lb : t.lookbehinds) {
        std::unique_ptr<Program> body = compile(*lb.body, pattern, errorCode);
        if (!body) return nullptr;
        program->lookbehinds.push_back({lb.negative, std::move(body)});
    }
    return program;
}

// One search of a program, with what its callouts need to run the lookbehind bodies.
struct Search {
    const Program* program = nullptr;
    PCRE2_SPTR subject = nullptr;
    PCRE2_SIZE length = 0;
    PCRE2_SIZE lookbehindEnd = 0;  // where a lookbehind body must end
    const QElapsedTimer* clock = nullptr;
    qint64 budgetMs = 0;
    const std::atomic_bool* cancelled = nullptr;
    int* failure = nullptr;  // a search error inside a callout, handed up
};

int runSearch(const Search& s, PCRE2_SIZE offset, pcre2_match_data* data);

int callout(pcre2_callout_block* block, void* raw) {
    const Search& s = *static_cast<const Search*>(raw);
    if (block->callout_number == 0) {
        // A repetition's end: "<its start marker> <the loop's start, or 0>".
        uint32_t groups[2] = {0, 0};
        int field = 0;
        for (PCRE2_SIZE k = 0; k < block->callout_string_length && field < 2; ++k) {
            const PCRE2_UCHAR c = block->callout_string[k];
            if (c == u' ') ++field;
            else groups[field] = groups[field] * 10 + uint32_t(c - u'0');
        }
        const auto startOf = [&](uint32_t g) -> std::optional<PCRE2_SIZE> {
            if (g == 0 || g >= block->capture_top || block->offset_vector[2 * g] == PCRE2_UNSET) return std::nullopt;
            return block->offset_vector[2 * g];
        };
        const std::optional<PCRE2_SIZE> start = startOf(groups[0]);
        if (!start || *start != block->current_position) return 0;
        const std::optional<PCRE2_SIZE> loopStart = startOf(groups[1]);
        return loopStart && *loopStart == *start ? 0 : 1;
    }
    // A body that starts after the point it must end at can never reach it: the search ends.
    if (block->callout_number == kLookbehindStartCallout) return block->current_position > s.lookbehindEnd ? PCRE2_ERROR_NOMATCH : 0;
    if (block->callout_number == kLookbehindEndCallout) return block->current_position == s.lookbehindEnd ? 0 : 1;
    const Program::Lookbehind& lb = s.program->lookbehinds.at(block->callout_number - 1);
    if (s.clock->elapsed() > s.budgetMs || (s.cancelled && s.cancelled->load())) {
        *s.failure = PCRE2_ERROR_MATCHLIMIT;
        return PCRE2_ERROR_CALLOUT;
    }
    Search inner = s;
    inner.program = lb.body.get();
    inner.lookbehindEnd = block->current_position;
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create(1, nullptr));
    const int rc = runSearch(inner, 0, data.get());
    if (rc < 0 && rc != PCRE2_ERROR_NOMATCH) {
        if (*s.failure == 0) *s.failure = rc;
        return PCRE2_ERROR_CALLOUT;
    }
    const bool found = rc >= 0;
    return found != lb.negative ? 0 : 1;
}

int runSearch(const Search& s, PCRE2_SIZE offset, pcre2_match_data* data) {
    std::unique_ptr<pcre2_match_context, MatchContextDeleter> context(pcre2_match_context_create(nullptr));
    pcre2_set_match_limit(context.get(), kRegexMatchLimit);
    pcre2_set_depth_limit(context.get(), kRegexMatchLimit / 4);
    pcre2_set_callout(context.get(), callout, const_cast<Search*>(&s));
    return pcre2_match(s.program->code.get(), s.subject, s.length, offset, 0, data, context.get());
}

}  // namespace

QString translateEcmaPattern(const QString& pattern) { return translate(pattern, false).pcre; }

RegexOutcome runRegex(const QString& pattern, const QString& text, const RegexBudget& budget) {
    int errorCode = 0;
    Translation translation = translate(pattern, false);
    std::unique_ptr<Program> program = compile(translation, pattern, errorCode);
    if (!program && (errorCode == PCRE2_ERROR_LOOKBEHIND_NOT_FIXED_LENGTH ||
                     errorCode == PCRE2_ERROR_LOOKBEHIND_TOO_COMPLICATED ||
                     errorCode == PCRE2_ERROR_LOOKBEHIND_TOO_LONG)) {
        // Lookbehinds of variable length: each becomes a search of its own.
        translation = translate(pattern, true);
        program = compile(translation, pattern, errorCode);
    }
    if (!program) {
        refuse(pattern, pcreMessage(errorCode));
    }
    std::unique_ptr<pcre2_match_data, MatchDataDeleter> data(pcre2_match_data_create_from_pattern(program->code.get(), nullptr));

    QElapsedTimer clock;
    clock.start();
    int failure = 0;
    Search search;
    search.program = program.get();
    search.subject = reinterpret_cast<PCRE2_SPTR>(text.utf16());
    search.length = PCRE2_SIZE(text.size());
    search.clock = &clock;
    search.budgetMs = budget.wholeRun.count();
    search.cancelled = budget.cancelled;
    search.failure = &failure;
    const auto overBudget = [&] {
        throw ToolError(u"匹配已中止：整次匹配超过 %1 秒的上限（回溯过多或命中过多）。"_s
                            .arg(double(budget.wholeRun.count()) / 1000.0)
                            .toStdString());
    };

    RegexOutcome outcome;
    PCRE2_SIZE offset = 0;
    while (offset <= search.length) {
        if (budget.cancelled && budget.cancelled->load()) throw ToolError("cancelled");
        if (clock.elapsed() > search.budgetMs) overBudget();
        const int rc = runSearch(search, offset, data.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc == PCRE2_ERROR_CALLOUT && failure == PCRE2_ERROR_MATCHLIMIT) overBudget();
        if (rc < 0) {
            throw ToolError(u"正则匹配中止：%1（回溯次数超出上限）"_s.arg(pcreMessage(failure ? failure : rc)).toStdString());
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(data.get());
        RegexMatch match;
        match.start = qsizetype(ov[0]);
        match.end = qsizetype(ov[1]);
        const auto start = [&](int pcreGroup) -> std::optional<PCRE2_SIZE> {
            if (pcreGroup >= rc || ov[2 * pcreGroup] == PCRE2_UNSET) return std::nullopt;
            return ov[2 * pcreGroup];
        };
        // A marker counts when its repetition is the last one of every repetition around it.
        QList<std::optional<PCRE2_SIZE>> markers;
        for (qsizetype k = 0; k < translation.markerGroup.size(); ++k) {
            std::optional<PCRE2_SIZE> at = start(translation.markerGroup.at(k));
            for (int parent : translation.markerParents.at(k)) {
                if (!at || !markers.at(parent) || *at < *markers.at(parent)) at.reset();
            }
            markers.append(at);
        }
        for (qsizetype g = 0; g < translation.pcreGroupOf.size(); ++g) {
            const int pcreGroup = translation.pcreGroupOf.at(g);
            bool current = start(pcreGroup).has_value();
            for (int marker : translation.groupMarkers.at(g)) {
                if (current && (!markers.at(marker) || ov[2 * pcreGroup] < *markers.at(marker))) current = false;
            }
            match.groups.append(current ? std::optional<QString>(text.mid(qsizetype(ov[2 * pcreGroup]),
                                                                          qsizetype(ov[2 * pcreGroup + 1] - ov[2 * pcreGroup])))
                                        : std::nullopt);
        }
        outcome.matches.append(match);
        offset = ov[1] == ov[0] ? ov[1] + 1 : ov[1];
    }

    QString listing = u"命中数："_s + QString::number(outcome.matches.size());
    for (qsizetype k = 0; k < outcome.matches.size(); ++k) {
        const RegexMatch& m = outcome.matches.at(k);
        listing += u"\n#%1 [%2, %3) "_s.arg(k + 1).arg(m.start).arg(m.end);
        listing += QStringView(text).mid(m.start, m.end - m.start);
        for (qsizetype g = 0; g < m.groups.size(); ++g) {
            listing += u"\n  分组 %1："_s.arg(g + 1) + m.groups.at(g).value_or(QString());
        }
    }
    qsizetype end = listing.size();
    while (end > 0 && isEcmaSpace(listing.at(end - 1))) {
        --end;
    }
    listing.truncate(end);
    outcome.listing = listing;
    return outcome;
}

}  // namespace vantory
