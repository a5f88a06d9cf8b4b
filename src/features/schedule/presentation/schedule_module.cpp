/*
 * Keeps the calendar's view state, supplies event listings, and turns due reminders into desktop
 * notifications or cards. A timer runs scanReminders, which gives the due events to deliver; that
 * hands them over one at a time, marks those the desktop showed and passes the rest to showCards.
 * m_inFlight links the two ends, so a scan during a delivery does not pick the same events again.
 * The view setters ask the shell for a rebuild on a change, and visibleEvents reuses recent
 * listings between rebuilds. Clicks on notifications and cards lead to the task or to the event's
 * day.
 */
#include "features/schedule/presentation/schedule_module.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/font_file_pages.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/system_notifications.h"
#include "features/schedule/presentation/reminder_cards.h"
#include "features/schedule/presentation/schedule_page.h"
#include "features/schedule/presentation/schedule_pane.h"
#include "features/schedule/presentation/schedule_views.h"
#include "features/schedule/presentation/schedule_prompts.h"
#include "features/schedule/actions/workspace_controller_schedule.h"

#include <QImage>
#include <QtDebug>

namespace vantory {

namespace {

// Returns a copy, so the result stays usable when the state's list changes; no match gives
// nullopt.
std::optional<ScheduleEvent> storedEvent(const WorkspaceState& state, const QString& id) {
    for (const ScheduleEvent& event : state.events) {
        if (event.id == id) {
            return event;
        }
    }
    return std::nullopt;
}

}  // namespace

ScheduleModule::ScheduleModule(DesktopShellState& shell) : ShellModule(shell), m_selectedDate(Clock::nowLocal().date()) {
    m_scanTimer.setInterval(kReminderScanMs);
    connect(&m_scanTimer, &QTimer::timeout, this, &ScheduleModule::scanReminders);
    // Reminders are due whether or not the window was ever shown (it may be closed while loading).
    m_scanTimer.start();
    // The task menu's request arrives as a signal, so the shell needs no knowledge of this class
    // to reach scheduleTask.
    connect(&shell, &DesktopShellState::taskScheduleRequested, this, &ScheduleModule::scheduleTask);
}

ScheduleModule::~ScheduleModule() {
    // The overlay is a child of the shell's widget, not of the module, so it would otherwise stay
    // on screen with nobody handling its buttons. The pointer is null when the overlay has already
    // deleted itself.
    if (m_overlay) {
        delete m_overlay.data();
    }
}

// A missing module ends the program here, so callers can use the reference without a check.
ScheduleModule& ScheduleModule::of(const DesktopShellState& shell) {
    auto* module = shell.findModule<ScheduleModule>();
    if (!module) {
        qFatal("the schedule module is not plugged into this shell");
    }
    return *module;
}

RouteList ScheduleModule::routes() const { return {WorkspaceRoute::schedule}; }

QWidget* ScheduleModule::createPage(WorkspaceRoute) { return new SchedulePage(shellState()); }

QWidget* ScheduleModule::createPane(WorkspaceRoute) { return new ScheduleCategoriesPane(shellState()); }

QList<QuickCreateTile> ScheduleModule::quickCreateTiles(const WorkspaceState&) const {
    // The tile's action may run after the shell is gone, hence the guarded pointer. The module is
    // looked up, and its selected date read, at the click and not when the tile is built.
    const QPointer<DesktopShellState> shell(&shellState());
    return {{QStringLiteral("calendar_month"), QStringLiteral("新建日程"), QStringLiteral("默认从今天开始"), 50,
             [shell](QWidget* context) {
                 if (shell) {
                     promptCreateScheduleEvent(*shell, context, ScheduleModule::of(*shell).selectedDate());
                 }
             }}};
}

void ScheduleModule::afterFirstFrame() {
    // The first scan need not wait for a whole timer interval. A delay of 0 runs it from the event
    // loop, after this call has returned.
    QTimer::singleShot(0, this, &ScheduleModule::scanReminders);
    QTimer::singleShot(kWarmUpAfterFirstFrameMs, this, &ScheduleModule::paintSampleDay);
}

// The drawn image is thrown away; only what the drawing left in the font caches is wanted. Nothing
// here changes the state or the view.
void ScheduleModule::paintSampleDay() {
    // The month's cells draw in fonts and glyphs nothing before them has: one cell of today, with
    // today's first events, is drawn off screen, so the first visit finds them made.
    const QDateTime now = Clock::nowLocal();
    const QString today = formatScheduleDate(now.date());
    QList<ScheduleEvent> events;
    for (const ScheduleEvent& event : shellState().workspaceState().events) {
        if (event.date == today && events.size() < 4) events.append(event);
    }
    // A day without events would draw no event text and leave those glyphs unmade, so a made-up
    // event stands in. It lives in this local list and is never stored.
    if (events.isEmpty()) {
        ScheduleEvent sample;
        sample.title = QStringLiteral("日程 0123456789");
        sample.date = today;
        sample.time = QStringLiteral("08:59");
        events.append(sample);
    }
    ScheduleDayCell cell(false);
    cell.resize(160, 90);
    cell.setDay(now.date(), true, true, false, events, now);
    QImage image(cell.size(), QImage::Format_ARGB32_Premultiplied);
    cell.render(&image);
    // What stays made is in the font engines; the font files' pages the glyphs were read from
    // would stay resident for as long as nothing else released them.
    releaseFontFilePages();
}

// Nothing in this class starts the timer again: scanning by timer resumes with a newly constructed
// module.
void ScheduleModule::beforeDataRootSwitch() { m_scanTimer.stop(); }

void ScheduleModule::setViewMode(ScheduleViewMode mode) {
    if (m_viewMode != mode) {
        m_viewMode = mode;
        shellState().requestRebuild();
    }
}

void ScheduleModule::setSelectedDate(const QDate& date) {
    // An invalid date is ignored, so the calendar keeps the last valid day instead of losing its
    // place.
    if (date.isValid() && m_selectedDate != date) {
        m_selectedDate = date;
        shellState().requestRebuild();
    }
}

void ScheduleModule::setSearchText(const QString& text) {
    const QString trimmed = text.trimmed();
    // Compared after trimming: typing a space behind "abc" leaves the stored text equal and causes
    // no rebuild.
    if (m_searchText != trimmed) {
        m_searchText = trimmed;
        shellState().requestRebuild();
    }
}

void ScheduleModule::setCategoryFilter(const QString& filter) {
    if (m_categoryFilter != filter) {
        m_categoryFilter = filter;
        shellState().requestRebuild();
    }
}

ScheduleViewFilter ScheduleModule::viewFilter(const WorkspaceState& state) const {
    // Filled by position: category, search, completed events, task due items. The last two are
    // neighbouring switches, so a swap would go unnoticed by the compiler.
    return {m_categoryFilter, m_searchText, state.preferences.scheduleShowCompletedEvents,
            state.preferences.scheduleShowTaskDueItems};
}

// The reference points into m_visibleEvents. The next call may reorder or drop entries there, so
// use the listing before asking for another, or copy it.
const ScheduleListing& ScheduleModule::visibleEvents(const WorkspaceState& state, const ScheduleViewFilter& filter,
                                                     const QDateTime& now) {
    // Whole minutes since the epoch: seconds 60 to 119 all give 1, and 120 gives 2 and so a new
    // listing.
    const qint64 minute = now.toSecsSinceEpoch() / 60;
    const auto same = [&](const VisibleEvents& kept) {
        // The filter is compared field by field. A field added to ScheduleViewFilter has to be
        // added here too, or a listing made under its old value would be returned.
        return kept.visible.madeFrom(state.events, state.workspaces) && kept.minute == minute &&
               kept.filter.category == filter.category && kept.filter.search == filter.search &&
               kept.filter.showCompleted == filter.showCompleted && kept.filter.showTaskDueItems == filter.showTaskDueItems;
    };
    for (qsizetype i = 0; i < m_visibleEvents.size(); ++i) {
        if (same(m_visibleEvents.at(i))) {
            // The entry just used moves to the front, which leaves the one unused for longest at
            // the end, where it is dropped first.
            m_visibleEvents.move(i, 0);
            return m_visibleEvents.first().visible;
        }
    }
    constexpr qsizetype kKept = 2;  // the page's filter and the pane's "all"
    // Makes room before adding: with A and B kept in that order, a request for C drops B and
    // leaves C, A.
    if (m_visibleEvents.size() >= kKept) {
        m_visibleEvents.removeLast();
    }
    m_visibleEvents.prepend({filter, minute, ScheduleListing(state.events, state.workspaces, filter, now)});
    return m_visibleEvents.first().visible;
}

// ---- opening what an event points at -----------------------------------------------------------

void ScheduleModule::openLinkedTask(const ScheduleEvent& event) {
    DesktopShellState& shell = shellState();
    const WorkspaceState& state = shell.workspaceState();
    // A task due item carries its space, board and task ids. Only the board's existence is checked
    // here; the task id is passed on as it stands.
    if (const auto link = scheduleTaskDueEventLink(event)) {
        for (const TaskWorkspace& space : state.workspaces) {
            for (const TaskBoard& board : space.boards) {
                if (space.id == link->spaceId && board.id == link->boardId) {
                    shell.openTask(space.id, board.id, link->taskId);
                    return;
                }
            }
        }
        shell.showPlanMessage(shell.shellWidget(), QStringLiteral("当前任务所属看板不存在。"));
        return;
    }
    // An ordinary event names just a task, not its board, so every board has to be searched.
    openTaskWithId(event.linkedTaskId.trimmed());
}

// Ids are compared exactly, which is why the callers trim them first. The first match wins, and
// the return right after openTask means the loops do not touch the lists again once it has run.
void ScheduleModule::openTaskWithId(const QString& taskId) {
    DesktopShellState& shell = shellState();
    for (const TaskWorkspace& space : shell.workspaceState().workspaces) {
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                if (task.id == taskId) {
                    shell.openTask(space.id, board.id, task.id);
                    return;
                }
            }
        }
    }
    shell.showPlanMessage(shell.shellWidget(), QStringLiteral("关联任务不存在。"));
}

