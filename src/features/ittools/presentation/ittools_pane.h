#pragma once

#include "shell/kit/desktop_shell_state.h"

#include <QHash>
#include <QPushButton>
#include <QSet>
#include <QWidget>

class QFrame;
class QLabel;
class QVariantAnimation;
class QVBoxLayout;

namespace vantory {

// One tool of the menu: its title over a two-line summary. The highlight of the active tool
// fades in and out over 140 ms.
class ItToolMenuRow : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(qreal highlight READ highlight)

public:
    static constexpr int kHighlightMs = 140;

    ItToolMenuRow(const QString& title, const QString& summary, QWidget* parent = nullptr);
    void setActive(bool active, bool animate = true);
    bool isActive() const { return m_active; }
    // 0 plain … 1 highlighted.
    qreal highlight() const { return m_highlight; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_title;
    QString m_summary;
    bool m_active = false;
    qreal m_highlight = 0;
    QVariantAnimation* m_animation = nullptr;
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
    QList<std::pair<QString, ItToolMenuRow*>> m_rows;  // tool id, row
};

}  // namespace vantory
