#pragma once

#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"

#include "core/records/profile_models.h"
#include "workspace/workspace_state.h"
#include "core/support/clock.h"
#include "core/support/json.h"

#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantory {

class BoardsTreeMemory;
class CanvasesFilesMemory;
class PasswordVaultsMemory;
class ScheduleFilesMemory;

// The stores the whole-workspace read and write handle one by one: one store's failure never
// keeps another from being read or written.
namespace WorkspaceStoreNames {
inline const QString boards = QStringLiteral("boards");
inline const QString events = QStringLiteral("events");
inline const QString scheduleCategories = QStringLiteral("scheduleCategories");
inline const QString passwords = QStringLiteral("passwords");
inline const QString canvases = QStringLiteral("canvases");
inline const QString notes = QStringLiteral("notes");
inline const QString navigator = QStringLiteral("navigator");
inline const QString preferences = QStringLiteral("preferences");
inline const QString uiState = QStringLiteral("uiState");
}  // namespace WorkspaceStoreNames

// A store whose read or write failed; message names the file relative to the data root.
struct WorkspaceStoreFailure {
    QString store;
    QString message;
};

// What the module storages remember of one data root's files between a read and the writes
// after it, so that a write costs what changed: the boards tree as last read or written, what
// each schedule file last held, what each drawing's pair of files was last written with, and
// which skipped links were logged. It belongs to the controller of that root and goes with it:
// a data-root switch builds a new controller, which starts with no memory. Used by one thread
// at a time (the read, then the controller's writer, or the UI thread after waiting for
// the writer); each module's part by itself, so that the stores may be read side by side.
class WorkspaceStoreMemory {
public:
    WorkspaceStoreMemory();
    ~WorkspaceStoreMemory();
    WorkspaceStoreMemory(const WorkspaceStoreMemory&) = delete;
    WorkspaceStoreMemory& operator=(const WorkspaceStoreMemory&) = delete;

    BoardsTreeMemory& boards() { return *m_boards; }
    ScheduleFilesMemory& schedule() { return *m_schedule; }
    CanvasesFilesMemory& canvases() { return *m_canvases; }
    PasswordVaultsMemory& passwords() { return *m_passwords; }
    StorageFs::SkippedLinkLog& skippedLinks() { return m_skippedLinks; }

private:
    std::unique_ptr<BoardsTreeMemory> m_boards;
    std::unique_ptr<ScheduleFilesMemory> m_schedule;
    std::unique_ptr<CanvasesFilesMemory> m_canvases;
    std::unique_ptr<PasswordVaultsMemory> m_passwords;
    StorageFs::SkippedLinkLog m_skippedLinks;
};

// The launcher configuration, the data root's structure and the path rules that every storage
// uses. All operations are static and synchronous; failures throw StorageError, and a key of
// the wrong kind in the launcher configuration throws JsonTypeError.
class WorkspaceStore {
public:
    WorkspaceStore() = delete;

    // --- paths and files -------------------------------------------------------------------

    // See PathUtils: every path under the data root is joined this way.
    static QString join(const QString& base, const QString& part) { return PathUtils::join(base, part); }
    static QString trimTrailingSeparators(const QString& path) { return PathUtils::trimTrailingSeparators(path); }
    // Replaces the file's content (UTF-8) atomically through a temp file beside it.
    static void writeTextFile(const QString& file, const QString& text);
    // The map in the two-space encoding, through writeTextFile.
    static void writeJsonFile(const QString& file, const Json& map);

    // --- launcher configuration ------------------------------------------------------------

    static QString launcherConfigFile();
    // The configuration object. Missing, blank or non-object content reads as an empty map;
    // text that is not JSON is first kept as a broken copy beside the file, then reads as an
    // empty map too, so start-up can still reach root selection.
    static Json readLauncherConfigJson();
    // Set by the last readLauncherConfigJson that met a file it could not use: where the
    // broken copy was kept, and the rootPath that could still be found in its text.
    struct LauncherConfigDamage {
        QString brokenCopy;
        std::optional<QString> recoveredRootPath;
    };
    static std::optional<LauncherConfigDamage> launcherConfigDamage();
    static void writeLauncherConfigJson(const Json& map);

