/*
 * Builds the event editor dialog and the prompts that open it to create an event, change one or
 * put a board task on the calendar, plus the prompt that deletes one. Each editing prompt fills a
 * ScheduleEditorSeed, hands it to a ScheduleEventEditor and passes it to openEditor, which calls
 * back with input() once the dialog is accepted. The callback adds what the dialog does not show,
 * calls the schedule part of the workspace controller and moves the calendar to the event's start
 * day. Callbacks run after the prompt has returned, so they hold guarded pointers and copies, not
 * references.
 */
#include "features/schedule/presentation/schedule_prompts.h"

#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/date_time_pickers.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/wheel_guard.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "shell/kit/tone_button.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/schedule/actions/workspace_controller_schedule.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

// These two dates bound what the pickers offer. They do not check the seed, so an event stored
// outside the range still opens with its own date.
const QDate kFirstDate(2020, 1, 1);
const QDate kLastDate(2100, 12, 31);

// The label goes down to the minute, so seconds in a stored reminder are not visible here. No
// value reads as 不提醒.
QString reminderButtonText(const std::optional<QDateTime>& at) {
    return at ? QStringLiteral("提醒：") + at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("提醒：不提醒");
}

// Minutes count from the start of the date: 570 gives 09:30 that day. A slot may end at 1440,
// which QTime cannot hold as 24:00, so 1440 and above become 00:00 of the next day. Larger values
// are not carried further: 1470 also gives 00:00, not 00:30.
QDateTime atMinutes(const QDate& date, int minutes) {
    return minutes >= 1440 ? QDateTime(date.addDays(1), QTime(0, 0)) : QDateTime(date, QTime(minutes / 60, minutes % 60));
}

// Serves both the button labels and the time fields that input() returns, so a change of format
// here also changes what is handed to the controller.
QString timeText(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

DatePickerRequest pickerRequest(const QString& title, const QDate& initial) {
    return {.title = title, .initial = initial, .first = kFirstDate, .last = kLastDate,
            .objectName = QStringLiteral("scheduleDatePicker")};
}

// Shows the editor and calls done with its input when it is accepted; a cancelled dialog calls
// nothing. The guarded pointer drops the result if the context widget was destroyed while the
// dialog was open. The input is read inside the callback, so the editor must still exist at that
// point.
template <typename Done>
void openEditor(QWidget* context, ScheduleEventEditor* editor, Done done) {
    const QPointer<QWidget> owner(context);
    dialogService().showDialog(editor, [editor, owner, done](int result) {
        if (result == QDialog::Accepted && owner) {
            done(editor->input());
        }
    });
}

}  // namespace

// A button that shows a date and time and opens a picker on click. Picking does not change the
// button itself: it emits picked, and the owner answers with setValue. That way the editor can
// adjust its own start and end first and stay the one place that holds them.
ScheduleDateTimeButton::ScheduleDateTimeButton(const QString& label, const QDateTime& value, QWidget* parent)
    : QPushButton(parent), m_label(label), m_value(value) {
    setKit(this, kit::kOutlined);
    setIcon(materialIcon(QStringLiteral("schedule"), QColor(themecolor::kIcon)));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAutoDefault(false);
    setStyleSheet(QStringLiteral("text-align: left;"));
    relabel();
    connect(this, &QPushButton::clicked, this, [this] {
        // The picker answers later, so the guarded pointer covers a button destroyed in the
        // meantime. An empty answer means nothing was picked and leaves the value alone.
        const QPointer<ScheduleDateTimeButton> self(this);
        showDateTimePicker(this, pickerRequest(m_label, m_value.date()), m_value.time(), m_allDay,
                           [self](const std::optional<QDateTime>& picked) {
                               if (self && picked) {
                                   emit self->picked(*picked);
                               }
                           });
    });
}

void ScheduleDateTimeButton::setValue(const QDateTime& value) {
    m_value = value;
    relabel();
}

