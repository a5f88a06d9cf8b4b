#include "features/boards/presentation/task_card.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/boards_palette.h"
#include "features/boards/presentation/task_hover_preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QTextLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

QColor boardTaskColor(const QString& colorHex, const QString& priority) {
    const QString hex = normalizeTaskColorHex(colorHex, priority).mid(1);
    bool ok = false;
    const uint value = (QStringLiteral("FF") + hex).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(value) : QColor(themecolor::kAccent);
}

std::optional<QString> boardTaskDescriptionText(const TaskItem& task) {
    const QString description = task.description.trimmed();
    if (description.isEmpty() || description == QStringLiteral("Local task placeholder")) {
        return std::nullopt;
    }
    return description;
}

QString boardTaskTooltipMessage(const TaskItem& task, const std::optional<QString>& description) {
    QStringList parts;
    const QString title = task.title.trimmed();
    if (!title.isEmpty()) {
        parts << title;
    }
    if (description && !description->trimmed().isEmpty()) {
        parts << description->trimmed();
    }
    const QString created = task.createdAt.trimmed();
    if (!created.isEmpty()) {
        parts << QStringLiteral("创建时间：") + created;
    }
    return parts.join(QStringLiteral("\n\n"));
}

QStringList boardVisibleTaskTags(const TaskItem& task) {
    QStringList tags;
    for (const QString& tag : task.tags) {
        const QString trimmed = tag.trimmed();
        if (!trimmed.isEmpty() && trimmed.toLower() != QStringLiteral("local")) {
            tags << tag;
        }
    }
    return tags;
}

QString taskPriorityLabel(const QString& priority) {
    if (priority == QStringLiteral("high")) {
        return QStringLiteral("高优先");
    }
    if (priority == QStringLiteral("low")) {
        return QStringLiteral("低优先");
    }
    return QStringLiteral("中优先");
}

QString taskStatusPillText(const TaskItem& task) {
    return isTaskCompleted(task) ? QStringLiteral("已完成") : taskPriorityLabel(task.priority);
}

QColor taskStatusPillColor(const TaskItem& task) {
    if (isTaskCompleted(task)) {
        return QColor::fromRgba(themecolor::kTaskDone);
    }
    if (task.priority == QStringLiteral("high")) {
        return QColor::fromRgba(themecolor::kPriorityHigh);
    }
    if (task.priority == QStringLiteral("low")) {
        return QColor::fromRgba(themecolor::kPriorityLow);
    }
    return QColor::fromRgba(themecolor::kPriorityMedium);
}

// ---- BoardStatusPill ---------------------------------------------------------------------------

BoardStatusPill::BoardStatusPill(const QString& text, const QColor& color, QWidget* parent)
    : StatusPill(text, color, parent) {
    QFont pillFont = font();
    pillFont.setPixelSize(11);
    setFont(pillFont);
}

void BoardStatusPill::setPill(const QString& text, const QColor& color) {
    if (text != label()) {
        setLabel(text);
    }
    if (color != tone()) {
        setTone(color);
    }
}

