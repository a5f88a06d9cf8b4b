/*
 * Shows the tasks of the given spaces in four columns, one for each mix of importance and urgency.
 * setSpaces filters and sorts the tasks into entries for each section, relayout then places the
 * sections by the heights they ask for, and placeWindows tells each section which part of its card
 * list is in view. Cards are windowed and reused, so their handlers read the entry a card holds at
 * that moment. Heights of cards come from QuadrantCardMeasure, one hidden card shared by the
 * sections. Clicks and drops change nothing here: they go out as BoardsPageActions signals.
 */
#include "features/boards/presentation/quadrant_view.h"

#include "shell/kit/drag_edge_scroll.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/windowing.h"
#include "workspace/workspace_controller.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "shell/kit/theme.h"
#include "features/boards/domain/task_rules.h"
#include "features/boards/presentation/board_lane.h"
#include "features/boards/presentation/task_card.h"
#include "features/boards/presentation/task_hover_preview.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QGraphicsOpacityEffect>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace vantory {

namespace {
// The coloured bar down the left edge of a quadrant card; the content starts after it.
constexpr int kAccentBarWidth = 4;
}  // namespace

// The order matters: the view pairs section i with look i, so this list is also the order of the
// columns from left to right. Built once, on the first call.
const std::array<QuadrantLook, 4>& quadrantLooks() {
    static const std::array<QuadrantLook, 4> looks = {{
        {QString::fromUtf16(kQuadrantImportantUrgent), QStringLiteral("重要且紧急"), themecolor::kPriorityHigh},
        {QString::fromUtf16(kQuadrantImportantNotUrgent), QStringLiteral("重要不紧急"), themecolor::kPriorityLow},
        {QString::fromUtf16(kQuadrantNotImportantUrgent), QStringLiteral("不重要但紧急"), themecolor::kPriorityMedium},
        {QString::fromUtf16(kQuadrantNotImportantNotUrgent), QStringLiteral("不重要不紧急"), themecolor::kQuadrantCalm},
    }};
    return looks;
}

// Open tasks come before completed ones. Within each group a lower quadrantOrder wins, and a task
// with an order comes before one without: orders 2, 5 and none sort in that sequence. Equal or
// absent orders fall through to the text comparison, and 0 means that nothing compared tells the
// two apart.
int compareQuadrantTaskEntries(const QuadrantTaskEntry& a, const QuadrantTaskEntry& b) {
    const bool doneA = isTaskCompleted(a.task);
    const bool doneB = isTaskCompleted(b.task);
    if (doneA != doneB) {
        return doneA ? 1 : -1;
    }
    const auto& orderA = a.task.quadrantOrder;
    const auto& orderB = b.task.quadrantOrder;
    if (orderA && orderB && *orderA != *orderB) {
        return *orderA < *orderB ? -1 : 1;
    }
    if (orderA.has_value() != orderB.has_value()) {
        return orderA ? -1 : 1;
    }
    // Due, title, space name and board name are compared in turn as plain case-sensitive text, and
    // the first difference decides. An empty text sorts before any other, so among unordered tasks
    // those without a due text come first.
    for (const auto& [x, y] : {std::pair{&a.task.due, &b.task.due}, std::pair{&a.task.title, &b.task.title},
                               std::pair{&a.spaceName, &b.spaceName}, std::pair{&a.boardName, &b.boardName}}) {
        const int c = QString::compare(*x, *y, Qt::CaseSensitive);
        if (c != 0) {
            return c < 0 ? -1 : 1;
        }
    }
    return 0;
}

// Walks every task of every given space and keeps those whose taskQuadrantId matches. Each entry
// carries its own copy of the task along with the ids and names of its space and board, so it can
// be used without the space list.
QList<QuadrantTaskEntry> quadrantEntriesForWorkspaces(const QList<TaskWorkspace>& spaces, const QString& quadrantId,
                                                      bool showCompleted) {
    QList<QuadrantTaskEntry> entries;
    for (const TaskWorkspace& space : spaces) {
        for (const TaskBoard& board : space.boards) {
            for (const TaskItem& task : board.tasks) {
                if (!showCompleted && isTaskCompleted(task)) {
                    continue;
                }
                if (taskQuadrantId(task) == quadrantId) {
                    entries << QuadrantTaskEntry{space.id, space.name, board.id, board.name, task};
                }
            }
        }
    }
    // The stable sort leaves entries that compare equal in their stored order of space, board and
    // task, so the cards do not swap places between two refreshes.
    std::stable_sort(entries.begin(), entries.end(), [](const QuadrantTaskEntry& a, const QuadrantTaskEntry& b) {
        return compareQuadrantTaskEntries(a, b) < 0;
    });
    return entries;
}

