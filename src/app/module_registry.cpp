#include "app/module_registry.h"

#include "app/desktop_shell_state.h"
#include "app/quick_create_sheet.h"
#include "app/state/workspace_state.h"

// The registration list: one line per module.
#include "features/boards/presentation/boards_module.h"
#include "features/notes/presentation/notes_module.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/navigator/presentation/navigator_module.h"
#include "features/ittools/presentation/ittools_module.h"
#include "features/settings/presentation/settings_module.h"
#include "features/canvases/presentation/canvases_module.h"
#include "features/passwords/presentation/passwords_module.h"

namespace vantory {

namespace {

template <typename M>
std::unique_ptr<ShellModule> make(DesktopShellState& shell) {
    return std::make_unique<M>(shell);
}

}  // namespace

ShellModule::ShellModule(DesktopShellState& shell) : QObject(nullptr), m_shell(shell) {}
ShellModule::~ShellModule() = default;

QWidget* ShellModule::createPage(WorkspaceRoute) { return nullptr; }
QWidget* ShellModule::createPane(WorkspaceRoute) { return nullptr; }
QList<QuickCreateTile> ShellModule::quickCreateTiles(const WorkspaceState&) const { return {}; }
void ShellModule::flushPendingEdits() {}
void ShellModule::afterFirstFrame() {}
void ShellModule::beforeDataRootSwitch() {}
bool ShellModule::openNotification(const QString&) { return false; }
void ShellModule::globalSearchChanged(const QString&) {}
bool ShellModule::followsSearchTextOn(WorkspaceRoute) const { return false; }
bool ShellModule::focusSearch() { return false; }
void ShellModule::routeEntered(WorkspaceRoute) {}
bool ShellModule::scheduleTask(QWidget*, const QString&, const QString&, const QString&) { return false; }
bool ShellModule::openTask(const QString&, const QString&, const QString&) { return false; }

const QList<ShellModuleFactory>& shellModuleFactories() {
    static const QList<ShellModuleFactory> kShellModules = {
        &make<BoardsModule>,
        &make<notes::NotesModule>,
        &make<ScheduleModule>,
        &make<NavigatorModule>,
        &make<ItToolsModule>,
        &make<SettingsModule>,
        &make<CanvasesModule>,
        &make<PasswordsModule>,
    };
    return kShellModules;
}

}  // namespace vantory
