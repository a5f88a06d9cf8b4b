#pragma once

#include "workspace/workspace_state.h"
#include "workspace/workspace_store.h"
#include "workspace/workspace_store_writer.h"

#include <QObject>
#include <QSet>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

namespace vantory {

// Each module's actions; a caller includes the header of the module it calls.
class WorkspaceControllerBoardsActions;
class WorkspaceControllerNotesActions;
class WorkspaceControllerScheduleActions;
class WorkspaceControllerNavigatorActions;
class WorkspaceControllerItToolsActions;
class WorkspaceControllerPasswordsActions;
class WorkspaceControllerCanvasesActions;

// The single owner of the current WorkspaceState and the only way pages change it. Every
// change replaces the state, emits changed() synchronously and, for state-first changes,
// schedules one persist on the next event-loop turn: several changes in one turn give one
// write of the newest state, persists never overlap, and they always go to the root this
// controller loaded, never to another.
//
// Persists run on the controller's writer thread with a snapshot of the state; each store's
// result comes back as a queued call. A persist still waiting there when a newer one is
// dispatched is dropped for it. Everything else that touches the files does so on the UI
// thread after waiting for the writer: boundRoot() and requireBoundRoot() wait, so an
// operation never meets a save half done.
class WorkspaceController : public QObject {
    Q_OBJECT

public:
    explicit WorkspaceController(QObject* parent = nullptr);
    // Writes a change that is still waiting for its persist, so nothing is lost on disposal.
    ~WorkspaceController() override;

    const WorkspaceState& state() const { return m_state; }
    bool isLoaded() const { return m_loaded; }
    // The data root this controller reads and writes; none until a valid root was loaded.
    // Waits for the saves already handed to the writer, since the caller is about to use it.
    const std::optional<QString>& boundRoot() const {
        waitForWriter();
        return m_root;
    }
    // The same without waiting, for callers that only name the root (a keyring key, a check that
    // one is bound) and touch none of its files.
    const std::optional<QString>& boundRootPath() const { return m_root; }

    // Reads the workspace once; throws on failure. Without a valid configured root the state
    // stays the seed and nothing is written anywhere.
    void load();
    // The same with a read done elsewhere (WorkspaceStore::read or readRoot); none keeps the seed.
    // `memory` is what that read filled: the controller keeps it for its writes, which then cost
    // what changed from the first one on. Without it the first write compares with the files.
    void loadFrom(std::optional<WorkspaceState> read, std::unique_ptr<WorkspaceStoreMemory> memory = {});
    // Writes the current state now, after the saves handed to the writer, every store it can,
    // and reports what failed: a store's failure is logged ("[persist] ") and announced
    // through persistFailed when it starts, once until that store is saved again. Nothing
    // without a bound root.
    QList<WorkspaceStoreFailure> writeNow();
    // Waits until the writer has run every save handed to it (before a data-root switch, a
    // quit, or anything that reads the files).
    void waitForWriter() const;
    // writeNow, then throws the first failure (before a data-root switch or an installer).
    void persist();
    // Runs a persist the last change scheduled now, for an action that must not report success
    // over a failed save: "保存失败：" + the error of `store`'s write, or empty when it was saved.
    QString persistNowFailureOf(const QString& store);

    // Operations that touch the disk refuse without a bound, valid root: none is guessed.
    static const QString kNoRootMessage;
    // How long after a load its freed scratch is handed back to the system.
    static constexpr int kTrimAfterLoadMs = 1000;
    // The bound root, or a StorageError saying kNoRootMessage.
    const QString& requireBoundRoot() const;
    void notifyAndPersist();
    void notifyOnly();
    // A persist is scheduled, or running on the writer and not yet reported back.
    bool hasPendingPersist() const { return m_persistScheduled || m_reportedPersist < m_dispatchedPersist; }
    // A persist is scheduled and not yet handed to the writer.
    bool persistScheduled() const { return m_persistScheduled; }

    void setRoute(WorkspaceRoute route);
    void reorderPrimaryRoutes(int target, int source);
    void setPrimaryRouteVisibility(WorkspaceRoute route, bool visible);

