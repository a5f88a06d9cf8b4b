#include "workspace/workspace_seed.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/ittools/infrastructure/it_tool_runtime_store.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

using namespace vantory;

namespace {

const char* const kPreferencesWithoutKeys = "{\"desktopNotify\": false}";

QDateTime mtime(const QString& path) { return QFileInfo(path).fileTime(QFileDevice::FileModificationTime); }

QStringList brokenCopies(const QString& dir, const QString& name) {
    return QDir(dir).entryList({name + QStringLiteral(".broken-*")}, QDir::Files);
}

void setOldTime(const QString& path) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.setFileTime(QDateTime::currentDateTime().addDays(-1), QFileDevice::FileModificationTime));
}

// Every `*.broken-*` copy below dir, by path relative to it.
QStringList allBrokenCopies(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, {QStringLiteral("*.broken-*")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << QDir(dir).relativeFilePath(it.next());
    }
    return found;
}

QStringList tempFiles(const QString& dir) {
    QStringList found;
    QDirIterator it(dir, {QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        found << it.next();
    }
    return found;
}

QStringList idsOfTasks(const TaskBoard& board) {
    QStringList ids;
    for (const TaskItem& task : board.tasks) {
        ids.append(task.id);
    }
    return ids;
}

enum class Damage { content, directory, linkOut };

// A root used once: its settings files hold the preferences and the selections, so every read
// merges them into the state.
void writeSettingsFiles(const test::WorkspaceFixture& fx) {
    const std::optional<WorkspaceState> state = WorkspaceStore::read();
    QVERIFY(state);
    QCOMPARE(WorkspaceStore::write(state->copyWith({.route = WorkspaceRoute::schedule}), fx.root()).size(), 0);
    QVERIFY(!StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root())).empty());
    QVERIFY(!StorageFs::readJsonIfExists(WorkspaceStore::settingsPreferencesFile(fx.root())).empty());
}

}  // namespace

Q_DECLARE_METATYPE(Damage)

class TestWorkspaceStoreIo : public QObject {
    Q_OBJECT

private slots:
    void noValidRootReadsNothingAndWritesNothing() {
        test::WorkspaceFixture fx;
        QVERIFY(!WorkspaceStore::read());
        fx.configureRoot();
        QVERIFY(QDir(fx.rootFile("settings")).removeRecursively());
        QVERIFY(!WorkspaceStore::read());
        QVERIFY(!QFileInfo::exists(fx.rootFile("schedule/events.json")));
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards/meta.json")));
    }

    void freshRootGetsTheSeedWrittenAndReadBack() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        const auto first = WorkspaceStore::read();
        QVERIFY(first);
        QCOMPARE(first->storage.path, fx.root());
        for (const char* file : {"boards/meta.json", "schedule/events.json", "schedule/categories.json",
                                 "canvases/meta.json"}) {
            QVERIFY2(QFileInfo::exists(fx.rootFile(file)), file);
        }
        QCOMPARE(fx.read("schedule/categories.json"),
                 QByteArray("[\n  \"待办::#2D68C4\",\n  \"重要::#C48A2D\",\n  \"紧急::#C63B3B\"\n]"));
        QCOMPARE(fx.read("boards/meta.json"), QByteArray("{\n  \"workspaceOrder\": [\n    \"workspace-default\"\n  ]\n}"));
        QCOMPARE(fx.read("boards/默认/MVP 发布/梳理入口信息架构/content.txt"),
                 QByteArray("title: 梳理入口信息架构\nstatus: planned\npriority: high\nimportance: high\nurgency: low\n"
                            "quadrantOrder: 0\ndue: 2026-03-22\ncolor: #E78B7D\n---\n明确工作台首页如何暴露各模块入口。"));
        QCOMPARE(fx.read("boards/默认/MVP 发布/梳理入口信息架构/meta.json"),
                 QByteArray("{\n  \"id\": \"task-ia\",\n  \"createdAt\": \"2026-03-21 11:04\"\n}"));
        QCOMPARE(fx.read("canvases/meta.json"),
                 QByteArray("{\n  \"workspaceOrder\": [\n    \"canvas-workspace-default\"\n  ]\n}"));
        QCOMPARE(first->events, sortScheduleEvents(first->events));
        QCOMPARE(first->workspaces.first().boards.size(), 3);
        // No settings file yet, so nothing was normalised: the seed's selections stand.
        QCOMPARE(first->activeBoardId, QStringLiteral("board-mvp"));

