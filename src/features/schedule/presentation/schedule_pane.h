#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/selection_tiles.h"

#include <QHash>
#include <optional>

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QToolButton;
class QVBoxLayout;
class QLabel;
class QMenu;
class QPushButton;

namespace vantory {

struct WorkspaceState;

class MiniTag;

// One filter tile of the pane: a colour dot (none for "全部"), the label in bold, the count as
// "N 项" and the "···" menu ("编辑分类", "删除分类") of a category.
class ScheduleCategoryTile : public SelectableTile {
    Q_OBJECT

public:
    explicit ScheduleCategoryTile(const QString& key, QWidget* parent = nullptr);

    QString key() const { return m_key; }
    void setContent(const QString& label, const std::optional<QColor>& color, int count, bool hasMenu);
    QString label() const;
    QString countText() const;
    QToolButton* menuTrigger() const { return m_more; }
    QMenu* menu() const { return m_menu; }

signals:
    // "edit" or "delete".
    void menuChosen(const QString& action);

private:
    QString m_key;
    QLabel* m_dot;
    QLabel* m_label;
    MiniTag* m_count;
    QToolButton* m_more;
    QMenu* m_menu;
};

// The schedule route's middle pane: "日程分类" with "新建分类", the two display switches and a
// tile per category (plus "全部") that filters the calendar, each with its count and a menu to
// edit or delete it.
class ScheduleCategoriesPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit ScheduleCategoriesPane(DesktopShellState& shellState, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    QToolButton* addButton() const { return m_add; }
    QCheckBox* showDueItemsBox() const { return m_showDue; }
    QCheckBox* showCompletedBox() const { return m_showCompleted; }
    // "全部" first, then one tile per category; the key is "all" or the category name. Tiles are
    // kept across refreshes, so a change of filter animates.
    QList<ScheduleCategoryTile*> tiles() const { return m_tileList; }

    void promptCreateCategory();
    void promptEditCategory(const QString& entry);
    void confirmDeleteCategory(const QString& entry);

private:
    DesktopShellState& m_shellState;
    QToolButton* m_add;
    QCheckBox* m_showDue;
    QCheckBox* m_showCompleted;
    QVBoxLayout* m_tiles;
    QList<ScheduleCategoryTile*> m_tileList;
};

// The category editor: a name and six swatches. `done` gets the name and colour once confirmed.
void showScheduleCategoryDialog(QWidget* context, const QString& title, const QString& confirmLabel,
                                const QString& entry,
                                std::function<void(const QString& name, const QString& color)> done);

}  // namespace vantory
