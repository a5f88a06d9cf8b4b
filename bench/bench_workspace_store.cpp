// Whole-workspace read, first write and the persist after one task edit, on generated
// workspaces of 1,000 and 10,000 tasks with a year of events. At 10,000 tasks also what the user
// waits for at start: the controller's load next to a raw read of the same files (every folder
// listed, every file read, nothing parsed) in the same run; "of_raw_read" is the load's time as a
// multiple of the raw read.
//
// On the large root (writeLargeRoot: 10,000 tasks in one space of 50 boards, 5,000 events, 5,000
// notes, 2,000 links) what a change costs the UI thread now that saves run on the writer thread:
// a task toggle and a 2 MB note's autosave, each from the action to the save reported back.
// ui_block_ms is the action call plus the longest event-loop turn meanwhile; save_ms the time
// until the save was reported (the writer's work). LargeRootFirstWrite: the whole first write
// of that root's boards and events into an empty root.
//
// PersistWithDrawings: the 1,000-task root with its three drawings at 2,000 elements each (the
// elements of bench_canvas_editor's home); the writer's CPU time for a persist after one task
// edit, in which no drawing changed.
#include "workspace/workspace_controller.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "workspace/workspace_seed.h"
#include "workspace/workspace_store.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/notes/domain/note_models.h"
#include "features/canvases/domain/canvas_models.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "bench_drawing_scene.h"
#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <map>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace vantory;

namespace {

QList<ScheduleEvent> generateYearOfEvents() {
    QList<ScheduleEvent> events;
    const QDate start(2026, 1, 1);
    for (int day = 0; day < 365; ++day) {
        for (int i = 0; i < 3; ++i) {
            ScheduleEvent e;
            e.id = QStringLiteral("event-%1-%2").arg(day).arg(i);
            e.seriesId = e.id;
            e.date = formatTaskDate(start.addDays(day));
            e.endDate = e.date;
            e.time = QStringLiteral("%1:00").arg(9 + 2 * i, 2, 10, QChar('0'));
            e.endTime = QStringLiteral("%1:30").arg(9 + 2 * i, 2, 10, QChar('0'));
            e.repeat = QStringLiteral("none");
            e.title = QStringLiteral("日程 %1").arg(day);
            e.type = QStringLiteral("待办");
            e.owner = QStringLiteral("You");
            e.createdAt = e.date + QStringLiteral(" 08:00");
            e.updatedAt = e.createdAt;
            events.append(e);
        }
    }
    return events;
}

WorkspaceState generatedState(int taskCount, const QString& root) {
    return WorkspaceSeed::build().copyWith({.storage = WorkspaceStore::defaultStorageProfile(root),
                                            .workspaces = bench::generateSpaces(taskCount),
                                            .events = generateYearOfEvents()});
}

// A private HOME with a configured data root per workspace size.
struct Fixture {
    QTemporaryDir home;
    QString root;
    WorkspaceState state;
};

Fixture& fixture(int taskCount) {
    static std::map<int, std::unique_ptr<Fixture>> fixtures;
    auto& slot = fixtures[taskCount];
    if (!slot) {
        slot = std::make_unique<Fixture>();
        qputenv("HOME", slot->home.path().toUtf8());
        slot->root = slot->home.filePath(QStringLiteral("data"));
        WorkspaceStore::configureRoot(slot->root, std::nullopt);
        slot->state = generatedState(taskCount, slot->root);
        WorkspaceStore::write(slot->state, slot->root);
    }
    qputenv("HOME", slot->home.path().toUtf8());
    WorkspaceStore::configureRoot(slot->root, std::nullopt);
    return *slot;
}

long residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) {
        return 0;
    }
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Each round writes the state into a new, empty root below scratch.
void timeFirstWrites(benchmark::State& bench, const QTemporaryDir& scratch, const WorkspaceState& state) {
    int round = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        const QString root = scratch.filePath(QStringLiteral("root-%1").arg(round++));
        WorkspaceStore::ensureRootStructure(root);
        WorkspaceStoreMemory memory;
        bench.ResumeTiming();
        WorkspaceStore::write(state, root, &memory);
        bench.PauseTiming();
        QDir(root).removeRecursively();
        bench.ResumeTiming();
    }
}

void BM_FirstWrite(benchmark::State& bench) {
    QTemporaryDir scratch;
    timeFirstWrites(bench, scratch, generatedState(int(bench.range(0)), scratch.path()));
}

