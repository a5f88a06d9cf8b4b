/*
 * Runs the notes storage operations on real files in temporary data roots and checks what they
 * leave on disk, often byte for byte, and what a later read lists. A typical test writes a small
 * tree through TempRoot, calls create, rename, import, trash, restore or repair, then compares
 * files, returned ids and the snapshot. The clock is frozen before each test, so stored times and
 * names built from the time can be compared as exact text. Later tests plant records for the
 * start-up repair to follow or refuse, and the last one stops an operation at successive steps and
 * expects the repair to bring back one whole note. A slot with a matching _data slot runs once for
 * each of its rows.
 */
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/notes_test_support.h"
#include "support/crash_injection.h"
#include "support/temp_root.h"

#include <QDirIterator>
#include <QtTest>

#include <functional>

using namespace vantory;
using namespace vantory;
using vantory::test::KillSteps;
using vantory::test::TempRoot;
using vantory::test::entryFor;
using vantory::test::localMicros;
using vantory::test::useMemoryTempDir;

namespace {

// Starred is true here while a newly created note gets false, so a side file that was lost and
// made afresh cannot pass for this one. Key order, the two-space indent and the missing final
// newline matter too, because restored side files are compared with this text byte for byte.
const char* kSide = "{\n  \"starred\": true,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n"
                    "  \"updatedAt\": \"2026-01-02T09:00:00.000\"\n}";

// The time every operation of these tests runs at, and its stored form.
const std::int64_t kNow = localMicros(2026, 3, 21, 14, 34) + 500;
// kNow is 500 microseconds past the minute, which gives the six fraction digits .000500. The
// fixtures use three digits, so a fixture's time and a time written by an operation can be told
// apart.
const char* kNowText = "2026-03-21T14:34:00.000500";

// Compares the whole file name, case included, and walks hidden folders as well, so a copy lying
// in .trash is counted together with the live ones. The kill test relies on this to show that an
// image exists exactly once in the whole data root.
QStringList filesNamed(const QString& dir, const QString& name) {
    QStringList found;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (QFileInfo(path).fileName() == name) {
            found.append(path);
        }
    }
    return found;
}

// A note with an image and a side file, beside a folder and a text file.
void writeFixture(const TempRoot& root) {
    // The folder has a creation time of its own, so moving it to the trash has to add to an
    // existing meta.json instead of writing a new one.
    root.write("notes/f/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
    // MARK identifies this note whatever name or place an operation gives it. The image reference
    // starts with the name of the assets folder, which is built from the note's file name, so an
    // operation that renames the note must change the folder and the text together.
    root.write("notes/f/Old.note",
               R"({"format":"blocks_v1","version":1,"blocks":[{"id":"b","type":"paragraph","delta":[{"insert":"MARK "},{"insert":{"image":"Old.note.assets/img/pic.png"}},{"insert":"\n"}]}]})");
    root.write("notes/f/Old.note.meta.json", kSide);
    // The image lies one folder deeper than the assets folder, so moves and reference checks have
    // to cope with a nested path.
    root.write("notes/f/Old.note.assets/img/pic.png", "PIC");
    root.write("notes/keep.txt", "keep");
}

// Assets folders without their note, and side files or trash records without their file.
QStringList orphans(const QString& notesDir) {
    // Works from names alone: it cuts the suffix off an entry's path to get the file it belongs to
    // and reports the entry when no such file exists. A folder's own meta.json has no such owner
    // and is passed over.
    QStringList found;
    // AllEntries is needed because assets folders are directories, and Hidden because the trash is
    // a dot folder whose records are checked as well.
    QDirIterator it(notesDir, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString name = QFileInfo(path).fileName();
        QString owner;
        if (name.endsWith(QLatin1String(".note.assets"))) {
            // Drops ".assets", 7 characters, so "Old.note.assets" gives "Old.note".
            owner = path.chopped(7);
        } else if (name.endsWith(QLatin1String(".note.meta.json"))) {
            // Drops ".meta.json", 10 characters: "Old.note.meta.json" belongs to "Old.note". Only
            // side files of .note files come here; the side file of a text file is not looked at.
            owner = path.chopped(10);
        } else if (name.endsWith(QLatin1String(".trashmeta.json"))) {
            // Drops ".trashmeta.json", 15 characters: "t.txt.trashmeta.json" belongs to "t.txt".
            owner = path.chopped(15);
        }
        // The owner must be a file; a folder that happens to have the right name does not count as
        // one.
        if (!owner.isEmpty() && !QFileInfo(owner).isFile()) {
            found.append(path);
        }
    }
    return found;
}

}  // namespace

using Operation = std::function<void(const QString& root)>;
// Lets an Operation travel through a Qt Test data table, whose cells are QVariants, and come back
// out through QFETCH.
Q_DECLARE_METATYPE(Operation)

class TestNotesTreeOperations : public QObject {
    Q_OBJECT

private slots:
    // Runs once, before the first test.
    void initTestCase() { useMemoryTempDir(); }
    // Qt Test calls this before every test function and every data row, so a test that moves the
    // clock itself, as importsIntoFolders does, does not pass its time on to the next one.
    void init() { Clock::setFixedNowMicros(kNow); }
    // The fixed time and the storage hook are set through static functions and outlive a test. Qt
    // Test calls this after a failed test as well, so a check that returns early does not leave
    // either of them set for the next test.
    void cleanup() {
        Clock::setFixedNowMicros(std::nullopt);
        StorageFs::setOperationHookForTesting(nullptr);
    }

    // The slash in the title becomes an underscore, so a title cannot add a folder level. The same
    // title given twice is numbered before the extension: a_b.note, then a_b 2.note. The folder
    // notes/new does not exist beforehand and is made on the way.
    void createNoteBytesAndNames() {
        TempRoot root;
        QCOMPARE(NotesModuleStorage::createNativeNote(root.path(), "a/b", "notes/new"), QStringLiteral("notes/new/a_b.note"));
        QCOMPARE(NotesModuleStorage::createNativeNote(root.path(), "a/b", "notes/new"),
                 QStringLiteral("notes/new/a_b 2.note"));
        // A new note holds one paragraph whose only text is a line break. The bytes are compared
        // whole, so a change of key order or indentation shows up here.
        QCOMPARE(root.read("notes/new/a_b.note"),
                 QByteArray("{\n  \"format\": \"blocks_v1\",\n  \"version\": 1,\n  \"blocks\": [\n    {\n"
                            "      \"id\": \"b1\",\n      \"type\": \"paragraph\",\n      \"delta\": [\n"
                            "        {\n          \"insert\": \"\\n\"\n        }\n      ]\n    }\n  ]\n}"));
        // Both times are the frozen moment, so a note starts out with equal creation and update
        // times.
        QCOMPARE(root.read("notes/new/a_b 2.note.meta.json"),
                 QByteArray("{\n  \"starred\": false,\n  \"createdAt\": \"") + kNowText +
                     "\",\n  \"updatedAt\": \"" + kNowText + "\"\n}");
        // The id of the notes root is not a path; it stands for the top of the tree, so the note
        // lands directly under notes.
        QCOMPARE(NotesModuleStorage::createNativeNote(root.path(), "x", kNotesRootId), QStringLiteral("notes/x.note"));
    }

