#pragma once

#include <QDeadlineTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScrollArea>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>
#include <utility>

class QAbstractScrollArea;
class QBoxLayout;
class QLayoutItem;
class QShowEvent;

namespace vantory {

// What lists that build widgets only for the part on screen share. A list works out where its
// items go from their heights, places the widgets it builds itself, and gives its scroll area
// the range and the bars that follow from that: what shows never waits for the toolkit to lay
// the window out first.

// The places of items stacked along one axis, `gap` apart, the first at `lead`: where each one
// starts and ends, where the stack ends and which items reach into a band, found by halving.
class StackOffsets {
public:
    StackOffsets() = default;
    StackOffsets(const QList<int>& extents, int gap, int lead = 0);

    int count() const { return static_cast<int>(m_extents.size()); }
    int start(int index) const { return m_starts[index]; }
    int extent(int index) const { return m_extents[index]; }
    // One past the item's last pixel.
    int end(int index) const { return m_starts[index] + m_extents[index]; }
    // The item's first and last pixel (an empty item: its start, and the pixel before it).
    std::pair<int, int> span(int index) const { return {start(index), end(index) - 1}; }
    // Where the last item ends; the lead when there is none.
    int total() const { return m_extents.isEmpty() ? m_lead : end(count() - 1); }
    // Gives one item another extent: those after it move by the difference.
    void setExtent(int index, int extent);
    // The first and last item with a pixel in [from, to]; {0, -1} when none has.
    std::pair<int, int> indexesIn(int from, int to) const;

private:
    QList<int> m_starts;
    QList<int> m_extents;
    int m_lead = 0;
};

// Which scroll bars an area shows for its content, each taking its breadth off the other
// direction, as bars shown only when needed settle.
struct ScrollBarsShown {
    bool horizontal = false;
    bool vertical = false;
    bool operator==(const ScrollBarsShown&) const = default;
};
// `area` is the whole inside of the scroll area, no bar taken off; `horizontalBar` the height of
// the horizontal bar, `verticalBar` the width of the vertical one.
ScrollBarsShown scrollBarsFor(QSize content, QSize area, int horizontalBar, int verticalBar);

// Where `item` starts in `column` laid out at `width` with each of its items at the height it
// asks for, as the column places it once its holder is as tall as it asks: from the top of the
// column's widget, margins included.
int stackedItemTop(const QBoxLayout* column, const QLayoutItem* item, int width);
int stackedItemTop(const QBoxLayout* column, const QWidget* item, int width);

// Has the widgets windowed lists built and showed this turn (noteBuilt) painted in the frame this
// turn asks for.
void paintBuiltNow();
// A widget a windowed list built and showed this turn.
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

// The items of a list as a windowing pass sees them (see window()).
class WindowedItems {
public:
    virtual ~WindowedItems() = default;

    // One windowing pass: the items on screen are built now, those near them while `ahead` lasts
    // (none without it), and those far away are let go unless in use (dragged, focused). True
    // once every item near the view is built.
    bool window(const ViewBands& bands, const QDeadlineTimer* ahead);

protected:
    virtual int itemCount() const = 0;
    // The item's first and last pixel along the axis.
    virtual std::pair<int, int> itemSpan(int index) const = 0;
    virtual bool isBuilt(int index) const = 0;
    virtual void build(int index) = 0;
    virtual void release(int index) = 0;
    virtual bool inUse(int /*index*/) const { return false; }
};

class WindowedColumnLayout;
class WindowedColumn;

// The box of a windowed column: Tab (or Shift+Tab) from a built widget first builds the one after
// (before) it, so that the keyboard walks the whole column, not just what happens to be built.
class WindowedColumnBox : public QWidget {
public:
    using QWidget::QWidget;

