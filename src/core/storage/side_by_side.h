#pragma once

#include <cstddef>
#include <functional>

namespace vantory {

// Runs job(0) … job(count - 1) side by side and returns once all have run: this thread takes
// part, and so does every thread of the global pool that is free, or frees up while jobs are
// left (none is waited for, so a busy pool, or a caller that runs on it, never stalls the work).
// Jobs are taken in order as threads free up, and report skipped links to the caller's log
// (StorageFs::SkippedLinkScope). A job's exception is rethrown here once all have run, the
// lowest index's first.
//
// While a storage test hook is set (StorageFs::testHookInstalled) the jobs run one after
// another, in order, on this thread: the steps a hook counts then come in the same order on
// every run.
void runSideBySide(std::size_t count, const std::function<void(std::size_t index)>& job);

}  // namespace vantory
