// The IT-tools page in a 1280 × 800 shell (offscreen), with inputs of the sizes people paste.
// Each action is delivered from the event loop as the user's would be (a Ctrl+V key event, a
// queued button click) and reports, over the iterations, the longest time the UI thread stayed
// away from its event loop (from the event to a second after the settled frame, so a result or a
// save landing later counts: stall_ms, and the most processor time the thread spent in one such
// gap: stall_cpu_ms) and the time to the settled frame (the iteration time):
// - pasting 10 MB of one-line text into the hash tool's input;
// - pasting 5.7 MB of JSON into the JSON tool's input;
// - formatting 5.7 MB of JSON, up to the applied result;
// - URL-encoding 1 MB and the MD5 of 10 MB, up to the shown result;
// - going back to a tab whose input holds 10 MB;
// - one second with 5 MB of JSON in the focused input (the caret blinks): the UI thread's CPU.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "features/ittools/presentation/it_tool_text_area.h"
#include "features/ittools/presentation/ittools_page.h"
#include "widget_bench.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QApplication>
#include <QClipboard>
#include <QKeyEvent>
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

// JSON of about `megabytes` MB, one line, as an API answers.
QString jsonMegabytes(double megabytes) { return jsonDocument(qsizetype(megabytes * (1 << 20))); }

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
    ItToolTextArea* input() const { return find<ItToolTextArea>(QStringLiteral("itToolField-input")); }
    QLabel* status() const { return find<QLabel>(QStringLiteral("itToolStatus")); }

    QTemporaryDir home;
    WorkspaceController controller;
    std::unique_ptr<DesktopShell> shell;
};

// The longest time the UI thread stayed away from its event loop, as gaps between the ticks of
// a 1 ms timer, and the most processor time it spent in one such gap: on a loaded machine a gap
// also holds the time the thread waited for a core.
struct StallWatch {
    StallWatch() {
        clock.start();
        lastCpu = bench::threadCpuMilliseconds();
        tick.setInterval(1);
        tick.setTimerType(Qt::PreciseTimer);
        QObject::connect(&tick, &QTimer::timeout, [this] { note(); });
        tick.start();
    }
    void note() {
        const qint64 now = clock.nsecsElapsed();
        const double cpu = bench::threadCpuMilliseconds();
        longest = std::max(longest, now - last);
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        last = now;
        lastCpu = cpu;
    }
    double longestMs() {
        note();
        return std::max(0.0, double(longest) / 1e6 - 1.0);
    }
    QElapsedTimer clock;
    QTimer tick;
    qint64 last = 0;
    qint64 longest = 0;
    double lastCpu = 0;
    double longestCpu = 0;
};

// One action per iteration on a fresh page: `prepare` fills the page (untimed), `act` is
// delivered from the event loop, and the iteration ends at the settled frame once `done` holds.
template <typename Prepare, typename Act, typename Done>
void measureAction(benchmark::State& state, const QString& toolId, Prepare prepare, Act act, Done done) {
    // A blinking caret would paint a frame every half second and never let the page settle.
    const int flash = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    double stall = 0;
    double stallCpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(toolId);
        prepare(*w);
        ItToolsWorkspace::settle();
        ItToolsWorkspace::waitMs(300);  // the save the preparation scheduled
        bench::SettledFrameProbe frames(w->shell.get());
        StallWatch watch;
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        QTimer::singleShot(0, w->shell.get(), [&] { act(*w); });
        while (!done(*w)) QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        const auto settled = frames.settle(150, 5000);
        const auto end = settled.value_or(std::chrono::steady_clock::now());
        state.SetIterationTime(std::chrono::duration<double>(end - start).count());
        state.PauseTiming();
        ItToolsWorkspace::waitMs(1000);
        stall = std::max(stall, watch.longestMs());
        stallCpu = std::max(stallCpu, watch.longestCpu);
        w.reset();
        state.ResumeTiming();
    }
    state.counters["stall_ms"] = stall;
    state.counters["stall_cpu_ms"] = stallCpu;
    QApplication::setCursorFlashTime(flash);
}

