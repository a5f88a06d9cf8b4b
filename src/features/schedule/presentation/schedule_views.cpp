#include "features/schedule/presentation/schedule_views.h"

#include "app/shell/drag_drop.h"
#include "app/shell/mini_tag.h"
#include "app/shell/status_pill.h"
#include "app/theme.h"

#include <QContextMenuEvent>
#include <QDrag>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QVBoxLayout>

namespace vantory {

namespace {

constexpr int kLineHeight = 18;

QColor typeColor(const QString& type) {
    const QString stored = scheduleColorForType(type);
    return stored.isEmpty() ? themeColor(themecolor::kScheduleTaskDue) : QColor(stored);
}

QColor eventColor(const ScheduleEvent& event) { return typeColor(event.type); }

QColor loadColor(ScheduleLoadLevel level) {
    switch (level) {
    case ScheduleLoadLevel::idle: return themeColor(themecolor::kScheduleLoadIdle);
    case ScheduleLoadLevel::light: return themeColor(themecolor::kScheduleLoadLight);
    case ScheduleLoadLevel::busy: return themeColor(themecolor::kScheduleLoadBusy);
    case ScheduleLoadLevel::full: return themeColor(themecolor::kScheduleLoadFull);
    }
    return themeColor(themecolor::kScheduleLoadIdle);
}

QString previewText(const ScheduleEvent& event) {
    return event.allDay ? event.title : event.time + u' ' + event.title;
}

QLabel* label(const QString& text, TextStyle style, QWidget* parent, const char* toneName = nullptr) {
    auto* l = new QLabel(text, parent);
    l->setFont(themeFont(style));
    l->setTextFormat(Qt::PlainText);
    if (toneName) {
        setTone(l, toneName);
    }
    return l;
}

}  // namespace

QMimeData* scheduleEventMimeData(const ScheduleEvent& event) {
    auto* data = new QMimeData;
    data->setData(QString::fromLatin1(kScheduleEventMime), (event.id + u'\n' + event.date).toUtf8());
    return data;
}

std::optional<DraggedScheduleEvent> draggedScheduleEvent(const QMimeData* data) {
    if (!data || !data->hasFormat(QString::fromLatin1(kScheduleEventMime))) {
        return std::nullopt;
    }
    const QStringList parts = QString::fromUtf8(data->data(QString::fromLatin1(kScheduleEventMime))).split(u'\n');
    if (parts.size() != 2 || parts.first().isEmpty()) {
        return std::nullopt;
    }
    return DraggedScheduleEvent{parts.first(), scheduleDateFromString(parts.last()).value_or(QDate())};
}

// ---- day cell ------------------------------------------------------------------------------------

ScheduleDayCell::ScheduleDayCell(bool weekStyle, QWidget* parent) : QWidget(parent), m_weekStyle(weekStyle) {
    setObjectName(QStringLiteral("scheduleDayCell"));
    setMinimumSize(40, 40);
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
    auto* drag = new DragSource(this, [this](const QPoint& pressPos) { startDrag(pressPos); });
    drag->setOnTap([this] { emit clicked(m_date); });
    new DropTarget(this, {
        .accepts = [](const QMimeData* data) { return draggedScheduleEvent(data).has_value(); },
        .hover = [this](const QMimeData* data, const QPoint&) {
            const auto dragged = draggedScheduleEvent(data);
            const bool over = dragged && dragged->date != m_date;
            if (over != m_dragOver) {
                m_dragOver = over;
                update();
            }
        },
        .leave = [this] {
            m_dragOver = false;
            update();
        },
        .drop = [this](const QMimeData* data, const QPoint&) {
            m_dragOver = false;
            update();
            if (const auto dragged = draggedScheduleEvent(data)) {
                emit eventDropped(dragged->id, dragged->date, m_date);
            }
        },
    });
}

void ScheduleDayCell::setDay(const QDate& date, bool inMonth, bool today, bool selected,
                             const QList<ScheduleEvent>& events) {
    m_date = date;
    m_inMonth = inMonth;
    m_today = today;
    m_selected = selected;
    m_events = events;
    update();
}

QRect ScheduleDayCell::bodyRect() const {
    const int top = m_weekStyle ? 46 : 26;
    return QRect(6, top, std::max(0, width() - 12), std::max(0, height() - top - 4));
}

CellPreview ScheduleDayCell::preview() const { return scheduleCellPreview(int(m_events.size()), bodyRect().height()); }

std::optional<ScheduleEvent> ScheduleDayCell::eventAt(const QPoint& pos) const {
    const QRect body = bodyRect();
    if (!body.contains(pos)) {
        return std::nullopt;
    }
    const int line = (pos.y() - body.top()) / kLineHeight;
    if (line < preview().shown) {
        return m_events.at(line);
    }
    return std::nullopt;
}

void ScheduleDayCell::startDrag(const QPoint& pressPos) {
    const auto event = eventAt(pressPos);
    if (!event || event->type == QLatin1String(kTaskDueType)) {
        emit clicked(m_date);
        return;
    }
    m_draggedId = event->id;
    update();
    auto* drag = new QDrag(this);
    drag->setMimeData(scheduleEventMimeData(*event));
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
    if (m_dragOver) {
        fill = themeColor(themecolor::kScheduleDragOverFill);
    } else if (m_selected) {
        fill = themeColor(themecolor::kSelectedFill);
    } else if (!m_events.isEmpty()) {
        const QColor load = loadColor(scheduleDayLoad(m_events).level);
        fill = themeWash(load, 0.10);
        p.fillRect(box, themeColor(themecolor::kCard));
    }
    p.fillRect(box, fill);
    QPen border(themeColor(themecolor::kScheduleCellBorder), 1);
    if (m_dragOver) {
        border = QPen(themeColor(themecolor::kAccent), 2);
    } else if (m_selected) {
        border = QPen(themeColor(themecolor::kAccent), 1.5);
    } else if (m_today) {
        border = QPen(themeColor(themecolor::kScheduleTodayBorder), 1);
    }
    p.setPen(border);
    p.drawRoundedRect(box, 6, 6);

    QFont bold = themeFont(TextStyle::labelLarge);
    bold.setBold(true);
    p.setFont(bold);
    const QColor text = m_inMonth ? themeColor(themecolor::kText) : themeColor(themecolor::kScheduleOtherMonthText);
    int y = 6;
    if (m_weekStyle) {
        p.setPen(themeColor(themecolor::kMutedText));
        p.drawText(QRect(8, y, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, scheduleWeekdayLabel(m_date));
        y += 20;
    }
    p.setPen(text);
    p.drawText(QRect(8, y, width() - 16, 18), Qt::AlignLeft | Qt::AlignVCenter, QString::number(m_date.day()));
    if (m_today) {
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
    p.setFont(themeFont(TextStyle::bodySmall));
    for (int i = 0; i < shown.shown; ++i) {
        const ScheduleEvent& event = m_events.at(i);
        const QRect row(body.left(), body.top() + i * kLineHeight, body.width(), kLineHeight);
        p.save();
        if (event.id == m_draggedId) {
            p.setOpacity(0.32);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(eventColor(event));
        p.drawEllipse(QPointF(row.left() + 4, row.center().y() + 1), 3, 3);
        QFont font = p.font();
        font.setStrikeOut(event.done);
        p.setFont(font);
        p.setPen(event.done ? themeColor(themecolor::kScheduleDoneText) : themeColor(themecolor::kText));
        const QRect textRect = row.adjusted(12, 0, 0, 0);
        p.drawText(textRect, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(previewText(event), Qt::ElideRight, textRect.width()));
        p.restore();
    }
    if (!shown.overflow.isEmpty()) {
        QFont font = themeFont(TextStyle::bodySmall);
        font.setBold(true);
        p.setFont(font);
        p.setPen(themeColor(themecolor::kMutedText));
        const QRect row(body.left(), body.top() + shown.shown * kLineHeight, body.width(), kLineHeight);
        p.drawText(row, Qt::AlignLeft | Qt::AlignVCenter,
                   p.fontMetrics().elidedText(shown.overflow, Qt::ElideRight, row.width()));
    }
}

void ScheduleDayCell::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        emit doubleClicked(m_date);
    }
}

void ScheduleDayCell::contextMenuEvent(QContextMenuEvent* event) { emit contextMenuRequested(m_date, event->globalPos()); }

// ---- grids -----------------------------------------------------------------------------------------

ScheduleDayGrid::ScheduleDayGrid(int cellCount, QWidget* parent) : QWidget(parent) {
    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(0, 0, 0, 0);
    grid->setSpacing(6);
    const bool month = cellCount > 7;
    int firstRow = 0;
    if (month) {
        setObjectName(QStringLiteral("scheduleMonthGrid"));
        for (int d = 0; d < 7; ++d) {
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
        connect(cell, &ScheduleDayCell::clicked, this, &ScheduleDayGrid::dayClicked);
        connect(cell, &ScheduleDayCell::doubleClicked, this, &ScheduleDayGrid::dayDoubleClicked);
        connect(cell, &ScheduleDayCell::contextMenuRequested, this, &ScheduleDayGrid::dayContextMenuRequested);
        connect(cell, &ScheduleDayCell::eventDropped, this, &ScheduleDayGrid::eventDropped);
    }
    for (int r = firstRow; r < firstRow + (cellCount + 6) / 7; ++r) {
        grid->setRowStretch(r, 1);
    }
    for (int c = 0; c < 7; ++c) {
        grid->setColumnStretch(c, 1);
    }
}

void ScheduleDayGrid::setDays(const QList<QDate>& days, const QDate& selected, const QDate& today, int shownMonth,
                              const QList<ScheduleEvent>& visible) {
    QHash<QString, QList<ScheduleEvent>> byDay;
    for (const ScheduleEvent& event : visible) {
        byDay[event.date].append(event);
    }
    for (qsizetype i = 0; i < m_cells.size() && i < days.size(); ++i) {
        const QDate& day = days.at(i);
        m_cells.at(i)->setDay(day, shownMonth == 0 || day.month() == shownMonth, day == today, day == selected,
                              sortScheduleEvents(byDay.value(formatScheduleDate(day))));
    }
}

// ---- year ------------------------------------------------------------------------------------------

ScheduleYearView::ScheduleYearView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scheduleYearView"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    m_monthCounts = QList<int>(12, 0);
}

void ScheduleYearView::setYear(int year, const QDate& today, const QList<ScheduleEvent>& visible) {
    m_year = year;
    m_today = today;
    m_countsByDay.clear();
    m_monthCounts = QList<int>(12, 0);
    for (const ScheduleEvent& event : visible) {
        const auto date = scheduleDateFromString(event.date);
        if (date && date->year() == year) {
            ++m_monthCounts[date->month() - 1];
            ++m_countsByDay[event.date];
        }
    }
    update();
}

int ScheduleYearView::monthCount(int month) const { return m_monthCounts.value(month - 1); }

QRectF ScheduleYearView::monthRect(int month) const {
    const double gap = 12;
    const double w = std::max(0.0, (width() - 3 * gap) / 4);
    const double h = std::max(0.0, (height() - 2 * gap) / 3);
    const int index = month - 1;
    return QRectF((index % 4) * (w + gap), (index / 4) * (h + gap), w, h);
}

QRectF ScheduleYearView::gridRect(int month) const {
    const QRectF card = monthRect(month);
    return card.adjusted(10, 50, -10, -8);
}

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

std::optional<QDate> ScheduleYearView::dayAt(const QPoint& pos) const {
    for (int month = 1; month <= 12; ++month) {
        const QRectF grid = gridRect(month);
        if (!grid.contains(pos) || grid.width() <= 0 || grid.height() <= 0) {
            continue;
        }
        const int col = std::clamp(int((pos.x() - grid.left()) / (grid.width() / 7)), 0, 6);
        const int row = std::clamp(int((pos.y() - grid.top()) / (grid.height() / 6)), 0, 5);
        const QDate day = scheduleCalendarDays(QDate(m_year, month, 1)).at(row * 7 + col);
        return day.month() == month ? std::optional(day) : std::nullopt;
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
        QFont title = themeFont(TextStyle::titleSmall);
        title.setBold(true);
        p.setFont(title);
        p.setPen(themeColor(themecolor::kText));
        p.drawText(QRectF(card.left() + 10, card.top() + 6, card.width() / 2, 20), Qt::AlignLeft | Qt::AlignVCenter,
                   QStringLiteral("%1月").arg(month));
        p.setFont(themeFont(TextStyle::labelSmall));
        p.setPen(themeColor(themecolor::kMutedText));
        p.drawText(QRectF(card.center().x(), card.top() + 6, card.width() / 2 - 10, 20),
                   Qt::AlignRight | Qt::AlignVCenter, QStringLiteral("%1 项").arg(monthCount(month)));
        const QRectF grid = gridRect(month);
        const double cw = grid.width() / 7;
        const double ch = grid.height() / 6;
        for (int d = 0; d < 7; ++d) {
            p.drawText(QRectF(grid.left() + d * cw, grid.top() - 20, cw, 18), Qt::AlignCenter, letters.at(d));
        }
        const QList<QDate> days = scheduleCalendarDays(QDate(m_year, month, 1));
        QFont dayFont = themeFont(TextStyle::labelSmall);
        if (ch < 16) {
            dayFont.setPixelSize(std::max(7, int(ch) - 4));
        }
        p.setFont(dayFont);
        for (int i = 0; i < 42; ++i) {
            const QDate& day = days.at(i);
            if (day.month() != month) {
                continue;
            }
            const QRectF cell(grid.left() + (i % 7) * cw, grid.top() + (i / 7) * ch, cw, ch);
            if (day == m_today && ch >= 14) {
                const double r = std::min(cw, ch) / 2 - 1;
                p.setPen(Qt::NoPen);
                p.setBrush(themeColor(themecolor::kAccent));
                p.drawEllipse(cell.center(), r, r);
                p.setPen(themeColor(themecolor::kOnAccent));
            } else {
                p.setPen(themeColor(themecolor::kText));
            }
            p.drawText(cell, Qt::AlignCenter, QString::number(day.day()));
            if (ch >= 15 && m_countsByDay.value(formatScheduleDate(day)) > 0) {
                p.setPen(Qt::NoPen);
                p.setBrush(themeColor(themecolor::kScheduleNowLine));
                p.drawEllipse(QPointF(cell.center().x(), cell.bottom() - 2), 1.8, 1.8);
            }
        }
    }
}

void ScheduleYearView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto day = dayAt(event->position().toPoint())) {
        emit dayClicked(*day);
    }
}