// The place a task card keeps for its pill: laid out as a BoardStatusPill aligned to the top of
// the row would be (its size, no growth across, the row's spacing on both sides).
class TaskPillPlace : public QLayoutItem {
public:
    TaskPillPlace() : QLayoutItem(Qt::AlignTop) {}
    void setSize(const QSize& size) {
        if (size != m_size) {
            m_size = size;
            invalidate();
        }
    }
    QSize sizeHint() const override { return m_size; }
    QSize minimumSize() const override { return m_size; }
    QSize maximumSize() const override { return {m_size.width(), QLAYOUTSIZE_MAX}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    bool isEmpty() const override { return false; }
    void setGeometry(const QRect& rect) override { m_rect = rect; }
    QRect geometry() const override { return m_rect; }
    QRect pillRect() const { return {m_rect.topLeft(), m_size.boundedTo(m_rect.size())}; }

private:
    QSize m_size;
    QRect m_rect;
};

namespace {

// One hidden pill measures every text (and gives the font they are drawn in).
BoardStatusPill& pillProbe() {
    static BoardStatusPill* probe = [] {
        auto* pill = new BoardStatusPill(QString(), QColor());
        QObject::connect(qApp, &QCoreApplication::aboutToQuit, pill, [pill] { delete pill; });
        return pill;
    }();
    return *probe;
}

QSize pillSizeFor(const QString& text) {
    static QHash<QString, QSize> sizes;
    auto found = sizes.constFind(text);
    if (found == sizes.constEnd()) {
        BoardStatusPill& probe = pillProbe();
        probe.setLabel(text);
        found = sizes.insert(text, probe.sizeHint());
    }
    return *found;
}

// As StatusPill paints: a wash of the tone under the centred text in the tone.
void paintPill(QPainter& painter, const QRect& rect, const QString& text, const QColor& tone) {
    constexpr qreal kWashOpacity = 0.12;
    const QMargins padding = pillProbe().contentsMargins();
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect), themeradius::kPill, themeradius::kPill);
    painter.fillPath(path, themeWash(tone, kWashOpacity));
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setFont(pillProbe().font());
    painter.setPen(QPen(QBrush(tone), 1));
    painter.drawText(rect.marginsRemoved(padding), Qt::AlignCenter | Qt::TextForceLeftToRight, text);
    painter.restore();
}

}  // namespace

// ---- menus -------------------------------------------------------------------------------------

QToolButton* makeCardMenuButton(const QString& tooltip, std::function<QMenu*()> menu, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setObjectName(QStringLiteral("cardMenuButton"));
    button->setToolTip(tooltip);
    // One icon shared by every card's button.
    static const QIcon icon = materialIcon(QStringLiteral("more_horiz"), QColor::fromRgba(themecolor::kIconMuted));
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setFixedSize(26, 26);
    button->setProperty("tinted", false);
    // The menu is built on first use: most cards never open theirs.
    QObject::connect(button, &QToolButton::clicked, button, [button, menu = std::move(menu)] {
        if (QMenu* shown = menu()) {
            shown->popup(button->mapToGlobal(QPoint(0, button->height())));
        }
    });
    return button;
}

void setCardMenuButtonTinted(QToolButton* button, bool tinted) {
    if (button->property("tinted").toBool() == tinted) {
        return;
    }
    button->setProperty("tinted", tinted);
    // The page's style sheet picks the tint by the property.
    button->style()->unpolish(button);
    button->style()->polish(button);
    button->update();
}

void addTaskMenuActions(QMenu* menu, const std::function<void(TaskMenuAction)>& onAction) {
    const auto add = [&](const QString& text, TaskMenuAction action) {
        QObject::connect(menu->addAction(text), &QAction::triggered, menu, [onAction, action] { onAction(action); });
    };
    add(QStringLiteral("排入日程"), TaskMenuAction::schedule);
    add(QStringLiteral("编辑"), TaskMenuAction::edit);
    add(QStringLiteral("删除"), TaskMenuAction::delete_);
}

// ---- TaskCardSurface ---------------------------------------------------------------------------

QMenu* TaskCardSurface::menu() const {
    if (!m_menu) {
        auto* self = const_cast<TaskCardSurface*>(this);
        m_menu = new QMenu(self);
        addTaskMenuActions(m_menu, [self](TaskMenuAction action) {
            switch (action) {
            case TaskMenuAction::schedule: emit self->scheduleRequested(); break;
            case TaskMenuAction::edit: emit self->editRequested(); break;
            case TaskMenuAction::delete_: emit self->deletionRequested(); break;
            }
        });
        // The menu takes the pointer: no bubble over or after it.
        QObject::connect(m_menu, &QMenu::aboutToShow, self, [self] { self->m_preview->hideOverlay(); });
    }
    return m_menu;
}

