/*
 * Builds the navigator's snapshot of spaces, categories and links from the folder tree, with the
 * metadata adding order, grouping and extra details. The read walks two folder levels below the
 * navigation root, parses the link files of each category, sorts the categories and then groups
 * them into spaces. Orders kept in the metadata are only preferences: recorded ids come first, and
 * whatever else exists is appended, so a folder or file added by hand still shows up. Recorded ids
 * with nothing behind them drop out while items and spaces are assembled. A link or subfolder that
 * cannot be read becomes a line of text in the result instead of ending the read.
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

// Compares lower-cased code units, without locale rules. Names that differ only in case count as
// equal, so a stable sort leaves them in their earlier order.
bool lessIgnoringCase(const QString& a, const QString& b) { return a.toLower() < b.toLower(); }

}  // namespace

// ---- orders ------------------------------------------------------------------------------------------------

QStringList NavigationModuleStorage::normalizedSpaceOrder(const NavMetadata& metadata) {
    QStringList order = distinctNonBlank(metadata.spaceOrder);
    // Spaces missing from the recorded order follow it: order [b] with entries a and b gives [b,
    // a].
    for (const auto& entry : metadata.spaces.entries()) appendOnce(order, entry.first);
    return order;
}

// A space that lists the category in the metadata wins over the folder the category lies in; with
// several such spaces, the first entry decides. Only an unlisted category falls back to its path.
QString NavigationModuleStorage::spaceIdForCategory(const NavMetadata& metadata, const QString& categoryId) {
    for (const auto& [id, entry] : metadata.spaces.entries()) {
        if (entry.categoryIds.contains(categoryId)) return id;
    }
    return spaceIdForCategoryPath(categoryId);
}

// Recorded ids come first in their own order, then the categories that resolve to this space
// without being listed. The recorded ids are not checked against the categories here, so a caller
// has to drop those that no longer exist, as normalizedSpaces does.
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

namespace navigator_storage_detail {

// Works on a listing the caller already has, so read() lists a category folder once for links,
// icons and misplaced folders alike. The ids are paths relative to the root, the same form the
// metadata uses as keys.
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
    // A category without an entry yields a default one with an empty order, so its files simply
    // keep the order of the listing.
    QStringList order = distinctNonBlank(metadata.categories.value(categoryId).itemOrder);
    for (const QString& id : fileIds) appendOnce(order, id);
    return order;
}


}  // namespace navigator_storage_detail

QStringList NavigationModuleStorage::normalizedItemOrderForCategory(const NavMetadata& metadata, const QString& root,
                                                                    const QString& categoryId) {
    QStringList fileIds;
    // The id is checked before a path is built from it: it must be confined and have two slashes,
    // the depth of a category. Otherwise the disk is not touched and only the recorded order comes
    // back.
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
        // A repeated id in the order would otherwise place the same link twice.
        if (taken.contains(id)) continue;
        for (const NavItem& item : items) {
            if (item.id == id) {
                ordered.append(item);
                taken.insert(id);
                break;
            }
        }
    }
    // Links the order does not name go last, sorted among themselves: order [c, a] with links a,
    // b, c gives c, a, b. From read() this tail is empty, because its order already includes each
    // file id.
    QList<NavItem> rest;
    for (const NavItem& item : items) {
        if (!taken.contains(item.id)) rest.append(item);
    }
    ordered.append(sortNavItems(rest));
    return ordered;
}

// Spaces are gathered in three steps: those the metadata knows, then those only the folders show,
// then a home for categories neither step placed. The result holds at least one space, even for an
// empty tree.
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
        // The default space keeps its fixed name whatever the metadata says. Another space with a
        // blank name or no entry is passed over here, but can return below under its folder name.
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
    // Folders are added after the categories' own spaces so that a space without any category, or
    // one that could not be listed, is still shown.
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

    // A category can be left over when its metadata space was passed over for a blank name while
    // the space of its folder was already listed: the first does not appear, and the second does
    // not claim it. Such categories go to the default space.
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
    // No default space was listed, so one is added at the end to hold the leftovers.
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
    // Logs and records the same line, then returns nullopt so that a caller can leave with a
    // single return statement.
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
    // A file that yields no bytes, or below has no URL, is left out without being named as
    // unreadable.
    if (!bytes) return std::nullopt;
    // Stateless makes a multi-byte sequence cut off at the end of the file an error, instead of
    // being held back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return skip(QStringLiteral("不是 UTF-8 文本"));
    const NavigationParsedItemContent content = NavigationModuleStorage::parseItemContent(text);
    if (content.url.isEmpty()) return std::nullopt;
    const NavItemEntry entry = metadata.items.value(itemId);
    NavItem item;
    item.id = itemId;
    // The title comes from the file name, not from the text inside, so renaming the file renames
    // the link.
    item.title = NavigationModuleStorage::fileStem(NavigationModuleStorage::lastPathSegment(itemId));
    item.url = content.url;
    item.description = content.description;
    item.favorite = content.favorite;
    // Taken over the raw bytes, not the decoded text, because applyPendingDelete compares a digest
    // of the file's bytes before it removes anything.
    item.fileDigest = NavigationModuleStorage::itemFileDigest(*bytes);
    item.lastVisit = entry.lastVisit.trimmed();
    item.tags = entry.tags;
    if (!entry.emoji.trimmed().isEmpty()) item.emoji = entry.emoji.trimmed();
    const QString icon = NavigationModuleStorage::itemIconPathFor(file);
    // The icon is looked up by bare file name in the folder listing, which spares a disk query for
    // each link.
    if (siblingFiles.contains(icon.mid(icon.lastIndexOf(QLatin1Char('/')) + 1))) item.iconPath = icon;
    return item;
}

bool isHiddenName(const QString& name) { return name.startsWith(QLatin1Char('.')); }

}  // namespace

NavigationSnapshot NavigationModuleStorage::read(const QString& root) {
    const QString nav = navigationRootPath(root);
    // Creating the folder first lets the listing below work on a root that has never been used.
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
    // This listing is not wrapped in listOrName: if the navigation root itself cannot be listed,
    // the error leaves read().
    for (const QString& spaceName : StorageFs::listTreeDirectory(nav).directories) {
        if (isHiddenName(spaceName)) continue;
        const QString spaceDir = joinPath(nav, spaceName);
        // spaceIdForCategoryPath takes a category path, so "-" fills the category's place: folder
        // n/work is passed as n/work/-. Recorded before the listing, so a space that cannot be
        // listed keeps its place.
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
                // A folder named like a link file cannot be opened as a link, so it is reported
                // rather than silently ignored.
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
    // Ranked categories come before unranked ones and follow their rank; the unranked go by name.
    // With only B ranked, the names a, B, c become B, a, c. Equal names keep the order in which
    // the folders were read.
    std::stable_sort(categories.begin(), categories.end(), [&](const NavCategory& a, const NavCategory& b) {
        const auto ra = rank.constFind(a.id);
        const auto rb = rank.constFind(b.id);
        const bool na = ra != rank.constEnd();
        const bool nb = rb != rank.constEnd();
        if (na != nb) return na;
        if (na && *ra != *rb) return *ra < *rb;
        return lessIgnoringCase(a.name, b.name);
    });
    // The categories must be sorted by now, since normalizedSpaces appends those without a
    // recorded place in the order it receives them.
    return {normalizedSpaces(metadata, categories, spaceFolders), categories, unreadable};
}

}  // namespace vantory
