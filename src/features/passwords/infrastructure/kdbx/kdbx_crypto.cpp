#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"

#include "features/passwords/infrastructure/kdbx/kdbx_error.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"

#include <argon2.h>
#include <openssl/evp.h>
#include <openssl/sha.h>

#include <QThread>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <system_error>

namespace vantory::kdbx::detail {

namespace {

[[noreturn]] void cryptoFailure(const char* what) {
    throw Error(ErrorCode::CryptoFailure, QStringLiteral("The crypto library failed: %1.").arg(QLatin1String(what)));
}

struct CipherCtx {
    EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
    CipherCtx() {
        if (ctx == nullptr) cryptoFailure("cipher context");
    }
    ~CipherCtx() { EVP_CIPHER_CTX_free(ctx); }
};

// A digest by the library's own routines, not through its algorithm fetch: a process's first
// fetch loads the library's configuration and providers, milliseconds an open would wait for.
// The routines are the same code the fetched digests run.
template <typename Ctx>
SecureBytes directDigest(int (*init)(Ctx*), int (*update)(Ctx*, const void*, std::size_t), int (*final)(unsigned char*, Ctx*),
                         std::size_t size, std::initializer_list<QByteArrayView> parts, const char* name) {
    Ctx ctx;
    SecureBytes out(size);
    bool ok = init(&ctx) == 1;
    for (QByteArrayView part : parts) {
        ok = ok && update(&ctx, part.data(), std::size_t(part.size())) == 1;
    }
    ok = ok && final(out.data(), &ctx) == 1;
    secureWipe(&ctx, sizeof ctx);
    if (!ok) cryptoFailure(name);
    return out;
}

// rounds times x = AES(seed, x) on one 16-byte half. That chain is exactly AES-CBC of zero
// blocks with x as the IV (each ciphertext block is the next round's input), so one call runs
// thousands of rounds back to back instead of paying a library call per round.
void aesKdfChain(const QByteArray& seed, unsigned char* half, std::uint64_t rounds) {
    constexpr std::size_t kBlocks = 4096;
    static const unsigned char zeros[kBlocks * 16] = {};
    SecureBytes out(kBlocks * 16);
    CipherCtx c;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, reinterpret_cast<const unsigned char*>(seed.constData()), half) != 1) {
        cryptoFailure("AES-KDF");
    }
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    std::uint64_t left = rounds;
    std::size_t last = 0;
    while (left > 0) {
        const std::size_t blocks = std::size_t(std::min<std::uint64_t>(left, kBlocks));
        int length = 0;
        if (EVP_EncryptUpdate(c.ctx, out.data(), &length, zeros, int(blocks * 16)) != 1 || length != int(blocks * 16)) {
            cryptoFailure("AES-KDF");
        }
        last = blocks;
        left -= blocks;
    }
    if (rounds > 0) {
        std::memcpy(half, out.data() + (last - 1) * 16, 16);
    }
}

#if defined(__x86_64__)
// Both halves' chains interleaved round by round with the processor's AES instructions: each
// AES round waits on the one before it, so two independent chains cost about as much as one.
// The library cannot interleave them, as each chain is one CBC stream of its own.
// a ^ (a << 32) ^ (a << 64) ^ (a << 96): the running XOR of the key schedule's words.
__attribute__((target("aes,sse2"))) __m128i prefixXor(__m128i a) {
    a = _mm_xor_si128(a, _mm_slli_si128(a, 4));
    return _mm_xor_si128(a, _mm_slli_si128(a, 8));
}

__attribute__((target("aes,sse2"))) __m128i keyAssist1(__m128i a, __m128i assist) {
    return _mm_xor_si128(prefixXor(a), _mm_shuffle_epi32(assist, 0xff));
}

__attribute__((target("aes,sse2"))) __m128i keyAssist2(__m128i a, __m128i c) {
    return _mm_xor_si128(prefixXor(c), _mm_shuffle_epi32(_mm_aeskeygenassist_si128(a, 0), 0xaa));
}

__attribute__((target("aes,sse2"))) void aes256KeySchedule(const unsigned char* key, __m128i* k) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(key + 16));
    k[0] = a;
    k[1] = c;
    // The AES-256 key schedule: round constants 1, 2, 4, … 64.
