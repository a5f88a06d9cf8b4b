/*
 * Checks how stored note text becomes a document, and how documents, plain text and side files are
 * written, often down to the exact bytes. Note text is wrapped in an entry, read through
 * noteDocumentFor, and the result printed by a helper that hides generated ids so that it can be
 * compared. The stored form can be read block by block or from the whole text, and a large table
 * holds the two readers to the same answer. Several tests come as a pair, a _data method listing
 * rows and a method of the same name that runs once per row. The fixed clock is the one piece of
 * global state touched, and it is released in the method that sets it.
 */
#include "core/support/clock.h"
#include "features/notes/domain/note_file_format.h"
#include "features/notes/domain/note_side_file.h"

#include <QtTest>

using namespace vantory;

// Needed for the "block" column of flatBlocks_data, which keeps its values in a QVariant.
Q_DECLARE_METATYPE(vantory::NoteBlockPtr)

namespace {

// Comparing dumped text rather than JSON values makes key order and the spelling of numbers part
// of each check.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }

// The document's domain map with generated block ids replaced by "*".
QByteArray shape(const NoteDocument& doc) {
    // Works on a copy of the map, so the document itself keeps its ids.
    Json map = doc.toJson();
    for (Json& block : map["blocks"]) {
        // Searching backwards from position 0 can only match at the start, so this is a prefix
        // test. Ids given in the text, and empty ids, stay as they are, which lets a row tell a
        // generated id from a missing one.
        if (block["id"].get<std::string>().rfind("block-", 0) == 0) {
            block["id"] = "*";
        }
    }
    return compact(map);
}

// The kind is left at its default here. readerChoice overwrites it, because there the kind is part
// of what is tested.
NoteEntry nativeNote(const QString& content) {
    NoteEntry entry;
    entry.id = QStringLiteral("notes/a.note");
    entry.content = content;
    return entry;
}

// Takes a local wall-clock time because the side files are written in local time. The expected
// strings then hold in whatever time zone the tests run. Milliseconds are multiplied by 1000 to
// give the microseconds the writers take.
std::int64_t localMicros(int y, int mo, int d, int h, int mi) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::LocalTime).toMSecsSinceEpoch() * 1000;
}

}  // namespace

class TestNoteFileFormat : public QObject {
    Q_OBJECT

private slots:
    // Pins the layout of the smallest note: two-space indentation, keys in the order format,
    // version, blocks, and no newline after the last brace. An empty text still yields a delta
    // with one newline.
    void newNoteTextIsByteExact() {
        NoteDocument doc;
        doc.blocks = {std::make_shared<ParagraphBlock>("b1", plainTextDelta(QString()))};
        QCOMPARE(serializeNoteDocument(doc).toUtf8(), QByteArray("{\n"
                                                                 "  \"format\": \"blocks_v1\",\n"
                                                                 "  \"version\": 1,\n"
                                                                 "  \"blocks\": [\n"
                                                                 "    {\n"
                                                                 "      \"id\": \"b1\",\n"
                                                                 "      \"type\": \"paragraph\",\n"
                                                                 "      \"delta\": [\n"
                                                                 "        {\n"
                                                                 "          \"insert\": \"\\n\"\n"
                                                                 "        }\n"
                                                                 "      ]\n"
                                                                 "    }\n"
                                                                 "  ]\n"
                                                                 "}"));
    }

