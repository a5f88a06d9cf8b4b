// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/handle_reorder_list.h"
#include "shell/kit/menu_button.h"
#include "shell/kit/selection_tiles.h"
#include "shell/kit/shared_cards.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/toast.h"
#include "features/canvases/presentation/canvas_editor_host.h"
#include "features/canvases/presentation/canvases_module.h"
#include "features/canvases/presentation/canvases_page.h"
#include "support/ui_harness.h"
#include "support/waits.h"
#include "features/canvases/actions/workspace_controller_canvases.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScopeGuard>
#include <QtTest>
#include <QTimer>

#include <memory>
#include <optional>
#include <utility>

using namespace vantory;

namespace {

class NullView : public CanvasHostView {
public:
    explicit NullView(QWidget* parent) : CanvasHostView(parent) { ++made(); }
    void reload(const std::optional<QString>&) override {}
    void setScene(const QString&, SceneReply reply) override { reply(std::nullopt); }
    void openScene(const QString&, const QString&, SceneReply reply) override { reply(std::nullopt); }
    void prepareScene(const QString& canvasId, const QString&, const QStringList&) override { prepared() << canvasId; }
    // Asked for its pending edit, the page first posts what its save delay let go just then,
    // then answers with what it still held.
    void flush(FlushReply reply) override {
        for (const QString& text : std::exchange(postedOnFlush(), {})) {
            emit message(text);
        }
        if (answersLater()) {
            QTimer::singleShot(50, this, [reply] { reply(std::exchange(pendingOnFlush(), std::nullopt)); });
            return;
        }
        reply(std::exchange(pendingOnFlush(), std::nullopt));
    }
    // Whether the page answers a flush only through the event loop, as one inside this process.
    static bool& answersLater() {
        static bool on = false;
        return on;
    }
    void setLifecycle(Lifecycle state) override { m_state = state; }
    Lifecycle lifecycle() const override { return m_state; }

    static QStringList& postedOnFlush() {
        static QStringList texts;
        return texts;
    }
    static std::optional<QString>& pendingOnFlush() {
        static std::optional<QString> text;
        return text;
    }
    static int& made() {
        static int count = 0;
        return count;
    }
    static QStringList& prepared() {
        static QStringList ids;
        return ids;
    }
    // Whether views stand for one that draws in a window of its own.
    static bool& windowed() {
        static bool on = false;
        return on;
    }
    QWidget* overlayParent() override {
        if (windowed() && !m_overlay) {
            m_overlay = new QWidget(this);
            m_overlay->show();
        }
        return windowed() ? m_overlay : nullptr;
    }

private:
    Lifecycle m_state = Lifecycle::active;
    QWidget* m_overlay = nullptr;
};

// A shell on the canvases route over the seeded root (space 默认 with three drawings).
struct Harness : test::ShellHarness {
    Harness() {
        DialogTestHook::clearAnswers();
        setCanvasHostViewFactory([](const QString&, QWidget* parent) { return new NullView(parent); });
        fx.configureRoot();
        controller.load();
        controller.setRoute(WorkspaceRoute::canvases);
        showShell();
    }
    CanvasesPage* page() const { return shell->findChild<CanvasesPage*>(); }
    CanvasesPane* pane() const { return shell->findChild<CanvasesPane*>(); }
    template <typename T>
    T* paneChild(const char* name) const {
        return pane()->findChild<T*>(QString::fromLatin1(name));
    }
};

void answerText(const QString& text) {
    DialogTestHook::answerNextDialog([text](QDialog& dialog) {
        auto* field = dialog.findChild<QLineEdit*>();
        QVERIFY(field);
        field->setText(text);
        dialog.findChild<QPushButton*>(QStringLiteral("promptConfirm"))->click();
    });
}

}  // namespace

