/*
 * Checks how note, navigation, password, canvas and IT tool records are read from JSON, written
 * back and copied. The round-trip and refusal tables name a record and go through readerFor, which
 * reads and writes in one step. The other tests build records directly and look at defaults,
 * trimmed texts, repaired canvas order, limited counts, shared scenes and the effect of copyWith.
 * A _data slot fills the table for the slot named without that suffix, and column names must match
 * between the two. The tests share only the constant reader table, so they can run in any order.
 */
#include "features/canvases/domain/canvas_models.h"
#include "features/ittools/domain/it_tool_models.h"
#include "features/navigator/domain/nav_models.h"
#include "features/notes/domain/note_models.h"
#include "features/passwords/domain/password_models.h"

#include <QtTest>

#include <functional>
#include <limits>

using namespace vantory;

namespace {

using Reader = std::function<Json(const Json&)>;

// The table is built on the first call and kept. An unknown name yields an empty std::function,
// and calling that throws std::bad_function_call, so a mistyped record name in a row fails the
// test instead of passing unnoticed.
Reader readerFor(const QString& record) {
    static const QHash<QString, Reader> readers = {
        {"NoteFolder", [](const Json& m) { return NoteFolder::fromJson(m).toJson(); }},
        {"NoteEntry", [](const Json& m) { return NoteEntry::fromJson(m).toJson(); }},
        {"NavSpace", [](const Json& m) { return NavSpace::fromJson(m).toJson(); }},
        {"NavCategory", [](const Json& m) { return NavCategory::fromJson(m).toJson(); }},
        {"PasswordVault", [](const Json& m) { return PasswordVault::fromJson(m).toJson(); }},
        {"PasswordEntry", [](const Json& m) { return PasswordEntry::fromJson(m).toJson(); }},
        {"CanvasWorkspace", [](const Json& m) { return CanvasWorkspace::fromJson(m).toJson(); }},
        {"CanvasFile", [](const Json& m) { return CanvasFile::fromJson(m).toJson(); }},
        {"ITToolCategory", [](const Json& m) { return ITToolCategory::fromJson(m).toJson(); }},
    };
    return readers.value(record);
}

// Comparing text instead of Json values makes key order and number form count, and gives readable
// output when a row fails.
QByteArray encoded(const Json& value) { return QByteArray::fromStdString(encodePrettyJson(value)); }

// A null pointer leaves canvasOrder out of the map, while the text "null" stores a JSON null. Both
// cases need testing, so they are kept apart here.
CanvasWorkspace spaceWithOrder(const char* order) {
    Json map = Json::parse(R"({"canvases": [{"id": "c1"}, {"id": "c2"}, {"id": "c3"}]})");
    if (order) {
        map["canvasOrder"] = Json::parse(order);
    }
    return CanvasWorkspace::fromJson(map);
}

}  // namespace

