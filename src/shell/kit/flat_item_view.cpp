/*
 * Handles mouse, keyboard and focus for an item view that sits at full size in a scrolling page.
 * Pointer positions become row numbers through rowAt and go to the pressed, moved and released
 * hooks; the base class's own mouse handling is not called. Keys on the current item become
 * triggers, and Tab walks from item to item before focus leaves the view. The current index ties
 * these together: changing it or the focus repaints the affected rows.
 */
#include "shell/kit/flat_item_view.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollArea>

#include <optional>
#include <utility>

namespace vantory {

// Gives 0 without a model, so the range checks built on it refuse every row.
int FlatItemView::count() const { return model() ? model()->rowCount(rootIndex()) : 0; }

QModelIndex FlatItemView::indexAt(const QPoint& point) const {
    const int row = rowAt(point);
    return row < 0 ? QModelIndex() : rowIndex(row);
}

// Does nothing without the focus, so a current item changed from elsewhere does not move the page.
void FlatItemView::scrollTo(const QModelIndex& index, ScrollHint) {
    // The page scrolls, not the view: the item is brought into the page's view.
    if (!hasFocus()) return;
    const QRect item = visualRect(index);
    if (item.isEmpty()) return;
    for (QWidget* at = parentWidget(); at; at = at->parentWidget()) {
        // Takes the nearest scroll area whose content holds this view; mapTo below needs that
        // ancestry.
        if (auto* area = qobject_cast<QScrollArea*>(at); area && area->widget() && area->widget()->isAncestorOf(this)) {
            const QPoint centre = viewport()->mapTo(area->widget(), item.center());
            const QSize margins = scrollMargins(item);
            area->ensureVisible(centre.x(), centre.y(), margins.width(), margins.height());
            return;
        }
    }
}

// Turns a cursor move into an index; `next` is the caller's candidate row, used for the moves not
// named here. Without a current row each move lands on the first. With 5 rows, a candidate of 5 is
// out of range and the current index stays.
QModelIndex FlatItemView::landing(CursorAction action, int row, int next, int rows) const {
    if (action == MoveHome || action == MovePageUp) {
        next = 0;
    } else if (action == MoveEnd || action == MovePageDown) {
        next = rows - 1;
    }
    if (row < 0) {
        next = 0;
    }
    if (next < 0 || next >= rows) {
        return currentIndex();
    }
    return rowIndex(next);
}

// The row check skips an index that lies past the end of a model that has since shrunk.
void FlatItemView::updateItem(const QModelIndex& index) {
    if (index.isValid() && index.row() < count()) viewport()->update(visualRect(index));
}

void FlatItemView::currentChanged(const QModelIndex& current, const QModelIndex& previous) {
    QAbstractItemView::currentChanged(current, previous);
    updateItem(previous);
    updateItem(current);
}

void FlatItemView::pressed(int, QMouseEvent*) {}

void FlatItemView::mousePressEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    // May be negative for a press beside the rows; the hook is still told, but the release is then
    // ignored.
    m_pressedRow = rowAt(event->position().toPoint());
    pressed(m_pressedRow, event);
}

void FlatItemView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    moved(rowAt(event->position().toPoint()), event);
}

void FlatItemView::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton || m_pressedRow < 0) return;
    // Reports the row that was pressed, wherever the pointer is now. The field is reset before the
    // hook runs.
    released(std::exchange(m_pressedRow, -1), event);
}

void FlatItemView::mouseDoubleClickEvent(QMouseEvent* event) {
    // The second click of a double click is a click like the first.
    mousePressEvent(event);
}

void FlatItemView::keyPressEvent(QKeyEvent* event) {
    const QModelIndex current = currentIndex();
    if (current.isValid()) {
        const int key = event->key();
        std::optional<Trigger> asked;
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            asked = Trigger::enter;
        } else if (key == Qt::Key_Space || key == Qt::Key_Select) {
            asked = Trigger::space;
        } else if (key == Qt::Key_Menu || (key == Qt::Key_F10 && event->modifiers() == Qt::ShiftModifier)) {
            asked = Trigger::menu;
        } else if (event == QKeySequence::Copy) {
            asked = Trigger::copy;
        }
        // A trigger that returns false leaves the key to the base class, as do keys that ask for
        // nothing.
        if (asked && trigger(current, *asked)) return;
    }
    QAbstractItemView::keyPressEvent(event);
}

void FlatItemView::focusInEvent(QFocusEvent* event) {
    QAbstractItemView::focusInEvent(event);
    const int rows = count();
    if (rows == 0) return;
    // Tab comes in at the first item, Backtab at the last.
    if (event->reason() == Qt::TabFocusReason) {
        setCurrentIndex(rowIndex(0));
    } else if (event->reason() == Qt::BacktabFocusReason) {
        setCurrentIndex(rowIndex(rows - 1));
    }
    // Called after the current item is set, so the hook sees where the focus landed.
    focusEntered(event->reason());
    updateItem(currentIndex());
}

void FlatItemView::focusOutEvent(QFocusEvent* event) {
    QAbstractItemView::focusOutEvent(event);
    // The current index stays the same, so currentChanged does not repaint the item for the lost
    // focus.
    updateItem(currentIndex());
}

// Returns false at either end without moving: with 3 rows, a step forward from row 2 asks for row
// 3.
bool FlatItemView::stepFocus(bool next) {
    const int row = currentRow() + (next ? 1 : -1);
    if (row < 0 || row >= count()) return false;
    setCurrentIndex(rowIndex(row));
    return true;
}

bool FlatItemView::focusNextPrevChild(bool next) {
    // When no item is left to step to, the base class moves the focus on, so Tab is not trapped in
    // the view.
    if (hasFocus() && currentIndex().isValid() && count() > 0 && stepFocus(next)) return true;
    return QAbstractItemView::focusNextPrevChild(next);
}

}  // namespace vantory
