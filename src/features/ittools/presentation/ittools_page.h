#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/ittools/domain/it_tool_models.h"
#include "core/support/json.h"
#include "features/ittools/presentation/it_tool_card.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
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
class ItToolsPage : public QWidget, public ShellRouteView, public ItToolCardHost {
    Q_OBJECT

public:
    explicit ItToolsPage(DesktopShellState& shell, QWidget* parent = nullptr);
    void refresh(const WorkspaceState& state) override;

    // What the tool cards use.
    Json* stateOf(const QString& tabId) override;
    QString tabOf(const Json& state) override;
    QString shownTabId() const override { return m_shownTabId; }
    // The shown clock's next tick is due.
    bool clockTicking() const { return m_clockTimer.isActive(); }
    bool filling() const override { return m_filling; }
    void edited() override;
    void succeed(const QString& tabId, const QString& label, const QString& runResult, const QString& runDetail,
                 bool toast = true, bool refill = true) override;
    void fail(const QString& tabId, const QString& error, const QString& label) override;
    void copyText(const QString& text, bool secret = false, const QString& copied = {}, const QString& nothing = {}) override;
    void showTab(const QString& tabId) override;
    void updateView() override;
    void scheduleSave() override;
    void toast(const QString& message) override;
    QSet<QString>& busyTools() override { return m_busyTools; }
    QString toolTemplate() const override { return m_toolTemplate; }
    DesktopShellState& shell() override { return m_shell; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    ItToolCard& cardFor(const QString& toolId);
    void showCard(QWidget* card);
    void showGenericCard(const ITToolItem& tool);
    // The live clock runs only while a card with a clock is on a visible page.
    void updateClockTimer();
    void tickClock();
    void rebuildTabBar();
    void placeAddButton();
    void elideHeader();

    // The shown tab's state; nullptr when no workbench tab is shown.
    Json* state();
    bool isShown(const QString& tabId) const;

    DesktopShellState& m_shell;
    ItToolsModule& m_module;
    QLabel* m_header = nullptr;
    QString m_headerText;  // shown elided
    QWidget* m_tabBar = nullptr;
    QHBoxLayout* m_tabLayout = nullptr;
    QWidget* m_tabRow = nullptr;
    QHBoxLayout* m_tabRowLayout = nullptr;
    QPushButton* m_tabAdd = nullptr;
    int m_chipsWidth = 0;  // estimated width of the chips with their gaps
    QLabel* m_placeholder = nullptr;
    QWidget* m_body = nullptr;
    QLabel* m_error = nullptr;
    QLabel* m_status = nullptr;
    QLabel* m_runs = nullptr;
    QStackedWidget* m_cards = nullptr;
    QWidget* m_generic = nullptr;  // the card of a catalogue tool without a workbench
    QString m_genericKey;
    QHash<QString, ItToolCard*> m_cardsByTool;
    QString m_shownTabId;  // the tab whose state the fields hold
    QString m_toolId;
    QString m_toolTemplate;  // the catalogue's sample input of the shown tool
    QString m_tabBarKey;
    QSet<QString> m_busyTools;
    QTimer m_clockTimer;
    bool m_filling = false;
};

}  // namespace vantory
