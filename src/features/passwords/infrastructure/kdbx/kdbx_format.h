#pragma once

// Constants and the binary pieces of the KDBX outer header. Internal to the codec.

#include "core/crypto/secure_memory.h"
#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QMap>

#include <cstdint>

namespace vantory::kdbx::detail {

constexpr std::uint32_t kSignature1 = 0x9AA2D903;
constexpr std::uint32_t kSignature2 = 0xB54BFB67;
constexpr std::uint32_t kSignature2Kdb = 0xB54BFB65;         // KeePass 1 (.kdb)
constexpr std::uint32_t kSignature2PreRelease = 0xB54BFB66;  // KeePass 2 pre-release

enum HeaderField : std::uint8_t {
    kEndOfHeader = 0,
    kComment = 1,
    kCipherId = 2,
    kCompressionFlags = 3,
    kMasterSeed = 4,
    kTransformSeed = 5,        // format 3
    kTransformRounds = 6,      // format 3
    kEncryptionIv = 7,
    kProtectedStreamKey = 8,   // format 3
    kStreamStartBytes = 9,     // format 3
    kInnerRandomStreamId = 10, // format 3
    kKdfParameters = 11,       // format 4
    kPublicCustomData = 12,    // format 4
};

enum InnerHeaderField : std::uint8_t {
    kInnerEnd = 0,
    kInnerStreamId = 1,
    kInnerStreamKey = 2,
    kInnerBinary = 3,
};

QByteArray uuidBytes(const char* text);  // "31c1f2e6-bf71-..." to its 16 bytes

const QByteArray& cipherAes256();
const QByteArray& cipherChaCha20();
const QByteArray& cipherTwofish();
const QByteArray& kdfAes();      // format 4 AES-KDF
const QByteArray& kdfAesKdbx3(); // the older AES-KDF id
const QByteArray& kdfArgon2d();
const QByteArray& kdfArgon2id();

// KeePass's typed key-value dictionary (format 4 KDF parameters and public custom data).
enum class VariantType : std::uint8_t {
    UInt32 = 0x04,
    UInt64 = 0x05,
    Bool = 0x08,
    Int32 = 0x0C,
    Int64 = 0x0D,
    String = 0x18,
    ByteArray = 0x42,
};
struct Variant {
    VariantType type = VariantType::ByteArray;
    QByteArray value;
};
using VariantDictionary = QMap<QString, Variant>;

VariantDictionary parseVariantDictionary(QByteArrayView data);  // throws Error(BadHeader)
QByteArray serializeVariantDictionary(const QList<std::pair<QString, Variant>>& items);

KdfParameters kdfFromDictionary(const VariantDictionary& dictionary);  // throws Unsupported/BadHeader
QByteArray kdfToDictionary(const KdfParameters& kdf);
void checkKdfLimits(const KdfParameters& kdf, const ReadLimits& limits);  // throws KdfLimitExceeded
// The same without the AES-KDF time cap, for callers whose derivation measures its own first
// rounds and applies the cap with checkAesKdfTime.
void checkKdfParameterLimits(const KdfParameters& kdf, const ReadLimits& limits);
void checkAesKdfTime(std::uint64_t rounds, double roundsPerSecond, double maxSeconds);

// The decrypted and decompressed format 4 payload: the inner header (stream id, stream key,
// attachments), then the document. parse fills db, and db.format.innerStream.
SecureBytes buildKdbx4Payload(const Database& db, const SecureBytes& streamKey);
void parseKdbx4Payload(const SecureBytes& payload, Database& db, const ReadLimits& limits);

}  // namespace vantory::kdbx::detail
