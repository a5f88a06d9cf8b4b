#include "features/canvases/infrastructure/canvases_storage.h"

#include "core/storage/path_utils.h"
#include "core/storage/shared_storage_helpers.h"
#include "core/support/clock.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>
#include <map>

#include <sys/stat.h>
#include <unistd.h>

namespace vantory {
namespace {

using namespace jsonfield;

const QString kSceneExtension = QStringLiteral(".excalidraw");
const QString kMetaFileName = QStringLiteral("meta.json");

QByteArray nativePath(const QString& path) { return QFile::encodeName(path); }

// --- file-system steps ---------------------------------------------------------------------------

struct DirectoryEntry {
    QString name;
    bool isDirectory = false;
};

// Directories and regular files directly inside directory, by name. Links are left out: what
// they point at may lie outside the canvases folder.
QList<DirectoryEntry> listEntries(const QString& directory) {
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(directory);
    QList<DirectoryEntry> entries;
    for (const QString& name : listing.directories) {
        entries.append({name, true});
    }
    for (const QString& name : listing.files) {
        entries.append({name, false});
    }
    std::sort(entries.begin(), entries.end(),
              [](const DirectoryEntry& a, const DirectoryEntry& b) { return a.name < b.name; });
    return entries;
}

// Whether anything, a link included, is at path.
bool entryExists(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) == 0) {
        return true;
    }
    if (errno == ENOENT || errno == ENOTDIR) {
        return false;
    }
    throw StorageError(QStringLiteral("Cannot check existence of file"), path, errno);
}

void removeFileIfExists(const QString& path) {
    struct stat st {};
    if (::lstat(nativePath(path).constData(), &st) != 0 || S_ISDIR(st.st_mode)) {
        return;
    }
    StorageFs::removeFile(path);
}

void removeDirectoryTree(const QString& path) { StorageFs::removeTree(path); }

void renameEntry(const QString& from, const QString& to) {
    StorageFs::beforeOperation("rename", from);
    if (::rename(nativePath(from).constData(), nativePath(to).constData()) != 0) {
        throw StorageError(QStringLiteral("Cannot rename file"), from, errno);
    }
    StorageFs::syncDirectory(QFileInfo(to).path());
}

// --- file kinds ----------------------------------------------------------------------------------

// Each check throws JsonTypeError when a value the readers use has the wrong kind.
using KindCheck = void (*)(const Json&);

void checkModuleMeta(const Json& map) { optionalList(map, "workspaceOrder"); }

void checkWorkspaceMeta(const Json& map) {
    optionalString(map, "id");
    optionalString(map, "name");
    optionalString(map, "description");
    optionalList(map, "canvasOrder");
}

// The side file is this storage's own; any map is read, and a value of the wrong kind costs
// only that value (validCanvasMeta), never the drawing's id.
void acceptAnyMap(const Json&) {}

// What a writer expects of a side file it replaces: one with a value of the wrong kind held
// something the rewrite drops, so it is kept as a broken copy first.
void checkCanvasMeta(const Json& map) {
    optionalString(map, "id");
    optionalString(map, "updatedAt");
    optionalString(map, "lastOpenedAt");
    if (!isAbsent(map, "elementCount") && !map.at("elementCount").is_number()) {
        throw JsonTypeError("type error: \"elementCount\" is not a number");
    }
}

// While a scene is replaced, its side file already holds the new values and, under this key,
// the digest of the new scene with the values from before; a read takes the values from before
// while the scene on disk is not yet the new one.
constexpr char kSavingKey[] = "saving";
// The digest of the scene bytes this program last wrote (or found already there): a scene file
// that holds other bytes was changed elsewhere since, unless the program read those.
constexpr char kWrittenDigestKey[] = "writtenDigest";
const char* const kSceneValueKeys[] = {"updatedAt", "lastOpenedAt", "elementCount", kWrittenDigestKey};

std::string sceneDigest(const QByteArray& bytes) {
    return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// The side file's values as they were when the scene on disk was written.
Json sideValuesForScene(Json side, const std::optional<QByteArray>& sceneBytes) {
    const auto saving = side.find(kSavingKey);
    if (saving == side.end()) {
        return side;
    }
    const Json before = saving->is_object() ? *saving : Json::object();
    const auto digest = before.find("sceneDigest");
    const bool landed = sceneBytes && digest != before.end() && digest->is_string() &&
                        digest->get_ref<const std::string&>() == sceneDigest(*sceneBytes);
    if (!landed) {
        for (const char* key : kSceneValueKeys) {
            if (const auto old = before.find(key); old != before.end()) {
                side[key] = *old;
            } else {
                side.erase(key);
            }
        }
    }
    side.erase(kSavingKey);
    return side;
}

Json validCanvasMeta(Json map) {
    for (const char* key : {"id", "updatedAt", "lastOpenedAt", kWrittenDigestKey}) {
        if (const auto it = map.find(key); it != map.end() && !it->is_string()) {
            map.erase(it);
        }
    }
    if (const auto it = map.find("elementCount"); it != map.end() && !it->is_number()) {
        map.erase(it);
    }
    return map;
}

// A number written as text ("2") is still the number.
std::optional<Json> numberFromText(const Json& value) {
    if (!value.is_string()) {
        return std::nullopt;
    }
    bool ok = false;
    const double number = toQString(value.get<std::string>()).trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(number)) {
        return std::nullopt;
    }
    return Json(number);
}

