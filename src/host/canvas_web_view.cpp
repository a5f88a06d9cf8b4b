#include "host/canvas_web_view.h"

#include "features/canvases/presentation/canvas_editor_host.h"

#include <QApplication>
#include <QBuffer>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QGuiApplication>
#include <QHash>
#include <QInputMethod>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QUrlQuery>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>
#include <QWebEngineUrlSchemeHandler>
#include <QWebEngineView>
#include <QQuickWidget>
#include <QQuickWindow>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <limits>
#include <utility>

namespace vantory {
namespace {

bool isOwnOrigin(const QUrl& url) {
    return url.scheme() == QLatin1String(kCanvasScheme) && url.host() == QLatin1String(kCanvasHost);
}

QByteArray mimeTypeOf(const QString& path) {
    const QString suffix = QFileInfo(path).suffix().toLower();
    static const QHash<QString, QByteArray> types{
        {QStringLiteral("html"), "text/html"},       {QStringLiteral("js"), "text/javascript"},
        {QStringLiteral("mjs"), "text/javascript"},  {QStringLiteral("css"), "text/css"},
        {QStringLiteral("woff2"), "font/woff2"},     {QStringLiteral("woff"), "font/woff"},
        {QStringLiteral("ttf"), "font/ttf"},         {QStringLiteral("json"), "application/json"},
        {QStringLiteral("svg"), "image/svg+xml"},    {QStringLiteral("png"), "image/png"},
        {QStringLiteral("wasm"), "application/wasm"}};
    return types.value(suffix, "application/octet-stream");
}

}  // namespace

// Serves the editor pages: each view's page text by its id, scene texts handed to a page (each
// once), the bundle's other files from the resources. The page's own scene script comes as a file
// of its own: the small page starts its bundle at once, and the engine reads the megabytes of
// scene alongside, off its main thread, instead of before anything else on the page.
class CanvasSchemeHandler : public QWebEngineUrlSchemeHandler {
public:
    using QWebEngineUrlSchemeHandler::QWebEngineUrlSchemeHandler;

    // A new view's id, under which it is served once it has a text.
    int addView() { return ++m_lastId; }
    // Called once a page of the view asked for its scene script (or was served, when it has
    // none): the page's own files are asked for from then on.
    void setStarted(int id, std::function<void()> started) { m_started.insert(id, std::move(started)); }
    // A page loaded anew reads none of the texts handed to the one before. A request for the page
    // that waited for its text is answered now. A page served ahead of its text takes the text's
    // scene when the text is that page with a scene (true); otherwise the view loads it anew.
    bool setPage(int id, const QByteArray& text) {
        m_ahead.remove(id);
        const auto shown = m_pages.find(id);
        if (shown != m_pages.end() && !shown->sceneKnown) {
            const Page page = splitPage(id, text, shown->n);
            if (page.cut && page.html == shown->html) {
                shown->sceneScript = page.sceneScript;
                shown->sceneKnown = true;
                if (const QPointer<QWebEngineUrlRequestJob> job = m_sceneWaiting.take(id)) {
                    reply(job, mimeTypeOf(QLatin1String(kSceneScriptPath)), shown->sceneScript);
                }
                return true;
            }
        }
        failSceneWaiting(id);
        m_pages.insert(id, splitPage(id, text));
        dropScenes(id);
        if (!m_waiting.contains(id)) {
            return false;
        }
        if (const QPointer<QWebEngineUrlRequestJob> job = m_waiting.take(id)) {
            reply(job, "text/html", m_pages.value(id).html);
        }
        return true;
    }
    // The view's page, asked for before it has a text, waits for setPage. The page the text will
    // most likely be is served at once if it has a scene script: its scripts load while the text
    // is on its way, and only the scene script waits for it.
    void awaitPage(int id, const QByteArray& likely) {
        m_waiting.insert(id, nullptr);
        Page page = splitPage(id, likely);
        if (page.cut) {
            page.sceneScript.clear();
            page.sceneKnown = false;
            m_ahead.insert(id, page);
        }
    }
    // Whether the page asked for ahead still takes its text without a load of its own.
    bool awaitsPage(int id) const {
        const auto shown = m_pages.constFind(id);
        return m_waiting.contains(id) || (shown != m_pages.cend() && !shown->sceneKnown);
    }
    void removeView(int id) {
        m_started.remove(id);
        m_pages.remove(id);
        m_ahead.remove(id);
        dropScenes(id);
        failSceneWaiting(id);
        if (const QPointer<QWebEngineUrlRequestJob> job = m_waiting.take(id)) {
            job->fail(QWebEngineUrlRequestJob::RequestAborted);
        }
    }
    // Where the page reads `text` from, once. A page that never reads them (put to rest before
    // its calls ran) holds a few at most: the oldest go.
    QString addScene(int view, const QString& text) {
        const int n = ++m_lastScene;
        m_scenes.insert({view, n}, text.toUtf8());
        QList<int> held;
        for (auto it = m_scenes.cbegin(); it != m_scenes.cend(); ++it) {
            if (it.key().first == view) {
                held << it.key().second;
            }
        }
        if (held.size() > kScenesKept) {
            std::sort(held.begin(), held.end());
            dropScenes(view, held.at(held.size() - kScenesKept - 1));
        }
        return QStringLiteral("%1://%2/scene?view=%3&n=%4")
            .arg(QLatin1String(kCanvasScheme), QLatin1String(kCanvasHost)).arg(view).arg(n);
    }

