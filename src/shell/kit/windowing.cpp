#include "shell/kit/windowing.h"

#include "shell/kit/drag_drop.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLayout>
#include <QList>
#include <QPointer>
#include <QScrollBar>
#include <QWidget>

#include <limits>
#include <utility>

namespace vantory {

bool layOutAncestorsNow(QWidget* widget) {
    QList<QWidget*> chain;
    for (QWidget* at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
        chain.prepend(at);
    }
    bool laidOut = false;
    for (QWidget* at : std::as_const(chain)) {
        if (QLayout* layout = at->layout()) {
            laidOut = layout->activate() || laidOut;
        }
    }
    return laidOut;
}

namespace {

// Children first: a layout that places a widget's children may change what the widget asks for,
// which the layout holding it, next, takes in. Hidden widgets wait until they show.
void layOutShown(QWidget* widget) {
    for (QObject* child : widget->children()) {
        if (child->isWidgetType()) {
            auto* shown = static_cast<QWidget*>(child);
            if (!shown->isHidden() && !shown->isWindow()) {
                layOutShown(shown);
            }
        }
    }
    if (QLayout* layout = widget->layout()) {
        layout->activate();
    }
}

QList<QPointer<QWidget>>& builtThisTurn() {
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

}  // namespace

void layOutPendingNow(QWidget* root) { layOutShown(root); }

void noteBuilt(QWidget* widget) { builtThisTurn().append(widget); }

void layOutBuiltNow() {
    const QList<QPointer<QWidget>> built = std::exchange(builtThisTurn(), {});
    // Up from each built widget: a layout that placed it may change its holder's size hint, which
    // the holder's layout, next, takes in.
    for (const QPointer<QWidget>& widget : built) {
        for (QWidget* at = widget; at; at = at->isWindow() ? nullptr : at->parentWidget()) {
            if (QLayout* layout = at->layout()) {
                layout->activate();
            }
        }
    }
    // A shown widget asks for its paint on a later turn, which may come after the frame this turn
    // asked for; what shows is painted in that frame. Nothing of one outside every ancestor's
    // rectangle would be painted: it asks for nothing here.
    for (const QPointer<QWidget>& widget : built) {
        if (widget && widget->isVisible() && !widget->visibleRegion().isEmpty()) {
            widget->update();
        }
    }
}

void placeScrollBarsNow(QAbstractScrollArea* area) {
    // A bar shown as needed that its range no longer calls for, or one that is missing: setting a
    // policy lays the bars and the viewport out for the range at once (and paints the area again,
    // so only then).
    const auto stale = [area](QScrollBar* bar, Qt::ScrollBarPolicy policy) {
        return policy == Qt::ScrollBarAsNeeded && (bar->minimum() < bar->maximum()) != bar->isVisibleTo(area);
    };
    if (stale(area->horizontalScrollBar(), area->horizontalScrollBarPolicy()) ||
        stale(area->verticalScrollBar(), area->verticalScrollBarPolicy())) {
        area->setVerticalScrollBarPolicy(area->verticalScrollBarPolicy());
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
        m_cachedWidth = -1;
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
    // The top and bottom of each item at `width`.
    QList<std::pair<int, int>> spans(int width) const {
        QList<std::pair<int, int>> out;
        out.reserve(m_entries.size());
        int y = 0;
        for (int i = 0; i < m_entries.size(); ++i) {
            const int h = heightAt(i, width);
            out.append({y, y + h});
            y += h + spacing();
        }
        return out;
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
    int heightForWidth(int width) const override {
        if (m_entries.isEmpty()) {
            return 0;
        }
        if (width != m_cachedWidth) {
            m_cachedHeight = spans(width).last().second;
            m_cachedWidth = width;
        }
        return m_cachedHeight;
    }
    QSize sizeHint() const override {
        const int width = geometry().width() > 0 ? geometry().width() : kUnplacedWidth;
        return {width, heightForWidth(width)};
    }
    QSize minimumSize() const override { return {0, 0}; }
    Qt::Orientations expandingDirections() const override { return {}; }
    void setGeometry(const QRect& rect) override {
        QLayout::setGeometry(rect);
        int y = rect.top();
        for (int i = 0; i < m_entries.size(); ++i) {
            const int h = heightAt(i, rect.width());
            if (QWidgetItem* item = m_entries[i].item) {
                item->setGeometry(QRect(rect.left(), y, rect.width(), h));
            }
            y += h + spacing();
        }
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
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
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
    m_layout->setKeys(keys, m_estimated);
    for (int i = 0; i < keys.size(); ++i) {
        if (QWidget* widget = m_widgets.value(keys[i])) {
            m_layout->setWidget(i, widget);
            fill(widget, i);
        }
    }
    build();
}

void WindowedColumn::setWindow(const QRect& window) {
    if (m_window == window) {
        return;
    }
    m_window = window;
    if (m_estimated) {
        build();
    }
}

bool WindowedColumn::buildAhead(const QDeadlineTimer& deadline) { return build(&deadline); }

// One pass over the column's items, at the places the layout gives them.
class WindowedColumn::Pass : public WindowedItems {
public:
    explicit Pass(WindowedColumn& column) : m_column(column) {
        if (column.m_estimated) {
            m_spans = column.m_layout->spans(column.m_box->width() > 0 ? column.m_box->width()
                                                                        : WindowedColumnLayout::kUnplacedWidth);
        }
    }

protected:
    int itemCount() const override { return m_column.count(); }
    std::pair<int, int> itemSpan(int i) const override { return m_column.m_estimated ? m_spans[i] : std::pair{0, 0}; }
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
    QList<std::pair<int, int>> m_spans;
    QWidget* m_focus = QApplication::focusWidget();
    bool m_hidden = false;
};

bool WindowedColumn::build(const QDeadlineTimer* ahead) {
    // Without an estimate every widget is built: the whole column is "on screen".
    ViewBands bands;
    if (!m_estimated) {
        bands.shown = bands.near = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    } else {
        // A column beside the view (scrolled away sideways) or not laid out yet builds nothing.
        const bool inView =
            m_window && m_box->width() > 0 && m_window->right() >= 0 && m_window->left() < m_box->width();
        if (inView) {
            bands = ViewBands::around(m_window->top(), m_window->height());
        }
    }
    const bool done = Pass(*this).window(bands, ahead);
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
        layOutBuiltNow();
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
        // In place before anything paints it.
        layOutBuiltNow();
        return done;
    });
}

QRect WindowedScrollArea::windowView() const { return viewport()->rect(); }

void WindowedScrollArea::updateWindows() {
    m_pass.stop();
    if (!isVisible()) {
        return;
    }
    // Measured at the size the view is painted at, not the one it had before the page was laid out.
    if (layOutAncestorsNow(this)) {
        relayout();
    }
    placeScrollBarsNow(this);
    m_pass.stop();  // the relayout asked for the pass this is
    placeWindows(windowView());
    // What was built is laid out before the frame; what is near comes after it, a slice at a time.
    layOutBuiltNow();
    // Laid out, the content may have another size, and the bars would follow after the frame.
    placeScrollBarsNow(this);
    m_ahead->start();
}

void WindowedScrollArea::showEvent(QShowEvent* event) {
    QScrollArea::showEvent(event);
    updateWindows();
}

}  // namespace vantory
