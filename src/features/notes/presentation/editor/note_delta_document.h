#pragma once

#include "features/notes/domain/delta_lines.h"

#include <QTextCharFormat>
#include <QTextFormat>

#include <optional>

class QTextBlock;
class QTextCursor;
class QTextDocument;

// The editor's delta held in a QTextDocument. Positions map one to one onto delta offsets: every
// "\n" is a block boundary (the last one is the document's closing separator) and every embed is
// one U+FFFC object character. The attribute maps ride along as compact JSON text in user
// properties, so an export gives back exactly the maps that were loaded, in their key order;
// fonts, lists and colours are only derived from them for display.
namespace vantory {

enum NoteFormatProperty : int {
    kLineAttributesProperty = QTextFormat::UserProperty + 1,  // block: the attributes of its closing "\n"
    kTextAttributesProperty = QTextFormat::UserProperty + 2,  // char: the insert's attributes
    kEmbedProperty = QTextFormat::UserProperty + 3,           // char: the embed's insert map
    kListKindProperty = QTextFormat::UserProperty + 4,        // list: the "list" value its lines carry
};
inline constexpr int kEmbedObjectType = QTextFormat::UserObject + 1;

// Replaces the document's content with the delta (normalised first) and clears its undo history.
void loadDeltaIntoDocument(QTextDocument& document, const RichTextDelta& delta);
// The same for a delta that is already normalised.
void loadNormalisedDeltaIntoDocument(QTextDocument& document, const RichTextDelta& normal);
// The whole document as a normalised delta.
RichTextDelta documentDelta(const QTextDocument& document);
// The same as lines to join (joinDeltaLines gives documentDelta): with the export memo, the
// lines it keeps, shared rather than copied.
DeltaLines documentDeltaLines(const QTextDocument& document);
// Keeps each block's exported operations with the block until a change touches it, so that
// documentDelta of a big note redoes only the lines edited since the last export. Call once per
// document, before it is exported; the memo goes with the document.
void keepDeltaExportMemo(QTextDocument& document);
// Fills the memo from the block numbered `fromBlock` on for about `budgetMs`; the number of the
// next block to fill, or -1 when every block holds its operations.
int warmDeltaExportMemo(const QTextDocument& document, int fromBlock, int budgetMs);
// The operations of [from, to); the document's closing separator counts as its final "\n".
RichTextDelta documentDeltaSlice(const QTextDocument& document, int from, int to);
// The text of [from, to), embeds as U+FFFC and line breaks as "\n".
QString documentPlainText(const QTextDocument& document, int from, int to);

// Inserts the delta at the cursor with line semantics: a "\n" ends the line it is inserted into
// and gives that line its attributes; what follows the last "\n" joins the rest of the line.
// The cursor ends after the inserted content.
void insertDeltaAtCursor(QTextCursor& cursor, const RichTextDelta& delta);
// Inserts one embed with its attributes; a video goes on a line of its own, as the delta form
// requires. The cursor ends after the embed.
void insertEmbedAtCursor(QTextCursor& cursor, const Json& insert, const Json& attributes = Json());

Json textAttributesOf(const QTextCharFormat& format);
Json lineAttributesOf(const QTextBlock& block);
// The insert map of an embed character's format; none for text.
std::optional<Json> embedOf(const QTextCharFormat& format);

QTextCharFormat textFormatFor(const Json& attributes, const Json& lineAttributes);
QTextCharFormat embedFormatFor(const Json& insert, const Json& attributes);
// Gives the cursor's block the line attributes: its stored map, its look and its list.
void setLineAttributes(QTextCursor& cursor, const Json& lineAttributes);
// Re-derives the look of every character of the block from its stored attributes.
void refreshBlockCharFormats(const QTextBlock& block);

}  // namespace vantory
