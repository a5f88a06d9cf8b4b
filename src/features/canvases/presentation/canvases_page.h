#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_state.h"
#include "features/canvases/presentation/canvas_editor_host.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QTimer;
class QStackedWidget;

namespace vantory {

class ElidedLabel;
class HandleReorderList;
class MenuButton;
class SelectionTile;
class ToneButton;

// The drawing tile's menu.
enum class CanvasMenuAction { rename, duplicate, delete_ };

// The canvases route's content: the editor for the current drawing, or what stands in its place
// (no space, no drawing, the editor hidden).
class CanvasesPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    // How long the drawing's card shows before the editor starts behind it.
    static constexpr int kWarmAfterMs = 400;
    // With the editor shown, how long after the last change of drawing the editor reads the
    // drawings the list shows ahead, and the wait between two of them (each is drawn ahead,
    // which is a few hundred ms of the page's time for a large one).
    static constexpr int kReadAheadAfterMs = 1500;
    static constexpr int kReadAheadEveryMs = 800;

    explicit CanvasesPage(DesktopShellState& shell, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;
    CanvasEditorHost* editor() const { return m_editor; }
    // "noSpace", "dialog", "noCanvas", "damaged", "editor" or "hidden".
    QString contentState() const;
    // The editor is due to start behind the card (kWarmAfterMs after the card showed).
    bool warmingDue() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void placeHidePill();
    void makeEditor(const CanvasFile& canvas);
    void startWarming();
    void warmEditor();
    // Lays the editor behind the card out at the size it shows at.
    void sizeEditorAhead();
    // Hands the editor the next drawing of the list to read ahead, while it holds fewer than it
    // can; the list's order from the current drawing on.
    void readAheadNext();

    DesktopShellState& m_shell;
    QStackedWidget* m_stack = nullptr;
    QWidget* m_noSpace = nullptr;
    QWidget* m_noCanvas = nullptr;
    QWidget* m_editorPage = nullptr;
    QWidget* m_hidePill = nullptr;
    QWidget* m_hidden = nullptr;
    QLabel* m_hiddenTitle = nullptr;
    QWidget* m_dialogNotice = nullptr;
    QWidget* m_damaged = nullptr;
    QLabel* m_damagedText = nullptr;
    QString m_damagedId;
    // Made when the editor is first shown, or shortly after the drawing's card is, and kept:
    // drawings are handed to its page.
    QPointer<CanvasEditorHost> m_editor;
    QTimer* m_warmTimer = nullptr;
    QTimer* m_readAheadTimer = nullptr;
};

// The canvases route's middle pane: the space selector and its menu, and the drawings of the
// current space as tiles, reordered by dragging a tile's handle.
class CanvasesPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    static constexpr int kWidth = 296;
    // How long the pointer rests on a tile before the editor reads that drawing ahead.
    static constexpr int kPointRestMs = 60;

    explicit CanvasesPane(DesktopShellState& shell, QWidget* parent = nullptr);

    // The pointer rests on a tile and the rest is not yet kPointRestMs long.
    bool pointRestDue() const;

    void refresh(const WorkspaceState& state) override;

    // "3 elements / 2026-03-21 10:32", or "0 elements" without a time.
    static QString tileSubtitle(const CanvasFile& canvas);

    // The drawing tiles of the current space, in list order.
    QList<SelectionTile*> tiles() const;
    SelectionTile* tileFor(const QString& canvasId) const;
    HandleReorderList* list() const { return m_list; }
    void handleCanvasMenuAction(const CanvasFile& canvas, CanvasMenuAction action);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillSpaceMenu(QMenu* menu);
    void openSpaceFolder();

    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    MenuButton* m_spaceButton = nullptr;
    ElidedLabel* m_spaceName = nullptr;
    ToneButton* m_newCanvas = nullptr;
    HandleReorderList* m_list = nullptr;
    QLabel* m_listEmpty = nullptr;
    QWidget* m_noCanvases = nullptr;
    QTimer* m_pointTimer = nullptr;
    QString m_pointedId;
    WorkspaceState m_state;
};

}  // namespace vantory
