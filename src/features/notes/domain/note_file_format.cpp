/*
 * Writes note documents to the stored "blocks_v1" text and reads them back, and also gives a
 * document's plain text. Reading first tries a streaming parser that builds one block at a time.
 * If that gives up, the whole text is parsed and sorted into stored, domain or legacy form, and a
 * failed read of either JSON form falls back to legacy text. Writing sends paragraphs through a
 * direct text writer and the other blocks through noteBlockToStorageJson, and both must spell JSON
 * alike. Kinds without a stored name are saved as paragraphs of plain text.
 */
#include "features/notes/domain/note_file_format.h"

#include "core/support/clock.h"
#include "core/support/json_nesting.h"

namespace vantory {
namespace {

// The type is passed in rather than taken from the block, because kinds without a stored form are
// written under "paragraph".
Json flatBlock(const NoteBlock& block, const QString& type) {
    Json out = Json::object();
    out["id"] = jsonString(block.id);
    out["type"] = jsonString(type);
    return out;
}

Json itemsJson(const QList<NoteListItem>& items) { return jsonRecordList(items); }
Json itemsJson(const QList<NoteChecklistItem>& items) { return jsonRecordList(items); }

// The delta, or the "text" value as a one-line delta when the delta is empty.
RichTextDelta deltaOrText(const Json& map) {
    // Blocks that noteBlockToStorageJson saved with just a "text" value, such as tables, come back
    // through this fallback.
    RichTextDelta delta = parseRichTextDelta(jsonfield::valueOrNull(map, "delta"));
    if (delta.empty()) {
        delta = plainTextDelta(jsonfield::stringOr(map, "text"));
    }
    return delta;
}

// Unlike the domain form, "items" of the wrong kind fail the read.
QList<NoteListItem> storedListItems(const Json& map) {
    const Json* items = jsonfield::optionalList(map, "items");
    // A missing list reads as no items, the same as an empty one.
    return items ? listItems(*items) : QList<NoteListItem>();
}

QList<NoteChecklistItem> storedChecklistItems(const Json& map) {
    const Json* items = jsonfield::optionalList(map, "items");
    return items ? checklistItems(*items) : QList<NoteChecklistItem>();
}

// The line break is added even for empty text, so a blank caption or title leaves a blank line.
// Rows of a table and unknown kinds turn trimming off.
void addLine(QString& out, const QString& text, bool trim = true) {
    out += trim ? text.trimmed() : text;
    out += QLatin1Char('\n');
}

// Serves two callers: the plain text of a whole document, and the "text" saved for kinds that have
// no stored form. A change to the lines of a code block, table or bookmark therefore also changes
// what is saved.
void addBlockLines(QString& out, const NoteBlock& block) {
    switch (block.type) {
    case NoteBlockType::paragraph:
        addLine(out, deltaToPlainText(static_cast<const ParagraphBlock&>(block).delta));
        break;
    case NoteBlockType::quote:
        addLine(out, deltaToPlainText(static_cast<const QuoteBlock&>(block).delta));
        break;
    case NoteBlockType::callout:
        addLine(out, deltaToPlainText(static_cast<const CalloutBlock&>(block).delta));
        break;
    case NoteBlockType::heading:
        addLine(out, static_cast<const HeadingBlock&>(block).text);
        break;
    case NoteBlockType::bulletList:
        for (const NoteListItem& item : static_cast<const BulletListBlock&>(block).items) {
            addLine(out, deltaToPlainText(item.delta));
        }
        break;
    case NoteBlockType::numberedList:
        for (const NoteListItem& item : static_cast<const NumberedListBlock&>(block).items) {
            addLine(out, deltaToPlainText(item.delta));
        }
        break;
    case NoteBlockType::checkList:
        for (const NoteChecklistItem& item : static_cast<const CheckListBlock&>(block).items) {
            addLine(out, deltaToPlainText(item.delta));
        }
        break;
    case NoteBlockType::divider:
        // A divider has no words, so it adds an empty line that parts the text around it.
        addLine(out, QString());
        break;
    case NoteBlockType::image: {
        const auto& image = static_cast<const ImageBlock&>(block);
        addLine(out, image.caption);
        addLine(out, image.attachment.name);
        break;
    }
    case NoteBlockType::file:
        addLine(out, static_cast<const FileBlock&>(block).attachment.name);
        break;
    case NoteBlockType::video:
        addLine(out, static_cast<const VideoBlock&>(block).attachment.name);
        break;
    case NoteBlockType::audio: {
        const auto& audio = static_cast<const AudioBlock&>(block);
        addLine(out, audio.title);
        addLine(out, audio.attachment.name);
        break;
    }
    case NoteBlockType::linkCard: {
        const auto& card = static_cast<const LinkCardBlock&>(block);
        addLine(out, card.title);
        addLine(out, card.description);
        addLine(out, card.url);
        break;
    }
    case NoteBlockType::codeBlock:
        addLine(out, static_cast<const CodeBlock&>(block).code);
        break;
    case NoteBlockType::table:
        for (const Json& row : static_cast<const TableBlock&>(block).rows) {
            QStringList cells;
            for (const Json& value : row) {
                cells.append(jsonfield::textForm(value));
            }
            // Not trimmed, so blank cells at the ends still show as spaces: cells reading "", "b"
            // give " b".
            addLine(out, cells.join(QLatin1Char(' ')), false);
        }
        break;
    case NoteBlockType::bookmarkEmbed: {
        const auto& bookmark = static_cast<const BookmarkEmbedBlock&>(block);
        addLine(out, bookmark.title);
        addLine(out, bookmark.url);
        break;
    }
    case NoteBlockType::unknown:
        addLine(out, block.typeString(), false);
        break;
    }
}

QString blockPlainText(const NoteBlock& block) {
    QString out;
    addBlockLines(out, block);
    // Removes the final line break that addLine leaves, along with outer blank space.
    return out.trimmed();
}

}  // namespace

// Ids are told apart by the clock value alone, so they rely on uniqueMicros not repeating a
// number.
QString nextNoteBlockId() { return QStringLiteral("block-%1").arg(Clock::uniqueMicros()); }

// Fields are added to a flat map next to "id" and "type". For paragraphs, appendParagraphBlock
// writes the same shape by hand when a document is serialised, so a change to the paragraph's
// fields must be made in both places.
Json noteBlockToStorageJson(const NoteBlock& block) {
    Json out = flatBlock(block, block.typeString());
    switch (block.type) {
    case NoteBlockType::paragraph:
        out["delta"] = static_cast<const ParagraphBlock&>(block).delta;
        break;
    case NoteBlockType::heading: {
        const auto& heading = static_cast<const HeadingBlock&>(block);
        out["level"] = heading.level;
        out["text"] = jsonString(heading.text);
        break;
    }
    case NoteBlockType::bulletList:
        out["items"] = itemsJson(static_cast<const BulletListBlock&>(block).items);
        break;
    case NoteBlockType::numberedList:
        out["items"] = itemsJson(static_cast<const NumberedListBlock&>(block).items);
        break;
    case NoteBlockType::checkList:
        out["items"] = itemsJson(static_cast<const CheckListBlock&>(block).items);
        break;
    case NoteBlockType::quote:
        out["delta"] = static_cast<const QuoteBlock&>(block).delta;
        break;
    case NoteBlockType::callout: {
        const auto& callout = static_cast<const CalloutBlock&>(block);
        out["icon"] = jsonString(callout.icon);
        out["tone"] = jsonString(callout.tone);
        out["delta"] = callout.delta;
        break;
    }
    case NoteBlockType::divider:
        break;
    case NoteBlockType::image: {
        const auto& image = static_cast<const ImageBlock&>(block);
        out["path"] = jsonString(image.attachment.path);
        out["caption"] = jsonString(image.caption);
        out["width"] = jsonOptionalInteger(image.width);
        out["height"] = jsonOptionalInteger(image.height);
        break;
    }
    case NoteBlockType::file: {
        const auto& file = static_cast<const FileBlock&>(block);
        out["path"] = jsonString(file.attachment.path);
        out["mime"] = jsonString(file.attachment.mime);
        break;
    }
    case NoteBlockType::audio: {
        const auto& audio = static_cast<const AudioBlock&>(block);
        out["path"] = jsonString(audio.attachment.path);
        out["title"] = jsonString(audio.title);
        out["durationMs"] = jsonOptionalInteger(audio.durationMs);
        break;
    }
    case NoteBlockType::video: {
        const auto& video = static_cast<const VideoBlock&>(block);
        out["path"] = jsonString(video.attachment.path);
        out["posterPath"] = jsonOptionalString(video.posterPath);
        out["durationMs"] = jsonOptionalInteger(video.durationMs);
        break;
    }
    case NoteBlockType::linkCard: {
        const auto& card = static_cast<const LinkCardBlock&>(block);
        out["url"] = jsonString(card.url);
        out["title"] = jsonString(card.title);
        out["description"] = jsonString(card.description);
        out["icon"] = jsonString(card.icon);
        out["coverPath"] = jsonOptionalString(card.coverPath);
        break;
    }
    case NoteBlockType::codeBlock:
    case NoteBlockType::table:
    case NoteBlockType::bookmarkEmbed:
    case NoteBlockType::unknown:
        // Starts again with the type "paragraph", since the reader has no branch for these kinds.
        // The id stays, but the block comes back as a paragraph of plain text.
        out = flatBlock(block, QStringLiteral("paragraph"));
        out["text"] = jsonString(blockPlainText(block));
        break;
    }
    return out;
}

namespace {

// The pretty text of a value placed `depth` levels deep: the value's own pretty text with every
// line after the first indented (JSON text holds no raw line break, so this is exact).
void appendNested(std::string& out, const Json& value, int depth) {
    const std::string text = encodePrettyJson(value);
    // Two spaces a level: at depth 2 the lines after the first gain four spaces on top of their
    // own indentation.
    const std::string indent(size_t(depth) * 2, ' ');
    size_t from = 0;
    for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', from)) {
        out.append(text, from, at + 1 - from);
        out += indent;
        from = at + 1;
    }
    // Copies what follows the last line break, or the whole text when it has just one line.
    out.append(text, from, std::string::npos);
}

// Whether the bytes are UTF-8 as the JSON writer accepts it (no overlong forms, surrogates or
// values past U+10FFFF); other bytes are left to the writer, which replaces them.
bool isWellFormedUtf8(const std::string& text) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char b = p[i];
        // Single-byte characters take the short way; what follows handles lead bytes, and a stray
        // continuation byte ends in the final else.
        if (b < 0x80) {
            ++i;
            continue;
        }
        size_t extra = 0;
        // Bounds for the second byte, the only one whose range depends on the lead byte. For E2 82
        // AC, extra is 2, 82 lies within 80 to BF, AC passes the loop below, and i moves on by 3.
        unsigned char low = 0x80;
        unsigned char high = 0xBF;
        if (b >= 0xC2 && b <= 0xDF) {
            extra = 1;
        } else if (b >= 0xE0 && b <= 0xEF) {
            extra = 2;
            // After E0, a second byte below A0 would be an overlong form of a shorter sequence.
            low = b == 0xE0 ? 0xA0 : 0x80;
            // After ED, a second byte above 9F would spell a surrogate, U+D800 to U+DFFF.
            high = b == 0xED ? 0x9F : 0xBF;
        } else if (b >= 0xF0 && b <= 0xF4) {
            extra = 3;
            // After F0, a second byte below 90 would be overlong; after F4, one above 8F would
            // pass U+10FFFF.
            low = b == 0xF0 ? 0x90 : 0x80;
            high = b == 0xF4 ? 0x8F : 0xBF;
        } else {
            return false;
        }
        // i + extra is the index of the sequence's last byte, so this stops a cut-off sequence
        // before it is read past the end.
        if (i + extra >= n) {
            return false;
        }
        if (p[i + 1] < low || p[i + 1] > high) {
            return false;
        }
        for (size_t k = 2; k <= extra; ++k) {
            if ((p[i + k] & 0xC0) != 0x80) {
                return false;
            }
        }
        i += extra + 1;
    }
    return true;
}

