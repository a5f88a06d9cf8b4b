#pragma once

// Helpers for the tests that scan the program's own sources for rules the compiler cannot see.

#include <QDir>
#include <QString>

namespace vantory::test {

// src/, found from the fixtures folder the tests are given.
inline QString sourceRoot() {
    return QDir(qEnvironmentVariable("VANTORY_TEST_DATA")).absoluteFilePath(QStringLiteral("../../src"));
}

// Whether the quote at `at` splits the digits of a number (1'000) rather than opening a
// character literal (u'x').
inline bool isDigitSeparator(const QString& text, qsizetype at) {
    qsizetype start = at;
    while (start > 0 && (text[start - 1].isLetterOrNumber() || text[start - 1] == u'_')) --start;
    return start < at && text[start].isDigit();
}

// The text with comments, the insides of string and character literals (raw strings too) and
// preprocessor lines turned into blanks, line breaks kept: what is left is code only, at the
// same lines, so a scan is fooled by no word in a comment or a text.
inline QString sourceCodeOnly(const QString& text) {
    QString out = text;
    const qsizetype n = text.size();
    const auto blank = [&](qsizetype from, qsizetype to) {
        for (qsizetype i = from; i < to && i < n; ++i) {
            if (out[i] != u'\n') out[i] = u' ';
        }
    };
    bool lineStart = true;  // only blanks since the last line break
    qsizetype i = 0;
    while (i < n) {
        const QChar c = text[i];
        const QChar next = i + 1 < n ? text[i + 1] : QChar();
        if (lineStart && c == u'#') {
            qsizetype end = i;
            while (end < n && !(text[end] == u'\n' && text[end - 1] != u'\\')) ++end;
            blank(i, end);
            i = end;
            continue;
        }
        if (c == u'/' && next == u'/') {
            qsizetype end = text.indexOf(u'\n', i);
            if (end < 0) end = n;
            blank(i, end);
            i = end;
            continue;
        }
        if (c == u'/' && next == u'*') {
            qsizetype end = text.indexOf(QStringLiteral("*/"), i + 2);
            end = end < 0 ? n : end + 2;
            blank(i, end);
            i = end;
            continue;
        }
        if (c == u'"' && i > 0 && text[i - 1] == u'R') {
            const qsizetype open = text.indexOf(u'(', i);
            const QString closing = u')' + text.mid(i + 1, open - i - 1) + u'"';
            qsizetype end = open < 0 ? -1 : text.indexOf(closing, open);
            end = end < 0 ? n : end + closing.size();
            blank(i + 1, end - 1);
            i = end;
            continue;
        }
        if (c == u'"' || (c == u'\'' && !isDigitSeparator(text, i))) {
            qsizetype end = i + 1;
            while (end < n && text[end] != c && text[end] != u'\n') end += text[end] == u'\\' ? 2 : 1;
            blank(i + 1, end);
            i = end + 1;
            lineStart = false;
            continue;
        }
        if (c == u'\n') {
            lineStart = true;
        } else if (!c.isSpace()) {
            lineStart = false;
        }
        ++i;
    }
    return out;
}

}  // namespace vantory::test
