#include "features/navigator/presentation/navigator_card_column.h"

#include <QApplication>
#include <QScopedValueRollback>
#include <QWidget>

#include <algorithm>
#include <utility>

namespace vantory {

NavCardColumn::NavCardColumn(QWidget* parent, int spacing, Hooks hooks)
    : QLayout(parent), m_spacing(spacing), m_hooks(std::move(hooks)) {
    setContentsMargins(0, 0, 0, 0);
}

NavCardColumn::~NavCardColumn() {
    for (Slot& slot : m_slots) delete slot.item;
}

void NavCardColumn::setCards(const QList<std::pair<QString, QWidget*>>& cards) {
    for (Slot& slot : m_slots) delete slot.item;
    m_slots.clear();
    m_slots.reserve(cards.size());
    for (const auto& [key, card] : cards) {
        Slot slot;
        slot.key = key;
        if (card) {
            addChildWidget(card);
            slot.item = new QWidgetItem(card);
        }
        m_slots.append(slot);
    }
    invalidate();
}

int NavCardColumn::indexOf(const QString& key) const {
    for (int i = 0; i < m_slots.size(); ++i) {
        if (m_slots[i].key == key && !key.isEmpty()) return i;
    }
    return -1;
}

QWidget* NavCardColumn::cardAt(int index) const {
    const QWidgetItem* item = index >= 0 && index < m_slots.size() ? m_slots[index].item : nullptr;
    return item ? item->widget() : nullptr;
}

void NavCardColumn::addItem(QLayoutItem* item) {
    // Cards come in through setCards only.
    delete item;
}

int NavCardColumn::count() const {
    return int(std::count_if(m_slots.cbegin(), m_slots.cend(), [](const Slot& slot) { return slot.item; }));
}

QLayoutItem* NavCardColumn::itemAt(int index) const {
    for (const Slot& slot : m_slots) {
        if (slot.item && index-- == 0) return slot.item;
    }
    return nullptr;
}

QLayoutItem* NavCardColumn::takeAt(int index) {
    for (Slot& slot : m_slots) {
        if (slot.item && index-- == 0) {
            QLayoutItem* item = std::exchange(slot.item, nullptr);
            slot.measuredWidth = -1;
            invalidate();
            return item;
        }
    }
    return nullptr;
}

void NavCardColumn::invalidate() {
    m_placesWidth = -1;
    m_hintWidth = -1;
    m_minimumWidth = -1;
    QLayout::invalidate();
}

int NavCardColumn::heightAt(int index, int width) const {
    const Slot& slot = m_slots[index];
    if (QWidget* card = slot.item ? slot.item->widget() : nullptr) {
        // Asked of the widget itself: its layout item reads nothing from a hidden one.
        const int height = card->hasHeightForWidth() ? card->heightForWidth(width) : card->sizeHint().height();
        return std::clamp(height, card->minimumHeight(), card->maximumHeight());
    }
    if (slot.measuredWidth != width) {
        auto& cached = const_cast<Slot&>(slot);
        cached.measured = m_hooks.measure ? m_hooks.measure(slot.key, width) : QSize();
        cached.measuredWidth = width;
    }
    return slot.measured.height();
}

void NavCardColumn::computePlaces(int width) const {
    if (width == m_placesWidth) return;
    m_placesWidth = width;
    m_places.clear();
    m_places.reserve(m_slots.size());
    int y = 0;
    for (int i = 0; i < m_slots.size(); ++i) {
        const int height = heightAt(i, width);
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
    // Asked on every pass of the scroll area; the widest built card's wish is kept until a change.
    if (m_hintWidth < 0) {
        m_hintWidth = 0;
        for (const Slot& slot : m_slots) {
            if (slot.item) m_hintWidth = std::max(m_hintWidth, slot.item->widget()->sizeHint().width());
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
        // Cards not built count with what they would ask, so that building one never widens the page.
        const int width = m_contents.width() > 0 ? m_contents.width() : std::max(0, m_hintWidth);
        m_minimumWidth = 0;
        for (int i = 0; i < m_slots.size(); ++i) {
            if (QWidget* card = cardAt(i)) {
                m_minimumWidth = std::max({m_minimumWidth, card->minimumWidth(), card->minimumSizeHint().width()});
            } else {
                heightAt(i, width);
                m_minimumWidth = std::max(m_minimumWidth, m_slots[i].measured.width());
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

QRect NavCardColumn::placeOf(int index) const {
    if (index < 0 || index >= m_slots.size()) return {};
    computePlaces(m_contents.width());
    return m_places[index].translated(m_contents.topLeft());
}

QWidget* NavCardColumn::buildAt(int index, int width) {
    Slot& slot = m_slots[index];
    QWidget* card = m_hooks.build(slot.key, width);
    // Built at the height it was measured at: the places stay as they are.
    addChildWidget(card);
    slot.item = new QWidgetItem(card);
    return card;
}

void NavCardColumn::letGo(int index) {
    Slot& slot = m_slots[index];
    QWidget* card = slot.item->widget();
    delete std::exchange(slot.item, nullptr);
    slot.measuredWidth = -1;
    emit released(slot.key, card);
}

QWidget* NavCardColumn::build(int index) {
    if (index < 0 || index >= m_slots.size()) return nullptr;
    if (QWidget* card = cardAt(index)) return card;
    if (m_contents.width() <= 0 || m_slots[index].key.isEmpty()) return nullptr;
    // Showing it lays the column out again, which would let it go at once if it is far.
    const QScopedValueRollback placing(m_placing, true);
    const QRect place = placeOf(index);
    QWidget* card = buildAt(index, m_contents.width());
    card->setGeometry(place);
    card->show();
    emit cardsBuilt();
    return card;
}

void NavCardColumn::showNear() {
    if (m_contents.width() <= 0 || m_placing) return;
    // Showing a card lays the column out again; that pass places, the outer one builds.
    const QScopedValueRollback placing(m_placing, true);
    const int width = m_contents.width();
    computePlaces(width);
    // Built half a window beyond the screen, let go again two windows away.
    const QRect window = m_hooks.window();
    const int reach = std::max(1, window.height());
    const int nearTop = window.top() - reach / 2;
    const int nearBottom = window.bottom() + reach / 2;
    const int farTop = window.top() - 2 * reach;
    const int farBottom = window.bottom() + 2 * reach;
    // Nothing is let go while a menu or a dialog runs: a card's button may be waiting on it.
    const bool holding = QApplication::activePopupWidget() || QApplication::activeModalWidget();
    QWidget* focus = QApplication::focusWidget();
    bool built = false;
    for (int i = 0; i < m_slots.size(); ++i) {
        const QRect place = m_places.value(i).translated(m_contents.topLeft());
        const bool near = place.bottom() >= nearTop && place.top() <= nearBottom;
        const bool far = place.bottom() < farTop || place.top() > farBottom;
        QWidget* card = cardAt(i);
        if (!card) {
            if (!near) continue;
            card = buildAt(i, width);
            built = true;
        }
        const bool keyless = m_slots[i].key.isEmpty();
        if (near || (!far && !card->isHidden()) || (focus && card->isAncestorOf(focus)) ||
            (!keyless && (holding || (m_hooks.inUse && m_hooks.inUse(card))))) {
            card->setGeometry(place);
            card->show();
        } else if (keyless) {
            // Explicitly, or a widget never shown would show itself wherever it last was.
            card->hide();
        } else {
            letGo(i);
        }
    }
    if (built) emit cardsBuilt();
}

}  // namespace vantory
