// Process start to the first painted frame of the desktop shell, for the real program on the seed
// workspace and on a large root (10,000 tasks in one space of 50 boards, 5,000 events, 5,000 notes,
// 2,000 links; opens on the overview), next to a plain Qt Widgets program that draws the same fonts
// (startup_hello) and to a raw read of the large root's files, in the same run. The program reports
// its first shell frame and its resident memory, and quits, with startup_session loaded into it
// (LD_PRELOAD; the program holds no bench code). Goals: the seed workspace at most 1.2 times the
// hello; the large root's overview within 800 ms; the large root's whole load in process at most 2
// times the raw read; at most 100 MiB resident on the large root after every page but the canvases
// was opened (VANTORY_VISIT_PAGES_BEFORE_EXIT). Uses the display of the environment (xcb under
// Xvfb), else offscreen. Start and load are reported in CPU time as well as wall time: on a
// laptop's two cores the threads of a load do not run side by side for free. With
// VANTORY_USE_PAGES_BEFORE_EXIT the memory bench also uses the pages for a while and measures the
// idle CPU afterwards.
#include "core/records/routes.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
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

#include <dirent.h>
#include <time.h>
#include <fcntl.h>
#include <unistd.h>

using namespace vantory;

namespace {

// A program or library beside this bench in the build tree (build/bench/… or build/src/vantory).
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
// VANTORY_BENCH_LARGE_HOME names a home kept by an earlier run (VANTORY_BENCH_KEEP_HOMES), used
// as it is for the large root instead of writing a new one.
struct ProgramHome {
    ProgramHome(bool largeRoot, WorkspaceRoute route) {
        if (largeRoot && qEnvironmentVariableIsSet("VANTORY_BENCH_LARGE_HOME")) {
            reused = qEnvironmentVariable("VANTORY_BENCH_LARGE_HOME");
            return;
        }
        const QByteArray previous = qgetenv("HOME");
        qputenv("HOME", home.path().toUtf8());
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        if (largeRoot) {
            bench::writeLargeRoot(root);
        }
        WorkspaceController controller;
        controller.load();
        controller.setRoute(route);
        controller.persist();
        qputenv("HOME", previous);
        if (qEnvironmentVariableIsSet("VANTORY_BENCH_KEEP_HOMES")) {
            // For profiling the program by hand on the same data.
            home.setAutoRemove(false);
            std::fprintf(stderr, "home kept: %s\n", qPrintable(home.path()));
        }
    }
    QString path() const { return reused.isEmpty() ? home.path() : reused; }
    QString root() const { return path() + QStringLiteral("/data"); }
    QTemporaryDir home;
    QString reused;
};


double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// CPU time of this process, every thread, in milliseconds.
double processCpuMillis() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

struct Spent {
    double wallMillis = 0;
    double cpuMillis = 0;
};

template <typename Work>
Spent measure(const Work& work) {
    const double cpu = processCpuMillis();
    const auto start = std::chrono::steady_clock::now();
    work();
    return {millisSince(start), processCpuMillis() - cpu};
}

Spent rawRead(const QString& root) {
    return measure([&root] { benchmark::DoNotOptimize(bench::readTree(QFile::encodeName(root))); });
}

double rawReadMillis(const QString& root) { return rawRead(root).wallMillis; }

struct FirstFrame {
    double millis = -1;  // negative on failure
    double cpuMillis = 0;  // the program's own, up to its first frame
    double residentMiB = 0;
    double usedResidentMiB = 0;  // after using the pages a while, when asked
    double idleCpuPercent = -1;  // of one core, idle after that use
    double visitedResidentMiB = 0;  // after every page but the canvases was opened, when asked
    std::vector<std::pair<QString, double>> pagesResidentMiB;  // after each of those pages, in order
};

// For the real program (a home given), startup_session goes into it: it reports the first
// frame, and the pages when asked. The bare program reports its own.
QProcessEnvironment environmentFor(const QString& home) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!home.isEmpty()) {
        env.insert(QStringLiteral("HOME"), home);
        const QString session = builtProgram(QStringLiteral("bench/startup_session.so"));
        if (session.isEmpty()) {
            std::fprintf(stderr, "bench/startup_session.so is not built: the program will not report\n");
        }
        const QString preload = env.value(QStringLiteral("LD_PRELOAD"));
        env.insert(QStringLiteral("LD_PRELOAD"), preload.isEmpty() ? session : preload + u' ' + session);
    }
    env.remove(QStringLiteral("USERPROFILE"));
    if (!env.contains(QStringLiteral("QT_QPA_PLATFORM"))) {
        env.insert(QStringLiteral("QT_QPA_PLATFORM"),
                   env.contains(QStringLiteral("DISPLAY")) ? QStringLiteral("xcb") : QStringLiteral("offscreen"));
    }
    return env;
}

