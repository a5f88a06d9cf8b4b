/*
 * Draws the calendar's month, week, year and day displays and the popups for one event or one day,
 * and turns mouse, keyboard and drag input into signals. Callers push data in through setDay,
 * setDays or setYear; the widgets keep what they need of it, work out completion against the time
 * passed in, and repaint without changing an event. Painting, hit testing and key handling share
 * geometry helpers such as bodyRect, tiles and partsFor, so a change there moves all of them
 * together. Mouse clicks that open something wait in a PendingTap. The grid and the day view pass
 * on signals from the cells and chips they hold.
 */
#include "features/schedule/presentation/schedule_views.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/status_pill.h"
#include "shell/kit/theme.h"
#include "features/schedule/presentation/schedule_palette.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QListView>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyleHints>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>
#include <utility>

namespace vantory {

namespace {

// One preview line in a day cell. previewRect, eventAt and the overflow text all count in this
// unit, so changing it moves the drawing and the hit areas together.
constexpr int kLineHeight = 18;

// A type without a stored colour comes back as an empty string and takes the task due colour, so
// callers get a usable tone for any type text.
QColor typeColor(const QString& type) {
    const QString stored = scheduleColorForType(type);
    return stored.isEmpty() ? themeColor(themecolor::kScheduleTaskDue) : QColor(stored);
}

QColor eventColor(const ScheduleEvent& event) { return typeColor(event.type); }

// The return after the switch is for a value outside the four levels; there is no default label,
// so a compiler can still warn when a new level is added and not handled.
QColor loadColor(ScheduleLoadLevel level) {
    switch (level) {
    case ScheduleLoadLevel::idle: return themeColor(themecolor::kScheduleLoadIdle);
    case ScheduleLoadLevel::light: return themeColor(themecolor::kScheduleLoadLight);
    case ScheduleLoadLevel::busy: return themeColor(themecolor::kScheduleLoadBusy);
    case ScheduleLoadLevel::full: return themeColor(themecolor::kScheduleLoadFull);
    }
    return themeColor(themecolor::kScheduleLoadIdle);
}

// `tone` at `opacity` laid over the opaque `base`, as one opaque colour.
QColor washedOver(const QColor& base, const QColor& tone, double opacity) {
    // Moves each channel from base towards tone by the given share and rounds: a base of 255 and a
    // tone of 55 at 0.10 give 255 - 20 = 235. The result has no alpha, so the cell can be painted
    // in one pass.
    const auto mix = [&](int b, int t) { return int(std::lround(b + (t - b) * opacity)); };
    return QColor(mix(base.red(), tone.red()), mix(base.green(), tone.green()), mix(base.blue(), tone.blue()));
}

// The result runs parallel to `events`: entry i belongs to event i. The answer is fixed at `now`,
// so an event that ends later looks open until the owner sets the data again.
QList<bool> completionOf(const QList<ScheduleEvent>& events, const QDateTime& now) {
    QList<bool> completed;
    completed.reserve(events.size());
    for (const ScheduleEvent& event : events) {
        completed.append(scheduleEventIsCompleted(event, now));
    }
    return completed;
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent, const char* toneName = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(themeFont(style));
    // Titles and descriptions are user text. Without this QLabel would guess the format and could
    // render markup typed into a title.
    l->setTextFormat(Qt::PlainText);
    if (toneName) {
        setTone(l, toneName);
    }
    return l;
}

// What a key does to a focused item, as the mouse would: Enter the double click, Space the
// click, the menu key or Shift+F10 the right click.
enum class KeyAction { none, activate, click, menu };

KeyAction keyAction(const QKeyEvent* event) {
    // The keypad flag is dropped so that the keypad's Enter counts as an unmodified key. Any other
    // modifier still makes Enter and Space fall through to none.
    const Qt::KeyboardModifiers modifiers = event->modifiers() & ~Qt::KeypadModifier;
    const int key = event->key();
    // A held key would otherwise open the same editor or popup again and again.
    if (event->isAutoRepeat()) {
        return KeyAction::none;
    }
    if ((key == Qt::Key_Return || key == Qt::Key_Enter) && modifiers == Qt::NoModifier) {
        return KeyAction::activate;
    }
    if (key == Qt::Key_Space && modifiers == Qt::NoModifier) {
        return KeyAction::click;
    }
    if ((key == Qt::Key_Menu && modifiers == Qt::NoModifier) || (key == Qt::Key_F10 && modifiers == Qt::ShiftModifier)) {
        return KeyAction::menu;
    }
    return KeyAction::none;
}

// -1 for Up, 1 for Down, 0 for any other key.
int verticalStep(const QKeyEvent* event) {
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return 0;
    }
    return event->key() == Qt::Key_Up ? -1 : event->key() == Qt::Key_Down ? 1 : 0;
}

// In a grid of weeks: -1 or 1 day for Left or Right, -7 or 7 for Up or Down, 0 for any other key.
int dayGridStep(const QKeyEvent* event) {
    // A modified arrow gives 0, so combinations such as Ctrl+Left stay free for whoever handles
    // them further up.
    if ((event->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier) {
        return 0;
    }
    switch (event->key()) {
    case Qt::Key_Left: return -1;
    case Qt::Key_Right: return 1;
    case Qt::Key_Up: return -7;
    case Qt::Key_Down: return 7;
    default: return 0;
    }
}

void drawFocusRing(QPainter& p, const QRectF& rect, qreal radius) {
    p.save();
    p.setPen(QPen(themeColor(themecolor::kFocusRing), 2));
    p.setBrush(Qt::NoBrush);
    // The pen is 2 wide and centred on its path, so pulling the path in by 1 keeps the whole ring
    // inside `rect`, where a widget's own clipping would cut it off.
    p.drawRoundedRect(rect.adjusted(1, 1, -1, -1), radius, radius);
    p.restore();
}

}  // namespace

// Holds a single click back for the double-click interval; a double click cancels it, so it never
// opens what the single click would.
class PendingTap : public QObject {
public:
    explicit PendingTap(QObject* parent) : QObject(parent) {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] {
            // The action is taken out of the member before it runs. It may schedule another one,
            // or destroy the widget that owns this object, and the local copy keeps the running
            // function alive through both.
            if (const std::function<void()> action = std::exchange(m_action, nullptr)) {
                action();
            }
        });
    }
    // Holds one action at a time: a second call replaces the waiting action and starts the
    // interval afresh.
    void schedule(std::function<void()> action) {
        m_action = std::move(action);
        // The interval is read on each call, so a change to the system's double-click setting
        // applies from the next click.
        m_timer.start(QGuiApplication::styleHints()->mouseDoubleClickInterval());
    }
    // Clears the action as well as the timer, which also lets go of the event copy the action
    // captured.
    void cancel() {
        m_timer.stop();
        m_action = nullptr;
    }

private:
    QTimer m_timer;
    std::function<void()> m_action;
};

// The payload is the id, a line feed and the event's date in UTF-8. draggedScheduleEvent reads
// exactly this form, so the two must change together. The caller takes ownership; startDrag hands
// the object to its QDrag.
QMimeData* scheduleEventMimeData(const ScheduleEvent& event) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kScheduleEventMime), (event.id + u'\n' + event.date).toUtf8());
    return data;
}

// Used both to decide whether a drag is accepted and to read the drop. A missing format, a part
// count other than two or an empty id gives nullopt.
std::optional<DraggedScheduleEvent> draggedScheduleEvent(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(kScheduleEventMime))) {
        return std::nullopt;
    }
    const QStringList parts = QString::fromUtf8(data->data(QString::fromLatin1(kScheduleEventMime))).split(u'\n');
    if (parts.size() != 2 || parts.first().isEmpty()) {
        return std::nullopt;
    }
    // A date that can't be read doesn't reject the drag: it becomes an invalid QDate, and the
    // receiver of eventDropped still gets the id.
    return DraggedScheduleEvent{parts.first(), scheduleDateFromString(parts.last()).value_or(QDate())};
}

// ---- day cell ------------------------------------------------------------------------------------

ScheduleDayCell::ScheduleDayCell(bool weekStyle, QWidget* parent)
    : QWidget(parent), m_weekStyle(weekStyle), m_pendingTap(new PendingTap(this)) {
    setObjectName(QStringLiteral("scheduleDayCell"));
    setFocusPolicy(Qt::TabFocus);
    setMinimumSize(40, 40);
    // Ignored in both directions, so the number of events in a cell has no say in its size. The
    // grid's equal stretches decide, down to the 40 by 40 minimum.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    // Mouse presses go through the DragSource, which answers with dragStarted or tapped. That is
    // why this class has no press or release handler of its own.
    auto* drag = new DragSource(this);
    connect(drag, &DragSource::dragStarted, this, &ScheduleDayCell::startDrag);
    connect(drag, &DragSource::tapped, this, &ScheduleDayCell::tapped);
    // After the drag source, so this filter sees the press (which the drag source takes) first.
    installEventFilter(this);
    auto* target =
        new DropTarget(this, [](const QMimeData* data) { return draggedScheduleEvent(data).has_value(); });
    connect(target, &DropTarget::hovered, this, [this](const QMimeData* data) {
        const auto dragged = draggedScheduleEvent(data);
        // The highlight means that a drop would change the day, so a drag hovering over the day it
        // came from leaves the cell as it was. Repainting happens on a change only, not on each
        // move.
        const bool over = dragged && dragged->date != m_date;
        if (over != m_dragOver) {
            m_dragOver = over;
            update();
        }
    });
    connect(target, &DropTarget::left, this, [this] {
        m_dragOver = false;
        update();
    });
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data) {
        m_dragOver = false;
        update();
        if (const auto dragged = draggedScheduleEvent(data)) {
            // Both dates go out, the one the event was dragged from and the one it landed on. A
            // drop on the same day is reported too, so comparing them is left to the receiver.
            emit eventDropped(dragged->id, dragged->date, m_date);
        }
    });
}

