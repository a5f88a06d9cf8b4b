#pragma once

#include <QString>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vantory {

// One serial thread for a controller's saves, so that the UI thread never waits on the disk.
// Jobs run one after another in the order they were posted; a job posted with a key takes the
// place of a job of the same key still waiting at the end of the queue (the newer state makes
// the older write pointless). Jobs report back by their own means (queued calls).
//
// Whoever touches the files or the storages' memory of them on another thread first waits for
// the writer with flush(): while no job runs, nothing else does.
class WorkspaceStoreWriter {
public:
    WorkspaceStoreWriter();
    // Runs what is queued, then ends the thread.
    ~WorkspaceStoreWriter();
    WorkspaceStoreWriter(const WorkspaceStoreWriter&) = delete;
    WorkspaceStoreWriter& operator=(const WorkspaceStoreWriter&) = delete;

    void post(std::function<void()> job, const QString& key = {});
    // Returns once every job posted before has run.
    void flush();
    // No job waiting or running.
    bool isIdle() const;

private:
    struct Job {
        std::function<void()> run;
        QString key;
    };
    void loop();

    mutable std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    std::deque<Job> m_queue;
    bool m_running = false;
    bool m_stopping = false;
    std::thread m_thread;
};

}  // namespace vantory