    void requestStarted(QWebEngineUrlRequestJob* job) override {
        const QUrl url = job->requestUrl();
        if (url.host() != QLatin1String(kCanvasHost)) {
            job->fail(QWebEngineUrlRequestJob::UrlNotFound);
            return;
        }
        QByteArray body;
        const QString path = url.path();
        if (path == QLatin1String("/host.html")) {
            const int id = QUrlQuery(url).queryItemValue(QStringLiteral("view")).toInt();
            if (!m_pages.contains(id) && m_waiting.contains(id)) {
                if (!m_ahead.contains(id)) {
                    m_waiting.insert(id, job);
                    return;
                }
                m_waiting.remove(id);
                m_pages.insert(id, m_ahead.take(id));
            }
            if (!m_pages.contains(id)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            body = m_pages.value(id).html;
            if (!m_pages.value(id).cut) {
                started(id);
            }
        } else if (path == QLatin1String(kSceneScriptPath)) {
            // Only the page the script was cut from reads it: a page of an earlier text gets
            // nothing, never that text's scene under another page.
            const QUrlQuery query(url);
            const auto page = m_pages.constFind(query.queryItemValue(QStringLiteral("view")).toInt());
            if (page == m_pages.cend() || !page->cut ||
                query.queryItemValue(QStringLiteral("n")).toInt() != page->n) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            started(page.key());
            if (!page->sceneKnown) {
                failSceneWaiting(page.key());
                m_sceneWaiting.insert(page.key(), job);
                return;
            }
            body = page->sceneScript;
        } else if (path == QLatin1String("/scene")) {
            const QUrlQuery query(url);
            const std::pair<int, int> key{query.queryItemValue(QStringLiteral("view")).toInt(),
                                          query.queryItemValue(QStringLiteral("n")).toInt()};
            if (!m_scenes.contains(key)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            body = m_scenes.take(key);
        } else {
            QFile file(QStringLiteral(":/canvas") + path);
            if (path.contains(QLatin1String("..")) || !file.open(QIODevice::ReadOnly)) {
                job->fail(QWebEngineUrlRequestJob::UrlNotFound);
                return;
            }
            body = file.readAll();
        }
        reply(job, mimeTypeOf(path), body);
    }

private:
    static void reply(QWebEngineUrlRequestJob* job, const QByteArray& type, const QByteArray& body) {
        auto* buffer = new QBuffer(job);
        buffer->setData(body);
        job->reply(type, buffer);
    }

    struct Page {
        QByteArray html;
        QByteArray sceneScript;
        int n = 0;
        bool cut = false;  // the page carried a scene script
        bool sceneKnown = true;  // false while a page served ahead waits for its text
    };
    static constexpr const char* kSceneScriptPath = "/initial-scene.js";

    // The text with its scene script, if it has one, read from a file of its own instead.
    Page splitPage(int view, const QByteArray& text, int n = 0) {
        static const QByteArray open = QByteArrayLiteral("<script id=\"vantory-initial-scene\">");
        static const QByteArray close = QByteArrayLiteral("</script>");
        Page page{text, {}, n ? n : ++m_lastPage, false};
        const qsizetype from = text.indexOf(open);
        const qsizetype to = from < 0 ? -1 : text.indexOf(close, from + open.size());
        if (to < 0) {
            return page;
        }
        page.cut = true;
        page.sceneScript = text.mid(from + open.size(), to - from - open.size());
        page.html = text.left(from) +
                    QStringLiteral("<script src=\"%1?view=%2&amp;n=%3\"></script>")
                        .arg(QLatin1String(kSceneScriptPath)).arg(view).arg(page.n).toUtf8() +
                    text.mid(to + close.size());
        return page;
    }

    static constexpr int kScenesKept = 8;
    // The view's texts up to number `before`, or all of them.
    void dropScenes(int view, int before = std::numeric_limits<int>::max()) {
        m_scenes.removeIf([view, before](const auto& entry) {
            return entry.key().first == view && entry.key().second <= before;
        });
    }

    void started(int id) {
        if (const std::function<void()> callback = m_started.value(id)) {
            callback();
        }
    }

    void failSceneWaiting(int id) {
        if (const QPointer<QWebEngineUrlRequestJob> job = m_sceneWaiting.take(id)) {
            job->fail(QWebEngineUrlRequestJob::RequestAborted);
        }
    }

    QHash<int, std::function<void()>> m_started;
    QHash<int, Page> m_pages;
    // Views whose page is asked for ahead of its text, with the request once it came.
    QHash<int, QPointer<QWebEngineUrlRequestJob>> m_waiting;
    // The likely page, served to such a view if it asks before its text is there.
    QHash<int, Page> m_ahead;
    // The scene script request of a page served ahead, until the text is there.
    QHash<int, QPointer<QWebEngineUrlRequestJob>> m_sceneWaiting;
    QHash<std::pair<int, int>, QByteArray> m_scenes;
    int m_lastId = 0;
    int m_lastScene = 0;
    int m_lastPage = 0;
};

namespace {

// Nothing leaves the machine: only the page's own scheme and inline data load.
class LocalOnlyInterceptor : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;

    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme();
        if (scheme != QLatin1String(kCanvasScheme) && scheme != QLatin1String("data") &&
            scheme != QLatin1String("blob")) {
            info.block(true);
        }
    }
};

// The engine's profile all editor views share, with the handler that serves their pages. Made
// with the first view and kept for the application's life, as the engine wants of a profile.
struct CanvasProfile {
    QWebEngineProfile* profile = nullptr;
    CanvasSchemeHandler* handler = nullptr;
};

CanvasProfile canvasProfile() {
    static QPointer<QWebEngineProfile> profile;
    static QPointer<CanvasSchemeHandler> handler;
    if (!profile) {
        // Off the record: the page keeps nothing on disk between runs.
        profile = new QWebEngineProfile(qApp);
        handler = new CanvasSchemeHandler(profile);
        profile->installUrlSchemeHandler(kCanvasScheme, handler);
        profile->setUrlRequestInterceptor(new LocalOnlyInterceptor(profile));
    }
    return {profile, handler};
}

using ExternalOpener = std::function<void(const QUrl&)>;

// A new window the page asks for never opens; this page only learns where it would go.
class NewWindowCatcher : public QWebEnginePage {
public:
    NewWindowCatcher(ExternalOpener open, QObject* parent)
        : QWebEnginePage(canvasProfile().profile, parent), m_open(std::move(open)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        m_open(url);
        deleteLater();
        return false;
    }

private:
    ExternalOpener m_open;
};

class CanvasWebPage : public QWebEnginePage {
public:
    CanvasWebPage(const QUrl& own, ExternalOpener open, QObject* parent)
        : QWebEnginePage(canvasProfile().profile, parent), m_own(own), m_open(std::move(open)) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override {
        if (url.adjusted(QUrl::RemoveFragment) == m_own) {
            return true;
        }
        // The engine reports scripted navigations as link clicks too, so every refused web
        // address of the main frame goes to the browser.
        if (isMainFrame && (type == NavigationTypeLinkClicked || type == NavigationTypeRedirect ||
                            type == NavigationTypeOther)) {
            m_open(url);
        }
        return false;
    }
    QWebEnginePage* createWindow(WebWindowType) override { return new NewWindowCatcher(m_open, this); }

private:
    QUrl m_own;
    ExternalOpener m_open;
};

class CanvasBridge : public QObject {
    Q_OBJECT

public:
    explicit CanvasBridge(std::function<void(const QJsonValue&)> onPost, QObject* parent)
        : QObject(parent), m_onPost(std::move(onPost)) {}

