/*
 * Signs and verifies the bytes that a JWS signature covers, using OpenSSL for HMAC, RSA and ECDSA
 * over SHA-2. The algorithm name is first turned into a record, which then picks the path: an HMAC
 * keyed with the secret's text, or a PEM key that is parsed, matched against the record and given
 * to the digest-sign or digest-verify calls. ECDSA signatures are converted on the way between
 * OpenSSL's encoding and the fixed-width one in tokens. Unusable input throws ToolError through
 * fail(), while a signature that does not match is a plain false.
 */
#include "features/ittools/domain/it_tool_jwt_sign.h"

#include "features/ittools/domain/it_tool_codecs.h"

#include <QList>
#include <QRegularExpression>

#include <openssl/bn.h>
#include <openssl/crypto.h>
#include <openssl/decoder.h>
#include <openssl/ec.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/obj_mac.h>

#include <memory>

namespace vantory {

using namespace Qt::StringLiterals;

namespace {

// OpenSSL's error queue belongs to the thread, so it is emptied before the throw and no old entry
// turns up in a later call. Raw handles must be freed before calling this, as the throw skips
// whatever follows.
[[noreturn]] void fail(const QString& message) {
    ERR_clear_error();
    throw ToolError(message.toStdString());
}

struct Algorithm {
    char family = 0;  // 'H', 'R' or 'E'
    const EVP_MD* md = nullptr;
    int curve = NID_undef;  // ES only
    // Width of one half of an ECDSA signature, the curve's bits rounded up to bytes: 521 bits need
    // 66.
    int coordinateBytes = 0;
    // Has to match the spelling curveOf() returns, since readKey() compares the two as text.
    const char* curveName = "";
};

// Splits the name after two letters, HS256 into HS and 256. The comparison minds case, so hs256
// gives nullopt, as does PS256.
std::optional<Algorithm> algorithmOf(const QString& alg) {
    if (alg.size() != 5) return std::nullopt;
    const QString family = alg.left(2);
    const QString bits = alg.mid(2);
    const EVP_MD* md = bits == u"256" ? EVP_sha256() : bits == u"384" ? EVP_sha384() : bits == u"512" ? EVP_sha512() : nullptr;
    if (!md) return std::nullopt;
    if (family == u"HS") return Algorithm{'H', md};
    if (family == u"RS") return Algorithm{'R', md};
    if (family == u"ES") {
        if (bits == u"256") return Algorithm{'E', md, NID_X9_62_prime256v1, 32, "P-256"};
        if (bits == u"384") return Algorithm{'E', md, NID_secp384r1, 48, "P-384"};
        // Only 512 is left here; it names the hash, and the curve that goes with it has 521 bits.
        return Algorithm{'E', md, NID_secp521r1, 66, "P-521"};
    }
    return std::nullopt;
}

Algorithm requireAlgorithm(const QString& alg) {
    const std::optional<Algorithm> a = algorithmOf(alg);
    if (!a) fail(QStringView(kSupportedJwsAlgorithms).toString());
    return *a;
}

bool looksLikePem(const QString& key) { return key.contains(u"-----BEGIN"_s); }

// Serves signing and verifying alike, so both refuse the same secrets.
QByteArray hmacOf(const Algorithm& a, const QString& alg, const QString& secret, const QByteArray& data) {
    if (secret.isEmpty()) fail(alg + u" 需要 Secret。"_s);
    // A public key pasted as an HMAC secret would let anyone who knows it sign tokens that
    // pass as verified (algorithm confusion), so PEM text is never taken as a secret.
    if (looksLikePem(secret)) fail(alg + u" 的 Secret 不能是 PEM 密钥；RS/ES 算法才使用 PEM 密钥。"_s);
    // The secret counts exactly as typed: nothing is trimmed or Base64-decoded, and a trailing
    // blank is part of the key.
    const QByteArray key = secret.toUtf8();
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (!HMAC(a.md, key.constData(), int(key.size()), reinterpret_cast<const unsigned char*>(data.constData()),
              size_t(data.size()), out, &length)) {
        fail(u"HMAC 计算失败。"_s);
    }
    return QByteArray(reinterpret_cast<const char*>(out), int(length));
}

using PKey = std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)>;

struct PemBlock {
    QString label;
    QByteArray text;
};

// Lays every PEM block out again (64-character lines) so that a key whose line breaks were
// lost or turned into blanks still reads.
QList<PemBlock> pemBlocks(const QString& text) {
    // The back-reference makes the END label repeat the BEGIN label, and the lazy body stops at
    // the first such END, so neighbouring blocks stay apart.
    static const QRegularExpression kBlock(u"-----BEGIN ([A-Z0-9 ]+)-----(.*?)-----END \\1-----"_s,
                                           QRegularExpression::DotMatchesEverythingOption);
    static const QRegularExpression kSpace(u"\\s"_s);
    QList<PemBlock> blocks;
    auto it = kBlock.globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        const QString label = m.captured(1);
        QString body = m.captured(2);
        // Encrypted PKCS #8 says so in its label, the older PEM form in a header inside the body,
        // so both places are searched.
        if (label.contains(u"ENCRYPTED"_s) || body.contains(u"ENCRYPTED"_s)) {
            fail(u"不支持加密的私钥，请先解密（openssl pkey -in key.pem -out plain.pem）。"_s);
        }
        body.remove(kSpace);
        QByteArray out = "-----BEGIN " + label.toLatin1() + "-----\n";
        // A body of 150 characters becomes lines of 64, 64 and 22.
        for (qsizetype i = 0; i < body.size(); i += 64) out += body.mid(i, 64).toLatin1() + '\n';
        out += "-----END " + label.toLatin1() + "-----\n";
        blocks.append({label, out});
    }
    return blocks;
}

