#pragma once

#include "shell/kit/shell_module.h"

namespace vantory {

// The settings route: update card, data root and the rail's order and visibility.
class SettingsModule : public ShellModule {
    Q_OBJECT

public:
    using ShellModule::ShellModule;

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
};

}  // namespace vantory