void BM_Read(benchmark::State& bench) {
    fixture(int(bench.range(0)));  // configures the data root that read() loads
    const long before = residentKiB();
    long after = before;
    for (auto _ : bench) {
        auto state = WorkspaceStore::read();
        benchmark::DoNotOptimize(state);
        after = std::max(after, residentKiB());
    }
    bench.counters["rss_growth_KiB"] = double(after - before);
    bench.counters["rss_KiB"] = double(residentKiB());
}

void BM_PersistAfterOneTaskEdit(benchmark::State& bench) {
    Fixture& fx = fixture(int(bench.range(0)));
    WorkspaceStoreMemory memory;
    WorkspaceState state = *WorkspaceStore::read(&memory);
    WorkspaceStore::write(state, fx.root, &memory);
    int edit = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        QList<TaskWorkspace> spaces = state.workspaces;
        TaskBoard board = spaces[3].boards[4];
        QList<TaskItem> tasks = board.tasks;
        tasks[2] = tasks[2].copyWith({.title = QStringLiteral("改过的任务 %1").arg(edit++)});
        spaces[3].boards[4] = board.copyWith({.tasks = tasks});
        state = state.copyWith({.workspaces = spaces});
        bench.ResumeTiming();
        WorkspaceStore::write(state, fx.root, &memory);
    }
}

double threadCpuMillis() {
    timespec now {};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return double(now.tv_sec) * 1e3 + double(now.tv_nsec) / 1e6;
}

void BM_PersistWithDrawings(benchmark::State& bench) {
    QTemporaryDir home;
    qputenv("HOME", home.path().toUtf8());
    const QString root = home.filePath(QStringLiteral("data"));
    WorkspaceStore::configureRoot(root, std::nullopt);
    WorkspaceState seeded = generatedState(1000, root);
    QList<CanvasWorkspace> spaces = seeded.canvasWorkspaces;
    int salt = 0;
    for (CanvasFile& canvas : spaces[0].canvases) {
        canvas.scene = shareCanvasScene(bench::drawingScene(2000, salt++));
        canvas.elementCount = 2000;
    }
    WorkspaceStore::write(seeded.copyWith({.canvasWorkspaces = spaces}), root);
    WorkspaceStoreMemory memory;
    WorkspaceState state = *WorkspaceStore::read(&memory);
    WorkspaceStore::write(state, root, &memory);
    double cpu = 0;
    int edit = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        QList<TaskWorkspace> tasks = state.workspaces;
        TaskBoard board = tasks[0].boards[0];
        QList<TaskItem> items = board.tasks;
        items[0] = items[0].copyWith({.title = QStringLiteral("改过的任务 %1").arg(edit++)});
        tasks[0].boards[0] = board.copyWith({.tasks = items});
        state = state.copyWith({.workspaces = tasks});
        bench.ResumeTiming();
        const double start = threadCpuMillis();
        WorkspaceStore::write(state, root, &memory);
        cpu += threadCpuMillis() - start;
    }
    bench.counters["writer_cpu_ms"] = cpu / double(bench.iterations());
}

double& rawReadMillis() {
    static double millis = 0;
    return millis;
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RawRead(benchmark::State& bench) {
    const QByteArray root = QFile::encodeName(fixture(int(bench.range(0))).root);
    double total = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(bench::readTree(root));
        total += millisSince(start);
    }
    rawReadMillis() = total / double(bench.iterations());
}

void BM_ControllerLoad(benchmark::State& bench) {
    fixture(int(bench.range(0)));
    double total = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        WorkspaceController controller;
        controller.load();
        benchmark::DoNotOptimize(controller.state());
        total += millisSince(start);
    }
    if (rawReadMillis() > 0) {
        bench.counters["of_raw_read"] = total / double(bench.iterations()) / rawReadMillis();
    }
}

// The large root, loaded by a controller.
struct LargeRoot {
    QTemporaryDir home;
    QString root;
    std::unique_ptr<WorkspaceController> controller;
};

LargeRoot& largeRoot() {
    static std::unique_ptr<LargeRoot> fixture;
    if (!fixture) {
        fixture = std::make_unique<LargeRoot>();
        qputenv("HOME", fixture->home.path().toUtf8());
        fixture->root = fixture->home.filePath(QStringLiteral("data"));
        WorkspaceStore::configureRoot(fixture->root, std::nullopt);
        bench::writeLargeRoot(fixture->root);
        fixture->controller = std::make_unique<WorkspaceController>();
        fixture->controller->load();
        // The first persist sets up what later ones rely on (the boards tree's watch).
        fixture->controller->notifyAndPersist();
        while (fixture->controller->hasPendingPersist()) {
            QCoreApplication::processEvents();
        }
    }
    qputenv("HOME", fixture->home.path().toUtf8());
    return *fixture;
}