#define VANTORY_AES256_STEP(i, rcon)                                 \
    a = keyAssist1(a, _mm_aeskeygenassist_si128(c, rcon));           \
    k[i] = a;                                                        \
    if ((i) + 1 < 15) {                                              \
        c = keyAssist2(a, c);                                        \
        k[(i) + 1] = c;                                              \
    }
    VANTORY_AES256_STEP(2, 0x01)
    VANTORY_AES256_STEP(4, 0x02)
    VANTORY_AES256_STEP(6, 0x04)
    VANTORY_AES256_STEP(8, 0x08)
    VANTORY_AES256_STEP(10, 0x10)
    VANTORY_AES256_STEP(12, 0x20)
    a = keyAssist1(a, _mm_aeskeygenassist_si128(c, 0x40));
    k[14] = a;
#undef VANTORY_AES256_STEP
    a = c = _mm_setzero_si128();
}

__attribute__((target("aes,sse2"))) void aesKdfHardware(const QByteArray& seed, unsigned char* block, std::uint64_t rounds) {
    __m128i k[15];
    aes256KeySchedule(reinterpret_cast<const unsigned char*>(seed.constData()), k);
    // The first whitening XOR is folded into the last round's key (AESENCLAST ends with the XOR
    // of its key), so a round is fourteen dependent instructions, and the fourteen keys a round
    // uses stay in registers beside the two halves: sixteen in all, what SSE has.
    const __m128i last = _mm_xor_si128(k[14], k[0]);
    const __m128i k1 = k[1], k2 = k[2], k3 = k[3], k4 = k[4], k5 = k[5], k6 = k[6], k7 = k[7];
    const __m128i k8 = k[8], k9 = k[9], k10 = k[10], k11 = k[11], k12 = k[12], k13 = k[13];
    __m128i x = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), k[0]);
    __m128i y = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block + 16)), k[0]);
#define VANTORY_AES_BOTH(key)         \
    x = _mm_aesenc_si128(x, key);     \
    y = _mm_aesenc_si128(y, key);
    for (std::uint64_t r = 0; r < rounds; ++r) {
        VANTORY_AES_BOTH(k1) VANTORY_AES_BOTH(k2) VANTORY_AES_BOTH(k3) VANTORY_AES_BOTH(k4)
        VANTORY_AES_BOTH(k5) VANTORY_AES_BOTH(k6) VANTORY_AES_BOTH(k7) VANTORY_AES_BOTH(k8)
        VANTORY_AES_BOTH(k9) VANTORY_AES_BOTH(k10) VANTORY_AES_BOTH(k11) VANTORY_AES_BOTH(k12)
        VANTORY_AES_BOTH(k13)
        x = _mm_aesenclast_si128(x, last);
        y = _mm_aesenclast_si128(y, last);
    }
#undef VANTORY_AES_BOTH
    // Undo the fold of the round after the last.
    x = _mm_xor_si128(x, k[0]);
    y = _mm_xor_si128(y, k[0]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block), x);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(block + 16), y);
    secureWipe(k, sizeof k);
    x = y = _mm_setzero_si128();
}

// AES-256-CBC decryption of whole blocks with the processor's AES instructions. CBC decryption
// has no chain: four blocks are in flight at once.
__attribute__((target("aes,sse2"))) void aes256CbcDecryptHardware(const unsigned char* key, const unsigned char* iv,
                                                                  const unsigned char* in, unsigned char* out, std::size_t blocks) {
    __m128i k[15];
    aes256KeySchedule(key, k);
    __m128i d[15];
    d[0] = k[14];
    for (int i = 1; i < 14; ++i) {
        d[i] = _mm_aesimc_si128(k[14 - i]);
    }
    d[14] = k[0];
    secureWipe(k, sizeof k);
    const auto load = [&](std::size_t i) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * i)); };
    const auto store = [&](std::size_t i, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * i), v); };
    __m128i previous = _mm_loadu_si128(reinterpret_cast<const __m128i*>(iv));
    std::size_t i = 0;
    for (; i + 4 <= blocks; i += 4) {
        const __m128i c0 = load(i), c1 = load(i + 1), c2 = load(i + 2), c3 = load(i + 3);
        __m128i x0 = _mm_xor_si128(c0, d[0]), x1 = _mm_xor_si128(c1, d[0]), x2 = _mm_xor_si128(c2, d[0]), x3 = _mm_xor_si128(c3, d[0]);
        for (int r = 1; r < 14; ++r) {
            x0 = _mm_aesdec_si128(x0, d[r]);
            x1 = _mm_aesdec_si128(x1, d[r]);
            x2 = _mm_aesdec_si128(x2, d[r]);
            x3 = _mm_aesdec_si128(x3, d[r]);
        }
        store(i, _mm_xor_si128(_mm_aesdeclast_si128(x0, d[14]), previous));
        store(i + 1, _mm_xor_si128(_mm_aesdeclast_si128(x1, d[14]), c0));
        store(i + 2, _mm_xor_si128(_mm_aesdeclast_si128(x2, d[14]), c1));
        store(i + 3, _mm_xor_si128(_mm_aesdeclast_si128(x3, d[14]), c2));
        previous = c3;
    }
    for (; i < blocks; ++i) {
        const __m128i c = load(i);
        __m128i x = _mm_xor_si128(c, d[0]);
        for (int r = 1; r < 14; ++r) {
            x = _mm_aesdec_si128(x, d[r]);
        }
        store(i, _mm_xor_si128(_mm_aesdeclast_si128(x, d[14]), previous));
        previous = c;
    }
    secureWipe(d, sizeof d);
}
#endif

