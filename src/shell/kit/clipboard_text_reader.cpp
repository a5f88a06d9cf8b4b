#include "shell/kit/clipboard_text_reader.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFutureWatcher>
#include <QGuiApplication>
#include <QMimeData>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

#include <xcb/xcb.h>

#include <poll.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

namespace vantory {

namespace {

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
using Event = std::unique_ptr<xcb_generic_event_t, FreeDeleter>;

// Text read; refused (no owner, no UTF-8, no connection): the toolkit may do better; failed: the
// owner stopped answering.
enum class Outcome { text, refused, failed };

struct Read {
    Outcome outcome = Outcome::failed;
    QByteArray utf8;
};

xcb_atom_t intern(xcb_connection_t* c, const char* name) {
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(c, 0, uint16_t(std::strlen(name)), name);
    const std::unique_ptr<xcb_intern_atom_reply_t, FreeDeleter> reply(xcb_intern_atom_reply(c, cookie, nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

// The next event `wanted` takes, dropping the others; none once `timeoutMs` pass without it or
// the connection breaks.
template <typename Wanted>
Event waitFor(xcb_connection_t* c, int timeoutMs, Wanted&& wanted) {
    QElapsedTimer clock;
    clock.start();
    while (true) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            Event event(raw);
            if (wanted(event.get())) {
                return event;
            }
        }
        const qint64 left = timeoutMs - clock.elapsed();
        if (xcb_connection_has_error(c) || left <= 0) {
            return {};
        }
        pollfd ready{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&ready, 1, int(left));
    }
}

// The property's whole value and type, deleted from the window as it is read.
std::optional<std::pair<xcb_atom_t, QByteArray>> takeProperty(xcb_connection_t* c, xcb_window_t window,
                                                              xcb_atom_t property) {
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(c, 1, window, property, XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4);
    const std::unique_ptr<xcb_get_property_reply_t, FreeDeleter> reply(xcb_get_property_reply(c, cookie, nullptr));
    if (!reply) {
        return std::nullopt;
    }
    return std::pair{reply->type, QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                                             xcb_get_property_value_length(reply.get()))};
}

Read readX11Clipboard(int timeoutMs) {
    int screenNumber = 0;
    const std::unique_ptr<xcb_connection_t, void (*)(xcb_connection_t*)> connection(xcb_connect(nullptr, &screenNumber),
                                                                                     xcb_disconnect);
    // Without a connection of its own the toolkit's is asked instead.
    const Read unconnected{Outcome::refused, {}};
    xcb_connection_t* c = connection.get();
    if (!c || xcb_connection_has_error(c)) {
        return unconnected;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screenNumber && screens.rem; ++i) {
        xcb_screen_next(&screens);
    }
    if (!screens.rem) {
        return unconnected;
    }
    const xcb_window_t window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_create_window(c, XCB_COPY_FROM_PARENT, window, screens.data->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, screens.data->root_visual, XCB_CW_EVENT_MASK, &events);
    const xcb_atom_t clipboard = intern(c, "CLIPBOARD");
    const xcb_atom_t utf8 = intern(c, "UTF8_STRING");
    const xcb_atom_t incremental = intern(c, "INCR");
    const xcb_atom_t property = intern(c, "VANTORY_PASTE");
    if (!clipboard || !utf8 || !incremental || !property) {
        return unconnected;
    }
    xcb_convert_selection(c, window, clipboard, utf8, property, XCB_CURRENT_TIME);
    xcb_flush(c);
    const Event notified = waitFor(c, timeoutMs, [window](const xcb_generic_event_t* e) {
        return (e->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
               reinterpret_cast<const xcb_selection_notify_event_t*>(e)->requestor == window;
    });
    if (!notified) {
        return {};
    }
    if (reinterpret_cast<const xcb_selection_notify_event_t*>(notified.get())->property == XCB_NONE) {
        return {Outcome::refused, {}};  // no owner, or none that gives UTF-8
    }
    std::optional<std::pair<xcb_atom_t, QByteArray>> value = takeProperty(c, window, property);
    if (!value) {
        return {};
    }
    if (value->first != incremental) {
        return {Outcome::text, std::move(value->second)};
    }
    // Too big for one property: the owner puts it there in parts, each once the last was taken
    // (the INCR header, taken above, included), and ends with an empty one.
    QByteArray whole;
    if (value->second.size() >= 4) {
        quint32 expected = 0;
        std::memcpy(&expected, value->second.constData(), sizeof expected);
        whole.reserve(qsizetype(std::min<quint32>(expected, 64u << 20)));
    }
    xcb_flush(c);
    while (true) {
        const Event changed = waitFor(c, timeoutMs, [window, property](const xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) {
                return false;
            }
            const auto* p = reinterpret_cast<const xcb_property_notify_event_t*>(e);
            return p->window == window && p->atom == property && p->state == XCB_PROPERTY_NEW_VALUE;
        });
        if (!changed) {
            return {};
        }
        const std::optional<std::pair<xcb_atom_t, QByteArray>> part = takeProperty(c, window, property);
        if (!part) {
            return {};
        }
        if (part->second.isEmpty()) {
            return {Outcome::text, std::move(whole)};
        }
        whole += part->second;
        xcb_flush(c);
    }
}

// Readers of their own, so that a paste does not wait behind the pool's long jobs; owned by the
// application, which waits for a read still on its way when it ends.
QThreadPool* pasteReaders() {
    static QThreadPool* const pool = [] {
        auto* readers = new QThreadPool(QCoreApplication::instance());
        readers->setMaxThreadCount(2);
        return readers;
    }();
    return pool;
}

std::optional<QString> toolkitClipboardText() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data && data->hasText() ? std::optional<QString>(data->text()) : std::nullopt;
}

}  // namespace

std::optional<QByteArray> readX11ClipboardUtf8(int timeoutMs) {
    Read read = readX11Clipboard(timeoutMs);
    return read.outcome == Outcome::text ? std::optional<QByteArray>(std::move(read.utf8)) : std::nullopt;
}

void readClipboardText(QObject* context, std::function<void(std::optional<QString>)> done) {
    if (QGuiApplication::platformName() != QLatin1String("xcb") || QGuiApplication::clipboard()->ownsClipboard()) {
        done(toolkitClipboardText());
        return;
    }
    using Result = std::pair<Outcome, QString>;
    auto* watcher = new QFutureWatcher<Result>(context);
    QObject::connect(watcher, &QFutureWatcherBase::finished, context, [watcher, done = std::move(done)] {
        watcher->deleteLater();
        Result result = watcher->result();
        switch (result.first) {
        case Outcome::text: done(std::move(result.second)); break;
        // The toolkit asks for the other forms of text an owner may give.
        case Outcome::refused: done(toolkitClipboardText()); break;
        case Outcome::failed: done(std::nullopt); break;
        }
    });
    watcher->setFuture(QtConcurrent::run(pasteReaders(), [] {
        Read read = readX11Clipboard(5000);
        return Result{read.outcome, read.outcome == Outcome::text ? QString::fromUtf8(read.utf8) : QString()};
    }));
}

}  // namespace vantory
