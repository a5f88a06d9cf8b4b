// ctest-labels: host web
// The real editor page in the program's web view: it starts in this engine, a drawing made through
// the editor reaches the file on disk, and a stored scene comes back out of the editor unchanged.
#include "workspace/workspace_controller.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "host/canvas_web_test_main.h"
#include "host/canvas_web_view.h"
#include "support/workspace_fixture.h"
#include "features/canvases/actions/workspace_controller_canvases.h"
#include "support/waits.h"

#include <QAction>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QInputMethod>
#include <QLineEdit>
#include <QShortcut>
#include <QVBoxLayout>
#include <QMimeData>
#include <QQuickWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QtTest>

#include <cmath>
#include <numbers>

#include <dlfcn.h>

using namespace vantory;

namespace {

constexpr int kWait = 60000;  // the editor's first start on a busy machine

QVariant evaluate(CanvasEditorHost& host, const QString& script) {
    auto* view = static_cast<CanvasWebView*>(host.view());
    QVariant result;
    bool done = false;
    view->page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWait)) {
        qWarning("script did not answer");
    }
    return result;
}

struct Editing {
    Editing() {
        fx.configureRoot();
        controller.load();
        canvas = controller.state().canvasWorkspaces.first().canvases.first();
    }
    std::unique_ptr<CanvasEditorHost> open() {
        auto host = std::make_unique<CanvasEditorHost>(canvas, [this](const QString& id, const Json& scene) {
            controller.canvases().saveCanvasScene(id, scene, id == canvas.id);
        });
        QObject::connect(&controller, &WorkspaceController::changed, host.get(), [this, h = host.get()] {
            if (const auto location = controller.canvases().findCanvasLocation(canvas.id)) {
                h->updateCanvas(location->canvas);
            }
        });
        host->resize(1000, 700);
        host->show();
        return host;
    }
    Json stored() const { return stored(canvas); }
    // Makes `target` a drawing of 600 small boxes, rounds and labels in a grid, which the
    // editor's view shows whole; returns it as stored.
    CanvasFile makeGrid(const CanvasFile& target) {
        Json scene = Json::parse(fx.read(target.relativePath).toStdString());
        Json elements = Json::array();
        for (int i = 0; i < 600; ++i) {
            Json element = {{"id", "cell-" + std::to_string(i)}, {"type", i % 5 ? "rectangle" : "ellipse"},
                            {"x", (i % 30) * 30}, {"y", (i / 30) * 30}, {"width", 24}, {"height", 24}, {"seed", i + 1}};
            if (i % 7 == 0) {
                const std::string text = "字" + std::to_string(i % 10);
                element = {{"id", "cell-" + std::to_string(i)}, {"type", "text"}, {"x", (i % 30) * 30}, {"y", (i / 30) * 30},
                           {"width", 24}, {"height", 18}, {"text", text}, {"originalText", text}, {"fontSize", 14},
                           {"fontFamily", 5}, {"lineHeight", 1.25}, {"textAlign", "left"}, {"verticalAlign", "top"},
                           {"seed", i + 1}};
            }
            elements.push_back(element);
        }
        scene["elements"] = elements;
        controller.canvases().saveCanvasScene(target.id, scene);
        return controller.canvases().findCanvasLocation(target.id)->canvas;
    }
    Json stored(const CanvasFile& c) const { return Json::parse(fx.read(c.relativePath).toStdString()); }
    // Shows another drawing in the open editor, as the page does on a selection.
    void show(CanvasEditorHost& host, const QString& name) {
        for (const CanvasFile& c : controller.state().canvasWorkspaces.first().canvases) {
            if (c.name == name) {
                canvas = c;
            }
        }
        host.updateCanvas(canvas);
    }

    test::WorkspaceFixture fx;
    WorkspaceController controller;
    CanvasFile canvas;
};

const QString kText = QStringLiteral("你好，画布 🎨 “引号”");