// The caller owns the returned key. Failure shows as null, and the errors it queued are left for
// readKey() or fail() to clear.
EVP_PKEY* decodeBlock(const QByteArray& pem, int selection) {
    EVP_PKEY* key = nullptr;
    OSSL_DECODER_CTX* ctx = OSSL_DECODER_CTX_new_for_pkey(&key, "PEM", nullptr, nullptr, selection, nullptr, nullptr);
    if (!ctx) return nullptr;
    const unsigned char* data = reinterpret_cast<const unsigned char*>(pem.constData());
    size_t length = size_t(pem.size());
    OSSL_DECODER_from_data(ctx, &data, &length);
    OSSL_DECODER_CTX_free(ctx);
    return key;
}

// Supplies wording for messages only; the checks in readKey() compare the ids themselves.
QString keyKind(EVP_PKEY* key) {
    switch (EVP_PKEY_get_base_id(key)) {
    case EVP_PKEY_RSA: return u"RSA"_s;
    case EVP_PKEY_RSA_PSS: return u"RSA-PSS"_s;
    case EVP_PKEY_EC: return u"EC"_s;
    case EVP_PKEY_ED25519: return u"Ed25519"_s;
    default: return QString::fromLatin1(OBJ_nid2sn(EVP_PKEY_get_base_id(key)));
    }
}

QString curveOf(EVP_PKEY* key) {
    char name[80] = {};
    size_t length = 0;
    if (!EVP_PKEY_get_utf8_string_param(key, "group", name, sizeof name, &length)) return u"未知曲线"_s;
    // The group may be reported as prime256v1; going through its id turns that into P-256. A curve
    // without a NIST name, such as secp256k1, keeps the one reported.
    const int nid = OBJ_txt2nid(name);
    const char* nist = nid == NID_undef ? nullptr : EC_curve_nid2nist(nid);
    return QString::fromLatin1(nist ? nist : name);
}

