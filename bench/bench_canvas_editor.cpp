// The drawing editor: choosing a drawing until the editor shows it, one scene save, and the
// resident memory of the program with the editor open against the same program without it.
// Needs a display (xvfb-run) for the web engine.
#include "workspace/workspace_controller.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "host/canvas_web_loader.h"
#include "host/canvas_web_view.h"
#include "support/workspace_fixture.h"
#include "generated_workspace.h"
#include "workspace/workspace_store.h"
#include "features/canvases/actions/workspace_controller_canvases.h"
#include "features/canvases/presentation/canvases_module.h"
#include "features/canvases/presentation/canvases_page.h"
#include "shell/frame/desktop_shell.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QMainWindow>
#include <QScreen>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <QFile>
#include <QStackedWidget>
#include <QTest>
#include <QWebEnginePage>
#include <QWebEngineScript>

#include "bench_drawing_scene.h"

#include <atomic>
#include <cstring>
#include <chrono>
#include <thread>

#include <dlfcn.h>
#include <unistd.h>

using namespace vantory;

namespace {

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
        controller.canvases().saveCanvasScene(canvas.id, bench::drawingScene(2000, 0));
        canvas = controller.canvases().findCanvasLocation(canvas.id)->canvas;
    }
    test::WorkspaceFixture fx;
    WorkspaceController controller;
    CanvasFile canvas;
};

