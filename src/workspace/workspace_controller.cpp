#include "workspace/workspace_controller.h"

#include "features/boards/actions/workspace_controller_boards.h"
#include "features/canvases/actions/workspace_controller_canvases.h"
#include "features/ittools/actions/workspace_controller_ittools.h"
#include "features/navigator/actions/workspace_controller_navigator.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/passwords/actions/workspace_controller_passwords.h"
#include "features/schedule/actions/workspace_controller_schedule.h"

#include "workspace/workspace_seed.h"
#include "workspace/workspace_store.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "core/storage/shared_storage_helpers.h"

#include <QDebug>
#include <QCoreApplication>
#include <QEvent>
#include <QThreadPool>
#include <QTimer>

#include <algorithm>
#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantory {

namespace {
const QEvent::Type kPersistEvent = static_cast<QEvent::Type>(QEvent::registerEventType());
}

WorkspaceController::WorkspaceController(QObject* parent)
    : QObject(parent),
      m_state(WorkspaceSeed::build()),
      m_storeMemory(std::make_unique<WorkspaceStoreMemory>()),
      m_boards(std::make_unique<WorkspaceControllerBoardsActions>(*this)),
      m_notes(std::make_unique<WorkspaceControllerNotesActions>(*this)),
      m_schedule(std::make_unique<WorkspaceControllerScheduleActions>(*this)),
      m_navigator(std::make_unique<WorkspaceControllerNavigatorActions>(*this)),
      m_itTools(std::make_unique<WorkspaceControllerItToolsActions>(*this)),
      m_passwords(std::make_unique<WorkspaceControllerPasswordsActions>(*this)),
      m_canvases(std::make_unique<WorkspaceControllerCanvasesActions>(*this)) {}

WorkspaceController::~WorkspaceController() {
    m_closing = true;  // the last write's findings go with this controller; the files keep them
    waitForWriter();
    if (m_persistScheduled || m_storesFailing) {
        writeNow();
    }
    // Every save handed over runs to its end, to this controller's root; the storages' memory
    // of it goes with this controller.
    m_writer.reset();
}

void WorkspaceController::load() {
    if (m_loaded) {
        return;
    }
    auto memory = std::make_unique<WorkspaceStoreMemory>();
    std::optional<WorkspaceState> read = WorkspaceStore::read(memory.get());
    loadFrom(std::move(read), std::move(memory));
}

void WorkspaceController::loadFrom(std::optional<WorkspaceState> result, std::unique_ptr<WorkspaceStoreMemory> memory) {
    if (m_loaded) {
        return;
    }
    m_loaded = true;
    if (memory) {
        m_storeMemory = std::move(memory);
    }
    if (!result) {
        // No valid root: the seed is shown and nothing is written into an unchecked folder.
        emit changed();
        return;
    }
    m_state = std::move(*result);
    m_root = m_state.storage.path;
    // The store has just read both trees; reading them again would double the start-up cost.
    // Only the selections are settled against what was read.
    const QString spaceId = resolveNextActiveWorkspaceId(m_state.workspaces, m_state.activeWorkspaceId);
    const QString boardId = resolveNextActiveBoardId(m_state.workspaces, m_state.activeBoardId, spaceId);
    const QString canvasSpaceId = resolveNextActiveCanvasWorkspaceId(m_state.canvasWorkspaces, std::nullopt);
    const QString canvasId = resolveNextActiveCanvasId(m_state.canvasWorkspaces, std::nullopt, canvasSpaceId);
    m_state = m_state.copyWith({.activeWorkspaceId = spaceId,
                                .activeBoardId = boardId,
                                .activeCanvasWorkspaceId = canvasSpaceId,
                                .activeCanvasId = canvasId,
                                .activeNavSpaceId = WorkspaceControllerNavigatorActions::resolveNextActiveSpaceId(
                                    m_state.navSpaces, std::nullopt, m_state.activeNavSpaceId)});
    m_notes->settleAfterLoad();
#if defined(__GLIBC__)
    // Reading a large root leaves much freed scratch behind (file bytes, parsed JSON, the
    // lists replaced above); handing it back keeps resident memory to what the state holds.
    // On the pool, and once the window has drawn: trimming walks every heap and gives pages
    // back one call at a time (tens of milliseconds on a large root), holding each heap's lock
    // while it does, so the window's thread would wait on its own heap, and on the other
    // core's share, while it builds and draws its first frame.
    QTimer::singleShot(kTrimAfterLoadMs, this, [] { QThreadPool::globalInstance()->start([] { malloc_trim(0); }); });
#endif
    emit changed();
}

const QString WorkspaceController::kNoRootMessage = QStringLiteral("没有可用的数据目录。");

