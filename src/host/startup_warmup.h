#pragma once

#include <thread>

namespace vantory {

// Reads the system's font configuration on a thread of its own. Parsing it takes several
// milliseconds that the first text drawn would otherwise wait for; started before the
// application object, it runs while the display connection is being made.
class FontConfigPreload {
public:
    FontConfigPreload();
    ~FontConfigPreload();
    FontConfigPreload(const FontConfigPreload&) = delete;
    FontConfigPreload& operator=(const FontConfigPreload&) = delete;

    // Returns once the configuration is loaded. Call before the first text is measured, so that
    // the toolkit never loads a second copy alongside.
    void wait();

private:
    std::thread m_thread;
};

// The raster paint engine splits large fills across the global thread pool and waits for them;
// the pool starts its threads on demand, which would be during the first frame. Starts them now.
void startFillThreads();

}  // namespace vantory
