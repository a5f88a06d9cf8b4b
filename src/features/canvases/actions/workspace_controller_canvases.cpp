/*
 * Edits the user's canvas spaces and drawings in the controller's state and carries the edits to
 * disk. List edits work on a copy of the state's spaces and hand it to writeAndReload, whose read
 * back replaces the state. Edits to one drawing's scene or times put the new record in the state
 * first, then go through writeCanvas, which falls back to writeAndReload when the drawing has no
 * file. Last-open times of drawings with a file are written on the writer thread instead, and a
 * file changed elsewhere leads to a reload queued to the controller's thread. An unknown id ends
 * an operation before anything is touched.
 */
#include "features/canvases/actions/workspace_controller_canvases.h"

#include "workspace/workspace_controller.h"
#include "core/support/clock.h"
#include "features/canvases/infrastructure/canvases_storage.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QPointer>

#include <stdexcept>

namespace vantory {
namespace {

using Actions = WorkspaceControllerCanvasesActions;

QString newId(const char* prefix) { return QString::fromLatin1(prefix) + QString::number(Clock::uniqueMicros()); }

// Gives -1 for an unknown id, which must be ruled out before the result is used as an index.
qsizetype indexOfSpace(const QList<CanvasWorkspace>& spaces, const QString& id) {
    for (qsizetype i = 0; i < spaces.size(); ++i) {
        if (spaces.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

QStringList idsOf(const QList<CanvasFile>& canvases) {
    QStringList ids;
    for (const CanvasFile& canvas : canvases) {
        ids.append(canvas.id);
    }
    return ids;
}

// Whether the drawing has its own file in the root to rewrite.
bool hasFileIn(const QString& root, const CanvasFile& canvas) {
    // A record made in the program has a blank path until a reload gives it one, so it counts as
    // having no file. So does a path to a folder or to a file removed since.
    return !canvas.relativePath.trimmed().isEmpty() && QFileInfo(QDir(root).filePath(canvas.relativePath)).isFile();
}

// Builds a new scene rather than renaming in place, since the given one may be shared by other
// records and states. A null scene, or one that is not an object, becomes an object holding only
// the name.
Json sceneNamed(const CanvasScene& scene, const QString& name) {
    Json copy = Actions::cloneCanvasScene(scene ? *scene : Json::object());
    if (!copy.is_object()) {
        copy = Json::object();
    }
    copy["name"] = name.toStdString();
    return copy;
}

}  // namespace

// The location holds copies of the drawing and its space, so it stays usable after setState or a
// reload has replaced the state's lists.
std::optional<Actions::Location> Actions::findCanvasLocation(const QString& canvasId) const {
    for (const CanvasWorkspace& space : c.state().canvasWorkspaces) {
        for (const CanvasFile& canvas : space.canvases) {
            if (canvas.id == canvasId) {
                return Location{canvas, space};
            }
        }
    }
    return std::nullopt;
}

Json Actions::cloneCanvasScene(const Json& scene) { return Json::parse(scene.dump()); }

std::int64_t Actions::countCanvasElements(const Json& scene) {
    return CanvasesModuleStorage::countElementsInScene(scene);
}

// Works on a copy of the list, so the state changes only when the caller sets the result. An
// unknown space or drawing gives the list back as it was, with no sign of it to the caller.
QList<CanvasWorkspace> Actions::replaceCanvasInState(const CanvasFile& canvas, const QString& workspaceId) const {
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (at < 0) {
        return spaces;
    }
    CanvasWorkspace& space = spaces[at];
    for (CanvasFile& existing : space.canvases) {
        if (existing.id == canvas.id) {
            existing = canvas;
        }
    }
    return spaces;
}

void Actions::writeAndReload(const QList<CanvasWorkspace>& spaces, const std::optional<QString>& workspaceId,
                             const std::optional<QString>& canvasId) {
    const QString& root = c.requireBoundRoot();
    // What the state holds is what the reads gave (or the program made): the write may delete
    // those the user removed here, and nothing another program put there since, nor anything
    // when the canvases could not be read.
    CanvasesFilesMemory& memory = c.m_storeMemory->canvases();
    // The state, not the new list, is remembered, and before the write: a drawing in the state but
    // missing from the new list is then known as the user's removal. With A and B in the state and
    // only A in the list, B may be deleted, while a C found in neither is left alone. If the write
    // throws, the reload is not reached and the state keeps its lists.
    CanvasesModuleStorage::rememberRead(root, c.state().canvasWorkspaces, memory);
    CanvasesModuleStorage::write(root, spaces, &memory);
    c.reloadCanvasesFromStorage(workspaceId, canvasId, true);
}

void Actions::reloadAfterChangeElsewhere() {
    // Another program changed a drawing's file: their file and, when the drawing had changes of
    // its own, the copy it moved to are shown, the selection kept.
    c.reloadCanvasesFromStorage(c.state().activeCanvasWorkspaceId, c.state().activeCanvasId, true);
}

std::optional<CanvasFile> Actions::createCanvas(const QString& name, const QString& workspaceId) {
    const QString trimmed = name.trimmed();
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (trimmed.isEmpty() || at < 0) {
        return std::nullopt;
    }
    const QString now = currentTimestamp();
    CanvasFile canvas;
    canvas.id = newId("canvas-");
    canvas.name = trimmed;
    canvas.updatedAt = now;
    canvas.lastOpenedAt = now;
    canvas.scene = shareCanvasScene(createEmptyCanvasScene(trimmed));
    spaces[at].canvases.append(canvas);
    spaces[at].canvasOrder.append(canvas.id);

    // A full copy rather than a reference, as the catch below needs the state from before the new
    // drawing.
    const WorkspaceState kept = c.state();
    c.setState(kept.copyWith(
        {.activeCanvasWorkspaceId = workspaceId, .activeCanvasId = canvas.id, .canvasWorkspaces = spaces}));
    c.notifyOnly();
    try {
        writeAndReload(spaces, workspaceId, canvas.id);
    } catch (...) {
        c.setState(kept);
        c.notifyOnly();
        throw;
    }
    // Looked up again because the reload replaced the lists and the local record still lacks its
    // path. The result is empty when the read back did not bring the id.
    const std::optional<Location> created = findCanvasLocation(canvas.id);
    return created ? std::optional<CanvasFile>(created->canvas) : std::nullopt;
}

std::optional<CanvasWorkspace> Actions::createCanvasWorkspace(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty()) {
        return std::nullopt;
    }
    CanvasWorkspace space;
    space.id = newId("canvas-workspace-");
    space.name = trimmed;
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    spaces.append(space);

    const WorkspaceState kept = c.state();
    // The new space holds no drawings, so the active drawing id is emptied; the old one would
    // belong to another space.
    c.setState(kept.copyWith(
        {.activeCanvasWorkspaceId = space.id, .activeCanvasId = QString(), .canvasWorkspaces = spaces}));
    c.notifyOnly();
    try {
        writeAndReload(spaces, space.id, QString());
    } catch (...) {
        c.setState(kept);
        c.notifyOnly();
        throw;
    }
    const QList<CanvasWorkspace>& read = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(read, space.id);
    return at < 0 ? std::nullopt : std::optional<CanvasWorkspace>(read.at(at));
}

void Actions::deleteCanvas(const QString& canvasId) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location) {
        return;
    }
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    // The index needs no check here: the location came from this same state, so its space is in
    // the copied list.
    CanvasWorkspace& space = spaces[indexOfSpace(spaces, location->workspace.id)];
    space.canvases.removeIf([&](const CanvasFile& canvas) { return canvas.id == canvasId; });
    // The id leaves the order as well as the records, or the order would name a drawing that is
    // gone. The state itself is untouched until the reload, so a failed write leaves the drawing
    // in view.
    space.canvasOrder.removeAll(canvasId);
    writeAndReload(spaces, space.id, std::nullopt);
}

void Actions::duplicateCanvas(const QString& canvasId) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location) {
        return;
    }
    const QString name = location->canvas.name + QStringLiteral(" Copy");
    // A fresh record rather than a copy of the original: its path, file name and last-open time
    // stay empty, so it cannot be taken for the original's file. Duplicating "Plan" twice gives
    // two drawings named "Plan Copy", told apart by id.
    CanvasFile copy;
    copy.id = newId("canvas-");
    copy.name = name;
    copy.updatedAt = currentTimestamp();
    copy.elementCount = location->canvas.elementCount;
    copy.scene = shareCanvasScene(sceneNamed(location->canvas.scene, name));
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    CanvasWorkspace& space = spaces[indexOfSpace(spaces, location->workspace.id)];
    space.canvases.append(copy);
    space.canvasOrder.append(copy.id);
    writeAndReload(spaces, space.id, copy.id);
}

