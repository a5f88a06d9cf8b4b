#pragma once

// Key derivation, ciphers and random streams of the KDBX format. Internal to the codec.

#include "core/crypto/secure_memory.h"
#include "features/passwords/infrastructure/kdbx/kdbx_model.h"

#include <QByteArrayView>

#include <array>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <memory>
#include <thread>

namespace vantory::kdbx::detail {

// SHA-256 / SHA-512 of the concatenation of parts, into a wiped buffer; HMAC-SHA-256. These,
// AES-256-CBC decryption (with the processor's AES instructions) and the inner stream use no
// algorithm fetch of the crypto library: a process's first fetch loads its configuration and
// providers, milliseconds an open of an AES file would wait for.
SecureBytes sha256Of(std::initializer_list<QByteArrayView> parts);
SecureBytes sha512Of(std::initializer_list<QByteArrayView> parts);
QByteArray hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts);

// The composite key of a password-only database: SHA-256 of SHA-256 of the UTF-8 password.
SecureBytes compositeKeyFromPassword(const QString& password);

// AES-KDF rounds this machine runs per second, measured once per process (a few milliseconds).
double aesKdfRoundsPerSecond();

// The 32-byte transformed key. AES-KDF that would take over maxAesKdfSeconds here (judged by
// its first rounds) is refused with KdfLimitExceeded.
SecureBytes transformKey(const SecureBytes& compositeKey, const KdfParameters& kdf,
                         double maxAesKdfSeconds = std::numeric_limits<double>::infinity());

// Fetches ChaCha20, the one cipher an open takes from the crypto library, so that its first use
// after the key derivation finds it ready: the first fetch in a process sets the library up,
// which takes milliseconds.
void warmUpCiphers();

// warmUpCiphers on a thread of its own while the caller derives the key with kdf for a file
// encrypted with cipher (only ChaCha20 needs it); the destructor waits for it. The derivation stays on the caller's thread: handing it to another
// and waking up again costs a fresh thread about a millisecond on an idle processor. Beside a
// derivation too short to hide the warm-up (a vault's 1 MiB Argon2) no thread is started: it
// would only take a processor from the caller's other threads (the unlock's password check).
class CryptoWarmUp {
public:
    CryptoWarmUp(const KdfParameters& kdf, Cipher cipher);
    ~CryptoWarmUp();
    CryptoWarmUp(const CryptoWarmUp&) = delete;
    CryptoWarmUp& operator=(const CryptoWarmUp&) = delete;

private:
    std::thread m_thread;
};

// AES-256-CBC. Decryption keeps the padding (callers check it themselves, so that a wrong key
// can be told from a damaged file); encryption adds PKCS#7 padding.
SecureBytes aes256CbcDecryptNoPadding(const SecureBytes& key, QByteArrayView iv, QByteArrayView data);
QByteArray aes256CbcEncrypt(const SecureBytes& key, QByteArrayView iv, QByteArrayView plain);
// Format 4 authentication: the HMAC base key is SHA-512(master seed, transformed key, 0x01);
// block i is keyed by SHA-512(i, base) and covers i, its size field and its data; the header
// is keyed as block 2^64-1 and covers the header bytes alone.
QByteArray blockHmac(const SecureBytes& hmacBase, std::uint64_t index, QByteArrayView sizeField, QByteArrayView data);
QByteArray headerHmac(const SecureBytes& hmacBase, QByteArrayView header);

// Removes PKCS#7 padding; false when the padding is malformed.
bool stripPkcs7(SecureBytes& data);

// ChaCha20 (RFC 8439 layout: 32-byte key, 12-byte nonce, counter from 0); encrypts and
// decrypts alike.
SecureBytes chacha20(const SecureBytes& key, QByteArrayView nonce, QByteArrayView data);

// The inner random stream that masks protected values, consumed in document order.
class InnerStream {
public:
    InnerStream(InnerStreamKind kind, QByteArrayView key);
    ~InnerStream();
    InnerStream(const InnerStream&) = delete;
    InnerStream& operator=(const InnerStream&) = delete;

    // XORs data in place with the next bytes of the stream.
    void apply(unsigned char* data, std::size_t size);

private:
    struct State;
    std::unique_ptr<State> m_state;
};

// Little-endian helpers.
inline void appendLe16(QByteArray& out, std::uint16_t v) {
    out.append(char(v & 0xff)).append(char(v >> 8));
}
inline void appendLe32(QByteArray& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.append(char((v >> (8 * i)) & 0xff));
}
inline void appendLe64(QByteArray& out, std::uint64_t v) {
    for (int i = 0; i < 8; ++i) out.append(char((v >> (8 * i)) & 0xff));
}
inline std::uint64_t readLe(const unsigned char* p, int bytes) {
    std::uint64_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = (v << 8) | p[i];
    return v;
}
inline QByteArray le64(std::uint64_t v) {
    QByteArray out;
    appendLe64(out, v);
    return out;
}

}  // namespace vantory::kdbx::detail
