/*
 * Converts spaces, links and categories to and from JSON, one key per field. Reading checks that
 * the value is a map, then fills a default-built struct through the jsonfield helpers; writing
 * builds a fresh object under the same keys, so a key renamed on one side only would lose its
 * field on a round trip. A category carries its links inside its own object.
 */
#include "features/navigator/domain/nav_models.h"

namespace vantory {

using namespace jsonfield;

namespace {

// Blank texts count as no value.
std::optional<QString> optionalTrimmed(const Json& map, const char* key) {
    const auto text = optionalString(map, key);
    if (!text) {
        return std::nullopt;
    }
    QString trimmed = text->trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    return trimmed;
}

// The null pointer for an absent list becomes an empty list, so callers cannot tell the two apart.
QStringList optionalStringList(const Json& map, const char* key) {
    const Json* list = optionalList(map, key);
    return list ? stringList(*list, key) : QStringList();
}

}  // namespace

Json NavSpace::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["categoryIds"] = jsonStringList(categoryIds);
    return map;
}

NavSpace NavSpace::fromJson(const Json& map) {
    expectMap(map, "a navigator space");
    NavSpace space;
    space.id = stringOr(map, "id");
    space.name = stringOr(map, "name");
    space.description = stringOr(map, "description");
    space.categoryIds = optionalStringList(map, "categoryIds");
    return space;
}

// Starts from a full copy and replaces only what the changes carry: an unset categoryIds keeps the
// current list, while a set but empty one clears it.
NavSpace NavSpace::copyWith(const NavSpaceChanges& changes) const {
    NavSpace next = *this;
    if (changes.categoryIds) next.categoryIds = *changes.categoryIds;
    return next;
}

Json NavItem::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["title"] = jsonString(title);
    map["url"] = jsonString(url);
    map["description"] = jsonString(description);
    map["favorite"] = favorite;
    map["lastVisit"] = jsonString(lastVisit);
    map["tags"] = jsonStringList(tags);
    map["emoji"] = jsonOptionalString(emoji);
    map["iconPath"] = jsonOptionalString(iconPath);
    return map;
}

// fileDigest stays empty because toJson does not write it. Equality compares that field too, so an
// item read from disk with a digest differs from its own JSON round trip.
NavItem NavItem::fromJson(const Json& map) {
    expectMap(map, "a navigator item");
    NavItem item;
    item.id = stringOr(map, "id");
    item.title = stringOr(map, "title");
    item.url = stringOr(map, "url");
    item.description = stringOr(map, "description");
    item.favorite = boolOr(map, "favorite", false);
    item.lastVisit = stringOr(map, "lastVisit");
    item.tags = optionalStringList(map, "tags");
    // Going through optionalTrimmed keeps the rule that a set emoji or icon path is never blank: "
    // " reads as unset.
    item.emoji = optionalTrimmed(map, "emoji");
    item.iconPath = optionalTrimmed(map, "iconPath");
    return item;
}

Json NavCategory::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["items"] = jsonRecordList(items);
    return map;
}

NavCategory NavCategory::fromJson(const Json& map) {
    expectMap(map, "a navigator category");
    NavCategory category;
    category.id = stringOr(map, "id");
    category.name = stringOr(map, "name");
    category.description = stringOr(map, "description");
    category.items = optionalRecords<NavItem>(map, "items");
    return category;
}

}  // namespace vantory
