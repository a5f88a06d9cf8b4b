/*
 * Builds the complete bytes of an encrypted KDBX file from a database and a password.
 * writeDatabase checks the KDF settings, assembles the plain header, lets buildKdbx4Payload turn
 * the database into inner fields plus XML, then compresses, encrypts and cuts the result into
 * authenticated blocks. One master seed and one transformed key feed both the AES key and the HMAC
 * base. The header must be finished before it is hashed, because the reader checks exactly those
 * bytes.
 */
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"

#include "core/crypto/secure_memory.h"
#include "core/crypto/secure_random.h"
#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"

namespace vantory::kdbx {

using namespace detail;

namespace {

constexpr qsizetype kBlockSize = 1024 * 1024;

// Layout is one id byte, a 32-bit little-endian length, then the data: a 32-byte seed takes 37
// bytes.
void headerField(QByteArray& out, std::uint8_t id, QByteArrayView data) {
    out.append(char(id));
    appendLe32(out, std::uint32_t(data.size()));
    out.append(data);
}

void innerField(SecureBytes& out, std::uint8_t id, QByteArrayView data) {
    out.push_back(id);
    const auto size = std::uint32_t(data.size());
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<unsigned char>(size >> (8 * i)));
    const auto* p = reinterpret_cast<const unsigned char*>(data.data());
    out.insert(out.end(), p, p + data.size());
}

void checkOptions(const KdfParameters& kdf) {
    auto invalid = [](const QString& what) { throw Error(ErrorCode::InvalidDatabase, what); };
    if (kdf.kind == KdfKind::AesKdf) {
        if (kdf.rounds < 1) invalid(QStringLiteral("AES-KDF needs at least one round."));
        if (!kdf.seed.isEmpty() && kdf.seed.size() != 32) invalid(QStringLiteral("The AES-KDF seed must be 32 bytes."));
        return;
    }
    // Argon2 needs at least 8 KiB per lane: with parallelism 4, 32768 bytes pass and 31744 are
    // refused. An empty seed passes because writeDatabase fills it in.
    if (kdf.parallelism < 1 || kdf.parallelism > 0xFFFFFF || kdf.iterations < 1 || kdf.iterations > 0xFFFFFFFFULL
        || kdf.memoryBytes % 1024 != 0 || kdf.memoryBytes / 1024 < 8ULL * kdf.parallelism || kdf.memoryBytes / 1024 > 0xFFFFFFFFULL
        || (kdf.version != 0x10 && kdf.version != 0x13) || (!kdf.seed.isEmpty() && kdf.seed.size() < 8)) {
        invalid(QStringLiteral("The Argon2 parameters are not valid."));
    }
}

}  // namespace

SecureBytes detail::buildKdbx4Payload(const Database& database, const SecureBytes& streamKey) {
    QList<PoolBinary> pool;
    QByteArray xml;
    {
        InnerStream stream(InnerStreamKind::ChaCha20, viewOf(streamKey));
        // Runs first although the XML goes last in the payload: writing it is what fills the pool
        // that the binary fields below are made from.
        xml = writeXml(database, stream, pool);
    }
    SecureBytes payload;
    QByteArray streamId;
    appendLe32(streamId, std::uint32_t(InnerStreamKind::ChaCha20));
    innerField(payload, kInnerStreamId, streamId);
    innerField(payload, kInnerStreamKey, viewOf(streamKey));
    // Attachments refer to binaries by position, so the fields must keep the pool's order.
    for (const PoolBinary& binary : pool) {
        SecureBytes field;
        field.push_back(binary.isProtected ? 1 : 0);
        field.insert(field.end(), binary.data.constBegin(), binary.data.constEnd());
        innerField(payload, kInnerBinary, viewOf(field));
    }
    innerField(payload, kInnerEnd, {});
    payload.insert(payload.end(), xml.constBegin(), xml.constEnd());
    // The XML still holds unprotected fields in clear text.
    secureWipe(xml);
    return payload;
}

QByteArray writeDatabase(const Database& database, const QString& password, const WriteOptions& options) {
    KdfParameters kdf = options.kdf;
    checkOptions(kdf);
    // Fresh randomness on every save: seeds, IV and inner stream key.
    if (kdf.seed.isEmpty()) {
        // Must happen before the header is built: the seed stored there has to be the one
        // transformKey uses.
        kdf.seed = SecureRandom::bytes(32);
    }
    const QByteArray masterSeed = SecureRandom::bytes(32);
    const QByteArray iv = SecureRandom::bytes(16);
    SecureBytes streamKey(64);
    SecureRandom::fill(streamKey.data(), streamKey.size());

    QByteArray header;
    appendLe32(header, kSignature1);
    appendLe32(header, kSignature2);
    appendLe32(header, 0x00040001);
    headerField(header, kCipherId, cipherAes256());
    QByteArray compression;
    appendLe32(compression, 1);
    headerField(header, kCompressionFlags, compression);
    headerField(header, kMasterSeed, masterSeed);
    headerField(header, kEncryptionIv, iv);
    headerField(header, kKdfParameters, kdfToDictionary(kdf));
    headerField(header, kEndOfHeader, QByteArrayView("\r\n\r\n", 4));

    SecureBytes payload = buildKdbx4Payload(database, streamKey);
    QByteArray compressed = gzip(viewOf(payload));
    payload = SecureBytes();

    SecureBytes transformed;
    {
        const SecureBytes composite = compositeKeyFromPassword(password);
        transformed = transformKey(composite, kdf);
    }
    QByteArray ciphertext;
    {
        const SecureBytes key = sha256Of({masterSeed, viewOf(transformed)});
        ciphertext = aes256CbcEncrypt(key, iv, compressed);
    }
    secureWipe(compressed);
    // The appended 0x01 byte and SHA-512 keep this value apart from the AES key, which comes from
    // the same two inputs.
    const SecureBytes hmacBase = sha512Of({masterSeed, viewOf(transformed), QByteArrayView("\x01", 1)});

    QByteArray out = header;
    out.append(viewOf(sha256Of({header})));
    out.append(headerHmac(hmacBase, header));
    std::uint64_t index = 0;
    // Ciphertext of 2.5 MiB gives blocks of 1, 1 and 0.5 MiB, then an empty block with index 3
    // that marks the end. The empty block is authenticated too, so a file cut off at a block
    // boundary can be told from a complete one.
    for (qsizetype offset = 0;; offset += kBlockSize, ++index) {
        const qsizetype length = std::max<qsizetype>(0, std::min(kBlockSize, ciphertext.size() - offset));
        const QByteArrayView block = QByteArrayView(ciphertext).sliced(std::min(offset, ciphertext.size()), length);
        QByteArray size;
        appendLe32(size, std::uint32_t(block.size()));
        out.append(blockHmac(hmacBase, index, size, block));
        out.append(size);
        out.append(block);
        if (block.isEmpty()) {
            break;
        }
    }
    return out;
}

}  // namespace vantory::kdbx
