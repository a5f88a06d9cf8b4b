/*
 * Tests the notes search: how folders and notes are ranked, how labels and snippets are made, and
 * whether a search object that is kept and reused still answers like a new one. Helpers build
 * snapshots in memory, and describe shortens results to rank and id. Tests that need real files
 * write them below a TempRoot and list them with NotesModuleStorage::read. Much of the checking is
 * by comparison: a kept NotesSearch runs several queries while notes change, and its rows must
 * equal those of a new NotesSearch over detached lists, or its snippets those of searchSnippet
 * over the whole body.
 */
#include "features/notes/domain/notes_search.h"
#include "features/notes/infrastructure/notes_storage.h"
#include "features/notes/notes_test_support.h"
#include "support/temp_root.h"

#include <QHash>
#include <QRandomGenerator>
#include <QtTest>

#include <optional>

using namespace vantory;
using namespace vantory;
using vantory::test::entryFor;
using vantory::test::useMemoryTempDir;
using vantory::test::TempRoot;

// Qt Test stores data columns by metatype: snippet_data has a column of optional strings and
// pathLabel_data one of QList<NoteFolder>, so both types are declared at file scope, ahead of the
// class that uses them.
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(vantory::NoteFolder)

namespace {

// Without a parentId the folder is a top one. The parent is not derived from the id, so a child
// must name it; this also lets pathLabel_data build a folder whose parent is absent and two
// folders that are each other's parent.
NoteFolder folder(const QString& id, const QString& name, const std::optional<QString>& parentId = std::nullopt) {
    NoteFolder out;
    out.id = id;
    out.name = name;
    out.parentId = parentId;
    return out;
}

// File name, extension and title are all derived from the id: "notes/其他/Readme.TXT" gives the file
// name "Readme.TXT", its last part, and the title is that name less as many characters as the
// extension has. The folderId is taken as given and not checked against the id, so callers must
// pass the two in agreement.
NoteEntry entry(const QString& id, const QString& folderId, NoteEntryKind kind, const QString& content) {
    NoteEntry out;
    out.id = id;
    out.folderId = folderId;
    out.fileName = id.section(QLatin1Char('/'), -1);
    out.extension = NotesModuleStorage::extensionOf(out.fileName);
    out.title = out.fileName.left(out.fileName.size() - out.extension.size());
    out.relativePath = id;
    out.kind = kind;
    out.content = content;
    return out;
}

// Gives the stored JSON of a native note with a fixed heading, 标题, and one paragraph. The heading
// is part of the searchable text, so a query for 标题 finds each note built here, and a snippet that
// reaches back to the start of the text begins with it.
QString nativeContent(const QString& text) {
    return NotesModuleStorage::seedDocumentJson(
        Json::array({NotesModuleStorage::headingBlock(QStringLiteral("h"), QStringLiteral("标题")),
                     NotesModuleStorage::paragraphBlock(QStringLiteral("p"), text)}));
}

// A small tree: 项目 / 版本规划, 归档 / 旧项目 / 附件, Alpha, ALPHA2, Zeta alpha, and notes in
// several of them, including one at the top of the notes folder.
NotesSnapshot sampleTree() {
    NotesSnapshot s;
    s.folders = {
        folder("notes/Alpha", "Alpha"),
        folder("notes/ALPHA2", "ALPHA2"),
        folder("notes/Zeta alpha", "Zeta alpha"),
        folder("notes/项目", "项目"),
        folder("notes/项目/版本规划", "版本规划", QStringLiteral("notes/项目")),
        folder("notes/归档", "归档"),
        folder("notes/归档/旧项目", "旧项目", QStringLiteral("notes/归档")),
        folder("notes/归档/旧项目/附件", "附件", QStringLiteral("notes/归档/旧项目")),
        folder("notes/其他", "其他"),
    };
    // Built apart from the list below because its title must be replaced after entry has derived
    // one. The query 周报 can then match neither file name, folder label nor body, which leaves the
    // title as the one way to find the note.
    NoteEntry titled = entry("notes/其他/weekly.md", "notes/其他", NoteEntryKind::textFile, "nothing here");
    titled.title = QStringLiteral("周报");  // a title that is not the file name's stem
    // Each note serves a certain rank or exclusion. 项目总结.md and 旧项目.txt match 项目 at the start and
    // in the middle of the name, 路线.note only through its folder. The picture carries text so that
    // a search for "secret" can show binary content is left out, and Readme.TXT has a double blank
    // and a CRLF for the snippet to collapse. Changing a name or body here shifts expected rows in
    // several tests.
    s.notes = {
        entry("notes/项目/版本规划/路线.note", "notes/项目/版本规划", NoteEntryKind::nativeNote,
              nativeContent("里程碑与排期")),
        entry("notes/随手记.note", kNotesRootId, NoteEntryKind::nativeNote, nativeContent("今天的想法")),
        entry("notes/其他/项目总结.md", "notes/其他", NoteEntryKind::textFile, "总结"),
        entry("notes/其他/旧项目.txt", "notes/其他", NoteEntryKind::textFile, ""),
        entry("notes/其他/Readme.TXT", "notes/其他", NoteEntryKind::textFile, "Hello  World\r\nsecond line"),
        entry("notes/其他/图片.png", "notes/其他", NoteEntryKind::binaryFile, "secret bytes"),
        titled,
    };
    return s;
}

// Turns each result into "rank id", such as "0 notes/项目", keeping the order of the list, so a
// single QCOMPARE checks which rows came back, how they rank and how they are sorted.
QStringList describe(const QList<NotesSearchResult>& results) {
    QStringList out;
    for (const NotesSearchResult& r : results) {
        out.append(QStringLiteral("%1 %2").arg(r.rank).arg(r.id));
    }
    return out;
}

// A text file holding `body`: the results' snippets, and those asked for afterwards, are what
// searchSnippet gives over the whole body.
void snippetsMatchSearchSnippet(NotesSearch& search, const QString& body, const QStringList& queries) {
    // The caller's search is reused with a new snapshot each time, but the note's id stays the
    // same. An answer taken from the body of an earlier call would therefore show up as a wrong
    // snippet.
    NotesSnapshot snapshot;
    snapshot.notes = {entry("notes/n.md", kNotesRootId, NoteEntryKind::textFile, body)};
    for (const QString& query : queries) {
        const QList<NotesSearchResult> results = search.noteResults(snapshot, query);
        // A query that is missing from the body gives no row, and then there is no snippet to
        // compare. The name "n.md" and the root label contain none of the queries the callers
        // pass, so a row here comes from the body.
        if (!results.isEmpty()) {
            // A failing QCOMPARE returns from this helper only, not from the test that called it.
            // Callers have to look at QTest::currentTestFailed() after each call, or they would
            // carry on with the next round.
            QCOMPARE(results.first().snippet, searchSnippet(body, query));
            QCOMPARE(search.snippet(QStringLiteral("notes/n.md"), query), results.first().snippet);
        }
    }
}

}  // namespace