    Q_INVOKABLE void postMessage(const QJsonValue& value) { m_onPost(value); }

private:
    std::function<void(const QJsonValue&)> m_onPost;
};

QString channelScript() {
    QFile file(QStringLiteral(":/qtwebchannel/qwebchannel.js"));
    file.open(QIODevice::ReadOnly);
    return QString::fromUtf8(file.readAll()) + QStringLiteral(R"JS(
(function () {
  var queue = [];
  var target = null;
  window.webkit = window.webkit || {};
  window.webkit.messageHandlers = window.webkit.messageHandlers || {};
  window.webkit.messageHandlers.orvaneCanvasHost = {
    postMessage: function (message) { if (target) target.postMessage(message); else queue.push(message); }
  };
  new QWebChannel(qt.webChannelTransport, function (channel) {
    target = channel.objects.orvaneCanvasHost;
    queue.splice(0).forEach(function (message) { target.postMessage(message); });
  });
})();
)JS");
}

}  // namespace

void registerCanvasScheme() {
    QWebEngineUrlScheme scheme(kCanvasScheme);
    scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
    scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::LocalAccessAllowed |
                    QWebEngineUrlScheme::CorsEnabled);
    QWebEngineUrlScheme::registerScheme(scheme);
}

void prepareCanvasWebEngine() {
    registerCanvasScheme();
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
}

