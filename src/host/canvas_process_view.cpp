#include "host/canvas_process_view.h"

#include "host/canvas_web_loader.h"

#include <QAction>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QJsonArray>
#include <QKeyEvent>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>
#include <QShortcut>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

#include <utility>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantory {

CanvasProcessView::CanvasProcessView(const QString& html, const QString& program, QWidget* parent)
    : CanvasHostView(parent), m_html(html), m_program(program) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
}

CanvasProcessView::~CanvasProcessView() {
    // Answers for a view that is gone go nowhere, as a page's would.
    m_sceneReplies.clear();
    m_flushReplies.clear();
    stop(false);
}

qint64 CanvasProcessView::processId() const { return m_process ? m_process->processId() : 0; }

QProcessEnvironment canvasProcessEnvironment(const QProcessEnvironment& base) {
    // The page's process fills tens of megabytes of fresh heap while it draws a large drawing
    // first (a canvas per element); in 4 KiB pages that is tens of thousands of page faults on
    // its main thread, in 2 MiB pages a few dozen. Children inherit the setting.
    static const QString kName = QStringLiteral("GLIBC_TUNABLES");
    static const QString kHugePages = QStringLiteral("glibc.malloc.hugetlb=1");
    QProcessEnvironment environment = base;
    const QString tunables = base.value(kName);
    if (!tunables.contains(QLatin1String("glibc.malloc.hugetlb="))) {
        environment.insert(kName, tunables.isEmpty() ? kHugePages : tunables + QLatin1Char(':') + kHugePages);
    }
    return environment;
}

namespace {

// Lets a process go that was told to (its socket closed), killing one that does not. It outlives
// whoever started it, which never waits for it.
void endProcess(QProcess* process) {
    QObject::disconnect(process, nullptr, nullptr, nullptr);
    process->setParent(QCoreApplication::instance());
    if (process->state() == QProcess::NotRunning) {
        process->deleteLater();
    } else {
        QObject::connect(process, &QProcess::finished, process, &QObject::deleteLater);
        QTimer::singleShot(CanvasProcessView::kEndTimeoutMs, process, [process] { process->kill(); });
    }
}

struct Launch {
    QLocalServer* server = nullptr;
    QProcess* process = nullptr;
};

// A server of its own and the editor process told to connect to it; an empty server when it
// cannot listen (the error in `error`).
Launch launch(const QString& program, QObject* owner, QString* error) {
    auto* server = new QLocalServer(owner);
    server->setSocketOptions(QLocalServer::UserAccessOption);
    const QString name = QStringLiteral("vantory-canvas-%1-%2")
                             .arg(QCoreApplication::applicationPid())
                             .arg(QRandomGenerator::global()->generate64(), 0, 16);
    if (!server->listen(name)) {
        *error = server->errorString();
        delete server;
        return {};
    }
    auto* process = new QProcess(owner);
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->setProcessEnvironment(canvasProcessEnvironment(QProcessEnvironment::systemEnvironment()));
    process->start(program, {QStringLiteral("--server"), server->fullServerName()});
    return {server, process};
}

struct Spare {
    QString program;
    QPointer<QLocalServer> server;
    QPointer<QProcess> process;
    // Owns the spare until a view takes it over.
    QPointer<QObject> keeper;
};

Spare& spare() {
    static Spare waiting;
    return waiting;
}

void dropSpare() {
    Spare taken = std::exchange(spare(), {});
    delete taken.server.data();  // its pending connection closes, and the process ends
    if (taken.process) {
        endProcess(taken.process);
    }
    if (taken.keeper) {
        taken.keeper->deleteLater();  // may be in a call of its own
    }
}

}  // namespace

void CanvasProcessView::startSpare(const QString& program) {
    if (spare().keeper) {
        return;
    }
    auto* keeper = new QObject(QCoreApplication::instance());
    QString error;
    const Launch started = launch(program, keeper, &error);
    if (!started.server) {
        delete keeper;
        return;  // the view's own start reports it
    }
    spare() = {program, started.server, started.process, keeper};
    connect(started.process, &QProcess::finished, keeper, [] { dropSpare(); });
    connect(started.process, &QProcess::errorOccurred, keeper, [](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            dropSpare();
        }
    });
    QTimer::singleShot(kSpareKeptMs, keeper, [] { dropSpare(); });
}

