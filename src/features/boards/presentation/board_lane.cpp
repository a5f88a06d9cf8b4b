/*
 * Shows boards as a scrolled row of lanes, each a column of board cards that hold their task
 * cards. LanesView::setLanes() takes the data and matches existing cards to boards by id;
 * relayout() places lanes and empty slots, and a windowing pass gives lanes near the view their
 * cards and takes them from lanes far away. Heights travel upwards: a card that needs another
 * height makes its lane move its cards and emit contentChanged(), which starts the timer for
 * relayout(). Drops and clicks change no board data here; they go out as signals of the shared
 * BoardsPageActions.
 */
#include "features/boards/presentation/board_lane.h"

#include "shell/kit/drag_edge_scroll.h"
#include "shell/kit/drag_drop.h"
#include "shell/kit/windowing.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/task_card.h"

#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <functional>
#include <utility>

namespace vantory {

namespace {

// The room, in pixels, that a lane opens above its first card while a board would be inserted at
// index 0. The marker is painted there at y = 10 and is 8 high, so it covers 10 to 18 of the 28.
constexpr int kLaneTopSlot = 28;

QFont pixelFont(TextStyle style, int pixels, QFont::Weight weight = QFont::Normal) {
    QFont font = themeFont(style);
    font.setPixelSize(pixels);
    font.setWeight(weight);
    return font;
}

// `from` at t = 0, `to` at t = 1, channel by channel.
QColor blendColors(QRgb from, QRgb to, double t) {
    // With a = 200, b = 100 and t = 0.25 this gives 200 - 25 = 175. Alpha is mixed like the other
    // channels, so a colour that starts fully transparent fades in.
    const auto mix = [t](int a, int b) { return qRound(a + (b - a) * t); };
    return QColor(mix(qRed(from), qRed(to)), mix(qGreen(from), qGreen(to)), mix(qBlue(from), qBlue(to)),
                  mix(qAlpha(from), qAlpha(to)));
}

}  // namespace

// ---- TaskListDropArea --------------------------------------------------------------------------

TaskListDropArea::TaskListDropArea(TaskListDropAreaLook look, QWidget* parent)
    : QWidget(parent), m_look(std::move(look)) {
    auto* target = new DropTarget(this, carriesDraggedTask);
    connect(target, &DropTarget::hovered, this, [this] { setHovered(true); });
    connect(target, &DropTarget::left, this, [this] { setHovered(false); });
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data) {
        setHovered(false);
        // The dereference relies on the target reporting only data that passed carriesDraggedTask,
        // which is the same decode. The hover state is cleared first, so receivers find the area
        // already easing back.
        emit dropped(*decodeDraggedTask(data));
    });
    // With a fixed vertical policy the layout takes the height from sizeHint(), which reads the
    // running value of m_height. That is why each step of the tween has to call updateGeometry();
    // a repaint alone would leave the height as it was.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    m_height = new HoverTween(this, 120, static_cast<double>(targetHeight()));
    connect(m_height, &HoverTween::changed, this, [this] {
        updateGeometry();
        update();
    });
    m_hoverTone = new HoverTween(this, 120, 0.0);
    connect(m_hoverTone, &HoverTween::changed, this, qOverload<>(&QWidget::update));
}

// An empty list decides before hovering does, so an empty area keeps its height under a drag. For
// TaskDropArea that means 42 while empty, 28 while hovered over a filled list and 0 otherwise.
int TaskListDropArea::targetHeight() const {
    return m_empty ? m_look.emptyHeight : (m_hovered ? m_look.filledHoverHeight : m_look.filledIdleHeight);
}

void TaskListDropArea::setListEmpty(bool empty) {
    if (empty != m_empty) {
        m_empty = empty;
        // The update() after this is needed as well: the hint text and the box colours also depend
        // on m_empty, and they must change even if the two heights of a look happen to be equal.
        m_height->setTarget(static_cast<double>(targetHeight()));
        update();
    }
}

// The text switches at once with the hover state, while height and colours ease. A filled list
// that is not hovered has no text at all.
QString TaskListDropArea::hintText() const {
    if (m_empty) {
        return m_hovered ? m_look.emptyHoverText : m_look.emptyIdleText;
    }
    return m_hovered ? m_look.filledHoverText : QString();
}

QSize TaskListDropArea::sizeHint() const { return {0, qRound(m_height->value().toDouble())}; }

void TaskListDropArea::setHovered(bool hovered) {
    if (hovered != m_hovered) {
        m_hovered = hovered;
        m_height->setTarget(static_cast<double>(targetHeight()));
        m_hoverTone->setTarget(hovered ? 1.0 : 0.0);
        update();
    }
}

void TaskListDropArea::paintEvent(QPaintEvent*) {
    if (height() <= 0) {
        return;
    }
    // A filled list without an idle area fades its box in from nothing.
    const bool boxless = !m_empty && m_look.filledIdleHeight == 0;
    const QRgb idleFill = boxless ? themecolor::withoutAlpha(kDropHoverFill) : m_look.idleFill;
    const QRgb idleBorder = boxless ? themecolor::withoutAlpha(kBoardsAccent) : m_look.idleBorder;
    const double tone = m_hoverTone->value().toDouble();
    // The tone, not m_hovered, decides whether to draw: after the drag has left, the tone still
    // runs down to 0, and the box has to stay visible while it fades.
    if (tone <= 0 && boxless) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline grows from 1.0 to 1.4 px with the tone. The box is inset by half the pen width,
    // 0.7 px at full tone, so the stroke stays inside the widget and is not clipped.
    const qreal pen = 1.0 + 0.4 * tone;
    const QRectF box = QRectF(rect()).adjusted(pen / 2, pen / 2, -pen / 2, -pen / 2);
    painter.setBrush(blendColors(idleFill, kDropHoverFill, tone));
    painter.setPen(QPen(blendColors(idleBorder, kBoardsAccent, tone), pen));
    painter.drawRoundedRect(box, 8, 8);
    const bool small = !m_empty;
    painter.setFont(small ? pixelFont(TextStyle::labelSmall, 11, QFont::Bold) : pixelFont(TextStyle::bodySmall, 12));
    painter.setPen(QColor::fromRgba(small || m_hovered ? kBoardsAccent : themecolor::kMutedText));
    painter.drawText(box, Qt::AlignCenter, hintText());
}

TaskDropArea::TaskDropArea(QWidget* parent)
    : TaskListDropArea({.idleFill = themecolor::kDropAreaFill,
                        .idleBorder = themecolor::kDropAreaBorder,
                        .emptyIdleText = QStringLiteral("把任务拖到这里，或先创建一个任务"),
                        .emptyHoverText = QStringLiteral("松开即可放到这里"),
                        .filledHoverText = QStringLiteral("放入此看板"),
                        .emptyHeight = 42,
                        .filledHoverHeight = 28,
                        .filledIdleHeight = 0},
                       parent) {
    setObjectName(QStringLiteral("taskDropArea"));
}

