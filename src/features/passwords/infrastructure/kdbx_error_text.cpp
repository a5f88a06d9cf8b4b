/*
 * Turns KDBX error codes into the Chinese sentences a user sees, one for opening a database and
 * one for importing from it. The import wording builds on the opening wording, so a changed
 * sentence shows up in both.
 */
#include "features/passwords/infrastructure/kdbx_error_text.h"

namespace vantory {

QString kdbxErrorText(kdbx::ErrorCode code) {
    using kdbx::ErrorCode;
    // There is no default label, so a compiler that checks enum switches can point out a newly
    // added code; a value matching no case falls through to the general sentence at the end.
    switch (code) {
    case ErrorCode::NotKdbx: return QStringLiteral("这不是 KeePass 数据库文件。");
    case ErrorCode::UnsupportedVersion: return QStringLiteral("不支持这个版本的 KeePass 数据库，只能打开 KDBX 3.x 和 KDBX 4.x 格式。");
    case ErrorCode::Unsupported: return QStringLiteral("数据库使用了不支持的加密方式或密钥设置。");
    case ErrorCode::BadHeader: return QStringLiteral("数据库的文件头格式错误，文件可能已损坏。");
    case ErrorCode::HeaderCorrupted: return QStringLiteral("数据库的文件头已损坏。");
    case ErrorCode::KdfLimitExceeded:
        return QStringLiteral("数据库的密钥派生参数过高，打开它会占用过多内存或时间，已拒绝。");
    case ErrorCode::WrongPassword: return QStringLiteral("密码错误，或可能需要密钥文件（这里只能打开仅用密码保护的数据库）。");
    case ErrorCode::Truncated: return QStringLiteral("文件不完整，在结尾之前就断了。");
    case ErrorCode::CorruptBlock: return QStringLiteral("数据块没有通过完整性校验，文件已损坏。");
    case ErrorCode::CorruptPayload: return QStringLiteral("解密后的内容格式错误，文件已损坏。");
    case ErrorCode::InvalidXml: return QStringLiteral("数据库内容格式错误，文件已损坏。");
    case ErrorCode::TooLarge: return QStringLiteral("数据库文件过大，无法打开。");
    case ErrorCode::InvalidDatabase: return QStringLiteral("数据库内容无法保存。");
    case ErrorCode::CryptoFailure: return QStringLiteral("加密组件出错，请重试。");
    }
    return QStringLiteral("数据库无法打开。");
}

QString kdbxSourceErrorText(kdbx::ErrorCode code) {
    // A wrong password needs its own sentence because the shared one speaks of opening, not
    // importing.
    if (code == kdbx::ErrorCode::WrongPassword) {
        return QStringLiteral("源 KDBX 文件的密码错误，或可能需要密钥文件（这里只能导入仅用密码保护的数据库）。");
    }
    return QStringLiteral("源 KDBX 文件无法打开：") + kdbxErrorText(code);
}

}  // namespace vantory
