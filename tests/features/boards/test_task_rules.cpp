/*
 * Checks the rules that put tasks into quadrants, sort them on boards and in quadrants, renumber a
 * quadrant after a drop, and read due dates. The helpers build workspaces in memory, a rule
 * function turns one into a changed copy, and the result is flattened into a short string such as
 * "a:0 c:1" to compare with a table row. Slots ending in _data fill the table for the slot of the
 * same name, which then runs once per row. The clock is pinned around each run, because due dates
 * are judged against today.
 */
#include <QtTest>
#include <algorithm>

#include "core/support/clock.h"
#include "features/boards/domain/task_rules.h"

using namespace vantory;

// QtTest keeps table cells by metatype, so these types must be declared before a column can carry
// them.
Q_DECLARE_METATYPE(vantory::TaskItem)
Q_DECLARE_METATYPE(std::optional<int>)

namespace {

// The spelling counts: signalsOfQuadrants shows that "ImportantUrgent" is not taken for the first
// of these.
const QString IU = QStringLiteral("importantUrgent");
const QString INU = QStringLiteral("importantNotUrgent");
const QString NIU = QStringLiteral("notImportantUrgent");
const QString NINU = QStringLiteral("notImportantNotUrgent");

// 2024-03-05 10:00 in Shanghai.
const std::int64_t kNow = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;

// Importance and urgency come from the quadrant, so the task lands there even though its priority
// is medium. An id that names no quadrant gives low/low, which is the last quadrant. The title
// equals the id, so title tie-breaks follow the id until with() changes it.
TaskItem task(const QString& id, const QString& quadrant = INU, std::optional<std::int64_t> order = std::nullopt) {
    const QuadrantSignals s = quadrantSignals(quadrant);
    TaskItem t;
    t.id = id;
    t.title = id;
    t.status = QStringLiteral("planned");
    t.priority = QStringLiteral("medium");
    t.importance = s.importance;
    t.urgency = s.urgency;
    t.quadrantOrder = order;
    t.completed = false;
    return t;
}

// Takes the task by value, so a task shared between rows, such as `none`, is not altered.
TaskItem with(TaskItem t, const QString& due, const QString& title, bool done = false) {
    t.due = due;
    t.title = title;
    t.completed = done;
    return t;
}

// Gives each board a lane of its own, in board order.
TaskWorkspace space(const QList<TaskBoard>& boards) {
    TaskWorkspace s;
    s.id = QStringLiteral("ws");
    s.name = QStringLiteral("空间");
    s.boards = boards;
    for (const TaskBoard& b : boards) {
        s.boardColumns.append(QStringList{b.id});
    }
    return s;
}

TaskBoard board(const QString& id, const QList<TaskItem>& tasks) { return TaskBoard{id, id, {}, {}, tasks}; }

// "a:0 c:1 b:-": the quadrant's tasks by their order, each with the order it holds.
QString orders(const TaskWorkspace& s, const QString& quadrant) {
    // The sequence comes from sortedQuadrantTasks and the numbers from the tasks themselves, so
    // one comparison catches both a wrong place and a wrong stored number.
    QStringList out;
    for (const TaskItem& t : sortedQuadrantTasks(s, quadrant)) {
        out << t.id + u':' + (t.quadrantOrder ? QString::number(*t.quadrantOrder) : QStringLiteral("-"));
    }
    return out.join(u' ');
}

// Board membership and board order: "X=a,b,p Y=c,d".
QString boardsOf(const TaskWorkspace& s) {
    // Lanes are not part of this string; it covers the boards and the tasks they hold.
    QStringList out;
    for (const TaskBoard& b : s.boards) {
        QStringList ids;
        for (const TaskItem& t : b.tasks) {
            ids << t.id;
        }
        out << b.id + u'=' + ids.join(u',');
    }
    return out.join(u' ');
}

// The reference points into the given workspace and is valid only as long as that workspace lives.
// A missing id ends the whole run through qFatal, which is why no return follows.
const TaskItem& find(const TaskWorkspace& s, const QString& id) {
    for (const TaskBoard& b : s.boards) {
        for (const TaskItem& t : b.tasks) {
            if (t.id == id) {
                return t;
            }
        }
    }
    qFatal("no task %s", qPrintable(id));
}

// Board X: a(IU 0), b(IU 1), p(INU 0); board Y: c(IU 2), d(IU 3), q(INU 5), r(INU none).
TaskWorkspace sampleSpace() {
    // The uneven INU numbers are deliberate: a renumbered quadrant shows 0 1 2, while an untouched
    // one still shows p:0 q:5 r:-. Both quadrants also span both boards, so numbering per board
    // would show up.
    return space({board("X", {task("a", IU, 0), task("b", IU, 1), task("p", INU, 0)}),
                  board("Y", {task("c", IU, 2), task("d", IU, 3), task("q", INU, 5), task("r", INU)})});
}

// Comparators promise a sign, not a size. For 7 this gives 1 - 0 = 1, for -7 it gives 0 - 1 = -1.
int sign(int v) { return (v > 0) - (v < 0); }

}  // namespace

