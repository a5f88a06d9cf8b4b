#pragma once

#include "features/schedule/domain/schedule_models.h"
#include "features/schedule/actions/workspace_controller_schedule.h"
#include "features/schedule/domain/schedule_rules.h"

#include <QDate>
#include <QDateTime>
#include <QDialog>
#include <QPushButton>
#include <QStringList>

#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QToolButton;

namespace vantory {

class DesktopShellState;

// What the editor starts from.
struct ScheduleEditorSeed {
    QString title;
    QString type;
    QString repeat = QStringLiteral("none");
    QDateTime start;
    QDateTime end;
    bool allDay = false;
    bool autoComplete = false;
    QString reminderAt;  // stored text, "" for none
    QString description;
};

// A full-width button showing "<label>：yyyy-MM-dd HH:mm" (the date alone for an all-day
// event); pressing it asks for a date, then (unless all-day) a time, and reports the choice.
class ScheduleDateTimeButton : public QPushButton {
    Q_OBJECT

public:
    ScheduleDateTimeButton(const QString& label, const QDateTime& value, QWidget* parent = nullptr);

    QDateTime value() const { return m_value; }
    void setValue(const QDateTime& value);
    void setAllDay(bool allDay);

signals:
    void picked(const QDateTime& value);

private:
    void relabel();

    QString m_label;
    QDateTime m_value;
    bool m_allDay = false;
};

// The event editor: title, category, repeat, start and end, all-day, auto-complete, reminder
// and description. Accepting with a blank title keeps it open with "请输入标题。".
class ScheduleEventEditor : public QDialog {
    Q_OBJECT

public:
    // `categories` are the stored entries; a seed type not among them is offered as well, so
    // saving keeps it.
    ScheduleEventEditor(QWidget* parent, const QString& heading, const QString& confirmLabel,
                        const QStringList& categories, const ScheduleEditorSeed& seed);

    // The answer, for createEvent or updateEvent. The reminder is the stored text while the
    // user left it alone, so an instant kept in UTC stays as it was.
    ScheduleEventInput input() const;

    QLineEdit* titleField() const { return m_title; }
    QComboBox* typeBox() const { return m_type; }
    QComboBox* repeatBox() const { return m_repeat; }
    ScheduleDateTimeButton* startButton() const { return m_startButton; }
    ScheduleDateTimeButton* endButton() const { return m_endButton; }
    QDateTime start() const { return m_start; }
    QDateTime end() const { return m_end; }
    std::optional<QDateTime> reminder() const { return m_reminder; }
    QCheckBox* allDayBox() const { return m_allDay; }
    QCheckBox* autoCompleteBox() const { return m_autoComplete; }
    QPushButton* reminderButton() const { return m_reminderButton; }
    QToolButton* clearReminderButton() const { return m_clearReminder; }
    QLabel* errorLabel() const { return m_error; }

    // What picking a start or an end does; a start past the end takes the end along.
    void setStart(const QDateTime& start);
    void setEnd(const QDateTime& end);

    void accept() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setReminder(const std::optional<QDateTime>& at);
    void showReminder();

    QLineEdit* m_title;
    QComboBox* m_type;
    QComboBox* m_repeat;
    ScheduleDateTimeButton* m_startButton;
    ScheduleDateTimeButton* m_endButton;
    QCheckBox* m_allDay;
    QCheckBox* m_autoComplete;
    QPushButton* m_reminderButton;
    QToolButton* m_clearReminder;
    QPlainTextEdit* m_description;
    QLabel* m_error;
    QDateTime m_start;
    QDateTime m_end;
    std::optional<QDateTime> m_reminder;
    QString m_storedReminder;
    bool m_reminderTouched = false;
};

// The prompts between the calendar and the schedule operations; each returns at once and
// acts when its dialog answers, if `context` still exists.
void promptCreateScheduleEvent(DesktopShellState& shell, QWidget* context, const QDate& date,
                               MinuteRange slot = {540, 600});
// The first free half hour or more of the day as the calendar lists it (08:00–21:00), else
// 09:00–10:00.
void quickAddScheduleEventForDate(DesktopShellState& shell, QWidget* context, const QDate& date);
void promptEditScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event);
void confirmDeleteScheduleEvent(DesktopShellState& shell, QWidget* context, const ScheduleEvent& event);
// Puts a task on the calendar, linked to it; a toast names the task once it is there.
void promptScheduleTask(DesktopShellState& shell, QWidget* context, const QString& spaceId, const QString& boardId,
                        const QString& taskId);
// The slot quick add opens with; only stored events take time, a task's due date leaves it free.
MinuteRange quickAddSlot(const QList<ScheduleEvent>& dayEvents);

}  // namespace vantory