// Takes the first block that decodes, then checks key type, curve and, for signing, the private
// part and the RSA size. Verifying also accepts a private key, because it contains the public
// half.
PKey readKey(const QString& alg, const Algorithm& a, const QString& text, bool needPrivate) {
    if (text.trimmed().isEmpty()) {
        fail(needPrivate ? alg + u" 需要 PEM 格式的私钥。"_s : alg + u" 校验需要 PEM 格式的公钥或私钥。"_s);
    }
    const QList<PemBlock> blocks = pemBlocks(text);
    if (blocks.isEmpty()) fail(u"无法读取密钥：需要 PEM 格式（-----BEGIN … KEY----- 到 -----END … KEY-----）。"_s);

    // Block by block ("EC PARAMETERS" may come first), a key pair before a public key.
    EVP_PKEY* raw = nullptr;
    for (const PemBlock& block : blocks) {
        if (block.label.contains(u"PARAMETERS"_s)) continue;
        raw = decodeBlock(block.text, EVP_PKEY_KEYPAIR);
        if (!raw) raw = decodeBlock(block.text, EVP_PKEY_PUBLIC_KEY);
        if (raw) break;
    }
    // Ownership is taken before the first check that can throw, so each fail() below still frees
    // the key.
    PKey key(raw, &EVP_PKEY_free);
    if (!key) fail(u"无法读取 PEM 密钥：内容不完整或不是受支持的密钥。"_s);

    const QString kind = keyKind(key.get());
    // RSA-PSS keys carry an id of their own and are refused here.
    if (a.family == 'R' && EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_RSA) {
        fail(alg + u" 需要 RSA 密钥，当前是 %1 密钥。"_s.arg(kind));
    }
    if (a.family == 'E') {
        if (EVP_PKEY_get_base_id(key.get()) != EVP_PKEY_EC) fail(alg + u" 需要 EC 密钥，当前是 %1 密钥。"_s.arg(kind));
        const QString curve = curveOf(key.get());
        if (curve != QLatin1String(a.curveName)) {
            fail(alg + u" 需要 %1 曲线的 EC 密钥，当前是 %2。"_s.arg(QLatin1String(a.curveName), curve));
        }
    }
    if (needPrivate) {
        BIGNUM* secret = nullptr;
        const char* param = a.family == 'R' ? "d" : "priv";
        const bool hasPrivate = EVP_PKEY_get_bn_param(key.get(), param, &secret) == 1;
        // The number was fetched only to learn whether it exists; the copy is wiped as it is
        // freed. Null is accepted.
        BN_clear_free(secret);
        if (!hasPrivate) fail(alg + u" 签名需要私钥，当前是公钥。"_s);
        // RFC 7518 §3.3: keys below 2048 bits must not sign.
        if (a.family == 'R' && EVP_PKEY_get_bits(key.get()) < 2048) {
            fail(u"RSA 密钥至少需要 2048 位，当前为 %1 位。"_s.arg(EVP_PKEY_get_bits(key.get())));
        }
    }
    // A key that decoded only at a later attempt leaves the errors of the earlier ones behind.
    ERR_clear_error();
    return key;
}

// ECDSA signatures travel as R||S, each left-padded to the curve's size (RFC 7518 §3.4);
// OpenSSL reads and writes them as DER.
QByteArray derToRaw(const QByteArray& der, int size) {
    const unsigned char* p = reinterpret_cast<const unsigned char*>(der.constData());
    ECDSA_SIG* sig = d2i_ECDSA_SIG(nullptr, &p, long(der.size()));
    if (!sig) fail(u"ECDSA 签名格式无效。"_s);
    QByteArray raw(2 * size, '\0');
    const BIGNUM* r = nullptr;
    const BIGNUM* s = nullptr;
    // r and s still belong to sig, so they have to be copied out before it is freed.
    ECDSA_SIG_get0(sig, &r, &s);
    // Padding keeps s at a fixed offset: on P-256 an r of 31 bytes gets one leading zero byte, and
    // s still starts at byte 32.
    BN_bn2binpad(r, reinterpret_cast<unsigned char*>(raw.data()), size);
    BN_bn2binpad(s, reinterpret_cast<unsigned char*>(raw.data()) + size, size);
    ECDSA_SIG_free(sig);
    return raw;
}

