#pragma once

#include "app/desktop_shell_state.h"

#include <QStringList>
#include <QWidget>

class QCheckBox;
class QToolButton;
class QVBoxLayout;
class QPushButton;

namespace vantory {

struct WorkspaceState;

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
    // "全部" first, then one tile per category; the key is "all" or the category name.
    QList<QPushButton*> tiles() const;

    void promptCreateCategory();
    void promptEditCategory(const QString& entry);
    void confirmDeleteCategory(const QString& entry);

private:
    DesktopShellState& m_shellState;
    QToolButton* m_add;
    QCheckBox* m_showDue;
    QCheckBox* m_showCompleted;
    QVBoxLayout* m_tiles;
};

// The category editor: a name and six swatches. `done` gets the name and colour once confirmed.
void showScheduleCategoryDialog(QWidget* context, const QString& title, const QString& entry,
                                std::function<void(const QString& name, const QString& color)> done);

}  // namespace vantory
