/*
 * Checks the digest, HMAC, bcrypt, random and secret-wiping helpers against known answers and
 * stated limits. Qt Test pairs a slot with the one of the same name plus _data: the _data slot
 * fills a table, then the test slot runs once per row and fetches its columns by name, so names
 * and types must agree in both. Slots without a table run once and build their own input. The
 * slots share no state, so their order does not matter.
 */
#include "core/crypto/bcrypt.h"
#include "core/crypto/digest.h"
#include "core/crypto/secure_memory.h"
#include "core/crypto/secure_random.h"

#include <QRegularExpression>
#include <QtTest>

using namespace vantory;

class TestCryptoHelpers : public QObject {
    Q_OBJECT

private slots:
    // The algorithm travels as an int and digests() casts it back, so a row must wrap the enum in
    // int(...): a value streamed with a type other than its column's trips an assertion. Plain
    // literals become QString through Qt Test's own overload.
    void digests_data() {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QString>("hex");
        QTest::newRow("md5 abc") << int(DigestAlgorithm::Md5) << QByteArray("abc") << "900150983cd24fb0d6963f7d28e17f72";
        // A default-constructed QByteArray is null as well as empty, and must still give the
        // digest of zero bytes.
        QTest::newRow("md5 empty") << int(DigestAlgorithm::Md5) << QByteArray() << "d41d8cd98f00b204e9800998ecf8427e";
        QTest::newRow("sha1 abc") << int(DigestAlgorithm::Sha1) << QByteArray("abc") << "a9993e364706816aba3e25717850c26c9cd0d89d";
        QTest::newRow("sha256 abc") << int(DigestAlgorithm::Sha256) << QByteArray("abc")
                                    << "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
        QTest::newRow("sha512 abc") << int(DigestAlgorithm::Sha512) << QByteArray("abc")
                                    << "ddaf35a193617abacc417349ae20413112e6fa4e89a97ea20a9eeee64b55d39a"
                                       "2192992a274fc1a836ba3c23a3feebbd454d4423643ce80e2a9ac94fa54ca49f";
    }

    void digests() {
        QFETCH(int, algorithm);
        QFETCH(QByteArray, input);
        QFETCH(QString, hex);
        // The comparison is exact, so the helper must return lower-case hex without separators.
        QCOMPARE(digestHex(DigestAlgorithm(algorithm), input), hex);
    }

    void hmacs_data() {
        QTest::addColumn<int>("algorithm");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QString>("hex");
        // RFC 2202 and RFC 4231, test case 2, and the empty key.
        QTest::newRow("md5") << int(DigestAlgorithm::Md5) << QByteArray("Jefe") << "750c783e6ab0b503eaa86e310a5db738";
        QTest::newRow("sha1") << int(DigestAlgorithm::Sha1) << QByteArray("Jefe") << "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79";
        QTest::newRow("sha256") << int(DigestAlgorithm::Sha256) << QByteArray("Jefe")
                                << "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843";
        QTest::newRow("sha512") << int(DigestAlgorithm::Sha512) << QByteArray("Jefe")
                                << "164b7a7bfcf819e2e395fbe73b56e0a387bd64222e831fd610270cd7ea250554"
                                   "9758bf75c05a994a6d034f65f8f0e6fdcaeab1a34d4a6b4b636e070a38bce737";
        // The expected text stays empty here because hmacs() works it out for this row.
        QTest::newRow("empty key") << int(DigestAlgorithm::Sha256) << QByteArray() << QString();
    }

    void hmacs() {
        QFETCH(int, algorithm);
        QFETCH(QByteArray, key);
        QFETCH(QString, hex);
        QByteArray data("what do ya want for nothing?");
        // An empty key marks the row whose expected value is computed. The branch always uses
        // SHA-256 and its 64-byte block, so an empty-key row for another algorithm would need its
        // own construction.
        if (key.isEmpty()) {
            // The RFC construction spelled out: with an empty key both pads are the bare constants.
            QByteArray ipad(64, 0x36), opad(64, 0x5c);
            // The inner pass hashes 64 + 28 = 92 bytes. The outer pass takes the raw 32-byte
            // result, 64 + 32 = 96 bytes; feeding it the hex text would give another MAC.
            const QByteArray inner = digest(DigestAlgorithm::Sha256, ipad + data);
            hex = QString::fromLatin1(digest(DigestAlgorithm::Sha256, opad + inner).toHex());
        }
        QCOMPARE(QString::fromLatin1(hmac(DigestAlgorithm(algorithm), key, data).toHex()), hex);
    }

