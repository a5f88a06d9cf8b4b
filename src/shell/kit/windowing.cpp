#include "shell/kit/windowing.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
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

QList<QPointer<QWidget>>& builtThisTurn() {
    static QList<QPointer<QWidget>> widgets;
    return widgets;
}

void dropPaintRequests(QWidget* widget) {
    QCoreApplication::removePostedEvents(widget, QEvent::UpdateLater);
    for (QWidget* child : widget->findChildren<QWidget*>()) {
        QCoreApplication::removePostedEvents(child, QEvent::UpdateLater);
    }
}

}  // namespace

void noteBuilt(QWidget* widget) { builtThisTurn().append(widget); }

void layOutBuiltNow() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    // Nothing of a widget outside every ancestor's rectangle is painted: its request would only
    // cost a frame. (A move or resize on screen paints the place by itself.)
    const QList<QPointer<QWidget>> built = std::exchange(builtThisTurn(), {});
    for (const QPointer<QWidget>& widget : built) {
        if (widget && widget->isVisible() && widget->visibleRegion().isEmpty()) {
            dropPaintRequests(widget);
        }
    }
    QCoreApplication::sendPostedEvents(nullptr, QEvent::UpdateLater);
}

void placeScrollBarsNow(QAbstractScrollArea* area) {
    // A new content size shows or hides the scroll bars on a queued call, and they resize the
    // viewport on a posted request.
    QCoreApplication::sendPostedEvents(area, QEvent::MetaCall);
    QCoreApplication::sendPostedEvents(area, QEvent::LayoutRequest);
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

bool windowItems(const WindowedItems& items, const ViewBands& bands, const QDeadlineTimer* ahead) {
    bool done = true;
    for (int i = 0; i < items.count; ++i) {
        const std::pair<int, int> span = items.span(i);
        const bool near = bands.nears(span);
        const bool built = items.isBuilt(i);
        if (near && !built) {
            if (!bands.shows(span) && (!ahead || ahead->hasExpired())) {
                done = false;  // near but not on screen: built ahead, while the slice lasts
                continue;
            }
            items.build(i);
        } else if (!near && built && !(items.inUse && items.inUse(i))) {
            items.release(i);
        }
    }
    return done;
}

// Lays the built widgets of a windowed column out where the whole column would put them: every
// item, built or not, takes its height, so the column is as tall as with every widget built.
class WindowedColumnLayout : public QLayout {
public:
    WindowedColumnLayout(QWidget* box, int spacing) : QLayout(box) {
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

    void setKeys(const QStringList& keys, const WindowedColumn::Estimate& estimate) {
        m_estimate = estimate;
        if (sameKeys(keys)) {
            // Built widgets follow their own changes; only the estimates of the others may be stale.
            if (m_estimate) {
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
            entry.estimate = m_estimate ? m_estimate(index, width) : 0;
            entry.estimateWidth = width;
        }
        return entry.estimate;
    }

    QList<Entry> m_entries;
    WindowedColumn::Estimate m_estimate;
    mutable int m_cachedWidth = -1;
    mutable int m_cachedHeight = 0;
};

WindowedColumn::WindowedColumn(QWidget* box, int spacing, InUse inUse)
    : m_box(box), m_layout(new WindowedColumnLayout(box, spacing)), m_inUse(std::move(inUse)) {}

WindowedColumn::~WindowedColumn() = default;

void WindowedColumn::sync(const QStringList& keys, Make make, Update update, Estimate estimate) {
    m_make = std::move(make);
    m_update = std::move(update);
    m_estimate = std::move(estimate);
    m_keys = keys;
    // Widgets of keys still listed are updated in place; the others go.
    QHash<QString, QWidget*> kept;
    for (const QString& key : keys) {
        if (QWidget* widget = m_widgets.take(key); widget && !kept.contains(key)) {
            kept.insert(key, widget);
        }
    }
    for (QWidget* gone : std::as_const(m_widgets)) {
        gone->hide();
        gone->deleteLater();
    }
    m_widgets = kept;
    m_layout->setKeys(keys, m_estimate);
    for (int i = 0; i < keys.size(); ++i) {
        if (QWidget* widget = m_widgets.value(keys[i])) {
            m_layout->setWidget(i, widget);
            m_update(widget, i);
        }
    }
    build();
}

void WindowedColumn::setWindow(const QRect& window) {
    if (m_window == window) {
        return;
    }
    m_window = window;
    if (m_estimate) {
        build();
    }
}

bool WindowedColumn::buildAhead(const QDeadlineTimer& deadline) { return build(&deadline); }

bool WindowedColumn::build(const QDeadlineTimer* ahead) {
    // Without an estimate every widget is built: the whole column is "on screen".
    QList<std::pair<int, int>> spans;
    ViewBands bands;
    if (!m_estimate) {
        bands.shown = bands.near = {std::numeric_limits<int>::min(), std::numeric_limits<int>::max()};
    } else {
        spans = m_layout->spans(m_box->width() > 0 ? m_box->width() : WindowedColumnLayout::kUnplacedWidth);
        // A column beside the view (scrolled away sideways) or not laid out yet builds nothing.
        const bool inView =
            m_window && m_box->width() > 0 && m_window->right() >= 0 && m_window->left() < m_box->width();
        if (inView) {
            bands = ViewBands::around(m_window->top(), m_window->height());
        }
    }
    QWidget* focus = QApplication::focusWidget();
    return windowItems(
        {.count = count(),
         .span = [&](int i) { return m_estimate ? spans[i] : std::pair{0, 0}; },
         .isBuilt = [&](int i) { return m_widgets.contains(m_keys[i]); },
         .build =
             [&](int i) {
                 QWidget* widget = m_make(m_box);
                 m_widgets.insert(m_keys[i], widget);
                 m_layout->setWidget(i, widget);
                 m_update(widget, i);
                 widget->show();
                 noteBuilt(widget);
             },
         .release =
             [&](int i) {
                 QWidget* widget = m_widgets.take(m_keys[i]);
                 m_layout->setWidget(i, nullptr);
                 widget->hide();
                 widget->deleteLater();
             },
         .inUse =
             [&](int i) {
                 QWidget* widget = m_widgets.value(m_keys[i]);
                 return (focus && widget->isAncestorOf(focus)) || (m_inUse && m_inUse(widget));
             }},
        bands, ahead);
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

ScrollWindowing::ScrollWindowing(QAbstractScrollArea* area, Hooks hooks)
    : QObject(area), m_area(area), m_hooks(std::move(hooks)) {
    m_pass.setSingleShot(true);
    m_pass.setInterval(0);
    connect(&m_pass, &QTimer::timeout, this, &ScrollWindowing::update);
    connect(area->horizontalScrollBar(), &QScrollBar::valueChanged, this, &ScrollWindowing::update);
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, &ScrollWindowing::update);
    m_ahead = new IdleSlices(this, kIdleSliceMs, [this](const QDeadlineTimer& deadline) {
        if (!m_area->isVisible()) {
            return true;  // showing the area comes back to update()
        }
        const bool done = m_hooks.ahead(deadline);
        // Placed now, so that what was built off screen asks for no frame.
        layOutBuiltNow();
        return done;
    });
    area->installEventFilter(this);
}

QRect ScrollWindowing::view() const { return m_area->viewport()->rect(); }

void ScrollWindowing::update() {
    m_pass.stop();
    if (!m_area->isVisible()) {
        return;
    }
    // Measured at the size the view is painted at, not the one it had before the page was laid out.
    if (layOutAncestorsNow(m_area)) {
        m_hooks.relayout();
    }
    placeScrollBarsNow(m_area);
    m_pass.stop();  // the relayout asked for the pass this is
    m_hooks.place(view());
    // What was built is laid out before the frame; what is near comes after it, a slice at a time.
    layOutBuiltNow();
    // Laid out, the content may have another size, and the bars would follow after the frame.
    placeScrollBarsNow(m_area);
    m_ahead->start();
}

bool ScrollWindowing::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_area && event->type() == QEvent::Show) {
        update();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vantory
