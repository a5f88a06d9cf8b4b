#pragma once

#include <QString>

#include <stdexcept>

namespace vantory::kdbx {

enum class ErrorCode {
    NotKdbx,             // the bytes are not a KeePass 2 database at all
    UnsupportedVersion,  // a KeePass database of a version this reader does not open
    Unsupported,         // a cipher, key derivation or key kind this program does not support
    BadHeader,           // the header is malformed (missing field, wrong size, bad value)
    HeaderCorrupted,     // the header was changed after it was written (hash mismatch)
    KdfLimitExceeded,    // key derivation parameters beyond what an import may spend
    WrongPassword,       // the key does not match (wrong password, or a key file is needed)
    Truncated,           // the file ends early
    CorruptBlock,        // a data block failed its integrity check
    CorruptPayload,      // the decrypted payload is malformed (padding, compression, inner header)
    InvalidXml,          // the database document is malformed
    TooLarge,            // the payload exceeds the size limit
    InvalidDatabase,     // the in-memory database cannot be written (writer only)
    CryptoFailure,       // the crypto library failed
};

// Every failure of the reader and writer. message() is an English sentence that names the
// problem; code() lets callers tell the cases apart.
class Error : public std::runtime_error {
public:
    Error(ErrorCode code, const QString& message);
    ErrorCode code() const { return m_code; }
    QString message() const { return m_message; }

private:
    ErrorCode m_code;
    QString m_message;
};

const char* errorCodeName(ErrorCode code);

}  // namespace vantory::kdbx