void checkScene(const Json& scene) {
    if (!isAbsent(scene, "version") && !scene.at("version").is_number() && !numberFromText(scene.at("version"))) {
        throw JsonTypeError("type error: \"version\" is not a number");
    }
    optionalString(scene, "source");
    optionalList(scene, "elements");
}

// The map a file holds, when it is a map that check accepts.
std::optional<Json> usableMap(const QByteArray& bytes, KindCheck check) {
    std::optional<Json> parsed = tryParseJson(bytes.toStdString());
    if (!parsed || !parsed->is_object()) {
        return std::nullopt;
    }
    try {
        check(*parsed);
    } catch (const JsonTypeError&) {
        return std::nullopt;
    }
    return parsed;
}

// The file's bytes; a link counts as no file, so nothing outside the folder is read through it.
std::optional<QByteArray> readOwnFile(const QString& path) { return StorageFs::readTreeFile(path); }

bool isBlank(const QByteArray& bytes) { return QString::fromUtf8(bytes).trimmed().isEmpty(); }

// The file's map; an empty one when the file is missing, blank, cannot be read or is not a map
// of the right kinds, so one damaged file does not stop the whole module from loading.
// `damaged` learns whether the file holds something that could not be used, `unreadable`
// whether something is there that cannot be read at all (a folder in its place, say), which no
// writer may replace; `read` receives the bytes.
Json readMap(const QString& file, KindCheck check, bool* damaged = nullptr, bool* unreadable = nullptr,
             std::optional<QByteArray>* read = nullptr) {
    std::optional<QByteArray> bytes;
    try {
        bytes = readOwnFile(file);
    } catch (const StorageError& error) {
        qWarning().noquote() << "[canvases] unreadable file left as it is:" << error.what();
        for (bool* flag : {damaged, unreadable}) {
            if (flag) {
                *flag = true;
            }
        }
        return Json::object();
    }
    if (read) {
        *read = bytes;
    }
    if (!bytes || isBlank(*bytes)) {
        return Json::object();
    }
    std::optional<Json> map = usableMap(*bytes, check);
    if (!map) {
        qDebug().noquote() << "[canvases] damaged file read as empty:" << file;
        if (damaged) {
            *damaged = true;
        }
        return Json::object();
    }
    return std::move(*map);
}

// Writes the map unless the file already holds exactly its encoding. A file that holds
// something this storage cannot use is what the user had; it is kept as a broken copy before
// it is replaced. A file that cannot be read is not replaced at all.
//
// `fallback` is what a reader made of such a file; while the map to write is still exactly that,
// the user has not changed the record and the file stays as it is.
//
// Returns whether the file now holds the map's encoding.
bool writeMap(const QString& file, const Json& map, KindCheck check, const Json* fallback = nullptr) {
    const std::string encoded = encodePrettyJson(map);
    const QByteArray bytes = QByteArray::fromStdString(encoded);
    const std::optional<QByteArray> current = readOwnFile(file);
    if (current == bytes) {
        return true;
    }
    if (current && !isBlank(*current) && !usableMap(*current, check)) {
        if (fallback && *fallback == map) {
            return false;
        }
        qDebug().noquote() << "[canvases] damaged file kept as" << StorageFs::keepBrokenCopy(file);
    }
    StorageFs::writeFileAtomically(file, bytes);
    return true;
}

std::string writtenDigestOf(const Json& side) {
    const auto digest = side.find(kWrittenDigestKey);
    return digest != side.end() && digest->is_string() ? digest->get<std::string>() : std::string();
}

// The side file's values with the written digest of `side` kept: for a scene file left as it is.
Json keepingWrittenDigest(Json values, const Json& side) {
    if (const auto digest = side.find(kWrittenDigestKey); digest != side.end()) {
        values[kWrittenDigestKey] = *digest;
    }
    return values;
}

// Whether the scene file holds bytes this program neither read nor wrote there; `side` is what
// the side file says for them. With nothing to compare with (a record not read from the disk
// beside a side file without a digest), it does not.
bool changedElsewhere(const QByteArray& bytes, const Json& side, const CanvasFile& canvas) {
    const std::string written = writtenDigestOf(side);
    const CanvasFileAsRead* read = canvas.asRead.get();
    if (written.empty() && !read) {
        return false;
    }
    const std::string digest = sceneDigest(bytes);
    if (digest == written) {
        return false;
    }
    // What the read found counts only while the program has written nothing there since.
    return !(read && read->writtenDigest == written && read->digest == digest);
}

// Whether the drawing holds something the file never had from this program: not the very scene
// it was read with, nor the bytes last read or written there.
bool hasOwnChange(const CanvasFile& canvas, const std::string& digest, const Json& side) {
    const CanvasFileAsRead* read = canvas.asRead.get();
    if (read && canvas.scene && canvas.scene == read->scene) {
        return false;
    }
    return digest != writtenDigestOf(side) && !(read && digest == read->digest);
}