const QString& WorkspaceController::requireBoundRoot() const {
    waitForWriter();
    if (!m_root) {
        throw StorageError(kNoRootMessage, QString());
    }
    return *m_root;
}

QList<WorkspaceStoreFailure> WorkspaceController::writeNow() {
    m_persistScheduled = false;
    m_persistWhole = false;
    if (!m_root) {
        return {};
    }
    // The writer is idle from here on (only this thread hands it work), so this write neither
    // overlaps a persist nor is overtaken by an older one.
    waitForWriter();
    const quint64 persist = ++m_dispatchedPersist;
    const QList<WorkspaceStoreFailure> failures = WorkspaceStore::write(m_state, *m_root, m_storeMemory.get());
    m_storesFailing = dataStoreFailed(failures);
    if (!m_closing) {
        m_boards->takeTasksChangedOnDisk(BoardsModuleStorage::takeTasksChangedOnDisk(m_storeMemory->boards()));
    }
    takePersistResult(persist, failures);
    return failures;
}

bool WorkspaceController::dataStoreFailed(const QList<WorkspaceStoreFailure>& failures) {
    return std::any_of(failures.cbegin(), failures.cend(), [](const WorkspaceStoreFailure& failure) {
        return failure.store != WorkspaceStoreNames::uiState;
    });
}

void WorkspaceController::waitForWriter() const {
    if (m_writer) {
        m_writer->flush();
    }
}

void WorkspaceController::dispatchPersist() {
    const bool whole = std::exchange(m_persistWhole, false);
    m_persistScheduled = false;
    if (!m_root) {
        return;
    }
    if (!m_writer) {
        m_writer = std::make_unique<WorkspaceStoreWriter>();
    }
    const quint64 persist = ++m_dispatchedPersist;
    // The state's lists are shared, not copied: the snapshot costs a few reference counts. The
    // writer is flushed before this controller goes, so `this` outlives the job. A waiting write
    // is replaced only by one of the same reach.
    m_writer->post(
        [this, persist, whole, snapshot = m_state, root = *m_root, memory = m_storeMemory.get()] {
            const QList<WorkspaceStoreFailure> failures =
                whole ? WorkspaceStore::write(snapshot, root, memory) : WorkspaceStore::writeUiState(snapshot, root);
            QList<BoardsTaskChangedOnDisk> changedOnDisk;
            if (whole) {
                m_storesFailing = dataStoreFailed(failures);
                changedOnDisk = BoardsModuleStorage::takeTasksChangedOnDisk(memory->boards());
            }
            QMetaObject::invokeMethod(
                this,
                [this, persist, failures, whole, changedOnDisk] {
                    // Taken whatever became of the persist: the files were left as another program made them.
                    m_boards->takeTasksChangedOnDisk(changedOnDisk);
                    takePersistResult(persist, failures, whole);
                },
                Qt::QueuedConnection);
        },
        whole ? QStringLiteral("persist") : QStringLiteral("persist:uiState"));
}

void WorkspaceController::takePersistResult(quint64 persist, const QList<WorkspaceStoreFailure>& failures,
                                            bool whole) {
    if (persist <= m_reportedPersist) {
        return;  // a newer write of the whole state has been reported already
    }
    m_reportedPersist = persist;
    reportPersistFailures(failures, whole);
}

void WorkspaceController::reportPersistFailures(const QList<WorkspaceStoreFailure>& failures, bool whole) {
    // Each store's failure is reported when it starts; a store that keeps failing is not
    // reported again until it has been saved once. A write of the window's place alone leaves
    // the other stores as the last whole write left them.
    QSet<QString> failing;
    if (!whole) {
        failing = m_failingStores;
        failing.remove(WorkspaceStoreNames::uiState);
    }
    const WorkspaceStoreFailure* fresh = nullptr;
    for (const WorkspaceStoreFailure& failure : failures) {
        failing.insert(failure.store);
        if (!m_failingStores.contains(failure.store)) {
            qWarning().noquote() << "[persist]" << failure.message;
            fresh = fresh ? fresh : &failure;
        }
    }
    m_failingStores = failing;
    // The vault files' memory is the writer's while it works; a later persist's result looks then.
    if (whole && !failing.contains(WorkspaceStoreNames::passwords) && (!m_writer || m_writer->isIdle())) {
        // A vault that another program changed while nothing was pending was not rewritten: show it.
        m_passwords->showChangesMadeElsewhere();
    }
    if (fresh) {
        emit persistFailed(fresh->message);
    }
}

