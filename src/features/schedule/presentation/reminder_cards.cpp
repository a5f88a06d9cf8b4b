/*
 * Builds the reminder cards laid over a host widget and keeps the overlay no taller than they
 * need. addCard records a card in m_cards and builds a matching frame in the scrolled column; the
 * card's key ties the two together, and removeCard uses it to take both away. A button click
 * removes its card first and then, unless it is the close button, emits a signal with the
 * delivered event, leaving it to the receiver to open something. While cards are left, changes to
 * them, to the host's size or to the inner layout lead to place(), which measures the column and
 * sets the geometry.
 */
#include "features/schedule/presentation/reminder_cards.h"

#include "shell/kit/theme.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

namespace {

// Plain text keeps markup characters in a title or owner as typed. Word wrap makes the label's
// height depend on its width, which is why place() asks the column for a height at kWidth. Without
// a toneName the label keeps its default colours.
QLabel* line(const QString& text, TextStyle style, QWidget* parent, const char* toneName = nullptr) {
    auto* label = new QLabel(text, parent);
    label->setFont(themeFont(style));
    label->setWordWrap(true);
    label->setTextFormat(Qt::PlainText);
    if (toneName) {
        setTone(label, toneName);
    }
    return label;
}

}  // namespace

ReminderCardOverlay::ReminderCardOverlay(QWidget* host) : QWidget(host) {
    setObjectName(QStringLiteral("reminderCardOverlay"));
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    m_scroll = new QScrollArea(this);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setWidgetResizable(true);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->viewport()->setAutoFillBackground(false);
    auto* body = new QWidget(m_scroll);
    body->setAutoFillBackground(false);
    m_column = new QVBoxLayout(body);
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(themespacing::kBlockGap);
    // The stretch stays the last item and takes up spare height, so cards keep their own height at
    // the top. addCard counts on it being there.
    m_column->addStretch();
    m_scroll->setWidget(body);
    outer->addWidget(m_scroll);
    // The host must not be null. Its resizes move the right edge and the height limit; the body's
    // layout requests tell of cards that need another height.
    host->installEventFilter(this);
    body->installEventFilter(this);
    place();
    // A child created under a window that is already visible stays hidden until it is shown
    // explicitly.
    show();
    raise();
}

