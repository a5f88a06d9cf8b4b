/*
 * Drives a WorkspaceController against real folders and checks two things after each canvases
 * action: the state the controller shows, and the files under the canvases folder. Most tests
 * build a Loaded, which pins the clock, prepares a root and loads it. They then act through
 * canvases() and compare names, ids, tree hashes or parsed JSON. Damage, failing disks and other
 * programs are played by changing files behind the controller's back, then reloading or starting a
 * second controller on the same root. Where a write may still be under way on the writer thread,
 * requireBoundRoot() or writeNow() comes before the file is read.
 */
#include "workspace/workspace_controller.h"
#include "features/canvases/actions/workspace_controller_canvases.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/canvases/infrastructure/canvases_storage.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"
#include "workspace/workspace_store.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSignalSpy>
#include <QtTest>

#include <unistd.h>

using namespace vantory;

namespace {

// 2026-03-21 10:32 in Shanghai.
const std::int64_t kNow = QDateTime(QDate(2026, 3, 21), QTime(10, 32), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
// The same wall-clock minute as kNow, in the text form that the updatedAt and lastOpenedAt fields
// hold. Change the two together.
const QString kStamp = QStringLiteral("2026-03-21 10:32");

// A configured root holding the seed: space 默认 with Windows MVP IA, Editor Flow, Weekly Plan.
struct Loaded {
    // The clock is pinned before load() so that a stamp taken while loading already has the fixed
    // time, and the root is configured first because load() reads from it.
    Loaded() {
        Clock::setFixedNowMicros(kNow);
        fx.configureRoot();
        controller.load();
    }
    // The fixed time is static state of Clock and would leak into the next test. This body runs
    // before the members are destroyed, so the controller already goes down under the real clock.
    ~Loaded() { Clock::setFixedNowMicros(std::nullopt); }

    const WorkspaceState& state() const { return controller.state(); }
    WorkspaceControllerCanvasesActions& canvases() { return controller.canvases(); }
    // Returns a reference into the live state. An action may rebuild the lists behind it, so tests
    // that go on acting copy the CanvasFile they need first.
    const CanvasWorkspace& space(int i = 0) const { return state().canvasWorkspaces.at(i); }
    QStringList names(int i = 0) const {
        QStringList out;
        for (const CanvasFile& canvas : space(i).canvases) {
            out << canvas.name;
        }
        return out;
    }
    // Searches every space and takes the first match, so a name used in two spaces finds the one
    // in the earlier space. A missing name aborts the whole run through qFatal, which is why no
    // return follows the loop.
    const CanvasFile& named(const QString& name) const {
        for (const CanvasWorkspace& s : state().canvasWorkspaces) {
            for (const CanvasFile& canvas : s.canvases) {
                if (canvas.name == name) {
                    return canvas;
                }
            }
        }
        qFatal("no drawing %s", qPrintable(name));
    }
    QString canvasesDir() const { return fx.rootFile(QStringLiteral("canvases")); }
    // Parses the file as it is on disk now, past the controller's state. Text that is not JSON
    // throws and so fails the test.
    Json readJson(const QString& relative) const { return Json::parse(fx.read(relative).toStdString()); }

    // Must stay above the controller: members are built in order and destroyed in reverse, so the
    // root exists before the controller and outlives it.
    test::WorkspaceFixture fx;
    WorkspaceController controller;
};

// The seed order. It serves as the expected list wherever an action must have changed nothing or
// the seed must have come back.
const QStringList kSeedNames{"Windows MVP IA", "Editor Flow", "Weekly Plan"};

}  // namespace

// Each test, and each data row, builds a root of its own, so none depends on what another left on
// disk or on the order they run in.
class TestWorkspaceControllerCanvases : public QObject {
    Q_OBJECT

private slots:
    // "to" is an insertion point counted before the drawing is taken out. For 0 to 2, removing
    // index 0 moves the later ones down, so the drawing lands at index 1, between Editor Flow and
    // Weekly Plan. With three drawings, "from" may be 0 to 2 and "to" may be 0 to 3.
    void reorderFollowsTheListConvention_data() {
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("to");
        QTest::addColumn<QStringList>("expected");  // empty: refused
        QTest::newRow("first to after second") << 0 << 2 << QStringList{"Editor Flow", "Windows MVP IA", "Weekly Plan"};
        QTest::newRow("last to front") << 2 << 0 << QStringList{"Weekly Plan", "Windows MVP IA", "Editor Flow"};
        // 3 equals the list size and means behind the last drawing. The same 3 is refused as
        // "from" in the next row, since no drawing is there.
        QTest::newRow("to the end") << 0 << 3 << QStringList{"Editor Flow", "Weekly Plan", "Windows MVP IA"};
        QTest::newRow("from past the end") << 3 << 0 << QStringList();
        QTest::newRow("negative from") << -1 << 0 << QStringList();
        QTest::newRow("to past the end") << 0 << 4 << QStringList();
        QTest::newRow("negative to") << 1 << -1 << QStringList();
    }
    void reorderFollowsTheListConvention() {
        QFETCH(int, from);
        QFETCH(int, to);
        QFETCH(QStringList, expected);
        Loaded w;
        // Hash of the whole canvases tree, so a refused move that touched a file anywhere below it
        // would show.
        const QByteArray before = test::treeHash(w.canvasesDir());
        QSignalSpy changed(&w.controller, &WorkspaceController::changed);
        const bool done = w.canvases().reorderCanvases(w.space().id, from, to);
        // An empty expected list doubles as the sign of a refusal; a successful move can never
        // leave the space empty.
        QCOMPARE(done, !expected.isEmpty());
        if (expected.isEmpty()) {
            QCOMPARE(w.names(), kSeedNames);
            QCOMPARE(test::treeHash(w.canvasesDir()), before);
            QVERIFY(changed.isEmpty());
            return;
        }
        QCOMPARE(w.names(), expected);
        // The order is on disk: a fresh read agrees.
        w.controller.reloadCanvasesFromStorage();
        QCOMPARE(w.names(), expected);
    }

