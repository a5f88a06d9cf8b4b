/*
 * Runs WorkspaceController against a data root set up by a fixture and checks what reaches the
 * disk, what is signalled and what the state becomes. A typical test configures the root, loads a
 * controller, changes its state, turns the event loop until no save is pending, and then reads the
 * JSON files back. Saves normally run on a writer thread, while persist() and the controller's
 * destruction bring the disk up to date without a further turn of the loop. Disk trouble comes
 * from the StorageFs fault hook, which runs before a rename and may throw, or from a directory
 * placed where a file belongs. The hook is static and outlives a controller, so a test that sets
 * it also clears it.
 */
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/passwords_storage.h"
#include "support/crash_injection.h"
#include "support/workspace_fixture.h"
#include "support/waits.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "features/canvases/actions/workspace_controller_canvases.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "features/passwords/actions/workspace_controller_passwords.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QSemaphore>
#include <QSignalSpy>
#include <QThread>
#include <QtTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vantory;
using R = WorkspaceRoute;

Q_DECLARE_METATYPE(vantory::RouteList)

namespace {

// Keeps the order of the list, so comparing the text checks the order too and a failed comparison
// prints readable names.
QString names(const RouteList& routes) {
    QStringList out;
    for (R r : routes) {
        out << routeName(r);
    }
    return out.join(u',');
}

// Reads the file anew on each call, so it shows what a save has put on the disk and not what a
// controller holds in memory.
Json uiState(const test::WorkspaceFixture& fx) {
    return StorageFs::readJsonIfExists(WorkspaceStore::settingsUiStateFile(fx.root()));
}

// Counts the renames onto files with the given name.
struct RenameCounter {
    explicit RenameCounter(QString fileName) : name(std::move(fileName)) {
        // The lambda captures this object's address, so the hook must not outlive the counter; the
        // destructor takes care of that. The hook only counts and does not throw, so the renames
        // go ahead.
        StorageFs::setFaultInjectionForTesting([this](const QString&, const QString& target) {
            if (QFileInfo(target).fileName() == name) {
                ++count;
            }
        });
    }
    // Leaves no hook at all; one that was set before the counter is not put back.
    ~RenameCounter() { StorageFs::setFaultInjectionForTesting(nullptr); }
    QString name;
    int count = 0;
};

// Turns the event loop until the controller has the results of its saves.
void settle(WorkspaceController& controller) {
    // On a timeout the macro records a failure and returns from this helper only, so the calling
    // test goes on with its next line.
    QTRY_VERIFY_WITH_TIMEOUT(!controller.hasPendingPersist(), 10000);
}

// Two changes of data, each persisted whole on its own event-loop turn, the route with them.
void persistTwice(WorkspaceController& controller) {
    // Canvases must be visible at the start, because setting the visibility it already has is no
    // change of data. The two halves hide it and show it again, so the final state has canvases
    // visible and boards as the route, which callers check on the disk.
    controller.setRoute(R::notes);
    controller.setPrimaryRouteVisibility(R::canvases, false);
    settle(controller);
    controller.setRoute(R::boards);
    controller.setPrimaryRouteVisibility(R::canvases, true);
    settle(controller);
}

}  // namespace

