#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml_scanner.h"
#include "features/passwords/kdbx/kdbx_test_support.h"

#include "core/crypto/secure_random.h"

#include <QXmlStreamReader>
#include <QtTest>

using namespace vantory;
using namespace vantory::kdbx;
using namespace vantory::kdbx::test;

namespace {

const QString kPassword = QStringLiteral("correct horse 电池 staple");

// Damage applied to a valid file in the error tests.
struct Damage {
    const char* name;
    std::function<QByteArray(const QByteArray&)> apply;
    ErrorCode expected;
};

QByteArray flipAt(const QByteArray& file, qsizetype offset) {
    QByteArray out = file;
    out[offset] = char(out[offset] ^ 0x20);
    return out;
}

ErrorCode errorOf(const QByteArray& bytes, const QString& password = kPassword, const ReadLimits& limits = {}) {
    try {
        readDatabase(bytes, password, limits);
    } catch (const Error& e) {
        return e.code();
    }
    return ErrorCode::CryptoFailure;  // stands for "no error" in the comparisons below
}

// A token stream in comparable form: elements with their attributes, text (adjacent pieces
// joined, blanks outside the document element dropped), then "end" or "error". Comments,
// processing instructions and the declaration are left out.
template <class Reader, class Token>
QStringList tokensOf(Reader& reader) {
    QStringList out;
    QString text;
    int depth = 0;
    auto flushText = [&] {
        if (!text.isEmpty() && (depth > 0 || !text.trimmed().isEmpty())) out.append(QStringLiteral("text:") + text);
        text.clear();
    };
    while (!reader.atEnd()) {
        const auto token = reader.readNext();
        if (token == Token::Characters) {
            text += reader.text();
            continue;
        }
        flushText();
        if (token == Token::StartElement) {
            QString element = QStringLiteral("<") + reader.qualifiedName().toString();
            for (const auto& attribute : reader.attributes()) {
                element += u' ' + attribute.qualifiedName().toString() + QStringLiteral("=[") + attribute.value().toString() + u']';
            }
            out.append(element + u'>');
            ++depth;
        } else if (token == Token::EndElement) {
            out.append(QStringLiteral("</") + reader.qualifiedName().toString() + u'>');
            --depth;
        }
    }
    out.append(reader.hasError() ? QStringLiteral("error") : QStringLiteral("end"));
    return out;
}

}  // namespace

class TestKdbxCodec : public QObject {
    Q_OBJECT

private:
    QByteArray m_twoBlockFile;  // rich database with a 1.5 MiB attachment: two data blocks

private slots:
    void initTestCase() {
        m_twoBlockFile = writeDatabase(richDatabase(SecureRandom::bytes(1536 * 1024)), kPassword, fastOptions());
    }

    void roundTripKeepsEveryField() {
        const Database original = richDatabase();
        const Database read = readDatabase(writeDatabase(original, kPassword), kPassword);
        QCOMPARE(read.meta.databaseName, QStringLiteral("个人 Vault"));
        QVERIFY(read.meta == original.meta);
        QVERIFY(read.root == original.root);
        QVERIFY(read.deletedObjects == original.deletedObjects);
        const Entry& entry = read.root.entries.front();
        QVERIFY(entry.findString(fields::kPassword)->isProtected);
        QVERIFY(!entry.findString(fields::kTitle)->isProtected);
        QCOMPARE(entry.history.size(), std::size_t(2));
        QCOMPARE(entry.history.front().string(fields::kPassword), QStringLiteral("oldest"));
        QCOMPARE(entry.customData.find(QStringLiteral("orvane.updatedAt"))->lastModified, at(2024, 5, 4, 2, 20, 7));
        QCOMPARE(read.format.majorVersion, 4);
        QCOMPARE(read.format.minorVersion, 1);
        QCOMPARE(read.format.innerStream, InnerStreamKind::ChaCha20);
    }