// The title and the priority are always there; the description, times, space and board are left
// out when blank. The parts are separated by an empty line.
QString quadrantTaskTooltipMessage(const QuadrantTaskEntry& entry, const std::optional<QString>& description) {
    QStringList parts{entry.task.title.trimmed()};
    if (description && !description->trimmed().isEmpty()) {
        parts << description->trimmed();
    }
    parts << QStringLiteral("优先级：") + taskPriorityLabel(entry.task.priority);
    const auto add = [&parts](const QString& prefix, const QString& value) {
        if (!value.trimmed().isEmpty()) {
            parts << prefix + value.trimmed();
        }
    };
    add(QStringLiteral("创建时间："), entry.task.createdAt);
    add(QStringLiteral("截止时间："), entry.task.due);
    add(QStringLiteral("所属空间："), entry.spaceName);
    add(QStringLiteral("所属看板："), entry.boardName);
    return parts.join(QStringLiteral("\n\n"));
}

// ---- QuadrantDropArea --------------------------------------------------------------------------

QuadrantDropArea::QuadrantDropArea(QWidget* parent)
    : TaskListDropArea({.idleFill = themecolor::kQuadrantDropAreaFill,
                        .idleBorder = themecolor::kQuadrantDropAreaBorder,
                        .emptyIdleText = QStringLiteral("拖到这里放入当前象限"),
                        .emptyHoverText = QStringLiteral("松开即可移入此象限"),
                        .filledHoverText = QStringLiteral("放到末尾"),
                        .emptyHeight = 52,
                        .filledHoverHeight = 32,
                        .filledIdleHeight = 18},
                       parent) {
    setObjectName(QStringLiteral("quadrantDropArea"));
}

// ---- QuadrantTaskCard --------------------------------------------------------------------------

QuadrantTaskCard::QuadrantTaskCard(BoardsPageActions& actions, QWidget* parent)
    : QWidget(parent), m_actions(actions) {
    setObjectName(QStringLiteral("quadrantTaskCard"));
    auto* row = new QHBoxLayout(this);
    row->setSpacing(themespacing::kCardItemGap);
    m_check = new QCheckBox(this);
    m_check->setObjectName(QStringLiteral("taskCompletedCheck"));
    m_title = new ClampedTextLabel(2, this);
    m_title->setObjectName(QStringLiteral("taskTitle"));
    m_menuButton = makeCardMenuButton(QStringLiteral("任务操作"), [this] { return menu(); }, this);
    row->addWidget(m_check, 0, Qt::AlignTop);
    row->addWidget(m_title, 1);
    row->addWidget(m_menuButton, 0, Qt::AlignTop);
    // `clicked` is emitted when the user operates the box but, unlike `toggled`, not by
    // setChecked, so filling a card never reports a completion change.
    connect(m_check, &QCheckBox::clicked, this, [this](bool checked) {
        emit m_actions.taskCompletionChanged(m_entry.spaceId, m_entry.boardId, m_entry.task, checked);
    });
    m_preview = new PassiveHoverPreview(this, QString());
}