// ---- BoardWorkspaceCard ------------------------------------------------------------------------

// A board's task cards, windowed: a board's tasks, those it shows, and their measured heights.
class BoardTaskList final : public TaskFrameList {
public:
    BoardTaskList(BoardWorkspaceCard& card, QWidget* box) : TaskFrameList(box, 6), m_card(card) {}

protected:
    QWidget* make(QWidget* box) override { return m_card.makeTaskFrame(box); }
    void fill(QWidget* widget, int index) override {
        // The cast holds because make() hands out the frames of makeTaskFrame(), which are
        // TaskCardDropFrames.
        m_card.fillTaskFrame(static_cast<TaskCardDropFrame*>(widget), index);
    }
    int estimate(int index, int width) const override {
        // Needs the measure to be set and `index` to lie within m_visible; setData() therefore
        // refreshes m_visible before it syncs the list.
        return m_card.m_measure->heightFor(m_card.m_visible.at(index), width);
    }

private:
    // The card owns this list through m_taskList, so the reference does not outlive the card.
    BoardWorkspaceCard& m_card;
};

BoardWorkspaceCard::BoardWorkspaceCard(BoardsPageActions& actions, DesktopShellState* shellState,
                                       QWidget* parent)
    : QWidget(parent), m_actions(actions), m_shellState(shellState) {
    setObjectName(QStringLiteral("boardCard"));
    setAcceptDrops(true);
    // Tab only: a click selects the board, and should not leave a ring on it.
    setFocusPolicy(Qt::TabFocus);
    auto* outer = new QVBoxLayout(this);
    // The margins are zero at rest. While a board hovers over the card, m_shift writes them, which
    // moves m_surface away from one side and leaves room for the insert marker.
    outer->setContentsMargins(0, 0, 0, 0);
    m_surface = new QWidget(this);
    m_surface->setObjectName(QStringLiteral("boardCardSurface"));
    // The background, border and focus ring of the surface are painted from eventFilter(), since
    // they depend on this card's data and focus.
    m_surface->installEventFilter(this);
    outer->addWidget(m_surface);

    auto* column = new QVBoxLayout(m_surface);
    column->setContentsMargins(themespacing::kSectionGap, themespacing::kSectionGap, themespacing::kSectionGap, themespacing::kSectionGap);
    column->setSpacing(themespacing::kControlGap);

    m_header = new QWidget(m_surface);
    m_header->setObjectName(QStringLiteral("boardCardHeader"));
    m_header->setCursor(Qt::OpenHandCursor);
    auto* headerRow = new QHBoxLayout(m_header);
    headerRow->setContentsMargins(0, 0, 0, 0);
    headerRow->setSpacing(themespacing::kCardItemGap);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(themespacing::kTextLineGap);
    m_name = new ElidedLabel(QString(), m_header);
    m_name->setObjectName(QStringLiteral("boardName"));
    m_name->setFont(pixelFont(TextStyle::titleMedium, 16, QFont::Bold));
    m_name->setTextColor(QColor(themecolor::kText));
    m_meta = new ElidedLabel(QString(), m_header);
    m_meta->setObjectName(QStringLiteral("boardMeta"));
    m_meta->setFont(pixelFont(TextStyle::bodySmall, 12));
    m_meta->setTextColor(QColor(themecolor::kMutedText));
    texts->addWidget(m_name);
    texts->addWidget(m_meta);
    headerRow->addLayout(texts, 1);
    m_addButton = new QToolButton(m_header);
    m_addButton->setObjectName(QStringLiteral("boardAddTaskButton"));
    m_addButton->setToolTip(QStringLiteral("新建任务"));
    m_addButton->setIcon(materialIcon(QStringLiteral("add"), QColor(themecolor::kAccent)));
    m_addButton->setAutoRaise(true);
    m_addButton->setFixedSize(28, 28);
    connect(m_addButton, &QToolButton::clicked, this, [this] {
        // The id is read at the click and not captured at construction, because setData() replaces
        // m_data during the life of the card.
        emit m_actions.taskCreationOnBoardRequested(m_data.board.id);
    });
    headerRow->addWidget(m_addButton, 0, Qt::AlignTop);
    m_menuButton = makeCardMenuButton(QStringLiteral("看板操作"), [this] { return menu(); }, m_header);
    headerRow->addWidget(m_menuButton, 0, Qt::AlignTop);
    column->addWidget(m_header);

    m_focusLabel = new QLabel(m_surface);
    m_focusLabel->setObjectName(QStringLiteral("boardFocus"));
    // The text comes from the data, so anything in it that looks like markup is shown literally
    // instead of being interpreted as rich text.
    m_focusLabel->setTextFormat(Qt::PlainText);
    m_focusLabel->setWordWrap(true);
    m_focusLabel->setFont(pixelFont(TextStyle::bodySmall, 12));
    column->addWidget(m_focusLabel);

    m_taskBox = new WindowedColumnBox(m_surface);
    m_taskList = std::make_unique<BoardTaskList>(*this, m_taskBox);
    column->addWidget(m_taskBox);

    m_hiddenLabel = new QLabel(m_surface);
    m_hiddenLabel->setObjectName(QStringLiteral("boardHiddenCount"));
    m_hiddenLabel->setAlignment(Qt::AlignCenter);
    m_hiddenLabel->setFont(pixelFont(TextStyle::bodySmall, 12, QFont::DemiBold));
    column->addWidget(m_hiddenLabel);

    m_dropArea = new TaskDropArea(m_surface);
    connect(m_dropArea, &TaskListDropArea::dropped, this, [this](const DraggedTask& task) {
        // A drop on the area goes behind the last visible task: with three tasks showing, that is
        // visible position 3. dropTaskAtVisible() turns it into a position in the full list.
        dropTaskAtVisible(task, static_cast<int>(visibleTasks().size()));
    });
    column->addWidget(m_dropArea);

    // The rectangle is a carrier for four margins, not a place: x is left, y is top, width is
    // right and height is bottom. QVariantAnimation can interpolate a QRectF by itself, which it
    // cannot do for margins.
    m_shift = new HoverTween(this, 120, QRectF());
    connect(m_shift, &HoverTween::changed, this, [this] {
        const QRectF m = m_shift->value().toRectF();
        if (QLayout* outer = layout()) {
            outer->setContentsMargins(qRound(m.x()), qRound(m.y()), qRound(m.width()), qRound(m.height()));
        }
    });
    m_indicatorFade = new HoverTween(this, 90, 0.0);
    connect(m_indicatorFade, &HoverTween::changed, this, qOverload<>(&QWidget::update));

    m_dragSource = new DragSource(this);
    m_dragSource->setTapsOnKeys(true);
    connect(m_dragSource, &DragSource::dragStarted, this, &BoardWorkspaceCard::startDrag);
    connect(m_dragSource, &DragSource::tapped, this, [this] { emit m_actions.boardSelected(m_data.board.id); });
    auto* target = new DropTarget(this, carriesDraggedBoard);
    connect(target, &DropTarget::hovered, this, [this](const QMimeData* data, const QPoint& pos) {
        // There is no placement while the surface has an empty geometry; the last hover state then
        // simply stays.
        if (auto at = placementAt(data, pos)) {
            setHover(at);
        }
    });
    connect(target, &DropTarget::left, this, [this] { setHover(std::nullopt); });
    connect(target, &DropTarget::dropped, this, &BoardWorkspaceCard::dropBoardAt);
}

