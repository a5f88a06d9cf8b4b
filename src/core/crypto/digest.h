#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

namespace vantory {

enum class DigestAlgorithm { Md5, Sha1, Sha256, Sha512 };

// Message digests and HMAC (RFC 2104) over OpenSSL. Throws std::runtime_error only when
// OpenSSL itself fails.
QByteArray digest(DigestAlgorithm algorithm, QByteArrayView data);
// Lower-case hexadecimal: 32, 40, 64 or 128 characters.
QString digestHex(DigestAlgorithm algorithm, QByteArrayView data);
QByteArray hmac(DigestAlgorithm algorithm, QByteArrayView key, QByteArrayView data);

inline QByteArray sha256(QByteArrayView data) { return digest(DigestAlgorithm::Sha256, data); }
inline QByteArray sha512(QByteArrayView data) { return digest(DigestAlgorithm::Sha512, data); }

}  // namespace vantory
