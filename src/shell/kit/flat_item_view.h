#pragma once

#include <QAbstractItemView>

namespace vantory {

// An item view that lays out and paints all its items itself, unscrolled, and keeps a current
// item but no selection: the navigator's link tiles and the IT tools menu.
class FlatItemView : public QAbstractItemView {
public:
    using QAbstractItemView::QAbstractItemView;

protected:
    int horizontalOffset() const override { return 0; }
    int verticalOffset() const override { return 0; }
    bool isIndexHidden(const QModelIndex&) const override { return false; }
    void setSelection(const QRect&, QItemSelectionModel::SelectionFlags) override {}
    QRegion visualRegionForSelection(const QItemSelection&) const override { return {}; }

    // The current item's row, or -1.
    int currentRow() const { return currentIndex().isValid() ? currentIndex().row() : -1; }

    // Where a cursor move from `row` lands among `rows` items, given where the view's own moves
    // would take it (`next`): Home and Page Up on the first, End and Page Down on the last, with
    // no current item on the first, and a move past either end stays put.
    QModelIndex landing(CursorAction action, int row, int next, int rows) const {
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
        return model()->index(next, 0, rootIndex());
    }
};

}  // namespace vantory