class TestCanvasesPage : public QObject {
    Q_OBJECT

private slots:
    void contentFollowsTheFirstStateThatApplies() {
        NullView::made() = 0;
        Harness h;
        QTRY_VERIFY(h.page());
        // The page opens on the drawing's card; the editor starts when asked for.
        QCOMPARE(h.page()->contentState(), QStringLiteral("hidden"));
        QVERIFY(!h.page()->editor());
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesOpenEditor"))->click();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        QVERIFY(h.page()->editor());
        const QString firstId = h.controller.state().activeCanvasId;
        QCOMPARE(h.page()->editor()->canvasId(), firstId);

        // Another drawing goes to the same editor page.
        const QPointer<CanvasEditorHost> editor = h.page()->editor();
        const QString second = h.controller.state().canvasWorkspaces.first().canvases.at(1).id;
        h.controller.canvases().selectCanvas(second);
        QTRY_COMPARE(h.page()->editor()->canvasId(), second);
        QCOMPARE(h.page()->editor(), editor.data());

        // Hidden, the editor is kept at rest.
        CanvasesModule::of(h.state()).setEditorVisible(false);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("hidden"));
        QCOMPARE(h.page()->editor(), editor.data());
        QCOMPARE(editor->view()->lifecycle(), CanvasHostView::Lifecycle::frozen);
        CanvasesModule::of(h.state()).setEditorVisible(true);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        QCOMPARE(editor->view()->lifecycle(), CanvasHostView::Lifecycle::active);
        QCOMPARE(NullView::made(), 1);