    // Follows notes, plain files and folders into one trash and checks the record each of them
    // gets. Names that collide there are numbered, the fields for the way back go into an existing
    // side file or into a new record, and a restore takes those fields out again.
    void trashRecordsAndFreeNames() {
        TempRoot root;
        root.write("notes/a/x.note", "A");
        root.write("notes/a/x.note.meta.json", kSide);
        root.write("notes/a/x.note.assets/p.png", "P");
        root.write("notes/b/x.note", "B");
        root.write("notes/b/x.note.meta.json", kSide);
        root.write("notes/b/t.txt", "T");
        root.write("notes/b/s.json", "{}");
        // A side file in the right place but with none of the program's own fields. Its content
        // has to survive the way into the trash and back.
        root.write("notes/b/s.json.meta.json", R"({"owner": "another program"})");
        root.write("notes/c/sub/n.md", "N");
        // This folder already has a "kind" with another value, which shows whether the trash
        // record overwrites the key or adds a second one.
        root.write("notes/d/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"kind\": \"old\"\n}");
        // A stray side file in the trash keeps its name from being taken.
        root.write("notes/.trash/t.txt.meta.json", "{}");

        // The order decides the names: the note from folder a arrives first and keeps x.note, the
        // one from folder b becomes x 2.note.
        NotesModuleStorage::deleteNote(root.path(), "notes/a/x.note");
        NotesModuleStorage::deleteNote(root.path(), "notes/b/x.note");
        NotesModuleStorage::deleteNote(root.path(), "notes/b/t.txt");
        NotesModuleStorage::deleteNote(root.path(), "notes/b/s.json");
        NotesModuleStorage::deleteFolder(root.path(), "notes/c");
        NotesModuleStorage::deleteFolder(root.path(), "notes/d");
        // Nothing exists under this id. The call must return quietly, because an exception would
        // fail the test.
        NotesModuleStorage::deleteNote(root.path(), "notes/gone.note");

        // Cuts the closing line break and brace, 2 characters, off the side file so that the
        // expected text can go on with more fields. It also states the order: the note's own
        // fields first, the trash fields after them.
        const QByteArray sideHead = QByteArray(kSide).chopped(2);
        QCOMPARE(root.read("notes/.trash/x.note.meta.json"),
                 sideHead + ",\n  \"trashedAt\": \"" + kNowText +
                     "\",\n  \"originalRelativePath\": \"notes/a/x.note\",\n  \"kind\": \"note\"\n}");
        // The content tells the two notes apart: "B" must be under the numbered name, and its
        // record must point back to folder b, not to a.
        QCOMPARE(root.read("notes/.trash/x 2.note"), QByteArray("B"));
        QVERIFY(root.read("notes/.trash/x 2.note.meta.json").contains("\"originalRelativePath\": \"notes/b/x.note\""));
        QCOMPARE(root.read("notes/.trash/x.note.assets/p.png"), QByteArray("P"));
        // The text file had no side file, so its record is a separate .trashmeta.json. The number
        // 2 comes from the stray t.txt.meta.json: a name counts as taken when only a side file of
        // that name lies in the trash.
        QCOMPARE(root.read("notes/.trash/t 2.txt.trashmeta.json"),
                 QByteArray("{\n  \"trashedAt\": \"") + kNowText +
                     "\",\n  \"originalRelativePath\": \"notes/b/t.txt\",\n  \"kind\": \"note\"\n}");
        // Folder c had no meta.json, so the one in the trash holds the three trash fields and
        // nothing else.
        QCOMPARE(root.read("notes/.trash/c/meta.json"),
                 QByteArray("{\n  \"trashedAt\": \"") + kNowText +
                     "\",\n  \"originalRelativePath\": \"notes/c\",\n  \"kind\": \"folder\"\n}");
        // "kind" keeps its old place after createdAt and only its value changes, while the two new
        // fields are added at the end.
        QCOMPARE(root.read("notes/.trash/d/meta.json"),
                 QByteArray("{\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"kind\": \"folder\",\n"
                            "  \"trashedAt\": \"") + kNowText + "\",\n  \"originalRelativePath\": \"notes/d\"\n}");
        // The side file and the assets folder must have moved with the note; a copy left behind
        // would wait for the next note of that name.
        QVERIFY(!root.exists("notes/a/x.note.meta.json"));
        QVERIFY(!root.exists("notes/a/x.note.assets"));

        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // Four notes: x.note, x 2.note, t 2.txt and s.json. The n.md inside the trashed folder c
        // is not listed on its own, and the call for the missing gone.note has added nothing.
        QCOMPARE(snapshot.trashNotes.size(), 4);
        QCOMPARE(snapshot.trashFolders.size(), 2);
        NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/s.json");
        // The restore removes the three trash fields and keeps the foreign one. The text is
        // written out afresh, so the one-line original comes back with an indent.
        QCOMPARE(root.read("notes/b/s.json.meta.json"), QByteArray("{\n  \"owner\": \"another program\"\n}"));
        // The snapshot was taken before the restore, so it shows the moment when everything had
        // gone to the trash and no live note was left.
        QCOMPARE(snapshot.notes.size(), 0);
    }

    // A save that comes after the note went to the trash does not bring it back.
    void lateSaveDoesNotRecreateADeletedNote() {
        TempRoot root;
        root.write("notes/n.note", "old");
        // The entry is read while the note still exists and goes stale with the deletion, like one
        // that an editor still holds.
        const NoteEntry entry = entryFor(root.path(), "notes/n.note");
        NotesModuleStorage::deleteNote(root.path(), "notes/n.note");
        // The save reports false instead of creating the file, and the text in the trash stays the
        // old one.
        QVERIFY(!NotesModuleStorage::writeNoteContent(root.path(), entry, "late edit"));
        QVERIFY(!root.exists("notes/n.note"));
        QCOMPARE(root.read("notes/.trash/n.note"), QByteArray("old"));
    }

    // Ids that do not name a live entry of the tree move nothing.
    void operationsStayInsideTheTree_data() {
        // The ids differ in the reason for refusal: some lead out of notes, some name the top
        // folder or a trash, and some reach the real keep.txt by a spelling other than its plain
        // id. The last group shows that an id is not tidied up and then accepted.
        QTest::addColumn<QString>("id");
        QTest::newRow("outside the data root") << "../outside/x.txt";
        QTest::newRow("climbing out of notes") << "notes/../outside/x.txt";
        QTest::newRow("another module") << "outside/x.txt";
        QTest::newRow("the notes folder") << "notes";
        QTest::newRow("the trash") << "notes/.trash";
        QTest::newRow("inside the trash") << "notes/.trash/t.txt";
        QTest::newRow("inside a trash below the top") << "notes/f/.trash/t.txt";
        QTest::newRow("a dot segment") << "notes/./keep.txt";
        QTest::newRow("an empty segment") << "notes//keep.txt";
        QTest::newRow("a dot before notes") << "./notes/keep.txt";
        QTest::newRow("a slash at the end") << "notes/keep.txt/";
        QTest::newRow("the notes folder, slash") << "notes/";
    }
    // Each id is tried as a note and as a folder. Delete and rename must do nothing without
    // throwing, while create and import, which have to return a new name, must throw.
    void operationsStayInsideTheTree() {
        QFETCH(QString, id);
        TempRoot root;
        root.write("notes/keep.txt", "k");
        root.write("notes/.trash/t.txt", "t");
        root.write("notes/.trash/t.txt.trashmeta.json", R"({"kind": "note"})");
        root.write("outside/x.txt", "x");
        NotesModuleStorage::deleteNote(root.path(), id);
        NotesModuleStorage::deleteFolder(root.path(), id);
        // A rename that does nothing returns the id it was given, so the caller goes on with a
        // name that is still valid.
        QCOMPARE(NotesModuleStorage::renameFolder(root.path(), id, "renamed"), id);
        // The entry is put together by hand, since these ids do not name a note that a read would
        // list.
        NoteEntry entry;
        entry.id = id;
        entry.fileName = id.section('/', -1);
        entry.extension = ".txt";
        QCOMPARE(NotesModuleStorage::renameNote(root.path(), entry, "renamed"), id);
        QCOMPARE(root.read("outside/x.txt"), QByteArray("x"));
        QCOMPARE(root.read("notes/.trash/t.txt"), QByteArray("t"));
        QCOMPARE(root.read("notes/keep.txt"), QByteArray("k"));
        // The count is still the trashed file and its record, so no refused delete has put
        // anything beside them.
        QCOMPARE(QDir(root.file("notes/.trash")).entryList(QDir::Files | QDir::Hidden).size(), 2);
        // Creating something directly in "notes" is allowed, so this id is left out. The row with
        // the slash at the end, "notes/", does come in here and must throw.
        if (id != QLatin1String("notes")) {
            QVERIFY_THROWS_EXCEPTION(StorageError, NotesModuleStorage::createNativeNote(root.path(), "n", id));
            QVERIFY_THROWS_EXCEPTION(StorageError, NotesModuleStorage::createFolder(root.path(), "n", id));
            QVERIFY_THROWS_EXCEPTION(StorageError,
                                     NotesModuleStorage::importClipboardImageIntoFolder(root.path(), id, "png"));
        }
    }

    // The folder an assets folder is named after: the last segment, either separator.
    void assetsFolderNames_data() {
        // Both separators split the path, whatever the platform. Separators at the end are skipped
        // first, so "notes/c.note//\" still gives c.note.assets; when nothing but separators is
        // left, the name is the bare suffix.
        QTest::addColumn<QString>("notePath");
        QTest::addColumn<QString>("expected");
        QTest::newRow("path") << "/root/notes/a/笔记 1.note" << "笔记 1.note.assets";
        QTest::newRow("backslashes") << "C:\\root\\notes\\b.note" << "b.note.assets";
        QTest::newRow("separators at the end") << "notes/c.note//\\" << "c.note.assets";
        QTest::newRow("name alone") << "d.note" << "d.note.assets";
        QTest::newRow("separators only") << "//" << ".assets";
        QTest::newRow("empty") << "" << ".assets";
    }
    void assetsFolderNames() {
        QFETCH(QString, notePath);
        QFETCH(QString, expected);
        QCOMPARE(NotesModuleStorage::noteAssetsDirectoryName(notePath), expected);
    }

    void renameFolderNames() {
        TempRoot root;
        root.write("notes/p/a.txt", "a");
        root.write("notes/q/meta.json", "{}");
        // The new name is trimmed before it is compared: " p " is the present name, so the folder
        // stays where it is and is not numbered against itself.
        QCOMPARE(NotesModuleStorage::renameFolder(root.path(), "notes/p", " p "), QStringLiteral("notes/p"));
        // The folder q exists, so p becomes "q 2"; the two are not merged.
        QCOMPARE(NotesModuleStorage::renameFolder(root.path(), "notes/p", "q"), QStringLiteral("notes/q 2"));
        QCOMPARE(root.read("notes/q 2/a.txt"), QByteArray("a"));
        QCOMPARE(NotesModuleStorage::renameFolder(root.path(), "notes/missing", "z"), QStringLiteral("notes/missing"));
        // A leading dot gets an underscore in front, so a user's folder cannot take the name of
        // the trash.
        QCOMPARE(NotesModuleStorage::renameFolder(root.path(), "notes/q 2", ".trash"), QStringLiteral("notes/_.trash"));
    }

