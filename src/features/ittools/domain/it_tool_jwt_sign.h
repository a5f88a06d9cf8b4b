#pragma once

#include <QByteArray>
#include <QString>

namespace vantory {

// JWS signatures (RFC 7515/7518) over OpenSSL: HS256/384/512 with a text secret, RS256/384/512
// (RSASSA-PKCS1-v1_5) and ES256/384/512 (ECDSA on P-256/P-384/P-521) with PEM keys. Keys
// pasted into a one-line field lose their line breaks; the PEM blocks are laid out again
// before reading. Failures throw ToolError with a message for the user.

// The algorithm names signJws and verifyJws take, upper-case.
bool isSupportedJwsAlgorithm(const QString& alg);
inline constexpr auto kSupportedJwsAlgorithms = u"当前仅支持 alg=HS256/HS384/HS512、RS256/RS384/RS512、ES256/ES384/ES512 或 alg=none。";

// The signature bytes (not encoded). RS and ES need a private key.
QByteArray signJws(const QString& alg, const QByteArray& signingInput, const QString& key);
// Whether the signature matches. RS and ES take a public or a private key. A signature of the
// wrong length or layout is a mismatch, not an error.
bool verifyJws(const QString& alg, const QByteArray& signingInput, const QByteArray& signature,
               const QString& key);

}  // namespace vantory
