#pragma once

#include "shell/kit/shell_module.h"
#include "features/ittools/domain/it_tool_tabs.h"

#include <QString>
#include <QThreadPool>
#include <QTimer>

#include <optional>

namespace vantory {

// The IT-tools module: the tool menu pane, the tool page, and the open tool tabs with their
// states, kept in settings/it_tool_runtime.json of the data root.
class ItToolsModule : public ShellModule {
    Q_OBJECT

public:
    static constexpr int kSaveDelayMs = 220;

    explicit ItToolsModule(DesktopShellState& shell);
    // A pending save is written, not dropped.
    ~ItToolsModule() override;

    static ItToolsModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    void flushPendingEdits() override;
    void beforeDataRootSwitch() override;

    ItToolRuntime& runtime() { return m_runtime; }
    // Reads the data root's tab file once per root (before anything is saved to it), gives the
    // active tool a tab when it has none and picks the current tab. Returns the current tab's
    // id, empty when no tool is active.
    QString sync(const WorkspaceState& state);
    QString currentTabId() const { return m_currentTabId; }
    void setCurrentTabId(const QString& id) { m_currentTabId = id; }

    // Debounced save to the data root of the last sync. The file is written on a writer thread
    // of its own, one save after the other; waitForSaves() returns once all are on disk.
    void scheduleSave();
    void saveNow();
    void waitForSaves();
    bool hasPendingSave() const { return m_saveTimer.isActive(); }

private:
    ItToolRuntime m_runtime;
    std::optional<QString> m_restoredRoot;
    QString m_root;
    // The root's tab file could not be read or set aside: it is left as it is, unsaved over.
    bool m_fileHeld = false;
    QString m_currentTabId;
    QTimer m_saveTimer;
    QThreadPool m_writer;
};

}  // namespace vantory
