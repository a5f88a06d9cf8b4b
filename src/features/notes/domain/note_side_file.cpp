/*
 * Turns times, flags and paths into pretty-printed JSON and reads such JSON back into structs that
 * keep the times as text. Trash records are built through withTrashRecord, so a fresh record and
 * an existing map gain the same keys. The two readers fail differently: parseNoteSideFile gives up
 * the whole text when one of its plain fields has the wrong kind, while parseNotesMetaRecord loses
 * just that field. The functions share no state.
 */
#include "features/notes/domain/note_side_file.h"

#include <QCryptographicHash>

#include "core/support/clock.h"
#include "core/support/json_flat.h"

namespace vantory {

QString serializeNoteSideFile(bool starred, std::int64_t createdMicros, std::int64_t updatedMicros,
                              const std::optional<NoteSaving>& saving) {
    Json out = Json::object();
    out["starred"] = starred;
    out["createdAt"] = jsonString(formatIsoLocal(createdMicros));
    out["updatedAt"] = jsonString(formatIsoLocal(updatedMicros));
    // The earlier time is already stored text, so it goes out without formatIsoLocal, even when
    // empty. With no saving the map has no nested value, which lets parseNoteSideFile take its
    // flat route.
    if (saving) {
        Json before = Json::object();
        before["contentDigest"] = jsonString(saving->contentDigest);
        before["updatedAt"] = jsonString(saving->updatedAt);
        out["saving"] = std::move(before);
    }
    return toQString(encodePrettyJson(out));
}

// The digest covers the raw bytes and comes out as 64 lower-case hex digits, so the same text with
// other line breaks gives another digest.
QString noteContentDigest(const QByteArray& bytes) {
    return QString::fromLatin1(QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex());
}

QString serializeFolderMeta(std::int64_t createdMicros) {
    Json out = Json::object();
    out["createdAt"] = jsonString(formatIsoLocal(createdMicros));
    return toQString(encodePrettyJson(out));
}

Json withTrashRecord(Json map, std::int64_t trashedMicros, const QString& originalRelativePath, const QString& kind) {
    // A value that is not an object, such as an array, is dropped whole, since the keyed writes
    // below need an object.
    if (!map.is_object()) {
        map = Json::object();
    }
    map["trashedAt"] = jsonString(formatIsoLocal(trashedMicros));
    map["originalRelativePath"] = jsonString(originalRelativePath);
    map["kind"] = jsonString(kind);
    return map;
}

QString serializeTrashRecord(std::int64_t trashedMicros, const QString& originalRelativePath, const QString& kind) {
    return toQString(encodePrettyJson(withTrashRecord(Json::object(), trashedMicros, originalRelativePath, kind)));
}

namespace {

// The side file's own members, alike from either kind of map; throws JsonTypeError.
template <typename Map>
NoteSideFile sideFileFrom(const Map& map) {
    NoteSideFile side;
    side.starred = jsonfield::boolOr(map, "starred", false);
    side.createdAt = jsonfield::stringOr(map, "createdAt").trimmed();
    side.updatedAt = jsonfield::stringOr(map, "updatedAt").trimmed();
    side.trashedAt = jsonfield::stringOr(map, "trashedAt").trimmed();
    side.originalRelativePath = jsonfield::stringOr(map, "originalRelativePath").trimmed();
    side.kind = jsonfield::stringOr(map, "kind").trimmed();
    return side;
}

}  // namespace

std::optional<NoteSideFile> parseNoteSideFile(const QByteArray& text) {
    // As written with no save under way, a flat map: read without a document. A member "saving"
    // that is not a map is ignored either way.
    if (const std::optional<FlatJsonMap> flat =
            parseFlatJsonMap(std::string_view(text.constData(), std::size_t(text.size())))) {
        try {
            return sideFileFrom(*flat);
        } catch (const JsonTypeError&) {
            // No second try with the full parse: it would meet the same wrong-typed value.
            return std::nullopt;
        }
    }
    const std::optional<Json> parsed = tryParseJson(text.toStdString());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    try {
        NoteSideFile side = sideFileFrom(*parsed);
        // A damaged record of a save under way costs only itself: the times read as stored.
        if (const auto saving = parsed->find("saving"); saving != parsed->end() && saving->is_object()) {
            const auto digest = saving->find("contentDigest");
            const auto before = saving->find("updatedAt");
            // The digest decides whether the record counts: without a string here saving stays
            // unset, while a missing or wrong-typed time still gives a record, with an empty
            // updatedAt.
            if (digest != saving->end() && digest->is_string()) {
                side.saving = NoteSaving{toQString(digest->get_ref<const std::string&>()),
                                         before != saving->end() && before->is_string()
                                             ? toQString(before->get_ref<const std::string&>()).trimmed()
                                             : QString()};
            }
        }
        return side;
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

NotesMetaRecord parseNotesMetaRecord(const QByteArray& text) {
    NotesMetaRecord record;
    const std::optional<Json> parsed = tryParseJson(text.toStdString());
    if (!parsed || !parsed->is_object()) {
        // wrongTypedKeys is empty here too, so the caller cannot tell broken text from an empty
        // object.
        return record;
    }
    const auto read = [&](const char* key, QString& field) {
        try {
            // A throw comes before the assignment, so the field keeps its empty text.
            // {"createdAt": 5, "kind": " note "} gives an empty createdAt, listed in
            // wrongTypedKeys, and the kind "note".
            field = jsonfield::stringOr(*parsed, key).trimmed();
        } catch (const JsonTypeError&) {
            record.wrongTypedKeys.append(QString::fromLatin1(key));
        }
    };
    read("createdAt", record.createdAt);
    read("trashedAt", record.trashedAt);
    read("originalRelativePath", record.originalRelativePath);
    read("kind", record.kind);
    return record;
}

}  // namespace vantory
