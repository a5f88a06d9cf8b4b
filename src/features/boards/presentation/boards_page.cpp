/*
 * Shows one workspace's boards in a stack that holds an empty-space card, the lanes and, once
 * needed, the quadrant view, under a header with title and toolbar. Data comes in through refresh,
 * which copies the current space into m_currentSpace and writes texts, button states and view
 * contents from it and from the BoardsModule settings. Gestures go the other way: the views get
 * m_actions, whose signals buildActions connects to prompts, to the workspace controller or to
 * those settings. Click handlers read m_currentSpace when they run, so they act on the space of
 * the last refresh. The free functions at the top turn stored records into what is shown and
 * change nothing.
 */
#include "features/boards/presentation/boards_page.h"

#include "shell/kit/tone_button.h"
#include "shell/kit/shared_cards.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/boards_prompts.h"
#include "features/boards/presentation/quadrant_view.h"
#include "features/boards/actions/workspace_controller_boards.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace vantory {

// Returns a copy, so the page can keep it in m_currentSpace after the state has moved on.
TaskWorkspace currentBoardsWorkspace(const WorkspaceState& state) {
    for (const TaskWorkspace& space : state.workspaces) {
        if (space.id == state.activeWorkspaceId) {
            return space;
        }
    }
    // first() needs a non-empty list, so a state without workspaces gives a default TaskWorkspace
    // instead.
    return state.workspaces.isEmpty() ? TaskWorkspace{} : state.workspaces.first();
}

// The two stock texts, one per language, count as no description, so the header hides its label
// for them. The match is exact once the ends are trimmed: " Local task workspace " gives nullopt,
// while "local task workspace" is returned and shown.
std::optional<QString> visibleWorkspaceDescription(const TaskWorkspace& space) {
    const QString text = space.description.trimmed();
    if (text.isEmpty() || text == QStringLiteral("Local task workspace") || text == QStringLiteral("本地任务工作区")) {
        return std::nullopt;
    }
    return text;
}

// Works as visibleWorkspaceDescription does, with the stock texts of a board. A nullopt travels on
// to the card's data as a missing focusText, so the card can tell "none" from a text.
std::optional<QString> visibleBoardFocus(const TaskBoard& board) {
    const QString text = board.focus.trimmed();
    if (text.isEmpty() || text == QStringLiteral("Local board") || text == QStringLiteral("本地看板")) {
        return std::nullopt;
    }
    return text;
}

// The count takes in completed tasks even while they are hidden, since it is the size of the whole
// list. Three tasks with team "Design" give "Design / 3 个任务"; with team " LOCAL " or a blank one
// they give "3 个任务", because the team is trimmed and compared in lower case.
QString boardMetaLine(const TaskBoard& board) {
    const QString count = QStringLiteral("%1 个任务").arg(board.tasks.size());
    const QString team = board.team.trimmed();
    if (team.isEmpty() || team.toLower() == QStringLiteral("local")) {
        return count;
    }
    return team + QStringLiteral(" / ") + count;
}

// With boards A, B, C and stored lanes [B, X], [], [A], the result is [B], [A], [C]: X is unknown,
// the empty lane is dropped and C, which no lane names, gets its own at the end.
QList<QList<TaskBoard>> resolveBoardColumns(const TaskWorkspace& space) {
    // The pointers lead into space.boards, which stays unchanged during the call. The lanes
    // receive copies, so the result does not depend on the space afterwards.
    QHash<QString, const TaskBoard*> byId;
    for (const TaskBoard& board : space.boards) {
        byId.insert(board.id, &board);
    }
    QSet<QString> placed;
    QList<QList<TaskBoard>> lanes;
    for (const QStringList& lane : space.boardColumns) {
        QList<TaskBoard> boards;
        for (const QString& id : lane) {
            // value() gives a null pointer for an id that is not in the hash, which is how ids of
            // boards no longer in the space are skipped.
            if (const TaskBoard* board = byId.value(id)) {
                boards << *board;
                placed.insert(id);
            }
        }
        // Dropping a lane moves the later ones up, so a lane's index in the result can be lower
        // than its index in boardColumns.
        if (!boards.isEmpty()) {
            lanes << boards;
        }
    }
    // Keeps a board from vanishing from the page when the stored lanes do not mention it. These
    // lanes follow the order of space.boards.
    for (const TaskBoard& board : space.boards) {
        if (!placed.contains(board.id)) {
            lanes << QList<TaskBoard>{board};
        }
    }
    return lanes;
}