// Puts the drawing's scene beside a scene file another program changed, as "<name> (冲突副本)"
// (numbered when taken), and moves the drawing (id, times) there. Its side file leaves the
// changed file first, which then reads as one another program added: a kill in between never
// leaves two files of one id, one of which would not show.
void writeConflictCopy(const QString& changedFile, const CanvasFile& canvas, Json scene) {
    const QString directory = QFileInfo(changedFile).path();
    const QString stem =
        StorageFs::fitName(StorageFs::sanitizeFileSystemName(canvas.name), QStringLiteral(" (冲突副本)"));
    const QString copy =
        PathUtils::join(directory, StorageFs::nextAvailableName(directory, stem + kSceneExtension, false));
    scene["name"] = jsonString(CanvasesModuleStorage::canvasNameFromFile(copy));
    const QByteArray bytes = QByteArray::fromStdString(encodePrettyJson(scene));
    Json side = CanvasesModuleStorage::canvasMetaJson(canvas);
    side[kWrittenDigestKey] = sceneDigest(bytes);
    removeFileIfExists(CanvasesModuleStorage::canvasMetaPath(changedFile));
    writeMap(CanvasesModuleStorage::canvasMetaPath(copy), side, checkCanvasMeta);
    StorageFs::writeFileAtomically(copy, bytes);
    qDebug().noquote() << "[canvases] changed elsewhere, kept; the drawing went to" << copy;
}

struct DrawingWrite {
    CanvasSceneWrite outcome = CanvasSceneWrite::written;
    bool held = false;  // both files hold what was asked
};

// Replaces a drawing's scene and side file so that a kill leaves the pair as it was or as it is
// meant to be. A new scene comes after its side file (a side file alone is not read); a changed
// one between two writes of the side file, the first of which also holds the values from
// before under kSavingKey. A scene file changed elsewhere is left as it is (writeConflictCopy).
DrawingWrite writeDrawing(const QString& sceneFile, const CanvasFile& canvas, const Json& scene, const Json& fallback) {
    const QString sideFile = CanvasesModuleStorage::canvasMetaPath(sceneFile);
    const QByteArray sceneBytes = QByteArray::fromStdString(encodePrettyJson(scene));
    const std::string digest = sceneDigest(sceneBytes);
    Json side = CanvasesModuleStorage::canvasMetaJson(canvas);
    const std::optional<QByteArray> current = readOwnFile(sceneFile);
    if (!current || *current == sceneBytes) {
        side[kWrittenDigestKey] = digest;
        const bool sideHeld = writeMap(sideFile, side, checkCanvasMeta);
        return {CanvasSceneWrite::written, writeMap(sceneFile, scene, checkScene, &fallback) && sideHeld};
    }
    const Json before = validCanvasMeta(sideValuesForScene(readMap(sideFile, acceptAnyMap), current));
    if (changedElsewhere(*current, before, canvas)) {
        if (hasOwnChange(canvas, digest, before)) {
            writeConflictCopy(sceneFile, canvas, scene);
            return {CanvasSceneWrite::copyMade, false};
        }
        writeMap(sideFile, keepingWrittenDigest(side, before), checkCanvasMeta);
        return {CanvasSceneWrite::theirsKept, false};
    }
    if (usableMap(*current, checkScene)) {
        Json saving = Json::object();
        saving["sceneDigest"] = digest;
        for (const char* key : kSceneValueKeys) {
            if (const auto value = before.find(key); value != before.end()) {
                saving[key] = *value;
            }
        }
        side[kWrittenDigestKey] = digest;
        Json marked = side;
        marked[kSavingKey] = std::move(saving);
        writeMap(sideFile, marked, checkCanvasMeta);
        const bool sceneHeld = writeMap(sceneFile, scene, checkScene, &fallback);
        return {CanvasSceneWrite::written, writeMap(sideFile, side, checkCanvasMeta) && sceneHeld};
    }
    // A damaged scene is replaced (after a broken copy) only once the drawing changed.
    const bool replaced = isBlank(*current) || fallback != scene;
    if (replaced) {
        side[kWrittenDigestKey] = digest;
    } else {
        side = keepingWrittenDigest(side, before);
    }
    const bool sideHeld = writeMap(sideFile, side, checkCanvasMeta);
    return {CanvasSceneWrite::written, writeMap(sceneFile, scene, checkScene, &fallback) && sideHeld};
}

// Whole numbers toward zero, held at the ends of the integer range.
std::int64_t truncatedInteger(const Json& number) {
    if (number.is_number_integer() && !number.is_number_unsigned()) {
        return number.get<std::int64_t>();
    }
    const long double value = std::trunc(number.get<long double>());
    constexpr long double limit = 9223372036854775808.0L;  // 2^63
    if (std::isnan(value)) {
        return 0;
    }
    if (value >= limit) {
        return std::numeric_limits<std::int64_t>::max();
    }
    if (value < -limit) {
        return std::numeric_limits<std::int64_t>::min();
    }
    return std::int64_t(value);
}

// Ids in first-seen order, each with the last node that carries it.
template <typename Node>
QList<const Node*> indexById(const QList<Node>& nodes) {
    QList<const Node*> indexed;
    QHash<QString, qsizetype> position;
    for (const Node& node : nodes) {
        const auto it = position.constFind(node.id);
        if (it == position.cend()) {
            position.insert(node.id, indexed.size());
            indexed.append(&node);
        } else {
            indexed[*it] = &node;
        }
    }
    return indexed;
}

QStringList textForms(const Json* list) {
    QStringList out;
    if (list) {
        for (const Json& item : *list) {
            out.append(textForm(item));
        }
    }
    return out;
}

}  // namespace

// --- memory --------------------------------------------------------------------------------------

namespace {

// A drawing's pair of files as a write left them, both holding exactly the encodings of `scene`
// (kept, so that its identity cannot pass to another scene) under `name` and of `side`.
struct WrittenDrawing {
    CanvasScene scene;
    QString name;
    Json side;
    StorageFs::Stamp sceneStamp;
    StorageFs::Stamp sideStamp;
};

}  // namespace

