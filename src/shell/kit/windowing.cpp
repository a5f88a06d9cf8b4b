#include "shell/kit/windowing.h"

#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QLayout>
#include <QList>
#include <QWidget>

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

void layOutBuiltNow() { QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest); }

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

}  // namespace vantory
