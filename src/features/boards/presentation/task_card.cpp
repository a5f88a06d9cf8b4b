/*
 * Turns a task into the texts and colours a board shows for it, and draws it as a card that can be
 * dragged, dropped on and reached by keyboard. The check box and menu button are only painted
 * until the pointer, the focus or an accessor needs them; then real widgets are made and painting
 * leaves them out. setTask() compares the new task with the old one and redoes just what differs.
 * Height, child positions and painting all start from one measure and one store of wrapped title
 * lines, so they agree. A drop frame around the card starts drags and turns a hover position into
 * before or after.
 */
#include "features/boards/presentation/task_card.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/flow_layout.h"
#include "shell/kit/mini_tag.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/boards_palette.h"
#include "features/boards/presentation/task_card_controls.h"
#include "features/boards/presentation/task_card_painter.h"
#include "features/boards/presentation/task_hover_preview.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QStyle>
#include <QToolButton>
#include <QVBoxLayout>

namespace vantory {

// Drops the first character of the normalised colour and puts an opaque alpha in front, so
// "#3366CC" becomes "FF3366CC" and is read as 0xFF3366CC. Text that does not parse as hex gives
// the accent colour instead.
QColor boardTaskColor(const QString& colorHex, const QString& priority) {
    const QString hex = normalizeTaskColorHex(colorHex, priority).mid(1);
    bool ok = false;
    const uint value = (QStringLiteral("FF") + hex).toUInt(&ok, 16);
    return ok ? QColor::fromRgba(value) : QColor(themecolor::kAccent);
}

// A blank description and the placeholder text both come back as nullopt, so callers have a single
// test for "nothing to show". Other text is returned trimmed.
std::optional<QString> boardTaskDescriptionText(const TaskItem& task) {
    const QString description = task.description.trimmed();
    if (description.isEmpty() || description == QStringLiteral("Local task placeholder")) {
        return std::nullopt;
    }
    return description;
}

// Blank parts are skipped before joining, so a missing description leaves no double gap. A task
// with no title, description or creation time yields an empty string.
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
        // The test uses the trimmed, lower-cased form, so " Local " is dropped as well, but the
        // tags that stay are returned as they were entered, spaces included.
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
    // Anything other than "high" or "low", an empty string included, counts as medium.
    // taskStatusPillColor() falls through in the same way, so the pill's text and colour match.
    return QStringLiteral("中优先");
}

QString taskStatusPillText(const TaskItem& task) {
    return isTaskCompleted(task) ? QStringLiteral("已完成") : taskPriorityLabel(task.priority);
}

// Completion is tested before priority, as in taskStatusPillText(): a finished high-priority task
// takes the done colour, not the high one.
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
    // Passing on just the values that differ lets callers refresh the pill as often as they like
    // without needless setter calls.
    if (text != label()) {
        setLabel(text);
    }
    if (color != tone()) {
        setTone(color);
    }
}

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
        // The provider is asked again on each click, so it has to keep the menu it built if it
        // wants to reuse it. A null result shows nothing.
        if (QMenu* shown = menu()) {
            // The button's height as y puts the menu's top left corner at the button's lower left
            // corner, 26 pixels below its top. popup() returns at once instead of waiting for a
            // choice.
            shown->popup(button->mapToGlobal(QPoint(0, button->height())));
        }
    });
    return button;
}

void setCardMenuButtonTinted(QToolButton* button, bool tinted) {
    // Polishing a widget again is costly, so an unchanged tint must stop here.
    if (button->property("tinted").toBool() == tinted) {
        return;
    }
    button->setProperty("tinted", tinted);
    // The page's style sheet picks the tint by the property.
    button->style()->unpolish(button);
    // Qt does not re-evaluate property selectors when a dynamic property changes. Without this
    // unpolish and polish pair the button would keep its old tint.
    button->style()->polish(button);
    button->update();
}

void addTaskMenuActions(QMenu* menu, const std::function<void(TaskMenuAction)>& onAction) {
    const auto add = [&](const QString& text, TaskMenuAction action) {
        // The inner lambda holds its own copy of onAction, because it runs long after this
        // function has returned. With the menu as context, the connection ends when the menu is
        // destroyed.
        QObject::connect(menu->addAction(text), &QAction::triggered, menu, [onAction, action] { onAction(action); });
    };
    add(QStringLiteral("排入日程"), TaskMenuAction::schedule);
    add(QStringLiteral("编辑"), TaskMenuAction::edit);
    add(QStringLiteral("删除"), TaskMenuAction::delete_);
}