CanvasWebView::CanvasWebView(const QString& html, QWidget* parent)
    : CanvasHostView(parent), m_html(html.toUtf8()), m_pages(canvasProfile().handler), m_id(canvasProfile().handler->addView()) {
    m_url.setScheme(QString::fromLatin1(kCanvasScheme));
    m_url.setHost(QString::fromLatin1(kCanvasHost));
    m_url.setPath(QStringLiteral("/host.html"));
    m_url.setQuery(QStringLiteral("view=%1").arg(m_id));

    // The view lives in a window of its own, embedded here. A widget drawn through GL in the
    // main window makes the toolkit recreate that whole window for GL composition the first time
    // one appears, and the window (rail included) stays black while GL starts, about a second
    // under software GL. The holder's window is made for GL from the start (the hidden quick
    // widget says so before it is made), so the main window keeps drawing as it did.
    m_holder = new QWidget(nullptr, Qt::FramelessWindowHint);
    m_holder->setObjectName(QStringLiteral("canvasWebViewHolder"));
    auto* holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(m_holder);
    holderLayout->addWidget(m_view);
    (new QQuickWidget(m_holder))->hide();
    // Painted with the window colour of the theme (the holder takes the application palette).
    m_cover = new QWidget(m_holder);
    m_cover->setObjectName(QStringLiteral("canvasWebViewCover"));
    m_cover->setAutoFillBackground(true);
    m_holder->installEventFilter(this);
    // Sized by its container only; never to its own size hint when it is shown again.
    m_holder->setAttribute(Qt::WA_Resized);
    m_holder->winId();
    // Through the view, so that a test can say where links go after the view is made.
    auto* page = new CanvasWebPage(m_url, [this](const QUrl& url) { openExternal(url); }, m_view);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanAccessClipboard, true);
    page->settings()->setAttribute(QWebEngineSettings::JavascriptCanPaste, true);
    page->settings()->setAttribute(QWebEngineSettings::LocalContentCanAccessRemoteUrls, false);
    m_view->setPage(page);

    auto* channel = new QWebChannel(page);
    channel->registerObject(QStringLiteral("orvaneCanvasHost"),
                            new CanvasBridge([this](const QJsonValue& value) { handlePosted(value); }, channel));
    page->setWebChannel(channel);
    QWebEngineScript script;
    script.setName(QStringLiteral("orvaneCanvasHostBridge"));
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(false);
    script.setSourceCode(channelScript());
    page->scripts().insert(script);

    connect(page, &QWebEnginePage::loadingChanged, this, [this](const QWebEngineLoadingInfo& info) {
        if (info.url().adjusted(QUrl::RemoveFragment) != m_url) {
            return;  // a refused navigation elsewhere
        }
        if (info.status() != QWebEngineLoadingInfo::LoadStartedStatus) {
            pageStartedNow();
        }
        if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) {
            watchRendering();
            emit message(QStringLiteral(R"({"type":"hostLoaded"})"));
        } else if (info.status() == QWebEngineLoadingInfo::LoadFailedStatus) {
            const QString text = info.errorString().isEmpty() ? QStringLiteral("The canvas page did not load.")
                                                              : info.errorString();
            emit message(errorMessage(text));
        }
    });
    // The page's process can end under it (killed, out of memory, a crash): the view would go on
    // showing its last frame and answer nothing. Said as a failure of the page, which can then be
    // reloaded.
    connect(page, &QWebEnginePage::renderProcessTerminated, this, [this] {
        if (this->page()->lifecycleState() == QWebEnginePage::LifecycleState::Discarded) {
            return;  // let go on purpose
        }
        emit message(errorMessage(QString::fromUtf16(kStoppedText)));
    });

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_container = QWidget::createWindowContainer(m_holder->windowHandle(), this);
    m_container->setObjectName(QStringLiteral("canvasWebViewContainer"));
    m_container->setFocusPolicy(Qt::StrongFocus);
    m_container->setAttribute(Qt::WA_InputMethodEnabled);
    m_container->installEventFilter(this);
    m_holder->windowHandle()->installEventFilter(this);
    layout->addWidget(m_container);
    // The application quits only when every visible top-level widget closes, and the embedded
    // holder's window refuses to close (it is not a top-level window to the toolkit): it steps
    // aside for a quit.
    QCoreApplication::instance()->installEventFilter(this);
}

