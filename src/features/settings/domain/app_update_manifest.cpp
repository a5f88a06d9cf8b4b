/*
 * Turns the bytes of an update manifest into typed releases and picks the one that fits this
 * machine. parse checks encoding, nesting depth and JSON syntax, then hands the object to
 * fromJson, which reads the shared fields first because platform entries inherit them. releaseFor
 * then matches keys through pick, preferring platform entries over the top-level version and
 * packages. Blank strings count as absent, while a field of the wrong JSON type stops the whole
 * read with an AppUpdateError. Version comparison and timestamp parsing are free functions beside
 * this path.
 */
#include "features/settings/domain/app_update_manifest.h"

#include "core/support/json_nesting.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QSysInfo>

#include <algorithm>

namespace vantory {

namespace {

QString typeName(const Json& value) {
    switch (value.type()) {
    case Json::value_t::string: return QStringLiteral("字符串");
    case Json::value_t::boolean: return QStringLiteral("布尔值");
    case Json::value_t::array: return QStringLiteral("数组");
    case Json::value_t::object: return QStringLiteral("对象");
    case Json::value_t::null: return QStringLiteral("null");
    // The kinds left for a parsed text are the integer, unsigned and floating forms, which the
    // message names as one.
    default: return QStringLiteral("数字");
    }
}

// A string key: absent or null reads as "", another type fails the whole read.
QString readString(const Json& object, const char* key) {
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) {
        return {};
    }
    if (!it->is_string()) {
        throw AppUpdateError(AppUpdateErrorKind::other,
                             QStringLiteral("升级清单格式不正确：字段“%1”应为字符串，实际是%2。")
                                 .arg(QString::fromUtf8(key), typeName(*it)));
    }
    // Trimming makes a whitespace-only value equal to an absent one, which the isEmpty checks of
    // the callers count on.
    return QString::fromStdString(it->get<std::string>()).trimmed();
}

// Blank becomes none here, so a caller can fall back to an inherited value with a plain test.
std::optional<QString> readOptionalString(const Json& object, const char* key) {
    const QString text = readString(object, key);
    return text.isEmpty() ? std::nullopt : std::optional<QString>(text);
}

// None when the key is absent or null.
std::optional<QStringList> readNotes(const Json& object) {
    const auto it = object.find("notes");
    if (it == object.end() || it->is_null()) {
        return std::nullopt;
    }
    if (!it->is_array()) {
        throw AppUpdateError(AppUpdateErrorKind::other,
                             QStringLiteral("升级清单格式不正确：字段“notes”应为数组，实际是%1。")
                                 .arg(typeName(*it)));
    }
    // An array with nothing usable in it gives an empty list, not none; for a platform entry this
    // means its own empty notes win over the inherited ones.
    QStringList notes;
    for (const Json& element : *it) {
        // An element that is not a string is kept as its JSON text, so 42 becomes "42" and null
        // becomes "null".
        const QString text =
            (element.is_string() ? QString::fromStdString(element.get<std::string>())
                                 : QString::fromStdString(element.dump()))
                .trimmed();
        if (!text.isEmpty()) {
            notes.append(text);
        }
    }
    return notes;
}

// A missing or unreadable time gives none; a number or another wrong type still throws through
// readString.
std::optional<QDateTime> readTime(const Json& object) { return parseUpdateTimestamp(readString(object, "publishedAt")); }

// Keys compare with case. As the callers trim first, "linux" followed by " linux " leaves one
// entry, at the first position with the second value.
template <typename T>
void putOrdered(AppUpdateOrderedMap<T>& map, const QString& key, T value) {
    for (auto& entry : map) {
        if (entry.first == key) {
            entry.second = std::move(value);
            return;
        }
    }
    map.append({key, std::move(value)});
}

// Returns a pointer into the map, or null when nothing fits, so the map must stay alive and
// unchanged while the result is in use.
template <typename T>
const T* pick(const AppUpdateOrderedMap<T>& map, const AppUpdatePlatformKeys& keys) {
    // The wanted keys form the outer loop, so preference decides and not document order. This pass
    // minds case, unlike the prefix pass below.
    for (const QString& wanted : keys.exact) {
        for (const auto& entry : map) {
            if (entry.first == wanted) {
                return &entry.second;
            }
        }
    }
    const QString prefix = keys.prefix.toLower();
    for (const auto& entry : map) {
        const QString key = entry.first.toLower();
        if (!key.startsWith(prefix)) {
            continue;
        }
        // The architecture is compared as a whole part: "linux-amd64-deb" splits into linux, amd64
        // and deb, so an arm64 machine skips it while an x64 machine may take it. "x86_64" holds
        // no dash and stays one part.
        const QStringList parts = key.split(u'-');
        const bool excluded = std::any_of(keys.otherArchitectures.begin(), keys.otherArchitectures.end(),
                                          [&](const QString& arch) { return parts.contains(arch); });
        if (!excluded) {
            return &entry.second;
        }
    }
    return nullptr;
}

// Takes the runs of digits as numbers, whatever stands between them: "1.2.10-rc3" gives 1, 2, 10,
// 3.
QList<qint64> numericParts(const QString& text) {
    static const QRegularExpression separators(QStringLiteral("[^0-9]+"));
    QList<qint64> parts;
    for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
        bool ok = false;
        const qint64 value = piece.toLongLong(&ok);
        // A run of digits too long for qint64 counts as 0 but keeps its place, so the parts after
        // it still line up.
        parts.append(ok ? value : 0);
    }
    return parts;
}

