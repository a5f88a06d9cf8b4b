/*
 * Works out the file name under which a downloaded package is stored.
 * resolveDownloadedPackageFileName picks a name from the manifest, the Content-Disposition header
 * or the address, replaces path separators, and then reconciles the name's extension with the one
 * the media type or address suggests. The other functions supply the parts: header parsing with
 * percent-decoding, extension detection, and a media type table. They keep no state between calls
 * beyond constant patterns and tables; a malformed encoded header name is reported by throwing.
 */
#include "features/settings/domain/update_package_names.h"

#include "features/settings/domain/app_update_manifest.h"

#include <QRegularExpression>
#include <QStringDecoder>

namespace vantory {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Works on bytes, because one character may be spread over several escapes: "%E4%BD%A0" gives the
// bytes E4 BD A0, which decode together to a single character.
QString percentDecodeUtf8(const QString& text) {
    const QByteArray raw = text.toUtf8();
    QByteArray bytes;
    for (qsizetype i = 0; i < raw.size(); ++i) {
        if (raw[i] != '%') {
            bytes.append(raw[i]);
            continue;
        }
        // Both digits must lie inside the text. In "a%4" the sign is at index 1 and 1 + 2 is not
        // below the size 3, so the escape is refused without reading past the end.
        const int high = i + 2 < raw.size() ? hexValue(raw[i + 1]) : -1;
        const int low = i + 2 < raw.size() ? hexValue(raw[i + 2]) : -1;
        if (high < 0 || low < 0) {
            throw AppUpdateError(AppUpdateErrorKind::other,
                                 QStringLiteral("Malformed file name in Content-Disposition: %1").arg(text));
        }
        bytes.append(static_cast<char>(high * 16 + low));
        // Skips the two digits; the loop's own step moves past the percent sign.
        i += 2;
    }
    // Validity is judged once the bytes are complete; a sequence cut short at the end is an error
    // too.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes);
    if (decoder.hasError()) {
        throw AppUpdateError(AppUpdateErrorKind::other,
                             QStringLiteral("Malformed file name in Content-Disposition: %1").arg(text));
    }
    return decoded;
}

std::optional<QString> nonBlank(const std::optional<QString>& text) {
    if (!text || text->trimmed().isEmpty()) {
        return std::nullopt;
    }
    return text->trimmed();
}

}  // namespace

std::optional<QString> packageNameExtension(const QString& text) {
    static const QRegularExpression simple(QStringLiteral("(\\.[A-Za-z0-9]{1,8})$"));
    const QString trimmed = text.trimmed();
    // Compound endings go first, since the pattern would reduce "app.tar.gz" to ".gz".
    for (const QString& compound : {QStringLiteral(".tar.gz"), QStringLiteral(".tar.xz")}) {
        if (trimmed.endsWith(compound, Qt::CaseInsensitive)) {
            return compound;
        }
    }
    const QRegularExpressionMatch match = simple.match(trimmed);
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    return match.captured(1).toLower();
}

std::optional<QString> extensionFromMimeType(const QString& mimeType) {
    // Parameters after the first semicolon are cut off, so "Application/Zip; charset=binary" is
    // looked up as "application/zip".
    const QString type = mimeType.section(u';', 0, 0).trimmed().toLower();
    static const QList<QPair<QString, QString>> table = {
        {QStringLiteral("application/vnd.debian.binary-package"), QStringLiteral(".deb")},
        {QStringLiteral("application/x-debian-package"), QStringLiteral(".deb")},
        {QStringLiteral("application/x-rpm"), QStringLiteral(".rpm")},
        {QStringLiteral("application/x-redhat-package-manager"), QStringLiteral(".rpm")},
        {QStringLiteral("application/vnd.appimage"), QStringLiteral(".AppImage")},
        {QStringLiteral("application/x-appimage"), QStringLiteral(".AppImage")},
        {QStringLiteral("application/x-compressed-tar"), QStringLiteral(".tar.gz")},
        {QStringLiteral("application/x-xz-compressed-tar"), QStringLiteral(".tar.xz")},
        {QStringLiteral("application/zip"), QStringLiteral(".zip")},
        {QStringLiteral("application/x-zip-compressed"), QStringLiteral(".zip")},
        {QStringLiteral("application/json"), QStringLiteral(".json")},
    };
    for (const auto& [name, extension] : table) {
        if (name == type) {
            return extension;
        }
    }
    return std::nullopt;
}

