#include "host/canvas_web_loader.h"

#include "features/canvases/presentation/canvas_host_view.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibrary>
#include <QOpenGLContext>
#include <QSurfaceFormat>

#include <memory>
#include <optional>

#if QT_CONFIG(opengl)
QT_BEGIN_NAMESPACE
// Exported by Qt GUI: the context every other one shares with when AA_ShareOpenGLContexts is set.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext* context);
Q_GUI_EXPORT QOpenGLContext* qt_gl_global_share_context();
QT_END_NAMESPACE
#endif

namespace vantory {
namespace {

using PrepareFunction = void (*)();
using CreateFunction = CanvasHostView* (*)(const QString& html, QWidget* parent);

// The web engine draws through contexts shared with one global context. The toolkit would make
// it while the application starts (loading the whole GL stack for a page most starts never
// show); made here, it waits until the engine is about to load. If it cannot be made, the engine
// draws in software.
void shareGlContexts() {
#if QT_CONFIG(opengl)
    if (qt_gl_global_share_context()) {
        return;
    }
    auto* context = new QOpenGLContext;
    context->setFormat(QSurfaceFormat::defaultFormat());
    context->create();
    qt_gl_set_global_share_context(context);
    // Post routines run last-added first, so the engine has shut down before this runs.
    qAddPostRoutine([] {
        QOpenGLContext* shared = qt_gl_global_share_context();
        qt_gl_set_global_share_context(nullptr);
        delete shared;
    });
#endif
}

// Loaded on the first drawing; a failure is remembered so every later drawing fails the same way,
// quietly.
struct LoadedPlugin {
    QString path;
    std::optional<CreateFunction> create;

    CreateFunction load() {
        if (create) {
            return *create;
        }
        create = nullptr;
        shareGlContexts();
        QLibrary library(path);
        if (!library.load()) {
            qWarning("The canvas web view could not be loaded: %s", qPrintable(library.errorString()));
            return nullptr;
        }
        const auto prepare = reinterpret_cast<PrepareFunction>(library.resolve(kCanvasWebPrepareSymbol));
        const auto made = reinterpret_cast<CreateFunction>(library.resolve(kCanvasWebCreateSymbol));
        if (!prepare || !made) {
            qWarning("The canvas web view plugin %s lacks its entry points.", qPrintable(path));
            return nullptr;
        }
        prepare();
        create = made;
        return made;
    }
};

}  // namespace

void installCanvasWebViewLoader(const QString& plugin) {
    auto loaded = std::make_shared<LoadedPlugin>();
    loaded->path = plugin.isEmpty() ? QDir(QCoreApplication::applicationDirPath())
                                          .filePath(QString::fromLatin1(kCanvasWebPluginFile))
                                    : plugin;
    setCanvasHostViewFactory([loaded](const QString& html, QWidget* parent) -> CanvasHostView* {
        const CreateFunction create = loaded->load();
        return create ? create(html, parent) : nullptr;
    });
}

}  // namespace vantory