    static std::optional<QString> configuredRootPath();
    static std::optional<QString> configuredRootBookmarkBase64();
    static std::optional<QString> configuredUpdateManifestUrl();
    // Parsed leniently; a text with "Z" or an offset is a UTC instant, one without is local.
    static std::optional<IsoDateTime> configuredLastUpdateCheckAt();

    // Sets rootPath and the bookmark (removed when blank) and remembers the root.
    static void writeConfiguredRoot(const QString& normalizedRoot, const std::optional<QString>& bookmark);
    static void configureUpdateManifestUrl(const std::optional<QString>& url);
    static void recordLastUpdateCheckAt(std::int64_t epochMicros);

    // --- data root -------------------------------------------------------------------------

    static QString suggestedRootPath();
    // Without quotes, surrounding blanks and trailing separators; blank gives the suggested root.
    static QString normalizeRootPath(const QString& path);
    // root.meta.json and every module folder but passwords must exist.
    static bool isRootStructurallyValid(const QString& root);
    static std::optional<QString> validConfiguredRootPath();
    // validConfiguredRootPath without a trace: none too where the configuration is damaged (no
    // broken copy is kept) or holds a folder bookmark, which start-up restores first.
    static std::optional<QString> quietlyConfiguredRootPath();
    // Creates what is missing; an existing root.meta.json is left as it is.
    static void ensureRootStructure(const QString& root);
    // Sets up the root and records it in the launcher configuration.
    static void configureRoot(const QString& root, const std::optional<QString>& bookmark);
    // Records the root without touching it.
    static void saveConfiguredRootAccess(const QString& root, const std::optional<QString>& bookmark);

    // The data root description: root, else the suggested one.
    static StorageProfile defaultStorageProfile(const std::optional<QString>& root = std::nullopt);

    // --- whole workspace -------------------------------------------------------------------

    // The state assembled from the seed, the module storages and the settings files of the
    // valid configured root; none (and nothing read or written) without one.
    static std::optional<WorkspaceState> read(WorkspaceStoreMemory* memory = nullptr);
    // The same for `root`, which the caller has found valid; touches no shared state, so it may
    // run off the UI thread. The stores are read side by side on the global thread pool (one
    // after another while a storage test hook is installed, so that its count of file-system
    // steps stays the same from run to run). A store that cannot be read is recorded in the
    // state's storeLoadErrors and left empty; the others are read. Leftovers of a kill (temp
    // files, half-deleted folders) in the root's folders are finished first. `memory`, when
    // given, is filled for the writes that follow.
    static WorkspaceState readRoot(const QString& root, WorkspaceStoreMemory* memory = nullptr);
    // Writes the state's stored parts into `root`: boards, schedule, passwords, canvases, then
    // the two settings files when they changed. Every store is tried, whatever failed before
    // it; a store that failed to load is not written. Returns the failures, in that order.
    // Without the memory of the last read or write, the stores compare with the files.
    static QList<WorkspaceStoreFailure> write(const WorkspaceState& state, const QString& root,
                                              WorkspaceStoreMemory* memory = nullptr);
    // Only the settings file of the window's place (route, selections), when it changed; not
    // written when it failed to load. Returns its failure, if any.
    static QList<WorkspaceStoreFailure> writeUiState(const WorkspaceState& state, const QString& root);
    // The error as a user reads it: the file relative to root first.
    static QString describeStoreFailure(const QString& root, const QString& store, const std::exception& error);

    static QString settingsPreferencesFile(const QString& root);
    static QString settingsUiStateFile(const QString& root);
    static Json uiStateJson(const WorkspaceState& state);
    // The state with the stored preferences and selections merged in; the state unchanged
    // when both maps are empty or when the merged map does not read back.
    static WorkspaceState restoreSettingsState(const WorkspaceState& state, const Json& preferences, const Json& ui);
    static void mergeUiStateIntoJson(Json& json, const Json& ui);
};

}  // namespace vantory