// A text as the JSON writer spells it (raw UTF-8, the short escapes, \u00xx for the other
// controls), written without making a JSON value of a text that may be megabytes long.
void appendJsonString(std::string& out, const std::string& text) {
    // The check must come first, because the loop below copies bytes as they are and would let
    // broken ones through.
    if (!isWellFormedUtf8(text)) {
        out += encodePrettyJson(Json(text));
        return;
    }
    out += '"';
    // Start of the run not yet copied. Plain characters only extend the run, and an escape flushes
    // it: for a"b the parts written are a, then \", then b.
    size_t from = 0;
    const size_t n = text.size();
    for (size_t i = 0; i < n; ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c >= 0x20 && c != '"' && c != '\\') {
            continue;
        }
        out.append(text, from, i - from);
        from = i + 1;
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\b': out += "\\b"; break;
        case '\f': out += "\\f"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default: {
            static const char kHex[] = "0123456789abcdef";
            out += "\\u00";
            out += kHex[c >> 4];
            out += kHex[c & 0xF];
        }
        }
    }
    out.append(text, from, std::string::npos);
    out += '"';
}

// One delta operation `depth` levels deep; a text insert (of any length) is written directly.
void appendDeltaOperationText(std::string& out, const Json& op, int depth) {
    // The direct way fits just {"insert": text} with an optional "attributes" after it. Another
    // key, another order or an embed goes to the general writer, so that no field is lost or
    // moved. The emptiness test must stand before begin() is read, and the size test before the
    // second key.
    const bool plainShape = op.is_object() && !op.empty() && op.size() <= 2 && op.begin().key() == "insert" &&
                            op.begin()->is_string() && (op.size() == 1 || std::next(op.begin()).key() == "attributes");
    if (!plainShape) {
        appendNested(out, op, depth);
        return;
    }
    const std::string inner(size_t(depth + 1) * 2, ' ');
    out += "{\n";
    out += inner;
    out += "\"insert\": ";
    appendJsonString(out, op.begin()->get_ref<const std::string&>());
    if (op.size() == 2) {
        out += ",\n";
        out += inner;
        out += "\"attributes\": ";
        // The attributes sit one level below the operation, hence depth + 1.
        appendNested(out, std::next(op.begin()).value(), depth + 1);
    }
    out += '\n';
    out.append(size_t(depth) * 2, ' ');
    out += '}';
}

