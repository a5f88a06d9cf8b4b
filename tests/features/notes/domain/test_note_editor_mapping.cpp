/*
 * Checks how note blocks are turned into editor lines, how a whole document becomes one editor
 * delta, and how that delta is saved back. Blocks are built in memory and passed to the mapping
 * functions, and the resulting JSON is mostly compared as compact text, so key order and the
 * splitting of operations count as well as content. Single blocks come first, then whole
 * documents, then blocks appended to an existing note. The tests share no state.
 */
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"

#include <QtTest>

using namespace vantory;

// Lets a block pointer travel in a QVariant, which is how Qt Test stores the "block" column and
// hands it back to QFETCH.
Q_DECLARE_METATYPE(vantory::NoteBlockPtr)

namespace {

// Dumps without indentation. The expected texts put "insert" before "attributes", so this
// comparison also relies on the JSON type keeping keys in insertion order.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }
Json parse(const char* text) { return Json::parse(text); }

// The delta made here has no closing newline, so the line end seen in the list rows has to come
// from the mapping.
NoteListItem item(const char* text) { return NoteListItem{Json::array({Json::object({{"insert", text}})})}; }

}  // namespace

class TestNoteEditorMapping : public QObject {
    Q_OBJECT

private slots:
    // In the editor form a line's style sits on its newline operation, not on its text. That is
    // why many rows expect a plain text operation followed by a newline with attributes.
    void blocksOpenAsEditorLines_data() {
        QTest::addColumn<NoteBlockPtr>("block");
        QTest::addColumn<QByteArray>("expected");
        // Heading levels are clamped to 1 to 6: 9 becomes 6 here, and 0 becomes 1 in the next row.
        // Empty text there leaves out the text operation, but the newline stays.
        QTest::newRow("heading too deep") << NoteBlockPtr(std::make_shared<HeadingBlock>("h", 9, "T"))
                                          << QByteArray(R"([{"insert":"T"},{"insert":"\n","attributes":{"header":6}}])");
        QTest::newRow("heading level 0") << NoteBlockPtr(std::make_shared<HeadingBlock>("h", 0, ""))
                                         << QByteArray(R"([{"insert":"\n","attributes":{"header":1}}])");
        // Item texts are trimmed, so " b " arrives as "b", and each item gets its own list line.
        QTest::newRow("bullets") << NoteBlockPtr(std::make_shared<BulletListBlock>("b", QList<NoteListItem>{item("a"), item(" b ")}))
                                 << QByteArray(R"([{"insert":"a"},{"insert":"\n","attributes":{"list":"bullet"}},{"insert":"b"},{"insert":"\n","attributes":{"list":"bullet"}}])");
        // An item that holds a line break gives one list line per text line. The newline that
        // closes "x\ny\n" adds no third line.
        QTest::newRow("numbered, item of two lines")
            << NoteBlockPtr(std::make_shared<NumberedListBlock>("n", QList<NoteListItem>{item("x\ny\n")}))
            << QByteArray(R"([{"insert":"x"},{"insert":"\n","attributes":{"list":"ordered"}},{"insert":"y"},{"insert":"\n","attributes":{"list":"ordered"}}])");
        // A list without items still gives one unchecked line, so the block does not vanish from
        // the editor.
        QTest::newRow("empty checklist") << NoteBlockPtr(std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>()))
                                         << QByteArray(R"([{"insert":"\n","attributes":{"list":"unchecked"}}])");
        QTest::newRow("checklist") << NoteBlockPtr(std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>{{true, item("done").delta}, {false, Json::array()}}))
                                   << QByteArray(R"([{"insert":"done"},{"insert":"\n","attributes":{"list":"checked"}},{"insert":"\n","attributes":{"list":"unchecked"}}])");
        // Only the trimmed text survives in a callout. Its icon "i" and tone "t" have no place in
        // the editor line.
        QTest::newRow("callout as quote") << NoteBlockPtr(std::make_shared<CalloutBlock>("o", "i", "t", item(" 提示 ").delta))
                                          << QByteArray(R"([{"insert":"提示"},{"insert":"\n","attributes":{"blockquote":true}}])");
        // Code is the exception to trimming, since leading blanks are part of it. The language
        // "py" does not reach the delta.
        QTest::newRow("code keeps its blanks") << NoteBlockPtr(std::make_shared<CodeBlock>("k", " a\n  b", "py"))
                                               << QByteArray(R"([{"insert":" a"},{"insert":"\n","attributes":{"code-block":true}},{"insert":"  b"},{"insert":"\n","attributes":{"code-block":true}}])");
        QTest::newRow("divider") << NoteBlockPtr(std::make_shared<DividerBlock>("d")) << QByteArray(R"([{"insert":"────────\n"}])");
        QTest::newRow("table") << NoteBlockPtr(std::make_shared<TableBlock>("t", parse(R"([{"x":"a","y":"b"},{"x":"c","y":"d"}])")))
                               << QByteArray(R"([{"insert":"a | b\nc | d\n"}])");
        // A blank url counts as missing, so there is no link operation, and the title is trimmed.
        // With nothing at all to show, the next row still yields a newline.
        QTest::newRow("link card, title only") << NoteBlockPtr(std::make_shared<LinkCardBlock>("l", " ", " T ", "", "globe", std::nullopt))
                                               << QByteArray(R"([{"insert":"T\n"}])");
        QTest::newRow("link card, nothing") << NoteBlockPtr(std::make_shared<LinkCardBlock>("l", "", "", "", "globe", std::nullopt))
                                            << QByteArray(R"([{"insert":"\n"}])");
        // The link attribute covers the url text only. The newline after it is a separate
        // operation without attributes.
        QTest::newRow("bookmark") << NoteBlockPtr(std::make_shared<BookmarkEmbedBlock>("m", "u", "t"))
                                  << QByteArray(R"([{"insert":"t\n"},{"insert":"u","attributes":{"link":"u"}},{"insert":"\n"}])");
        QTest::newRow("link card, all three") << NoteBlockPtr(std::make_shared<LinkCardBlock>("l", "u", "t", "d", "globe", std::nullopt))
                                              << QByteArray(R"([{"insert":"t\nd\n"},{"insert":"u","attributes":{"link":"u"}},{"insert":"\n"}])");
        QTest::newRow("video") << NoteBlockPtr(std::make_shared<VideoBlock>("v", attachmentFromInput("video/*", "video", "v.mp4"), std::nullopt, 5))
                               << QByteArray(R"([{"insert":{"video":"v.mp4"}},{"insert":"\n"}])");
        QTest::newRow("unknown") << NoteBlockPtr(std::make_shared<UnknownBlock>("u", "diagram", Json::object()))
                                 << QByteArray(R"([{"insert":"[diagram]\n"}])");
        // Neighbouring plain operations are merged and the missing final newline is added: "a" and
        // "b" become "ab\n".
        QTest::newRow("paragraph normalised") << NoteBlockPtr(std::make_shared<ParagraphBlock>("p", parse(R"([{"insert":"a"},{"insert":"b"}])")))
                                              << QByteArray(R"([{"insert":"ab\n"}])");
    }
    void blocksOpenAsEditorLines() {
        QFETCH(NoteBlockPtr, block);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(editorDeltaForBlock(*block)), expected);
    }

    void attachmentsOpenAsEmbeds() {
        const ImageBlock image("block-1", attachmentFromInput("image/*", "image", "a.note.assets/p.png"), " cap ", 240, 100);
        const Json imageDelta = editorDeltaForBlock(image);
        // QCOMPARE leaves the method when it fails, so this size check protects the indexing
        // below.
        QCOMPARE(imageDelta.size(), size_t(2));
        // The payload carries the block id and the width 240, but not the height 100.
        QCOMPARE(*customEmbedPayload(imageDelta[0].at("insert"), QStringLiteral("image_attachment")),
                 parse(R"({"kind":"image","path":"a.note.assets/p.png","name":"p.png","embedId":"block-1","width":240})"));
        // The first newline ends the line of the embed. The trimmed caption then follows on a line
        // of its own.
        QCOMPARE(compact(imageDelta[1]), QByteArray(R"({"insert":"\ncap\n"})"));

        const AudioBlock audio("a", attachmentFromInput("audio/*", "audio", "dir/Song.MP3"), "  ", std::nullopt);
        // The name keeps its capitals while the extension is lowered, ".MP3" to ".mp3".
        QCOMPARE(*customEmbedPayload(editorDeltaForBlock(audio)[0].at("insert"), QStringLiteral("audio_file")),
                 parse(R"({"kind":"audio","path":"dir/Song.MP3","name":"Song.MP3","extension":".mp3"})"));
        const FileBlock file("f", AttachmentRef{"r.pdf", "报告", "application/pdf", 3});
        QCOMPARE(*customEmbedPayload(editorDeltaForBlock(file)[0].at("insert"), QStringLiteral("file_attachment")),
                 parse(R"({"kind":"file","path":"r.pdf","name":"报告","extension":".pdf"})"));
    }

    void wholeDocuments() {
        QCOMPARE(compact(documentEditorDelta(NoteDocument{})), QByteArray(R"([{"insert":"\n"}])"));
        NoteDocument doc;
        doc.blocks = {std::make_shared<HeadingBlock>("first", 1, "T"), std::make_shared<ParagraphBlock>("p", parse(R"([{"insert":"body\n"}])")),
                      std::make_shared<DividerBlock>("d")};
        const Json delta = documentEditorDelta(doc);
        // The paragraph and the divider are both plain text, so they merge into one operation. The
        // heading's newline has attributes and stays separate.
        QCOMPARE(compact(delta), QByteArray(R"([{"insert":"T"},{"insert":"\n","attributes":{"header":1}},{"insert":"body\n────────\n"}])"));
        // Saving turns the note into one paragraph that keeps the first block's id.
        const NoteDocument saved = noteDocumentFromEditorDelta(doc, delta);
        QCOMPARE(saved.blocks.size(), 1);
        QCOMPARE(saved.blocks[0]->id, QStringLiteral("first"));
        QCOMPARE(compact(blockAs<ParagraphBlock>(saved.blocks[0])->delta), compact(delta));
        // Opening the saved form again changes nothing, so an open-and-save never grows a note.
        QCOMPARE(compact(documentEditorDelta(saved)), compact(delta));
        // With no first block to take an id from, a new one with the "block-" prefix is generated.
        QVERIFY(noteDocumentFromEditorDelta(NoteDocument{}, delta).blocks[0]->id.startsWith(QStringLiteral("block-")));
    }

    void appendingFromTheMenu() {
        NoteDocument blank;
        // A note of blanks and line breaks counts as empty. The appended heading therefore
        // replaces that text instead of following it, while the id "b1" is kept.
        blank.blocks = {std::make_shared<ParagraphBlock>("b1", parse(R"([{"insert":"  \n\n"}])"))};
        const NoteDocument withHeading = noteDocumentWithAppendedBlock(blank, *newNoteBlockForKind(QStringLiteral("heading")));
        QCOMPARE(compact(blockAs<ParagraphBlock>(withHeading.blocks[0])->delta), QByteArray(R"([{"insert":"\n","attributes":{"header":1}}])"));
        QCOMPARE(withHeading.blocks[0]->id, QStringLiteral("b1"));

        NoteDocument text;
        text.blocks = {std::make_shared<ParagraphBlock>("b1", parse(R"([{"insert":"abc\n"}])"))};
        const NoteDocument withLine = noteDocumentWithAppendedBlock(text, *newNoteBlockForKind(QStringLiteral("paragraph")));
        // An appended paragraph is just one more newline, which merges into the existing text:
        // "abc\n" becomes "abc\n\n". The check list line below has attributes and cannot merge.
        QCOMPARE(compact(blockAs<ParagraphBlock>(withLine.blocks[0])->delta), QByteArray(R"([{"insert":"abc\n\n"}])"));

        const NoteDocument withCheck = noteDocumentWithAppendedBlock(text, *newNoteBlockForKind(QStringLiteral("check_list")));
        QCOMPARE(compact(blockAs<ParagraphBlock>(withCheck.blocks[0])->delta),
                 QByteArray(R"([{"insert":"abc\n"},{"insert":"\n","attributes":{"list":"unchecked"}}])"));
        // Kinds that cannot be started empty from the menu give no block, and kind names are
        // matched with their case.
        QVERIFY(!newNoteBlockForKind(QStringLiteral("image")));
        QVERIFY(!newNoteBlockForKind(QStringLiteral("Heading")));
    }
};

// Runs the tests without creating an application object, so a test added here must not need an
// event loop or anything else that depends on one.
QTEST_APPLESS_MAIN(TestNoteEditorMapping)
#include "test_note_editor_mapping.moc"
