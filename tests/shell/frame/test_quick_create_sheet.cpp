// ctest-labels: ui
#include "shell/frame/overview_dashboard.h"
#include "shell/kit/quick_create_sheet.h"
#include "support/ui_harness.h"
#include "features/boards/presentation/task_editor_dialog.h"

#include <QSignalSpy>

using namespace vantory;
using namespace vantory::test;

namespace {

// Drives the quick-create sheet through the shell: a test builds a UiHarness from made-up spaces,
// clicks the overview's button, picks a tile or closes the sheet, and checks the resulting state.
// Widgets are looked up by object name and tiles by icon name, so the tests depend on those
// strings. A test that expects a dialog hands its answer to answerNext before clicking the tile. A
// tile's action runs after the click returns, so h.settle() comes before the outcome is checked.
// The closing tests compare the workspaces and the current dialog to show that nothing was
// started.
QuickCreateActionButton* tile(QuickCreateSheet& sheet, const char* icon) { return sheet.tile(QLatin1String(icon)); }

// Gives null once the sheet has left the shell's object tree, which is what the tests poll for
// after it closes.
QuickCreateSheet* sheetOf(UiHarness& h) { return h.shell->findChild<QuickCreateSheet*>("quickCreateSheet"); }

// Clicks the overview's quick-create button; the sheet opens inside the shell at once.
QuickCreateSheet* openSheet(UiHarness& h) {
    // A missing or hidden button yields null rather than a failed check, because QVERIFY returns
    // without a value and cannot be used in a function that returns a pointer. Callers verify the
    // result instead.
    auto* button = h.shell->findChild<ToneButton*>("quickCreateButton");
    if (!button || !button->isVisible()) {
        return nullptr;
    }
    button->click();
    return sheetOf(h);
}

}  // namespace

