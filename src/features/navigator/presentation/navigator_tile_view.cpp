/*
 * Draws a wrapping grid of link tiles straight from model rows, with no widget per tile. The
 * delegate lays out one hidden tile of real widgets, reads the place of each part from it and
 * renders its card and buttons into cached pixmaps; the view stamps those at slots worked out from
 * row number and viewport width. Mouse handlers turn a point into a row and a part and repaint the
 * tiles concerned. Clicks and keys meet in activate, which emits a request signal and changes no
 * item itself. Slots carry no scroll offset, so the view needs the full height that heightForWidth
 * reports.
 */
#include "features/navigator/presentation/navigator_tile_view.h"

#include "features/navigator/presentation/navigator_link_model.h"
#include "shell/kit/shared_cards.h"
#include "shell/kit/theme.h"

#include <QApplication>
#include <QBoxLayout>
#include <QFrame>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyleOptionToolButton>
#include <QTextLayout>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>

#include <algorithm>

namespace vantory {

// A tool button of the measuring tile: it lends the style its option, so that the painted
// buttons look like the real ones in every state.
class NavTileButton : public QToolButton {
public:
    using QToolButton::QToolButton;
    // initStyleOption is protected in QToolButton, so it takes a subclass to hand the option out.
    void option(QStyleOptionToolButton* option) const { initStyleOption(option); }
};

namespace {

constexpr int kIconGap = 6;  // between the icon and the title
constexpr int kButtonIcon = 16;
constexpr int kButtonSpacing = 2;
// Left, top, right, bottom. The two sides also come off kTileWidth in faceText, so that the title
// is cut to the label's width.
constexpr QMargins kTileMargins(8, 10, 8, 6);

// The text cut to two lines of `width`, the second ending in an ellipsis when more is left.
QString twoLines(const QString& text, const QFont& font, int width) {
    const QFontMetrics metrics(font);
    QTextLayout layout(text, font);
    // A word longer than the tile breaks inside itself, so its end is what gets the ellipsis.
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    QStringList lines;
    // At most two passes: the first keeps what the layout fitted on the line, the second takes the
    // whole rest of the text. A title that fits on one line ends the loop at the invalid line, and
    // no newline is joined in.
    while (lines.size() < 2) {
        QTextLine line = layout.createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width);
        if (lines.size() == 1) {
            // Runs to the end of the text, not just over this line's share; with the share alone a
            // longer title would look complete. elidedText returns text that fits unchanged.
            lines.append(metrics.elidedText(text.mid(line.textStart()), Qt::ElideRight, width));
        } else {
            // The space at which the line broke still counts in its length, and would push the
            // centred line off the middle.
            lines.append(text.mid(line.textStart(), line.textLength()).trimmed());
        }
    }
    layout.endLayout();
    return lines.join(QLatin1Char('\n'));
}

}  // namespace

// ---- delegate ----

