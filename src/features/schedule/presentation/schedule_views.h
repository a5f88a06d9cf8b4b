#pragma once

#include "features/schedule/domain/schedule_models.h"
#include "features/schedule/domain/schedule_rules.h"

#include <QDate>
#include <QFrame>
#include <QHash>
#include <QList>
#include <QStyledItemDelegate>
#include <QWidget>

#include "shell/kit/theme_metrics.h"

class QGridLayout;
class QLabel;
class QListView;
class QMimeData;
class QPushButton;
class QScrollArea;
class QHBoxLayout;
class QVBoxLayout;

namespace vantory {

class MiniTag;
class PendingTap;

// The drag payload of an event preview: its id and its day.
inline constexpr auto kScheduleEventMime = "application/x-vantory-schedule-event";
QMimeData* scheduleEventMimeData(const ScheduleEvent& event);
struct DraggedScheduleEvent {
    QString id;
    QDate date;
};
std::optional<DraggedScheduleEvent> draggedScheduleEvent(const QMimeData* data);

// One day of the week and month grids: its number (and weekday in the week view), "今天", and
// as many event previews as fit, then "还有N项目...". Stored events can be dragged onto another
// day. A single click waits out the double-click interval before it opens anything, so that a
// double click edits or adds without a popover in the way.
class ScheduleDayCell : public QWidget {
    Q_OBJECT

public:
    ScheduleDayCell(bool weekStyle, QWidget* parent = nullptr);

    // `now` decides which events count as completed.
    void setDay(const QDate& date, bool inMonth, bool today, bool selected, const QList<ScheduleEvent>& events,
                const QDateTime& now);
    const QDate& date() const { return m_date; }
    bool isDraggedOver() const { return m_dragOver; }
    // What the body shows at its current height.
    CellPreview preview() const;
    // The preview line under `pos`, if any.
    std::optional<ScheduleEvent> eventAt(const QPoint& pos) const;
    QRect bodyRect() const;
    // Whether the preview of that event is drawn as completed (grey, struck through).
    bool looksCompleted(const QString& eventId) const;
    // Takes the focus with the keyboard on the day itself, not on one of its previews.
    void focusDay();

signals:
    // A click beside the previews, at once; dayListRequested follows unless it becomes a double click.
    void clicked(const QDate& date);
    void dayListRequested(const QDate& date, const QPoint& globalPos);
    void doubleClicked(const QDate& date);
    void contextMenuRequested(const QDate& date, const QPoint& globalPos);
    void eventClicked(const ScheduleEvent& event, const QPoint& globalPos);
    void eventActivated(const ScheduleEvent& event);
    void eventContextMenuRequested(const ScheduleEvent& event, const QPoint& globalPos);
    void eventDropped(const QString& eventId, const QDate& fromDate, const QDate& toDate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void startDrag(const QPoint& pressPos);
    void tapped();
    QRect previewRect(int line) const;

    bool m_weekStyle;
    QDate m_date;
    bool m_inMonth = true;
    bool m_today = false;
    bool m_selected = false;
    bool m_dragOver = false;
    QString m_draggedId;
    QList<ScheduleEvent> m_events;
    QList<bool> m_completed;
    ScheduleLoadLevel m_load = ScheduleLoadLevel::idle;
    QPoint m_pressPos;
    int m_current = -1;  // the preview the keyboard is on; -1 is the day itself
    PendingTap* m_pendingTap;
};

// The week (7 cells) or month (a weekday header and 42 cells) grid. It is one Tab stop: the cell
// the keyboard last was on, else the selected day, today or the first of the month; the arrows
// move the focus between the cells.
class ScheduleDayGrid : public QWidget {
    Q_OBJECT

public:
    ScheduleDayGrid(int cellCount, QWidget* parent = nullptr);
    void setDays(const QList<QDate>& days, const QDate& selected, const QDate& today, int shownMonth,
                 const ScheduleListing& visible, const QDateTime& now);
    const QList<ScheduleDayCell*>& cells() const { return m_cells; }

signals:
    void dayClicked(const QDate& date);
    void dayListRequested(const QDate& date, const QPoint& globalPos);
    void dayDoubleClicked(const QDate& date);
    void dayContextMenuRequested(const QDate& date, const QPoint& globalPos);
    void eventClicked(const ScheduleEvent& event, const QPoint& globalPos);
    void eventActivated(const ScheduleEvent& event);
    void eventContextMenuRequested(const ScheduleEvent& event, const QPoint& globalPos);
    void eventDropped(const QString& eventId, const QDate& fromDate, const QDate& toDate);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void setTabStop(qsizetype index);
    qsizetype focusedCell() const;

