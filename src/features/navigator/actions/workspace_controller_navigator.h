#pragma once

#include "features/navigator/domain/nav_models.h"
#include "features/navigator/domain/navigator_links.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

namespace vantory {

class WorkspaceController;

// The navigator operations. The navigator lives on disk: each change is one storage call on the
// bound data root, then the whole navigator is read back into the state and listeners are
// notified; the whole-workspace persist never writes it. Calls run one after another on the UI
// thread, so no two of them read and rewrite meta.json over each other.
//
// An operation whose storage call refuses (blank name or address, missing folder or file) gives
// none and neither reloads nor notifies. Storage errors propagate to the caller after the state
// is left as it was; without a bound root every change is refused. Pages reach them as
// controller.navigator().
class WorkspaceControllerNavigatorActions {
public:
    explicit WorkspaceControllerNavigatorActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerNavigatorActions(const WorkspaceControllerNavigatorActions&) = delete;
    WorkspaceControllerNavigatorActions& operator=(const WorkspaceControllerNavigatorActions&) = delete;

    void reloadFromStorage(const std::optional<QString>& preferredActiveSpaceId = std::nullopt, bool notify = true);
    // Link files the last reload left out because they could not be read, each as
    // "<path relative to the data root>: why".
    const QStringList& unreadableFiles() const;

    // The new space becomes active.
    std::optional<QString> createSpace(const QString& name, const QString& description);
    // The space stays active under its new id.
    std::optional<QString> renameSpace(const QString& spaceId, const QString& name, const QString& description);
    // False, with nothing touched, while one space or none is listed.
    bool deleteSpace(const QString& spaceId);
    bool canDeleteSpace() const;
    // List-reorder convention (`to` counts places before the removal). Shown at once; a failed
    // write puts the previous order back, notifies, and rethrows.
    void reorderSpaces(int from, int to);
    void selectSpace(const QString& spaceId);

    // In the active space.
    std::optional<QString> createCategory(const QString& name, const QString& description);
    std::optional<QString> updateCategory(const QString& categoryId, const QString& name, const QString& description);
    std::optional<QString> duplicateCategory(const QString& categoryId);
    void moveCategory(const QString& categoryId, int step);
    void deleteCategory(const QString& categoryId);

    std::optional<QString> createItem(const QString& categoryId, const QString& title, const QString& url,
                                      const QString& description, bool favorite, const QStringList& tags,
                                      const std::optional<QString>& emoji);
    // Drafts the storage refuses are skipped; one reload after the last. The ids created.
    QStringList createItems(const QString& categoryId, const QList<NavItemDraft>& drafts);
    // categoryId is the target category. `readDigest` is the link file the values were taken
    // from (NavItem::fileDigest; by default the state's): a file changed elsewhere since is kept
    // and differing values become a new link "<title> (冲突副本)", whose id is given.
    std::optional<QString> updateItem(const QString& categoryId, const QString& itemId, const QString& title,
                                      const QString& url, const QString& description, bool favorite,
                                      const QStringList& tags = {}, const std::optional<QString>& emoji = {},
                                      const std::optional<QByteArray>& readDigest = std::nullopt);
    // Changes only the flag of the link file as it is on disk, whatever else it holds now.
    void toggleFavorite(const QString& itemId);
    std::optional<QString> duplicateItem(const QString& itemId);
    void moveItem(const QString& categoryId, int step, const QString& itemId);
    void deleteItem(const QString& itemId);
    // Stores the current time as the item's last visit.
    void markVisited(const QString& itemId);

    std::optional<NavItem> itemById(const QString& itemId) const;
    std::optional<NavCategory> categoryForItem(const QString& itemId) const;

    static QString resolveNextActiveSpaceId(const QList<NavSpace>& spaces, const std::optional<QString>& preferred,
                                            const QString& current);

private:
    std::optional<QString> root() const;

    WorkspaceController& c;
};

}  // namespace vantory
