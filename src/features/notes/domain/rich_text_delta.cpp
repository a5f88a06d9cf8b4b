/*
 * Builds, checks, joins, slices and edits rich text held as a JSON list of insert operations, and
 * packs image details into custom embeds. The functions share no mutable state: they take a delta
 * and return a new one or change the one passed in. Normalising is the hub, since inserting,
 * removing and appending first bring their input to canonical form, work on slices or joins of it,
 * and normalise the result again. Merging rests on comparing attributes, and offsets rest on one
 * counting rule that the length, slice and image search functions must all keep.
 */
#include "features/notes/domain/rich_text_delta.h"
#include "features/notes/domain/delta_lines.h"

#include "core/support/clock.h"
#include "features/notes/domain/attachment_ref.h"

#include <QHash>

#include <algorithm>
#include <cmath>

namespace vantory {

namespace delta_detail {

// A non-object is rejected before the lookup, so list elements of any JSON type may be passed. The
// string may still be empty; callers that look at its first or last character have to rule that
// out themselves.
bool isTextInsert(const Json& op) {
    if (!op.is_object()) {
        return false;
    }
    auto it = op.find("insert");
    return it != op.end() && it->is_string();
}

// Accepts an object with any number of keys, even none. The one-key rule is enforced separately in
// isLoadableEditorDelta.
bool isEmbedInsert(const Json& op) {
    if (!op.is_object()) {
        return false;
    }
    auto it = op.find("insert");
    return it != op.end() && it->is_object();
}

// Requires an op that passed isTextInsert: at() throws when "insert" is absent, and get_ref throws
// when it is not a string. The result is UTF-16, so its size() is in the units that offsets use.
QString insertText(const Json& op) { return toQString(op.at("insert").get_ref<const std::string&>()); }

namespace {
const Json& attributesOf(const Json& op) {
    // Static so that the returned reference stays valid when the op has no attributes. Otherwise
    // the reference points into the op and lasts only as long as that op is left unchanged.
    static const Json none;
    auto it = op.find("attributes");
    return it == op.end() ? none : *it;
}

// Null, which also stands for a missing key, and {} both count as no formatting. Without this, a
// text with "attributes": {} would not merge with a plain neighbour.
bool isNone(const Json& attributes) { return attributes.is_null() || (attributes.is_object() && attributes.empty()); }

bool valuesEqual(const Json& a, const Json& b);

bool mapsEqual(const Json& a, const Json& b) {
    // Keys within an object are unique, so equal sizes plus every key of a being found in b proves
    // that both hold the same keys; no second pass over b is needed.
    if (a.size() != b.size()) {
        return false;
    }
    for (auto it = a.begin(); it != a.end(); ++it) {
        auto other = b.find(it.key());
        if (other == b.end() || !valuesEqual(*it, *other)) {
            return false;
        }
    }
    return true;
}

// Attribute maps compare as maps: the order in which keys were set does not matter.
bool valuesEqual(const Json& a, const Json& b) {
    // Objects and arrays are walked by hand so that maps nested at any depth are also compared
    // without regard to key order. Array order does count: [1,2] differs from [2,1].
    if (a.is_object() && b.is_object()) {
        return mapsEqual(a, b);
    }
    if (a.is_array() && b.is_array()) {
        if (a.size() != b.size()) {
            return false;
        }
        for (size_t i = 0; i < a.size(); ++i) {
            if (!valuesEqual(a[i], b[i])) {
                return false;
            }
        }
        return true;
    }
    // Reached for scalars and for values of different kinds. Numbers compare by value here, so 1
    // equals 1.0.
    return a == b;
}
}  // namespace

bool attributesEqual(const Json& a, const Json& b) {
    // Handled before the general comparison because null and {} are different JSON values yet mean
    // the same here. If just one side is none, the result is false.
    if (isNone(a) || isNone(b)) {
        return isNone(a) && isNone(b);
    }
    return valuesEqual(a, b);
}

// Indent -1 gives single-line output. The replace handler puts U+FFFD in place of invalid UTF-8,
// where the default handler would throw.
std::string compactJson(const Json& value) { return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace); }

}  // namespace delta_detail

using namespace delta_detail;

