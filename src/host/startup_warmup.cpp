#include "host/startup_warmup.h"

#include <QThread>
#include <QThreadPool>

#include <fontconfig/fontconfig.h>

#include <cstdlib>

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

namespace vantory {

FontConfigPreload::FontConfigPreload() : m_thread([] { FcInit(); }) {}

FontConfigPreload::~FontConfigPreload() { wait(); }

void FontConfigPreload::wait() {
    if (m_thread.joinable()) {
        m_thread.join();
    }
}

void prefaultStartupHeap() {
#if defined(__GLIBC__) && defined(M_MMAP_THRESHOLD)
    // Blocks below glibc's own ceiling for its sliding mapping limit come from the heap, so the
    // block below and the font engine's half-MiB tables reuse its pages; a freed top of up to
    // 8 MiB is kept rather than given back and faulted in again.
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    mallopt(M_TRIM_THRESHOLD, 8 << 20);
    constexpr std::size_t kBytes = 4 << 20;
    void* block = std::malloc(kBytes);
    if (!block) {
        return;
    }
#ifdef MADV_POPULATE_WRITE
    constexpr int kPopulateWrite = MADV_POPULATE_WRITE;
#else
    constexpr int kPopulateWrite = 23;  // Linux 5.14; older kernels refuse it and nothing changes
#endif
    const auto page = static_cast<quintptr>(::sysconf(_SC_PAGESIZE));
    const auto start = reinterpret_cast<quintptr>(block);
    const quintptr begin = (start + page - 1) & ~(page - 1);
    const quintptr end = (start + kBytes) & ~(page - 1);
    if (end > begin) {
        ::madvise(reinterpret_cast<void*>(begin), end - begin, kPopulateWrite);
    }
    std::free(block);
#endif
}

void startFillThreads() {
    QThreadPool* pool = QThreadPool::globalInstance();
    // Each task outlasts the loop, so that every one gets a thread of its own.
    for (int i = 0; i < pool->maxThreadCount(); ++i) {
        pool->start([] { QThread::msleep(1); });
    }
}

}  // namespace vantory
