#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QRect>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <utility>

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
// A shown widget also asks to be painted on a posted request, which may come after the frame the
// turn asked for and paint the same place a second time: these are handed in now, into that frame,
// except those of built widgets (noteBuilt) placed where nothing of them shows.
void layOutBuiltNow();
// A widget a windowed list built and showed this turn: if layOutBuiltNow() finds it off screen
// (built ahead of a scroll, below the view), its paint request is dropped, as it would cost a
// frame that changes no pixel. Placed on screen later, it is painted by that move.
void noteBuilt(QWidget* widget);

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

// ---- windowing: what is on screen is built now, what is near it while idle, the rest let go ----

// The bands of a list, along one axis, that a view decides on: the one on screen, and the one a
// quarter view either side of it that is built ahead of a scroll. Empty before the view is known.
struct ViewBands {
    std::pair<int, int> shown{0, -1};
    std::pair<int, int> near{0, -1};

    static ViewBands around(int first, int length);
    bool shows(std::pair<int, int> span) const { return span.second >= shown.first && span.first <= shown.second; }
    bool nears(std::pair<int, int> span) const { return span.second >= near.first && span.first <= near.second; }
};

// One windowing pass over the items of a list: those on screen are built now, those near them
// while `ahead` lasts (none without it), and those far away are let go unless in use (dragged,
// focused). True once every item near the view is built.
struct WindowedItems {
    int count = 0;
    std::function<std::pair<int, int>(int index)> span;  // the item's first and last pixel along the axis
    std::function<bool(int index)> isBuilt;
    std::function<void(int index)> build;
    std::function<void(int index)> release;
    std::function<bool(int index)> inUse;
};
bool windowItems(const WindowedItems& items, const ViewBands& bands, const QDeadlineTimer* ahead);

class WindowedColumnLayout;

// The widgets of a long column, kept by key across refreshes so that hover, drag and check state
// survive. With an estimate, only those near the window are built (see windowItems); the others
// take their estimated height in the column, so it is as tall as with every widget built. Without
// one every widget is built.
class WindowedColumn {
public:
    using Make = std::function<QWidget*(QWidget* box)>;
    using Update = std::function<void(QWidget* widget, int index)>;
    using Estimate = std::function<int(int index, int width)>;
    // A widget in use is kept however far it is; one holding the focus always is.
    using InUse = std::function<bool(QWidget* widget)>;

    WindowedColumn(QWidget* box, int spacing, InUse inUse = {});
    ~WindowedColumn();
    // `make` builds the widget of a key not shown yet; `update` fills a widget for its position.
    void sync(const QStringList& keys, Make make, Update update, Estimate estimate = {});
    // The part of the box on screen, in the box's coordinates.
    void setWindow(const QRect& window);
    // Builds widgets near the window until `deadline`; true once none is left to build.
    bool buildAhead(const QDeadlineTimer& deadline);
    // The built widgets, top to bottom.
    QList<QWidget*> widgets() const;
    QWidget* widget(const QString& key) const { return m_widgets.value(key); }
    int count() const { return static_cast<int>(m_keys.size()); }

private:
    bool build(const QDeadlineTimer* ahead = nullptr);
    void let(int index, QWidget* widget);

    QWidget* m_box;
    WindowedColumnLayout* m_layout;
    InUse m_inUse;
    QStringList m_keys;
    Make m_make;
    Update m_update;
    Estimate m_estimate;
    std::optional<QRect> m_window;
    QHash<QString, QWidget*> m_widgets;
};

// Keeps the windowed lists of a scroll area in step with its view: on a scroll, on show, and on
// the next turn after schedule() (a relayout asks for it). Each pass lays out what is pending
// above the area, hands the view to `place` (which builds what is on screen and lets far things
// go), lays out what it built before the frame, and then builds what is near a slice at a time.
class ScrollWindowing : public QObject {
public:
    struct Hooks {
        // The content is laid out for the area's size again: it changed while the page was laid out.
        std::function<void()> relayout;
        // The viewport's rectangle, in its own coordinates.
        std::function<void(const QRect& view)> place;
        // Builds near the view until the deadline; true once nothing is left.
        std::function<bool(const QDeadlineTimer& deadline)> ahead;
    };

    ScrollWindowing(QAbstractScrollArea* area, Hooks hooks);
    // A pass now; places are not known before the area is shown, and showing it runs one.
    void update();
    // A pass on the next turn; several requests make one.
    void schedule() { m_pass.start(); }
    // The requested pass is no longer needed (this turn's pass saw the change).
    void cancelScheduled() { m_pass.stop(); }
    QRect view() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QAbstractScrollArea* m_area;
    Hooks m_hooks;
    QTimer m_pass;
    IdleSlices* m_ahead;
};

}  // namespace vantory
