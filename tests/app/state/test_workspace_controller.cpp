#include "app/state/workspace_controller.h"
#include "app/state/workspace_store.h"
#include "app/storage/shared_storage_helpers.h"
#include "support/workspace_fixture.h"

#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QtTest>

using namespace vantory;
using R = WorkspaceRoute;

Q_DECLARE_METATYPE(vantory::RouteList)

namespace {

QString names(const RouteList& routes) {
    QStringList out;
    for (R r : routes) {
        out << routeName(r);
    }
    return out.join(u',');
}

Json uiState(const test::WorkspaceFixture& fx) {
    return StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root()));
}

// Counts the renames onto files with the given name.
struct RenameCounter {
    explicit RenameCounter(QString fileName) : name(std::move(fileName)) {
        StorageFs::setFaultInjectionForTesting([this](const QString&, const QString& target) {
            if (QFileInfo(target).fileName() == name) {
                ++count;
            }
        });
    }
    ~RenameCounter() { StorageFs::setFaultInjectionForTesting(nullptr); }
    QString name;
    int count = 0;
};

}  // namespace

class TestWorkspaceController : public QObject {
    Q_OBJECT

private slots:
    void loadReadsOnceAndNotifiesOnce() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        controller.load();
        QCOMPARE(changed.count(), 1);
        QCOMPARE(controller.boundRoot(), std::optional<QString>(fx.root()));
        QCOMPARE(controller.state().storage.path, fx.root());
        QVERIFY(QFileInfo::exists(fx.rootFile("boards/meta.json")));
        QVERIFY(QDir(fx.rootFile("boards")).removeRecursively());
        controller.load();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards")));
    }

    void rootThatLostItsSettingsIsLeftAlone() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        QVERIFY(QDir(fx.rootFile("settings")).removeRecursively());
        {
            WorkspaceController controller;
            controller.load();
            QVERIFY(!controller.boundRoot());
            controller.setRoute(R::notes);
            QTest::qWait(1);
        }
        QVERIFY(!QFileInfo::exists(fx.rootFile("settings")));
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards/meta.json")));
    }

    void changesInOneTurnGiveOneWriteOfTheNewestState() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        RenameCounter writes(QStringLiteral("ui_state.json"));
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        controller.setRoute(R::notes);
        controller.setRoute(R::schedule);
        controller.setPrimaryRouteVisibility(R::canvases, false);
        QCOMPARE(changed.count(), 3);
        QCOMPARE(writes.count, 0);  // nothing is written inside the change itself
        QTRY_COMPARE(writes.count, 1);
        QCOMPARE(uiState(fx)["route"], Json("schedule"));
        QCOMPARE(uiState(fx)["hiddenPrimaryRoutes"], Json::parse("[\"canvases\"]"));
    }

    void persistStaysInItsOwnRoot() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        const QString other = fx.home() + QStringLiteral("/other");
        WorkspaceStore::configureRoot(other, std::nullopt);
        controller.setRoute(R::notes);
        QTRY_COMPARE(uiState(fx)["route"], Json("notes"));
        QVERIFY(!QFileInfo::exists(WorkspaceStore::settingsUiStateFile(other)));
    }

    void disposalWritesAPendingChange() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        {
            WorkspaceController controller;
            controller.load();
            controller.setRoute(R::passwords);
            QVERIFY(controller.hasPendingPersist());
        }
        QCOMPARE(uiState(fx)["route"], Json("passwords"));
    }

    void failedPersistsAreReportedOncePerStreak() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        QSignalSpy failed(&controller, &WorkspaceController::persistFailed);
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        controller.setRoute(R::notes);
        QTest::qWait(1);
        controller.setRoute(R::boards);
        QTest::qWait(1);
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains(u"disk full"));
        StorageFs::setFaultInjectionForTesting(nullptr);
        controller.setRoute(R::schedule);
        QTest::qWait(1);
        QCOMPARE(uiState(fx)["route"], Json("schedule"));
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        QVERIFY_THROWS_EXCEPTION(StorageError, controller.persist());
        QCOMPARE(failed.count(), 2);
    }

    void interruptedPersistLeavesEveryFileWhole() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.persist();
        const QByteArray eventsBefore = fx.read("schedule/events.json");
        const QByteArray uiBefore = fx.read("settings/ui_state.json");
        // The process "dies" right before the first rename of this persist.
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("killed"), QString(), 0);
        });
        controller.setRoute(R::notes);
        QTest::qWait(1);
        StorageFs::setFaultInjectionForTesting(nullptr);
        QCOMPARE(fx.read("schedule/events.json"), eventsBefore);
        QCOMPARE(fx.read("settings/ui_state.json"), uiBefore);
        QVERIFY(QDir(fx.rootFile("schedule")).entryList({"*.tmp"}, QDir::Files).isEmpty());
    }

    void setRouteSelections() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.setRoute(R::notes);
        QCOMPARE(controller.state().activeBoardId, QStringLiteral("board-mvp"));
        controller.setRoute(R::boards);
        QCOMPARE(controller.state().activeWorkspaceId, QStringLiteral("workspace-default"));
        QCOMPARE(controller.state().activeBoardId, QStringLiteral("board-mvp"));
        controller.setRoute(R::passwords);
        QCOMPARE(controller.state().activePasswordVaultId, QString());
        QCOMPARE(controller.state().activePasswordEntryId, QString());
    }

    void reorder_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("expected");
        const QString unchanged = QStringLiteral("overview,boards,notes,schedule,navigator,itTools,passwords,canvases");
        QTest::newRow("forward") << 3 << 0 << "boards,notes,overview,schedule,navigator,itTools,passwords,canvases";
        QTest::newRow("back") << 0 << 2 << "notes,overview,boards,schedule,navigator,itTools,passwords,canvases";
        QTest::newRow("to the end") << 8 << 0 << "boards,notes,schedule,navigator,itTools,passwords,canvases,overview";
        QTest::newRow("target too far") << 9 << 0 << unchanged;
        QTest::newRow("source too far") << 0 << 8 << unchanged;
    }
    void reorder() {
        QFETCH(int, target);
        QFETCH(int, source);
        QFETCH(QString, expected);
        WorkspaceController controller;
        controller.reorderPrimaryRoutes(target, source);
        QCOMPARE(names(controller.state().routeOrder), expected);
    }

    void visibility() {
        WorkspaceController controller;
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        controller.setRoute(R::notes);
        controller.setPrimaryRouteVisibility(R::notes, false);
        QCOMPARE(controller.state().route, R::overview);
        controller.setPrimaryRouteVisibility(R::boards, true);  // already visible
        controller.setPrimaryRouteVisibility(R::settings, false);
        QCOMPARE(changed.count(), 2);
        for (R r : {R::overview, R::boards, R::schedule, R::navigator, R::itTools, R::passwords, R::canvases}) {
            controller.setPrimaryRouteVisibility(r, false);
        }
        QCOMPARE(controller.state().route, R::settings);
        QVERIFY(controller.state().visibleRouteOrder().isEmpty());
    }

    void reloadBoardsRepairsTheSelection() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.setRoute(R::notes);
        QTest::qWait(1);
        Json ui = uiState(fx);
        ui["activeWorkspaceId"] = "gone";
        ui["activeBoardId"] = "gone";
        fx.write("settings/ui_state.json", QByteArray::fromStdString(encodePrettyJson(ui)));
        WorkspaceController next;
        next.load();
        QCOMPARE(next.state().activeWorkspaceId, QStringLiteral("workspace-default"));
        QCOMPARE(next.state().activeBoardId, QStringLiteral("board-mvp"));
        QCOMPARE(next.state().route, R::notes);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceController)
#include "test_workspace_controller.moc"