// Qt Test runs each private slot as a test, and a slot with the suffix _data fills the table for
// the slot of the same name. QFETCH looks columns up by name and type, so a renamed column must be
// changed in both.
class TestNotesSearch : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this once, before the first test function, so what useMemoryTempDir sets up is
    // in place before a TempRoot is created.
    void initTestCase() { useMemoryTempDir(); }

    void folderResults_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Shows the four folder ranks in one query, after the blanks around it are dropped. 项目
        // starts its own name (0), 旧项目 contains it (1), the label "项目 / 版本规划" starts with it (2),
        // and "归档 / 旧项目 / 附件" has it further in (3). A folder is listed once, under its best rank:
        // 项目 also matches by label but appears only as 0.
        QTest::newRow("CJK with blanks: name, name contains, label starts, label contains")
            << "  项目 "
            << QStringList{"0 notes/项目", "1 notes/归档/旧项目", "2 notes/项目/版本规划", "3 notes/归档/旧项目/附件"};
        // Alpha and ALPHA2 share rank 0, so their names decide the order. In lower case "alpha"
        // comes before "alpha2"; compared as written, the capital L of ALPHA2 would sort ahead of
        // the small l and swap the two.
        QTest::newRow("case ignored, names compared in lower case")
            << "ALP" << QStringList{"0 notes/Alpha", "0 notes/ALPHA2", "1 notes/Zeta alpha"};
        // The query runs across the " / " between two folder names, so neither name holds it; only
        // the joined label "项目 / 版本规划" does, at its start, hence rank 2.
        QTest::newRow("label separator is searchable") << "项目 / 版" << QStringList{"2 notes/项目/版本规划"};
        QTest::newRow("no match") << "不存在" << QStringList{};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blank") << " \t " << QStringList{};
    }
    void folderResults() {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(folderSearchResults(sampleTree(), query)), expected);
    }

    void noteResults_data() {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Notes have ranks of their own: 0 when the file name starts with the query, 1 when it
        // contains it, 2 for the title, 3 for the folder's label and 4 for the body. Unlike
        // folders, a note gets 3 even where the label starts with the query, as "项目 / 版本规划" does
        // here for 路线.note.
        QTest::newRow("file name starts, contains, folder label")
            << "项目"
            << QStringList{"0 notes/其他/项目总结.md", "1 notes/其他/旧项目.txt", "3 notes/项目/版本规划/路线.note"};
        // A note at the top has no folder name, but it is searched under the root's label 笔记根目录.
        // 随手记.note is the only such note in the tree, so it is the only row.
        QTest::newRow("root note through its label") << "笔记" << QStringList{"3 notes/随手记.note"};
        QTest::newRow("title only") << "周报" << QStringList{"2 notes/其他/weekly.md"};
        QTest::newRow("native body as plain text") << "里程碑" << QStringList{"4 notes/项目/版本规划/路线.note"};
        QTest::newRow("native heading") << "标题"
                                        << QStringList{"4 notes/项目/版本规划/路线.note", "4 notes/随手记.note"};
        // The stored document's keys and format name are not the note's text.
        QTest::newRow("native markup not searched") << "blocks_v1" << QStringList{};
        QTest::newRow("text body, query case ignored") << "WORLD" << QStringList{"4 notes/其他/Readme.TXT"};
        // The query reaches past the dot into the extension, so it matches only if the whole file
        // name is compared and not just its stem.
        QTest::newRow("file name case ignored") << "readme.t" << QStringList{"0 notes/其他/Readme.TXT"};
        QTest::newRow("binary content not searched") << "secret" << QStringList{};
        QTest::newRow("binary by name") << "图片" << QStringList{"0 notes/其他/图片.png"};
        QTest::newRow("empty") << "" << QStringList{};
        QTest::newRow("blank") << "   " << QStringList{};
    }
    void noteResults() {
        NotesSearch search;
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(describe(search.noteResults(sampleTree(), query)), expected);
    }

    // The pane's list reads each row off what the search kept: the same rows as the records, and
    // still the rows of its own search once the search has moved on to changed lists.
    void resultsReadWhenAsked() {
        NotesSearch search;
        const NotesSnapshot tree = sampleTree();
        // The queries cover a folder with its note, folders alone, many notes, a mix of ranks, no
        // match and a blank query. For the last two both lists are empty and the inner loop does
        // not run.
        for (const char* query : {"版本", "alpha", "e", "项目", "zz", " "}) {
            const NotesSearchResults results = search.results(tree, query);
            // The third argument, false, leaves out the snippets, so rows read from the kept
            // results are compared without them.
            QCOMPARE(results.toList(), search.combinedResults(tree, query, false));
            for (qsizetype i = 0; i < results.size(); ++i) {
                const NotesSearchResult r = results.at(i);
                QCOMPARE(results.kindAt(i), r.kind);
                QCOMPARE(results.rankAt(i), r.rank);
            }
        }

        const NotesSearchResults before = search.results(tree, QStringLiteral("e"));
        const QList<NotesSearchResult> beforeList = before.toList();
        // At least two note rows are needed beside the folders, so that the comparison after the
        // rename covers more than a single note.
        QVERIFY(before.size() > before.folderCount() + 1);
        NotesSnapshot renamed = tree;
        // Reading through a non-const index detaches the list that renamed shares with tree, so
        // tree keeps its old name. The rename moves this note from rank 1, for the "e" in
        // "路线.note", to rank 0, for a name starting with "e", so the new results must differ from
        // the earlier ones.
        NoteEntry& first = renamed.notes[0];
        first.fileName = QStringLiteral("e renamed.note");
        const NotesSearchResults after = search.results(renamed, QStringLiteral("e"));
        QCOMPARE(before.toList(), beforeList);
        QVERIFY(!(after == before));
        // Equal rows over other lists holding the same notes are the same results.
        NotesSnapshot copy = tree;
        // A plain copy would share its storage with tree. Detaching gives the lists storage of
        // their own, so the equality below has to come from the contents of the rows.
        copy.notes.detach();
        copy.folders.detach();
        QVERIFY(NotesSearch().results(copy, QStringLiteral("e")) == before);
        // The search has just answered for the renamed lists; going back to the first ones must
        // bring back the first rows, with nothing left over from the rename.
        QVERIFY(search.results(tree, QStringLiteral("e")) == before);
    }

    void resultFields() {
        NotesSearch search;
        const QList<NotesSearchResult> results = search.combinedResults(sampleTree(), QStringLiteral("版本"));
        QCOMPARE(results.size(), 2);
        // Folders come first; a folder's label ends with its own name, a note's is its folder's.
        QCOMPARE(results[0].kind, NotesSearchResultKind::folder);
        // The folder matches by its name and the note only by the label of the folder it lies in.
        // That is why the note below has rank 3, and why its snippet is simply the start of its
        // text: 版本 does not occur in the body.
        QCOMPARE(results[0].name, QStringLiteral("版本规划"));
        QCOMPARE(results[0].pathLabel, QStringLiteral("项目 / 版本规划"));
        QCOMPARE(results[0].snippet, std::nullopt);
        // The key puts the kind before the id, "folder:" or "note:", so a folder and a note could
        // not share a key even if their ids were equal.
        QCOMPARE(notesSearchResultKeyId(results[0]), QStringLiteral("folder:notes/项目/版本规划"));
        QCOMPARE(results[1].kind, NotesSearchResultKind::note);
        QCOMPARE(results[1].name, QStringLiteral("路线.note"));
        QCOMPARE(results[1].pathLabel, QStringLiteral("项目 / 版本规划"));
        QCOMPARE(results[1].rank, 3);
        QCOMPARE(results[1].snippet, std::optional<QString>(QStringLiteral("标题 里程碑与排期")));
        QCOMPARE(notesSearchResultKeyId(results[1]), QStringLiteral("note:notes/项目/版本规划/路线.note"));

        const QList<NotesSearchResult> notes = search.noteResults(sampleTree(), QStringLiteral("图片"));
        QCOMPARE(notes.size(), 1);
        QCOMPARE(notes[0].snippet, std::nullopt);  // a binary file shows no text
        // The stored body is "Hello  World\r\nsecond line". The double blank and the line break
        // each become one blank, while the capitals stay as written although the query is in lower
        // case.
        QCOMPARE(search.noteResults(sampleTree(), QStringLiteral("world"))[0].snippet,
                 std::optional<QString>(QStringLiteral("Hello World second line")));
        QVERIFY(search.combinedResults(sampleTree(), QStringLiteral(" ")).isEmpty());
    }

    void pathLabel_data() {
        QTest::addColumn<QList<NoteFolder>>("folders");
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("expected");
        const QList<NoteFolder> tree = sampleTree().folders;
        // The root id, an id that no folder has and an empty id all give the root's label, so a
        // note whose folder has gone still gets a label that can be shown.
        QTest::newRow("notes folder") << tree << kNotesRootId << "笔记根目录";
        QTest::newRow("unknown id") << tree << "notes/gone" << "笔记根目录";
        QTest::newRow("empty id") << tree << "" << "笔记根目录";
        QTest::newRow("top folder") << tree << "notes/项目" << "项目";
        QTest::newRow("three levels") << tree << "notes/归档/旧项目/附件" << "归档 / 旧项目 / 附件";
        // The chain stops where a parent is not in the list, and the label is made of the names
        // found so far, here just "b".
        QTest::newRow("parent not live")
            << QList<NoteFolder>{folder("notes/a/b", "b", QStringLiteral("notes/a"))} << "notes/a/b" << "b";
        // Starting at x, the walk puts Y before X and then meets x again. It has to stop there,
        // since following the parents would otherwise never end; each name appears once, giving "Y
        // / X".
        QTest::newRow("parents in a loop")
            << QList<NoteFolder>{folder("x", "X", QStringLiteral("y")), folder("y", "Y", QStringLiteral("x"))} << "x"
            << "Y / X";
    }
    void pathLabel() {
        QFETCH(QList<NoteFolder>, folders);
        QFETCH(QString, id);
        QFETCH(QString, expected);
        NotesSnapshot snapshot;
        snapshot.folders = folders;
        QCOMPARE(folderPathLabel(snapshot, id), expected);
    }

    void snippet_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<std::optional<QString>>("expected");
        const QString a100 = QString(100, QLatin1Char('a'));
        // 100 + 3 + 97 units, with the match at 100. The window starts 24 units before the match,
        // at 76, and ends 48 after it, at 151, so it is 75 units long. Text is dropped on both
        // sides, and both get "...".
        const QString body200 = a100 + QStringLiteral("XYZ") + QString(97, QLatin1Char('b'));
        QTest::newRow("match in the middle")
            << body200 << "xyz" << std::optional<QString>("..." + body200.mid(76, 24 + 3 + 48) + "...");
        QTest::newRow("match near the start") << QStringLiteral("ab 项目 cd") << "项目"
                                              << std::optional<QString>("ab 项目 cd");
        // The match starts at 100 of 103 units. The window again begins at 76, which leaves 24
        // letters before "end"; it runs to the end of the text, so no dots follow.
        QTest::newRow("match at the end") << a100 + "end" << "end"
                                          << std::optional<QString>("..." + QString(24, QLatin1Char('a')) + "end");
        // Without a match the snippet is the first 96 units. A text of exactly 96 is shown whole
        // and without dots, and the 97th unit is the first to be cut, so these two rows pin the
        // limit from both sides.
        const QString a96 = QString(96, QLatin1Char('a'));
        QTest::newRow("96 without match") << a96 << "zz" << std::optional<QString>(a96);
        QTest::newRow("97 without match") << a96 + "b" << "zz" << std::optional<QString>(a96 + "...");
        QTest::newRow("white space collapsed")
            << QStringLiteral("  one\r\n\r\n two\t\tthree  ") << "two" << std::optional<QString>("one two three");
        // The match is at 4 + 1 + 23 = 28, so the window starts at 4, on the blank. The blank is
        // trimmed away, which leaves 23 letters before the match, and the leading dots stay
        // because "aaaa" was left out.
        QTest::newRow("window trimmed, still marked")
            << QStringLiteral("aaaa") + " " + QString(23, QLatin1Char('c')) + "hit" << "hit"
            << std::optional<QString>("..." + QString(23, QLatin1Char('c')) + "hit");
        // Once white space is collapsed and trimmed nothing remains, and the result is no snippet
        // at all, not an empty string. The next row expects the same of an empty text.
        QTest::newRow("only white space") << QStringLiteral(" \r\n\t ") << "a" << std::optional<QString>();
        QTest::newRow("empty") << QString() << "a" << std::optional<QString>();
        QTest::newRow("case of the text kept") << QStringLiteral("Hello World") << "world"
                                               << std::optional<QString>("Hello World");
        // Lower-casing U+0130 gives two units: the window still centres on the match.
        const QString dotted = QString(30, QChar(0x0130)) + "target" + QString(60, QLatin1Char('z'));
        QTest::newRow("lower case longer than text")
            << dotted << "target" << std::optional<QString>("..." + dotted.mid(6, 24 + 6 + 48) + "...");
        const QString emoji = QStringLiteral("😀");
        // The emoji takes units 95 and 96, so a cut after 96 units would keep only its first half.
        // The cut moves on by one, to 97, and the pair stays whole.
        const QString pairAtCut = QString(95, QLatin1Char('a')) + emoji + "bbbbb";
        QTest::newRow("cut keeps a surrogate pair whole")
            << pairAtCut << "zz" << std::optional<QString>(pairAtCut.left(97) + "...");
        // The match is at 2 + 23 = 25, so the window would start at 1, in the middle of the emoji.
        // It moves back to 0, and since nothing is then left out in front there are no leading
        // dots. At the other end it stops at 25 + 3 + 48 = 76 of 88 units.
        const QString pairAtStart = emoji + QString(23, QLatin1Char('c')) + "hit" + QString(60, QLatin1Char('d'));
        QTest::newRow("window keeps a surrogate pair whole")
            << pairAtStart << "hit"
            << std::optional<QString>(emoji + QString(23, QLatin1Char('c')) + "hit" + QString(48, QLatin1Char('d')) +
                                      "...");
    }
    void snippet() {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(std::optional<QString>, expected);
        QCOMPARE(searchSnippet(text, query), expected);
    }

    // The result list builds snippets its own faster way and remembers each note's text; over
    // generated bodies (blank runs, CJK, emoji, İ, queries near both ends and missing) its
    // snippets equal searchSnippet's, and a changed note is searched by its new text.
    void resultSnippetsMatchSearchSnippet() {
        NotesSearch search;
        const QStringList pieces = {"a", "B", "项目", "😀", "İ", " ", "  ", "\n", "\r\n", "\t", "x1", "计划",
                                    "release", "Ω"};
        const QStringList queries = {"a", "b x", "项目", "😀", "release", "i", "x1计", "zz", "计划 r"};
        // The fixed seed makes the bodies the same on each run, so a failing round can be
        // repeated.
        QRandomGenerator random(1234);
        for (int round = 0; round < 300; ++round) {
            QString body;
            const int count = int(random.bounded(1, 120));
            for (int i = 0; i < count; ++i) {
                body += pieces[int(random.bounded(pieces.size()))];
            }
            snippetsMatchSearchSnippet(search, body, queries);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
        // Typing on over the same lists gives what a fresh search gives.
        NotesSnapshot many;
        many.folders = {folder("notes/ab", "ab")};
        many.notes = {entry("notes/ab/x.md", "notes/ab", NoteEntryKind::textFile, "zz"),
                      entry("notes/a1.md", kNotesRootId, NoteEntryKind::textFile, "body abc"),
                      entry("notes/b.md", kNotesRootId, NoteEntryKind::textFile, "a b c"),
                      entry("notes/c.md", kNotesRootId, NoteEntryKind::textFile, "xabcx")};
        // The steps lengthen the query, shorten it, turn to another ending and then start on a
        // different letter. Rows kept for a longer query must not be taken as all the rows of a
        // shorter one: x.md matches "ab" through its folder's label, drops out at "abc" and has to
        // return at the next "ab".
        const QStringList typing = {"a", "ab", "abc", "ab", "abx", "b", "bo"};
        QList<QList<NotesSearchResult>> typedOn;
        for (const QString& typed : typing) {
            typedOn.append(search.noteResults(many, typed));
        }
        for (qsizetype i = 0; i < typing.size(); ++i) {
            NotesSnapshot fresh = many;
            // With detached lists and a new NotesSearch, the expected rows owe nothing to the
            // typing above.
            fresh.notes.detach();
            fresh.folders.detach();
            QCOMPARE(typedOn[i], NotesSearch().noteResults(fresh, typing[i]));
        }
        // "abc" is in the bodies of a1.md and c.md. In b.md the letters stand apart, and x.md has
        // only the label "ab". The fixed count keeps the comparison above from passing on two
        // equally wrong lists.
        QCOMPARE(typedOn[2].size(), 2);

        NotesSnapshot snapshot;
        snapshot.notes = {entry("notes/n.md", kNotesRootId, NoteEntryKind::textFile, "old words")};
        QCOMPARE(search.noteResults(snapshot, "words").size(), 1);
        // Only the content changes; id, name and folder stay the same. The search must notice the
        // new text by itself, since nothing tells it of the edit.
        snapshot.notes[0].content = QStringLiteral("new text");
        QCOMPARE(search.noteResults(snapshot, "words").size(), 0);
        QCOMPARE(search.noteResults(snapshot, "new").size(), 1);
    }

    // A snippet of a long body is cut from a window around the first match: long blank runs,
    // long text before the match, capitals here and there or throughout (each way the written
    // text is kept), Latin and Chinese bodies (each way the lowered text is kept), characters of
    // two units, and queries near both ends or missing give what searchSnippet gives over the
    // whole body.
    void longBodySnippetsMatchSearchSnippet() {
        const QString latin = QStringLiteral("lorem ipsum dolor sit amet ").repeated(80);
        const QString chinese = QStringLiteral("笔记里的一段文字数字").repeated(200);
        const QStringList pieces = {"a", "B", "项目", "😀", " ", "\n", "release", "RELEASE NOTES ", "ÄRGER", "计划",
                                    QString(300, u' '), QString(5000, u'\n'), latin, chinese, latin.toUpper(),
                                    "x😀y", "Ω"};
        const QStringList queries = {"a", "release", "项目", "😀", "zz", "ärger", "b", "计划", "ipsum", "x😀"};
        // A fixed seed again, so the same long bodies come up on each run. A body joins 1 to 39
        // pieces, some of them thousands of units long.
        QRandomGenerator random(4321);
        NotesSearch search;
        for (int round = 0; round < 200; ++round) {
            QString body;
            const int count = int(random.bounded(1, 40));
            for (int i = 0; i < count; ++i) {
                body += pieces[int(random.bounded(pieces.size()))];
            }
            if (round % 3 == 0) {
                body = body.toUpper();  // capitals throughout: kept whole
            }
            snippetsMatchSearchSnippet(search, body, queries);
            if (QTest::currentTestFailed()) {
                return;
            }
        }
    }

    // The search keeps each body once, lowered, as UTF-8 (mostly Latin), as UTF-16 (mostly
    // Chinese) or as the file's own text: in each, a query typed on narrows from where the
    // shorter one matched in text of one-, two-, three- and four-byte characters, and a snippet
    // shows the note's text as written (its case, its characters), made again from what was kept.
    void typingOnOverWideCharactersKeepsTheWrittenText() {
        NotesSnapshot snapshot;
        snapshot.notes = {
            entry("notes/w.note", kNotesRootId, NoteEntryKind::nativeNote,
                  nativeContent("Ärger 😀 über Das PROJEKT项目计划 😀项目Plan ÄRGER")),
            entry("notes/x.md", kNotesRootId, NoteEntryKind::textFile, "项目 ärgerlich İstanbul PLAN"),
            entry("notes/y.md", kNotesRootId, NoteEntryKind::textFile, "nothing here 项目plan"),
            entry("notes/z.md", kNotesRootId, NoteEntryKind::textFile, "项目计划书：项目Plan，计划项目 ärger 😀项")};
        // What a snippet must be cut from. For the native note this is the plain text, heading and
        // paragraph joined by a line break, not the JSON in its content; the other notes are
        // searched as they stand.
        const QHash<QString, QString> written = {
            {"notes/w.note", "标题\nÄrger 😀 über Das PROJEKT项目计划 😀项目Plan ÄRGER"},
            {"notes/x.md", snapshot.notes[1].content},
            {"notes/y.md", snapshot.notes[2].content},
            {"notes/z.md", snapshot.notes[3].content}};
        // Going from 项目 to 项目p, the first match in w.note and z.md no longer holds, because 计划
        // follows it there. Narrowing has to go on to the later 项目Plan and must not drop the note.
        // "i̇st" is the lowered form of "İst", with two units for the first letter.
        const QStringList typing = {"项", "项目", "项目p", "项目pl", "项目", "ä", "är", "ärger", "😀", "😀项",
                                    "i̇st", "plan", "projekt项目计"};
        NotesSearch search;
        for (const QString& typed : typing) {
            const QList<NotesSearchResult> results = search.noteResults(snapshot, typed);
            NotesSnapshot fresh = snapshot;
            fresh.notes.detach();
            QCOMPARE(results, NotesSearch().noteResults(fresh, typed));
            for (const NotesSearchResult& result : results) {
                // Both snippet calls get the normalized query: a direct call does not go through
                // noteResults, which takes the query as typed.
                QCOMPARE(result.snippet, searchSnippet(written.value(result.id), normalizedNotesSearch(typed)));
                QCOMPARE(search.snippet(result.id, normalizedNotesSearch(typed)), result.snippet);
            }
        }
        // x.md contains 项目 and PLAN, but not next to each other, so it is no match; the three
        // others have the two side by side in some mix of cases.
        QCOMPARE(describe(search.noteResults(snapshot, QStringLiteral("项目pl"))),
                 (QStringList{"4 notes/w.note", "4 notes/y.md", "4 notes/z.md"}));
        QCOMPARE(search.noteResults(snapshot, QStringLiteral("PROJEKT项目计"))[0].snippet,
                 std::optional<QString>(QStringLiteral("标题 Ärger 😀 über Das PROJEKT项目计划 😀项目Plan ÄRGER")));
        QCOMPARE(search.noteResults(snapshot, QStringLiteral("ärger")).size(), 3);
        QCOMPARE(search.noteResults(snapshot, QStringLiteral("here")).size(), 1);
    }

    // Queries typed on and back while notes and folders change between keystrokes give what a
    // search over a fresh copy of the same lists gives: rank, order, label and snippet.
    void typingMatchesFreshSearch_data() {
        QTest::addColumn<QStringList>("steps");
        // "alx" matches nothing, and the next query, "b", does not extend it, so the empty result
        // must not be carried over.
        QTest::newRow("typing on and back")
            << QStringList{"?a", "?al", "?alp", "?al", "?a", "?alx", "?b", "?be", "?bet", "?beta", "?b"};
        // Each step is a sign followed by its arguments, split at "|": "?" searches, "=" sets a
        // note's content, ">" gives a note a new id, "-" removes one, "+" adds one with a body,
        // and "~" renames a folder. "=notes/two.md|alpine beta" therefore makes two.md match "al",
        // which it did not at the step before.
        QTest::newRow("edits") << QStringList{"?al", "=notes/two.md|alpine beta", "?alp", "?al",
                                              "=notes/one.md|nothing", "?alp", "?alph"};
        QTest::newRow("renames") << QStringList{"?no", ">notes/one.md|notes/f/alpha note.md", "?not", "?no",
                                                ">notes/f/alpha note.md|notes/Zed.md", "?n"};
        QTest::newRow("deletes and adds") << QStringList{"?be", "-notes/two.md", "?bet", "+notes/f/new.md|beta",
                                                         "?beta", "?bet", "-notes/f/three.md", "?b"};
        // Only the folder's name changes, no note does, yet ranks move: three.md matches "fo" by
        // its body (4) before the rename and "fol" by the label "folder x" (3) after it. Text kept
        // per note is not enough here; labels must follow the folders.
        QTest::newRow("folder renamed") << QStringList{"?fo", "~notes/f|folder x", "?fol", "?fo", "?f"};
        QTest::newRow("query with blanks and case") << QStringList{"?  AL", "?al p", "?AL", "?al"};
    }
    void typingMatchesFreshSearch() {
        NotesSearch search;
        QFETCH(QStringList, steps);
        NotesSnapshot live;
        live.folders = {folder("notes/f", "f"), folder("notes/f/g", "g", QStringLiteral("notes/f"))};
        live.notes = {entry("notes/one.md", kNotesRootId, NoteEntryKind::textFile, "alpha one"),
                      entry("notes/two.md", kNotesRootId, NoteEntryKind::textFile, "beta"),
                      entry("notes/f/three.md", "notes/f", NoteEntryKind::textFile, "Alpha in a folder"),
                      entry("notes/f/g/four.note", "notes/f/g", NoteEntryKind::nativeNote,
                            nativeContent("alphabet soup, beta")),
                      entry("notes/f/pic.png", "notes/f", NoteEntryKind::binaryFile, "alpha bytes")};
        const auto indexOf = [&live](const QString& id) {
            for (qsizetype i = 0; i < live.notes.size(); ++i) {
                if (live.notes[i].id == id) {
                    return i;
                }
            }
            // The lambda returns an index, so QFAIL, which returns without a value, cannot be used
            // here. A wrong id in a step ends the run at once.
            qFatal("no note %s", qPrintable(id));
        };
        struct Typed {
            // A copy of the lists as they were at this keystroke. Later steps change live, whose
            // lists detach on writing, so this copy still shows what the query ran over.
            NotesSnapshot snapshot;
            QString query;
            QList<NotesSearchResult> results;
            QList<NotesSearchResult> withoutSnippets;
        };
        QList<Typed> typed;
        for (const QString& step : steps) {
            const QString what = step.mid(1).section(QLatin1Char('|'), 0, 0);
            const QString with = step.section(QLatin1Char('|'), 1);
            switch (step.front().toLatin1()) {
            case '?': {
                // The search without snippets runs first and the full one right after it, with the
                // same query and lists, so the second must still supply the snippets that the
                // first left out.
                QList<NotesSearchResult> bare = search.noteResults(live, what, false);
                typed.append({live, what, search.noteResults(live, what), bare});
                break;
            }
            case '=': live.notes[indexOf(what)].content = with; break;
            case '>': {
                NoteEntry& moved = live.notes[indexOf(what)];
                // The whole entry is rebuilt from the new id, so file name, title and folder all
                // follow: "notes/f/alpha note.md" lands in the folder "notes/f". Kind and content
                // are carried over.
                const NoteEntry renamed = entry(with, with.section(QLatin1Char('/'), 0, -2), moved.kind, moved.content);
                moved = renamed;
                break;
            }
            case '-': live.notes.removeAt(indexOf(what)); break;
            case '+': live.notes.append(entry(what, what.section(QLatin1Char('/'), 0, -2), NoteEntryKind::textFile, with)); break;
            case '~':
                for (NoteFolder& f : live.folders) {
                    if (f.id == what) {
                        f.name = with;
                    }
                }
                break;
            default: QFAIL("bad step");
            }
        }
        // The comparison waits until all the steps have run, each query being checked against its
        // own saved lists and a new search.
        for (const Typed& t : typed) {
            NotesSnapshot fresh = t.snapshot;
            fresh.notes.detach();
            fresh.folders.detach();
            QCOMPARE(NotesSearch().noteResults(fresh, t.query), t.results);
            QCOMPARE(NotesSearch().noteResults(fresh, t.query, false), t.withoutSnippets);
        }
        // The last query of each row is chosen to match something, so a row cannot pass merely
        // because both searches found nothing.
        QVERIFY(!typed.last().results.isEmpty());
    }

    // Text made ahead of the first search is used only while it still describes the note: a
    // note changed on disk or edited, renamed or deleted since is searched as it is now.
    void warmedTextFollowsChanges() {
        NotesSearch search;
        TempRoot root;
        root.write(QStringLiteral("notes/a.note"), nativeContent(QStringLiteral("old words")).toUtf8());
        root.write(QStringLiteral("notes/b.md"), QByteArray("kept words"));
        root.write(QStringLiteral("notes/c.md"), QByteArray("doomed words"));
        const NotesSnapshot before = NotesModuleStorage::read(root.path());
        qsizetype from = 0;
        // warm returns the index to go on from, and the caller repeats until that reaches the end
        // of the list. With 0 as the last argument it must still move forward on each call, or
        // this loop would not end.
        while (from < before.notes.size()) {
            from = search.warm(before, from, 0);
        }
        QVERIFY(search.prepared(before));

        root.write(QStringLiteral("notes/a.note"), nativeContent(QStringLiteral("new text")).toUtf8());
        QVERIFY(QFile::remove(root.path() + QStringLiteral("/notes/c.md")));
        NotesSnapshot after = NotesModuleStorage::read(root.path());
        // prepared speaks for the lists it is given, not for the search as a whole: the same
        // search was ready for before but is not for the new listing, where a.note has other text.
        QVERIFY(!search.prepared(after));
        QCOMPARE(describe(search.noteResults(after, QStringLiteral("words"))), QStringList{"4 notes/b.md"});
        QCOMPARE(describe(search.noteResults(after, QStringLiteral("new"))), QStringList{"4 notes/a.note"});
        // c.md was warmed earlier, but it is not in the lists last searched, so its text may no
        // longer be used for a snippet.
        QCOMPARE(search.snippet(QStringLiteral("notes/c.md"), QStringLiteral("words")), std::nullopt);

        // Warming a changed list again, then editing and renaming in memory.
        after.notes.detach();
        // With a larger last argument a single call gets through this short list and returns its
        // size.
        QCOMPARE(search.warm(after, 0, 1000), after.notes.size());
        QVERIFY(search.prepared(after));
        // Two notes are left after the removal, so if one is at b the other is at 1 - b. The order
        // of the listing is not assumed.
        const qsizetype b = after.notes[0].id == QStringLiteral("notes/b.md") ? 0 : 1;
        after.notes[b].content = QStringLiteral("edited");
        // Only the title of a.note changes here, not its file name or text, so "renamed" must find
        // it at rank 2.
        after.notes[1 - b].title = QStringLiteral("Renamed");
        QCOMPARE(describe(search.noteResults(after, QStringLiteral("kept"))), QStringList{});
        QCOMPARE(describe(search.noteResults(after, QStringLiteral("edit"))), QStringList{"4 notes/b.md"});
        QCOMPARE(describe(search.noteResults(after, QStringLiteral("renamed"))), QStringList{"2 notes/a.note"});
    }

    // A released search answers exactly as before, snippets included, and what was saved into a
    // note while nothing was kept is found by its new text.
    void releasedSearchAnswersAsBefore() {
        TempRoot root;
        root.write(QStringLiteral("notes/a.note"), nativeContent(QStringLiteral("Alpha words here")).toUtf8());
        root.write(QStringLiteral("notes/dir/b.md"), QByteArray("plain words and more"));
        root.write(QStringLiteral("notes/c.note"), nativeContent(QStringLiteral("İstanbul 文字 words")).toUtf8());
        NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        // The queries cover words in all three bodies, Chinese text, a letter whose lower case is
        // longer, a match by folder label only ("dir") and no match.
        const QStringList queries{QStringLiteral("words"), QStringLiteral("文字"), QStringLiteral("i̇st"),
                                  QStringLiteral("dir"), QStringLiteral("zzz")};
        NotesSearch search;
        QList<QList<NotesSearchResult>> before;
        for (const QString& q : queries) {
            before.append(search.noteResults(snapshot, q));
        }
        QVERIFY(search.holdsTexts());
        search.release();
        QVERIFY(!search.holdsTexts());
        // After release no text is left to cut from, so a snippet asked for directly is absent
        // until a search has read the notes again. The loop below does that and must give the same
        // rows as before.
        QCOMPARE(search.snippet(QStringLiteral("notes/a.note"), QStringLiteral("words")), std::nullopt);
        for (qsizetype i = 0; i < queries.size(); ++i) {
            QCOMPARE(search.noteResults(snapshot, queries[i]), before[i]);
        }

        // The loop has filled the search again, so it must be released once more for the edit
        // below to happen while nothing is kept.
        search.release();
        const qsizetype a = std::find_if(snapshot.notes.begin(), snapshot.notes.end(),
                                         [](const NoteEntry& n) { return n.id == QStringLiteral("notes/a.note"); }) -
                            snapshot.notes.begin();
        snapshot.notes[a].content = nativeContent(QStringLiteral("typed later"));
        QCOMPARE(search.noteResults(snapshot, QStringLiteral("typed")), NotesSearch().noteResults(snapshot, QStringLiteral("typed")));
        QCOMPARE(describe(search.noteResults(snapshot, QStringLiteral("typed"))), QStringList{"4 notes/a.note"});
        QCOMPARE(search.snippet(QStringLiteral("notes/a.note"), QStringLiteral("typed")),
                 std::optional(QStringLiteral("标题 typed later")));
    }

    // A note whose text stays in its file gets its snippet, in the case it was written in, from
    // what the search kept when it read the file: the results list asks for snippets on the UI
    // thread, which must not read files. The file is gone when the snippet is asked for; a file
    // changed since, once listed again, gives its new text. The rows cover each way the text as
    // written is kept beside the lowered one.
    void snippetsOfNotesInFilesComeFromTheSearch_data() {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("written");  // the file's text
        QTest::addColumn<QString>("shown");    // the note's searchable text, when it is not the file's
        const QString tail = QStringLiteral(" and a long enough tail of plain lower-case words after it");
        QTest::newRow("no capitals") << "notes/a.md" << "- release notes" << QString();
        QTest::newRow("a few capitals")
            << "notes/b.md" << "Meeting with Anna about the Release of the Roadmap" + tail << QString();
        QTest::newRow("capitals among Chinese")
            << "notes/c.md" << QStringLiteral("项目计划：这一版的 Release 安排，还有很多很多中文内容写在这里") << QString();
        QTest::newRow("mostly capitals") << "notes/d.txt" << "ALL CAPS RELEASE PLAN" << QString();
        QTest::newRow("mostly capitals among Chinese")
            << "notes/e.md" << QStringLiteral("项目计划书项目计划书项目计划书RELEASE") << QString();
        QTest::newRow("lowering makes it longer") << "notes/f.md" << QStringLiteral("İstanbul İİ Release") << QString();
        QTest::newRow("emoji beside capitals")
            << "notes/g.md" << QStringLiteral("😀 Ärger 😀 über Release 😀") + tail << QString();
        QTest::newRow("native note") << "notes/h.note" << nativeContent(QStringLiteral("讨论 Release 计划"))
                                     << QStringLiteral("标题\n讨论 Release 计划");
    }
    void snippetsOfNotesInFilesComeFromTheSearch() {
        QFETCH(QString, id);
        QFETCH(QString, written);
        QFETCH(QString, shown);
        // A null shown means that the file's text is itself what is searched. The native note
        // differs: its file holds JSON, while snippets are cut from the heading and paragraph.
        const QString body = shown.isNull() ? written : shown;
        const QString query = QStringLiteral("release");
        TempRoot root;
        root.write(id, written.toUtf8());
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());
        QCOMPARE(snapshot.notes.size(), 1);
        // The test depends on the listing leaving the text in the file. With the content already
        // in memory, removing the file would prove nothing.
        QVERIFY(snapshot.notes[0].content.isInFile());

        NotesSearch search;
        // Searching without snippets makes the search read the file, and the file is removed only
        // after that. In the other order there would be no text to find.
        QCOMPARE(describe(search.noteResults(snapshot, query, false)), QStringList{"4 " + id});
        QVERIFY(QFile::remove(root.file(id)));
        const std::optional<QString> expected = searchSnippet(body, query);
        QVERIFY(expected);
        // The snippet must contain capitals exactly when the body does, so a row meant to test the
        // written case cannot have its capitals fall outside the window.
        QCOMPARE(expected->toLower() != *expected, body.toLower() != body);  // the case as written
        QCOMPARE(search.snippet(id, query), expected);
        QCOMPARE(search.noteResults(snapshot, query)[0].snippet, expected);

        const QRegularExpression word(QStringLiteral("(release)"), QRegularExpression::CaseInsensitiveOption);
        // The \1 puts back the word as it was found, so its case survives: "- release notes"
        // becomes "- Changed release notes". The same replacement is made in the file's text and
        // in the expected body, which also works inside the native note's JSON.
        const QString changedWord = QStringLiteral("Changed \\1");
        root.write(id, QString(written).replace(word, changedWord).toUtf8());
        const NotesSnapshot relisted = NotesModuleStorage::read(root.path());
        const QList<NotesSearchResult> results = search.noteResults(relisted, QStringLiteral("changed"));
        QCOMPARE(results.size(), 1);
        QCOMPARE(results[0].snippet, searchSnippet(QString(body).replace(word, changedWord), QStringLiteral("changed")));
        QCOMPARE(search.snippet(id, QStringLiteral("changed")), results[0].snippet);
    }

    // The same search over what the storage reads from disk.
    void searchesReadTree() {
        NotesSearch search;
        TempRoot root;
        root.write(QStringLiteral("notes/会议/周会.note"), nativeContent(QStringLiteral("讨论 Release 计划")).toUtf8());
        root.write(QStringLiteral("notes/清单.md"), QByteArray("- release notes\n"));
        const NotesSnapshot snapshot = NotesModuleStorage::read(root.path());

        // No folder matches, so the list holds notes only, both found by their bodies at rank 4.
        const QList<NotesSearchResult> results = search.combinedResults(snapshot, QStringLiteral("release"));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results[0].name, QStringLiteral("周会.note"));
        QCOMPARE(results[0].rank, 4);
        QCOMPARE(results[0].pathLabel, QStringLiteral("会议"));
        QCOMPARE(results[0].snippet, std::optional<QString>(QStringLiteral("标题 讨论 Release 计划")));
        QCOMPARE(results[1].id, QStringLiteral("notes/清单.md"));
        QCOMPARE(results[1].pathLabel, QStringLiteral("笔记根目录"));
        QCOMPARE(results[1].snippet, std::optional<QString>(QStringLiteral("- release notes")));

        // A snippet asked for later comes from what the search kept, with or without capitals:
        // the files are not read again (they are gone here).
        NotesSearch later;
        QCOMPARE(later.noteResults(snapshot, QStringLiteral("release"), false).size(), 2);
        QVERIFY(QFile::remove(root.file(QStringLiteral("notes/清单.md"))));
        QVERIFY(QFile::remove(root.file(QStringLiteral("notes/会议/周会.note"))));
        QCOMPARE(later.snippet(QStringLiteral("notes/清单.md"), QStringLiteral("release")),
                 std::optional<QString>(QStringLiteral("- release notes")));
        QCOMPARE(later.snippet(QStringLiteral("notes/会议/周会.note"), QStringLiteral("release")),
                 std::optional<QString>(QStringLiteral("标题 讨论 Release 计划")));
        // Both files were removed above. The native one is written again so that entryFor can find
        // it; the label is then looked up in the earlier snapshot, which works because the
        // folder's id is the same in both readings.
        root.write(QStringLiteral("notes/会议/周会.note"), nativeContent(QStringLiteral("讨论 Release 计划")).toUtf8());

        const NoteEntry read = entryFor(root.path(), QStringLiteral("notes/会议/周会.note"));
        QCOMPARE(read.folderId, QStringLiteral("notes/会议"));
        QCOMPARE(folderPathLabel(snapshot, read.folderId), QStringLiteral("会议"));
    }
};

// Supplies a main without a GUI application, which these tests do not need. The moc file is
// included after it because the Q_OBJECT class is defined in this source file and must be complete
// before the generated code.
QTEST_GUILESS_MAIN(TestNotesSearch)
#include "test_notes_search.moc"