void ReminderCardOverlay::addCard(const ReminderCard& card) {
    // The card already up wins: the new one is dropped with its key and its event, and the older
    // text stays.
    for (const ReminderCard& shown : m_cards) {
        if (shown.eventId == card.eventId) {
            return;
        }
    }
    m_cards.append(card);
    auto* frame = new QFrame(this);
    frame->setObjectName(QStringLiteral("reminderCard"));
    // removeCard finds the frame again by this property, so it must equal the key stored in
    // m_cards.
    frame->setProperty("reminderKey", card.key);
    markAsCard(frame);
    auto* column = new QVBoxLayout(frame);
    column->setContentsMargins(themespacing::inset(themespacing::kPaneEdge, themespacing::kSectionGap));
    column->setSpacing(themespacing::kLabelGap);
    auto* head = new QHBoxLayout;
    auto* bell = new QLabel(frame);
    bell->setObjectName(QStringLiteral("reminderBell"));
    bell->setPixmap(materialIconPixmap(QStringLiteral("notifications_active"), 18, themeColor(themecolor::kAccent),
                                       devicePixelRatioF()));
    head->addWidget(bell);
    QLabel* heading = line(card.heading, TextStyle::labelLarge, frame);
    heading->setObjectName(QStringLiteral("reminderHeading"));
    QFont bold = heading->font();
    bold.setBold(true);
    heading->setFont(bold);
    QPalette accent = heading->palette();
    accent.setColor(QPalette::WindowText, themeColor(themecolor::kAccent));
    heading->setPalette(accent);
    head->addWidget(heading, 1);
    auto* close = new QToolButton(frame);
    close->setObjectName(QStringLiteral("reminderClose"));
    close->setToolTip(QStringLiteral("关闭提醒"));
    close->setIcon(materialIcon(QStringLiteral("close")));
    setKit(close, kit::kIconButton);
    head->addWidget(close);
    column->addLayout(head);
    column->addWidget(line(card.title, TextStyle::titleMedium, frame));
    if (!card.owner.isEmpty()) {
        column->addWidget(line(card.owner, TextStyle::bodySmall, frame, tone::kMuted));
    }
    if (!card.time.isEmpty()) {
        column->addWidget(line(card.time, TextStyle::bodySmall, frame, tone::kMuted));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    // Copies for the click handlers, which run long after the card reference passed in may have
    // ended.
    const QString key = card.key;
    const ScheduleEvent delivered = card.event;
    if (card.linkedToTask) {
        auto* openTask = new QPushButton(QStringLiteral("打开任务"), frame);
        openTask->setObjectName(QStringLiteral("reminderOpenTask"));
        setKit(openTask, kit::kOutlined);
        buttons->addWidget(openTask);
        connect(openTask, &QPushButton::clicked, this, [this, key, delivered] {
            // Removing first is fine for the emit below: frame and overlay are only deleted later,
            // from the event loop, so this handler and its captured event are still alive.
            removeCard(key);
            emit openTaskRequested(delivered);
        });
    }
    auto* openEvent = new QPushButton(QStringLiteral("打开日程"), frame);
    openEvent->setObjectName(QStringLiteral("reminderOpenEvent"));
    setTone(openEvent, tone::kPrimary);
    buttons->addWidget(openEvent);
    column->addLayout(buttons);
    connect(openEvent, &QPushButton::clicked, this, [this, key, delivered] {
        removeCard(key);
        emit openEventRequested(delivered);
    });
    connect(close, &QToolButton::clicked, this, [this, key] { removeCard(key); });
    // Inserts just before the stretch. With two cards shown the count is 3, so the new frame goes
    // to index 2, below both.
    m_column->insertWidget(m_column->count() - 1, frame);
    // Shown now rather than on the layout's queued show, so the overlay is sized with it.
    frame->show();
    place();
}

void ReminderCardOverlay::removeCard(const QString& key) {
    for (qsizetype i = 0; i < m_cards.size(); ++i) {
        if (m_cards.at(i).key == key) {
            m_cards.removeAt(i);
            break;
        }
    }
    // The search is recursive, which it has to be: inserting a frame in the column made it a child
    // of the scrolled body, not of the overlay.
    for (QFrame* frame : findChildren<QFrame*>(QStringLiteral("reminderCard"))) {
        if (frame->property("reminderKey").toString() == key) {
            // Out of the column now (the frame itself may be running the click that closes it),
            // so the overlay shrinks to the cards that are left and covers nothing else.
            m_column->removeWidget(frame);
            frame->hide();
            frame->deleteLater();
        }
    }
    // Drops the cached size hints, so that place() below measures the column without the removed
    // frame.
    m_column->invalidate();
    if (m_cards.isEmpty()) {
        deleteLater();
    } else {
        place();
    }
}

bool ReminderCardOverlay::eventFilter(QObject* watched, QEvent* event) {
    // Both cases just trigger a new placement; the event itself is passed on and not consumed.
    if ((watched == parentWidget() && event->type() == QEvent::Resize)
        || (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest)) {
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void ReminderCardOverlay::place() {
    QWidget* host = parentWidget();
    if (!host) {
        return;
    }
    // At most 72 % of the host: at a height of 1000 the limit is 720, so a column wanting 900 gets
    // 720 and scrolls, while one wanting 300 gets 300.
    const int limit = int(host->height() * 0.72);
    // Wrapped titles make a card taller at the overlay's width than its plain size hint says.
    const int wanted = m_column->hasHeightForWidth() ? m_column->totalHeightForWidth(kWidth)
                                                     : m_column->totalSizeHint().height();
    const int height = std::max(0, std::min(wanted, limit));
    // Measured from the right edge: a host 1200 wide puts the left side at 1200 - 360 - 16 = 824.
    setGeometry(host->width() - kWidth - kRight, kTop, kWidth, height);
    // Siblings created or raised since the last call would otherwise lie over the cards.
    raise();
}

}  // namespace vantory
