/*
 * Drives the notes side of a WorkspaceController against a real directory tree and compares the
 * resulting state with the files on disk. The tree tests follow one path: a WorkspaceFixture
 * supplies the root, files are written below it, the controller loads them, operations go through
 * controller.notes(), and then state, signals and files are checked. Two tests need no disk and
 * feed hand-built snapshots to the static selection functions. Note texts are written on a writer
 * thread, so a test waits for the writer before reading such a file, and delivers posted events
 * before counting its notices. The fixed clock and the storage fault hook are set through static
 * calls and outlive a controller, so they have to be reset.
 */
#include "workspace/workspace_controller.h"
#include "features/notes/actions/workspace_controller_notes.h"
#include "workspace/workspace_store.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "support/notes_files.h"
#include "support/waits.h"
#include "support/workspace_fixture.h"

#include <QSignalSpy>
#include <QtTest>

using namespace vantory;
using Actions = WorkspaceControllerNotesActions;
using vantory::test::WorkspaceFixture;

namespace {

// Built from local time, so a stamp formatted in local time reads 14:34 in whatever zone the test
// runs. The factor 1000 turns milliseconds into the microseconds that Clock takes.
const std::int64_t kNow = QDateTime(QDate(2026, 3, 21), QTime(14, 34), Qt::LocalTime).toMSecsSinceEpoch() * 1000;

// One paragraph holding the text "pic ", an embedded image and the closing newline. The image path
// starts at the note's assets folder, so a rename has to rewrite it. Several tests derive variants
// by byte replacement of "Old.note.assets", "pic " or the newline insert, so these pieces must
// keep their exact spelling or the replacement silently does nothing.
const QByteArray kImageDoc =
    "{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[{\"id\":\"b\",\"type\":\"paragraph\",\"delta\":[{\"insert\":\"pic \"},{\"insert\":{\"image\":\"Old.note.assets/p.png\"}},{\"insert\":\"\\n\"}]}]}";

// 项目 / 版本规划 with one note each, a root note that is the newest, and a text file.
void writeTree(const WorkspaceFixture& f) {
    f.write("notes/项目/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
    f.write("notes/项目/版本规划/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
    f.write("notes/项目/A.note", test::noteDoc("alpha"));
    f.write("notes/项目/A.note.meta.json", test::noteSide("2026-02-01T08:00:00.000"));
    f.write("notes/项目/版本规划/Old.note", kImageDoc);
    // The second argument marks the note as starred; A.note and Newest.note leave it out. The
    // dates in the side files set the order: Newest in March, Old on 2 February, A on 1 February.
    f.write("notes/项目/版本规划/Old.note.meta.json", test::noteSide("2026-02-02T08:00:00.000", true));
    f.write("notes/项目/版本规划/Old.note.assets/p.png", "PNG");
    f.write("notes/Newest.note", test::noteDoc("newest"));
    f.write("notes/Newest.note.meta.json", test::noteSide("2026-03-01T08:00:00.000"));
    f.write("notes/readme.md", "# readme\n");
    // readme.md gets no side file with a date, so its file time is set far back. With the time of
    // this write it could pass for the newest entry and take the start-up selection from
    // Newest.note.
    QFile readme(f.rootFile("notes/readme.md"));
    // ReadWrite keeps the text just written; WriteOnly alone would truncate the file. The file
    // must be open for setFileTime to work.
    QVERIFY(readme.open(QIODevice::ReadWrite));
    QVERIFY(readme.setFileTime(QDateTime(QDate(2020, 1, 1), QTime(8, 0)), QFileDevice::FileModificationTime));
}

// The name is the last path segment, so "notes/a/b" is named "b". Without a parent argument
// parentId stays empty, which is how the snapshot marks a folder at the top.
NoteFolder folder(const QString& id, std::optional<QString> parent = std::nullopt) {
    NoteFolder f;
    f.id = id;
    f.name = id.section(u'/', -1);
    f.parentId = parent;
    return f;
}

// Sets no time and no text. In a snapshot made of these, the position in the list is what tells
// which note is newer.
NoteEntry note(const QString& id, const QString& folderId) {
    NoteEntry n;
    n.id = id;
    n.folderId = folderId;
    return n;
}

// Folders a, a/b (child of a), c; notes newest first: c/n1, a/b/n2, root n3.
NotesSnapshot tableSnapshot() {
    // The order matters in both lists: the first note stands for the newest, and the first folder
    // is the fallback when there are no notes. Folder a has no note directly in it, only one in
    // its child a/b, which gives the table a folder that exists but is empty.
    NotesSnapshot s;
    s.folders = {folder("notes/a"), folder("notes/a/b", QStringLiteral("notes/a")), folder("notes/c")};
    s.notes = {note("notes/c/n1", "notes/c"), note("notes/a/b/n2", "notes/a/b"), note("notes/n3", kNotesRootId)};
    return s;
}

}  // namespace

using OptText = std::optional<QString>;
// Test data columns hold their cells by Qt meta type, so both column types are declared here. The
// macro has to stand at global scope, outside the unnamed namespace above.
Q_DECLARE_METATYPE(OptText)
Q_DECLARE_METATYPE(NotesSnapshot)

class TestWorkspaceControllerNotes : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls this before each test function and again for each data row, so stamps written
    // by an edit are predictable.
    void init() { Clock::setFixedNowMicros(kNow); }
    // Runs after a failed test too, which keeps the frozen time from leaking into whatever runs
    // next.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    // The wanted note has three forms: no value means no preference, an empty string means that no
    // note shall be open, and other text is an id that may have vanished. The wanted folder is
    // either absent or an id that may have vanished.
    void selectionAfterReload_data() {
        QTest::addColumn<NotesSnapshot>("snapshot");
        QTest::addColumn<OptText>("folder");
        QTest::addColumn<OptText>("noteId");
        QTest::addColumn<QString>("activeFolder");
        QTest::addColumn<QString>("activeNote");
        const NotesSnapshot s = tableSnapshot();
        const OptText none;
        // With no folder given, the newest note, c/n1, also decides the folder, hence notes/c.
        QTest::newRow("nothing preferred: newest note") << s << none << none << "notes/c" << "notes/c/n1";
        QTest::newRow("vanished folder, no note") << s << OptText("notes/gone") << none << "notes/c" << "notes/c/n1";
        QTest::newRow("folder kept, its newest note") << s << OptText("notes/a/b") << none << "notes/a/b" << "notes/a/b/n2";
        // The note in the child a/b does not count as a note of a. The folder stays a while the
        // note falls back to the newest of all, so the active note need not lie in the active
        // folder.
        QTest::newRow("folder without notes: newest of all") << s << OptText("notes/a") << none << "notes/a" << "notes/c/n1";
        // n3 exists and lies at the root, so the root wins over the folder asked for.
        QTest::newRow("note decides the folder") << s << OptText("notes/gone") << OptText("notes/n3") << kNotesRootId << "notes/n3";
        // An empty id differs from a missing one: the row above it without an id opened c/n1 for
        // the same folder, this one opens nothing.
        QTest::newRow("empty note id keeps none") << s << OptText("notes/a") << OptText("") << "notes/a" << "";
        // The wanted note is gone, so it has no say in the folder. The root is kept and its own
        // newest note, n3, is opened although c/n1 is newer.
        QTest::newRow("root kept") << s << OptText(kNotesRootId) << OptText("notes/gone") << kNotesRootId << "notes/n3";
        NotesSnapshot onlyFolders = s;
        onlyFolders.notes.clear();
        // Without notes the folder falls to the first in the list, and with no folders either, as
        // in the next row, to the root.
        QTest::newRow("no notes: first folder") << onlyFolders << none << none << "notes/a" << "";
        QTest::newRow("empty tree") << NotesSnapshot() << none << none << kNotesRootId << "";
    }
    void selectionAfterReload() {
        QFETCH(NotesSnapshot, snapshot);
        QFETCH(OptText, folder);
        QFETCH(OptText, noteId);
        QFETCH(QString, activeFolder);
        QFETCH(QString, activeNote);
        // The folder is settled first and its result goes into the note lookup. Passing the wanted
        // folder instead would let a vanished id such as notes/gone reach the second step.
        const QString gotFolder = Actions::resolveNextActiveFolderId(snapshot, folder, noteId);
        QCOMPARE(gotFolder, activeFolder);
        QCOMPARE(Actions::resolveNextActiveNoteId(snapshot, gotFolder, noteId), activeNote);
    }

    // The result starts with the folder itself and goes on to its parents: a/b gives a/b, then a.
    // The root is no entry of the list, and an id missing from the snapshot gives an empty list
    // rather than a partial path.
    void expandedFoldersWalkUpToTheTop() {
        const NotesSnapshot s = tableSnapshot();
        QCOMPARE(Actions::expandedFolderIdsForSnapshot(s, "notes/a/b"), QStringList({"notes/a/b", "notes/a"}));
        QCOMPARE(Actions::expandedFolderIdsForSnapshot(s, kNotesRootId), QStringList());
        QCOMPARE(Actions::expandedFolderIdsForSnapshot(s, "notes/gone"), QStringList());
    }

    // Start-up reads the real tree, selects the newest note whatever the settings held, keeps
    // the stored open folders that still exist, rewrites no note and removes the assets no note
    // refers to.
    void loadReadsTheTreeAndChangesNoNote() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        // Lies beside p.png, which Old.note shows, but no note names it. The pair tells apart
        // clearing unused images from dropping the whole folder.
        f.write("notes/项目/版本规划/Old.note.assets/stray.png", "PNG");
        // Stores an existing note other than the newest as active, and one vanished and one
        // existing open folder. That way the checks below can tell a fresh choice from a restored
        // one.
        f.write("settings/ui_state.json", "{\"activeNoteId\":\"notes/项目/A.note\",\"openFolders\":[\"notes/gone\",\"notes/项目\"]}");
        // Taken before the load, so that a side file rewritten merely by reading the tree would
        // show as a difference.
        const QByteArray before = f.read("notes/项目/版本规划/Old.note.meta.json");

        WorkspaceController controller;
        controller.load();
        const WorkspaceState& s = controller.state();
        QCOMPARE(s.activeNoteId, QStringLiteral("notes/Newest.note"));
        QCOMPARE(s.activeFolderId, kNotesRootId);
        QCOMPARE(s.openFolders, QStringList({"notes/项目"}));
        // The four are A, Old, Newest and readme.md, so a text file counts as a note. The two
        // folders are 项目 and 版本规划; the root is not listed as a folder.
        QCOMPARE(s.notes.size(), 4);
        QCOMPARE(s.folders.size(), 2);
        QCOMPARE(s.notes.first().id, QStringLiteral("notes/Newest.note"));
        QCOMPARE(f.read("notes/项目/版本规划/Old.note.meta.json"), before);
        QVERIFY(QFileInfo::exists(f.rootFile("notes/项目/版本规划/Old.note.assets/p.png")));
        QVERIFY(!QFileInfo::exists(f.rootFile("notes/项目/版本规划/Old.note.assets/stray.png")));

        // Opening a note also moves the active folder to the one holding it, and persist() stores
        // both. The stored note is still not used to choose the selection at the next start, as
        // the check on Newest.note above shows.
        controller.notes().toggleNote("notes/项目/版本规划/Old.note");
        controller.persist();
        const QByteArray ui = f.read("settings/ui_state.json");
        QVERIFY(ui.contains("\"activeNoteId\": \"notes/项目/版本规划/Old.note\""));
        QVERIFY(ui.contains("\"activeFolderId\": \"notes/项目/版本规划\""));
    }