void BM_SaveScene2000(benchmark::State& state) {
    Loaded w;
    const Json a = bench::drawingScene(2000, 1);
    const Json b = bench::drawingScene(2000, 2);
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

// Waits until the editor has drawn the shown drawing itself: a first frame drawn apart from it,
// if there was one, is gone. The time since `from` in ms.
double msUntilEditorDrew(CanvasEditorHost& host, const QElapsedTimer& from) {
    auto* page = static_cast<CanvasWebView*>(host.view())->page();
    for (;;) {
        QEventLoop loop;
        bool covered = true;
        page->runJavaScript(QStringLiteral("!!document.querySelector('.vantory-first-frame')"), QWebEngineScript::MainWorld,
                            [&](const QVariant& value) {
                                covered = value.toBool();
                                loop.quit();
                            });
        loop.exec();
        if (!covered || from.elapsed() > 120000) {
            return double(from.nsecsElapsed()) / 1e6;
        }
        idleFor(4);
    }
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
// before, until it is painted; each iteration another one. With an argument above 0, the pointer
// has rested on the drawing's tile first: the editor was handed it to read and draw ahead that
// many ms before the click, timed from the release. 100 ms stands for a plain click on a tile
// never pointed at before: the tile hands the drawing over on the press. Painted is the first
// frame of the drawing on screen; editorMs says when the editor had drawn it itself.
void BM_SwitchTo2000New(benchmark::State& state) {
    const int restMs = int(state.range(0));
    Loaded w;
    const QString spaceId = w.controller.state().canvasWorkspaces.first().id;
    QList<CanvasFile> big;
    for (int i = 0; i < 5; ++i) {
        const auto made = w.controller.canvases().createCanvas(QStringLiteral("Big %1").arg(i), spaceId);
        w.controller.canvases().saveCanvasScene(made->id, bench::drawingScene(2000, 3 + i));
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
    // The editor has been open for a few seconds, as before a user picks another drawing, and
    // has read another drawing of the list ahead meanwhile (which starts its hidden editor).
    host.prepareCanvas(w.controller.state().canvasWorkspaces.first().canvases.at(2));
    idleFor(3000);
    qsizetype next = 0;
    double editorMs = 0;
    for (auto _ : state) {
        const CanvasFile& opened = big.at(next++ % big.size());
        if (restMs > 0) {
            state.PauseTiming();
            host.prepareCanvas(opened);
            idleFor(restMs);
            state.ResumeTiming();
        }
        clock.restart();
        host.updateCanvas(opened);
        const double ms = msUntilShown(host, opened.id, clock);
        if (ms < 0) {
            state.SkipWithError("the drawing was not shown");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
        state.PauseTiming();
        editorMs += msUntilEditorDrew(host, clock);
        host.updateCanvas(small);
        clock.restart();
        msUntilShown(host, small.id, clock);
        state.ResumeTiming();
    }
    // Until the editor has drawn it itself (input given before then waits for it).
    state.counters["editorMs"] = editorMs / double(state.iterations());
    state.counters["limitMs"] = 300;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_SwitchTo2000New)->Arg(0)->Arg(100)->Arg(250)->Arg(1000)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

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


// What the display shows of a screen area, sampled every few ms on a thread of its own with a
// display connection of its own: the UI thread stalls exactly while a window is being remade, so
// it cannot watch itself. Counts the samples in which the area was mostly black and the longest
// such stretch; with VANTORY_BENCH_FRAMES set to a folder, the first black samples are kept
// there as PPM pictures. Talks to the display through libxcb, loaded at run time.
class ScreenWatch {
public:
    static constexpr int kFrameEveryMs = 5;

    explicit ScreenWatch(QRect area) : m_area(area), m_folder(qEnvironmentVariable("VANTORY_BENCH_FRAMES").toStdString()) {
        m_thread = std::thread([this] { run(); });
    }
    ~ScreenWatch() { stop(); }
    void stop() {
        m_stop = true;
        if (m_thread.joinable()) {
            m_thread.join();
        }
    }
    bool available = false;
    int frames = 0;
    int blackFrames = 0;
    double longestBlackMs = 0;

private:
    struct Reply {
        quint8 response_type, depth;
        quint16 sequence;
        quint32 length, visual;
        quint8 pad[20];
    };
    void run() {
        void* xcb = dlopen("libxcb.so.1", RTLD_NOW | RTLD_LOCAL);
        if (!xcb) {
            return;
        }
        using Connect = void* (*)(const char*, int*);
        using Setup = const void* (*)(void*);
        using GetImage = unsigned (*)(void*, quint8, quint32, qint16, qint16, quint16, quint16, quint32);
        using GetImageReply = Reply* (*)(void*, unsigned, void*);
        using Disconnect = void (*)(void*);
        const auto connect = reinterpret_cast<Connect>(dlsym(xcb, "xcb_connect"));
        const auto setup = reinterpret_cast<Setup>(dlsym(xcb, "xcb_get_setup"));
        const auto getImage = reinterpret_cast<GetImage>(dlsym(xcb, "xcb_get_image"));
        const auto getImageReply = reinterpret_cast<GetImageReply>(dlsym(xcb, "xcb_get_image_reply"));
        const auto disconnect = reinterpret_cast<Disconnect>(dlsym(xcb, "xcb_disconnect"));
        void* connection = connect && setup && getImage && getImageReply && disconnect ? connect(nullptr, nullptr) : nullptr;
        if (!connection) {
            dlclose(xcb);
            return;
        }
        // The first screen's root window: the setup block is followed by the vendor text and the
        // pixmap formats, then the first screen, whose first field is its root.
        const auto* block = static_cast<const quint8*>(setup(connection));
        const quint16 vendorLength = *reinterpret_cast<const quint16*>(block + 24);
        const quint8 formats = block[29];
        const quint32 root = *reinterpret_cast<const quint32*>(block + 40 + ((vendorLength + 3) & ~3) + 8 * formats);
        available = true;
        QElapsedTimer clock;
        clock.start();
        double blackSince = -1;
        int kept = 0;
        while (!m_stop) {
            Reply* reply = getImageReply(connection,
                                         getImage(connection, 2 /* Z pixmap */, root, qint16(m_area.x()),
                                                  qint16(m_area.y()), quint16(m_area.width()),
                                                  quint16(m_area.height()), ~0u),
                                         nullptr);
            if (!reply) {
                break;
            }
            const quint8* pixels = reinterpret_cast<const quint8*>(reply + 1);
            const qsizetype bytes = qsizetype(reply->length) * 4;
            qint64 dark = 0;
            qint64 all = 0;
            for (qsizetype i = 0; i + 3 < bytes; i += 4 * 37) {
                dark += pixels[i] < 24 && pixels[i + 1] < 24 && pixels[i + 2] < 24;
                ++all;
            }
            const double at = double(clock.nsecsElapsed()) / 1e6;
            const bool black = all > 0 && dark * 2 > all;
            ++frames;
            if (black) {
                ++blackFrames;
                blackSince = blackSince < 0 ? at : blackSince;
                longestBlackMs = std::max(longestBlackMs, at - blackSince);
                if (!m_folder.empty() && kept < 3 && bytes >= qsizetype(m_area.width()) * m_area.height() * 4) {
                    QImage(pixels, m_area.width(), m_area.height(), QImage::Format_RGB32)
                        .save(QString::fromStdString(m_folder + "/black-" + std::to_string(m_area.width()) + "x" +
                                                     std::to_string(m_area.height()) + "-" + std::to_string(kept++) + ".ppm"));
                }
            } else {
                blackSince = -1;
            }
            std::free(reply);
            std::this_thread::sleep_for(std::chrono::milliseconds(kFrameEveryMs));
        }
        disconnect(connection);
        dlclose(xcb);
    }

    QRect m_area;
    std::string m_folder;
    std::atomic<bool> m_stop = false;
    std::thread m_thread;
};

// The program's window on the canvases page, as a user sees it: the drawing's card, the editor
// starting behind it, then the editor opened, until its drawing is painted and a little after.
// Counts the screen samples in which the window was mostly black (goal: none), and the longest
// such stretch; the same for the editor's own area (71% of the window), watched on its own.
void BM_WindowNeverBlack(benchmark::State& state) {
    Loaded w;
    w.controller.setRoute(WorkspaceRoute::canvases);
    for (auto _ : state) {
        QMainWindow window;
        auto* shell = new DesktopShell(DesktopShellConfig{.workspaceController = &w.controller});
        window.setCentralWidget(shell);
        window.resize(1280, 800);
        window.show();
        // Watched from its first frame on: the editor starts behind the card kWarmAfterMs later.
        if (!QTest::qWaitForWindowExposed(&window)) {
            state.SkipWithError("the window was not shown");
            break;
        }
        idleFor(100);
        auto* page = shell->findChild<CanvasesPage*>();
        if (!page) {
            state.SkipWithError("no canvases page");
            break;
        }
        ScreenWatch watch(QRect(window.mapToGlobal(QPoint(0, 0)), window.size()));
        // The editor's own area: mostly black there is a black editor, whatever the rest shows.
        ScreenWatch editorWatch(QRect(page->mapToGlobal(QPoint(0, 0)), page->size()));
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 60000 && !(page->editor() && page->editor()->status() == CanvasEditorHost::Status::ready)) {
            idleFor(50);
        }
        if (!page->editor() || page->editor()->status() != CanvasEditorHost::Status::ready) {
            state.SkipWithError("the editor did not start behind the card");
            break;
        }
        const double warmMs = double(clock.nsecsElapsed()) / 1e6;
        idleFor(500);
        CanvasesModule::of(shell->shellState()).setEditorVisible(true);
        // Until the page has drawn, the theme's colour stands in for it.
        clock.restart();
        auto* view = qobject_cast<CanvasWebView*>(page->editor()->view());
        double uncoveredMs = -1;
        while (clock.elapsed() < 3000) {
            idleFor(5);
            if (uncoveredMs < 0 && view && !view->covered()) {
                uncoveredMs = double(clock.nsecsElapsed()) / 1e6;
            }
        }
        watch.stop();
        editorWatch.stop();
        if (!watch.available || !editorWatch.available) {
            state.SkipWithError("the display cannot be read");
            break;
        }
        state.counters["warmMs"] = warmMs;
        state.counters["frames"] = watch.frames;
        state.counters["blackFrames"] = watch.blackFrames;
        state.counters["longestBlackMs"] = watch.longestBlackMs;
        state.counters["editorBlackFrames"] = editorWatch.blackFrames;
        state.counters["editorLongestBlackMs"] = editorWatch.longestBlackMs;
        state.counters["uncoveredMs"] = uncoveredMs;
    }
    state.SetLabel("load " + load());
}
BENCHMARK(BM_WindowNeverBlack)->Unit(benchmark::kMillisecond)->Iterations(1);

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

// The canvases page as a user meets it: the editor shown with a small drawing and five
// 2,000-element drawings further down the list. After a few seconds on the shown drawing (the
// page reads the list ahead meanwhile), the next drawing of the list is chosen, as a click on its
// tile does, until it is painted; each iteration one further down. Also the program's resident
// memory (with the engine's helpers) before the first switch and at most after it, and the CPU
// over 30 s once all is read ahead (percent of one core).
void BM_SwitchDownTheList(benchmark::State& state) {
    Loaded w;
    const QString spaceId = w.controller.state().canvasWorkspaces.first().id;
    const CanvasFile small = w.controller.state().canvasWorkspaces.first().canvases.at(1);
    QList<QString> big;
    for (int i = 0; i < 5; ++i) {
        const auto made = w.controller.canvases().createCanvas(QStringLiteral("Big %1").arg(i), spaceId);
        w.controller.canvases().saveCanvasScene(made->id, bench::drawingScene(2000, 3 + i));
        big.append(made->id);
    }
    w.controller.canvases().selectCanvas(small.id);
    w.controller.setRoute(WorkspaceRoute::canvases);
    QMainWindow window;
    auto* shell = new DesktopShell(DesktopShellConfig{.workspaceController = &w.controller});
    window.setCentralWidget(shell);
    window.resize(1280, 800);
    window.show();
    if (!QTest::qWaitForWindowExposed(&window)) {
        state.SkipWithError("the window was not shown");
        return;
    }
    CanvasesModule::of(shell->shellState()).setEditorVisible(true);
    auto* page = shell->findChild<CanvasesPage*>();
    QElapsedTimer clock;
    clock.start();
    while (page && !page->editor() && clock.elapsed() < 10000) {
        idleFor(20);
    }
    if (!page || !page->editor() || msUntilShown(*page->editor(), small.id, clock) < 0) {
        state.SkipWithError("the editor did not start");
        return;
    }
    const long before = residentKb(::getpid());
    long most = before;
    qsizetype next = 0;
    for (auto _ : state) {
        state.PauseTiming();
        idleFor(5000);
        most = std::max(most, residentKb(::getpid()));
        state.ResumeTiming();
        const QString opened = big.at(next++ % big.size());
        clock.restart();
        w.controller.canvases().selectCanvas(opened);
        const double ms = msUntilShown(*page->editor(), opened, clock);
        if (ms < 0) {
            state.SkipWithError("the drawing was not shown");
            break;
        }
        state.SetIterationTime(ms / 1000.0);
    }
    // Once the list is read ahead, the page is idle again.
    idleFor(6000);
    const CpuSplit idle = idlePercent(30);
    state.counters["cpuIdleAfterPercent"] = idle.main + idle.helpers;
    state.counters["limitMs"] = 300;
    state.counters["rssBeforeMB"] = double(before) / 1024.0;
    state.counters["rssReadAheadMB"] = double(most) / 1024.0;
    state.SetLabel("load " + load());
}
BENCHMARK(BM_SwitchDownTheList)->Unit(benchmark::kMillisecond)->Iterations(5)->UseManualTime();

}  // namespace

// For canvas_editor_pixels.sh: a HOME whose launcher configuration names a large data root (the
// one bench_startup opens) whose drawings have 2,000 elements each, the first one current, the
// program starting on the overview.
int writeHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    const QString root = home + QStringLiteral("/data");
    QDir().mkpath(root);
    WorkspaceStore::configureRoot(root, std::nullopt);
    bench::writeLargeRoot(root);
    WorkspaceController controller;
    controller.load();
    const QList<CanvasFile> canvases = controller.state().canvasWorkspaces.first().canvases;
    // Each drawing in a colour of its own, so that a switch shows on the screen.
    static const char* const kColours[] = {"#1e1e1e", "#e03131", "#1971c2", "#2f9e44"};
    for (qsizetype i = canvases.size() - 1; i >= 0; --i) {
        Json scene = bench::drawingScene(2000, 0);
        for (Json& element : scene["elements"]) {
            element["strokeColor"] = kColours[i % 4];
        }
        controller.canvases().saveCanvasScene(canvases.at(i).id, scene, i == 0);
    }
    controller.setRoute(WorkspaceRoute::overview);
    controller.persist();
    std::printf("home %s: %lld drawings of 2000 elements\n", qPrintable(home), static_cast<long long>(canvases.size()));
    return 0;
}

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (argc == 3 && std::strcmp(argv[1], "--write-home") == 0) {
        QCoreApplication core(argc, argv);
        return writeHome(QString::fromLocal8Bit(argv[2]));
    }
    // With VANTORY_BENCH_PLUGIN naming the web view plugin, the editor's view comes through it as
    // in the program (the web engine and GL load on first use); else it is linked in directly.
    const QString plugin = qEnvironmentVariable("VANTORY_BENCH_PLUGIN");
    if (plugin.isEmpty()) {
        prepareCanvasWebEngine();
    }
    QApplication app(argc, argv);
    if (plugin.isEmpty()) {
        installCanvasWebViewFactory();
    } else {
        installCanvasWebViewLoader(plugin);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