// Replaces all that the cell shows. m_completed is rebuilt from the same list as m_events and has
// to stay in step with it, since both are read with one index.
void ScheduleDayCell::setDay(const QDate& date, bool inMonth, bool today, bool selected,
                             const QList<ScheduleEvent>& events, const QDateTime& now) {
    // m_current is the keyboard position, -1 for the day itself or the index of a preview. A
    // refresh of the same day keeps it; another day starts at the day again.
    if (date != m_date) {
        m_current = -1;
    }
    m_date = date;
    m_inMonth = inMonth;
    m_today = today;
    m_selected = selected;
    m_events = events;
    m_completed = completionOf(events, now);
    m_load = scheduleDayLoad(events).level;
    update();
}

// Tells how the cell draws the event, from the state worked out in the last setDay. An id that
// isn't in this cell gives false.
bool ScheduleDayCell::looksCompleted(const QString& eventId) const {
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        if (m_events.at(i).id == eventId) {
            return m_completed.value(i);
        }
    }
    return false;
}

// Called by the grid when the arrows move to this cell. The position goes back to the day itself,
// so arriving by Up doesn't land on an old preview.
void ScheduleDayCell::focusDay() {
    m_current = -1;
    setFocus(Qt::OtherFocusReason);
    update();
}

// Remembers where the press was, because the tapped signal is used here without a position. The
// base class returns false, so the press carries on to the drag source.
bool ScheduleDayCell::eventFilter(QObject* watched, QEvent* event) {
    if (watched == this && event->type() == QEvent::MouseButtonPress) {
        m_pressPos = static_cast<QMouseEvent*>(event)->position().toPoint();
    }
    return QWidget::eventFilter(watched, event);
}

// A tap on a preview waits as a whole. A tap on the day selects it at once through clicked, and
// only the day list waits, so selection doesn't feel delayed.
void ScheduleDayCell::tapped() {
    const QPoint at = mapToGlobal(m_pressPos);
    if (const auto item = eventAt(m_pressPos)) {
        // The event and the position are captured by value: the cell may have been given other
        // events by the time the timer fires.
        m_pendingTap->schedule([this, event = *item, at] { emit eventClicked(event, at); });
        return;
    }
    // Copied before the signal, because a slot on clicked may call setDay on this cell and change
    // m_date. The day list then still opens for the day that was tapped.
    const QDate date = m_date;
    emit clicked(date);
    m_pendingTap->schedule([this, date, at] { emit dayListRequested(date, at); });
}

// The area below the day's heading. In a month cell the number ends at 6 + 18 = 24, so the body
// starts at 26; in a week cell the number sits 20 lower under the weekday, hence 46. A month cell
// 100 high has 100 - 26 - 4 = 70 left for lines. Cells too small for a body give a size of 0.
QRect ScheduleDayCell::bodyRect() const {
    const int top = m_weekStyle ? 46 : 26;
    return QRect(6, top, std::max(0, width() - 12), std::max(0, height() - top - 4));
}

QRect ScheduleDayCell::previewRect(int line) const {
    // 16 px of preview and 2 px of space make one line.
    const QRect body = bodyRect();
    return QRect(body.left(), body.top() + line * kLineHeight, body.width(), kLineHeight - 2);
}

// Worked out again from the current height on each call, so painting, hit testing and the keys
// agree right after a resize without any cached count.
CellPreview ScheduleDayCell::preview() const { return scheduleCellPreview(int(m_events.size()), bodyRect().height()); }

// Finds the preview under a point. Points beside the body, below the last preview or on the
// overflow line give nullopt, which callers treat as the day itself.
std::optional<ScheduleEvent> ScheduleDayCell::eventAt(const QPoint& pos) const {
    const QRect body = bodyRect();
    if (!body.contains(pos)) {
        return std::nullopt;
    }
    // With the body at 26, a point at y = 65 gives (65 - 26) / 18 = 2, the third preview. The 2 px
    // gap under a preview counts as part of it, so there is no dead strip between lines.
    const int line = (pos.y() - body.top()) / kLineHeight;
    if (line < preview().shown) {
        return m_events.at(line);
    }
    return std::nullopt;
}

void ScheduleDayCell::startDrag(const QPoint& pressPos) {
    const auto event = eventAt(pressPos);
    // Due dates of tasks can't be dragged, and neither can empty space. Such a drag counts as a
    // click that selects the day, without the day list a tap would ask for.
    if (!event || isScheduleTaskDueEvent(*event)) {
        emit clicked(m_date);
        return;
    }
    // Set and repainted before the drag starts, so the event shows faded in its old place while it
    // is being carried.
    m_draggedId = event->id;
    update();
    auto* drag = new QDrag(this);
    drag->setMimeData(scheduleEventMimeData(*event));
    // The drag can end with this cell already destroyed, for instance when the drop leads to a
    // rebuilt page. Members may be touched afterwards only if the pointer still holds.
    const QPointer<ScheduleDayCell> self(this);
    runDrag(drag);
    if (self) {
        m_draggedId.clear();
        update();
    }
}

void ScheduleDayCell::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(1, 1, -1, -1);
    QColor fill = themeColor(themecolor::kCard);
    // The order of the tests is the order of importance: drag target, then selection, then the
    // load tint. The border follows the same order and puts today last, so a selected today shows
    // the selection border.
    if (m_dragOver) {
        fill = themeColor(themecolor::kScheduleDragOverFill);
    } else if (m_selected) {
        fill = themeColor(themecolor::kSelectedFill);
    } else if (!m_events.isEmpty()) {
        // The day's load shows as a tenth of its colour over the card. An empty day keeps the
        // plain card colour, so idle and empty look different only through their events.
        fill = washedOver(fill, loadColor(m_load), 0.10);
    }
    QPen border(themeColor(themecolor::kScheduleCellBorder), 1);
    if (m_dragOver) {
        border = QPen(themeColor(themecolor::kAccent), 2);
    } else if (m_selected) {
        border = QPen(themeColor(themecolor::kAccent), 1.5);
    } else if (m_today) {
        border = QPen(themeColor(themecolor::kScheduleTodayBorder), 1);
    }
    // One opaque fill with its border: 42 cells are painted on every refresh.
    p.setPen(border);
    p.setBrush(fill);
    p.drawRoundedRect(box, 6, 6);

    QFont bold = themeFont(FontRole::itemTitle);
    p.setFont(bold);
    const QColor text = m_inMonth ? themeColor(themecolor::kText) : themeColor(themecolor::kScheduleOtherMonthText);
    // `y` is the top of the next heading line. The weekday takes 6 to 24 and moves the number to
    // 26; without it the number stays at 6. bodyRect relies on these offsets.
    int y = 6;
    if (m_weekStyle) {
        p.setPen(themeColor(themecolor::kMutedText));
        p.drawText(QRect(8, y, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, scheduleWeekdayLabel(m_date));
        y += 20;
    }
    p.setPen(text);
    p.drawText(QRect(8, y, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_date.day()));
    if (m_today) {
        // The badge is 36 wide and starts 44 from the right edge, which leaves 8 px of margin, the
        // same as the number has on the left.
        const QRect tag(width() - 44, 6, 36, 18);
        p.setPen(Qt::NoPen);
        p.setBrush(themeColor(themecolor::kSelectedControlFill));
        p.drawRoundedRect(tag, 6, 6);
        p.setPen(themeColor(themecolor::kSelectedControlText));
        p.setFont(themeFont(TextStyle::labelSmall));
        p.drawText(tag, Qt::AlignCenter, QStringLiteral("今天"));
    }

    const QRect body = bodyRect();
    const CellPreview shown = preview();
    QFont previewFont = themeFont(FontRole::captionStrong);
    for (int i = 0; i < shown.shown; ++i) {
        const ScheduleEvent& event = m_events.at(i);
        const bool completed = m_completed.value(i);
        const QRect row = previewRect(i);
        p.save();
        // Matches by id against the event being dragged. The save and restore around each line
        // keep this opacity, and the strike-out font, from reaching the next one.
        if (event.id == m_draggedId) {
            p.setOpacity(0.32);
        }
        const QColor tone = eventColor(event);
        p.setPen(Qt::NoPen);
        p.setBrush(themeWash(tone, 0.08));
        p.drawRoundedRect(row, 4, 4);
        QFont font = previewFont;
        font.setStrikeOut(completed);
        p.setFont(font);
        const QColor done = themeColor(themecolor::kScheduleDoneText);
        const QString when = event.allDay ? QStringLiteral("全天") : event.time;
        const QRect inner = row.adjusted(6, 0, -6, 0);
        p.setPen(completed ? done : tone);
        p.drawText(inner, Qt::AlignRight | Qt::AlignVCenter, when);
        // The time is drawn first and in full; the title gets what is left. With an inner width of
        // 100 and a time 30 wide, the title has 100 - 30 - 6 = 64 and is elided to that.
        const QRect titleRect = inner.adjusted(0, 0, -(p.fontMetrics().horizontalAdvance(when) + 6), 0);
        p.setPen(completed ? done : themeColor(themecolor::kText));
        p.drawText(titleRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(event.title, Qt::ElideRight, std::max(0, titleRect.width())));
        p.restore();
    }
    if (!shown.overflow.isEmpty()) {
        QFont font = themeFont(FontRole::captionStrong);
        p.setFont(font);
        p.setPen(themeColor(themecolor::kMutedText));
        // The overflow text takes the line right after the last preview, so with two previews in a
        // month cell it starts at 26 + 36 = 62.
        const QRect row(body.left(), body.top() + shown.shown * kLineHeight, body.width(), kLineHeight);
        p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(shown.overflow, Qt::ElideRight, row.width()));
    }
    if (hasFocus()) {
        // The cell may have become smaller since m_current was set. A position that no longer has
        // a preview draws the ring around the whole day instead.
        const bool onPreview = m_current >= 0 && m_current < shown.shown;
        drawFocusRing(p, onPreview ? QRectF(previewRect(m_current)).adjusted(-2, -1, 2, 1) : box, onPreview ? 5 : 6);
    }
}

