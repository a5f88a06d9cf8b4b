/*
 * Pins down how note documents are read from JSON and written back. Reading follows three rules:
 * absent or null values take defaults, list elements of the wrong kind are dropped, and a field of
 * the wrong kind makes the whole document fail with JsonTypeError. Block types that are not known
 * are kept with their data, so saving a note does not lose them. Output is compared as compact
 * text, which makes key order and explicit nulls part of the format. The tests share no state and
 * can run in any order.
 */
#include "features/notes/domain/note_document.h"

#include <QtTest>

using namespace vantory;

// Lets block pointers travel through the test data table, which stores its values by meta type. It
// has to stand outside the namespaces and before the first use.
Q_DECLARE_METATYPE(vantory::NoteBlockPtr)

namespace {

Json parse(const char* text) { return Json::parse(text); }

// Comparing the dumped text is stricter than comparing Json values: a changed key order or a
// number written differently fails too.
QByteArray compact(const Json& value) { return QByteArray::fromStdString(value.dump()); }

}  // namespace

class TestNoteDocument : public QObject {
    Q_OBJECT

private slots:
    void headingWithOnlyTextTakesDefaults() {
        // Leaves out schemaVersion, id and level, so the checks below show their defaults: 1, an
        // empty string and 1.
        const NoteDocument doc = NoteDocument::fromJson(parse(R"({"blocks":[{"type":"heading","data":{"text":"T"}}]})"));
        QCOMPARE(doc.schemaVersion, std::int64_t(1));
        QCOMPARE(doc.blocks.size(), 1);
        const auto* heading = blockAs<HeadingBlock>(doc.blocks[0]);
        // Leaves the test on a null pointer, before the lines below dereference it.
        QVERIFY(heading);
        QCOMPARE(heading->id, QString());
        QCOMPARE(heading->level, std::int64_t(1));
        QCOMPARE(heading->text, QStringLiteral("T"));
    }

    void typeLookup_data() {
        QTest::addColumn<QString>("text");
        // The enum is passed as int, so it needs no meta type of its own.
        QTest::addColumn<int>("type");
        QTest::newRow("bullet") << "bullet_list" << int(NoteBlockType::bulletList);
        // The lookup is exact: one capital letter is enough to make the type unknown. Unmatched
        // text gives unknown instead of an error, which is what lets later kinds load.
        QTest::newRow("case differs") << "Bullet_list" << int(NoteBlockType::unknown);
        QTest::newRow("bookmark") << "bookmark_embed" << int(NoteBlockType::bookmarkEmbed);
        QTest::newRow("later kind") << "diagram" << int(NoteBlockType::unknown);
        QTest::newRow("empty") << "" << int(NoteBlockType::unknown);
    }
    void typeLookup() {
        QFETCH(QString, text);
        QFETCH(int, type);
        QCOMPARE(int(noteBlockTypeFromJsonValue(text)), type);
    }

    void typeNames() {
        // Two different spellings: this one is the display name, while the JSON value in the next
        // check is the snake_case text stored in notes. They must not be swapped.
        QCOMPARE(noteBlockTypeToString(NoteBlockType::checkList), QStringLiteral("NoteBlockType.checkList"));
        QCOMPARE(noteBlockTypeJsonValue(NoteBlockType::linkCard), QStringLiteral("link_card"));
        // Every value's string leads back to it.
        for (int i = 0; i <= int(NoteBlockType::unknown); ++i) {
            // The loop counts from 0 to unknown, so it relies on values without gaps and on
            // unknown being the last one. A kind added after unknown would not be checked.
            QCOMPARE(int(noteBlockTypeFromJsonValue(noteBlockTypeJsonValue(NoteBlockType(i)))), i);
        }
    }

    void unknownBlocksSurviveUnchanged() {
        // Keys out of alphabetical order, a nested list and a null: sorting the keys or dropping
        // the null would change the compared text.
        const Json map = parse(R"({"id":"b9","type":"diagram","data":{"z":1,"a":[{"k":"v"}],"m":null}})");
        const NoteBlockPtr block = NoteBlock::fromJson(map);
        QCOMPARE(block->type, NoteBlockType::unknown);
        QCOMPARE(compact(block->toJson()), compact(map));

        // Without a type the block is unknown too and is written with the type "unknown", so this
        // one map does not come back exactly as it was read. Its id and data do.
        const NoteBlockPtr untyped = NoteBlock::fromJson(parse(R"({"id":"x","data":{"q":true}})"));
        QCOMPARE(compact(untyped->toJson()), QByteArray(R"({"id":"x","type":"unknown","data":{"q":true}})"));
    }

