#pragma once

#include "app/desktop_shell_state.h"
#include "app/models/nav_models.h"

#include <QWidget>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QVBoxLayout;
class QHBoxLayout;

namespace vantory {

// The navigator route's page: the search box (the shell's shared search), the favourites-only
// chip, the create, new-category and import buttons, the tag chips, and one card per visible
// category holding its links as icon tiles.
class NavigatorPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NavigatorPage(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

private:
    QWidget* buildCard(const NavCategory& shown, const NavCategory& stored);
    void showItemMenu(const NavCategory& stored, const NavItem& item, const QPoint& at);

    DesktopShellState& m_shell;
    QLineEdit* m_search = nullptr;
    QPushButton* m_favorites = nullptr;
    QWidget* m_tagRow = nullptr;
    QHBoxLayout* m_tagLayout = nullptr;
    QVBoxLayout* m_cards = nullptr;
};

// The navigator route's middle pane: the spaces, to pick, create, rename and delete.
class NavigatorPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit NavigatorPane(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

private:
    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    QListWidget* m_list = nullptr;
};

}  // namespace vantory