namespace {

Json textOp(const QString& text, const Json& attributes = Json()) {
    Json op = Json::object();
    op["insert"] = jsonString(text);
    // Null and empty attributes leave the key out altogether, so ops made here are already in
    // canonical shape.
    if (attributes.is_object() && !attributes.empty()) {
        op["attributes"] = attributes;
    }
    return op;
}

Json newlineOp() { return textOp(QStringLiteral("\n")); }

bool isVideoEmbed(const Json& op) {
    if (!isEmbedInsert(op)) {
        return false;
    }
    const Json& insert = op.at("insert");
    return insert.size() == 1 && insert.contains("video");
}

// Text is measured after conversion to QString, not by its UTF-8 byte count: "é" counts 1 although
// it takes two bytes, and a character outside the basic plane counts 2.
qsizetype opLength(const Json& op) {
    if (isTextInsert(op)) {
        return insertText(op).size();
    }
    return isEmbedInsert(op) ? 1 : 0;
}

// The operation in canonical shape: "insert" first, "attributes" only when not empty.
// Takes the op's insert and attributes (a whole note's delta is normalised on its way into the
// editor: moving them saves copying every string of it).
Json canonicalOp(Json&& op) {
    // Needs an op that has "insert", since at() throws otherwise. The source op is left with
    // moved-out values and must not be read afterwards. Null and empty attributes are dropped
    // here.
    Json out = Json::object();
    out["insert"] = std::move(op.at("insert"));
    auto it = op.find("attributes");
    if (it != op.end() && it->is_object() && !it->empty()) {
        out["attributes"] = std::move(*it);
    }
    return out;
}

// Whether a loadable op is in canonical shape already (as every op of a delta read back from
// the editor's own save is): it is moved as it is, not rebuilt.
bool isCanonicalOp(const Json& op) {
    // Relies on isLoadableEditorDelta having passed: "insert" is then required and "attributes" is
    // the only other key allowed, so a single key must be "insert", and with two keys the second
    // entry is the attributes.
    if (op.size() == 1) {
        return true;
    }
    const auto attributes = std::next(op.begin());
    return op.begin().key() == "insert" && attributes->is_object() && !attributes->empty();
}

// A cut at `local` inside `text` that would split a surrogate pair moves to the pair's start.
qsizetype snapCut(const QString& text, qsizetype local) {
    // With one character stored as a pair at units 1 and 2, a cut at 2 becomes 1. Cuts at 0 or at
    // the end of the text pass through, as there is no unit on both sides to compare.
    if (local > 0 && local < text.size() && text.at(local - 1).isHighSurrogate() && text.at(local).isLowSurrogate()) {
        return local - 1;
    }
    return local;
}

}  // namespace

// Elements are filtered by type alone; whether they hold a usable "insert" is not checked, so the
// other functions test each op again before reading it.
RichTextDelta parseRichTextDelta(const Json& value) {
    RichTextDelta out = Json::array();
    if (value.is_array()) {
        for (const Json& item : value) {
            if (item.is_object()) {
                out.push_back(item);
            }
        }
    }
    return out;
}

RichTextDelta plainTextDelta(const QString& text) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    if (!t.endsWith(QLatin1Char('\n'))) {
        t += QLatin1Char('\n');
    }
    return Json::array({textOp(t)});
}

// Positions in the result fall behind document offsets once an embed has been passed: for "ab", an
// embed and "cd", the "c" is at index 2 here but at offset 3 in the document.
QString deltaToPlainText(const RichTextDelta& delta) {
    QString out;
    if (!delta.is_array()) {
        return out;
    }
    for (const Json& op : delta) {
        if (isTextInsert(op)) {
            out += insertText(op);
        }
    }
    return out;
}

void appendDeltaOperation(RichTextDelta& delta, const Json& op) {
    if (isTextInsert(op)) {
        const std::string& text = op.at("insert").get_ref<const std::string&>();
        // The empty case comes before any merging, so an empty text leaves no trace even when its
        // attributes differ from those of the op before it.
        if (text.empty()) {
            return;
        }
        if (!delta.empty()) {
            Json& last = delta.back();
            // The attribute references point into the two ops and are used up before the text is
            // extended. Of two equal runs the earlier op survives and grows.
            if (isTextInsert(last) && attributesEqual(attributesOf(last), attributesOf(op))) {
                last["insert"].get_ref<std::string&>() += text;
                return;
            }
        }
    }
    delta.push_back(op);
}

