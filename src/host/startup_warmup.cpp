#include "host/startup_warmup.h"

#include <QDBusConnection>

#include <fontconfig/fontconfig.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace vantory {

void shareWorkerMemoryPool() {
#if defined(__GLIBC__)
    // The UI thread keeps the main arena; all other threads share the second.
    mallopt(M_ARENA_MAX, 2);
#endif
}

FontConfigPreload::FontConfigPreload() : m_thread([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

SessionBusPreconnect::SessionBusPreconnect() : m_thread([] { QDBusConnection::sessionBus(); }) {}

SessionBusPreconnect::~SessionBusPreconnect() { m_thread.join(); }

}  // namespace vantory