// Adds a rectangle through the editor's own interface, as a user's stroke would.
void draw(CanvasEditorHost& host, const QString& id) {
    evaluate(host, QStringLiteral(R"JS(
        (() => {
          const h = window.OrvaneCanvasHost;
          const added = h.convertToExcalidrawElements([{ type: "rectangle", id: "%1", x: 5, y: 5, width: 40, height: 40 }], { regenerateIds: false });
          h.api.updateScene({ elements: [...h.api.getSceneElementsIncludingDeleted(), ...added], captureUpdate: "IMMEDIATELY" });
        })())JS").arg(id));
}

QStringList ids(const Json& scene) {
    QStringList out;
    for (const Json& element : scene.value("elements", Json::array())) {
        out << QString::fromStdString(element.value("id", ""));
    }
    return out;
}

// Real input from the X server, as a user's keyboard and mouse give it: XTest, reached at run
// time so that nothing at build time needs its headers. Text whose characters the keyboard map
// lacks (Chinese) is typed by mapping a spare key to each character's keysym for the stroke, as
// tools that type Unicode text do.
class XInput {
public:
    XInput() {
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        m_display = x11 ? x11->display() : nullptr;
        void* xlib = dlopen("libX11.so.6", RTLD_NOW);
        void* xtest = dlopen("libXtst.so.6", RTLD_NOW);
        if (!m_display || !xlib || !xtest) {
            return;
        }
        m_keycode = reinterpret_cast<KeycodeFn>(dlsym(xlib, "XKeysymToKeycode"));
        m_sync = reinterpret_cast<SyncFn>(dlsym(xlib, "XSync"));
        m_keycodes = reinterpret_cast<KeycodesFn>(dlsym(xlib, "XDisplayKeycodes"));
        m_remap = reinterpret_cast<RemapFn>(dlsym(xlib, "XChangeKeyboardMapping"));
        m_key = reinterpret_cast<KeyFn>(dlsym(xtest, "XTestFakeKeyEvent"));
        m_button = reinterpret_cast<ButtonFn>(dlsym(xtest, "XTestFakeButtonEvent"));
        m_motion = reinterpret_cast<MotionFn>(dlsym(xtest, "XTestFakeMotionEvent"));
    }
    bool usable() const { return m_display && m_keycode && m_sync && m_keycodes && m_remap && m_key && m_button && m_motion; }

    void move(QPoint at) {
        m_motion(m_display, -1, at.x(), at.y(), 0);
        settle();
    }
    void click(QPoint at) {
        move(at);
        m_button(m_display, 1, 1, 0);
        m_button(m_display, 1, 0, 0);
        settle();
    }
    void drag(QPoint from, QPoint to) {
        move(from);
        m_button(m_display, 1, 1, 0);
        settle();
        for (int step = 1; step <= 8; ++step) {
            move(from + (to - from) * step / 8);
        }
        m_button(m_display, 1, 0, 0);
        settle();
    }
    // A key by its keysym, with Control held when `control`.
    void key(unsigned long keysym, bool control = false) {
        const unsigned char ctrl = m_keycode(m_display, kControlL);
        if (control) {
            m_key(m_display, ctrl, 1, 0);
        }
        tap(keysym);
        if (control) {
            m_key(m_display, ctrl, 0, 0);
        }
        settle();
    }
    void type(const QString& text) {
        for (const uint c : text.toUcs4()) {
            const unsigned long keysym = c == ' ' ? 0x20 : c < 0x80 ? c : 0x1000000 | c;
            tap(keysym);
        }
        settle();
    }

    static constexpr unsigned long kReturn = 0xff0d;
    static constexpr unsigned long kEscape = 0xff1b;
    static constexpr unsigned long kControlL = 0xffe3;

private:
    using KeycodeFn = unsigned char (*)(void*, unsigned long);
    using SyncFn = int (*)(void*, int);
    using KeycodesFn = int (*)(void*, int*, int*);
    using RemapFn = int (*)(void*, int, int, unsigned long*, int);
    using KeyFn = int (*)(void*, unsigned int, int, unsigned long);
    using ButtonFn = int (*)(void*, unsigned int, int, unsigned long);
    using MotionFn = int (*)(void*, int, int, int, unsigned long);

    void tap(unsigned long keysym) {
        unsigned char code = keysym < 0x80 && keysym >= 'a' && keysym <= 'z' ? m_keycode(m_display, keysym) : 0;
        if (!code) {
            // The last key code the server has, mapped to this keysym alone for the stroke.
            int first = 0;
            int last = 0;
            m_keycodes(m_display, &first, &last);
            code = static_cast<unsigned char>(last);
            unsigned long syms[2] = {keysym, keysym};
            m_remap(m_display, code, 2, syms, 1);
            m_sync(m_display, 0);
            vantory::test::waitPastDeadline(50, "the toolkit takes the new map; nothing tells when");
        }
        m_key(m_display, code, 1, 0);
        m_key(m_display, code, 0, 0);
        settle();
    }
    void settle() {
        m_sync(m_display, 0);
        vantory::test::waitPastDeadline(60, "the page takes the events; it tells nothing back");
    }

    void* m_display = nullptr;
    KeycodeFn m_keycode = nullptr;
    SyncFn m_sync = nullptr;
    KeycodesFn m_keycodes = nullptr;
    RemapFn m_remap = nullptr;
    KeyFn m_key = nullptr;
    ButtonFn m_button = nullptr;
    MotionFn m_motion = nullptr;
};

QStringList texts(const Json& scene) {
    QStringList out;
    for (const Json& element : scene.value("elements", Json::array())) {
        if (element.value("type", "") == "text" && !element.value("isDeleted", false)) {
            out << QString::fromStdString(element.value("text", ""));
        }
    }
    return out;
}

}  // namespace

