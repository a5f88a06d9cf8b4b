// ctest-labels: ui
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/frame/overview_dashboard.h"
#include "shell/kit/drag_edge_scroll.h"
#include "shell/kit/shared_cards.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/theme.h"
#include "shell/kit/toast.h"
#include "features/boards/domain/task_rules.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/boards_pane.h"
#include "features/boards/presentation/boards_module.h"
#include "features/boards/presentation/boards_page.h"
#include "features/boards/presentation/quadrant_view.h"
#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_editor_dialog.h"
#include "features/boards/presentation/task_hover_preview.h"
#include "support/crash_injection.h"
#include "support/ui_harness.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "support/waits.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDrag>
#include <QLabel>
#include <QLineEdit>
#include <QLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QToolButton>
#include <QVariantAnimation>
#include <QWindow>
#include <QtTest>

#include <algorithm>
#include <memory>

using namespace vantory;

namespace {

// The shared task with what the page draws set: planned or done, important and urgent unless
// said otherwise, coloured by its priority, no creation time.
TaskItem makeTask(const QString& id, const QString& title, const QString& priority = QStringLiteral("medium"),
                  bool completed = false, std::optional<std::int64_t> order = std::nullopt,
                  const QStringList& tags = {}, const QString& importance = QStringLiteral("high"),
                  const QString& urgency = QStringLiteral("high"), const QString& due = QString()) {
    // The shared helper fills the task first and the lines below overwrite what the cards depend
    // on, so a test states just what differs from an open, important and urgent task.
    TaskItem t = test::makeTask(id, title);
    // The status text and the completed flag are set together, so the task reads the same
    // whichever of the two is looked at.
    t.status = completed ? QStringLiteral("done") : QStringLiteral("planned");
    t.priority = priority;
    t.importance = importance;
    t.urgency = urgency;
    t.quadrantOrder = order;
    t.completed = completed;
    // An empty creation time keeps that line out of the tooltips. The test that wants the line
    // sets a time itself.
    t.createdAt.clear();
    t.due = due;
    t.tags = tags;
    // With no colour of its own the task gets the one that follows from its priority.
    t.colorHex = normalizeTaskColorHex(std::nullopt, priority);
    return t;
}

// The name follows from the id, so board b2 shows as "Board b2" and messages can be matched
// without a table of names.
TaskBoard makeBoard(const QString& id, const QList<TaskItem>& tasks, const QString& team = QString()) {
    return TaskBoard{.id = id, .name = QStringLiteral("Board ") + id, .focus = QString(), .team = team, .tasks = tasks};
}

// Space a: lanes {b1, b2} and {b3}; space b: one board b4.
QList<TaskWorkspace> sampleSpaces() {
    TaskWorkspace a{.id = QStringLiteral("space-a"), .name = QStringLiteral("Alpha"),
                    .description = QStringLiteral("Local task workspace")};
    // The first board carries most cases: t1 and t3 have the orders 0 and 1, t2 is done and has
    // none, t3 has a "local" and a blank tag beside a real one, and the team is "local" with
    // blanks around it. Tests rely on these details, so a change here moves many expected values.
    a.boards = {makeBoard(QStringLiteral("b1"),
                          {makeTask(QStringLiteral("t1"), QStringLiteral("First"), QStringLiteral("high"), false, 0),
                           makeTask(QStringLiteral("t2"), QStringLiteral("Second"), QStringLiteral("medium"), true),
                           makeTask(QStringLiteral("t3"), QStringLiteral("Third"), QStringLiteral("low"), false, 1,
                                    {QStringLiteral("local"), QStringLiteral("  "), QStringLiteral("UI")})},
                          QStringLiteral(" local ")),
                makeBoard(QStringLiteral("b2"), {}, QStringLiteral("Core")),
                makeBoard(QStringLiteral("b3"), {makeTask(QStringLiteral("t5"), QStringLiteral("Fifth"))})};
    // The columns name boards by id. A test that replaces the boards has to replace the columns as
    // well, or they go on naming boards that are gone.
    a.boardColumns = {{QStringLiteral("b1"), QStringLiteral("b2")}, {QStringLiteral("b3")}};
    TaskWorkspace b{.id = QStringLiteral("space-b"), .name = QStringLiteral("Beta"), .description = QStringLiteral("Team B")};
    b.boards = {makeBoard(QStringLiteral("b4"), {makeTask(QStringLiteral("t4"), QStringLiteral("Fourth"))})};
    b.boardColumns = {{QStringLiteral("b4")}};
    return {a, b};
}

struct PageHarness : test::ShellHarness {
    // The list of spaces must not be empty, since the first one becomes the active space. It may
    // be a space without boards: value(0) then gives a default board, and the active board id is
    // empty.
    explicit PageHarness(QList<TaskWorkspace> spaces = sampleSpaces(), int width = 1400) {
        fx.configureRoot();
        // Load comes first and the sample state replaces its result. The other way round the load
        // would put what is on disk in place of the samples.
        controller.load();
        controller.setState(controller.state().copyWith({.route = WorkspaceRoute::boards,
                                                         .activeWorkspaceId = spaces.first().id,
                                                         .activeBoardId = spaces.first().boards.value(0).id,
                                                         .workspaces = spaces}));
        // The shell is shown after the route is set to the boards, so the page already exists when
        // it is looked up in the next line.
        showShell(width);
        page = shell->findChild<BoardsPage*>();
        settle();
    }
    // Clears the drag runner for the tests that follow, also when a failed check leaves a test
    // early.
    ~PageHarness() { setBoardsDragRunnerForTesting({}); }
    // Four turns, not the kit's five: lanesBuildWhatIsOnScreenFirst checks the refresh that
    // follows a page settled this far, and fails after a fifth turn.
    static void settle() { test::settle(4); }

    // Asks the controller at each call, so a test sees the state as it is after the last operation
    // and not as the harness set it up.
    const TaskWorkspace& space(int i = 0) { return controller.state().workspaces.at(i); }
    LanesView* lanes() { return page->lanesView(); }
    // Gives null while the board's card is not built, as for a lane far off screen. Tests on long
    // spaces use this to ask whether a lane has its card.
    BoardWorkspaceCard* board(const char* id) { return lanes()->boardCard(QString::fromLatin1(id)); }
    // The stored order, with done tasks in it even while the page hides them. An unknown board
    // gives an empty list. shownTaskIds gives the cards on the page instead, and the two differ
    // when done tasks are hidden or when cards are not built.
    QStringList taskIdsOf(const char* boardId, int spaceIndex = 0) {
        for (const TaskBoard& b : space(spaceIndex).boards) {
            if (b.id == QString::fromLatin1(boardId)) {
                QStringList ids;
                for (const TaskItem& t : b.tasks) ids << t.id;
                return ids;
            }
        }
        return {};
    }
    QStringList shownTaskIds(const char* boardId) {
        QStringList ids;
        for (TaskCardDropFrame* frame : board(boardId)->taskFrames()) ids << frame->payload().taskId;
        return ids;
    }
    // Taken from the section's entries, not from its cards, so tasks whose cards are not built are
    // listed too.
    QStringList sectionIds(const QString& quadrantId) {
        QStringList ids;
        for (const QuadrantTaskEntry& e : page->quadrantView()->section(quadrantId)->entries()) ids << e.task.id;
        return ids;
    }
    // Goes through the button as a user does, so whatever the page does on entering the view
    // happens as well, such as raising the urgency of tasks that are due soon.
    void switchToQuadrant() {
        QTest::mouseClick(page->quadrantModeButton(), Qt::LeftButton);
        settle();
    }

    BoardsPage* page = nullptr;
};

// Sends enter, move and drop of `data` at `pos` to `target`, as the window system would.
bool dropOn(QWidget* target, const QMimeData* data, QPoint pos) {
    // The events go straight to the target without a search for the widget under the pointer. A
    // test can thus address one widget exactly, even one that is covered or off screen; WindowDrag
    // is there for the cases where that search matters.
    QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &move);
    QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    // Tells whether the drop was taken. A target may refuse, and several tests check just that.
    return drop.isAccepted();
}

// The caller owns the payload and has to keep it until the last event is delivered, because drag
// events hold a bare pointer to it.
std::unique_ptr<QMimeData> boardPayload(const char* boardId, const char* spaceId = "space-a") {
    return std::unique_ptr<QMimeData>(encodeDraggedBoard(
        {.sourceSpaceId = QString::fromLatin1(spaceId), .boardId = QString::fromLatin1(boardId)}, QPoint()));
}

// The source index is given for drags within the quadrant view, where it is the task's place in
// its section's list. Drags between lanes leave it empty.
std::unique_ptr<QMimeData> taskPayload(const char* boardId, const char* taskId, const char* spaceId = "space-a",
                                       std::optional<int> sourceIndex = std::nullopt) {
    return std::unique_ptr<QMimeData>(encodeDraggedTask({.sourceSpaceId = QString::fromLatin1(spaceId),
                                                         .sourceBoardId = QString::fromLatin1(boardId),
                                                         .taskId = QString::fromLatin1(taskId),
                                                         .sourceIndex = sourceIndex},
                                                        QPoint()));
}

// A drag over a whole window, delivered as the window system delivers it: the window finds the
// widget under the pointer, leaves the last one, enters the new one and moves over it. Positions
// are in the window's coordinates.
struct WindowDrag {
    // Neither pointer is owned. Both have to live as long as the drag that is being played.
    QWindow* window;
    const QMimeData* data;

