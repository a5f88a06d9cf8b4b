#pragma once

#include "app/desktop_shell_state.h"
#include "app/models/it_tool_models.h"
#include "app/support/json.h"

#include <QHash>
#include <QPointer>
#include <QSet>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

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

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    Card& cardFor(const QString& toolId);
    void buildCard(Card& card);
    void buildTimeCard(Card& card);
    void showGenericCard(const ITToolItem& tool);
    // Converts the time tab's input (or, from the editor, its six fields) and shows the result.
    void refreshTime(const QString& tabId, bool fromEditor);
    // Derives a restored time tab's editor fields and output from its input.
    static void completeTimeState(Json& state);
    // The live clock runs only while the time tool is on a visible page.
    void updateClockTimer();
    void tickClock();
    void showTab(const QString& tabId);
    void updateView();
    void rebuildTabBar();
    void placeAddButton();
    void elideHeader();

    // The shown tab's state; nullptr when no workbench tab is shown.
    Json* state();
    Json* stateOf(const QString& tabId);
    bool isShown(const QString& tabId) const;
    void edited();
    void succeed(const QString& tabId, const QString& label, const QString& runResult, const QString& runDetail,
                 bool toast = true);
    void fail(const QString& tabId, const QString& error, const QString& label);
    // Copies the trimmed text and toasts `copied`, or toasts `nothing` when it is blank. A
    // secret leaves the clipboard again after 30 s.
    void copyText(const QString& text, bool secret = false, const QString& copied = {}, const QString& nothing = {});
    // Generator and UUID result lists.
    void showEntries(Card& card, const Json& state);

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
    QHash<QString, Card*> m_cardsByTool;
    QString m_shownTabId;  // the tab whose state the fields hold
    QString m_toolId;
    QString m_toolTemplate;  // the catalogue's sample input of the shown tool
    QString m_tabBarKey;
    QSet<QString> m_busyTools;
    QTimer m_clockTimer;
    bool m_filling = false;
    // The regex run in progress: set to stop it; the generation tells a stale result.
    std::shared_ptr<std::atomic_bool> m_regexCancel;
    quint64 m_regexGeneration = 0;
    // Per tab, the latest run handed to a worker; an older result is dropped.
    QHash<QString, quint64> m_runGenerations;
};

}  // namespace vantory
