/*
 * Pins down the exact texts and refusals of the JSON helpers and of the clock and ISO 8601
 * helpers. The JSON tests encode and parse short literals, and hold the item-by-item list reader
 * against the whole-text parser. The time tests format fixed instants and parse ISO texts row by
 * row, comparing the full parser with the one that reads the fields alone. The clock is shared
 * static state: a test that pins it relies on the cleanup step to release it again. One round trip
 * expects local time to be UTC+8.
 */
#include "core/support/clock.h"
#include "core/support/json.h"

#include <QtTest>

using namespace vantory;

// QtTest runs the private slots as tests. A slot whose name ends in _data fills the table for the
// slot with the rest of that name, which then runs once per row, so the two must be renamed
// together.
class TestClockJson : public QObject {
    Q_OBJECT

private slots:
    // Runs after every test function and data row, also after a failed one, so a pinned time
    // cannot leak into the next.
    void cleanup() { Clock::setFixedNowMicros(std::nullopt); }

    // The keys go in as b, a, c and must come out in that order, so the object type has to keep
    // insertion order instead of sorting. Empty containers stay on one line, a filled one breaks
    // with two-space indents, non-ASCII text is written as raw UTF-8, and no newline ends the
    // text.
    void prettyEncodingIsByteExact() {
        Json value = Json::object();
        value["b"] = 1;
        value["a"] = Json::array();
        value["c"] = Json::object();
        value["d"] = "默认";
        value["e"] = Json::array({"x"});
        QCOMPARE(QByteArray::fromStdString(encodePrettyJson(value)),
                 QByteArray("{\n  \"b\": 1,\n  \"a\": [],\n  \"c\": {},\n  \"d\": \"默认\",\n  \"e\": [\n    \"x\"\n  ]\n}"));
    }

    void brokenTextIsNotJson() {
        QVERIFY(!tryParseJson("{\"a\":").has_value());
        // The quotes balance here; only the bytes 0xff 0xfe, which can't occur in UTF-8, make the
        // text invalid.
        QVERIFY(!tryParseJson("\"\xff\xfe\"").has_value());
        QVERIFY(tryParseJson("[1]").has_value());
    }

    void listItemsComeOneByOne_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<int>("answer");
        QTest::addColumn<QStringList>("items");  // as handed on, compactly encoded