// The menu is built on first use and then kept, so cards whose menu is never opened do not pay for
// one. The method is const for its callers, hence the cast to get a parent and a target for the
// actions.
QMenu* QuadrantTaskCard::menu() const {
    if (!m_menu) {
        auto* self = const_cast<QuadrantTaskCard*>(this);
        m_menu = new QMenu(self);
        addTaskMenuActions(m_menu, [self](TaskMenuAction action) {
            // Read when an action is chosen, not when the menu is built: the same menu serves
            // every entry this card is given over time.
            const QuadrantTaskEntry& e = self->m_entry;
            switch (action) {
            case TaskMenuAction::schedule: emit self->m_actions.taskScheduleRequested(e.spaceId, e.boardId, e.task); break;
            case TaskMenuAction::edit: emit self->m_actions.taskEditRequested(e.spaceId, e.boardId, e.task); break;
            case TaskMenuAction::delete_: emit self->m_actions.taskDeletionRequested(e.spaceId, e.boardId, e.task); break;
            }
        });
        // The menu takes the pointer: no bubble over or after it.
        QObject::connect(m_menu, &QMenu::aboutToShow, self, [self] { self->m_preview->hideOverlay(); });
    }
    return m_menu;
}

void QuadrantTaskCard::setEntry(const QuadrantTaskEntry& entry, bool compact, bool dense) {
    // Refilling with the same entry and sizes costs nothing, so callers may do it freely.
    // m_hasEntry makes the first call go through even if the entry equals a default one.
    if (m_hasEntry && entry == m_entry && compact == m_compact && dense == m_dense) {
        return;
    }
    m_hasEntry = true;
    m_compact = compact;
    m_dense = dense;
    m_entry = entry;
    const bool completed = isTaskCompleted(entry.task);
    {
        // The box is only being brought in line with the task, so its signals are held back for
        // this one call.
        const QSignalBlocker blocker(m_check);
        m_check->setChecked(completed);
    }
    QFont font = themeFont(TextStyle::bodyMedium);
    font.setPixelSize(compact ? 13 : 14);
    font.setWeight(QFont::Bold);
    font.setStrikeOut(completed);
    if (font != m_title->font()) {
        m_title->setFont(font);
    }
    // Dense cards may take four lines instead of two. QuadrantCardMeasure reads this limit back
    // from its own card, so its heights follow a change made here.
    m_title->setMaxLines(dense ? 4 : 2);
    m_title->setText(entry.task.title);
    m_title->setTextColor(QColor::fromRgba(completed ? themecolor::kTaskTitleDone : themecolor::kTaskTitle));
    const int margin = compact ? 6 : 8;
    layout()->setContentsMargins(margin, margin, margin, margin);
    // The bubble holds finished text, so it has to be rebuilt whenever the entry changes.
    m_preview->setText(quadrantTaskTooltipMessage(entry, boardTaskDescriptionText(entry.task)));
    update();
}

// Makes the card translucent during a drag and restores it afterwards. The widget owns its
// graphics effect, and setting another one or nullptr deletes the old, so no pointer is kept here.
void QuadrantTaskCard::setFaded(bool faded) {
    if (faded) {
        m_preview->hideOverlay();  // the card is being dragged
        auto* effect = new QGraphicsOpacityEffect(this);
        effect->setOpacity(0.35);
        setGraphicsEffect(effect);
    } else {
        setGraphicsEffect(nullptr);
    }
}

void QuadrantTaskCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(QColor::fromRgba(themecolor::kQuadrantCardFill));
    painter.setPen(QPen(QColor::fromRgba(themecolor::kQuadrantCardBorder), 1));
    // The half-pixel inset centres the one-pixel border on the pixel grid and keeps it wholly
    // inside the widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
}

// ---- QuadrantCardMeasure ----------------------------------------------------------------------

QuadrantCardMeasure::QuadrantCardMeasure(BoardsPageActions& actions, QWidget* host)
    : m_probe(new QuadrantTaskCard(actions, host)) {
    m_probe->setObjectName(QStringLiteral("quadrantTaskCardProbe"));
    // The probe exists to be laid out and measured, and must never appear among the real cards of
    // its parent.
    m_probe->setAttribute(Qt::WA_DontShowOnScreen);
    m_probe->hide();
}

// The host also owns the probe as its child. If the host went first, the QPointer is already null
// and deleting it does nothing.
QuadrantCardMeasure::~QuadrantCardMeasure() { delete m_probe.data(); }