RichTextDelta joinDeltaLines(const DeltaLines& lines) {
    RichTextDelta out = Json::array();
    for (const auto& line : lines) {
        // An entry may be null or hold something other than a list; such a line adds nothing.
        // Every op goes through the merging rule, so equal runs also join across line borders.
        if (line && line->is_array()) {
            for (const Json& op : *line) {
                appendDeltaOperation(out, op);
            }
        }
    }
    return out;
}

void appendDelta(RichTextDelta& out, const RichTextDelta& second) {
    if (!out.is_array()) {
        out = Json::array();
    }
    if (!second.is_array()) {
        return;
    }
    // Stays true past leading empty texts, so the first op that is actually added gets the chance
    // to merge. Later ops keep the boundaries they had in second, even where two neighbours have
    // equal attributes.
    bool merging = true;
    for (const Json& op : second) {
        if (isTextInsert(op) && op.at("insert").get_ref<const std::string&>().empty()) {
            continue;
        }
        if (merging) {
            appendDeltaOperation(out, op);
            merging = false;
        } else {
            out.push_back(op);
        }
    }
}

RichTextDelta joinDeltas(const RichTextDelta& first, const RichTextDelta& second) {
    RichTextDelta out = first.is_array() ? first : Json::array();
    appendDelta(out, second);
    return out;
}

bool isLoadableEditorDelta(const RichTextDelta& delta) {
    if (!delta.is_array()) {
        return false;
    }
    for (const Json& op : delta) {
        if (!op.is_object()) {
            return false;
        }
        // Any other key, such as "retain" or "delete", makes the whole delta unloadable. An empty
        // list passes.
        for (auto it = op.begin(); it != op.end(); ++it) {
            if (it.key() != "insert" && it.key() != "attributes") {
                return false;
            }
        }
        auto insert = op.find("insert");
        if (insert == op.end()) {
            return false;
        }
        if (!insert->is_string() && !(insert->is_object() && insert->size() == 1)) {
            return false;
        }
        auto attributes = op.find("attributes");
        // Null attributes are tolerated here and removed later by canonicalOp.
        if (attributes != op.end() && !attributes->is_null() && !attributes->is_object()) {
            return false;
        }
    }
    return true;
}

RichTextDelta ensureEditorDeltaTrailingNewline(const RichTextDelta& delta) {
    if (!delta.is_array() || delta.empty()) {
        return Json::array({newlineOp()});
    }
    RichTextDelta out = delta;
    Json& last = out.back();
    if (isTextInsert(last)) {
        // The line break goes into the last text op itself and so takes on that op's attributes.
        // After an embed it becomes a separate op without attributes, and an op without "insert"
        // is left alone.
        std::string& text = last["insert"].get_ref<std::string&>();
        if (text.empty() || text.back() != '\n') {
            text += '\n';
        }
    } else if (last.is_object() && last.contains("insert")) {
        out.push_back(newlineOp());
    }
    return out;
}

namespace {
// Looks in the UTF-8 bytes for the characters that editorSafeText changes, so that ordinary text
// skips the conversion to QString and back. The two lists must be kept in step: a character
// missing here would never be replaced during normalising.
bool needsEditorSafeText(const std::string& text) {
    return text.find('\r') != std::string::npos || text.find("\xE2\x80\xA9") != std::string::npos ||
           text.find("\xEF\xBF\xBC") != std::string::npos || text.find("\xEF\xB7\x90") != std::string::npos ||
           text.find("\xEF\xB7\x91") != std::string::npos;
}
}  // namespace

QString editorSafeText(const QString& text) {
    QString out = text;
    // Must precede the loop, which would otherwise turn the "\r" of each pair into a replacement
    // character. For example "a\r\nb\rc" becomes "a", "\n", "b", U+FFFD, "c".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    for (QChar& c : out) {
        const char16_t u = c.unicode();
        if (u == u'\r' || u == 0x2029 || u == 0xFFFC || u == 0xFDD0 || u == 0xFDD1) {
            c = QChar(QChar::ReplacementCharacter);
        }
    }
    return out;
}

// Makes the one copy that the moving overload then consumes. Callers that no longer need their
// delta can pass an rvalue and avoid it.
RichTextDelta normalizeEditorDelta(const RichTextDelta& delta) { return normalizeEditorDelta(RichTextDelta(delta)); }