struct UiBlock {
    double uiMillis = 0;
    double callMillis = 0;
    double saveMillis = 0;
};

// Runs the action, then lets the event loop wait for the controller's save result. The UI
// thread's turns are timed from the dispatcher's wake-up to its next sleep.
template <typename Action>
UiBlock measureChange(WorkspaceController& controller, const Action& action) {
    QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance();
    std::chrono::steady_clock::time_point awake = std::chrono::steady_clock::now();
    double longestTurn = 0;
    const QMetaObject::Connection woke =
        QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, [&] { awake = std::chrono::steady_clock::now(); });
    const QMetaObject::Connection slept = QObject::connect(
        dispatcher, &QAbstractEventDispatcher::aboutToBlock, [&] { longestTurn = std::max(longestTurn, millisSince(awake)); });
    const auto start = std::chrono::steady_clock::now();
    action();
    const double call = millisSince(start);
    awake = std::chrono::steady_clock::now();
    while (controller.hasPendingPersist()) {
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    controller.waitForWriter();  // a module's own write (a note's text) runs there as well
    const double save = millisSince(start);
    QObject::disconnect(woke);
    QObject::disconnect(slept);
    QCoreApplication::processEvents();
    return {call + longestTurn, call, save};
}

void reportBlocks(benchmark::State& bench, const QList<UiBlock>& blocks) {
    double worstUi = 0;
    double ui = 0;
    double save = 0;
    double call = 0;
    for (const UiBlock& block : blocks) {
        worstUi = std::max(worstUi, block.uiMillis);
        ui += block.uiMillis;
        call += block.callMillis;
        save += block.saveMillis;
    }
    bench.counters["action_ms"] = call / double(blocks.size());
    bench.counters["ui_block_ms"] = ui / double(blocks.size());
    bench.counters["ui_block_worst_ms"] = worstUi;
    bench.counters["save_ms"] = save / double(blocks.size());
}

void BM_LargeRootTaskToggle(benchmark::State& bench) {
    LargeRoot& fx = largeRoot();
    WorkspaceController& controller = *fx.controller;
    const TaskWorkspace& space = controller.state().workspaces.constFirst();
    const QString spaceId = space.id;
    const QString boardId = space.boards.at(7).id;
    const QString taskId = space.boards.at(7).tasks.at(3).id;
    QList<UiBlock> blocks;
    bool done = false;
    for (auto _ : bench) {
        done = !done;
        blocks.append(measureChange(controller, [&] {
            controller.boards().toggleTaskCompleted(boardId, done, taskId, spaceId);
        }));
    }
    reportBlocks(bench, blocks);
}

void BM_LargeRootNoteAutosave(benchmark::State& bench) {
    LargeRoot& fx = largeRoot();
    WorkspaceController& controller = *fx.controller;
    QString noteId;
    for (const NoteEntry& note : controller.state().notes) {
        if (note.kind == NoteEntryKind::nativeNote) {
            noteId = note.id;
            break;
        }
    }
    QString text;
    const QString line = QStringLiteral("A long note line with some words in it, written again and again. ");
    while (text.size() < 2 * 1024 * 1024) {
        text += line;
    }
    QList<UiBlock> blocks;
    int edit = 0;
    for (auto _ : bench) {
        const QString content = text + QString::number(edit++);
        blocks.append(measureChange(controller, [&] { controller.notes().updateNoteContent(noteId, content); }));
    }
    reportBlocks(bench, blocks);
}

void BM_LargeRootFirstWrite(benchmark::State& bench) {
    QTemporaryDir scratch;
    timeFirstWrites(bench, scratch,
                    WorkspaceSeed::build().copyWith(
                        {.storage = WorkspaceStore::defaultStorageProfile(scratch.path()),
                         .workspaces = bench::generateSpaces(10'000, {.spaces = 1, .boardsPerSpace = 50, .someDone = true}),
                         .events = bench::generateYearOfEvents()}));
}

}  // namespace

BENCHMARK(BM_LargeRootFirstWrite)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_LargeRootTaskToggle)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_LargeRootNoteAutosave)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_FirstWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Read)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PersistAfterOneTaskEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_PersistWithDrawings)->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_RawRead)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ControllerLoad)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
