/*
 * Checks the flat JSON readers against the general parser: what they take must read the same, and
 * what they must decline is pinned row by row. A table row holds a text and whether it is taken;
 * the test function reads the text, compares the outcome with the row, and stops there for a
 * declined one in the first two tables. For a taken text both maps are put through the same
 * jsonfield readers and their answers, turned into strings, are compared. The later tests leave
 * that comparison to flatJsonDisagreement, whose empty result means agreement, and the last one
 * feeds it a written list cut at each length.
 */
#include "core/support/json.h"
#include "core/support/json_flat.h"
#include "core/support/json_nesting.h"
#include "support/json_flat_differential.h"

#include <QtTest>

using namespace vantory;

namespace {

// The view borrows the bytes, so the QByteArray has to outlive it. Passing the size keeps NUL
// bytes inside the view; the rows with a NUL after the JSON would otherwise end before it and look
// like good texts.
std::string_view viewOf(const QByteArray& text) { return {text.constData(), std::size_t(text.size())}; }

// What every field reader answers for `key`: a value, "absent" or the error's message.
template <typename Map>
QStringList answers(const Map& map, const char* key) {
    // The answers stand in a fixed order, one per reader, so two lists can be compared as a whole
    // and the first index that differs tells which reader disagrees.
    QStringList out;
    // Each reader comes in as a callable, so it runs inside the try block here. One that throws
    // leaves its message as its answer and the readers after it are still asked.
    const auto ask = [&out](const auto& read) {
        try {
            // The callable has to give a QString. This is why the optional results go through text
            // or truth first, while requiredString and stringOr are appended as they come.
            out.append(read());
        } catch (const JsonTypeError& error) {
            out.append(QStringLiteral("error: ") + QString::fromUtf8(error.what()));
        }
    };
    // The prefix keeps a stored text that happens to be "absent" apart from a missing value, which
    // would otherwise give equal answers.
    const auto text = [](const std::optional<QString>& v) { return v ? QStringLiteral("text ") + *v : QStringLiteral("absent"); };
    const auto truth = [](const std::optional<bool>& v) {
        return v ? QStringLiteral("truth %1").arg(*v) : QStringLiteral("absent");
    };
    ask([&] { return jsonfield::isAbsent(map, key) ? QStringLiteral("absent") : QStringLiteral("present"); });
    ask([&] { return text(jsonfield::optionalString(map, key)); });
    ask([&] { return jsonfield::requiredString(map, key); });
    ask([&] { return jsonfield::stringOr(map, key, QStringLiteral("fallback")); });
    ask([&] { return truth(jsonfield::optionalBool(map, key)); });
    ask([&] { return truth(jsonfield::requiredBool(map, key)); });
    // The fallback is true, so a stored false and a missing key give different answers. With false
    // as the fallback a reader that lost the member would go unnoticed here.
    ask([&] { return truth(jsonfield::boolOr(map, key, true)); });
    return out;
}

// The keys a map holds, and one it does not.
QList<QByteArray> keysToAsk(const Json& map) {
    // The missing key comes first, so even an empty map is asked one question and the readers'
    // answers for absence are compared too.
    QList<QByteArray> keys{"not-there"};
    for (auto it = map.begin(); it != map.end(); ++it) {
        // The caller passes the key on through constData(), which ends at a NUL. The taken rows of
        // the two tests that use this have no such key, so each key is asked whole.
        keys.append(QByteArray::fromStdString(it.key()));
    }
    return keys;
}

}  // namespace

// The flat reader takes a text only where the general parser reads it the same; every
// reader then answers alike, values and errors. What it declines goes to the general parser.
class TestJsonFlat : public QObject {
    Q_OBJECT

private slots:
    void listsReadAsTheGeneralParserReadsThem_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");

