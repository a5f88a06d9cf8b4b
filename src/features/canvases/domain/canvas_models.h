#pragma once

#include "core/support/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vantory {

// A drawing's scene map. Shared by every copy of the records and states that hold it and never
// changed in place: a change builds a new scene.
using CanvasScene = std::shared_ptr<const Json>;

inline CanvasScene shareCanvasScene(Json scene) { return std::make_shared<const Json>(std::move(scene)); }

// The scene format's own "source" value for scenes this program creates.
inline constexpr const char* kCanvasSceneSource = "https://excalidraw.com";

// A new, empty scene named `name`, keys in the scene format's order.
Json createEmptyCanvasScene(const QString& name);

// The default space's name and description lose surrounding blanks; every other text is kept.
QString normalizeCanvasWorkspaceText(const QString& text);

// A drawing's scene file as the read that made its record found it: the digest of the file's
// bytes, the digest its side file gave for the bytes this program last wrote there (empty when
// none), and the scene the record was given. A write compares the file on disk with it, so that
// a change made elsewhere since is never written over.
struct CanvasFileAsRead {
    std::string digest;
    std::string writtenDigest;
    CanvasScene scene;
};

struct CanvasFileChanges {
    std::optional<QString> name;
    std::optional<QString> relativePath;
    std::optional<QString> fileName;
    std::optional<QString> updatedAt;
    std::optional<QString> lastOpenedAt;
    std::optional<std::int64_t> elementCount;
    std::optional<CanvasScene> scene;
};

// One drawing.
struct CanvasFile {
    QString id;
    QString name;
    QString relativePath;  // the scene file, from the data root
    QString fileName;
    QString updatedAt;
    QString lastOpenedAt;  // empty: never opened
    std::int64_t elementCount = 0;
    CanvasScene scene;
    // The scene file is on disk but could not be read: scene is a blank stand-in, and the file
    // stays as it is until the user starts the drawing over. Known from the disk only, so not
    // part of toJson().
    bool damaged = false;
    // None for a record made in the program. Known from the disk only, so neither part of
    // toJson() nor of the comparison.
    std::shared_ptr<const CanvasFileAsRead> asRead;

    Json toJson() const;
    // A stored scene that is not a map gives an empty scene named after the drawing.
    static CanvasFile fromJson(const Json& map);
    // id is always kept.
    CanvasFile copyWith(const CanvasFileChanges& changes) const;

    // Scenes compare by content.
    friend bool operator==(const CanvasFile& a, const CanvasFile& b);
};

struct CanvasWorkspaceChanges {
    std::optional<QString> name;
    std::optional<QString> description;
    std::optional<QList<CanvasFile>> canvases;
    std::optional<QStringList> canvasOrder;
};

// A canvas space.
struct CanvasWorkspace {
    QString id;
    QString name;
    QString description;
    QString relativePath;  // the space's folder from the data root; empty without a folder
    QList<CanvasFile> canvases;
    QStringList canvasOrder;  // display order, as drawing ids

    // Writes canvasOrder before canvases.
    Json toJson() const;
    // Repairs canvasOrder so that it names every drawing once and nothing else.
    static CanvasWorkspace fromJson(const Json& map);
    // id and relativePath are always kept; given values are stored as they are.
    CanvasWorkspace copyWith(const CanvasWorkspaceChanges& changes) const;

    friend bool operator==(const CanvasWorkspace&, const CanvasWorkspace&) = default;
};

}  // namespace vantory
