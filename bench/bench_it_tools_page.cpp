// The IT-tools page in a 1280 × 800 shell (offscreen), with inputs of the sizes people paste:
// - pasting 10 MB of one-line text into the hash tool's input, up to the painted frame, and the
//   longest stall of the UI thread in the second after it;
// - formatting 5 MB of JSON, from the button press to the painted result;
// - one second with 5 MB of JSON in the focused input (the caret blinks): the UI thread's CPU;
// - URL-encoding 1 MB and the MD5 of 10 MB, from the button press to the painted result, with
//   the longest stall of the UI thread meanwhile.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "widget_bench.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace vantory;

namespace {

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

QString oneLine(qsizetype size) {
    QString text;
    text.reserve(size);
    while (text.size() < size) text += QStringLiteral("lorem ipsum dolor sit amet 0123456789 ");
    text.truncate(size);
    return text;
}

QString jsonDocument(qsizetype size) {
    QString doc = QStringLiteral("[");
    for (int i = 0; doc.size() < size; ++i) {
        if (i) doc += u',';
        doc += QStringLiteral(R"({"id":%1,"name":"item-%1","tags":["a","b"],"nested":{"ok":true,"v":null}})").arg(i);
    }
    return doc + u']';
}

struct ItToolsWorkspace {
    explicit ItToolsWorkspace(const QString& toolId) {
        qputenv("HOME", home.path().toUtf8());
        WorkspaceStore::configureRoot(home.path() + QStringLiteral("/data"), std::nullopt);
        controller.load();
        controller.itTools().selectTool(toolId);
        controller.setRoute(WorkspaceRoute::itTools);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        settle();
    }
    // Runs the event loop for `ms`, sleeping while there is nothing to do.
    static void waitMs(int ms) {
        QEventLoop loop;
        QTimer::singleShot(ms, &loop, &QEventLoop::quit);
        loop.exec();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) QCoreApplication::processEvents();
    }
    template <typename T>
    T* find(const QString& name) const {
        return shell->findChild<T*>(name);
    }
    // Processes events until `done` holds, then paints; the seconds from `start`.
    template <typename Done>
    double untilPainted(std::chrono::steady_clock::time_point start, Done&& done) {
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
        shell->repaint();
        return secondsSince(start);
    }
    // The longest time the UI thread stayed away from its event loop, as gaps between the ticks
    // of a short timer.
    struct StallWatch {
        explicit StallWatch(int intervalMs) {
            clock.start();
            tick.setInterval(intervalMs);
            QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
            tick.start();
        }
        void note() {
            longest = std::max(longest, clock.elapsed() - last);
            last = clock.elapsed();
        }
        QElapsedTimer clock;
        QTimer tick;
        qint64 last = 0;
        qint64 longest = 0;
    };

    // The longest gap between the ticks of a 5 ms timer over `ms`, less the interval.
    double longestStallMs(int ms) {
        StallWatch watch(5);
        waitMs(ms);
        return double(std::max<qint64>(watch.longest - 5, 0));
    }

    // Processes events until `done` holds, then paints; the seconds from `start`, and in
    // `stallMs` the longest time the UI thread did not come back to its event loop.
    template <typename Done>
    double untilPaintedWatchingStalls(std::chrono::steady_clock::time_point start, Done&& done, double& stallMs) {
        StallWatch watch(1);
        while (!done()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        settle();
        shell->repaint();
        watch.note();
        stallMs = std::max(stallMs, double(watch.longest));
        return secondsSince(start);
    }

    QTemporaryDir home;
    WorkspaceController controller;
    std::unique_ptr<DesktopShell> shell;
};

void BM_PasteTenMegabytesIntoHashInput(benchmark::State& state) {
    const QString text = oneLine(10 << 20);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(QStringLiteral("tool-hash"));
        auto* input = w->find<ItToolTextArea>(QStringLiteral("itToolField-input"));
        QApplication::clipboard()->setText(text);
        input->setFocus();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        input->paste();
        state.SetIterationTime(w->untilPainted(start, [] { return true; }));
        state.PauseTiming();
        stall = std::max(stall, w->longestStallMs(1000));
        w.reset();
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_PasteTenMegabytesIntoHashInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FormatFiveMegabytesOfJson(benchmark::State& state) {
    const QString doc = jsonDocument(5 << 20);
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(QStringLiteral("tool-json"));
        w->find<ItToolTextArea>(QStringLiteral("itToolField-input"))->setFullText(doc);
        ItToolsWorkspace::settle();
        auto* status = w->find<QLabel>(QStringLiteral("itToolStatus"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        w->find<QPushButton>(QStringLiteral("itToolAction-格式化"))->click();
        state.SetIterationTime(w->untilPaintedWatchingStalls(
            start, [&] { return status->text().startsWith(QStringLiteral("格式化完成")); }, stall));
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = stall;
}
BENCHMARK(BM_FormatFiveMegabytesOfJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FocusedFiveMegabyteInputForOneSecond(benchmark::State& state) {
    const QString doc = jsonDocument(5 << 20);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(QStringLiteral("tool-json"));
        auto* input = w->find<ItToolTextArea>(QStringLiteral("itToolField-input"));
        input->setFullText(doc);
        input->setFocus();
        ItToolsWorkspace::settle();
        state.ResumeTiming();
        const double cpuStart = bench::threadCpuMilliseconds();
        ItToolsWorkspace::waitMs(1000);
        cpu += bench::threadCpuMilliseconds() - cpuStart;
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["ui_cpu_ms_per_s"] = cpu / double(state.iterations());
}
BENCHMARK(BM_FocusedFiveMegabyteInputForOneSecond)->Unit(benchmark::kMillisecond)->Iterations(2);

// Runs `button` of `toolId` over `input` until the status starts with `finished`.
void pressOverBigInput(benchmark::State& state, const QString& toolId, const QString& input, const QString& button,
                       const QString& finished) {
    double stall = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(toolId);
        w->find<ItToolTextArea>(QStringLiteral("itToolField-input"))->setFullText(input);
        ItToolsWorkspace::settle();
        auto* status = w->find<QLabel>(QStringLiteral("itToolStatus"));
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        w->find<QPushButton>(QStringLiteral("itToolAction-") + button)->click();
        state.SetIterationTime(w->untilPaintedWatchingStalls(start, [&] { return status->text().startsWith(finished); }, stall));
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["max_stall_ms"] = stall;
}

void BM_UrlEncodeOneMegabyte(benchmark::State& state) {
    pressOverBigInput(state, QStringLiteral("tool-url-encode"), oneLine(1 << 20), QStringLiteral("编码"), QStringLiteral("编码完成"));
}
BENCHMARK(BM_UrlEncodeOneMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Md5OfTenMegabytes(benchmark::State& state) {
    pressOverBigInput(state, QStringLiteral("tool-hash"), oneLine(10 << 20), QStringLiteral("生成摘要"), QStringLiteral("MD5 已生成"));
}
BENCHMARK(BM_Md5OfTenMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, {.silent = true}); }
