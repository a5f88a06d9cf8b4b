/*
 * Turns the bytes of a KDBX file and a password into a Database, throwing an Error with a specific
 * code when it can't. readDatabase checks signature and version, then hands the cursor, now past
 * those 12 bytes, to the reader for format 4 or 3. Both readers collect the outer header fields,
 * derive the keys and end in parseDocument, which reads the XML. They differ in order: format 4
 * authenticates its encrypted blocks before decrypting, while format 3 decrypts first and then
 * checks the hashes inside the plaintext. Cursor and the byte views borrow the caller's buffer, so
 * it must stay unchanged throughout.
 */
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"

#include "core/crypto/secure_memory.h"
#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"

#include <QMap>

#include <cstring>
#include <limits>

namespace vantory::kdbx {

using namespace detail;

namespace {

// Only the password goes into the composite key, so a database that also needs a key file fails
// exactly like a wrong password; the text has to name both causes.
const QString kWrongPassword = QStringLiteral(
    "The password is wrong, or the database also needs a key file or a hardware key, which are not supported.");

// Bounds-checked reading of the raw file.
class Cursor {
public:
    // Keeps a pointer into bytes and copies nothing, so the array must outlive the cursor and
    // every view taken from it.
    explicit Cursor(const QByteArray& bytes)
        : m_data(reinterpret_cast<const unsigned char*>(bytes.constData())), m_size(std::size_t(bytes.size())) {}

    std::size_t pos() const { return m_pos; }
    // Cannot wrap below zero: m_pos moves only after need() has confirmed the bytes are there.
    std::size_t remaining() const { return m_size - m_pos; }
    // Not bounds-checked; pass only offsets the cursor has already read past.
    const unsigned char* at(std::size_t offset) const { return m_data + offset; }

    // Compares n with what is left instead of adding it to the position, so a huge size from the
    // file cannot overflow the check. The text in where completes the error message.
    void need(std::size_t n, const QString& where) const {
        if (remaining() < n) {
            throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: it ends inside %1.").arg(where));
        }
    }
    std::uint64_t le(int bytes, const QString& where) {
        need(std::size_t(bytes), where);
        const std::uint64_t v = readLe(m_data + m_pos, bytes);
        m_pos += std::size_t(bytes);
        return v;
    }
    // The result is a view into the file, not a copy.
    QByteArrayView take(std::size_t n, const QString& where) {
        need(n, where);
        QByteArrayView view(reinterpret_cast<const char*>(m_data + m_pos), qsizetype(n));
        m_pos += n;
        return view;
    }

private:
    const unsigned char* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
};

using HeaderFields = QMap<int, QByteArray>;

// Each field is an id byte, a little-endian size of sizeBytes bytes (4 in format 4, 2 in format 3)
// and the data. The end field's data is consumed too, so on return the cursor stands on the first
// byte after the header; both callers measure the header by that position.
HeaderFields readHeaderFields(Cursor& cursor, int sizeBytes) {
    HeaderFields fields;
    const QString where = QStringLiteral("the header");
    for (;;) {
        const auto id = int(cursor.le(1, where));
        const std::uint64_t size = cursor.le(sizeBytes, where);
        const QByteArrayView data = cursor.take(std::size_t(size), where);
        if (id == kEndOfHeader) {
            return fields;
        }
        // QMap::insert would silently replace the earlier value, so a repeated id is refused. Ids
        // that no caller asks for stay in the map unused.
        if (fields.contains(id)) {
            throw Error(ErrorCode::BadHeader, QStringLiteral("The header holds field %1 twice.").arg(id));
        }
        fields.insert(id, data.toByteArray());
    }
}

// With exactSize left at -1 any length passes, even zero, so such callers must check the content
// themselves.
QByteArray requiredField(const HeaderFields& fields, int id, const char* name, qsizetype exactSize = -1) {
    const auto it = fields.constFind(id);
    if (it == fields.constEnd()) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("The header lacks the %1.").arg(QLatin1String(name)));
    }
    if (exactSize >= 0 && it->size() != exactSize) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("The header's %1 has %2 bytes, not %3.").arg(QLatin1String(name)).arg(it->size()).arg(exactSize));
    }
    return *it;
}

