// ctest-labels: ui
#include "features/canvases/presentation/canvas_editor_host.h"
#include "support/waits.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>

#include <stdexcept>
#include <utility>

using namespace vantory;

namespace {

// Stands in for the web view: records what the host asks of it and answers setScene with
// `sceneError` when one is set.
class FakeView : public CanvasHostView {
public:
    FakeView(const QString& html, QWidget* parent) : CanvasHostView(parent), html(html), serial(++made()) {
        all().append(this);
    }
    ~FakeView() override { all().removeAll(this); }

    void reload(const std::optional<QString>& replacement) override {
        if (replacement) {
            html = *replacement;
        }
        ++reloads;
    }
    void setScene(const QString& sceneJson, SceneReply reply) override {
        scenes << sceneJson;
        reply(sceneError);
    }
    void openScene(const QString& canvasId, const QString& sceneJson, SceneReply reply) override {
        opened << canvasId + QLatin1Char('|') + sceneJson;
        reply(sceneError);
    }
    void prepareScene(const QString& canvasId, const QString& sceneJson, const QStringList& keep) override {
        prepared << canvasId + QLatin1Char('|') + sceneJson;
        kept << keep.join(QLatin1Char(','));
    }
    void flush(FlushReply reply) override {
        if (answerLater) {
            unanswered << reply;
        } else {
            reply(std::exchange(pending, std::nullopt));
        }
    }
    void setLifecycle(Lifecycle state) override { state_ = state; }
    Lifecycle lifecycle() const override { return state_; }
    void post(const QString& text) { emit message(text); }

    static int& made() {
        static int count = 0;
        return count;
    }
    static QList<FakeView*>& all() {
        static QList<FakeView*> views;
        return views;
    }

    QString html;
    int serial = 0;
    int reloads = 0;
    QStringList scenes;
    QStringList opened;  // "<id>|<scene>"
    QStringList prepared;  // "<id>|<scene>"
    QStringList kept;      // with each prepared one, the ids the page keeps besides, oldest first
    std::optional<QString> pending;
    // Flushes wait in `unanswered`, as for a page that answers through the event loop.
    bool answerLater = false;
    QList<FlushReply> unanswered;
    std::optional<QString> sceneError;
    Lifecycle state_ = Lifecycle::active;
};

const QString kPage = QStringLiteral(
    "<script>a = \"__ORVANE_INITIAL_SCENE_BASE64_VALUE__\"; b = \"__ORVANE_INITIAL_SCENE_BASE64_VALUE__\";</script>");

CanvasFile drawing(const QString& name, const Json& elements = Json::array(),
                   const QString& id = QStringLiteral("canvas-1")) {
    CanvasFile canvas;
    canvas.id = id;
    canvas.name = name;
    Json scene = createEmptyCanvasScene(name);
    scene["elements"] = elements;
    canvas.scene = shareCanvasScene(scene);
    return canvas;
}

Json decodeLiteral(const QString& html, const QString& before) {
    const int start = html.indexOf(before) + before.size();
    const QString literal = html.mid(start, html.indexOf(QLatin1Char('"'), start) - start);
    return Json::parse(QByteArray::fromBase64(literal.toLatin1()).toStdString());
}

// What the hosts of a test read as their page: kPage, or `error` thrown; `reads` counts the reads.
struct PageSource {
    int reads = 0;
    std::optional<QString> error;
    CanvasEditorHost::PageLoader loader() {
        return [this] {
            ++reads;
            if (error) {
                throw std::runtime_error(error->toStdString());
            }
            return kPage;
        };
    }
};

struct PaintCounter : QObject {
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        count += event->type() == QEvent::Paint;
        // The style's animation asks its widget to move at every step, while it runs.
        animationSteps += event->type() == QEvent::StyleAnimationUpdate;
        return false;
    }
    int count = 0;
    int animationSteps = 0;
};

// A host over a fake view, with the scenes it reported kept in `saved`.
struct Hosted {
    explicit Hosted(PageSource& page, const CanvasFile& canvas = drawing(QStringLiteral("Plan")))
        : host(
              canvas,
              [this](const QString& canvasId, const Json& scene) {
                  if (failSaves) {
                      throw std::runtime_error("disk full");
                  }
                  saved.append(scene);
                  savedIds.append(canvasId);
              },
              nullptr, page.loader()) {}
    FakeView* view() const { return static_cast<FakeView*>(host.view()); }
    void ready() { view()->post(QStringLiteral(R"j({"type":"ready"})j")); }

