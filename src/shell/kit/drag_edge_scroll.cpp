#include "shell/kit/drag_edge_scroll.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QWheelEvent>
#include <QCoreApplication>
#include <QCursor>
#include <QDragMoveEvent>
#include <QScrollBar>
#include <QWidget>

#include <algorithm>

namespace vantory {

namespace {

int axisStep(int pos, int length) {
    const int band = std::min(DragEdgeScroller::kBand, length / 3);
    if (band <= 0) {
        return 0;
    }
    const auto depth = [&](int into) { return (DragEdgeScroller::kMaxStep * (band - into) + band - 1) / band; };
    if (pos < band) {
        return -depth(std::max(pos, 0));
    }
    if (pos >= length - band) {
        return depth(std::max(length - 1 - pos, 0));
    }
    return 0;
}

}  // namespace

DragEdgeScroller::DragEdgeScroller(QAbstractScrollArea* area) : QObject(area), m_area(area) {
    m_timer.setInterval(16);
    connect(&m_timer, &QTimer::timeout, this, &DragEdgeScroller::tick);
    // Drag events go to whichever child is under the pointer, so they are watched application-wide
    // and kept only when that child lies in this area.
    QCoreApplication::instance()->installEventFilter(this);
}

DragEdgeScroller::~DragEdgeScroller() {
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeEventFilter(this);
    }
}

QPoint DragEdgeScroller::stepFor(const QPoint& pos, const QSize& size) {
    if (pos.x() < 0 || pos.y() < 0 || pos.x() >= size.width() || pos.y() >= size.height()) {
        return {};
    }
    return {axisStep(pos.x(), size.width()), axisStep(pos.y(), size.height())};
}

QPoint DragEdgeScroller::pointer() const { return m_testPointer ? *m_testPointer : QCursor::pos(); }

bool DragEdgeScroller::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::Wheel) {
        // Taken where it first arrives, at the window, before the drag's own filter drops it.
        return m_dragOver && watched->isWindowType() && scrollByWheel(event);
    }
    if (type != QEvent::DragEnter && type != QEvent::DragMove && type != QEvent::DragLeave && type != QEvent::Drop) {
        return false;
    }
    if (!m_area || !watched->isWidgetType()) {
        return false;
    }
    QWidget* viewport = m_area->viewport();
    auto* widget = static_cast<QWidget*>(watched);
    if (widget != viewport && !viewport->isAncestorOf(widget)) {
        return false;
    }
    if (type == QEvent::DragLeave || type == QEvent::Drop) {
        m_timer.stop();
        m_dragOver = false;
        return false;
    }
    m_dragOver = true;
    if (type == QEvent::DragEnter) {
        // Each drag filters the application's events from its start; filters installed later
        // are asked first, so this one goes in again, once the current event is done.
        QTimer::singleShot(0, this, [this] {
            QCoreApplication::instance()->removeEventFilter(this);
            QCoreApplication::instance()->installEventFilter(this);
        });
    }
    const QPoint inViewport = widget->mapTo(viewport, static_cast<QDragMoveEvent*>(event)->position().toPoint());
    if (!stepFor(inViewport, viewport->size()).isNull()) {
        if (!m_timer.isActive()) {
            m_timer.start();
        }
    } else {
        m_timer.stop();
    }
    return false;
}

bool DragEdgeScroller::scrollByWheel(QEvent* event) {
    if (!m_area) {
        return false;
    }
    QWidget* viewport = m_area->viewport();
    if (!viewport->rect().contains(viewport->mapFromGlobal(pointer()))) {
        return false;
    }
    const QPoint delta = static_cast<QWheelEvent*>(event)->angleDelta();
    QScrollBar* h = m_area->horizontalScrollBar();
    QScrollBar* v = m_area->verticalScrollBar();
    const auto scroll = [](QScrollBar* bar, int angle) {
        bar->setValue(bar->value() - angle * bar->singleStep() * QApplication::wheelScrollLines() / 120);
    };
    // As over the area without a drag: up and down where it scrolls that way, else sideways.
    scroll(v->maximum() > v->minimum() ? v : h, delta.y());
    scroll(h, delta.x());
    return true;
}

void DragEdgeScroller::tick() {
    if (!m_area) {
        m_timer.stop();
        return;
    }
    QWidget* viewport = m_area->viewport();
    const QPoint step = stepFor(viewport->mapFromGlobal(pointer()), viewport->size());
    if (step.isNull()) {
        m_timer.stop();
        return;
    }
    QScrollBar* h = m_area->horizontalScrollBar();
    QScrollBar* v = m_area->verticalScrollBar();
    const int before = h->value() + v->value();
    h->setValue(h->value() + step.x());
    v->setValue(v->value() + step.y());
    if (h->value() + v->value() == before) {
        m_timer.stop();  // at the end already: nothing left to scroll towards
    }
}

}  // namespace vantory
