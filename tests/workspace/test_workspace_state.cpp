#include "workspace/workspace_seed.h"
#include "workspace/workspace_state.h"
#include "core/support/clock.h"

#include <QtTest>

using namespace vantory;
using R = WorkspaceRoute;

namespace {

// The seed's map form is a complete, valid state map to vary one key at a time.
Json seedMap() { return WorkspaceSeed::build().toJson(); }

Json names(std::initializer_list<const char*> list) {
    Json out = Json::array();
    for (const char* n : list) {
        out.push_back(n);
    }
    return out;
}

const char* const kTwoVaults = "[{\"id\":\"v1\"},{\"id\":\"v2\"}]";
const char* const kEntryInSecondVault = "[{\"id\":\"e1\",\"vaultId\":\"v2\"}]";
const char* const kCategoryEntries = "[\"Work::#a1b2c3\", \"work::#000000\", 7]";

QString routeNames(const RouteList& routes) {
    QStringList out;
    for (R r : routes) {
        out << routeName(r);
    }
    return out.join(u',');
}

}  // namespace

class TestWorkspaceState : public QObject {
    Q_OBJECT

private slots:
    void mapFormRoundTrips() {
        // The readers complete the seed's unset fields (end dates, completion) once; after that
        // the map form is a fixed point.
        const Json once = WorkspaceState::fromJson(seedMap()).toJson();
        QCOMPARE(WorkspaceState::fromJson(once).toJson(), once);
        QStringList keys;
        for (const auto& item : once.items()) {
            keys << toQString(item.key());
        }
        QCOMPARE(keys.mid(0, 4), (QStringList{"route", "routeOrder", "hiddenPrimaryRoutes", "activeWorkspaceId"}));
        QCOMPARE(keys.size(), 34);
        QCOMPARE(keys.last(), QStringLiteral("canvasWorkspaces"));
    }

    void routeIsRepaired_data() {
        QTest::addColumn<QString>("route");
        QTest::addColumn<QStringList>("hidden");
        QTest::addColumn<QString>("expected");
        QTest::newRow("visible") << "notes" << QStringList{} << "notes";
        QTest::newRow("hidden") << "notes" << QStringList{"overview", "notes"} << "boards";
        QTest::newRow("all hidden")
            << "notes"
            << QStringList{"overview", "boards", "notes", "schedule", "navigator", "itTools", "passwords", "canvases"}
            << "settings";
        QTest::newRow("unknown") << "nowhere" << QStringList{} << "overview";
        QTest::newRow("unknown, overview hidden") << "nowhere" << QStringList{"overview"} << "boards";
        QTest::newRow("older name") << "account" << QStringList{} << "settings";
    }
    void routeIsRepaired() {
        QFETCH(QString, route);
        QFETCH(QStringList, hidden);
        QFETCH(QString, expected);
        Json map = seedMap();
        map["route"] = toStdString(route);
        map["hiddenPrimaryRoutes"] = jsonStringList(hidden);
        QCOMPARE(routeName(WorkspaceState::fromJson(map).route), expected);
    }

    void routeOrderAndHiddenSetAreNormalised() {
        Json map = seedMap();
        map["routeOrder"] = names({"notes", "notes", "settings", "boards"});
        map["hiddenPrimaryRoutes"] = names({"canvases", "settings", "boards"});
        const WorkspaceState s = WorkspaceState::fromJson(map);
        QCOMPARE(routeNames(s.routeOrder), QStringLiteral("notes,boards,overview,schedule,navigator,itTools,passwords,canvases"));
        // Written in route order, whatever order they were hidden in.
        QCOMPARE(s.toJson()["hiddenPrimaryRoutes"], names({"boards", "canvases"}));
        QCOMPARE(routeNames(s.visibleRouteOrder()), QStringLiteral("notes,overview,schedule,navigator,itTools,passwords"));
    }

    void boardSelections() {
        Json map = seedMap();
        map.erase("activeWorkspaceId");
        map.erase("activeBoardId");
        WorkspaceState s = WorkspaceState::fromJson(map);
        QCOMPARE(s.activeWorkspaceId, QStringLiteral("workspace-default"));
        QCOMPARE(s.activeBoardId, QString());
        map["activeWorkspaceId"] = "";
        QCOMPARE(WorkspaceState::fromJson(map).activeWorkspaceId, QString());
    }

    void itToolSelections_data() {
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("tool");
        QTest::addColumn<QString>("expectedCategory");
        QTest::addColumn<QString>("expectedTool");
        QTest::newRow("valid") << "tool-category-network" << " tool-dns " << "tool-category-network" << "tool-dns";
        QTest::newRow("unknown category") << "nope" << "tool-dns" << "tool-category-general" << "tool-json";
        QTest::newRow("tool of another category") << "tool-category-security" << "tool-dns" << "tool-category-security"
                                                  << "tool-password-generator";
        QTest::newRow("blank tool") << "tool-category-network" << "  " << "tool-category-network" << "tool-http";
    }
    void itToolSelections() {
        QFETCH(QString, category);
        QFETCH(QString, tool);
        QFETCH(QString, expectedCategory);
        QFETCH(QString, expectedTool);
        Json map = seedMap();
        map["itToolCategories"] = Json::array();  // an empty catalogue reads as the built-in one
        map["activeItToolCategoryId"] = toStdString(category);
        map["activeItToolId"] = toStdString(tool);
        const WorkspaceState s = WorkspaceState::fromJson(map);
        QCOMPARE(s.itToolCategories.size(), 3);
        QCOMPARE(s.activeItToolCategoryId, expectedCategory);
        QCOMPARE(s.activeItToolId, expectedTool);
    }

