// ctest-labels: ui
#include "app/overview_dashboard.h"
#include "app/quick_create_sheet.h"
#include "features/boards/boards_ui_harness.h"
#include "features/boards/presentation/task_editor_dialog.h"

using namespace vantory;
using namespace vantory::test;

namespace {

QuickCreateActionButton* tile(QDialog& sheet, const char* icon) {
    return sheet.findChild<QuickCreateActionButton*>(QStringLiteral("quickCreateTile-") + QLatin1String(icon));
}

void openSheet(BoardsHarness& h) {
    auto* button = h.shell->findChild<ToneButton*>("quickCreateButton");
    QVERIFY(button);
    QVERIFY(button->isVisible());
    button->click();
}

}  // namespace

class TestQuickCreateSheet : public QObject {
    Q_OBJECT

private slots:
    void tilesNameTheirTargets() {
        BoardsHarness h({makeSpace("s1", {}), makeSpace("s2", {makeBoard("b1")})});
        h.controller.setState(h.data().copyWith({
            .activeFolderId = QStringLiteral("notes/a/b"),
            .folders = QList<NoteFolder>{{.id = QStringLiteral("notes/a"), .name = QStringLiteral("项目")},
                                         {.id = QStringLiteral("notes/a/b"), .name = QStringLiteral("会议"),
                                          .parentId = QStringLiteral("notes/a")}},
            .canvasWorkspaces = QList<CanvasWorkspace>{},
        }));
        QStringList titles;
        QStringList subtitles;
        answerNext<QDialog>([&](QDialog& sheet) {
            QCOMPARE(sheet.objectName(), QStringLiteral("quickCreateSheet"));
            for (auto* button : sheet.findChildren<QuickCreateActionButton*>()) {
                titles.append(button->title());
                subtitles.append(button->subtitle());
                QCOMPARE(button->width(), 168);
            }
            const QByteArray dir = qgetenv("VANTORY_SCREENSHOT_DIR");
            if (!dir.isEmpty()) {
                sheet.grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/quick_create.png"));
            }
            sheet.reject();
        });
        openSheet(h);
        h.settle();
        QCOMPARE(titles, QStringList({"新建任务", "新建看板", "新建笔记", "新建目录", "新建日程", "新建画布",
                                      "新建导航链接"}));
        QCOMPARE(subtitles.mid(0, 6), QStringList({"当前空间还没有看板", "空间 s1", "项目 / 会议", "项目 / 会议",
                                                   "默认从今天开始", "新建画布空间"}));
        // Dismissing the sheet starts nothing.
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    void rootFolderLabels() {
        WorkspaceState state;
        state.folders = {{.id = QStringLiteral("x"), .name = QStringLiteral("X"), .parentId = QStringLiteral("x")}};
        // A parent loop in damaged data still ends.
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("x")), QStringLiteral("X"));
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("__notes_root__")), QStringLiteral("笔记根目录"));
        QCOMPARE(quickCreateFolderPathLabel(state, QStringLiteral("gone")), QStringLiteral("笔记根目录"));
    }

    void taskTileCreatesTask() {
        BoardsHarness h({makeSpace("s1", {makeBoard("b1"), makeBoard("b2")})});
        answerNext<QDialog>([](QDialog& sheet) {
            QCOMPARE(tile(sheet, "add_task")->subtitle(), QStringLiteral("空间 s1"));
            tile(sheet, "add_task")->click();
        });
        answerNext<TaskEditorDialog>([](TaskEditorDialog& editor) {
            QCOMPARE(editor.windowTitle(), QStringLiteral("新建任务"));
            QCOMPARE(editor.selectedBoardId(), QStringLiteral("b1"));
            editor.titleField()->setText(QStringLiteral("快速任务"));
            editor.accept();
        });
        openSheet(h);
        h.settle();
        QCOMPARE(h.space("s1")->boards[0].tasks.size(), 1);
        QCOMPARE(h.space("s1")->boards[0].tasks[0].title, QStringLiteral("快速任务"));
    }

    void boardTileCreatesBoard() {
        BoardsHarness h({makeSpace("s1", {}), makeSpace("s2", {})});
        answerNext<QDialog>([](QDialog& sheet) { tile(sheet, "view_kanban")->click(); });
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建看板"));
            setLine(d, "board-name", QStringLiteral("快速看板"));
            click(d, "promptConfirm");
        });
        openSheet(h);
        h.settle();
        QCOMPARE(h.space("s1")->boards.size(), 1);
        QCOMPARE(h.space("s1")->boards[0].name, QStringLiteral("快速看板"));
        QCOMPARE(h.space("s2")->boards.size(), 0);
    }

    void taskTileWithoutBoardToasts() {
        BoardsHarness h({makeSpace("s1", {})});
        answerNext<QDialog>([](QDialog& sheet) { tile(sheet, "add_task")->click(); });
        openSheet(h);
        h.settle();
        QCOMPARE(h.toast(), QStringLiteral("请先在当前空间中创建一个看板。"));
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    // Tiles of modules still to come close the sheet and start nothing.
    void laterModuleTilesDoNothingYet() {
        BoardsHarness h({makeSpace("s1", {makeBoard("b1")})});
        const QList<TaskWorkspace> before = h.data().workspaces;
        const int notes = h.data().notes.size();
        const int folders = h.data().folders.size();
        answerNext<QDialog>([](QDialog& sheet) { tile(sheet, "note_add")->click(); });
        openSheet(h);
        h.settle();
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
        QVERIFY(h.data().workspaces == before);
        QCOMPARE(h.data().notes.size(), notes);
        QCOMPARE(h.data().folders.size(), folders);
    }

    void disposedShellStartsNothing() {
        BoardsHarness h({makeSpace("s1", {makeBoard("b1")})});
        answerNext<QDialog>([&h](QDialog& sheet) {
            tile(sheet, "view_kanban")->click();
            h.state().dispose();  // a data-root switch between the tap and the action
        });
        openSheet(h);
        h.settle();
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }
};

QTEST_MAIN(TestQuickCreateSheet)
#include "test_quick_create_sheet.moc"