bool hasAsciiLetter(const QString& text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        const char16_t u = c.unicode();
        return (u >= u'a' && u <= u'z') || (u >= u'A' && u <= u'Z');
    });
}

}  // namespace

AppUpdatePackage AppUpdatePackage::fromJson(const Json& object) {
    AppUpdatePackage package;
    package.url = readString(object, "url");
    package.sha256 = readOptionalString(object, "sha256");
    package.fileName = readOptionalString(object, "fileName");
    return package;
}

// Reads one platform entry, filling notes, time and page from the manifest where the entry has
// none. The version is not inherited: it may come back empty, and the manifest reader drops such
// an entry.
AppUpdatePlatformRelease AppUpdatePlatformRelease::fromJson(const Json& object, const QStringList& inheritedNotes,
                                                            const std::optional<QDateTime>& inheritedPublishedAt,
                                                            const std::optional<QString>& inheritedReleasePageUrl) {
    AppUpdatePlatformRelease release;
    const auto nested = object.find("package");
    // The package may sit in its own object or inline among the entry's fields. A nested one
    // without a url is discarded so that the inline fields get their turn; with neither, the
    // release stays without a package.
    if (nested != object.end() && nested->is_object()) {
        AppUpdatePackage package = AppUpdatePackage::fromJson(*nested);
        if (!package.url.isEmpty()) {
            release.package = std::move(package);
        }
    }
    if (!release.package) {
        AppUpdatePackage inlinePackage = AppUpdatePackage::fromJson(object);
        if (!inlinePackage.url.isEmpty()) {
            release.package = std::move(inlinePackage);
        }
    }
    release.notes = readNotes(object).value_or(inheritedNotes);
    release.version = readString(object, "version");
    const std::optional<QDateTime> own = readTime(object);
    // A time that is present but unreadable is none as well, and so gives way to the inherited
    // one.
    release.publishedAt = own ? own : inheritedPublishedAt;
    const std::optional<QString> page = readOptionalString(object, "releasePageUrl");
    release.releasePageUrl = page ? page : inheritedReleasePageUrl;
    return release;
}

AppUpdatePlatformKeys AppUpdatePlatformKeys::current() {
    // An arm64 package does not install on an x64 machine or the other way round, so only this
    // machine's architecture and the architecture-free keys are taken.
    const QString arch = QSysInfo::currentCpuArchitecture();
    const bool arm = arch.startsWith(QStringLiteral("arm64")) || arch == QStringLiteral("aarch64");
    const QString own = arm ? QStringLiteral("arm64") : QStringLiteral("x64");
    // Keys name an architecture in more than one way; any name of the other one is left out.
    const QStringList other = arm ? QStringList{QStringLiteral("x64"), QStringLiteral("amd64"), QStringLiteral("x86_64")}
                                  : QStringList{QStringLiteral("arm64"), QStringLiteral("aarch64")};
    // Order is preference: the universal key beats the one for this architecture, which beats the
    // bare name. On x64 that is linux-universal, linux-x64, linux.
    return {{QStringLiteral("linux-universal"), QStringLiteral("linux-") + own, QStringLiteral("linux")},
            QStringLiteral("linux"), other};
}

AppUpdateManifest AppUpdateManifest::fromJson(const Json& object) {
    AppUpdateManifest manifest;
    // These three are read before the platforms loop, which passes them on as inherited values.
    manifest.publishedAt = readTime(object);
    manifest.notes = readNotes(object).value_or(QStringList{});
    manifest.releasePageUrl = readOptionalString(object, "releasePageUrl");
    if (const auto packages = object.find("packages"); packages != object.end() && packages->is_object()) {
        for (const auto& [rawKey, value] : packages->items()) {
            const QString key = QString::fromStdString(rawKey).trimmed();
            // An entry that is not an object is passed over, whereas a wrong type inside an entry
            // throws and ends the read.
            if (key.isEmpty() || !value.is_object()) {
                continue;
            }
            AppUpdatePackage package = AppUpdatePackage::fromJson(value);
            if (!package.url.isEmpty()) {
                putOrdered(manifest.packages, key, std::move(package));
            }
        }
    }
    if (const auto platforms = object.find("platforms"); platforms != object.end() && platforms->is_object()) {
        for (const auto& [rawKey, value] : platforms->items()) {
            const QString key = QString::fromStdString(rawKey).trimmed();
            if (key.isEmpty() || !value.is_object()) {
                continue;
            }
            AppUpdatePlatformRelease release = AppUpdatePlatformRelease::fromJson(
                value, manifest.notes, manifest.publishedAt, manifest.releasePageUrl);
            // Entries without a version are dropped, so the map can end up empty although the
            // document has platforms; releaseFor then uses the top-level fields.
            if (!release.version.isEmpty()) {
                putOrdered(manifest.platforms, key, std::move(release));
            }
        }
    }
    manifest.version = readString(object, "version");
    return manifest;
}

