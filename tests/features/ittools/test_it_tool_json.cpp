// The JSON tool's one-pass formatter against the tree writer it stands in for (kept as the
// path for repeated keys and errors): random documents, valid and broken, must come out byte
// for byte the same, errors included; floats against node's Number::toString.
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_json_stream.h"

#include <QProcess>
#include <QTest>

#include <cmath>
#include <cstring>
#include <random>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

// The result text, or "error: " and the message.
QString outcome(const std::function<QString()>& fn) {
    // Only ToolError becomes text, so a refusal is compared as a plain string just like a result.
    // Any other exception escapes and fails the test.
    try {
        return fn();
    } catch (const ToolError& e) {
        return u"error: "_s + e.message();
    }
}

QString viaTree(const QString& input, bool pretty) {
    return outcome([&] { return vantory::toQString(writeToolJson(parseToolJson(input), pretty)); });
}

QString viaFormatter(const QString& input, bool pretty) {
    return outcome([&] { return formatJson(input, pretty).text; });
}

// Writes random JSON source text from a fixed seed, so a failing document comes up again on the
// next run with the same standard library. The methods append to one shared string, and their
// draws share one engine, so adding or reordering a pick() changes everything generated after it.
class Generator {
public:
    explicit Generator(unsigned seed) : m_rng(seed) {}

    std::string document() {
        std::string out;
        space(out);
        value(out, 0, true);
        space(out);
        return out;
    }

private:
    std::mt19937 m_rng;

    // Uniform over 0 to n - 1, so n must be at least 1. Callers that index a table pass its length
    // as a literal, which has to change together with the table.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }

    void space(std::string& out) {
        static const char* const kSpaces[] = {"", "", "", " ", "\n", "\t", "\r\n  "};
        out += kSpaces[pick(7)];
    }

    // Appends the source spelling, not the decoded text: the doubled backslashes put real JSON
    // escapes into the document.
    void string(std::string& out, bool key) {
        static const char* const kKeys[] = {"a", "b", "\\u0061", "é", "\\u00e9", "k1", "名", "\\ud83d\\ude00", "😀"};
        static const char* const kPieces[] = {"abc", " ", "\\\"", "\\\\", "\\/", "\\b", "\\f", "\\n", "\\r", "\\t",
                                              "\\u0001", "\\u001F", "\\u00e9", "\\u4F60", "\\ud83d\\ude00", "é",
                                              "你好", "😀", "\\u0000", "\x7f", "~"};
        out += '"';
        if (key) {
            // A small pool, some spelled two ways, so repeated keys are common.
            if (pick(3) == 0) out += "u" + std::to_string(pick(1000));
            else out += kKeys[pick(9)];
        } else {
            for (int n = pick(5); n > 0; --n) out += kPieces[pick(21)];
        }
        out += '"';
    }

    void number(std::string& out) {
        switch (pick(8)) {
        // The cast to int makes about half of these negative, giving -99999 to 99999.
        case 0: out += std::to_string(int(m_rng()) % 100000); break;
        case 1: {
            // Values on both sides of the 64-bit integer limits, negative zeros, and exponents
            // that overflow or underflow a double, next to its smallest and largest finite values.
            static const char* const kEdges[] = {"0", "-0", "18446744073709551615", "18446744073709551616",
                                                 "-9223372036854775808", "-9223372036854775809", "1e400", "-1e-400",
                                                 "0.0", "-0.0", "1E+2", "5e-324", "1.7976931348623157e308"};
            out += kEdges[pick(13)];
            break;
        }
        default: {
            // mantissa[.fraction][e±exponent], with the exponent across every layout rule.
            if (pick(4) == 0) out += '-';
            // Zero is drawn separately and the rest starts at 1, so the whole part has no leading
            // zero, which JSON forbids.
            out += std::to_string(pick(4) == 0 ? 0 : 1 + pick(999999));
            if (pick(2)) out += "." + std::to_string(pick(100000));
            if (pick(2)) out += std::string(pick(2) ? "e" : "E") + (pick(2) ? "-" : "+") + std::to_string(pick(30));
            // After a bare integer this gives a valid 12.5, but after a fraction or exponent it
            // gives 1.2.5 or 1e+5.5. Those are invalid JSON, so some documents compare error
            // messages instead of output.
            if (out.back() >= '0' && out.back() <= '9' && pick(3) == 0) out += ".5";
        }
        }
    }