void WorkspaceController::writeInBackground(const QString& store, const QString& key, std::function<void()> write) {
    if (!m_writer) {
        m_writer = std::make_unique<WorkspaceStoreWriter>();
    }
    m_writer->post(
        [this, store, write = std::move(write), root = m_root.value_or(QString())] {
            QString failure;
            try {
                write();
            } catch (const std::exception& error) {
                failure = WorkspaceStore::describeStoreFailure(root, store, error);
            }
            QMetaObject::invokeMethod(
                this, [this, store, failure] { takeBackgroundResult(store, failure); }, Qt::QueuedConnection);
        },
        key);
}

void WorkspaceController::takeBackgroundResult(const QString& store, const QString& failure) {
    if (failure.isEmpty()) {
        m_failingBackgroundStores.remove(store);
        return;
    }
    if (!m_failingBackgroundStores.contains(store)) {
        m_failingBackgroundStores.insert(store);
        qWarning().noquote() << "[persist]" << failure;
        emit persistFailed(failure);
    }
}

void WorkspaceController::persist() {
    const QList<WorkspaceStoreFailure> failures = writeNow();
    if (!failures.isEmpty()) {
        throw StorageError(failures.constFirst().message, QString());
    }
}

QString WorkspaceController::persistNowFailureOf(const QString& store) {
    if (!hasPendingPersist()) {
        return {};
    }
    for (const WorkspaceStoreFailure& failure : writeNow()) {
        if (failure.store == store) {
            return QStringLiteral("保存失败：") + failure.message;
        }
    }
    return {};
}

void WorkspaceController::runScheduledPersist() {
    if (!m_persistScheduled) {
        return;
    }
    // Failures are logged and announced when the result comes back; the next change writes the
    // whole state again.
    dispatchPersist();
}

void WorkspaceController::notifyAndPersist() {
    emit changed();
    schedulePersist(true);
}

void WorkspaceController::schedulePersist(bool whole) {
    m_persistWhole = m_persistWhole || whole;
    if (!m_persistScheduled) {
        m_persistScheduled = true;
        m_persistWaitedForFrame = false;
        QCoreApplication::postEvent(this, new QEvent(kPersistEvent), Qt::LowEventPriority);
    }
}

bool WorkspaceController::event(QEvent* event) {
    if (event->type() != kPersistEvent) {
        return QObject::event(event);
    }
    // The refresh that changed() queued runs first and queues the window's paint request, also
    // at low priority; going to the back of the queue once puts the write behind that frame.
    if (!m_persistWaitedForFrame) {
        m_persistWaitedForFrame = true;
        QCoreApplication::postEvent(this, new QEvent(kPersistEvent), Qt::LowEventPriority);
        return true;
    }
    runScheduledPersist();
    return true;
}

void WorkspaceController::notifyOnly() { emit changed(); }

void WorkspaceController::setRoute(WorkspaceRoute route) {
    WorkspaceStateChanges changes{.route = route};
    if (route == WorkspaceRoute::boards && !m_state.workspaces.isEmpty()) {
        const TaskWorkspace& first = m_state.workspaces.constFirst();
        changes.activeWorkspaceId = first.id;
        changes.activeBoardId = first.boards.isEmpty() ? QString() : first.boards.first().id;
    } else if (route == WorkspaceRoute::passwords) {
        changes.activePasswordVaultId =
            m_state.passwordVaults.isEmpty() ? QString() : m_state.passwordVaults.constFirst().id;
        changes.activePasswordEntryId = QString();
    }
    m_state = m_state.copyWith(changes);
    emit changed();
    // The first whole write after a start checks every store against its files, a core's work
    // for a while on a large root, which the page just opened needs more. After a failed save
    // the whole state goes again, as after any other change.
    schedulePersist(m_storesFailing);
}

void WorkspaceController::reorderPrimaryRoutes(int target, int source) {
    RouteList order = m_state.routeOrder;
    const int length = int(order.size());
    if (source < 0 || source >= length || target < 0 || target > length) {
        return;
    }
    const WorkspaceRoute moved = order.takeAt(source);
    order.insert(source < target ? target - 1 : target, moved);
    m_state = m_state.copyWith({.routeOrder = order});
    notifyAndPersist();
}

void WorkspaceController::setPrimaryRouteVisibility(WorkspaceRoute route, bool visible) {
    if (!isPrimaryRoute(route)) {
        return;
    }
    RouteList hidden = m_state.hiddenPrimaryRoutes;
    if (visible) {
        hidden.removeAll(route);
    } else if (!hidden.contains(route)) {
        hidden.append(route);
    }
    hidden = normalizeHiddenPrimaryRoutes(hidden, m_state.routeOrder);
    const auto sameSet = [](const RouteList& a, const RouteList& b) {
        if (a.size() != b.size()) {
            return false;
        }
        for (WorkspaceRoute r : a) {
            if (!b.contains(r)) {
                return false;
            }
        }
        return true;
    };
    if (sameSet(hidden, m_state.hiddenPrimaryRoutes)) {
        return;
    }
    const RouteList visibleRoutes = buildVisiblePrimaryRoutes(m_state.routeOrder, hidden);
    m_state = m_state.copyWith({
        .route = normalizeVisibleWorkspaceRoute(m_state.route, visibleRoutes),
        .hiddenPrimaryRoutes = hidden,
    });
    notifyAndPersist();
}

