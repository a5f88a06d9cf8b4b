// JWT signatures with keys, checked both ways against PyJWT: tokens we sign must verify there,
// tokens it signs must verify here. Keys are made with the openssl command for each run.
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_jwt_sign.h"

#include <QFile>
#include <QHash>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace vantory;
using namespace Qt::StringLiterals;

namespace {

QString errorOf(const std::function<void()>& fn) {
    try {
        fn();
    } catch (const ToolError& e) {
        return e.message();
    }
    return {};
}

}  // namespace

class TestItToolJwtKeys : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QHash<QString, QString> m_keys;  // name -> PEM text

    QString path(const QString& name) const { return m_dir.filePath(name + u".pem"_s); }

    void openssl(const QStringList& args) {
        QProcess p;
        p.start(u"openssl"_s, args);
        QVERIFY2(p.waitForFinished(60000) && p.exitCode() == 0, qPrintable(p.readAllStandardError()));
    }

    // Runs PyJWT; the token or the result comes back on stdout.
    QString pyjwt(const QString& script, const QStringList& args) {
        QProcess p;
        p.start(u"/usr/bin/python3"_s, QStringList{u"-c"_s, u"import jwt,sys\n"_s + script} + args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput()).trimmed() + QString::fromUtf8(p.readAllStandardError()).trimmed();
    }

    void makeKeys() {
        const auto gen = [&](const QString& name, const QStringList& args) {
            openssl(QStringList{u"genpkey"_s, u"-out"_s, path(name)} + args);
        };
        gen(u"rsa"_s, {u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:2048"_s});
        gen(u"rsa1024"_s, {u"-algorithm"_s, u"RSA"_s, u"-pkeyopt"_s, u"rsa_keygen_bits:1024"_s});
        gen(u"ed25519"_s, {u"-algorithm"_s, u"ED25519"_s});
        // SEC1 "EC PRIVATE KEY" files with their "EC PARAMETERS" block, as ecparam writes them.
        for (const auto& [name, curve] : {std::pair{u"p256"_s, u"prime256v1"_s}, std::pair{u"p384"_s, u"secp384r1"_s},
                                          std::pair{u"p521"_s, u"secp521r1"_s}}) {
            openssl({u"ecparam"_s, u"-name"_s, curve, u"-genkey"_s, u"-out"_s, path(name)});
            openssl({u"ecparam"_s, u"-name"_s, curve, u"-genkey"_s, u"-out"_s, path(name + u"b"_s)});
            openssl({u"pkey"_s, u"-in"_s, path(name), u"-pubout"_s, u"-out"_s, path(name + u"-pub"_s)});
        }
        openssl({u"pkey"_s, u"-in"_s, path(u"rsa"_s), u"-pubout"_s, u"-out"_s, path(u"rsa-pub"_s)});
        openssl({u"rsa"_s, u"-in"_s, path(u"rsa"_s), u"-RSAPublicKey_out"_s, u"-out"_s, path(u"rsa-pkcs1-pub"_s)});
        openssl({u"rsa"_s, u"-in"_s, path(u"rsa"_s), u"-traditional"_s, u"-out"_s, path(u"rsa-pkcs1"_s)});
        openssl({u"pkey"_s, u"-in"_s, path(u"rsa"_s), u"-aes256"_s, u"-passout"_s, u"pass:pw"_s, u"-out"_s,
                 path(u"rsa-encrypted"_s)});
        for (const QString& name : {u"rsa"_s, u"rsa1024"_s, u"ed25519"_s, u"p256"_s, u"p384"_s, u"p521"_s, u"p256b"_s,
                                    u"p384b"_s, u"p521b"_s, u"p256-pub"_s,
                                    u"p384-pub"_s, u"p521-pub"_s, u"rsa-pub"_s, u"rsa-pkcs1-pub"_s, u"rsa-pkcs1"_s,
                                    u"rsa-encrypted"_s}) {
            QFile f(path(name));
            QVERIFY(f.open(QIODevice::ReadOnly));
            m_keys.insert(name, QString::fromLatin1(f.readAll()));
        }
    }

private slots:
    void initTestCase() {
        QVERIFY(m_dir.isValid());
        if (QProcess::execute(u"/usr/bin/python3"_s, {u"-c"_s, u"import jwt, cryptography"_s}) != 0) {
            QSKIP("PyJWT with cryptography is not installed (scripts/setup installs python3-jwt)");
        }
        makeKeys();
    }

    void signedHereVerifiesInPyJwt_data() {
        QTest::addColumn<QString>("alg");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("publicKey");
        QTest::newRow("RS256") << u"RS256"_s << u"rsa"_s << u"rsa-pub"_s;
        QTest::newRow("RS384 pkcs1 files") << u"RS384"_s << u"rsa-pkcs1"_s << u"rsa-pkcs1-pub"_s;
        QTest::newRow("RS512") << u"RS512"_s << u"rsa"_s << u"rsa-pub"_s;
        QTest::newRow("ES256") << u"ES256"_s << u"p256"_s << u"p256-pub"_s;
        QTest::newRow("ES384") << u"ES384"_s << u"p384"_s << u"p384-pub"_s;
        QTest::newRow("ES512") << u"ES512"_s << u"p521"_s << u"p521-pub"_s;
        QTest::newRow("HS384") << u"HS384"_s << QString() << QString();
        QTest::newRow("HS512") << u"HS512"_s << QString() << QString();
    }
    void signedHereVerifiesInPyJwt() {
        QFETCH(QString, alg);
        QFETCH(QString, privateKey);
        QFETCH(QString, publicKey);
        const QString secret = u"s3cret 密钥"_s;
        const QString signKey = privateKey.isEmpty() ? secret : m_keys.value(privateKey);
        const QString verifyKey = publicKey.isEmpty() ? secret : m_keys.value(publicKey);
        const QString header = u"{\"alg\":\"%1\",\"kid\":\"k1\"}"_s.arg(alg);
        const JwtGenerated g = generateJwt(header, u"{\"sub\":\"用户\",\"n\":1}"_s, signKey);
        QCOMPARE(g.alg, alg);
        QCOMPARE(g.token.count(u'.'), 2);

        // PyJWT reads a key file path or the HMAC secret.
        const QString keyArg = publicKey.isEmpty() ? secret : path(publicKey);
        const QString script = publicKey.isEmpty()
            ? u"print(jwt.decode(sys.argv[1], sys.argv[2].encode(), algorithms=[sys.argv[3]])['sub'])"_s
            : u"print(jwt.decode(sys.argv[1], open(sys.argv[2],'rb').read(), algorithms=[sys.argv[3]])['sub'])"_s;
        QCOMPARE(pyjwt(script, {g.token, keyArg, alg}), u"用户"_s);

        // Our own check agrees, with either half of the pair, and catches a changed payload.
        QCOMPARE(parseJwt(g.token, verifyKey).signatureValid, std::optional<bool>(true));
        QCOMPARE(parseJwt(g.token, signKey).signatureValid, std::optional<bool>(true));
        QVERIFY(parseJwt(g.token, verifyKey).output.endsWith(u"\n\n签名校验（%1）：通过"_s.arg(alg)));
        QStringList parts = g.token.split(u'.');
        parts[1] = QString::fromLatin1(base64UrlEncode(R"({"sub":"admin","n":1})"));
        const JwtParsed forged = parseJwt(parts.join(u'.'), verifyKey);
        QCOMPARE(forged.signatureValid, std::optional<bool>(false));
        QVERIFY(forged.output.endsWith(u"：未通过"_s));
    }

    void signedInPyJwtVerifiesHere_data() {
        QTest::addColumn<QString>("alg");
        QTest::addColumn<QString>("privateKey");
        QTest::addColumn<QString>("publicKey");
        for (const char* alg : {"RS256", "RS384", "RS512"}) QTest::newRow(alg) << QString::fromLatin1(alg) << u"rsa"_s << u"rsa-pub"_s;
        QTest::newRow("ES256") << u"ES256"_s << u"p256"_s << u"p256-pub"_s;
        QTest::newRow("ES384") << u"ES384"_s << u"p384"_s << u"p384-pub"_s;
        QTest::newRow("ES512") << u"ES512"_s << u"p521"_s << u"p521-pub"_s;
    }
    void signedInPyJwtVerifiesHere() {
        QFETCH(QString, alg);
        QFETCH(QString, privateKey);
        QFETCH(QString, publicKey);
        const QString token = pyjwt(
            u"print(jwt.encode({'sub':'py','exp':1776000000}, open(sys.argv[1],'rb').read(), algorithm=sys.argv[2]))"_s,
            {path(privateKey), alg});
        QCOMPARE(token.count(u'.'), 2);
        QCOMPARE(parseJwt(token, m_keys.value(publicKey)).signatureValid, std::optional<bool>(true));
        // A key pasted into a one-line field arrives with its line breaks gone or turned into blanks.
        QString flattened = m_keys.value(publicKey);
        flattened.replace(u'\n', u' ');
        QCOMPARE(parseJwt(token, flattened).signatureValid, std::optional<bool>(true));
        QString joined = m_keys.value(publicKey);
        joined.remove(u'\n');
        QCOMPARE(parseJwt(token, joined).signatureValid, std::optional<bool>(true));
        // Someone else's key of the same kind does not verify it.
        const QString other = alg.startsWith(u"RS") ? u"rsa1024"_s : privateKey + u"b"_s;
        QCOMPARE(parseJwt(token, m_keys.value(other)).signatureValid, std::optional<bool>(false));
        QString wrongSignature = token;
        wrongSignature.chop(4);
        wrongSignature += u"AAAA"_s;
        QCOMPARE(parseJwt(wrongSignature, m_keys.value(publicKey)).signatureValid, std::optional<bool>(false));
    }

    void keyFailures_data() {
        QTest::addColumn<QString>("alg");
        QTest::addColumn<QString>("key");  // a key name, or literal text after "="
        QTest::addColumn<QString>("message");
        QTest::newRow("no key") << u"RS256"_s << u"="_s << u"RS256 需要 PEM 格式的私钥。"_s;
        QTest::newRow("not pem") << u"ES256"_s << u"=secret"_s
                                 << u"无法读取密钥：需要 PEM 格式（-----BEGIN … KEY----- 到 -----END … KEY-----）。"_s;
        QTest::newRow("cut short") << u"RS256"_s << u"=-----BEGIN PRIVATE KEY-----\nMIIEvQIBADANBgkqhkiG9w0BAQEFAASC\n-----END PRIVATE KEY-----"_s
                                   << u"无法读取 PEM 密钥：内容不完整或不是受支持的密钥。"_s;
        QTest::newRow("public key signs") << u"RS256"_s << u"rsa-pub"_s << u"RS256 签名需要私钥，当前是公钥。"_s;
        QTest::newRow("ec for rs") << u"RS256"_s << u"p256"_s << u"RS256 需要 RSA 密钥，当前是 EC 密钥。"_s;
        QTest::newRow("rsa for es") << u"ES256"_s << u"rsa"_s << u"ES256 需要 EC 密钥，当前是 RSA 密钥。"_s;
        QTest::newRow("ed25519 for es") << u"ES256"_s << u"ed25519"_s << u"ES256 需要 EC 密钥，当前是 Ed25519 密钥。"_s;
        QTest::newRow("wrong curve") << u"ES256"_s << u"p384"_s << u"ES256 需要 P-256 曲线的 EC 密钥，当前是 P-384。"_s;
        QTest::newRow("p521 for es384") << u"ES384"_s << u"p521"_s << u"ES384 需要 P-384 曲线的 EC 密钥，当前是 P-521。"_s;
        QTest::newRow("short rsa") << u"RS256"_s << u"rsa1024"_s << u"RSA 密钥至少需要 2048 位，当前为 1024 位。"_s;
        QTest::newRow("encrypted") << u"RS256"_s << u"rsa-encrypted"_s
                                   << u"不支持加密的私钥，请先解密（openssl pkey -in key.pem -out plain.pem）。"_s;
        QTest::newRow("pem as hmac secret") << u"HS256"_s << u"rsa-pub"_s
                                            << u"HS256 的 Secret 不能是 PEM 密钥；RS/ES 算法才使用 PEM 密钥。"_s;
    }
    void keyFailures() {
        QFETCH(QString, alg);
        QFETCH(QString, key);
        QFETCH(QString, message);
        const QString text = key.startsWith(u'=') ? key.mid(1) : m_keys.value(key);
        QCOMPARE(errorOf([&] { generateJwt(u"{\"alg\":\"%1\"}"_s.arg(alg), u"{}"_s, text); }), message);
    }

    // Checking a token: the header names the algorithm; a key that cannot check it is named in
    // the verdict without failing the parse, and a token that cannot carry a valid signature
    // simply does not pass.
    void verificationEdges() {
        const QString pub = m_keys.value(u"rsa-pub"_s);
        const JwtGenerated rs = generateJwt(u"{\"alg\":\"RS256\"}"_s, u"{}"_s, m_keys.value(u"rsa"_s));
        QCOMPARE(parseJwt(rs.token).signatureValid, std::nullopt);
        QVERIFY(!parseJwt(rs.token).output.contains(u"签名校验"_s));
        const JwtParsed wrongKind = parseJwt(rs.token, m_keys.value(u"p256-pub"_s));
        QCOMPARE(wrongKind.signatureValid, std::nullopt);
        QVERIFY(wrongKind.output.endsWith(u"\n\n签名校验（RS256）：无法校验，RS256 需要 RSA 密钥，当前是 EC 密钥。"_s));
        QVERIFY(parseJwt(rs.token, u"left-over secret"_s).output.contains(u"：无法校验，无法读取密钥"_s));
        // The public key used as an HMAC secret on a token that claims HS256 (algorithm confusion).
        const JwtGenerated forged = generateJwt(u"{\"alg\":\"none\"}"_s, u"{}"_s, QString());
        QStringList parts = forged.token.split(u'.');
        parts[0] = QString::fromLatin1(base64UrlEncode(R"({"alg":"HS256"})"));
        parts[2] = QString::fromLatin1(base64UrlEncode(
            signJws(u"HS512"_s, (parts[0] + u'.' + parts[1]).toUtf8(), u"x"_s).left(32)));
        const JwtParsed confused = parseJwt(parts.join(u'.'), pub);
        QCOMPARE(confused.signatureValid, std::nullopt);
        QVERIFY(confused.output.endsWith(u"HS256 的 Secret 不能是 PEM 密钥；RS/ES 算法才使用 PEM 密钥。"_s));
        // Unsigned, two-part, four-part and undecodable signatures do not pass.
        QCOMPARE(parseJwt(forged.token, pub).signatureValid, std::optional<bool>(false));
        QCOMPARE(parseJwt(rs.token.section(u'.', 0, 1), pub).signatureValid, std::optional<bool>(false));
        QCOMPARE(parseJwt(rs.token + u".x"_s, pub).signatureValid, std::optional<bool>(false));
        QCOMPARE(parseJwt(rs.token.section(u'.', 0, 1) + u".@@"_s, pub).signatureValid, std::optional<bool>(false));
        const JwtGenerated ps = generateJwt(u"{\"alg\":\"none\"}"_s, u"{}"_s, QString());
        QStringList psParts = ps.token.split(u'.');
        psParts[0] = QString::fromLatin1(base64UrlEncode(R"({"alg":"PS256"})"));
        QVERIFY(parseJwt(psParts.join(u'.'), pub).output.contains(u"签名校验（PS256）：无法校验，"_s + QStringView(kSupportedJwsAlgorithms).toString()));
        // An ES signature of the wrong length is a mismatch, not a crash.
        const JwtGenerated es = generateJwt(u"{\"alg\":\"ES256\"}"_s, u"{}"_s, m_keys.value(u"p256"_s));
        QCOMPARE(es.token.section(u'.', 2).size(), 86);  // 64 bytes
        QCOMPARE(parseJwt(es.token.section(u'.', 0, 1) + u".AAAA"_s, m_keys.value(u"p256-pub"_s)).signatureValid,
                 std::optional<bool>(false));
    }
};

QTEST_GUILESS_MAIN(TestItToolJwtKeys)
#include "test_it_tool_jwt_keys.moc"