// Each drawing by its scene file's path. A write starts from what the one before it left
// (`before`) and remembers only the drawings it went through; a drawing it did not reach, a
// write that failed half-way, is written the full way next time.
struct CanvasesFilesMemory::Files {
    std::map<QString, WrittenDrawing> before;
    std::map<QString, WrittenDrawing> after;
    // Every space, and every drawing by its space, of `root` that a read returned or a write was
    // given. A write deletes only these: one another program added since is not the program's
    // to remove. What a write deleted is forgotten, so that a file another program puts under
    // the same name later (a path id) is not taken for it.
    QString root;
    QSet<QString> spaces;
    QSet<std::pair<QString, QString>> drawings;

    void remember(const QString& rootPath, const QList<CanvasWorkspace>& workspaces) {
        if (root != rootPath) {
            root = rootPath;
            spaces.clear();
            drawings.clear();
        }
        for (const CanvasWorkspace& workspace : workspaces) {
            spaces.insert(workspace.id);
            for (const CanvasFile& canvas : workspace.canvases) {
                drawings.insert({workspace.id, canvas.id});
            }
        }
    }
    void forgetSpace(const QString& id) {
        spaces.remove(id);
        drawings.removeIf([&id](const std::pair<QString, QString>& drawing) { return drawing.first == id; });
    }
};

CanvasesFilesMemory::CanvasesFilesMemory() : m_files(std::make_unique<Files>()) {}
CanvasesFilesMemory::~CanvasesFilesMemory() = default;
CanvasesFilesMemory::CanvasesFilesMemory(CanvasesFilesMemory&&) noexcept = default;
CanvasesFilesMemory& CanvasesFilesMemory::operator=(CanvasesFilesMemory&&) noexcept = default;

void CanvasesModuleStorage::rememberRead(const QString& root, const QList<CanvasWorkspace>& workspaces,
                                         CanvasesFilesMemory& memory) {
    if (memory.m_files) {
        memory.m_files->remember(PathUtils::trimTrailingSeparators(root), workspaces);
    }
}

// --- paths ---------------------------------------------------------------------------------------

QString CanvasesModuleStorage::canvasesDirectory(const QString& root) {
    return PathUtils::join(root, QStringLiteral("canvases"));
}

QString CanvasesModuleStorage::moduleMetaFile(const QString& root) {
    return PathUtils::join(canvasesDirectory(root), kMetaFileName);
}

QString CanvasesModuleStorage::canvasMetaPath(const QString& scenePath) {
    return StorageFs::sideMetaFile(scenePath);
}

QString CanvasesModuleStorage::canvasNameFromFile(const QString& sceneFile) {
    const QString name = QFileInfo(sceneFile).fileName();
    return name.endsWith(kSceneExtension, Qt::CaseInsensitive) ? name.chopped(kSceneExtension.size()) : name;
}

// --- records and orders --------------------------------------------------------------------------

Json CanvasesModuleStorage::normalizeScene(const Json& scene, const QString& name) {
    Json out = scene.is_object() ? scene : Json::object();
    checkScene(out);

    out["type"] = "excalidraw";
    if (!isAbsent(out, "version") && !out.at("version").is_number()) {
        out["version"] = *numberFromText(out.at("version"));
    }
    out["version"] = isAbsent(out, "version") ? std::int64_t(2) : truncatedInteger(out.at("version"));
    const QString source = stringOr(out, "source").trimmed();
    out["source"] = source.isEmpty() ? Json(kCanvasSceneSource) : jsonString(source);
    out["name"] = jsonString(name);

    Json elements = Json::array();
    if (!isAbsent(out, "elements")) {
        for (Json& element : out.at("elements")) {
            if (element.is_object()) {
                elements.push_back(std::move(element));
            }
        }
    }
    out["elements"] = std::move(elements);

    Json appState = Json::object();
    if (const auto it = out.find("appState"); it != out.end() && it->is_object()) {
        appState = std::move(*it);
    }
    if (isAbsent(appState, "viewBackgroundColor")) {
        appState["viewBackgroundColor"] = "#ffffff";
    }
    if (!appState.contains("gridSize")) {
        appState["gridSize"] = nullptr;
    }
    out["appState"] = std::move(appState);

    Json files = Json::object();
    if (const auto it = out.find("files"); it != out.end() && it->is_object()) {
        files = std::move(*it);
    }
    out["files"] = std::move(files);
    return out;
}

std::int64_t CanvasesModuleStorage::countElementsInScene(const Json& scene) {
    const auto elements = scene.find("elements");
    if (elements == scene.end() || !elements->is_array()) {
        return 0;
    }
    return std::count_if(elements->begin(), elements->end(), [](const Json& element) {
        if (!element.is_object()) {
            return false;
        }
        const auto deleted = element.find("isDeleted");
        return deleted == element.end() || *deleted != Json(true);
    });
}

QStringList CanvasesModuleStorage::normalizedCanvasOrder(const QStringList& order, const QStringList& ids) {
    const QSet<QString> known(ids.cbegin(), ids.cend());
    QSet<QString> taken;
    QStringList out;
    for (const QString& entry : order) {
        const QString id = entry.trimmed();
        if (!id.isEmpty() && known.contains(id) && !taken.contains(id)) {
            taken.insert(id);
            out.append(id);
        }
    }
    for (const QString& id : ids) {
        if (!taken.contains(id)) {
            taken.insert(id);
            out.append(id);
        }
    }
    return out;
}