// Changes only the label and the mode passed to the next picker. The time stays in m_value, so
// switching all-day on and off again brings back the same hours.
void ScheduleDateTimeButton::setAllDay(bool allDay) {
    m_allDay = allDay;
    relabel();
}

void ScheduleDateTimeButton::relabel() {
    QString text = m_label + QStringLiteral("：") + formatScheduleDate(m_value.date());
    if (!m_allDay) {
        text += QLatin1Char(' ') + timeText(m_value.time());
    }
    setText(text);
}

// Builds the form from the seed, then connects it. The order matters: the seeded values are set
// before the handlers are connected, and the state that depends on them is applied by hand at the
// end. A null parent gives a dialog without an owner window.
ScheduleEventEditor::ScheduleEventEditor(QWidget* parent, const QString& heading, const QString& confirmLabel,
                                         const QStringList& categories, const ScheduleEditorSeed& seed)
    : QDialog(parent ? parent->window() : nullptr), m_start(seed.start), m_end(seed.end) {
    setObjectName(QStringLiteral("scheduleEventEditor"));
    setWindowTitle(heading);
    setMinimumWidth(460);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(themespacing::inset(themespacing::kDialogPadding, themespacing::kPageEdge));
    outer->setSpacing(themespacing::kBlockGap);
    addPromptHeading(outer, heading, this);

    // The fields scroll when the window is too low for them; the buttons stay in view.
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, themespacing::kLabelGap, 0);
    column->setSpacing(themespacing::kBlockGap);
    scroll->setWidget(content);
    outer->addWidget(scroll, 1);
    WheelGuard::install(content);

    auto* form = new QFormLayout;
    form->setSpacing(themespacing::kControlGap);
    auto* titleBox = new QVBoxLayout;
    titleBox->setSpacing(themespacing::kTextLineGap);
    m_title = new QLineEdit(seed.title, content);
    m_title->setObjectName(QStringLiteral("scheduleTitleField"));
    titleBox->addWidget(m_title);
    m_error = new QLabel(content);
    m_error->setObjectName(QStringLiteral("scheduleEditorError"));
    setTone(m_error, tone::kDanger);
    m_error->hide();
    titleBox->addWidget(m_error);
    form->addRow(QStringLiteral("标题"), titleBox);

    m_type = new QComboBox(content);
    m_type->setObjectName(QStringLiteral("scheduleTypeBox"));
    QStringList names;
    for (const QString& entry : categories) {
        names.append(scheduleCategoryEntryName(entry));
    }
    // With no categories the box still needs something to choose from, so the three built-in types
    // stand in.
    if (names.isEmpty()) {
        names = {QStringLiteral("待办"), QStringLiteral("重要"), QStringLiteral("紧急")};
    }
    // The seed's type is normalised before the lookup, so it is compared in the same form as it is
    // added. A blank type adds no entry of its own.
    const QString seedType = normalizeScheduleEventType(seed.type);
    if (!seed.type.trimmed().isEmpty() && !names.contains(seedType)) {
        names.append(seedType);  // a category deleted since: keep it rather than retype the event
    }
    for (const QString& name : names) {
        m_type->addItem(scheduleTypeLabel(name), name);
    }
    // indexOf gives -1 for a type that is not listed, and the max turns that into the first entry
    // instead of an empty selection. With two categories and a seed type that matches neither, the
    // type was appended above and index 2 is selected.
    m_type->setCurrentIndex(std::max(0, int(names.indexOf(seedType))));
    form->addRow(QStringLiteral("类型"), m_type);

    m_repeat = new QComboBox(content);
    m_repeat->setObjectName(QStringLiteral("scheduleRepeatBox"));
    m_repeat->addItem(QStringLiteral("不重复"), QStringLiteral("none"));
    m_repeat->addItem(QStringLiteral("每天"), QStringLiteral("daily"));
    m_repeat->addItem(QStringLiteral("每周"), QStringLiteral("weekly"));
    // A repeat value that is not in the list gives -1 from findData and falls back to index 0,
    // 不重复. The item data, not the label, is what input() returns.
    m_repeat->setCurrentIndex(std::max(0, m_repeat->findData(normalizeScheduleEventRepeat(seed.repeat))));
    form->addRow(QStringLiteral("重复"), m_repeat);
    column->addLayout(form);

    m_startButton = new ScheduleDateTimeButton(QStringLiteral("开始"), m_start, content);
    m_startButton->setObjectName(QStringLiteral("scheduleStartButton"));
    m_endButton = new ScheduleDateTimeButton(QStringLiteral("结束"), m_end, content);
    m_endButton->setObjectName(QStringLiteral("scheduleEndButton"));
    column->addWidget(m_startButton);
    column->addWidget(m_endButton);

    // Adds a checkbox with an explanatory line below it to the column and returns the checkbox.
    // The column order is the order of the calls.
    const auto switchRow = [&](const QString& label, const QString& subtitle, const QString& name, bool on) {
        auto* box = new QCheckBox(label, content);
        box->setObjectName(name);
        box->setChecked(on);
        auto* hint = promptText(subtitle, content);
        setTone(hint, tone::kMuted);
        hint->setContentsMargins(themespacing::kDialogPadding, 0, 0, 0);
        column->addWidget(box);
        column->addWidget(hint);
        return box;
    };
    m_allDay = switchRow(QStringLiteral("全天"), QStringLiteral("隐藏具体时间，让这条日程作为全天事项显示。"),
                         QStringLiteral("scheduleAllDay"), seed.allDay);
    m_autoComplete = switchRow(QStringLiteral("到截止时间自动完成"),
                               QStringLiteral("超过结束时间后，日程会自动按已完成处理并显示划掉。"),
                               QStringLiteral("scheduleAutoComplete"), seed.autoComplete);

    auto* reminderRow = new QHBoxLayout;
    m_reminderButton = new QPushButton(content);
    m_reminderButton->setObjectName(QStringLiteral("scheduleReminderButton"));
    m_reminderButton->setIcon(materialIcon(QStringLiteral("notifications"), QColor(themecolor::kIcon)));
    m_reminderButton->setAutoDefault(false);
    setKit(m_reminderButton, kit::kOutlined);
    m_clearReminder = new QToolButton(content);
    m_clearReminder->setObjectName(QStringLiteral("scheduleClearReminder"));
    m_clearReminder->setIcon(materialIcon(QStringLiteral("close"), QColor(themecolor::kIcon)));
    m_clearReminder->setToolTip(QStringLiteral("清除提醒"));
    m_clearReminder->setAccessibleName(QStringLiteral("清除提醒"));
    m_clearReminder->setAutoRaise(true);
    setKit(m_clearReminder, kit::kIconButton);
    reminderRow->addWidget(m_reminderButton);
    reminderRow->addWidget(m_clearReminder);
    reminderRow->addStretch();
    column->addLayout(reminderRow);
    auto* note = promptText(QStringLiteral("提醒只作用于真实日程事件；任务截止项本身不会直接提醒。"), content);
    setTone(note, tone::kMuted);
    column->addWidget(note);

    m_description = new QPlainTextEdit(seed.description, content);
    m_description->setObjectName(QStringLiteral("scheduleDescription"));
    m_description->setPlaceholderText(QStringLiteral("说明"));
    const int lineHeight = m_description->fontMetrics().lineSpacing();
    // Room for three to five lines plus 12 pixels: a line spacing of 16 gives a height between 60
    // and 92. Longer text scrolls inside the field.
    m_description->setMinimumHeight(lineHeight * 3 + 12);
    m_description->setMaximumHeight(lineHeight * 5 + 12);
    column->addWidget(m_description);
    column->addStretch();

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    auto* confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(QStringLiteral("promptConfirm"));
    // Enter in a field confirms; Enter on a focused button works that button (the filter below).
    cancel->setAutoDefault(false);
    confirm->setDefault(true);
    // The three buttons in the form are created further up and must exist before this loop. The
    // list uses the common base class because m_clearReminder is a QToolButton and the others are
    // QPushButtons.
    for (QAbstractButton* button : std::initializer_list<QAbstractButton*>{
             cancel, confirm, m_startButton, m_endButton, m_reminderButton, m_clearReminder}) {
        button->installEventFilter(this);
    }
    setKit(cancel, kit::kOutlined);
    setTone(confirm, tone::kPrimary);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    outer->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    // Goes through the overridden accept(), so a click and Enter in a field both meet the title
    // check.
    connect(confirm, &QPushButton::clicked, this, &ScheduleEventEditor::accept);

    // The stored text is kept beside the parsed time so that input() can return it unchanged.
    // m_reminder is set directly, not through setReminder(), which would mark it as touched by the
    // user. Text that does not parse leaves the reminder empty.
    m_storedReminder = seed.reminderAt.trimmed();
    if (const auto stored = reminderMicros(m_storedReminder)) {
        m_reminder = localDateTimeFromMicros(*stored);
    }
    showReminder();
    // Measured after the form is filled, or the size hint would miss its fields. A form 300 pixels
    // high asks for 300; one 600 high asks for 420 and scrolls.
    scroll->setMinimumHeight(std::min(content->sizeHint().height(), 420));

    // The error goes away once the title has a visible character; typing spaces alone leaves it
    // up, matching the check in accept().
    connect(m_title, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (!text.trimmed().isEmpty()) {
            m_error->hide();
        }
    });
    connect(m_startButton, &ScheduleDateTimeButton::picked, this, &ScheduleEventEditor::setStart);
    connect(m_endButton, &ScheduleDateTimeButton::picked, this, &ScheduleEventEditor::setEnd);
    connect(m_allDay, &QCheckBox::toggled, this, [this](bool allDay) {
        m_startButton->setAllDay(allDay);
        m_endButton->setAllDay(allDay);
    });
    connect(m_reminderButton, &QPushButton::clicked, this, [this] {
        // A new reminder starts at the event's start.
        const QDateTime from = m_reminder.value_or(m_start);
        const QPointer<ScheduleEventEditor> self(this);
        showDateTimePicker(this, pickerRequest(QStringLiteral("提醒"), from.date()), from.time(), false,
                           [self](const std::optional<QDateTime>& picked) {
                               if (self && picked) {
                                   self->setReminder(picked);
                               }
                           });
    });
    // Clearing counts as a change by the user, just like picking a new time.
    connect(m_clearReminder, &QToolButton::clicked, this, [this] { setReminder(std::nullopt); });
    // The checkbox got its state before its toggled signal was connected, so the buttons have to
    // be told here. Without these two calls an all-day event would open with times on its buttons.
    m_startButton->setAllDay(seed.allDay);
    m_endButton->setAllDay(seed.allDay);
    m_title->setFocus();
}

