#pragma once

#include <thread>

namespace vantory {

// The start-up tricks kept, because each measured worth its keep (bench/bench_startup, process
// start to the settled first frame against a hello drawing the same fonts, side by side): the
// font configuration loads, and the session bus is connected, on threads of their own while the
// main thread goes on. Tried and dropped, for they gained nothing measurable against that hello
// and raised resident memory for the program's whole life: raised malloc mmap and trim
// thresholds (freed memory was no longer given back), a prefaulted heap block, and starting every
// pool thread before the first frame. One shared malloc arena for the worker threads saved 3 MiB
// on a large root but made its load wait on that arena: the overview came 250 ms later.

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

// Connects to the session bus on a thread of its own. The toolkit connects on its first event
// loop turn (for the accessibility bridge) and blocks the main thread until the bus has answered,
// or, where no bus runs yet, until one has been started for the display; connected meanwhile,
// that wait overlaps the reading of the data root and the font warm-up instead. Make it after
// the application object; it waits for the thread when it goes.
class SessionBusPreconnect {
public:
    SessionBusPreconnect();
    ~SessionBusPreconnect();
    SessionBusPreconnect(const SessionBusPreconnect&) = delete;
    SessionBusPreconnect& operator=(const SessionBusPreconnect&) = delete;

private:
    std::thread m_thread;
};

}  // namespace vantory
