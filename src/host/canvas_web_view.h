#pragma once

#include "features/canvases/presentation/canvas_host_view.h"

#include <QJsonValue>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

class QWebEnginePage;
class QWebEngineProfile;
class QWebEngineView;

namespace vantory {

class CanvasSchemeHandler;

// The drawing editor page's own scheme: the page and its bundle (Qt resources under :/canvas)
// are served from vantory-canvas://app/, so nothing is loaded from the network and the page has
// an origin of its own.
inline constexpr const char* kCanvasScheme = "vantory-canvas";
inline constexpr const char* kCanvasHost = "app";

// Registers the page's scheme; call once before the first web engine object is made.
void registerCanvasScheme();
// For programs linking the view directly: the scheme and the shared GL contexts the web engine
// wants; call once before QApplication.
void prepareCanvasWebEngine();

// A web engine view showing one editor page. Messages reach the program over a web channel
// object "orvaneCanvasHost"; the page also finds it as window.webkit.messageHandlers
// .orvaneCanvasHost.postMessage, which queues until the channel is up. Only the view's own page
// may post: navigations elsewhere and new windows are refused (http and https links are handed
// to the system browser), requests other than the page's own scheme are blocked.
class CanvasWebView : public CanvasHostView {
    Q_OBJECT

public:
    explicit CanvasWebView(const QString& html, QWidget* parent = nullptr);
    ~CanvasWebView() override;

    void reload(const std::optional<QString>& html = std::nullopt) override;
    // The same with the page as UTF-8 bytes, as the editor process receives it.
    void reloadUtf8(const QByteArray& html);
    // Starts loading the page before its text is known: the engine starts the page's process and
    // asks for the page while the text is on its way, and the next reload only hands it over.
    // When `likelyPage` (the bundled page if empty) has a scene script, it is served at once with
    // that script waiting; a text that is that page with another scene then needs no new load.
    void loadAhead(const QByteArray& likelyPage = {});
    // While a page loaded ahead has not yet asked for its own files (its scene script): this
    // thread answers those requests, so long work here holds up the page. pageStarted() follows.
    bool startingPage() const { return m_startingPage; }
    void setScene(const QString& sceneJson, SceneReply reply) override;
    void openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) override;
    void prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) override;
    void flush(FlushReply reply) override;
    void setLifecycle(Lifecycle state) override;
    Lifecycle lifecycle() const override;
    QWidget* overlayParent() override { return m_holder; }

    // Whether the theme's page colour still stands in for the page: from the view's start and
    // each load until the page says a frame of it was drawn while shown ({"type":"painted"}).
    bool covered() const;
    // How long the cover stays at most after the page said it drew, when the view has not
    // rendered since the cover went up and renders nothing new (nothing on the page changed).
    static constexpr int kUncoverFallbackMs = 100;
    // Scene texts from this many characters on are read by the page from the view's scheme
    // instead of being written into the script that hands them over.
    static constexpr qsizetype kSceneLiteralMax = 64 * 1024;

    QWebEnginePage* page() const;
    // The address the page is served at; unique per view.
    QUrl pageUrl() const { return m_url; }

    // A posted value as a message text: a text as it is, a map or list as compact JSON,
    // anything else nothing.
    static std::optional<QString> messageText(const QJsonValue& value);
    // Hands an http or https link that leaves the page to the system browser (through
    // QDesktopServices, whose URL handlers tests take over); other schemes go nowhere.
    void openExternal(const QUrl& url);

signals:
    void pageStarted();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void handlePosted(const QJsonValue& value);
    void pageStartedNow();
    void cover();
    void uncoverAfterNextFrame();
    // Follows the renderings of the engine's widget in the view, once it is there.
    void watchRendering();
    // Gives the holder the container's size.
    void fitHolder();
    // The engine's widget that takes the page's keys, text and focus.
    QWidget* inputTarget() const;
    // Routes an input event the container got in the main window to the page; whether it was
    // taken there.
    bool routeToPage(QEvent* event);
    void runPageCall(const QString& call, SceneReply reply);
    // A script expression giving the page `sceneJson`.
    QString sceneArgument(const QString& sceneJson);

    QWidget* m_holder = nullptr;
    bool m_loadingAhead = false;
    bool m_startingPage = false;
    // The holder's place in the main window. Keys and input-method text reach the program
    // through the main window, never through the holder's own window: the container holds the
    // keyboard focus for the page while it is clicked and hands them on.
    QWidget* m_container = nullptr;
    // The widget told it has the focus, so that it is told when it loses it.
    QPointer<QWidget> m_focusedTarget;
    // Raster-painted over the view inside the holder: until the engine draws its first frame
    // there, the holder's GL surface shows black.
    QWidget* m_cover = nullptr;
    QPointer<QWidget> m_watchedDelegate;
    bool m_renderedSinceCovered = false;
    bool m_uncoverOnRender = false;
    QWebEngineView* m_view = nullptr;
    QByteArray m_html;  // UTF-8
    // The scheme handler that serves this view's page (the shared profile owns it).
    QPointer<CanvasSchemeHandler> m_pages;
    QUrl m_url;
    int m_id = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Makes the canvases page use CanvasWebView; call once after QApplication.
inline void installCanvasWebViewFactory() {
    setCanvasHostViewFactory([](const QString& html, QWidget* parent) { return new CanvasWebView(html, parent); });
}

}  // namespace vantory
