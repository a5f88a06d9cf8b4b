#include "core/crypto/digest.h"

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <stdexcept>

namespace vantory {

namespace {

const EVP_MD* mdFor(DigestAlgorithm algorithm) {
    switch (algorithm) {
    case DigestAlgorithm::Md5: return EVP_md5();
    case DigestAlgorithm::Sha1: return EVP_sha1();
    case DigestAlgorithm::Sha256: return EVP_sha256();
    case DigestAlgorithm::Sha512: return EVP_sha512();
    }
    throw std::invalid_argument("unknown digest algorithm");
}

}  // namespace

QByteArray digest(DigestAlgorithm algorithm, QByteArrayView data) {
    const EVP_MD* md = mdFor(algorithm);
    QByteArray out(EVP_MD_get_size(md), Qt::Uninitialized);
    unsigned int length = 0;
    if (EVP_Digest(data.data(), std::size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length, md, nullptr) != 1) {
        throw std::runtime_error("message digest failed");
    }
    out.resize(qsizetype(length));
    return out;
}

QString digestHex(DigestAlgorithm algorithm, QByteArrayView data) {
    return QString::fromLatin1(digest(algorithm, data).toHex());
}

QByteArray hmac(DigestAlgorithm algorithm, QByteArrayView key, QByteArrayView data) {
    const EVP_MD* md = mdFor(algorithm);
    QByteArray out(EVP_MAX_MD_SIZE, Qt::Uninitialized);
    unsigned int length = 0;
    // An empty key is legal for HMAC; OpenSSL wants a non-null pointer for it.
    static const unsigned char kEmpty = 0;
    const void* keyData = key.isEmpty() ? static_cast<const void*>(&kEmpty) : key.data();
    if (HMAC(md, keyData, int(key.size()), reinterpret_cast<const unsigned char*>(data.isEmpty() ? "" : data.data()),
             std::size_t(data.size()), reinterpret_cast<unsigned char*>(out.data()), &length) == nullptr) {
        throw std::runtime_error("HMAC failed");
    }
    out.resize(qsizetype(length));
    return out;
}

}  // namespace vantory