        Json written = Json::array();
        // A brace list of pairs that begin with a text becomes a map, so each push adds one item
        // to the list.
        written.push_back({{"id", "e-1"}, {"title", "日程 0"}, {"done", false}, {"allDay", true}});
        // These control characters may not stand raw in JSON text, so the encoder has to escape
        // them. The row thus checks the escapes the program writes itself, beside the hand-made
        // ones further down.
        written.push_back({{"id", "e-2"}, {"title", "two\nlines \"quoted\" \\ tab\t"}, {"note", "\x01\x1f"}});
        QTest::newRow("as written") << QByteArray::fromStdString(encodePrettyJson(written)) << true;
        // Carriage return, newline, tab and space are the four blanks JSON knows. They stand
        // before, between and after the items here, and inside an empty map.
        QTest::newRow("compact, blanks of every kind") << QByteArray("\r\n\t[{\"a\":\"b\"} ,\t{ }\n]\r\n ") << true;
        QTest::newRow("empty list") << QByteArray(" [ ] ") << true;
        QTest::newRow("every escape with one meaning")
            << QByteArray("[{\"s\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u0000 \\u001F \\u00e9 \\u4E2D \\uffff\"}]")
            << true;
        QTest::newRow("null, true, false, missing and unknown keys")
            << QByteArray(R"([{"title": null, "done": true, "allDay": false, "other": "x"}])") << true;
        // A member of the wrong kind does not make the flat reader decline. The field readers
        // judge it later, and both maps must then give the same answers, error messages included.
        QTest::newRow("wrong kinds") << QByteArray(R"([{"id": true, "done": "yes"}])") << true;
        QTest::newRow("four-byte and edge sequences")
            << QByteArray("[{\"s\": \"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF \xED\x9F\xBF \xC2\x80\"}]") << true;

