/*
 * Converts the tool catalogue between its structs and a JSON map form, nested as categories, tools
 * and runs. Writing a category writes its tools, which in turn write their recent runs; reading
 * goes down the same path through the fromJson of each type. Absent fields are filled with
 * defaults on reading. The keys are plain strings repeated in both directions, so a new or renamed
 * field has to be changed in toJson and fromJson together, or it is lost on a round trip. The
 * copyWith methods leave the original untouched and return a changed copy.
 */
#include "features/ittools/domain/it_tool_models.h"

namespace vantory {

using namespace jsonfield;

namespace {

// A null pointer from optionalList means there is no list to read, and the field becomes an empty
// list.
QStringList lenientList(const Json& map, const char* key) {
    const Json* list = optionalList(map, key);
    return list ? lenientTrimmedStringList(*list) : QStringList();
}

}  // namespace

Json ITToolRunRecord::toJson() const {
    Json map = Json::object();
    map["time"] = jsonString(time);
    map["result"] = jsonString(result);
    map["detail"] = jsonString(detail);
    return map;
}

ITToolRunRecord ITToolRunRecord::fromJson(const Json& map) {
    // The shape is checked before any field is read, with a phrase naming what was expected; the
    // other two fromJson functions start the same way.
    expectMap(map, "a tool run");
    return ITToolRunRecord{
        .time = stringOr(map, "time"),
        .result = stringOr(map, "result"),
        .detail = stringOr(map, "detail"),
    };
}

Json ITToolItem::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["title"] = jsonString(title);
    map["summary"] = jsonString(summary);
    map["status"] = jsonString(status);
    map["favorite"] = favorite;
    map["platform"] = jsonString(platform);
    map["runMode"] = jsonString(runMode);
    map["tags"] = jsonStringList(tags);
    map["templateLabel"] = jsonString(templateLabel);
    // The key differs from the member name, because "template" is a reserved word in C++; fromJson
    // must read the same key.
    map["template"] = jsonString(templateText);
    map["outputPreview"] = jsonString(outputPreview);
    map["safeInputHint"] = jsonString(safeInputHint);
    map["lastRunAt"] = jsonString(lastRunAt);
    map["lastEditedAt"] = jsonString(lastEditedAt);
    map["owner"] = jsonString(owner);
    map["notes"] = jsonStringList(notes);
    map["recentRuns"] = jsonRecordList(recentRuns);
    return map;
}

ITToolItem ITToolItem::fromJson(const Json& map) {
    expectMap(map, "a tool");
    ITToolItem tool;
    tool.id = stringOr(map, "id");
    tool.title = stringOr(map, "title");
    tool.summary = stringOr(map, "summary");
    // Repeats the member's own initialiser in the header, so a tool built in code and one read
    // without a status agree. Change both together.
    tool.status = stringOr(map, "status", QStringLiteral("draft"));
    tool.favorite = boolOr(map, "favorite", false);
    tool.platform = stringOr(map, "platform");
    tool.runMode = stringOr(map, "runMode");
    tool.tags = lenientList(map, "tags");
    tool.templateLabel = stringOr(map, "templateLabel");
    tool.templateText = stringOr(map, "template");
    tool.outputPreview = stringOr(map, "outputPreview");
    tool.safeInputHint = stringOr(map, "safeInputHint");
    tool.lastRunAt = stringOr(map, "lastRunAt");
    tool.lastEditedAt = stringOr(map, "lastEditedAt");
    tool.owner = stringOr(map, "owner");
    tool.notes = lenientList(map, "notes");
    // Runs are read by ITToolRunRecord::fromJson and keep the member's newest-first order only if
    // the stored list has it; nothing is sorted here.
    tool.recentRuns = optionalRecords<ITToolRunRecord>(map, "recentRuns");
    return tool;
}

// An unset change keeps the old value, while a set but empty one replaces it: passing an empty run
// list clears the history.
ITToolItem ITToolItem::copyWith(const ITToolItemChanges& changes) const {
    ITToolItem next = *this;
    if (changes.lastRunAt) next.lastRunAt = *changes.lastRunAt;
    if (changes.recentRuns) next.recentRuns = *changes.recentRuns;
    return next;
}

Json ITToolCategory::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["focus"] = jsonString(focus);
    map["tools"] = jsonRecordList(tools);
    return map;
}

ITToolCategory ITToolCategory::fromJson(const Json& map) {
    expectMap(map, "a tool category");
    ITToolCategory category;
    category.id = stringOr(map, "id");
    category.name = stringOr(map, "name");
    category.description = stringOr(map, "description");
    category.focus = stringOr(map, "focus");
    category.tools = optionalRecords<ITToolItem>(map, "tools");
    return category;
}

ITToolCategory ITToolCategory::copyWith(const ITToolCategoryChanges& changes) const {
    ITToolCategory next = *this;
    // Replaces the whole list. To change one tool, the caller passes the full list with that tool
    // swapped, as nothing is merged by id.
    if (changes.tools) next.tools = *changes.tools;
    return next;
}

}  // namespace vantory
