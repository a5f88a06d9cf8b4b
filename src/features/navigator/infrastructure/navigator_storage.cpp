/*
 * Carries out the navigator's edits by changing folders and link files under the data root
 * together with the metadata record that describes them. An id is a relative path, so renaming or
 * moving something changes its id, and the metadata that refers to it has to change in the same
 * operation. An edit typically checks the id, loads the metadata, alters it in memory and writes
 * it back; where a file or folder must change in step with it, the old and new metadata go to
 * changeUnderJournal with a from path, a to path and optional link text. A step that was cut short
 * is finished by the next readMetadata. Nothing is kept in memory between calls, so each operation
 * starts from what the disk holds.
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

// First segment of every id that isConfinedId accepts, so changing it would make all stored ids
// invalid.
const QString kNavigationDir = QStringLiteral("navigation");

// spaceIdForCategoryPath folds this folder and the legacy one back to kNavDefaultSpaceId, so the
// two constants have to be handled as a pair wherever a path becomes a space id.
const QString kDefaultDirName = QStringLiteral("默认");

const QString kLegacyDefaultDirName = QStringLiteral("导航");

// Holds the whole file in memory between the read and the write, and replaces the target
// atomically. An absent source is an error here, not a silent skip, so callers test for optional
// files first.
void copyFile(const QString& from, const QString& to) {
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(from);
    if (!bytes) {
        throw StorageError(QStringLiteral("Cannot copy a missing file"), from, ENOENT);
    }
    StorageFs::writeFileAtomically(to, *bytes);
}

}  // namespace


// Titles are compared by their lowered characters, not by locale rules. "Docs" and "docs"
// therefore tie and the id decides, which keeps the order the same whatever order the items
// arrived in.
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

// A depth of 1 means a space, 2 a category and 3 a link. The segment count includes the leading
// folder: "navigation/Work/Dev" has three segments and so passes only for depth 2. The split keeps
// empty segments, so a doubled or trailing slash is caught by the loop and not quietly dropped.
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
    // Trimming serves only to recognise a blank id, which is treated like the default space; any
    // other id goes back with its spaces intact.
    if (!cleaned.trimmed().isEmpty() && cleaned != kNavDefaultSpaceId) return cleaned;
    const QString nav = navigationRootPath(root);
    // The legacy folder is used only while the newer one is absent. With both present the newer
    // one wins, and with neither the newer name is returned, so a folder created from this path
    // gets that name.
    if (!isDirectory(joinPath(nav, kDefaultDirName)) && isDirectory(joinPath(nav, kLegacyDefaultDirName))) {
        return kNavigationDir + QLatin1Char('/') + kLegacyDefaultDirName;
    }
    return kNavigationDir + QLatin1Char('/') + kDefaultDirName;
}

QString NavigationModuleStorage::spaceDirectoryPath(const QString& root, const QString& spaceId) {
    const QString relative = spaceDirectoryRelativePath(root, spaceId);
    // The check runs on the resolved path and not on the argument, because the default space's
    // fixed id is not a path and would fail it.
    if (!isConfinedId(relative, 1)) refuseOutside(spaceId);
    return root + QLatin1Char('/') + relative;
}

QString NavigationModuleStorage::categoryDirectoryPath(const QString& root, const QString& categoryId) {
    const QString cleaned = slashed(categoryId);
    if (!isConfinedId(cleaned, 2)) refuseOutside(categoryId);
    return root + QLatin1Char('/') + cleaned;
}

// "navigation/Work/Dev/Docs.txt" passes. An icon beside it has the right depth but is refused for
// its ending, so link operations cannot be aimed at other files in a category folder.
QString NavigationModuleStorage::itemFilePath(const QString& root, const QString& itemId) {
    const QString cleaned = slashed(itemId);
    if (!isConfinedId(cleaned, 3) || !isNavigationItemFile(cleaned)) refuseOutside(itemId);
    return root + QLatin1Char('/') + cleaned;
}

// "Dev/Docs.txt" gives "Dev/Docs.icon.png". A name that starts with its only point, or ends in a
// point, has no extension to cut, so ".txt" gives ".txt.icon.png".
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

// Empty segments are skipped, so a trailing slash does not hide the name. A path without any
// segment comes back as it was given.
QString NavigationModuleStorage::lastPathSegment(const QString& path) {
    const QStringList segments = slashed(path).split(QLatin1Char('/'), Qt::SkipEmptyParts);
    return segments.isEmpty() ? path : segments.last();
}

bool NavigationModuleStorage::isNavigationItemFile(const QString& path) {
    return path.toLower().endsWith(QStringLiteral(".txt"));
}

// "navigation/Work/Dev" gives "navigation/Work", while a path too short to hold a space segment,
// such as "navigation/Dev", counts as part of the default space. Both default folder names give
// the fixed id, so the space has one identity whichever folder it uses.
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

// An id without a slash is returned whole, so callers never get an empty category id from a
// non-empty link id.
QString NavigationModuleStorage::categoryIdForItemId(const QString& itemId) {
    const QString id = slashed(itemId);
    const qsizetype slash = id.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? id : id.left(slash);
}

// ---- item files ------------------------------------------------------------------------------------

NavigationParsedItemContent NavigationModuleStorage::parseItemContent(const QString& text) {
    QString normalised = text;
    // Line ends are unified first so that descriptions from files with Windows line ends carry no
    // stray carriage returns.
    normalised.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    QMap<QString, QString> header;
    QStringList body;
    bool inBody = false;
    for (const QString& line : normalised.split(QLatin1Char('\n'))) {
        // Tested before the separator, so only the first "---" line divides the file and later
        // ones stay part of the description. A file without one is all header and has an empty
        // description.
        if (inBody) {
            body.append(line);
            continue;
        }
        if (line.trimmed() == QLatin1String("---")) {
            inBody = true;
            continue;
        }
        // The first colon splits the line, so colons inside an address stay in the value. Header
        // lines without a colon are ignored.
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0) continue;
        const QString key = line.left(colon).trimmed().toLower();
        // A key that appears twice keeps its last value, and unknown keys are stored but not used.
        if (!key.isEmpty()) header[key] = line.mid(colon + 1).trimmed();
    }
    NavigationParsedItemContent content;
    content.url = header.value(QStringLiteral("url")).trimmed();
    content.favorite = header.value(QStringLiteral("favorite")).toLower() == QLatin1String("true");
    content.description = body.join(QLatin1Char('\n')).trimmed();
    return content;
}

// Writes the layout that parseItemContent reads. The favourite line appears only when set, since
// its absence reads as false. The same values must give the same bytes: updateItem compares the
// digest of this text with that of the file to tell whether the values were changed.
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

// Hashes the raw bytes and not the parsed values, so a change of spacing or line ends alone also
// counts as a different file.
QByteArray NavigationModuleStorage::itemFileDigest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
}

// ---- spaces -------------------------------------------------------------------------------------------------------

std::optional<QString> NavigationModuleStorage::createSpace(const QString& root, const QString& name,
                                                            const QString& description) {
    const QString trimmed = name.trimmed();
    // Blank names are refused before anything is created on disk.
    if (trimmed.isEmpty()) return std::nullopt;
    const QString nav = navigationRootPath(root);
    StorageFs::createDirectories(nav);
    NavMetadata m = readMetadata(root);
    // The folder name may differ from the title after sanitising or when the name is taken, which
    // is why the entry keeps the title separately and the id is built from the folder.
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
    // The current name is passed as one that may be kept. Saving "Work" again as "Work" then gives
    // the same path, and the journal sees an edit in place instead of a rename to a numbered
    // neighbour.
    return joinPath(parent, StorageFs::nextAvailableName(parent, StorageFs::sanitizeFileSystemName(title), true, current));
}

}  // namespace

// Retitling a space renames its folder and so changes the ids of everything inside it. All
// references are rewritten in a copy of the metadata, and only then do the folder and the metadata
// change together. A space "navigation/Work" retitled "Job" becomes "navigation/Job", and its
// category "navigation/Work/Dev" becomes "navigation/Job/Dev". The caller must go on with the
// returned id.
std::optional<QString> NavigationModuleStorage::updateSpace(const QString& root, const QString& spaceId,
                                                            const QString& name, const QString& description) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) return std::nullopt;
    const QString directory = spaceDirectoryPath(root, spaceId);
    if (!isDirectory(directory)) return std::nullopt;
    const QString target = folderForTitle(directory, trimmed);
    // Kept apart from spaceId because the two differ for the default space: metadata keys are
    // looked up by the id, while paths of categories are matched against the folder.
    const QString oldPath = relativeTo(root, directory);
    const QString newId = relativeTo(root, target);

    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    NavSpaceEntry entry = m.spaces.value(spaceId);
    // Copied before the loop below rewrites the entry, because the search for moved categories
    // needs the old ids.
    const QStringList listed = entry.categoryIds;
    entry.name = trimmed;
    entry.description = description.trimmed();
    for (QString& id : entry.categoryIds) id = replaceFirst(id, oldPath, newId);
    // Stored under the old key first, since rename does nothing when the key is absent, as it is
    // for a space known only from its folder. The rename then keeps the entry's place and drops a
    // stale entry already held under the new id.
    m.spaces.set(spaceId, entry);
    m.spaces.rename(spaceId, newId);
    // Replaced in place so that the space keeps its position; the append after the loop covers a
    // space that the order did not list.
    for (QString& id : m.spaceOrder) {
        if (id == spaceId) id = newId;
    }
    appendSpaceToOrder(m, newId);

    // Every category that lived in the old folder moves with it, listed in the entry or not.
    QStringList moved;
    // The closing slash makes the match end at a folder boundary, so "navigation/Workshop/Dev" is
    // not taken for a child of "navigation/Work".
    const QString prefix = oldPath + QLatin1Char('/');
    for (const QString& id : listed) {
        if (id.startsWith(prefix)) appendOnce(moved, id);
    }
    // A category may be known from its description or from the overall order without being listed
    // in the space, so three sources are searched and duplicates dropped.
    for (const auto& category : m.categories.entries()) {
        if (category.first.startsWith(prefix)) appendOnce(moved, category.first);
    }
    for (const QString& id : m.categoryOrder) {
        if (id.startsWith(prefix)) appendOnce(moved, id);
    }
    // Runs after the ids are collected, because moving an entry changes the very containers the
    // loops above walk through.
    for (const QString& id : moved) moveCategoryMetadata(m, id, replaceFirst(id, oldPath, newId));
    changeUnderJournal(root, before, m, {oldPath, newId, std::nullopt});
    return newId;
}

void NavigationModuleStorage::deleteSpace(const QString& root, const QString& spaceId) {
    const QString directory = spaceDirectoryPath(root, spaceId);
    const QString prefix = relativeTo(root, directory) + QLatin1Char('/');
    // Asks the metadata alone, with no categories from disk, whether it describes this space.
    const auto listedIn = [&](const NavMetadata& m) {
        const QList<NavSpace> described = normalizedSpaces(m, {});
        return std::any_of(described.begin(), described.end(),
                           [&](const NavSpace& space) { return space.id == spaceId; });
    };
    // Categories the entry lists from other folders go first, each one whole.
    if (const NavMetadata m = readMetadata(root); listedIn(m)) {
        for (const QString& categoryId : distinctNonBlank(m.spaces.value(spaceId).categoryIds)) {
            // Categories inside the space's own folder are left for the folder step, which takes
            // them all at once.
            if (categoryId.startsWith(prefix)) continue;
            if (!isConfinedId(categoryId, 2)) {
                // A hand-edited id may point anywhere; its metadata goes, the disk stays untouched.
                qWarning().noquote() << "[navigator] skipped deleting" << categoryId << "outside the navigation folder";
                continue;
            }
            deleteCategory(root, categoryId);
        }
    }
    // Read again because each deleteCategory above wrote the metadata itself. Going on with the
    // earlier copy would bring the removed entries back.
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    if (listedIn(m)) {
        // What is still listed here are the categories in the space's own folder and the refused
        // ids; both lose their metadata along with the space.
        for (const QString& categoryId : distinctNonBlank(m.spaces.value(spaceId).categoryIds)) {
            removeCategoryMetadata(m, categoryId);
        }
        m.spaces.remove(spaceId);
        m.spaceOrder.removeAll(spaceId);
    }
    // Without a folder there is nothing to move, so a plain write of the metadata completes the
    // delete.
    if (!isDirectory(directory)) {
        writeMetadata(root, m);
        return;
    }
    // The entry alone would show as an empty space, the folder alone as a space without its
    // metadata: the folder is hidden under the journal that drops the entry, so a kill leaves
    // the space whole or gone. Listing navigation/ removes the hidden folder.
    const QString nav = navigationRootPath(root);
    // A free name is chosen, so a hidden folder left by an earlier delete does not block this one.
    const QString hidden = StorageFs::nextAvailableName(nav, QStringLiteral(".deleting-space"), true);
    changeUnderJournal(root, before, m, {relativeTo(root, directory), kNavigationDir + QLatin1Char('/') + hidden, {}});
    // Removes the hidden folder now instead of leaving it for the next listing. The delete already
    // holds at this point, so failing here does not bring the space back.
    StorageFs::cleanLeftovers(nav);
}

void NavigationModuleStorage::reorderSpaces(const QString& root, int from, int to) {
    NavMetadata m = readMetadata(root);
    QStringList order = normalizedSpaceOrder(m);
    const int length = int(order.size());
    // `to` is a gap between spaces and not an index, so it may equal the length, which means the
    // end; `from` must name an existing space.
    if (from < 0 || from >= length || to < 0 || to > length) return;
    const QString moved = order.takeAt(from);
    // Taking the space out shifts the later gaps down by one. With A, B, C, moving 0 to gap 2
    // leaves B, C and inserts at 1, giving B, A, C; gap 3 becomes index 2, the end.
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
    // The space may be known without having a folder yet, as the default one can be, and the
    // free-name search and the new category need it.
    StorageFs::createDirectories(spaceDir);
    const QString dirName = StorageFs::nextAvailableName(spaceDir, StorageFs::sanitizeFileSystemName(trimmed), true);
    const QString directory = joinPath(spaceDir, dirName);
    const QString id = relativeTo(root, directory);
    // The description and places first: a category shows only once its folder is there, so a
    // kill between the two steps leaves none, or one that is whole.
    NavMetadata m = readMetadata(root);
    upsertCategoryMetadata(m, id, description);
    appendCategoryToOrder(m, id);
    // A blank space id counts as the default here just as it does in spaceDirectoryRelativePath,
    // so the entry and the folder name the same space.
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
    // The move has to come before the upsert, which addresses the category by its new id. With an
    // unchanged title both ids are equal and only the description changes.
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
    // "Dev" becomes "Dev Copy", or another free name when that one is taken.
    const QString dirName = StorageFs::nextAvailableName(
        parent, StorageFs::sanitizeFileSystemName(name + QStringLiteral(" Copy")), true);
    // Listed once and used both for copying and for the order below, so the metadata is built from
    // the same set of files. Only the files directly in the folder are copied, icons among them.
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(source);
    // The copy appears whole or not at all.
    const QString copy = StorageFs::createDirectoryWith(parent, dirName, [&](const QString& dir) {
        for (const QString& file : listing.files) {
            // A file that vanished after the listing is skipped instead of failing the whole copy.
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
    // File names stay the same in the copy, so each new id is the copy's id plus the old last
    // segment. Tags and emoji are carried over, while the empty last visit marks the copied links
    // as not yet visited.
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
    // A step past either end is refused, not shortened. With three categories, index 1 can move by
    // 1 to index 2, but a step of 2 would give 3 and changes nothing.
    if (at < 0 || at + step < 0 || at + step >= ids.size()) return;
    ids.move(at, at + step);
    // The full normalised list is stored, not just the swapped pair, so the order the step was
    // counted in becomes the stored one.
    setSpaceCategoryIds(m, spaceId, ids);
    writeMetadata(root, m);
}

void NavigationModuleStorage::deleteCategory(const QString& root, const QString& categoryId) {
    const QString directory = categoryDirectoryPath(root, categoryId);
    // The metadata first: left behind the folder, it would pass to the next category of that name.
    NavMetadata m = readMetadata(root);
    removeCategoryMetadata(m, relativeTo(root, directory));
    writeMetadata(root, m);
    // The folder may already be gone; its metadata has been cleared all the same.
    if (isDirectory(directory)) StorageFs::removeTree(directory);
}

// ---- items ---------------------------------------------------------------------------------------------------------

namespace {

QString itemFileName(const QString& directory, const QString& title, const std::optional<QString>& keep = {}) {
    // The ending is added after sanitising, so it reaches the disk unchanged and
    // isNavigationItemFile recognises the result.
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
    // A missing category folder is created instead of refused, and the category is added to the
    // overall order below to match.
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

// Saves a link's values and moves or renames its file as the title and target category require.
// Both ids are checked before the disk is touched. The returned id differs from itemId after a
// move, a rename or a conflict copy, so callers must use it from then on.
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
    // Optional because a move may leave the content alone: when this is reset below, the journal
    // moves the file without rewriting it.
    std::optional<QString> text = itemFileText(description, favorite, url);
    if (!readDigest.isEmpty()) {
        const std::optional<QByteArray> current = StorageFs::readTreeFile(oldFile);
        if (current && itemFileDigest(*current) != readDigest) {
            // Edited elsewhere since it was read: that edit is never written over. Values that
            // differ from what was read are kept beside it for the user to compare.
            if (itemFileDigest(text->toUtf8()) != readDigest) {
                // Returns before any step on the original, so neither its file nor its metadata
                // changes; the tags and emoji go to the new link.
                return createItem(root, targetCategoryId, title.trimmed() + QStringLiteral(" (冲突副本)"), url,
                                  description, favorite, tags, emoji);
            }
            text.reset();
        }
    }
    StorageFs::createDirectories(target);
    // The link's own name may be kept only within the same folder. In another folder a file of
    // that name belongs to a different link, and keeping the name would collide with it.
    const bool sameFolder = parentOf(oldFile) == target;
    const QString newFile =
        joinPath(target, itemFileName(target, title,
                                      sameFolder ? std::optional<QString>(lastPathSegment(oldFile)) : std::nullopt));
    const QString oldId = relativeTo(root, oldFile);
    const QString newId = relativeTo(root, newFile);
    const QString category = relativeTo(root, target);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    // Fetched before the entry moves, since the old id no longer finds it afterwards. The upsert
    // takes the visit as a value, and without this one a save would clear it.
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
    // Splitting at the line feed leaves any carriage return on its line, so joining the untouched
    // lines gives back exactly the same bytes.
    const QList<QByteArray> lines = bytes.split('\n');
    const QByteArray flag = QByteArrayLiteral("favorite: true") + (bytes.contains("\r\n") ? "\r" : "");
    // Index of the separator line, or the line count when there is none; either way the lines
    // before it are the header.
    qsizetype body = lines.size();
    for (qsizetype i = 0; i < lines.size(); ++i) {
        // Trimmed as parseItemContent does, so both place the end of the header at the same line.
        if (QString::fromUtf8(lines[i]).trimmed() == QLatin1String("---")) {
            body = i;
            break;
        }
    }
    QList<QByteArray> out;
    for (qsizetype i = 0; i < body; ++i) {
        const QString line = QString::fromUtf8(lines[i]);
        const qsizetype colon = line.indexOf(QLatin1Char(':'));
        // Drops every favourite line, in any letter case, because a leftover duplicate could
        // override the new value when read. A line starting "favorite:" in the description is out
        // of reach, as the loop stops at the separator.
        if (colon < 0 || line.left(colon).trimmed().toLower() != QLatin1String("favorite")) out.append(lines[i]);
    }
    if (favorite && body < lines.size()) {
        out.append(flag);
    } else if (favorite) {
        // No "---" line: the flag ends the header, which ends the file.
        if (!out.isEmpty() && out.last().isEmpty()) {
            // An empty last piece means the file ended in a line feed. The flag goes before it:
            // "url: X" plus a line feed splits into "url: X" and "", and the result still ends
            // with one line feed.
            out.insert(out.size() - 1, flag);
        } else {
            // The old last line had no line end. It now gets one, with a carriage return if the
            // file uses them, and the empty piece added after the flag ends the file with a line
            // feed.
            if (!out.isEmpty() && flag.endsWith('\r')) out.last() += '\r';
            out << flag << QByteArray();
        }
    }
    // Adds the separator and the description as they were, or nothing when there is no separator.
    out.append(lines.mid(body));
    return out.join('\n');
}

}  // namespace

// The flag lives in the link file and not in the metadata, so neither the metadata nor the journal
// is involved and the id stays the same.
std::optional<QString> NavigationModuleStorage::setItemFavorite(const QString& root, const QString& itemId,
                                                                bool favorite) {
    const QString file = itemFilePath(root, itemId);
    if (!StorageFs::isRegularFile(file)) return std::nullopt;
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(file);
    if (!bytes) return std::nullopt;
    // Bytes the reader could not show are not edited either.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // The text itself is not used. Qt decodes only when the result is converted to a string, so
    // this assignment must stay ahead of the error check.
    [[maybe_unused]] const QString text = decoder.decode(*bytes);
    if (decoder.hasError()) return std::nullopt;
    const QByteArray changed = withFavoriteLine(*bytes, favorite);
    // A flag that already stands as wanted gives equal bytes, and the file is then not written at
    // all.
    if (changed != *bytes) StorageFs::writeFileAtomically(file, changed);
    return relativeTo(root, file);
}

std::optional<QString> NavigationModuleStorage::duplicateItem(const QString& root, const QString& itemId) {
    const QString source = itemFilePath(root, itemId);
    if (!StorageFs::isRegularFile(source)) return std::nullopt;
    const QString directory = parentOf(source);
    // The stem is taken first so that "Docs.txt" becomes "Docs Copy.txt" and not "Docs.txt
    // Copy.txt".
    const QString name = StorageFs::sanitizeFileSystemName(fileStem(lastPathSegment(source)) + QStringLiteral(" Copy")) +
                         QStringLiteral(".txt");
    const QString copy = joinPath(directory, StorageFs::nextAvailableName(directory, name, false));
    const std::optional<QByteArray> bytes = StorageFs::readTreeFile(source);
    // The source may have gone since the check above; leaving here means no icon and no metadata
    // has been written for a copy that cannot exist.
    if (!bytes) return std::nullopt;
    const QString sourceId = relativeTo(root, source);
    const QString copyId = relativeTo(root, copy);
    const QString category = categoryIdForItemId(copyId);
    const NavMetadata before = readMetadata(root);
    NavMetadata m = before;
    appendCategoryToOrder(m, category);
    appendItemToCategoryOrder(m, category, copyId);
    const NavItemEntry entry = m.items.value(sourceId);
    // Tags and emoji are copied, but the last visit belongs to the original and starts empty.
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
    // An unknown link or a step beyond either end changes nothing, as in moveCategory.
    if (at < 0 || at + step < 0 || at + step >= order.size()) return;
    order.move(at, at + step);
    setCategoryItemOrder(m, categoryId, order);
    writeMetadata(root, m);
}

void NavigationModuleStorage::deleteItem(const QString& root, const QString& itemId) {
    const QString file = itemFilePath(root, itemId);
    const QString id = relativeTo(root, file);
    NavMetadata m = readMetadata(root);
    // Both the place in the category's order and the entry must go, as they are stored separately.
    removeItemFromCategoryOrder(m, categoryIdForItemId(id), id);
    m.items.remove(id);
    // The metadata without the link, with the delete recorded, is the one step that deletes it:
    // before it the link is whole, after it the next read removes what is left (icon, file).
    // Left behind the file, the entry or the icon would pass to the next link of that title.
    const std::optional<QByteArray> bytes = StorageFs::isRegularFile(file) ? StorageFs::readTreeFile(file) : std::nullopt;
    // The record is set on a copy, so `m` stays without it and the last write clears it.
    NavMetadata pending = m;
    pending.pendingDelete = NavPendingDelete{id, bytes ? itemFileDigest(*bytes) : QByteArray()};
    writeMetadata(root, pending);
    // Works on the files between the two writes. If it is interrupted, the stored record makes the
    // next read repeat it, and the digest ties the removal to the content seen here.
    applyPendingDelete(root, m, *pending.pendingDelete);
    writeMetadata(root, m);
}

void NavigationModuleStorage::updateItemLastVisit(const QString& root, const QString& itemId,
                                                  const QString& lastVisit) {
    // Passing the id through itemFilePath refuses one that names no link, and converting back
    // gives the form used as the metadata key.
    const QString id = relativeTo(root, itemFilePath(root, itemId));
    NavMetadata m = readMetadata(root);
    // Only the visit changes: tags and emoji stay as meta.json holds them now, which may differ
    // from what the page read (edited by hand or by a sync meanwhile).
    NavItemEntry entry = m.items.value(id);
    entry.lastVisit = lastVisit.trimmed();
    // Clearing the visit of a link without tags or emoji leaves nothing to store, so the entry is
    // removed instead of kept empty.
    if (entry.isEmpty()) {
        m.items.remove(id);
    } else {
        m.items.set(id, entry);
    }
    writeMetadata(root, m);
}

}  // namespace vantory
