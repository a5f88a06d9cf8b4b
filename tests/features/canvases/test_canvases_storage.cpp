/*
 * Runs the canvases storage against real temporary folders and checks both what a fresh read
 * returns and what lies on disk. A typical test writes a list of spaces, changes the records or
 * the files behind the storage's back, writes or reads again, then compares lists, bytes, stamps
 * or side files with what is expected. The helpers at the top build records and take snapshots of
 * a tree as sorted maps, so that two trees or two moments compare with one equality. The tests
 * named for a kill repeat one change with an interruption at a later step each round, until a
 * round runs through. State lives in a folder made per test, except for the fixed clock, which is
 * put back after each test.
 */
#include "workspace/workspace_seed.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "support/crash_injection.h"
#include "support/temp_root.h"

#include <QtTest>

#include <algorithm>
#include <functional>

#include <fcntl.h>
#include <sys/stat.h>

using namespace vantory;
using vantory::test::TempRoot;
using vantory::test::KillSteps;
using vantory::test::treeHash;

namespace {

Json parse(const QByteArray& text) { return Json::parse(text.toStdString()); }
Json fileJson(const TempRoot& root, const QString& relative) { return parse(root.read(relative)); }

// Keeps list order and repeats, because the tests compare it with canvasOrder and space() derives
// canvasOrder from it.
QStringList idsOf(const QList<CanvasFile>& canvases) {
    QStringList ids;
    for (const CanvasFile& c : canvases) {
        ids.append(c.id);
    }
    return ids;
}

QStringList namesOf(const QList<CanvasFile>& canvases) {
    QStringList names;
    for (const CanvasFile& c : canvases) {
        names.append(c.name);
    }
    return names;
}

QStringList spaceIdsOf(const QList<CanvasWorkspace>& spaces) {
    QStringList ids;
    for (const CanvasWorkspace& s : spaces) {
        ids.append(s.id);
    }
    return ids;
}

// Every file below dir with its modification time, by path relative to dir.
QMap<QString, QDateTime> filesBelow(const QString& dir) {
    // A QMap sorts by key, so two snapshots compare equal whatever order the directory iterator
    // happened to give the files in.
    QMap<QString, QDateTime> files;
    // Hidden files are listed too, so a leftover whose name starts with a dot shows up in a
    // comparison. Folders are not listed, so an empty one goes unseen here; stampsBelow covers
    // folders.
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(dir).relativeFilePath(path), QFileInfo(path).fileTime(QFileDevice::FileModificationTime));
    }
    return files;
}

// Sets each file's modification time far into the past. A rewrite soon after the first write could
// otherwise land on the same time and pass for no write; from 2020 any rewrite stands out.
void ageFilesBelow(const QString& dir) {
    // keys() returns a list of its own, so the loop does not depend on the temporary map that
    // filesBelow hands back.
    for (const QString& relative : filesBelow(dir).keys()) {
        QFile f(QDir(dir).filePath(relative));
        // A failing QVERIFY returns from this helper alone. The test is marked as failed, but the
        // caller goes on with its next line.
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(0, 0), Qt::UTC), QFileDevice::FileModificationTime));
    }
}

// Returns bare file names, not paths, so callers join them to the folder again. The file name
// becomes part of a wildcard pattern, which holds as long as the names passed in have no *, ? or
// brackets.
QStringList brokenCopiesOf(const QString& path) {
    const QFileInfo info(path);
    return info.dir().entryList({info.fileName() + ".broken-*"}, QDir::Files);
}

// A record as the program would hold it before its first save: no relativePath or fileName is set,
// so a whole write has to choose the file. The fixed updatedAt keeps results free of the clock,
// and one case of theMemoryNeverHidesAChange edits its "10:00" on disk.
CanvasFile drawing(const QString& id, const QString& name) {
    CanvasFile c;
    c.id = id;
    c.name = name;
    c.updatedAt = "2024-01-01 10:00";
    c.scene = shareCanvasScene(createEmptyCanvasScene(name));
    return c;
}

// canvasOrder is taken from the list once, here. A test that later adds or removes canvases has to
// change canvasOrder as well, or the record contradicts itself.
CanvasWorkspace space(const QString& id, const QString& name, const QList<CanvasFile>& canvases) {
    CanvasWorkspace s;
    s.id = id;
    s.name = name;
    s.canvases = canvases;
    s.canvasOrder = idsOf(canvases);
    return s;
}


// Every file below dir with its bytes, by path relative to dir; a broken copy's time stamp is
// cut from its name so that two trees written at other times compare.
QMap<QString, QByteArray> contentsBelow(const QString& dir) {
    QMap<QString, QByteArray> files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QString relative = QDir(dir).relativeFilePath(path);
        // For example "Plan.excalidraw.broken-17" is filed under "Plan.excalidraw.broken". Two
        // broken copies of the same file would share that key, and the map then holds just one of
        // them.
        if (const qsizetype broken = relative.indexOf(".broken-"); broken >= 0) {
            relative = relative.left(broken) + ".broken";
        }
        QFile f(path);
        // A file that cannot be opened gets a marker text, so it does not compare equal to an
        // empty file.
        files.insert(relative, f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>"));
    }
    return files;
}

// Unlike filesBelow this takes folders as well. A folder's modification time changes when an entry
// in it is created, renamed or removed, so a temporary file that came and went leaves a trace even
// though the final files look the same.
QMap<QString, StorageFs::Stamp> stampsBelow(const QString& dir) {
    QMap<QString, StorageFs::Stamp> stamps;
    QDirIterator it(dir, QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        stamps.insert(QDir(dir).relativeFilePath(path), StorageFs::stampOf(path));
    }
    return stamps;
}

// Replaces `from` with `to` (of the same length) inside the file, in place, and gives the file
// the time `at`: the size and inode stay, only the time tells.
void editInPlace(const QString& path, const QByteArray& from, const QByteArray& to, const QDateTime& at) {
    QFile f(path);
    // ReadWrite opens the file without emptying it, which keeps the inode and lets the old bytes
    // be read first.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QByteArray bytes = f.readAll();
    // Without this check an edit whose text is not in the file would change nothing but the time,
    // and the test would prove less than it says.
    QVERIFY(bytes.contains(from));
    QCOMPARE(from.size(), to.size());
    bytes.replace(from, to);
    // readAll left the position at the end; without the seek the new bytes would be appended and
    // the file would double in size.
    QVERIFY(f.seek(0));
    QCOMPARE(f.write(bytes), bytes.size());
    // The buffered bytes have to reach the file before its time is set, since a later write would
    // move the modification time again.
    f.flush();
    QVERIFY(f.setFileTime(at, QFileDevice::FileModificationTime));
}

// A scene with one rectangle whose x is the part that tests vary. 123456, 654321 and 777777 all
// have six digits, so swapping one for another leaves the length of the written file the same and
// a size check cannot notice it.
CanvasScene sceneWithX(const QString& name, int x) {
    Json scene = createEmptyCanvasScene(name);
    scene["elements"] = Json::array({Json{{"id", "e1"}, {"type", "rectangle"}, {"x", x}, {"y", 0}}});
    return shareCanvasScene(std::move(scene));
}

// Two spaces, three drawings; each drawing holds one element at x = 123456.
QList<CanvasWorkspace> rememberedSpaces() {
    // elementCount is set by hand beside each scene because sceneWithX builds just the scene; the
    // two have to agree, as they would in a record the program made.
    CanvasFile alpha = drawing("a", "Alpha");
    alpha.scene = sceneWithX("Alpha", 123456);
    alpha.elementCount = 1;
    CanvasFile beta = drawing("b", "Beta");
    beta.scene = sceneWithX("Beta", 123456);
    beta.elementCount = 1;
    CanvasFile gamma = drawing("c", "Gamma");
    gamma.scene = sceneWithX("Gamma", 123456);
    gamma.elementCount = 1;
    return {space("s1", "One", {alpha, beta}), space("s2", "Two", {gamma})};
}

}  // namespace