// Moving the start from 09:00 to 14:00 with an end at 10:00 puts the end at 15:00; an end equal to
// the new start stays. The hour is added to the full date and time, so a start at 23:30 gives an
// end at 00:30 the next day. Going through setEnd() keeps the button's label in step.
void ScheduleEventEditor::setStart(const QDateTime& start) {
    m_start = start;
    m_startButton->setValue(start);
    // An end before the new start moves to an hour after it.
    if (m_end < m_start) {
        setEnd(m_start.addSecs(3600));
    }
}

void ScheduleEventEditor::setEnd(const QDateTime& end) {
    m_end = end;
    m_endButton->setValue(end);
}

// For changes made by the user. The flag tells input() to write the new time instead of the stored
// text.
void ScheduleEventEditor::setReminder(const std::optional<QDateTime>& at) {
    m_reminderTouched = true;
    m_reminder = at;
    showReminder();
}

void ScheduleEventEditor::showReminder() {
    m_clearReminder->setVisible(m_reminder.has_value());
    m_reminderButton->setText(reminderButtonText(m_reminder));
}

// Reads the fields into the controller's input without checking them; accept() has already refused
// a blank title. Owner, done state and linked task are not fields of the dialog, so the callers
// fill them in.
ScheduleEventInput ScheduleEventEditor::input() const {
    ScheduleEventInput in;
    in.title = m_title->text().trimmed();
    in.type = m_type->currentData().toString();
    in.repeat = m_repeat->currentData().toString();
    in.allDay = m_allDay->isChecked();
    in.autoCompleteWhenPastEnd = m_autoComplete->isChecked();
    in.date = formatScheduleDate(m_start.date());
    in.endDate = formatScheduleDate(m_end.date());
    // All-day events carry empty times, although m_start and m_end still hold hours.
    in.time = in.allDay ? QString() : timeText(m_start.time());
    in.endTime = in.allDay ? QString() : timeText(m_end.time());
    // Three cases: no reminder gives empty text, an untouched one goes back exactly as stored, and
    // a changed one is written anew. Without the middle case, saving an unrelated edit would
    // rewrite the reminder and lose any seconds in it.
    if (!m_reminder) {
        in.reminderAt.clear();
    } else if (!m_reminderTouched) {
        in.reminderAt = m_storedReminder;
    } else {
        // The picked time counts to the minute, so seconds and milliseconds are literal zeros:
        // 09:15 on 4 March 2030 becomes 2030-03-04T09:15:00.000.
        in.reminderAt = m_reminder->toString(QStringLiteral("yyyy-MM-ddTHH:mm:00.000"));
    }
    in.description = m_description->toPlainText().trimmed();
    return in;
}