qint64 CanvasProcessView::spareProcessId() { return spare().process ? spare().process->processId() : 0; }

void CanvasProcessView::start() {
    Spare& waiting = spare();
    if (waiting.keeper && waiting.program == m_program && waiting.server && waiting.process &&
        waiting.process->state() != QProcess::NotRunning) {
        m_server = waiting.server;
        m_process = waiting.process;
        m_server->setParent(this);
        m_process->setParent(this);
        disconnect(m_process, nullptr, waiting.keeper, nullptr);
        delete waiting.keeper.data();
        waiting = {};
    } else {
        QString error;
        const Launch started = launch(m_program, this, &error);
        if (!started.server) {
            stop(false);
            emit message(errorMessage(error));
            return;
        }
        m_server = started.server;
        m_process = started.process;
    }
    const auto accept = [this] {
        QLocalSocket* socket = m_server ? m_server->nextPendingConnection() : nullptr;
        if (!socket || m_socket) {
            return;
        }
        // Its own, not the server's: the server goes while the socket may still be in a call.
        socket->setParent(this);
        m_socket = socket;
        m_server->close();
        connect(socket, &QLocalSocket::readyRead, this, &CanvasProcessView::read);
        connect(socket, &QLocalSocket::disconnected, this, [this] { stop(true); });
        if (!m_pending.isEmpty()) {
            socket->write(std::exchange(m_pending, {}));
        }
        // A process taken over may have said something already.
        if (socket->bytesAvailable() > 0) {
            QTimer::singleShot(0, this, [this] { read(); });
        }
    };
    connect(m_server, &QLocalServer::newConnection, this, accept);
    connect(m_process, &QProcess::finished, this, [this] { stop(true); });
    connect(m_process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) {
            stop(true);
        }
    });
    if (m_server->hasPendingConnections()) {
        // Taken over after it connected: what it says, and what this view says, go now.
        QTimer::singleShot(0, this, accept);
    }
}

void CanvasProcessView::stop(bool failed) {
    if (QProcess* process = std::exchange(m_process, nullptr)) {
        // It ends on its own once the socket closes.
        endProcess(process);
    }
    if (QLocalSocket* socket = m_socket) {
        m_socket.clear();
        disconnect(socket, nullptr, this, nullptr);
        socket->abort();
        socket->deleteLater();
    }
    delete std::exchange(m_server, nullptr);
    if (QWidget* container = std::exchange(m_container, nullptr)) {
        container->hide();
        container->deleteLater();
    }
    m_reader = {};
    m_pending.clear();
    m_lifecycle = Lifecycle::discarded;
    m_sceneReplies.clear();
    // A pending edit the page had not handed over is gone with it.
    for (const FlushReply& reply : std::exchange(m_flushReplies, {})) {
        if (reply) {
            reply(std::nullopt);
        }
    }
    if (failed) {
        emit message(errorMessage(QString::fromUtf16(kStoppedText)));
    }
}

void CanvasProcessView::send(const QJsonObject& message, const CanvasHostTexts& texts) {
    if (m_socket) {
        m_socket->write(encodeCanvasHostFrame(message, texts));
    } else if (m_process) {
        m_pending += encodeCanvasHostFrame(message, texts);
    }
}

void CanvasProcessView::read() {
    if (!m_socket) {
        return;
    }
    m_reader.append(m_socket->readAll());
    while (m_socket) {
        const std::optional<QJsonObject> next = m_reader.next();
        if (!next) {
            break;
        }
        handle(*next);
    }
    if (m_reader.broken()) {
        stop(true);
    }
}

