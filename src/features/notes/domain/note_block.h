#pragma once

#include "core/support/json.h"
#include "features/notes/domain/attachment_ref.h"
#include "features/notes/domain/rich_text_delta.h"

#include <QList>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantory {

// The block kinds, in the order in which a type string is looked up.
enum class NoteBlockType {
    paragraph,
    heading,
    bulletList,
    numberedList,
    checkList,
    quote,
    divider,
    image,
    file,
    linkCard,
    callout,
    audio,
    video,
    codeBlock,
    table,
    bookmarkEmbed,
    unknown,
};

// The type string stored under "type", e.g. "bullet_list".
QString noteBlockTypeJsonValue(NoteBlockType type);
// Exact, case-sensitive match of a type string; unknown when none matches.
NoteBlockType noteBlockTypeFromJsonValue(const QString& text);
// "NoteBlockType." followed by the value's name, e.g. "NoteBlockType.checkList".
QString noteBlockTypeToString(NoteBlockType type);

struct NoteListItem {
    RichTextDelta delta = Json::array();

    Json toJson() const;
    static NoteListItem fromJson(const Json& map);
};

struct NoteChecklistItem {
    bool checked = false;
    RichTextDelta delta = Json::array();

    Json toJson() const;
    static NoteChecklistItem fromJson(const Json& map);
};

class NoteBlock;
// Blocks are immutable values shared between the draft, the stored state and search.
using NoteBlockPtr = std::shared_ptr<const NoteBlock>;

class NoteBlock {
public:
    virtual ~NoteBlock() = default;

    const QString id;
    const NoteBlockType type;

    // {"id", "type", "data"}: the block's domain map. No defaults are applied on writing.
    Json toJson() const;
    // The string written under "type"; an unknown block keeps the one it was read with.
    virtual QString typeString() const { return noteBlockTypeJsonValue(type); }
    // The kind's fields under their own names, in declaration order.
    virtual Json data() const = 0;

    // Reads a block map of any kind. Throws JsonTypeError on a value of the wrong kind.
    static NoteBlockPtr fromJson(const Json& map);

    // Same kind and equal fields.
    bool sameAs(const NoteBlock& other) const;

protected:
    NoteBlock(QString blockId, NoteBlockType blockType) : id(std::move(blockId)), type(blockType) {}
};

// The block map's "data" map; empty when absent. Throws when it is not a map.
Json dataJson(const Json& blockMap);
// The map elements of a list, copied; anything but a list gives an empty list.
Json jsonMapList(const Json& value);
QList<NoteListItem> listItems(const Json& value);
QList<NoteChecklistItem> checklistItems(const Json& value);

struct ParagraphBlock final : NoteBlock {
    ParagraphBlock(QString id, RichTextDelta delta) : NoteBlock(std::move(id), NoteBlockType::paragraph), delta(std::move(delta)) {}
    const RichTextDelta delta;
    Json data() const override;
};

struct HeadingBlock final : NoteBlock {
    HeadingBlock(QString id, std::int64_t level, QString text)
        : NoteBlock(std::move(id), NoteBlockType::heading), level(level), text(std::move(text)) {}
    const std::int64_t level;
    const QString text;
    Json data() const override;
};

struct BulletListBlock final : NoteBlock {
    BulletListBlock(QString id, QList<NoteListItem> items)
        : NoteBlock(std::move(id), NoteBlockType::bulletList), items(std::move(items)) {}
    const QList<NoteListItem> items;
    Json data() const override;
};

struct NumberedListBlock final : NoteBlock {
    NumberedListBlock(QString id, QList<NoteListItem> items)
        : NoteBlock(std::move(id), NoteBlockType::numberedList), items(std::move(items)) {}
    const QList<NoteListItem> items;
    Json data() const override;
};

struct CheckListBlock final : NoteBlock {
    CheckListBlock(QString id, QList<NoteChecklistItem> items)
        : NoteBlock(std::move(id), NoteBlockType::checkList), items(std::move(items)) {}
    const QList<NoteChecklistItem> items;
    Json data() const override;
};

struct QuoteBlock final : NoteBlock {
    QuoteBlock(QString id, RichTextDelta delta) : NoteBlock(std::move(id), NoteBlockType::quote), delta(std::move(delta)) {}
    const RichTextDelta delta;
    Json data() const override;
};