namespace {

// The object name is also the selector by which boardsPageStyleSheet finds the button, so a name
// changed here must be changed there too. The fixed size policy keeps the button at its size hint
// when the header has room to spare.
QPushButton* makeToolbarButton(const QString& objectName, QWidget* parent) {
    auto* button = new QPushButton(parent);
    button->setObjectName(objectName);
    button->setCursor(Qt::PointingHandCursor);
    button->setIconSize(QSize(18, 18));
    button->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    return button;
}

// The page's one style sheet: toolbar segments and buttons, card menu buttons (tinted by their
// "tinted" property), the scrolled rows and the divider, by object name.
QString boardsPageStyleSheet() {
    // name() writes "#RRGGBB", so an alpha value in a theme colour does not reach the style sheet.
    const auto hex = [](QRgb rgb) { return QColor::fromRgba(rgb).name(); };
    // The places %1 to %9 are filled in the order of the arguments below, and several are used
    // more than once: %4 is the fill of a checked segment and of a tinted menu button. A new
    // colour must keep that numbering.
    return QStringLiteral(
               "QPushButton#boardsViewModeLanes, QPushButton#boardsViewModeQuadrant { padding: 6px 14px; "
               "border: 1px solid %1; background: %2; color: %3; }"
               "QPushButton#boardsViewModeLanes { border-top-left-radius: 10px; border-bottom-left-radius: 10px; }"
               "QPushButton#boardsViewModeQuadrant { border-top-right-radius: 10px; border-bottom-right-radius: 10px; }"
               "QPushButton#boardsViewModeLanes:checked, QPushButton#boardsViewModeQuadrant:checked { "
               "background: %4; color: %5; border-color: %6; font-weight: bold; }"
               "QPushButton#boardsShowCompletedButton, QPushButton#boardsAllSpacesButton { padding: 6px 12px; "
               "border: 1px solid %1; border-radius: 10px; background: %2; color: %3; }"
               "QToolButton#cardMenuButton { background: %7; border: none; border-radius: 8px; }"
               "QToolButton#cardMenuButton[tinted=\"true\"] { background: %4; }"
               "QWidget#boardsDivider { background: %8; }"
               "QLabel#boardsEmptyText, QLabel#boardFocus, QLabel#boardHiddenCount { color: %9; }"
               "QScrollArea#boardsLanesView, QScrollArea#boardsQuadrantView, QWidget#boardsScrollRow, "
               "QScrollArea#boardsLanesView > QWidget, QScrollArea#boardsQuadrantView > QWidget "
               "{ background: transparent; }")
        .arg(hex(themecolor::kFieldBorder), hex(themecolor::kCard), hex(themecolor::kText),
             hex(themecolor::kSelectedControlFill), hex(themecolor::kSelectedControlText), hex(themecolor::kAccent),
             hex(themecolor::kControlFill), hex(themecolor::kDivider), hex(themecolor::kMutedText));
}

}  // namespace

