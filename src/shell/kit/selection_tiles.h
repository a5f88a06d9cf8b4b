#pragma once

#include <QColor>
#include <QPointer>
#include <QWidget>

class QMenu;
class QToolButton;
class QVariantAnimation;

namespace vantory {

class ElidedLabel;

// A card that can be the selected one of a list: its fill and border follow the selection, the
// change animating over 140 ms while the tile is shown. A left click on the card (not on a
// child that takes the click), or Space / Enter while it has the focus, reports `tapped`.
class SelectableTile : public QWidget {
    Q_OBJECT

public:
    enum class Shadow { none, soft };

    explicit SelectableTile(bool selected, Shadow shadow = Shadow::none, QWidget* parent = nullptr);

    bool isSelected() const { return m_selected; }
    // Animates to the new look when the tile is shown; jumps to it otherwise.
    void setSelected(bool selected);

    // The colours drawn now (mid-animation while one runs).
    QColor fillColor() const;
    QColor borderColor() const;
    // The fill of controls on the tile (menu button, drag handle), following the selection.
    QColor controlFillColor() const;
    qreal selectionProgress() const { return m_progress; }

    // The room the soft shadow takes around the card; lay content out inside it.
    static QMargins shadowMargins();

    // A square button drawn in controlFillColor() that opens `menu` below itself.
    QToolButton* addMenuButton(QMenu* menu, const QString& toolTip);

signals:
    void tapped();

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void setProgress(qreal progress);

    QVariantAnimation* m_animation;
    QList<QPointer<QToolButton>> m_menuButtons;
    Shadow m_shadow;
    bool m_selected = false;
    bool m_pressed = false;
    qreal m_progress = 0.0;  // 0 the plain look, 1 the selected look
};

// A selectable tile with a title and a subtitle on one line each, an optional drag handle given
// by the hosting list at its left and a menu button at its right. A chosen menu entry reports
// `menuActionTriggered` with the id it was added with.
class SelectionTile : public SelectableTile {
    Q_OBJECT

public:
    SelectionTile(const QString& title, const QString& subtitle, bool selected, QWidget* dragHandle = nullptr,
                  QWidget* parent = nullptr);

    QString title() const;
    QString subtitle() const;
    void setTitle(const QString& title);
    void setSubtitle(const QString& subtitle);
    void addMenuAction(const QString& text, int id);
    void setMenuToolTip(const QString& toolTip);

    QWidget* dragHandle() const { return m_dragHandle; }
    QToolButton* menuButton() const { return m_menuButton; }
    QMenu* menu() const { return m_menu; }
    ElidedLabel* titleLabel() const { return m_title; }
    ElidedLabel* subtitleLabel() const { return m_subtitle; }
    QColor menuButtonColor() const { return controlFillColor(); }

signals:
    void menuActionTriggered(int id);

private:
    ElidedLabel* m_title;
    ElidedLabel* m_subtitle;
    QMenu* m_menu;
    QToolButton* m_menuButton;
    QPointer<QWidget> m_dragHandle;
};

// The small rounded box with a drag icon at a tile's left, by which the hosting list moves the
// tile; tinted while its tile is the current one.
class TileDragHandle : public QWidget {
public:
    explicit TileDragHandle(QWidget* parent = nullptr);
    void setCurrent(bool current);
    bool isCurrent() const { return m_current; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_current = false;
};

enum class WorkspaceMenuAction { rename, delete_ };

// The tile of a space (boards, navigator): the menu holds "编辑" and "删除".
class WorkspaceSelectionTile : public SelectionTile {
    Q_OBJECT

public:
    WorkspaceSelectionTile(const QString& title, const QString& subtitle, bool selected,
                           QWidget* dragHandle = nullptr, QWidget* parent = nullptr);

signals:
    void menuActionChosen(WorkspaceMenuAction action);
};

}  // namespace vantory
