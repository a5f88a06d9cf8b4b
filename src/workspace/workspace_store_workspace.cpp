// Whole-workspace read and write, and the two settings files.
#include "workspace/workspace_seed.h"
#include "workspace/workspace_store.h"
#include "features/schedule/infrastructure/schedule_storage.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/storage/side_by_side.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/passwords/infrastructure/passwords_storage.h"

#include <QDebug>

#include <cstring>
#include <functional>
#include <vector>

#include <sys/stat.h>

namespace vantory {
namespace {

const char* const kSelectionKeys[] = {
    "activeWorkspaceId",      "activeBoardId",  "activeItToolCategoryId", "activeItToolId",
    "activeCanvasWorkspaceId", "activeCanvasId", "activeNavSpaceId",       "activePasswordVaultId",
    "activeNoteId",           "activeFolderId",
};

// A settings file as a map. A link counts as missing (the write replaces the link, never its
// target); text that is not a JSON object is kept as a broken copy first, because the next
// write replaces it with the state's values. A file that cannot be read at all throws.
Json readSettingsFile(const QString& file) {
    StorageFs::JsonFileRead read = StorageFs::readTreeJsonObject(file);
    if (read.unusable) {
        qDebug().noquote() << "[settings] unreadable file kept as" << StorageFs::keepBrokenCopy(file);
    }
    return std::move(read.map);
}

// Whether a value in ui_state.json has a type its key never takes; such a value is dropped on
// the next write, so the file is kept first.
bool hasWrongTypedUiValue(const Json& ui) {
    const auto wrong = [&ui](const char* key, bool (Json::*isRight)() const noexcept) {
        const auto it = ui.find(key);
        return it != ui.end() && !((*it).*isRight)();
    };
    if (wrong("route", &Json::is_string)) {
        return true;
    }
    for (const char* key : {"routeOrder", "hiddenPrimaryRoutes", "openFolders"}) {
        if (wrong(key, &Json::is_array)) {
            return true;
        }
    }
    for (const char* key : kSelectionKeys) {
        if (wrong(key, &Json::is_string)) {
            return true;
        }
    }
    return false;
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

// The merged state, or none when the merged map does not read back. Only what the settings
// files hold (preferences, route, order, selections, open folders) is taken from the round trip;
// the records and what the read found unreadable (storeLoadErrors, navUnreadableFiles,
// boardsUnreadableFiles, scheduleUnreadableFiles, a damaged drawing) have no JSON form and are kept from `state` as they are.
std::optional<WorkspaceState> mergeSettings(const WorkspaceState& state, const Json& preferences, const Json& ui) {
    if (isEmptyMap(preferences) && isEmptyMap(ui)) {
        return state;
    }
    // The task spaces, the notes, the events and the links are the bulk of the state, and no
    // setting depends on them (the selection keys are always present; a missing navigator space
    // is made from the categories' ids, not their links), so they stay out of the round trip.
    QList<NavCategory> categories = state.navCategories;
    for (NavCategory& category : categories) {
        category.items.clear();
    }
    const WorkspaceState light = state.copyWith({.workspaces = QList<TaskWorkspace>(),
                                                 .notes = QList<NoteEntry>(),
                                                 .trashNotes = QList<NoteEntry>(),
                                                 .events = QList<ScheduleEvent>(),
                                                 .navCategories = categories});
    Json json = light.toJson();
    if (!isEmptyMap(preferences)) {
        json["preferences"] = preferences;
    }
    if (!isEmptyMap(ui)) {
        WorkspaceStore::mergeUiStateIntoJson(json, ui);
    }
    try {
        const WorkspaceState merged = WorkspaceState::fromJson(json);
        return state.copyWith({.route = merged.route,
                               .routeOrder = merged.routeOrder,
                               .hiddenPrimaryRoutes = merged.hiddenPrimaryRoutes,
                               .activeWorkspaceId = merged.activeWorkspaceId,
                               .activeBoardId = merged.activeBoardId,
                               .activeItToolCategoryId = merged.activeItToolCategoryId,
                               .activeItToolId = merged.activeItToolId,
                               .activeCanvasWorkspaceId = merged.activeCanvasWorkspaceId,
                               .activeCanvasId = merged.activeCanvasId,
                               .activeNavSpaceId = merged.activeNavSpaceId,
                               .activePasswordVaultId = merged.activePasswordVaultId,
                               .activePasswordEntryId = merged.activePasswordEntryId,
                               .activeNoteId = merged.activeNoteId,
                               .activeFolderId = merged.activeFolderId,
                               .openFolders = merged.openFolders,
                               .preferences = merged.preferences});
    } catch (const std::exception& error) {
        qDebug().noquote() << "[settings] stored settings ignored:" << error.what();
        return std::nullopt;
    }
}

}  // namespace

WorkspaceStoreMemory::WorkspaceStoreMemory()
    : m_boards(std::make_unique<BoardsTreeMemory>()),
      m_schedule(std::make_unique<ScheduleFilesMemory>()),
      m_canvases(std::make_unique<CanvasesFilesMemory>()),
      m_passwords(std::make_unique<PasswordVaultsMemory>()) {}

WorkspaceStoreMemory::~WorkspaceStoreMemory() = default;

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

// Where each store lives, relative to the data root, for errors that carry no path.
QString storeLocation(const QString& store) {
    namespace names = WorkspaceStoreNames;
    if (store == names::events) return QStringLiteral("schedule/events.json");
    if (store == names::scheduleCategories) return QStringLiteral("schedule/categories.json");
    if (store == names::preferences) return QStringLiteral("settings/preferences.json");
    if (store == names::uiState) return QStringLiteral("settings/ui_state.json");
    if (store == names::navigator) return QStringLiteral("navigation");
    return store;  // boards, passwords, canvases, notes: the module's folder
}

// A kill may leave `<name>.<µs>.tmp` files and hidden `.deleting-…`/`.creating-…` folders
// behind in any folder a store writes to; they are finished before anything is read.
void finishLeftovers(const QString& root) {
    static const char* const folders[] = {"",          "boards",   "canvases", "notes",           "schedule",
                                          "navigation", "settings", "passwords", "passwords/secure"};
    for (const char* folder : folders) {
        const QString dir = *folder ? WorkspaceStore::join(root, QLatin1String(folder)) : root;
        if (StorageFs::stampOf(dir).type != S_IFDIR && *folder) {
            continue;  // missing, or a link, which is never entered
        }
        try {
            StorageFs::cleanLeftovers(dir);
        } catch (const StorageError& error) {
            qWarning().noquote() << "[load] leftovers not finished:" << error.what();
        }
    }
}

// Reads one store. A file of it that cannot be read or decoded is recorded under the store's
// name and gives `empty`, so the other stores still load; any other failure (the root cannot
// be written, for one) fails the whole read. `anyFailure` confines every failure.
template <typename T>
T readStore(const QString& root, const QString& store, QMap<QString, QString>& errors, const std::function<T()>& read,
            T empty, bool anyFailure = false) {
    const auto confine = [&](const std::exception& error) {
        const QString message = WorkspaceStore::describeStoreFailure(root, store, error);
        qWarning().noquote() << "[load]" << message;
        errors.insert(store, message);
        return empty;
    };
    try {
        return read();
    } catch (const UnreadableFileError& error) {
        return confine(error);
    } catch (const JsonTypeError& error) {
        return confine(error);
    } catch (const std::exception& error) {
        if (!anyFailure) {
            throw;
        }
        return confine(error);
    }
}

}  // namespace

QString WorkspaceStore::describeStoreFailure(const QString& root, const QString& store, const std::exception& error) {
    const QString base = trimTrailingSeparators(root);
    if (const auto* failure = dynamic_cast<const StorageError*>(&error)) {
        QString text = failure->path().isEmpty() ? storeLocation(store)
                                                 : StorageFs::relativePathFromRoot(base, failure->path());
        text += QStringLiteral(": ") + failure->message();
        if (failure->osError() != 0) {
            text += QStringLiteral(" (%1)").arg(QString::fromLocal8Bit(std::strerror(failure->osError())));
        }
        return text;
    }
    const QString what = QString::fromUtf8(error.what());
    const QString location = storeLocation(store);
    return what.startsWith(location) ? what : location + QStringLiteral(": ") + what;
}

std::optional<WorkspaceState> WorkspaceStore::read(WorkspaceStoreMemory* memory) {
    const std::optional<QString> root = validConfiguredRootPath();
    if (!root) {
        return std::nullopt;
    }
    return readRoot(*root, memory);
}

WorkspaceState WorkspaceStore::readRoot(const QString& root, WorkspaceStoreMemory* memory) {
    namespace names = WorkspaceStoreNames;
    StorageFs::SkippedLinkLog ownLinks;
    const StorageFs::SkippedLinkScope links(memory ? &memory->skippedLinks() : &ownLinks);
    finishLeftovers(root);
    const WorkspaceState base = WorkspaceSeed::build().copyWith({.storage = defaultStorageProfile(root)});
    BoardsTreeMemory* const boardsMemory = memory ? &memory->boards() : nullptr;
    ScheduleFilesMemory* const scheduleMemory = memory ? &memory->schedule() : nullptr;

    QList<TaskWorkspace> workspaces;
    QStringList boardsSkipped;
    QStringList scheduleDamaged;
    QList<ScheduleEvent> events;
    QStringList categories;
    PasswordStoreContents passwords;
    QList<CanvasWorkspace> canvases;
    NotesSnapshot notes;
    NavigationSnapshot navigation;
    Json preferences;
    Json ui;
    const QString preferencesFile = settingsPreferencesFile(root);
    const QString uiFile = settingsUiStateFile(root);
    // The stores share no files and no memory, so they are read side by side (the boards tree,
    // the largest, spreads over the free threads itself), each with its own list of errors; the
    // lists are merged afterwards in this order.
    std::vector<QMap<QString, QString>> jobErrors(5);
    const std::vector<std::function<void()>> reads = {
        [&] {
            workspaces = readStore<QList<TaskWorkspace>>(
                root, names::boards, jobErrors[0],
                [&] { return BoardsModuleStorage::read(root, base.workspaces, boardsMemory, &boardsSkipped); }, {});
        },
        [&] {
            events = readStore<QList<ScheduleEvent>>(
                root, names::events, jobErrors[1],
                [&] { return ScheduleModuleStorage::read(root, base.events, scheduleMemory, &scheduleDamaged); }, {});
            categories = readStore<QStringList>(
                root, names::scheduleCategories, jobErrors[1],
                [&] {
                    return ScheduleModuleStorage::readCategories(root, base.scheduleCategories, scheduleMemory,
                                                                 &scheduleDamaged);
                },
                normalizeScheduleCategories(base.scheduleCategories));
        },
        [&] {
            notes = readStore<NotesSnapshot>(
                root, names::notes, jobErrors[2],
                [&] {
                    NotesModuleStorage::repairInterruptedMoves(root);
                    NotesSnapshot read = NotesModuleStorage::read(root);
                    // Assets no note refers to any more go here, beside the other stores' reads,
                    // not on the window's thread once the state is taken.
                    try {
                        NotesModuleStorage::cleanupUnreferencedAssets(root, read);
                    } catch (const std::exception& error) {
                        qWarning().noquote() << "[notes] asset clean-up at start:" << error.what();
                    }
                    return read;
                },
                {});
        },
        [&] {
            navigation = readStore<NavigationSnapshot>(
                root, names::navigator, jobErrors[3], [&] { return NavigationModuleStorage::read(root); },
                {NavigationModuleStorage::normalizedSpaces({}, {}), {}}, true);
        },
        [&] {
            passwords = readStore<PasswordStoreContents>(
                root, names::passwords, jobErrors[4],
                [&] {
                    return PasswordsModuleStorage::read(root, base.passwordEntries, base.passwordVaults,
                                                        memory ? &memory->passwords() : nullptr);
                },
                {});
            canvases = readStore<QList<CanvasWorkspace>>(
                root, names::canvases, jobErrors[4],
                [&] { return CanvasesModuleStorage::read(root, base.canvasWorkspaces); }, {});
            preferences = readStore<Json>(root, names::preferences, jobErrors[4],
                                          [&] { return readSettingsFile(preferencesFile); }, Json::object());
            ui = readStore<Json>(root, names::uiState, jobErrors[4], [&] { return readSettingsFile(uiFile); },
                                 Json::object());
        },
    };
    runSideBySide(reads.size(), [&reads](std::size_t i) { reads[i](); });
    QMap<QString, QString> errors;
    for (const QMap<QString, QString>& found : jobErrors) {
        errors.insert(found);
    }

    WorkspaceState state = base.copyWith({
        .storage = defaultStorageProfile(root),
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

    if (!errors.contains(names::uiState) && hasWrongTypedUiValue(ui)) {
        qDebug().noquote() << "[settings] values of the wrong type, original kept as" << StorageFs::keepBrokenCopy(uiFile);
    }
    state.storeLoadErrors = errors;
    state.navUnreadableFiles = navigation.unreadableFiles;
    state.boardsUnreadableFiles = boardsSkipped;
    state.scheduleUnreadableFiles = scheduleDamaged;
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

namespace {

// One store's write, its failure added to `failures`. A store whose file could not be read is
// not written: what the state holds for it is not the user's data, and is not written over the
// file. Records added since are not saved, and that is said.
void writeStore(const WorkspaceState& state, const QString& root, const QString& store,
                const std::function<void()>& write, bool holdsRecords, QList<WorkspaceStoreFailure>& failures) {
    if (const auto unread = state.storeLoadErrors.constFind(store); unread != state.storeLoadErrors.cend()) {
        if (holdsRecords) {
            failures.append({store, *unread});
        }
        return;
    }
    try {
        write();
    } catch (const std::exception& error) {
        failures.append({store, WorkspaceStore::describeStoreFailure(root, store, error)});
    }
}

}  // namespace

QList<WorkspaceStoreFailure> WorkspaceStore::write(const WorkspaceState& state, const QString& root,
                                                   WorkspaceStoreMemory* memory) {
    namespace names = WorkspaceStoreNames;
    StorageFs::SkippedLinkLog ownLinks;
    const StorageFs::SkippedLinkScope links(memory ? &memory->skippedLinks() : &ownLinks);
    QList<WorkspaceStoreFailure> failures;
    const auto attempt = [&](const QString& store, const std::function<void()>& write, bool holdsRecords = false) {
        writeStore(state, root, store, write, holdsRecords, failures);
    };
    BoardsTreeMemory* const boardsMemory = memory ? &memory->boards() : nullptr;
    ScheduleFilesMemory* const scheduleMemory = memory ? &memory->schedule() : nullptr;
    CanvasesFilesMemory* const canvasesMemory = memory ? &memory->canvases() : nullptr;
    attempt(names::boards, [&] { BoardsModuleStorage::write(root, state.workspaces, boardsMemory); },
            !state.workspaces.isEmpty());
    attempt(names::events, [&] { ScheduleModuleStorage::write(root, state.events, scheduleMemory); },
            !state.events.isEmpty());
    attempt(names::scheduleCategories,
            [&] { ScheduleModuleStorage::writeCategories(root, state.scheduleCategories, scheduleMemory); });
    attempt(
        names::passwords,
        [&] {
            PasswordsModuleStorage::write(root, state.passwordVaults, state.passwordEntries,
                                          state.passwordsUnlock.get(), memory ? &memory->passwords() : nullptr);
        },
        !state.passwordVaults.isEmpty());
    attempt(names::canvases, [&] { CanvasesModuleStorage::write(root, state.canvasWorkspaces, canvasesMemory); },
            !state.canvasWorkspaces.isEmpty());
    attempt(names::preferences,
            [&] { StorageFs::writeJsonIfChanged(settingsPreferencesFile(root), state.preferences.toJson()); });
    failures += writeUiState(state, root);
    return failures;
}

QList<WorkspaceStoreFailure> WorkspaceStore::writeUiState(const WorkspaceState& state, const QString& root) {
    QList<WorkspaceStoreFailure> failures;
    writeStore(
        state, root, WorkspaceStoreNames::uiState,
        [&] { StorageFs::writeJsonIfChanged(settingsUiStateFile(root), uiStateJson(state)); }, false, failures);
    return failures;
}

}  // namespace vantory
