#pragma once

// What the fuzz target and its seed writer agree on.

#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"

namespace vantory::kdbx::fuzz {

// The first input byte picks the layer that the rest of the input is fed to, so that mutations
// reach the layers behind the file's MACs, which random bytes never pass.
enum Mode : unsigned char {
    kFile = 0,          // a whole file, opened with kPassword
    kPayload = 1,       // a decrypted format 4 payload: inner header and document
    kCompressed = 2,    // gzip data
    kDictionary = 3,    // a KDF parameter dictionary
    kDocument3 = 4,     // a format 3 document with a Salsa20 inner stream keyed by kStreamKey
    kModeCount = 5,
};

inline const QString kPassword = QStringLiteral("fuzz");
inline const QByteArray kStreamKey = QByteArray(32, '\x5a');

// Small enough that one input costs milliseconds, whatever its header asks for.
inline ReadLimits limits() {
    ReadLimits l;
    l.maxArgon2MemoryBytes = 256 * 1024;
    l.maxArgon2Iterations = 2;
    l.maxArgon2Parallelism = 2;
    l.maxAesKdfRounds = 2000;
    l.maxPayloadBytes = 4 << 20;
    l.maxGroupDepth = 64;
    return l;
}

}  // namespace vantory::kdbx::fuzz