    void value(std::string& out, int depth, bool top) {
        // At the top, 0 is an object and 1 an array. Below it, 0 to 5 are scalars, 6 and 7 objects
        // and 8 an array. From depth 5 on only scalars can be drawn, which ends the recursion.
        const int kind = top ? pick(2) : pick(depth < 5 ? 9 : 6);
        // The top test is needed because kinds 0 and 1 would otherwise fall through to the string
        // case below.
        if (kind >= 6 || top) {
            const bool object = top ? kind == 0 : kind != 8;
            out += object ? '{' : '[';
            const int n = pick(5);
            for (int i = 0; i < n; ++i) {
                if (i) out += ',';
                space(out);
                if (object) {
                    string(out, true);
                    space(out);
                    out += ':';
                    space(out);
                }
                value(out, depth + 1, false);
                space(out);
            }
            out += object ? '}' : ']';
            return;
        }
        switch (kind) {
        case 0: case 1: string(out, false); break;
        case 2: case 3: number(out); break;
        case 4: out += pick(2) ? "true" : "false"; break;
        default: out += "null"; break;
        }
    }
};

}  // namespace

// Qt Test runs each private slot as a test, except that structureAndPaths_data is matched by name
// and supplies the rows for structureAndPaths.
class TestItToolJson : public QObject {
    Q_OBJECT

private slots:
    void matchesTreeWriterOnRandomDocuments() {
        Generator gen(20260413);
        int streamed = 0;
        for (int i = 0; i < 3000; ++i) {
            const std::string doc = gen.document();
            const QString input = QString::fromStdString(doc);
            for (const bool pretty : {true, false}) {
                QCOMPARE(viaFormatter(input, pretty), viaTree(input, pretty));
            }
            // Counts the documents the one-pass formatter completes itself. An empty result means
            // formatJson needs the tree path.
            if (streamFormatJson(doc, true)) ++streamed;
        }
        // Both paths must have been exercised for the comparison to mean anything.
        QVERIFY2(streamed > 500 && streamed < 2900, qPrintable(QString::number(streamed)));
    }

    // Broken documents: every one-character cut or insertion of a valid document ends with the
    // same text or the same parser message on both paths.
    void matchesTreeWriterOnBrokenDocuments() {
        Generator gen(7);
        std::mt19937 rng(11);
        static const char kInserts[] = "{}[],:\"\\ 0-e.tnu\x01\x80";
        for (int i = 0; i < 1500; ++i) {
            std::string doc = gen.document();
            if (doc.empty()) continue;
            // The edit works on bytes, so it can split a multi-byte character. Decoding to QString
            // happens afterwards, so both paths still receive identical input.
            const size_t at = rng() % doc.size();
            // The -1 keeps the literal's terminating NUL out of the choices.
            if (rng() % 2) doc.erase(at, 1);
            else doc.insert(at, 1, kInserts[rng() % (sizeof kInserts - 1)]);
            const QString input = QString::fromUtf8(doc);
            QCOMPARE(viaFormatter(input, true), viaTree(input, true));
        }
    }