// Builds the widgets once and leaves whatever depends on the state to refresh. Until the first
// refresh, m_currentSpace is a default value and the toggle buttons have no text.
BoardsPage::BoardsPage(DesktopShellState& shellState, QWidget* parent) : QWidget(parent), m_shellState(shellState) {
    setObjectName(QStringLiteral("boardsPage"));
    setStyleSheet(boardsPageStyleSheet());
    buildActions();

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kCardPadding, themespacing::kPaneEdge, themespacing::kCardPadding, themespacing::kSectionGap);
    column->setSpacing(themespacing::kBlockGap);

    // The toolbar goes under the title when both do not fit side by side.
    auto* header = new QBoxLayout(QBoxLayout::LeftToRight);
    header->setSpacing(themespacing::kSectionGap);
    // Kept because placeToolbar reads its spacing and turns its direction.
    m_header = header;
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(themespacing::kBlockGap);
    m_title = new ElidedLabel;
    m_title->setObjectName(QStringLiteral("boardsSpaceTitle"));
    QFont titleFont = themeFont(FontRole::pageTitle);
    m_title->setFont(titleFont);
    m_title->setTextColor(QColor(themecolor::kText));
    m_description = new ElidedLabel;
    m_description->setObjectName(QStringLiteral("boardsSpaceDescription"));
    m_description->setFont(themeFont(FontRole::body));
    m_description->setTextColor(QColor(themecolor::kMutedText));
    // The title may shrink but does not grow past its own text. The description's size hint is
    // ignored, so a long one takes just the width left over and cannot push the toolbar away.
    m_title->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Fixed);
    m_description->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    titleRow->addWidget(m_title);
    titleRow->addWidget(m_description, 1);
    titleRow->addStretch(0);  // takes the row's rest while there is no description
    header->addLayout(titleRow, 1);

    auto* toolbar = new QHBoxLayout;
    toolbar->setSpacing(themespacing::kControlGap);
    m_toolbar = toolbar;
    auto* segments = new QHBoxLayout;
    // No gap, so the two segments read as one control; the style sheet rounds just their outer
    // corners.
    segments->setSpacing(0);
    m_lanesMode = makeToolbarButton(QStringLiteral("boardsViewModeLanes"), this);
    m_lanesMode->setText(QStringLiteral("看板"));
    m_quadrantMode = makeToolbarButton(QStringLiteral("boardsViewModeQuadrant"), this);
    m_quadrantMode->setText(QStringLiteral("四象限"));
    for (QPushButton* segment : {m_lanesMode, m_quadrantMode}) {
        segment->setCheckable(true);
        segments->addWidget(segment);
    }
    // Being exclusive, the group unchecks one segment when the other is checked. That is why the
    // rest of the code calls setChecked(true) on one of them and leaves the other alone.
    auto* group = new QButtonGroup(this);
    group->setExclusive(true);
    group->addButton(m_lanesMode);
    group->addButton(m_quadrantMode);
    // Connected to clicked, which setChecked does not emit, so refresh can check a segment without
    // starting another mode change.
    connect(m_lanesMode, &QPushButton::clicked, this, [this] { changeViewMode(BoardsPageViewMode::boards); });
    connect(m_quadrantMode, &QPushButton::clicked, this, [this] { changeViewMode(BoardsPageViewMode::quadrant); });
    toolbar->addLayout(segments);

    m_showCompleted = makeToolbarButton(QStringLiteral("boardsShowCompletedButton"), this);
    // The setting is read at the moment of the click and flipped in the module. The button keeps
    // no state of its own; its text and icon follow in refresh.
    connect(m_showCompleted, &QPushButton::clicked, this,
            [this] { BoardsModule::of(m_shellState).setShowCompletedTasks(!BoardsModule::of(m_shellState).showCompletedTasks()); });
    m_allSpaces = makeToolbarButton(QStringLiteral("boardsAllSpacesButton"), this);
    connect(m_allSpaces, &QPushButton::clicked, this,
            [this] { BoardsModule::of(m_shellState).setShowAllWorkspaces(!BoardsModule::of(m_shellState).showAllWorkspaces()); });
    m_newBoard = new ToneButton(QStringLiteral("add"), QStringLiteral("新建看板"), QColor(themecolor::kAccent),
                                ToneButton::Kind::filled, this);
    m_newBoard->setObjectName(QStringLiteral("boardsNewBoardButton"));
    connect(m_newBoard, &QAbstractButton::clicked, this,
            [this] { promptCreateBoard(m_shellState, this, m_currentSpace.id); });
    m_newTask = new ToneButton(QStringLiteral("add_task"), QStringLiteral("新建任务"), QColor(themecolor::kAccent),
                               ToneButton::Kind::tonal, this);
    m_newTask->setObjectName(QStringLiteral("boardsNewTaskButton"));
    connect(m_newTask, &QAbstractButton::clicked, this, [this] {
        // The button is enabled until the first refresh, when there is no board yet to put a task
        // on, so the check is needed here as well as the disabling in refresh.
        if (!m_currentSpace.boards.isEmpty()) {
            promptCreateTask(m_shellState, this, m_currentSpace);
        }
    });
    // The list's type is spelled out because the buttons are of two classes, from which the
    // compiler could not deduce a common pointer type.
    for (QWidget* button : std::initializer_list<QWidget*>{m_showCompleted, m_allSpaces, m_newBoard, m_newTask}) {
        toolbar->addWidget(button);
    }
    toolbar->addStretch(0);  // packs the buttons to the start when the toolbar has a row of its own
    header->addLayout(toolbar);
    // Joining the column, which already belongs to the page, gives the labels made without a
    // parent the page as theirs, and with it their owner.
    column->addLayout(header);

    auto* divider = new QWidget(this);
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("boardsDivider"));
    column->addWidget(divider);

    m_body = new QStackedWidget(this);
    m_body->setObjectName(QStringLiteral("boardsBody"));

    // The stack stretches its page over the whole body, so the card sits in a host whose layout
    // can centre it at its limited width.
    auto* emptyHost = new QWidget;
    auto* emptyHostLayout = new QVBoxLayout(emptyHost);
    emptyHostLayout->setAlignment(Qt::AlignCenter);
    m_emptyCard = new QFrame;
    m_emptyCard->setObjectName(QStringLiteral("boardsEmptyCard"));
    markAsCard(m_emptyCard);
    m_emptyCard->setMaximumWidth(360);
    auto* emptyColumn = new QVBoxLayout(m_emptyCard);
    emptyColumn->setContentsMargins(themespacing::kCentredCardInset);
    emptyColumn->setSpacing(themespacing::kBlockGap);
    auto* icon = new QLabel;
    icon->setPixmap(materialIconPixmap(QStringLiteral("dashboard"), 40, QColor(themecolor::kAccent),
                                       devicePixelRatioF()));
    icon->setAlignment(Qt::AlignCenter);
    auto* emptyTitle = new QLabel(QStringLiteral("这个工作区还没有任何看板。"));
    QFont boldFont = themeFont(FontRole::itemTitle);
    emptyTitle->setFont(boldFont);
    emptyTitle->setAlignment(Qt::AlignCenter);
    auto* emptyText = new QLabel(QStringLiteral("先创建一个看板，再在其中添加并整理任务。"));
    emptyText->setWordWrap(true);
    emptyText->setAlignment(Qt::AlignCenter);
    emptyText->setObjectName(QStringLiteral("boardsEmptyText"));
    auto* emptyButton = new ToneButton(QStringLiteral("add"), QStringLiteral("新建看板"), QColor(themecolor::kAccent),
                                       ToneButton::Kind::filled);
    emptyButton->setObjectName(QStringLiteral("boardsEmptyNewBoardButton"));
    // Clicks the toolbar's button instead of opening the prompt itself, so that both ways of
    // creating a board go through one handler.
    connect(emptyButton, &QAbstractButton::clicked, m_newBoard, &QAbstractButton::click);
    emptyColumn->addWidget(icon);
    emptyColumn->addWidget(emptyTitle);
    emptyColumn->addWidget(emptyText);
    emptyColumn->addWidget(emptyButton, 0, Qt::AlignCenter);
    emptyHostLayout->addWidget(m_emptyCard);
    // Must be the first page added: refresh selects it as index 0.
    m_body->addWidget(emptyHost);

    // Receives the page's own m_actions, so requests made in the cards arrive at the connections
    // of buildActions. The quadrant view is handed the same object when it is built.
    m_lanes = new LanesView(m_actions, &m_shellState);
    m_body->addWidget(m_lanes);
    column->addWidget(m_body, 1);
}

