// The IT-tools menu operations of the controller: category and tool selection, recorded runs.
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "support/workspace_fixture.h"
#include "features/ittools/actions/workspace_controller_ittools.h"

#include <QtTest>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

using Controller = test::TestController;

}  // namespace

// The cases run without a window. Each loads a controller over a WorkspaceFixture, puts the
// starting data in with setState and a copyWith patch, calls itTools() and reads the outcome back
// from state().
class TestItToolsController : public QObject {
    Q_OBJECT

private slots:
    void selection_data() {
        QTest::addColumn<QString>("startTool");
        QTest::addColumn<QString>("category");  // selected category, empty: select tool instead
        QTest::addColumn<QString>("tool");      // selected tool
        QTest::addColumn<QString>("expectedCategory");
        QTest::addColumn<QString>("expectedTool");
        QTest::newRow("category takes its first tool") << u"tool-json"_s << u"tool-category-network"_s << QString()
                                                       << u"tool-category-network"_s << u"tool-http"_s;
        QTest::newRow("category keeps a tool it holds") << u"tool-regex"_s << u"tool-category-general"_s << QString()
                                                        << u"tool-category-general"_s << u"tool-regex"_s;
        QTest::newRow("unknown category keeps the active") << u"tool-json"_s << u"nope"_s << QString()
                                                           << u"tool-category-general"_s << u"tool-json"_s;
        QTest::newRow("tool selects its category") << u"tool-json"_s << QString() << u"tool-jwt"_s
                                                   << u"tool-category-security"_s << u"tool-jwt"_s;
        QTest::newRow("unknown tool changes nothing") << u"tool-json"_s << QString() << u"tool-nope"_s
                                                      << u"tool-category-general"_s << u"tool-json"_s;
    }
    void selection() {
        QFETCH(QString, startTool);
        QFETCH(QString, category);
        QFETCH(QString, tool);
        QFETCH(QString, expectedCategory);
        QFETCH(QString, expectedTool);
        test::WorkspaceFixture fx;
        Controller c;
        c.load();
        // The general category is the start for every row, so a row that expects no change
        // compares against a known pair. From tool-json, choosing the network category moves on to
        // tool-http; from tool-regex, choosing general again keeps tool-regex, because that
        // category holds it.
        c.setState(c.state().copyWith(
            {.activeItToolCategoryId = u"tool-category-general"_s, .activeItToolId = startTool}));
        // A row drives one of the two calls: a filled category column tests selectCategory, an
        // empty one selectTool.
        if (!category.isEmpty()) c.itTools().selectCategory(category);
        else c.itTools().selectTool(tool);
        QCOMPARE(c.state().activeItToolCategoryId, expectedCategory);
        QCOMPARE(c.state().activeItToolId, expectedTool);
    }

    void recordRunKeepsSixNewestFirst() {
        test::WorkspaceFixture fx;
        Controller c;
        c.load();
        // This is a copy of the catalogue, so the edit below reaches the controller through
        // setState. The runs the tool came with are cleared first, or they would mix with the
        // seven recorded here.
        QList<ITToolCategory> catalogue = c.state().itToolCategories;
        catalogue[0].tools[0].recentRuns.clear();
        c.setState(c.state().copyWith({.itToolCategories = catalogue}));
        const QString id = catalogue[0].tools[0].id;
        // Seven runs go in and six stay: each new one lands at the front, so "run 1" is the one
        // that drops off the end.
        for (int i = 1; i <= 7; ++i) c.itTools().recordRun(id, u"run %1"_s.arg(i), u"simulated"_s);
        const ITToolItem& tool = c.state().itToolCategories[0].tools[0];
        QStringList details;
        for (const ITToolRunRecord& r : tool.recentRuns) details << r.detail;
        QCOMPARE(details, (QStringList{u"run 7"_s, u"run 6"_s, u"run 5"_s, u"run 4"_s, u"run 3"_s, u"run 2"_s}));
        // The tool's last run time has to agree with the newest record, which is the first in the
        // list.
        QCOMPARE(tool.lastRunAt, tool.recentRuns.first().time);
        c.itTools().recordRun(u"tool-nope"_s, u"x"_s, u"y"_s);
        QCOMPARE(c.state().itToolCategories[0].tools[0], tool);
    }
};

QTEST_GUILESS_MAIN(TestItToolsController)
#include "test_it_tools_controller.moc"