TaskCardSurface::TaskCardSurface(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("taskCard"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kBlockGap, themespacing::kControlGap, themespacing::kControlGap, themespacing::kControlGap);
    column->setSpacing(themespacing::kCardItemGap);
    auto* row = new QHBoxLayout;
    row->setSpacing(themespacing::kCardItemGap);
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("taskCompletedCheck"));
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        emit completionToggled(checked);
    });
    m_title = new ClampedTextLabel(2, this);
    m_title->setObjectName(QStringLiteral("taskTitle"));
    // One font for every card: a shared font is resolved once, not per card.
    static const QFont titleFont = [] {
        QFont font = themeFont(FontRole::itemTitle);
        return font;
    }();
    m_title->setFont(titleFont);
    m_pillPlace = new TaskPillPlace;
    m_menuButton = makeCardMenuButton(QStringLiteral("任务操作"), [this] { return menu(); }, this);
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addWidget(m_title, 1);
    row->addItem(m_pillPlace);
    m_pillRow = row;
    row->addWidget(m_menuButton, 0, Qt::AlignTop);
    column->addLayout(row);
    // The tag row is built for the first task with tags: most cards never have one.
    m_preview = new PassiveHoverPreview(this, QString());
}

void TaskCardSurface::setTask(const TaskItem& task, bool highlighted) {
    if (m_hasTask && task == m_task && highlighted == m_highlighted) {
        return;
    }
    const bool tagsChanged = !m_hasTask || task.tags != m_task.tags || isTaskCompleted(task) != isTaskCompleted(m_task);
    m_hasTask = true;
    m_task = task;
    m_highlighted = highlighted;
    const bool completed = isTaskCompleted(task);
    {
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(completed);
    }
    m_title->setText(task.title);
    m_title->setTextColor(QColor::fromRgba(completed ? themecolor::kTaskTitleDone : themecolor::kTaskTitle));
    m_title->setStrikeOut(completed);
    m_pillText = taskStatusPillText(task);
    m_pillColor = taskStatusPillColor(task);
    m_pillPlace->setSize(pillSizeFor(m_pillText));
    m_pillRow->invalidate();  // the pill's place may have another width
    setCardMenuButtonTinted(m_menuButton, highlighted);
    if (tagsChanged) {
        const QStringList tags = boardVisibleTaskTags(task);
        if (!m_tagBox && !tags.isEmpty()) {
            m_tagBox = new QWidget(this);
            m_tagLayout = new FlowLayout(m_tagBox, 6);
            static_cast<QBoxLayout*>(layout())->addWidget(m_tagBox);
        }
        if (m_tagBox) {
            while (QLayoutItem* item = m_tagLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString& tag : tags) {
                m_tagLayout->addWidget(new MiniTag(tag, completed, m_tagBox));
            }
            m_tagBox->setVisible(!tags.isEmpty());
        }
    }
    m_preview->setText(boardTaskTooltipMessage(task, boardTaskDescriptionText(task)));
    update();
}

void TaskCardSurface::setPlaceholder(bool placeholder) {
    if (placeholder == m_placeholder) {
        return;
    }
    m_placeholder = placeholder;
    if (placeholder) {
        m_preview->hideOverlay();  // the card is being dragged
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.34);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

QStringList TaskCardSurface::shownTags() const {
    QStringList tags;
    for (int i = 0; m_tagLayout && i < m_tagLayout->count(); ++i) {
        if (auto* tag = qobject_cast<MiniTag*>(m_tagLayout->itemAt(i)->widget())) {
            tags << tag->label();
        }
    }
    return tags;
}

QColor TaskCardSurface::backgroundColor() const {
    if (isTaskCompleted(m_task)) {
        return QColor::fromRgba(m_highlighted ? themecolor::kTaskDoneFillHighlighted : themecolor::kTaskDoneFill);
    }
    if (m_highlighted) {
        return QColor::fromRgba(themecolor::kTaskHighlightFill);
    }
    QColor wash = boardTaskColor(m_task.colorHex, m_task.priority);
    wash.setAlphaF(0.08);
    return wash;
}

QColor TaskCardSurface::borderColor() const {
    if (isTaskCompleted(m_task)) {
        return QColor::fromRgba(themecolor::kTaskDoneBorder);
    }
    return QColor::fromRgba(m_highlighted ? themecolor::kAccent : themecolor::kCardBorder);
}

void TaskCardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    // The wash lies over white, as on the card behind it: mixed here, the box is filled once.
    const QColor wash = backgroundColor();
    const QColor white = QColor::fromRgba(themecolor::kCard);
    const qreal a = wash.alphaF();
    const auto mix = [a](int top, int below) { return qRound(top * a + below * (1 - a)); };
    const QColor fill(mix(wash.red(), white.red()), mix(wash.green(), white.green()), mix(wash.blue(), white.blue()),
                      white.alpha());
    painter.setBrush(fill);
    painter.setPen(QPen(borderColor(), 1));
    painter.drawRoundedRect(box, themeradius::kCard, themeradius::kCard);
    if (!m_pillText.isEmpty()) {
        paintPill(painter, pillRect(), m_pillText, m_pillColor);
    }
}

