#include "features/schedule/infrastructure/schedule_storage.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/boards/infrastructure/boards_storage.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "support/crash_injection.h"
#include "support/task_builders.h"
#include "support/temp_root.h"

#include <QtTest>

using namespace vantory;
using vantory::test::KillSteps;
using vantory::test::makeBoard;
using vantory::test::makeSpace;
using vantory::test::TempRoot;
using vantory::test::treeHash;

namespace {

using Spaces = QList<TaskWorkspace>;

// Created times differ per task, so a task read back in another's place never compares equal.
TaskItem makeTask(const QString& id, const QString& title, const QString& description = {}) {
    TaskItem task = vantory::test::makeTask(id, title, description);
    task.completed.reset();
    task.createdAt = QStringLiteral("2024-05-06 10:00:00.000 ") + id;
    return task;
}

Spaces baseSpaces() {
    return {makeSpace("ws-1", "Work",
                      {makeBoard("b-1", "Plan", {makeTask("t-1", "Draft", "first"), makeTask("t-2", "Review")}),
                       makeBoard("b-2", "Archive", {makeTask("t-3", "Old", "kept")})}),
            makeSpace("ws-2", "Home", {makeBoard("b-3", "Misc", {makeTask("t-4", "Gym")})})};
}

// A read with no memory of the tree, as at a start.
Spaces readFresh(const QString& root, BoardsTreeMemory* memory = nullptr) {
    return BoardsModuleStorage::read(root, std::nullopt, memory);
}

// Every task by id with the number of times it was read.
struct TaskCount {
    TaskItem task;
    int count = 0;
};
QHash<QString, TaskCount> tasksById(const Spaces& spaces) {
    QHash<QString, TaskCount> out;
    for (const TaskWorkspace& space : spaces) {
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                out[task.id].task = task;
                ++out[task.id].count;
            }
        }
    }
    return out;
}

QStringList allIds(const Spaces& spaces) {
    QStringList ids;
    for (const TaskWorkspace& space : spaces) {
        ids.append(space.id);
        for (const TaskBoard& board : space.boards) {
            ids.append(board.id);
        }
    }
    return ids;
}

bool sameContent(const TaskItem& a, const TaskItem& b) {
    return a.title == b.title && a.description == b.description && a.createdAt == b.createdAt;
}

// Entries that only a kill leaves behind.
QStringList leftovers(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString name = QFileInfo(it.next()).fileName();
        if (name.startsWith(QLatin1String(".deleting-")) || name.startsWith(QLatin1String(".creating-")) ||
            name.endsWith(QLatin1String(".tmp"))) {
            found.append(name);
        }
    }
    return found;
}

}  // namespace

Q_DECLARE_METATYPE(Spaces)

class TestStorageSafety : public QObject {
    Q_OBJECT

private slots:
    // The kills modelled here end the process, not the machine, so the fsyncs that guard
    // against power cuts only cost time; a memory file system keeps the test fast.
    void initTestCase() {
        if (QFileInfo(QStringLiteral("/dev/shm")).isWritable()) {
            qputenv("TMPDIR", "/dev/shm");
        }
    }

    void cleanup() { StorageFs::setOperationHookForTesting(nullptr); }