NavTileDelegate::NavTileDelegate(QWidget* host, IconSource icons, QObject* parent)
    : QAbstractItemDelegate(parent), m_icons(std::move(icons)) {
    // The tile as a widget, laid out as the painted ones are: a card with the face (icon box
    // above the title) and a centred row of three icon buttons.
    auto* tile = new QFrame(host);
    // A child of the host, and the parts made below are its children in turn, so measuring and
    // painting need the host alive.
    m_template = tile;
    tile->setObjectName(QStringLiteral("navTile"));
    // Hidden explicitly, so that showing the host does not bring the tile up with it.
    tile->hide();
    tile->setAttribute(Qt::WA_DontShowOnScreen);
    tile->setFixedWidth(kTileWidth);
    markAsCard(tile);
    auto* column = new QVBoxLayout(tile);
    column->setContentsMargins(kTileMargins);
    column->setSpacing(kIconGap);
    m_face = new QLabel(tile);
    m_face->setObjectName(QStringLiteral("navTileFace"));
    m_face->setFont(themeFont(TextStyle::bodyMedium));
    m_face->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
    // The icon is painted, not a widget: the label's top margin keeps its room, and the title
    // starts kIconGap below it.
    m_face->setContentsMargins(0, kIconSize + kIconGap, 0, 0);
    // Room for two lines whatever the title, so that one tile size serves each row. The line
    // spacing comes from the font set above, which therefore has to be set first.
    m_face->setFixedHeight(kIconSize + kIconGap + 2 * m_face->fontMetrics().lineSpacing() + 2);
    column->addWidget(m_face);
    const auto button = [tile](const QString& name) {
        auto* made = new NavTileButton(tile);
        made->setObjectName(name);
        setKit(made, kit::kIconButton);
        made->setAutoRaise(true);
        // Which icon does not matter for measuring; buttonPixmap puts the one for the wanted look
        // into the style option.
        made->setIcon(materialIcon(QStringLiteral("content_copy"), QColor(themecolor::kIcon)));
        made->setIconSize(QSize(kButtonIcon, kButtonIcon));
        return made;
    };
    m_star = button(QStringLiteral("navTileStar"));
    m_copy = button(QStringLiteral("navTileCopy"));
    m_menu = button(QStringLiteral("navTileMenu"));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(kButtonSpacing);
    buttons->addStretch(1);
    buttons->addWidget(m_star);
    buttons->addWidget(m_copy);
    buttons->addWidget(m_menu);
    buttons->addStretch(1);
    column->addLayout(buttons);
    // Polished before measuring, so that the style's fonts and padding count in the size hint. The
    // size is then fixed and the layout activated by hand: the tile is not shown, so nothing else
    // would place the children whose geometry partRect reads.
    tile->ensurePolished();
    m_tileSize = QSize(kTileWidth, tile->sizeHint().height());
    tile->setFixedSize(m_tileSize);
    column->activate();
}

// The host may already have deleted the tile as its child; the pointer then reads null and the
// delete does nothing.
NavTileDelegate::~NavTileDelegate() { delete m_template.data(); }

// In the tile's own coordinates, from its top left corner; callers add the corner of the slot.
QRect NavTileDelegate::partRect(Part part) const {
    switch (part) {
    case Part::face:
        return m_face->geometry();
    case Part::star:
        return m_star->geometry();
    case Part::copy:
        return m_copy->geometry();
    case Part::menu:
        return m_menu->geometry();
    case Part::none:
        break;
    }
    return {};
}

// The card's padding and the gaps between the buttons belong to no part and give none, which
// activate treats as a tap on the tile itself.
NavTileDelegate::Part NavTileDelegate::partAt(const QPoint& point) const {
    for (Part part : {Part::star, Part::copy, Part::menu, Part::face}) {
        if (partRect(part).contains(point)) return part;
    }
    return Part::none;
}

QString NavTileDelegate::partToolTip(Part part, const NavItem& item) {
    switch (part) {
    case Part::star:
        return item.favorite ? QStringLiteral("取消收藏") : QStringLiteral("标记收藏");
    case Part::copy:
        return QStringLiteral("复制链接");
    case Part::menu:
        return QStringLiteral("链接操作");
    case Part::face:
        return navItemHoverText(item);
    case Part::none:
        break;
    }
    return {};
}

QFont NavTileDelegate::faceFont() const { return m_face->font(); }

// The cut depends on the title, the face font and a constant width. The title alone is the key, so
// a change of the font would have to clear this cache.
QString NavTileDelegate::faceText(const QString& title) const {
    auto found = m_faceTexts.constFind(title);
    if (found == m_faceTexts.cend()) {
        found = m_faceTexts.insert(title, twoLines(title, m_face->font(),
                                                   kTileWidth - kTileMargins.left() - kTileMargins.right()));
    }
    return *found;
}

