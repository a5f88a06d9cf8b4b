// ctest-labels: ui
#include "../boards/boards_ui_harness.h"

#include "features/navigator/infrastructure/navigator_storage.h"

#include <QDesktopServices>
#include <QLabel>
#include <QListWidget>

using namespace vantory;
using namespace vantory::test;

namespace {

// Receives what the page hands to the desktop for https links.
class UrlCatcher : public QObject {
    Q_OBJECT
public:
    QList<QUrl> opened;
public slots:
    void open(const QUrl& url) { opened.append(url); }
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

    QWidget* page() { return shell->findChild<QWidget*>(QStringLiteral("navigatorPage")); }
    void clickPage(const char* name) {
        auto* button = page()->findChild<QPushButton*>(QString::fromLatin1(name));
        QVERIFY2(button, name);
        button->click();
    }
    QString toast() {
        Toast* t = shell->shellState().currentToast();
        return t ? t->message() : QString();
    }
    // The titles of the tiles the page shows, in order.
    QStringList tileTitles() {
        QCoreApplication::processEvents();
        QStringList titles;
        for (QListWidget* list : page()->findChildren<QListWidget*>(QStringLiteral("navLinkTiles"))) {
            for (int i = 0; i < list->count(); ++i) titles.append(list->item(i)->text());
        }
        return titles;
    }

    WorkspaceFixture fx;
    BoardsTestController controller;
    std::unique_ptr<DesktopShell> shell;
};

}  // namespace

class TestNavigatorPage : public QObject {
    Q_OBJECT

private slots:
    // A new user makes a category, imports a pasted list, opens a link and finds it by search.
    void importOpenAndSearch() {
        NavigatorHarness h;
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "navNameField", QStringLiteral("开发"));
            click(d, "promptConfirm");
        });
        h.clickPage("navCreateCategory");
        BoardsHarness::settle();
        answerNext<QDialog>([](QDialog& d) {
            setPlain(d, "navImportText", QStringLiteral("GitHub | https://github.com\r\n\r\nhttps://www.qt.io/docs\n"));
            setLine(d, "navTagsField", QStringLiteral("代码, 代码"));
            click(d, "promptConfirm");
        });
        h.clickPage("navImport");
        BoardsHarness::settle();
        QCOMPARE(h.toast(), QStringLiteral("已导入 2 个链接。"));
        QCOMPARE(h.fx.read("navigation/默认/开发/GitHub.txt"), QByteArray("url: https://github.com\n---\n"));
        QTRY_COMPARE(h.tileTitles(), (QStringList{"GitHub", "qt.io"}));

        UrlCatcher catcher;
        QDesktopServices::setUrlHandler(QStringLiteral("https"), &catcher, "open");
        auto* tiles = h.page()->findChild<QListWidget*>(QStringLiteral("navLinkTiles"));
        emit tiles->itemActivated(tiles->item(1));
        QDesktopServices::unsetUrlHandler(QStringLiteral("https"));
        QCOMPARE(catcher.opened, QList<QUrl>{QUrl("https://www.qt.io/docs")});
        const NavItem visited = *h.controller.navigator().itemById("navigation/默认/开发/qt.io.txt");
        QVERIFY(!visited.lastVisit.isEmpty());
        QCOMPARE(visited.tags, QStringList{"代码"});

        h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("QT"));
        QTRY_COMPARE(h.tileTitles(), QStringList{"qt.io"});
        h.page()->findChild<QLineEdit*>(QStringLiteral("navigatorSearch"))->setText(QStringLiteral("nothing like it"));
        QTRY_VERIFY(h.page()->findChild<QPushButton*>(QStringLiteral("navClearFilters")));
        h.clickPage("navClearFilters");
        QTRY_COMPARE(h.tileTitles(), (QStringList{"GitHub", "qt.io"}));
    }

    // Dialogs keep themselves open with the error until the fields are usable.
    void dialogsExplainWhatIsMissing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("error");
        QTest::newRow("link without title") << "navCreateLink" << "标题不能为空。";
        QTest::newRow("import without lines") << "navImport" << "请至少输入一条非空链接，或使用“标题 | 链接”的格式。";
        QTest::newRow("category without name") << "navCreateCategory" << "分组名称不能为空。";
    }
    void dialogsExplainWhatIsMissing() {
        QFETCH(QString, button);
        QFETCH(QString, error);
        NavigatorHarness h;
        h.controller.navigator().createCategory(QStringLiteral("开发"), {});
        QString shown;
        bool stayedOpen = false;
        answerNext<QDialog>([&](QDialog& d) {
            click(d, "promptConfirm");
            shown = d.findChild<QLabel*>(QStringLiteral("promptError"))->text();
            stayedOpen = d.isVisible();
            d.reject();
        });
        h.clickPage(button.toLatin1().constData());
        BoardsHarness::settle();
        QCOMPARE(shown, error);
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
        BoardsHarness::settle();
        QVERIFY2(h.toast().startsWith(QStringLiteral("操作失败：")), qPrintable(h.toast()));
        QVERIFY(h.toast().contains(QStringLiteral("meta.json")));
    }
};

QTEST_MAIN(TestNavigatorPage)
#include "test_navigator_page.moc"
