#include "features/notes/domain/note_models.h"

namespace vantory {

using namespace jsonfield;

QString noteEntryKindName(NoteEntryKind kind) {
    switch (kind) {
    case NoteEntryKind::nativeNote: return QStringLiteral("nativeNote");
    case NoteEntryKind::textFile: return QStringLiteral("textFile");
    case NoteEntryKind::binaryFile: return QStringLiteral("binaryFile");
    }
    return QStringLiteral("nativeNote");
}

NoteEntryKind noteEntryKindFromName(const std::optional<QString>& name) {
    const QString text = name.value_or(QString());
    if (text == QLatin1String("textFile")) {
        return NoteEntryKind::textFile;
    }
    if (text == QLatin1String("binaryFile")) {
        return NoteEntryKind::binaryFile;
    }
    return NoteEntryKind::nativeNote;
}

Json NoteFolder::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["parentId"] = jsonOptionalString(parentId);
    map["createdAt"] = jsonString(createdAt);
    map["trashedAt"] = jsonString(trashedAt);
    return map;
}

NoteFolder NoteFolder::fromJson(const Json& map) {
    expectMap(map, "a notes folder");
    NoteFolder folder;
    folder.id = requiredString(map, "id");
    folder.name = requiredString(map, "name");
    folder.parentId = optionalString(map, "parentId");
    folder.createdAt = stringOr(map, "createdAt");
    folder.trashedAt = stringOr(map, "trashedAt");
    return folder;
}

Json NoteEntry::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["folderId"] = jsonString(folderId);
    map["title"] = jsonString(title);
    map["relativePath"] = jsonString(relativePath);
    map["fileName"] = jsonString(fileName);
    map["extension"] = jsonString(extension);
    map["kind"] = jsonString(noteEntryKindName(kind));
    map["content"] = jsonString(content);
    map["createdAt"] = jsonString(createdAt);
    map["updatedAt"] = jsonString(updatedAt);
    map["starred"] = starred;
    map["tags"] = jsonStringList(tags);
    map["trashedAt"] = jsonString(trashedAt);
    return map;
}

NoteEntry NoteEntry::fromJson(const Json& map) {
    expectMap(map, "a note entry");
    NoteEntry entry;
    entry.id = requiredString(map, "id");
    entry.folderId = requiredString(map, "folderId");
    entry.title = requiredString(map, "title");
    entry.relativePath = stringOr(map, "relativePath", entry.id);
    entry.fileName = stringOr(map, "fileName", entry.title);
    entry.extension = stringOr(map, "extension", QStringLiteral(".note"));
    entry.kind = noteEntryKindFromName(optionalString(map, "kind"));
    entry.content = requiredString(map, "content");
    entry.updatedAt = requiredString(map, "updatedAt");
    entry.createdAt = stringOr(map, "createdAt", entry.updatedAt);
    entry.starred = requiredBool(map, "starred");
    entry.tags = stringList(requiredList(map, "tags"), "tags");
    entry.trashedAt = stringOr(map, "trashedAt");
    return entry;
}

NoteEntry NoteEntry::copyWith(const NoteEntryChanges& changes) const {
    NoteEntry next = *this;
    if (changes.content) next.content = *changes.content;
    if (changes.updatedAt) next.updatedAt = *changes.updatedAt;
    return next;
}

}  // namespace vantory
