#include "app/state/workspace_seed.h"
#include "app/state/workspace_store.h"
#include "app/storage/shared_storage_helpers.h"
#include "support/workspace_fixture.h"

#include <QDir>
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

}  // namespace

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
};

QTEST_GUILESS_MAIN(TestWorkspaceStoreIo)
#include "test_workspace_store_io.moc"
