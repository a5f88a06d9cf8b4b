// ctest-labels: ui
#include "support/ui_harness.h"
#include "core/support/clock.h"
#include "support/png_bytes.h"
#include "support/scripted_http_server.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/selection_tiles.h"
#include "shell/kit/shared_cards.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "features/navigator/presentation/navigator_chip.h"
#include "features/navigator/presentation/navigator_prompts.h"
#include "features/navigator/presentation/navigator_module.h"
#include "features/navigator/presentation/navigator_page.h"
#include "features/navigator/presentation/navigator_link_model.h"
#include "features/navigator/presentation/navigator_tile_view.h"
#include "features/navigator/actions/workspace_controller_navigator.h"
#include "features/navigator/domain/navigator_links.h"

#include <QAbstractButton>
#include <QAction>
#include <QScopeGuard>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QDrag>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QNetworkProxy>
#include <QPropertyAnimation>
#include <QScrollArea>
#include <QScrollBar>
#include <QToolButton>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QToolTip>

using namespace vantory;
using namespace vantory::test;
using namespace Qt::StringLiterals;

namespace {

// Receives what the page hands to the desktop for https links.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
};

using Part = NavTileView::Part;

// A tile as the page paints it: a row of a card's view.
struct Tile {
    NavTileView* view = nullptr;
    QModelIndex index;

    QString title() const { return index.data().toString(); }
    const NavItem& item() const { return *navItemAt(index); }
    // In the view's viewport; the whole tile for none.
    QRect rect(Part part = Part::none) const { return part == Part::none ? view->visualRect(index) : view->partRect(index, part); }
    // A click on a part, or on the tile's card beside the icon for none.
    void click(Part part = Part::none) const {
        const QPoint at = part == Part::none ? rect().topLeft() + QPoint(8, 8) : rect(part).center();
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    }
    // What the pointer resting on a part shows.
    QString toolTip(Part part) const {
        const QPoint at = rect(part).center();
        QHelpEvent help(QEvent::ToolTip, at, view->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    }
    void hover(Part part) const {
        const QPoint at = rect(part).center();
        QMouseEvent move(QEvent::MouseMove, QPointF(at), QPointF(view->viewport()->mapToGlobal(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(view->viewport(), &move);
    }
};

struct NavigatorHarness {
    NavigatorHarness() {
        DialogTestHook::clearAnswers();
        fx.configureRoot();
        controller.load();
        controller.setRoute(WorkspaceRoute::navigator);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        QVERIFY(QTest::qWaitForWindowExposed(shell.get()));
    }
    ~NavigatorHarness() {
        DialogTestHook::clearAnswers();
        shell.reset();
    }

    NavigatorPage* page() { return shell->findChild<NavigatorPage*>(QStringLiteral("navigatorPage")); }
    NavigatorPane* pane() { return shell->findChild<NavigatorPane*>(QStringLiteral("navigatorPane")); }
    NavigatorModule& module() { return NavigatorModule::of(shell->shellState()); }
    void clickPage(const char* name) {
        auto* button = page()->findChild<QAbstractButton*>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        button->click();
    }
    QString toast() {
        Toast* t = shell->shellState().currentToast();
        return t ? t->message() : QString();
    }
    // The tiles of the cards the page shows, in order.
    QList<Tile> tiles() {
        QCoreApplication::processEvents();
        QList<NavTileView*> views;
        for (NavTileView* view : page()->findChildren<NavTileView*>()) {
            if (view->isVisible()) views.append(view);
        }
        std::sort(views.begin(), views.end(), [this](NavTileView* a, NavTileView* b) {
            return a->mapTo(page(), QPoint()).y() < b->mapTo(page(), QPoint()).y();
        });
        QList<Tile> shown;
        for (NavTileView* view : views) {
            for (int row = 0; row < view->count(); ++row) shown.append({view, view->model()->index(row, 0, view->rootIndex())});
        }
        return shown;
    }
    QStringList tileTitles() {
        QStringList titles;
        for (const Tile& tile : tiles()) titles.append(tile.title());
        return titles;
    }
    // Makes a category with links straight through the controller.
    QString addCategory(const QString& name, const QStringList& links) {
        const QString id = *controller.navigator().createCategory(name, {});
        QList<NavItemDraft> drafts;
        for (const QString& link : links) drafts.append({link, QStringLiteral("https://") + link + QStringLiteral(".io"), {}});
        controller.navigator().createItems(id, drafts);
        UiHarness::settle();
        return id;
    }

    WorkspaceFixture fx;
    TestController controller;
    std::unique_ptr<DesktopShell> shell;
};

}  // namespace

// 100 categories of 20 links each (2,000), some headers and titles long enough to wrap.
QStringList writeLargeNavigator(NavigatorHarness& h) {
    QStringList categoryIds;
    for (int c = 0; c < 100; ++c) {
        const QString name = c % 7 == 0 ? QStringLiteral("分组 %1 一个相当长的分组名称，让卡片的标题换到第二行去").arg(c, 3, 10, QLatin1Char('0'))
                                         : QStringLiteral("分组 %1").arg(c, 3, 10, QLatin1Char('0'));
        categoryIds.append(QStringLiteral("navigation/默认/") + name);
        for (int l = 0; l < 20; ++l) {
            const QString title = l % 3 == 0 ? QStringLiteral("链接 %1-%2 一个两行长的标题").arg(c).arg(l)
                                             : QStringLiteral("链接 %1-%2").arg(c).arg(l);
            h.fx.write(categoryIds.last() + u'/' + title + QStringLiteral(".txt"),
                       QStringLiteral("url: https://h%1.invalid/%2\n---\n").arg(c).arg(l).toUtf8());
        }
    }
    h.controller.navigator().reloadFromStorage();
    UiHarness::settle();
    return categoryIds;
}

class TestNavigatorPage : public QObject {
    Q_OBJECT

private slots:
    // Site icons of the links the tests make must never leave this machine.
    void initTestCase() { QNetworkProxy::setApplicationProxy(deadProxy()); }

    static QNetworkProxy deadProxy() { return QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("127.0.0.1"), 9); }

    // A fetch that found no icon is tried again when the page is shown again at least ten minutes
    // later, and a new address is fetched at once; the same address is not asked twice in between.
    void siteIconsAreFetchedAgain() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(deadProxy()); });
        ScriptedHttpServer server;
        NavigatorHarness h;
        h.module().setSiteIconServices({server.url(""), {}});
        auto& nav = h.controller.navigator();
        const QString dev = *nav.createCategory(QStringLiteral("开发"), {});
        const QString id = *nav.createItem(dev, QStringLiteral("A"), server.url("/a").toString(), {}, false, {}, {});
        UiHarness::settle();
        QTRY_COMPARE(server.requests().size(), 2);  // the service, then the site's own icon
        QCOMPARE(server.requests().at(0).path.left(12), QByteArray("/s2/favicons"));
        QCOMPARE(server.requests().at(1).path, QByteArray("/favicon.ico"));
        nav.reloadFromStorage();
        UiHarness::settle();
        QTRY_VERIFY(!h.module().siteIconFetchPending());  // no fetch of the failed icon started, or it is done
        QCOMPARE(server.requests().size(), 2);

