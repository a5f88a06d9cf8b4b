#include "features/schedule/presentation/schedule_prompts.h"

#include "app/desktop_shell_state.h"
#include "app/dialog_service.h"
#include "app/shell/prompt_dialog.h"
#include "app/state/workspace_controller.h"
#include "app/state/workspace_state.h"
#include "app/theme.h"
#include "features/schedule/presentation/schedule_module.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QDateTimeEdit>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimeEdit>
#include <QVBoxLayout>

namespace vantory {

namespace {

const QDate kFirstDate(2020, 1, 1);
const QDate kLastDate(2100, 12, 31);

QString reminderButtonText(const std::optional<QDateTime>& at) {
    return at ? QStringLiteral("提醒：") + at->toString(QStringLiteral("yyyy-MM-dd HH:mm")) : QStringLiteral("提醒：不提醒");
}

QDateTime atMinutes(const QDate& date, int minutes) {
    return minutes >= 1440 ? QDateTime(date.addDays(1), QTime(0, 0)) : QDateTime(date, QTime(minutes / 60, minutes % 60));
}

QString timeText(const QTime& time) { return time.toString(QStringLiteral("HH:mm")); }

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

ScheduleEventEditor::ScheduleEventEditor(QWidget* parent, const QString& heading, const QString& confirmLabel,
                                         const QStringList& categories, const ScheduleEditorSeed& seed)
    : QDialog(parent ? parent->window() : nullptr) {
    setObjectName(QStringLiteral("scheduleEventEditor"));
    setWindowTitle(heading);
    setMinimumWidth(460);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 20, 24, 20);
    column->setSpacing(10);
    addPromptHeading(column, heading, this);

    auto* form = new QFormLayout;
    form->setSpacing(8);
    m_title = new QLineEdit(seed.title, this);
    m_title->setObjectName(QStringLiteral("scheduleTitleField"));
    form->addRow(QStringLiteral("标题"), m_title);

    m_type = new QComboBox(this);
    m_type->setObjectName(QStringLiteral("scheduleTypeBox"));
    QStringList names;
    for (const QString& entry : categories) {
        names.append(scheduleCategoryEntryName(entry));
    }
    if (names.isEmpty()) {
        names = {QStringLiteral("待办"), QStringLiteral("重要"), QStringLiteral("紧急")};
    }
    const QString seedType = normalizeScheduleEventType(seed.type);
    if (!seed.type.trimmed().isEmpty() && !names.contains(seedType)) {
        names.append(seedType);  // a category deleted since: keep it rather than retype the event
    }
    for (const QString& name : names) {
        m_type->addItem(scheduleTypeLabel(name), name);
    }
    m_type->setCurrentIndex(std::max(0, int(names.indexOf(seedType))));
    form->addRow(QStringLiteral("类型"), m_type);

    m_repeat = new QComboBox(this);
    m_repeat->setObjectName(QStringLiteral("scheduleRepeatBox"));
    m_repeat->addItem(QStringLiteral("不重复"), QStringLiteral("none"));
    m_repeat->addItem(QStringLiteral("每天"), QStringLiteral("daily"));
    m_repeat->addItem(QStringLiteral("每周"), QStringLiteral("weekly"));
    m_repeat->setCurrentIndex(std::max(0, m_repeat->findData(normalizeScheduleEventRepeat(seed.repeat))));
    form->addRow(QStringLiteral("重复"), m_repeat);

    const auto dateTimeRow = [this](QDateEdit*& date, QTimeEdit*& time, const QDateTime& value, const QString& name) {
        auto* row = new QHBoxLayout;
        date = new QDateEdit(value.date(), this);
        date->setObjectName(name + QStringLiteral("Date"));
        date->setCalendarPopup(true);
        date->setDateRange(kFirstDate, kLastDate);
        date->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
        time = new QTimeEdit(value.time(), this);
        time->setObjectName(name + QStringLiteral("Time"));
        time->setDisplayFormat(QStringLiteral("HH:mm"));
        row->addWidget(date, 1);
        row->addWidget(time);
        return row;
    };
    form->addRow(QStringLiteral("开始"), dateTimeRow(m_startDate, m_startTime, seed.start, QStringLiteral("scheduleStart")));
    form->addRow(QStringLiteral("结束"), dateTimeRow(m_endDate, m_endTime, seed.end, QStringLiteral("scheduleEnd")));
    column->addLayout(form);

