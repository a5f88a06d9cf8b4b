#pragma once

#include "features/navigator/domain/nav_models.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <utility>

// The navigator under `<data root>/navigation`: one directory per space, one per category inside
// it, one `<title>.txt` per link (with an optional `<title>.icon.png`), and `meta.json` for what
// folders cannot hold (orders, descriptions, tags, emoji, last visits).
//
// Ids are paths relative to the data root ("navigation/Work/Dev/Docs.txt"); the default space is
// "nav-space-default". Every call is synchronous on the UI thread, so metadata updates never
// overlap. Ids taken from meta.json or from callers only reach the disk when they name a path of
// the right depth inside `navigation/` with no ".", ".." or empty segment; anything else is
// refused with a StorageError before the disk is touched. File-system failures throw StorageError.
namespace vantory {

inline const QString kNavDefaultSpaceId = QStringLiteral("nav-space-default");
inline const QString kNavDefaultSpaceName = QStringLiteral("默认");
inline const QString kNavDefaultSpaceDescription = QStringLiteral("默认导航空间");

struct NavigationSnapshot {
    QList<NavSpace> spaces;
    QList<NavCategory> categories;  // of every space, in display order
    // Link files that could not be read and were left out, as "<path relative to the root>: why".
    QStringList unreadableFiles;
};

struct NavigationParsedItemContent {
    QString url;
    bool favorite = false;
    QString description;
};

// An id-keyed map that keeps the order of its entries (file order; a renamed key keeps its place).
template <typename V>
class NavEntryMap {
public:
    const V* find(const QString& id) const {
        for (const auto& entry : m_entries) {
            if (entry.first == id) return &entry.second;
        }
        return nullptr;
    }
    V* find(const QString& id) {
        for (auto& entry : m_entries) {
            if (entry.first == id) return &entry.second;
        }
        return nullptr;
    }
    V value(const QString& id) const {
        const V* found = find(id);
        return found ? *found : V{};
    }
    void set(const QString& id, V value) {
        if (V* found = find(id)) {
            *found = std::move(value);
        } else {
            m_entries.append({id, std::move(value)});
        }
    }
    void remove(const QString& id) {
        m_entries.removeIf([&](const auto& entry) { return entry.first == id; });
    }
    // The entry under `from` takes the key `to` in place; an entry already under `to` goes.
    void rename(const QString& from, const QString& to) {
        if (from == to || !find(from)) return;
        remove(to);
        for (auto& entry : m_entries) {
            if (entry.first == from) entry.first = to;
        }
    }
    const QList<std::pair<QString, V>>& entries() const { return m_entries; }
    QList<std::pair<QString, V>>& entries() { return m_entries; }

private:
    QList<std::pair<QString, V>> m_entries;
};

struct NavSpaceEntry {
    QString name;  // trimmed
    QString description;
    QStringList categoryIds;
    bool isEmpty() const { return name.isEmpty() && description.isEmpty() && categoryIds.isEmpty(); }
};

struct NavCategoryEntry {
    QString description;
    QStringList itemOrder;
    bool isEmpty() const { return description.isEmpty() && itemOrder.isEmpty(); }
};

struct NavItemEntry {
    QString lastVisit;
    QStringList tags;
    QString emoji;
    bool isEmpty() const { return lastVisit.isEmpty() && tags.isEmpty() && emoji.isEmpty(); }
};

// A rename or move under way (a deleted space moves to a hidden name). meta.json already
// describes the tree after it, so the next read of the metadata finishes it: a kill between the
// folder step and the metadata never parts a space, category or link from its orders,
// descriptions, tags, emoji or last visit.
struct NavPendingMove {
    QString from;                     // relative path before the change
    QString to;                       // relative path after it (the same for an edit in place)
    std::optional<QString> itemText;  // a link file's text after the change
};

// A link delete under way. meta.json already holds no entry or place for the link, so the next
// read of the metadata removes what is left of it: a kill between the metadata and the files
// leaves the link whole with its tags, or gone with nothing of it left for the next link of
// that title. The file is removed only while it holds the bytes it held when the delete began.
struct NavPendingDelete {
    QString id;         // the link's relative path
    QByteArray digest;  // itemFileDigest of its bytes then; empty when there was no file
};

// navigation/meta.json, read tolerantly: a value of the wrong kind reads as its default.
struct NavMetadata {
    QStringList spaceOrder;
    QStringList categoryOrder;
    NavEntryMap<NavSpaceEntry> spaces;
    NavEntryMap<NavCategoryEntry> categories;
    NavEntryMap<NavItemEntry> items;
    std::optional<NavPendingMove> pendingMove;
    std::optional<NavPendingDelete> pendingDelete;
};

// Favourites first, then by title ignoring case, then by id.
QList<NavItem> sortNavItems(QList<NavItem> items);

class NavigationModuleStorage {
public:
    NavigationModuleStorage() = delete;

