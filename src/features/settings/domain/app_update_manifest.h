#pragma once

#include "core/support/json.h"

#include <QDateTime>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include <optional>
#include <stdexcept>

namespace vantory {

// Why an update step failed; the controller words its message from the kind.
enum class AppUpdateErrorKind {
    connection,  // no connection, a broken one, or a time limit hit
    http,        // a status outside 200 to 299
    format,      // bad JSON, malformed UTF-8, not an object, an address that does not parse
    other,       // wrong JSON types, file errors, digest failures: shown as their own text
};

class AppUpdateError : public std::runtime_error {
public:
    AppUpdateError(AppUpdateErrorKind kind, const QString& message)
        : std::runtime_error(message.toStdString()), m_kind(kind) {}
    AppUpdateErrorKind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }

private:
    AppUpdateErrorKind m_kind;
};

struct AppUpdatePackage {
    QString url;  // trimmed; never empty in a kept package
    std::optional<QString> sha256;
    std::optional<QString> fileName;

    // `url` may come back empty; callers drop such packages. Throws AppUpdateError (other) on
    // a wrong JSON type.
    static AppUpdatePackage fromJson(const Json& object);
    bool operator==(const AppUpdatePackage&) const = default;
};

struct AppUpdatePlatformRelease {
    QString version;
    std::optional<AppUpdatePackage> package;
    std::optional<QDateTime> publishedAt;
    QStringList notes;
    std::optional<QString> releasePageUrl;

    static AppUpdatePlatformRelease fromJson(const Json& object, const QStringList& inheritedNotes,
                                             const std::optional<QDateTime>& inheritedPublishedAt,
                                             const std::optional<QString>& inheritedReleasePageUrl);
};

// Which platform keys of a manifest name this build: the exact keys in order of preference, then
// the first key (in document order) starting with `prefix`, ignoring case, that is not excluded.
struct AppUpdatePlatformKeys {
    QStringList exact;
    QString prefix;
    QStringList otherArchitectures;  // lower-case names that, as a "-" part of a key, mean another machine

    // The keys of the machine this program runs on.
    static AppUpdatePlatformKeys current();
};

// Keeps document order; a later entry under the same (trimmed) key replaces the value in place.
template <typename T>
using AppUpdateOrderedMap = QList<QPair<QString, T>>;

struct AppUpdateManifest {
    QString version;
    QStringList notes;
    AppUpdateOrderedMap<AppUpdatePackage> packages;
    AppUpdateOrderedMap<AppUpdatePlatformRelease> platforms;
    std::optional<QDateTime> publishedAt;
    std::optional<QString> releasePageUrl;

    // Throws AppUpdateError (other) when a key holds a wrong JSON type.
    static AppUpdateManifest fromJson(const Json& object);
    // Parses the manifest document: strict UTF-8, JSON, an object (format errors), then fromJson.
    static AppUpdateManifest parse(const QByteArray& body);

    std::optional<AppUpdatePlatformRelease> releaseFor(const AppUpdatePlatformKeys& keys) const;
    std::optional<AppUpdatePlatformRelease> releaseForCurrentPlatform() const {
        return releaseFor(AppUpdatePlatformKeys::current());
    }
};

// Negative, zero or positive as `left` is older than, equal to or newer than `right`.
int compareVersionStrings(const QString& left, const QString& right);

// ISO-8601 date or date-time, with or without an offset (local time without one); none otherwise.
std::optional<QDateTime> parseUpdateTimestamp(const QString& text);

}  // namespace vantory