// Each connection has the page as its context object, so it ends when the page is destroyed.
// Signals about a task carry its space id, because the quadrant view can show tasks from several
// spaces; those about a board use m_currentSpace, the one space the lanes show.
void BoardsPage::buildActions() {
    // The lambdas below capture the objects these references name, not the local names, so they
    // remain valid after this method returns for as long as the shell lives.
    DesktopShellState& shell = m_shellState;
    WorkspaceController& controller = shell.workspaceController();
    BoardsPageActions* actions = &m_actions;
    connect(actions, &BoardsPageActions::boardSelected, this,
            [&controller](const QString& boardId) { controller.boards().selectBoard(boardId); });
    connect(actions, &BoardsPageActions::taskCreationOnBoardRequested, this, [this](const QString& boardId) {
        promptCreateTaskForBoard(m_shellState, this, m_currentSpace.id, boardId);
    });
    connect(actions, &BoardsPageActions::boardRenameRequested, this,
            [this](const TaskBoard& board) { promptRenameBoard(m_shellState, this, m_currentSpace.id, board); });
    connect(actions, &BoardsPageActions::boardDeletionRequested, this,
            [this](const TaskBoard& board) { confirmDeleteBoard(m_shellState, this, m_currentSpace.id, board); });
    connect(actions, &BoardsPageActions::taskFocused, this,
            [&shell](const QString& taskId) { BoardsModule::of(shell).setFocusedTaskId(taskId); });
    connect(actions, &BoardsPageActions::taskEditRequested, this,
            [this](const QString& spaceId, const QString& boardId, const TaskItem& task) {
                // Looked up in the shell's present state rather than in m_currentSpace, since the
                // task may be from another space. If that space has gone in the meantime, the
                // request is dropped.
                if (const std::optional<TaskWorkspace> space = spaceById(spaceId)) {
                    promptEditTask(m_shellState, this, *space, boardId, task);
                }
            });
    // Scheduling belongs to whichever module takes the shell's hook.
    connect(actions, &BoardsPageActions::taskScheduleRequested, this,
            [this](const QString& spaceId, const QString& boardId, const TaskItem& task) {
                // Just the space's existence matters here; the scheduler is given ids and no copy
                // of the space.
                if (spaceById(spaceId)) {
                    m_shellState.scheduleTask(this, spaceId, boardId, task.id);
                }
            });
    connect(actions, &BoardsPageActions::taskDeletionRequested, this,
            [this](const QString& spaceId, const QString& boardId, const TaskItem& task) {
                confirmDeleteTask(m_shellState, this, spaceId, boardId, task);
            });
    connect(actions, &BoardsPageActions::taskCompletionChanged, this,
            [&controller](const QString& spaceId, const QString& boardId, const TaskItem& task, bool completed) {
                controller.boards().toggleTaskCompleted(boardId, completed, task.id, spaceId);
            });
    // The prompt starts from the current space even while the view shows the tasks of all spaces.
    connect(actions, &BoardsPageActions::taskCreationInQuadrantRequested, this, [this](const QString& quadrantId) {
        promptCreateTaskForQuadrant(m_shellState, this, m_currentSpace, quadrantId);
    });
    // Leads from a task in the quadrants to its card in the lanes: the mode and the focused task
    // are set first, then the space is selected, and last the board inside it.
    connect(actions, &BoardsPageActions::taskOpenInLanesRequested, this,
            [&shell, &controller](const QString& spaceId, const QString& boardId, const QString& taskId) {
                BoardsModule::of(shell).setViewMode(BoardsPageViewMode::boards);
                BoardsModule::of(shell).setFocusedTaskId(taskId);
                controller.boards().selectWorkspace(spaceId);
                controller.boards().selectBoard(boardId);
            });
    // The target needs no space id of its own, as the lanes hold the boards of a single space.
    // Focusing the task after the move marks it in its new place.
    connect(actions, &BoardsPageActions::taskDropped, this,
            [&shell, &controller](const DraggedTask& task, const QString& targetBoardId, int index) {
                controller.boards().moveTask(task.sourceBoardId, targetBoardId, index, task.taskId, task.sourceSpaceId);
                BoardsModule::of(shell).setFocusedTaskId(task.taskId);
            });
    // The lane and board positions are passed on as the view reported them; an empty boardIndex
    // stays empty for the controller to interpret.
    connect(actions, &BoardsPageActions::boardDropped, this,
            [this, &controller](const DraggedBoardData& board, bool newLane, int laneIndex,
                                std::optional<int> boardIndex) {
                controller.boards().moveBoard(board.boardId, newLane, laneIndex, m_currentSpace.id, boardIndex);
            });
    // The section's list places the drop among the task's own space's tasks, so it lands where
    // it was dropped even with all spaces shown.
    connect(actions, &BoardsPageActions::taskDroppedInQuadrant, this,
            [&controller](const DraggedTask& task, const QStringList& sectionTaskIds, int targetIndex,
                          const QString& quadrantId) {
                controller.boards().moveTaskInQuadrant(task.sourceBoardId, sectionTaskIds, targetIndex, quadrantId,
                                                       task.taskId, task.sourceSpaceId);
            });
}

