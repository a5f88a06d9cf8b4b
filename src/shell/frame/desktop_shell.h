#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "core/records/routes.h"
#include "shell/kit/shell_module.h"

#include <QDateTime>
#include <QString>
#include <QWidget>

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QStackedWidget;
class QTimer;

namespace vantory {

class WorkspaceController;
class DesktopShellState;
class NavigationRailPane;
class ShellHeader;


// The screen of the ready application: navigation rail, middle pane and workspace area.
class DesktopShell : public QWidget {
    Q_OBJECT

public:
    explicit DesktopShell(DesktopShellConfig config, QWidget* parent = nullptr);
    ~DesktopShell() override;

    const DesktopShellConfig& config() const { return m_config; }
    DesktopShellState& shellState() { return *m_state; }

private:
    void buildFrame();
    void installShortcuts();
    void requestRefresh();
    void refreshNow();
    // The route's persistent page and middle pane, made on first use.
    QWidget* pageFor(WorkspaceRoute route);
    QWidget* paneFor(WorkspaceRoute route);
    void preparePageAhead(WorkspaceRoute route);
    void paintEvent(QPaintEvent* event) override;
    void scheduleFontPagesRelease();

    DesktopShellConfig m_config;
    std::unique_ptr<DesktopShellState> m_state;
    NavigationRailPane* m_rail = nullptr;
    QStackedWidget* m_paneBox = nullptr;
    QWidget* m_paneDivider = nullptr;
    ShellHeader* m_header = nullptr;
    QWidget* m_headerDivider = nullptr;
    QStackedWidget* m_pageStack = nullptr;
    std::array<QWidget*, kAllRoutes.size()> m_pages{};
    std::array<QWidget*, kAllRoutes.size()> m_panes{};
    bool m_refreshPending = false;
    bool m_firstFramePainted = false;
    // Once a newly shown page has drawn its text, the font files' pages it brought in are let go.
    QTimer* m_fontPagesTimer = nullptr;
    std::optional<WorkspaceRoute> m_shownRoute;
};

}  // namespace vantory
