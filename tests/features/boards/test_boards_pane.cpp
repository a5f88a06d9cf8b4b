// ctest-labels: ui
#include "shell/kit/selection_tiles.h"
#include "support/ui_harness.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/boards_pane.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QStackedWidget>
#include <QToolButton>

using namespace vantory;
using namespace vantory::test;

namespace {

// The tests depend on these exact counts: s1 holds two boards, so it still has one after b2 is
// dragged away; s3 holds none, so an arriving board is its boards[0]. The order s1, s2, s3 is the
// baseline for the reorder and delete checks.
QList<TaskWorkspace> threeSpaces() {
    return {makeSpace("s1", {makeBoard("b1"), makeBoard("b2")}), makeSpace("s2", {makeBoard("b3")}),
            makeSpace("s3", {})};
}

// Puts a standalone BoardsPane on top of the harness state, without going through the shell's own
// pane. Tests act on the pane or its rows, call refresh() and then compare both the stored data
// and what the rows show.
struct PaneHarness : UiHarness {
    explicit PaneHarness(const QList<TaskWorkspace>& spaces) : UiHarness(spaces) {
        pane = std::make_unique<BoardsPane>(state());
        pane->resize(232, 700);
        pane->show();
        // The pane is exposed before the first refresh, so its rows are created on a pane that is
        // already visible. The selectionProgress checks in listsSpaces need that order.
        QVERIFY(QTest::qWaitForWindowExposed(pane.get()));
        refresh();
    }
    // Must run after each change a test makes and before it reads the rows again. It settles the
    // harness first, so that the pane is given the resulting data, then processes events so
    // pending layout work is done before row geometry is read.
    void refresh() {
        settle();
        pane->refresh(data());
        QCoreApplication::processEvents();
    }
    QStringList rowIds() const {
        QStringList ids;
        for (BoardsPaneRow* row : pane->rows()) {
            ids.append(row->spaceId());
        }
        return ids;
    }
    // Matches the visible menu text exactly and returns null when no action has it. The space must
    // have a row, because the result of rowFor is used unchecked.
    QAction* menuAction(const QString& spaceId, const QString& text) const {
        for (QAction* action : pane->rowFor(spaceId)->tile()->menu()->actions()) {
            if (action->text() == text) {
                return action;
            }
        }
        return nullptr;
    }
    // Presses a row's handle, drags it so that its centre lands at `centreY` of the list and
    // releases it there.
    void dragRow(const QString& spaceId, int centreY) {
        BoardsPaneRow* row = pane->rowFor(spaceId);
        QWidget* handle = row->dragHandle();
        QWidget* list = row->parentWidget();
        const QPoint grab = handle->rect().center();
        const QPoint grabInList = handle->mapTo(list, grab);
        // The pointer holds the handle, not the row's centre, so the gap between the two is taken
        // off the target. With a row centre at 100 and a grab at 96 the gap is 4; for a centreY of
        // 300 the pointer goes to 296, which moves the centre by 200.
        const int offsetToCentre = row->geometry().center().y() - grabInList.y();
        const auto send = [&](QEvent::Type type, const QPoint& inList, Qt::MouseButtons buttons) {
            // Mapped anew for every event, because the handle's place in the list may change while
            // its row is being dragged. Positions are therefore kept in list coordinates and
            // turned into handle coordinates only on sending.
            const QPointF local = handle->mapFrom(list, inList);
            // Qt reports no causing button for a move; the held button appears only in `buttons`.
            // For the release it is the reverse: the left button is the cause and is no longer
            // held.
            QMouseEvent event(type, local, handle->mapToGlobal(local), type == QEvent::MouseMove ? Qt::NoButton
                                                                                              : Qt::LeftButton,
                              buttons, Qt::NoModifier);
            QCoreApplication::sendEvent(handle, &event);
        };
        send(QEvent::MouseButtonPress, grabInList, Qt::LeftButton);
        const QPoint target(grabInList.x(), centreY - offsetToCentre);
        // A halfway step makes the drag arrive in two moves instead of one jump from press to
        // target.
        send(QEvent::MouseMove, (grabInList + target) / 2, Qt::LeftButton);
        send(QEvent::MouseMove, target, Qt::LeftButton);
        send(QEvent::MouseButtonRelease, target, Qt::NoButton);
        refresh();
    }

    // Being a member of the derived struct, the pane is destroyed before the UiHarness base whose
    // state it was built on.
    std::unique_ptr<BoardsPane> pane;
};

}  // namespace

