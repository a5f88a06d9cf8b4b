/*
 * Lists the workspaces in a side pane, where a row can be tapped, opened as a menu, dragged by its
 * handle to reorder, or used as a drop target for a board from another space. These gestures go to
 * the workspace controller or to a prompt, and the pane shows their outcome when refresh is next
 * called. refresh first makes the rows match the workspaces by id and order, then writes name,
 * board count and selection into each. A row stores just its space's id and looks the space up
 * when it needs more.
 */
#include "features/boards/presentation/boards_pane.h"

#include "shell/kit/drag_drop.h"
#include "shell/kit/handle_reorder_list.h"
#include "shell/kit/selection_tiles.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_state.h"
#include "shell/kit/theme.h"
#include "features/boards/presentation/board_drag.h"
#include "features/boards/presentation/boards_prompts.h"
#include "features/boards/actions/workspace_controller_boards.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollArea>
#include <QToolButton>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace vantory {

namespace {

constexpr int kRowGap = themespacing::kControlGap;
constexpr int kHighlightMs = 120;
constexpr QRgb kHoverFill = themecolor::kSelectedFill;
constexpr QRgb kHoverBorder = themecolor::kAccent;

}  // namespace

// Follows the same rule as currentBoardsWorkspace on the boards page, so the row marked here is
// the space shown there. A change to one has to be made in the other.
TaskWorkspace boardsPaneCurrentWorkspace(const WorkspaceState& state) {
    for (const TaskWorkspace& space : state.workspaces) {
        if (space.id == state.activeWorkspaceId) {
            return space;
        }
    }
    return state.workspaces.isEmpty() ? TaskWorkspace{} : state.workspaces.first();
}

// ---- row ----

BoardsPaneRow::BoardsPaneRow(DesktopShellState& shell, const QString& spaceId, bool current, QWidget* parent)
    : QWidget(parent), m_shell(shell), m_spaceId(spaceId) {
    setObjectName(spaceId);
    // accepts() decides which drags the row reacts to, and the handlers below rely on that choice.
    auto* target = new DropTarget(this, [this](const QMimeData* data) { return accepts(data); });
    connect(target, &DropTarget::hovered, this, [this] { setHovered(true); });
    connect(target, &DropTarget::left, this, [this] { setHovered(false); });
    connect(target, &DropTarget::dropped, this, [this](const QMimeData* data) {
        // Qt sends no leave event after a drop, so the highlight has to be ended here.
        setHovered(false);
        // Dereferenced without a check: this needs data that has passed accepts(), which demands a
        // decoded board.
        const DraggedBoardData board = *decodeDraggedBoard(data);
        m_shell.workspaceController().boards().moveBoardToWorkspace(board.boardId, board.sourceSpaceId, m_spaceId);
    });
    m_handle = new TileDragHandle(this);
    m_handle->setObjectName(QStringLiteral("spaceDragHandle"));
    // A new row shows its selection at once; only a change on screen fades in.
    m_tile = new WorkspaceSelectionTile(QString(), QString(), current, m_handle, this);
    connect(m_tile, &WorkspaceSelectionTile::tapped, this,
            [this] { m_shell.workspaceController().boards().selectWorkspace(m_spaceId); });
    // Finds the space by id when an action is chosen, so the action works on its present data; if
    // the space has gone, nothing happens. The return straight after the call matters, as the
    // action may change the list being looped over.
    connect(m_tile, &WorkspaceSelectionTile::menuActionChosen, this, [this](WorkspaceMenuAction action) {
        for (const TaskWorkspace& space : m_shell.workspaceState().workspaces) {
            if (space.id == m_spaceId) {
                handleWorkspaceMenuAction(m_shell, this, space, action);
                return;
            }
        }
    });
    auto* box = new QVBoxLayout(this);
    box->setContentsMargins(0, 0, 0, 0);
    box->addWidget(m_tile);

    m_animation = new QVariantAnimation(this);
    m_animation->setDuration(kHighlightMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        m_progress = value.toReal();
        // The margin grows in whole pixels while the progress runs from 0 to 1: 0 below 0.25, 1
        // from there, 2 from 0.75. It draws the tile inwards so that the painted frame shows
        // around it.
        const int margin = qRound(2 * m_progress);
        layout()->setContentsMargins(margin, margin, margin, margin);
        // Needed on its own, since most steps change the opacity without changing the margin.
        update();
    });
}