    QList<ScheduleDayCell*> m_cells;
    QDate m_selected;
};

// Twelve month cards, four by three, each with its count and a small day grid.
class ScheduleYearView : public QWidget {
    Q_OBJECT

public:
    explicit ScheduleYearView(QWidget* parent = nullptr);
    void setYear(int year, const QDate& today, const ScheduleListing& visible);
    // Items starting in `month`.
    int monthCount(int month) const;
    // The day drawn at `pos`, if any.
    std::optional<QDate> dayAt(const QPoint& pos) const;
    QRect dayRect(const QDate& date) const;

signals:
    void dayClicked(const QDate& date);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QRectF monthRect(int month) const;
    QRectF gridRect(int month) const;

    int m_year = 2000;
    QDate m_today;
    QDate m_current;  // the day the keyboard is on
    QHash<QString, int> m_countsByDay;
    QList<int> m_monthCounts;
};

// The day timeline 06:00–23:00 fitted to its height: a 64 px axis, half-hour lines, a now-line
// on today, and the timed events in side-by-side columns. A single click on a tile waits out
// the double-click interval, as in the day cells.
class ScheduleTimeline : public QWidget {
    Q_OBJECT

public:
    static constexpr int kAxisWidth = 64;
    static constexpr int kAxisGap = themespacing::kBlockGap;
    // Room above the grid for the first mark's label.
    static constexpr int kTopInset = 7;

    explicit ScheduleTimeline(QWidget* parent = nullptr);
    // `now` places the now-line (on today) and decides which events count as completed.
    void setDay(const QList<ScheduleEvent>& timed, bool today, const QDateTime& now);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    // The grid the tiles stand on; its height is the timeline height the geometry works with.
    QRectF gridRect() const;
    struct Tile {
        ScheduleEvent event;
        QRectF rect;
        QString timeText;
        bool twoLines = false;  // the time above the title
        bool completed = false;
    };
    QList<Tile> tiles() const;

signals:
    void tileClicked(const ScheduleEvent& event, const QPoint& globalPos);
    void tileActivated(const ScheduleEvent& event);
    void tileContextMenuRequested(const ScheduleEvent& event, const QPoint& globalPos);
    void slotDoubleClicked(const MinuteRange& slot);
    void freeContextMenuRequested(const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    std::optional<Tile> tileAt(const QPoint& pos) const;
    double topFor(int minutes) const;

    QList<ScheduleEvent> m_events;
    QList<bool> m_completed;
    bool m_today = false;
    QTime m_now;
    int m_current = 0;  // the tile the keyboard is on
    PendingTap* m_pendingTap;
};

// An all-day item of the day view, "全天 · <title>" in its category's tone. A single click waits
// out the double-click interval, as in the day cells.
class ScheduleAllDayChip : public QWidget {
    Q_OBJECT

public:
    ScheduleAllDayChip(const ScheduleEvent& event, QWidget* parent = nullptr);
    const ScheduleEvent& event() const { return m_event; }
    QString text() const;
    QSize sizeHint() const override;

signals:
    void clicked(const ScheduleEvent& event, const QPoint& globalPos);
    void activated(const ScheduleEvent& event);
    void contextMenuRequested(const ScheduleEvent& event, const QPoint& globalPos);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QFont chipFont() const;

