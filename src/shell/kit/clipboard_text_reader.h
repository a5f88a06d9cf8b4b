#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace vantory {

// The clipboard's text for a paste. When another program holds the clipboard under X11, the
// text is read on a thread of its own, over a connection of its own: the toolkit reads it on
// the UI thread, where megabytes hold the window for a quarter of a second. `done` then runs
// later on the UI thread, unless `context` is gone by then. Otherwise (another window system,
// or the program's own copy) the text is at hand and `done` runs at once. `done` gets nothing
// when the clipboard holds no text.
void readClipboardText(QObject* context, std::function<void(std::optional<QString>)> done);

// The UTF-8 text of the X11 clipboard, asked of its owner over a new connection to the display
// named by DISPLAY; none when there is no display, no owner, no text or no answer within
// `timeoutMs` of waiting for one step. Blocks: for a worker thread.
std::optional<QByteArray> readX11ClipboardUtf8(int timeoutMs = 5000);

}  // namespace vantory