void QuadrantCardMeasure::calibrate(int width, bool compact, bool dense) {
    m_width = width;
    m_compact = compact;
    m_dense = dense;
    QuadrantTaskEntry entry;
    entry.task.id = QStringLiteral("probe");
    entry.task.title = QStringLiteral("x");
    // When only the width has changed, setEntry returns early and the layout below does the rest.
    m_probe->setEntry(entry, compact, dense);
    m_probe->ensurePolished();
    QLayout* row = m_probe->layout();
    row->activate();
    // Placed by hand: a hidden widget's resize does not lay it out again.
    const QRect area(0, 0, width, row->totalHeightForWidth(width));
    m_probe->resize(area.size());
    row->setGeometry(area);
    ClampedTextLabel* title = m_probe->titleLabel();
    m_titleWidth = title->width();
    m_maxLines = title->maxLines();
    const QMargins margins = row->contentsMargins();
    m_verticalMargins = margins.top() + margins.bottom();
    // The row is at least as tall as its check box and its menu button, however short the title
    // is.
    m_rowMinimum = std::max(m_probe->checkBox()->sizeHint().height(), m_probe->menuButton()->height());
    m_titleFont = title->font();
    // The cached text widths belong to one font and must be dropped whenever it may have changed.
    m_titleWidths.reset(m_titleFont);
    const QFontMetrics metrics(m_titleFont);
    m_lineSpacing = metrics.lineSpacing();
    m_em = metrics.horizontalAdvance(QChar(0x4E2D));  // a CJK ideograph is one em wide
}

// Works out a card's height without building the card; only a new width or variant costs a layout.
// For example, with margins of 6 + 6, a least row height of 24 and a line spacing of 18, a
// one-line title gives 12 + 24 = 36 and a two-line title gives 12 + 36 = 48.
int QuadrantCardMeasure::heightFor(const QuadrantTaskEntry& entry, int width, bool compact, bool dense) {
    // Without the probe there is nothing to measure with, and the height is given as 0.
    if (!m_probe) {
        return 0;
    }
    if (width != m_width || compact != m_compact || dense != m_dense) {
        calibrate(width, compact, dense);
    }
    const int lines = clampedTextLineCount(entry.task.title, m_titleFont, m_em, m_titleWidth, m_maxLines, &m_titleWidths);
    return m_verticalMargins + std::max(m_rowMinimum, lines * m_lineSpacing);
}

// ---- QuadrantSectionCard -----------------------------------------------------------------------

// A section's task cards, windowed: the section's entries, and their measured heights.
class QuadrantCardList final : public TaskFrameList {
public:
    QuadrantCardList(QuadrantSectionCard& section, QWidget* box) : TaskFrameList(box, 4), m_section(section) {}

protected:
    QWidget* make(QWidget* box) override { return m_section.makeCardFrame(box); }
    // The cast holds because make() creates every widget of this list through makeCardFrame.
    void fill(QWidget* widget, int i) override { m_section.fillCardFrame(static_cast<TaskCardDropFrame*>(widget), i); }
    // Index i refers to the section's m_entries, so the ids given to sync must have the same order
    // and length as that list.
    int estimate(int i, int width) const override {
        return m_section.m_measure->heightFor(m_section.m_entries[i], width, m_section.m_compact, m_section.m_dense);
    }

private:
    QuadrantSectionCard& m_section;
};

