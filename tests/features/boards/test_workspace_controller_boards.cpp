/*
 * Drives the board, task and space operations of the workspace controller and checks what they do
 * to the state, the selection, the linked events and the files on disk. Most tests fill a
 * controller with the same small state through seed(), run one operation, and compare short
 * strings made from the result. The last group works on a real folder tree. Saves are written
 * later, on a writer thread, so tests that look at files or at the pending flag first wait for the
 * writer. The clock is pinned, which makes new ids and time stamps predictable.
 */
#include <QDir>
#include <cstdio>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>
#include <functional>
#include <tuple>

#include "workspace/workspace_controller.h"
#include "workspace/task_event_links.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/boards/domain/task_rules.h"
#include "support/workspace_fixture.h"
#include "support/waits.h"

using namespace vantory;
using Actions = WorkspaceControllerBoardsActions;

namespace {

using Op = std::function<void(WorkspaceController&)>;

const QString IU = QStringLiteral("importantUrgent");
const QString INU = QStringLiteral("importantNotUrgent");
const QString NIU = QStringLiteral("notImportantUrgent");
const QString NINU = QStringLiteral("notImportantNotUrgent");

// 2024-03-05 10:00 in Shanghai.
const std::int64_t kNow = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;

using Harness = test::TestController;

// Priority decides the quadrant: high → importantUrgent, medium → importantNotUrgent, low →
// notImportantNotUrgent.
TaskItem task(const QString& id, const QString& priority, std::optional<std::int64_t> order, bool done = false) {
    // Importance, urgency and colour are derived from the priority by the normalize functions,
    // with no explicit value given. Status and completed are set together, so the two agree.
    TaskItem t;
    t.id = id;
    t.title = QStringLiteral("任务 ") + id;
    t.status = done ? QStringLiteral("done") : QStringLiteral("planned");
    t.priority = priority;
    t.importance = normalizeTaskImportance(std::nullopt, priority);
    t.urgency = normalizeTaskUrgency(std::nullopt, priority);
    t.quadrantOrder = order;
    t.completed = done;
    t.colorHex = normalizeTaskColorHex(std::nullopt, priority);
    return t;
}

// Each board gets its own lane, in board order.
TaskWorkspace space(const QString& id, const QString& name, const QList<TaskBoard>& boards) {
    TaskWorkspace s{id, name, QString(), boards, {}};
    for (const TaskBoard& b : boards) {
        s.boardColumns.append(QStringList{b.id});
    }
    return s;
}

// The old updatedAt is there to be compared: an operation that touches the event replaces it with
// the pinned time, and an untouched event keeps 2024-01-01 00:00.
ScheduleEvent event(const QString& id, const QString& linkedTaskId, const QString& date, const QString& time) {
    ScheduleEvent e;
    e.id = id;
    e.seriesId = id;
    e.linkedTaskId = linkedTaskId;
    e.date = date;
    e.endDate = date;
    e.time = time;
    e.endTime = time;
    e.repeat = QStringLiteral("none");
    e.updatedAt = QStringLiteral("2024-01-01 00:00");
    return e;
}

// s1 工作: lanes [b1] [b2]; b1: t1 (high, IU 0), t2 (medium, INU 0), t3 (high, done, IU 1);
//          b2: t4 (medium, INU 1).
// s2 个人: b3: t5 (low, NINU 0).
// Events: e-t1 → t1, e-free, e-t4 → " t4 " (blanks around the link count as none).
void seed(Harness& h) {
    // Quadrant numbers run over the whole space, not per board: t2 on b1 holds INU 0 and t4 on b2
    // holds INU 1. The next free numbers in s1 are therefore IU 2, INU 2 and NINU 0, which the
    // tests that create tasks rely on.
    const TaskBoard b1{"b1", "计划", {}, {}, {task("t1", "high", 0), task("t2", "medium", 0), task("t3", "high", 1, true)}};
    const TaskBoard b2{"b2", "进行", {}, {}, {task("t4", "medium", 1)}};
    const TaskBoard b3{"b3", "杂项", {}, {}, {task("t5", "low", 0)}};
    const QList<TaskWorkspace> spaces{space("s1", "工作", {b1, b2}), space("s2", "个人", {b3})};
    const QList<ScheduleEvent> events{event("e-t1", "t1", "2024-03-05", "09:00"),
                                      event("e-free", "", "2024-03-05", "10:00"),
                                      event("e-t4", " t4 ", "2024-03-06", "09:00")};
    // copyWith replaces the named fields and leaves the others. Setting the state may ask for a
    // save, so a test about pending saves has to wait for that one first.
    h.setState(h.state().copyWith({.activeWorkspaceId = QStringLiteral("s1"),
                                   .activeBoardId = QStringLiteral("b1"),
                                   .workspaces = spaces,
                                   .events = events}));
}

// Returns a reference into the given state. It must not be used after the next operation replaces
// that state; tests that compare before and after take a copy.
const TaskWorkspace& spaceOf(const WorkspaceState& s, const QString& id) {
    for (const TaskWorkspace& w : s.workspaces) {
        if (w.id == id) {
            return w;
        }
    }
    qFatal("no space %s", qPrintable(id));
}

// Looks through every space, so a board is still found by its id after it has moved to another
// one.
const TaskBoard& boardOf(const WorkspaceState& s, const QString& boardId) {
    for (const TaskWorkspace& w : s.workspaces) {
        for (const TaskBoard& b : w.boards) {
            if (b.id == boardId) {
                return b;
            }
        }
    }
    qFatal("no board %s", qPrintable(boardId));
}

// Returns the first match in the order of spaces, boards and tasks, again as a reference into the
// state. No match ends the run with `what` in the message, so callers need no check for a missing
// task.
template <typename Pred>
const TaskItem& taskWhere(const WorkspaceState& s, Pred pred, const QString& what) {
    for (const TaskWorkspace& w : s.workspaces) {
        for (const TaskBoard& b : w.boards) {
            for (const TaskItem& t : b.tasks) {
                if (pred(t)) {
                    return t;
                }
            }
        }
    }
    qFatal("no task %s", qPrintable(what));
}

const TaskItem& taskOf(const WorkspaceState& s, const QString& taskId) {
    return taskWhere(
        s, [&](const TaskItem& t) { return t.id == taskId; }, taskId);
}

// New tasks get their ids from the controller, so tests find them by title. The title has to be
// unique in the state, or the first match is returned.
QString idOfTitle(const WorkspaceState& s, const QString& title) {
    return taskWhere(
               s, [&](const TaskItem& t) { return t.title == title; }, title)
        .id;
}

// A new record's id: the prefix and a time in microseconds not before the clock's "now"
// (ids made in the same microsecond move on by one).
bool isNewId(const QString& id, const QString& prefix) {
    // The order of the conditions matters: toLongLong sets `ok`, so `ok` is read last. Text that
    // is not a number gives 0, which is below kNow as well.
    bool ok = false;
    return id.startsWith(prefix) && id.mid(prefix.size()).toLongLong(&ok) >= kNow && ok;
}

// Lists the tasks as the board stores them, without sorting, so that the board order itself is
// under test.
QString tasksOn(const WorkspaceState& s, const QString& boardId) {
    QStringList ids;
    for (const TaskItem& t : boardOf(s, boardId).tasks) {
        ids << t.id;
    }
    return ids.join(u',');
}

// Lanes are parted by "|" and the boards in a lane by ",": "b3,b1|b2" is two lanes, the first with
// two boards.
QString lanesOf(const TaskWorkspace& w) {
    QStringList lanes;
    for (const QStringList& lane : w.boardColumns) {
        lanes << lane.join(u',');
    }
    return lanes.join(u'|');
}

QString spaceIds(const WorkspaceState& s) {
    QStringList ids;
    for (const TaskWorkspace& w : s.workspaces) {
        ids << w.id;
    }
    return ids.join(u',');
}

QString eventIds(const WorkspaceState& s) {
    QStringList ids;
    for (const ScheduleEvent& e : s.events) {
        ids << e.id;
    }
    return ids.join(u',');
}

// A space with no board selected shows as "s1/".
QString selection(const WorkspaceState& s) { return s.activeWorkspaceId + u'/' + s.activeBoardId; }

// "t1:0 t3:1": a space's tasks of a quadrant by their stored order (none last), then id.
QString quadrant(const WorkspaceState& s, const QString& spaceId, const QString& quadrantId) {
    // The list is sorted again by the stored number alone, so that a completed task shows up at
    // the number it holds, whatever place sortedQuadrantTasks gives it.
    QList<TaskItem> tasks = sortedQuadrantTasks(spaceOf(s, spaceId), quadrantId);
    std::sort(tasks.begin(), tasks.end(), [](const TaskItem& a, const TaskItem& b) {
        const auto key = [](const TaskItem& t) {
            // false sorts before true, so tasks that have a number come first. The 0 from value_or
            // merely fills the slot for tasks without one, which are then told apart by id.
            return std::make_tuple(!t.quadrantOrder, t.quadrantOrder.value_or(0), t.id);
        };
        return key(a) < key(b);
    });
    QStringList out;
    for (const TaskItem& t : tasks) {
        out << t.id + u':' + (t.quadrantOrder ? QString::number(*t.quadrantOrder) : QStringLiteral("-"));
    }
    return out.join(u' ');
}

// Counts the atomic renames that a persist performs.
struct WriteCounter {
    // The hook belongs to the whole process and calls back into this object, so the destructor
    // must take it away. A second hook set meanwhile would replace this one. The count may grow on
    // the writer thread; read it after waiting for the writer.
    WriteCounter() {
        StorageFs::setFaultInjectionForTesting([this](const QString&, const QString&) { ++count; });
    }
    ~WriteCounter() { StorageFs::setFaultInjectionForTesting(nullptr); }
    int count = 0;
};

QString taskDirectory(const test::WorkspaceFixture& fx, const QString& space, const QString& board,
                      const QString& title) {
    // Folders are named after the space's name, the board's name and the task's title, not after
    // their ids, so a rename shows up as a different path.
    return fx.rootFile(QStringLiteral("boards/%1/%2/%3").arg(space, board, title));
}

}  // namespace

