#include "shell/kit/windowing.h"

#include "shell/kit/drag_drop.h"

#include <QImage>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QBoxLayout>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>
#include <limits>
#include <utility>

namespace vantory {

StackOffsets::StackOffsets(const QList<int>& extents, int gap, int lead) : m_extents(extents), m_lead(lead) {
    m_starts.reserve(extents.size());
    int at = lead;
    for (const int extent : extents) {
        m_starts.append(at);
        at += extent + gap;
    }
}

void StackOffsets::setExtent(int index, int extent) {
    const int shift = extent - m_extents[index];
    m_extents[index] = extent;
    for (qsizetype i = index + 1; i < m_starts.size(); ++i) {
        m_starts[i] += shift;
    }
}

std::pair<int, int> StackOffsets::indexesIn(int from, int to) const {
    if (m_extents.isEmpty() || to < from) {
        return {0, -1};
    }
    // The first item ending after `from`, then the last starting at or before `to`: starts and
    // ends both grow along the stack.
    const auto firstEndingAfter = [&] {
        qsizetype low = 0, high = m_starts.size();
        while (low < high) {
            const qsizetype mid = (low + high) / 2;
            if (end(static_cast<int>(mid)) - 1 < from) {
                low = mid + 1;
            } else {
                high = mid;
            }
        }
        return low;
    };
    const qsizetype first = firstEndingAfter();
    const auto after = std::upper_bound(m_starts.cbegin(), m_starts.cend(), to);
    const qsizetype last = (after - m_starts.cbegin()) - 1;
    if (first > last) {
        return {0, -1};
    }
    return {static_cast<int>(first), static_cast<int>(last)};
}

ScrollBarsShown scrollBarsFor(QSize content, QSize area, int horizontalBar, int verticalBar) {
    // Each bar only ever takes room, so starting from none they settle in a few rounds.
    ScrollBarsShown bars;
    for (int round = 0; round < 3; ++round) {
        const ScrollBarsShown next{
            .horizontal = content.width() > area.width() - (bars.vertical ? verticalBar : 0),
            .vertical = content.height() > area.height() - (bars.horizontal ? horizontalBar : 0)};
        if (next == bars) {
            break;
        }
        bars = next;
    }
    return bars;
}

namespace {

int heightAtWidth(const QLayoutItem* item, int width) {
    return item->hasHeightForWidth() ? item->heightForWidth(width) : item->sizeHint().height();
}

}  // namespace

int stackedItemTop(const QBoxLayout* column, const QLayoutItem* item, int width) {
    const QMargins margins = column->contentsMargins();
    const int inner = width - margins.left() - margins.right();
    int top = margins.top();
    for (int i = 0; i < column->count(); ++i) {
        const QLayoutItem* at = column->itemAt(i);
        if (at == item) {
            return top;
        }
        if (!at->isEmpty()) {  // a hidden widget takes no room and no gap
            top += heightAtWidth(at, inner) + column->spacing();
        }
    }
    return top;
}

int stackedItemTop(const QBoxLayout* column, const QWidget* item, int width) {
    const int index = column->indexOf(item);
    return stackedItemTop(column, index >= 0 ? column->itemAt(index) : nullptr, width);
}

namespace {

QList<QPointer<QWidget>>& builtThisTurn() {
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

}  // namespace

void noteBuilt(QWidget* widget) { builtThisTurn().append(widget); }

void paintBuiltNow() {
    const QList<QPointer<QWidget>> built = std::exchange(builtThisTurn(), {});
    // A shown widget asks for its paint on a later turn, which may come after the frame this turn
    // asked for; what shows is painted in that frame. Nothing of one outside every ancestor's
    // rectangle would be painted: it asks for nothing here.
    for (const QPointer<QWidget>& widget : built) {
        if (widget && widget->isVisible() && !widget->visibleRegion().isEmpty()) {
            widget->update();
        }
    }
}

IdleSlices::IdleSlices(QObject* parent, int sliceMs, Step step, int delayMs)
    : QObject(parent), m_sliceMs(sliceMs), m_step(std::move(step)) {
    m_delay.setSingleShot(true);
    m_delay.setInterval(delayMs);
    connect(&m_delay, &QTimer::timeout, &m_slices, qOverload<>(&QTimer::start));
    m_slices.setInterval(0);
    connect(&m_slices, &QTimer::timeout, this, &IdleSlices::runSlice);
}

void IdleSlices::start() {
    if (m_slices.isActive()) {
        return;
    }
    if (m_delay.interval() > 0) {
        m_delay.start();  // again from now: the slices wait for a quiet spell
    } else {
        m_slices.start();
    }
}

void IdleSlices::stop() {
    m_delay.stop();
    m_slices.stop();
}

void IdleSlices::runSlice() {
    if (m_step(QDeadlineTimer(m_sliceMs))) {
        m_slices.stop();
    }
}

// ---- windowing -----------------------------------------------------------------------------------

ViewBands ViewBands::around(int first, int length) {
    ViewBands bands;
    if (length > 0) {
        bands.shown = {first, first + length - 1};
        bands.near = {first - length / 4, first + length - 1 + length / 4};
    }
    return bands;
}

bool WindowedItems::window(const ViewBands& bands, const QDeadlineTimer* ahead) {
    bool done = true;
    const int count = itemCount();
    for (int i = 0; i < count; ++i) {
        const std::pair<int, int> span = itemSpan(i);
        const bool near = bands.nears(span);
        const bool built = isBuilt(i);
        if (near && !built) {
            if (!bands.shows(span) && (!ahead || ahead->hasExpired())) {
                done = false;  // near but not on screen: built ahead, while the slice lasts
                continue;
            }
            build(i);
        } else if (!near && built && !inUse(i)) {
            release(i);
        }
    }
    return done;
}

// Lays the built widgets of a windowed column out where the whole column would put them: every
// item, built or not, takes its height, so the column is as tall as with every widget built.
class WindowedColumnLayout : public QLayout {
public:
    WindowedColumnLayout(WindowedColumn* column, QWidget* box, int spacing) : QLayout(box), m_column(column) {
        setContentsMargins(0, 0, 0, 0);
        setSpacing(spacing);
    }
    ~WindowedColumnLayout() override {
        for (Entry& entry : m_entries) {
            delete entry.item;
        }
    }