    void enter(QPoint pos) {
        QDragEnterEvent enter(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &enter);
        // An enter is followed by a move at the same place, so the widget there has been told of
        // the drag before the pointer goes anywhere.
        move(pos);
    }
    void move(QPoint pos) {
        QDragMoveEvent move(pos, Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &move);
        // Queued work runs after each step. Markers, edge scrolling and the building of cards thus
        // go on between the moves, as they would under a slow hand.
        QCoreApplication::processEvents();
    }
    // Moves in small steps, as a hand does.
    void moveTo(QPoint from, QPoint to) {
        // About one step for 12 px of way and at least one: a way of 120 px gives 10 steps. In the
        // last step i equals steps, so the drag ends exactly on the target.
        const int steps = std::max(1, (to - from).manhattanLength() / 12);
        for (int i = 1; i <= steps; ++i) {
            move(from + (to - from) * i / steps);
        }
    }
    bool drop(QPoint pos) {
        move(pos);
        return release(pos);
    }
    // Lets go without a move first: the window drops on what the last move found.
    bool release(QPoint pos) {
        // No move is sent here, so the position in the event may lie over a different widget than
        // the one the drag last entered.
        QDropEvent drop(QPointF(pos), Qt::MoveAction, data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(window, &drop);
        return drop.isAccepted();
    }
};

// Starts a real drag on `source` with the mouse; `during` runs while the drag is on.
void dragWithMouse(QWidget* source, const std::function<void(QDrag*)>& during) {
    // The runner receives the QDrag, and the test sends its own drag events from there while the
    // page counts the drag as running. The callback is copied into it.
    setBoardsDragRunnerForTesting([during](QDrag* drag) { during(drag); });
    const QPoint start(source->width() / 2, 10);
    QMouseEvent press(QEvent::MouseButtonPress, start, source->mapToGlobal(start), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QCoreApplication::sendEvent(source, &press);
    // Thirty pixels are well past Qt's default drag distance of 10, so the move counts as a drag
    // and not as a shaky click.
    const QPoint to = start + QPoint(0, 30);
    // A move event has no button that caused it, while the left one is still held. The press
    // before and the release after name the left button as their cause.
    QMouseEvent move(QEvent::MouseMove, to, source->mapToGlobal(to), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(source, &move);
    QMouseEvent release(QEvent::MouseButtonRelease, to, source->mapToGlobal(to), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    // Events sent this way are handled before the call returns, so the release comes when the
    // move, and the drag it started, is over.
    QCoreApplication::sendEvent(source, &release);
    // Callbacks capture locals of the test by reference, so the runner must not keep one beyond
    // this call.
    setBoardsDragRunnerForTesting({});
}

int wantedHeight(QWidget* widget) {
    // Widgets with wrapping text have a height that depends on their present width. For those the
    // size hint would answer for some other width.
    return widget->hasHeightForWidth() ? widget->heightForWidth(widget->width()) : widget->sizeHint().height();
}

// Every board card of every lane is as tall as its content asks, below the one before it, and
// its task cards are too; `where` names the step for the failure message.
void verifyLanesLaidOut(LanesView* lanes, const QString& where) {
    for (BoardLaneWidget* lane : lanes->lanes()) {
        // Starts at -1 so that a first card at y 0 passes the check for lying below the one before
        // it.
        int bottom = -1;
        for (BoardWorkspaceCard* card : lane->cards()) {
            // The message grows from step to board to task, so a failure in one of many steps
            // names its place.
            const QString at = where + QStringLiteral(": board ") + card->data().board.id;
            QVERIFY2(card->geometry().top() > bottom, qPrintable(at + QStringLiteral(" overlaps the one above")));
            QVERIFY2(card->height() == wantedHeight(card),
                     qPrintable(at + QStringLiteral(" is %1 px tall, wants %2").arg(card->height()).arg(wantedHeight(card))));
            bottom = card->geometry().bottom();
            // Begins again for each board, since the frames' positions count within their own
            // board and not within the lane.
            int taskBottom = -1;
            for (TaskCardDropFrame* frame : card->taskFrames()) {
                const QString task = at + QStringLiteral(" task ") + frame->payload().taskId;
                QVERIFY2(frame->isVisible(), qPrintable(task + QStringLiteral(" hidden")));
                QVERIFY2(frame->geometry().top() > taskBottom, qPrintable(task + QStringLiteral(" overlaps")));
                QVERIFY2(frame->height() == wantedHeight(frame),
                         qPrintable(task + QStringLiteral(" is %1 px tall, wants %2").arg(frame->height()).arg(wantedHeight(frame))));
                taskBottom = frame->geometry().bottom();
                // The frame's lower edge is carried over into the board card's coordinates. Cards
                // can be stacked correctly and still run out of a board that has not grown with
                // them.
                QVERIFY2(frame->mapTo(card, QPoint(0, frame->height())).y() <= card->height(),
                         qPrintable(task + QStringLiteral(" sticks out of its board")));
            }
        }
    }
}

// The text has to match the entry exactly as the menu shows it. Callers trigger the result at
// once, so the entry must exist.
QAction* menuAction(QMenu* menu, const QString& text) {
    for (QAction* action : menu->actions()) {
        if (action->text() == text) return action;
    }
    return nullptr;
}

}  // namespace

// Each slot builds its own shell, on its own root and with its own state, so the slots do not
// depend on each other's order. The usual course is to act on a widget or the controller, let the
// harness settle, and then look at both the state and the widgets, since the page follows the
// state in a later turn of the event loop. Card pointers taken before a change may be stale after
// it; unless a test is about the cards being kept, it looks them up again.
class TestBoardsPage : public QObject {
    Q_OBJECT

private slots:
    // The theme has to be in place before the first widget is made, because the tests compare
    // exact colours and sizes.
    void initTestCase() { applyDesktopTheme(*qApp); }

    void pageShowsLanesAndCardsFromTheState() {
        PageHarness h;
        QVERIFY(h.page);
        QVERIFY(h.page->isVisible());
        QCOMPARE(h.page->titleLabel()->text(), QStringLiteral("Alpha"));
        QVERIFY(!h.page->descriptionLabel()->isVisible());  // "Local task workspace" is not shown
        // Which body shows is compared by pointer: the lanes, the quadrant view or the empty card.
        QCOMPARE(h.page->currentBody(), static_cast<QWidget*>(h.lanes()));
        QCOMPARE(h.lanes()->lanes().size(), 2);
        QCOMPARE(h.lanes()->lanes()[0]->cards().size(), 2);
        QCOMPARE(h.lanes()->lanes()[0]->cards()[1], h.board("b2"));
        QVERIFY(!h.lanes()->emptySlots().isEmpty());
        // The label names what is in force now and not what a click would do. Done tasks are shown
        // at first, and after the click further down it reads as hidden.
        QCOMPARE(h.page->showCompletedButton()->text(), QStringLiteral("显示已完成"));
        QCOMPARE(h.page->allSpacesButton()->text(), QStringLiteral("当前空间"));
        QVERIFY(h.page->newTaskButton()->isEnabled());
        QVERIFY(h.page->lanesModeButton()->isChecked());

        BoardWorkspaceCard* b1 = h.board("b1");
        QCOMPARE(b1->data().metaLine, QStringLiteral("3 个任务"));  // team " local " is not shown
        QCOMPARE(h.board("b2")->data().metaLine, QStringLiteral("Core / 0 个任务"));
        QCOMPARE(b1->borderColor(), QColor::fromRgba(0xFF2D68C4));  // the active board
        QCOMPARE(h.board("b2")->borderColor(), QColor::fromRgba(0xFFD9E1EB));
        QCOMPARE(h.shownTaskIds("b1"), (QStringList{"t1", "t2", "t3"}));
        QCOMPARE(h.board("b2")->dropArea()->hintText(), QStringLiteral("把任务拖到这里，或先创建一个任务"));

        TaskCardSurface* t1 = b1->taskCard(QStringLiteral("t1"));
        QCOMPARE(t1->pillText(), QStringLiteral("高优先"));
        QCOMPARE(t1->pillColor(), QColor::fromRgba(0xFFC16455));
        QCOMPARE(t1->menuButton()->toolTip(), QStringLiteral("任务操作"));
        QCOMPARE(t1->borderColor(), QColor::fromRgba(0xFFD9E1EB));
        QColor wash = boardTaskColor(t1->task().colorHex, QStringLiteral("high"));
        // The card's fill is the task's colour at 8 percent. The expected value is made in the
        // same way as a QColor, so the alpha is rounded alike on both sides.
        wash.setAlphaF(0.08);
        QCOMPARE(t1->backgroundColor(), wash);
        TaskCardSurface* t2 = b1->taskCard(QStringLiteral("t2"));
        QCOMPARE(t2->pillText(), QStringLiteral("已完成"));
        QVERIFY(t2->checkBox()->isChecked());
        QCOMPARE(t2->backgroundColor(), QColor::fromRgba(0xFFF1F3F6));
        QCOMPARE(t2->titleColor(), QColor::fromRgba(0xFF6B7580));
        QVERIFY(t2->titleFont().strikeOut());
        QCOMPARE(b1->taskCard(QStringLiteral("t3"))->shownTags(), QStringList{QStringLiteral("UI")});

        // Tapping a card highlights it (and does not select another board).
        QTest::mouseClick(b1->taskFrame(QStringLiteral("t3")), Qt::LeftButton, {}, QPoint(40, 10));
        h.settle();
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t3")));
        TaskCardSurface* t3 = b1->taskCard(QStringLiteral("t3"));
        QVERIFY(t3->isHighlighted());
        QCOMPARE(t3->borderColor(), QColor::fromRgba(0xFF2D68C4));
        QCOMPARE(t3->backgroundColor(), QColor::fromRgba(0xFFEAF2FD));
        QCOMPARE(t3->menuButton()->property("tinted").toBool(), true);
        QCOMPARE(b1->taskCard(QStringLiteral("t1")), t1);  // cards are kept, not rebuilt

        // Hiding completed tasks: the done card goes; a board of done tasks says how many hide.
        QTest::mouseClick(h.page->showCompletedButton(), Qt::LeftButton);
        h.settle();
        QCOMPARE(h.page->showCompletedButton()->text(), QStringLiteral("隐藏已完成"));
        QCOMPARE(h.shownTaskIds("b1"), (QStringList{"t1", "t3"}));
        QVERIFY(!b1->hiddenCountLabel()->isVisible());
        h.controller.boards().toggleTaskCompleted(QStringLiteral("b3"), true, QStringLiteral("t5"), QStringLiteral("space-a"));
        h.settle();
        QVERIFY(h.board("b3")->hiddenCountLabel()->isVisible());
        QCOMPARE(h.board("b3")->hiddenCountLabel()->text(), QStringLiteral("已隐藏 1 个已完成任务"));
        QCOMPARE(h.board("b3")->borderColor(), QColor::fromRgba(0xFF2D68C4));  // completing selects its board
    }

    // The first switch to the boards paints each card shown once: the paints that the widgets
    // just made and shown ask for in events of their own go into the switch's frame, not into one
    // after it.
    void theFirstSwitchToTheBoardsPaintsEachCardOnce() {
        // The plain shell harness is used, because PageHarness starts on the boards and the switch
        // to them would already be over.
        test::ShellHarness h;
        h.fx.configureRoot();
        h.controller.load();
        const QList<TaskWorkspace> spaces = sampleSpaces();
        h.controller.setState(h.controller.state().copyWith({.route = WorkspaceRoute::overview,
                                                             .activeWorkspaceId = spaces.first().id,
                                                             .workspaces = spaces}));
        h.showShell(1400);
        // An unexposed window gets no paint events, and the counts would stay at zero.
        QVERIFY(QTest::qWaitForWindowExposed(h.shell.get()));
        PageHarness::settle();
        // Makes sure the page does not exist yet, so the switch below has to create and fill it.
        QVERIFY(!h.shell->findChild<BoardsPage*>());
        struct PaintLog : QObject {
            QHash<QObject*, int> cards;  // paints by task card
            bool eventFilter(QObject* watched, QEvent* event) override {
                // The filter sits on the application and sees the events of all widgets. It counts
                // the paints of task cards and returns false, so that each event goes on to its
                // receiver.
                if (event->type() == QEvent::Paint && qobject_cast<TaskCardSurface*>(watched)) {
                    ++cards[watched];
                }
                return false;
            }
        } paints;
        qApp->installEventFilter(&paints);
        h.shell->update();  // a paint already asked for, as the rail's pressed button does
        h.controller.setRoute(WorkspaceRoute::boards);
        // Waits for the first painted card. The posted events are delivered after that, so a
        // second paint asked for meanwhile is counted as well.
        QTRY_VERIFY(!paints.cards.isEmpty());
        test::deliverPostedEvents();
        qApp->removeEventFilter(&paints);
        QCOMPARE(paints.cards.size(), 4);  // t1, t2, t3 and t5
        for (const int count : std::as_const(paints.cards)) {
            QCOMPARE(count, 1);
        }
    }

    // The page made and filled while the overview shows is built for its size while hidden; shown
    // later, after the state changed, it looks as a page made on the visit does, and draws each
    // card once.
    void aPageMadeAheadShowsAsOneMadeOnTheVisit() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        // Forty more tasks make the third board taller than the window, so the page has to decide,
        // while hidden, which cards its view will need.
        for (int t = 0; t < 40; ++t) {
            spaces[0].boards[2].tasks << makeTask(QStringLiteral("x%1").arg(t), QStringLiteral("Extra %1").arg(t));
        }
        // Runs one of the two ways and gives the page's picture. The check macros return nothing
        // and so cannot be used in a lambda with a result; a null image reports the failure
        // instead, and the caller tests for it.
        const auto shownBoards = [](test::ShellHarness& h, bool ahead, const QList<TaskWorkspace>& renamed) {
            h.fx.configureRoot();
            h.controller.load();
            h.controller.setState(h.controller.state().copyWith(
                {.route = WorkspaceRoute::overview, .activeWorkspaceId = renamed.first().id, .workspaces = renamed}));
            h.showShell(1400);
            PageHarness::settle();
            if (ahead) {
                // The page is first filled with an old title. The right one comes in while the
                // page is still hidden, so a page that kept its early contents would differ in the
                // picture.
                QList<TaskWorkspace> before = renamed;
                before[0].boards[0].tasks[0].title = QStringLiteral("Before");
                h.controller.setState(h.controller.state().copyWith({.workspaces = before}));
                PageHarness::settle();
                h.state().preparePageAhead(WorkspaceRoute::boards);
                PageHarness::settle();
                auto* page = h.shell->findChild<BoardsPage*>();
                // Confirms that the early work was really done: the page exists, is hidden, and
                // holds a card well down the long board. Without this the comparison could pass
                // with a page made on the visit both times.
                if (!page || page->isVisible() || !page->lanesView()->boardCard(QStringLiteral("b3")) ||
                    !page->lanesView()->boardCard(QStringLiteral("b3"))->taskCard(QStringLiteral("x10"))) {
                    return QImage();
                }
                h.controller.setState(h.controller.state().copyWith({.workspaces = renamed}));
                PageHarness::settle();
            }
            struct PaintLog : QObject {
                QHash<QObject*, int> cards;
                bool eventFilter(QObject* watched, QEvent* event) override {
                    if (event->type() == QEvent::Paint && qobject_cast<TaskCardSurface*>(watched)) ++cards[watched];
                    return false;
                }
            } paints;
            qApp->installEventFilter(&paints);
            // Counting starts just before the switch, so paints from the preparation are left out.
            h.controller.setRoute(WorkspaceRoute::boards);
            PageHarness::settle();
            qApp->removeEventFilter(&paints);
            // More than one paint of a card means that it was drawn and then changed. Cards not
            // painted at all have no entry and are not judged.
            for (const int count : std::as_const(paints.cards)) {
                if (count != 1) return QImage();
            }
            return h.shell->findChild<BoardsPage*>()->grab().toImage();
        };
        spaces[0].boards[0].tasks[0].title = QStringLiteral("Renamed");
        test::ShellHarness ahead;
        const QImage prepared = shownBoards(ahead, true, spaces);
        QVERIFY(!prepared.isNull());
        test::ShellHarness visit;
        const QImage made = shownBoards(visit, false, spaces);
        QVERIFY(!made.isNull());
        // Both pictures are drawn afresh from the widgets, so they have to match to the pixel.
        QCOMPARE(prepared, made);
    }

    // Cards that a tap acts on take Tab (not a click, which would leave a ring) and act on
    // Return, Enter or Space as on a tap; a task card's own buttons follow it in the Tab order.
    void keyboardActsOnCardsAsTapsDo() {
        PageHarness h;
        // Qt gives keyboard focus to widgets of the active window, so the key tests activate the
        // shell and wait for it.
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        const auto press = [&](QWidget* widget, Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
            // The Tab reason stands for focus that came by the keyboard. The cards' policy lets
            // them take it in that way and not by a click.
            widget->setFocus(Qt::TabFocusReason);
            QVERIFY(widget->hasFocus());
            QTest::keyClick(widget, key, modifiers);
            h.settle();
        };

        BoardWorkspaceCard* b2 = h.board("b2");
        QCOMPARE(b2->focusPolicy(), Qt::TabFocus);
        press(b2, Qt::Key_Space);
        QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("b2"));

        TaskCardDropFrame* t3 = h.board("b1")->taskFrame(QStringLiteral("t3"));
        QCOMPARE(t3->focusPolicy(), Qt::TabFocus);
        press(t3, Qt::Key_Return);
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t3")));
        // The tap changed the state and the page was refreshed, so the frame is looked up again
        // before it is used.
        t3 = h.board("b1")->taskFrame(QStringLiteral("t3"));
        t3->setFocus(Qt::TabFocusReason);
        QTest::keyClick(t3, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(h.board("b1")->taskCard(QStringLiteral("t3"))->checkBox()));

        h.switchToQuadrant();
        const QString iu = QString::fromUtf16(kQuadrantImportantUrgent);
        TaskCardDropFrame* t1 = h.page->quadrantView()->section(iu)->taskFrames().first();
        QCOMPARE(t1->focusPolicy(), Qt::TabFocus);
        // The Enter key of the number pad is a key of its own and comes with the keypad modifier,
        // so it is tried beside Return and Space.
        press(t1, Qt::Key_Enter, Qt::KeypadModifier);
        // In the quadrant view a tap on a card leads to the task in the lanes, and the key has to
        // do the same.
        QCOMPARE(BoardsModule::of(h.state()).viewMode(), BoardsPageViewMode::boards);
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t1")));
    }

    // A task card draws its check box and menu button until the pointer or the keyboard comes to
    // it: it looks the same before and after they are made, a press on a drawn one acts as on the
    // widget, and Shift+Tab into a card from beyond it comes to its menu button.
    void cardsDrawTheirControlsUntilUsed() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        // The fourth task of the first board is the last one there, so the focus walk can come
        // into it from beyond. Its title needs more than two lines.
        spaces[0].boards[0].tasks << makeTask(QStringLiteral("t6"),
                                              QStringLiteral("A title long enough to wrap onto a second line and on "
                                                             "past it, where it is cut"),
                                              QStringLiteral("high"));
        // A second open task on the third board stays untouched while t5 is completed, which shows
        // that a press reaches its own card and no other.
        spaces[0].boards[2].tasks << makeTask(QStringLiteral("t7"), QStringLiteral("Seventh"));
        PageHarness h(spaces);
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        QTest::mouseClick(h.board("b1")->taskFrame(QStringLiteral("t1")), Qt::LeftButton, {}, QPoint(40, 10));
        h.settle();
        BoardWorkspaceCard* b1 = h.board("b1");
        for (const char* id : {"t1", "t2", "t3", "t6", "t5", "t7"}) {
            const bool third = id == QByteArray("t5") || id == QByteArray("t7");
            TaskCardSurface* card = (third ? h.board("b3") : b1)->taskCard(QString::fromLatin1(id));
            // The widgets must not exist yet, or the rest of the test would compare them with
            // themselves.
            QVERIFY2(card && !card->hasControls(), id);
        }
        QVERIFY(b1->taskCard(QStringLiteral("t1"))->isHighlighted());
        QCOMPARE(b1->taskCard(QStringLiteral("t6"))->titleLines().size(), 2);
        // The title is cut to two lines, and the ellipsis shows that there was more of it.
        QVERIFY(b1->taskCard(QStringLiteral("t6"))->titleLines().last().endsWith(QChar(0x2026)));

        // Shift+Tab from the stop after the last card.
        TaskCardDropFrame* lastFrame = b1->taskFrame(QStringLiteral("t6"));
        QWidget* after = lastFrame->nextInFocusChain();
        // The focus chain also holds the card's own children, hidden widgets and ones that do not
        // take Tab. All of these are skipped, and what remains is the stop from which Shift+Tab
        // leads into the card.
        while (after && (after == lastFrame || lastFrame->isAncestorOf(after) || !after->isVisible() ||
                         (after->focusPolicy() & Qt::TabFocus) != Qt::TabFocus)) {
            after = after->nextInFocusChain();
        }
        QVERIFY(after);
        after->setFocus(Qt::TabFocusReason);
        QTest::keyClick(after, Qt::Key_Tab, Qt::ShiftModifier);
        TaskCardSurface* last = b1->taskCard(QStringLiteral("t6"));
        // Moving back into the card has made its widgets, early enough for the menu button to take
        // the focus in the same key press.
        QVERIFY(last->hasControls());
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(last->menuButton()));
        QTest::keyClick(last->menuButton(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(last->checkBox()));
        QTest::keyClick(last->checkBox(), Qt::Key_Tab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(lastFrame));
        lastFrame->clearFocus();

        // Drawn, then with the widgets: open, done, tagged and highlighted cards, a wrapped title.
        const auto nearlySame = [](const QImage& a, const QImage& b) {
            if (a.size() != b.size()) return false;
            const QImage x = a.convertToFormat(QImage::Format_ARGB32);
            const QImage y = b.convertToFormat(QImage::Format_ARGB32);
            for (int row = 0; row < x.height(); ++row) {
                for (int col = 0; col < x.width(); ++col) {
                    const QRgb p = x.pixel(col, row), q = y.pixel(col, row);
                    if (std::abs(qRed(p) - qRed(q)) > 3 || std::abs(qGreen(p) - qGreen(q)) > 3 ||
                        std::abs(qBlue(p) - qBlue(q)) > 3) {
                        return false;
                    }
                }
            }
            return true;
        };
        for (const char* id : {"t1", "t2", "t3"}) {
            TaskCardSurface* card = b1->taskCard(QString::fromLatin1(id));
            // Taken before makeControls, since from then on the widgets stand where the card has
            // been drawing.
            const QImage drawn = card->grab().toImage();
            card->makeControls();
            // The drawn places have to be the places of the widgets, or a press on the picture
            // would miss the control it shows.
            QCOMPARE(card->checkBox()->geometry(), card->checkRect());
            QCOMPARE(card->menuButton()->geometry(), card->menuRect());
            QVERIFY2(nearlySame(drawn, card->grab().toImage()), id);
        }

        // A press on the drawn check box, with no enter before it.
        TaskCardSurface* t5 = h.board("b3")->taskCard(QStringLiteral("t5"));
        // The events are sent to the card itself with no enter first, as can happen when a card
        // appears under a resting pointer. Press and release both go to the card, which has to
        // pass the pair on to the check box.
        const QPoint onCheck = t5->checkRect().center();
        QMouseEvent press(QEvent::MouseButtonPress, onCheck, t5->mapToGlobal(onCheck), Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QCoreApplication::sendEvent(t5, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, onCheck, t5->mapToGlobal(onCheck), Qt::LeftButton,
                            Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t5, &release);
        h.settle();
        // Reads the stored tasks of the third board, so the press is checked by what it changed
        // and not by how the card looks.
        const auto completed = [&](const QString& id) {
            for (const TaskItem& task : h.space().boards[2].tasks) {
                if (task.id == id) return isTaskCompleted(task);
            }
            return false;
        };
        QVERIFY(completed(QStringLiteral("t5")));
        QVERIFY(!completed(QStringLiteral("t7")));

        // And on the drawn menu button.
        TaskCardSurface* t7 = h.board("b3")->taskCard(QStringLiteral("t7"));
        QVERIFY(!t7->hasControls());
        const QPoint onMenu = t7->menuRect().center();
        QMouseEvent menuPress(QEvent::MouseButtonPress, onMenu, t7->mapToGlobal(onMenu), Qt::LeftButton,
                              Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t7, &menuPress);
        QMouseEvent menuRelease(QEvent::MouseButtonRelease, onMenu, t7->mapToGlobal(onMenu), Qt::LeftButton,
                                Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(t7, &menuRelease);
        QTRY_VERIFY(t7->menu()->isVisible());
        // An open popup takes the mouse and the keyboard, so it is closed before the test ends.
        t7->menu()->close();
    }

    void spaceWithoutBoardsShowsTheEmptyCard() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        spaces[0].boards.clear();
        // The columns go together with the boards they name.
        spaces[0].boardColumns.clear();
        PageHarness h(spaces);
        QCOMPARE(h.page->currentBody(), h.page->emptyCard());
        QVERIFY(!h.page->newTaskButton()->isEnabled());
        h.switchToQuadrant();
        QTest::mouseClick(h.page->allSpacesButton(), Qt::LeftButton);
        h.settle();
        QCOMPARE(h.page->allSpacesButton()->text(), QStringLiteral("全部空间"));
        // The second space still holds a board, yet the empty card stays even with all spaces
        // shown.
        QCOMPARE(h.page->currentBody(), h.page->emptyCard());
    }

    // With every stored task space unreadable there is no space to put a board in: "新建看板"
    // says so instead of asking for a name it then drops, and the damaged files stay as they are.
    void newBoardWithoutAReadableSpaceSaysSo() {
        test::ShellHarness h;
        h.fx.configureRoot();
        // Good files are written first and then damaged, so the folders are laid out as the
        // program itself lays them out.
        BoardsModuleStorage::write(h.fx.root(), sampleSpaces());
        const QStringList spaceFolders = QDir(h.fx.rootFile("boards")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(!spaceFolders.isEmpty());
        for (const QString& folder : spaceFolders) {
            // The text is sound JSON, but its name is a number where the sample wrote a text. The
            // space cannot be read, although the file can.
            h.fx.write("boards/" + folder + "/meta.json", "{\"name\": 5}");
        }
        // Load comes after the damage, so the unreadable spaces are met the way a start of the
        // program meets them.
        h.controller.load();
        QVERIFY(h.data().workspaces.isEmpty());
        h.controller.setRoute(WorkspaceRoute::boards);
        h.showShell();
        auto* page = h.shell->findChild<BoardsPage*>();
        QVERIFY(page);
        PageHarness::settle();
        QCOMPARE(page->currentBody(), page->emptyCard());
        // A hash over the whole tree, taken before the buttons are pressed. Any file written,
        // changed or removed by them shows in the comparison at the end.
        const QByteArray disk = test::treeHash(h.fx.root());

        auto* emptyButton = page->emptyCard()->findChild<QAbstractButton*>("boardsEmptyNewBoardButton");
        QVERIFY(emptyButton);
        for (QAbstractButton* button : {emptyButton, static_cast<QAbstractButton*>(page->newBoardButton())}) {
            // The message of the first button is taken away, so the second one has to bring its
            // own.
            h.state().hidePlanMessageToast();
            int asked = 0;
            // No dialog is expected. The answer is there to count one if it comes and to close it,
            // so that a failure shows as a count of 1 rather than as a test that waits forever.
            DialogTestHook::answerNextDialog([&asked](QDialog& d) {
                ++asked;
                if (auto* name = d.findChild<QLineEdit*>("board-name")) {
                    name->setText(QStringLiteral("新看板"));
                    d.findChild<QPushButton*>("promptConfirm")->click();
                } else if (d.isVisible()) {
                    d.reject();
                }
            });
            QTest::mouseClick(button, Qt::LeftButton);
            for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
            // Writes run apart from the event loop, so the disk is looked at when they are done.
            h.controller.waitForWriter();
            QCOMPARE(asked, 0);
            QCOMPARE(h.toast(), QStringLiteral("没有可用的任务空间，请先新建空间。"));
            // The answer was not used up. Left in place it would reply to a dialog of a later
            // test.
            DialogTestHook::clearAnswers();
        }
        QVERIFY(h.data().workspaces.isEmpty());
        QCOMPARE(test::treeHash(h.fx.root()), disk);
    }

    // Each menu entry and button opens its prompt for the board or task it belongs to.
    void menusAndButtonsCallTheOperations() {
        PageHarness h;
        QStringList calls;
        // Names the dialog by its title and what it was opened for, and cancels it; a board name
        // is confirmed, so that the space it goes to shows.
        const auto expectDialog = [&] {
            DialogTestHook::answerNextDialog([&](QDialog& d) {
                QString what;
                // The editor is known by its type and the other prompts by the names of their
                // child widgets, so the editor is tried first.
                if (auto* editor = qobject_cast<TaskEditorDialog*>(&d)) {
                    what = editor->selectedWorkspaceId() + " " + editor->selectedBoardId() + " " +
                           editor->titleField()->text();
                } else if (auto* name = d.findChild<QLineEdit*>("board-name")) {
                    // The field's text is kept before it is replaced. An empty field means a new
                    // board and a filled one a rename, and each gets its own new name.
                    what = name->text();
                    name->setText(what.isEmpty() ? QStringLiteral("新看板") : QStringLiteral("改名"));
                    d.findChild<QPushButton*>("promptConfirm")->click();
                } else if (auto* message = d.findChild<QLabel*>("promptMessage")) {
                    what = message->text();
                }
                // Trimming takes the blank off when a dialog has none of the known parts, which
                // gives "排入日程:" in the list below.
                calls << (d.windowTitle() + ": " + what).trimmed();
                // A confirmed prompt has closed itself by now. The others are cancelled, so they
                // change nothing.
                if (d.isVisible()) {
                    d.reject();
                }
            });
        };
        const auto run = [&](const std::function<void()>& action) {
            // The answer has to be waiting before the action runs, because the action may open its
            // dialog and stay in it until it is closed.
            expectDialog();
            action();
            h.settle();
            // Nothing left over means that the action did open a dialog. Without this an entry
            // that does nothing would show up later, as a shifted list of calls.
            QCOMPARE(DialogTestHook::pendingAnswers(), 0);
        };

        BoardWorkspaceCard* b2 = h.board("b2");
        QCOMPARE(b2->menuButton()->toolTip(), QStringLiteral("看板操作"));
        run([&] { menuAction(b2->menu(), QStringLiteral("重命名"))->trigger(); });
        QCOMPARE(h.space().boards[1].name, QStringLiteral("改名"));
        // The rename refreshed the page, so the card is looked up again for the next entry.
        b2 = h.board("b2");
        run([&] { menuAction(b2->menu(), QStringLiteral("删除"))->trigger(); });
        run([&] { QTest::mouseClick(h.board("b2")->addTaskButton(), Qt::LeftButton); });
        TaskCardSurface* t3 = h.board("b1")->taskCard(QStringLiteral("t3"));
        QCOMPARE(t3->menu()->actions().size(), 3);
        QCOMPARE(t3->menu()->actions()[0]->text(), QStringLiteral("排入日程"));
        run([&] { menuAction(t3->menu(), QStringLiteral("排入日程"))->trigger(); });  // the schedule module's hook
        run([&] { menuAction(t3->menu(), QStringLiteral("编辑"))->trigger(); });
        run([&] { menuAction(t3->menu(), QStringLiteral("删除"))->trigger(); });
        run([&] { QTest::mouseClick(h.page->newBoardButton(), Qt::LeftButton); });
        run([&] { QTest::mouseClick(h.page->newTaskButton(), Qt::LeftButton); });
        // The new board goes to the end of the space. The new task after it is still offered for
        // b1, as the list of calls shows.
        QCOMPARE(h.space().boards.last().name, QStringLiteral("新看板"));
        QCOMPARE(calls, (QStringList{"重命名看板: Board b2", "删除看板: 删除“改名”后，其中的任务也会一起移除。",
                                     "新建任务: space-a b2", "排入日程:", "编辑任务: space-a b1 Third",
                                     "删除任务: 删除“Third”后将无法恢复。", "新建看板:", "新建任务: space-a b1"}));

        // The checkbox completes through the operation; a click on a board card selects it.
        QTest::mouseClick(t3->checkBox(), Qt::LeftButton, {}, QPoint(4, t3->checkBox()->height() / 2));
        h.settle();
        QVERIFY(isTaskCompleted(h.space().boards[0].tasks[2]));
        // The click is on the header, a part of the board card that belongs to no task.
        QTest::mouseClick(h.board("b2")->header(), Qt::LeftButton, {}, QPoint(20, 10));
        h.settle();
        QCOMPARE(h.controller.state().activeBoardId, QStringLiteral("b2"));
    }

    void boardDrops_data() {
        QTest::addColumn<QString>("target");  // card:<id>:<strip>, lane:<i>, slot:<i>
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("lanes");  // the space's lanes afterwards
        // b2 leaves the lane it shared with b1 and gets a lane of its own just before that of b3.
        QTest::newRow("left strip opens a lane before") << "card:b3:left" << "b2" << "b1|b2|b3";
        // b3 was alone in its lane, so that lane goes with it. The result has two lanes again, not
        // three with an empty one.
        QTest::newRow("right strip opens a lane after") << "card:b1:right" << "b3" << "b1,b2|b3";
        QTest::newRow("right strip of another lane") << "card:b3:right" << "b1" << "b2|b3|b1";
        QTest::newRow("top band") << "card:b1:top" << "b3" << "b3,b1,b2";
        QTest::newRow("bottom band") << "card:b1:bottom" << "b3" << "b1,b3,b2";
        // The free space under the cards of a lane means its end: b3 comes after b1 and b2.
        QTest::newRow("lane free space") << "lane:0" << "b3" << "b1,b2,b3";
        QTest::newRow("empty slot") << "slot:0" << "b1" << "b2|b3|b1";
    }

    void boardDrops() {
        QFETCH(QString, target);
        QFETCH(QString, board);
        QFETCH(QString, lanes);
        PageHarness h;
        // The target text is taken apart at its colons. The first part picks the kind of widget
        // and the others say which one and where on it.
        const QStringList parts = target.split(u':');
        QWidget* widget = nullptr;
        QPoint pos;
        if (parts[0] == u"card") {
            BoardWorkspaceCard* card = h.board(qPrintable(parts[1]));
            widget = card;
            // The side strips are met at a tenth and nine tenths of the width at half height, the
            // upper and lower bands 4 px inside the edge at half width. Each point is thus clear
            // of the other zones.
            const int w = card->width(), hgt = card->height();
            pos = parts[2] == u"left"    ? QPoint(w / 10, hgt / 2)
                  : parts[2] == u"right" ? QPoint(w * 9 / 10, hgt / 2)
                  : parts[2] == u"top"   ? QPoint(w / 2, 4)
                                         : QPoint(w / 2, hgt - 4);
        } else if (parts[0] == u"lane") {
            widget = h.lanes()->lanes()[parts[1].toInt()];
            // Ten pixels above the lane's lower end, which lies under the last card and not on it.
            pos = QPoint(20, widget->height() - 10);
        } else {
            widget = h.lanes()->emptySlots()[parts[1].toInt()];
            pos = QPoint(widget->width() / 2, widget->height() / 2);
        }
        auto data = boardPayload(qPrintable(board));
        QVERIFY(dropOn(widget, data.get(), pos));
        h.settle();
        // The lanes are written as text in the form of the table, boards joined by commas and
        // lanes by bars, so a failure shows both layouts whole.
        QStringList got;
        for (const QStringList& lane : h.space().boardColumns) got << lane.join(u',');
        QCOMPARE(got.join(u'|'), lanes);
        // The page follows the new layout.
        QCOMPARE(h.lanes()->lanes().size(), h.space().boardColumns.size());
        // A moved board becomes the active one, whichever zone it was dropped on.
        QCOMPARE(h.controller.state().activeBoardId, board);
    }

    void taskPayloadsAndBoardPayloadsStayApart() {
        PageHarness h;
        const BoardColumns before = h.space().boardColumns;
        const QStringList tasksBefore = h.taskIdsOf("b1");
        // A task on a board's header or a lane's free space changes nothing and gives no highlight.
        auto task = taskPayload("b1", "t1");
        QVERIFY(!dropOn(h.board("b2")->header(), task.get(), QPoint(10, 10)));
        QVERIFY(!dropOn(h.lanes()->lanes()[0], task.get(), QPoint(10, h.lanes()->lanes()[0]->height() - 5)));
        // A refused task must not leave a marker for a board's place behind.
        QVERIFY(!h.lanes()->lanes()[0]->insertIndex().has_value());
        // A board on a task card reaches the board card around it, never the task target.
        auto board = boardPayload("b3");
        TaskCardDropFrame* frame = h.board("b1")->taskFrame(QStringLiteral("t1"));
        QDragEnterEvent enter(QPoint(10, 5), Qt::MoveAction, board.get(), Qt::LeftButton, Qt::NoModifier);
        // Qt offers a refused drag-enter to the parent widgets in turn. The task frame declines a
        // board, and the board card around it answers with its own marker.
        QCoreApplication::sendEvent(frame, &enter);
        QVERIFY(!frame->hoverPlacement().has_value());
        QVERIFY(h.board("b1")->hoverPlacement().has_value());
        QDragLeaveEvent leave;
        // A leave takes the marker back without a drop, so the layout must be as it was.
        QCoreApplication::sendEvent(h.board("b1"), &leave);
        h.settle();
        QCOMPARE(h.space().boardColumns, before);
        QCOMPARE(h.taskIdsOf("b1"), tasksBefore);
    }

    void taskDropsInTheLanes_data() {
        QTest::addColumn<bool>("showCompleted");
        QTest::addColumn<QString>("source");   // board:task
        QTest::addColumn<QString>("target");   // card:<board>:<task>:<before|after> or area:<board>
        QTest::addColumn<QString>("expected"); // board:ids after the move
        // Dropped behind the last card of its own board, t1 leaves a gap that closes, so the
        // stored order becomes t2, t3, t1.
        QTest::newRow("after a card in its board") << true << "b1:t1" << "card:b1:t3:after" << "b1:t2,t3,t1";
        QTest::newRow("before a card in another board") << true << "b1:t1" << "card:b3:t5:before" << "b3:t1,t5";
        QTest::newRow("onto an empty board") << true << "b1:t3" << "area:b2" << "b2:t3";
        // With done tasks hidden the cards are t1 and t3, while t2 still sits between them in the
        // stored list. Behind the last card means place 3 of the stored list and not place 2 as
        // counted on screen.
        QTest::newRow("hidden done: after the last visible") << false << "b3:t5" << "card:b1:t3:after" << "b1:t1,t2,t3,t5";
        // In front of t3 the task goes between the hidden t2 and t3. The place is found from the
        // card it was dropped on, so the hidden task stays before it.
        QTest::newRow("hidden done: before the second visible") << false << "b3:t5" << "card:b1:t3:before" << "b1:t1,t2,t5,t3";
    }

    void taskDropsInTheLanes() {
        QFETCH(bool, showCompleted);
        QFETCH(QString, source);
        QFETCH(QString, target);
        QFETCH(QString, expected);
        PageHarness h;
        // Set directly and not through the button, since the subject here is the drop. The settle
        // after it lets the cards go before the frames are looked up.
        BoardsModule::of(h.state()).setShowCompletedTasks(showCompleted);
        h.settle();
        const QStringList src = source.split(u':');
        const QStringList to = target.split(u':');
        auto data = taskPayload(qPrintable(src[0]), qPrintable(src[1]));
        BoardWorkspaceCard* board = h.board(qPrintable(to[1]));
        if (to[0] == u"area") {
            QVERIFY(dropOn(board->dropArea(), data.get(), QPoint(20, 10)));
        } else {
            TaskCardDropFrame* frame = board->taskFrame(to[2]);
            // Three pixels from the upper or the lower edge, so the point is well inside the half
            // that decides between before and after.
            const int y = to[3] == u"before" ? 3 : frame->height() - 3;
            QVERIFY(dropOn(frame, data.get(), QPoint(20, y)));
        }
        h.settle();
        const QStringList want = expected.split(u':');
        QCOMPARE(h.taskIdsOf(qPrintable(want[0])).join(u','), want[1]);
        // The moved card is highlighted and its board is the active one.
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(src[1]));
        QCOMPARE(h.controller.state().activeBoardId, want[0]);
        QVERIFY(h.board(qPrintable(want[0]))->taskCard(src[1])->isHighlighted());
    }

    void realDragHoldsRefreshesUntilItEnds() {
        PageHarness h;
        TaskCardDropFrame* source = h.board("b1")->taskFrame(QStringLiteral("t1"));
        // Frame and card are kept from before the drag, because the test asks whether these very
        // widgets outlive it.
        TaskCardSurface* sourceCard = h.board("b1")->taskCard(QStringLiteral("t1"));
        bool sawPlaceholder = false;
        QString nameDuringDrag;
        dragWithMouse(source, [&](QDrag* drag) {
            QVERIFY(h.state().isDragging());
            // Noted here and checked after the drag. A failed check in this callback leaves the
            // callback alone, while one outside it ends the test.
            sawPlaceholder = sourceCard->isPlaceholder();
            // A change from elsewhere (a reminder scan, a persist) while the drag runs.
            h.controller.boards().renameBoard(QStringLiteral("b3"), QStringLiteral("Renamed"), QStringLiteral("space-a"));
            // These turns would normally bring the new name onto the page. That it is not there
            // afterwards shows that the refresh is being held.
            h.settle();
            nameDuringDrag = h.board("b3")->data().board.name;
            QVERIFY(h.board("b1")->taskFrame(QStringLiteral("t1")) == source);  // nothing rebuilt under the drag
            TaskCardDropFrame* target = h.board("b3")->taskFrame(QStringLiteral("t5"));
            // The drop itself changes the state while the source card is still needed by the
            // running drag, which is the case the held refresh is for.
            QVERIFY(dropOn(target, drag->mimeData(), QPoint(20, target->height() - 3)));
            h.settle();
        });
        QVERIFY(sawPlaceholder);
        QCOMPARE(nameDuringDrag, QStringLiteral("Board b3"));
        QVERIFY(!h.state().isDragging());
        QVERIFY(!sourceCard->isPlaceholder());
        h.settle();
        // The held change is not lost: once the drag is over, the page shows the new name and the
        // moved task together.
        QCOMPARE(h.board("b3")->data().board.name, QStringLiteral("Renamed"));
        QCOMPARE(h.taskIdsOf("b3"), (QStringList{"t5", "t1"}));
        QCOMPARE(h.shownTaskIds("b3"), (QStringList{"t5", "t1"}));
    }

    void realBoardDragFromTheCard() {
        PageHarness h;
        BoardWorkspaceCard* source = h.board("b3");
        dragWithMouse(source->header(), [&](QDrag* drag) {
            // The effect is looked for on the card's inner surface, and it must be gone again
            // after the drag.
            QVERIFY(source->surface()->graphicsEffect());  // faded while dragged
            EmptyLaneSlot* slot = h.lanes()->emptySlots().first();
            QVERIFY(dropOn(slot, drag->mimeData(), QPoint(40, 40)));
        });
        h.settle();
        QCOMPARE(h.space().boardColumns, (BoardColumns{{"b1", "b2"}, {"b3"}}));  // slot 2: its own lane again
        QVERIFY(!source->surface()->graphicsEffect());
    }

    // A dragged card's image is the card laid out at the image's width: a title that fits on one
    // line in place wraps there instead of being squeezed. The card in place keeps its size, the
    // image's corner is where the drop is placed from, and a lanes task shows highlighted in it.
    void dragImagesAreTheCardAtTheImageWidth_data() {
        QTest::addColumn<bool>("quadrant");
        QTest::addColumn<int>("width");
        QTest::addColumn<QRgb>("fill");
        QTest::addColumn<QString>("title");  // one line in place, two at the image's width
        QTest::newRow("lanes task") << false << 264 << QRgb(themecolor::kTaskHighlightFill)
                                    << QStringLiteral("Plan the release notes");
        QTest::newRow("quadrant task") << true << 220 << QRgb(themecolor::kQuadrantCardFill)
                                       << QStringLiteral("Plan the release notes and the store texts with the team");
    }
    void dragImagesAreTheCardAtTheImageWidth() {
        QFETCH(bool, quadrant);
        QFETCH(int, width);
        QFETCH(QRgb, fill);
        QFETCH(QString, title);
        QList<TaskWorkspace> spaces = sampleSpaces();
        // The title is set before the harness is built, so the cards are laid out with it from the
        // start.
        spaces[0].boards[0].tasks[0].title = title;
        // A very wide window gives cards much wider than the drag image. The title then fits on
        // one line in place and has to wrap in the image.
        PageHarness h(spaces, 2400);
        if (quadrant) {
            h.switchToQuadrant();
        }
        TaskCardDropFrame* frame =
            quadrant ? h.page->quadrantView()->section(QString::fromUtf16(kQuadrantImportantUrgent))->taskFrames().first()
                     : h.board("b1")->taskFrame(QStringLiteral("t1"));
        QCOMPARE(frame->payload().taskId, QStringLiteral("t1"));
        QWidget* card = frame->card();
        // A precondition of the test: if the cards were about as narrow as the image, its size
        // would prove nothing.
        QVERIFY2(card->width() > width + 40, qPrintable(QString::number(card->width())));
        const QSize inPlace = card->size();
        // Asks the card for its height at the image's width without resizing it. The image has to
        // be this tall.
        const int wrappedHeight = card->heightForWidth(width);
        QVERIFY2(wrappedHeight > inPlace.height(), "the title does not wrap at the image's width");

        QPixmap image;
        QPoint hotSpot;
        QPoint imageCorner;
        dragWithMouse(frame, [&](QDrag* drag) {
            image = drag->pixmap();
            hotSpot = drag->hotSpot();
            // The payload carries the hot spot, and the corner is the pointer less that spot. A
            // spot at 20, 15 would put the corner at 480, 485 for a pointer at 500, 500.
            imageCorner = dragImagePosition(drag->mimeData(), QPoint(500, 500));
            QCOMPARE(card->size(), inPlace);
        });
        // The image may hold more pixels than it covers on a screen with a scale factor, so sizes
        // are compared in device-independent units.
        QCOMPARE(image.deviceIndependentSize().toSize(), QSize(width, wrappedHeight));
        QCOMPARE(imageCorner, QPoint(500, 500) - hotSpot);
        QVERIFY(QRect(QPoint(0, 0), image.deviceIndependentSize().toSize()).contains(hotSpot));
        QCOMPARE(card->size(), inPlace);
        // A point near the left side at half height shows the card's fill. Each channel may be off
        // by 2 for rounding.
        const QColor seen = image.toImage().pixelColor(4, image.toImage().height() / 2);
        const QColor wanted = QColor::fromRgba(fill);
        QVERIFY2(std::abs(seen.red() - wanted.red()) <= 2 && std::abs(seen.green() - wanted.green()) <= 2 &&
                     std::abs(seen.blue() - wanted.blue()) <= 2,
                 qPrintable(seen.name()));
        if (!quadrant) {
            // The highlight belongs to the image. The card in the lane must not have kept it.
            QVERIFY(!static_cast<TaskCardSurface*>(card)->isHighlighted());
        }
    }

    void dropFeedbackEasesToItsEndStates() {
        PageHarness h;
        auto task = taskPayload("b3", "t5");
        auto board = boardPayload("b3");
        // The drop area of a board with tasks opens to its hover height and closes again.
        TaskDropArea* area = h.board("b1")->dropArea();
        QDragEnterEvent enterArea(QPoint(20, 0), Qt::MoveAction, task.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(area, &enterArea);
        QCOMPARE(area->hintText(), QStringLiteral("放入此看板"));
        // The height is reached by an animation, so the test waits for the end value instead of
        // reading it at once.
        QTRY_COMPARE(area->height(), 28);
        QDragLeaveEvent leave;
        QCoreApplication::sendEvent(area, &leave);
        // A board with tasks needs no standing drop area, so it closes to nothing.
        QTRY_COMPARE(area->height(), 0);

        // The lane's top slot opens above its first card and closes on leave.
        BoardLaneWidget* lane = h.lanes()->lanes()[0];
        QDragEnterEvent enterLane(QPoint(20, 0), Qt::MoveAction, board.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(lane, &enterLane);
        QCOMPARE(lane->insertIndex(), std::optional<int>(0));
        // The first card moves down by 28 px to make room for the slot above it.
        QTRY_COMPARE(h.board("b1")->y(), 28);
        QCoreApplication::sendEvent(lane, &leave);
        QTRY_COMPARE(h.board("b1")->y(), 0);

        // A drop while the card is still stepping aside lands where the marker said, and the
        // card steps back.
        BoardWorkspaceCard* b1 = h.board("b1");
        // Enter, move and drop come without a turn of the event loop between them, so the card has
        // had no time to finish stepping aside.
        QVERIFY(dropOn(b1, board.get(), QPoint(b1->width() / 2, 4)));
        QCOMPARE(b1->hoverPlacement(), std::nullopt);
        h.settle();
        QCOMPARE(h.space().boardColumns, (BoardColumns{{"b3", "b1", "b2"}}));
        // The card's margins make the gap for the marker. Empty margins mean that it has come
        // back.
        QTRY_COMPARE(h.board("b1")->layout()->contentsMargins(), QMargins());

        // Hidden, nothing runs: feedback stands at its end state at once.
        h.shell->hide();
        QDragEnterEvent enterHidden(QPoint(20, 0), Qt::MoveAction, task.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(h.board("b1")->dropArea(), &enterHidden);
        // The wanted height is read without waiting, since a hidden page must jump to its end
        // state. In a hidden window the real height may lag behind, so the hint is asked.
        QCOMPARE(h.board("b1")->dropArea()->sizeHint().height(), 28);
        for (QVariantAnimation* animation : h.page->findChildren<QVariantAnimation*>()) {
            QCOMPARE(animation->state(), QAbstractAnimation::Stopped);
        }
    }

    void quadrantViewListsAndMovesTasks() {
        PageHarness h;
        h.switchToQuadrant();
        QCOMPARE(BoardsModule::of(h.state()).viewMode(), BoardsPageViewMode::quadrant);
        QCOMPARE(h.page->currentBody(), static_cast<QWidget*>(h.page->quadrantView()));
        const QString iu = QString::fromUtf16(kQuadrantImportantUrgent);
        const QString nn = QString::fromUtf16(kQuadrantNotImportantNotUrgent);
        // The orders 0 and 1 put t1 and t3 first, t5 has no order and follows, and t2 is last
        // because it is done.
        QCOMPARE(h.sectionIds(iu), (QStringList{"t1", "t3", "t5", "t2"}));  // ordered, done last
        QuadrantSectionCard* section = h.page->quadrantView()->section(iu);
        QCOMPARE(section->countPill()->text(), QStringLiteral("4 项待办"));
        QCOMPARE(section->countPill()->color(), QColor::fromRgba(0xFFC16455));
        QCOMPARE(h.page->quadrantView()->section(nn)->dropArea()->hintText(), QStringLiteral("拖到这里放入当前象限"));

        // Within a section: the third card onto the lower half of the first.
        QuadrantTaskCard* t5 = section->taskCard(QStringLiteral("t5"));
        QCOMPARE(t5->menuButton()->toolTip(), QStringLiteral("任务操作"));
        TaskCardDropFrame* first = section->taskFrames().first();
        // The third card has the index 2. Within one section the index is needed to know where the
        // task comes from.
        auto within = taskPayload("b3", "t5", "space-a", 2);
        // The lower half of the first card means the place right after it, so t5 passes t3 and
        // lands second.
        QVERIFY(dropOn(first, within.get(), QPoint(20, first->height() - 3)));
        h.settle();
        QCOMPARE(h.sectionIds(iu), (QStringList{"t1", "t5", "t3", "t2"}));

        // Across sections: onto an empty one, with a real drag from the card.
        dragWithMouse(section->taskFrames().first(), [&](QDrag* drag) {
            QVERIFY(dropOn(h.page->quadrantView()->section(nn)->dropArea(), drag->mimeData(), QPoint(20, 20)));
        });
        h.settle();
        QCOMPARE(h.sectionIds(nn), QStringList{"t1"});
        const TaskItem moved = h.space().boards[0].tasks[0];
        // The move to the section for neither important nor urgent is stored as two fields of the
        // task; its board stays the same.
        QCOMPARE(moved.importance, QStringLiteral("low"));
        QCOMPARE(moved.urgency, QStringLiteral("low"));

        // Tapping a card opens it in the lanes view.
        TaskCardDropFrame* t1 = h.page->quadrantView()->section(nn)->taskFrames().first();
        QTest::mouseClick(t1, Qt::LeftButton, {}, QPoint(60, 10));
        h.settle();
        QCOMPARE(BoardsModule::of(h.state()).viewMode(), BoardsPageViewMode::boards);
        QCOMPARE(BoardsModule::of(h.state()).focusedTaskId(), std::optional<QString>(QStringLiteral("t1")));
        QCOMPARE(h.page->currentBody(), static_cast<QWidget*>(h.lanes()));
    }

    void quadrantDropWithAllSpacesLandsWhereDropped() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        const QString low = QStringLiteral("low");
        spaces[0].boards = {makeBoard(QStringLiteral("b1"),
                                      {makeTask("a1", "a1", "low", false, 0, {}, low, low),
                                       makeTask("a2", "a2", "low", false, 1, {}, low, low)})};
        spaces[0].boardColumns = {{QStringLiteral("b1")}};
        spaces[1].boards = {makeBoard(QStringLiteral("b4"),
                                      {makeTask("c1", "c1", "low", false, 0, {}, low, low),
                                       makeTask("c2", "c2", "low", false, 1, {}, low, low)})};
        PageHarness h(spaces);
        // Both spaces are listed in one section, while a task's place is kept within its own
        // space. The cases below drop across that border.
        BoardsModule::of(h.state()).setShowAllWorkspaces(true);
        h.switchToQuadrant();
        const QString nn = QString::fromUtf16(kQuadrantNotImportantNotUrgent);
        // Equal orders are settled by the name of the space, so Alpha and Beta take turns: a1 and
        // c1 with 0, then a2 and c2 with 1.
        QCOMPARE(h.sectionIds(nn), (QStringList{"a1", "c1", "a2", "c2"}));
        // c2 dropped onto the upper half of a2 (view index 2): after c1, its own space's task before it.
        QuadrantSectionCard* section = h.page->quadrantView()->section(nn);
        auto c2 = taskPayload("b4", "c2", "space-b", 3);
        QVERIFY(dropOn(section->taskFrames()[2], c2.get(), QPoint(20, 3)));
        h.settle();
        // The list reads as before, because c2 already was the task after c1 in its own space.
        QCOMPARE(h.sectionIds(nn), (QStringList{"a1", "c1", "a2", "c2"}));
        // a2 dropped onto the upper half of a1 (view index 0): first.
        auto a2 = taskPayload("b1", "a2", "space-a", 2);
        QVERIFY(dropOn(h.page->quadrantView()->section(nn)->taskFrames()[0], a2.get(), QPoint(20, 3)));
        h.settle();
        QCOMPARE(h.sectionIds(nn).first(), QStringLiteral("a2"));
        QCOMPARE(h.sectionIds(nn).indexOf("a1") > h.sectionIds(nn).indexOf("a2"), true);
    }

    void enteringTheQuadrantViewPromotesNearTasks() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        // Counted from today, so the tasks are due soon on whatever day the test runs.
        const QString tomorrow = QDate::currentDate().addDays(1).toString(QStringLiteral("yyyy-MM-dd"));
        const QString low = QStringLiteral("low");
        spaces[0].boards[1].tasks = {makeTask("d1", "d1", "low", false, std::nullopt, {}, low, low, tomorrow),
                                     makeTask("d2", "d2", "low", false, std::nullopt, {}, low, low, tomorrow)};
        PageHarness h(spaces);
        h.switchToQuadrant();
        QVERIFY(h.state().currentToast());
        QCOMPARE(h.state().currentToast()->message(),
                 QStringLiteral("有 2 条任务因临近截止，已自动调整为“紧急”。"));
        // The change is stored in the task and not just shown in the view.
        QCOMPARE(h.space().boards[1].tasks[0].urgency, QStringLiteral("high"));
        // The first message is taken away, so that one found after the second visit would have to
        // be new. By then both tasks are urgent and nothing is left to raise.
        h.state().hidePlanMessageToast();
        QTest::mouseClick(h.page->lanesModeButton(), Qt::LeftButton);
        h.settle();
        h.switchToQuadrant();
        QVERIFY(!h.state().currentToast());
    }

    void quadrantLayoutFollowsTheWidth_data() {
        QTest::addColumn<int>("viewport");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<bool>("dense");
        // The widths sit on the edges of the layouts: 1012 is the narrowest one for the wide
        // layout here, and one pixel less makes it compact.
        QTest::newRow("1012") << 1012 << false << false;
        QTest::newRow("1011") << 1011 << true << false;
        QTest::newRow("851") << 851 << true << true;
    }

    void quadrantLayoutFollowsTheWidth() {
        QFETCH(int, viewport);
        QFETCH(bool, compact);
        QFETCH(bool, dense);
        PageHarness h;
        h.switchToQuadrant();
        BoardsQuadrantView* view = h.page->quadrantView();
        // The view is wider than its viewport by its frame and scroll bar, so that difference is
        // added. With a view of 1200 and a viewport of 1190, a wanted 1012 means a resize to 1022.
        view->resize(viewport + (view->width() - view->viewport()->width()), 600);
        h.settle();
        QCOMPARE(view->viewport()->width(), viewport);
        QCOMPARE(view->isCompact(), compact);
        QCOMPARE(view->isDense(), dense);
        // Dense cards are narrower, so their titles may take 4 lines instead of 2.
        QCOMPARE(view->section(0)->taskCard(QStringLiteral("t1"))->titleLabel()->maxLines(), dense ? 4 : 2);
        // QRect counts its right edge as the last pixel inside, hence the 1 taken off the width.
        QCOMPARE(view->section(3)->geometry().right(), viewport - 1);  // the row is exactly the width
    }

    // A long section builds only the cards near the view, and the cards it has not built take
    // exactly the height they will have, so nothing moves as the view scrolls through it.
    void quadrantBuildsOnlyCardsNearTheView_data() {
        QTest::addColumn<int>("viewport");
        QTest::newRow("wide") << 1012;
        QTest::newRow("compact") << 1011;
        QTest::newRow("dense") << 851;
    }

    void quadrantBuildsOnlyCardsNearTheView() {
        QFETCH(int, viewport);
        // One line, wrapped, clamped, hand line breaks and a word that breaks anywhere.
        const QStringList titles = {
            QStringLiteral("短"),
            QStringLiteral("A task title long enough to wrap onto a second line of a quadrant card"),
            QStringLiteral("很长的中文任务标题，很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长很长"),
            QStringLiteral("one\ntwo\nthree\nfour\nfive"),
            QStringLiteral("Averyveryverylongwordwithoutanyspacethatmustbreakanywhereinsidethecardtitleandgoesonandon")};
        QList<TaskWorkspace> spaces = sampleSpaces();
        QList<TaskItem> tasks;
        for (int i = 0; i < 400; ++i) {
            // The five titles repeat down the list, so each kind of height comes up in each
            // stretch of it. Every ninth task is done and moves to the end.
            tasks << makeTask(QStringLiteral("q%1").arg(i), titles[i % titles.size()], QStringLiteral("medium"), i % 9 == 0);
        }
        spaces[0].boards[1].tasks = tasks;
        PageHarness h(spaces);
        h.switchToQuadrant();
        BoardsQuadrantView* view = h.page->quadrantView();
        view->resize(viewport + (view->width() - view->viewport()->width()), 600);
        h.settle();
        QuadrantSectionCard* section = view->section(0);
        const QStringList ids = h.sectionIds(section->quadrantId());
        // The 400 tasks filled an empty board. The four sample tasks of this space are in the same
        // section.
        QCOMPARE(ids.size(), 404);
        // Kept from before the scrolling. If the space held for an unbuilt card differed from the
        // card's real height, the section would grow or shrink on the way.
        const int height = section->height();
        QScrollBar* bar = view->verticalScrollBar();
        QVERIFY(bar->maximum() > 0);
        for (int value = 0;; value += view->viewport()->height() / 2) {
            // Steps of half a view overlap, so no part of the list is skipped. The last step is
            // cut to the end of the range, and the loop stops there.
            bar->setValue(std::min(value, bar->maximum()));
            h.settle();
            const QString at = QStringLiteral("scrolled to %1").arg(bar->value());
            QVERIFY2(section->height() == height, qPrintable(at));
            const QList<TaskCardDropFrame*> frames = section->taskFrames();
            // Sixty is far below the 404 tasks of the list, so this fails if the section builds
            // them all.
            QVERIFY2(!frames.isEmpty() && frames.size() < 60, qPrintable(at));
            // The built cards are one run of the list, each in its place...
            const qsizetype first = ids.indexOf(frames.first()->payload().taskId);
            // The distance from the first to the last built card in the full list has to equal
            // their number, which leaves no room for gaps.
            QCOMPARE(ids.indexOf(frames.last()->payload().taskId) - first + 1, frames.size());
            for (qsizetype i = 1; i < frames.size(); ++i) {
                // QRect's bottom is the last pixel inside, so 1 leads to the next free one and 4
                // is the gap. A card from 0 to 39 is followed by one at 44.
                QVERIFY2(frames[i]->geometry().top() == frames[i - 1]->geometry().bottom() + 1 + 4, qPrintable(at));
            }
            // ...that covers the view.
            const QRect onScreen(section->cardBox()->mapFrom(view->viewport(), QPoint(0, 0)), view->viewport()->size());
            // The built cards have to reach the upper edge of the view, unless the list itself
            // begins with them. The line after asks the same of the lower end.
            QVERIFY2(first == 0 || frames.first()->geometry().top() <= onScreen.top(), qPrintable(at));
            QVERIFY2(first + frames.size() == ids.size() || frames.last()->geometry().bottom() >= onScreen.bottom(),
                     qPrintable(at));
            if (bar->value() == bar->maximum()) {
                QCOMPARE(frames.last()->payload().taskId, ids.last());
                break;
            }
        }
    }

    // Scrolled into a long section, the built cards stay one run of the list, each showing its own
    // task in its place and together covering the view, when a task on the view goes and when the
    // view gets narrower.
    void quadrantWindowFollowsChangesWhileScrolled() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        QList<TaskItem> tasks;
        for (int i = 0; i < 300; ++i) {
            tasks << makeTask(QStringLiteral("q%1").arg(i), QStringLiteral("Task %1 with a title of some length").arg(i),
                              QStringLiteral("medium"), false);
        }
        spaces[0].boards[1].tasks = tasks;
        PageHarness h(spaces);
        h.switchToQuadrant();
        BoardsQuadrantView* view = h.page->quadrantView();
        QuadrantSectionCard* section = view->section(0);
        QScrollBar* bar = view->verticalScrollBar();
        // In the middle of the range there are unbuilt cards above as well as below, so a mistake
        // in either direction shows.
        bar->setValue(bar->maximum() / 2);
        h.settle();
        const auto verifyWindow = [&](const QString& at) {
            const QStringList ids = h.sectionIds(section->quadrantId());
            const QList<TaskCardDropFrame*> frames = section->taskFrames();
            // The step below takes the second built card, so there have to be two.
            QVERIFY2(frames.size() > 1, qPrintable(at));
            const qsizetype first = ids.indexOf(frames.first()->payload().taskId);
            // A first index above 0 confirms that the list really is scrolled into. The rest asks
            // for one unbroken run.
            QVERIFY2(first > 0 && ids.indexOf(frames.last()->payload().taskId) - first + 1 == frames.size(), qPrintable(at));
            for (qsizetype i = 0; i < frames.size(); ++i) {
                const QString task = at + QStringLiteral(": ") + frames[i]->payload().taskId;
                // Frames are matched to the list one by one. A reused frame could be in the right
                // place and still carry the payload or the entry of the task it showed before.
                QVERIFY2(frames[i]->payload().taskId == ids[first + i], qPrintable(task));
                QVERIFY2(frames[i]->payload().sourceIndex == first + i, qPrintable(task));  // a drag starts from here
                QVERIFY2(static_cast<QuadrantTaskCard*>(frames[i]->card())->entry().task.id == ids[first + i], qPrintable(task));
                QVERIFY2(i == 0 || frames[i]->geometry().top() == frames[i - 1]->geometry().bottom() + 1 + 4, qPrintable(task));
            }
            const QRect onScreen(section->cardBox()->mapFrom(view->viewport(), QPoint(0, 0)), view->viewport()->size());
            QVERIFY2(frames.first()->geometry().top() <= onScreen.top(), qPrintable(at));
            QVERIFY2(frames.last()->geometry().bottom() >= onScreen.bottom(), qPrintable(at));
        };
        verifyWindow(QStringLiteral("scrolled"));
        // The checks inside the lambda return from the lambda alone, so the test has to ask
        // whether one has failed before it goes on.
        if (QTest::currentTestFailed()) return;
        // A task on the view goes: the cards below it move up a place.
        const QString onView = section->taskFrames()[1]->payload().taskId;
        tasks.erase(std::remove_if(tasks.begin(), tasks.end(), [&](const TaskItem& task) { return task.id == onView; }),
                    tasks.end());
        spaces[0].boards[1].tasks = tasks;
        // The whole state is replaced, as any change from outside the page would do it. The scroll
        // position stays where it is.
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.settle();
        verifyWindow(QStringLiteral("a task gone"));
        if (QTest::currentTestFailed()) return;
        // Less width lets titles wrap, so the heights above the view change and other cards may
        // belong in it.
        view->resize(view->width() - 200, view->height());
        h.settle();
        verifyWindow(QStringLiteral("narrower"));
    }

    // A long space's first frame builds the task cards on screen and no others; while the page
    // is idle the cards a quarter view below follow, in their places, and lanes far to the right
    // get no cards at all.
    void lanesBuildWhatIsOnScreenFirst() {
        PageHarness h;
        // The spaces are copied, changed and set again. The reference below points into this copy
        // and not into the controller's state.
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        space.boards.clear();
        space.boardColumns.clear();
        // Twelve lanes of 120 cards are too wide and too tall for the window, so both directions
        // have parts that should not be built.
        for (int b = 0; b < 12; ++b) {
            QList<TaskItem> tasks;
            for (int t = 0; t < 120; ++t) {
                tasks << makeTask(QStringLiteral("t%1-%2").arg(b).arg(t), QStringLiteral("Task %1").arg(t));
            }
            space.boards << makeBoard(QStringLiteral("b%1").arg(b), tasks);
            space.boardColumns << QStringList{space.boards.last().id};
        }
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        // The shell's refresh alone, without the idle turns after it.
        QCoreApplication::sendPostedEvents(h.shell.get(), QEvent::MetaCall);
        QWidget* viewport = h.lanes()->viewport();
        const QRect onScreen = viewport->rect();
        const auto placeOf = [&](TaskCardDropFrame* frame) { return QRect(frame->mapTo(viewport, QPoint()), frame->size()); };
        int lanesWithCards = 0;
        for (BoardLaneWidget* lane : h.lanes()->lanes()) {
            const QRect slot(lane->mapTo(viewport, QPoint()), lane->size());
            for (BoardWorkspaceCard* card : lane->cards()) {
                ++lanesWithCards;
                const QList<TaskCardDropFrame*> frames = card->taskFrames();
                // A lane has a card in this first frame only if it is on screen itself.
                QVERIFY(slot.intersects(onScreen));
                QVERIFY(!frames.isEmpty());
                for (TaskCardDropFrame* frame : frames) {
                    QVERIFY2(placeOf(frame).intersects(onScreen), qPrintable(frame->payload().taskId));
                }
                // The last built card has to reach the lower edge, or the first frame would show a
                // hole.
                QVERIFY(placeOf(frames.last()).bottom() >= onScreen.bottom());  // the view is covered
            }
        }
        // At least two lanes must be filled and at least one left out. Otherwise the checks in the
        // loop would have had little to judge.
        QVERIFY(lanesWithCards >= 2 && lanesWithCards < 12);

        BoardWorkspaceCard* first = h.board("b0");
        const auto builtBelow = [&] {
            const QList<TaskCardDropFrame*> frames = first->taskFrames();
            return placeOf(frames.last()).top() > onScreen.bottom();
        };
        QTRY_VERIFY(builtBelow());
        const QList<TaskCardDropFrame*> frames = first->taskFrames();
        // The cards built ahead stop about a quarter of a view below the edge: in a view 800 px
        // tall the last one may begin up to 200 px under it.
        QVERIFY(placeOf(frames.last()).top() <= onScreen.bottom() + onScreen.height() / 4);
        for (qsizetype i = 1; i < frames.size(); ++i) {
            // Task cards in a lane are 6 px apart; the 1 comes from QRect's bottom being the last
            // pixel inside.
            QCOMPARE(frames[i]->geometry().top(), frames[i - 1]->geometry().bottom() + 1 + 6);
        }
        // The last lane is far to the right and still has no card after the idle turns.
        QVERIFY(!h.board("b11"));
    }

    // The cards a switch builds are painted in the frame that shows them, and those built later
    // off screen ask for no frame: what the screen holds is what the page draws, after the switch
    // and after a scroll that brings cards built ahead into view.
    void screenHoldsWhatTheLanesDraw() {
        PageHarness h;
        // The test reads the screen itself, so the window must really be on it.
        QVERIFY(QTest::qWaitForWindowExposed(h.shell.get()));
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        space.boards.clear();
        space.boardColumns.clear();
        for (int b = 0; b < 8; ++b) {
            QList<TaskItem> tasks;
            for (int t = 0; t < 60; ++t) {
                // Priority, done state and tags change with different periods, so neighbouring
                // cards look different. A card drawn in the wrong place would then be seen.
                tasks << makeTask(QStringLiteral("t%1-%2").arg(b).arg(t), QStringLiteral("Task %1 of %2").arg(t).arg(b),
                                  t % 3 == 0 ? QStringLiteral("high") : QStringLiteral("low"), t % 4 == 0, std::nullopt,
                                  t % 5 == 0 ? QStringList{QStringLiteral("tag")} : QStringList{});
            }
            space.boards << makeBoard(QStringLiteral("b%1").arg(b), tasks);
            space.boardColumns << QStringList{space.boards.last().id};
        }
        // The page is left before the new spaces come in, so that the switch below is what builds
        // and shows their cards.
        h.controller.setState(h.controller.state().copyWith({.route = WorkspaceRoute::overview, .workspaces = spaces}));
        h.settle();
        h.controller.setRoute(WorkspaceRoute::boards);
        QWidget* viewport = h.lanes()->viewport();
        // True once a card begins under the lower edge of the view, which means that the idle work
        // has begun. The board's card may not exist yet, so null is allowed for.
        const auto builtBelow = [&] {
            BoardWorkspaceCard* first = h.board("b0");
            const QList<TaskCardDropFrame*> frames = first ? first->taskFrames() : QList<TaskCardDropFrame*>{};
            return !frames.isEmpty() && frames.last()->mapTo(viewport, QPoint()).y() > viewport->height();
        };
        const auto screenMatches = [&] {
            // Both at the window's size: the screen's copy, and the window drawn afresh.
            const QRect area(viewport->mapTo(h.shell.get(), QPoint()), viewport->size());
            // The copy from the screen is what was really painted, while the grab two lines down
            // draws everything anew. They differ where a needed repaint was not asked for.
            const QImage screen = h.shell->screen()->grabWindow(h.shell->winId()).toImage().copy(area);
            const QImage drawn = h.shell->grab().toImage().copy(area);
            // Both are brought to a format without transparency, so that just the colours are
            // compared.
            return screen.convertToFormat(QImage::Format_RGB32) == drawn.convertToFormat(QImage::Format_RGB32);
        };
        QTRY_VERIFY(builtBelow());
        h.settle();
        QVERIFY(screenMatches());
        QScrollBar* down = h.lanes()->verticalScrollBar();
        // A fifth of the view is less than the quarter that is built ahead, so the scroll brings
        // up cards that exist but have not been on screen.
        down->setValue(viewport->height() / 5);
        h.settle();
        QVERIFY(screenMatches());
    }

    // Lanes scrolled far away give their cards up, unless one of them is in use (a task card
    // holds the focus); scrolled back, a lane gets its cards again. Far down a board the same
    // holds for task cards.
    void farLanesAndCardsAreLetGoUnlessInUse() {
        PageHarness h;
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        space.boards.clear();
        space.boardColumns.clear();
        for (int b = 0; b < 16; ++b) {
            QList<TaskItem> tasks;
            for (int t = 0; t < 80; ++t) {
                tasks << makeTask(QStringLiteral("t%1-%2").arg(b).arg(t), QStringLiteral("Task %1").arg(t));
            }
            space.boards << makeBoard(QStringLiteral("b%1").arg(b), tasks);
            space.boardColumns << QStringList{space.boards.last().id};
        }
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.settle();
        QScrollBar* across = h.lanes()->horizontalScrollBar();
        QScrollBar* down = h.lanes()->verticalScrollBar();
        // The first two lanes are needed below, one to be let go and one to be kept by the focus.
        QTRY_VERIFY(h.board("b0") && h.board("b1"));
        QVERIFY(!h.board("b15"));

        // Far down: the first cards go, the kept ones are a run near the view.
        down->setValue(down->maximum());
        // The first card goes and the last one comes. The board's own card stays throughout, since
        // its lane is still on screen.
        QTRY_VERIFY(!h.board("b0")->taskFrame(QStringLiteral("t0-0")));
        QTRY_VERIFY(h.board("b0")->taskFrame(QStringLiteral("t0-79")));
        down->setValue(0);
        QTRY_VERIFY(h.board("b0")->taskFrame(QStringLiteral("t0-0")));

        // The focused card keeps its lane; the others near it go once far away.
        TaskCardSurface* focused = h.board("b1")->taskCard(QStringLiteral("t1-0"));
        QVERIFY(focused);
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        // The focus is put on a child of the card, so the lane has to look for use inside its
        // cards and not just at them.
        focused->checkBox()->setFocus();
        QTRY_COMPARE(QApplication::focusWidget(), static_cast<QWidget*>(focused->checkBox()));
        across->setValue(across->maximum());
        QTRY_VERIFY(h.board("b15"));
        QTRY_VERIFY(!h.board("b0"));
        // The same pointer is expected: a lane that was dropped and built again would have a card
        // for this task too, but a new one without the focus.
        QCOMPARE(h.board("b1") ? h.board("b1")->taskCard(QStringLiteral("t1-0")) : nullptr, focused);

        focused->checkBox()->clearFocus();
        // With the focus on the view itself no card is in use any more, and the lane may go at the
        // next pass.
        h.lanes()->setFocus();
        across->setValue(across->maximum() - 1);  // any scroll makes a windowing pass
        QTRY_VERIFY(!h.board("b1"));
        across->setValue(0);
        QTRY_VERIFY(h.board("b0") && h.board("b1"));
        QVERIFY(!h.board("b1")->taskFrames().isEmpty());
        QTRY_VERIFY(!h.board("b15"));
    }

    // A task held at the edge of a long view while it scrolls to its far end, then carried back
    // over what does not take it (a board's header, the space list) and dropped: the cards let
    // go on the way stay whole until the drag is over, and the drop lands where it is made. Let
    // go of where it rested, it never lands beside the card it rested on, now far out of view.
    void longDragHeldAtTheEdgeDropsWhereMade_data() {
        QTest::addColumn<bool>("quadrant");
        QTest::addColumn<bool>("movedBack");
        QTest::newRow("lanes, moved back") << false << true;
        QTest::newRow("quadrant, moved back") << true << true;
        QTest::newRow("lanes, let go at the edge") << false << false;
        QTest::newRow("quadrant, let go at the edge") << true << false;
    }

    void longDragHeldAtTheEdgeDropsWhereMade() {
        QFETCH(bool, quadrant);
        QFETCH(bool, movedBack);
        QList<TaskWorkspace> spaces = sampleSpaces();
        TaskWorkspace& space = spaces[0];
        space.boards.clear();
        space.boardColumns.clear();
        for (int b = 0; b < 12; ++b) {
            QList<TaskItem> tasks;
            for (int t = 0; t < 6; ++t) {
                // The orders run through all boards: task 1 of board 3 has 3 * 6 + 1 = 19. The
                // quadrant view thus lists the 72 tasks in the same order as the lanes.
                tasks << makeTask(QStringLiteral("t%1-%2").arg(b).arg(t), QStringLiteral("Task %1-%2").arg(b).arg(t),
                                  QStringLiteral("medium"), false, b * 6 + t);
            }
            space.boards << makeBoard(QStringLiteral("b%1").arg(b), tasks);
            space.boardColumns << QStringList{space.boards.last().id};
        }
        PageHarness h(spaces, 1436);
        // The place where the pointer rests is worked out from the layout, so the window's height
        // is fixed as well as its width.
        h.shell->resize(1436, 876);
        h.settle();
        if (quadrant) {
            h.switchToQuadrant();
        }
        QuadrantSectionCard* section =
            quadrant ? h.page->quadrantView()->section(QString::fromUtf16(kQuadrantImportantUrgent)) : nullptr;
        // Both views share the base class for scrolling with cards built in part, so one course of
        // events serves both. The lanes scroll across and the quadrant view down.
        WindowedScrollArea* view = quadrant ? static_cast<WindowedScrollArea*>(h.page->quadrantView())
                                            : static_cast<WindowedScrollArea*>(h.lanes());
        QScrollBar* bar = quadrant ? view->verticalScrollBar() : view->horizontalScrollBar();
        QWidget* viewport = view->viewport();
        auto* scroller = view->findChild<DragEdgeScroller*>();
        QVERIFY(scroller);
        // Gives null when the task's card is not built, which the test also uses to see that a
        // card has been let go.
        const auto sectionFrame = [&](const QString& taskId) -> TaskCardDropFrame* {
            for (TaskCardDropFrame* frame : section->taskFrames()) {
                if (frame->payload().taskId == taskId) return frame;
            }
            return nullptr;
        };
        TaskCardDropFrame* source = quadrant ? sectionFrame(QStringLiteral("t0-4"))
                                             : h.board("b0")->taskFrame(QStringLiteral("t0-4"));
        QVERIFY(source);
        QWidget* window = h.shell.get();
        const auto inWindow = [window](QWidget* widget, QPoint pos) { return widget->mapTo(window, pos); };
        // Held on a card at the far edge, as the pointer comes to rest there.
        QPoint edge(viewport->width() / 8, viewport->height() - 12);
        if (!quadrant) {
            // The pointer rests at the height of this card's middle, 12 px inside the right edge.
            // The check below confirms that the card is really there, since a change of the lane
            // width could put a gap in its place.
            TaskCardDropFrame* atEdge = h.board("b3")->taskFrame(QStringLiteral("t3-1"));
            edge = QPoint(viewport->width() - 12, atEdge->mapTo(viewport, QPoint(0, atEdge->height() / 2)).y());
            QCOMPARE(viewport->childAt(edge), atEdge->card());
        }
        QString dropTarget;
        QString restedOnTask;
        bool dropped = false;
        dragWithMouse(source, [&](QDrag* drag) {
            WindowDrag hand{window->windowHandle(), drag->mimeData()};
            const QPoint start = inWindow(source, QPoint(source->width() / 2, source->height() / 2));
            hand.enter(start);
            // The scroller takes the pointer from here and not from the real mouse. It is set
            // before the moves, so that the scrolling starts when the drag reaches the edge.
            scroller->setPointerForTesting(viewport->mapToGlobal(edge));
            hand.moveTo(start, inWindow(viewport, edge));
            // The toolkit delivers the drag's next events to the card it rests on, wherever it goes.
            const QPointer<QWidget> restingOn = viewport->childAt(edge);
            QVERIFY(restingOn);
            // The widget under the pointer may lie deep inside a card, so its parents are followed
            // up to the frame that knows the task.
            for (QWidget* at = restingOn; at && restedOnTask.isEmpty(); at = at->parentWidget()) {
                if (auto* frame = qobject_cast<TaskCardDropFrame*>(at)) restedOnTask = frame->payload().taskId;
            }
            QVERIFY(!restedOnTask.isEmpty());
            // The view scrolls by itself from here on. The long limit leaves it time for the whole
            // way, and the second condition waits for it to come to rest.
            QTRY_VERIFY_WITH_TIMEOUT(bar->value() == bar->maximum() && !scroller->isScrolling(), 20000);
            // Far from where the drag came to rest: those cards were let go.
            QTRY_VERIFY(quadrant ? !sectionFrame(QStringLiteral("t2-0")) : !h.board("b3"));
            vantory::test::deliverPostedEvents();  // a card deleted later is gone by now
            // The pointer object turns null if the widget is deleted. It has to be alive even
            // though its card is no longer shown, because the running drag still sends events to
            // it.
            QVERIFY2(restingOn, "the card the drag rests on was deleted under the drag");
            if (!movedBack) {
                hand.release(inWindow(viewport, edge));
                return;
            }
            // Back over what takes no task, then onto a card on screen.
            QWidget* refuses = quadrant ? static_cast<QWidget*>(h.shell->findChild<BoardsPane*>()->rows().first())
                                        : h.board("b11")->header();
            QVERIFY(refuses);
            const QPoint over = inWindow(refuses, QPoint(refuses->width() / 2, refuses->height() / 2));
            hand.move(over);  // the first move after the rest, one quick stroke
            TaskCardDropFrame* target = nullptr;
            // The loop runs on after a match, so the target is the last card that lies wholly in
            // view. The source is left out, as a drop on itself would prove nothing.
            for (TaskCardDropFrame* frame : quadrant ? section->taskFrames() : h.board("b10")->taskFrames()) {
                const QRect place(frame->mapTo(viewport, QPoint(0, 0)), frame->size());
                if (viewport->rect().contains(place) && frame != source) {
                    target = frame;
                }
            }
            QVERIFY(target);
            dropTarget = target->payload().taskId;
            const QPoint onTarget = inWindow(target, target->rect().center());
            hand.moveTo(over, onTarget);
            // Low on the card, which has stepped aside for the marker by now.
            QWidget* card = target->card();
            // The place is worked out now and not before the moves, because the card has shifted
            // since. Three pixels above its lower edge means after it.
            dropped = hand.drop(inWindow(card, QPoint(card->width() / 2, card->height() - 3)));
        });
        h.settle();
        const QStringList ids = quadrant ? h.sectionIds(QString::fromUtf16(kQuadrantImportantUrgent))
                                         : h.taskIdsOf(movedBack ? "b10" : "b3");
        if (!movedBack) {
            // The task may have stayed where it was or gone elsewhere, but not directly before or
            // after the card the drag rested on. If that card is at 7, places 6 and 8 fail. In the
            // lanes the task may also be missing from b3, which is fine.
            QVERIFY2(qAbs(ids.indexOf(QStringLiteral("t0-4")) - ids.indexOf(restedOnTask)) != 1 ||
                         !ids.contains(QStringLiteral("t0-4")),
                     qPrintable(restedOnTask + QStringLiteral(": ") + ids.join(u' ')));
            return;
        }
        QVERIFY(dropped);
        QVERIFY2(ids.indexOf(QStringLiteral("t0-4")) == ids.indexOf(dropTarget) + 1,
                 qPrintable(dropTarget + QStringLiteral(": ") + ids.join(u' ')));
    }

    // Tab alone walks a long column in list order, past the cards built for the first screen:
    // each card's frame, then its checkbox and menu button, then the next card; Shift+Tab walks
    // back the same way from the far end.
    void tabWalksLongColumnsInListOrder_data() {
        QTest::addColumn<bool>("quadrant");
        QTest::addColumn<bool>("forward");
        QTest::newRow("lanes, Tab") << false << true;
        QTest::newRow("lanes, Shift+Tab") << false << false;
        QTest::newRow("quadrant, Tab") << true << true;
        QTest::newRow("quadrant, Shift+Tab") << true << false;
    }
    void tabWalksLongColumnsInListOrder() {
        QFETCH(bool, quadrant);
        QFETCH(bool, forward);
        PageHarness h;
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        constexpr int kTasks = 120;
        QList<TaskItem> tasks;
        for (int t = 0; t < kTasks; ++t) {
            // The number is padded to three digits, as in t007, and the order is set to the same
            // number. List order and id thus agree for every card.
            tasks << makeTask(QStringLiteral("t%1").arg(t, 3, 10, QLatin1Char('0')), QStringLiteral("Task %1").arg(t),
                              QStringLiteral("medium"), false, t);
        }
        space.boards = {makeBoard(QStringLiteral("long"), tasks)};
        space.boardColumns = {{QStringLiteral("long")}};
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.settle();
        if (quadrant) {
            h.switchToQuadrant();
        }
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        const QString iu = QString::fromUtf16(kQuadrantImportantUrgent);
        // Looks among the cards built at this moment and gives null for the others, so the walk
        // can tell that a card was not built in time.
        const auto frameOf = [&](int t) -> TaskCardDropFrame* {
            const QString id = QStringLiteral("t%1").arg(t, 3, 10, QLatin1Char('0'));
            if (quadrant) {
                for (TaskCardDropFrame* frame : h.page->quadrantView()->section(iu)->taskFrames()) {
                    if (frame->payload().taskId == id) return frame;
                }
                return nullptr;
            }
            return h.board("long")->taskFrame(id);
        };
        // The frame and the card's own buttons, in Tab order.
        const auto stopsOf = [&](int t) -> QList<QWidget*> {
            // Asked again after each key press, since the focus moving on makes the view build new
            // cards and let go of old ones.
            TaskCardDropFrame* frame = frameOf(t);
            if (!frame) return {};
            if (quadrant) {
                auto* card = static_cast<QuadrantTaskCard*>(frame->card());
                return {frame, card->checkBox(), card->menuButton()};
            }
            auto* card = static_cast<TaskCardSurface*>(frame->card());
            return {frame, card->checkBox(), card->menuButton()};
        };
        const int first = forward ? 0 : kTasks - 1;
        // The walk back starts at the far end, and its cards have to be built before one can take
        // the focus.
        if (!forward) {
            QScrollArea* area = quadrant ? static_cast<QScrollArea*>(h.page->quadrantView()) : h.lanes();
            area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
            h.settle();
        }
        QTRY_VERIFY(frameOf(first));
        QVERIFY(!frameOf(forward ? kTasks - 1 : 0));  // the column is longer than what is built
        // Forward the walk begins at the frame of the first card, backward at the menu button of
        // the last, which is the outermost stop in either direction.
        QWidget* start = forward ? stopsOf(first).first() : stopsOf(first).last();
        start->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), start);