// Safe to repeat on each refresh, as it just overwrites what the tile shows. The cast holds
// because the constructor puts nothing but a TileDragHandle into m_handle.
void BoardsPaneRow::setSpace(const TaskWorkspace& space, bool current) {
    m_tile->setTitle(space.name);
    m_tile->setSubtitle(QString::number(space.boards.size()) + QStringLiteral(" 个看板"));
    m_tile->setSelected(current);
    static_cast<TileDragHandle*>(m_handle)->setCurrent(current);
}

// Turns away data that is no board, and also a board that is already in this space, for which a
// move would mean nothing.
bool BoardsPaneRow::accepts(const QMimeData* data) const {
    const std::optional<DraggedBoardData> board = decodeDraggedBoard(data);
    return board && board->sourceSpaceId != m_spaceId;
}

// Repeated calls with the same value return early, so they do not restart a running fade.
void BoardsPaneRow::setHovered(bool hovered) {
    if (m_hovered == hovered) {
        return;
    }
    m_hovered = hovered;
    m_animation->stop();
    // Starts from the progress reached so far: leaving at 0.4 fades from 0.4 to 0 without a jump.
    // Each run takes the full kHighlightMs, however short the way.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(hovered ? 1.0 : 0.0);
    m_animation->start();
}

// Draws the drop highlight behind the tile, which is a child and so is painted afterwards. At
// progress 0 there is nothing to draw.
void BoardsPaneRow::paintEvent(QPaintEvent*) {
    if (m_progress <= 0.0) {
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QColor fill(kHoverFill);
    fill.setAlphaF(m_progress);
    QColor border(kHoverBorder);
    border.setAlphaF(m_progress);
    painter.setPen(QPen(border, 1.5));
    painter.setBrush(fill);
    // The inset of 0.75 is half the pen's width of 1.5, which keeps the whole stroke inside the
    // widget instead of cutting off its outer half.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.75, 0.75, -0.75, -0.75), themeradius::kCard, themeradius::kCard);
}

// ---- pane ----

BoardsPane::BoardsPane(DesktopShellState& shell, QWidget* parent) : QWidget(parent), m_shell(shell) {
    setObjectName(QStringLiteral("boardsPane"));
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(themespacing::kPaneEdge, themespacing::kCardPadding, themespacing::kPaneEdge, 0);
    column->setSpacing(themespacing::kLabelGap);

    auto* header = new QHBoxLayout;
    header->setSpacing(themespacing::kCardItemGap);
    auto* title = new QLabel(QStringLiteral("看板空间"), this);
    title->setObjectName(QStringLiteral("boardsPaneTitle"));
    QFont titleFont = themeFont(FontRole::sectionTitle);
    title->setFont(titleFont);
    header->addWidget(title, 1);
    m_create = new QToolButton(this);
    m_create->setObjectName(QStringLiteral("newWorkspaceButton"));
    m_create->setText(QStringLiteral("新建空间"));
    m_create->setIcon(materialIcon(QStringLiteral("add"), QColor(themecolor::kAccent)));
    m_create->setIconSize(QSize(16, 16));
    m_create->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    m_create->setFont(themeFont(TextStyle::labelMedium));
    // The first arg() fills %1 to %3 with colours; each later one takes the lowest number left, so
    // the radius becomes %4 and the padding %5. The calls must stay in this order.
    m_create->setStyleSheet(QStringLiteral("QToolButton { border: 1px solid %1; border-radius: %4px;"
                                           " padding: 3px %5px; color: %2; background: transparent; }"
                                           "QToolButton:hover { background: %3; }")
                                .arg(QColor(themecolor::kFieldBorder).name(), QColor(themecolor::kAccent).name(),
                                     QColor(themecolor::kSelectedFill).name())
                                .arg(themeradius::kButton)
                                .arg(themespacing::kControlGap));
    connect(m_create, &QToolButton::clicked, this, [this] { promptCreateWorkspace(m_shell, this); });
    header->addWidget(m_create);
    column->addLayout(header);

    m_count = new QLabel(this);
    m_count->setObjectName(QStringLiteral("boardsPaneCount"));
    m_count->setFont(themeFont(FontRole::caption));
    QPalette countPalette = m_count->palette();
    countPalette.setColor(QPalette::WindowText, QColor(themecolor::kMutedText));
    m_count->setPalette(countPalette);
    column->addWidget(m_count);
    column->addSpacing(themespacing::kControlGap);

    m_scroll = new HandleReorderList(this);
    m_scroll->setObjectName(QStringLiteral("boardsPaneList"));
    m_scroll->setSpacing(kRowGap);
    // The shell is told of both ends of a drag, so the two connections belong together.
    connect(m_scroll, &HandleReorderList::dragStarted, this, [this] { m_shell.beginDrag(); });
    connect(m_scroll, &HandleReorderList::dragFinished, this, [this] { m_shell.endDrag(); });
    // The positions can be passed on as they are, because the rows stand in the order of the
    // state's workspaces.
    connect(m_scroll, &HandleReorderList::moved, this,
            [this](int from, int to) { m_shell.workspaceController().boards().reorderWorkspaces(from, to); });
    column->addWidget(m_scroll, 1);
}

// Returns null when no row has the id, which rebuildRows takes as the sign to make one.
BoardsPaneRow* BoardsPane::rowFor(const QString& spaceId) const {
    for (BoardsPaneRow* row : m_rows) {
        if (row->spaceId() == spaceId) {
            return row;
        }
    }
    return nullptr;
}

// rebuildRows has to run before the loop: it leaves one row per workspace in the same order, which
// is what makes the shared index i valid.
void BoardsPane::refresh(const WorkspaceState& state) {
    m_count->setText(QString::number(state.workspaces.size()) + QStringLiteral(" 个空间"));
    const QString currentId = boardsPaneCurrentWorkspace(state).id;
    rebuildRows(state.workspaces, currentId);
    for (int i = 0; i < m_rows.size(); ++i) {
        m_rows[i]->setSpace(state.workspaces[i], state.workspaces[i].id == currentId);
    }
}

// Going from rows A, B, C to ids C, A, D reuses the rows of C and A, makes one for D and leaves B
// out of what the list is given.
void BoardsPane::rebuildRows(const QList<TaskWorkspace>& spaces, const QString& currentId) {
    QStringList ids;
    for (const TaskWorkspace& space : spaces) {
        ids.append(space.id);
    }
    QStringList shown;
    for (const BoardsPaneRow* row : m_rows) {
        shown.append(row->spaceId());
    }
    // Order counts in this comparison, so a reordering rebuilds the list, while a new name or
    // board count does not and is left to setSpace.
    if (ids == shown) {
        return;
    }
    // Rows hold no user input, so a changed list simply gets new ones; kept rows are reused.
    QList<BoardsPaneRow*> rows;
    QList<QWidget*> widgets;
    QList<QWidget*> handles;
    for (const QString& id : ids) {
        BoardsPaneRow* row = rowFor(id);
        if (!row) {
            row = new BoardsPaneRow(m_shell, id, id == currentId, m_scroll->host());
        }
        rows.append(row);
        widgets.append(row);
        handles.append(row->dragHandle());
    }
    // Replaced after the loop and not during it, because rowFor searches m_rows for the old rows
    // to reuse.
    m_rows = rows;
    m_scroll->setRows(widgets, handles);
}

}  // namespace vantory