// Handles the keys for the day and its previews, and leaves the rest to the parent grid. Left and
// Right aren't handled here: they reach the base class at the end, which ignores them, and so
// travel on to ScheduleDayGrid.
void ScheduleDayCell::keyPressEvent(QKeyEvent* event) {
    const int shown = preview().shown;
    // Brings the position back into range after a resize or a shorter list. With no previews shown
    // it becomes -1, the day itself.
    m_current = std::min(m_current, shown - 1);
    // Up/Down walk the previews below the day; Up from the day and Down from the last preview
    // (or from a day without any) are left to the grid, which moves on a week.
    if (const int step = verticalStep(event)) {
        // With three previews, Down from index 2 would give 3 and is ignored, as is Up from -1.
        // Ignoring is what lets the event reach the grid; accepting it here would trap the focus
        // in the cell.
        if (m_current + step < -1 || m_current + step >= shown) {
            event->ignore();
            return;
        }
        m_current += step;
        update();
        return;
    }
    // A copy, not a reference into m_events: a slot on one of the signals below may refill this
    // cell while the event is still in use.
    const std::optional<ScheduleEvent> item =
        m_current >= 0 ? std::optional<ScheduleEvent>(m_events.at(m_current)) : std::nullopt;
    const QPoint at = mapToGlobal(item ? previewRect(m_current).bottomLeft() : rect().center());
    const QDate date = m_date;
    switch (keyAction(event)) {
    case KeyAction::activate:
        if (item) {
            emit eventActivated(*item);
        } else {
            emit doubleClicked(date);
        }
        return;
    case KeyAction::click:
        if (item) {
            emit eventClicked(*item, at);
        } else {
            // The slot on clicked may rebuild the page and delete this cell. The second signal
            // goes out only if the cell is still there, and with the date copied above.
            const QPointer<ScheduleDayCell> self(this);
            // A key has no double click to wait for, so the selection and the day list follow each
            // other at once, without the PendingTap.
            emit clicked(date);
            if (self) {
                emit dayListRequested(date, at);
            }
        }
        return;
    case KeyAction::menu:
        // As with the mouse, a task due item opens the day's menu.
        if (item && !isScheduleTaskDueEvent(*item)) {
            emit eventContextMenuRequested(*item, at);
        } else {
            emit contextMenuRequested(date, at);
        }
        return;
    case KeyAction::none: break;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleDayCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    // Stops what the first click left waiting. On a day, clicked has already gone out with that
    // first click, so the day is selected by the time doubleClicked arrives.
    m_pendingTap->cancel();
    if (const auto item = eventAt(event->position().toPoint())) {
        emit eventActivated(*item);
        return;
    }
    emit doubleClicked(m_date);
}

void ScheduleDayCell::contextMenuEvent(QContextMenuEvent* event) {
    // A task due item has no menu of its own: the day's menu opens.
    const auto item = eventAt(event->pos());
    // The day's menu is the fallback for everything that isn't a stored event: free space, the
    // heading, the overflow line and task due items.
    if (item && !isScheduleTaskDueEvent(*item)) {
        emit eventContextMenuRequested(*item, event->globalPos());
        return;
    }
    emit contextMenuRequested(m_date, event->globalPos());
}

// ---- grids -----------------------------------------------------------------------------------------

ScheduleDayGrid::ScheduleDayGrid(int cellCount, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(themespacing::kCardItemGap);
    const bool month = cellCount > 7;
    int firstRow = 0;
    if (month) {
        setObjectName(QStringLiteral("scheduleMonthGrid"));
        for (int d = 0; d < 7; ++d) {
            // 1 January 2024 was a Monday, so adding 0 to 6 days yields the names from Monday to
            // Sunday.
            auto* head = label(scheduleWeekdayLabel(QDate(2024, 1, 1).addDays(d)), TextStyle::labelMedium, this,
                               tone::kMuted);
            head->setAlignment(Qt::AlignCenter);
            grid->addWidget(head, 0, d);
        }
        firstRow = 1;
    } else {
        setObjectName(QStringLiteral("scheduleWeekGrid"));
    }
    for (int i = 0; i < cellCount; ++i) {
        auto* cell = new ScheduleDayCell(!month, this);
        grid->addWidget(cell, firstRow + i / 7, i % 7);
        m_cells.append(cell);
        // Cell signals are joined directly to the grid's own, so the owner connects once to the
        // grid and needn't know the cells.
        connect(cell, &ScheduleDayCell::clicked, this, &ScheduleDayGrid::dayClicked);
        connect(cell, &ScheduleDayCell::dayListRequested, this, &ScheduleDayGrid::dayListRequested);
        connect(cell, &ScheduleDayCell::doubleClicked, this, &ScheduleDayGrid::dayDoubleClicked);
        connect(cell, &ScheduleDayCell::contextMenuRequested, this, &ScheduleDayGrid::dayContextMenuRequested);
        connect(cell, &ScheduleDayCell::eventClicked, this, &ScheduleDayGrid::eventClicked);
        connect(cell, &ScheduleDayCell::eventActivated, this, &ScheduleDayGrid::eventActivated);
        connect(cell, &ScheduleDayCell::eventContextMenuRequested, this, &ScheduleDayGrid::eventContextMenuRequested);
        connect(cell, &ScheduleDayCell::eventDropped, this, &ScheduleDayGrid::eventDropped);
        // Lets the grid see a cell gain the focus, whichever way that happens, and move the Tab
        // stop there.
        cell->installEventFilter(this);
    }
    // Cells start out reachable by Tab. This leaves just the first one, so Tab enters and leaves
    // the grid in one step and the arrows do the rest.
    setTabStop(0);
    // Rounds up to whole weeks: 42 cells give 48 / 7 = 6 rows, 7 cells give 1. The weekday row
    // gets no stretch and keeps its natural height.
    for (int r = firstRow; r < firstRow + (cellCount + 6) / 7; ++r) {
        grid->setRowStretch(r, 1);
    }
    for (int c = 0; c < 7; ++c) {
        grid->setColumnStretch(c, 1);
    }
}

// Fills cell i with days[i]. The selection, today and the month are passed in each time; a
// shownMonth of 0 means no month applies, and no day is drawn as belonging to another month.
void ScheduleDayGrid::setDays(const QList<QDate>& days, const QDate& selected, const QDate& today, int shownMonth,
                              const ScheduleListing& visible, const QDateTime& now) {
    // Only the shown days are gathered, and only their items are made: the listing holds the
    // whole calendar.
    QHash<QString, QList<qsizetype>> byDay;
    byDay.reserve(days.size());
    // Each shown day gets an entry up front, so the find below also acts as the filter: an item on
    // any other day is passed over by its date alone.
    for (const QDate& day : days) {
        byDay.insert(formatScheduleDate(day), {});
    }
    for (qsizetype i = 0; i < visible.size(); ++i) {
        if (const auto it = byDay.find(visible.date(i)); it != byDay.end()) {
            it->append(i);
        }
    }
    // Other days or another selection move the Tab stop, unless the focus is in the grid already.
    const bool moved = selected != m_selected || m_cells.isEmpty() || m_cells.first()->date() != days.value(0);
    m_selected = selected;
    // Stops at the shorter of the two lists, so cells beyond `days` keep what they had.
    for (qsizetype i = 0; i < m_cells.size() && i < days.size(); ++i) {
        const QDate& day = days.at(i);
        m_cells.at(i)->setDay(day, shownMonth == 0 || day.month() == shownMonth, day == today, day == selected,
                              sortScheduleEvents(visible.items(byDay.value(formatScheduleDate(day)))), now);
    }
    // A plain refresh leaves the Tab stop alone. With the focus inside the grid it stays too, as
    // moving it would put the Tab stop on a cell other than the focused one.
    if (!moved || focusedCell() >= 0) {
        return;
    }
    // Picks the cell that Tab will enter: the selected day, else today, else the first of the
    // shown month, else the first cell.
    qsizetype stop = days.indexOf(selected);
    if (stop < 0) {
        stop = days.indexOf(today);
    }
    // The test of `stop` in the loop condition ends the search at the first match and skips it
    // when a day was found above. A week, with shownMonth 0, skips it as well.
    for (qsizetype i = 0; stop < 0 && shownMonth != 0 && i < days.size(); ++i) {
        if (days.at(i).month() == shownMonth && days.at(i).day() == 1) {
            stop = i;
        }
    }
    setTabStop(stop >= 0 && stop < m_cells.size() ? stop : 0);
}

// Keeps one cell in the Tab order. An index outside the list would leave the grid without any, so
// callers pass a valid one.
void ScheduleDayGrid::setTabStop(qsizetype index) {
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        m_cells.at(i)->setFocusPolicy(i == index ? Qt::TabFocus : Qt::NoFocus);
    }
}

