#include "features/notes/domain/note_side_file.h"

#include "core/support/clock.h"

namespace vantory {

QString serializeNoteSideFile(bool starred, std::int64_t createdMicros, std::int64_t updatedMicros) {
    Json out = Json::object();
    out["starred"] = starred;
    out["createdAt"] = jsonString(formatIsoLocal(createdMicros));
    out["updatedAt"] = jsonString(formatIsoLocal(updatedMicros));
    return toQString(encodePrettyJson(out));
}

QString serializeFolderMeta(std::int64_t createdMicros) {
    Json out = Json::object();
    out["createdAt"] = jsonString(formatIsoLocal(createdMicros));
    return toQString(encodePrettyJson(out));
}

Json withTrashRecord(Json map, std::int64_t trashedMicros, const QString& originalRelativePath, const QString& kind) {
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

std::optional<NoteSideFile> parseNoteSideFile(const QByteArray& text) {
    const std::optional<Json> parsed = tryParseJson(text.toStdString());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    try {
        NoteSideFile side;
        side.starred = jsonfield::boolOr(*parsed, "starred", false);
        side.createdAt = jsonfield::stringOr(*parsed, "createdAt").trimmed();
        side.updatedAt = jsonfield::stringOr(*parsed, "updatedAt").trimmed();
        side.trashedAt = jsonfield::stringOr(*parsed, "trashedAt").trimmed();
        side.originalRelativePath = jsonfield::stringOr(*parsed, "originalRelativePath").trimmed();
        side.kind = jsonfield::stringOr(*parsed, "kind").trimmed();
        return side;
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
}

NotesMetaRecord parseNotesMetaRecord(const QByteArray& text) {
    NotesMetaRecord record;
    const std::optional<Json> parsed = tryParseJson(text.toStdString());
    if (!parsed || !parsed->is_object()) {
        return record;
    }
    const auto read = [&](const char* key, QString& field) {
        try {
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