// Lower-casing the argument lets the ".AppImage" of the media type table match the ".appimage"
// listed here.
bool isKnownInstallerExtension(const QString& extension) {
    static const QStringList known = {QStringLiteral(".deb"),    QStringLiteral(".rpm"),
                                      QStringLiteral(".appimage"), QStringLiteral(".tar.gz"),
                                      QStringLiteral(".tar.xz"), QStringLiteral(".zip")};
    return known.contains(extension.toLower());
}

std::optional<QString> contentDispositionFileName(const std::optional<QString>& header) {
    if (!header || header->trimmed().isEmpty()) {
        return std::nullopt;
    }
    // Skips the charset and language around the two apostrophes and captures the rest up to a
    // semicolon: "filename*=UTF-8''a%20b.deb" captures "a%20b.deb". The charset label is not
    // evaluated; decoding is UTF-8.
    static const QRegularExpression extended(QStringLiteral("filename\\*\\s*=\\s*[^']*'[^']*'([^;]*)"),
                                             QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression quoted(QStringLiteral("filename\\s*=\\s*\"([^\"]+)\""),
                                           QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression plain(QStringLiteral("filename\\s*=\\s*([^;]+)"),
                                          QRegularExpression::CaseInsensitiveOption);
    if (const auto match = extended.match(*header); match.hasMatch()) {
        const QString name = percentDecodeUtf8(match.captured(1)).trimmed();
        if (!name.isEmpty()) {
            return name;
        }
    }
    // The quoted form is tried before the plain one, which would stop at a semicolon inside the
    // quotes and keep the opening quote. Neither pattern matches "filename*=", because of the
    // asterisk.
    for (const QRegularExpression* pattern : {&quoted, &plain}) {
        if (const auto match = pattern->match(*header); match.hasMatch()) {
            const QString name = match.captured(1).trimmed();
            if (!name.isEmpty()) {
                return name;
            }
        }
    }
    return std::nullopt;
}

QString resolveDownloadedPackageFileName(const std::optional<QString>& contentDisposition,
                                         const std::optional<QString>& fileName,
                                         const std::optional<QString>& mimeType, const QUrl& url) {
    const QString path = url.path(QUrl::FullyDecoded);
    std::optional<QString> lastSegment;
    // An address ending in a slash names a folder and offers no file name.
    if (!path.isEmpty() && !path.endsWith(u'/')) {
        lastSegment = path.section(u'/', -1);
    }
    // The header is parsed just when the manifest gives no name, so a malformed header cannot fail
    // a download whose name is already known.
    std::optional<QString> name = nonBlank(fileName);
    if (!name) {
        name = nonBlank(contentDispositionFileName(contentDisposition));
    }
    if (!name) {
        name = nonBlank(lastSegment);
    }
    QString result = name.value_or(QStringLiteral("orvane_update"));
    // Without separators the name stays a single path component when the caller joins it to the
    // download folder: "a/b.deb" becomes "a_b.deb".
    result.replace(u'\\', u'_').replace(u'/', u'_');
    result.replace(u'\r', u' ').replace(u'\n', u' ').replace(u'\t', u' ');

    std::optional<QString> target = mimeType ? extensionFromMimeType(*mimeType) : std::nullopt;
    if (!target) {
        target = packageNameExtension(path);
    }
    const QString targetExtension = target.value_or(QStringLiteral(".bin"));
    const std::optional<QString> own = packageNameExtension(result);
    if (!own) {
        return result + targetExtension;
    }
    // The name keeps its own ending when the suggested one is no installer format, such as the
    // ".bin" fallback or ".json", or when both agree apart from case.
    if (!isKnownInstallerExtension(targetExtension) || own->compare(targetExtension, Qt::CaseInsensitive) == 0) {
        return result;
    }
    // The extension was measured on the trimmed text, so it must be cut from that same text:
    // "setup.zip " with the target ".rpm" loses 4 characters and becomes "setup.rpm".
    const QString trimmed = result.trimmed();
    return trimmed.left(trimmed.size() - own->size()) + targetExtension;
}

}  // namespace vantory
