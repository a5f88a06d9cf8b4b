#pragma once

#include "features/canvases/domain/canvas_models.h"
#include "core/support/json.h"

#include <QList>
#include <QString>

#include <optional>

namespace vantory {

class WorkspaceController;
struct WorkspaceStateChanges;

// The canvases operations: spaces, drawings, the canvas selection and one drawing's scene.
//
// Spaces and drawings go disk first: the changed list is written with CanvasesModuleStorage,
// then everything is read back into the state and listeners are notified, so names and paths
// follow the disk. A failed write or read leaves the state as it was and throws to the caller.
// Creates show the new record at once and put the old state back (notifying again) on failure.
// Selection, last-open times and scenes go state first: the state changes and listeners are
// notified, then only that drawing's two files are written.
// Pages reach them as controller.canvases().
class WorkspaceControllerCanvasesActions {
public:
    struct Location {
        CanvasFile canvas;
        CanvasWorkspace workspace;
    };

    explicit WorkspaceControllerCanvasesActions(WorkspaceController& controller) : c(controller) {}
    WorkspaceControllerCanvasesActions(const WorkspaceControllerCanvasesActions&) = delete;
    WorkspaceControllerCanvasesActions& operator=(const WorkspaceControllerCanvasesActions&) = delete;

    // The first drawing with that id, spaces and drawings in list order.
    std::optional<Location> findCanvasLocation(const QString& canvasId) const;
    // A deep copy through JSON text; keys keep their order.
    static Json cloneCanvasScene(const Json& scene);
    // Objects in "elements" not marked deleted; 0 when "elements" is not a list.
    static std::int64_t countCanvasElements(const Json& scene);
    // The state's spaces with that space's drawing of the same id replaced.
    QList<CanvasWorkspace> replaceCanvasInState(const CanvasFile& canvas, const QString& workspaceId) const;

    // None, with nothing changed, for a blank name or an unknown space.
    std::optional<CanvasFile> createCanvas(const QString& name, const QString& workspaceId);
    // None, with nothing changed, for a blank name.
    std::optional<CanvasWorkspace> createCanvasWorkspace(const QString& name);
    void deleteCanvas(const QString& canvasId);
    // "<name> Copy", last in the same space and selected.
    void duplicateCanvas(const QString& canvasId);
    void renameCanvas(const QString& canvasId, const QString& name);
    // List-reorder convention: `to` counts positions before the drawing is taken out, so
    // 0 … count. False, with nothing changed, for an unknown space or an index out of range.
    bool reorderCanvases(const QString& workspaceId, int from, int to);
    // False, with nothing changed, for the last space or an unknown id.
    bool deleteCanvasWorkspace(const QString& workspaceId);
    // Changes the name only; the description stays.
    void renameCanvasWorkspace(const QString& workspaceId, const QString& name);

    // Selecting also stamps the drawing's last-open time, written to its file on the writer
    // thread; a failure to write that stamp is logged and retried with the next whole-workspace
    // write.
    void selectCanvas(const QString& canvasId);
    void selectCanvasWorkspace(const QString& workspaceId);
    void markCanvasOpened(const QString& canvasId);
    // Stores the scene under the drawing's own name with fresh times and element count. When
    // the drawing's file is not on disk (yet), the whole canvases tree is written from the
    // state instead; a write that fails keeps the scene in the state, schedules a whole-
    // workspace write to retry it and throws so the caller can say so.
    // Refused (throws) for a damaged drawing, whose file stays as it is until startCanvasOver.
    // A file another program changed since it was read or written is left as it is: the scene
    // goes to the copy the drawing moves to, and the canvases are read again.
    // `select` false keeps the selection: the editor reports a drawing it has just left.
    void saveCanvasScene(const QString& canvasId, const Json& scene, bool select = true);
    // Makes a damaged drawing blank, keeping its file as it was beside it; returns that copy's
    // path from the data root. Empty, with nothing changed, for an unknown or undamaged drawing.
    QString startCanvasOver(const QString& canvasId);

private:
    void writeAndReload(const QList<CanvasWorkspace>& spaces, const std::optional<QString>& workspaceId,
                        const std::optional<QString>& canvasId);
    void writeCanvas(const CanvasFile& canvas);
    void reloadAfterChangeElsewhere();

    WorkspaceController& c;
};

}  // namespace vantory