QRect TaskCardSurface::pillRect() const { return m_pillPlace->pillRect(); }

// ---- TaskCardDropFrame -------------------------------------------------------------------------

namespace {

// The keyboard focus ring of a task card, drawn over the card (which covers its frame) and
// following it as the drop marker moves it.
class CardFocusRing : public QWidget {
public:
    explicit CardFocusRing(QWidget* card) : QWidget(card->parentWidget()), m_card(card) {
        setObjectName(QStringLiteral("taskCardFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        card->installEventFilter(this);
        setGeometry(card->geometry());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            setGeometry(m_card->geometry());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(themecolor::kFocusRing), 2));
        painter.drawRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), themeradius::kCard, themeradius::kCard);
    }

private:
    QWidget* m_card;
};

}  // namespace

TaskCardDropFrame::TaskCardDropFrame(QWidget* card, DesktopShellState* shellState, QWidget* parent)
    : QWidget(parent), m_card(card), m_shellState(shellState) {
    setObjectName(QStringLiteral("taskCardDropTarget"));
    // Tab only: a click taps the card, and should not leave a ring on it.
    setFocusPolicy(Qt::TabFocus);
    m_dragSource = new DragSource(this);
    m_dragSource->setTapsOnKeys(true);
    connect(m_dragSource, &DragSource::dragStarted, this, &TaskCardDropFrame::startDrag);
    connect(m_dragSource, &DragSource::tapped, this, &TaskCardDropFrame::tapped);
    auto* target = new DropTarget(this, carriesDraggedTask);
    connect(target, &DropTarget::hovered, this, [this](const QMimeData* data, const QPoint& pos) {
        if (auto at = placementAt(data, pos)) {
            setHover(at);
        }
    });
    connect(target, &DropTarget::left, this, [this] { setHover(std::nullopt); });
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data, const QPoint& pos) {
        const TaskDropPlacement placement = m_hover.value_or(placementAt(data, pos).value_or(TaskDropPlacement::before));
        setHover(std::nullopt);
        emit dropped(*decodeDraggedTask(data), placement);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(card);
}

bool TaskCardDropFrame::isDragging() const { return m_dragSource->isDragging(); }

void TaskCardDropFrame::startDrag(const QPoint& pressPos) {
    if (m_payload.taskId.isEmpty()) {
        return;
    }
    auto* surface = m_imageHighlighted ? qobject_cast<TaskCardSurface*>(m_card) : nullptr;
    const bool lookChanges = surface && surface->hasTask() && !surface->isHighlighted();
    const TaskItem task = lookChanges ? surface->task() : TaskItem{};
    if (lookChanges) {
        surface->setTask(task, true);
    }
    const DragImage image =
        dragImageOf(m_card, m_imageWidth, m_imageOpacity, pressPos - m_card->geometry().topLeft());
    if (lookChanges) {
        surface->setTask(task, false);
    }
    QPointer<TaskCardDropFrame> self(this);
    auto* drag = new QDrag(this);
    drag->setMimeData(encodeDraggedTask(m_payload, image.hotSpot));
    drag->setPixmap(image.pixmap);
    drag->setHotSpot(image.hotSpot);
    emit draggingChanged(true);
    runBoardsDrag(m_shellState, drag);
    if (self) {
        emit draggingChanged(false);
    }
}