    // A kill between moving the assets and moving the note is put right by the next load, from
    // the record the rename wrote before its first step.
    void loadFinishesAnInterruptedRename() {
        WorkspaceFixture f;
        f.configureRoot();
        // The text already names the new assets folder while the note still has its old file name.
        // Together with the two side files and the moved image this is the state halfway through
        // the rename.
        f.write("notes/Old.note", QByteArray(kImageDoc).replace("Old.note.assets", "New.note.assets"));
        f.write("notes/Old.note.meta.json", test::noteSide("2026-02-02T08:00:00.000", true));
        f.write("notes/New.note.meta.json", test::noteSide("2026-02-02T08:00:00.000", true));
        f.write("notes/New.note.assets/p.png", "PNG");
        // Names both ends of the rename and says that assets belong to it. The load needs it to
        // tell a half-done rename from unrelated leftovers, which the next test leaves alone.
        f.write("notes/.note-rename.json", R"({"from": "notes/Old.note", "to": "notes/New.note", "assets": true})");

        WorkspaceController controller;
        controller.load();
        // One note, not two: the old name is gone, and the side file already present under the new
        // name did not make a second entry. The star must survive the move.
        QCOMPARE(controller.state().notes.size(), 1);
        QCOMPARE(controller.state().notes.first().id, QStringLiteral("notes/New.note"));
        QVERIFY(controller.state().notes.first().starred);
        QVERIFY(!QFileInfo::exists(f.rootFile("notes/Old.note.meta.json")));
        QVERIFY(!QFileInfo::exists(f.rootFile("notes/.note-rename.json")));
        QCOMPARE(f.read("notes/New.note.assets/p.png"), QByteArray("PNG"));
    }