constexpr std::uint64_t kAesKdfSample = 50'000;

// rounds of the chains over both halves of block, the first kAesKdfSample apart: their speed
// tells the time the rest will take here, so a derivation over maxSeconds is refused after
// about a millisecond, without a separate timing run before it.
void aesKdfRounds(const QByteArray& seed, unsigned char* block, std::uint64_t rounds, double maxSeconds) {
#if defined(__x86_64__)
    const bool hardware = __builtin_cpu_supports("aes");
#else
    const bool hardware = false;
#endif
    std::uint64_t done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done < rounds) {
        const std::uint64_t n = done == 0 ? std::min(rounds, kAesKdfSample) : rounds - done;
#if defined(__x86_64__)
        if (hardware) {
            aesKdfHardware(seed, block, n);
        }
#endif
        if (!hardware) {
            // The two halves are independent chains.
            aesKdfChain(seed, block, n);
            aesKdfChain(seed, block + 16, n);
        }
        done += n;
        if (done == kAesKdfSample && done < rounds) {
            const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            checkAesKdfTime(rounds, double(done) / std::max(seconds, 1e-6), maxSeconds);
        }
    }
}

SecureBytes aesKdf(const SecureBytes& compositeKey, const QByteArray& seed, std::uint64_t rounds, double maxSeconds) {
    if (seed.size() != 32) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("The AES-KDF seed must be 32 bytes, not %1.").arg(seed.size()));
    }
    SecureBytes block(compositeKey.begin(), compositeKey.end());
    aesKdfRounds(seed, block.data(), rounds, maxSeconds);
    return sha256Of({viewOf(block)});
}

// Argon2's memory (a megabyte and up) is taken like any large secret buffer.
int argon2Allocate(uint8_t** memory, std::size_t size) {
    try {
        *memory = static_cast<uint8_t*>(allocateLarge(size));
        return ARGON2_OK;
    } catch (const std::bad_alloc&) {
        return ARGON2_MEMORY_ALLOCATION_ERROR;
    }
}

void argon2Release(uint8_t* memory, std::size_t size) { releaseLarge(memory, size); }

SecureBytes argon2Kdf(const SecureBytes& compositeKey, const KdfParameters& kdf) {
    SecureBytes out(32);
    SecureBytes password(compositeKey.begin(), compositeKey.end());
    QByteArray salt = kdf.seed;
    argon2_context ctx{};
    ctx.out = out.data();
    ctx.outlen = 32;
    ctx.pwd = password.data();
    ctx.pwdlen = uint32_t(password.size());
    ctx.salt = reinterpret_cast<uint8_t*>(salt.data());
    ctx.saltlen = uint32_t(salt.size());
    ctx.t_cost = uint32_t(kdf.iterations);
    ctx.m_cost = uint32_t(kdf.memoryBytes / 1024);
    ctx.lanes = kdf.parallelism;
    ctx.threads = std::min<uint32_t>(kdf.parallelism, uint32_t(std::max(1, QThread::idealThreadCount())));
    ctx.version = kdf.version;
    ctx.flags = ARGON2_DEFAULT_FLAGS;
    ctx.allocate_cbk = argon2Allocate;
    ctx.free_cbk = argon2Release;
    const int rc = argon2_ctx(&ctx, kdf.kind == KdfKind::Argon2id ? Argon2_id : Argon2_d);
    if (rc != ARGON2_OK) {
        throw Error(ErrorCode::BadHeader, QStringLiteral("Argon2 refused the parameters: %1.").arg(QLatin1String(argon2_error_message(rc))));
    }
    return out;
}

}  // namespace

