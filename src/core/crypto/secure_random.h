#pragma once

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <stdexcept>

namespace vantory {

// The random source could not deliver (the operating system's generator failed).
class RandomSourceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Cryptographically secure randomness from the operating system's generator (through
// OpenSSL). Every call throws RandomSourceError rather than return weak bytes.
namespace SecureRandom {

void fill(void* data, std::size_t size);
QByteArray bytes(qsizetype count);

// A uniformly distributed number in [0, bound); bound must be at least 1. Draws that would
// bias the result toward small values are rejected and drawn again.
std::uint32_t uniform(std::uint32_t bound);
std::uint64_t uniform64(std::uint64_t bound);

}  // namespace SecureRandom

}  // namespace vantory