    // --- paths ---------------------------------------------------------------------------------

    static QString navigationRootPath(const QString& root);
    static QString metadataFile(const QString& root);
    // `navigation/默认`, or the older `navigation/导航` when only that exists, for the default
    // space; the cleaned id otherwise.
    static QString spaceDirectoryRelativePath(const QString& root, const QString& spaceId);
    // The space directory; StorageError for an id that lies outside the navigator.
    static QString spaceDirectoryPath(const QString& root, const QString& spaceId);
    static QString categoryDirectoryPath(const QString& root, const QString& categoryId);
    static QString itemFilePath(const QString& root, const QString& itemId);
    // Whether the id names a path `depth` levels below navigation/ and nothing else.
    static bool isConfinedId(const QString& id, int depth);
    static QString itemIconPathFor(const QString& path);
    static QString fileStem(const QString& name);
    static QString lastPathSegment(const QString& path);
    static bool isNavigationItemFile(const QString& path);
    static QString spaceIdForCategoryPath(const QString& categoryId);
    static QString categoryIdForItemId(const QString& itemId);

    // --- reading -------------------------------------------------------------------------------

    // Creates navigation/ when missing and writes nothing else; a meta.json value of the wrong
    // kind reads as its default, keeps a broken copy of the file and logs it.
    static NavigationSnapshot read(const QString& root);
    // Finishes a rename, move or link delete that a kill interrupted (see NavPendingMove,
    // NavPendingDelete) before it answers.
    static NavMetadata readMetadata(const QString& root);
    static void writeMetadata(const QString& root, const NavMetadata& metadata);
    static QByteArray encodeMetadata(const NavMetadata& metadata);
    static NavigationParsedItemContent parseItemContent(const QString& text);
    static QString itemFileText(const QString& description, bool favorite, const QString& url);
    static void writeItemFile(const QString& file, const QString& description, bool favorite, const QString& url);
    // What NavItem::fileDigest holds for a link file with these bytes.
    static QByteArray itemFileDigest(const QByteArray& bytes);

    // --- orders --------------------------------------------------------------------------------

    static QStringList normalizedSpaceOrder(const NavMetadata& metadata);
    static QStringList normalizedCategoryIdsForSpace(const NavMetadata& metadata, const QList<NavCategory>& categories,
                                                     const QString& spaceId);
    static QStringList normalizedItemOrderForCategory(const NavMetadata& metadata, const QString& root,
                                                      const QString& categoryId);
    static QString spaceIdForCategory(const NavMetadata& metadata, const QString& categoryId);
    // `spaceFolders` (space ids of the folders on disk) adds the spaces that meta.json does not
    // describe and no category names, so that a damaged meta.json hides no empty space.
    static QList<NavSpace> normalizedSpaces(const NavMetadata& metadata, const QList<NavCategory>& categories,
                                            const QStringList& spaceFolders = {});
    static QList<NavItem> sortItemsForCategory(const QList<NavItem>& items, const QStringList& order);

    // --- metadata upkeep -------------------------------------------------------------------------