double aesKdfRoundsPerSecond() {
    static const double rate = [] {
        const SecureBytes key(32, 0x5a);
        const auto start = std::chrono::steady_clock::now();
        aesKdf(key, QByteArray(32, '\x01'), kAesKdfSample, std::numeric_limits<double>::infinity());
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        return double(kAesKdfSample) / std::max(seconds, 1e-6);
    }();
    return rate;
}

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
SecureBytes sha256Of(std::initializer_list<QByteArrayView> parts) {
    return directDigest<SHA256_CTX>(SHA256_Init, SHA256_Update, SHA256_Final, SHA256_DIGEST_LENGTH, parts, "SHA-256");
}

SecureBytes sha512Of(std::initializer_list<QByteArrayView> parts) {
    return directDigest<SHA512_CTX>(SHA512_Init, SHA512_Update, SHA512_Final, SHA512_DIGEST_LENGTH, parts, "SHA-512");
}
#pragma GCC diagnostic pop

QByteArray hmacSha256(QByteArrayView key, std::initializer_list<QByteArrayView> parts) {
    // RFC 2104 over the direct SHA-256 (see directDigest).
    constexpr std::size_t kBlock = 64;
    unsigned char block[kBlock] = {};
    if (std::size_t(key.size()) > kBlock) {
        const SecureBytes hashed = sha256Of({key});
        std::memcpy(block, hashed.data(), hashed.size());
    } else if (!key.isEmpty()) {
        std::memcpy(block, key.data(), std::size_t(key.size()));
    }
    unsigned char pad[kBlock];
    unsigned char inner[SHA256_DIGEST_LENGTH];
    QByteArray out(SHA256_DIGEST_LENGTH, Qt::Uninitialized);
    SHA256_CTX ctx;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x36;
    bool ok = SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kBlock) == 1;
    for (QByteArrayView part : parts) {
        ok = ok && SHA256_Update(&ctx, part.data(), std::size_t(part.size())) == 1;
    }
    ok = ok && SHA256_Final(inner, &ctx) == 1;
    for (std::size_t i = 0; i < kBlock; ++i) pad[i] = block[i] ^ 0x5c;
    ok = ok && SHA256_Init(&ctx) == 1 && SHA256_Update(&ctx, pad, kBlock) == 1 && SHA256_Update(&ctx, inner, sizeof inner) == 1 &&
         SHA256_Final(reinterpret_cast<unsigned char*>(out.data()), &ctx) == 1;
#pragma GCC diagnostic pop
    secureWipe(block, sizeof block);
    secureWipe(pad, sizeof pad);
    secureWipe(inner, sizeof inner);
    secureWipe(&ctx, sizeof ctx);
    if (!ok) cryptoFailure("HMAC-SHA-256");
    return out;
}

QByteArray blockHmac(const SecureBytes& hmacBase, std::uint64_t index, QByteArrayView sizeField, QByteArrayView data) {
    QByteArray indexBytes;
    appendLe64(indexBytes, index);
    const SecureBytes key = sha512Of({indexBytes, viewOf(hmacBase)});
    return hmacSha256(viewOf(key), {indexBytes, sizeField, data});
}

QByteArray headerHmac(const SecureBytes& hmacBase, QByteArrayView header) {
    QByteArray indexBytes;
    appendLe64(indexBytes, ~std::uint64_t(0));
    const SecureBytes key = sha512Of({indexBytes, viewOf(hmacBase)});
    return hmacSha256(viewOf(key), {header});
}

SecureBytes compositeKeyFromPassword(const QString& password) {
    QByteArray utf8 = password.toUtf8();
    const SecureBytes inner = sha256Of({utf8});
    secureWipe(utf8);
    return sha256Of({viewOf(inner)});
}

SecureBytes transformKey(const SecureBytes& compositeKey, const KdfParameters& kdf, double maxAesKdfSeconds) {
    switch (kdf.kind) {
    case KdfKind::AesKdf: return aesKdf(compositeKey, kdf.seed, kdf.rounds, maxAesKdfSeconds);
    case KdfKind::Argon2d:
    case KdfKind::Argon2id: return argon2Kdf(compositeKey, kdf);
    }
    cryptoFailure("unknown key derivation");
}