// One pixmap per device pixel ratio, as a window can move between screens. It is sized in device
// pixels and told its ratio, so drawing stays in logical units: a tile of 120 by 140 at ratio 2
// takes 240 by 280 pixels and still covers 120 by 140.
QPixmap NavTileDelegate::cardPixmap(qreal dpr) const {
    const QString key = QStringLiteral("card@") + QString::number(dpr);
    auto found = m_pixmaps.constFind(key);
    if (found != m_pixmaps.cend()) return *found;
    QPixmap card(m_tileSize * dpr);
    card.setDevicePixelRatio(dpr);
    card.fill(Qt::transparent);
    // The frame alone, as the style draws a card.
    m_template->render(&card, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    return *m_pixmaps.insert(key, card);
}

QPixmap NavTileDelegate::buttonPixmap(Look look, Part part, const TileState& state, qreal dpr) const {
    const bool hovered = state.hovered == part;
    // A press dragged off its button draws it raised again, and dragging back sinks it, matching
    // released, which counts a button only when let go on itself.
    const bool pressed = state.pressed == part && hovered;
    const bool focused = state.focused && state.focusedPart == part;
    const QString key = QStringLiteral("%1.%2%3%4@%5")
                            .arg(int(look))
                            .arg(int(hovered))
                            .arg(int(pressed))
                            .arg(int(focused))
                            .arg(dpr);
    auto found = m_pixmaps.constFind(key);
    if (found != m_pixmaps.cend()) return *found;
    NavTileButton* button = part == Part::star ? m_star : part == Part::copy ? m_copy : m_menu;
    QStyleOptionToolButton option;
    button->option(&option);
    option.rect = QRect(QPoint(), button->size());
    switch (look) {
    case Look::starOn:
        option.icon = materialIcon(QStringLiteral("star"), QColor(themecolor::kToneSchedule));
        break;
    case Look::starOff:
        option.icon = materialIcon(QStringLiteral("star_border"), QColor(themecolor::kMutedText));
        break;
    case Look::copy:
        option.icon = materialIcon(QStringLiteral("content_copy"), QColor(themecolor::kIcon));
        break;
    case Look::menu:
        option.icon = materialIcon(QStringLiteral("more_horiz"), QColor(themecolor::kIcon));
        break;
    }
    // The template is hidden, so its own state says nothing about the painted tile. The varying
    // flags are cleared and set again from the three values in the key; a flag taken from
    // elsewhere would be frozen into the cached pixmap.
    option.state &= ~(QStyle::State_MouseOver | QStyle::State_Sunken | QStyle::State_HasFocus | QStyle::State_On);
    option.state |= QStyle::State_Enabled | QStyle::State_Active | QStyle::State_Raised;
    option.activeSubControls = QStyle::SC_None;
    if (hovered) option.state |= QStyle::State_MouseOver;
    if (pressed) {
        option.state |= QStyle::State_Sunken;
        option.state &= ~QStyle::State_Raised;
        option.activeSubControls = QStyle::SC_ToolButton;
    }
    if (focused) option.state |= QStyle::State_HasFocus | QStyle::State_KeyboardFocusChange;
    QPixmap pixmap(button->size() * dpr);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    button->style()->drawComplexControl(QStyle::CC_ToolButton, &option, &painter, button);
    // Ended before the pixmap is stored, so that no painter is still active on it when it is
    // copied.
    painter.end();
    return *m_pixmaps.insert(key, pixmap);
}

// Paints back to front: card, icon, title, buttons, then the focus ring. Takes hover, press and
// focus from the state passed in, so the delegate itself remembers nothing about a row.
void NavTileDelegate::paintTile(QPainter* painter, const QRect& rect, const NavItem& item, const TileState& state,
                                qreal dpr) const {
    painter->drawPixmap(rect.topLeft(), cardPixmap(dpr));
    const QRect face = m_face->geometry().translated(rect.topLeft());
    const QPixmap icon = m_icons ? m_icons(item, dpr) : QPixmap();
    // Centred in the face and scaled into the square, so the pixmap may come in another pixel
    // size. With no icon the space stays empty and the title does not move up.
    if (!icon.isNull()) painter->drawPixmap(QRect(face.x() + (face.width() - kIconSize) / 2, face.y(), kIconSize, kIconSize), icon);
    painter->setFont(m_face->font());
    // contentsRect leaves out the margin kept for the icon. The line break is already in faceText,
    // so no wrapping flag is passed.
    m_face->style()->drawItemText(painter, m_face->contentsRect().translated(face.topLeft()),
                                  Qt::AlignHCenter | Qt::AlignTop, m_face->palette(), true, faceText(item.title),
                                  QPalette::WindowText);
    for (Part part : {Part::star, Part::copy, Part::menu}) {
        const Look look = part == Part::copy   ? Look::copy
                          : part == Part::menu ? Look::menu
                          : item.favorite      ? Look::starOn
                                               : Look::starOff;
        painter->drawPixmap(partRect(part).topLeft() + rect.topLeft(), buttonPixmap(look, part, state, dpr));
    }
    if (state.focused && state.focusedPart == Part::none) {
        // The tile itself has the focus: the focus ring around it.
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(QColor(themecolor::kFocusRing), 2));
        painter->setBrush(Qt::NoBrush);
        // Half of the two unit pen falls on either side of its path; moved in by 1, the stroke
        // covers 0 to 2 from the edge and stays inside the slot, which is what updateRow repaints.
        painter->drawRoundedRect(QRectF(rect).adjusted(1, 1, -1, -1), themeradius::kCard, themeradius::kCard);
        painter->restore();
    }
}

