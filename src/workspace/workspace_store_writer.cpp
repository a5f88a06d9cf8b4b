#include "workspace/workspace_store_writer.h"

#include <QDebug>

#include <exception>
#include <utility>

#include <pthread.h>

namespace vantory {

WorkspaceStoreWriter::WorkspaceStoreWriter() : m_thread([this] { loop(); }) {}

WorkspaceStoreWriter::~WorkspaceStoreWriter() {
    {
        std::lock_guard lock(m_mutex);
        m_stopping = true;
    }
    m_wake.notify_all();
    m_thread.join();
}

void WorkspaceStoreWriter::post(std::function<void()> job, const QString& key) {
    std::function<void()> replaced;  // let go outside the lock
    {
        std::lock_guard lock(m_mutex);
        if (!key.isEmpty() && !m_queue.empty() && m_queue.back().key == key) {
            replaced = std::exchange(m_queue.back().run, std::move(job));
        } else {
            m_queue.push_back({std::move(job), key});
        }
    }
    m_wake.notify_one();
}

void WorkspaceStoreWriter::flush() {
    std::unique_lock lock(m_mutex);
    m_done.wait(lock, [this] { return m_queue.empty() && !m_running; });
}

bool WorkspaceStoreWriter::isIdle() const {
    std::lock_guard lock(m_mutex);
    return m_queue.empty() && !m_running;
}

void WorkspaceStoreWriter::loop() {
    pthread_setname_np(pthread_self(), "vantory-writer");
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
        if (m_queue.empty()) {
            return;  // stopping, and everything posted has run
        }
        Job job = std::move(m_queue.front());
        m_queue.pop_front();
        m_running = true;
        lock.unlock();
        try {
            job.run();
        } catch (const std::exception& error) {
            // Jobs report their own failures; one that escapes must not end the program.
            qWarning().noquote() << "[persist] writer job failed:" << error.what();
        }
        job.run = nullptr;  // what it held goes on this thread, before anyone is told it is done
        lock.lock();
        m_running = false;
        if (m_queue.empty()) {
            m_done.notify_all();
        }
    }
}

}  // namespace vantory