    void emptiesAndTextsAreWrittenAsTheyAre() {
        NoteDocument doc;
        doc.schemaVersion = 2;
        doc.blocks = {std::make_shared<HeadingBlock>("h", 2, QStringLiteral("计划\t\"一\" \\ /\x01")),
                      std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>()), std::make_shared<DividerBlock>("d")};
        // The document's schemaVersion is written as "version". An empty list stays on one line as
        // [], and a divider has nothing beyond its id and type.
        QCOMPARE(serializeNoteDocument(doc).toUtf8(), QByteArray("{\n"
                                                                 "  \"format\": \"blocks_v1\",\n"
                                                                 "  \"version\": 2,\n"
                                                                 "  \"blocks\": [\n"
                                                                 "    {\n"
                                                                 "      \"id\": \"h\",\n"
                                                                 "      \"type\": \"heading\",\n"
                                                                 "      \"level\": 2,\n"
                                                                 "      \"text\": \"计划\\t\\\"一\\\" \\\\ /\\u0001\"\n"
                                                                 "    },\n"
                                                                 "    {\n"
                                                                 "      \"id\": \"c\",\n"
                                                                 "      \"type\": \"check_list\",\n"
                                                                 "      \"items\": []\n"
                                                                 "    },\n"
                                                                 "    {\n"
                                                                 "      \"id\": \"d\",\n"
                                                                 "      \"type\": \"divider\"\n"
                                                                 "    }\n"
                                                                 "  ]\n"
                                                                 "}"));
        // A document without blocks still writes the "blocks" key with an empty list.
        QCOMPARE(serializeNoteDocument(NoteDocument{}).toUtf8(),
                 QByteArray("{\n  \"format\": \"blocks_v1\",\n  \"version\": 1,\n  \"blocks\": []\n}"));
    }

    // Each kind's flat object, keys in stored order.
    void flatBlocks_data() {
        // In the stored form a block's fields sit beside its id and type instead of inside a
        // "data" map. The kinds code, table, bookmark and unknown have no stored form of their own
        // and are written as paragraphs with a "text" key.
        QTest::addColumn<NoteBlockPtr>("block");
        QTest::addColumn<QByteArray>("expected");
        const Json delta = Json::parse(R"([{"insert":"x\n","attributes":{"bold":true}}])");
        // The name and the size 7 appear in none of the rows below. The name is worked out again
        // from the path on reading, as attachmentsFromStoredPaths shows.
        const AttachmentRef pic{QStringLiteral("a.note.assets/p.png"), QStringLiteral("p.png"), QStringLiteral("image/png"), 7};
        QTest::newRow("paragraph") << NoteBlockPtr(std::make_shared<ParagraphBlock>("p", delta))
                                   << QByteArray(R"({"id":"p","type":"paragraph","delta":[{"insert":"x\n","attributes":{"bold":true}}]})");
        QTest::newRow("bullets") << NoteBlockPtr(std::make_shared<BulletListBlock>("b", QList<NoteListItem>{{delta}}))
                                 << QByteArray(R"({"id":"b","type":"bullet_list","items":[{"delta":[{"insert":"x\n","attributes":{"bold":true}}]}]})");
        QTest::newRow("numbers") << NoteBlockPtr(std::make_shared<NumberedListBlock>("n", QList<NoteListItem>{}))
                                 << QByteArray(R"({"id":"n","type":"numbered_list","items":[]})");
        QTest::newRow("checks") << NoteBlockPtr(std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>{{true, Json::array()}}))
                                << QByteArray(R"({"id":"c","type":"check_list","items":[{"checked":true,"delta":[]}]})");
        QTest::newRow("quote") << NoteBlockPtr(std::make_shared<QuoteBlock>("q", Json::array()))
                               << QByteArray(R"({"id":"q","type":"quote","delta":[]})");
        QTest::newRow("callout") << NoteBlockPtr(std::make_shared<CalloutBlock>("o", "bell", "warn", Json::array()))
                                 << QByteArray(R"({"id":"o","type":"callout","icon":"bell","tone":"warn","delta":[]})");
        // An unset height is written as null rather than left out, so the set of keys stays the
        // same.
        QTest::newRow("image") << NoteBlockPtr(std::make_shared<ImageBlock>("i", pic, "图", 320, std::nullopt))
                               << QByteArray(R"({"id":"i","type":"image","path":"a.note.assets/p.png","caption":"图","width":320,"height":null})");
        // The file block is the one attachment row here that also stores the mime type.
        QTest::newRow("file") << NoteBlockPtr(std::make_shared<FileBlock>("f", pic))
                              << QByteArray(R"({"id":"f","type":"file","path":"a.note.assets/p.png","mime":"image/png"})");
        QTest::newRow("audio") << NoteBlockPtr(std::make_shared<AudioBlock>("a", pic, "t", std::nullopt))
                               << QByteArray(R"({"id":"a","type":"audio","path":"a.note.assets/p.png","title":"t","durationMs":null})");
        QTest::newRow("video") << NoteBlockPtr(std::make_shared<VideoBlock>("v", pic, std::nullopt, 90))
                               << QByteArray(R"({"id":"v","type":"video","path":"a.note.assets/p.png","posterPath":null,"durationMs":90})");
        QTest::newRow("link card") << NoteBlockPtr(std::make_shared<LinkCardBlock>("l", "u", "t", "d", "globe", QStringLiteral("c.png")))
                                   << QByteArray(R"({"id":"l","type":"link_card","url":"u","title":"t","description":"d","icon":"globe","coverPath":"c.png"})");
        // The text is trimmed as a whole, not line by line. The first line loses its two leading
        // blanks, the second keeps its indentation, and the language "cpp" is dropped.
        QTest::newRow("code") << NoteBlockPtr(std::make_shared<CodeBlock>("k", "  int x;\n  return x;  \n", "cpp"))
                              << QByteArray(R"({"id":"k","type":"paragraph","text":"int x;\n  return x;"})");
        // Cells are joined with one blank and rows with a newline, giving " 1 2\n3", and the whole
        // is then trimmed. The number 2 is written as text, and the cell missing from the second
        // row adds nothing.
        QTest::newRow("table") << NoteBlockPtr(std::make_shared<TableBlock>("t", Json::parse(R"([{"a":" 1","b":2},{"a":"3"}])")))
                               << QByteArray(R"({"id":"t","type":"paragraph","text":"1 2\n3"})");
        // The title is trimmed before it is joined to the url, otherwise a blank would remain in
        // front of the newline.
        QTest::newRow("bookmark") << NoteBlockPtr(std::make_shared<BookmarkEmbedBlock>("m", "https:x", " T "))
                                  << QByteArray(R"({"id":"m","type":"paragraph","text":"T\nhttps:x"})");
        // Only the name of the kind is written. The data {"n":1} does not reach the file.
        QTest::newRow("unknown") << NoteBlockPtr(std::make_shared<UnknownBlock>("u", "diagram", Json::parse(R"({"n":1})")))
                                 << QByteArray(R"({"id":"u","type":"paragraph","text":"diagram"})");
    }
    void flatBlocks() {
        QFETCH(NoteBlockPtr, block);
        QFETCH(QByteArray, expected);
        QCOMPARE(compact(noteBlockToStorageJson(*block)), expected);
    }

    // Each row shows which reader an entry's content ends up with: stored form, domain form or
    // plain text. The word "legacy" is a marker that readerChoice replaces with the whole content
    // as one paragraph.
    void readerChoice_data() {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("content");
        QTest::addColumn<QByteArray>("expected");
        // The kind travels through the table as an int and is cast back in readerChoice.
        const int native = int(NoteEntryKind::nativeNote);
        // Content of blanks only is an empty note: one paragraph with a single newline and a
        // generated id.
        QTest::newRow("blank") << native << " \n\t " << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"*","type":"paragraph","data":{"delta":[{"insert":"\n"}]}}]})");
        // Content that is not JSON is shown as text. It is trimmed, "\r\n" becomes "\n", and one
        // closing newline is added.
        QTest::newRow("pasted letter") << native << "  Dear A,\r\nhello\r\n"
                                       << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"*","type":"paragraph","data":{"delta":[{"insert":"Dear A,\nhello\n"}]}}]})");
        // With neither a format nor a version, the map is read in the domain form. There a missing
        // id stays empty instead of being generated, and a missing level becomes 1.
        QTest::newRow("domain form") << native << R"({"blocks":[{"type":"heading","data":{"text":"T"}}]})"
                                     << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"","type":"heading","data":{"level":1,"text":"T"}}]})");
        // A numeric version is enough to choose the stored form, even without a format, and its
        // value carries over to schemaVersion.
        QTest::newRow("version 2") << native << R"({"version":2,"blocks":[{"id":"h","type":"heading","text":"T"}]})"
                                   << QByteArray(R"({"schemaVersion":2,"blocks":[{"id":"h","type":"heading","data":{"level":1,"text":"T"}}]})");
        // The format alone is enough as well, and the version then defaults to 1.
        QTest::newRow("format without version") << native << R"({"format":"blocks_v1","blocks":[]})"
                                                << QByteArray(R"({"schemaVersion":1,"blocks":[]})");
        // A null version counts as absent and "x" is not the known format, so the domain form is
        // used. The empty id shows this, since the stored form would have generated one.
        QTest::newRow("null version, other format") << native << R"({"format":"x","version":null,"blocks":[{"type":"divider"}]})"
                                                    << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"","type":"divider","data":{}}]})");
        // A version of the wrong type is not converted. The whole content is shown as text
        // instead, so nothing in it is hidden.
        QTest::newRow("version as text") << native << R"({"version":"1","blocks":[]})" << QByteArray("legacy");
        // One field of the wrong type is enough to reject the whole document. It is not read in
        // part, nor is 2.5 rounded to a level.
        QTest::newRow("level with a fraction") << native << R"({"version":1,"blocks":[{"type":"heading","level":2.5}]})" << QByteArray("legacy");
        QTest::newRow("blocks not a list") << native << R"({"format":"blocks_v1","blocks":{}})" << QByteArray("legacy");
        QTest::newRow("a list") << native << "[1]" << QByteArray("legacy");
        // The entry kind is decided before the content is looked at, so a text file that happens
        // to hold a stored note is still shown as text.
        QTest::newRow("text file holding json") << int(NoteEntryKind::textFile) << R"({"format":"blocks_v1","blocks":[]})" << QByteArray("legacy");
        // A block with "text" in place of "delta" gets a delta built from that text, closed with a
        // newline.
        QTest::newRow("quote from text") << native << R"({"format":"blocks_v1","blocks":[{"id":"q","type":"quote","text":"x"}]})"
                                         << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"q","type":"quote","data":{"delta":[{"insert":"x\n"}]}}]})");
        // Once such a block is read its kind is gone from the document, so later kinds have to be
        // collected separately, as unknownNoteBlockKinds does.
        QTest::newRow("later kind reads as paragraph") << native << R"({"format":"blocks_v1","blocks":[{"id":"z","type":"diagram","text":"d"}]})"
                                                       << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"z","type":"paragraph","data":{"delta":[{"insert":"d\n"}]}}]})");
        // The missing icon and tone become "lightbulb" and "info", and a missing "checked" is
        // false. The list entry 1 is skipped without rejecting the document.
        QTest::newRow("callout defaults, items skip non-maps")
            << native << R"({"format":"blocks_v1","blocks":[{"id":"o","type":"callout"},{"id":"c","type":"check_list","items":[1,{"delta":[{"insert":"a\n"}]}]}]})"
            << QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"o","type":"callout","data":{"icon":"lightbulb","tone":"info","delta":[{"insert":"\n"}]}},{"id":"c","type":"check_list","data":{"items":[{"checked":false,"delta":[{"insert":"a\n"}]}]}}]})");
    }
    void readerChoice() {
        QFETCH(int, kind);
        QFETCH(QString, content);
        QFETCH(QByteArray, expected);
        NoteEntry entry = nativeNote(content);
        entry.kind = NoteEntryKind(kind);
        if (expected == "legacy") {
            // The whole stored text, shown as one paragraph.
            expected = QByteArray(R"({"schemaVersion":1,"blocks":[{"id":"*","type":"paragraph","data":{"delta":)") +
                       compact(plainTextDelta(content.trimmed())) + "}}]}";
        }
        QCOMPARE(shape(noteDocumentFor(entry)), expected);
    }

    // The reported kinds are those this program does not know, each named once and in the order
    // first met. Blocks without a type and entries that are not maps are not reported.
    void kindsFromANewerVersionAreNamed_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QStringList>("kinds");
        QTest::newRow("stored kinds only") << R"({"format":"blocks_v1","blocks":[{"type":"paragraph"},{},{"type":"link_card"}]})" << QStringList();
        QTest::newRow("stored later kinds") << R"({"format":"blocks_v1","blocks":[{"type":"diagram"},1,{"type":"kanban"},{"type":"diagram"}]})"
                                            << QStringList{"diagram", "kanban"};
        // code_block counts as known here because the domain form has it, although it is never
        // written as a stored kind. Only mindmap is left to report.
        QTest::newRow("domain form") << R"({"blocks":[{"type":"code_block"},{"type":"mindmap","data":{}}]})" << QStringList{"mindmap"};
        QTest::newRow("plain text") << "diagram" << QStringList();
    }
    void kindsFromANewerVersionAreNamed() {
        QFETCH(QString, content);
        QFETCH(QStringList, kinds);
        QCOMPARE(unknownNoteBlockKinds(nativeNote(content)), kinds);
    }

    // The stored form keeps only the path for most attachments, so the reader has to fill in name
    // and mime. Paths are trimmed, and the name is the part after the last slash or backslash.
    void attachmentsFromStoredPaths() {
        const NoteDocument doc = noteDocumentFromStorageJson(Json::parse(
            R"({"blocks":[{"id":"i","type":"image","path":" dir/pic.png "},{"id":"j","type":"image","path":""},{"id":"f","type":"file","path":"C:\\docs\\r.pdf "},{"id":"v","type":"video"}]})"));
        const auto* image = blockAs<ImageBlock>(doc.blocks[0]);
        QCOMPARE(image->attachment.path, QStringLiteral("dir/pic.png"));
        QCOMPARE(image->attachment.name, QStringLiteral("pic.png"));
        QCOMPARE(image->attachment.mime, QStringLiteral("image/*"));
        QVERIFY(!image->attachment.size);
        // An empty path has no last part to use as a name, so the name falls back to the word for
        // the kind. The video block further down has no path key at all and is treated the same.
        QCOMPARE(blockAs<ImageBlock>(doc.blocks[1])->attachment.name, QStringLiteral("image"));
        const auto* file = blockAs<FileBlock>(doc.blocks[2]);
        QCOMPARE(file->attachment.name, QStringLiteral("r.pdf"));
        QCOMPARE(file->attachment.mime, QStringLiteral("application/octet-stream"));
        QCOMPARE(blockAs<VideoBlock>(doc.blocks[3])->attachment.name, QStringLiteral("video"));
    }

    void blocksWithoutIdsGetDistinctIds() {
        // With the clock standing still, ids built from the time alone would be equal, so the
        // blocks must differ by something else.
        Clock::setFixedNowMicros(1'700'000'000'000'000);
        // The third block has an id of null and no type. It counts as having no id and still
        // becomes a block.
        const NoteDocument doc = noteDocumentFromStorageJson(Json::parse(R"({"blocks":[{"type":"divider"},{"type":"divider"},{"id":null}]})"));
        // Released before the first check on purpose. A failing check leaves the method at once,
        // and a fixed clock would then stay in place for the tests that follow.
        Clock::setFixedNowMicros(std::nullopt);
        QCOMPARE(doc.blocks.size(), 3);
        QVERIFY(doc.blocks[0]->id.startsWith(QStringLiteral("block-")));
        QVERIFY(doc.blocks[0]->id != doc.blocks[1]->id);
        QVERIFY(doc.blocks[1]->id != doc.blocks[2]->id);
    }

    void storedFormsSurviveAWriteAndRead() {
        // Every block here already has its full set of keys in stored order. A default or a
        // reordered key would show up as a difference after writing.
        const QString text = QStringLiteral(
            R"({"format":"blocks_v1","version":1,"blocks":[{"id":"h","type":"heading","level":2,"text":"标题 😀"},)"
            R"({"id":"p","type":"paragraph","delta":[{"insert":"a"},{"insert":{"custom":"{}"}},{"insert":"\n","attributes":{"list":"bullet"}}]},)"
            R"({"id":"i","type":"image","path":"a.note.assets/p.png","caption":"c","width":3,"height":4},)"
            R"({"id":"l","type":"link_card","url":"u","title":"t","description":"d","icon":"i","coverPath":null},)"
            R"({"id":"v","type":"video","path":"v.mp4","posterPath":"p","durationMs":5},{"id":"d","type":"divider"}]})");
        const NoteDocument doc = noteDocumentFor(nativeNote(text));
        const QString written = serializeNoteDocument(doc);
        // Both texts are parsed and dumped again, so the layout does not matter here but key order
        // does. The next check compares a second round with the first, layout included.
        QCOMPARE(compact(Json::parse(written.toStdString())), compact(Json::parse(text.toStdString())));
        QCOMPARE(serializeNoteDocument(noteDocumentFor(nativeNote(written))), written);
    }

    // The file text is written operation by operation; it must stay the JSON writer's own
    // two-space text of the document, byte for byte, whatever the texts hold.
    void fileTextIsTheJsonWritersText_data() {
        // The column holds documents in the domain form, with schemaVersion and "data" maps,
        // because NoteDocument::fromJson reads them directly. The stored text is what the test
        // then produces.
        QTest::addColumn<QByteArray>("document");
        // Built here rather than spelt in the source: the texts hold quotes and backslashes.
        Json escapes = Json::parse(R"({"schemaVersion":3,"blocks":[{"id":"p1","type":"paragraph","data":{"delta":[{"insert":"x"},{"insert":"\n","attributes":{"header":2,"align":"center"}}]}}]})");
        // A quote inside the id checks that ids are escaped just as the texts are.
        escapes["blocks"][0]["id"] = std::string("p") + char(34) + "1";
        // Mixes the characters with short escapes, two further control characters at \x01 and
        // \x1f, and \x7f, which lies just outside the range JSON requires to be escaped.
        escapes["blocks"][0]["data"]["delta"][0]["insert"] =
            std::string("q") + char(34) + " b" + char(92) + " s/ \b\f\n\r\t \x01\x1f \x7f 中文 😀";
        QTest::newRow("escapes") << QByteArray::fromStdString(escapes.dump());
        // Collects operations that do not look like plain text: an embed, nested and null
        // attributes, empty attributes, an operation without an insert, and one with attributes
        // placed before the insert. Key order within an operation must be kept.
        QTest::newRow("embeds and numbers") << QByteArray(R"({"blocks":[{"id":"p","type":"paragraph","data":{"delta":[)"
                                                          R"({"insert":{"image":"a.png"},"attributes":{"width":320.5,"n":-3,"x":null,"l":[1,{"k":true}]}},)"
                                                          R"({"insert":"x","attributes":{}},{"retain":4},{"attributes":{"bold":true},"insert":"y"},)"
                                                          R"({"insert":"\n"}]}}]})");
        // An empty delta must come out as [], and blocks other than paragraphs have to fit between
        // the others with the same indentation and commas. The code block is written as a text
        // paragraph.
        QTest::newRow("empty delta and other blocks") << QByteArray(R"({"blocks":[{"id":"p","type":"paragraph","data":{"delta":[]}},)"
                                                                    R"({"id":"h","type":"heading","data":{"level":2,"text":"T"}},{"id":"d","type":"divider"},)"
                                                                    R"({"id":"c","type":"code_block","data":{"code":" x "}}]})");
        QTest::newRow("no blocks") << QByteArray(R"({"blocks":[]})");
    }
    void fileTextIsTheJsonWritersText() {
        QFETCH(QByteArray, document);
        const NoteDocument doc = NoteDocument::fromJson(Json::parse(document.toStdString()));
        // The expected text is built as an ordinary JSON value and then pretty-printed. The three
        // keys must be added in the order format, version, blocks, since that order ends up in the
        // bytes.
        Json expected = Json::object();
        expected["format"] = "blocks_v1";
        expected["version"] = doc.schemaVersion;
        expected["blocks"] = Json::array();
        for (const NoteBlockPtr& block : doc.blocks) {
            expected["blocks"].push_back(noteBlockToStorageJson(*block));
        }
        QCOMPARE(serializeNoteDocument(doc).toUtf8(), QByteArray::fromStdString(encodePrettyJson(expected)));
    }

    // One reading gives the same document and the same unknown kinds as the two alone.
    void oneReadingGivesDocumentAndKinds() {
        for (const QString& content : {QStringLiteral(R"({"format":"blocks_v1","blocks":[{"id":"a","type":"diagram"},{"id":"b","type":"heading","text":"H"}]})"),
                                       QStringLiteral(R"({"blocks":[{"id":"a","type":"mindmap","data":{}}]})"), QStringLiteral("plain")}) {
            // The list starts with a leftover entry to show that noteDocumentFor replaces the
            // caller's list instead of adding to it.
            QStringList kinds{QStringLiteral("stale")};
            const NoteDocument doc = noteDocumentFor(nativeNote(content), kinds);
            QCOMPARE(kinds, unknownNoteBlockKinds(nativeNote(content)));
            QCOMPARE(shape(doc), shape(noteDocumentFor(nativeNote(content))));
        }
    }

    // The stored form is read block by block as the text is parsed; whatever that reader gives
    // must be what the reader of the whole text gives, and where it cannot tell it must leave
    // the answer to that reader ("streamed" says which rows it answers itself).
    void blockByBlockReadingAgreesWithTheWholeText_data() {
        // The flag describes storedNoteDocumentBlockByBlock alone. Both readings have to agree for
        // every row, whatever the flag says.
        QTest::addColumn<QString>("content");
        QTest::addColumn<bool>("streamed");
        // Puts the given number of nested lists inside an attribute. Six levels are already open
        // at that point: the map, the blocks, the block, the delta, the operation and its
        // attributes. So 250 gives 256 levels, which is accepted, and 251 gives 257, which is not.
        const auto nested = [](int depth) {
            return QString(R"({"format":"blocks_v1","blocks":[{"id":"p","type":"paragraph","delta":[{"insert":"x","attributes":{"a":)") +
                   QString(depth, QLatin1Char('[')) + QString(depth, QLatin1Char(']')) + QString(R"(}},{"insert":"\n"}]}]})");
        };
        // Starts from real writer output, so a change to the layout in serializeNoteDocument is
        // also tried on the block-by-block reader.
        NoteDocument own;
        own.schemaVersion = 3;
        own.blocks = {std::make_shared<HeadingBlock>("h", 2, QStringLiteral("标题 😀")),
                      std::make_shared<ParagraphBlock>("p", Json::parse(R"([{"insert":"a"},{"insert":"b","attributes":{"bold":true}},{"insert":{"custom":"{}"}},{"insert":"\n","attributes":{"list":"bullet"}}])")),
                      std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>{{true, plainTextDelta(QStringLiteral("done"))}}),
                      std::make_shared<ImageBlock>("i", attachmentFromInput(QStringLiteral("image/*"), QStringLiteral("image"), QStringLiteral("a.note.assets/p.png")),
                                                   QStringLiteral("cap"), 3, std::nullopt),
                      std::make_shared<DividerBlock>("d")};
        QTest::newRow("the program's own text") << serializeNoteDocument(own) << true;
        // Unknown keys are passed over at both levels, and "type" may come after the delta. The
        // reader therefore cannot rely on knowing a block's kind when it meets the block's
        // content.
        QTest::newRow("compact, other key order, unknown keys")
            << R"({"version":1,"x":{"y":[1,2]},"format":"blocks_v1","blocks":[{"delta":[{"insert":"a\n"}],"type":"quote","id":"q","z":null},{"type":"numbered_list","id":"n","items":[{"delta":[{"insert":"1\n"}]},5]}]})"
            << true;
        // Rows whose text holds unpaired quotes are spelt as plain literals: the meta-object
        // compiler does not read raw strings like those.
        QTest::newRow("escapes and surrogate pairs")
            << "{\"format\":\"blocks_v1\",\"blocks\":[{\"id\":\"\\u0070\\\"\",\"type\":\"heading\",\"text\":"
               "\"\\\"\\\\\\/\\b\\f\\n\\r\\t \\u4E2D \\uD83D\\uDE00 \\u0000\"}]}"
            << true;
        // Written as an escape, half a surrogate pair is left to the other reader. As a character
        // within the text, as in the next row, it does not stop the block-by-block one.
        QTest::newRow("lone surrogate escape") << R"({"format":"blocks_v1","blocks":[{"id":"h","type":"heading","text":"\uD800"}]})" << false;
        // Bytes of a file that are not UTF-8 reach the readers as U+FFFD.
        QTest::newRow("replacement character and a lone surrogate in the text")
            << QString("{\"format\":\"blocks_v1\",\"blocks\":[{\"id\":\"h\",\"type\":\"heading\",\"text\":\"") + QChar(0xD800) +
                   QChar(0xFFFD) + "\"}]}"
            << true;
        // trimmed() does not remove a byte-order mark, so the mark reaches the reader and has to
        // be accepted there.
        QTest::newRow("byte-order mark") << QString(QChar(0xFEFF)) + R"({"format":"blocks_v1","blocks":[{"type":"divider","id":"d"}]})" << true;
        QTest::newRow("as deep as allowed") << nested(250) << true;
        QTest::newRow("deeper than allowed") << nested(251) << false;
        // The first block is fine and has been read by the time the second one fails. It must not
        // be returned as a shorter document.
        QTest::newRow("wrong kind in a block") << R"({"format":"blocks_v1","blocks":[{"type":"divider"},{"type":"heading","level":"2"}]})" << false;
        QTest::newRow("version as text") << R"({"version":"1","blocks":[{"type":"divider"}]})" << false;
        // A repeated key can replace the earlier value, and blocks from the first list have
        // already been taken. The reader gives up here instead of choosing between the lists.
        QTest::newRow("two lists of blocks") << R"({"format":"blocks_v1","blocks":[{"type":"divider"}],"blocks":[]})" << false;
        // The blocks were read as stored form, but the later format no longer selects it. The
        // heading's text sits under "data", so the choice of form changes the result.
        QTest::newRow("form changed after the blocks") << R"({"format":"blocks_v1","blocks":[{"type":"heading","data":{"text":"T"}}],"format":"x"})" << false;
        // A later number changes the version but not the form, so the blocks already read remain
        // valid and the reader can carry on.
        QTest::newRow("version given after the blocks")
            << R"({"format":"blocks_v1","blocks":[{"id":"h","type":"heading","text":"T"}],"version":4,"version":2})" << true;
        // Within a single block a repeated key can be settled when the block ends, so this row is
        // still answered. Its result must match the whole-text reading.
        QTest::newRow("duplicate keys in a block") << R"({"format":"blocks_v1","blocks":[{"id":"h","type":"heading","text":"a","level":3,"text":"b"}]})" << true;
        // When the blocks arrive it is not yet known which form they are in, so the row is left to
        // the other reader even though the format follows.
        QTest::newRow("blocks before the form") << R"({"blocks":[{"id":"h","type":"heading","text":"T"}],"format":"blocks_v1"})" << false;
        QTest::newRow("null version, blocks_v1") << R"({"version":null,"format":"blocks_v1","blocks":[{"type":"divider","id":"d"}]})" << true;
        QTest::newRow("domain form") << R"({"blocks":[{"type":"heading","data":{"text":"T"}},{"type":"mindmap","data":{}}]})" << false;
        // The divider inside the nested list is one level too deep to be an entry of "blocks". A
        // reader that lost track of depth would disagree with the whole-text reading here.
        QTest::newRow("not maps among the blocks") << R"({"format":"blocks_v1","blocks":[1,"a",[{"type":"divider"}],null,{"type":"divider","id":"d"}]})" << true;
        QTest::newRow("later kinds") << R"({"format":"blocks_v1","blocks":[{"type":"diagram"},{"type":"kanban","text":"k"},{"type":"diagram"}]})" << true;
        // Covers an exponent, a negative zero, the largest unsigned 64-bit value and a fraction.
        // The results are compared as text, so each number must also keep its numeric type.
        QTest::newRow("numbers in attributes")
            << R"({"format":"blocks_v1","blocks":[{"id":"p","type":"paragraph","delta":[{"insert":"x","attributes":{"w":1.5e3,"n":-0,"u":18446744073709551615,"f":0.1}},{"insert":"\n"}]}]})"
            << true;
        // Similar numbers now land in typed fields such as width and durationMs instead of free
        // attributes, and the block-by-block reader gives no answer.
        QTest::newRow("numbers of the wrong kind") << R"({"format":"blocks_v1","version":1,"blocks":[{"id":"i","type":"image","width":18446744073709551615,"height":-0},{"id":"a","type":"audio","durationMs":1.5e3}]})" << false;
        QTest::newRow("blocks not a list") << R"({"format":"blocks_v1","blocks":{"type":"divider"}})" << false;
        QTest::newRow("blocks a number") << R"({"format":"blocks_v1","blocks":5})" << false;
        QTest::newRow("a list") << R"([{"format":"blocks_v1","blocks":[]}])" << false;
        // The divider is complete, but the text ends inside the next block. Nothing may be
        // returned until the closing brace has been seen.
        QTest::newRow("cut short") << "{\"format\":\"blocks_v1\",\"blocks\":[{\"type\":\"divider\"},{\"type\":\"head" << false;
        // The closing brace is not enough either: whatever follows it has to be checked before the
        // document is handed out.
        QTest::newRow("something after the map") << R"({"format":"blocks_v1","blocks":[{"type":"divider"}]} x)" << false;
        QTest::newRow("a comment") << R"({"format":"blocks_v1",/* c */"blocks":[]})" << false;
        QTest::newRow("empty") << "" << false;
        QTest::newRow("blank") << " \n " << false;
        QTest::newRow("plain text") << "a letter" << false;
    }
    void blockByBlockReadingAgreesWithTheWholeText() {
        QFETCH(QString, content);
        QFETCH(bool, streamed);
        // Both lists start with a leftover entry, so the comparison of kinds also shows that both
        // functions clear what they are given.
        QStringList wholeKinds{QStringLiteral("stale")};
        const NoteDocument whole = noteDocumentFromWholeText(nativeNote(content), wholeKinds);
        QStringList kinds{QStringLiteral("stale")};
        // This is the normal entry point, which picks a reader by itself. Comparing it with the
        // whole-text reader shows that the choice does not change the outcome.
        const NoteDocument read = noteDocumentFor(nativeNote(content), kinds);
        QCOMPARE(shape(read), shape(whole));
        QCOMPARE(kinds, wholeKinds);
        QStringList streamedKinds;
        // Called directly to see whether it answers the row itself. It takes trimmed UTF-8 text,
        // so the trimming has to be done here.
        const std::optional<NoteDocument> byBlock = storedNoteDocumentBlockByBlock(content.trimmed().toStdString(), streamedKinds);
        // Both directions matter: a row marked false must give no value, and a row marked true
        // must not quietly fall back to the slower path.
        QCOMPARE(byBlock.has_value(), streamed);
        if (byBlock) {
            QCOMPARE(shape(*byBlock), shape(whole));
            QCOMPARE(streamedKinds, wholeKinds);
        }
    }

    // A QString can hold half of a surrogate pair, but valid UTF-8 cannot. The write has to
    // produce text that still parses; which character takes the place of the half is not fixed
    // here.
    void loneSurrogatesDoNotBreakAWrite() {
        NoteDocument doc;
        doc.blocks = {std::make_shared<HeadingBlock>("h", 1, QString(QChar(0xD83D)) + QStringLiteral("x"))};
        const QByteArray bytes = serializeNoteDocument(doc).toUtf8();
        QVERIFY(tryParseJson(bytes.toStdString()).has_value());
        QVERIFY(bytes.contains("x"));
    }

    void plainText_data() {
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("expected");
        // Blocks are joined with one newline. The divider counts as an empty text, so "H", "" and
        // "P" give "H\n\nP". The image inside the paragraph adds nothing.
        QTest::newRow("heading, divider, paragraph")
            << R"({"format":"blocks_v1","blocks":[{"type":"heading","text":" H "},{"type":"divider"},{"type":"paragraph","delta":[{"insert":" P"},{"insert":{"image":"x"}},{"insert":"\n"}]}]})"
            << "H\n\nP";
        // Empty parts keep their line. The second list item has no text, which leaves the blank
        // line after "a", and the missing description leaves the one between "t" and "u". An image
        // gives its caption and then its file name without the folder.
        QTest::newRow("lists, image, audio, link")
            << R"({"format":"blocks_v1","blocks":[{"type":"bullet_list","items":[{"delta":[{"insert":"a\n"}]},{"delta":[]}]},{"type":"image","path":"d/p.png","caption":"cap"},{"type":"audio","path":"s.mp3","title":"song"},{"type":"link_card","url":"u","title":"t"}]})"
            << "a\n\ncap\np.png\nsong\ns.mp3\nt\n\nu";
        // These kinds are not trimmed here, unlike in the stored form. "x " joined to "y" with one
        // blank gives two blanks, and " z" and " odd " keep theirs.
        QTest::newRow("table and unknown keep their blanks")
            << R"({"blocks":[{"type":"table","data":{"rows":[{"a":"x ","b":"y"},{"a":" z"}]}},{"type":" odd ","data":{}},{"type":"code_block","data":{"code":"c"}}]})"
            << "x  y\n z\n odd \nc";
    }
    void plainText() {
        QFETCH(QString, content);
        QFETCH(QString, expected);
        QCOMPARE(noteDocumentPlainText(noteDocumentFor(nativeNote(content))), expected);
    }

    void plainTextDeltas() {
        // A closing newline is added only when the text lacks one, so "a" and "a\n" give the same
        // delta, and an empty text becomes a single newline.
        QCOMPARE(compact(plainTextDelta(QString())), QByteArray(R"([{"insert":"\n"}])"));
        QCOMPARE(compact(plainTextDelta(QStringLiteral("a\r\nb"))), QByteArray(R"([{"insert":"a\nb\n"}])"));
        QCOMPARE(compact(plainTextDelta(QStringLiteral("a\n"))), QByteArray(R"([{"insert":"a\n"}])"));
        // Only inserted strings count. Embeds, attributes and operations without an insert are
        // passed over, and the closing newline is kept.
        QCOMPARE(deltaToPlainText(Json::parse(R"([{"insert":"a"},{"insert":{"image":"x"}},{"insert":""},{"insert":"b\n","attributes":{"bold":true}},{"retain":3}])")),
                 QStringLiteral("ab\n"));
    }

    void sideFilesAreByteExact() {
        const std::int64_t created = localMicros(2026, 3, 21, 14, 34);
        // The fraction has three digits when the time falls on a whole millisecond and six
        // otherwise. The created time ends in .000, while 123456 microseconds later gives .123456.
        // The folder record below, 5000 microseconds later, ends in .005.
        QCOMPARE(serializeNoteSideFile(true, created, created + 123'456).toUtf8(),
                 QByteArray("{\n  \"starred\": true,\n  \"createdAt\": \"2026-03-21T14:34:00.000\",\n"
                            "  \"updatedAt\": \"2026-03-21T14:34:00.123456\"\n}"));
        QCOMPARE(serializeFolderMeta(created + 5'000).toUtf8(), QByteArray("{\n  \"createdAt\": \"2026-03-21T14:34:00.005\"\n}"));
        QCOMPARE(serializeTrashRecord(created, QStringLiteral("notes/项目/a.txt"), QStringLiteral("note")).toUtf8(),
                 QByteArray("{\n  \"trashedAt\": \"2026-03-21T14:34:00.000\",\n  \"originalRelativePath\": \"notes/项目/a.txt\",\n"
                            "  \"kind\": \"note\"\n}"));
    }

    // A key that already exists keeps its place and takes the new value, as "kind" does in second
    // position. New keys go to the end, and keys unrelated to the trash are left alone.
    void trashKeysFollowTheKeysAlreadyThere() {
        const std::int64_t at = localMicros(2026, 1, 2, 3, 4);
        const Json side = Json::parse(R"({"starred":false,"kind":"old","createdAt":"c","updatedAt":"u"})");
        QCOMPARE(compact(withTrashRecord(side, at, QStringLiteral("notes/a.note"), QStringLiteral("note"))),
                 QByteArray(R"({"starred":false,"kind":"note","createdAt":"c","updatedAt":"u","trashedAt":"2026-01-02T03:04:00.000","originalRelativePath":"notes/a.note"})"));
    }

    // A note's side file is read strictly: bad JSON, or starred or createdAt with the wrong type,
    // makes the whole file unreadable. Absent and null values are fine and give false or an empty
    // text.
    void sideFileReading_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("readable");
        QTest::addColumn<bool>("starred");
        QTest::addColumn<QString>("createdAt");
        QTest::newRow("written form") << QByteArray("{\"starred\": true, \"createdAt\": \" 2026-03-21T14:34:00.000 \", \"updatedAt\": \"u\"}")
                                      << true << true << "2026-03-21T14:34:00.000";
        QTest::newRow("absent keys") << QByteArray("{}") << true << false << "";
        QTest::newRow("nulls") << QByteArray(R"({"starred":null,"createdAt":null})") << true << false << "";
        QTest::newRow("starred as text") << QByteArray(R"({"starred":"yes"})") << false << false << "";
        QTest::newRow("time as number") << QByteArray(R"({"starred":true,"createdAt":5})") << false << false << "";
        QTest::newRow("not json") << QByteArray("{\"starred\": tru") << false << false << "";
        QTest::newRow("a list") << QByteArray("[]") << false << false << "";
        // The text is taken as raw bytes because this row needs a byte that can never occur in
        // UTF-8, which a QString column could not carry.
        QTest::newRow("invalid utf-8") << QByteArray("{\"createdAt\": \"\xff\"}") << false << false << "";
        // Escapes are decoded before trimming, so the escaped tab and newline around the letter
        // are removed too.
        QTest::newRow("escapes") << QByteArray("{\"createdAt\": \"\\t\\u00e9\\n\"}") << true << false << "\u00e9";
        QTest::newRow("repeated key") << QByteArray("{\"createdAt\": \"a\", \"createdAt\": \"b\"}") << true << false << "b";
        // A "saving" entry that is not a map is treated as absent, and the rest of the file still
        // counts, in contrast to a wrong type in starred or createdAt.
        QTest::newRow("saving not a map") << QByteArray("{\"starred\": true, \"saving\": \"x\"}") << true << true << "";
        QTest::newRow("saving under way")
            << QByteArray("{\"createdAt\": \"c\", \"saving\": {\"contentDigest\": \"d\", \"updatedAt\": \" u \"}}") << true
            << false << "c";
    }
    void sideFileReading() {
        QFETCH(QByteArray, text);
        QFETCH(bool, readable);
        QFETCH(bool, starred);
        QFETCH(QString, createdAt);
        const std::optional<NoteSideFile> side = parseNoteSideFile(text);
        QCOMPARE(side.has_value(), readable);
        // For unreadable rows the remaining columns are only placeholders and are not compared.
        if (side) {
            QCOMPARE(side->starred, starred);
            QCOMPARE(side->createdAt, createdAt);
            // Whether a save entry is expected is worked out from the text, not from a column. A
            // new row that mentions contentDigest must therefore hold a proper "saving" map with
            // the values "d" and "u".
            QCOMPARE(side->saving.has_value(), text.contains("contentDigest"));
            if (side->saving) {
                QCOMPARE(side->saving->contentDigest, QStringLiteral("d"));
                QCOMPARE(side->saving->updatedAt, QStringLiteral("u"));
            }
        }
    }

    // Folder records are read more leniently than note side files. A field of the wrong type
    // becomes empty and its key is listed, while the other fields keep their trimmed values.
    void folderRecordsLoseOnlyTheWrongField() {
        const NotesMetaRecord record = parseNotesMetaRecord(
            R"({"createdAt":7,"trashedAt":" 2026-01-02T03:04:00.000 ","originalRelativePath":"notes/a","kind":["folder"]})");
        QCOMPARE(record.createdAt, QString());
        QCOMPARE(record.trashedAt, QStringLiteral("2026-01-02T03:04:00.000"));
        QCOMPARE(record.originalRelativePath, QStringLiteral("notes/a"));
        QCOMPARE(record.kind, QString());
        QCOMPARE(record.wrongTypedKeys, (QStringList{"createdAt", "kind"}));
        // Text that does not parse gives an empty record. No key is reported, so an empty
        // wrongTypedKeys does not by itself mean the record was readable.
        const NotesMetaRecord broken = parseNotesMetaRecord("{\"kind\": \"folder\"");
        QCOMPARE(broken.kind, QString());
        QVERIFY(broken.wrongTypedKeys.isEmpty());
        // Reads back what the trash writer produces, so the two must keep using the same key for
        // the kind.
        QCOMPARE(parseNotesMetaRecord(serializeTrashRecord(0, QStringLiteral("notes/x"), QStringLiteral("folder")).toUtf8()).kind,
                 QStringLiteral("folder"));
    }
};

// Starts the tests with a core application and no GUI, so they can run on a machine without a
// display.
QTEST_GUILESS_MAIN(TestNoteFileFormat)
#include "test_note_file_format.moc"
