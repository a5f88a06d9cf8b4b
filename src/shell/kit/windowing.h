#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

#include <functional>

class QAbstractScrollArea;
class QWidget;

namespace vantory {

// What lists that build widgets only for the part on screen share.

// Lays out the widgets above `widget` (and so `widget`) now, if a layout of theirs is pending:
// a list measures what is on screen at the size it will be painted at, not the one it had before
// its page was laid out. True when something was laid out.
bool layOutAncestorsNow(QWidget* widget);
// Gives a scroll area the viewport its content's size calls for now, before the view is measured.
void placeScrollBarsNow(QAbstractScrollArea* area);
// Lays out what was built this turn before it is painted: widgets added to a shown widget ask for
// their layout on a posted request, which would otherwise come after the frame and paint it again.
void layOutBuiltNow();

// What one slice of idle work may take: short enough that a keystroke or a scroll behind it is
// not felt.
constexpr int kIdleSliceMs = 4;

// Work done a few milliseconds at a time while nothing else happens: each slice runs the step
// with a deadline until the step reports that nothing is left. Input and paints go between
// slices, so a long list can show what is on screen at once and build the rest behind it.
class IdleSlices : public QObject {
public:
    // Returns true once everything is done; false when the deadline cut it short.
    using Step = std::function<bool(const QDeadlineTimer& deadline)>;

    // The first slice runs `delayMs` after the last start().
    IdleSlices(QObject* parent, int sliceMs, Step step, int delayMs = 0);

    // Runs the slices (again), unless they already run; a pending delay starts over.
    void start();
    void stop();
    bool isActive() const { return m_delay.isActive() || m_slices.isActive(); }

private:
    void runSlice();

    int m_sliceMs;
    Step m_step;
    QTimer m_delay;
    QTimer m_slices;
};

}  // namespace vantory