// The size of 16 is enforced first, which also lets the last error print the id as a UUID.
Cipher cipherOf(const HeaderFields& fields) {
    const QByteArray id = requiredField(fields, kCipherId, "cipher id", 16);
    if (id == cipherAes256()) return Cipher::Aes256;
    if (id == cipherChaCha20()) return Cipher::ChaCha20;
    if (id == cipherTwofish()) {
        throw Error(ErrorCode::Unsupported, QStringLiteral("The database is encrypted with Twofish, which is not supported."));
    }
    throw Error(ErrorCode::Unsupported, QStringLiteral("The database is encrypted with an unknown cipher (%1).")
                                            .arg(QUuid::fromRfc4122(id).toString(QUuid::WithoutBraces)));
}

// The flags are a 4-byte little-endian number: 0 means plain, 1 means gzip, and from 2 on the
// header is rejected.
bool gzipOf(const HeaderFields& fields) {
    const QByteArray flags = requiredField(fields, kCompressionFlags, "compression flags", 4);
    const auto value = std::uint32_t(readLe(reinterpret_cast<const unsigned char*>(flags.constData()), 4));
    if (value > 1) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("The header names an unknown compression algorithm (%1).").arg(value));
    }
    return value == 1;
}

// Ids 0 and 1 are known schemes that this reader does not handle, hence Unsupported; from 4 on the
// number itself is taken as corruption.
InnerStreamKind innerStreamOf(std::uint32_t id) {
    switch (id) {
    case 2: return InnerStreamKind::Salsa20;
    case 3: return InnerStreamKind::ChaCha20;
    case 0: throw Error(ErrorCode::Unsupported, QStringLiteral("The database stores protected values without an inner stream, which is not supported."));
    case 1: throw Error(ErrorCode::Unsupported, QStringLiteral("The database uses the ArcFour inner stream, which is not supported."));
    default: throw Error(ErrorCode::CorruptPayload, QStringLiteral("The database names an unknown inner stream (%1).").arg(id));
    }
}

// A size equal to the limit still passes.
void checkPayloadSize(std::uint64_t size, const ReadLimits& limits) {
    if (size > std::uint64_t(limits.maxPayloadBytes)) {
        throw Error(ErrorCode::TooLarge, QStringLiteral("The encrypted payload is larger than %1 bytes.").arg(limits.maxPayloadBytes));
    }
}

// Used for format 4 only; format 3 checks its padding itself, after its blocks. ChaCha20 keeps the
// length and has no padding, so it takes data of any size.
SecureBytes decryptPayload(Cipher cipher, const SecureBytes& key, const QByteArray& iv, QByteArrayView data) {
    if (cipher == Cipher::ChaCha20) {
        return chacha20(key, iv, data);
    }
    // PKCS#7 adds at least one byte, so even empty content encrypts to one 16-byte block; an empty
    // ciphertext is therefore invalid.
    if (data.size() % 16 != 0 || data.isEmpty()) {
        throw Error(ErrorCode::CorruptPayload, QStringLiteral("The encrypted payload is not a whole number of AES blocks."));
    }
    SecureBytes plain = aes256CbcDecryptNoPadding(key, iv, data);
    if (!stripPkcs7(plain)) {
        throw Error(ErrorCode::CorruptPayload, QStringLiteral("The decrypted payload has invalid padding."));
    }
    return plain;
}

