#pragma once

#include <QString>
#include <QUrl>

#include <optional>

namespace vantory {

// The lower-cased extension that ends `text` (trimmed): ".tar.gz" and ".tar.xz" as a whole, else
// a dot and one to eight ASCII letters or digits ("1.3.0" ends in ".0"); none otherwise.
std::optional<QString> packageNameExtension(const QString& text);
// The extension a download of that media type (parameters allowed) is saved with; none for any
// type that does not name one.
std::optional<QString> extensionFromMimeType(const QString& mimeType);
// Installer formats of this platform; `extension` is compared without regard to case.
bool isKnownInstallerExtension(const QString& extension);

// The file name in a Content-Disposition value: filename* (percent-decoded UTF-8), then the
// quoted, then the plain form. Throws AppUpdateError when filename* is not valid
// percent-encoded UTF-8.
std::optional<QString> contentDispositionFileName(const std::optional<QString>& header);

// The name a downloaded package is saved under, inside the download folder: the package's own
// name, else the header's, else the address's last segment, else "orvane_update"; separators made
// harmless; the extension taken from the media type, else the address, else ".bin".
QString resolveDownloadedPackageFileName(const std::optional<QString>& contentDisposition,
                                         const std::optional<QString>& fileName,
                                         const std::optional<QString>& mimeType, const QUrl& url);

}  // namespace vantory