    struct Entry {
        QString key;
        QWidgetItem* item = nullptr;
        int estimateWidth = -1;
        int estimate = 0;
    };

    void setKeys(const QStringList& keys, bool estimated) {
        m_estimated = estimated;
        if (sameKeys(keys)) {
            // Built widgets follow their own changes; only the estimates of the others may be stale.
            if (m_estimated) {
                for (Entry& entry : m_entries) {
                    entry.estimateWidth = -1;
                }
                invalidate();
            }
            return;
        }
        QHash<QString, Entry> old;
        for (Entry& entry : m_entries) {
            old.insert(entry.key, entry);
        }
        m_entries.clear();
        for (const QString& key : keys) {
            Entry entry = old.take(key);
            entry.key = key;
            entry.estimateWidth = -1;  // the item may have changed
            m_entries << entry;
        }
        for (Entry& gone : old) {
            delete gone.item;
        }
        invalidate();
    }
    bool sameKeys(const QStringList& keys) const {
        if (keys.size() != m_entries.size()) {
            return false;
        }
        for (int i = 0; i < keys.size(); ++i) {
            if (keys[i] != m_entries[i].key) {
                return false;
            }
        }
        return true;
    }
    void invalidate() override {
        m_offsetsWidth = -1;
        QLayout::invalidate();
    }
    // Gives `widget` the index-th place (nullptr: none).
    void setWidget(int index, QWidget* widget) {
        Entry& entry = m_entries[index];
        if (entry.item && entry.item->widget() == widget) {
            return;
        }
        delete entry.item;
        entry.item = nullptr;
        if (widget) {
            addChildWidget(widget);
            entry.item = new QWidgetItem(widget);
        }
        invalidate();
    }
    // The built widgets, in list order.
    QList<QWidget*> builtWidgets() const {
        QList<QWidget*> widgets;
        for (const Entry& entry : m_entries) {
            if (entry.item) {
                widgets << entry.item->widget();
            }
        }
        return widgets;
    }
    // The places of the items at `width`, built or not.
    const StackOffsets& offsets(int width) const {
        if (width != m_offsetsWidth) {
            QList<int> heights;
            heights.reserve(m_entries.size());
            for (int i = 0; i < m_entries.size(); ++i) {
                heights.append(heightAt(i, width));
            }
            m_offsets = StackOffsets(heights, spacing());
            m_offsetsWidth = width;
        }
        return m_offsets;
    }
    // Puts the built widgets in their places in a column of `width` at `origin`.
    void place(QPoint origin, int width) {
        const StackOffsets& places = offsets(width);
        for (int i = 0; i < m_entries.size(); ++i) {
            if (QWidgetItem* item = m_entries[i].item) {
                item->setGeometry(QRect(origin.x(), origin.y() + places.start(i), width, places.extent(i)));
            }
        }
    }

