#pragma once

#include "shell/kit/shell_module.h"
#include "features/schedule/domain/schedule_models.h"
#include "features/schedule/domain/schedule_rules.h"
#include "features/schedule/presentation/reminder_cards.h"

#include <QDate>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QTimer>

namespace vantory {



// The schedule module as the shell sees it: the calendar page and the categories pane, the
// "新建日程" tile, reminders (a scan every 15 s once the first frame is shown, delivered as
// desktop notifications or, without them, as cards over the window), notification clicks and
// the "排入日程" hook of the task menu. The calendar's view state lives here.
class ScheduleModule : public ShellModule {
    Q_OBJECT

public:
    static constexpr int kReminderScanMs = 15000;

    explicit ScheduleModule(DesktopShellState& shell);
    ~ScheduleModule() override;

    static ScheduleModule& of(const DesktopShellState& shell);

    RouteList routes() const override;
    QWidget* createPage(WorkspaceRoute route) override;
    QWidget* createPane(WorkspaceRoute route) override;
    QList<QuickCreateTile> quickCreateTiles(const WorkspaceState& state) const override;
    // After the first frame has settled, the page's first visit is made cheaper.
    static constexpr int kWarmUpAfterFirstFrameMs = 2'000;

    void afterFirstFrame() override;
    void beforeDataRootSwitch() override;
    bool openNotification(const QString& id) override;
    // Puts a task on the calendar, when the shell asks for it (DesktopShellState::scheduleTask).
    bool scheduleTask(QWidget* context, const QString& spaceId, const QString& boardId, const QString& taskId);

    // View state; each setter that changes its value asks the shell for a refresh.
    ScheduleViewMode viewMode() const { return m_viewMode; }
    void setViewMode(ScheduleViewMode mode);
    const QDate& selectedDate() const { return m_selectedDate; }
    void setSelectedDate(const QDate& date);
    const QString& searchText() const { return m_searchText; }
    void setSearchText(const QString& text);  // stored trimmed
    const QString& categoryFilter() const { return m_categoryFilter; }
    void setCategoryFilter(const QString& filter);
    // The filter the page lists with, from the state's preferences and this view state.
    ScheduleViewFilter viewFilter(const WorkspaceState& state) const;
    // What the state's events and tasks list under `filter` at `now`. A view change or a new day
    // selected lists the same items: they are kept for as long as the events, the tasks, the
    // filter and the minute of `now` stay (completion turns at whole minutes).
    const ScheduleListing& visibleEvents(const WorkspaceState& state, const ScheduleViewFilter& filter,
                                         const QDateTime& now);

    // Opens the task an event or task due item points at; a toast when it is gone.
    void openLinkedTask(const ScheduleEvent& event);
    // From a reminder: the event's linked task on its board (nothing without a link, a toast when
    // the task is gone), or the event's day on the schedule page, today when its date is unreadable
    // (the view mode stays). The event is the one the reminder was delivered for, which may have
    // changed or gone since.
    void openLinkedTaskFromReminder(const ScheduleEvent& event);
    void openEventFromReminder(const ScheduleEvent& event);

    // One reminder scan now; the timer runs the same.
    void scanReminders();
    // While true, a scan runs every kReminderScanMs.
    bool isScanningReminders() const { return m_scanTimer.isActive(); }
    ReminderCardOverlay* cardOverlay() const { return m_overlay; }

private:
    void paintSampleDay();
    // The task with that id on its board; a toast when no board holds it.
    void openTaskWithId(const QString& taskId);
    void deliver(const QList<ScheduleEvent>& due);
    void showCards(const QList<ScheduleEvent>& events);

    ScheduleViewMode m_viewMode = ScheduleViewMode::month;
    QDate m_selectedDate;
    QString m_searchText;
    QString m_categoryFilter = QString::fromLatin1(kAllCategoriesFilter);
    QTimer m_scanTimer;
    // Events whose delivery awaits the desktop: a scan meanwhile leaves them alone.
    QSet<QString> m_inFlight;
    QPointer<ReminderCardOverlay> m_overlay;
    // The last listings of visibleEvents, the page's and the pane's (one when their filters
    // agree). A listing holds the lists it was made from, so that they are not freed, and a list
    // at the same address is the same list.
    struct VisibleEvents {
        ScheduleViewFilter filter;
        qint64 minute = 0;
        ScheduleListing visible;
    };
    QList<VisibleEvents> m_visibleEvents;
};

}  // namespace vantory