// offset is where the XML starts in payload: 0 in format 3, just past the inner header in format
// 4. headerHash may be null when the caller has no use for the hash stored in the document.
void parseDocument(const SecureBytes& payload, std::size_t offset, int major, InnerStream& stream,
                   const QList<PoolBinary>& pool, Database& db, const ReadLimits& limits, QByteArray* headerHash) {
    const QByteArrayView xml(reinterpret_cast<const char*>(payload.data() + offset), qsizetype(payload.size() - offset));
    const XmlReadResult result = readXml(xml, major, stream, pool, db, limits.maxGroupDepth, limits.maxPayloadBytes);
    if (headerHash != nullptr) {
        *headerHash = result.headerHash;
    }
}

// The fields both format versions share.
struct CommonHeader {
    // The kdf and innerStream parts keep their defaults here; each reader fills them in later.
    FormatInfo format;
    // 32 bytes, hashed together with the transformed key to make the encryption key.
    QByteArray masterSeed;
    // 16 bytes for AES-256, 12 for ChaCha20.
    QByteArray iv;
};

// The cipher has to be known before the IV is read, since it decides the length the IV must have.
CommonHeader commonHeader(const HeaderFields& fields, int major, int minor) {
    CommonHeader h;
    h.format.majorVersion = major;
    h.format.minorVersion = minor;
    h.format.cipher = cipherOf(fields);
    h.format.gzip = gzipOf(fields);
    h.masterSeed = requiredField(fields, kMasterSeed, "master seed", 32);
    h.iv = requiredField(fields, kEncryptionIv, "encryption IV", h.format.cipher == Cipher::Aes256 ? 16 : 12);
    return h;
}

// ---------------------------------------------------------------- format 4