    m_allDay = new QCheckBox(QStringLiteral("全天"), this);
    m_allDay->setObjectName(QStringLiteral("scheduleAllDay"));
    m_allDay->setChecked(seed.allDay);
    m_allDay->setToolTip(QStringLiteral("不设具体时间，整天有效"));
    m_autoComplete = new QCheckBox(QStringLiteral("到截止时间自动完成"), this);
    m_autoComplete->setObjectName(QStringLiteral("scheduleAutoComplete"));
    m_autoComplete->setChecked(seed.autoComplete);
    m_autoComplete->setToolTip(QStringLiteral("结束时间过后自动视为已完成"));
    column->addWidget(m_allDay);
    column->addWidget(m_autoComplete);

    auto* reminderRow = new QHBoxLayout;
    m_reminderButton = new QPushButton(this);
    m_reminderButton->setObjectName(QStringLiteral("scheduleReminderButton"));
    setKit(m_reminderButton, kit::kOutlined);
    m_reminderEdit = new QDateTimeEdit(this);
    m_reminderEdit->setObjectName(QStringLiteral("scheduleReminderEdit"));
    m_reminderEdit->setDisplayFormat(QStringLiteral("yyyy-MM-dd HH:mm"));
    m_reminderEdit->setCalendarPopup(true);
    m_reminderEdit->setDateRange(kFirstDate, kLastDate);
    m_clearReminder = new QPushButton(QStringLiteral("清除提醒"), this);
    m_clearReminder->setObjectName(QStringLiteral("scheduleClearReminder"));
    setKit(m_clearReminder, kit::kOutlined);
    reminderRow->addWidget(m_reminderButton);
    reminderRow->addWidget(m_reminderEdit, 1);
    reminderRow->addWidget(m_clearReminder);
    column->addLayout(reminderRow);
    auto* note = promptText(QStringLiteral("提醒只作用于真实日程事件；任务截止项本身不会直接提醒。"), this);
    setTone(note, tone::kMuted);
    column->addWidget(note);

    m_description = new QPlainTextEdit(seed.description, this);
    m_description->setObjectName(QStringLiteral("scheduleDescription"));
    m_description->setPlaceholderText(QStringLiteral("说明"));
    const int lineHeight = m_description->fontMetrics().lineSpacing();
    m_description->setMinimumHeight(lineHeight * 3 + 12);
    m_description->setMaximumHeight(lineHeight * 5 + 12);
    column->addWidget(m_description);

    m_error = new QLabel(this);
    m_error->setObjectName(QStringLiteral("scheduleEditorError"));
    setTone(m_error, tone::kDanger);
    m_error->hide();
    column->addWidget(m_error);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QPushButton(QStringLiteral("取消"), this);
    cancel->setObjectName(QStringLiteral("promptCancel"));
    auto* confirm = new QPushButton(confirmLabel, this);
    confirm->setObjectName(QStringLiteral("promptConfirm"));
    for (QPushButton* button : {cancel, confirm}) {
        button->setAutoDefault(false);
    }
    setKit(cancel, kit::kOutlined);
    setTone(confirm, tone::kPrimary);
    buttons->addWidget(cancel);
    buttons->addWidget(confirm);
    column->addLayout(buttons);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(confirm, &QPushButton::clicked, this, &ScheduleEventEditor::accept);

    m_storedReminder = seed.reminderAt.trimmed();
    const auto stored = reminderMicros(m_storedReminder);
    m_hasReminder = stored.has_value();
    m_reminderEdit->setDateTime(stored ? localDateTimeFromMicros(*stored) : seed.start);
    m_reminderEdit->setVisible(m_hasReminder);
    m_clearReminder->setVisible(m_hasReminder);
    m_reminderButton->setText(reminderButtonText(m_hasReminder ? std::optional(m_reminderEdit->dateTime()) : std::nullopt));