void ScheduleModule::openLinkedTaskFromReminder(const ScheduleEvent& event) {
    const QString taskId = event.linkedTaskId.trimmed();
    // Unlike openLinkedTask, a blank link ends quietly here, with no toast.
    if (!taskId.isEmpty()) {
        openTaskWithId(taskId);
    }
}

void ScheduleModule::openEventFromReminder(const ScheduleEvent& event) {
    DesktopShellState& shell = shellState();
    setSelectedDate(scheduleDateFromString(event.date).value_or(Clock::nowLocal().date()));
    // setSelectedDate asks for a rebuild only when the day changes; this request covers an event
    // on the day already selected. The route is set last, when the date is in place.
    shell.requestRebuild();
    shell.workspaceController().setRoute(WorkspaceRoute::schedule);
}

// False means the id is not a schedule one or the shell is not mounted; true means it was dealt
// with, even when the event no longer exists.
bool ScheduleModule::openNotification(const QString& id) {
    const QString eventId = scheduleEventIdFromNotificationId(id);
    if (eventId.isEmpty() || !shellState().isMounted()) {
        return false;
    }
    // Looked up now, so a notification click acts on the event as currently stored, while a card's
    // buttons act on the copy that was delivered.
    const auto event = storedEvent(shellState().workspaceState(), eventId);
    if (!event) {
        qDebug().noquote() << QStringLiteral("[system_notifications] notificationActivated missing event for id=") + id;
        return true;
    }
    if (!event->linkedTaskId.trimmed().isEmpty()) {
        openLinkedTaskFromReminder(*event);
    } else {
        openEventFromReminder(*event);
    }
    return true;
}

