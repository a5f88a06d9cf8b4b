/*
 * Turns the navigator's metadata file into a NavMetadata and back, and keeps that value consistent
 * as spaces, categories and items are added, moved or removed. Reading tolerates damage: what can
 * be understood is used, the rest is logged, and a copy of the file is requested before a later
 * write can drop it. Reading may also write, since a move or delete recorded in the file is
 * carried out and its record then cleared. The upkeep methods change only the NavMetadata passed
 * in, so their changes reach disk only through writeMetadata.
 */
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/navigator/infrastructure/navigator_storage_internal.h"

#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QSet>
#include <QStringDecoder>

#include <algorithm>
#include <cstring>
#include <sys/stat.h>

namespace vantory {

using namespace navigator_storage_detail;

namespace {

const QString kUnnamedSpaceName = QStringLiteral("空间");

}  // namespace

namespace {

// ---- tolerant metadata reading -------------------------------------------------------------

class MetadataReader {
public:
    // Collects the findings of one whole read. readMetadata adds its own as well, and a single
    // entry is enough to make it keep a copy of the file.
    QStringList problems;

    // A missing key or null gives an empty list without a problem. Blank elements vanish silently,
    // non-text ones are reported, and duplicates stay. The where prefix is empty for top-level
    // lists and otherwise names the entry, as in: spaces "x": categoryIds is not a list.
    QStringList textList(const Json& map, const char* key, const QString& where) {
        const auto it = map.find(key);
        if (it == map.end() || it->is_null()) return {};
        if (!it->is_array()) {
            problems.append(where + QLatin1String(key) + QStringLiteral(" is not a list"));
            return {};
        }
        QStringList out;
        for (const Json& element : *it) {
            if (!element.is_string()) {
                problems.append(where + QLatin1String(key) + QStringLiteral(" holds a value that is not text"));
                continue;
            }
            const QString text = slashed(toQString(element.get_ref<const std::string&>()));
            if (!text.trimmed().isEmpty()) out.append(text);
        }
        return out;
    }

    // For display values, where outer spaces carry no meaning; paths go through exactText instead.
    QString text(const Json& map, const char* key, const QString& where) {
        return exactText(map, key, where).trimmed();
    }

    // Paths stay as written: a folder's name may end in a space.
    QString exactText(const Json& map, const char* key, const QString& where) {
        const auto it = map.find(key);
        if (it == map.end() || it->is_null()) return {};
        if (!it->is_string()) {
            problems.append(where + QLatin1String(key) + QStringLiteral(" is not text"));
            return {};
        }
        return toQString(it->get_ref<const std::string&>());
    }

