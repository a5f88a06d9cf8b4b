#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "core/records/routes.h"
#include "shell/kit/tone_button.h"

#include <QDate>
#include <QFrame>
#include <QList>
#include <QScrollArea>
#include <QString>

#include <array>

class QLabel;

namespace vantory {

struct WorkspaceState;

// The four modules the overview summarises, in card order.
enum class OverviewModule { boards, notes, schedule, navigator };

struct OverviewCounts {
    int taskSpaces = 0;
    int boards = 0;
    int openTasks = 0;  // not completed, whatever the boards page's show-completed toggle says
    int folders = 0;
    int notes = 0;
    int eventsToday = 0;  // events whose date text is exactly today's "yyyy-MM-dd"
    int events = 0;
    int navSpaces = 0;
    int links = 0;
};

OverviewCounts computeOverviewCounts(const WorkspaceState& state, const QDate& today);
// The modules whose search text (their words and counts, lower-cased) contains the trimmed,
// lower-cased query; all of them for an empty query.
QList<OverviewModule> overviewModulesMatching(const OverviewCounts& counts, const QString& query);

// One module's summary card: icon and title, subtitle, the count lines and the button that
// opens the module.
class OverviewModuleCard : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 320;

    OverviewModuleCard(OverviewModule module, QWidget* parent = nullptr);

    OverviewModule module() const { return m_module; }
    WorkspaceRoute route() const;
    void setCountLines(const QStringList& lines);
    QStringList countLines() const;
    ToneButton* openButton() const { return m_openButton; }

signals:
    void openRequested(WorkspaceRoute route);

private:
    OverviewModule m_module;
    QList<QLabel*> m_countLabels;
    QWidget* m_countBox;
    ToneButton* m_openButton;
};

// The overview route's content: the module cards that match the shared search query, in a
// wrapping row, or one box saying that nothing matched.
class OverviewDashboard : public QScrollArea, public ShellRouteView {
    Q_OBJECT

public:
    explicit OverviewDashboard(DesktopShellState& shellState, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    OverviewModuleCard* card(OverviewModule module) const { return m_cards[static_cast<std::size_t>(module)]; }
    QList<OverviewModule> shownModules() const;
    QWidget* emptyBox() const { return m_emptyBox; }

private:
    void open(WorkspaceRoute route);

    DesktopShellState& m_shellState;
    std::array<OverviewModuleCard*, 4> m_cards{};
    QWidget* m_cardsHost;
    QWidget* m_emptyBox;
};

}  // namespace vantory
