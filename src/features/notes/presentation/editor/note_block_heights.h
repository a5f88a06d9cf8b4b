#pragma once

#include <cstddef>
#include <vector>

namespace vantory {

// One height per block of a document and the running tops over them. The tops are summed when
// asked for, from the last one that still holds: a change of some blocks' heights moves every
// block after them by arithmetic the next time a top is asked for, never by visiting them.
class NoteBlockHeights {
public:
    int count() const { return int(m_heights.size()); }
    double at(int number) const { return m_heights[std::size_t(number)]; }
    void set(int number, double height);
    // Blocks [from, from + removed) replaced by blocks of these heights.
    void replace(int from, int removed, const std::vector<double>& heights);
    void append(double height);
    void reserve(int count) { m_heights.reserve(std::size_t(count)); }
    void clear();

    // The sum of the heights of the blocks before `number` (clamped to [0, count]).
    double topOf(int number) const;
    // The last block whose top is at or above `y`; the first for a point above it, -1 when
    // there are none.
    int blockAt(double y) const;

private:
    void topsChangedAfter(int number);

    std::vector<double> m_heights;
    mutable std::vector<double> m_tops;  // m_tops[i]: the sum of the heights before block i
    mutable int m_topsValid = 0;         // entries of m_tops that hold
};

}  // namespace vantory
