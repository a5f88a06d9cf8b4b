#pragma once

#include "shell/kit/shell_module.h"

#include <QList>

namespace vantory {

// Every registered module, in registration order: the list kShellModules in module_registry.cpp,
// the one shell file that includes the modules' pages. A shell given no list of its own gets
// this one.
const QList<ShellModuleFactory>& shellModuleFactories();

class OrvaneBootstrapState;
// What the settings module of `shell` stores (the update address, the time of a check) goes to
// `state` as well, for the shells after this one.
void keepStoredUpdateValues(DesktopShellState& shell, OrvaneBootstrapState& state);

}  // namespace vantory
