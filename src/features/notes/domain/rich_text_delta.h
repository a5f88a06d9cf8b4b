#pragma once

#include "core/support/json.h"

#include <QString>

#include <optional>

// The editor delta: an ordered JSON list of operation maps. The editor produces only insert
// operations: {"insert": text or one-key embed map, "attributes": map (only when set)}. Lines
// end with "\n" and a line's format sits on the "\n" that ends it; a normalised delta ends
// with "\n". Offsets and lengths count UTF-16 code units, every embed counting as one.
namespace vantory {

using RichTextDelta = Json;

// The map elements of a list, each copied; anything else gives an empty delta.
RichTextDelta parseRichTextDelta(const Json& value);

// One insert of the text with a final "\n" ("\r\n" becomes "\n"); an empty text gives one "\n".
RichTextDelta plainTextDelta(const QString& text);
// The non-empty text inserts concatenated; embeds and attributes add nothing.
QString deltaToPlainText(const RichTextDelta& delta);

// The joining rule: an empty text insert is dropped; a text insert whose attributes equal
// those of a preceding text insert (both none counting as equal) is merged into it.
void appendDeltaOperation(RichTextDelta& delta, const Json& op);
// The operations of `second` after those of `first`; only the first added one is merged.
RichTextDelta joinDeltas(const RichTextDelta& first, const RichTextDelta& second);
// joinDeltas in place: `second` joined onto the end of `out`, nothing copied but `second`.
void appendDelta(RichTextDelta& out, const RichTextDelta& second);

// Insert-only operations that the editor's document model can hold.
bool isLoadableEditorDelta(const RichTextDelta& delta);
RichTextDelta ensureEditorDeltaTrailingNewline(const RichTextDelta& delta);
// The canonical form the editor exports: trailing "\n", joined operations, empty attribute maps
// dropped, texts made editor-safe and a video embed standing on a line of its own. A delta that cannot be loaded (e.g.
// one holding "retain") is only given its trailing line break. A video followed only by the
// final line break gets no extra empty line, so opening and saving never lengthens a note.
// Idempotent.
RichTextDelta normalizeEditorDelta(const RichTextDelta& delta);
RichTextDelta normalizeEditorDelta(RichTextDelta&& delta);

// Text an editor document holds as it is: "\r\n" becomes "\n", and a lone "\r", U+2029,
// U+FFFC, U+FDD0 or U+FDD1 (read by text documents as line, object or frame marks) becomes
// U+FFFD. Normalising applies it to every text insert.
QString editorSafeText(const QString& text);

bool isEffectivelyEmptyEditorDelta(const RichTextDelta& delta);
bool editorDeltaContainsEmbed(const RichTextDelta& delta);
// Both normalised; a blank base is dropped, else the two are joined and normalised.
RichTextDelta appendEditorDelta(const RichTextDelta& base, const RichTextDelta& added);

// One line per "\n"-separated part of the text (one trailing "\n" ignored), each ended by a
// "\n" carrying the line attributes (none when lineAttributes is null or empty).
RichTextDelta lineDelta(const QString& text, const Json& lineAttributes = Json());

// Length in UTF-16 code units, embeds counting one; operations that insert nothing count zero.
qsizetype editorDeltaLength(const RichTextDelta& delta);
// The operations covering [start, end). A cut that would split a surrogate pair is moved to
// the start of the pair, so slices taken at the same offset always fit together again.
RichTextDelta sliceEditorDelta(const RichTextDelta& delta, qsizetype start, qsizetype end);

// Inserts the embed at the offset (clamped to 0 … max(length − 1, 0)) and normalises; a delta
// that cannot be loaded, or an embed that is not a one-key map, leaves the delta unchanged.
RichTextDelta notesEditorDeltaWithInsertedEmbedAtOffset(const RichTextDelta& delta, const Json& embed, qsizetype offset);
// Removes the embed at the offset and normalises; the delta comes back unchanged when the
// offset is out of 0 … max(length − 1, 0) − 1 or does not hold an embed.
RichTextDelta notesEditorDeltaAfterRemovingEmbedAtOffset(const RichTextDelta& delta, qsizetype offset);

// The last path segment's extension from its last ".", lower-cased (".env" for ".env"); "" without a dot.
QString extensionOfPath(const QString& path);

// {"custom": JSON text of {kind: JSON text of payload}}.
Json customEmbedInsertMap(const QString& kind, const Json& payload);

// A custom embed's text read back: its one kind and the value held under it.
struct CustomEmbed {
    QString type;
    Json data;
};
std::optional<CustomEmbed> parseCustomEmbed(const QString& text);
// The payload map of a custom embed insert map ({"custom": …}) of the given kind, if it reads as one.
std::optional<Json> customEmbedPayload(const Json& insert, const QString& kind);

// The {"custom": …} insert map of an "image_attachment" embed. Without an embed id a new
// unique one is made; the width is stored rounded (halves away from zero) when finite.
Json notesEditorImageAttachmentInsertMap(const QString& path, std::optional<double> width = std::nullopt,
                                         const std::optional<QString>& embedId = std::nullopt);

bool notesEditorMatchesImageEmbedPayload(const Json& payload, const std::optional<QString>& embedId, const QString& source);

// Document offset of an image embed found by embed id (or, without one, by path).
std::optional<qsizetype> notesEditorImageEmbedOffsetInDelta(const RichTextDelta& delta,
                                                            const std::optional<QString>& embedId,
                                                            const QString& source);

// Every matching image embed rewritten as an "image_attachment" with the width; nullopt when
// nothing matched.
std::optional<RichTextDelta> notesEditorRewriteImageEmbedWidthInDelta(const RichTextDelta& delta,
                                                                      const std::optional<QString>& embedId,
                                                                      const QString& source, double width);

namespace delta_detail {
bool isTextInsert(const Json& op);
bool isEmbedInsert(const Json& op);
QString insertText(const Json& op);
bool attributesEqual(const Json& a, const Json& b);
std::string compactJson(const Json& value);
}  // namespace delta_detail

}  // namespace vantory