void CanvasProcessView::handle(const QJsonObject& frame) {
    const std::optional<CanvasHostOp> op = canvasHostOp(frame);
    if (!op) {
        return;
    }
    const int call = frame.value(QStringLiteral("call")).toInt();
    const auto text = [](const QJsonValue& value) {
        return value.isString() ? std::optional<QString>(value.toString()) : std::nullopt;
    };
    switch (*op) {
    case CanvasHostOp::message:
        emit message(frame.value(QStringLiteral("text")).toString());
        break;
    case CanvasHostOp::reply:
        if (const SceneReply reply = m_sceneReplies.take(call)) {
            reply(text(frame.value(QStringLiteral("error"))));
        }
        break;
    case CanvasHostOp::flushed:
        if (const FlushReply reply = m_flushReplies.take(call)) {
            reply(text(frame.value(QStringLiteral("message"))));
        }
        break;
    case CanvasHostOp::window:
        embed(frame.value(QStringLiteral("winId")).toString().toULongLong());
        break;
    case CanvasHostOp::key:
        runKey(frame);
        break;
    // The program's own calls never come back.
    case CanvasHostOp::embedded:
    case CanvasHostOp::size:
    case CanvasHostOp::reload:
    case CanvasHostOp::setScene:
    case CanvasHostOp::openScene:
    case CanvasHostOp::prepareScene:
    case CanvasHostOp::flush:
    case CanvasHostOp::lifecycle:
    case CanvasHostOp::focus:
        break;
    }
}

void CanvasProcessView::embed(quint64 winId) {
    if (m_container) {
        return;
    }
    QWindow* foreign = QWindow::fromWinId(WId(winId));
    if (!foreign) {
        stop(true);
        return;
    }
    // Native from the start, so that the page's window goes into the container's own and the
    // widgets floating over the page can be stacked above it.
    setAttribute(Qt::WA_NativeWindow);
    m_container = QWidget::createWindowContainer(foreign, this);
    m_container->setObjectName(QStringLiteral("canvasProcessViewContainer"));
    m_container->setAttribute(Qt::WA_NativeWindow);
    m_container->setFocusPolicy(Qt::StrongFocus);
    m_container->installEventFilter(this);
    layout()->addWidget(m_container);
    // What floats over the page stays above it.
    for (QWidget* widget : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (widget != m_container && !widget->isHidden()) {
            widget->raise();
        }
    }
    send(canvasHostMessage(CanvasHostOp::embedded, {{"width", width()}, {"height", height()}}));
}

void CanvasProcessView::runKey(const QJsonObject& message) {
    const int key = message.value(QStringLiteral("key")).toInt();
    const auto modifiers = Qt::KeyboardModifiers(message.value(QStringLiteral("modifiers")).toInt());
    // The program's shortcuts first, as for a key typed in its window.
    const QKeySequence sequence(QKeyCombination(modifiers & ~Qt::KeypadModifier, Qt::Key(key)));
    if (QWidget* top = window()) {
        for (QShortcut* shortcut : top->findChildren<QShortcut*>()) {
            if (shortcut->isEnabled() && shortcut->keys().contains(sequence)) {
                emit shortcut->activated();
                return;
            }
        }
        for (QAction* action : top->findChildren<QAction*>()) {
            if (action->isEnabled() && action->shortcuts().contains(sequence)) {
                action->trigger();
                return;
            }
        }
    }
    QKeyEvent event(QEvent::KeyPress, key, modifiers, message.value(QStringLiteral("text")).toString(),
                    message.value(QStringLiteral("autoRepeat")).toBool());
    QCoreApplication::sendEvent(this, &event);
}

bool CanvasProcessView::event(QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        // A widget put over the page must be a window of its own to stay above the page's.
        QPointer<QObject> child = static_cast<QChildEvent*>(event)->child();
        QTimer::singleShot(0, this, [this, child] {
            auto* widget = qobject_cast<QWidget*>(child.data());
            if (widget && widget != m_container && widget->parentWidget() == this && !widget->isWindow()) {
                widget->setAttribute(Qt::WA_NativeWindow);
                widget->raise();
            }
        });
    }
    return CanvasHostView::event(event);
}

bool CanvasProcessView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_container && event->type() == QEvent::FocusIn) {
        // Given the keyboard by the program (not by its window coming back), the page takes it.
        const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
        if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
            send(canvasHostMessage(CanvasHostOp::focus));
        }
    }
    if (watched == m_container && event->type() == QEvent::Resize) {
        // The editor's process sizes its window after the size it was last told: one told only
        // at the embedding would undo a resize of the container that reached its window first.
        const QSize size = static_cast<QResizeEvent*>(event)->size();
        send(canvasHostMessage(CanvasHostOp::size, {{"width", size.width()}, {"height", size.height()}}));
    }
    return CanvasHostView::eventFilter(watched, event);
}