// The standard delegate entry, which knows the focus but not the part under the mouse.
// NavTileView's paintEvent calls paintTile directly to pass hover and press as well.
void NavTileDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
    const NavItem* item = navItemAt(index);
    if (!item) return;
    TileState state;
    state.focused = option.state & QStyle::State_HasFocus;
    const qreal dpr = option.widget ? option.widget->devicePixelRatioF() : painter->device()->devicePixelRatioF();
    paintTile(painter, option.rect, *item, state, dpr);
}

// ---- view ----

NavTileView::NavTileView(NavTileDelegate* tiles, int gap, QWidget* parent)
    : FlatItemView(parent), m_tiles(tiles), m_gap(gap) {
    // A view does not take ownership of its delegate, so the delegate has to outlive the view.
    setItemDelegate(tiles);
    // A frame would make the viewport narrower than the width heightForWidth is asked about, and
    // slots and height could then disagree on the number of columns.
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setEditTriggers(NoEditTriggers);
    // Like the buttons the tiles draw: reached by Tab, never taken by a click.
    setFocusPolicy(Qt::TabFocus);
    setAttribute(Qt::WA_MacShowFocusRect, false);
    viewport()->setAutoFillBackground(false);
    // Without tracking, moves arrive only while a button is held, and hovering would go unnoticed.
    viewport()->setMouseTracking(true);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    m_tooltipTimer = new QTimer(this);
    m_tooltipTimer->setSingleShot(true);
    m_tooltipTimer->setInterval(kTooltipDelayMs);
    connect(m_tooltipTimer, &QTimer::timeout, this, [this] {
        // Checked again when the timer fires, as the model may have lost rows during the wait.
        if (m_hoveredPart != Part::face || m_hoveredRow < 0 || m_hoveredRow >= count()) return;
        const NavItem* item = navItemAt(model()->index(m_hoveredRow, 0, rootIndex()));
        if (!item) return;
        const QString text = NavTileDelegate::partToolTip(Part::face, *item);
        if (!text.isEmpty()) {
            QToolTip::showText(m_hoverGlobal, text, viewport(), partRect(model()->index(m_hoveredRow, 0, rootIndex()), Part::face));
        }
    });
}

void NavTileView::setModel(QAbstractItemModel* model) {
    // Has to come before the base call, after which model() is already the new one. Otherwise
    // changes in the old model would still reach countChanged.
    if (QAbstractItemModel* old = this->model()) disconnect(old, nullptr, this, nullptr);
    QAbstractItemView::setModel(model);
    if (model) {
        // The height follows the number of tiles; the rows themselves are painted as they are.
        for (const auto signal : {&QAbstractItemModel::rowsInserted, &QAbstractItemModel::rowsRemoved}) {
            connect(model, signal, this, [this](const QModelIndex& parent) {
                if (parent == rootIndex()) countChanged();
            });
        }
        connect(model, &QAbstractItemModel::modelReset, this, &NavTileView::countChanged);
        connect(model, &QAbstractItemModel::layoutChanged, this, &NavTileView::countChanged);
    }
    countChanged();
}

