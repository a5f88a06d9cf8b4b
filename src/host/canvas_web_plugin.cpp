// The entry points of the canvas web view plugin (see canvas_web_loader.h).
#include "host/canvas_web_view.h"

extern "C" {

// Called once, right after loading and before any web engine object exists.
Q_DECL_EXPORT void vantoryPrepareCanvasWebView() { vantory::registerCanvasScheme(); }

Q_DECL_EXPORT vantory::CanvasHostView* vantoryCreateCanvasWebView(const QString& html, QWidget* parent) {
    return new vantory::CanvasWebView(html, parent);
}

}