RichTextDelta normalizeEditorDelta(RichTextDelta&& delta) {
    RichTextDelta withNewline = std::move(delta);
    // The final line break is added before the loadable test, so a delta that fails the test still
    // gets it. It also precedes the text clean-up: a last text of "a\r" becomes "a\r\n" and then
    // "a\n", with no replacement character.
    if (!withNewline.is_array() || withNewline.empty()) {
        withNewline = Json::array({newlineOp()});
    } else if (Json& last = withNewline.back(); isTextInsert(last)) {
        std::string& text = last["insert"].get_ref<std::string&>();
        if (text.empty() || text.back() != '\n') {
            text += '\n';
        }
    } else if (last.is_object() && last.contains("insert")) {
        withNewline.push_back(newlineOp());
    }
    if (!isLoadableEditorDelta(withNewline)) {
        return withNewline;
    }
    RichTextDelta out = Json::array();
    // True while the op put out last is a video, whose following line break has not been settled
    // yet.
    bool afterVideo = false;
    // appendDeltaOperation, moving an op that does not join the one before instead of copying it.
    const auto append = [&out](Json&& op) {
        if (isTextInsert(op) && !out.empty() && isTextInsert(out.back()) &&
            attributesEqual(attributesOf(out.back()), attributesOf(op))) {
            out.back()["insert"].get_ref<std::string&>() += op.at("insert").get_ref<const std::string&>();
        } else {
            out.push_back(std::move(op));
        }
    };
    for (Json& raw : withNewline) {
        // Dropping empty texts first is what makes the front() and back() calls below valid.
        // Making a text editor-safe keeps it non-empty, so the guarantee holds for everything
        // placed in out.
        if (isTextInsert(raw) && raw.at("insert").get_ref<const std::string&>().empty()) {
            continue;
        }
        // From here on raw may be moved-from and only op may be used.
        Json op = isCanonicalOp(raw) ? std::move(raw) : canonicalOp(std::move(raw));
        if (isTextInsert(op) && needsEditorSafeText(op.at("insert").get_ref<const std::string&>())) {
            op["insert"] = jsonString(editorSafeText(insertText(op)));
        }
        if (afterVideo) {
            afterVideo = false;
            // A text that already starts with "\n" ends the video's line. Anything else gets a
            // break first: a video followed by "caption\n" becomes the video and "\ncaption\n",
            // while a video followed by "\n" stays as it is.
            if (!(isTextInsert(op) && op.at("insert").get_ref<const std::string&>().front() == '\n')) {
                appendDeltaOperation(out, newlineOp());
            }
        }
        if (isVideoEmbed(op)) {
            // Closes a text line still open before the video, so "x", video, "\n" becomes "x\n",
            // video, "\n". At the start of the note there is no line to close.
            if (!out.empty() && isTextInsert(out.back()) && out.back().at("insert").get_ref<const std::string&>().back() != '\n') {
                appendDeltaOperation(out, newlineOp());
            }
            out.push_back(std::move(op));
            afterVideo = true;
            continue;
        }
        append(std::move(op));
    }
    if (afterVideo) {
        appendDeltaOperation(out, newlineOp());
    }
    return out;
}

bool editorDeltaContainsEmbed(const RichTextDelta& delta) {
    if (!delta.is_array()) {
        return false;
    }
    return std::any_of(delta.begin(), delta.end(), [](const Json& op) { return isEmbedInsert(op); });
}

bool isEffectivelyEmptyEditorDelta(const RichTextDelta& delta) {
    // Whitespace and line breaks alone count as empty, but one embed of whatever kind makes the
    // note non-empty.
    return !editorDeltaContainsEmbed(delta) && deltaToPlainText(delta).trimmed().isEmpty();
}

RichTextDelta appendEditorDelta(const RichTextDelta& base, const RichTextDelta& added) {
    const RichTextDelta normalBase = normalizeEditorDelta(base);
    const RichTextDelta normalAdded = normalizeEditorDelta(added);
    // The test comes after normalising, and a blank base is dropped whole; otherwise its line
    // break would put an empty line above the added content.
    if (isEffectivelyEmptyEditorDelta(normalBase)) {
        return normalAdded;
    }
    // Both sides are canonical already; this last pass settles the ops around the seam.
    return normalizeEditorDelta(joinDeltas(normalBase, normalAdded));
}