// Gives -1 when the focus is elsewhere, which setDays and keyPressEvent both rely on.
qsizetype ScheduleDayGrid::focusedCell() const {
    for (qsizetype i = 0; i < m_cells.size(); ++i) {
        if (m_cells.at(i)->hasFocus()) {
            return i;
        }
    }
    return -1;
}

// Watches without consuming: the base class returns false, so the cell still gets its focus event.
bool ScheduleDayGrid::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusIn) {
        if (const qsizetype index = m_cells.indexOf(watched); index >= 0) {
            setTabStop(index);
        }
    }
    return QWidget::eventFilter(watched, event);
}

// Receives the arrows a cell ignored, since unhandled keys go on to the parent widget.
void ScheduleDayGrid::keyPressEvent(QKeyEvent* event) {
    const qsizetype from = focusedCell();
    const int step = from >= 0 ? dayGridStep(event) : 0;
    if (step == 0) {
        QWidget::keyPressEvent(event);
        return;
    }
    // At the grid's edges the focus stays: the shown days are the page's to change.
    if (const qsizetype to = from + step; to >= 0 && to < m_cells.size()) {
        setTabStop(to);
        m_cells.at(to)->focusDay();
    }
}

// ---- year ------------------------------------------------------------------------------------------

ScheduleYearView::ScheduleYearView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scheduleYearView"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Twelve zeros from the start, so monthCount has something to read before the first setYear.
    m_monthCounts = QList<int>(12, 0);
}

void ScheduleYearView::setYear(int year, const QDate& today, const ScheduleListing& visible) {
    // m_current is the day the keyboard is on. It survives a refresh within the year; on a change
    // of year it goes to today if that lies in the new year, else to 1 January.
    if (m_current.year() != year) {
        m_current = today.year() == year ? today : QDate(year, 1, 1);
    }
    m_year = year;
    m_today = today;
    m_countsByDay.clear();
    m_monthCounts = QList<int>(12, 0);
    for (qsizetype i = 0; i < visible.size(); ++i) {
        const QString day = visible.date(i);
        const auto date = scheduleDateFromString(day);
        // Unreadable dates are skipped, and so are years further away than the neighbours, since a
        // card for January or December can reach just into the year next to it.
        if (!date || std::abs(date->year() - year) > 1) {
            continue;
        }
        ++m_countsByDay[day];  // the cards show some days of the neighbouring years too
        // The month totals take the year's own items alone, while the dots, fed by m_countsByDay,
        // also cover the neighbouring years.
        if (date->year() == year) {
            ++m_monthCounts[date->month() - 1];
        }
    }
    update();
}

// `month` runs from 1 to 12. Any other value gives 0, because value() falls back to a default
// outside the list.
int ScheduleYearView::monthCount(int month) const { return m_monthCounts.value(month - 1); }

// Lays the months out four across and three down with gaps of 12. At 1036 by 624 a card is 250 by
// 200, and June, index 5, sits in column 1 of row 1, at x = 262 and y = 212.
QRectF ScheduleYearView::monthRect(int month) const {
    const double gap = 12;
    const double w = std::max(0.0, (width() - 3 * gap) / 4);
    const double h = std::max(0.0, (height() - 2 * gap) / 3);
    const int index = month - 1;
    return QRectF((index % 4) * (w + gap), (index / 4) * (h + gap), w, h);
}

QRectF ScheduleYearView::gridRect(int month) const {
    const QRectF card = monthRect(month);
    // The 50 px on top hold the month's title and the weekday letters, which are drawn 20 px above
    // the grid. On a very small widget this can give a width or height of 0 or less, which dayAt
    // tests for.
    return card.adjusted(10, 50, -10, -8);
}

// Gives the day's place on the card of its own month, though it may show on a neighbouring card
// too. Dates outside the shown year give an empty rectangle.
QRect ScheduleYearView::dayRect(const QDate& date) const {
    if (date.year() != m_year) {
        return {};
    }
    const QList<QDate> days = scheduleCalendarDays(QDate(m_year, date.month(), 1));
    const qsizetype index = days.indexOf(date);
    const QRectF grid = gridRect(date.month());
    const double cw = grid.width() / 7;
    const double ch = grid.height() / 6;
    return QRectF(grid.left() + (index % 7) * cw, grid.top() + (index / 7) * ch, cw, ch).toRect();
}

// The reverse of dayRect for any cell of any card, so the result can be a day of the month before
// or after, and in January or December a day of another year.
std::optional<QDate> ScheduleYearView::dayAt(const QPoint& pos) const {
    for (int month = 1; month <= 12; ++month) {
        const QRectF grid = gridRect(month);
        if (!grid.contains(pos) || grid.width() <= 0 || grid.height() <= 0) {
            continue;
        }
        // QRectF counts its right and bottom edges as inside. A point exactly on the right edge
        // would give column 7, so the clamp brings it back to 6; the row is treated the same way.
        const int col = std::clamp(int((pos.x() - grid.left()) / (grid.width() / 7)), 0, 6);
        const int row = std::clamp(int((pos.y() - grid.top()) / (grid.height() / 6)), 0, 5);
        return scheduleCalendarDays(QDate(m_year, month, 1)).at(row * 7 + col);
    }
    return std::nullopt;
}