    void addItem(QLayoutItem* item) override { delete item; }  // places are given by setWidget only
    int count() const override {
        int n = 0;
        for (const Entry& entry : m_entries) {
            n += entry.item ? 1 : 0;
        }
        return n;
    }
    QLayoutItem* itemAt(int index) const override {
        for (const Entry& entry : m_entries) {
            if (entry.item && index-- == 0) {
                return entry.item;
            }
        }
        return nullptr;
    }
    QLayoutItem* takeAt(int index) override {
        for (Entry& entry : m_entries) {
            if (entry.item && index-- == 0) {
                QLayoutItem* item = entry.item;
                entry.item = nullptr;
                invalidate();
                return item;
            }
        }
        return nullptr;
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return m_entries.isEmpty() ? 0 : offsets(width).total(); }
    QSize sizeHint() const override {
        const int width = geometry().width() > 0 ? geometry().width() : kUnplacedWidth;
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override { return {0, 0}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        place(rect.topLeft(), rect.width());
    }

    // The width a column is measured at before it has been placed.
    static constexpr int kUnplacedWidth = 264;

private:
    int heightAt(int index, int width) const {
        Entry& entry = const_cast<Entry&>(m_entries[index]);
        if (entry.item) {
            QWidget* widget = entry.item->widget();
            return widget->hasHeightForWidth() ? widget->heightForWidth(width) : widget->sizeHint().height();
        }
        if (entry.estimateWidth != width) {
            entry.estimate = m_estimated ? m_column->estimate(index, width) : 0;
            entry.estimateWidth = width;
        }
        return entry.estimate;
    }

    WindowedColumn* m_column;
    QList<Entry> m_entries;
    bool m_estimated = false;
    mutable StackOffsets m_offsets;
    mutable int m_offsetsWidth = -1;
};

namespace {

bool takesTab(const QWidget* widget) {
    return (widget->focusPolicy() & Qt::TabFocus) == Qt::TabFocus && !widget->isWindow();
}

// The widgets right under `widget` (not windows), in the order they were made; a column's in list order.
QList<QWidget*> childrenInOrder(QWidget* widget) {
    if (const auto* box = dynamic_cast<const WindowedColumnBox*>(widget)) {
        return box->itemsInOrder();
    }
    QList<QWidget*> children;
    for (QObject* child : widget->children()) {
        if (child->isWidgetType() && !static_cast<QWidget*>(child)->isWindow()) {
            children << static_cast<QWidget*>(child);
        }
    }
    return children;
}

// The widget and those under it that take Tab, in the order they were made.
void appendTabStops(QWidget* widget, QList<QWidget*>& stops) {
    if (takesTab(widget)) {
        stops << widget;
    }
    for (QWidget* child : childrenInOrder(widget)) {
        appendTabStops(child, stops);
    }
}

// The last widget that takes Tab in the widget or under it.
QWidget* lastTabStop(QWidget* widget) {
    const QList<QWidget*> children = childrenInOrder(widget);
    for (auto child = children.crbegin(); child != children.crend(); ++child) {
        if (QWidget* stop = lastTabStop(*child)) {
            return stop;
        }
    }
    return takesTab(widget) ? widget : nullptr;
}

// The stop that comes before anything in `holder` when widgets are in the order they were made
// (columns in list order). Read off the widgets, not the focus chain, which those made later
// have left out of order.
QWidget* tabStopBefore(QWidget* holder) {
    for (QWidget* at = holder; !at->isWindow() && at->parentWidget(); at = at->parentWidget()) {
        QWidget* parent = at->parentWidget();
        const QList<QWidget*> siblings = childrenInOrder(parent);
        for (qsizetype i = siblings.indexOf(at) - 1; i >= 0; --i) {
            if (QWidget* stop = lastTabStop(siblings[i])) {
                return stop;
            }
        }
        if (takesTab(parent)) {
            return parent;
        }
    }
    return nullptr;
}

}  // namespace

void chainTabStops(QWidget* holder, const QList<QWidget*>& items) {
    QWidget* previous = tabStopBefore(holder);
    QList<QWidget*> stops;
    for (QWidget* item : items) {
        stops.clear();
        appendTabStops(item, stops);
        for (QWidget* stop : std::as_const(stops)) {
            if (previous) {
                QWidget::setTabOrder(previous, stop);
            }
            previous = stop;
        }
    }
}

QList<QWidget*> WindowedColumnBox::itemsInOrder() const {
    return m_column ? m_column->m_layout->builtWidgets() : findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
}

bool WindowedColumnBox::focusNextPrevChild(bool next) {
    if (m_column) {
        m_column->buildNextForTab(next);
    }
    return QWidget::focusNextPrevChild(next);
}

WindowedColumn::WindowedColumn(QWidget* box, int spacing)
    : m_box(box), m_tabBox(dynamic_cast<WindowedColumnBox*>(box)),
      m_layout(new WindowedColumnLayout(this, box, spacing)) {
    if (m_tabBox) {
        m_tabBox->m_column = this;
    }
}

WindowedColumn::~WindowedColumn() {
    if (m_tabBox && m_tabBox->m_column == this) {
        m_tabBox->m_column = nullptr;
    }
}

void WindowedColumn::sync(const QStringList& keys, bool estimated) {
    m_estimated = estimated;
    m_keys = keys;
    // Widgets of keys still listed are updated in place; the others go.
    QHash<QString, QWidget*> kept;
    for (const QString& key : keys) {
        if (QWidget* widget = m_widgets.take(key); widget && !kept.contains(key)) {
            kept.insert(key, widget);
        }
    }
    for (QWidget* gone : std::as_const(m_widgets)) {
        discardWidget(gone);
    }
    m_widgets = kept;
    m_tabOrderStale = true;  // the kept widgets may have moved
    m_placesStale = true;
    m_layout->setKeys(keys, m_estimated);
    for (int i = 0; i < keys.size(); ++i) {
        if (QWidget* widget = m_widgets.value(keys[i])) {
            m_layout->setWidget(i, widget);
            fill(widget, i);
        }
    }
    build();
}

void WindowedColumn::setWindow(const QRect& window, int width) {
    if (m_window == window && m_width == width) {
        return;
    }
    m_window = window;
    m_width = width;
    if (m_estimated) {
        build();
    }
}

int WindowedColumn::width() const {
    if (m_width >= 0) {
        return m_width;
    }
    return m_box->width() > 0 ? m_box->width() : WindowedColumnLayout::kUnplacedWidth;
}

bool WindowedColumn::buildAhead(const QDeadlineTimer& deadline) { return build(&deadline); }

// One pass over the column's items, at the places the layout gives them.
class WindowedColumn::Pass : public WindowedItems {
public:
    explicit Pass(WindowedColumn& column) : m_column(column) {
        if (column.m_estimated) {
            m_places = column.m_layout->offsets(column.width());
        }
    }
    bool builtAny() const { return m_builtAny; }

protected:
    int itemCount() const override { return m_column.count(); }
    std::pair<int, int> itemSpan(int i) const override {
        return m_column.m_estimated ? m_places.span(i) : std::pair{0, 0};
    }
    bool isBuilt(int i) const override { return m_column.m_widgets.contains(m_column.m_keys[i]); }
    void build(int i) override {
        // An empty column is filled out of sight and shown once: each widget shown on its own in
        // a shown box would ask the window system where the pointer is, and lay the boxes above
        // it out again.
        if (!m_hidden && m_column.m_widgets.isEmpty() && m_column.m_box->isVisible() && !m_column.m_box->isWindow()) {
            m_column.m_box->hide();
            m_hidden = true;
        }
        m_column.buildAt(i);
        m_builtAny = true;
    }
    void release(int i) override {
        QWidget* widget = m_column.m_widgets.take(m_column.m_keys[i]);
        m_column.m_layout->setWidget(i, nullptr);
        discardWidget(widget);
    }
    bool inUse(int i) const override {
        QWidget* widget = m_column.m_widgets.value(m_column.m_keys[i]);
        return (m_focus && widget->isAncestorOf(m_focus)) || m_column.inUse(widget);
    }

public:
    ~Pass() override {
        if (m_hidden) {
            m_column.m_box->show();
        }
    }

private:
    WindowedColumn& m_column;
    StackOffsets m_places;
    QWidget* m_focus = QApplication::focusWidget();
    bool m_hidden = false;
    bool m_builtAny = false;
};

bool WindowedColumn::build(const QDeadlineTimer* ahead) {
    // Without an estimate every widget is built: the whole column is "on screen".
    ViewBands bands;
    if (!m_estimated) {
        bands.shown = bands.near = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    } else {
        // A column beside the view (scrolled away sideways) or not laid out yet builds nothing.
        const int across = m_width >= 0 ? m_width : m_box->width();
        const bool inView = m_window && across > 0 && m_window->right() >= 0 && m_window->left() < across;
        if (inView) {
            bands = ViewBands::around(m_window->top(), m_window->height());
        }
    }
    bool done = true;
    bool built = false;
    {
        Pass pass(*this);
        done = pass.window(bands, ahead);
        built = pass.builtAny();
    }
    if (built || m_placesStale || width() != m_placedWidth) {
        // In their places before anything paints them, whether or not the box is laid out yet.
        m_layout->place(QPoint(), width());
        m_placesStale = false;
        m_placedWidth = width();
    }
    if (m_tabOrderStale) {
        orderTabStops();
    }
    return done;
}

void WindowedColumn::buildAt(int index) {
    QWidget* widget = make(m_box);
    m_widgets.insert(m_keys[index], widget);
    m_layout->setWidget(index, widget);
    fill(widget, index);
    widget->show();
    noteBuilt(widget);
    // Made last, it would come last in the Tab order.
    m_tabOrderStale = true;
}

void WindowedColumn::buildNextForTab(bool next) {
    QWidget* item = QApplication::focusWidget();
    while (item && item->parentWidget() != m_box) {
        item = item->isWindow() ? nullptr : item->parentWidget();
    }
    const QString key = item ? m_widgets.key(item) : QString();
    if (key.isEmpty()) {
        return;
    }
    const int index = static_cast<int>(m_keys.indexOf(key)) + (next ? 1 : -1);
    if (index < 0 || index >= m_keys.size()) {
        return;
    }
    if (!m_widgets.contains(m_keys[index])) {
        buildAt(index);
        orderTabStops();
        // Placed before the focus reaches it, so that the scroll area can bring it into view.
        m_layout->place(QPoint(), width());
    }
    if (!next && QApplication::focusWidget() == item) {
        prepareForBacktab(m_widgets.value(m_keys[index]));
    }
}

void WindowedColumn::orderTabStops() {
    m_tabOrderStale = false;
    chainTabStops(m_box, m_layout->builtWidgets());
}

QList<QWidget*> WindowedColumn::widgets() const {
    QList<QWidget*> list;
    for (const QString& key : m_keys) {
        if (QWidget* widget = m_widgets.value(key)) {
            list << widget;
        }
    }
    return list;
}

WindowedScrollArea::WindowedScrollArea(QWidget* parent) : QScrollArea(parent) {
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &WindowedScrollArea::updateWindows);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this, &WindowedScrollArea::updateWindows);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, &WindowedScrollArea::updateWindows);
    m_ahead = new IdleSlices(this, kIdleSliceMs, [this](const QDeadlineTimer& deadline) {
        if (!isVisible()) {
            return true;  // showing the area comes back to updateWindows()
        }
        const bool done = buildAhead(deadline);
        paintBuiltNow();
        return done;
    });
}

