/*
 * Builds dialogs for choosing a day, a time of day, or both in turn, and hands the choice to a
 * callback. Each dialog stacks a heading, one input widget and the shared button row, then goes to
 * the dialog service, which returns before the user answers. The input is therefore read in the
 * finish callback, and whatever that callback needs is captured by value.
 */
#include "shell/kit/date_time_pickers.h"

#include "shell/kit/dialog_service.h"
#include "shell/kit/prompt_dialog.h"
#include "shell/kit/theme.h"

#include <QCalendarWidget>
#include <QDialog>
#include <QDialogButtonBox>
#include <QPointer>
#include <QPushButton>
#include <QTextCharFormat>
#include <QTimeEdit>
#include <QVBoxLayout>

#include <algorithm>

namespace vantory {

namespace {

// Appends the cancel and confirm row to `column`, so call it after the input widget is added. The
// buttons set the dialog's result code, which the pickers' finish callbacks test.
QDialogButtonBox* addButtons(QDialog* dialog, QVBoxLayout* column, const QString& confirmName) {
    auto* buttons = new QDialogButtonBox(dialog);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    QPushButton* confirm = buttons->addButton(QStringLiteral("确定"), QDialogButtonBox::AcceptRole);
    confirm->setObjectName(confirmName);
    confirm->setDefault(true);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    column->addWidget(buttons);
    return buttons;
}

}  // namespace

void showDatePicker(QWidget* context, const DatePickerRequest& request,
                    std::function<void(const std::optional<QDate>&)> done) {
    const QDate today = QDate::currentDate();
    // `first` must not be later than `last`, or std::clamp is undefined. With a range of 10 to 31
    // March, an initial 1 March opens on the 10th; an invalid initial starts from today, clamped
    // the same way.
    const QDate start = std::clamp(request.initial.isValid() ? request.initial : today, request.first, request.last);

    auto* dialog = new QDialog(context);
    dialog->setObjectName(request.objectName);
    dialog->setWindowTitle(request.title);
    auto* column = new QVBoxLayout(dialog);
    addPromptHeading(column, request.title, dialog);
    auto* calendar = new QCalendarWidget(dialog);
    calendar->setObjectName(request.calendarName);
    calendar->setDateRange(request.first, request.last);
    calendar->setSelectedDate(start);
    calendar->setGridVisible(false);
    QTextCharFormat todayFormat;
    todayFormat.setFontWeight(QFont::Bold);
    todayFormat.setForeground(QColor(themecolor::kAccent));
    calendar->setDateTextFormat(today, todayFormat);
    column->addWidget(calendar);
    addButtons(dialog, column, request.confirmName);
    // Enter on the calendar's grid is taken by the grid, which reports it as `activated`; a
    // double click does the same.
    QObject::connect(calendar, &QCalendarWidget::activated, dialog, &QDialog::accept);
    dialogService().showDialog(dialog, [calendar = QPointer<QCalendarWidget>(calendar), done](int result) {
        if (done) {
            done(result == QDialog::Accepted && calendar ? std::optional<QDate>(calendar->selectedDate()) : std::nullopt);
        }
    });
}

void showTimePicker(QWidget* context, const QString& title, const QTime& initial,
                    std::function<void(const std::optional<QTime>&)> done) {
    auto* dialog = new QDialog(context);
    dialog->setObjectName(QStringLiteral("timePicker"));
    dialog->setWindowTitle(title);
    auto* column = new QVBoxLayout(dialog);
    addPromptHeading(column, title, dialog);
    // An invalid initial time opens at 09:00.
    auto* field = new QTimeEdit(initial.isValid() ? initial : QTime(9, 0), dialog);
    field->setObjectName(QStringLiteral("timePickerField"));
    field->setDisplayFormat(QStringLiteral("HH:mm"));
    // Stepping up from hour 23 goes round to 00 instead of stopping there.
    field->setWrapping(true);
    QFont large = themeFont(TextStyle::headlineSmall);
    field->setFont(large);
    column->addWidget(field);
    addButtons(dialog, column, QStringLiteral("timePickerConfirm"));
    field->setFocus();
    field->setCurrentSection(QDateTimeEdit::HourSection);
    dialogService().showDialog(dialog, [field = QPointer<QTimeEdit>(field), done](int result) {
        if (done) {
            done(result == QDialog::Accepted && field ? std::optional<QTime>(field->time()) : std::nullopt);
        }
    });
}

void showDateTimePicker(QWidget* context, const DatePickerRequest& request, const QTime& initialTime, bool dateOnly,
                        std::function<void(const std::optional<QDateTime>&)> done) {
    const QPointer<QWidget> owner(context);
    // `request` is a reference and may be gone once showDatePicker has returned, so the title is
    // copied for the second dialog.
    showDatePicker(context, request, [owner, title = request.title, initialTime, dateOnly, done](const std::optional<QDate>& date) {
        if (!date) {
            done(std::nullopt);
            return;
        }
        if (dateOnly) {
            done(QDateTime(*date, QTime(0, 0)));
            return;
        }
        // The widget can go while the date dialog is open; with nothing to own the time dialog,
        // the choice counts as cancelled.
        if (!owner) {
            done(std::nullopt);
            return;
        }
        // `date` refers to a value that lives only for this call, while the time is chosen later,
        // so the day is copied.
        const QDate day = *date;
        showTimePicker(owner, title, initialTime, [day, done](const std::optional<QTime>& time) {
            done(time ? std::optional<QDateTime>(QDateTime(day, *time)) : std::nullopt);
        });
    });
}

}  // namespace vantory