bool ScheduleModule::scheduleTask(QWidget* context, const QString& spaceId, const QString& boardId,
                                  const QString& taskId) {
    promptScheduleTask(shellState(), context, spaceId, boardId, taskId);
    // True says that the request was taken up; it tells nothing of what the user did in the
    // prompt.
    return true;
}

// ---- reminders -----------------------------------------------------------------------------------

void ScheduleModule::scanReminders() {
    DesktopShellState& shell = shellState();
    if (!shell.isMounted()) {
        return;
    }
    const WorkspaceState& state = shell.workspaceState();
    // The preference turns off the cards as well as the desktop notifications, as both start from
    // this scan.
    if (!state.preferences.desktopNotify) {
        qDebug().noquote() << QStringLiteral("[reminders] skipped: desktopNotify disabled");
        return;
    }
    const QDateTime now = Clock::nowLocal();
    QList<ScheduleEvent> due;
    for (const ScheduleEvent& event : dueScheduleReminders(state.events, now)) {
        // An event is marked as notified only once its delivery is settled. Until then it can
        // still count as due, and without this check a slow answer from the desktop would get it
        // delivered twice.
        if (!m_inFlight.contains(event.id)) {
            due.append(event);
        }
    }
    qDebug().noquote() << QStringLiteral("[reminders] scan total=%1 reminder=%2 due=%3 now=%4")
                              .arg(state.events.size())
                              .arg(scheduleEventsWithReminder(state.events))
                              .arg(due.size())
                              .arg(now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
    if (!due.isEmpty()) {
        deliver(due);
    }
}

void ScheduleModule::deliver(const QList<ScheduleEvent>& due) {
    // The whole batch is entered before the first handover, so events still waiting their turn are
    // protected from the next scan too.
    for (const ScheduleEvent& event : due) {
        m_inFlight.insert(event.id);
    }
    // Shared by the callbacks, which may run after deliver has returned. next is the index of the
    // event to hand over, and unshown gathers those the desktop did not show.
    struct Batch {
        QList<ScheduleEvent> events;
        qsizetype next = 0;
        QString instant;
        QList<ScheduleEvent> unshown;
    };
    auto batch = std::make_shared<Batch>();
    batch->events = due;
    // Taken once, so all events of the batch are marked with the same time however long the
    // answers take.
    batch->instant = formatIsoLocal(Clock::nowMicros());
    // The module may be destroyed while an answer is pending; each callback checks this pointer
    // before it touches a member.
    const QPointer<ScheduleModule> self(this);
    auto step = std::make_shared<std::function<void()>>();
    // Sequential: each notification is handed over once the one before it was answered.
    *step = [self, batch, step] {
        if (!self) {
            return;
        }
        // The batch is finished. With events A, B and C where the desktop shows all but B, A and C
        // are marked as their answers come; when next reaches 3, all three leave m_inFlight, and B
        // gets a card and is marked.
        if (batch->next >= batch->events.size()) {
            for (const ScheduleEvent& event : batch->events) {
                self->m_inFlight.remove(event.id);
            }
            // After an unmount there is no window to put cards on, so these events are left
            // unmarked.
            if (!batch->unshown.isEmpty() && self->shellState().isMounted()) {
                self->showCards(batch->unshown);
                for (const ScheduleEvent& event : batch->unshown) {
                    self->shellState().workspaceController().schedule().markEventReminderNotified(event.id,
                                                                                                  batch->instant);
                }
            }
            *step = nullptr;  // ends the cycle between the closure and itself
            return;
        }
        // The index moves on before the handover, so the step run by the answer takes the
        // following event. The copy is captured by the callback.
        const ScheduleEvent event = batch->events.at(batch->next++);
        const ScheduleReminderNotice notice = scheduleReminderNotice(event);
        showSystemReminderNotification({notice.id, notice.title, notice.body}, self,
                                        [self, batch, step, event](bool shown) {
                                            if (!self) {
                                                return;
                                            }
                                            if (shown) {
                                                // Marked at once and not at the end of the batch, so
                                                // a later event that is never answered does not undo
                                                // this one.
                                                self->shellState().workspaceController().schedule().markEventReminderNotified(
                                                    event.id, batch->instant);
                                            } else {
                                                batch->unshown.append(event);
                                            }
                                            (*step)();
                                        });
    };
    (*step)();
}

void ScheduleModule::showCards(const QList<ScheduleEvent>& events) {
    QWidget* host = shellState().shellWidget();
    if (!host) {
        return;
    }
    // The pointer is null the first time and again after the last card was closed, as the overlay
    // deletes itself then. Each new overlay needs its signals connected anew.
    if (!m_overlay) {
        m_overlay = new ReminderCardOverlay(host);
        connect(m_overlay, &ReminderCardOverlay::openEventRequested, this, &ScheduleModule::openEventFromReminder);
        connect(m_overlay, &ReminderCardOverlay::openTaskRequested, this, &ScheduleModule::openLinkedTaskFromReminder);
    }
    for (const ScheduleEvent& event : events) {
        // A link of spaces only counts as none, giving the plain schedule heading and no task
        // button.
        const bool linked = !event.linkedTaskId.trimmed().isEmpty();
        // The key's time part sets two deliveries of the same event apart. Both values go into one
        // arg call, so an id that happens to contain "%2" is not filled in by the second.
        m_overlay->addCard({QStringLiteral("reminder-%1-%2").arg(event.id, QString::number(Clock::uniqueMicros())), event.id,
                            linked ? QStringLiteral("任务提醒") : QStringLiteral("日程提醒"), event.title,
                            event.owner.trimmed(), formatScheduleReminderDateTime(event.reminderAt), linked, event});
    }
}

}  // namespace vantory