Database readKdbx4(const QByteArray& bytes, Cursor& cursor, int major, int minor, const QString& password, const ReadLimits& limits) {
    const HeaderFields fields = readHeaderFields(cursor, 4);
    const std::size_t headerEnd = cursor.pos();
    // Starts at the first byte of the file, so the hash and the HMAC cover the signature and
    // version as well as the fields.
    const QByteArrayView header(bytes.constData(), qsizetype(headerEnd));
    const QByteArrayView storedHash = cursor.take(32, QStringLiteral("the header hash"));
    const QByteArrayView storedHmac = cursor.take(32, QStringLiteral("the header HMAC"));
    // This hash needs no key, so a damaged header is reported before the slow key derivation and
    // is not mistaken for a wrong password.
    if (!constantTimeEquals(viewOf(sha256Of({header})), storedHash)) {
        throw Error(ErrorCode::HeaderCorrupted, QStringLiteral("The header does not match its hash: the file is damaged."));
    }

    auto [format, masterSeed, iv] = commonHeader(fields, major, minor);
    format.kdf = kdfFromDictionary(parseVariantDictionary(requiredField(fields, kKdfParameters, "key derivation parameters")));
    // The cost figures come from the file, so they must be checked before transformKey spends time
    // and memory on them.
    checkKdfParameterLimits(format.kdf, limits);

    // The key derivation is most of an open; what the crypto library has to set up for the rest
    // (ChaCha20 files only) is done beside it.
    SecureBytes transformed;
    {
        const CryptoWarmUp warmUp(format.kdf, format.cipher);
        const SecureBytes composite = compositeKeyFromPassword(password);
        transformed = transformKey(composite, format.kdf, limits.maxAesKdfSeconds);
    }
    // The trailing 0x01 byte keeps this key apart from the encryption key, which is hashed from
    // the same seed and transformed key without it.
    const SecureBytes hmacBase = sha512Of({masterSeed, viewOf(transformed), QByteArrayView("\x01", 1)});

    // Every block is authenticated before anything is decrypted.
    QList<QByteArrayView> blocks;
    // Ciphertext bytes accepted so far, without the MAC and size fields; it is checked against the
    // limit and later sizes the buffer.
    std::uint64_t total = 0;
    bool sawFinal = false;
    // A mismatch is not thrown yet: the first block below shows whether the key is wrong or only
    // this code is damaged.
    bool headerMacOk = constantTimeEquals(headerHmac(hmacBase, header), storedHmac);
    // The index is an input to each block's HMAC, so a block moved to another place fails its
    // check. With a bad header MAC the first round always throws, so later rounds run only with a
    // good one.
    for (std::uint64_t index = 0; !sawFinal; ++index) {
        // Reached when the file ends exactly between two blocks; an end within a block is reported
        // by take() or le().
        if (cursor.remaining() == 0) {
            if (!headerMacOk) {
                throw Error(ErrorCode::WrongPassword, kWrongPassword);
            }
            throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: it ends before its final block."));
        }
        const QString where = QStringLiteral("data block %1").arg(index);
        const QByteArrayView mac = cursor.take(32, where);
        // The HMAC covers the size field as stored, so its position is kept to view the raw bytes
        // again after le() has decoded them.
        const std::size_t sizeAt = cursor.pos();
        // Sizes are signed 32-bit numbers: stored bytes FF FF FF FF become -1 and are refused
        // before the cast to size_t could make them huge.
        const auto size = std::int32_t(std::uint32_t(cursor.le(4, where)));
        if (size < 0) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("Data block %1 has a negative size.").arg(index));
        }
        // The size is not authenticated yet at this point, but take() limits it to the bytes that
        // are left.
        const QByteArrayView data = cursor.take(std::size_t(size), where);
        const QByteArrayView sizeField(reinterpret_cast<const char*>(cursor.at(sizeAt)), 4);
        const bool macOk = constantTimeEquals(blockHmac(hmacBase, index, sizeField, data), mac);
        if (!headerMacOk) {
            // The header's own MAC failed. If the first block verifies, the key is right and the
            // header MAC itself was damaged; otherwise the key is wrong.
            if (macOk) {
                throw Error(ErrorCode::HeaderCorrupted, QStringLiteral("The header's authentication code is damaged."));
            }
            throw Error(ErrorCode::WrongPassword, kWrongPassword);
        }
        if (!macOk) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("Data block %1 failed its integrity check: the file is damaged.").arg(index));
        }
        // The empty block that ends the data has passed the same HMAC check, so a file cut at a
        // block boundary cannot pass for a complete one.
        if (size == 0) {
            sawFinal = true;
        } else {
            total += std::uint64_t(size);
            checkPayloadSize(total, limits);
            blocks.append(data);
        }
    }

    SecureBytes ciphertext;
    // The total is known by now, so one allocation holds all blocks.
    ciphertext.reserve(std::size_t(total));
    for (QByteArrayView block : blocks) {
        const auto* p = reinterpret_cast<const unsigned char*>(block.data());
        ciphertext.insert(ciphertext.end(), p, p + block.size());
    }
    SecureBytes payload;
    {
        const SecureBytes key = sha256Of({masterSeed, viewOf(transformed)});
        payload = decryptPayload(format.cipher, key, iv, viewOf(ciphertext));
    }
    if (format.gzip) {
        // The earlier limit covered the compressed size only; the expanded size can be far larger
        // and needs its own bound.
        payload = gunzip(viewOf(payload), limits.maxPayloadBytes);
    }

    Database db;
    // Must come before parseKdbx4Payload, which writes the inner stream kind into db.format;
    // assigning afterwards would overwrite it with the default.
    db.format = format;
    parseKdbx4Payload(payload, db, limits);
    return db;
}

// ---------------------------------------------------------------- format 3