// A paragraph block `depth` levels deep, its delta written operation by operation.
void appendParagraphBlock(std::string& out, const ParagraphBlock& block, int depth) {
    // Indentation of the block's keys: at depth 2 they stand six spaces in, and the closing brace
    // four.
    const std::string inner(size_t(depth + 1) * 2, ' ');
    out += "{\n";
    out += inner;
    out += "\"id\": ";
    appendJsonString(out, toStdString(block.id));
    out += ",\n";
    out += inner;
    out += "\"type\": \"paragraph\",\n";
    out += inner;
    out += "\"delta\": ";
    // An empty list or a value that is no list goes to the general writer, because the loop below
    // would put line breaks inside the brackets.
    if (!block.delta.is_array() || block.delta.empty()) {
        appendNested(out, block.delta, depth + 1);
    } else {
        out += "[\n";
        bool first = true;
        for (const Json& op : block.delta) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            // Operations are two levels below the block, one for the key and one for the list:
            // eight spaces for a block at depth 2.
            out.append(size_t(depth + 2) * 2, ' ');
            appendDeltaOperationText(out, op, depth + 2);
        }
        out += '\n';
        out += inner;
        out += ']';
    }
    out += '\n';
    out.append(size_t(depth) * 2, ' ');
    out += '}';
}

}  // namespace