QuadrantSectionCard::QuadrantSectionCard(const QuadrantLook& look, BoardsPageActions& actions,
                                         DesktopShellState* shellState, QWidget* parent)
    : QWidget(parent), m_look(look), m_actions(actions), m_shellState(shellState) {
    setObjectName(QStringLiteral("quadrantSection-") + look.id);
    // The column holds the header, the card box and the drop area from top to bottom; the stretch
    // at the end keeps them at the top when the section is taller than its content.
    m_column = new QVBoxLayout(this);
    m_column->setSpacing(themespacing::kControlGap);
    m_header = new QGridLayout;
    m_header->setHorizontalSpacing(themespacing::kCardItemGap);
    m_header->setVerticalSpacing(themespacing::kLabelGap);
    m_header->setColumnStretch(0, 1);
    // Narrow columns elide the title; the add button and the count keep their size.
    auto* title = new ElidedLabel(look.title, this);
    title->setObjectName(QStringLiteral("quadrantTitle"));
    title->setTextColor(QColor(themecolor::kText));
    // An ignored horizontal size hint lets the title shrink below its text width, where a normal
    // label would force the column wider.
    title->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_title = title;
    m_addButton = new QToolButton(this);
    m_addButton->setObjectName(QStringLiteral("quadrantAddTaskButton"));
    m_addButton->setToolTip(QStringLiteral("添加任务"));
    m_addButton->setIcon(materialIcon(QStringLiteral("add"), QColor(look.accent)));
    m_addButton->setAutoRaise(true);
    connect(m_addButton, &QToolButton::clicked, this, [this] {
        emit m_actions.taskCreationInQuadrantRequested(m_look.id);
    });
    m_pill = new BoardStatusPill(QStringLiteral("0 项待办"), QColor(look.accent), this);
    m_pill->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_addButton->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_header->addWidget(title, 0, 0);
    m_header->addWidget(m_addButton, 0, 1);
    m_header->addWidget(m_pill, 0, 2);
    m_column->addLayout(m_header);
    m_cardBox = new WindowedColumnBox(this);
    m_cardList = std::make_unique<QuadrantCardList>(*this, m_cardBox);
    m_column->addWidget(m_cardBox);
    m_dropArea = new QuadrantDropArea(this);
    // The list's size is read at the time of the drop, and as an index it stands for the place
    // after the last task.
    connect(m_dropArea, &TaskListDropArea::dropped, this,
            [this](const DraggedTask& task) { dropAt(task, static_cast<int>(m_entries.size())); });
    m_column->addWidget(m_dropArea);
    m_column->addStretch(1);
}

// Takes over a new list and restyles the section for its width. The header is settled first, and
// then the card list is synced by task id.
void QuadrantSectionCard::setEntries(const QList<QuadrantTaskEntry>& entries, bool compact, bool dense) {
    m_entries = entries;
    m_compact = compact;
    m_dense = dense;
    QFont titleFont = themeFont(TextStyle::titleMedium);
    if (compact) {
        titleFont.setPixelSize(15);
    }
    titleFont.setWeight(QFont::Bold);
    m_title->setFont(titleFont);
    m_addButton->setFixedSize(compact ? 24 : 30, compact ? 24 : 30);
    m_addButton->setIconSize(compact ? QSize(16, 16) : QSize(20, 20));
    // The count covers every entry in the section, including completed ones when those are shown.
    m_pill->setPill(QStringLiteral("%1 项待办").arg(entries.size()), QColor(m_look.accent));
    placeCountPill();
    const int margin = compact ? 10 : 14;
    // The left margin grows by the accent bar's width, so the content stays clear of the bar: 10 +
    // 4 when compact, 14 + 4 otherwise.
    m_column->setContentsMargins(margin + kAccentBarWidth, margin, margin, margin);

    QStringList ids;
    for (const QuadrantTaskEntry& entry : entries) {
        ids << entry.task.id;
    }
    // m_entries, m_compact and m_dense must be set by now, as the list fills and measures its
    // cards from them. The flag says whether a measure is set, which the height estimates depend
    // on.
    m_cardList->sync(ids, m_measure != nullptr);
    m_cardBox->setVisible(!entries.isEmpty());
    // The drop area stays visible even when the card box is hidden, so an empty quadrant can still
    // receive a task.
    m_dropArea->setListEmpty(entries.isEmpty());
}

// Builds an empty frame and card and wires them up once; fillCardFrame gives them an entry, and
// may do so again for another task.
TaskCardDropFrame* QuadrantSectionCard::makeCardFrame(QWidget* box) {
    auto* card = new QuadrantTaskCard(m_actions);
    auto* frame = new TaskCardDropFrame(card, m_shellState, box);
    frame->setDragImage(220, 0.96);
    // Frames are reused as tasks move: every report reads the card's entry when it is sent.
    connect(frame, &TaskCardDropFrame::draggingChanged, card, &QuadrantTaskCard::setFaded);
    connect(frame, &TaskCardDropFrame::tapped, this, [this, card] {
        const QuadrantTaskEntry& entry = card->entry();
        emit m_actions.taskOpenInLanesRequested(entry.spaceId, entry.boardId, entry.task.id);
    });
    connect(frame, &TaskCardDropFrame::dropped, this,
            [this, card](const DraggedTask& task, TaskDropPlacement placement) {
                // The card's position is looked up by task id at the time of the drop, because the
                // frame may have moved since it was built. In a list A, B, C a drop before B gives
                // index 1, and a drop after B gives 2.
                int position = 0;
                while (position < m_entries.size() && m_entries[position].task.id != card->entry().task.id) {
                    ++position;
                }
                dropAt(task, placement == TaskDropPlacement::before ? position : position + 1);
            });
    return frame;
}

