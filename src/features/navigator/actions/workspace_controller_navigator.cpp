/*
 * Applies navigator changes to the files under the bound data root and keeps the controller's
 * state in step with them. A typical change makes its storage call and then has reloadFromStorage
 * swap in freshly read spaces, categories and unreadable-file notes as one new state. Reordering
 * also shows its result before writing, and selecting a space changes the state alone. Look-ups
 * search the state and not the disk, so they see what the last reload read.
 */
#include "features/navigator/actions/workspace_controller_navigator.h"

#include "workspace/workspace_controller.h"
#include "core/support/clock.h"
#include "features/navigator/infrastructure/navigator_storage.h"

namespace vantory {

using Storage = NavigationModuleStorage;

// Has no value while no data root is bound; the methods that reach storage test this before
// calling it.
std::optional<QString> WorkspaceControllerNavigatorActions::root() const { return c.boundRoot(); }

// Tries the preferred id, then the current one, then the first space, and accepts an id only if it
// is listed. With spaces a and b, preferred x and current b give b; if b is then removed, the
// result is a. No spaces give an empty id.
QString WorkspaceControllerNavigatorActions::resolveNextActiveSpaceId(const QList<NavSpace>& spaces,
                                                                      const std::optional<QString>& preferred,
                                                                      const QString& current) {
    if (spaces.isEmpty()) return {};
    const auto listed = [&](const QString& id) {
        return std::any_of(spaces.begin(), spaces.end(), [&](const NavSpace& space) { return space.id == id; });
    };
    if (preferred && listed(*preferred)) return *preferred;
    if (listed(current)) return current;
    return spaces.first().id;
}

// The reference points into the controller's state, so a caller that needs the list past the next
// reload should copy it.
const QStringList& WorkspaceControllerNavigatorActions::unreadableFiles() const { return c.state().navUnreadableFiles; }

void WorkspaceControllerNavigatorActions::reloadFromStorage(const std::optional<QString>& preferredActiveSpaceId,
                                                            bool notify) {
    const auto dataRoot = root();
    if (!dataRoot) return;
    // Reading comes before any change to the state, so a throw here leaves the old navigator in
    // place.
    const NavigationSnapshot snapshot = Storage::read(*dataRoot);
    const WorkspaceState& state = c.state();
    // Only the named fields are replaced; the rest of the workspace state is carried over from the
    // current one.
    WorkspaceState next = state.copyWith({
        .activeNavSpaceId = resolveNextActiveSpaceId(snapshot.spaces, preferredActiveSpaceId, state.activeNavSpaceId),
        .navSpaces = snapshot.spaces,
        .navCategories = snapshot.categories,
    });
    // This must be set before the state is moved into the controller, so that spaces and notes
    // from one read appear together.
    next.navUnreadableFiles = snapshot.unreadableFiles;
    c.setState(std::move(next));
    if (notify) c.notifyOnly();
}

std::optional<QString> WorkspaceControllerNavigatorActions::createSpace(const QString& name,
                                                                        const QString& description) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::createSpace(*dataRoot, name, description);
    // Passing the new id as the preferred one makes the space active; a plain reload would stay on
    // the current space.
    if (id) reloadFromStorage(id);
    return id;
}

std::optional<QString> WorkspaceControllerNavigatorActions::renameSpace(const QString& spaceId, const QString& name,
                                                                        const QString& description) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::updateSpace(*dataRoot, spaceId, name, description);
    // Storage may return an id other than spaceId. Preferring the returned one keeps the selection
    // from falling back to the first space when the old id is no longer listed.
    if (id) reloadFromStorage(id);
    return id;
}

// Judged by the spaces in the state, without reading the disk.
bool WorkspaceControllerNavigatorActions::canDeleteSpace() const { return c.state().navSpaces.size() > 1; }

bool WorkspaceControllerNavigatorActions::deleteSpace(const QString& spaceId) {
    const auto dataRoot = root();
    if (!dataRoot || !canDeleteSpace()) return false;
    Storage::deleteSpace(*dataRoot, spaceId);
    // No preferred id is given: if the active space was the one deleted, the first remaining space
    // takes over, otherwise the selection stays.
    reloadFromStorage();
    return true;
}