    void bcryptKnownVectors_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("hash");
        // A salt is 7 characters of prefix plus 22 of salt, 29 in all, and the hash adds 31 more
        // to reach 60. These three rows differ only in the revision letter, which is carried into
        // the output and leaves the digest part unchanged.
        QTest::newRow("2a") << "U*U" << "$2a$05$CCCCCCCCCCCCCCCCCCCCC." << "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
        QTest::newRow("2b") << "U*U" << "$2b$05$CCCCCCCCCCCCCCCCCCCCC." << "$2b$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
        QTest::newRow("2y") << "U*U" << "$2y$05$CCCCCCCCCCCCCCCCCCCCC." << "$2y$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
        // A full hash is accepted as a salt: what follows the first 29 characters must not affect
        // the result. A stored hash can therefore supply the salt for checking a password.
        QTest::newRow("hash as salt") << "U*U" << "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW"
                                      << "$2a$05$CCCCCCCCCCCCCCCCCCCCC.E5YPO9kmyuRGyh0XouQYb4YMJKvyOeW";
    }

    void bcryptKnownVectors() {
        QFETCH(QString, password);
        QFETCH(QString, salt);
        QFETCH(QString, hash);
        QCOMPARE(Bcrypt::hash(password, salt), hash);
        QVERIFY(Bcrypt::verify(password, hash));
        QVERIFY(!Bcrypt::verify(password + u'x', hash));
    }

    void bcryptVaultHashes() {
        const QString salt = Bcrypt::generateSalt();
        // Called without arguments, generateSalt must give revision 2a and cost 10. The anchors
        // reject anything before or after the 22 salt characters.
        static const QRegularExpression form(QStringLiteral("^\\$2a\\$10\\$[./A-Za-z0-9]{22}$"));
        QVERIFY2(form.match(salt).hasMatch(), qPrintable(salt));
        QVERIFY(Bcrypt::generateSalt() != salt);
        // The password mixes three-byte characters with ASCII, so it also covers text that is
        // longer in UTF-8 than in characters.
        const QString hash = Bcrypt::hash(QStringLiteral("主密码 master"), salt);
        QCOMPARE(hash.size(), 60);
        // The hash repeats the salt exactly. 22 characters can hold 132 bits but a bcrypt salt has
        // 128, so the last character must not carry spare bits that would be lost if the salt were
        // encoded again.
        QVERIFY(hash.startsWith(salt));
        QVERIFY(Bcrypt::verify(QStringLiteral("主密码 master"), hash));
        QVERIFY(!Bcrypt::verify(QStringLiteral("主密码 Master"), hash));
        // The cost is padded to two digits, 4 becoming 04; the parser refuses a single digit, as
        // the "rounds" row below shows.
        QVERIFY(Bcrypt::generateSalt(QStringLiteral("$2b"), 4).startsWith(u"$2b$04$"));
    }

    void bcryptRefusals_data() {
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("salt");
        QTest::addColumn<QString>("message");
        // Valid on its own, so in the rows that use it only the password can be refused.
        const QString good = QStringLiteral("$2a$05$CCCCCCCCCCCCCCCCCCCCC.");
        QTest::newRow("73 bytes") << QString(73, u'a') << good << "Password is too long (The length should be less than or equal to 72)";
        // The limit counts UTF-8 bytes, not characters: 25 characters of three bytes each make 75,
        // over 72.
        QTest::newRow("75 utf-8 bytes") << QString(25, QChar(0x5BC6)) << good << "Password is too long (The length should be less than or equal to 72)";
        QTest::newRow("short") << "x" << "$2a$05$CCCC" << "Invalid salt length (The length should be greater than or equal to 28)";
        QTest::newRow("version") << "x" << "$3a$05$CCCCCCCCCCCCCCCCCCCCC." << "Invalid salt version";
        QTest::newRow("revision") << "x" << "$2c$05$CCCCCCCCCCCCCCCCCCCCC." << "Invalid salt revision";
        QTest::newRow("rounds") << "x" << "$2a$5$CCCCCCCCCCCCCCCCCCCCC.." << "Missing salt rounds";
        // 28 characters pass the length check, but after the 7-character prefix only 21 of the 22
        // salt characters remain, so a later check refuses it.
        QTest::newRow("28 with revision") << "x" << "$2a$05$CCCCCCCCCCCCCCCCCCCCC" << "Invalid salt";
        // Costs 3 and 32 sit just outside the accepted range on either side.
        QTest::newRow("cost 3") << "x" << "$2a$03$CCCCCCCCCCCCCCCCCCCCC." << "Invalid rounds (min: 4, max: 31)";
        QTest::newRow("cost 32") << "x" << "$2a$32$CCCCCCCCCCCCCCCCCCCCC." << "Invalid rounds (min: 4, max: 31)";
        QTest::newRow("bad characters") << "x" << "$2a$05$CCCCCCCCCCCCCCCCCCCC!!." << "Invalid salt";
    }

    void bcryptRefusals() {
        QFETCH(QString, password);
        QFETCH(QString, salt);
        QFETCH(QString, message);
        // QFAIL records the failure and returns, so a salt that is wrongly accepted does not end
        // up in the catch. Messages are compared in full, which makes their wording part of what
        // callers can rely on.
        try {
            Bcrypt::hash(password, salt);
            QFAIL("accepted");
        } catch (const BcryptError& e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
        // The other side of the length limit: exactly 72 bytes are accepted. The lowest cost keeps
        // this quick, as it runs again for each row.
        QCOMPARE(Bcrypt::hash(QString(72, u'a'), QStringLiteral("$2a$04$CCCCCCCCCCCCCCCCCCCCC.")).size(), 60);
    }

    void randomDrawsAreInRangeAndCoverIt() {
        // The bound is exclusive, so a bound of 1 leaves 0 as the only result.
        QCOMPARE(SecureRandom::uniform(1), 0u);
        QList<int> counts(6, 0);
        for (int i = 0; i < 6000; ++i) {
            const auto draw = SecureRandom::uniform(6);
            QVERIFY(draw < 6);
            ++counts[int(draw)];
        }
        for (int count : counts) {
            // Each value is expected 1000 times with a standard deviation of about 29, so the 200
            // allowed either way is nearly seven deviations. A fair generator practically never
            // fails this, while a missing or strongly favoured value does.
            QVERIFY2(count > 800 && count < 1200, qPrintable(QString::number(count)));
        }
        // Just above 2^63, so the bound does not fit a signed 64-bit integer. Raw 64-bit draws
        // would exceed it almost half the time, so 100 results in range show that they are really
        // limited.
        const std::uint64_t big = (std::uint64_t(1) << 63) + 12345;
        for (int i = 0; i < 100; ++i) {
            QVERIFY(SecureRandom::uniform64(big) < big);
        }
        QVERIFY(SecureRandom::bytes(32) != SecureRandom::bytes(32));
        QCOMPARE(SecureRandom::bytes(0).size(), 0);
        // No number lies below zero, so a zero bound has no valid answer and must throw.
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, SecureRandom::uniform(0));
    }

    void secretHandling() {
        QVERIFY(constantTimeEquals("abc", "abc"));
        QVERIFY(!constantTimeEquals("abc", "abd"));
        // A shared prefix is not enough; different lengths compare unequal.
        QVERIFY(!constantTimeEquals("abc", "abcd"));
        QVERIFY(constantTimeEquals({}, {}));
        QByteArray secret("secret");
        secret.detach();
        const QByteArray shared = secret;
        secureWipe(secret);
        QVERIFY(secret.isEmpty());
        QCOMPARE(shared, QByteArray("secret"));  // a copy sharing the buffer is left alone
        QString text = QStringLiteral("密码");
        // QStringLiteral text lives in read-only static data. Detaching first gives text its own
        // heap buffer, so the wipe works on memory that can be written.
        text.detach();
        secureWipe(text);
        QVERIFY(text.isEmpty());
    }

    // Buffers cross between the heap and the large-block mappings as they grow and shrink; the
    // bytes must survive every move, and a mapping must hold its whole length (not just the
    // first huge page).
    void secureBytesAcrossTheLargeBlockSize() {
        // i * 131 alone repeats its low byte every 256 bytes, so misplaced pages would look right.
        // The shifted term changes every 4096 bytes: pattern(0) is 0 but pattern(4096) is 1.
        const auto pattern = [](std::size_t i) { return static_cast<unsigned char>((i * 131) ^ (i >> 12)); };
        SecureBytes bytes;
        // Growing byte by byte forces repeated reallocation through small and large sizes, and the
        // extra 17 bytes end the buffer off a block multiple.
        for (std::size_t i = 0; i < 5 * kLargeBlockBytes + 17; ++i) {
            bytes.push_back(pattern(i));
        }
        // The copy is taken while the buffer is large, before bytes shrinks, so it also shows that
        // giving up the large block does not disturb another buffer.
        const SecureBytes copy = bytes;
        bytes.resize(1000);
        bytes.shrink_to_fit();
        QCOMPARE(copy.size(), 5 * kLargeBlockBytes + 17);
        // The stride is a little under 4096, so it samples every full 4096-byte page at shifting
        // offsets without reading each byte. It can step over the final byte, which is checked
        // separately.
        for (std::size_t i = 0; i < copy.size(); i += 4093) {
            QCOMPARE(copy[i], pattern(i));
        }
        QCOMPARE(copy.back(), pattern(copy.size() - 1));
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            QCOMPARE(bytes[i], pattern(i));
        }
    }
};

QTEST_GUILESS_MAIN(TestCryptoHelpers)
#include "test_crypto_helpers.moc"
