/*
 * Tests the writing half of the notes storage against real files in a throwaway root: saves, side
 * files, renames, asset clean-up, imports and folder creation. A typical test lays out files,
 * reads them into a NoteEntry or a NotesSnapshot, may change the disk behind the program's back,
 * calls NotesModuleStorage and compares raw bytes. That order matters, because the entry, snapshot
 * or NoteSaveTrack stands for what the program believed before the disk changed. Tables of rows
 * feed most checks, and where a rule holds both at start and at close the same row runs through
 * both clean-up calls. The shared state is the fixed clock, which is released after a test has
 * run.
 */
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/notes_test_support.h"
#include "support/crash_injection.h"
#include "support/waits.h"
#include "support/temp_root.h"

#include <QtTest>

#include <functional>

using namespace vantory;
using namespace vantory;
using vantory::test::TempRoot;
using vantory::test::entryFor;
using vantory::test::localMicros;
using vantory::test::useMemoryTempDir;

namespace {

// A note whose content embeds an image in a sub-folder of its assets, both as an inline image
// and as a custom attachment card.
QByteArray documentWithImages(const QString& assetsName) {
    // The attachment is a JSON text written out by hand. renameKeepsImages compares whole
    // documents, so a rename has to leave the order of path and name and the spacing in this inner
    // text as they are here.
    const QString inner = QStringLiteral(R"({"path":"%1/cards/card.png","name":"card.png"})").arg(assetsName);
    Json custom = Json::object();
    // The value is stored as a text, not as an object, and line by line the nesting grows: custom
    // is dumped to a text again when it goes into the delta. The card's path is therefore two JSON
    // texts down inside the document.
    custom["image_attachment"] = toStdString(inner);
    Json delta = Json::array();
    delta.push_back({{"insert", "see "}});
    delta.push_back({{"insert", {{"image", toStdString(assetsName + "/img/a.png")}}}});
    delta.push_back({{"insert", {{"custom", custom.dump()}}}});
    delta.push_back({{"insert", "\n"}});
    Json block = Json::object();
    block["id"] = "b1";
    block["type"] = "paragraph";
    block["delta"] = delta;
    // The pretty layout matters as much as the content, since the renamed note is compared byte
    // for byte with a second document built here under the new assets name.
    return QByteArray::fromStdString(
        encodePrettyJson(Json{{"format", "blocks_v1"}, {"version", 1}, {"blocks", Json::array({block})}}));
}

// An audio card whose payload sits two JSON texts deep.
QString customEmbedDocument() {
    // Builds payload, custom, insert, op and block from the inside out. Both payload and custom
    // are dumped to texts before being placed in their parent, so a reader of the document has to
    // parse twice more to reach n.note.assets/s.m4a.
    Json payload = Json::object();
    payload["path"] = "n.note.assets/s.m4a";
    Json custom = Json::object();
    custom["audio_file"] = payload.dump();
    Json insert = Json::object();
    insert["custom"] = custom.dump();
    Json op = Json::object();
    op["insert"] = insert;
    Json block = Json::object();
    block["delta"] = Json::array({op});
    return toQString(Json{{"blocks", Json::array({block})}}.dump());
}

}  // namespace