    void wrongKindsFailTheWholeDocument_data() {
        QTest::addColumn<QByteArray>("text");
        // The paragraph before it is valid, yet nothing is returned: one bad field fails the
        // document instead of costing one block. Text is not converted to a number either.
        QTest::newRow("level as text") << QByteArray(R"({"blocks":[{"type":"paragraph"},{"type":"heading","data":{"level":"2"}}]})");
        // A whole value is not enough: 2.0 is a floating-point number in JSON and is refused where
        // 2 is accepted.
        QTest::newRow("level with a point") << QByteArray(R"({"blocks":[{"type":"heading","data":{"level":2.0}}]})");
        QTest::newRow("blocks a map") << QByteArray(R"({"blocks":{}})");
        // An empty list is refused as data, while null is accepted and means defaults, as
        // kindDefaults shows.
        QTest::newRow("data a list") << QByteArray(R"({"blocks":[{"type":"quote","data":[]}]})");
        QTest::newRow("text a number") << QByteArray(R"({"blocks":[{"type":"heading","data":{"text":3}}]})");
        QTest::newRow("checked a number") << QByteArray(R"({"blocks":[{"type":"check_list","data":{"items":[{"checked":1}]}}]})");
        QTest::newRow("attachment a text") << QByteArray(R"({"blocks":[{"type":"image","data":{"attachment":"a.png"}}]})");
        QTest::newRow("size with a fraction") << QByteArray(R"({"blocks":[{"type":"file","data":{"attachment":{"size":1.5}}}]})");
        QTest::newRow("schema version a text") << QByteArray(R"({"schemaVersion":"1","blocks":[]})");
        // The id is checked even for a divider, which has no data of its own.
        QTest::newRow("id a number") << QByteArray(R"({"blocks":[{"id":5,"type":"divider"}]})");
    }
    void wrongKindsFailTheWholeDocument() {
        QFETCH(QByteArray, text);
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, NoteDocument::fromJson(Json::parse(text.toStdString())));
    }

    void elementsThatAreNotMapsAreSkipped() {
        const NoteDocument doc = NoteDocument::fromJson(parse(
            R"({"blocks":[1,"x",{"type":"divider","id":"d"},{"type":"bullet_list","data":{"items":[2,{"delta":[{"insert":"a\n"},7]}]}},{"type":"paragraph","data":{"delta":[{"insert":{"image":"a"}},"t",{"insert":{"image":"b"}}]}}]})"));
        // Five elements go in and three come out: the 1 and the "x" are dropped, and the rest keep
        // their order.
        QCOMPARE(doc.blocks.size(), 3);
        QCOMPARE(doc.blocks[0]->type, NoteBlockType::divider);
        const auto* list = blockAs<BulletListBlock>(doc.blocks[1]);
        // The same rule holds further down: the 2 among the items goes, and so does the 7 inside
        // the delta of the item that stays.
        QCOMPARE(list->items.size(), 1);
        QCOMPARE(compact(list->items[0].delta), QByteArray(R"([{"insert":"a\n"}])"));
        // Dropping the "t" leaves two image inserts side by side. They stay separate and in order.
        QCOMPARE(compact(blockAs<ParagraphBlock>(doc.blocks[2])->delta),
                 QByteArray(R"([{"insert":{"image":"a"}},{"insert":{"image":"b"}}])"));
    }

    void kindDefaults() {
        const NoteDocument doc = NoteDocument::fromJson(parse(
            R"({"blocks":[{"type":"callout"},{"type":"link_card","data":{"url":"u"}},{"type":"image","data":null},{"type":"video","data":{"attachment":null}}]})"));
        const auto* callout = blockAs<CalloutBlock>(doc.blocks[0]);
        QCOMPARE(callout->icon, QStringLiteral("lightbulb"));
        QCOMPARE(callout->tone, QStringLiteral("info"));
        // A missing delta becomes an empty array and not null, so code that walks it needs no
        // special case.
        QCOMPARE(callout->delta, Json::array());
        QCOMPARE(blockAs<LinkCardBlock>(doc.blocks[1])->icon, QStringLiteral("globe"));
        QVERIFY(!blockAs<LinkCardBlock>(doc.blocks[1])->coverPath);
        const auto* image = blockAs<ImageBlock>(doc.blocks[2]);
        // "data":null counts as missing data. The attachment still exists, with empty path and
        // name, the general MIME type and no size, so readers need not test for its absence.
        QCOMPARE(image->attachment, (AttachmentRef{QString(), QString(), QStringLiteral("application/octet-stream"), std::nullopt}));
        QVERIFY(!image->width && !image->height);
        // Here the data is present and the attachment itself is null, with the same result.
        QCOMPARE(blockAs<VideoBlock>(doc.blocks[3])->attachment.mime, QStringLiteral("application/octet-stream"));
    }

    // The domain map of each kind, byte for byte.
    void blockRecords_data() {
        QTest::addColumn<QByteArray>("expected");
        QTest::addColumn<NoteBlockPtr>("block");
        const AttachmentRef pic{QStringLiteral("n.note.assets/p.png"), QStringLiteral("p.png"), QStringLiteral("image/png"), 42};
        // Each block is wrapped in NoteBlockPtr because the type streamed in has to match the
        // column type exactly; a pointer to the derived class would not.
        QTest::newRow("heading") << QByteArray(R"({"id":"h","type":"heading","data":{"level":3,"text":"标题"}})")
                                 << NoteBlockPtr(std::make_shared<HeadingBlock>("h", 3, QStringLiteral("标题")));
        QTest::newRow("paragraph") << QByteArray(R"({"id":"p","type":"paragraph","data":{"delta":[{"insert":{"image":"x"}},{"insert":"\n"}]}})")
                                   << NoteBlockPtr(std::make_shared<ParagraphBlock>("p", Json::parse(R"([{"insert":{"image":"x"}},{"insert":"\n"}])")));
        // A divider still writes an empty data map, so each record here has the same three keys.
        QTest::newRow("divider") << QByteArray(R"({"id":"d","type":"divider","data":{}})")
                                 << NoteBlockPtr(std::make_shared<DividerBlock>("d"));
        // An absent width or height is written as null and not left out. The same holds for size,
        // coverPath, posterPath and durationMs in the rows below.
        QTest::newRow("image without size")
            << QByteArray(R"({"id":"i","type":"image","data":{"attachment":{"path":"n.note.assets/p.png","name":"p.png","mime":"image/png","size":42},"caption":"c","width":null,"height":null}})")
            << NoteBlockPtr(std::make_shared<ImageBlock>("i", pic, "c", std::nullopt, std::nullopt));
        QTest::newRow("empty checklist") << QByteArray(R"({"id":"c","type":"check_list","data":{"items":[]}})")
                                         << NoteBlockPtr(std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>()));
        QTest::newRow("checklist item")
            << QByteArray(R"({"id":"c","type":"check_list","data":{"items":[{"checked":true,"delta":[{"insert":"x\n"}]}]}})")
            << NoteBlockPtr(std::make_shared<CheckListBlock>("c", QList<NoteChecklistItem>{{true, Json::parse(R"([{"insert":"x\n"}])")}}));
        QTest::newRow("link card")
            << QByteArray(R"({"id":"l","type":"link_card","data":{"url":"u","title":"t","description":"d","icon":"globe","coverPath":null}})")
            << NoteBlockPtr(std::make_shared<LinkCardBlock>("l", "u", "t", "d", "globe", std::nullopt));
        QTest::newRow("callout") << QByteArray(R"({"id":"o","type":"callout","data":{"icon":"i","tone":"warn","delta":[]}})")
                                 << NoteBlockPtr(std::make_shared<CalloutBlock>("o", "i", "warn", Json::array()));
        QTest::newRow("audio")
            << QByteArray(R"({"id":"a","type":"audio","data":{"attachment":{"path":"s.mp3","name":"","mime":"audio/mpeg","size":null},"title":"","durationMs":1500}})")
            << NoteBlockPtr(std::make_shared<AudioBlock>("a", AttachmentRef{"s.mp3", "", "audio/mpeg", std::nullopt}, "", 1500));
        QTest::newRow("video")
            << QByteArray(R"({"id":"v","type":"video","data":{"attachment":{"path":"v.mp4","name":"v.mp4","mime":"video/mp4","size":null},"posterPath":"p.png","durationMs":null}})")
            << NoteBlockPtr(std::make_shared<VideoBlock>("v", AttachmentRef{"v.mp4", "v.mp4", "video/mp4", std::nullopt}, QStringLiteral("p.png"), std::nullopt));
        QTest::newRow("code") << QByteArray(R"({"id":"k","type":"code_block","data":{"code":"x=1","language":"py"}})")
                              << NoteBlockPtr(std::make_shared<CodeBlock>("k", "x=1", "py"));
        // The row lists "b" before "a", and that order has to survive: sorted keys would reorder
        // the cells in the stored text.
        QTest::newRow("table") << QByteArray(R"({"id":"t","type":"table","data":{"rows":[{"b":"2","a":"1"}]}})")
                               << NoteBlockPtr(std::make_shared<TableBlock>("t", Json::parse(R"([{"b":"2","a":"1"}])")));
        QTest::newRow("bookmark") << QByteArray(R"({"id":"m","type":"bookmark_embed","data":{"url":"u","title":"t"}})")
                                  << NoteBlockPtr(std::make_shared<BookmarkEmbedBlock>("m", "u", "t"));
        // A default-made item has an empty delta, written as [] and not as null.
        QTest::newRow("numbered") << QByteArray(R"({"id":"n","type":"numbered_list","data":{"items":[{"delta":[]}]}})")
                                  << NoteBlockPtr(std::make_shared<NumberedListBlock>("n", QList<NoteListItem>{NoteListItem{}}));
        QTest::newRow("quote") << QByteArray(R"({"id":"q","type":"quote","data":{"delta":[{"insert":"q\n","attributes":{"bold":true}}]}})")
                               << NoteBlockPtr(std::make_shared<QuoteBlock>("q", Json::parse(R"([{"insert":"q\n","attributes":{"bold":true}}])")));
        // The size is 2^53 + 1, which a double cannot hold: passing through one would give
        // 9007199254740992. The row therefore shows that sizes stay integers both ways. The
        // absolute path is written unchanged.
        QTest::newRow("file")
            << QByteArray(R"({"id":"f","type":"file","data":{"attachment":{"path":"/abs/r.pdf","name":"r.pdf","mime":"application/pdf","size":9007199254740993}}})")
            << NoteBlockPtr(std::make_shared<FileBlock>("f", AttachmentRef{"/abs/r.pdf", "r.pdf", "application/pdf", 9007199254740993LL}));
    }
    void blockRecords() {
        QFETCH(QByteArray, expected);
        QFETCH(NoteBlockPtr, block);
        QCOMPARE(compact(block->toJson()), expected);
        // Reading the map back gives the same kind with equal fields.
        const NoteBlockPtr back = NoteBlock::fromJson(block->toJson());
        // sameAs compares the contents. Comparing the two pointers would always fail, because
        // reading creates a new block.
        QVERIFY(back->sameAs(*block));
        // typeid on the dereferenced pointer gives the class the object really has, so a block
        // read back as another kind fails here.
        QCOMPARE(typeid(*back).name(), typeid(*block).name());
    }

    void documentMapRoundTrips() {
        NoteDocument doc;
        // Not the default of 1, so a version lost on the way would be noticed.
        doc.schemaVersion = 3;
        doc.blocks = {std::make_shared<ParagraphBlock>("p", Json::parse(R"([{"insert":"a\n"}])")), std::make_shared<DividerBlock>("d")};
        QCOMPARE(compact(doc.toJson()),
                 QByteArray(R"({"schemaVersion":3,"blocks":[{"id":"p","type":"paragraph","data":{"delta":[{"insert":"a\n"}]}},{"id":"d","type":"divider","data":{}}]})"));
        QVERIFY(NoteDocument::fromJson(doc.toJson()).sameAs(doc));
        // The empty list is taken as the new blocks and not as "no change", while the schema
        // version is carried over from the original.
        const NoteDocument copy = doc.copyWith({});
        QCOMPARE(copy.schemaVersion, std::int64_t(3));
        QVERIFY(copy.blocks.isEmpty());
    }
};

// Runs without an application object: these tests handle plain values and need no event loop.
QTEST_APPLESS_MAIN(TestNoteDocument)
#include "test_note_document.moc"
