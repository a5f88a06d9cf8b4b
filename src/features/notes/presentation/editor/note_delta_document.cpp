/*
 * Turns a rich-text delta, a JSON array of insert operations, into the blocks of a QTextDocument
 * and back. Attributes travel as JSON text in format properties; fonts, margins and markers are
 * derived from them for show, and an export reads the properties instead. Loading runs through
 * DeltaDocumentFill, which first scans the delta for its lines and then adds blocks in one or more
 * stretches. Exporting goes block by block, and once keepDeltaExportMemo has run, each block keeps
 * its own operations as user data. From then on contentsChange drops the operations of touched
 * blocks and narrows the untouched head and tail that documentDeltaLines takes over from the last
 * export.
 */
#include "features/notes/presentation/editor/note_delta_document.h"

#include "shell/kit/theme.h"

#include <QElapsedTimer>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QHash>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <memory>

#include <algorithm>

namespace vantory {

using namespace delta_detail;

namespace {

// The compact text serves both as the stored property and as the key for cached formats, so equal
// maps have to give equal text for the caches to hit.
QString jsonText(const Json& value) { return toQString(compactJson(value)); }

// Text that does not parse, or parses to something other than an object, gives a null Json, which
// isNoneMap treats like an empty map.
Json parseMap(const QString& text) {
    std::optional<Json> parsed = tryParseJson(toStdString(text));
    return parsed && parsed->is_object() ? std::move(*parsed) : Json();
}

// The maps an export has parsed, by their text: an export reads every line of a big note, and
// a note repeats few distinct maps. Kept by the document whose export memo it serves, so it
// goes with the document.
class ParsedMaps : public QObject {
public:
    using QObject::QObject;

    // Looks the map up by its text and parses it on a miss. The caller gets a copy, so changing it
    // leaves the cached map alone.
    Json map(const QVariant& property) {
        if (!property.isValid()) {
            return Json();
        }
        const QString text = property.toString();
        if (auto it = m_maps.constFind(text); it != m_maps.constEnd()) {
            return *it;
        }
        Json map = parseMap(text);
        // Keeps the cache bounded: at more than 4096 entries it is emptied as a whole and fills
        // again from the maps still in use. Results handed out earlier are copies and do not
        // notice.
        if (m_maps.size() > 4096) {
            m_maps.clear();
        }
        m_maps.insert(text, map);
        return map;
    }

    // The lines of the last export, and how many at each end no change has touched since: the
    // next export takes those as they are instead of asking all blocks of a big note again.
    DeltaLines lastLines;
    // Both start at 0, so the first export asks every block.
    int cleanHead = 0;
    int cleanTail = 0;