        // Declined: the general parser reads these, or refuses them, on its own.
        QTest::newRow("surrogate pair escape") << QByteArray(R"([{"s": "\ud83d\ude00"}])") << false;
        QTest::newRow("lone surrogate escape") << QByteArray(R"([{"s": "\udc00"}])") << false;
        QTest::newRow("short unicode escape") << QByteArray(R"([{"s": "\u12"}])") << false;
        QTest::newRow("unknown escape") << QByteArray(R"([{"s": "\x"}])") << false;
        // C0 80 spells in two bytes what UTF-8 writes in one. Such overlong forms are not valid
        // UTF-8, so the flat reader may not pass them on as text.
        QTest::newRow("overlong") << QByteArray("[{\"s\": \"\xC0\x80\"}]") << false;
        QTest::newRow("encoded surrogate") << QByteArray("[{\"s\": \"\xED\xA0\x80\"}]") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("[{\"s\": \"\xF4\x90\x80\x80\"}]") << false;
        QTest::newRow("cut sequence") << QByteArray("[{\"s\": \"\xE4\xB8\"}]") << false;
        QTest::newRow("lone continuation") << QByteArray("[{\"s\": \"\x80\"}]") << false;
        QTest::newRow("invalid utf-8 in a key") << QByteArray("[{\"\xff\": \"x\"}]") << false;
        // This is an ordinary literal, so \t puts a real tab into the JSON text. In a raw literal
        // it would stay a backslash and a t, which is a legal escape and would be taken.
        QTest::newRow("raw control character") << QByteArray("[{\"s\": \"a\tb\"}]") << false;
        QTest::newRow("number") << QByteArray(R"([{"n": 1}])") << false;
        QTest::newRow("nested map") << QByteArray(R"([{"m": {}}])") << false;
        QTest::newRow("nested list") << QByteArray(R"([{"l": ["x"]}])") << false;
        // The first item is a good flat map. One item of another kind is enough to decline the
        // whole list.
        QTest::newRow("item not a map") << QByteArray(R"([{"a": "b"}, "c"])") << false;
        QTest::newRow("repeated key") << QByteArray(R"([{"a": "1", "a": "2"}])") << false;
        QTest::newRow("escaped key") << QByteArray(R"([{"\u0069d": "x"}])") << false;
        QTest::newRow("deep") << QByteArray(300, '[') + QByteArray(300, ']') << false;
        QTest::newRow("cut in a map") << QByteArray(R"([{"a": "b")") << false;
        QTest::newRow("cut after a map") << QByteArray(R"([{"a": "b"})") << false;
        QTest::newRow("cut in a text") << QByteArray("[{\"a\": \"b") << false;
        QTest::newRow("cut literal") << QByteArray(R"([{"a": tru}])") << false;
        QTest::newRow("literal run on") << QByteArray(R"([{"a": truex}])") << false;
        QTest::newRow("trailing comma") << QByteArray(R"([{"a": "b"},])") << false;
        QTest::newRow("missing colon") << QByteArray(R"([{"a" "b"}])") << false;
        QTest::newRow("text after the list") << QByteArray("[] x") << false;
        // The size 3 is given by hand, because the constructor without a size stops at the NUL and
        // would make this the empty list "[]", which is taken.
        QTest::newRow("nul after the list") << QByteArray("[]\0", 3) << false;
        QTest::newRow("byte order mark") << QByteArray("\xEF\xBB\xBF[]") << false;
        QTest::newRow("a map, not a list") << QByteArray(R"({"a": "b"})") << false;
        QTest::newRow("a text") << QByteArray(R"("x")") << false;
        QTest::newRow("empty") << QByteArray() << false;
        QTest::newRow("blank") << QByteArray(" \n") << false;
        QTest::newRow("comment") << QByteArray("[] // x") << false;
    }

    void listsReadAsTheGeneralParserReadsThem() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        QList<QStringList> flat;
        // The first pass notes the keys of each map and answers whether the text is taken. The
        // second pass, after the general parser has run, does the comparing.
        const bool read = forEachFlatJsonMap(viewOf(text), [&flat](const FlatJsonMap& map) {
            QStringList seen;
            for (const FlatJsonMap::Member& member : map.members()) {
                seen.append(QString::fromUtf8(member.key.data(), qsizetype(member.key.size())));
            }
            flat.append(seen);
        });
        // This comes before the early return, so a declined row is still checked for being
        // declined.
        QCOMPARE(read, taken);
        if (!taken) {
            return;
        }
        const std::optional<Json> parsed = tryParseJson(text.toStdString());
        QVERIFY(parsed && parsed->is_array());
        QCOMPARE(qsizetype(parsed->size()), flat.size());
        // Read again, item by item, next to the general parser's items.
        qsizetype at = 0;
        forEachFlatJsonMap(viewOf(text), [&](const FlatJsonMap& map) {
            // The index moves on before any check. A failed check returns from this lambda alone,
            // not from the test, and the next map is then still set beside its own item.
            const Json& item = (*parsed)[std::size_t(at++)];
            QVERIFY(item.is_object());
            // The loop below asks for the general parser's keys, so a member that the flat map
            // alone holds would not be asked for. Comparing the counts catches it.
            QCOMPARE(map.members().size(), item.size());
            for (const QByteArray& key : keysToAsk(item)) {
                QCOMPARE(answers(map, key.constData()), answers(item, key.constData()));
            }
        });
        QCOMPARE(at, flat.size());
    }

    void singleMapsReadAsTheGeneralParserReadsThem_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        QTest::newRow("meta file") << QByteArray("{\n  \"id\": \"task-1\",\n  \"createdAt\": \"2026-03-21 10:00\"\n}")
                                   << true;
        QTest::newRow("empty map") << QByteArray("{}") << true;
        QTest::newRow("escapes") << QByteArray(R"({"id": "a\nb\u00e9"})") << true;
        // The keys are in no sorted order, so the comparison of the two dumps also fails if one
        // side sorts them.
        QTest::newRow("every kind, keys out of order") << QByteArray(R"({"z": null, "b": true, "a": "x", "c": false})") << true;
        QTest::newRow("list") << QByteArray(R"([{"id": "x"}])") << false;
        QTest::newRow("number") << QByteArray(R"({"id": 5})") << false;
        QTest::newRow("cut") << QByteArray(R"({"id": "x")") << false;
        QTest::newRow("text after") << QByteArray(R"({"id": "x"} {})") << false;
        QTest::newRow("empty") << QByteArray() << false;
    }

    void singleMapsReadAsTheGeneralParserReadsThem() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        const std::optional<FlatJsonMap> map = parseFlatJsonMap(viewOf(text));
        QCOMPARE(map.has_value(), taken);
        if (!taken) {
            return;
        }
        const std::optional<Json> parsed = tryParseJson(text.toStdString());
        QVERIFY(parsed && parsed->is_object());
        // One comparison covers keys, values and order, since the dump writes the members in the
        // order the map holds them.
        QCOMPARE(map->toJson().dump(), parsed->dump());  // keys in their order
        for (const QByteArray& key : keysToAsk(*parsed)) {
            QCOMPARE(answers(*map, key.constData()), answers(*parsed, key.constData()));
        }
    }

    // Tricky texts on both readers side by side: wherever the flat reader takes one, as a list
    // or as a single map, the general parser holds the same maps and every reader answers alike.
    // `taken` pins which rows reach that comparison (the rest are declined, as they must be).
    void trickyTextsAgreeWithTheGeneralParser_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("taken");
        // A value under a key, in a map and in a list of maps.
        const auto value = [](const char* name, const QByteArray& v, bool taken) {
            // Each call adds two rows. The value true, for example, gives {"k": true} and [{"a":
            // "x"}, {"k": true}], so the single-map reader and the list reader both meet it, the
            // latter after a good item.
            QTest::addRow("map, %s", name) << QByteArray("{\"k\": ") + v + "}" << taken;
            QTest::addRow("list, %s", name) << QByteArray("[{\"a\": \"x\"}, {\"k\": ") + v + "}]" << taken;
        };
        // Escapes.
        value("every short escape", "\"\\\" \\\\ \\/ \\b \\f \\n \\r \\t\"", true);
        value("nul escape", R"("a\u0000b")", true);
        // UTF-8 needs one byte up to 007F, two from 0080 to 07FF and three from 0800 on. The
        // escapes sit on both sides of these steps.
        value("escapes at the UTF-8 length edges", R"("\u007f\u0080\u07FF\u0800\uFFFD\uffff")", true);
        value("escape next to raw text", "\"\xE4\xB8\xAD\\u4e2d\xE4\xB8\xAD\"", true);
        value("escape as the last character", R"("abc\n")", true);
        value("unknown escape", "\"\\'\"", false);
        value("upper-case U escape", R"("\U0041")", false);
        value("escape with a non-hex digit", R"("\u00G0")", false);
        value("escape cut by the quote", R"("\u00")", false);
        value("backslash before the end", "\"\\", false);
        // Surrogates.
        value("pair escape", R"("\uD83D\uDE00")", false);
        value("highest pair escape", R"("\udbff\udfff")", false);
        value("lone high escape", R"("\ud800")", false);
        value("lone low escape", R"("\udc00")", false);
        value("swapped pair", R"("\udc00\ud800")", false);
        value("high then text", R"("\ud800x")", false);
        value("encoded high surrogate", "\"\xED\xA0\x80\"", false);
        value("encoded low surrogate", "\"\xED\xBF\xBF\"", false);
        // UTF-8 at and past its edges.
        value("last before the surrogates", "\"\xED\x9F\xBF\"", true);
        value("first after the surrogates", "\"\xEE\x80\x80\"", true);
        value("first four-byte", "\"\xF0\x90\x80\x80\"", true);
        value("last code point", "\"\xF4\x8F\xBF\xBF\"", true);
        // JSON bars raw characters below 20 hex. 7F lies above that range, so it is taken as it
        // stands.
        value("raw delete", "\"\x7F\"", true);
        value("past the last code point", "\"\xF4\x90\x80\x80\"", false);
        value("five-byte lead", "\"\xF8\x88\x80\x80\x80\"", false);
        value("lead F5", "\"\xF5\x80\x80\x80\"", false);
        value("overlong two-byte", "\"\xC1\xBF\"", false);
        value("overlong three-byte", "\"\xE0\x9F\xBF\"", false);
        value("overlong four-byte", "\"\xF0\x8F\xBF\xBF\"", false);
        value("FF byte", "\"\xFF\"", false);
        // The letter A is written \x41, because a plain A after \xC2 would be read as one more hex
        // digit of the same escape.
        value("lead without continuation", "\"\xC2\x41\"", false);
        value("sequence cut by the quote", "\"\xE0\xA0\"", false);
        value("raw control character", "\"a\x1F\"", false);
        // Quote, a, NUL, b and quote make 5 bytes. The size has to be given, or the text would end
        // at the NUL.
        value("raw nul", QByteArray("\"a\0b\"", 5), false);
        // Numbers at the edges, and what looks like one.
        for (const char* number : {"0", "-0", "0.0", "1.5", "1e308", "1e309", "-1e309", "4.9e-324", "1e-400",
                                   "18446744073709551615", "18446744073709551616", "-9223372036854775808",
                                   "-9223372036854775809", "01", ".5", "1.", "-", "1e", "+1", "0x10", "NaN",
                                   "Infinity"}) {
            // The number serves as row name and as value. Well-formed numbers are declined like
            // the malformed ones, so how a number is rounded or overflows is left to the general
            // parser.
            value(number, number, false);
        }
        // Literals.
        value("true", "true", true);
        value("false", "false", true);
        value("null", "null", true);
        value("capital literal", "True", false);
        value("cut literal", "nul", false);
        value("two literals", "true false", false);
        // Keys.
        QTest::newRow("empty key") << QByteArray(R"({"": "x", "k": "y"})") << true;
        QTest::newRow("key with UTF-8") << QByteArray("{\"\xE9\x94\xAE\": \"x\"}") << true;
        QTest::newRow("escaped key") << QByteArray(R"({"\u006b": "x"})") << false;
        QTest::newRow("key with a nul escape") << QByteArray(R"({"k\u0000": "x"})") << false;
        QTest::newRow("key not a text") << QByteArray(R"({k: "x"})") << false;
        // Repeated keys: the general parser keeps the last value at the first place.
        QTest::newRow("repeated key") << QByteArray(R"({"a": "1", "a": "2"})") << false;
        QTest::newRow("repeated key, then null") << QByteArray(R"({"a": "1", "a": null})") << false;
        QTest::newRow("null, then repeated") << QByteArray(R"({"a": null, "a": "x"})") << false;
        QTest::newRow("repeated apart") << QByteArray(R"([{"a": "x", "b": "y", "a": "x"}])") << false;
        QTest::newRow("repeated, once escaped") << QByteArray(R"({"a": "1", "\u0061": "2"})") << false;
        // A key counts as repeated within one map, so the reader has to forget the keys it has
        // seen when the next map begins.
        QTest::newRow("same key in two maps") << QByteArray(R"([{"a": "1"}, {"a": "2"}])") << true;
        // Nesting at the general parser's limit and one past it.
        const auto nested = [](int depth) { return QByteArray(depth, '[') + QByteArray(depth, ']'); };
        // Declined at the limit as well as past it: the items of a flat list must be maps, so the
        // depth makes no difference to the answer. The two readers still have to agree on both
        // sides of it.
        QTest::newRow("lists at the depth limit") << nested(kMaxStoredJsonDepth) << false;
        QTest::newRow("lists past the depth limit") << nested(kMaxStoredJsonDepth + 1) << false;
        // One repetition fewer than the limit, plus the innermost {}, makes exactly as many nested
        // maps as the limit. The next row has one more.
        QTest::newRow("maps at the depth limit")
            << QByteArray("{\"a\":").repeated(kMaxStoredJsonDepth - 1) + "{}" + QByteArray(kMaxStoredJsonDepth - 1, '}')
            << false;
        QTest::newRow("maps past the depth limit")
            << QByteArray("{\"a\":").repeated(kMaxStoredJsonDepth) + "{}" + QByteArray(kMaxStoredJsonDepth, '}')
            << false;
        QTest::newRow("a text under a map past the depth limit")
            << QByteArray("[{\"a\":").repeated(kMaxStoredJsonDepth) + "\"x\"" + QByteArray("}]").repeated(kMaxStoredJsonDepth)
            << false;
        // The brackets stand inside a quoted text, so a depth count that ignored quotes would
        // refuse this row.
        QTest::newRow("brackets in a text do not nest")
            << QByteArray("{\"k\": \"") + QByteArray(kMaxStoredJsonDepth + 1, '[') + "\"}" << true;
        // What comes around the text.
        QTest::newRow("blanks around") << QByteArray(" \t\r\n{\"k\": \"v\"}\n\r\t ") << true;
        QTest::newRow("form feed is no blank") << QByteArray("{\"k\": \"v\"}\f") << false;
        QTest::newRow("no-break space is no blank") << QByteArray("{\"k\":\xC2\xA0\"v\"}") << false;
        QTest::newRow("leading byte order mark") << QByteArray("\xEF\xBB\xBF{\"k\": \"v\"}") << false;
        QTest::newRow("trailing byte order mark") << QByteArray("{\"k\": \"v\"}\xEF\xBB\xBF") << false;
        // The map is 10 bytes long; the size 11 takes the NUL in.
        QTest::newRow("trailing nul") << QByteArray("{\"k\": \"v\"}\0", 11) << false;
        QTest::newRow("nul, then more") << QByteArray("[{\"k\": \"v\"}]\0garbage", 19) << false;
        QTest::newRow("trailing brace") << QByteArray(R"({"k": "v"}})") << false;
        QTest::newRow("trailing bracket") << QByteArray(R"([{"k": "v"}]])") << false;
        QTest::newRow("trailing comma") << QByteArray(R"({"k": "v",})") << false;
        QTest::newRow("two documents") << QByteArray(R"({"k": "v"}{"k": "v"})") << false;
        QTest::newRow("trailing comment") << QByteArray(R"({"k": "v"} /* c */)") << false;
    }

    void trickyTextsAgreeWithTheGeneralParser() {
        QFETCH(QByteArray, text);
        QFETCH(bool, taken);
        // Checked before the taken flag, so that a difference between the readers is reported with
        // its own description rather than as a plain true or false mismatch.
        const std::string disagreement = test::flatJsonDisagreement(viewOf(text));
        QVERIFY2(disagreement.empty(), disagreement.c_str());
        // The first byte picks the reader. A row that begins with blanks or a byte order mark goes
        // to the single-map reader, so a list row has to begin with its bracket.
        const bool read = text.startsWith('[') ? forEachFlatJsonMap(viewOf(text), [](const FlatJsonMap&) {})
                                               : parseFlatJsonMap(viewOf(text)).has_value();
        QCOMPARE(read, taken);
    }

    // Cut anywhere, a list as the program writes it is declined or read as the general parser
    // reads the same bytes.
    void everyCutAgreesWithTheGeneralParser() {
        Json written = Json::array();
        // The title mixes multi-byte characters with quotes, a newline and a tab, so some cuts
        // fall inside a UTF-8 sequence and others inside an escape.
        written.push_back({{"id", "e-1"}, {"title", "日程 \"零\"\n\t\xF0\x9F\x98\x80"}, {"done", false}, {"note", nullptr}});
        written.push_back({{"id", "e-2"}, {"allDay", true}, {"escaped", "\x01 \\ /"}});
        const QByteArray text = QByteArray::fromStdString(encodePrettyJson(written));
        // The loop includes both ends: length 0 is the empty text and the last round is the whole
        // one.
        for (qsizetype length = 0; length <= text.size(); ++length) {
            const QByteArray cut = text.left(length);
            const std::string disagreement = test::flatJsonDisagreement(viewOf(cut));
            QVERIFY2(disagreement.empty(), qPrintable(QStringLiteral("at %1: %2").arg(length).arg(disagreement.c_str())));
            // Every shorter text must be declined. This also needs encodePrettyJson to end at the
            // closing bracket: with a newline after it, the text without that last byte would
            // still be a full list and would be taken.
            QCOMPARE(forEachFlatJsonMap(viewOf(cut), [](const FlatJsonMap&) {}), length == text.size());
        }
    }
};

// The tests use no event loop, so no application object is made.
QTEST_APPLESS_MAIN(TestJsonFlat)
#include "test_json_flat.moc"