    void navigatorAndPasswordSelections() {
        Json map = seedMap();
        map.erase("navSpaces");
        map["activeNavSpaceId"] = "gone";
        map["passwordVaults"] = Json::parse(kTwoVaults);
        map["passwordEntries"] = Json::parse(kEntryInSecondVault);
        map["activePasswordVaultId"] = "v1";
        map["activePasswordEntryId"] = "e1";
        WorkspaceState s = WorkspaceState::fromJson(map);
        QCOMPARE(s.navSpaces.size(), 1);
        QCOMPARE(s.navSpaces.first().id, QStringLiteral("nav-space-default"));
        QCOMPARE(s.navSpaces.first().categoryIds, (QStringList{"cat-design", "cat-dev"}));
        QCOMPARE(s.activeNavSpaceId, QStringLiteral("gone"));  // kept, not checked
        QCOMPARE(s.activePasswordEntryId, QString());           // entry of another vault

        map["activePasswordVaultId"] = "unknown";
        map.erase("activePasswordEntryId");
        s = WorkspaceState::fromJson(map);
        QCOMPARE(s.activePasswordVaultId, QStringLiteral("unknown"));

        map["activePasswordVaultId"] = "v2";
        map["activePasswordEntryId"] = "e1";
        QCOMPARE(WorkspaceState::fromJson(map).activePasswordEntryId, QStringLiteral("e1"));
    }

    void canvasSelections() {
        Json map = seedMap();
        map["activeCanvasWorkspaceId"] = "nope";
        map["activeCanvasId"] = "canvas-weekly";
        WorkspaceState s = WorkspaceState::fromJson(map);
        QCOMPARE(s.activeCanvasWorkspaceId, QStringLiteral("canvas-workspace-default"));
        QCOMPARE(s.activeCanvasId, QStringLiteral("canvas-weekly"));
        map["activeCanvasId"] = "nope";
        QCOMPARE(WorkspaceState::fromJson(map).activeCanvasId, QStringLiteral("canvas-ia"));
        map["canvasWorkspaces"] = Json::array();
        s = WorkspaceState::fromJson(map);
        QVERIFY(s.canvasWorkspaces.isEmpty());
        QCOMPARE(s.activeCanvasWorkspaceId, QString());
        QCOMPARE(s.activeCanvasId, QString());
    }

    void malformedMapsFail_data() {
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");  // JSON text, or empty to remove the key
        QTest::newRow("no openFolders") << "openFolders" << "";
        QTest::newRow("null activeNoteId") << "activeNoteId" << "null";
        QTest::newRow("number selection") << "activeBoardId" << "3";
        QTest::newRow("text for a list") << "workspaces" << "\"x\"";
        QTest::newRow("element not a map") << "events" << "[1]";
        QTest::newRow("bad nested record") << "preferences" << "{\"desktopNotify\":true}";
        QTest::newRow("no sessions") << "sessions" << "";
    }
    void malformedMapsFail() {
        QFETCH(QString, key);
        QFETCH(QString, value);
        Json map = seedMap();
        if (value.isEmpty()) {
            map.erase(toStdString(key));
        } else {
            map[toStdString(key)] = Json::parse(toStdString(value));
        }
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, WorkspaceState::fromJson(map));
    }

    void scheduleCategoriesAreNormalised() {
        Json map = seedMap();
        map["scheduleCategories"] = Json::parse(kCategoryEntries);
        QCOMPARE(WorkspaceState::fromJson(map).scheduleCategories, (QStringList{"Work::#A1B2C3", "7::#2D68C4"}));
    }

    void copyWithSharesUntouchedLists() {
        const WorkspaceState seed = WorkspaceSeed::build();
        const WorkspaceState next = seed.copyWith({.route = R::notes});
        QCOMPARE(next.route, R::notes);
        QCOMPARE(next.workspaces.constData(), seed.workspaces.constData());
        QCOMPARE(next.events.constData(), seed.events.constData());
        QCOMPARE(next.canvasWorkspaces.constData(), seed.canvasWorkspaces.constData());
        QCOMPARE(next.itToolCategories.constData(), seed.itToolCategories.constData());
        const WorkspaceState cleared = seed.copyWith({.activeBoardId = QString()});
        QCOMPARE(cleared.activeBoardId, QString());
        QCOMPARE(cleared.activeWorkspaceId, seed.activeWorkspaceId);
    }
};

QTEST_GUILESS_MAIN(TestWorkspaceState)
#include "test_workspace_state.moc"
