#include "features/passwords/infrastructure/kdbx/kdbx_error.h"

namespace vantory::kdbx {

Error::Error(ErrorCode code, const QString& message)
    : std::runtime_error(message.toStdString()), m_code(code), m_message(message) {}

const char* errorCodeName(ErrorCode code) {
    switch (code) {
    case ErrorCode::NotKdbx: return "NotKdbx";
    case ErrorCode::UnsupportedVersion: return "UnsupportedVersion";
    case ErrorCode::Unsupported: return "Unsupported";
    case ErrorCode::BadHeader: return "BadHeader";
    case ErrorCode::HeaderCorrupted: return "HeaderCorrupted";
    case ErrorCode::KdfLimitExceeded: return "KdfLimitExceeded";
    case ErrorCode::WrongPassword: return "WrongPassword";
    case ErrorCode::Truncated: return "Truncated";
    case ErrorCode::CorruptBlock: return "CorruptBlock";
    case ErrorCode::CorruptPayload: return "CorruptPayload";
    case ErrorCode::InvalidXml: return "InvalidXml";
    case ErrorCode::TooLarge: return "TooLarge";
    case ErrorCode::InvalidDatabase: return "InvalidDatabase";
    case ErrorCode::CryptoFailure: return "CryptoFailure";
    }
    return "Unknown";
}

}  // namespace vantory::kdbx