void WorkspaceControllerNavigatorActions::reorderSpaces(int from, int to) {
    const auto dataRoot = root();
    QList<NavSpace> spaces = c.state().navSpaces;
    const int length = int(spaces.size());
    // The target may equal the length, which means the end of the list, while the source has to be
    // an existing index.
    if (!dataRoot || from < 0 || from >= length || to < 0 || to > length) return;
    // A full copy of the state, kept for the rollback below.
    const WorkspaceState before = c.state();
    const NavSpace moved = spaces.takeAt(from);
    // Taking the item out shifts later places down by one. In A, B, C, moving 0 to 2 inserts at 1
    // and gives B, A, C; moving 2 to 0 needs no correction and gives C, A, B.
    spaces.insert(from < to ? to - 1 : to, moved);
    c.setState(before.copyWith({.navSpaces = spaces}));
    c.notifyOnly();
    try {
        // Storage gets the uncorrected target, so it has to follow the same counting convention as
        // this method.
        Storage::reorderSpaces(*dataRoot, from, to);
        reloadFromStorage();
    } catch (...) {
        c.setState(before);
        c.notifyOnly();
        // The original exception goes on to the caller only after listeners have been told of the
        // restored order.
        throw;
    }
}

void WorkspaceControllerNavigatorActions::selectSpace(const QString& spaceId) {
    const QList<NavSpace>& spaces = c.state().navSpaces;
    // An unlisted id is ignored, so the active id is not moved to a space that is absent. The
    // choice is made in the state only, with no storage call.
    if (std::none_of(spaces.begin(), spaces.end(), [&](const NavSpace& space) { return space.id == spaceId; })) {
        return;
    }
    c.setState(c.state().copyWith({.activeNavSpaceId = spaceId}));
    c.notifyOnly();
}

std::optional<QString> WorkspaceControllerNavigatorActions::createCategory(const QString& name,
                                                                           const QString& description) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    // The category goes to the active space of the state, whatever the user has selected at the
    // time of the call.
    const auto id = Storage::createCategory(*dataRoot, c.state().activeNavSpaceId, name, description);
    if (id) reloadFromStorage();
    return id;
}

std::optional<QString> WorkspaceControllerNavigatorActions::updateCategory(const QString& categoryId,
                                                                           const QString& name,
                                                                           const QString& description) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::updateCategory(*dataRoot, categoryId, name, description);
    if (id) reloadFromStorage();
    return id;
}

std::optional<QString> WorkspaceControllerNavigatorActions::duplicateCategory(const QString& categoryId) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::duplicateCategory(*dataRoot, categoryId);
    if (id) reloadFromStorage();
    return id;
}

void WorkspaceControllerNavigatorActions::moveCategory(const QString& categoryId, int step) {
    const auto dataRoot = root();
    // A step of zero would move nothing, so it returns before the storage call and the full
    // reload.
    if (!dataRoot || step == 0) return;
    Storage::moveCategory(*dataRoot, categoryId, step, c.state().activeNavSpaceId);
    reloadFromStorage();
}

void WorkspaceControllerNavigatorActions::deleteCategory(const QString& categoryId) {
    const auto dataRoot = root();
    if (!dataRoot) return;
    Storage::deleteCategory(*dataRoot, categoryId);
    // Storage reports no result here, so the reload follows whenever the call returns without
    // throwing.
    reloadFromStorage();
}

std::optional<QString> WorkspaceControllerNavigatorActions::createItem(const QString& categoryId, const QString& title,
                                                                       const QString& url, const QString& description,
                                                                       bool favorite, const QStringList& tags,
                                                                       const std::optional<QString>& emoji) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::createItem(*dataRoot, categoryId, title, url, description, favorite, tags, emoji);
    if (id) reloadFromStorage();
    return id;
}

