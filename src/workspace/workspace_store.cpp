/*
 * Keeps the launcher's JSON configuration and the data root it points to. The configuration
 * getters read the file afresh through readLauncherConfigJson and pick out one key, while the
 * setters load the whole object, change their own keys and write it back, so the other keys
 * survive. Paths given as a root pass through normalizeRootPath before they are checked, created
 * or stored. The one state held between calls is the damage record, which readLauncherConfigJson
 * resets and launcherConfigDamage returns, so it must be taken before another configuration read.
 */
#include "workspace/workspace_store.h"

#include "core/storage/shared_storage_helpers.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

#include <array>

namespace vantory {
namespace {

// USERPROFILE when it is set (even blank), else HOME; empty when neither is set.
QString homeVariable() {
    return qEnvironmentVariableIsSet("USERPROFILE") ? qEnvironmentVariable("USERPROFILE")
                                                    : qEnvironmentVariable("HOME");
}

constexpr std::array<const char*, 6> kRequiredFolders = {"boards", "canvases", "notes",
                                                         "schedule", "navigation", "settings"};
// Must hold every name in kRequiredFolders, or a root fresh from ensureRootStructure would fail
// isRootStructurallyValid.
constexpr std::array<const char*, 7> kRootFolders = {"boards",     "canvases",  "notes",   "schedule",
                                                     "navigation", "passwords", "settings"};

// Marks a folder as a data root; the checks here look only at whether it exists as a file, not at
// its content.
const char* const kRootMetaFile = "root.meta.json";

// Blank text counts as not set, so callers have a single case to handle for both.
std::optional<QString> trimmedTextOf(const Json& config, const char* key) {
    const QString value = jsonfield::stringOr(config, key).trimmed();
    return value.isEmpty() ? std::nullopt : std::optional<QString>(value);
}

// The absent case is settled before normalizing, because normalizeRootPath turns blank text into
// the suggested root and an unconfigured launcher would then look configured.
std::optional<QString> rootPathIn(const Json& config) {
    const std::optional<QString> raw = trimmedTextOf(config, "rootPath");
    return raw ? std::optional<QString>(WorkspaceStore::normalizeRootPath(*raw)) : std::nullopt;
}

}  // namespace

// --- paths and files -------------------------------------------------------------------------

void WorkspaceStore::writeTextFile(const QString& file, const QString& text) {
    StorageFs::writeFileAtomically(file, text.toUtf8());
}

void WorkspaceStore::writeJsonFile(const QString& file, const Json& map) {
    writeTextFile(file, toQString(encodePrettyJson(map)));
}

// --- launcher configuration ------------------------------------------------------------------

QString WorkspaceStore::launcherConfigFile() {
    // Trimmed so that a home variable holding only blanks falls back to the working directory too.
    const QString home = homeVariable().trimmed();
    if (home.isEmpty()) {
        return join(join(QDir::currentPath(), QStringLiteral("Orvane")), QStringLiteral("launcher.json"));
    }
    QString path = join(home, QStringLiteral("Library"));
    path = join(path, QStringLiteral("Application Support"));
    path = join(path, QStringLiteral("Orvane"));
    return join(path, QStringLiteral("launcher.json"));
}

namespace {

// One record for the whole process with no lock around it, so configuration reads must not overlap
// on different threads.
std::optional<WorkspaceStore::LauncherConfigDamage>& lastLauncherConfigDamage() {
    static std::optional<WorkspaceStore::LauncherConfigDamage> damage;
    return damage;
}

// The first "rootPath": "…" text in a damaged file, unescaped, when it is still whole.
std::optional<QString> recoverRootPath(const QByteArray& bytes) {
    // The group takes in the quotes, so its text is a complete JSON string. From {"rootPath":
    // "/data/a", "upd it captures "/data/a" although the object is cut off; a value cut before its
    // closing quote does not match.
    static const QRegularExpression pattern(QStringLiteral(R"re("rootPath"\s*:\s*("(?:[^"\\\n]|\\.)*"))re"));
    const QRegularExpressionMatch match = pattern.match(QString::fromUtf8(bytes));
    if (!match.hasMatch()) {
        return std::nullopt;
    }
    // The JSON parser does the unescaping; a string with an escape JSON does not know gives no
    // path.
    const std::optional<Json> text = tryParseJson(toStdString(match.captured(1)));
    if (!text || !text->is_string()) {
        return std::nullopt;
    }
    const QString path = toQString(text->get<std::string>()).trimmed();
    return path.isEmpty() ? std::nullopt : std::optional<QString>(path);
}

// Whether the configuration is there with text that is not JSON. Such a file still holds the
// rootPath the next start recovers, so only choosing a root again may replace it.
bool launcherConfigIsNotJson() {
    // A missing or blank file is not counted, since readLauncherConfigJson takes both as an empty
    // configuration and there is nothing to lose by replacing them.
    const std::optional<QByteArray> bytes = StorageFs::readFileIfExists(WorkspaceStore::launcherConfigFile());
    return bytes && !QString::fromUtf8(*bytes).trimmed().isEmpty() && !tryParseJson(bytes->toStdString());
}

}  // namespace

Json WorkspaceStore::readLauncherConfigJson() {
    // Cleared before anything can return or throw, so that damage found by an earlier read is not
    // reported for this one.
    lastLauncherConfigDamage().reset();
    const QString file = launcherConfigFile();
    const std::optional<QByteArray> bytes = StorageFs::readFileIfExists(file);
    // A blank file is an unconfigured launcher, not damage: no copy is kept and no record is set.
    if (!bytes || QString::fromUtf8(*bytes).trimmed().isEmpty()) {
        return Json::object();
    }
    std::optional<Json> parsed = tryParseJson(bytes->toStdString());
    // JSON of another kind, such as an array, takes the same path as broken text, because the
    // callers look up and set keys on the result.
    if (!parsed || !parsed->is_object()) {
        // Keep what the user had, then carry on as unconfigured so a root can be picked again.
        const QString copy = StorageFs::keepBrokenCopy(file);
        qDebug().noquote() << "[launcher] unreadable configuration kept as" << copy;
        lastLauncherConfigDamage() = LauncherConfigDamage{copy, recoverRootPath(*bytes)};
        return Json::object();
    }
    return std::move(*parsed);
}

std::optional<WorkspaceStore::LauncherConfigDamage> WorkspaceStore::launcherConfigDamage() {
    return lastLauncherConfigDamage();
}

void WorkspaceStore::writeLauncherConfigJson(const Json& map) {
    const QString file = launcherConfigFile();
    // On a first start the folder may not exist yet, and the temp file is written beside the
    // target.
    StorageFs::createDirectories(QFileInfo(file).path());
    writeJsonFile(file, map);
}

std::optional<QString> WorkspaceStore::configuredRootPath() { return rootPathIn(readLauncherConfigJson()); }

std::optional<QString> WorkspaceStore::configuredRootBookmarkBase64() {
    return trimmedTextOf(readLauncherConfigJson(), "rootBookmarkBase64");
}

std::optional<QString> WorkspaceStore::configuredUpdateManifestUrl() {
    return trimmedTextOf(readLauncherConfigJson(), "updateManifestUrl");
}

std::optional<IsoDateTime> WorkspaceStore::configuredLastUpdateCheckAt() {
    const std::optional<QString> text = trimmedTextOf(readLauncherConfigJson(), "lastUpdateCheckAt");
    return text ? parseIso8601(*text) : std::nullopt;
}

void WorkspaceStore::writeConfiguredRoot(const QString& normalizedRoot, const std::optional<QString>& bookmark) {
    // After damage this starts from an empty object, so choosing a root is what replaces an
    // unusable file.
    Json config = readLauncherConfigJson();
    config["rootPath"] = jsonString(normalizedRoot);
    const QString trimmedBookmark = bookmark.value_or(QString()).trimmed();
    // Erased rather than left alone, so a bookmark belonging to the previous root does not stay
    // beside the new rootPath.
    if (trimmedBookmark.isEmpty()) {
        config.erase("rootBookmarkBase64");
    } else {
        config["rootBookmarkBase64"] = jsonString(trimmedBookmark);
    }
    writeLauncherConfigJson(config);
}

void WorkspaceStore::configureUpdateManifestUrl(const std::optional<QString>& url) {
    // Tested before the read: readLauncherConfigJson would hand back an empty object for such a
    // file, and writing that would drop the rootPath still to be recovered.
    if (launcherConfigIsNotJson()) {
        throw StorageError(QStringLiteral("Launcher configuration is not valid JSON"), launcherConfigFile());
    }
    Json config = readLauncherConfigJson();
    const QString trimmed = url.value_or(QString()).trimmed();
    if (trimmed.isEmpty()) {
        config.erase("updateManifestUrl");
    } else {
        config["updateManifestUrl"] = jsonString(trimmed);
    }
    writeLauncherConfigJson(config);
}

void WorkspaceStore::recordLastUpdateCheckAt(std::int64_t epochMicros) {
    if (launcherConfigIsNotJson()) {
        // Not worth an error: at worst the next start checks for updates sooner.
        qDebug().noquote() << "[launcher] lastUpdateCheckAt not recorded: the configuration is not valid JSON";
        return;
    }
    Json config = readLauncherConfigJson();
    config["lastUpdateCheckAt"] = jsonString(formatIsoUtc(epochMicros));
    writeLauncherConfigJson(config);
}

// --- data root -------------------------------------------------------------------------------

QString WorkspaceStore::suggestedRootPath() {
    const QString home = homeVariable();
    if (home.isEmpty()) {
        return QDir::currentPath() + QStringLiteral("/local_store");
    }
    return home + QStringLiteral("/orvane.d");
}

QString WorkspaceStore::normalizeRootPath(const QString& path) {
    QString cleaned = path.trimmed();
    // Quotes go from anywhere in the text, not just the ends. The blank test has to follow, since
    // a path of just two quotes is empty only now and then gives the suggested root.
    cleaned.remove(QLatin1Char('"'));
    if (cleaned.isEmpty()) {
        return suggestedRootPath();
    }
    return trimTrailingSeparators(cleaned);
}

bool WorkspaceStore::isRootStructurallyValid(const QString& root) {
    const QString path = normalizeRootPath(root);
    // QFileInfo follows links, so a link to a folder passes here and in the loop below.
    if (!QFileInfo(path).isDir()) {
        return false;
    }
    if (!QFileInfo(join(path, QLatin1String(kRootMetaFile))).isFile()) {
        return false;
    }
    for (const char* folder : kRequiredFolders) {
        if (!QFileInfo(join(path, QLatin1String(folder))).isDir()) {
            return false;
        }
    }
    return true;
}

std::optional<QString> WorkspaceStore::validConfiguredRootPath() {
    // A recorded root is checked against the disk on each call, so one that was deleted or
    // unmounted since gives none.
    const std::optional<QString> root = configuredRootPath();
    if (!root || !isRootStructurallyValid(*root)) {
        return std::nullopt;
    }
    return root;
}

std::optional<QString> WorkspaceStore::quietlyConfiguredRootPath() {
    try {
        // Read directly, because readLauncherConfigJson would reset the damage record and might
        // keep a broken copy.
        const std::optional<QByteArray> bytes = StorageFs::readFileIfExists(launcherConfigFile());
        const std::optional<Json> config = bytes ? tryParseJson(bytes->toStdString()) : std::nullopt;
        if (!config || !config->is_object() || trimmedTextOf(*config, "rootBookmarkBase64")) {
            return std::nullopt;
        }
        const std::optional<QString> root = rootPathIn(*config);
        return root && isRootStructurallyValid(*root) ? root : std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void WorkspaceStore::ensureRootStructure(const QString& root) {
    const QString path = normalizeRootPath(root);
    StorageFs::createDirectories(path);
    for (const char* folder : kRootFolders) {
        StorageFs::createDirectories(join(path, QLatin1String(folder)));
    }
    // Written after the folders, so a set-up that stops halfway leaves a root without this file,
    // which isRootStructurallyValid rejects; running it again fills in the rest.
    const QString meta = join(path, QLatin1String(kRootMetaFile));
    if (!QFileInfo(meta).isFile()) {
        Json content = Json::object();
        content["schemaVersion"] = 1;
        content["app"] = "Orvane";
        writeJsonFile(meta, content);
    }
}

void WorkspaceStore::configureRoot(const QString& root, const std::optional<QString>& bookmark) {
    const QString normalized = normalizeRootPath(root);
    // Comes before the configuration is written: if a folder cannot be created, the exception
    // leaves the previously recorded root in place.
    ensureRootStructure(normalized);
    writeConfiguredRoot(normalized, bookmark);
}

void WorkspaceStore::saveConfiguredRootAccess(const QString& root, const std::optional<QString>& bookmark) {
    writeConfiguredRoot(normalizeRootPath(root), bookmark);
}

StorageProfile WorkspaceStore::defaultStorageProfile(const std::optional<QString>& root) {
    // A blank root ends up the same as none, through normalizeRootPath.
    const QString path = normalizeRootPath(root.value_or(suggestedRootPath()));
    return {
        .mode = QStringLiteral("Local-first"),
        .path = path,
        .attachmentPath = join(path, QStringLiteral("notes")),
        .backupMode = QStringLiteral("Manual export backup"),
        .format = QStringLiteral("Local File Vault"),
    };
}

}  // namespace vantory