        // Shown again soon after, the page leaves the failed link alone; ten minutes on it asks again.
        const auto unpin = qScopeGuard([] { Clock::setFixedNowMicros(std::nullopt); });
        const std::int64_t failedAt = Clock::nowMicros();
        Clock::setFixedNowMicros(failedAt + NavigatorModule::kSiteIconRetryMicros - 1'000'000);
        h.page()->hide();
        h.page()->show();
        UiHarness::settle();
        QTRY_VERIFY(!h.module().siteIconFetchPending());  // no fetch of the failed icon started, or it is done
        QCOMPARE(server.requests().size(), 2);
        Clock::setFixedNowMicros(failedAt + NavigatorModule::kSiteIconRetryMicros + 1'000'000);
        h.page()->hide();
        h.page()->show();
        QTRY_COMPARE(server.requests().size(), 4);

        const QByteArray png = pngBytes();
        server.answer("/favicon.ico", {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = png});
        nav.updateItem(dev, id, QStringLiteral("A"), server.url("/b").toString(), {}, false);
        UiHarness::settle();
        QTRY_COMPARE(server.requests().size(), 6);
        QTRY_VERIFY(nav.itemById(id) && nav.itemById(id)->iconPath);
        QCOMPARE(h.fx.read("navigation/默认/开发/A.icon.png"), png);
    }

    // A category deleted while the icons of its links are being fetched stays deleted: the fetch
    // under way saves nothing and the links still waiting are not asked for.
    void deletedCategoryStaysDeletedAfterIconFetches() {
        QNetworkProxy::setApplicationProxy(QNetworkProxy::NoProxy);
        const auto restore = qScopeGuard([] { QNetworkProxy::setApplicationProxy(deadProxy()); });
        ScriptedHttpServer server;
        server.answer("/favicon.ico", {.status = 200, .headers = {{"Content-Type", "image/png"}}, .body = pngBytes()});
        NavigatorHarness h;
        h.module().setSiteIconServices({server.url(""), {}});
        const QString old = QStringLiteral("navigation/默认/Old");
        for (const QString name : {"A", "B", "C"}) {
            const QByteArray url = server.url("/" + name.toUtf8()).toString().toUtf8();
            h.fx.write(old + u'/' + name + ".txt", "url: " + url + "\n---\n");
        }
        auto& nav = h.controller.navigator();
        nav.reloadFromStorage();
        for (const NavCategory& category : h.controller.state().navCategories) {
            for (const NavItem& item : category.items) h.module().requestSiteIcon(item);
        }
        auto* fetcher = h.module().findChild<NavSiteIconFetcher*>();
        QVERIFY(fetcher);
        QSignalSpy finished(fetcher, &NavSiteIconFetcher::finished);
        nav.deleteCategory(old);
        QVERIFY(finished.wait(15000));
        UiHarness::settle();
        QCOMPARE(server.requests().size(), 2);  // the service, then the first link's site
        QVERIFY(!QFileInfo::exists(h.fx.rootFile(old)));
        for (const NavCategory& category : h.controller.state().navCategories) QVERIFY(category.id != old);
    }

    // One link file that cannot be read is named above the cards; the other links show.
    void unreadableLinkFileIsNamed() {
        NavigatorHarness h;
        h.addCategory(QStringLiteral("开发"), {QStringLiteral("good")});
        h.fx.write("navigation/默认/开发/bad.txt", QByteArray("url: \xff\n---\n"));
        h.controller.navigator().reloadFromStorage();
        UiHarness::settle();
        auto* notice = h.page()->findChild<QLabel*>(QStringLiteral("navUnreadableFiles"));
        QVERIFY(notice && notice->isVisible());
        QVERIFY2(notice->text().contains(QStringLiteral("navigation/默认/开发/bad.txt")), qPrintable(notice->text()));
        QCOMPARE(h.tileTitles(), QStringList{"good"});
        QFile::remove(h.fx.rootFile("navigation/默认/开发/bad.txt"));
        h.controller.navigator().reloadFromStorage();
        UiHarness::settle();
        QVERIFY(notice->isHidden());
    }

    // Deleting a category counts the links its card shows; an empty card is asked about by name.
    // The name is shown as typed, placeholders like "%2" included.
    void deletingACategoryCountsItsShownLinks_data() {
        QTest::addColumn<QString>("name");
        QTest::newRow("plain") << QStringLiteral("开发");
        QTest::newRow("percent two") << QStringLiteral("100%2 组");
        QTest::newRow("percent one") << QStringLiteral("%1");
        QTest::newRow("percent ninety-nine") << QStringLiteral("a%99%L1%%");
    }
    void deletingACategoryCountsItsShownLinks() {
        QFETCH(QString, name);
        NavigatorHarness h;
        const QString id = h.addCategory(name, {QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
        NavCategory shown = *h.controller.navigator().categoryForItem(id + QStringLiteral("/a.txt"));
        shown.items.removeLast();
        QStringList texts;
        const auto ask = [&](const NavCategory& category) {
            answerNext<QDialog>([&](QDialog& d) {
                for (QLabel* label : d.findChildren<QLabel*>()) texts.append(label->text());
                d.reject();
            });
            promptDeleteNavCategory(h.shell->shellState(), h.page(), category);
            UiHarness::settle();
        };
        ask(shown);
        QVERIFY2(texts.contains(QStringLiteral("删除“") + name + QStringLiteral("”以及其中的 2 个链接？")), qPrintable(texts.join('|')));
        shown.items.clear();
        texts.clear();
        ask(shown);
        QVERIFY2(texts.contains(QStringLiteral("删除“") + name + QStringLiteral("”？")), qPrintable(texts.join('|')));
        QCOMPARE(h.controller.state().navCategories.at(0).items.size(), 3);
    }

    // A title of one long word is cut at its end with an ellipsis; a short description shows
    // whole, a long one stays beside the header's buttons.
    void longTextsAreCutAtTheirEnd() {
        NavigatorHarness h;
        auto& nav = h.controller.navigator();
        const QString dev = *nav.createCategory(QStringLiteral("开发"), QStringLiteral("常用工具"));
        const QString ops = *nav.createCategory(QStringLiteral("运维"), QString(40, QChar(u'长')));
        const QString word = QStringLiteral("Supercalifragilisticexpialidociousandevenlongerthanthat");
        nav.createItem(dev, word, QStringLiteral("https://x.invalid"), {}, false, {}, {});
        UiHarness::settle();
        const QList<Tile> tiles = h.tiles();
        QCOMPARE(tiles.size(), 1);
        auto* look = qobject_cast<NavTileDelegate*>(tiles[0].view->itemDelegate());
        QVERIFY(look);
        const QString face = look->faceText(tiles[0].title());
        const QStringList lines = face.split('\n');
        QCOMPARE(lines.size(), 2);
        QVERIFY2(word.startsWith(lines[0]) && lines[1].endsWith(QStringLiteral("…")), qPrintable(face));
        const QFontMetrics metrics(look->faceFont());
        for (const QString& line : lines) QVERIFY(metrics.horizontalAdvance(line) <= look->partRect(Part::face).width());

        const auto description = [&](const QString& id) {
            return h.page()->cardFor(id)->findChild<ElidedLabel*>(QStringLiteral("navCategoryDescription"));
        };
        QCOMPARE(description(dev)->displayedText(), QStringLiteral("常用工具"));
        for (int width : {1280, 760}) {
            h.shell->resize(width, 800);
            UiHarness::settle();
            ElidedLabel* about = description(ops);
            QVERIFY(about->displayedText().endsWith(QStringLiteral("…")));
            QWidget* card = h.page()->cardFor(ops);
            const int right = about->mapTo(card, QPoint(about->width(), 0)).x();
            const int buttons = card->findChild<QWidget*>(QStringLiteral("navCollapseCategory"))->mapTo(card, QPoint()).x();
            QVERIFY2(right <= buttons, qPrintable(QStringLiteral("%1 > %2 at %3").arg(right).arg(buttons).arg(width)));
        }
    }

    // A copied category lands at the end of its space and is brought into view.
    void duplicatedCategoryIsScrolledIntoView() {
        NavigatorHarness h;
        QString last;
        for (int i = 0; i < 8; ++i) {
            last = h.addCategory(QStringLiteral("分组%1").arg(i), {QStringLiteral("x%1").arg(i), QStringLiteral("y%1").arg(i)});
        }
        const QString first = h.controller.state().navCategories.first().id;
        const QString copy = *h.controller.navigator().duplicateCategory(first);
        h.module().scrollToCategory(copy);
        UiHarness::settle();
        QScrollBar* bar = h.page()->scrollArea()->verticalScrollBar();
        QTRY_COMPARE(h.page()->findChild<QPropertyAnimation*>()->state(), QAbstractAnimation::Stopped);
        QVERIFY(bar->value() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        QWidget* card = h.page()->cardFor(copy);
        QVERIFY(card && card->isVisible());
    }

    // The space tiles keep their counts on a line of their own, the description beside the name.
    void spaceTilesShowTheirCountsWhole() {
        NavigatorHarness h;
        auto& nav = h.controller.navigator();
        const QString work = *nav.createSpace(QStringLiteral("工作"), QString(60, QChar(u'说')));
        h.addCategory(QStringLiteral("开发"), {QStringLiteral("a"), QStringLiteral("b")});
        UiHarness::settle();
        WorkspaceSelectionTile* tile = nullptr;
        for (auto* each : h.pane()->findChildren<WorkspaceSelectionTile*>(QStringLiteral("navSpaceTile"))) {
            if (each->property("spaceId").toString() == work) tile = each;
        }
        QVERIFY(tile);
        QCOMPARE(tile->subtitleLabel()->displayedText(), QStringLiteral("1 个分组 / 2 个链接"));
        auto* about = tile->findChild<ElidedLabel*>(QStringLiteral("navSpaceDescription"));
        QVERIFY(about && about->isVisible());
        QCOMPARE(about->text(), QString(60, QChar(u'说')));
    }

    // A new user makes a category, imports a pasted list, opens a link and finds it by search.
    void importOpenAndSearch() {
        NavigatorHarness h;
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "navNameField", QStringLiteral("开发"));
            click(d, "promptConfirm");
        });
        h.clickPage("navCreateCategory");
        UiHarness::settle();
        answerNext<QDialog>([](QDialog& d) {
            setPlain(d, "navImportText", QStringLiteral("GitHub | https://github.com\r\n\r\nhttps://www.qt.io/docs\n"));
            setLine(d, "navTagsField", QStringLiteral("代码, 代码"));
            click(d, "promptConfirm");
        });
        h.clickPage("navImport");
        UiHarness::settle();
        QCOMPARE(h.toast(), QStringLiteral("已导入 2 个链接。"));
        QCOMPARE(h.fx.read("navigation/默认/开发/GitHub.txt"), QByteArray("url: https://github.com\n---\n"));
        QTRY_COMPARE(h.tileTitles(), (QStringList{"GitHub", "qt.io"}));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        h.tiles().at(1).click();
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://www.qt.io/docs")});
        const NavItem visited = *h.controller.navigator().itemById("navigation/默认/开发/qt.io.txt");
        QVERIFY(!visited.lastVisit.isEmpty());
        QCOMPARE(visited.tags, QStringList{"代码"});

        h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("QT"));
        QTRY_COMPARE(h.tileTitles(), QStringList{"qt.io"});
        h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("nothing like it"));
        QTRY_VERIFY(h.page()->findChild<QAbstractButton*>(QStringLiteral("navClearFilters")));
        h.clickPage("navClearFilters");
        QTRY_COMPARE(h.tileTitles(), (QStringList{"GitHub", "qt.io"}));
    }

    // A tag filter goes once no link of the space has that tag: a later link with it is shown
    // among all the others, not alone.
    void aTagFilterGoesWithItsLastLink() {
        NavigatorHarness h;
        const QString category = *h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        h.controller.navigator().createItems(category, {{QStringLiteral("A"), QStringLiteral("https://a.io"), {"work"}},
                                                        {QStringLiteral("B"), QStringLiteral("https://b.io"), {}}});
        UiHarness::settle();
        NavigatorModule& module = h.module();
        module.setSelectedTag(QStringLiteral("work"));
        QTRY_COMPARE(h.tileTitles(), QStringList{"A"});
        h.controller.navigator().deleteItem(category + QStringLiteral("/A.txt"));
        UiHarness::settle();
        QVERIFY(!module.selectedTag());
        h.controller.navigator().createItems(category, {{QStringLiteral("C"), QStringLiteral("https://c.io"), {"work"}}});
        UiHarness::settle();
        QTRY_COMPARE(h.tileTitles(), (QStringList{"B", "C"}));
    }

    // "选择本地应用" comes below "说明", starts in the folder of the address typed so far, fills the
    // address and an empty title, and takes the error shown before away.
    void localAppPickerStartsAtTheAddress() {
        struct Picker : QtDialogService {
            void pickPath(const FileDialogRequest& request, std::function<void(const std::optional<QString>&)> done) override {
                asked = request;
                done(answer);
            }
            FileDialogRequest asked;
            std::optional<QString> answer;
        } picker;
        QTemporaryDir dir;
        QVERIFY(QDir().mkpath(dir.filePath("apps")));
        picker.answer = dir.filePath("apps/Calculator.app");
        setDialogService(&picker);
        NavigatorHarness h;
        h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        UiHarness::settle();
        QString url;
        QString title;
        bool errorShown = true;
        int pickRow = -1;  // tops in the dialog
        int descriptionRow = -1;
        answerNext<QDialog>([&](QDialog& d) {
            pickRow = d.findChild<QPushButton*>(QStringLiteral("navPickLocal"))->mapTo(&d, QPoint()).y();
            descriptionRow = d.findChild<QPlainTextEdit*>(QStringLiteral("navDescriptionField"))->mapTo(&d, QPoint()).y();
            setLine(d, "navUrlField", dir.filePath("apps/Old.app"));
            click(d, "promptConfirm");  // no title yet
            QVERIFY(d.findChild<QLabel*>(QStringLiteral("promptError"))->isVisible());
            click(d, "navPickLocal");
            url = d.findChild<QLineEdit*>(QStringLiteral("navUrlField"))->text();
            title = d.findChild<QLineEdit*>(QStringLiteral("navTitleField"))->text();
            errorShown = d.findChild<QLabel*>(QStringLiteral("promptError"))->isVisible();
            d.reject();
        });
        h.clickPage("navCreateLink");
        UiHarness::settle();
        setDialogService(nullptr);
        QVERIFY2(descriptionRow >= 0 && pickRow > descriptionRow, qPrintable(QStringLiteral("%1 %2").arg(pickRow).arg(descriptionRow)));
        QCOMPARE(picker.asked.prompt, QStringLiteral("选择本地应用"));
        QCOMPARE(picker.asked.initialDirectory, std::optional<QString>(dir.filePath("apps")));
        QCOMPARE(url, *picker.answer);
        QCOMPARE(title, QStringLiteral("Calculator"));
        QVERIFY(!errorShown);
    }

    void localAppPickerStart_data() {
        QTest::addColumn<QString>("text");  // "@" stands for an existing folder
        QTest::addColumn<QString>("start");  // "" for none
        QTest::newRow("blank") << "  " << "";
        QTest::newRow("existing folder") << "@" << "@";
        QTest::newRow("existing file") << "@/file.txt" << "@";
        QTest::newRow("missing absolute path") << "@/gone/app" << "@/gone";
        QTest::newRow("relative text") << "no/such/thing" << "";
    }
    void localAppPickerStart() {
        QFETCH(QString, text);
        QFETCH(QString, start);
        QTemporaryDir dir;
        QFile file(dir.filePath("file.txt"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const auto at = [&](QString s) { return s.replace(QLatin1Char('@'), dir.path()); };
        const std::optional<QString> got = initialDirectoryForLocalAppPicker(at(text));
        QCOMPARE(got.value_or(QString()), at(start));
    }

    // Dialogs keep themselves open with the error until the fields are usable.
    void dialogsExplainWhatIsMissing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("error");
        QTest::addColumn<QString>("confirm");
        QTest::newRow("link without title") << "navCreateLink" << "标题不能为空。" << "确定";
        QTest::newRow("import without lines") << "navImport" << "请至少输入一条非空链接，或使用“标题 | 链接”的格式。"
                                              << "导入";
        QTest::newRow("category without name") << "navCreateCategory" << "分组名称不能为空。" << "保存";
    }
    void dialogsExplainWhatIsMissing() {
        QFETCH(QString, button);
        QFETCH(QString, error);
        QFETCH(QString, confirm);
        NavigatorHarness h;
        h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        QString shown;
        QString confirmText;
        QVariant tone;
        bool stayedOpen = false;
        answerNext<QDialog>([&](QDialog& d) {
            confirmText = d.findChild<QAbstractButton*>(QStringLiteral("promptConfirm"))->text();
            click(d, "promptConfirm");
            auto* label = d.findChild<QLabel*>(QStringLiteral("promptError"));
            shown = label->text();
            tone = label->property("tone");
            stayedOpen = d.isVisible();
            d.reject();
        });
        h.clickPage(button.toLatin1().constData());
        UiHarness::settle();
        QCOMPARE(shown, error);
        QCOMPARE(tone.toString(), QStringLiteral("danger"));  // drawn in the error colour
        QCOMPARE(confirmText, confirm);
        QVERIFY(stayedOpen);
        QCOMPARE(h.controller.state().navCategories.size(), 1);
        QVERIFY(h.controller.state().navCategories.at(0).items.isEmpty());
    }

    void createFlowsNeedACategory() {
        NavigatorHarness h;
        h.clickPage("navCreateLink");
        QCOMPARE(h.toast(), QStringLiteral("请先在当前空间里创建分组。"));
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    // A failing operation is reported, not swallowed.
    void storageErrorsAreShown() {
        NavigatorHarness h;
        h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        // meta.json cannot be read any more: a folder stands in its place.
        QFile::remove(h.fx.rootFile("navigation/meta.json"));
        QVERIFY(QDir().mkpath(h.fx.rootFile("navigation/meta.json/blocked")));
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "navTitleField", QStringLiteral("Docs"));
            setLine(d, "navUrlField", QStringLiteral("https://d.io"));
            click(d, "promptConfirm");
        });
        h.clickPage("navCreateLink");
        UiHarness::settle();
        QVERIFY2(h.toast().startsWith(QStringLiteral("操作失败：")), qPrintable(h.toast()));
        QVERIFY(h.toast().contains(QStringLiteral("meta.json")));
    }

    // The chips offer the emoji in their order; the chip of the emoji in the field shows
    // selected, and choosing it again empties the field, so the link is saved without one.
    void emojiChipsFillAndClearTheField() {
        NavigatorHarness h;
        h.addCategory(QStringLiteral("开发"), {});
        QStringList offered;
        QStringList checkedAfter;
        answerNext<QDialog>([&](QDialog& d) {
            auto* field = d.findChild<QLineEdit*>(QStringLiteral("navEmojiField"));
            const QList<NavChip*> chips = d.findChildren<NavChip*>(QStringLiteral("navEmojiChip"));
            const auto checked = [&] {
                QStringList on;
                for (NavChip* chip : chips) {
                    if (chip->isChecked()) on.append(chip->text());
                }
                return on.join(QLatin1Char(','));
            };
            for (NavChip* chip : chips) offered.append(chip->text());
            chips.at(0)->click();
            checkedAfter << field->text() + QLatin1Char('=') + checked();
            chips.at(0)->click();
            checkedAfter << field->text() + QLatin1Char('=') + checked();
            field->setText(QStringLiteral(" 🚀 "));
            checkedAfter << checked();
            chips.at(7)->click();
            checkedAfter << field->text() + QLatin1Char('=') + checked();
            setLine(d, "navTitleField", QStringLiteral("图床"));
            setLine(d, "navUrlField", QStringLiteral("https://img.io"));
            click(d, "promptConfirm");
        });
        h.clickPage("navCreateLink");
        UiHarness::settle();
        QCOMPARE(offered, (QStringList{"🔗", "🌐", "📎", "📌", "🧭", "🚀", "🎨", u"🖼\uFE0F"_s, "📘", "📚", "📝",
                                       "📁", "💼", "🧰", u"⚙\uFE0F"_s, "💻", "🧪", "🎧", "🎬", "🛒", "🏠", "⭐"}));
        QCOMPARE(checkedAfter, (QStringList{"🔗=🔗", "=", "🚀", u"🖼\uFE0F=🖼\uFE0F"_s}));
        const NavItem saved = *h.controller.navigator().itemById(QStringLiteral("navigation/默认/开发/图床.txt"));
        QCOMPARE(saved.emoji, std::optional<QString>(u"🖼\uFE0F"_s));
    }

    // The paste button takes the clipboard's trimmed text in place of what was typed; an
    // empty clipboard leaves the field and says so.
    void importPastesTheClipboard() {
        NavigatorHarness h;
        h.addCategory(QStringLiteral("开发"), {});
        QString emptyError;
        QString typedAfterEmpty;
        QString pasted;
        bool errorShownAfterPaste = true;
        answerNext<QDialog>([&](QDialog& d) {
            auto* links = d.findChild<QPlainTextEdit*>(QStringLiteral("navImportText"));
            auto* error = d.findChild<QLabel*>(QStringLiteral("promptError"));
            links->setPlainText(QStringLiteral("typed"));
            QApplication::clipboard()->setText(QStringLiteral("  \n "));
            click(d, "navImportPaste");
            emptyError = error->text();
            typedAfterEmpty = links->toPlainText();
            QApplication::clipboard()->setText(QStringLiteral("\n Docs | https://d.io\nhttps://e.io \n"));
            click(d, "navImportPaste");
            pasted = links->toPlainText();
            errorShownAfterPaste = error->isVisible();
            click(d, "promptConfirm");
        });
        h.clickPage("navImport");
        UiHarness::settle();
        QCOMPARE(emptyError, QStringLiteral("剪贴板中没有可用的纯文本内容。"));
        QCOMPARE(typedAfterEmpty, QStringLiteral("typed"));
        QCOMPARE(pasted, QStringLiteral("Docs | https://d.io\nhttps://e.io"));
        QVERIFY(!errorShownAfterPaste);
        QCOMPARE(h.toast(), QStringLiteral("已导入 2 个链接。"));
    }

    // The search field's clear button comes and goes with the text in the frame of the key, with
    // no fade after it: the filtered page is still once the key is handled.
    void clearButtonFollowsTheTextAtOnce() {
        NavigatorHarness h;
        auto* search = h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"));
        const auto* clear = search->findChild<QAction*>(u"_q_qlineeditclearaction"_s);
        QVERIFY(clear);
        QToolButton* button = nullptr;
        for (QToolButton* child : search->findChildren<QToolButton*>()) {
            if (child->defaultAction() == clear) button = child;
        }
        QVERIFY(button);
        QVERIFY(!button->isVisible());
        search->setFocus();
        QTest::keyClick(search, Qt::Key_G);
        QCoreApplication::processEvents();
        QVERIFY(button->isVisible());
        QCOMPARE(button->property("opacity").toReal(), 1.0);
        QTest::keyClick(search, Qt::Key_Backspace);
        QCoreApplication::processEvents();
        QCOMPARE(button->property("opacity").toReal(), 0.0);
        QVERIFY(!button->isVisible());
        QTest::keyClicks(search, u"gi"_s);
        QCoreApplication::processEvents();
        QCOMPARE(button->property("opacity").toReal(), 1.0);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(search->text(), QString());
        QCoreApplication::processEvents();
        QVERIFY(!button->isVisible());
    }

    // From 1040 px of room the search box and the actions share a row; below it they stack.
    void toolbarStacksBelow1040() {
        NavigatorHarness h;
        NavigatorPage* page = h.page();
        auto* search = page->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"));
        auto* actions = page->findChild<QWidget*>(QStringLiteral("navigatorActions"));
        const int chrome = h.shell->width() - page->width();
        const int inset = 24;  // 12 px either side
        h.shell->resize(chrome + inset + NavigatorPage::kWideToolbar, 800);
        QTRY_VERIFY(page->isToolbarWide());
        QTRY_VERIFY(actions->y() < search->geometry().bottom());  // one row
        h.shell->resize(chrome + inset + NavigatorPage::kWideToolbar - 1, 800);
        QTRY_VERIFY(!page->isToolbarWide());
        QTRY_VERIFY(actions->y() >= search->geometry().bottom());
        QCOMPARE(search->width(), page->width() - inset);
    }

    // A collapsed card tells how many links it hides; the state outlives refreshes but not
    // the category.
    void cardsCollapseAndExpand() {
        NavigatorHarness h;
        const QString id = h.addCategory(QStringLiteral("开发"), {QStringLiteral("a"), QStringLiteral("b")});
        const auto collapseButton = [&] {
            return h.page()->cardFor(id)->findChild<QToolButton*>(QStringLiteral("navCollapseCategory"));
        };
        QCOMPARE(collapseButton()->toolTip(), QStringLiteral("折叠分组"));
        collapseButton()->click();
        QTRY_VERIFY(h.tileTitles().isEmpty());
        auto* note = h.page()->cardFor(id)->findChild<QLabel*>(QStringLiteral("navCollapsedNote"));
        QVERIFY(note);
        QCOMPARE(note->text(), QStringLiteral("分组已折叠，当前隐藏 2 个链接。"));
        QCOMPARE(collapseButton()->toolTip(), QStringLiteral("展开分组"));
        h.controller.navigator().toggleFavorite(h.controller.state().navCategories.at(0).items.at(0).id);
        UiHarness::settle();
        QVERIFY(h.tileTitles().isEmpty());  // a reload keeps it folded
        collapseButton()->click();
        QTRY_COMPARE(h.tileTitles(), (QStringList{"a", "b"}));

        // A category made anew under a folded one's name starts unfolded.
        collapseButton()->click();
        UiHarness::settle();
        h.controller.navigator().deleteCategory(id);
        UiHarness::settle();
        QCOMPARE(h.addCategory(QStringLiteral("开发"), {QStringLiteral("c")}), id);
        QTRY_COMPARE(h.tileTitles(), QStringList{"c"});
    }

    // Creating a link in a card far down brings that card into view, 4 % below the top.
    void createdLinkScrollsItsCardIntoView() {
        NavigatorHarness h;
        QString last;
        for (int i = 0; i < 8; ++i) {
            last = h.addCategory(QStringLiteral("分组%1").arg(i), {QStringLiteral("x%1").arg(i), QStringLiteral("y%1").arg(i)});
        }
        answerNext<QDialog>([&](QDialog& d) {
            auto* category = d.findChild<QComboBox*>(QStringLiteral("navCategoryField"));
            category->setCurrentIndex(category->findData(last));
            setLine(d, "navTitleField", QStringLiteral("新的"));
            setLine(d, "navUrlField", QStringLiteral("https://new.io"));
            click(d, "promptConfirm");
        });
        h.clickPage("navCreateLink");
        UiHarness::settle();
        QCOMPARE(h.module().selectedCategoryId(), std::optional<QString>(last));
        QScrollBar* bar = h.page()->scrollArea()->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        auto* animation = h.page()->findChild<QPropertyAnimation*>();
        QVERIFY(animation);
        QCOMPARE(animation->duration(), 240);
        QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        QWidget* card = h.page()->cardFor(last);
        const int viewport = h.page()->scrollArea()->viewport()->height();
        const int expected = std::min(bar->maximum(), card->y() - qRound(0.04 * (viewport - card->height())));
        QCOMPARE(bar->value(), expected);
    }

    // Resting on a tile's face shows its address, description and tags without the style's
    // long wait; leaving hides it. The buttons tell what they do.
    void tileTooltipShowsOnHover() {
        NavigatorHarness h;
        const QString id = *h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        h.controller.navigator().createItem(id, QStringLiteral("Docs"), QStringLiteral(" https://d.io "),
                                            QStringLiteral("手册"), false, {QStringLiteral("a"), QStringLiteral(" ")},
                                            std::nullopt);
        UiHarness::settle();
        const Tile tile = h.tiles().value(0);
        QVERIFY(tile.view);
        QCOMPARE(NavTileView::kTooltipDelayMs, 250);
        tile.hover(Part::face);
        QVERIFY(!QToolTip::isVisible());
        QTRY_VERIFY(QToolTip::isVisible());
        QCOMPARE(QToolTip::text(), QStringLiteral("https://d.io\n手册\n标签：a"));
        QEvent leave(QEvent::Leave);
        QCoreApplication::sendEvent(tile.view->viewport(), &leave);
        QTRY_VERIFY(!QToolTip::isVisible());
        QCOMPARE(tile.toolTip(Part::copy), QStringLiteral("复制链接"));
        QCOMPARE(tile.toolTip(Part::menu), QStringLiteral("链接操作"));
    }

    // The star marks and unmarks; unmarking while only favourites show turns that filter off
    // so the link stays in sight.
    void starTogglesAndKeepsTheLinkInSight() {
        NavigatorHarness h;
        h.addCategory(QStringLiteral("开发"), {QStringLiteral("a")});
        Tile tile = h.tiles().at(0);
        QCOMPARE(tile.toolTip(Part::star), QStringLiteral("标记收藏"));
        tile.click(Part::star);
        UiHarness::settle();
        QVERIFY(h.controller.state().navCategories.at(0).items.at(0).favorite);
        h.module().setFavoritesOnly(true);
        UiHarness::settle();
        tile = h.tiles().at(0);
        QCOMPARE(tile.toolTip(Part::star), QStringLiteral("取消收藏"));
        tile.click(Part::star);
        UiHarness::settle();
        QVERIFY(!h.controller.state().navCategories.at(0).items.at(0).favorite);
        QVERIFY(!h.module().favoritesOnly());
        QCOMPARE(h.tileTitles(), QStringList{"a"});
    }

    // A page of 2,000 links scrolled from top to bottom: wherever the view is, the cards it
    // meets are built and shown at the places worked out before they were first built (so
    // nothing jumps, whatever kind of card), each as tall as its rows of tiles, and cards far
    // from the view hold no widgets; a card far down can be scrolled to. A link costs no widget:
    // a card of many links has as many widgets as one of one.
    void aLargePageScrollsEndToEnd() {
        NavigatorHarness h;
        const QStringList categoryIds = writeLargeNavigator(h);
        NavigatorPage* page = h.page();
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        QWidget* viewport = page->scrollArea()->viewport();
        QWidget* body = page->scrollArea()->widget();
        QCOMPARE(h.controller.state().navCategories.size(), 100);
        // Cards of every kind: collapsed, with a description, empty (far down), with a favourite.
        const auto linksOf = [&](const QString& id) {
            for (const NavCategory& category : h.controller.state().navCategories) {
                if (category.id == id) return category.items;
            }
            return QList<NavItem>();
        };
        h.module().toggleCategoryCollapsed(categoryIds.at(60));
        h.controller.navigator().toggleFavorite(linksOf(categoryIds.at(0)).at(0).id);
        h.controller.navigator().updateCategory(categoryIds.at(62), QStringLiteral("分组 062"), QString(80, QChar(u'述')));
        for (const NavItem& item : linksOf(categoryIds.at(63))) h.controller.navigator().deleteItem(item.id);
        UiHarness::settle();

        QHash<QString, QRect> places;
        for (const QString& id : categoryIds) {
            places.insert(id, page->cardPlace(id));
            QVERIFY2(places[id].height() > 0, qPrintable(id));
        }
        for (int i = 1; i < categoryIds.size(); ++i) {
            QVERIFY2(places[categoryIds[i]].top() == places[categoryIds[i - 1]].bottom() + 1 + 12, qPrintable(categoryIds[i]));
        }
        const int maximum = bar->maximum();
        QVERIFY(maximum > 20 * viewport->height());
        QVERIFY(!page->cardFor(categoryIds.last()));  // far down: not built yet
        QVERIFY(!page->cardFor(categoryIds.at(60)));

        bool firstLetGo = false;
        for (int value = 0;; value = std::min(maximum, value + viewport->height() / 3)) {
            bar->setValue(value);
            UiHarness::settle();
            QCOMPARE(bar->maximum(), maximum);
            const QRect view(0, value, viewport->width(), viewport->height());
            const QRect reach = view.adjusted(0, -2 * view.height(), 0, 2 * view.height());
            for (const QString& id : categoryIds) {
                QWidget* card = page->cardFor(id);
                QCOMPARE(page->cardPlace(id), places[id]);
                QVERIFY2(!card || places[id].intersects(reach), qPrintable(id));  // far: let go
                if (!places[id].intersects(view)) continue;
                QVERIFY2(card && card->isVisible(), qPrintable(id));
                QCOMPARE(card->geometry(), places[id]);
                if (id == categoryIds.at(60) || id == categoryIds.at(63)) continue;  // no tiles
                NavTileView* tiles = page->tileViewFor(id);
                QVERIFY(tiles && tiles->isVisible());
                QCOMPARE(tiles->count(), 20);
                QCOMPARE(tiles->height(), tiles->slotRect(tiles->count() - 1).bottom() + 1);
                for (int i = 0; i < tiles->count(); ++i) {
                    const QRect slot = tiles->slotRect(i);
                    if (!slot.translated(tiles->mapTo(body, QPoint())).intersects(view)) continue;
                    QCOMPARE(tiles->indexAt(slot.center()).row(), i);
                }
            }
            if (value > places[categoryIds.at(10)].top()) {
                firstLetGo = firstLetGo || !page->cardFor(categoryIds.first());
            }
            if (value == maximum) break;
        }
        QVERIFY(firstLetGo);

        // Back at the top, a card at the very end is brought into view.
        bar->setValue(0);
        UiHarness::settle();
        h.module().scrollToCategory(categoryIds.at(97));
        UiHarness::settle();
        auto* animation = h.page()->findChild<QPropertyAnimation*>();
        QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        UiHarness::settle();
        const QRect place = places[categoryIds.at(97)];
        QCOMPARE(bar->value(), std::min(maximum, place.y() - qRound(0.04 * (viewport->height() - place.height()))));
        QWidget* card = page->cardFor(categoryIds.at(97));
        QVERIFY(card->isVisible());
        QCOMPARE(card->geometry(), place);
        QVERIFY(page->tileViewFor(categoryIds.at(97))->isVisible());

        // A search that brings one far link up shows it at once, its card at the top.
        page->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("链接 95-4"));
        UiHarness::settle();
        QCOMPARE(h.tileTitles(), QStringList{"链接 95-4"});
        QCOMPARE(page->cardPlace(categoryIds.at(95)).top(), 0);
        page->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->clear();
        UiHarness::settle();

        const auto widgetsOf = [&](const QString& id) { return page->cardFor(id)->findChildren<QWidget*>().size(); };
        const QString one = h.addCategory(QStringLiteral("一个"), {QStringLiteral("only")});
        h.module().scrollToCategory(one);
        UiHarness::settle();
        QTRY_COMPARE(animation->state(), QAbstractAnimation::Stopped);
        UiHarness::settle();
        QVERIFY(page->cardFor(one));
        const auto built = std::find_if(categoryIds.cbegin() + 1, categoryIds.cend(), [&](const QString& id) {
            return page->tileViewFor(id) && page->tileViewFor(id)->count() == 20;
        });
        QVERIFY(built != categoryIds.cend());
        QCOMPARE(widgetsOf(one), widgetsOf(*built));
    }

    // Tiles are built after every card, yet Tab walks them in place: from a card's menu button
    // through each tile's star, copy and menu buttons, then on to the next card.
    void tabWalksTheTilesInOrder() {
        NavigatorHarness h;
        // Found by a search first, so that "b" gets its tile only when the search is cleared.
        auto* search = h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"));
        search->setText(QStringLiteral("x"));
        const QString first = h.addCategory(QStringLiteral("开发"), {QStringLiteral("ax"), QStringLiteral("b")});
        const QString second = h.addCategory(QStringLiteral("设计"), {QStringLiteral("cx")});
        QTRY_COMPARE(h.tileTitles(), (QStringList{"ax", "cx"}));
        search->clear();
        QTRY_COMPARE(h.tileTitles(), (QStringList{"ax", "b", "cx"}));
        const auto named = [](QWidget* widget) {
            if (auto* tiles = qobject_cast<NavTileView*>(widget)) {
                const Part part = tiles->focusedPart();
                return tiles->currentIndex().data().toString() + u'.' +
                       (part == Part::star ? "navTileStar" : part == Part::copy ? "navTileCopy" : "navTileMenu");
            }
            return widget->objectName();
        };
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        h.page()->cardFor(first)->findChild<QToolButton*>(QStringLiteral("cardMenuButton"))->setFocus(Qt::TabFocusReason);
        QStringList walked;
        for (int i = 0; i < 8; ++i) {
            QWidget* focused = h.shell->focusWidget();
            QTest::keyClick(focused, Qt::Key_Tab);
            walked.append(named(h.shell->focusWidget()));
        }
        QCOMPARE(walked, (QStringList{"ax.navTileStar", "ax.navTileCopy", "ax.navTileMenu", "b.navTileStar",
                                      "b.navTileCopy", "b.navTileMenu", "navCollapseCategory", "navAddLink"}));
        QVERIFY(h.page()->cardFor(second)->isAncestorOf(h.shell->focusWidget()));
    }

    // On a large page Tab goes from card to card top to bottom, also after the cards near the
    // top were built again bottom up (scrolled back), and into a card let go while the view was
    // scrolled away from the focus; the card it lands in is brought into view. Backtab goes back
    // into the last tile of the card above.
    void tabReachesCardsNotBuiltYet() {
        NavigatorHarness h;
        const QStringList ids = writeLargeNavigator(h);
        NavigatorPage* page = h.page();
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        QWidget* viewport = page->scrollArea()->viewport();
        for (int value = bar->maximum(); value > 0; value -= viewport->height() / 3) {
            bar->setValue(value);
            UiHarness::settle();
        }
        bar->setValue(0);
        UiHarness::settle();
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        const auto tabFromLastTile = [&](int card, bool scrollAway) {
            // As if Tab had walked the card's tiles: on the last tile's menu button.
            NavTileView* tiles = page->tileViewFor(ids[card]);
            QVERIFY(tiles && tiles->isVisible());
            tiles->setFocus(Qt::BacktabFocusReason);
            QCOMPARE(tiles->focusedPart(), Part::menu);
            if (scrollAway) {
                bar->setValue(bar->maximum());
                UiHarness::settle();
                QVERIFY(!page->cardFor(ids[card + 1]));
            }
            QTest::keyClick(tiles, Qt::Key_Tab);
            QWidget* focused = h.shell->focusWidget();
            QVERIFY2(focused && focused->objectName() == QLatin1String("navCollapseCategory"),
                     qPrintable(QStringLiteral("%1: %2").arg(card).arg(focused ? focused->objectName() : QString())));
            QVERIFY2(page->cardFor(ids[card + 1]) && page->cardFor(ids[card + 1])->isAncestorOf(focused),
                     qPrintable(QString::number(card)));
            UiHarness::settle();
            QVERIFY2(viewport->rect().contains(QRect(focused->mapTo(viewport, QPoint()), focused->size())),
                     qPrintable(ids[card + 1]));
        };
        for (int card = 0; card < 4; ++card) {
            tabFromLastTile(card, false);
            if (QTest::currentTestFailed()) return;
        }
        tabFromLastTile(4, true);
        if (QTest::currentTestFailed()) return;
        QTest::keyClick(h.shell->focusWidget(), Qt::Key_Backtab);
        NavTileView* above = page->tileViewFor(ids[4]);
        QCOMPARE(h.shell->focusWidget(), above);
        QCOMPARE(above->currentIndex().row(), above->count() - 1);
        QCOMPARE(above->focusedPart(), Part::menu);
    }

    // A card in use is kept however far the page scrolls: while it holds the focus (its current
    // tile is current again when it comes back after being let go) and while its link's menu is
    // open.
    void aCardInUseIsKept() {
        NavigatorHarness h;
        const QStringList ids = writeLargeNavigator(h);
        NavigatorPage* page = h.page();
        QScrollBar* bar = page->scrollArea()->verticalScrollBar();
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        NavTileView* tiles = page->tileViewFor(ids[0]);
        QVERIFY(tiles);
        tiles->setFocus(Qt::TabFocusReason);
        QTest::keyClick(tiles, Qt::Key_End);
        QCOMPARE(tiles->currentIndex().row(), tiles->model()->rowCount(tiles->rootIndex()) - 1);
        QTest::keyClick(tiles, Qt::Key_Home);
        QCOMPARE(tiles->currentIndex().row(), 0);
        for (int i = 0; i < 3; ++i) QTest::keyClick(tiles, Qt::Key_Right);
        QCOMPARE(tiles->currentIndex().row(), 3);
        bar->setValue(bar->maximum());
        UiHarness::settle();
        QCOMPARE(page->tileViewFor(ids[0]), tiles);
        QCOMPARE(h.shell->focusWidget(), tiles);

        // Let go once the focus is elsewhere, and its current tile kept.
        page->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setFocus();
        bar->setValue(bar->maximum() - 1);
        UiHarness::settle();
        QVERIFY(!page->cardFor(ids[0]));
        bar->setValue(0);
        UiHarness::settle();
        tiles = page->tileViewFor(ids[0]);
        QVERIFY(tiles);
        QCOMPARE(tiles->currentIndex().row(), 3);

        // Scrolled away while the menu of one of its links is open: kept until the menu closes.
        bool keptWhileOpen = false;
        QTimer::singleShot(0, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (!menu) return;
            bar->setValue(bar->maximum());
            UiHarness::settle();
            keptWhileOpen = page->tileViewFor(ids[0]) == tiles;
            menu->close();
        });
        const Tile tile{tiles, tiles->model()->index(1, 0)};
        tile.click(Part::menu);
        QVERIFY(keptWhileOpen);
        bar->setValue(bar->maximum() - 1);
        UiHarness::settle();
        QVERIFY(!page->cardFor(ids[0]));
    }

    // The keyboard reaches what the mouse does: Space presses the focused button, the arrows
    // move between tiles, Enter opens the link.
    void keysActOnTiles() {
        NavigatorHarness h;
        const QString id = h.addCategory(QStringLiteral("开发"), {QStringLiteral("a"), QStringLiteral("b")});
        NavTileView* tiles = h.page()->tileViewFor(id);
        QVERIFY(tiles);
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        h.page()->cardFor(id)->findChild<QToolButton*>(QStringLiteral("cardMenuButton"))->setFocus(Qt::TabFocusReason);
        QTest::keyClick(h.shell->focusWidget(), Qt::Key_Tab);
        QCOMPARE(h.shell->focusWidget(), tiles);
        QCOMPARE(tiles->focusedPart(), Part::star);
        QTest::keyClick(tiles, Qt::Key_Space);
        UiHarness::settle();
        QVERIFY(h.controller.state().navCategories.at(0).items.at(0).favorite);
        QCOMPARE(tiles->currentIndex().row(), 0);  // the link changed in place: the focus stays

        QTest::keyClick(tiles, Qt::Key_Right);
        QCOMPARE(tiles->currentIndex().data().toString(), QStringLiteral("b"));
        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        QTest::keyClick(tiles, Qt::Key_Return);
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://b.io")});
    }

    // The menu button opens the link's menu below itself; its moves follow the stored order
    // even while a filter hides the neighbours.
    void linkMenuFollowsTheStoredOrder() {
        NavigatorHarness h;
        const auto menuOf = [&](const Tile& tile) {
            QStringList entries;
            QPoint at;
            QTimer::singleShot(0, [&] {
                auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
                if (!menu) return;
                at = menu->pos();
                for (QAction* action : menu->actions()) entries.append((action->isEnabled() ? "" : "-") + action->text());
                menu->close();
            });
            tile.click(Part::menu);
            const QPoint below = tile.view->viewport()->mapToGlobal(tile.rect(Part::menu).bottomLeft());
            // Right under the button (a narrow screen may push it to the left).
            if (entries.isEmpty() || at.x() > below.x() || std::abs(at.y() - below.y()) > 2) return QStringList{};
            return entries.mid(0, 2);
        };
        h.addCategory(QStringLiteral("开发"), {QStringLiteral("a"), QStringLiteral("bx"), QStringLiteral("c")});
        QTRY_COMPARE(h.tileTitles(), (QStringList{"a", "bx", "c"}));
        QCOMPARE(menuOf(h.tiles().at(0)), (QStringList{"-上移", "下移"}));
        QCOMPARE(menuOf(h.tiles().at(2)), (QStringList{"上移", "-下移"}));
        h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("x"));
        QTRY_COMPARE(h.tileTitles(), QStringList{"bx"});
        QCOMPARE(menuOf(h.tiles().at(0)), (QStringList{"上移", "下移"}));
    }

    // A space deleted while the question was open can leave the one asked about as the last:
    // it stays, and the user is told why.
    void theLastSpaceLeftAfterTheQuestionIsKept() {
        NavigatorHarness h;
        auto& nav = h.controller.navigator();
        const QString work = *nav.createSpace(QStringLiteral("工作"), {});
        const QString life = *nav.createSpace(QStringLiteral("生活"), {});
        UiHarness::settle();
        QCOMPARE(h.controller.state().navSpaces.size(), 2);
        const NavSpace asked = h.controller.state().navSpaces.at(0);
        QCOMPARE(asked.id, work);
        bool asking = false;
        answerNext<QDialog>([&](QDialog& d) {
            asking = true;
            QVERIFY(nav.deleteSpace(life));
            click(d, "promptConfirm");
        });
        promptDeleteNavSpace(h.shell->shellState(), h.pane(), asked);
        UiHarness::settle();
        QVERIFY(asking);
        QCOMPARE(h.toast(), QStringLiteral("至少保留一个导航空间。"));
        QCOMPARE(h.controller.state().navSpaces.size(), 1);
        QCOMPARE(h.controller.state().navSpaces.at(0).id, work);
        QVERIFY(QFileInfo(h.fx.rootFile(work)).isDir());
    }

    // Spaces reorder by their handle: the drop lands between the tiles it falls between and
    // is written to disk; a drag from the tile's body starts nothing.
    void spacesReorderByTheirHandle() {
        NavigatorHarness h;
        auto& nav = h.controller.navigator();
        nav.createSpace(QStringLiteral("默认导航空间"), {});
        nav.createSpace(QStringLiteral("工作"), {});
        nav.createSpace(QStringLiteral("生活"), {});
        UiHarness::settle();
        const auto names = [&] {
            QStringList out;
            for (const NavSpace& space : h.controller.state().navSpaces) out.append(space.name);
            return out;
        };
        QCOMPARE(names(), (QStringList{"默认导航空间", "工作", "生活"}));
        QTRY_COMPARE(h.pane()->findChildren<WorkspaceSelectionTile*>(QStringLiteral("navSpaceTile")).size(), 3);
        auto* host = h.pane()->findChild<QWidget*>(QStringLiteral("navSpaceListHost"));
        const auto tileAt = [&](int i) {
            QList<WorkspaceSelectionTile*> tiles = h.pane()->findChildren<WorkspaceSelectionTile*>(QStringLiteral("navSpaceTile"));
            std::sort(tiles.begin(), tiles.end(), [](auto* a, auto* b) { return a->y() < b->y(); });
            return tiles.at(i);
        };
        QPoint dropAt;
        int drags = 0;
        setDragRunnerForTesting([&](QDrag* drag) {
            ++drags;
            QDragEnterEvent enter(dropAt, Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(host, &enter);
            QDropEvent drop(QPointF(dropAt), Qt::MoveAction, drag->mimeData(), Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(host, &drop);
        });
        const auto dragFrom = [&](QWidget* source, const QPoint& at) {
            const int far = QApplication::startDragDistance() + 4;
            QTest::mousePress(source, Qt::LeftButton, {}, at);
            QMouseEvent move(QEvent::MouseMove, QPointF(at + QPoint(0, far)), source->mapToGlobal(QPointF(at + QPoint(0, far))),
                             Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
            QCoreApplication::sendEvent(source, &move);
            QTest::mouseRelease(source, Qt::LeftButton, {}, at + QPoint(0, far));
            UiHarness::settle();
        };

        // The first space dropped below the last one.
        dropAt = QPoint(20, tileAt(2)->geometry().bottom() + 2);
        dragFrom(tileAt(0)->dragHandle(), QPoint(5, 5));
        QCOMPARE(drags, 1);
        QCOMPARE(names(), (QStringList{"工作", "生活", "默认导航空间"}));
        QTRY_COMPARE(tileAt(2)->title(), QStringLiteral("默认导航空间"));
        QStringList onDisk;
        for (const NavSpace& space : NavigationModuleStorage::read(h.fx.root()).spaces) onDisk.append(space.name);
        QCOMPARE(onDisk, names());

        // The last one dropped above the first.
        dropAt = QPoint(20, tileAt(0)->geometry().top() + 2);
        dragFrom(tileAt(2)->dragHandle(), QPoint(5, 5));
        QCOMPARE(names(), (QStringList{"默认导航空间", "工作", "生活"}));

        // Dropped back on its own place: nothing changes.
        QSignalSpy changed(&h.controller, &WorkspaceController::changed);
        dropAt = QPoint(20, tileAt(1)->geometry().center().y() - 2);
        dragFrom(tileAt(1)->dragHandle(), QPoint(5, 5));
        QCOMPARE(changed.count(), 0);

        // The body selects; it never drags.
        dropAt = QPoint(20, tileAt(2)->geometry().bottom() + 2);
        dragFrom(tileAt(0)->titleLabel(), QPoint(5, 5));
        QCOMPARE(drags, 3);
        QCOMPARE(names(), (QStringList{"默认导航空间", "工作", "生活"}));
        setDragRunnerForTesting({});
    }
};

QTEST_MAIN(TestNavigatorPage)
#include "test_navigator_page.moc"