bool ScheduleEventEditor::eventFilter(QObject* watched, QEvent* event) {
    // Passed on, Enter on a focused button would reach the default button and save.
    if (auto* button = qobject_cast<QAbstractButton*>(watched); button && event->type() == QEvent::KeyPress) {
        // A handled key stops here. All other events, and keys clickOnEnter does not take,
        // continue to the dialog.
        if (clickOnEnter(button, static_cast<QKeyEvent*>(event))) {
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// A title of spaces counts as empty. Returning before QDialog::accept() keeps the dialog open with
// its input, and openEditor's callback does not run.
void ScheduleEventEditor::accept() {
    if (m_title->text().trimmed().isEmpty()) {
        m_error->setText(QStringLiteral("请输入标题。"));
        m_error->show();
        m_title->setFocus();
        return;
    }
    QDialog::accept();
}

// Picks the time a quick add suggests: the first gap that scheduleFreeSlots returns for the day.
// Task due entries are left out first, so a deadline does not block any time. A day without gaps
// gets 540 to 600, 09:00 to 10:00, even though something is already there.
MinuteRange quickAddSlot(const QList<ScheduleEvent>& dayEvents) {
    QList<ScheduleEvent> own;
    for (const ScheduleEvent& event : dayEvents) {
        if (!isScheduleTaskDueEvent(event)) {
            own.append(event);
        }
    }
    const QList<MinuteRange> gaps = scheduleFreeSlots(own);
    return gaps.isEmpty() ? MinuteRange{540, 600} : gaps.first();
}

namespace {

// A new event's type: 待办 where the user still has that category, else the first one. The
// editor offers a type it is seeded with even when no category has it.
QString defaultEventType(const QStringList& categories) {
    // The whole list is searched first, so 待办 wins wherever it stands. Entries are compared by
    // their name part, not by the whole entry.
    for (const QString& entry : categories) {
        if (scheduleCategoryEntryName(entry) == u"待办") {
            return QStringLiteral("待办");
        }
    }
    // An empty list has no first entry, so value() supplies 待办 instead.
    return scheduleCategoryEntryName(categories.value(0, QStringLiteral("待办")));
}

}  // namespace

// Opens the editor on a given day and slot; a slot ending at 1440 shows an end at 00:00 of the
// next day. The slot is a suggestion and the user may change it before confirming.
void promptCreateScheduleEvent(DesktopShellState& shell, QWidget* context, const QDate& date, MinuteRange slot) {
    const WorkspaceState& state = shell.workspaceState();
    ScheduleEditorSeed seed;
    seed.type = defaultEventType(state.scheduleCategories);
    seed.start = atMinutes(date, slot.start);
    seed.end = atMinutes(date, slot.end);
    auto* editor = new ScheduleEventEditor(context, QStringLiteral("新建日程"), QStringLiteral("创建"),
                                           state.scheduleCategories, seed);
    const QPointer<DesktopShellState> owner(&shell);
    openEditor(context, editor, [owner](const ScheduleEventInput& in) {
        if (!owner) {
            return;
        }
        owner->workspaceController().schedule().createEvent(in);
        // The day comes from the confirmed input, which may differ from the day the dialog opened
        // on. A date that does not parse leaves the selection as it is.
        if (const auto date = scheduleDateFromString(in.date)) {
            ScheduleModule::of(*owner).setSelectedDate(*date);
        }
    });
}

void quickAddScheduleEventForDate(DesktopShellState& shell, QWidget* context, const QDate& date) {
    // The day as the calendar lists it: an event hidden by the search, the category or the
    // completion switch leaves its time free.
    const WorkspaceState& state = shell.workspaceState();
    // This is a copy, so switching off due items here leaves the calendar's own filter unchanged.
    ScheduleViewFilter filter = ScheduleModule::of(shell).viewFilter(state);
    filter.showTaskDueItems = false;
    const ScheduleListing listed(state.events, state.workspaces, filter, Clock::nowLocal());
    promptCreateScheduleEvent(shell, context, date, quickAddSlot(listed.forDate(date)));
}

void promptEditScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event) {
    const WorkspaceState& state = shell.workspaceState();
    // A start date that does not parse falls back to the day selected in the calendar, and such an
    // end date falls back to the start, so the editor opens with valid dates.
    const QDate start = scheduleDateFromString(event.date).value_or(ScheduleModule::of(shell).selectedDate());
    const QDate end = scheduleDateFromString(event.endDate).value_or(start);
    ScheduleEditorSeed seed;
    seed.title = event.title;
    seed.type = event.type;
    seed.repeat = event.repeat;
    seed.allDay = event.allDay;
    seed.autoComplete = event.autoCompleteWhenPastEnd;
    seed.reminderAt = event.reminderAt;
    seed.description = event.description;
    // An all-day event stores no times; they read as empty ones do (09:00 to 10:00), so unticking
    // 全天 offers working hours, not midnight.
    seed.start = atMinutes(start, scheduleEventStartMinutes(event));
    // A blank end time means an hour after the start: 09:30 is 570, so the end is 630, or 10:30. A
    // start at 23:30 gives 1470, which atMinutes turns into 00:00 of the next day.
    const int endMinutes = event.endTime.trimmed().isEmpty() ? scheduleEventStartMinutes(event) + 60
                                                             : scheduleMinutesFromTime(event.endTime);
    seed.end = atMinutes(end, endMinutes);
    auto* editor = new ScheduleEventEditor(context, QStringLiteral("编辑日程"), QStringLiteral("保存"),
                                           state.scheduleCategories, seed);
    const QPointer<DesktopShellState> owner(&shell);
    // The event is captured by value, because the reference may no longer be valid when the dialog
    // closes.
    openEditor(context, editor, [owner, event](ScheduleEventInput in) {
        if (!owner) {
            return;
        }
        // The editor neither shows nor returns these two, so they are carried over from the event;
        // otherwise the update would receive them at their defaults.
        in.owner = event.owner;
        in.done = event.done;
        // The calendar goes to the day the event now starts on, as after a create.
        if (const auto date = scheduleDateFromString(in.date)) {
            ScheduleModule::of(*owner).setSelectedDate(*date);
        }
        owner->workspaceController().schedule().updateEvent(event.id, in);
    });
}

void confirmDeleteScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event) {
    const QPointer<DesktopShellState> owner(&shell);
    // The id is copied for the answer that comes later; the title is needed just for the question.
    const QString id = event.id;
    showConfirmationPrompt(context, QStringLiteral("deleteScheduleEventDialog"), QStringLiteral("删除日程"),
                           QStringLiteral("确认从本地日程中删除“%1”吗？").arg(event.title), QStringLiteral("删除"),
                           [owner, id](bool confirmed) {
                               if (confirmed && owner) {
                                   owner->workspaceController().schedule().deleteEvent(id);
                               }
                           });
}

void promptScheduleTask(DesktopShellState& shell, QWidget* context, const QString& spaceId, const QString& boardId,
                        const QString& taskId) {
    const WorkspaceState& state = shell.workspaceState();
    const TaskWorkspace* space = nullptr;
    const TaskBoard* board = nullptr;
    // The board is looked up inside the matching space only, so a board with the same id in
    // another space is not taken. The pointers refer into the workspace state and are used before
    // the dialog is shown, not in its callback.
    for (const TaskWorkspace& candidate : state.workspaces) {
        if (candidate.id == spaceId) {
            space = &candidate;
            for (const TaskBoard& b : candidate.boards) {
                if (b.id == boardId) {
                    board = &b;
                }
            }
        }
    }
    const TaskItem* task = nullptr;
    if (board) {
        for (const TaskItem& candidate : board->tasks) {
            if (candidate.id == taskId) {
                task = &candidate;
            }
        }
    }
    // If the space, board or task can no longer be found, the user gets a message and no editor
    // opens.
    if (!space || !board || !task) {
        shell.showPlanMessage(context, QStringLiteral("当前任务所属看板不存在。"));
        return;
    }
    // The due day as the boards read it (a day past the month's end rolls over; a time is no due date).
    const QDate date = parseTaskDueDate(task->due).value_or(Clock::nowLocal().date());
    ScheduleEditorSeed seed;
    seed.title = task->title.trimmed();
    seed.type = defaultEventType(state.scheduleCategories);
    // A fixed 09:00 to 10:00 on the due day, or on today without one. Unlike the quick add, this
    // does not look for a free slot.
    seed.start = atMinutes(date, 540);
    seed.end = atMinutes(date, 600);
    seed.description = task->description.trimmed();
    auto* editor = new ScheduleEventEditor(context, QStringLiteral("排入日程"), QStringLiteral("创建"),
                                           state.scheduleCategories, seed);
    const QPointer<DesktopShellState> owner(&shell);
    const QPointer<QWidget> where(context);
    // Copied now because the task may be changed or removed while the dialog is open. The final
    // message therefore names the task as it was, even if the user retitled the event.
    const QString taskTitle = task->title;
    const QString taskOwner = space->name + QStringLiteral(" / ") + board->name;
    openEditor(context, editor, [owner, where, taskId, taskTitle, taskOwner](ScheduleEventInput in) {
        if (!owner) {
            return;
        }
        // The link to the task and its "space / board" label are set here, since the editor knows
        // nothing of tasks.
        in.linkedTaskId = taskId;
        in.owner = taskOwner;
        if (const auto date = scheduleDateFromString(in.date)) {
            ScheduleModule::of(*owner).setSelectedDate(*date);
        }
        // The confirmation appears only when createEvent reports success; the calendar has already
        // moved to the chosen day by then.
        if (owner->workspaceController().schedule().createEvent(in)) {
            owner->showPlanMessage(where, QStringLiteral("已将“%1”排入日程。").arg(taskTitle));
        }
    });
}

}  // namespace vantory