// Each test builds its own harness, so reordering, renaming or deleting spaces in one leaves the
// others unaffected.
class TestBoardsPane : public QObject {
    Q_OBJECT

private slots:
    void listsSpaces() {
        PaneHarness h(threeSpaces());
        QCOMPARE(h.pane->countLabel()->text(), QStringLiteral("3 个空间"));
        QCOMPARE(h.rowIds(), QStringList({"s1", "s2", "s3"}));
        QCOMPARE(h.pane->rowFor("s1")->tile()->title(), QStringLiteral("空间 s1"));
        QCOMPARE(h.pane->rowFor("s1")->tile()->subtitle(), QStringLiteral("2 个看板"));
        QCOMPARE(h.pane->rowFor("s3")->tile()->subtitle(), QStringLiteral("0 个看板"));
        QVERIFY(h.pane->rowFor("s1")->tile()->isSelected());
        QVERIFY(!h.pane->rowFor("s2")->tile()->isSelected());
        // New rows on a shown pane take their look at once: no fade repaints the pane after it opens.
        QCOMPARE(h.pane->rowFor("s1")->tile()->selectionProgress(), 1.0);
        QCOMPARE(h.pane->rowFor("s2")->tile()->selectionProgress(), 0.0);

        // A tap selects the space; the pane follows the state.
        BoardsPaneRow* row = h.pane->rowFor("s2");
        QTest::mouseClick(row->tile(), Qt::LeftButton, {}, QPoint(row->tile()->width() / 2, 20));
        QCOMPARE(h.data().activeWorkspaceId, QStringLiteral("s2"));
        // The click has already changed the active space in the data; the tiles are compared only
        // after the pane has been handed that data.
        h.refresh();
        QVERIFY(h.pane->rowFor("s2")->tile()->isSelected());
        QVERIFY(!h.pane->rowFor("s1")->tile()->isSelected());
        QCOMPARE(h.pane->rowFor("s2"), row);  // rows are kept while the list is the same

        PaneHarness one({makeSpace("only", {})});
        QCOMPARE(one.pane->countLabel()->text(), QStringLiteral("1 个空间"));
    }

    void reordersByHandle_data() {
        QTest::addColumn<QString>("moved");
        QTest::addColumn<bool>("toEnd");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("first to the end") << "s1" << true << QStringList({"s2", "s3", "s1"});
        QTest::newRow("last to the top") << "s3" << false << QStringList({"s3", "s1", "s2"});
    }
    void reordersByHandle() {
        QFETCH(QString, moved);
        QFETCH(bool, toEnd);
        QFETCH(QStringList, expected);
        PaneHarness h(threeSpaces());
        const QList<BoardsPaneRow*> rows = h.pane->rows();
        // Both targets lie outside the rows, 10 below the last or 5 above the first, so the
        // dragged centre passes every other row whatever the row height.
        const int target = toEnd ? rows.last()->geometry().bottom() + 10 : rows.first()->geometry().top() - 5;
        h.dragRow(moved, target);
        QStringList order;
        for (const TaskWorkspace& space : h.data().workspaces) {
            order.append(space.id);
        }
        QCOMPARE(order, expected);
        QCOMPARE(h.rowIds(), expected);
        // The release must also end the drag in the shared state, not just store the new order.
        QVERIFY(!h.state().isDragging());
    }

