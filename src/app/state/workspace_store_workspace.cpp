// Whole-workspace read and write, and the two settings files.
#include "app/state/workspace_seed.h"
#include "app/state/workspace_store.h"
#include "app/storage/schedule_storage.h"
#include "app/storage/shared_storage_helpers.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/passwords/infrastructure/passwords_storage.h"

#include <QDebug>

namespace vantory {
namespace {

const char* const kSelectionKeys[] = {
    "activeWorkspaceId",      "activeBoardId",  "activeItToolCategoryId", "activeItToolId",
    "activeCanvasWorkspaceId", "activeCanvasId", "activeNavSpaceId",       "activePasswordVaultId",
    "activeNoteId",           "activeFolderId",
};

// A settings file as a map; text that is not a JSON object is kept as a broken copy first,
// because the next write replaces it with the state's values.
Json readSettingsFile(const QString& file) {
    const Json map = StorageFs::readJsonIfExists(file);
    if (map.empty()) {
        const auto bytes = StorageFs::readFileIfExists(file);
        if (bytes && !bytes->trimmed().isEmpty()) {
            const auto parsed = tryParseJson(bytes->toStdString());
            if (!parsed || !parsed->is_object()) {
                StorageFs::keepBrokenCopy(file);
            }
        }
    }
    return map;
}

Json textItems(const Json& list) {
    Json out = Json::array();
    for (const Json& item : list) {
        if (item.is_string()) {
            out.push_back(item);
        }
    }
    return out;
}

bool isEmptyMap(const Json& map) { return !map.is_object() || map.empty(); }

// The merged state, or none when the merged map does not read back.
std::optional<WorkspaceState> mergeSettings(const WorkspaceState& state, const Json& preferences, const Json& ui) {
    if (isEmptyMap(preferences) && isEmptyMap(ui)) {
        return state;
    }
    // The task spaces and the events are the bulk of the state, and no setting depends on them
    // (the selection keys are always present), so they stay out of the round trip.
    const WorkspaceState light = state.copyWith({.workspaces = QList<TaskWorkspace>(),
                                                 .notes = QList<NoteEntry>(),
                                                 .trashNotes = QList<NoteEntry>(),
                                                 .events = QList<ScheduleEvent>()});
    Json json = light.toJson();
    if (!isEmptyMap(preferences)) {
        json["preferences"] = preferences;
    }
    if (!isEmptyMap(ui)) {
        WorkspaceStore::mergeUiStateIntoJson(json, ui);
    }
    try {
        return WorkspaceState::fromJson(json).copyWith(
            {.workspaces = state.workspaces, .notes = state.notes, .trashNotes = state.trashNotes, .events = state.events});
    } catch (const std::exception& error) {
        qDebug().noquote() << "[settings] stored settings ignored:" << error.what();
        return std::nullopt;
    }
}

}  // namespace

QString WorkspaceStore::settingsPreferencesFile(const QString& root) {
    return join(join(root, QStringLiteral("settings")), QStringLiteral("preferences.json"));
}

QString WorkspaceStore::settingsUiStateFile(const QString& root) {
    return join(join(root, QStringLiteral("settings")), QStringLiteral("ui_state.json"));
}

Json WorkspaceStore::uiStateJson(const WorkspaceState& state) {
    Json hidden = Json::array();
    for (WorkspaceRoute route : state.routeOrder) {
        if (state.hiddenPrimaryRoutes.contains(route)) {
            hidden.push_back(toStdString(routeName(route)));
        }
    }
    Json order = Json::array();
    for (WorkspaceRoute route : state.routeOrder) {
        order.push_back(toStdString(routeName(route)));
    }
    Json j = Json::object();
    j["route"] = toStdString(routeName(state.route));
    j["routeOrder"] = std::move(order);
    j["hiddenPrimaryRoutes"] = std::move(hidden);
    j["activeWorkspaceId"] = jsonString(state.activeWorkspaceId);
    j["activeBoardId"] = jsonString(state.activeBoardId);
    j["activeItToolCategoryId"] = jsonString(state.activeItToolCategoryId);
    j["activeItToolId"] = jsonString(state.activeItToolId);
    j["activeCanvasWorkspaceId"] = jsonString(state.activeCanvasWorkspaceId);
    j["activeCanvasId"] = jsonString(state.activeCanvasId);
    j["activeNavSpaceId"] = jsonString(state.activeNavSpaceId);
    j["activePasswordVaultId"] = jsonString(state.activePasswordVaultId);
    j["activeNoteId"] = jsonString(state.activeNoteId);
    j["activeFolderId"] = jsonString(state.activeFolderId);
    j["openFolders"] = jsonStringList(state.openFolders);
    return j;
}

void WorkspaceStore::mergeUiStateIntoJson(Json& json, const Json& ui) {
    if (!ui.is_object()) {
        return;
    }
    if (auto it = ui.find("route"); it != ui.end() && it->is_string()) {
        if (routeFromExactName(toQString(it->get_ref<const std::string&>()))) {
            json["route"] = *it;
        }
    }
    for (const char* key : {"routeOrder", "hiddenPrimaryRoutes", "openFolders"}) {
        if (auto it = ui.find(key); it != ui.end() && it->is_array()) {
            json[key] = textItems(*it);
        }
    }
    for (const char* key : kSelectionKeys) {
        if (auto it = ui.find(key); it != ui.end() && it->is_string()) {
            json[key] = *it;
        }
    }
}

WorkspaceState WorkspaceStore::restoreSettingsState(const WorkspaceState& state, const Json& preferences,
                                                    const Json& ui) {
    return mergeSettings(state, preferences, ui).value_or(state);
}

namespace {

// A navigator that cannot be listed must not keep the other modules from loading.
NavigationSnapshot readNavigationOrEmpty(const QString& root) {
    try {
        return NavigationModuleStorage::read(root);
    } catch (const std::exception& error) {
        qWarning().noquote() << "[navigator]" << error.what();
        return {NavigationModuleStorage::normalizedSpaces({}, {}), {}};
    }
}

}  // namespace

std::optional<WorkspaceState> WorkspaceStore::read() {
    const std::optional<QString> root = validConfiguredRootPath();
    if (!root) {
        return std::nullopt;
    }
    return readRoot(*root);
}

WorkspaceState WorkspaceStore::readRoot(const QString& rootPath) {
    const std::optional<QString> root = rootPath;
    const WorkspaceState base = WorkspaceSeed::build().copyWith({.storage = defaultStorageProfile(*root)});
    const QList<TaskWorkspace> workspaces = BoardsModuleStorage::read(*root, base.workspaces);
    const QList<ScheduleEvent> events = ScheduleModuleStorage::read(*root, base.events);
    const QStringList categories = ScheduleModuleStorage::readCategories(*root, base.scheduleCategories);
    const PasswordStoreContents passwords =
        PasswordsModuleStorage::read(*root, base.passwordEntries, base.passwordVaults);
    const QList<CanvasWorkspace> canvases = CanvasesModuleStorage::read(*root, base.canvasWorkspaces);
    notes::NotesModuleStorage::repairInterruptedMoves(*root);
    const notes::NotesSnapshot notes = notes::NotesModuleStorage::read(*root);
    const NavigationSnapshot navigation = readNavigationOrEmpty(*root);

    const WorkspaceState state = base.copyWith({
        .storage = defaultStorageProfile(*root),
        .workspaces = workspaces,
        .navSpaces = navigation.spaces,
        .passwordVaults = passwords.vaults,
        .folders = notes.folders,
        .notes = notes.notes,
        .trashFolders = notes.trashFolders,
        .trashNotes = notes.trashNotes,
        .events = events,
        .scheduleCategories = categories,
        .navCategories = navigation.categories,
        .passwordEntries = passwords.entries,
        .canvasWorkspaces = canvases,
    });

    const QString preferencesFile = settingsPreferencesFile(*root);
    const QString uiFile = settingsUiStateFile(*root);
    const Json preferences = readSettingsFile(preferencesFile);
    const Json ui = readSettingsFile(uiFile);
    if (auto restored = mergeSettings(state, preferences, ui)) {
        return *restored;
    }
    // The next write replaces unusable settings with the state's values; keep what was there.
    if (!mergeSettings(state, preferences, Json::object())) {
        StorageFs::keepBrokenCopy(preferencesFile);
    }
    if (!mergeSettings(state, Json::object(), ui)) {
        StorageFs::keepBrokenCopy(uiFile);
    }
    return state;
}

void WorkspaceStore::write(const WorkspaceState& state, const QString& root) {
    BoardsModuleStorage::write(root, state.workspaces);
    ScheduleModuleStorage::write(root, state.events);
    ScheduleModuleStorage::writeCategories(root, state.scheduleCategories);
    PasswordsModuleStorage::write(root, state.passwordVaults, state.passwordEntries, state.passwordsUnlock.get());
    CanvasesModuleStorage::write(root, state.canvasWorkspaces);
    StorageFs::writeJsonIfChanged(settingsPreferencesFile(root), state.preferences.toJson());
    StorageFs::writeJsonIfChanged(settingsUiStateFile(root), uiStateJson(state));
}

}  // namespace vantory