CryptoWarmUp::CryptoWarmUp(const KdfParameters& kdf, Cipher cipher) {
    if (cipher != Cipher::ChaCha20) {
        return;  // nothing else an open uses is fetched
    }
    // About 15 ms of derivation or more, several times what the warm-up takes.
    const bool lasting = kdf.kind == KdfKind::AesKdf ? kdf.rounds >= 1'000'000
                                                   : kdf.memoryBytes * std::max<std::uint64_t>(kdf.iterations, 1) >= (std::uint64_t(32) << 20);
    if (!lasting) {
        return;
    }
    try {
        m_thread = std::thread(warmUpCiphers);
    } catch (const std::system_error&) {
        // No thread to spare: the first uses set the library up as they come.
    }
}

CryptoWarmUp::~CryptoWarmUp() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void warmUpCiphers() {
    // Fetched once and let go: the library keeps what it found, and the later fetch by name
    // finds it there.
    EVP_CIPHER_free(EVP_CIPHER_fetch(nullptr, "ChaCha20", nullptr));
}

SecureBytes aes256CbcDecryptNoPadding(const SecureBytes& key, QByteArrayView iv, QByteArrayView data) {
#if defined(__x86_64__)
    // The processor's AES instructions, as the library would use them, without the library's
    // first algorithm fetch (see directDigest).
    if (__builtin_cpu_supports("aes") && key.size() == 32 && iv.size() == 16 && data.size() % 16 == 0) {
        SecureBytes out(std::size_t(data.size()));
        aes256CbcDecryptHardware(key.data(), reinterpret_cast<const unsigned char*>(iv.data()),
                                 reinterpret_cast<const unsigned char*>(data.data()), out.data(), out.size() / 16);
        return out;
    }
#endif
    CipherCtx c;
    if (EVP_DecryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    EVP_CIPHER_CTX_set_padding(c.ctx, 0);
    SecureBytes out(std::size_t(data.size()) + 16);
    int length = 0;
    int total = 0;
    if (EVP_DecryptUpdate(c.ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(data.data()), int(data.size())) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    total = length;
    if (EVP_DecryptFinal_ex(c.ctx, out.data() + total, &length) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    total += length;
    out.resize(std::size_t(total));
    return out;
}

QByteArray aes256CbcEncrypt(const SecureBytes& key, QByteArrayView iv, QByteArrayView plain) {
    CipherCtx c;
    if (EVP_EncryptInit_ex(c.ctx, EVP_aes_256_cbc(), nullptr, key.data(), reinterpret_cast<const unsigned char*>(iv.data())) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    QByteArray out(plain.size() + 16, Qt::Uninitialized);
    int length = 0;
    int total = 0;
    if (EVP_EncryptUpdate(c.ctx, reinterpret_cast<unsigned char*>(out.data()), &length, reinterpret_cast<const unsigned char*>(plain.data()), int(plain.size())) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    total = length;
    if (EVP_EncryptFinal_ex(c.ctx, reinterpret_cast<unsigned char*>(out.data()) + total, &length) != 1) {
        cryptoFailure("AES-256-CBC");
    }
    out.resize(total + length);
    return out;
}

bool stripPkcs7(SecureBytes& data) {
    if (data.empty() || data.size() % 16 != 0) {
        return false;
    }
    const unsigned pad = data.back();
    if (pad == 0 || pad > 16) {
        return false;
    }
    unsigned bad = 0;
    for (std::size_t i = data.size() - pad; i < data.size(); ++i) {
        bad |= data[i] ^ pad;
    }
    if (bad != 0) {
        return false;
    }
    data.resize(data.size() - pad);
    return true;
}

SecureBytes chacha20(const SecureBytes& key, QByteArrayView nonce, QByteArrayView data) {
    if (key.size() != 32 || nonce.size() != 12) {
        cryptoFailure("ChaCha20 key or nonce size");
    }
    unsigned char iv[16] = {0, 0, 0, 0};
    std::memcpy(iv + 4, nonce.data(), 12);
    CipherCtx c;
    if (EVP_EncryptInit_ex(c.ctx, EVP_chacha20(), nullptr, key.data(), iv) != 1) {
        cryptoFailure("ChaCha20");
    }
    SecureBytes out(std::size_t(data.size()));
    int length = 0;
    if (!data.isEmpty() && EVP_EncryptUpdate(c.ctx, out.data(), &length, reinterpret_cast<const unsigned char*>(data.data()), int(data.size())) != 1) {
        cryptoFailure("ChaCha20");
    }
    return out;
}

// ---- inner random stream ----

namespace {

inline std::uint32_t rotl(std::uint32_t v, int c) { return (v << c) | (v >> (32 - c)); }

inline std::uint32_t loadLittle(const void* p) {
    const auto* b = static_cast<const unsigned char*>(p);
    return std::uint32_t(b[0]) | (std::uint32_t(b[1]) << 8) | (std::uint32_t(b[2]) << 16) | (std::uint32_t(b[3]) << 24);
}

// A keystream of 64-byte blocks made of sixteen little-endian words, as Salsa20 and ChaCha20
// make theirs: a block is the cipher's rounds over the input words, added to them, and the
// 64-bit block counter at word `kCounter` (and the one after it) then goes up by one.
template <typename Cipher, int kCounter>
class WordKeystream {
public:
    ~WordKeystream() {
        secureWipe(m_in, sizeof m_in);
        secureWipe(m_block, sizeof m_block);
    }

    void apply(unsigned char* data, std::size_t size) {
        for (std::size_t i = 0; i < size; ++i) {
            if (m_used == 64) {
                nextBlock();
            }
            data[i] ^= m_block[m_used++];
        }
    }

protected:
    std::uint32_t m_in[16];

private:
    void nextBlock() {
        std::uint32_t x[16];
        std::memcpy(x, m_in, sizeof x);
        Cipher::rounds(x);
        for (int i = 0; i < 16; ++i) {
            const std::uint32_t v = x[i] + m_in[i];
            m_block[4 * i] = static_cast<unsigned char>(v);
            m_block[4 * i + 1] = static_cast<unsigned char>(v >> 8);
            m_block[4 * i + 2] = static_cast<unsigned char>(v >> 16);
            m_block[4 * i + 3] = static_cast<unsigned char>(v >> 24);
        }
        secureWipe(x, sizeof x);
        if (++m_in[kCounter] == 0) {
            ++m_in[kCounter + 1];
        }
        m_used = 0;
    }

    unsigned char m_block[64] = {};
    std::size_t m_used = 64;
};

// Salsa20/20 keystream (the eSTREAM cipher, 64-bit nonce and counter); OpenSSL does not carry
// it, and only the oldest format versions use it.
class Salsa20 : public WordKeystream<Salsa20, 8> {
public:
    Salsa20(const unsigned char key[32], const unsigned char nonce[8]) {
        static const char sigma[16] = {'e', 'x', 'p', 'a', 'n', 'd', ' ', '3', '2', '-', 'b', 'y', 't', 'e', ' ', 'k'};
        m_in[0] = loadLittle(sigma);
        m_in[1] = loadLittle(key);
        m_in[2] = loadLittle(key + 4);
        m_in[3] = loadLittle(key + 8);
        m_in[4] = loadLittle(key + 12);
        m_in[5] = loadLittle(sigma + 4);
        m_in[6] = loadLittle(nonce);
        m_in[7] = loadLittle(nonce + 4);
        m_in[8] = 0;
        m_in[9] = 0;
        m_in[10] = loadLittle(sigma + 8);
        m_in[11] = loadLittle(key + 16);
        m_in[12] = loadLittle(key + 20);
        m_in[13] = loadLittle(key + 24);
        m_in[14] = loadLittle(key + 28);
        m_in[15] = loadLittle(sigma + 12);
    }

    static void rounds(std::uint32_t* x) {
        for (int i = 0; i < 10; ++i) {
            x[4] ^= rotl(x[0] + x[12], 7);   x[8] ^= rotl(x[4] + x[0], 9);
            x[12] ^= rotl(x[8] + x[4], 13);  x[0] ^= rotl(x[12] + x[8], 18);
            x[9] ^= rotl(x[5] + x[1], 7);    x[13] ^= rotl(x[9] + x[5], 9);
            x[1] ^= rotl(x[13] + x[9], 13);  x[5] ^= rotl(x[1] + x[13], 18);
            x[14] ^= rotl(x[10] + x[6], 7);  x[2] ^= rotl(x[14] + x[10], 9);
            x[6] ^= rotl(x[2] + x[14], 13);  x[10] ^= rotl(x[6] + x[2], 18);
            x[3] ^= rotl(x[15] + x[11], 7);  x[7] ^= rotl(x[3] + x[15], 9);
            x[11] ^= rotl(x[7] + x[3], 13);  x[15] ^= rotl(x[11] + x[7], 18);
            x[1] ^= rotl(x[0] + x[3], 7);    x[2] ^= rotl(x[1] + x[0], 9);
            x[3] ^= rotl(x[2] + x[1], 13);   x[0] ^= rotl(x[3] + x[2], 18);
            x[6] ^= rotl(x[5] + x[4], 7);    x[7] ^= rotl(x[6] + x[5], 9);
            x[4] ^= rotl(x[7] + x[6], 13);   x[5] ^= rotl(x[4] + x[7], 18);
            x[11] ^= rotl(x[10] + x[9], 7);  x[8] ^= rotl(x[11] + x[10], 9);
            x[9] ^= rotl(x[8] + x[11], 13);  x[10] ^= rotl(x[9] + x[8], 18);
            x[12] ^= rotl(x[15] + x[14], 7); x[13] ^= rotl(x[12] + x[15], 9);
            x[14] ^= rotl(x[13] + x[12], 13); x[15] ^= rotl(x[14] + x[13], 18);
        }
    }
};

// ChaCha20 keystream (RFC 8439: 32-byte key, 12-byte nonce, block counter from 0, carried
// into the nonce's first word as the library does), for the inner stream: its values are short
// and few, and the library's cipher would cost the process its first algorithm fetch.
class ChaCha20 : public WordKeystream<ChaCha20, 12> {
public:
    ChaCha20(const unsigned char key[32], const unsigned char nonce[12]) {
        m_in[0] = 0x61707865;
        m_in[1] = 0x3320646e;
        m_in[2] = 0x79622d32;
        m_in[3] = 0x6b206574;
        for (int i = 0; i < 8; ++i) m_in[4 + i] = loadLittle(key + 4 * i);
        m_in[12] = 0;
        for (int i = 0; i < 3; ++i) m_in[13 + i] = loadLittle(nonce + 4 * i);
    }

    static void rounds(std::uint32_t* x) {
        for (int i = 0; i < 10; ++i) {
            quarterRound(x, 0, 4, 8, 12);
            quarterRound(x, 1, 5, 9, 13);
            quarterRound(x, 2, 6, 10, 14);
            quarterRound(x, 3, 7, 11, 15);
            quarterRound(x, 0, 5, 10, 15);
            quarterRound(x, 1, 6, 11, 12);
            quarterRound(x, 2, 7, 8, 13);
            quarterRound(x, 3, 4, 9, 14);
        }
    }

private:
    static void quarterRound(std::uint32_t* x, int a, int b, int c, int d) {
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 16);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 12);
        x[a] += x[b]; x[d] = rotl(x[d] ^ x[a], 8);
        x[c] += x[d]; x[b] = rotl(x[b] ^ x[c], 7);
    }
};

}  // namespace

struct InnerStream::State {
    std::unique_ptr<Salsa20> salsa;
    std::unique_ptr<ChaCha20> chacha;
};

InnerStream::InnerStream(InnerStreamKind kind, QByteArrayView key) : m_state(std::make_unique<State>()) {
    if (kind == InnerStreamKind::Salsa20) {
        static const unsigned char kSalsaNonce[8] = {0xE8, 0x30, 0x09, 0x4B, 0x97, 0x20, 0x5D, 0x2A};
        const SecureBytes k = sha256Of({key});
        m_state->salsa = std::make_unique<Salsa20>(k.data(), kSalsaNonce);
        return;
    }
    // Key and nonce: the first 32 and the next 12 bytes of SHA-512 of the stream key.
    const SecureBytes h = sha512Of({key});
    m_state->chacha = std::make_unique<ChaCha20>(h.data(), h.data() + 32);
}

InnerStream::~InnerStream() = default;

void InnerStream::apply(unsigned char* data, std::size_t size) {
    if (size == 0) {
        return;
    }
    if (m_state->salsa) {
        m_state->salsa->apply(data, size);
        return;
    }
    m_state->chacha->apply(data, size);
}

}  // namespace vantory::kdbx::detail