        constexpr int kWalked = 40;  // well past a screenful
        // Three stops make one card. Step 4 forward is card 1, stop 1, its check box; step 4
        // backward is card 118 with stop 2 - 1 = 1, its check box too. The last step, 119, ends on
        // the fortieth card.
        for (int step = 1; step < kWalked * 3; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            const int card = forward ? first + step / 3 : first - step / 3;
            const QList<QWidget*> stops = stopsOf(card);
            // An empty list means that the focus ran ahead of the building of cards. It is told
            // apart from a focus on the wrong widget.
            QVERIFY2(stops.size() == 3, qPrintable(QStringLiteral("card %1 not built at step %2").arg(card).arg(step)));
            QWidget* expected = forward ? stops[step % 3] : stops[2 - step % 3];
            QVERIFY2(QApplication::focusWidget() == expected,
                     qPrintable(QStringLiteral("step %1: card %2 stop %3, focus on %4")
                                    .arg(step)
                                    .arg(card)
                                    .arg(step % 3)
                                    .arg(QApplication::focusWidget() ? QApplication::focusWidget()->objectName()
                                                                     : QStringLiteral("nothing"))));
        }
    }

    // Lanes far across are built when Tab reaches them: Tab alone visits every board in lane
    // order, and Shift+Tab in reverse from the last one.
    void tabWalksLanesInOrder_data() {
        QTest::addColumn<bool>("forward");
        QTest::newRow("Tab") << true;
        QTest::newRow("Shift+Tab") << false;
    }
    void tabWalksLanesInOrder() {
        QFETCH(bool, forward);
        PageHarness h;
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        space.boards.clear();
        space.boardColumns.clear();
        constexpr int kBoards = 16;
        QStringList expected;
        for (int b = 0; b < kBoards; ++b) {
            const TaskItem task = makeTask(QStringLiteral("t%1").arg(b), QStringLiteral("Task"));
            space.boards << makeBoard(QStringLiteral("b%1").arg(b), {task});
            space.boardColumns << QStringList{space.boards.last().id};
            expected << space.boards.last().id;
        }
        // The walk back is the same test with the expected order turned round, so its start is the
        // last lane.
        if (!forward) {
            std::reverse(expected.begin(), expected.end());
        }
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.settle();
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        if (!forward) {
            h.lanes()->horizontalScrollBar()->setValue(h.lanes()->horizontalScrollBar()->maximum());
            h.settle();
        }
        QTRY_VERIFY(h.board(qPrintable(expected.first())));
        // There must be lanes not built yet, or the walk would not show that Tab makes them.
        QVERIFY(!h.board(qPrintable(expected.last())));  // more lanes than are built
        h.board(qPrintable(expected.first()))->setFocus(Qt::TabFocusReason);
        QStringList visited{expected.first()};
        // The bound of 40 presses for each board keeps a focus that goes in circles from running
        // forever. The short list of visits then fails the comparison.
        for (int step = 0; step < 40 * kBoards && visited.size() < kBoards; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab, forward ? Qt::NoModifier : Qt::ShiftModifier);
            // Tab also stops at task cards and buttons on the way. Board cards alone are noted, so
            // the list can be compared with the order of the lanes.
            if (auto* board = dynamic_cast<BoardWorkspaceCard*>(QApplication::focusWidget())) {
                visited << board->data().board.id;
            }
        }
        QCOMPARE(visited, expected);
    }

    // Tab onto a board taller than the view shows the board's header, not its middle.
    void tabOntoATallBoardShowsItsHeader() {
        PageHarness h;
        QList<TaskWorkspace> spaces = h.controller.state().workspaces;
        TaskWorkspace& space = spaces[0];
        QList<TaskItem> tasks;
        for (int t = 0; t < 120; ++t) {
            tasks << makeTask(QStringLiteral("t%1").arg(t), QStringLiteral("Task %1").arg(t));
        }
        space.boards = {makeBoard(QStringLiteral("short"), {makeTask(QStringLiteral("s1"), QStringLiteral("Short"))}),
                        makeBoard(QStringLiteral("tall"), tasks)};
        space.boardColumns = {{QStringLiteral("short")}, {QStringLiteral("tall")}};
        h.controller.setState(h.controller.state().copyWith({.workspaces = spaces}));
        h.settle();
        h.shell->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(h.shell.get()));
        BoardWorkspaceCard* tall = h.board("tall");
        // A board that fits into the view would show its header anyway, so the test needs a taller
        // one.
        QVERIFY(tall->height() > h.lanes()->viewport()->height());
        h.board("short")->setFocus(Qt::TabFocusReason);
        // A handful of stops lie between the two boards. The bound ends the loop if the focus does
        // not arrive, and the comparison after it reports that.
        for (int step = 0; step < 20 && QApplication::focusWidget() != tall; ++step) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(tall));
        QWidget* viewport = h.lanes()->viewport();
        const QRect header(tall->header()->mapTo(viewport, QPoint(0, 0)), tall->header()->size());
        // The whole header has to be inside the view. Centring the tall card would leave it far
        // above.
        QVERIFY2(viewport->rect().contains(header), qPrintable(QStringLiteral("header at y %1").arg(header.y())));
    }

    void quadrantEntriesAndTexts() {
        const auto entry = [](const TaskItem& t, const QString& space = QStringLiteral("S"),
                              const QString& board = QStringLiteral("B")) {
            return QuadrantTaskEntry{QStringLiteral("s"), space, QStringLiteral("b"), board, t};
        };
        // A due date does not lift a task: x has none and still comes before y, which has one.
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x", "medium", false, std::nullopt, {}, "high", "high", "")),
                                           entry(makeTask("y", "y", "medium", false, std::nullopt, {}, "high", "high",
                                                          "2025-01-01"))) < 0);
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x", "medium", false, 3)),
                                           entry(makeTask("y", "y", "medium", false, 1))) > 0);
        // A task with an order comes before one without, even though the other title, a, would be
        // first by name.
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x", "medium", false, 5)),
                                           entry(makeTask("y", "a"))) < 0);
        // With equal titles and no orders the name of the space decides, and below, within one
        // space, the name of the board.
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x"), "A"), entry(makeTask("y", "x"), "B")) < 0);
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x"), "A", "B"), entry(makeTask("y", "x"), "A", "A")) > 0);
        // Done tasks go last. An order of 0 would put this one first if it were open.
        QVERIFY(compareQuadrantTaskEntries(entry(makeTask("x", "x", "medium", true, 0)), entry(makeTask("y", "y"))) > 0);

        TaskItem bare = makeTask("x", "  T  ");
        bare.due = QStringLiteral("2025-02-03");
        // Title and texts are trimmed, and parts without a value are left out together with their
        // label: no description, no creation time and no board are shown.
        QCOMPARE(quadrantTaskTooltipMessage(entry(bare, QStringLiteral("空间"), QString()), std::nullopt),
                 QStringLiteral("T\n\n优先级：中优先\n\n截止时间：2025-02-03\n\n所属空间：空间"));
        TaskItem described = makeTask("x", "T", "high");
        described.description = QStringLiteral(" D ");
        described.createdAt = QStringLiteral("2025-01-01 09:00");
        // The tooltip in the lanes has the description and the creation time but not the priority,
        // which the card shows itself.
        QCOMPARE(boardTaskTooltipMessage(described, boardTaskDescriptionText(described)),
                 QStringLiteral("T\n\nD\n\n创建时间：2025-01-01 09:00"));
        TaskItem placeholder = makeTask("x", "");
        placeholder.description = QStringLiteral("Local task placeholder");
        // This standard text counts as no description. With an empty title as well nothing remains
        // to show, and an empty message means no bubble.
        QVERIFY(!boardTaskDescriptionText(placeholder));
        QVERIFY(boardTaskTooltipMessage(placeholder, boardTaskDescriptionText(placeholder)).isEmpty());
    }

    void dropRules_data() {
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("h");
        QTest::addColumn<int>("placement");
        const double w = 300;
        // The first two rows lie in the upper and lower bands at half width, near their inner
        // ends: 32 and 68 of a height of 100.
        QTest::newRow("band top") << w * 0.5 << 32.0 << 100.0 << int(BoardDropPlacement::before);
        QTest::newRow("band bottom") << w * 0.5 << 68.0 << 100.0 << int(BoardDropPlacement::after);
        QTest::newRow("left") << w * 0.2 << 50.0 << 100.0 << int(BoardDropPlacement::left);
        QTest::newRow("right") << w * 0.8 << 50.0 << 100.0 << int(BoardDropPlacement::right);
        // Exactly half the height still counts as before.
        QTest::newRow("middle, half") << w * 0.5 << 50.0 << 100.0 << int(BoardDropPlacement::before);
        // On a tall card the band is narrow, so 40 lies past it. The point is in the upper half
        // and still means before.
        QTest::newRow("tall, band 36") << w * 0.5 << 40.0 << 300.0 << int(BoardDropPlacement::before);
        QTest::newRow("tall, lower") << w * 0.5 << 200.0 << 300.0 << int(BoardDropPlacement::after);
    }

    void dropRules() {
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(double, h);
        QFETCH(int, placement);
        // Compared as whole numbers, which the test library can store in a table and print.
        QCOMPARE(int(boardDropPlacementFor(x, y, 300, h)), placement);
    }

    void hiddenCompletedPositions() {
        const QList<TaskItem> tasks = {makeTask("A", "A", "medium", true), makeTask("B", "B"),
                                       makeTask("C", "C", "medium", true), makeTask("D", "D")};
        // With done tasks hidden the cards are B and D. Place 0 is B, at 1 in the full list, and
        // place 1 is D, at 3.
        QCOMPARE(resolveActualTaskIndex(tasks, false, 0), 1);
        QCOMPARE(resolveActualTaskIndex(tasks, false, 1), 3);
        // A place past the last card means the end, right after D, so 4.
        QCOMPARE(resolveActualTaskIndex(tasks, false, 2), 4);
        // With everything shown the place on screen is the place in the list, and nothing is
        // translated.
        QCOMPARE(resolveActualTaskIndex(tasks, true, 2), 2);
        QList<TaskItem> allDone = tasks;
        for (TaskItem& t : allDone) t.completed = true;
        // With no card visible there is none to count from, so the answer is the start of the
        // list, as it is for an empty one.
        QCOMPARE(resolveActualTaskIndex(allDone, false, 0), 0);
        QCOMPARE(resolveActualTaskIndex({}, false, 0), 0);
    }

    void lanesLayout() {
        const LanesLayoutMetrics wide = lanesLayoutFor(2, 900, 600);
        // Two lanes get a third slot, the empty one that a board can be dropped on.
        QCOMPARE(wide.slotCount, 3);
        // The three slots share 872 of the 900 px, about 290.67 each. The value is a fraction, so
        // it is compared with a small tolerance.
        QVERIFY(qAbs(wide.slotWidth - 872.0 / 3) < 1e-9);
        const LanesLayoutMetrics narrow = lanesLayoutFor(2, 500, 600);
        QCOMPARE(narrow.slotCount, 3);
        // An even share of 500 px would be far below 288, which is the least a slot gets. Three of
        // them need 864 px, so the view has to scroll.
        QCOMPARE(narrow.slotWidth, 288.0);

        PageHarness h(sampleSpaces(), 900);
        h.lanes()->resize(500, 400);
        h.settle();
        QVERIFY(h.lanes()->horizontalScrollBar()->maximum() > 0);
        QCOMPARE(h.lanes()->emptySlots().size(), 1);
        QCOMPARE(h.lanes()->emptySlots().first()->width(), 288);
    }

    void lanesResolveStoredColumns() {
        TaskWorkspace space = sampleSpaces().first();
        // The columns name a board that does not exist, once alone and once beside a real one, and
        // leave out b1 and b3.
        space.boardColumns = {{QStringLiteral("ghost")}, {QStringLiteral("b2"), QStringLiteral("ghost")}};
        const QList<QList<TaskBoard>> lanes = resolveBoardColumns(space);
        // The lane with nothing real in it goes, b2 keeps its lane, and the two boards that no
        // column names get lanes of their own at the end. No board is lost through bad columns.
        QCOMPARE(lanes.size(), 3);
        QCOMPARE(lanes[0].first().id, QStringLiteral("b2"));
        QCOMPARE(lanes[1].first().id, QStringLiteral("b1"));
        QCOMPARE(lanes[2].first().id, QStringLiteral("b3"));
    }

    void hoverPreview() {
        PageHarness h;
        TaskCardSurface* card = h.board("b1")->taskCard(QStringLiteral("t1"));
        PassiveHoverPreview* preview = card->hoverPreview();
        QCOMPARE(preview->text(), QStringLiteral("First"));
        // Enter and leave are sent by hand, so the test does not depend on where the real pointer
        // is.
        QEvent enter(QEvent::Enter), leave(QEvent::Leave);

        // Passing over in less than the delay shows nothing.
        QCoreApplication::sendEvent(card, &enter);
        // The bubble waits for its delay. The leave comes right after, before the delay can run
        // out.
        QVERIFY(preview->isPending());
        QCoreApplication::sendEvent(card, &leave);
        QTRY_VERIFY(!preview->isPending());  // the hover delay is not running
        QVERIFY(!preview->bubble());

        // Resting shows the bubble 8 px under the card's left edge, passing clicks through.
        QCoreApplication::sendEvent(card, &enter);
        QTRY_VERIFY_WITH_TIMEOUT(preview->bubble(), 1000);
        HoverPreviewBubble* bubble = preview->bubble();
        QCOMPARE(bubble->text(), QStringLiteral("First"));
        // The bubble is placed in the window's coordinates, so the card's lower left corner is
        // mapped there first.
        QCOMPARE(bubble->pos(), card->mapTo(card->window(), QPoint(0, card->height() + 8)));
        // The bubble lies over other cards and must not take the clicks meant for them.
        QVERIFY(bubble->testAttribute(Qt::WA_TransparentForMouseEvents));
        QVERIFY(bubble->width() <= 280 + 20);

        // An edit while shown: the new text after the frame.
        h.controller.boards().updateTask(QStringLiteral("space-a"), QStringLiteral("b1"), QStringLiteral("t1"), {}, {},
                                QStringLiteral("First edited"), QString(), QString(), QStringLiteral("high"),
                                QStringLiteral("high"), QStringLiteral("high"), QString());
        h.settle();
        card = h.board("b1")->taskCard(QStringLiteral("t1"));
        // The bubble may be missing for a moment while the text changes. An empty text stands for
        // that, and the wait goes on.
        QTRY_COMPARE(card->hoverPreview()->bubble() ? card->hoverPreview()->bubble()->text() : QString(),
                     QStringLiteral("First edited"));

        // The task goes: its bubble goes with it.
        QPointer<HoverPreviewBubble> shown = card->hoverPreview()->bubble();
        h.controller.boards().deleteTask(QStringLiteral("b1"), QStringLiteral("t1"), QStringLiteral("space-a"));
        h.settle();
        // The bubble may be hidden or deleted; either will do. The guarded pointer turns null when
        // it is deleted.
        QTRY_VERIFY(!shown || !shown->isVisible());

        // A card with a blank text never shows one.
        auto* blank = new PassiveHoverPreview(h.board("b1")->taskCard(QStringLiteral("t3")), QStringLiteral("   "));
        // Called directly, so it is the blank text and not the delay that keeps the bubble away.
        blank->showOverlay();
        QVERIFY(!blank->bubble());
    }

    // Board cards follow their task lists at once, without another refresh or a resize.
    void boardCardsAreLaidOutAfterTheirTasksChange() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        // The empty board stands above the full one in a lane. When b2 gets tasks it has to push
        // b1 down, and a layout that came late would show as an overlap.
        spaces[0].boardColumns = {{QStringLiteral("b2"), QStringLiteral("b1")}, {QStringLiteral("b3")}};
        PageHarness h(spaces);
        WorkspaceControllerBoardsActions& boards = h.controller.boards();
        const QString a = QStringLiteral("space-a");
        const auto step = [&](const QString& name, const std::function<void()>& change) {
            change();
            h.settle();
            // Drop areas ease to their new heights first.
            QTRY_VERIFY(std::ranges::none_of(h.page->findChildren<QVariantAnimation*>(), [](QVariantAnimation* a) {
                return a->state() == QAbstractAnimation::Running;
            }));
            // The last step of an animation can ask for one more layout, which is done here before
            // the measuring.
            h.settle();
            verifyLanesLaidOut(h.lanes(), name);
        };
        const auto create = [&](const QString& board, const QString& title) {
            boards.createTask(a, board, title, QString(), QString(), QStringLiteral("medium"), QStringLiteral("high"),
                              QStringLiteral("high"), QString());
        };
        verifyLanesLaidOut(h.lanes(), QStringLiteral("start"));
        step(QStringLiteral("first task on an empty board"), [&] { create(QStringLiteral("b2"), QStringLiteral("New one")); });
        step(QStringLiteral("second task"),
             [&] { create(QStringLiteral("b2"), QStringLiteral("A second task with a title long enough to wrap onto a second line")); });
        // Hiding done tasks makes b1 shorter, so the boards have to shrink as well as grow.
        step(QStringLiteral("hide completed"), [&] { BoardsModule::of(h.state()).setShowCompletedTasks(false); });
        step(QStringLiteral("complete the last open task"),
             [&] { boards.toggleTaskCompleted(QStringLiteral("b3"), true, QStringLiteral("t5"), a); });
        step(QStringLiteral("show completed"), [&] { BoardsModule::of(h.state()).setShowCompletedTasks(true); });
        step(QStringLiteral("drop a task"), [&] {
            auto data = taskPayload("b1", "t1");
            QVERIFY(dropOn(h.board("b2")->dropArea(), data.get(), QPoint(20, 10)));
        });
        step(QStringLiteral("move a board"), [&] { boards.moveBoard(QStringLiteral("b3"), false, 0, a, 0); });
        // b3 has joined the other lane, and the lane it left is gone.
        QCOMPARE(h.lanes()->lanes().size(), 1);
    }

    // A horizontal scroll bar takes its height off the lanes: no vertical one comes with it.
    void lanesScrollOnlyAcrossWhenTheyFitInHeight() {
        QList<TaskWorkspace> spaces = sampleSpaces();
        spaces[0].boardColumns = {{QStringLiteral("b1")}, {QStringLiteral("b2")}, {QStringLiteral("b3")}};
        // Three lanes and the empty slot are too wide for this window, while the few cards fit in
        // its height.
        PageHarness h(spaces, 960);
        LanesView* lanes = h.lanes();
        QVERIFY(lanes->horizontalScrollBar()->maximum() > 0);
        // The horizontal bar makes the viewport lower. Lanes laid out for the height without it
        // would be too tall by just that much and bring a second bar.
        QCOMPARE(lanes->verticalScrollBar()->maximum(), 0);
        QVERIFY(!lanes->verticalScrollBar()->isVisible());
        // Lanes taller than the view still scroll down.
        QList<TaskItem> many;
        for (int i = 0; i < 30; ++i) many << makeTask(QStringLiteral("m%1").arg(i), QStringLiteral("Task %1").arg(i));
        // One board of a copy gets thirty tasks, and the other space is put back unchanged beside
        // it.
        TaskWorkspace tall = h.space();
        tall.boards[1].tasks = many;
        h.controller.setState(h.controller.state().copyWith({.workspaces = QList<TaskWorkspace>{tall, h.space(1)}}));
        h.controller.notifyOnly();
        h.settle();
        QVERIFY(lanes->verticalScrollBar()->maximum() > 0);
    }

    // The bubble goes when the pointer is no longer on its card: once the card's menu opened or
    // the card was dragged elsewhere.
    void hoverBubbleGoesWhenThePointerLeavesTheCard() {
        PageHarness h;
        TaskCardSurface* card = h.board("b1")->taskCard(QStringLiteral("t3"));
        QEvent enter(QEvent::Enter);
        QCoreApplication::sendEvent(card, &enter);
        QTRY_VERIFY_WITH_TIMEOUT(card->hoverPreview()->bubble(), 1000);
        QPointer<HoverPreviewBubble> bubble = card->hoverPreview()->bubble();
        // The signal is sent by hand, so no popup really opens and the test does not have to close
        // one.
        emit card->menu()->aboutToShow();
        menuAction(card->menu(), QStringLiteral("排入日程"))->trigger();
        h.settle();
        // Gone or hidden are both right, as the bubble may be deleted at once or a little later.
        QVERIFY(!bubble || !bubble->isVisible());

        h.switchToQuadrant();
        QuadrantSectionCard* section = h.page->quadrantView()->section(QString::fromUtf16(kQuadrantImportantUrgent));
        QuadrantTaskCard* t5 = section->taskCard(QStringLiteral("t5"));
        QCoreApplication::sendEvent(t5, &enter);
        QTRY_VERIFY_WITH_TIMEOUT(t5->hoverPreview()->bubble(), 1000);
        bubble = t5->hoverPreview()->bubble();
        TaskCardDropFrame* target = section->taskFrames().first();
        // The third card of the section is t5, the one whose bubble is showing.
        dragWithMouse(section->taskFrames()[2], [&](QDrag* drag) {
            // The upper edge of the first card means the place before it, so the card moves away
            // from under the pointer.
            QVERIFY(dropOn(target, drag->mimeData(), QPoint(20, 3)));
        });
        h.settle();
        QCOMPARE(h.sectionIds(QString::fromUtf16(kQuadrantImportantUrgent)).first(), QStringLiteral("t5"));
        QVERIFY(!bubble || !bubble->isVisible());
    }

    // At the narrowest window the quadrant titles elide rather than cut, counts keep their
    // number, and the toolbar's buttons show their whole texts.
    void narrowestWindowKeepsTextsWhole() {
        PageHarness h(sampleSpaces(), 960);
        h.switchToQuadrant();
        // A message could lie over the page, and it is not part of what is measured here.
        h.state().hidePlanMessageToast();
        h.settle();
        for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
                 h.page->lanesModeButton(), h.page->quadrantModeButton(), h.page->showCompletedButton(),
                 h.page->allSpacesButton(), h.page->newBoardButton(), h.page->newTaskButton()}) {
            // A button narrower than its smallest hint would cut its text.
            QVERIFY2(button->width() >= button->minimumSizeHint().width(), qPrintable(button->text()));
            QVERIFY2(button->mapTo(h.page, QPoint(button->width(), 0)).x() <= h.page->width(),
                     qPrintable(button->text() + QStringLiteral(" runs off the page")));
        }
        for (int i = 0; i < 4; ++i) {
            QuadrantSectionCard* section = h.page->quadrantView()->section(i);
            BoardStatusPill* pill = section->countPill();
            QVERIFY2(pill->width() >= pill->sizeHint().width(), qPrintable(pill->text()));
            const QRect add = section->addButton()->geometry();
            // The button may stand to the left of the count or, when the section is too narrow for
            // one row, above it. They must not overlap in either case.
            QVERIFY(add.right() < pill->geometry().left() || add.bottom() < pill->geometry().top());
            QVERIFY(pill->geometry().right() < section->width());
            // What follows the heading is the first card or, in an empty section, the drop area.
            QWidget* next = section->taskFrames().isEmpty() ? static_cast<QWidget*>(section->dropArea())
                                                            : section->taskFrames().first();
            QVERIFY(pill->geometry().bottom() < next->mapTo(section, QPoint(0, 0)).y());
            const QString shown = section->titleLabel()->displayedText();
            const QString full = section->titleLabel()->text();
            // A title that does not fit has to end in an ellipsis, so that the reader can see it
            // was shortened.
            QVERIFY2(shown == full || shown.endsWith(QChar(0x2026)), qPrintable(shown));
            // The shown text is measured in the label's own font. An ellipsis alone would not
            // prove that the text fits.
            QVERIFY(section->titleLabel()->fontMetrics().horizontalAdvance(shown) <= section->titleLabel()->width());
        }
    }

    void screenshots() {
        const QString dir = qEnvironmentVariable("VANTORY_SCREENSHOT_DIR");
        // The pictures are for looking at and check little, so an ordinary run skips them. The
        // folder has to exist, since a save that fails also fails the test.
        if (dir.isEmpty()) {
            QSKIP("set VANTORY_SCREENSHOT_DIR to write the page's pictures");
        }
        for (const int width : {1280, 960}) {
            PageHarness h(sampleSpaces(), width);
            // One card is highlighted, so the pictures show that state beside the plain and the
            // done ones.
            BoardsModule::of(h.state()).setFocusedTaskId(QStringLiteral("t3"));
            h.settle();
            QVERIFY(h.shell->grab().save(dir + QStringLiteral("/boards_lanes_%1.png").arg(width)));
            h.switchToQuadrant();
            // Entering the quadrant view can bring a message, which would cover part of the
            // picture.
            h.state().hidePlanMessageToast();
            h.settle();
            QVERIFY(h.shell->grab().save(dir + QStringLiteral("/boards_quadrant_%1.png").arg(width)));
        }
    }
};

// The page needs a full widget application, which this macro makes before it runs the slots.
QTEST_MAIN(TestBoardsPage)
#include "test_boards_page.moc"