// ---- timeline --------------------------------------------------------------------------------------

ScheduleTimeline::ScheduleTimeline(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scheduleTimeline"));
    setMinimumHeight(sizeHint().height());
}

QSize ScheduleTimeline::sizeHint() const { return {400, 34 * kPixelsPerHalfHour + 12}; }

void ScheduleTimeline::setDay(const QList<ScheduleEvent>& timed, bool today, const QTime& now) {
    m_events = timed;
    m_today = today;
    m_now = now;
    update();
}

double ScheduleTimeline::topFor(int minutes) const {
    return (std::clamp(minutes, kTimelineStartMinutes, kTimelineEndMinutes) - kTimelineStartMinutes) / 1020.0
           * (height() - 12) + 6;
}

QList<ScheduleTimeline::Tile> ScheduleTimeline::tiles() const {
    QList<MinuteRange> ranges;
    for (const ScheduleEvent& event : m_events) {
        ranges.append({scheduleEventStartMinutes(event), scheduleEventEndMinutes(event)});
    }
    const QList<DayColumn> columns = scheduleDayColumns(ranges);
    const double gridWidth = width() - kAxisWidth;
    QList<Tile> tiles;
    for (qsizetype i = 0; i < m_events.size(); ++i) {
        const MinuteRange& range = ranges.at(i);
        const double w = scheduleTileWidth(gridWidth, columns.at(i).totalColumns);
        const double left = kAxisWidth + scheduleTileLeft(gridWidth, columns.at(i).column, columns.at(i).totalColumns);
        const double top = topFor(range.start);
        const double h = std::max(30.0, (height() - 12) * std::max(range.end - range.start, 30) / 1020.0);
        Tile tile{m_events.at(i), QRectF(left, top, w, h), QString(), h > 44};
        const double room = w - 12;
        tile.timeText = room <= 40 ? QStringLiteral("...")
                        : room > 96 ? scheduleEventTimeLabel(tile.event)
                                    : tile.event.time;
        tiles.append(tile);
    }
    return tiles;
}

