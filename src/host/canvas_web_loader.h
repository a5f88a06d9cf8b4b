#pragma once

#include <QString>

namespace vantory {

// The canvases page's web view lives in a plugin so that the web engine, and the GL stack it
// needs, load when a drawing is first opened rather than at start-up. The plugin file is
// `plugin` (beside the program when empty). When it cannot be loaded the editor says that no
// web view is available; the rest of the program is unaffected.
void installCanvasWebViewLoader(const QString& plugin = {});

// The plugin's file name, and the symbols it exports.
inline constexpr const char* kCanvasWebPluginFile = "vantory-canvas-web.so";
inline constexpr const char* kCanvasWebPrepareSymbol = "vantoryPrepareCanvasWebView";
inline constexpr const char* kCanvasWebCreateSymbol = "vantoryCreateCanvasWebView";

}  // namespace vantory