QString serializeNoteDocument(const NoteDocument& document) {
    // The same text as the JSON writer's two-space form of the whole document; a note of one
    // long paragraph (how the editor saves) is not copied into a JSON value first.
    std::string out = "{\n  \"format\": \"blocks_v1\",\n  \"version\": ";
    // The format and version are written before the blocks on purpose of the reader:
    // StoredBlocksReader gives up when it meets "blocks" before a key that shows the stored form.
    appendNested(out, Json(document.schemaVersion), 1);
    out += ",\n  \"blocks\": ";
    if (document.blocks.isEmpty()) {
        out += "[]";
    } else {
        out += "[\n";
        bool first = true;
        for (const NoteBlockPtr& block : document.blocks) {
            if (!first) {
                out += ",\n";
            }
            first = false;
            out += "    ";
            // Other kinds are first made into a JSON value; a paragraph skips that step and its
            // text goes straight into out.
            if (block->type == NoteBlockType::paragraph) {
                appendParagraphBlock(out, static_cast<const ParagraphBlock&>(*block), 2);
            } else {
                appendNested(out, noteBlockToStorageJson(*block), 2);
            }
        }
        out += "\n  ]";
    }
    out += "\n}";
    return toQString(out);
}

// Missing fields get defaults, while a wrong kind of value raises JsonTypeError, which the callers
// below turn into another way of reading. The type names tested here must agree with storedKinds.
NoteBlockPtr noteBlockFromStorageJson(const Json& map) {
    using namespace jsonfield;
    expectMap(map, "block");
    const std::optional<QString> storedId = optionalString(map, "id");
    // A block stored without an id gets a new one on each read, so it is not the same from one
    // read to the next.
    const QString id = storedId ? *storedId : nextNoteBlockId();
    const QString type = stringOr(map, "type", QStringLiteral("paragraph"));
    if (type == QLatin1String("heading")) {
        return std::make_shared<HeadingBlock>(id, integerOr(map, "level", 1), stringOr(map, "text"));
    }
    if (type == QLatin1String("bullet_list")) {
        return std::make_shared<BulletListBlock>(id, storedListItems(map));
    }
    if (type == QLatin1String("numbered_list")) {
        return std::make_shared<NumberedListBlock>(id, storedListItems(map));
    }
    if (type == QLatin1String("check_list")) {
        return std::make_shared<CheckListBlock>(id, storedChecklistItems(map));
    }
    if (type == QLatin1String("callout")) {
        const RichTextDelta delta = deltaOrText(map);
        return std::make_shared<CalloutBlock>(id, stringOr(map, "icon", QStringLiteral("lightbulb")),
                                              stringOr(map, "tone", QStringLiteral("info")), delta);
    }
    if (type == QLatin1String("quote")) {
        return std::make_shared<QuoteBlock>(id, deltaOrText(map));
    }
    if (type == QLatin1String("divider")) {
        return std::make_shared<DividerBlock>(id);
    }
    if (type == QLatin1String("image")) {
        return std::make_shared<ImageBlock>(id, attachmentFromInput(QStringLiteral("image/*"), QStringLiteral("image"), stringOr(map, "path")),
                                            stringOr(map, "caption"), optionalInteger(map, "width"),
                                            optionalInteger(map, "height"));
    }
    if (type == QLatin1String("file")) {
        return std::make_shared<FileBlock>(
            id, attachmentFromInput(stringOr(map, "mime", QStringLiteral("application/octet-stream")), QStringLiteral("file"),
                                    stringOr(map, "path")));
    }
    if (type == QLatin1String("audio")) {
        return std::make_shared<AudioBlock>(id, attachmentFromInput(QStringLiteral("audio/*"), QStringLiteral("audio"), stringOr(map, "path")),
                                            stringOr(map, "title"), optionalInteger(map, "durationMs"));
    }
    if (type == QLatin1String("video")) {
        return std::make_shared<VideoBlock>(id, attachmentFromInput(QStringLiteral("video/*"), QStringLiteral("video"), stringOr(map, "path")),
                                            optionalString(map, "posterPath"), optionalInteger(map, "durationMs"));
    }
    if (type == QLatin1String("link_card")) {
        return std::make_shared<LinkCardBlock>(id, stringOr(map, "url"), stringOr(map, "title"), stringOr(map, "description"),
                                               stringOr(map, "icon", QStringLiteral("globe")), optionalString(map, "coverPath"));
    }
    // Reached by "paragraph", by a missing type and by names without a branch. For the last, the
    // delta or text is kept, but the type's name is not held in the block.
    return std::make_shared<ParagraphBlock>(id, deltaOrText(map));
}