void CanvasProcessView::reload(const std::optional<QString>& html) {
    if (html) {
        m_html = *html;
    }
    if (!m_process) {
        start();
    }
    m_lifecycle = Lifecycle::active;
    send(canvasHostMessage(CanvasHostOp::reload), {{QStringLiteral("html"), m_html}});
}

void CanvasProcessView::setScene(const QString& sceneJson, SceneReply reply) {
    const int call = nextCall();
    m_sceneReplies.insert(call, std::move(reply));
    send(canvasHostMessage(CanvasHostOp::setScene, {{"call", call}}), {{QStringLiteral("scene"), sceneJson}});
}

void CanvasProcessView::openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) {
    const int call = nextCall();
    m_sceneReplies.insert(call, std::move(reply));
    send(canvasHostMessage(CanvasHostOp::openScene, {{"call", call}, {"canvasId", canvasId}}),
         {{QStringLiteral("scene"), sceneJson}});
}

void CanvasProcessView::prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) {
    send(canvasHostMessage(CanvasHostOp::prepareScene,
                           {{"canvasId", canvasId}, {"keep", QJsonArray::fromStringList(keep)}}),
         {{QStringLiteral("scene"), sceneJson}});
}

void CanvasProcessView::flush(FlushReply reply) {
    if (!m_process || m_lifecycle != Lifecycle::active) {
        reply(std::nullopt);  // a page at rest has flushed already
        return;
    }
    const int call = nextCall();
    m_flushReplies.insert(call, std::move(reply));
    send(canvasHostMessage(CanvasHostOp::flush, {{"call", call}}));
    QTimer::singleShot(kFlushTimeoutMs, this, [this, call] {
        if (const FlushReply late = m_flushReplies.take(call)) {
            late(std::nullopt);
        }
    });
}

std::optional<QString> CanvasProcessView::flushNow() {
    if (!m_socket || m_lifecycle != Lifecycle::active) {
        return std::nullopt;  // a page at rest has flushed already, one not connected holds nothing
    }
    const auto wait = std::make_shared<FlushWait>();
    const int call = nextCall();
    m_flushReplies.insert(call, wait->reply(this));
    send(canvasHostMessage(CanvasHostOp::flush, {{"call", call}}));
    // Whatever came first (replies, the page's messages, earlier flushes' answers) is handled on
    // the way, in order; a process that ends answers with none (stop()).
    const QDeadlineTimer deadline(kFlushTimeoutMs);
    read();
    while (!wait->answered() && m_socket && !deadline.hasExpired()) {
        m_socket->flush();
        if (!m_socket->waitForReadyRead(int(qMax<qint64>(1, deadline.remainingTime())))) {
            break;
        }
        read();  // what readyRead did not take already
    }
    return wait->finish();
}

void CanvasProcessView::setLifecycle(Lifecycle state) {
    if (state == m_lifecycle) {
        return;
    }
    if (state == Lifecycle::active) {
        if (m_lifecycle == Lifecycle::frozen) {
            m_lifecycle = state;
            send(canvasHostMessage(CanvasHostOp::lifecycle, {{"state", "active"}}));
        }
        return;
    }
    // A shown page stays awake.
    if (isVisible()) {
        return;
    }
    if (state == Lifecycle::frozen) {
        m_lifecycle = state;
        send(canvasHostMessage(CanvasHostOp::lifecycle, {{"state", "frozen"}}));
        return;
    }
    stop(false);
    // The scenes this process passed on, megabytes each, left the heap in pieces the allocator
    // keeps; once the owner has let go of its own copies (this turn), they go back.
    QTimer::singleShot(0, this, [] {
#if defined(__GLIBC__)
        malloc_trim(0);
#endif
    });
}

void installCanvasProcessViewFactory(const QString& program) {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) {
        installCanvasWebViewLoader();
        return;
    }
    const QString path = program.isEmpty() ? QDir(QCoreApplication::applicationDirPath())
                                                 .filePath(QString::fromLatin1(kCanvasHostProgramFile))
                                           : program;
    setCanvasHostViewFactory([path](const QString& html, QWidget* parent) -> CanvasHostView* {
        return new CanvasProcessView(html, path, parent);
    });
    setCanvasHostViewWarmer([path] { CanvasProcessView::startSpare(path); });
}

}  // namespace vantory