    // Reads an object of id to entry. The callback sees only real objects: a null or malformed
    // value still keeps its id, with a default V, so one bad entry doesn't cost its neighbours.
    // Ids are normalised to forward slashes to match those in the order lists.
    template <typename V, typename ReadEntry>
    NavEntryMap<V> entries(const Json& top, const char* key, ReadEntry readEntry) {
        NavEntryMap<V> out;
        const auto it = top.find(key);
        if (it == top.end() || it->is_null()) return out;
        if (!it->is_object()) {
            problems.append(QLatin1String(key) + QStringLiteral(" is not an object"));
            return out;
        }
        for (auto entry = it->begin(); entry != it->end(); ++entry) {
            const QString id = slashed(toQString(entry.key()));
            const QString where = QLatin1String(key) + QStringLiteral(" \"") + id + QStringLiteral("\": ");
            if (entry->is_null()) {
                out.set(id, V{});
                continue;
            }
            if (!entry->is_object()) {
                problems.append(where + QStringLiteral("is not an object"));
                out.set(id, V{});
                continue;
            }
            out.set(id, readEntry(*entry, where));
        }
        return out;
    }
};

}  // namespace

// ---- metadata ------------------------------------------------------------------------------------------

NavMetadata NavigationModuleStorage::readMetadata(const QString& root) {
    const QString file = metadataFile(root);
    NavMetadata metadata;
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    // No bytes or a blank file counts as a fresh start: default metadata, no problem logged and no
    // copy kept.
    if (!bytes || bytes->trimmed().isEmpty()) return metadata;

    MetadataReader reader;
    const std::optional<Json> parsed = tryParseJson(bytes->toStdString());
    // Valid JSON of another kind, such as a top-level array, is treated like a syntax error, and
    // the metadata stays empty.
    if (!parsed || !parsed->is_object()) {
        reader.problems.append(QStringLiteral("not a JSON object"));
    } else {
        const Json& top = *parsed;
        // Only the type is checked. A missing version passes, and the number itself changes
        // nothing in how the rest is read.
        if (const auto it = top.find("schemaVersion"); it != top.end() && !it->is_number_integer()) {
            reader.problems.append(QStringLiteral("schemaVersion is not a whole number"));
        }
        metadata.spaceOrder = reader.textList(top, "spaceOrder", {});
        metadata.categoryOrder = reader.textList(top, "categoryOrder", {});
        metadata.spaces = reader.entries<NavSpaceEntry>(top, "spaces", [&](const Json& map, const QString& where) {
            return NavSpaceEntry{reader.text(map, "name", where), reader.text(map, "description", where),
                                 reader.textList(map, "categoryIds", where)};
        });
        metadata.categories =
            reader.entries<NavCategoryEntry>(top, "categories", [&](const Json& map, const QString& where) {
                return NavCategoryEntry{reader.text(map, "description", where),
                                        reader.textList(map, "itemOrder", where)};
            });
        metadata.items = reader.entries<NavItemEntry>(top, "items", [&](const Json& map, const QString& where) {
            NavItemEntry entry{reader.text(map, "lastVisit", where), {}, reader.text(map, "emoji", where)};
            // Tags are the user's own words: kept as written, only non-text values dropped.
            if (const auto it = map.find("tags"); it != map.end() && !it->is_null()) {
                if (!it->is_array()) {
                    reader.problems.append(where + QStringLiteral("tags is not a list"));
                } else {
                    for (const Json& tag : *it) {
                        if (tag.is_string()) {
                            entry.tags.append(toQString(tag.get_ref<const std::string&>()));
                        } else {
                            reader.problems.append(where + QStringLiteral("tags holds a value that is not text"));
                        }
                    }
                }
            }
            return entry;
        });
        if (const auto it = top.find("pendingMove"); it != top.end() && !it->is_null()) {
            const QString where = QStringLiteral("pendingMove: ");
            if (!it->is_object()) {
                reader.problems.append(where + QStringLiteral("is not an object"));
            } else {
                NavPendingMove move{slashed(reader.exactText(*it, "from", where)),
                                    slashed(reader.exactText(*it, "to", where)), {}};
                if (const auto text = it->find("itemText"); text != it->end() && text->is_string()) {
                    move.itemText = toQString(text->get_ref<const std::string&>());
                }
                // A move needs a target plus either a source or the text to put there. With to =
                // "a/b" and from empty, it is kept only if itemText is present, even as an empty
                // string; otherwise the record is ignored.
                if (!move.to.isEmpty() && (!move.from.isEmpty() || move.itemText)) metadata.pendingMove = move;
            }
        }
        if (const auto it = top.find("pendingDelete"); it != top.end() && !it->is_null()) {
            const QString where = QStringLiteral("pendingDelete: ");
            if (!it->is_object()) {
                reader.problems.append(where + QStringLiteral("is not an object"));
            } else {
                // The digest is stored as hex and decoded to raw bytes here, the reverse of
                // encodeMetadata. Without an id there is nothing to delete, so the record is
                // ignored.
                const NavPendingDelete pending{slashed(reader.exactText(*it, "id", where)),
                                               QByteArray::fromHex(reader.exactText(*it, "digest", where).toLatin1())};
                if (!pending.id.isEmpty()) metadata.pendingDelete = pending;
            }
        }
    }
    if (!reader.problems.isEmpty()) {
        // The next write replaces the file with what was understood; keep the original first.
        const QString name = relativeTo(root, file);
        for (const QString& problem : reader.problems) {
            qWarning().noquote() << "[navigator]" << name + QStringLiteral(": ") + problem;
        }
        // A failed copy is only logged, so the caller still gets the metadata and pending work
        // below still runs.
        try {
            StorageFs::keepBrokenCopy(file);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[navigator]" << error.what();
        }
    }
    // Must come after the copy above: finishing a move ends in writeMetadata, which replaces the
    // file with only what was understood.
    if (metadata.pendingMove) {
        // Copied because the optional is cleared before the write, and the catch block still names
        // both ends if that write fails.
        const NavPendingMove move = *metadata.pendingMove;
        try {
            // The record leaves the file only after the move has succeeded. A kill between the two
            // steps makes the next read apply the same move again, so applyPendingMove has to cope
            // with one that is already done.
            applyPendingMove(root, move);
            metadata.pendingMove.reset();
            writeMetadata(root, metadata);
        } catch (const StorageError& error) {
            // Kept in the file, so a later read tries again.
            qWarning().noquote() << "[navigator] cannot finish moving" << move.from << "to" << move.to << ":"
                                 << error.what();
        }
    }
    // A delete waits while a move is unfinished, so it never runs against a tree that is still
    // half moved.
    if (metadata.pendingDelete && !metadata.pendingMove) {
        try {
            applyPendingDelete(root, metadata, *metadata.pendingDelete);
            metadata.pendingDelete.reset();
            writeMetadata(root, metadata);
        } catch (const StorageError& error) {
            // Kept in the file, so a later read tries again.
            qWarning().noquote() << "[navigator] cannot finish deleting" << metadata.pendingDelete->id << ":"
                                 << error.what();
        }
    }
    return metadata;
}

// Writes only what carries information: blank fields are skipped, and so are categories and items
// left with no fields. Pending records are included, which is what lets a journalled change
// survive a restart.
QByteArray NavigationModuleStorage::encodeMetadata(const NavMetadata& metadata) {
    Json spaces = Json::object();
    for (const auto& [id, entry] : metadata.spaces.entries()) {
        // A space without a name is dropped with its category list, so code that creates a space
        // must name it; see spaceEntryOrNamed.
        if (entry.name.trimmed().isEmpty()) continue;
        Json map = Json::object();
        map["name"] = jsonString(entry.name.trimmed());
        if (!entry.description.trimmed().isEmpty()) map["description"] = jsonString(entry.description.trimmed());
        map["categoryIds"] = jsonStringList(entry.categoryIds);
        spaces[toStdString(id)] = std::move(map);
    }
    Json categories = Json::object();
    for (const auto& [id, entry] : metadata.categories.entries()) {
        Json map = Json::object();
        if (!entry.description.trimmed().isEmpty()) map["description"] = jsonString(entry.description.trimmed());
        if (!entry.itemOrder.isEmpty()) map["itemOrder"] = jsonStringList(entry.itemOrder);
        if (!map.empty()) categories[toStdString(id)] = std::move(map);
    }
    Json items = Json::object();
    for (const auto& [id, entry] : metadata.items.entries()) {
        Json map = Json::object();
        if (!entry.lastVisit.trimmed().isEmpty()) map["lastVisit"] = jsonString(entry.lastVisit.trimmed());
        if (!entry.tags.isEmpty()) map["tags"] = jsonStringList(entry.tags);
        if (!entry.emoji.trimmed().isEmpty()) map["emoji"] = jsonString(entry.emoji.trimmed());
        if (!map.empty()) items[toStdString(id)] = std::move(map);
    }
    Json top = Json::object();
    top["schemaVersion"] = 1;
    top["spaceOrder"] = jsonStringList(normalizedSpaceOrder(metadata));
    // Blanks and repeats go at this point: ["a", "", "b", "a"] is written as ["a", "b"].
    top["categoryOrder"] = jsonStringList(distinctNonBlank(metadata.categoryOrder));
    top["spaces"] = std::move(spaces);
    top["categories"] = std::move(categories);
    top["items"] = std::move(items);
    if (metadata.pendingMove) {
        Json move = Json::object();
        move["from"] = jsonString(metadata.pendingMove->from);
        move["to"] = jsonString(metadata.pendingMove->to);
        // Written only when set, because the reader takes the key's presence, not its content, to
        // mean the move carries text.
        if (metadata.pendingMove->itemText) move["itemText"] = jsonString(*metadata.pendingMove->itemText);
        top["pendingMove"] = std::move(move);
    }
    if (metadata.pendingDelete) {
        Json pending = Json::object();
        pending["id"] = jsonString(metadata.pendingDelete->id);
        pending["digest"] = metadata.pendingDelete->digest.toHex().toStdString();
        top["pendingDelete"] = std::move(pending);
    }
    const std::string encoded = encodePrettyJson(top);
    return QByteArray(encoded.data(), qsizetype(encoded.size()));
}

void NavigationModuleStorage::writeMetadata(const QString& root, const NavMetadata& metadata) {
    const QString file = metadataFile(root);
    const QByteArray bytes = encodeMetadata(metadata);
    // Unchanged content is not rewritten. A file that could not be read compares unequal even to
    // empty bytes, so it is written.
    if (StorageFs::readTreeFile(file) == bytes) return;
    StorageFs::writeFileAtomically(file, bytes);
}

// ---- metadata upkeep ------------------------------------------------------------------------------------------

void NavigationModuleStorage::appendSpaceToOrder(NavMetadata& m, const QString& spaceId) {
    appendOnce(m.spaceOrder, spaceId);
}

void NavigationModuleStorage::appendCategoryToOrder(NavMetadata& m, const QString& categoryId) {
    appendOnce(m.categoryOrder, categoryId);
}

namespace {

// Returns a copy, so callers must set it back. An empty or unknown space gets a fallback name,
// without which encodeMetadata would leave it out of the file.
NavSpaceEntry spaceEntryOrNamed(const NavMetadata& m, const QString& spaceId) {
    NavSpaceEntry entry = m.spaces.value(spaceId);
    if (entry.isEmpty()) {
        const bool isDefault = spaceId == kNavDefaultSpaceId;
        entry.name = isDefault ? kNavDefaultSpaceName : kUnnamedSpaceName;
        entry.description = isDefault ? kNavDefaultSpaceDescription : QString();
    }
    return entry;
}

}  // namespace

// Creates the space if needed and lists it in spaceOrder. Repeating the call changes nothing, and
// other spaces that hold the category keep it.
void NavigationModuleStorage::appendCategoryToSpace(NavMetadata& m, const QString& spaceId, const QString& categoryId) {
    NavSpaceEntry entry = spaceEntryOrNamed(m, spaceId);
    appendOnce(entry.categoryIds, categoryId);
    m.spaces.set(spaceId, entry);
    appendSpaceToOrder(m, spaceId);
}

// Replaces the whole list but keeps the space's name and description. Blank ids are dropped and
// backslashes turned, so ["a\b", " "] becomes ["a/b"].
void NavigationModuleStorage::setSpaceCategoryIds(NavMetadata& m, const QString& spaceId, const QStringList& ids) {
    NavSpaceEntry entry = spaceEntryOrNamed(m, spaceId);
    entry.categoryIds.clear();
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty()) entry.categoryIds.append(slashed(id));
    }
    m.spaces.set(spaceId, entry);
    appendSpaceToOrder(m, spaceId);
}

