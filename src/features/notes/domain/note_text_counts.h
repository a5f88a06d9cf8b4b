#pragma once

#include "features/notes/domain/rich_text_delta.h"

#include <QString>

namespace vantory {

// Counting as the note header and the text-file page show it: each CJK ideograph and each run
// of ASCII letters, digits and underscores is one word; lines are the "\n" plus one, none for
// an empty text.
int noteWordCount(const QString& text);
int noteLineCount(const QString& text);
struct NoteTextCounts {
    int words = 0;
    int lines = 0;
};
// noteWordCount and noteLineCount of the editor's plain text of the delta (text inserts joined,
// embeds left out, the final line break dropped), without making that text.
NoteTextCounts noteDeltaCounts(const RichTextDelta& delta);

}  // namespace vantory
