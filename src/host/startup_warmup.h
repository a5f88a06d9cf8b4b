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

// Maps the first few MiB of the heap in one call. The start-up allocates them on this thread,
// and every fresh page would otherwise cost a fault on first touch, over 10 microseconds each on
// some virtual machines. Call first thing in main.
void prefaultStartupHeap();

// The raster paint engine splits large fills across the global thread pool and waits for them;
// the pool starts its threads on demand, which would be during the first frame. Starts them now.
void startFillThreads();

}  // namespace vantory
