#include "host/startup_warmup.h"

#include <fontconfig/fontconfig.h>

namespace vantory {

FontConfigPreload::FontConfigPreload() : m_thread([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

}  // namespace vantory