// The number at `index` of the program's line starting with `word`; 0 when there is none.
double reportedNumber(const QByteArray& out, const QByteArray& word, int index) {
    const int at = out.indexOf(word + ' ');
    if (at < 0) {
        return 0;
    }
    const QList<QByteArray> words = out.mid(at).split('\n').first().split(' ');
    return words.size() > index ? words[index].toDouble() : 0;
}

// The resident memory in KiB that the program's line starting with `word` reports, as MiB.
double reportedMiB(const QByteArray& out, const QByteArray& word) { return reportedNumber(out, word, 1) / 1024.0; }

// From starting the program to its "first-frame" line, and the resident memory it reports there
// (and after visiting the pages, when the environment asks for that).
FirstFrame startToFirstFrame(const QString& program, const QProcessEnvironment& env) {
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
    process.waitForFinished(240'000);
    out += process.readAllStandardOutput();
    FirstFrame frame;
    if (!out.contains("first-frame")) {
        return frame;
    }
    frame.millis = std::chrono::duration<double, std::milli>(end - start).count();
    frame.residentMiB = reportedMiB(out, "first-frame");
    frame.cpuMillis = reportedNumber(out, "first-frame", 2);
    frame.usedResidentMiB = reportedMiB(out, "used-pages");
    if (out.contains("idle-cpu ")) {
        frame.idleCpuPercent = reportedNumber(out, "idle-cpu", 1);
    }
    frame.visitedResidentMiB = reportedMiB(out, "visited-pages");
    for (const QByteArray& line : out.split('\n')) {
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 3 && words[0] == "page") {
            frame.pagesResidentMiB.emplace_back(QString::fromUtf8(words[1]), words[2].toDouble() / 1024.0);
        }
    }
    return frame;
}

double startToFirstFrameMillis(const QString& program, const QProcessEnvironment& env) {
    return startToFirstFrame(program, env).millis;
}

void runProgram(benchmark::State& state, const QString& relative, const QString& home) {
    const QString program = builtProgram(relative);
    if (program.isEmpty()) {
        state.SkipWithError(qPrintable(relative + QStringLiteral(" is not built")));
        return;
    }
    const QProcessEnvironment env = environmentFor(home);
    for (auto _ : state) {
        const FirstFrame frame = startToFirstFrame(program, env);
        if (frame.millis < 0) {
            state.SkipWithError("no first frame reported");
            return;
        }
        state.SetIterationTime(frame.millis / 1000.0);
        if (frame.residentMiB > 0) {
            state.counters["rss_MiB"] = frame.residentMiB;
        }
        if (frame.cpuMillis > 0) {
            state.counters["cpu_ms"] = frame.cpuMillis;
        }
    }
}

ProgramHome& seedHome() {
    static ProgramHome home(false, WorkspaceRoute::overview);
    return home;
}

ProgramHome& largeRootHome() {
    static ProgramHome home(true, WorkspaceRoute::overview);
    return home;
}

void BM_HelloStartToFirstFrame(benchmark::State& state) {
    runProgram(state, QStringLiteral("bench/startup_hello"), {});
}

void BM_ProgramStartToFirstFrameSeed(benchmark::State& state) {
    runProgram(state, QStringLiteral("src/vantory"), seedHome().path());
}

// The goal is 800 ms; "raw_read_ms" is a read of the same files in this run, for scale; "cpu_ms"
// the program's CPU time up to its first frame (the last iteration's).
void BM_ProgramStartToOverviewLargeRoot(benchmark::State& state) {
    runProgram(state, QStringLiteral("src/vantory"), largeRootHome().path());
    const Spent raw = rawRead(largeRootHome().root());
    state.counters["raw_read_ms"] = raw.wallMillis;
    state.counters["raw_read_cpu_ms"] = raw.cpuMillis;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0.0 : values[values.size() / 2];
}

// The whole load of the large root in this process (what the program does behind its loading
// screen: the store's read, then the controller taking the state), next to a raw read of the
// same files just before it, warm. Goal: at most 2 times the raw read, in wall time and in CPU
// time (all threads of this process). Run it pinned to two cores (taskset -c 0,1).
void BM_LoadLargeRootAgainstRawRead(benchmark::State& state) {
    const QString root = largeRootHome().root();
    std::vector<double> ratios;
    std::vector<double> cpuRatios;
    std::vector<double> loads;
    std::vector<double> loadCpus;
    std::vector<double> raws;
    std::vector<double> rawCpus;
    rawReadMillis(root);  // warms the caches
    for (auto _ : state) {
        const Spent raw = rawRead(root);
        const Spent load = measure([&root] {
            WorkspaceController controller;
            auto memory = std::make_unique<WorkspaceStoreMemory>();
            std::optional<WorkspaceState> read = WorkspaceStore::readRoot(root, memory.get());
            controller.loadFrom(std::move(read), std::move(memory));
            benchmark::DoNotOptimize(controller.state());
        });
        state.SetIterationTime(load.wallMillis / 1000.0);
        loads.push_back(load.wallMillis);
        loadCpus.push_back(load.cpuMillis);
        raws.push_back(raw.wallMillis);
        rawCpus.push_back(raw.cpuMillis);
        ratios.push_back(load.wallMillis / raw.wallMillis);
        cpuRatios.push_back(load.cpuMillis / raw.cpuMillis);
    }
    state.counters["load_ms"] = median(loads);
    state.counters["load_cpu_ms"] = median(loadCpus);
    state.counters["raw_read_ms"] = median(raws);
    state.counters["raw_read_cpu_ms"] = median(rawCpus);
    state.counters["of_raw_read"] = median(ratios);
    state.counters["cpu_of_raw_read"] = median(cpuRatios);
}

