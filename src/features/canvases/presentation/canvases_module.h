#pragma once

#include "shell/kit/shell_module.h"

#include <QPointer>

#include <memory>

namespace vantory {

class CanvasesPage;

// The canvases module as the shell sees it: the canvases route's page and pane, and the
// "新建画布" tile. Whether the editor is shown lasts across page switches, not across runs.
class CanvasesModule : public ShellModule {
    Q_OBJECT

public:
    explicit CanvasesModule(DesktopShellState& shell);

    static CanvasesModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;
    // The editor's page holds a stroke back for a moment before it reports it; that one is
    // taken and saved now (also as the program ends).
    void flushPendingEdits() override;
    // An editor page that answers only through the event loop hands its stroke over here.
    void flushPendingEditsThen(std::function<void()> done) override;

    bool editorVisible() const { return m_editorVisible; }
    void setEditorVisible(bool visible);

    // The pointer has rested on a drawing's tile: the editor may read that drawing ahead.
    void pointAtCanvas(const QString& canvasId) { emit canvasPointedAt(canvasId); }

    // Whether a canvases dialog opened on the canvases route is up; the page then shows a notice
    // in place of the editor.
    bool dialogOpen() const { return m_dialogsOpen > 0; }
    // Marks such a dialog open until the returned token is released; on another route it marks
    // nothing.
    std::shared_ptr<void> holdDialogOpen();

signals:
    void canvasPointedAt(const QString& canvasId);

private:
    QPointer<CanvasesPage> m_page;
    bool m_editorVisible = false;
    int m_dialogsOpen = 0;
};

// The prompts of the canvases route; each reports its outcome as a toast on `context`.
void promptCreateCanvas(DesktopShellState& shell, QWidget* context, const QString& workspaceId);
void promptCreateCanvasWorkspace(DesktopShellState& shell, QWidget* context);
void promptRenameCanvas(DesktopShellState& shell, QWidget* context, const QString& canvasId, const QString& name);
void promptDeleteCanvas(DesktopShellState& shell, QWidget* context, const QString& canvasId, const QString& name);
void promptRenameCanvasWorkspace(DesktopShellState& shell, QWidget* context, const QString& workspaceId,
                                 const QString& name);
void promptDeleteCanvasWorkspace(DesktopShellState& shell, QWidget* context, const QString& workspaceId,
                                 const QString& name);
void duplicateCanvasNow(DesktopShellState& shell, QWidget* context, const QString& canvasId);

}  // namespace vantory
