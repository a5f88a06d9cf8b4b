/*
 * Builds small notes trees on disk, runs NotesModuleStorage::read on them and compares the
 * returned NotesSnapshot, and at times the files themselves, with exact expectations. The helpers
 * before the test class prepare or inspect such trees: one acts as a second program editing a
 * listed note, another reduces a whole tree to bytes that can be compared. Tests whose results
 * contain the current time fix the shared Clock before they read, and cleanup resets it. An empty
 * notes folder gets seeded with sample content, so tests about other matters put at least one
 * visible file in first.
 */
#include "core/support/clock.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/notes_test_support.h"
#include "support/temp_root.h"

#include <QCryptographicHash>
#include <QDirIterator>
#include <QtTest>

#include <unistd.h>
#include <utime.h>

using namespace vantory;
using namespace vantory;
using vantory::test::TempRoot;
using vantory::test::entryFor;
using vantory::test::localMicros;
using vantory::test::useMemoryTempDir;

namespace {

// Sets a file's modification time, so times read from the file are known.
void setModified(const QString& path, int y, int mo, int d, int h, int mi) {
    // Whole seconds only, since utime takes no finer time; the division drops the microseconds.
    const time_t seconds = time_t(localMicros(y, mo, d, h, mi) / 1'000'000);
    struct utimbuf times {seconds, seconds};
    // QVERIFY in a helper returns from the helper alone: the failure is recorded, but the calling
    // test goes on.
    QVERIFY(::utime(QFile::encodeName(path).constData(), &times) == 0);
}

// The result points into the given list and is valid only as long as that list lives. Null means
// the id is not listed, which several tests check for.
const NoteEntry* findEntry(const QList<NoteEntry>& list, const QString& id) {
    for (const NoteEntry& entry : list) {
        if (entry.id == id) {
            return &entry;
        }
    }
    return nullptr;
}

// Keeps the order of the list, so comparing the result checks the sorting as well as the members.
QStringList folderIds(const QList<NoteFolder>& folders) {
    QStringList ids;
    for (const NoteFolder& folder : folders) {
        ids.append(folder.id);
    }
    return ids;
}

// What another program does to notes/n.note (which holds "old text").
enum class PeerStep { none, sameSizeInPlace, replacedByRename, grown, deleted, becameFolder, becameLink, unreadable };

// Expects notes/n.note to exist already, and for becameLink also outside.txt in the root. Each
// step changes the file in a way that a reader holding an older listing has to notice.
void peerStep(TempRoot& root, PeerStep step) {
    const QString file = root.file("notes/n.note");
    switch (step) {
    case PeerStep::none: break;
    case PeerStep::sameSizeInPlace: {
        // ReadWrite does not truncate, and "new text" has the same 8 bytes as "old text", so
        // neither the inode nor the size gives the edit away.
        QFile f(file);
        QVERIFY(f.open(QIODevice::ReadWrite));  // the same inode, the same size
        f.write("new text");
        f.close();
        // Set after close(), because a later flush would move the time again. The test lists the
        // file with 1 March 09:00, so 2 March makes a certain difference even when both writes
        // fall in the same instant.
        setModified(file, 2026, 3, 2, 9, 0);
        break;
    }
    case PeerStep::replacedByRename:
        // Written beside the note and then moved over it, the way many editors save: the path
        // stays, the file behind it is another one.
        root.write("notes/n.note.peer", "新的文字");
        // rename() replaces an existing target, whereas QFile::rename refuses when the new name is
        // taken.
        QVERIFY(::rename(QFile::encodeName(root.file("notes/n.note.peer")).constData(),
                         QFile::encodeName(file).constData()) == 0);
        break;
    case PeerStep::grown: {
        // The text is flushed when f goes out of scope at the end of this block, before the test
        // reads the file.
        QFile f(file);
        QVERIFY(f.open(QIODevice::Append));
        f.write(" and more");
        break;
    }
    case PeerStep::deleted: QVERIFY(QFile::remove(file)); break;
    case PeerStep::becameFolder:
        // The file has to go first, as a folder cannot be made under a name that is in use.
        QVERIFY(QFile::remove(file));
        QVERIFY(QDir().mkpath(file));
        break;
    case PeerStep::becameLink:
        QVERIFY(QFile::remove(file));
        // The link leads to a readable file, so a read that followed it would give "outside"
        // instead of nothing.
        QVERIFY(QFile::link(root.file("outside.txt"), file));
        break;
    // Leaves the owner write permission only, so opening for reading fails, except for root.
    case PeerStep::unreadable: QVERIFY(QFile::setPermissions(file, QFileDevice::WriteOwner)); break;
    }
}

// Every path below dir with its bytes and modification time.
QByteArray treeState(const QString& dir) {
    QStringList lines;
    // Hidden and System bring in dot files and entries the default filter leaves out, so a stray
    // helper file would show up as a difference.
    QDirIterator it(dir, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QFileInfo info(it.next());
        QString line = info.filePath() + QLatin1Char(' ') +
                       QString::number(info.lastModified().toMSecsSinceEpoch());
        // Folders contribute only path and time; files also get a hash of their bytes, which
        // catches a rewrite that restores the old time.
        if (info.isFile()) {
            QFile file(info.filePath());
            file.open(QIODevice::ReadOnly);
            line += QLatin1Char(' ') + QString::fromLatin1(QCryptographicHash::hash(file.readAll(),
                                                                                     QCryptographicHash::Sha256)
                                                                 .toHex());
        }
        lines.append(line);
    }
    // QDirIterator promises no order, so two walks over the same tree are comparable only after
    // sorting.
    lines.sort();
    return lines.join(QLatin1Char('\n')).toUtf8();
}

// The exact bytes expected of a seeded note, including the two-space indentation and the lack of a
// final newline. In this raw string \n is a backslash and an n, the JSON escape, not a line break.
const char* kMeetingDocument = R"({
  "format": "blocks_v1",
  "version": 1,
  "blocks": [
    {
      "id": "meeting-h1",
      "type": "heading",
      "level": 1,
      "text": "周会纪要模板"
    },
    {
      "id": "meeting-p1",
      "type": "paragraph",
      "delta": [
        {
          "insert": "时间：填写会议时间"
        },
        {
          "insert": "\n"
        }
      ]
    },
    {
      "id": "meeting-p2",
      "type": "paragraph",
      "delta": [
        {
          "insert": "参与人：填写参会成员"
        },
        {
          "insert": "\n"
        }
      ]
    },
    {
      "id": "meeting-p3",
      "type": "paragraph",
      "delta": [
        {
          "insert": "结论：记录本次会议确认的事项和风险"
        },
        {
          "insert": "\n"
        }
      ]
    },
    {
      "id": "meeting-p4",
      "type": "paragraph",
      "delta": [
        {
          "insert": "下一步：补充负责人、截止时间和后续动作"
        },
        {
          "insert": "\n"
        }
      ]
    }
  ]
})";

}  // namespace

