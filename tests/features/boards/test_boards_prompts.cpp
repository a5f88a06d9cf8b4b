// ctest-labels: ui
#include "support/ui_harness.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/presentation/boards_prompts.h"
#include "features/boards/presentation/task_editor_dialog.h"
#include "shell/kit/theme.h"

#include <QAbstractItemView>
#include <QCalendarWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QComboBox>
#include <QLabel>
#include <QToolButton>

using namespace vantory;
using namespace vantory::test;

namespace {

// Space s1 holds b1 with the single task t1, then the empty b2; space s2 holds the empty b3. Tests
// pick boards by position as well as by id, so boards[1] of s1 must stay b2, and the expected
// counts rest on these numbers.
QList<TaskWorkspace> twoSpaces() {
    return {makeSpace("s1", {makeBoard("b1", {makeTask("t1", "写周报")}), makeBoard("b2")}),
            makeSpace("s2", {makeBoard("b3")})};
}

// Reads the entries in drop-down order, so a comparison with the result checks the order as well
// as the texts.
QStringList comboTexts(const QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i) {
        texts.append(combo->itemText(i));
    }
    return texts;
}

// Returns a raw pointer that the caller owns; the tests wrap it in a unique_ptr. The dialog is
// neither shown nor run here, so a test can fill the fields and call accept() directly. Note the
// order: this helper takes the space before the board, the constructor takes the board first.
TaskEditorDialog* openEditor(const QList<TaskWorkspace>& spaces, const QString& initialSpace,
                             const QString& initialBoard, const TaskEditorOptions& options = {},
                             const QList<TaskBoard>& boards = {}) {
    return new TaskEditorDialog(boards, initialBoard, initialSpace, QStringLiteral("创建"), QStringLiteral("新建任务"),
                                spaces, options);
}

}  // namespace

// The tests work in two ways. Prompt tests build a UiHarness, register an answer with answerNext,
// call the prompt, settle and then compare the stored data. Editor tests construct a
// TaskEditorDialog and read its fields and result() without any stored state. Each test builds its
// own harness or dialog, and a slot ending in _data supplies the rows for the slot of the same
// name.
class TestBoardsPrompts : public QObject {
    Q_OBJECT

private slots:
    // The dialogs take their look from the application style sheet, as in the program.
    void initTestCase() { applyDesktopTheme(*qApp); }

private slots:
    // ---- board, task and space prompts ----

    void boardNamePrompts_data() {
        // Column names and types must match the QFETCH lines in the test, since Qt Test looks the
        // values up by name at run time.
        QTest::addColumn<bool>("rename");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("expectedName");  // empty: nothing changes
        // The spaces around the typed text must be gone from the stored name, so the expected
        // value is shorter than the typed one.
        QTest::newRow("create") << false << "  新看板  " << true << "新看板";
        QTest::newRow("create blank") << false << "   " << true << "";
        QTest::newRow("create cancelled") << false << "新看板" << false << "";
        QTest::newRow("rename") << true << " 改名 " << true << "改名";
        QTest::newRow("rename blank") << true << "  " << true << "";
        QTest::newRow("rename cancelled") << true << "改名" << false << "";
    }
    void boardNamePrompts() {
        QFETCH(bool, rename);
        QFETCH(QString, typed);
        QFETCH(bool, confirm);
        QFETCH(QString, expectedName);
        UiHarness h(twoSpaces());
        // Copied by value before the prompt runs, so the old name is still at hand for comparison
        // after the state has changed.
        const TaskBoard b2 = h.space("s1")->boards[1];
        // The answer has to be registered before the prompt opens its dialog. QVERIFY and QCOMPARE
        // return from the enclosing function, which here is the lambda, so a failed check ends the
        // handler while the test body goes on.
        answerNext<QDialog>([&](QDialog& d) {
            auto* field = d.findChild<QLineEdit*>("board-name");
            QVERIFY(field);
            QCOMPARE(d.windowTitle(), rename ? QStringLiteral("重命名看板") : QStringLiteral("新建看板"));
            QCOMPARE(d.findChild<QPushButton*>("promptConfirm")->text(),
                     rename ? QStringLiteral("保存") : QStringLiteral("创建"));
            if (rename) {
                // The whole old name is selected, so typing replaces it.
                QCOMPARE(field->selectedText(), b2.name);
            }
            // setText replaces the whole content and keeps the surrounding blanks, so trimming is
            // left to the code under test.
            field->setText(typed);
            // Enter in the field never confirms.
            QTest::keyClick(field, Qt::Key_Return);
            QVERIFY(d.isVisible());
            click(d, confirm ? "promptConfirm" : "promptCancel");
        });
        if (rename) {
            promptRenameBoard(h.state(), h.shell.get(), "s1", b2);
        } else {
            promptCreateBoard(h.state(), h.shell.get(), "s1");
        }
        h.settle();
        // Fetched again after settling, because the earlier copy in b2 shows the state before the
        // prompt.
        const QList<TaskBoard> boards = h.space("s1")->boards;
        if (rename) {
            QCOMPARE(boards.size(), 2);
            // A blank or cancelled rename must leave the old name, and in no case may the number
            // of boards change.
            QCOMPARE(boards[1].name, expectedName.isEmpty() ? b2.name : expectedName);
        } else {
            // s1 starts with two boards. The "create" row ends with three and the new one last;
            // the blank and cancelled rows stay at two.
            QCOMPARE(boards.size(), expectedName.isEmpty() ? 2 : 3);
            if (!expectedName.isEmpty()) {
                QCOMPARE(boards.last().name, expectedName);
            }
        }
        // A blank name is dropped silently: no row may raise a message.
        QCOMPARE(h.toast(), QString());
    }