    connect(m_startDate, &QDateEdit::dateChanged, this, &ScheduleEventEditor::startChanged);
    connect(m_startTime, &QTimeEdit::timeChanged, this, &ScheduleEventEditor::startChanged);
    connect(m_allDay, &QCheckBox::toggled, this, &ScheduleEventEditor::allDayChanged);
    connect(m_reminderButton, &QPushButton::clicked, this, [this] {
        // A new reminder starts at the event's start.
        setReminder(m_hasReminder ? m_reminderEdit->dateTime() : startDateTime());
    });
    connect(m_reminderEdit, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& at) {
        if (m_hasReminder) {
            m_reminderTouched = true;
            m_reminderButton->setText(reminderButtonText(at));
        }
    });
    connect(m_clearReminder, &QPushButton::clicked, this, [this] { setReminder(std::nullopt); });
    allDayChanged();
}

QDateTime ScheduleEventEditor::startDateTime() const {
    return QDateTime(m_startDate->date(), m_allDay->isChecked() ? QTime(0, 0) : m_startTime->time());
}

QDateTime ScheduleEventEditor::endDateTime() const {
    return QDateTime(m_endDate->date(), m_allDay->isChecked() ? QTime(0, 0) : m_endTime->time());
}

void ScheduleEventEditor::startChanged() {
    // An end before the start moves to an hour after it.
    if (endDateTime() < startDateTime()) {
        const QDateTime end = startDateTime().addSecs(3600);
        m_endDate->setDate(end.date());
        m_endTime->setTime(end.time());
    }
}

void ScheduleEventEditor::allDayChanged() {
    const bool allDay = m_allDay->isChecked();
    m_startTime->setEnabled(!allDay);
    m_endTime->setEnabled(!allDay);
    if (allDay) {
        m_startTime->setTime(QTime(0, 0));
        m_endTime->setTime(QTime(0, 0));
    }
}

void ScheduleEventEditor::setReminder(const std::optional<QDateTime>& at) {
    m_reminderTouched = true;
    m_hasReminder = at.has_value();
    if (at) {
        const QSignalBlocker blocker(m_reminderEdit);
        m_reminderEdit->setDateTime(*at);
    }
    m_reminderEdit->setVisible(m_hasReminder);
    m_clearReminder->setVisible(m_hasReminder);
    m_reminderButton->setText(reminderButtonText(at));
}

ScheduleEventInput ScheduleEventEditor::input() const {
    ScheduleEventInput in;
    in.title = m_title->text().trimmed();
    in.type = m_type->currentData().toString();
    in.repeat = m_repeat->currentData().toString();
    in.allDay = m_allDay->isChecked();
    in.autoCompleteWhenPastEnd = m_autoComplete->isChecked();
    in.date = formatScheduleDate(m_startDate->date());
    in.endDate = formatScheduleDate(m_endDate->date());
    in.time = in.allDay ? QString() : timeText(m_startTime->time());
    in.endTime = in.allDay ? QString() : timeText(m_endTime->time());
    if (!m_hasReminder) {
        in.reminderAt.clear();
    } else if (!m_reminderTouched) {
        in.reminderAt = m_storedReminder;
    } else {
        const QDateTime at = m_reminderEdit->dateTime();
        in.reminderAt = at.toString(QStringLiteral("yyyy-MM-ddTHH:mm:00.000"));
    }
    in.description = m_description->toPlainText().trimmed();
    return in;
}

void ScheduleEventEditor::accept() {
    if (m_title->text().trimmed().isEmpty()) {
        m_error->setText(QStringLiteral("请输入标题。"));
        m_error->show();
        m_title->setFocus();
        return;
    }
    QDialog::accept();
}

