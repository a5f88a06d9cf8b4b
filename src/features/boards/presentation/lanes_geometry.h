#pragma once

#include "shell/kit/windowing.h"

#include <QRect>
#include <QSize>

#include <functional>

namespace vantory {

// Where the lanes view puts its lanes, worked out from the body's size and the heights the
// lanes' cards ask for: no widget has to be laid out to know what is where, or what shows.

struct LanesLayoutMetrics {
    int slotCount = 0;
    double slotWidth = 0;
    int laneHeight = 0;
};
// Slots and their width for `laneCount` lanes in a body of width × height.
LanesLayoutMetrics lanesLayoutFor(int laneCount, int width, int height);

// The gap between two lanes, and between two board cards of a lane.
constexpr int kLaneGap = 10;
constexpr int kBoardCardGap = 8;

struct LanesPlacement {
    LanesLayoutMetrics metrics;  // its lane height without the horizontal bar when that shows
    int slotWidth = 0;           // in whole pixels
    QSize row;                   // the scrolled row of slots
    ScrollBarsShown bars;

    int slotLeft(int slot) const;
    // The slot's first and last pixel across the row.
    std::pair<int, int> slotSpan(int slot) const { return {slotLeft(slot), slotLeft(slot) + slotWidth - 1}; }
};

// The lanes of a view whose inside is `whole` with no bar taken off; `laneContent` gives the
// height the cards of a lane ask for at a slot's width (0 for a lane without cards).
LanesPlacement placeLanes(int laneCount, QSize whole, int horizontalBar, int verticalBar,
                          const std::function<int(int lane, int slotWidth)>& laneContent);

// The places of a lane's board cards, `kBoardCardGap` apart below a top slot of `topSlot`, and the
// height the lane asks for: down to its last card's bottom.
StackOffsets boardCardPlaces(const QList<int>& cardHeights, int topSlot);
int laneContentHeight(const StackOffsets& cards);

// The part of a view showing the row from `scroll` on, in the coordinates of something at
// `origin` in the row.
inline QRect viewFrom(const QRect& view, QPoint scroll, QPoint origin) {
    return view.translated(scroll - origin);
}

}  // namespace vantory
