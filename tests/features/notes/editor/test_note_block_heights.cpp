// ctest-labels: ui
#include "features/notes/presentation/editor/note_block_heights.h"

#include <QRandomGenerator>
#include <QTest>

#include <vector>

using namespace vantory;

namespace {

// The top of each block summed from the start every time, as the kept tops must give.
double naiveTop(const std::vector<double>& heights, int number) {
    // Sums the blocks before `number`, so 0 gives 0 and the block count gives the total height.
    double top = 0;
    for (int i = 0; i < number; ++i) {
        top += heights[size_t(i)];
    }
    return top;
}

// The last block whose top is at or above y wins, so among blocks sharing a top the later one is
// found. Heights 3, 0, 4 have tops 0, 3, 3, and y = 3 gives block 2. A y above the first block
// gives 0, and no blocks give -1.
int naiveBlockAt(const std::vector<double>& heights, double y) {
    if (heights.empty()) {
        return -1;
    }
    int found = 0;
    for (int i = 0; i < int(heights.size()); ++i) {
        if (naiveTop(heights, i) <= y) {
            found = i;
        }
    }
    return found;
}

}  // namespace

// Runs NoteBlockHeights beside a plain vector that takes the same changes, with the naive
// functions above as reference.
class TestNoteBlockHeights : public QObject {
    Q_OBJECT

private slots:
    // Whatever order heights are changed, blocks replaced or added and tops asked for in, every
    // top and every block found by a point is what summing the heights afresh gives.
    void topsFollowEveryChange() {
        // A fixed seed makes a failing sequence repeat.
        QRandomGenerator random(20261217);
        NoteBlockHeights heights;
        std::vector<double> expected;
        // Heights run from 0 to 14.5 in halves, which a double holds exactly, so the order of
        // adding cannot change a sum. Zero heights are included.
        const auto height = [&random] { return double(random.bounded(0, 5) * 7 + random.bounded(2)) / 2; };
        for (int step = 0; step < 4000; ++step) {
            const int count = int(expected.size());
            switch (random.bounded(6)) {
            case 0:
                if (count > 0) {
                    const int number = random.bounded(count);
                    const double h = height();
                    heights.set(number, h);
                    expected[size_t(number)] = h;
                }
                break;
            case 1: {
                // `from` may equal the count, and both the removed and the fresh part may be
                // empty, so this covers inserting, removing, appending and doing nothing.
                const int from = random.bounded(count + 1);
                const int removed = random.bounded(std::min(count - from, 6) + 1);
                std::vector<double> fresh(size_t(random.bounded(6)));
                for (double& h : fresh) {
                    h = height();
                }
                heights.replace(from, removed, fresh);
                expected.erase(expected.begin() + from, expected.begin() + from + removed);
                expected.insert(expected.begin() + from, fresh.begin(), fresh.end());
                break;
            }
            case 2: {
                const double h = height();
                heights.append(h);
                expected.push_back(h);
                break;
            }
            case 3:
                // Clearing is kept rare so that the list has time to grow.
                if (random.bounded(40) == 0) {
                    heights.clear();
                    expected.clear();
                }
                break;
            default: {
                // Goes from -1 to count + 1, one past each end, where topOf must clamp.
                const int number = random.bounded(count + 3) - 1;
                QCOMPARE(heights.topOf(number), naiveTop(expected, std::clamp(number, 0, count)));
                // Reaches from 10 above the first block to a little below the last.
                const double y = random.bounded(int(naiveTop(expected, count)) + 20) - 10;
                QCOMPARE(heights.blockAt(y), naiveBlockAt(expected, y));
            }
            }
            QCOMPARE(heights.count(), int(expected.size()));
        }
        for (int number = 0; number <= int(expected.size()); ++number) {
            QCOMPARE(heights.topOf(number), naiveTop(expected, number));
        }
    }
};

QTEST_MAIN(TestNoteBlockHeights)
#include "test_note_block_heights.moc"