        const int notJson = int(JsonListRead::notJson);
        const int notList = int(JsonListRead::notList);
        const int list = int(JsonListRead::list);
        // Nested values arrive whole: [2, [3]] is one item, so the callback runs five times and
        // the inner commas separate nothing.
        QTest::newRow("items of every kind") << QByteArray(R"([1, "a", null, [2, [3]], {"k": [4, {"m": 5}]}])") << list
                                             << QStringList{"1", R"("a")", "null", "[2,[3]]", R"({"k":[4,{"m":5}]})"};
        QTest::newRow("empty list") << QByteArray(" [ ] ") << list << QStringList();
        // A list inside an object must not be mistaken for the outer one: 1 and 2 are not handed
        // on.
        QTest::newRow("object") << QByteArray(R"({"a": [1, 2]})") << notList << QStringList();
        QTest::newRow("number") << QByteArray("7") << notList << QStringList();
        // What came before the fault was handed on; the answer says to drop it.
        QTest::newRow("broken after an item") << QByteArray("[1, {") << notJson << QStringList{"1"};
        // The fault comes after the closing bracket, when item 1 has already been delivered. A
        // caller must therefore hold back any effect of the items until the answer is known.
        QTest::newRow("text after the list") << QByteArray("[1] 2") << notJson << QStringList{"1"};
        QTest::newRow("invalid utf-8") << QByteArray("[\"\xff\"]") << notJson << QStringList();
        // The 300 brackets are balanced, so depth alone is the reason for refusal, and it must
        // strike before the single outer item is handed on.
        QTest::newRow("too deep") << QByteArray(300, '[') + QByteArray(300, ']') << notJson << QStringList();
    }

    void listItemsComeOneByOne() {
        QFETCH(QByteArray, text);
        QFETCH(int, answer);
        QFETCH(QStringList, items);
        QStringList seen;
        // The view borrows the bytes of text, which outlives the call. Items are stored as their
        // compact dump, hence the expected texts without spaces.
        const JsonListRead read = forEachJsonListItem(std::string_view(text.constData(), std::size_t(text.size())),
                                                      [&seen](const Json& item) { seen.append(toQString(item.dump())); });
        QCOMPARE(int(read), answer);
        QCOMPARE(seen, items);
        // Whatever is handed on, the text is JSON exactly when the whole-text parse takes it.
        QCOMPARE(read != JsonListRead::notJson, tryParseJson(text.toStdString()).has_value());
    }

    // An optional reader treats null and a missing key alike, as no value, but a value of the
    // wrong kind throws instead of passing for absent. A required reader throws on null too.
    void fieldReadersEnforceKinds() {
        const Json map = Json::parse(R"({"s":"x","n":1,"b":true,"z":null,"l":["a",2]})");
        QCOMPARE(jsonfield::requiredString(map, "s"), QStringLiteral("x"));
        QVERIFY(!jsonfield::optionalString(map, "z").has_value());
        QVERIFY(!jsonfield::optionalString(map, "missing").has_value());
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jsonfield::optionalString(map, "n"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jsonfield::requiredString(map, "z"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jsonfield::optionalBool(map, "s"));
        QVERIFY_THROWS_EXCEPTION(JsonTypeError, jsonfield::stringList(map["l"], "l"));
        // The lenient reader converts where the strict one throws: " a " is trimmed to "a", the
        // empty text is dropped, and 5 and true become their texts.
        QCOMPARE(jsonfield::lenientTrimmedStringList(Json::parse(R"([" a ", "", 5, true])")),
                 (QStringList{"a", "5", "true"}));
    }

    void taskTimeTexts() {
        // 2024-03-05 07:08 in Shanghai (UTC+8).
        Clock::setFixedNowMicros(QDateTime(QDate(2024, 3, 5), QTime(7, 8, 9), Qt::LocalTime).toMSecsSinceEpoch() * 1000);
        // The pinned instant has 9 seconds, which the minute format cuts off.
        QCOMPARE(currentTimestamp(), QStringLiteral("2024-03-05 07:08"));
        QCOMPARE(todayTaskDate(), QStringLiteral("2024-03-05"));
        // Month and day are padded to two digits, but a year below 1000 is not padded to four.
        QCOMPARE(formatTaskDate(QDate(987, 1, 2)), QStringLiteral("987-01-02"));
    }

    // Written digit by digit where the year has four digits; every date and time reads as the
    // general form writes it.
    void taskTimesAsTheGeneralFormWritesThem() {
        // The reference form: the year has no minimum width, while month, day, hour and minute are
        // padded to two. It returns the date text and the full timestamp.
        const auto general = [](const QDate& d, const QTime& t) {
            const QString date = QStringLiteral("%1-%2-%3")
                                     .arg(d.year())
                                     .arg(d.month(), 2, 10, QChar('0'))
                                     .arg(d.day(), 2, 10, QChar('0'));
            return std::pair(date, QStringLiteral("%1 %2:%3")
                                       .arg(date)
                                       .arg(t.hour(), 2, 10, QChar('0'))
                                       .arg(t.minute(), 2, 10, QChar('0')));
        };
        // 1000 and 9999 are the ends of the four-digit range, 999 and 10000 the first years
        // outside it. A negative year and an invalid date must follow the general form as well.
        const QList<QDate> dates{QDate(2026, 3, 21), QDate(1000, 1, 1), QDate(9999, 12, 31), QDate(999, 12, 31),
                                 QDate(10000, 1, 1), QDate(-5, 6, 7), QDate()};
        const QList<QTime> times{QTime(0, 0), QTime(7, 8, 9), QTime(23, 59, 59, 999), QTime()};
        for (const QDate& date : dates) {
            for (const QTime& time : times) {
                // QDateTime turns an invalid time on a valid date into midnight, so the timestamp
                // is compared with the parts read back from it, not with the inputs. UTC has no
                // daylight-saving gap that could shift a time.
                const QDateTime at(date, time, Qt::UTC);
                QCOMPARE(formatTaskDate(date), general(date, time).first);
                QCOMPARE(formatTaskTimestamp(at), general(at.date(), at.time()).second);
            }
        }
    }

    // With the clock pinned at 1000 no time passes between the calls, so the increase has to come
    // from uniqueMicros itself.
    void uniqueMicrosNeverRepeat() {
        Clock::setFixedNowMicros(1000);
        const auto a = Clock::uniqueMicros();
        const auto b = Clock::uniqueMicros();
        QVERIFY(b > a);
    }

    void isoParsing_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("date");
        QTest::addColumn<bool>("utc");
        QTest::newRow("date") << "2024-05-04" << true << "2024-05-04" << false;
        QTest::newRow("compact") << "20240504" << true << "2024-05-04" << false;
        QTest::newRow("minutes") << "2024-05-04T10:00" << true << "2024-05-04" << false;
        QTest::newRow("space") << "2024-05-04 23:59:59.123456" << true << "2024-05-04" << false;
        QTest::newRow("zulu") << "2024-05-04T23:00:00Z" << true << "2024-05-04" << true;
        // A zoned text is converted to UTC before its date is taken: 23:00 at -05:00 is 04:00 UTC
        // on the next day, the 5th.
        QTest::newRow("offset") << "2024-05-04T23:00:00-05:00" << true << "2024-05-05" << true;
        QTest::newRow("bad month") << "2024-13-01" << false << "" << false;
        QTest::newRow("words") << "tomorrow" << false << "" << false;
        QTest::newRow("empty") << "" << false << "" << false;
        // Year 412026 lies about 1.29e19 microseconds after 1970, more than a signed 64-bit count
        // holds (about 9.22e18). It must be refused, not wrapped into some other instant.
        QTest::newRow("year beyond the clock, zoned") << "412026-04-12T00:00Z" << false << "" << false;
        QTest::newRow("year beyond the clock, local") << "412026-04-12 00" << false << "" << false;
        QTest::newRow("negative year beyond the clock") << "-412026-04-12T00:00Z" << false << "" << false;
    }

    // The instants at the clock's edges and around year 0, as ECMAScript's Date reads them.
    void isoEpochAtTheEdges_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<qint64>("millis");  // 0 with `ok` off: refused
        QTest::addColumn<bool>("ok");
        // The limit is 100,000,000 days from 1970 in either direction. In microseconds that is
        // 8.64e18, which still fits 64 bits, and so would one day more: the next row is refused by
        // the range, not by overflow.
        QTest::newRow("last instant") << "+275760-09-13T00:00:00Z" << 8'640'000'000'000'000LL << true;
        QTest::newRow("one day after it") << "+275760-09-14T00:00:00Z" << 0LL << false;
        QTest::newRow("first instant") << "-271821-04-20T00:00:00Z" << -8'640'000'000'000'000LL << true;
        QTest::newRow("one day before it") << "-271821-04-19T00:00:00Z" << 0LL << false;
        QTest::newRow("year 0") << "0000-01-01T00:00:00Z" << -62'167'219'200'000LL << true;
        // Year 0 exists in this count, so the last day of year -1 is exactly 86,400,000 ms before
        // the row above.
        QTest::newRow("year -1") << "-000001-12-31T00:00:00Z" << -62'167'305'600'000LL << true;
    }

    void isoEpochAtTheEdges() {
        QFETCH(QString, text);
        QFETCH(qint64, millis);
        QFETCH(bool, ok);
        const auto parsed = parseIso8601(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok) {
            QCOMPARE(parsed->epochMicros, millis * 1000);
            // The formatter must pick the same year form as the input, four digits for year 0 and
            // a sign with six digits outside 0 to 9999. Only the final Z is replaced, by ".000Z".
            QCOMPARE(formatIsoUtc(parsed->epochMicros), text.left(text.size() - 1) + QStringLiteral(".000Z"));
        }
    }

    void isoParsing() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, date);
        QFETCH(bool, utc);
        const auto parsed = parseIso8601(text);
        QCOMPARE(parsed.has_value(), ok);
        if (ok) {
            QCOMPARE(formatTaskDate(parsed->date), date);
            QCOMPARE(parsed->utc, utc);
        }
        // The fields alone read the same; only a text with a zone is placed in time.
        const auto fields = parseIso8601Fields(text);
        QCOMPARE(fields.has_value(), ok);
        if (ok) {
            QCOMPARE(fields->date, parsed->date);
            QCOMPARE(fields->time, parsed->time);
            QCOMPARE(fields->microsOfMilli, parsed->microsOfMilli);
            QCOMPARE(fields->utc, utc);
            // For a text without a zone the field reader leaves epochMicros at 0, which is also a
            // real instant, so check utc before using it.
            QCOMPARE(fields->epochMicros, utc ? parsed->epochMicros : 0);
        }
    }

    // The forms the program writes, and texts a character away from them, read field by field.
    void isoWrittenFormsAndNearMisses_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("ok");
        QTest::addColumn<QString>("fields");  // date and time, as "yyyy-MM-dd HH:mm:ss.zzz" + micros
        QTest::addColumn<bool>("utc");
        QTest::newRow("date") << "2024-05-04" << true << "2024-05-04 00:00:00.000+0" << false;
        QTest::newRow("minutes, padded") << " 2024-05-04 08:09 " << true << "2024-05-04 08:09:00.000+0" << false;
        QTest::newRow("seconds") << "2024-05-04T08:09:10" << true << "2024-05-04 08:09:10.000+0" << false;
        QTest::newRow("millis") << "2026-02-01T08:00:00.161" << true << "2026-02-01 08:00:00.161+0" << false;
        // Seven digits after a comma split into 123 ms and 456 microseconds; the final 7 is cut
        // off, as rounding would give 457.
        QTest::newRow("long fraction") << "2024-05-04T08:09:10,1234567" << true << "2024-05-04 08:09:10.123+456" << false;
        // Hour 24 is accepted only as the end of the day and becomes midnight of the next date;
        // 24:01 below is refused.
        QTest::newRow("hour 24") << "2024-05-04T24:00" << true << "2024-05-05 00:00:00.000+0" << false;
        QTest::newRow("hour only") << "2024-05-04T08" << true << "2024-05-04 08:00:00.000+0" << false;
        QTest::newRow("zulu after millis") << "2024-05-04T08:09:10.161Z" << true << "2024-05-04 08:09:10.161+0" << true;
        QTest::newRow("offset after minutes") << "2024-05-04T08:09+02:00" << true << "2024-05-04 06:09:00.000+0" << true;
        QTest::newRow("point without digits") << "2024-05-04T08:09:10." << false << "" << false;
        QTest::newRow("minute 60") << "2024-05-04T08:60" << false << "" << false;
        QTest::newRow("hour 24 and a minute") << "2024-05-04T24:01" << false << "" << false;
        QTest::newRow("30 February") << "2024-02-30" << false << "" << false;
        // These full-width characters count as digits in Unicode, so a check by character class
        // would let them through; only ASCII digits may pass.
        QTest::newRow("wide digits") << QStringLiteral("\uFF12\uFF10\uFF12\uFF14-05-04") << false << "" << false;
        QTest::newRow("letter after the date") << "2024-05-04x" << false << "" << false;
        QTest::newRow("slashes") << "2024/05/04" << false << "" << false;
    }

    void isoWrittenFormsAndNearMisses() {
        QFETCH(QString, text);
        QFETCH(bool, ok);
        QFETCH(QString, fields);
        QFETCH(bool, utc);
        for (const auto& parsed : {parseIso8601(text), parseIso8601Fields(text)}) {
            QCOMPARE(parsed.has_value(), ok);
            if (ok) {
                QCOMPARE(parsed->date.toString(QStringLiteral("yyyy-MM-dd")) + u' ' +
                             parsed->time.toString(QStringLiteral("HH:mm:ss.zzz")) + u'+' +
                             QString::number(parsed->microsOfMilli),
                         fields);
                QCOMPARE(parsed->utc, utc);
            }
        }
    }

    void isoRoundTripKeepsMicroseconds() {
        const std::int64_t micros = 1'714'816'800'123'456LL;
        QCOMPARE(formatIsoUtc(micros), QStringLiteral("2024-05-04T10:00:00.123456Z"));
        // The fraction has six digits only when there are microseconds to show; a whole number of
        // milliseconds gets three.
        QCOMPARE(formatIsoUtc(1'714'816'800'123'000LL), QStringLiteral("2024-05-04T10:00:00.123Z"));
        // 10:00 UTC becomes 18:00, which holds only when the process runs in a UTC+8 zone.
        QCOMPARE(formatIsoLocal(micros), QStringLiteral("2024-05-04T18:00:00.123456"));
        QCOMPARE(parseIso8601(formatIsoUtc(micros))->epochMicros, micros);
        // The local text carries no zone, so it returns to the same instant only because parser
        // and formatter use the same local zone.
        QCOMPARE(parseIso8601(formatIsoLocal(micros))->epochMicros, micros);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include has to follow
// the class, since Q_OBJECT is used in a .cpp file.
QTEST_GUILESS_MAIN(TestClockJson)
#include "test_clock_json.moc"