MinuteRange quickAddSlot(const QList<ScheduleEvent>& dayEvents) {
    QList<ScheduleEvent> own;
    for (const ScheduleEvent& event : dayEvents) {
        if (event.type != QLatin1String(kTaskDueType)) {
            own.append(event);
        }
    }
    const QList<MinuteRange> gaps = scheduleFreeSlots(own);
    return gaps.isEmpty() ? MinuteRange{540, 600} : gaps.first();
}

void promptCreateScheduleEvent(DesktopShellState& shell, QWidget* context, const QDate& date, MinuteRange slot) {
    const WorkspaceState& state = shell.workspaceState();
    ScheduleEditorSeed seed;
    seed.type = scheduleCategoryEntryName(state.scheduleCategories.value(0, QStringLiteral("待办")));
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
        if (const auto date = scheduleDateFromString(in.date)) {
            ScheduleModule::of(*owner).setSelectedDate(*date);
        }
    });
}

void quickAddScheduleEventForDate(DesktopShellState& shell, QWidget* context, const QDate& date) {
    promptCreateScheduleEvent(shell, context, date,
                              quickAddSlot(scheduleEventsForDate(shell.workspaceState().events, date)));
}

void promptEditScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event) {
    const WorkspaceState& state = shell.workspaceState();
    const QDate start = scheduleDateFromString(event.date).value_or(QDate::currentDate());
    const QDate end = scheduleDateFromString(event.endDate).value_or(start);
    ScheduleEditorSeed seed;
    seed.title = event.title;
    seed.type = event.type;
    seed.repeat = event.repeat;
    seed.allDay = event.allDay;
    seed.autoComplete = event.autoCompleteWhenPastEnd;
    seed.reminderAt = event.reminderAt;
    seed.description = event.description;
    seed.start = atMinutes(start, event.allDay ? 0 : scheduleEventStartMinutes(event));
    const int endMinutes = event.endTime.trimmed().isEmpty() ? scheduleEventStartMinutes(event) + 60
                                                             : scheduleMinutesFromTime(event.endTime);
    seed.end = atMinutes(end, event.allDay ? 0 : endMinutes);
    auto* editor = new ScheduleEventEditor(context, QStringLiteral("编辑日程"), QStringLiteral("保存"),
                                           state.scheduleCategories, seed);
    const QPointer<DesktopShellState> owner(&shell);
    openEditor(context, editor, [owner, event](ScheduleEventInput in) {
        if (!owner) {
            return;
        }
        in.owner = event.owner;
        in.done = event.done;
        owner->workspaceController().schedule().updateEvent(event.id, in);
    });
}

void confirmDeleteScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event) {
    const QPointer<DesktopShellState> owner(&shell);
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
    if (!space || !board || !task) {
        shell.showPlanMessage(context, QStringLiteral("当前任务所属看板不存在。"));
        return;
    }
    const QDate date = scheduleDateFromString(task->due).value_or(Clock::nowLocal().date());
    ScheduleEditorSeed seed;
    seed.title = task->title;
    seed.type = scheduleCategoryEntryName(state.scheduleCategories.value(0, QStringLiteral("待办")));
    seed.start = atMinutes(date, 540);
    seed.end = atMinutes(date, 600);
    seed.description = task->description;
    auto* editor = new ScheduleEventEditor(context, QStringLiteral("排入日程"), QStringLiteral("创建"),
                                           state.scheduleCategories, seed);
    const QPointer<DesktopShellState> owner(&shell);
    const QPointer<QWidget> where(context);
    const QString taskTitle = task->title;
    const QString taskOwner = space->name + QStringLiteral(" / ") + board->name;
    openEditor(context, editor, [owner, where, taskId, taskTitle, taskOwner](ScheduleEventInput in) {
        if (!owner) {
            return;
        }
        in.linkedTaskId = taskId;
        in.owner = taskOwner;
        if (owner->workspaceController().schedule().createEvent(in)) {
            owner->showPlanMessage(where, QStringLiteral("已将“%1”排入日程。").arg(taskTitle));
        }
    });
}

}  // namespace vantory