class TestQuickCreateSheet : public QObject {
    Q_OBJECT

private slots:
    void tilesNameTheirTargets() {
        // Only s2 has a board, while s1 is the current space. The task tile must still say that
        // there is no board, which shows that it looks at the current space alone.
        UiHarness h({makeSpace("s1", {}), makeSpace("s2", {makeBoard("b1")})});
        // The active folder lies one level down, so its label has to be built from the parent
        // link: notes/a/b gives "项目 / 会议", outermost folder first. The empty canvas list makes the
        // canvas tile offer to create a canvas space.
        h.controller.setState(h.data().copyWith({
            .activeFolderId = QStringLiteral("notes/a/b"),
            .folders = QList<NoteFolder>{{.id = QStringLiteral("notes/a"), .name = QStringLiteral("项目")},
                                         {.id = QStringLiteral("notes/a/b"), .name = QStringLiteral("会议"),
                                          .parentId = QStringLiteral("notes/a")}},
            .canvasWorkspaces = QList<CanvasWorkspace>{},
        }));
        h.settle();
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        QStringList titles;
        QStringList subtitles;
        // The texts are copied out now because the buttons go away with the sheet, before the
        // lists are compared.
        for (auto* button : sheet->tiles()) {
            titles.append(button->title());
            subtitles.append(button->subtitle());
            QCOMPARE(button->width(), 168);
        }
        // A sheet inside the main window, not a window of its own, covering the whole shell.
        QVERIFY(!sheet->isWindow());
        QCOMPARE(sheet->window(), h.shell->window());
        QCOMPARE(sheet->geometry(), h.shell->rect());
        // QRect::bottom() is top + height - 1 on both sides, so equal values mean that the panel
        // touches the sheet's lower edge.
        QCOMPARE(sheet->panel()->geometry().bottom(), sheet->rect().bottom());
        // A picture is written only when the variable names a directory; ordinary runs leave no
        // file behind.
        const QByteArray dir = qgetenv("VANTORY_SCREENSHOT_DIR");
        if (!dir.isEmpty()) {
            h.shell->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/quick_create.png"));
        }
        sheet->dismiss();
        h.settle();
        // The sheet may outlive dismiss() for a few event-loop turns, so its removal is polled
        // rather than checked once.
        QTRY_VERIFY(!sheetOf(h));
        QCOMPARE(titles, QStringList({"新建任务", "新建看板", "新建笔记", "新建目录", "新建日程", "新建画布",
                                      "新建导航链接"}));
        // The comparison covers the first six subtitles and leaves out the one on the link tile.
        // The note and folder tiles share a label since both target the active folder.
        QCOMPARE(subtitles.mid(0, 6), QStringList({"当前空间还没有看板", "空间 s1", "项目 / 会议", "项目 / 会议",
                                                   "默认从今天开始", "新建画布空间"}));
        // Dismissing the sheet starts nothing.
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    // Covers the label's three edge cases: a folder that is its own parent is named once, and both
    // the root id and an unknown id give the root label.
    void rootFolderLabels() {
        WorkspaceState state;
        state.folders = {{.id = QStringLiteral("x"), .name = QStringLiteral("X"), .parentId = QStringLiteral("x")}};
        // A parent loop in damaged data still ends.
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("x")), QStringLiteral("X"));
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("__notes_root__")), QStringLiteral("笔记根目录"));
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("gone")), QStringLiteral("笔记根目录"));
    }

    void taskTileCreatesTask() {
        UiHarness h({makeSpace("s1", {makeBoard("b1"), makeBoard("b2")})});
        // With two boards in the space, the editor must come up with the first one, b1, selected.
        // Accepting it unchanged is what puts the task into boards[0].
        answerNext<TaskEditorDialog>([](TaskEditorDialog& editor) {
            QCOMPARE(editor.windowTitle(), QStringLiteral("新建任务"));
            QCOMPARE(editor.selectedBoardId(), QStringLiteral("b1"));
            editor.titleField()->setText(QStringLiteral("快速任务"));
            editor.accept();
        });
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        QCOMPARE(tile(*sheet, "add_task")->subtitle(), QStringLiteral("空间 s1"));
        tile(*sheet, "add_task")->click();
        // The sheet hides during the click itself, before h.settle() lets the editor open, so the
        // two are not on screen together.
        QVERIFY(sheet->isHidden());
        h.settle();
        QCOMPARE(h.space("s1")->boards[0].tasks.size(), 1);
        QCOMPARE(h.space("s1")->boards[0].tasks[0].title, QStringLiteral("快速任务"));
    }

    void boardTileCreatesBoard() {
        // Two empty spaces show where the board goes: s1, the current one, gains it and s2 stays
        // at zero.
        UiHarness h({makeSpace("s1", {}), makeSpace("s2", {})});
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建看板"));
            setLine(d, "board-name", QStringLiteral("快速看板"));
            click(d, "promptConfirm");
        });
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        tile(*sheet, "view_kanban")->click();
        h.settle();
        QCOMPARE(h.space("s1")->boards.size(), 1);
        QCOMPARE(h.space("s1")->boards[0].name, QStringLiteral("快速看板"));
        QCOMPARE(h.space("s2")->boards.size(), 0);
    }

    // No answer is registered because no dialog may open: without a board to hold the task, the
    // tile ends in a toast.
    void taskTileWithoutBoardToasts() {
        UiHarness h({makeSpace("s1", {})});
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        tile(*sheet, "add_task")->click();
        h.settle();
        QCOMPARE(h.toast(), QStringLiteral("请先在当前空间中创建一个看板。"));
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    void disposedShellStartsNothing() {
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        // The click only schedules the action. Disposing of the state before h.settle() hits the
        // gap between the two, and the pending action has to notice and open nothing.
        tile(*sheet, "view_kanban")->click();
        h.state().dispose();  // a data-root switch between the tap and the action
        h.settle();
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    // A click on the dimmed backdrop or Escape closes the sheet and starts nothing; a click on
    // the panel between the tiles keeps it open.
    void backdropAndEscapeClose_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("backdrop") << QStringLiteral("backdrop");
        QTest::newRow("escape") << QStringLiteral("escape");
        // With the focus on a tile the key event goes to the tile first, so this row checks that
        // Escape still gets through to the sheet.
        QTest::newRow("escape on a tile") << QStringLiteral("escapeOnTile");
    }
    void backdropAndEscapeClose() {
        QFETCH(QString, how);
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        // A copy by value, unaffected by later state changes, so the comparison at the end would
        // reveal any edit to the workspaces.
        const QList<TaskWorkspace> before = h.data().workspaces;
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        QSignalSpy closed(sheet, &QuickCreateSheet::closed);
        // The point is 4 pixels in from the panel's top right corner, beside the tiles. Were such
        // a click taken for the backdrop, the sheet would close under a user who just missed a
        // tile.
        QTest::mouseClick(sheet->panel(), Qt::LeftButton, {}, QPoint(sheet->panel()->width() - 4, 4));
        QCOMPARE(closed.count(), 0);
        if (how == u"backdrop") {
            // The panel sits at the bottom, so a point 10 pixels below the sheet's top edge falls
            // on the backdrop.
            QTest::mouseClick(sheet, Qt::LeftButton, {}, QPoint(sheet->width() / 2, 10));
        } else if (how == u"escape") {
            QTest::keyClick(sheet, Qt::Key_Escape);
        } else {
            tile(*sheet, "add_task")->setFocus();
            QTest::keyClick(tile(*sheet, "add_task"), Qt::Key_Escape);
        }
        // Checked before h.settle(): the signal must come during the click or key press, and once
        // only.
        QCOMPARE(closed.count(), 1);
        h.settle();
        QTRY_VERIFY(!sheetOf(h));
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
        QVERIFY(h.data().workspaces == before);
    }

    // The sheet is modal for the keyboard too: Tab and Shift+Tab go round its tiles, never to
    // what lies under the backdrop, and Enter or Space on a tile chooses it.
    void keyboardStaysInsideTheSheet_data() {
        QTest::addColumn<int>("key");
        QTest::newRow("tab") << int(Qt::Key_Tab);
        QTest::newRow("backtab") << int(Qt::Key_Backtab);
    }
    void keyboardStaysInsideTheSheet() {
        QFETCH(int, key);
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        const QList<QuickCreateActionButton*> tiles = sheet->tiles();
        QSet<QWidget*> reached;
        // Two full rounds and two steps more, so the wrap from last tile to first is crossed in
        // either direction. Seven tiles make 16 key presses.
        for (int i = 0; i < 2 * tiles.size() + 2; ++i) {
            QWidget* focus = QApplication::focusWidget();
            QVERIFY(focus);
            QTest::keyClick(focus, Qt::Key(key));
            focus = QApplication::focusWidget();
            QVERIFY2(focus == sheet || sheet->isAncestorOf(focus), qPrintable(focus->objectName()));
            reached.insert(focus);
        }
        // Staying inside is not enough: a focus stuck on one tile would pass the loop above, so
        // every tile must also have been visited.
        for (QuickCreateActionButton* button : tiles) {
            QVERIFY2(reached.contains(button), qPrintable(button->title()));
        }
    }

    void enterOrSpaceOnATileChoosesIt_data() {
        QTest::addColumn<int>("key");
        // Qt reports the main Return key and the keypad's Enter as different keys, hence a row for
        // both.
        QTest::newRow("return") << int(Qt::Key_Return);
        QTest::newRow("enter") << int(Qt::Key_Enter);
        QTest::newRow("space") << int(Qt::Key_Space);
    }
    void enterOrSpaceOnATileChoosesIt() {
        QFETCH(int, key);
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建看板"));
            setLine(d, "board-name", QStringLiteral("键盘看板"));
            click(d, "promptConfirm");
        });
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        QSignalSpy closed(sheet, &QuickCreateSheet::closed);
        QuickCreateActionButton* board = tile(*sheet, "view_kanban");
        board->setFocus(Qt::TabFocusReason);
        QTest::keyClick(board, Qt::Key(key));
        // Choosing a tile closes the sheet too, and closed fires once, before the board dialog is
        // answered.
        QCOMPARE(closed.count(), 1);
        h.settle();
        // The space starts with b1, so the new board is appended as the second entry.
        QCOMPARE(h.space("s1")->boards.size(), 2);
        QCOMPARE(h.space("s1")->boards[1].name, QStringLiteral("键盘看板"));
    }

    // Escape closes the sheet wherever the focus is in the window; a widget under the backdrop
    // that takes the focus hands it back to the sheet.
    void escapeClosesFromAnywhereInTheWindow() {
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        const QList<TaskWorkspace> before = h.data().workspaces;
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        QSignalSpy closed(sheet, &QuickCreateSheet::closed);
        auto* under = h.shell->findChild<ToneButton*>("quickCreateButton");
        QVERIFY(under);
        // Takes the focus from code, not by Tab, so the sheet has to react to the focus change
        // itself; the key handling tested above plays no part.
        under->setFocus(Qt::OtherFocusReason);
        QWidget* focus = QApplication::focusWidget();
        QVERIFY(focus == sheet || sheet->isAncestorOf(focus));
        QCOMPARE(closed.count(), 0);

        // QTest delivers the key to the named widget whatever has the focus, which is how this
        // case is reached at all.
        QTest::keyClick(under, Qt::Key_Escape);  // a key that reaches a widget under the backdrop all the same
        QCOMPARE(closed.count(), 1);
        h.settle();
        QTRY_VERIFY(!sheetOf(h));
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
        QVERIFY(h.data().workspaces == before);
    }

    // The sheet follows the window's size while it is open.
    void followsTheShellSize() {
        UiHarness h({makeSpace("s1", {makeBoard("b1")})});
        QuickCreateSheet* sheet = openSheet(h);
        QVERIFY(sheet);
        h.shell->resize(1000, 700);
        // Polled because the sheet may take up the new size only after further events.
        QTRY_COMPARE(sheet->geometry(), h.shell->rect());
        // Tiles wrap to the narrower width without leaving the panel.
        for (auto* button : sheet->tiles()) {
            // Maps the tile's right edge into the sheet's coordinates, as a tile's own position is
            // relative to its parent.
            QVERIFY(button->mapTo(sheet, QPoint(button->width(), 0)).x() <= sheet->width());
        }
    }
};

QTEST_MAIN(TestQuickCreateSheet)
#include "test_quick_create_sheet.moc"
