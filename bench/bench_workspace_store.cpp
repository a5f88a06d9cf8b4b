// Whole-workspace read, first write and the persist after one task edit, on generated
// workspaces of 1,000 and 10,000 tasks with a year of events.
#include "app/state/workspace_seed.h"
#include "app/state/workspace_store.h"
#include "features/boards/infrastructure/boards_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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

void BM_FirstWrite(benchmark::State& bench) {
    const int tasks = int(bench.range(0));
    QTemporaryDir scratch;
    const WorkspaceState state = generatedState(tasks, scratch.path());
    int round = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        const QString root = scratch.filePath(QStringLiteral("root-%1").arg(round++));
        WorkspaceStore::ensureRootStructure(root);
        BoardsModuleStorage::forgetCachedState(root);
        bench.ResumeTiming();
        WorkspaceStore::write(state, root);
        bench.PauseTiming();
        QDir(root).removeRecursively();
        bench.ResumeTiming();
    }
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
    WorkspaceState state = *WorkspaceStore::read();
    WorkspaceStore::write(state, fx.root);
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
        WorkspaceStore::write(state, fx.root);
    }
}

}  // namespace

BENCHMARK(BM_FirstWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(BM_Read)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PersistAfterOneTaskEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