// Keeps the order of the board, so a position in the result can be mapped back to the full list by
// resolveActualTaskIndex().
QList<TaskItem> BoardWorkspaceCard::visibleTasks() const {
    if (m_data.showCompleted) {
        return m_data.board.tasks;  // shared with the board, not copied
    }
    QList<TaskItem> tasks;
    for (const TaskItem& task : m_data.board.tasks) {
        if (m_data.showCompleted || !isTaskCompleted(task)) {
            tasks << task;
        }
    }
    return tasks;
}

void BoardWorkspaceCard::setData(const Data& data) {
    // Compared before m_data is overwritten below. Texts and tint are cheap and set on each call;
    // the task list is synced only if something its frames show or carry has changed. The focused
    // task counts because a surface shows it, the space id because the drag payloads hold it.
    const bool tasksSame = m_hasData && data.board.tasks == m_data.board.tasks &&
                           data.showCompleted == m_data.showCompleted && data.focusedTaskId == m_data.focusedTaskId &&
                           data.spaceId == m_data.spaceId;
    m_hasData = true;
    m_data = data;
    m_name->setText(data.board.name);
    m_meta->setText(data.metaLine);
    m_focusLabel->setText(data.focusText.value_or(QString()));
    m_focusLabel->setVisible(data.focusText.has_value());
    setCardMenuButtonTinted(m_menuButton, data.active);
    m_surface->update();
    if (tasksSame) {
        return;
    }

    // The list's fill() and estimate() index m_visible, so it has to match the ids passed to
    // sync() below.
    m_visible = visibleTasks();
    const QList<TaskItem>& visible = m_visible;
    QStringList ids;
    for (const TaskItem& task : visible) {
        ids << task.id;
    }
    // The second argument tells the list whether there is a measure yet, since estimate()
    // dereferences it.
    m_taskList->sync(ids, m_measure != nullptr);
    m_taskBox->setVisible(!visible.isEmpty());

    // With five tasks, two of them completed and hidden, `hidden` is 2 but the label stays away
    // because three tasks still show. It appears when all five are hidden, to explain why the
    // board looks empty.
    const int hidden = static_cast<int>(data.board.tasks.size() - visible.size());
    const bool showHidden = !data.showCompleted && visible.isEmpty() && hidden > 0;
    m_hiddenLabel->setText(QStringLiteral("已隐藏 %1 个已完成任务").arg(hidden));
    m_hiddenLabel->setVisible(showHidden);
    // This goes by the visible tasks, so a board whose tasks are all hidden gets the tall drop
    // area of an empty list too.
    m_dropArea->setListEmpty(visible.isEmpty());
}

TaskCardDropFrame* BoardWorkspaceCard::makeTaskFrame(QWidget* box) {
    // The surface receives m_measure when it is made, so the measure must be set before the list
    // makes its first frame. LanesView::fillLane() does so by calling setMeasure() ahead of
    // setData().
    auto* surface = new TaskCardSurface(m_measure);
    auto* frame = new TaskCardDropFrame(surface, m_shellState, box);
    frame->setDragImage(264, 1.0, true);
    // Frames are reused as tasks move: every report reads the card's task when it is sent.
    connect(frame, &TaskCardDropFrame::draggingChanged, surface, &TaskCardSurface::setPlaceholder);
    connect(surface, &TaskCardSurface::editRequested, this,
            [this, surface] { emit m_actions.taskEditRequested(m_data.spaceId, m_data.board.id, surface->task()); });
    connect(surface, &TaskCardSurface::scheduleRequested, this, [this, surface] {
        emit m_actions.taskScheduleRequested(m_data.spaceId, m_data.board.id, surface->task());
    });
    connect(surface, &TaskCardSurface::deletionRequested, this, [this, surface] {
        emit m_actions.taskDeletionRequested(m_data.spaceId, m_data.board.id, surface->task());
    });
    connect(surface, &TaskCardSurface::completionToggled, this, [this, surface](bool completed) {
        emit m_actions.taskCompletionChanged(m_data.spaceId, m_data.board.id, surface->task(), completed);
    });
    connect(frame, &TaskCardDropFrame::tapped, this, [this, surface] { emit m_actions.taskFocused(surface->task().id); });
    connect(frame, &TaskCardDropFrame::dropped, this,
            [this, surface](const DraggedTask& dragged, TaskDropPlacement placement) {
                // The place is looked up at the drop because a reused frame has no fixed position.
                // With visible tasks A, B and C, a drop on B gives position 1, so "before" inserts
                // at 1 and "after" at 2.
                int position = 0;
                while (position < m_visible.size() && m_visible.at(position).id != surface->task().id) {
                    ++position;
                }
                dropTaskAtVisible(dragged, placement == TaskDropPlacement::before ? position : position + 1);
            });
    return frame;
}

void BoardWorkspaceCard::fillTaskFrame(TaskCardDropFrame* frame, int position) {
    const TaskItem& task = m_visible.at(position);
    auto* surface = static_cast<TaskCardSurface*>(frame->card());
    // Without a focused task the optional is empty, and the first test keeps it from being
    // dereferenced.
    surface->setTask(task, m_data.focusedTaskId && *m_data.focusedTaskId == task.id);
    // Rewritten at each fill: the frame may have stood for another task before, and a stale
    // payload would make a drag move that one.
    frame->setPayload({.sourceSpaceId = m_data.spaceId, .sourceBoardId = m_data.board.id, .taskId = task.id, .sourceIndex = {}});
}

// Defined here because m_taskList is a unique_ptr to BoardTaskList, and deleting it needs the
// complete type, which exists only in this source file.
BoardWorkspaceCard::~BoardWorkspaceCard() = default;

// Qt's scroll area reads this rectangle when it brings a focused child into view. Answering with
// the header makes it scroll to the top of the card, which may well be taller than the view,
// instead of aiming at the card as a whole.
QVariant BoardWorkspaceCard::inputMethodQuery(Qt::InputMethodQuery query) const {
    if (query == Qt::ImCursorRectangle) {
        return QRect(m_header->mapTo(this, QPoint(0, 0)), m_header->size());
    }
    return QWidget::inputMethodQuery(query);
}

