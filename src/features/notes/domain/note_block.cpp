/*
 * Turns the blocks of a note into JSON maps and back. Reading goes through NoteBlock::fromJson,
 * which maps the type string to an enum value, checks the data map and builds the matching
 * concrete block. Writing goes through NoteBlock::toJson, which wraps the fields given by the
 * kind's own data() in the common id, type and data keys. The two directions share no field list,
 * so a key added or renamed in a data() method needs the same change in the fromJson switch. Type
 * strings for both directions come from one table, whose row order must follow the enum.
 */
#include "features/notes/domain/note_block.h"

#include <array>

namespace vantory {
namespace {

// The two spellings serve different ends: jsonValue is what blocks are written and recognised
// with, name appears only in noteBlockTypeToString. Changing a jsonValue makes blocks stored under
// the old string load as unknown ones.
struct TypeInfo {
    NoteBlockType type;
    const char* jsonValue;
    const char* name;
};

// Rows are picked by the enum's numeric value when writing but searched by text when reading, so
// their order must equal the enum's. With the rows of checkList (4) and quote (5) swapped, a check
// list would be written as "quote" and read back as a quote block.
constexpr std::array<TypeInfo, 17> kTypes = {{
    {NoteBlockType::paragraph, "paragraph", "paragraph"},
    {NoteBlockType::heading, "heading", "heading"},
    {NoteBlockType::bulletList, "bullet_list", "bulletList"},
    {NoteBlockType::numberedList, "numbered_list", "numberedList"},
    {NoteBlockType::checkList, "check_list", "checkList"},
    {NoteBlockType::quote, "quote", "quote"},
    {NoteBlockType::divider, "divider", "divider"},
    {NoteBlockType::image, "image", "image"},
    {NoteBlockType::file, "file", "file"},
    {NoteBlockType::linkCard, "link_card", "linkCard"},
    {NoteBlockType::callout, "callout", "callout"},
    {NoteBlockType::audio, "audio", "audio"},
    {NoteBlockType::video, "video", "video"},
    {NoteBlockType::codeBlock, "code_block", "codeBlock"},
    {NoteBlockType::table, "table", "table"},
    {NoteBlockType::bookmarkEmbed, "bookmark_embed", "bookmarkEmbed"},
    {NoteBlockType::unknown, "unknown", "unknown"},
}};

Json itemList(const QList<NoteListItem>& items) { return jsonRecordList(items); }
Json itemList(const QList<NoteChecklistItem>& items) { return jsonRecordList(items); }

// A missing attachment is read from an empty map, so that the defaults stay in
// AttachmentRef::fromJson alone and the block still loads.
AttachmentRef attachmentField(const Json& data) {
    if (jsonfield::isAbsent(data, "attachment")) {
        return AttachmentRef::fromJson(Json::object());
    }
    return AttachmentRef::fromJson(data.at("attachment"));
}

}  // namespace

QString noteBlockTypeJsonValue(NoteBlockType type) { return QString::fromLatin1(kTypes[size_t(type)].jsonValue); }

NoteBlockType noteBlockTypeFromJsonValue(const QString& text) {
    for (const TypeInfo& info : kTypes) {
        if (text == QLatin1String(info.jsonValue)) {
            return info.type;
        }
    }
    // The text itself is lost here, so a caller that has to write it back must keep it, as
    // NoteBlock::fromJson does.
    return NoteBlockType::unknown;
}

QString noteBlockTypeToString(NoteBlockType type) {
    return QStringLiteral("NoteBlockType.") + QString::fromLatin1(kTypes[size_t(type)].name);
}

Json NoteListItem::toJson() const {
    Json out = Json::object();
    out["delta"] = delta;
    return out;
}

NoteListItem NoteListItem::fromJson(const Json& map) {
    return NoteListItem{parseRichTextDelta(jsonfield::valueOrNull(map, "delta"))};
}

Json NoteChecklistItem::toJson() const {
    Json out = Json::object();
    out["checked"] = checked;
    out["delta"] = delta;
    return out;
}

NoteChecklistItem NoteChecklistItem::fromJson(const Json& map) {
    return NoteChecklistItem{jsonfield::boolOr(map, "checked", false), parseRichTextDelta(jsonfield::valueOrNull(map, "delta"))};
}

Json dataJson(const Json& blockMap) {
    if (jsonfield::isAbsent(blockMap, "data")) {
        return Json::object();
    }
    return jsonfield::requiredMap(blockMap, "data");
}

// Table rows pass through the same parser as text deltas, so a change to parseRichTextDelta also
// changes how tables are read.
Json jsonMapList(const Json& value) { return parseRichTextDelta(value); }

// Elements that are not maps are dropped without an error: [{"delta": []}, "x", 3] gives one item.
// A map element still goes through NoteListItem::fromJson, so the remaining items keep their
// order.
QList<NoteListItem> listItems(const Json& value) {
    QList<NoteListItem> out;
    if (value.is_array()) {
        for (const Json& item : value) {
            if (item.is_object()) {
                out.append(NoteListItem::fromJson(item));
            }
        }
    }
    return out;
}

// Filters like listItems; an item without "checked" counts as unchecked.
QList<NoteChecklistItem> checklistItems(const Json& value) {
    QList<NoteChecklistItem> out;
    if (value.is_array()) {
        for (const Json& item : value) {
            if (item.is_object()) {
                out.append(NoteChecklistItem::fromJson(item));
            }
        }
    }
    return out;
}

Json NoteBlock::toJson() const {
    Json out = Json::object();
    out["id"] = jsonString(id);
    // The virtual typeString() is used rather than the table, because an unknown block has to
    // write the text it was read with.
    out["type"] = jsonString(typeString());
    out["data"] = data();
    return out;
}

// The id is part of the compared JSON, so two paragraphs with the same delta but different ids
// differ. Comparing the type first avoids building both maps for blocks of different kinds; two
// unknown blocks are told apart by their type string inside the JSON.
bool NoteBlock::sameAs(const NoteBlock& other) const { return type == other.type && toJson() == other.toJson(); }

NoteBlockPtr NoteBlock::fromJson(const Json& map) {
    jsonfield::expectMap(map, "block");
    // Kept beside the enum value, since many texts map to unknown: a block of type "poll" becomes
    // an UnknownBlock holding "poll" and is written as "poll" again.
    const QString typeText = jsonfield::stringOr(map, "type", QStringLiteral("unknown"));
    const NoteBlockType type = noteBlockTypeFromJsonValue(typeText);
    const QString id = jsonfield::stringOr(map, "id");
    // Runs before the kind is looked at, so data that is not a map is refused even for a divider,
    // which reads no fields from it.
    const Json data = dataJson(map);
    using namespace jsonfield;
    // There is no default label, which lets a compiler warn when a new enum value has no case.
    switch (type) {
    case NoteBlockType::paragraph:
        return std::make_shared<ParagraphBlock>(id, parseRichTextDelta(jsonfield::valueOrNull(data, "delta")));
    case NoteBlockType::heading:
        // The level is taken as stored, with no range applied: a 9 stays 9, and whoever displays
        // it has to cope.
        return std::make_shared<HeadingBlock>(id, integerOr(data, "level", 1), stringOr(data, "text"));
    case NoteBlockType::bulletList:
        return std::make_shared<BulletListBlock>(id, listItems(jsonfield::valueOrNull(data, "items")));
    case NoteBlockType::numberedList:
        return std::make_shared<NumberedListBlock>(id, listItems(jsonfield::valueOrNull(data, "items")));
    case NoteBlockType::checkList:
        return std::make_shared<CheckListBlock>(id, checklistItems(jsonfield::valueOrNull(data, "items")));
    case NoteBlockType::quote:
        return std::make_shared<QuoteBlock>(id, parseRichTextDelta(jsonfield::valueOrNull(data, "delta")));
    case NoteBlockType::divider:
        return std::make_shared<DividerBlock>(id);
    case NoteBlockType::image:
        return std::make_shared<ImageBlock>(id, attachmentField(data), stringOr(data, "caption"),
                                            optionalInteger(data, "width"), optionalInteger(data, "height"));
    case NoteBlockType::file:
        return std::make_shared<FileBlock>(id, attachmentField(data));
    // A default filled in here becomes part of the block, so a card read without an icon is
    // written back with "globe".
    case NoteBlockType::linkCard:
        return std::make_shared<LinkCardBlock>(id, stringOr(data, "url"), stringOr(data, "title"),
                                               stringOr(data, "description"), stringOr(data, "icon", QStringLiteral("globe")),
                                               optionalString(data, "coverPath"));
    case NoteBlockType::callout:
        return std::make_shared<CalloutBlock>(id, stringOr(data, "icon", QStringLiteral("lightbulb")),
                                              stringOr(data, "tone", QStringLiteral("info")),
                                              parseRichTextDelta(jsonfield::valueOrNull(data, "delta")));
    case NoteBlockType::audio:
        return std::make_shared<AudioBlock>(id, attachmentField(data), stringOr(data, "title"),
                                            optionalInteger(data, "durationMs"));
    case NoteBlockType::video:
        return std::make_shared<VideoBlock>(id, attachmentField(data), optionalString(data, "posterPath"),
                                            optionalInteger(data, "durationMs"));
    case NoteBlockType::codeBlock:
        return std::make_shared<CodeBlock>(id, stringOr(data, "code"), stringOr(data, "language"));
    case NoteBlockType::table:
        return std::make_shared<TableBlock>(id, jsonMapList(jsonfield::valueOrNull(data, "rows")));
    case NoteBlockType::bookmarkEmbed:
        return std::make_shared<BookmarkEmbedBlock>(id, stringOr(data, "url"), stringOr(data, "title"));
    case NoteBlockType::unknown:
        break;
    }
    // The whole data map is carried along unread, so its fields survive loading and saving.
    return std::make_shared<UnknownBlock>(id, typeText, data);
}

Json ParagraphBlock::data() const {
    Json out = Json::object();
    out["delta"] = delta;
    return out;
}

Json HeadingBlock::data() const {
    Json out = Json::object();
    out["level"] = level;
    out["text"] = jsonString(text);
    return out;
}

Json BulletListBlock::data() const {
    Json out = Json::object();
    out["items"] = itemList(items);
    return out;
}

Json NumberedListBlock::data() const {
    Json out = Json::object();
    out["items"] = itemList(items);
    return out;
}

Json CheckListBlock::data() const {
    Json out = Json::object();
    out["items"] = itemList(items);
    return out;
}

Json QuoteBlock::data() const {
    Json out = Json::object();
    out["delta"] = delta;
    return out;
}

// Width and height stay optional all the way through, so an image of unknown size is not given a
// made-up number.
Json ImageBlock::data() const {
    Json out = Json::object();
    out["attachment"] = attachment.toJson();
    out["caption"] = jsonString(caption);
    out["width"] = jsonOptionalInteger(width);
    out["height"] = jsonOptionalInteger(height);
    return out;
}

Json FileBlock::data() const {
    Json out = Json::object();
    out["attachment"] = attachment.toJson();
    return out;
}

// The cover path is optional while the other texts are plain strings, so a card without a cover
// stays distinct from one with an empty path.
Json LinkCardBlock::data() const {
    Json out = Json::object();
    out["url"] = jsonString(url);
    out["title"] = jsonString(title);
    out["description"] = jsonString(description);
    out["icon"] = jsonString(icon);
    out["coverPath"] = jsonOptionalString(coverPath);
    return out;
}

Json CalloutBlock::data() const {
    Json out = Json::object();
    out["icon"] = jsonString(icon);
    out["tone"] = jsonString(tone);
    out["delta"] = delta;
    return out;
}

Json AudioBlock::data() const {
    Json out = Json::object();
    out["attachment"] = attachment.toJson();
    out["title"] = jsonString(title);
    out["durationMs"] = jsonOptionalInteger(durationMs);
    return out;
}

Json VideoBlock::data() const {
    Json out = Json::object();
    out["attachment"] = attachment.toJson();
    out["posterPath"] = jsonOptionalString(posterPath);
    out["durationMs"] = jsonOptionalInteger(durationMs);
    return out;
}

Json CodeBlock::data() const {
    Json out = Json::object();
    out["code"] = jsonString(code);
    out["language"] = jsonString(language);
    return out;
}

// The rows are already JSON, filtered when read, and go out unchanged; a TableBlock built directly
// must be given a list of maps.
Json TableBlock::data() const {
    Json out = Json::object();
    out["rows"] = rows;
    return out;
}

// Both keys also occur in a link card, so only the type string decides which of the two kinds is
// rebuilt.
Json BookmarkEmbedBlock::data() const {
    Json out = Json::object();
    out["url"] = jsonString(url);
    out["title"] = jsonString(title);
    return out;
}

}  // namespace vantory
