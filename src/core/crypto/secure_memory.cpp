#include "core/crypto/secure_memory.h"

#include <openssl/crypto.h>

#if defined(__linux__)
#include <sys/mman.h>
#endif

#include <cstdint>
#include <new>

namespace vantory {

namespace {

constexpr std::size_t kHugePage = std::size_t(2) << 20;

std::size_t roundedToHugePages(std::size_t size) { return (size + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocateLarge(std::size_t size) {
#if defined(__linux__)
    if (size > SIZE_MAX / 2) {
        throw std::bad_alloc();
    }
    const std::size_t length = roundedToHugePages(size);
    // Mapped one huge page longer than needed, then trimmed to an aligned start.
    void* raw = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) {
        throw std::bad_alloc();
    }
    const auto start = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t aligned = (start + kHugePage - 1) & ~std::uintptr_t(kHugePage - 1);
    if (aligned > start) {
        munmap(raw, aligned - start);
    }
    if (const std::size_t tail = (start + length + kHugePage) - (aligned + length); tail > 0) {
        munmap(reinterpret_cast<void*>(aligned + length), tail);
    }
    madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
    return reinterpret_cast<void*>(aligned);
#else
    return ::operator new(size);
#endif
}

void releaseLarge(void* data, std::size_t size) noexcept {
    if (data == nullptr) {
        return;
    }
    secureWipe(data, size);
#if defined(__linux__)
    munmap(data, roundedToHugePages(size));
#else
    ::operator delete(data);
#endif
}

void secureWipe(void* data, std::size_t size) {
    if (data != nullptr && size > 0) {
        OPENSSL_cleanse(data, size);
    }
}

void secureWipe(QByteArray& bytes) {
    if (bytes.isDetached()) {
        secureWipe(bytes.data(), std::size_t(bytes.size()));
    }
    bytes.clear();
}

void secureWipe(QString& text) {
    if (text.isDetached()) {
        secureWipe(text.data(), std::size_t(text.size()) * sizeof(QChar));
    }
    text.clear();
}

bool constantTimeEquals(QByteArrayView a, QByteArrayView b) {
    if (a.size() != b.size()) {
        return false;
    }
    return a.isEmpty() || CRYPTO_memcmp(a.data(), b.data(), std::size_t(a.size())) == 0;
}

}  // namespace vantory