// Entering the quadrant view first lets the controller raise the urgency of upcoming tasks, so the
// view opens with them already sorted. A click on the segment while that mode is on skips this
// step and stores the same mode again.
void BoardsPage::changeViewMode(BoardsPageViewMode mode) {
    if (mode == BoardsPageViewMode::quadrant && BoardsModule::of(m_shellState).viewMode() != BoardsPageViewMode::quadrant) {
        // The controller call and the message may run code that destroys the page. The guarded
        // pointer turns null in that case, whereas this would dangle.
        QPointer<BoardsPage> self(this);
        const int promoted = m_shellState.workspaceController().boards().promoteUpcomingTaskUrgency();
        // The order matters: isVisible() is a call on the page, so self has to be tested before
        // it. With two tasks raised the message reads "有 2 条任务…" and is given kUrgencyToastMs,
        // 1800 ms.
        if (promoted > 0 && self && isVisible()) {
            m_shellState.showPlanMessage(
                this, QStringLiteral("有 %1 条任务因临近截止，已自动调整为“紧急”。").arg(promoted), kUrgencyToastMs);
        }
        // Past this point m_shellState is read, which is a member of the page; if the page has
        // gone, the mode stays as it was.
        if (!self) {
            return;
        }
    }
    BoardsModule::of(m_shellState).setViewMode(mode);
    // The segments show the stored mode until the refresh; a click never empties the selection.
    (BoardsModule::of(m_shellState).viewMode() == BoardsPageViewMode::quadrant ? m_quadrantMode : m_lanesMode)->setChecked(true);
}