class TestTaskRules : public QObject {
    Q_OBJECT

private slots:
    void init() { Clock::setFixedNowMicros(kNow); }
    // An empty value lets the clock run again, so no fixed time leaks into the next test.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void quadrantOfTask_data() {
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("importance");
        QTest::addColumn<QString>("urgency");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("expected");
        QTest::newRow("high priority only") << "high" << "" << "" << "" << IU;
        QTest::newRow("low priority only") << "low" << "" << "" << "" << NINU;
        QTest::newRow("medium priority only") << "medium" << "" << "" << "" << INU;
        // Priority high alone would mean IU; the explicit low importance moves the task to NIU.
        QTest::newRow("explicit signals win") << "high" << "low" << "high" << "" << NIU;
        QTest::newRow("signals are trimmed and folded") << "low" << " HIGH " << "High" << "" << IU;
        // An unknown priority still counts as important, and the due date settles the urgency. The
        // edge is today: 2024-03-05 is urgent, 2024-03-06 is not, although it lies inside the
        // window of isTaskDueWithinThreeDays, so that window plays no part here.
        QTest::newRow("unknown priority, past due") << "x" << "" << "" << "2024-03-05" << IU;
        QTest::newRow("unknown priority, later due") << "x" << "" << "" << "2024-03-06" << INU;
    }
    void quadrantOfTask() {
        QFETCH(QString, priority);
        QFETCH(QString, importance);
        QFETCH(QString, urgency);
        QFETCH(QString, due);
        QFETCH(QString, expected);
        TaskItem t;
        t.priority = priority;
        t.importance = importance;
        t.urgency = urgency;
        t.due = due;
        QCOMPARE(taskQuadrantId(t), expected);
    }

    void signalsOfQuadrants_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("importance");
        QTest::addColumn<QString>("urgency");
        QTest::newRow("IU") << IU << "high" << "high";
        QTest::newRow("INU") << INU << "high" << "low";
        QTest::newRow("NIU") << NIU << "low" << "high";
        QTest::newRow("NINU") << NINU << "low" << "low";
        // Ids are matched by exact case, and whatever does not match gets low/low.
        QTest::newRow("other case") << "ImportantUrgent" << "low" << "low";
        QTest::newRow("empty") << "" << "low" << "low";
    }
    void signalsOfQuadrants() {
        QFETCH(QString, id);
        QFETCH(QString, importance);
        QFETCH(QString, urgency);
        // The extra parentheses keep the comma inside the braces from splitting the macro's
        // arguments.
        QCOMPARE(quadrantSignals(id), (QuadrantSignals{importance, urgency}));
        // Unknown ids are left out of the round trip: they give low/low, which maps back to NINU
        // and not to the id they came from.
        if (importance == u"high" || urgency == u"high" || id == NINU) {
            TaskItem t = task("t", id);
            QCOMPARE(taskQuadrantId(t), id);  // the two mappings agree
        }
    }

    void boardOrderGroupsByPriorityStably() {
        auto p = [](const QString& id, const QString& priority, bool done = false) {
            TaskItem t = task(id);
            t.priority = priority;
            t.completed = done;
            return t;
        };
        // "High" is not folded to "high" here, so cap falls into the medium group. It stays behind
        // m, and h2 behind h1, because equal groups keep their input order. The completed task
        // goes last in spite of its high priority.
        const QList<TaskItem> sorted = sortTaskItems({p("done-high", "high", true), p("l", "low"), p("h1", "high"),
                                                      p("m", "medium"), p("cap", "High"), p("h2", "high")});
        QStringList ids;
        for (const TaskItem& t : sorted) {
            ids << t.id;
        }
        QCOMPARE(ids, (QStringList{"h1", "h2", "m", "cap", "l", "done-high"}));
        // With no completed flag, the status "done" decides, and the task goes to the completed
        // group, 3.
        TaskItem byStatus = p("s", "high");
        byStatus.completed.reset();
        byStatus.status = QStringLiteral("done");
        QCOMPARE(taskPrioritySortGroup(byStatus), 3);
    }

    void reflowComparison_data() {
        QTest::addColumn<TaskItem>("a");
        QTest::addColumn<TaskItem>("b");
        QTest::addColumn<int>("expected");
        const TaskItem none = task("n");
        // The keys are tried in this order: open before completed, stored order, due, title, id.
        // Here the open task wins although its order 9 is larger than 0 and its due date is later.
        QTest::newRow("open before completed") << with(task("z", INU, 9), "2099-01-01", "z")
            << with(task("a", INU, 0), "", "a", true) << -1;
        QTest::newRow("smaller order first") << with(task("a", INU, 3), "", "a")
            << with(task("b", INU, 1), "2099-01-01", "b") << 1;
        QTest::newRow("order before none, whatever the due") << with(task("a", INU, 5), "2099-01-01", "z")
            << with(none, "", "a") << -1;
        // Both hold order 2, so the due date decides, and an empty one sorts before any date.
        QTest::newRow("equal orders fall to due") << with(task("a", INU, 2), "2024-05-01", "a")
            << with(task("b", INU, 2), "", "b") << 1;
        QTest::newRow("empty due before a date") << with(none, "", "z") << with(task("m"), "2025-01-01", "a") << -1;
        QTest::newRow("same due: title") << with(task("z"), "2025-01-01", "Beta")
            << with(task("a"), "2025-01-01", "alpha") << -1;  // 'B' < 'a'
        QTest::newRow("same due and title: id") << with(task("y"), "2025-01-01", "t")
            << with(task("x"), "2025-01-01", "t") << 1;
        QTest::newRow("identical") << none << none << 0;
    }
    void reflowComparison() {
        QFETCH(TaskItem, a);
        QFETCH(TaskItem, b);
        QFETCH(int, expected);
        QCOMPARE(sign(compareQuadrantTasksForReflow(a, b)), expected);
        // Swapping the arguments must flip the sign, and equal tasks must give 0 both ways; a sort
        // built on the comparison depends on it.
        QCOMPARE(sign(compareQuadrantTasksForReflow(b, a)), -expected);
    }

    void nextOrder_data() {
        QTest::addColumn<QList<TaskItem>>("tasks");
        QTest::addColumn<std::int64_t>("expected");
        // The only task sits in IU, so its 7 does not count and INU starts at 0.
        QTest::newRow("empty quadrant") << QList<TaskItem>{task("o", IU, 7)} << std::int64_t(0);
        // The result is 4 + 1 = 5, not the count of 3: gaps are not filled.
        QTest::newRow("largest plus one") << QList<TaskItem>{task("a", INU, 0), task("b", INU, 4), task("c", INU)}
            << std::int64_t(5);
        // With no number to go on, the count of 3 is used, and the completed task is part of it.
        QTest::newRow("none ordered: the count")
            << QList<TaskItem>{task("a"), task("b"), with(task("c"), "", "c", true)} << std::int64_t(3);
    }
    void nextOrder() {
        QFETCH(QList<TaskItem>, tasks);
        QFETCH(std::int64_t, expected);
        // Spread over two boards: the count runs over the whole space.
        const TaskWorkspace s = space({board("X", tasks.mid(0, 1)), board("Y", tasks.mid(1))});
        QCOMPARE(nextQuadrantOrder(s, INU), expected);
    }

    void reflow_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<std::optional<int>>("sourceIndex");
        QTest::addColumn<int>("targetIndex");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("taskId");
        QTest::addColumn<QString>("expectedIU");
        QTest::addColumn<QString>("expectedINU");
        using O = std::optional<int>;
        // With a source index, the target is counted before the task is taken out. Moving b from 1
        // to 3 means 2 after removal, which gives a c b d.
        QTest::newRow("down within a quadrant") << IU << O(1) << 3 << IU << "b" << "a:0 c:1 b:2 d:3" << "p:0 q:5 r:-";
        QTest::newRow("up within a quadrant") << IU << O(3) << 0 << IU << "d" << "d:0 a:1 b:2 c:3" << "p:0 q:5 r:-";
        // Without a source index the target applies to the list that b has already left: index 3
        // of a c d is its end.
        QTest::newRow("no source index: no shift") << IU << O() << 3 << IU << "b" << "a:0 c:1 d:2 b:3" << "p:0 q:5 r:-";
        // Index 99 is cut to the end. Both quadrants are renumbered, so q goes from 5 to 1 and r
        // gets its first number.
        QTest::newRow("into another, beyond the end") << IU << O(0) << 99 << INU << "a" << "b:0 c:1 d:2"
            << "p:0 q:1 r:2 a:3";
        QTest::newRow("into another, at the start") << INU << O(2) << 0 << IU << "r" << "r:0 a:1 b:2 c:3 d:4"
            << "p:0 q:1";
        QTest::newRow("negative index: the start") << INU << O() << -5 << IU << "q" << "q:0 a:1 b:2 c:3 d:4"
            << "p:0 r:1";
        // Nothing is renumbered for an unknown task: q keeps 5 and r stays without a number.
        QTest::newRow("unknown task") << IU << O(0) << 1 << INU << "zz" << "a:0 b:1 c:2 d:3" << "p:0 q:5 r:-";
    }
    void reflow() {
        QFETCH(QString, source);
        QFETCH(std::optional<int>, sourceIndex);
        QFETCH(int, targetIndex);
        QFETCH(QString, target);
        QFETCH(QString, taskId);
        QFETCH(QString, expectedIU);
        QFETCH(QString, expectedINU);
        const TaskWorkspace before = sampleSpace();
        const TaskWorkspace after = reflowQuadrantOrder(before, source, sourceIndex, targetIndex, target, taskId);
        QCOMPARE(orders(after, IU), expectedIU);
        QCOMPARE(orders(after, INU), expectedINU);
        QCOMPARE(boardsOf(after), boardsOf(before));  // nothing changes board or board order
        // The unknown id is in no board, and find() would end the run on it.
        if (taskId != u"zz") {
            QCOMPARE(taskQuadrantId(find(after, taskId)), target);
        }
    }

    void unknownTargetQuadrantReadsAsTheLast() {
        // An unknown target id behaves like NINU, and the quadrant the task left still closes its
        // gap.
        const TaskWorkspace after = reflowQuadrantOrder(sampleSpace(), IU, 0, 0, QStringLiteral("bogus"), "a");
        QCOMPARE(orders(after, NINU), QStringLiteral("a:0"));
        QCOMPARE(orders(after, IU), QStringLiteral("b:0 c:1 d:2"));
    }

    // Sections of the quadrant view list tasks of every shown space, sorted with their own
    // tie-breaks, and may leave out completed tasks. Space A holds a1 a2 a3 (orders 0 1 2) in
    // "importantUrgent", x (INU) and a completed z (IU 3); the view also lists space B's b1 b2.
    void viewDropLandsWhereDropped_data() {
        QTest::addColumn<QStringList>("section");
        QTest::addColumn<QString>("taskId");
        QTest::addColumn<QString>("target");
        QTest::addColumn<int>("viewIndex");
        QTest::addColumn<QString>("expectedIU");
        QTest::addColumn<QString>("expectedINU");
        const QStringList mixed{"a1", "b1", "a2", "b2", "a3"};
        // Counted in the space's own list, view index 4 would be past a3.
        QTest::newRow("down, between other spaces' tasks") << mixed << "a1" << IU << 4 << "a2:0 a1:1 a3:2 z:3" << "x:0";
        QTest::newRow("up, before the first") << mixed << "a3" << IU << 0 << "a3:0 a1:1 a2:2 z:3" << "x:0";
        // a2 sits at index 2 and is dropped at 3, before b2. Among this space's own tasks it is
        // still between a1 and a3.
        QTest::newRow("onto itself") << mixed << "a2" << IU << 3 << "a1:0 a2:1 a3:2 z:3" << "x:0";
        QTest::newRow("from another quadrant, before a2") << mixed << "x" << IU << 2 << "a1:0 x:1 a2:2 a3:3 z:4" << "";
        // Index 5 is past the last entry, so x follows a3, the last listed task of this space, and
        // stays ahead of z, which the section does not list.
        QTest::newRow("end of section: before hidden completed") << mixed << "x" << IU << 5 << "a1:0 a2:1 a3:2 x:3 z:4"
            << "";
        QTest::newRow("index past the end is the end") << mixed << "x" << IU << 42 << "a1:0 a2:1 a3:2 x:3 z:4" << "";
        // The section lists nothing, so a2 goes to the front, ahead of x.
        QTest::newRow("out to an empty section") << QStringList{} << "a2" << INU << 0 << "a1:0 a3:1 z:2" << "a2:0 x:1";
        QTest::newRow("stale ids are ignored") << QStringList{"gone", "x"} << "a1" << INU << 2 << "a2:0 a3:1 z:2"
            << "x:0 a1:1";
    }
    void viewDropLandsWhereDropped() {
        QFETCH(QStringList, section);
        QFETCH(QString, taskId);
        QFETCH(QString, target);
        QFETCH(int, viewIndex);
        QFETCH(QString, expectedIU);
        QFETCH(QString, expectedINU);
        const TaskWorkspace a = space({board("A1", {task("a1", IU, 0), task("a2", IU, 1), task("x", INU, 0)}),
                                       board("A2", {task("a3", IU, 2), with(task("z", IU, 3), "", "z", true)})});
        const TaskWorkspace after = reflowQuadrantOrderForView(a, target, taskId, section, viewIndex);
        QCOMPARE(orders(after, IU), expectedIU);
        QCOMPARE(orders(after, INU), expectedINU);
        QCOMPARE(boardsOf(after), boardsOf(a));
        QCOMPARE(taskQuadrantId(find(after, taskId)), target);
    }

    void reindex() {
        const TaskWorkspace s =
            space({board("X", {task("a", IU, 7), task("b", IU), task("p", INU, 9)}), board("Y", {task("c", IU, 2)})});
        const TaskWorkspace dense = reindexQuadrant(s, IU);
        // Without a list, the stored order decides: c held 2, a held 7 and b held none, which
        // becomes 0 1 2.
        QCOMPARE(orders(dense, IU), QStringLiteral("c:0 a:1 b:2"));
        QCOMPARE(find(dense, "p").quadrantOrder, std::optional<std::int64_t>(9));
        // The list gives numbers by position, and its tasks are matched by id: these are fresh
        // ones that share no more than their ids with the space's tasks.
        const TaskWorkspace given = reindexQuadrant(s, IU, QList<TaskItem>{task("b"), task("a")});
        QCOMPARE(find(given, "b").quadrantOrder, std::optional<std::int64_t>(0));
        QCOMPARE(find(given, "a").quadrantOrder, std::optional<std::int64_t>(1));
        QCOMPARE(find(given, "c").quadrantOrder, std::optional<std::int64_t>(2));  // not among them: kept
        QCOMPARE(boardsOf(given), boardsOf(s));
    }

    void dueWindow_data() {
        QTest::addColumn<QString>("due");
        QTest::addColumn<bool>("expected");
        QTest::newRow("long past") << "2020-01-01" << true;
        QTest::newRow("yesterday") << "2024-03-04" << true;
        QTest::newRow("today") << "2024-03-05" << true;
        // The window includes its last day: 5 + 3 = 8 is inside, the 9th is outside. Past dates
        // have no lower limit.
        QTest::newRow("three days ahead") << "2024-03-08" << true;
        QTest::newRow("padded") << " 2024-03-08 " << true;
        QTest::newRow("four days ahead") << "2024-03-09" << false;
        QTest::newRow("empty") << "" << false;
        // Month and day need two digits; a date that cannot be read is never due.
        QTest::newRow("malformed") << "2024-3-6" << false;
    }
    void dueWindow() {
        QFETCH(QString, due);
        QFETCH(bool, expected);
        QCOMPARE(isTaskDueWithinThreeDays(due), expected);
        // Late in the day counts the same: whole local days.
        Clock::setFixedNowMicros(kNow + std::int64_t(13) * 3600 * 1000000 + 59 * 60 * std::int64_t(1000000));
        // The clock now stands at 10:00 plus 13:59, so at 23:59 of the same day.
        QCOMPARE(isTaskDueWithinThreeDays(due), expected);
    }

    void urgencyPromotion_data() {
        QTest::addColumn<QString>("urgency");
        QTest::addColumn<QString>("due");
        QTest::addColumn<QString>("expected");
        QTest::newRow("high stays, no due") << " High " << "" << "high";
        // Urgency is only ever raised by the date: a far due date leaves high as it is.
        QTest::newRow("high stays, far due") << "high" << "2030-01-01" << "high";
        QTest::newRow("low, due tomorrow") << "low" << "2024-03-06" << "high";
        QTest::newRow("low, due in four days") << "low" << "2024-03-09" << "low";
        QTest::newRow("blank, no due") << "" << "" << "low";
        QTest::newRow("unknown, overdue") << "soon" << "2024-01-01" << "high";
    }
    void urgencyPromotion() {
        QFETCH(QString, urgency);
        QFETCH(QString, due);
        QFETCH(QString, expected);
        QCOMPARE(promoteTaskUrgencyByDue(urgency, due), expected);
    }
};

// No window is needed, so a plain core application runs the tests. The moc output is included
// below because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestTaskRules)
#include "test_task_rules.moc"