QMenu* BoardWorkspaceCard::menu() const {
    // Made on first use and kept, as a child of the card; the const_cast is needed because the
    // accessor is const while the menu's parent and receiver are not. The actions read m_data when
    // triggered, so the menu stays valid across setData().
    if (!m_menu) {
        auto* self = const_cast<BoardWorkspaceCard*>(this);
        m_menu = new QMenu(self);
        connect(m_menu->addAction(QStringLiteral("重命名")), &QAction::triggered, self, [self] {
            emit self->m_actions.boardRenameRequested(self->m_data.board);
        });
        connect(m_menu->addAction(QStringLiteral("删除")), &QAction::triggered, self, [self] {
            emit self->m_actions.boardDeletionRequested(self->m_data.board);
        });
    }
    return m_menu;
}

QList<TaskCardDropFrame*> BoardWorkspaceCard::taskFrames() const { return m_taskList->frames(); }

void BoardWorkspaceCard::setTaskWindow(const QRect& window, int width) { m_taskList->setWindow(window, width); }

// Works the place out from margins and item sizes, so it can be asked before the card has been
// shown. In a card 300 wide whose left margin is 18 during a hover, the surface is 282 wide and
// the list starts at 18 plus the column's left margin. The height is 0 because the caller uses
// just the corner and the width.
QRect BoardWorkspaceCard::taskListPlace(int width) const {
    const QMargins outer = layout()->contentsMargins();
    const int surfaceWidth = width - outer.left() - outer.right();
    const auto* column = static_cast<const QBoxLayout*>(m_surface->layout());
    const QMargins inner = column->contentsMargins();
    return {outer.left() + inner.left(), outer.top() + stackedItemTop(column, m_taskBox, surfaceWidth),
            surfaceWidth - inner.left() - inner.right(), 0};
}

bool BoardWorkspaceCard::buildTasksAhead(const QDeadlineTimer& deadline) { return m_taskList->buildAhead(deadline); }

TaskCardDropFrame* BoardWorkspaceCard::taskFrame(const QString& taskId) const { return m_taskList->frame(taskId); }

TaskCardSurface* BoardWorkspaceCard::taskCard(const QString& taskId) const {
    TaskCardDropFrame* frame = m_taskList->frame(taskId);
    return frame ? static_cast<TaskCardSurface*>(frame->card()) : nullptr;
}

void BoardWorkspaceCard::dropTaskAtVisible(const DraggedTask& task, int visiblePosition) {
    // Visible and full positions differ when completed tasks are hidden: with A (completed), B and
    // C, the place before C is 1 among the visible tasks but 2 in the full list.
    emit m_actions.taskDropped(task, m_data.board.id,
                               resolveActualTaskIndex(m_data.board.tasks, m_data.showCompleted, visiblePosition));
}

QColor BoardWorkspaceCard::borderColor() const { return QColor::fromRgba(m_data.active ? kBoardsAccent : themecolor::kCardBorder); }

bool BoardWorkspaceCard::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_surface && event->type() == QEvent::Paint) {
        QPainter painter(m_surface);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setBrush(QColor(themecolor::kCard));
        // Both outlines are inset by half their pen, 1 px for the 2 px ring and 0.5 px for the 1
        // px border, so they fill the same outer edge and nothing is cut off when the focus
        // changes.
        if (hasFocus()) {
            painter.setPen(QPen(QColor(themecolor::kFocusRing), 2));
            painter.drawRoundedRect(QRectF(m_surface->rect()).adjusted(1, 1, -1, -1), 10, 10);
        } else {
            painter.setPen(QPen(borderColor(), 1));
            painter.drawRoundedRect(QRectF(m_surface->rect()).adjusted(0.5, 0.5, -0.5, -0.5), 10, 10);
        }
        // Ends the event here, so the surface does not paint over this with its own background.
        // Its child widgets get paint events of their own and are not affected.
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void BoardWorkspaceCard::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    // The ring is painted on m_surface, so the surface has to be repainted, not just this widget.
    m_surface->update();
}

void BoardWorkspaceCard::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    m_surface->update();
}

void BoardWorkspaceCard::startDrag(const QPoint& pressPos) {
    // The image is taken before the opacity effect is set below, or it would carry the faded look
    // too. The press point is moved from card to surface coordinates, because the surface is what
    // is drawn.
    const DragImage image = dragImageOf(m_surface, 312, 0.96, pressPos - m_surface->geometry().topLeft());
    auto* drag = new QDrag(this);
    drag->setMimeData(
        encodeDraggedBoard({.sourceSpaceId = m_data.spaceId, .boardId = m_data.board.id}, image.hotSpot));
    drag->setPixmap(image.pixmap);
    drag->setHotSpot(image.hotSpot);
    // Besides fading the card, the effect marks it as being dragged: LanesView::laneInUse() looks
    // for it and keeps the lane from being released while the drag runs.
    auto* faded = new QGraphicsOpacityEffect(m_surface);
    faded->setOpacity(0.35);
    m_surface->setGraphicsEffect(faded);
    // The drag runs an event loop of its own, in which the card may be destroyed. Afterwards
    // nothing but this guarded pointer may be touched; a member access would need a check of its
    // own. Setting a null effect deletes the old one.
    QPointer<QWidget> surface(m_surface);
    runBoardsDrag(m_shellState, drag);
    if (surface) {
        surface->setGraphicsEffect(nullptr);
    }
}

std::optional<BoardDropPlacement> BoardWorkspaceCard::placementAt(const QMimeData* data, const QPoint& pos) const {
    const QRect card = m_surface->geometry();
    if (card.isEmpty()) {
        return std::nullopt;
    }
    // Measured from the corner of the dragged image, relative to the surface. With a grab offset
    // of (30, 10), a pointer at (130, 60) gives the corner (100, 50); if the surface has stepped
    // to x = 18, the result is (82, 50).
    const QPoint image = dragImagePosition(data, pos) - card.topLeft();
    return boardDropPlacementFor(image.x(), image.y(), card.width(), card.height());
}

void BoardWorkspaceCard::dropBoardAt(const QMimeData* data, const QPoint& pos) {
    const DraggedBoardData board = *decodeDraggedBoard(data);
    // The placement whose marker is showing wins over a fresh calculation, so the board lands
    // where the user saw the marker. It must be read before setHover() clears it. Without a hover
    // the position decides, and "before" is the last resort.
    const BoardDropPlacement placement = m_hover.value_or(placementAt(data, pos).value_or(BoardDropPlacement::before));
    setHover(std::nullopt);
    // Before and after name a place in this card's lane; left and right name a lane position and
    // no index. For the card at index 1 of lane 2: before is lane 2 at 1, after is lane 2 at 2,
    // left is lane 2 and right is lane 3.
    switch (placement) {
    case BoardDropPlacement::before: emit m_actions.boardDropped(board, false, m_lane, m_index); break;
    case BoardDropPlacement::after: emit m_actions.boardDropped(board, false, m_lane, m_index + 1); break;
    case BoardDropPlacement::left: emit m_actions.boardDropped(board, true, m_lane, std::nullopt); break;
    case BoardDropPlacement::right: emit m_actions.boardDropped(board, true, m_lane + 1, std::nullopt); break;
    }
}

