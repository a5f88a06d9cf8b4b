#pragma once

#include "app/desktop_shell_state.h"
#include "app/support/json.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>

#include <functional>

class QHBoxLayout;
class QLabel;
class QPushButton;
class QStackedWidget;
class QToolButton;
class QVBoxLayout;

namespace vantory {

class ItToolsModule;

// The IT-tools page: the current tool's header, its tab bar, and the tool's workbench card with
// the error box and the tab's recent runs. Every field edit goes into the shown tab's state and
// schedules a save of the tab file.
class ItToolsPage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    explicit ItToolsPage(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

    // One tool's workbench; built on first use.
    struct Card;

private:
    Card& cardFor(const QString& toolId);
    void buildCard(Card& card);
    void showTab(const QString& tabId);
    void updateView();
    void rebuildTabBar();

    // The shown tab's state; nullptr when no workbench tab is shown.
    Json* state();
    Json* stateOf(const QString& tabId);
    bool isShown(const QString& tabId) const;
    void edited();
    void succeed(const QString& tabId, const QString& label, const QString& runResult, const QString& runDetail,
                 bool toast = true);
    void fail(const QString& tabId, const QString& error, const QString& label);
    void copyText(const QString& text, bool secret = false);

    DesktopShellState& m_shell;
    ItToolsModule& m_module;
    QLabel* m_header = nullptr;
    QWidget* m_tabBar = nullptr;
    QHBoxLayout* m_tabLayout = nullptr;
    QLabel* m_placeholder = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_runs = nullptr;
    QStackedWidget* m_cards = nullptr;
    QHash<QString, Card*> m_cardsByTool;
    QString m_shownTabId;  // the tab whose state the fields hold
    QString m_toolId;
    QString m_tabBarKey;
    QSet<QString> m_busyTools;
    bool m_filling = false;
};

}  // namespace vantory