    // Covers both kinds of refusal: methods that return a result must report it, while those that
    // return nothing can only be judged by silence, with no changed signal and an identical tree.
    void unknownIdsAreRefusedWithoutWriting() {
        Loaded w;
        const QByteArray before = test::treeHash(w.canvasesDir());
        QSignalSpy changed(&w.controller, &WorkspaceController::changed);
        QVERIFY(!w.canvases().reorderCanvases(QStringLiteral("nope"), 0, 1));
        QVERIFY(!w.canvases().createCanvas(QStringLiteral("Plan"), QStringLiteral("nope")));
        // The space id is valid here, so the blank name alone causes the refusal.
        QVERIFY(!w.canvases().createCanvas(QStringLiteral("   "), w.space().id));
        QVERIFY(!w.canvases().createCanvasWorkspace(QStringLiteral(" \t")));
        // The only space, then an unknown one beside a second space.
        QVERIFY(!w.canvases().deleteCanvasWorkspace(w.space().id));
        QVERIFY(changed.isEmpty());
        // With two spaces present, the deletion below can no longer be refused for hitting the
        // only space, so it tests the unknown id itself.
        QVERIFY(w.canvases().createCanvasWorkspace(QStringLiteral("第二")));
        const QByteArray withTwo = test::treeHash(w.canvasesDir());
        // Taken after the creation, whose own notifications would otherwise be counted against the
        // refused calls below.
        const int notified = int(changed.count());
        QVERIFY(!w.canvases().deleteCanvasWorkspace(QStringLiteral("nope")));
        w.canvases().renameCanvasWorkspace(QStringLiteral("nope"), QStringLiteral("x"));
        w.canvases().deleteCanvas(QStringLiteral("nope"));
        w.canvases().duplicateCanvas(QStringLiteral("nope"));
        w.canvases().renameCanvas(QStringLiteral("nope"), QStringLiteral("x"));
        w.canvases().saveCanvasScene(QStringLiteral("nope"), Json::object());
        QCOMPARE(changed.count(), notified);
        QCOMPARE(test::treeHash(w.canvasesDir()), withTwo);
    }

    void createShowsTheDrawingAsReadBack() {
        Loaded w;
        const QString spaceId = w.space().id;
        // Collects the active id at every notification. The first entry shows what a listener saw
        // first, which the final state could no longer tell.
        QList<QString> activeSeen;
        connect(&w.controller, &WorkspaceController::changed, this,
                [&] { activeSeen << w.state().activeCanvasId; });
        // The outer blanks are trimmed and the slash becomes an underscore, so " a/b " ends as
        // "a_b" in the name as well as in the file name.
        const std::optional<CanvasFile> created = w.canvases().createCanvas(QStringLiteral(" a/b "), spaceId);
        QVERIFY(created);
        QVERIFY(created->id.startsWith(QStringLiteral("canvas-")));
        // The file name cannot hold "/": the record follows the disk.
        QCOMPARE(created->name, QStringLiteral("a_b"));
        QVERIFY(created->relativePath.endsWith(QStringLiteral("/a_b.excalidraw")));
        QCOMPARE(w.state().activeCanvasId, created->id);
        QCOMPARE(activeSeen.first(), created->id);  // active before the disk answered
        QCOMPARE(w.names().last(), QStringLiteral("a_b"));
    }

    // The new space is shown before it is written. When the write throws, the controller takes it
    // out again, notifies a second time and lets the exception reach the caller.
    void failedCreateOfASpacePutsTheOldStateBack() {
        Loaded w;
        // A file where the canvases folder should be makes every write fail.
        QVERIFY(QDir(w.canvasesDir()).removeRecursively());
        w.fx.write(QStringLiteral("canvases"), "not a folder");
        QList<int> spacesSeen;
        connect(&w.controller, &WorkspaceController::changed, this,
                [&] { spacesSeen << int(w.state().canvasWorkspaces.size()); });
        QVERIFY_THROWS_EXCEPTION(std::exception, w.canvases().createCanvasWorkspace(QStringLiteral("新空间")));
        // Two spaces at the first notification, one after the rollback. A missing second
        // notification would leave a listener showing a space that does not exist.
        QCOMPARE(spacesSeen, (QList<int>{2, 1}));
        QCOMPARE(w.space().name, QStringLiteral("默认"));
    }