// Searches the shell's state as it is now and returns a copy, or nullopt for an id that no
// workspace has.
std::optional<TaskWorkspace> BoardsPage::spaceById(const QString& id) const {
    for (const TaskWorkspace& space : m_shellState.workspaceState().workspaces) {
        if (space.id == id) {
            return space;
        }
    }
    return std::nullopt;
}

void BoardsPage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    placeToolbar();
}

// Turns the header into two rows when one is too narrow. For example, a toolbar of 500 and a
// spacing of 16 need 500 + 16 + 180 = 696; a page 720 wide with margins of 24 has 672, so the
// toolbar moves below the title. An exact fit stays side by side.
void BoardsPage::placeToolbar() {
    constexpr int kTitleRoom = 180;  // the least the space's title keeps beside the toolbar
    const QMargins margins = layout()->contentsMargins();
    const int room = width() - margins.left() - margins.right();
    // Uses the toolbar's size hint and not its present width, so the outcome does not depend on
    // the direction now set and cannot flip back and forth.
    const int needed = m_toolbar->sizeHint().width() + m_header->spacing() + kTitleRoom;
    const QBoxLayout::Direction direction = needed > room ? QBoxLayout::TopToBottom : QBoxLayout::LeftToRight;
    if (m_header->direction() != direction) {
        m_header->setDirection(direction);
    }
}

// Const so that it can serve as an accessor, though the first call builds the view: m_quadrant is
// mutable, and the cast supplies the non-const m_actions the view wants. The stack becomes the
// owner, and adding the view does not bring it to the front.
BoardsQuadrantView* BoardsPage::quadrantView() const {
    if (!m_quadrant) {
        auto* self = const_cast<BoardsPage*>(this);
        m_quadrant = new BoardsQuadrantView(self->m_actions, &self->m_shellState);
        m_body->addWidget(m_quadrant);
    }
    return m_quadrant;
}