    // The widgets in it, in list order when a column has it.
    QList<QWidget*> itemsInOrder() const;

protected:
    bool focusNextPrevChild(bool next) override;

private:
    friend class WindowedColumn;
    WindowedColumn* m_column = nullptr;
};

// Puts the Tab stops of `items`, in that order, after the last stop before `holder`, as if they had
// been made in that order there: those made later would come last. Columns in them give theirs in
// list order.
void chainTabStops(QWidget* holder, const QList<QWidget*>& items);

// The widgets of a long column, kept by key across refreshes so that hover, drag and check state
// survive. Estimated, only those near the window are built (see WindowedItems); the others take
// their estimated height in the column, so it is as tall as with every widget built. Otherwise
// every widget is built.
class WindowedColumn {
public:
    // In a WindowedColumnBox, Tab reaches widgets not built yet.
    WindowedColumn(QWidget* box, int spacing);
    virtual ~WindowedColumn();
    // Widgets of keys still listed are filled again for their place, the others go; those of new
    // keys are made when they come near (all at once when not `estimated`).
    void sync(const QStringList& keys, bool estimated);
    // The part of the box on screen, in the box's coordinates, and the width the box has (or
    // will have once its holder is laid out): the owner works both out from its own places.
    void setWindow(const QRect& window, int width);
    // Builds widgets near the window until `deadline`; true once none is left to build.
    bool buildAhead(const QDeadlineTimer& deadline);
    // The built widgets, top to bottom.
    QList<QWidget*> widgets() const;
    QWidget* widget(const QString& key) const { return m_widgets.value(key); }
    int count() const { return static_cast<int>(m_keys.size()); }

protected:
    // A widget for a key not shown yet, a child of `box`.
    virtual QWidget* make(QWidget* box) = 0;
    // Fills a widget for the item at `index`.
    virtual void fill(QWidget* widget, int index) = 0;
    // The height the item at `index` will have at `width`, before its widget is built.
    virtual int estimate(int /*index*/, int /*width*/) const { return 0; }
    // A widget in use is kept however far it is; one holding the focus always is.
    virtual bool inUse(QWidget* /*widget*/) const { return false; }
    // Shift+Tab is about to leave the widget after this one for it: Tab stops it makes on
    // demand are made now.
    virtual void prepareForBacktab(QWidget* /*widget*/) {}

private:
    friend class WindowedColumnLayout;
    friend class WindowedColumnBox;
    class Pass;
    bool build(const QDeadlineTimer* ahead = nullptr);
    void buildAt(int index);
    // The width the items are measured and placed at.
    int width() const;
    // Builds the widget after (before) the one holding the focus, if it is not built yet.
    void buildNextForTab(bool next);
    // The built widgets' Tab stops in list order, after the stop before the box.
    void orderTabStops();

    QWidget* m_box;
    QPointer<WindowedColumnBox> m_tabBox;
    bool m_tabOrderStale = false;
    WindowedColumnLayout* m_layout;
    QStringList m_keys;
    bool m_estimated = false;
    std::optional<QRect> m_window;
    int m_width = -1;
    bool m_placesStale = false;  // the items changed since the built widgets were placed
    int m_placedWidth = -1;
    QHash<QString, QWidget*> m_widgets;
};

// A scroll area whose windowed lists are kept in step with its view: on a scroll, on show, on a
// resize and on the next turn after scheduleWindows() (a relayout asks for it). Its content is
// placed by relayout() from the lists' own heights, which also gives the area its range and its
// bars (showScrollBars()); each pass hands the view to placeWindows() (which builds what is on
// screen and lets far things go) and then builds what is near a slice at a time (buildAhead()).
class WindowedScrollArea : public QScrollArea {
public:
    explicit WindowedScrollArea(QWidget* parent = nullptr);

    // A pass now; places are not known before the area is shown, and showing it runs one.
    void updateWindows();
    // A pass on the next turn; several requests make one.
    void scheduleWindows() { m_pass.start(); }
    // The requested pass is no longer needed (this turn's pass saw the change).
    void cancelScheduledWindows() { m_pass.stop(); }
    // The viewport's rectangle, in its own coordinates.
    QRect windowView() const;
    // The inside of the area with no scroll bar taken off.
    QSize wholeView() const;
    // The breadth of the horizontal bar and of the vertical one.
    int horizontalBarHeight() const;
    int verticalBarWidth() const;

protected:
    // Places the content for the area's size and its lists' heights, and shows the bars that
    // content calls for.
    virtual void relayout() = 0;
    virtual void placeWindows(const QRect& view) = 0;
    // Builds near the view until the deadline; true once nothing is left.
    virtual bool buildAhead(const QDeadlineTimer& deadline) = 0;
    // Shows (or hides) the bars: the viewport takes its new size at once.
    void showScrollBars(ScrollBarsShown bars);

    void showEvent(QShowEvent* event) override;
    // A new size is placed and windowed at once, before the frame that shows it.
    void resizeEvent(QResizeEvent* event) override;

private:
    friend void prepareHiddenForShow(QWidget* widget);
    // Passes run while shown, and while a hidden area is laid out ahead of its showing.
    bool windowsWanted() const { return isVisible() || m_preparing; }

    QTimer m_pass;
    IdleSlices* m_ahead;
    bool m_placing = false;  // in relayout or a pass: a viewport resize they cause waits for them
    bool m_preparing = false;
};

// Lays a hidden widget out at its size as it would be shown, and builds what the windowed areas in
// it would show there, so that showing it later is left with painting. Nothing reaches the screen.
void prepareHiddenForShow(QWidget* widget);

}  // namespace vantory