    void writerUsesTheVaultConfiguration() {
        const Database db = Database::createVault(QStringLiteral("v"), QDateTime::currentDateTimeUtc());
        const QByteArray first = writeDatabase(db, kPassword);
        const QByteArray second = writeDatabase(db, kPassword);
        QCOMPARE(first.left(12).toHex(), QByteArray("03d9a29a67fb4bb501000400"));
        const RawHeader header = parseHeader4(first);
        QCOMPARE(field(header, detail::kCipherId), detail::cipherAes256());
        QCOMPARE(field(header, detail::kCompressionFlags).toHex(), QByteArray("01000000"));
        const auto kdf = detail::parseVariantDictionary(field(header, detail::kKdfParameters));
        QCOMPARE(kdf.value(QStringLiteral("$UUID")).value, detail::kdfArgon2d());
        QCOMPARE(kdf.value(QStringLiteral("S")).value.size(), 32);
        QCOMPARE(kdf.value(QStringLiteral("P")).type, detail::VariantType::UInt32);
        QCOMPARE(kdf.value(QStringLiteral("P")).value.toHex(), QByteArray("01000000"));
        QCOMPARE(kdf.value(QStringLiteral("I")).type, detail::VariantType::UInt64);
        QCOMPARE(kdf.value(QStringLiteral("I")).value.toHex(), QByteArray("0200000000000000"));
        QCOMPARE(kdf.value(QStringLiteral("M")).type, detail::VariantType::UInt64);
        QCOMPARE(kdf.value(QStringLiteral("M")).value.toHex(), QByteArray("0000100000000000"));
        QCOMPARE(kdf.value(QStringLiteral("V")).value.toHex(), QByteArray("13000000"));

        // Fresh master seed, IV and salt on every save.
        const RawHeader again = parseHeader4(second);
        QVERIFY(field(header, detail::kMasterSeed) != field(again, detail::kMasterSeed));
        QVERIFY(field(header, detail::kEncryptionIv) != field(again, detail::kEncryptionIv));
        QVERIFY(detail::parseVariantDictionary(field(again, detail::kKdfParameters)).value(QStringLiteral("S")).value
                != kdf.value(QStringLiteral("S")).value);
        const Database read = readDatabase(first, kPassword);
        QCOMPARE(read.format.kdf.kind, KdfKind::Argon2d);
        QVERIFY(read.format.gzip);
        QCOMPARE(read.format.cipher, Cipher::Aes256);
    }

    void vaultLayout() {
        const QDateTime now = at(2024, 2, 3, 4, 5, 6);
        Database db = Database::createVault(QStringLiteral("Team"), now);
        QCOMPARE(db.root.name, QStringLiteral("Team"));
        QCOMPARE(db.root.iconId, 49);
        QCOMPARE(db.meta.lastSelectedGroup, db.root.uuid);
        QCOMPARE(db.meta.lastTopVisibleGroup, db.root.uuid);
        QCOMPARE(db.meta.historyMaxItems, 10);
        QCOMPARE(db.meta.historyMaxSize, std::int64_t(6291456));
        const Group* bin = db.recycleBin();
        QVERIFY(bin != nullptr);
        QCOMPARE(bin->name, QStringLiteral("Recycle Bin"));
        QCOMPARE(bin->iconId, 43);
        QCOMPARE(bin->enableAutoType, std::optional<bool>(false));
        QCOMPARE(bin->enableSearching, std::optional<bool>(false));
        QCOMPARE(db.root.groups.size(), std::size_t(1));

        // A bin named by the metadata but missing is made again on request.
        db.root.groups.clear();
        QVERIFY(db.recycleBin() == nullptr);
        Group& made = db.ensureRecycleBin(now);
        QCOMPARE(db.meta.recycleBinUuid, made.uuid);
        QVERIFY(db.usedUuids().contains(made.uuid));
    }

    void entriesAreVisitedDepthFirstWithoutTheBin() {
        const Database db = richDatabase();
        QStringList seen;
        db.forEachEntry([&](const Entry& entry, const QStringList& path) {
            seen.append(path.join(u'/') + u'|' + entry.string(fields::kTitle));
        }, true);
        QCOMPARE(seen, (QStringList{"|Root entry", "Work 工作|Mail", "Work 工作/Deep|Inner"}));
        int all = 0;
        db.forEachEntry([&](const Entry&, const QStringList&) { ++all; }, false);
        QCOMPARE(all, 4);
    }

    void damagedFilesGiveTheirOwnError_data() {
        QTest::addColumn<int>("index");
        for (int i = 0; i < int(damages().size()); ++i) {
            QTest::newRow(damages()[std::size_t(i)].name) << i;
        }
    }

    void damagedFilesGiveTheirOwnError() {
        QFETCH(int, index);
        const Damage& damage = damages()[std::size_t(index)];
        const QByteArray damaged = damage.apply(m_twoBlockFile);
        try {
            readDatabase(damaged, kPassword);
            QFAIL("the damaged file opened");
        } catch (const Error& e) {
            QVERIFY2(e.code() == damage.expected, qPrintable(QStringLiteral("%1: %2").arg(QLatin1String(errorCodeName(e.code())), e.message())));
            QVERIFY(!e.message().isEmpty());
        }
    }

    void wrongPasswordIsNamed() {
        try {
            readDatabase(m_twoBlockFile, QStringLiteral("not it"));
            QFAIL("opened with a wrong password");
        } catch (const Error& e) {
            QCOMPARE(e.code(), ErrorCode::WrongPassword);
            QVERIFY(e.message().contains(QStringLiteral("password is wrong")));
        }
        QCOMPARE(errorOf(m_twoBlockFile, QString()), ErrorCode::WrongPassword);
    }

