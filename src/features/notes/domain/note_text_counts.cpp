/*
 * Counts words and lines in one forward pass, either over the UTF-16 units of a QString or over
 * the UTF-8 bytes of a delta's inserts. Both word counters use the same two character tests and an
 * inWord flag, so a change to one loop must be matched in the other.
 */
#include "features/notes/domain/note_text_counts.h"

#include <string>

namespace vantory {

namespace {

bool isAsciiWordUnit(char32_t u) {
    return (u >= 'a' && u <= 'z') || (u >= 'A' && u <= 'Z') || (u >= '0' && u <= '9') || u == '_';
}

bool isCountedIdeograph(char32_t u) { return u >= 0x4E00 && u <= 0x9FFF; }

}  // namespace

// One pass, no regular expression: the counts of a big note are taken on every save.
int noteWordCount(const QString& text) {
    int count = 0;
    bool inWord = false;
    for (const QChar c : text) {
        const char32_t u = c.unicode();
        if (isCountedIdeograph(u)) {
            ++count;
            // An ideograph also ends a run: "ab中c_1" counts three words.
            inWord = false;
        } else if (isAsciiWordUnit(u)) {
            count += inWord ? 0 : 1;
            inWord = true;
        } else {
            inWord = false;
        }
    }
    return count;
}

NoteTextCounts noteDeltaCounts(const RichTextDelta& delta) {
    // The same counts as of the editor's plain text (text inserts joined, embeds left out, one
    // final line break dropped), read straight from the UTF-8 of the inserts.
    NoteTextCounts out;
    if (!delta.is_array()) {
        return out;
    }
    // Kept across inserts, so a word split by formatting, "he" then "llo", counts once; a skipped
    // embed does not end it either.
    bool inWord = false;
    qsizetype bytes = 0;
    int breaks = 0;
    std::string tail;  // the last two bytes of the text
    for (const Json& op : delta) {
        if (!delta_detail::isTextInsert(op)) {
            continue;
        }
        const std::string& text = op.at("insert").get_ref<const std::string&>();
        const auto* data = reinterpret_cast<const unsigned char*>(text.data());
        const size_t size = text.size();
        for (size_t i = 0; i < size;) {
            const unsigned char b = data[i];
            if (b < 0x80) {
                if (isAsciiWordUnit(b)) {
                    out.words += inWord ? 0 : 1;
                    inWord = true;
                } else {
                    inWord = false;
                    breaks += b == '\n' ? 1 : 0;
                }
                ++i;
                continue;
            }
            inWord = false;
            if ((b & 0xF0) == 0xE0 && i + 2 < size) {
                // The counted ideographs all take three bytes: E4 B8 AD gives 0x4000 + 0xE00 +
                // 0x2D = 0x4E2D, one word.
                const char32_t u = char32_t(b & 0x0F) << 12 | char32_t(data[i + 1] & 0x3F) << 6 | char32_t(data[i + 2] & 0x3F);
                out.words += isCountedIdeograph(u) ? 1 : 0;
                i += 3;
            } else {
                ++i;
                while (i < size && (data[i] & 0xC0) == 0x80) {
                    ++i;
                }
            }
        }
        bytes += qsizetype(size);
        // A one-byte insert needs the earlier tail: "a\r" then "\n" joins to "a\r\n" and is cut to
        // "\r\n".
        tail = size >= 2 ? text.substr(size - 2) : tail + text;
        if (tail.size() > 2) {
            tail.erase(0, tail.size() - 2);
        }
    }
    const bool endsWithBreak = !tail.empty() && tail.back() == '\n';
    if (endsWithBreak) {
        const bool onlyBreak = bytes == 1 || (bytes == 2 && tail == "\r\n");
        // Dropping the final break cancels the plus one: "a\nb\n" has two breaks and two lines. A
        // lone break leaves an empty text, hence 0.
        out.lines = onlyBreak ? 0 : breaks;
    } else {
        out.lines = bytes == 0 ? 0 : breaks + 1;
    }
    return out;
}

// A final break counts here: "a\n" gives 2, where noteDeltaCounts gives 1.
int noteLineCount(const QString& text) { return text.isEmpty() ? 0 : int(text.count(QLatin1Char('\n'))) + 1; }

}  // namespace vantory