    void duplicateAddsACopyLastAndSelectsIt() {
        Loaded w;
        // A copy, not a reference: duplicating adds to the list this drawing lives in, and the
        // original values are compared afterwards.
        const CanvasFile source = w.named(QStringLiteral("Editor Flow"));
        w.canvases().duplicateCanvas(source.id);
        QCOMPARE(w.names().last(), QStringLiteral("Editor Flow Copy"));
        const CanvasFile& copy = w.named(QStringLiteral("Editor Flow Copy"));
        QCOMPARE(w.state().activeCanvasId, copy.id);
        QCOMPARE(copy.elementCount, source.elementCount);
        // Although the copy becomes the active drawing, it takes over no last-open time from its
        // source and gets none from being selected this way.
        QCOMPARE(copy.lastOpenedAt, QString());
        QCOMPARE((*copy.scene)["elements"], (*source.scene)["elements"]);
        // The name is also stored inside the scene, so duplicating has to rewrite it there; the
        // elements are carried over as they are.
        QCOMPARE((*copy.scene)["name"].get<std::string>(), std::string("Editor Flow Copy"));
    }

    // A rename passes only a name, so the description has to be carried over from the existing
    // space, both in the state and in meta.json.
    void renamingASpaceKeepsItsDescription() {
        Loaded w;
        const QString description = w.space().description;
        QVERIFY(!description.isEmpty());
        w.canvases().renameCanvasWorkspace(w.space().id, QStringLiteral(" 草图 "));
        QCOMPARE(w.space().name, QStringLiteral("草图"));
        QCOMPARE(w.space().description, description);
        // The file is read under the new folder name, which also proves that the folder moved with
        // the rename and that the name was trimmed.
        QCOMPARE(QString::fromStdString(w.readJson(QStringLiteral("canvases/草图/meta.json"))["description"].get<std::string>()),
                 description);
    }

    void saveStoresTheDrawingsNameAndCountInItsOwnFiles() {
        Loaded w;
        const CanvasFile target = w.named(QStringLiteral("Weekly Plan"));
        const CanvasFile other = w.named(QStringLiteral("Editor Flow"));
        const QByteArray otherScene = w.fx.read(other.relativePath);
        // The scene carries another name on purpose: the drawing's own name has to win when the
        // scene is stored.
        Json scene = createEmptyCanvasScene(QStringLiteral("编辑器里的名字"));
        // Three elements, one marked isDeleted. All three must be stored, but the count covers
        // only the live ones, a and c, which gives 2.
        scene["elements"] = Json::array({{{"id", "a"}}, {{"id", "b"}, {"isDeleted", true}}, {{"id", "c"}, {"text", "中文 🎨"}}});
        w.canvases().saveCanvasScene(target.id, scene);
        const Json stored = w.readJson(target.relativePath);
        QCOMPARE(stored["name"].get<std::string>(), std::string("Weekly Plan"));
        QCOMPARE(stored["elements"], scene["elements"]);
        const Json meta = w.readJson(target.relativePath + QStringLiteral(".meta.json"));
        QCOMPARE(meta["elementCount"].get<int>(), 2);
        QCOMPARE(QString::fromStdString(meta["updatedAt"].get<std::string>()), kStamp);
        QCOMPARE(w.named(QStringLiteral("Weekly Plan")).elementCount, 2);
        // Compared byte for byte: saving one drawing must not even re-encode its neighbour's
        // scene.
        QCOMPARE(w.fx.read(other.relativePath), otherScene);
    }

    // Only the scene file is removed; its side file stays. The save must treat the gap as
    // something to fill at the same path, and not fail or move the drawing elsewhere.
    void saveOfADrawingWhoseFileIsGoneWritesItAgain() {
        Loaded w;
        const CanvasFile target = w.named(QStringLiteral("Weekly Plan"));
        QVERIFY(QFile::remove(w.fx.rootFile(target.relativePath)));
        Json scene = createEmptyCanvasScene(target.name);
        scene["elements"] = Json::parse(R"([{"id":"kept"}])");
        w.canvases().saveCanvasScene(target.id, scene);
        QCOMPARE(w.readJson(target.relativePath)["elements"], scene["elements"]);
        QCOMPARE(w.state().activeCanvasId, target.id);
    }