    void kdfParametersAreCapped() {
        const Database db = Database::createVault(QStringLiteral("v"), QDateTime::currentDateTimeUtc());
        const QByteArray argon = writeDatabase(db, kPassword);
        ReadLimits tight;
        tight.maxArgon2MemoryBytes = 512 * 1024;
        QCOMPARE(errorOf(argon, kPassword, tight), ErrorCode::KdfLimitExceeded);
        tight = {};
        tight.maxArgon2Iterations = 1;
        QCOMPARE(errorOf(argon, kPassword, tight), ErrorCode::KdfLimitExceeded);
        tight = {};
        tight.maxAesKdfRounds = 99;
        QCOMPARE(errorOf(writeDatabase(db, kPassword, fastOptions()), kPassword, tight), ErrorCode::KdfLimitExceeded);
        // The default caps refuse a hostile 2^40-byte memory request before allocating anything.
        const QByteArray hostile = withHeader(argon, [](auto& fields) {
            for (auto& [id, data] : fields) {
                if (id == detail::kKdfParameters) {
                    QByteArray huge;
                    detail::appendLe64(huge, std::uint64_t(1) << 40);
                    data = detail::serializeVariantDictionary({{"$UUID", {detail::VariantType::ByteArray, detail::kdfArgon2d()}},
                                                               {"S", {detail::VariantType::ByteArray, QByteArray(32, 'x')}},
                                                               {"P", {detail::VariantType::UInt32, QByteArray("\x01\0\0\0", 4)}},
                                                               {"M", {detail::VariantType::UInt64, huge}},
                                                               {"I", {detail::VariantType::UInt64, QByteArray("\x02\0\0\0\0\0\0\0", 8)}},
                                                               {"V", {detail::VariantType::UInt32, QByteArray("\x13\0\0\0", 4)}}});
                }
            }
        });
        QCOMPARE(errorOf(hostile), ErrorCode::KdfLimitExceeded);
    }