// Tests that touch files make their own TempRoot, for each data row anew, so they neither depend
// on their order nor see each other's files.
class TestNotesStorageRead : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test, and so before any TempRoot is made.
    void initTestCase() { useMemoryTempDir(); }

    // Runs after each test and each data row, also when a failed check returned early, so a fixed
    // time does not reach the next one.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    // The read that finds nothing also writes the samples and returns them in the same snapshot.
    // Both sides are checked: the listed entries and the bytes on disk.
    void emptyRootIsSeededWithExactFiles() {
        TempRoot root;
        // The odd microseconds show that stored times keep six digits (14:34:00.123456) while the
        // listed labels stop at the minute. The clock is set before the read because the seeded
        // times are reckoned from it.
        Clock::setFixedNowMicros(localMicros(2026, 3, 21, 14, 34) + 123'456);
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());

        // This order follows the last part of each path by character code, not the full path: Qt
        // comes before the Chinese names, and a child such as notes/知识库/Qt can come before its
        // parent.
        QCOMPARE(folderIds(snapshot.folders),
                 (QStringList{"notes/知识库/Qt", "notes/会议记录", "notes/收集箱", "notes/项目/版本规划",
                              "notes/知识库", "notes/项目"}));
        QCOMPARE(snapshot.notes.size(), 4);
        // Newest first: the welcome note was updated now.
        QCOMPARE(snapshot.notes[0].id, QStringLiteral("notes/收集箱/欢迎使用.note"));
        QVERIFY(snapshot.notes[0].starred);
        // The sample is dated 18 minutes before the fixed 14:34.
        QCOMPARE(snapshot.notes[0].createdAt, QStringLiteral("2026-03-21 14:16"));
        QCOMPARE(snapshot.notes[0].updatedAt, QStringLiteral("2026-03-21 14:34"));
        QCOMPARE(snapshot.notes[3].id, QStringLiteral("notes/知识库/Qt/Qt 笔记结构说明.note"));
        QCOMPARE(snapshot.notes[3].folderId, QStringLiteral("notes/知识库/Qt"));

        QCOMPARE(root.read("notes/会议记录/周会纪要模板.note"), QByteArray(kMeetingDocument));
        QCOMPARE(root.read("notes/收集箱/欢迎使用.note.meta.json"),
                 QByteArray("{\n  \"starred\": true,\n  \"createdAt\": \"2026-03-21T14:16:00.123456\",\n"
                            "  \"updatedAt\": \"2026-03-21T14:34:00.123456\"\n}"));
        QCOMPARE(root.read("notes/项目/meta.json"), QByteArray("{\n  \"createdAt\": \"2026-03-21T14:34:00.123456\"\n}"));
        // Reckoned from the fixed time as well: created 27 hours before it (the day before, 11:34)
        // and updated 8 hours before it (06:34).
        QCOMPARE(root.read("notes/项目/版本规划/本周推进示例.note.meta.json"),
                 QByteArray("{\n  \"starred\": false,\n  \"createdAt\": \"2026-03-20T11:34:00.123456\",\n"
                            "  \"updatedAt\": \"2026-03-21T06:34:00.123456\"\n}"));
    }

    // Newest first across folders; notes of the same time by id.
    void notesAreNewestFirstThenById() {
        TempRoot root;
        // Every note gets the same createdAt, so only updatedAt, and then the id, can decide the
        // order.
        const auto note = [&root](const QString& id, const char* updatedAt) {
            root.write(id, "{}");
            root.write(id + QStringLiteral(".meta.json"),
                       QByteArray(R"({"createdAt": "2026-01-01T08:00:00.000", "updatedAt": ")") + updatedAt + "\"}");
        };
        note(QStringLiteral("notes/b/x.note"), "2026-02-01T08:00:00.000");
        note(QStringLiteral("notes/a/y.note"), "2026-02-01T08:00:00.000");
        note(QStringLiteral("notes/a/z.note"), "2026-03-01T08:00:00.000");
        note(QStringLiteral("notes/w.note"), "2026-01-15T08:00:00.000");
        note(QStringLiteral("notes/b/v.note"), "2026-02-01T08:00:00.000");
        QStringList ids;
        for (const NoteEntry& entry : NotesModuleStorage::read(root.path()).notes) {
            ids.append(entry.id);
        }
        // y, v and x share 1 February 08:00 and fall back to their full ids, so a/y comes before
        // b/v and b/x. The files were written in another order, which rules out an accidental pass
        // by creation order.
        QCOMPARE(ids, (QStringList{"notes/a/z.note", "notes/a/y.note", "notes/b/v.note", "notes/b/x.note",
                                   "notes/w.note"}));
    }

    void seedingDependsOnVisibleEntries_data() {
        QTest::addColumn<QStringList>("files");
        QTest::addColumn<bool>("seeded");
        // Helper files do not count as content, so this folder is still treated as empty and gets
        // the samples.
        QTest::newRow("only helper files") << QStringList{"notes/.DS_Store", "notes/meta.json"} << true;
        // A trash folder does count: a user who threw everything away must not get the samples
        // back.
        QTest::newRow("only a trash folder") << QStringList{"notes/.trash/x.bin"} << false;
        QTest::newRow("one text file") << QStringList{"notes/a.txt"} << false;
    }
    void seedingDependsOnVisibleEntries() {
        QFETCH(QStringList, files);
        QFETCH(bool, seeded);
        TempRoot root;
        for (const QString& file : files) {
            root.write(file, "x");
        }
        NotesModuleStorage::read(root.path());
        // The welcome note stands for the whole seeding; the exact files are checked in
        // emptyRootIsSeededWithExactFiles.
        QCOMPARE(root.exists("notes/收集箱/欢迎使用.note"), seeded);
    }

    void kindsTitlesAndHiddenNames_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("kind");  // -1: not listed
        QTest::addColumn<QString>("title");
        // Only the lower-case extension makes a native note; in capitals it is listed as a text
        // file, though the title still loses the extension.
        QTest::newRow("upper-case note extension") << "A.NOTE" << int(NoteEntryKind::textFile) << "A";
        QTest::newRow("pdf") << "report.PDF" << int(NoteEntryKind::binaryFile) << "report";
        QTest::newRow("no extension") << "Makefile" << int(NoteEntryKind::binaryFile) << "Makefile";
        // A dot at the very start begins no extension, so the title is the whole name rather than
        // empty.
        QTest::newRow("leading dot only") << ".env" << int(NoteEntryKind::binaryFile) << ".env";
        QTest::newRow("python source") << "tool.py" << int(NoteEntryKind::textFile) << "tool";
        QTest::newRow("native") << "plan.note" << int(NoteEntryKind::nativeNote) << "plan";
        // The suffixes of helper files are matched whatever their case.
        QTest::newRow("icon") << "photo.ICON.PNG" << -1 << "";
        QTest::newRow("temp") << "draft.md.tmp" << -1 << "";
        // Left out by its name alone: no x.json exists beside it here.
        QTest::newRow("side file") << "x.json.meta.json" << -1 << "";
        QTest::newRow("trash record") << "x.trashmeta.json" << -1 << "";
        QTest::newRow("finder file") << ".DS_Store" << -1 << "";
        QTest::newRow("assets file name") << "deep/y.note.assets/inner.txt" << -1 << "";
    }
    void kindsTitlesAndHiddenNames() {
        QFETCH(QString, name);
        QFETCH(int, kind);
        QFETCH(QString, title);
        TempRoot root;
        // A visible neighbour keeps the tree from being seeded when the name under test is one
        // that is not listed.
        root.write("notes/keep.txt", "k");
        root.write("notes/" + name, "body");
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        const NoteEntry* entry = findEntry(snapshot.notes, "notes/" + name);
        if (kind < 0) {
            QVERIFY(!entry);
            // Matters for the assets row: besides the file inside it, the folder itself must stay
            // out of the list.
            QVERIFY(!folderIds(snapshot.folders).contains("notes/deep/y.note.assets"));
            return;
        }
        QVERIFY(entry);
        QCOMPARE(int(entry->kind), kind);
        QCOMPARE(entry->title, title);
        // Binary files are listed without text, although this one holds "body" on disk.
        QCOMPARE(entry->content.toString(), kind == int(NoteEntryKind::binaryFile) ? QString() : QStringLiteral("body"));
    }

    void sideFileTimesAndFailures_data() {
        QTest::addColumn<QByteArray>("side");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<QString>("createdAt");
        QTest::addColumn<QString>("updatedAt");
        // The same moment the test sets on the note file, so this label in a row means the time
        // fell back to the file's own.
        const QString mtime = QStringLiteral("2026-01-02 03:04");
        QTest::newRow("own form") << QByteArray(R"({"starred": true, "createdAt": "2026-03-21T14:34:00.000",)"
                                                R"( "updatedAt": "2026-03-22T08:00:00.250017"})")
                                  << true << "2026-03-21 14:34" << "2026-03-22 08:00";
        // Each missing time falls back separately: createdAt is taken from the side file while
        // updatedAt comes from the note file.
        QTest::newRow("blank and no seconds") << QByteArray(R"({"createdAt": "2026-03-21 14:34"})") << false
                                              << "2026-03-21 14:34" << mtime;
        // 14:34 at +08:00 is 06:34 in UTC, and it is shown so whatever the local zone of the
        // machine.
        QTest::newRow("zone shown as UTC") << QByteArray(R"({"updatedAt": "2026-03-21T14:34:00+08:00"})") << false
                                           << mtime << "2026-03-21 06:34";
        // One unreadable value discards the whole side file: starred is true in it, yet the note
        // is listed unstarred.
        QTest::newRow("word for a date") << QByteArray(R"({"starred": true, "createdAt": "yesterday"})") << false
                                         << mtime << mtime;
        QTest::newRow("wrong kind") << QByteArray(R"({"starred": "yes"})") << false << mtime << mtime;
        QTest::newRow("not json") << QByteArray("{oops") << false << mtime << mtime;
        // A null array tells the test to write no side file at all, which is not the same as
        // writing an empty one.
        QTest::newRow("missing") << QByteArray() << false << mtime << mtime;
    }
    void sideFileTimesAndFailures() {
        QFETCH(QByteArray, side);
        QFETCH(bool, starred);
        QFETCH(QString, createdAt);
        QFETCH(QString, updatedAt);
        TempRoot root;
        root.write("notes/n.note", "{}");
        setModified(root.file("notes/n.note"), 2026, 1, 2, 3, 4);
        if (!side.isNull()) {
            root.write("notes/n.note.meta.json", side);
        }
        const NoteEntry* entry = findEntry(NotesModuleStorage::read(root.path()).notes, "notes/n.note");
        QVERIFY(entry);
        QCOMPARE(entry->starred, starred);
        QCOMPARE(entry->createdAt, createdAt);
        QCOMPARE(entry->updatedAt, updatedAt);
    }

    // Text that is no date gives the current time, so "soon" yields the fixed 2030 label and not
    // an empty one.
    void storedDateTimes() {
        Clock::setFixedNowMicros(localMicros(2030, 5, 6, 7, 8));
        const auto label = [](const char* text) {
            return formatTaskTimestamp(NotesModuleStorage::parseStoredDateTime(QString::fromUtf8(text)));
        };
        QCOMPARE(label("2026-03-21 14:34"), QStringLiteral("2026-03-21 14:34"));
        QCOMPARE(label("2026-03-21T14:34:00.000"), QStringLiteral("2026-03-21 14:34"));
        QCOMPARE(label("soon"), QStringLiteral("2030-05-06 07:08"));
    }

    // An entry counts as trashed only with a record, kept in its own trashmeta file, in the note's
    // side file or in the folder's meta.json. bare.txt has none, and the meta.json of dir holds
    // just a creation time, so both are left out.
    void trashListsOnlyRecordedEntries() {
        TempRoot root;
        Clock::setFixedNowMicros(localMicros(2030, 5, 6, 7, 8));
        root.write("notes/live.txt", "l");
        root.write("notes/.trash/bare.txt", "no record");
        root.write("notes/.trash/kept.txt", "t");
        root.write("notes/.trash/kept.txt.trashmeta.json",
                   R"({"trashedAt": "2026-03-21T14:34:00.000", "originalRelativePath": "notes/kept.txt", "kind": "note"})");
        root.write("notes/.trash/n.note", "{}");
        root.write("notes/.trash/n.note.meta.json", R"({"starred": false, "trashedAt": "nonsense", "kind": "note"})");
        root.write("notes/.trash/dir/meta.json", R"({"createdAt": "2026-01-01T00:00:00.000"})");
        root.write("notes/.trash/dir2/meta.json", R"({"kind": "folder", "trashedAt": "2026-03-20 10:00"})");
        // Belongs to the trashed folder and is not listed as a trashed note of its own, hence the
        // count of two below.
        root.write("notes/.trash/dir2/inner.txt", "inside");
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());

        QCOMPARE(snapshot.trashNotes.size(), 2);
        // Newest first here too: the unreadable trashedAt becomes the fixed time in 2030, which
        // puts n.note ahead of the entry from 2026.
        QCOMPARE(snapshot.trashNotes[0].id, QStringLiteral("notes/.trash/n.note"));
        QCOMPARE(snapshot.trashNotes[0].trashedAt, QStringLiteral("2030-05-06 07:08"));  // unreadable: now
        QCOMPARE(snapshot.trashNotes[1].trashedAt, QStringLiteral("2026-03-21 14:34"));
        // Its folder is the notes root, where it came from, not the trash folder it lies in now.
        QCOMPARE(snapshot.trashNotes[1].folderId, kNotesRootId);
        QCOMPARE(folderIds(snapshot.trashFolders), QStringList{"notes/.trash/dir2"});
        QCOMPARE(snapshot.trashFolders[0].trashedAt, QStringLiteral("2026-03-20 10:00"));
        QVERIFY(!snapshot.trashFolders[0].parentId);
        // Just live.txt: nothing under .trash appears among the live notes.
        QCOMPARE(snapshot.notes.size(), 1);
    }

    void nestedFoldersAndOrder() {
        TempRoot root;
        root.write("notes/b/c/d/x.txt", "x");
        root.write("notes/a/meta.json", R"({"createdAt": "2026-03-21T14:34:00.000"})");
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QCOMPARE(folderIds(snapshot.folders), (QStringList{"notes/a", "notes/b", "notes/b/c", "notes/b/c/d"}));
        // A folder directly below notes has no parent id; deeper ones name their parent by its
        // full id, as notes/b/c/d does with notes/b/c.
        QVERIFY(!snapshot.folders[0].parentId);
        QCOMPARE(snapshot.folders[0].createdAt, QStringLiteral("2026-03-21 14:34"));
        QCOMPARE(snapshot.folders[3].parentId, std::optional<QString>("notes/b/c"));
        QCOMPARE(findEntry(snapshot.notes, "notes/b/c/d/x.txt")->folderId, QStringLiteral("notes/b/c/d"));
    }

    // One bad file costs only itself: the rest of the tree is read.
    void badFilesDoNotHideTheTree() {
        TempRoot root;
        // In UTF-8 the byte e9 must be followed by continuation bytes; here a space follows, so it
        // decodes to U+FFFD.
        root.write("notes/gbk.txt", QByteArray("caf\xe9 \xc4\xe3\xba\xc3"));
        root.write("notes/f/meta.json", R"({"createdAt": 17, "kind": ["x"]})");
        root.write("notes/f/ok.md", "fine");
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        const NoteEntry* gbk = findEntry(snapshot.notes, "notes/gbk.txt");
        QVERIFY(gbk);
        // Only the start is compared, since how many replacement characters the remaining bytes
        // give is up to the decoder.
        QVERIFY(gbk->content.toString().startsWith(QStringLiteral("caf\uFFFD")));
        QCOMPARE(folderIds(snapshot.folders), QStringList{"notes/f"});
        QVERIFY(!snapshot.folders[0].createdAt.isEmpty());
        QCOMPARE(findEntry(snapshot.notes, "notes/f/ok.md")->content.toString(), QStringLiteral("fine"));
        // The replacement happens in memory only; the original bytes must survive on disk.
        QCOMPARE(root.read("notes/gbk.txt"), QByteArray("caf\xe9 \xc4\xe3\xba\xc3"));
    }

    // Whatever form a file's text is kept in (left in the file, or held as its bytes or as a
    // string), readers get exactly the decoded text; a copy the program made of it, or the same
    // text as a string, compares equal.
    void fileTextsReadBack_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("keptAsBytes");
        // Bytes are kept where they are smaller: 26 in UTF-8 against 44 for the 22 UTF-16 units.
        QTest::newRow("markup and CJK") << QByteArray(R"({"insert":"需求 review"})")
                                        << QStringLiteral(u"{\"insert\":\"需求 review\"}") << true;
        // Four characters take 12 bytes in UTF-8 but 8 in UTF-16, so the string form is held.
        QTest::newRow("all CJK: smaller as UTF-16") << QByteArray("需求设计") << QStringLiteral(u"需求设计") << false;
        // The literal is split because \x80 would otherwise take the following b as another hex
        // digit. Size counts UTF-16 units, so this text has 5, not 7.
        QTest::newRow("four-byte characters") << QByteArray("a\xF0\x9F\x98\x80" "b\n") << QStringLiteral(u"a😀b\n")
                                              << true;
        // The bytes would be smaller here, but they no longer match the decoded text, which lacks
        // the mark, so the string is held.
        QTest::newRow("byte-order mark dropped") << QByteArray("\xEF\xBB\xBFhello") << QStringLiteral("hello") << false;
        QTest::newRow("not UTF-8") << QByteArray("caf\xe9!") << QStringLiteral(u"caf\uFFFD!") << false;
        // The length is given because a plain literal would end at the NUL.
        QTest::newRow("NUL inside") << QByteArray("a\0b", 3) << QStringView(u"a\0b", 3).toString() << true;
        QTest::newRow("empty") << QByteArray() << QString() << false;
    }
    void fileTextsReadBack() {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(bool, keptAsBytes);
        TempRoot root;
        root.write("notes/t.txt", bytes);
        // The same bytes under both extensions, so native notes and text files are held to the
        // same reading rules.
        root.write("notes/n.note", bytes);
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        const NoteText held = NoteText::fromFile(bytes, text);
        // Null bytes mean the text is held as a string.
        QCOMPARE(held.utf8Bytes().isNull(), !keptAsBytes);
        QVERIFY(!held.isInFile());
        for (const char* id : {"notes/t.txt", "notes/n.note"}) {
            const NoteEntry* entry = findEntry(snapshot.notes, id);
            QVERIFY2(entry, id);
            QVERIFY(entry->content.isInFile());
            QVERIFY(held == entry->content);
            QCOMPARE(held.toString(), text);
            QCOMPARE(held.size(), text.size());
            QCOMPARE(entry->content.toString(), text);
            QCOMPARE(entry->content.size(), text.size());
            QCOMPARE(entry->content.isEmpty(), text.isEmpty());
            QVERIFY(entry->content == text);
            QVERIFY(entry->content == NoteText(text));
            QVERIFY(NoteText(text) == entry->content);
            // The checks above would also pass if comparison always said yes; one extra character
            // must make the texts differ.
            QVERIFY(!(entry->content == NoteText(text + QLatin1Char('x'))));
            QVERIFY(!(entry->content == text + QLatin1Char('x')));
            // An entry whose text is replaced by an equal string stays equal as a whole, so the
            // form a text is kept in does not count as a change.
            QVERIFY(entry->copyWith({.content = text}) == *entry);
        }
    }

    // A listed note keeps no text of its own: each read takes the file as it is now, so another
    // program's edit is what a reader gets, never the text listed before. The listed version of
    // an edited file is gone, so it equals no text any more (a copy made from it, like the
    // search's, is made again) and differs from the entry read anew. A file that went or cannot
    // be read gives nothing, with the reason; a text the program holds for an edit stays its own.
    void textsAreReadFromTheirFiles_data() {
        QTest::addColumn<int>("step");
        QTest::addColumn<QString>("now");  // what a read gives; null: nothing
        QTest::newRow("untouched") << int(PeerStep::none) << QStringLiteral("old text");
        QTest::newRow("same size, in place") << int(PeerStep::sameSizeInPlace) << QStringLiteral("new text");
        QTest::newRow("replaced by a rename") << int(PeerStep::replacedByRename) << QStringLiteral(u"新的文字");
        QTest::newRow("grown") << int(PeerStep::grown) << QStringLiteral("old text and more");
        QTest::newRow("deleted") << int(PeerStep::deleted) << QString();
        QTest::newRow("a folder now") << int(PeerStep::becameFolder) << QString();
        QTest::newRow("a link now") << int(PeerStep::becameLink) << QString();
        // Root may read any file whatever its permissions, so the row would fail there.
        if (::geteuid() != 0) {
            QTest::newRow("unreadable") << int(PeerStep::unreadable) << QString();
        }
    }
    void textsAreReadFromTheirFiles() {
        QFETCH(int, step);
        QFETCH(QString, now);
        TempRoot root;
        root.write("notes/n.note", "old text");
        root.write("outside.txt", "outside");
        setModified(root.file("notes/n.note"), 2026, 3, 1, 9, 0);
        // Copied out in the same statement, because the snapshot it points into is gone at the end
        // of it.
        const NoteEntry listed = *findEntry(NotesModuleStorage::read(root.path()).notes, "notes/n.note");
        // Made before the other program acts: its text is held in memory, so no later change of
        // the file may reach it.
        const NoteEntry edited = listed.copyWith({.content = QStringLiteral("typed, not saved")});
        peerStep(root, PeerStep(step));

        QString error;
        const std::optional<QString> read = listed.content.read(&error);
        QCOMPARE(read.has_value(), !now.isNull());
        QCOMPARE(listed.content.toString(), now.isNull() ? QString() : now);
        // A failed read has to name the full path of the file in its reason.
        if (!read) {
            QVERIFY2(error.contains(root.file("notes/n.note")), qPrintable(error));
        }
        if (read) {
            QCOMPARE(*read, now);
        }
        QCOMPARE(edited.content.toString(), QStringLiteral("typed, not saved"));
        QCOMPARE(edited.content.read(), std::optional<QString>(QStringLiteral("typed, not saved")));

        const bool untouched = PeerStep(step) == PeerStep::none;
        QCOMPARE(listed.content == QStringLiteral("old text"), untouched);
        // Equal to itself even after the file changed or went, although by then it equals no text.
        QVERIFY(listed.content == listed.content);
        // In the same-size row the file does hold "new text" by now, yet the listed version must
        // not pass for it.
        QVERIFY(!(listed.content == NoteText(QStringLiteral("new text"))));
        if (now.isNull()) {
            return;
        }
        const NoteEntry fresh = entryFor(root.path(), "notes/n.note");
        QCOMPARE(fresh.content.toString(), now);
        // Listing the file anew gives an equal content only if nothing happened in between.
        QCOMPARE(fresh.content == listed.content, untouched);
        QVERIFY(fresh.content == now);
    }

    // Links are never followed: a loop back to an ancestor ends, outside files stay unseen.
    void linksAreSkipped_data() {
        QTest::addColumn<QString>("linkName");
        QTest::addColumn<QString>("target");  // relative to the data root, "" for the data root
        // Following this link would lead back to notes again and again, so the read returning at
        // all is part of the check.
        QTest::newRow("loop to the notes folder") << "notes/sub/loop" << "notes";
        QTest::newRow("folder outside") << "notes/out" << "outside";
        QTest::newRow("file outside") << "notes/secret.txt" << "outside/secret.txt";
        QTest::newRow("side file outside") << "notes/n.note.meta.json" << "outside/side.json";
    }
    void linksAreSkipped() {
        QFETCH(QString, linkName);
        QFETCH(QString, target);
        TempRoot root;
        root.write("notes/sub/a.txt", "a");
        root.write("notes/n.note", "{}");
        root.write("outside/secret.txt", "secret");
        root.write("outside/side.json", R"({"starred": true})");
        QVERIFY(QFile::link(root.file(target), root.file(linkName)));
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        for (const NoteEntry& entry : snapshot.notes) {
            // Compares texts as well as ids, because a followed folder link would list the file
            // under another id, notes/out/secret.txt.
            QVERIFY2(entry.content.toString() != QLatin1String("secret"), qPrintable(entry.id));
            QVERIFY(entry.id != linkName);
        }
        QVERIFY(!folderIds(snapshot.folders).contains(linkName));
        // The linked side file says starred, so a false here shows that it was not read.
        QVERIFY(!findEntry(snapshot.notes, "notes/n.note")->starred);
    }

    // Reading a tree changes nothing on disk.
    void lookingNeverWrites() {
        // Holds content that a reader might be tempted to repair or convert: wrongly typed and
        // unreadable dates, a native note of plain text, and bytes that are not UTF-8. As the tree
        // is not empty, no seeding is due.
        TempRoot root;
        root.write("notes/f/meta.json", R"({"createdAt": 17})");
        root.write("notes/f/legacy.note", "plain old text");
        root.write("notes/f/legacy.note.meta.json", R"({"starred": true, "createdAt": "x"})");
        root.write("notes/multi.note", R"({"format":"blocks_v1","version":1,"blocks":[{"type":"diagram"}]})");
        root.write("notes/bad.txt", QByteArray("\xff\xfe"));
        const QByteArray before = treeState(root.path());
        // Read twice, so that a write which comes only with a repeated read is caught too.
        NotesModuleStorage::read(root.path());
        NotesModuleStorage::read(root.path());
        QCOMPARE(treeState(root.path()), before);
    }
};

// Runs on a QCoreApplication, so the test needs no display.
QTEST_GUILESS_MAIN(TestNotesStorageRead)
#include "test_notes_storage_read.moc"