// Changes the description and leaves itemOrder alone. Clearing the description removes the entry
// only if nothing else is in it.
void NavigationModuleStorage::upsertCategoryMetadata(NavMetadata& m, const QString& categoryId,
                                                     const QString& description) {
    NavCategoryEntry entry = m.categories.value(categoryId);
    entry.description = description.trimmed();
    if (entry.isEmpty()) {
        m.categories.remove(categoryId);
    } else {
        m.categories.set(categoryId, entry);
    }
}

// The id appears as a key, in the spaces' lists, in categoryOrder and at the start of item ids, so
// all of them change together; missing one would leave it pointing at the old folder.
void NavigationModuleStorage::moveCategoryMetadata(NavMetadata& m, const QString& oldId, const QString& newId) {
    if (oldId == newId) return;
    if (NavCategoryEntry* entry = m.categories.find(oldId)) {
        // Moving "work" to "jobs" turns "work/x" into "jobs/x"; only the first match is replaced,
        // so "work/work" becomes "jobs/work".
        for (QString& id : entry->itemOrder) id = replaceFirst(id, oldId, newId);
    }
    m.categories.rename(oldId, newId);
    for (auto& space : m.spaces.entries()) {
        const qsizetype at = space.second.categoryIds.indexOf(oldId);
        if (at >= 0) space.second.categoryIds[at] = newId;
    }
    for (QString& id : m.categoryOrder) {
        if (id == oldId) id = newId;
    }
    // The slash keeps siblings apart: with oldId "work", the item "work/x" matches but
    // "workshop/x" does not.
    const QString prefix = oldId + QLatin1Char('/');
    for (auto& item : m.items.entries()) {
        if (item.first == oldId || item.first.startsWith(prefix)) item.first = replaceFirst(item.first, oldId, newId);
    }
}

