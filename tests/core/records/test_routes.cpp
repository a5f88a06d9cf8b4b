/*
 * Checks the rules for workspace routes: matching stored names, completing the order of primary
 * routes, filtering hidden ones and choosing a route that can be shown. The settings route is kept
 * apart: it is dropped from the order and from the hidden list, yet it is the fallback when
 * nothing is visible. Lists are joined into comma-separated names, so one text comparison checks
 * content and order together.
 */
#include "core/records/routes.h"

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
}  // namespace

class TestRoutes : public QObject {
    Q_OBJECT

private slots:
    void storageNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("route");
        // Names are trimmed but matched with their case; an empty expected route stands for no
        // match.
        QTest::newRow("padded") << "  itTools " << "itTools";
        QTest::newRow("lower case") << "ittools" << "";
        QTest::newRow("empty") << "" << "";
        QTest::newRow("older name") << "account" << "settings";
        QTest::newRow("settings") << "settings" << "settings";
    }
    void storageNames() {
        QFETCH(QString, name);
        QFETCH(QString, route);
        const auto r = workspaceRouteFromStorageName(name);
        QCOMPARE(r ? routeName(*r) : QString(), route);
        QVERIFY(!workspaceRouteFromStorageName(std::nullopt));
    }

    void orderHoldsEveryPrimaryRouteOnce_data() {
        QTest::addColumn<RouteList>("given");
        QTest::addColumn<QString>("expected");
        // The second canvases and settings are dropped, canvases and boards keep their given
        // order, and the six missing routes follow in default order.
        QTest::newRow("dupes and settings")
            << RouteList{R::canvases, R::settings, R::canvases, R::boards}
            << "canvases,boards,overview,notes,schedule,navigator,itTools,passwords";
        QTest::newRow("empty") << RouteList{} << "overview,boards,notes,schedule,navigator,itTools,passwords,canvases";
    }
    void orderHoldsEveryPrimaryRouteOnce() {
        QFETCH(RouteList, given);
        QFETCH(QString, expected);
        QCOMPARE(names(normalizePrimaryRouteOrder(given)), expected);
    }

    void hiddenAndVisible() {
        const RouteList order = normalizePrimaryRouteOrder({R::notes, R::boards});
        QCOMPARE(names(normalizeHiddenPrimaryRoutes({R::settings, R::notes, R::notes}, order)), QStringLiteral("notes"));
        QCOMPARE(names(buildVisiblePrimaryRoutes(order, {R::boards, R::settings})),
                 QStringLiteral("notes,overview,schedule,navigator,itTools,passwords,canvases"));
        QCOMPARE(normalizeVisibleWorkspaceRoute(R::notes, {}), R::settings);
        QCOMPARE(normalizeVisibleWorkspaceRoute(R::settings, {R::boards}), R::settings);
        QCOMPARE(normalizeVisibleWorkspaceRoute(R::notes, {R::boards, R::notes}), R::notes);
        // A route that is not visible gives way to the first visible one, here schedule.
        QCOMPARE(normalizeVisibleWorkspaceRoute(R::notes, {R::schedule, R::boards}), R::schedule);
    }
};

QTEST_GUILESS_MAIN(TestRoutes)
#include "test_routes.moc"