// Ctrl+V into the focused input of `toolId`, as the key event the user's press sends.
void pasteInto(benchmark::State& state, const QString& toolId, const QString& text) {
    measureAction(
        state, toolId,
        [&](ItToolsWorkspace& w) {
            QApplication::clipboard()->setText(text);
            w.input()->setFocus();
        },
        [](ItToolsWorkspace& w) {
            QCoreApplication::postEvent(w.input(), new QKeyEvent(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier));
            QCoreApplication::postEvent(w.input(), new QKeyEvent(QEvent::KeyRelease, Qt::Key_V, Qt::ControlModifier));
        },
        [&](ItToolsWorkspace& w) { return w.input()->fullText().size() == text.size(); });
}

// A press of `button` of `toolId` over `input`, until the status starts with `finished`.
void pressOverBigInput(benchmark::State& state, const QString& toolId, const QString& input, const QString& button,
                       const QString& finished) {
    measureAction(
        state, toolId, [&](ItToolsWorkspace& w) { w.input()->setFullText(input); },
        [&](ItToolsWorkspace& w) { w.find<QPushButton>(QStringLiteral("itToolAction-") + button)->click(); },
        [&](ItToolsWorkspace& w) { return w.status()->text().startsWith(finished); });
}

void BM_PasteTenMegabytesIntoHashInput(benchmark::State& state) {
    pasteInto(state, QStringLiteral("tool-hash"), oneLine(10 << 20));
}
BENCHMARK(BM_PasteTenMegabytesIntoHashInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_PasteJsonIntoJsonInput(benchmark::State& state) {
    pasteInto(state, QStringLiteral("tool-json"), jsonMegabytes(5.7));
}
BENCHMARK(BM_PasteJsonIntoJsonInput)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FormatJson(benchmark::State& state) {
    pressOverBigInput(state, QStringLiteral("tool-json"), jsonMegabytes(5.7), QStringLiteral("格式化"),
                      QStringLiteral("格式化完成"));
}
BENCHMARK(BM_FormatJson)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_UrlEncodeOneMegabyte(benchmark::State& state) {
    pressOverBigInput(state, QStringLiteral("tool-url-encode"), oneLine(1 << 20), QStringLiteral("编码"),
                      QStringLiteral("编码完成"));
}
BENCHMARK(BM_UrlEncodeOneMegabyte)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Md5OfTenMegabytes(benchmark::State& state) {
    pressOverBigInput(state, QStringLiteral("tool-hash"), oneLine(10 << 20), QStringLiteral("生成摘要"),
                      QStringLiteral("MD5 已生成"));
}
BENCHMARK(BM_Md5OfTenMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// Back to a tab whose input holds 10 MB, from a new tab of the same tool.
void BM_BackToATabWithTenMegabytes(benchmark::State& state) {
    const QString text = oneLine(10 << 20);
    QString first;
    measureAction(
        state, QStringLiteral("tool-hash"),
        [&](ItToolsWorkspace& w) {
            w.input()->setFullText(text);
            ItToolsWorkspace::waitMs(300);  // the encode for the tab's state
            first = w.find<ItToolsPage>(QStringLiteral("itToolsPage"))->shownTabId();
            w.find<QPushButton>(QStringLiteral("itToolTabAdd"))->click();
            ItToolsWorkspace::waitMs(100);
        },
        [&](ItToolsWorkspace& w) { w.find<QPushButton>(QStringLiteral("itToolTab-") + first)->click(); },
        [&](ItToolsWorkspace& w) { return w.input()->fullText().size() == text.size(); });
}
BENCHMARK(BM_BackToATabWithTenMegabytes)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_FocusedFiveMegabyteInputForOneSecond(benchmark::State& state) {
    const QString doc = jsonDocument(5 << 20);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<ItToolsWorkspace>(QStringLiteral("tool-json"));
        w->input()->setFullText(doc);
        w->input()->setFocus();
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

}  // namespace

int main(int argc, char** argv) { return bench::runWidgetBenchmarks(argc, argv, {.silent = true}); }
