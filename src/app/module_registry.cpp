#include "app/module_registry.h"

#include "app/desktop_shell_state.h"
#include "app/quick_create_sheet.h"
#include "app/state/workspace_state.h"

// The registration list: one line per module.
#include "features/boards/presentation/boards_module.h"
#include "features/canvases/presentation/canvases_module.h"

namespace vantory {

namespace {

constexpr auto kNotesRootId = u"__notes_root__";

// Stands in for the notes, schedule and navigator modules until they plug in: their
// quick-create tiles show what they will create and start nothing yet. Each module that lands
// takes its tiles from here.
class ModulesToComeTiles : public ShellModule {
public:
    using ShellModule::ShellModule;

    RouteList routes() const override { return {}; }

    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override {
        const QString activeFolder = state.activeFolderId.trimmed();
        const bool folderIsRoot = activeFolder.isEmpty() || activeFolder == kNotesRootId;
        const QString folderLabel = folderIsRoot ? QString() : quickCreateFolderPathLabel(state, activeFolder);
        QString navSpaceName;
        for (const NavSpace& space : state.navSpaces) {
            if (space.id == state.activeNavSpaceId) {
                navSpaceName = space.name;
            }
        }
        if (navSpaceName.isEmpty() && !state.navSpaces.isEmpty()) {
            navSpaceName = state.navSpaces.first().name;
        }
        return {
            {QStringLiteral("note_add"), QStringLiteral("新建笔记"),
             folderIsRoot ? QStringLiteral("全部笔记") : folderLabel, 30, {}},
            {QStringLiteral("create_new_folder"), QStringLiteral("新建目录"),
             folderIsRoot ? QStringLiteral("根目录下") : folderLabel, 40, {}},
            {QStringLiteral("calendar_month"), QStringLiteral("新建日程"), QStringLiteral("默认从今天开始"), 50, {}},
            {QStringLiteral("link"), QStringLiteral("新建导航链接"), navSpaceName, 70, {}},
        };
    }
};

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

const QList<ShellModuleFactory>& shellModuleFactories() {
    static const QList<ShellModuleFactory> kShellModules = {
        &make<BoardsModule>,
        &make<CanvasesModule>,
        &make<ModulesToComeTiles>,
    };
    return kShellModules;
}

}  // namespace vantory