std::optional<ScheduleTimeline::Tile> ScheduleTimeline::tileAt(const QPoint& pos) const {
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
    p.setFont(themeFont(TextStyle::labelSmall));
    for (int m = kTimelineStartMinutes; m <= kTimelineEndMinutes; m += 30) {
        const double y = topFor(m);
        const bool hour = m % 60 == 0;
        p.setPen(QPen(themeColor(hour ? themecolor::kScheduleGridHourLine : themecolor::kScheduleGridLine), 1));
        p.drawLine(QPointF(kAxisWidth, y), QPointF(width(), y));
        p.setPen(themeColor(themecolor::kMutedText));
        p.drawText(QRectF(0, y - 8, kAxisWidth - 8, 16), Qt::AlignRight | Qt::AlignVCenter, scheduleTimeFromMinutes(m));
    }
    for (const Tile& tile : tiles()) {
        const QColor tone = eventColor(tile.event);
        p.setPen(QPen(tone, 1));
        p.setBrush(themeWash(tone, tile.event.done ? 0.06 : 0.14));
        p.drawRoundedRect(tile.rect.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
        p.fillRect(QRectF(tile.rect.left(), tile.rect.top() + 3, 3, tile.rect.height() - 6), tone);
        const QRectF text = tile.rect.adjusted(8, 3, -4, -3);
        QFont font = themeFont(TextStyle::labelMedium);
        font.setStrikeOut(tile.event.done);
        p.setFont(font);
        p.setPen(tile.event.done ? themeColor(themecolor::kScheduleDoneText) : themeColor(themecolor::kText));
        if (tile.twoLines) {
            p.drawText(QRectF(text.left(), text.top(), text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(tile.event.title, Qt::ElideRight, int(text.width())));
            p.setPen(themeColor(themecolor::kMutedText));
            p.drawText(QRectF(text.left(), text.top() + 18, text.width(), 18), Qt::AlignLeft | Qt::AlignVCenter,
                       tile.timeText);
        } else {
            p.drawText(text, Qt::AlignLeft | Qt::AlignVCenter,
                       p.fontMetrics().elidedText(tile.timeText + u' ' + tile.event.title, Qt::ElideRight,
                                                  int(text.width())));
        }
    }
    if (m_today) {
        const int minutes = m_now.hour() * 60 + m_now.minute();
        if (minutes >= kTimelineStartMinutes && minutes <= kTimelineEndMinutes) {
            const double y = topFor(minutes);
            p.setPen(QPen(themeColor(themecolor::kScheduleNowLine), 1.5));
            p.drawLine(QPointF(kAxisWidth, y), QPointF(width(), y));
            p.setBrush(themeColor(themecolor::kScheduleNowLine));
            p.drawEllipse(QPointF(kAxisWidth, y), 3, 3);
        }
    }
}

void ScheduleTimeline::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto tile = tileAt(event->position().toPoint())) {
        emit tileClicked(tile->event, event->globalPosition().toPoint());
    }
}