    // A drawing whose file the user cannot read costs only itself: a new drawing, another
    // drawing's scene and the whole-workspace write are saved, the unreadable one shows as
    // damaged and its file is never written over.
    void anUnreadableDrawingCostsOnlyItself_data() {
        // The two rows differ in what the controller knows: in the first it has never read the
        // scene, in the second it holds a good copy from before the file was closed to it.
        QTest::addColumn<bool>("atStart");
        QTest::newRow("unreadable at start") << true;
        QTest::newRow("made unreadable while open") << false;
    }
    void anUnreadableDrawingCostsOnlyItself() {
        QFETCH(bool, atStart);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        { WorkspaceController seeding; seeding.load(); }
        const QString flow = fx.rootFile(QStringLiteral("canvases/默认/Editor Flow.excalidraw"));
        // Read while the file is still readable; the last comparison of the test rests on these
        // bytes.
        const QByteArray flowBytes = fx.read(QStringLiteral("canvases/默认/Editor Flow.excalidraw"));
        // Permissions do not bind the superuser: the program runs as nobody then, owning its files.
        const bool asNobody = ::geteuid() == 0;
        // Ownership has to change while the process is still the superuser. Afterwards it could
        // neither hand the files over nor write to them.
        if (asNobody) {
            QCOMPARE(QProcess::execute(QStringLiteral("chown"), {QStringLiteral("-R"), QStringLiteral("65534:65534"), fx.home()}), 0);
        }
        // Switches only the effective user, so the real one stays the superuser and the destructor
        // can switch back. It is declared after the fixture and therefore undone before the
        // fixture goes, also when a check returns early. Failing to switch back is fatal, because
        // the following tests would run with the wrong rights.
        struct AsNobody {
            const bool on;
            explicit AsNobody(bool wanted) : on(wanted && ::seteuid(65534) == 0) {}
            ~AsNobody() {
                if (on && ::seteuid(0) != 0) qFatal("cannot return to the superuser");
            }
        } nobody(asNobody);
        // If the switch was wanted but failed, the test stops here; as the superuser it would read
        // the file despite its permissions and prove nothing.
        QCOMPARE(nobody.on, asNobody);
        {
            WorkspaceController controller;
            if (!atStart) controller.load();
            // An empty set takes every permission away. The row decides whether load() runs just
            // before or just after this line.
            QVERIFY(QFile::setPermissions(flow, {}));
            if (atStart) controller.load();
            // Looks the drawing up afresh on each call and returns a copy, because each action
            // below may replace the list.
            const auto named = [&](const QString& name) -> std::optional<CanvasFile> {
                for (const CanvasFile& canvas : controller.state().canvasWorkspaces.first().canvases) {
                    if (canvas.name == name) return canvas;
                }
                return std::nullopt;
            };
            const std::optional<CanvasFile> made =
                controller.canvases().createCanvas(QStringLiteral("New"), controller.state().canvasWorkspaces.first().id);
            QVERIFY(made);
            QVERIFY(QFileInfo(fx.rootFile(made->relativePath)).isFile());
            QVERIFY(named(QStringLiteral("Editor Flow")) && named(QStringLiteral("Editor Flow"))->damaged);

            const CanvasFile plan = *named(QStringLiteral("Weekly Plan"));
            Json scene = createEmptyCanvasScene(plan.name);
            scene["elements"] = Json::parse(R"([{"id":"kept"}])");
            controller.canvases().saveCanvasScene(plan.id, scene);
            QCOMPARE(Json::parse(fx.read(plan.relativePath).toStdString())["elements"], scene["elements"]);
            controller.canvases().renameCanvas(made->id, QStringLiteral("Newer"));
            QVERIFY(named(QStringLiteral("Newer")));
            QVERIFY(QFileInfo(fx.rootFile(named(QStringLiteral("Newer"))->relativePath)).isFile());
            // The write of the whole workspace runs while the file is still unreadable, which is
            // when it could be replaced by an empty scene.
            controller.persist();
        }
        // Reading has to be allowed again before the bytes can be compared.
        QVERIFY(QFile::setPermissions(flow, QFile::ReadOwner | QFile::WriteOwner));
        QCOMPARE(fx.read(QStringLiteral("canvases/默认/Editor Flow.excalidraw")), flowBytes);
    }

    void aDamagedDrawingIsKeptUntilTheUserStartsOver() {
        // The outer closing brace is missing, so this text does not parse as JSON at all.
        const QByteArray damaged("{\"version\": \"abc\", \"elements\": [{\"id\": \"mine\"}]");
        Loaded w;
        const QString file = w.named(QStringLiteral("Editor Flow")).relativePath;
        w.fx.write(file, damaged);
        w.controller.reloadCanvasesFromStorage();
        const CanvasFile editor = w.named(QStringLiteral("Editor Flow"));
        QVERIFY(editor.damaged);

        // Opening it, saving from an editor and whole writes all leave the file alone.
        w.canvases().selectCanvas(editor.id);
        // Saving to a damaged drawing throws instead of being dropped silently, so the caller
        // learns that the scene was not stored.
        QVERIFY_THROWS_EXCEPTION(std::exception, w.canvases().saveCanvasScene(editor.id, createEmptyCanvasScene("x")));
        w.controller.notifyAndPersist();
        w.controller.persist();
        QCOMPARE(w.fx.read(file), damaged);
        // Starting over applies to damaged drawings only. For a healthy one the returned path is
        // empty, the sign that nothing was set aside.
        QVERIFY(w.canvases().startCanvasOver(w.named(QStringLiteral("Weekly Plan")).id).isEmpty());

        // The damaged bytes are first set aside in a file whose path, relative to the root, is
        // returned. The drawing then becomes usable under its old id, so the selection still holds
        // and the save below goes to the original path.
        const QString copy = w.canvases().startCanvasOver(editor.id);
        QCOMPARE(w.fx.read(copy), damaged);
        QVERIFY(!w.named(QStringLiteral("Editor Flow")).damaged);
        QCOMPARE(w.named(QStringLiteral("Editor Flow")).id, editor.id);
        QCOMPARE(w.state().activeCanvasId, editor.id);
        Json scene = createEmptyCanvasScene(editor.name);
        scene["elements"] = Json::parse(R"([{"id":"new"}])");
        w.canvases().saveCanvasScene(editor.id, scene);
        QCOMPARE(w.readJson(file)["elements"], scene["elements"]);
    }

