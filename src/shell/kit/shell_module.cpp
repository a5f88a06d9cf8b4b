/*
 * Gives the shell's hooks their do-nothing answers, so a module overrides only those it needs.
 */
#include "shell/kit/shell_module.h"

#include "shell/kit/desktop_shell_state.h"

#include <QWidget>
#include "workspace/workspace_state.h"

namespace vantory {

// Has no parent because the factory hands the module out in a unique_ptr, its one owner. The shell
// state is held by reference and must outlive it.
ShellModule::ShellModule(DesktopShellState& shell) : QObject(nullptr), m_shell(shell) {}
ShellModule::~ShellModule() = default;

QWidget* ShellModule::createPage(WorkspaceRoute) { return nullptr; }
QWidget* ShellModule::createPane(WorkspaceRoute) { return nullptr; }
QList<QuickCreateTile> ShellModule::quickCreateTiles(const WorkspaceState&) const { return {}; }
void ShellModule::flushPendingEdits() {}

// Calls `done` before returning. It must not be empty, and an override has to call it too.
void ShellModule::flushPendingEditsThen(std::function<void()> done) { done(); }
void ShellModule::afterFirstFrame() {}
void ShellModule::beforeDataRootSwitch() {}
bool ShellModule::openNotification(const QString&) { return false; }
void ShellModule::globalSearchChanged(const QString&) {}
bool ShellModule::followsSearchTextOn(WorkspaceRoute) const { return false; }
bool ShellModule::focusSearch() { return false; }
void ShellModule::routeEntered(WorkspaceRoute) {}
bool ShellModule::showsBadge(WorkspaceRoute) const { return false; }

}  // namespace vantory