Database readKdbx3(const QByteArray& bytes, Cursor& cursor, int major, int minor, const QString& password, const ReadLimits& limits) {
    const HeaderFields fields = readHeaderFields(cursor, 2);
    // Kept until the end: format 3 stores the hash of these bytes inside the encrypted XML, so it
    // can be compared only after parsing.
    const QByteArrayView header(bytes.constData(), qsizetype(cursor.pos()));

    auto [format, masterSeed, iv] = commonHeader(fields, major, minor);
    // Format 3 has no parameter dictionary; its seed and round count are separate header fields,
    // and AES-KDF is the only derivation.
    format.kdf.kind = KdfKind::AesKdf;
    format.kdf.seed = requiredField(fields, kTransformSeed, "transform seed", 32);
    const QByteArray rounds = requiredField(fields, kTransformRounds, "transform rounds", 8);
    format.kdf.rounds = readLe(reinterpret_cast<const unsigned char*>(rounds.constData()), 8);
    const QByteArray streamKey = requiredField(fields, kProtectedStreamKey, "protected stream key");
    const QByteArray startBytes = requiredField(fields, kStreamStartBytes, "stream start bytes", 32);
    const QByteArray streamIdField = requiredField(fields, kInnerRandomStreamId, "inner stream id", 4);
    const auto streamId = std::uint32_t(readLe(reinterpret_cast<const unsigned char*>(streamIdField.constData()), 4));
    // requiredField was given no exact size here, so an empty key would get through without this
    // check.
    if (streamKey.isEmpty()) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("The header's protected stream key is empty."));
    }
    checkKdfParameterLimits(format.kdf, limits);

    const QByteArrayView encrypted(bytes.constData() + cursor.pos(), qsizetype(cursor.remaining()));
    checkPayloadSize(std::uint64_t(encrypted.size()), limits);
    // The plaintext has to hold at least the 32 start bytes compared below. For AES, 100 bytes
    // leave 100 % 16 = 4 and count as cut short; with ChaCha20 the same 100 bytes go on.
    if (encrypted.size() < 32 || (format.cipher == Cipher::Aes256 && encrypted.size() % 16 != 0)) {
        throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: the encrypted payload is cut short."));
    }

    SecureBytes plain;
    {
        const CryptoWarmUp warmUp(format.kdf, format.cipher);
        const SecureBytes composite = compositeKeyFromPassword(password);
        const SecureBytes transformed = transformKey(composite, format.kdf, limits.maxAesKdfSeconds);
        const SecureBytes key = sha256Of({masterSeed, viewOf(transformed)});
        // Padding is left in place so that a wrong key shows up in the start bytes and is reported
        // as a wrong password, not as bad padding.
        plain = format.cipher == Cipher::ChaCha20 ? chacha20(key, iv, encrypted) : aes256CbcDecryptNoPadding(key, iv, encrypted);
    }
    // The header holds these 32 bytes in the clear and the plaintext begins with them; they match
    // only if the key is right.
    if (!constantTimeEquals(QByteArrayView(reinterpret_cast<const char*>(plain.data()), 32), startBytes)) {
        throw Error(ErrorCode::WrongPassword, kWrongPassword);
    }

    // Hashed blocks: index, SHA-256 of the data, size, data; the final block is empty.
    SecureBytes content;
    // Skips the start bytes. From here pos never passes plain.size(), because each step forward is
    // checked first, so the subtractions below cannot wrap.
    std::size_t pos = 32;
    for (std::uint32_t index = 0;; ++index) {
        // A block's fixed part is 4 bytes of index, 32 of hash and 4 of size, which gives the
        // offsets 0, 4 and 36 below.
        if (plain.size() - pos < 40) {
            throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: it ends inside data block %1.").arg(index));
        }
        const auto storedIndex = std::uint32_t(readLe(plain.data() + pos, 4));
        const QByteArrayView hash(reinterpret_cast<const char*>(plain.data() + pos + 4), 32);
        const auto size = std::int32_t(std::uint32_t(readLe(plain.data() + pos + 36, 4)));
        pos += 40;
        // Each block's hash covers its data alone, so only the stored index reveals blocks that
        // were swapped or dropped.
        if (storedIndex != index) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("Data block %1 is out of order: the file is damaged.").arg(index));
        }
        if (size < 0) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("Data block %1 has a negative size.").arg(index));
        }
        if (size == 0) {
            // The final block carries 32 zero bytes in place of a hash, not the SHA-256 of empty
            // data.
            if (hash != QByteArrayView(QByteArray(32, 0))) {
                throw Error(ErrorCode::CorruptBlock, QStringLiteral("The final data block is damaged."));
            }
            break;
        }
        if (plain.size() - pos < std::size_t(size)) {
            throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: it ends inside data block %1.").arg(index));
        }
        const QByteArrayView data(reinterpret_cast<const char*>(plain.data() + pos), size);
        if (!constantTimeEquals(viewOf(sha256Of({data})), hash)) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("Data block %1 failed its integrity check: the file is damaged.").arg(index));
        }
        content.insert(content.end(), plain.data() + pos, plain.data() + pos + size);
        pos += std::size_t(size);
    }
    // For example, 32 start bytes, one block of 40 + 100 and the final 40 make 212 bytes. AES pads
    // them to 224, so rest is 12 and each of the 12 bytes must be 12.
    if (format.cipher == Cipher::Aes256) {
        // What follows the final block is the cipher's padding and nothing else.
        const std::size_t rest = plain.size() - pos;
        // Content that already fills whole blocks gets 16 bytes of padding, so a rest of 0 is as
        // wrong as one above 16.
        bool ok = rest >= 1 && rest <= 16;
        for (std::size_t i = pos; ok && i < plain.size(); ++i) {
            ok = plain[i] == rest;
        }
        if (!ok) {
            throw Error(ErrorCode::CorruptBlock, QStringLiteral("The last encrypted block is damaged."));
        }
    }
    // Drops the decrypted blocks, already copied to content, before unzipping needs more memory.
    plain = SecureBytes();
    if (format.gzip) {
        content = gunzip(viewOf(content), limits.maxPayloadBytes);
    }

    // Set before format is copied into db, so the caller sees the stream kind that was used.
    format.innerStream = innerStreamOf(streamId);
    // One stream serves the whole document: protected values take their bytes from a single
    // running keystream, so they must be unmasked in document order.
    InnerStream stream(format.innerStream, streamKey);
    Database db;
    db.format = format;
    QByteArray headerHash;
    parseDocument(content, 0, major, stream, {}, db, limits, &headerHash);
    // The hash is optional in the document; when it is absent the header goes unchecked here.
    if (!headerHash.isEmpty() && !constantTimeEquals(viewOf(sha256Of({header})), headerHash)) {
        throw Error(ErrorCode::HeaderCorrupted, QStringLiteral("The header does not match the hash stored in the database: the file is damaged."));
    }
    return db;
}

}  // namespace