        const auto second = WorkspaceStore::read();
        QVERIFY(second);
        QCOMPARE(second->toJson(), first->toJson());
    }

    void unchangedWriteLeavesSettingsFilesAlone() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        const WorkspaceState state = *WorkspaceStore::read();
        WorkspaceStore::write(state, fx.root());
        const QString prefs = WorkspaceStore::settingsPreferencesFile(fx.root());
        const QString ui = WorkspaceStore::settingsUiStateFile(fx.root());
        const QString events = fx.rootFile("schedule/events.json");
        for (const QString& f : {prefs, ui, events}) {
            setOldTime(f);
        }
        const QDateTime prefsTime = mtime(prefs);
        const QDateTime uiTime = mtime(ui);
        const QDateTime eventsTime = mtime(events);
        WorkspaceStore::write(state, fx.root());
        QCOMPARE(mtime(prefs), prefsTime);
        QCOMPARE(mtime(ui), uiTime);
        QVERIFY(mtime(events) > eventsTime);  // the schedule files are rewritten every time
    }

    void uiStateRoundTrip() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceState state = *WorkspaceStore::read();
        state = state.copyWith({.route = WorkspaceRoute::notes,
                                .hiddenPrimaryRoutes = RouteList{WorkspaceRoute::canvases, WorkspaceRoute::boards}});
        WorkspaceStore::write(state, fx.root());
        const Json ui = StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root()));
        QCOMPARE(ui["hiddenPrimaryRoutes"], Json::parse("[\"boards\", \"canvases\"]"));
        QVERIFY(ui.find("activePasswordEntryId") == ui.end());
        const WorkspaceState back = *WorkspaceStore::read();
        QCOMPARE(back.route, WorkspaceRoute::notes);
        QCOMPARE(back.hiddenPrimaryRoutes, (RouteList{WorkspaceRoute::boards, WorkspaceRoute::canvases}));
        QCOMPARE(back.routeOrder, state.routeOrder);
    }

    void mergeTakesOnlyWellFormedValues_data() {
        QTest::addColumn<QString>("ui");
        QTest::addColumn<QString>("route");
        QTest::addColumn<QString>("firstRoutes");
        QTest::newRow("notes") << "{\"route\":\"notes\"}" << "notes" << "overview,boards";
        QTest::newRow("older name") << "{\"route\":\"account\"}" << "overview" << "overview,boards";
        QTest::newRow("capital") << "{\"route\":\"Notes\"}" << "overview" << "overview,boards";
        QTest::newRow("number") << "{\"route\":3}" << "overview" << "overview,boards";
        QTest::newRow("order with a number") << "{\"routeOrder\":[\"boards\",7,\"notes\"]}" << "overview"
                                             << "boards,notes,overview";
        QTest::newRow("order not a list") << "{\"routeOrder\":\"boards\"}" << "overview" << "overview,boards";
    }
    void mergeTakesOnlyWellFormedValues() {
        QFETCH(QString, ui);
        QFETCH(QString, route);
        QFETCH(QString, firstRoutes);
        const WorkspaceState seed = WorkspaceSeed::build();
        const WorkspaceState s = WorkspaceStore::restoreSettingsState(seed, Json::object(), Json::parse(toStdString(ui)));
        QCOMPARE(routeName(s.route), route);
        QStringList names;
        for (WorkspaceRoute r : s.routeOrder.mid(0, firstRoutes.count(u',') + 1)) {
            names << routeName(r);
        }
        QCOMPARE(names.join(u','), firstRoutes);
    }

    // The links stay out of the settings' round trip: they come back as they were, and a
    // navigator selection that is not stored falls back as before, to the first space, or to
    // the space made from the categories when there is none.
    void settingsLeaveTheLinksAsTheyAre() {
        const WorkspaceState seed = WorkspaceSeed::build();
        QVERIFY(!seed.navCategories.isEmpty() && !seed.navCategories.first().items.isEmpty());
        const Json ui = Json::parse(R"({"route": "navigator", "activeNavSpaceId": " "})");
        const WorkspaceState s = WorkspaceStore::restoreSettingsState(seed, Json::object(), ui);
        QCOMPARE(s.route, WorkspaceRoute::navigator);
        QCOMPARE(s.navCategories, seed.navCategories);
        QCOMPARE(s.navSpaces, seed.navSpaces);
        QCOMPARE(s.activeNavSpaceId, seed.navSpaces.first().id);

        const WorkspaceState spaceless = seed.copyWith({.navSpaces = QList<NavSpace>()});
        const WorkspaceState t = WorkspaceStore::restoreSettingsState(spaceless, Json::object(), ui);
        QCOMPARE(t.activeNavSpaceId, QString::fromUtf16(kDefaultNavSpaceId));
        QCOMPARE(t.navCategories, seed.navCategories);
    }

    void unusableSettingsAreIgnoredAndKept() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceStore::read();
        fx.write("settings/preferences.json", kPreferencesWithoutKeys);
        fx.write("settings/ui_state.json", "{\"route\":\"notes\"}");
        const WorkspaceState state = *WorkspaceStore::read();
        QCOMPARE(state.route, WorkspaceRoute::overview);  // the ui state is ignored as well
        QVERIFY(state.preferences.desktopNotify);
        QCOMPARE(brokenCopies(fx.rootFile("settings"), "preferences.json").size(), 1);

        fx.write("settings/preferences.json", "not json");
        WorkspaceStore::read();
        QCOMPARE(brokenCopies(fx.rootFile("settings"), "preferences.json").size(), 2);
    }

    // One damaged file of the schedule, the settings or the boards' own meta data: the
    // workspace still opens, only that file's store is affected, and what was there is kept.
    void damagedFileAffectsOnlyItsStore_data() {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("store");
        QTest::addColumn<Damage>("damage");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("keepsCopy");
        const QByteArray deep = QByteArray(5000, '[') + QByteArray(5000, ']');
        const struct {
            const char* file;
            QString store;
            QByteArray wrongTypes;
            QByteArray truncated;
        } files[] = {
            {"schedule/events.json", WorkspaceStoreNames::events, "[1, \"two\", [3]]", "[{\"id\": \"e"},
            {"schedule/categories.json", WorkspaceStoreNames::scheduleCategories, "[{\"name\": \"x\"}, 7]", "[\"a"},
            {"settings/preferences.json", WorkspaceStoreNames::preferences, "{\"desktopNotify\": \"yes\"}",
             "{\"theme"},
            {"settings/ui_state.json", WorkspaceStoreNames::uiState, "{\"routeOrder\": \"oops\"}", "{\"route\": \"no"},
            {"boards/meta.json", WorkspaceStoreNames::boards, "{\"workspaceOrder\": \"oops\"}", "{\"workspaceOrder\": ["},
        };
        for (const auto& f : files) {
            const auto row = [&](const char* what) -> QTestData& { return QTest::addRow("%s %s", f.file, what); };
            row("empty") << QString::fromUtf8(f.file) << f.store << Damage::content << QByteArray() << false;
            row("truncated") << QString::fromUtf8(f.file) << f.store << Damage::content << f.truncated << true;
            row("wrong types") << QString::fromUtf8(f.file) << f.store << Damage::content << f.wrongTypes << true;
            row("deep nesting") << QString::fromUtf8(f.file) << f.store << Damage::content << deep << true;
            row("bad UTF-8") << QString::fromUtf8(f.file) << f.store << Damage::content << QByteArray("[\"\xff\xfe\"") << true;
            row("directory") << QString::fromUtf8(f.file) << f.store << Damage::directory << QByteArray() << false;
            row("link out") << QString::fromUtf8(f.file) << f.store << Damage::linkOut << QByteArray() << false;
        }
    }

    void damagedFileAffectsOnlyItsStore() {
        QFETCH(QString, file);
        QFETCH(QString, store);
        QFETCH(Damage, damage);
        QFETCH(QByteArray, content);
        QFETCH(bool, keepsCopy);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        writeSettingsFiles(fx);
        const QString path = fx.rootFile(file);
        const QString outside = fx.home() + QStringLiteral("/private.key");
        const QByteArray secret("-----BEGIN PRIVATE KEY-----");
        QFile::remove(path);
        if (damage == Damage::content) {
            fx.write(file, content);
        } else if (damage == Damage::directory) {
            QVERIFY(QDir().mkpath(path + QStringLiteral("/inside")));
        } else {
            fx.write(QStringLiteral("../private.key"), secret);
            QVERIFY(QFile::link(outside, path));
        }

        const std::optional<WorkspaceState> state = WorkspaceStore::read();
        QVERIFY(state);
        if (damage == Damage::directory) {
            QCOMPARE(state->storeLoadErrors.keys(), QStringList{store});
            QVERIFY2(state->storeLoadErrors.value(store).startsWith(file), qPrintable(state->storeLoadErrors.value(store)));
        } else {
            QVERIFY(state->storeLoadErrors.isEmpty());
        }
        QCOMPARE(allBrokenCopies(fx.root()).size(), keepsCopy ? 1 : 0);
        if (keepsCopy) {
            QCOMPARE(fx.read(allBrokenCopies(fx.root()).constFirst()), content);
        }

        // A save writes the other stores and never writes through, or over, the damaged file.
        const WorkspaceState changed = state->copyWith({.route = WorkspaceRoute::notes});
        QCOMPARE(WorkspaceStore::write(changed, fx.root()).size(), 0);
        if (store != WorkspaceStoreNames::uiState) {
            QCOMPARE(StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root()))["route"], Json("notes"));
        }
        if (damage == Damage::directory) {
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
            // Records added to the closed store are not saved, and the save says so.
            const WorkspaceState seed = WorkspaceSeed::build();
            const QList<WorkspaceStoreFailure> unsaved = WorkspaceStore::write(
                changed.copyWith({.workspaces = seed.workspaces, .events = seed.events}), fx.root());
            const bool holdsRecords = store == WorkspaceStoreNames::boards || store == WorkspaceStoreNames::events;
            QCOMPARE(unsaved.size(), holdsRecords ? 1 : 0);
            QVERIFY(QFileInfo(path + QStringLiteral("/inside")).isDir());
        } else if (damage == Damage::linkOut) {
            QCOMPARE(fx.read(QStringLiteral("../private.key")), secret);
            QVERIFY(!QFileInfo(path).isSymLink());
        }
        QVERIFY(WorkspaceStore::read());
        QCOMPARE(allBrokenCopies(fx.root()).size(), keepsCopy ? 1 : 0);
    }

    // One task whose meta.json is of the wrong type costs only that task: it is named in the
    // state (kept through the settings merge), the other tasks load and save, and no save
    // writes over or removes its folder.
    void damagedTaskCostsOnlyItself() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        writeSettingsFiles(fx);
        QString damagedFile;
        QDirIterator it(fx.rootFile(QStringLiteral("boards")), {QStringLiteral("meta.json")}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (damagedFile.isEmpty() && it.hasNext()) {
            const QString found = QDir(fx.root()).relativeFilePath(it.next());
            if (found.count(QLatin1Char('/')) == 4) {  // boards/<space>/<board>/<task>/meta.json
                damagedFile = found;
            }
        }
        QVERIFY(!damagedFile.isEmpty());
        const QByteArray damaged(R"({"id": ["t"], "createdAt": 3})");
        fx.write(damagedFile, damaged);
        const QString taskDir = QFileInfo(fx.rootFile(damagedFile)).path();
        const QByteArray content = fx.read(QFileInfo(damagedFile).path() + QStringLiteral("/content.txt"));

        WorkspaceStoreMemory memory;
        const std::optional<WorkspaceState> state = WorkspaceStore::read(&memory);
        QVERIFY(state);
        QVERIFY(state->storeLoadErrors.isEmpty());
        QCOMPARE(state->route, WorkspaceRoute::schedule);  // the settings were merged
        QCOMPARE(state->boardsUnreadableFiles.size(), 1);
        QVERIFY2(state->boardsUnreadableFiles.first().startsWith(damagedFile + QStringLiteral(": ")),
                 qPrintable(state->boardsUnreadableFiles.first()));
        QVERIFY(!state->workspaces.isEmpty() && !state->workspaces.first().boards.isEmpty());

        QList<TaskWorkspace> spaces = state->workspaces;
        TaskItem added;
        added.id = QStringLiteral("task-added");
        added.title = QStringLiteral("Added");
        spaces.first().boards.first().tasks.append(added);
        QCOMPARE(WorkspaceStore::write(state->copyWith({.workspaces = spaces}), fx.root(), &memory).size(), 0);
        QCOMPARE(WorkspaceStore::write(state->copyWith({.workspaces = spaces}), fx.root()).size(), 0);
        QCOMPARE(fx.read(damagedFile), damaged);
        QCOMPARE(fx.read(QFileInfo(damagedFile).path() + QStringLiteral("/content.txt")), content);

        const std::optional<WorkspaceState> again = WorkspaceStore::read();
        QVERIFY(again);
        const auto taskIds = [](const QList<TaskWorkspace>& list) {
            QStringList ids;
            for (const TaskWorkspace& space : list) {
                for (const TaskBoard& board : space.boards) {
                    ids += idsOfTasks(board);
                }
            }
            return ids;
        };
        QCOMPARE(taskIds(again->workspaces), taskIds(spaces));
        QCOMPARE(again->boardsUnreadableFiles, state->boardsUnreadableFiles);
        QVERIFY(QFileInfo(taskDir).isDir());
    }

    void toolTabsLinkIsNeitherReadNorWrittenThrough() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        const QByteArray secret("{\"tabs\": \"-----BEGIN PRIVATE KEY-----\"}");
        fx.write(QStringLiteral("../private.key"), secret);
        QVERIFY(QFile::link(fx.home() + QStringLiteral("/private.key"), fx.rootFile("settings/it_tool_runtime.json")));
        QVERIFY(!loadItToolRuntime(fx.root(), {}));
        QCOMPARE(allBrokenCopies(fx.root()), QStringList());
        saveItToolRuntime(fx.root(), ItToolRuntime());
        QCOMPARE(fx.read(QStringLiteral("../private.key")), secret);
        QVERIFY(!QFileInfo(fx.rootFile("settings/it_tool_runtime.json")).isSymLink());
    }

    void leftoversAreFinishedAtLoad() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        QVERIFY(WorkspaceStore::read());
        const QStringList temps{"schedule/events.json.1734567890123456.tmp", "settings/ui_state.json.1734567890123456.tmp",
                                "settings/it_tool_runtime.json.1734567890123457.tmp",
                                "passwords/secure/meta.json.1734567890123456.tmp", "root.meta.json.1734567890123456.tmp"};
        for (const QString& temp : temps) {
            fx.write(temp, "half");
        }
        const QStringList hidden{"navigation/.deleting-1734567890123456-Links", "notes/.deleting-1-Old",
                                 "canvases/.creating-1734567890123456-Sketches", "schedule/.deleting-5-x"};
        for (const QString& dir : hidden) {
            fx.write(dir + QStringLiteral("/inner/file.txt"), "gone");
        }
        // A user's own files that only look similar: the program's temp names carry the time in
        // microseconds (16 digits), never seconds, milliseconds or more digits than that.
        const QStringList mine{"settings/notes.1234.tmp", "backup.1718000000.tmp", "settings/ui.1718000000123.tmp",
                               "notes/draft.1718000000.tmp", "schedule/events.json.17345678901234567.tmp"};
        for (const QString& path : mine) {
            fx.write(path, "a user's file that only looks similar");
        }
        QVERIFY(WorkspaceStore::read());
        for (const QString& path : temps + hidden) {
            QVERIFY2(!QFileInfo::exists(fx.rootFile(path)), qPrintable(path));
        }
        QStringList removed;
        for (const QString& path : mine) {
            if (!QFileInfo::exists(fx.rootFile(path))) {
                removed.append(path);
            }
        }
        QCOMPARE(removed, QStringList());
        QVERIFY(QFileInfo::exists(fx.rootFile("schedule/events.json")));
    }

    // A kill at any step of a save of the schedule and settings files leaves each file whole,
    // either as it was or as the save made it, and the next load leaves no temp file behind.
    void killAtAnyStepOfASaveKeepsEveryFileWhole() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        const WorkspaceState before = *WorkspaceStore::read();
        WorkspaceState after = before.copyWith({.route = WorkspaceRoute::schedule,
                                                .scheduleCategories = QStringList{QStringLiteral("新::#112233")}});
        QList<ScheduleEvent> events = before.events;
        QVERIFY(!events.isEmpty());
        events.removeFirst();
        after = after.copyWith({.events = events});
        WorkspaceStore::write(before, fx.root());
        const QStringList files{"schedule/events.json", "schedule/categories.json", "settings/ui_state.json",
                                "settings/preferences.json"};
        QHash<QString, QByteArray> old;
        for (const QString& file : files) {
            old.insert(file, fx.read(file));
        }
        QHash<QString, QByteArray> wanted;
        {
            test::WorkspaceFixture other;
            other.configureRoot();
            WorkspaceStore::write(after.copyWith({.storage = WorkspaceStore::defaultStorageProfile(other.root())}),
                                  other.root());
            for (const QString& file : files) {
                wanted.insert(file, other.read(file));
            }
        }
        vantory::test::KillSteps steps(200);
        while (steps.next()) {
            const int step = steps.step();
            steps.kill([&] { WorkspaceStore::write(after, fx.root()); });
            for (const QString& file : files) {
                const QByteArray now = fx.read(file);
                QVERIFY2(now == old.value(file) || now == wanted.value(file),
                         qPrintable(QStringLiteral("step %1: %2 not whole").arg(step).arg(file)));
            }
            QVERIFY(WorkspaceStore::read());
            QCOMPARE(tempFiles(fx.root()), QStringList());
            // Back to the start for the next step.
            QCOMPARE(WorkspaceStore::write(before, fx.root()).size(), 0);
            for (const QString& file : files) {
                fx.write(file, old.value(file));
            }
        }
        QVERIFY(steps.finished());
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceStoreIo)
#include "test_workspace_store_io.moc"