    // Block numbers are those after the change. With 10 blocks all clean, a change in block 3
    // leaves a head of min(10, 3) = 3 and a tail of min(10, 10 - 1 - 3) = 6. The tail is counted
    // from the end, so it still fits when blocks are added or removed before it. Further changes
    // can only shrink both until the next export resets them.
    void noteChangedBlocks(int first, int last, int blockCount) {
        cleanHead = std::min(cleanHead, first);
        cleanTail = std::min(cleanTail, blockCount - 1 - last);
    }

private:
    // Keyed by the property's exact text, so two spellings of the same map take two entries.
    QHash<QString, Json> m_maps;
};

// Without a cache the text is parsed on each call; the result is the same either way.
Json parsedMap(const QVariant& property, ParsedMaps* maps = nullptr) {
    if (maps) {
        return maps->map(property);
    }
    return property.isValid() ? parseMap(property.toString()) : Json();
}

// Names the dynamic property that holds the document's ParsedMaps. Its presence is also what tells
// the export functions that the memo is in use.
constexpr char kExportMemoProperty[] = "vantoryDeltaExportMemo";

// The document's parsed maps once keepDeltaExportMemo set them up; none before.
ParsedMaps* parsedMapsOf(const QTextDocument* document) {
    if (!document) {
        return nullptr;
    }
    // The static cast relies on keepDeltaExportMemo storing nothing but a ParsedMaps under this
    // name. An unset property yields a null pointer.
    return static_cast<ParsedMaps*>(document->property(kExportMemoProperty).value<QObject*>());
}

Json textAttributesIn(const QTextCharFormat& format, ParsedMaps* maps) {
    return parsedMap(format.property(kTextAttributesProperty), maps);
}

Json lineAttributesIn(const QTextBlock& block, ParsedMaps* maps) {
    return parsedMap(block.blockFormat().property(kLineAttributesProperty), maps);
}

// Needs both the object type and a readable map. A format that has only one of them is no embed,
// and documentDeltaSlice then exports its fragment as text.
std::optional<Json> embedIn(const QTextCharFormat& format, ParsedMaps* maps) {
    if (format.objectType() != kEmbedObjectType) {
        return std::nullopt;
    }
    Json parsed = parsedMap(format.property(kEmbedProperty), maps);
    if (!parsed.is_object()) {
        return std::nullopt;
    }
    return parsed;
}

// Null, non-object and empty maps all count as "no attributes", so an operation never gets an
// empty "attributes" entry.
bool isNoneMap(const Json& map) { return !map.is_object() || map.empty(); }

QString stringValue(const Json& map, const char* key) {
    if (!map.is_object()) {
        return {};
    }
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? toQString(it->get_ref<const std::string&>()) : QString();
}

// Missing, null and false mean off; any other value means on, a string or a number such as 0
// included. A "code-block" holding a language name therefore counts as set.
bool truthy(const Json& map, const char* key) {
    if (!map.is_object()) {
        return false;
    }
    auto it = map.find(key);
    if (it == map.end() || it->is_null()) {
        return false;
    }
    return it->is_boolean() ? it->get<bool>() : true;
}

std::optional<int> headerLevel(const Json& line) {
    if (!line.is_object()) {
        return std::nullopt;
    }
    auto it = line.find("header");
    if (it == line.end() || !it->is_number()) {
        return std::nullopt;
    }
    // Fractions are cut off and the range is closed: 2.7 gives 2, 0 gives 1 and 9 gives 6.
    // textFormatFor indexes its six scales with this level, so the clamp is what keeps the index
    // in bounds.
    return std::clamp(int(it->get<double>()), 1, 6);
}

// An unknown kind gives an empty string and the line is shown without a list. Its attributes still
// sit unchanged in the block's property, so the export keeps them.
QString listKind(const Json& line) {
    const QString kind = stringValue(line, "list");
    static const QStringList known = {QStringLiteral("bullet"), QStringLiteral("ordered"), QStringLiteral("checked"),
                                      QStringLiteral("unchecked")};
    return known.contains(kind) ? kind : QString();
}

Json textOp(const QString& text, const Json& attributes) {
    Json op = Json::object();
    op["insert"] = jsonString(text);
    if (!isNoneMap(attributes)) {
        op["attributes"] = attributes;
    }
    return op;
}

Json embedOp(const Json& insert, const Json& attributes) {
    Json op = Json::object();
    op["insert"] = insert;
    if (!isNoneMap(attributes)) {
        op["attributes"] = attributes;
    }
    return op;
}

// Builds only what depends on the line alone. The list a block belongs to depends on its
// neighbours, so setLineAttributes and startLine add that afterwards.
QTextBlockFormat blockFormatFor(const Json& line) {
    QTextBlockFormat format;
    if (isNoneMap(line)) {
        return format;
    }
    // The whole map is stored, keys this function does not draw included; this property is what
    // the export reads back.
    format.setProperty(kLineAttributesProperty, jsonText(line));
    if (const std::optional<int> level = headerLevel(line)) {
        format.setHeadingLevel(*level);
        format.setTopMargin(themespacing::kControlGap);
    }
    if (truthy(line, "blockquote")) {
        format.setLeftMargin(themespacing::kCardPadding);
    }
    if (truthy(line, "code-block")) {
        format.setBackground(themeColor(themecolor::kControlFill));
        format.setNonBreakableLines(true);
        // Comes after the blockquote check, so a line with both attributes gets the code block's
        // margin.
        format.setLeftMargin(themespacing::kControlGap);
    }
    const QString kind = listKind(line);
    if (kind == QLatin1String("checked")) {
        format.setMarker(QTextBlockFormat::MarkerType::Checked);
    } else if (kind == QLatin1String("unchecked")) {
        format.setMarker(QTextBlockFormat::MarkerType::Unchecked);
    }
    const QString align = stringValue(line, "align");
    if (align == QLatin1String("center")) {
        format.setAlignment(Qt::AlignHCenter);
    } else if (align == QLatin1String("right")) {
        format.setAlignment(Qt::AlignRight);
    } else if (align == QLatin1String("justify")) {
        format.setAlignment(Qt::AlignJustify);
    }
    return format;
}

// Compares the kind stored on the list, not its style: bullet, checked and unchecked lists all use
// a disc and would look alike. An invalid block, such as the one before the first, gives null.
QTextList* listOf(const QTextBlock& block, const QString& kind) {
    if (!block.isValid()) {
        return nullptr;
    }
    QTextList* list = block.textList();
    return list && list->format().property(kListKindProperty).toString() == kind ? list : nullptr;
}

// Text for insertText: no character that the document would read as a line or object mark.
QString safeText(const QString& text) { return editorSafeText(text); }

}  // namespace

// A format does not know its document, so there is no cache to use here and the text is parsed
// each time.
Json textAttributesOf(const QTextCharFormat& format) { return textAttributesIn(format, nullptr); }

Json lineAttributesOf(const QTextBlock& block) { return lineAttributesIn(block, parsedMapsOf(block.document())); }

std::optional<Json> embedOf(const QTextCharFormat& format) { return embedIn(format, nullptr); }

// Combines the text's own attributes with the look its line gives it. Only the text's own
// attributes are stored in the property, so a heading's bold or a checked item's strike-out does
// not turn into a text attribute on export.
QTextCharFormat textFormatFor(const Json& attributes, const Json& line) {
    QTextCharFormat format;
    if (!isNoneMap(attributes)) {
        format.setProperty(kTextAttributesProperty, jsonText(attributes));
    }
    const std::optional<int> level = headerLevel(line);
    if (truthy(attributes, "bold") || level) {
        format.setFontWeight(QFont::Bold);
    }
    if (level) {
        static constexpr double kScale[] = {1.9, 1.55, 1.3, 1.15, 1.0, 0.9};
        // pointSizeF is -1 for a font set in pixels, so 10 points stand in. With that base, level
        // 1 becomes 10 * 1.9 = 19 points and level 5 stays at 10.
        const double base = QGuiApplication::font().pointSizeF() > 0 ? QGuiApplication::font().pointSizeF() : 10.0;
        format.setFontPointSize(base * kScale[*level - 1]);
    }
    if (truthy(attributes, "italic")) {
        format.setFontItalic(true);
    }
    if (truthy(attributes, "underline")) {
        format.setFontUnderline(true);
    }
    if (truthy(attributes, "strike")) {
        format.setFontStrikeOut(true);
    }
    if (truthy(attributes, "code") || truthy(line, "code-block")) {
        format.setFontFamilies({themeFont(FontRole::mono).family()});
        format.setFontFixedPitch(true);
    }
    const QString link = stringValue(attributes, "link");
    if (!link.isEmpty()) {
        format.setAnchor(true);
        format.setAnchorHref(link);
        format.setForeground(themeColor(themecolor::kAccent));
        format.setFontUnderline(true);
    }
    // Runs last so that the colour of a done item wins over the accent colour of a link inside it.
    if (listKind(line) == QLatin1String("checked")) {
        format.setForeground(themeColor(themecolor::kChecklistDone));
        format.setFontStrikeOut(true);
    }
    return format;
}

QTextCharFormat embedFormatFor(const Json& insert, const Json& attributes) {
    QTextCharFormat format;
    format.setObjectType(kEmbedObjectType);
    format.setProperty(kEmbedProperty, jsonText(insert));
    if (!isNoneMap(attributes)) {
        format.setProperty(kTextAttributesProperty, jsonText(attributes));
    }
    return format;
}

// Replaces the block format and settles list membership. A list line joins the list of the block
// before, else that of the block after, else keeps its own list if it is the only item; failing
// all three it starts a new one. Joining rather than creating keeps the numbers of an ordered list
// running on.
void setLineAttributes(QTextCursor& cursor, const Json& line) {
    const QTextBlock block = cursor.block();
    QTextBlockFormat format = blockFormatFor(line);
    const QString kind = listKind(line);
    QTextList* join = nullptr;
    if (!kind.isEmpty()) {
        join = listOf(block.previous(), kind);
        if (!join) {
            join = listOf(block.next(), kind);
        }
        if (!join && listOf(block, kind) && block.textList()->count() == 1) {
            join = block.textList();
        }
    }
    if (join) {
        // The object index is what ties a block to a list. A format set without it takes the block
        // out of the list it was in.
        format.setObjectIndex(join->objectIndex());
    }
    cursor.setBlockFormat(format);
    if (!kind.isEmpty() && !join) {
        QTextListFormat listFormat;
        listFormat.setStyle(kind == QLatin1String("ordered") ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
        listFormat.setProperty(kListKindProperty, kind);
        cursor.createList(listFormat);
    }
}

// Brings the text's look in line with the block's current line attributes, so it has to run after
// those are set. Each fragment's format is rebuilt from its own stored attributes.
void refreshBlockCharFormats(const QTextBlock& block) {
    const Json line = lineAttributesOf(block);
    QTextCursor cursor(block);
    for (auto it = block.begin(); !it.atEnd(); ++it) {
        const QTextFragment fragment = it.fragment();
        const QTextCharFormat current = fragment.charFormat();
        const std::optional<Json> embed = embedOf(current);
        const QTextCharFormat wanted =
            embed ? embedFormatFor(*embed, textAttributesOf(current)) : textFormatFor(textAttributesOf(current), line);
        // Setting an equal format would still count as a change to the document, so fragments that
        // already look right are left alone.
        if (wanted != current) {
            cursor.setPosition(fragment.position());
            cursor.setPosition(fragment.position() + fragment.length(), QTextCursor::KeepAnchor);
            cursor.setCharFormat(wanted);
        }
    }
}

void loadDeltaIntoDocument(QTextDocument& document, const RichTextDelta& delta) {
    loadNormalisedDeltaIntoDocument(document, normalizeEditorDelta(delta));
}

void loadNormalisedDeltaIntoDocument(QTextDocument& document, const RichTextDelta& normal) {
    // Filled at once: the delta outlives the fill, so it is only pointed to.
    DeltaDocumentFill fill(document, std::shared_ptr<const RichTextDelta>(std::shared_ptr<void>(), &normal));
    fill.fillAll();
}

namespace {

// Returns a reference into the operation, or to one shared null value. The fill keeps pointers to
// these, so the delta must stay unchanged and in place for as long as the fill lives.
const Json& attributesOfOp(const Json& op) {
    static const Json none;
    const auto it = op.find("attributes");
    return it == op.end() ? none : *it;
}

// The UTF-16 length of UTF-8 text, as the document will hold it.
int utf16Length(const char* begin, const char* end) {
    int units = 0;
    for (const char* c = begin; c != end; ++c) {
        const auto byte = static_cast<unsigned char>(*c);
        // Continuation bytes (10xxxxxx) add nothing, as their lead byte has been counted. A lead
        // byte from 0xF0 up starts a four-byte character, which takes a surrogate pair: one ASCII
        // letter, one two-byte letter and one emoji are 7 bytes but 1 + 1 + 2 = 4 units.
        if ((byte & 0xC0) != 0x80) {
            units += byte >= 0xF0 ? 2 : 1;
        }
    }
    return units;
}

}  // namespace

// Scans the delta without adding anything to the document. Undo goes off here already and comes
// back when the last stretch is filled or, for a fill given up earlier, in the destructor. A delta
// that is not loadable leaves the line list empty, and fill then shows its plain text.
DeltaDocumentFill::DeltaDocumentFill(QTextDocument& document, std::shared_ptr<const RichTextDelta> normal)
    : m_document(document), m_normal(std::move(normal)), m_cursor(&document) {
    document.setUndoRedoEnabled(false);
    m_loadable = isLoadableEditorDelta(*m_normal);
    if (!m_loadable) {
        return;
    }
    // A line's look depends on the attributes of the "\n" that ends it, so they are read first;
    // each block is then created with its final format. A note repeats a handful of attribute
    // maps, so every format is built (and hashed by the document) once per distinct map, and
    // the last map's key is reused without writing it out again.
    const Json* lastAttributes = nullptr;
    QString lastKey;
    int length = 0;
    for (const Json& op : *m_normal) {
        if (!isTextInsert(op)) {
            // An embed takes one character in the document. "ab", an embed and "c\n" together make
            // a line of length 2 + 1 + 1 = 4; the "\n" itself is not counted.
            ++length;
            continue;
        }
        const Json& attributes = attributesOfOp(op);
        const std::string& text = op.at("insert").get_ref<const std::string&>();
        const char* from = text.data();
        for (const char* c = from; c != text.data() + text.size(); ++c) {
            if (*c != '\n') {
                continue;
            }
            if (isNoneMap(attributes)) {
                m_lines.append({&attributes, QString()});
            } else {
                // The pointer test is cheap and settles a run of "\n" within one operation; only a
                // different operation costs a comparison of the maps, and only a different map is
                // written out.
                if (lastAttributes != &attributes && (!lastAttributes || *lastAttributes != attributes)) {
                    lastKey = jsonText(attributes);
                    lastAttributes = &attributes;
                }
                m_lines.append({&attributes, lastKey});
            }
            m_lineLengths.push_back(length + utf16Length(from, c));
            length = 0;
            from = c + 1;
        }
        length += utf16Length(from, text.data() + text.size());
    }
}

DeltaDocumentFill::~DeltaDocumentFill() {
    if (!done()) {
        m_document.setUndoRedoEnabled(true);
    }
}

// A fill that has not started is not done, even for an empty delta: the first call still has to
// clear the document.
bool DeltaDocumentFill::done() const { return m_started && (!m_loadable || m_op >= m_normal->size()); }

// Counts the lines whose "\n" has been consumed; it stays 0 when the plain text fallback was used.
qsizetype DeltaDocumentFill::linesFilled() const { return m_lineIndex; }

// A deadline that never expires keeps mayStop false, so a single call runs to the end.
void DeltaDocumentFill::fillAll() { fill(m_lines.size(), 0, QDeadlineTimer(QDeadlineTimer::Forever)); }

// Opens the block for a line and leaves the cursor in it. It looks back only at the line before,
// which is enough because lines are added strictly in order.
void DeltaDocumentFill::startLine(qsizetype index, bool first) {
    const Line& line = m_lines[index];
    auto it = m_blockFormats.constFind(line.key);
    if (it == m_blockFormats.constEnd()) {
        it = m_blockFormats.insert(line.key, blockFormatFor(*line.attributes));
    }
    // Works on a copy: the list index belongs to this run of lines and must not get into the
    // cached format, which other lists share.
    QTextBlockFormat format = *it;
    const QString kind = listKind(*line.attributes);
    // A list line joins the list of the line before when it is of the same kind.
    const bool joins = !kind.isEmpty() && m_list && kind == m_listKindOfRun;
    if (joins) {
        format.setObjectIndex(m_list->objectIndex());
    }
    // A cleared document already has one block, so the first line formats that one; inserting
    // another would leave an empty line on top.
    if (first) {
        m_cursor.setBlockFormat(format);
    } else {
        m_cursor.insertBlock(format, QTextCharFormat());
    }
    if (kind.isEmpty()) {
        // A line outside any list ends the run, so an ordered item after it starts a new list and
        // counts from 1 again.
        m_list = nullptr;
    } else if (!joins) {
        QTextListFormat listFormat;
        listFormat.setStyle(kind == QLatin1String("ordered") ? QTextListFormat::ListDecimal : QTextListFormat::ListDisc);
        listFormat.setProperty(kListKindProperty, kind);
        m_list = m_cursor.createList(listFormat);
    }
    m_listKindOfRun = kind;
}

// Adds lines until the minimum lines and characters are reached and the deadline has passed; all
// three must hold. False means call again, even if the last line is already in: stopping at the
// final "\n" leaves its operation open, and the next call closes it and turns undo back on.
bool DeltaDocumentFill::fill(qsizetype minLines, int minCharacters, const QDeadlineTimer& deadline) {
    if (done()) {
        return true;
    }
    // Each stretch reaches the layout as one change: the first as a new document, laid out
    // lazily (the visible part first), the others as lines added at its end.
    m_cursor.beginEditBlock();
    if (!m_started) {
        m_started = true;
        m_document.clear();
        m_cursor.setBlockFormat(QTextBlockFormat());
        if (!m_loadable) {
            // Only a hand-edited file holds other operations; its text is still worth showing.
            QString text = safeText(deltaToPlainText(*m_normal));
            if (text.endsWith(QLatin1Char('\n'))) {
                text.chop(1);  // the document's own closing separator
            }
            m_cursor.insertText(text.replace(QLatin1Char('\n'), QChar::ParagraphSeparator));
            m_cursor.endEditBlock();
            m_document.setUndoRedoEnabled(true);
            return true;
        }
        if (!m_lines.isEmpty()) {
            startLine(0, true);
        }
    } else {
        // Set, not moved: a move asks the layout for the block it leaves.
        m_cursor.setPosition(m_document.characterCount() - 1);
    }
    static const Json kNone;
    // A stretch ends after a line's "\n", before the next line's block is made: the last block
    // is whole, and the next stretch only adds blocks after it.
    const auto mayStop = [&] {
        // characterCount includes the document's closing separator, hence the + 1.
        return m_lineIndex >= minLines && m_document.characterCount() > minCharacters + 1 && deadline.hasExpired();
    };
    bool stopped = false;
    while (m_op < m_normal->size() && !stopped) {
        const Json& op = (*m_normal)[m_op];
        const Json& attributes = attributesOfOp(op);
        // Only true here after a stretch stopped at a "\n": the block held back then is made now,
        // before anything is inserted. Within a stretch the inner loop sees to it.
        if (m_lineStartPending) {
            m_lineStartPending = false;
            startLine(m_lineIndex, false);
        }
        if (isEmbedInsert(op)) {
            m_cursor.insertText(QString(QChar::ObjectReplacementCharacter), embedFormatFor(op.at("insert"), attributes));
            ++m_op;
            continue;
        }
        // A start above 0 means the last stretch stopped inside this operation, so its text and
        // key are still at hand.
        if (m_opStart == 0) {
            m_opText = insertText(op);
            if (isNoneMap(attributes)) {
                m_opKey.clear();
            } else {
                if (!m_lastTextAttributes || *m_lastTextAttributes != attributes) {
                    m_lastTextKey = jsonText(attributes);
                }
                m_lastTextAttributes = &attributes;
                m_opKey = m_lastTextKey;
            }
        }
        // The start may equal the size, after a "\n" that ends the text. That extra round still
        // opens the next line's block and then finds no further break.
        while (m_opStart <= m_opText.size()) {
            if (m_lineStartPending) {
                m_lineStartPending = false;
                startLine(m_lineIndex, false);
            }
            qsizetype end = m_opText.indexOf(QLatin1Char('\n'), m_opStart);
            const bool hasBreak = end >= 0;
            if (!hasBreak) {
                end = m_opText.size();
            }
            if (end > m_opStart) {
                const Line* line = m_lineIndex < m_lines.size() ? &m_lines[m_lineIndex] : nullptr;
                // The same text attributes look different on a heading or in a code block, so the
                // key joins both maps. The separator is a control character, which JSON text has
                // to escape, so the two halves cannot run together.
                const QString key = m_opKey + QChar(0x1F) + (line ? line->key : QString());
                auto it = m_textFormats.constFind(key);
                if (it == m_textFormats.constEnd()) {
                    it = m_textFormats.insert(key, textFormatFor(attributes, line ? *line->attributes : kNone));
                }
                m_cursor.insertText(m_opText.mid(m_opStart, end - m_opStart), *it);
            }
            if (!hasBreak) {
                break;
            }
            ++m_lineIndex;
            // No block is made after the last line's "\n", as the document closes its last block
            // itself: "a\nb\n" gives two blocks, not three.
            m_lineStartPending = m_lineIndex < m_lines.size();
            m_opStart = end + 1;
            if (mayStop()) {
                stopped = true;
                break;
            }
        }
        if (!stopped) {
            ++m_op;
            m_opStart = 0;
        }
    }
    m_cursor.endEditBlock();
    if (done()) {
        m_document.setUndoRedoEnabled(true);
        return true;
    }
    return false;
}

// Exports the characters [from, to) without normalising them; both ends are clamped to the
// document and an empty range gives an empty array. Fragments are clipped to the range, and each
// block adds its "\n" with the line's attributes if its separator lies inside.
RichTextDelta documentDeltaSlice(const QTextDocument& document, int from, int to) {
    RichTextDelta out = Json::array();
    from = std::max(from, 0);
    to = std::min(to, document.characterCount());
    if (to <= from) {
        return out;
    }
    ParsedMaps* maps = parsedMapsOf(&document);
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            const int start = std::max(fragment.position(), from);
            const int end = std::min(fragment.position() + fragment.length(), to);
            if (end <= start) {
                continue;
            }
            const QTextCharFormat format = fragment.charFormat();
            const Json attributes = textAttributesIn(format, maps);
            if (const std::optional<Json> embed = embedIn(format, maps)) {
                // Qt keeps adjacent identical objects in one fragment; the delta has one
                // operation per embed.
                for (int i = start; i < end; ++i) {
                    out.push_back(embedOp(*embed, attributes));
                }
                continue;
            }
            appendDeltaOperation(out, textOp(fragment.text().mid(start - fragment.position(), end - start), attributes));
        }
        // For a block at 10 with length 6, the text is at 10 to 14 and the separator at 15. A
        // slice of 12 to 16 takes three characters and the "\n"; 12 to 15 takes the three
        // characters only.
        const int separator = block.position() + block.length() - 1;
        if (separator >= from && separator < to) {
            appendDeltaOperation(out, textOp(QStringLiteral("\n"), lineAttributesIn(block, maps)));
        }
    }
    return out;
}