// Reads the inner header, a run of fields made of an id byte, a 4-byte little-endian size and
// data, and then the XML that follows it. db.format must already be filled in by the caller; only
// its innerStream is set here.
void detail::parseKdbx4Payload(const SecureBytes& payload, Database& db, const ReadLimits& limits) {
    std::size_t pos = 0;
    // pos never exceeds the payload size, so the subtraction cannot wrap and a large n cannot
    // overflow.
    auto need = [&](std::size_t n) {
        if (payload.size() - pos < n) {
            throw Error(ErrorCode::CorruptPayload, QStringLiteral("The inner header is cut short."));
        }
    };
    // Optional, so that a missing id differs from a stored 0: the first is a corrupt payload, the
    // second an unsupported stream.
    std::optional<std::uint32_t> streamId;
    SecureBytes streamKey;
    // Order matters: the document refers to attachments by their position in this list.
    QList<PoolBinary> pool;
    for (;;) {
        need(5);
        const std::uint8_t id = payload[pos];
        const auto size = std::uint32_t(readLe(payload.data() + pos + 1, 4));
        pos += 5;
        need(size);
        const unsigned char* data = payload.data() + pos;
        pos += size;
        // pos is already past the end field's data, so it marks the first byte of the XML.
        if (id == kInnerEnd) {
            break;
        }
        // A repeated stream id or key replaces the earlier one, binaries add up, and other ids are
        // skipped.
        if (id == kInnerStreamId) {
            if (size != 4) throw Error(ErrorCode::CorruptPayload, QStringLiteral("The inner stream id has %1 bytes, not 4.").arg(size));
            streamId = std::uint32_t(readLe(data, 4));
        } else if (id == kInnerStreamKey) {
            streamKey.assign(data, data + size);
        } else if (id == kInnerBinary) {
            // Without this check an empty field would make size - 1 wrap around, as size is
            // unsigned.
            if (size < 1) throw Error(ErrorCode::CorruptPayload, QStringLiteral("An attachment in the inner header has no flags byte."));
            // The first byte holds flags, with bit 0 meaning protected: a field of 11 bytes
            // starting with 01 gives a protected attachment of 10 bytes.
            pool.append({QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)), (data[0] & 1) != 0});
        }
    }
    if (!streamId || streamKey.empty()) {
        throw Error(ErrorCode::CorruptPayload, QStringLiteral("The inner header lacks the inner stream id or key."));
    }
    db.format.innerStream = innerStreamOf(*streamId);
    InnerStream stream(db.format.innerStream, viewOf(streamKey));
    parseDocument(payload, pos, 4, stream, pool, db, limits, nullptr);
}