CanvasWebView::~CanvasWebView() {
    *m_alive = false;
    if (m_pages) {
        m_pages->removeView(m_id);
    }
    // The page goes before the view, so no message arrives from a half-destroyed view.
    delete m_view;
    delete m_holder;
}

QWebEnginePage* CanvasWebView::page() const { return m_view->page(); }

void CanvasWebView::pageStartedNow() {
    if (std::exchange(m_startingPage, false)) {
        emit pageStarted();
    }
}

void CanvasWebView::loadAhead(const QByteArray& likelyPage) {
    if (!m_pages) {
        return;
    }
    QByteArray likely = likelyPage;
    if (likely.isEmpty()) {
        try {
            likely = CanvasEditorHost::bundledPage().toUtf8();
        } catch (const std::exception&) {
            // Nothing to serve ahead: the page waits for its text.
        }
    }
    m_pages->awaitPage(m_id, likely);
    m_loadingAhead = true;
    m_startingPage = true;
    // After the request that called, not inside it.
    m_pages->setStarted(m_id, [this] { QTimer::singleShot(0, this, [this] { pageStartedNow(); }); });
    cover();
    m_view->load(m_url);
}

void CanvasWebView::reload(const std::optional<QString>& html) {
    if (html) {
        reloadUtf8(html->toUtf8());
    } else {
        reloadUtf8(m_html);
    }
}