    static void appendSpaceToOrder(NavMetadata& m, const QString& spaceId);
    static void appendCategoryToOrder(NavMetadata& m, const QString& categoryId);
    static void appendCategoryToSpace(NavMetadata& m, const QString& spaceId, const QString& categoryId);
    static void setSpaceCategoryIds(NavMetadata& m, const QString& spaceId, const QStringList& ids);
    static void upsertCategoryMetadata(NavMetadata& m, const QString& categoryId, const QString& description);
    static void moveCategoryMetadata(NavMetadata& m, const QString& oldId, const QString& newId);
    static void removeCategoryMetadata(NavMetadata& m, const QString& categoryId);
    static void setCategoryItemOrder(NavMetadata& m, const QString& categoryId, const QStringList& ids);
    static void appendItemToCategoryOrder(NavMetadata& m, const QString& categoryId, const QString& itemId);
    static void removeItemFromCategoryOrder(NavMetadata& m, const QString& categoryId, const QString& itemId);
    static void upsertItemMetadata(NavMetadata& m, const QString& itemId, const QString& lastVisit,
                                   const QStringList& tags, const std::optional<QString>& emoji);
    static void moveItemMetadata(NavMetadata& m, const QString& oldId, const QString& newId);
    static void moveItemOrderMetadata(NavMetadata& m, const QString& oldCategoryId, const QString& oldItemId,
                                      const QString& newCategoryId, const QString& newItemId);

    // --- changes -------------------------------------------------------------------------------
    // Each changes the disk first, then meta.json once (only when its bytes change). Operations
    // that give an id give none when they refuse (blank name or address, missing folder or file).

    static std::optional<QString> createSpace(const QString& root, const QString& name, const QString& description);
    // A space found only from its folder gets an entry, so it keeps its name and selection.
    static std::optional<QString> updateSpace(const QString& root, const QString& spaceId, const QString& name,
                                              const QString& description);
    static void deleteSpace(const QString& root, const QString& spaceId);
    static void reorderSpaces(const QString& root, int from, int to);

    static std::optional<QString> createCategory(const QString& root, const QString& spaceId, const QString& name,
                                                 const QString& description);
    static std::optional<QString> updateCategory(const QString& root, const QString& categoryId,
                                                 const QString& name, const QString& description);
    static std::optional<QString> duplicateCategory(const QString& root, const QString& categoryId);
    static void moveCategory(const QString& root, const QString& categoryId, int step, const QString& spaceId);
    static void deleteCategory(const QString& root, const QString& categoryId);

    static std::optional<QString> createItem(const QString& root, const QString& categoryId, const QString& title,
                                             const QString& url, const QString& description, bool favorite,
                                             const QStringList& tags, const std::optional<QString>& emoji);
    // `readDigest` (NavItem::fileDigest) is the link file the values were taken from. When the
    // file holds something else now (edited elsewhere), it is left where it is, as it is: values
    // that change its address, description or flag become a new link "<title> (冲突副本)" in the
    // target category (its id is given); otherwise the link is renamed or moved with the text
    // it holds now. Empty: the file is rewritten from the values.
    static std::optional<QString> updateItem(const QString& root, const QString& targetCategoryId,
                                             const QString& itemId, const QString& title, const QString& url,
                                             const QString& description, bool favorite, const QStringList& tags,
                                             const std::optional<QString>& emoji, const QByteArray& readDigest = {});
    // Sets only the favourite line of the link file as it is on disk now; the rest of the file
    // (edited elsewhere or not) stays byte for byte. None when the file is missing or not UTF-8.
    static std::optional<QString> setItemFavorite(const QString& root, const QString& itemId, bool favorite);
    static std::optional<QString> duplicateItem(const QString& root, const QString& itemId);
    static void moveItem(const QString& root, const QString& categoryId, int step, const QString& itemId);
    static void deleteItem(const QString& root, const QString& itemId);
    // Sets only the visit; the entry's tags and emoji stay as meta.json holds them.
    static void updateItemLastVisit(const QString& root, const QString& itemId, const QString& lastVisit);
};

}  // namespace vantory