RichTextDelta lineDelta(const QString& text, const Json& lineAttributes) {
    QString t = text;
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    // Only one final break is removed, so "a\n\n" still yields "a" and an empty line. An empty
    // text splits into one empty part and yields a single "\n".
    if (t.endsWith(QLatin1Char('\n'))) {
        t.chop(1);
    }
    RichTextDelta out = Json::array();
    const QStringList lines = t.split(QLatin1Char('\n'));
    for (const QString& line : lines) {
        if (!line.isEmpty()) {
            appendDeltaOperation(out, textOp(line));
        }
        // The attributes go on the line break, not on the text. With line attributes, "a\n\nb"
        // gives "a", "\n\n", "b", "\n": the two breaks have equal attributes and merge. Without
        // any, the whole becomes one op "a\n\nb\n".
        appendDeltaOperation(out, textOp(QStringLiteral("\n"), lineAttributes));
    }
    return out;
}

qsizetype editorDeltaLength(const RichTextDelta& delta) {
    qsizetype length = 0;
    if (delta.is_array()) {
        for (const Json& op : delta) {
            length += opLength(op);
        }
    }
    return length;
}

// Walks the ops while pos holds the document offset at which the current op starts. For "ab", an
// embed and "cd\n", the range [1, 4) gives "b", the embed and "c". Ops that insert nothing are
// left out and do not advance pos.
RichTextDelta sliceEditorDelta(const RichTextDelta& delta, qsizetype start, qsizetype end) {
    RichTextDelta out = Json::array();
    if (!delta.is_array() || end <= start) {
        return out;
    }
    qsizetype pos = 0;
    for (const Json& op : delta) {
        if (pos >= end) {
            break;
        }
        if (isTextInsert(op)) {
            const QString text = insertText(op);
            const qsizetype opEnd = pos + text.size();
            if (opEnd > start) {
                // Both ends are converted to offsets within this op and limited to its text before
                // being snapped. With a pair at units 1 and 2, a cut at 2 leaves the pair out of
                // the left slice and puts it whole into the right one.
                const qsizetype from = snapCut(text, std::max<qsizetype>(start - pos, 0));
                const qsizetype to = snapCut(text, std::min<qsizetype>(end - pos, text.size()));
                if (to > from) {
                    // Copying the op keeps its attributes on the piece; only the text is replaced.
                    Json piece = op;
                    piece["insert"] = jsonString(text.mid(from, to - from));
                    out.push_back(std::move(piece));
                }
            }
            pos = opEnd;
        } else if (isEmbedInsert(op)) {
            // The loop ends once pos reaches end, so this lower bound is enough to place the embed
            // inside the range.
            if (pos >= start) {
                out.push_back(op);
            }
            pos += 1;
        }
    }
    return out;
}

RichTextDelta notesEditorDeltaWithInsertedEmbedAtOffset(const RichTextDelta& delta, const Json& embed, qsizetype offset) {
    // The offset is counted in this normalised form. When the given delta was not canonical, for
    // instance with "\r\n" in its text, positions measured on it can differ.
    const RichTextDelta base = normalizeEditorDelta(delta);
    if (!isLoadableEditorDelta(base) || !embed.is_object() || embed.size() != 1) {
        return delta;
    }
    const qsizetype length = editorDeltaLength(base);
    // The last unit is the closing line break, and the embed has to go before it. For "abc\n" the
    // length is 4, so an offset of 10 becomes 3.
    const qsizetype at = std::clamp<qsizetype>(offset, 0, std::max<qsizetype>(length - 1, 0));
    Json embedOp = Json::object();
    embedOp["insert"] = embed;
    RichTextDelta joined = sliceEditorDelta(base, 0, at);
    joined.push_back(std::move(embedOp));
    for (const Json& op : sliceEditorDelta(base, at, length)) {
        joined.push_back(op);
    }
    // Joins split text where possible and gives an inserted video its own line, so the result can
    // be longer than the base by more than one.
    return normalizeEditorDelta(joined);
}

