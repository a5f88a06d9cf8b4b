#pragma once

#include "app/desktop_shell_state.h"

#include <QSet>
#include <QWidget>

class QLabel;
class QVBoxLayout;

namespace vantory {

// The tool menu: categories (collapsible) and their tools; a tool row opens the tool's tab.
class ItToolsPane : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit ItToolsPane(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

private:
    DesktopShellState& m_shell;
    QLabel* m_count = nullptr;
    QVBoxLayout* m_list = nullptr;
    QSet<QString> m_collapsed;
    QString m_shownKey;  // what the list was built from, so an unchanged state rebuilds nothing
};

}  // namespace vantory
