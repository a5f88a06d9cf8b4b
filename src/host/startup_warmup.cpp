#include "host/startup_warmup.h"

#include <QThread>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

namespace vantory {

FontConfigPreload::FontConfigPreload() : m_thread([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void startFillThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    // Each task outlasts the loop, so that every one gets a thread of its own.
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([] { QThread::msleep(1); });
    }
}

}  // namespace vantory