namespace {

// One block's operations, its closing "\n" included, normalised on their own: a line of the
// canonical form depends on nothing outside it (the line before always ends with "\n", so a
// video standing alone stays alone), and joining the lines' operations gives the whole form.
class ExportedLine : public QTextBlockUserData {
public:
    ExportedLine(RichTextDelta ops, int length, int revision)
        : ops(std::make_shared<const RichTextDelta>(std::move(ops))), length(length), revision(revision) {}
    // Shared with drafts being saved, which may outlive the line.
    const std::shared_ptr<const RichTextDelta> ops;
    // Length and revision are those of the block when it was exported. A mismatch with the block
    // shows that the operations are out of date.
    const int length;
    const int revision;
};

// Returns the block's stored operations, exporting it anew if they are missing or stale. The
// reference lives in the user data, so it ends when that is replaced; copy the pointer to keep it.
// The cast requires that nothing else sets user data on these blocks.
const std::shared_ptr<const RichTextDelta>& exportedLine(const QTextDocument& document, const QTextBlock& block) {
    auto* memo = static_cast<ExportedLine*>(block.userData());
    if (!memo || memo->length != block.length() || memo->revision != block.revision()) {
        const int end = std::min(block.position() + block.length(), document.characterCount());
        memo = new ExportedLine(normalizeEditorDelta(documentDeltaSlice(document, block.position(), end)), block.length(),
                                block.revision());
        // The block owns its user data and deletes what was there before. The copy is only a
        // handle to the same block, needed because setUserData is not const.
        QTextBlock(block).setUserData(memo);
    }
    return memo->ops;
}

}  // namespace