// Card and drag payload are filled together, so that a drag always carries the ids of the task on
// show. sourceIndex is the place in this section's list, not on the board.
void QuadrantSectionCard::fillCardFrame(TaskCardDropFrame* frame, int i) {
    const QuadrantTaskEntry& entry = m_entries[i];
    static_cast<QuadrantTaskCard*>(frame->card())->setEntry(entry, m_compact, m_dense);
    frame->setPayload({.sourceSpaceId = entry.spaceId,
                       .sourceBoardId = entry.boardId,
                       .taskId = entry.task.id,
                       .sourceIndex = i});
}

// Defined here, where QuadrantCardList is a complete type, which std::unique_ptr needs in order to
// delete it.
QuadrantSectionCard::~QuadrantSectionCard() = default;

void QuadrantSectionCard::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // Whether the count fits beside the title depends on the width, so it is decided anew on every
    // resize.
    placeCountPill();
}

void QuadrantSectionCard::placeCountPill() {
    // The count goes under the title when the three do not fit in a row; the title elides only
    // when it does not fit even then.
    const QMargins margins = m_column->contentsMargins();
    const int spacing = m_header->horizontalSpacing();
    // The width one row needs: both margins, the whole unelided title, the button, the pill and
    // the two gaps between them.
    const int needed = margins.left() + margins.right() + m_title->fontMetrics().horizontalAdvance(m_title->text()) +
                       spacing + m_addButton->width() + spacing + m_pill->sizeHint().width();
    const bool below = width() < needed;
    int row = 0, column = 0, rowSpan = 0, columnSpan = 0;
    // The header itself remembers where the pill is. When it is already in the right row nothing
    // is touched, which spares a layout pass and keeps a resize from setting off further ones.
    m_header->getItemPosition(m_header->indexOf(m_pill), &row, &column, &rowSpan, &columnSpan);
    if (below == (row == 1)) {
        return;
    }
    m_header->removeWidget(m_pill);
    if (below) {
        // The pill spans the title and button columns, so its width does not push the button
        // aside.
        m_header->addWidget(m_pill, 1, 0, 1, 2, Qt::AlignLeft);
    } else {
        m_header->addWidget(m_pill, 0, 2);
    }
}

QList<TaskCardDropFrame*> QuadrantSectionCard::taskFrames() const { return m_cardList->frames(); }

void QuadrantSectionCard::setTaskWindow(const QRect& window, int width) { m_cardList->setWindow(window, width); }

// Where the card box starts and how wide it is when the section has the given width. The height is
// left at 0 because the caller uses only the corner and the width.
QRect QuadrantSectionCard::cardListPlace(int width) const {
    const QMargins margins = m_column->contentsMargins();
    return {margins.left(), stackedItemTop(m_column, m_cardBox, width), width - margins.left() - margins.right(), 0};
}

bool QuadrantSectionCard::buildTasksAhead(const QDeadlineTimer& deadline) { return m_cardList->buildAhead(deadline); }

// Null when the list has no frame for the task, so callers have to check.
QuadrantTaskCard* QuadrantSectionCard::taskCard(const QString& taskId) const {
    TaskCardDropFrame* frame = m_cardList->frame(taskId);
    return frame ? static_cast<QuadrantTaskCard*>(frame->card()) : nullptr;
}

