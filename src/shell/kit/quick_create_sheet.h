#pragma once

#include "shell/kit/shell_module.h"

#include <QAbstractButton>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <functional>

namespace vantory {

class DesktopShellState;
struct WorkspaceState;

// One tile of the quick-create sheet: icon square, title and a two-line subtitle; 168 px wide.
class QuickCreateActionButton : public QAbstractButton {
    Q_OBJECT

public:
    QuickCreateActionButton(const QString& icon, const QString& title, const QString& subtitle, QWidget* parent);

    QString title() const { return text(); }
    QString subtitle() const { return m_subtitle; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QString m_icon;
    QString m_subtitle;
    bool m_hovered = false;
};

// The sheet inside the main window: a dimmed backdrop over the whole host with the tiles on a
// panel standing on its lower edge. It keeps the focus while open (Tab goes round the tiles);
// a click on the backdrop or Escape, wherever the focus is in the window, closes it. A chosen tile
// closes it and, one event-loop turn later and only while the shell is mounted and the opening
// widget is still there, runs the tile's creation with that widget.
class QuickCreateSheet : public QWidget {
    Q_OBJECT

public:
    // Opens a sheet over `host`, closing one that is already open there.
    static QuickCreateSheet* open(DesktopShellState& shell, QWidget* host, QWidget* context,
                                  const QList<QuickCreateTile>& tiles);

    QuickCreateSheet(DesktopShellState& shell, QWidget* host, QWidget* context, const QList<QuickCreateTile>& tiles);

    // The part that is not backdrop.
    QWidget* panel() const { return m_panel; }
    QList<QuickCreateActionButton*> tiles() const;
    // The tile with that icon, or none.
    QuickCreateActionButton* tile(const QString& icon) const;

    // Closes without starting anything.
    void dismiss();

signals:
    // The sheet closed (it is deleted on the next turn).
    void closed();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    bool focusNextPrevChild(bool next) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void choose(const std::function<void(QWidget*)>& create);

    QPointer<DesktopShellState> m_shell;
    QPointer<QWidget> m_context;
    QPointer<QWidget> m_focusBefore;
    QWidget* m_panel = nullptr;
    bool m_closed = false;
};

// The display path of a notes folder: the names from the top folder down, joined by " / ";
// "笔记根目录" for the notes root or a folder that is not there.
QString quickCreateFolderPathLabel(const WorkspaceState& state, const QString& folderId);


}  // namespace vantory
