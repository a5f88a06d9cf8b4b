/*
 * Drives the boards storage against temporary root folders: lists of spaces are written, the files
 * are compared byte for byte or read back, and folders are spoilt, renamed or edited in between to
 * see what the next read or write makes of them. A write can run without a memory, with a
 * BoardsTreeMemory filled by earlier writes, or with one filled by a read, and several tests
 * expect the same tree from each route. The helpers at the top turn trees and lists into maps,
 * hashes and id lists, so one comparison covers a whole state. What a memory holds depends on the
 * calls before it, so the order of reads, writes and hand edits within a test is part of what it
 * checks.
 */
#include "core/storage/shared_storage_helpers.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "support/crash_injection.h"
#include "support/task_builders.h"
#include "support/temp_root.h"

#include <QtTest>

#include <cerrno>

using namespace vantory;
using vantory::test::makeBoard;
using vantory::test::makeSpace;
using vantory::test::makeTask;
using vantory::test::TempRoot;

namespace {

using States = QList<QList<TaskWorkspace>>;

// 工作: 计划 (Plan, Review), 归档 (Old); 个人: 杂项 (Gym).
QList<TaskWorkspace> sampleSpaces() {
    // The tests copy this list and change it by index: [0].boards[0] holds t-1 and t-2,
    // [0].boards[1] holds t-3 and [1].boards[0] holds t-4. A new entry in the middle shifts those
    // indexes. Ids are unique over the whole list, so a record can still be found after it moves
    // to another board or space.
    return {makeSpace("ws-1", "工作",
                      {makeBoard("b-1", "计划", {makeTask("t-1", "Plan", "first"), makeTask("t-2", "Review")}),
                       makeBoard("b-2", "归档", {makeTask("t-3", "Old")})}),
            makeSpace("ws-2", "个人", {makeBoard("b-3", "杂项", {makeTask("t-4", "Gym")})})};
}

// Lists are compared through their JSON text, so the order of spaces, boards and tasks counts as
// well as their values, and a failed QCOMPARE has two strings to show.
QString jsonText(const QList<TaskWorkspace>& spaces) {
    return QString::fromStdString(encodePrettyJson(jsonRecordList(spaces)));
}

// Every directory and file under root, files with their bytes.
QMap<QString, QByteArray> treeOf(const QString& root) {
    // A QMap keeps the paths sorted, so the trees of two roots can be compared directly, whatever
    // order the file system lists them in.
    QMap<QString, QByteArray> tree;
    // Hidden entries are included because a pending move record, .move-pending.json, starts with a
    // dot. Without that flag a leftover record would go unseen by the tests that look for one.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        const QString relative = QDir(root).relativeFilePath(info.filePath());
        if (info.isDir()) {
            // A directory gets a trailing slash and no bytes. That keeps an empty folder visible
            // in the comparison and tells a folder "x/" from a file "x", which matters where a
            // test puts a directory in a file's place.
            tree.insert(relative + QLatin1Char('/'), QByteArray());
        } else {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            tree.insert(relative, file.readAll());
        }
    }
    return tree;
}

// Names come back sorted, so expected lists are written in name order. Copies of broken files are
// listed too, and the tests pick those out with filter(".broken-").
QStringList filesIn(const QString& dir) { return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

// Sorted by name like filesIn, so an expected list follows name order and not the order of the
// records: "Plan" before "Plan 2", "C" before "默认".
QStringList dirsIn(const QString& dir) { return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name); }

// Lies far before any run of the tests, so a file written later cannot carry it by chance. It is a
// whole second in UTC, which leaves no fraction for a coarse file system to round and no time zone
// to shift it.
const QDateTime kOldTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC);

// Gives every file the old time, so a later look at the times shows which files a write has
// touched. The file is opened because setFileTime works on an open file, and ReadWrite does not
// truncate it. A failing QVERIFY marks the test as failed but returns only from this helper.
void ageFiles(const QString& root) {
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile file(it.next());
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(kOldTime, QFileDevice::FileModificationTime));
    }
}

// Shows a file that was rewritten even when its bytes came out the same, which comparing contents
// could not. A file that was only moved with its folder keeps its old time and is not listed, nor
// is one that was deleted.
QStringList filesNewerThanOldTime(const QString& root) {
    QStringList touched;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        if (info.lastModified() != kOldTime) {
            touched.append(QDir(root).relativeFilePath(info.filePath()));
        }
    }
    // QDirIterator promises no order, so the paths are sorted before they are compared with a
    // fixed list.
    touched.sort();
    return touched;
}

// Where each board and each task stands and what it holds: board id -> its space and name, task
// id -> its board and record. One standing twice gives two entries.
struct RecordPlaces {
    QMultiHash<QString, QString> boards;  // with the order of their tasks
    QMultiHash<QString, QString> tasks;
    // The numbers of all tasks are one value under one key, so the check for "before or after"
    // takes them as a single record: a state with some tasks renumbered and others not equals
    // neither side.
    QMultiHash<QString, QString> quadrants;  // one entry: every task's quadrant order
    friend bool operator==(const RecordPlaces&, const RecordPlaces&) = default;
};

// Flattens a list into the three hashes. For the sample, board b-1 becomes "ws-1 计划 t-1,t-2": a
// board in the wrong space, with another name or with its tasks in another order therefore gives
// another value. Multi hashes are used so that a record found in two places gives a count of 2 and
// does not replace itself.
RecordPlaces placesOf(const QList<TaskWorkspace>& spaces) {
    RecordPlaces places;
    // The places in the quadrant view, which one change renumbers together.
    QStringList orders;
    for (const TaskWorkspace& space : spaces) {
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                // An unset place is written as "-", so it differs from place 0: "t-1:-" against
                // "t-1:0".
                orders << task.id + QLatin1Char(':') +
                              (task.quadrantOrder ? QString::number(*task.quadrantOrder) : QStringLiteral("-"));
            }
        }
    }
    // Sorting by id takes the boards out of the text. A task moved to another board with its
    // number unchanged leaves the text as it was, so only a renumbering shows here.
    orders.sort();
    places.quadrants.insert(QString(), orders.join(QLatin1Char(' ')));
    for (const TaskWorkspace& space : spaces) {
        for (const TaskBoard& board : space.boards) {
            QStringList order;
            for (const TaskItem& task : board.tasks) {
                order << task.id;
            }
            places.boards.insert(board.id, space.id + QLatin1Char(' ') + board.name + QLatin1Char(' ') +
                                               order.join(QLatin1Char(',')));
            for (const TaskItem& task : board.tasks) {
                const QString record = QString::fromStdString(encodePrettyJson(task.toJson()));
                // The board id stands before the record, so a task with the right fields on a
                // wrong board counts as different.
                places.tasks.insert(task.id, board.id + QLatin1Char(' ') + record);
            }
        }
    }
    return places;
}

// Every id of `before` stands in `now` once, as it was before or as it is after.
void checkEachOnceBeforeOrAfter(const QMultiHash<QString, QString>& now, const QMultiHash<QString, QString>& before,
                                const QMultiHash<QString, QString>& after, int step) {
    // Goes through the ids of `before` only. A record made by the write, such as t-9, is not
    // looked at here, and a record the write removes would fail the count of 1, so this suits
    // writes that keep every old record. A failing QVERIFY2 leaves this helper but not the test,
    // which is why the caller asks currentTestFailed() afterwards.
    for (const QString& id : before.uniqueKeys()) {
        QVERIFY2(now.count(id) == 1,
                 qPrintable(QStringLiteral("step %1: %2 stands %3 times").arg(step).arg(id).arg(now.count(id))));
        // The count above has to be checked first: with exactly one entry, value() cannot hide a
        // second one that differs.
        QVERIFY2(now.value(id) == before.value(id) || now.value(id) == after.value(id),
                 qPrintable(QStringLiteral("step %1: %2 is neither: %3").arg(step).arg(id, now.value(id))));
    }
}

// Ids of spaces, boards and tasks in the order they are read.
QStringList idsInOrder(const QList<TaskWorkspace>& spaces) {
    // Each space is followed by its boards and each board by its tasks. The sample gives ws-1,
    // b-1, t-1, t-2, b-2, t-3, ws-2, b-3, t-4.
    QStringList ids;
    for (const TaskWorkspace& space : spaces) {
        ids.append(space.id);
        for (const TaskBoard& board : space.boards) {
            ids.append(board.id);
            for (const TaskItem& task : board.tasks) {
                ids.append(task.id);
            }
        }
    }
    return ids;
}

}  // namespace

// Lets a whole list of states be a column of a QtTest data table. The macro specialises a Qt
// template, so it stands at global scope, after the unnamed namespace is closed and before the
// first addColumn<States>.
Q_DECLARE_METATYPE(States)

