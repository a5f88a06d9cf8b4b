#pragma once

#include "features/notes/domain/delta_lines.h"

#include <QDeadlineTimer>
#include <QHash>
#include <QList>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextFormat>

#include <memory>
#include <optional>
#include <vector>

class QTextBlock;
class QTextDocument;
class QTextList;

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
// A normalised delta put into a document a stretch of whole lines at a time, for a note too
// long to fill before its first screen is shown. The document is cleared by the first stretch;
// until done() it holds the delta's first linesFilled() lines, with undo off. The delta is kept
// (shared) until the fill ends.
class DeltaDocumentFill {
public:
    DeltaDocumentFill(QTextDocument& document, std::shared_ptr<const RichTextDelta> normal);
    ~DeltaDocumentFill();
    DeltaDocumentFill(const DeltaDocumentFill&) = delete;
    DeltaDocumentFill& operator=(const DeltaDocumentFill&) = delete;

    // Adds lines until at least `minLines` are in, the document is longer than `minCharacters`
    // and the deadline has passed. True once the whole delta is in.
    bool fill(qsizetype minLines, int minCharacters, const QDeadlineTimer& deadline);
    void fillAll();
    bool done() const;
    qsizetype linesFilled() const;
    // The length of each of the delta's lines as a block will hold it, its "\n" left out.
    const std::vector<int>& lineLengths() const { return m_lineLengths; }

private:
    struct Line {
        const Json* attributes;  // in the delta
        QString key;  // compact JSON; empty for none
    };
    void startLine(qsizetype index, bool first);

    QTextDocument& m_document;
    std::shared_ptr<const RichTextDelta> m_normal;
    QTextCursor m_cursor;
    bool m_loadable = true;
    bool m_started = false;
    QList<Line> m_lines;
    std::vector<int> m_lineLengths;
    QHash<QString, QTextBlockFormat> m_blockFormats;
    QHash<QString, QTextCharFormat> m_textFormats;
    QTextList* m_list = nullptr;
    QString m_listKindOfRun;
    // Where the next stretch goes on: the operation, the offset in its text, the line.
    size_t m_op = 0;
    qsizetype m_opStart = 0;
    QString m_opText;
    QString m_opKey;
    const Json* m_lastTextAttributes = nullptr;
    QString m_lastTextKey;
    qsizetype m_lineIndex = 0;
    bool m_lineStartPending = false;
};

// The whole document as a normalised delta.
RichTextDelta documentDelta(const QTextDocument& document);
// The same as lines to join (joinDeltaLines gives documentDelta): with the export memo, the
// lines it keeps, shared rather than copied.
DeltaLines documentDeltaLines(const QTextDocument& document);
// Keeps each block's exported operations with the block until a change touches it, so that
// documentDelta of a big note redoes only the lines edited since the last export. Call once per
// document, before it is exported; the memo goes with the document.
void keepDeltaExportMemo(QTextDocument& document);
// Any thread: a document of its own holding the normalised delta, its export memo filled, its
// undo history empty and no layout set; it belongs to no thread, so the thread that shows it
// takes it (QObject::moveToThread). The defaults it is shown with are set by that thread.
std::unique_ptr<QTextDocument> filledDocumentAhead(std::shared_ptr<const RichTextDelta> normal);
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