    // KeePassXC's 2 s setting writes about 111 M rounds; the cap is the time they would take.
    void aesKdfIsCappedByTimeNotByRounds() {
        const KdfParameters keepassxc = KdfParameters::aesKdf(111'000'000);
        detail::checkKdfLimits(keepassxc, ReadLimits{});
        ReadLimits impatient;
        impatient.maxAesKdfSeconds = 0.001;
        try {
            detail::checkKdfLimits(keepassxc, impatient);
            QFAIL("the time cap was not applied");
        } catch (const Error& e) {
            QCOMPARE(e.code(), ErrorCode::KdfLimitExceeded);
        }
        // Opening a file, the derivation's own first rounds tell the time.
        WriteOptions options;
        options.kdf = KdfParameters::aesKdf(200'000);
        const QByteArray file = writeDatabase(Database::createVault(QStringLiteral("v"), QDateTime::currentDateTimeUtc()), kPassword, options);
        QCOMPARE(errorOf(file, kPassword, impatient), ErrorCode::KdfLimitExceeded);
        QCOMPARE(readDatabase(file, kPassword).meta.databaseName, QStringLiteral("v"));
    }

    void carriageReturnsInPlainFieldsSurviveASave() {
        Database db = Database::createVault(QStringLiteral("v\rname"), QDateTime::currentDateTimeUtc());
        Entry entry = Entry::create(Database::randomUuid(db.usedUuids()), QDateTime::currentDateTimeUtc());
        entry.setString(fields::kNotes, QStringLiteral("a\r\nb\rc\r"));
        entry.setString(fields::kTitle, QStringLiteral("\rt"));
        db.root.entries.push_back(entry);
        const Database read = readDatabase(writeDatabase(db, kPassword, fastOptions()), kPassword);
        QCOMPARE(read.root.entries.front().string(fields::kNotes), QStringLiteral("a\r\nb\rc\r"));
        QCOMPARE(read.root.entries.front().string(fields::kTitle), QStringLiteral("\rt"));
        QCOMPARE(read.meta.databaseName, QStringLiteral("v\rname"));
    }

    // KeePass 2.x marks an empty attachment compressed in format 3 without any gzip data.
    void emptyCompressedAttachmentOfFormat3Opens() {
        const QByteArray xml = "<KeePassFile><Meta><Binaries><Binary ID=\"0\" Compressed=\"True\"></Binary></Binaries></Meta>"
                               "<Root><Group><Entry><Binary><Key>empty.txt</Key><Value Ref=\"0\"/></Binary></Entry>"
                               "</Group></Root></KeePassFile>";
        detail::InnerStream stream(InnerStreamKind::Salsa20, QByteArray(64, 'k'));
        Database db;
        detail::readXml(xml, 3, stream, {}, db, 128, 1 << 20);
        QCOMPARE(db.root.entries.front().attachments.size(), 1);
        QCOMPARE(db.root.entries.front().attachments.front().name, QStringLiteral("empty.txt"));
        QVERIFY(db.root.entries.front().attachments.front().data.isEmpty());
    }

    // The document scanner reads what QXmlStreamReader reads, token by token, and refuses what
    // it refuses.
    void scannerReadsWhatQtReads_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::addColumn<bool>("wellFormed");
        QTest::newRow("declaration, attributes, entities, empty elements")
            << QByteArray("<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>\n<a x=\"1\" y='2' >\n\t<b>t&amp;&lt;&gt;&quot;&apos;</b><c/><d></d><e z=\"&amp;&#65;\" /></a>\n") << true;
        QTest::newRow("character references") << QByteArray("<a>&#65;&#x42;&#x4e2d;&#128512;</a>") << true;
        QTest::newRow("cdata") << QByteArray("<a>x<![CDATA[<&>\r\n]]>y</a>") << true;
        QTest::newRow("line ends in text") << QByteArray("<a>l1\r\nl2\rl3\n</a>") << true;
        QTest::newRow("blanks in an attribute") << QByteArray("<a v=\"a\tb\nc\r\nd&#10;e&#9;\"/>") << true;
        QTest::newRow("comments and instructions") << QByteArray("<!-- c --><?pi x?><a><!--x-->t<?pi data?>u</a><!-- after -->\n") << true;
        QTest::newRow("utf-8 and byte order mark") << QByteArray("\xEF\xBB\xBF<a n=\"\xE5\x90\x8D\">\xE4\xB8\xAD \xC3\xBC \xF0\x9F\x98\x80</a>") << true;
        QTest::newRow("names with digits, dots, dashes") << QByteArray("<a.b-c_1><_x:y/></a.b-c_1>") << true;
        QTest::newRow("mismatched tags") << QByteArray("<a><b></a></b>") << false;
        QTest::newRow("not closed") << QByteArray("<a><b>") << false;
        QTest::newRow("two document elements") << QByteArray("<a/><b/>") << false;
        QTest::newRow("text after the document") << QByteArray("<a/>x") << false;
        QTest::newRow("text before the document") << QByteArray("x<a/>") << false;
        QTest::newRow("undeclared entity") << QByteArray("<a>&x;</a>") << false;
        QTest::newRow("lone ampersand") << QByteArray("<a>a & b</a>") << false;
        QTest::newRow("reference to NUL") << QByteArray("<a>&#0;</a>") << false;
        QTest::newRow("control character") << QByteArray("<a>\x01</a>") << false;
        QTest::newRow("broken utf-8") << QByteArray("<a>\xC3(</a>") << false;
        QTest::newRow("overlong utf-8") << QByteArray("<a>\xC0\xAF</a>") << false;
        QTest::newRow("encoded surrogate") << QByteArray("<a>\xED\xA0\x80</a>") << false;
        QTest::newRow("lt in an attribute") << QByteArray("<a v=\"<\"/>") << false;
        QTest::newRow("attribute twice") << QByteArray("<a v=\"1\" v=\"2\"/>") << false;
        QTest::newRow("unquoted attribute") << QByteArray("<a v=1/>") << false;
        QTest::newRow("attributes without a blank between") << QByteArray("<a v=\"1\"w=\"2\"/>") << false;
        QTest::newRow("declaration not at the start") << QByteArray("<a/><?xml version=\"1.0\"?>") << false;
        QTest::newRow("empty document") << QByteArray("") << false;
        QTest::newRow("comment not closed") << QByteArray("<a><!-- x</a>") << false;
        QTest::newRow("end tag with blanks") << QByteArray("<a></a >") << true;
        QTest::newRow("element starting with a digit") << QByteArray("<a><1/></a>") << false;
    }

    void scannerReadsWhatQtReads() {
        QFETCH(QByteArray, xml);
        QFETCH(bool, wellFormed);
        QXmlStreamReader qt(xml);
        qt.setNamespaceProcessing(false);
        detail::XmlScanner ours(xml);
        const QStringList expected = tokensOf<QXmlStreamReader, QXmlStreamReader>(qt);
        const QStringList actual = tokensOf<detail::XmlScanner, detail::XmlScanner>(ours);
        QCOMPARE(expected.last(), wellFormed ? QStringLiteral("end") : QStringLiteral("error"));
        if (!wellFormed) {
            QCOMPARE(actual.last(), QStringLiteral("error"));
        } else {
            QCOMPARE(actual, expected);
        }
    }