QString WorkspaceController::resolveNextActiveWorkspaceId(const QList<TaskWorkspace>& spaces, const QString& preferred) {
    if (spaces.isEmpty()) {
        return {};
    }
    for (const TaskWorkspace& space : spaces) {
        if (space.id == preferred) {
            return preferred;
        }
    }
    return spaces.first().id;
}

QString WorkspaceController::resolveNextActiveBoardId(const QList<TaskWorkspace>& spaces, const QString& preferredBoard,
                                                      const QString& spaceId) {
    if (spaces.isEmpty()) {
        return {};
    }
    const TaskWorkspace* space = &spaces.first();
    for (const TaskWorkspace& candidate : spaces) {
        if (candidate.id == spaceId) {
            space = &candidate;
            break;
        }
    }
    if (space->boards.isEmpty()) {
        return {};
    }
    for (const TaskBoard& board : space->boards) {
        if (board.id == preferredBoard) {
            return preferredBoard;
        }
    }
    return space->boards.first().id;
}

void WorkspaceController::reloadBoardsFromStorage() {
    if (!boundRoot()) {
        return;  // a read writes its fallback, and there is no root to write into
    }
    QStringList skipped;
    const QList<TaskWorkspace> spaces =
        BoardsModuleStorage::read(*m_root, m_state.workspaces, &m_storeMemory->boards(), &skipped);
    const QString spaceId = resolveNextActiveWorkspaceId(spaces, m_state.activeWorkspaceId);
    const QString boardId = resolveNextActiveBoardId(spaces, m_state.activeBoardId, spaceId);
    m_state = m_state.copyWith({.activeWorkspaceId = spaceId, .activeBoardId = boardId, .workspaces = spaces});
    m_state.boardsUnreadableFiles = skipped;
}

QString WorkspaceController::resolveNextActiveCanvasWorkspaceId(const QList<CanvasWorkspace>& spaces,
                                                                const std::optional<QString>& preferred) const {
    if (spaces.isEmpty()) {
        return {};
    }
    const auto has = [&](const QString& id) {
        return std::any_of(spaces.begin(), spaces.end(), [&](const CanvasWorkspace& s) { return s.id == id; });
    };
    if (preferred && has(*preferred)) {
        return *preferred;
    }
    if (has(m_state.activeCanvasWorkspaceId)) {
        return m_state.activeCanvasWorkspaceId;
    }
    return spaces.first().id;
}

QString WorkspaceController::resolveNextActiveCanvasId(const QList<CanvasWorkspace>& spaces,
                                                       const std::optional<QString>& preferred,
                                                       const QString& spaceId) const {
    if (spaces.isEmpty()) {
        return {};
    }
    const CanvasWorkspace* space = &spaces.first();
    for (const CanvasWorkspace& candidate : spaces) {
        if (candidate.id == spaceId) {
            space = &candidate;
            break;
        }
    }
    if (space->canvases.isEmpty()) {
        return {};
    }
    const auto has = [&](const QString& id) {
        return std::any_of(space->canvases.begin(), space->canvases.end(),
                           [&](const CanvasFile& c) { return c.id == id; });
    };
    if (preferred && has(*preferred)) {
        return *preferred;
    }
    if (has(m_state.activeCanvasId)) {
        return m_state.activeCanvasId;
    }
    return space->canvases.first().id;
}

void WorkspaceController::reloadCanvasesFromStorage(const std::optional<QString>& preferredCanvasWorkspaceId,
                                                    const std::optional<QString>& preferredCanvasId, bool notify) {
    // A read writes its fallback (the sample drawings): never into a root that is not bound.
    const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(requireBoundRoot(), buildCanvasSeedWorkspaces());
    const QString spaceId = resolveNextActiveCanvasWorkspaceId(spaces, preferredCanvasWorkspaceId);
    const QString canvasId = resolveNextActiveCanvasId(spaces, preferredCanvasId, spaceId);
    m_state = m_state.copyWith(
        {.activeCanvasWorkspaceId = spaceId, .activeCanvasId = canvasId, .canvasWorkspaces = spaces});
    if (notify) {
        notifyOnly();
    }
}

}  // namespace vantory