    // A root used once has settings files, which every load merges into the state: the drawing
    // read as damaged stays damaged through that, and no save replaces its file.
    void aDamagedDrawingStaysDamagedInARootUsedOnce_data() {
        // Three ways to be damaged: valid JSON with a wrong type in version, text cut off in the
        // middle, and valid JSON whose elements are a string. A check for parse errors alone would
        // catch only the second.
        QTest::addColumn<QByteArray>("damaged");
        QTest::newRow("version not a number") << QByteArray("{\"version\": \"abc\", \"elements\": [{\"id\": \"mine\"}]}");
        QTest::newRow("truncated") << QByteArray("{\"type\": \"excalidraw\", \"elements\": [{\"id\": \"mi");
        QTest::newRow("elements not a list") << QByteArray("{\"type\": \"excalidraw\", \"elements\": \"oops\"}");
    }
    void aDamagedDrawingStaysDamagedInARootUsedOnce() {
        QFETCH(QByteArray, damaged);
        Loaded w;
        const CanvasFile weekly = w.named(QStringLiteral("Weekly Plan"));
        w.canvases().selectCanvas(weekly.id);
        // Selecting and changing the route give the settings something to store; the check on
        // ui_state.json below confirms that the root now counts as used.
        w.controller.setRoute(WorkspaceRoute::canvases);
        QCOMPARE(w.controller.writeNow().size(), 0);
        QVERIFY(!w.fx.read(QStringLiteral("settings/ui_state.json")).isEmpty());
        w.fx.write(weekly.relativePath, damaged);

        // A second controller on the same root stands for a restart. It has only the files to go
        // by, including the damaged one written just before.
        WorkspaceController again;
        again.load();
        QCOMPARE(again.state().activeCanvasId, weekly.id);
        // Points into the second controller's state and stays null if the id is not found, hence
        // the null check before damaged is read.
        const CanvasFile* read = nullptr;
        for (const CanvasFile& canvas : again.state().canvasWorkspaces.constFirst().canvases) {
            read = canvas.id == weekly.id ? &canvas : read;
        }
        QVERIFY(read && read->damaged);
        Json scene = createEmptyCanvasScene(weekly.name);
        scene["elements"] = Json::parse(R"([{"id":"stroke"}])");
        QVERIFY_THROWS_EXCEPTION(std::exception, again.canvases().saveCanvasScene(weekly.id, scene));
        // Another route makes the following write carry a real change, so the damaged file is
        // tested against a save that has work to do.
        again.setRoute(WorkspaceRoute::notes);
        QCOMPARE(again.writeNow().size(), 0);
        QCOMPARE(w.fx.read(weekly.relativePath), damaged);
        // The damage belongs to the one drawing. An entry here would mark the canvases store as a
        // whole as failed to load.
        QVERIFY(!again.state().storeLoadErrors.contains(WorkspaceStoreNames::canvases));
    }

    // A drawing whose side file is a folder shows as damaged; creating another drawing beside it
    // works and lasts, and the folder stays.
    void aSideFileFolderCostsOnlyItsDrawing() {
        Loaded w;
        const CanvasFile editor = w.named(QStringLiteral("Editor Flow"));
        const QString side = editor.relativePath + QStringLiteral(".meta.json");
        // The side file has to make room, since the next write needs a folder of exactly that
        // name.
        QVERIFY(QFile::remove(w.fx.rootFile(side)));
        w.fx.write(side + QStringLiteral("/inside"), "mine");
        w.controller.reloadCanvasesFromStorage();
        QVERIFY(w.named(QStringLiteral("Editor Flow")).damaged);

        const std::optional<CanvasFile> made = w.canvases().createCanvas(QStringLiteral("Fresh"), w.space().id);
        QVERIFY(made);
        QCOMPARE(w.controller.writeNow().size(), 0);
        // The new drawing is looked for by a fresh controller, so it must come from the disk and
        // not from the first controller's memory.
        WorkspaceController again;
        again.load();
        QStringList names;
        for (const CanvasFile& canvas : again.state().canvasWorkspaces.constFirst().canvases) {
            names << canvas.name;
        }
        QVERIFY2(names.contains(QStringLiteral("Fresh")), qPrintable(names.join(u',')));
        QCOMPARE(w.fx.read(side + QStringLiteral("/inside")), QByteArray("mine"));
    }