    void deleteConfirmations_data() {
        QTest::addColumn<bool>("board");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<QString>("focused");
        QTest::newRow("task, focused one") << false << true << "t1";
        // "other" is not the id of a task in the fixture. It stands for a focus elsewhere, which
        // deleting t1 must leave alone.
        QTest::newRow("task, other focused") << false << true << "other";
        QTest::newRow("task cancelled") << false << false << "t1";
        // Deleting a board resets the focus even when the focused id is not one of that board's
        // tasks, unlike deleting a single task.
        QTest::newRow("board clears any focus") << true << true << "other";
        QTest::newRow("board cancelled") << true << false << "other";
    }
    void deleteConfirmations() {
        QFETCH(bool, board);
        QFETCH(bool, confirm);
        QFETCH(QString, focused);
        UiHarness h(twoSpaces());
        BoardsModule::of(h.state()).setFocusedTaskId(focused);
        // A copy, so that b1 and its task remain valid as arguments and for the checks while the
        // stored board or task is being removed.
        const TaskBoard b1 = h.space("s1")->boards[0];
        answerNext<QDialog>([&](QDialog& d) {
            // The message quotes the name of the thing to be deleted, so the expected texts depend
            // on the fixture's board name and task title.
            const QString message = d.findChild<QLabel*>("promptMessage")->text();
            if (board) {
                QCOMPARE(d.windowTitle(), QStringLiteral("删除看板"));
                QCOMPARE(message, QStringLiteral("删除“看板 b1”后，其中的任务也会一起移除。"));
            } else {
                QCOMPARE(d.windowTitle(), QStringLiteral("删除任务"));
                QCOMPARE(message, QStringLiteral("删除“写周报”后将无法恢复。"));
            }
            QCOMPARE(d.findChild<QPushButton*>("promptConfirm")->text(), QStringLiteral("删除"));
            // Drawn as a destructive button by the application style sheet.
            QCOMPARE(d.findChild<QPushButton*>("promptConfirm")->property("tone").toString(), QStringLiteral("danger"));
            click(d, confirm ? "promptConfirm" : "promptCancel");
        });
        if (board) {
            confirmDeleteBoard(h.state(), h.shell.get(), "s1", b1);
        } else {
            confirmDeleteTask(h.state(), h.shell.get(), "s1", "b1", b1.tasks[0]);
        }
        h.settle();
        const TaskWorkspace* s1 = h.space("s1");
        // Cancelling must leave everything as it was: two boards, one task in b1 and the same
        // focused id.
        if (!confirm) {
            QCOMPARE(s1->boards.size(), 2);
            QCOMPARE(s1->boards[0].tasks.size(), 1);
            QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(focused));
        } else if (board) {
            QCOMPARE(s1->boards.size(), 1);
            QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::nullopt);
        } else {
            QCOMPARE(s1->boards[0].tasks.size(), 0);
            // Both arms need the common type std::optional<QString>, hence the explicit wrapping.
            // With focus "t1" the expected value is empty, with "other" it is still "other".
            QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(),
                     focused == u"t1" ? std::nullopt : std::optional<QString>(focused));
        }
    }

    // One harness serves all the prompts in turn, so the counts build on each other: two spaces at
    // first, three after the first prompt, and still three after the blank and the cancelled one.
    void workspacePrompts() {
        UiHarness h(twoSpaces());
        // Create: trimmed name and description; blank name and cancel change nothing.
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建空间"));
            QCOMPARE(d.width(), 420);
            setLine(d, "workspace-name", QStringLiteral("  研发  "));
            // The description has blanks at both ends and a line break after them; all of these
            // must be trimmed away.
            setPlain(d, "workspace-description", QStringLiteral("  迭代计划 \n"));
            click(d, "promptConfirm");
        });
        promptCreateWorkspace(h.state(), h.shell.get());
        h.settle();
        QCOMPARE(h.data().workspaces.size(), 3);
        QCOMPARE(h.data().workspaces.last().name, QStringLiteral("研发"));
        QCOMPARE(h.data().workspaces.last().description, QStringLiteral("迭代计划"));

        // Each answer serves one dialog, so every prompt call is preceded by its own answerNext.
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "workspace-name", QStringLiteral("   "));
            click(d, "promptConfirm");
        });
        promptCreateWorkspace(h.state(), h.shell.get());
        answerNext<QDialog>([](QDialog& d) {
            setLine(d, "workspace-name", QStringLiteral("另一个"));
            // Closes the dialog through reject() instead of the cancel button; a valid name has
            // been typed, so only the rejection can keep the space from being created.
            d.reject();
        });
        promptCreateWorkspace(h.state(), h.shell.get());
        h.settle();
        QCOMPARE(h.data().workspaces.size(), 3);

        // Rename through the menu action: fields start with the space's texts, name selected.
        answerNext<QDialog>([](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("重命名空间"));
            QCOMPARE(d.findChild<QPushButton*>("promptConfirm")->text(), QStringLiteral("保存"));
            auto* name = d.findChild<QLineEdit*>("workspace-name");
            // The name field holds the old name fully selected. Only the name is edited below, so
            // the prefilled description has to come back unchanged on saving.
            QCOMPARE(name->selectedText(), QStringLiteral("空间 s2"));
            QCOMPARE(d.findChild<QPlainTextEdit*>("workspace-description")->toPlainText(), QStringLiteral("说明 s2"));
            name->setText(QStringLiteral(" 运营 "));
            click(d, "promptConfirm");
        });
        handleWorkspaceMenuAction(h.state(), h.shell.get(), *h.space("s2"), WorkspaceMenuAction::rename);
        h.settle();
        // The lookup by "s2" still finds the space after its name has changed, so the id survives
        // a rename.
        QCOMPARE(h.space("s2")->name, QStringLiteral("运营"));
        QCOMPARE(h.space("s2")->description, QStringLiteral("说明 s2"));
        QCOMPARE(h.toast(), QString());
    }

    void deleteWorkspace_data() {
        QTest::addColumn<int>("spaces");
        QTest::addColumn<bool>("confirm");
        QTest::addColumn<int>("remaining");
        QTest::addColumn<QString>("toast");
        QTest::newRow("deleted") << 2 << true << 1 << "";
        QTest::newRow("cancelled") << 2 << false << 2 << "";
        // With a single space, confirming must not bring the count down to zero: it stays at one
        // and the message says why.
        QTest::newRow("last space refused") << 1 << true << 1 << "至少需要保留一个空间。";
    }
    void deleteWorkspace() {
        QFETCH(int, spaces);
        QFETCH(bool, confirm);
        QFETCH(int, remaining);
        QFETCH(QString, toast);
        // mid(0, 1) keeps only s1 and mid(0, 2) keeps both, so s1, the space to be deleted, is
        // there in every row.
        UiHarness h(twoSpaces().mid(0, spaces));
        answerNext<QDialog>([&](QDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("删除空间"));
            QCOMPARE(d.findChild<QLabel*>("promptMessage")->text(),
                     QStringLiteral("删除“空间 s1”后，其中的看板和任务也会一起移除。"));
            click(d, confirm ? "promptConfirm" : "promptCancel");
        });
        handleWorkspaceMenuAction(h.state(), h.shell.get(), *h.space("s1"), WorkspaceMenuAction::delete_);
        h.settle();
        QCOMPARE(h.data().workspaces.size(), remaining);
        QCOMPARE(h.toast(), toast);
    }

    // The two entry points word the refusal differently: the board view speaks of the current
    // space, the quadrant view of the visible spaces.
    void createTaskNeedsABoard_data() {
        QTest::addColumn<bool>("quadrant");
        QTest::addColumn<QString>("toast");
        QTest::newRow("board view") << false << "请先在当前空间中创建一个看板。";
        QTest::newRow("quadrant view") << true << "请先在可见空间中创建一个看板。";
    }
    void createTaskNeedsABoard() {
        QFETCH(bool, quadrant);
        QFETCH(QString, toast);
        // s2 does have a board, yet both calls must refuse, because this test does not turn on
        // showing all spaces. The next test turns it on with a similar fixture and gets an editor.
        UiHarness h({makeSpace("empty", {}), makeSpace("s2", {makeBoard("b3")})});
        const TaskWorkspace empty = *h.space("empty");
        if (quadrant) {
            promptCreateTaskForQuadrant(h.state(), h.shell.get(), empty, "importantUrgent");
        } else {
            promptCreateTask(h.state(), h.shell.get(), empty);
        }
        h.settle();
        QCOMPARE(h.toast(), toast);
        // The refusal is a message only; no editor may be left open behind it.
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    void createTaskOffersAllSpacesWhenShown() {
        UiHarness h({makeSpace("empty", {}), makeSpace("s2", {makeBoard("b3"), makeBoard("b4")})});
        // This switch is what lets a prompt started from the board-less space offer the boards of
        // s2.
        BoardsModule::of(h.state()).setShowAllWorkspaces(true);
        answerNext<TaskEditorDialog>([](TaskEditorDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("新建任务"));
            QCOMPARE(d.findChild<QPushButton*>("task-editor-confirm")->text(), QStringLiteral("创建"));
            // The editor opens on the other space; the drop-down lists the board-less one too.
            QCOMPARE(comboTexts(d.workspaceCombo()), QStringList({"空间 empty", "空间 s2"}));
            QCOMPARE(d.selectedWorkspaceId(), QStringLiteral("s2"));
            QCOMPARE(d.selectedBoardId(), QStringLiteral("b3"));
            // b4 is the second board of s2, which is why the new task is looked up in boards[1]
            // below.
            d.chooseBoard("b4");
            d.titleField()->setText(QStringLiteral("  部署  "));
            d.accept();
        });
        // The space passed in is "empty", but the task is stored in the space and board chosen in
        // the editor.
        promptCreateTask(h.state(), h.shell.get(), *h.space("empty"));
        h.settle();
        const QList<TaskItem> tasks = h.space("s2")->boards[1].tasks;
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].title, QStringLiteral("部署"));
        // No priority was chosen in the editor, so this is its default.
        QCOMPARE(tasks[0].priority, QStringLiteral("medium"));
        QCOMPARE(h.toast(), QString());
    }

    void createTaskForQuadrantPresetsSignals() {
        UiHarness h(twoSpaces());
        // copyWith takes named fields and leaves the others as they are, so only the active board
        // changes. b2 is not the first board of s1, so finding it selected proves that the active
        // board was used.
        h.controller.setState(h.data().copyWith({.activeBoardId = QStringLiteral("b2")}));
        answerNext<TaskEditorDialog>([](TaskEditorDialog& d) {
            // The quadrant "notImportantUrgent" maps to importance "low" and urgency "high". The
            // dialog returns these stored values, while its drop-downs show the translated labels
            // checked next.
            QCOMPARE(d.importance(), QStringLiteral("low"));
            QCOMPARE(d.urgency(), QStringLiteral("high"));
            QCOMPARE(d.importanceCombo()->currentText(), QStringLiteral("普通"));
            QCOMPARE(d.urgencyCombo()->currentText(), QStringLiteral("紧急"));
            QCOMPARE(d.selectedBoardId(), QStringLiteral("b2"));  // the active board
            d.titleField()->setText(QStringLiteral("回电话"));
            d.accept();
        });
        promptCreateTaskForQuadrant(h.state(), h.shell.get(), *h.space("s1"), "notImportantUrgent");
        h.settle();
        const QList<TaskItem> tasks = h.space("s1")->boards[1].tasks;
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].importance, QStringLiteral("low"));
        QCOMPARE(tasks[0].urgency, QStringLiteral("high"));
    }

    // A cancelled editor must store nothing even though a title was typed, so b2 has to stay
    // empty.
    void createTaskForBoardAndCancel() {
        UiHarness h(twoSpaces());
        answerNext<TaskEditorDialog>([](TaskEditorDialog& d) {
            QCOMPARE(d.selectedBoardId(), QStringLiteral("b2"));
            d.titleField()->setText(QStringLiteral("不会保存"));
            click(d, "task-editor-cancel");
        });
        // This prompt takes ids instead of a space object, so it has to look the space up itself.
        // Only one answer is registered for the two calls, and it belongs to this one.
        promptCreateTaskForBoard(h.state(), h.shell.get(), "s1", "b2");
        // An unknown space opens nothing.
        promptCreateTaskForBoard(h.state(), h.shell.get(), "nope", "b2");
        h.settle();
        QCOMPARE(h.space("s1")->boards[1].tasks.size(), 0);
        QCOMPARE(DialogTestHook::currentDialog(), nullptr);
    }

    void editTaskMovesToChosenPlace() {
        UiHarness h(twoSpaces());
        BoardsModule::of(h.state()).setShowAllWorkspaces(true);
        TaskItem task = h.space("s1")->boards[0].tasks[0];
        // Only the local copy gets these values; the stored t1 is not touched. The editor must
        // therefore start from the task it is handed, and saving must carry the passed description
        // over.
        task = task.copyWith({.description = QStringLiteral("旧描述"), .due = QStringLiteral("2030-01-02"),
                              .colorHex = QStringLiteral("#10AC84")});
        answerNext<TaskEditorDialog>([](TaskEditorDialog& d) {
            QCOMPARE(d.windowTitle(), QStringLiteral("编辑任务"));
            QCOMPARE(d.findChild<QPushButton*>("task-editor-confirm")->text(), QStringLiteral("保存"));
            QCOMPARE(d.titleField()->text(), QStringLiteral("写周报"));
            QCOMPARE(d.descriptionField()->toPlainText(), QStringLiteral("旧描述"));
            QCOMPARE(d.dueField()->text(), QStringLiteral("2030-01-02"));
            QCOMPARE(d.colorField()->text(), QStringLiteral("#10AC84"));
            // b1 does not exist in s2, so the selection falls to the first board there, b3.
            d.chooseWorkspace("s2");
            QCOMPARE(d.selectedBoardId(), QStringLiteral("b3"));
            d.titleField()->setText(QStringLiteral("写月报"));
            d.accept();
        });
        promptEditTask(h.state(), h.shell.get(), *h.space("s1"), "b1", task);
        h.settle();
        // The edit is a move: b1 goes from one task to none, b3 from none to one, and the id stays
        // t1, so no second task is made.
        QCOMPARE(h.space("s1")->boards[0].tasks.size(), 0);
        const QList<TaskItem> moved = h.space("s2")->boards[0].tasks;
        QCOMPARE(moved.size(), 1);
        QCOMPARE(moved[0].id, QStringLiteral("t1"));
        QCOMPARE(moved[0].title, QStringLiteral("写月报"));
        QCOMPARE(moved[0].description, QStringLiteral("旧描述"));
    }

    // ---- the task editor ----

    void editorOpeningDefaults() {
        // Neither id occurs in the fixture, and no options are given, so everything checked below
        // is a default of the editor.
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), " nowhere ", "missing"));
        // An unknown space selects the first, an unknown board the first candidate.
        QCOMPARE(d->selectedWorkspaceId(), QStringLiteral("s1"));
        QCOMPARE(d->selectedBoardId(), QStringLiteral("b1"));
        // The object name of the board drop-down carries the id of the chosen space. Other tests
        // find the widget by this name and tell from it which space it was built for.
        QCOMPARE(d->boardCombo()->objectName(), QStringLiteral("task-board-s1"));
        QCOMPARE(comboTexts(d->boardCombo()), QStringList({"看板 b1", "看板 b2"}));
        QCOMPARE(d->priorityCombo()->currentText(), QStringLiteral("中"));
        QCOMPARE(d->importanceCombo()->currentText(), QStringLiteral("普通"));
        QCOMPARE(d->urgencyCombo()->currentText(), QStringLiteral("不紧急"));
        QCOMPARE(d->colorField()->text(), QStringLiteral("#6F95E8"));
        // The preview joins the labels of priority, importance and urgency, in that order.
        QCOMPARE(d->previewLabel()->text(), QStringLiteral("预览：中优先 / 普通 / 不紧急"));
        QCOMPARE(d->dueField()->placeholderText(), QStringLiteral("可选，例如 2026-04-30"));
        // The date field takes no typing, so a date can change only through the picker or the
        // clear button.
        QVERIFY(d->dueField()->isReadOnly());
        // isHidden() is needed because the dialog is never shown here: isVisible() would be false
        // for every child, whereas isHidden() is true only for one that was hidden explicitly.
        QVERIFY(d->dueClearButton()->isHidden());
        QCOMPARE(d->swatches().size(), 8);
        QVERIFY(d->findChild<QLabel*>("task-due-note")->text() ==
                QStringLiteral("说明：截止时间可留空；设置后，剩余 3 天内会自动视为“紧急”。"));

        // No spaces given: one implicit space holding the given boards.
        std::unique_ptr<TaskEditorDialog> implicit(openEditor({}, "", "b9", {}, {makeBoard("b8"), makeBoard("b9")}));
        // With an empty list of spaces the editor makes up one space with a fixed id and fills it
        // from the boards argument. b9 is the second of those boards, so the wanted board is
        // honoured and not just the first one taken.
        QCOMPARE(comboTexts(implicit->workspaceCombo()), QStringList({"当前空间"}));
        QCOMPARE(implicit->selectedWorkspaceId(), QStringLiteral("__implicit_workspace__"));
        QCOMPARE(implicit->selectedBoardId(), QStringLiteral("b9"));
    }

    // Takes one dialog through its refusals in turn: blank title, malformed date, no board. Each
    // failed accept() must keep it open without a result, and each fault is put right before the
    // next is provoked.
    void editorValidation() {
        std::unique_ptr<TaskEditorDialog> d(
            openEditor({makeSpace("s1", {makeBoard("b1")}), makeSpace("bare", {})}, "s1", "b1",
                       {.initialDue = QStringLiteral(" 2024/5/1 ")}));
        // The dialog must be shown, or the later check that accept() left it open would mean
        // nothing.
        d->show();
        d->titleField()->setText(QStringLiteral("   "));
        // The date is malformed as well at this point, but the title is checked first, so its
        // error is the one to appear. Blanks alone count as no title.
        d->accept();
        QCOMPARE(d->titleErrorLabel()->text(), QStringLiteral("请输入任务标题。"));
        QVERIFY(d->isVisible());
        d->titleField()->setText(QStringLiteral("标题"));
        QVERIFY(d->titleErrorLabel()->isHidden());  // typing a title removes the error

        // A stored due date of another form keeps the dialog open until it is cleared or picked.
        d->accept();
        QCOMPARE(d->dueErrorLabel()->text(), QStringLiteral("请输入 YYYY-MM-DD 格式的截止时间。"));
        // The dialog's own result() returns an optional answer, not the integer code of
        // QDialog::result(). It stays empty until an accept() succeeds.
        QVERIFY(d->result() == std::nullopt);
        QVERIFY(d->dueClearButton()->isVisibleTo(d.get()));
        d->dueClearButton()->click();
        QVERIFY(d->dueErrorLabel()->isHidden());
        QVERIFY(d->dueClearButton()->isHidden());

        // A space without boards: the drop-down is disabled and confirming asks for a board.
        d->chooseWorkspace("bare");
        // Choosing another space builds a new board drop-down with a new name, so it must be
        // fetched through boardCombo() again and not kept in a variable.
        QCOMPARE(d->boardCombo()->objectName(), QStringLiteral("task-board-bare"));
        QVERIFY(!d->boardCombo()->isEnabled());
        QVERIFY(d->noBoardsLabel()->isVisibleTo(d.get()));
        QCOMPARE(d->noBoardsLabel()->text(), QStringLiteral("当前空间没有可用看板"));
        d->accept();
        // The missing board is reported in the title's error label; there is no separate label for
        // it in this check.
        QCOMPARE(d->titleErrorLabel()->text(), QStringLiteral("请先选择所属看板。"));
        QVERIFY(d->result() == std::nullopt);

        // Returning to a space with boards selects its first one again, which makes the next
        // accept() succeed.
        d->chooseWorkspace("s1");
        QCOMPARE(d->selectedBoardId(), QStringLiteral("b1"));
        d->accept();
        QVERIFY(d->result().has_value());
        QCOMPARE(d->result()->boardId, QStringLiteral("b1"));
        // The cleared date is returned as an empty string, not as the malformed text the dialog
        // started with.
        QCOMPARE(d->result()->due, QString());
    }

    // The answer never names a board outside the chosen space, whatever board the caller
    // preselected or passed as the fallback list.
    void editorBoardAlwaysInChosenSpace() {
        const QList<TaskWorkspace> spaces = {makeSpace("s1", {makeBoard("b1")}), makeSpace("bare", {})};
        // b1 is both the wanted board and the only one in the boards argument, but the chosen
        // space "bare" does not contain it. The selection must be empty, and accept() must fail
        // although the title is filled in.
        std::unique_ptr<TaskEditorDialog> d(new TaskEditorDialog(spaces[0].boards, "b1", "bare", "保存", "编辑任务",
                                                                 spaces, {.initialTitle = QStringLiteral("任务")}));
        QCOMPARE(d->selectedWorkspaceId(), QStringLiteral("bare"));
        QCOMPARE(d->selectedBoardId(), QString());
        d->accept();
        QVERIFY(d->result() == std::nullopt);
        QCOMPARE(d->titleErrorLabel()->text(), QStringLiteral("请先选择所属看板。"));

        // Switching spaces keeps a board id that the new space also has, else takes its first.
        const QList<TaskWorkspace> shared = {makeSpace("a", {makeBoard("x"), makeBoard("same")}),
                                             makeSpace("b", {makeBoard("y"), makeBoard("same")}),
                                             makeSpace("c", {makeBoard("z")})};
        std::unique_ptr<TaskEditorDialog> e(openEditor(shared, "a", "same", {.initialTitle = QStringLiteral("t")}));
        // "same" is the second board of b, after y, so keeping it shows that the id was matched
        // and not simply the first board taken. Space c lacks that id and falls back to z.
        e->chooseWorkspace("b");
        QCOMPARE(e->selectedBoardId(), QStringLiteral("same"));
        // Checks that the visible entry moved along with the selected id.
        QCOMPARE(e->boardCombo()->currentText(), QStringLiteral("看板 same"));
        e->chooseWorkspace("c");
        QCOMPARE(e->selectedBoardId(), QStringLiteral("z"));
        e->accept();
        QCOMPARE(e->result()->workspaceId, QStringLiteral("c"));
        QCOMPARE(e->result()->boardId, QStringLiteral("z"));
    }

    void editorColours_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("expected");
        QTest::addColumn<int>("chosenSwatch");  // -1: none
        // Three digits are not taken as a colour. The default of the chosen priority applies
        // instead: "high" gives #E78B7D, which is also the first swatch.
        QTest::newRow("three digits") << "#abc" << "high" << "#E78B7D" << 0;
        // The missing hash is added and the letters are raised to upper case. The result differs
        // from the medium default #6F95E8, so it does come from the typed text.
        QTest::newRow("lower case without hash") << "4b7bec" << "medium" << "#4B7BEC" << 1;
        // A valid colour that matches no swatch is kept as it is, and no swatch is marked.
        QTest::newRow("own colour") << "#123456" << "low" << "#123456" << -1;
    }
    void editorColours() {
        QFETCH(QString, typed);
        QFETCH(QString, priority);
        QFETCH(QString, expected);
        QFETCH(int, chosenSwatch);
        std::unique_ptr<TaskEditorDialog> d(
            openEditor(twoSpaces(), "s1", "b1", {.initialTitle = QStringLiteral("t"), .initialPriority = priority}));
        d->colorField()->clear();
        // The characters arrive one by one as from a keyboard, so the editor also passes through
        // the unfinished values in between; only the state after the last key is checked.
        QTest::keyClicks(d->colorField(), typed);
        // Going through all the swatches proves that no second one is marked. With -1 the
        // comparison is false for every index, so none may be.
        for (int i = 0; i < d->swatches().size(); ++i) {
            QCOMPARE(d->swatches()[i]->property("chosen").toBool(), i == chosenSwatch);
        }
        d->accept();
        QCOMPARE(d->result()->colorHex, expected);
    }

    // The colour changes along with the priority as long as it is still the default of the old
    // one: medium #6F95E8 becomes high #E78B7D. A colour picked by hand must survive later changes
    // of priority.
    void editorColourFollowsPriorityDefault() {
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", {.initialTitle = QStringLiteral("t")}));
        QCOMPARE(d->colorHex(), QStringLiteral("#6F95E8"));
        d->choosePriority("high");
        QCOMPARE(d->colorField()->text(), QStringLiteral("#E78B7D"));
        QCOMPARE(d->previewLabel()->text(), QStringLiteral("预览：高优先 / 普通 / 不紧急"));
        // After another preset was clicked the colour stays.
        QTest::mouseClick(d->swatches()[3], Qt::LeftButton);
        QCOMPARE(d->colorField()->text(), QStringLiteral("#F59E0B"));
        d->choosePriority("low");
        QCOMPARE(d->colorField()->text(), QStringLiteral("#F59E0B"));
        d->accept();
        QCOMPARE(d->result()->priority, QStringLiteral("low"));
        QCOMPARE(d->result()->colorHex, QStringLiteral("#F59E0B"));
    }

    void duePicker_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<QDate>("start");
        // The calendar's range moves with the current year: from 1 January five years back to 31
        // December ten years ahead. In 2026 that would be 2021-01-01 to 2036-12-31. Stored dates
        // outside it open the calendar at the nearer end.
        const int year = QDate::currentDate().year();
        QTest::newRow("stored date") << "2027-03-04" << QDate(2027, 3, 4);
        QTest::newRow("before the range") << "1990-06-01" << QDate(year - 5, 1, 1);
        QTest::newRow("after the range") << "2999-06-01" << QDate(year + 10, 12, 31);
        QTest::newRow("none") << "" << QDate::currentDate();
    }
    void duePicker() {
        QFETCH(QString, due);
        QFETCH(QDate, start);
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", {.initialDue = due}));
        d->show();
        answerNext<QDialog>([&](QDialog& picker) {
            QCOMPARE(picker.windowTitle(), QStringLiteral("选择截止时间"));
            auto* calendar = picker.findChild<QCalendarWidget*>("task-due-calendar");
            QCOMPARE(calendar->selectedDate(), start);
            QCOMPARE(calendar->minimumDate(), QDate(QDate::currentDate().year() - 5, 1, 1));
            picker.reject();  // cancelling changes nothing
        });
        // Opens the picker by clicking the read-only field; the second half of the test opens it
        // with the button, so both ways are covered.
        QTest::mouseClick(d->dueField(), Qt::LeftButton);
        UiHarness::settle();
        // Opening the calendar at a limit must not alter the stored text: after cancelling,
        // "1990-06-01" is still in the field.
        QCOMPARE(d->dueField()->text(), due);
        answerNext<QDialog>([](QDialog& picker) {
            // A leap day, which also shows that the month is written with two digits: 2028-02-29.
            picker.findChild<QCalendarWidget*>()->setSelectedDate(QDate(2028, 2, 29));
            picker.accept();
        });
        d->duePickButton()->click();
        UiHarness::settle();
        QCOMPARE(d->dueField()->text(), QStringLiteral("2028-02-29"));
    }

    void duePickerConfirmsWithEnter() {
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", {.initialTitle = QStringLiteral("t")}));
        d->show();
        // Focus and key events depend on a window that is really on screen, so the test waits for
        // it before opening the picker.
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        answerNext<QDialog>([](QDialog& picker) {
            auto* calendar = picker.findChild<QCalendarWidget*>("task-due-calendar");
            calendar->setSelectedDate(QDate(2027, 5, 6));
            // The grid has the focus, as after a click on a day.
            auto* grid = calendar->findChild<QAbstractItemView*>();
            // The day grid is an item view inside the calendar and handles keys itself. Enter
            // pressed there must still confirm the picker with the selected day.
            grid->setFocus(Qt::MouseFocusReason);
            QTest::keyClick(grid, Qt::Key_Return);
        });
        d->duePickButton()->click();
        UiHarness::settle();
        QCOMPARE(d->dueField()->text(), QStringLiteral("2027-05-06"));
        // The picker must be gone; the only dialog that may still be current is the editor itself.
        QVERIFY(!DialogTestHook::currentDialog() || DialogTestHook::currentDialog() == d.get());
    }

    // Enter on a focused button works that button; only in a field does it confirm the dialog.
    void editorEnterWorksTheFocusedButton_data() {
        QTest::addColumn<QString>("focused");
        QTest::addColumn<int>("key");
        // QDialog::Rejected is 0 and Accepted is 1, so -1 is free to mean that the dialog has not
        // finished.
        QTest::addColumn<int>("finished");  // -1: still open
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("picker");
        QTest::newRow("取消") << "task-editor-cancel" << int(Qt::Key_Return) << int(QDialog::Rejected)
                              << "2027-03-04" << false;
        QTest::newRow("取消, keypad") << "task-editor-cancel" << int(Qt::Key_Enter) << int(QDialog::Rejected)
                                      << "2027-03-04" << false;
        // The button only empties the date: the editor stays open and no result is made.
        QTest::newRow("清空日期") << "task-due-clear" << int(Qt::Key_Return) << -1 << "" << false;
        // The picker opens and is rejected, so the date stays as it was.
        QTest::newRow("选择日期") << "task-due-pick" << int(Qt::Key_Return) << -1 << "2027-03-04" << true;
        QTest::newRow("title field") << "task-title" << int(Qt::Key_Return) << int(QDialog::Accepted) << "2027-03-04"
                                     << false;
        QTest::newRow("confirm") << "task-editor-confirm" << int(Qt::Key_Return) << int(QDialog::Accepted)
                                 << "2027-03-04" << false;
    }
    void editorEnterWorksTheFocusedButton() {
        QFETCH(QString, focused);
        QFETCH(int, key);
        QFETCH(int, finished);
        QFETCH(QString, due);
        QFETCH(bool, picker);
        // The guard also runs when a failed check leaves the test early. An answer still waiting
        // would hold a reference to the local pickerOpened, which is gone once this slot returns.
        const auto clearAnswers = qScopeGuard([] { DialogTestHook::clearAnswers(); });
        const TaskEditorOptions options{.initialTitle = QStringLiteral("t"),
                                        .initialDue = QStringLiteral("2027-03-04")};
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", options));
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // Must be connected before the key is sent, or a dialog closing at once would go
        // unnoticed.
        QSignalSpy closed(d.get(), &QDialog::finished);
        bool pickerOpened = false;
        if (picker) {
            answerNext<QDialog>([&pickerOpened](QDialog& dialog) {
                pickerOpened = dialog.windowTitle() == QStringLiteral("选择截止时间");
                dialog.reject();
            });
        }
        auto* widget = d->findChild<QWidget*>(focused);
        QVERIFY(widget);
        widget->setFocus(Qt::TabFocusReason);
        QTest::keyClick(widget, Qt::Key(key));
        UiHarness::settle();
        // The first argument of the first finished signal is the result code. With no signal the
        // value is -1, as in the rows for the two date buttons.
        QCOMPARE(closed.isEmpty() ? -1 : closed.first().first().toInt(), finished);
        // An answer exists exactly when the dialog was accepted; closing it through the cancel
        // button leaves it empty.
        QCOMPARE(d->result().has_value(), finished == QDialog::Accepted);
        QCOMPARE(d->dueField()->text(), due);
        QCOMPARE(pickerOpened, picker);
    }

    // Tab walks the fields top to bottom, the board drop-down included however often the space
    // changes (it is made anew for each space).
    void editorTabOrderFollowsTheForm() {
        const TaskEditorOptions options{.initialTitle = QStringLiteral("t"),
                                        .initialDue = QStringLiteral("2027-03-04")};
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", options));
        d->show();
        d->activateWindow();
        // QApplication::focusWidget() is null while no window of the program is active, and the
        // walk below uses it without a check.
        QVERIFY(QTest::qWaitForWindowActive(d.get()));
        const auto walk = [&d] {
            d->workspaceCombo()->setFocus(Qt::TabFocusReason);
            QStringList names{QApplication::focusWidget()->objectName()};
            // The walk ends at the confirm button. The limit of 20 names stops it if Tab never
            // gets there; a correct walk yields 13 names.
            while (names.constLast() != QStringLiteral("task-editor-confirm") && names.size() < 20) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                names.append(QApplication::focusWidget()->objectName());
            }
            return names;
        };
        // The clear button is in the list because a due date is set; without one it is hidden, and
        // Tab skips hidden widgets. Tab must also leave the description field and not be typed
        // into it.
        const QStringList below{"task-title", "task-description", "task-due", "task-due-clear", "task-due-pick",
                                "task-priority", "task-importance", "task-urgency", "task-color",
                                "task-editor-cancel", "task-editor-confirm"};
        QCOMPARE(walk(), QStringList({"task-workspace", "task-board-s1"}) + below);
        d->chooseWorkspace("s2");
        QCoreApplication::processEvents();  // the new drop-down shows once the layout gets to it
        QCOMPARE(walk(), QStringList({"task-workspace", "task-board-s2"}) + below);
    }

    void wheelOverEditorFieldsScrollsTheForm_data() {
        QTest::addColumn<QString>("field");
        QTest::newRow("priority") << "task-priority";
        QTest::newRow("importance") << "task-importance";
        // This drop-down exists only after the test has switched to s2, so it checks that a
        // rebuilt one treats the wheel like the others.
        QTest::newRow("board, rebuilt with the space") << "task-board-s2";
    }
    void wheelOverEditorFieldsScrollsTheForm() {
        QFETCH(QString, field);
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b1", {.initialTitle = QStringLiteral("t")}));
        d->chooseWorkspace("s2");
        // The low height makes the form taller than its scroll area, so there is something to
        // scroll.
        d->resize(d->width(), 360);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        auto* scroll = d->findChild<QScrollArea*>("taskEditorScroll");
        auto* combo = d->findChild<QComboBox*>(field);
        QVERIFY(combo);
        scroll->ensureWidgetVisible(combo);
        const int before = scroll->verticalScrollBar()->value();
        const int index = combo->currentIndex();
        const QPoint local = combo->rect().center();
        // Turns the wheel in a direction with room to move. If the form is already scrolled, say
        // to 80, a positive delta takes it up; at 0 a negative delta takes it down. Otherwise the
        // position could stay the same at the end of the range.
        const int delta = before > 0 ? 120 : -120;
        QWheelEvent wheel(local, combo->mapToGlobal(local), QPoint(), QPoint(0, delta), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        // sendEvent delivers the event at once, so the results can be read on the next line. A
        // drop-down would by default take the wheel as a change of selection; here the index must
        // stay and the form must scroll.
        QApplication::sendEvent(combo, &wheel);
        QCOMPARE(combo->currentIndex(), index);
        QVERIFY(scroll->verticalScrollBar()->value() != before);
    }

    void editorScreenshot() {
        const QByteArray dir = qgetenv("VANTORY_SCREENSHOT_DIR");
        // Without the variable the test counts as skipped, not failed, so ordinary runs write no
        // file.
        if (dir.isEmpty()) {
            QSKIP("set VANTORY_SCREENSHOT_DIR to keep a picture of the editor");
        }
        std::unique_ptr<TaskEditorDialog> d(openEditor(twoSpaces(), "s1", "b2",
                                                       {.initialTitle = QStringLiteral("整理需求文档"),
                                                        .initialDescription = QStringLiteral("汇总本周反馈"),
                                                        .initialDue = QStringLiteral("2026-04-30"),
                                                        .initialPriority = QStringLiteral("high"),
                                                        .initialImportance = QStringLiteral("high")}));
        d->resize(500, 900);
        d->show();
        QVERIFY(QTest::qWaitForWindowExposed(d.get()));
        // save() returns false when the picture cannot be written, for example because the
        // directory does not exist, and the test then fails.
        QVERIFY(d->grab().save(QString::fromLocal8Bit(dir) + QStringLiteral("/task_editor.png")));
    }
};

// Supplies main() with an application object and runs the private slots. The class with Q_OBJECT
// is declared in a .cpp file, so its generated moc code has to be included after it.
QTEST_MAIN(TestBoardsPrompts)
#include "test_boards_prompts.moc"
