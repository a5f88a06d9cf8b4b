#include "core/storage/side_by_side.h"

#include "core/storage/shared_storage_helpers.h"

#include <QThreadPool>

#include <atomic>
#include <condition_variable>
#include <exception>
#include <memory>
#include <mutex>
#include <vector>

namespace vantory {

namespace {

// What the threads working on one call share; it lives until the last of them lets go.
struct Work {
    explicit Work(std::size_t count, const std::function<void(std::size_t)>& job)
        : count(count), job(job), failures(count) {}

    // Takes jobs until none is left; `between`, when given, runs before each job.
    void drain(const std::function<void()>& between = {}) {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            if (between) {
                between();
            }
            try {
                job(i);
            } catch (...) {
                failures[i] = std::current_exception();
            }
            std::lock_guard lock(mutex);
            if (++finished == count) {
                done.notify_all();
            }
        }
    }

    bool jobsLeft() const { return next.load() < count; }

    const std::size_t count;
    const std::function<void(std::size_t)>& job;
    StorageFs::SkippedLinkLog* const links = StorageFs::currentSkippedLinkLog();
    std::vector<std::exception_ptr> failures;
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable done;
    std::size_t finished = 0;
};

}  // namespace

void runSideBySide(std::size_t count, const std::function<void(std::size_t index)>& job) {
    if (count == 0) {
        return;
    }
    if (count == 1 || StorageFs::testHookInstalled()) {
        for (std::size_t i = 0; i < count; ++i) {
            job(i);
        }
        return;
    }
    auto work = std::make_shared<Work>(count, job);
    QThreadPool* const pool = QThreadPool::globalInstance();
    // A helper that starts after every job was taken finds nothing to do and leaves at once;
    // `job` is only called before this function returns. Threads that were busy at first are
    // asked again between jobs: a read nested in another one (the boards' tasks inside the
    // whole root's read) then gets the threads the other stores let go, instead of running on
    // alone while they sit idle.
    std::size_t helpers = 0;
    const auto startHelpers = [&work, &helpers, pool] {
        while (helpers + 1 < work->count && work->jobsLeft() && pool->tryStart([work] {
                   const StorageFs::SkippedLinkScope scope(work->links);
                   work->drain();
               })) {
            ++helpers;
        }
    };
    startHelpers();
    work->drain(startHelpers);
    {
        std::unique_lock lock(work->mutex);
        work->done.wait(lock, [&] { return work->finished == work->count; });
    }
    for (const std::exception_ptr& failure : work->failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
}

}  // namespace vantory