// Lets a table column hold the operation itself.
Q_DECLARE_METATYPE(Op)
Q_DECLARE_METATYPE(std::optional<int>)

class TestWorkspaceControllerBoards : public QObject {
    Q_OBJECT

private slots:
    // Besides the due dates, this fixes the stamps: a record made or changed in a test reads
    // 2024-03-05 10:00.
    void init() { Clock::setFixedNowMicros(kNow); }
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    // ---- refusals ----

    void refusedOperationsChangeNothing_data() {
        QTest::addColumn<Op>("op");
        // The parameter type turns each lambda into an Op. Streamed directly, a lambda would have
        // its own type and not match the column.
        const auto row = [](const char* name, Op op) { QTest::newRow(name) << op; };
        using C = WorkspaceController;
        row("space with a blank name", [](C& c) { c.boards().createWorkspace(" \t", "x"); });
        row("rename space to blank", [](C& c) { c.boards().renameWorkspace("s1", "  ", "x"); });
        row("rename unknown space", [](C& c) { c.boards().renameWorkspace("nope", "名", "x"); });
        // A failing QVERIFY leaves the lambda alone, not the test, but the failure is still
        // recorded.
        row("delete unknown space", [](C& c) { QVERIFY(!c.boards().deleteWorkspace("nope")); });
        // seed() makes two spaces, so the source index may be 0 or 1. The target is a drop
        // position and may also be 2, just behind the last space; the next row goes one further.
        row("reorder from past the end", [](C& c) { c.boards().reorderWorkspaces(2, 0); });
        row("reorder to past the end", [](C& c) { c.boards().reorderWorkspaces(0, 3); });
        row("reorder from a negative index", [](C& c) { c.boards().reorderWorkspaces(-1, 0); });
        row("board in unknown space", [](C& c) { c.boards().createBoard("看板", "nope"); });
        row("rename unknown board", [](C& c) { c.boards().renameBoard("nope", "名", "s1"); });
        // b3 exists, but in s2: a board is looked up in the named space and not in the others.
        row("rename board of another space", [](C& c) { c.boards().renameBoard("b3", "名", "s1"); });
        row("rename board to blank", [](C& c) { c.boards().renameBoard("b1", " ", "s1"); });
        row("delete unknown board", [](C& c) { c.boards().deleteBoard("nope", "s1"); });
        row("delete board in unknown space", [](C& c) { c.boards().deleteBoard("b1", "nope"); });
        row("move unknown board", [](C& c) { c.boards().moveBoard("nope", false, 0, "s1"); });
        row("move board of another space", [](C& c) { c.boards().moveBoard("b3", true, 0, "s1"); });
        row("board into its own space", [](C& c) { c.boards().moveBoardToWorkspace("b1", "s1", "s1"); });
        row("board into unknown space", [](C& c) { c.boards().moveBoardToWorkspace("b1", "s1", "nope"); });
        row("board from unknown space", [](C& c) { c.boards().moveBoardToWorkspace("b1", "nope", "s2"); });
        row("board not in the source", [](C& c) { c.boards().moveBoardToWorkspace("b3", "s1", "s2"); });
        row("select unknown space", [](C& c) { c.boards().selectWorkspace("nope"); });
        row("select unknown board", [](C& c) { c.boards().selectBoard("nope"); });
        // The arguments are space, board, title, description, due, priority, importance, urgency
        // and colour.
        row("task on unknown board", [](C& c) { c.boards().createTask("s1", "nope", "T", "", "", "high", "", "", ""); });
        row("task on another space's board", [](C& c) { c.boards().createTask("s1", "b3", "T", "", "", "high", "", "", ""); });
        row("task in unknown space", [](C& c) { c.boards().createTask("nope", "b1", "T", "", "", "high", "", "", ""); });
        // The first three arguments say where the task is now, the next two name the target space
        // and board, and the rest are the new fields as in createTask. A blank target means the
        // place it is already in.
        row("edit unknown task",
            [](C& c) { c.boards().updateTask("s1", "b1", "nope", "", "", "T", "", "", "high", "", "", ""); });
        row("edit from the wrong board",
            [](C& c) { c.boards().updateTask("s1", "b2", "t1", "", "", "T", "", "", "high", "", "", ""); });
        row("edit into unknown board",
            [](C& c) { c.boards().updateTask("s1", "b1", "t1", "", "nope", "T", "", "", "high", "", "", ""); });
        row("edit into another space's board",
            [](C& c) { c.boards().updateTask("s1", "b1", "t1", "s1", "b3", "T", "", "", "high", "", "", ""); });
        row("edit into unknown space",
            [](C& c) { c.boards().updateTask("s1", "b1", "t1", "nope", "b1", "T", "", "", "high", "", "", ""); });
        row("delete task on unknown board", [](C& c) { c.boards().deleteTask("nope", "t1", "s1"); });
        // The arguments are source board, target board, index, task and space.
        row("move task to unknown board", [](C& c) { c.boards().moveTask("b1", "nope", 0, "t1", "s1"); });
        row("move task to another space's board", [](C& c) { c.boards().moveTask("b1", "b3", 0, "t1", "s1"); });
        row("move task from unknown board", [](C& c) { c.boards().moveTask("nope", "b2", 0, "t1", "s1"); });
        row("complete on unknown board", [](C& c) { c.boards().toggleTaskCompleted("nope", true, "t1", "s1"); });
        // The arguments are the task's board, the ids the section lists, the drop index in that
        // list, the target quadrant, the task and its space.
        row("quadrant move in unknown space", [](C& c) { c.boards().moveTaskInQuadrant("b1", {}, 0, IU, "t2", "nope"); });
        row("quadrant move on unknown board", [](C& c) { c.boards().moveTaskInQuadrant("nope", {}, 0, IU, "t2", "s1"); });
    }
    // What the storages remember of a root belongs to the controller of that root, handed over
    // by its read: the first save after the load replaces files of the toggled task's board alone
    // (not the calendar, not the rest of the tree; the settings files are left out, as the first
    // save makes them); a task file another program changed meanwhile is put right by the next
    // save; and a controller for another root, beside it, keeps a memory of its own.
    void eachControllerRemembersItsOwnRoot() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        // Gathers what one save replaced, with paths relative to the root of the controller that
        // saved.
        struct Save {
            QString task;     // the toggled task's file
            QString board;    // its board's folder
            QStringList files;  // every file replaced
            // Files replaced outside the board, or the task's file not among them.
            QString stray() const {
                // An empty result means the save was as narrow as it should be: the task's own
                // file was written and nothing outside its board. Otherwise the result names the
                // stray files, or says that the task's file is missing.
                QStringList out;
                for (const QString& file : files) {
                    if (!file.startsWith(board)) {
                        out << file;
                    }
                }
                return files.contains(task) ? out.join(u'|') : QStringLiteral("task not written");
            }
        };
        // Copies the space, board and task first, because the toggle replaces the state they come
        // from.
        const auto toggleFirstTask = [](WorkspaceController& c, const QString& root) {
            const TaskWorkspace space = c.state().workspaces.constFirst();
            const TaskBoard board = space.boards.constFirst();
            const TaskItem task = board.tasks.constFirst();
            Save save;
            // The closing slash keeps a sibling board whose name merely begins the same way from
            // passing as this board.
            save.board = QStringLiteral("boards/%1/%2/").arg(space.name, board.name);
            save.task = save.board + task.title + QStringLiteral("/content.txt");
            // The hook writes into the local `save`, so it has to be removed before the function
            // returns. The save must happen between setting the hook and removing it.
            StorageFs::setFaultInjectionForTesting([&save, root](const QString&, const QString& target) {
                const QString relative = QDir(root).relativeFilePath(target);
                if (!relative.startsWith(QStringLiteral("settings/"))) {
                    save.files << relative;
                }
            });
            c.boards().toggleTaskCompleted(board.id, !isTaskCompleted(task), task.id, space.id);
            c.persist();
            StorageFs::setFaultInjectionForTesting(nullptr);
            return save;
        };