Json CanvasesModuleStorage::canvasMetaJson(const CanvasFile& canvas) {
    Json map = Json::object();
    map["id"] = jsonString(canvas.id);
    map["updatedAt"] = jsonString(canvas.updatedAt);
    map["lastOpenedAt"] = jsonString(canvas.lastOpenedAt);
    map["elementCount"] = canvas.elementCount;
    return map;
}

void CanvasesModuleStorage::writeModuleMeta(const QString& root, const QStringList& workspaceIds) {
    Json map = Json::object();
    map["workspaceOrder"] = jsonStringList(workspaceIds);
    writeMap(moduleMetaFile(root), map, checkModuleMeta);
}

// --- scanning and reading ------------------------------------------------------------------------

CanvasesModuleStorage::CanvasesSnapshot CanvasesModuleStorage::scan(const QString& root) {
    const QString canvasesDir = canvasesDirectory(root);
    StorageFs::createDirectories(canvasesDir);
    CanvasesSnapshot snapshot;
    snapshot.workspaceOrder =
        textForms(optionalList(readMap(moduleMetaFile(root), checkModuleMeta, nullptr, &snapshot.moduleMetaUnreadable),
                               "workspaceOrder"));
    for (const DirectoryEntry& entry : listEntries(canvasesDir)) {
        if (!entry.isDirectory) {
            continue;
        }
        // The name of the order file, even as a folder, is never a space of its own.
        if (entry.name == kMetaFileName) {
            continue;
        }
        CanvasWorkspaceDiskNode node;
        node.directory = PathUtils::join(canvasesDir, entry.name);
        node.meta = readMap(PathUtils::join(node.directory, kMetaFileName), checkWorkspaceMeta, nullptr,
                            &node.metaUnreadable);
        node.id = StorageFs::readId(node.meta, StorageFs::relativePathFromRoot(root, node.directory));
        for (const DirectoryEntry& file : listEntries(node.directory)) {
            if (file.isDirectory || !file.name.toLower().endsWith(kSceneExtension)) {
                continue;
            }
            CanvasDiskNode canvas;
            canvas.file = PathUtils::join(node.directory, file.name);
            canvas.meta = validCanvasMeta(
                readMap(canvasMetaPath(canvas.file), acceptAnyMap, nullptr, &canvas.metaUnreadable));
            canvas.id = StorageFs::readId(canvas.meta, StorageFs::relativePathFromRoot(root, canvas.file));
            node.canvases.append(std::move(canvas));
        }
        snapshot.workspaces.append(std::move(node));
    }
    return snapshot;
}

QList<CanvasWorkspace> CanvasesModuleStorage::read(const QString& rootPath,
                                                   const std::optional<QList<CanvasWorkspace>>& fallbackWorkspaces,
                                                   CanvasesFilesMemory* memory) {
    const QString root = PathUtils::trimTrailingSeparators(rootPath);
    const CanvasesSnapshot snapshot = scan(root);
    if (snapshot.workspaces.isEmpty()) {
        if (fallbackWorkspaces && !fallbackWorkspaces->isEmpty()) {
            write(root, *fallbackWorkspaces, memory);
            return read(root, std::nullopt, memory);
        }
        writeModuleMeta(root, {});
        return {};
    }

    const QList<const CanvasWorkspaceDiskNode*> indexed = indexById(snapshot.workspaces);
    QHash<QString, const CanvasWorkspaceDiskNode*> byId;
    for (const CanvasWorkspaceDiskNode* node : indexed) {
        byId.insert(node->id, node);
    }
    // A space named twice in the order is still one space.
    QList<const CanvasWorkspaceDiskNode*> ordered;
    QSet<QString> listed;
    for (const QString& id : snapshot.workspaceOrder) {
        if (byId.contains(id) && !listed.contains(id)) {
            listed.insert(id);
            ordered.append(byId.value(id));
        }
    }
    QList<const CanvasWorkspaceDiskNode*> remaining;
    for (const CanvasWorkspaceDiskNode* node : indexed) {
        if (!listed.contains(node->id)) {
            remaining.append(node);
        }
    }
    std::stable_sort(remaining.begin(), remaining.end(), [](const auto* a, const auto* b) {
        return StorageFs::entityName(a->directory) < StorageFs::entityName(b->directory);
    });
    ordered.append(remaining);

    QList<CanvasWorkspace> workspaces;
    for (const CanvasWorkspaceDiskNode* node : std::as_const(ordered)) {
        workspaces.append(readWorkspace(root, *node));
    }
    if (memory) {
        rememberRead(root, workspaces, *memory);
    }
    return workspaces;
}

CanvasWorkspace CanvasesModuleStorage::readWorkspace(const QString& root, const CanvasWorkspaceDiskNode& node) {
    const QList<const CanvasDiskNode*> indexed = indexById(node.canvases);
    QStringList ids;
    QHash<QString, const CanvasDiskNode*> byId;
    for (const CanvasDiskNode* canvas : indexed) {
        ids.append(canvas->id);
        byId.insert(canvas->id, canvas);
    }

    CanvasWorkspace workspace;
    workspace.id = node.id;
    workspace.name = StorageFs::readString(node.meta, "name", StorageFs::entityName(node.directory));
    workspace.description = StorageFs::readString(node.meta, "description");
    workspace.relativePath = StorageFs::relativePathFromRoot(root, node.directory);
    workspace.canvasOrder = normalizedCanvasOrder(textForms(optionalList(node.meta, "canvasOrder")), ids);
    for (const QString& id : std::as_const(workspace.canvasOrder)) {
        workspace.canvases.append(readCanvas(root, *byId.value(id)));
    }
    return workspace;
}

