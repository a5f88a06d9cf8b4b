#include "host/startup_warmup.h"

#include <QDBusConnection>

#include <fontconfig/fontconfig.h>

namespace vantory {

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