    // Start-up renames nothing on a guess: an assets folder and side file left by a note that
    // another program removed stay as they are, and a starred note that shows one of their
    // images keeps its name, its side file and its text.
    void loadRenamesNoNoteOnAGuess() {
        WorkspaceFixture f;
        f.configureRoot();
        // The note shows an image from the assets folder of C.note, which does not exist. This
        // resembles the interrupted rename above except that there is no rename record, and that
        // record is what must decide.
        const QByteArray diary = QByteArray(kImageDoc).replace("Old.note.assets", "C.note.assets");
        const QByteArray diarySide = test::noteSide("2026-02-02T08:00:00.000", true);
        f.write("notes/Diary.note", diary);
        f.write("notes/Diary.note.meta.json", diarySide);
        f.write("notes/C.note.meta.json", test::noteSide("2026-01-01T08:00:00.000"));
        f.write("notes/C.note.assets/p.png", "PNG");

        WorkspaceController controller;
        controller.load();
        QCOMPARE(controller.state().notes.size(), 1);
        QCOMPARE(controller.state().notes.first().id, QStringLiteral("notes/Diary.note"));
        QVERIFY(controller.state().notes.first().starred);
        QCOMPARE(f.read("notes/Diary.note"), diary);
        QCOMPARE(f.read("notes/Diary.note.meta.json"), diarySide);
        QVERIFY(!QFileInfo::exists(f.rootFile("notes/C.note")));
        QCOMPARE(f.read("notes/C.note.meta.json"), test::noteSide("2026-01-01T08:00:00.000"));
        QCOMPARE(f.read("notes/C.note.assets/p.png"), QByteArray("PNG"));
    }

