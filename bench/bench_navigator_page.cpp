// The navigator route in a 1280 × 800 shell (offscreen) on the large root: 2,000 links in 100
// categories of one space. Each case times one keystroke in the page's search field, from setting
// the text until the event loop has refreshed and laid out the page and the page is painted (a
// keystroke changes nothing else in the window); cpu_ms is the main thread's time for the same span:
// - narrowing: a query growing one character at a time;
// - no match: from the whole page to a query no link matches;
// - clearing: from a narrow query back to the whole page.
// page_rss_mib is what the shell showing the page added to the resident memory of the loaded
// workspace, once the page was scrolled end to end.
#include "shell/frame/desktop_shell.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/navigator/presentation/navigator_page.h"
#include "generated_workspace.h"
#include "widget_bench.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <memory>

using namespace vantory;

namespace {

constexpr int kCategories = 100;
constexpr int kLinksPerCategory = 20;

struct NavigatorRouteWorkspace {
    NavigatorRouteWorkspace() {
        qputenv("HOME", home.path().toUtf8());
        // The large root: its 2,000 links beside the other modules' data.
        WorkspaceStore::configureRoot(bench::sharedLargeRoot(), std::nullopt);
        controller.load();
        controller.setRoute(WorkspaceRoute::navigator);
        loadedMegabytes = bench::residentMegabytes();
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        settle();
        page = shell->findChild<NavigatorPage*>();
        field = page ? page->findChild<QLineEdit*>(QStringLiteral("navigatorSearch")) : nullptr;
        // A user looks at the page before typing.
        const QDeadlineTimer idle(1'000);
        while (!idle.hasExpired()) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        }
        // Scrolled once to the end and back, as a user looking through the page would.
        if (QScrollArea* area = page ? page->scrollArea() : nullptr) {
            QScrollBar* bar = area->verticalScrollBar();
            for (int value = 0; value <= bar->maximum(); value += area->viewport()->height()) {
                bar->setValue(value);
                settle();
                page->repaint();
            }
            bar->setValue(0);
            settle();
        }
        pageMegabytes = bench::residentMegabytes() - loadedMegabytes;
    }
    static void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
        }
        // What the page let go, as the program's event loop deletes it (processEvents does not).
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // Sets the search text outside any timing and lets the page catch up.
    void prepare(const QString& text) {
        field->setText(text);
        settle();
        shell->repaint();
    }
    // One keystroke up to the painted page: wall seconds, and main-thread CPU added to `cpu`.
    double keystroke(const QString& text, double& cpu) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        field->setText(text);
        settle();
        page->repaint();
        cpu += bench::threadCpuMilliseconds() - cpuStart;
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    int widgets() const { return int(shell->findChildren<QWidget*>().size()); }

    QTemporaryDir home;
    double loadedMegabytes = 0;  // resident after the load, before the shell
    double pageMegabytes = 0;    // what the shell on the navigator page added, tiles built
    WorkspaceController controller;
    std::unique_ptr<DesktopShell> shell;
    NavigatorPage* page = nullptr;
    QLineEdit* field = nullptr;
};

std::unique_ptr<NavigatorRouteWorkspace> g_workspace;

// One workspace for every case: generating and reading 2,000 links is not what is timed.
NavigatorRouteWorkspace& workspace() {
    if (!g_workspace) {
        g_workspace = std::make_unique<NavigatorRouteWorkspace>();
    }
    return *g_workspace;
}

// `slowest` is the longest single keystroke (wall), beside the mean Google Benchmark reports.
void report(benchmark::State& state, double cpu, double slowest) {
    state.counters["links"] = kCategories * kLinksPerCategory;
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.counters["slowest_ms"] = slowest * 1e3;
    state.counters["widgets"] = workspace().widgets();
    state.counters["page_rss_mib"] = workspace().pageMegabytes;
}

// Typing "link 4 1" one character at a time; the empty field before each run is not timed.
void BM_NavigatorSearchNarrowing(benchmark::State& state) {
    NavigatorRouteWorkspace& w = workspace();
    if (!w.field) {
        state.SkipWithError("no navigator page");
        return;
    }
    const QString query = QStringLiteral("link 4 1");
    w.prepare(QString());
    int i = 0;
    double cpu = 0;
    double slowest = 0;
    for (auto _ : state) {
        const int length = i % query.size() + 1;
        if (length == 1) {
            w.prepare(QString());
        }
        const double seconds = w.keystroke(query.left(length), cpu);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
        ++i;
    }
    report(state, cpu, slowest);
}

// One keystroke from `from` (set untimed) to `to`, again and again.
void timeKeystroke(benchmark::State& state, const QString& from, const QString& to) {
    NavigatorRouteWorkspace& w = workspace();
    if (!w.field) {
        state.SkipWithError("no navigator page");
        return;
    }
    double cpu = 0;
    double slowest = 0;
    for (auto _ : state) {
        w.prepare(from);
        const double seconds = w.keystroke(to, cpu);
        slowest = std::max(slowest, seconds);
        state.SetIterationTime(seconds);
    }
    report(state, cpu, slowest);
}

// From the whole page to a query that matches nothing: every card goes, the empty state shows.
void BM_NavigatorSearchNoMatch(benchmark::State& state) { timeKeystroke(state, QString(), QStringLiteral("~")); }

// From a query matching a few links back to the empty field: all 2,000 links return.
void BM_NavigatorSearchClear(benchmark::State& state) { timeKeystroke(state, QStringLiteral("link 97 1"), QString()); }

}  // namespace

BENCHMARK(BM_NavigatorSearchNarrowing)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(64);
BENCHMARK(BM_NavigatorSearchNoMatch)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);
BENCHMARK(BM_NavigatorSearchClear)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(20);

int main(int argc, char** argv) {
    return vantory::bench::runWidgetBenchmarks(argc, argv, {.silent = true, .cleanup = [] { g_workspace.reset(); }});
}
