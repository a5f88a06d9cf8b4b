// The drawing editor: choosing a drawing until the editor shows it, one scene save, and the
// resident memory of the program with the editor open against the same program without it.
// Needs a display (xvfb-run) for the web engine.
#include "workspace/workspace_controller.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "host/canvas_web_view.h"
#include "support/workspace_fixture.h"
#include "features/canvases/actions/workspace_controller_canvases.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTest>

#include <unistd.h>

using namespace vantory;

namespace {

Json sceneWith(int elements, int salt) {
    Json scene = createEmptyCanvasScene(QStringLiteral("Bench"));
    Json list = Json::array();
    for (int i = 0; i < elements; ++i) {
        list.push_back({{"id", "el-" + std::to_string(i)}, {"type", i % 3 == 0 ? "text" : "rectangle"},
                        {"x", (i % 50) * 40 + salt}, {"y", (i / 50) * 40}, {"width", 30}, {"height", 30},
                        {"angle", 0}, {"strokeColor", "#1e1e1e"}, {"backgroundColor", "transparent"},
                        {"fillStyle", "solid"}, {"strokeWidth", 2}, {"strokeStyle", "solid"}, {"roughness", 1},
                        {"opacity", 100}, {"groupIds", Json::array()}, {"frameId", nullptr}, {"roundness", nullptr},
                        {"seed", i + 1}, {"version", 1}, {"versionNonce", i + 7}, {"isDeleted", false},
                        {"boundElements", nullptr}, {"updated", 1}, {"link", nullptr}, {"locked", false},
                        {"text", i % 3 == 0 ? "文字 " + std::to_string(i) : ""}, {"fontSize", 20}, {"fontFamily", 5},
                        {"textAlign", "left"}, {"verticalAlign", "top"}, {"containerId", nullptr},
                        {"originalText", i % 3 == 0 ? "文字 " + std::to_string(i) : ""}, {"autoResize", true},
                        {"lineHeight", 1.25}});
    }
    scene["elements"] = list;
    return scene;
}

// The fields of /proc/<pid>/stat after the command name (state first).
QList<QByteArray> statFields(const QString& pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) {
        return {};
    }
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2).split(' ');
}

// A process and every process below it (the web engine's helpers).
QList<pid_t> processTree(pid_t root) {
    QList<pid_t> tree{root};
    for (qsizetype i = 0; i < tree.size(); ++i) {
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            const QList<QByteArray> fields = statFields(entry);
            if (fields.size() > 1 && fields.at(1).toInt() == tree.at(i)) {
                tree.append(entry.toInt());
            }
        }
    }
    return tree;
}

long residentKb(pid_t root) {
    long total = 0;
    for (const pid_t pid : processTree(root)) {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    total += line.mid(6).trimmed().split(' ').first().toLong();
                }
            }
        }
    }
    return total;
}

struct Loaded {
    Loaded() {
        fx.configureRoot();
        controller.load();
        canvas = controller.state().canvasWorkspaces.first().canvases.first();
        controller.canvases().saveCanvasScene(canvas.id, sceneWith(2000, 0));
        canvas = controller.canvases().findCanvasLocation(canvas.id)->canvas;
    }
    test::WorkspaceFixture fx;
    WorkspaceController controller;
    CanvasFile canvas;
};

void BM_SaveScene2000(benchmark::State& state) {
    Loaded w;
    const Json a = sceneWith(2000, 1);
    const Json b = sceneWith(2000, 2);
    int i = 0;
    for (auto _ : state) {
        w.controller.canvases().saveCanvasScene(w.canvas.id, (i++ % 2) ? a : b);
    }
}
BENCHMARK(BM_SaveScene2000)->Unit(benchmark::kMillisecond);

// Runs the event loop for ms without the busy polling of QTest::qWait.
void idleFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Waits for the page to say that `canvasId` is on screen; the time since `from` in ms, or -1.
double msUntilShown(CanvasEditorHost& host, const QString& canvasId, const QElapsedTimer& from) {
    bool shown = false;
    const QMetaObject::Connection c = QObject::connect(host.view(), &CanvasHostView::message, [&](const QString& text) {
        const Json message = Json::parse(text.toStdString(), nullptr, false);
        shown = shown || (message.is_object() && message.value("type", "") == "sceneShown" &&
                          message.value("canvasId", "") == canvasId.toStdString());
    });
    // A real event loop: polling with sleeps in between would delay every message the engine
    // passes through this thread.
    QEventLoop loop;
    const auto check = [&] {
        if (shown || host.status() == CanvasEditorHost::Status::failed) {
            loop.quit();
        }
    };
    const QMetaObject::Connection c2 = QObject::connect(host.view(), &CanvasHostView::message, &loop, check,
                                                        Qt::QueuedConnection);
    const QMetaObject::Connection c3 = QObject::connect(&host, &CanvasEditorHost::statusChanged, &loop, check,
                                                        Qt::QueuedConnection);
    QTimer::singleShot(120000, &loop, &QEventLoop::quit);
    check();
    if (!shown && host.status() != CanvasEditorHost::Status::failed) {
        loop.exec();
    }
    const bool ok = shown || host.status() == CanvasEditorHost::Status::failed;
    QObject::disconnect(c);
    QObject::disconnect(c2);
    QObject::disconnect(c3);
    return ok && shown ? double(from.nsecsElapsed()) / 1e6 : -1;
}

