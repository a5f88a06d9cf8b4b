// ctest-labels: host
// The program's way to the drawing editor's web view: the web engine stays unloaded until a
// drawing asks for a view, then the plugin built beside the program serves it.
#include "features/canvases/presentation/canvas_editor_host.h"
#include "host/canvas_web_loader.h"

#include <QApplication>
#include <QFile>
#include <QOpenGLContext>
#include <QSignalSpy>
#include <QtTest>

#include <memory>

#include <unistd.h>

using namespace vantory;

namespace {

bool webEngineMapped() {
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("libQt6WebEngineCore");
}

}  // namespace

class CanvasWebLoaderTest : public QObject {
    Q_OBJECT

private slots:
    void thePluginServesThePageOnFirstUse();
    void aMissingPluginFailsOnlyTheEditor();
};

void CanvasWebLoaderTest::aMissingPluginFailsOnlyTheEditor() {
    installCanvasWebViewLoader(QStringLiteral("/nonexistent/vantory-canvas-web.so"));
    CanvasFile canvas;
    canvas.id = QStringLiteral("c1");
    CanvasEditorHost host(canvas, [](const QString&, const Json&) {});
    QCOMPARE(host.status(), CanvasEditorHost::Status::failed);
    QVERIFY(host.errorText().contains(QStringLiteral("no web view is available")));
    QVERIFY(!host.view());
    // Asked again, it fails the same way without trying anew.
    QVERIFY(!canvasHostViewFactory()(QString(), nullptr));
}

void CanvasWebLoaderTest::thePluginServesThePageOnFirstUse() {
    QVERIFY2(!webEngineMapped(), "the web engine must not load before a drawing asks for it");
    QVERIFY(!QOpenGLContext::globalShareContext());

    installCanvasWebViewLoader(QStringLiteral(VANTORY_CANVAS_WEB_PLUGIN));
    std::unique_ptr<CanvasHostView> view(canvasHostViewFactory()(
        QStringLiteral("<!doctype html><html><body><script>"
                       "window.webkit.messageHandlers.orvaneCanvasHost.postMessage({type:'hello'});"
                       "</script></body></html>"),
        nullptr));
    QVERIFY(view);
    QVERIFY(webEngineMapped());
    QVERIFY(QOpenGLContext::globalShareContext());
    QSignalSpy messages(view.get(), &CanvasHostView::message);
    view->resize(300, 200);
    view->show();
    view->reload();
    // The page loads from the program's own scheme and speaks over the channel.
    QVERIFY(QTest::qWaitFor([&] { return messages.contains({QStringLiteral(R"({"type":"hostLoaded"})")}); }, 30000));
    QVERIFY(QTest::qWaitFor([&] { return messages.contains({QStringLiteral(R"({"type":"hello"})")}); }, 30000));

    // A second view reuses the loaded plugin.
    std::unique_ptr<CanvasHostView> second(canvasHostViewFactory()(QStringLiteral("<html></html>"), nullptr));
    QVERIFY(second);
}

int main(int argc, char** argv) {
    if (::geteuid() == 0) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    if (qEnvironmentVariableIsSet("DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication app(argc, argv);
    CanvasWebLoaderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_canvas_web_loader.moc"