    QList<Json> saved;
    QStringList savedIds;
    bool failSaves = false;
    CanvasEditorHost host;
};

}  // namespace

class TestCanvasEditorHost : public QObject {
    Q_OBJECT

private slots:
    void init() {
        m_page = PageSource{};
        setCanvasHostViewFactory([](const QString& html, QWidget* parent) { return new FakeView(html, parent); });
    }

    void pageCarriesTheSceneInEveryMarker() {
        const Json scene = {{"name", "中文 🎨"}, {"elements", Json::array({{{"text", "\u2028 \"q\""}}})}};
        const QString html = CanvasEditorHost::renderPage(kPage, scene);
        QVERIFY(!html.contains(QStringLiteral("__ORVANE_")));
        QCOMPARE(decodeLiteral(html, QStringLiteral("a = \"")).dump(), scene.dump());
        QCOMPARE(decodeLiteral(html, QStringLiteral("b = \"")).dump(), scene.dump());
        const QString plain = QStringLiteral("<p>__ORVANE_INITIAL_SCENE_BASE64_VALUE__</p>");
        QCOMPARE(CanvasEditorHost::renderPage(plain, scene), plain);
    }

    void messagesAreDecoded_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("saves");
        QTest::addColumn<QString>("error");  // empty: none shown
        QTest::newRow("not JSON") << "not json" << false << "";
        QTest::newRow("a list") << R"j([{"type":"ready"}])j" << false << "";
        QTest::newRow("no type") << R"j({"scene":{}})j" << false << "";
        QTest::newRow("type not a text") << R"j({"type":5})j" << false << "";
        QTest::newRow("unknown type") << R"j({"type":"other"})j" << false << "";
        QTest::newRow("scene object") << R"j({"type":"sceneChanged","scene":{"elements":[]}})j" << true << "";
        QTest::newRow("scene as JSON text") << QString::fromStdString(Json{{"type", "sceneChanged"}, {"scene", "{\"elements\":[]}"}}.dump()) << true << "";
        QTest::newRow("scene missing") << R"j({"type":"sceneChanged"})j" << false << "";
        QTest::newRow("scene a number") << R"j({"type":"sceneChanged","scene":3})j" << false << "";
        QTest::newRow("scene a list") << R"j({"type":"sceneChanged","scene":[]})j" << false << "";
        QTest::newRow("scene text not an object") << R"j({"type":"sceneChanged","scene":"[1]"})j" << false << "";
        QTest::newRow("error with message") << R"j({"type":"error","message":"页面坏了"})j" << false << "页面坏了";
        QTest::newRow("error without message") << R"j({"type":"error"})j" << false << "Unknown error";
        QTest::newRow("error message null") << R"j({"type":"error","message":null})j" << false << "Unknown error";
        QTest::newRow("error message a number") << R"j({"type":"error","message":404})j" << false << "404";
        QTest::newRow("error message an object") << R"j({"type":"error","message":{"code":1}})j" << false
                                                 << R"j({"code":1})j";
    }
    void messagesAreDecoded() {
        QFETCH(QString, text);
        QFETCH(bool, saves);
        QFETCH(QString, error);
        Hosted h(m_page);
        h.view()->post(text);
        QCOMPARE(h.saved.isEmpty(), !saves);
        if (saves) {
            QCOMPARE(h.saved.first(), Json::parse(R"j({"elements":[]})j"));
        }
        QCOMPARE(h.host.errorText(), error);
        QCOMPARE(h.host.status() == CanvasEditorHost::Status::failed, !error.isEmpty());
    }

    void scenesWaitForReadyAndEchoesAreSuppressed() {
        Hosted h(m_page);
        QCOMPARE(h.view()->reloads, 1);
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        const CanvasFile newer = drawing(QStringLiteral("Plan"), Json::parse(R"j([{"id":"n"}])j"));
        h.host.updateCanvas(newer);
        QVERIFY(h.view()->scenes.isEmpty());
        h.view()->post(QStringLiteral(R"j({"type":"ready"})j"));
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::ready);
        // Handed over by id, so that the page names the drawing in what it posts.
        QCOMPARE(h.view()->opened, QStringList{"canvas-1|" + CanvasEditorHost::sceneText(newer.scene)});
        h.view()->post(QStringLiteral(R"j({"type":"ready"})j"));
        QCOMPARE(h.view()->opened.size(), 2);  // ready always hands the scene over

        // The page reports S; the state brings back S: nothing is sent.
        h.view()->scenes.clear();
        const Json reported = *newer.scene;
        h.view()->post(QString::fromStdString(Json{{"type", "sceneChanged"}, {"scene", reported}}.dump()));
        h.host.updateCanvas(newer);
        QVERIFY(h.view()->scenes.isEmpty());
        // The save changed the scene (its name): the page gets it once.
        Json renamed = reported;
        renamed["name"] = "Plan 2";
        CanvasFile changed = newer;
        changed.scene = shareCanvasScene(renamed);
        h.host.updateCanvas(changed);
        h.host.updateCanvas(changed);
        QCOMPARE(h.view()->scenes, QStringList{QString::fromStdString(renamed.dump())});
    }

    // Another drawing goes to the same page through the channel; what the page posts is saved
    // for the drawing it names, or for the one its text was made with.
    void drawingsSwitchInTheLoadedPage() {
        Hosted h(m_page);
        h.ready();
        FakeView* view = h.view();
        const CanvasFile other = drawing(QStringLiteral("Other"), Json::parse(R"j([{"id":"o"}])j"), "canvas-2");
        h.host.updateCanvas(other);
        QCOMPARE(h.view(), view);
        QCOMPARE(view->reloads, 1);
        QCOMPARE(view->opened.last(), "canvas-2|" + CanvasEditorHost::sceneText(other.scene));
        QCOMPARE(h.host.canvasId(), QStringLiteral("canvas-2"));
        QVERIFY(view->scenes.isEmpty());

        view->post(QStringLiteral(R"j({"type":"sceneChanged","scene":{"elements":[]}})j"));
        view->post(QStringLiteral(R"j({"type":"sceneChanged","canvasId":"canvas-2","scene":{"elements":[]}})j"));
        QCOMPARE(h.savedIds, (QStringList{"canvas-1", "canvas-2"}));
        // The state brings back what the page reported for the drawing it shows: nothing is sent.
        CanvasFile saved = other;
        saved.scene = shareCanvasScene(Json::parse(R"j({"elements":[]})j"));
        h.host.updateCanvas(saved);
        QVERIFY(view->scenes.isEmpty());
        QCOMPARE(view->opened.size(), 2);
    }

    // A drawing read ahead is opened by its id alone, unless the page has opened another one
    // meanwhile (which ends what it read ahead), the drawing changed since, or the page loaded
    // anew.
    void aDrawingReadAheadOpensByIdAlone_data() {
        QTest::addColumn<int>("between");  // 0 nothing, 1 another opened, 2 changed, 3 reloaded
        QTest::addColumn<bool>("byId");
        QTest::newRow("unchanged") << 0 << true;
        QTest::newRow("another opened meanwhile") << 1 << true;
        QTest::newRow("changed since") << 2 << false;
        QTest::newRow("page loaded anew") << 3 << false;
    }
    void aDrawingReadAheadOpensByIdAlone() {
        QFETCH(int, between);
        QFETCH(bool, byId);
        Hosted h(m_page);
        const CanvasFile other = drawing(QStringLiteral("Other"), Json::parse(R"j([{"id":"o"}])j"), "canvas-2");
        const CanvasFile third = drawing(QStringLiteral("Third"), Json::parse(R"j([{"id":"t"}])j"), "canvas-3");
        h.host.prepareCanvas(third);
        QVERIFY(h.view()->prepared.isEmpty());  // not before the page is ready
        h.ready();
        h.host.prepareCanvas(drawing(QStringLiteral("Plan")));  // the one shown
        h.host.prepareCanvas(third);
        h.host.prepareCanvas(third);
        QCOMPARE(h.view()->prepared, QStringList{"canvas-3|" + CanvasEditorHost::sceneText(third.scene)});

        CanvasFile opened = third;
        if (between == 1) {
            h.host.updateCanvas(other);
        } else if (between == 2) {
            opened = drawing(QStringLiteral("Third"), Json::parse(R"j([{"id":"t2"}])j"), "canvas-3");
        } else if (between == 3) {
            h.host.reloadHost();
            h.ready();
        }
        h.host.updateCanvas(opened);
        QCOMPARE(h.view()->opened.last(),
                 QStringLiteral("canvas-3|") + (byId ? QString() : CanvasEditorHost::sceneText(opened.scene)));
        // The page reporting the scene it opened is no change: nothing is sent back.
        h.view()->post(QString::fromStdString(
            Json{{"type", "sceneChanged"}, {"canvasId", "canvas-3"}, {"scene", *opened.scene}}.dump()));
        h.host.updateCanvas(opened);
        QVERIFY(h.view()->scenes.isEmpty());
    }

    // The page holds a few drawings read ahead, oldest out first, by count and by elements
    // together; one opened leaves the set, and the page is told what it keeps with each new one.
    void drawingsReadAheadAreBoundedOldestFirst() {
        Hosted h(m_page);
        h.ready();
        const auto sized = [](int n, int elements) {
            CanvasFile canvas = drawing(QStringLiteral("D%1").arg(n), Json::parse(QStringLiteral(R"j([{"id":"e%1"}])j").arg(n).toStdString()),
                                        QStringLiteral("d%1").arg(n));
            canvas.elementCount = elements;
            return canvas;
        };
        QList<CanvasFile> small;
        for (int n = 1; n <= CanvasEditorHost::kPreparedMax + 1; ++n) {
            small << sized(n, 10);
            h.host.prepareCanvas(small.last());
        }
        QCOMPARE(h.view()->kept, (QStringList{"", "d1", "d1,d2", "d2,d3"}));
        QCOMPARE(h.host.preparedCount(), CanvasEditorHost::kPreparedMax);
        QVERIFY(!h.host.isPrepared(small.at(0)) && h.host.isPrepared(small.at(1)));

        // Opened by id alone, and no longer kept.
        h.host.updateCanvas(small.at(2));
        QCOMPARE(h.view()->opened.last(), QStringLiteral("d3|"));
        h.host.prepareCanvas(sized(5, 10));
        QCOMPARE(h.view()->kept.last(), QStringLiteral("d2,d4"));

        // Too many elements together: the oldest go until the new one fits; one alone too large
        // is never read ahead.
        h.host.prepareCanvas(sized(6, CanvasEditorHost::kPreparedMaxElements - 15));
        QCOMPARE(h.view()->kept.last(), QStringLiteral("d5"));
        const qsizetype calls = h.view()->prepared.size();
        h.host.prepareCanvas(sized(7, CanvasEditorHost::kPreparedMaxElements + 1));
        QCOMPARE(h.view()->prepared.size(), calls);
        QCOMPARE(h.host.preparedElements(), CanvasEditorHost::kPreparedMaxElements - 5);
    }

    // Hidden, the page hands over its pending edit, then freezes, and after a while is
    // discarded; shown again it wakes with the drawing shown now.
    void aHiddenPageRests() {
        Hosted h(m_page);
        h.host.show();
        h.ready();
        FakeView* view = h.view();
        view->pending = QStringLiteral(R"j({"type":"sceneChanged","canvasId":"canvas-1","scene":{"elements":[{"id":"u"}]}})j");
        h.host.hide();
        QCOMPARE(h.savedIds, QStringList{"canvas-1"});
        QCOMPARE(view->lifecycle(), CanvasHostView::Lifecycle::frozen);

        // Changes wait for the page to wake.
        const CanvasFile changed = drawing(QStringLiteral("Plan"), Json::parse(R"j([{"id":"c"}])j"));
        h.host.updateCanvas(changed);
        QVERIFY(view->scenes.isEmpty());
        h.host.show();
        QCOMPARE(view->lifecycle(), CanvasHostView::Lifecycle::active);
        QCOMPARE(view->scenes, QStringList{CanvasEditorHost::sceneText(changed.scene)});

        h.host.hide();
        auto* discard = h.host.findChild<QTimer*>(QStringLiteral("canvasHostDiscardTimer"));
        QVERIFY(discard && discard->isActive());
        QCOMPARE(discard->interval(), CanvasEditorHost::kDiscardAfterMs);
        discard->setInterval(1);
        QTRY_COMPARE(view->lifecycle(), CanvasHostView::Lifecycle::discarded);
        const CanvasFile other = drawing(QStringLiteral("Other"), Json::parse(R"j([{"id":"o"}])j"), "canvas-2");
        h.host.updateCanvas(other);
        QCOMPARE(view->opened.size(), 1);
        h.host.show();
        QCOMPARE(h.view(), view);
        QCOMPARE(view->reloads, 2);
        QCOMPARE(decodeLiteral(view->html, QStringLiteral("a = \"")), *other.scene);
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        h.ready();
        // The page text carries that drawing: it is named, not sent again.
        QCOMPARE(view->opened.last(), QStringLiteral("canvas-2|"));
        h.ready();
        QCOMPARE(view->opened.last(), "canvas-2|" + CanvasEditorHost::sceneText(other.scene));
    }

    // Taken at once (the program is ending, or the root is switched), the page's pending edit is
    // saved before flushNow returns when the page answers at once; one whose answer comes later
    // is saved then, as the page has let go of it. A page at rest is not asked.
    void aPendingEditTakenAtOnceIsSaved() {
        Hosted h(m_page);
        h.host.show();
        h.ready();
        FakeView* view = h.view();
        const auto edit = [](const QString& elementId) {
            return QStringLiteral(R"j({"type":"sceneChanged","canvasId":"canvas-1",)j"
                                  R"j("scene":{"elements":[{"id":"%1"}]}})j")
                .arg(elementId);
        };
        const auto lastSavedId = [&] {
            return QString::fromStdString(h.saved.last()["elements"][0]["id"].get<std::string>());
        };
        view->pending = edit(QStringLiteral("at-once"));
        h.host.flushNow();
        QCOMPARE(h.saved.size(), 1);
        QCOMPARE(lastSavedId(), QStringLiteral("at-once"));

        view->answerLater = true;
        view->pending = edit(QStringLiteral("later"));
        h.host.flushNow();
        QCOMPARE(h.saved.size(), 1);
        QCOMPARE(view->unanswered.size(), 1);
        view->unanswered.takeFirst()(std::exchange(view->pending, std::nullopt));
        QCOMPARE(h.saved.size(), 2);
        QCOMPARE(lastSavedId(), QStringLiteral("later"));

        view->setLifecycle(CanvasHostView::Lifecycle::frozen);
        h.host.flushNow();
        QVERIFY(view->unanswered.isEmpty());
    }

    void failuresAreShownAndTheHostCanBeReloaded() {
        m_page.error = QStringLiteral("no such file");
        Hosted h(m_page);
        QCOMPARE(h.host.errorText(), QStringLiteral("Failed to load the local canvas host: no such file"));
        QVERIFY(!h.host.view());
        h.host.reloadHost();
        QCOMPARE(h.host.errorText(), QStringLiteral("Canvas host reload failed: no such file"));
        // A failed read is not kept: once the page can be read, reloading builds the editor.
        m_page.error.reset();
        h.host.reloadHost();
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        QVERIFY(h.view());
        QVERIFY(h.view()->html.contains(QStringLiteral("a = \"ey")));  // Base64 of "{"

        h.view()->sceneError = QStringLiteral("ReferenceError: x");
        h.view()->post(QStringLiteral(R"j({"type":"ready"})j"));
        QCOMPARE(h.host.errorText(), QStringLiteral("Failed to send the canvas scene into the host: ReferenceError: x"));
        // Reloading after a page error gives a new view that waits for ready again.
        const int old = h.view()->serial;
        h.host.reloadHost();
        QVERIFY(h.view()->serial != old);
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        QVERIFY(h.view()->scenes.isEmpty() && h.view()->opened.isEmpty());
    }

    // The keyboard stays in the editor: from the reload button to the loading bar, then to the
    // page once it is ready, and from the page to the reload button when the page fails; never
    // to the next control of the window.
    void theKeyboardStaysWithTheEditorThroughAReload() {
        QWidget window;
        auto* before = new QPushButton(QStringLiteral("before"), &window);
        Hosted h(m_page);
        auto* after = new QPushButton(QStringLiteral("after"), &window);
        auto* layout = new QVBoxLayout(&window);
        layout->addWidget(before);
        h.host.setParent(&window);
        layout->addWidget(&h.host);
        layout->addWidget(after);
        window.show();
        QApplication::setActiveWindow(&window);
        QVERIFY(QTest::qWaitForWindowActive(&window));
        h.view()->post(QStringLiteral(R"j({"type":"error","message":"stopped"})j"));
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::failed);
        auto* reload = h.host.findChild<QAbstractButton*>(QStringLiteral("canvasHostReload"));
        QVERIFY(reload);
        reload->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), reload);

        reload->click();
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        QVERIFY(h.host.isAncestorOf(QApplication::focusWidget()));
        QTRY_VERIFY(!h.view()->isHidden());  // a view made in a shown editor is shown a moment later
        h.ready();
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::ready);
        QCOMPARE(QApplication::focusWidget(), h.view());

        h.view()->post(QStringLiteral(R"j({"type":"error","message":"stopped"})j"));
        QCOMPARE(QApplication::focusWidget(), reload);
        h.host.setParent(nullptr);  // the harness owns it
    }

    // The busy bar of a starting editor shares the cores with the editor's processes: it moves,
    // but a few times a second, and goes still once the page is ready: its animation stops, so
    // nothing wakes the program for it any more. Shown again, it moves again.
    void theBusyBarMovesSparingly() {
        Hosted h(m_page);
        h.host.resize(800, 600);
        h.host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&h.host));
        auto* bar = h.host.findChild<QWidget*>(QStringLiteral("canvasHostBusyBar"));
        QVERIFY(bar && bar->isVisible());
        PaintCounter painted(bar);
        QTRY_VERIFY(painted.count >= 2);
        painted.count = 0;
        vantory::test::waitPastDeadline(1000, "the paints of a second are counted");
        QVERIFY2(painted.count <= 1000 / CanvasEditorHost::kBusyStepMs + 2, qPrintable(QString::number(painted.count)));
        QVERIFY(painted.animationSteps > 0);
        h.ready();
        QVERIFY(!bar->isVisible());
        // At most the step already under way reaches the hidden bar.
        vantory::test::waitPastDeadline(100, "the step under way reaches the bar; nothing marks its end");
        painted.count = 0;
        painted.animationSteps = 0;
        vantory::test::waitPastDeadline(300, "a hidden bar's paint would come by now");
        QCOMPARE(painted.count, 0);
        QCOMPARE(painted.animationSteps, 0);

        h.host.reloadHost();
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::loading);
        QVERIFY(bar->isVisible());
        QTRY_VERIFY(painted.count >= 2);
        QVERIFY(painted.animationSteps > 0);
    }

    void noViewIsReportedNotSpun() {
        setCanvasHostViewFactory(nullptr);
        Hosted h(m_page);
        QCOMPARE(h.host.status(), CanvasEditorHost::Status::failed);
        QVERIFY(h.host.errorText().startsWith(QStringLiteral("Failed to load the local canvas host: ")));
    }

    void thePageIsReadOncePerHost() {
        Hosted a(m_page);
        a.host.reloadHost();
        QCOMPARE(m_page.reads, 1);
        // Without a loader of its own, a host shows the bundled page.
        CanvasFile canvas = drawing(QStringLiteral("Plan"));
        CanvasEditorHost bundled(canvas, [](const QString&, const Json&) {});
        QCOMPARE(static_cast<FakeView*>(bundled.view())->html,
                 CanvasEditorHost::renderPage(CanvasEditorHost::bundledPage(), *canvas.scene));
    }

    void aSceneThatCannotBeSavedIsReported() {
        Hosted h(m_page);
        QSignalSpy failed(&h.host, &CanvasEditorHost::saveFailed);
        h.failSaves = true;
        h.view()->post(QStringLiteral(R"j({"type":"sceneChanged","scene":{"elements":[]}})j"));
        QCOMPARE(failed.size(), 1);
        QCOMPARE(failed.first().first().toString(), QStringLiteral("disk full"));
        QVERIFY(h.host.status() != CanvasEditorHost::Status::failed);  // the user keeps the editor
    }

private:
    PageSource m_page;
};

QTEST_MAIN(TestCanvasEditorHost)
#include "test_canvas_editor_host.moc"