void ScheduleYearView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    static const QStringList letters = {"一", "二", "三", "四", "五", "六", "日"};
    for (int month = 1; month <= 12; ++month) {
        const QRectF card = monthRect(month);
        p.setPen(QPen(themeColor(themecolor::kCardBorder), 1));
        p.setBrush(themeColor(themecolor::kCard));
        p.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        QFont title = themeFont(FontRole::itemTitle);
        p.setFont(title);
        p.setPen(themeColor(themecolor::kText));
        p.drawText(QRectF(card.left() + 10, card.top() + 6, card.width() / 2, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1月").arg(month));
        p.setFont(themeFont(TextStyle::labelSmall));
        p.setPen(themeColor(themecolor::kMutedText));
        if (const int count = monthCount(month); count > 0) {
            QFont countFont = themeFont(TextStyle::labelSmall);
            countFont.setBold(true);
            p.setFont(countFont);
            p.drawText(QRectF(card.center().x(), card.top() + 6, card.width() / 2 - 10, 20),
                       Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 项").arg(count));
            p.setFont(themeFont(TextStyle::labelSmall));
        }
        const QRectF grid = gridRect(month);
        const double cw = grid.width() / 7;
        const double ch = grid.height() / 6;
        for (int d = 0; d < 7; ++d) {
            p.drawText(QRectF(grid.left() + d * cw, grid.top() - 20, cw, 18), Qt::AlignCenter, letters.at(d));
        }
        const QList<QDate> days = scheduleCalendarDays(QDate(m_year, month, 1));
        QFont dayFont = themeFont(TextStyle::labelSmall);
        dayFont.setBold(true);
        // Low rows get a slightly smaller number, so that the digits still fit in the cell.
        dayFont.setPixelSize(ch >= 14 ? 12 : 11);
        p.setFont(dayFont);
        for (int i = 0; i < 42; ++i) {
            const QDate& day = days.at(i);
            const QRectF cell(grid.left() + (i % 7) * cw, grid.top() + (i / 7) * ch, cw, ch);
            // Under 15 px there is no room for a dot below the number, so busy days then look like
            // the others.
            const bool busy = ch >= 15 && m_countsByDay.value(formatScheduleDate(day)) > 0;
            const bool today = day == m_today;
            // The number sits a little high over a busy day's dot: 42.5 % of the free height above it.
            const double numberHeight = today ? (ch < 16 ? 18.0 : 20.0) : QFontMetricsF(dayFont).height();
            const double free = std::max(0.0, ch - numberHeight);
            // In a row 30 high, today's number takes 20 and leaves 10 free: it starts 4.25 down on
            // a busy day and 5 down otherwise. A row lower than the number starts at its top.
            const double top = cell.top() + free * (busy ? 0.425 : 0.5);
            const QRectF numberRect(cell.left(), top, cw, numberHeight);
            p.save();
            // Today's circle can be higher than a low row; the clip keeps it from painting over
            // the days above and below.
            p.setClipRect(cell);
            if (today) {
                const double r = numberHeight / 2;
                p.setPen(QPen(themeColor(themecolor::kScheduleYearToday), 1.5));
                p.setBrush(themeColor(themecolor::kScheduleYearTodayFill));
                // Half of the 1.5 px outline lies outside the path, so the radius is cut by 0.75
                // and the circle stays within the number's height.
                p.drawEllipse(numberRect.center(), r - 0.75, r - 0.75);
                p.setPen(themeColor(themecolor::kScheduleYearToday));
            } else {
                p.setPen(themeColor(day.month() == month ? themecolor::kScheduleYearDayText
                                                         : themecolor::kScheduleYearOtherMonthText));
            }
            p.drawText(numberRect, Qt::AlignCenter | Qt::TextSingleLine, QString::number(day.day()));
            if (busy) {
                p.setPen(Qt::NoPen);
                p.setBrush(themeColor(themecolor::kScheduleYearToday));
                // The dot's centre is 2.5 above the cell's bottom and its radius is 1.5, which
                // leaves 1 px of space under it.
                p.drawEllipse(QPointF(cell.center().x(), cell.bottom() - 1 - 1.5), 1.5, 1.5);
            }
            p.restore();
        }
    }
    if (hasFocus() && m_current.isValid()) {
        drawFocusRing(p, QRectF(dayRect(m_current)), 4);
    }
}

void ScheduleYearView::keyPressEvent(QKeyEvent* event) {
    if (const int step = dayGridStep(event)) {
        // The keyboard stays within the year: Right on 31 December changes nothing, yet the key is
        // used up and doesn't move anything outside this view.
        if (const QDate next = m_current.addDays(step); next.year() == m_year) {
            m_current = next;
            update();
        }
        return;
    }
    // Enter and Space do the same here, as a day on a card has one action. The menu key isn't used
    // and goes to the base class.
    if (const KeyAction action = keyAction(event); action == KeyAction::activate || action == KeyAction::click) {
        emit dayClicked(m_current);
        return;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleYearView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto day = dayAt(event->position().toPoint())) {
        // A day of a neighbouring year is still reported, but the keyboard position doesn't move
        // there: dayRect has no place for it, and the focus ring would have nothing to surround.
        if (day->year() == m_year) {
            m_current = *day;
            update();
        }
        emit dayClicked(*day);
    }
}

// ---- timeline --------------------------------------------------------------------------------------

ScheduleTimeline::ScheduleTimeline(QWidget* parent) : QWidget(parent), m_pendingTap(new PendingTap(this)) {
    setObjectName(QStringLiteral("scheduleTimeline"));
    setFocusPolicy(Qt::TabFocus);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
}

QSize ScheduleTimeline::sizeHint() const { return {400, 480}; }

QSize ScheduleTimeline::minimumSizeHint() const { return {kAxisWidth + kAxisGap + 60, 120}; }

void ScheduleTimeline::setDay(const QList<ScheduleEvent>& timed, bool today, const QDateTime& now) {
    // A click still waiting belongs to the tiles of the old data, so it is dropped and can't open
    // an event after the day has changed.
    m_pendingTap->cancel();
    m_events = timed;
    m_completed = completionOf(timed, now);
    m_today = today;
    // The time is stored here and not read while painting, so the now line moves when the owner
    // calls setDay again.
    m_now = now.time();
    update();
}

QRectF ScheduleTimeline::gridRect() const {
    const double left = kAxisWidth + kAxisGap;
    return QRectF(left, kTopInset, std::max(0.0, width() - left), std::max(0.0, double(height() - kTopInset)));
}

// Turns minutes of the day into a y position, with 12 px left free at the bottom. In a grid 612
// high, 510 minutes after the start of the axis gives 510 / 1020 * 600 = 300 below the grid's top.
// Times outside the axis are drawn at its nearest end.
double ScheduleTimeline::topFor(int minutes) const {
    const QRectF grid = gridRect();
    return grid.top() + (std::clamp(minutes, kTimelineStartMinutes, kTimelineEndMinutes) - kTimelineStartMinutes)
                            / 1020.0 * std::max(0.0, grid.height() - 12);
}

// Builds one tile per event, in the order of m_events, so an index into one is valid in the other;
// the keyboard relies on that. It is worked out on each call, which keeps hits and painting equal
// after a resize.
QList<ScheduleTimeline::Tile> ScheduleTimeline::tiles() const {
    QList<MinuteRange> ranges;
    for (const ScheduleEvent& event : m_events) {
        ranges.append({scheduleEventStartMinutes(event), scheduleEventEndMinutes(event)});
    }
    // Columns come back by index for the same ranges. They put events that share time next to each
    // other, and each event's totalColumns sets how wide its tile is.
    const QList<DayColumn> columns = scheduleDayColumns(ranges);
    const QRectF grid = gridRect();
    const double usable = std::max(0.0, grid.height() - 12);
    QList<Tile> tiles;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const MinuteRange& range = ranges.at(i);
        const double w = scheduleTileWidth(grid.width(), columns.at(i).totalColumns);
        const double left = grid.left() + scheduleTileLeft(grid.width(), columns.at(i).column, columns.at(i).totalColumns);
        // At least 30 minutes and at least 30 px, so short events stay readable and clickable.
        // With 600 usable px, an hour is about 35 high; half an hour would be 17.6 and is raised
        // to 30.
        const double h = std::max(30.0, usable * std::max(range.end - range.start, 30) / 1020.0);
        Tile tile{m_events.at(i), QRectF(left, topFor(range.start), w, h), QString(), h > 44, m_completed.value(i)};
        const double room = w - 12;
        // The time text shrinks with the tile: above 96 px of room the full label, above 40
        // event.time alone, else three dots. A tile 100 wide has 88 of room and shows event.time.
        tile.timeText = room <= 40 ? QStringLiteral("...")
                        : room > 96 ? scheduleEventTimeLabel(tile.event)
                                    : tile.event.time;
        tiles.append(tile);
    }
    return tiles;
}

std::optional<ScheduleTimeline::Tile> ScheduleTimeline::tileAt(const QPoint& pos) const {
    // Searched from the last tile to the first. Raising a short tile to 30 px can make it overlap
    // the next one, and the one painted last, on top, should get the click.
    const QList<Tile> all = tiles();
    for (auto it = all.crbegin(); it != all.crend(); ++it) {
        if (it->rect.contains(pos)) {
            return *it;
        }
    }
    return std::nullopt;
}

void ScheduleTimeline::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF grid = gridRect();
    p.setPen(QPen(themeColor(themecolor::kCardBorder), 1));
    p.setBrush(themeColor(themecolor::kSurface));
    p.drawRoundedRect(grid.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);

    QFont axis = themeFont(TextStyle::labelSmall);
    axis.setPixelSize(10);
    p.setFont(axis);
    // Hairlines on whole pixels: crisp, and far cheaper than blended ones across a wide grid.
    p.setRenderHint(QPainter::Antialiasing, false);
    // One line and one label for each half hour; whole hours get the stronger colour. The label
    // box is 14 high and starts 7 above the line, which centres it there.
    for (int m = kTimelineStartMinutes; m <= kTimelineEndMinutes; m += 30) {
        const double y = topFor(m);
        const int row = int(std::lround(y));
        p.setPen(QPen(themeColor(m % 60 == 0 ? themecolor::kScheduleGridHourLine : themecolor::kScheduleGridLine), 0));
        p.drawLine(int(grid.left()) + 1, row, int(grid.right()) - 1, row);
        p.setPen(themeColor(themecolor::kMutedText));
        p.drawText(QRectF(0, y - 7, kAxisWidth - 8, 14), Qt::AlignRight | Qt::AlignTop, scheduleTimeFromMinutes(m));
    }
    // Back on for the round dot and the tiles' corners.
    p.setRenderHint(QPainter::Antialiasing, true);

    if (m_today) {
        // Before or after the hours of the axis, topFor holds the line at the nearer edge. It is
        // drawn before the tiles, so they cover it where they meet.
        const double y = topFor(m_now.hour() * 60 + m_now.minute());
        const QColor now = themeColor(themecolor::kScheduleNowLine);
        p.setPen(Qt::NoPen);
        p.setBrush(now);
        p.drawEllipse(QPointF(grid.left() + 10 + 4, y), 4, 4);
        p.setPen(QPen(now, 1));
        // The dot reaches from 10 to 18 px inside the grid, and the line starts at 24, which
        // leaves a gap of 6.
        p.drawLine(QPointF(grid.left() + 10 + 8 + 6, y), QPointF(grid.right(), y));
    }

    const QColor done = themeColor(themecolor::kScheduleDoneText);
    for (const Tile& tile : tiles()) {
        const QColor tone = eventColor(tile.event);
        if (tile.completed) {
            p.setPen(QPen(themeColor(themecolor::kFieldBorder), 1));
            p.setBrush(themeColor(themecolor::kChipMutedFill));
        } else {
            p.setPen(QPen(themeWash(tone, 0.32), 1));
            p.setBrush(themeWash(tone, 0.12));
        }
        p.drawRoundedRect(tile.rect.adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        const QRectF text = tile.rect.adjusted(6, 4, -6, -4);
        QFont titleFont = themeFont(FontRole::captionStrong);
        titleFont.setStrikeOut(tile.completed);
        // Tiles over 44 px high have room for the time above the title. Lower ones show the title
        // alone, in a smaller font.
        if (tile.twoLines) {
            QFont timeFont = themeFont(FontRole::labelStrong);
            timeFont.setStrikeOut(tile.completed);
            p.setFont(timeFont);
            p.setPen(tile.completed ? done : tone);
            const double timeHeight = p.fontMetrics().height();
            p.drawText(QRectF(text.left(), text.top(), text.width(), timeHeight), Qt::AlignLeft | Qt::AlignTop,
                       p.fontMetrics().elidedText(tile.timeText, Qt::ElideRight, int(text.width())));
            p.setFont(titleFont);
            p.setPen(tile.completed ? done : themeColor(themecolor::kText));
            // The title starts 2 px under the time, whose height was measured while its own font
            // was set on the painter; the elision that follows uses the title font set since.
            p.drawText(QRectF(text.left(), text.top() + timeHeight + 2, text.width(), p.fontMetrics().height()),
                       Qt::AlignLeft | Qt::AlignTop,
                       p.fontMetrics().elidedText(tile.event.title, Qt::ElideRight, int(text.width())));
        } else {
            titleFont.setPixelSize(11);
            p.setFont(titleFont);
            p.setPen(tile.completed ? done : themeColor(themecolor::kText));
            p.drawText(text, Qt::AlignLeft | Qt::AlignTop,
                       p.fontMetrics().elidedText(tile.event.title, Qt::ElideRight, int(text.width())));
        }
    }
    if (hasFocus() && !m_events.isEmpty()) {
        // setDay doesn't reset m_current, so after a change to a shorter day it can lie past the
        // end. The clamp here picks the last tile in that case.
        drawFocusRing(p, tiles().at(std::clamp(m_current, 0, int(m_events.size()) - 1)).rect.adjusted(-1, -1, 1, 1), 8);
    }
}

void ScheduleTimeline::keyPressEvent(QKeyEvent* event) {
    const int count = int(m_events.size());
    // With no events the upper bound would be -1, below the lower one, which std::clamp doesn't
    // allow; max keeps it at 0.
    m_current = std::clamp(m_current, 0, std::max(0, count - 1));
    if (const int step = verticalStep(event)) {
        // Up on the first tile and Down on the last stay where they are, and the key is still used
        // up.
        m_current = std::clamp(m_current + step, 0, std::max(0, count - 1));
        update();
        return;
    }
    const KeyAction action = keyAction(event);
    if (action == KeyAction::none) {
        QWidget::keyPressEvent(event);
        return;
    }
    // Without tiles there is nothing to open, but the menu key still offers the menu for free
    // time, placed at the middle of the grid.
    if (count == 0) {
        if (action == KeyAction::menu) {
            emit freeContextMenuRequested(mapToGlobal(gridRect().center().toPoint()));
        }
        return;
    }
    // A copy, so the event stays valid if a slot sets a new day. Popups opened by key appear at
    // the tile's lower left corner, as there is no mouse position to use.
    const Tile tile = tiles().at(m_current);
    const QPoint at = mapToGlobal(tile.rect.bottomLeft().toPoint());
    switch (action) {
    case KeyAction::activate: emit tileActivated(tile.event); break;
    case KeyAction::click: emit tileClicked(tile.event, at); break;
    case KeyAction::menu: emit tileContextMenuRequested(tile.event, at); break;
    case KeyAction::none: break;
    }
}

void ScheduleTimeline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto tile = tileAt(event->position().toPoint())) {
        const QPoint at = event->globalPosition().toPoint();
        m_pendingTap->schedule([this, item = tile->event, at] { emit tileClicked(item, at); });
    }
}