CanvasFile CanvasesModuleStorage::readCanvas(const QString& root, const CanvasDiskNode& node) {
    const QString name = canvasNameFromFile(node.file);
    bool damaged = false;
    std::optional<QByteArray> bytes;
    Json scene = normalizeScene(readMap(node.file, checkScene, &damaged, nullptr, &bytes), name);
    const Json meta = validCanvasMeta(sideValuesForScene(node.meta, bytes));

    CanvasFile canvas;
    canvas.id = node.id;
    canvas.name = name;
    canvas.relativePath = StorageFs::relativePathFromRoot(root, node.file);
    canvas.fileName = StorageFs::entityName(node.file);
    canvas.updatedAt = StorageFs::readString(meta, "updatedAt");
    if (canvas.updatedAt.isEmpty()) {
        canvas.updatedAt = currentTimestamp();
    }
    canvas.lastOpenedAt = StorageFs::readString(meta, "lastOpenedAt");
    canvas.elementCount = isAbsent(meta, "elementCount") ? countElementsInScene(scene)
                                                         : truncatedInteger(meta.at("elementCount"));
    canvas.scene = shareCanvasScene(std::move(scene));
    if (bytes) {
        canvas.asRead = std::make_shared<const CanvasFileAsRead>(
            CanvasFileAsRead{sceneDigest(*bytes), writtenDigestOf(meta), canvas.scene});
    }
    // A side file that cannot be read leaves the drawing as damaged as a scene that cannot.
    canvas.damaged = damaged || node.metaUnreadable;
    return canvas;
}

// --- writing -------------------------------------------------------------------------------------

void CanvasesModuleStorage::write(const QString& rootPath, const QList<CanvasWorkspace>& workspaces,
                                  CanvasesFilesMemory* memory) {
    const QString root = PathUtils::trimTrailingSeparators(rootPath);
    const QString canvasesDir = canvasesDirectory(root);
    CanvasesFilesMemory::Files* const files = memory && memory->m_files ? memory->m_files.get() : nullptr;
    if (files) {
        files->before = std::move(files->after);
        files->after.clear();
        files->remember(root, workspaces);
    }
    const CanvasesSnapshot snapshot = scan(root);

    const QList<const CanvasWorkspaceDiskNode*> indexed = indexById(snapshot.workspaces);
    QHash<QString, const CanvasWorkspaceDiskNode*> byId;
    for (const CanvasWorkspaceDiskNode* node : indexed) {
        byId.insert(node->id, node);
    }
    QStringList ids;
    for (const CanvasWorkspace& workspace : workspaces) {
        ids.append(workspace.id);
    }
    QSet<QString> placed(ids.cbegin(), ids.cend());
    for (auto it = byId.cbegin(); it != byId.cend(); ++it) {
        if (!placed.contains(it.key()) && (!files || files->spaces.contains(it.key()))) {
            removeDirectoryTree((*it)->directory);
            placed.insert(it.key());
            if (files) {
                files->forgetSpace(it.key());
            }
        }
    }
    for (const CanvasWorkspace& workspace : workspaces) {
        syncWorkspace(canvasesDir, byId.value(workspace.id), workspace, files);
    }
    if (files) {
        files->before.clear();
    }
    if (snapshot.moduleMetaUnreadable) {
        qWarning().noquote() << "[canvases] space order not written over an unreadable"
                             << StorageFs::relativePathFromRoot(root, moduleMetaFile(root));
        return;
    }
    // Spaces left on disk that the list does not hold (another program's) keep their order
    // after it, as a read shows them.
    QStringList order = ids;
    QStringList others = snapshot.workspaceOrder;
    for (const CanvasWorkspaceDiskNode* node : indexed) {
        others.append(node->id);
    }
    for (const QString& id : std::as_const(others)) {
        if (byId.contains(id) && !placed.contains(id)) {
            placed.insert(id);
            order.append(id);
        }
    }
    writeModuleMeta(root, order);
}

