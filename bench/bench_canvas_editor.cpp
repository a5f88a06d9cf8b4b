// The drawing editor: choosing a drawing until the editor shows it, one scene save, and the
// resident memory of the program with the editor open against the same program without it.
// Needs a display (xvfb-run) for the web engine.
#include "app/state/workspace_controller.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "host/canvas_web_view.h"
#include "support/workspace_fixture.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QFile>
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

// Resident kilobytes of a process and every process below it (the web engine's helpers).
long residentKb(pid_t root) {
    long total = 0;
    QList<pid_t> pending{root};
    while (!pending.isEmpty()) {
        const pid_t pid = pending.takeFirst();
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (status.open(QIODevice::ReadOnly)) {
            for (const QByteArray& line : status.readAll().split('\n')) {
                if (line.startsWith("VmRSS:")) {
                    total += line.mid(6).trimmed().split(' ').first().toLong();
                }
            }
        }
        for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
            QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
            if (!stat.open(QIODevice::ReadOnly)) {
                continue;
            }
            const QByteArray text = stat.readAll();
            const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields.at(1).toInt() == pid) {
                pending.append(entry.toInt());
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

void BM_OpenEditor2000(benchmark::State& state) {
    Loaded w;
    const long before = residentKb(::getpid());
    long open = 0;
    for (auto _ : state) {
        CanvasEditorHost host(w.canvas, [](const Json&) {});
        host.resize(1200, 800);
        host.show();
        if (!QTest::qWaitFor([&] { return host.status() != CanvasEditorHost::Status::loading; }, 120000) ||
            host.status() != CanvasEditorHost::Status::ready) {
            state.SkipWithError("the editor did not start");
            break;
        }
        state.PauseTiming();
        open = std::max(open, residentKb(::getpid()));
        state.ResumeTiming();
    }
    state.counters["rssWithoutEditorMB"] = double(before) / 1024.0;
    state.counters["rssWithEditorMB"] = double(open) / 1024.0;
}
BENCHMARK(BM_OpenEditor2000)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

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