void ScheduleTimeline::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    m_pendingTap->cancel();
    if (const auto tile = tileAt(event->position().toPoint())) {
        emit tileActivated(tile->event);
        return;
    }
    const QRectF grid = gridRect();
    // The offset counts from the top of the grid, not of the widget, and goes with the grid's
    // height so that it can be turned into a time range.
    emit slotDoubleClicked(scheduleTimelineSlotForOffset(event->position().y() - grid.top(), grid.height()));
}

void ScheduleTimeline::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto tile = tileAt(event->pos())) {
        emit tileContextMenuRequested(tile->event, event->globalPos());
        return;
    }
    emit freeContextMenuRequested(event->globalPos());
}

// ---- day view --------------------------------------------------------------------------------------

ScheduleAllDayChip::ScheduleAllDayChip(const ScheduleEvent& event, QWidget* parent)
    : QWidget(parent), m_event(event), m_pendingTap(new PendingTap(this)) {
    setObjectName(QStringLiteral("scheduleAllDayChip"));
    setFocusPolicy(Qt::TabFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QString ScheduleAllDayChip::text() const { return QStringLiteral("全天 · ") + m_event.title; }

QFont ScheduleAllDayChip::chipFont() const {
    QFont font = themeFont(FontRole::captionStrong);
    return font;
}

QSize ScheduleAllDayChip::sizeHint() const {
    const QFontMetricsF metrics(chipFont(), this);
    // The painted text is inset by 10 on each side, so 22 px leaves 2 to spare against rounding: a
    // text 100.4 wide gives 101 + 22 = 123. Long titles stop at 360 and are elided when painted.
    return {std::min(int(std::ceil(metrics.horizontalAdvance(text()))) + 22, 360), int(std::ceil(metrics.height())) + 10};
}

void ScheduleAllDayChip::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The same look whether or not the item is completed.
    const QColor tone = eventColor(m_event);
    p.setPen(QPen(themeWash(tone, 0.30), 1));
    p.setBrush(themeWash(tone, 0.12));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
    p.setFont(chipFont());
    p.setPen(tone);
    const QRect inner = rect().adjusted(10, 0, -10, 0);
    p.drawText(inner, Qt::AlignLeft | Qt::AlignVCenter, p.fontMetrics().elidedText(text(), Qt::ElideRight, inner.width()));
    if (hasFocus()) {
        drawFocusRing(p, rect(), 8);
    }
}

void ScheduleAllDayChip::keyPressEvent(QKeyEvent* event) {
    // The chip's lower left corner, so that what opens from a key sits right under the chip.
    const QPoint at = mapToGlobal(QPoint(0, height()));
    switch (keyAction(event)) {
    case KeyAction::activate: emit activated(m_event); return;
    case KeyAction::click: emit clicked(m_event, at); return;
    case KeyAction::menu:
        // A due date has no menu, as with the mouse.
        if (!isScheduleTaskDueEvent(m_event)) {
            emit contextMenuRequested(m_event, at);
        }
        return;
    case KeyAction::none: break;
    }
    QWidget::keyPressEvent(event);
}

void ScheduleAllDayChip::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        const QPoint at = mapToGlobal(QPoint(0, height()));
        m_pendingTap->schedule([this, at] { emit clicked(m_event, at); });
    }
}

void ScheduleAllDayChip::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_pendingTap->cancel();
        emit activated(m_event);
    }
}

// A menu event that isn't accepted goes on to the parent, and ScheduleDayView answers it with the
// menu for free space.
void ScheduleAllDayChip::contextMenuEvent(QContextMenuEvent* event) {
    if (isScheduleTaskDueEvent(m_event)) {
        // A due date has no menu, and the day's menu is not this chip's to give either.
        event->accept();
        return;
    }
    emit contextMenuRequested(m_event, event->globalPos());
}

// Stacks a header, the row of all-day chips, and below them either the empty notice or the
// timeline. Both of these have stretch 1 and setDay shows one at a time, so the one in view fills
// the card.
ScheduleDayView::ScheduleDayView(QWidget* parent) : QFrame(parent) {
    setObjectName(QStringLiteral("scheduleDayView"));
    markAsCard(this);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::inset(themespacing::kCardPadding, themespacing::kPaneEdge));
    column->setSpacing(themespacing::kBlockGap);
    auto* header = new QHBoxLayout;
    m_date = label(QString(), TextStyle::titleMedium, this);
    QFont dateFont = m_date->font();
    dateFont.setBold(true);
    m_date->setFont(dateFont);
    m_count = new MiniTag(QString(), false, this);
    m_todayTag = new MiniTag(QStringLiteral("今天"), false, this);
    m_create = new QPushButton(QStringLiteral("新建日程"), this);
    m_create->setObjectName(QStringLiteral("scheduleDayCreate"));
    m_create->setIcon(materialIcon(QStringLiteral("add"), themeColor(themecolor::kOnAccent)));
    setTone(m_create, tone::kPrimary);
    header->addWidget(m_date, 1);
    header->addWidget(m_count);
    header->addWidget(m_todayTag);
    header->addWidget(m_create);
    column->addLayout(header);
    m_chips = new QWidget(this);
    m_chipRow = new FlowLayout(m_chips, 6);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_chips);

    m_empty = new QWidget(this);
    m_empty->setObjectName(QStringLiteral("scheduleDayEmpty"));
    auto* emptyColumn = new QVBoxLayout(m_empty);
    auto* emptyTitle = label(QStringLiteral("当天没有匹配的日程"), TextStyle::titleSmall, m_empty);
    auto* emptyHint = label(QStringLiteral("双击空白处或右键可以直接新建"), TextStyle::bodySmall, m_empty, tone::kMuted);
    emptyTitle->setAlignment(Qt::AlignCenter);
    emptyHint->setAlignment(Qt::AlignCenter);
    emptyColumn->addStretch();
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyHint);
    emptyColumn->addStretch();
    column->addWidget(m_empty, 1);

    // The timeline takes the rest of the card: the whole day is in view without scrolling.
    m_timeline = new ScheduleTimeline(this);
    column->addWidget(m_timeline, 1);
    connect(m_create, &QPushButton::clicked, this, &ScheduleDayView::createRequested);
    // Right clicks on the timeline's free space join the view's own signal, so the owner handles
    // one menu for the whole card.
    connect(m_timeline, &ScheduleTimeline::freeContextMenuRequested, this, &ScheduleDayView::freeContextMenuRequested);
}

// Finds the chips by type and object name. The name has to match the one set in the chip's
// constructor, or setDay would leave the old chips standing.
QList<ScheduleAllDayChip*> ScheduleDayView::allDayChips() const {
    return m_chips->findChildren<ScheduleAllDayChip*>(QStringLiteral("scheduleAllDayChip"));
}