// ---- TaskCardSurface ---------------------------------------------------------------------------

QMenu* TaskCardSurface::menu() const {
    if (!m_menu) {
        // The accessor is const but builds the menu on first use, and a parent and signal sender
        // must be non-const. The menu is a child of the card, so the captured pointer stays valid
        // for as long as the menu can trigger an action.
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

TaskCardSurface::TaskCardSurface(TaskCardMeasure* look, QWidget* parent) : QWidget(parent), m_look(look) {
    setObjectName(QStringLiteral("taskCard"));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    // Layouts ask for heightForWidth() only if the size policy says so. Without this flag a card
    // would not grow when its title or tags wrap.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The controls receive a callable, not a menu, so making the button does not build the menu
    // too.
    m_controls = new TaskCardControls(this, [this] { return menu(); });
    connect(m_controls, &TaskCardControls::completionToggled, this, &TaskCardSurface::completionToggled);
    // The tag row is built for the first task with tags: most cards never have one.
    m_preview = new PassiveHoverPreview(this, QString());
}

TaskCardSurface::~TaskCardSurface() = default;

// A measure passed to the constructor is used in preference. Without one the card makes its own on
// the first call and keeps it, so callers can rely on the reference in both cases.
TaskCardMeasure& TaskCardSurface::look() const {
    if (m_look) {
        return *m_look;
    }
    if (!m_ownLook) {
        m_ownLook = std::make_unique<TaskCardMeasure>(const_cast<TaskCardSurface*>(this));
    }
    return *m_ownLook;
}

void TaskCardSurface::setTask(const TaskItem& task, bool highlighted) {
    if (m_hasTask && task == m_task && highlighted == m_highlighted) {
        return;
    }
    // These comparisons need the old task, so they must come before m_task is overwritten. On the
    // first call all three flags are true, since there is nothing to compare with.
    const bool completedChanged = !m_hasTask || isTaskCompleted(task) != isTaskCompleted(m_task);
    // A change of completion counts as a change of tags, because each tag widget is told at
    // construction whether its task is completed and has to be rebuilt to look different.
    const bool tagsChanged = completedChanged || task.tags != m_task.tags;
    const bool titleChanged = !m_hasTask || task.title != m_task.title;
    m_hasTask = true;
    m_task = task;
    m_highlighted = highlighted;
    const bool completed = isTaskCompleted(task);
    m_controls->setState(completed, highlighted);
    const QString pillText = taskStatusPillText(task);
    const bool pillChanged = pillText != m_pillText;
    m_pillText = pillText;
    m_pillColor = taskStatusPillColor(task);
    // The wrapped lines depend on the title and on the pill text beside it. A change of completion
    // is caught here too, since the completed pill text differs from each priority label.
    if (titleChanged || pillChanged) {
        m_lines.forget();
    }
    if (tagsChanged) {
        const QStringList tags = boardVisibleTaskTags(task);
        if (!m_tagBox && !tags.isEmpty()) {
            m_tagBox = new QWidget(this);
            m_tagLayout = new FlowLayout(m_tagBox, 6);
        }
        if (m_tagBox) {
            // takeAt() hands the item to the caller, and deleting a layout item does not delete
            // its widget. Both must be deleted, the widget first because it is reached through the
            // item.
            while (QLayoutItem* item = m_tagLayout->takeAt(0)) {
                delete item->widget();
                delete item;
            }
            for (const QString& tag : tags) {
                m_tagLayout->addWidget(new MiniTag(tag, completed, m_tagBox));
            }
            // An emptied box is kept for later tags but hidden, which is what heightForWidth() and
            // placeChildren() test. A box just made also needs this call, as new child widgets
            // start hidden.
            m_tagBox->setVisible(!tags.isEmpty());
        }
    }
    m_preview->setText(boardTaskTooltipMessage(task, boardTaskDescriptionText(task)));
    // A change of highlight, colour or description alone does not affect the card's size, so it
    // needs only the repaint below.
    if (titleChanged || pillChanged || tagsChanged) {
        updateGeometry();
        // Children are placed here as well as in resizeEvent(), because the new content may leave
        // the card at the same size and then no resize event comes.
        placeChildren();
    }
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
        // The widget takes ownership of the effect. Setting nullptr later deletes it and brings
        // the card back to full opacity.
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

// Asking for the check box makes the real controls if they do not exist yet, and menuButton() does
// the same. Use hasControls() to find out without that side effect.
QCheckBox* TaskCardSurface::checkBox() const {
    makeControls();
    return m_controls->checkBox();
}

QToolButton* TaskCardSurface::menuButton() const {
    makeControls();
    return m_controls->menuButton();
}

bool TaskCardSurface::hasControls() const { return m_controls->isMade(); }

void TaskCardSurface::makeControls() const {
    if (!m_controls->isMade()) {
        // The controls are made with the current state and places, so they appear exactly where
        // the painted ones were. Later calls do nothing; setTask() and placeChildren() keep them
        // up to date from then on.
        const TaskCardMeasure::Places parts = places();
        m_controls->make(m_hasTask && isTaskCompleted(m_task), m_highlighted, parts.check, parts.menu);
    }
}

QColor TaskCardSurface::titleColor() const {
    return QColor::fromRgba(isTaskCompleted(m_task) ? themecolor::kTaskTitleDone : themecolor::kTaskTitle);
}

const QFont& TaskCardSurface::titleFont() const { return look().titleFont(isTaskCompleted(m_task)); }

QStringList TaskCardSurface::titleLines() const { return linesAt(width()); }

const QStringList& TaskCardSurface::linesAt(int width) const { return m_lines.at(look(), m_task.title, m_pillText, width); }

QStringList TaskCardSurface::shownTags() const {
    QStringList tags;
    // The layout is null until a task with tags has been set, so it is tested in the loop
    // condition and such a card returns an empty list.
    for (int i = 0; m_tagLayout && i < m_tagLayout->count(); ++i) {
        if (auto* tag = qobject_cast<MiniTag*>(m_tagLayout->itemAt(i)->widget())) {
            tags << tag->label();
        }
    }
    return tags;
}

// Completion wins over the highlight, which then only picks between two done fills. An open card
// without highlight gets its task colour at 8% opacity, so what lies behind shows through.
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

int TaskCardSurface::heightForWidth(int width) const {
    TaskCardMeasure& measure = look();
    const TaskCardMeasure::Places parts = measure.placesFor(m_pillText, linesAt(width).size(), width);
    const QMargins margins = measure.margins();
    int height = parts.rowBottom + margins.bottom();
    // isHidden() is the box's own flag, while isVisible() would also be false as long as the card
    // itself is not shown. Layouts ask for the height before that, and the tags must count. The
    // sum has to match the position used in placeChildren().
    if (m_tagBox && !m_tagBox->isHidden()) {
        height += measure.tagGap() + m_tagBox->heightForWidth(width - margins.left() - margins.right());
    }
    return height;
}

QSize TaskCardSurface::sizeHint() const {
    const int width = std::max(this->width(), minimumSizeHint().width());
    return {width, heightForWidth(width)};
}

QSize TaskCardSurface::minimumSizeHint() const {
    TaskCardMeasure& measure = look();
    // The title keeps a little room, as a label would.
    constexpr int kTitleMinimum = 20;
    // The minimum is everything beside the title plus 20 pixels for it, on one line. Tags are not
    // counted; their height comes in through heightForWidth().
    const int width = measure.besideTitle(m_pillText) + kTitleMinimum;
    return {width, measure.placesFor(m_pillText, 1, width).rowBottom + measure.margins().bottom()};
}

// Worked out afresh from the current width on each call, so the rectangles must not be kept across
// a resize or a change of task.
TaskCardMeasure::Places TaskCardSurface::places() const {
    return look().placesFor(m_pillText, linesAt(width()).size(), width());
}

QRect TaskCardSurface::pillRect() const { return places().pill; }

QRect TaskCardSurface::checkRect() const { return places().check; }

QRect TaskCardSurface::menuRect() const { return places().menu; }

void TaskCardSurface::placeChildren() {
    // A card whose parts are all painted has nothing to move, so it skips the measuring on each
    // resize.
    if (!m_controls->isMade() && !m_tagBox) {
        return;
    }
    TaskCardMeasure& measure = look();
    const TaskCardMeasure::Places parts = places();
    m_controls->place(parts.check, parts.menu);
    if (m_tagBox && !m_tagBox->isHidden()) {
        const QMargins margins = measure.margins();
        const int tagsWidth = width() - margins.left() - margins.right();
        m_tagBox->setGeometry(margins.left(), parts.rowBottom + measure.tagGap(), tagsWidth,
                              m_tagBox->heightForWidth(tagsWidth));
    }
}

void TaskCardSurface::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeChildren();
}

void TaskCardSurface::enterEvent(QEnterEvent* event) {
    // The pointer may press, hover or ask for a tooltip: the real widgets take it from here.
    makeControls();
    QWidget::enterEvent(event);
}

void TaskCardSurface::mousePressEvent(QMouseEvent* event) {
    const TaskCardMeasure::Places parts = places();
    // The controls get the press first. One they do not take goes to QWidget, which ignores it, so
    // it travels on to the parent, such as the drop frame that handles dragging.
    if (!m_controls->press(event, m_hasTask && isTaskCompleted(m_task), m_highlighted, parts.check, parts.menu)) {
        QWidget::mousePressEvent(event);
    }
}

void TaskCardSurface::mouseMoveEvent(QMouseEvent* event) {
    // Moves and releases go the same way as the press, so a control that took the press can also
    // see how it ends.
    if (!m_controls->forward(event)) {
        QWidget::mouseMoveEvent(event);
    }
}

void TaskCardSurface::mouseReleaseEvent(QMouseEvent* event) {
    if (!m_controls->forward(event)) {
        QWidget::mouseReleaseEvent(event);
    }
}

void TaskCardSurface::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    // Title lines come from the same store as the height, so the text fits the space reserved for
    // it. The check box and button are drawn only while the real ones are not made; otherwise they
    // would appear twice.
    TaskCardPainter(look()).paint(painter, rect(),
                                  {.wash = backgroundColor(),
                                   .border = borderColor(),
                                   .titleColor = titleColor(),
                                   .completed = isTaskCompleted(m_task),
                                   .titleLines = linesAt(width()),
                                   .pillText = m_pillText,
                                   .pillColor = m_pillColor,
                                   .drawControls = !m_controls->isMade(),
                                   .menuTinted = m_highlighted},
                                  devicePixelRatioF());
}

// ---- TaskCardDropFrame -------------------------------------------------------------------------

namespace {

// The keyboard focus ring of a task card, drawn over the card (which covers its frame) and
// following it as the drop marker moves it.
class CardFocusRing : public QWidget {
public:
    // The ring is a sibling of the card, not its child, so the card must already have its parent.
    // It lets the mouse through, as it would otherwise take the clicks meant for the card beneath.
    explicit CardFocusRing(QWidget* card) : QWidget(card->parentWidget()), m_card(card) {
        setObjectName(QStringLiteral("taskCardFocusRing"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        card->installEventFilter(this);
        setGeometry(card->geometry());
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // Both events arrive after the geometry has changed, so it can be copied directly. The
        // result passed back does not swallow the event, and the card still handles it.
        if (watched == m_card && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
            setGeometry(m_card->geometry());
        }
        return QWidget::eventFilter(watched, event);
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(QColor(themecolor::kFocusRing), 2));
        // A pen 2 wide reaches 1 pixel to each side of its path, so the path is inset by 1 to keep
        // the stroke from being cut off at the widget's edge.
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
        // When no placement can be worked out, the previous marker stays as it is.
        if (auto at = placementAt(data, pos)) {
            setHover(at);
        }
    });
    connect(target, &DropTarget::left, this, [this] { setHover(std::nullopt); });
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data, const QPoint& pos) {
        // The marker the user last saw decides where the task goes, even if the final position
        // would give another answer. It must be copied before the hover is cleared on the next
        // line.
        const TaskDropPlacement placement = m_hover.value_or(placementAt(data, pos).value_or(TaskDropPlacement::before));
        setHover(std::nullopt);
        emit dropped(*decodeDraggedTask(data), placement);
    });
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the card to the layout makes it a child of this frame, which the focus ring depends
    // on. setHover() later changes the zero margins to make room for the marker.
    layout->addWidget(card);
}