void BoardWorkspaceCard::setHover(std::optional<BoardDropPlacement> placement) {
    // Hover reports repeat while the pointer moves. Without this return each of them would restart
    // the marker's fade from 0.
    if (placement == m_hover) {
        return;
    }
    m_hover = placement;
    // The card steps away from the side the board will go to, leaving room for the marker.
    int left = 0, top = 0, right = 0, bottom = 0;
    if (placement) {
        switch (*placement) {
        case BoardDropPlacement::before: top = 20; break;
        case BoardDropPlacement::after: bottom = 20; break;
        case BoardDropPlacement::left: left = 18; break;
        case BoardDropPlacement::right: right = 18; break;
        }
    }
    // The marker is 8 px thick and stands 6 px off the surface, so it needs 14 of the 20 or 18 px
    // opened here. Changed margins also change the card's height, which the lane picks up in
    // event().
    m_shift->setTarget(QRectF(left, top, right, bottom));
    // Each new marker fades in; the old one goes at once.
    m_indicatorFade->setTarget(placement ? 1.0 : 0.0, 0.0);
    update();
}

void BoardWorkspaceCard::paintEvent(QPaintEvent*) {
    if (!m_hover) {
        return;
    }
    QPainter painter(this);
    const QRect card = m_surface->geometry();
    paintDropGlow(painter, card, 10, 14);
    // Set after the glow, so that the fade applies to the marker alone.
    painter.setOpacity(m_indicatorFade->value().toDouble());
    switch (*m_hover) {
    case BoardDropPlacement::before:
        paintInsertIndicator(painter, QRect(card.left() + 12, card.top() - 14, card.width() - 24, 8), Qt::Horizontal);
        break;
    case BoardDropPlacement::after:
        // QRect::bottom() is the last row inside the rectangle, so + 7 leaves 6 px between surface
        // and marker. That matches the "before" case, where a marker 8 high starts 14 px above the
        // top. The same holds for right() below.
        paintInsertIndicator(painter, QRect(card.left() + 12, card.bottom() + 7, card.width() - 24, 8), Qt::Horizontal);
        break;
    case BoardDropPlacement::left:
        paintInsertIndicator(painter, QRect(card.left() - 14, card.top() + 10, 8, card.height() - 20), Qt::Vertical);
        break;
    case BoardDropPlacement::right:
        paintInsertIndicator(painter, QRect(card.right() + 7, card.top() + 10, 8, card.height() - 20), Qt::Vertical);
        break;
    }
}

// ---- BoardLaneWidget ---------------------------------------------------------------------------

BoardLaneWidget::BoardLaneWidget(BoardsPageActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions) {
    setObjectName(QStringLiteral("boardLane"));
    const auto indexAt = [this](const QMimeData* data, const QPoint& pos) {
        // Only the height matters in a lane: y is that of the dragged image's top edge, not of the
        // pointer.
        return resolveInsertIndex(dragImagePosition(data, pos).y());
    };
    auto* target = new DropTarget(this, carriesDraggedBoard);
    connect(target, &DropTarget::hovered, this,
            [this, indexAt](const QMimeData* data, const QPoint& pos) { setInsertIndex(indexAt(data, pos)); });
    connect(target, &DropTarget::left, this, [this] { setInsertIndex(std::nullopt); });
    connect(target, &DropTarget::dropped, this, [this, indexAt](const QMimeData* data, const QPoint& pos) {
        // The index whose marker is showing wins, and it must be read before the next line clears
        // it.
        const int index = m_insertIndex.value_or(indexAt(data, pos));
        setInsertIndex(std::nullopt);
        emit m_actions.boardDropped(*decodeDraggedBoard(data), false, m_laneIndex, index);
    });
}

// The tween does not exist until a board is first dragged over the lane; until then the slot is
// closed.
int BoardLaneWidget::topSlotHeight() const { return m_topSlot ? qRound(m_topSlot->value().toDouble()) : 0; }

void BoardLaneWidget::setCards(int laneIndex, const QList<BoardWorkspaceCard*>& cards) {
    m_laneIndex = laneIndex;
    const bool sameOrder = cards == m_cards;
    m_cards = cards;
    // Positions are passed on even when the cards are the same, as the lane's own index may have
    // changed; the cards need both numbers for their drops. Cards that are no longer in the list
    // are not deleted here, that is left to LanesView.
    for (int i = 0; i < cards.size(); ++i) {
        cards[i]->setLanePosition(laneIndex, i);
    }
    if (sameOrder) {
        return;
    }
    for (BoardWorkspaceCard* card : cards) {
        if (card->parentWidget() != this) {
            card->setParent(this);  // it came from another lane
        }
        // Needed because setParent() hides a widget, and a hidden one counts as having no height
        // in cardPlaces(). In a lane that is itself hidden this does not put the card on screen,
        // but it clears the card's own hidden flag, so placeCards() can measure it.
        card->show();
    }
    placeCards();
}

StackOffsets BoardLaneWidget::cardPlaces(int width) const {
    QList<int> heights;
    heights.reserve(m_cards.size());
    for (BoardWorkspaceCard* card : m_cards) {
        // As a column of widgets would give it: its height for the width, within its limits.
        const QWidgetItem item(card);
        // The item lives on the stack and merely wraps the card; destroying it does not delete the
        // widget.
        heights.append(item.hasHeightForWidth() ? item.heightForWidth(width) : item.sizeHint().height());
    }
    return boardCardPlaces(heights, topSlotHeight());
}

void BoardLaneWidget::placeCards() {
    const StackOffsets places = cardPlaces(width());
    for (int i = 0; i < m_cards.size(); ++i) {
        m_cards[i]->setGeometry(0, places.start(i), width(), places.extent(i));
    }
}

bool BoardLaneWidget::event(QEvent* event) {
    // The lane has no layout, so Qt posts this event to it when the size hint of a visible card
    // changes. contentChanged() then starts the view's timer, which merges the requests of many
    // cards into one relayout().
    if (event->type() == QEvent::LayoutRequest) {
        // A card asks for another height: the cards below it move now, the row follows.
        placeCards();
        emit contentChanged();
    }
    return QWidget::event(event);
}

void BoardLaneWidget::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Another width can mean other card heights, as texts wrap differently, so all the places are
    // worked out again.
    placeCards();
}

int BoardLaneWidget::resolveInsertIndex(int y) const {
    QList<std::optional<double>> centres;
    for (BoardWorkspaceCard* card : m_cards) {
        if (card->isVisible() && card->height() > 0) {
            centres << card->geometry().center().y();
        } else {
            // A card that is not laid out keeps its entry, so that positions in `centres` stay the
            // same as those in m_cards and the resulting index fits both.
            centres << std::nullopt;
        }
    }
    return laneInsertIndexFor(y, centres);
}

