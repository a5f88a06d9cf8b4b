/*
 * Turns note blocks into the lines and embeds of the editor's delta, and wraps an edited delta as
 * a document again. The way in goes block by block through a switch on the block type, and the
 * results are joined and normalised into one delta. The way back yields a single paragraph block,
 * so headings, lists and embeds live on as delta attributes and inserts, not as blocks of their
 * own. Appending a block combines both: base and block become deltas, which are joined and
 * wrapped. Nothing is kept between calls.
 */
#include "features/notes/domain/note_editor_mapping.h"

#include "features/notes/domain/note_file_format.h"

#include <algorithm>
#include <utility>

namespace vantory {
namespace {

Json lineAttribute(const char* key, const Json& value) {
    Json out = Json::object();
    out[key] = value;
    return out;
}

// The newline is an operation of its own because it ends the line the embed stands on. The result
// is a list of two operations, embed first.
Json embedWithNewline(const Json& embed) {
    Json op = Json::object();
    op["insert"] = embed;
    Json out = Json::array({op});
    Json newline = Json::object();
    newline["insert"] = "\n";
    out.push_back(newline);
    return out;
}

// The extension comes from the path, not the name, so an audio title passed as the name has no
// effect on it.
Json attachmentPayload(const QString& kind, const QString& path, const QString& name) {
    Json payload = Json::object();
    payload["kind"] = jsonString(kind);
    payload["path"] = jsonString(path);
    payload["name"] = jsonString(name);
    payload["extension"] = jsonString(extensionOfPath(path));
    return payload;
}

RichTextDelta joinAll(const QList<RichTextDelta>& parts) {
    RichTextDelta out = Json::array();
    for (const RichTextDelta& part : parts) {
        appendDelta(out, part);
    }
    return out;
}

}  // namespace

// Gives callers outside the same keys that file and audio blocks get in editorDeltaForBlock.
Json noteAttachmentPayload(const QString& kind, const QString& path, const QString& name) {
    return attachmentPayload(kind, path, name);
}

QString noteDividerLine() { return QString(8, QChar(0x2500)); }

RichTextDelta embedDelta(const Json& embed) { return embedWithNewline(embed); }

RichTextDelta listBlockDelta(const QList<NoteListItem>& items, const QString& listKind) {
    const Json attributes = lineAttribute("list", jsonString(listKind));
    // A list without items still gives one empty line with the list attribute, so the block keeps
    // a visible place in the editor.
    if (items.isEmpty()) {
        return lineDelta(QString(), attributes);
    }
    QList<RichTextDelta> parts;
    for (const NoteListItem& item : items) {
        // Items are reduced to trimmed plain text, so inline formatting inside an item does not
        // reach the editor.
        parts.append(lineDelta(deltaToPlainText(item.delta).trimmed(), attributes));
    }
    return normalizeEditorDelta(joinAll(parts));
}

RichTextDelta checkListBlockDelta(const QList<NoteChecklistItem>& items) {
    if (items.isEmpty()) {
        return lineDelta(QString(), lineAttribute("list", "unchecked"));
    }
    QList<RichTextDelta> parts;
    for (const NoteChecklistItem& item : items) {
        // The tick is carried by the attribute value alone, "checked" or "unchecked"; the line's
        // text is the same for both.
        parts.append(lineDelta(deltaToPlainText(item.delta).trimmed(), lineAttribute("list", item.checked ? "checked" : "unchecked")));
    }
    return normalizeEditorDelta(joinAll(parts));
}

RichTextDelta linkLikeDelta(const QString& title, const QString& address, const QString& description) {
    const QString t = title.trimmed();
    const QString a = address.trimmed();
    const QString d = description.trimmed();
    RichTextDelta out = Json::array();
    if (!t.isEmpty()) {
        appendDelta(out, lineDelta(t));
    }
    if (!d.isEmpty()) {
        appendDelta(out, lineDelta(d));
    }
    if (!a.isEmpty()) {
        // Built by hand because the link attribute belongs on the address text and not on the
        // newline that ends its line.
        Json link = Json::object();
        link["insert"] = jsonString(a);
        link["attributes"] = lineAttribute("link", jsonString(a));
        Json newline = Json::object();
        newline["insert"] = "\n";
        out = joinDeltas(out, Json::array({link, newline}));
    }
    // With title, description and address all blank, one empty line stands for the block.
    if (out.empty()) {
        out = lineDelta(QString());
    }
    return out;
}

// The casts rely on block.type matching the real class of the block, since nothing checks it at
// run time.
RichTextDelta editorDeltaForBlock(const NoteBlock& block) {
    switch (block.type) {
    case NoteBlockType::paragraph:
        return normalizeEditorDelta(static_cast<const ParagraphBlock&>(block).delta);
    case NoteBlockType::heading: {
        const auto& heading = static_cast<const HeadingBlock&>(block);
        // The level is clamped for the editor only, so 0 shows as 1 and 9 as 6 while the block
        // keeps its own value.
        return lineDelta(heading.text, lineAttribute("header", std::clamp<std::int64_t>(heading.level, 1, 6)));
    }
    case NoteBlockType::bulletList:
        return listBlockDelta(static_cast<const BulletListBlock&>(block).items, QStringLiteral("bullet"));
    case NoteBlockType::numberedList:
        return listBlockDelta(static_cast<const NumberedListBlock&>(block).items, QStringLiteral("ordered"));
    case NoteBlockType::checkList:
        return checkListBlockDelta(static_cast<const CheckListBlock&>(block).items);
    case NoteBlockType::quote:
        return lineDelta(deltaToPlainText(static_cast<const QuoteBlock&>(block).delta).trimmed(), lineAttribute("blockquote", true));
    // Looks the same as a quote in the editor; the icon and tone are not carried over.
    case NoteBlockType::callout:
        return lineDelta(deltaToPlainText(static_cast<const CalloutBlock&>(block).delta).trimmed(), lineAttribute("blockquote", true));
    case NoteBlockType::codeBlock:
        return lineDelta(static_cast<const CodeBlock&>(block).code, lineAttribute("code-block", true));
    case NoteBlockType::divider:
        return lineDelta(noteDividerLine());
    case NoteBlockType::image: {
        const auto& image = static_cast<const ImageBlock&>(block);
        // The width stays unset when the block has none, so no made-up size reaches the embed.
        const std::optional<double> width = image.width ? std::optional<double>(double(*image.width)) : std::nullopt;
        RichTextDelta out = embedWithNewline(notesEditorImageAttachmentInsertMap(image.attachment.path, width, image.id));
        const QString caption = image.caption.trimmed();
        if (!caption.isEmpty()) {
            appendDelta(out, lineDelta(caption));
        }
        return normalizeEditorDelta(out);
    }
    case NoteBlockType::file: {
        const auto& file = static_cast<const FileBlock&>(block);
        return embedWithNewline(customEmbedInsertMap(
            QStringLiteral("file_attachment"), attachmentPayload(QStringLiteral("file"), file.attachment.path, file.attachment.name)));
    }
    case NoteBlockType::audio: {
        const auto& audio = static_cast<const AudioBlock&>(block);
        const QString title = audio.title.trimmed();
        // A title that is blank after trimming gives way to the attachment's name.
        return embedWithNewline(customEmbedInsertMap(
            QStringLiteral("audio_file"),
            attachmentPayload(QStringLiteral("audio"), audio.attachment.path, title.isEmpty() ? audio.attachment.name : title)));
    }
    case NoteBlockType::video: {
        Json embed = Json::object();
        // A video is a direct {"video": path} insert, without the payload that file and audio
        // embeds carry.
        embed["video"] = jsonString(static_cast<const VideoBlock&>(block).attachment.path);
        return embedWithNewline(embed);
    }
    case NoteBlockType::linkCard: {
        const auto& card = static_cast<const LinkCardBlock&>(block);
        return linkLikeDelta(card.title, card.url, card.description);
    }
    case NoteBlockType::bookmarkEmbed: {
        const auto& bookmark = static_cast<const BookmarkEmbedBlock&>(block);
        return linkLikeDelta(bookmark.title, bookmark.url);
    }
    case NoteBlockType::table: {
        // Rows become text lines: two rows whose cells read a, b and c, d give "a | b", a line
        // break, then "c | d".
        QStringList rows;
        for (const Json& row : static_cast<const TableBlock&>(block).rows) {
            QStringList cells;
            for (const Json& value : row) {
                cells.append(jsonfield::textForm(value));
            }
            rows.append(cells.join(QStringLiteral(" | ")));
        }
        return lineDelta(rows.join(QLatin1Char('\n')));
    }
    case NoteBlockType::unknown:
        // Shows the kind's name in brackets as a placeholder; the block's other content is not put
        // into the delta.
        return lineDelta(QLatin1Char('[') + block.typeString() + QLatin1Char(']'));
    }
    return lineDelta(QString());
}

RichTextDelta documentEditorDelta(const NoteDocument& document) {
    RichTextDelta out = Json::array();
    for (const NoteBlockPtr& block : document.blocks) {
        // appendDelta, moving the block's ops in: a note of many blocks copies none of its text.
        RichTextDelta part = editorDeltaForBlock(*block);
        // Only the first operation kept from a block can touch the previous block's text, so it
        // alone goes through appendDeltaOperation. With operations A, B and C, A may merge into
        // the end of out, while B and C are moved in as they are.
        bool merging = true;
        for (Json& op : part) {
            // Empty text is dropped before the flag is used up, so the first operation with
            // content still gets its chance to merge.
            if (delta_detail::isTextInsert(op) && op.at("insert").get_ref<const std::string&>().empty()) {
                continue;
            }
            if (std::exchange(merging, false)) {
                appendDeltaOperation(out, op);
            } else {
                out.push_back(std::move(op));
            }
        }
    }
    return normalizeEditorDelta(std::move(out));
}

NoteDocument noteDocumentFromEditorDelta(const NoteDocument& base, const RichTextDelta& delta) {
    // Reusing the first block's id keeps the note's block id the same from one save to the next.
    const QString id = base.blocks.isEmpty() ? nextNoteBlockId() : base.blocks.first()->id;
    return base.copyWith({std::make_shared<ParagraphBlock>(id, normalizeEditorDelta(delta))});
}

NoteBlockPtr newNoteBlockForKind(const QString& kind) {
    const RichTextDelta emptyLine = plainTextDelta(QString());
    const QString id = nextNoteBlockId();
    if (kind == QLatin1String("paragraph")) {
        return std::make_shared<ParagraphBlock>(id, emptyLine);
    }
    if (kind == QLatin1String("heading")) {
        return std::make_shared<HeadingBlock>(id, 1, QString());
    }
    if (kind == QLatin1String("bullet_list")) {
        // One empty item gives the new list a line to type on. The check list below does the same
        // with an unticked item.
        return std::make_shared<BulletListBlock>(id, QList<NoteListItem>{{emptyLine}});
    }
    if (kind == QLatin1String("numbered_list")) {
        return std::make_shared<NumberedListBlock>(id, QList<NoteListItem>{{emptyLine}});
    }
    if (kind == QLatin1String("check_list")) {
        return std::make_shared<CheckListBlock>(id, QList<NoteChecklistItem>{{false, emptyLine}});
    }
    if (kind == QLatin1String("callout")) {
        // The same icon and tone that the storage reader fills in when a stored callout lacks
        // them.
        return std::make_shared<CalloutBlock>(id, QStringLiteral("lightbulb"), QStringLiteral("info"), emptyLine);
    }
    if (kind == QLatin1String("quote")) {
        return std::make_shared<QuoteBlock>(id, emptyLine);
    }
    if (kind == QLatin1String("divider")) {
        return std::make_shared<DividerBlock>(id);
    }
    // Callers must test for this before they use the block.
    return nullptr;
}

// The new block's own id is not kept: its content ends up in the one paragraph, under the base's
// first id or a new one.
NoteDocument noteDocumentWithAppendedBlock(const NoteDocument& base, const NoteBlock& block) {
    return noteDocumentFromEditorDelta(base, appendEditorDelta(documentEditorDelta(base), editorDeltaForBlock(block)));
}

}  // namespace vantory
