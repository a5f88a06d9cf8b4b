#include "features/navigator/presentation/navigator_tile_grid.h"

#include <QApplication>

#include <algorithm>
#include <utility>

namespace vantory {

NavTileGrid::NavTileGrid(QSize tile, int gap, Make make, QWidget* parent)
    : QWidget(parent), m_tile(tile), m_gap(gap), m_make(std::move(make)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void NavTileGrid::setIds(const QStringList& ids) {
    if (ids == m_ids) return;
    const bool resized = ids.size() != m_ids.size();
    m_ids = ids;
    m_index.clear();
    m_index.reserve(ids.size());
    for (int i = 0; i < ids.size(); ++i) m_index.insert(ids[i], i);
    if (resized) updateGeometry();
    place();
}

void NavTileGrid::setWindow(const QRect& window) {
    if (m_window == window) return;
    m_window = window;
    place();
}

int NavTileGrid::columns(int width) const {
    // As many as fit with the gap between them, and at least one.
    return std::max(1, (width + m_gap) / (m_tile.width() + m_gap));
}

QRect NavTileGrid::slotRect(int index) const {
    const int perRow = columns(width());
    return {QPoint((index % perRow) * (m_tile.width() + m_gap), (index / perRow) * (m_tile.height() + m_gap)), m_tile};
}

int NavTileGrid::heightFor(int count, int width, QSize tile, int gap) {
    if (count <= 0) return 0;
    const int perRow = std::max(1, (width + gap) / (tile.width() + gap));
    const int rows = (count + perRow - 1) / perRow;
    return rows * tile.height() + (rows - 1) * gap;
}

int NavTileGrid::heightForWidth(int width) const { return heightFor(int(m_ids.size()), width, m_tile, m_gap); }

QSize NavTileGrid::sizeHint() const {
    // All tiles in one row, as a flow of them would ask.
    const int count = int(m_ids.size());
    if (count == 0) return {0, 0};
    return {count * m_tile.width() + (count - 1) * m_gap, m_tile.height()};
}

QSize NavTileGrid::minimumSizeHint() const { return m_ids.isEmpty() ? QSize(0, 0) : m_tile; }

void NavTileGrid::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    place();
}

std::pair<int, int> NavTileGrid::indicesMeeting(int top, int bottom) const {
    const int count = int(m_ids.size());
    const int pitch = m_tile.height() + m_gap;
    if (bottom < 0 || count == 0) return {0, 0};
    const int perRow = columns(width());
    const int first = std::min(count, (std::max(0, top) / pitch) * perRow);
    const int end = std::min(count, (bottom / pitch + 1) * perRow);
    return {first, std::max(first, end)};
}

void NavTileGrid::place() {
    if (!m_window || width() <= 0) {
        // Not on the page yet: nothing is built, and tiles of ids gone are hidden.
        for (auto it = m_tiles.cbegin(); it != m_tiles.cend(); ++it) {
            if (!m_index.contains(it.key())) it.value()->hide();
        }
        return;
    }
    // Tiles not built ahead are built one row beyond what is on screen (building is what a
    // keystroke that brings new links into view waits for). Tiles are shown up to two windows
    // away and hidden beyond; only tiles of ids gone are let go, once far.
    const int reach = std::max(1, m_window->height());
    const int row = m_tile.height() + m_gap;
    const auto [buildFirst, buildEnd] = indicesMeeting(m_window->top() - row, m_window->bottom() + row);
    const int keepTop = m_window->top() - 2 * reach;
    const int keepBottom = m_window->bottom() + 2 * reach;
    const auto [keepFirst, keepEnd] = indicesMeeting(keepTop, keepBottom);
    const bool near = keepBottom >= 0 && keepTop < std::max(1, height());
    QWidget* focus = QApplication::focusWidget();
    for (auto it = m_tiles.begin(); it != m_tiles.end();) {
        QWidget* tile = it.value();
        const int index = m_index.value(it.key(), -1);
        const bool inUse = focus && tile->isAncestorOf(focus);
        if (index >= 0 && ((index >= keepFirst && index < keepEnd) || inUse)) {
            tile->setGeometry(slotRect(index));
            tile->show();
            m_tilesShown = true;
            ++it;
        } else if (index >= 0 || near || inUse || m_kept.contains(it.key())) {
            tile->hide();
            ++it;
        } else {
            release(tile);
            it = m_tiles.erase(it);
        }
    }
    bool built = false;
    for (int i = buildFirst; i < buildEnd; ++i) {
        if (m_tiles.contains(m_ids[i])) continue;
        QWidget* tile = make(m_ids[i]);
        tile->setGeometry(slotRect(i));
        tile->show();
        m_tilesShown = true;
        built = true;
    }
    if (built) chainFocus();
}

QWidget* NavTileGrid::make(const QString& id) {
    QWidget* tile = m_make(id, this);
    m_tiles.insert(id, tile);
    return tile;
}

void NavTileGrid::setAllIds(const QStringList& ids) {
    m_allIds = ids;
    m_kept = QSet<QString>(ids.cbegin(), ids.cend());
}

bool NavTileGrid::buildAhead(const QDeadlineTimer& deadline) {
    bool built = false;
    bool done = true;
    for (const QString& id : std::as_const(m_allIds)) {
        if (m_tiles.contains(id)) continue;
        if (deadline.hasExpired()) {
            done = false;
            break;
        }
        QWidget* tile = make(id);
        // Styled and laid out now, so that showing it later only places and paints it.
        tile->resize(m_tile);
        tile->ensurePolished();
        if (QLayout* layout = tile->layout()) layout->activate();
        built = true;
    }
    if (built) chainFocus();
    return done;
}

void NavTileGrid::letGo() {
    m_window.reset();
    if (!std::exchange(m_tilesShown, false)) return;  // already hidden: nothing to walk
    QWidget* focus = QApplication::focusWidget();
    for (QWidget* tile : std::as_const(m_tiles)) {
        if (!(focus && tile->isAncestorOf(focus))) tile->hide();
    }
}

void NavTileGrid::release(QWidget* tile) {
    tile->hide();
    tile->deleteLater();
}

void NavTileGrid::chainFocus() {
    // Tiles built late join the end of the window's tab chain; Tab should walk them in the
    // grid's order, after whatever precedes the grid.
    QWidget* previous = previousInFocusChain();
    while (previous && previous != this && (previous->focusPolicy() == Qt::NoFocus || isAncestorOf(previous))) {
        previous = previous->previousInFocusChain();
    }
    if (previous == this) previous = nullptr;
    for (const QString& id : std::as_const(m_ids)) {
        QWidget* tile = m_tiles.value(id);
        if (!tile) continue;
        for (QWidget* child : tile->findChildren<QWidget*>()) {
            if (!(child->focusPolicy() & Qt::TabFocus)) continue;
            if (previous) QWidget::setTabOrder(previous, child);
            previous = child;
        }
    }
}

// ---- column ----

NavCardColumn::NavCardColumn(QWidget* parent, int spacing, std::function<QRect()> window, std::function<void()> placed)
    : QLayout(parent), m_spacing(spacing), m_window(std::move(window)), m_placed(std::move(placed)) {
    setContentsMargins(0, 0, 0, 0);
}

NavCardColumn::~NavCardColumn() { qDeleteAll(m_items); }

void NavCardColumn::addItem(QLayoutItem* item) {
    m_items.append(item);
    invalidate();
}

QLayoutItem* NavCardColumn::takeAt(int index) {
    if (index < 0 || index >= m_items.size()) return nullptr;
    QLayoutItem* item = m_items.takeAt(index);
    invalidate();
    return item;
}

void NavCardColumn::invalidate() {
    m_placesWidth = -1;
    m_hintWidth = -1;
    m_minimumWidth = -1;
    QLayout::invalidate();
}

void NavCardColumn::computePlaces(int width) const {
    if (width == m_placesWidth) return;
    m_placesWidth = width;
    m_places.clear();
    m_places.reserve(m_items.size());
    int y = 0;
    for (QLayoutItem* item : m_items) {
        QWidget* widget = item->widget();
        int height = 0;
        if (widget) {
            // Asked of the widget itself: its layout item reads nothing from a hidden one.
            height = widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
            height = std::clamp(height, widget->minimumHeight(), widget->maximumHeight());
        } else {
            height = item->sizeHint().height();
        }
        if (!m_places.isEmpty()) y += m_spacing;
        m_places.append(QRect(0, y, width, height));
        y += height;
    }
    m_total = y;
}

int NavCardColumn::heightForWidth(int width) const {
    const QMargins margins = contentsMargins();
    computePlaces(width - margins.left() - margins.right());
    return m_total + margins.top() + margins.bottom();
}

QSize NavCardColumn::sizeHint() const {
    // Asked on every pass of the scroll area; the widest card's wish is kept until a change.
    if (m_hintWidth < 0) {
        m_hintWidth = 0;
        for (QLayoutItem* item : m_items) {
            if (QWidget* widget = item->widget()) m_hintWidth = std::max(m_hintWidth, widget->sizeHint().width());
        }
    }
    // Once placed, the width the column has: the height for any other width would make every
    // card work out its height again, on every pass of the scroll area.
    const QMargins margins = contentsMargins();
    const int width = m_contents.width() > 0 ? m_contents.width() : m_hintWidth;
    computePlaces(width);
    return {width + margins.left() + margins.right(), m_total + margins.top() + margins.bottom()};
}

QSize NavCardColumn::minimumSize() const {
    if (m_minimumWidth < 0) {
        m_minimumWidth = 0;
        for (QLayoutItem* item : m_items) {
            if (QWidget* widget = item->widget()) {
                m_minimumWidth = std::max({m_minimumWidth, widget->minimumWidth(), widget->minimumSizeHint().width()});
            }
        }
    }
    const QMargins margins = contentsMargins();
    return {m_minimumWidth + margins.left() + margins.right(), 0};
}

void NavCardColumn::setGeometry(const QRect& rect) {
    QLayout::setGeometry(rect);
    m_contents = rect.marginsRemoved(contentsMargins());
    computePlaces(m_contents.width());
    showNear();
}

QRect NavCardColumn::placeOf(const QWidget* widget) const {
    computePlaces(m_contents.width());
    for (int i = 0; i < m_items.size(); ++i) {
        if (m_items[i]->widget() == widget) return m_places[i].translated(m_contents.topLeft());
    }
    return {};
}

void NavCardColumn::showNear() {
    if (m_contents.width() <= 0) return;
    computePlaces(m_contents.width());
    // Shown half a window beyond the screen, hidden again two windows away.
    const QRect window = m_window();
    const int reach = std::max(1, window.height());
    const int nearTop = window.top() - reach / 2;
    const int nearBottom = window.bottom() + reach / 2;
    const int farTop = window.top() - 2 * reach;
    const int farBottom = window.bottom() + 2 * reach;
    QWidget* focus = QApplication::focusWidget();
    for (int i = 0; i < m_items.size(); ++i) {
        QWidget* widget = m_items[i]->widget();
        if (!widget) continue;
        const QRect place = m_places[i].translated(m_contents.topLeft());
        const bool near = place.bottom() >= nearTop && place.top() <= nearBottom;
        const bool far = place.bottom() < farTop || place.top() > farBottom;
        if (near || (!far && !widget->isHidden()) || (focus && widget->isAncestorOf(focus))) {
            widget->setGeometry(place);
            widget->show();
        } else {
            // Explicitly, or a widget never shown would show itself wherever it last was.
            widget->hide();
        }
    }
    if (m_placed) m_placed();
}

}  // namespace vantory
