// ctest-labels: host web
#include "host/canvas_web_view.h"
#include "core/support/json.h"
#include "host/canvas_web_test_main.h"
#include "support/waits.h"

#include <QDesktopServices>
#include <QScreen>
#include <QVBoxLayout>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QtTest>

#include <memory>

#include <signal.h>

using namespace vantory;

namespace {

constexpr int kWait = 30000;  // the first page start of a web engine can be slow on a busy machine

// Records what setScene receives, throws for the text "throw", and posts whatever window.post
// is given. It posts "early" while the document is still being built, before the channel is up.
const QString kStub = QStringLiteral(
    "<!doctype html><html><head><meta charset=\"utf-8\"><script>\n"
    "window.webkit.messageHandlers.orvaneCanvasHost.postMessage('early');\n"
    "window.OrvaneCanvasHost = { setScene: function (t) { if (t === 'throw') throw new Error('boom'); window.__got = t; } };\n"
    "window.post = function (v) { window.webkit.messageHandlers.orvaneCanvasHost.postMessage(v); };\n"
    "</script></head><body><a id=\"out\" href=\"https://example.org/out\">out</a></body></html>");


QVariant evaluate(CanvasWebView& view, const QString& script) {
    QVariant result;
    bool done = false;
    view.page()->runJavaScript(script, QWebEngineScript::MainWorld, [&](const QVariant& v) {
        result = v;
        done = true;
    });
    if (!QTest::qWaitFor([&] { return done; }, kWait)) {
        qWarning("script did not answer: %s", qPrintable(script));
    }
    return result;
}

// A page whose scene script sets `window.s` to `scene`, which a later script copies to
// `window.seen`, with `body` as its body.
QString scenePage(const QString& scene, const QString& body) {
    return QStringLiteral("<!doctype html><html><head><script id=\"vantory-initial-scene\">window.s = \"%1\";"
                          "</script><script>window.seen = window.s;</script></head><body>%2</body></html>")
        .arg(scene, body);
}

// Takes the web links handed to the system browser while it lives.
class BrowserStandIn : public QObject {
    Q_OBJECT

public:
    BrowserStandIn() {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::setUrlHandler(QString::fromLatin1(scheme), this, "open");
        }
    }
    ~BrowserStandIn() override {
        for (const char* scheme : {"http", "https"}) {
            QDesktopServices::unsetUrlHandler(QString::fromLatin1(scheme));
        }
    }
    QList<QUrl> opened;

public slots:
    void open(const QUrl& url) { opened << url; }
};

struct LoadedView {
    explicit LoadedView(const QString& html = kStub) : view(html), messages(&view, &CanvasHostView::message) {
        view.resize(400, 300);
        view.show();
        view.reload();
        loaded = QTest::qWaitFor([&] { return messages.contains({QStringLiteral("{\"type\":\"hostLoaded\"}")}); }, kWait);
        if (html == kStub) {
            early = QTest::qWaitFor([&] { return messages.contains({QStringLiteral("early")}); }, kWait);
        }
    }
    QStringList texts() const {
        QStringList out;
        for (const QList<QVariant>& m : messages) {
            out << m.first().toString();
        }
        return out;
    }

    CanvasWebView view;
    QSignalSpy messages;
    bool loaded = false;
    bool early = false;
};

}  // namespace