void BoardLaneWidget::setInsertIndex(std::optional<int> index) {
    // As with the cards' markers, repeated reports of the same index must not restart the fade.
    if (index == m_insertIndex) {
        return;
    }
    m_insertIndex = index;
    // Made on the first board dragged over the lane: a long space has many lanes, few take drops.
    if (!m_topSlot) {
        m_topSlot = new HoverTween(this, 120, 0.0);
        connect(m_topSlot, &HoverTween::changed, this, [this] {
            // The cards follow the slot at each step without waiting for the view; the signal lets
            // the row adopt the new height a little later.
            placeCards();
            emit contentChanged();
            update();
        });
        m_indicatorFade = new HoverTween(this, 90, 0.0);
        connect(m_indicatorFade, &HoverTween::changed, this, qOverload<>(&QWidget::update));
    }
    // An empty optional does not equal 0, so the slot closes when the drag leaves as well as when
    // it moves on to another index. Further down, the marker uses the gap between cards and needs
    // no extra room.
    m_topSlot->setTarget(index == 0 ? static_cast<double>(kLaneTopSlot) : 0.0);
    // Each new marker fades in; the old one goes at once.
    m_indicatorFade->setTarget(index ? 1.0 : 0.0, 0.0);
    update();
}

void BoardLaneWidget::paintEvent(QPaintEvent*) {
    if (!m_insertIndex) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor wash = QColor::fromRgba(kDropHoverFill);
    wash.setAlphaF(0.18);
    painter.setPen(Qt::NoPen);
    painter.setBrush(wash);
    painter.drawRoundedRect(rect(), 14, 14);
    const int index = *m_insertIndex;
    // The value for index 0, inside the opened slot, and for a lane without cards. Between cards
    // the marker starts at the top of the gap above the card at `index`; behind the last it starts
    // on the first row below it: a card at 300 with height 120 has bottom() 419, which gives 420.
    int y = 10;
    if (index > 0 && index < m_cards.size()) {
        y = m_cards[index]->geometry().top() - kBoardCardGap;
    } else if (index > 0 && !m_cards.isEmpty()) {
        y = m_cards.last()->geometry().bottom() + 1;
    }
    painter.setOpacity(m_indicatorFade->value().toDouble());
    paintInsertIndicator(painter, QRect(12, y, width() - 24, 8), Qt::Horizontal);
}

// ---- EmptyLaneSlot -----------------------------------------------------------------------------

EmptyLaneSlot::EmptyLaneSlot(BoardsPageActions& actions, QWidget* parent) : QWidget(parent), m_actions(actions) {
    setObjectName(QStringLiteral("emptyLaneSlot"));
    const auto setHovered = [this](bool hovered) {
        if (hovered != m_hovered) {
            m_hovered = hovered;
            update();
        }
    };
    auto* target = new DropTarget(this, carriesDraggedBoard);
    connect(target, &DropTarget::hovered, this, [setHovered] { setHovered(true); });
    connect(target, &DropTarget::left, this, [setHovered] { setHovered(false); });
    connect(target, &DropTarget::dropped, this, [this, setHovered](const QMimeData* data) {
        setHovered(false);
        // The slot's index is read at the drop, because relayout() renumbers the slots. The call
        // has the same form as a drop to the left or right of a card: a lane position and no index
        // in a lane.
        emit m_actions.boardDropped(*decodeDraggedBoard(data), true, m_slotIndex, std::nullopt);
    });
}

void EmptyLaneSlot::paintEvent(QPaintEvent*) {
    if (!m_hovered) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill = QColor::fromRgba(kDropHoverFill);
    fill.setAlphaF(0.72);
    QColor border = QColor::fromRgba(kBoardsAccent);
    border.setAlphaF(0.85);
    painter.setBrush(fill);
    painter.setPen(QPen(border, 1));
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    // A disc 40 px wide in the middle of the slot, with a plus whose arms reach 8 px from the
    // centre. In a slot of 300 by 600 the disc spans (130, 280) to (170, 320) and the horizontal
    // stroke runs from 142 to 158.
    const QRectF badge(width() / 2.0 - 20, height() / 2.0 - 20, 40, 40);
    QColor white(QColor::fromRgba(themecolor::kCard));
    white.setAlphaF(0.92);
    painter.setPen(Qt::NoPen);
    painter.setBrush(white);
    painter.drawEllipse(badge);
    painter.setPen(QPen(QColor::fromRgba(kBoardsAccent), 2.4, Qt::SolidLine, Qt::RoundCap));
    const QPointF c = badge.center();
    painter.drawLine(c + QPointF(-8, 0), c + QPointF(8, 0));
    painter.drawLine(c + QPointF(0, -8), c + QPointF(0, 8));
}

// ---- LanesView ---------------------------------------------------------------------------------

namespace {

// The scrolled row of lanes; Tab from its last built lane builds the next one first.
class LanesRow : public QWidget {
public:
    explicit LanesRow(std::function<void(bool)> tabLeaving) : m_tabLeaving(std::move(tabLeaving)) {}

protected:
    bool focusNextPrevChild(bool next) override {
        // Qt passes a Tab press up from the focused widget through its parents, so presses made
        // inside a lane come by here. The callback must run before the base class looks for the
        // next stop, or the cards it builds would not be in the focus chain yet.
        m_tabLeaving(next);
        return QWidget::focusNextPrevChild(next);
    }

private:
    std::function<void(bool)> m_tabLeaving;
};

}  // namespace

LanesView::LanesView(BoardsPageActions& actions, DesktopShellState* shellState, QWidget* parent)
    : WindowedScrollArea(parent), m_actions(actions), m_shellState(shellState) {
    setObjectName(QStringLiteral("boardsLanesView"));
    setFrameShape(QFrame::NoFrame);
    // relayout() sizes the row itself; a resizable widget would be fitted to the viewport by the
    // scroll area.
    setWidgetResizable(false);
    // The bars follow the row the view works out (relayout), not the toolkit's guess.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The page's own background shows through the scrolled row (the page's style sheet).
    m_row = new LanesRow([this](bool next) { buildNextLaneForTab(next); });
    m_row->setObjectName(QStringLiteral("boardsScrollRow"));
    m_row->setAutoFillBackground(false);
    setWidget(m_row);
    m_measure = std::make_unique<TaskCardMeasure>(m_row);
    m_relayoutTimer.setSingleShot(true);
    // An interval of 0 fires as soon as control is back in the event loop, so several requests
    // made in one go end in a single relayout().
    m_relayoutTimer.setInterval(0);
    connect(&m_relayoutTimer, &QTimer::timeout, this, &LanesView::relayout);
    new DragEdgeScroller(this);
}

