/*
 * Finds the file paths inside delta embeds and replaces them through a callback. One visitor
 * serves both jobs: given a list it collects, given a map it rewrites, and it reports whether a
 * value changed. The public functions let it work on copies, so the caller's JSON stays as it was.
 */
#include "features/notes/domain/note_embed_paths.h"

namespace vantory {

namespace {

constexpr const char* kMediaKeys[] = {"image", "video"};
constexpr const char* kPayloadKeys[] = {"path", "posterPath", "coverPath"};

// Rewrites (or, with no map, only collects) the path strings of one insert map. True when
// something changed.
bool visitPaths(Json& insert, const std::function<QString(const QString&)>* map, QStringList* out) {
    if (!insert.is_object()) {
        return false;
    }
    const auto visit = [&](Json& value) {
        if (!value.is_string()) {
            return false;
        }
        const QString path = toQString(value.get_ref<const std::string&>());
        if (out) {
            out->append(path);
        }
        if (!map) {
            return false;
        }
        const QString mapped = (*map)(path);
        // An answer equal to the path counts as no change, which lets the callers keep the
        // original JSON.
        if (mapped == path) {
            return false;
        }
        value = toStdString(mapped);
        return true;
    };
    bool changed = false;
    for (const char* key : kMediaKeys) {
        if (auto it = insert.find(key); it != insert.end()) {
            // The visit stands first so that it runs even after an earlier change; the other order
            // would short-circuit and skip the second key.
            changed = visit(*it) || changed;
        }
    }
    auto custom = insert.find("custom");
    if (custom == insert.end() || !custom->is_string()) {
        return changed;
    }
    // A custom embed is JSON inside text twice over: the "custom" string holds a type and its
    // data, and the data is again a string of JSON. A failure at either level leaves the embed
    // alone.
    const std::optional<CustomEmbed> embed = parseCustomEmbed(toQString(custom->get_ref<const std::string&>()));
    if (!embed || !embed->data.is_string()) {
        return changed;
    }
    std::optional<Json> payload = tryParseJson(embed->data.get_ref<const std::string&>());
    if (!payload || !payload->is_object()) {
        return changed;
    }
    bool payloadChanged = false;
    for (const char* key : kPayloadKeys) {
        if (auto it = payload->find(key); it != payload->end()) {
            payloadChanged = visit(*it) || payloadChanged;
        }
    }
    // The nested text is encoded again only after a real change, so an untouched payload keeps its
    // exact spelling.
    if (payloadChanged) {
        (*custom) = customEmbedInsertMap(embed->type, *payload).at("custom");
    }
    return changed || payloadChanged;
}

}  // namespace

QStringList embedPaths(const Json& insert) {
    QStringList out;
    // The visitor needs a mutable value even when it only collects; without a map it writes
    // nothing to it.
    Json copy = insert;
    visitPaths(copy, nullptr, &out);
    return out;
}

Json embedWithMappedPaths(const Json& insert, const std::function<QString(const QString&)>& map) {
    Json copy = insert;
    return visitPaths(copy, &map, nullptr) ? copy : insert;
}

RichTextDelta deltaWithMappedEmbedPaths(const RichTextDelta& delta, const std::function<QString(const QString&)>& map) {
    if (!delta.is_array()) {
        return delta;
    }
    RichTextDelta out = Json::array();
    // Each operation is copied, so its attributes and place in the order stay while only the
    // insert is replaced.
    for (Json op : delta) {
        if (delta_detail::isEmbedInsert(op)) {
            op["insert"] = embedWithMappedPaths(op.at("insert"), map);
        }
        out.push_back(std::move(op));
    }
    return out;
}

}  // namespace vantory
