#include "features/navigator/presentation/navigator_module.h"

#include "app/desktop_shell_state.h"
#include "app/state/workspace_state.h"
#include "features/navigator/presentation/navigator_dialogs.h"
#include "features/navigator/presentation/navigator_page.h"

#include <QPointer>

namespace vantory {

NavigatorModule::NavigatorModule(DesktopShellState& shell) : ShellModule(shell) {}

NavigatorModule& NavigatorModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<NavigatorModule>();
    if (!module) {
        qFatal("the navigator module is not plugged into this shell");
    }
    return *module;
}

RouteList NavigatorModule::routes() const { return {WorkspaceRoute::navigator}; }

QWidget* NavigatorModule::createPage(WorkspaceRoute) { return new NavigatorPage(shellState()); }

QWidget* NavigatorModule::createPane(WorkspaceRoute) { return new NavigatorPane(shellState()); }

QList<QuickCreateTile> NavigatorModule::quickCreateTiles(const WorkspaceState& state) const {
    const NavSpace space = navigatorCurrentSpace(state);
    const QPointer<DesktopShellState> shell(&shellState());
    return {{QStringLiteral("link"), QStringLiteral("新建导航链接"), space.name, 70, [shell](QWidget* context) {
                 if (shell) promptCreateNavItem(*shell, context, std::nullopt);
             }}};
}

void NavigatorModule::setFavoritesOnly(bool on) {
    if (m_favoritesOnly != on) {
        m_favoritesOnly = on;
        shellState().requestRebuild();
    }
}

void NavigatorModule::setSelectedTag(const std::optional<QString>& tag) {
    if (m_selectedTag != tag) {
        m_selectedTag = tag;
        shellState().requestRebuild();
    }
}

void NavigatorModule::setSelectedCategoryId(const std::optional<QString>& id) {
    if (m_selectedCategoryId != id) {
        m_selectedCategoryId = id;
        shellState().requestRebuild();
    }
}

}  // namespace vantory
