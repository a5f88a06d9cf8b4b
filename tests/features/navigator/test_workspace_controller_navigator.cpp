/*
 * Checks the navigator part of a WorkspaceController against real files: folders under navigation/
 * are spaces, folders inside them are categories, .txt files are links, and their ids are relative
 * paths. The tests act through controller.navigator(), then compare controller.state() with the
 * link files and navigation/meta.json. Several of them first write to disk behind the controller's
 * back, to prove that an action works from the current files and not from the state loaded
 * earlier. A root has to be configured before load(), and the clock is held at one moment so that
 * visit times can be compared as text.
 */
#include <QSignalSpy>
#include <QtTest>

#include "workspace/workspace_controller.h"
#include "features/navigator/actions/workspace_controller_navigator.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/navigator/infrastructure/navigator_storage.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"

using namespace vantory;
using namespace vantory::test;

namespace {

// 2024-03-05 10:00 in Shanghai.
const std::int64_t kNow = QDateTime(QDate(2024, 3, 5), QTime(10, 0), Qt::LocalTime).toMSecsSinceEpoch() * 1000;

// Keeps the order of state.navSpaces, so comparing the result checks the order of the spaces as
// well as which ones exist.
QStringList spaceIds(const WorkspaceState& state) {
    QStringList ids;
    for (const NavSpace& space : state.navSpaces) ids.append(space.id);
    return ids;
}

// A loaded controller on a fresh data root.
struct Loaded {
    // Declared before the controller, so the fixture is built first and destroyed last: the
    // controller never outlives it.
    WorkspaceFixture fx;
    WorkspaceController controller;
    Loaded() {
        // Has to come before load(): a controller loaded without a configured root refuses to
        // create anything, as withoutRootEverythingIsRefused shows.
        fx.configureRoot();
        controller.load();
    }
    WorkspaceControllerNavigatorActions& nav() { return controller.navigator(); }
    const WorkspaceState& state() const { return controller.state(); }
};

}  // namespace