// The cards go first: they measure and draw with m_measure, which the members' end would take
// before the base class lets the cards go.
LanesView::~LanesView() { delete takeWidget(); }

// The lanes across the view: one that comes near gets its board cards, one far away gives them up.
class LanesView::Lanes final : public WindowedItems {
public:
    // An object of this class serves a single pass: the view's rectangle is read once, and
    // `changed` belongs to the caller and is raised here but not reset.
    Lanes(LanesView& view, const QDeadlineTimer* ahead, bool& changed)
        : m_view(view), m_ahead(ahead), m_changed(changed), m_window(view.windowView()) {}

protected:
    // setLanes() replaces m_laneData before it brings m_lanes to the same length. Taking the
    // shorter of the two keeps an index valid for both.
    int itemCount() const override { return static_cast<int>(std::min(m_view.m_lanes.size(), m_view.m_laneData.size())); }
    std::pair<int, int> itemSpan(int i) const override { return m_view.m_placement.slotSpan(i); }
    // A lane whose data has no boards counts as built; otherwise each pass would try to build it
    // again.
    bool isBuilt(int i) const override { return !m_view.m_lanes[i]->cards().isEmpty() || m_view.m_laneData[i].isEmpty(); }
    void build(int i) override {
        // Filled out of sight, task cards and all, and shown once: each box shown on its own into
        // a shown lane would ask the window system where the pointer is. Its place is known
        // without it being shown.
        BoardLaneWidget* lane = m_view.m_lanes[i];
        // The same for the row when no lane shows in it yet (a space just switched to): its lanes
        // go in hidden and show with it, asking once.
        QWidget* row = m_view.m_row;
        // The row stays visible if it holds the focus, because hiding it would make Qt move the
        // focus elsewhere. Once the pass has hidden it, the remaining lanes need no further check.
        if (!m_rowHidden && row->isVisible() && !row->isAncestorOf(QApplication::focusWidget()) &&
            std::none_of(m_view.m_lanes.cbegin(), m_view.m_lanes.cend(), [](const QWidget* l) { return l->isVisible(); })) {
            row->hide();
            m_rowHidden = true;
        }
        QHash<QString, BoardWorkspaceCard*> none;
        m_view.fillLane(i, none, false);
        for (BoardWorkspaceCard* card : lane->cards()) {
            // Has to follow fillLane(): the calculation uses the card's lane index and its place,
            // which setCards() gave it. The lane already has its geometry, because relayout()
            // places hidden lanes too.
            m_view.placeTaskWindow(card, m_window);
        }
        lane->show();
        for (BoardWorkspaceCard* card : lane->cards()) {
            noteBuilt(card);
        }
        m_changed = true;
    }
    void release(int i) override {
        BoardLaneWidget* lane = m_view.m_lanes[i];
        for (BoardWorkspaceCard* card : lane->cards()) {
            // The entry goes before the card does, so that m_cards holds no pointer to a discarded
            // widget. The lane itself stays in its slot, and with its card list emptied below it
            // counts as not built and can be filled again.
            m_view.m_cards.remove(card->data().board.id);
            discardWidget(card);
        }
        lane->setCards(i, {});
        lane->hide();
        m_changed = true;
    }
    bool inUse(int i) const override { return m_view.laneInUse(m_view.m_lanes[i]); }

public:
    // Shows the row again if the pass hid it.
    void showRow() {
        // windowLanes() calls this after the pass; a row hidden by build() would otherwise stay
        // hidden. A row that was hidden for some other reason is left alone.
        if (std::exchange(m_rowHidden, false)) {
            m_view.m_row->show();
        }
    }

private:
    LanesView& m_view;
    const QDeadlineTimer* m_ahead;
    bool& m_changed;
    QRect m_window;
    bool m_rowHidden = false;
};

bool LanesView::windowLanes(const QDeadlineTimer* ahead, bool& changed) {
    // Board cards exist for the lanes on screen; those near it are built ahead.
    Lanes lanes(*this, ahead, changed);
    // placeWindows() passes no deadline, to get the lanes on screen at once, while buildAhead()
    // passes one and may have to come back. The answer tells whether the pass is complete.
    const bool done = lanes.window(ViewBands::around(horizontalScrollBar()->value(), windowView().width()), ahead);
    lanes.showRow();
    return done;
}

void LanesView::placeTaskWindow(BoardWorkspaceCard* card, const QRect& view) {
    // The card's place in the row is the one its lane and the view gave it; the task box's, the
    // one the card's parts leave for it.
    const BoardLaneWidget* lane = m_lanes.value(card->laneIndex());
    // value() gives null for an index outside the list, so a card whose lane is gone is skipped.
    if (!lane) {
        return;
    }
    const QRect list = card->taskListPlace(card->width());
    // The list's corner in row coordinates: a lane at (320, 0), a card at (0, 150) in it and a
    // list at (18, 90) in that give (338, 240). With the view scrolled by (300, 200) the corner
    // appears at (38, 40).
    const QPoint origin = lane->pos() + card->pos() + list.topLeft();
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    card->setTaskWindow(viewFrom(view, scroll, origin), list.width());
}

void LanesView::placeWindows(const QRect& view) {
    bool changed = false;
    windowLanes(nullptr, changed);
    // New cards have heights that the row does not know yet, so the lanes are placed before the
    // task windows are worked out from them. relayout() ends by scheduling another windowing pass;
    // the cancel has to come after it, since the loop below does that work right now.
    if (changed) {
        relayout();
        cancelScheduledWindows();
        orderLaneTabStops();
    }
    for (BoardWorkspaceCard* card : std::as_const(m_cards)) {
        placeTaskWindow(card, view);
    }
}

bool LanesView::buildAhead(const QDeadlineTimer& deadline) {
    bool changed = false;
    const bool lanesDone = windowLanes(&deadline, changed);
    if (changed) {
        orderLaneTabStops();
    }
    // Lanes go before task cards, since a task card needs its board card first. False means that
    // work is left for another call.
    if (!lanesDone) {
        return false;
    }
    for (BoardWorkspaceCard* card : std::as_const(m_cards)) {
        if (!card->buildTasksAhead(deadline)) {
            return false;
        }
    }
    return true;
}