void ScheduleDayView::setDay(const QDate& date, const QDate& today, const QDateTime& now,
                             const QList<ScheduleEvent>& dayEvents) {
    m_date->setText(scheduleSelectedDateLabel(date));
    m_count->setLabel(QStringLiteral("%1 项").arg(dayEvents.size()));
    // The count covers all-day and timed events together and is hidden at zero, where the empty
    // notice says it already.
    m_count->setVisible(!dayEvents.isEmpty());
    m_todayTag->setVisible(date == today);
    // allDayChips() returns a list of its own, so deleting the widgets doesn't disturb the loop.
    for (ScheduleAllDayChip* chip : allDayChips()) {
        delete chip;
    }
    // Splits the day in two while keeping the given order: all-day events become chips, the others
    // go to the timeline.
    QList<ScheduleEvent> timed;
    m_allDay.clear();
    for (const ScheduleEvent& event : dayEvents) {
        (event.allDay ? m_allDay : timed).append(event);
    }
    for (const ScheduleEvent& event : m_allDay) {
        auto* chip = new ScheduleAllDayChip(event, m_chips);
        m_chipRow->addWidget(chip);
        connect(chip, &ScheduleAllDayChip::clicked, this, &ScheduleDayView::chipClicked);
        connect(chip, &ScheduleAllDayChip::activated, this, &ScheduleDayView::chipActivated);
        connect(chip, &ScheduleAllDayChip::contextMenuRequested, this, &ScheduleDayView::chipContextMenuRequested);
    }
    m_chips->setVisible(!m_allDay.isEmpty());
    // Depends on all events and not just the timed ones: a day with all-day events alone shows its
    // chips over an empty timeline, where a double click can still pick a time.
    m_empty->setVisible(dayEvents.isEmpty());
    m_timeline->setVisible(!dayEvents.isEmpty());
    // Called even when the timeline is hidden, so that no tiles of the former day remain in it.
    m_timeline->setDay(timed, date == today, now);
}

void ScheduleDayView::contextMenuEvent(QContextMenuEvent* event) { emit freeContextMenuRequested(event->globalPos()); }

void ScheduleDayView::mouseDoubleClickEvent(QMouseEvent* event) {
    // Applies while the empty notice is up. With the timeline in view, a double click on its free
    // space is reported with a time slot instead.
    if (event->button() == Qt::LeftButton && m_empty->isVisible()) {
        emit quickAddRequested();
    }
}

// ---- popovers --------------------------------------------------------------------------------------

ScheduleEventDetail::ScheduleEventDetail(const ScheduleEvent& event, bool completed, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("scheduleEventDetail"));
    setAttribute(Qt::WA_DeleteOnClose);
    markAsCard(this);
    setFixedWidth(380);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kPageEdge, themespacing::kCardPadding, themespacing::kPageEdge, themespacing::kPaneEdge);
    column->setSpacing(themespacing::kControlGap);
    auto* head = new QHBoxLayout;
    auto* title = label(event.title, TextStyle::titleMedium, this);
    title->setObjectName(QStringLiteral("scheduleDetailTitle"));
    QFont titleFont = title->font();
    titleFont.setBold(true);
    title->setFont(titleFont);
    title->setWordWrap(true);
    head->addWidget(title, 1);
    head->addWidget(new StatusPill(scheduleTypeLabel(event.type), eventColor(event), this), 0, Qt::AlignTop);
    column->addLayout(head);
    const QString source = event.owner.trimmed();
    const QString reminder = formatScheduleReminderDateTime(event.reminderAt);
    // The possible rows in display order. An empty value leaves its row out, so an event without a
    // source, reminder or description gets a shorter popup. A description of blanks counts as
    // empty, while a real one keeps its own spacing.
    const QList<QPair<QString, QString>> candidates = {
        {QStringLiteral("日期"), event.date},
        {QStringLiteral("时间"), scheduleEventTimeLabel(event)},
        {QStringLiteral("来源"), source},
        {QStringLiteral("提醒"), reminder},
        {QStringLiteral("重复"), scheduleRepeatLabel(event.repeat)},
        {QStringLiteral("状态"), completed ? QStringLiteral("已完成") : QStringLiteral("未完成")},
        {QStringLiteral("说明"), event.description.trimmed().isEmpty() ? QString() : event.description},
    };
    for (const auto& [name, value] : candidates) {
        if (value.isEmpty()) {
            continue;
        }
        auto* row = new QVBoxLayout;
        row->setSpacing(themespacing::kTextLineGap);
        auto* caption = label(name, TextStyle::labelSmall, this, tone::kMuted);
        QFont captionFont = caption->font();
        captionFont.setBold(true);
        caption->setFont(captionFont);
        auto* v = label(value, TextStyle::bodyMedium, this);
        v->setWordWrap(true);
        row->addWidget(caption);
        row->addWidget(v);
        column->addLayout(row);
        // Keeps the rows as they are shown, names and values, without those skipped above.
        m_rows.append({name, value});
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Offered for an event linked to a task and for a task's own due date entry; other events have
    // no task to open.
    if (!event.linkedTaskId.trimmed().isEmpty() || scheduleTaskDueEventLink(event)) {
        auto* openTask = new QPushButton(QStringLiteral("打开任务"), this);
        openTask->setObjectName(QStringLiteral("scheduleDetailOpenTask"));
        openTask->setIcon(materialIcon(QStringLiteral("open_in_new")));
        setKit(openTask, kit::kOutlined);
        buttons->addWidget(openTask);
        // The event is captured by value because the popup outlives the constructor's argument. It
        // closes first, so the task doesn't open beneath it. Deletion on close is deferred to the
        // event loop, so the signal can still be sent from here.
        connect(openTask, &QPushButton::clicked, this, [this, event] {
            close();
            emit openTaskRequested(event);
        });
    }
    auto* closeButton = new QPushButton(QStringLiteral("关闭"), this);
    closeButton->setObjectName(QStringLiteral("scheduleDetailClose"));
    setKit(closeButton, kit::kOutlined);
    buttons->addWidget(closeButton);
    column->addLayout(buttons);
    connect(closeButton, &QPushButton::clicked, this, &QWidget::close);
}

namespace {

// The entry's insides, as a row of margins 12, 8 with the texts 2 apart left of the pill.
constexpr QMargins kEntryPadding(themespacing::kSectionGap, themespacing::kControlGap, themespacing::kSectionGap, themespacing::kControlGap);
constexpr int kEntryLineGap = 2;
constexpr int kEntryPillGap = 6;
// The pill's text inset, as StatusPill's.
constexpr QMargins kPillPadding(8, 3, 8, 3);

// These font helpers serve both measuring and painting. Setting a font in one place alone would
// make the text and the space reserved for it disagree.
QFont entryTitleFont(bool completed) {
    QFont font = themeFont(TextStyle::labelLarge);
    font.setBold(true);
    font.setStrikeOut(completed);
    return font;
}

QFont entrySummaryFont(bool completed) {
    QFont font = themeFont(TextStyle::bodySmall);
    font.setStrikeOut(completed);
    return font;
}

QFont entryPillFont() {
    QFont font = themeFont(TextStyle::labelSmall);
    font.setWeight(QFont::Bold);
    return font;
}

// Shared by the measuring in partsFor and the drawing in paint, so the summary wraps at the same
// words in both.
constexpr int kSummaryFlags = Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap;

}  // namespace

// Splits an entry into card, pill, title and summary. Painting uses the positions and heightFor
// the sizes, so both follow from one calculation.
ScheduleDayListDelegate::Parts ScheduleDayListDelegate::partsFor(const QRect& rect, const QModelIndex& index) {
    const bool completed = index.data(CompletedRole).toBool();
    const bool last = index.row() == index.model()->rowCount(index.parent()) - 1;
    Parts parts;
    // The space between entries belongs to the upper one's rectangle and is cut off here. The last
    // entry has none, and heightFor adds it by the same rule.
    parts.card = rect.adjusted(0, 0, 0, last ? 0 : -kGap);
    const QRect inner = parts.card.marginsRemoved(kEntryPadding);
    const QFontMetrics pillMetrics(entryPillFont());
    const QSize pill = pillMetrics.size(Qt::TextSingleLine, index.data(TypeLabelRole).toString()).grownBy(kPillPadding);
    // QRect::right() is the last pixel inside, one less than left plus width, hence the + 1 that
    // puts the pill flush with the inner edge.
    parts.pill = QRect(QPoint(inner.right() - pill.width() + 1, inner.center().y() - pill.height() / 2), pill);
    // An inner width of 300 with a pill 40 wide leaves 300 - 40 - 6 = 254 for the texts. A pill
    // wider than the entry leaves 0, not a negative width.
    const int textWidth = std::max(0, inner.width() - pill.width() - kEntryPillGap);
    const QFontMetrics titleMetrics(entryTitleFont(completed));
    parts.title = QRect(inner.left(), inner.top(), textWidth, titleMetrics.height());
    parts.shownTitle = titleMetrics.elidedText(index.data(Qt::DisplayRole).toString(), Qt::ElideRight, textWidth);
    const QFontMetrics summaryMetrics(entrySummaryFont(completed));
    // The height of 1 << 20 stands for no limit: the summary wraps at the text width and the
    // result tells how many lines' worth of height it needs.
    const QRect summary = summaryMetrics.boundingRect(QRect(0, 0, textWidth, 1 << 20), kSummaryFlags,
                                                      index.data(SummaryRole).toString());
    parts.summary = QRect(inner.left(), parts.title.bottom() + 1 + kEntryLineGap, textWidth, summary.height());
    return parts;
}

