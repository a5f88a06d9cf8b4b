#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <cstddef>
#include <new>
#include <vector>

namespace vantory {

// Overwrites memory in a way the optimiser cannot drop.
void secureWipe(void* data, std::size_t size);

// Wipes the bytes or characters and empties the value. A value that shares its buffer with
// another copy is only emptied: wiping it would first detach and wipe the new copy, not the
// shared buffer.
void secureWipe(QByteArray& bytes);
void secureWipe(QString& text);

// Equality of two byte strings whose running time depends on the length only, not on where
// they differ. Used for every MAC and hash comparison.
bool constantTimeEquals(QByteArrayView a, QByteArrayView b);

// Blocks of kLargeBlockBytes or more straight from the system, aligned and marked so
// that it may back them with huge pages: a fresh block then costs one page fault per 2 MiB
// rather than one per 4 KiB, and faults are most of what touching a new megabyte costs.
// releaseLarge wipes the block before handing it back. allocateLarge throws std::bad_alloc.
constexpr std::size_t kLargeBlockBytes = std::size_t(1) << 20;
void* allocateLarge(std::size_t size);
void releaseLarge(void* data, std::size_t size) noexcept;

// Allocator that wipes every block it gives back, so growth and destruction of a buffer of
// secrets leave no copies behind in freed memory.
template <class T>
struct WipingAllocator {
    using value_type = T;
    WipingAllocator() noexcept = default;
    template <class U>
    WipingAllocator(const WipingAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) {
        const std::size_t size = n * sizeof(T);
        return static_cast<T*>(size >= kLargeBlockBytes ? allocateLarge(size) : ::operator new(size));
    }
    void deallocate(T* p, std::size_t n) noexcept {
        const std::size_t size = n * sizeof(T);
        if (size >= kLargeBlockBytes) {
            releaseLarge(p, size);
            return;
        }
        secureWipe(p, size);
        ::operator delete(p);
    }
    template <class U>
    friend bool operator==(const WipingAllocator&, const WipingAllocator<U>&) noexcept {
        return true;
    }
};

// A byte buffer for keys and decrypted data; wiped when it is freed.
using SecureBytes = std::vector<unsigned char, WipingAllocator<unsigned char>>;

inline QByteArrayView viewOf(const SecureBytes& bytes) {
    return QByteArrayView(reinterpret_cast<const char*>(bytes.data()), qsizetype(bytes.size()));
}
inline SecureBytes secureCopy(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    return SecureBytes(p, p + bytes.size());
}

}  // namespace vantory