// Throws Error on input it can't read, and returns a Database only once the whole document has
// been parsed.
Database readDatabase(const QByteArray& bytes, const QString& password, const ReadLimits& limits) {
    // The signature as it lies on disk, needed only for files too short for the numeric comparison
    // below.
    static const unsigned char kSignature[8] = {0x03, 0xD9, 0xA2, 0x9A, 0x67, 0xFB, 0x4B, 0xB5};
    Cursor cursor(bytes);
    // 8 bytes of signature and 4 of version are the least a file can have. One of 5 bytes, 03 D9
    // A2 9A 67, counts as truncated; an empty one, or one with other bytes, is not a KeePass file.
    if (bytes.size() < 12) {
        const bool prefix = bytes.size() > 0 && std::memcmp(bytes.constData(), kSignature, std::size_t(std::min<qsizetype>(bytes.size(), 8))) == 0;
        if (prefix) {
            throw Error(ErrorCode::Truncated, QStringLiteral("The file is truncated: it ends inside the signature."));
        }
        throw Error(ErrorCode::NotKdbx, QStringLiteral("The file is not a KeePass database."));
    }
    // The length check above guarantees these 12 bytes, so the reads cannot fail and need no text
    // for an error.
    const auto sig1 = std::uint32_t(cursor.le(4, {}));
    const auto sig2 = std::uint32_t(cursor.le(4, {}));
    const auto version = std::uint32_t(cursor.le(4, {}));
    if (sig1 != kSignature1) {
        throw Error(ErrorCode::NotKdbx, QStringLiteral("The file is not a KeePass database."));
    }
    // The second number tells the KeePass formats apart, so the older ones get their own message
    // before anything else is refused as foreign.
    if (sig2 == kSignature2Kdb) {
        throw Error(ErrorCode::UnsupportedVersion, QStringLiteral("KeePass 1 databases (.kdb) are not supported."));
    }
    if (sig2 == kSignature2PreRelease) {
        throw Error(ErrorCode::UnsupportedVersion, QStringLiteral("Pre-release KeePass 2 databases are not supported."));
    }
    if (sig2 != kSignature2) {
        throw Error(ErrorCode::NotKdbx, QStringLiteral("The file is not a KeePass database."));
    }
    // The upper 16 bits are the major version and the lower 16 the minor: 0x00040001 is 4.1. Only
    // the major version selects the reader; the minor one is recorded in the result.
    const int major = int(version >> 16);
    const int minor = int(version & 0xFFFF);
    if (major == 4) {
        return readKdbx4(bytes, cursor, major, minor, password, limits);
    }
    if (major == 3) {
        return readKdbx3(bytes, cursor, major, minor, password, limits);
    }
    throw Error(ErrorCode::UnsupportedVersion, QStringLiteral("KDBX format version %1.%2 is not supported.").arg(major).arg(minor));
}

}  // namespace vantory::kdbx
