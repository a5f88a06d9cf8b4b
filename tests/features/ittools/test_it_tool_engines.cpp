// Tool engines checked against independent references: python3 (hashlib, hmac, base64, urllib,
// json, PyJWT) and node for the regex semantics, each run here as an oracle.
#include "core/crypto/bcrypt.h"
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_cron.h"
#include "features/ittools/domain/it_tool_json_stream.h"
#include "features/ittools/domain/it_tool_jwt_sign.h"
#include "features/ittools/domain/it_tool_local_port.h"
#include "features/ittools/domain/it_tool_password.h"
#include "features/ittools/domain/it_tool_regex.h"
#include "features/ittools/domain/it_tool_time.h"
#include "features/ittools/infrastructure/it_tool_local_processes.h"
#include "features/settings/domain/app_update_manifest.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>

#include <ctime>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

// Runs a program with stdin, returns stdout; skips the test when the program is missing.
QByteArray oracle(const QString& program, const QStringList& args, const QByteArray& input) {
    // The process lives on the stack, so a program still running when this function returns is
    // killed by the QProcess destructor.
    QProcess p;
    p.start(program, args);
    // A program that cannot be started yields this marker instead of output. Callers that tolerate
    // a missing program compare against the exact text, so it must stay the same here and there.
    if (!p.waitForStarted(10000)) return QByteArray("<no oracle>");
    p.write(input);
    // The scripts read their input to the end. Without closing the channel they would wait for
    // more until the timeout below.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    // Exit code and stderr are not looked at. A script that raises shows up as empty or short
    // output, which the comparison in the test then reports.
    return p.readAllStandardOutput();
}

// Passes the script with -c, so stdin is free for the test's data. The output is decoded as UTF-8
// and trimmed, which drops the newline that print adds, so an expected value must not depend on
// blanks at its ends.
QString python(const QString& script, const QByteArray& input = {}) {
    return QString::fromUtf8(oracle(u"/usr/bin/python3"_s, {u"-c"_s, script}, input)).trimmed();
}

// Turns a refusal into a comparable string: the ToolError message, or an empty string when fn
// returns normally. Exceptions of another type pass through and fail the test, which is why the
// update manifest, with its own error type, is handled separately further down.
QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ToolError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

// Qt Test runs each private slot as a test and, where a slot with the suffix _data exists, runs
// that first and then the test once per row. The rows are independent except for the regex table,
// whose data slot fills m_nodeListings for its test to index. Several expected texts hold local
// times at UTC+8, with 8:05:43 for very early dates, so they need the process to run in the
// Asia/Shanghai zone.
class TestItToolEngines : public QObject {
    Q_OBJECT

    QStringList m_nodeListings;

private slots:
    // Builds twelve rows, four algorithms by three inputs. The mode string is also the name given
    // to hashlib.new, so it has to be spelled in a way both sides accept.
    void digestsMatchPython_data() {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QString>("input");
        for (const char* mode : {"md5", "sha1", "sha256", "sha512"}) {
            QTest::addRow("%s ascii", mode) << QString::fromLatin1(mode) << u"abc"_s;
            // Text outside ASCII fixes the encoding: python hashes the UTF-8 bytes, so digestOf
            // must hash those too and not UTF-16 or Latin-1.
            QTest::addRow("%s cjk", mode) << QString::fromLatin1(mode) << u"你好"_s;
            // A single blank is input like any other. Trimming it before hashing would give the
            // digest of empty input and fail here.
            QTest::addRow("%s blank", mode) << QString::fromLatin1(mode) << u" "_s;
        }
    }
    void digestsMatchPython() {
        QFETCH(QString, mode);
        QFETCH(QString, input);
        const QString expected =
            python(u"import hashlib,sys; print(hashlib.new('%1', sys.stdin.buffer.read()).hexdigest())"_s.arg(mode),
                   input.toUtf8());
        QCOMPARE(*digestOf(mode, input), expected);
        // This known digest does not come from python, so it still holds a fixed point if both
        // sides of the comparison above were fed the wrong bytes.
        QCOMPARE(*digestOf(u"md5"_s, u"abc"_s), u"900150983cd24fb0d6963f7d28e17f72"_s);
    }

    void bcryptRulesAndMessages_data() {
        QTest::addColumn<QString>("hash");
        QTest::addColumn<QString>("message");
        // 53 characters are what follows the cost in a complete hash: 22 of salt and 31 of digest.
        // With a prefix such as "$2b$10$" of 7 characters that makes 60.
        const QString tail = QString(53, u'a');
        QTest::newRow("short") << u"hello"_s << u"Invalid salt length (The length should be greater than or equal to 28)"_s;
        // This row and the next three each break one part of the prefix and keep the right length,
        // so the message names the first part that is wrong: version, revision, rounds, then the
        // cost range.
        QTest::newRow("version") << (u"$3b$10$"_s + tail) << u"Invalid salt version"_s;
        QTest::newRow("revision x") << (u"$2x$10$"_s + tail) << u"Invalid salt revision"_s;
        QTest::newRow("rounds") << (u"$2b$ab$"_s + tail) << u"Missing salt rounds"_s;
        QTest::newRow("cost 3") << (u"$2b$03$"_s + tail) << u"Invalid rounds (min: 4, max: 31)"_s;
        // 7 + 21 = 28 characters just pass the length check, but the salt is one short of its 22,
        // so the refusal comes from the salt check.
        QTest::newRow("28 with revision") << (u"$2b$10$"_s + QString(21, u'a')) << u"Invalid salt"_s;
        // The "!" is the 22nd and last character of the salt. The total stays at 60, which leaves
        // the alphabet as the reason for the refusal.
        QTest::newRow("bad salt alphabet") << (u"$2b$10$"_s + QString(21, u'a') + u"!"_s + QString(31, u'a'))
                                           << u"Invalid salt"_s;
        QTest::newRow("fine") << (u"$2y$05$"_s + tail) << QString();
        // The part after the salt is only compared: a hash that lost or gained a character, or
        // holds a stray one there, is a mismatch, not a refusal.
        QTest::newRow("one short") << (u"$2b$10$"_s + QString(52, u'a')) << QString();
        QTest::newRow("one long") << (u"$2b$10$"_s + QString(54, u'a')) << QString();
        // 7 + 22 = 29 characters: a complete salt with no digest at all is still accepted by this
        // check.
        QTest::newRow("salt only") << (u"$2b$10$"_s + QString(22, u'a')) << QString();
        QTest::newRow("stray after salt") << (u"$2b$10$"_s + QString(52, u'a') + u"!"_s) << QString();
    }
    void bcryptRulesAndMessages() {
        QFETCH(QString, hash);
        QFETCH(QString, message);
        // An empty expected message stands for acceptance, since errorOf returns an empty string
        // when nothing is thrown.
        QCOMPARE(errorOf([&] { checkBcryptHash(hash); }), message);
        // 73 and 72 characters test both sides of the limit. The letter is one byte in UTF-8, so
        // characters and bytes agree here.
        QCOMPARE(errorOf([] { checkBcryptPassword(QString(73, u'x')); }),
                 u"Password is too long (The length should be less than or equal to 72)"_s);
        QCOMPARE(errorOf([] { checkBcryptPassword(QString(72, u'x')); }), QString());
    }

    void bcryptHashVerifiesWithSystemCrypt() {
        // Cost 4 is the lowest that checkBcryptHash takes, 2^4 = 16 rounds, which keeps the test
        // quick.
        const QString hash = vantory::Bcrypt::hash(u"pw"_s, vantory::Bcrypt::generateSalt(u"$2b"_s, 4));
        QVERIFY(QRegularExpression(u"^\\$2b\\$04\\$[./A-Za-z0-9]{53}$"_s).match(hash).hasMatch());
        // On success checkBcryptHash returns the cost it read from the hash, here the 4 given to
        // generateSalt.
        QCOMPARE(checkBcryptHash(hash), 4);
        // crypt takes its version, cost and salt from the start of its second argument. Given the
        // whole hash it must therefore reproduce that hash, digest included, if ours was computed
        // correctly.
        const QString ok = python(u"import crypt,sys; h=sys.stdin.read(); print(crypt.crypt('pw', h) == h)"_s,
                                  hash.toUtf8());
        // Only a python3 that does not start is excused. Empty output from a script that failed is
        // compared and fails.
        if (ok != u"<no oracle>") QCOMPARE(ok, u"True"_s);
    }