        // No drawing chosen: the space's first one; a space without drawings: the notice.
        h.controller.setState(h.controller.state().copyWith({.activeCanvasId = QString()}));
        h.controller.notifyOnly();
        QTRY_COMPARE(h.page()->editor()->canvasId(), firstId);
        QVERIFY(h.pane()->tileFor(firstId)->isSelected());
        QList<CanvasWorkspace> spaces = h.controller.state().canvasWorkspaces;
        spaces[0] = spaces[0].copyWith({.canvases = QList<CanvasFile>()});
        h.controller.setState(h.controller.state().copyWith({.canvasWorkspaces = spaces}));
        h.controller.notifyOnly();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("noCanvas"));
        QVERIFY(h.paneChild<QWidget>("canvasesNoCanvases")->isVisible());
        QVERIFY(!h.pane()->list()->isVisible());

        h.controller.setState(h.controller.state().copyWith({.activeCanvasWorkspaceId = QString(),
                                                             .canvasWorkspaces = QList<CanvasWorkspace>()}));
        h.controller.notifyOnly();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("noSpace"));
        QCOMPARE(h.paneChild<QLabel>("canvasesSpaceCount")->text(), QStringLiteral("0 个空间"));
        QCOMPARE(h.paneChild<ElidedLabel>("canvasesSpaceName")->text(), QStringLiteral("选择画布空间"));
        QVERIFY(!h.paneChild<QAbstractButton>("canvasesNewCanvas")->isEnabled());
        QVERIFY(!h.paneChild<QWidget>("canvasesNoCanvases")->isVisible());
        QVERIFY(h.paneChild<QLabel>("canvasesListEmpty")->isVisible());
    }

    // The pointer resting on a tile while the editor is open lets the editor read that drawing
    // ahead; passing over a tile, or resting while the card is shown, does not.
    void aTileRestedOnIsReadAhead() {
        Harness h;
        QTRY_VERIFY(h.page());
        NullView::prepared().clear();
        const QList<CanvasFile> canvases = h.controller.state().canvasWorkspaces.first().canvases;
        // The pointer rests on the tile until the rest has counted, or passes over it at once.
        const auto point = [&](const CanvasFile& canvas, bool rests) {
            QWidget* tile = h.pane()->tileFor(canvas.id);
            QEvent enter(QEvent::Enter);
            QCoreApplication::sendEvent(tile, &enter);
            const bool counted = !rests || QTest::qWaitFor([&] { return !h.pane()->pointRestDue(); }, 10000);
            QEvent leave(QEvent::Leave);
            QCoreApplication::sendEvent(tile, &leave);
            return counted;
        };
        QVERIFY(point(canvases.at(1), true));  // the card is shown
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesOpenEditor"))->click();
        QTRY_VERIFY(h.page()->editor());
        h.page()->editor()->handleMessage(QStringLiteral(R"({"type":"ready"})"));
        QVERIFY(point(canvases.at(1), false));
        QTRY_VERIFY(!h.pane()->pointRestDue());  // a rest that would hand a drawing over is not under way
        QVERIFY(NullView::prepared().isEmpty());
        QVERIFY(point(canvases.at(2), true));
        QCOMPARE(NullView::prepared(), QStringList{canvases.at(2).id});
        // A click hands its drawing over on the press, before the release opens it; another
        // button does not.
        QWidget* tile = h.pane()->tileFor(canvases.at(1).id);
        QTest::mousePress(tile, Qt::MiddleButton, {}, QPoint(4, 4));
        QTest::mouseRelease(tile, Qt::MiddleButton, {}, QPoint(4, 4));
        QCOMPARE(NullView::prepared(), QStringList{canvases.at(2).id});
        QTest::mousePress(tile, Qt::LeftButton, {}, QPoint(4, 4));
        QCOMPARE(NullView::prepared(), (QStringList{canvases.at(2).id, canvases.at(1).id}));
        QTest::mouseRelease(tile, Qt::LeftButton, {}, QPoint(4, 4));
    }

    // With the editor open and nothing changing for a while, the drawings the list shows are read
    // ahead one by one, in list order after the current one, until the editor holds as many as it
    // keeps; then the page stays idle.
    void theListIsReadAheadInIdleTime() {
        Harness h;
        QTRY_VERIFY(h.page());
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesOpenEditor"))->click();
        QTRY_VERIFY(h.page()->editor());
        NullView::prepared().clear();
        h.page()->editor()->handleMessage(QStringLiteral(R"({"type":"ready"})"));
        const WorkspaceState& state = h.controller.state();
        const QList<CanvasFile> canvases = state.canvasWorkspaces.first().canvases;
        QStringList expected;
        qsizetype current = 0;
        while (canvases.at(current).id != state.activeCanvasId && current + 1 < canvases.size()) {
            ++current;
        }
        for (qsizetype step = 1; step < canvases.size() && expected.size() < CanvasEditorHost::kPreparedMax; ++step) {
            expected << canvases.at((current + step) % canvases.size()).id;
        }
        QVERIFY(!expected.isEmpty());
        test::waitPastDeadline(CanvasesPage::kReadAheadAfterMs / 2, "half the quiet time the read-ahead waits for");
        QVERIFY(NullView::prepared().isEmpty());  // not at once
        // Nor while the user is at work: each key or pointer move starts the wait again.
        for (int i = 0; i < 4; ++i) {
            QTest::mouseMove(h.page(), QPoint(10 + i, 10));
            QTest::keyClick(h.page(), Qt::Key_Shift);
            test::waitPastDeadline(CanvasesPage::kReadAheadAfterMs / 2, "half the quiet time, then the user acts again");
        }
        QVERIFY(NullView::prepared().isEmpty());
        QTRY_COMPARE_WITH_TIMEOUT(NullView::prepared(), expected,
                                  CanvasesPage::kReadAheadAfterMs + CanvasesPage::kReadAheadEveryMs * 4);
        // No read-ahead past the last is due.
        QTRY_VERIFY(!h.page()->findChild<QTimer*>(QStringLiteral("canvasesReadAheadTimer"))->isActive());
        QCOMPARE(NullView::prepared(), expected);
        QVERIFY(!h.page()->findChild<QTimer*>(QStringLiteral("canvasesReadAheadTimer"))->isActive());
    }

    // Over an editor that draws in a window of its own, the "Hide" pill goes into that window
    // once the page is ready (else the window would cover it), stays over the notice while it
    // loads, and outlives a view that is replaced.
    void theHidePillStaysAboveTheEditorWindow() {
        NullView::windowed() = true;
        const auto plain = qScopeGuard([] { NullView::windowed() = false; });
        Harness h;
        QTRY_VERIFY(h.page());
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesOpenEditor"))->click();
        QTRY_VERIFY(h.page()->editor());
        CanvasEditorHost* editor = h.page()->editor();
        auto* hide = h.page()->findChild<QToolButton*>(QStringLiteral("canvasesHideEditor"));
        const QPointer<QWidget> pill = hide->parentWidget();
        QVERIFY(pill->parentWidget() != editor->view()->overlayParent());
        for (int round = 0; round < 2; ++round) {
            editor->handleMessage(QStringLiteral(R"({"type":"ready"})"));
            QCOMPARE(pill->parentWidget(), editor->view()->overlayParent());
            QVERIFY(pill->isVisible());
            QCOMPARE(pill->geometry().right(), h.page()->width() - 13);
            editor->reloadHost();  // a new view, loading; the layout shows it on the next turn
            QCoreApplication::processEvents();
            QVERIFY(pill);
            QVERIFY(pill->parentWidget() != editor->view()->overlayParent());
            QVERIFY(pill->isVisible());
        }
        hide->click();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("hidden"));
    }

    // Tiles: title and subtitle, the current one highlighted (kept across refreshes so the change
    // animates), the menu's three actions, a click selects, the handle reorders.
    // The editor starts behind the drawing's card, so that opening it is only a show; a page
    // passed through quickly starts nothing.
    void theEditorStartsBehindTheCard() {
        NullView::made() = 0;
        {
            Harness h;
            QTRY_VERIFY(h.page());
            h.controller.setRoute(WorkspaceRoute::boards);
            QTRY_VERIFY(!h.page()->warmingDue());  // the start behind the card is not due
            QCOMPARE(NullView::made(), 0);
        }
        Harness h;
        QTRY_VERIFY(h.page());
        QTRY_VERIFY(h.page()->editor());
        QCOMPARE(h.page()->contentState(), QStringLiteral("hidden"));
        QVERIFY(!h.page()->editor()->isVisible());
        const QPointer<CanvasEditorHost> warm = h.page()->editor();
        QCOMPARE(warm->canvasId(), h.controller.state().activeCanvasId);
        // Its page is laid out behind the card at the size it shows at, also after the window
        // changed size on the card: shown at another size, it would be laid out and drawn again.
        auto* view = warm->findChild<NullView*>();
        QVERIFY(view);
        h.shell->resize(h.shell->size() + QSize(120, 80));
        QTRY_COMPARE(h.page()->findChild<QWidget*>(QStringLiteral("canvasesEditorHidden"))->size(),
                     h.page()->size());
        const QSize behind = view->size();
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesOpenEditor"))->click();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        QCOMPARE(h.page()->editor(), warm.data());
        QVERIFY(warm->isVisible());
        QCOMPARE(NullView::made(), 1);
        QApplication::processEvents();
        QCOMPARE(view->size(), behind);
        QVERIFY(behind.width() > 400 && behind.height() > 300);
    }

    // An editor started behind the card, never shown, stops when the user leaves the page.
    void anEditorStartedBehindTheCardRestsWhenThePageIsLeft() {
        Harness h;
        QTRY_VERIFY(h.page() && h.page()->editor());
        auto* view = h.page()->editor()->findChild<NullView*>();
        QVERIFY(view);
        QCOMPARE(view->lifecycle(), CanvasHostView::Lifecycle::active);
        h.controller.setRoute(WorkspaceRoute::boards);
        QTRY_COMPARE(view->lifecycle(), CanvasHostView::Lifecycle::frozen);
    }

    void tilesSelectMenuAndReorder() {
        Harness h;
        QTRY_VERIFY(h.pane());
        QApplication::processEvents();
        const QList<CanvasFile> canvases = h.controller.state().canvasWorkspaces.first().canvases;
        QList<SelectionTile*> tiles = h.pane()->tiles();
        QCOMPARE(tiles.size(), canvases.size());
        QCOMPARE(tiles[0]->title(), canvases[0].name);
        QCOMPARE(tiles[0]->subtitle(), CanvasesPane::tileSubtitle(canvases[0]));
        QVERIFY(tiles[0]->isSelected() && !tiles[1]->isSelected());
        QCOMPARE(tiles[0]->menuButton()->toolTip(), QStringLiteral("Canvas actions"));
        QStringList entries;
        for (QAction* action : tiles[0]->menu()->actions()) {
            entries << action->text();
        }
        QCOMPARE(entries, (QStringList{"重命名", "复制", "删除"}));

        QTest::mouseClick(tiles[1], Qt::LeftButton, {}, QPoint(tiles[1]->width() / 2, tiles[1]->height() / 2));
        QTRY_COMPARE(h.controller.state().activeCanvasId, canvases[1].id);
        QTRY_VERIFY(tiles[1]->isSelected());
        QCOMPARE(h.pane()->tiles(), tiles);  // same tiles: the highlight moves, animated
        QTRY_COMPARE(tiles[1]->selectionProgress(), 1.0);

        tiles[2]->menu()->actions().at(1)->trigger();  // 复制
        QTRY_COMPARE(h.controller.state().canvasWorkspaces.first().canvases.size(), canvases.size() + 1);

        // Drag the first tile's handle below the second: it becomes second.
        QWidget* handle = tiles[0]->dragHandle();
        const QPoint start = handle->rect().center();
        QTest::mousePress(handle, Qt::LeftButton, {}, start);
        QMouseEvent move(QEvent::MouseMove, QPointF(start.x(), start.y() + tiles[0]->height() + 12),
                         handle->mapToGlobal(QPointF(start.x(), start.y() + tiles[0]->height() + 12)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &move);
        QTest::mouseRelease(handle, Qt::LeftButton, {}, start + QPoint(0, tiles[0]->height() + 12));
        QTRY_COMPARE(h.controller.state().canvasWorkspaces.first().canvases.at(1).id, canvases[0].id);
        QCOMPARE(h.controller.state().canvasWorkspaces.first().canvases.at(0).id, canvases[1].id);

        // The hidden editor's card names the drawing.
        CanvasesModule::of(h.state()).setEditorVisible(false);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("hidden"));
        auto* name = h.page()->findChild<QLabel*>(QStringLiteral("canvasesCurrentName"));
        QVERIFY(name->text().startsWith(QStringLiteral("当前画布：<b>")));
    }

    // The space menu: one checked row per space, its name over its number of drawings, reached
    // from the keyboard like any row; an "&" in a name is part of the name, not a shortcut key.
    void theSpaceMenuShowsEachNameOverItsCount() {
        Harness h;
        QTRY_VERIFY(h.pane());
        const CanvasWorkspace first = h.controller.state().canvasWorkspaces.first();
        const std::optional<CanvasWorkspace> other =
            h.controller.canvases().createCanvasWorkspace(QStringLiteral("R&D"));
        QVERIFY(other);
        h.controller.canvases().selectCanvasWorkspace(first.id);
        Harness::settle();
        auto* button = h.paneChild<MenuButton>("canvasesSpaceMenu");
        button->popUpMenu();
        const QPointer<QMenu> menu = button->openMenu();
        QVERIFY(menu);
        QTRY_VERIFY(menu->isVisible());
        const QList<QAction*> rows = menu->actions();
        QCOMPARE(rows.size(), 7);  // two spaces, a divider and the four commands
        QVERIFY(rows.at(0)->isCheckable() && rows.at(0)->isChecked());
        QVERIFY(rows.at(1)->isCheckable() && !rows.at(1)->isChecked());
        QVERIFY(rows.at(2)->isSeparator());
        const int commandHeight = menu->actionGeometry(rows.at(3)).height();
        for (QAction* space : {rows.at(0), rows.at(1)}) {
            const int height = menu->actionGeometry(space).height();
            QVERIFY2(height >= commandHeight + menu->fontMetrics().height() / 2,
                     qPrintable(QStringLiteral("%1 px beside %2 px").arg(height).arg(commandHeight)));
        }

        QTest::keyClick(menu, Qt::Key_D);
        QCoreApplication::processEvents();
        QCOMPARE(h.controller.state().activeCanvasWorkspaceId, first.id);
        QVERIFY(menu && menu->isVisible());
        menu->setActiveAction(rows.at(0));
        QTest::keyClick(menu, Qt::Key_Down);
        QCOMPARE(menu->activeAction(), rows.at(1));
        QTest::keyClick(menu, Qt::Key_Return);
        QTRY_COMPARE(h.controller.state().activeCanvasWorkspaceId, other->id);
        QTRY_VERIFY(!menu);
    }

    void tileSubtitles_data() {
        QTest::addColumn<int>("count");
        QTest::addColumn<QString>("updatedAt");
        QTest::addColumn<QString>("expected");
        QTest::newRow("with a time") << 3 << "2026-03-21 10:32" << "3 elements / 2026-03-21 10:32";
        QTest::newRow("never saved") << 0 << "" << "0 elements";
    }
    void tileSubtitles() {
        QFETCH(int, count);
        QFETCH(QString, updatedAt);
        QFETCH(QString, expected);
        CanvasFile canvas;
        canvas.elementCount = count;
        canvas.updatedAt = updatedAt;
        QCOMPARE(CanvasesPane::tileSubtitle(canvas), expected);
    }

    void promptsReportWhatHappened() {
        Harness h;
        QTRY_VERIFY(h.pane());
        const QString spaceId = h.controller.state().canvasWorkspaces.first().id;

        answerText(QStringLiteral(" a/b "));
        promptCreateCanvas(h.state(), h.pane(), spaceId);
        Harness::settle();
        QCOMPARE(h.toast(), QStringLiteral("已创建画布：a_b"));

        answerText(QStringLiteral("Plan"));
        promptCreateCanvas(h.state(), h.pane(), QStringLiteral("nope"));
        Harness::settle();
        QCOMPARE(h.toast(), QStringLiteral("创建画布失败：当前画布空间无效或名称为空。"));

        // While a dialog is up the content area says so; the editor comes back after it.
        CanvasesModule::of(h.state()).setEditorVisible(true);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        QString during;
        QString message;
        DialogTestHook::answerNextDialog([&](QDialog& dialog) {
            QCoreApplication::processEvents();
            during = h.page()->contentState();
            message = dialog.findChild<QLabel*>(QStringLiteral("promptMessage"))->text();
            dialog.findChild<QPushButton*>(QStringLiteral("promptConfirm"))->click();
        });
        promptDeleteCanvasWorkspace(h.state(), h.pane(), spaceId, QStringLiteral("默认"));
        Harness::settle();
        QCOMPARE(during, QStringLiteral("dialog"));
        QCOMPARE(message, QStringLiteral("删除“默认”后，其中的画布文件也会一起移除。"));
        QCOMPARE(h.toast(), QStringLiteral("至少需要保留一个画布空间。"));
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));

        // A failing rename is shown, not swallowed.
        const CanvasFile first = h.controller.state().canvasWorkspaces.first().canvases.first();
        QVERIFY(QDir(h.fx.rootFile(QStringLiteral("canvases"))).removeRecursively());
        h.fx.write(QStringLiteral("canvases"), "not a folder");
        answerText(QStringLiteral("新名字"));
        promptRenameCanvas(h.state(), h.pane(), first.id, first.name);
        Harness::settle();
        QVERIFY2(h.toast().startsWith(QStringLiteral("重命名画布失败：")), qPrintable(h.toast()));
        duplicateCanvasNow(h.state(), h.pane(), first.id);
        QVERIFY2(h.toast().startsWith(QStringLiteral("复制画布失败：")), qPrintable(h.toast()));
    }

    // The space dialogs are 420 wide and ask for a "标题"; the rename one starts with the name
    // selected.
    void spaceDialogsAskForATitle() {
        Harness h;
        QTRY_VERIFY(h.pane());
        const CanvasWorkspace space = h.controller.state().canvasWorkspaces.first();
        struct Seen {
            int width = 0;
            QString label;
            QString selected;
        };
        const auto look = [](Seen& seen) {
            DialogTestHook::answerNextDialog([&seen](QDialog& dialog) {
                dialog.adjustSize();
                seen.width = dialog.width();
                for (QLabel* label : dialog.findChildren<QLabel*>()) {
                    if (label->objectName() != QStringLiteral("promptHeading")) {
                        seen.label = label->text();
                    }
                }
                seen.selected = dialog.findChild<QLineEdit*>()->selectedText();
                dialog.reject();
            });
        };
        Seen created;
        look(created);
        promptCreateCanvasWorkspace(h.state(), h.pane());
        Harness::settle();
        Seen renamed;
        look(renamed);
        promptRenameCanvasWorkspace(h.state(), h.pane(), space.id, space.name);
        Harness::settle();
        Seen drawing;
        look(drawing);
        promptCreateCanvas(h.state(), h.pane(), space.id);
        Harness::settle();
        QCOMPARE(created.width, 420);
        QCOMPARE(renamed.width, 420);
        QCOMPARE(created.label, QStringLiteral("标题"));
        QCOMPARE(renamed.selected, space.name);
        QCOMPARE(drawing.label, QStringLiteral("画布名称"));
        QVERIFY(drawing.width != 420);
    }

    // A drawing whose file cannot be read says so and where it is; starting over keeps the file
    // as a copy and says where.
    void aDamagedDrawingIsShownAsDamaged() {
        Harness h;
        QTRY_VERIFY(h.page());
        CanvasesModule::of(h.state()).setEditorVisible(true);
        const CanvasFile first = h.controller.state().canvasWorkspaces.first().canvases.first();
        h.fx.write(first.relativePath, "{\"elements\": [");
        h.controller.reloadCanvasesFromStorage(std::nullopt, first.id, true);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("damaged"));
        // The whole path, on a line of its own, and where the copy goes.
        const QStringList lines =
            h.page()->findChild<QLabel*>(QStringLiteral("canvasesDamagedText"))->text().split(u'\n');
        QVERIFY2(lines.contains(first.relativePath), qPrintable(lines.join(u'|')));
        QVERIFY2(lines.contains(first.relativePath + QStringLiteral(".broken-<日期-时间>")), qPrintable(lines.join(u'|')));
        h.page()->findChild<QAbstractButton*>(QStringLiteral("canvasesStartOver"))->click();
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        const QString prefix = QStringLiteral("已重新开始，损坏的原文件保留在：");
        QVERIFY2(h.toast().startsWith(prefix), qPrintable(h.toast()));
        QCOMPARE(h.fx.read(h.toast().mid(prefix.size())), QByteArray("{\"elements\": ["));
    }

    // Wrapped texts centred on the page get the height of every line they wrap into, at the
    // narrowest window and a wide one: the editor card's hint and a damaged drawing's notice
    // with its whole path.
    void centredTextsShowEveryLine_data() {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("damaged");
        QTest::newRow("card at 960") << 960 << false;
        QTest::newRow("card at 1440") << 1440 << false;
        QTest::newRow("damaged at 960") << 960 << true;
        QTest::newRow("damaged at 1440") << 1440 << true;
    }
    void centredTextsShowEveryLine() {
        QFETCH(int, width);
        QFETCH(bool, damaged);
        Harness h;
        QTRY_VERIFY(h.page());
        h.shell->resize(width, 800);
        const CanvasFile first = h.controller.state().canvasWorkspaces.first().canvases.first();
        QLabel* label = nullptr;
        if (damaged) {
            CanvasesModule::of(h.state()).setEditorVisible(true);
            h.controller.canvases().renameCanvas(
                first.id, QStringLiteral("一张名字很长的画布，用来看损坏提示能否完整显示它的路径和副本位置"));
            const CanvasFile renamed = h.controller.canvases().findCanvasLocation(first.id)->canvas;
            h.fx.write(renamed.relativePath, "{\"elements\": [");
            h.controller.reloadCanvasesFromStorage(std::nullopt, first.id, true);
            QTRY_COMPARE(h.page()->contentState(), QStringLiteral("damaged"));
            label = h.page()->findChild<QLabel*>(QStringLiteral("canvasesDamagedText"));
            QVERIFY(label->text().contains(renamed.relativePath));
        } else {
            QTRY_COMPARE(h.page()->contentState(), QStringLiteral("hidden"));
            label = h.page()->findChild<QLabel*>(QStringLiteral("canvasesEditorHint"));
        }
        QVERIFY(label);
        QTRY_VERIFY(label->isVisible() && label->width() > 0);
        QCoreApplication::processEvents();
        QVERIFY2(label->height() >= label->heightForWidth(label->width()),
                 qPrintable(QStringLiteral("%1 px wide, %2 px high, needs %3")
                                .arg(label->width())
                                .arg(label->height())
                                .arg(label->heightForWidth(label->width()))));
    }

    // Quitting right after a stroke keeps it: as the shell goes, the editor's page hands over
    // what it still held, and that and what it posted just before reach the files while no turn
    // of the event loop is left.
    void anEditPendingAtTheEndIsSaved() {
        Harness h;
        QTRY_VERIFY(h.page());
        CanvasesModule::of(h.state()).setEditorVisible(true);
        QTRY_COMPARE(h.page()->contentState(), QStringLiteral("editor"));
        QTRY_VERIFY(h.page()->editor());
        const QList<CanvasFile> canvases = h.controller.state().canvasWorkspaces.first().canvases;
        QVERIFY(canvases.size() >= 2);
        const CanvasFile shown = canvases.first();
        const CanvasFile left = canvases.at(1);
        QCOMPARE(h.page()->editor()->canvasId(), shown.id);
        const auto edit = [](const CanvasFile& canvas, const QString& elementId) {
            return QStringLiteral(R"({"type":"sceneChanged","canvasId":"%1","scene":{"type":"excalidraw","version":2,)"
                                  R"("elements":[{"id":"%2","type":"rectangle","x":1,"y":2,"width":3,"height":4}]}})")
                .arg(canvas.id, elementId);
        };
        const auto reset = qScopeGuard([] {
            NullView::postedOnFlush().clear();
            NullView::pendingOnFlush().reset();
        });
        NullView::postedOnFlush() = {edit(left, QStringLiteral("posted-just-before"))};
        NullView::pendingOnFlush() = edit(shown, QStringLiteral("pending-at-the-end"));

        h.shell.reset();
        const QByteArray shownFile = h.fx.read(shown.relativePath);
        const QByteArray leftFile = h.fx.read(left.relativePath);
        QVERIFY2(shownFile.contains("pending-at-the-end"), shownFile.constData());
        QVERIFY2(leftFile.contains("posted-just-before"), leftFile.constData());
    }

    // Where the page answers only through the event loop, a quit waits for its answer first.
    void anEditHandedOverThroughTheLoopIsSavedBeforeTheEnd() {
        Harness h;
        QTRY_VERIFY(h.page());
        CanvasesModule::of(h.state()).setEditorVisible(true);
        QTRY_VERIFY(h.page()->editor());
        const CanvasFile shown = h.controller.state().canvasWorkspaces.first().canvases.first();
        QTRY_COMPARE(h.page()->editor()->canvasId(), shown.id);
        const auto reset = qScopeGuard([] {
            NullView::answersLater() = false;
            NullView::pendingOnFlush().reset();
        });
        NullView::answersLater() = true;
        NullView::pendingOnFlush() =
            QStringLiteral(R"({"type":"sceneChanged","canvasId":"%1","scene":{"type":"excalidraw","version":2,)"
                           R"("elements":[{"id":"held-back","type":"rectangle","x":1,"y":2,"width":3,"height":4}]}})")
                .arg(shown.id);
        bool done = false;
        h.state().flushPendingEditsThen([&done] { done = true; });
        QVERIFY(!done);
        QTRY_VERIFY(done);
        QVERIFY(h.fx.read(shown.relativePath).contains("held-back"));
    }

    void duplicateAddsTheCopyAsCurrent() {
        Harness h;
        QTRY_VERIFY(h.pane());
        CanvasesModule::of(h.state()).setEditorVisible(true);
        const CanvasFile first = h.controller.state().canvasWorkspaces.first().canvases.first();
        duplicateCanvasNow(h.state(), h.pane(), first.id);
        const CanvasWorkspace& space = h.controller.state().canvasWorkspaces.first();
        QCOMPARE(space.canvases.last().name, first.name + QStringLiteral(" Copy"));
        QCOMPARE(h.controller.state().activeCanvasId, space.canvases.last().id);
        QTRY_VERIFY(h.page()->editor());
        QTRY_COMPARE(h.page()->editor()->canvasId(), space.canvases.last().id);
    }
};

QTEST_MAIN(TestCanvasesPage)
#include "test_canvases_page.moc"