    // A kill at every step of a write: a fresh load holds every record saved before, each whole
    // and once; records of the new state are whole when they are there; no space or board comes
    // back under a path id; what the kill left behind is gone after the load.
    void killAtAnyStepKeepsEveryRecord_data() {
        QTest::addColumn<Spaces>("before");
        QTest::addColumn<Spaces>("after");
        const Spaces base = baseSpaces();

        Spaces edited = base;
        edited[0].boards[0].tasks[0].title = QStringLiteral("Draft v2");
        edited[0].boards[0].tasks[0].description = QStringLiteral("second");
        QTest::newRow("edit and rename") << base << edited;

        Spaces created = base;
        created[1].boards.append(makeBoard("b-4", "New board", {makeTask("t-5", "Fresh", "new")}));
        created[1].boardColumns.append(QStringList{"b-4"});
        created.append(makeSpace("ws-3", "Third", {makeBoard("b-5", "Inbox", {makeTask("t-6", "Six")})}));
        QTest::newRow("create") << base << created;

        Spaces taskMoved = base;
        taskMoved[1].boards[0].tasks.prepend(taskMoved[0].boards[0].tasks.takeAt(0));
        QTest::newRow("move task to another space's board") << base << taskMoved;

        Spaces boardMoved = base;
        boardMoved[1].boards.append(boardMoved[0].boards.takeAt(1));
        boardMoved[0].boardColumns = {{"b-1"}};
        boardMoved[1].boardColumns = {{"b-3"}, {"b-2"}};
        QTest::newRow("move board to another space") << base << boardMoved;

        Spaces deleted = base;
        deleted.removeAt(1);
        deleted[0].boards[0].tasks.removeAt(1);
        QTest::newRow("delete space and task") << base << deleted;

        QTest::newRow("first write") << Spaces() << base;
    }

