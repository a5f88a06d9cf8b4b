/*
 * Builds drawings and spaces from stored JSON, filling in what is missing, and turns them back
 * into JSON. A space reads its drawings before its order, since their ids decide which stored
 * order entries are kept. Changes go through copyWith, which returns a new record and leaves the
 * old one as it was, so that copies can share one scene.
 */
#include "features/canvases/domain/canvas_models.h"

#include <QSet>

#include <cmath>
#include <limits>

namespace vantory {

using namespace jsonfield;

namespace {

// Whole numbers toward zero; values beyond the integer range are held at its ends.
std::int64_t readElementCount(const Json& map) {
    if (isAbsent(map, "elementCount")) {
        return 0;
    }
    const Json& value = map.at("elementCount");
    // Tested before the signed case, which is also true for unsigned numbers: 9223372036854775808
    // would not fit there, and is held here at 9223372036854775807.
    if (value.is_number_unsigned()) {
        const auto count = value.get<std::uint64_t>();
        const auto max = std::uint64_t(std::numeric_limits<std::int64_t>::max());
        return count > max ? std::numeric_limits<std::int64_t>::max() : std::int64_t(count);
    }
    if (value.is_number_integer()) {
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        // Cuts off the fraction, so 3.9 gives 3 and -3.9 gives -3. The range checks must come
        // before the cast, which is undefined for a value that does not fit.
        const double truncated = std::trunc(value.get<double>());
        if (std::isnan(truncated)) {
            return 0;
        }
        // 2^63 is exact as a double; anything at or past it does not fit.
        constexpr double limit = 9223372036854775808.0;
        if (truncated >= limit) {
            return std::numeric_limits<std::int64_t>::max();
        }
        // Strictly below, unlike the upper check, because -2^63 itself fits the integer.
        if (truncated < -limit) {
            return std::numeric_limits<std::int64_t>::min();
        }
        return std::int64_t(truncated);
    }
    // Reached by values that are present but not numbers: the string "5" throws rather than being
    // converted.
    throw JsonTypeError("type error: \"elementCount\" is not a number");
}

}  // namespace

Json createEmptyCanvasScene(const QString& name) {
    Json appState = Json::object();
    appState["viewBackgroundColor"] = "#ffffff";
    appState["gridSize"] = nullptr;
    Json scene = Json::object();
    scene["type"] = "excalidraw";
    scene["version"] = 2;
    scene["source"] = kCanvasSceneSource;
    scene["name"] = jsonString(name);
    scene["elements"] = Json::array();
    scene["appState"] = std::move(appState);
    scene["files"] = Json::object();
    return scene;
}

// Compares the trimmed text but returns the original when it does not match, so " Ideas " keeps
// its blanks.
QString normalizeCanvasWorkspaceText(const QString& text) {
    const QString trimmed = text.trimmed();
    if (trimmed == u"默认" || trimmed == u"默认画布空间") {
        return trimmed;
    }
    return text;
}

Json CanvasFile::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["relativePath"] = jsonString(relativePath);
    map["fileName"] = jsonString(fileName);
    map["updatedAt"] = jsonString(updatedAt);
    map["lastOpenedAt"] = jsonString(lastOpenedAt);
    map["elementCount"] = elementCount;
    // A null scene is written as an empty map, which fromJson reads back as an empty map and not
    // as a new blank scene.
    map["scene"] = scene ? *scene : Json::object();
    return map;
}

CanvasFile CanvasFile::fromJson(const Json& map) {
    expectMap(map, "a canvas");
    CanvasFile canvas;
    canvas.id = stringOr(map, "id");
    // Kept as an optional because a missing name has two outcomes: the record's name becomes
    // empty, while a scene made below is called "Canvas".
    const std::optional<QString> storedName = optionalString(map, "name");
    canvas.name = storedName.value_or(QString());
    canvas.relativePath = stringOr(map, "relativePath");
    canvas.fileName = stringOr(map, "fileName");
    canvas.updatedAt = stringOr(map, "updatedAt");
    canvas.lastOpenedAt = stringOr(map, "lastOpenedAt");
    canvas.elementCount = readElementCount(map);
    const auto scene = map.find("scene");
    if (scene != map.end() && scene->is_object()) {
        canvas.scene = shareCanvasScene(*scene);
    } else {
        canvas.scene = shareCanvasScene(createEmptyCanvasScene(storedName.value_or(QStringLiteral("Canvas"))));
    }
    return canvas;
}