void Actions::renameCanvas(const QString& canvasId, const QString& name) {
    const QString trimmed = name.trimmed();
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (trimmed.isEmpty() || !location) {
        return;
    }
    // The name is held twice, in the record and inside the scene, so both change together.
    const CanvasFile renamed = location->canvas.copyWith(
        {.name = trimmed, .updatedAt = currentTimestamp(), .scene = shareCanvasScene(sceneNamed(location->canvas.scene, trimmed))});
    writeAndReload(replaceCanvasInState(renamed, location->workspace.id), location->workspace.id, canvasId);
}

bool Actions::reorderCanvases(const QString& workspaceId, int from, int to) {
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (at < 0) {
        return false;
    }
    QList<CanvasFile> canvases = spaces.at(at).canvases;
    const int count = int(canvases.size());
    // A target equal to count means after the last drawing, but there is no drawing at that index
    // to move, so from must stay below it.
    if (from < 0 || from >= count || to < 0 || to > count) {
        return false;
    }
    const CanvasFile moved = canvases.takeAt(from);
    // Taking the drawing out shifts the later ones down by one, hence the correction when moving
    // toward the end. In A, B, C, moving 0 to 2 leaves B, C and inserts at 1, giving B, A, C;
    // moving 2 to 0 inserts at 0, giving C, A, B.
    canvases.insert(from < to ? to - 1 : to, moved);
    // The order is rebuilt from the moved list, so that records and order agree.
    spaces[at] = spaces.at(at).copyWith({.canvases = canvases, .canvasOrder = idsOf(canvases)});
    writeAndReload(spaces, workspaceId, c.state().activeCanvasId);
    return true;
}