void CanvasesModuleStorage::syncWorkspace(const QString& canvasesDir, const CanvasWorkspaceDiskNode* node,
                                          const CanvasWorkspace& workspace, CanvasesFilesMemory::Files* remembered) {
    QStringList ids;
    for (const CanvasFile& canvas : workspace.canvases) {
        ids.append(canvas.id);
    }
    Json meta = Json::object();
    meta["id"] = jsonString(workspace.id);
    meta["name"] = jsonString(workspace.name);
    meta["description"] = jsonString(workspace.description);
    meta["canvasOrder"] = jsonStringList(normalizedCanvasOrder(workspace.canvasOrder, ids));

    // A renamed space has its new name in meta.json before its folder takes it, so that a kill
    // between the two leaves the space renamed (the next write renames the folder).
    const QString metaFile = node ? PathUtils::join(node->directory, kMetaFileName) : QString();
    if (node && !node->metaUnreadable &&
        (StorageFs::readString(node->meta, "name", StorageFs::entityName(node->directory)) != workspace.name ||
         StorageFs::readString(node->meta, "description") != workspace.description)) {
        Json renamed = node->meta;
        renamed["id"] = meta["id"];
        renamed["name"] = meta["name"];
        renamed["description"] = meta["description"];
        writeMap(metaFile, renamed, checkWorkspaceMeta);
    }

    // A new space appears with its meta.json in one step, so that a kill cannot leave it
    // under a path id.
    const QString directory =
        node ? StorageFs::ensureNamedDirectory(workspace.name, node->directory, canvasesDir)
             : StorageFs::createDirectoryWith(
                   canvasesDir,
                   StorageFs::nextAvailableName(canvasesDir, StorageFs::sanitizeFileSystemName(workspace.name), true),
                   [&meta](const QString& dir) {
                       StorageFs::writeNewFile(PathUtils::join(dir, kMetaFileName),
                                               QByteArray::fromStdString(encodePrettyJson(meta)));
                   });

    // The node's files, now inside the directory, which may have just been renamed. A drawing
    // whose side file cannot be read is left as it is.
    QHash<QString, QString> known;
    QSet<QString> unreadable;
    if (node) {
        for (const CanvasDiskNode* canvas : indexById(node->canvases)) {
            known.insert(canvas->id, PathUtils::join(directory, StorageFs::entityName(canvas->file)));
            if (canvas->metaUnreadable) {
                unreadable.insert(canvas->id);
            }
        }
    }
    const QSet<QString> kept(ids.cbegin(), ids.cend());
    // A drawing whose side file was deleted by hand is found under its path id; it is still the
    // drawing read from that file, not another program's.
    for (const CanvasFile& canvas : workspace.canvases) {
        const QString& pathId = canvas.relativePath;
        if (known.contains(canvas.id) || pathId.isEmpty() || kept.contains(pathId) || !known.contains(pathId)) {
            continue;
        }
        known.insert(canvas.id, known.take(pathId));
        if (unreadable.remove(pathId)) {
            unreadable.insert(canvas.id);
        }
    }
    for (auto it = known.cbegin(); it != known.cend(); ++it) {
        const std::pair<QString, QString> drawing{workspace.id, it.key()};
        if (!kept.contains(it.key()) && (!remembered || remembered->drawings.contains(drawing))) {
            removeFileIfExists(it.value());
            removeFileIfExists(canvasMetaPath(it.value()));
            if (remembered) {
                remembered->drawings.remove(drawing);
            }
        }
    }
    for (const CanvasFile& canvas : workspace.canvases) {
        if (unreadable.contains(canvas.id)) {
            continue;
        }
        const auto file = known.constFind(canvas.id);
        try {
            syncCanvas(canvas, file == known.cend() ? std::nullopt : std::optional<QString>(*file), directory,
                       remembered);
        } catch (const UnreadableFileError& error) {
            // A scene file that cannot be read (no permission, say) is read before anything of its
            // drawing is written: it costs only that drawing, left as it is, and the read names it.
            if (file == known.cend() || error.path() != *file) {
                throw;
            }
            qWarning().noquote() << "[canvases] drawing left as it is, its file cannot be read:" << error.what();
        }
    }
    // Side files whose scene is gone (an interrupted move or create) would lend their id to a
    // scene that later takes that name.
    const StorageFs::TreeListing listing = StorageFs::listTreeDirectory(directory);
    const QSet<QString> files(listing.files.cbegin(), listing.files.cend());
    for (const QString& name : listing.files) {
        const QString sideSuffix = kSceneExtension + QStringLiteral(".meta.json");
        if (name.endsWith(sideSuffix, Qt::CaseInsensitive) && !files.contains(name.chopped(10))) {
            removeFileIfExists(PathUtils::join(directory, name));
        }
    }

    if (node && node->metaUnreadable) {
        qWarning().noquote() << "[canvases] space meta.json left unreadable in" << directory;
        return;
    }
    writeMap(PathUtils::join(directory, kMetaFileName), meta, checkWorkspaceMeta);
}

void CanvasesModuleStorage::syncCanvas(const CanvasFile& canvas, const std::optional<QString>& knownFile,
                                       const QString& directory, CanvasesFilesMemory::Files* files) {
    const QString wanted = StorageFs::sanitizeFileSystemName(canvas.name) + kSceneExtension;
    const std::optional<QString> ownName =
        knownFile ? std::optional<QString>(StorageFs::entityName(*knownFile)) : std::nullopt;
    const QString target =
        PathUtils::join(directory, StorageFs::nextAvailableName(directory, wanted, false, ownName));

    // The pair as this storage last left it, neither file touched since: the write below would
    // find both files already holding their encodings, so it is not done at all.
    const Json side = canvasMetaJson(canvas);
    if (files && knownFile && *knownFile == target && canvas.scene) {
        const auto written = files->before.find(target);
        if (written != files->before.end() && written->second.scene == canvas.scene &&
            written->second.name == canvas.name && written->second.side == side &&
            written->second.sceneStamp == StorageFs::stampOf(target) &&
            written->second.sideStamp == StorageFs::stampOf(canvasMetaPath(target))) {
            files->after.insert_or_assign(target, std::move(written->second));
            files->before.erase(written);
            return;
        }
    }

    // A scene file is never on disk without its side file: a side file alone is not read, so the
    // side file goes first, and a kill between two steps leaves the drawing as it was or as it
    // is meant to be, with its id, order and times.
    const Json fallback = normalizeScene(Json::object(), canvas.name);
    const Json scene = normalizeScene(canvas.scene ? *canvas.scene : Json::object(), canvas.name);
    if (!knownFile || *knownFile == target) {
        StorageFs::createDirectories(directory);
        const bool held = writeDrawing(target, canvas, scene, fallback).held;
        if (files && held && canvas.scene) {
            files->after.insert_or_assign(target, WrittenDrawing{canvas.scene, canvas.name, side,
                                                                 StorageFs::stampOf(target),
                                                                 StorageFs::stampOf(canvasMetaPath(target))});
        }
        return;
    }
    // A move. A file changed elsewhere since moves as it is, unless the drawing has changes of
    // its own: those go to a copy, and the file stays where it is.
    const std::optional<QByteArray> moving = readOwnFile(*knownFile);
    const Json before =
        validCanvasMeta(sideValuesForScene(readMap(canvasMetaPath(*knownFile), acceptAnyMap), moving));
    if (moving && changedElsewhere(*moving, before, canvas)) {
        const QByteArray sceneBytes = QByteArray::fromStdString(encodePrettyJson(scene));
        if (*moving != sceneBytes && hasOwnChange(canvas, sceneDigest(sceneBytes), before)) {
            writeConflictCopy(*knownFile, canvas, scene);
            return;
        }
    }
    writeMap(canvasMetaPath(target), keepingWrittenDigest(side, before), checkCanvasMeta);
    if (entryExists(*knownFile)) {
        renameEntry(*knownFile, target);
    }
    removeFileIfExists(canvasMetaPath(*knownFile));
    writeDrawing(target, canvas, scene, fallback);
}

