/*
 * Turns the workspace snapshot into JSON and back, and derives new snapshots from old ones.
 * Writing is a plain dump under fixed keys, while reading also repairs: routes are normalized, and
 * selected ids that are blank or no longer match are in many cases replaced by the first suitable
 * record. Reading follows a dependency order, since each selection is checked against lists read
 * just before it. Deriving a snapshot copies the old one and overlays the supplied fields, with
 * none of that repair. The remaining queries compute their result from the snapshot on each call
 * and store nothing.
 */
#include "workspace/workspace_state.h"

#include "features/ittools/domain/it_tool_catalog.h"

namespace vantory {
namespace {

// Starts from an explicit array so that an empty route list is written as an empty list. The names
// must be ones that workspaceRouteFromStorageName can map back, or the route is dropped on the
// next read.
Json routeNames(const RouteList& routes) {
    Json out = Json::array();
    for (WorkspaceRoute route : routes) {
        out.push_back(toStdString(routeName(route)));
    }
    return out;
}

// A missing list gives an empty result, and entries that name no known route are skipped instead
// of failing the load. Duplicates pass through here; the callers hand the result to the normalize
// functions.
RouteList routesFromOptionalList(const Json& map, const char* key) {
    RouteList out;
    if (const Json* list = jsonfield::optionalList(map, key)) {
        for (const Json& item : *list) {
            if (auto route = workspaceRouteFromStorageName(jsonfield::textForm(item))) {
                out.append(*route);
            }
        }
    }
    return out;
}

// Makes a whitespace-only value look the same as an empty one, so callers need only isEmpty() to
// decide on a fallback. For example, "  a " becomes "a" and "   " becomes "".
QString trimmedNonBlank(const Json& map, const char* key) {
    return jsonfield::stringOr(map, key).trimmed();
}

// An empty optional means "leave the field alone", which differs from an optional holding an empty
// value: an engaged empty list clears the field. T is deduced from both arguments, so the field
// and its change must have exactly the same type.
template <typename T>
void assignIf(T& field, const std::optional<T>& value) {
    if (value) {
        field = *value;
    }
}

}  // namespace

Json WorkspaceState::toJson() const {
    // Hidden routes are written in the sequence of routeOrder, whatever order they were hidden in.
    // With order A, B, C and hidden C, A the output is A, C. A hidden route that routeOrder lacks
    // is not written.
    RouteList hiddenInOrder;
    for (WorkspaceRoute r : routeOrder) {
        if (hiddenPrimaryRoutes.contains(r)) {
            hiddenInOrder.append(r);
        }
    }
    // These keys must stay in step with the ones fromJson reads. The unlock handle, the store load
    // errors and the lists of unreadable files are left out, as they describe the running session
    // and not the stored workspace.
    Json j = Json::object();
    j["route"] = toStdString(routeName(route));
    j["routeOrder"] = routeNames(routeOrder);
    j["hiddenPrimaryRoutes"] = routeNames(hiddenInOrder);
    j["activeWorkspaceId"] = jsonString(activeWorkspaceId);
    j["activeBoardId"] = jsonString(activeBoardId);
    j["activeItToolCategoryId"] = jsonString(activeItToolCategoryId);
    j["activeItToolId"] = jsonString(activeItToolId);
    j["activeCanvasWorkspaceId"] = jsonString(activeCanvasWorkspaceId);
    j["activeCanvasId"] = jsonString(activeCanvasId);
    j["activeNavSpaceId"] = jsonString(activeNavSpaceId);
    j["activePasswordVaultId"] = jsonString(activePasswordVaultId);
    j["activePasswordEntryId"] = jsonString(activePasswordEntryId);
    j["activeNoteId"] = jsonString(activeNoteId);
    j["activeFolderId"] = jsonString(activeFolderId);
    j["openFolders"] = jsonStringList(openFolders);
    j["storage"] = storage.toJson();
    j["profile"] = profile.toJson();
    j["security"] = security.toJson();
    j["preferences"] = preferences.toJson();
    j["sessions"] = jsonRecordList(sessions);
    j["activities"] = jsonRecordList(activities);
    j["workspaces"] = jsonRecordList(workspaces);
    j["navSpaces"] = jsonRecordList(navSpaces);
    j["passwordVaults"] = jsonRecordList(passwordVaults);
    j["folders"] = jsonRecordList(folders);
    j["notes"] = jsonRecordList(notes);
    j["trashFolders"] = jsonRecordList(trashFolders);
    j["trashNotes"] = jsonRecordList(trashNotes);
    j["events"] = jsonRecordList(events);
    j["scheduleCategories"] = jsonStringList(scheduleCategories);
    j["navCategories"] = jsonRecordList(navCategories);
    j["itToolCategories"] = jsonRecordList(itToolCategories);
    j["passwordEntries"] = jsonRecordList(passwordEntries);
    j["canvasWorkspaces"] = jsonRecordList(canvasWorkspaces);
    return j;
}

WorkspaceState WorkspaceState::fromJson(const Json& map) {
    jsonfield::expectMap(map, "workspace state");
    WorkspaceState s;

    // Routes.
    s.routeOrder = normalizePrimaryRouteOrder(routesFromOptionalList(map, "routeOrder"));
    // The order has to be settled first, because the hidden set is normalized against it and the
    // visible list is built from both. The active route comes last, since it is normalized against
    // the visible list.
    s.hiddenPrimaryRoutes = normalizeHiddenPrimaryRoutes(routesFromOptionalList(map, "hiddenPrimaryRoutes"), s.routeOrder);
    const RouteList visible = buildVisiblePrimaryRoutes(s.routeOrder, s.hiddenPrimaryRoutes);
    const auto storedRoute = workspaceRouteFromStorageName(jsonfield::optionalString(map, "route"));
    s.route = normalizeVisibleWorkspaceRoute(storedRoute.value_or(WorkspaceRoute::overview), visible);

    // Boards.
    s.workspaces = jsonfield::optionalRecords<TaskWorkspace>(map, "workspaces");
    // Only an absent id selects the first task space. An id that is present is kept as it stands,
    // even if it is empty.
    if (auto id = jsonfield::optionalString(map, "activeWorkspaceId")) {
        s.activeWorkspaceId = *id;
    } else {
        s.activeWorkspaceId = s.workspaces.isEmpty() ? QString() : s.workspaces.first().id;
    }
    s.activeBoardId = jsonfield::stringOr(map, "activeBoardId");

    // IT tools.
    s.itToolCategories = jsonfield::optionalRecords<ITToolCategory>(map, "itToolCategories");
    // An empty or missing list is replaced by the built-in catalog, so the selection below works
    // on that catalog too.
    if (s.itToolCategories.isEmpty()) {
        s.itToolCategories = builtInItToolCatalog();
    }
    const QString storedCategory = trimmedNonBlank(map, "activeItToolCategoryId");
    // Points into s.itToolCategories, so that list must not be changed or reassigned until the
    // tool selection below is finished.
    const ITToolCategory* category = nullptr;
    for (const ITToolCategory& c : s.itToolCategories) {
        if (!storedCategory.isEmpty() && c.id == storedCategory) {
            category = &c;
            break;
        }
    }
    if (!category && !s.itToolCategories.isEmpty()) {
        category = &s.itToolCategories.first();
    }
    s.activeItToolCategoryId = category ? category->id : QString();
    const QString firstTool = category && !category->tools.isEmpty() ? category->tools.first().id : QString();
    QString tool = trimmedNonBlank(map, "activeItToolId");
    if (tool.isEmpty()) {
        tool = firstTool;
    }
    bool toolInCategory = false;
    if (category) {
        for (const ITToolItem& t : category->tools) {
            toolInCategory = toolInCategory || t.id == tool;
        }
    }
    // The tool must belong to the category chosen above, which may itself be a fallback. With
    // tools a and b in that category, a stored "x" gives a, a stored "b" stays, and a category
    // without tools gives an empty id.
    s.activeItToolId = toolInCategory ? tool : firstTool;

    // Navigator.
    s.navCategories = jsonfield::optionalRecords<NavCategory>(map, "navCategories");
    s.navSpaces = jsonfield::optionalRecords<NavSpace>(map, "navSpaces");
    if (s.navSpaces.isEmpty()) {
        NavSpace space;
        space.id = QString::fromUtf16(kDefaultNavSpaceId);
        space.name = QStringLiteral("默认");
        space.description = QStringLiteral("默认导航空间");
        for (const NavCategory& c : s.navCategories) {
            space.categoryIds.append(c.id);
        }
        s.navSpaces.append(space);
    }
    s.activeNavSpaceId = trimmedNonBlank(map, "activeNavSpaceId");
    if (s.activeNavSpaceId.isEmpty()) {
        s.activeNavSpaceId = s.navSpaces.first().id;
    }

    // Passwords.
    s.passwordVaults = jsonfield::optionalRecords<PasswordVault>(map, "passwordVaults");
    s.passwordEntries = jsonfield::optionalRecords<PasswordEntry>(map, "passwordEntries");
    // The vault is settled before the entry, because the search below accepts only entries of this
    // vault. If none matches, activePasswordEntryId stays empty; no first entry is selected in its
    // place.
    s.activePasswordVaultId = trimmedNonBlank(map, "activePasswordVaultId");
    if (s.activePasswordVaultId.isEmpty() && !s.passwordVaults.isEmpty()) {
        s.activePasswordVaultId = s.passwordVaults.first().id;
    }
    const QString storedEntry = jsonfield::stringOr(map, "activePasswordEntryId");
    if (!storedEntry.trimmed().isEmpty()) {
        for (const PasswordEntry& e : s.passwordEntries) {
            if (e.vaultId == s.activePasswordVaultId && e.id == storedEntry) {
                s.activePasswordEntryId = storedEntry.trimmed();
                break;
            }
        }
    }

    // Canvases.
    s.canvasWorkspaces = jsonfield::optionalRecords<CanvasWorkspace>(map, "canvasWorkspaces");
    QString canvasSpaceId = trimmedNonBlank(map, "activeCanvasWorkspaceId");
    if (canvasSpaceId.isEmpty() && !s.canvasWorkspaces.isEmpty()) {
        canvasSpaceId = s.canvasWorkspaces.first().id;
    }
    const CanvasWorkspace* canvasSpace = nullptr;
    for (const CanvasWorkspace& w : s.canvasWorkspaces) {
        if (w.id == canvasSpaceId) {
            canvasSpace = &w;
            break;
        }
    }
    // Second fallback, for a stored id that matches no space; the one above covers only a blank
    // id. With s1 holding c1 and c2, and s2 holding c3, a stored space "gone" with canvas "c3"
    // resolves to s1, and then to c1 because c3 is not in s1.
    if (!canvasSpace && !s.canvasWorkspaces.isEmpty()) {
        canvasSpace = &s.canvasWorkspaces.first();
    }
    s.activeCanvasWorkspaceId = canvasSpace ? canvasSpace->id : QString();
    const QString firstCanvas = canvasSpace && !canvasSpace->canvases.isEmpty() ? canvasSpace->canvases.first().id : QString();
    QString canvasId = trimmedNonBlank(map, "activeCanvasId");
    if (canvasId.isEmpty()) {
        canvasId = firstCanvas;
    }
    bool canvasInSpace = false;
    if (canvasSpace) {
        for (const CanvasFile& c : canvasSpace->canvases) {
            canvasInSpace = canvasInSpace || c.id == canvasId;
        }
    }
    s.activeCanvasId = canvasInSpace ? canvasId : firstCanvas;

    // Notes and the rest.
    s.activeNoteId = jsonfield::requiredString(map, "activeNoteId");
    s.activeFolderId = jsonfield::requiredString(map, "activeFolderId");
    // Keeps the first occurrence of each id, so a, b, a becomes a, b. This upholds the ordered-set
    // rule of openFolders.
    for (const QString& id : jsonfield::stringList(jsonfield::requiredList(map, "openFolders"), "openFolders")) {
        if (!s.openFolders.contains(id)) {
            s.openFolders.append(id);
        }
    }
    s.storage = StorageProfile::fromJson(jsonfield::requiredMap(map, "storage"));
    s.profile = UserProfile::fromJson(jsonfield::requiredMap(map, "profile"));
    s.security = SecurityProfile::fromJson(jsonfield::requiredMap(map, "security"));
    s.preferences = PreferenceProfile::fromJson(jsonfield::requiredMap(map, "preferences"));
    s.sessions = jsonfield::requiredRecords<DeviceSession>(map, "sessions");
    s.activities = jsonfield::requiredRecords<ActivityEntry>(map, "activities");
    s.folders = jsonfield::requiredRecords<NoteFolder>(map, "folders");
    s.notes = jsonfield::requiredRecords<NoteEntry>(map, "notes");
    s.trashFolders = jsonfield::optionalRecords<NoteFolder>(map, "trashFolders");
    s.trashNotes = jsonfield::optionalRecords<NoteEntry>(map, "trashNotes");
    s.events = jsonfield::requiredRecords<ScheduleEvent>(map, "events");
    QStringList categories;
    // A missing list is passed on as an empty one, so normalizeScheduleCategories decides the
    // result in that case too.
    if (const Json* list = jsonfield::optionalList(map, "scheduleCategories")) {
        for (const Json& item : *list) {
            categories.append(jsonfield::textForm(item));
        }
    }
    s.scheduleCategories = normalizeScheduleCategories(categories);
    return s;
}

WorkspaceState WorkspaceState::copyWith(const WorkspaceStateChanges& c) const {
    // Fields that have no counterpart in the change set, such as the load errors, carry over
    // through this copy. Since the repair in fromJson does not run here, a caller that removes a
    // selected record should pass the new active id in the same change set.
    WorkspaceState s = *this;
    assignIf(s.route, c.route);
    assignIf(s.routeOrder, c.routeOrder);
    assignIf(s.hiddenPrimaryRoutes, c.hiddenPrimaryRoutes);
    assignIf(s.activeWorkspaceId, c.activeWorkspaceId);
    assignIf(s.activeBoardId, c.activeBoardId);
    assignIf(s.activeItToolCategoryId, c.activeItToolCategoryId);
    assignIf(s.activeItToolId, c.activeItToolId);
    assignIf(s.activeCanvasWorkspaceId, c.activeCanvasWorkspaceId);
    assignIf(s.activeCanvasId, c.activeCanvasId);
    assignIf(s.activeNavSpaceId, c.activeNavSpaceId);
    assignIf(s.activePasswordVaultId, c.activePasswordVaultId);
    assignIf(s.activePasswordEntryId, c.activePasswordEntryId);
    assignIf(s.activeNoteId, c.activeNoteId);
    assignIf(s.activeFolderId, c.activeFolderId);
    assignIf(s.openFolders, c.openFolders);
    assignIf(s.storage, c.storage);
    assignIf(s.preferences, c.preferences);
    assignIf(s.workspaces, c.workspaces);
    assignIf(s.navSpaces, c.navSpaces);
    assignIf(s.passwordVaults, c.passwordVaults);
    assignIf(s.folders, c.folders);
    assignIf(s.notes, c.notes);
    assignIf(s.trashFolders, c.trashFolders);
    assignIf(s.trashNotes, c.trashNotes);
    assignIf(s.events, c.events);
    assignIf(s.scheduleCategories, c.scheduleCategories);
    assignIf(s.navCategories, c.navCategories);
    assignIf(s.itToolCategories, c.itToolCategories);
    assignIf(s.passwordEntries, c.passwordEntries);
    assignIf(s.canvasWorkspaces, c.canvasWorkspaces);
    // The optional wraps a pointer that may itself be null: an engaged null drops the unlock from
    // the new snapshot, while an empty optional keeps it. Older snapshots still hold their own
    // reference.
    assignIf(s.passwordsUnlock, c.passwordsUnlock);
    return s;
}

// Flattens the spaces into one list of copies, so editing the result does not change the snapshot.
// With spaces of 2 and 3 boards, index 2 is the first board of the second space.
QList<TaskBoard> WorkspaceState::boards() const {
    QList<TaskBoard> out;
    for (const TaskWorkspace& w : workspaces) {
        out.append(w.boards);
    }
    return out;
}

// Uses the same helper as fromJson, so the list matches the one the active route was checked
// against on load.
RouteList WorkspaceState::visibleRouteOrder() const { return buildVisiblePrimaryRoutes(routeOrder, hiddenPrimaryRoutes); }

}  // namespace vantory
