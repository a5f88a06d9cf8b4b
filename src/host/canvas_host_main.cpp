// vantory-canvas-host: the drawing editor's own process. It shows the editor page in a window
// the program embeds in its own, and speaks with the program over a local socket
// (canvas_host_protocol.h). It ends as soon as the program closes the socket or goes, and the web
// engine's memory goes with it. It writes no file of the user's: scenes go back to the program,
// which saves them.
#include "host/canvas_host_protocol.h"
#include "host/canvas_web_view.h"
#include "shell/kit/theme.h"

#include <QApplication>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLocalSocket>
#include <QTimer>
#include <QWindow>

#include <xcb/xcb.h>

#include <cstdio>
#include <optional>

#include <unistd.h>

using namespace vantory;

namespace {

QJsonValue optionalText(const std::optional<QString>& text) { return text ? QJsonValue(*text) : QJsonValue(); }

class CanvasHostProcess : public QObject {
public:
    CanvasHostProcess(const QString& server, QObject* parent = nullptr) : QObject(parent) {
        m_view.setObjectName(QStringLiteral("canvasHostProcessView"));
        // Never framed or placed by a window manager: the program takes the window into its own
        // before it is shown.
        m_view.setWindowFlags(Qt::FramelessWindowHint | Qt::X11BypassWindowManagerHint);
        m_view.setAttribute(Qt::WA_Resized);
        m_view.installEventFilter(this);
        qApp->installEventFilter(this);
        connect(&m_view, &CanvasWebView::pageStarted, this, [this] {
            if (std::exchange(m_showWhenStarted, false)) {
                m_view.show();
            }
        });
        connect(&m_view, &CanvasHostView::message, this,
                [this](const QString& text) {
                    send(canvasHostMessage(CanvasHostOp::message), {{QStringLiteral("text"), text}});
                });

        connect(&m_socket, &QLocalSocket::readyRead, this, &CanvasHostProcess::read);
        // Without the program there is nobody to show the editor to.
        connect(&m_socket, &QLocalSocket::disconnected, this, [] { end(0); });
        connect(&m_socket, &QLocalSocket::errorOccurred, this, [this] {
            if (m_socket.state() != QLocalSocket::ConnectedState) {
                end(1);
            }
        });
        // The page's process starts while the program sends the page.
        m_view.loadAhead();
        m_socket.connectToServer(server);
        send(canvasHostMessage(CanvasHostOp::window, {{"winId", QString::number(quint64(m_view.winId()))}}));
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &m_view && event->type() == QEvent::KeyPress) {
            // A key the page did not take goes on in the program, as it would around the page.
            const auto* key = static_cast<QKeyEvent*>(event);
            send(canvasHostMessage(CanvasHostOp::key, {{"key", key->key()},
                                                        {"modifiers", int(key->modifiers())},
                                                        {"text", key->text()},
                                                        {"autoRepeat", key->isAutoRepeat()}}));
            return true;
        }
        if (event->type() == QEvent::MouseButtonPress && !m_view.isActiveWindow()) {
            // The keyboard follows a press on the page. The window is no top-level one to the
            // window manager any more, so it takes the focus itself.
            takeFocus();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    static void end(int status) {
        std::fflush(nullptr);
        // Nothing here is the user's; the engine's orderly shutdown is only time.
        ::_exit(status);
    }

    // The window's first drawing (the GL start: a few hundred ms of this thread under software
    // GL) would hold up the page loaded ahead, whose requests this thread answers.
    void showWhenStarted() {
        if (m_view.startingPage()) {
            m_showWhenStarted = true;
        } else {
            m_view.show();
        }
    }

    void send(const QJsonObject& message, const CanvasHostTexts& texts = {}) {
        m_socket.write(encodeCanvasHostFrame(message, texts));
    }

    void takeFocus() {
        if (auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>()) {
            xcb_set_input_focus(x11->connection(), XCB_INPUT_FOCUS_PARENT, xcb_window_t(m_view.winId()),
                                XCB_CURRENT_TIME);
            xcb_flush(x11->connection());
        }
        if (auto* container = m_view.findChild<QWidget*>(QStringLiteral("canvasWebViewContainer"))) {
            container->setFocus(Qt::OtherFocusReason);
        }
    }

    void read() {
        m_reader.append(m_socket.readAll());
        QHash<QString, QByteArray> texts;
        while (const std::optional<QJsonObject> message = m_reader.next(&texts)) {
            handle(*message, texts);
        }
        if (m_reader.broken()) {
            end(1);
        }
    }

    // A page's or a scene's text comes as bytes after the message when it is long.
    void handle(const QJsonObject& message, const QHash<QString, QByteArray>& texts) {
        const auto bytes = [&](const char* key) {
            const auto found = texts.constFind(QLatin1String(key));
            return found != texts.cend() ? *found : message.value(QLatin1String(key)).toString().toUtf8();
        };
        const auto text = [&](const char* key) { return QString::fromUtf8(bytes(key)); };
        const std::optional<CanvasHostOp> op = canvasHostOp(message);
        if (!op) {
            return;
        }
        const QJsonValue call = message.value(QStringLiteral("call"));
        const auto sceneReply = [this, call](const std::optional<QString>& error) {
            send(canvasHostMessage(CanvasHostOp::reply, {{"call", call}, {"error", optionalText(error)}}));
        };
        switch (*op) {
        case CanvasHostOp::embedded:
            m_view.resize(message.value(QStringLiteral("width")).toInt(), message.value(QStringLiteral("height")).toInt());
            m_embedded = true;
            showWhenStarted();
            break;
        case CanvasHostOp::size:
            m_view.resize(message.value(QStringLiteral("width")).toInt(), message.value(QStringLiteral("height")).toInt());
            break;
        case CanvasHostOp::reload:
            m_view.reloadUtf8(bytes("html"));
            if (m_embedded) {
                showWhenStarted();
            }
            break;
        case CanvasHostOp::setScene:
            m_view.setScene(text("scene"), sceneReply);
            break;
        case CanvasHostOp::openScene:
            m_view.openScene(message.value(QStringLiteral("canvasId")).toString(), text("scene"), sceneReply);
            break;
        case CanvasHostOp::prepareScene: {
            QStringList keep;
            for (const QJsonValue& id : message.value(QStringLiteral("keep")).toArray()) {
                keep << id.toString();
            }
            m_view.prepareScene(message.value(QStringLiteral("canvasId")).toString(), text("scene"), keep);
            break;
        }
        case CanvasHostOp::flush:
            m_view.flush([this, call](const std::optional<QString>& text) {
                send(canvasHostMessage(CanvasHostOp::flushed, {{"call", call}, {"message", optionalText(text)}}));
            });
            break;
        case CanvasHostOp::lifecycle:
            m_showWhenStarted = false;
            if (message.value(QStringLiteral("state")).toString() == QLatin1String("active")) {
                m_view.setLifecycle(CanvasHostView::Lifecycle::active);
                m_view.show();
            } else {
                // The engine keeps a shown page awake; the program has hidden it already.
                m_view.hide();
                m_view.setLifecycle(CanvasHostView::Lifecycle::frozen);
            }
            break;
        case CanvasHostOp::focus:
            takeFocus();
            break;
        // What this process sends never comes back.
        case CanvasHostOp::window:
        case CanvasHostOp::message:
        case CanvasHostOp::reply:
        case CanvasHostOp::flushed:
        case CanvasHostOp::key:
            break;
        }
    }

    CanvasWebView m_view{QString()};
    bool m_embedded = false;
    bool m_showWhenStarted = false;
    QLocalSocket m_socket;
    CanvasHostFrameReader m_reader;
};

}  // namespace

int main(int argc, char** argv) {
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    // The engine's second zygote only serves helper processes without a sandbox, which the page
    // rarely needs (one then starts on its own); it cost a process start beside the page's.
    const QByteArray flags = qgetenv("QTWEBENGINE_CHROMIUM_FLAGS");
    if (!flags.contains("--no-unsandboxed-zygote")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", (flags + " --no-unsandboxed-zygote").trimmed());
    }
    // Its window goes into the program's X11 window.
    qputenv("QT_QPA_PLATFORM", "xcb");
    prepareCanvasWebEngine();
    QApplication app(argc, argv);
    QApplication::setQuitOnLastWindowClosed(false);
    const QStringList args = QCoreApplication::arguments();
    const qsizetype at = args.indexOf(QStringLiteral("--server"));
    if (at < 0 || at + 1 >= args.size()) {
        std::fprintf(stderr, "usage: %s --server NAME\n", argv[0]);
        return 2;
    }
    // The page's stand-in colour is the theme's, as in the program; nothing here draws text or
    // icons of the program's, so the rest of the theme stays out.
    QApplication::setPalette(buildDesktopTheme().palette);
    CanvasHostProcess host(args.at(at + 1));
    return app.exec();
}