// QTest runs the private slots as tests. A slot whose name ends in _data fills a table, and the
// slot of the same name without the ending then runs once per row, fetching its values by column
// name.
class TestCanvasesStorage : public QObject {
    Q_OBJECT

private slots:
    // QTest calls this after each test and each data row, also when a check failed halfway.
    // readOrdersAndIds fixes the clock, and without this the tests after it would run at that
    // fixed time.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void emptyFolderGetsTheFallback() {
        TempRoot root;
        // The folder exists but holds no space, which is one of two ways to start with nothing;
        // the second half of the test covers a root without the folder.
        QVERIFY(QDir().mkpath(root.file("canvases")));
        // Reading is not free of side effects: with nothing on disk it takes the fallback, gives
        // the records their paths and writes them out. Many tests below use this one call to set
        // up a folder with three drawings.
        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());

        QCOMPARE(spaceIdsOf(spaces), QStringList{"canvas-workspace-default"});
        const CanvasWorkspace& seed = spaces.first();
        QCOMPARE(seed.relativePath, QStringLiteral("canvases/默认"));
        QCOMPARE(idsOf(seed.canvases), (QStringList{"canvas-ia", "canvas-editor", "canvas-weekly"}));
        QCOMPARE(seed.canvases.first().relativePath, QStringLiteral("canvases/默认/Windows MVP IA.excalidraw"));
        QCOMPARE(seed.canvases.first().fileName, QStringLiteral("Windows MVP IA.excalidraw"));
        QCOMPARE(seed.canvases.first().updatedAt, QStringLiteral("2026-03-21 10:32"));

        // Compared as bytes, so the layout counts too: two spaces of indent and no newline at the
        // end.
        QCOMPARE(root.read("canvases/meta.json"), QByteArray("{\n  \"workspaceOrder\": [\n    \"canvas-workspace-default\"\n  ]\n}"));
        const Json spaceMeta = fileJson(root, "canvases/默认/meta.json");
        // Parsing and dumping again drops the whitespace but keeps the order of the keys, so this
        // fixes which keys are written and in which order.
        QCOMPARE(spaceMeta.dump(), std::string("{\"id\":\"canvas-workspace-default\",\"name\":\"默认\",\"description\":"
                                               "\"默认画布空间\",\"canvasOrder\":[\"canvas-ia\",\"canvas-editor\","
                                               "\"canvas-weekly\"]}"));
        QCOMPARE(fileJson(root, "canvases/默认/Editor Flow.excalidraw"), createEmptyCanvasScene("Editor Flow"));
        // The side file also holds the digest of the scene bytes written, which tells a later
        // change made elsewhere.
        Json side = fileJson(root, "canvases/默认/Weekly Plan.excalidraw.meta.json");
        // The digest is SHA-256, as lower-case hex, over the file's bytes as they lie on disk, not
        // over the scene before it was encoded.
        QCOMPARE(QByteArray::fromStdString(side.at("writtenDigest").get<std::string>()),
                 QCryptographicHash::hash(root.read("canvases/默认/Weekly Plan.excalidraw"), QCryptographicHash::Sha256)
                     .toHex());
        // Taken out so that the remaining keys can be compared with a fixed text.
        side.erase("writtenDigest");
        QCOMPARE(side.dump(), std::string("{\"id\":\"canvas-weekly\",\"updatedAt\":\"2026-03-22 09:20\","
                                          "\"lastOpenedAt\":\"\",\"elementCount\":0}"));

        // No canvases folder and no fallback: the result is an empty list, yet the order file is
        // still created with an empty order.
        TempRoot bare;
        QVERIFY(CanvasesModuleStorage::read(bare.path()).isEmpty());
        QCOMPARE(bare.read("canvases/meta.json"), QByteArray("{\n  \"workspaceOrder\": []\n}"));
    }

    void normalizeScene_data() {
        QTest::addColumn<QByteArray>("scene");
        QTest::addColumn<QByteArray>("expected");  // empty: a type error
        QTest::addColumn<int>("count");

        // Ties two functions together: normalizing an empty object must give the same text as
        // createEmptyCanvasScene, so a default or key order changed in one has to be changed in
        // the other.
        QTest::newRow("empty") << QByteArray("{}") << QByteArray(createEmptyCanvasScene("N").dump().c_str()) << 0;
        // Keys already there stay in their place and the missing "type" goes to the end. The
        // number among the elements is dropped, 3.9 is cut to 3, the source is trimmed, the null
        // colour gets its default and the name is replaced by the one passed in. The deleted
        // element stays in the scene but is not counted, hence 1.
        QTest::newRow("kept in place")
            << QByteArray("{\"extra\":1,\"name\":\"old\",\"elements\":[{\"id\":\"a\"},3,{\"id\":\"b\",\"isDeleted\":true}],"
                          "\"version\":3.9,\"source\":\"  src  \",\"appState\":{\"gridSize\":20,\"viewBackgroundColor\":null},"
                          "\"files\":{\"f\":{}}}")
            << QByteArray("{\"extra\":1,\"name\":\"N\",\"elements\":[{\"id\":\"a\"},{\"id\":\"b\",\"isDeleted\":true}],"
                          "\"version\":3,\"source\":\"src\",\"appState\":{\"gridSize\":20,\"viewBackgroundColor\":\"#ffffff\"},"
                          "\"files\":{\"f\":{}},\"type\":\"excalidraw\"}")
            << 1;
        // Text for appState, a list for files and null for the rest are replaced by defaults, at
        // the position the key had in the input. Only "type" and "name", which were absent, are
        // appended.
        QTest::newRow("wrong containers")
            << QByteArray("{\"appState\":\"x\",\"files\":[1],\"elements\":null,\"source\":null,\"version\":null}")
            << QByteArray("{\"appState\":{\"viewBackgroundColor\":\"#ffffff\",\"gridSize\":null},\"files\":{},"
                          "\"elements\":[],\"source\":\"https://excalidraw.com\",\"version\":2,\"type\":\"excalidraw\","
                          "\"name\":\"N\"}")
            << 0;
        // A null gridSize is a value of its own, not a gap to fill. The keys inside appState also
        // keep the order of the input, which here is the reverse of the default's.
        QTest::newRow("null grid kept") << QByteArray("{\"appState\":{\"gridSize\":null,\"viewBackgroundColor\":\"red\"}}")
                                        << QByteArray("{\"appState\":{\"gridSize\":null,\"viewBackgroundColor\":\"red\"},"
                                                      "\"type\":\"excalidraw\",\"version\":2,\"source\":"
                                                      "\"https://excalidraw.com\",\"name\":\"N\",\"elements\":[],\"files\":{}}")
                                        << 0;
        // A number written as text is still read as the number.
        QTest::newRow("version text") << QByteArray("{\"version\":\" 3.5\"}")
                                      << QByteArray("{\"version\":3,\"type\":\"excalidraw\",\"source\":"
                                                    "\"https://excalidraw.com\",\"name\":\"N\",\"elements\":[],"
                                                    "\"appState\":{\"viewBackgroundColor\":\"#ffffff\",\"gridSize\":null},"
                                                    "\"files\":{}}")
                                      << 0;
        // The next three rows must throw instead of falling back to a default. For a drawing on
        // disk such an error is what makes it read as damaged, so its content is kept; see the row
        // "scene version word" further down.
        QTest::newRow("version word") << QByteArray("{\"version\":\"two\"}") << QByteArray() << 0;
        QTest::newRow("source number") << QByteArray("{\"source\":5}") << QByteArray() << 0;
        // Contrast with null elements above, which become an empty list: a map may hold content,
        // so it is refused.
        QTest::newRow("elements map") << QByteArray("{\"elements\":{}}") << QByteArray() << 0;
    }

    void normalizeScene() {
        QFETCH(QByteArray, scene);
        QFETCH(QByteArray, expected);
        QFETCH(int, count);
        // Empty text can stand for "throws" because a scene's dump is never empty; even an empty
        // object gives "{}".
        if (expected.isEmpty()) {
            QVERIFY_THROWS_EXCEPTION(JsonTypeError, CanvasesModuleStorage::normalizeScene(parse(scene), "N"));
            return;
        }
        const Json normalized = CanvasesModuleStorage::normalizeScene(parse(scene), "N");
        // Comparing the dumped text, not the parsed values, makes the order of the keys part of
        // the check.
        QCOMPARE(QByteArray::fromStdString(normalized.dump()), expected);
        QCOMPARE(CanvasesModuleStorage::countElementsInScene(normalized), std::int64_t(count));
    }

    void drawingsFollowTheirRecords() {
        TempRoot root;
        QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        // A file the storage did not write, lying among its own; it has to survive the removal and
        // renaming around it.
        root.write("canvases/默认/notes.txt", "mine");
        CanvasWorkspace& seed = spaces.first();
        // Rename the first drawing, drop the last, and add one with the second one's name.
        seed.canvases[0] = seed.canvases[0].copyWith({.name = QStringLiteral("a/b")});
        seed.canvases.removeLast();
        seed.canvases.append(drawing("canvas-new", "Editor Flow"));
        // Rebuilt after the removal and the addition, so that the order names the three drawings
        // the list now holds.
        seed.canvasOrder = idsOf(seed.canvases);
        CanvasesModuleStorage::write(root.path(), spaces);

        QStringList files = QDir(root.file("canvases/默认")).entryList(QDir::Files);
        files.sort();
        // "a/b" becomes "a_b" since a slash cannot be part of a file name. The added drawing finds
        // "Editor Flow" taken and gets " 2", while the one that had the name keeps it. Weekly Plan
        // is gone together with its side file.
        QCOMPARE(files,
                 (QStringList{"Editor Flow 2.excalidraw", "Editor Flow 2.excalidraw.meta.json", "Editor Flow.excalidraw",
                              "Editor Flow.excalidraw.meta.json", "a_b.excalidraw", "a_b.excalidraw.meta.json",
                              "meta.json", "notes.txt"}));

        // Writing the same list again moves and rewrites nothing.
        ageFilesBelow(root.file("canvases"));
        // Taken after the ageing, so a file rewritten with the very same bytes would still differ
        // here by its time.
        const QMap<QString, QDateTime> before = filesBelow(root.file("canvases"));
        CanvasesModuleStorage::write(root.path(), spaces);
        QCOMPARE(filesBelow(root.file("canvases")), before);

        const QList<CanvasFile> read = CanvasesModuleStorage::read(root.path()).first().canvases;
        QCOMPARE(idsOf(read), (QStringList{"canvas-ia", "canvas-editor", "canvas-new"}));
        // The names come back from the file names: what was called "a/b" now reads "a_b", and the
        // second "Editor Flow" reads with its number.
        QCOMPARE(namesOf(read), (QStringList{"a_b", "Editor Flow", "Editor Flow 2"}));
    }

    void spacesFollowTheirRecords() {
        TempRoot root;
        QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        // The new space has no relativePath yet; its folder is chosen from its name during the
        // write.
        spaces.append(space("canvas-workspace-2", "Other", {drawing("canvas-o", "Plan")}));
        CanvasesModuleStorage::write(root.path(), spaces);
        QVERIFY(root.exists("canvases/Other/Plan.excalidraw"));

        // The seed space takes the name of its sibling: its directory moves to "Other 2".
        spaces[0] = spaces[0].copyWith({.name = QStringLiteral("Other"), .description = QString()});
        CanvasesModuleStorage::write(root.path(), spaces);
        QVERIFY(!root.exists("canvases/默认"));
        // The side files must move along with the scenes, or the drawings would lose their ids and
        // times with the rename.
        QVERIFY(root.exists("canvases/Other 2/Weekly Plan.excalidraw.meta.json"));
        // The number is in the folder name alone. The space's own meta.json keeps the name as the
        // user gave it, so two spaces may share a name.
        QCOMPARE(fileJson(root, "canvases/Other 2/meta.json")["name"], Json("Other"));

        // A space left out loses its directory, whose name the renamed space then takes.
        spaces.removeLast();
        CanvasesModuleStorage::write(root.path(), spaces);
        QVERIFY(!root.exists("canvases/Other/Plan.excalidraw"));
        // Within a single write the dropped space's folder has to go before the other one can take
        // the name. Done the other way round, "Other" would still be taken and the folder would
        // stay "Other 2".
        QVERIFY(!root.exists("canvases/Other 2"));
        const QList<CanvasWorkspace> read = CanvasesModuleStorage::read(root.path());
        QCOMPARE(spaceIdsOf(read), QStringList{"canvas-workspace-default"});
        QCOMPARE(read.first().relativePath, QStringLiteral("canvases/Other"));
        // The space went through two renames of its folder, and its three drawings have to come
        // out of both.
        QCOMPARE(read.first().canvases.size(), 3);
        QCOMPARE(fileJson(root, "canvases/meta.json")["workspaceOrder"], Json::parse("[\"canvas-workspace-default\"]"));
    }

    void readOrdersAndIds() {
        // The clock takes microseconds, hence the factor 1000 on the milliseconds. The time is
        // built as local time because the expected text "2024-03-05 07:08" further down is local
        // as well.
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 3, 5), QTime(7, 8), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
        TempRoot root;
        for (const char* name : {"a", "b", "c"}) {
            // Gives the three folders the ids sa, sb and sc. None has a name here, so b can show
            // what a missing name turns into.
            root.write(QStringLiteral("canvases/%1/meta.json").arg(name),
                       QStringLiteral("{\"id\": \"s%1\"}").arg(name).toUtf8());
        }
        // A space listed twice is still read once.
        root.write("canvases/meta.json", "{\"workspaceOrder\": [\"sc\", \"sc\", \"nobody\"]}");
        // Replaces the file written in the loop. The order holds an id with spaces around it, an
        // empty one, an unknown one, a repeat and a number; just "d2" may come out of it.
        root.write("canvases/a/meta.json",
                   "{\"id\": \"sa\", \"name\": \" 空间 \", \"canvasOrder\": [\" d2 \", \"\", \"nope\", \"d2\", 5]}");
        root.write("canvases/a/one.excalidraw", "{}");
        root.write("canvases/a/one.excalidraw.meta.json", "{\"id\": \"d1\", \"updatedAt\": \" 2024-01-01 10:00 \"}");
        // The extension is matched without regard to case, and the side file's name is the scene
        // file's name as it stands plus ".meta.json".
        root.write("canvases/a/two.EXCALIDRAW", "{\"elements\": [{}, {}]}");
        // The stored count differs from the two elements in the scene on purpose: it shows that a
        // valid stored count is taken over, with 7.9 cut to 7.
        root.write("canvases/a/two.EXCALIDRAW.meta.json", "{\"id\": \"d2\", \"elementCount\": 7.9}");
        // Has no side file, so the id, count and time have to come from elsewhere. Of the three
        // entries one is deleted and one is not an object, which leaves a count of 1.
        root.write("canvases/a/three.excalidraw", "{\"elements\": [{}, {\"isDeleted\": true}, 1]}");

        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path());
        // The listed space comes first, the unknown "nobody" is passed over, and the spaces the
        // order does not mention follow.
        QCOMPARE(spaceIdsOf(spaces), (QStringList{"sc", "sa", "sb"}));
        const CanvasWorkspace& a = spaces.at(1);
        QCOMPARE(a.name, QStringLiteral("空间"));
        // A space without a name is called after its folder.
        QCOMPARE(spaces.at(2).name, QStringLiteral("b"));
        // "d2" leads because the order names it; the two others follow. The drawing without a side
        // file has its relative path as its id.
        QCOMPARE(a.canvasOrder, (QStringList{"d2", "d1", "canvases/a/three.excalidraw"}));
        QCOMPARE(idsOf(a.canvases), a.canvasOrder);
        QCOMPARE(namesOf(a.canvases), (QStringList{"two", "one", "three"}));
        QCOMPARE(a.canvases.at(0).elementCount, std::int64_t(7));
        QCOMPARE(a.canvases.at(2).elementCount, std::int64_t(1));
        QCOMPARE(a.canvases.at(1).updatedAt, QStringLiteral("2024-01-01 10:00"));
        // With no stored time the drawing gets one from the fixed clock, to the minute.
        QCOMPARE(a.canvases.at(2).updatedAt, QStringLiteral("2024-03-05 07:08"));
        // The scene file had no name; the scene handed out carries the drawing's name, taken from
        // the file.
        QCOMPARE((*a.canvases.at(0).scene)["name"], Json("two"));
    }

    // With the memory of the writes before, a persist in which nothing changed leaves every file
    // and folder as it was; the drawings' files are not even read (so a change that keeps a
    // file's size, inode and time goes unseen, which is what the stamps can tell).
    void anUnchangedPersistWritesNothing() {
        TempRoot root;
        const QList<CanvasWorkspace> spaces = rememberedSpaces();
        // One memory is handed to write after write, as in a running program. It describes one
        // tree and must not be shared between roots.
        CanvasesFilesMemory memory;
        CanvasesModuleStorage::write(root.path(), spaces, &memory);
        // The second write already runs with a filled memory. The snapshots are taken after it, so
        // the third write is measured against a tree that has settled.
        CanvasesModuleStorage::write(root.path(), spaces, &memory);
        const QString canvases = root.file("canvases");
        const QMap<QString, StorageFs::Stamp> before = stampsBelow(canvases);
        const QMap<QString, QByteArray> contents = contentsBelow(canvases);
        QCOMPARE(before.size(), 11);  // the order file, two space folders with their meta.json, three pairs
        CanvasesModuleStorage::write(root.path(), spaces, &memory);
        QCOMPARE(stampsBelow(canvases), before);
        QCOMPARE(contentsBelow(canvases), contents);

        const QString alpha = root.file("canvases/One/Alpha.excalidraw");
        // Kept before the edit, so that the file can be given exactly this stamp again afterwards.
        const StorageFs::Stamp stamp = StorageFs::stampOf(alpha);
        editInPlace(alpha, "123456", "654321", QDateTime::currentDateTimeUtc());
        // The first entry is the access time, left alone by UTIME_OMIT; the second is the
        // modification time down to the nanosecond. QFile::setFileTime goes through QDateTime,
        // which holds milliseconds, so it could not restore the stamp exactly.
        struct timespec times[2] = {{0, UTIME_OMIT}, {stamp.modifiedSeconds, stamp.modifiedNanoseconds}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(alpha).constData(), times, 0), 0);
        // The premise of the next step: if the stamps differed, the write below would have a way
        // to notice the edit.
        QCOMPARE(StorageFs::stampOf(alpha), stamp);
        CanvasesModuleStorage::write(root.path(), spaces, &memory);
        // The record did not change either, so nothing is written and the edit stays in the file.
        QVERIFY(root.read("canvases/One/Alpha.excalidraw").contains("654321"));
        // Without the memory the files are compared: the change, another program's, is seen and
        // kept, and nothing else moves.
        CanvasesModuleStorage::write(root.path(), spaces);
        // Alpha's scene is taken out of both maps and the rest must match the first snapshot. That
        // includes Alpha's side file, so its digest must still be that of the program's own last
        // write and not of the edited bytes.
        QMap<QString, QByteArray> now = contentsBelow(canvases);
        QVERIFY(now.take("One/Alpha.excalidraw").contains("654321"));
        QMap<QString, QByteArray> expected = contents;
        expected.remove("One/Alpha.excalidraw");
        QCOMPARE(now, expected);
    }

    // Whatever changed in the records or on disk since the last write, a write with the memory
    // leaves the same tree as one with a new memory that only knows the same records (and so
    // deletes the same things).
    void theMemoryNeverHidesAChange_data() {
        QTest::addColumn<QString>("change");
        // The row's name is also the value the test branches on, so both have to be changed
        // together. The first seven rows change the records, the other seven the files on disk.
        for (const char* change : {"scene changed", "scene rebuilt the same", "side values changed", "drawing renamed",
                                   "space renamed", "drawing removed", "space removed", "scene edited, same size",
                                   "side file edited, same size", "side file removed", "scene file removed",
                                   "scene file damaged", "space meta.json removed", "side file made a folder"}) {
            QTest::newRow(change) << QString::fromLatin1(change);
        }
    }

    void theMemoryNeverHidesAChange() {
        QFETCH(QString, change);
        // These records are what both roots start from. They must stay as they are, because
        // writePlain uses them later to tell a fresh memory what was known.
        const QList<CanvasWorkspace> spaces = rememberedSpaces();
        QList<CanvasWorkspace> after = spaces;
        // Refers into the list inside after. The branches that remove items must not use it once
        // they have done so, since it no longer points at the same drawing.
        CanvasFile& alpha = after[0].canvases[0];
        // Five seconds ahead, so an edited file's time differs from that of the write just before
        // it even on a file system with coarse times. Both roots get the same value.
        const QDateTime later = QDateTime::currentDateTimeUtc().addSecs(5);
        // What a change does to the files of one root.
        std::function<void(const TempRoot&)> onDisk = [](const TempRoot&) {};
        if (change == "scene changed") {
            alpha.scene = sceneWithX("Alpha", 654321);
        } else if (change == "scene rebuilt the same") {
            // Equal content in a newly made scene. Comparing the shared scenes by address would
            // call this a change, and writing must still end in the same tree.
            alpha.scene = sceneWithX("Alpha", 123456);
        } else if (change == "side values changed") {
            alpha.lastOpenedAt = "2024-02-02 10:00";
        } else if (change == "drawing renamed") {
            alpha.name = "Alpha Two";
        } else if (change == "space renamed") {
            after[0].name = "Uno";
        } else if (change == "drawing removed") {
            after[0].canvases.removeFirst();
            after[0].canvasOrder.removeFirst();
        } else if (change == "space removed") {
            after.removeFirst();
        } else if (change == "scene edited, same size") {
            onDisk = [&](const TempRoot& root) {
                editInPlace(root.file("canvases/One/Alpha.excalidraw"), "123456", "654321", later);
            };
        } else if (change == "side file edited, same size") {
            onDisk = [&](const TempRoot& root) {
                // Hits the updatedAt that drawing() gave the record, "2024-01-01 10:00", and turns
                // it into 11:00.
                editInPlace(root.file("canvases/One/Alpha.excalidraw.meta.json"), "10:00", "11:00", later);
            };
        } else if (change == "side file removed") {
            onDisk = [](const TempRoot& root) {
                QVERIFY(QFile::remove(root.file("canvases/One/Alpha.excalidraw.meta.json")));
            };
        } else if (change == "scene file removed") {
            onDisk = [](const TempRoot& root) { QVERIFY(QFile::remove(root.file("canvases/One/Alpha.excalidraw"))); };
        } else if (change == "scene file damaged") {
            onDisk = [&](const TempRoot& root) {
                const QString file = root.file("canvases/One/Alpha.excalidraw");
                // As many bytes as before, but no longer JSON, so the size says nothing and the
                // write has to find the damage in another way.
                root.write("canvases/One/Alpha.excalidraw", QByteArray(int(QFileInfo(file).size()), 'x'));
            };
        } else if (change == "space meta.json removed") {
            onDisk = [](const TempRoot& root) { QVERIFY(QFile::remove(root.file("canvases/One/meta.json"))); };
        } else if (change == "side file made a folder") {
            onDisk = [](const TempRoot& root) {
                const QString side = root.file("canvases/One/Alpha.excalidraw.meta.json");
                // The file has to go first: a path cannot be a file and a folder at the same time,
                // and the write below puts a file underneath it.
                QVERIFY(QFile::remove(side));
                root.write("canvases/One/Alpha.excalidraw.meta.json/inside", "mine");
            };
        }

        TempRoot remembered;
        TempRoot plain;
        CanvasesFilesMemory memory;
        const auto writePlain = [&](const QList<CanvasWorkspace>& list) {
            CanvasesFilesMemory fresh;
            // Fills the memory from spaces, not from list. A drawing missing from list then counts
            // as one the program knew and dropped; if it were unknown, it would be taken for
            // another program's and left in place.
            CanvasesModuleStorage::rememberRead(plain.path(), spaces, fresh);
            CanvasesModuleStorage::write(plain.path(), list, &fresh);
        };
        // Two rounds, so that the long-lived memory has been filled by one write and used by
        // another before the change comes.
        for (int run = 0; run < 2; ++run) {
            CanvasesModuleStorage::write(remembered.path(), spaces, &memory);
            writePlain(spaces);
        }
        const QMap<QString, QByteArray> before = contentsBelow(plain.file("canvases"));
        // The two trees must be equal before the change, or a difference after it could not be put
        // down to the memory.
        QCOMPARE(contentsBelow(remembered.file("canvases")), before);
        onDisk(remembered);
        onDisk(plain);
        // Each case changes something, in the records or on disk, but the one that rebuilds a scene.
        const bool recordsChanged = after != spaces;
        // Also catches a row name that no branch matches: nothing would have changed then, and the
        // comparisons below would hold without testing anything.
        QVERIFY(recordsChanged || change == "scene rebuilt the same" ||
                contentsBelow(plain.file("canvases")) != before);
        // The second write after the change finds what the first left. A write that stops on a
        // file it cannot read stops with the memory too.
        const auto fails = [](const std::function<void()>& write) {
            // Only a StorageError counts as an expected stop. Another kind of exception passes
            // through and fails the test.
            try {
                write();
            } catch (const StorageError&) {
                return true;
            }
            return false;
        };
        for (int run = 0; run < 2; ++run) {
            const bool rememberedFailed =
                fails([&] { CanvasesModuleStorage::write(remembered.path(), after, &memory); });
            // The plain write runs inside the comparison, after the remembered one, so both have
            // run when the trees are compared. The trees have to match after a failed write too.
            QCOMPARE(rememberedFailed, fails([&] { writePlain(after); }));
            QCOMPARE(contentsBelow(remembered.file("canvases")), contentsBelow(plain.file("canvases")));
        }
        if (recordsChanged) {
            // Two trees that both missed a change in the records would also be equal, so the tree
            // has to differ from the one before.
            QVERIFY(contentsBelow(plain.file("canvases")) != before);
        }
        // An edit of another program's is not written over, with the memory or without.
        if (change == "scene edited, same size") {
            QVERIFY(plain.read("canvases/One/Alpha.excalidraw").contains("654321"));
        }
    }

    // Files another program adds or renames in the tree while the program runs are not the
    // program's to delete: an unrelated write leaves them, and the next read shows them. What
    // the program itself drops from its list still goes.
    void filesOtherProgramsAddOutliveAWrite_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("theirs");  // the file the other program left, from the root
        QTest::newRow("drawing added") << "drawing added" << "canvases/One/Plan.excalidraw";
        QTest::newRow("drawing renamed") << "drawing renamed" << "canvases/One/Alpha edited.excalidraw";
        QTest::newRow("space added") << "space added" << "canvases/Foreign/Plan.excalidraw";
    }
    void filesOtherProgramsAddOutliveAWrite() {
        QFETCH(QString, change);
        QFETCH(QString, theirs);
        TempRoot root;
        // Written without a memory and then read into one, which is the state of a program that
        // has just started on an existing folder.
        CanvasesModuleStorage::write(root.path(), rememberedSpaces());
        CanvasesFilesMemory memory;
        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), std::nullopt, &memory);
        const QByteArray bytes(R"({"type": "excalidraw", "elements": [{"id": "theirs"}]})");
        if (change == "drawing renamed") {
            // The scene file moves but its side file stays behind under the old name, as when a
            // file is renamed in a file manager. The write further down then puts new bytes under
            // the new name.
            QVERIFY(QFile::rename(root.file("canvases/One/Alpha.excalidraw"), root.file(theirs)));
        } else if (change == "space added") {
            root.write("canvases/Foreign/meta.json", R"({"id": "foreign", "name": "Foreign"})");
        }
        root.write(theirs, bytes);

        // The user deletes Gamma in the program.
        QList<CanvasWorkspace> after = spaces;
        // The list and its order are emptied together. Gamma was in the read that filled the
        // memory, so its absence now means that the user deleted it.
        after[1].canvases.clear();
        after[1].canvasOrder.clear();
        CanvasesModuleStorage::write(root.path(), after, &memory);
        // Compared by bytes: the file may not be normalized or given a new layout in passing.
        QCOMPARE(root.read(theirs), bytes);
        QVERIFY(!root.exists("canvases/Two/Gamma.excalidraw"));
        QStringList paths;
        // Reads without the memory, so the result depends on the files alone, as after a restart.
        for (const CanvasWorkspace& space : CanvasesModuleStorage::read(root.path())) {
            for (const CanvasFile& canvas : space.canvases) {
                paths << canvas.relativePath;
            }
        }
        // Prints the paths found, since a bare failure would not tell whether the file was skipped
        // or shown under another path.
        QVERIFY2(paths.contains(theirs), qPrintable(paths.join(", ")));
    }

    // A side file deleted by hand leaves the drawing file as it was; the next write puts the side
    // file back beside it instead of taking the file for another program's drawing and writing
    // the drawing a second time. Without the side file the program cannot tell its own last
    // write, so an edit goes to a conflict copy as for a file changed elsewhere.
    void aDrawingWhoseSideFileWentIsWrittenInPlace_data() {
        QTest::addColumn<bool>("edited");
        QTest::addColumn<QStringList>("files");
        QTest::newRow("unchanged") << false << QStringList{"Alpha.excalidraw", "Beta.excalidraw"};
        QTest::newRow("edited in the program")
            << true << QStringList{"Alpha (冲突副本).excalidraw", "Alpha.excalidraw", "Beta.excalidraw"};
    }
    void aDrawingWhoseSideFileWentIsWrittenInPlace() {
        QFETCH(bool, edited);
        QFETCH(QStringList, files);
        TempRoot root;
        CanvasesModuleStorage::write(root.path(), rememberedSpaces());
        CanvasesFilesMemory memory;
        // The read comes before the removal, so the memory still describes a drawing with its side
        // file.
        QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), std::nullopt, &memory);
        QVERIFY(QFile::remove(root.file("canvases/One/Alpha.excalidraw.meta.json")));
        if (edited) {
            // Six digits as before, so the scene differs in content but not in length.
            spaces[0].canvases[0].scene = sceneWithX("Alpha", 777777);
        }
        CanvasesModuleStorage::write(root.path(), spaces, &memory);

        // The conflict copy sorts first because a space comes before a full stop. The pattern
        // leaves out the side files, whose names end in ".json".
        QCOMPARE(QDir(root.file("canvases/One")).entryList({"*.excalidraw"}, QDir::Files, QDir::Name), files);
        // Holds in both rows: the program's edit goes to the copy and the original file keeps its
        // old content.
        QVERIFY(root.read("canvases/One/Alpha.excalidraw").contains("123456"));
        QMap<QString, QString> idByFile;
        const QList<CanvasWorkspace> back = CanvasesModuleStorage::read(root.path());
        for (const CanvasFile& canvas : back[0].canvases) {
            idByFile.insert(canvas.fileName, canvas.id);
        }
        if (edited) {
            QVERIFY(root.read("canvases/One/Alpha (冲突副本).excalidraw").contains("777777"));
            // The drawing's identity moves with its edit, so the program goes on in the copy.
            QCOMPARE(idByFile.value("Alpha (冲突副本).excalidraw"), QStringLiteral("a"));
        } else {
            // Without the restored side file the id would fall back to the relative path, as
            // readOrdersAndIds expects for a drawing that has none.
            QCOMPARE(idByFile.value("Alpha.excalidraw"), QStringLiteral("a"));
        }
    }

    // A drawing's scene file that another program changed since this program last read or wrote
    // it is never written over: the drawing's own changes go to "<name> (冲突副本)" beside it,
    // which the drawing then lives in, and without changes of its own the file is left alone.
    void aDrawingChangedElsewhereIsNotWrittenOver_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("copy");  // the file the drawing moves to; empty: none
        // The first column picks both the change and the call: "saved" and "read after" go through
        // writeCanvasFile, the other rows through a write of the whole list.
        QTest::newRow("saved") << "saved" << "canvases/One/Alpha (冲突副本).excalidraw";
        QTest::newRow("own change in a whole write") << "whole" << "canvases/One/Alpha (冲突副本).excalidraw";
        QTest::newRow("renamed in the program") << "renamed" << "canvases/One/Renamed (冲突副本).excalidraw";
        QTest::newRow("nothing new in a whole write") << "unchanged" << "";
        QTest::newRow("changed before the read") << "read after" << "";
    }
    void aDrawingChangedElsewhereIsNotWrittenOver() {
        QFETCH(QString, change);
        QFETCH(QString, copy);
        TempRoot root;
        CanvasesModuleStorage::write(root.path(), rememberedSpaces());
        const QString file = "canvases/One/Alpha.excalidraw";
        const QByteArray theirs(R"({"type": "excalidraw", "elements": [{"id": "theirs"}]})");
        // In this row the foreign version is on disk before the read. The program has then seen
        // it, so its own save may replace it; in the other rows the file changes behind the read.
        if (change == "read after") {
            root.write(file, theirs);
        }
        QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path());
        if (change != "read after") {
            root.write(file, theirs);
        }
        CanvasFile& alpha = spaces[0].canvases[0];
        QCOMPARE(alpha.id, QStringLiteral("a"));
        // Set in every row. For "unchanged" it is the only change, and it belongs in the side
        // file, so it can be saved without touching the other program's scene.
        alpha.lastOpenedAt = "2026-06-06 06:06";
        if (change == "renamed") {
            alpha.name = "Renamed";
            // The elements stay the same and just the name differs. A rename also counts as a
            // change of the drawing's own, and the copy is named after the new name.
            alpha.scene = sceneWithX("Renamed", 123456);
        } else if (change != "unchanged") {
            alpha.scene = sceneWithX("Alpha", 777777);
        }
        if (change == "saved" || change == "read after") {
            CanvasesModuleStorage::writeCanvasFile(root.path(), alpha);
        } else {
            // No memory is passed here or to the read, so the foreign change has to be recognized
            // from what the files themselves hold, such as the digest in the side file.
            CanvasesModuleStorage::write(root.path(), spaces);
        }

        const QList<CanvasWorkspace> back = CanvasesModuleStorage::read(root.path());
        QMap<QString, CanvasFile> byPath;
        for (const CanvasFile& canvas : back[0].canvases) {
            byPath.insert(canvas.relativePath, canvas);
        }
        if (change == "read after") {
            // The save went into the file itself and made no copy.
            QVERIFY(root.read(file).contains("777777"));
            QCOMPARE(byPath.keys(), (QStringList{file, "canvases/One/Beta.excalidraw"}));
            return;
        }
        // Byte for byte the other program's version, in each row that gets this far.
        QCOMPARE(root.read(file), theirs);
        QCOMPARE(byPath.value(file).scene->at("elements").at(0).at("id"), Json("theirs"));
        if (copy.isEmpty()) {
            QCOMPARE(byPath.keys(), (QStringList{file, "canvases/One/Beta.excalidraw"}));
            QCOMPARE(byPath.value(file).id, QStringLiteral("a"));
            // The new open time arrived although the scene file was left alone.
            QCOMPARE(byPath.value(file).lastOpenedAt, QStringLiteral("2026-06-06 06:06"));
            return;
        }
        // Both versions show; the drawing, with its id and times, is the copy.
        QCOMPARE(byPath.size(), 3);
        const CanvasFile moved = byPath.value(copy);
        QCOMPARE(moved.id, QStringLiteral("a"));
        // The name follows the file, so it includes the suffix. completeBaseName cuts off just the
        // last extension.
        QCOMPARE(moved.name, QFileInfo(copy).completeBaseName());
        QCOMPARE(moved.lastOpenedAt, QStringLiteral("2026-06-06 06:06"));
        QCOMPARE(moved.scene->at("elements"), alpha.scene->at("elements"));
        // The id moved to the copy, so the file that stayed behind needs another one; two drawings
        // with the same id could not be told apart.
        QVERIFY(byPath.value(file).id != QStringLiteral("a"));

        // Later saves of the drawing go into the copy; the changed file stays as it is.
        const CanvasFile again = moved.copyWith({.scene = sceneWithX(moved.name, 888888)});
        CanvasesModuleStorage::writeCanvasFile(root.path(), again);
        CanvasesModuleStorage::write(root.path(), CanvasesModuleStorage::read(root.path()));
        QVERIFY(root.read(copy).contains("888888"));
        // The elements are compared here, not the bytes: the whole write above may put the other
        // program's scene into normal form by adding the keys it lacks.
        QCOMPARE(fileJson(root, file)["elements"], parse(theirs)["elements"]);
        // Still three files: saving the copy again must not be taken for another conflict and
        // start a copy of the copy.
        QCOMPARE(QDir(root.file("canvases/One")).entryList({"*.excalidraw"}).size(), 3);
    }

    void oneDrawingIsRewritten() {
        TempRoot root;
        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        const CanvasFile original = spaces.first().canvases.first();
        Json scene = *original.scene;
        scene["elements"] = Json::parse("[{\"id\": \"e\"}]");
        // A name the editor put into the scene. It has to give way to the drawing's own name,
        // which is the file's.
        scene["name"] = "renamed by the editor";
        const CanvasFile changed = original.copyWith(
            {.lastOpenedAt = QStringLiteral("2024-02-02 08:00"), .elementCount = 1, .scene = shareCanvasScene(scene)});

        // The record comes from a read and so carries the relativePath that tells this call which
        // file to rewrite.
        CanvasesModuleStorage::writeCanvasFile(root.path(), changed);
        const QString file = "canvases/默认/Windows MVP IA.excalidraw";
        QCOMPARE(fileJson(root, file)["elements"], scene["elements"]);
        QCOMPARE(fileJson(root, file)["name"], Json("Windows MVP IA"));
        QCOMPARE(fileJson(root, file + ".meta.json")["lastOpenedAt"], Json("2024-02-02 08:00"));

        // No file, no write: the operation never creates a drawing.
        QVERIFY(QFile::remove(root.file(file)));
        // Must return without an exception and without a file. Otherwise a late save could bring
        // back a drawing that was deleted meanwhile.
        CanvasesModuleStorage::writeCanvasFile(root.path(), changed);
        QVERIFY(!root.exists(file));
        // A blank path stands for a drawing that has no file yet. The call has to pass it over
        // quietly; an exception here would fail the test.
        CanvasesModuleStorage::writeCanvasFile(root.path(), changed.copyWith({.relativePath = QStringLiteral(" ")}));
    }

    void pathsOutsideTheFolderAreRefused_data() {
        QTest::addColumn<QString>("relativePath");
        // Starts inside the canvases folder and leaves it through "..", so checking the beginning
        // of the path is not enough.
        QTest::newRow("parent") << "canvases/默认/../../outside.excalidraw";
        QTest::newRow("other module") << "notes/x.excalidraw";
        QTest::newRow("absolute") << "/etc/x.excalidraw";
        // Lies inside the folder but is no drawing; a save there would overwrite the space's own
        // record.
        QTest::newRow("not a scene") << "canvases/默认/meta.json";
        // The text of the path stays inside the folder, but the link leads to another root. It can
        // be told only by looking at the file system.
        QTest::newRow("through a link") << "canvases/link/x.excalidraw";
    }

    void pathsOutsideTheFolderAreRefused() {
        QFETCH(QString, relativePath);
        TempRoot root;
        TempRoot outside;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        // The targets exist beforehand because a save to a missing file returns quietly. With them
        // in place a path that slipped through would really overwrite something, and the
        // comparisons below would show it.
        for (const QString& target : {root.file("outside.excalidraw"), root.file("notes/x.excalidraw"),
                                      outside.file("x.excalidraw")}) {
            QDir().mkpath(QFileInfo(target).path());
            QFile f(target);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write("{}");
        }
        QVERIFY(QFile::link(outside.path(), root.file("canvases/link")));
        // Read before the attempt, for the row that aims at this very file.
        const QByteArray spaceMeta = root.read("canvases/默认/meta.json");

        // Built by hand with the path from the row, as no read would hand out a record with such a
        // path.
        const CanvasFile canvas = drawing("canvas-x", "x").copyWith({.relativePath = relativePath});
        QVERIFY_THROWS_EXCEPTION(StorageError, CanvasesModuleStorage::writeCanvasFile(root.path(), canvas));
        QCOMPARE(root.read("outside.excalidraw"), QByteArray("{}"));
        QCOMPARE(root.read("notes/x.excalidraw"), QByteArray("{}"));
        QCOMPARE(outside.read("x.excalidraw"), QByteArray("{}"));
        QCOMPARE(root.read("canvases/默认/meta.json"), spaceMeta);
    }

    void linkedDirectoriesAreLeftAlone() {
        TempRoot root;
        TempRoot outside;
        // Gives the linked folder everything a space has, so that being a link is the one reason
        // to leave it out.
        outside.write("meta.json", "{\"id\": \"foreign\"}");
        outside.write("x.excalidraw", "{}");
        QVERIFY(QDir().mkpath(root.file("canvases")));
        QVERIFY(QFile::link(outside.path(), root.file("canvases/linked")));

        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        // The fallback was used, so a folder holding nothing but a link counts as empty, and the
        // foreign space is not listed.
        QCOMPARE(spaceIdsOf(spaces), QStringList{"canvas-workspace-default"});
        CanvasesModuleStorage::write(root.path(), spaces);
        QCOMPARE(outside.read("x.excalidraw"), QByteArray("{}"));
        QCOMPARE(outside.read("meta.json"), QByteArray("{\"id\": \"foreign\"}"));
    }

    void damagedFilesAreReadAsEmptyAndKept_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("content");

        const QString scene = "canvases/默认/Editor Flow.excalidraw";
        QTest::newRow("scene not json") << scene << QByteArray("{\"elements\": [");
        // The byte 0xff cannot occur in UTF-8. The hex escape ends at the backslash after it; a
        // hex digit there would be read as part of it.
        QTest::newRow("scene not utf-8") << scene << QByteArray("{\"elements\": [{\"text\": \"\xff\"}]}");
        // Valid JSON that fails later, when the version is turned into a number. It has to be
        // treated like a file that does not parse.
        QTest::newRow("scene version word") << scene << QByteArray("{\"version\": \"v2\", \"elements\": [{\"id\": \"x\"}]}");
        QTest::newRow("scene is a list") << scene << QByteArray("[{\"id\": \"x\"}]");
        QTest::newRow("space name number") << "canvases/默认/meta.json"
                                           << QByteArray("{\"id\": \"canvas-workspace-default\", \"name\": 5}");
        QTest::newRow("order text") << "canvases/meta.json" << QByteArray("{\"workspaceOrder\": \"x\"}");
    }

    void damagedFilesAreReadAsEmptyAndKept() {
        QFETCH(QString, file);
        QFETCH(QByteArray, content);
        TempRoot root;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        root.write(file, content);

        // One damaged file does not stop the module from loading.
        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path());
        // Also holds for the rows that damage a meta.json: the space and its three drawings are
        // found from the folder even if their record or the order cannot be used.
        QCOMPARE(spaces.size(), 1);
        QCOMPARE(spaces.first().canvases.size(), 3);
        // Reading alone makes no copy; that waits until something is about to be replaced.
        QVERIFY(brokenCopiesOf(root.file(file)).isEmpty());
        // The drawing says that what it shows is not its file.
        for (const CanvasFile& canvas : spaces.first().canvases) {
            // A damaged space record or order does not mark any drawing, since the scenes
            // themselves were read properly.
            QCOMPARE(canvas.damaged, canvas.name == "Editor Flow" && file.endsWith(".excalidraw"));
        }

        // A drawing read as empty stays on disk as it is until the user changes it, so that
        // saving other changes cannot replace the live drawing with an empty one.
        CanvasesModuleStorage::write(root.path(), spaces);
        // The write above has already replaced a damaged space record or order. A damaged scene
        // needs a change by the user first, which this branch makes.
        if (file.endsWith(".excalidraw")) {
            QCOMPARE(root.read(file), content);
            QVERIFY(brokenCopiesOf(root.file(file)).isEmpty());
            QList<CanvasWorkspace> changed = spaces;
            for (CanvasFile& canvas : changed.first().canvases) {
                if (canvas.name == "Editor Flow") {
                    canvas.scene = shareCanvasScene(createEmptyCanvasScene("Editor Flow"));
                    Json scene = *canvas.scene;
                    // The drawing was read as an empty scene, so another empty scene would not
                    // count as a change. One element makes it differ.
                    scene["elements"].push_back(Json::object({{"id", "new"}}));
                    canvas.scene = shareCanvasScene(std::move(scene));
                }
            }
            CanvasesModuleStorage::write(root.path(), changed);
        }
        // The next write of a change replaces it, but not before a copy is kept.
        QVERIFY(root.read(file) != content);
        const QStringList copies = brokenCopiesOf(root.file(file));
        // Exactly one, so neither the read nor the write without changes made a copy of its own.
        QCOMPARE(copies.size(), 1);
        // The copy lies in the same folder as the file and holds its bytes unchanged, including
        // those that are not valid text.
        QCOMPARE(root.read(QFileInfo(file).path() + "/" + copies.first()), content);
        // The copy must not turn up as a fourth drawing.
        QCOMPARE(CanvasesModuleStorage::read(root.path()).first().canvases.size(), 3);
    }

    void sideFileKeepsWhatIsValid() {
        TempRoot root;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        const QString side = "canvases/默认/Editor Flow.excalidraw.meta.json";
        // Two of the four values are of the wrong kind. The text "7" is not taken as a number
        // here, although a scene's version written as text is.
        root.write(side, "{\"id\": \"canvas-editor\", \"updatedAt\": 5, \"lastOpenedAt\": \"2025-02-02 08:00\","
                         " \"elementCount\": \"7\"}");

        const QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path());
        // The id was valid, so the drawing keeps its place in the order; losing the whole side
        // file over one bad value would have moved it.
        QCOMPARE(idsOf(spaces.first().canvases), (QStringList{"canvas-ia", "canvas-editor", "canvas-weekly"}));
        const CanvasFile& editor = spaces.first().canvases.at(1);
        QCOMPARE(editor.lastOpenedAt, QStringLiteral("2025-02-02 08:00"));
        QCOMPARE(editor.elementCount, std::int64_t(0));  // counted from the scene
        // Bad values in a side file cost just those values. The mark is for drawings whose content
        // or side file could not be read at all.
        QVERIFY(!editor.damaged);
    }

    // Something in place of one drawing's side file, or of the space order, that cannot be read
    // or is no file: that drawing shows as damaged, nothing is written over it, and the others
    // read, save and take new drawings.
    void anUnreadableFileCostsOnlyItsItem_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("damagedName");  // empty: no drawing is
        QTest::newRow("side file a folder") << "canvases/默认/Editor Flow.excalidraw.meta.json" << "Editor Flow";
        QTest::newRow("space meta a folder") << "canvases/默认/meta.json" << "";
        QTest::newRow("space order a folder") << "canvases/meta.json" << "";
    }
    void anUnreadableFileCostsOnlyItsItem() {
        QFETCH(QString, file);
        QFETCH(QString, damagedName);
        TempRoot root;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        QVERIFY(QFile::remove(root.file(file)));
        // Puts a folder with a file in it where the storage expects a file. It can be neither read
        // as one nor replaced by one without losing what is inside.
        root.write(file + "/inside", "mine");
        const QByteArray editorScene = root.read("canvases/默认/Editor Flow.excalidraw");

        QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path());
        QCOMPARE(spaces.size(), 1);
        QStringList names = namesOf(spaces.first().canvases);
        // Sorted because the order of the drawings may be lost along with the record that held it.
        names.sort();
        QCOMPARE(names, (QStringList{"Editor Flow", "Weekly Plan", "Windows MVP IA"}));
        for (const CanvasFile& canvas : spaces.first().canvases) {
            // With an empty damagedName this asks that no drawing is damaged, since none has an
            // empty name.
            QCOMPARE(canvas.damaged, canvas.name == damagedName);
        }

        CanvasFile added = drawing("n", "New");
        Json scene = *added.scene;
        scene["elements"].push_back(Json::object({{"id", "n1"}}));
        added.scene = shareCanvasScene(std::move(scene));
        spaces.first().canvases.append(added);
        spaces.first().canvasOrder.append(added.id);
        // A change to an existing drawing in the same write as the added one, so the test sees
        // that both kinds still get through.
        spaces.first().canvases[0] = spaces.first().canvases.at(0).copyWith({.lastOpenedAt = "2026-06-06 06:06"});
        CanvasesModuleStorage::write(root.path(), spaces);

        QCOMPARE(root.read(file + "/inside"), QByteArray("mine"));
        QCOMPARE(root.read("canvases/默认/Editor Flow.excalidraw"), editorScene);
        // The value that has no place to go must not be put into a file of another name instead.
        QVERIFY(!QFileInfo::exists(root.file("canvases/_meta.json")));
        const QList<CanvasWorkspace> back = CanvasesModuleStorage::read(root.path());
        QCOMPARE(back.size(), 1);
        QCOMPARE(namesOf(back.first().canvases).size(), 4);
        QVERIFY(namesOf(back.first().canvases).contains("New"));
        for (const CanvasFile& canvas : back.first().canvases) {
            // Looked up by id because the position may differ after the second read.
            if (canvas.id == spaces.first().canvases.at(0).id) {
                QCOMPARE(canvas.lastOpenedAt, QStringLiteral("2026-06-06 06:06"));
            }
        }
    }

    // A side file the rewrite drops values of (each of the wrong kind) is kept as a copy first.
    void aWrongTypedSideFileIsKeptBeforeItIsRewritten() {
        TempRoot root;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        const QString side = "canvases/默认/Editor Flow.excalidraw.meta.json";
        const QByteArray wrong("{\"id\": 5, \"updatedAt\": [], \"lastOpenedAt\": {}, \"elementCount\": \"many\"}");
        root.write(side, wrong);
        // Nothing in the records is changed between the read and the write. The dropped values
        // alone make the side file differ from its record, so it is rewritten.
        CanvasesModuleStorage::write(root.path(), CanvasesModuleStorage::read(root.path()));
        const QStringList copies = brokenCopiesOf(root.file(side));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(root.read("canvases/默认/" + copies.first()), wrong);
        // Without this, keeping a copy and leaving the wrong file in place would pass as well.
        QVERIFY(root.read(side) != wrong);
    }

    // A kill at any step of a scene save, or of a space rename, leaves the drawing (scene, count
    // and times together) and the space as they were or as they are meant to be.
    void sceneSaveAndSpaceRenameSurviveAKill_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("scene save") << "scene";
        QTest::newRow("whole write of a scene") << "scene whole";
        QTest::newRow("space rename") << "rename";
    }
    void sceneSaveAndSpaceRenameSurviveAKill() {
        QFETCH(QString, change);
        QList<CanvasFile> drawings{drawing("a", "Alpha"), drawing("b", "Beta")};
        const QList<CanvasWorkspace> before{space("s", "Space", drawings)};
        QList<CanvasWorkspace> after = before;
        if (change == "rename") {
            after.first().name = "Renamed";
        } else {
            Json scene = *drawings.at(1).scene;
            scene["elements"].push_back(Json::object({{"id", "x"}}));
            scene["elements"].push_back(Json::object({{"id", "y"}}));
            // Scene, count and both times change in one record, so a save that got through with
            // only some of them matches neither the old summary nor the new one.
            after.first().canvases[1] = drawings.at(1).copyWith(
                {.updatedAt = "2026-06-06 06:06", .lastOpenedAt = "2026-06-06 06:07", .elementCount = 2,
                 .scene = shareCanvasScene(std::move(scene))});
        }
        // Puts the stored count next to the number of elements really in the scene, so a side file
        // and a scene from different moments show up as a mismatch. Only the first space is looked
        // at, as there is just one.
        const auto summary = [](const QList<CanvasWorkspace>& spaces) {
            QStringList lines{spaces.first().id + "|" + spaces.first().name};
            for (const CanvasFile& d : spaces.first().canvases) {
                lines.append(d.id + "|" + d.name + "|" + d.updatedAt + "|" + d.lastOpenedAt + "|" +
                             QString::number(d.elementCount) + "|" +
                             QString::number(d.scene->at("elements").size()));
            }
            return lines;
        };
        TempRoot original;
        CanvasesModuleStorage::write(original.path(), before);
        // Taken from a read, not from the records in memory, so that both sides of the later
        // comparison have been through the same rules.
        const QStringList beforeLines = summary(CanvasesModuleStorage::read(original.path()));
        TempRoot expected;
        CanvasesModuleStorage::write(expected.path(), before);
        // Written over the earlier state, as in the loop below, so the expected end is that of the
        // same change without a kill.
        CanvasesModuleStorage::write(expected.path(), after);
        const QStringList afterLines = summary(CanvasesModuleStorage::read(expected.path()));
        // If both states read the same, every kill would pass without showing anything.
        QVERIFY(afterLines != beforeLines);

        KillSteps steps;
        // Each round starts from a new folder and interrupts the change at the next step. The
        // first round that is not interrupted has run the whole change and ends the loop.
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            CanvasesModuleStorage::write(root.path(), before);
            QList<CanvasWorkspace> onDisk = CanvasesModuleStorage::read(root.path());
            const bool killed = steps.kill([&] {
                if (change == "scene") {
                    // The saved record takes its path from the read, because drawing() sets none
                    // and a single save finds its file by that path.
                    CanvasesModuleStorage::writeCanvasFile(
                        root.path(), after.first().canvases.at(1).copyWith(
                                         {.relativePath = onDisk.first().canvases.at(1).relativePath}));
                } else {
                    CanvasesModuleStorage::write(root.path(), after);
                }
            });
            // The read stands for the restart after the kill and may finish or undo what was
            // begun. Anything between the two states fails, and the message names the step.
            const QStringList lines = summary(CanvasesModuleStorage::read(root.path()));
            QVERIFY2(lines == beforeLines || lines == afterLines,
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(lines.join(", "))));
            // Whatever the kill left behind, the same change must go through when it is tried
            // again.
            CanvasesModuleStorage::write(root.path(), after);
            QCOMPARE(summary(CanvasesModuleStorage::read(root.path())), afterLines);
            if (!killed) {
                // Makes sure that the change really had several steps to be killed at; a change
                // that ran through at once would leave nothing tested.
                QVERIFY(step > 2);
                break;
            }
        }
        QVERIFY(steps.finished());
    }

    void startingADamagedDrawingOverKeepsTheFile() {
        TempRoot root;
        CanvasesModuleStorage::read(root.path(), buildCanvasSeedWorkspaces());
        const QString file = "canvases/默认/Editor Flow.excalidraw";
        // The text parses, but "abc" is no version number, so the drawing is damaged while its
        // element can still be made out in the file.
        const QByteArray damaged("{\"version\": \"abc\", \"elements\": [{\"id\": \"mine\"}]}");
        root.write(file, damaged);
        const CanvasFile editor = CanvasesModuleStorage::read(root.path()).first().canvases.at(1);
        QVERIFY(editor.damaged);

        // Opening stamps and whole writes leave it alone.
        CanvasesModuleStorage::writeCanvasFile(root.path(), editor.copyWith({.lastOpenedAt = "2026-01-01 09:00"}));
        CanvasesModuleStorage::write(root.path(), CanvasesModuleStorage::read(root.path()));
        QCOMPARE(root.read(file), damaged);

        // The one call that may replace the file without a new scene from the user. It returns the
        // path of the kept copy relative to the root, so that the caller can name it.
        const QString copy = CanvasesModuleStorage::startCanvasOver(root.path(), editor);
        QVERIFY(copy.startsWith(file + ".broken-"));
        QCOMPARE(root.read(copy), damaged);
        const CanvasFile fresh = CanvasesModuleStorage::read(root.path()).first().canvases.at(1);
        // The drawing starts over under its old id, so its place in the space's order still holds.
        QCOMPARE(fresh.id, QStringLiteral("canvas-editor"));
        QVERIFY(!fresh.damaged);
        QCOMPARE(fresh.scene->at("elements"), Json::array());
    }

    // A kill at any step of a create, rename or duplicate leaves each drawing as it was or as
    // it was meant to be: id, name, place and last-open time together.
    void drawingChangesSurviveAKill_data() {
        QTest::addColumn<QString>("change");
        QTest::newRow("create") << "create";
        QTest::newRow("rename") << "rename";
        QTest::newRow("duplicate") << "duplicate";
        // Alpha takes Beta's name, so its files have to get a numbered name and Beta's must stay
        // as they are, also when the change is cut short.
        QTest::newRow("rename into a taken name") << "rename taken";
    }

    void drawingChangesSurviveAKill() {
        QFETCH(QString, change);
        QList<CanvasFile> drawings{drawing("a", "Alpha"), drawing("b", "Beta"), drawing("c", "Gamma")};
        for (CanvasFile& d : drawings) {
            // Gives a, b and c the times 10:10, 10:11 and 10:12. As the times differ, a side file
            // that ended up with the wrong drawing shows in the summary.
            d.lastOpenedAt = QStringLiteral("2025-05-05 10:%1").arg(d.id.at(0).unicode() - 'a' + 10);
            Json scene = *d.scene;
            scene["elements"].push_back(Json::object({{"id", d.id.toStdString()}}));
            d.scene = shareCanvasScene(std::move(scene));
            d.elementCount = 1;
        }
        const QList<CanvasWorkspace> before{space("s", "Space", drawings)};
        QList<CanvasWorkspace> after = before;
        QList<CanvasFile>& list = after.first().canvases;
        if (change == "create" || change == "duplicate") {
            CanvasFile added = drawing("n", change == "create" ? "New" : "Beta Copy");
            added.lastOpenedAt = "2026-06-06 06:06";
            if (change == "duplicate") {
                // The copy shares the scene object of the original; no new one is built.
                added.scene = list.at(1).scene;
            }
            list.append(added);
        } else {
            // The name and the open time change together, so a rename that got through without its
            // time is noticed.
            list[0] = list.at(0).copyWith({.name = change == "rename" ? "Renamed" : "Beta",
                                           .lastOpenedAt = "2026-06-06 06:06"});
        }
        // Needed for the added drawing; after a rename the ids and so the order stay the same.
        after.first().canvasOrder = idsOf(list);

        // One line per drawing, in the order read, so a drawing that is missing, doubled or out of
        // place changes the list as well.
        const auto summary = [](const QList<CanvasWorkspace>& spaces) {
            QStringList lines;
            for (const CanvasFile& d : spaces.first().canvases) {
                lines.append(d.id + "|" + d.name + "|" + d.lastOpenedAt + "|" + QString::number(d.elementCount));
            }
            return lines;
        };
        TempRoot expected;
        CanvasesModuleStorage::write(expected.path(), before);
        CanvasesModuleStorage::write(expected.path(), after);
        const QStringList afterLines = summary(CanvasesModuleStorage::read(expected.path()));
        TempRoot original;
        CanvasesModuleStorage::write(original.path(), before);
        const QStringList beforeLines = summary(CanvasesModuleStorage::read(original.path()));
        QVERIFY(afterLines != beforeLines);

        KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            CanvasesModuleStorage::write(root.path(), before);
            const bool killed = steps.kill([&] { CanvasesModuleStorage::write(root.path(), after); });
            const QList<CanvasWorkspace> read = CanvasesModuleStorage::read(root.path());
            const QStringList lines = summary(read);
            QVERIFY2(lines == beforeLines || lines == afterLines,
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(lines.join(", "))));
            for (const CanvasFile& d : read.first().canvases) {
                // The summary shows only the stored count, so the scenes are checked on their own:
                // one element in each drawing, but none in the one newly created.
                QCOMPARE(d.scene->at("elements").size(), std::size_t(d.id == "n" && change == "create" ? 0 : 1));
            }
            // Whatever an interrupted change left over goes with the next write.
            CanvasesModuleStorage::write(root.path(), after);
            // Compares the whole canvases tree with one written without a kill, so a forgotten
            // temporary file or half-moved folder fails here although the drawings read properly.
            QVERIFY2(treeHash(root.path() + "/canvases") == treeHash(expected.path() + "/canvases"),
                     qPrintable(QStringLiteral("step %1: %2").arg(step).arg(filesBelow(root.path()).keys().join(", "))));
            if (!killed) {
                QVERIFY(step > 3);
                break;
            }
        }
        QVERIFY(steps.finished());
    }

    // A kill at any step of a save that finds the drawing's file changed elsewhere leaves that
    // file byte for byte, and the drawing's own version nowhere or whole (scene, id, count and
    // times) in one copy beside it. A restarted program's next write changes neither.
    void aConflictCopySurvivesAKill_data() {
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("copy");  // the file the drawing moves to
        QTest::newRow("scene save") << "saved" << "canvases/Space/Alpha (冲突副本).excalidraw";
        QTest::newRow("whole write") << "whole" << "canvases/Space/Alpha (冲突副本).excalidraw";
        // The drawing has a new name when the conflict is found, so its copy is named after that
        // and not after the file it came from.
        QTest::newRow("renamed in a whole write") << "renamed" << "canvases/Space/Renamed (冲突副本).excalidraw";
    }
    void aConflictCopySurvivesAKill() {
        QFETCH(QString, change);
        QFETCH(QString, copy);
        const QString file = "canvases/Space/Alpha.excalidraw";
        const QString beta = "canvases/Space/Beta.excalidraw";
        // Their version already in the form a write gives a scene, so that a later write has no
        // reason to touch its bytes.
        Json theirScene = createEmptyCanvasScene("Alpha");
        theirScene["elements"] = Json::array({Json{{"id", "theirs"}}});
        const QByteArray theirs =
            QByteArray::fromStdString(encodePrettyJson(CanvasesModuleStorage::normalizeScene(theirScene, "Alpha")));
        // Differs from both the empty scene first written and the other program's, so each of the
        // three versions can be recognized.
        const CanvasScene ours = sceneWithX("Alpha", 777777);

        // Problems with the tree as a fresh read shows it, and that read, one line a drawing.
        const auto inspect = [&](const TempRoot& root, QStringList& lines) {
            // Problems are collected, not checked on the spot, because QVERIFY and QCOMPARE return
            // without a value and so do not fit a lambda that returns one. It also lets one
            // message show everything wrong at a step.
            QStringList problems;
            if (root.read(file) != theirs) {
                problems << "their file changed";
            }
            const QStringList scenes = QDir(root.file("canvases/Space")).entryList({"*.excalidraw"}, QDir::Files);
            const QString copyName = QFileInfo(copy).fileName();
            // Two scene files must be there, and a third one only if it is the expected copy: 2 +
            // 0 or 2 + 1. A file under another name makes the number too large.
            if (!scenes.contains("Alpha.excalidraw") || !scenes.contains("Beta.excalidraw") ||
                scenes.size() != 2 + int(scenes.contains(copyName))) {
                problems << "scene files: " + scenes.join(", ");
            }
            // The lines are handed back for the comparison of the two reads; clearing them first
            // keeps an earlier call's out.
            lines.clear();
            int ownIds = 0;
            const QList<CanvasWorkspace> read = CanvasesModuleStorage::read(root.path());
            for (const CanvasFile& d : read.first().canvases) {
                lines << d.relativePath + "|" + d.id + "|" + d.lastOpenedAt + "|" + QString::number(d.elementCount) +
                             "|" + QString::fromStdString(d.scene->at("elements").dump());
                // Adds one for each drawing that carries the id "a". None or one is accepted,
                // since a kill may come before the copy exists.
                ownIds += d.id == "a";
                // Beta has no part in the change, so its id and time are compared with the values
                // it started with.
                if (d.relativePath == beta && (d.id != "b" || d.lastOpenedAt != "2025-05-05 10:11")) {
                    problems << "Beta changed: " + lines.last();
                }
                if (d.relativePath == file && d.scene->at("elements") != theirScene["elements"]) {
                    problems << "their drawing reads otherwise: " + lines.last();
                }
                // If the copy shows at all, it must already have its id, name, time, count and
                // scene. A copy without its side file would have its path as its id and fail here.
                if (d.relativePath == copy &&
                    (d.id != "a" || d.name != QFileInfo(copy).completeBaseName() ||
                     d.lastOpenedAt != "2026-06-06 06:06" || d.elementCount != 1 ||
                     d.scene->at("elements") != ours->at("elements"))) {
                    problems << "the copy is not whole: " + lines.last();
                }
            }
            if (ownIds > 1) {
                problems << "the drawing shows twice";
            }
            return problems;
        };

        KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            QList<CanvasFile> drawings{drawing("a", "Alpha"), drawing("b", "Beta")};
            drawings[0].lastOpenedAt = "2025-05-05 10:10";
            drawings[1].lastOpenedAt = "2025-05-05 10:11";
            CanvasesModuleStorage::write(root.path(), {space("s", "Space", drawings)});
            CanvasesFilesMemory memory;
            QList<CanvasWorkspace> spaces = CanvasesModuleStorage::read(root.path(), std::nullopt, &memory);
            // After the read, so the memory and the side file both still describe the program's
            // own version.
            root.write(file, theirs);
            CanvasFile& alpha = spaces[0].canvases[0];
            QCOMPARE(alpha.id, QStringLiteral("a"));
            // Assigned through the reference, so the record inside spaces changes and the whole
            // write below sees it.
            alpha = alpha.copyWith({.name = change == "renamed" ? "Renamed" : "Alpha",
                                    .updatedAt = "2026-06-06 06:06",
                                    .lastOpenedAt = "2026-06-06 06:06",
                                    .elementCount = 1,
                                    .scene = ours});
            const bool killed = steps.kill([&] {
                if (change == "saved") {
                    CanvasesModuleStorage::writeCanvasFile(root.path(), alpha);
                } else {
                    CanvasesModuleStorage::write(root.path(), spaces, &memory);
                }
            });
            QStringList lines;
            const QStringList problems = inspect(root, lines);
            QVERIFY2(problems.isEmpty(), qPrintable(QStringLiteral("step %1: %2\n%3")
                                                        .arg(step)
                                                        .arg(problems.join("; "), lines.join("\n"))));
            if (!killed) {
                // A killed run may end without the copy, but a run that went through has to have
                // made it.
                QVERIFY(root.exists(copy));
            }

            // The program starts again and writes what it reads.
            CanvasesFilesMemory fresh;
            // The read fills the memory before the write starts, as arguments are evaluated before
            // the call. Both then agree on the tree as the kill left it.
            CanvasesModuleStorage::write(root.path(), CanvasesModuleStorage::read(root.path(), std::nullopt, &fresh),
                                         &fresh);
            QStringList linesAfter;
            const QStringList problemsAfter = inspect(root, linesAfter);
            QVERIFY2(problemsAfter.isEmpty(), qPrintable(QStringLiteral("step %1, next write: %2\n%3")
                                                             .arg(step)
                                                             .arg(problemsAfter.join("; "), linesAfter.join("\n"))));
            // The restarted program changed nothing that can be read: same paths, ids, times and
            // elements, and no second copy of the conflict.
            QCOMPARE(linesAfter, lines);
            if (!killed) {
                QVERIFY(step > 3);
                break;
            }
        }
        QVERIFY(steps.finished());
    }
};

// Runs the tests with a core application, so no display is needed. The include below it brings in
// the code that moc generates for the class, which is needed here because a class with Q_OBJECT is
// defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCanvasesStorage)
#include "test_canvases_storage.moc"
