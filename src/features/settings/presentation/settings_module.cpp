#include "features/settings/presentation/settings_module.h"

#include "features/settings/presentation/settings_page.h"

namespace vantory {

RouteList SettingsModule::routes() const { return {WorkspaceRoute::settings}; }

QWidget* SettingsModule::createPage(WorkspaceRoute route) {
    if (route != WorkspaceRoute::settings) {
        return nullptr;
    }
    return new SettingsPage(shellState());
}

}  // namespace vantory
