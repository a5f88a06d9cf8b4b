#pragma once

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QTime>

#include <functional>
#include <optional>

class QWidget;

namespace vantory {

// Date and time pickers built on the dialog seam; each returns at once and answers `done` with
// the choice, or none when cancelled. Enter confirms, Escape cancels.

struct DatePickerRequest {
    QString title;
    QDate initial;            // clamped into [first, last], so an outside date cannot break the picker
    QDate first;
    QDate last;
    QString objectName = QStringLiteral("datePicker");          // the dialog's
    QString calendarName = QStringLiteral("datePickerCalendar");
    QString confirmName = QStringLiteral("datePickerConfirm");
};

void showDatePicker(QWidget* context, const DatePickerRequest& request,
                    std::function<void(const std::optional<QDate>&)> done);

// A 24-hour "HH:mm" picker.
void showTimePicker(QWidget* context, const QString& title, const QTime& initial,
                    std::function<void(const std::optional<QTime>&)> done);

// The date picker, then (unless `dateOnly`, which answers midnight) the time picker; a
// cancel at either step answers none.
void showDateTimePicker(QWidget* context, const DatePickerRequest& request, const QTime& initialTime, bool dateOnly,
                        std::function<void(const std::optional<QDateTime>&)> done);

}  // namespace vantory
