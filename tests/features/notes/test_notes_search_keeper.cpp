// ctest-labels: ui
#include "features/notes/presentation/notes_search_keeper.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/workspace_fixture.h"

#include <QLineEdit>
#include <QWidget>
#include <QtTest>

#include <memory>

using namespace vantory;
using vantory::test::WorkspaceFixture;

namespace {

// Two notes that hold "needle" and one that does not; a keeper watching a pane whose query is
// "needle", which it has made the search for.
struct KeeperHarness {
    WorkspaceFixture fx;
    std::unique_ptr<WorkspaceController> controller;
    QWidget pane;
    QLineEdit* field = new QLineEdit(&pane);
    std::unique_ptr<NotesSearchKeeper> keeper;

    KeeperHarness() {
        fx.configureRoot();
        fx.write("notes/A.note", test::noteDoc("a needle in a"));
        fx.write("notes/B.note", test::noteDoc("b needle in b"));
        fx.write("notes/C.note", test::noteDoc("nothing here"));
        controller = std::make_unique<WorkspaceController>();
        controller->load();
        keeper = std::make_unique<NotesSearchKeeper>(*controller);
        keeper->setPane(&pane);
        keeper->setSearchField(field);
        keeper->queryChanged(QStringLiteral("needle"));
    }

    NotesSnapshot snapshot() const {
        const WorkspaceState& state = controller->state();
        return {state.folders, state.notes, {}, {}};
    }
    // The notes the query finds, with their snippets, as the pane lists them.
    QStringList found() {
        QStringList out;
        for (const NotesSearchResult& result : keeper->search().noteResults(snapshot(), QStringLiteral("needle"))) {
            out.append(result.id + QStringLiteral(": ") + result.snippet.value_or(QString()));
        }
        return out;
    }
};

}  // namespace

class TestNotesSearchKeeper : public QObject {
    Q_OBJECT

private slots:
    // The pane asks after every refresh: what the search keeps follows a rename and a delete,
    // so the next keystroke parses nothing and finds the notes as they are.
    void followsRenameAndDelete() {
        KeeperHarness h;
        h.keeper->scheduleWarmUp();
        QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        QCOMPARE(h.found(), (QStringList{"notes/A.note: a needle in a", "notes/B.note: b needle in b"}));

        const QString renamed = h.controller->notes().renameNote(QStringLiteral("notes/A.note"), QStringLiteral("Z"));
        QCOMPARE(renamed, QStringLiteral("notes/Z.note"));
        QVERIFY(!h.keeper->search().prepared(h.snapshot()));
        h.keeper->scheduleWarmUp();
        QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        QCOMPARE(h.found(), (QStringList{"notes/B.note: b needle in b", "notes/Z.note: a needle in a"}));

        h.controller->notes().deleteNote(QStringLiteral("notes/B.note"));
        h.keeper->scheduleWarmUp();
        QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        QCOMPARE(h.found(), QStringList{"notes/Z.note: a needle in a"});
    }

    // Nothing is made while nobody searches: no pane, or an empty query and a field without focus.
    void makesNothingUnlessWanted_data() {
        QTest::addColumn<bool>("withPane");
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("made");
        QTest::newRow("query typed") << true << "needle" << true;
        QTest::newRow("no query") << true << "" << false;
        QTest::newRow("no pane") << false << "needle" << false;
    }
    void makesNothingUnlessWanted() {
        QFETCH(bool, withPane);
        QFETCH(QString, query);
        QFETCH(bool, made);
        KeeperHarness h;
        h.keeper->setPane(withPane ? &h.pane : nullptr);
        h.keeper->queryChanged(query);
        h.keeper->scheduleWarmUp();
        if (made) {
            QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        } else {
            QTRY_VERIFY(!h.keeper->warmUpPending());  // none started, or the one started is done
        }
        QCOMPARE(h.keeper->search().prepared(h.snapshot()), made);
        QCOMPARE(h.keeper->search().holdsTexts(), made);
    }

    // Once nobody searches, what the search made is let go after the delay; a query typed in the
    // meantime keeps it.
    void letsGoOnlyOnceNobodySearches_data() {
        QTest::addColumn<QStringList>("queries");  // typed one after the other once it is made
        QTest::addColumn<bool>("kept");
        QTest::newRow("still typed") << QStringList{"needle"} << true;
        QTest::newRow("cleared") << QStringList{""} << false;
        QTest::newRow("cleared, then typed") << QStringList{"", "ne"} << true;
    }
    void letsGoOnlyOnceNobodySearches() {
        QFETCH(QStringList, queries);
        QFETCH(bool, kept);
        KeeperHarness h;
        h.keeper->setReleaseDelay(50);
        h.keeper->scheduleWarmUp();
        QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        for (const QString& query : queries) {
            h.keeper->queryChanged(query);
        }
        h.keeper->searchMayRest();
        QTRY_VERIFY(!h.keeper->releasePending());  // no release is due, or it has come
        QCOMPARE(h.keeper->search().holdsTexts(), kept);
        // Made again as soon as somebody searches.
        h.keeper->queryChanged(QStringLiteral("needle"));
        h.keeper->scheduleWarmUp();
        QTRY_VERIFY(h.keeper->search().prepared(h.snapshot()));
        QCOMPARE(h.found().size(), 2);
    }
};

QTEST_MAIN(TestNotesSearchKeeper)
#include "test_notes_search_keeper.moc"