class TestCanvasWebView : public QObject {
    Q_OBJECT

private slots:
    // Small scenes are written into the call, large ones read by the page from the view's scheme
    // (once: the address gives nothing after that); either way the page gets the text as it was.
    void sceneTextReachesThePageExactly_data() {
        QTest::addColumn<int>("repeat");
        QTest::newRow("small") << 1;
        QTest::newRow("large") << int(CanvasWebView::kSceneLiteralMax / 40);
    }
    void sceneTextReachesThePageExactly() {
        QFETCH(int, repeat);
        LoadedView v;
        QVERIFY(v.loaded);
        const QString text = QStringLiteral("{\"name\":\"%1\"}").arg(
            QStringLiteral("引号\\\" 反斜杠\\\\ 换行\\n 中文 🎨 \u2028 </script> 制表\t 回车\r 控制\x01 \x1f").repeated(repeat));
        // Every address the page reads is noted.
        evaluate(v.view, QStringLiteral(
            "(() => { const open = XMLHttpRequest.prototype.open; window.__read = [];"
            " XMLHttpRequest.prototype.open = function (method, url, ...rest) { window.__read.push(String(url));"
            " return open.call(this, method, url, ...rest); }; })()"));
        std::optional<std::optional<QString>> reply;
        v.view.setScene(text, [&](const std::optional<QString>& error) { reply = error; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), kWait);
        QCOMPARE(*reply, std::optional<QString>());
        QCOMPARE(evaluate(v.view, QStringLiteral("window.__got")).toString(), text);
        // What the page read, and what reading it again gives.
        const QStringList readAgain = evaluate(v.view, QStringLiteral(R"JS(
            window.__read.splice(0).map((url) => {
              const x = new XMLHttpRequest();
              x.open("GET", url, false);
              try { x.send(); return x.status + ":" + x.responseText.length; } catch (e) { return "failed"; }
            }))JS")).toStringList();
        QCOMPARE(readAgain, repeat == 1 ? QStringList() : QStringList{QStringLiteral("failed")});

        reply.reset();
        v.view.setScene(QStringLiteral("throw"), [&](const std::optional<QString>& error) { reply = error; });
        QTRY_VERIFY_WITH_TIMEOUT(reply.has_value(), kWait);
        QVERIFY(reply->has_value());
        QVERIFY2(reply->value().contains(QStringLiteral("boom")), qPrintable(reply->value()));
    }

    void postedValuesFollowTheMessageRules_data() {
        QTest::addColumn<QString>("posted");  // a JavaScript expression
        QTest::addColumn<QString>("expected");  // empty: nothing arrives
        QTest::newRow("text as it is") << "\"not json\"" << "not json";
        QTest::newRow("map as compact JSON") << "({a: 1})" << "{\"a\":1}";
        QTest::newRow("list as compact JSON") << "[1, \"x\"]" << "[1,\"x\"]";
        QTest::newRow("number dropped") << "5" << "";
        QTest::newRow("bool dropped") << "true" << "";
        QTest::newRow("null dropped") << "null" << "";
    }
    void postedValuesFollowTheMessageRules() {
        QFETCH(QString, posted);
        QFETCH(QString, expected);
        LoadedView v;
        QVERIFY(v.loaded);
        // The early post was queued until the channel came up.
        QVERIFY(v.early);
        evaluate(v.view, QStringLiteral("window.post(%1); window.post('end');").arg(posted));
        QTRY_VERIFY_WITH_TIMEOUT(v.texts().contains(QStringLiteral("end")), kWait);
        QStringList got = v.texts();
        got.removeAll(QStringLiteral("early"));
        got.removeAll(QStringLiteral("end"));
        got.removeAll(QStringLiteral("{\"type\":\"hostLoaded\"}"));
        QCOMPARE(got, expected.isEmpty() ? QStringList() : QStringList{expected});
    }

    void reloadKeepsOrReplacesThePage() {
        LoadedView v(QStringLiteral("<p id=a>one</p>"));
        QVERIFY(v.loaded);
        v.messages.clear();
        v.view.reload(QStringLiteral("<p id=a>two</p>"));
        QTRY_COMPARE_WITH_TIMEOUT(v.texts(), QStringList{QStringLiteral("{\"type\":\"hostLoaded\"}")}, kWait);
        QCOMPARE(evaluate(v.view, QStringLiteral("document.getElementById('a').textContent")).toString(),
                 QStringLiteral("two"));
        v.messages.clear();
        v.view.reload();
        QTRY_COMPARE_WITH_TIMEOUT(v.texts(), QStringList{QStringLiteral("{\"type\":\"hostLoaded\"}")}, kWait);
        QCOMPARE(evaluate(v.view, QStringLiteral("document.getElementById('a').textContent")).toString(),
                 QStringLiteral("two"));
    }

    // The page's scene script reaches it as it was written, ahead of the page's later scripts,
    // from its own address; a page of an earlier text reads nothing there any more.
    void theSceneScriptComesApartFromThePage() {
        const auto page = [](const QString& scene) {
            return scenePage(scene, QStringLiteral("<p id=a>&lt;script id=\"vantory-initial-scene\"&gt;</p>"));
        };
        const QString big = QStringLiteral("A/+9").repeated(400000);
        LoadedView v(page(big));
        QVERIFY(v.loaded);
        QCOMPARE(evaluate(v.view, QStringLiteral("window.seen")).toString(), big);
        QCOMPARE(evaluate(v.view, QStringLiteral("document.getElementById('a').textContent")).toString(),
                 QStringLiteral("<script id=\"vantory-initial-scene\">"));
        const QString first =
            evaluate(v.view, QStringLiteral("document.scripts[0].src")).toString();
        QVERIFY2(first.contains(QLatin1String("initial-scene.js")), qPrintable(first));

        v.messages.clear();
        v.view.reload(page(QStringLiteral("two")));
        QTRY_COMPARE_WITH_TIMEOUT(v.texts(), QStringList{QStringLiteral("{\"type\":\"hostLoaded\"}")}, kWait);
        QCOMPARE(evaluate(v.view, QStringLiteral("window.seen")).toString(), QStringLiteral("two"));
        const QString read = QStringLiteral(
            "(function(u){var x=new XMLHttpRequest();x.open('GET',u,false);"
            "try{x.send()}catch(e){return 'failed'}return x.status===200?x.responseText:'failed'})(%1)");
        QCOMPARE(evaluate(v.view, read.arg(QStringLiteral("'%1'").arg(first))).toString(), QStringLiteral("failed"));
        QVERIFY(evaluate(v.view, read.arg(QStringLiteral("document.scripts[0].src"))).toString().contains(
            QLatin1String("\"two\"")));

        // A page without one is served as it is.
        v.messages.clear();
        v.view.reload(QStringLiteral("<script>window.seen = 'plain';</script>"));
        QTRY_COMPARE_WITH_TIMEOUT(v.texts(), QStringList{QStringLiteral("{\"type\":\"hostLoaded\"}")}, kWait);
        QCOMPARE(evaluate(v.view, QStringLiteral("window.seen")).toString(), QStringLiteral("plain"));
    }

    // A page loaded ahead of its text is then that text, from one navigation: the first reload
    // hands the text over, the next one loads anew. A likely page with a scene script is served at
    // once and only its scene script waits; a text that is another page is loaded anew.
    void aPageLoadedAheadTakesItsText_data() {
        const auto page = [](const QString& scene) { return scenePage(scene, QStringLiteral("<p id=a>ahead</p>")); };
        QTest::addColumn<QString>("likely");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("servedAhead");
        QTest::addColumn<bool>("oneLoad");
        QTest::addColumn<QString>("seen");
        QTest::newRow("no scene script: the page waits") << QStringLiteral("<p>likely</p>")
                                                         << QStringLiteral("<p id=a>ahead</p>") << false << true << QString();
        QTest::newRow("the likely page with its scene") << page(QStringLiteral("__MARKER__")) << page(QStringLiteral("drawn"))
                                                        << true << true << QStringLiteral("drawn");
        QTest::newRow("another page") << page(QStringLiteral("__MARKER__"))
                                      << QStringLiteral("<p id=a>ahead</p><script>window.seen = 'other';</script>")
                                      << true << false << QStringLiteral("other");
    }
    void aPageLoadedAheadTakesItsText() {
        QFETCH(QString, likely);
        QFETCH(QString, text);
        QFETCH(bool, servedAhead);
        QFETCH(bool, oneLoad);
        QFETCH(QString, seen);
        CanvasWebView view{QString()};
        QSignalSpy messages(&view, &CanvasHostView::message);
        QSignalSpy starts(view.page(), &QWebEnginePage::loadStarted);
        QSignalSpy started(&view, &CanvasWebView::pageStarted);
        view.resize(400, 300);
        view.show();
        view.loadAhead(likely.toUtf8());
        QVERIFY(view.startingPage());
        QTRY_COMPARE_WITH_TIMEOUT(starts.size(), 1, kWait);
        if (servedAhead) {
            // It asked for its scene script, which waits for the text.
            QTRY_COMPARE_WITH_TIMEOUT(started.size(), 1, kWait);
            QVERIFY(!view.startingPage());
        } else {
            vantory::test::waitPastDeadline(300, "the page's request reaches the view and waits there");
            QVERIFY(started.isEmpty());
        }
        QVERIFY(messages.isEmpty());
        view.reload(text);
        QTRY_VERIFY_WITH_TIMEOUT(messages.contains({QStringLiteral("{\"type\":\"hostLoaded\"}")}), kWait);
        // The page loaded ahead may say it has loaded before the navigation to another page
        // commits: what counts is the page the view ends up with.
        const QString shown = QStringLiteral("document.getElementById('a')?.textContent ?? ''");
        QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, shown).toString(), QStringLiteral("ahead"), kWait);
        if (!seen.isEmpty()) {
            QTRY_COMPARE_WITH_TIMEOUT(evaluate(view, QStringLiteral("window.seen ?? ''")).toString(), seen, kWait);
        }
        if (oneLoad) {
            QCOMPARE(starts.size(), 1);
        }
        QCOMPARE(started.size(), 1);
        const qsizetype loads = starts.size();
        messages.clear();
        view.reload(QStringLiteral("<p id=a>again</p>"));
        QTRY_VERIFY_WITH_TIMEOUT(messages.contains({QStringLiteral("{\"type\":\"hostLoaded\"}")}), kWait);
        QCOMPARE(evaluate(view, QStringLiteral("document.getElementById('a').textContent")).toString(),
                 QStringLiteral("again"));
        QCOMPARE(starts.size(), loads + 1);
    }

    void thePageNeverLeavesAndLinksGoToTheBrowser() {
        BrowserStandIn browser;
        const QList<QUrl>& opened = browser.opened;
        LoadedView v;
        QVERIFY(v.loaded);
        const QUrl own = v.view.pageUrl();
        evaluate(v.view, QStringLiteral("location.href = 'https://example.invalid/'"));
        evaluate(v.view, QStringLiteral("document.getElementById('out').click()"));
        evaluate(v.view, QStringLiteral("window.open('https://example.org/new'); window.open('file:///etc/passwd');"));
        // Web addresses go to the browser; the file address goes nowhere.
        QTRY_COMPARE_WITH_TIMEOUT(opened.size(), 3, kWait);
        QCOMPARE(QSet<QUrl>(opened.begin(), opened.end()),
                 (QSet<QUrl>{QUrl(QStringLiteral("https://example.invalid/")), QUrl(QStringLiteral("https://example.org/out")),
                             QUrl(QStringLiteral("https://example.org/new"))}));
        QCOMPARE(v.view.page()->url(), own);
        // Still the same document: what it set up is there.
        QCOMPARE(evaluate(v.view, QStringLiteral("typeof window.post")).toString(), QStringLiteral("function"));
    }

    // Until the page says it drew while shown, the theme's window colour stands in for it in the
    // view's own window (whose GL surface is black before the engine's first frame); each load
    // puts it back. Only the page's short "painted" message takes it away.
    void theThemeColourStandsInUntilThePageHasDrawn() {
        LoadedView v;
        QVERIFY(v.loaded);
        QVERIFY(v.view.covered());
        QWidget* holder = v.view.overlayParent();
        auto* cover = holder->findChild<QWidget*>(QStringLiteral("canvasWebViewCover"));
        QVERIFY(cover);
        QTRY_COMPARE(cover->geometry(), holder->rect());
        // As the display shows it.
        const auto shown = [&] {
            return holder->screen()->grabWindow(holder->winId()).toImage().pixelColor(holder->width() / 2, holder->height() / 2);
        };
        QTRY_COMPARE_WITH_TIMEOUT(shown(), holder->palette().color(QPalette::Window), kWait);
        QVERIFY(shown().lightness() > 100);
        // A control floating over the page stays above the cover when it comes back.
        auto* floating = new QWidget(holder);
        floating->show();
        floating->raise();

        evaluate(v.view, QStringLiteral("window.post('{\"type\":\"ready\"}');"
                                        "window.post(JSON.stringify({type: 'sceneChanged', scene: {name: 'painted', text: 'x'.repeat(80)}}));"
                                        "window.post('end');"));
        QTRY_VERIFY_WITH_TIMEOUT(v.texts().contains(QStringLiteral("end")), kWait);
        vantory::test::waitPastDeadline(CanvasWebView::kUncoverFallbackMs * 2, "past the fallback that uncovers a page that never says");
        QVERIFY(v.view.covered());

        evaluate(v.view, QStringLiteral("window.post('{\"type\":\"painted\"}')"));
        QTRY_VERIFY_WITH_TIMEOUT(!v.view.covered(), kWait);

        v.messages.clear();
        v.view.reload();
        QVERIFY(v.view.covered());
        QCOMPARE(holder->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).last(), floating);
        QTRY_VERIFY_WITH_TIMEOUT(v.texts().contains(QStringLiteral("{\"type\":\"hostLoaded\"}")), kWait);
        QVERIFY(v.view.covered());
    }

    void viewsAnswerOnTheirOwnAndGoQuietly() {
        LoadedView a;
        LoadedView b;
        QVERIFY(a.loaded && b.loaded);
        a.messages.clear();
        b.messages.clear();
        evaluate(a.view, QStringLiteral("window.post('from a')"));
        QTRY_COMPARE_WITH_TIMEOUT(a.texts(), QStringList{QStringLiteral("from a")}, kWait);
        QVERIFY(b.texts().isEmpty());

        bool replied = false;
        auto doomed = std::make_unique<CanvasWebView>(kStub);
        doomed->reload();
        doomed->setScene(QStringLiteral("{}"), [&](const std::optional<QString>&) { replied = true; });
        doomed.reset();
        vantory::test::waitPastDeadline(200, "a reply to the view gone would have come");
        QVERIFY(!replied);
    }

    // A page whose process ended under it says so, as a failure the program shows with its
    // reload, and a reload brings it back.
    void aPageWhoseProcessEndedSaysSoAndReloads() {
        LoadedView v;
        QVERIFY(v.loaded);
        const qint64 pid = v.view.page()->renderProcessPid();
        QVERIFY(pid > 0);
        v.messages.clear();
        QCOMPARE(::kill(pid_t(pid), SIGKILL), 0);
        const QString stopped = QString::fromStdString(
            Json{{"type", "error"}, {"message", QString::fromUtf16(CanvasHostView::kStoppedText).toStdString()}}.dump());
        QTRY_COMPARE_WITH_TIMEOUT(v.texts(), QStringList{stopped}, kWait);

        v.messages.clear();
        v.view.reload();
        QTRY_VERIFY_WITH_TIMEOUT(v.texts().contains(QStringLiteral("{\"type\":\"hostLoaded\"}")), kWait);
        QCOMPARE(evaluate(v.view, QStringLiteral("typeof window.post")).toString(), QStringLiteral("function"));
        QVERIFY(!v.texts().contains(stopped));
    }

    // The page's window fills the view each time the view is shown, also when the view itself
    // kept its size while hidden (another page of the program was shown meanwhile).
    void thePageFillsTheViewWhenShownAgain() {
        QWidget window;
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* view = new CanvasWebView(kStub, &window);
        column->addWidget(view);
        window.resize(640, 420);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        view->reload();
        QWidget* holder = view->overlayParent();
        QTRY_COMPARE(holder->size(), view->size());
        for (int round = 0; round < 2; ++round) {
            view->hide();
            vantory::test::waitPastDeadline(50, "hidden a while");
            view->show();
            QTRY_COMPARE(holder->size(), view->size());
            vantory::test::waitPastDeadline(100, "a late resize would have come");
            QCOMPARE(holder->size(), view->size());
        }
    }

    // Last, as it ends the application's event loops: a quit goes through while a view is shown
    // (its window, embedded in the program's, does not stop it as an open window would).
    void aShownViewDoesNotHoldUpAQuit() {
        LoadedView v;
        QVERIFY(v.loaded);
        QTRY_VERIFY(v.view.overlayParent()->isVisible());
        QEvent quit(QEvent::Quit);
        QCoreApplication::sendEvent(QCoreApplication::instance(), &quit);
        QVERIFY(quit.isAccepted());
    }
};

VANTORY_CANVAS_WEB_TEST_MAIN(TestCanvasWebView)
#include "test_canvas_web_view.moc"
