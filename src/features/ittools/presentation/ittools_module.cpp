/*
 * Keeps the open tool tabs and their states in step with the catalogue and writes them to the data
 * root's tab file. sync() loads that file when the root differs from the last one restored, drops
 * tabs whose tool is gone and picks the current tab for the active tool. Changes go through
 * scheduleSave(), a single-shot timer that ends in saveNow(), which encodes the model on the
 * calling thread and leaves the disk work to a one-thread pool. m_root, set by sync(), decides
 * where a save lands, so nothing is written before the first sync.
 */
#include "features/ittools/presentation/ittools_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_state.h"
#include "features/ittools/infrastructure/it_tool_runtime_store.h"
#include "features/ittools/presentation/ittools_page.h"
#include "features/ittools/presentation/ittools_pane.h"

#include <QDebug>
#include <QtConcurrent/QtConcurrentRun>

namespace vantory {

using namespace toolstate;

ItToolsModule::ItToolsModule(DesktopShellState& shell) : ShellModule(shell) {
    m_saveTimer.setSingleShot(true);
    m_saveTimer.setInterval(kSaveDelayMs);
    m_writer.setMaxThreadCount(1);
    connect(&m_saveTimer, &QTimer::timeout, this, &ItToolsModule::saveNow);
}

ItToolsModule::~ItToolsModule() {
    if (m_saveTimer.isActive()) {
        saveNow();
    }
    waitForSaves();
}

ItToolsModule& ItToolsModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<ItToolsModule>();
    if (!module) {
        qFatal("the IT-tools module is not plugged into this shell");
    }
    return *module;
}

RouteList ItToolsModule::routes() const { return {WorkspaceRoute::itTools}; }

QWidget* ItToolsModule::createPage(WorkspaceRoute) { return new ItToolsPage(shellState()); }

QWidget* ItToolsModule::createPane(WorkspaceRoute) { return new ItToolsPane(shellState()); }

// saveNow() merely queues the write, so the wait is what guarantees the file is current on return;
// it also covers saves queued earlier when the timer is idle.
void ItToolsModule::flushPendingEdits() {
    if (m_saveTimer.isActive()) saveNow();
    waitForSaves();
}

void ItToolsModule::beforeDataRootSwitch() { flushPendingEdits(); }

namespace {

QString catalogueTitle(const WorkspaceState& state, const QString& toolId) {
    for (const ITToolCategory& category : state.itToolCategories) {
        for (const ITToolItem& tool : category.tools) {
            if (tool.id == toolId) return tool.title;
        }
    }
    return {};
}

}  // namespace

QString ItToolsModule::sync(const WorkspaceState& state) {
    const QString root = state.storage.path.trimmed();
    if (!root.isEmpty() && m_restoredRoot != root) {
        // A switch to another root first writes what belongs to the old one.
        if (m_saveTimer.isActive() && !m_root.isEmpty()) saveNow();
        QStringList toolIds;
        for (const ITToolCategory& category : state.itToolCategories) {
            for (const ITToolItem& tool : category.tools) toolIds << tool.id;
        }
        // A load that gives nothing leaves the model as it was. After a successful one the old tab
        // id is meaningless, so it is cleared and a tab is picked afresh below.
        if (std::optional<ItToolRuntime> restored = loadItToolRuntime(root, toolIds, &m_fileHeld)) {
            m_runtime = std::move(*restored);
            m_currentTabId.clear();
        }
        // Set even when nothing was restored, so later refreshes do not read the same root again.
        m_restoredRoot = root;
    }
    // Moves to the new root only after the save above, which still had to go to the old one.
    m_root = root;
    // Tabs of tools the catalogue no longer holds go.
    QStringList known;
    for (const ITToolCategory& category : state.itToolCategories) {
        for (const ITToolItem& tool : category.tools) known << tool.id;
    }
    const qsizetype before = m_runtime.tabs.size();
    m_runtime.tabs.removeIf([&](const ItToolTab& t) { return !known.contains(t.toolId); });
    bool changed = before != m_runtime.tabs.size();
    if (changed) {
        // Their states go with them, so the file keeps no orphans.
        for (auto& [mapKey, map] : m_runtime.states.items()) {
            // Collected first and erased after the loop, since erasing from the object being
            // walked would invalidate its iterator.
            std::vector<std::string> orphans;
            for (const auto& [tabId, ignored] : map.items()) {
                if (!m_runtime.tab(toQString(tabId))) orphans.push_back(tabId);
            }
            for (const std::string& tabId : orphans) map.erase(tabId);
        }
    }

    // The active tool counts only inside the active category; otherwise that category's first tool
    // stands in. An unknown or empty category leaves the id empty.
    QString toolId;
    for (const ITToolCategory& category : state.itToolCategories) {
        if (category.id != state.activeItToolCategoryId) continue;
        for (const ITToolItem& tool : category.tools) {
            if (tool.id == state.activeItToolId) toolId = tool.id;
        }
        if (toolId.isEmpty() && !category.tools.isEmpty()) toolId = category.tools.first().id;
    }
    if (toolId.isEmpty()) {
        m_currentTabId.clear();
        if (changed) scheduleSave();
        return {};
    }
    // A current tab of the active tool is kept, so a tab picked by its chip survives the next
    // refresh.
    const ItToolTab* current = m_runtime.tab(m_currentTabId);
    if (!current || current->toolId != toolId) {
        const qsizetype tabsBefore = m_runtime.tabs.size();
        const QString rememberedBefore = m_runtime.rememberedTab(toolId);
        m_currentTabId = m_runtime.ensureTab(toolId);
        changed = changed || tabsBefore != m_runtime.tabs.size() || rememberedBefore != m_currentTabId;
        if (tabsBefore != m_runtime.tabs.size() && !workbenchTool(toolId)) {
            // A tool without a workbench has one tab, named after the tool.
            for (ItToolTab& t : m_runtime.tabs) {
                if (t.id == m_currentTabId) t.title = catalogueTitle(state, toolId);
            }
        }
    }
    if (changed) scheduleSave();
    return m_currentTabId;
}

// Each call restarts the delay: edits at 0, 100 and 200 ms give one save at 420 ms.
void ItToolsModule::scheduleSave() { m_saveTimer.start(); }

void ItToolsModule::saveNow() {
    m_saveTimer.stop();
    if (m_root.isEmpty() || m_fileHeld) return;
    // One thread in the pool: the saves land in the order they were asked for; waitForSaves
    // waits on the pool, so the future is not kept.
    (void)QtConcurrent::run(&m_writer, [root = m_root, bytes = m_runtime.toFileBytes()] {
        // An exception would otherwise end up in the discarded future and go unnoticed.
        try {
            saveItToolRuntimeBytes(root, bytes);
        } catch (const std::exception& e) {
            // The next change schedules another attempt; the model in memory is intact.
            qWarning().noquote() << "[it-tools] saving the tab file failed:" << e.what();
        }
    });
}

void ItToolsModule::waitForSaves() { m_writer.waitForDone(); }

}  // namespace vantory
