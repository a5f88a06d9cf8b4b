// Time from constructing the desktop shell on a loaded controller to its first painted frame,
// on the seed workspace and on a generated workspace of 10,000 tasks, next to the first frame of
// a bare widget of the same size in the same run. Offscreen; the goal for the seed workspace is
// at most 1.5 times the bare widget.
#include "shell/frame/desktop_shell.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "shell/kit/theme.h"
#include "features/boards/infrastructure/boards_storage.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QTemporaryDir>
#include <QWidget>

#include "generated_workspace.h"
#include "widget_bench.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <functional>
#include <memory>

using namespace vantory;

namespace {

constexpr QSize kWindowSize(1280, 800);

QList<TaskWorkspace> generateSpaces(int taskCount) {
    return bench::generateSpaces(taskCount, {.spaces = 5, .someDone = true});
}

// A data root under its own HOME, loaded by a controller that lives for the whole run.
struct LoadedWorkspace {
    explicit LoadedWorkspace(int generatedTasks) {
        qputenv("HOME", home.path().toUtf8());
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        if (generatedTasks > 0) {
            BoardsModuleStorage::write(root, generateSpaces(generatedTasks));
        }
        controller.load();
    }
    QTemporaryDir home;
    WorkspaceController controller;
};

LoadedWorkspace& seedWorkspace() {
    static LoadedWorkspace workspace(0);
    return workspace;
}

LoadedWorkspace& largeWorkspace() {
    static LoadedWorkspace workspace(10'000);
    return workspace;
}

class PaintWatch : public QObject {
public:
    bool painted = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            painted = true;
        }
        return false;
    }
};

// Builds a window, shows it and returns the milliseconds until its first frame is painted
// (the window's own paint and, in the same pass, its children's).
double firstFrameMillis(const std::function<QWidget*()>& build) {
    PaintWatch watch;
    const auto start = std::chrono::steady_clock::now();
    std::unique_ptr<QWidget> window(build());
    window->installEventFilter(&watch);
    window->resize(kWindowSize);
    window->show();
    QElapsedTimer guard;
    guard.start();
    while (!watch.painted && guard.elapsed() < 10'000) {
        QCoreApplication::processEvents();
    }
    const double millis = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    window.reset();
    QCoreApplication::processEvents();
    return millis;
}

void runFirstFrame(benchmark::State& state, const std::function<QWidget*()>& build) {
    for (auto _ : state) {
        state.SetIterationTime(firstFrameMillis(build) / 1000.0);
    }
}

void BM_BareWindowFirstFrame(benchmark::State& state) {
    runFirstFrame(state, [] { return new QWidget; });
}

void BM_ShellFirstFrameSeed(benchmark::State& state) {
    WorkspaceController* controller = &seedWorkspace().controller;
    runFirstFrame(state, [controller] { return new DesktopShell({.workspaceController = controller}); });
}

void BM_ShellFirstFrame10kTasks(benchmark::State& state) {
    WorkspaceController* controller = &largeWorkspace().controller;
    state.counters["tasks"] = 10'000;
    runFirstFrame(state, [controller] { return new DesktopShell({.workspaceController = controller}); });
}

}  // namespace

BENCHMARK(BM_BareWindowFirstFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShellFirstFrameSeed)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ShellFirstFrame10kTasks)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    // Both workspaces are made before timing starts.
    return bench::runWidgetBenchmarks(argc, argv, {.prepare = [] {
                                                       seedWorkspace();
                                                       largeWorkspace();
                                                   }});
}
