#include "core/crypto/bcrypt.h"

#include "core/crypto/secure_memory.h"
#include "core/crypto/secure_random.h"

#include <crypt.h>

#include <memory>

namespace vantory::Bcrypt {

namespace {

constexpr int kMaxPasswordBytes = 72;

bool isRevision(QChar c) { return c == u'a' || c == u'b' || c == u'y'; }

// The checks and messages of the common bcrypt libraries, so a malformed hash is refused with
// the same words wherever it was typed.
void validateSalt(const QString& salt) {
    if (salt.size() < 28) {
        throw BcryptError("Invalid salt length (The length should be greater than or equal to 28)");
    }
    if (!salt.startsWith(u"$2")) {
        throw BcryptError("Invalid salt version");
    }
    qsizetype offset = 3;
    if (salt.at(2) != u'$') {
        if (!isRevision(salt.at(2)) || salt.at(3) != u'$') {
            throw BcryptError("Invalid salt revision");
        }
        offset = 4;
    }
    if (salt.size() <= offset + 2 || salt.at(offset + 2) != u'$' || !salt.at(offset).isDigit() || !salt.at(offset + 1).isDigit()) {
        throw BcryptError("Missing salt rounds");
    }
    if (offset == 4 && salt.size() == 28) {
        throw BcryptError("Invalid salt");
    }
    const int rounds = salt.mid(offset, 2).toInt();
    if (rounds < 4 || rounds > 31) {
        throw BcryptError("Invalid rounds (min: 4, max: 31)");
    }
    if (offset == 3) {
        // The revision-less variant predates the fixes of 2a and is not implemented here.
        throw BcryptError("Invalid salt revision");
    }
}

}  // namespace

QString generateSalt(const QString& prefix, int cost) {
    if (prefix != u"$2a" && prefix != u"$2b" && prefix != u"$2y") {
        throw BcryptError("Invalid salt revision");
    }
    if (cost < 4 || cost > 31) {
        throw BcryptError("Invalid rounds (min: 4, max: 31)");
    }
    unsigned char random[16];
    SecureRandom::fill(random, sizeof random);
    char out[CRYPT_GENSALT_OUTPUT_SIZE] = {};
    const QByteArray prefixBytes = (prefix + u'$').toLatin1();
    const char* made = crypt_gensalt_rn(prefixBytes.constData(), static_cast<unsigned long>(cost),
                                        reinterpret_cast<const char*>(random), int(sizeof random), out, int(sizeof out));
    secureWipe(random, sizeof random);
    if (made == nullptr || out[0] == '*') {
        throw BcryptError("bcrypt salt generation failed");
    }
    return QString::fromLatin1(out);
}

QString hash(const QString& password, const QString& saltOrHash) {
    QByteArray phrase = password.toUtf8();
    if (phrase.size() > kMaxPasswordBytes) {
        secureWipe(phrase);
        throw BcryptError("Password is too long (The length should be less than or equal to 72)");
    }
    validateSalt(saltOrHash);
    const QByteArray setting = saltOrHash.left(29).toLatin1();
    auto data = std::make_unique<crypt_data>();
    const char* result = crypt_r(phrase.constData(), setting.constData(), data.get());
    secureWipe(phrase);
    QString out;
    if (result != nullptr && result[0] != '*') {
        out = QString::fromLatin1(result);
    }
    secureWipe(data.get(), sizeof(crypt_data));
    if (out.size() != 60) {
        throw BcryptError("Invalid salt");
    }
    return out;
}

bool verify(const QString& password, const QString& hashText) {
    const QString computed = hash(password, hashText);
    return constantTimeEquals(computed.toLatin1(), hashText.toLatin1());
}

}  // namespace vantory::Bcrypt
