/*
 * Sends one synthetic key press and release to the window of a focused line edit, before the
 * user's first key. An application-wide focus signal starts a timer, and warmUp() runs when the
 * focus has rested there. An event filter watches for real keys in the meantime. Either path ends
 * in finish(), which detaches the object for good.
 */
#include "shell/kit/key_input_warm_up.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace vantory {

namespace {

constexpr int kRestMs = 300;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A key code of the display's map with no symbol at all, 0 for none.
xcb_keycode_t codeWithoutSymbols(xcb_connection_t* c) {
    // X key codes lie between 8 and 255, so the count fits the request's uint8_t.
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int first = setup->min_keycode;
    const int count = setup->max_keycode - first + 1;
    if (count <= 0) return 0;
    // Waits for the server's reply. xcb hands over replies allocated with malloc, hence the
    // deleter that calls free().
    const std::unique_ptr<xcb_get_keyboard_mapping_reply_t, FreeDeleter> map(
        xcb_get_keyboard_mapping_reply(c, xcb_get_keyboard_mapping(c, xcb_keycode_t(first), uint8_t(count)), nullptr));
    if (!map || map->keysyms_per_keycode == 0) return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int per = map->keysyms_per_keycode;
    if (xcb_get_keyboard_mapping_keysyms_length(map.get()) < count * per) return 0;
    for (int i = 0; i < count; ++i) {
        bool empty = true;
        // The symbols form a flat table, `per` entries for each code, where 0 means no symbol.
        // With first = 8 and per = 7, i = 2 checks entries 14 to 20 and stands for code 10.
        for (int s = 0; s < per && empty; ++s) empty = syms[i * per + s] == 0;
        if (empty) return xcb_keycode_t(first + i);
    }
    return 0;
}

class KeyInputWarmUp : public QObject {
public:
    explicit KeyInputWarmUp(QObject* owner) : QObject(owner) {
        setObjectName(QStringLiteral("keyInputWarmUp"));
        m_rest.setSingleShot(true);
        m_rest.setInterval(kRestMs);
        connect(&m_rest, &QTimer::timeout, this, &KeyInputWarmUp::warmUp);
        connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget* now) {
            m_field = qobject_cast<QLineEdit*>(now);
            if (m_field) {
                // Starting a running timer restarts it, so moving between fields begins the wait
                // anew.
                m_rest.start();
            } else {
                m_rest.stop();
            }
        });
        // Installed on the application object, the filter sees the events of all objects in its
        // thread, whichever window has the focus.
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
            finish();  // the toolkit has met a key already
        }
        return false;
    }

private:
    void warmUp() {
        QLineEdit* field = m_field;
        // These conditions may pass, so the object stays armed here and the next focus change to a
        // line edit tries again. The checks below that fail call finish() instead.
        if (!field || !field->hasFocus() || field->isReadOnly() || !field->window()->isActiveWindow()) return;
        auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        const QByteArray module = qgetenv("QT_IM_MODULE");
        if (!x11 || !x11->connection() || !(module.isEmpty() || module == "compose")) {
            finish();
            return;
        }
        xcb_connection_t* c = x11->connection();
        const xcb_keycode_t code = codeWithoutSymbols(c);
        const xcb_window_t window = xcb_window_t(field->window()->winId());
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        if (code == 0 || !screen) {
            finish();
            return;
        }
        // Detached before sending, so the synthetic key does not come back through the filter and
        // the send happens only once.
        finish();
        // The release follows the press so that the key does not appear to be held down.
        for (const uint8_t kind : {uint8_t(XCB_KEY_PRESS), uint8_t(XCB_KEY_RELEASE)}) {
            xcb_key_press_event_t key{};
            key.response_type = kind;
            key.detail = code;
            key.time = XCB_CURRENT_TIME;
            key.root = screen->root;
            key.event = window;
            key.child = XCB_NONE;
            key.same_screen = 1;
            xcb_send_event(c, 0, window,
                           kind == XCB_KEY_PRESS ? XCB_EVENT_MASK_KEY_PRESS : XCB_EVENT_MASK_KEY_RELEASE,
                           reinterpret_cast<const char*>(&key));
        }
        // xcb buffers its output; without the flush the events could sit there until something
        // else is written.
        xcb_flush(c);
    }

    // Kept, inert, so that no later install does it again.
    void finish() {
        qApp->removeEventFilter(this);
        m_rest.stop();
        disconnect(qApp, nullptr, this, nullptr);
    }

    QTimer m_rest;
    QPointer<QLineEdit> m_field;
};

}  // namespace

void installKeyInputWarmUp() {
    if (!qApp || qApp->findChild<QObject*>(QStringLiteral("keyInputWarmUp"), Qt::FindDirectChildrenOnly)) return;
    new KeyInputWarmUp(qApp);
}

}  // namespace vantory