// raw must hold 2 * size bytes; verifyJws() checks that before calling.
QByteArray rawToDer(const QByteArray& raw, int size) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(raw.constData());
    BIGNUM* r = BN_bin2bn(bytes, size, nullptr);
    BIGNUM* s = BN_bin2bn(bytes + size, size, nullptr);
    ECDSA_SIG* sig = ECDSA_SIG_new();
    // ECDSA_SIG_set0 comes last because on success it takes over r and s, after which freeing sig
    // frees them too. If any test fails, all three are still separate and are freed one by one.
    if (!r || !s || !sig || !ECDSA_SIG_set0(sig, r, s)) {
        BN_free(r);
        BN_free(s);
        ECDSA_SIG_free(sig);
        fail(u"ECDSA 签名格式无效。"_s);
    }
    unsigned char* der = nullptr;
    const int length = i2d_ECDSA_SIG(sig, &der);
    ECDSA_SIG_free(sig);
    // i2d_ECDSA_SIG allocated the buffer, so its bytes are copied before OPENSSL_free.
    QByteArray out(reinterpret_cast<const char*>(der), length > 0 ? length : 0);
    OPENSSL_free(der);
    return out;
}

using MdCtx = std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)>;

}  // namespace

bool isSupportedJwsAlgorithm(const QString& alg) { return algorithmOf(alg).has_value(); }

QByteArray signJws(const QString& alg, const QByteArray& signingInput, const QString& key) {
    const Algorithm a = requireAlgorithm(alg);
    if (a.family == 'H') return hmacOf(a, alg, key, signingInput);
    const PKey pkey = readKey(alg, a, key, true);
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    size_t length = 0;
    // With a null buffer EVP_DigestSign only reports the largest size the signature can have.
    if (!ctx || EVP_DigestSignInit(ctx.get(), nullptr, a.md, nullptr, pkey.get()) != 1 ||
        EVP_DigestSign(ctx.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(signingInput.constData()),
                       size_t(signingInput.size())) != 1) {
        fail(alg + u" 签名失败。"_s);
    }
    QByteArray signature(qsizetype(length), '\0');
    if (EVP_DigestSign(ctx.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                       reinterpret_cast<const unsigned char*>(signingInput.constData()),
                       size_t(signingInput.size())) != 1) {
        fail(alg + u" 签名失败。"_s);
    }
    // An ECDSA signature in DER varies in length and may be shorter than that maximum; the second
    // call has set length to the bytes really written.
    signature.truncate(qsizetype(length));
    // RSA signatures go out as OpenSSL made them; ES256 becomes exactly 64 bytes.
    return a.family == 'E' ? derToRaw(signature, a.coordinateBytes) : signature;
}

bool verifyJws(const QString& alg, const QByteArray& signingInput, const QByteArray& signature, const QString& key) {
    const Algorithm a = requireAlgorithm(alg);
    if (a.family == 'H') {
        const QByteArray expected = hmacOf(a, alg, key, signingInput);
        // Sizes are compared first, as CRYPTO_memcmp reads the same count from both buffers. Its
        // running time does not depend on where they differ, so it gives away nothing about how
        // much of a guess was right.
        return expected.size() == signature.size() &&
               CRYPTO_memcmp(expected.constData(), signature.constData(), size_t(expected.size())) == 0;
    }
    const PKey pkey = readKey(alg, a, key, false);
    QByteArray der = signature;
    if (a.family == 'E') {
        // A wrong length is a mismatch, not an error: only 64, 96 or 132 bytes fit the three
        // curves.
        if (signature.size() != 2 * a.coordinateBytes) return false;
        der = rawToDer(signature, a.coordinateBytes);
    }
    MdCtx ctx(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    if (!ctx || EVP_DigestVerifyInit(ctx.get(), nullptr, a.md, nullptr, pkey.get()) != 1) {
        fail(alg + u" 校验失败。"_s);
    }
    const int result = EVP_DigestVerify(ctx.get(), reinterpret_cast<const unsigned char*>(der.constData()),
                                        size_t(der.size()),
                                        reinterpret_cast<const unsigned char*>(signingInput.constData()),
                                        size_t(signingInput.size()));
    // A failed check can leave entries in the queue even though nothing is thrown.
    ERR_clear_error();
    // Zero means a mismatch and other values an error in the check; both count as not verified.
    return result == 1;
}

}  // namespace vantory