std::optional<QString> CanvasesModuleStorage::canvasFileOnDisk(const QString& root, const CanvasFile& canvas) {
    const QString relativePath = canvas.relativePath.trimmed();
    if (relativePath.isEmpty()) {
        return std::nullopt;
    }
    const QString canvasesDir = QDir::cleanPath(canvasesDirectory(root));
    const QString file = PathUtils::join(root, relativePath);
    const auto refuse = [&file]() {
        throw StorageError(QStringLiteral("Refused a drawing path outside the canvases folder"), file);
    };
    // The path is data; it must name a scene file inside the canvases folder, also after links
    // are resolved.
    if (!QDir::cleanPath(file).startsWith(canvasesDir + QLatin1Char('/')) ||
        !file.endsWith(kSceneExtension, Qt::CaseInsensitive)) {
        refuse();
    }
    const QFileInfo info(file);
    if (!info.isFile()) {
        return std::nullopt;
    }
    const QString canonicalDir = QFileInfo(canvasesDir).canonicalFilePath();
    if (canonicalDir.isEmpty() || !info.canonicalFilePath().startsWith(canonicalDir + QLatin1Char('/'))) {
        refuse();
    }
    return file;
}

CanvasSceneWrite CanvasesModuleStorage::writeCanvasFile(const QString& rootPath, const CanvasFile& canvas) {
    const QString root = PathUtils::trimTrailingSeparators(rootPath);
    const std::optional<QString> file = canvasFileOnDisk(root, canvas);
    if (!file) {
        return CanvasSceneWrite::written;
    }
    return writeDrawing(*file, canvas, normalizeScene(canvas.scene ? *canvas.scene : Json::object(), canvas.name),
                        normalizeScene(Json::object(), canvas.name))
        .outcome;
}

CanvasSceneWrite CanvasesModuleStorage::writeCanvasOpenedAt(const QString& rootPath, const CanvasFile& canvas) {
    const QString root = PathUtils::trimTrailingSeparators(rootPath);
    const std::optional<QString> file = canvasFileOnDisk(root, canvas);
    if (!file) {
        return CanvasSceneWrite::written;
    }
    // The scene is neither encoded nor read (megabytes for a large drawing, beside the editor
    // starting), and a scene another program changed meanwhile stays as it is. A side file in
    // the middle of a save, damaged or another drawing's takes the full write.
    const QString sideFile = canvasMetaPath(*file);
    bool damaged = false;
    bool unreadable = false;
    Json side = readMap(sideFile, checkCanvasMeta, &damaged, &unreadable);
    if (damaged || unreadable || side.contains(kSavingKey) || !side.contains("id") ||
        stringOr(side, "id") != canvas.id) {
        return writeCanvasFile(root, canvas);
    }
    side["lastOpenedAt"] = jsonString(canvas.lastOpenedAt);
    writeMap(sideFile, side, checkCanvasMeta);
    return CanvasSceneWrite::written;
}

QString CanvasesModuleStorage::startCanvasOver(const QString& rootPath, const CanvasFile& canvas) {
    const QString root = PathUtils::trimTrailingSeparators(rootPath);
    const std::optional<QString> file = canvasFileOnDisk(root, canvas);
    if (!file) {
        throw StorageError(QStringLiteral("The drawing's file is not there"), PathUtils::join(root, canvas.relativePath));
    }
    const QString copy = StorageFs::keepBrokenCopy(*file);
    const QByteArray blank = QByteArray::fromStdString(
        encodePrettyJson(normalizeScene(createEmptyCanvasScene(canvas.name), canvas.name)));
    StorageFs::writeFileAtomically(*file, blank);
    Json side = canvasMetaJson(canvas.copyWith({.elementCount = 0}));
    side[kWrittenDigestKey] = sceneDigest(blank);
    writeMap(canvasMetaPath(*file), side, checkCanvasMeta);
    return StorageFs::relativePathFromRoot(root, copy);
}

}  // namespace vantory
