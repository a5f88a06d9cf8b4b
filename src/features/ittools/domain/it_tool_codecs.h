#pragma once

#include "core/support/json.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vantory {

// A tool input that cannot be processed; what() is the message shown in the tool's error box.
class ToolError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
    QString message() const { return QString::fromUtf8(what()); }
};

// Prefix of the messages of the time, cron, hash and JWT tools, so that a user can tell a bad
// input from a failing system call.
inline constexpr auto kFormatErrorPrefix = u"格式错误: ";

// Strict UTF-8: nullopt on any invalid sequence.
std::optional<QString> decodeUtf8Strict(const QByteArray& bytes);

// --- Base64 -------------------------------------------------------------------------------
QString base64Encode(const QString& text);
// Standard and URL-safe alphabets (even mixed), padding required, "%3D" read as "=", nothing
// else allowed (no blanks or line breaks); the bytes must be UTF-8. Throws ToolError.
QByteArray base64DecodeBytes(const QString& text, bool requirePadding = true);
QString base64Decode(const QString& text);
// URL-safe alphabet without padding (JWT segments).
QByteArray base64UrlEncode(const QByteArray& bytes);

// --- URL ----------------------------------------------------------------------------------
enum class UrlMode { component, full, query };
UrlMode urlModeFromText(const QString& text);  // unknown texts read as component
QString urlModeLabel(UrlMode mode);
QString urlEncode(const QString& text, UrlMode mode);
QString urlDecode(const QString& text, UrlMode mode);  // throws ToolError

// --- UUID ---------------------------------------------------------------------------------
QString uuidV4();
QString uuidV7(qint64 unixMillis);

// --- JSON ---------------------------------------------------------------------------------
struct JsonResult {
    QString text;
    QString structure;  // "对象 / 2 个键", "数字", …
};
// Parses (strict RFC 8259, member order kept, a repeated key keeps its first place and takes
// its last value) and writes pretty (two spaces) or compact. Floats use the shortest
// round-trip form in the ECMAScript layout, with ".0" when integral. Throws ToolError with
// the parser's description.
JsonResult formatJson(const QString& input, bool pretty);
// Writes a parsed value in the same layout.
std::string writeToolJson(const Json& value, bool pretty, size_t expectedSize = 0);
// Parses JSON text; throws ToolError naming the fault and its position.
Json parseToolJson(const QString& input);

// --- Hash ---------------------------------------------------------------------------------
// "md5", "sha1", "sha256", "sha512"; nullopt for other modes.
std::optional<QString> digestOf(const QString& mode, const QString& input);
// bcrypt verification refuses costs above this: cost 17 is seconds of work, 31 is days.
inline constexpr int kMaxVerifyCost = 16;
// Checks a hash text the way the hasher does and returns its cost; throws ToolError with the
// hasher's English message.
int checkBcryptHash(const QString& hash);
void checkBcryptPassword(const QString& password);

// --- JWT ----------------------------------------------------------------------------------
struct JwtParsed {
    QString header;   // pretty
    QString payload;  // pretty
    QString output;
    int segments = 0;
    std::optional<bool> signatureValid;  // set when a key was given and fits the token
};
// exp shown in local time. With a key (HS secret, or a PEM public or private key for RS/ES)
// the signature is checked as well and the output ends with the verdict; a key that cannot
// check this token is named there, it does not fail the parse.
JwtParsed parseJwt(const QString& token, const QString& key = {});
struct JwtGenerated {
    QString token;
    QString output;
    QString alg;  // upper-case: "HS256", "RS384", "ES512", "NONE", …
    QString header;  // what was signed, indented
    QString payload;
};
// `secret` is the HMAC secret for HS algorithms and a PEM private key for RS and ES.
JwtGenerated generateJwt(const QString& header, const QString& payload, const QString& secret);

}  // namespace vantory
