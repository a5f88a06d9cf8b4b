// The boards folder tree on generated workspaces of 1,000 and 10,000 tasks: the first write
// into an empty root, the write after one task edit (through the remembered tree, and from a
// fresh scan for comparison), and a read. The edit benchmarks report their cost as a share of
// the first write ("of_first_write"); run the first-write benchmark in the same process.
#include "core/storage/shared_storage_helpers.h"
#include "features/boards/infrastructure/boards_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <map>

using namespace vantory;

namespace {

QList<TaskWorkspace> generateSpaces(int taskCount) {
    // Integer division, with a floor of two spaces: 1,000 tasks give 0 and so 2 spaces, 10,000
    // tasks give 5.
    return bench::generateSpaces(taskCount, {.spaces = std::max(2, taskCount / 2000), .distinctTitles = 50});
}

QList<TaskWorkspace> withOneEdit(const QList<TaskWorkspace>& spaces, int edit) { return bench::withOneTaskEdit(spaces, edit); }

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Mean first-write time in milliseconds by task count, kept for the life of the process: the
// first-write benchmark fills it and the edit benchmarks divide by it.
std::map<int, double>& firstWriteMillis() {
    static std::map<int, double> millis;
    return millis;
}

// Divides the mean time of one write by the stored first-write mean for the same task count: 50
// writes in 100 ms against a first write of 40 ms give 2 / 40 = 0.05. With no stored mean, the
// counter is left out.
void reportShareOfFirstWrite(benchmark::State& bench, int tasks, double totalMillis) {
    const auto first = firstWriteMillis().find(tasks);
    if (first != firstWriteMillis().end() && bench.iterations() > 0) {
        bench.counters["of_first_write"] = totalMillis / double(bench.iterations()) / first->second;
    }
}

void BM_BoardsFirstWrite(benchmark::State& bench) {
    const int tasks = int(bench.range(0));
    const QList<TaskWorkspace> spaces = generateSpaces(tasks);
    QTemporaryDir scratch;
    int round = 0;
    double total = 0;
    for (auto _ : bench) {
        // Making and removing the root stays outside the library's timing; the separate clock
        // around the write supplies the mean that is stored after the loop.
        bench.PauseTiming();
        const QString root = scratch.filePath(QStringLiteral("root-%1").arg(round++));
        QDir().mkpath(root);
        bench.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        BoardsModuleStorage::write(root, spaces);
        total += millisSince(start);
        bench.PauseTiming();
        QDir(root).removeRecursively();
        bench.ResumeTiming();
    }
    firstWriteMillis()[tasks] = total / double(bench.iterations());
}

// One directory fsync here, averaged, for the estimate of what the renames' fsyncs cost.
double directorySyncMillis(const QString& dir) {
    constexpr int kRounds = 20;
    const auto start = std::chrono::steady_clock::now();
    for (int i = 0; i < kRounds; ++i) {
        StorageFs::syncDirectory(dir);
    }
    return millisSince(start) / kRounds;
}

// Both edit benchmarks run through here and differ only in whether the tree memory survives from
// one write to the next.
void writeAfterOneEdit(benchmark::State& bench, bool fromScan) {
    const int tasks = int(bench.range(0));
    QTemporaryDir scratch;
    const QString root = scratch.path();
    QList<TaskWorkspace> spaces = generateSpaces(tasks);
    BoardsTreeMemory memory;
    // Untimed: puts the full tree on disk and hands over the memory, so that the first timed write
    // already has only one edit to bring in.
    BoardsModuleStorage::write(root, spaces, &memory);
    int edit = 0;
    double total = 0;
    int renames = 0;
    // Installed after the setup write, so its renames are not counted. The hook holds a reference
    // to the local counter and must be cleared before this function returns.
    StorageFs::setOperationHookForTesting([&renames](const char* operation, const QString&) {
        renames += std::strcmp(operation, "rename") == 0 ? 1 : 0;
    });
    for (auto _ : bench) {
        bench.PauseTiming();
        // Edits build on each other, so each write differs from the tree the previous one left by
        // a single edit.
        spaces = withOneEdit(spaces, edit++);
        if (fromScan) {
            memory = BoardsTreeMemory();
        }
        bench.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        BoardsModuleStorage::write(root, spaces, &memory);
        total += millisSince(start);
    }
    StorageFs::setOperationHookForTesting(nullptr);
    reportShareOfFirstWrite(bench, tasks, total);
    // Every rename is followed by an fsync of its folder (two for a move between folders).
    const double perWrite = double(renames) / double(bench.iterations());
    // The estimate takes one folder sync per rename: 3 renames a write at 0.5 ms each give 1.5 ms.
    bench.counters["renames_per_write"] = perWrite;
    bench.counters["dir_fsync_ms_per_write"] = perWrite * directorySyncMillis(root);
}

void BM_BoardsWriteAfterOneEdit(benchmark::State& bench) { writeAfterOneEdit(bench, false); }

void BM_BoardsWriteAfterOneEditFromScan(benchmark::State& bench) { writeAfterOneEdit(bench, true); }

void BM_BoardsRead(benchmark::State& bench) {
    QTemporaryDir scratch;
    BoardsModuleStorage::write(scratch.path(), generateSpaces(int(bench.range(0))));
    for (auto _ : bench) {
        auto spaces = BoardsModuleStorage::read(scratch.path());
        // Keeps the compiler from dropping the read as unused.
        benchmark::DoNotOptimize(spaces);
    }
}

}  // namespace

// Benchmarks run in the order they are registered, so this one comes first to have its means
// stored before the edit benchmarks look them up.
BENCHMARK(BM_BoardsFirstWrite)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoardsWriteAfterOneEdit)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(50);
BENCHMARK(BM_BoardsWriteAfterOneEditFromScan)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BoardsRead)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