struct DividerBlock final : NoteBlock {
    explicit DividerBlock(QString id) : NoteBlock(std::move(id), NoteBlockType::divider) {}
    Json data() const override { return Json::object(); }
};

struct ImageBlock final : NoteBlock {
    ImageBlock(QString id, AttachmentRef attachment, QString caption, std::optional<std::int64_t> width,
               std::optional<std::int64_t> height)
        : NoteBlock(std::move(id), NoteBlockType::image),
          attachment(std::move(attachment)),
          caption(std::move(caption)),
          width(width),
          height(height) {}
    const AttachmentRef attachment;
    const QString caption;
    const std::optional<std::int64_t> width;
    const std::optional<std::int64_t> height;
    Json data() const override;
};

struct FileBlock final : NoteBlock {
    FileBlock(QString id, AttachmentRef attachment)
        : NoteBlock(std::move(id), NoteBlockType::file), attachment(std::move(attachment)) {}
    const AttachmentRef attachment;
    Json data() const override;
};

struct LinkCardBlock final : NoteBlock {
    LinkCardBlock(QString id, QString url, QString title, QString description, QString icon,
                  std::optional<QString> coverPath)
        : NoteBlock(std::move(id), NoteBlockType::linkCard),
          url(std::move(url)),
          title(std::move(title)),
          description(std::move(description)),
          icon(std::move(icon)),
          coverPath(std::move(coverPath)) {}
    const QString url;
    const QString title;
    const QString description;
    const QString icon;
    const std::optional<QString> coverPath;
    Json data() const override;
};

struct CalloutBlock final : NoteBlock {
    CalloutBlock(QString id, QString icon, QString tone, RichTextDelta delta)
        : NoteBlock(std::move(id), NoteBlockType::callout), icon(std::move(icon)), tone(std::move(tone)), delta(std::move(delta)) {}
    const QString icon;
    const QString tone;
    const RichTextDelta delta;
    Json data() const override;
};

struct AudioBlock final : NoteBlock {
    AudioBlock(QString id, AttachmentRef attachment, QString title, std::optional<std::int64_t> durationMs)
        : NoteBlock(std::move(id), NoteBlockType::audio),
          attachment(std::move(attachment)),
          title(std::move(title)),
          durationMs(durationMs) {}
    const AttachmentRef attachment;
    const QString title;
    const std::optional<std::int64_t> durationMs;
    Json data() const override;
};

struct VideoBlock final : NoteBlock {
    VideoBlock(QString id, AttachmentRef attachment, std::optional<QString> posterPath, std::optional<std::int64_t> durationMs)
        : NoteBlock(std::move(id), NoteBlockType::video),
          attachment(std::move(attachment)),
          posterPath(std::move(posterPath)),
          durationMs(durationMs) {}
    const AttachmentRef attachment;
    const std::optional<QString> posterPath;
    const std::optional<std::int64_t> durationMs;
    Json data() const override;
};

struct CodeBlock final : NoteBlock {
    CodeBlock(QString id, QString code, QString language)
        : NoteBlock(std::move(id), NoteBlockType::codeBlock), code(std::move(code)), language(std::move(language)) {}
    const QString code;
    const QString language;
    Json data() const override;
};

struct TableBlock final : NoteBlock {
    TableBlock(QString id, Json rows) : NoteBlock(std::move(id), NoteBlockType::table), rows(std::move(rows)) {}
    const Json rows;  // list of maps
    Json data() const override;
};

struct BookmarkEmbedBlock final : NoteBlock {
    BookmarkEmbedBlock(QString id, QString url, QString title)
        : NoteBlock(std::move(id), NoteBlockType::bookmarkEmbed), url(std::move(url)), title(std::move(title)) {}
    const QString url;
    const QString title;
    Json data() const override;
};

// A block of a kind this program does not know (e.g. from a newer version), kept as read so
// that writing the domain form reproduces it.
struct UnknownBlock final : NoteBlock {
    UnknownBlock(QString id, QString typeName, Json data)
        : NoteBlock(std::move(id), NoteBlockType::unknown), typeName(std::move(typeName)), dataMap(std::move(data)) {}
    const QString typeName;
    const Json dataMap;
    QString typeString() const override { return typeName; }
    Json data() const override { return dataMap; }
};

// The block as its concrete kind, or nullptr when it is another kind.
template <typename T>
const T* blockAs(const NoteBlockPtr& block) {
    return dynamic_cast<const T*>(block.get());
}

}  // namespace vantory
