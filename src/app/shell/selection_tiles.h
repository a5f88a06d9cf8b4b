#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QMenu;
class QToolButton;
class QVariantAnimation;

namespace vantory {

class ElidedLabel;

enum class WorkspaceMenuAction { rename, delete_ };

// The selectable tile of a task space in the boards pane: the drag handle given by the hosting
// list, the name and description on one line each, and a menu button ("编辑", "删除"). A click
// elsewhere on the tile reports `tapped`; a menu entry reports `menuActionChosen`. Selection
// changes animate over 140 ms.
class WorkspaceSelectionTile : public QWidget {
    Q_OBJECT

public:
    WorkspaceSelectionTile(const QString& title, const QString& subtitle, bool selected,
                           QWidget* dragHandle = nullptr, QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    bool isSelected() const { return m_selected; }
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    // Animates to the new look when the tile is shown; jumps to it otherwise.
    void setSelected(bool selected);

    QWidget* dragHandle() const { return m_dragHandle; }
    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    // The colours drawn now (mid-animation while one runs).
    QColor fillColor() const;
    QColor borderColor() const;
    QColor menuButtonColor() const;

signals:
    void tapped();
    void menuActionChosen(WorkspaceMenuAction action);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setProgress(qreal progress);
    void openMenu();

    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
    QToolButton* m_menuButton;
    QMenu* m_menu;
    QPointer<QWidget> m_dragHandle;
    QVariantAnimation* m_animation;
    bool m_selected = false;
    bool m_pressed = false;
    qreal m_progress = 0.0;  // 0 the plain look, 1 the selected look
};

}  // namespace vantory