    void hostileDocumentsAreRefused_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("dtd with entity") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE KeePassFile [<!ENTITY x \"boom\">]>"
            "<KeePassFile><Root><Group><Name>&x;</Name></Group></Root></KeePassFile>");
        QTest::newRow("external entity") << QByteArray(
            "<?xml version=\"1.0\"?><!DOCTYPE KeePassFile [<!ENTITY x SYSTEM \"file:///etc/passwd\">]>"
            "<KeePassFile><Root><Group><Name>&x;</Name></Group></Root></KeePassFile>");
        QTest::newRow("undeclared entity") << QByteArray("<KeePassFile><Root><Group><Name>&x;</Name></Group></Root></KeePassFile>");
        QTest::newRow("not closed") << QByteArray("<KeePassFile><Root><Group><Name>a</Name>");
        QTest::newRow("no root group") << QByteArray("<KeePassFile><Meta/><Root/></KeePassFile>");
        QTest::newRow("other document") << QByteArray("<html><body/></html>");
        QTest::newRow("bad uuid") << QByteArray("<KeePassFile><Root><Group><UUID>!!</UUID></Group></Root></KeePassFile>");
        QTest::newRow("bad number") << QByteArray("<KeePassFile><Root><Group><IconID>x</IconID></Group></Root></KeePassFile>");
        QTest::newRow("end tag longer than its start") << QByteArray("<KeePassFile><Root><Group><UUID></UUIDx></Group></Root></KeePassFile>");
        QTest::newRow("end tag of another element") << QByteArray("<KeePassFile><Root><Group><Name>a</Nam></Group></Root></KeePassFile>");
        QTest::newRow("value cut at the end") << QByteArray("<KeePassFile><Root><Group><Name>a</Na");
        QTest::newRow("dangling attachment") << QByteArray(
            "<KeePassFile><Root><Group><Entry><Binary><Key>a</Key><Value Ref=\"3\"/></Binary></Entry></Group></Root></KeePassFile>");
        QByteArray deep = "<KeePassFile><Root>";
        for (int i = 0; i < 200; ++i) deep += "<Group>";
        for (int i = 0; i < 200; ++i) deep += "</Group>";
        QTest::newRow("nested too deep") << (deep + "</Root></KeePassFile>");
    }

    void hostileDocumentsAreRefused() {
        QFETCH(QByteArray, xml);
        detail::InnerStream stream(InnerStreamKind::ChaCha20, QByteArray(64, 'k'));
        Database db;
        try {
            detail::readXml(xml, 4, stream, {}, db, 128, 1 << 20);
            QFAIL("the document was accepted");
        } catch (const Error& e) {
            QCOMPARE(e.code(), ErrorCode::InvalidXml);
        }
    }

    // Elements the model has no field for (another program's data, custom icons) keep the
    // stream in step when read and come back unchanged, protected values still protected,
    // from a save.
    void unknownElementsSurviveASaveWithTheStreamInStep() {
        // Mask two values in document order; the first sits in an element the model does not know.
        const QByteArray key(64, 'k');
        detail::InnerStream writer(InnerStreamKind::Salsa20, key);
        QByteArray first("skipped secret");
        QByteArray second("kept secret");
        writer.apply(reinterpret_cast<unsigned char*>(first.data()), std::size_t(first.size()));
        writer.apply(reinterpret_cast<unsigned char*>(second.data()), std::size_t(second.size()));
        const QByteArray xml = "<KeePassFile><Meta><CustomIcons><Icon><UUID>AAECAwQFBgcICQoLDA0ODw==</UUID><Data>iVBO</Data>"
                               "</Icon></CustomIcons></Meta><Root><Group><UUID>AQIDBAUGBwgJCgsMDQ4PEA==</UUID><Plugin a=\"1\">x</Plugin>"
                               "<Entry><FutureThing><Value Protected=\"True\">" + first.toBase64()
                               + "</Value></FutureThing><String><Key>Password</Key><Value Protected=\"True\">" + second.toBase64()
                               + "</Value></String></Entry></Group></Root></KeePassFile>";
        detail::InnerStream reader(InnerStreamKind::Salsa20, key);
        Database db;
        detail::readXml(xml, 3, reader, {}, db, 128, 1 << 20);
        QCOMPARE(db.root.entries.front().string(fields::kPassword), QStringLiteral("kept secret"));
        QCOMPARE(db.root.entries.front().unknown.size(), 1);
        QCOMPARE(db.root.entries.front().unknown.front().children.front().protectedValue, QByteArray("skipped secret"));

        const QByteArray saved = writeDatabase(db, QStringLiteral("pw"), fastOptions());
        const Database back = readDatabase(saved, QStringLiteral("pw"));
        QCOMPARE(back.meta.unknown, db.meta.unknown);
        QCOMPARE(back.meta.unknown.front().name, QStringLiteral("CustomIcons"));
        QCOMPARE(back.root.unknown, db.root.unknown);
        QCOMPARE(back.root.entries.front(), db.root.entries.front());
    }

    // The digests, HMAC, AES-256-CBC decryption and ChaCha20 inner stream an open runs give
    // the published answers and what the crypto library's own ciphers give.
    void cryptoPrimitivesMatchTheReference() {
        const auto hex = [](const char* text) { return QByteArray::fromHex(text); };
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(detail::sha512Of({QByteArrayView("abc")}).data()), 64),
                 hex("ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a2192992a274fc1a836ba3c23a3feebbd"
                     "454d4423643ce80e2a9ac94fa54ca49f"));
        // RFC 4231, cases 2 and 6 (a key longer than the block).
        QCOMPARE(detail::hmacSha256("Jefe", {QByteArrayView("what do ya want "), QByteArrayView("for nothing?")}),
                 hex("5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843"));
        QCOMPARE(detail::hmacSha256(QByteArray(131, '\xaa'), {QByteArrayView("Test Using Larger Than Block-Size Key - Hash Key First")}),
                 hex("60e431591ee0b67f0d8a26aacbf5b77f8e0bc6213728c5140546040f0ee37f54"));

        // NIST SP 800-38A, F.2.6 (CBC-AES256 decryption).
        const QByteArray nistKey = hex("603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4");
        const SecureBytes key(nistKey.begin(), nistKey.end());
        const QByteArray iv = hex("000102030405060708090a0b0c0d0e0f");
        const SecureBytes plain = detail::aes256CbcDecryptNoPadding(
            key, iv, hex("f58c4c04d6e5f1ba779eabfb5f7bfbd69cfc4e967edb808d679f777bc6702c7d39f23369a9d9bacfa530e26304231461"
                         "b2eb05e2c39be9fcda6c19078c6a9d1b"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(plain.data()), qsizetype(plain.size())),
                 hex("6bc1bee22e409f96e93d7e117393172aae2d8a571e03ac9c9eb76fac45af8e5130c81c46a35ce411e5fbc1191a0a52ef"
                     "f69f2445df4f9b17ad2b417be66c3710"));
        // Every count of blocks around the four decrypted at once, against the library's encryption.
        for (const int size : {0, 15, 16, 47, 48, 63, 64, 65, 100, 4099}) {
            const QByteArray message = SecureRandom::bytes(size);
            SecureBytes decrypted = detail::aes256CbcDecryptNoPadding(key, iv, detail::aes256CbcEncrypt(key, iv, message));
            QVERIFY(detail::stripPkcs7(decrypted));
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(decrypted.data()), qsizetype(decrypted.size())), message);
        }

        // The inner stream: ChaCha20 keyed by SHA-512 of the stream key, consumed in pieces.
        const QByteArray streamKey = SecureRandom::bytes(64);
        const SecureBytes h = detail::sha512Of({streamKey});
        const SecureBytes chachaKey(h.begin(), h.begin() + 32);
        const QByteArray nonce(reinterpret_cast<const char*>(h.data() + 32), 12);
        const SecureBytes expected = detail::chacha20(chachaKey, nonce, QByteArray(700, '\0'));
        detail::InnerStream stream(InnerStreamKind::ChaCha20, streamKey);
        QByteArray masked(700, '\0');
        int at = 0;
        for (const int piece : {1, 63, 64, 0, 100, 72, 400}) {
            stream.apply(reinterpret_cast<unsigned char*>(masked.data() + at), std::size_t(piece));
            at += piece;
        }
        QCOMPARE(masked, QByteArray(reinterpret_cast<const char*>(expected.data()), 700));
    }

    void compressionBombIsStopped() {
        const QByteArray zeros(8 << 20, '\0');
        const QByteArray packed = detail::gzip(zeros);
        QVERIFY(packed.size() < 64 * 1024);
        try {
            detail::gunzip(packed, 1 << 20);
            QFAIL("unbounded decompression");
        } catch (const Error& e) {
            QCOMPARE(e.code(), ErrorCode::TooLarge);
        }
        QCOMPARE(detail::gunzip(packed, 8 << 20).size(), std::size_t(8 << 20));
    }

    // Values are read the same however the document spells them: straight text, blanks around
    // them, references, comments, CDATA, line ends, blanks in the end tag.
    void valuesReadTheSameHoweverSpelled_data() {
        QTest::addColumn<QString>("spelling");
        for (const char* spelling : {"blanks", "line ends", "no-break spaces", "reference", "comment", "cdata", "end tag blank", "empty elements"}) {
            QTest::newRow(spelling) << QString::fromLatin1(spelling);
        }
    }

    void valuesReadTheSameHoweverSpelled() {
        QFETCH(QString, spelling);
        const QString uuid = uuidToBase64(QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")));
        const QString time = detail::encodeTime(at(2024, 5, 4, 2, 20, 7));
        // trimmed: the reader takes the blanks around the value away.
        auto spell = [&](const QString& value, bool trimmed) {
            if (spelling == u"blanks") return trimmed ? QStringLiteral(" \n\t") + value + QStringLiteral("\t\n ") : value;
            if (spelling == u"line ends") return trimmed ? QStringLiteral("\r\n") + value + QStringLiteral("\r\n") : value;
            if (spelling == u"no-break spaces") return trimmed ? QStringLiteral("\u00a0") + value + QStringLiteral("\u3000") : value;
            if (spelling == u"reference") return QStringLiteral("&#%1;").arg(value.front().unicode()) + value.mid(1);
            if (spelling == u"comment") return value.left(1) + QStringLiteral("<!-- c -->") + value.mid(1);
            if (spelling == u"cdata") return QStringLiteral("<![CDATA[") + value + QStringLiteral("]]>");
            return value;
        };
        auto document = [&](auto spelled) {
            QString xml = QStringLiteral(
                "<KeePassFile><Root><Group><UUID>%1</UUID><Name>Root</Name><IconID>%2</IconID><Times><CreationTime>%3</CreationTime>"
                "<UsageCount>%4</UsageCount></Times><IsExpanded>%5</IsExpanded><EnableSearching>%6</EnableSearching><Entry><UUID>%1</UUID>"
                "<String><Key>%7</Key><Value>%8</Value></String><CustomData><Item><Key>%9</Key><Value>%8</Value>"
                "<LastModificationTime>%3</LastModificationTime></Item></CustomData></Entry></Group></Root></KeePassFile>")
                              .arg(spelled(uuid, true), spelled(QStringLiteral("17"), true), spelled(time, true), spelled(QStringLiteral("-0"), true),
                                   spelled(QStringLiteral("False"), true), spelled(QStringLiteral("1"), true), spelled(QStringLiteral("Title"), false),
                                   spelled(QStringLiteral("Service 服务 <&>"), false), spelled(QStringLiteral("orvane.favorite"), false));
            return xml;
        };
        auto read = [](QString xml) {
            detail::InnerStream stream(InnerStreamKind::ChaCha20, QByteArray(64, 'k'));
            Database db;
            detail::readXml(xml.toUtf8(), 4, stream, {}, db, 128, 1 << 20);
            return db;
        };
        QString plainXml = document([](const QString& v, bool) { return v; });
        // "<&>" has to be escaped in any spelling.
        plainXml.replace(QStringLiteral("<&>"), QStringLiteral("&lt;&amp;&gt;"));
        const Database plain = read(plainXml);
        const Group& group = plain.root;
        QCOMPARE(group.uuid, QUuid::fromString(QStringLiteral("{0f1e2d3c-4b5a-6978-8796-a5b4c3d2e1f0}")));
        QCOMPARE(group.iconId, 17);
        QCOMPARE(group.times.creation, at(2024, 5, 4, 2, 20, 7));
        QCOMPARE(group.isExpanded, false);
        QCOMPARE(group.enableSearching, std::optional<bool>(true));
        QCOMPARE(group.entries.front().string(fields::kTitle), QStringLiteral("Service 服务 <&>"));
        QCOMPARE(group.entries.front().customData.value(QStringLiteral("orvane.favorite")), std::optional<QString>(QStringLiteral("Service 服务 <&>")));
        QCOMPARE(group.entries.front().customData.items.front().lastModified, at(2024, 5, 4, 2, 20, 7));

        if (spelling == u"empty elements") {
            // <X/> and <X></X> are both an absent value.
            QString empty = plainXml;
            empty.replace(QStringLiteral("<IconID>17</IconID>"), QStringLiteral("<IconID/>"));
            empty.replace(QStringLiteral("<CreationTime>") + time + QStringLiteral("</CreationTime>"), QStringLiteral("<CreationTime></CreationTime>"));
            empty.replace(QStringLiteral("<IsExpanded>False</IsExpanded>"), QStringLiteral("<IsExpanded/>"));
            const Database read1 = read(empty);
            QCOMPARE(read1.root.iconId, 48);
            QVERIFY(!read1.root.times.creation.isValid());
            QCOMPARE(read1.root.isExpanded, true);
            return;
        }
        QString spelled = document(spell);
        if (spelling != u"cdata") {
            spelled.replace(QStringLiteral("<&>"), QStringLiteral("&lt;&amp;&gt;"));
        }
        if (spelling == u"end tag blank") {
            spelled.replace(QRegularExpression(QStringLiteral("</(\\w+)>")), QStringLiteral("</\\1 >"));
        }
        const Database other = read(spelled);
        QCOMPARE(other.root, plain.root);
    }

    void timesAndTags_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QDateTime>("time");
        QTest::newRow("binary form") << detail::encodeTime(at(2024, 5, 4, 2, 20, 7)) << at(2024, 5, 4, 2, 20, 7);
        QTest::newRow("iso form") << QStringLiteral("2024-05-04T02:20:07Z") << at(2024, 5, 4, 2, 20, 7);
        QTest::newRow("year one") << detail::encodeTime(at(1, 1, 1)) << at(1, 1, 1);
        QTest::newRow("garbage") << QStringLiteral("yesterday") << QDateTime();
    }

    void timesAndTags() {
        QFETCH(QString, text);
        QFETCH(QDateTime, time);
        QCOMPARE(detail::decodeTime(text), time);
        QCOMPARE(splitTags(QStringLiteral(" a ; b,c :: d ;")), (QStringList{"a", "b", "c", "d"}));
        QCOMPARE(splitTags(QStringLiteral("\tnew york ;\u00a0 café\u00a0,, ")), (QStringList{"new york", "café"}));
        QCOMPARE(splitTags(QString()), QStringList());
        QCOMPARE(joinTags({QStringLiteral("a"), QStringLiteral("b")}), QStringLiteral("a;b"));
    }