// Calling it again does nothing, which keeps the handler from being connected twice. The
// ParsedMaps is a child of the document and goes with it.
void keepDeltaExportMemo(QTextDocument& document) {
    if (parsedMapsOf(&document)) {
        return;
    }
    document.setProperty(kExportMemoProperty, QVariant::fromValue<QObject*>(new ParsedMaps(&document)));
    // Every change (text, character or line format, undo) reports its range: the lines it
    // touches forget their operations.
    QObject::connect(&document, &QTextDocument::contentsChange, &document,
                     [doc = &document](int position, int, int added) {
                         const QTextBlock first = doc->findBlock(position);
                         // Removed text no longer has a position, so the range is counted by what
                         // was added; after a pure removal, first and last are the same block. An
                         // invalid block stands for the last one.
                         const QTextBlock last = doc->findBlock(position + added);
                         const int blockCount = doc->blockCount();
                         if (ParsedMaps* maps = parsedMapsOf(doc)) {
                             maps->noteChangedBlocks(first.isValid() ? first.blockNumber() : blockCount - 1,
                                                     last.isValid() ? last.blockNumber() : blockCount - 1, blockCount);
                         }
                         for (QTextBlock block = first; block.isValid(); block = block.next()) {
                             if (block.userData()) {
                                 block.setUserData(nullptr);
                             }
                             if (block == last) {
                                 break;
                             }
                         }
                     });
}