NoteDocument noteDocumentFromStorageJson(const Json& map) {
    jsonfield::expectMap(map, "document");
    NoteDocument doc;
    doc.schemaVersion = jsonfield::integerOr(map, "version", 1);
    if (const Json* list = jsonfield::optionalList(map, "blocks")) {
        for (const Json& item : *list) {
            // Entries that are not maps are dropped, and the block-by-block reader does the same,
            // so both give the same list.
            if (item.is_object()) {
                doc.blocks.append(noteBlockFromStorageJson(item));
            }
        }
    }
    return doc;
}

// Takes the content as plain text, with Windows line ends made into "\n", and wraps it as one
// paragraph. The block id is new on each call.
NoteDocument legacyNoteDocument(const NoteEntry& entry) {
    QString text = entry.content;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    NoteDocument doc;
    doc.blocks.append(std::make_shared<ParagraphBlock>(nextNoteBlockId(), plainTextDelta(text.trimmed())));
    return doc;
}

namespace {

enum class ContentForm { legacy, storage, domain };

// Either sign is enough: the format name, or a version that is not null. The domain form uses
// "schemaVersion" instead, so it matches neither.
bool isStorageForm(const Json& map) {
    auto format = map.find("format");
    auto version = map.find("version");
    return (format != map.end() && format->is_string() && format->get_ref<const std::string&>() == "blocks_v1") ||
           (version != map.end() && !version->is_null());
}

// The text the JSON readers are given; empty for an entry that is read as legacy text.
std::string jsonText(const NoteEntry& entry) {
    if (entry.kind != NoteEntryKind::nativeNote) {
        return {};
    }
    return toStdString(entry.content.toString().trimmed());
}

// Which reader the entry's content (its JSON text) goes to, with the decoded map for the two
// JSON forms.
ContentForm contentForm(const std::string& text, Json& map) {
    if (text.empty()) {
        return ContentForm::legacy;
    }
    std::optional<Json> parsed = tryParseJson(text);
    // Text that is not a JSON map was typed by a user or comes from an older note, and is shown as
    // it stands.
    if (!parsed || !parsed->is_object()) {
        return ContentForm::legacy;
    }
    map = std::move(*parsed);
    auto blocks = map.find("blocks");
    // A JSON map without a "blocks" list is no document in either form, so it too is read as text.
    if (blocks == map.end() || !blocks->is_array()) {
        return ContentForm::legacy;
    }
    return isStorageForm(map) ? ContentForm::storage : ContentForm::domain;
}

NoteDocument documentFromForm(const NoteEntry& entry, ContentForm form, const Json& map) {
    if (form == ContentForm::legacy) {
        return legacyNoteDocument(entry);
    }
    try {
        return form == ContentForm::storage ? noteDocumentFromStorageJson(map) : NoteDocument::fromJson(map);
    } catch (const JsonTypeError&) {
        // One value of the wrong kind turns the whole note into legacy text, so the user sees the
        // raw content rather than a document with parts left out.
        return legacyNoteDocument(entry);
    }
}

// The kinds the stored form has names for.
const QStringList& storedKinds() {
    // Kept in step with the branches of noteBlockFromStorageJson: a name in just one of the two
    // would be reported as unknown though it is read, or be read as a paragraph without a report.
    static const QStringList kinds = {
        QStringLiteral("paragraph"), QStringLiteral("heading"),  QStringLiteral("bullet_list"), QStringLiteral("numbered_list"),
        QStringLiteral("check_list"), QStringLiteral("callout"), QStringLiteral("quote"),       QStringLiteral("divider"),
        QStringLiteral("image"),     QStringLiteral("file"),     QStringLiteral("audio"),       QStringLiteral("video"),
        QStringLiteral("link_card")};
    return kinds;
}

QStringList storedUnknownKinds(const Json& map) {
    QStringList out;
    // Needs a map that contentForm has accepted, since at() throws when "blocks" is absent.
    for (const Json& block : map.at("blocks")) {
        if (!block.is_object()) {
            continue;
        }
        auto type = block.find("type");
        if (type != block.end() && type->is_string()) {
            const QString kind = toQString(type->get_ref<const std::string&>());
            // Each unknown kind is listed once, in the order of first appearance. A block without
            // a type is read as a paragraph and is not reported.
            if (!storedKinds().contains(kind) && !out.contains(kind)) {
                out.append(kind);
            }
        }
    }
    return out;
}

QStringList documentUnknownKinds(const NoteDocument& document) {
    QStringList out;
    for (const NoteBlockPtr& block : document.blocks) {
        if (block->type == NoteBlockType::unknown && !out.contains(block->typeString())) {
            out.append(block->typeString());
        }
    }
    return out;
}

NoteDocument documentFromText(const NoteEntry& entry, const std::string& text, QStringList& unknownKinds) {
    Json map;
    const ContentForm form = contentForm(text, map);
    // The stored form must be checked on the raw map, because reading turns unknown kinds into
    // paragraphs and their names are gone from the document.
    unknownKinds = form == ContentForm::storage ? storedUnknownKinds(map) : QStringList();
    NoteDocument document = documentFromForm(entry, form, map);
    // Domain blocks keep an unknown type, so here the finished document is asked. If the read fell
    // back to legacy text, the list comes out empty.
    if (form == ContentForm::domain) {
        unknownKinds = documentUnknownKinds(document);
    }
    return document;
}

// Reads the stored form block by block as the parser goes: each block's map is made, read and
// let go before the next one, so a note of thousands of blocks never stands as one JSON tree.
// Gives up, leaving the answer to the whole-text reader, on anything whose reading depends on
// what comes later or is not the stored form: a list of blocks before the keys that say the
// form, a second list of blocks, a value of the wrong kind, a text that is not JSON or nests
// too deep.
class StoredBlocksReader {
public:
    using DomParser = nlohmann::detail::json_sax_dom_parser<Json>;

