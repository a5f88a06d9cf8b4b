/*
 * Computes the lanes view's slots, row size and scroll bars from plain numbers: lanesLayoutFor
 * sizes the slots, then placeLanes asks for each lane's content height at that width and settles
 * which bars show.
 */
#include "features/boards/presentation/lanes_geometry.h"

#include <algorithm>
#include <cmath>

namespace vantory {

LanesLayoutMetrics lanesLayoutFor(int laneCount, int width, int height) {
    const int w = std::max(width - 8, 0);
    // 298 is the least slot width, 288, plus the gap of 10. A width of 1000 gives w = 992 and fit
    // = 3: one lane gets 3 slots of 324, five lanes get 6 slots held at 288.
    const int fit = std::max(1, static_cast<int>(std::floor((w + kLaneGap) / 298.0)));
    LanesLayoutMetrics m;
    // There is always one slot more than there are lanes, even if the row must then scroll.
    m.slotCount = std::max(laneCount + 1, fit);
    m.slotWidth = std::max((w - (m.slotCount - 1) * static_cast<double>(kLaneGap)) / m.slotCount, 288.0);
    m.laneHeight = std::max(height - 4, 0);
    return m;
}

int LanesPlacement::slotLeft(int slot) const {
    return static_cast<int>(std::round(slot * (metrics.slotWidth + kLaneGap)));
}

LanesPlacement placeLanes(int laneCount, QSize whole, int horizontalBar, int verticalBar,
                          const std::function<int(int lane, int slotWidth)>& laneContent) {
    LanesPlacement placement;
    placement.metrics = lanesLayoutFor(laneCount, whole.width(), whole.height());
    placement.slotWidth = static_cast<int>(std::floor(placement.metrics.slotWidth));
    const int lastRight = placement.slotLeft(placement.metrics.slotCount - 1) + placement.slotWidth;
    const int rowWidth = std::max(whole.width() - 8, lastRight);
    // Wider than the view: the horizontal bar takes its height off the lanes, so that no
    // vertical bar comes with it.
    if (rowWidth > whole.width()) {
        placement.metrics.laneHeight = std::max(whole.height() - horizontalBar, 0);
    }
    // The row is never shorter than the lane height, however little the cards need.
    int tallest = placement.metrics.laneHeight;
    for (int lane = 0; lane < laneCount; ++lane) {
        tallest = std::max(tallest, laneContent(lane, placement.slotWidth));
    }
    placement.row = QSize(rowWidth, tallest);
    placement.bars = scrollBarsFor(placement.row, whole, horizontalBar, verticalBar);
    return placement;
}

StackOffsets boardCardPlaces(const QList<int>& cardHeights, int topSlot) {
    return StackOffsets(cardHeights, kBoardCardGap, topSlot);
}

int laneContentHeight(const StackOffsets& cards) { return cards.total(); }

}  // namespace vantory