RichTextDelta notesEditorDeltaAfterRemovingEmbedAtOffset(const RichTextDelta& delta, qsizetype offset) {
    const RichTextDelta base = normalizeEditorDelta(delta);
    if (!isLoadableEditorDelta(base)) {
        return delta;
    }
    const qsizetype length = editorDeltaLength(base);
    // The upper limit leaves out the final line break, which is never a candidate for removal.
    if (offset < 0 || offset >= std::max<qsizetype>(length - 1, 0)) {
        return delta;
    }
    // Callers pass offsets recorded earlier; removing whatever character sits there now would
    // delete text, so only an embed is removed.
    const RichTextDelta target = sliceEditorDelta(base, offset, offset + 1);
    // A size other than 1 also occurs: when the offset is the first half of a surrogate pair, both
    // cuts snap to the same place and the slice is empty. The original delta is then returned, not
    // the normalised copy.
    if (target.size() != 1 || !isEmbedInsert(target.front())) {
        return delta;
    }
    RichTextDelta joined = sliceEditorDelta(base, 0, offset);
    for (const Json& op : sliceEditorDelta(base, offset + 1, length)) {
        joined.push_back(op);
    }
    // Text that stood on either side of the embed is merged into one op again if its attributes
    // match.
    return normalizeEditorDelta(joined);
}

QString extensionOfPath(const QString& path) {
    const QString segment = lastPathSegment(path);
    const qsizetype dot = segment.lastIndexOf(QLatin1Char('.'));
    // The dot is part of the result, and only the last one counts: "a.tar.GZ" gives ".gz" and
    // "name." gives ".".
    return dot < 0 ? QString() : segment.mid(dot).toLower();
}

Json customEmbedInsertMap(const QString& kind, const Json& payload) {
    Json wrapper = Json::object();
    // The payload is encoded twice: kind "k" with payload {"a":1} becomes the text
    // {"k":"{\"a\":1}"}, and that text is the value of "custom". customEmbedPayload undoes the
    // same two layers, so both must change together.
    wrapper[toStdString(kind)] = compactJson(payload);
    Json out = Json::object();
    out["custom"] = compactJson(wrapper);
    return out;
}

std::optional<CustomEmbed> parseCustomEmbed(const QString& text) {
    const std::optional<Json> parsed = tryParseJson(toStdString(text));
    if (!parsed || !parsed->is_object() || parsed->empty()) {
        return std::nullopt;
    }
    // Only the first entry is read, so further keys would be ignored. The value is returned as
    // found, which for maps built by customEmbedInsertMap is still JSON text.
    const auto first = parsed->begin();
    return CustomEmbed{toQString(first.key()), first.value()};
}

// Peels off the layers one at a time and gives nullopt at the first that does not fit: no "custom"
// text, unreadable JSON, another kind, a value that is not a string, or a payload that is not a
// map.
std::optional<Json> customEmbedPayload(const Json& insert, const QString& kind) {
    if (!insert.is_object()) {
        return std::nullopt;
    }
    auto custom = insert.find("custom");
    if (custom == insert.end() || !custom->is_string()) {
        return std::nullopt;
    }
    const std::optional<CustomEmbed> embed = parseCustomEmbed(toQString(custom->get_ref<const std::string&>()));
    if (!embed || embed->type != kind || !embed->data.is_string()) {
        return std::nullopt;
    }
    std::optional<Json> payload = tryParseJson(embed->data.get_ref<const std::string&>());
    if (!payload || !payload->is_object()) {
        return std::nullopt;
    }
    return payload;
}

Json notesEditorImageAttachmentInsertMap(const QString& path, std::optional<double> width,
                                         const std::optional<QString>& embedId) {
    Json payload = Json::object();
    payload["kind"] = "image";
    payload["path"] = jsonString(path);
    payload["name"] = jsonString(lastPathSegment(path));
    // Made from a strictly increasing clock, so two images added in one microsecond differ.
    const QString id = embedId ? *embedId
                               : QStringLiteral("image_%1_%2").arg(Clock::uniqueMicros()).arg(quint64(qHash(path, 0)));
    payload["embedId"] = jsonString(id);
    if (width && std::isfinite(*width)) {
        // The limit keeps the value well within the range of a 64-bit integer, where llround is
        // defined. A width of 99.5 is stored as 100; NaN and infinity leave the key out.
        const double bounded = std::clamp(*width, -1e15, 1e15);
        payload["width"] = std::int64_t(std::llround(bounded));
    }
    return customEmbedInsertMap(QStringLiteral("image_attachment"), payload);
}