AppUpdateManifest AppUpdateManifest::parse(const QByteArray& body) {
    // Stateless makes a character cut off at the end of the body an error instead of a remainder
    // kept for a later call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // Decoding happens on conversion to QString, so hasError has to be asked after this line.
    const QString text = decoder.decode(body);
    if (decoder.hasError()) {
        throw AppUpdateError(AppUpdateErrorKind::format, QStringLiteral("Update manifest is not valid UTF-8."));
    }
    const std::string utf8 = text.toStdString();
    // Depth is measured on the text, before the parser builds a tree from it.
    if (jsonNestsDeeperThan(utf8, kMaxStoredJsonDepth)) {
        throw AppUpdateError(AppUpdateErrorKind::format, QStringLiteral("Update manifest is not valid JSON: nested too deeply."));
    }
    Json document;
    try {
        document = Json::parse(utf8);
    } catch (const Json::exception& error) {
        throw AppUpdateError(AppUpdateErrorKind::format,
                             QStringLiteral("Update manifest is not valid JSON: %1").arg(QString::fromUtf8(error.what())));
    }
    if (!document.is_object()) {
        throw AppUpdateError(AppUpdateErrorKind::format, QStringLiteral("Update manifest must be a JSON object."));
    }
    // Outside the try block, so errors about single fields reach the caller with their own kind,
    // other.
    return fromJson(document);
}

std::optional<AppUpdatePlatformRelease> AppUpdateManifest::releaseFor(const AppUpdatePlatformKeys& keys) const {
    // Once there is a platform entry, the entries alone decide: when none fits, the answer is
    // none, even if the top level names a version and packages.
    if (!platforms.isEmpty()) {
        const AppUpdatePlatformRelease* release = pick(platforms, keys);
        return release ? std::optional(*release) : std::nullopt;
    }
    if (version.isEmpty()) {
        return std::nullopt;
    }
    AppUpdatePlatformRelease release;
    release.version = version;
    release.publishedAt = publishedAt;
    release.notes = notes;
    release.releasePageUrl = releasePageUrl;
    // A version without a fitting package is still returned, with package left empty.
    if (const AppUpdatePackage* package = pick(packages, keys)) {
        release.package = *package;
    }
    return release;
}

int compareVersionStrings(const QString& left, const QString& right) {
    const QList<qint64> a = numericParts(left);
    const QList<qint64> b = numericParts(right);
    // The shorter list is padded with zeros. Comparing numbers and not text puts "1.10.0" after
    // "1.9.3", since 10 is greater than 9.
    for (qsizetype i = 0; i < std::max(a.size(), b.size()); ++i) {
        const qint64 x = i < a.size() ? a[i] : 0;
        const qint64 y = i < b.size() ? b[i] : 0;
        if (x != y) {
            return x < y ? -1 : 1;
        }
    }
    // With equal numbers, a version with letters is the older one: "1.4.0-beta" comes before
    // "1.4.0".
    const bool leftLetters = hasAsciiLetter(left);
    const bool rightLetters = hasAsciiLetter(right);
    if (leftLetters != rightLetters) {
        return leftLetters ? -1 : 1;
    }
    // Plain text order settles the rest, so zero comes back just for identical strings.
    const int order = QString::compare(left, right, Qt::CaseSensitive);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

std::optional<QDateTime> parseUpdateTimestamp(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    QDateTime time = QDateTime::fromString(trimmed, Qt::ISODateWithMs);
    // A date of the form yyyy-MM-dd fills indexes 0 to 9, so a blank at index 10 separates it from
    // the time. Putting a T there gives the ISO form; the size check keeps at(10) in range.
    if (!time.isValid() && trimmed.size() > 10 && trimmed.at(10) == u' ') {
        QString withT = trimmed;
        withT[10] = u'T';
        time = QDateTime::fromString(withT, Qt::ISODateWithMs);
    }
    if (!time.isValid()) {
        // As a last resort the text is read as a bare date, meaning the start of that day in local
        // time.
        const QDate date = QDate::fromString(trimmed, Qt::ISODate);
        if (date.isValid()) {
            time = date.startOfDay();
        }
    }
    return time.isValid() ? std::optional(time) : std::nullopt;
}

}  // namespace vantory