void CanvasWebView::reloadUtf8(const QByteArray& html) {
    m_html = html;
    const bool ahead = std::exchange(m_loadingAhead, false) && m_pages && m_pages->awaitsPage(m_id);
    if (m_pages && m_pages->setPage(m_id, m_html) && ahead) {
        return;
    }
    if (page()->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        page()->setLifecycleState(QWebEnginePage::LifecycleState::Active);
    }
    cover();
    m_view->load(m_url);
}

namespace {

// The text as a double-quoted script literal, escaped in place: a scene's text is megabytes, and
// every round through UTF-8 and back shows in the time a drawing takes to open.
QString jsStringLiteral(const QString& text) {
    QString out;
    out.reserve(text.size() + text.size() / 8 + 2);
    out += QLatin1Char('"');
    const QChar* data = text.constData();
    qsizetype plain = 0;  // start of the run not yet copied
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = data[i].unicode();
        if (c >= 0x20 && c != u'"' && c != u'\\' && c != 0x2028 && c != 0x2029) {
            continue;
        }
        out.append(data + plain, i - plain);
        plain = i + 1;
        switch (c) {
        case u'"':
            out += QLatin1String("\\\"");
            break;
        case u'\\':
            out += QLatin1String("\\\\");
            break;
        case u'\n':
            out += QLatin1String("\\n");
            break;
        case u'\r':
            out += QLatin1String("\\r");
            break;
        case u'\t':
            out += QLatin1String("\\t");
            break;
        default:
            out += QStringLiteral("\\u%1").arg(int(c), 4, 16, QLatin1Char('0'));
        }
    }
    out.append(data + plain, text.size() - plain);
    out += QLatin1Char('"');
    return out;
}

}  // namespace

void CanvasWebView::runPageCall(const QString& call, SceneReply reply) {
    const QString script = QStringLiteral(
                               "(function(){try{var h=window.OrvaneCanvasHost;h&&%1;"
                               "return null}catch(e){return {error:String(e&&e.message||e)}}})()")
                               .arg(call);
    // The engine answers pending scripts while the page is torn down; those answers go nowhere.
    page()->runJavaScript(script, QWebEngineScript::MainWorld, [alive = m_alive, reply](const QVariant& result) {
        if (!*alive || !reply) {
            return;
        }
        const QVariantMap map = result.toMap();
        if (map.contains(QStringLiteral("error"))) {
            reply(map.value(QStringLiteral("error")).toString());
        } else {
            reply(std::nullopt);
        }
    });
}

QString CanvasWebView::sceneArgument(const QString& sceneJson) {
    if (sceneJson.size() < kSceneLiteralMax || !m_pages) {
        return jsStringLiteral(sceneJson);
    }
    // Read by the page from the view's scheme: a script carrying megabytes of literal takes the
    // engine longer to pass on and compile than the page takes to read the same bytes. Read at
    // once, so that the page's calls keep their order.
    return QStringLiteral(
               "(function(u){var x=new XMLHttpRequest();x.open('GET',u,false);x.send();"
               "if(x.status&&x.status!==200)throw new Error('The scene did not arrive.');return x.responseText})(%1)")
        .arg(jsStringLiteral(m_pages->addScene(m_id, sceneJson)));
}

void CanvasWebView::setScene(const QString& sceneJson, SceneReply reply) {
    runPageCall(QStringLiteral("h.setScene(%1)").arg(sceneArgument(sceneJson)), std::move(reply));
}

void CanvasWebView::openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) {
    runPageCall(QStringLiteral("h.openScene(%1,%2)").arg(jsStringLiteral(canvasId), sceneArgument(sceneJson)),
                std::move(reply));
}

void CanvasWebView::prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) {
    QStringList ids;
    for (const QString& id : keep) {
        ids << jsStringLiteral(id);
    }
    runPageCall(QStringLiteral("h.prepareScene&&h.prepareScene(%1,%2,[%3])")
                    .arg(jsStringLiteral(canvasId), sceneArgument(sceneJson), ids.join(QLatin1Char(','))),
                {});
}