bool Actions::deleteCanvasWorkspace(const QString& workspaceId) {
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (spaces.size() <= 1 || at < 0) {
        return false;
    }
    spaces.removeAt(at);
    // Neither a space nor a drawing is named for the selection, as the active ones may have gone
    // with the removed space.
    writeAndReload(spaces, std::nullopt, std::nullopt);
    return true;
}

void Actions::renameCanvasWorkspace(const QString& workspaceId, const QString& name) {
    const QString trimmed = name.trimmed();
    QList<CanvasWorkspace> spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (trimmed.isEmpty() || at < 0) {
        return;
    }
    spaces[at] = spaces.at(at).copyWith({.name = trimmed});
    writeAndReload(spaces, workspaceId, c.state().activeCanvasId);
}

void Actions::selectCanvas(const QString& canvasId) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location) {
        return;
    }
    // Listeners hear of the selection here, before the time stamp; markCanvasOpened then sets the
    // state and notifies a second time.
    c.setState(c.state().copyWith({.activeCanvasWorkspaceId = location->workspace.id, .activeCanvasId = canvasId}));
    c.notifyOnly();
    markCanvasOpened(canvasId);
}

void Actions::selectCanvasWorkspace(const QString& workspaceId) {
    const QList<CanvasWorkspace>& spaces = c.state().canvasWorkspaces;
    const qsizetype at = indexOfSpace(spaces, workspaceId);
    if (at < 0) {
        return;
    }
    const CanvasWorkspace& space = spaces.at(at);
    QString canvasId;
    // Keeps the active drawing if it lies in this space, else takes the first in list order. With
    // drawings A and B, an active B stays and an active X gives A. A space without drawings leaves
    // the id empty, and nothing is stamped as opened.
    for (const CanvasFile& canvas : space.canvases) {
        if (canvas.id == c.state().activeCanvasId) {
            canvasId = canvas.id;
        }
    }
    if (canvasId.isEmpty() && !space.canvases.isEmpty()) {
        canvasId = space.canvases.first().id;
    }
    // The id was copied out of the space, so it can be used after this call; the references into
    // the old state should not be.
    c.setState(c.state().copyWith({.activeCanvasWorkspaceId = workspaceId, .activeCanvasId = canvasId}));
    c.notifyOnly();
    if (!canvasId.isEmpty()) {
        markCanvasOpened(canvasId);
    }
}

