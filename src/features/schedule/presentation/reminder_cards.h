#pragma once

#include "features/schedule/domain/schedule_models.h"

#include <QList>
#include <QString>
#include <QWidget>

class QScrollArea;
class QVBoxLayout;

namespace vantory {

// One in-window reminder, shown when the desktop cannot show it.
struct ReminderCard {
    QString key;  // "reminder-<event id>-<µs>"
    QString eventId;
    QString heading;  // "日程提醒" or "任务提醒"
    QString title;
    QString owner;
    QString time;
    bool linkedToTask = false;
    // As it was delivered: the buttons act on it even after it was changed or deleted.
    ScheduleEvent event;
};

// The reminder cards over the shell's top-right corner, oldest first, scrolling past 72 % of the
// shell's height. Cards stay until closed; the overlay goes once the last one is.
class ReminderCardOverlay : public QWidget {
    Q_OBJECT

public:
    static constexpr int kWidth = 360;
    static constexpr int kTop = 14;
    static constexpr int kRight = 16;

    explicit ReminderCardOverlay(QWidget* host);

    // Adds a card unless one for the same event is shown.
    void addCard(const ReminderCard& card);
    const QList<ReminderCard>& cards() const { return m_cards; }
    void removeCard(const QString& key);

signals:
    void openTaskRequested(const ScheduleEvent& event);
    void openEventRequested(const ScheduleEvent& event);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void place();

    QList<ReminderCard> m_cards;
    QScrollArea* m_scroll;
    QVBoxLayout* m_column;
};

}  // namespace vantory
