/*
 * Holds the list of modules a shell is built from and ties a shell's settings module to the
 * bootstrap state. Each list entry is a factory that makes one module for the shell passed to it.
 * The link to the bootstrap state is made by signals, so neither side calls the other directly.
 */
#include "shell/frame/module_registry.h"

#include "shell/frame/desktop_app.h"
#include "shell/kit/desktop_shell_state.h"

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

// Gives every module type a function of the same signature, whose address can stand in the list.
template <typename M>
std::unique_ptr<ShellModule> make(DesktopShellState& shell) {
    return std::make_unique<M>(shell);
}

}  // namespace

const QList<ShellModuleFactory>& shellModuleFactories() {
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const QList<ShellModuleFactory> kShellModules = {
        &make<BoardsModule>,
        &make<NotesModule>,
        &make<ScheduleModule>,
        &make<NavigatorModule>,
        &make<ItToolsModule>,
        &make<SettingsModule>,
        &make<CanvasesModule>,
        &make<PasswordsModule>,
    };
    return kShellModules;
}

void keepStoredUpdateValues(DesktopShellState& shell, OrvaneBootstrapState& state) {
    // A shell whose modules do not include settings is left unconnected. Call this once per shell:
    // a second call would deliver each value twice.
    if (auto* settings = shell.findModule<SettingsModule>()) {
        QObject::connect(settings, &SettingsModule::updateManifestUrlStored, &state,
                         &OrvaneBootstrapState::keepUpdateManifestUrl);
        QObject::connect(settings, &SettingsModule::updateCheckRecorded, &state,
                         &OrvaneBootstrapState::keepAppUpdateCheckAt);
    }
}

}  // namespace vantory