std::string load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    file.open(QIODevice::ReadOnly);
    return file.readAll().split(' ').first().toStdString();
}

// The first open of the editor in the program's life: the page starts and shows a small drawing.
// Each run is a fresh process's first open only for the first iteration; later ones reuse the
// engine's warm process, as reopening after a data-root switch does.
void BM_FirstOpenSmall(benchmark::State& state) {
    Loaded w;
    const CanvasFile small = w.controller.state().canvasWorkspaces.first().canvases.at(1);
    double readyMs = 0;
    double firstMs = -1;
    for (auto _ : state) {
        QElapsedTimer clock;
        clock.start();
        CanvasEditorHost host(small, [](const QString&, const Json&) {});
        QObject::connect(&host, &CanvasEditorHost::statusChanged, [&] {
            if (host.status() == CanvasEditorHost::Status::ready) {
                readyMs = double(clock.nsecsElapsed()) / 1e6;
            }
        });
        host.resize(1200, 800);
        host.show();
        const double ms = msUntilShown(host, small.id, clock);
        if (ms < 0) {
            state.SkipWithError("the editor did not start");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        if (firstMs < 0) {
            firstMs = ms;
        }
    }
    state.counters["firstMs"] = firstMs;
    state.counters["lastReadyMs"] = readyMs;
    state.counters["limitMs"] = 1500;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_FirstOpenSmall)->Unit(benchmark::kMillisecond)->Iterations(3)->UseManualTime();

// Opening the editor after it started behind the drawing's card (as the canvases page does),
// in a fresh process: the editor is made in a hidden page of a shown window, left to get ready,
// then its page is shown with another small drawing, until that one is painted. The open is
// timed; warmMs is how long the start behind the card took.
void BM_OpenAfterWarm(benchmark::State& state) {
    Loaded w;
    const QList<CanvasFile> canvases = w.controller.state().canvasWorkspaces.first().canvases;
    const CanvasFile& cardCanvas = canvases.at(1);
    // Another small drawing when there is one, else the 2,000-element one (an upper bound).
    CanvasFile opened = w.canvas;
    for (const CanvasFile& canvas : canvases) {
        if (canvas.id != cardCanvas.id && canvas.id != w.canvas.id) {
            opened = canvas;
            break;
        }
    }
    double warmMs = 0;
    for (auto _ : state) {
        QWidget window;
        auto* stack = new QStackedWidget(&window);
        auto* card = new QWidget(stack);
        auto* editorPage = new QWidget(stack);
        stack->addWidget(card);
        stack->addWidget(editorPage);
        stack->setCurrentWidget(card);
        stack->resize(1200, 800);
        window.resize(1200, 800);
        window.show();
        QElapsedTimer clock;
        clock.start();
        auto* host = new CanvasEditorHost(cardCanvas, [](const QString&, const Json&) {}, editorPage);
        host->resize(1200, 800);
        QEventLoop loop;
        QObject::connect(host, &CanvasEditorHost::statusChanged, &loop, &QEventLoop::quit, Qt::QueuedConnection);
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        if (host->status() == CanvasEditorHost::Status::loading) {
            loop.exec();
        }
        if (host->status() != CanvasEditorHost::Status::ready) {
            state.SkipWithError("the editor did not start behind the card");
            break;
        }
        warmMs = double(clock.nsecsElapsed()) / 1e6;
        idleFor(500);
        clock.restart();
        stack->setCurrentWidget(editorPage);
        host->updateCanvas(opened);
        const double ms = msUntilShown(*host, opened.id, clock);
        if (ms < 0) {
            state.SkipWithError("the drawing was not shown");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    state.counters["warmMs"] = warmMs;
    state.counters["openedElements"] = double(opened.scene ? (*opened.scene).value("elements", Json::array()).size() : 0);
    state.counters["limitMs"] = 1500;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_OpenAfterWarm)->Unit(benchmark::kMillisecond)->Iterations(1)->UseManualTime();

// With the editor showing a small drawing, choosing a 2,000-element drawing it has not shown
// before, until it is painted; each iteration another one.
void BM_SwitchTo2000New(benchmark::State& state) {
    Loaded w;
    const QString spaceId = w.controller.state().canvasWorkspaces.first().id;
    QList<CanvasFile> big;
    for (int i = 0; i < 5; ++i) {
        const auto made = w.controller.canvases().createCanvas(QStringLiteral("Big %1").arg(i), spaceId);
        w.controller.canvases().saveCanvasScene(made->id, sceneWith(2000, 3 + i));
        big.append(w.controller.canvases().findCanvasLocation(made->id)->canvas);
    }
    const CanvasFile small = w.controller.state().canvasWorkspaces.first().canvases.at(1);
    CanvasEditorHost host(small, [](const QString&, const Json&) {});
    host.resize(1200, 800);
    host.show();
    QElapsedTimer clock;
    clock.start();
    if (msUntilShown(host, small.id, clock) < 0) {
        state.SkipWithError("the editor did not start");
        return;
    }
    qsizetype next = 0;
    for (auto _ : state) {
        const CanvasFile& opened = big.at(next++ % big.size());
        clock.restart();
        host.updateCanvas(opened);
        const double ms = msUntilShown(host, opened.id, clock);
        if (ms < 0) {
            state.SkipWithError("the drawing was not shown");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        host.updateCanvas(small);
        clock.restart();
        msUntilShown(host, small.id, clock);
        state.ResumeTiming();
    }
    state.counters["limitMs"] = 300;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_SwitchTo2000New)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

// With the editor showing a small drawing, choosing the 2,000-element one it showed just before,
// until it is painted.
void BM_SwitchTo2000(benchmark::State& state) {
    Loaded w;
    const CanvasFile small = w.controller.state().canvasWorkspaces.first().canvases.at(1);
    CanvasEditorHost host(small, [](const QString&, const Json&) {});
    host.resize(1200, 800);
    host.show();
    QElapsedTimer clock;
    clock.start();
    if (msUntilShown(host, small.id, clock) < 0) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const long before = residentKb(::getpid());
    // Shown once before, as a drawing the user comes back to.
    host.updateCanvas(w.canvas);
    msUntilShown(host, w.canvas.id, clock);
    host.updateCanvas(small);
    msUntilShown(host, small.id, clock);
    long open = 0;
    for (auto _ : state) {
        clock.restart();
        host.updateCanvas(w.canvas);
        const double ms = msUntilShown(host, w.canvas.id, clock);
        if (ms < 0) {
            state.SkipWithError("the drawing was not shown");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        open = std::max(open, residentKb(::getpid()));
        host.updateCanvas(small);
        clock.restart();
        msUntilShown(host, small.id, clock);
        state.ResumeTiming();
    }
    state.counters["limitMs"] = 300;
    state.counters["rssBeforeMB"] = double(before) / 1024.0;
    state.counters["rssWith2000MB"] = double(open) / 1024.0;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_SwitchTo2000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();


// CPU of the program (its own process, and the web engine's helper processes) over 60 s with
// the 2,000-element drawing open and nothing happening, then over 20 s with the editor hidden;
// in percent of one core.
double cpuSecondsOf(pid_t pid) {
    const QList<QByteArray> fields = statFields(QString::number(pid));
    return fields.size() > 12 ? (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK)) : 0;
}

struct CpuSplit {
    double main = 0;
    double helpers = 0;
};

CpuSplit cpuSplit() {
    CpuSplit split;
    for (const pid_t pid : processTree(::getpid())) {
        (pid == ::getpid() ? split.main : split.helpers) += cpuSecondsOf(pid);
    }
    return split;
}

CpuSplit idlePercent(int seconds) {
    const CpuSplit start = cpuSplit();
    idleFor(seconds * 1000);
    const CpuSplit end = cpuSplit();
    return {(end.main - start.main) / seconds * 100, (end.helpers - start.helpers) / seconds * 100};
}

void BM_IdleCpu(benchmark::State& state) {
    Loaded w;
    CanvasEditorHost host(w.canvas, [](const QString&, const Json&) {});
    host.resize(1200, 800);
    host.show();
    QElapsedTimer clock;
    clock.start();
    if (msUntilShown(host, w.canvas.id, clock) < 0) {
        state.SkipWithError("the editor did not start");
        return;
    }
    CpuSplit shown;
    CpuSplit hidden;
    for (auto _ : state) {
        idleFor(3000);  // the first paint settles, and the page's idle time begins
        shown = idlePercent(60);
        host.hide();
        idleFor(3000);  // the page is put to rest
        hidden = idlePercent(20);
        host.show();
    }
    state.counters["cpuShownMainPercent"] = shown.main;
    state.counters["cpuShownHelpersPercent"] = shown.helpers;
    state.counters["cpuShownPercent"] = shown.main + shown.helpers;
    state.counters["cpuHiddenPercent"] = hidden.main + hidden.helpers;
    state.counters["limitPercent"] = 1;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_IdleCpu)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    prepareCanvasWebEngine();
    QApplication app(argc, argv);
    installCanvasWebViewFactory();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