// Also drops the metadata of items below the category, using the same slash-ended prefix so that
// categories with a longer name are untouched. Spaces stay, even with an empty list.
void NavigationModuleStorage::removeCategoryMetadata(NavMetadata& m, const QString& categoryId) {
    m.categories.remove(categoryId);
    m.categoryOrder.removeAll(categoryId);
    for (auto& space : m.spaces.entries()) space.second.categoryIds.removeAll(categoryId);
    const QString prefix = categoryId + QLatin1Char('/');
    m.items.entries().removeIf(
        [&](const auto& item) { return item.first == categoryId || item.first.startsWith(prefix); });
}

// Replaces the order and keeps the description. An entry left empty is removed, not stored, and
// the append and remove methods below rely on this by saving through here.
void NavigationModuleStorage::setCategoryItemOrder(NavMetadata& m, const QString& categoryId, const QStringList& ids) {
    NavCategoryEntry entry = m.categories.value(categoryId);
    entry.itemOrder.clear();
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty()) entry.itemOrder.append(slashed(id));
    }
    if (entry.isEmpty()) {
        m.categories.remove(categoryId);
    } else {
        m.categories.set(categoryId, entry);
    }
}

// An item already listed keeps its place; a new one goes last, creating the category's entry if
// there was none.
void NavigationModuleStorage::appendItemToCategoryOrder(NavMetadata& m, const QString& categoryId,
                                                        const QString& itemId) {
    QStringList order = m.categories.value(categoryId).itemOrder;
    if (order.contains(itemId)) return;
    order.append(itemId);
    setCategoryItemOrder(m, categoryId, order);
}

