// The boards page in a 1280 × 800 shell (offscreen), in one task space of 50 boards:
// - refresh after one task edit at 2,000 tasks, lanes and quadrant view (the page's refresh and
//   the layout passes it causes);
// - the first switch from the overview to the boards page at 1,000 tasks and on the large root
//   (10,000 tasks, 200 a board, beside 5,000 events, 5,000 notes and 2,000 links), up to the
//   settled frame, with the last frame that painted something, the resident memory and the heap
//   in use before and after;
// - a click on a task's check box up to the painted frame, at 2,000 tasks;
// - a wheel step on the lanes (down, and across) and on the quadrant view, at 2,000 tasks, up to
//   the settled frame: the windowing pass builds what comes on screen and lets far things go.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "shell/kit/theme.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/presentation/boards_page.h"

#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/quadrant_view.h"
#include "features/boards/presentation/task_card.h"

#include <QApplication>
#include <QCheckBox>
#include <QScrollBar>
#include <QWheelEvent>
#include <QTemporaryDir>


#include "generated_workspace.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <memory>

#include <malloc.h>

using namespace vantory;

namespace {

class BenchController : public WorkspaceController {
public:
    using WorkspaceController::setState;
};

// The large root: 10,000 tasks in one space of 50 boards, beside the other modules' data.
constexpr int kLargeRootTasks = 10'000;

struct BoardsPageWorkspace {
    explicit BoardsPageWorkspace(int tasks = 2'000, WorkspaceRoute route = WorkspaceRoute::boards) {
        qputenv("HOME", home.path().toUtf8());
        QString root = home.path() + QStringLiteral("/data");
        if (tasks == kLargeRootTasks) {
            root = bench::sharedLargeRoot();
        } else {
            BoardsModuleStorage::write(root,
                                       bench::generateSpaces(tasks, {.spaces = 1, .boardsPerSpace = 50, .someDone = true}));
        }
        WorkspaceStore::configureRoot(root, std::nullopt);
        controller.load();
        controller.setRoute(route);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        settle();
        page = shell->findChild<BoardsPage*>();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // The state after one task's description changed, as the controller builds it.
    WorkspaceState editedState(int edit) const {
        const WorkspaceState& state = controller.state();
        QList<TaskWorkspace> spaces = state.workspaces;
        TaskWorkspace space = spaces[0];
        QList<TaskBoard> boards = space.boards;
        TaskBoard board = boards[4];
        QList<TaskItem> tasks = board.tasks;
        tasks[2] = tasks[2].copyWith({.description = QStringLiteral("改过的说明 %1").arg(edit)});
        boards[4] = board.copyWith({.tasks = tasks});
        spaces[0] = space.copyWith({.boards = boards});
        return state.copyWith({.workspaces = spaces});
    }

    QTemporaryDir home;
    BenchController controller;
    std::unique_ptr<DesktopShell> shell;
    BoardsPage* page = nullptr;
};

// The frames of a window that paint something: a paint request after which no widget paints
// (cards built beside the view while idle ask for one) changes no pixel on screen.
class PaintedFrameProbe : public QObject {
public:
    explicit PaintedFrameProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~PaintedFrameProbe() override { qApp->removeEventFilter(this); }
    int frames() const { return m_frames; }
    std::optional<std::chrono::steady_clock::time_point> lastPainted() const { return m_lastPainted; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            m_inFrame = true;
            m_paintedThisFrame = false;
        } else if (m_inFrame && event->type() == QEvent::Paint) {
            if (!m_paintedThisFrame) {
                ++m_frames;
            }
            m_paintedThisFrame = true;
            m_lastPainted = std::chrono::steady_clock::now();
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_inFrame = false;
    bool m_paintedThisFrame = false;
    int m_frames = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastPainted;
};

// Made inside main and gone before the application object: it holds widgets.
std::unique_ptr<BoardsPageWorkspace>& workspaceHolder() {
    static std::unique_ptr<BoardsPageWorkspace> w;
    return w;
}

// Heap blocks in use, in megabytes: what resident memory holds beyond it is code, fonts and
// freed heap the allocator kept.
double heapInUseMegabytes() {
    const struct mallinfo2 info = mallinfo2();
    return static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0);
}

BoardsPageWorkspace& workspace() {
    if (!workspaceHolder()) {
        workspaceHolder() = std::make_unique<BoardsPageWorkspace>();
    }
    return *workspaceHolder();
}

void runRefresh(benchmark::State& state, BoardsPageViewMode mode) {
    BoardsPageWorkspace& w = workspace();
    BoardsModule::of(w.shell->shellState()).setViewMode(mode);
    w.page->refresh(w.controller.state());
    BoardsPageWorkspace::settle();
    int edit = 0;
    for (auto _ : state) {
        const WorkspaceState next = w.editedState(++edit);
        w.controller.setState(next);
        const auto start = std::chrono::steady_clock::now();
        w.page->refresh(next);
        BoardsPageWorkspace::settle();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state.counters["boards"] = 50;
    state.counters["tasks"] = 2'000;
}

// From the overview to the boards page of one space of 50 boards, until the settled frame (the
// last one the switch paints); a new shell each time. Also reports the frames painted, the first
// frame, and the resident memory and the heap in use before and after.
void BM_BoardsPageFirstSwitch(benchmark::State& state) {
    const int tasks = static_cast<int>(state.range(0));
    double before = 0, after = 0, heapBefore = 0, heapAfter = 0;
    for (auto _ : state) {
        workspaceHolder().reset();
        BoardsPageWorkspace::settle();
        auto w = std::make_unique<BoardsPageWorkspace>(tasks, WorkspaceRoute::overview);
        bench::SettledFrameProbe(w->shell.get()).settle();
        before = bench::residentMegabytes();
        heapBefore = heapInUseMegabytes();
        bench::FramePaintedProbe first(w->shell.get());
        bench::SettledFrameProbe frames(w->shell.get());
        PaintedFrameProbe painted(w->shell.get());
        const double cpuStart = bench::threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        w->controller.setRoute(WorkspaceRoute::boards);
        std::optional<std::chrono::steady_clock::time_point> settled = frames.settle();
        if (!settled) {
            w->shell->repaint();
            settled = std::chrono::steady_clock::now();
        }
        state.SetIterationTime(std::chrono::duration<double>(*settled - start).count());
        if (const auto painted = first.painted()) {
            state.counters["first_frame_ms"] = std::chrono::duration<double, std::milli>(*painted - start).count();
        }
        // The UI thread's own time up to the first frame: on a shared machine the wall clock
        // also counts waiting for a core.
        if (const auto cpu = first.paintedCpu()) {
            state.counters["first_frame_cpu_ms"] = *cpu - cpuStart;
        }
        state.counters["frames"] = frames.frames();
        // The last frame that painted something, and how many did.
        state.counters["painted_frames"] = painted.frames();
        if (const auto last = painted.lastPainted()) {
            state.counters["last_painted_ms"] = std::chrono::duration<double, std::milli>(*last - start).count();
        }
        state.counters["thread_cpu_ms"] = bench::threadCpuMilliseconds() - cpuStart;
        after = bench::residentMegabytes();
        heapAfter = heapInUseMegabytes();
        state.counters["widgets"] = static_cast<double>(w->shell->findChildren<QWidget*>().size());
        state.counters["task_cards"] = static_cast<double>(w->shell->findChildren<TaskCardSurface*>().size());
    }
    state.counters["tasks"] = tasks;
    state.counters["rss_before_MB"] = before;
    state.counters["rss_after_MB"] = after;
    state.counters["heap_before_MB"] = heapBefore;
    state.counters["heap_after_MB"] = heapAfter;
}

// A click on a visible task's check box, until the refreshed frame is painted.
void BM_BoardsPageCheckBoxClickToFrame(benchmark::State& state) {
    BoardsPageWorkspace& w = workspace();
    BoardsModule::of(w.shell->shellState()).setViewMode(BoardsPageViewMode::boards);
    w.page->refresh(w.controller.state());
    BoardsPageWorkspace::settle();
    w.shell->repaint();
    const QString boardId = w.controller.state().workspaces[0].boards[0].id;
    double behindFrame = 0;
    int clicks = 0;
    for (auto _ : state) {
        // The first card shown: a task that is done moves to its board's end.
        BoardWorkspaceCard* board = w.page->lanesView()->boardCard(boardId);
        TaskCardDropFrame* frame = board && !board->taskFrames().isEmpty() ? board->taskFrames().first() : nullptr;
        auto* card = frame ? static_cast<TaskCardSurface*>(frame->card()) : nullptr;
        if (!card) {
            state.SkipWithError("no task card is shown");
            return;
        }
        bench::FramePaintedProbe probe(w.shell.get());
        const auto start = std::chrono::steady_clock::now();
        card->checkBox()->click();
        BoardsPageWorkspace::settle();
        std::optional<std::chrono::steady_clock::time_point> painted = probe.painted();
        const auto settled = std::chrono::steady_clock::now();
        if (!painted) {
            w.shell->repaint();
            painted = std::chrono::steady_clock::now();
        }
        state.SetIterationTime(std::chrono::duration<double>(*painted - start).count());
        behindFrame += std::chrono::duration<double, std::milli>(settled - *painted).count();
        ++clicks;
    }
    state.counters["tasks"] = 2'000;
    // What runs after the frame in the same turn (the persist), per click.
    state.counters["after_frame_ms"] = clicks > 0 ? std::max(0.0, behindFrame / clicks) : 0;
}

void BM_BoardsPageRefreshAfterTaskEditLanes(benchmark::State& state) { runRefresh(state, BoardsPageViewMode::boards); }
void BM_BoardsPageRefreshAfterTaskEditQuadrant(benchmark::State& state) {
    runRefresh(state, BoardsPageViewMode::quadrant);
}

// A wheel step on a scroll area of the page, until the settled frame (cards built ahead while idle
// included), down the lanes, across them, or down the quadrant view: 30 steps one way, then back.
void runWheelSteps(benchmark::State& state, BoardsPageViewMode mode, Qt::Orientation orientation) {
    BoardsPageWorkspace& w = workspace();
    BoardsModule::of(w.shell->shellState()).setViewMode(mode);
    w.page->refresh(w.controller.state());
    bench::SettledFrameProbe(w.shell.get()).settle();
    QAbstractScrollArea* area = mode == BoardsPageViewMode::quadrant ? static_cast<QAbstractScrollArea*>(w.page->quadrantView())
                                                                   : w.page->lanesView();
    QScrollBar* bar = orientation == Qt::Vertical ? area->verticalScrollBar() : area->horizontalScrollBar();
    bar->setValue(0);
    bench::SettledFrameProbe(w.shell.get()).settle();
    constexpr int kSteps = 30;
    int step = 0;
    int frames = 0, painted = 0, iterations = 0;
    double lastPainted = 0;
    for (auto _ : state) {
        const int delta = (step++ / kSteps) % 2 == 0 ? -120 : 120;  // one notch: down (right), then back
        const QPoint at = area->viewport()->rect().center();
        const QPoint angle = orientation == Qt::Vertical ? QPoint(0, delta) : QPoint(delta, 0);
        QWheelEvent wheel(at, area->viewport()->mapToGlobal(at), QPoint(), angle, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        bench::SettledFrameProbe settled(w.shell.get());
        PaintedFrameProbe paints(w.shell.get());
        const auto start = std::chrono::steady_clock::now();
        QCoreApplication::sendEvent(area->viewport(), &wheel);
        std::optional<std::chrono::steady_clock::time_point> done = settled.settle(100);
        if (!done) {
            done = start;  // nothing painted: the bar was at its end
        }
        state.SetIterationTime(std::chrono::duration<double>(*done - start).count());
        frames += settled.frames();
        painted += paints.frames();
        if (const auto last = paints.lastPainted()) {
            lastPainted += std::chrono::duration<double, std::milli>(*last - start).count();
        }
        ++iterations;
    }
    state.counters["tasks"] = 2'000;
    state.counters["frames"] = iterations > 0 ? double(frames) / iterations : 0;
    state.counters["painted_frames"] = iterations > 0 ? double(painted) / iterations : 0;
    state.counters["last_painted_ms"] = iterations > 0 ? lastPainted / iterations : 0;
    state.counters["range"] = bar->maximum();
}

void BM_BoardsLanesWheelDown(benchmark::State& state) { runWheelSteps(state, BoardsPageViewMode::boards, Qt::Vertical); }
void BM_BoardsLanesWheelAcross(benchmark::State& state) {
    runWheelSteps(state, BoardsPageViewMode::boards, Qt::Horizontal);
}
void BM_BoardsQuadrantWheelDown(benchmark::State& state) {
    runWheelSteps(state, BoardsPageViewMode::quadrant, Qt::Vertical);
}

}  // namespace

BENCHMARK(BM_BoardsPageRefreshAfterTaskEditLanes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BoardsPageRefreshAfterTaskEditQuadrant)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BoardsPageCheckBoxClickToFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BoardsLanesWheelDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_BoardsLanesWheelAcross)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
BENCHMARK(BM_BoardsQuadrantWheelDown)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);
// Last: each run replaces the shared workspace.
BENCHMARK(BM_BoardsPageFirstSwitch)->Arg(1'000)->Arg(kLargeRootTasks)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return bench::runWidgetBenchmarks(argc, argv, {.cleanup = [] { workspaceHolder().reset(); }});
}