class TestWorkspaceControllerNavigator : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs init() and cleanup() around each test function and each data row, so a failed
    // test cannot leave the fixed time behind for the next one.
    void init() { Clock::setFixedNowMicros(kNow); }
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    void loadReadsTheNavigatorFromDisk() {
        WorkspaceFixture fx;
        fx.configureRoot();
        // The part above "---" holds "key: value" lines, the part below it the description, which
        // is empty here. The path gives space Work, category Dev and link Docs.
        fx.write("navigation/Work/Dev/Docs.txt", "url: https://d.io\n---\n");
        fx.write("settings/ui_state.json", R"({"activeNavSpaceId": "navigation/Work"})");
        WorkspaceController controller;
        controller.load();
        QCOMPARE(spaceIds(controller.state()), QStringList{"navigation/Work"});
        QCOMPARE(controller.state().activeNavSpaceId, QStringLiteral("navigation/Work"));
        QCOMPARE(controller.state().navCategories.at(0).items.at(0).url, QStringLiteral("https://d.io"));
    }

    // A navigator folder that cannot be listed leaves the rest of the workspace loading.
    void unreadableNavigatorDoesNotStopTheLoad() {
        WorkspaceFixture fx;
        fx.configureRoot();
        fx.write("navigation/Work/Dev/a.txt", "url: a\n");
        // mkpath makes meta.json a directory, so it cannot be read as a file. The valid link
        // written above does not help: the state falls back to the default space instead of
        // showing navigation/Work.
        QVERIFY(QDir().mkpath(fx.rootFile("navigation/meta.json/not-a-file")));
        WorkspaceController controller;
        controller.load();
        QVERIFY(controller.boundRoot().has_value());
        QCOMPARE(spaceIds(controller.state()), QStringList{"nav-space-default"});
    }

    void spacesCreateRenameSelectDelete() {
        Loaded w;
        QCOMPARE(spaceIds(w.state()), QStringList{"nav-space-default"});
        // One space: refused without touching the disk.
        QVERIFY(!w.nav().canDeleteSpace());
        // Hashing the tree before and after the refused delete would reveal a write that the
        // returned value does not show.
        const QByteArray before = treeHash(w.fx.root());
        QVERIFY(!w.nav().deleteSpace("nav-space-default"));
        QCOMPARE(treeHash(w.fx.root()), before);

        const QString work = *w.nav().createSpace("Work", {});
        QCOMPARE(w.state().activeNavSpaceId, work);
        // No space is passed: the category goes into the active one, which is Work at this point.
        // The category id checked after the rename relies on that.
        w.nav().createCategory("Dev", {});
        const QString play = *w.nav().createSpace("Play", {});
        QCOMPARE(w.state().activeNavSpaceId, play);
        w.nav().selectSpace(work);
        QCOMPARE(w.state().activeNavSpaceId, work);
        // An unknown id is ignored, so the selection cannot point at a space that does not exist.
        w.nav().selectSpace("navigation/Nowhere");
        QCOMPARE(w.state().activeNavSpaceId, work);

        // Ids are paths, so a rename changes the id of the space and of what lies in it:
        // navigation/Work/Dev becomes navigation/Office/Dev. The active id has to follow, or it
        // would name a folder that is gone.
        const QString office = *w.nav().renameSpace(work, "Office", {});
        QCOMPARE(w.state().activeNavSpaceId, office);
        QCOMPARE(w.state().navSpaces.at(0).categoryIds, QStringList{"navigation/Office/Dev"});

        // Deleting another space keeps the selection; deleting the active one picks the first.
        QVERIFY(w.nav().canDeleteSpace());
        QVERIFY(w.nav().deleteSpace(play));
        QCOMPARE(w.state().activeNavSpaceId, office);
        QCOMPARE(spaceIds(w.state()), QStringList{office});
        QVERIFY(!QFileInfo::exists(w.fx.rootFile("navigation/Play")));
    }

    void reorderIsShownAtOnceAndRolledBackOnFailure() {
        Loaded w;
        const QString a = *w.nav().createSpace("A", {});
        const QString b = *w.nav().createSpace("B", {});
        // Created after the two spaces, so their own notifications are not counted.
        QSignalSpy changed(&w.controller, &WorkspaceController::changed);

        // With two spaces, target 3 and source -1 are out of range. Target 2, equal to the count,
        // is accepted: the last reorder below gets as far as the failing write with it.
        w.nav().reorderSpaces(0, 3);
        w.nav().reorderSpaces(-1, 0);
        QVERIFY(changed.isEmpty());

        // Moves B from index 1 to the front, turning A, B into B, A. The new order has to be in
        // meta.json too, or it would be lost on the next load.
        w.nav().reorderSpaces(1, 0);
        QCOMPARE(spaceIds(w.state()), (QStringList{b, a}));
        QCOMPARE(NavigationModuleStorage::readMetadata(w.fx.root()).spaceOrder, (QStringList{b, a}));

        // meta.json cannot be replaced: the old order comes back and the error reaches the caller.
        QFile::remove(w.fx.rootFile("navigation/meta.json"));
        // The directory can be made only because the file was removed just before. It now stands
        // where the new meta.json would have to go.
        QDir().mkpath(w.fx.rootFile("navigation/meta.json/blocked"));
        // Drops the signals of the successful reorder, so the count below covers the failed one
        // alone.
        changed.clear();
        QVERIFY_THROWS_EXCEPTION(StorageError, w.nav().reorderSpaces(0, 2));
        QCOMPARE(spaceIds(w.state()), (QStringList{b, a}));
        // At least two signals: one when the new order is shown before the write, one when the old
        // order is put back.
        QVERIFY(changed.size() >= 2);
    }

    void importSkipsRefusedDraftsAndReloadsOnce() {
        Loaded w;
        const QString dev = *w.nav().createCategory("Dev", {});
        QSignalSpy changed(&w.controller, &WorkspaceController::changed);
        // The second draft has a URL of blanks and is refused, while A and C are created in the
        // order given. One refused draft does not stop the import, and the batch sends one change
        // signal, not one per link.
        const QStringList ids = w.nav().createItems(
            dev, {{"A", "https://a.io", {"t"}}, {"B", "  ", {"t"}}, {"C", "https://c.io", {"t"}}});
        QCOMPARE(ids, (QStringList{dev + "/A.txt", dev + "/C.txt"}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(w.state().navCategories.at(0).items.size(), 2);
        QCOMPARE(w.state().navCategories.at(0).items.at(1).tags, QStringList{"t"});
        // An empty import is valid and gives an empty list of ids.
        QVERIFY(w.nav().createItems(dev, {}).isEmpty());
    }

    // Favourite toggles and visits go through the same serial path and lose nothing.
    void favouriteAndVisitKeepTheRest() {
        Loaded w;
        const QString dev = *w.nav().createCategory("Dev", {});
        const QString docs = *w.nav().createItem(dev, "Docs", "https://d.io", "about", false, {"a", "b"}, QString("📘"));
        // The visit comes before the toggle on purpose: the checks below then show that the second
        // action keeps the time stored by the first, along with the tags and the emoji.
        w.nav().markVisited(docs);
        w.nav().toggleFavorite(docs);
        const NavItem item = *w.nav().itemById(docs);
        QVERIFY(item.favorite);
        QCOMPARE(item.lastVisit, QStringLiteral("2024-03-05 10:00"));
        QCOMPARE(item.tags, (QStringList{"a", "b"}));
        QCOMPARE(item.emoji, std::optional<QString>(QStringLiteral("📘")));
        QCOMPARE(item.title, QStringLiteral("Docs"));
        QCOMPARE(item.description, QStringLiteral("about"));
        QCOMPARE(w.nav().categoryForItem(docs)->id, dev);

        QSignalSpy changed(&w.controller, &WorkspaceController::changed);
        // An id without a link changes nothing and sends no signal, for the visit as well as for
        // the star.
        w.nav().markVisited("navigation/默认/Dev/missing.txt");
        w.nav().toggleFavorite("navigation/默认/Dev/missing.txt");
        QVERIFY(changed.isEmpty());
    }

    // Opening a link records the visit on the link's entry as meta.json holds it now: tags
    // changed elsewhere (by hand, by a sync) since the last reload stay as they are.
    void visitKeepsTagsChangedElsewhere_data() {
        QTest::addColumn<QStringList>("tags");
        QTest::newRow("changed") << QStringList{"synced"};
        // An empty list has to count as a real value. Code that took it for "nothing stored" and
        // fell back to the loaded tags would bring "old" back.
        QTest::newRow("all removed") << QStringList();
    }
    void visitKeepsTagsChangedElsewhere() {
        QFETCH(QStringList, tags);
        Loaded w;
        const QString dev = *w.nav().createCategory("Dev", {});
        const QString docs = *w.nav().createItem(dev, "Docs", "https://d.io", {}, false, {"old"}, QString("📘"));
        // Changes meta.json without telling the controller, whose state still holds the tag "old".
        // If markVisited wrote its loaded entry back, the new tags would be lost.
        NavMetadata m = NavigationModuleStorage::readMetadata(w.fx.root());
        m.items.find(docs)->tags = tags;
        NavigationModuleStorage::writeMetadata(w.fx.root(), m);
        w.nav().markVisited(docs);
        const NavItem item = *w.nav().itemById(docs);
        QCOMPARE(item.tags, tags);
        QCOMPARE(item.lastVisit, QStringLiteral("2024-03-05 10:00"));
        QCOMPARE(item.emoji, std::optional<QString>(QStringLiteral("📘")));
    }

    // The star changes the flag of the link file as it is on disk now: an edit made in another
    // program since the last reload (a description line, its own keys, CRLF line ends) stays.
    void starKeepsWhatTheFileHoldsNow_data() {
        QTest::addColumn<bool>("favorite");
        QTest::addColumn<QByteArray>("edited");
        QTest::addColumn<QByteArray>("expected");
        // The flag is added as the last line of the header, just before "---"; below the separator
        // it would become part of the description.
        QTest::newRow("description line added")
            << false << QByteArray("url: https://d.io\n---\nabout\nadded in an editor\n")
            << QByteArray("url: https://d.io\nfavorite: true\n---\nabout\nadded in an editor\n");
        // Key and value are matched without regard to case. Unstarring removes the whole line
        // instead of writing "false", and the unknown key "owner" and the CRLF line ends stay.
        QTest::newRow("unstar, CRLF and a key of its own")
            << true << QByteArray("url: https://d.io\r\nFavorite: TRUE\r\nowner: me\r\n---\r\nabout\r\n")
            << QByteArray("url: https://d.io\r\nowner: me\r\n---\r\nabout\r\n");
        // The URL differs from the one the link was created with, so the expected text also shows
        // that the file is not rebuilt from the loaded item. The added line takes the CRLF ending
        // of its neighbours.
        QTest::newRow("star, CRLF")
            << false << QByteArray("url: https://e.io\r\nowner: me\r\n---\r\n")
            << QByteArray("url: https://e.io\r\nowner: me\r\nfavorite: true\r\n---\r\n");
        // The last line has no line end, so one is added first; otherwise the flag would be glued
        // to the URL.
        QTest::newRow("no separator line")
            << false << QByteArray("url: https://d.io") << QByteArray("url: https://d.io\nfavorite: true\n");
    }
    void starKeepsWhatTheFileHoldsNow() {
        QFETCH(bool, favorite);
        QFETCH(QByteArray, edited);
        QFETCH(QByteArray, expected);
        Loaded w;
        const QString dev = *w.nav().createCategory("Dev", {});
        const QString docs = *w.nav().createItem(dev, "Docs", "https://d.io", "about", favorite, {"a"}, QString("📘"));
        // Replaces the link file after the controller has read it, so state and disk differ when
        // the star is toggled.
        w.fx.write(docs, edited);
        w.nav().toggleFavorite(docs);
        QCOMPARE(w.fx.read(docs), expected);
        const NavItem item = *w.nav().itemById(docs);
        QCOMPARE(item.favorite, !favorite);
        // Tags and emoji are not in the link file, so rewriting the file must leave their record
        // in meta.json alone.
        QCOMPARE(item.tags, QStringList{"a"});
        QCOMPARE(item.emoji, std::optional<QString>(QStringLiteral("📘")));
        QCOMPARE(w.state().navCategories.at(0).items.size(), 1);
    }

    // Values typed in the link dialog never replace a link file changed elsewhere since it was
    // read: that file stays where it is, as it is, and the typed values become a new link
    // "<title> (冲突副本)" in the chosen category. When the file's own fields were left as they
    // were read, nothing typed competes with the edit: the link is renamed or moved with what
    // the file holds now, and its tags change.
    void dialogEditKeepsALinkFileChangedElsewhere_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("category");
        QTest::addColumn<QString>("description");
        QTest::addColumn<QString>("kept");  // where the edited file is afterwards
        QTest::addColumn<QString>("copy");  // empty: no copy
        const QString dev = QStringLiteral("navigation/默认/Dev/");
        const QString ops = QStringLiteral("navigation/默认/Ops/");
        QTest::newRow("new description") << "Docs" << "Dev" << "typed" << dev + "Docs.txt" << dev + "Docs (冲突副本).txt";
        QTest::newRow("new title and description")
            << "Manual" << "Dev" << "typed" << dev + "Docs.txt" << dev + "Manual (冲突副本).txt";
        QTest::newRow("new category and description")
            << "Docs" << "Ops" << "typed" << dev + "Docs.txt" << ops + "Docs (冲突副本).txt";
        // "about" is the description the link was created with, so here and in the two rows below
        // no field of the file itself was edited, and no copy is expected.
        QTest::newRow("new title only") << "Manual" << "Dev" << "about" << dev + "Manual.txt" << "";
        QTest::newRow("new category only") << "Docs" << "Ops" << "about" << ops + "Docs.txt" << "";
        QTest::newRow("tags only") << "Docs" << "Dev" << "about" << dev + "Docs.txt" << "";
    }
    void dialogEditKeepsALinkFileChangedElsewhere() {
        QFETCH(QString, title);
        QFETCH(QString, category);
        QFETCH(QString, description);
        QFETCH(QString, kept);
        QFETCH(QString, copy);
        Loaded w;
        const QString dev = *w.nav().createCategory("Dev", {});
        w.nav().createCategory("Ops", {});
        const QString docs = *w.nav().createItem(dev, "Docs", "https://d.io", "about", false, {"a"}, std::nullopt);
        // Differs from the file createItem wrote by one description line, which is enough to count
        // as changed elsewhere.
        const QByteArray edited("url: https://d.io\n---\nabout\nadded in an editor\n");
        w.fx.write(docs, edited);

        const auto id = w.nav().updateItem("navigation/默认/" + category, docs, title, "https://d.io", description,
                                           false, {"b"});
        QCOMPARE(w.fx.read(kept), edited);
        // After a rename or a move the old path must be gone, since a file left there would show
        // up as a second link. In the other rows the old path is the kept one.
        QCOMPARE(QFileInfo::exists(w.fx.rootFile(docs)), kept == docs);
        QCOMPARE(w.nav().itemById(kept)->description, QStringLiteral("about\nadded in an editor"));
        if (copy.isEmpty()) {
            // The returned id is where the typed values ended up: the link itself here, the copy
            // in the rows that make one.
            QCOMPARE(id, std::optional<QString>(kept));
            QCOMPARE(w.nav().itemById(kept)->tags, QStringList{"b"});
            return;
        }
        QCOMPARE(id, std::optional<QString>(copy));
        // The copy holds the typed text alone, with nothing merged in from the edited file.
        QCOMPARE(w.fx.read(copy), NavigationModuleStorage::itemFileText(description, false, "https://d.io").toUtf8());
        QCOMPARE(w.nav().itemById(copy)->tags, QStringList{"b"});
        // The changed file keeps its place, its name and what meta.json held for it.
        QCOMPARE(w.nav().categoryForItem(docs)->id, dev);
        QCOMPARE(w.nav().itemById(docs)->tags, QStringList{"a"});
    }

    // Refusals neither reload nor notify; the navigator never schedules a workspace persist.
    void refusalsAreQuiet() {
        Loaded w;
        QSignalSpy changed(&w.controller, &WorkspaceController::changed);
        QCOMPARE(w.nav().createSpace(" ", {}), std::nullopt);
        QCOMPARE(w.nav().createCategory(" ", {}), std::nullopt);
        QCOMPARE(w.nav().updateCategory("navigation/默认/Gone", "x", {}), std::nullopt);
        QCOMPARE(w.nav().duplicateItem("navigation/默认/Gone/x.txt"), std::nullopt);
        // Returns nothing to check, so the signal spy is the test for this refusal.
        w.nav().moveCategory("navigation/默认/Gone", 0);
        QVERIFY(changed.isEmpty());
        // A change that succeeds, so the persist check below covers real work and not just
        // refusals.
        w.nav().createCategory("Dev", {});
        QVERIFY(!w.controller.hasPendingPersist());
    }

    // configureRoot() is left out on purpose. The action has to return nothing and must not create
    // the navigation folder on its own.
    void withoutRootEverythingIsRefused() {
        WorkspaceFixture fx;
        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.navigator().createSpace("Work", {}), std::nullopt);
        QVERIFY(!QFileInfo::exists(fx.rootFile("navigation")));
    }
};

// Runs with a QCoreApplication, so no display is needed. The .moc include below it is required
// because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestWorkspaceControllerNavigator)
#include "test_workspace_controller_navigator.moc"
