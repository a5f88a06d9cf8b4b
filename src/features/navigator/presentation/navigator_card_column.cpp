#include "features/navigator/presentation/navigator_card_column.h"

#include <QApplication>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vantory {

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