void CanvasWebView::flush(FlushReply reply) {
    if (page()->lifecycleState() != QWebEnginePage::LifecycleState::Active) {
        reply(std::nullopt);  // a page at rest has flushed already
        return;
    }
    const QString script = QStringLiteral(
        "(function(){try{var h=window.OrvaneCanvasHost;return h&&h.flush?h.flush():null}catch(e){return null}})()");
    page()->runJavaScript(script, QWebEngineScript::MainWorld, [alive = m_alive, reply](const QVariant& result) {
        if (!*alive || !reply) {
            return;
        }
        reply(result.typeId() == QMetaType::QString ? std::optional<QString>(result.toString()) : std::nullopt);
    });
}

void CanvasWebView::setLifecycle(Lifecycle state) {
    using Engine = QWebEnginePage::LifecycleState;
    const Engine wanted = state == Lifecycle::active ? Engine::Active
                          : state == Lifecycle::frozen ? Engine::Frozen
                                                       : Engine::Discarded;
    // The engine keeps a shown page active.
    if (wanted != Engine::Active && page()->isVisible()) {
        return;
    }
    page()->setLifecycleState(wanted);
}

CanvasHostView::Lifecycle CanvasWebView::lifecycle() const {
    switch (page()->lifecycleState()) {
    case QWebEnginePage::LifecycleState::Active:
        return Lifecycle::active;
    case QWebEnginePage::LifecycleState::Frozen:
        return Lifecycle::frozen;
    case QWebEnginePage::LifecycleState::Discarded:
        return Lifecycle::discarded;
    }
    return Lifecycle::active;
}

std::optional<QString> CanvasWebView::messageText(const QJsonValue& value) {
    if (value.isString()) {
        return value.toString();
    }
    if (value.isObject()) {
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    }
    if (value.isArray()) {
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    }
    return std::nullopt;
}

void CanvasWebView::handlePosted(const QJsonValue& value) {
    // Only the bundled page speaks for the drawing.
    if (!isOwnOrigin(page()->url())) {
        return;
    }
    if (const std::optional<QString> text = messageText(value)) {
        // Scene messages are megabytes; the ones this view acts on are short.
        if (text->size() < 64 && text->contains(QLatin1String("\"painted\""))) {
            const QJsonValue type = QJsonDocument::fromJson(text->toUtf8()).object().value(QStringLiteral("type"));
            if (type == QStringLiteral("painted")) {
                watchRendering();
                uncoverAfterNextFrame();
            }
        }
        if (text->size() < 64 && text->contains(QLatin1String("\"textInput\""))) {
            // A text field of the page took or left the focus. The engine tells the input method
            // only when its own widget is the application's focus object, which the container
            // is instead: the input method asks again here.
            if (m_container->hasFocus()) {
                QGuiApplication::inputMethod()->update(Qt::ImQueryAll);
            }
            return;
        }
        emit message(*text);
    }
}

bool CanvasWebView::covered() const { return !m_cover->isHidden(); }

void CanvasWebView::cover() {
    watchRendering();
    m_renderedSinceCovered = false;
    m_uncoverOnRender = false;
    m_cover->setGeometry(m_holder->rect());
    m_cover->show();
    m_cover->raise();
    // What floats over the page (the owner's controls) stays above its stand-in.
    for (QWidget* widget : m_holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        if (widget != m_cover && widget != m_view && !widget->isHidden()) {
            widget->raise();
        }
    }
}

void CanvasWebView::uncoverAfterNextFrame() {
    if (m_cover->isHidden()) {
        return;
    }
    // The page's frames reach the holder through the view's own rendering. Drawn once since the
    // cover went up, the view holds the page's frame or the one before it, either of which is
    // the page; else the cover waits for its next rendering, or a short while when nothing on the
    // page changes any more.
    const QPointer<QWidget> cover(m_cover);
    const auto uncover = [cover] {
        if (cover) {
            cover->hide();
        }
    };
    if (m_renderedSinceCovered) {
        QTimer::singleShot(0, m_cover, uncover);
        return;
    }
    m_uncoverOnRender = true;
    QTimer::singleShot(kUncoverFallbackMs, m_cover, uncover);
}