void LanesView::setLanes(const QList<QList<BoardWorkspaceCard::Data>>& lanes) {
    m_laneData = lanes;
    while (m_lanes.size() < lanes.size()) {
        auto* lane = new BoardLaneWidget(m_actions, m_row);
        // Coalesced: while cards are filled every one of them asks.
        connect(lane, &BoardLaneWidget::contentChanged, &m_relayoutTimer, qOverload<>(&QTimer::start));
        m_lanes << lane;
    }
    while (m_lanes.size() > lanes.size()) {
        // Cards of a lane taken off are still listed in m_cards, and the loop below may move them
        // to another lane. This relies on discardWidget() not deleting the lane, and its child
        // cards with it, before this method is done.
        discardWidget(m_lanes.takeLast());
    }
    // Lanes with cards keep them, updated in place (a card may change lanes); the others stay
    // empty until they come near the view.
    QHash<QString, BoardWorkspaceCard*> old = m_cards;
    // From here on `old` holds the cards not yet claimed. A board that moves to a lane which
    // already has cards keeps its card; one that moves to an unbuilt lane leaves it in `old`, and
    // a new one is made when that lane comes near the view.
    m_cards.clear();
    for (int i = 0; i < lanes.size(); ++i) {
        if (!m_lanes[i]->cards().isEmpty()) {
            fillLane(i, old);
        } else {
            m_lanes[i]->setCards(i, {});
            // A lane is shown (and so styled) once it has cards: a space of many lanes keeps most
            // of them bare. One without boards has nothing to wait for.
            m_lanes[i]->setVisible(lanes[i].isEmpty());
        }
    }
    // Runs after all lanes are filled, because a later lane may still claim a card that an earlier
    // one gave up.
    for (BoardWorkspaceCard* gone : std::as_const(old)) {
        discardWidget(gone);
    }
    // The order matters: updateWindows() decides by the slots that relayout() has just worked out
    // which of the lanes left empty need cards now.
    relayout();
    orderLaneTabStops();  // cards may have changed lanes
    updateWindows();
}

void LanesView::orderLaneTabStops() {
    // Collected lane by lane and top to bottom, because m_cards is a hash and has no order of its
    // own.
    QList<QWidget*> cards;
    for (BoardLaneWidget* lane : std::as_const(m_lanes)) {
        for (BoardWorkspaceCard* card : lane->cards()) {
            cards << card;
        }
    }
    chainTabStops(m_row, cards);
}

void LanesView::buildNextLaneForTab(bool next) {
    QWidget* focus = QApplication::focusWidget();
    const int count = static_cast<int>(std::min(m_lanes.size(), m_laneData.size()));
    for (int i = 0; focus && i < count; ++i) {
        if (!m_lanes[i]->isAncestorOf(focus)) {
            continue;
        }
        // Lanes without boards have nothing to build: the one past them is the next stop.
        int target = next ? i + 1 : i - 1;
        while (target >= 0 && target < count && m_laneData[target].isEmpty()) {
            target += next ? 1 : -1;
        }
        // Example: with the focus in lane 1, no boards in lane 2 and lane 3 unbuilt, Tab gives
        // target 3. If the target already has cards, or there is no lane left in that direction,
        // nothing is built. This runs for a Tab press anywhere in the lane, not just from its last
        // stop.
        if (target < 0 || target >= count || !m_lanes[target]->cards().isEmpty()) {
            return;
        }
        QHash<QString, BoardWorkspaceCard*> none;
        fillLane(target, none);
        for (BoardWorkspaceCard* card : m_lanes[target]->cards()) {
            noteBuilt(card);
        }
        // Placed before the focus reaches it, so that the view can bring it in.
        relayout();
        orderLaneTabStops();
        return;
    }
}

void LanesView::fillLane(int index, QHash<QString, BoardWorkspaceCard*>& reusable, bool show) {
    BoardLaneWidget* lane = m_lanes[index];
    QList<BoardWorkspaceCard*> cards;
    for (const BoardWorkspaceCard::Data& data : std::as_const(m_laneData[index])) {
        // take() removes the card from `reusable`, so it is handed out once, and what remains
        // there is for setLanes() to discard. It gives null when there is no card for the board.
        BoardWorkspaceCard* card = reusable.take(data.board.id);
        if (!card || m_cards.contains(data.board.id)) {
            card = new BoardWorkspaceCard(m_actions, m_shellState, lane);
            // Must come before setData(), which can make task cards that need the measure.
            card->setMeasure(m_measure.get());
        }
        card->setData(data);
        m_cards.insert(data.board.id, card);
        cards << card;
    }
    lane->setCards(index, cards);
    if (show) {
        lane->show();
    }
}

bool LanesView::laneInUse(BoardLaneWidget* lane) const {
    QWidget* focus = QApplication::focusWidget();
    for (BoardWorkspaceCard* card : lane->cards()) {
        // The effect is set on the surface for the length of a board drag. Releasing such a lane
        // would destroy the source of the running drag, and releasing a focused one would lose the
        // keyboard focus.
        if (card->surface()->graphicsEffect() || (focus && card->isAncestorOf(focus))) {
            return true;  // dragged or focused
        }
        for (TaskCardDropFrame* frame : card->taskFrames()) {
            if (frame->isDragging()) {
                return true;
            }
        }
    }
    return false;
}

void LanesView::relayout() {
    // A pending request is answered by this call, so the timer need not fire again for it.
    m_relayoutTimer.stop();
    // The slots are measured against the view without bars; the bars then follow from the row.
    m_placement = placeLanes(static_cast<int>(m_lanes.size()), wholeView(), horizontalBarHeight(), verticalBarWidth(),
                             [this](int lane, int slotWidth) {
                                 // A hidden lane has no cards, and measuring it would style it.
                                 return m_lanes[lane]->isHidden() ? 0 : m_lanes[lane]->contentHeightFor(slotWidth);
                             });
    m_metrics = m_placement.metrics;
    showScrollBars(m_placement.bars);
    // Slots beyond the lanes are filled with drop slots for boards: 7 slots and 4 lanes make 3 of
    // them, with slot indexes 4 to 6. Both loops rely on slotCount not being smaller than the
    // number of lanes.
    while (m_emptySlots.size() < m_metrics.slotCount - m_lanes.size()) {
        auto* slot = new EmptyLaneSlot(m_actions, m_row);
        slot->show();
        m_emptySlots << slot;
    }
    while (m_emptySlots.size() > m_metrics.slotCount - m_lanes.size()) {
        discardWidget(m_emptySlots.takeLast());
    }
    const int height = m_placement.row.height();
    for (int i = 0; i < m_metrics.slotCount; ++i) {
        const QRect place(m_placement.slotLeft(i), 0, m_placement.slotWidth, height);
        if (i < m_lanes.size()) {
            BoardLaneWidget* lane = m_lanes[i];
            // Read before setGeometry() changes it. A new size leads to placeCards() through
            // resizeEvent(), so the direct call below is needed just for a lane that keeps its
            // size.
            const bool resized = lane->size() != place.size();
            lane->setGeometry(place);
            if (!resized && !lane->isHidden()) {
                lane->placeCards();  // its cards may ask for other heights at the same size
            }
        } else {
            EmptyLaneSlot* empty = m_emptySlots[i - m_lanes.size()];
            empty->setSlotIndex(i);
            empty->setGeometry(place);
        }
    }
    // The row's size gives the bars their ranges.
    m_row->resize(m_placement.row);
    // Scheduled and not called directly, because placeWindows() itself calls relayout() when lanes
    // have changed.
    scheduleWindows();
}

}  // namespace vantory
