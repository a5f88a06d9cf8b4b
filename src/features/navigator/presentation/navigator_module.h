#pragma once

#include "app/module_registry.h"

#include <QString>

#include <optional>

namespace vantory {

// The navigator as the shell sees it: the navigator route's page and pane, the "新建导航链接"
// tile, and the page's filters, which last as long as the shell.
class NavigatorModule : public ShellModule {
    Q_OBJECT

public:
    explicit NavigatorModule(DesktopShellState& shell);

    static NavigatorModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;

    // Each setter that changes its value asks the shell for a refresh.
    bool favoritesOnly() const { return m_favoritesOnly; }
    void setFavoritesOnly(bool on);
    const std::optional<QString>& selectedTag() const { return m_selectedTag; }
    void setSelectedTag(const std::optional<QString>& tag);
    const std::optional<QString>& selectedCategoryId() const { return m_selectedCategoryId; }
    void setSelectedCategoryId(const std::optional<QString>& id);

private:
    bool m_favoritesOnly = false;
    std::optional<QString> m_selectedTag;
    std::optional<QString> m_selectedCategoryId;
};

}  // namespace vantory