    ScheduleEvent m_event;
    PendingTap* m_pendingTap;
};

// The day view, one card: the date, "N 项", "今天" and "新建日程"; the all-day chips; the
// timeline filling the rest of the card, or the empty state when nothing matches.
class ScheduleDayView : public QFrame {
    Q_OBJECT

public:
    explicit ScheduleDayView(QWidget* parent = nullptr);
    void setDay(const QDate& date, const QDate& today, const QDateTime& now, const QList<ScheduleEvent>& dayEvents);

    ScheduleTimeline* timeline() const { return m_timeline; }
    QLabel* dateLabel() const { return m_date; }
    MiniTag* countTag() const { return m_count; }
    QWidget* emptyState() const { return m_empty; }
    QPushButton* createButton() const { return m_create; }
    QList<ScheduleAllDayChip*> allDayChips() const;

signals:
    void createRequested();
    // A double click on the card of a day without items.
    void quickAddRequested();
    void chipClicked(const ScheduleEvent& event, const QPoint& globalPos);
    void chipActivated(const ScheduleEvent& event);
    void chipContextMenuRequested(const ScheduleEvent& event, const QPoint& globalPos);
    void freeContextMenuRequested(const QPoint& globalPos);

protected:
    void contextMenuEvent(QContextMenuEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QLabel* m_date;
    MiniTag* m_count;
    MiniTag* m_todayTag;
    QPushButton* m_create;
    QWidget* m_chips;
    QLayout* m_chipRow;
    QWidget* m_empty;
    ScheduleTimeline* m_timeline;
    QList<ScheduleEvent> m_allDay;
};

// The popover of one event: its title with the category pill, and the rows 日期/时间/来源/提醒/
// 重复/状态/说明 (empty ones left out), with "打开任务" for linked events and "关闭".
class ScheduleEventDetail : public QFrame {
    Q_OBJECT

public:
    ScheduleEventDetail(const ScheduleEvent& event, bool completed, QWidget* parent);
    // Row label → value, in order.
    QList<QPair<QString, QString>> rows() const { return m_rows; }

signals:
    void openTaskRequested(const ScheduleEvent& event);

private:
    QList<QPair<QString, QString>> m_rows;
};

// The entries of the day list: one painted card per item (a day can hold many), laid out as
// an entry widget would lay them out. Item data: the title as Qt::DisplayRole and the roles below.
class ScheduleDayListDelegate : public QStyledItemDelegate {
    Q_OBJECT

public:
    enum Role { SummaryRole = Qt::UserRole + 1, TypeLabelRole, ToneRole, CompletedRole };
    // The gap under each entry but the last.
    static constexpr int kGap = 8;

    struct Parts {
        QRect card;
        QRect title;
        QRect summary;
        QRect pill;
        QString shownTitle;  // elided to one line
    };
    // Where an entry of `rect` draws its parts.
    static Parts partsFor(const QRect& rect, const QModelIndex& index);

    using QStyledItemDelegate::QStyledItemDelegate;
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    // The height of the entry at `width`, its gap included.
    static int heightFor(const QModelIndex& index, int width);
};

// The list of one day's items: "共 N 条日程" or "当天暂无日程", then an entry per item with its
// title, summary line and category; a click on an entry closes the list with that item.
class ScheduleDayList : public QFrame {
    Q_OBJECT

public:
    static constexpr int kWidth = 420;

    ScheduleDayList(const QDate& date, const QList<ScheduleEvent>& items, const QDateTime& now, QWidget* parent);
    QString heading() const;
    // The entries, one row per item in order.
    QListView* entries() const { return m_entries; }
    QModelIndex entry(int row) const;

signals:
    void itemActivated(const ScheduleEvent& event);

protected:
    void showEvent(QShowEvent* event) override;

private:
    QLabel* m_heading;
    QListView* m_entries;
    QList<ScheduleEvent> m_items;
};

// Shows a popover at `globalPos`, kept on the screen.
void showSchedulePopover(QFrame* popover, const QPoint& globalPos);

}  // namespace vantory