    // Each module's operations, sharing this controller's state, notification and persist.
    WorkspaceControllerBoardsActions& boards() { return *m_boards; }
    WorkspaceControllerNotesActions& notes() { return *m_notes; }
    WorkspaceControllerScheduleActions& schedule() { return *m_schedule; }
    WorkspaceControllerNavigatorActions& navigator() { return *m_navigator; }
    WorkspaceControllerItToolsActions& itTools() { return *m_itTools; }
    WorkspaceControllerPasswordsActions& passwords() { return *m_passwords; }
    WorkspaceControllerCanvasesActions& canvases() { return *m_canvases; }

    void reloadBoardsFromStorage();
    void reloadCanvasesFromStorage(const std::optional<QString>& preferredCanvasWorkspaceId = std::nullopt,
                                   const std::optional<QString>& preferredCanvasId = std::nullopt,
                                   bool notify = false);

    static QString resolveNextActiveWorkspaceId(const QList<TaskWorkspace>& spaces, const QString& preferred);
    static QString resolveNextActiveBoardId(const QList<TaskWorkspace>& spaces, const QString& preferredBoard,
                                            const QString& spaceId);
    QString resolveNextActiveCanvasWorkspaceId(const QList<CanvasWorkspace>& spaces,
                                               const std::optional<QString>& preferred) const;
    QString resolveNextActiveCanvasId(const QList<CanvasWorkspace>& spaces, const std::optional<QString>& preferred,
                                      const QString& spaceId) const;

signals:
    void changed();
    // A store's save started failing (message names the file relative to the data root); it is
    // not announced again until that store has been saved.
    void persistFailed(const QString& message);

protected:
    friend class WorkspaceControllerBoardsActions;
    bool event(QEvent* event) override;
    friend class WorkspaceControllerNotesActions;
    friend class WorkspaceControllerScheduleActions;
    friend class WorkspaceControllerNavigatorActions;
    friend class WorkspaceControllerItToolsActions;
    friend class WorkspaceControllerPasswordsActions;
    friend class WorkspaceControllerCanvasesActions;
    void setState(WorkspaceState state) { m_state = std::move(state); }

    // Runs a module's own write on the writer thread, after every save handed over before it;
    // one still waiting with the same key is dropped for it. A failure is announced like a
    // persist's, as `store`, once until a write of that store succeeds.
    void writeInBackground(const QString& store, const QString& key, std::function<void()> write);

private:
    // Schedules a persist as notifyAndPersist does; `whole` false: only the window's place
    // (route, selections) changed, and unless a change of data joins it in that turn, only its
    // settings file is written.
    void schedulePersist(bool whole);
    void runScheduledPersist();
    void dispatchPersist();
    void takePersistResult(quint64 persist, const QList<WorkspaceStoreFailure>& failures, bool whole = true);
    void reportPersistFailures(const QList<WorkspaceStoreFailure>& failures, bool whole = true);
    void takeBackgroundResult(const QString& store, const QString& failure);

    WorkspaceState m_state;
    std::optional<QString> m_root;
    bool m_loaded = false;
    bool m_persistScheduled = false;
    // The last write of the whole state left a store of records unsaved (the window's place
    // goes with every write anyway): the next write takes the whole state again, and so does
    // the end of this controller. Set by the writer.
    std::atomic_bool m_storesFailing{false};
    static bool dataStoreFailed(const QList<WorkspaceStoreFailure>& failures);
    bool m_persistWhole = false;  // the scheduled persist writes every store
    bool m_closing = false;       // in the destructor: no state change is taken in any more
    bool m_persistWaitedForFrame = false;
    QSet<QString> m_failingStores;
    QSet<QString> m_failingBackgroundStores;
    quint64 m_dispatchedPersist = 0;
    quint64 m_reportedPersist = 0;
    // What the storages remember of this controller's root; the writer's while it works.
    std::unique_ptr<WorkspaceStoreMemory> m_storeMemory;
    // Started with the first persist; the destructor ends it before anything else goes.
    std::unique_ptr<WorkspaceStoreWriter> m_writer;
    std::unique_ptr<WorkspaceControllerBoardsActions> m_boards;
    std::unique_ptr<WorkspaceControllerNotesActions> m_notes;
    std::unique_ptr<WorkspaceControllerScheduleActions> m_schedule;
    std::unique_ptr<WorkspaceControllerNavigatorActions> m_navigator;
    std::unique_ptr<WorkspaceControllerItToolsActions> m_itTools;
    std::unique_ptr<WorkspaceControllerPasswordsActions> m_passwords;
    std::unique_ptr<WorkspaceControllerCanvasesActions> m_canvases;
};

}  // namespace vantory