class TestBoardsStorage : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this after each test function and each data row, also after a failed one. A
    // QCOMPARE or QVERIFY that fails returns at once, so a hook set inside a test could otherwise
    // stay in place and make writes of later tests throw.
    void cleanup() { StorageFs::setFaultInjectionForTesting(nullptr); }

    // --- format --------------------------------------------------------------------------------

    void writesTheFileFormatAndReadsItBack() {
        TempRoot root;
        // The description holds a line "---" and a line that looks like a header. Both must come
        // back as text, which shows that only the first marker ends the header. The blank lines at
        // its end are there to be dropped.
        TaskItem report = makeTask("task-1", "写周报", "第一行\n---\ntitle: 不是标题\n\n  \n");
        report.status = QStringLiteral("doing");
        report.priority = QStringLiteral("high");
        report.urgency = QStringLiteral("high");
        // Set for this task only: its content.txt gets a quadrantOrder line, while that of the
        // second task has no such line at all.
        report.quadrantOrder = 2;
        report.due = QStringLiteral("2024-05-10");
        report.colorHex = QStringLiteral("#e78b7d");
        TaskItem finished = makeTask("task-2", "收尾");
        // Only the flag is set, not the status text. The file still says "status: done", and the
        // expected list further down takes that status over.
        finished.completed = true;
        // With no creation time the task's meta.json holds the id alone, not an empty createdAt
        // member.
        finished.createdAt = QString();
        const QList<TaskWorkspace> spaces = {
            makeSpace("ws-1", "工作", {makeBoard("b-1", "计划", {report, finished})})};

        BoardsModuleStorage::write(root.path(), spaces);

        // The order files are compared down to the last byte, including the two-space indent and
        // the missing line break at the end. A change in the JSON printing would rewrite each
        // user's files, and it shows up here.
        QCOMPARE(root.read("boards/meta.json"), QByteArray("{\n  \"workspaceOrder\": [\n    \"ws-1\"\n  ]\n}"));
        QCOMPARE(root.read("boards/工作/meta.json"),
                 QByteArray("{\n  \"id\": \"ws-1\",\n  \"name\": \"工作\",\n  \"description\": \"说明\",\n"
                            "  \"boardColumns\": [\n    [\n      \"b-1\"\n    ]\n  ]\n}"));
        QCOMPARE(root.read("boards/工作/计划/meta.json"),
                 QByteArray("{\n  \"id\": \"b-1\",\n  \"name\": \"计划\",\n  \"focus\": \"focus\",\n  \"team\": \"\",\n"
                            "  \"taskOrder\": [\n    \"task-1\",\n    \"task-2\"\n  ]\n}"));
        QCOMPARE(root.read("boards/工作/计划/写周报/content.txt"),
                 QByteArray("title: 写周报\nstatus: doing\npriority: high\nimportance: high\nurgency: high\n"
                            "quadrantOrder: 2\ndue: 2024-05-10\ncolor: #E78B7D\n---\n第一行\n---\ntitle: 不是标题"));
        QCOMPARE(root.read("boards/工作/计划/写周报/meta.json"),
                 QByteArray("{\n  \"id\": \"task-1\",\n  \"createdAt\": \"2024-05-06 10:00\"\n}"));
        // Without a description the file ends after the colour line and has no "---" marker. The
        // due line stays even when it is empty, unlike quadrantOrder.
        QCOMPARE(root.read("boards/工作/计划/收尾/content.txt"),
                 QByteArray("title: 收尾\nstatus: done\npriority: medium\nimportance: high\nurgency: low\n"
                            "due: \ncolor: #6F95E8"));
        QCOMPARE(root.read("boards/工作/计划/收尾/meta.json"), QByteArray("{\n  \"id\": \"task-2\"\n}"));

        // Read back: the description loses its trailing blanks, the completed task reads "done".
        QList<TaskWorkspace> expected = spaces;
        expected[0].boards[0].tasks[0].description = QStringLiteral("第一行\n---\ntitle: 不是标题");
        expected[0].boards[0].tasks[0].colorHex = QStringLiteral("#E78B7D");
        expected[0].boards[0].tasks[1].status = QStringLiteral("done");
        QCOMPARE(jsonText(BoardsModuleStorage::read(root.path())), jsonText(expected));
    }

    // A large tree holds thousands of tasks with the same status, dates and colour: the tasks
    // read keep one copy of each such text (the same characters), and the same values as before.
    void tasksReadShareTextsThatRecur() {
        TempRoot root;
        QList<TaskItem> tasks;
        for (const char* id : {"t-1", "t-2", "t-3"}) {
            // Ids and titles differ from task to task while the fields set below are equal, so the
            // tasks are separate records that have texts in common.
            TaskItem task = makeTask(id, QStringLiteral("任务 ") + id);
            task.status = QStringLiteral("doing");
            task.priority = QStringLiteral("low");
            task.importance = QStringLiteral("high");
            task.due = QStringLiteral("2024-05-10");
            task.colorHex = QStringLiteral("#123456");
            tasks.append(task);
        }
        const QList<TaskWorkspace> spaces = {makeSpace("ws", "S", {makeBoard("b", "B", tasks)})};
        BoardsModuleStorage::write(root.path(), spaces);

        const QList<TaskItem> read = BoardsModuleStorage::read(root.path())[0].boards[0].tasks;
        QCOMPARE(jsonText({makeSpace("ws", "S", {makeBoard("b", "B", read)})}), jsonText(spaces));
        QCOMPARE(read.size(), 3);
        // Each entry pairs a name for the failure message with a pointer to the member, so one
        // loop can compare the same field of two tasks.
        const QList<std::pair<const char*, QString TaskItem::*>> fields = {
            {"status", &TaskItem::status},     {"priority", &TaskItem::priority}, {"importance", &TaskItem::importance},
            {"urgency", &TaskItem::urgency},   {"due", &TaskItem::due},           {"colorHex", &TaskItem::colorHex},
            {"createdAt", &TaskItem::createdAt}};
        for (const TaskItem& task : read.mid(1)) {
            for (const auto& [name, field] : fields) {
                // Compares addresses, not text. Copies of a QString share one buffer until one of
                // them is changed, and constData() does not detach, so equal pointers mean that
                // the text is stored once. Comparing with == would also pass for separate buffers
                // that hold the same characters.
                QVERIFY2((task.*field).constData() == (read[0].*field).constData(), name);
            }
        }
    }

    void lineBreakInHeaderValueDoesNotSpillIntoDescription() {
        TempRoot root;
        // Written as it is, the second line of the title would stand in the header without a colon
        // and so begin the description. The break becomes one space instead, and the "\r\n" in the
        // status also gives one space, not two.
        TaskItem task = makeTask("t-1", "第一行\n第二行", "说明");
        task.status = QStringLiteral("doing\r\nlater");
        BoardsModuleStorage::write(root.path(), {makeSpace("ws", "S", {makeBoard("b", "B", {task})})});

        const TaskItem read = BoardsModuleStorage::read(root.path())[0].boards[0].tasks[0];
        QCOMPARE(read.title, QStringLiteral("第一行 第二行"));
        QCOMPARE(read.status, QStringLiteral("doing later"));
        QCOMPARE(read.description, QStringLiteral("说明"));
        QCOMPARE(read.priority, QStringLiteral("medium"));
    }

    // QtTest runs readsHandWrittenContent() once for each row added here, and QFETCH there looks a
    // column up by its name and type, so both have to agree with these columns.
    void readsHandWrittenContent_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("status");
        QTest::addColumn<QString>("priority");
        QTest::addColumn<QString>("description");
        QTest::addColumn<bool>("completed");

        // Header names are matched without regard to case, blank lines between headers are
        // skipped, and values lose the spaces around them. "Status:  done" also gives completed =
        // true.
        QTest::newRow("CRLF, mixed case, blank lines")
            << QByteArray("\r\nTITLE: 任务 \r\n\r\nStatus:  done\r\nPriority: low\r\n---\r\nbody\r\n\r\n")
            << "任务" << "done" << "low" << "body" << true;
        QTest::newRow("capital High is not a priority")
            << QByteArray("title: x\npriority: High") << "x" << "planned" << "medium" << "" << false;
        // One line without a colon ends the header at once, so the "title:" and "---" lines after
        // it are plain text. With no title read, the name of the folder, "Dir", takes its place.
        QTest::newRow("first line without colon is all description")
            << QByteArray("just text\ntitle: not a header\n---") << "Dir" << "planned" << "medium"
            << "just text\ntitle: not a header\n---" << false;
        QTest::newRow("blank header values fall back") << QByteArray("title:   \nstatus:\n") << "Dir"
                                                       << "planned" << "medium" << "" << false;
        // Empty bytes stand for no content.txt at all, since the test then writes no file. The
        // folder alone is enough to be read as a task.
        QTest::newRow("missing file") << QByteArray() << "Dir" << "planned" << "medium" << "" << false;
    }

    void readsHandWrittenContent() {
        QFETCH(QByteArray, content);
        QFETCH(QString, title);
        QFETCH(QString, status);
        QFETCH(QString, priority);
        QFETCH(QString, description);
        QFETCH(bool, completed);

        TempRoot root;
        // The folder is made even in the row without a file, because it is what makes the task.
        QDir().mkpath(root.file("boards/S/B/Dir"));
        if (!content.isEmpty()) {
            root.write("boards/S/B/Dir/content.txt", content);
        }
        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path());
        const TaskItem task = spaces[0].boards[0].tasks[0];
        // No meta.json exists anywhere in this tree, so the id is the path of the folder relative
        // to the root.
        QCOMPARE(task.id, QStringLiteral("boards/S/B/Dir"));
        QCOMPARE(task.title, title);
        QCOMPARE(task.status, status);
        QCOMPARE(task.priority, priority);
        QCOMPARE(task.description, description);
        QCOMPARE(task.completed, std::optional<bool>(completed));
        // No row has a colour line. The expected colour is therefore the one derived from the
        // priority, as the same helper gives it for a missing value.
        QCOMPARE(task.colorHex, normalizeTaskColorHex(std::nullopt, priority));

        // Writing the record back puts the file into its own form.
        BoardsModuleStorage::write(root.path(), spaces);
        // The write names the folder after the title, so in the first row the file moves from Dir
        // to 任务. Where the title came from the folder name, the path stays the same.
        QCOMPARE(root.read("boards/S/B/" + StorageFs::sanitizeFileSystemName(title) + "/content.txt"),
                 BoardsModuleStorage::buildTaskContent(task).toUtf8());
    }

    // The lines are read in place: every content reads as splitting it into lines read it.
    void contentReadsAsItsLinesRead_data() {
        QTest::addColumn<QString>("text");
        QTest::newRow("as written") << BoardsModuleStorage::buildTaskContent(makeTask("t", "任务", "说明\n\n第二段  "));
        QTest::newRow("empty") << QString();
        // Only "\n" and "\r\n" end a line. The lone "\r" stays inside the value, so the status is
        // "b\rc".
        QTest::newRow("CRLF and a lone CR") << QStringLiteral("title: a\r\nstatus: b\rc\r\n---\r\nx\r\n");
        QTest::newRow("marker last, no break") << QStringLiteral("title: a\n---");
        QTest::newRow("marker padded") << QStringLiteral("title: a\n \t---\u3000\nbody\n");
        QTest::newRow("marker first") << QStringLiteral("---\ntitle: a");
        // A colon at position 0 leaves no header name, so this line starts the description and the
        // "title: a" below it is no longer a header.
        QTest::newRow("colon first") << QStringLiteral(":x\ntitle: a\n");
        QTest::newRow("blank lines and spaces") << QStringLiteral("\n  \n Title : \u3000a\u3000\n\n");
        // Names are compared in lower case and a later value replaces an earlier one: the result
        // is the single header title = b.
        QTest::newRow("repeated header") << QStringLiteral("title: a\nTITLE: b\n");
        QTest::newRow("text first") << QStringLiteral("just text\ntitle: no\n---\n  ");
        QTest::newRow("body of blanks") << QStringLiteral("title: a\n---\n \n\t\n");
        QTest::newRow("only breaks") << QStringLiteral("\n\n\r\n");
    }

    void contentReadsAsItsLinesRead() {
        QFETCH(QString, text);
        // A plain line-by-line parser, built here as the yardstick for parseTaskContent(). It is
        // slower but easy to follow, and a change in how content is read has to be made in both
        // places.
        ParsedTaskContent expected;
        QStringList body;
        bool inBody = false;
        // replace() works in place, so it is given a copy and `text` stays as it was for the real
        // parser. Turning "\r\n" into "\n" first leaves only the lone "\r" characters in the
        // lines.
        for (const QString& line : QString(text).replace(QStringLiteral("\r\n"), QStringLiteral("\n")).split(u'\n')) {
            if (inBody) {
                body.append(line);
            } else if (line.trimmed() == QLatin1String("---")) {
                inBody = true;
            } else if (const qsizetype colon = line.indexOf(u':'); colon > 0) {
                expected.headers.insert(line.left(colon).trimmed().toLower(), line.mid(colon + 1).trimmed());
            } else if (!line.trimmed().isEmpty()) {
                // The line that ends the header is kept as the first line of the body, while a
                // "---" marker is dropped.
                inBody = true;
                body.append(line);
            }
        }
        QString joined = body.join(u'\n');
        // Blanks are cut from the end only. A body of " \n\t\n" becomes empty, while blanks at its
        // start would stay.
        while (!joined.isEmpty() && joined.back().isSpace()) {
            joined.chop(1);
        }
        const ParsedTaskContent parsed = BoardsModuleStorage::parseTaskContent(text);
        QCOMPARE(parsed.headers, expected.headers);
        QCOMPARE(parsed.body, joined);
    }

    // --- names and directories -------------------------------------------------------------------

    void directoryNames_data() {
        QTest::addColumn<QStringList>("titles");
        QTest::addColumn<QStringList>("dirs");
        // Both tasks keep their title. Only the folder of the second one gets a number, because
        // two folders in one board cannot share a name.
        QTest::newRow("alike titles") << QStringList{"Plan", "Plan"} << QStringList{"Plan", "Plan 2"};
        QTest::newRow("reserved characters") << QStringList{"a/b:c"} << QStringList{"a_b_c"};
        QTest::newRow("blank title") << QStringList{"   "} << QStringList{"untitled"};
        QTest::newRow("ideographic spaces") << QStringList{QStringLiteral("周\u3000\u3000报")} << QStringList{"周 报"};
        QTest::newRow("no-break space among blanks") << QStringList{QStringLiteral("a \u00A0 b")} << QStringList{"a b"};
        QTest::newRow("mixed white space") << QStringList{QStringLiteral("a\t\u2003\u2028b")} << QStringList{"a b"};
        // The cap counts UTF-8 bytes and U+957F takes three of them, so kMaxNameBytes / 3 whole
        // characters fit. The division rounds down: a character that would fit only in part is
        // left out, not cut through.
        QTest::newRow("over-long title cut to the name cap")
            << QStringList{QString(300, QChar(0x957F))} << QStringList{QString(StorageFs::kMaxNameBytes / 3, QChar(0x957F))};
    }

    void directoryNames() {
        QFETCH(QStringList, titles);
        QFETCH(QStringList, dirs);
        TempRoot root;
        QList<TaskItem> tasks;
        for (const QString& title : titles) {
            // The size of the list before the append makes the ids t-0, t-1 and so on, so tasks
            // with the same title are still different records.
            tasks.append(makeTask("t-" + QString::number(tasks.size()), title));
        }
        BoardsModuleStorage::write(root.path(), {makeSpace("ws", "S", {makeBoard("b", "B", tasks)})});
        QCOMPARE(dirsIn(root.file("boards/S/B")), dirs);
    }

    void idsFromPathsSurviveRenames() {
        TempRoot root;
        root.write("boards/S/B/Old/content.txt", "title: Old");
        // A file the storage knows nothing about. It has to travel with the folder when the task
        // is renamed, which it would not if the folder were made anew and the old one deleted.
        root.write("boards/S/B/Old/notes.md", "mine");
        // Ids are relative to the root also when it is given with a trailing separator.
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path() + "/", std::nullopt, &memory);
        const QString taskId = QStringLiteral("boards/S/B/Old");
        QCOMPARE(spaces[0].id, QStringLiteral("boards/S"));
        QCOMPARE(spaces[0].boards[0].id, QStringLiteral("boards/S/B"));
        QCOMPARE(spaces[0].boards[0].tasks[0].id, taskId);

        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // The first write puts the id taken from the path into a meta.json. From then on the id no
        // longer depends on where the folder lies, so the renames below cannot change it.
        QCOMPARE(root.read("boards/S/B/Old/meta.json"), QByteArray("{\n  \"id\": \"boards/S/B/Old\"\n}"));

        // The board and the task inside it are renamed in one write, so the path of the task
        // changes at two levels at once: S/B/Old becomes S/B2/New.
        spaces[0].boards[0].name = QStringLiteral("B2");
        spaces[0].boards[0].tasks[0].title = QStringLiteral("New");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(dirsIn(root.file("boards/S")), QStringList{"B2"});
        QCOMPARE(filesIn(root.file("boards/S/B2/New")), (QStringList{"content.txt", "meta.json", "notes.md"}));

        const QList<TaskWorkspace> reread = BoardsModuleStorage::read(root.path());
        // The id still spells the old path, which no longer exists. It is only a key now and says
        // nothing about where the folder lies.
        QCOMPARE(reread[0].boards[0].id, QStringLiteral("boards/S/B"));
        QCOMPARE(reread[0].boards[0].tasks[0].id, taskId);
        QCOMPARE(reread[0].boards[0].tasks[0].title, QStringLiteral("New"));
    }

    void removedRecordsLoseTheirDirectories() {
        TempRoot root;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces);
        // The folder of a removed task goes as a whole, with files in it that the storage did not
        // write.
        root.write("boards/工作/计划/Plan/attachment.bin", "extra");

        spaces[0].boards[0].tasks.removeFirst();
        spaces.removeLast();
        BoardsModuleStorage::write(root.path(), spaces);
        QCOMPARE(dirsIn(root.file("boards")), QStringList{"工作"});
        QCOMPARE(dirsIn(root.file("boards/工作/计划")), QStringList{"Review"});
        QCOMPARE(root.read("boards/meta.json"), QByteArray("{\n  \"workspaceOrder\": [\n    \"ws-1\"\n  ]\n}"));
    }

    // --- read ---------------------------------------------------------------------------------------

    void emptyRootTakesTheFallback() {
        TempRoot seeded;
        const QList<TaskWorkspace> seed = sampleSpaces();
        QCOMPARE(jsonText(BoardsModuleStorage::read(seeded.path(), seed)), jsonText(seed));
        QVERIFY(seeded.exists("boards/个人/杂项/Gym/content.txt"));

        TempRoot empty;
        // An empty list is a fallback too: nothing is returned, but the order file is written with
        // no entries in it.
        QVERIFY(BoardsModuleStorage::read(empty.path(), QList<TaskWorkspace>()).isEmpty());
        QCOMPARE(empty.read("boards/meta.json"), QByteArray("{\n  \"workspaceOrder\": []\n}"));
    }

    void ordersAndLanesAreRepaired() {
        TempRoot root;
        // "stray" names no space and is dropped, the second "b" is ignored, and "c", which is
        // missing from the list, is added at the end: b, a, c.
        root.write("boards/meta.json", R"({"workspaceOrder": ["b", "stray", "a", "b"]})");
        root.write("boards/A/meta.json", R"({"id": "a", "name": "A"})");
        // With no name given, the space takes that of its folder, "C".
        root.write("boards/C/meta.json", R"({"id": "c"})");
        // The name is trimmed to "B". Of the lanes, "x" names no board, the empty lane and the one
        // that is not a list are dropped, and b1 and b3, which no lane names, each get a lane of
        // their own at the end.
        root.write("boards/B/meta.json",
                   R"({"id": "b", "name": " B ", "boardColumns": [["b2", "x"], [], "junk", ["b2"]]})");
        root.write("boards/B/1/meta.json", R"({"id": "b1"})");
        // The repeated "t2" counts once, and the number is skipped without making the board
        // unreadable. t1 is missing from the list and follows at the end: t2, t1.
        root.write("boards/B/2/meta.json", R"({"id": "b2", "taskOrder": ["t2", "t2", 7]})");
        root.write("boards/B/3/meta.json", R"({"id": "b3"})");
        root.write("boards/B/2/x/meta.json", R"({"id": "t1"})");
        root.write("boards/B/2/y/meta.json", R"({"id": "t2"})");

        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path());
        QCOMPARE(idsOf(spaces), (QStringList{"b", "a", "c"}));
        const TaskWorkspace& b = spaces[0];
        QCOMPARE(b.name, QStringLiteral("B"));
        QCOMPARE(spaces[2].name, QStringLiteral("C"));
        // A board named twice in the lanes stays in both lanes but is one board.
        QCOMPARE(b.boardColumns, (BoardColumns{{"b2"}, {"b2"}, {"b1"}, {"b3"}}));
        QCOMPARE(idsOf(b.boards), (QStringList{"b2", "b1", "b3"}));
        QCOMPARE(idsOf(b.boards[0].tasks), (QStringList{"t2", "t1"}));
    }

    void legacyDefaultSpacesAreMerged() {
        TempRoot root;
        root.write("boards/A/meta.json", R"({"id": "workspace-personal", "name": "个人"})");
        root.write("boards/A/P/meta.json", R"({"id": "bp", "name": "P"})");
        root.write("boards/A/P/T/content.txt", "title: T");
        root.write("boards/B/meta.json", R"({"id": "workspace-product", "name": "产品"})");
        root.write("boards/B/Q/meta.json", R"({"id": "bq", "name": "Q"})");
        root.write("boards/C/meta.json", R"({"id": "ws-c", "name": "C"})");

        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path());
        QCOMPARE(idsOf(spaces), (QStringList{"workspace-default", "ws-c"}));
        QCOMPARE(spaces[0].name, QStringLiteral("默认"));
        QCOMPARE(spaces[0].description, QStringLiteral("用于集中整理当前空间下的看板与任务。"));
        // The boards of workspace-product come before those of workspace-personal, although folder
        // A, the personal one, sorts first on disk.
        QCOMPARE(idsOf(spaces[0].boards), (QStringList{"bq", "bp"}));
        QCOMPARE(spaces[0].boardColumns, (BoardColumns{{"bq"}, {"bp"}}));

        // The read itself has changed the disk: folders A and B are gone and their boards lie
        // under 默认. A read that meets the two older spaces is therefore also a write.
        QCOMPARE(dirsIn(root.file("boards")), (QStringList{"C", "默认"}));
        QCOMPARE(dirsIn(root.file("boards/默认")), (QStringList{"P", "Q"}));
        QVERIFY(root.exists("boards/默认/P/T/content.txt"));
        // A second read finds nothing left to merge and must give the same list.
        QCOMPARE(jsonText(BoardsModuleStorage::read(root.path())), jsonText(spaces));

        // An existing default keeps its name and place and comes first.
        const TaskWorkspace own = makeSpace("workspace-default", "Mine", {makeBoard("bd", "D", {})});
        const TaskWorkspace product = makeSpace("workspace-product", "产品", {makeBoard("bq", "Q", {})});
        const TaskWorkspace other = makeSpace("x", "X", {});
        const QList<TaskWorkspace> merged =
            BoardsModuleStorage::migrateLegacyDefaultWorkspaces({other, product, own});
        // The product space disappears from the list and its board bq follows the default's own
        // bd. The unrelated space x keeps its place in front.
        QCOMPARE(idsOf(merged), (QStringList{"x", "workspace-default"}));
        QCOMPARE(merged[1].name, QStringLiteral("Mine"));
        QCOMPARE(idsOf(merged[1].boards), (QStringList{"bd", "bq"}));
    }

    // --- broken files -----------------------------------------------------------------------------

    void unreadableFilesAreKeptAndReadTolerantly() {
        TempRoot root;
        // The bytes ff and fe cannot occur in UTF-8, so each one is read as U+FFFD. The
        // description alone can no longer give back the file's bytes, which is why a copy has to
        // be kept.
        const QByteArray brokenContent("title: T\n---\nabc\xff\xfe");
        root.write("boards/S/B/T/content.txt", brokenContent);
        // The JSON breaks off after the id. The "t-1" in it is not used, and the task gets the
        // path of its folder as its id.
        root.write("boards/S/B/T/meta.json", "{\"id\": \"t-1\",");

        BoardsTreeMemory memory;
        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
        const TaskItem task = spaces[0].boards[0].tasks[0];
        QCOMPARE(task.id, QStringLiteral("boards/S/B/T"));
        QCOMPARE(task.description, QStringLiteral("abc\uFFFD\uFFFD"));
        QCOMPARE(filesIn(root.file("boards/S/B/T")).filter(".broken-").size(), 2);

        // Read through a fallback: kept as it is, by a write from memory and from a scan alike,
        // until the task is changed.
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // With no memory to go by, this write has to recognise from the disk alone that the files
        // still match what a tolerant read makes of them.
        BoardsModuleStorage::write(root.path(), spaces);
        QCOMPARE(root.read("boards/S/B/T/meta.json"), QByteArray("{\"id\": \"t-1\","));
        QCOMPARE(root.read("boards/S/B/T/content.txt"), brokenContent);

        QList<TaskWorkspace> changed = spaces;
        changed[0].boards[0].tasks[0].description = QStringLiteral("abc");
        BoardsModuleStorage::write(root.path(), changed, &memory);
        // The new meta.json carries the id the task was read with, the path, and not the "t-1" of
        // the broken file.
        QCOMPARE(root.read("boards/S/B/T/meta.json"), QByteArray("{\n  \"id\": \"boards/S/B/T\"\n}"));
        QCOMPARE(root.read("boards/S/B/T/content.txt"),
                 BoardsModuleStorage::buildTaskContent(changed[0].boards[0].tasks[0]).toUtf8());
        // The original bytes of both files survive beside them.
        const QStringList copies = filesIn(root.file("boards/S/B/T")).filter(".broken-");
        QCOMPARE(copies.size(), 2);
        for (const QString& copy : copies) {
            // Each copy's name starts with the name of the file it was taken from, and that tells
            // which bytes to expect in it.
            const QByteArray expected = copy.startsWith("content.txt") ? brokenContent : QByteArray("{\"id\": \"t-1\",");
            QCOMPARE(root.read("boards/S/B/T/" + copy), expected);
        }
    }

    // Two task folders carrying one id read as one task; only the folder that task was read from
    // gets a copy of its broken content, the other is not touched.
    void taskFoldersRepeatingAnIdReadAsOneTask() {
        TempRoot root;
        // Both folders hold an invalid byte, so each of them would give a copy if its content were
        // taken up. The number of copies then shows which folder was read.
        root.write("boards/S/B/A/content.txt", QByteArray("title: A\n---\nabc\xff"));
        root.write("boards/S/B/A/meta.json", R"({"id": "t-1"})");
        root.write("boards/S/B/Z/content.txt", QByteArray("title: Z\n---\nxyz\xff"));
        root.write("boards/S/B/Z/meta.json", R"({"id": "t-1"})");

        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path());
        QCOMPARE(spaces.size(), 1);
        const QList<TaskItem>& tasks = spaces[0].boards[0].tasks;
        QCOMPARE(tasks.size(), 1);
        QCOMPARE(tasks[0].id, QStringLiteral("t-1"));
        // Folders A and Z have equal claim to the id, so the test accepts either one and then
        // checks the rest against whichever was read.
        QVERIFY2(tasks[0].title == "A" || tasks[0].title == "Z", qPrintable(tasks[0].title));
        const QString read = tasks[0].title;
        const QString other = read == "A" ? QStringLiteral("Z") : QStringLiteral("A");
        QCOMPARE(tasks[0].description, read == "A" ? QStringLiteral("abc\uFFFD") : QStringLiteral("xyz\uFFFD"));
        QCOMPARE(filesIn(root.file("boards/S/B/" + read)).filter(".broken-").size(), 1);
        QCOMPARE(filesIn(root.file("boards/S/B/" + other)).filter(".broken-").size(), 0);
    }

    // Text written elsewhere, without the header lines: lines with a colon are the user's words,
    // not headers, and the file as it was stays in a copy once it is put into its own form.
    void contentWithoutHeadersKeepsItsText() {
        TempRoot root;
        // The first two lines have colons and would pass as headers under the line rules alone. As
        // none of the program's own headers is there, all of it has to end up in the description.
        const QByteArray text("Call: Bob about the lease\nurl: https://x.io\n\nbring keys");
        root.write("boards/S/B/Dir/content.txt", text);
        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path());
        const TaskItem task = spaces[0].boards[0].tasks[0];
        QCOMPARE(task.title, QStringLiteral("Dir"));
        QCOMPARE(task.description, QString::fromUtf8(text));

        BoardsModuleStorage::write(root.path(), spaces);
        const QByteArray written = root.read("boards/S/B/Dir/content.txt");
        // The file now begins with header lines and a marker, and the old text follows unchanged
        // after it.
        QVERIFY2(written.endsWith("---\n" + text), written.constData());
        const QStringList copies = filesIn(root.file("boards/S/B/Dir")).filter("content.txt.broken-");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(root.read("boards/S/B/Dir/" + copies.first()), text);
        QCOMPARE(BoardsModuleStorage::read(root.path())[0].boards[0].tasks[0].description, QString::fromUtf8(text));
    }

    // One space, board or task whose meta.json or content.txt cannot be read, or holds a member
    // of the wrong type, is left out and named; the rest reads, and writes (from memory and from
    // a scan) neither delete nor rewrite it. Put right, it reads again.
    void damagedItemIsSkippedNamedAndKept_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("bytes");  // empty: a directory in the file's place
        QTest::addColumn<QStringList>("gone");
        // Each row names the file to spoil, the bytes to put there and the ids that can then no
        // longer be read. These bytes are valid JSON with a member of the wrong type, unlike the
        // broken JSON that is read through a fallback.
        QTest::newRow("task id") << "boards/工作/计划/Plan/meta.json" << QByteArray(R"({"id": 5})")
                                 << QStringList{"t-1"};
        QTest::newRow("task createdAt") << "boards/工作/计划/Plan/meta.json"
                                        << QByteArray(R"({"id": "t-1", "createdAt": true})") << QStringList{"t-1"};
        QTest::newRow("task meta a directory") << "boards/工作/计划/Plan/meta.json" << QByteArray() << QStringList{"t-1"};
        QTest::newRow("task content a directory") << "boards/工作/计划/Review/content.txt" << QByteArray()
                                                  << QStringList{"t-2"};
        // A damaged board takes its tasks along: t-3 is missing from the result although its own
        // files are intact.
        QTest::newRow("board name") << "boards/工作/归档/meta.json" << QByteArray(R"({"id": "b-2", "name": ["x"]})")
                                    << QStringList{"b-2", "t-3"};
        QTest::newRow("board team") << "boards/工作/归档/meta.json" << QByteArray(R"({"id": "b-2", "team": 1})")
                                    << QStringList{"b-2", "t-3"};
        QTest::newRow("board meta a directory") << "boards/工作/归档/meta.json" << QByteArray()
                                                << QStringList{"b-2", "t-3"};
        QTest::newRow("space name") << "boards/个人/meta.json" << QByteArray(R"({"id": "ws-2", "name": 5})")
                                    << QStringList{"ws-2", "b-3", "t-4"};
        QTest::newRow("space meta a directory") << "boards/个人/meta.json" << QByteArray()
                                                << QStringList{"ws-2", "b-3", "t-4"};
        QTest::newRow("first space") << "boards/工作/meta.json" << QByteArray(R"({"id": "ws-1", "name": 5})")
                                     << QStringList{"ws-1", "b-1", "b-2", "t-1", "t-2", "t-3"};
        // The test body looks for this row's tag and stores only the first space, so nothing
        // readable is left. Renaming the row would silently turn it into another case.
        QTest::newRow("only space") << "boards/工作/meta.json" << QByteArray(R"({"id": "ws-1", "description": {}})")
                                    << QStringList{"ws-1", "b-1", "b-2", "t-1", "t-2", "t-3"};
    }

    void damagedItemIsSkippedNamedAndKept() {
        QFETCH(QString, file);
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, gone);
        // Hides the class's own idsOf() inside this test: it lists the ids of spaces, boards and
        // tasks together, sorted, because only their presence matters here. The order is checked
        // at the very end with idsInOrder().
        const auto idsOf = [](const QList<TaskWorkspace>& spaces) {
            QStringList ids = idsInOrder(spaces);
            ids.sort();
            return ids;
        };
        QList<TaskWorkspace> stored = sampleSpaces();
        if (QTest::currentDataTag() == QByteArrayLiteral("only space")) {
            stored.removeLast();
        }
        TempRoot root;
        BoardsModuleStorage::write(root.path(), stored);
        const QByteArray original = root.read(file);
        if (bytes.isEmpty()) {
            QVERIFY(QFile::remove(root.file(file)));
            // Creating "inner" makes a directory with the file's own name that is not empty, so it
            // can neither be opened as a file nor removed by a plain rmdir.
            QVERIFY(QDir().mkpath(root.file(file + "/inner")));
        } else {
            root.write(file, bytes);
        }
        // The folder that holds the spoilt file is the folder of the item itself. Its snapshot
        // thus covers the boards and tasks below as well, and these must not change either.
        const QString itemDir = QFileInfo(root.file(file)).path();
        const QMap<QString, QByteArray> damaged = treeOf(itemDir);

        QStringList expected = idsOf(stored);
        for (const QString& id : gone) {
            expected.removeAll(id);
        }
        BoardsTreeMemory memory;
        QStringList skipped;
        // A fallback is passed on purpose. In the row with only one space the read finds nothing
        // usable, and the expected empty list shows that a damaged root is not taken for an empty
        // one and filled with the fallback.
        QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path(), sampleSpaces(), &memory, &skipped);
        QCOMPARE(idsOf(spaces), expected);
        QCOMPARE(skipped.size(), 1);
        // The entry starts with the path relative to the root, then a colon, a space and the
        // reason.
        QVERIFY2(skipped.first().startsWith(file + QStringLiteral(": ")), qPrintable(skipped.first()));

        // What was read, saved as it is, changes nothing: the damaged item keeps its place in the
        // order lists around it, also when it is all there is.
        const QMap<QString, QByteArray> asRead = treeOf(root.path());
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        BoardsModuleStorage::write(root.path(), spaces);
        QCOMPARE(treeOf(root.path()), asRead);

        // The others save; the damaged item is left as it is.
        QList<TaskWorkspace> saved = stored;
        // With nothing readable there is no list to change, so a new space is added next to the
        // damaged one. In the other rows the first readable space is changed.
        if (spaces.isEmpty()) {
            spaces.append(makeSpace("ws-9", "新空间", {makeBoard("b-9", "看板", {makeTask("t-9", "Fresh")})}));
            saved.append(spaces.last());
        } else {
            spaces[0].boards[0].tasks.append(makeTask("t-9", "Fresh"));
            // Changes the meta.json of the space as well, so the files around the damaged item
            // really are rewritten and not just skipped.
            spaces[0].description = QStringLiteral("改过");
            for (TaskWorkspace& space : saved) {
                // The space is found by its id because the indexes can differ: in the "first
                // space" row spaces[0] is ws-2, while saved[0] is still ws-1.
                if (space.id == spaces[0].id) {
                    space.boards[0].tasks.append(makeTask("t-9", "Fresh"));
                }
            }
        }
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        BoardsModuleStorage::write(root.path(), spaces);
        QCOMPARE(treeOf(itemDir), damaged);
        QStringList again;
        QCOMPARE(idsOf(BoardsModuleStorage::read(root.path(), std::nullopt, nullptr, &again)), idsOf(spaces));
        QCOMPARE(again.size(), 1);

        // In the rows that put a directory there, it has to be gone before a file can be written
        // at the same path.
        QVERIFY(QDir(root.file(file)).removeRecursively() || QFile::remove(root.file(file)));
        root.write(file, original);
        // Put right, it reads again where it stood, beside what was saved meanwhile.
        QCOMPARE(idsInOrder(BoardsModuleStorage::read(root.path())), idsInOrder(saved));
    }

    // --- incremental writes ---------------------------------------------------------------------------

    void incrementalWriteMatchesFullScan_data() {
        QTest::addColumn<States>("states");
        const QList<TaskWorkspace> base = sampleSpaces();

        QList<TaskWorkspace> edited = base;
        edited[0].boards[0].tasks[0].description = QStringLiteral("changed");
        QList<TaskWorkspace> edited2 = edited;
        // Starts from `edited`, so each step changes one more task and the memory has to carry
        // over the steps before it.
        edited2[1].boards[0].tasks[0].title = QStringLiteral("Swim");
        QTest::newRow("edits") << States{base, edited, edited2};

        QList<TaskWorkspace> renamed = base;
        // A space, a board and a task change their names in one write, and t-2 takes a title its
        // sibling t-1 already has. Going back to `base` afterwards undoes all of this in one step.
        renamed[0].name = QStringLiteral("工作区");
        renamed[0].boards[0].name = QStringLiteral("计划 A");
        renamed[0].boards[0].tasks[1].title = QStringLiteral("Plan");
        QList<TaskWorkspace> swapped = base;
        // The two tasks exchange titles, so each one needs a folder name that the other still
        // holds when the write begins.
        swapped[0].boards[0].tasks[0].title = QStringLiteral("Review");
        swapped[0].boards[0].tasks[1].title = QStringLiteral("Plan");
        QTest::newRow("renames") << States{base, renamed, base, swapped};

        // A numbered directory moves to its plain name once that is freed, one write later.
        QList<TaskWorkspace> one = base;
        one[0].boards[0].tasks = {makeTask("t-2", "Plan")};
        QList<TaskWorkspace> two = one;
        // t-1 stands first in the list, but the folder Plan already belongs to t-2 from the write
        // before. A write that numbers by list order alone and one that looks at the disk could
        // differ here.
        two[0].boards[0].tasks.prepend(makeTask("t-1", "Plan"));
        QList<TaskWorkspace> freed = two;
        freed[0].boards[0].tasks[1].title = QStringLiteral("Other");
        QTest::newRow("freed name") << States{one, two, freed, freed};

        QList<TaskWorkspace> alike = base;
        alike[0].boards[0].tasks = {makeTask("t-1", "Plan"), makeTask("t-2", "Plan"), makeTask("t-3", "Plan")};
        QList<TaskWorkspace> firstGone = alike;
        // Three tasks share a title, and the one that goes is the first. The last state is written
        // twice, so names that settle only on a following write are compared as well.
        firstGone[0].boards[0].tasks.removeFirst();
        QList<TaskWorkspace> lastEdited = firstGone;
        lastEdited[0].boards[0].tasks[1].description = QStringLiteral("edited");
        QList<TaskWorkspace> renamedFirst = lastEdited;
        renamedFirst[0].boards[0].tasks[0].title = QStringLiteral("X");
        QTest::newRow("numbered names move up") << States{alike, firstGone, lastEdited, renamedFirst, renamedFirst};

        QList<TaskWorkspace> replaced = base;
        replaced[0].boards[0].tasks.removeFirst();
        // The new task needs the name of the one removed by the same write, so both have to be
        // settled in an order that leaves the name free.
        replaced[0].boards[0].tasks.append(makeTask("t-5", "Plan"));
        QTest::newRow("deleted sibling frees its name") << States{base, replaced};

        QList<TaskWorkspace> moved = base;
        moved[0].boards[0].tasks.append(moved[0].boards[1].tasks.takeFirst());
        moved[0].boards.append(moved[1].boards.takeFirst());
        // The lanes are not derived from the boards, so they are moved by hand along with b-3. The
        // last state is compared with what a read returns, and a read would add a lane for a board
        // that no lane names.
        moved[0].boardColumns.append(QStringList{"b-3"});
        moved[1].boardColumns.clear();
        QTest::newRow("moves") << States{base, moved};

        // Into a space and a board made by the same write; the space takes the name of one that
        // goes a write later.
        QList<TaskWorkspace> intoNew = base;
        const TaskBoard carried = intoNew[1].boards.takeFirst();
        // Takes t-1 out of its old board while building the new one, so the task moves into a
        // folder that does not exist yet.
        intoNew[0].boards.append(makeBoard("b-9", "新看板", {intoNew[0].boards[0].tasks.takeFirst()}));
        intoNew[0].boardColumns.append(QStringList{"b-9"});
        // ws-3 has the same name as ws-2, which is still in the list in this state. The space that
        // moves in front thus competes for a folder name, until `oldGone` drops ws-2 one write
        // later.
        intoNew.prepend(makeSpace("ws-3", "个人", {carried}));
        QList<TaskWorkspace> oldGone = intoNew;
        oldGone.removeLast();
        QTest::newRow("moves into new folders") << States{base, intoNew, oldGone};

        QList<TaskWorkspace> respaced = base;
        respaced.removeLast();
        // The new space repeats the names of ws-1 on every level, space, board and task, and
        // stands before it. ids are all that tells the two apart.
        respaced.prepend(makeSpace("ws-3", "工作", {makeBoard("b-9", "计划", {makeTask("t-9", "Plan")})}));
        QList<TaskWorkspace> renamedAway = respaced;
        renamedAway[1].name = QStringLiteral("Z");
        // The empty list at the end has to clear everything out again, and the state before it is
        // written twice to show that a repeated write settles.
        QTest::newRow("spaces") << States{base, respaced, renamedAway, renamedAway, {}};
    }

    // Writing through the remembered tree, after a read, or from a fresh scan gives the same
    // bytes on disk after every step.
    void incrementalWriteMatchesFullScan() {
        QFETCH(States, states);
        // Each root stands for one route: one memory kept through all the steps, no memory at all,
        // and a new memory filled by a read before each write. The second is the reference for the
        // other two.
        TempRoot remembered;
        TempRoot scanned;
        TempRoot afterRead;
        BoardsTreeMemory memory;
        for (const QList<TaskWorkspace>& state : states) {
            BoardsModuleStorage::write(remembered.path(), state, &memory);
            BoardsModuleStorage::write(scanned.path(), state);
            BoardsTreeMemory read;
            BoardsModuleStorage::read(afterRead.path(), std::nullopt, &read);
            BoardsModuleStorage::write(afterRead.path(), state, &read);

            const QMap<QString, QByteArray> expected = treeOf(scanned.path());
            // The paths are compared first, so a missing or surplus folder shows as such before
            // the bytes come into it.
            QCOMPARE(treeOf(remembered.path()).keys(), expected.keys());
            QCOMPARE(treeOf(remembered.path()), expected);
            QCOMPARE(treeOf(afterRead.path()), expected);
        }
        // One root is enough for reading back, because the loop has shown that all three hold the
        // same bytes.
        QCOMPARE(jsonText(BoardsModuleStorage::read(remembered.path())), jsonText(states.last()));
    }

    // A pending move record changes only its own task, and only as the move wrote it: one that
    // carries another task's id, is far too large or names another board is dropped unread.
    void pendingMoveRecordsTouchOnlyTheirOwnTask_data() {
        QTest::addColumn<QString>("board");
        QTest::addColumn<QString>("id");
        QTest::addColumn<int>("contentBytes");
        QTest::addColumn<bool>("finished");
        QTest::newRow("a sibling's id") << "b-1" << "t-2" << 0 << false;
        QTest::newRow("another board's task") << "b-1" << "t-4" << 0 << false;
        QTest::newRow("no id") << "b-1" << "" << 0 << false;
        QTest::newRow("another board") << "b-3" << "t-1" << 0 << false;
        // 40 << 20 is 41,943,040 bytes. The board and the id are right in this row, so the size is
        // the only reason left to drop the record.
        QTest::newRow("a content far too large") << "b-1" << "t-1" << (40 << 20) << false;
        QTest::newRow("its own task's") << "b-1" << "t-1" << 0 << true;
    }
    void pendingMoveRecordsTouchOnlyTheirOwnTask() {
        QFETCH(QString, board);
        QFETCH(QString, id);
        QFETCH(int, contentBytes);
        QFETCH(bool, finished);
        TempRoot root;
        BoardsModuleStorage::write(root.path(), sampleSpaces());
        const QMap<QString, QByteArray> before = treeOf(root.path());
        QString taskDir;
        for (auto it = before.cbegin(); it != before.cend(); ++it) {
            // Drops the last part of the path and leaves the folder: "a/b/meta.json" becomes
            // "a/b".
            const QString dir = it.key().section(QLatin1Char('/'), 0, -2);
            // The quoted id also stands in the board's meta.json, inside its taskOrder. Only a
            // task's folder has a content.txt beside the meta.json, and that rules the board out.
            if (it.key().endsWith(QLatin1String("/meta.json")) && it.value().contains("\"t-1\"") &&
                before.contains(dir + QLatin1String("/content.txt"))) {
                taskDir = dir;
            }
        }
        QVERIFY(!taskDir.isEmpty());
        Json record = Json::object();
        record["board"] = toStdString(board);
        record["content"] = contentBytes > 0 ? std::string(std::size_t(contentBytes), 'x') : std::string("title: Moved\n");
        // The record holds content and meta as strings, each one the full text of a file, so the
        // inner JSON is built as text and is not nested as an object.
        record["meta"] = id.isEmpty() ? std::string("{}") : "{\"id\": \"" + toStdString(id) + "\"}";
        root.write(taskDir + "/.move-pending.json", QByteArray::fromStdString(record.dump()));

        // The first read meets the record and either finishes or drops it. The second one shows
        // that the result was stored and does not depend on the record being there. Neither read
        // may report a skipped item.
        for (int load = 0; load < 2; ++load) {
            QStringList skipped;
            const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(root.path(), std::nullopt, nullptr, &skipped);
            QCOMPARE(skipped, QStringList());
            QStringList titles;
            for (const TaskWorkspace& space : spaces) {
                for (const TaskBoard& b : space.boards) {
                    for (const TaskItem& task : b.tasks) {
                        titles.append(task.id + QLatin1Char(' ') + task.title);
                    }
                }
            }
            titles.sort();
            QCOMPARE(titles, (QStringList{finished ? "t-1 Moved" : "t-1 Plan", "t-2 Review", "t-3 Old", "t-4 Gym"}));
        }
        QVERIFY(!root.exists(taskDir + "/.move-pending.json"));
        if (!finished) {
            // A dropped record leaves no trace: no copy, no rewritten file and no changed order.
            QCOMPARE(treeOf(root.path()), before);
        }
    }

    // A kill at any step of a write through the memory a read left (a task edited, one renamed,
    // one moved to another board with its fields changed, one added, one removed) leaves every
    // task whole: the next read gives each, board included, as it was or as the write made it,
    // and none twice.
    void killAtAnyStepOfARememberedWriteKeepsEveryTaskWhole() {
        QList<TaskWorkspace> wanted = sampleSpaces();
        QList<TaskItem>& plan = wanted[0].boards[0].tasks;
        plan[0].description = QStringLiteral("changed");
        plan[1].title = QStringLiteral("Review again");
        plan.append(makeTask("t-5", "New"));
        TaskItem moved = wanted[0].boards[1].tasks.takeFirst();  // t-3 to 杂项, edited on the way
        moved.title = QStringLiteral("Old, moved");
        moved.description = QStringLiteral("moved along");
        moved.colorHex = QStringLiteral("#e78b7d");
        moved.due = QStringLiteral("2024-06-01");
        moved.quadrantOrder = 3;
        wanted[1].boards[0].tasks.append(moved);
        wanted[1].boards[0].tasks.removeFirst();  // t-4 goes
        // The board id is part of the value, so a task that is whole but lies on a board it
        // belongs to neither before nor after the write counts as wrong.
        const auto tasksById = [](const QList<TaskWorkspace>& spaces) {
            QMultiHash<QString, QString> tasks;
            for (const TaskWorkspace& space : spaces) {
                for (const TaskBoard& board : space.boards) {
                    for (const TaskItem& task : board.tasks) {
                        tasks.insert(task.id,
                                     board.id + QLatin1Char(' ') + QString::fromStdString(encodePrettyJson(task.toJson())));
                    }
                }
            }
            return tasks;
        };
        QMultiHash<QString, QString> before;
        QMultiHash<QString, QString> after;
        {
            TempRoot first;
            BoardsModuleStorage::write(first.path(), sampleSpaces());
            // Both reference states are read back from disk and not taken from the lists, since
            // reading can change a value, such as a colour in lower case that comes back in upper
            // case.
            before = tasksById(BoardsModuleStorage::read(first.path()));
            TempRoot second;
            BoardsModuleStorage::write(second.path(), wanted);
            after = tasksById(BoardsModuleStorage::read(second.path()));
        }
        vantory::test::KillSteps steps(200);
        while (steps.next()) {
            const int step = steps.step();
            // Each round needs a new root and a new memory, because a killed write leaves both
            // part-way through.
            TempRoot root;
            BoardsModuleStorage::write(root.path(), sampleSpaces());
            BoardsTreeMemory memory;
            BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
            // kill() says whether the write was cut off. When it was not, the write ran to its
            // end, and the full result can be checked below.
            const bool finished = !steps.kill([&] { BoardsModuleStorage::write(root.path(), wanted, &memory); });

            const QMultiHash<QString, QString> now = tasksById(BoardsModuleStorage::read(root.path()));
            for (const QString& id : now.uniqueKeys()) {
                // Goes through what is there now and not through `before`, since t-4 may be gone
                // and t-5 may not exist yet. For an id missing on one side value() gives an empty
                // string, so t-5 can match only the state after.
                QCOMPARE(now.count(id), 1);
                QVERIFY2(now.value(id) == before.value(id) || now.value(id) == after.value(id),
                         qPrintable(QStringLiteral("step %1: %2 is neither").arg(step).arg(id)));
            }
            for (const QString& path : treeOf(root.path()).keys()) {
                // The read above has to finish or drop what a killed move left behind, so no
                // record may be lying about once it returns.
                QVERIFY2(!path.contains(".move-pending"), qPrintable(QStringLiteral("step %1: %2 left").arg(step).arg(path)));
            }
            // These three are in the list before and after the write, so they must be found at
            // every step. t-4 and t-5 may be there or not.
            for (const char* kept : {"t-1", "t-2", "t-3"}) {
                QVERIFY2(now.contains(kept), qPrintable(QStringLiteral("step %1: %2 lost").arg(step).arg(kept)));
            }
            if (finished) {
                QCOMPARE(now, after);
            }
        }
        // Shows that the loop reached a round in which the write was not killed. Without it, the
        // steps could run out before the end of the write and the last part would go untested.
        QVERIFY(steps.finished());
    }

    // A board or task that goes into a space or board made by the same write, a task created or
    // moved with edits, and the start-up merge of the two older default spaces (which puts their
    // boards into a new default space): a kill at any step leaves every board (with the order of
    // its tasks), every task and every space's quadrant places whole and once, where they were or
    // where they go, and the finished write gives what it gives without a kill.
    void killDuringAMoveIntoANewFolderKeepsEveryRecordWhole_data() {
        QTest::addColumn<States>("states");  // what is stored, then what is written; alone: the start-up read

        const QList<TaskWorkspace> base = sampleSpaces();
        QList<TaskWorkspace> spaceFirst = base;
        // takeFirst() runs while the argument is built, before the prepend, so index 1 still means
        // ws-2.
        spaceFirst.prepend(makeSpace("ws-3", "新空间", {spaceFirst[1].boards.takeFirst()}));
        QTest::newRow("board into a new space listed first") << States{base, spaceFirst};

        QList<TaskWorkspace> spaceLast = base;
        spaceLast.append(makeSpace("ws-3", "新空间", {spaceLast[1].boards.takeFirst()}));
        QTest::newRow("board into a new space listed last") << States{base, spaceLast};

        QList<TaskWorkspace> newBoard = base;
        // Here the board is new but its space is not: t-3 leaves b-2 for a folder that this write
        // has yet to make.
        newBoard[1].boards.append(makeBoard("b-9", "新看板", {newBoard[0].boards[1].tasks.takeFirst()}));
        newBoard[1].boardColumns.append(QStringList{"b-9"});
        QTest::newRow("task into a new board") << States{base, newBoard};

        QList<TaskWorkspace> newBoardOfNewSpace = base;
        newBoardOfNewSpace.append(
            makeSpace("ws-3", "新空间", {makeBoard("b-9", "新看板", {newBoardOfNewSpace[0].boards[0].tasks.takeFirst()})}));
        QTest::newRow("task into a new board of a new space") << States{base, newBoardOfNewSpace};

        // Placed by its priority in the middle of its board: a kill leaves the board's order as
        // it was or as it is to be, never with the new task last.
        QList<TaskWorkspace> created = base;
        TaskItem urgent = makeTask("t-9", "Urgent");
        urgent.priority = QStringLiteral("high");
        urgent.quadrantOrder = 0;
        // Puts t-9 between t-1 and t-2. For board b-1 the check then accepts the order "t-1,t-2"
        // or "t-1,t-9,t-2", and "t-1,t-2,t-9" would fail.
        created[0].boards[0].tasks.insert(1, urgent);
        QTest::newRow("task created in the middle of its board") << States{base, created};

        // Edited into another quadrant on its way to another board, its old quadrant renumbered
        // without it: the other tasks' places change with the move or not at all.
        QList<TaskWorkspace> ordered = base;
        // Gives the quadrant text "t-1:0 t-2:1 t-3:2 t-4:-" before the write. After it the text is
        // "t-1:0 t-2:0 t-3:1 t-4:-", and a mix such as t-2 renumbered and t-3 not equals neither.
        ordered[0].boards[0].tasks[0].quadrantOrder = 0;
        ordered[0].boards[0].tasks[1].quadrantOrder = 1;
        ordered[0].boards[1].tasks[0].quadrantOrder = 2;
        QList<TaskWorkspace> movedWithEdits = ordered;
        TaskItem plan = movedWithEdits[0].boards[0].tasks.takeFirst();
        plan.importance = QStringLiteral("low");
        plan.quadrantOrder = 0;
        plan.description = QStringLiteral("moved along");
        movedWithEdits[0].boards[0].tasks[0].quadrantOrder = 0;
        movedWithEdits[0].boards[1].tasks[0].quadrantOrder = 1;
        movedWithEdits[0].boards[1].tasks.append(plan);
        QTest::newRow("task moved with edits, its old quadrant renumbered") << States{ordered, movedWithEdits};

        const QList<TaskWorkspace> legacy = {
            makeSpace("workspace-personal", "个人",
                      {makeBoard("bp", "P", {makeTask("tp-1", "T1", "first"), makeTask("tp-2", "T2")})}),
            makeSpace("workspace-product", "产品", {makeBoard("bq", "Q", {makeTask("tq-1", "T3")})}),
            makeSpace("ws-c", "C", {makeBoard("bc", "R", {makeTask("tc-1", "T4")})})};
        // A list with one state tells the test that the work to be killed is a read, not a write.
        QTest::newRow("start-up merge of the older default spaces") << States{legacy};
    }

    void killDuringAMoveIntoANewFolderKeepsEveryRecordWhole() {
        QFETCH(States, states);
        const QList<TaskWorkspace>& stored = states.first();
        const bool startUp = states.size() == 1;
        // The one action that is killed. In the start-up row it is a read, because the merge of
        // the older spaces writes to disk while reading.
        const auto run = [&](const TempRoot& root, BoardsTreeMemory& memory) {
            if (startUp) {
                BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
            } else {
                BoardsModuleStorage::write(root.path(), states.last(), &memory);
            }
        };
        // Taken straight from the list, without a round trip over the disk, so the states have to
        // be given in the form a read returns, for instance with colours in upper case.
        const RecordPlaces before = placesOf(stored);
        RecordPlaces after;
        QMap<QString, QByteArray> finishedTree;
        {
            TempRoot root;
            BoardsModuleStorage::write(root.path(), stored);
            BoardsTreeMemory memory;
            // In the start-up row a read at this point would already do the merge, and nothing
            // would be left for run() to do.
            if (!startUp) {
                BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
            }
            run(root, memory);
            finishedTree = treeOf(root.path());
            after = placesOf(BoardsModuleStorage::read(root.path()));
        }
        // If both sides were equal, the checks below would only prove that nothing changed. This
        // keeps a row from passing without testing a move.
        QVERIFY(after != before);
        vantory::test::KillSteps steps(400);
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            BoardsModuleStorage::write(root.path(), stored);
            BoardsTreeMemory memory;
            if (!startUp) {
                BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
            }
            const bool finished = !steps.kill([&] { run(root, memory); });
            if (finished) {
                // Compared before the next read, which may write to the tree itself and could
                // cover up a difference.
                QCOMPARE(treeOf(root.path()), finishedTree);
            }

            const RecordPlaces now = placesOf(BoardsModuleStorage::read(root.path()));
            checkEachOnceBeforeOrAfter(now.boards, before.boards, after.boards, step);
            checkEachOnceBeforeOrAfter(now.tasks, before.tasks, after.tasks, step);
            checkEachOnceBeforeOrAfter(now.quadrants, before.quadrants, after.quadrants, step);
            // The three checks are helpers that return on failure without stopping the test. This
            // ends it at the first bad step, so later rounds do not bury the message.
            if (QTest::currentTestFailed()) {
                return;
            }
            for (const QString& path : treeOf(root.path()).keys()) {
                QVERIFY2(!path.contains(".move-pending"),
                         qPrintable(QStringLiteral("step %1: %2 left").arg(step).arg(path)));
            }
            if (finished) {
                QCOMPARE(now, after);
            }
        }
        QVERIFY(steps.finished());
    }

    // Only what a read found in exactly its written form is skipped by the next write.
    void handMadeTreeIsWrittenBackLikeAFullScan() {
        const QByteArray canonical("title: T1\nstatus: planned\npriority: medium\nimportance: high\nurgency: low\n"
                                   "due: \ncolor: #6F95E8");
        // Prints the JSON again in the storage's own layout, so the bytes equal what a write would
        // produce. The files given as raw text differ from that layout on purpose.
        auto pretty = [](const char* json) { return QByteArray::fromStdString(encodePrettyJson(Json::parse(json))); };
        auto build = [&](const TempRoot& root) {
            // The board's values are all known ones, but the extra member and the single-line
            // layout mean the file is not in its written form.
            root.write("boards/S/B/meta.json",
                       R"({"id": "b", "name": "B", "focus": "", "team": "", "taskOrder": ["t1"], "extra": 1})");
            root.write("boards/S/B/T1/meta.json", pretty(R"({"id": "t1"})"));
            root.write("boards/S/B/T1/content.txt", canonical);
            // The content is exact but there is no meta.json, so a memory must not take this task
            // as fully written.
            root.write("boards/S/B/T2/content.txt", QByteArray(canonical).replace("T1", "T2"));
            root.write("boards/S/B/T3/meta.json", pretty(R"({"id": "t3"})"));
            // Different case, a "\r\n" and missing header lines: it reads well enough, but the
            // bytes are not those a write gives.
            root.write("boards/S/B/T3/content.txt", "Title: T3\r\nstatus: planned");
            // The title differs from the folder name, so the write has to move x to Y.
            root.write("boards/S/B/x/content.txt", "title: Y");
            // The same kind of board is given twice, once in the written layout and once, as b4,
            // on a single line. Only the first one may be skipped.
            root.write("boards/S3/B3/meta.json",
                       pretty(R"({"id": "b3", "name": "B3", "focus": "", "team": "", "taskOrder": []})"));
            root.write("boards/S3/B4/meta.json", R"({"id": "b4", "name": "B4", "focus": "", "team": "", "taskOrder": []})");
            root.write("boards/Space2/meta.json",
                       pretty(R"({"id": "s2", "name": "Space2", "description": "", "boardColumns": []})"));
        };
        TempRoot remembered;
        TempRoot scanned;
        build(remembered);
        build(scanned);
        BoardsTreeMemory memory;
        // The read is an argument of the write and so runs first. By the time the write looks at
        // the memory, the read has filled it.
        BoardsModuleStorage::write(remembered.path(), BoardsModuleStorage::read(remembered.path(), std::nullopt, &memory),
                                   &memory);
        const QList<TaskWorkspace> spaces = BoardsModuleStorage::read(scanned.path());
        BoardsModuleStorage::write(scanned.path(), spaces);
        QCOMPARE(treeOf(remembered.path()), treeOf(scanned.path()));
        // Shows that the writes did something. Two trees left untouched would also be equal.
        QVERIFY(scanned.exists("boards/S/B/Y/meta.json"));
    }

    void incrementalWriteTouchesOnlyWhatChanged() {
        TempRoot root;
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = sampleSpaces();
        // A second task titled "Plan" on the same board. Its folder is "Plan 2", which the hand
        // edit below refers to.
        spaces[0].boards[0].tasks.append(makeTask("t-5", "Plan"));
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        ageFiles(root.path());
        spaces[0].boards[0].tasks[1].description = QStringLiteral("new");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // The description is kept in content.txt alone, so the task's meta.json and the order
        // files of the board and space keep their old time.
        QCOMPARE(filesNewerThanOldTime(root.path()), (QStringList{"boards/工作/计划/Review/content.txt"}));

        // Edited by hand in tasks the program does not change: the remembered tree is checked
        // against the disk, and what was edited there is left as it is.
        ageFiles(root.path());
        root.write("boards/工作/归档/Old/content.txt", "title: Old\nstatus: edited by hand");
        root.write("boards/工作/计划/Plan 2/content.txt", "by hand");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(filesNewerThanOldTime(root.path()),
                 (QStringList{"boards/工作/归档/Old/content.txt", "boards/工作/计划/Plan 2/content.txt"}));
        QCOMPARE(root.read("boards/工作/归档/Old/content.txt"), QByteArray("title: Old\nstatus: edited by hand"));
        QCOMPARE(root.read("boards/工作/计划/Plan 2/content.txt"), QByteArray("by hand"));
        // Both tasks edited by hand are reported, so the program can take the edits into its own
        // list and does not lose sight of them.
        QCOMPARE(BoardsModuleStorage::takeTasksChangedOnDisk(memory).size(), 2);

        // After a read, which keeps no bytes of tasks whose files are in their written form, a
        // renamed task still gets only its content.txt rewritten, not its unchanged meta.json.
        spaces = BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
        ageFiles(root.path());
        spaces[0].boards[1].tasks[0].title = QStringLiteral("Older");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // The text without header lines read as a description is written in the task's own form
        // once (a copy of it was kept by the read).
        QCOMPARE(filesNewerThanOldTime(root.path()),
                 (QStringList{"boards/工作/归档/Older/content.txt", "boards/工作/计划/Plan 2/content.txt"}));
    }

    void failedWriteScansAfresh() {
        TempRoot root;
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // An edit made behind the memory's back, before the write that fails. It must survive both
        // that write and the one after it.
        root.write("boards/个人/杂项/Gym/content.txt", "by hand");

        spaces[0].boards[0].tasks[1].description = QStringLiteral("new");
        // The hook throws for a single target and lets all others pass, so the write fails
        // part-way, with some files possibly already in place.
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString& target) {
            if (target.endsWith(QStringLiteral("Review/content.txt"))) {
                throw StorageError(QStringLiteral("Cannot rename file"), target, EIO);
            }
        });
        QVERIFY_THROWS_EXCEPTION(StorageError, BoardsModuleStorage::write(root.path(), spaces, &memory));
        // Has to be cleared before the retry, which writes the same target and would throw again.
        StorageFs::setFaultInjectionForTesting(nullptr);

        // The failed write left no tree to trust, but what each task's file last held is still
        // known: the edit made elsewhere is kept, the program's own change is written.
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(root.read("boards/个人/杂项/Gym/content.txt"), QByteArray("by hand"));
        QCOMPARE(root.read("boards/工作/计划/Review/content.txt"),
                 BoardsModuleStorage::buildTaskContent(spaces[0].boards[0].tasks[1]).toUtf8());
    }

    void vanishedDirectoriesAreRecreated() {
        TempRoot root;
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces, &memory);

        // A changed task whose directory was removed by hand gets all its files again.
        QVERIFY(QDir(root.file("boards/工作/计划/Plan")).removeRecursively());
        // Only the description changes, which by itself would rewrite content.txt alone. The
        // meta.json has to come back as well because its folder is gone.
        spaces[0].boards[0].tasks[0].description = QStringLiteral("again");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(filesIn(root.file("boards/工作/计划/Plan")), (QStringList{"content.txt", "meta.json"}));

        // A boards folder that was replaced is scanned, not trusted.
        QVERIFY(QDir(root.file("boards")).removeRecursively());
        // The folder exists again under the same path but is empty, so a check for existence alone
        // would not notice the swap.
        QDir().mkpath(root.file("boards"));
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        TempRoot fresh;
        BoardsModuleStorage::write(fresh.path(), spaces);
        QCOMPARE(treeOf(root.path()), treeOf(fresh.path()));
    }

    // A folder whose meta.json is deleted or spoilt while the workspace is open is still the
    // folder of the record held for it: the next write puts the meta.json back in it, rather than
    // giving the record a second folder and leaving the first to be read as one more item.
    void folderThatLostItsMetaKeepsItsRecord_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<bool>("removed");
        QTest::newRow("task, removed") << "boards/工作/计划/Plan/meta.json" << true;
        QTest::newRow("task, unreadable") << "boards/工作/计划/Plan/meta.json" << false;
        QTest::newRow("board, removed") << "boards/工作/计划/meta.json" << true;
        QTest::newRow("board, unreadable") << "boards/工作/计划/meta.json" << false;
        QTest::newRow("space, removed") << "boards/工作/meta.json" << true;
    }

    void folderThatLostItsMetaKeepsItsRecord() {
        QFETCH(QString, file);
        QFETCH(bool, removed);
        TempRoot root;
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        // Fills the memory again by a read and confirms that nothing differs from the list before
        // the damage is done.
        QCOMPARE(BoardsModuleStorage::read(root.path(), std::nullopt, &memory), spaces);

        if (removed) {
            QVERIFY(QFile::remove(root.file(file)));
        } else {
            root.write(file, "{\"id\": ");
        }
        // A change to t-2, so the write has something to do. In the rows for a task it is t-1 that
        // lost its file, and the write has to put it back without that task being changed.
        spaces[0].boards[0].tasks[1].status = QStringLiteral("done");
        spaces[0].boards[0].tasks[1].completed = true;
        BoardsModuleStorage::write(root.path(), spaces, &memory);

        const QList<TaskWorkspace> read = BoardsModuleStorage::read(root.path());
        QCOMPARE(idsInOrder(read), idsInOrder(spaces));
        QCOMPARE(read, spaces);
        TempRoot fresh;
        BoardsModuleStorage::write(fresh.path(), spaces);
        QMap<QString, QByteArray> tree = treeOf(root.path());
        // In the unreadable rows a copy of the spoilt file may stay beside the new one. A newly
        // written tree has no such copies, so they are taken out before the comparison.
        tree.removeIf([](const auto& entry) { return entry.key().contains(QStringLiteral(".broken-")); });
        QCOMPARE(tree, treeOf(fresh.path()));
    }

    // Folders another program adds while the workspace is open (a task, a board, a whole space)
    // are not the write's to delete: the state does not know them yet, the next read shows them.
    // What the program itself removed still goes, with or without a changed tree.
    void foldersAddedByAnotherProgramSurviveAWrite() {
        TempRoot root;
        BoardsTreeMemory memory;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(BoardsModuleStorage::read(root.path(), std::nullopt, &memory), spaces);

        // The other program: the same tree with one more task, board and space.
        TempRoot peer;
        QList<TaskWorkspace> peerSpaces = spaces;
        peerSpaces[0].boards[0].tasks.append(makeTask("t-peer", "By hand"));
        peerSpaces[0].boards.append(makeBoard("b-peer", "手建", {makeTask("t-peer-2", "Inside")}));
        peerSpaces.append(makeSpace("ws-peer", "外来", {makeBoard("b-peer-2", "板", {})}));
        BoardsModuleStorage::write(peer.path(), peerSpaces);
        // Only the added folders are copied and not the order files above them. The root's own
        // order lists therefore do not name the new items, as when someone drops folders in by
        // hand.
        for (const QString& dir : {QStringLiteral("boards/工作/计划/By hand"), QStringLiteral("boards/工作/手建"),
                                   QStringLiteral("boards/外来")}) {
            QVERIFY(QDir().mkpath(root.file(dir)));
            QDirIterator it(peer.file(dir), QDir::Files, QDirIterator::Subdirectories);
            while (it.hasNext()) {
                const QString from = it.next();
                // The path relative to the peer's root is used for both sides, so the file lands
                // at the same place under the other root.
                const QString relative = QDir(peer.path()).relativeFilePath(from);
                root.write(relative, peer.read(relative));
            }
        }

        // The program saves a change of its own, and removes a task of its own.
        spaces[0].boards[1].tasks[0].description = QStringLiteral("edited in the program");
        // Clearing the list is a removal the program itself made. The write has to tell the
        // missing t-4, which it knew, from t-peer, which it never knew.
        spaces[1].boards[0].tasks.clear();
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QVERIFY(root.exists("boards/工作/计划/By hand/content.txt"));
        QVERIFY(root.exists("boards/工作/手建/Inside/meta.json"));
        QVERIFY(root.exists("boards/外来/板/meta.json"));
        QVERIFY(!root.exists("boards/个人/杂项/Gym"));

        const QList<TaskWorkspace> read = BoardsModuleStorage::read(root.path());
        QStringList ids;
        for (const TaskWorkspace& space : read) {
            ids << space.id;
            for (const TaskBoard& board : space.boards) {
                ids << board.id << idsOf(board.tasks);
            }
        }
        for (const char* id : {"t-peer", "b-peer", "t-peer-2", "ws-peer", "b-peer-2"}) {
            QVERIFY2(ids.contains(QString::fromLatin1(id)), id);
        }
        QVERIFY(!ids.contains(QStringLiteral("t-4")));
        // b-2 is still at index 1: the board added from outside is not named in the order list and
        // so comes after those that are.
        QCOMPARE(read[0].boards[1].tasks[0].description, QStringLiteral("edited in the program"));
    }

    // A content.txt cut short before its description (a full disk, a copy stopped half way) reads
    // with defaults for what is missing, is named among what the read could not use with the copy
    // kept of it, and stays byte for byte through every write until the task is changed.
    void cutContentIsKeptUntilTheTaskChanges_data() {
        QTest::addColumn<QByteArray>("cutBefore");
        // Each text marks where the cut falls, just before its first byte. Here that leaves
        // "urgency: lo". The second row ends after the whole word "low", and the third leaves
        // "color: #E78B".
        QTest::newRow("inside the urgency line") << QByteArray("w\ndue:");
        QTest::newRow("before the due line") << QByteArray("\ndue:");
        QTest::newRow("inside the colour") << QByteArray("7D\n---");
    }

    void cutContentIsKeptUntilTheTaskChanges() {
        QFETCH(QByteArray, cutBefore);
        TempRoot root;
        QList<TaskWorkspace> spaces = sampleSpaces();
        // The due date and the colour are set so that the lines the cuts fall into or before have
        // known values. The third row searches for the "7D" of this colour.
        spaces[0].boards[0].tasks[0].due = QStringLiteral("2024-09-01");
        spaces[0].boards[0].tasks[0].colorHex = QStringLiteral("#E78B7D");
        BoardsModuleStorage::write(root.path(), spaces);
        const QString file = QStringLiteral("boards/工作/计划/Plan/content.txt");
        const QByteArray whole = root.read(file);
        // Without a match there would be no position to cut at, and the row would no longer test
        // the case its name gives.
        QVERIFY(whole.contains(cutBefore));
        const QByteArray cut = whole.left(whole.indexOf(cutBefore));
        root.write(file, cut);

        BoardsTreeMemory memory;
        QStringList skipped;
        QList<TaskWorkspace> read = BoardsModuleStorage::read(root.path(), std::nullopt, &memory, &skipped);
        // The task still counts, with defaults for what is missing. This is unlike a member of the
        // wrong type, which leaves the whole item out.
        QCOMPARE(read[0].boards[0].tasks.size(), 2);
        const QStringList copies = filesIn(root.file("boards/工作/计划/Plan")).filter(".broken-");
        QCOMPARE(copies.size(), 1);
        QCOMPARE(root.read("boards/工作/计划/Plan/" + copies.first()), cut);
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().startsWith(file + QStringLiteral(": ")), qPrintable(skipped.first()));
        // The entry ends with the name of the copy, so a user can be told where the kept bytes
        // are.
        QVERIFY2(skipped.first().endsWith(copies.first()), qPrintable(skipped.first()));

        read[1].boards[0].tasks[0].description = QStringLiteral("another task changes");
        BoardsModuleStorage::write(root.path(), read, &memory);
        // The cut file has to survive on each route: a memory from the first read, no memory, and
        // a memory filled by a second read.
        BoardsModuleStorage::write(root.path(), read);  // from a scan
        BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
        BoardsModuleStorage::write(root.path(), read, &memory);
        QCOMPARE(root.read(file), cut);

        read[0].boards[0].tasks[0].description = QStringLiteral("changed by the user");
        BoardsModuleStorage::write(root.path(), read, &memory);
        QCOMPARE(root.read(file), BoardsModuleStorage::buildTaskContent(read[0].boards[0].tasks[0]).toUtf8());
        // Rewriting the file leaves the earlier copy alone, so the cut text is still there after
        // the change.
        QCOMPARE(root.read("boards/工作/计划/Plan/" + copies.first()), cut);
    }

    // Only a file of the program's form (title, status and priority lines first) that lacks a
    // later header line, or ends inside the colour, is taken for one cut short.
    void cutContentIsTheProgramsFormOnly_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("cut");
        const QByteArray whole = "title: Plan\nstatus: planned\npriority: medium\nimportance: high\nurgency: low\n"
                                 "due: \ncolor: #6F95E8\n---\nbody";
        QTest::newRow("whole") << whole << false;
        // The first three header lines in the program's order are enough to recognise its form,
        // and the later ones are missing: cut. Two lines, as in the next row, are not enough and
        // pass for a short file made by hand.
        QTest::newRow("three lines") << QByteArray("title: Plan\nstatus: planned\npriority: medium") << true;
        QTest::newRow("two lines") << QByteArray("title: Plan\nstatus: planned") << false;
        QTest::newRow("hand order") << QByteArray("title: Plan\npriority: medium\nstatus: planned") << false;
        QTest::newRow("crlf lines") << QByteArray("title: Plan\r\nstatus: planned\r\npriority: medium\r\n") << true;
        // All the header lines are there, but the colour has three digits where the program writes
        // six, so the file counts as cut inside it.
        QTest::newRow("short colour") << QByteArray(whole).replace("#6F95E8", "#6F9") << true;
        QTest::newRow("blank line first") << QByteArray("title: Plan\n\nstatus: planned\npriority: medium") << false;
    }
    void cutContentIsTheProgramsFormOnly() {
        QFETCH(QByteArray, content);
        QFETCH(bool, cut);
        TempRoot root;
        BoardsModuleStorage::write(root.path(), sampleSpaces());
        root.write(QStringLiteral("boards/工作/计划/Plan/content.txt"), content);
        QStringList skipped;
        BoardsModuleStorage::read(root.path(), std::nullopt, nullptr, &skipped);
        // A file taken for cut gives one report and one copy. Any other one gives neither, even if
        // header lines are missing.
        QCOMPARE(skipped.size(), cut ? 1 : 0);
        QCOMPARE(filesIn(root.file("boards/工作/计划/Plan")).filter(".broken-").size(), cut ? 1 : 0);
    }

    // Hand edits to two tasks (one on the board of the task the program changes, one on another
    // board) while the program holds the tree: writing a change of a third task leaves both files
    // as they are, however the write learns of them (a memory from a read, from its own writes),
    // and reports each as it now reads; writes of the same list before the state takes them in
    // leave them too. A task changed on both sides keeps the file, and the list's version in a
    // conflict copy beside it, which the next write of the list holding both takes as it is.
    void handEditsAreNeverWrittenOver_data() {
        QTest::addColumn<bool>("written");
        QTest::newRow("memory from a read") << false;
        QTest::newRow("memory from writes") << true;
    }

    void handEditsAreNeverWrittenOver() {
        QFETCH(bool, written);
        TempRoot root;
        QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsModuleStorage::write(root.path(), spaces);
        BoardsTreeMemory memory;
        if (written) {
            BoardsModuleStorage::write(root.path(), spaces, &memory);
            // Changes t-4 and then puts it back, so the memory has gone through several writes and
            // must hold the latest bytes of Gym, not those of the change in between.
            QList<TaskWorkspace> changed = spaces;
            changed[1].boards[0].tasks[0].description = QStringLiteral("one more write");
            BoardsModuleStorage::write(root.path(), changed, &memory);
            BoardsModuleStorage::write(root.path(), spaces, &memory);
        } else {
            QCOMPARE(BoardsModuleStorage::read(root.path(), std::nullopt, &memory), spaces);
        }

        TaskItem review = spaces[0].boards[0].tasks[1];
        review.description = QStringLiteral("edited by hand");
        review.priority = QStringLiteral("high");
        TaskItem gym = spaces[1].boards[0].tasks[0];
        gym.due = QStringLiteral("2024-07-01");
        const QByteArray reviewBytes = BoardsModuleStorage::buildTaskContent(review).toUtf8();
        // Saved with "\r\n" line ends, as some editors do. The record read from it equals `gym`,
        // but the bytes differ from the storage's own form and still have to stay.
        const QByteArray gymBytes = BoardsModuleStorage::buildTaskContent(gym).toUtf8().replace("\n", "\r\n");
        root.write("boards/工作/计划/Review/content.txt", reviewBytes);
        root.write("boards/个人/杂项/Gym/content.txt", gymBytes);

        spaces[0].boards[0].tasks[0].completed = true;  // Plan ticked in the program
        spaces[0].boards[0].tasks[0].status = QStringLiteral("done");
        // The second round writes the same list, in which t-2 and t-4 still have their old values.
        // The files must stay all the same, and nothing is reported a second time.
        for (int again = 0; again < 2; ++again) {
            BoardsModuleStorage::write(root.path(), spaces, &memory);
            QCOMPARE(root.read("boards/工作/计划/Review/content.txt"), reviewBytes);
            QCOMPARE(root.read("boards/个人/杂项/Gym/content.txt"), gymBytes);
            QVERIFY(root.read("boards/工作/计划/Plan/content.txt").contains("status: done"));
            const QList<BoardsTaskChangedOnDisk> found = BoardsModuleStorage::takeTasksChangedOnDisk(memory);
            if (again) {
                QVERIFY(found.isEmpty());
                continue;
            }
            QCOMPARE(found.size(), 2);
            QCOMPARE(found[0].boardId, QStringLiteral("b-1"));
            QCOMPARE(found[0].disk, review);
            // The report carries both versions: `disk` is what the file says now and `program`
            // what the list held. No copy is made, since the program had not changed this task.
            QCOMPARE(found[0].program, spaces[0].boards[0].tasks[1]);
            QVERIFY(!found[0].copy);
            QCOMPARE(found[1].boardId, QStringLiteral("b-3"));
            QCOMPARE(found[1].disk, gym);
            QVERIFY(!found[1].copy);
        }
        // Takes the edits into the list, as the reports make possible. From here on the list and
        // the disk agree again.
        spaces[0].boards[0].tasks[1] = review;
        spaces[1].boards[0].tasks[0] = gym;
        QCOMPARE(BoardsModuleStorage::read(root.path()), spaces);

        // Both sides change Plan: the file stays, the program's version goes beside it.
        TaskItem plan = spaces[0].boards[0].tasks[0];
        plan.description = QStringLiteral("the other side");
        const QByteArray planBytes = BoardsModuleStorage::buildTaskContent(plan).toUtf8();
        root.write("boards/工作/计划/Plan/content.txt", planBytes);
        // Differs both from the last common version and from the file, and that is what makes it a
        // conflict.
        spaces[0].boards[0].tasks[0].description = QStringLiteral("this side");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(root.read("boards/工作/计划/Plan/content.txt"), planBytes);
        const QList<BoardsTaskChangedOnDisk> found = BoardsModuleStorage::takeTasksChangedOnDisk(memory);
        QCOMPARE(found.size(), 1);
        QCOMPARE(found[0].disk, plan);
        QVERIFY(found[0].copy);
        TaskItem copy = spaces[0].boards[0].tasks[0];
        // The new id cannot be known beforehand, so it is taken from the report. Everything else
        // in the copy must equal the program's version, apart from the title.
        copy.id = found[0].copy->id;
        copy.title = QStringLiteral("Plan (冲突副本)");
        QCOMPARE(*found[0].copy, copy);
        QVERIFY(copy.id.startsWith(QStringLiteral("task-")));
        QCOMPARE(root.read("boards/工作/计划/Plan (冲突副本)/content.txt"),
                 BoardsModuleStorage::buildTaskContent(copy).toUtf8());

        // The list now holds the disk version under the old id and the program's version as a task
        // of its own right after it.
        spaces[0].boards[0].tasks[0] = plan;
        spaces[0].boards[0].tasks.insert(1, copy);
        const QMap<QString, QByteArray> before = treeOf(root.path());
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QMap<QString, QByteArray> after = treeOf(root.path());
        // The order file of the board is the only one that may change, because it has to name the
        // copy. It is taken out of both maps, and all the rest must be the same bytes as before.
        QVERIFY(after.value("boards/工作/计划/meta.json") != before.value("boards/工作/计划/meta.json"));
        after.remove("boards/工作/计划/meta.json");
        QMap<QString, QByteArray> unchanged = before;
        unchanged.remove("boards/工作/计划/meta.json");
        QCOMPARE(after, unchanged);
        QCOMPARE(BoardsModuleStorage::read(root.path()), spaces);
    }

    // A memory meets only the root it was filled for: used for another root, it is not trusted,
    // and that root's tree is compared with the files like one without a memory.
    void memoryOfAnotherRootIsNotTrusted() {
        TempRoot first;
        TempRoot second;
        const QList<TaskWorkspace> spaces = sampleSpaces();
        BoardsTreeMemory memory;
        BoardsModuleStorage::write(first.path(), spaces, &memory);
        BoardsModuleStorage::write(second.path(), spaces);
        // Made in the second root, while the memory has so far only been used with the first.
        second.write("boards/个人/杂项/Gym/content.txt", "by hand");
        BoardsModuleStorage::write(second.path(), spaces, &memory);
        const QByteArray written = BoardsModuleStorage::buildTaskContent(spaces[1].boards[0].tasks[0]).toUtf8();
        // The hand edit is overwritten. Without a memory of this root the write cannot tell an
        // edit from an old file, so the list wins, unlike in the tests where the memory fits the
        // root.
        QCOMPARE(second.read("boards/个人/杂项/Gym/content.txt"), written);

        // It now holds the second root's tree, and the first root's write does not take it for its own.
        first.write("boards/个人/杂项/Gym/content.txt", "by hand");
        BoardsModuleStorage::write(first.path(), spaces, &memory);
        QCOMPARE(first.read("boards/个人/杂项/Gym/content.txt"), written);
    }

private:
    // Works for spaces, boards and tasks alike, since it needs only an `id` member. It stands
    // under plain `private` because QtTest runs each private slot as a test of its own.
    template <typename Record>
    static QStringList idsOf(const QList<Record>& records) {
        QStringList ids;
        for (const Record& record : records) {
            ids.append(record.id);
        }
        return ids;
    }
};

// Makes a main() with a QCoreApplication, so the tests run without a display. The .moc file is
// included after it because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestBoardsStorage)
#include "test_boards_storage.moc"