QRect WindowedScrollArea::windowView() const { return viewport()->rect(); }

QSize WindowedScrollArea::wholeView() const {
    const QMargins margins = viewportMargins();
    return contentsRect().marginsRemoved(margins).size();
}

int WindowedScrollArea::horizontalBarHeight() const { return horizontalScrollBar()->sizeHint().height(); }

int WindowedScrollArea::verticalBarWidth() const { return verticalScrollBar()->sizeHint().width(); }

void WindowedScrollArea::showScrollBars(ScrollBarsShown bars) {
    const Qt::ScrollBarPolicy horizontal = bars.horizontal ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    const Qt::ScrollBarPolicy vertical = bars.vertical ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff;
    if (horizontal == horizontalScrollBarPolicy() && vertical == verticalScrollBarPolicy()) {
        return;
    }
    // The viewport's resize this causes belongs to the placing that asked for the bars.
    const bool placing = std::exchange(m_placing, true);
    setHorizontalScrollBarPolicy(horizontal);
    setVerticalScrollBarPolicy(vertical);
    m_placing = placing;
}

void WindowedScrollArea::updateWindows() {
    m_pass.stop();
    if (!windowsWanted()) {
        return;
    }
    const bool placing = std::exchange(m_placing, true);
    placeWindows(windowView());
    // What was built is painted in the frame; what is near comes after it, a slice at a time.
    paintBuiltNow();
    m_placing = placing;
    m_ahead->start();
}

void WindowedScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    updateWindows();
}

void WindowedScrollArea::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    if (m_placing) {
        return;
    }
    m_placing = true;
    relayout();
    m_placing = false;
    if (windowsWanted()) {
        updateWindows();
    }
}

void prepareHiddenForShow(QWidget* widget) {
    if (widget->isVisible()) {
        return;
    }
    QList<WindowedScrollArea*> areas;
    for (QScrollArea* area : widget->findChildren<QScrollArea*>()) {
        if (auto* windowed = dynamic_cast<WindowedScrollArea*>(area)) {
            windowed->m_preparing = true;
            areas << windowed;
        }
    }
    // Rendering a hidden widget lays it out and hands its widgets their sizes as showing it would;
    // one pixel of it is painted.
    QImage pixel(1, 1, QImage::Format_ARGB32_Premultiplied);
    widget->render(&pixel, QPoint(), QRegion(0, 0, 1, 1));
    for (WindowedScrollArea* area : std::as_const(areas)) {
        area->m_preparing = false;
    }
}

}  // namespace vantory