    // Succeeds only if the full text was parsed, no event gave up, and the top map still shows the
    // stored form at the end. unknownKinds is written on success alone. An instance serves one
    // read, as the document is moved out.
    std::optional<NoteDocument> read(const std::string& text, QStringList& unknownKinds) {
        if (!Json::sax_parse(text, this) || m_gaveUp || !m_topValue.is_object()) {
            return std::nullopt;
        }
        // Keys after the blocks may have changed the form.
        auto blocks = m_topValue.find("blocks");
        // Example: with "version": 1 before the blocks, "version": null after them and no format,
        // the last value counts and the text is no longer the stored form.
        if (blocks == m_topValue.end() || !blocks->is_array() || !isStorageForm(m_topValue)) {
            return std::nullopt;
        }
        try {
            // Read at the end because the version may stand after the blocks when "format" came
            // before them.
            m_document.schemaVersion = jsonfield::integerOr(m_topValue, "version", 1);
        } catch (const JsonTypeError&) {
            return std::nullopt;
        }
        unknownKinds = std::move(m_unknownKinds);
        return std::move(m_document);
    }

    // The parser's events.
    bool null() { return value([](DomParser& to) { return to.null(); }); }
    bool boolean(bool v) { return value([v](DomParser& to) { return to.boolean(v); }); }
    bool number_integer(Json::number_integer_t v) { return value([v](DomParser& to) { return to.number_integer(v); }); }
    bool number_unsigned(Json::number_unsigned_t v) { return value([v](DomParser& to) { return to.number_unsigned(v); }); }
    bool number_float(Json::number_float_t v, const std::string& s) {
        return value([v, &s](DomParser& to) { return to.number_float(v, s); });
    }
    bool string(std::string& v) { return value([&v](DomParser& to) { return to.string(v); }); }
    bool binary(Json::binary_t&) { return giveUp(); }
    bool start_object(std::size_t n) { return open(false, [n](DomParser& to) { return to.start_object(n); }); }
    bool start_array(std::size_t n) { return open(true, [n](DomParser& to) { return to.start_array(n); }); }
    bool end_object() { return close([](DomParser& to) { return to.end_object(); }); }
    bool end_array() { return close([](DomParser& to) { return to.end_array(); }); }
    bool key(std::string& k) {
        // Keys inside a block belong to that block's parser, so a nested "blocks" key there is not
        // mistaken for the top one.
        if (m_item) {
            return m_item->key(k);
        }
        // Depth 1 means directly in the top map. There the flag is set anew for each key, so it
        // describes just the value that comes next.
        if (m_depth == 1) {
            m_blocksNext = k == "blocks";
            // The blocks are read as they pass, so the form must be known by now; a second list
            // would add to blocks already taken.
            if (m_blocksNext && (m_blocksSeen || !isStorageForm(m_topValue))) {
                return giveUp();
            }
        }
        return m_top.key(k);
    }
    template <class Exception>
    bool parse_error(std::size_t, const std::string&, const Exception&) {
        return giveUp();
    }

private:
    bool giveUp() {
        m_gaveUp = true;
        // Returning false from an event makes the parser stop, so nothing after this point is
        // read.
        return false;
    }