// Rows may now stand for other items, so the hovered row and any press are dropped even when the
// number is unchanged. The layout above is asked to measure again only when the number differs,
// since the height depends on nothing else in the model.
void NavTileView::countChanged() {
    const int now = count();
    m_hoveredRow = -1;
    clearPress();
    if (now != m_count) {
        m_count = now;
        updateGeometry();
    }
    viewport()->update();
}

int NavTileView::columns(int width) const {
    // As many as fit with the gap between them, and at least one.
    return std::max(1, (width + m_gap) / (m_tiles->tileSize().width() + m_gap));
}

QRect NavTileView::slotRect(int row) const {
    const QSize tile = m_tiles->tileSize();
    const int perRow = columns(viewport()->width());
    return {QPoint((row % perRow) * (tile.width() + m_gap), (row / perRow) * (tile.height() + m_gap)), tile};
}

// Has to agree with columns and slotRect. Ten tiles of 120 by 100 with a gap of 10 in a width of
// 500: 510 / 130 gives 3 per row, (10 + 2) / 3 gives 4 rows, and 4 * 100 + 3 * 10 is 430.
int NavTileView::heightFor(int count, int width, QSize tile, int gap) {
    if (count <= 0) return 0;
    const int perRow = std::max(1, (width + gap) / (tile.width() + gap));
    const int rows = (count + perRow - 1) / perRow;
    return rows * tile.height() + (rows - 1) * gap;
}

int NavTileView::heightForWidth(int width) const { return heightFor(count(), width, m_tiles->tileSize(), m_gap); }

QSize NavTileView::sizeHint() const {
    // All tiles in one row, as a flow of them would ask.
    const int tiles = count();
    const QSize tile = m_tiles->tileSize();
    if (tiles == 0) return {0, 0};
    return {tiles * tile.width() + (tiles - 1) * m_gap, tile.height()};
}

QSize NavTileView::minimumSizeHint() const { return count() == 0 ? QSize(0, 0) : m_tiles->tileSize(); }

QRect NavTileView::visualRect(const QModelIndex& index) const {
    if (!index.isValid() || index.parent() != rootIndex() || index.row() >= count()) return {};
    return slotRect(index.row());
}

// Empty for an index without a tile, so a contains test on it fails.
QRect NavTileView::partRect(const QModelIndex& index, Part part) const {
    const QRect tile = visualRect(index);
    return tile.isValid() ? m_tiles->partRect(part).translated(tile.topLeft()) : QRect();
}

// The inverse of slotRect: division by tile plus gap finds the cell, and the final test rejects
// points in the gap that belongs to it.
int NavTileView::rowAt(const QPoint& point) const {
    const QSize tile = m_tiles->tileSize();
    if (point.x() < 0 || point.y() < 0) return -1;
    const int column = point.x() / (tile.width() + m_gap);
    const int line = point.y() / (tile.height() + m_gap);
    const int perRow = columns(viewport()->width());
    // In the space right of the last column, the sum below would name a tile of the next line.
    if (column >= perRow) return -1;
    const int row = line * perRow + column;
    if (row >= count() || !slotRect(row).contains(point)) return -1;  // past the end, or in a gap
    return row;
}

QSize NavTileView::scrollMargins(const QRect& item) const { return {item.width() / 2 + m_gap, item.height() / 2 + m_gap}; }

// The target may lie outside the rows here, as MoveLeft from row 0 gives -1; it goes to landing
// unclamped, along with the starting row and the count.
QModelIndex NavTileView::moveCursor(CursorAction action, Qt::KeyboardModifiers) {
    const int tiles = count();
    if (tiles == 0) return {};
    const int perRow = columns(viewport()->width());
    const int row = currentRow();
    int next = row;
    switch (action) {
    case MoveLeft:
    case MovePrevious:
        next = row - 1;
        break;
    case MoveRight:
    case MoveNext:
        next = row + 1;
        break;
    case MoveUp:
        next = row - perRow;
        break;
    case MoveDown:
        // From a full row to a shorter last one: its last tile.
        next = row + perRow < tiles ? row + perRow : ((row / perRow + 1) * perRow < tiles ? tiles - 1 : row);
        break;
    default:
        break;
    }
    return landing(action, row, next, tiles);
}