class TestModuleRecords : public QObject {
    Q_OBJECT

private slots:
    // Full maps in the written key order come back byte for byte.
    void mapFormRoundTrips_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("map");
        // The null parentId and the empty trashedAt must both be written back, not dropped, and
        // must not turn into each other.
        QTest::newRow("folder") << "NoteFolder"
            << R"({"id":"notes/a","name":"A","parentId":null,"createdAt":"2026-01-02 03:04","trashedAt":""})";
        // The padding in " x " and " t2 " must survive: note tags are kept as they are, unlike
        // password and tool tags, which are trimmed on reading.
        QTest::newRow("note") << "NoteEntry"
            << R"({"id":"notes/a/b.txt","folderId":"notes/a","title":"b","relativePath":"notes/a/b.txt",)"
               R"("fileName":"b.txt","extension":".txt","kind":"textFile","content":" x ","createdAt":"c",)"
               R"("updatedAt":"u","starred":true,"tags":["t1"," t2 "],"trashedAt":"2026-01-02 03:04"})";
        QTest::newRow("nav space") << "NavSpace"
            << R"({"id":"navigation/s","name":"S","description":"d","categoryIds":["navigation/s/c"]})";
        QTest::newRow("nav category") << "NavCategory"
            << R"({"id":"c","name":"C","description":"","items":[{"id":"i","title":"T","url":"https://example.com",)"
               R"("description":"","favorite":true,"lastVisit":"","tags":["x"],"emoji":"🚀","iconPath":null}]})";
        QTest::newRow("vault") << "PasswordVault"
            << R"({"id":"password-vault-1","name":"V","description":"","format":"kdbx","storageFileName":"v.kdbx"})";
        QTest::newRow("entry") << "PasswordEntry"
            << R"({"id":"e","vaultId":"v","groupPath":"Root/Web","title":"T","account":"a","password":"p",)"
               R"("website":"w","notes":"n","tags":["k"],"favorite":false,"updatedAt":"u","lastUsedAt":""})";
        // canvasOrder puts c2 first while canvases keeps c1 first, so the order is only recorded
        // and the drawings are not re-sorted. The count of 2 stays although the scene lists no
        // elements, the custom scene key is kept, and an empty scene object counts as a scene and
        // is not replaced.
        QTest::newRow("canvas space, order before drawings") << "CanvasWorkspace"
            << R"({"id":"w","name":" W ","description":"","relativePath":"canvases/W","canvasOrder":["c2","c1"],)"
               R"("canvases":[{"id":"c1","name":"A","relativePath":"","fileName":"","updatedAt":"","lastOpenedAt":"",)"
               R"("elementCount":2,"scene":{"type":"excalidraw","custom":[1]}},{"id":"c2","name":"B","relativePath":"",)"
               R"("fileName":"","updatedAt":"","lastOpenedAt":"","elementCount":0,"scene":{}}]})";
        // The template is a text that happens to contain braces; it must come back as a string,
        // not as an object.
        QTest::newRow("tool category") << "ITToolCategory"
            << R"({"id":"k","name":"N","description":"D","focus":"F","tools":[{"id":"t","title":"T","summary":"S",)"
               R"("status":"beta","favorite":true,"platform":"P","runMode":"R","tags":["a"],"templateLabel":"L",)"
               R"("template":"{}","outputPreview":"O","safeInputHint":"H","lastRunAt":"x","lastEditedAt":"y",)"
               R"("owner":"IT 工具 / N","notes":["n"],"recentRuns":[{"time":"x","result":"ok","detail":"d"}]}]})";
    }

    void mapFormRoundTrips() {
        QFETCH(QString, record);
        QFETCH(QString, map);
        // Both sides go through the same encoder, so the rows can be written compactly and only
        // key order and values have to match.
        const Json input = Json::parse(map.toStdString());
        QCOMPARE(encoded(readerFor(record)(input)), encoded(input));
    }

    void readersRefuseWrongKinds_data() {
        QTest::addColumn<QString>("record");
        QTest::addColumn<QString>("map");
        // The common part of a note map, without braces, updatedAt or tags. The rows below add
        // what they need, so just one thing is wrong in each.
        const char* note = R"("id":"n","folderId":"f","title":"t","content":"","starred":false)";
        QTest::newRow("not a map") << "NavSpace" << R"([])";
        // A folder must have its name, whereas a record such as PasswordVault reads from an empty
        // map and takes defaults.
        QTest::newRow("folder without name") << "NoteFolder" << R"({"id":"f"})";
        QTest::newRow("folder parent a number") << "NoteFolder" << R"({"id":"f","name":"n","parentId":1})";
        QTest::newRow("note without updatedAt") << "NoteEntry" << QString("{%1,\"tags\":[]}").arg(note);
        QTest::newRow("note without tags") << "NoteEntry" << QString("{%1,\"updatedAt\":\"u\"}").arg(note);
        // Note tags must already be texts. The password reader differs: it turns a 5 in its tags
        // into "5".
        QTest::newRow("note tag a number") << "NoteEntry" << QString("{%1,\"updatedAt\":\"u\",\"tags\":[1]}").arg(note);
        QTest::newRow("note kind a number") << "NoteEntry"
            << QString("{%1,\"updatedAt\":\"u\",\"tags\":[],\"kind\":1}").arg(note);
        QTest::newRow("space id a number") << "NavSpace" << R"({"id":3})";
        QTest::newRow("category ids with a number") << "NavSpace" << R"({"categoryIds":["a",2]})";
        // Errors deep inside a list must come out through the outer reader; a bad item is not
        // skipped or replaced by a default.
        QTest::newRow("nav tag a number") << "NavCategory" << R"({"items":[{"tags":[5]}]})";
        QTest::newRow("nav item not a map") << "NavCategory" << R"({"items":["i"]})";
        QTest::newRow("emoji a number") << "NavCategory" << R"({"items":[{"emoji":1}]})";
        QTest::newRow("favorite a text") << "PasswordEntry" << R"({"favorite":"yes"})";
        QTest::newRow("password tags not a list") << "PasswordEntry" << R"({"tags":"a"})";
        QTest::newRow("element count a text") << "CanvasFile" << R"({"elementCount":"3"})";
        // C++ would readily turn true into 1, so the count reader has to tell booleans from
        // numbers.
        QTest::newRow("element count a boolean") << "CanvasFile" << R"({"elementCount":true})";
        // An empty object is not taken for an empty list, even though neither holds a drawing.
        QTest::newRow("drawings not a list") << "CanvasWorkspace" << R"({"canvases":{}})";
        QTest::newRow("order not a list") << "CanvasWorkspace" << R"({"canvasOrder":"c1"})";
        QTest::newRow("drawing not a map") << "CanvasWorkspace" << R"({"canvases":[1]})";
        QTest::newRow("run not a map") << "ITToolCategory" << R"({"tools":[{"recentRuns":["r"]}]})";
        QTest::newRow("run time a number") << "ITToolCategory" << R"({"tools":[{"recentRuns":[{"time":1}]}]})";
        QTest::newRow("tool notes not a list") << "ITToolCategory" << R"({"tools":[{"notes":"n"}]})";
    }

    void readersRefuseWrongKinds() {
        QFETCH(QString, record);
        QFETCH(QString, map);
        // Only JsonTypeError passes. A parse error in the row's text or a call to an empty reader
        // throws something else and fails the row.
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, readerFor(record)(Json::parse(map.toStdString())));
    }

    // Fields left out are filled from others: relativePath from the id, extension from its ending,
    // createdAt from updatedAt. The kind is matched with case, so "TextFile" is not textFile and
    // the entry ends up as nativeNote.
    void noteEntryDefaults() {
        const Json base = Json::parse(R"({"id":"notes/a.note","folderId":"notes","title":"a","content":"",)"
                                      R"("updatedAt":"2026-01-02 03:04","starred":false,"tags":[],"kind":"TextFile"})");
        const NoteEntry entry = NoteEntry::fromJson(base);
        QCOMPARE(entry.relativePath, QStringLiteral("notes/a.note"));
        QCOMPARE(entry.fileName, QStringLiteral("a"));
        QCOMPARE(entry.extension, QStringLiteral(".note"));
        QCOMPARE(entry.kind, NoteEntryKind::nativeNote);
        QCOMPARE(entry.createdAt, QStringLiteral("2026-01-02 03:04"));

        Json binary = base;
        binary["kind"] = "binaryFile";
        // An explicit null createdAt counts as missing and also takes the value of updatedAt.
        binary["createdAt"] = nullptr;
        QCOMPARE(NoteEntry::fromJson(binary).kind, NoteEntryKind::binaryFile);
        QCOMPARE(NoteEntry::fromJson(binary).createdAt, QStringLiteral("2026-01-02 03:04"));

        // copyWith takes a struct of optional changes: a field that is named is replaced, the
        // others keep their value. Designated initialisers must follow the order in which that
        // struct declares its fields.
        const NoteEntry saved = entry.copyWith({.content = QStringLiteral("x"), .updatedAt = QStringLiteral("later")});
        QCOMPARE(saved.content.toString(), QStringLiteral("x"));
        QCOMPARE(saved.updatedAt, QStringLiteral("later"));
        // Putting both changed fields back must give an equal entry, which shows that the first
        // copy touched nothing else.
        QCOMPARE(saved.copyWith({.content = entry.content, .updatedAt = entry.updatedAt}), entry);
    }

    void navItemOptionalTexts() {
        // Optional texts are trimmed first and then tested for emptiness, so three spaces become
        // no emoji at all while the padded path loses only its padding.
        const NavItem item = NavItem::fromJson(Json::parse(R"({"emoji":"   ","iconPath":" icons/a.png "})"));
        QCOMPARE(item.emoji, std::nullopt);
        QCOMPARE(item.iconPath, std::optional<QString>(QStringLiteral("icons/a.png")));
        // A missing value is written as null and not left out, so the key is present in the
        // written map.
        QVERIFY(item.toJson()["emoji"].is_null());
        QVERIFY(NavItem::fromJson(Json::object()).toJson()["iconPath"].is_null());

        const NavSpace space = NavSpace::fromJson(Json::parse(R"({"id":"s","categoryIds":["a"]})"));
        QCOMPARE(space.copyWith({.categoryIds = QStringList{"b", "a"}}).categoryIds, (QStringList{"b", "a"}));
        // An empty set of changes gives an equal record.
        QCOMPARE(space.copyWith({}), space);
    }

    void passwordRecords() {
        // Each tag is turned into text, trimmed, and dropped if nothing is left: " a " gives "a",
        // "" disappears, 5 gives "5" and null gives the word "null".
        const PasswordEntry entry = PasswordEntry::fromJson(
            Json::parse(R"({"id":"e","groupPath":"Root","title":"old","tags":[" a ","",5,null]})"));
        QCOMPARE(entry.tags, (QStringList{"a", "5", "null"}));

        const PasswordEntry renamed = entry.copyWith({.title = QStringLiteral("new")});
        // The expected record is edited by hand and compared as a whole, so a side effect of
        // copyWith on another field, such as a new updatedAt, would show up.
        PasswordEntry expected = entry;
        expected.title = QStringLiteral("new");
        QCOMPARE(renamed, expected);

        const PasswordEntry moved = entry.copyWith({.vaultId = QStringLiteral("v2"), .favorite = true,
                                                    .lastUsedAt = QStringLiteral("now")});
        QCOMPARE(moved.id, entry.id);
        QCOMPARE(moved.groupPath, entry.groupPath);
        QCOMPARE(moved.vaultId, QStringLiteral("v2"));
        QVERIFY(moved.favorite);
        QCOMPARE(moved.lastUsedAt, QStringLiteral("now"));

        // An empty map and a default-constructed vault must agree, so the defaults in the reader
        // and those in the struct have to be changed together.
        const PasswordVault vault = PasswordVault::fromJson(Json::object());
        QCOMPARE(vault, PasswordVault{});
        QCOMPARE(vault.format, QStringLiteral("kdbx"));
        // The format "x" is kept as given; kdbx is only the value used when the field is missing.
        const PasswordVault named = PasswordVault::fromJson(
            Json::parse(R"({"id":"v","format":"x","storageFileName":"v.kdbx"})"))
            .copyWith({.name = QStringLiteral("N"), .description = QStringLiteral("D")});
        QCOMPARE(named.toJson(), Json::parse(R"({"id":"v","name":"N","description":"D","format":"x","storageFileName":"v.kdbx"})"));
    }

    void canvasOrderRepair_data() {
        QTest::addColumn<QString>("order");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("absent") << QString() << QStringList{"c1", "c2", "c3"};
        QTest::newRow("null") << "null" << QStringList{"c1", "c2", "c3"};
        // c3 is taken, x matches no drawing, the second c3 is a repeat and the blanks match
        // nothing. The drawings not yet listed then follow in their stored order, giving c3, c1,
        // c2.
        QTest::newRow("unknown, repeated and blank") << R"(["c3","x","c3","", " "])" << QStringList{"c3", "c1", "c2"};
        // Ids are compared without trimming, so " c2" is unknown and dropped. The plain c2 is
        // kept, and c1 and c3 are added after it.
        QTest::newRow("padded id is no id") << R"([" c2","c2"])" << QStringList{"c2", "c1", "c3"};
        QTest::newRow("full") << R"(["c2","c3","c1"])" << QStringList{"c2", "c3", "c1"};
    }

    void canvasOrderRepair() {
        QFETCH(QString, order);
        QFETCH(QStringList, expected);
        // text must outlive the call, because spaceWithOrder receives a pointer into its buffer.
        const QByteArray text = order.toUtf8();
        // isNull, not isEmpty, picks out the "absent" row: only a null QString means that the key
        // is left out.
        QCOMPARE(spaceWithOrder(order.isNull() ? nullptr : text.constData()).canvasOrder, expected);
    }

    void canvasOrderTakesTextFormOfAnyElement() {
        // The number 2 becomes the text "2" before it is matched, so it finds the drawing with
        // that id and keeps its first place.
        const Json map = Json::parse(R"({"canvases":[{"id":"1"},{"id":"2"}],"canvasOrder":[2,"1"]})");
        QCOMPARE(CanvasWorkspace::fromJson(map).canvasOrder, (QStringList{"2", "1"}));
    }

    void elementCount_data() {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("expected");
        // This row stores an explicit null, which must count as zero elements and not be refused
        // like a text or a boolean.
        QTest::newRow("absent") << "null" << qint64(0);
        QTest::newRow("fraction") << "4.9" << qint64(4);
        // The fraction is cut off towards zero: -4.9 gives -4, where rounding down would give -5.
        QTest::newRow("negative fraction") << "-4.9" << qint64(-4);
        QTest::newRow("integer") << "7" << qint64(7);
        // Converting a double outside the integer range is undefined in C++, so the reader has to
        // limit the value before the conversion. Results stop at the largest and smallest qint64.
        QTest::newRow("huge real") << "1e300" << std::numeric_limits<qint64>::max();
        QTest::newRow("huge negative real") << "-1e300" << std::numeric_limits<qint64>::min();
        // This is 2^64 - 1, which a plain cast to a signed 64-bit integer would turn into -1; it
        // must stop at the maximum instead.
        QTest::newRow("huge unsigned") << "18446744073709551615" << std::numeric_limits<qint64>::max();
    }

    void elementCount() {
        QFETCH(QString, value);
        QFETCH(qint64, expected);
        Json map = Json::object();
        map["elementCount"] = Json::parse(value.toStdString());
        QCOMPARE(CanvasFile::fromJson(map).elementCount, expected);
    }

    // The exact text fixes the key order, the two-space indent, the null gridSize and the name
    // written as plain UTF-8 instead of escapes.
    void emptyScene() {
        QCOMPARE(encoded(createEmptyCanvasScene(QStringLiteral("草图"))),
                 QByteArray("{\n  \"type\": \"excalidraw\",\n  \"version\": 2,\n  \"source\": \"https://excalidraw.com\",\n"
                            "  \"name\": \"草图\",\n  \"elements\": [],\n  \"appState\": {\n"
                            "    \"viewBackgroundColor\": \"#ffffff\",\n    \"gridSize\": null\n  },\n  \"files\": {}\n}"));
    }

    // A missing or wrongly typed scene is replaced by an empty one and not refused, unlike other
    // fields of the wrong kind. It takes the drawing's name, or "Canvas" if there is none; an
    // empty name that was given stays empty.
    void sceneFallback_data() {
        QTest::addColumn<QString>("map");
        QTest::addColumn<QString>("sceneName");
        QTest::newRow("no scene") << R"({"name":"Plan"})" << "Plan";
        QTest::newRow("scene a list") << R"({"name":"Plan","scene":[1]})" << "Plan";
        QTest::newRow("scene a text, no name") << R"({"scene":"x"})" << "Canvas";
        QTest::newRow("empty name") << R"({"name":""})" << "";
    }

    void sceneFallback() {
        QFETCH(QString, map);
        QFETCH(QString, sceneName);
        const CanvasFile canvas = CanvasFile::fromJson(Json::parse(map.toStdString()));
        // The scene is held through a pointer. QVERIFY leaves the test if it is null, before the
        // next line dereferences it.
        QVERIFY(canvas.scene);
        QCOMPARE(*canvas.scene, createEmptyCanvasScene(sceneName));
    }

    void scenesAreSharedNotChanged() {
        const CanvasFile canvas = CanvasFile::fromJson(Json::parse(R"({"id":"c","scene":{"elements":[{"id":"e"}]}})"));
        const CanvasFile renamed = canvas.copyWith({.name = QStringLiteral("n"), .elementCount = 1});
        // Comparing addresses shows that a copy without a new scene shares the old one. Code
        // holding a shared scene must replace it, not edit it in place, or the other drawings
        // using it would change too.
        QCOMPARE(renamed.scene.get(), canvas.scene.get());
        QCOMPARE(renamed.id, canvas.id);

        // Equal content in another scene object still makes equal drawings.
        const CanvasFile reread = CanvasFile::fromJson(canvas.toJson());
        QVERIFY(reread.scene.get() != canvas.scene.get());
        QCOMPARE(reread, canvas);
        // A new scene goes in through shareCanvasScene. The copy then differs from the original,
        // whose own scene still has its single element.
        const CanvasFile redrawn = canvas.copyWith({.scene = shareCanvasScene(createEmptyCanvasScene("c"))});
        QVERIFY(!(redrawn == canvas));
        QCOMPARE((*canvas.scene)["elements"].size(), size_t(1));
    }

    // A text is stored trimmed only if its trimmed form is one of the two default texts. Other
    // texts keep their padding, and the last row shows that starting with a default is not enough.
    void canvasSpaceTexts_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("default name") << " 默认 " << "默认";
        QTest::newRow("default description") << "\t默认画布空间\n" << "默认画布空间";
        QTest::newRow("other name") << " 设计 " << " 设计 ";
        QTest::newRow("longer") << " 默认 2 " << " 默认 2 ";
    }

    void canvasSpaceTexts() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        Json map = Json::object();
        // Both fields get the same text, so each default is recognised in the name as well as in
        // the description. Json holds UTF-8 std::string values, hence the conversion.
        map["name"] = text.toStdString();
        map["description"] = text.toStdString();
        const CanvasWorkspace space = CanvasWorkspace::fromJson(map);
        QCOMPARE(space.name, expected);
        QCOMPARE(space.description, expected);
    }

    void canvasSpaceCopyKeepsIdentity() {
        const CanvasWorkspace space = CanvasWorkspace::fromJson(
            Json::parse(R"({"id":"w","name":"A","relativePath":"canvases/A","canvases":[{"id":"c1"}]})"));
        // Renaming a space does not move it: id and relativePath stay, even though the old path
        // ends in the old name. The order is repaired only when reading from JSON, so the unknown
        // id "gone" survives here.
        const CanvasWorkspace changed = space.copyWith(
            {.name = QStringLiteral("B"), .canvases = QList<CanvasFile>{}, .canvasOrder = QStringList{"gone"}});
        QCOMPARE(changed.id, QStringLiteral("w"));
        QCOMPARE(changed.relativePath, QStringLiteral("canvases/A"));
        QCOMPARE(changed.name, QStringLiteral("B"));
        QVERIFY(changed.canvases.isEmpty());
        QCOMPARE(changed.canvasOrder, QStringList{"gone"});  // given values are stored as they are
    }

    void itToolReaders() {
        // Tags and notes follow the same steps: turn into text, trim, drop blanks. 3 becomes "3",
        // true becomes "true" and 1.5 becomes "1.5", while a missing status reads as draft.
        const ITToolItem tool = ITToolItem::fromJson(
            Json::parse(R"({"id":"t","tags":[" a ","",3,true],"notes":["  n  "," ",1.5]})"));
        QCOMPARE(tool.status, QStringLiteral("draft"));
        QCOMPARE(tool.tags, (QStringList{"a", "3", "true"}));
        QCOMPARE(tool.notes, (QStringList{"n", "1.5"}));
        // Because a missing status reads as draft, this equality also requires a
        // default-constructed item to start as draft.
        QCOMPARE(ITToolItem::fromJson(Json::object()), ITToolItem{});

        const QList<ITToolRunRecord> runs{{"t2", "ok", "d"}};
        const ITToolItem ran = tool.copyWith({.lastRunAt = QStringLiteral("t2"), .recentRuns = runs});
        // Only the two named fields are changed by hand, so any other difference made by copyWith
        // would break the comparison.
        ITToolItem expected = tool;
        expected.lastRunAt = QStringLiteral("t2");
        expected.recentRuns = runs;
        QCOMPARE(ran, expected);

        const ITToolCategory category = ITToolCategory::fromJson(Json::parse(R"({"id":"k","tools":[{"id":"t"}]})"));
        QCOMPARE(category.copyWith({.tools = QList<ITToolItem>{ran}}).tools, QList<ITToolItem>{ran});
        QCOMPARE(category.copyWith({.tools = QList<ITToolItem>{ran}}).id, QStringLiteral("k"));
        // A null time reads as the default, whereas a number in the same place is refused in
        // readersRefuseWrongKinds.
        QCOMPARE(ITToolRunRecord::fromJson(Json::parse(R"({"time":null})")), ITToolRunRecord{});
    }
};

QTEST_GUILESS_MAIN(TestModuleRecords)
#include "test_module_records.moc"
