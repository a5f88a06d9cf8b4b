// Process start to the first painted frame of the desktop shell, for the real program on the
// seed workspace and on a generated workspace of 10,000 tasks (boards route and overview), next
// to a bare Qt Widgets program (startup_hello) started the same way in the same run. The program
// reports its first shell frame and quits when VANTORY_EXIT_AFTER_FIRST_FRAME is set. The goal
// for the seed workspace is at most 1.5 times the bare program. Uses the display of the
// environment (xcb under Xvfb), else offscreen.
#include "app/models/routes.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_store.h"
#include "features/boards/infrastructure/boards_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include <chrono>
#include <cstdio>
#include <memory>

using namespace vantory;

namespace {

// A program beside this bench in the build tree (build/bench/… or build/src/vantory).
QString builtProgram(const QString& relative) {
    QDir dir(QCoreApplication::applicationDirPath());
    for (int up = 0; up < 3; ++up) {
        const QString candidate = dir.filePath(relative);
        if (QFileInfo(candidate).isExecutable()) {
            return candidate;
        }
        if (!dir.cdUp()) {
            break;
        }
    }
    return {};
}

// A HOME whose launcher configuration points at a data root that is ready to open.
struct ProgramHome {
    ProgramHome(int generatedTasks, WorkspaceRoute route) {
        const QByteArray previous = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        WorkspaceStore::resetCachedRootPathForTesting();
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        if (generatedTasks > 0) {
            BoardsModuleStorage::write(root, bench::generateSpaces(generatedTasks, {.spaces = 5, .someDone = true}));
        }
        WorkspaceController controller;
        controller.load();
        controller.setRoute(route);
        controller.persist();
        qputenv("HOME", previous);
        WorkspaceStore::resetCachedRootPathForTesting();
        if (qEnvironmentVariableIsSet("VANTORY_BENCH_KEEP_HOMES")) {
            // For profiling the program by hand on the same data.
            home.setAutoRemove(false);
            std::fprintf(stderr, "home kept: %s\n", qPrintable(home.path()));
        }
    }
    QTemporaryDir home;
};

QProcessEnvironment environmentFor(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), home);
    }
    env.remove(QStringLiteral("USERPROFILE"));
    env.insert(QStringLiteral("VANTORY_EXIT_AFTER_FIRST_FRAME"), QStringLiteral("1"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    }
    return env;
}

// Milliseconds from starting the program to its "first-frame" line; negative on failure.
double startToFirstFrameMillis(const QString& program, const QProcessEnvironment& env) {
    QProcess process;
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.setStandardErrorFile(QProcess::nullDevice());
    const auto start = std::chrono::steady_clock::now();
    process.start(program, {});
    QByteArray out;
    while (!out.contains("first-frame") && process.waitForReadyRead(20'000)) {
        out += process.readAllStandardOutput();
    }
    const auto end = std::chrono::steady_clock::now();
    process.waitForFinished(20'000);
    if (!out.contains("first-frame")) {
        return -1;
    }
    return std::chrono::duration<double, std::milli>(end - start).count();
}

void runProgram(benchmark::State& state, const QString& relative, const QString& home) {
    const QString program = builtProgram(relative);
    if (program.isEmpty()) {
        state.SkipWithError(qPrintable(relative + QStringLiteral(" is not built")));
        return;
    }
    const QProcessEnvironment env = environmentFor(home);
    for (auto _ : state) {
        const double millis = startToFirstFrameMillis(program, env);
        if (millis < 0) {
            state.SkipWithError("no first frame reported");
            return;
        }
        state.SetIterationTime(millis / 1000.0);
    }
}

ProgramHome& seedHome() {
    static ProgramHome home(0, WorkspaceRoute::overview);
    return home;
}

ProgramHome& largeBoardsHome() {
    static ProgramHome home(10'000, WorkspaceRoute::boards);
    return home;
}

void BM_HelloStartToFirstFrame(benchmark::State& state) {
    runProgram(state, QStringLiteral("bench/startup_hello"), {});
}

void BM_ProgramStartToFirstFrameSeed(benchmark::State& state) {
    runProgram(state, QStringLiteral("src/vantory"), seedHome().home.path());
}

void BM_ProgramStartToFirstFrame10kBoards(benchmark::State& state) {
    state.counters["tasks"] = 10'000;
    runProgram(state, QStringLiteral("src/vantory"), largeBoardsHome().home.path());
}

// The goal's own figure: each iteration starts the bare program and then the real one, so both
// see the same machine load; reports the medians and the median of the per-pair ratios.
void BM_SeedAgainstHello(benchmark::State& state) {
    const QString hello = builtProgram(QStringLiteral("bench/startup_hello"));
    const QString program = builtProgram(QStringLiteral("src/vantory"));
    if (hello.isEmpty() || program.isEmpty()) {
        state.SkipWithError("the programs are not built");
        return;
    }
    const QProcessEnvironment helloEnv = environmentFor({});
    const QProcessEnvironment programEnv = environmentFor(seedHome().home.path());
    std::vector<double> hellos;
    std::vector<double> programs;
    std::vector<double> ratios;
    for (auto _ : state) {
        const double bare = startToFirstFrameMillis(hello, helloEnv);
        const double real = startToFirstFrameMillis(program, programEnv);
        if (bare < 0 || real < 0) {
            state.SkipWithError("no first frame reported");
            return;
        }
        hellos.push_back(bare);
        programs.push_back(real);
        ratios.push_back(real / bare);
        state.SetIterationTime(real / 1000.0);
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values.empty() ? 0.0 : values[values.size() / 2];
    };
    state.counters["hello_ms"] = median(hellos);
    state.counters["program_ms"] = median(programs);
    state.counters["ratio"] = median(ratios);
}

}  // namespace

BENCHMARK(BM_SeedAgainstHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Repetitions of the bare and the real program alternate with --benchmark_enable_random_interleaving=true,
// which keeps both under the same machine load.
BENCHMARK(BM_HelloStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ProgramStartToFirstFrameSeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ProgramStartToFirstFrame10kBoards)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2)
    ->Repetitions(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    seedHome();
    largeBoardsHome();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