void ScheduleTimeline::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        return;
    }
    if (const auto tile = tileAt(event->position().toPoint())) {
        emit tileActivated(tile->event);
        return;
    }
    emit slotDoubleClicked(scheduleTimelineSlotForOffset(event->position().y() - 6, height()));
}

void ScheduleTimeline::contextMenuEvent(QContextMenuEvent* event) {
    if (const auto tile = tileAt(event->pos())) {
        emit tileContextMenuRequested(tile->event, event->globalPos());
        return;
    }
    emit freeContextMenuRequested(event->globalPos());
}

// ---- day view --------------------------------------------------------------------------------------

ScheduleDayView::ScheduleDayView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("scheduleDayView"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* header = new QHBoxLayout;
    m_date = label(QString(), TextStyle::titleMedium, this);
    m_count = new MiniTag(QString(), false, this);
    m_todayTag = new MiniTag(QStringLiteral("今天"), false, this);
    m_create = new QPushButton(QStringLiteral("新建日程"), this);
    m_create->setObjectName(QStringLiteral("scheduleDayCreate"));
    setTone(m_create, tone::kPrimary);
    header->addWidget(m_date);
    header->addWidget(m_count);
    header->addWidget(m_todayTag);
    header->addStretch();
    header->addWidget(m_create);
    column->addLayout(header);
    m_chips = new QWidget(this);
    m_chipRow = new QHBoxLayout(m_chips);
    m_chipRow->setContentsMargins(0, 0, 0, 0);
    m_chipRow->addStretch();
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

    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_timeline = new ScheduleTimeline(m_scroll);
    m_scroll->setWidget(m_timeline);
    column->addWidget(m_scroll, 1);
    connect(m_create, &QPushButton::clicked, this, &ScheduleDayView::createRequested);
    connect(m_timeline, &ScheduleTimeline::freeContextMenuRequested, this, &ScheduleDayView::freeContextMenuRequested);
}