    void menuRenamesAndDeletes() {
        PaneHarness h(threeSpaces());
        // The answer is registered before the action is triggered, since triggering is what opens
        // the dialog.
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("重命名空间"));
            setLine(d, "workspace-name", QStringLiteral("新名字"));
            click(d, "promptConfirm");
        });
        QAction* rename = h.menuAction("s2", QStringLiteral("编辑"));
        QVERIFY(rename);
        rename->trigger();
        h.refresh();
        QCOMPARE(h.pane->rowFor("s2")->tile()->title(), QStringLiteral("新名字"));

        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("删除空间"));
            click(d, "promptConfirm");
        });
        h.menuAction("s3", QStringLiteral("删除"))->trigger();
        h.refresh();
        QCOMPARE(h.rowIds(), QStringList({"s1", "s2"}));
        QCOMPARE(h.pane->countLabel()->text(), QStringLiteral("2 个空间"));
    }

    // The dialog is confirmed here, so the refusal has to come from the deletion itself: the row
    // stays and a toast gives the reason.
    void deletingTheOnlySpaceIsRefused() {
        PaneHarness h({makeSpace("only", {makeBoard("b1")})});
        answerNext<QDialog>([](QDialog& d) { click(d, "promptConfirm"); });
        h.menuAction("only", QStringLiteral("删除"))->trigger();
        h.refresh();
        QCOMPARE(h.rowIds(), QStringList({"only"}));
        QCOMPARE(h.toast(), QStringLiteral("至少需要保留一个空间。"));
    }

    void createButtonOpensSpaceDialog() {
        PaneHarness h(threeSpaces());
        QCOMPARE(h.pane->createButton()->text(), QStringLiteral("新建空间"));
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建空间"));
            setLine(d, "workspace-name", QStringLiteral("第四个"));
            click(d, "promptConfirm");
        });
        h.pane->createButton()->click();
        h.refresh();
        QCOMPARE(h.pane->rows().size(), 4);
        QCOMPARE(h.pane->rows().last()->tile()->title(), QStringLiteral("第四个"));
    }

    // The payload is always b2 from s1, so s1 as target means dropping a board on the space it
    // already belongs to.
    void takesBoardFromAnotherSpace_data() {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("own space") << "s1" << false;
        QTest::newRow("other space") << "s3" << true;
    }
    void takesBoardFromAnotherSpace() {
        QFETCH(QString, target);
        QFETCH(bool, accepted);
        PaneHarness h(threeSpaces());
        BoardsPaneRow* row = h.pane->rowFor(target);
        const QPoint at = row->rect().center();
        // The drag events only point at the mime data, so this owner has to outlive both of them.
        std::unique_ptr<QMimeData> payload(encodeDraggedBoard({.sourceSpaceId = "s1", .boardId = "b2"}, QPoint(5, 5)));

        QDragEnterEvent enter(at, Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        QCOMPARE(enter.isAccepted(), accepted);
        QCOMPARE(row->isDropHovered(), accepted);
        if (accepted) {
            // The highlight is animated, so its end value is polled for instead of being read
            // once.
            QTRY_COMPARE(row->highlightProgress(), 1.0);
        }
        // Sent in the refused case too, to show that a drop on the board's own space moves
        // nothing: s1 keeps 2 boards and s3 keeps 0. When accepted, both end with 1.
        QDropEvent drop(QPointF(at), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &drop);
        QVERIFY(!row->isDropHovered());
        h.refresh();
        QCOMPARE(h.space("s1")->boards.size(), accepted ? 1 : 2);
        QCOMPARE(h.space("s3")->boards.size(), accepted ? 1 : 0);
        if (accepted) {
            QCOMPARE(h.space("s3")->boards[0].id, QStringLiteral("b2"));
            QCOMPARE(h.pane->rowFor("s3")->tile()->subtitle(), QStringLiteral("1 个看板"));
        }
    }

    void paneScreenshot() {
        const QByteArray dir = qgetenv("VANTORY_SCREENSHOT_DIR");
        if (dir.isEmpty()) {
            QSKIP("set VANTORY_SCREENSHOT_DIR to keep a picture of the pane");
        }
        PaneHarness h(threeSpaces());
        std::unique_ptr<QMimeData> payload(encodeDraggedBoard({.sourceSpaceId = "s1", .boardId = "b2"}, QPoint()));
        BoardsPaneRow* row = h.pane->rowFor("s2");
        QDragEnterEvent enter(row->rect().center(), Qt::MoveAction, payload.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(row, &enter);
        // Waits for the full highlight so that the picture does not catch the row in mid-fade.
        QTRY_COMPARE(row->highlightProgress(), 1.0);
        // Saving does not create the directory, so the test fails if the given one does not exist.
        QVERIFY(h.pane->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/boards_pane.png")));
    }

    // Uses the plain UiHarness because the pane under test is the one the shell puts up itself;
    // its three rows must appear without a refresh call from the test.
    void shellShowsPaneOnBoardsRoute() {
        UiHarness h(threeSpaces());
        h.controller.setRoute(WorkspaceRoute::boards);
        h.settle();
        auto* box = h.shell->findChild<QStackedWidget*>("shellMiddlePane");
        QVERIFY(box);
        // The cast gives null if the current page is some other widget, so the next check proves
        // that the route selected the boards pane.
        auto* pane = qobject_cast<BoardsPane*>(box->currentWidget());
        QVERIFY(pane);
        // The same width PaneHarness gives its standalone pane, so those tests run at the size
        // used in the shell.
        QCOMPARE(box->width(), 232);
        QCOMPARE(pane->rows().size(), 3);
    }
};

QTEST_MAIN(TestBoardsPane)
#include "test_boards_pane.moc"