    void aSaveForADrawingLeftBehindKeepsTheSelection() {
        Loaded w;
        const CanvasFile left = w.named(QStringLiteral("Editor Flow"));
        const CanvasFile shown = w.named(QStringLiteral("Weekly Plan"));
        w.canvases().selectCanvas(shown.id);
        Json scene = createEmptyCanvasScene(left.name);
        scene["elements"] = Json::parse(R"([{"id":"late"}])");
        // The false keeps this save from selecting its drawing; without it a save makes the saved
        // drawing active. A late save from an editor already left would then pull the user back.
        w.canvases().saveCanvasScene(left.id, scene, false);
        QCOMPARE(w.state().activeCanvasId, shown.id);
        QCOMPARE(w.readJson(left.relativePath)["elements"], scene["elements"]);
    }

    void failedSaveIsReportedAndKeptForTheNextWrite() {
        Loaded w;
        const CanvasFile target = w.named(QStringLiteral("Weekly Plan"));
        QVERIFY(QDir(w.canvasesDir()).removeRecursively());
        w.fx.write(QStringLiteral("canvases"), "not a folder");
        Json scene = createEmptyCanvasScene(target.name);
        scene["elements"] = Json::parse(R"([{"id":"kept"}])");
        QVERIFY_THROWS_EXCEPTION(std::exception, w.canvases().saveCanvasScene(target.id, scene));
        // The count is 1 although nothing reached the disk: the scene stays in the state and the
        // write stays pending, so the user's work is not lost with the exception.
        QCOMPARE(w.named(QStringLiteral("Weekly Plan")).elementCount, 1);
        QVERIFY(w.controller.hasPendingPersist());
        // Once the folder can be written again, the pending whole write carries the scene.
        QFile::remove(w.fx.rootFile(QStringLiteral("canvases")));
        w.controller.persist();
        const Json stored = w.readJson(QStringLiteral("canvases/默认/Weekly Plan.excalidraw"));
        QCOMPARE(stored["elements"], scene["elements"]);
    }

    // A space without drawings leaves the active id empty, and a space with drawings gets its
    // first one selected. Only the latter opens a drawing, so only it writes a stamp.
    void selectingASpaceSettlesTheActiveDrawing() {
        Loaded w;
        const QString seedSpace = w.space().id;
        const std::optional<CanvasWorkspace> empty = w.canvases().createCanvasWorkspace(QStringLiteral("空"));
        QVERIFY(empty);
        QCOMPARE(w.state().activeCanvasId, QString());
        // Taken after the creation, so the comparison covers only the selection of the empty
        // space.
        const QByteArray before = test::treeHash(w.canvasesDir());
        w.canvases().selectCanvasWorkspace(empty->id);
        QCOMPARE(w.state().activeCanvasId, QString());
        QCOMPARE(test::treeHash(w.canvasesDir()), before);

        w.canvases().selectCanvasWorkspace(seedSpace);
        const CanvasFile& first = w.named(kSeedNames.first());
        QCOMPARE(w.state().activeCanvasId, first.id);
        QCOMPARE(first.lastOpenedAt, kStamp);
        w.controller.requireBoundRoot();  // the stamp is written on the writer thread
        const Json meta = w.readJson(first.relativePath + QStringLiteral(".meta.json"));
        QCOMPARE(QString::fromStdString(meta["lastOpenedAt"].get<std::string>()), kStamp);
    }

    // Selecting a drawing stores its last-open time in its side file alone: a scene file in a
    // form of its own (another program's) is neither rewritten nor read. A side file that does
    // not name the drawing takes the full write.
    void selectingWritesOnlyTheLastOpenTime() {
        Loaded w;
        const CanvasFile weekly = w.named(QStringLiteral("Weekly Plan"));
        const QString sideFile = weekly.relativePath + QStringLiteral(".meta.json");
        const QByteArray theirs = R"({"type":"excalidraw","version":2,"elements":[{"id":"theirs"}],"extra":1})";
        w.fx.write(weekly.relativePath, theirs);
        Json side = w.readJson(sideFile);
        // An old time and a count of 7, where the scene holds one element. If selecting read the
        // scene or rewrote the side file in full, the 7 would turn into 1.
        side["lastOpenedAt"] = "2020-01-01 08:00";
        side["elementCount"] = 7;
        w.fx.write(sideFile, QByteArray::fromStdString(side.dump(2)));

        w.canvases().selectCanvas(weekly.id);
        w.controller.requireBoundRoot();
        QCOMPARE(w.fx.read(weekly.relativePath), theirs);
        // The expected side file is the old one with this single field replaced; the comparison
        // covers the whole object, so any other changed field fails it.
        side["lastOpenedAt"] = kStamp.toStdString();
        QCOMPARE(w.readJson(sideFile), side);

        // Without its id the side file no longer names the drawing, so setting the time alone
        // would leave it incomplete. The full write has to bring the id back.
        side.erase("id");
        w.fx.write(sideFile, QByteArray::fromStdString(side.dump(2)));
        // Another drawing is selected in between, so that selecting weekly is again a change of
        // selection.
        w.canvases().selectCanvas(w.named(QStringLiteral("Editor Flow")).id);
        w.canvases().selectCanvas(weekly.id);
        w.controller.requireBoundRoot();
        const Json written = w.readJson(sideFile);
        QCOMPARE(QString::fromStdString(written["id"].get<std::string>()), weekly.id);
        QCOMPARE(QString::fromStdString(written["lastOpenedAt"].get<std::string>()), kStamp);
    }

