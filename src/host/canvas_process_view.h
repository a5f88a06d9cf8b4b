#pragma once

#include "features/canvases/presentation/canvas_host_view.h"
#include "host/canvas_host_protocol.h"

#include <QHash>
#include <QJsonObject>
#include <QPointer>

class QLocalServer;
class QLocalSocket;
class QProcess;
class QProcessEnvironment;
class QWindow;

namespace vantory {

// `base` with the C library's heap of the editor process and its children asked to grow in huge
// pages; a setting of the user's for that stays as it is.
QProcessEnvironment canvasProcessEnvironment(const QProcessEnvironment& base);

// The drawing editor's web view, run in a process of its own (vantory-canvas-host) whose window
// is embedded here, so that leaving the editor for good gives the web engine's memory back: a
// discarded page ends its process, and the next reload() starts another one. The program waits
// on that process for nothing; a process that stops on its own, or is stopped, shows as a page
// that failed ({"type":"error"}), which the editor offers to reload.
//
// Widgets put on this view (overlayParent()) float over the page as native windows.
class CanvasProcessView : public CanvasHostView {
    Q_OBJECT

public:
    CanvasProcessView(const QString& html, const QString& program, QWidget* parent = nullptr);
    ~CanvasProcessView() override;

    void reload(const std::optional<QString>& html = std::nullopt) override;
    void setScene(const QString& sceneJson, SceneReply reply) override;
    void openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) override;
    void prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) override;
    void flush(FlushReply reply) override;
    // Reads the process's socket itself until the answer has come (or kFlushTimeoutMs passed),
    // handling what arrives before it as the event loop would.
    std::optional<QString> flushNow() override;
    void setLifecycle(Lifecycle state) override;
    Lifecycle lifecycle() const override { return m_lifecycle; }
    QWidget* overlayParent() override { return this; }

    // The editor process, 0 when none runs.
    qint64 processId() const;
    // Starts an editor process of `program` ahead of the next view, which takes it over; the
    // engine's start is most of a first open. One not taken within kSpareKeptMs ends. Nothing
    // when one is waiting already.
    static void startSpare(const QString& program);
    // The process waiting to be taken over, 0 when none.
    static qint64 spareProcessId();
    static constexpr int kSpareKeptMs = 3000;
    // How long an ended editor process has to go on its own before it is killed.
    static constexpr int kEndTimeoutMs = 5000;

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void start();
    // Ends the process; `failed` when it went wrong on its own, which the page reports.
    void stop(bool failed);
    void send(const QJsonObject& message, const CanvasHostTexts& texts = {});
    void read();
    void handle(const QJsonObject& message);
    void embed(quint64 winId);
    void runKey(const QJsonObject& message);
    int nextCall() { return ++m_lastCall; }

    QString m_html;
    QString m_program;
    Lifecycle m_lifecycle = Lifecycle::active;
    QProcess* m_process = nullptr;
    QLocalServer* m_server = nullptr;
    QPointer<QLocalSocket> m_socket;
    CanvasHostFrameReader m_reader;
    // What is said before the process connects goes once it does.
    QByteArray m_pending;
    QWidget* m_container = nullptr;
    QHash<int, SceneReply> m_sceneReplies;
    QHash<int, FlushReply> m_flushReplies;
    int m_lastCall = 0;
};

// Makes the canvases page run its editor in `program` (the vantory-canvas-host beside the
// program when empty). Only under X11, where its window can be embedded; elsewhere the editor
// runs in the program through the plugin (installCanvasWebViewLoader).
void installCanvasProcessViewFactory(const QString& program = {});

}  // namespace vantory
