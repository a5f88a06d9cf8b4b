// Time to refresh the boards page after one task edit, in a task space of 50 boards and 2,000
// tasks, for the lanes view and the quadrant view. The page is shown in a 1280 × 800 shell
// (offscreen); the time covers the page's refresh and the layout passes it causes.
#include "app/desktop_shell.h"
#include "app/desktop_shell_state.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_store.h"
#include "app/theme.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/presentation/boards_page.h"

#include <QApplication>
#include <QTemporaryDir>

#include "generated_workspace.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace vantory;

namespace {

class BenchController : public WorkspaceController {
public:
    using WorkspaceController::setState;
};

struct BoardsPageWorkspace {
    BoardsPageWorkspace() {
        qputenv("HOME", home.path().toUtf8());
        WorkspaceStore::resetCachedRootPathForTesting();
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        BoardsModuleStorage::write(root, bench::generateSpaces(2'000, {.spaces = 1, .boardsPerSpace = 50, .someDone = true}));
        controller.load();
        controller.setRoute(WorkspaceRoute::boards);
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

// Made inside main and gone before the application object: it holds widgets.
std::unique_ptr<BoardsPageWorkspace>& workspaceHolder() {
    static std::unique_ptr<BoardsPageWorkspace> w;
    return w;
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

void BM_BoardsPageRefreshAfterTaskEditLanes(benchmark::State& state) { runRefresh(state, BoardsPageViewMode::boards); }
void BM_BoardsPageRefreshAfterTaskEditQuadrant(benchmark::State& state) {
    runRefresh(state, BoardsPageViewMode::quadrant);
}

}  // namespace

BENCHMARK(BM_BoardsPageRefreshAfterTaskEditLanes)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_BoardsPageRefreshAfterTaskEditQuadrant)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
        if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(u"propagateSizeHints")) {
            fprintf(stderr, "%s\n", qPrintable(message));
        }
    });
    QApplication app(argc, argv);
    applyDesktopTheme(app);
    workspace();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    workspaceHolder().reset();
    return 0;
}
