#pragma once

#include "features/canvases/domain/canvas_models.h"
#include "features/ittools/domain/it_tool_models.h"
#include "features/navigator/domain/nav_models.h"
#include "features/notes/domain/note_models.h"
#include "features/passwords/domain/password_models.h"
#include "core/records/profile_models.h"
#include "core/records/routes.h"
#include "features/schedule/domain/schedule_models.h"
#include "core/records/task_models.h"
#include "core/support/json.h"

#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

namespace vantory {

struct WorkspaceStateChanges;

// The one immutable snapshot of the workspace. Lists are implicitly shared between snapshots;
// a change builds a new snapshot with copyWith and never edits one in place.
struct WorkspaceState {
    WorkspaceRoute route = WorkspaceRoute::overview;
    RouteList routeOrder;
    RouteList hiddenPrimaryRoutes;  // an ordered set
    QString activeWorkspaceId;
    QString activeBoardId;
    QString activeItToolCategoryId;
    QString activeItToolId;
    QString activeCanvasWorkspaceId;
    QString activeCanvasId;
    QString activeNavSpaceId;
    QString activePasswordVaultId;
    QString activePasswordEntryId;
    QString activeNoteId;
    QString activeFolderId;
    QStringList openFolders;  // an ordered set
    StorageProfile storage;
    UserProfile profile;
    SecurityProfile security;
    PreferenceProfile preferences;
    QList<DeviceSession> sessions;
    QList<ActivityEntry> activities;
    QList<TaskWorkspace> workspaces;
    QList<NavSpace> navSpaces;
    QList<PasswordVault> passwordVaults;
    QList<NoteFolder> folders;
    QList<NoteEntry> notes;
    QList<NoteFolder> trashFolders;
    QList<NoteEntry> trashNotes;
    QList<ScheduleEvent> events;
    QStringList scheduleCategories;
    QList<NavCategory> navCategories;
    QList<ITToolCategory> itToolCategories;
    QList<PasswordEntry> passwordEntries;
    QList<CanvasWorkspace> canvasWorkspaces;
    // Set while the passwords module is unlocked; passwordEntries were read under it.
    std::shared_ptr<const PasswordsUnlock> passwordsUnlock;
    // Stores that could not be read at load (WorkspaceStoreNames), each with its error naming
    // the file relative to the data root. Such a store's part of the state is empty and is
    // never written over the file; the other stores load and save as usual.
    QMap<QString, QString> storeLoadErrors;
    // Link files the last navigator read skipped, relative to the data root, each with its reason.
    QStringList navUnreadableFiles;
    // Spaces, boards and tasks the last boards read skipped, each naming its file relative to
    // the data root with the reason. They stay on disk as they are.
    QStringList boardsUnreadableFiles;
    // Schedule files the load could not take as they are, each naming the file and the broken
    // copy kept of it relative to the data root, with the reason. Each file stays as it is
    // until the user changes what it holds.
    QStringList scheduleUnreadableFiles;

    Json toJson() const;
    // Repairs routes and selections; throws JsonTypeError on malformed input.
    static WorkspaceState fromJson(const Json& map);
    // Stores what it is given without checks; profile, security, sessions and activities are kept.
    WorkspaceState copyWith(const WorkspaceStateChanges& changes) const;

    // Every board of every task space, in order.
    QList<TaskBoard> boards() const;
    RouteList visibleRouteOrder() const;
};

struct WorkspaceStateChanges {
    std::optional<WorkspaceRoute> route;
    std::optional<RouteList> routeOrder;
    std::optional<RouteList> hiddenPrimaryRoutes;
    std::optional<QString> activeWorkspaceId;
    std::optional<QString> activeBoardId;
    std::optional<QString> activeItToolCategoryId;
    std::optional<QString> activeItToolId;
    std::optional<QString> activeCanvasWorkspaceId;
    std::optional<QString> activeCanvasId;
    std::optional<QString> activeNavSpaceId;
    std::optional<QString> activePasswordVaultId;
    std::optional<QString> activePasswordEntryId;
    std::optional<QString> activeNoteId;
    std::optional<QString> activeFolderId;
    std::optional<QStringList> openFolders;
    std::optional<StorageProfile> storage;
    std::optional<PreferenceProfile> preferences;
    std::optional<QList<TaskWorkspace>> workspaces;
    std::optional<QList<NavSpace>> navSpaces;
    std::optional<QList<PasswordVault>> passwordVaults;
    std::optional<QList<NoteFolder>> folders;
    std::optional<QList<NoteEntry>> notes;
    std::optional<QList<NoteFolder>> trashFolders;
    std::optional<QList<NoteEntry>> trashNotes;
    std::optional<QList<ScheduleEvent>> events;
    std::optional<QStringList> scheduleCategories;
    std::optional<QList<NavCategory>> navCategories;
    std::optional<QList<ITToolCategory>> itToolCategories;
    std::optional<QList<PasswordEntry>> passwordEntries;
    std::optional<QList<CanvasWorkspace>> canvasWorkspaces;
    std::optional<std::shared_ptr<const PasswordsUnlock>> passwordsUnlock;
};

// The id of the navigator space that stands in when a state has none.
inline constexpr char16_t kDefaultNavSpaceId[] = u"nav-space-default";

}  // namespace vantory