void QuadrantSectionCard::dropAt(const DraggedTask& task, int targetIndex) {
    // The operation places the drop among the task's own space's tasks using this section's
    // list as landmarks, so it lands where it was dropped even with all spaces shown.
    QStringList sectionTaskIds;
    // The ids go out in the order shown, which is the order targetIndex counts in.
    for (const QuadrantTaskEntry& entry : std::as_const(m_entries)) {
        sectionTaskIds << entry.task.id;
    }
    emit m_actions.taskDroppedInQuadrant(task, sectionTaskIds, targetIndex, m_look.id);
}

void QuadrantSectionCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    painter.setBrush(QColor(themecolor::kCard));
    painter.setPen(QPen(QColor(themecolor::kCardBorder), 1));
    painter.drawRoundedRect(box, themeradius::kCard, themeradius::kCard);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(m_look.accent));
    // The whole rounded box is painted again in the accent colour but clipped to the leftmost
    // pixels, so the bar follows the card's rounded corners.
    painter.setClipRect(QRectF(0, 0, kAccentBarWidth, height()));
    painter.drawRoundedRect(box, themeradius::kCard, themeradius::kCard);
}

// ---- BoardsQuadrantView ------------------------------------------------------------------------

BoardsQuadrantView::BoardsQuadrantView(BoardsPageActions& actions, DesktopShellState* shellState, QWidget* parent)
    : WindowedScrollArea(parent) {
    setObjectName(QStringLiteral("boardsQuadrantView"));
    setFrameShape(QFrame::NoFrame);
    // The row's size is set by relayout, so the scroll area must not stretch the row to the
    // viewport.
    setWidgetResizable(false);
    // The bar follows the sections' heights as relayout works them out, not the toolkit's guess.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setAutoFillBackground(false);
    // The page's own background shows through the scrolled row (the page's style sheet).
    m_row = new QWidget;
    m_row->setObjectName(QStringLiteral("boardsScrollRow"));
    m_row->setAutoFillBackground(false);
    // The probe becomes a child of the row, and so takes on the same inherited font and style as
    // the real cards.
    m_measure = std::make_unique<QuadrantCardMeasure>(actions, m_row);
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        m_sections[i] = new QuadrantSectionCard(quadrantLooks()[i], actions, shellState, m_row);
        // Every section borrows the one measure; the view keeps the ownership.
        m_sections[i]->setMeasure(m_measure.get());
    }
    // The row has no layout of its own, so a section whose size hint changes makes Qt send the row
    // a LayoutRequest. The filter catches it and runs relayout.
    m_row->installEventFilter(this);
    setWidget(m_row);
    new DragEdgeScroller(this);
}

// Works through the sections in order and stops at the first one that reports it is not finished;
// true means that all four are done.
bool BoardsQuadrantView::buildAhead(const QDeadlineTimer& deadline) {
    for (QuadrantSectionCard* section : m_sections) {
        if (!section->buildTasksAhead(deadline)) {
            return false;
        }
    }
    return true;
}

BoardsQuadrantView::~BoardsQuadrantView() = default;

void BoardsQuadrantView::placeWindows(const QRect& view) {
    // Each section's place is the one relayout gave it; its card box's, the one its parts leave.
    const QPoint scroll(horizontalScrollBar()->value(), verticalScrollBar()->value());
    for (QuadrantSectionCard* section : m_sections) {
        const QRect list = section->cardListPlace(section->width());
        // The view is translated into the card box's own coordinates: scrolled down by 300, with
        // the box 50 below the top of the row, the visible part starts at 250 inside the box.
        section->setTaskWindow(viewFrom(view, scroll, section->pos() + list.topLeft()), list.width());
    }
}

QuadrantSectionCard* BoardsQuadrantView::section(const QString& quadrantId) const {
    for (QuadrantSectionCard* section : m_sections) {
        if (section->quadrantId() == quadrantId) {
            return section;
        }
    }
    return nullptr;
}

double BoardsQuadrantView::columnWidth() const { return quadrantColumnWidth(viewport()->width()); }

// The order counts: the sections need their entries before relayout can ask for their heights, and
// the windows need the places that relayout gives.
void BoardsQuadrantView::setSpaces(const QList<TaskWorkspace>& spaces, bool showCompleted) {
    m_spaces = spaces;
    m_showCompleted = showCompleted;
    fillSections();
    relayout();
    updateWindows();
}