    void structureAndPaths_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("oneps");
        QTest::addColumn<QString>("structure");
        // Only the outermost container is counted: the inner "a" adds nothing, leaving 2 keys.
        QTest::newRow("object") << u" {\"a\":1,\"b\":{\"a\":2}} "_s << true << u"对象 / 2 个键"_s;
        QTest::newRow("array") << u"[1,[2,3],{}]"_s << true << u"数组 / 3 项"_s;
        QTest::newRow("repeated key") << u"{\"a\":1,\"b\":2,\"a\":3}"_s << false << u"对象 / 2 个键"_s;
        // Keys are compared after unescaping, so both spellings are "a" and the count is 1.
        QTest::newRow("same key spelled twice") << u"{\"a\":1,\"\\u0061\":2}"_s << false << u"对象 / 1 个键"_s;
        QTest::newRow("same key in another object") << u"[{\"a\":1},{\"a\":2}]"_s << true << u"数组 / 2 项"_s;
        QTest::newRow("scalar") << u"\"abc\""_s << false << u"字符串 / 3 个字符"_s;
        QTest::newRow("byte order mark") << u"\uFEFF[1]"_s << false << u"数组 / 1 项"_s;
    }
    void structureAndPaths() {
        QFETCH(QString, input);
        QFETCH(bool, oneps);
        QFETCH(QString, structure);
        QCOMPARE(streamFormatJson(input.toStdString(), true).has_value(), oneps);
        QCOMPARE(formatJson(input, true).structure, structure);
        QCOMPARE(formatJson(input, true).text, viaTree(input, true));
    }

    // Many keys in one object switch the repeat check from a list to a set; a repeat far apart
    // must still be found.
    void repeatedKeyAmongMany() {
        QString doc = u"{"_s;
        for (int i = 0; i < 200; ++i) doc += u"\"k%1\":%1,"_s.arg(i);
        doc += u"\"k3\":\"last\"}"_s;
        QVERIFY(!streamFormatJson(doc.toStdString(), false));
        const JsonResult r = formatJson(doc, false);
        // The repeated key keeps its first position but takes its last value, so k3 stays between
        // k2 and k4 and now holds "last".
        QVERIFY(r.text.startsWith(u"{\"k0\":0,\"k1\":1,\"k2\":2,\"k3\":\"last\",\"k4\":4"_s));
        QCOMPARE(r.structure, u"对象 / 200 个键"_s);
    }

    // Deep nesting is refused with a message on both paths instead of overflowing the stack.
    void depthLimit() {
        const auto nested = [](int depth, const QString& inner) {
            return QString(depth, u'[') + inner + QString(depth, u']');
        };
        // Exactly kMaxJsonDepth levels are still accepted; one more is refused.
        QCOMPARE(viaFormatter(nested(kMaxJsonDepth, u"1"_s), false), nested(kMaxJsonDepth, u"1"_s));
        const QString refused = u"JSON 嵌套超过 %1 层，无法处理。"_s.arg(kMaxJsonDepth);
        QCOMPARE(viaFormatter(nested(kMaxJsonDepth + 1, u"1"_s), false), u"error: "_s + refused);
        // A repeated key at the bottom sends the document to the tree writer, which recurses.
        const QString deepRepeat = nested(kMaxJsonDepth - 1, u"{\"a\":1,\"a\":2}"_s);
        const QString deepOut = viaFormatter(deepRepeat, true);
        QVERIFY(deepOut.startsWith(u"[\n  [\n"_s));
        QVERIFY(deepOut.contains(u"\"a\": 2\n"_s));
        QVERIFY(!viaFormatter(nested(100000, QString()), false).startsWith(u"["_s));
    }

    // Number::toString layout for floats of every magnitude, node as the oracle.
    void floatsMatchNode() {
        std::mt19937_64 rng(3);
        QStringList numbers;
        for (int i = 0; i < 3000; ++i) {
            double v;
            do {
                // Random bit patterns spread the values over the whole exponent range. Infinities
                // and NaN are redrawn because JSON cannot write them.
                const quint64 bits = rng();
                std::memcpy(&v, &bits, sizeof v);
            } while (!std::isfinite(v));
            char buf[40];
            std::snprintf(buf, sizeof buf, "%.17e", v);  // always a float token
            numbers << QString::fromLatin1(buf);
        }
        // These exponents cross both points where Number::toString changes layout: 7e20 is written
        // out in full but 7e21 becomes 7e+21, and 7e-6 becomes 0.000007 but 7e-7 stays.
        for (int e = -30; e <= 30; ++e) numbers << u"1.25e%1"_s.arg(e) << u"7e%1"_s.arg(e);
        const QString doc = u"["_s + numbers.join(u',') + u']';
        QProcess node;
        // The script appends .0 to results that are all digits, since the formatter keeps floats
        // recognisable: 7e2 is expected as 700.0, not 700.
        node.start(u"node"_s, {u"-e"_s, u"let s='';process.stdin.on('data',d=>s+=d).on('end',()=>console.log("
                                       "JSON.parse(s).map(x=>{const t=String(x);return /^-?\\d+$/.test(t)?t+'.0':t}).join(',')))"_s});
        if (!node.waitForStarted(10000)) QSKIP("node is not installed (scripts/setup installs nodejs)");
        node.write(doc.toUtf8());
        // The script prints only on the end of its input, so without this close node would wait
        // until the timeout.
        node.closeWriteChannel();
        QVERIFY(node.waitForFinished(60000));
        const QString expected = u"["_s + QString::fromUtf8(node.readAllStandardOutput()).trimmed() + u']';
        QCOMPARE(formatJson(doc, false).text, expected);
    }
};

QTEST_GUILESS_MAIN(TestItToolJson)
#include "test_it_tool_json.moc"