class TestWorkspaceController : public QObject {
    Q_OBJECT

private slots:
    // The second load() must do no work on a controller that is already bound: it gives no signal
    // and no write.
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
        // Removing the folder makes a repeated load visible, since one that read the root again
        // would signal a second change or bring the folder back.
        QVERIFY(QDir(fx.rootFile("boards")).removeRecursively());
        controller.load();
        QCOMPARE(changed.count(), 1);
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards")));
    }

    // A configured root without its settings folder is not bound, and nothing is created in it to
    // fill the gap.
    void rootThatLostItsSettingsIsLeftAlone() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        QVERIFY(QDir(fx.rootFile("settings")).removeRecursively());
        {
            // The inner block destroys the controller before the files are checked, so a write
            // made at destruction would be noticed as well as one from the scheduled save.
            WorkspaceController controller;
            controller.load();
            QVERIFY(!controller.boundRoot());
            controller.setRoute(R::notes);
            QTRY_VERIFY(!controller.hasPendingPersist());  // the scheduled save has run
        }
        QVERIFY(!QFileInfo::exists(fx.rootFile("settings")));
        QVERIFY(!QFileInfo::exists(fx.rootFile("boards/meta.json")));
    }

    void changesInOneTurnGiveOneWriteOfTheNewestState() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        // Made after load(), so that writes belonging to the loading are not counted.
        RenameCounter writes(QStringLiteral("ui_state.json"));
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        controller.setRoute(R::notes);
        controller.setRoute(R::schedule);
        controller.setPrimaryRouteVisibility(R::canvases, false);
        // The signal is given at once for each change, while the save is put off: three changes
        // give three signals but a single write.
        QCOMPARE(changed.count(), 3);
        QCOMPARE(writes.count, 0);  // nothing is written inside the change itself
        QTRY_COMPARE(writes.count, 1);
        QCOMPARE(uiState(fx)["route"], Json("schedule"));
        QCOMPARE(uiState(fx)["hiddenPrimaryRoutes"], Json::parse("[\"canvases\"]"));
    }

    // Saves run on the writer thread: the UI thread goes on while one is held up on the disk;
    // changes made meanwhile give one more write, of the newest state, after it; persist()
    // (before a data-root switch) waits for the writer, then writes the newest state itself.
    void savesRunOnTheWriterInOrder() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        // Brings the disk up to date first, so that the hook below sees only the writes caused by
        // the route changes.
        controller.persist();
        QSemaphore held;
        // Number of writer-thread saves still to be held. The first one reads 1 and waits; the
        // next reads 0 and passes, leaving -1.
        std::atomic<int> hold{1};
        std::atomic<bool> onUiThread{false};
        // The hook appends on the writer thread or on the UI thread while the test reads the list,
        // so both sides take this lock.
        QMutex guard;
        QStringList written;
        StorageFs::setFaultInjectionForTesting([&](const QString& temp, const QString& target) {
            if (QFileInfo(target).fileName() != QLatin1String("ui_state.json")) {
                return;
            }
            const bool ui = QThread::currentThread() == QCoreApplication::instance()->thread();
            {
                QMutexLocker lock(&guard);
                // The new route is read from the temporary file, because the target still has its
                // old content at this point.
                written.append(toQString(StorageFs::readJsonIfExists(temp)["route"].get<std::string>()) +
                               (ui ? QStringLiteral("@ui") : QString()));
            }
            // A write on the UI thread is let through and does not use up the hold. The UI thread
            // is the one that releases the semaphore in the first half, so holding it there would
            // block the test for good.
            if (!ui && hold.fetch_sub(1) > 0) {
                held.acquire();
            }
        });
        const auto seen = [&] {
            QMutexLocker lock(&guard);
            return written;
        };

        controller.setRoute(R::notes);
        // The name is appended before the hook waits on the semaphore, so the list shows it while
        // the file itself is not yet renamed.
        QTRY_COMPARE(seen(), QStringList{"notes"});  // and held there
        controller.setRoute(R::schedule);
        // persistScheduled() turns false when the save is handed to the writer, while
        // hasPendingPersist() stays true until its result is back. Waiting for the first is what
        // lets the test queue a save behind the held one.
        QTRY_VERIFY(!controller.persistScheduled());  // the save reaches the held writer
        controller.setRoute(R::canvases);
        QTRY_VERIFY(!controller.persistScheduled());  // and replaces the one waiting there
        QVERIFY(controller.hasPendingPersist());
        held.release();
        settle(controller);
        // The schedule route is missing because the canvases save took its place in the queue:
        // three changes, two writes.
        QCOMPARE(seen(), (QStringList{"notes", "canvases"}));
        QCOMPARE(uiState(fx)["route"], Json("canvases"));

        // The writer is idle after settle(), so the counter, by now -1, can be set again to hold
        // the passwords save.
        hold = 1;
        controller.setRoute(R::passwords);
        QTRY_COMPARE(seen().size(), 3);
        controller.setRoute(R::schedule);  // scheduled, not yet handed over
        // persist() blocks the UI thread until the writer is through, so the release must come
        // from another thread. The delay gives persist() time to start waiting first.
        std::thread releaser([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            held.release();
        });
        controller.persist();
        releaser.join();
        // The held passwords save finishes before persist() writes schedule on the calling thread,
        // so the newer state is the last on the disk.
        QCOMPARE(seen(), (QStringList{"notes", "canvases", "passwords", "schedule@ui"}));
        QVERIFY(!controller.hasPendingPersist());
        controller.waitForWriter();  // an older save still queued has run
        // Results posted by the writer are delivered too, so a late follow-up save would show up
        // in the count below.
        test::deliverPostedEvents();
        QCOMPARE(seen().size(), 4);  // nothing older comes after
        StorageFs::setFaultInjectionForTesting(nullptr);
    }

    // Moving between pages writes where the window stands and nothing else; a change of data in
    // the same turn still writes every store.
    void aRouteChangeWritesOnlyTheWindowsPlace() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.persist();
        const QString preferences = WorkspaceStore::settingsPreferencesFile(fx.root());
        // The missing file acts as a marker: a save of all stores brings it back, a save of the
        // route alone does not.
        QVERIFY(QFile::remove(preferences));
        controller.setRoute(R::notes);
        controller.setRoute(R::schedule);
        QVERIFY(controller.hasPendingPersist());
        settle(controller);
        QCOMPARE(uiState(fx)["route"], Json("schedule"));
        QVERIFY(!QFileInfo::exists(preferences));

        controller.setRoute(R::notes);
        controller.setPrimaryRouteVisibility(R::canvases, false);
        settle(controller);
        QCOMPARE(uiState(fx)["route"], Json("notes"));
        QVERIFY(QFileInfo::exists(preferences));
    }

    // The controller keeps writing to the root it was bound to by load(), even when another root
    // is configured afterwards.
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

    // No event-loop turn comes between the change and the end of the block, so the scheduled save
    // cannot have run and the write must come from the controller's destruction.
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
        // Throws before every rename, so new content cannot replace any file until the hook is
        // cleared.
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        persistTwice(controller);
        // Both saves fail, but the second belongs to the same streak and stays silent.
        QCOMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains(u"disk full"));
        StorageFs::setFaultInjectionForTesting(nullptr);
        // A save that succeeds ends the streak, so the next failure is reported again and brings
        // the count to 2.
        controller.setRoute(R::schedule);
        settle(controller);
        QCOMPARE(uiState(fx)["route"], Json("schedule"));
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        controller.setRoute(R::notes);  // a persist of what is on the disk already writes nothing
        // persist() both throws to its caller and gives the signal; the loop has not turned since
        // the change, so the second report comes from this call.
        QVERIFY_THROWS_EXCEPTION(StorageError, controller.persist());
        QCOMPARE(failed.count(), 2);
        StorageFs::setFaultInjectionForTesting(nullptr);
    }

    // A change whose save failed is still written once the disk takes it again: by the next
    // page switch, or when the controller goes, even with nothing else pending.
    void aFailedSaveIsWrittenLater_data() {
        QTest::addColumn<bool>("switchPage");
        // In the first row a later route change triggers the retry; in the second nothing else
        // happens and only destruction can write the task.
        QTest::newRow("next page switch") << true;
        QTest::newRow("at the end") << false;
    }
    void aFailedSaveIsWrittenLater() {
        QFETCH(bool, switchPage);
        test::WorkspaceFixture fx;
        fx.configureRoot();
        QString space;
        QString board;
        QString task;
        // Loads a second controller from the same root, so the answer comes from the disk and not
        // from the memory of the one under test. A task that is not found counts as not done.
        const auto done = [&] {
            WorkspaceController reader;
            reader.load();
            for (const TaskItem& item : reader.state().workspaces.constFirst().boards.constFirst().tasks) {
                if (item.id == task) return item.status == QStringLiteral("done");
            }
            return false;
        };
        {
            WorkspaceController controller;
            controller.load();
            controller.persist();
            space = controller.state().workspaces.constFirst().id;
            // A reference into the controller's state, so it is used only until the toggle below;
            // the ids are copied out because they are needed after that.
            const TaskBoard& first = controller.state().workspaces.constFirst().boards.constFirst();
            board = first.id;
            task = first.tasks.constFirst().id;
            QVERIFY(first.tasks.constFirst().status != QStringLiteral("done"));
            StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
                throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
            });
            controller.boards().toggleTaskCompleted(board, true, task, space);
            settle(controller);
            StorageFs::setFaultInjectionForTesting(nullptr);
            QVERIFY(!done());
            if (switchPage) {
                // A route change alone would write only the window's place, so the finished task
                // reaches the disk here only because the failed board save is still remembered.
                controller.setRoute(R::schedule);
                settle(controller);
                QVERIFY(done());
            }
        }
        // The controller is gone by now. In the "at the end" row this is the first moment the task
        // may be done on the disk.
        QVERIFY(done());
    }

    void oneFailingStoreBlocksOnlyItself() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.persist();
        QSignalSpy failed(&controller, &WorkspaceController::persistFailed);
        // The boards folder is replaced by a file: no board can be written any more.
        QVERIFY(QDir(fx.rootFile("boards")).removeRecursively());
        fx.write("boards", "in the way");
        persistTwice(controller);
        QCOMPARE(uiState(fx)["route"], Json("boards"));  // written behind the failing store
        // Both saves fail on the boards, yet there is one report, because the same store keeps
        // failing.
        QCOMPARE(failed.count(), 1);
        const QString message = failed.first().first().toString();
        QVERIFY2(message.startsWith(u"boards"), qPrintable(message));  // named relative to the root
        QVERIFY2(!message.contains(fx.root()), qPrintable(message));

        // Another store failing as well is announced once too.
        QVERIFY(QFile::remove(fx.rootFile("settings/ui_state.json")));
        // A directory in place of the file makes the rename onto it fail, this time for the UI
        // state.
        QVERIFY(QDir().mkpath(fx.rootFile("settings/ui_state.json")));
        persistTwice(controller);
        // The boards still fail in both saves but were announced before, so only the newly failing
        // store adds a report: 1 + 1 = 2.
        QCOMPARE(failed.count(), 2);
        QVERIFY(failed.last().first().toString().startsWith(u"settings/ui_state.json"));
    }

    void passwordActionShowsItsFailedSave() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        // The password actions return an empty string on success and the message to show on
        // failure.
        QCOMPARE(controller.passwords().setUpMasterPassword(QStringLiteral("correct horse"), QStringLiteral("correct horse")), QString());
        // A name far beyond what one file name holds still gives a vault that saves and loads.
        const QString longName = QString(120, QChar(0x5BC6));  // 360 UTF-8 bytes
        QCOMPARE(controller.passwords().createPasswordVault(longName, QString()), QString());
        const PasswordVault vault = controller.state().passwordVaults.constLast();
        // The stored name must be shorter than the full 360 bytes and also leave room for the
        // suffixes that derived files add to it.
        QVERIFY(vault.storageFileName.toUtf8().size() + StorageFs::kDerivedSuffixRoomBytes <=
                StorageFs::kMaxEntryNameBytes);
        PasswordEntryDraft entry;
        entry.vaultId = vault.id;
        entry.title = QStringLiteral("first");
        entry.password = QStringLiteral("pw");
        QCOMPARE(controller.passwords().createPasswordEntry(entry), QString());

        // The vault's file cannot be replaced any more: the action says so, and the other
        // stores are still written.
        const QString vaultFile = QDir(PasswordsModuleStorage::secureDirectory(fx.root())).filePath(vault.storageFileName);
        QVERIFY(QFile::remove(vaultFile));
        // The child folder keeps the directory from being empty, so a rename cannot replace it
        // with the new vault file.
        QVERIFY(QDir().mkpath(vaultFile + QStringLiteral("/blocked")));
        // Leaves a route change pending, to show that the action's save writes the UI state
        // although the vault fails.
        controller.setRoute(R::passwords);
        entry.title = QStringLiteral("second");
        const QString failure = controller.passwords().createPasswordEntry(entry);
        QVERIFY2(failure.startsWith(QStringLiteral("保存失败：")), qPrintable(failure));
        QVERIFY2(failure.contains(u"passwords"), qPrintable(failure));
        // Nothing turns the loop before this read, so the save has already run when the action
        // returns.
        QCOMPARE(uiState(fx)["route"], Json("passwords"));
    }

    void noBoundRootWritesNowhere() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        // A damaged root: root.meta.json is a directory.
        QVERIFY(QFile::remove(fx.rootFile("root.meta.json")));
        QVERIFY(QDir().mkpath(fx.rootFile("root.meta.json")));
        fx.write("canvases/mine/keep.txt", "the user's");
        // Covers the whole home folder, so a stray file outside the root would be noticed as well.
        const QByteArray before = test::treeHash(fx.home());
        {
            WorkspaceController controller;
            controller.load();
            QVERIFY(!controller.boundRoot());
            const QString space = controller.state().canvasWorkspaces.isEmpty()
                                      ? QString()
                                      : controller.state().canvasWorkspaces.constFirst().id;
            // Creating a canvas or a note needs a place on the disk, so without a bound root these
            // actions throw, while a plain route change is accepted and just not saved.
            QVERIFY_THROWS_EXCEPTION(StorageError, controller.canvases().createCanvas(QStringLiteral("sketch"), space));
            QVERIFY_THROWS_EXCEPTION(StorageError, controller.notes().createNote(QStringLiteral("note"), QString()));
            controller.setRoute(R::notes);
            QTRY_VERIFY(!controller.hasPendingPersist());  // the scheduled save has run
        }
        QCOMPARE(test::treeHash(fx.home()), before);
    }

    // The fault comes before the rename, so each target must keep its former bytes, and the
    // temporary file must not stay behind.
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
        settle(controller);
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
        // The seed has no password vaults, so opening the page finds nothing to select and both
        // ids stay empty.
        QCOMPARE(controller.state().activePasswordVaultId, QString());
        QCOMPARE(controller.state().activePasswordEntryId, QString());
    }

    void reorder_data() {
        QTest::addColumn<int>("target");
        QTest::addColumn<int>("source");
        QTest::addColumn<QString>("expected");
        const QString unchanged = QStringLiteral("overview,boards,notes,schedule,navigator,itTools,passwords,canvases");
        // The target is a gap in the list before the move. Taking overview from 0 to gap 3 first
        // removes it, which shifts the gap to index 2: boards, notes, overview.
        QTest::newRow("forward") << 3 << 0 << "boards,notes,overview,schedule,navigator,itTools,passwords,canvases";
        QTest::newRow("back") << 0 << 2 << "notes,overview,boards,schedule,navigator,itTools,passwords,canvases";
        // With eight routes, 8 is the gap after the last one and still valid as a target, but as a
        // source it is out of range; a bad index leaves the order as it was.
        QTest::newRow("to the end") << 8 << 0 << "boards,notes,schedule,navigator,itTools,passwords,canvases,overview";
        QTest::newRow("target too far") << 9 << 0 << unchanged;
        QTest::newRow("source too far") << 0 << 8 << unchanged;
    }
    void reorder() {
        QFETCH(int, target);
        QFETCH(int, source);
        QFETCH(QString, expected);
        // No load() is needed: the order is changed in the starting state held in memory.
        WorkspaceController controller;
        controller.reorderPrimaryRoutes(target, source);
        QCOMPARE(names(controller.state().routeOrder), expected);
    }

    void visibility() {
        WorkspaceController controller;
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        controller.setRoute(R::notes);
        controller.setPrimaryRouteVisibility(R::notes, false);
        // Hiding the page that is open moves the route to overview.
        QCOMPARE(controller.state().route, R::overview);
        controller.setPrimaryRouteVisibility(R::boards, true);  // already visible
        controller.setPrimaryRouteVisibility(R::settings, false);
        // The two signals come from opening notes and hiding it. Showing a visible route changes
        // nothing, and settings cannot be hidden.
        QCOMPARE(changed.count(), 2);
        for (R r : {R::overview, R::boards, R::schedule, R::navigator, R::itTools, R::passwords, R::canvases}) {
            controller.setPrimaryRouteVisibility(r, false);
        }
        // Notes was hidden above, so these seven complete the eight routes; with overview gone as
        // well, settings is the page left to fall back on.
        QCOMPARE(controller.state().route, R::settings);
        QVERIFY(controller.state().visibleRouteOrder().isEmpty());
    }

    void reloadBoardsRepairsTheSelection() {
        test::WorkspaceFixture fx;
        fx.configureRoot();
        WorkspaceController controller;
        controller.load();
        controller.setRoute(R::notes);
        settle(controller);
        Json ui = uiState(fx);
        // Ids that match no record stand for a selection whose board has disappeared since the
        // last save.
        ui["activeWorkspaceId"] = "gone";
        ui["activeBoardId"] = "gone";
        fx.write("settings/ui_state.json", QByteArray::fromStdString(encodePrettyJson(ui)));
        // The first controller is still alive but was settled, so it has no pending save that
        // could overwrite the edited file.
        WorkspaceController next;
        next.load();
        QCOMPARE(next.state().activeWorkspaceId, QStringLiteral("workspace-default"));
        QCOMPARE(next.state().activeBoardId, QStringLiteral("board-mvp"));
        // Repairing the selection leaves the rest of the saved UI state alone, so the route
        // survives.
        QCOMPARE(next.state().route, R::notes);
    }
};

// Runs the slots under a QCoreApplication, which gives the scheduled saves their event loop and
// the writer test its UI thread to compare with.
QTEST_GUILESS_MAIN(TestWorkspaceController)
#include "test_workspace_controller.moc"