namespace {
// A missing or non-string value reads as an empty string. Where that must differ from a stored
// empty string, hasString is checked as well.
QString stringField(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_string() ? toQString(it->get_ref<const std::string&>()) : QString();
}
bool hasString(const Json& map, const char* key) {
    auto it = map.find(key);
    return it != map.end() && it->is_string();
}
}  // namespace

bool notesEditorMatchesImageEmbedPayload(const Json& payload, const std::optional<QString>& embedId, const QString& source) {
    if (!payload.is_object() || stringField(payload, "kind") != QLatin1String("image")) {
        return false;
    }
    // A given id decides alone: a payload with the same path but another id, or none, does not
    // match. The path counts only when no id is given.
    if (embedId) {
        return hasString(payload, "embedId") && stringField(payload, "embedId") == *embedId;
    }
    return stringField(payload, "path") == source;
}

std::optional<qsizetype> notesEditorImageEmbedOffsetInDelta(const RichTextDelta& delta,
                                                            const std::optional<QString>& embedId,
                                                            const QString& source) {
    if (!delta.is_array()) {
        return std::nullopt;
    }
    qsizetype count = 0;
    for (const Json& op : delta) {
        if (isTextInsert(op)) {
            // Counts as editorDeltaLength does: UTF-16 units for text, one per embed, nothing for
            // other ops. The offset found can therefore be used directly for slicing the same
            // delta.
            count += insertText(op).size();
            continue;
        }
        if (!isEmbedInsert(op)) {
            continue;
        }
        const Json& insert = op.at("insert");
        // The plain {"image": source} form carries no id, so it is matched by source even when an
        // id was asked for.
        if (hasString(insert, "image") && stringField(insert, "image") == source) {
            return count;
        }
        if (const std::optional<Json> payload = customEmbedPayload(insert, QStringLiteral("image_attachment"))) {
            const bool found = embedId ? (hasString(*payload, "embedId") && stringField(*payload, "embedId") == *embedId)
                                       : stringField(*payload, "path") == source;
            if (found) {
                return count;
            }
        }
        count += 1;
    }
    return std::nullopt;
}

std::optional<RichTextDelta> notesEditorRewriteImageEmbedWidthInDelta(const RichTextDelta& delta,
                                                                      const std::optional<QString>& embedId,
                                                                      const QString& source, double width) {
    if (!delta.is_array()) {
        return std::nullopt;
    }
    // A width that is not finite is passed on as it is, because llround is not defined for it; the
    // insert map then stores no width, so the rewritten embed loses the one it had.
    const double rounded = std::isfinite(width) ? double(std::llround(std::clamp(width, -1e15, 1e15))) : width;
    RichTextDelta out = Json::array();
    bool changed = false;
    // Ops are replaced one for one and nothing is normalised, so offsets into the delta stay valid
    // after the rewrite.
    for (const Json& op : delta) {
        Json copy = op;
        if (isEmbedInsert(op)) {
            const Json& insert = op.at("insert");
            std::optional<Json> newInsert;
            if (hasString(insert, "image") && stringField(insert, "image") == source) {
                newInsert = notesEditorImageAttachmentInsertMap(source, rounded, embedId);
            } else if (const std::optional<Json> payload = customEmbedPayload(insert, QStringLiteral("image_attachment"))) {
                if (notesEditorMatchesImageEmbedPayload(*payload, embedId, source)) {
                    // The embed's own path wins over source, since a match by id says nothing
                    // about the path.
                    const QString path = hasString(*payload, "path") ? stringField(*payload, "path") : source;
                    const std::optional<QString> id =
                        hasString(*payload, "embedId") ? std::optional<QString>(stringField(*payload, "embedId")) : embedId;
                    newInsert = notesEditorImageAttachmentInsertMap(path, rounded, id);
                }
            }
            if (newInsert) {
                // The insert is built anew, so other keys the old payload held are not carried
                // over, and attributes on the op are removed as well.
                copy["insert"] = *newInsert;
                copy.erase("attributes");
                changed = true;
            }
        }
        out.push_back(std::move(copy));
    }
    if (!changed) {
        return std::nullopt;
    }
    return out;
}

}  // namespace vantory