class TestCanvasEditorPage : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        QVERIFY2(QFile::exists(QStringLiteral(":/canvas/host.html")), "the editor page is not in this build");
    }

    // A drawing made through the editor reaches the file; opened again, the editor gives back the
    // same elements.
    void aDrawingRoundTripsThroughTheEditor() {
        Editing e;
        {
            auto host = e.open();
            QTRY_VERIFY_WITH_TIMEOUT(host->status() != CanvasEditorHost::Status::loading, kWait);
            QCOMPARE(host->errorText(), QString());
            // The page drew while shown, so the colour standing in for it is gone.
            QTRY_VERIFY_WITH_TIMEOUT(!static_cast<CanvasWebView*>(host->view())->covered(), kWait);
            evaluate(*host, QStringLiteral(R"JS(
                (() => {
                  const h = window.OrvaneCanvasHost;
                  const added = h.convertToExcalidrawElements([
                    { type: "ellipse", x: 10, y: 10, width: 80, height: 80 },
                    { type: "text", x: 10, y: 120, text: %1 },
                  ]);
                  h.api.updateScene({ elements: added, captureUpdate: "IMMEDIATELY" });
                })())JS").arg(QString::fromStdString(Json(kText.toStdString()).dump())));
            const auto hasText = [&] {
                const Json stored = e.stored();
                for (const Json& element : stored["elements"]) {
                    if (element.value("type", "") == "text" && element.value("text", "") == kText.toStdString()) {
                        return true;
                    }
                }
                return false;
            };
            QTRY_VERIFY2_WITH_TIMEOUT(hasText(), e.stored()["elements"].dump().c_str(), kWait);
            QCOMPARE(e.stored()["elements"].size(), std::size_t(2));
            QCOMPARE(QString::fromStdString(e.stored()["name"].get<std::string>()), e.canvas.name);
            QCOMPARE(host->status(), CanvasEditorHost::Status::ready);
        }
        const QByteArray before = e.fx.read(e.canvas.relativePath);
        e.canvas = e.controller.canvases().findCanvasLocation(e.canvas.id)->canvas;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const Json exported = Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()"))
                                              .toString().toStdString());
        const Json stored = e.stored();
        QVERIFY2(exported.is_object() && exported.contains("elements"), exported.dump().c_str());
        // The editor's own restore turns an unset list of bound elements into an empty one; that
        // is its reading of the same value. Everything else must come back byte for byte.
        const auto restoredForm = [](Json elements) {
            for (Json& element : elements) {
                if (element.contains("boundElements") && element["boundElements"].is_null()) {
                    element["boundElements"] = Json::array();
                }
            }
            return elements;
        };
        const Json got = restoredForm(exported.value("elements", Json::array()));
        const Json want = restoredForm(stored.value("elements", Json::array()));
        QStringList differences;
        for (std::size_t i = 0; i < std::min(got.size(), want.size()); ++i) {
            for (const auto& [key, value] : got[i].items()) {
                if (want[i].value(key, Json()) != value) {
                    differences << QStringLiteral("%1.%2: %3 / %4").arg(i).arg(QString::fromStdString(key),
                        QString::fromStdString(value.dump()), QString::fromStdString(want[i].value(key, Json()).dump()));
                }
            }
        }
        QVERIFY2(differences.isEmpty(), qPrintable(differences.join(QStringLiteral("; "))));
        QCOMPARE(QString::fromStdString(got.dump()), QString::fromStdString(want.dump()));
        // Opening alone saves nothing.
        vantory::test::waitPastDeadline(1000, "past when a save would land");
        QCOMPARE(e.fx.read(e.canvas.relativePath), before);
    }

    // One page serves every drawing: a switch goes through the channel without a reload, an
    // edit pending at the switch lands in the drawing it was made in, and undo does not reach
    // back into the last drawing.
    void drawingsSwitchInOnePage() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        auto* view = static_cast<CanvasWebView*>(host->view());
        int loads = 0;
        QObject::connect(view->page(), &QWebEnginePage::loadStarted, [&] { ++loads; });
        const CanvasFile first = e.canvas;
        const QByteArray untouched = e.fx.read(e.controller.state().canvasWorkspaces.first().canvases.at(2).relativePath);

        draw(*host, QStringLiteral("in-first"));
        e.show(*host, QStringLiteral("Editor Flow"));  // before the page's save delay ran out
        draw(*host, QStringLiteral("in-second"));
        QTRY_VERIFY_WITH_TIMEOUT(ids(e.stored(first)).contains(QStringLiteral("in-first")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(ids(e.stored()).contains(QStringLiteral("in-second")), kWait);
        QVERIFY(!ids(e.stored(first)).contains(QStringLiteral("in-second")));
        QVERIFY(!ids(e.stored()).contains(QStringLiteral("in-first")));
        QCOMPARE(e.controller.state().activeCanvasId, e.canvas.id);

        // Read ahead while the pointer rests on their tiles (one never shown is also drawn ahead,
        // by an editor nobody sees or reaches), then opened by their ids alone; edits to them are
        // saved as to any other.
        const CanvasFile third = e.controller.state().canvasWorkspaces.first().canvases.at(2);
        host->prepareCanvas(third);
        host->prepareCanvas(e.controller.canvases().findCanvasLocation(first.id)->canvas);
        const QString hiddenEditor = QStringLiteral(
            "(() => { const boxes = [...document.body.children].filter((b) => b.querySelector('.excalidraw'));"
            " const box = boxes[1]; return boxes.length === 2 && box.inert && box.getAttribute('aria-hidden') === 'true'"
            " && getComputedStyle(box).visibility === 'hidden' && box.querySelectorAll('canvas').length > 0; })()");
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, hiddenEditor).toBool(), kWait);
        e.show(*host, QStringLiteral("Windows MVP IA"));
        QTRY_COMPARE(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString())),
                     ids(e.stored(first)));
        QCOMPARE(e.fx.read(third.relativePath), untouched);
        e.show(*host, third.name);
        QTRY_COMPARE(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString())),
                     ids(e.stored(third)));
        draw(*host, QStringLiteral("after-ahead"));
        QTRY_VERIFY_WITH_TIMEOUT(ids(e.stored(third)).contains(QStringLiteral("after-ahead")), kWait);
        QCOMPARE(loads, 0);
        QCOMPARE(host->status(), CanvasEditorHost::Status::ready);
    }

    // A large drawing is shown whole and edits to it are saved with every element, however it is
    // opened: while the hidden editor is still drawing it ahead step by step; cold, while the
    // editor takes it under its first frame; or after another drawing was chosen before the
    // editor took it.
    // The page text carries the drawing, and the program hands it over again once the page is
    // ready: the page then only names the drawing it shows, without reading it a second time. A
    // drawing that changed before the page was ready is read and shown as it is now.
    void theDrawingThePageWasMadeWithIsReadOnce_data() {
        QTest::addColumn<bool>("changedBeforeReady");
        QTest::addColumn<int>("reads");
        QTest::newRow("unchanged") << false << 1;
        QTest::newRow("changed before ready") << true << 2;
    }
    void theDrawingThePageWasMadeWithIsReadOnce() {
        QFETCH(bool, changedBeforeReady);
        QFETCH(int, reads);
        Editing e;
        e.canvas = e.makeGrid(e.canvas);
        auto host = e.open();
        // Counts the scene texts the page parses, from before its own scripts run.
        QWebEngineScript counter;
        counter.setInjectionPoint(QWebEngineScript::DocumentCreation);
        counter.setWorldId(QWebEngineScript::MainWorld);
        counter.setSourceCode(QStringLiteral(
            "(() => { const parse = JSON.parse; window.__sceneReads = 0; JSON.parse = function (text, reviver) {"
            " if (typeof text === 'string' && text.length > 10000) ++window.__sceneReads;"
            " return parse.call(this, text, reviver); }; })()"));
        static_cast<CanvasWebView*>(host->view())->page()->scripts().insert(counter);
        QStringList expected = ids(e.stored());
        if (changedBeforeReady) {
            Json scene = e.stored();
            scene["elements"].erase(scene["elements"].begin());
            e.controller.canvases().saveCanvasScene(e.canvas.id, scene, true);
            expected.removeFirst();
            QCOMPARE(host->status(), CanvasEditorHost::Status::loading);
        }
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        // Asked after the drawing was handed over, which the host does on "ready".
        QCOMPARE(evaluate(*host, QStringLiteral("window.__sceneReads")).toInt(), reads);
        QTRY_COMPARE(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()"))
                                         .toString().toStdString())), expected);
        // Named by the host, the drawing takes an edit as its own.
        draw(*host, QStringLiteral("after-open"));
        expected << QStringLiteral("after-open");
        QTRY_COMPARE_WITH_TIMEOUT(ids(e.stored()), expected, kWait);
    }

    void aLargeDrawingOpenedIsWhole_data() {
        QTest::addColumn<QString>("way");
        QTest::newRow("while drawn ahead") << QStringLiteral("ahead");
        QTest::newRow("cold") << QStringLiteral("cold");
        QTest::newRow("passed over, then back") << QStringLiteral("passed");
    }
    void aLargeDrawingOpenedIsWhole() {
        QFETCH(QString, way);
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const CanvasFile big = e.makeGrid(e.controller.state().canvasWorkspaces.first().canvases.at(2));
        QStringList expected = ids(e.stored(big));
        QCOMPARE(expected.size(), 600);
        const QString exported = QStringLiteral("window.OrvaneCanvasHost.exportScene()");

        if (way == QLatin1String("ahead")) {
            host->prepareCanvas(big);
        }
        e.show(*host, big.name);
        if (way == QLatin1String("passed")) {
            const CanvasFile other = e.controller.state().canvasWorkspaces.first().canvases.at(1);
            e.show(*host, other.name);
            draw(*host, QStringLiteral("in-other"));
            QTRY_VERIFY_WITH_TIMEOUT(ids(e.stored(other)).contains(QStringLiteral("in-other")), kWait);
            e.show(*host, big.name);
        }
        QTRY_COMPARE(ids(Json::parse(evaluate(*host, exported).toString().toStdString())), expected);
        // Left unchanged and come back to, its elements are taken up as they were kept.
        const QString mark = QStringLiteral(
            "(() => { const el = window.OrvaneCanvasHost.api.getSceneElements()[0]; return el.__mark = 'kept'; })()");
        const QString marked = QStringLiteral("window.OrvaneCanvasHost.api.getSceneElements()[0].__mark || 'fresh'");
        QCOMPARE(evaluate(*host, mark).toString(), QStringLiteral("kept"));
        e.show(*host, e.controller.state().canvasWorkspaces.first().canvases.at(1).name);
        e.show(*host, big.name);
        QCOMPARE(evaluate(*host, marked).toString(), QStringLiteral("kept"));
        draw(*host, QStringLiteral("on-whole"));
        expected << QStringLiteral("on-whole");
        QTRY_COMPARE_WITH_TIMEOUT(ids(e.stored(big)), expected, kWait);
    }

    // The top bar's right end, the library button, lies inside the editor at every width the
    // page gives it, down to where the editor takes its narrow layout.
    void theLibraryButtonStaysInside_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1,100 px window") << 730;
        QTest::newRow("between") << 780;
        QTest::newRow("1,440 px window") << 1070;
    }

    void theLibraryButtonStaysInside() {
        QFETCH(int, width);
        Editing e;
        auto host = e.open();
        host->resize(width, 700);
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const QString room = QStringLiteral(R"JS(
            (() => {
              const button = document.querySelector(".default-sidebar-trigger");
              if (!button || window.innerWidth !== %1) return -1000;
              return window.innerWidth - button.getBoundingClientRect().right;
            })())JS").arg(width);
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, room).toInt() > -1000, kWait);
        vantory::test::waitPastDeadline(200, "laid out for the new width; the page tells nothing back");
        const int left = evaluate(*host, room).toInt();
        QVERIFY2(left >= 0, qPrintable(QStringLiteral("%1 px past the right edge").arg(-left)));
    }

    // A large drawing opened cold first shows a frame drawn apart from the editor; it lies over
    // the editor's canvas, shows the drawing where the editor then draws it, and leaves once the
    // editor has drawn.
    void theFirstFrameIsTheEditorsFrame() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const CanvasFile big = e.makeGrid(e.controller.state().canvasWorkspaces.first().canvases.at(2));
        // Each first frame is copied as it goes up.
        evaluate(*host, QStringLiteral(R"JS(
            (() => {
              window.__firstFrames = [];
              new MutationObserver((records) => {
                for (const record of records) for (const node of record.addedNodes) {
                  if (!node.classList?.contains("vantory-first-frame")) continue;
                  const c = node.querySelector("canvas");
                  // What is painted where, topmost first: the frame must lie over the editor's canvas.
                  const under = document.querySelector("#root canvas.excalidraw__canvas.static");
                  const box = node.getBoundingClientRect();
                  const underEvents = under.style.pointerEvents;
                  node.style.pointerEvents = under.style.pointerEvents = "auto";
                  const stack = document.elementsFromPoint(box.left + box.width / 2, box.top + box.height / 2);
                  node.style.pointerEvents = "none";
                  under.style.pointerEvents = underEvents;
                  const frameAt = stack.findIndex((element) => element === node || element === c);
                  window.__firstFrames.push({ left: parseFloat(c.style.left), top: parseFloat(c.style.top), width: c.width,
                                              height: c.height, pixels: c.getContext("2d").getImageData(0, 0, c.width, c.height).data,
                                              over: frameAt >= 0 && frameAt < stack.indexOf(under) });
                }
              }).observe(document.body, { subtree: true, childList: true });
            })())JS"));
        e.show(*host, big.name);
        const QString settled = QStringLiteral(
            "window.__firstFrames.length === 1 && !document.querySelector('.vantory-first-frame')");
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, settled).toBool(), kWait);
        QVERIFY2(evaluate(*host, QStringLiteral("window.__firstFrames[0].over")).toBool(),
                 "the first frame lies under the editor's canvas, out of sight");
        // Cells of 8 px of the editor's area: inked in the first frame and in the editor's own
        // frame alike, or in neither.
        const QVariantMap cells = evaluate(*host, QStringLiteral(R"JS(
            (() => {
              const frame = window.__firstFrames[0];
              const canvas = document.querySelector("#root canvas.excalidraw__canvas.static");
              const ratio = canvas.width / parseFloat(canvas.style.width);
              const editor = canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data;
              const CELL = 8;
              const inkedEditor = (cx, cy) => {
                let dark = 0;
                for (let y = cy * CELL * ratio; y < (cy + 1) * CELL * ratio; ++y)
                  for (let x = cx * CELL * ratio; x < (cx + 1) * CELL * ratio; ++x) {
                    const i = (y * canvas.width + x) * 4;
                    if (editor[i] + editor[i + 1] + editor[i + 2] < 600) ++dark;
                  }
                return dark >= 3;
              };
              const inkedFrame = (cx, cy) => {
                let dark = 0;
                for (let y = cy * CELL * ratio; y < (cy + 1) * CELL * ratio; ++y)
                  for (let x = cx * CELL * ratio; x < (cx + 1) * CELL * ratio; ++x) {
                    const fx = Math.round(x - frame.left * ratio), fy = Math.round(y - frame.top * ratio);
                    if (fx < 0 || fy < 0 || fx >= frame.width || fy >= frame.height) continue;
                    const i = (fy * frame.width + fx) * 4;
                    const a = frame.pixels[i + 3] / 255;
                    // Over the page's white, as the editor's frame has it.
                    if (3 * 255 - a * (765 - frame.pixels[i] - frame.pixels[i + 1] - frame.pixels[i + 2]) < 600) ++dark;
                  }
                return dark >= 3;
              };
              let inked = 0, differing = 0;
              for (let cy = 0; cy < Math.floor(canvas.height / ratio / CELL); ++cy)
                for (let cx = 0; cx < Math.floor(canvas.width / ratio / CELL); ++cx) {
                  const a = inkedEditor(cx, cy), b = inkedFrame(cx, cy);
                  if (a || b) ++inked;
                  if (a !== b) ++differing;
                }
              return { inked, differing };
            })())JS")).toMap();
        const int inked = cells.value(QStringLiteral("inked")).toInt();
        const int differing = cells.value(QStringLiteral("differing")).toInt();
        QVERIFY2(inked > 1000 && differing * 20 < inked, qPrintable(QStringLiteral("%1 of %2 cells differ").arg(differing).arg(inked)));
    }

    // A large drawing opened cold is left as it is stored, also where labels are stored before
    // the boxes holding them (the editor draws each label with its box): every element keeps its
    // index and version, and nothing is saved.
    void openingALargeDrawingLeavesItAsStored() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const CanvasFile target = e.controller.state().canvasWorkspaces.first().canvases.at(2);
        Json scene = e.stored(e.makeGrid(target));
        Json elements = Json::array();
        for (Json cell : scene["elements"]) {
            const int i = std::stoi(cell["id"].get<std::string>().substr(5));
            if (cell["type"] == "rectangle" && i % 9 == 1) {
                const std::string label = "label-" + std::to_string(i);
                cell["boundElements"] = Json::array({{{"type", "text"}, {"id", label}}});
                elements.push_back({{"id", label}, {"type", "text"}, {"x", cell["x"].get<int>() + 4}, {"y", cell["y"].get<int>() + 3},
                                    {"width", 16}, {"height", 18}, {"text", "标"}, {"originalText", "标"}, {"fontSize", 14},
                                    {"fontFamily", 5}, {"lineHeight", 1.25}, {"textAlign", "center"}, {"verticalAlign", "middle"},
                                    {"containerId", cell["id"]}, {"seed", 7000 + i}});
            }
            elements.push_back(cell);
        }
        // Indices as stored by the editor: increasing in the order of the list.
        const std::string digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
        for (std::size_t i = 0; i < elements.size(); ++i) {
            elements[i]["index"] = std::string("b") + digits[i / 62] + digits[i % 62];
            elements[i]["version"] = 3;
        }
        scene["elements"] = elements;
        e.controller.canvases().saveCanvasScene(target.id, scene);
        const CanvasFile big = e.controller.canvases().findCanvasLocation(target.id)->canvas;
        const QByteArray before = e.fx.read(big.relativePath);

        e.show(*host, big.name);
        const QString settled = QStringLiteral(
            "!document.querySelector('.vantory-first-frame') && window.OrvaneCanvasHost.api.getSceneElements().length === %1")
                                    .arg(elements.size());
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, settled).toBool(), kWait);
        const Json exported = Json::parse(
            evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString());
        QCOMPARE(exported["elements"].size(), elements.size());
        QStringList changed;
        for (std::size_t i = 0; i < elements.size(); ++i) {
            const Json& got = exported["elements"][i];
            if (got["id"] != elements[i]["id"] || got["index"] != elements[i]["index"] || got["version"] != elements[i]["version"]) {
                changed << QString::fromStdString(got["id"].dump() + " " + got["index"].dump() + " v" + got["version"].dump());
            }
        }
        QVERIFY2(changed.isEmpty(), qPrintable(changed.join(QStringLiteral(", "))));
        vantory::test::waitPastDeadline(1000, "past when a save would land");
        QCOMPARE(e.fx.read(big.relativePath), before);
    }

    // A drawing opened is centred on all of it as the editor bounds it, where elements reach past
    // their own boxes: a box turned by 45 degrees, and a line drawn from its point to the left.
    void aDrawingOpenedIsCentredOnAllOfIt() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const CanvasFile target = e.controller.state().canvasWorkspaces.first().canvases.at(2);
        Json scene = e.stored(e.makeGrid(target));
        scene["elements"].push_back({{"id", "turned"}, {"type", "rectangle"}, {"x", 1000}, {"y", 0}, {"width", 100},
                                     {"height", 100}, {"angle", std::numbers::pi / 4}, {"seed", 11}});
        scene["elements"].push_back({{"id", "line"}, {"type", "line"}, {"x", 0}, {"y", 600}, {"width", 200}, {"height", 100},
                                     {"points", Json::array({Json::array({0, 0}), Json::array({-200, 100})})},
                                     {"roughness", 0}, {"seed", 12}});
        e.controller.canvases().saveCanvasScene(target.id, scene);
        e.show(*host, target.name);
        const QString settled = QStringLiteral(
            "!document.querySelector('.vantory-first-frame') && window.OrvaneCanvasHost.api.getSceneElements().length === 602");
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, settled).toBool(), kWait);
        const QVariantMap view = evaluate(*host, QStringLiteral(
            "(() => { const s = window.OrvaneCanvasHost.api.getAppState();"
            " return { x: s.scrollX, y: s.scrollY, width: s.width, height: s.height, zoom: s.zoom.value }; })()")).toMap();
        // From the line's far end at x -200 to the turned box's corner at 1050 + 50√2; from that
        // box's top corner at 50 - 50√2 to the line's end at y 700.
        const double reach = 50 * std::numbers::sqrt2;
        const double zoom = view.value(QStringLiteral("zoom")).toDouble();
        const double wantX = view.value(QStringLiteral("width")).toDouble() / 2 / zoom - (-200 + 1050 + reach) / 2;
        const double wantY = view.value(QStringLiteral("height")).toDouble() / 2 / zoom - (50 - reach + 700) / 2;
        const double gotX = view.value(QStringLiteral("x")).toDouble();
        const double gotY = view.value(QStringLiteral("y")).toDouble();
        QVERIFY2(std::abs(gotX - wantX) < 1 && std::abs(gotY - wantY) < 1,
                 qPrintable(QStringLiteral("scrolled to %1, %2 instead of %3, %4").arg(gotX).arg(gotY).arg(wantX).arg(wantY)));
    }

    // Elements the editor has not drawn before go straight onto its canvas; each gets a canvas of
    // its own only once the page idles, for the frames after. Drawn either way, the drawing looks
    // the same (at a zoom that puts elements between pixels too), and an element edited after
    // its canvas was made is drawn as it is now, the rest as they were.
    void elementsDrawnStraightLookAsTheirCanvasesDo() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        // Idle callbacks are held until the first frame at a new zoom is read; canvases made are counted.
        evaluate(*host, QStringLiteral(R"JS(
            (() => {
              const held = [];
              const real = window.requestIdleCallback.bind(window);
              window.requestIdleCallback = (callback) => held.push(callback);
              window.__releaseIdle = () => {
                window.requestIdleCallback = real;
                held.splice(0).forEach((callback) => real(callback));
              };
              const make = document.createElement.bind(document);
              window.__canvasesMade = 0;
              document.createElement = (name, options) => {
                if (String(name).toLowerCase() === "canvas") ++window.__canvasesMade;
                return make(name, options);
              };
              window.__frames = () => new Promise((done) => {
                window.__vantoryWake?.();
                requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(done, 50)));
              });
              window.__grab = () => {
                const canvas = document.querySelector("#root canvas.excalidraw__canvas.static");
                return { width: canvas.width, pixels: canvas.getContext("2d").getImageData(0, 0, canvas.width, canvas.height).data };
              };
              // Pixels where a and b differ, and the box around them.
              window.__differ = (a, b) => {
                let count = 0, x0 = Infinity, y0 = Infinity, x1 = -1, y1 = -1;
                for (let i = 0; i < a.pixels.length; i += 4) {
                  let most = 0;
                  for (let k = 0; k < 4; ++k) most = Math.max(most, Math.abs(a.pixels[i + k] - b.pixels[i + k]));
                  if (most <= 24) continue;
                  ++count;
                  const x = (i / 4) % a.width, y = Math.floor(i / 4 / a.width);
                  x0 = Math.min(x0, x); y0 = Math.min(y0, y); x1 = Math.max(x1, x); y1 = Math.max(y1, y);
                }
                return { count, x0, y0, x1, y1 };
              };
              window.__step = null;
            })())JS"));
        const CanvasFile big = e.makeGrid(e.controller.state().canvasWorkspaces.first().canvases.at(2));
        e.show(*host, big.name);
        QTRY_COMPARE_WITH_TIMEOUT(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()"))
                                                      .toString().toStdString())).size(), 600, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!evaluate(*host, QStringLiteral("!!document.querySelector('.vantory-first-frame')")).toBool(),
                                 kWait);
        const auto step = [&](const QString& name, const QString& body) {
            evaluate(*host, QStringLiteral("(async () => { const api = window.OrvaneCanvasHost.api; %1; window.__step = '%2'; })()")
                                .arg(body, name));
            QTRY_COMPARE_WITH_TIMEOUT(evaluate(*host, QStringLiteral("window.__step")).toString(), name, kWait);
        };
        // A new zoom: no element's canvas fits any more.
        step(QStringLiteral("straight"), QStringLiteral(
            "const before = window.__canvasesMade; window.__vantoryWake(); api.updateScene({ appState: { zoom: { value: 0.9 } } });"
            " await window.__frames(); window.__straight = window.__grab(); window.__madeForFirst = window.__canvasesMade - before"));
        QVERIFY2(evaluate(*host, QStringLiteral("window.__madeForFirst")).toInt() < 30,
                 qPrintable(QStringLiteral("%1 canvases made for the first frame")
                                .arg(evaluate(*host, QStringLiteral("window.__madeForFirst")).toInt())));
        evaluate(*host, QStringLiteral("window.__releaseIdle()"));
        QTRY_VERIFY_WITH_TIMEOUT(evaluate(*host, QStringLiteral("window.__canvasesMade")).toInt() >= 550, kWait);
        // Scrolled away and back: drawn from the element canvases now.
        step(QStringLiteral("copied"), QStringLiteral(
            "const { scrollX } = api.getAppState(); window.__vantoryWake();"
            " api.updateScene({ appState: { scrollX: scrollX + 7 } }); await window.__frames();"
            " api.updateScene({ appState: { scrollX } }); await window.__frames(); window.__copied = window.__grab()"));
        const QVariantMap same = evaluate(*host, QStringLiteral("window.__differ(window.__straight, window.__copied)")).toMap();
        const int inked = evaluate(*host, QStringLiteral(
            "(() => { let n = 0; const p = window.__copied.pixels; for (let i = 0; i < p.length; i += 4) if (p[i] < 128) ++n; return n; })()"))
                              .toInt();
        QVERIFY(inked > 5000);
        QVERIFY2(same.value(QStringLiteral("count")).toInt() * 2000 < inked,
                 qPrintable(QStringLiteral("%1 of %2 inked pixels differ").arg(same.value(QStringLiteral("count")).toInt()).arg(inked)));

        // One box turns red: only it changes on the canvas.
        step(QStringLiteral("edited"), QStringLiteral(
            "window.__vantoryWake(); api.updateScene({ elements: api.getSceneElementsIncludingDeleted().map((el) => el.id === 'cell-31'"
            " ? { ...el, strokeColor: '#e03131', version: el.version + 1, versionNonce: el.versionNonce + 1 } : el) });"
            " await window.__frames(); window.__edited = window.__grab()"));
        const QVariantMap changed = evaluate(*host, QStringLiteral("window.__differ(window.__copied, window.__edited)")).toMap();
        const QVariantList box = evaluate(*host, QStringLiteral(R"JS(
            (() => {
              const { scrollX, scrollY, zoom } = window.OrvaneCanvasHost.api.getAppState();
              const el = window.OrvaneCanvasHost.api.getSceneElements().find((x) => x.id === "cell-31");
              const ratio = window.devicePixelRatio || 1, k = zoom.value * ratio;
              return [(el.x + scrollX) * k, (el.y + scrollY) * k, (el.x + el.width + scrollX) * k, (el.y + el.height + scrollY) * k];
            })())JS")).toList();
        QVERIFY(changed.value(QStringLiteral("count")).toInt() > 20);
        const double margin = 6;
        QVERIFY2(changed.value(QStringLiteral("x0")).toDouble() >= box.at(0).toDouble() - margin &&
                     changed.value(QStringLiteral("y0")).toDouble() >= box.at(1).toDouble() - margin &&
                     changed.value(QStringLiteral("x1")).toDouble() <= box.at(2).toDouble() + margin &&
                     changed.value(QStringLiteral("y1")).toDouble() <= box.at(3).toDouble() + margin,
                 qPrintable(QStringLiteral("changed %1,%2-%3,%4 outside the box %5,%6-%7,%8")
                                .arg(changed.value(QStringLiteral("x0")).toInt()).arg(changed.value(QStringLiteral("y0")).toInt())
                                .arg(changed.value(QStringLiteral("x1")).toInt()).arg(changed.value(QStringLiteral("y1")).toInt())
                                .arg(box.at(0).toInt()).arg(box.at(1).toInt()).arg(box.at(2).toInt()).arg(box.at(3).toInt())));
        QVERIFY(evaluate(*host, QStringLiteral(
            "(() => { const p = window.__edited.pixels; for (let i = 0; i < p.length; i += 4)"
            " if (p[i] > 180 && p[i + 1] < 110 && p[i + 2] < 110) return true; return false; })()")).toBool());
    }

    // A key pressed right after a large drawing was chosen, before the editor took it, acts on
    // that drawing: select-all selects its elements.
    void inputBeforeTheEditorTookTheDrawingActsOnIt() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const CanvasFile big = e.makeGrid(e.controller.state().canvasWorkspaces.first().canvases.at(2));
        e.show(*host, big.name);
        evaluate(*host, QStringLiteral(
            "document.dispatchEvent(new KeyboardEvent('keydown', { key: 'a', code: 'KeyA', ctrlKey: true, bubbles: true }))"));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(*host, QStringLiteral(
            "Object.keys(window.OrvaneCanvasHost.api.getAppState().selectedElementIds).length")).toInt(), 600, kWait);
    }

    // Coming back to a drawing shows it as it is stored now: unchanged, the page takes up the
    // elements it had (a mark put on one survives); changed meanwhile, it shows the change.
    void aDrawingComeBackToIsShownAsStored() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        const QString firstName = e.canvas.name;
        const CanvasFile first = e.canvas;
        draw(*host, QStringLiteral("kept"));
        QTRY_VERIFY_WITH_TIMEOUT(ids(e.stored(first)).contains(QStringLiteral("kept")), kWait);
        const QString mark = QStringLiteral(
            "(() => { const el = window.OrvaneCanvasHost.api.getSceneElements().find((x) => x.id === 'kept');"
            " return el ? (el.__mark = 'here') : 'none'; })()");
        const QString marked = QStringLiteral(
            "(() => { const el = window.OrvaneCanvasHost.api.getSceneElements().find((x) => x.id === 'kept');"
            " return el ? (el.__mark || 'fresh') : 'none'; })()");
        QCOMPARE(evaluate(*host, mark).toString(), QStringLiteral("here"));

        e.show(*host, QStringLiteral("Editor Flow"));
        e.show(*host, firstName);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(*host, marked).toString(), QStringLiteral("here"), kWait);

        // Changed while another drawing is shown.
        e.show(*host, QStringLiteral("Editor Flow"));
        Json changed = e.stored(first);
        changed["elements"][0]["x"] = 777;
        e.controller.canvases().saveCanvasScene(first.id, changed, false);
        e.show(*host, firstName);
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(*host, marked).toString(), QStringLiteral("fresh"), kWait);
        const Json exported = Json::parse(
            evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString());
        QCOMPARE(exported["elements"][0]["x"].get<double>(), 777.0);
        QCOMPARE(ids(exported), ids(e.stored(first)));
    }

    // A picture file dropped onto the editor, in the view's own window, reaches the page: it
    // becomes an image of the drawing, saved with its file.
    void aPictureDroppedOntoTheEditorIsAdded() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        QWidget* target = nullptr;
        for (auto* quick : static_cast<CanvasWebView*>(host->view())->overlayParent()->findChildren<QQuickWidget*>()) {
            target = quick->isVisible() ? quick : target;
        }
        QVERIFY(target);
        QTemporaryDir folder;
        const QString file = folder.filePath(QStringLiteral("dropped.png"));
        QImage picture(24, 24, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(file));
        QMimeData data;
        data.setUrls({QUrl::fromLocalFile(file)});
        const QPoint at(target->width() / 2, target->height() / 2);
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        QDragMoveEvent move(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &drop);
        const auto hasImage = [&] {
            const Json stored = e.stored();
            for (const Json& element : stored.value("elements", Json::array())) {
                if (element.value("type", "") == "image") {
                    return !stored.value("files", Json::object()).empty();
                }
            }
            return false;
        };
        QTRY_VERIFY2_WITH_TIMEOUT(hasImage(), e.stored().dump().substr(0, 400).c_str(), kWait);
    }

    // Typed from the X server into the editor inside a window of the program's kind: after a
    // click on the canvas the editor takes tool keys, text (Latin and Chinese) into a shape and
    // a text element, undo and pastes, while the window's own shortcuts still work; a click on
    // one of the window's fields takes the keyboard back.
    void keysFromTheXServerReachTheEditor() {
        XInput x;
        if (!x.usable()) {
            QSKIP("needs an X server with XTest");
        }
        Editing e;
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* field = new QLineEdit(&window);
        column->addWidget(field);
        auto host = std::make_unique<CanvasEditorHost>(e.canvas, [&e](const QString& id, const Json& scene) {
            e.controller.canvases().saveCanvasScene(id, scene, id == e.canvas.id);
        }, &window);
        column->addWidget(host.get(), 1);
        int windowShortcuts = 0;
        int applicationShortcuts = 0;
        auto* find = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_F), &window);
        QObject::connect(find, &QShortcut::activated, [&] { ++windowShortcuts; });
        auto* quit = new QAction(&window);
        quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
        quit->setShortcutContext(Qt::ApplicationShortcut);
        QObject::connect(quit, &QAction::triggered, [&] { ++applicationShortcuts; });
        window.addAction(quit);
        window.move(0, 0);
        window.resize(1100, 760);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        window.activateWindow();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!static_cast<CanvasWebView*>(host->view())->covered(), kWait);
        const auto at = [&](double fx, double fy) {
            return host->mapToGlobal(QPoint(int(host->width() * fx), int(host->height() * fy)));
        };
        const auto tool = [&] {
            return evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.api.getAppState().activeTool.type")).toString();
        };
        const auto shown = [&] {
            return texts(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString()));
        };

        x.click(at(0.6, 0.6));
        x.key('r');
        QTRY_COMPARE(tool(), QStringLiteral("rectangle"));
        x.drag(at(0.45, 0.4), at(0.6, 0.55));
        const auto inputMethodOn = [] {
            return QGuiApplication::inputMethod()->queryFocusObject(Qt::ImEnabled, QVariant()).toBool();
        };
        QVERIFY(!inputMethodOn());
        // Enter on the selected rectangle edits its label.
        x.key(XInput::kReturn);
        QTRY_VERIFY(inputMethodOn());
        x.type(QStringLiteral("Hi 你好"));
        x.key(XInput::kEscape);
        QTRY_VERIFY(!inputMethodOn());
        QTRY_VERIFY2_WITH_TIMEOUT(texts(e.stored()).contains(QStringLiteral("Hi 你好")), e.stored()["elements"].dump().c_str(), kWait);

        // The text tool by its number key.
        x.key('8');
        QTRY_COMPARE(tool(), QStringLiteral("text"));
        x.click(at(0.3, 0.8));
        x.type(QStringLiteral("abc 画布"));
        x.key(XInput::kEscape);
        QTRY_VERIFY2_WITH_TIMEOUT(texts(e.stored()).contains(QStringLiteral("abc 画布")), e.stored()["elements"].dump().c_str(), kWait);
        x.key('z', true);
        QTRY_VERIFY_WITH_TIMEOUT(!shown().contains(QStringLiteral("abc 画布")), kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!texts(e.stored()).contains(QStringLiteral("abc 画布")), kWait);

        // Pastes of text and of a picture.
        QGuiApplication::clipboard()->setText(QStringLiteral("中文测试"));
        x.move(at(0.7, 0.3));
        x.key('v', true);
        QTRY_VERIFY2_WITH_TIMEOUT(texts(e.stored()).contains(QStringLiteral("中文测试")), e.stored()["elements"].dump().c_str(), kWait);
        QImage picture(16, 16, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QGuiApplication::clipboard()->setImage(picture);
        x.move(at(0.2, 0.3));
        x.key('v', true);
        const auto hasImage = [&] {
            for (const Json& element : e.stored().value("elements", Json::array())) {
                if (element.value("type", "") == "image") {
                    return true;
                }
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(hasImage(), kWait);

        // The window's shortcuts while the editor has the keyboard.
        x.click(at(0.9, 0.9));
        x.key('f', true);
        x.key('q', true);
        QTRY_COMPARE(windowShortcuts, 1);
        QTRY_COMPARE(applicationShortcuts, 1);

        // A click on the window's field takes the keyboard there.
        x.click(field->mapToGlobal(field->rect().center()));
        QTRY_VERIFY(field->hasFocus());
        x.type(QStringLiteral("k"));
        QTRY_COMPARE(field->text(), QStringLiteral("k"));
        QCOMPARE(tool(), QStringLiteral("selection"));
    }

    // A drawing switched to has its own undo history: after a stroke in one drawing, the next
    // one shows nothing to undo, and undo there leaves it (and the first one) as they are.
    void undoStaysWithItsDrawing() {
        XInput x;
        if (!x.usable()) {
            QSKIP("needs an X server with XTest");
        }
        Editing e;
        auto host = e.open();
        host->move(0, 0);
        QVERIFY(QTest::qWaitForWindowExposed(host.get()));
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        QTRY_VERIFY_WITH_TIMEOUT(!static_cast<CanvasWebView*>(host->view())->covered(), kWait);
        const CanvasFile first = e.canvas;
        const auto at = [&](double fx, double fy) {
            return host->mapToGlobal(QPoint(int(host->width() * fx), int(host->height() * fy)));
        };
        const QString undoDisabled = QStringLiteral(
            "(() => { const b = document.querySelector('[data-testid=\"button-undo\"]'); return b ? b.disabled : null; })()");
        x.click(at(0.6, 0.6));
        x.key('r');
        x.drag(at(0.45, 0.4), at(0.6, 0.55));
        QTRY_VERIFY_WITH_TIMEOUT(e.stored(first)["elements"].size() == 1, kWait);
        QCOMPARE(evaluate(*host, undoDisabled), QVariant(false));

        e.show(*host, QStringLiteral("Editor Flow"));
        const QByteArray second = e.fx.read(e.canvas.relativePath);
        const QByteArray firstStored = e.fx.read(first.relativePath);
        QTRY_COMPARE(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString())),
                     ids(e.stored()));
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(*host, undoDisabled), QVariant(true), 5000);
        x.click(at(0.8, 0.8));
        x.key('z', true);
        vantory::test::waitPastDeadline(1000, "an undo of the other drawing would have landed");
        QCOMPARE(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString())),
                 ids(e.stored()));
        QCOMPARE(e.fx.read(e.canvas.relativePath), second);
        QCOMPARE(e.fx.read(first.relativePath), firstStored);
    }

    // Hidden, the page hands over what is pending and stops; shown, it runs again.
    void aHiddenEditorRests() {
        Editing e;
        auto host = e.open();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        auto* page = static_cast<CanvasWebView*>(host->view())->page();
        draw(*host, QStringLiteral("before-hide"));
        host->hide();
        QTRY_COMPARE_WITH_TIMEOUT(page->lifecycleState(), QWebEnginePage::LifecycleState::Frozen, kWait);
        QVERIFY(ids(e.stored()).contains(QStringLiteral("before-hide")));
        // A few minutes later its memory goes too; shown again, it loads with the drawing.
        auto* discard = host->findChild<QTimer*>(QStringLiteral("canvasHostDiscardTimer"));
        QVERIFY(discard && discard->isActive());
        discard->setInterval(1);
        QTRY_COMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Discarded);
        host->show();
        QTRY_VERIFY_WITH_TIMEOUT(host->status() == CanvasEditorHost::Status::ready, kWait);
        QCOMPARE(page->lifecycleState(), QWebEnginePage::LifecycleState::Active);
        QTRY_VERIFY_WITH_TIMEOUT(!static_cast<CanvasWebView*>(host->view())->covered(), kWait);
        QVERIFY(ids(Json::parse(evaluate(*host, QStringLiteral("window.OrvaneCanvasHost.exportScene()")).toString().toStdString()))
                    .contains(QStringLiteral("before-hide")));
    }
};

VANTORY_CANVAS_WEB_TEST_MAIN(TestCanvasEditorPage)
#include "test_canvas_editor_page.moc"