void NavigationModuleStorage::removeItemFromCategoryOrder(NavMetadata& m, const QString& categoryId,
                                                          const QString& itemId) {
    if (!m.categories.find(categoryId)) return;
    QStringList order = m.categories.value(categoryId).itemOrder;
    order.removeAll(itemId);
    setCategoryItemOrder(m, categoryId, order);
}

// Builds the entry from scratch, so earlier values are not merged in: passing no emoji clears a
// stored one. Tags are trimmed and blank ones dropped, and an entry left empty is removed.
void NavigationModuleStorage::upsertItemMetadata(NavMetadata& m, const QString& itemId, const QString& lastVisit,
                                                 const QStringList& tags, const std::optional<QString>& emoji) {
    NavItemEntry entry;
    entry.lastVisit = lastVisit.trimmed();
    entry.emoji = emoji.value_or(QString()).trimmed();
    for (const QString& tag : tags) {
        if (!tag.trimmed().isEmpty()) entry.tags.append(tag.trimmed());
    }
    if (entry.isEmpty()) {
        m.items.remove(itemId);
    } else {
        m.items.set(itemId, entry);
    }
}

// Moves only the item's own entry; its place in a category's order is handled by
// moveItemOrderMetadata.
void NavigationModuleStorage::moveItemMetadata(NavMetadata& m, const QString& oldId, const QString& newId) {
    m.items.rename(oldId, newId);
}

// Within one category the item keeps its position: renaming "c/b" to "c/e" in ["c/a", "c/b",
// "c/d"] gives ["c/a", "c/e", "c/d"]. An item the order doesn't list is left out of it.
void NavigationModuleStorage::moveItemOrderMetadata(NavMetadata& m, const QString& oldCategoryId,
                                                    const QString& oldItemId, const QString& newCategoryId,
                                                    const QString& newItemId) {
    if (oldCategoryId == newCategoryId) {
        QStringList order = m.categories.value(oldCategoryId).itemOrder;
        const qsizetype at = order.indexOf(oldItemId);
        if (at < 0) return;
        order[at] = newItemId;
        setCategoryItemOrder(m, oldCategoryId, order);
        return;
    }
    // Across categories the old position means nothing, so the item goes to the end of the new
    // order, even if the old one never listed it.
    removeItemFromCategoryOrder(m, oldCategoryId, oldItemId);
    appendItemToCategoryOrder(m, newCategoryId, newItemId);
}

}  // namespace vantory