std::optional<TaskDropPlacement> TaskCardDropFrame::placementAt(const QMimeData* data, const QPoint& pos) const {
    if (m_card->height() <= 0) {
        return std::nullopt;
    }
    return taskDropPlacementFor(dragImagePosition(data, pos).y() - m_card->y(), m_card->height());
}

void TaskCardDropFrame::setHover(std::optional<TaskDropPlacement> placement) {
    if (placement == m_hover) {
        return;
    }
    m_hover = placement;
    // The card steps aside to make room for the marker on the side where the task will go.
    const int top = placement == TaskDropPlacement::before ? themespacing::kPaneEdge : 0;
    const int bottom = placement == TaskDropPlacement::after ? themespacing::kPaneEdge : 0;
    layout()->setContentsMargins(0, top, 0, bottom);
    // Each new marker fades in; the old one goes at once. Made on the first hover: most cards
    // never take a drop.
    if (!m_indicatorFade && placement) {
        m_indicatorFade = new HoverTween(this, 90, 0.0);
        connect(m_indicatorFade, &HoverTween::changed, this, qOverload<>(&QWidget::update));
    }
    if (m_indicatorFade) {
        m_indicatorFade->setTarget(placement ? 1.0 : 0.0, 0.0);
    }
    update();
}

void TaskCardDropFrame::paintEvent(QPaintEvent*) {
    if (!m_hover) {
        return;
    }
    QPainter painter(this);
    const QRect card = m_card->geometry();
    paintDropGlow(painter, card, 12, 12);
    painter.setOpacity(m_indicatorFade ? m_indicatorFade->value().toDouble() : 1.0);
    const int y = *m_hover == TaskDropPlacement::before ? card.top() - 10 : card.bottom() + 3;
    paintInsertIndicator(painter, QRect(card.left() + 10, y, card.width() - 20, 8), Qt::Horizontal);
}

void TaskCardDropFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (!m_focusRing) {
        m_focusRing = new CardFocusRing(m_card);
    }
    m_focusRing->raise();
    m_focusRing->show();
}

void TaskCardDropFrame::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    if (m_focusRing) {
        m_focusRing->hide();
    }
}

// ---- TaskCardMeasure ---------------------------------------------------------------------------

void CharWidths::reset(const QFont& font) {
    m_metrics.emplace(font);
    m_widths.clear();
}

std::optional<qreal> CharWidths::of(const QString& text) {
    if (!m_metrics) {
        return std::nullopt;
    }
    qreal sum = 0;
    for (const QChar c : text) {
        if (c.isSurrogate() || c.category() == QChar::Mark_NonSpacing) {
            return std::nullopt;  // joins its neighbour: only shaping tells
        }
        auto found = m_widths.constFind(c.unicode());
        if (found == m_widths.constEnd()) {
            found = m_widths.insert(c.unicode(), m_metrics->horizontalAdvance(c));
        }
        sum += *found;
    }
    return sum;
}

// Short texts are told by their length alone (no glyph is wider than 1.2 em), which spares
// shaping most titles; most others by their characters' widths.
int clampedTextLineCount(const QString& text, const QFont& font, qreal em, int width, int maxLines, CharWidths* widths) {
    if (text.isEmpty() || width <= 0) {
        return 1;
    }
    const bool oneLine = !text.contains(QLatin1Char('\n'));
    if (oneLine && text.size() * em * 1.2 <= width) {
        return 1;
    }
    if (oneLine && widths) {
        // Two pixels either way cover kerning and rounding; closer than that, the text is shaped.
        constexpr qreal kSlack = 2;
        if (const std::optional<qreal> sum = widths->of(text)) {
            if (*sum <= width - kSlack) {
                return 1;
            }
            if (*sum > width + kSlack && maxLines <= 2) {
                return std::max(1, maxLines);
            }
        }
    }
    if (oneLine) {
        if (QFontMetrics(font).horizontalAdvance(text) <= width) {
            return 1;
        }
        // Too wide for one line, so at least two: with at most two there is nothing to wrap.
        if (maxLines <= 2) {
            return std::max(1, maxLines);
        }
    }
    ClampedTextLabel probe(maxLines);
    probe.setFont(font);
    probe.setText(text);
    return std::max<int>(1, static_cast<int>(probe.linesFor(width).size()));
}

