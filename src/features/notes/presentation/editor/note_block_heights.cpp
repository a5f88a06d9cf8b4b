/*
 * Keeps block heights and their prefix sums, so that a block's top and the block at a point can be
 * found. Edits only lower m_topsValid; topOf and blockAt sum the missing entries again on demand.
 */
#include "features/notes/presentation/editor/note_block_heights.h"

#include <algorithm>

namespace vantory {

// The top of the changed block itself still holds, as it depends on earlier heights only.
void NoteBlockHeights::topsChangedAfter(int number) { m_topsValid = std::min(m_topsValid, number + 1); }

void NoteBlockHeights::set(int number, double height) {
    m_heights[size_t(number)] = height;
    topsChangedAfter(number);
}

void NoteBlockHeights::replace(int from, int removed, const std::vector<double>& heights) {
    m_heights.erase(m_heights.begin() + from, m_heights.begin() + from + removed);
    m_heights.insert(m_heights.begin() + from, heights.begin(), heights.end());
    topsChangedAfter(from);
}

void NoteBlockHeights::append(double height) {
    m_heights.push_back(height);
    topsChangedAfter(count() - 1);
}

void NoteBlockHeights::clear() {
    m_heights.clear();
    m_tops.clear();
    m_topsValid = 0;
}

double NoteBlockHeights::topOf(int number) const {
    number = std::clamp(number, 0, count());
    // One extra entry holds the total height.
    if (m_tops.size() != m_heights.size() + 1) {
        m_tops.resize(m_heights.size() + 1);
        m_topsValid = std::min(m_topsValid, int(m_tops.size()));
    }
    if (m_topsValid == 0) {
        m_tops[0] = 0;
        m_topsValid = 1;
    }
    for (int i = m_topsValid; i <= number; ++i) {
        m_tops[size_t(i)] = m_tops[size_t(i - 1)] + m_heights[size_t(i - 1)];
    }
    m_topsValid = std::max(m_topsValid, number + 1);
    return m_tops[size_t(number)];
}

int NoteBlockHeights::blockAt(double y) const {
    if (count() == 0) {
        return -1;
    }
    topOf(count());
    // The total is left out of the search. Heights 10 and 20 give tops 0 and 10: y = 10 finds
    // block 1, and -5 clamps to block 0.
    const auto it = std::upper_bound(m_tops.begin(), m_tops.begin() + count(), y);
    return std::clamp(int(it - m_tops.begin()) - 1, 0, count() - 1);
}

}  // namespace vantory
