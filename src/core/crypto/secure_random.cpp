#include "core/crypto/secure_random.h"

#include <openssl/rand.h>

#include <limits>

namespace vantory::SecureRandom {

void fill(void* data, std::size_t size) {
    auto* out = static_cast<unsigned char*>(data);
    while (size > 0) {
        const int chunk = int(std::min<std::size_t>(size, std::size_t(std::numeric_limits<int>::max())));
        if (RAND_bytes(out, chunk) != 1) {
            throw RandomSourceError("the secure random source failed");
        }
        out += chunk;
        size -= std::size_t(chunk);
    }
}

QByteArray bytes(qsizetype count) {
    if (count < 0) {
        throw std::invalid_argument("negative random byte count");
    }
    QByteArray out(count, Qt::Uninitialized);
    fill(out.data(), std::size_t(count));
    return out;
}

std::uint64_t uniform64(std::uint64_t bound) {
    if (bound == 0) {
        throw std::invalid_argument("random bound must be at least 1");
    }
    // Accept only draws below the largest multiple of bound, so every residue is equally likely.
    const std::uint64_t limit = std::numeric_limits<std::uint64_t>::max() - (std::numeric_limits<std::uint64_t>::max() % bound + 1) % bound;
    for (;;) {
        std::uint64_t draw = 0;
        fill(&draw, sizeof draw);
        if (draw <= limit) {
            return draw % bound;
        }
    }
}

std::uint32_t uniform(std::uint32_t bound) {
    if (bound == 0) {
        throw std::invalid_argument("random bound must be at least 1");
    }
    const std::uint32_t limit = std::numeric_limits<std::uint32_t>::max() - (std::numeric_limits<std::uint32_t>::max() % bound + 1) % bound;
    for (;;) {
        std::uint32_t draw = 0;
        fill(&draw, sizeof draw);
        if (draw <= limit) {
            return draw % bound;
        }
    }
}

}  // namespace vantory::SecureRandom