// Exports blocks ahead of need and returns the number of the block to go on from, or -1 when the
// end is reached or no memo is kept. The clock is read after a block is done, so each call gets at
// least one further, whatever the budget.
int warmDeltaExportMemo(const QTextDocument& document, int fromBlock, int budgetMs) {
    if (!parsedMapsOf(&document)) {
        return -1;
    }
    QElapsedTimer clock;
    clock.start();
    QTextBlock block = document.findBlockByNumber(std::max(fromBlock, 0));
    for (; block.isValid(); block = block.next()) {
        exportedLine(document, block);
        if (clock.hasExpired(budgetMs)) {
            return block.next().isValid() ? block.blockNumber() + 1 : -1;
        }
    }
    return -1;
}

std::unique_ptr<QTextDocument> filledDocumentAhead(std::shared_ptr<const RichTextDelta> normal) {
    auto document = std::make_unique<QTextDocument>();
    DeltaDocumentFill(*document, std::move(normal)).fillAll();
    document->clearUndoRedoStacks();
    // Set up after the fill, so the handler does not run for the blocks being added.
    keepDeltaExportMemo(*document);
    documentDeltaLines(*document);  // fills the memo, and its export is the one a save starts from
    // Comes last: the document now belongs to no thread, and the thread that receives it can move
    // it, children included, to itself.
    document->moveToThread(nullptr);
    return document;
}