QStringList WorkspaceControllerNavigatorActions::createItems(const QString& categoryId,
                                                             const QList<NavItemDraft>& drafts) {
    const auto dataRoot = root();
    if (!dataRoot || drafts.isEmpty()) return {};
    // Refused drafts add no id, so positions do not line up with the drafts: if the second of
    // three is refused, the list holds the ids of the first and third.
    QStringList ids;
    try {
        for (const NavItemDraft& draft : drafts) {
            if (auto id = Storage::createItem(*dataRoot, categoryId, draft.title, draft.url, {}, false, draft.tags,
                                              std::nullopt)) {
                ids.append(*id);
            }
        }
    } catch (...) {
        // What was created before the failure is on disk; show it before reporting.
        if (!ids.isEmpty()) reloadFromStorage();
        // The caller gets the exception and not the ids, although the links created so far remain.
        throw;
    }
    // One reload after the loop avoids reading the whole navigator again for each draft. It also
    // runs when every draft was refused.
    reloadFromStorage();
    return ids;
}

std::optional<QString> WorkspaceControllerNavigatorActions::updateItem(const QString& categoryId,
                                                                       const QString& itemId, const QString& title,
                                                                       const QString& url, const QString& description,
                                                                       bool favorite, const QStringList& tags,
                                                                       const std::optional<QString>& emoji,
                                                                       const std::optional<QByteArray>& readDigest) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto shown = itemById(itemId);
    // The caller's digest wins, then that of the item in the state, then an empty one for an
    // unknown item. If an edit began on digest A and a reload has since brought B, passing A lets
    // storage notice the change, which B would hide.
    const QByteArray digest = readDigest.value_or(shown ? shown->fileDigest : QByteArray());
    const auto id =
        Storage::updateItem(*dataRoot, categoryId, itemId, title, url, description, favorite, tags, emoji, digest);
    if (id) reloadFromStorage();
    return id;
}

void WorkspaceControllerNavigatorActions::toggleFavorite(const QString& itemId) {
    const auto dataRoot = root();
    // The new flag is the opposite of the one in the state, which is what the user sees. If the
    // state says unstarred but the file is already starred, the call still asks for starred.
    const auto item = itemById(itemId);
    if (!dataRoot || !item) return;
    // The file may have been edited elsewhere since the last reload; the star is all that changes.
    if (Storage::setItemFavorite(*dataRoot, item->id, !item->favorite)) reloadFromStorage();
}

std::optional<QString> WorkspaceControllerNavigatorActions::duplicateItem(const QString& itemId) {
    const auto dataRoot = root();
    if (!dataRoot) return std::nullopt;
    const auto id = Storage::duplicateItem(*dataRoot, itemId);
    if (id) reloadFromStorage();
    return id;
}

void WorkspaceControllerNavigatorActions::moveItem(const QString& categoryId, int step, const QString& itemId) {
    const auto dataRoot = root();
    if (!dataRoot || step == 0) return;
    Storage::moveItem(*dataRoot, categoryId, step, itemId);
    reloadFromStorage();
}

void WorkspaceControllerNavigatorActions::deleteItem(const QString& itemId) {
    const auto dataRoot = root();
    if (!dataRoot) return;
    Storage::deleteItem(*dataRoot, itemId);
    reloadFromStorage();
}

void WorkspaceControllerNavigatorActions::markVisited(const QString& itemId) {
    const auto dataRoot = root();
    const auto item = itemById(itemId);
    // The looked-up item serves only as an existence check; an id missing from the state writes no
    // visit time.
    if (!dataRoot || !item) return;
    Storage::updateItemLastVisit(*dataRoot, itemId, currentTimestamp());
    reloadFromStorage();
}

// Walks the categories in order and returns a copy of the first match, which stays valid after a
// reload replaces the state.
std::optional<NavItem> WorkspaceControllerNavigatorActions::itemById(const QString& itemId) const {
    for (const NavCategory& category : c.state().navCategories) {
        for (const NavItem& item : category.items) {
            if (item.id == itemId) return item;
        }
    }
    return std::nullopt;
}

// Walks like itemById but returns a copy of the whole category, including its other items.
std::optional<NavCategory> WorkspaceControllerNavigatorActions::categoryForItem(const QString& itemId) const {
    for (const NavCategory& category : c.state().navCategories) {
        for (const NavItem& item : category.items) {
            if (item.id == itemId) return category;
        }
    }
    return std::nullopt;
}

}  // namespace vantory