    void importsIntoFolders() {
        TempRoot root;
        root.write("src/r.pdf", "R");
        root.write("notes/f/r.pdf", "existing");
        // The existing r.pdf is not replaced; the import becomes r 2.pdf. The source is checked
        // afterwards, because an import copies and must leave the dropped file in its place.
        QCOMPARE(NotesModuleStorage::importFileIntoFolder(root.path(), "notes/f", root.file("src/r.pdf")),
                 QStringLiteral("notes/f/r 2.pdf"));
        QCOMPARE(root.read("src/r.pdf"), QByteArray("R"));
        // A source that does not exist comes back unchanged as the result, and that is how a
        // caller can tell that nothing was copied.
        QCOMPARE(NotesModuleStorage::importFileIntoFolder(root.path(), "notes/f", root.file("src/none")),
                 root.file("src/none"));
        // The name of a pasted image contains the time in milliseconds: 1774000000123000
        // microseconds divided by 1000 gives 1774000000123.
        Clock::setFixedNowMicros(1'774'000'000'123'000);
        QCOMPARE(NotesModuleStorage::importClipboardImageIntoFolder(root.path(), "notes/f", "1"),
                 QStringLiteral("notes/f/pasted-image-1774000000123.png"));
        // The clock has not moved, so the second image gets the same time in its name and has to
        // be numbered.
        QCOMPARE(NotesModuleStorage::importClipboardImageIntoFolder(root.path(), "notes/f", "2"),
                 QStringLiteral("notes/f/pasted-image-1774000000123 2.png"));
    }

    // A dropped link from outside the data root brings in a plain copy of the file it leads to,
    // under the link's name; a link to no file copies nothing, and one inside the data root is
    // never read through.
    void importsOfLinkedFiles_data() {
        QTest::addColumn<bool>("inside");     // the link lies in the data root
        QTest::addColumn<QString>("target");  // where it leads, in the folder outside
        QTest::addColumn<bool>("copied");
        QTest::newRow("outside, to a file") << false << "real/r.pdf" << true;
        QTest::newRow("outside, to a link to a file") << false << "real/again.pdf" << true;
        QTest::newRow("outside, to a folder") << false << "real" << false;
        QTest::newRow("outside, dangling") << false << "real/gone.pdf" << false;
        QTest::newRow("inside, to a file") << true << "real/r.pdf" << false;
    }
    // Drops the same link once into a folder and once into a note, since both imports have to
    // follow the same rule. A refusal shows in the result, which is then the source path itself.
    void importsOfLinkedFiles() {
        QFETCH(bool, inside);
        QFETCH(QString, target);
        QFETCH(bool, copied);
        TempRoot root;
        TempRoot outside;
        outside.write("real/r.pdf", "R");
        // A second link beside the real file makes a chain: the dropped link leads to again.pdf,
        // which leads to r.pdf.
        QVERIFY(QFile::link(outside.file("real/r.pdf"), outside.file("real/again.pdf")));
        root.write("notes/f/n.note", R"({"blocks":[]})");
        const QString source = inside ? root.file("src/drop.pdf") : outside.file("drop/drop.pdf");
        // Creating a link does not create the folder it lies in, so that folder has to be made
        // first.
        QVERIFY(QDir().mkpath(QFileInfo(source).path()));
        // The target need not exist, and the dangling row depends on that: a symbolic link only
        // stores the path.
        QVERIFY(QFile::link(outside.file(target), source));

        const QString intoFolder = NotesModuleStorage::importFileIntoFolder(root.path(), "notes/f", source);
        const QString intoNote =
            NotesModuleStorage::importFileIntoNote(root.path(), entryFor(root.path(), "notes/f/n.note"), source);
        QCOMPARE(intoFolder, copied ? QStringLiteral("notes/f/drop.pdf") : source);
        // A folder import returns an id that starts at the data root, a note import a reference
        // relative to the folder of the note.
        QCOMPARE(intoNote, copied ? QStringLiteral("n.note.assets/drop.pdf") : source);
        for (const QString copy : {"notes/f/drop.pdf", "notes/f/n.note.assets/drop.pdf"}) {
            QCOMPARE(root.exists(copy), copied);
            if (copied) {
                // The copy must be a file of its own. A link in the notes tree would still depend
                // on a file outside the data root.
                QVERIFY(!QFileInfo(root.file(copy)).isSymLink());
                QCOMPARE(root.read(copy), QByteArray("R"));
            }
        }
        // The dropped link and the file behind it must be as they were before, so the import has
        // neither replaced nor moved them.
        QVERIFY(QFileInfo(source).isSymLink());
        QCOMPARE(outside.read("real/r.pdf"), QByteArray("R"));
    }

    // A file brought in from outside never takes a name the notes tree hides or uses itself:
    // it gets a free, visible name, and the entries beside it keep theirs.
    void importsNeverTakeTheStoragesNames_data() {
        // Two ways to free a name appear in the rows. Where the last extension is harmless, a
        // number goes in front of it: meta.json becomes meta 2.json, and a.icon.png becomes a.icon
        // 2.png. Other names are altered with an underscore.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("folderName");  // what it is called in the folder
        QTest::addColumn<QString>("assetName");   // and in a note's assets folder
        QTest::newRow("folder meta") << "meta.json" << "meta 2.json" << "meta 2.json";
        QTest::newRow("content file") << "content.txt" << "content 2.txt" << "content 2.txt";
        QTest::newRow("another file's side file") << "Photo.JPG.meta.json" << "Photo.JPG.meta 2.json"
                                                  << "Photo.JPG.meta 2.json";
        QTest::newRow("root side file") << "root.meta.json" << "root.meta 2.json" << "root.meta 2.json";
        // A number before the last dot would leave ".assets" at the end, so the suffix itself is
        // changed by an underscore after it. The .tmp row works in the same way.
        QTest::newRow("a note's assets name") << "欢迎使用.note.assets" << "欢迎使用.note.assets_"
                                              << "欢迎使用.note.assets_";
        QTest::newRow("any assets suffix") << "x.pdf.assets" << "x.pdf.assets_" << "x.pdf.assets_";
        QTest::newRow("trash record") << "x.trashmeta.json" << "x.trashmeta 2.json" << "x.trashmeta 2.json";
        QTest::newRow("icon") << "a.icon.png" << "a.icon 2.png" << "a.icon 2.png";
        QTest::newRow("temp file") << "draft.md.123.tmp" << "draft.md.123.tmp_" << "draft.md.123.tmp_";
        // Here the telling part is in the middle of the name, so the dot in front of "broken" is
        // replaced.
        QTest::newRow("broken copy") << "n.note.broken-20260101-080000" << "n.note_broken-20260101-080000"
                                     << "n.note_broken-20260101-080000";
        // The result has two underscores and no dot, unlike the other dot names below, which keep
        // their dot behind a single underscore.
        QTest::newRow("deleting leftover") << ".deleting-123-x" << "__deleting-123-x" << "__deleting-123-x";
        QTest::newRow("leading dot") << ".env" << "_.env" << "_.env";
        QTest::newRow("the trash") << ".trash" << "_.trash" << "_.trash";
        // The control row: a name without any special meaning must come through unchanged.
        QTest::newRow("ordinary") << "report.pdf" << "report.pdf" << "report.pdf";
    }
    // Imports one file into a folder that already holds a folder meta.json, a picture and a note
    // with its side file, then imports it into that note. The neighbours are what a badly chosen
    // name would overwrite or attach itself to.
    void importsNeverTakeTheStoragesNames() {
        QFETCH(QString, name);
        QFETCH(QString, folderName);
        QFETCH(QString, assetName);
        TempRoot root;
        root.write("notes/f/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        root.write("notes/f/Photo.JPG", "JPG");
        root.write("notes/f/欢迎使用.note", R"({"blocks":[]})");
        root.write("notes/f/欢迎使用.note.meta.json", kSide);
        root.write("src/" + name, "OUTSIDE");
        // Kept to show that an imported meta.json has not replaced the folder's own.
        const QByteArray folderBefore = root.read("notes/f/meta.json");

        QCOMPARE(NotesModuleStorage::importFileIntoFolder(root.path(), "notes/f", root.file("src/" + name)),
                 "notes/f/" + folderName);
        QCOMPARE(root.read("notes/f/" + folderName), QByteArray("OUTSIDE"));
        QCOMPARE(root.read("notes/f/meta.json"), folderBefore);
        // If the import kept the name Photo.JPG.meta.json, it would be taken for the side file of
        // the picture lying beside it.
        QVERIFY(!root.exists("notes/f/Photo.JPG.meta.json"));
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QVERIFY2(std::any_of(snapshot.notes.begin(), snapshot.notes.end(),
                             [&](const NoteEntry& e) { return e.id == "notes/f/" + folderName; }),
                 "the imported file is listed");
        // The picture, the note and the imported file make three. The folder's meta.json and the
        // note's side file are not listed.
        QCOMPARE(snapshot.notes.size(), 3);

        // A later drop into the note still finds its assets folder free.
        const QString ref = NotesModuleStorage::importFileIntoNote(root.path(), entryFor(root.path(), "notes/f/欢迎使用.note"),
                                                                   root.file("src/" + name));
        // The assets folder still has its plain name. Had the import into the folder taken that
        // name, there would be a file where this folder has to be made.
        QCOMPARE(ref, "欢迎使用.note.assets/" + assetName);
        QCOMPARE(root.read("notes/f/欢迎使用.note.assets/" + assetName), QByteArray("OUTSIDE"));
    }

    // An import that fails says why in the program's language.
    void importFailuresAreSaidInChinese() {
        // Provokes real failures by putting files where folders have to be made, then checks the
        // wording of the error: a sentence without Latin letters, followed by the name of the file
        // in full-width brackets and quotes.
        TempRoot root;
        root.write("src/r.pdf", "R");
        root.write("notes/n.note", R"({"blocks":[]})");
        root.write("notes/n.note.assets", "another program's file where the folder goes");
        root.write("notes/f", "a file where the folder was");
        // Returns the text of the StorageError, or an empty string if nothing was thrown. The
        // empty string then fails the check below, so an import that wrongly succeeds is noticed
        // too.
        const auto failure = [](const std::function<void()>& import) {
            try {
                import();
            } catch (const StorageError& error) {
                return QString::fromUtf8(error.what());
            }
            return QString();
        };
        const QString intoNote = failure([&] {
            NotesModuleStorage::importFileIntoNote(root.path(), entryFor(root.path(), "notes/n.note"), root.file("src/r.pdf"));
        });
        const QString intoFolder = failure([&] {
            // notes/f is a file in this test, so a folder below it cannot be made.
            NotesModuleStorage::importFileIntoFolder(root.path(), "notes/f/sub", root.file("src/r.pdf"));
        });
        const QString image = failure([&] {
            NotesModuleStorage::importClipboardImageIntoNote(root.path(), entryFor(root.path(), "notes/n.note"), "png");
        });
        for (const QString& message : {intoNote, intoFolder, image}) {
            // The position must be above 0, so there has to be a sentence in front of the bracket
            // and not the name alone.
            const qsizetype name = message.indexOf(QStringLiteral("（“"));
            QVERIFY2(name > 0 && message.endsWith(QStringLiteral("”）")), qPrintable(message));
            // Only the part before the bracket is searched for Latin letters, because the file
            // name may well contain them. A path or an English system message in the sentence
            // would fail here.
            QVERIFY2(!message.left(name).contains(QRegularExpression(QStringLiteral("[A-Za-z]"))), qPrintable(message));
        }
        // The two file imports are checked for the exact name. The pasted image has no source file
        // whose name could be expected.
        QVERIFY(intoNote.endsWith(QStringLiteral("（“r.pdf”）")));
        QVERIFY(intoFolder.endsWith(QStringLiteral("（“r.pdf”）")));
    }

    void insideFolder_data() {
        // The comparison goes by whole segments: "notes/ab/c.note" begins with the text "notes/a"
        // but is not inside it. A folder counts as inside itself, spaces around the folder are
        // ignored, a backslash works like a slash, and upper and lower case differ.
        QTest::addColumn<QString>("candidate");
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("inside");
        QTest::newRow("same") << "notes/a" << "notes/a" << true;
        QTest::newRow("below") << "notes/a/b.note" << " notes/a " << true;
        QTest::newRow("backslash") << "notes\\a\\b.note" << "notes/a" << true;
        QTest::newRow("prefix only") << "notes/ab/c.note" << "notes/a" << false;
        QTest::newRow("case counts") << "notes/A/c.note" << "notes/a" << false;
        // Equal strings count as inside in the first row, but not for this marker, which is no
        // path.
        QTest::newRow("root") << "__notes_root__" << "__notes_root__" << false;
        QTest::newRow("empty") << "" << "notes" << false;
    }
    void insideFolder() {
        QFETCH(QString, candidate);
        QFETCH(QString, folder);
        QFETCH(bool, inside);
        QCOMPARE(NotesModuleStorage::pathIsInsideFolder(candidate, folder), inside);
    }

    // Restores into places that have changed since the deletion: the name taken by a new note, the
    // folder gone altogether, and the folder's name taken by a new folder.
    void restoreNotesAndFolders() {
        TempRoot root;
        root.write("notes/f/x.note", "X");
        root.write("notes/f/x.note.meta.json", kSide);
        root.write("notes/f/x.note.assets/p.png", "P");
        root.write("notes/f/t.txt", "T");
        root.write("notes/g/deep/n.md", "N");
        NotesModuleStorage::deleteNote(root.path(), "notes/f/x.note");
        NotesModuleStorage::deleteNote(root.path(), "notes/f/t.txt");
        NotesModuleStorage::deleteFolder(root.path(), "notes/g");
        // Written after the deletions, so both original places are occupied when the restores run.
        root.write("notes/g/other.txt", "taken");
        root.write("notes/f/x.note", "new x");

        NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/x.note");
        // The returning note is the one that is numbered. Its side file and assets folder take the
        // same number, and the new x.note keeps its text.
        QCOMPARE(root.read("notes/f/x 2.note"), QByteArray("X"));
        // Equal to the original side file byte for byte: the trash fields have been taken out and
        // nothing else has changed.
        QCOMPARE(root.read("notes/f/x 2.note.meta.json"), QByteArray(kSide));
        QCOMPARE(root.read("notes/f/x 2.note.assets/p.png"), QByteArray("P"));
        QCOMPARE(root.read("notes/f/x.note"), QByteArray("new x"));

        // Removes the original folder, so the next restore has to make it again. It is made
        // without a meta.json, as the check below shows.
        QVERIFY(QDir(root.file("notes/f")).removeRecursively());
        NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/t.txt");
        QCOMPARE(root.read("notes/f/t.txt"), QByteArray("T"));
        QVERIFY(!root.exists("notes/f/meta.json"));
        QVERIFY(!root.exists("notes/.trash/t.txt.trashmeta.json"));

        NotesModuleStorage::restoreTrashFolder(root.path(), "notes/.trash/g");
        QCOMPARE(root.read("notes/g 2/deep/n.md"), QByteArray("N"));
        // The folder had no meta.json before the deletion. Its trash record held only the three
        // trash fields, so an empty object is what remains once they are removed.
        QCOMPARE(root.read("notes/g 2/meta.json"), QByteArray("{}"));

        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QVERIFY(snapshot.trashNotes.isEmpty());
        QVERIFY(snapshot.trashFolders.isEmpty());
    }

    // A file whose side file is missing or unreadable is trashed with a record of its own, and
    // is listed in the trash by it: it can be restored or deleted for good, never lost between.
    void trashedNoteWithoutAUsableSideFile_data() {
        // A null array means that no side file is written. A side file can also be valid JSON with
        // a value of the wrong type, or no JSON at all, and the last two are treated differently.
        QTest::addColumn<QByteArray>("side");  // null: none
        QTest::addColumn<bool>("restore");     // false: deleted for good
        QTest::newRow("copied in, restored") << QByteArray() << true;
        QTest::newRow("copied in, deleted for good") << QByteArray() << false;
        QTest::newRow("wrong kind of value, restored") << QByteArray(R"({"starred": "yes"})") << true;
        QTest::newRow("wrong kind of value, deleted for good") << QByteArray(R"({"starred": "yes"})") << false;
        QTest::newRow("not JSON, restored") << QByteArray("{oops") << true;
    }
    void trashedNoteWithoutAUsableSideFile() {
        QFETCH(QByteArray, side);
        QFETCH(bool, restore);
        TempRoot root;
        root.write("notes/f/plan.note", "{}");
        if (!side.isNull()) {
            root.write("notes/f/plan.note.meta.json", side);
        }
        NotesModuleStorage::deleteNote(root.path(), "notes/f/plan.note");
        // A side file that is not JSON stays where it was as a broken copy, listed as a file.
        const int keptCopies = !side.isNull() && !tryParseJson(side.toStdString()) ? 1 : 0;
        // For "{oops" this lists one live entry, the broken copy; a side file that parses, even
        // with a wrong type in it, leaves none.
        NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QCOMPARE(snapshot.notes.size(), keptCopies);
        QCOMPARE(snapshot.trashNotes.size(), 1);
        QCOMPARE(snapshot.trashNotes[0].id, QStringLiteral("notes/.trash/plan.note"));
        // A snapshot gives the time for display, cut to the minute. The stored record keeps the
        // full time.
        QCOMPARE(snapshot.trashNotes[0].trashedAt, QStringLiteral("2026-03-21 14:34"));

        if (restore) {
            // The id comes from the snapshot and not from a literal, so the listed id itself is
            // shown to be usable for the next operation.
            NotesModuleStorage::restoreTrashNote(root.path(), snapshot.trashNotes[0].id);
        } else {
            NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), snapshot.trashNotes[0].id);
        }
        snapshot = NotesModuleStorage::read(root.path());
        QVERIFY(snapshot.trashNotes.isEmpty());
        // Hidden entries are included, so a record left behind after its file has gone would show
        // up here.
        QCOMPARE(QDir(root.file("notes/.trash")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        // In the "{oops" row this makes 2, the restored note and the broken copy. After a
        // permanent deletion only the copies are left.
        QCOMPARE(snapshot.notes.size(), (restore ? 1 : 0) + keptCopies);
        QCOMPARE(root.exists("notes/f/plan.note"), restore);
    }

    // A side file that is not JSON is kept beside itself as a broken copy before a save, a star
    // or a move to the trash replaces it; the operation goes on.
    void damagedSideFilesAreKeptBeforeTheyAreReplaced_data() {
        QTest::addColumn<QString>("damaged");
        QTest::addColumn<Operation>("op");
        QTest::addColumn<QString>("copy");
        QTest::addColumn<QString>("replaced");  // what holds the side file's place afterwards
        // The frozen time as date and time of day: 2026-03-21 14:34:00 becomes 20260321-143400.
        const QString copySuffix = QStringLiteral(".broken-20260321-143400");
        QTest::newRow("save") << "notes/f/n.note.meta.json" << Operation([](const QString& root) {
            QVERIFY(NotesModuleStorage::writeNoteContent(root, entryFor(root, "notes/f/n.note"), "new text"));
        }) << "notes/f/n.note.meta.json" + copySuffix << "notes/f/n.note.meta.json";
        QTest::newRow("star") << "notes/f/n.note.meta.json" << Operation([](const QString& root) {
            NoteEntry entry = entryFor(root, "notes/f/n.note");
            entry.starred = true;
            NotesModuleStorage::writeNoteStar(root, entry);
        }) << "notes/f/n.note.meta.json" + copySuffix << "notes/f/n.note.meta.json";
        // The broken copy stays in the live folder, at the place of the damaged file, while the
        // new record lies beside the note in the trash.
        QTest::newRow("note to the trash") << "notes/f/n.note.meta.json" << Operation([](const QString& root) {
            NotesModuleStorage::deleteNote(root, "notes/f/n.note");
        }) << "notes/f/n.note.meta.json" + copySuffix << "notes/.trash/n.note.meta.json";
        // A folder's meta.json lies inside the folder, so the broken copy moves to the trash along
        // with it.
        QTest::newRow("folder to the trash") << "notes/f/meta.json" << Operation([](const QString& root) {
            NotesModuleStorage::deleteFolder(root, "notes/f");
        }) << "notes/.trash/f/meta.json" + copySuffix << "notes/.trash/f/meta.json";
    }
    void damagedSideFilesAreKeptBeforeTheyAreReplaced() {
        QFETCH(QString, damaged);
        QFETCH(Operation, op);
        QFETCH(QString, copy);
        QFETCH(QString, replaced);
        // Breaks off in the middle of a value, like a file that was only partly written, so it
        // does not parse at all.
        const QByteArray bytes = "{\"starred\": tru";
        TempRoot root;
        root.write("notes/f/n.note", R"({"blocks":[]})");
        root.write(damaged, bytes);
        op(root.path());
        // The copy must hold the damaged bytes exactly, because whatever can still be read from
        // them is now kept only there.
        QCOMPARE(root.read(copy), bytes);
        QVERIFY(tryParseJson(root.read(replaced).toStdString()).has_value());
    }

    // A note restored beside the one that took its name brings its images under its new name,
    // and the clean-up at the next start keeps them: its references follow the folder.
    void restoreUnderANumberedNameKeepsImages() {
        TempRoot root;
        writeFixture(root);
        NotesModuleStorage::deleteNote(root.path(), "notes/f/Old.note");
        // The new note has taken the old name and has an assets folder of its own, so the two sets
        // of images must not be mixed.
        root.write("notes/f/Old.note", R"({"blocks":[{"path":"Old.note.assets/own.png"}]})");
        root.write("notes/f/Old.note.assets/own.png", "OWN");

        NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/Old.note");
        const QByteArray restored = root.read("notes/f/Old 2.note");
        // The reference now starts with the new folder name, "Old 2.note.assets", and the part
        // below it, img/pic.png, is unchanged. The quotes in the pattern make sure that the whole
        // value is compared.
        QVERIFY2(restored.contains("\"Old 2.note.assets/img/pic.png\""), restored.constData());
        QVERIFY(restored.contains("MARK"));
        QCOMPARE(root.read("notes/f/Old 2.note.meta.json"), QByteArray(kSide));
        // The clean-up removes images that no note refers to, so it would delete pic.png if the
        // restored text still named the old folder. The snapshot is read afresh because it has to
        // contain the restored note.
        NotesModuleStorage::cleanupUnreferencedAssets(root.path(), NotesModuleStorage::read(root.path()));
        QCOMPARE(root.read("notes/f/Old 2.note.assets/img/pic.png"), QByteArray("PIC"));
        QCOMPARE(root.read("notes/f/Old.note.assets/own.png"), QByteArray("OWN"));
    }

    // The trash adds its fields to the folder's meta.json and the restore takes them out, so the
    // file must come back exactly as it was, with the creation time in it.
    void restoreKeepsFolderCreationTime() {
        TempRoot root;
        root.write("notes/k/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        NotesModuleStorage::deleteFolder(root.path(), "notes/k");
        root.write("notes/z.txt", "z");
        NotesModuleStorage::restoreTrashFolder(root.path(), "notes/.trash/k");
        QCOMPARE(root.read("notes/k/meta.json"), QByteArray("{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}"));
    }

    // A record from a copied or edited data root cannot move files out of the notes folder.
    void hostileRestoreRecords_data() {
        // The refused rows fall into three groups: paths that leave the live notes tree, directly
        // or through a link, names that the storage keeps for its own files, and a change of
        // extension from .txt to .note.
        QTest::addColumn<QString>("original");
        QTest::addColumn<bool>("refused");  // false: nothing happens, quietly
        QTest::newRow("parent of root") << "../../outside/x.txt" << true;
        QTest::newRow("climbs out of notes") << "notes/../../x.txt" << true;
        QTest::newRow("absolute") << "/tmp/x.txt" << true;
        QTest::newRow("other module") << "boards/x.txt" << true;
        QTest::newRow("into the trash") << "notes/.trash/x.txt" << true;
        QTest::newRow("into a trash below the top") << "notes/f/.trash/x.txt" << true;
        QTest::newRow("backslashes") << "notes\\..\\..\\x.txt" << true;
        QTest::newRow("through a link") << "notes/link/x.txt" << true;
        QTest::newRow("notes folder itself") << "notes" << true;
        QTest::newRow("a side file's name") << "notes/x.txt.meta.json" << true;
        QTest::newRow("a leftover's name") << "notes/x.txt.1797000000000000.tmp" << true;
        QTest::newRow("a dot name") << "notes/.x.txt" << true;
        QTest::newRow("another kind") << "notes/x.note" << true;
        // A blank path is no destination at all, and the restore then does nothing and throws
        // nothing.
        QTest::newRow("blank") << "  " << false;
    }
    void hostileRestoreRecords() {
        QFETCH(QString, original);
        QFETCH(bool, refused);
        TempRoot root;
        root.write("notes/keep.txt", "k");
        root.write("notes/.trash/x.txt", "X");
        // Built as a Json object, so that the backslashes in one of the rows are escaped properly.
        // Time and kind are plausible throughout, which leaves the path as the only reason for a
        // refusal.
        Json record = Json::object();
        record["trashedAt"] = "2026-03-21T14:34:00.000";
        record["originalRelativePath"] = toStdString(original);
        record["kind"] = "note";
        root.write("notes/.trash/x.txt.trashmeta.json", QByteArray::fromStdString(record.dump()));
        root.write("elsewhere/.keep", "");
        // The link lies in notes but leads to a folder beside it, so the path "notes/link/x.txt"
        // looks harmless as text and only the file system shows where it goes.
        QVERIFY(QFile::link(root.file("elsewhere"), root.file("notes/link")));
        if (refused) {
            QVERIFY_THROWS_EXCEPTION(StorageError,
                                     NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/x.txt"));
        } else {
            NotesModuleStorage::restoreTrashNote(root.path(), "notes/.trash/x.txt");
        }
        // Refused or ignored, the outcome on disk is the same: the file and its record stay in the
        // trash and the note is still listed, so it can be dealt with later.
        QCOMPARE(root.read("notes/.trash/x.txt"), QByteArray("X"));
        QVERIFY(root.exists("notes/.trash/x.txt.trashmeta.json"));
        QVERIFY(!root.exists("elsewhere/x.txt"));
        QCOMPARE(NotesModuleStorage::read(root.path()).trashNotes.size(), 1);
    }

    // A ".trash" folder below the top is a trash too: its entries are restored to where their
    // records say and deleted for good like those of the top one, never through a link and
    // never what lies inside a trashed folder.
    void trashFoldersBelowTheTop() {
        // Sets up one trash inside notes/Sub and another that can be reached only through a link.
        // The first must work like the trash at the top, the second must be neither listed nor
        // touched.
        TempRoot root;
        root.write("notes/Sub/.trash/x.note", R"({"blocks":[{"path":"x.note.assets/p.png"}]})");
        root.write("notes/Sub/.trash/x.note.meta.json",
                   "{\n  \"starred\": true,\n  \"trashedAt\": \"2026-03-20T10:00:00.000\",\n"
                   "  \"originalRelativePath\": \"notes/Sub/x.note\",\n  \"kind\": \"note\"\n}");
        root.write("notes/Sub/.trash/x.note.assets/p.png", "P");
        root.write("notes/Sub/.trash/d/meta.json",
                   R"({"trashedAt": "2026-03-20T10:00:00.000", "originalRelativePath": "notes/Sub/d", "kind": "folder"})");
        root.write("notes/Sub/.trash/d/inner.txt", "I");
        root.write("notes/Sub/.trash/t.txt", "T");
        root.write("notes/Sub/.trash/t.txt.trashmeta.json",
                   R"({"trashedAt": "2026-03-20T10:00:00.000", "originalRelativePath": "notes/Sub/t.txt", "kind": "note"})");
        root.write("elsewhere/.trash/y.txt", "Y");
        root.write("elsewhere/.trash/y.txt.trashmeta.json",
                   R"({"trashedAt": "2026-03-20T10:00:00.000", "originalRelativePath": "notes/y.txt", "kind": "note"})");
        QVERIFY(QFile::link(root.file("elsewhere"), root.file("notes/link")));

        NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // These are x.note and t.txt. The inner.txt belongs to the trashed folder d and y.txt lies
        // behind the link, so neither is listed.
        QCOMPARE(snapshot.trashNotes.size(), 2);
        QCOMPARE(snapshot.trashFolders.size(), 1);
        QCOMPARE(snapshot.trashFolders[0].id, QStringLiteral("notes/Sub/.trash/d"));

        // These calls name files that exist but are not entries of a trash within the tree. They
        // have to return without an exception and without any effect.
        NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), "notes/Sub/.trash/d/inner.txt");
        NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), "notes/link/.trash/y.txt");
        NotesModuleStorage::restoreTrashNote(root.path(), "notes/link/.trash/y.txt");
        QCOMPARE(root.read("notes/Sub/.trash/d/inner.txt"), QByteArray("I"));
        QCOMPARE(root.read("elsewhere/.trash/y.txt"), QByteArray("Y"));
        QVERIFY(root.exists("elsewhere/.trash/y.txt.trashmeta.json"));
        QVERIFY(!root.exists("notes/y.txt"));

        NotesModuleStorage::restoreTrashNote(root.path(), "notes/Sub/.trash/x.note");
        QCOMPARE(root.read("notes/Sub/x.note.assets/p.png"), QByteArray("P"));
        // The record had no times of its own, so only "starred" remains after the trash fields are
        // removed; the restore does not invent a creation time.
        QCOMPARE(root.read("notes/Sub/x.note.meta.json"), QByteArray("{\n  \"starred\": true\n}"));
        NotesModuleStorage::restoreTrashFolder(root.path(), "notes/Sub/.trash/d");
        QCOMPARE(root.read("notes/Sub/d/inner.txt"), QByteArray("I"));
        // Deleting t.txt must also remove its .trashmeta.json, otherwise the trash would not be
        // empty in the next check.
        NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), "notes/Sub/.trash/t.txt");
        QCOMPARE(QDir(root.file("notes/Sub/.trash")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());

        snapshot = NotesModuleStorage::read(root.path());
        QVERIFY(snapshot.trashNotes.isEmpty());
        QVERIFY(snapshot.trashFolders.isEmpty());
        QStringList live;
        for (const NoteEntry& note : snapshot.notes) {
            live.append(note.id);
        }
        // Sorted before the comparison, so the test does not depend on the order in which a
        // snapshot lists notes.
        live.sort();
        QCOMPARE(live, (QStringList{"notes/Sub/d/inner.txt", "notes/Sub/x.note"}));
    }

    void permanentDeletes() {
        TempRoot root;
        root.write("notes/n.note", "N");
        root.write("notes/n.note.meta.json", kSide);
        root.write("notes/n.note.assets/a/p.png", "P");
        root.write("notes/d/e/f.txt", "F");
        root.write("notes/live.txt", "L");
        NotesModuleStorage::deleteNote(root.path(), "notes/n.note");
        NotesModuleStorage::deleteFolder(root.path(), "notes/d");

        // Only entries lying directly in the trash can be deleted for good.
        NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), "notes/live.txt");
        // The first id names the whole live tree, and the second names it by a detour:
        // "notes/.trash/.." starts like an entry of the trash but leads back to notes.
        NotesModuleStorage::permanentlyDeleteTrashFolder(root.path(), "notes");
        NotesModuleStorage::permanentlyDeleteTrashFolder(root.path(), "notes/.trash/..");
        QVERIFY(root.exists("notes/live.txt"));

        NotesModuleStorage::permanentlyDeleteTrashNote(root.path(), "notes/.trash/n.note");
        NotesModuleStorage::permanentlyDeleteTrashFolder(root.path(), "notes/.trash/d");
        // Nothing may be left, hidden entries included, so the note's side file and nested assets
        // and the folder's content must all have gone with them.
        QCOMPARE(QDir(root.file("notes/.trash")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                 QStringList());
        QVERIFY(root.exists("notes/live.txt"));
    }

    // What the repair cannot place is left as it is, and notes that are whole are not touched.
    void repairLeavesWholeNotesAndUnplacedFoldersAlone() {
        TempRoot root;
        writeFixture(root);
        root.write("notes/f/Other.note", "{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[]}");
        // An assets folder without a note. No record says where it belongs, so the repair has
        // nothing to go by and must leave it.
        root.write("notes/f/stray.note.assets/x.png", "X");
        // One hash over the folder before and after the repair shows that nothing was changed,
        // without naming the files one by one.
        const QByteArray before = vantory::test::treeHash(root.file("notes/f"));
        NotesModuleStorage::repairInterruptedMoves(root.path());
        QCOMPARE(vantory::test::treeHash(root.file("notes/f")), before);
        QCOMPARE(root.read("notes/f/stray.note.assets/x.png"), QByteArray("X"));
    }

    // The repair at start removes only what the program's own records show to be its leftovers:
    // side files of other programs, and side files whose note has not arrived yet, stay.
    void repairLeavesOtherSideFilesAlone_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("another program's side file") << "notes/f/photo.meta.json";
        QTest::newRow("root side file") << "notes/root.meta.json";
        QTest::newRow("side file before its note") << "notes/f/late.note.meta.json";
        QTest::newRow("trash record of a file gone") << "notes/.trash/gone.txt.trashmeta.json";
        QTest::newRow("trash side file of a note gone") << "notes/.trash/gone.note.meta.json";
    }
    void repairLeavesOtherSideFilesAlone() {
        QFETCH(QString, file);
        TempRoot root;
        root.write("notes/f/photo.jpg", "JPG");
        // A file trashed from late.note's place, without a side file: no copy of the live one.
        root.write("notes/.trash/other.txt", "O");
        // This record names the place of late.note as its origin although the trashed file is a
        // text file. The repair must not conclude from the matching path that the live side file
        // of late.note is a leftover of the move.
        root.write("notes/.trash/other.txt.trashmeta.json",
                   R"({"trashedAt": "2026-03-21T14:34:00.000", "originalRelativePath": "notes/f/late.note",)"
                   R"( "kind": "note"})");
        // The same bytes go into every row's file. They look like a trash record of the program,
        // but the place they name does not exist, so the content alone must not be a reason to
        // delete the file.
        const QByteArray bytes =
            R"({"trashedAt": "2026-03-20T10:00:00.000", "originalRelativePath": "notes/f/gone", "kind": "note"})";
        root.write(file, bytes);
        NotesModuleStorage::repairInterruptedMoves(root.path());
        QCOMPARE(root.read(file), bytes);
        QVERIFY(root.exists("notes/.trash/other.txt.trashmeta.json"));
    }

    // A rename or restore record is followed only inside the tree: one that leads through a
    // link moves nothing, and goes.
    void recordThroughALinkMovesNothing_data() {
        // Both records name paths below notes/link, which lie in the notes tree as text but in
        // another folder on disk. The restore row starts from a real trashed note, so only its
        // destination is out of bounds.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("record");
        QTest::newRow("rename") << "notes/.note-rename.json"
                                << QByteArray(R"({"from": "notes/link/a.note", "to": "notes/link/b.note"})");
        QTest::newRow("restore") << "notes/.note-restore.json"
                                 << QByteArray(R"({"from": "notes/.trash/t.note", "to": "notes/link/b.note",)"
                                               R"( "original": "notes/link/a.note"})");
    }
    void recordThroughALinkMovesNothing() {
        QFETCH(QString, file);
        QFETCH(QByteArray, record);
        TempRoot root;
        root.write("elsewhere/a.note", "A");
        root.write("notes/keep.txt", "k");
        root.write("notes/.trash/t.note", "T");
        root.write("notes/.trash/t.note.trashmeta.json", R"({"originalRelativePath": "notes/link/a.note"})");
        QVERIFY(QFile::link(root.file("elsewhere"), root.file("notes/link")));
        root.write(file, record);
        NotesModuleStorage::repairInterruptedMoves(root.path());
        // Both notes stay where they were and no b.note has appeared behind the link. The record
        // is removed all the same, so the next start does not meet it again.
        QCOMPARE(root.read("elsewhere/a.note"), QByteArray("A"));
        QCOMPARE(root.read("notes/.trash/t.note"), QByteArray("T"));
        QVERIFY(!root.exists("elsewhere/b.note"));
        QVERIFY(!root.exists(file));
    }

    // A rename or restore record is obeyed only when its names are ones the operation gives and
    // the files stand as it leaves them; a hand-made, copied or damaged one moves nothing, and
    // goes. After two loads every note is listed with its text and every trashed one is in the
    // trash.
    void recordsTheProgramDidNotWriteMoveNothing_data() {
        // An empty finishedAt marks a record that must be refused. One rename row and one restore
        // row are to be carried out, which shows that the rules do not simply refuse everything.
        QTest::addColumn<QString>("file");
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QString>("finishedAt");  // where the note is once the record is obeyed; empty: refused
        const auto rename = [](const char* from, const char* to) {
            return QByteArray::fromStdString(Json{{"from", from}, {"to", to}}.dump());
        };
        const QString renameFile = QStringLiteral("notes/.note-rename.json");
        QTest::newRow("rename onto the restore record") << renameFile << rename("notes/Top note.note", "notes/.note-restore.json") << "";
        QTest::newRow("rename onto the rename record") << renameFile << rename("notes/Top note.note", "notes/.note-rename.json") << "";
        QTest::newRow("rename onto a folder's meta.json") << renameFile << rename("notes/Top note.note", "notes/meta.json") << "";
        QTest::newRow("rename onto a leftover") << renameFile << rename("notes/Top note.note", "notes/x.1797000000000000.tmp") << "";
        QTest::newRow("rename onto a note's leftover") << renameFile << rename("notes/Top note.note", "notes/A.note.123.tmp") << "";
        QTest::newRow("rename onto a side file") << renameFile << rename("notes/Top note.note", "notes/Q.note.meta.json") << "";
        QTest::newRow("rename onto a trash record") << renameFile << rename("notes/Top note.note", "notes/Q.note.trashmeta.json") << "";
        QTest::newRow("rename onto an assets folder") << renameFile << rename("notes/Top note.note", "notes/A.note.assets") << "";
        QTest::newRow("rename onto .DS_Store") << renameFile << rename("notes/Top note.note", "notes/.DS_Store") << "";
        QTest::newRow("rename onto a dot name") << renameFile << rename("notes/Top note.note", "notes/.hidden.note") << "";
        // A rename may not change the extension. The next two rows turn to the source instead: a
        // folder's meta.json and a note's side file are not notes that could be renamed.
        QTest::newRow("rename into another kind") << renameFile << rename("notes/Top note.note", "notes/Top note.txt") << "";
        QTest::newRow("rename of a folder's meta.json") << renameFile << rename("notes/f/meta.json", "notes/f/x.note") << "";
        QTest::newRow("rename of another note's side file") << renameFile << rename("notes/Other.note.meta.json", "notes/Q.txt") << "";
        // No B.note exists, but B.note.assets does. Carrying out this rename would hand A.note a
        // folder of images that belong to another note.
        QTest::newRow("rename onto a leftover assets folder") << renameFile << rename("notes/A.note", "notes/B.note") << "";
        // A numbered name such as "Renamed 2" is one that a rename really gives when the title is
        // taken, so this record counts as a rename cut short and is finished.
        QTest::newRow("rename onto a name a title gives") << renameFile << rename("notes/Top note.note", "notes/Renamed 2.note")
                                                          << "notes/Renamed 2.note";

        // A restore record also holds the original path, because the destination may be a numbered
        // form of it.
        const auto restore = [](const char* from, const char* to, const char* original) {
            return QByteArray::fromStdString(Json{{"from", from}, {"to", to}, {"original", original}}.dump());
        };
        const QString restoreFile = QStringLiteral("notes/.note-restore.json");
        QTest::newRow("restore onto the rename record")
            << restoreFile << restore("notes/.trash/T.note", "notes/.note-rename.json", "notes/T.note") << "";
        QTest::newRow("restore onto a side file")
            << restoreFile << restore("notes/.trash/T.note", "notes/T.note.meta.json", "notes/T.note.meta.json") << "";
        QTest::newRow("restore onto a leftover")
            << restoreFile << restore("notes/.trash/T.note", "notes/T.note.1797000000000000.tmp", "notes/T.note") << "";
        QTest::newRow("restore onto an assets folder")
            << restoreFile << restore("notes/.trash/T.note", "notes/T.note.assets", "notes/T.note.assets") << "";
        QTest::newRow("restore onto a dot name")
            << restoreFile << restore("notes/.trash/T.note", "notes/.T.note", "notes/.T.note") << "";
        QTest::newRow("restore of a trashed side file")
            << restoreFile << restore("notes/.trash/T.note.meta.json", "notes/T.note", "notes/T.note") << "";
        QTest::newRow("restore into another kind")
            << restoreFile << restore("notes/.trash/T.note", "notes/T.txt", "notes/T.txt") << "";
        QTest::newRow("restore onto a live note")
            << restoreFile << restore("notes/.trash/T.note", "notes/Other.note", "notes/Other.note") << "";
        QTest::newRow("restore onto a leftover assets folder")
            << restoreFile << restore("notes/.trash/T.note", "notes/B.note", "notes/B.note") << "";
        // "T 2.note" is what numbering makes of the original T.note, so the two names fit together
        // and the restore is finished, although T.note itself is free in this tree.
        QTest::newRow("restore to a name numbering gives")
            << restoreFile << restore("notes/.trash/T.note", "notes/T 2.note", "notes/T.note") << "notes/T 2.note";
    }
    // Plants one record in a settled tree, loads twice and compares all live and trashed notes by
    // id and text. For a refused record nothing at all may differ; for an accepted one exactly one
    // note changes its place.
    void recordsTheProgramDidNotWriteMoveNothing() {
        QFETCH(QString, file);
        QFETCH(QByteArray, record);
        QFETCH(QString, finishedAt);
        TempRoot root;
        const auto doc = [](const char* text) {
            return QByteArray(R"({"format":"blocks_v1","version":1,"blocks":[{"id":"b","type":"paragraph","delta":[{"insert":"TEXT"},{"insert":"\n"}]}]})")
                .replace("TEXT", text);
        };
        root.write("notes/Top note.note", doc("TOP"));
        root.write("notes/Top note.note.meta.json", kSide);
        root.write("notes/Other.note", doc("OTHER"));
        root.write("notes/Other.note.meta.json", kSide);
        root.write("notes/A.note", doc("A"));
        root.write("notes/B.note.assets/old.png", "OLD");  // left by a note another program removed
        root.write("notes/f/meta.json", "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        root.write("notes/f/inner.txt", "INNER");
        root.write("notes/.trash/T.note", doc("TRASHED"));
        root.write("notes/.trash/T.note.meta.json",
                   "{\n  \"starred\": false,\n  \"trashedAt\": \"2026-03-20T10:00:00.000\",\n"
                   "  \"originalRelativePath\": \"notes/T.note\",\n  \"kind\": \"note\"\n}");
        root.write("notes/keep.txt", "keep");
        // Runs the three steps in an order that matters: the repair first, so that the read sees
        // finished moves, then the clean-up, which decides from that snapshot which images are
        // still needed.
        const auto load = [&] {
            NotesModuleStorage::repairInterruptedMoves(root.path());
            NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
            return snapshot;
        };
        // Maps each id to its text, so a single comparison catches a missing note, an extra one
        // and one whose text has been swapped.
        const auto texts = [](const QList<NoteEntry>& entries) {
            QMap<QString, QString> byId;
            for (const NoteEntry& entry : entries) {
                byId.insert(entry.id, entry.content.toString());
            }
            return byId;
        };
        // This load comes before the record is planted, so anything a load changes by itself is
        // already part of the hash that the later state is compared with.
        const NotesSnapshot first = load();
        QMap<QString, QString> live = texts(first.notes);
        QMap<QString, QString> trash = texts(first.trashNotes);
        const QByteArray before = vantory::test::treeHash(root.file("notes"));
        root.write(file, record);
        NotesSnapshot snapshot;
        // The second load shows that the first one has left a stable state and not something that
        // changes again at the next start.
        for (int i = 0; i < 2; ++i) {
            snapshot = load();
        }
        QVERIFY(!root.exists(file));
        QCOMPARE(root.read("notes/keep.txt"), QByteArray("keep"));
        if (finishedAt.isEmpty()) {
            // The record has been removed again, so the hash of the whole notes folder must be the
            // one from before it was planted.
            QCOMPARE(vantory::test::treeHash(root.file("notes")), before);
        } else {
            // Works out the expected state from the record: the note is taken out of the live map
            // for a rename or out of the trash map for a restore, and put in under its final name
            // with the same text.
            const QString from = QString::fromStdString(Json::parse(record.toStdString())["from"].get<std::string>());
            const QString text = live.contains(from) ? live.take(from) : trash.take(from);
            live.insert(finishedAt, text);
        }
        QCOMPARE(texts(snapshot.notes), live);
        QCOMPARE(texts(snapshot.trashNotes), trash);
        // These images have no note that could refer to them, and the clean-up must still leave
        // them alone through all the loads.
        QCOMPARE(root.read("notes/B.note.assets/old.png"), QByteArray("OLD"));
    }

    // A kill at every step of an operation, followed by the repair a load runs, leaves the note
    // listed exactly once, with its text, its side file and an image its content finds, and
    // nothing orphaned beside it.
    void killAtAnyStepKeepsTheNoteOnce_data() {
        // prepare brings the tree into the state that the operation starts from and runs to its
        // end; only op is stopped midway. That is why the restore rows delete the note in prepare.
        QTest::addColumn<Operation>("prepare");
        QTest::addColumn<Operation>("op");
        const Operation nothing = [](const QString&) {};
        QTest::newRow("rename") << nothing << Operation([](const QString& root) {
            NotesModuleStorage::renameNote(root, entryFor(root, "notes/f/Old.note"), "New");
        });
        // A title cut to the longest name, and one taken already: the names are numbered or cut,
        // and the repair still takes the record for the program's own.
        QTest::newRow("rename to a long title") << nothing << Operation([](const QString& root) {
            // 300 characters of three bytes each are 900 bytes in UTF-8, more than common file
            // systems accept for one name, so the title has to be cut.
            NotesModuleStorage::renameNote(root, entryFor(root, "notes/f/Old.note"), QString(300, QChar(u'题')));
        });
        // The characters ":" and "?" become underscores, so ":New?" gives _New_.note. prepare has
        // already put an empty file there, and the rename must move on to a numbered name.
        QTest::newRow("rename to a taken title") << Operation([](const QString& root) {
            QFile taken(root + "/notes/f/_New_.note");
            QVERIFY(taken.open(QIODevice::WriteOnly));
        }) << Operation([](const QString& root) {
            NotesModuleStorage::renameNote(root, entryFor(root, "notes/f/Old.note"), ":New?");
        });
        QTest::newRow("move to trash") << nothing << Operation([](const QString& root) {
            NotesModuleStorage::deleteNote(root, "notes/f/Old.note");
        });
        QTest::newRow("restore") << Operation([](const QString& root) {
            NotesModuleStorage::deleteNote(root, "notes/f/Old.note");
        }) << Operation([](const QString& root) { NotesModuleStorage::restoreTrashNote(root, "notes/.trash/Old.note"); });
        // The name is taken meanwhile: the note comes back numbered, its references with it.
        QTest::newRow("restore under a taken name") << Operation([](const QString& root) {
            NotesModuleStorage::deleteNote(root, "notes/f/Old.note");
            QFile taken(root + "/notes/f/Old.note");
            QVERIFY(taken.open(QIODevice::WriteOnly));
            taken.write(R"({"blocks":[]})");
        }) << Operation([](const QString& root) { NotesModuleStorage::restoreTrashNote(root, "notes/.trash/Old.note"); });
        QTest::newRow("folder to trash") << nothing << Operation([](const QString& root) {
            NotesModuleStorage::deleteFolder(root, "notes/f");
        });
        QTest::newRow("folder restore") << Operation([](const QString& root) {
            NotesModuleStorage::deleteFolder(root, "notes/f");
        }) << Operation([](const QString& root) { NotesModuleStorage::restoreTrashFolder(root, "notes/.trash/f"); });
        // Makes a note and then a folder, so the steps cover both. The note of the fixture takes
        // no part here and must come through untouched.
        QTest::newRow("create") << nothing << Operation([](const QString& root) {
            NotesModuleStorage::createNativeNote(root, "Fresh", "notes/f");
            NotesModuleStorage::createFolder(root, "Brand new", std::nullopt);
        });
    }
    // Repeats the operation on a fresh tree and stops it one step later each time, until it runs
    // through without a kill. After each round the repair runs before anything is checked, as it
    // would at the next start.
    void killAtAnyStepKeepsTheNoteOnce() {
        QFETCH(Operation, prepare);
        QFETCH(Operation, op);
        KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            writeFixture(root);
            prepare(root.path());
            // False means that the operation reached its end, and this is then the last round.
            const bool killed = steps.kill([&] { op(root.path()); });
            NotesModuleStorage::repairInterruptedMoves(root.path());
            // Checked straight on disk, since a snapshot would not show an assets folder or a side
            // file whose note is gone.
            QCOMPARE(orphans(root.file("notes")), QStringList());
            QVERIFY(!root.exists("notes/.note-rename.json"));
            QVERIFY(!root.exists("notes/.note-restore.json"));
            QVERIFY(!root.exists("notes/.note-create.json"));

            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            // The note may be found before or after its move, so live and trashed notes are
            // counted together: 0 would mean that it was lost, 2 that it was left in both places.
            int marked = 0;
            int fresh = 0;
            for (const QList<NoteEntry>* list : {&snapshot.notes, &snapshot.trashNotes}) {
                for (const NoteEntry& entry : *list) {
                    if (entry.content.toString().contains(QLatin1String("MARK"))) {
                        ++marked;
                        // The fixture's side file says starred. A note that lost its side file on
                        // the way would be listed without the star.
                        QVERIFY2(entry.starred, qPrintable(entry.id));
                        const QString notePath = root.file(entry.id);
                        // References are looked up under the assets folder name that fits the
                        // note's present name. If the text still named the old folder, no
                        // reference would be found and the next check would fail.
                        const auto refs = NotesModuleStorage::extractReferencedNoteAssets(
                            entry.content, NotesModuleStorage::noteAssetsDirectoryName(notePath));
                        QVERIFY2(refs && !refs->isEmpty(), qPrintable(QStringLiteral("step %1: %2").arg(step).arg(entry.content.toString())));
                        for (const QString& ref : *refs) {
                            // The reference must also lead to a real file, which fails if the text
                            // was rewritten but the folder had not moved with the note.
                            QVERIFY2(QFileInfo(NotesModuleStorage::noteAssetsDirectory(notePath) + QLatin1Char('/') + ref).isFile(),
                                     qPrintable(QStringLiteral("step %1: %2 missing").arg(step).arg(ref)));
                        }
                    }
                    if (entry.title == QLatin1String("Fresh")) {
                        ++fresh;
                        // Made whole: with the side file it was made with, never times read off
                        // its file.
                        QVERIFY2(root.read(entry.id + ".meta.json").contains(QByteArray("\"createdAt\": \"") + kNowText),
                                 qPrintable(QStringLiteral("step %1").arg(step)));
                    }
                }
            }
            // A trashed folder is listed as itself, not by its notes.
            marked += int(snapshot.trashFolders.size());
            QVERIFY2(marked == 1, qPrintable(QStringLiteral("step %1: %2 copies").arg(step).arg(marked)));
            // Counted over the whole data root, so a second copy of the image is found even where
            // no note refers to it.
            QCOMPARE(filesNamed(root.path(), "pic.png").size(), 1);
            // A kill may leave the new note unmade or whole, but not twice.
            QVERIFY(fresh <= 1);
            int brandNew = 0;
            for (const NoteFolder& folder : snapshot.folders) {
                // Adds 1 for each match. Comparing only the beginning also counts a numbered
                // folder such as "Brand new 2", so a duplicate cannot hide behind its number.
                brandNew += folder.name.startsWith(QLatin1String("Brand new"));
            }
            QVERIFY(brandNew <= 1);
            // Only a run without a kill has to show both new entries; after a kill the note or the
            // folder may be absent.
            if (!killed) {
                if (QByteArray(QTest::currentDataTag()) == "create") {
                    QCOMPARE(fresh, 1);
                    QCOMPARE(brandNew, 1);
                }
                break;
            }
        }
        // The loop must have come to the uninterrupted run, and later than step 1. Otherwise the
        // test could pass without having stopped the operation anywhere.
        QVERIFY(steps.finished() && steps.step() > 1);
    }
};

// Provides a main function with a QCoreApplication, so no display is needed. The .moc include
// below it is required because the class with Q_OBJECT is declared in a source file and not in a
// header.
QTEST_GUILESS_MAIN(TestNotesTreeOperations)
#include "test_notes_tree_operations.moc"