    template <typename Event>
    bool value(Event&& event) {
        if (m_item) {
            return event(*m_item);
        }
        if (m_inBlocks && m_depth == 2) {
            return true;  // not a map: no block, as for the whole-text reader
        }
        // A plain value under "blocks" is not a list, so the whole-text reader must decide.
        if (m_blocksNext) {
            return giveUp();
        }
        return event(m_top);
    }

    template <typename Event>
    bool open(bool list, Event&& event) {
        // Counts containers inside blocks too, and checks before the event is passed on, so an
        // overly deep text stops here.
        if (++m_depth > kMaxStoredJsonDepth) {
            return giveUp();
        }
        if (m_item) {
            return event(*m_item);
        }
        // A container opened straight inside the blocks list. The depth runs 1 for the top map, 2
        // for the list and 3 for the block, which gets a parser of its own.
        if (m_inBlocks && m_depth == 3) {
            // The old value must be cleared before the new parser is bound to it, which lets go of
            // the previous block's data.
            m_itemValue = Json();
            m_item.emplace(m_itemValue, false);
            return event(*m_item);
        }
        // A list as the outermost value cannot be a document.
        if (m_depth == 1 && list) {
            return giveUp();
        }
        // Clears the flag as it is read, so containers nested further down are not taken for the
        // blocks list.
        if (std::exchange(m_blocksNext, false)) {
            if (!list) {
                return giveUp();
            }
            m_blocksSeen = true;
            m_inBlocks = true;
        }
        // The top parser sees the blocks list open and close but not its entries, so m_topValue
        // ends with an empty "blocks" list, enough for the check in read.
        return event(m_top);
    }

