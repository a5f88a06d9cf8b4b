/*
 * Builds the calendar page and turns what the user does on it into changes of the schedule state.
 * Chips, arrows, cells and the search field do not redraw the views themselves: they write the
 * mode, date or search text into ScheduleModule, or open a prompt, menu or popover. refresh() runs
 * the other way, reading module and workspace state and filling the view for the current mode. It
 * also stores the filtered listing in m_visible, which day lists are cut from, so a refresh has to
 * come before them. The header arrangement follows the page's width instead.
 */
#include "features/schedule/presentation/schedule_page.h"

#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/menu_rows.h"
#include "shell/kit/theme.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/schedule/presentation/schedule_prompts.h"
#include "features/schedule/presentation/schedule_views.h"
#include "features/schedule/actions/workspace_controller_schedule.h"

#include <QAction>
#include <QBoxLayout>
#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

namespace vantory {

namespace {

// The sign of `direction` picks the wording, so the callers pass -1 and 1. Without a default case
// the compiler can point out a mode added later; a value outside the four ends in an empty tip.
QString stepTip(ScheduleViewMode mode, int direction) {
    const bool back = direction < 0;
    switch (mode) {
    case ScheduleViewMode::year: return back ? QStringLiteral("上一年") : QStringLiteral("下一年");
    case ScheduleViewMode::month: return back ? QStringLiteral("上一月") : QStringLiteral("下一月");
    case ScheduleViewMode::week: return back ? QStringLiteral("上一周") : QStringLiteral("下一周");
    case ScheduleViewMode::day: return back ? QStringLiteral("上一日") : QStringLiteral("下一日");
    }
    return {};
}

}  // namespace

// Widgets are made and wired here without schedule data, which refresh() supplies. `shellState` is
// held by reference and must outlive the page.
SchedulePage::SchedulePage(DesktopShellState& shellState, QWidget* parent)
    : QWidget(parent), m_shellState(shellState) {
    setObjectName(QStringLiteral("schedulePage"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kPageEdge, themespacing::kSectionGap, themespacing::kPageEdge, themespacing::kCardPadding);
    column->setSpacing(themespacing::kBlockGap);

    // The chips get a widget of their own so that applyHeaderLayout() can move the whole row as
    // one item. The stretches on both sides keep them centred in it.
    m_chips = new QWidget(this);
    auto* chipRow = new QHBoxLayout(m_chips);
    chipRow->setContentsMargins(0, 0, 0, 0);
    chipRow->addStretch();
    // A QButtonGroup is exclusive by default, so refresh() checks one chip and the group unchecks
    // the previous one.
    m_modes = new QButtonGroup(this);
    const QList<QPair<ScheduleViewMode, QString>> modes = {{ScheduleViewMode::year, QStringLiteral("年")},
                                                           {ScheduleViewMode::month, QStringLiteral("月")},
                                                           {ScheduleViewMode::week, QStringLiteral("周")},
                                                           {ScheduleViewMode::day, QStringLiteral("日")}};
    for (const auto& [mode, text] : modes) {
        auto* chip = new QPushButton(text, m_chips);
        chip->setObjectName(QStringLiteral("scheduleModeChip"));
        chip->setCheckable(true);
        chip->setMinimumWidth(48);
        setKit(chip, kit::kOutlined);
        // The mode's integer value is the button id. The idClicked handler casts it back and
        // modeChip() looks chips up by it, so both rely on this mapping.
        m_modes->addButton(chip, int(mode));
        chipRow->addWidget(chip);
    }
    chipRow->addStretch();
    m_search = new QLineEdit(this);
    m_search->setObjectName(QStringLiteral("scheduleSearch"));
    m_search->setPlaceholderText(QStringLiteral("搜索日程"));
    addSearchFieldIcons(m_search, QStringLiteral("scheduleSearchClear"));
    // Starts out left to right because m_wide starts as true. If the two disagreed,
    // applyHeaderLayout() could return early and leave the wrong arrangement in place.
    m_header = new QBoxLayout(QBoxLayout::LeftToRight);
    m_header->setSpacing(themespacing::kControlGap);
    m_header->addWidget(m_chips, 1);
    m_header->addWidget(m_search);
    column->addLayout(m_header);

    auto* titleRow = new QHBoxLayout;
    auto* title = new QLabel(QStringLiteral("日历"), this);
    title->setFont(themeFont(TextStyle::titleLarge));
    m_range = new QLabel(this);
    m_range->setObjectName(QStringLiteral("scheduleRangeLabel"));
    m_range->setFont(themeFont(TextStyle::titleMedium));
    setTone(m_range, tone::kSecondary);
    m_previous = new QToolButton(this);
    m_previous->setObjectName(QStringLiteral("schedulePrevious"));
    m_previous->setIcon(materialIcon(QStringLiteral("chevron_left")));
    setKit(m_previous, kit::kIconButton);
    m_today = new QPushButton(QStringLiteral("今天"), this);
    m_today->setObjectName(QStringLiteral("scheduleToday"));
    setKit(m_today, kit::kOutlined);
    m_next = new QToolButton(this);
    m_next->setObjectName(QStringLiteral("scheduleNext"));
    m_next->setIcon(materialIcon(QStringLiteral("chevron_right")));
    setKit(m_next, kit::kIconButton);
    titleRow->addWidget(title);
    titleRow->addSpacing(themespacing::kControlGap);
    titleRow->addWidget(m_range);
    titleRow->addStretch();
    titleRow->addWidget(m_previous);
    titleRow->addWidget(m_today);
    titleRow->addWidget(m_next);
    column->addLayout(titleRow);

    // A schedule file the load could not take as it is: named, with the copy kept of it.
    m_unreadable = new QLabel(this);
    m_unreadable->setObjectName(QStringLiteral("scheduleUnreadableFiles"));
    m_unreadable->setProperty("tone", "danger");
    m_unreadable->setWordWrap(true);
    m_unreadable->setTextInteractionFlags(Qt::TextSelectableByMouse);
    // Stays hidden until refresh() finds entries in scheduleUnreadableFiles.
    m_unreadable->hide();
    column->addWidget(m_unreadable);

    m_stack = new QStackedWidget(this);
    m_year = new ScheduleYearView(m_stack);
    // 42 is six rows of seven days. A 31-day month that begins in the last column needs 6 + 31 =
    // 37 cells, more than the 35 of five rows.
    m_month = new ScheduleDayGrid(42, m_stack);
    m_week = new ScheduleDayGrid(7, m_stack);
    m_day = new ScheduleDayView(m_stack);
    // The casts give the braced list a single element type; with three different view classes in
    // it the loop would not compile.
    for (QWidget* view : {static_cast<QWidget*>(m_year), static_cast<QWidget*>(m_month), static_cast<QWidget*>(m_week),
                          static_cast<QWidget*>(m_day)}) {
        m_stack->addWidget(view);
    }
    column->addWidget(m_stack, 1);

    // The handlers below capture `module` by reference, so it has to live as long as the page.
    // Their connections use the page as context and end with it.
    ScheduleModule& module = ScheduleModule::of(shellState);
    // idClicked reports clicks, not setChecked(), so refresh() can check a chip without sending
    // the mode back to the module.
    connect(m_modes, &QButtonGroup::idClicked, this,
            [&module](int id) { module.setViewMode(static_cast<ScheduleViewMode>(id)); });
    // textChanged also fires when refresh() calls setText(). The comparison there keeps the two
    // from calling each other in circles.
    connect(m_search, &QLineEdit::textChanged, this, [&module](const QString& text) { module.setSearchText(text); });
    connect(m_previous, &QToolButton::clicked, this, [&module] {
        // The step depends on the view mode at the time of the click, so the same button moves by
        // a year, month, week or day.
        module.setSelectedDate(shiftScheduleSelectedDate(module.selectedDate(), module.viewMode(), -1));
    });
    connect(m_next, &QToolButton::clicked, this, [&module] {
        module.setSelectedDate(shiftScheduleSelectedDate(module.selectedDate(), module.viewMode(), 1));
    });
    connect(m_today, &QPushButton::clicked, this, [&module] { module.setSelectedDate(Clock::nowLocal().date()); });

    // Month and week are the same grid class with a different cell count, so they share one set of
    // handlers.
    for (ScheduleDayGrid* grid : {m_month, m_week}) {
        connect(grid, &ScheduleDayGrid::dayClicked, this, [&module](const QDate& date) { module.setSelectedDate(date); });
        connect(grid, &ScheduleDayGrid::dayListRequested, this, [this](const QDate& date, const QPoint& at) {
            // A day without items opens no list from the grids. The year view has no such check
            // and opens its list even when the day is empty.
            if (!dayItems(date).isEmpty()) {
                showDayList(date, at);
            }
        });
        connect(grid, &ScheduleDayGrid::dayDoubleClicked, this, [this, &module](const QDate& date) {
            // The day is selected first, so the page already stands on it when the quick add
            // opens.
            module.setSelectedDate(date);
            quickAddScheduleEventForDate(m_shellState, this, date);
        });
        connect(grid, &ScheduleDayGrid::dayContextMenuRequested, this, [this, &module](const QDate& date, const QPoint& at) {
            module.setSelectedDate(date);
            // The offset moves the menu's corner off the pointer: a click at (100, 200) opens it
            // at (108, 208).
            dayMenu(date)->popup(at + QPoint(8, 8));
        });
        connect(grid, &ScheduleDayGrid::eventClicked, this, &SchedulePage::showEventDetail);
        connect(grid, &ScheduleDayGrid::eventActivated, this, &SchedulePage::activate);
        connect(grid, &ScheduleDayGrid::eventContextMenuRequested, this, &SchedulePage::openEventMenu);
        connect(grid, &ScheduleDayGrid::eventDropped, this, &SchedulePage::dropEvent);
    }
    connect(m_year, &ScheduleYearView::dayClicked, this, [this, &module](const QDate& date) {
        module.setSelectedDate(date);
        // dayClicked carries a date and no position, so the list opens at the pointer.
        showDayList(date, QCursor::pos());
    });
    // The day view's signals carry no date. The handlers ask the module for the selected one when
    // they run, so they follow later changes of the selection.
    connect(m_day, &ScheduleDayView::createRequested, this,
            [this, &module] { promptCreateScheduleEvent(m_shellState, this, module.selectedDate()); });
    connect(m_day, &ScheduleDayView::freeContextMenuRequested, this,
            [this, &module](const QPoint& at) { dayMenu(module.selectedDate())->popup(at + QPoint(8, 8)); });
    connect(m_day, &ScheduleDayView::quickAddRequested, this,
            [this, &module] { quickAddScheduleEventForDate(m_shellState, this, module.selectedDate()); });
    connect(m_day, &ScheduleDayView::chipClicked, this, &SchedulePage::showEventDetail);
    connect(m_day, &ScheduleDayView::chipActivated, this, &SchedulePage::activate);
    connect(m_day, &ScheduleDayView::chipContextMenuRequested, this, &SchedulePage::openEventMenu);
    ScheduleTimeline* timeline = m_day->timeline();
    connect(timeline, &ScheduleTimeline::tileClicked, this, &SchedulePage::showEventDetail);
    connect(timeline, &ScheduleTimeline::tileActivated, this, &SchedulePage::activate);
    connect(timeline, &ScheduleTimeline::tileContextMenuRequested, this, &SchedulePage::openEventMenu);
    // The double-clicked slot goes along as a minute range, unlike createRequested above, which
    // passes the date alone.
    connect(timeline, &ScheduleTimeline::slotDoubleClicked, this, [this, &module](const MinuteRange& slot) {
        promptCreateScheduleEvent(m_shellState, this, module.selectedDate(), slot);
    });
    // Equal minimum and maximum fix the field at 240 px in both header arrangements.
    m_search->setMinimumWidth(240);
    m_search->setMaximumWidth(240);
    // A child widget that has not been laid out has Qt's small default width, well under 980, so
    // the header is stacked here and goes back to one row at the first resize that is wide enough.
    applyHeaderLayout();
}

// Gives null when the group has no button with that id; the constructor adds one for each of the
// four modes.
QPushButton* SchedulePage::modeChip(ScheduleViewMode mode) const {
    return qobject_cast<QPushButton*>(m_modes->button(int(mode)));
}

QWidget* SchedulePage::currentView() const { return m_stack->currentWidget(); }

// Redraws the page from module and workspace state. `now` is read once and handed on, so the date
// marked as today and the time-dependent states agree even when midnight passes during the call.
void SchedulePage::refresh(const WorkspaceState& state) {
    ScheduleModule& module = ScheduleModule::of(m_shellState);
    const QDateTime now = Clock::nowLocal();
    const QDate today = now.date();
    const QDate selected = module.selectedDate();
    const ScheduleViewMode mode = module.viewMode();
    // Kept as a member because clicks that come after this call read it through dayItems().
    m_visible = module.visibleEvents(state, module.viewFilter(state), now);

    const QStringList& unreadable = state.scheduleUnreadableFiles;
    m_unreadable->setText(unreadable.isEmpty() ? QString()
                                               : QStringLiteral("读取失败：") + unreadable.join(QLatin1Char('\n')));
    m_unreadable->setVisible(!unreadable.isEmpty());
    modeChip(mode)->setChecked(true);
    m_range->setText(scheduleRangeLabel(selected, mode));
    m_previous->setToolTip(stepTip(mode, -1));
    m_next->setToolTip(stepTip(mode, 1));
    // Writing the field moves its cursor, so it happens only when the texts really differ.
    // Trimming the field's side lets a space at the end survive while typing: "abc " against a
    // stored "abc" changes nothing.
    if (m_search->text().trimmed() != module.searchText()) {
        m_search->setText(module.searchText());
    }
    // Just the view of the current mode is filled, and it is filled before it is shown. The others
    // keep their last content until their mode comes up again.
    switch (mode) {
    case ScheduleViewMode::year:
        m_year->setYear(selected.year(), today, m_visible);
        m_stack->setCurrentWidget(m_year);
        break;
    case ScheduleViewMode::month:
        // The selected month's number goes along with the days because the cells can reach into
        // neighbouring months. The week passes 0 instead, which is no month's number.
        m_month->setDays(scheduleCalendarDays(selected), selected, today, selected.month(), m_visible, now);
        m_stack->setCurrentWidget(m_month);
        break;
    case ScheduleViewMode::week:
        m_week->setDays(scheduleWeekDays(selected), selected, today, 0, m_visible, now);
        m_stack->setCurrentWidget(m_week);
        break;
    case ScheduleViewMode::day:
        m_day->setDay(selected, today, now, m_visible.forDate(selected));
        m_stack->setCurrentWidget(m_day);
        break;
    }
}

void SchedulePage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    applyHeaderLayout();
}

// Switches the header between one row and two: 980 px is wide, 979 px is stacked. Runs on each
// resize but returns at once unless that limit was crossed.
void SchedulePage::applyHeaderLayout() {
    const bool wide = width() >= kWideHeaderWidth;
    if (wide == m_wide) {
        return;
    }
    m_wide = wide;
    // Both items leave the layout first because their order changes along with the direction:
    // chips come first in a row, the search field first in a stack. removeWidget() does not delete
    // them or change their parent.
    m_header->removeWidget(m_search);
    m_header->removeWidget(m_chips);
    m_header->setDirection(wide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom);
    if (wide) {
        m_header->addWidget(m_chips, 1);
        m_header->addWidget(m_search);
    } else {
        m_header->addWidget(m_search);
        // No stretch factor here: in a vertical box it would claim height, not width.
        m_header->addWidget(m_chips);
    }
}

// Reads the listing of the last refresh, so the filters and search in force then apply to day
// lists too.
QList<ScheduleEvent> SchedulePage::dayItems(const QDate& date) const { return m_visible.forDate(date); }

// An entry chosen in the list opens its detail at the list's own position, which is why
// `globalPos` is captured by value.
void SchedulePage::showDayList(const QDate& date, const QPoint& globalPos) {
    auto* list = new ScheduleDayList(date, dayItems(date), Clock::nowLocal(), this);
    connect(list, &ScheduleDayList::itemActivated, this,
            [this, globalPos](const ScheduleEvent& item) { showEventDetail(item, globalPos); });
    showSchedulePopover(list, globalPos);
}

// Completion is worked out when the popover opens, against the clock at that moment, not taken
// from the last refresh.
void SchedulePage::showEventDetail(const ScheduleEvent& event, const QPoint& globalPos) {
    if (isScheduleTaskDueEvent(event)) {
        ScheduleModule::of(m_shellState).openLinkedTask(event);  // a due date opens its task, not a popover
        return;
    }
    auto* detail = new ScheduleEventDetail(event, scheduleEventIsCompleted(event, Clock::nowLocal()), this);
    connect(detail, &ScheduleEventDetail::openTaskRequested, this,
            [this](const ScheduleEvent& e) { ScheduleModule::of(m_shellState).openLinkedTask(e); });
    showSchedulePopover(detail, globalPos);
}

// The stronger gesture: an ordinary event goes straight to the edit prompt, skipping the popover,
// while a due item again leads to its task.
void SchedulePage::activate(const ScheduleEvent& event) {
    if (isScheduleTaskDueEvent(event)) {
        ScheduleModule::of(m_shellState).openLinkedTask(event);
    } else {
        promptEditScheduleEvent(m_shellState, this, event);
    }
}

// The menu deletes itself on close, so a caller has to show it and must not keep the pointer
// afterwards. Its handlers hold copies of the event or its id, since `event` may be gone by the
// time an entry is chosen.
QMenu* SchedulePage::eventMenu(const ScheduleEvent& event) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scheduleEventMenu"));
    setMenuRowHeight(menu, 48);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    WorkspaceController& controller = m_shellState.workspaceController();
    const bool completed = scheduleEventIsCompleted(event, Clock::nowLocal());
    const QString id = event.id;
    // Three cases: an open event can be marked done, a done one can be unmarked, and one that
    // counts as completed without a done mark gets neither entry, just edit and delete.
    if (!completed) {
        connect(menu->addAction(QStringLiteral("标记为已完成")), &QAction::triggered, this,
                [&controller, id] { controller.schedule().toggleEventDone(true, id); });
    } else if (event.done) {
        // Only a done mark can be taken back; an event past its end stays completed.
        connect(menu->addAction(QStringLiteral("标记为未完成")), &QAction::triggered, this,
                [&controller, id] { controller.schedule().toggleEventDone(false, id); });
    }
    connect(menu->addAction(QStringLiteral("编辑日程")), &QAction::triggered, this,
            [this, event] { promptEditScheduleEvent(m_shellState, this, event); });
    connect(menu->addAction(QStringLiteral("删除日程")), &QAction::triggered, this,
            [this, event] { confirmDeleteScheduleEvent(m_shellState, this, event); });
    return menu;
}