private:
    static const std::vector<Damage>& damages() {
        static const std::vector<Damage> list = [] {
            std::vector<Damage> d;
            // Offsets into the two-block file: header, hash (32), HMAC (32), then blocks of
            // HMAC (32), size (4) and data.
            auto headerEnd = [](const QByteArray& f) { return parseHeader4(f).end; };
            auto block1 = [=](const QByteArray& f) { return headerEnd(f) + 64 + 36 + 1024 * 1024; };
            d.push_back({"not a database", [](const QByteArray&) { return QByteArray("PK\x03\x04 this is a zip file"); }, ErrorCode::NotKdbx});
            d.push_back({"empty", [](const QByteArray&) { return QByteArray(); }, ErrorCode::NotKdbx});
            d.push_back({"keepass 1", [](const QByteArray& f) { QByteArray o = f; o[4] = char(0x65); return o; }, ErrorCode::UnsupportedVersion});
            d.push_back({"version 5", [](const QByteArray& f) { QByteArray o = f; o[10] = 5; return o; }, ErrorCode::UnsupportedVersion});
            d.push_back({"cut in signature", [](const QByteArray& f) { return f.left(6); }, ErrorCode::Truncated});
            d.push_back({"cut in header", [=](const QByteArray& f) { return f.left(headerEnd(f) - 10); }, ErrorCode::Truncated});
            d.push_back({"cut in header hmac", [=](const QByteArray& f) { return f.left(headerEnd(f) + 40); }, ErrorCode::Truncated});
            d.push_back({"cut in block 0", [=](const QByteArray& f) { return f.left(headerEnd(f) + 64 + 500); }, ErrorCode::Truncated});
            d.push_back({"cut in block 1", [=](const QByteArray& f) { return f.left(block1(f) + 100); }, ErrorCode::Truncated});
            d.push_back({"no final block", [](const QByteArray& f) { return f.left(f.size() - 36); }, ErrorCode::Truncated});
            d.push_back({"flip in header", [=](const QByteArray& f) { return flipAt(f, 20); }, ErrorCode::HeaderCorrupted});
            d.push_back({"flip in header hash", [=](const QByteArray& f) { return flipAt(f, headerEnd(f) + 3); }, ErrorCode::HeaderCorrupted});
            d.push_back({"flip in header hmac", [=](const QByteArray& f) { return flipAt(f, headerEnd(f) + 40); }, ErrorCode::HeaderCorrupted});
            d.push_back({"flip in block 0 hmac", [=](const QByteArray& f) { return flipAt(f, headerEnd(f) + 64 + 5); }, ErrorCode::CorruptBlock});
            d.push_back({"flip in block 0 data", [=](const QByteArray& f) { return flipAt(f, headerEnd(f) + 64 + 36 + 777); }, ErrorCode::CorruptBlock});
            d.push_back({"flip in block 1 data", [=](const QByteArray& f) { return flipAt(f, block1(f) + 36 + 5); }, ErrorCode::CorruptBlock});
            d.push_back({"flip in final block", [](const QByteArray& f) { return flipAt(f, f.size() - 20); }, ErrorCode::CorruptBlock});
            d.push_back({"twofish", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) { for (auto& [id, data] : fields) if (id == detail::kCipherId) data = detail::cipherTwofish(); });
            }, ErrorCode::Unsupported});
            d.push_back({"unknown kdf", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) {
                    for (auto& [id, data] : fields)
                        if (id == detail::kKdfParameters)
                            data = detail::serializeVariantDictionary({{"$UUID", {detail::VariantType::ByteArray, QByteArray(16, '\x42')}}});
                });
            }, ErrorCode::Unsupported});
            d.push_back({"no master seed", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) { fields.removeIf([](const auto& p) { return p.first == detail::kMasterSeed; }); });
            }, ErrorCode::BadHeader});
            d.push_back({"short iv", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) { for (auto& [id, data] : fields) if (id == detail::kEncryptionIv) data.chop(1); });
            }, ErrorCode::BadHeader});
            d.push_back({"unknown compression", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) { for (auto& [id, data] : fields) if (id == detail::kCompressionFlags) data[0] = 7; });
            }, ErrorCode::BadHeader});
            d.push_back({"cut kdf dictionary", [](const QByteArray& f) {
                return withHeader(f, [](auto& fields) { for (auto& [id, data] : fields) if (id == detail::kKdfParameters) data.chop(5); });
            }, ErrorCode::BadHeader});
            return d;
        }();
        return list;
    }
};

QTEST_GUILESS_MAIN(TestKdbxCodec)
#include "test_kdbx_codec.moc"