void CanvasWebView::watchRendering() {
    auto* delegate = m_view->findChild<QQuickWidget*>();
    if (!delegate || !delegate->quickWindow() || delegate == m_watchedDelegate) {
        return;
    }
    m_watchedDelegate = delegate;
    connect(delegate->quickWindow(), &QQuickWindow::afterRendering, m_cover, [this] {
        m_renderedSinceCovered = true;
        if (std::exchange(m_uncoverOnRender, false)) {
            // After this frame is composed into the holder.
            QTimer::singleShot(0, m_cover, [cover = QPointer<QWidget>(m_cover)] {
                if (cover) {
                    cover->hide();
                }
            });
        }
    }, Qt::QueuedConnection);
}

void CanvasWebView::fitHolder() {
    if (m_container->isVisible() && m_holder->size() != m_container->size()) {
        m_holder->resize(m_container->size());
    }
}

QWidget* CanvasWebView::inputTarget() const {
    QWidget* proxy = m_view->focusProxy();
    return proxy ? proxy : m_view;
}

bool CanvasWebView::routeToPage(QEvent* event) {
    QWidget* target = inputTarget();
    switch (event->type()) {
    case QEvent::FocusIn:
        if (m_focusedTarget && m_focusedTarget != target) {
            QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
            QCoreApplication::sendEvent(m_focusedTarget, &out);
        }
        m_focusedTarget = target;
        QCoreApplication::sendEvent(target, event);
        // Taken here: the container would hand the toolkit's focus to the holder's window,
        // which never gets keys.
        return true;
    case QEvent::FocusOut:
        if (m_focusedTarget) {
            QCoreApplication::sendEvent(m_focusedTarget, event);
        }
        m_focusedTarget.clear();
        return true;
    case QEvent::ShortcutOverride:
        // The page claims the keys it edits with (undo, paste, …); the rest stay the
        // program's shortcuts.
        event->ignore();
        QCoreApplication::sendEvent(target, event);
        return event->isAccepted();
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::InputMethod:
    case QEvent::InputMethodQuery:
        QCoreApplication::sendEvent(target, event);
        return true;
    default:
        return false;
    }
}

bool CanvasWebView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_holder && event->type() == QEvent::Resize) {
        m_cover->setGeometry(m_holder->rect());
    }
    if (watched == m_container) {
        if (event->type() == QEvent::Show) {
            // Shown again, the holder takes the size it asks for (a few pixels) and the container
            // sees no change of its own size to pass on: it is given the container's size.
            fitHolder();
            QTimer::singleShot(0, m_holder, [this] { fitHolder(); });
        } else if (routeToPage(event)) {
            return true;
        }
    } else if (watched == m_holder->windowHandle()) {
        // A press on the page gives it the keyboard.
        const QEvent::Type type = event->type();
        if ((type == QEvent::MouseButtonPress || type == QEvent::TouchBegin || type == QEvent::TabletPress) &&
            !m_container->hasFocus()) {
            m_container->setFocus(Qt::MouseFocusReason);
        }
    } else if (watched == m_holder && event->type() == QEvent::KeyPress) {
        // A key the page did not take comes back to the view's parent, the holder: it goes on
        // to the program's widgets around the editor, as a key nobody took there would.
        QCoreApplication::sendEvent(this, event);
        return true;
    } else if (watched == QCoreApplication::instance() && event->type() == QEvent::Quit && !m_holder->isHidden()) {
        m_holder->hide();
        // Still here on the next turn, the quit was refused elsewhere: the page comes back.
        QTimer::singleShot(0, m_holder, [holder = m_holder] { holder->show(); });
    }
    return CanvasHostView::eventFilter(watched, event);
}

void CanvasWebView::openExternal(const QUrl& url) {
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) {
        return;
    }
    QDesktopServices::openUrl(url);
}

}  // namespace vantory

#include "canvas_web_view.moc"
