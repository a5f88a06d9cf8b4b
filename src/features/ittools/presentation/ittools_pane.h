#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/flat_item_view.h"

#include <QHash>
#include <QSet>
#include <QWidget>

class QFrame;
class QLabel;
class QStandardItemModel;
class QVariantAnimation;
class QVBoxLayout;

namespace vantory {

// The tools of one category of the menu, one row each: its title over a two-line summary. The
// highlight of the active tool fades in and out over 140 ms. A row costs no widget: the list
// paints the rows of its model (display: the title; tooltip: the summary; kToolIdRole: the id).
//
// A click or Space, Enter or Return on the focused row chooses its tool; Tab walks the rows and
// then leaves the list, the arrows move between rows.
class ItToolMenuList : public FlatItemView {
    Q_OBJECT

public:
    static constexpr int kHighlightMs = 140;
    static constexpr int kToolIdRole = Qt::UserRole + 1;

    explicit ItToolMenuList(QWidget* parent = nullptr);

    // Lights the row of the tool (every row of it), and puts out the others.
    void setActiveTool(const QString& toolId, bool animate = true);
    const QString& activeTool() const { return m_active; }
    // 0 plain … 1 highlighted.
    qreal highlight(const QString& toolId) const { return m_highlights.value(toolId); }
    // The first row of a tool, -1 when the list has none.
    int rowOf(const QString& toolId) const;
    QRect rowRect(int row) const;
    int rowHeight() const;

    QRect visualRect(const QModelIndex& index) const override;
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

signals:
    void toolChosen(const QString& toolId);

protected:
    QModelIndex moveCursor(CursorAction action, Qt::KeyboardModifiers modifiers) override;
    void paintEvent(QPaintEvent* event) override;

    int rowAt(const QPoint& point) const override;
    bool trigger(const QModelIndex& index, Trigger trigger) override;
    void pressed(int row, QMouseEvent* event) override;
    void released(int row, QMouseEvent* event) override;
    void moved(int row, QMouseEvent* event) override;
    QSize scrollMargins(const QRect& item) const override;

private:
    QString toolAt(int row) const;
    void choose(int row);

    QString m_active;
    QHash<QString, qreal> m_highlights;
    QHash<QString, QVariantAnimation*> m_fades;
};

// The tool menu: categories (collapsible) and their tools; a tool row opens the tool's tab.
class ItToolsPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit ItToolsPane(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

private:
    void showSelection(const WorkspaceState& state, bool animate);

    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
    QSet<QString> m_collapsed;
    QString m_shownKey;  // what the list was built from, so an unchanged catalogue rebuilds nothing
    QHash<QString, QFrame*> m_categoryCards;
    QList<ItToolMenuList*> m_lists;  // one a category shown expanded
};

}  // namespace vantory
