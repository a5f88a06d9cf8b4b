#include "core/support/json.h"
#include "core/support/json_flat.h"

#include <QtTest>

using namespace vantory;

namespace {

std::string_view viewOf(const QByteArray& text) { return {text.constData(), std::size_t(text.size())}; }

// What every field reader answers for `key`: a value, "absent" or the error's message.
template <typename Map>
QStringList answers(const Map& map, const char* key) {
    QStringList out;
    const auto ask = [&out](const auto& read) {
        try {
            out.append(read());
        } catch (const JsonTypeError& error) {
            out.append(QStringLiteral("error: ") + QString::fromUtf8(error.what()));
        }
    };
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
    ask([&] { return truth(jsonfield::boolOr(map, key, true)); });
    return out;
}

// The keys a map holds, and one it does not.
QList<QByteArray> keysToAsk(const Json& map) {
    QList<QByteArray> keys{"not-there"};
    for (auto it = map.begin(); it != map.end(); ++it) {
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
        written.push_back({{"id", "e-1"}, {"title", "日程 0"}, {"done", false}, {"allDay", true}});
        written.push_back({{"id", "e-2"}, {"title", "two\nlines \"quoted\" \\ tab\t"}, {"note", "\x01\x1f"}});
        QTest::newRow("as written") << QByteArray::fromStdString(encodePrettyJson(written)) << true;
        QTest::newRow("compact, blanks of every kind") << QByteArray("\r\n\t[{\"a\":\"b\"} ,\t{ }\n]\r\n ") << true;
        QTest::newRow("empty list") << QByteArray(" [ ] ") << true;
        QTest::newRow("every escape with one meaning")
            << QByteArray("[{\"s\": \"\\\" \\\\ \\/ \\b \\f \\n \\r \\t \\u0000 \\u001F \\u00e9 \\u4E2D \\uffff\"}]")
            << true;
        QTest::newRow("null, true, false, missing and unknown keys")
            << QByteArray(R"([{"title": null, "done": true, "allDay": false, "other": "x"}])") << true;
        QTest::newRow("wrong kinds") << QByteArray(R"([{"id": true, "done": "yes"}])") << true;
        QTest::newRow("four-byte and edge sequences")
            << QByteArray("[{\"s\": \"\xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF \xEF\xBF\xBF \xED\x9F\xBF \xC2\x80\"}]") << true;

        // Declined: the general parser reads these, or refuses them, on its own.
        QTest::newRow("surrogate pair escape") << QByteArray(R"([{"s": "\ud83d\ude00"}])") << false;
        QTest::newRow("lone surrogate escape") << QByteArray(R"([{"s": "\udc00"}])") << false;
        QTest::newRow("short unicode escape") << QByteArray(R"([{"s": "\u12"}])") << false;
        QTest::newRow("unknown escape") << QByteArray(R"([{"s": "\x"}])") << false;
        QTest::newRow("overlong") << QByteArray("[{\"s\": \"\xC0\x80\"}]") << false;
        QTest::newRow("encoded surrogate") << QByteArray("[{\"s\": \"\xED\xA0\x80\"}]") << false;
        QTest::newRow("past U+10FFFF") << QByteArray("[{\"s\": \"\xF4\x90\x80\x80\"}]") << false;
        QTest::newRow("cut sequence") << QByteArray("[{\"s\": \"\xE4\xB8\"}]") << false;
        QTest::newRow("lone continuation") << QByteArray("[{\"s\": \"\x80\"}]") << false;
        QTest::newRow("invalid utf-8 in a key") << QByteArray("[{\"\xff\": \"x\"}]") << false;
        QTest::newRow("raw control character") << QByteArray("[{\"s\": \"a\tb\"}]") << false;
        QTest::newRow("number") << QByteArray(R"([{"n": 1}])") << false;
        QTest::newRow("nested map") << QByteArray(R"([{"m": {}}])") << false;
        QTest::newRow("nested list") << QByteArray(R"([{"l": ["x"]}])") << false;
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
        const bool read = forEachFlatJsonMap(viewOf(text), [&flat](const FlatJsonMap& map) {
            QStringList seen;
            for (const FlatJsonMap::Member& member : map.members()) {
                seen.append(QString::fromUtf8(member.key.data(), qsizetype(member.key.size())));
            }
            flat.append(seen);
        });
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
            const Json& item = (*parsed)[std::size_t(at++)];
            QVERIFY(item.is_object());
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
        QCOMPARE(map->toJson().dump(), parsed->dump());  // keys in their order
        for (const QByteArray& key : keysToAsk(*parsed)) {
            QCOMPARE(answers(*map, key.constData()), answers(*parsed, key.constData()));
        }
    }
};

QTEST_APPLESS_MAIN(TestJsonFlat)
#include "test_json_flat.moc"