// The date is captured by value, so the entry creates on the day the menu was opened for even if
// the selection moves meanwhile. As with eventMenu(), closing deletes the menu.
QMenu* SchedulePage::dayMenu(const QDate& date) {
    auto* menu = new QMenu(this);
    menu->setObjectName(QStringLiteral("scheduleDayMenu"));
    setMenuRowHeight(menu, 48);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    connect(menu->addAction(QStringLiteral("新建日程")), &QAction::triggered, this,
            [this, date] { quickAddScheduleEventForDate(m_shellState, this, date); });
    return menu;
}

void SchedulePage::openEventMenu(const ScheduleEvent& event, const QPoint& globalPos) {
    if (isScheduleTaskDueEvent(event)) {
        return;  // due items belong to their task
    }
    // The event's day becomes the selected one before its menu appears. A date that cannot be
    // parsed leaves the selection alone, and the menu still opens.
    if (const auto date = scheduleDateFromString(event.date)) {
        ScheduleModule::of(m_shellState).setSelectedDate(*date);
    }
    eventMenu(event)->popup(globalPos + QPoint(8, 8));
}

// The target day is selected in either case. Dropping an event back on its own day therefore only
// selects it, without writing to the workspace.
void SchedulePage::dropEvent(const QString& eventId, const QDate& from, const QDate& to) {
    ScheduleModule::of(m_shellState).setSelectedDate(to);
    if (from != to) {
        m_shellState.workspaceController().schedule().moveEventToDate(formatScheduleDate(to), eventId);
    }
}

}  // namespace vantory