RichTextDelta documentDelta(const QTextDocument& document) {
    if (parsedMapsOf(&document)) {
        return joinDeltaLines(documentDeltaLines(document));
    }
    // Text typed beside a video leaves it sharing a line; the exported form stays canonical.
    return normalizeEditorDelta(documentDeltaSlice(document, 0, document.characterCount()));
}

// With the memo, gives one entry per block; without it, a single entry holding the whole delta, so
// the size is not always the block count. documentDelta calls back here only when the memo exists,
// so the two do not recurse.
DeltaLines documentDeltaLines(const QTextDocument& document) {
    ParsedMaps* maps = parsedMapsOf(&document);
    if (!maps) {
        return {std::make_shared<const RichTextDelta>(documentDelta(document))};
    }
    const int blockCount = document.blockCount();
    const int previousCount = int(maps->lastLines.size());
    int head = std::clamp(maps->cleanHead, 0, previousCount);
    // The tail gets only what the head leaves. After an export of 5 lines both counts are 5; with
    // no change since, the head takes 5, the tail 0, and no block is asked.
    int tail = std::clamp(maps->cleanTail, 0, previousCount - head);
    // The lines at the edges of what is taken over must still be what their blocks hold, or
    // something changed the document unseen and every block is asked again.
    const auto stillHolds = [&](int blockNumber, int lineIndex) {
        const QTextBlock block = document.findBlockByNumber(blockNumber);
        const auto* memo = static_cast<const ExportedLine*>(block.userData());
        // Compares the pointers, not the operations: a line exported again has a new object even
        // if its content is equal.
        return memo && memo->ops == maps->lastLines[size_t(lineIndex)] && memo->length == block.length()
               && memo->revision == block.revision();
    };
    if (head + tail > blockCount || (head > 0 && !stillHolds(head - 1, head - 1))
        || (tail > 0 && !stillHolds(blockCount - tail, previousCount - tail))) {
        // Falls back to asking every block; those whose own memo still matches answer from it, so
        // even this is mostly cheap.
        head = tail = 0;
    }
    DeltaLines lines;
    lines.reserve(size_t(blockCount));
    lines.insert(lines.end(), maps->lastLines.begin(), maps->lastLines.begin() + head);
    QTextBlock block = document.findBlockByNumber(head);
    // If 5 lines become 4 by a change in block 2, the head is 2 and the tail 4 - 1 - 2 = 1, so 4 -
    // 1 - 2 = 1 block is asked.
    for (int left = blockCount - tail - head; left > 0 && block.isValid(); --left, block = block.next()) {
        lines.push_back(exportedLine(document, block));
    }
    lines.insert(lines.end(), maps->lastLines.end() - tail, maps->lastLines.end());
    // Only after the tail has been copied out of the old lines. Both vectors share the same line
    // objects.
    maps->lastLines = lines;
    maps->cleanHead = maps->cleanTail = blockCount;
    return lines;
}