// Starting from a full copy carries over the id, the damaged flag and asRead, which a later write
// compares with the file on disk. An unset change keeps the old value, while a set but empty
// string clears it.
CanvasFile CanvasFile::copyWith(const CanvasFileChanges& changes) const {
    CanvasFile next = *this;
    if (changes.name) next.name = *changes.name;
    if (changes.relativePath) next.relativePath = *changes.relativePath;
    if (changes.fileName) next.fileName = *changes.fileName;
    if (changes.updatedAt) next.updatedAt = *changes.updatedAt;
    if (changes.lastOpenedAt) next.lastOpenedAt = *changes.lastOpenedAt;
    if (changes.elementCount) next.elementCount = *changes.elementCount;
    if (changes.scene) next.scene = *changes.scene;
    return next;
}

bool operator==(const CanvasFile& a, const CanvasFile& b) {
    // The same pointer settles it without comparing contents, which also makes two null scenes
    // equal. A null scene never equals a present one, not even an empty map.
    const bool sameScene = a.scene == b.scene || (a.scene && b.scene && *a.scene == *b.scene);
    return sameScene && a.id == b.id && a.name == b.name && a.relativePath == b.relativePath
        && a.fileName == b.fileName && a.updatedAt == b.updatedAt && a.lastOpenedAt == b.lastOpenedAt
        && a.elementCount == b.elementCount && a.damaged == b.damaged;
}

Json CanvasWorkspace::toJson() const {
    Json map = Json::object();
    map["id"] = jsonString(id);
    map["name"] = jsonString(name);
    map["description"] = jsonString(description);
    map["relativePath"] = jsonString(relativePath);
    map["canvasOrder"] = jsonStringList(canvasOrder);
    map["canvases"] = jsonRecordList(canvases);
    return map;
}

CanvasWorkspace CanvasWorkspace::fromJson(const Json& map) {
    expectMap(map, "a canvas space");
    CanvasWorkspace space;
    space.id = stringOr(map, "id");
    space.name = normalizeCanvasWorkspaceText(stringOr(map, "name"));
    space.description = normalizeCanvasWorkspaceText(stringOr(map, "description"));
    space.relativePath = stringOr(map, "relativePath");
    space.canvases = optionalRecords<CanvasFile>(map, "canvases");
    QStringList ids;
    for (const CanvasFile& canvas : std::as_const(space.canvases)) {
        ids.append(canvas.id);
    }
    const QSet<QString> known(ids.cbegin(), ids.cend());
    QSet<QString> placed;
    // Keeps the first mention of each known id and drops the rest. With drawings a, b, c and a
    // stored order of c, x, c, a, this loop gives c, a.
    if (const Json* stored = optionalList(map, "canvasOrder")) {
        for (const Json& item : *stored) {
            const QString id = textForm(item);
            if (!id.trimmed().isEmpty() && known.contains(id) && !placed.contains(id)) {
                placed.insert(id);
                space.canvasOrder.append(id);
            }
        }
    }
    // Adds the drawings the stored order left out, in list order, so b completes c, a, b. Without
    // a stored order the list order is used whole. A blank drawing id can enter only here, and an
    // id shared by two drawings is added once.
    for (const QString& id : std::as_const(ids)) {
        if (!placed.contains(id)) {
            placed.insert(id);
            space.canvasOrder.append(id);
        }
    }
    return space;
}

// The order is not repaired here, so a change that adds or removes drawings must give both
// canvases and canvasOrder.
CanvasWorkspace CanvasWorkspace::copyWith(const CanvasWorkspaceChanges& changes) const {
    CanvasWorkspace next = *this;
    if (changes.name) next.name = *changes.name;
    if (changes.description) next.description = *changes.description;
    if (changes.canvases) next.canvases = *changes.canvases;
    if (changes.canvasOrder) next.canvasOrder = *changes.canvasOrder;
    return next;
}

}  // namespace vantory