        Harness first;
        first.load();
        QCOMPARE(toggleFirstTask(first, fx.root()).stray(), QString());

        // Read after the first toggle, because completing a task can reorder its board. The next
        // call toggles the task that is first now, so the one at index 1 is certain to be a
        // different one.
        const TaskWorkspace space = first.state().workspaces.constFirst();
        const TaskBoard board = space.boards.constFirst();
        QVERIFY(board.tasks.size() > 1);
        const QString other =
            QStringLiteral("boards/%1/%2/%3/content.txt").arg(space.name, board.name, board.tasks.at(1).title);
        // Another program's change to a task the program leaves alone is not written over: the
        // task takes it.
        fx.write(other, "changed by another program");
        const Save afterEdit = toggleFirstTask(first, fx.root());
        QCOMPARE(afterEdit.stray(), QString());
        // The edited file must not be among the replaced ones; comparing its content alone would
        // miss a rewrite with the same bytes.
        QVERIFY(!afterEdit.files.contains(other));
        QCOMPARE(fx.read(other), QByteArray("changed by another program"));
        QCOMPARE(taskOf(first.state(), board.tasks.at(1).id).description, QStringLiteral("changed by another program"));

        test::TempRoot elsewhere;
        const QString secondRoot = elsewhere.file(QStringLiteral("data"));
        // The configured root changes for controllers loaded from now on. `first` stays bound to
        // the root it was loaded from.
        WorkspaceStore::configureRoot(secondRoot, std::nullopt);
        Harness second;
        second.load();
        QCOMPARE(second.boundRoot(), std::optional<QString>(secondRoot));
        QCOMPARE(toggleFirstTask(second, secondRoot).stray(), QString());
        // The first controller saves again after the second one has loaded and saved. Had it
        // picked up the new root, its paths would lie outside its board's folder and count as
        // stray.
        QCOMPARE(toggleFirstTask(first, fx.root()).stray(), QString());
    }

    void refusedOperationsChangeNothing() {
        QFETCH(Op, op);
        Harness h;
        seed(h);
        QTRY_VERIFY(!h.hasPendingPersist());  // the set-up's own saves are written first
        // A copy, since the operation could replace the state.
        const WorkspaceState before = h.state();
        QSignalSpy changed(&h, &WorkspaceController::changed);
        op(h);
        // A refusal has to be silent in three ways: no signal, no save asked for, and the same
        // spaces, events and selection as before.
        QCOMPARE(changed.count(), 0);
        QVERIFY(!h.hasPendingPersist());
        QCOMPARE(h.state().workspaces, before.workspaces);
        QCOMPARE(h.state().events, before.events);
        QCOMPARE(selection(h.state()), selection(before));
    }

    // ---- spaces ----

    void createWorkspaceTrimsAppendsAndSelectsTheSpaceOnly() {
        Harness h;
        seed(h);
        QSignalSpy changed(&h, &WorkspaceController::changed);
        h.boards().createWorkspace(QStringLiteral("  新空间 "), QStringLiteral(" 说明 "));
        h.boards().createWorkspace(QStringLiteral("另一个"), QString());
        // One signal for each of the two creations.
        QCOMPARE(changed.count(), 2);
        QVERIFY(h.hasPendingPersist());
        const QList<TaskWorkspace>& spaces = h.state().workspaces;
        QCOMPARE(spaces.size(), 4);
        const TaskWorkspace& created = spaces.at(2);
        QCOMPARE(created.name, QStringLiteral("新空间"));
        QCOMPARE(created.description, QStringLiteral("说明"));
        QVERIFY(created.boards.isEmpty() && created.boardColumns.isEmpty());
        // Same clock reading, still two ids.
        QVERIFY(isNewId(created.id, QStringLiteral("workspace-")));
        QVERIFY(spaces.at(3).id != created.id);
        // Creating a space selects the space but leaves the board alone, so the new space is
        // paired with b1, a board of s1.
        QCOMPARE(selection(h.state()), spaces.at(3).id + QStringLiteral("/b1"));
    }

    void renameWorkspaceTrimsBothAndKeepsTheSelection() {
        Harness h;
        seed(h);
        // A blank description is accepted and cleared, whereas a blank name refuses the whole
        // rename.
        h.boards().renameWorkspace("s2", QStringLiteral(" 生活 "), QStringLiteral(" "));
        QCOMPARE(spaceOf(h.state(), "s2").name, QStringLiteral("生活"));
        QCOMPARE(spaceOf(h.state(), "s2").description, QString());
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b1"));
    }

    void deleteWorkspace_data() {
        QTest::addColumn<QString>("active");
        QTest::addColumn<QString>("deleted");
        QTest::addColumn<QString>("expectedSelection");
        QTest::addColumn<QString>("expectedEvents");
        // With s1 go the events linked to its tasks: e-t1, and e-t4, whose link " t4 " matches
        // once trimmed. The event without a link stays.
        QTest::newRow("the active one: the next becomes active") << "s1/b2" << "s1" << "s2/b3" << "e-free";
        // The active space stays, but its board selection goes back from b2 to its first board,
        // b1. No event is linked to t5, so all three remain.
        QTest::newRow("another: active kept, board reset to its first") << "s1/b2" << "s2" << "s1/b1"
            << "e-t1,e-free,e-t4";
    }
    void deleteWorkspace() {
        QFETCH(QString, active);
        QFETCH(QString, deleted);
        QFETCH(QString, expectedSelection);
        QFETCH(QString, expectedEvents);
        Harness h;
        seed(h);
        // Splits "s1/b2" at the slash into the space and the board to select.
        h.setState(h.state().copyWith(
            {.activeWorkspaceId = active.section(u'/', 0, 0), .activeBoardId = active.section(u'/', 1, 1)}));
        QVERIFY(h.boards().deleteWorkspace(deleted));
        QCOMPARE(spaceIds(h.state()), deleted == u"s1" ? QStringLiteral("s2") : QStringLiteral("s1"));
        QCOMPARE(selection(h.state()), expectedSelection);
        QCOMPARE(eventIds(h.state()), expectedEvents);
    }

    void theLastSpaceStays() {
        Harness h;
        seed(h);
        QVERIFY(h.boards().deleteWorkspace("s2"));
        QSignalSpy changed(&h, &WorkspaceController::changed);
        // With one space left, the call returns false and sends no signal.
        QVERIFY(!h.boards().deleteWorkspace("s1"));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(spaceIds(h.state()), QStringLiteral("s1"));
    }

    void reorderWorkspaces_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QString>("expected");
        // The target is counted before the space is taken out: 3 means in front of D, and once A
        // is gone that is position 2, giving B C A D.
        QTest::newRow("first to drop index 3") << 0 << 3 << "B,C,A,D";
        // With four spaces, 4 is the position behind the last one and still allowed.
        QTest::newRow("first to the end") << 0 << 4 << "B,C,D,A";
        QTest::newRow("last to the front") << 3 << 0 << "D,A,B,C";
        // A drop onto itself is accepted, not refused: the order stays the same and the signal is
        // still sent once.
        QTest::newRow("onto itself") << 1 << 1 << "A,B,C,D";
    }
    void reorderWorkspaces() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QString, expected);
        Harness h;
        // The active space is neither the first nor the last, so a selection kept by position
        // instead of by id would come out wrong in the rows that shift C.
        h.setState(h.state().copyWith({.activeWorkspaceId = QStringLiteral("C"),
                                       .workspaces = QList<TaskWorkspace>{space("A", "A", {}), space("B", "B", {}),
                                                                          space("C", "C", {}), space("D", "D", {})}}));
        QSignalSpy changed(&h, &WorkspaceController::changed);
        h.boards().reorderWorkspaces(from, to);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(spaceIds(h.state()), expected);
        QCOMPARE(h.state().activeWorkspaceId, QStringLiteral("C"));
    }

    void selectWorkspaceAndBoard() {
        Harness h;
        seed(h);
        h.boards().createWorkspace(QStringLiteral("空"), QString());
        const QString empty = h.state().workspaces.last().id;
        // Choosing a space also chooses its first board.
        h.boards().selectWorkspace("s2");
        QCOMPARE(selection(h.state()), QStringLiteral("s2/b3"));
        h.boards().selectWorkspace(empty);  // no boards: the board selection stays
        QCOMPARE(selection(h.state()), empty + QStringLiteral("/b3"));
        QSignalSpy changed(&h, &WorkspaceController::changed);
        h.boards().selectBoard("b2");
        QCOMPARE(changed.count(), 1);
        // Choosing a board does not change the space: b2 belongs to s1, yet the empty space stays
        // active.
        QCOMPARE(selection(h.state()), empty + QStringLiteral("/b2"));
    }

    // ---- boards ----

    void createBoardOpensALaneAtTheRightAndSelectsIt() {
        Harness h;
        seed(h);
        h.boards().createBoard(QStringLiteral("新看板"), "s2");
        // Both references point into the current state, which is fine as long as no further
        // operation runs in this test.
        const TaskWorkspace& s2 = spaceOf(h.state(), "s2");
        const TaskBoard& board = s2.boards.last();
        QCOMPARE(board.name, QStringLiteral("新看板"));
        QVERIFY(isNewId(board.id, QStringLiteral("board-")));
        QVERIFY(board.tasks.isEmpty() && board.focus.isEmpty() && board.team.isEmpty());
        QCOMPARE(lanesOf(s2), QStringLiteral("b3|") + board.id);
        // Creating the board in s2 also makes s2 the active space.
        QCOMPARE(selection(h.state()), QStringLiteral("s2/") + board.id);
    }

    void renameBoardTrimsAndSelects() {
        Harness h;
        seed(h);
        h.boards().renameBoard("b2", QStringLiteral(" 完成 "), "s1");
        QCOMPARE(boardOf(h.state(), "b2").name, QStringLiteral("完成"));
        // The rename moves the selection from b1 to the renamed board.
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b2"));
    }

    void deleteBoardDropsItsLaneTasksAndLinkedEvents() {
        Harness h;
        seed(h);
        // Selects the board that stays, to show that deleting another one leaves the selection
        // alone.
        h.setState(h.state().copyWith({.activeBoardId = QStringLiteral("b2")}));
        h.boards().deleteBoard("b1", "s1");
        QCOMPARE(lanesOf(spaceOf(h.state(), "s1")), QStringLiteral("b2"));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b2"));
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-free,e-t4"));
        // b2 is now the last board of s1. Its lane goes with it instead of staying behind empty,
        // and the space remains active with no board selected.
        h.boards().deleteBoard("b2", "s1");
        QVERIFY(spaceOf(h.state(), "s1").boardColumns.isEmpty());
        QCOMPARE(selection(h.state()), QStringLiteral("s1/"));
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-free"));
    }

    void moveBoard_data() {
        QTest::addColumn<QString>("lanes");
        QTest::addColumn<QString>("board");
        QTest::addColumn<bool>("newLane");
        QTest::addColumn<int>("laneIndex");
        QTest::addColumn<std::optional<int>>("targetIndex");
        QTest::addColumn<QString>("expected");
        using O = std::optional<int>;
        // A leaves its lane, which keeps B, and a new lane opens at index 2, behind C.
        QTest::newRow("new lane at the right") << "A,B|C" << "A" << true << 2 << O() << "B|C|A";
        QTest::newRow("new lane at the left") << "A,B|C" << "A" << true << 0 << O() << "A|B|C";
        QTest::newRow("into the next lane's top") << "A,B|C" << "A" << false << 1 << O(0) << "B|A,C";
        QTest::newRow("up within its lane") << "A,B|C" << "B" << false << 0 << O(0) << "B,A|C";
        // C was alone, so its lane disappears when it is taken out. Lane index 1 then points past
        // the one lane left and is cut to 0, and with no position given C goes to that lane's end.
        QTest::newRow("own lane dropped, index clamped") << "A,B|C" << "C" << false << 1 << O() << "A,B,C";
        // Lane index 3 is counted while A's lane is still there. Dropping that lane, which lies to
        // the left, turns 3 into 2: B, C, then A.
        QTest::newRow("own lane dropped left of the target") << "A|B|C" << "A" << true << 3 << O() << "B|C|A";
        // Position 2 is counted with A still in the lane. After A is taken out it is 1, between B
        // and C.
        QTest::newRow("down within its lane, index before removal") << "A,B,C" << "A" << false << 0 << O(2) << "B,A,C";
        QTest::newRow("below the last of its own lane") << "A,B,C" << "A" << false << 0 << O(3) << "B,C,A";
        QTest::newRow("no index: the lane's end") << "A,B,C" << "A" << false << 0 << O() << "B,C,A";
        // Without stored lanes, X and Y first get one lane each. Y then moves to the top of lane
        // 0, and its own emptied lane is dropped.
        QTest::newRow("no lanes yet: one per board") << "" << "Y" << false << 0 << O(0) << "Y,X";
    }
    void moveBoard() {
        QFETCH(QString, lanes);
        QFETCH(QString, board);
        QFETCH(bool, newLane);
        QFETCH(int, laneIndex);
        QFETCH(std::optional<int>, targetIndex);
        QFETCH(QString, expected);
        QList<TaskBoard> boards;
        BoardColumns columns;
        // The boards are made from the lanes in the same order. Empty parts are skipped, so the
        // row with no lanes yields no boards here and gets X and Y below.
        for (const QString& lane : lanes.split(u'|', Qt::SkipEmptyParts)) {
            columns.append(lane.split(u','));
            for (const QString& id : columns.last()) {
                boards.append(TaskBoard{id, id, {}, {}, {}});
            }
        }
        if (boards.isEmpty()) {
            boards = {TaskBoard{"X", "X", {}, {}, {}}, TaskBoard{"Y", "Y", {}, {}, {}}};
        }
        Harness h;
        // The selected board does not exist, so the final check can pass only if the move itself
        // selects the moved board.
        h.setState(h.state().copyWith({.activeBoardId = QStringLiteral("gone"),
                                       .workspaces = QList<TaskWorkspace>{{"s", "s", {}, boards, columns}}}));
        h.boards().moveBoard(board, newLane, laneIndex, "s", targetIndex);
        QCOMPARE(lanesOf(h.state().workspaces.first()), expected);
        QCOMPARE(h.state().workspaces.first().boards, boards);  // only the lanes change
        QCOMPARE(selection(h.state()), QStringLiteral("s/") + board);
    }

    void moveBoardToAnotherSpace() {
        Harness h;
        seed(h);
        h.boards().createWorkspace(QStringLiteral("空"), QString());
        const QString empty = h.state().workspaces.last().id;
        // Creating the space selected it; this goes back to b1, because the first move is about
        // the selected board.
        h.setState(
            h.state().copyWith({.activeWorkspaceId = QStringLiteral("s1"), .activeBoardId = QStringLiteral("b1")}));
        // A copy, since the move replaces the state that boardOf() refers to.
        const TaskBoard moved = boardOf(h.state(), "b1");

        h.boards().moveBoardToWorkspace("b1", "s1", "s2");
        QCOMPARE(lanesOf(spaceOf(h.state(), "s1")), QStringLiteral("b2"));
        QCOMPARE(lanesOf(spaceOf(h.state(), "s2")), QStringLiteral("b3,b1"));  // the last lane
        QCOMPARE(boardOf(h.state(), "b1"), moved);                             // tasks unchanged
        // The selection does not follow the board to s2; it falls back to the board left in s1.
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b2"));
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-t1,e-free,e-t4"));  // links kept

        h.boards().moveBoardToWorkspace("b1", "s2", empty);  // not the selected board: selection stays
        // The target space had no lanes, so one is opened for the board.
        QCOMPARE(lanesOf(spaceOf(h.state(), empty)), QStringLiteral("b1"));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b2"));
    }

    // ---- tasks ----

    void createTask_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("urgency");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("color");
        QTest::addColumn<QString>("expectedOrder");  // board order, "new" for the new task
        QTest::addColumn<QString>("expectedPriority");
        QTest::addColumn<QString>("expectedUrgency");
        QTest::addColumn<QString>("expectedColor");
        QTest::addColumn<std::int64_t>("expectedQuadrantOrder");
        // The colour is trimmed and put in capitals. On the board the task goes behind t1 and
        // ahead of the medium t2, while the completed t3 stays last. Its quadrant number is 2,
        // because t3 holds IU 1 even though it is completed.
        QTest::newRow("high: after the open high ones") << "b1" << "high" << "" << "" << " #a1b2c3 " << "t1,new,t2,t3"
            << "high" << "high" << "#A1B2C3" << std::int64_t(2);
        // An unknown priority becomes medium and brings the medium colour. INU already holds 0
        // (t2) and 1 (t4, on the other board), so the new number is 2.
        QTest::newRow("unknown priority: medium, default colour") << "b1" << "urgent" << "" << "" << ""
            << "t1,t2,new,t3" << "medium" << "low" << "#6F95E8" << std::int64_t(2);
        QTest::newRow("capitalised priority is not a priority") << "b2" << "High" << "" << "" << "" << "t4,new"
            << "medium" << "low" << "#6F95E8" << std::int64_t(2);
        // The due date is tomorrow, which turns the given low urgency into high. The task
        // therefore belongs to IU, where t1 and t3 hold 0 and 1, and gets 2 there.
        QTest::newRow("near due raises urgency") << "b2" << "medium" << "low" << " 2024-03-06 " << "" << "t4,new"
            << "medium" << "high" << "#6F95E8" << std::int64_t(2);
        QTest::newRow("far due keeps it") << "b2" << "medium" << "low" << "2024-04-01" << "" << "t4,new" << "medium"
            << "low" << "#6F95E8" << std::int64_t(2);
        // t5 is also in this quadrant, but in s2; numbers are kept per space, so s1 starts at 0.
        QTest::newRow("first of its quadrant") << "b1" << "low" << "" << "" << "" << "t1,t2,new,t3" << "low" << "low"
            << "#68BFA1" << std::int64_t(0);
    }
    void createTask() {
        QFETCH(QString, board);
        QFETCH(QString, priority);
        QFETCH(QString, urgency);
        QFETCH(QString, due);
        QFETCH(QString, color);
        QFETCH(QString, expectedOrder);
        QFETCH(QString, expectedPriority);
        QFETCH(QString, expectedUrgency);
        QFETCH(QString, expectedColor);
        QFETCH(std::int64_t, expectedQuadrantOrder);
        Harness h;
        seed(h);
        // Another space and board are selected first, so that the check at the end proves the
        // creation moves the selection.
        h.setState(
            h.state().copyWith({.activeWorkspaceId = QStringLiteral("s2"), .activeBoardId = QStringLiteral("b3")}));
        h.boards().createTask("s1", board, QStringLiteral("新任务"), QStringLiteral("描述"), due, priority, "", urgency, color);
        const QString id = idOfTitle(h.state(), QStringLiteral("新任务"));
        QVERIFY(isNewId(id, QStringLiteral("task-")));
        // The id is not known before the task exists, so it is put in for the word "new" here.
        QCOMPARE(tasksOn(h.state(), board), QString(expectedOrder).replace(QStringLiteral("new"), id));
        const TaskItem& t = taskOf(h.state(), id);
        QCOMPARE(t.title, QStringLiteral("新任务"));
        QCOMPARE(t.description, QStringLiteral("描述"));
        QCOMPARE(t.status, QStringLiteral("planned"));
        // A new task leaves completed unset rather than false; its status alone says that it is
        // open.
        QVERIFY(!t.completed.has_value());
        QCOMPARE(t.createdAt, QStringLiteral("2024-03-05 10:00"));
        QCOMPARE(t.due, due.trimmed());
        QCOMPARE(t.priority, expectedPriority);
        QCOMPARE(t.urgency, expectedUrgency);
        QCOMPARE(t.colorHex, expectedColor);
        QCOMPARE(t.quadrantOrder, std::optional<std::int64_t>(expectedQuadrantOrder));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/") + board);
    }

    void editingInPlaceKeepsTheQuadrantPlace() {
        Harness h;
        seed(h);
        // Gives the quadrant a third task, so that a t2 sent to the end would be seen behind both
        // others.
        h.boards().createTask("s1", "b2", "x", "", "", "medium", "", "", "");  // INU 2
        const QString x = h.state().workspaces.first().boards.at(1).tasks.last().id;
        // Both targets are blank, one of them a space character, so the task stays on its board
        // and in its space.
        h.boards().updateTask("s1", "b1", "t2", "", " ", QStringLiteral("改名"), "", "", "medium", "", "", "");
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t1,t3,t2"));  // to the end, unsorted
        QCOMPARE(taskOf(h.state(), "t2").title, QStringLiteral("改名"));
        // The edit moved t2 to the end of the board but not within the quadrant: the two orders
        // are independent, and the quadrant number is given anew only when the quadrant changes.
        QCOMPARE(quadrant(h.state(), "s1", INU), QStringLiteral("t2:0 t4:1 ") + x + QStringLiteral(":2"));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b1"));
    }

    void editingIntoAnotherQuadrantPutsItLast() {
        Harness h;
        seed(h);
        // t1 (IU 0) becomes not important: it leaves IU, which is renumbered from 0 without it.
        h.boards().updateTask("s1", "b1", "t1", "s1", "b2", "t1", "", "", "high", "low", "", "");
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("t3:0"));
        // Importance is given as low, while urgency is blank and follows from the high priority,
        // which makes the task not important but urgent.
        QCOMPARE(quadrant(h.state(), "s1", NIU), QStringLiteral("t1:0"));
        QCOMPARE(tasksOn(h.state(), "b2"), QStringLiteral("t4,t1"));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b2"));
        // t4 (INU 1) edited to high priority with its signals: last of IU.
        h.boards().updateTask("s1", "b2", "t4", "", "", "t4", "", "", "high", "high", "high", "");
        // t3 was renumbered to 0 when t1 left, so t4 gets 1. INU closes up as well and keeps t2 at
        // 0.
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("t3:0 t4:1"));
        QCOMPARE(quadrant(h.state(), "s1", INU), QStringLiteral("t2:0"));
    }

    void editingIntoAnotherSpace() {
        Harness h;
        seed(h);
        // The task changes its space, board and title in one edit and keeps its id. An explicit
        // colour wins over the one for its priority.
        h.boards().updateTask("s1", "b1", "t1", "s2", "b3", QStringLiteral("搬走"), "", "", "high", "", "", "#000000");
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t2,t3"));
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("t3:0"));
        QCOMPARE(tasksOn(h.state(), "b3"), QStringLiteral("t5,t1"));
        // s2 had no IU task, so t1 starts at 0 there, while s1 closes the gap that t1 left.
        QCOMPARE(quadrant(h.state(), "s2", IU), QStringLiteral("t1:0"));
        QCOMPARE(taskOf(h.state(), "t1").colorHex, QStringLiteral("#000000"));
        QCOMPARE(selection(h.state()), QStringLiteral("s2/b3"));
        // Events are linked by task id, so moving the task to another space leaves them in place.
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-t1,e-free,e-t4"));
    }

    void deleteTaskRemovesItsEventsOnly() {
        Harness h;
        seed(h);
        // Another space is active, to show that the deletion brings the selection to the task's
        // space and board.
        h.setState(h.state().copyWith({.activeWorkspaceId = QStringLiteral("s2")}));
        h.boards().deleteTask("b1", "t1", "s1");
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t2,t3"));
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-free,e-t4"));
        QCOMPARE(taskOf(h.state(), "t3").quadrantOrder, std::optional<std::int64_t>(1));  // not renumbered
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b1"));
        h.boards().deleteTask("b2", "t4", "s1");  // the link " t4 " counts trimmed
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-free"));
    }

    void moveTask_data() {
        QTest::addColumn<QString>("from");
        QTest::addColumn<QString>("to");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("task");
        QTest::addColumn<QString>("expectedB1");
        QTest::addColumn<QString>("expectedB2");
        // Index 2 is counted with t1 still on the board. After it is taken out this is 1, between
        // t2 and t3.
        QTest::newRow("down within its board") << "b1" << "b1" << 2 << "t1" << "t2,t1,t3" << "t4";
        // A drop is taken literally: the completed t3 may stand at the top, and the board is not
        // sorted again.
        QTest::newRow("up within its board") << "b1" << "b1" << 0 << "t3" << "t3,t1,t2" << "t4";
        QTest::newRow("to another board, past the end") << "b1" << "b2" << 99 << "t1" << "t2,t3" << "t4,t1";
        QTest::newRow("to another board's top") << "b1" << "b2" << 0 << "t2" << "t1,t3" << "t2,t4";
        // Neither board changes, as t1 is not on b2. The call is still not a full refusal: the
        // last check shows that the target board is selected.
        QTest::newRow("task not on the source board") << "b2" << "b1" << 0 << "t1" << "t1,t2,t3" << "t4";
    }
    void moveTask() {
        QFETCH(QString, from);
        QFETCH(QString, to);
        QFETCH(int, index);
        QFETCH(QString, task);
        QFETCH(QString, expectedB1);
        QFETCH(QString, expectedB2);
        Harness h;
        seed(h);
        // A copy, so that it still holds the old fields when compared after the move.
        const TaskItem before = taskOf(h.state(), task);
        h.boards().moveTask(from, to, index, task, "s1");
        QCOMPARE(tasksOn(h.state(), "b1"), expectedB1);
        QCOMPARE(tasksOn(h.state(), "b2"), expectedB2);
        QCOMPARE(taskOf(h.state(), task), before);  // fields unchanged
        QCOMPARE(selection(h.state()), QStringLiteral("s1/") + to);
    }

    void completionReachesLinkedEventsAndBoardOrder() {
        Harness h;
        seed(h);
        h.setState(
            h.state().copyWith({.activeWorkspaceId = QStringLiteral("s2"), .activeBoardId = QStringLiteral("b3")}));
        // Ticking off sorts the board again: t2 is the only open task left and comes first, and t1
        // stays ahead of t3, as it was before.
        h.boards().toggleTaskCompleted("b1", true, "t1", "s1");
        const TaskItem& done = taskOf(h.state(), "t1");
        QCOMPARE(done.status, QStringLiteral("done"));
        QCOMPARE(done.completed, std::optional<bool>(true));
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t2,t1,t3"));     // behind every open task
        QCOMPARE(eventIds(h.state()), QStringLiteral("e-free,e-t1,e-t4"));  // done sorts after open
        const ScheduleEvent& linked = h.state().events.at(1);
        QVERIFY(linked.done);
        QCOMPARE(linked.updatedAt, QStringLiteral("2024-03-05 10:00"));
        // The event without a link keeps its old stamp, so only what really changed is marked as
        // updated.
        QCOMPARE(h.state().events.at(0).updatedAt, QStringLiteral("2024-01-01 00:00"));
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b1"));

        // Reopening is the way back: the task returns to planned, its high priority puts it ahead
        // of t2 again, and its event is no longer done.
        h.boards().toggleTaskCompleted("b1", false, "t1", "s1");
        QCOMPARE(taskOf(h.state(), "t1").status, QStringLiteral("planned"));
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t1,t2,t3"));
        QVERIFY(!h.state().events.at(0).done);
        QCOMPARE(h.state().events.at(0).id, QStringLiteral("e-t1"));
    }

    void sharedCompletionHelpers() {
        Harness h;
        seed(h);
        const QList<TaskWorkspace>& spaces = h.state().workspaces;
        // A blank task id changes nothing, and events without a link are not mistaken for events
        // of a task with an empty id.
        QCOMPARE(applyTaskCompletionToWorkspaces(spaces, true, QStringLiteral("  ")), spaces);
        QCOMPARE(applyTaskCompletionToEvents(h.state().events, true, QString()), h.state().events);
        // Found in whichever space; only its board is touched.
        const QList<TaskWorkspace> done =
            applyTaskCompletionToWorkspaces(spaces, true, QStringLiteral(" t5 "));
        QCOMPARE(done.first(), spaces.first());
        QCOMPARE(done.at(1).boards.first().tasks.first().status, QStringLiteral("done"));
        // Reopening leaves a status other than "done" alone.
        TaskWorkspace doing = spaces.at(1);
        doing.boards[0].tasks[0].status = QStringLiteral("doing");
        const QList<TaskWorkspace> reopened =
            applyTaskCompletionToWorkspaces({doing}, false, QStringLiteral("t5"));
        QCOMPARE(reopened.first().boards.first().tasks.first().status, QStringLiteral("doing"));
        // Reopening writes an explicit false, even where the status is kept.
        QCOMPARE(reopened.first().boards.first().tasks.first().completed, std::optional<bool>(false));
    }

    // The quadrant view lists the tasks of every shown space in one section and counts the
    // drop position in that list. s1's IU holds t1 (0), t3 (1, completed, hidden here), a (2)
    // and b (3); s2's IU holds u1 (0) and u2 (1), listed among them.
    void quadrantDropAcrossShownSpaces() {
        Harness h;
        seed(h);
        // High priority puts these into IU. The space already holds t1 at 0 and t3 at 1, so a gets
        // 2 and b gets 3.
        for (const char* title : {"a", "b"}) {
            h.boards().createTask("s1", "b2", title, "", "", "high", "", "", "");
        }
        for (const char* title : {"u1", "u2"}) {
            h.boards().createTask("s2", "b3", title, "", "", "high", "", "", "");
        }
        const QString a = idOfTitle(h.state(), "a"), b = idOfTitle(h.state(), "b");
        const QString u1 = idOfTitle(h.state(), "u1"), u2 = idOfTitle(h.state(), "u2");
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("t1:0 t3:1 %1:2 %2:3").arg(a, b));

        // t1 dropped before b: between a and b. Counted in s1's own list, index 4 would put it
        // after b.
        QSignalSpy changed(&h, &WorkspaceController::changed);
        h.boards().moveTaskInQuadrant("b1", {"t1", u1, u2, a, b}, 4, IU, "t1", "s1");
        QCOMPARE(changed.count(), 1);
        // The listed tasks of s1 come out as a, t1, b. The completed t3 is not in the section, so
        // it goes behind them and its number changes from 1 to 3.
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("%1:0 t1:1 %2:2 t3:3").arg(a, b));
        QCOMPARE(quadrant(h.state(), "s2", IU), QStringLiteral("%1:0 %2:1").arg(u1, u2));  // untouched
        QCOMPARE(selection(h.state()), QStringLiteral("s1/b1"));

        // t2 (INU) dropped into IU before u2, which is listed after t1.
        h.boards().moveTaskInQuadrant("b1", {a, u1, "t1", u2, b}, 3, IU, "t2", "s1");
        // The drop points at u2, a task of another space. The listed s1 tasks around it are t1
        // before and b after, so t2 goes between those two.
        QCOMPARE(quadrant(h.state(), "s1", IU), QStringLiteral("%1:0 t1:1 t2:2 %2:3 t3:4").arg(a, b));
        // The quadrant that t2 left is renumbered: t4 goes from 1 to 0.
        QCOMPARE(quadrant(h.state(), "s1", INU), QStringLiteral("t4:0"));
        // Changing the quadrant rewrites the task's signals, which is what makes it belong there
        // from now on.
        QCOMPARE(taskOf(h.state(), "t2").importance, QStringLiteral("high"));
        QCOMPARE(taskOf(h.state(), "t2").urgency, QStringLiteral("high"));
        QCOMPARE(tasksOn(h.state(), "b1"), QStringLiteral("t1,t2,t3"));  // stays on its board
    }

    void quadrantDropWithinOneSpace() {
        Harness h;
        seed(h);
        // Low priority puts the three into the quadrant that already holds t5 at 0, so they get 1,
        // 2 and 3.
        for (const char* title : {"p", "q", "r"}) {
            h.boards().createTask("s2", "b3", title, "", "", "low", "", "", "");
        }
        const QString p = idOfTitle(h.state(), "p"), q = idOfTitle(h.state(), "q"), r = idOfTitle(h.state(), "r");
        QCOMPARE(quadrant(h.state(), "s2", NINU), QStringLiteral("t5:0 %1:1 %2:2 %3:3").arg(p, q, r));
        // The entry at position 1 dropped after the entry at position 2 (target 3): position 2.
        h.boards().moveTaskInQuadrant("b3", {"t5", p, q, r}, 3, NINU, p, "s2");
        QCOMPARE(quadrant(h.state(), "s2", NINU), QStringLiteral("t5:0 %1:1 %2:2 %3:3").arg(q, p, r));
    }

    void promoteUpcomingTaskUrgency() {
        Harness h;
        seed(h);
        h.boards().createTask("s1", "b2", "soon", "", "", "medium", "", "", "");
        const QString soon = idOfTitle(h.state(), "soon");
        // The due dates are set on a copy that goes back through setState. Passing them to
        // createTask would raise the urgency at once and leave nothing to promote.
        TaskWorkspace s1 = h.state().workspaces.first();
        s1.boards[1].tasks.last().due = QStringLiteral("2024-03-07");  // the day after tomorrow
        s1.boards[0].tasks[2].due = QStringLiteral("2024-03-01");      // completed t3, already "high"
        s1.boards[0].tasks[1].due = QStringLiteral("2024-03-09");      // t2, four days ahead
        h.setState(h.state().copyWith({.activeWorkspaceId = QStringLiteral("s2"),
                                       .workspaces = QList<TaskWorkspace>{s1, h.state().workspaces.at(1)}}));
        QSignalSpy changed(&h, &WorkspaceController::changed);
        // The result is the number of tasks raised: the new task alone, as t3 is high already and
        // t2 is due a day too late.
        QCOMPARE(h.boards().promoteUpcomingTaskUrgency(), 1);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(taskOf(h.state(), soon).urgency, QStringLiteral("high"));
        QCOMPARE(taskOf(h.state(), "t2").urgency, QStringLiteral("low"));
        // The promotion changes urgency without moving the task on its board or touching the
        // selection.
        QCOMPARE(tasksOn(h.state(), "b2"), QStringLiteral("t4,") + soon);
        QCOMPARE(h.state().activeWorkspaceId, QStringLiteral("s2"));
        // The first promotion's save is written on the writer thread; the second promotes nothing
        // and so asks for no save of its own.
        QTRY_VERIFY(!h.hasPendingPersist());
        QCOMPARE(h.boards().promoteUpcomingTaskUrgency(), 0);
        QCOMPARE(changed.count(), 1);
        QVERIFY(!h.hasPendingPersist());
    }

    // ---- what reaches the disk ----

    void boardRenameAndTaskDeleteReachTheTree() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        // The plain controller is used here, so the saves run the way they do in the program.
        WorkspaceController c;
        c.load();
        const QString proto = taskDirectory(fx, "默认", "MVP 发布", "完成桌面端 HTML 原型");
        QVERIFY2(QFileInfo(proto).isDir(), qPrintable(proto));

        c.boards().renameBoard("board-mvp", QStringLiteral("发布计划"), "workspace-default");
        // The writer thread makes the new folder some time after the call, so this polls rather
        // than checks once.
        QTRY_VERIFY(QFileInfo(fx.rootFile("boards/默认/发布计划")).isDir());
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards/默认/MVP 发布")));
        const QString renamedProto = taskDirectory(fx, "默认", "发布计划", "完成桌面端 HTML 原型");
        QVERIFY(QFileInfo(renamedProto).isDir());  // its tasks moved along

        // The id still finds the board after its rename; names matter for the folders alone.
        c.boards().deleteTask("board-mvp", "task-proto", "workspace-default");
        QTRY_VERIFY(!QFileInfo::exists(renamedProto));
        // Deleting a task removes its own folder and leaves the board's files in place.
        QVERIFY(QFileInfo(fx.rootFile("boards/默认/发布计划/meta.json")).isFile());

        c.boards().createTask("workspace-default", "board-mvp", QStringLiteral("写测试"), QStringLiteral("正文"), "", "high", "",
                     "", "");
        QTRY_VERIFY(QFileInfo(taskDirectory(fx, "默认", "发布计划", "写测试") + "/content.txt").isFile());
        const QByteArray content = fx.read("boards/默认/发布计划/写测试/content.txt");
        // The file starts with one "key: value" line per field; a "---" line ends that part and
        // the description follows it unchanged.
        QVERIFY(content.startsWith("title: 写测试\nstatus: planned\npriority: high\n"));
        QVERIFY(content.endsWith("---\n正文"));
    }

    // With the program running, two tasks' files are edited by hand (one on the board of the task
    // then ticked, one on another board): the save of the tick leaves both edits on disk and the
    // state shows them. A task edited on both sides keeps the file; the program's version becomes
    // a conflict copy right after it on its board, and the user is told.
    void handEditsWinAndBothSidesAreKept() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        Harness c;
        c.load();
        QStringList notices;
        // The handler fills the local list, which shows both that one-sided edits stay quiet and
        // that a conflict is reported once.
        c.boards().setDiskChangeNoticeHandler([&notices](const QString& message) { notices << message; });
        const QString ia = QStringLiteral("boards/默认/MVP 发布/梳理入口信息架构/content.txt");
        const QString shell = QStringLiteral("boards/默认/桌面端界面/收紧桌面端布局密度/content.txt");
        const QString toolbar = QStringLiteral("boards/默认/桌面端界面/打磨标题栏与工具栏/content.txt");
        const auto editByHand = [&fx](const QString& file, const QByteArray& from, const QByteArray& to) {
            QByteArray bytes = fx.read(file);
            // Makes sure the text to replace is there; otherwise the "edit" would change nothing
            // and the test would prove nothing.
            QVERIFY2(bytes.contains(from), bytes.constData());
            // As editors save: a new file renamed over the old one.
            QFile next(fx.rootFile(file + QStringLiteral(".edit")));
            QVERIFY(next.open(QIODevice::WriteOnly));
            next.write(bytes.replace(from, to));
            next.close();
            // The C function replaces an existing file, which QFile::rename refuses to do.
            QVERIFY(::rename(QFile::encodeName(next.fileName()).constData(),
                             QFile::encodeName(fx.rootFile(file)).constData()) == 0);
        };
        editByHand(ia, "priority: high", "priority: low");
        // The text goes in right behind the line that ends the fields, so it becomes the start of
        // the description.
        editByHand(shell, "\n---\n", "\n---\n手改：");
        // Read back after the edits, so that the later checks compare the files byte for byte.
        const QByteArray iaBytes = fx.read(ia);
        const QByteArray shellBytes = fx.read(shell);

        // Ticks a third task, on the same board as the first edited file and on another board than
        // the second.
        c.boards().toggleTaskCompleted("board-mvp", true, "task-proto", "workspace-default");
        QTRY_VERIFY(!c.hasPendingPersist());
        QCOMPARE(fx.read(ia), iaBytes);
        QCOMPARE(fx.read(shell), shellBytes);
        QVERIFY(fx.read(QStringLiteral("boards/默认/MVP 发布/完成桌面端 HTML 原型/content.txt")).contains("status: done"));
        // Both edits are also taken into the state, so the controller does not go on with the old
        // values.
        QCOMPARE(taskOf(c.state(), "task-ia").priority, QStringLiteral("low"));
        QVERIFY(taskOf(c.state(), "task-shell").description.startsWith(QStringLiteral("手改：")));
        QVERIFY(isTaskCompleted(taskOf(c.state(), "task-proto")));
        QVERIFY(notices.isEmpty());

        // Both sides change the same task.
        const TaskItem before = taskOf(c.state(), "task-toolbar");
        editByHand(toolbar, "\n---\n", "\n---\n另一边：");
        const QByteArray toolbarBytes = fx.read(toolbar);
        // Passes the old fields back unchanged apart from the description, so the conflict is
        // about the description alone.
        c.boards().updateTask("workspace-default", "board-desktop", "task-toolbar", "", "", before.title,
                              QStringLiteral("这一边的说明"), before.due, before.priority, before.importance,
                              before.urgency, before.colorHex);
        QTRY_VERIFY(!c.hasPendingPersist());
        // The notice may arrive after the save is no longer pending, so it is waited for as well.
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(fx.read(toolbar), toolbarBytes);
        QVERIFY(taskOf(c.state(), "task-toolbar").description.startsWith(QStringLiteral("另一边：")));
        const QString copyTitle = before.title + QStringLiteral(" (冲突副本)");
        // A copy, because it is used further below; the program's version is recognised by its
        // title, since it has a new id.
        const TaskItem copy = taskWhere(
            c.state(), [&](const TaskItem& t) { return t.title == copyTitle; }, copyTitle);
        QCOMPARE(copy.description, QStringLiteral("这一边的说明"));
        QVERIFY(copy.id != before.id);
        const QStringList order = tasksOn(c.state(), "board-desktop").split(u',');
        QCOMPARE(order.indexOf(copy.id), order.indexOf("task-toolbar") + 1);
        QVERIFY2(notices.first().contains(copyTitle), qPrintable(notices.first()));

        // What shows is what a fresh start reads.
        c.waitForWriter();
        // Reads the tree straight from the disk, past the controller. Waiting for the writer first
        // keeps it from reading a tree that is still being written.
        const QList<TaskWorkspace> stored = BoardsModuleStorage::read(fx.root());
        QCOMPARE(stored, c.state().workspaces);
    }

    void refusedOperationsWriteNothing() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController c;
        c.load();
        // Set up after the load, so that files written while loading do not count. It is also
        // declared after the controller and so destroyed before it, which removes the hook while
        // the controller still exists.
        WriteCounter writes;
        c.boards().createTask("workspace-default", "no-board", "T", "", "", "high", "", "", "");
        c.boards().updateTask("workspace-default", "board-mvp", "task-proto", "", "no-board", "T", "", "", "high", "", "", "");
        c.boards().moveTask("board-mvp", "no-board", 0, "task-proto", "workspace-default");
        c.boards().renameBoard("no-board", "名", "workspace-default");
        c.boards().deleteBoard("board-mvp", "no-space");
        // A refused operation must not even ask for a save; the count below then confirms that
        // none took place.
        QVERIFY(!c.hasPendingPersist());
        test::deliverPostedEvents();  // the turns a scheduled save would run in
        c.waitForWriter();
        QCOMPARE(writes.count, 0);
        QVERIFY(QFileInfo(taskDirectory(fx, "默认", "MVP 发布", "完成桌面端 HTML 原型")).isDir());
    }
};

// A core application is enough: it provides the event loop that the polling checks and the delayed
// saves need, without a display.
QTEST_GUILESS_MAIN(TestWorkspaceControllerBoards)
#include "test_workspace_controller_boards.moc"