// Rows out of range are ignored, so callers may pass -1 for no row.
void NavTileView::updateRow(int row) {
    if (row >= 0 && row < count()) viewport()->update(slotRect(row));
}

void NavTileView::paintEvent(QPaintEvent* event) {
    const int tiles = count();
    if (tiles == 0) return;
    QPainter painter(viewport());
    const QRect exposed = event->rect();
    const QSize tile = m_tiles->tileSize();
    const int pitch = tile.height() + m_gap;
    const int perRow = columns(viewport()->width());
    // Whole lines meeting the exposed band, so the cost follows the area and not the model. With a
    // pitch of 150 and 3 per row, a band from 160 to 310 gives rows 3 up to, but not including, 9.
    const int first = std::max(0, exposed.top() / pitch) * perRow;
    const int end = std::min(tiles, (exposed.bottom() / pitch + 1) * perRow);
    const qreal dpr = viewport()->devicePixelRatioF();
    const int current = currentIndex().isValid() ? currentIndex().row() : -1;
    for (int row = first; row < end; ++row) {
        const QRect place = slotRect(row);
        if (!place.intersects(exposed)) continue;
        const NavItem* item = navItemAt(model()->index(row, 0, rootIndex()));
        if (!item) continue;
        NavTileDelegate::TileState state;
        if (row == m_hoveredRow) state.hovered = m_hoveredPart;
        if (row == pressedRow()) state.pressed = m_pressedPart;
        state.focused = hasFocus() && row == current;
        state.focusedPart = m_focusedPart;
        m_tiles->paintTile(&painter, place, *item, state, dpr);
    }
}

// Each tile is repainted around the change: the old row before the fields are overwritten, the new
// one after.
void NavTileView::hover(int row, Part part, const QPoint& global) {
    // Stored before the early return, so that the tip opens where the pointer is by then. Moves
    // within the same face do not restart the timer, which counts from entering it.
    m_hoverGlobal = global;
    if (row == m_hoveredRow && part == m_hoveredPart) return;
    const bool faceBefore = m_hoveredPart == Part::face;
    updateRow(m_hoveredRow);
    m_hoveredRow = row;
    m_hoveredPart = part;
    updateRow(m_hoveredRow);
    // Buttons take the arrow; the rest of a tile opens the link.
    if (row < 0) {
        viewport()->unsetCursor();
    } else {
        viewport()->setCursor(part == Part::star || part == Part::copy || part == Part::menu ? Qt::ArrowCursor
                                                                                            : Qt::PointingHandCursor);
    }
    if (part == Part::face) {
        m_tooltipTimer->start();
    } else {
        m_tooltipTimer->stop();
        if (faceBefore) QToolTip::hideText();
    }
}

bool NavTileView::viewportEvent(QEvent* event) {
    switch (event->type()) {
    case QEvent::Leave:
        // Falls through to the base class afterwards, which sees the leave event too.
        hover(-1, Part::none, {});
        break;
    case QEvent::ToolTip: {
        // A button's tip comes after the style's wait; the face's sooner (see the timer).
        auto* help = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(help->pos());
        const NavItem* item = navItemAt(index);
        const Part part = item ? m_tiles->partAt(help->pos() - visualRect(index).topLeft()) : Part::none;
        if (part == Part::star || part == Part::copy || part == Part::menu) {
            QToolTip::showText(help->globalPos(), NavTileDelegate::partToolTip(part, *item), viewport(),
                               partRect(index, part));
        } else if (part != Part::face) {
            // Reached off the buttons and the face. Over the face nothing is done, so a tip the
            // timer has already opened stays.
            QToolTip::hideText();
        }
        return true;
    }
    default:
        break;
    }
    return QAbstractItemView::viewportEvent(event);
}

void NavTileView::pressed(int row, QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    m_pressedPart = row < 0 ? Part::none : m_tiles->partAt(at - slotRect(row).topLeft());
    // Buttons are drawn sunken only while hovered, so the hover is brought up to date with the
    // press. It returns early when nothing moved, hence the separate repaint below.
    hover(row, m_pressedPart, event->globalPosition().toPoint());
    updateRow(row);
}