    // Selecting a large drawing writes the new last-open stamp behind the selection. A save of
    // the user's right after it ends on the disk, not an older scene, and the stamp lands too.
    void aSaveRightAfterSelectingIsNotOverwrittenByTheStamp() {
        Loaded w;
        const CanvasFile weekly = w.named(QStringLiteral("Weekly Plan"));
        Json large = createEmptyCanvasScene(weekly.name);
        // 3000 elements make the scene slow to write, which widens the window in which a save
        // could overtake the write that is still running.
        for (int i = 0; i < 3000; ++i) {
            large["elements"].push_back(Json{{"id", "e" + std::to_string(i)}, {"type", "rectangle"}, {"x", i}, {"y", i},
                                             {"width", 10}, {"height", 10}, {"text", std::string(40, 'x')}});
        }
        w.canvases().saveCanvasScene(weekly.id, large);
        // The outcome depends on how two threads meet, so the sequence runs several times. Each
        // round uses its own element id, so a scene left over from an earlier round cannot pass.
        for (int round = 0; round < 3; ++round) {
            w.canvases().selectCanvas(w.named(QStringLiteral("Editor Flow")).id);
            w.canvases().selectCanvas(weekly.id);
            Json mine = createEmptyCanvasScene(weekly.name);
            mine["elements"] = Json::array({Json{{"id", "mine" + std::to_string(round)}}});
            w.canvases().saveCanvasScene(weekly.id, mine, true);
            w.controller.requireBoundRoot();
            QCOMPARE(w.readJson(weekly.relativePath)["elements"], mine["elements"]);
            const Json meta = w.readJson(weekly.relativePath + QStringLiteral(".meta.json"));
            // Both fields live in one side file but come from different writes, the time from
            // selecting and the count from saving. Neither may undo the other.
            QCOMPARE(QString::fromStdString(meta["lastOpenedAt"].get<std::string>()), kStamp);
            QCOMPARE(meta["elementCount"], Json(1));
        }
    }

    // The deleted drawing is the last of three. The selection goes to the first one, not to its
    // neighbour Editor Flow, and both the scene and its side file are gone.
    void deletingTheActiveDrawingSelectsTheFirstOfItsSpace() {
        Loaded w;
        const CanvasFile last = w.named(QStringLiteral("Weekly Plan"));
        w.canvases().selectCanvas(last.id);
        QCOMPARE(w.state().activeCanvasId, last.id);
        w.canvases().deleteCanvas(last.id);
        QCOMPARE(w.names(), (QStringList{"Windows MVP IA", "Editor Flow"}));
        QCOMPARE(w.state().activeCanvasId, w.named(QStringLiteral("Windows MVP IA")).id);
        QVERIFY(!QFileInfo::exists(w.fx.rootFile(last.relativePath)));
        QVERIFY(!QFileInfo::exists(w.fx.rootFile(last.relativePath + QStringLiteral(".meta.json"))));
    }

    // Drawings and space folders another program adds or renames while the program runs outlive
    // the next whole-workspace save and the next canvases action; once read, they are the
    // program's like any other.
    void filesOtherProgramsAddOutliveSaves() {
        Loaded w;
        const QByteArray theirs(R"({"type": "excalidraw", "elements": [{"id": "theirs"}]})");
        const QString renamed = QStringLiteral("canvases/默认/Weekly Plan edited.excalidraw");
        const QString added = QStringLiteral("canvases/默认/Plan.excalidraw");
        const QString otherSpace = QStringLiteral("canvases/外来/Sketch.excalidraw");
        const QString weekly = w.named(QStringLiteral("Weekly Plan")).relativePath;
        // Only the scene file is renamed, as another program would do it. The side file stays
        // behind under the old name, and the new contents make the file foreign in both name and
        // text.
        QVERIFY(QFile::rename(w.fx.rootFile(weekly), w.fx.rootFile(renamed)));
        w.fx.write(renamed, theirs);
        w.fx.write(added, theirs);
        w.fx.write(QStringLiteral("canvases/外来/meta.json"), R"({"id": "foreign", "name": "外来"})");
        w.fx.write(otherSpace, theirs);

        // The whole write comes first, while the controller still knows nothing of the new files;
        // the rename after it is the action that brings them into the state.
        QCOMPARE(w.controller.writeNow().size(), 0);
        w.canvases().renameCanvas(w.named(QStringLiteral("Editor Flow")).id, QStringLiteral("Flow"));
        for (const QString& file : {renamed, added, otherSpace}) {
            QCOMPARE(w.fx.read(file), theirs);
        }
        QCOMPARE(w.state().canvasWorkspaces.size(), 2);
        const CanvasFile plan = w.named(QStringLiteral("Plan"));
        // Deleting through the controller proves that the added drawing has a working id and path
        // and is not merely listed.
        w.canvases().deleteCanvas(plan.id);
        QVERIFY(!QFileInfo::exists(w.fx.rootFile(added)));
        // Only the elements are compared here: once the drawing is the program's own, its file may
        // be encoded anew.
        QCOMPARE(w.readJson(renamed)["elements"], Json::parse(theirs.toStdString())["elements"]);
    }

