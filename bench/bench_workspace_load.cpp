// What the user waits for at start: the controller's load of a data root with 10,000 tasks and
// a year of events, next to a raw read of the same files (every folder listed, every file read,
// nothing parsed) in the same run. "of_raw_read" is the load's time as a multiple of the raw
// read; run the raw-read benchmark first in the same process.
#include "app/state/workspace_controller.h"
#include "app/state/workspace_seed.h"
#include "app/state/workspace_store.h"
#include "features/boards/infrastructure/boards_storage.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

using namespace vantory;

namespace {

// Yields 365 × 3 = 1095 one-off events, from 2026-01-01 to 2026-12-31. Each id joins day and slot,
// "event-0-0" to "event-364-2", so none repeats, and each event is its own series.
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
            // Slots 0, 1 and 2 start at 09, 11 and 13 o'clock; padding to two digits turns 9 into
            // "09". Each lasts half an hour, so events of one day never overlap.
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

struct Fixture {
    QTemporaryDir home;
    QString root;
};

Fixture& fixture() {
    static std::unique_ptr<Fixture> fx;
    // The first caller builds and writes the data, later callers get the same root. Both
    // benchmarks call this ahead of their loops, which keeps generation out of the measured time.
    if (!fx) {
        fx = std::make_unique<Fixture>();
        qputenv("HOME", fx->home.path().toUtf8());
        fx->root = fx->home.filePath(QStringLiteral("data"));
        WorkspaceStore::configureRoot(fx->root, std::nullopt);
        const WorkspaceState state =
            WorkspaceSeed::build().copyWith({.storage = WorkspaceStore::defaultStorageProfile(fx->root),
                                             .workspaces = bench::generateSpaces(10000),
                                             .events = generateYearOfEvents()});
        WorkspaceStore::write(state, fx->root);
    }
    return *fx;
}

// Lists every folder and reads every file below dir; returns the bytes read.
std::size_t readTree(const QByteArray& dir) {
    std::size_t total = 0;
    DIR* handle = ::opendir(dir.constData());
    if (!handle) {
        return 0;
    }
    while (const dirent* entry = ::readdir(handle)) {
        const char* name = entry->d_name;
        // Skips exactly "." and "..", which would otherwise make the recursion endless; other
        // names with a leading dot are still read.
        if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) {
            continue;
        }
        const QByteArray path = dir + '/' + name;
        if (entry->d_type == DT_DIR) {
            total += readTree(path);
        } else if (entry->d_type == DT_REG) {
            const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
            char buffer[64 * 1024];
            // A failed open or a read error ends the loop without adding bytes. A 150 KiB file
            // typically takes reads of 64, 64 and 22 KiB, then one returning 0.
            for (ssize_t got; fd >= 0 && (got = ::read(fd, buffer, sizeof buffer)) > 0;) {
                total += std::size_t(got);
            }
            if (fd >= 0) {
                ::close(fd);
            }
        }
    }
    ::closedir(handle);
    return total;
}

// Mean of the raw read, handed from BM_RawRead to BM_ControllerLoad; 0 means it has not been
// measured in this process.
double& rawReadMillis() {
    static double millis = 0;
    return millis;
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

void BM_RawRead(benchmark::State& bench) {
    const QByteArray root = QFile::encodeName(fixture().root);
    double total = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(readTree(root));
        total += millisSince(start);
    }
    rawReadMillis() = total / double(bench.iterations());
}

void BM_ControllerLoad(benchmark::State& bench) {
    fixture();
    double total = 0;
    for (auto _ : bench) {
        // Cleared for each iteration so that boards cached by the previous one don't shorten the
        // load. It comes before the local clock starts, so "of_raw_read" leaves it out, though the
        // library's own time includes it.
        BoardsModuleStorage::clearCacheForTesting();
        const auto start = std::chrono::steady_clock::now();
        WorkspaceController controller;
        controller.load();
        benchmark::DoNotOptimize(controller.state());
        // Taken while the controller still exists, so its destruction is not in this total.
        total += millisSince(start);
    }
    // Without a raw read, as when a filter picks only this benchmark, the counter is omitted
    // rather than divided by zero. With 300 ms over 5 iterations and a raw mean of 20 ms it is 60
    // / 20 = 3.
    if (rawReadMillis() > 0) {
        bench.counters["of_raw_read"] = total / double(bench.iterations()) / rawReadMillis();
    }
}

}  // namespace

// Registered first so that, in the default order, its mean is ready for the ratio below.
BENCHMARK(BM_RawRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ControllerLoad)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