QList<QPushButton*> ScheduleDayView::allDayChips() const {
    return m_chips->findChildren<QPushButton*>(QStringLiteral("scheduleAllDayChip"));
}

void ScheduleDayView::setDay(const QDate& date, const QDate& today, const QTime& now,
                             const QList<ScheduleEvent>& dayEvents) {
    m_date->setText(scheduleSelectedDateLabel(date));
    m_count->setLabel(QStringLiteral("%1 项").arg(dayEvents.size()));
    m_todayTag->setVisible(date == today);
    for (QPushButton* chip : allDayChips()) {
        delete chip;
    }
    QList<ScheduleEvent> timed;
    m_allDay.clear();
    for (const ScheduleEvent& event : dayEvents) {
        (event.allDay ? m_allDay : timed).append(event);
    }
    for (const ScheduleEvent& event : m_allDay) {
        auto* chip = new QPushButton(QStringLiteral("全天 · ") + event.title, m_chips);
        chip->setObjectName(QStringLiteral("scheduleAllDayChip"));
        setKit(chip, kit::kOutlined);
        m_chipRow->insertWidget(m_chipRow->count() - 1, chip);
        connect(chip, &QPushButton::clicked, this,
                [this, chip, event] { emit chipClicked(event, chip->mapToGlobal(QPoint(0, chip->height()))); });
    }
    m_chips->setVisible(!m_allDay.isEmpty());
    m_empty->setVisible(dayEvents.isEmpty());
    m_scroll->setVisible(!dayEvents.isEmpty());
    m_timeline->setDay(timed, date == today, now);
}