TaskCardMeasure::TaskCardMeasure(QWidget* host) : m_probe(new TaskCardSurface(host)) {
    m_probe->setObjectName(QStringLiteral("taskCardProbe"));
    m_probe->setAttribute(Qt::WA_DontShowOnScreen);
    m_probe->hide();
}

TaskCardMeasure::~TaskCardMeasure() { delete m_probe.data(); }

void TaskCardMeasure::calibrate(int width) {
    m_width = width;
    m_tagHeights.clear();
    TaskItem task;
    task.id = QStringLiteral("probe");
    task.title = QStringLiteral("x");
    task.priority = QStringLiteral("medium");
    m_probe->setTask(task, false);
    m_probe->ensurePolished();
    QLayout* column = m_probe->layout();
    column->activate();
    // Placed by hand: a hidden widget's resize does not lay it out again.
    const QRect area(0, 0, width, column->totalHeightForWidth(width));
    m_probe->resize(area.size());
    column->setGeometry(area);
    m_titleWidth = m_probe->titleLabel()->width();
    const QMargins margins = column->contentsMargins();
    m_verticalMargins = margins.top() + margins.bottom();
    m_tagGap = column->spacing();
    m_rowMinimum = std::max({m_probe->checkBox()->sizeHint().height(), pillSizeFor(m_probe->pillText()).height(),
                             m_probe->menuButton()->height()});
    m_titleFont = m_probe->titleLabel()->font();
    m_titleWidths.reset(m_titleFont);
    const QFontMetrics metrics(m_titleFont);
    m_lineSpacing = metrics.lineSpacing();
    m_em = metrics.horizontalAdvance(QChar(0x4E2D));  // a CJK ideograph is one em wide
}

int TaskCardMeasure::heightFor(const TaskItem& task, int width) {
    if (!m_probe) {
        return 0;
    }
    if (width != m_width) {
        calibrate(width);
    }
    const QFont& titleFont = m_titleFont;
    const int lines = clampedTextLineCount(task.title, titleFont, m_em, m_titleWidth, 2, &m_titleWidths);
    int height = m_verticalMargins + std::max(m_rowMinimum, lines * m_lineSpacing);
    if (task.tags.isEmpty()) {
        return height;
    }
    const QStringList tags = boardVisibleTaskTags(task);
    if (!tags.isEmpty()) {
        const bool completed = isTaskCompleted(task);
        const QString key = tags.join(QChar(0x1F)) + (completed ? u'1' : u'0');
        auto found = m_tagHeights.constFind(key);
        if (found == m_tagHeights.constEnd()) {
            TaskItem probeTask = task;
            probeTask.title = QStringLiteral("x");
            m_probe->setTask(probeTask, false);
            QLayout* column = m_probe->layout();
            const int total = column->totalHeightForWidth(width);
            const int withoutTags = m_verticalMargins + std::max(m_rowMinimum, m_lineSpacing);
            found = m_tagHeights.insert(key, total - withoutTags - m_tagGap);
        }
        height += m_tagGap + *found;
    }
    return height;
}

// ---- TaskFrameList -----------------------------------------------------------------------------

bool TaskFrameList::inUse(QWidget* frame) const { return static_cast<TaskCardDropFrame*>(frame)->isDragging(); }

QList<TaskCardDropFrame*> TaskFrameList::frames() const {
    QList<TaskCardDropFrame*> list;
    for (QWidget* widget : widgets()) {
        list << static_cast<TaskCardDropFrame*>(widget);
    }
    return list;
}

}  // namespace vantory
