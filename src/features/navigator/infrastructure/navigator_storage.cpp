#include "features/navigator/infrastructure/navigator_storage.h"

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

namespace {

const QString kNavigationDir = QStringLiteral("navigation");
const QString kDefaultDirName = QStringLiteral("默认");
const QString kLegacyDefaultDirName = QStringLiteral("导航");
const QString kUnnamedSpaceName = QStringLiteral("空间");

QString slashed(QString text) {
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return text;
}

void appendOnce(QStringList& list, const QString& value) {
    if (!list.contains(value)) list.append(value);
}

// Non-blank elements, each once, in order.
QStringList distinctNonBlank(const QStringList& list) {
    QStringList out;
    for (const QString& value : list) {
        if (!value.trimmed().isEmpty()) appendOnce(out, value);
    }
    return out;
}

QString replaceFirst(const QString& text, const QString& from, const QString& to) {
    const qsizetype at = text.indexOf(from);
    if (at < 0) return text;
    QString out = text;
    out.replace(at, from.size(), to);
    return out;
}

bool lessIgnoringCase(const QString& a, const QString& b) { return a.toLower() < b.toLower(); }

bool isDirectory(const QString& path) {
    const StorageFs::Stamp stamp = StorageFs::stampOf(path);
    return stamp.exists && S_ISDIR(stamp.type);
}


// Both sides are taken as they are on disk, where a name may begin or end with a space
// (PathUtils::join trims, and would name another folder or none).
QString joinPath(const QString& base, const QString& name) { return base + QLatin1Char('/') + name; }

QString parentOf(const QString& path) { return path.left(path.lastIndexOf(QLatin1Char('/'))); }

QString relativeTo(const QString& root, const QString& path) { return StorageFs::relativePathFromRoot(root, path); }

void refuseOutside(const QString& id) {
    throw StorageError(QStringLiteral("Refused a navigator path outside the navigation folder"), id);
}

void copyFile(const QString& from, const QString& to) {
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(from);
    if (!bytes) {
        throw StorageError(QStringLiteral("Cannot copy a missing file"), from, ENOENT);
    }
    StorageFs::writeFileAtomically(to, *bytes);
}

// ---- tolerant metadata reading -------------------------------------------------------------

class MetadataReader {
public:
    QStringList problems;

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

// Brings the disk to the state a journalled change describes. Every step checks what is already
// done, so a change cut off anywhere can be finished by running this again.
void applyPendingMove(const QString& root, const NavPendingMove& move) {
    const int depth = int(move.to.count(QLatin1Char('/')));
    const bool isItem = depth == 3;
    // A link being created comes from nowhere.
    const bool creating = move.from.isEmpty() && isItem && move.itemText;
    if (depth < 1 || depth > 3 || (!creating && !NavigationModuleStorage::isConfinedId(move.from, depth)) ||
        !NavigationModuleStorage::isConfinedId(move.to, depth) ||
        (isItem && !((creating || NavigationModuleStorage::isNavigationItemFile(move.from)) &&
                     NavigationModuleStorage::isNavigationItemFile(move.to)))) {
        refuseOutside(move.to);
    }
    const QString to = root + QLatin1Char('/') + move.to;
    if (creating) {
        if (!StorageFs::stampOf(to).exists) {
            StorageFs::createDirectories(parentOf(to));
            StorageFs::atomicWriteText(to, *move.itemText);
        }
        return;
    }
    const QString from = root + QLatin1Char('/') + move.from;
    if (from != to) {
        const bool fromThere = StorageFs::stampOf(from).exists;
        const bool toThere = StorageFs::stampOf(to).exists;
        if (fromThere && toThere) {
            throw StorageError(QStringLiteral("Cannot finish a move onto an existing entry"), to, EEXIST);
        }
        if (fromThere) {
            StorageFs::createDirectories(parentOf(to));
            StorageFs::moveDirectory(from, to);
        }
        if (isItem) {
            const QString fromIcon = NavigationModuleStorage::itemIconPathFor(from);
            const QString toIcon = NavigationModuleStorage::itemIconPathFor(to);
            if (StorageFs::isRegularFile(fromIcon) && !StorageFs::stampOf(toIcon).exists) {
                StorageFs::moveDirectory(fromIcon, toIcon);
            }
        }
    }
    if (move.itemText && StorageFs::isRegularFile(to) && StorageFs::readTreeFile(to) != move.itemText->toUtf8()) {
        StorageFs::atomicWriteText(to, *move.itemText);
    }
}

// The change is written into meta.json (with the metadata after it) before the disk is touched,
// and cleared once it is done; a failure before the first rename puts the old metadata back.
void changeUnderJournal(const QString& root, const NavMetadata& before, NavMetadata after, NavPendingMove move) {
    if (move.from == move.to && !move.itemText) {
        NavigationModuleStorage::writeMetadata(root, after);
        return;
    }
    after.pendingMove = move;
    NavigationModuleStorage::writeMetadata(root, after);
    try {
        applyPendingMove(root, move);
    } catch (const StorageError&) {
        const bool moved = move.from.isEmpty() ? StorageFs::stampOf(root + QLatin1Char('/') + move.to).exists
                                               : move.from == move.to ||
                                                     !StorageFs::stampOf(root + QLatin1Char('/') + move.from).exists;
        if (!moved) NavigationModuleStorage::writeMetadata(root, before);
        throw;
    }
    after.pendingMove.reset();
    NavigationModuleStorage::writeMetadata(root, after);
}

// Removes what is left of a link whose delete meta.json records. Obeyed only for a link path
// the program makes that nothing in the metadata still names; the file goes only while it holds
// the bytes it held when the delete began, the icon with it. Every step checks what is done
// already, so a delete cut off anywhere is finished by running this again.
void applyPendingDelete(const QString& root, const NavMetadata& metadata, const NavPendingDelete& pending) {
    const QString& id = pending.id;
    const NavCategoryEntry* category = metadata.categories.find(NavigationModuleStorage::categoryIdForItemId(id));
    if (!NavigationModuleStorage::isConfinedId(id, 3) || !NavigationModuleStorage::isNavigationItemFile(id) ||
        StorageFs::isReservedName(NavigationModuleStorage::lastPathSegment(id)) || metadata.items.find(id) ||
        (category && category->itemOrder.contains(id))) {
        qWarning().noquote() << "[navigator] a recorded link delete dropped:" << id;
        return;
    }
    const QString file = root + QLatin1Char('/') + id;
    if (StorageFs::isRegularFile(file)) {
        const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
        if (!bytes || NavigationModuleStorage::itemFileDigest(*bytes) != pending.digest) {
            qWarning().noquote() << "[navigator] a link changed since its delete began is kept:" << id;
            return;
        }
        StorageFs::removeFile(file);
    }
    const QString icon = NavigationModuleStorage::itemIconPathFor(file);
    if (StorageFs::isRegularFile(icon)) StorageFs::removeFile(icon);
}

}  // namespace

QList<NavItem> sortNavItems(QList<NavItem> items) {
    std::stable_sort(items.begin(), items.end(), [](const NavItem& a, const NavItem& b) {
        if (a.favorite != b.favorite) return a.favorite;
        const QString ta = a.title.toLower();
        const QString tb = b.title.toLower();
        if (ta != tb) return ta < tb;
        return a.id < b.id;
    });
    return items;
}

// ---- paths ---------------------------------------------------------------------------------------

QString NavigationModuleStorage::navigationRootPath(const QString& root) {
    return PathUtils::join(root, kNavigationDir);
}

QString NavigationModuleStorage::metadataFile(const QString& root) {
    return joinPath(navigationRootPath(root), QStringLiteral("meta.json"));
}

bool NavigationModuleStorage::isConfinedId(const QString& id, int depth) {
    const QStringList segments = slashed(id).split(QLatin1Char('/'));
    if (segments.size() != depth + 1 || segments.first() != kNavigationDir) return false;
    for (const QString& segment : segments) {
        if (segment.isEmpty() || segment == QLatin1String(".") || segment == QLatin1String("..")) return false;
    }
    return true;
}

QString NavigationModuleStorage::spaceDirectoryRelativePath(const QString& root, const QString& spaceId) {
    // Not trimmed: the id is the folder's own name, which may end in a space.
    const QString cleaned = slashed(spaceId);
    if (!cleaned.trimmed().isEmpty() && cleaned != kNavDefaultSpaceId) return cleaned;
    const QString nav = navigationRootPath(root);
    if (!isDirectory(joinPath(nav, kDefaultDirName)) && isDirectory(joinPath(nav, kLegacyDefaultDirName))) {
        return kNavigationDir + QLatin1Char('/') + kLegacyDefaultDirName;
    }
    return kNavigationDir + QLatin1Char('/') + kDefaultDirName;
}

QString NavigationModuleStorage::spaceDirectoryPath(const QString& root, const QString& spaceId) {
    const QString relative = spaceDirectoryRelativePath(root, spaceId);
    if (!isConfinedId(relative, 1)) refuseOutside(spaceId);
    return root + QLatin1Char('/') + relative;
}

QString NavigationModuleStorage::categoryDirectoryPath(const QString& root, const QString& categoryId) {
    const QString cleaned = slashed(categoryId);
    if (!isConfinedId(cleaned, 2)) refuseOutside(categoryId);
    return root + QLatin1Char('/') + cleaned;
}

QString NavigationModuleStorage::itemFilePath(const QString& root, const QString& itemId) {
    const QString cleaned = slashed(itemId);
    if (!isConfinedId(cleaned, 3) || !isNavigationItemFile(cleaned)) refuseOutside(itemId);
    return root + QLatin1Char('/') + cleaned;
}

QString NavigationModuleStorage::itemIconPathFor(const QString& path) {
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    // Only a point in the last segment starts an extension.
    const bool hasExtension = dot > 0 && dot > path.lastIndexOf(QLatin1Char('/')) + 1 && dot < path.size() - 1;
    return (hasExtension ? path.left(dot) : path) + QStringLiteral(".icon.png");
}

QString NavigationModuleStorage::fileStem(const QString& name) {
    const QString extension = StorageFs::extensionOf(name);
    return name.left(name.size() - extension.size());
}

QString NavigationModuleStorage::lastPathSegment(const QString& path) {
    const QStringList segments = slashed(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? path : segments.last();
}

bool NavigationModuleStorage::isNavigationItemFile(const QString& path) {
    return path.toLower().endsWith(QStringLiteral(".txt"));
}

QString NavigationModuleStorage::spaceIdForCategoryPath(const QString& categoryId) {
    QStringList segments = slashed(categoryId).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    if (segments.size() <= 2) return kNavDefaultSpaceId;
    segments.removeLast();
    const QString parent = segments.join(QLatin1Char('/'));
    if (parent == kNavigationDir + QLatin1Char('/') + kDefaultDirName ||
        parent == kNavigationDir + QLatin1Char('/') + kLegacyDefaultDirName) {
        return kNavDefaultSpaceId;
    }
    return parent;
}

QString NavigationModuleStorage::categoryIdForItemId(const QString& itemId) {
    const QString id = slashed(itemId);
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.left(slash);
}

// ---- item files ------------------------------------------------------------------------------------

NavigationParsedItemContent NavigationModuleStorage::parseItemContent(const QString& text) {
    QString normalised = text;
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMap<QString, QString> header;
    QStringList body;
    bool inBody = false;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        if (inBody) {
            body.append(line);
            continue;
        }
        if (line.trimmed() == QLatin1String("---")) {
            inBody = true;
            continue;
        }
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed().toLower();
        if (!key.isEmpty()) header[key] = line.mid(colon + 1).trimmed();
    }
    NavigationParsedItemContent content;
    content.url = header.value(QStringLiteral("url")).trimmed();
    content.favorite = header.value(QStringLiteral("favorite")).toLower() == QLatin1String("true");
    content.description = body.join(QLatin1Char('\n')).trimmed();
    return content;
}

QString NavigationModuleStorage::itemFileText(const QString& description, bool favorite, const QString& url) {
    QString text = QStringLiteral("url: ") + url.trimmed() + QLatin1Char('\n');
    if (favorite) text += QStringLiteral("favorite: true\n");
    text += QStringLiteral("---\n");
    const QString trimmed = description.trimmed();
    if (!trimmed.isEmpty()) text += trimmed + QLatin1Char('\n');
    return text;
}

void NavigationModuleStorage::writeItemFile(const QString& file, const QString& description, bool favorite,
                                            const QString& url) {
    StorageFs::atomicWriteText(file, itemFileText(description, favorite, url));
}

QByteArray NavigationModuleStorage::itemFileDigest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// ---- metadata ------------------------------------------------------------------------------------------

NavMetadata NavigationModuleStorage::readMetadata(const QString& root) {
    const QString file = metadataFile(root);
    NavMetadata metadata;
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (!bytes || bytes->trimmed().isEmpty()) return metadata;

    MetadataReader reader;
    const std::optional<Json> parsed = tryParseJson(bytes->toStdString());
    if (!parsed || !parsed->is_object()) {
        reader.problems.append(QStringLiteral("not a JSON object"));
    } else {
        const Json& top = *parsed;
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
                if (!move.to.isEmpty() && (!move.from.isEmpty() || move.itemText)) metadata.pendingMove = move;
            }
        }
        if (const auto it = top.find("pendingDelete"); it != top.end() && !it->is_null()) {
            const QString where = QStringLiteral("pendingDelete: ");
            if (!it->is_object()) {
                reader.problems.append(where + QStringLiteral("is not an object"));
            } else {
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
        try {
            StorageFs::keepBrokenCopy(file);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[navigator]" << error.what();
        }
    }
    if (metadata.pendingMove) {
        const NavPendingMove move = *metadata.pendingMove;
        try {
            applyPendingMove(root, move);
            metadata.pendingMove.reset();
            writeMetadata(root, metadata);
        } catch (const StorageError& error) {
            // Kept in the file, so a later read tries again.
            qWarning().noquote() << "[navigator] cannot finish moving" << move.from << "to" << move.to << ":"
                                 << error.what();
        }
    }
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

QByteArray NavigationModuleStorage::encodeMetadata(const NavMetadata& metadata) {
    Json spaces = Json::object();
    for (const auto& [id, entry] : metadata.spaces.entries()) {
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
    top["categoryOrder"] = jsonStringList(distinctNonBlank(metadata.categoryOrder));
    top["spaces"] = std::move(spaces);
    top["categories"] = std::move(categories);
    top["items"] = std::move(items);
    if (metadata.pendingMove) {
        Json move = Json::object();
        move["from"] = jsonString(metadata.pendingMove->from);
        move["to"] = jsonString(metadata.pendingMove->to);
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
    if (StorageFs::readTreeFile(file) == bytes) return;
    StorageFs::writeFileAtomically(file, bytes);
}

// ---- orders ------------------------------------------------------------------------------------------------

QStringList NavigationModuleStorage::normalizedSpaceOrder(const NavMetadata& metadata) {
    QStringList order = distinctNonBlank(metadata.spaceOrder);
    for (const auto& entry : metadata.spaces.entries()) appendOnce(order, entry.first);
    return order;
}

QString NavigationModuleStorage::spaceIdForCategory(const NavMetadata& metadata, const QString& categoryId) {
    for (const auto& [id, entry] : metadata.spaces.entries()) {
        if (entry.categoryIds.contains(categoryId)) return id;
    }
    return spaceIdForCategoryPath(categoryId);
}

QStringList NavigationModuleStorage::normalizedCategoryIdsForSpace(const NavMetadata& metadata,
                                                                   const QList<NavCategory>& categories,
                                                                   const QString& spaceId) {
    QStringList ids;
    if (const NavSpaceEntry* entry = metadata.spaces.find(spaceId)) {
        for (const QString& id : entry->categoryIds) {
            const QString cleaned = slashed(id);
            if (!cleaned.trimmed().isEmpty()) appendOnce(ids, cleaned);
        }
    }
    for (const NavCategory& category : categories) {
        if (!ids.contains(category.id) && spaceIdForCategory(metadata, category.id) == spaceId) {
            ids.append(category.id);
        }
    }
    return ids;
}

namespace {

QStringList itemFileIds(const QString& root, const QString& directory, const StorageFs::TreeListing& listing) {
    QStringList ids;
    for (const QString& name : listing.files) {
        if (NavigationModuleStorage::isNavigationItemFile(name)) {
            ids.append(relativeTo(root, joinPath(directory, name)));
        }
    }
    return ids;
}

QStringList itemOrderWith(const NavMetadata& metadata, const QString& categoryId, const QStringList& fileIds) {
    QStringList order = distinctNonBlank(metadata.categories.value(categoryId).itemOrder);
    for (const QString& id : fileIds) appendOnce(order, id);
    return order;
}

}  // namespace

QStringList NavigationModuleStorage::normalizedItemOrderForCategory(const NavMetadata& metadata, const QString& root,
                                                                    const QString& categoryId) {
    QStringList fileIds;
    if (isConfinedId(slashed(categoryId), 2)) {
        const QString directory = categoryDirectoryPath(root, categoryId);
        if (isDirectory(directory)) fileIds = itemFileIds(root, directory, StorageFs::listTreeDirectory(directory));
    }
    return itemOrderWith(metadata, categoryId, fileIds);
}

QList<NavItem> NavigationModuleStorage::sortItemsForCategory(const QList<NavItem>& items, const QStringList& order) {
    if (order.isEmpty()) return sortNavItems(items);
    QList<NavItem> ordered;
    QSet<QString> taken;
    for (const QString& id : order) {
        if (taken.contains(id)) continue;
        for (const NavItem& item : items) {
            if (item.id == id) {
                ordered.append(item);
                taken.insert(id);
                break;
            }
        }
    }
    QList<NavItem> rest;
    for (const NavItem& item : items) {
        if (!taken.contains(item.id)) rest.append(item);
    }
    ordered.append(sortNavItems(rest));
    return ordered;
}

QList<NavSpace> NavigationModuleStorage::normalizedSpaces(const NavMetadata& metadata,
                                                          const QList<NavCategory>& categories,
                                                          const QStringList& spaceFolders) {
    QSet<QString> known;
    for (const NavCategory& category : categories) known.insert(category.id);
    QSet<QString> assigned;
    QList<NavSpace> spaces;
    QSet<QString> listed;

    for (const QString& id : normalizedSpaceOrder(metadata)) {
        const NavSpaceEntry* entry = metadata.spaces.find(id);
        const QString name = id == kNavDefaultSpaceId ? kNavDefaultSpaceName : (entry ? entry->name.trimmed() : QString());
        if (name.isEmpty()) continue;
        NavSpace space;
        space.id = id;
        space.name = name;
        space.description = entry ? entry->description.trimmed() : QString();
        for (const QString& categoryId : normalizedCategoryIdsForSpace(metadata, categories, id)) {
            if (!known.contains(categoryId)) continue;
            space.categoryIds.append(categoryId);
            assigned.insert(categoryId);
        }
        spaces.append(space);
        listed.insert(id);
    }

    QStringList pathSpaces;
    for (const NavCategory& category : categories) appendOnce(pathSpaces, spaceIdForCategoryPath(category.id));
    for (const QString& id : spaceFolders) appendOnce(pathSpaces, id);
    for (const QString& id : pathSpaces) {
        if (listed.contains(id)) continue;
        NavSpace space;
        space.id = id;
        const bool isDefault = id == kNavDefaultSpaceId;
        space.name = isDefault ? kNavDefaultSpaceName : lastPathSegment(id);
        space.description = isDefault ? kNavDefaultSpaceDescription : QString();
        for (const NavCategory& category : categories) {
            if (spaceIdForCategoryPath(category.id) == id) {
                space.categoryIds.append(category.id);
                assigned.insert(category.id);
            }
        }
        spaces.append(space);
        listed.insert(id);
    }

    QStringList unassigned;
    for (const NavCategory& category : categories) {
        if (!assigned.contains(category.id)) appendOnce(unassigned, category.id);
    }
    if (spaces.isEmpty()) {
        NavSpace space;
        space.id = kNavDefaultSpaceId;
        space.name = kNavDefaultSpaceName;
        space.description = kNavDefaultSpaceDescription;
        for (const NavCategory& category : categories) space.categoryIds.append(category.id);
        return {space};
    }
    if (unassigned.isEmpty()) return spaces;
    for (NavSpace& space : spaces) {
        if (space.id == kNavDefaultSpaceId) {
            for (const QString& id : unassigned) appendOnce(space.categoryIds, id);
            return spaces;
        }
    }
    NavSpace space;
    space.id = kNavDefaultSpaceId;
    space.name = kNavDefaultSpaceName;
    space.description = kNavDefaultSpaceDescription;
    space.categoryIds = unassigned;
    spaces.append(space);
    return spaces;
}

// ---- reading ---------------------------------------------------------------------------------------------------

namespace {

// A link file that cannot be read costs only that link: it is left out and named in `unreadable`.
std::optional<NavItem> readItemFile(const QString& root, const QString& file, const QString& itemId,
                                    const NavMetadata& metadata, const QSet<QString>& siblingFiles,
                                    QStringList& unreadable) {
    const auto skip = [&](const QString& why) {
        const QString line = relativeTo(root, file) + QStringLiteral(": ") + why;
        qWarning().noquote() << "[navigator]" << line;
        unreadable.append(line);
        return std::nullopt;
    };
    std::optional<QByteArray> bytes;
    try {
        bytes = StorageFs::readTreeFile(file);
    } catch (const StorageError& error) {
        return skip(QStringLiteral("无法读取（%1）")
                        .arg(error.osError() ? QString::fromLocal8Bit(std::strerror(error.osError())) : error.message()));
    }
    if (!bytes) return std::nullopt;
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return skip(QStringLiteral("不是 UTF-8 文本"));
    const NavigationParsedItemContent content = NavigationModuleStorage::parseItemContent(text);
    if (content.url.isEmpty()) return std::nullopt;
    const NavItemEntry entry = metadata.items.value(itemId);
    NavItem item;
    item.id = itemId;
    item.title = NavigationModuleStorage::fileStem(NavigationModuleStorage::lastPathSegment(itemId));
    item.url = content.url;
    item.description = content.description;
    item.favorite = content.favorite;
    item.fileDigest = NavigationModuleStorage::itemFileDigest(*bytes);
    item.lastVisit = entry.lastVisit.trimmed();
    item.tags = entry.tags;
    if (!entry.emoji.trimmed().isEmpty()) item.emoji = entry.emoji.trimmed();
    const QString icon = NavigationModuleStorage::itemIconPathFor(file);
    if (siblingFiles.contains(icon.mid(icon.lastIndexOf(QLatin1Char('/')) + 1))) item.iconPath = icon;
    return item;
}

bool isHiddenName(const QString& name) { return name.startsWith(QLatin1Char('.')); }

}  // namespace

NavigationSnapshot NavigationModuleStorage::read(const QString& root) {
    const QString nav = navigationRootPath(root);
    StorageFs::createDirectories(nav);
    const NavMetadata metadata = readMetadata(root);

    QList<NavCategory> categories;
    QStringList unreadable;
    QStringList spaceFolders;
    // A folder that cannot be listed costs only itself: it is named among the unreadable files,
    // a category keeps its place without links, and the rest reads as usual.
    const auto listOrName = [&](const QString& directory) -> std::optional<StorageFs::TreeListing> {
        try {
            return StorageFs::listTreeDirectory(directory);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[navigator] folder not read:" << error.what();
            unreadable.append(relativeTo(root, directory) + QStringLiteral(": 无法读取文件夹（") + error.message() +
                              QStringLiteral("）"));
            return std::nullopt;
        }
    };
    for (const QString& spaceName : StorageFs::listTreeDirectory(nav).directories) {
        if (isHiddenName(spaceName)) continue;
        const QString spaceDir = joinPath(nav, spaceName);
        spaceFolders.append(spaceIdForCategoryPath(relativeTo(root, spaceDir) + QStringLiteral("/-")));
        const std::optional<StorageFs::TreeListing> spaceListing = listOrName(spaceDir);
        if (!spaceListing) continue;
        for (const QString& categoryName : spaceListing->directories) {
            if (isHiddenName(categoryName)) continue;
            const QString directory = joinPath(spaceDir, categoryName);
            NavCategory category;
            category.id = relativeTo(root, directory);
            category.name = lastPathSegment(category.id);
            category.description = metadata.categories.value(category.id).description.trimmed();
            const std::optional<StorageFs::TreeListing> listed = listOrName(directory);
            if (!listed) {
                categories.append(category);
                continue;
            }
            const StorageFs::TreeListing& listing = *listed;
            const QSet<QString> files(listing.files.begin(), listing.files.end());
            const QStringList fileIds = itemFileIds(root, directory, listing);
            for (const QString& name : listing.directories) {
                if (isNavigationItemFile(name)) {
                    unreadable.append(relativeTo(root, joinPath(directory, name)) + QStringLiteral(": 是文件夹，不是链接文件"));
                }
            }
            QList<NavItem> items;
            for (const QString& id : fileIds) {
                if (auto item = readItemFile(root, root + QLatin1Char('/') + id, id, metadata, files, unreadable)) {
                    items.append(*item);
                }
            }
            category.items = sortItemsForCategory(items, itemOrderWith(metadata, category.id, fileIds));
            categories.append(category);
        }
    }

    const QStringList order = distinctNonBlank(metadata.categoryOrder);
    QHash<QString, qsizetype> rank;
    for (qsizetype i = 0; i < order.size(); ++i) rank.insert(order[i], i);
    std::stable_sort(categories.begin(), categories.end(), [&](const NavCategory& a, const NavCategory& b) {
        const auto ra = rank.constFind(a.id);
        const auto rb = rank.constFind(b.id);
        const bool na = ra != rank.constEnd();
        const bool nb = rb != rank.constEnd();
        if (na != nb) return na;
        if (na && *ra != *rb) return *ra < *rb;
        return lessIgnoringCase(a.name, b.name);
    });
    return {normalizedSpaces(metadata, categories, spaceFolders), categories, unreadable};
}

// ---- metadata upkeep ------------------------------------------------------------------------------------------

void NavigationModuleStorage::appendSpaceToOrder(NavMetadata& m, const QString& spaceId) {
    appendOnce(m.spaceOrder, spaceId);
}

void NavigationModuleStorage::appendCategoryToOrder(NavMetadata& m, const QString& categoryId) {
    appendOnce(m.categoryOrder, categoryId);
}

namespace {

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

void NavigationModuleStorage::appendCategoryToSpace(NavMetadata& m, const QString& spaceId, const QString& categoryId) {
    NavSpaceEntry entry = spaceEntryOrNamed(m, spaceId);
    appendOnce(entry.categoryIds, categoryId);
    m.spaces.set(spaceId, entry);
    appendSpaceToOrder(m, spaceId);
}

void NavigationModuleStorage::setSpaceCategoryIds(NavMetadata& m, const QString& spaceId, const QStringList& ids) {
    NavSpaceEntry entry = spaceEntryOrNamed(m, spaceId);
    entry.categoryIds.clear();
    for (const QString& id : ids) {
        if (!id.trimmed().isEmpty()) entry.categoryIds.append(slashed(id));
    }
    m.spaces.set(spaceId, entry);
    appendSpaceToOrder(m, spaceId);
}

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

void NavigationModuleStorage::moveCategoryMetadata(NavMetadata& m, const QString& oldId, const QString& newId) {
    if (oldId == newId) return;
    if (NavCategoryEntry* entry = m.categories.find(oldId)) {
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
    const QString prefix = oldId + QLatin1Char('/');
    for (auto& item : m.items.entries()) {
        if (item.first == oldId || item.first.startsWith(prefix)) item.first = replaceFirst(item.first, oldId, newId);
    }
}

void NavigationModuleStorage::removeCategoryMetadata(NavMetadata& m, const QString& categoryId) {
    m.categories.remove(categoryId);
    m.categoryOrder.removeAll(categoryId);
    for (auto& space : m.spaces.entries()) space.second.categoryIds.removeAll(categoryId);
    const QString prefix = categoryId + QLatin1Char('/');
    m.items.entries().removeIf(
        [&](const auto& item) { return item.first == categoryId || item.first.startsWith(prefix); });
}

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

void NavigationModuleStorage::moveItemMetadata(NavMetadata& m, const QString& oldId, const QString& newId) {
    m.items.rename(oldId, newId);
}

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
    removeItemFromCategoryOrder(m, oldCategoryId, oldItemId);
    appendItemToCategoryOrder(m, newCategoryId, newItemId);
}

// ---- spaces -------------------------------------------------------------------------------------------------------

std::optional<QString> NavigationModuleStorage::createSpace(const QString& root, const QString& name,
                                                            const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString nav = navigationRootPath(root);
    StorageFs::createDirectories(nav);
    NavMetadata m = readMetadata(root);
    const QString dirName = StorageFs::nextAvailableName(nav, StorageFs::sanitizeFileSystemName(trimmed), true);
    const QString directory = joinPath(nav, dirName);
    const QString id = relativeTo(root, directory);
    // Named in meta.json first: a space folder on disk without its entry would show under the
    // folder's name, without its description.
    m.spaces.set(id, {trimmed, description.trimmed(), {}});
    appendSpaceToOrder(m, id);
    writeMetadata(root, m);
    StorageFs::createDirectories(directory);
    return id;
}

namespace {

// Where a space or category folder goes for its new title: a free name beside it, its own kept
// when that still fits.
QString folderForTitle(const QString& directory, const QString& title) {
    const QString parent = parentOf(directory);
    const QString current = NavigationModuleStorage::lastPathSegment(directory);
    return joinPath(parent, StorageFs::nextAvailableName(parent, StorageFs::sanitizeFileSystemName(title), true, current));
}

}  // namespace

std::optional<QString> NavigationModuleStorage::updateSpace(const QString& root, const QString& spaceId,
                                                            const QString& name, const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString directory = spaceDirectoryPath(root, spaceId);
    if (!isDirectory(directory)) return std::nullopt;
    const QString target = folderForTitle(directory, trimmed);
    const QString oldPath = relativeTo(root, directory);
    const QString newId = relativeTo(root, target);

    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    NavSpaceEntry entry = m.spaces.value(spaceId);
    const QStringList listed = entry.categoryIds;
    entry.name = trimmed;
    entry.description = description.trimmed();
    for (QString& id : entry.categoryIds) id = replaceFirst(id, oldPath, newId);
    m.spaces.set(spaceId, entry);
    m.spaces.rename(spaceId, newId);
    for (QString& id : m.spaceOrder) {
        if (id == spaceId) id = newId;
    }
    appendSpaceToOrder(m, newId);

    // Every category that lived in the old folder moves with it, listed in the entry or not.
    QStringList moved;
    const QString prefix = oldPath + QLatin1Char('/');
    for (const QString& id : listed) {
        if (id.startsWith(prefix)) appendOnce(moved, id);
    }
    for (const auto& category : m.categories.entries()) {
        if (category.first.startsWith(prefix)) appendOnce(moved, category.first);
    }
    for (const QString& id : m.categoryOrder) {
        if (id.startsWith(prefix)) appendOnce(moved, id);
    }
    for (const QString& id : moved) moveCategoryMetadata(m, id, replaceFirst(id, oldPath, newId));
    changeUnderJournal(root, before, m, {oldPath, newId, std::nullopt});
    return newId;
}

void NavigationModuleStorage::deleteSpace(const QString& root, const QString& spaceId) {
    const QString directory = spaceDirectoryPath(root, spaceId);
    const QString prefix = relativeTo(root, directory) + QLatin1Char('/');
    const auto listedIn = [&](const NavMetadata& m) {
        const QList<NavSpace> described = normalizedSpaces(m, {});
        return std::any_of(described.begin(), described.end(),
                           [&](const NavSpace& space) { return space.id == spaceId; });
    };
    // Categories the entry lists from other folders go first, each one whole.
    if (const NavMetadata m = readMetadata(root); listedIn(m)) {
        for (const QString& categoryId : distinctNonBlank(m.spaces.value(spaceId).categoryIds)) {
            if (categoryId.startsWith(prefix)) continue;
            if (!isConfinedId(categoryId, 2)) {
                // A hand-edited id may point anywhere; its metadata goes, the disk stays untouched.
                qWarning().noquote() << "[navigator] skipped deleting" << categoryId << "outside the navigation folder";
                continue;
            }
            deleteCategory(root, categoryId);
        }
    }
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    if (listedIn(m)) {
        for (const QString& categoryId : distinctNonBlank(m.spaces.value(spaceId).categoryIds)) {
            removeCategoryMetadata(m, categoryId);
        }
        m.spaces.remove(spaceId);
        m.spaceOrder.removeAll(spaceId);
    }
    if (!isDirectory(directory)) {
        writeMetadata(root, m);
        return;
    }
    // The entry alone would show as an empty space, the folder alone as a space without its
    // metadata: the folder is hidden under the journal that drops the entry, so a kill leaves
    // the space whole or gone. Listing navigation/ removes the hidden folder.
    const QString nav = navigationRootPath(root);
    const QString hidden = StorageFs::nextAvailableName(nav, QStringLiteral(".deleting-space"), true);
    changeUnderJournal(root, before, m, {relativeTo(root, directory), kNavigationDir + QLatin1Char('/') + hidden, {}});
    StorageFs::cleanLeftovers(nav);
}

void NavigationModuleStorage::reorderSpaces(const QString& root, int from, int to) {
    NavMetadata m = readMetadata(root);
    QStringList order = normalizedSpaceOrder(m);
    const int length = int(order.size());
    if (from < 0 || from >= length || to < 0 || to > length) return;
    const QString moved = order.takeAt(from);
    order.insert(from < to ? to - 1 : to, moved);
    m.spaceOrder = order;
    writeMetadata(root, m);
}

// ---- categories ---------------------------------------------------------------------------------------------------

std::optional<QString> NavigationModuleStorage::createCategory(const QString& root, const QString& spaceId,
                                                               const QString& name, const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString spaceDir = spaceDirectoryPath(root, spaceId);
    StorageFs::createDirectories(spaceDir);
    const QString dirName = StorageFs::nextAvailableName(spaceDir, StorageFs::sanitizeFileSystemName(trimmed), true);
    const QString directory = joinPath(spaceDir, dirName);
    const QString id = relativeTo(root, directory);
    // The description and places first: a category shows only once its folder is there, so a
    // kill between the two steps leaves none, or one that is whole.
    NavMetadata m = readMetadata(root);
    upsertCategoryMetadata(m, id, description);
    appendCategoryToOrder(m, id);
    appendCategoryToSpace(m, spaceId.trimmed().isEmpty() ? kNavDefaultSpaceId : spaceId, id);
    writeMetadata(root, m);
    StorageFs::createDirectories(directory);
    return id;
}

std::optional<QString> NavigationModuleStorage::updateCategory(const QString& root, const QString& categoryId,
                                                               const QString& name, const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString directory = categoryDirectoryPath(root, categoryId);
    if (!isDirectory(directory)) return std::nullopt;
    const QString target = folderForTitle(directory, trimmed);
    const QString oldId = relativeTo(root, directory);
    const QString newId = relativeTo(root, target);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    moveCategoryMetadata(m, oldId, newId);
    upsertCategoryMetadata(m, newId, description);
    changeUnderJournal(root, before, m, {oldId, newId, std::nullopt});
    return newId;
}

std::optional<QString> NavigationModuleStorage::duplicateCategory(const QString& root, const QString& categoryId) {
    const QString source = categoryDirectoryPath(root, categoryId);
    if (!isDirectory(source)) return std::nullopt;
    const QString parent = parentOf(source);
    const QString name = lastPathSegment(source);
    const QString dirName = StorageFs::nextAvailableName(
        parent, StorageFs::sanitizeFileSystemName(name + QStringLiteral(" Copy")), true);
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(source);
    // The copy appears whole or not at all.
    const QString copy = StorageFs::createDirectoryWith(parent, dirName, [&](const QString& dir) {
        for (const QString& file : listing.files) {
            const std::optional<QByteArray> bytes = StorageFs::readTreeFile(joinPath(source, file));
            if (bytes) StorageFs::writeNewFile(joinPath(dir, file), *bytes);
        }
    });
    const QString sourceId = relativeTo(root, source);
    const QString copyId = relativeTo(root, copy);

    NavMetadata m = readMetadata(root);
    upsertCategoryMetadata(m, copyId, m.categories.value(sourceId).description);
    appendCategoryToOrder(m, copyId);
    appendCategoryToSpace(m, spaceIdForCategory(m, sourceId), copyId);
    QStringList copiedOrder;
    for (const QString& id : itemOrderWith(m, sourceId, itemFileIds(root, source, listing))) {
        const QString copiedId = copyId + QLatin1Char('/') + lastPathSegment(id);
        const NavItemEntry entry = m.items.value(id);
        upsertItemMetadata(m, copiedId, {}, entry.tags, entry.emoji);
        copiedOrder.append(copiedId);
    }
    setCategoryItemOrder(m, copyId, copiedOrder);
    writeMetadata(root, m);
    return copyId;
}

void NavigationModuleStorage::moveCategory(const QString& root, const QString& categoryId, int step,
                                           const QString& spaceId) {
    if (step == 0) return;
    NavMetadata m = readMetadata(root);
    QStringList ids = normalizedCategoryIdsForSpace(m, {}, spaceId);
    const qsizetype at = ids.indexOf(categoryId);
    if (at < 0 || at + step < 0 || at + step >= ids.size()) return;
    ids.move(at, at + step);
    setSpaceCategoryIds(m, spaceId, ids);
    writeMetadata(root, m);
}

void NavigationModuleStorage::deleteCategory(const QString& root, const QString& categoryId) {
    const QString directory = categoryDirectoryPath(root, categoryId);
    // The metadata first: left behind the folder, it would pass to the next category of that name.
    NavMetadata m = readMetadata(root);
    removeCategoryMetadata(m, relativeTo(root, directory));
    writeMetadata(root, m);
    if (isDirectory(directory)) StorageFs::removeTree(directory);
}

// ---- items ---------------------------------------------------------------------------------------------------------

namespace {

QString itemFileName(const QString& directory, const QString& title, const std::optional<QString>& keep = {}) {
    const QString name = StorageFs::sanitizeFileSystemName(title.trimmed()) + QStringLiteral(".txt");
    return StorageFs::nextAvailableName(directory, name, false, keep);
}

}  // namespace

std::optional<QString> NavigationModuleStorage::createItem(const QString& root, const QString& categoryId,
                                                           const QString& title, const QString& url,
                                                           const QString& description, bool favorite,
                                                           const QStringList& tags,
                                                           const std::optional<QString>& emoji) {
    if (title.trimmed().isEmpty() || url.trimmed().isEmpty()) return std::nullopt;
    const QString directory = categoryDirectoryPath(root, categoryId);
    StorageFs::createDirectories(directory);
    const QString file = joinPath(directory, itemFileName(directory, title));
    const QString id = relativeTo(root, file);
    const QString category = relativeTo(root, directory);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    appendCategoryToOrder(m, category);
    appendItemToCategoryOrder(m, category, id);
    upsertItemMetadata(m, id, {}, tags, emoji);
    // Journalled like a move from nowhere, so the link never shows without its tags and emoji.
    changeUnderJournal(root, before, m, {QString(), id, itemFileText(description, favorite, url)});
    return id;
}

std::optional<QString> NavigationModuleStorage::updateItem(const QString& root, const QString& targetCategoryId,
                                                           const QString& itemId, const QString& title,
                                                           const QString& url, const QString& description,
                                                           bool favorite, const QStringList& tags,
                                                           const std::optional<QString>& emoji,
                                                           const QByteArray& readDigest) {
    if (title.trimmed().isEmpty() || url.trimmed().isEmpty()) return std::nullopt;
    const QString oldFile = itemFilePath(root, itemId);
    const QString target = categoryDirectoryPath(root, targetCategoryId);
    if (!StorageFs::isRegularFile(oldFile)) return std::nullopt;
    std::optional<QString> text = itemFileText(description, favorite, url);
    if (!readDigest.isEmpty()) {
        const std::optional<QByteArray> current = StorageFs::readTreeFile(oldFile);
        if (current && itemFileDigest(*current) != readDigest) {
            // Edited elsewhere since it was read: that edit is never written over. Values that
            // differ from what was read are kept beside it for the user to compare.
            if (itemFileDigest(text->toUtf8()) != readDigest) {
                return createItem(root, targetCategoryId, title.trimmed() + QStringLiteral(" (冲突副本)"), url,
                                  description, favorite, tags, emoji);
            }
            text.reset();
        }
    }
    StorageFs::createDirectories(target);
    const bool sameFolder = parentOf(oldFile) == target;
    const QString newFile =
        joinPath(target, itemFileName(target, title,
                                      sameFolder ? std::optional<QString>(lastPathSegment(oldFile)) : std::nullopt));
    const QString oldId = relativeTo(root, oldFile);
    const QString newId = relativeTo(root, newFile);
    const QString category = relativeTo(root, target);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    const QString lastVisit = m.items.value(oldId).lastVisit;
    appendCategoryToOrder(m, category);
    moveItemOrderMetadata(m, categoryIdForItemId(oldId), oldId, category, newId);
    moveItemMetadata(m, oldId, newId);
    upsertItemMetadata(m, newId, lastVisit, tags, emoji);
    // The link file (with its icon) moves and takes its new text under the journal too.
    changeUnderJournal(root, before, m, {oldId, newId, text});
    return newId;
}

namespace {

// The link file's bytes with the header's favourite lines replaced by one for `favorite` (none
// for false). Every other line keeps its bytes; the new line takes the file's line ends.
QByteArray withFavoriteLine(const QByteArray& bytes, bool favorite) {
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray flag = QByteArrayLiteral("favorite: true") + (bytes.contains("\r\n") ? "\r" : "");
    qsizetype body = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (QString::fromUtf8(lines[i]).trimmed() == QLatin1String("---")) {
            body = i;
            break;
        }
    }
    QList<QByteArray> out;
    for (qsizetype i = 0; i < body; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0 || line.left(colon).trimmed().toLower() != QLatin1String("favorite")) out.append(lines[i]);
    }
    if (favorite && body < lines.size()) {
        out.append(flag);
    } else if (favorite) {
        // No "---" line: the flag ends the header, which ends the file.
        if (!out.isEmpty() && out.last().isEmpty()) {
            out.insert(out.size() - 1, flag);
        } else {
            if (!out.isEmpty() && flag.endsWith('\r')) out.last() += '\r';
            out << flag << QByteArray();
        }
    }
    out.append(lines.mid(body));
    return out.join('\n');
}

}  // namespace

std::optional<QString> NavigationModuleStorage::setItemFavorite(const QString& root, const QString& itemId,
                                                                bool favorite) {
    const QString file = itemFilePath(root, itemId);
    if (!StorageFs::isRegularFile(file)) return std::nullopt;
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (!bytes) return std::nullopt;
    // Bytes the reader could not show are not edited either.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    [[maybe_unused]] const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return std::nullopt;
    const QByteArray changed = withFavoriteLine(*bytes, favorite);
    if (changed != *bytes) StorageFs::writeFileAtomically(file, changed);
    return relativeTo(root, file);
}

std::optional<QString> NavigationModuleStorage::duplicateItem(const QString& root, const QString& itemId) {
    const QString source = itemFilePath(root, itemId);
    if (!StorageFs::isRegularFile(source)) return std::nullopt;
    const QString directory = parentOf(source);
    const QString name = StorageFs::sanitizeFileSystemName(fileStem(lastPathSegment(source)) + QStringLiteral(" Copy")) +
                         QStringLiteral(".txt");
    const QString copy = joinPath(directory, StorageFs::nextAvailableName(directory, name, false));
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(source);
    if (!bytes) return std::nullopt;
    const QString sourceId = relativeTo(root, source);
    const QString copyId = relativeTo(root, copy);
    const QString category = categoryIdForItemId(copyId);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    appendCategoryToOrder(m, category);
    appendItemToCategoryOrder(m, category, copyId);
    const NavItemEntry entry = m.items.value(sourceId);
    upsertItemMetadata(m, copyId, {}, entry.tags, entry.emoji);
    // The icon goes first (alone it shows nothing); then the copy appears with its tags and
    // emoji or not at all.
    if (StorageFs::isRegularFile(itemIconPathFor(source))) copyFile(itemIconPathFor(source), itemIconPathFor(copy));
    changeUnderJournal(root, before, m, {QString(), copyId, QString::fromUtf8(*bytes)});
    return copyId;
}

void NavigationModuleStorage::moveItem(const QString& root, const QString& categoryId, int step,
                                       const QString& itemId) {
    if (step == 0) return;
    NavMetadata m = readMetadata(root);
    QStringList order = normalizedItemOrderForCategory(m, root, categoryId);
    const qsizetype at = order.indexOf(itemId);
    if (at < 0 || at + step < 0 || at + step >= order.size()) return;
    order.move(at, at + step);
    setCategoryItemOrder(m, categoryId, order);
    writeMetadata(root, m);
}

void NavigationModuleStorage::deleteItem(const QString& root, const QString& itemId) {
    const QString file = itemFilePath(root, itemId);
    const QString id = relativeTo(root, file);
    NavMetadata m = readMetadata(root);
    removeItemFromCategoryOrder(m, categoryIdForItemId(id), id);
    m.items.remove(id);
    // The metadata without the link, with the delete recorded, is the one step that deletes it:
    // before it the link is whole, after it the next read removes what is left (icon, file).
    // Left behind the file, the entry or the icon would pass to the next link of that title.
    const std::optional<QByteArray> bytes = StorageFs::isRegularFile(file) ? StorageFs::readTreeFile(file) : std::nullopt;
    NavMetadata pending = m;
    pending.pendingDelete = NavPendingDelete{id, bytes ? itemFileDigest(*bytes) : QByteArray()};
    writeMetadata(root, pending);
    applyPendingDelete(root, m, *pending.pendingDelete);
    writeMetadata(root, m);
}

void NavigationModuleStorage::updateItemLastVisit(const QString& root, const QString& itemId,
                                                  const QString& lastVisit) {
    const QString id = relativeTo(root, itemFilePath(root, itemId));
    NavMetadata m = readMetadata(root);
    // Only the visit changes: tags and emoji stay as meta.json holds them now, which may differ
    // from what the page read (edited by hand or by a sync meanwhile).
    NavItemEntry entry = m.items.value(id);
    entry.lastVisit = lastVisit.trimmed();
    if (entry.isEmpty()) {
        m.items.remove(id);
    } else {
        m.items.set(id, entry);
    }
    writeMetadata(root, m);
}

}  // namespace vantory
