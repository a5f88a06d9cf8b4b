#pragma once

#include <QAbstractItemView>

class QKeyEvent;
class QMouseEvent;

namespace vantory {

// An item view that lays out and paints all its items itself, unscrolled, and keeps a current
// item but no selection: the navigator's link tiles and the IT tools menu. The page around it
// scrolls, not the view.
//
// The mouse: a left press on an item and its release make a click (pressed(), released()); the
// second click of a double click is a click like the first. The keyboard: the keys below act on
// the current item (trigger()), the others move it (moveCursor()); Tab comes in at the first
// item, Backtab at the last, and walks the items' stops (stepFocus()) before it leaves the view.
class FlatItemView : public QAbstractItemView {
public:
    using QAbstractItemView::QAbstractItemView;

    int count() const;
    QModelIndex indexAt(const QPoint& point) const override;
    void scrollTo(const QModelIndex& index, ScrollHint hint = EnsureVisible) override;

protected:
    // What a key asks of the current item.
    enum class Trigger {
        enter,  // Return, Enter
        space,  // Space, Select
        menu,   // the menu key, Shift+F10
        copy,   // the platform's copy keys
    };

    // The item's row at a point of the viewport, or -1 (between items, past the last).
    virtual int rowAt(const QPoint& point) const = 0;
    // Acts on a key for `index`; false leaves the key to the view (a copy copies the item's text).
    virtual bool trigger(const QModelIndex& index, Trigger trigger) = 0;
    // A left press on `row` (-1: none), the release of one on `row`, and the pointer moving
    // over `row` (-1: over none).
    virtual void pressed(int row, QMouseEvent* event);
    virtual void released(int row, QMouseEvent* event) = 0;
    virtual void moved(int row, QMouseEvent* event) = 0;
    // The focus came in (after Tab or Backtab made the first or last item current).
    virtual void focusEntered(Qt::FocusReason) {}
    // Tab within the view: the stop after (or before) the current one; false past the last.
    virtual bool stepFocus(bool next);
    // How much room around an item scrolling to it leaves, each side.
    virtual QSize scrollMargins(const QRect& item) const = 0;
    // Paints an item's place again (its look follows the current item and the focus).
    void updateItem(const QModelIndex& index);

    QModelIndex rowIndex(int row) const { return model()->index(row, 0, rootIndex()); }
    // The current item's row, or -1.
    int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }
    // The row a left press is held on, or -1.
    int pressedRow() const { return m_pressedRow; }
    void clearPress() { m_pressedRow = -1; }

    // Where a cursor move from `row` lands among `rows` items, given where the view's own moves
    // would take it (`next`): Home and Page Up on the first, End and Page Down on the last, with
    // no current item on the first, and a move past either end stays put.
    QModelIndex landing(CursorAction action, int row, int next, int rows) const;

    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

    void currentChanged(const QModelIndex& current, const QModelIndex& previous) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    int m_pressedRow = -1;
};

}  // namespace vantory