void NavTileView::moved(int row, QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    hover(row, row < 0 ? Part::none : m_tiles->partAt(at - slotRect(row).topLeft()), event->globalPosition().toPoint());
}

void NavTileView::released(int row, QMouseEvent* event) {
    // Cleared before the signals go out, so that a repaint during their handling no longer draws
    // the button pressed.
    const Part pressed = std::exchange(m_pressedPart, Part::none);
    updateRow(row);
    const QPoint at = event->position().toPoint();
    const bool button = pressed == Part::star || pressed == Part::copy || pressed == Part::menu;
    // A button counts when let go on itself; the rest of the tile anywhere on the tile.
    const bool tapped = button ? partRect(rowIndex(row), pressed).contains(at) : slotRect(row).contains(at);
    // Pressing copy and letting go on the menu button does nothing; pressing the face and letting
    // go on the star opens the link, as the press decides what is meant.
    if (tapped) activate(rowIndex(row), button ? pressed : Part::none);
}

// The common end of clicks and keys. An invalid index is ignored, so callers need not check it.
void NavTileView::activate(const QModelIndex& index, Part part) {
    if (!index.isValid()) return;
    switch (part) {
    case Part::star:
        emit favoriteRequested(index);
        break;
    case Part::copy:
        emit copyRequested(index);
        break;
    case Part::menu:
        // bottomLeft is still inside the button, so one more unit down puts the menu directly
        // beneath it.
        emit menuRequested(index, viewport()->mapToGlobal(partRect(index, Part::menu).bottomLeft() + QPoint(0, 1)));
        break;
    case Part::face:
    case Part::none:
        emit openRequested(index);
        break;
    }
}

// Enter opens the link whichever button has the focus, while space acts on the focused part and
// opens the link when there is none. The result is true even when activate ignored an invalid
// index.
bool NavTileView::trigger(const QModelIndex& index, Trigger trigger) {
    switch (trigger) {
    case Trigger::enter:
        activate(index, Part::none);
        break;
    case Trigger::space:
        activate(index, m_focusedPart);
        break;
    case Trigger::menu:
        activate(index, Part::menu);
        break;
    case Trigger::copy:
        activate(index, Part::copy);
        break;
    }
    return true;
}

// Tab and Backtab choose just the part here and leave the current row alone. For other reasons a
// part focused earlier is kept if there is a current row; otherwise the first tile is focused as a
// whole.
void NavTileView::focusEntered(Qt::FocusReason reason) {
    // Tab comes in at the first tile's first button, Backtab at the last tile's last one.
    if (reason == Qt::TabFocusReason) {
        m_focusedPart = Part::star;
    } else if (reason == Qt::BacktabFocusReason) {
        m_focusedPart = Part::menu;
    } else if (!currentIndex().isValid()) {
        setCurrentIndex(rowIndex(0));
        m_focusedPart = Part::none;
    }
}

// Numbers the buttons through the grid as row * 3 + part, so stepping crosses tiles by itself:
// copy of row 2 is 7, next is 8, its menu, then 9, the star of row 3. Returns false past either
// end and leaves the focus as it was.
bool NavTileView::stepFocus(bool next) {
    // The buttons of every tile in order: star, copy, menu.
    static constexpr Part kParts[] = {Part::star, Part::copy, Part::menu};
    const int part = m_focusedPart == Part::copy ? 1 : m_focusedPart == Part::menu ? 2 : 0;
    int step = currentRow() * 3 + part;
    // With row 2 focused as a whole, step is 6: forward it becomes 5 and then 6, the star;
    // backward it becomes 9 and then 8, the menu.
    if (m_focusedPart == Part::none) step = next ? step - 1 : step + 3;  // onto this tile's first or last
    step += next ? 1 : -1;
    if (step < 0 || step >= count() * 3) return false;
    m_focusedPart = kParts[step % 3];
    setCurrentIndex(rowIndex(step / 3));
    // Within one tile the current index does not change, so the repaint for the new part is asked
    // for here.
    updateRow(step / 3);
    return true;
}

}  // namespace vantory