// Qt Test runs the private slots one after another; a slot ending in _data fills the table for the
// slot of the same name, which then runs once per row. The names initTestCase and cleanup are
// hooks of the framework, not tests.
class TestNotesStorageWrite : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { useMemoryTempDir(); }
    // Runs after each test function and after each row, even a failed one, so a clock fixed in one
    // test can't leak into the next.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    // The expected texts pin the exact bytes of a side file: two-space indent, starred before
    // createdAt before updatedAt, and no line break at the end.
    void sideFileBytes_data() {
        QTest::addColumn<qint64>("createdMicros");
        QTest::addColumn<QByteArray>("expected");
        const qint64 base = localMicros(2026, 3, 21, 14, 34);
        QTest::newRow("whole milliseconds")
            << base << QByteArray("{\n  \"starred\": true,\n  \"createdAt\": \"2026-03-21T14:34:00.000\",\n"
                                  "  \"updatedAt\": \"2026-03-21T14:34:00.000\"\n}");
        // 1'250'017 microseconds are 1 s and 250017 µs, so 14:34:00 becomes 14:34:01.250017. A
        // time in whole milliseconds is written with three decimals, as in the other row; six
        // appear when there is a rest below a millisecond.
        QTest::newRow("microseconds") << base + 1'250'017
                                      << QByteArray("{\n  \"starred\": true,\n  \"createdAt\": \"2026-03-21T14:34:01.250017\",\n"
                                                    "  \"updatedAt\": \"2026-03-21T14:34:00.000\"\n}");
    }
    void sideFileBytes() {
        QFETCH(qint64, createdMicros);
        QFETCH(QByteArray, expected);
        TempRoot root;
        // The creation time comes before the star and the update time after it. Both times are
        // plain qint64 values, so swapping them would compile; the microseconds row would catch
        // it, since its two times differ.
        NotesModuleStorage::writeNativeMeta(root.file("n.note.meta.json"), createdMicros, true,
                                            localMicros(2026, 3, 21, 14, 34));
        QCOMPARE(root.read("n.note.meta.json"), expected);
    }

    // An unchanged text is not written: viewing a note never bumps its time or converts it.
    void contentIsWrittenOnlyWhenChanged() {
        TempRoot root;
        root.write("notes/n.note", "legacy text");
        root.write("notes/n.note.meta.json",
                   R"({"starred": true, "createdAt": "2026-01-01T08:09:10.123456", "updatedAt": "2026-01-02T00:00:00.000"})");
        // The side file above is on one line, unlike the indented form the program writes.
        // Comparing raw bytes therefore catches a rewrite even if it kept the same values.
        const QByteArray side = root.read("notes/n.note.meta.json");
        NoteEntry entry = entryFor(root.path(), "notes/n.note");
        // A return of false means that nothing was written, and the unchanged side file shows that
        // updatedAt did not move either.
        QVERIFY(!NotesModuleStorage::writeNoteContent(root.path(), entry, "legacy text"));
        QCOMPARE(root.read("notes/n.note.meta.json"), side);

        // Fixed from here on so that the updatedAt of the real save can be compared literally.
        Clock::setFixedNowMicros(localMicros(2026, 3, 21, 14, 34));
        QVERIFY(NotesModuleStorage::writeNoteContent(root.path(), entry, "new text"));
        QCOMPARE(root.read("notes/n.note"), QByteArray("new text"));
        // The stored creation time keeps its seconds; only updatedAt moves.
        QCOMPARE(root.read("notes/n.note.meta.json"),
                 QByteArray("{\n  \"starred\": true,\n  \"createdAt\": \"2026-01-01T08:09:10.123456\",\n"
                            "  \"updatedAt\": \"2026-03-21T14:34:00.000\"\n}"));

        // The star to store is taken from the entry, so it is set there first. The check below
        // stops after createdAt, which has to survive the star change with its microseconds.
        entry.starred = false;
        NotesModuleStorage::writeNoteStar(root.path(), entry);
        QVERIFY(root.read("notes/n.note.meta.json").startsWith("{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:09:10.123456\""));

        NoteEntry text = entryFor(root.path(), "notes/n.note");
        // The kind is overridden by hand while the path still leads to an ordinary text note. The
        // refusal then rests on the kind, and it shows as a plain false, not as an exception.
        text.kind = NoteEntryKind::binaryFile;
        QVERIFY(!NotesModuleStorage::writeNoteContent(root.path(), text, "ignored"));
    }

    // A text file keeps its own line breaks and byte-order mark whatever the editor hands over;
    // reading it back shows what was typed.
    void textFileKeepsItsLineBreaks_data() {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QByteArray>("after");
        // The editor's text uses \n alone. The break style found in the old file is applied to the
        // whole new text, so the added line c ends in \r\n too.
        QTest::newRow("crlf") << QByteArray("a\r\nb\r\n") << "a\nb\nc\n" << QByteArray("a\r\nb\r\nc\r\n");
        // Lone \r counts as a style of its own: the typed a, break, bc is stored as a\rbc.
        QTest::newRow("cr") << QByteArray("a\rb") << "a\nbc" << QByteArray("a\rbc");
        QTest::newRow("lf") << QByteArray("a\nb") << "a\nb\nc" << QByteArray("a\nb\nc");
        // The three mark bytes are not part of the typed text, yet they have to be at the front of
        // the saved file again.
        QTest::newRow("bom and crlf") << QByteArray("\xEF\xBB\xBFx\r\n") << "x\ny\n" << QByteArray("\xEF\xBB\xBFx\r\ny\r\n");
        // A file without a break gives no style to follow, so the typed \n is stored as it is.
        QTest::newRow("no break yet") << QByteArray("x") << "x\ny" << QByteArray("x\ny");
    }
    void textFileKeepsItsLineBreaks() {
        QFETCH(QByteArray, before);
        QFETCH(QString, typed);
        QFETCH(QByteArray, after);
        TempRoot root;
        root.write("notes/t.txt", before);
        const NoteEntry entry = entryFor(root.path(), "notes/t.txt");
        QVERIFY(NotesModuleStorage::writeNoteContent(root.path(), entry, typed));
        QCOMPARE(root.read("notes/t.txt"), after);
        // The file is listed afresh, because the earlier entry describes the text before the save.
        QString read = entryFor(root.path(), "notes/t.txt").content.toString();
        // The pair \r\n has to be replaced before the lone \r; the other way round one break would
        // turn into two. In the row with the mark this also proves that the mark isn't part of the
        // text shown, since typed has none.
        QCOMPARE(read.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n')), typed);
    }

    // Only a regular file is ever replaced by a write.
    void writesNeverReplaceOtherEntries_data() {
        QTest::addColumn<QString>("kind");
        QTest::newRow("folder at the note path") << "folder";
        QTest::newRow("link at the note path") << "link";
    }
    // Puts a folder or a link where the note file should be, tries a save and then checks three
    // things: the save threw, the target of the link kept its text, and the entry at the path is
    // still of the same sort.
    void writesNeverReplaceOtherEntries() {
        QFETCH(QString, kind);
        TempRoot root;
        root.write("outside.txt", "keep");
        if (kind == QLatin1String("folder")) {
            root.write("notes/x.note/child.txt", "child");
        } else {
            QDir().mkpath(root.file("notes"));
            QVERIFY(QFile::link(root.file("outside.txt"), root.file("notes/x.note")));
        }
        // Filled in by hand instead of listed, because what lies at the path is not a regular note
        // file. The id and the kind are enough for the save to find the path.
        NoteEntry entry;
        entry.id = QStringLiteral("notes/x.note");
        entry.kind = NoteEntryKind::textFile;
        QVERIFY_THROWS_EXCEPTION(StorageError, NotesModuleStorage::writeNoteContent(root.path(), entry, "over"));
        QCOMPARE(root.read("outside.txt"), QByteArray("keep"));
        // Holds for both rows: the link must still be a link, not a regular file put in its place,
        // and the folder must not have become one.
        QCOMPARE(QFileInfo(root.file("notes/x.note")).isSymLink(), kind == QLatin1String("link"));
        if (kind == QLatin1String("folder")) {
            QCOMPARE(root.read("notes/x.note/child.txt"), QByteArray("child"));
        }
    }

    // Old.note is the note being renamed; the other files in the folder exist to occupy names. A
    // title that is taken gets " 2" before the ending, and a title with nothing but blanks becomes
    // untitled.
    void renameNames_data() {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("id");
        QTest::newRow("same title") << "Old" << "notes/f/Old.note";
        QTest::newRow("taken title") << "Other" << "notes/f/Other 2.note";
        // Both the slash and the colon turn into an underscore, so the title can't create or leave
        // a folder: a/b:c gives a_b_c.
        QTest::newRow("path characters") << "a/b:c" << "notes/f/a_b_c.note";
        QTest::newRow("blanks") << "   " << "notes/f/untitled.note";
        // Ghost has a side file but no note. Were the name given out, the renamed note would run
        // into that foreign side file, so it counts as taken.
        QTest::newRow("orphan side file holds the name") << "Ghost" << "notes/f/Ghost 2.note";
        QTest::newRow("folder holds the name") << "Dir" << "notes/f/Dir 2.note";
    }
    void renameNames() {
        QFETCH(QString, title);
        QFETCH(QString, id);
        TempRoot root;
        root.write("notes/f/Old.note", "{}");
        root.write("notes/f/Old.note.meta.json", R"({"starred": true})");
        root.write("notes/f/Other.note", "{}");
        root.write("notes/f/Ghost.note.meta.json", "{}");
        root.write("notes/f/Dir.note/inside.txt", "x");
        const QString newId = NotesModuleStorage::renameNote(root.path(), entryFor(root.path(), "notes/f/Old.note"), title);
        QCOMPARE(newId, id);
        QVERIFY(root.exists(id));
        // The side file has to arrive with its bytes unchanged, still on one line. In the Ghost
        // row this also shows that the orphan's {} was not picked up.
        QCOMPARE(root.read(id + ".meta.json"), QByteArray(R"({"starred": true})"));
        // The old path may exist afterwards only in the row where the title stays the same;
        // elsewhere a leftover would mean a copy instead of a move.
        QCOMPARE(root.exists("notes/f/Old.note"), id == QLatin1String("notes/f/Old.note"));
    }

    // A rename takes the images along: the folder moves and the content points at it, so a
    // later clean-up keeps every file.
    void renameKeepsImages() {
        TempRoot root;
        root.write("notes/Old.note", documentWithImages("Old.note.assets"));
        root.write("notes/Old.note.assets/img/a.png", "A");
        root.write("notes/Old.note.assets/cards/card.png", "C");
        const QString id = NotesModuleStorage::renameNote(root.path(), entryFor(root.path(), "notes/Old.note"), "New");
        QCOMPARE(id, QStringLiteral("notes/New.note"));
        // Compares the whole document, so the inline image and the card two texts down must both
        // point at the new folder, and nothing else may have changed.
        QCOMPARE(root.read("notes/New.note"), documentWithImages("New.note.assets"));
        // The clean-up gets the text as it now stands on disk. A reference still naming
        // Old.note.assets would not count for the new folder, and its image would be deleted here.
        NotesModuleStorage::cleanupNoteAssetsForContent(root.file("notes/New.note"), root.read("notes/New.note"));
        QCOMPARE(root.read("notes/New.note.assets/img/a.png"), QByteArray("A"));
        QCOMPARE(root.read("notes/New.note.assets/cards/card.png"), QByteArray("C"));
        QVERIFY(!root.exists("notes/Old.note.assets"));
    }

    // The rows separate two answers that must not be mixed up: no value means the text can't be
    // judged and everything stays, while an empty list means a readable document that names
    // nothing.
    void referencedAssets_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("referenced");  // {"<none>"}: nothing may be deleted
        const QString none = QStringLiteral("<none>");
        QTest::newRow("not json") << "plain text" << QStringList{none};
        QTest::newRow("no blocks list") << R"({"blocks": 3})" << QStringList{none};
        // Blanks around a path are dropped, and a bare c.png counts as a file of the note's own
        // folder. Results are relative to that folder, so n.note.assets/a.mp4 comes back as a.mp4.
        QTest::newRow("block paths") << R"({"blocks":[{"path":"n.note.assets/a.mp4","posterPath":" n.note.assets/p.png ","coverPath":"c.png"}]})"
                                     << QStringList{"a.mp4", "c.png", "p.png"};
        // Four backslashes in the source are two in the JSON and one in the path. The path
        // n.note.assets\img\a.png is reported with forward slashes as img/a.png.
        QTest::newRow("backslashes count") << "{\"blocks\":[{\"path\":\"n.note.assets\\\\img\\\\a.png\"}]}"
                                           << QStringList{"img/a.png"};
        // A step up, an empty path part and an absolute path outside the folder are ignored one by
        // one, yet the document stays readable, hence an empty list and not the missing value.
        QTest::newRow("escapes do not") << "{\"blocks\":[{\"path\":\"n.note.assets/../x.png\"},{\"path\":\"n.note.assets//y.png\"},{\"path\":\"/etc/z\"}]}"
                                        << QStringList{};
        // The number 5 among the items is no object; it has to be passed over without losing the
        // video named by the item before it.
        QTest::newRow("list item deltas")
            << R"({"blocks":[{"items":[{"delta":[{"insert":{"video":"n.note.assets/v.mp4"}}]}, 5]}]})" << QStringList{"v.mp4"};
        QTest::newRow("custom embed payload")
            << customEmbedDocument()
            << QStringList{"s.m4a"};
        // The custom text reads {bad and can't be parsed, which spoils just that embed and not the
        // document. The literal is split after \x7b because the letters b, a and d are hex digits
        // and would be taken into the escape.
        QTest::newRow("broken custom embed") << "{\"blocks\":[{\"delta\":[{\"insert\":{\"custom\":\"\x7b" "bad\"}}]}]}" << QStringList{};
    }
    void referencedAssets() {
        QFETCH(QString, content);
        QFETCH(QStringList, referenced);
        const auto found = NotesModuleStorage::extractReferencedNoteAssets(content, "n.note.assets");
        if (referenced == QStringList{"<none>"}) {
            QVERIFY(!found);
            return;
        }
        QVERIFY(found);
        // The values come in no promised order, so they are sorted first; the expected lists are
        // written in sorted order for the same reason.
        QStringList sorted = found->values();
        sorted.sort();
        QCOMPARE(sorted, referenced);
    }

    // Three clean-ups run over the same folder: one with a text that can't be judged, one that
    // names a single image and one that names nothing. Their order counts, since each starts from
    // the files the one before left.
    void cleanupDeletesOnlyUnreferencedFiles() {
        TempRoot root;
        root.write("notes/n.note.assets/img/a.png", "A");
        root.write("notes/n.note.assets/img/b.png", "B");
        root.write("notes/n.note.assets/old/c.png", "C");
        const QString note = root.file("notes/n.note");
        // Text that is no document gives no list of references, so nothing may be deleted on its
        // account.
        NotesModuleStorage::cleanupNoteAssetsForContent(note, "not a document");
        QVERIFY(root.exists("notes/n.note.assets/old/c.png"));

        NotesModuleStorage::cleanupNoteAssetsForContent(
            note, "{\"blocks\":[{\"delta\":[{\"insert\":{\"image\":\"n.note.assets\\\\img\\\\a.png\"}}]}]}");
        QVERIFY(root.exists("notes/n.note.assets/img/a.png"));
        QVERIFY(!root.exists("notes/n.note.assets/img/b.png"));
        // Not just c.png goes but also the folder it leaves empty. The last clean-up below does
        // the same to the assets folder itself.
        QVERIFY(!root.exists("notes/n.note.assets/old"));

        NotesModuleStorage::cleanupNoteAssetsForContent(note, R"({"blocks":[]})");
        QVERIFY(!root.exists("notes/n.note.assets"));
    }

    // At start every live note drops what it no longer uses; the trash keeps its assets.
    void startCleanupCoversLiveNotesOnly() {
        TempRoot root;
        root.write("notes/n.note", "{\"blocks\":[{\"path\":\"n.note.assets/a.png\"}]}");
        root.write("notes/n.note.assets/a.png", "A");
        root.write("notes/n.note.assets/b.png", "B");
        // Not a document, so its own c.png has to stay. It must not hold back its neighbours,
        // though: b.png and dropped.png are still expected to go while this note sits beside them.
        root.write("notes/legacy.note", "plain text");
        root.write("notes/legacy.note.assets/c.png", "C");
        root.write("notes/.trash/t.note", "{\"blocks\":[]}");
        root.write("notes/.trash/t.note.meta.json", R"({"trashedAt": "2026-03-21T14:34:00.000", "kind": "note"})");
        root.write("notes/.trash/t.note.assets/d.png", "D");
        // An image cut from a and pasted into its neighbour b.
        root.write("notes/a.note", "{\"blocks\":[]}");
        root.write("notes/a.note.assets/moved.png", "M");
        root.write("notes/a.note.assets/dropped.png", "X");
        root.write("notes/b.note", "{\"blocks\":[{\"path\":\"a.note.assets/moved.png\"}]}");
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // Makes sure the trashed note was really recognised. Otherwise d.png could survive merely
        // because the note was not seen.
        QCOMPARE(snapshot.trashNotes.size(), 1);
        NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
        QVERIFY(root.exists("notes/n.note.assets/a.png"));
        QVERIFY(!root.exists("notes/n.note.assets/b.png"));
        QVERIFY(root.exists("notes/legacy.note.assets/c.png"));
        QVERIFY(root.exists("notes/.trash/t.note.assets/d.png"));
        // The note a names nothing, so moved.png is kept solely through the reference in b.
        // Judging a folder by its own note alone would lose the image.
        QVERIFY(root.exists("notes/a.note.assets/moved.png"));
        QVERIFY(!root.exists("notes/a.note.assets/dropped.png"));

        // At close the same rule holds for the one note.
        root.write("notes/a.note.assets/dropped.png", "X");
        // The call is for one note but gets the whole snapshot, because the neighbours' references
        // have to be looked at here too. The file dropped.png was put back above so that there is
        // something to delete again.
        NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, "notes/a.note");
        QVERIFY(root.exists("notes/a.note.assets/moved.png"));
        QVERIFY(!root.exists("notes/a.note.assets/dropped.png"));
    }

    // Whatever form or block kind a note uses, a file it names survives the clean-up at start
    // and at close; only a file no note names goes.
    void cleanupKeepsEveryNamedAsset_data() {
        // In each row the note n.note has a single asset, a.png, and kept says whether it may
        // still be there afterwards. It stays either because the text names it or because the text
        // can't be read reliably.
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("kept");
        QTest::newRow("document form attachment")
            << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"i","type":"image","data":{"attachment":{"path":"n.note.assets/a.png","name":"a.png"}}}]})")
            << true;
        QTest::newRow("newer block kind")
            << QByteArray(R"({"format":"blocks_v1","version":2,"blocks":[{"id":"d","type":"diagram","src":"n.note.assets/a.png"}]})")
            << true;
        QTest::newRow("inside text")
            << QByteArray(R"({"blocks":[{"type":"paragraph","delta":[{"insert":"see ![x](n.note.assets/a.png) here\n"}]}]})")
            << true;
        // The part before the assets folder doesn't matter: the reference is recognised by
        // n.note.assets/a.png at the end of the path.
        QTest::newRow("absolute path")
            << QByteArray(R"({"blocks":[{"type":"x","url":"/home/u/root/notes/n.note.assets/a.png"}]})") << true;
        // %2E stands for a dot, so the address has to be decoded before a%2Epng matches a.png.
        QTest::newRow("file uri, percent encoded")
            << QByteArray("{\"blocks\":[{\"type\":\"x\",\"url\":\"file:///r/n.note.assets/a%2Epng\"}]}") << true;
        QTest::newRow("escaped slashes") << QByteArray(R"({"blocks":[{"x":{"y":["n.note.assets\/a.png"]}}]})") << true;
        // The byte FF can't occur in UTF-8. The list of blocks is empty, but part of the text is
        // unreadable and might have named the file, so it stays.
        QTest::newRow("not valid utf-8") << QByteArray("{\"blocks\":[], \"t\":\"\xff\"}") << true;
        // This names other.png, not a.png. The file is kept because the text can't be judged, not
        // because of a match.
        QTest::newRow("not a json object") << QByteArray("n.note.assets/other.png") << true;
        // Neither value names the file: a.png2 goes on after the name, and xn.note.assets has a
        // letter in front of the folder. A plain search for the text would match both and keep a
        // file nobody uses.
        QTest::newRow("a longer name only")
            << QByteArray(R"({"blocks":[{"type":"diagram","src":"n.note.assets/a.png2"},{"src":"xn.note.assets/a.png"}]})")
            << false;
        QTest::newRow("no reference") << QByteArray(R"({"blocks":[{"type":"diagram","src":"b.png"}]})") << false;
        // A value without a folder is taken as a name inside the note's own assets folder, blanks
        // trimmed.
        QTest::newRow("name inside the folder alone") << QByteArray(R"({"blocks":[{"src":" a.png "}]})") << true;
        QTest::newRow("name from the folder") << QByteArray(R"({"blocks":[{"src":"./a.png"}]})") << true;
        // A repeated key keeps only its last value.
        QTest::newRow("repeated key, named first")
            << QByteArray(R"({"blocks":[{"src":"n.note.assets/a.png","src":"b.png"}]})") << false;
        // With the order turned round the last value is the reference, so the file stays. Together
        // the two rows show that position decides, not mere presence in the bytes.
        QTest::newRow("repeated key, named last")
            << QByteArray(R"({"blocks":[{"src":"b.png","src":"n.note.assets/a.png"}]})") << true;
        // The key src occurs twice, but in different objects. The rule about repeated keys applies
        // within one object, so the second value doesn't cancel anything and counts as a
        // reference.
        QTest::newRow("same key in two objects")
            << QByteArray(R"({"blocks":[{"src":"b.png"},{"src":"n.note.assets/a.png"}]})") << true;
        // Only values are references. The same text used as a key names no file, so the asset
        // goes.
        QTest::newRow("a key names it") << QByteArray(R"({"blocks":[{"n.note.assets/a.png":1}]})") << false;
        // The value of custom is itself a JSON text that starts with a blank and repeats the key
        // a. The last value within that inner object is the reference.
        QTest::newRow("inside a nested document")
            << QByteArray("{\"blocks\":[{\"custom\":\" {\\\"a\\\":\\\"b\\\",\\\"a\\\":\\\"n.note.assets/a.png\\\"}\"}]}") << true;
        // Valid JSON, but a list instead of an object at the top. It names other.png, so a.png is
        // kept because such a text isn't accepted as a note document.
        QTest::newRow("a list at the top") << QByteArray(R"(["n.note.assets/other.png"])") << true;
        // The closing bracket and brace are missing. What was cut off might have named the file,
        // so b.png alone is no proof that a.png is unused.
        QTest::newRow("cut short") << QByteArray(R"({"blocks":[{"src":"b.png"})") << true;
        QTest::newRow("trailing text") << QByteArray(R"({"blocks":[]} x)") << true;
        // Here the slash and the dot are both written as JSON escapes, so a search through the raw
        // bytes would miss the name; it appears once the value is decoded.
        QTest::newRow("escaped name") << QByteArray("{\"b\":[{\"src\":\"n.note.assets\\/a\\u002Epng\"}]}") << true;
        // The escaped quote belongs to the value, which reads x"n.note.assets/a.png. A quote in
        // front of the folder name ends whatever came before, unlike the letter x in the next row.
        QTest::newRow("after an escaped quote") << QByteArray("{\"a\":\"x\\\"n.note.assets/a.png\"}") << true;
        QTest::newRow("a longer name, escaped slash") << QByteArray("{\"a\":\"xn.note.assets\\/a.png\"}") << false;
        // The value of a is b and one backslash, so the quote after the two backslashes closes the
        // string. Taking it for an escaped quote would shift where all later strings begin and
        // end.
        QTest::newRow("after an escaped backslash")
            << QByteArray("{\"a\":\"b\\\\\",\"c\":\"n.note.assets/a.png\"}") << true;
        // The character takes four bytes in UTF-8 and two units in a QString, so a scan that
        // counts positions in one form and uses them in the other would miss the name after it.
        QTest::newRow("beside a character outside the plane")
            << QByteArray("{\"a\":\"\xF0\x9F\x98\x80 n.note.assets/a.png\"}") << true;
        QTest::newRow("beside an escaped pair") << QByteArray("{\"a\":\"\\ud83d\\ude00 n.note.assets/a.png\"}") << true;
        // Half of a surrogate pair is no character, so the text can't be read faithfully. It names
        // c.png and not a.png; the file is kept out of caution.
        QTest::newRow("a lone escaped surrogate") << QByteArray("{\"a\":\"\\ud83d\",\"b\":\"c.png\"}") << true;
        // Numbers, true, false and null have to be stepped over correctly on the way to the string
        // between them.
        QTest::newRow("numbers and names around it")
            << QByteArray(R"({"a":[1,-2.5e3,true,null,{"b":"n.note.assets/a.png"}],"c":false})") << true;
        // Collects k0 to k99, each followed by a comma, and leaves the object open. The rows below
        // add the last members and the closing brace, so k5 is repeated far from its first use in
        // a large object.
        QByteArray manyKeys = "{";
        for (int i = 0; i < 100; ++i) {
            manyKeys += "\"k" + QByteArray::number(i) + "\":\"x\",";
        }
        QTest::newRow("many keys") << manyKeys + R"("k5":"b.png","z":"n.note.assets/a.png"})" << true;
        // The key k5 has the values x, the asset and b.png in turn. The last one wins, so the
        // asset isn't named any more and goes, just as in the small object above.
        QTest::newRow("many keys, named by a repeated one") << manyKeys + R"("k5":"n.note.assets/a.png","k5":"b.png"})" << false;
        // The document names b.png and holds 300 lists inside one another. Reading it fully would
        // show that a.png is unused; at this depth it counts as unreadable instead, and the file
        // is kept.
        QTest::newRow("deeper than stored documents go")
            << QByteArray(R"({"src":"n.note.assets/b.png","x":)") + QByteArray(300, '[') + QByteArray(300, ']') + "}" << true;
    }
    void cleanupKeepsEveryNamedAsset() {
        QFETCH(QByteArray, content);
        QFETCH(bool, kept);
        // Runs the row once through the clean-up at start and once through the one at close. Each
        // pass needs a fresh root, because the first may already have deleted the file.
        for (const bool atClose : {false, true}) {
            TempRoot root;
            root.write("notes/n.note", content);
            root.write("notes/n.note.assets/a.png", "A");
            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            if (atClose) {
                NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, "notes/n.note");
            } else {
                NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
            }
            QCOMPARE(root.exists("notes/n.note.assets/a.png"), kept);
            // The folder shares the fate of its last file: it disappears with it and mustn't be
            // left behind empty.
            QCOMPARE(root.exists("notes/n.note.assets"), kept);
        }
    }

    // The clean-up reads the neighbours' texts from their files when it runs: an image a
    // neighbour came to name after the tree was read is kept, and a neighbour that went or
    // cannot be read since keeps every file (it may have taken what it names along).
    void cleanupReadsNeighboursFromDisk_data() {
        QTest::addColumn<QByteArray>("neighbourNow");  // empty: the neighbour's file is gone
        QTest::addColumn<bool>("kept");
        QTest::newRow("names it now") << QByteArray(R"({"blocks":[{"path":"a.note.assets/p.png"}]})") << true;
        // When the snapshot was read, the neighbour still named p.png. It no longer does, so the
        // file goes, which shows that the older reference is not used.
        QTest::newRow("names nothing") << QByteArray(R"({"blocks":[]})") << false;
        QTest::newRow("gone") << QByteArray() << true;
    }
    void cleanupReadsNeighboursFromDisk() {
        QFETCH(QByteArray, neighbourNow);
        QFETCH(bool, kept);
        for (const bool atClose : {false, true}) {
            TempRoot root;
            root.write("notes/a.note", R"({"blocks":[]})");
            root.write("notes/a.note.assets/p.png", "P");
            root.write("notes/b.note", R"({"blocks":[{"path":"a.note.assets/p.png"}]})");
            // Has to be read before the neighbour changes below; that gap between the snapshot and
            // the disk is what the test is about.
            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            if (neighbourNow.isEmpty()) {
                QVERIFY(QFile::remove(root.file("notes/b.note")));
            } else {
                root.write("notes/b.note", neighbourNow);
            }
            if (atClose) {
                NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, "notes/a.note");
            } else {
                NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
            }
            QCOMPARE(root.exists("notes/a.note.assets/p.png"), kept);
        }
    }

    // Everything in the folder is named by its own note: no file goes, whatever the neighbours
    // say. A folder left bare inside is removed as before, unless a neighbour cannot be read.
    void cleanupOfFolderItsNoteNamesWhole_data() {
        QTest::addColumn<QByteArray>("neighbour");  // empty: the neighbour's file is gone
        QTest::addColumn<bool>("bareFolder");
        QTest::addColumn<bool>("bareFolderKept");
        QTest::newRow("neighbour names nothing") << QByteArray(R"({"blocks":[]})") << false << false;
        QTest::newRow("neighbour gone") << QByteArray() << false << false;
        // These rows add an empty folder. It is removed when the neighbour can be read and stays
        // when the neighbour is gone.
        QTest::newRow("bare folder, neighbour names nothing") << QByteArray(R"({"blocks":[]})") << true << false;
        QTest::newRow("bare folder, neighbour gone") << QByteArray() << true << true;
        // Plain text can still be read, and it names nothing, so it doesn't hold back the removal.
        // The missing file in the row above does, as nothing is known about its content.
        QTest::newRow("bare folder, neighbour not a document") << QByteArray("plain") << true << false;
    }
    void cleanupOfFolderItsNoteNamesWhole() {
        QFETCH(QByteArray, neighbour);
        QFETCH(bool, bareFolder);
        QFETCH(bool, bareFolderKept);
        for (const bool atClose : {false, true}) {
            TempRoot root;
            root.write("notes/a.note", R"({"blocks":[{"path":"a.note.assets/p.png"},{"path":"a.note.assets/sub/q.png"}]})");
            root.write("notes/a.note.assets/p.png", "P");
            root.write("notes/a.note.assets/sub/q.png", "Q");
            if (bareFolder) {
                // Makes two empty folders, one inside the other, so bare can go only after inner
                // has gone.
                QVERIFY(QDir().mkpath(root.file("notes/a.note.assets/bare/inner")));
            }
            root.write("notes/b.note", R"({"blocks":[]})");
            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            if (neighbour.isEmpty()) {
                QVERIFY(QFile::remove(root.file("notes/b.note")));
            } else {
                root.write("notes/b.note", neighbour);
            }
            if (atClose) {
                NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, "notes/a.note");
            } else {
                NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
            }
            // Checked in every row, with or without a readable neighbour, because the note itself
            // names both files, one of them in a sub-folder.
            QCOMPARE(root.read("notes/a.note.assets/p.png"), QByteArray("P"));
            QCOMPARE(root.read("notes/a.note.assets/sub/q.png"), QByteArray("Q"));
            if (bareFolder) {
                QCOMPARE(root.exists("notes/a.note.assets/bare"), bareFolderKept);
            }
        }
    }

    // A note saved in this session is held as a text, and its file may say more since: a sync
    // brought a newer version, or the last save failed. What the file names is kept all the
    // same, and a file that cannot be read keeps everything.
    void cleanupHeedsFilesNewerThanHeldTexts_data() {
        QTest::addColumn<QByteArray>("noteOnDisk");       // null: gone
        QTest::addColumn<QByteArray>("neighbourOnDisk");  // null: gone
        QTest::addColumn<QStringList>("kept");
        const QByteArray namesP = R"({"blocks":[{"path":"a.note.assets/p.png"}]})";
        const QByteArray namesNothing = R"({"blocks":[]})";
        // Both files left means that the clean-up deleted nothing, either because both are named
        // or because a file couldn't be judged. The first row is the contrast, where q.png goes.
        const QStringList both{"p.png", "q.png"};
        QTest::newRow("files as held") << namesP << namesNothing << QStringList{"p.png"};
        // The held text names p.png alone and the file on disk names q.png as well. References are
        // added up from the two, so neither source can cancel the other's.
        QTest::newRow("note file names more")
            << QByteArray(R"({"blocks":[{"path":"a.note.assets/p.png"},{"path":"a.note.assets/q.png"}]})")
            << namesNothing << both;
        QTest::newRow("neighbour file names more")
            << namesP << QByteArray(R"({"blocks":[{"path":"a.note.assets/q.png"}]})") << both;
        QTest::newRow("note file gone") << QByteArray() << namesNothing << both;
        // The text contains the folder name but is no JSON, so what it refers to can't be told and
        // both files stay.
        QTest::newRow("note file not a document") << QByteArray("a.note.assets/") << namesNothing << both;
        // The text held for the neighbour names nothing, but its file is gone, and the held text
        // isn't accepted as a substitute.
        QTest::newRow("neighbour file gone") << namesP << QByteArray() << both;
    }
    void cleanupHeedsFilesNewerThanHeldTexts() {
        QFETCH(QByteArray, noteOnDisk);
        QFETCH(QByteArray, neighbourOnDisk);
        QFETCH(QStringList, kept);
        TempRoot root;
        root.write("notes/a.note", R"({"blocks":[]})");
        root.write("notes/a.note.assets/p.png", "P");
        root.write("notes/a.note.assets/q.png", "Q");
        root.write("notes/b.note", R"({"blocks":[]})");
        NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // The texts the program holds after its own saves: the note names p.png, the neighbour nothing.
        for (NoteEntry& note : snapshot.notes) {
            note.content = note.id == QLatin1String("notes/a.note")
                               ? QStringLiteral(R"({"blocks":[{"path":"a.note.assets/p.png"}]})")
                               : QStringLiteral(R"({"blocks":[]})");
            // Confirms that the entry now carries the text itself and not a reference to the file.
            // If it were still tied to the file, the held text and the disk could not differ and
            // the test would show nothing.
            QVERIFY(!note.content.isInFile());
        }
        // Written after the snapshot was taken, so the files move on while the held texts stay. A
        // null array means that the file is removed, as the columns say.
        for (const auto& [file, bytes] : {std::pair{"notes/a.note", noteOnDisk}, {"notes/b.note", neighbourOnDisk}}) {
            if (bytes.isNull()) {
                QVERIFY(QFile::remove(root.file(file)));
            } else {
                root.write(file, bytes);
            }
        }
        NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, "notes/a.note");
        QStringList found = QDir(root.file("notes/a.note.assets")).entryList(QDir::Files);
        found.sort();
        QCOMPARE(found, kept);
    }

    // A save replaces the file only while it holds what the program listed or last wrote: a
    // peer's edit is kept and the text goes beside it as "(冲突副本)" (later saves of the same
    // edit too), a file that went is written again only when the caller says so, and what is no
    // longer a regular file is never replaced.
    void saveAfterAPeerChange_data() {
        // The column outcome holds the save result as an int, so that -1 can stand for a save that
        // threw. In the rows, file is what must lie at the note's path and copy what must lie in
        // the copy.
        QTest::addColumn<QString>("peer");
        QTest::addColumn<bool>("recreate");
        QTest::addColumn<int>("outcome");
        QTest::addColumn<QByteArray>("file");  // empty: none
        QTest::addColumn<QByteArray>("copy");  // "n (冲突副本).note"; empty: none
        const auto kept = int(NoteSaveOutcome::keptAsCopy);
        QTest::newRow("nobody") << "" << true << int(NoteSaveOutcome::written) << QByteArray("mine") << QByteArray();
        QTest::newRow("edited") << "edit" << true << kept << QByteArray("peer's edit") << QByteArray("mine");
        // listed and LISTED both have six bytes, so the size of the file alone can't reveal the
        // edit.
        QTest::newRow("edited to the same size") << "same size" << true << kept << QByteArray("LISTED") << QByteArray("mine");
        QTest::newRow("deleted") << "delete" << true << int(NoteSaveOutcome::recreated) << QByteArray("mine") << QByteArray();
        // With recreate false a deleted note stays deleted: there is no file, no copy, and the
        // outcome is unchanged.
        QTest::newRow("deleted, not ours to recreate")
            << "delete" << false << int(NoteSaveOutcome::unchanged) << QByteArray() << QByteArray();
        // Even with recreate true the lost folder isn't made again. The text goes to a copy one
        // level up, directly in notes.
        QTest::newRow("folder deleted") << "folder" << true << kept << QByteArray() << QByteArray("mine");
        QTest::newRow("a folder now") << "dir" << true << -1 << QByteArray() << QByteArray();
    }
    void saveAfterAPeerChange() {
        QFETCH(QString, peer);
        QFETCH(bool, recreate);
        QFETCH(int, outcome);
        QFETCH(QByteArray, file);
        QFETCH(QByteArray, copy);
        TempRoot root;
        root.write("notes/a/meta.json", "{}");
        root.write("notes/a/n.note", "listed");
        root.write("notes/a/n.note.meta.json", R"({"starred": true, "createdAt": "2026-01-01T08:09:10.000"})");
        const NoteEntry entry = entryFor(root.path(), "notes/a/n.note");
        // The track starts from the version that was listed and has no copy yet. Later saves
        // update it, so it has to be the same object throughout the test.
        NoteSaveTrack track{NoteFileVersion::of(entry.content), {}};
        // Without the wait a peer's write could carry the same time stamp as the listed file, and
        // the edit of the same size would be hard to tell from no edit.
        QVERIFY(test::waitForLaterFileStamp({root.file("notes/a/n.note")}));  // a later stamp for a peer's write
        if (peer == "edit") {
            root.write("notes/a/n.note", "peer's edit");
        } else if (peer == "same size") {
            root.write("notes/a/n.note", "LISTED");
        } else if (peer == "delete") {
            QVERIFY(QFile::remove(root.file("notes/a/n.note")));
        } else if (peer == "folder") {
            QVERIFY(QDir(root.file("notes/a")).removeRecursively());
        } else if (peer == "dir") {
            QVERIFY(QFile::remove(root.file("notes/a/n.note")));
            QVERIFY(QDir().mkpath(root.file("notes/a/n.note")));
        }
        // Keeps -1 if the save throws, which is the result expected when a folder now lies at the
        // path.
        int got = -1;
        try {
            got = int(NotesModuleStorage::saveNoteContent(root.path(), entry, "mine", track, recreate));
        } catch (const StorageError&) {
        }
        QCOMPARE(got, outcome);
        // Asks for a regular file before reading, because in the dir row the path exists but holds
        // a folder. That row, like a missing file, then yields an empty array.
        QCOMPARE(root.exists("notes/a/n.note") && QFileInfo(root.file("notes/a/n.note")).isFile() ? root.read("notes/a/n.note")
                                                                                                   : QByteArray(),
                 file);
        const QString copyFile = peer == "folder" ? "notes/n (冲突副本).note" : "notes/a/n (冲突副本).note";
        QCOMPARE(root.exists(copyFile) ? root.read(copyFile) : QByteArray(), copy);
        if (copy.isEmpty()) {
            return;
        }
        // The copy is a note of its own, listed beside the kept file; the next save of the same
        // edit goes to it and nowhere else.
        QCOMPARE(track.copyId, copyFile);
        // Having its own side file makes the copy a note in its own right and not just a stray
        // file.
        QVERIFY(root.exists(copyFile + ".meta.json"));
        // The entry still names the original note; it is the copyId in the track that leads this
        // save to the copy. Without it a second copy would appear or the peer's file would be at
        // risk.
        QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "mine, later", track, recreate),
                 NoteSaveOutcome::keptAsCopy);
        QCOMPARE(root.read(copyFile), QByteArray("mine, later"));
        QCOMPARE(root.exists("notes/a/n.note") ? root.read("notes/a/n.note") : QByteArray(), file);
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // With the folder gone the copy is the single note left. In the other rows that reach this
        // point the kept file and the copy are both listed, and a third note would mean another
        // copy was made.
        QCOMPARE(snapshot.notes.size(), peer == "folder" ? 1 : 2);
    }

    // Saves in a row compare against what the one before wrote, a text file's own line breaks
    // included; a peer's edit between two of them is found.
    void savesInARowKnowWhatTheyWrote() {
        TempRoot root;
        root.write("notes/t.txt", "a\r\nb\r\n");
        const NoteEntry entry = entryFor(root.path(), "notes/t.txt");
        NoteSaveTrack track{NoteFileVersion::of(entry.content), {}};
        QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "a\nb\nc\n", track, true), NoteSaveOutcome::written);
        // The first save was handed a\nb\nc\n but stored \r\n. If the track remembered the text as
        // handed over instead of the bytes stored, this save would take the program's own file for
        // a peer's edit.
        QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "a\nb\nc\nd", track, true), NoteSaveOutcome::written);
        QCOMPARE(root.read("notes/t.txt"), QByteArray("a\r\nb\r\nc\r\nd"));
        // No wait for a later stamp is needed here, as the length changes too: the last save left
        // 10 bytes and the peer's text has 6.
        root.write("notes/t.txt", "peer\r\n");
        QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "a\nb\nc\nde", track, true),
                 NoteSaveOutcome::keptAsCopy);
        QCOMPARE(root.read("notes/t.txt"), QByteArray("peer\r\n"));
        // The copy keeps the note's line breaks as well, although the typed text has \n, and the
        // name gets its addition before the ending .txt.
        QCOMPARE(root.read("notes/t (冲突副本).txt"), QByteArray("a\r\nb\r\nc\r\nde"));
        // Later text follows the track to the existing copy, and its new last break is turned into
        // \r\n like the others.
        QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "a\nb\nc\ndef\n", track, true),
                 NoteSaveOutcome::keptAsCopy);
        QCOMPARE(root.read("notes/t (冲突副本).txt"), QByteArray("a\r\nb\r\nc\r\ndef\r\n"));
        QCOMPARE(root.read("notes/t.txt"), QByteArray("peer\r\n"));
    }

    // The check of an open note with nothing to save: a file only read and changed since is
    // just reported; what the program saved and another program replaced goes to the copy, which
    // later saves of the same track follow; an untouched or vanished file is left alone.
    void checkingAnOpenNoteOnDisk_data() {
        // The column saved tells whether the program wrote the file itself before the peer acted.
        // That decides whether a replacement is just reported or the program's own text has to be
        // kept in a copy.
        QTest::addColumn<bool>("saved");
        QTest::addColumn<QString>("peer");
        QTest::addColumn<int>("outcome");
        QTest::newRow("read, untouched") << false << "" << int(NoteSaveOutcome::unchanged);
        QTest::newRow("read, replaced") << false << "replace" << int(NoteSaveOutcome::changedOnDisk);
        QTest::newRow("read, gone") << false << "delete" << int(NoteSaveOutcome::unchanged);
        QTest::newRow("saved, untouched") << true << "" << int(NoteSaveOutcome::unchanged);
        // The peer writes the same bytes at a later time. The new stamp alone must not count as a
        // change, or needless copies would appear.
        QTest::newRow("saved, same bytes written again") << true << "same" << int(NoteSaveOutcome::unchanged);
        QTest::newRow("saved, replaced") << true << "replace" << int(NoteSaveOutcome::replacedKeptAsCopy);
    }
    void checkingAnOpenNoteOnDisk() {
        QFETCH(bool, saved);
        QFETCH(QString, peer);
        QFETCH(int, outcome);
        TempRoot root;
        root.write("notes/n.note", "listed");
        const NoteEntry entry = entryFor(root.path(), "notes/n.note");
        NoteSaveTrack track{NoteFileVersion::of(entry.content), {}};
        if (saved) {
            QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "mine", track, false),
                     NoteSaveOutcome::written);
        }
        QVERIFY(test::waitForLaterFileStamp({root.file("notes/n.note")}));  // a later stamp for a peer's write
        const QByteArray before = root.read("notes/n.note");
        if (peer == "replace") {
            root.write("notes/n.peer", "peer's text");
            // The system's rename puts the new file in place of the old one in a single step, as
            // programs that save through a temporary file do. QFile::rename would refuse because
            // the target exists.
            QVERIFY(::rename(QFile::encodeName(root.file("notes/n.peer")).constData(),
                             QFile::encodeName(root.file("notes/n.note")).constData()) == 0);
        } else if (peer == "same") {
            root.write("notes/n.note", before);
        } else if (peer == "delete") {
            QVERIFY(QFile::remove(root.file("notes/n.note")));
        }
        // The check is handed no text to save, and by now the note's path holds the peer's text.
        // The copy must nevertheless contain mine, so it depends on what the earlier save left
        // behind.
        QCOMPARE(int(NotesModuleStorage::checkNoteOnDisk(root.path(), entry, track)), outcome);
        if (peer == "replace") {
            QCOMPARE(root.read("notes/n.note"), QByteArray("peer's text"));
        }
        const bool copied = outcome == int(NoteSaveOutcome::replacedKeptAsCopy);
        QCOMPARE(root.exists("notes/n (冲突副本).note"), copied);
        // The track names a copy exactly when one was made. A stray copyId would send later saves
        // to a file that doesn't exist.
        QCOMPARE(track.copyId.isEmpty(), !copied);
        if (copied) {
            QCOMPARE(root.read("notes/n (冲突副本).note"), QByteArray("mine"));
            // The entry still points at the original path, yet the save has to go to the copy,
            // leaving the peer's text alone.
            QCOMPARE(NotesModuleStorage::saveNoteContent(root.path(), entry, "mine, later", track, false),
                     NoteSaveOutcome::keptAsCopy);
            QCOMPARE(root.read("notes/n (冲突副本).note"), QByteArray("mine, later"));
            QCOMPARE(root.read("notes/n.note"), QByteArray("peer's text"));
        }
    }

    // Bytes that are not UTF-8 were shown as replacement characters: a save never writes that
    // back over them.
    void textThatIsNotUtf8IsNeverRewritten_data() {
        QTest::addColumn<QString>("file");
        QTest::newRow("text file") << "notes/latin1.txt";
        QTest::newRow("note") << "notes/latin1.note";
    }
    void textThatIsNotUtf8IsNeverRewritten() {
        QFETCH(QString, file);
        TempRoot root;
        // E9 and E8 are accented letters in Latin-1, but followed by a blank or an m they are no
        // valid UTF-8.
        const QByteArray bytes("caf\xe9 cr\xe8me\n");
        root.write(file, bytes);
        const NoteEntry entry = entryFor(root.path(), file);
        const QString shown = entry.content.toString();
        // Makes sure the row really shows replacement characters. Writing the shown text back
        // would turn the two original bytes into them for good, which is why the save below has to
        // throw.
        QVERIFY(shown.contains(QChar::ReplacementCharacter));
        QVERIFY_THROWS_EXCEPTION(StorageError, NotesModuleStorage::writeNoteContent(root.path(), entry, shown + "x"));
        QCOMPARE(root.read(file), bytes);
    }

    // A rename never re-encodes a note it cannot read whole: its bytes stay as they are, and so
    // does the name of the assets folder its references point at, so its images still show and
    // no clean-up takes them for unreferenced. A kill at any step, then the repair at load,
    // leaves the same.
    void renameLeavesANoteItCannotRewriteAlone_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("not UTF-8")
            << QByteArray("{\"blocks\":[{\"path\":\"Old.note.assets/p.png\",\"caption\":\"caf\xe9\"}]}");
        // The text mentions the assets folder but is no JSON, so a rename can't rewrite the
        // reference and has to keep the folder under its old name.
        QTest::newRow("not JSON") << QByteArray("see Old.note.assets/p.png, {unfinished");
    }
    void renameLeavesANoteItCannotRewriteAlone() {
        QFETCH(QByteArray, bytes);
        // Drives the rename again and again, with the kill one step later each time, until a pass
        // runs to its end. Each pass builds a fresh root, since a killed one leaves its files half
        // moved.
        vantory::test::KillSteps steps;
        while (steps.next()) {
            TempRoot root;
            root.write("notes/f/Old.note", bytes);
            root.write("notes/f/Old.note.meta.json", R"({"starred": true})");
            root.write("notes/f/Old.note.assets/p.png", "P");
            const NoteEntry entry = entryFor(root.path(), "notes/f/Old.note");
            const bool killed = steps.kill([&] { NotesModuleStorage::renameNote(root.path(), entry, "New"); });
            // Runs before the notes are read, as it would at the next start. Without it a kill
            // between two moves could leave the note and its side file under different names.
            NotesModuleStorage::repairInterruptedMoves(root.path());
            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            // One note, under the old or the new name: the kill may neither lose it nor leave it
            // twice.
            QCOMPARE(snapshot.notes.size(), 1);
            QCOMPARE(root.read(snapshot.notes[0].id), bytes);
            // Both clean-ups run on the result, because the folder no longer matches the note's
            // name and might be taken for unused by either.
            NotesModuleStorage::cleanupUnreferencedAssets(root.path(), snapshot);
            NotesModuleStorage::cleanupNoteAssets(root.path(), snapshot, snapshot.notes[0].id);
            QCOMPARE(root.read("notes/f/Old.note.assets/p.png"), QByteArray("P"));
            if (!killed) {
                QCOMPARE(snapshot.notes[0].id, QStringLiteral("notes/f/New.note"));
                QVERIFY(snapshot.notes[0].starred);
                break;
            }
        }
        // The step count proves that at least one pass was really killed. If the rename offered no
        // point to stop at, the loop would end at once and have tested nothing.
        QVERIFY(steps.finished() && steps.step() > 1);
    }

    // A kill at any step of a save leaves the note's file whole: a listed entry, and the entry
    // read again after the kill, give either the old or the new text, never a part or nothing,
    // and the time that goes with that text.
    void killInASaveLeavesAWholeText_data() {
        QTest::addColumn<QByteArray>("side");
        QTest::newRow("side file with a time") << QByteArray(
            R"({"starred": true, "createdAt": "2026-01-01T08:09:10.000", "updatedAt": "2026-02-02T09:10:11.000"})");
        QTest::newRow("side file without one")
            << QByteArray(R"({"starred": true, "createdAt": "2026-01-01T08:09:10.000"})");
    }
    void killInASaveLeavesAWholeText() {
        QFETCH(QByteArray, side);
        Clock::setFixedNowMicros(localMicros(2026, 3, 21, 14, 34));
        // Both texts run to thousands of bytes and have different lengths and words, so a cut or
        // mixed file can't pass for either of them.
        const QString before = QStringLiteral(u"旧的文字 ").repeated(200);
        const QString after = QStringLiteral(u"new text 新的 ").repeated(300);
        QString afterTime;
        {
            // A run without a kill first finds out which updatedAt belongs to the new text. The
            // clock is fixed, so the passes below must arrive at the same value.
            TempRoot root;
            root.write("notes/n.note", before.toUtf8());
            root.write("notes/n.note.meta.json", side);
            NotesModuleStorage::writeNoteContent(root.path(), entryFor(root.path(), "notes/n.note"), after);
            // value(0) gives an empty entry instead of stopping the program if no note was read.
            afterTime = NotesModuleStorage::read(root.path()).notes.value(0).updatedAt;
        }
        vantory::test::KillSteps steps;
        while (steps.next()) {
            const int step = steps.step();
            TempRoot root;
            root.write("notes/n.note", before.toUtf8());
            root.write("notes/n.note.meta.json", side);
            const NoteEntry listed = entryFor(root.path(), "notes/n.note");
            // The old and the new time have to differ, or the comparison of updatedAt further down
            // could not tell which text it goes with.
            QVERIFY(listed.updatedAt != afterTime);
            const bool killed = steps.kill([&] { NotesModuleStorage::writeNoteContent(root.path(), listed, after); });
            // Asked for after the kill, through an entry listed before it. An open program in that
            // position must still get a whole text, whichever of the two it is.
            const QString text = listed.content.toString();
            QVERIFY2(text == before || text == after, qPrintable(QStringLiteral("step %1").arg(step)));
            const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
            QCOMPARE(snapshot.notes.size(), 1);
            QCOMPARE(snapshot.notes[0].content.toString(), text);
            // The time has to match the text found: new words with the old time, or the reverse,
            // would mean that the note and its side file came apart.
            QCOMPARE(snapshot.notes[0].updatedAt, text == before ? listed.updatedAt : afterTime);
            QVERIFY(snapshot.notes[0].starred);
            if (!killed) {
                QCOMPARE(text, after);
                break;
            }
        }
        QVERIFY(steps.finished() && steps.step() > 1);
    }

    // A rename follows references under any key, so the clean-up after it keeps the file.
    void renameRewritesEveryReference() {
        TempRoot root;
        // One reference sits deep under data and attachment, the other under src in a block kind
        // the program may not know. The second uses a backslash, which the JSON writes doubled.
        root.write("notes/Old.note",
                   R"({"schemaVersion":1,"blocks":[{"id":"i","type":"image","data":{"attachment":{"path":"Old.note.assets/a.png"}}},{"id":"d","type":"diagram","src":"Old.note.assets\\b.png"}]})");
        root.write("notes/Old.note.assets/a.png", "A");
        root.write("notes/Old.note.assets/b.png", "B");
        const QString id = NotesModuleStorage::renameNote(root.path(), entryFor(root.path(), "notes/Old.note"), "New");
        const QByteArray renamed = root.read("notes/New.note");
        QVERIFY(renamed.contains("\"New.note.assets/a.png\""));
        // The rewritten reference has a forward slash although the old one had a backslash, so it
        // is put into the common form and not merely patched at the front.
        QVERIFY(renamed.contains("\"New.note.assets/b.png\""));
        QVERIFY(!renamed.contains("Old.note.assets"));
        NotesModuleStorage::cleanupUnreferencedAssets(root.path(), NotesModuleStorage::read(root.path()));
        QCOMPARE(id, QStringLiteral("notes/New.note"));
        QVERIFY(root.exists("notes/New.note.assets/a.png"));
        QVERIFY(root.exists("notes/New.note.assets/b.png"));
    }

    // The clean-up never reaches through a link.
    void cleanupLeavesLinkedFoldersAlone() {
        TempRoot root;
        root.write("outside/keep.png", "K");
        root.write("notes/n.note.assets/a.png", "A");
        QVERIFY(QFile::link(root.file("outside"), root.file("notes/n.note.assets/linked")));
        // The text names nothing, so everything in the folder is free to go. The link and the
        // files behind it must still stay, which also keeps the assets folder itself.
        NotesModuleStorage::cleanupNoteAssetsForContent(root.file("notes/n.note"), R"({"blocks":[]})");
        QCOMPARE(root.read("outside/keep.png"), QByteArray("K"));
        QVERIFY(QFileInfo(root.file("notes/n.note.assets/linked")).isSymLink());
    }

    // Each import returns the path to put into the note, relative to the note's folder. A name in
    // use gets " 2" before its ending, so an image imported earlier isn't overwritten.
    void importsGetFreeNames() {
        TempRoot root;
        root.write("notes/n.note", "{}");
        root.write("src/photo.png", "P");
        const NoteEntry entry = entryFor(root.path(), "notes/n.note");
        QCOMPARE(NotesModuleStorage::importFileIntoNote(root.path(), entry, root.file("src/photo.png")),
                 QStringLiteral("n.note.assets/photo.png"));
        QCOMPARE(NotesModuleStorage::importFileIntoNote(root.path(), entry, root.file("src/photo.png")),
                 QStringLiteral("n.note.assets/photo 2.png"));
        QCOMPARE(root.read("notes/n.note.assets/photo 2.png"), QByteArray("P"));
        // A source that doesn't exist raises no error: the given path comes back unchanged, and no
        // name in the assets folder is handed out.
        QCOMPARE(NotesModuleStorage::importFileIntoNote(root.path(), entry, root.file("src/missing.png")),
                 root.file("src/missing.png"));

        // The name uses milliseconds, so 1'774'000'000'123'456 µs is cut to 1774000000123. The
        // clock stands still, so the second paste gets the same name and needs the added 2.
        Clock::setFixedNowMicros(1'774'000'000'123'456);
        QCOMPARE(NotesModuleStorage::importClipboardImageIntoNote(root.path(), entry, "PNG"),
                 QStringLiteral("n.note.assets/pasted-image-1774000000123.png"));
        QCOMPARE(NotesModuleStorage::importClipboardImageIntoNote(root.path(), entry, "PNG"),
                 QStringLiteral("n.note.assets/pasted-image-1774000000123 2.png"));
    }

    // Only a note of the live tree takes files: a trashed note (shown read-only) or an id
    // outside the notes folder gets no stray copy beside it.
    void importsRefuseNotesOutsideTheLiveTree_data() {
        QTest::addColumn<QString>("noteId");
        QTest::newRow("trashed note") << "notes/.trash/n.note";
        QTest::newRow("outside the notes folder") << "other/n.note";
        // Begins with notes/ but leads out again, so looking at the start of the id isn't enough.
        // Cleaned up it is other/n.note, which is where the test puts the file.
        QTest::newRow("climbing out") << "notes/../other/n.note";
        QTest::newRow("no folder at all") << "n.note";
    }
    void importsRefuseNotesOutsideTheLiveTree() {
        QFETCH(QString, noteId);
        TempRoot root;
        // The notes folder and the note's file both exist, so the imports are refused because of
        // where the note lies and not because something is missing.
        QVERIFY(QDir().mkpath(root.file("notes")));
        root.write(QDir::cleanPath(noteId), R"({"blocks":[]})");
        root.write("src/photo.png", "P");
        NoteEntry entry;
        entry.id = noteId;
        entry.kind = NoteEntryKind::nativeNote;
        // Both ways of importing are held as functions, so that the same expectations apply to
        // files and to clipboard images.
        const QList<std::function<void()>> imports = {
            [&] { NotesModuleStorage::importFileIntoNote(root.path(), entry, root.file("src/photo.png")); },
            [&] { NotesModuleStorage::importClipboardImageIntoNote(root.path(), entry, "PNG"); },
        };
        for (const auto& import : imports) {
            QVERIFY_THROWS_EXCEPTION(StorageError, import());
        }
        // The refusal has to come before anything is created: not even an empty assets folder may
        // appear beside the note.
        QVERIFY(!root.exists(QDir::cleanPath(noteId) + ".assets"));
        QCOMPARE(root.read("src/photo.png"), QByteArray("P"));
    }

    // Names the reader hides or treats specially become names it lists.
    void hostileFolderNames_data() {
        // A name that starts with a dot, or is meta.json, gets an underscore in front; a reserved
        // ending gets one behind. The changed name no longer matches the pattern the reader treats
        // specially.
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("id");
        QTest::newRow("trash") << ".trash" << "notes/_.trash";
        QTest::newRow("temp ending") << "x.tmp" << "notes/x.tmp_";
        QTest::newRow("folder meta") << "meta.json" << "notes/_meta.json";
        QTest::newRow("assets ending") << "a.note.assets" << "notes/a.note.assets_";
        QTest::newRow("trash record ending") << "a.trashmeta.json" << "notes/a.trashmeta.json_";
        QTest::newRow("icon ending") << "a.icon.png" << "notes/a.icon.png_";
        QTest::newRow("dots only") << ".." << "notes/untitled";
        // The slashes become underscores first, giving .._.._etc. That still starts with a dot, so
        // one more goes in front: _.._.._etc, a single folder directly in notes.
        QTest::newRow("path") << "../../etc" << "notes/_.._.._etc";
        QTest::newRow("bare dot name") << ".DS_Store" << "notes/_.DS_Store";
        // A file, not a folder, holds this name. It occupies the path all the same, so the new
        // folder gets the added 2.
        QTest::newRow("file of that name") << "项目" << "notes/项目 2";
    }
    void hostileFolderNames() {
        QFETCH(QString, name);
        QFETCH(QString, id);
        TempRoot root;
        root.write("notes/项目", "a file");
        const QString created = NotesModuleStorage::createFolder(root.path(), name);
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QStringList ids;
        for (const NoteFolder& folder : snapshot.folders) {
            ids.append(folder.id);
        }
        QCOMPARE(created, id);
        // Compares the full list, so the new folder must be found by the reader under the very id
        // that was returned, with no second folder created on the way.
        QCOMPARE(ids, QStringList{id});
        QVERIFY(root.exists(id + "/meta.json"));
        // A folder asked for as .trash must not be listed as something thrown away.
        QVERIFY(snapshot.trashFolders.isEmpty());
    }
};

// Supplies a main function with a core application and no window system. The .moc file is included
// below because the class with Q_OBJECT is declared in a source file, not in a header.
QTEST_GUILESS_MAIN(TestNotesStorageWrite)
#include "test_notes_storage_write.moc"