void BoardsQuadrantView::fillSections() {
    // Remembered so that resizeEvent can tell when the width has moved the view into another
    // variant.
    m_lastCompact = isCompact();
    m_lastDense = isDense();
    for (QuadrantSectionCard* section : m_sections) {
        section->setEntries(quadrantEntriesForWorkspaces(m_spaces, section->quadrantId(), m_showCompleted),
                            m_lastCompact, m_lastDense);
    }
}

bool BoardsQuadrantView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_row && event->type() == QEvent::LayoutRequest) {
        relayout();  // a section asked for another height
    }
    return WindowedScrollArea::eventFilter(watched, event);
}

void BoardsQuadrantView::resizeEvent(QResizeEvent* event) {
    // The entries are filtered and sorted again only when the compact or dense variant changes,
    // not for every pixel of a resize, and before the base class handles the new size.
    if (isCompact() != m_lastCompact || isDense() != m_lastDense) {
        fillSections();
    }
    WindowedScrollArea::resizeEvent(event);
}

namespace {

// The sections' places across a row of `width`: four columns 4 apart, the last to the edge.
std::array<std::pair<int, int>, 4> quadrantColumns(int width) {
    // Both edges are rounded from the exact column width, so the rounding does not add up across
    // the row. A width of 1001 gives columns of 247.25: they start at 0, 251, 503 and 754 and are
    // 247, 248, 247 and 247 wide, with gaps of exactly 4.
    const double column = quadrantColumnWidth(width);
    std::array<std::pair<int, int>, 4> columns{};
    for (std::size_t i = 0; i < columns.size(); ++i) {
        const int left = static_cast<int>(std::round(i * (column + 4)));
        const int right = i + 1 == columns.size() ? width : static_cast<int>(std::round((i + 1) * (column + 4) - 4));
        // In a very narrow row the right edge can fall left of the left one; the width is then 0,
        // not negative.
        columns[i] = {left, std::max(0, right - left)};
    }
    return columns;
}

}  // namespace

// 12 is the three gaps of 4 between the four columns: a view 1000 wide gives 247 each, and one of
// 12 or less gives 0.
double quadrantColumnWidth(int viewWidth) { return std::max((viewWidth - 12) / 4.0, 0.0); }

void BoardsQuadrantView::relayout() {
    // Measured without the vertical bar first; sections taller than the view take its width off.
    const QSize whole = wholeView();
    // The height of the tallest section at a given row width. Narrower columns wrap titles into
    // more lines, so heights have to be asked for at the width that will be used.
    const auto tallestAt = [this](int width) {
        int tallest = 0;
        for (std::size_t i = 0; i < m_sections.size(); ++i) {
            const int w = quadrantColumns(width)[i].second;
            QuadrantSectionCard* section = m_sections[i];
            tallest = std::max(tallest, section->hasHeightForWidth() ? section->heightForWidth(w)
                                                                     : section->sizeHint().height());
        }
        return tallest;
    };
    // The bar is decided once, at the full width. With a bar 12 wide in a view of 1000, the
    // columns are then laid out in 988, and the heights are asked for again below at those
    // narrower widths.
    const bool bar = tallestAt(whole.width()) > whole.height();
    const int width = bar ? std::max(0, whole.width() - verticalBarWidth()) : whole.width();
    showScrollBars({.horizontal = false, .vertical = bar});
    const std::array<std::pair<int, int>, 4> columns = quadrantColumns(width);
    int tallest = 0;
    for (std::size_t i = 0; i < m_sections.size(); ++i) {
        QuadrantSectionCard* section = m_sections[i];
        const auto [left, w] = columns[i];
        const int h = section->hasHeightForWidth() ? section->heightForWidth(w) : section->sizeHint().height();
        // Each section gets its own height rather than the tallest one, so a short quadrant ends
        // below its content.
        section->setGeometry(left, 0, w, h);
        tallest = std::max(tallest, h);
    }
    // The row is as tall as its tallest section, which sets how far the view can scroll. The
    // places have changed, so the windows of cards are scheduled to follow.
    m_row->resize(width, tallest);
    scheduleWindows();
}

}  // namespace vantory
