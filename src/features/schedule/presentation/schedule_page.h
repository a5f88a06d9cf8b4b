#pragma once

#include "shell/kit/desktop_shell_state.h"
#include "features/schedule/domain/schedule_rules.h"

#include <QWidget>

class QBoxLayout;
class QButtonGroup;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace vantory {

class ScheduleDayGrid;
class ScheduleDayView;
class ScheduleYearView;
struct WorkspaceState;

// The schedule route: the view chips (年/月/周/日) and the search field, the title row with the
// range label and its stepping buttons, and the current view. From 980 px up the chips and the
// search share one row; below, the search sits above the chips.
class SchedulePage : public QWidget, public ShellRouteView {
    Q_OBJECT

public:
    static constexpr int kWideHeaderWidth = 980;

    explicit SchedulePage(DesktopShellState& shellState, QWidget* parent = nullptr);

    void refresh(const WorkspaceState& state) override;

    bool isHeaderWide() const { return m_wide; }
    QLineEdit* searchField() const { return m_search; }
    QLabel* rangeLabel() const { return m_range; }
    QToolButton* previousButton() const { return m_previous; }
    QToolButton* nextButton() const { return m_next; }
    QPushButton* todayButton() const { return m_today; }
    QPushButton* modeChip(ScheduleViewMode mode) const;
    ScheduleDayGrid* weekGrid() const { return m_week; }
    ScheduleDayGrid* monthGrid() const { return m_month; }
    ScheduleYearView* yearView() const { return m_year; }
    ScheduleDayView* dayView() const { return m_day; }
    QWidget* currentView() const;

    // The menus the page opens, built for `event` or the selected day; shown by the caller.
    QMenu* eventMenu(const ScheduleEvent& event);
    QMenu* dayMenu(const QDate& date);
    // Opens the day's item list.
    void showDayList(const QDate& date, const QPoint& globalPos);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyHeaderLayout();
    void showEventDetail(const ScheduleEvent& event, const QPoint& globalPos);
    void openEventMenu(const ScheduleEvent& event, const QPoint& globalPos);
    void activate(const ScheduleEvent& event);
    void dropEvent(const QString& eventId, const QDate& from, const QDate& to);
    QList<ScheduleEvent> dayItems(const QDate& date) const;

    DesktopShellState& m_shellState;
    bool m_wide = true;
    QBoxLayout* m_header;
    QWidget* m_chips;
    QButtonGroup* m_modes;
    QLineEdit* m_search;
    QLabel* m_range;
    QToolButton* m_previous;
    QToolButton* m_next;
    QPushButton* m_today;
    QLabel* m_unreadable;
    QStackedWidget* m_stack;
    ScheduleDayGrid* m_week;
    ScheduleDayGrid* m_month;
    ScheduleYearView* m_year;
    ScheduleDayView* m_day;
    ScheduleListing m_visible;
};

}  // namespace vantory