bool TaskCardDropFrame::isDragging() const { return m_dragSource->isDragging(); }

void TaskCardDropFrame::startDrag(const QPoint& pressPos) {
    // A frame whose payload has no task id cannot be dragged.
    if (m_payload.taskId.isEmpty()) {
        return;
    }
    // For the drag image a plain card is highlighted for a moment and then put back. The same task
    // is passed both times, so only the highlight differs and no tags are rebuilt or sizes
    // changed.
    auto* surface = m_imageHighlighted ? qobject_cast<TaskCardSurface*>(m_card) : nullptr;
    const bool lookChanges = surface && surface->hasTask() && !surface->isHighlighted();
    const TaskItem task = lookChanges ? surface->task() : TaskItem{};
    if (lookChanges) {
        surface->setTask(task, true);
    }
    // The press position is in frame coordinates and the image shows only the card. A press at
    // (30, 25) with the card at (0, 10) becomes (30, 15).
    const DragImage image =
        dragImageOf(m_card, m_imageWidth, m_imageOpacity, pressPos - m_card->geometry().topLeft());
    if (lookChanges) {
        surface->setTask(task, false);
    }
    // The frame may be deleted while the drag runs, for instance when the list is rebuilt. The
    // guard keeps the last signal from being sent from a destroyed object.
    QPointer<TaskCardDropFrame> self(this);
    auto* drag = new QDrag(this);
    // The hot spot is given twice: inside the data for whoever receives the drop, and on the drag
    // itself so the pixmap sits correctly under the pointer.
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
    // Measured from the card's top, not the frame's, because the card moves down while the marker
    // is above it. A position of y 40 with the card at y 12 counts as 28 within the card's height.
    return taskDropPlacementFor(dragImagePosition(data, pos).y() - m_card->y(), m_card->height());
}

