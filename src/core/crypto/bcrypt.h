#pragma once

#include <QString>

#include <stdexcept>

namespace vantory {

// A password or a salt/hash text that bcrypt refuses; what() names the reason.
class BcryptError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// bcrypt over libxcrypt. Salts and hashes are the standard texts: "$2a$10$" plus 22 salt
// characters, and 31 more hash characters in a full 60-character hash.
namespace Bcrypt {

constexpr int kVaultCost = 10;

// prefix: "$2a", "$2b" or "$2y"; cost 4 to 31. The 16 salt bytes come from SecureRandom.
QString generateSalt(const QString& prefix = QStringLiteral("$2a"), int cost = kVaultCost);

// Hashes the UTF-8 bytes of password with a salt text or an existing hash (only its salt part
// is used). Refuses passwords over 72 UTF-8 bytes and malformed salts with BcryptError.
QString hash(const QString& password, const QString& saltOrHash);

// True when hashing password with hash as the salt gives exactly hash. Throws BcryptError for a
// malformed hash or a password over 72 bytes.
bool verify(const QString& password, const QString& hash);

}  // namespace Bcrypt

}  // namespace vantory