    // Covers the two edits made to a single note, its text and its star. They differ in timing:
    // the text reaches the disk through the writer thread, while the star is in the side file when
    // toggleNoteStar returns.
    void contentAndStar() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        // Attached after load(), so the signals of loading are not counted.
        QSignalSpy changed(&controller, &WorkspaceController::changed);
        const QString id = QStringLiteral("notes/项目/A.note");
        // A copy, not a reference, because later edits change the list it comes from. The
        // dereference relies on writeTree having created A.note.
        const NoteEntry before = *std::find_if(controller.state().notes.begin(), controller.state().notes.end(),
                                               [&](const NoteEntry& n) { return n.id == id; });

        // The same text is no edit: nothing written, nothing notified, no new time.
        QVERIFY(!controller.notes().updateNoteContent(id, before.content));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(f.read("notes/项目/A.note.meta.json"), test::noteSide("2026-02-01T08:00:00.000"));

        QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc("changed"))));
        controller.waitForWriter();  // the text is written on the writer thread
        QCOMPARE(f.read("notes/项目/A.note"), test::noteDoc("changed"));
        // This is kNow as local time. The edit takes its time from Clock, not from the file
        // system.
        QVERIFY(f.read("notes/项目/A.note.meta.json").contains("\"updatedAt\": \"2026-03-21T14:34:00.000\""));
        // One edit gives one notification, counted across the rejected edit and the accepted one.
        // The next check shows that a text edit leaves no settings write waiting.
        QCOMPARE(changed.count(), 1);
        QVERIFY(!controller.hasPendingPersist());

        controller.notes().toggleNoteStar(id);
        QVERIFY(f.read("notes/项目/A.note.meta.json").contains("\"starred\": true"));
        controller.notes().toggleNoteStar(id);
        QVERIFY(f.read("notes/项目/A.note.meta.json").contains("\"starred\": false"));

        // Unknown ids and binary files change nothing.
        QVERIFY(!controller.notes().updateNoteContent("notes/none.note", "x"));
        controller.notes().toggleNoteStar("notes/none.note");
        // An empty string is the answer for an unknown note; no exception is thrown. The source
        // file does exist, so the missing note is the cause.
        QCOMPARE(controller.notes().importFileIntoNote("notes/none.note", f.rootFile("notes/readme.md")), QString());
    }

    // The state keeps no listed note's text: what it gives after another program's edit is
    // that edit. A save never writes over it: the user's text goes beside it as a copy, the
    // note is read again and shows the edit, and the notice says so; saves after that build
    // on the edit. A note whose file went is written again with the user's text, and said so.
    void listedTextsFollowTheirFiles() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        QList<NoteSaveNotice> notices;
        const QString id = QStringLiteral("notes/项目/A.note");
        // Looks the note up afresh at each call, because a reload or an edit may replace the list
        // and leave an older pointer dangling. It gives null while the id is not listed, which the
        // wait for the copy relies on.
        const auto state = [&](const QString& noteId) -> const NoteEntry* {
            for (const NoteEntry& n : controller.state().notes) {
                if (n.id == noteId) {
                    return &n;
                }
            }
            return nullptr;
        };
        QVERIFY(state(id)->content.isInFile());
        // The peer's write has to carry a different file time from the one seen at load. On a file
        // system with coarse stamps, a write made right away could look like no change.
        QVERIFY(test::waitForLaterFileStamp({f.rootFile("notes/项目/A.note")}));  // a later stamp for the peer's write
        f.write("notes/项目/A.note", test::noteDoc("peer"));
        QCOMPARE(state(id)->content.toString(), QString::fromUtf8(test::noteDoc("peer")));

        // Without anyone to tell, the controller takes the file as it is at once.
        const QString mine = QString::fromUtf8(test::noteDoc("mine"));
        QVERIFY(controller.notes().updateNoteContent(id, mine));
        // Until the save is settled the state holds the user's text itself instead of pointing to
        // the file, as the file still has the peer's text.
        QVERIFY(!state(id)->content.isInFile());
        const QString copy = QStringLiteral("notes/项目/A (冲突副本).note");
        // The copy is listed only after the writer has met the conflict and the event loop has
        // run, so the test polls. Once it appears, the file checks below can follow without
        // another wait.
        QTRY_VERIFY(state(copy));
        QCOMPARE(f.read("notes/项目/A.note"), test::noteDoc("peer"));
        QCOMPARE(f.read(copy), test::noteDoc("mine"));
        QCOMPARE(state(id)->content.toString(), QString::fromUtf8(test::noteDoc("peer")));
        // Neither the copy nor the reread note takes over the selection.
        QCOMPARE(controller.state().activeNoteId, QStringLiteral("notes/Newest.note"));

        QObject::connect(&controller.notes(), &WorkspaceControllerNotesActions::saveNoticed,
                         [&](const NoteSaveNotice& notice) { notices.append(notice); });
        // The conflict is over because the note was reread, so this save goes straight into the
        // file. The listener was connected just before to prove that such a save gives no notice.
        QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc("peer, then mine"))));
        controller.waitForWriter();
        QCOMPARE(f.read("notes/项目/A.note"), test::noteDoc("peer, then mine"));
        test::deliverPostedEvents();  // a notice the writer queued arrives with them
        QVERIFY(notices.isEmpty());

        const QString later = QString::fromUtf8(test::noteDoc("later"));
        // A deleted file is no conflict: there is no foreign text to protect, so the user's text
        // goes back under the same name and the outcome is recreated, not keptAsCopy.
        QVERIFY(QFile::remove(f.rootFile("notes/项目/A.note")));
        QVERIFY(controller.notes().updateNoteContent(id, later));
        controller.waitForWriter();
        QCOMPARE(f.read("notes/项目/A.note"), test::noteDoc("later"));
        QCOMPARE(state(id)->content.toString(), later);
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0].outcome, NoteSaveOutcome::recreated);
        QCOMPARE(notices[0].noteId, id);
    }

    // Leaving a note saved in this session keeps the images its file names, even where the text
    // the program holds for it does not: a sync delivered a newer version after the last save,
    // or the last save failed.
    void leavingANoteKeepsWhatItsFileNames() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        const QString id = QStringLiteral("notes/项目/版本规划/Old.note");
        // Closing has two steps. closeNoteJob returns a callable, run here at once on the test's
        // thread, and it may yield a sweep; finishCloseNote is called just when there is one.
        const auto leave = [&] {
            if (const std::optional<NoteAssetSweep> sweep = controller.notes().closeNoteJob(id, {})()) {
                controller.notes().finishCloseNote(*sweep);
            }
        };

        // The file as a sync would leave it: the same note with a second image, q.png, added
        // before the final newline. The check below guards against the replacement finding
        // nothing, which would make the test pass for no reason.
        QByteArray synced = kImageDoc;
        synced.replace("{\"insert\":\"\\n\"}",
                       "{\"insert\":{\"image\":\"Old.note.assets/q.png\"}},{\"insert\":\"\\n\"}");
        QVERIFY(synced.contains("q.png"));
        // Saving first makes this a note saved in this session, and the text held for it names
        // p.png alone. The file that replaces it names q.png too, so a sweep going by the held
        // text would delete q.png.
        QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(kImageDoc).replace("pic ", "picture ")));
        controller.waitForWriter();
        f.write("notes/项目/版本规划/Old.note.assets/q.png", "Q");
        f.write(id, synced);
        leave();
        QCOMPARE(f.read("notes/项目/版本规划/Old.note.assets/q.png"), QByteArray("Q"));
        QCOMPARE(f.read("notes/项目/版本规划/Old.note.assets/p.png"), QByteArray("PNG"));

        // Takes up the synced version first, so the next save is not a conflict and fails purely
        // because of the injected error.
        controller.notes().takeNoteFromDisk(id);
        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        // Accepted although the write will fail: the return value tells that the text is a change,
        // not that it was stored.
        QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc("no images"))));
        controller.waitForWriter();
        // Cleared only after the writer has finished, or the save could run without the fault. The
        // hook must be gone before the note is closed, so that closing works on a disk without
        // errors.
        StorageFs::setFaultInjectionForTesting(nullptr);
        // The held text now names no image while the file still names both, so p.png and q.png
        // must both outlive the close.
        QCOMPARE(f.read(id), synced);
        leave();
        QCOMPARE(f.read("notes/项目/版本规划/Old.note.assets/q.png"), QByteArray("Q"));
        QCOMPARE(f.read("notes/项目/版本规划/Old.note.assets/p.png"), QByteArray("PNG"));
    }

    // Texts given in a row while a peer's edit lands between them: the first text that finds the
    // edit and every one after it go to the one copy, and it is announced once.
    void editsAfterAPeerChangeShareOneCopy() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        QList<NoteSaveNotice> notices;
        QObject::connect(&controller.notes(), &WorkspaceControllerNotesActions::saveNoticed,
                         [&](const NoteSaveNotice& notice) { notices.append(notice); });
        const QString id = QStringLiteral("notes/项目/A.note");
        QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc("one"))));
        controller.waitForWriter();
        // Written once "one" is on disk, so the peer's text replaces a version the program knows
        // as its own.
        f.write("notes/项目/A.note", test::noteDoc("peer"));
        for (const char* text : {"two", "three", "four"}) {
            QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc(text))));
            // Waiting in each round makes every text a save of its own. Without it they could be
            // merged into one, and the sharing of the copy would go untested.
            controller.waitForWriter();
        }
        QCOMPARE(f.read("notes/项目/A.note"), test::noteDoc("peer"));
        // The copy holds the last text, since "three" and "four" overwrote it in turn. The note
        // keeps the peer's text, and no copy numbered 2 appears.
        QCOMPARE(f.read("notes/项目/A (冲突副本).note"), test::noteDoc("four"));
        QVERIFY(!QFileInfo::exists(f.rootFile("notes/项目/A (冲突副本) 2.note")));
        QTRY_COMPARE(notices.size(), 1);
        QCOMPARE(notices[0].outcome, NoteSaveOutcome::keptAsCopy);
        QCOMPARE(notices[0].copyId, QStringLiteral("notes/项目/A (冲突副本).note"));
        test::deliverPostedEvents();  // a second notice the writer queued arrives with them
        QCOMPARE(notices.size(), 1);
    }

    // A note's text is written on the writer thread: texts given in a row end as the last one,
    // an operation on the note waits for them, and a failed write is announced once per streak.
    void contentIsWrittenInTheBackground() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        QSignalSpy failed(&controller, &WorkspaceController::persistFailed);
        const QString id = QStringLiteral("notes/项目/A.note");
        // No wait between the texts, unlike in the test before, so they may still be queued when
        // the rename starts.
        for (const char* text : {"one", "two", "three"}) {
            QVERIFY(controller.notes().updateNoteContent(id, QString::fromUtf8(test::noteDoc(text))));
        }
        const QString renamed = controller.notes().renameNote(id, QStringLiteral("B"));
        // Read without waiting for the writer: renameNote itself must have let "three" reach the
        // disk before moving the file. Otherwise the old text would move, or a late write would
        // bring A.note back.
        QCOMPARE(f.read("notes/项目/B.note"), test::noteDoc("three"));
        // This must finish before the fault is set, because its failure would also be reported
        // through persistFailed and spoil the count.
        QTRY_VERIFY(!controller.hasPendingPersist());  // the rename's own persist

        StorageFs::setFaultInjectionForTesting([](const QString&, const QString&) {
            throw StorageError(QStringLiteral("disk full"), QStringLiteral("x"), 28);
        });
        QVERIFY(controller.notes().updateNoteContent(renamed, QString::fromUtf8(test::noteDoc("four"))));
        QTRY_COMPARE(failed.count(), 1);
        QVERIFY(failed.first().first().toString().contains(u"disk full"));
        // The second failure belongs to the same streak, so the count stays at 1. "six" then shows
        // that a failed streak does not stop later writes.
        QVERIFY(controller.notes().updateNoteContent(renamed, QString::fromUtf8(test::noteDoc("five"))));
        controller.waitForWriter();
        test::deliverPostedEvents();  // a second failure the writer queued arrives with them
        QCOMPARE(failed.count(), 1);
        StorageFs::setFaultInjectionForTesting(nullptr);
        QVERIFY(controller.notes().updateNoteContent(renamed, QString::fromUtf8(test::noteDoc("six"))));
        controller.waitForWriter();
        QCOMPARE(f.read("notes/项目/B.note"), test::noteDoc("six"));
    }

    // Runs one long chain in which each step builds on the tree left by the one before, so moving
    // or dropping a step changes the paths expected later.
    void treeOperationsChangeTheDiskThenReload() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        Actions& n = controller.notes();

        // A title differing only by blanks starts no rename; a real one keeps the image.
        const QString old = QStringLiteral("notes/项目/版本规划/Old.note");
        QCOMPARE(n.renameNote(old, "  Old "), QString());
        // The blanks around the title are cut before the file name is formed. The note was not
        // open before, as the load chose Newest.note, so the rename also selects it.
        const QString renamed = n.renameNote(old, " New ");
        QCOMPARE(renamed, QStringLiteral("notes/项目/版本规划/New.note"));
        QCOMPARE(controller.state().activeNoteId, renamed);
        QVERIFY(f.read(renamed).contains("New.note.assets/p.png"));
        QCOMPARE(f.read("notes/项目/版本规划/New.note.assets/p.png"), QByteArray("PNG"));

        QCOMPARE(n.createNote("   ", kNotesRootId), QString());
        const QString made = n.createNote(" 会议 ", "notes/项目");
        QCOMPARE(made, QStringLiteral("notes/项目/会议.note"));
        QCOMPARE(controller.state().activeNoteId, made);
        // A new folder becomes the active one while the open note stays open, so here the active
        // folder is 草稿 and the active note lies in its parent.
        const QString dir = n.createFolder("草稿", QStringLiteral("notes/项目"));
        QCOMPARE(dir, QStringLiteral("notes/项目/草稿"));
        QCOMPARE(controller.state().activeFolderId, dir);
        QCOMPARE(controller.state().activeNoteId, made);

        n.deleteNote(made);
        QVERIFY(!QFileInfo::exists(f.rootFile(made)));
        QCOMPARE(controller.state().trashNotes.size(), 1);
        // Takes the id from the trash list, not the old path. The note returns to the folder it
        // was deleted from.
        n.restoreTrashNote(controller.state().trashNotes.first().id);
        QVERIFY(QFileInfo::exists(f.rootFile(made)));
        QVERIFY(controller.state().trashNotes.isEmpty());

        // Renaming a folder carries the selection and the open folders below it along.
        n.toggleNote(renamed);
        // Ids are paths, so one new folder name changes the id of everything below it:
        // notes/项目/版本规划/New.note becomes notes/工程/版本规划/New.note. Stored ids with the old prefix
        // would point to nothing.
        const QString moved = n.renameFolder("notes/项目", "工程");
        QCOMPARE(moved, QStringLiteral("notes/工程"));
        QCOMPARE(controller.state().activeNoteId, QStringLiteral("notes/工程/版本规划/New.note"));
        QVERIFY(controller.state().openFolders.contains(QStringLiteral("notes/工程/版本规划")));
        QVERIFY(!controller.state().openFolders.contains(QStringLiteral("notes/项目")));

        // The open note goes with the folder, so the selection falls to the newest note left and
        // to the folder of that note, the root. The folder enters the trash as one entry.
        n.deleteFolder(moved);
        QCOMPARE(controller.state().activeNoteId, QStringLiteral("notes/Newest.note"));
        QCOMPARE(controller.state().activeFolderId, kNotesRootId);
        QCOMPARE(controller.state().trashFolders.size(), 1);

        // A failed disk step leaves the state as it was and tells the caller.
        const WorkspaceState before = controller.state();
        // "settings" lies outside the notes tree and is refused as a target. The source file is
        // valid, so the target is what makes the call throw.
        QVERIFY_THROWS_EXCEPTION(std::exception, n.importFilesIntoFolder("settings", {f.rootFile("notes/readme.md")}));
        QCOMPARE(controller.state().notes, before.notes);
    }

    // Where the selection lands after a folder is created, renamed or deleted, in the tree of
    // writeTree (newest first: Newest.note at the root, 版本规划/Old.note, 项目/A.note, readme.md).
    void folderOperationsSettleTheSelection_data() {
        QTest::addColumn<QStringList>("removed");  // files taken away before the load
        QTest::addColumn<QString>("openNote");     // or, when empty, the selected folder:
        QTest::addColumn<QString>("openFolder");
        QTest::addColumn<QString>("operation");
        QTest::addColumn<QString>("target");  // the folder acted on, or the new folder's parent
        QTest::addColumn<QString>("folderAfter");
        QTest::addColumn<QString>("noteAfter");
        const QString a = QStringLiteral("notes/项目/A.note");
        const QString old = QStringLiteral("notes/项目/版本规划/Old.note");
        const QString newest = QStringLiteral("notes/Newest.note");
        const QString plans = QStringLiteral("notes/项目/版本规划");
        const QStringList none;
        // Removing these leaves A.note and Old.note, both below 项目, so no note outside that folder
        // is left to fall back on.
        const QStringList onlyInside{"notes/Newest.note", "notes/Newest.note.meta.json", "notes/readme.md"};

        QTest::newRow("create: the open note stays open")
            << none << a << "" << "create" << "notes/项目" << "notes/项目/草稿" << a;
        QTest::newRow("create at the top: the open note stays open")
            << none << old << "" << "create" << "" << "notes/草稿" << old;
        // With no note open, creating a folder does not open one, though notes exist.
        QTest::newRow("create with no note open") << none << "" << plans << "create" << plans << plans + "/草稿" << "";

        QTest::newRow("rename: the folder is selected, its open note follows")
            << none << old << "" << "rename" << "notes/项目" << "notes/工程" << "notes/工程/版本规划/Old.note";
        QTest::newRow("rename: a note outside stays open")
            << none << newest << "" << "rename" << "notes/项目" << "notes/工程" << newest;
        // The selection moves from the sub folder up to the renamed folder itself; it is not
        // carried along as notes/工程/版本规划.
        QTest::newRow("rename: a sub folder selected, no note")
            << none << "" << plans << "rename" << "notes/项目" << "notes/工程" << "";

        QTest::newRow("delete: open note inside, newest outside is at the top")
            << none << old << "" << "delete" << plans << kNotesRootId << newest;
        // With the root notes gone, A.note is the newest one outside 版本规划, so its folder 项目
        // becomes active.
        QTest::newRow("delete: open note inside, newest outside in the parent")
            << onlyInside << old << "" << "delete" << plans << "notes/项目" << a;
        // Although no note was open, one is opened here: the selected folder vanishes, and the
        // fallback is the newest note with its folder. When the selected folder survives, as two
        // rows below, no note is opened.
        QTest::newRow("delete: selected folder inside, no note open")
            << none << "" << plans << "delete" << plans << kNotesRootId << newest;
        QTest::newRow("delete: open note outside stays")
            << none << a << "" << "delete" << plans << "notes/项目" << a;
        QTest::newRow("delete: folder outside with no note stays")
            << none << "" << "notes/项目" << "delete" << plans << "notes/项目" << "";
        QTest::newRow("delete: no note outside") << onlyInside << old << "" << "delete" << "notes/项目" << kNotesRootId
                                                  << "";
    }
    void folderOperationsSettleTheSelection() {
        QFETCH(QStringList, removed);
        QFETCH(QString, openNote);
        QFETCH(QString, openFolder);
        QFETCH(QString, operation);
        QFETCH(QString, target);
        QFETCH(QString, folderAfter);
        QFETCH(QString, noteAfter);
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        // Done before the load, so the controller never lists these notes and their absence is no
        // outside change it has to handle.
        for (const QString& file : removed) {
            QVERIFY(QFile::remove(f.rootFile(file)));
        }
        WorkspaceController controller;
        controller.load();
        Actions& n = controller.notes();
        if (!openNote.isEmpty()) {
            n.toggleNote(openNote);
        } else {
            // Selecting a folder closes the note that the load opened, which gives the rows with
            // no open note their starting state.
            n.setActiveFolder(openFolder);
        }
        if (operation == QLatin1String("create")) {
            // An empty target becomes no parent at all, which places the new folder at the top.
            n.createFolder(QStringLiteral("草稿"), target.isEmpty() ? std::nullopt : std::optional(target));
        } else if (operation == QLatin1String("rename")) {
            n.renameFolder(target, QStringLiteral("工程"));
        } else {
            n.deleteFolder(target);
            QVERIFY(!QFileInfo::exists(f.rootFile(target)));
        }
        QCOMPARE(controller.state().activeFolderId, folderAfter);
        QCOMPARE(controller.state().activeNoteId, noteAfter);
    }

    // The two folder actions differ: setActiveFolder selects, closes the open note and expands the
    // folder, while toggleFolder flips whether it is expanded. The second therefore collapses what
    // the first opened.
    void folderClicksClearTheNoteAndExpand() {
        WorkspaceFixture f;
        f.configureRoot();
        writeTree(f);
        WorkspaceController controller;
        controller.load();
        controller.notes().setActiveFolder("notes/项目/版本规划");
        QCOMPARE(controller.state().activeNoteId, QString());
        QVERIFY(controller.state().openFolders.contains(QStringLiteral("notes/项目/版本规划")));
        QVERIFY(controller.hasPendingPersist());
        controller.notes().toggleFolder("notes/项目/版本规划");
        QVERIFY(!controller.state().openFolders.contains(QStringLiteral("notes/项目/版本规划")));
    }
};

// Runs on a QCoreApplication, which gives the event loop that queued notices and the polling
// checks need, without a display. The moc output is included below because the test class is
// declared in this source file.
QTEST_GUILESS_MAIN(TestWorkspaceControllerNotes)
#include "test_workspace_controller_notes.moc"