// Resident memory on the large root after every page but the canvases has been opened, after
// each of them in the order they were opened, and after using them for a while (searches,
// switches of page, space and note, edits of tasks and notes, the longest note open from its
// first edit on and at the end: "used_rss_MiB"); then the idle CPU in percent of one core over
// ten seconds. Goals: at most 100 MiB throughout; idle at most 1 %.
// The use edits a few notes and tasks of the large root it runs on (a kept one included).
void BM_LargeRootMemoryAfterEveryPage(benchmark::State& state) {
    const QString program = builtProgram(QStringLiteral("src/vantory"));
    if (program.isEmpty()) {
        state.SkipWithError("the program is not built");
        return;
    }
    QProcessEnvironment env = environmentFor(largeRootHome().path());
    env.insert(QStringLiteral("VANTORY_VISIT_PAGES_BEFORE_EXIT"), QStringLiteral("1"));
    env.insert(QStringLiteral("VANTORY_USE_PAGES_BEFORE_EXIT"), QStringLiteral("1"));
    for (auto _ : state) {
        const FirstFrame frame = startToFirstFrame(program, env);
        if (frame.visitedResidentMiB <= 0) {
            state.SkipWithError("no memory reported after the pages");
            return;
        }
        state.SetIterationTime(frame.millis / 1000.0);
        state.counters["first_frame_rss_MiB"] = frame.residentMiB;
        state.counters["visited_rss_MiB"] = frame.visitedResidentMiB;
        state.counters["used_rss_MiB"] = frame.usedResidentMiB;
        state.counters["idle_cpu_pct"] = frame.idleCpuPercent;
        // Numbered so that they list in the order the pages were opened.
        int order = 0;
        for (const auto& [route, mib] : frame.pagesResidentMiB) {
            state.counters[QStringLiteral("%1_%2_MiB").arg(++order).arg(route).toStdString()] = mib;
        }
    }
}

// The goal's own figure: each iteration starts the bare program and then the real one, so both
// see the same machine load; reports the medians and the median of the per-pair ratios. Both
// connect to the session bus while starting (the toolkit's accessibility bridge): run it as a
// desktop does, under a session bus (dbus-run-session). Without one each start also launches a
// bus for the display: tens of milliseconds that the hello waits for and the program spends on
// its own start-up meanwhile (host/startup_warmup.h), which flatters the ratio.
void BM_SeedAgainstHello(benchmark::State& state) {
    const QString hello = builtProgram(QStringLiteral("bench/startup_hello"));
    const QString program = builtProgram(QStringLiteral("src/vantory"));
    if (hello.isEmpty() || program.isEmpty()) {
        state.SkipWithError("the programs are not built");
        return;
    }
    const QProcessEnvironment helloEnv = environmentFor({});
    const QProcessEnvironment programEnv = environmentFor(seedHome().path());
    std::vector<double> hellos;
    std::vector<double> programs;
    std::vector<double> ratios;
    std::vector<double> resident;
    for (auto _ : state) {
        const double bare = startToFirstFrameMillis(hello, helloEnv);
        const FirstFrame frame = startToFirstFrame(program, programEnv);
        const double real = frame.millis;
        resident.push_back(frame.residentMiB);
        if (bare < 0 || real < 0) {
            state.SkipWithError("no first frame reported");
            return;
        }
        hellos.push_back(bare);
        programs.push_back(real);
        ratios.push_back(real / bare);
        state.SetIterationTime(real / 1000.0);
    }
    state.counters["hello_ms"] = median(hellos);
    state.counters["program_ms"] = median(programs);
    state.counters["ratio"] = median(ratios);
    state.counters["rss_MiB"] = median(resident);
}

}  // namespace

BENCHMARK(BM_SeedAgainstHello)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
// Repetitions of the bare and the real program alternate with --benchmark_enable_random_interleaving=true,
// which keeps both under the same machine load.
BENCHMARK(BM_HelloStartToFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ProgramStartToFirstFrameSeed)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10)->Repetitions(3);
BENCHMARK(BM_ProgramStartToOverviewLargeRoot)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LoadLargeRootAgainstRawRead)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_LargeRootMemoryAfterEveryPage)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    seedHome();  // the large root is written when its benchmark first runs
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