void ScheduleDayView::contextMenuEvent(QContextMenuEvent* event) { emit freeContextMenuRequested(event->globalPos()); }

// ---- popovers --------------------------------------------------------------------------------------

ScheduleEventDetail::ScheduleEventDetail(const ScheduleEvent& event, bool completed, QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("scheduleEventDetail"));
    setAttribute(Qt::WA_DeleteOnClose);
    markAsCard(this);
    setMaximumWidth(420);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->setSpacing(6);
    auto* pill = new StatusPill(scheduleTypeLabel(event.type), eventColor(event), this);
    auto* head = new QHBoxLayout;
    head->addWidget(pill);
    head->addStretch();
    column->addLayout(head);
    auto* title = label(event.title, TextStyle::titleMedium, this);
    title->setWordWrap(true);
    column->addWidget(title);
    const QString source = event.owner.trimmed();
    const QString reminder = formatScheduleReminderDateTime(event.reminderAt);
    const QList<QPair<QString, QString>> candidates = {
        {QStringLiteral("日期"), event.date},
        {QStringLiteral("时间"), scheduleEventTimeLabel(event)},
        {QStringLiteral("来源"), source},
        {QStringLiteral("提醒"), reminder},
        {QStringLiteral("重复"), scheduleRepeatLabel(event.repeat)},
        {QStringLiteral("状态"), completed ? QStringLiteral("已完成") : QStringLiteral("未完成")},
        {QStringLiteral("说明"), event.description.trimmed()},
    };
    auto* rows = new QGridLayout;
    for (const auto& [name, value] : candidates) {
        if (value.isEmpty()) {
            continue;
        }
        const int r = rows->rowCount();
        rows->addWidget(label(name, TextStyle::labelMedium, this, tone::kMuted), r, 0, Qt::AlignTop);
        auto* v = label(value, TextStyle::bodyMedium, this);
        v->setWordWrap(true);
        rows->addWidget(v, r, 1);
        m_rows.append({name, value});
    }
    column->addLayout(rows);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    if (!event.linkedTaskId.trimmed().isEmpty() || scheduleTaskDueEventLink(event)) {
        auto* openTask = new QPushButton(QStringLiteral("打开任务"), this);
        openTask->setObjectName(QStringLiteral("scheduleDetailOpenTask"));
        setKit(openTask, kit::kOutlined);
        buttons->addWidget(openTask);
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

ScheduleDayList::ScheduleDayList(const QDate& date, const QList<ScheduleEvent>& items, const QDateTime& now,
                                 QWidget* parent)
    : QFrame(parent, Qt::Popup) {
    setObjectName(QStringLiteral("scheduleDayList"));
    setAttribute(Qt::WA_DeleteOnClose);
    markAsCard(this);
    setMaximumSize(420, 560);
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(16, 14, 16, 14);
    column->addWidget(label(scheduleSelectedDateLabel(date), TextStyle::titleSmall, this));
    m_heading = label(items.isEmpty() ? QStringLiteral("当天暂无日程") : QStringLiteral("共 %1 条日程").arg(items.size()),
                      TextStyle::bodySmall, this, tone::kMuted);
    m_heading->setObjectName(QStringLiteral("scheduleDayListHeading"));
    column->addWidget(m_heading);
    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto* body = new QWidget(scroll);
    auto* list = new QVBoxLayout(body);
    list->setContentsMargins(0, 0, 0, 0);
    for (const ScheduleEvent& item : items) {
        auto* entry = new QPushButton(body);
        entry->setObjectName(QStringLiteral("scheduleDayListEntry"));
        setKit(entry, kit::kOutlined);
        auto* row = new QHBoxLayout(entry);
        auto* texts = new QVBoxLayout;
        const bool completed = scheduleEventIsCompleted(item, now);
        auto* title = label(item.title, TextStyle::labelLarge, entry, completed ? tone::kMuted : nullptr);
        auto* summary = label(scheduleEventSummaryLine(item), TextStyle::bodySmall, entry, tone::kMuted);
        if (completed) {
            for (QLabel* l : {title, summary}) {
                QFont f = l->font();
                f.setStrikeOut(true);
                l->setFont(f);
            }
        }
        texts->addWidget(title);
        texts->addWidget(summary);
        row->addLayout(texts, 1);
        row->addWidget(new StatusPill(scheduleTypeLabel(item.type), typeColor(item.type), entry));
        entry->setMinimumHeight(row->sizeHint().height() + 8);
        list->addWidget(entry);
        connect(entry, &QPushButton::clicked, this, [this, item] {
            close();
            emit itemActivated(item);
        });
    }
    list->addStretch();
    scroll->setWidget(body);
    scroll->setVisible(!items.isEmpty());
    column->addWidget(scroll, 1);
}

QString ScheduleDayList::heading() const { return m_heading->text(); }

void showSchedulePopover(QFrame* popover, const QPoint& globalPos) {
    popover->adjustSize();
    QPoint at = globalPos + QPoint(8, 8);
    if (const QScreen* screen = QGuiApplication::screenAt(globalPos)) {
        const QRect area = screen->availableGeometry();
        at.setX(std::clamp(at.x(), area.left(), std::max(area.left(), area.right() - popover->width())));
        at.setY(std::clamp(at.y(), area.top(), std::max(area.top(), area.bottom() - popover->height())));
    }
    popover->move(at);
    popover->show();
}

}  // namespace vantory