int ScheduleDayListDelegate::heightFor(const QModelIndex& index, int width) {
    // The rectangle has no height yet, so the vertical positions mean nothing here; the sizes used
    // below depend on the width alone.
    const Parts parts = partsFor(QRect(0, 0, width, 0), index);
    const int texts = parts.title.height() + kEntryLineGap + parts.summary.height();
    // The taller of the texts and the pill decides. A title of 18 and a summary of 16 make 18 + 2
    // + 16 = 36, and 8 of padding above and below make 52, before the gap to the next entry.
    const int content = std::max(texts, parts.pill.height()) + kEntryPadding.top() + kEntryPadding.bottom();
    const bool last = index.row() == index.model()->rowCount(index.parent()) - 1;
    return content + (last ? 0 : kGap);
}

QSize ScheduleDayListDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const {
    // As wide as the view shows it: a list view asks before it has placed the entry.
    const auto* view = qobject_cast<const QAbstractItemView*>(parent());
    const int width = view ? view->viewport()->width() : option.rect.width();
    return {width, heightFor(index, width)};
}

void ScheduleDayListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const Parts parts = partsFor(option.rect, index);
    const bool completed = index.data(CompletedRole).toBool();
    // The view paints its other entries with the same painter, so pen, brush and font are put back
    // afterwards.
    painter->save();
    painter->setRenderHint(QPainter::Antialiasing);
    // The card look of the theme: a white box with a light grey border.
    painter->setPen(QPen(themeColor(themecolor::kCardBorder), 1));
    painter->setBrush(themeColor(themecolor::kCard));
    painter->drawRoundedRect(QRectF(parts.card).adjusted(0.5, 0.5, -0.5, -0.5), themeradius::kCard, themeradius::kCard);
    const QColor done = themeColor(themecolor::kScheduleDoneText);
    painter->setFont(entryTitleFont(completed));
    painter->setPen(completed ? done : themeColor(themecolor::kText));
    painter->drawText(parts.title, Qt::AlignLeft | Qt::AlignVCenter, parts.shownTitle);
    painter->setFont(entrySummaryFont(completed));
    painter->setPen(completed ? done : themeColor(themecolor::kMutedText));
    painter->drawText(parts.summary, kSummaryFlags, index.data(SummaryRole).toString());
    const QColor tone = index.data(ToneRole).value<QColor>();
    painter->setPen(Qt::NoPen);
    painter->setBrush(themeWash(tone, 0.12));
    painter->drawRoundedRect(QRectF(parts.pill), themeradius::kPill, themeradius::kPill);
    painter->setFont(entryPillFont());
    painter->setPen(tone);
    painter->drawText(parts.pill, Qt::AlignCenter, index.data(TypeLabelRole).toString());
    painter->restore();
    // Drawn last, on top of the card. The view sets this state on its current entry while it has
    // the focus.
    if (option.state & QStyle::State_HasFocus) {
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        drawFocusRing(*painter, QRectF(parts.card), themeradius::kCard);
        painter->restore();
    }
}

// The popup listing one day's events. It keeps its own copy in m_items, and a row in the model has
// the same number as its event there; sorting the model alone would open the wrong event.
ScheduleDayList::ScheduleDayList(const QDate& date, const QList<ScheduleEvent>& items, const QDateTime& now,
                                 QWidget* parent)
    : QFrame(parent, Qt::Popup), m_items(items) {
    setObjectName(QStringLiteral("scheduleDayList"));
    setAttribute(Qt::WA_DeleteOnClose);
    markAsCard(this);
    setFixedWidth(kWidth);
    setMaximumHeight(560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::inset(themespacing::kCardPadding, themespacing::kPaneEdge));
    auto* dateLabel = label(scheduleSelectedDateLabel(date), TextStyle::titleMedium, this);
    QFont dateFont = dateLabel->font();
    dateFont.setBold(true);
    dateLabel->setFont(dateFont);
    column->addWidget(dateLabel);
    m_heading = label(QStringLiteral("共 %1 条日程").arg(items.size()), TextStyle::bodySmall, this, tone::kMuted);
    m_heading->setObjectName(QStringLiteral("scheduleDayListHeading"));
    column->addWidget(m_heading);
    if (items.isEmpty()) {
        auto* empty = label(QStringLiteral("当天暂无日程"), TextStyle::bodyMedium, this, tone::kMuted);
        empty->setObjectName(QStringLiteral("scheduleDayListEmpty"));
        empty->setAlignment(Qt::AlignCenter);
        empty->setMinimumHeight(96);
        column->addWidget(empty, 1);
    }

    // A plain model with the values worked out in advance. The delegate reads them by role and
    // knows nothing of events; completion stays as it was at `now`.
    auto* model = new QStandardItemModel(this);
    for (const ScheduleEvent& item : items) {
        auto* row = new QStandardItem(item.title);
        row->setEditable(false);
        row->setData(scheduleEventSummaryLine(item), ScheduleDayListDelegate::SummaryRole);
        row->setData(scheduleTypeLabel(item.type), ScheduleDayListDelegate::TypeLabelRole);
        row->setData(typeColor(item.type), ScheduleDayListDelegate::ToneRole);
        row->setData(scheduleEventIsCompleted(item, now), ScheduleDayListDelegate::CompletedRole);
        model->appendRow(row);
    }
    m_entries = new QListView(this);
    m_entries->setObjectName(QStringLiteral("scheduleDayListEntries"));
    m_entries->setFrameShape(QFrame::NoFrame);
    m_entries->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_entries->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_entries->setResizeMode(QListView::Adjust);  // entries wrap their summary at the view's width
    m_entries->setSelectionMode(QAbstractItemView::NoSelection);
    m_entries->setMouseTracking(true);
    m_entries->viewport()->setAutoFillBackground(false);
    m_entries->viewport()->setCursor(Qt::PointingHandCursor);
    m_entries->setItemDelegate(new ScheduleDayListDelegate(m_entries));
    m_entries->setModel(model);
    // Enter activates; on platforms where a click activates too, the list is closed by then.
    const auto open = [this](const QModelIndex& index) {
        if (!isVisible()) {
            return;
        }
        // Copied before closing; the signal goes out after it, so the list no longer covers what
        // the receiver opens.
        const ScheduleEvent item = m_items.value(index.row());
        close();
        emit itemActivated(item);
    };
    connect(m_entries, &QListView::clicked, this, open);
    connect(m_entries, &QListView::activated, this, open);
    // Gives the keyboard a starting point, so Enter works without an arrow key first. In an empty
    // model the index is invalid and nothing becomes current.
    m_entries->setCurrentIndex(model->index(0, 0));
    m_entries->setVisible(!items.isEmpty());
    // Tall enough for every entry, up to the list's own height limit.
    const int listWidth = kWidth - 32;
    int wanted = 0;
    // Stops measuring once the sum reaches 560, as the height is capped below that anyway; a day
    // with very many events needn't be measured to its end.
    for (int row = 0; row < model->rowCount() && wanted < 560; ++row) {
        wanted += ScheduleDayListDelegate::heightFor(model->index(row, 0), listWidth);
    }
    // The entries aren't in the column yet, so its size hint covers the texts above them. If that
    // is 90, the view gets at most 560 - 28 - 90 = 442 and scrolls beyond it. Adding the view
    // first would count it twice.
    m_entries->setFixedHeight(std::min(wanted, 560 - 28 - column->sizeHint().height()));
    column->addWidget(m_entries, 1);
}

void ScheduleDayList::showEvent(QShowEvent* event) {
    QFrame::showEvent(event);
    if (!m_items.isEmpty()) {
        // The focus goes to the entries once the popup is on screen, so arrows and Enter work
        // straight away.
        m_entries->setFocus(Qt::PopupFocusReason);
    }
}

QString ScheduleDayList::heading() const { return m_heading->text(); }

QModelIndex ScheduleDayList::entry(int row) const { return m_entries->model()->index(row, 0); }

// Sizes, places and shows a popup near a point on the screen. It expects a top-level frame, such
// as the two popups above, since move() is given global coordinates.
void showSchedulePopover(QFrame* popover, const QPoint& globalPos) {
    // Inside the program's window where it fits, and never off the screen.
    const auto place = [popover, globalPos] {
        // A small offset from the pointer, so the popup doesn't open right under it.
        QPoint at = globalPos + QPoint(8, 8);
        QRect area;
        if (const QWidget* parent = popover->parentWidget()) {
            const QWidget* window = parent->window();
            area = QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
        }
        // The point may lie on no screen; the window's area is then used as it is. Without a
        // parent, the screen's usable area takes its place.
        if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
            area = area.isEmpty() ? screen->availableGeometry() : area.intersected(screen->availableGeometry());
        }
        if (!area.isEmpty()) {
            // In an area 1200 wide from x = 0, a popup 380 wide starts at 820 at most. One wider
            // than the area would put the upper limit below the lower, which std::clamp doesn't
            // allow; max raises it, and the popup starts at the left edge.
            at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() + 1 - popover->width())));
            at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() + 1 - popover->height())));
        }
        popover->move(at);
    };
    // Placing needs the width and height, so the size has to be settled first.
    popover->adjustSize();
    place();
    popover->show();
    // Style-sheet padding and the list's own measure arrive with the first show: place it again
    // at the size it shows at.
    popover->adjustSize();
    place();
}

}  // namespace vantory