// Selects the drawing as well as stamping it, so a call for a drawing that is not active moves the
// selection there.
void Actions::markCanvasOpened(const QString& canvasId) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location) {
        return;
    }
    const CanvasFile opened = location->canvas.copyWith({.lastOpenedAt = currentTimestamp()});
    c.setState(c.state().copyWith({.activeCanvasWorkspaceId = location->workspace.id,
                                   .activeCanvasId = canvasId,
                                   .canvasWorkspaces = replaceCanvasInState(opened, location->workspace.id)}));
    c.notifyOnly();
    // Only a time stamp: the next whole-workspace write carries it when this one fails.
    const auto notWritten = [](const std::exception& error) {
        qDebug().noquote() << "[canvases] last-open time not written:" << error.what();
    };
    // Without a root or a file there is nothing for the writer thread to stamp, so the record goes
    // through writeCanvas on the calling thread, which may write the whole tree. A standard
    // exception is only logged, so that selecting does not fail over a time stamp.
    if (!c.m_root || !hasFileIn(*c.m_root, opened)) {
        try {
            writeCanvas(opened);
        } catch (const std::exception& error) {
            notWritten(error);
        }
        return;
    }
    // Behind the selection: a write of the user's, later, waits for the writer first.
    const QPointer<WorkspaceController> controller(&c);
    // The root and the record are captured by value, so the write does not read the controller's
    // state, which may change while the job waits.
    c.writeInBackground(WorkspaceStoreNames::canvases, QStringLiteral("canvas:") + canvasId,
                        [this, controller, root = *c.m_root, opened, notWritten] {
                            try {
                                if (CanvasesModuleStorage::writeCanvasOpenedAt(root, opened) ==
                                    CanvasSceneWrite::written) {
                                    return;
                                }
                            } catch (const std::exception& error) {
                                notWritten(error);
                                return;
                            }
                            // The reload changes the state that listeners read, so it is queued to
                            // the controller's thread rather than run on the writer's.
                            QMetaObject::invokeMethod(
                                controller.data(),
                                [this, controller] {
                                    // Checked before the reload, which reaches the controller
                                    // through c and would otherwise touch a destroyed object.
                                    if (!controller) {
                                        return;
                                    }
                                    // This runs from the event loop, where no caller could take
                                    // the exception, so a failed reload ends in the log.
                                    try {
                                        reloadAfterChangeElsewhere();
                                    } catch (const std::exception& error) {
                                        qWarning().noquote() << "[canvases] reload after a change elsewhere:"
                                                             << error.what();
                                    }
                                },
                                Qt::QueuedConnection);
                        });
}

void Actions::saveCanvasScene(const QString& canvasId, const Json& scene, bool select) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location) {
        return;
    }
    // Checked before the state changes, so a refused save leaves the record and the selection as
    // they were.
    if (location->canvas.damaged) {
        throw std::runtime_error("the drawing's file is damaged and is kept as it is");
    }
    // The record's name replaces any name in the given scene, so a scene taken before a rename
    // cannot bring the old name back.
    const Json copy = sceneNamed(shareCanvasScene(scene), location->canvas.name);
    const CanvasFile saved = location->canvas.copyWith({.updatedAt = currentTimestamp(),
                                                        .lastOpenedAt = currentTimestamp(),
                                                        .elementCount = countCanvasElements(copy),
                                                        .scene = shareCanvasScene(copy)});
    const WorkspaceState& now = c.state();
    // The new record goes in either way; select decides only whether the selection follows. When
    // the editor reports A after the user has moved to B, B stays active.
    c.setState(now.copyWith({.activeCanvasWorkspaceId = select ? location->workspace.id : now.activeCanvasWorkspaceId,
                             .activeCanvasId = select ? canvasId : now.activeCanvasId,
                             .canvasWorkspaces = replaceCanvasInState(saved, location->workspace.id)}));
    c.notifyOnly();
    try {
        writeCanvas(saved);
    } catch (...) {
        // The scene stays in the state; the whole-workspace write tries it again.
        c.notifyAndPersist();
        throw;
    }
}

QString Actions::startCanvasOver(const QString& canvasId) {
    const std::optional<Location> location = findCanvasLocation(canvasId);
    if (!location || !location->canvas.damaged) {
        return {};
    }
    // Only the time changes, as a damaged drawing's record already holds a blank scene. The
    // damaged flag is copied along, and the state keeps its old record until the reload below.
    const CanvasFile blank = location->canvas.copyWith({.updatedAt = currentTimestamp()});
    c.waitForWriter();  // the writer may be saving the canvases
    const QString copy = CanvasesModuleStorage::startCanvasOver(c.state().storage.path, blank);
    c.reloadCanvasesFromStorage(location->workspace.id, canvasId, true);
    return copy;
}

void Actions::writeCanvas(const CanvasFile& canvas) {
    const QString root = c.requireBoundRoot();
    if (hasFileIn(root, canvas)) {
        // A result other than written raises no exception: the canvases are read again and the
        // caller goes on. Thrown errors pass through, and saveCanvasScene and markCanvasOpened
        // treat them differently, the first passing them on and the second logging them.
        if (CanvasesModuleStorage::writeCanvasFile(root, canvas) != CanvasSceneWrite::written) {
            reloadAfterChangeElsewhere();
        }
        return;
    }
    // No file to rewrite (removed by hand, or not created yet): the tree is written from the
    // state, which creates it, and read back so the drawing learns its path.
    writeAndReload(c.state().canvasWorkspaces, c.state().activeCanvasWorkspaceId, c.state().activeCanvasId);
}

}  // namespace vantory