// For the first page this returns the card itself, not the host around it. It tests m_quadrant
// directly, because calling quadrantView() would build the view just to compare it.
QWidget* BoardsPage::currentBody() const {
    QWidget* current = m_body->currentWidget();
    return current == m_lanes || (m_quadrant && current == m_quadrant) ? current : m_emptyCard;
}

// Stores the space first, since the rest of the method and the click handlers read it. After that
// one of three bodies is filled and brought to the front.
void BoardsPage::refresh(const WorkspaceState& state) {
    m_currentSpace = currentBoardsWorkspace(state);
    m_title->setText(m_currentSpace.name);
    const std::optional<QString> description = visibleWorkspaceDescription(m_currentSpace);
    m_description->setText(description.value_or(QString()));
    m_description->setVisible(description.has_value());

    const bool quadrant = BoardsModule::of(m_shellState).viewMode() == BoardsPageViewMode::quadrant;
    (quadrant ? m_quadrantMode : m_lanesMode)->setChecked(true);
    const bool showCompleted = BoardsModule::of(m_shellState).showCompletedTasks();
    // Text and icon tell which setting is in force, not what a click would change it to. The same
    // goes for the spaces button below.
    m_showCompleted->setText(showCompleted ? QStringLiteral("显示已完成") : QStringLiteral("隐藏已完成"));
    m_showCompleted->setIcon(materialIcon(showCompleted ? QStringLiteral("visibility")
                                                        : QStringLiteral("visibility_off")));
    // Affects the quadrant view alone; the lanes are built from m_currentSpace whatever this says.
    const bool allSpaces = BoardsModule::of(m_shellState).showAllWorkspaces();
    m_allSpaces->setText(allSpaces ? QStringLiteral("全部空间") : QStringLiteral("当前空间"));
    m_newTask->setEnabled(!m_currentSpace.boards.isEmpty());
    placeToolbar();  // the texts above may have changed its width

    // Comes before the mode is looked at, so a space without boards shows the card in quadrant
    // mode too, even with all spaces switched on.
    if (m_currentSpace.boards.isEmpty()) {
        m_body->setCurrentIndex(0);
        return;
    }
    if (quadrant) {
        const QList<TaskWorkspace> spaces = allSpaces ? state.workspaces : QList<TaskWorkspace>{m_currentSpace};
        BoardsQuadrantView* view = quadrantView();
        // Filled before it is brought to the front, so that it does not appear with the contents
        // of an earlier refresh. The lanes below follow the same order.
        view->setSpaces(spaces, showCompleted);
        m_body->setCurrentWidget(view);
        return;
    }
    QList<QList<BoardWorkspaceCard::Data>> lanes;
    for (const QList<TaskBoard>& lane : resolveBoardColumns(m_currentSpace)) {
        QList<BoardWorkspaceCard::Data> cards;
        for (const TaskBoard& board : lane) {
            // The card gets finished texts and flags, so the rules for stock texts and the active
            // board stay in this file. The named fields must be listed in the order in which Data
            // declares them.
            cards << BoardWorkspaceCard::Data{.spaceId = m_currentSpace.id,
                                              .board = board,
                                              .metaLine = boardMetaLine(board),
                                              .focusText = visibleBoardFocus(board),
                                              .active = board.id == state.activeBoardId,
                                              .showCompleted = showCompleted,
                                              .focusedTaskId = BoardsModule::of(m_shellState).focusedTaskId()};
        }
        lanes << cards;
    }
    m_lanes->setLanes(lanes);
    m_body->setCurrentWidget(m_lanes);
    // The lanes are placed already; the header and the pane beside the page were changed this
    // turn too. The refresh runs among the posted events, after the paint the click asked for:
    // what they asked to have laid out is laid out now, and the paints the widgets just shown
    // asked for in events of their own are taken into that frame, so that the switch paints once.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Follows the layout requests because laying out can itself ask for repaints. The null
    // receiver means the events of this type for every object of the thread, not just the page's
    // own.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

}  // namespace vantory