    void killAtAnyStepKeepsEveryRecord() {
        QFETCH(Spaces, before);
        QFETCH(Spaces, after);
        const QHash<QString, TaskCount> saved = tasksById(before);
        const QHash<QString, TaskCount> wanted = tasksById(after);
        const QStringList knownIds = allIds(before) + allIds(after);

        KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            if (!before.isEmpty()) {
                BoardsModuleStorage::write(root.path(), before);
            }
            const bool finished = !steps.kill([&] {
                BoardsTreeMemory memory;
                if (!before.isEmpty()) {
                    BoardsModuleStorage::read(root.path(), std::nullopt, &memory);
                }
                BoardsModuleStorage::write(root.path(), after, &memory);
            });

            const Spaces loaded = readFresh(root.path());
            const QHash<QString, TaskCount> found = tasksById(loaded);
            for (auto it = saved.cbegin(); it != saved.cend(); ++it) {
                const bool mayGo = !wanted.contains(it.key());
                QVERIFY2(found.value(it.key()).count == 1 || (mayGo && !found.contains(it.key())),
                         qPrintable(QStringLiteral("step %1: %2 read %3 times")
                                        .arg(step)
                                        .arg(it.key())
                                        .arg(found.value(it.key()).count)));
            }
            for (auto it = found.cbegin(); it != found.cend(); ++it) {
                QVERIFY2(it->count == 1, qPrintable(QStringLiteral("step %1: %2 twice").arg(step).arg(it.key())));
                const bool whole = (saved.contains(it.key()) && sameContent(it->task, saved.value(it.key()).task)) ||
                                   (wanted.contains(it.key()) && sameContent(it->task, wanted.value(it.key()).task));
                QVERIFY2(whole, qPrintable(QStringLiteral("step %1: %2 not whole").arg(step).arg(it.key())));
            }
            for (const QString& id : allIds(loaded)) {
                QVERIFY2(knownIds.contains(id), qPrintable(QStringLiteral("step %1: stray id %2").arg(step).arg(id)));
            }
            QCOMPARE(leftovers(root.file(QStringLiteral("boards"))), QStringList());
            if (finished) {
                QCOMPARE(tasksById(loaded).keys().size(), wanted.size());
            }
        }
        QVERIFY(steps.finished());
        QVERIFY(steps.kills() > 1);
    }

    // A link anywhere in the tree is neither read nor written, renamed or deleted through; the
    // folder it points at keeps every byte, whatever the program writes.
    void symlinksAreNotFollowed_data() {
        QTest::addColumn<QString>("link");    // where the link is made, relative to boards/
        QTest::addColumn<QString>("target");  // "outside" or a path relative to the link's folder
        QTest::addColumn<bool>("afterLoad");  // made after the tree was read, not before
        QTest::newRow("space") << "Linked" << "outside" << false;
        QTest::newRow("board") << "Work/Linked" << "outside" << false;
        QTest::newRow("task") << "Work/Plan/Linked" << "outside" << false;
        QTest::newRow("loop") << "loop" << "." << false;
        QTest::newRow("content file") << "Work/Plan/Draft/content.txt" << "outside/content.txt" << false;
        QTest::newRow("meta file") << "Work/Archive/meta.json" << "outside/meta.json" << false;
        QTest::newRow("board swapped after load") << "Work/Archive" << "outside" << true;
    }

    void symlinksAreNotFollowed() {
        QFETCH(QString, link);
        QFETCH(QString, target);
        QFETCH(bool, afterLoad);
        TempRoot root;
        TempRoot outside;
        // The outside folder looks like a space, a board and a task, so that following it would
        // read and write it.
        outside.write(QStringLiteral("meta.json"), R"({"id": "outside", "name": "Outside", "taskOrder": []})");
        outside.write(QStringLiteral("content.txt"), "title: Outside\nstatus: planned");
        outside.write(QStringLiteral("Inner/meta.json"), R"({"id": "inner"})");
        outside.write(QStringLiteral("Inner/content.txt"), "title: Inner");
        outside.write(QStringLiteral("Inner/Deep/meta.json"), R"({"id": "deep"})");
        const QByteArray hash = treeHash(outside.path());

        BoardsModuleStorage::write(root.path(), baseSpaces());
        const QString linkPath = root.file(QStringLiteral("boards/") + link);
        const QString targetPath = target == QLatin1String("outside") ? outside.path()
                                   : target.startsWith(QLatin1String("outside/"))
                                       ? outside.file(target.mid(8))
                                       : target;
        auto makeLink = [&] {
            QFileInfo existing(linkPath);
            if (existing.isDir()) {
                QVERIFY(QDir(linkPath).removeRecursively());
            } else if (existing.exists()) {
                QVERIFY(QFile::remove(linkPath));
            }
            QVERIFY(QFile::link(targetPath, linkPath));
        };
        if (!afterLoad) {
            makeLink();
        }
        BoardsTreeMemory memory;
        const Spaces loaded = readFresh(root.path(), &memory);
        for (const QString& id : allIds(loaded)) {
            QVERIFY2(id != QLatin1String("outside") && id != QLatin1String("inner"), qPrintable(id));
        }
        if (afterLoad) {
            makeLink();
        }
        // Edit everything, then delete everything.
        Spaces edited = baseSpaces();
        for (TaskWorkspace& space : edited) {
            space.name += QStringLiteral(" x");
            for (TaskBoard& board : space.boards) {
                board.name += QStringLiteral(" x");
                for (TaskItem& task : board.tasks) {
                    task.title += QStringLiteral(" x");
                }
            }
        }
        BoardsModuleStorage::write(root.path(), edited, &memory);
        BoardsModuleStorage::write(root.path(), {}, &memory);
        readFresh(root.path());
        QCOMPARE(treeHash(outside.path()), hash);
    }

    // Titles that equal a name the storage uses, or that it hides, still give a folder that is
    // read back as that record, and the record keeps its title.
    void hostileNamesGetSafeFolders_data() {
        QTest::addColumn<QString>("title");
        for (const char* title : {"meta.json", "content.txt", "META.JSON", ".trash", "notes.tmp", "a.1734567890123456.tmp",
                                  "meta.json.broken-20240101-101010", ".deleting-1-x", ".creating-1-x", ".hidden", "..",
                                  "a.excalidraw.meta.json"}) {
            QTest::newRow(title) << QString::fromUtf8(title);
        }
        QTest::newRow("C1 control") << QStringLiteral("a\u0085b\u009Fc");
        QTest::newRow("format characters") << QStringLiteral("a\u200Bb\u202Ec\uFEFF");
    }

    void hostileNamesGetSafeFolders() {
        QFETCH(QString, title);
        const QString folder = StorageFs::sanitizeFileSystemName(title);
        QVERIFY2(!StorageFs::isReservedName(folder), qPrintable(folder));
        for (const QChar c : folder) {
            QVERIFY2(c.category() != QChar::Other_Format && c.category() != QChar::Other_Control, qPrintable(folder));
        }

        TempRoot root;
        const Spaces spaces = {makeSpace("ws", title, {makeBoard("b", title, {makeTask("t", title, "body")})})};
        BoardsTreeMemory memory;
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        const Spaces loaded = readFresh(root.path());
        QCOMPARE(loaded.size(), 1);
        QCOMPARE(loaded[0].id, QStringLiteral("ws"));
        QCOMPARE(loaded[0].boards.size(), 1);
        QCOMPARE(loaded[0].boards[0].tasks.size(), 1);
        QCOMPARE(loaded[0].boards[0].tasks[0].description, QStringLiteral("body"));
        QCOMPARE(loaded[0].name, title.trimmed());
    }

    // What a write skips as unchanged is checked against the disk, whether the storage remembers
    // the tree from a read or from its own writes (then it looks only where its watch saw
    // something happen): deleted and renamed folders are put right, a task file edited by hand is
    // left as it is.
    void handEditsArePutRight_data() {
        QTest::addColumn<QString>("edit");
        QTest::addColumn<bool>("written");
        for (const bool written : {false, true}) {
            const char* after = written ? ", after writes" : ", after a read";
            QTest::addRow("task folder deleted%s", after) << "delete" << written;
            QTest::addRow("content edited, same size%s", after) << "content" << written;
            QTest::addRow("task folder renamed, then edited in the program%s", after) << "rename" << written;
            QTest::addRow("board folder deleted%s", after) << "board" << written;
            QTest::addRow("meta touched%s", after) << "touch" << written;
        }
    }

    void handEditsArePutRight() {
        QFETCH(QString, edit);
        QFETCH(bool, written);
        TempRoot root;
        Spaces spaces = baseSpaces();
        BoardsModuleStorage::write(root.path(), spaces);
        BoardsTreeMemory memory;
        BoardsModuleStorage::read(root.path(), std::nullopt, &memory);  // the memory now holds the tree
        if (written) {
            Spaces changed = spaces;
            changed[0].boards[0].tasks[1].description = QStringLiteral("one more write");
            BoardsModuleStorage::write(root.path(), changed, &memory);
            BoardsModuleStorage::write(root.path(), spaces, &memory);
        }
        const QString task = root.file(QStringLiteral("boards/Work/Plan/Draft"));
        if (edit == QLatin1String("delete")) {
            QVERIFY(QDir(task).removeRecursively());
        } else if (edit == QLatin1String("content")) {
            QByteArray bytes = root.read(QStringLiteral("boards/Work/Plan/Draft/content.txt"));
            bytes.replace("first", "FIRST");
            root.write(QStringLiteral("boards/Work/Plan/Draft/content.txt"), bytes);
        } else if (edit == QLatin1String("rename")) {
            QVERIFY(QDir().rename(task, root.file(QStringLiteral("boards/Work/Plan/Renamed by hand"))));
            spaces[0].boards[0].tasks[0].description = QStringLiteral("edited");
        } else if (edit == QLatin1String("touch")) {
            // Same bytes, new time: not an edit, but what was written is no longer known to be there.
            QFile meta(root.file(QStringLiteral("boards/Work/Plan/Review/meta.json")));
            QVERIFY(meta.open(QIODevice::ReadWrite));
            QVERIFY(meta.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
            meta.close();
            root.write(QStringLiteral("boards/Work/Plan/Review/content.txt"), "title: Review\nstatus: done");
        } else {
            QVERIFY(QDir(root.file(QStringLiteral("boards/Work/Archive"))).removeRecursively());
        }
        // A file edited by hand stays, byte for byte, in the tree the write is compared with.
        QString handFile;
        if (edit == QLatin1String("content")) {
            handFile = QStringLiteral("boards/Work/Plan/Draft/content.txt");
        } else if (edit == QLatin1String("touch")) {
            handFile = QStringLiteral("boards/Work/Plan/Review/content.txt");
        }
        const QByteArray handBytes = handFile.isEmpty() ? QByteArray() : root.read(handFile);
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        TempRoot expected;
        BoardsModuleStorage::write(expected.path(), spaces);
        if (!handFile.isEmpty()) {
            QCOMPARE(root.read(handFile), handBytes);
            expected.write(handFile, handBytes);
        }
        QCOMPARE(QDir(root.file(QStringLiteral("boards/Work/Plan")))
                     .entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name),
                 (QStringList{"Draft", "Review"}));
        const Spaces loaded = readFresh(root.path());
        QCOMPARE(QString::fromStdString(encodePrettyJson(jsonRecordList(loaded))),
                 QString::fromStdString(encodePrettyJson(jsonRecordList(readFresh(expected.path())))));
    }

    // A task file that is not UTF-8 is read with replacement characters but stays as it is,
    // folder name included, until the task is changed.
    void fallbackReadIsNotWrittenBack() {
        TempRoot root;
        Spaces spaces = baseSpaces();
        BoardsModuleStorage::write(root.path(), spaces);
        const QByteArray broken = "title: Dr\xff\xfe" "aft\nstatus: todo\n---\nfirst \xc3";
        root.write(QStringLiteral("boards/Work/Plan/Draft/content.txt"), broken);
        BoardsTreeMemory memory;
        Spaces loaded = readFresh(root.path(), &memory);
        BoardsModuleStorage::write(root.path(), loaded, &memory);
        BoardsModuleStorage::write(root.path(), loaded);  // from a scan
        QCOMPARE(root.read(QStringLiteral("boards/Work/Plan/Draft/content.txt")), broken);

        loaded[0].boards[0].tasks[0].title = QStringLiteral("Draft");
        BoardsModuleStorage::write(root.path(), loaded, &memory);
        QVERIFY(QFileInfo::exists(root.file(QStringLiteral("boards/Work/Plan/Draft/content.txt"))));
        QVERIFY(root.read(QStringLiteral("boards/Work/Plan/Draft/content.txt")).startsWith("title: Draft\n"));
    }

    // A read error names the file, relative to the data root; the item is skipped, not the tree.
    void readErrorsNameTheFile() {
        TempRoot root;
        BoardsModuleStorage::write(root.path(), baseSpaces());
        root.write(QStringLiteral("boards/Work/Archive/Old/meta.json"), R"({"id": 7})");
        QStringList skipped;
        const Spaces loaded = BoardsModuleStorage::read(root.path(), std::nullopt, nullptr, &skipped);
        QCOMPARE(skipped.size(), 1);
        QVERIFY2(skipped.first().startsWith(QStringLiteral("boards/Work/Archive/Old/meta.json: ")),
                 qPrintable(skipped.first()));
        QVERIFY(!loaded.isEmpty());
    }

    // JSON nested deeper than the limit reads as unreadable, in every reader, without a crash.
    void deepNestingIsRefused() {
        const std::string deep = std::string(100000, '[') + std::string(100000, ']');
        QVERIFY(!tryParseJson(deep));
        QVERIFY(tryParseJson(std::string(200, '[') + std::string(200, ']')));
        // Brackets inside texts do not count.
        QVERIFY(tryParseJson("[\"[[[[\", \"\\\"[[[\"]"));

        TempRoot root;
        root.write(QStringLiteral("schedule/categories.json"), QByteArray::fromStdString(deep));
        ScheduleModuleStorage::readCategories(root.path(), {QStringLiteral("工作")});
        QVERIFY(!QDir(root.file(QStringLiteral("schedule"))).entryList({"categories.json.broken-*"}).isEmpty());

        root.write(QStringLiteral("canvases/Space/meta.json"), R"({"id": "cs"})");
        root.write(QStringLiteral("canvases/Space/deep.excalidraw"),
                   QByteArray::fromStdString("{\"elements\": " + deep + "}"));
        const QList<CanvasWorkspace> canvases = CanvasesModuleStorage::read(root.path());
        QCOMPARE(canvases.size(), 1);
        QCOMPARE(canvases[0].canvases.size(), 1);
    }

    // A write of what is already there changes nothing on the disk; one task's change touches
    // that task's folder only.
    void writesCostWhatChanged() {
        TempRoot root;
        Spaces spaces = baseSpaces();
        BoardsTreeMemory memory;
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QStringList operations;
        StorageFs::setOperationHookForTesting(
            [&](const char* operation, const QString& path) {
                operations.append(QString::fromLatin1(operation) + QLatin1Char(' ') +
                                  StorageFs::relativePathFromRoot(root.path(), path));
            });
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(operations, QStringList());
        spaces[1].boards[0].tasks[0].description = QStringLiteral("stretch first");
        BoardsModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(operations.size(), 2);  // the temp file, then its rename
        QVERIFY2(operations.last() == QLatin1String("rename boards/Home/Misc/Gym/content.txt"),
                 qPrintable(operations.join(u'\n')));
    }

    // A new space or board is built whole under a hidden name and synced once, after its last
    // file and before the rename that shows it; a single new task keeps its own syncs.
    void newFoldersAreSyncedOnceBeforeTheyShow() {
        TempRoot root;
        QList<QPair<QString, QString>> operations;
        StorageFs::setOperationHookForTesting([&](const char* operation, const QString& path) {
            operations.append({QString::fromLatin1(operation), StorageFs::relativePathFromRoot(root.path(), path)});
        });
        BoardsModuleStorage::write(root.path(), baseSpaces());
        StorageFs::setOperationHookForTesting(nullptr);
        for (const QString space : {QStringLiteral("boards/Work"), QStringLiteral("boards/Home")}) {
            qsizetype shown = -1;
            for (qsizetype i = 0; i < operations.size(); ++i) {
                if (operations.at(i).first == QLatin1String("rename") && operations.at(i).second == space) {
                    shown = i;
                }
            }
            QVERIFY2(shown > 0, qPrintable(space));
            qsizetype lastWrite = -1;
            qsizetype sync = -1;
            for (qsizetype i = 0; i < shown; ++i) {
                const auto& [operation, path] = operations.at(i);
                if (operation == QLatin1String("write") && path.startsWith(QLatin1String("boards/.creating-"))) {
                    lastWrite = i;
                } else if (operation == QLatin1String("syncfs")) {
                    sync = i;
                }
            }
            QVERIFY2(lastWrite >= 0 && sync > lastWrite, qPrintable(space));
        }
        const auto syncs = std::count_if(operations.cbegin(), operations.cend(),
                                         [](const auto& op) { return op.first == QLatin1String("syncfs"); });
        QCOMPARE(syncs, 2);
        const Spaces loaded = readFresh(root.path());
        QCOMPARE(tasksById(loaded).size(), 4);
    }

    // Temp files a kill left behind go at the next load of their folder; other names stay.
    void leftoverTempFilesAreRemoved() {
        TempRoot root;
        BoardsModuleStorage::write(root.path(), baseSpaces());
        root.write(QStringLiteral("boards/Work/Plan/Draft/content.txt.1734567890123456.tmp"), "half");
        root.write(QStringLiteral("boards/Work/meta.json.1734567890123456.tmp"), "half");
        root.write(QStringLiteral("boards/Work/Plan/Draft/notes.tmp"), "mine");
        root.write(QStringLiteral("boards/Work/.deleting-1-Gone/Task/content.txt"), "title: Gone");
        readFresh(root.path());
        QCOMPARE(leftovers(root.file(QStringLiteral("boards"))), QStringList{"notes.tmp"});
    }
};

QTEST_GUILESS_MAIN(TestStorageSafety)
#include "test_storage_safety.moc"