void TaskCardDropFrame::setHover(std::optional<TaskDropPlacement> placement) {
    // Hover events keep coming as the pointer moves. Stopping here when nothing changed avoids a
    // new layout and a restarted fade each time.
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
    // The marker is 8 high with a gap of 2 to the card on either side. For a card at top 12 and
    // height 60, bottom() is 71: "before" covers rows 2 to 9, "after" rows 74 to 81. Both need 10
    // pixels beyond the card, so the margin set in setHover() must not be smaller.
    const int y = *m_hover == TaskDropPlacement::before ? card.top() - 10 : card.bottom() + 3;
    paintInsertIndicator(painter, QRect(card.left() + 10, y, card.width() - 20, 8), Qt::Horizontal);
}

void TaskCardDropFrame::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    if (auto* surface = qobject_cast<TaskCardSurface*>(m_card); surface && !surface->hasControls()) {
        // The painted controls cannot take focus. Making the real ones now gives the next Tab
        // something to step into.
        surface->makeControls();
        // Shift+Tab from beyond the card comes to its last stop, as if its controls had been made.
        if (event->reason() == Qt::BacktabFocusReason) {
            surface->menuButton()->setFocus(Qt::BacktabFocusReason);
            return;
        }
    }
    if (!m_focusRing) {
        m_focusRing = new CardFocusRing(m_card);
    }
    // The ring shares its parent with the card, so it has to be raised to lie on top, and a child
    // added to a visible parent stays hidden until shown.
    m_focusRing->raise();
    m_focusRing->show();
}

void TaskCardDropFrame::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    // Focus can leave before a ring exists, as when focusInEvent() passes it straight to the menu
    // button.
    if (m_focusRing) {
        m_focusRing->hide();
    }
}

// ---- TaskFrameList -----------------------------------------------------------------------------

bool TaskFrameList::inUse(QWidget* frame) const { return static_cast<TaskCardDropFrame*>(frame)->isDragging(); }

// Controls are normally made when focus reaches the frame. Moving backwards, focus should land on
// the card's last control, so the controls have to exist beforehand.
void TaskFrameList::prepareForBacktab(QWidget* frame) {
    if (auto* surface = qobject_cast<TaskCardSurface*>(static_cast<TaskCardDropFrame*>(frame)->card())) {
        surface->makeControls();
    }
}

QList<TaskCardDropFrame*> TaskFrameList::frames() const {
    QList<TaskCardDropFrame*> list;
    for (QWidget* widget : widgets()) {
        // The cast is unchecked, so the list must hold nothing but drop frames. The order is that
        // of widgets().
        list << static_cast<TaskCardDropFrame*>(widget);
    }
    return list;
}

}  // namespace vantory