// Gives the text of [from, to) with "\n" for each separator inside it. For the lines "ab" and
// "cd", 1 to 4 gives "b\nc". An embed shows up as its object replacement character.
QString documentPlainText(const QTextDocument& document, int from, int to) {
    QString out;
    from = std::max(from, 0);
    to = std::min(to, document.characterCount());
    for (QTextBlock block = document.findBlock(from); block.isValid() && block.position() < to; block = block.next()) {
        const int start = std::max(block.position(), from);
        const int end = std::min(block.position() + block.length() - 1, to);
        if (end > start) {
            out += block.text().mid(start - block.position(), end - start);
        }
        if (block.position() + block.length() - 1 < to) {
            out += QLatin1Char('\n');
        }
    }
    return out;
}

// Inserts the delta as one edit, so one undo takes it all back. Operations that are neither text
// nor an embed with exactly one key are skipped, and anything but an array does nothing.
void insertDeltaAtCursor(QTextCursor& cursor, const RichTextDelta& delta) {
    if (!delta.is_array()) {
        return;
    }
    cursor.beginEditBlock();
    for (const Json& op : delta) {
        const Json attributes = op.is_object() ? op.value("attributes", Json()) : Json();
        if (isEmbedInsert(op) && op.at("insert").size() == 1) {
            cursor.insertText(QString(QChar::ObjectReplacementCharacter), embedFormatFor(op.at("insert"), attributes));
            continue;
        }
        if (!isTextInsert(op)) {
            continue;
        }
        const QStringList pieces = safeText(insertText(op)).split(QLatin1Char('\n'));
        for (qsizetype i = 0; i < pieces.size(); ++i) {
            if (i > 0) {
                // The inserted "\n" ends the current line with its own attributes; the rest of
                // the line moves to a new block and keeps the attributes it had.
                const Json rest = lineAttributesOf(cursor.block());
                cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
                QTextCursor ended(cursor.block().previous());
                // The ended line goes first: setting the rest's attributes looks at the block
                // before it for a list to join, which must already be in its final state.
                setLineAttributes(ended, attributes);
                setLineAttributes(cursor, rest);
                // The text before the break was formatted for the old line attributes, so a line
                // that was a heading needs its characters redone.
                refreshBlockCharFormats(cursor.block().previous());
            }
            if (!pieces[i].isEmpty()) {
                cursor.insertText(pieces[i], textFormatFor(attributes, lineAttributesOf(cursor.block())));
            }
        }
    }
    cursor.endEditBlock();
}

// Puts a video on a line of its own, adding a break on each side where the line has more text:
// inserted between "ab" and "cd" it gives "ab", the video and "cd" on three lines. Other embeds go
// inline.
void insertEmbedAtCursor(QTextCursor& cursor, const Json& insert, const Json& attributes) {
    RichTextDelta delta = Json::array();
    const bool video = insert.is_object() && insert.contains("video");
    // Both ends are checked before anything is inserted, as the insertion moves the cursor and
    // splits the block.
    const bool atLineStart = cursor.position() == cursor.block().position();
    const bool atLineEnd = cursor.position() == cursor.block().position() + cursor.block().length() - 1;
    if (video && !atLineStart) {
        delta.push_back(textOp(QStringLiteral("\n"), Json()));
    }
    delta.push_back(embedOp(insert, attributes));
    if (video && !atLineEnd) {
        delta.push_back(textOp(QStringLiteral("\n"), Json()));
    }
    insertDeltaAtCursor(cursor, delta);
}

}  // namespace vantory