    // Canvases that could not be read at start show no space; creating one then leaves every
    // space on disk, and the reload shows them all.
    void aSpaceCreatedAfterAFailedLoadKeepsTheOthers() {
        Loaded w;
        QVERIFY(w.canvases().createCanvasWorkspace(QStringLiteral("第二")));
        auto memory = std::make_unique<WorkspaceStoreMemory>();
        // A normal read fills the memory that loadFrom receives together with the state. Only then
        // is the state altered to look like a failed load: no spaces, and an error entry for the
        // canvases store.
        std::optional<WorkspaceState> read = WorkspaceStore::read(memory.get());
        QVERIFY(read);
        read->canvasWorkspaces.clear();
        read->storeLoadErrors.insert(WorkspaceStoreNames::canvases, QStringLiteral("canvases/第二: Cannot open file"));
        WorkspaceController again;
        again.loadFrom(std::move(read), std::move(memory));
        QVERIFY(again.state().canvasWorkspaces.isEmpty());

        QVERIFY(again.canvases().createCanvasWorkspace(QStringLiteral("新建")));
        QStringList names;
        for (const CanvasWorkspace& space : again.state().canvasWorkspaces) {
            names << space.name;
        }
        // Makes the check independent of the order in which the spaces are read. Sorting goes by
        // character code, so 新 (U+65B0) comes before 第 (U+7B2C) and 默 (U+9ED8).
        names.sort();
        QCOMPARE(names, (QStringList{"新建", "第二", "默认"}));
        for (const QString& name : kSeedNames) {
            QVERIFY(QFileInfo::exists(w.canvasesDir() + QStringLiteral("/默认/") + name + QStringLiteral(".excalidraw")));
        }
    }

    // A save over a drawing another program changed leaves their file as it is: the drawing,
    // still selected, moves to "<name> (冲突副本)" beside it, and its next saves go there.
    void aSaveOverADrawingChangedElsewhereKeepsBoth() {
        Loaded w;
        const CanvasFile weekly = w.named(QStringLiteral("Weekly Plan"));
        w.canvases().selectCanvas(weekly.id);
        // Lets the stamp from selecting finish first, so the foreign write below is the last
        // change to the drawing's files before the save.
        w.controller.requireBoundRoot();
        const QByteArray theirs(R"({"type": "excalidraw", "elements": [{"id": "theirs"}]})");
        w.fx.write(weekly.relativePath, theirs);

        Json mine = createEmptyCanvasScene(weekly.name);
        mine["elements"] = Json::parse(R"([{"id":"mine"}])");
        w.canvases().saveCanvasScene(weekly.id, mine);
        QCOMPARE(w.fx.read(weekly.relativePath), theirs);
        QCOMPARE(w.state().activeCanvasId, weekly.id);
        const CanvasFile moved = w.named(QStringLiteral("Weekly Plan (冲突副本)"));
        // The id goes with the user's scene, not with the file name. The editor and the selection
        // therefore keep following the user's work, while the old name now shows the other
        // program's elements.
        QCOMPARE(moved.id, weekly.id);
        QCOMPARE(w.readJson(moved.relativePath)["elements"], mine["elements"]);
        QCOMPARE((*w.named(QStringLiteral("Weekly Plan")).scene)["elements"], Json::parse(R"([{"id":"theirs"}])"));

        // A second save must go straight to the copy. If the drawing still pointed at the old
        // path, it would clash again or replace the foreign file.
        mine["elements"].push_back(Json{{"id", "more"}});
        w.canvases().saveCanvasScene(weekly.id, mine);
        QCOMPARE(w.fx.read(weekly.relativePath), theirs);
        QCOMPARE(w.controller.writeNow().size(), 0);
        QCOMPARE(w.readJson(moved.relativePath)["elements"], mine["elements"]);
        QCOMPARE(w.readJson(weekly.relativePath)["elements"], Json::parse(theirs.toStdString())["elements"]);
    }

    void aTreeWithoutSpacesIsSeededAgain() {
        Loaded w;
        // The canvases folder itself stays. A tree that was read and holds no space is seeded,
        // unlike one that could not be read.
        QVERIFY(QDir(w.canvasesDir() + QStringLiteral("/默认")).removeRecursively());
        w.controller.reloadCanvasesFromStorage();
        QCOMPARE(w.names(), kSeedNames);
        QCOMPARE(w.state().activeCanvasId, w.named(kSeedNames.first()).id);
        QVERIFY(QFileInfo::exists(w.canvasesDir() + QStringLiteral("/默认/Weekly Plan.excalidraw")));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestWorkspaceControllerCanvases)
#include "test_workspace_controller_canvases.moc"