    void base64_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("encode");
        QTest::addColumn<QString>("expected");  // empty: fails
        QTest::newRow("encode cjk") << u"你好"_s << true << u"5L2g5aW9"_s;
        QTest::newRow("encode a") << u"a"_s << true << u"YQ=="_s;
        QTest::newRow("encode blank") << u" "_s << true << u"IA=="_s;
        QTest::newRow("decode cjk") << u"5L2g5aW9"_s << false << u"你好"_s;
        // "_" stands for "/" in the URL-safe alphabet: "YWI_" gives the bytes of "ab?" and "Pg=="
        // gives ">". The next row spells the same bytes in the standard alphabet.
        QTest::newRow("decode url-safe") << u"YWI_Pg=="_s << false << u"ab?>"_s;
        QTest::newRow("decode mixed") << u"YWI/Pg=="_s << false << u"ab?>"_s;
        // Percent-encoded padding is turned back into "=" before decoding, so "YQ%3D%3D" reads as
        // "YQ==".
        QTest::newRow("decode %3D") << u"YQ%3D%3D"_s << false << u"a"_s;
        // The same two letters with "==" would decode to "a". Padding is required, not filled in.
        QTest::newRow("no padding") << u"YQ"_s << false << QString();
        // This is well-formed Base64 for the single byte 0xFF. It is refused because the result
        // has to be valid UTF-8 text.
        QTest::newRow("not utf8") << u"/w=="_s << false << QString();
        // White space is not skipped, neither at the end, as here, nor inside, as in the next row.
        QTest::newRow("newline") << u"YQ==\n"_s << false << QString();
        QTest::newRow("inner blank") << u"YW Jj"_s << false << QString();
        QTest::newRow("padding inside") << u"YQ==YQ=="_s << false << QString();
    }
    void base64() {
        QFETCH(QString, input);
        QFETCH(bool, encode);
        QFETCH(QString, expected);
        if (encode) {
            QCOMPARE(base64Encode(input), expected);
            return;
        }
        // The wording of a refusal is left open here; the test asks only that there is one.
        if (expected.isEmpty()) {
            QVERIFY(!errorOf([&] { base64Decode(input); }).isEmpty());
        } else {
            QCOMPARE(base64Decode(input), expected);
        }
    }

    // The quote column holds a python expression that is pasted into the script. Its safe list
    // names the characters the mode leaves alone besides letters, digits and those python never
    // quotes.
    void urlCodecMatchesPython_data() {
        QTest::addColumn<int>("mode");
        QTest::addColumn<QString>("quote");
        // The safe set is that of encodeURIComponent; the next row's is that of encodeURI, which
        // also keeps the delimiters of a URL such as "/", "?" and "#".
        QTest::newRow("component") << int(UrlMode::component) << u"quote(s, safe=\"-_.!~*'()\")"_s;
        QTest::newRow("full") << int(UrlMode::full) << u"quote(s, safe=\"!#$&'()*+,-./:;=?_~@\")"_s;
        // quote_plus writes a blank as "+", where the other two modes write "%20".
        QTest::newRow("query") << int(UrlMode::query) << u"quote_plus(s, safe=\"-._~\")"_s;
    }
    void urlCodecMatchesPython() {
        QFETCH(int, mode);
        QFETCH(QString, quote);
        // "a b&c=d/é" sets the modes apart: component gives a%20b%26c%3Dd%2F%C3%A9, full gives
        // a%20b&c=d/%C3%A9 and query gives a+b%26c%3Dd%2F%C3%A9. The trailing blank in "x y "
        // survives the trimming in python() because it is encoded by then.
        for (const QString& text : {u"a b&c=d/é"_s, u"x y "_s, u"https://e.x/p?q=1#f 你"_s, u"!*'()~"_s}) {
            const QString expected = python(
                u"import sys; from urllib.parse import quote, quote_plus; s=sys.stdin.read(); print(%1)"_s.arg(quote),
                text.toUtf8());
            QCOMPARE(urlEncode(text, UrlMode(mode)), expected);
            // Decoding with the same mode must give the text back. The mode matters because "+"
            // means a blank in query mode alone.
            QCOMPARE(urlDecode(urlEncode(text, UrlMode(mode)), UrlMode(mode)), text);
        }
    }

    void urlDecodeRules() {
        QCOMPARE(urlDecode(u"a+b%20c"_s, UrlMode::component), u"a+b c"_s);
        QCOMPARE(urlDecode(u"a+b%20c"_s, UrlMode::query), u"a b c"_s);
        QCOMPARE(urlDecode(u"%E4%BD%A0"_s, UrlMode::full), u"你"_s);
        QCOMPARE(urlDecode(u"abc-123"_s, UrlMode::component), u"abc-123"_s);
        // The refused forms are a "%" with nothing after it, an escape cut short, digits that are
        // not hexadecimal, a byte that is not UTF-8, and a raw non-ASCII letter next to a valid
        // escape.
        for (const QString& bad : {u"%"_s, u"a%2"_s, u"%zz"_s, u"%FF"_s, u"é%20"_s}) {
            QVERIFY2(!errorOf([&] { urlDecode(bad, UrlMode::component); }).isEmpty(), qPrintable(bad));
        }
        // Mode names are matched with their case. A name that is not recognised falls back to
        // component and raises no error.
        QCOMPARE(urlModeFromText(u"Full"_s), UrlMode::component);
    }

    void jsonLayout_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("pretty");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("structure");
        // Numbers written as floats stay floats, so 1e2 becomes 100.0 and 1e16 keeps its ".0".
        // Exponent form starts at 1e21 upwards and 1e-7 downwards, which is why 0.000001 stays
        // positional.
        QTest::newRow("floats") << u"[1e2, 1.50, 1e21, 1e16, 1e-7, 0.000001]"_s << false
                                << u"[100.0,1.5,1e+21,10000000000000000.0,1e-7,0.000001]"_s << u"数组 / 6 项"_s;
        // The last value of a repeated key wins but keeps the place of the first, and the key is
        // counted once: a, b, a gives two keys with a = 3 in front.
        QTest::newRow("duplicate key") << u"{\"a\":1,\"b\":2,\"a\":3}"_s << true << u"{\n  \"a\": 3,\n  \"b\": 2\n}"_s
                                       << u"对象 / 2 个键"_s;
        QTest::newRow("number") << u"42"_s << true << u"42"_s << u"数字"_s;
        QTest::newRow("empty array") << u"[]"_s << false << u"[]"_s << u"数组 / 0 项"_s;
        // The length counts the characters of the value, without its quotes.
        QTest::newRow("string") << u"\"abc\""_s << true << u"\"abc\""_s << u"字符串 / 3 个字符"_s;
        // Control characters come out as escapes with lower-case hex digits whatever the input
        // used, while "é" is written as itself. The three characters are counted after the escapes
        // are read.
        QTest::newRow("controls") << u"\"\\u0001é\\u001F\""_s << false << u"\"\\u0001é\\u001f\""_s
                                  << u"字符串 / 3 个字符"_s;
        // Empty containers stay on one line even in the indented layout, and the structure text
        // describes the outermost value only.
        QTest::newRow("nested") << u"{\"a\":[1,{}]}"_s << true << u"{\n  \"a\": [\n    1,\n    {}\n  ]\n}"_s
                                << u"对象 / 1 个键"_s;
        // A lone surrogate escape is read and written back as JSON.stringify does.
        QTest::newRow("lone surrogate") << u"\"\\ud800\""_s << true << u"\"\\ud800\""_s << u"字符串 / 1 个字符"_s;
        // Four cases in one document: a lone surrogate in a key, one between letters, a proper
        // pair that becomes one emoji, and an escaped backslash followed by "ud800", which is
        // plain text and must not be taken for an escape.
        QTest::newRow("lone surrogates in a document")
            << u"{\"\\uDFFF\":[\"a\\ud83dz\", \"\\ud83d\\ude00\\\\ud800\"]}"_s << false
            << u"{\"\\udfff\":[\"a\\ud83dz\",\"😀\\\\ud800\"]}"_s << u"对象 / 1 个键"_s;
        QTest::newRow("lone surrogate keys stay apart")
            << u"{\"\\ud800\":1,\"\\\\ud800\":2}"_s << false << u"{\"\\ud800\":1,\"\\\\ud800\":2}"_s
            << u"对象 / 2 个键"_s;
    }
    void jsonLayout() {
        QFETCH(QString, input);
        QFETCH(bool, pretty);
        QFETCH(QString, text);
        QFETCH(QString, structure);
        const JsonResult r = formatJson(input, pretty);
        QCOMPARE(r.text, text);
        QCOMPARE(r.structure, structure);
    }

    void jsonMatchesPythonAndRejectsBadInput() {
        // The raw string leaves "\t" as a JSON escape. The empty object and array are included
        // because both sides write them as {} and [] without a line break.
        const QByteArray doc = R"({"名":"v","n":[1,-2,true,null,"\t"],"o":{"x":{},"y":[]}})";
        QCOMPARE(formatJson(QString::fromUtf8(doc), true).text,
                 python(u"import json,sys; print(json.dumps(json.loads(sys.stdin.read()), indent=2, ensure_ascii=False))"_s, doc));
        // 1e400 is valid syntax but does not fit a double. NaN is accepted by python's own reader,
        // so these refusals are checked directly and not against the oracle.
        for (const QString& bad : {u"1e400"_s, u"{\"a\":}"_s, u"[1,]"_s, u"NaN"_s}) {
            QVERIFY2(!errorOf([&] { formatJson(bad, true); }).isEmpty(), qPrintable(bad));
        }
        // The message must carry a position, so that the user can find the fault in the text.
        QVERIFY(errorOf([] { formatJson(u"{\"a\":}"_s, true); }).contains(u"column"_s));
    }

    void jwtMatchesPyJwt() {
        // Header and payload are typed with line breaks and indents, but the token below encodes
        // them in compact form with the keys in the order given. The signature covers those
        // compact bytes.
        const QString header = u"{\n  \"alg\": \"HS256\",\n  \"typ\": \"JWT\"\n}"_s;
        const QString payload = u"{\n  \"sub\": \"demo-user\",\n  \"iat\": 1776000000\n}"_s;
        const JwtGenerated g = generateJwt(header, payload, u"secret"_s);
        QCOMPARE(g.token, u"eyJhbGciOiJIUzI1NiIsInR5cCI6IkpXVCJ9.eyJzdWIiOiJkZW1vLXVzZXIiLCJpYXQiOjE3NzYwMDAwMDB9."
                          "lOBBBmQuJ7GDNlB9AVQDVa2KV75ggvWN41IRRnehzNo"_s);
        // PyJWT checks the signature against the secret before it returns the payload, so a
        // printed subject means that both sides signed the same bytes.
        const QString verified = python(
            u"import jwt,sys; print(jwt.decode(sys.stdin.read(), 'secret', algorithms=['HS256'])['sub'])"_s,
            g.token.toUtf8());
        QCOMPARE(verified, u"demo-user"_s);
        const JwtParsed p = parseJwt(g.token);
        QCOMPARE(p.segments, 3);
        // The expiry is the last line of the output, and a payload without exp says so there.
        QVERIFY(p.output.endsWith(u"exp(local): n/a"_s));

        // With alg "none" an empty secret is allowed and the signature is empty, so the token ends
        // with its second dot.
        const JwtGenerated none = generateJwt(u"{\"alg\":\"none\"}"_s, u"{\"exp\":1776000000}"_s, QString());
        QVERIFY(none.token.endsWith(u'.'));
        // The reported name is in upper case, while the header inside the token keeps the spelling
        // that was typed. The check after this shows "none" there, with the missing typ added.
        QCOMPARE(none.alg, u"NONE"_s);
        QCOMPARE(QByteArray::fromBase64(none.token.section(u'.', 0, 0).toLatin1(), QByteArray::Base64UrlEncoding),
                 QByteArray(R"({"alg":"none","typ":"JWT"})"));
        // exp counts seconds: 1776000000 is 13:20:00 UTC on that day, shown here as 21:20 at
        // UTC+8.
        QVERIFY(parseJwt(none.token).output.endsWith(u"exp(local): 2026-04-12 21:20:00.000"_s));
        QCOMPARE(generateJwt(u"{\"alg\":\"hs256\"}"_s, u"{}"_s, u"k"_s).alg, u"HS256"_s);
    }

    void jwtFailures_data() {
        QTest::addColumn<QString>("header");
        QTest::addColumn<QString>("secret");
        QTest::addColumn<QString>("message");
        // The constant is the complete message for an unsupported algorithm, so a change of its
        // wording needs no change here.
        const QString unsupported = QStringView(kSupportedJwsAlgorithms).toString();
        QTest::newRow("ps256") << u"{\"alg\":\"PS256\"}"_s << u"k"_s << unsupported;
        // An alg that is not a string counts as unsupported and does not fall back to the default.
        QTest::newRow("alg number") << u"{\"alg\":5}"_s << u"k"_s << unsupported;
        QTest::newRow("hs1") << u"{\"alg\":\"HS1\"}"_s << u"k"_s << unsupported;
        QTest::newRow("array") << u"[1,2]"_s << u"k"_s << u"Header 必须是 JSON 对象。"_s;
        // A header without alg means HS256, as the message shows, and so needs a secret.
        QTest::newRow("no secret") << u"{}"_s << QString() << u"HS256 需要 Secret。"_s;
        // Blank input is caught before parsing, so the user is asked for JSON and does not get a
        // syntax error.
        QTest::newRow("blank") << u"  "_s << u"k"_s << u"请输入 Header 和 Payload JSON。"_s;
    }
    void jwtFailures() {
        QFETCH(QString, header);
        QFETCH(QString, secret);
        QFETCH(QString, message);
        // The payload is a valid empty object in every row, which leaves the header or the secret
        // as the cause.
        QCOMPARE(errorOf([&] { generateJwt(header, u"{}"_s, secret); }), message);
    }

    void jwtSegments() {
        // The same segment serves as header and payload, because parsing needs a JSON object in
        // both places.
        const QString h = u"eyJhIjoxfQ"_s;  // {"a":1}
        QCOMPARE(parseJwt(h + u"."_s + h).segments, 2);
        // A trailing dot counts as an empty third segment. More than three are counted and not
        // refused, as the next case shows with four.
        QCOMPARE(parseJwt(h + u"."_s + h + u"."_s).segments, 3);
        QCOMPARE(parseJwt(h + u"."_s + h + u".x.y"_s).segments, 4);
        QCOMPARE(errorOf([&] { parseJwt(h); }), u"JWT 至少需要 header.payload 两段。"_s);
    }

    void uuidLayout() {
        // The fixed 4 is the version digit. The digit that opens the fourth group may be 8, 9, a
        // or b because its top two bits hold the variant.
        const QRegularExpression v4(u"^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$"_s);
        QVERIFY(v4.match(uuidV4()).hasMatch());
        QVERIFY(uuidV4() != uuidV4());
        const qint64 ms = 1776000000123;
        const QString v7 = uuidV7(ms);
        // Index 14 opens the third group (8 + 1 + 4 + 1), where the version digit stands. Index 19
        // opens the fourth, which holds the variant.
        QCOMPARE(v7.at(14), u'7');
        QVERIFY(QStringLiteral("89ab").contains(v7.at(19)));
        // The first 48 bits, 12 hex digits once the dashes are gone, are the time in milliseconds.
        // That places identifiers from later milliseconds after earlier ones.
        QCOMPARE(QString(v7).remove(u'-').left(12).toLongLong(nullptr, 16), ms);
        QCOMPARE(python(u"import uuid,sys; u=uuid.UUID(sys.stdin.read()); print(u.version, u.variant == uuid.RFC_4122)"_s,
                        v7.toLatin1()),
                 u"7 True"_s);
    }

    void passwords() {
        PasswordOptions o;
        const QStringList list = generatePasswords(o);
        QCOMPARE(list.size(), 10);
        for (const QString& p : list) {
            QCOMPARE(p.size(), 16);
            // With four classes switched on, each password must hold at least one character of
            // each, not just on average over the list.
            QVERIFY(p.contains(QRegularExpression(u"[a-z]"_s)) && p.contains(QRegularExpression(u"[A-Z]"_s)));
            QVERIFY(p.contains(QRegularExpression(u"[0-9]"_s)) && p.contains(QRegularExpression(u"[^A-Za-z0-9]"_s)));
        }
        QVERIFY(formatPasswords(list).startsWith(u"1. "_s + list.first() + u"\n\n2. "_s));
        // A single password is shown bare, without the number and blank line that a longer list
        // gets, so it can be copied as it is.
        QCOMPARE(formatPasswords({u"x"_s}), u"x"_s);
        QCOMPARE(passwordDetail(o), u"len=16 / count=10 / lower / upper / digit / symbol / each>=1"_s);

        // Digits alone, with look-alikes excluded, leave 2 to 9: 0 and 1 are gone.
        o = {.length = 40, .count = 5, .lower = false, .upper = false, .digits = true, .symbols = false,
             .excludeAmbiguous = true};
        for (const QString& p : generatePasswords(o)) QVERIFY(QRegularExpression(u"^[2-9]{40}$"_s).match(p).hasMatch());
        o.digits = false;
        QCOMPARE(errorOf([&] { generatePasswords(o); }), u"至少需要选择一种字符类别。"_s);
        // The other options return to their defaults, so four classes are on. One character from
        // each cannot fit into a length of 3.
        o = {.length = 3};
        QCOMPARE(errorOf([&] { generatePasswords(o); }), u"长度至少需要为 4，才能保证每类至少一个。"_s);
        // Without the option the look-alikes are drawn like any other character.
        o = {.length = 128, .count = 100, .symbols = false};
        // 100 passwords of 128 make 12,800 characters over 62 letters and digits, some 206 of each
        // in an even draw. A look-alike missing by chance is out of the question.
        const QString drawn = generatePasswords(o).join(QString());
        for (const QChar c : u"0O1lIo"_s) QVERIFY2(drawn.contains(c), qPrintable(QString(c)));
    }

    void stepperClamp_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("letters") << u"abc"_s << u"16"_s;
        QTest::newRow("too big") << u"500"_s << u"128"_s;
        QTest::newRow("blank stays") << u""_s << u""_s;
        QTest::newRow("small") << u"2"_s << u"6"_s;
        QTest::newRow("typed") << u"42"_s << u"42"_s;
        QTest::newRow("hex") << u"0x20"_s << u"32"_s;
        // A number too large to read counts as no number and gives the fallback 16, where the
        // readable 500 is brought down to the maximum 128.
        QTest::newRow("overflow") << u"99999999999999999999"_s << u"16"_s;
    }
    void stepperClamp() {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        // The arguments after the text are minimum 6, maximum 128 and fallback 16. Blank text
        // comes back blank, so an emptied field is not filled in by this call.
        QCOMPARE(clampStepperText(text, 6, 128, 16), expected);
    }

    // ECMAScript semantics as node computes them; every row is run through node as well.
    // ECMAScript semantics as node computes them; the whole table goes through one node run.
    void regexAgainstNode_data() {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("index");  // into m_nodeListings
        vantory::Json cases = vantory::Json::array();
        const auto row = [&](const char* name, const QString& pattern, const QString& text) {
            // The size is read before the push, so it is the position the row's case is about to
            // take. Swapping the two statements would point each row at the listing of the next.
            QTest::newRow(name) << pattern << text << int(cases.size());
            cases.push_back({pattern.toStdString(), text.toStdString()});
        };
        row("phones", u"1[3-9]\\d{9}"_s, u"13800138000,13912345678,16688889999"_s);
        row("lookbehind", u"(?<=.{3}).(?=.*@)"_s, u"abcdef@x.io"_s);
        row("named", u"(?<y>\\d{4})-(?<m>\\d\\d)"_s, u"2026-04"_s);
        // A group that took no part is listed with an empty text, the same as one that matched
        // nothing.
        row("optional group", u"(a)(b)?"_s, u"a"_s);
        row("empty matches", u"x*"_s, u"ab"_s);
        // Without the m flag "$" holds at the very end of the text alone. PCRE by default also
        // accepts it before a final newline, which would give one hit in place of none.
        row("dollar", u"a$"_s, u"a\n"_s);
        row("dot terminators", u"."_s, u"\r\u2028x\n"_s);
        // Without the u flag a pattern works on UTF-16 units, so the emoji gives two hits, each a
        // lone surrogate.
        row("dot surrogates", u"."_s, u"😀"_s);
        row("any class", u"[^]"_s, u"a\n"_s);
        row("empty class", u"a[]"_s, u"a"_s);
        row("unicode escape", u"\\u0041"_s, u"BAB"_s);
        row("unicode space", u"\\s+"_s, u"a\u3000\u00a0b"_s);
        // A reference to a group that has not captured yet matches the empty text in ECMAScript,
        // so both letters are hits. In PCRE such a reference fails.
        row("forward ref", u"\\1(a)"_s, u"aa"_s);
        row("negative lookbehind", u"(?<!\\d)\\d{2}"_s, u"a12 345"_s);
        row("ip", u"\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b"_s, u"server=192.168.1.10; gw=10.0.0.5"_s);
        // White space as ECMAScript counts it, in and out of classes.
        row("non-blank class", u"[\\S]"_s, u"a\u00a0b\u2003c\ufeffd\u0085"_s);
        row("class with non-blank", u"[a\\S]"_s, u" \u00a0x\u3000"_s);
        row("negated class with non-blank", u"[^a\\S]"_s, u"a \u3000\u00a0b"_s);
        row("blank or not", u"[\\s\\S]+"_s, u"a\u00a0b"_s);
        // PCRE spellings: a syntax error, or (escapes) the letter itself.
        row("inline flag", u"(?i)a"_s, u"A"_s);
        row("possessive", u"a++"_s, u"aa"_s);
        row("comment group", u"(?#x)"_s, u"x"_s);
        row("branch reset", u"(?|a)"_s, u"a"_s);
        row("atomic group", u"(?>a)"_s, u"a"_s);
        row("quoting", u"\\Qa\\E"_s, u"Qa\\E QaE"_s);
        row("anchors", u"\\A\\Z\\R\\h"_s, u"AZRh"_s);
        row("property without u", u"\\p{Script=Han}"_s, u"p{Script=Han}汉"_s);
        // Braces that do not form a complete quantifier are literal text. The text yields four
        // hits: "a{", "x{1,", "}" and "]".
        row("lone braces", u"a{|x{1,|}|]"_s, u"a{x{1,}]"_s);
        row("braces with nothing to repeat", u"{1}"_s, u"a"_s);
        row("reversed braces", u"a{2,1}"_s, u"a"_s);
        row("quantified lookbehind", u"(?<=a)*"_s, u"a"_s);
        // A quantified lookahead is allowed without the u flag as a legacy form, whereas the
        // quantified lookbehind one row up is a syntax error.
        row("quantified lookahead", u"(?=a)*a"_s, u"a"_s);
        // Outside a class \c1 is the three literal characters, inside one it is the control
        // character 0x11. \10 is octal for backspace since there is no group 10, \8 is the digit,
        // \x4 is "x4", and \400 is octal 40, a blank, followed by "0".
        row("legacy escapes", u"\\c1|[\\c1]|\\cA|\\10|\\8|\\x4|\\400|[\\b]"_s, u"\\c1\u0011\u0001\b8x4 0\b"_s);
        // A class escape cannot open a range, so the "-" is literal and the hit is "-z5".
        row("range with a class escape", u"[\\d-z]+"_s, u"-z5a"_s);
        row("reversed range", u"[b-a]"_s, u"a"_s);
        // Lookbehind of variable length, names and references.
        row("variable lookbehind", u"(?<=a+)b|(?<!a|bc)d"_s, u"aab b ad bcd cd d"_s);
        row("lookbehind at the start", u"(?<=^|,)\\w+"_s, u"ab,cd"_s);
        row("named reference", u"(?<y>\\d{4})-\\k<y>"_s, u"2026-2026 2026-2027"_s);
        row("reference before its name", u"\\k<n>(?<n>a)"_s, u"aa"_s);
        row("unknown name", u"\\k<x>(?<a>.)"_s, u"a"_s);
        // \k is the plain letter as long as the pattern has no named group. The "unknown name"
        // pattern has one, so its reference to a missing name is an error.
        row("k without names", u"\\k"_s, u"k"_s);
        row("duplicate name", u"(?<a>.)(?<a>.)"_s, u"ab"_s);
        row("dollar name", u"(?<$x>a)\\k<$x>"_s, u"aa"_s);
        // Groups of a repeated group hold only what the last repetition captured.
        row("repeated alternatives", u"(?:(a)|b)+"_s, u"ab"_s);
        // Each new repetition clears the groups inside it. On "acbc" the second round matches
        // "bc", so group 1 ends up empty although the first round captured "a".
        row("nested repeats", u"(?:(?:(a)|b)+c)+|(z)((a+)?(b+)?(c))*"_s, u"acbc zaacbbbcac"_s);
        // "ab" leaves group 1 empty and group 2 as "b"; "ba" leaves them the other way round.
        row("counted repeat", u"(?:(a)|(b)){2}"_s, u"ab ba"_s);
        row("surrogate pair", u"\\ud83d|[😀]|😀"_s, u"😀"_s);
        row("empty alternative", u"a|"_s, u"ab"_s);
        // A repetition past the minimum that matches empty text does not count.
        row("empty last repetition", u"(a*)*b"_s, u"aab"_s);
        row("only an empty repetition", u"(a*)*b"_s, u"b"_s);
        row("plus, empty last repetition", u"(a*)+b"_s, u"aab b"_s);
        row("empty alternative repeated", u"(a|)*b"_s, u"ab b"_s);
        row("nested empty repetition", u"((a)|b*)*c"_s, u"ac abc c"_s);
        row("empty repetition after a group", u"(?:a*)*b(x*)*"_s, u"aab"_s);
        row("counted from one", u"(a*){1,3}b"_s, u"b aab"_s);
        // The first repetition takes "aa" and the second is still owed to the minimum, so it
        // counts although it is empty. Group 1 therefore ends up empty, not "aa".
        row("counted from two", u"(a*){2,}b"_s, u"aab"_s);
        row("empty capture alternative", u"(?:()|a)*"_s, u"aa"_s);
        // The script prints listings in the layout of runRegex. It compiles each pattern once
        // beforehand so that a syntax error becomes an "ERR" entry at the same index, and steps
        // lastIndex on after an empty match, because exec would otherwise return the same match
        // for ever.
        const QByteArray script = R"JS(
const out = JSON.parse(require('fs').readFileSync(0, 'utf8')).map(([p, t]) => {
  try { new RegExp(p); } catch (e) { return 'ERR ' + e.message; }
  const re = new RegExp(p, 'g'); const lines = []; let m;
  while ((m = re.exec(t)) !== null) {
    lines.push(`#${lines.filter(l => l.startsWith('#')).length + 1} [${m.index}, ${m.index + m[0].length}) ${m[0]}`);
    for (let g = 1; g < m.length; g++) lines.push(`  分组 ${g}：${m[g] === undefined ? '' : m[g]}`);
    if (m[0].length === 0) re.lastIndex++;
  }
  return (`命中数：${lines.filter(l => l.startsWith('#')).length}\n` + lines.join('\n')).trimEnd();
});
// UTF-16 code units, since a listing may hold lone surrogates.
process.stdout.write(JSON.stringify(out.map(s => [...Array(s.length).keys()].map(i => s.charCodeAt(i)))));
)JS";
        const QByteArray out = oracle(u"node"_s, {u"-e"_s, QString::fromUtf8(script)}, QByteArray::fromStdString(cases.dump()));
        // Left empty when node is missing, which is the sign for the test to skip. When it is
        // filled, the order is that of the cases, so the index column fits.
        m_nodeListings.clear();
        if (out == "<no oracle>") return;
        for (const auto& units : vantory::Json::parse(out.toStdString())) {
            QString listing;
            // Each unit is a number from 0 to 65535 and is appended as it is, so a lone surrogate
            // reaches the comparison unchanged.
            for (const auto& unit : units) listing.append(QChar(char16_t(unit.get<int>())));
            m_nodeListings.append(listing);
        }
    }
    void regexAgainstNode() {
        QFETCH(QString, pattern);
        QFETCH(QString, text);
        QFETCH(int, index);
        if (m_nodeListings.isEmpty()) QSKIP("node is not installed");
        QString ours;
        try {
            ours = runRegex(pattern, text).listing;
        } catch (const ToolError& e) {
            // Errors take the same "ERR " form as in the script, so the wording of our messages is
            // compared with node's as well.
            ours = u"ERR "_s + e.message();
        }
        QCOMPARE(ours, m_nodeListings.at(index));
    }

    void regexListingAndFailures() {
        // An empty match moves the search on by one position, including the one past the last
        // character, hence three hits in two letters. Only the end of the whole listing is
        // trimmed, so the first two lines keep their trailing blank.
        QCOMPARE(runRegex(u"x*"_s, u"ab"_s).listing, u"命中数：3\n#1 [0, 0) \n#2 [1, 1) \n#3 [2, 2)"_s);
        QCOMPARE(runRegex(u"(a)(b)?"_s, u"a"_s).listing, u"命中数：1\n#1 [0, 1) a\n  分组 1：a\n  分组 2："_s);
        QVERIFY(!errorOf([] { runRegex(u"("_s, u"x"_s); }).isEmpty());
        // A refused pattern of megabytes is named by its start only.
        const QString deep = QString(1'000'000, u'(') + QString(1'000'000, u')');
        QCOMPARE(errorOf([&] { runRegex(deep, u"x"_s); }),
                 u"Invalid regular expression: /"_s + deep.left(kShownPatternMax) + u"…/: parentheses are too deeply nested"_s);
        // The limit falls between the two halves of the emoji. The cut then drops the whole
        // character, so one unit less than the maximum is shown and no lone surrogate gets into
        // the message.
        QCOMPARE(errorOf([] { runRegex(QString(kShownPatternMax - 1, u'a') + u"😀("_s, u"x"_s); }),
                 u"Invalid regular expression: /"_s + QString(kShownPatternMax - 1, u'a') + u"…/: Unterminated group"_s);
        // Catastrophic backtracking ends by the limit with an error, not a hang.
        QVERIFY(!errorOf([] { runRegex(u"(a+)+$"_s, QString(30, u'a') + u"b"_s); }).isEmpty());
        // The bound holds for the whole run: a pattern that stays under the limit of each search
        // stops once the searches together take too long.
        const QString many = QString(200'000, u'a');
        const RegexBudget short_{std::chrono::milliseconds(50)};
        // The text of this message belongs to the limit on the whole run, which tells it apart
        // from a failure of a single search.
        QVERIFY(errorOf([&] { runRegex(u"(?<=a+)a"_s, many, short_); }).contains(u"整次匹配超过"_s));
        std::atomic_bool cancelled = true;
        // The flag is set before the call and the time limit is a full minute, so the error can
        // only come from the cancellation.
        QVERIFY(!errorOf([&] { runRegex(u"a"_s, many, {std::chrono::seconds(60), &cancelled}); }).isEmpty());
    }

    // Every reader of pasted, typed or stored text that recurses per level of nesting refuses
    // input nested deeper than it can take, with an error, instead of overflowing the stack.
    void deepInputIsRefused_data() {
        QTest::addColumn<QString>("reader");
        QTest::addColumn<int>("levels");
        QTest::addColumn<bool>("refused");
        // The deepest nesting each reader takes (a token's header object is one level of it).
        const struct {
            const char* reader;
            // Zero means that no accepted depth is tested for this reader, and the row at the
            // bound is left out.
            int allowed;
        } readers[] = {{"regex", 250}, {"json", kMaxJsonDepth}, {"json compact", kMaxJsonDepth}, {"jwt", kMaxJsonDepth - 1},
                       {"cron", 0},    {"stored json", 256},          {"update manifest", 0}};
        for (const auto& r : readers) {
            if (r.allowed > 0) QTest::addRow("%s at its bound", r.reader) << QString::fromLatin1(r.reader) << r.allowed << false;
            QTest::addRow("%s 50000 deep", r.reader) << QString::fromLatin1(r.reader) << 50'000 << true;
        }
    }
    void deepInputIsRefused() {
        QFETCH(QString, reader);
        QFETCH(int, levels);
        QFETCH(bool, refused);
        // Arrays nested to the given depth, valid JSON apart from the depth itself.
        const QString brackets = QString(levels, u'[') + QString(levels, u']');
        QString error;
        if (reader == u"regex") {
            error = errorOf([&] { runRegex(QString(levels, u'(') + u"a"_s + QString(levels, u')'), u"a"_s); });
        } else if (reader == u"json" || reader == u"json compact") {
            error = errorOf([&] { formatJson(brackets, reader == u"json"); });
        } else if (reader == u"jwt") {
            // The brackets sit inside the header object, whose own level counts too. The payload
            // "e30" is an empty object, and the signature is empty as alg "none" has it.
            const QString header = QString::fromLatin1(base64UrlEncode(QByteArray(R"({"alg":"none","x":)") +
                                                                       brackets.toLatin1() + "}"));
            error = errorOf([&] { parseJwt(header + u".e30."_s); });
        } else if (reader == u"cron") {
            // Cron fields have no brackets to nest, so the depth becomes a run of asterisks in the
            // minute field.
            error = errorOf([&] { parseCronExpression(QString(levels, u'*') + u" * * * *"_s); });
        } else if (reader == u"stored json") {
            error = tryParseJson(brackets.toStdString()) ? QString() : u"refused"_s;
        } else if (reader == u"update manifest") {
            // The manifest reader throws AppUpdateError, which errorOf does not catch.
            try {
                AppUpdateManifest::parse((u"{\"x\":"_s + brackets + u"}"_s).toUtf8());
            } catch (const AppUpdateError& e) {
                error = e.message();
            }
        }
        QCOMPARE(!error.isEmpty(), refused);
    }

    void cronFieldErrors_data() {
        QTest::addColumn<QString>("expression");
        QTest::addColumn<QString>("message");
        QTest::newRow("60") << u"60 * * * *"_s << u"字段 \"60\" 超出范围。"_s;
        QTest::newRow("reverse range") << u"10-5 * * * *"_s << u"字段 \"10-5\" 超出范围。"_s;
        QTest::newRow("step 0") << u"*/0 * * * *"_s << u"字段 \"*/0\" 步长必须大于 0。"_s;
        // 9223372036854775808 is 2^63, one more than a signed 64-bit number holds. It gets the
        // same message as a step of 0.
        QTest::newRow("step past 64 bits") << u"*/9223372036854775808 * * * *"_s
                                           << u"字段 \"*/9223372036854775808\" 步长必须大于 0。"_s;
        QTest::newRow("range syntax") << u"1-2-3 * * * *"_s << u"字段 \"1-2-3\" 范围语法无效。"_s;
        QTest::newRow("step syntax") << u"1/2/3 * * * *"_s << u"字段 \"1/2/3\" 步长语法无效。"_s;
        QTest::newRow("letters") << u"abc * * * *"_s << u"字段 \"abc\" 超出范围。"_s;
        // Empty parts between commas are passed over, so a field of one comma fails for having no
        // value left.
        QTest::newRow("lone comma") << u", * * * *"_s << u"字段 \",\" 没有可用取值。"_s;
        // @reboot names no time, so it is not expanded as @daily and @monthly are, and it fails
        // the count of five fields.
        QTest::newRow("reboot") << u"@reboot"_s << u"目前仅支持标准 5 段 Cron：分 时 日 月 周。"_s;
        QTest::newRow("six fields") << u"0 0 * * * *"_s << u"目前仅支持标准 5 段 Cron：分 时 日 月 周。"_s;
    }
    void cronFieldErrors() {
        QFETCH(QString, expression);
        QFETCH(QString, message);
        QCOMPARE(errorOf([&] { parseCronExpression(expression); }), message);
    }

    // Next runs from Monday 2026-04-13 09:07 local, against a brute-force python oracle that
    // applies the same dialect minute by minute.
    void cronNextRuns_data() {
        QTest::addColumn<QString>("expression");
        // The rows cover both day fields at once, "?" for "*", weekday names in either case and 7
        // for Sunday. The last two use steps near the limits of 32 and 64 bits: 59 +
        // 9223372036854775807 does not fit in 64 bits, so the parser must not simply add the step
        // and compare.
        for (const QString& e : {u"*/15 9-18 * * 1-5"_s, u"0 0 1 * 1"_s, u"0 0 ? * mon"_s, u"0 0 * * 7"_s,
                                 u"30 9 * * MON"_s, u"0 2 * * *"_s, u"5/20 * 13 APR *"_s, u"@monthly"_s,
                                 u"7/2147483647 */2147483647 * * *"_s, u"59/9223372036854775807 */9223372036854775807 * * *"_s}) {
            QTest::newRow(qPrintable(e)) << e;
        }
    }
    void cronNextRuns() {
        QFETCH(QString, expression);
        // The 30 seconds matter: 09:07 has already begun, so the first minute that can count is
        // 09:08, where the script starts as well.
        const QDateTime now(QDate(2026, 4, 13), QTime(9, 7, 30));
        const CronExpression e = parseCronExpression(expression);
        QStringList ours;
        for (const QDateTime& d : nextCronOccurrences(e, now)) ours << d.toString(u"yyyy-MM-dd HH:mm"_s);
        // Writes the set as a python literal such as {0,15,30,45}. The order does not matter to
        // the lookups in the script.
        auto set = [](const QSet<int>& s) {
            QStringList v;
            for (int x : s) v << QString::number(x);
            return u"{"_s + v.join(u',') + u"}"_s;
        };
        // The script receives the sets our parser produced and checks the walk through time. If
        // both day fields are wildcards each day fits, if one is, the other decides, and if
        // neither is, either may match: "0 0 1 * 1" runs on Mondays and on the 1st. Keep the blank
        // in "% 7", because arg() would take "%7" for a placeholder.
        const QString script =
            u"import datetime as d\n"
            "mi,ho,dm,mo,dw=%1,%2,%3,%4,%5\nwdm,wdw=%6,%7\n"
            "t=d.datetime(2026,4,13,9,8)\nout=[]\n"
            "while len(out)<5 and t<=d.datetime(2027,4,14,9,8):\n"
            " dayok=t.day in dm; wok=(t.isoweekday() % 7) in dw\n"
            " day=True if wdm and wdw else (wok if wdm else (dayok if wdw else (dayok or wok)))\n"
            " if t.minute in mi and t.hour in ho and t.month in mo and day: out.append(t.strftime('%Y-%m-%d %H:%M'))\n"
            " t+=d.timedelta(minutes=1)\nprint('|'.join(out))"_s
                .arg(set(e.minutes), set(e.hours), set(e.daysOfMonth), set(e.months), set(e.daysOfWeek))
                .arg(e.dayOfMonthWildcard ? u"True"_s : u"False"_s, e.dayOfWeekWildcard ? u"True"_s : u"False"_s);
        QCOMPARE(ours.join(u'|'), python(script));
    }

    // The formatters are called while the table is built, and the test merely compares two
    // strings, which lets functions of different kinds share one table.
    void localProcessFormatters_data() {
        QTest::addColumn<QString>("actual");
        QTest::addColumn<QString>("expected");
        QTest::newRow("0 B") << formatBytes(0) << u"0 B"_s;
        QTest::newRow("512 B") << formatBytes(512) << u"512 B"_s;
        QTest::newRow("1023 B") << formatBytes(1023) << u"1023 B"_s;
        QTest::newRow("1.0 KB") << formatBytes(1024) << u"1.0 KB"_s;
        QTest::newRow("1.5 KB") << formatBytes(1536) << u"1.5 KB"_s;
        QTest::newRow("1.0 MB") << formatBytes(1048576) << u"1.0 MB"_s;
        // TB is the largest unit: 2^52 bytes are 4096 × 2^40 and are not raised further.
        QTest::newRow("TB stays") << formatBytes(qint64(1) << 52) << u"4096.0 TB"_s;
        // Number.prototype.toFixed: a tie rounds up (1.25 → 1.3), not to even.
        QTest::newRow("tie rounds up") << formatBytes(1280) << u"1.3 KB"_s;
        QTest::newRow("below tie") << formatBytes(1075) << u"1.0 KB"_s;
        // 1048575 / 1024 is just under 1024, so KB is chosen, and rounding to one decimal then
        // gives 1024.0. The unit is not picked again after rounding.
        QTest::newRow("rounds into next") << formatBytes(1048575) << u"1024.0 KB"_s;
        QTest::newRow("just started") << formatProcessUptime(59) << u"刚启动"_s;
        QTest::newRow("days hours") << formatProcessUptime(2 * 86400 + 3 * 3600) << u"2天3小时"_s;
        // Hours of zero are passed over and the minutes take their place.
        QTest::newRow("day minutes") << formatProcessUptime(86400 + 5 * 60) << u"1天5分"_s;
        QTest::newRow("one hour") << formatProcessUptime(3600) << u"1小时"_s;
        QTest::newRow("option") << maskSensitiveProcessCommandLine(u"app --password secret"_s) << u"app --password ******"_s;
        QTest::newRow("parameter") << maskSensitiveProcessCommandLine(u"password=x"_s) << u"password=******"_s;
        // An option that starts with dashes is rewritten with a blank before the mask, whereas
        // "password=x" keeps its "=".
        QTest::newRow("option with =") << maskSensitiveProcessCommandLine(u"--token=x"_s) << u"--token ******"_s;
        QTest::newRow("colon, case") << maskSensitiveProcessCommandLine(u" accessKey: abc "_s) << u"accessKey:******"_s;
        // Only names on the masking list are hidden. This spelling is not among them, while
        // access_key in the next row is.
        QTest::newRow("not listed") << maskSensitiveProcessCommandLine(u"api_key=abc"_s) << u"api_key=abc"_s;
        QTest::newRow("underscore key") << maskSensitiveProcessCommandLine(u"access_key=abc"_s) << u"access_key=******"_s;
        QTest::newRow("wider blanks") << maskSensitiveProcessCommandLine(u"\u3000pwd\u00a0=\u3000x --secret\u3000y"_s)
                                      << u"pwd=****** --secret ******"_s;
        // A listed name has to start at a word boundary, so "token" inside "mytoken" does not
        // count.
        QTest::newRow("word bound") << maskSensitiveProcessCommandLine(u"mytoken=abc"_s) << u"mytoken=abc"_s;
        QTest::newRow("listening") << formatListeningEndpoint({u"0.0.0.0"_s, 80, {}, 0, u" LISTEN "_s})
                                   << u"0.0.0.0:80 (LISTEN)"_s;
        // A state of blanks is treated as absent. The text is the IPv6 address "::" followed by
        // ":53".
        QTest::newRow("listening, no state") << formatListeningEndpoint({u"::"_s, 53, {}, 0, u" "_s}) << u":::53"_s;
        QTest::newRow("active") << formatActiveEndpoint({u"10.0.0.2"_s, 5000, u"1.2.3.4"_s, 443, u"ESTABLISHED"_s})
                                << u"10.0.0.2:5000 -> 1.2.3.4:443 (ESTABLISHED)"_s;
        QTest::newRow("active, no peer") << formatActiveEndpoint({u"10.0.0.2"_s, 5000, {}, 0, {}}) << u"10.0.0.2:5000"_s;
        QTest::newRow("pid detail") << localProcessRunDetail(u"8080"_s, 1) << u"pid=8080 / 1 process(es)"_s;
        QTest::newRow("name detail") << localProcessRunDetail(u"nginx"_s, 2) << u"query=nginx / 2 process(es)"_s;
        // Only plain digits count as a PID. With a sign the query is taken as a name.
        QTest::newRow("signed is a name") << localProcessRunDetail(u"-1"_s, 0) << u"query=-1 / 0 process(es)"_s;
        QTest::newRow("local time") << formatLocalDateTime(QDateTime::fromSecsSinceEpoch(1776065445))
                                    << u"2026-04-13 15:30:45"_s;
    }
    void localProcessFormatters() {
        QFETCH(QString, actual);
        QFETCH(QString, expected);
        QCOMPARE(actual, expected);
    }

    // The query reads this very process and children it starts: a listening TCP socket, a UDP
    // socket and a connection, then matching by PID, process name and the cap of records.
    void localProcessesFromProc() {
        // The sockets stay in scope until the output has been checked, because the query sees only
        // what is open at that moment.
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost));
        QUdpSocket udp;
        QVERIFY(udp.bind(QHostAddress::LocalHost, 0));
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, server.serverPort());
        // The connection must be established before the query, or its line would carry another
        // state. The server need not accept it for that.
        QVERIFY(client.waitForConnected(5000));
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QList<ProcessInspectionRecord> self = queryLocalProcesses(u"  "_s + pid + u" "_s);
        QCOMPARE(self.size(), 1);
        const ProcessInspectionRecord& r = self.first();
        QCOMPARE(r.pid, QCoreApplication::applicationPid());
        // The canonical path resolves symbolic links, as the kernel does for the path of a running
        // executable.
        QCOMPARE(r.executablePath, QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath());
        QVERIFY(r.commandLine.contains(u"test_it_tool_engines"_s));
        QVERIFY(r.startTime && qAbs(r.startTime->secsTo(QDateTime::currentDateTime())) < 3600);
        QVERIFY(r.memoryBytes && *r.memoryBytes > 0);
        QVERIFY(r.threadCount && *r.threadCount >= 1);
        QCOMPARE(r.responding, std::optional<bool>(true));
        const QString port = QString::number(server.serverPort());
        const QString text = formatLocalProcessOutput(pid, self, QDateTime::currentDateTime());
        QVERIFY2(text.contains(u"   TCP 监听：127.0.0.1:"_s + port + u" (LISTEN)"_s), qPrintable(text));
        QVERIFY2(text.contains(u" -> 127.0.0.1:"_s + port + u" (ESTABLISHED)"_s), qPrintable(text));
        QVERIFY2(text.contains(u"   UDP 端口：127.0.0.1:"_s + QString::number(udp.localPort())), qPrintable(text));

        // Children under a name of their own: found by any part of it, ignoring case, and no
        // more than twelve of thirteen.
        QTemporaryDir dir;
        // Linux keeps at most 15 characters of a process name. "vtyProbe" and up to five digits
        // make 13, so the name is not cut.
        const QString name = u"vtyProbe%1"_s.arg(QCoreApplication::applicationPid() % 100000);
        // The kernel names a process after the file it was started through, so a link gives the
        // shell a name that belongs to this test alone.
        QVERIFY(QFile::link(u"/bin/sh"_s, dir.filePath(name)));
        // QProcess can be neither copied nor moved, so the vector holds pointers.
        std::vector<std::unique_ptr<QProcess>> children;
        for (int i = 0; i < 13; ++i) {
            children.push_back(std::make_unique<QProcess>());
            // The shell waits on its input, which stays open until it is killed.
            children.back()->start(dir.filePath(name), {u"-c"_s, u"read x"_s, u"x"_s, u"--password=hunter2"_s});
            QVERIFY(children.back()->waitForStarted(5000));
        }
        // The guard kills the children on each way out from here, a failed check included. It is
        // declared after the directory and the vector, so it runs before either is destroyed.
        const auto stop = qScopeGuard([&] {
            for (auto& child : children) {
                child->kill();
                child->waitForFinished(5000);
            }
        });
        // Upper case and without its first letter, the query matches only if the search ignores
        // case and looks inside the name.
        const QList<ProcessInspectionRecord> found = queryLocalProcesses(name.toUpper().mid(1));
        QCOMPARE(found.size(), kMaxProcessRecords);
        QCOMPARE(found.first().processName, name);
        QCOMPARE(found.first().pid, children.front()->processId());
        const QString listing = formatLocalProcessOutput(name, found, QDateTime::currentDateTime());
        // The password is a real argument of the children, so this shows that masking is applied
        // on the way from the process table to the output.
        QVERIFY(listing.contains(u"--password ******"_s) && !listing.contains(u"hunter2"_s));
        QVERIFY(queryLocalProcesses(u"no-such-process-name-anywhere"_s).isEmpty());
        // A process table that cannot be read is an error, so it is not mistaken for a query
        // without matches.
        QVERIFY(!errorOf([] { queryLocalProcesses(u"x"_s, u"/nonexistent-proc"_s); }).isEmpty());
    }

    void localProcessOutput() {
        const QDateTime now = QDateTime::fromSecsSinceEpoch(1776065445);
        QCOMPARE(formatLocalProcessOutput(u"nginx"_s, {}, now), u"未匹配到与“nginx”相关的本地进程。"_s);

        // This record has nothing but a PID and a name. Path and times are then shown as unknown,
        // while lines such as memory or threads are left out.
        ProcessInspectionRecord bare;
        bare.pid = 7;
        bare.processName = u"init"_s;
        ProcessInspectionRecord full;
        full.pid = 4242;
        full.processName = u"server"_s;
        full.executablePath = u"/usr/bin/server"_s;
        full.commandLine = u"/usr/bin/server --password hunter2 "_s + QString(230, u'x');
        full.startTime = now.addSecs(-(2 * 86400 + 3 * 3600));
        full.cpuTime = u"00:01:02"_s;
        full.memoryBytes = 1536;
        full.threadCount = 9;
        // Zero is a known value and gets its line, unlike a count that was never set. The same
        // goes for responding = false below.
        full.handleCount = 0;
        full.sessionId = 1;
        full.responding = false;
        full.windowTitle = QString(130, u'标');
        full.tcpListening = {{u"0.0.0.0"_s, 80, {}, 0, u"LISTEN"_s}, {u"::"_s, 443, {}, 0, {}}};
        full.tcpConnections = {{u"127.0.0.1"_s, 80, u"127.0.0.1"_s, 5555, u"ESTABLISHED"_s}};
        full.udpEndpoints = {{u"0.0.0.0"_s, 53, {}, 0, {}}};
        // The password is masked before the text is cut to 220 characters, so the cut cannot leave
        // part of a secret outside the mask.
        const QString maskedCommand =
            (u"/usr/bin/server --password ****** "_s + QString(230, u'x')).left(220) + u"..."_s;
        QCOMPARE(formatLocalProcessOutput(u"x"_s, {bare, full}, now),
                 u"共匹配 2 个进程\n\n1. init\n   PID：7\n   路径：未知\n   启动时间：未知\n   已运行：未知\n"
                 "   TCP 监听：无\n\n2. server\n   PID：4242\n   路径：/usr/bin/server\n"
                 "   启动时间：2026-04-11 12:30:45\n   已运行：2天3小时\n   命令行（已脱敏）："_s + maskedCommand +
                     u"\n   CPU 时间：00:01:02\n   内存：1.5 KB\n   线程：9\n   句柄：0\n   会话：1\n   响应状态：未响应\n"
                     "   窗口标题："_s + QString(120, u'标') +
                     u"...\n   TCP 监听：0.0.0.0:80 (LISTEN)，:::443\n"
                     "   TCP 连接：127.0.0.1:80 -> 127.0.0.1:5555 (ESTABLISHED)\n   UDP 端口：0.0.0.0:53"_s);

        // A process whose handles may not be read has sockets unknown, not none.
        ProcessInspectionRecord hidden = bare;
        hidden.socketsKnown = false;
        QVERIFY(formatLocalProcessOutput(u"x"_s, {hidden}, now).endsWith(u"\n   TCP 监听：未知（无权读取该进程的套接字）"_s));

        // The note about the cut-off appears from twelve records on.
        const QString note = u"\n\n说明：结果较多，仅展示前 12 个匹配进程。"_s;
        // Eleven copies and twelve test both sides of the limit. The note depends on the length of
        // the list it is given.
        QVERIFY(!formatLocalProcessOutput(u"x"_s, QList<ProcessInspectionRecord>(11, bare), now).endsWith(note));
        QVERIFY(formatLocalProcessOutput(u"x"_s, QList<ProcessInspectionRecord>(12, bare), now).endsWith(note));
    }

    void timeInputs_data() {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("local");  // first output line, or the error's end
        QTest::newRow("seconds") << u"1776065445"_s << u"本地时间：2026-04-13 15:30:45"_s;
        QTest::newRow("millis") << u"1776065445000"_s << u"本地时间：2026-04-13 15:30:45"_s;
        QTest::newRow("iso utc") << u"2026-04-13T07:30:45Z"_s << u"本地时间：2026-04-13 15:30:45"_s;
        QTest::newRow("chinese") << u"2026年4月13日 15时30分45秒"_s << u"本地时间：2026-04-13 15:30:45"_s;
        QTest::newRow("slashes") << u"2026/04/13 15:30"_s << u"本地时间：2026-04-13 15:30:00"_s;
        // Eight digits are read as year, month and day, not as seconds since 1970.
        QTest::newRow("compact date") << u"20260413"_s << u"本地时间：2026-04-13 00:00:00"_s;
        // February 2026 has 28 days, so day 30 of the compact form runs on to 2 March. The form
        // with separators in the next row is refused instead.
        QTest::newRow("compact rolls over") << u"20260230"_s << u"本地时间：2026-03-02 00:00:00"_s;
        QTest::newRow("30 February") << u"2026-2-30"_s << u"请输入有效的时间。"_s;
        QTest::newRow("words") << u"tomorrow"_s << u"无法识别这个时间输入。"_s;
        QTest::newRow("compact year 0") << u"00000101"_s << u"本地时间：0000-01-01 00:00:00"_s;
        // Midnight UTC in year 0 is shown at +8:05:43, the local mean time that the zone data
        // gives for Shanghai before standard time.
        QTest::newRow("iso year 0") << u"0000-01-01T00:00:00Z"_s << u"本地时间：0000-01-01 08:05:43"_s;
        // About 410,000 years are 1.3e19 microseconds, more than the 9.2e18 that a signed 64-bit
        // number holds.
        QTest::newRow("year beyond the clock") << u"412026-04-12T00:00Z"_s << u"无法识别这个时间输入。"_s;
        QTest::newRow("compact year beyond the clock") << u"4120260412 00"_s << u"无法识别这个时间输入。"_s;
        // The epoch values a Date holds end at ±8.64e15 ms (node: new Date(±8640000000000000)).
        QTest::newRow("earliest millis") << u"-8640000000000000"_s << u"本地时间：-271821-04-20 08:05:43"_s;
        QTest::newRow("latest millis") << u"8640000000000000"_s << u"本地时间：275760-09-13 08:00:00"_s;
        // One millisecond past the limit is out of range, which has its own message. A number too
        // large for 64 bits, as in the row "below 64 bits", is not recognised as a time at all.
        QTest::newRow("past the earliest") << u"-8640000000000001"_s << u"时间超出可表示的范围。"_s;
        QTest::newRow("lowest 64-bit") << u"-9223372036854775808"_s << u"时间超出可表示的范围。"_s;
        QTest::newRow("highest 64-bit") << u"9223372036854775807"_s << u"时间超出可表示的范围。"_s;
        QTest::newRow("below 64 bits") << u"-9223372036854775809"_s << u"无法识别这个时间输入。"_s;
        QTest::newRow("local year 0") << u"0000-01-01 00:00:00"_s << u"本地时间：0000-01-01 00:00:00"_s;
    }
    void timeInputs() {
        QFETCH(QString, input);
        QFETCH(QString, local);
        QString first;
        try {
            const QString output = formatTimeOutput(parseTimeInputMicros(input));
            first = output.section(u'\n', 0, 0);
            // The date line is the local time's date, in the same calendar.
            QCOMPARE(output.section(u'\n', 5, 5), u"日期："_s + first.section(u'：', 1).section(u' ', 0, 0));
        } catch (const ToolError& e) {
            first = e.message();
        }
        QCOMPARE(first, local);
    }

    void timeOutputLines() {
        QCOMPARE(formatTimeOutput(parseTimeInputMicros(u"1776065445"_s)),
                 u"本地时间：2026-04-13 15:30:45\nUTC 时间：2026-04-13 07:30:45\n本地 ISO：2026-04-13T15:30:45.000\n"
                 "UTC ISO：2026-04-13T07:30:45.000Z\n日志格式：2026/04/13 15:30:45\n日期：2026-04-13\n时间：15:30:45\n"
                 "Unix 秒（10位）：1776065445\nUnix 毫秒（13位）：1776065445000"_s);
        // With its sign this is 13 characters long and is read as milliseconds. The output cuts
        // -1.5 seconds to -1, towards zero.
        const QString negative = formatTimeOutput(parseTimeInputMicros(u"-000000001500"_s));
        QVERIFY(negative.endsWith(u"Unix 秒（10位）：-1\nUnix 毫秒（13位）：-1500"_s));
        // The limit between seconds and milliseconds: twelve digits are multiplied by 1000,
        // thirteen are taken as they are.
        QCOMPARE(parseTimeInput(u"999999999999"_s), 999999999999000LL);
        QCOMPARE(parseTimeInput(u"1000000000000"_s), 1000000000000LL);
        // Microseconds show when there are any; a time before 1970 rounds down to its millisecond.
        const QString fine = formatTimeOutput(parseTimeInputMicros(u"2026-04-13T07:30:45.123456Z"_s));
        QVERIFY2(fine.contains(u"\nUTC ISO：2026-04-13T07:30:45.123456Z\n"_s), qPrintable(fine));
        QVERIFY(fine.endsWith(u"Unix 毫秒（13位）：1776065445123"_s));
        // The instant is 500 microseconds before 1970. Rounding down gives -1, where cutting off
        // the fraction would give 0.
        QCOMPARE(parseTimeInput(u"1969-12-31T23:59:59.9995Z"_s), -1LL);
    }

    // The manual editor: each field's range and wording, then whether the date exists.
    void timeEditor_data() {
        QTest::addColumn<QStringList>("fields");  // year, month, day, hour, minute, second
        QTest::addColumn<QString>("expected");    // first output line, or the message
        QTest::newRow("all set") << QStringList{u"2026"_s, u"04"_s, u"13"_s, u"15"_s, u"30"_s, u"45"_s}
                                 << u"本地时间：2026-04-13 15:30:45"_s;
        QTest::newRow("blank clock is midnight") << QStringList{u" 2026 "_s, u"4"_s, u"13"_s, u""_s, u""_s, u" "_s}
                                                 << u"本地时间：2026-04-13 00:00:00"_s;
        QTest::newRow("month above") << QStringList{u"2026"_s, u"13"_s, u"1"_s, u""_s, u""_s, u""_s} << u"月份不能大于12。"_s;
        QTest::newRow("day below") << QStringList{u"2026"_s, u"1"_s, u"0"_s, u""_s, u""_s, u""_s} << u"日期不能小于1。"_s;
        QTest::newRow("second above") << QStringList{u"2026"_s, u"1"_s, u"1"_s, u"0"_s, u"0"_s, u"60"_s} << u"秒不能大于59。"_s;
        QTest::newRow("no year") << QStringList{u""_s, u"1"_s, u"1"_s, u""_s, u""_s, u""_s} << u"请输入年份。"_s;
        QTest::newRow("no day") << QStringList{u"2026"_s, u"1"_s, u" "_s, u""_s, u""_s, u""_s} << u"请输入日期。"_s;
        QTest::newRow("minute letters") << QStringList{u"2026"_s, u"1"_s, u"1"_s, u"1"_s, u"ab"_s, u""_s} << u"分钟必须是数字。"_s;
        // The digits do not fit a 32-bit number, so the field fails as not numeric before its
        // range is looked at.
        QTest::newRow("hour too long") << QStringList{u"2026"_s, u"1"_s, u"1"_s, u"99999999999"_s, u""_s, u""_s}
                                       << u"小时必须是数字。"_s;
        // Each field is within its own range here. The date as a whole does not exist, which is
        // checked last and has its own message.
        QTest::newRow("31 April") << QStringList{u"2026"_s, u"4"_s, u"31"_s, u""_s, u""_s, u""_s}
                                  << u"请输入有效的年月日时分秒。"_s;
        QTest::newRow("year 0") << QStringList{u"0"_s, u"1"_s, u"1"_s, u""_s, u""_s, u""_s}
                                << u"本地时间：0000-01-01 00:00:00"_s;
        // The calendar knows this year, but the instant lies past the end in 275760 that the epoch
        // inputs have too.
        QTest::newRow("year beyond the clock") << QStringList{u"300000"_s, u"1"_s, u"1"_s, u""_s, u""_s, u""_s}
                                               << u"时间超出可表示的范围。"_s;
        QTest::newRow("29 February 2028") << QStringList{u"2028"_s, u"2"_s, u"29"_s, u""_s, u""_s, u""_s}
                                          << u"本地时间：2028-02-29 00:00:00"_s;
    }
    void timeEditor() {
        QFETCH(QStringList, fields);
        QFETCH(QString, expected);
        const TimeEditorFields f{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
        QString got;
        try {
            // timeFromEditor returns milliseconds and formatTimeOutput takes microseconds, hence
            // the factor of 1000.
            got = formatTimeOutput(timeFromEditor(f) * 1000).section(u'\n', 0, 0);
        } catch (const ToolError& e) {
            got = e.message();
        }
        QCOMPARE(got, expected);
    }

    void timeEditorFieldsFromInstant() {
        const TimeEditorFields f = timeEditorFields(parseTimeInput(u"2026-04-03 05:06:07"_s));
        // Fields come out padded with zeros, and the next check reads them back to the same
        // instant.
        QCOMPARE(f, (TimeEditorFields{u"2026"_s, u"04"_s, u"03"_s, u"05"_s, u"06"_s, u"07"_s}));
        QCOMPARE(timeFromEditor(f), parseTimeInput(u"2026-04-03 05:06:07"_s));
        QCOMPARE(formatTimeDateTime(QDateTime(QDate(5, 1, 2), QTime(3, 4, 5), Qt::UTC)), u"0005-01-02 03:04:05"_s);
        QCOMPARE(formatTimeDateTime(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 9), Qt::UTC), u'/'),
                 u"2026/12/31 23:59:09"_s);
    }

    // A wall-clock time that the spring change skips does not exist, in the editor as in the
    // slashed input form.
    void timeSkippedHourIsRefused() {
        const QByteArray zone = qgetenv("TZ");
        qputenv("TZ", "America/New_York");
        // The C library keeps the zone it has read, so it must be told to read TZ again after a
        // change.
        tzset();
        // Puts the old zone back on each way out, the skip included. Otherwise the tests that
        // follow would see New York time.
        const auto restore = qScopeGuard([zone] {
            qputenv("TZ", zone);
            tzset();
        });
        // Noon in January is five hours behind UTC in New York. Any other offset means Qt did not
        // take up the new zone, and the checks below would prove nothing.
        if (QDateTime(QDate(2026, 1, 1), QTime(12, 0)).offsetFromUtc() != -5 * 3600) {
            QSKIP("this Qt keeps the zone it read at start");
        }
        QString message;
        try {
            // On 8 March 2026 the clocks there go from 02:00 straight to 03:00, so 02:30 does not
            // occur.
            timeFromEditor({u"2026"_s, u"3"_s, u"8"_s, u"2"_s, u"30"_s, u""_s});
        } catch (const ToolError& e) {
            message = e.message();
        }
        QCOMPARE(message, u"请输入有效的年月日时分秒。"_s);
        // Without this, the message of the first refusal could satisfy the second comparison.
        message.clear();
        try {
            parseTimeInput(u"2026/03/08 02:30"_s);
        } catch (const ToolError& e) {
            message = e.message();
        }
        QCOMPARE(message, u"请输入有效的时间。"_s);
        // An hour later the time exists again, now four hours behind UTC: 03:30 becomes 07:30.
        QCOMPARE(formatTimeOutput(timeFromEditor({u"2026"_s, u"3"_s, u"8"_s, u"3"_s, u"30"_s, u""_s}) * 1000).section(u'\n', 1, 1),
                 u"UTC 时间：2026-03-08 07:30:00"_s);
    }

    void cronReportLayout() {
        const QDateTime now(QDate(2026, 4, 13), QTime(9, 7));
        // The blanks around the expression are gone even from the line that shows the original
        // input. The first run is 09:15, the next quarter after 09:07.
        QCOMPARE(cronReport(u" */15 9-18 * * 1-5 "_s, now),
                 u"Cron 表达式有效\n原始输入：*/15 9-18 * * 1-5\n标准化后：*/15 9-18 * * 1-5\n\n字段说明\n"
                 "分钟：*/15\n小时：9-18\n日期：*\n月份：*\n星期：1-5\n\n接下来 5 次执行时间（本地）\n"
                 "1. 2026-04-13 09:15\n2. 2026-04-13 09:30\n3. 2026-04-13 09:45\n4. 2026-04-13 10:00\n"
                 "5. 2026-04-13 10:15"_s);
        QVERIFY(cronReport(u"@daily"_s, now).contains(u"标准化后：0 0 * * *"_s));
        // 30 February passes the check of each field but never occurs, so the search must stop
        // after 366 days and say so.
        QVERIFY(cronReport(u"0 0 30 2 *"_s, now).endsWith(u"\n- 接下来 366 天内没有匹配到执行时间"_s));
    }
};

// Runs the tests under a QCoreApplication, so no display is needed, while sockets, child processes
// and the application's own path still work.
QTEST_GUILESS_MAIN(TestItToolEngines)
#include "test_it_tool_engines.moc"
