#pragma once

#include "features/passwords/infrastructure/kdbx/kdbx_error.h"
#include "features/passwords/infrastructure/kdbx/kdbx_model.h"

#include <QByteArray>
#include <QString>

#include <cstdint>

// Reading and writing KeePass KDBX databases protected by a password alone.
//
// The reader opens format 3.1 and 4.x files: AES-KDF, Argon2d and Argon2id; AES-256-CBC and
// ChaCha20; gzip or no compression; Salsa20 and ChaCha20 inner streams. Twofish, key files and
// challenge-response are not supported. Every integrity check (header hash and HMAC, block
// HMACs or hashes) runs before anything is decrypted or parsed. The writer always produces
// format 4.1 with AES-256, gzip and a ChaCha20 inner stream, with fresh seeds, IV and stream key
// on every call. Both throw kdbx::Error.
namespace vantory::kdbx {

// What opening a file from elsewhere may cost at most. The defaults admit what the common
// KeePass programs create, and keep a hostile file from taking the machine's memory or an
// hour of computing.
struct ReadLimits {
    std::uint64_t maxArgon2MemoryBytes = std::uint64_t(1) << 30;  // 1 GiB
    std::uint64_t maxArgon2Iterations = 100;
    std::uint32_t maxArgon2Parallelism = 64;
    // AES-KDF is capped by the time it would take on this machine (told by its first rounds),
    // since its rounds run at very different speeds from one machine to the next; the round
    // count is a second, absolute cap.
    double maxAesKdfSeconds = 60.0;
    std::uint64_t maxAesKdfRounds = 20'000'000'000;
    // Ciphertext, decrypted and decompressed payload each.
    std::int64_t maxPayloadBytes = std::int64_t(512) << 20;
    int maxGroupDepth = 128;
};

struct WriteOptions {
    // Key derivation; an empty seed means a fresh random one (the normal case). Vault files use
    // the default; tests and tools may choose a cheaper one.
    KdfParameters kdf = KdfParameters::vaultDefault();
};

// Opens a database. The returned Database carries the file's settings in format.
Database readDatabase(const QByteArray& bytes, const QString& password, const ReadLimits& limits = {});

// Saves a database as KDBX 4.1 (AES-256-CBC, gzip, ChaCha20 inner stream).
QByteArray writeDatabase(const Database& database, const QString& password, const WriteOptions& options = {});

}  // namespace vantory::kdbx