    template <typename Event>
    bool close(Event&& event) {
        --m_depth;
        if (m_item) {
            if (!event(*m_item)) {
                return giveUp();
            }
            // Back at depth 2 the block itself has closed; closing something inside it leaves the
            // depth at 3 or more. The parser is dropped before its value is used.
            if (m_depth == 2) {
                m_item.reset();
                return takeBlock();
            }
            return true;
        }
        // The top map's direct child has ended, so later values go to the top parser again.
        if (m_depth == 1) {
            m_inBlocks = false;
        }
        return event(m_top);
    }

    bool takeBlock() {
        // A list among the blocks was parsed like a block but is dropped here, as the whole-text
        // reader does with entries that are not maps.
        if (!m_itemValue.is_object()) {
            return true;
        }
        auto type = m_itemValue.find("type");
        // Noted before the block is made, since the paragraph it becomes no longer holds the name.
        if (type != m_itemValue.end() && type->is_string()) {
            const QString kind = toQString(type->get_ref<const std::string&>());
            if (!storedKinds().contains(kind) && !m_unknownKinds.contains(kind)) {
                m_unknownKinds.append(kind);
            }
        }
        try {
            m_document.blocks.append(noteBlockFromStorageJson(m_itemValue));
        } catch (const JsonTypeError&) {
            return giveUp();
        }
        return true;
    }

    // Must be declared before m_top, which keeps a reference to it. The reader must not be copied
    // or moved for the same reason.
    Json m_topValue;
    DomParser m_top{m_topValue, false};
    Json m_itemValue;
    // Set while a block is open, and its presence is what sends events to the block instead of the
    // top map.
    std::optional<DomParser> m_item;
    NoteDocument m_document;
    QStringList m_unknownKinds;
    int m_depth = 0;  // containers open
    bool m_blocksNext = false;  // the next value is the top map's "blocks"
    bool m_blocksSeen = false;
    bool m_inBlocks = false;
    bool m_gaveUp = false;
};

}  // namespace

std::optional<NoteDocument> storedNoteDocumentBlockByBlock(const std::string& text, QStringList& unknownKinds) {
    return StoredBlocksReader().read(text, unknownKinds);
}

// Skips the block-by-block reader and goes through the parsed tree, with the same fallback to
// legacy text.
NoteDocument noteDocumentFromWholeText(const NoteEntry& entry, QStringList& unknownKinds) {
    return documentFromText(entry, jsonText(entry), unknownKinds);
}

NoteDocument noteDocumentFor(const NoteEntry& entry) {
    QStringList unknownKinds;
    return noteDocumentFor(entry, unknownKinds);
}

NoteDocument noteDocumentFor(const NoteEntry& entry, QStringList& unknownKinds) {
    const std::string text = jsonText(entry);
    if (!text.empty()) {
        // An empty result means "not decided" rather than "broken", so the same text goes to the
        // whole-text reader, which also handles the domain and legacy forms.
        if (std::optional<NoteDocument> document = storedNoteDocumentBlockByBlock(text, unknownKinds)) {
            return std::move(*document);
        }
    }
    return documentFromText(entry, text, unknownKinds);
}

QStringList unknownNoteBlockKinds(const NoteEntry& entry) {
    Json map;
    const ContentForm form = contentForm(jsonText(entry), map);
    if (form == ContentForm::storage) {
        return storedUnknownKinds(map);
    }
    // The domain form is read in full, as the unknown kinds are taken from the blocks. Legacy text
    // has no kinds to report.
    return form == ContentForm::domain ? documentUnknownKinds(noteDocumentFor(entry)) : QStringList();
}

QString noteDocumentPlainText(const NoteDocument& document) {
    QString out;
    for (const NoteBlockPtr& block : document.blocks) {
        addBlockLines(out, *block);
    }
    // Trimmed at the ends only, so blank lines between blocks stay.
    return out.trimmed();
}

}  // namespace vantory
