#pragma once

#include "features/canvases/domain/canvas_models.h"
#include "core/support/json.h"

#include <QList>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <memory>
#include <optional>

namespace vantory {

class CanvasesModuleStorage;

// What became of a drawing's scene when it was written.
enum class CanvasSceneWrite {
    written,     // the file holds the drawing's scene, or there was no file to write
    theirsKept,  // another program changed the file since; the drawing had nothing new for it
    copyMade,    // another program changed the file since; the drawing moved to a copy beside it
};

// What CanvasesModuleStorage::write last left in each drawing's pair of files, and which spaces
// and drawings of the root the program read or wrote. It belongs to whoever writes the root (the
// controller, through its WorkspaceStoreMemory) and goes with it; a new one remembers nothing.
// One thread at a time.
class CanvasesFilesMemory {
public:
    CanvasesFilesMemory();
    ~CanvasesFilesMemory();
    CanvasesFilesMemory(CanvasesFilesMemory&&) noexcept;
    CanvasesFilesMemory& operator=(CanvasesFilesMemory&&) noexcept;

    struct Files;

private:
    friend class CanvasesModuleStorage;
    std::unique_ptr<Files> m_files;
};

// Canvas spaces and drawings as a folder tree under <root>/canvases: one directory per space
// (meta.json: id, name, description, drawing order), one scene file per drawing
// (<name>.excalidraw) with a side file (<name>.excalidraw.meta.json: id, times, element count,
// the digest of the scene bytes this program last wrote), and canvases/meta.json with the order
// of the spaces.
//
// All calls are synchronous and throw StorageError for file-system failures and JsonTypeError for
// a scene of the wrong shape handed to a writer. Files that are missing, blank, not JSON or hold
// values of the wrong kind read as empty maps; before a writer replaces such a file, it is kept
// as a broken copy beside it. Symbolic links inside the canvases folder are neither read,
// followed nor deleted.
//
// A scene file another program changed since this program last read it (CanvasFile::asRead) or
// wrote it (the digest in the side file) is never written over: the drawing's own changes, if
// it has any, go to "<name> (冲突副本)" beside it, which the drawing (id, times) then lives in,
// and the changed file reads as one another program added.
class CanvasesModuleStorage {
public:
    CanvasesModuleStorage() = delete;

    // The spaces on disk: those listed in canvases/meta.json in that order, then the others by
    // directory name. Without any space directory, a non-empty fallback is written and read back;
    // otherwise an empty order is written and nothing is returned.
    // `memory`, when given, learns the spaces and drawings returned (see rememberRead).
    static QList<CanvasWorkspace> read(const QString& root,
                                       const std::optional<QList<CanvasWorkspace>>& fallbackWorkspaces = std::nullopt,
                                       CanvasesFilesMemory* memory = nullptr);
    // Makes the folder tree mirror workspaces: directories and files are renamed after their
    // records, spaces and drawings that are not listed are deleted, and every file is rewritten
    // only when its text changes.
    //
    // Given a CanvasesFilesMemory, only the spaces and drawings it knows (those a read with it
    // returned, rememberRead was told of, or a write with it was given) are deleted: one another
    // program added since is not the program's to remove, and the next read shows it. Without
    // one, everything not listed goes. Also given one, a drawing whose scene (the very same one),
    // side values, name and files are as this call last wrote them, both files' stamps
    // unchanged, is not encoded or compared again.
    static void write(const QString& root, const QList<CanvasWorkspace>& workspaces,
                      CanvasesFilesMemory* memory = nullptr);
    // Tells the memory that these spaces and drawings were read from root, as a read given it
    // does: for lists read without it.
    static void rememberRead(const QString& root, const QList<CanvasWorkspace>& workspaces,
                             CanvasesFilesMemory& memory);
    // Rewrites one drawing's scene and side file when their text changes. Does nothing when the
    // drawing has no relative path or no file is there; refuses a path outside the canvases
    // folder or one that does not name a scene file.
    static CanvasSceneWrite writeCanvasFile(const QString& root, const CanvasFile& canvas);
    // Stores the drawing's last-open time. Only its side file changes when that file is whole and
    // names this drawing; otherwise as writeCanvasFile.
    static CanvasSceneWrite writeCanvasOpenedAt(const QString& root, const CanvasFile& canvas);
    // A damaged drawing made blank on the user's word: the file as it was is kept beside it as a
    // broken copy, whose path from the root is returned.
    static QString startCanvasOver(const QString& root, const CanvasFile& canvas);

    static QString canvasesDirectory(const QString& root);
    static QString moduleMetaFile(const QString& root);
    static QString canvasMetaPath(const QString& scenePath);

    // canvases/meta.json with the given space order.
    static void writeModuleMeta(const QString& root, const QStringList& workspaceIds);

    // The scene as stored: "type", "version", "source", "name", "elements" (objects only),
    // "appState" (with "viewBackgroundColor" and "gridSize") and "files", other keys kept in
    // place. JsonTypeError for a "version" that is not a number, a "source" that is not a text
    // or "elements" that is not a list.
    static Json normalizeScene(const Json& scene, const QString& name);
    // Element objects not marked deleted.
    static std::int64_t countElementsInScene(const Json& scene);
    // The file name without its ".excalidraw" (any letter case).
    static QString canvasNameFromFile(const QString& sceneFile);
    // The trimmed entries that are ids, each once, then the remaining ids in their own order.
    static QStringList normalizedCanvasOrder(const QStringList& order, const QStringList& ids);
    // The side file's map.
    static Json canvasMetaJson(const CanvasFile& canvas);

private:
    // A file marked unreadable is there but cannot be read (a folder in its place, say): the
    // writers leave it, and the drawing it belongs to, as they are.
    struct CanvasDiskNode {
        QString id;
        QString file;
        Json meta;  // the side file
        bool metaUnreadable = false;
    };
    struct CanvasWorkspaceDiskNode {
        QString id;
        QString directory;
        Json meta;
        bool metaUnreadable = false;
        QList<CanvasDiskNode> canvases;  // in file-name order
    };
    struct CanvasesSnapshot {
        QList<CanvasWorkspaceDiskNode> workspaces;  // in directory-name order
        QStringList workspaceOrder;                 // as stored
        bool moduleMetaUnreadable = false;
    };

    static CanvasesSnapshot scan(const QString& root);
    // The drawing's scene file when it is there; refuses a path outside the canvases folder or
    // one that does not name a scene file.
    static std::optional<QString> canvasFileOnDisk(const QString& root, const CanvasFile& canvas);
    static void syncWorkspace(const QString& canvasesDir, const CanvasWorkspaceDiskNode* node,
                              const CanvasWorkspace& workspace, CanvasesFilesMemory::Files* files);
    static void syncCanvas(const CanvasFile& canvas, const std::optional<QString>& knownFile, const QString& directory,
                           CanvasesFilesMemory::Files* files);
    static CanvasWorkspace readWorkspace(const QString& root, const CanvasWorkspaceDiskNode& node);
    static CanvasFile readCanvas(const QString& root, const CanvasDiskNode& node);
};

}  // namespace vantory
