#include "core/crypto/secure_memory.h"

#include <openssl/crypto.h>

namespace vantory {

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
