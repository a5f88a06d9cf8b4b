#include "core/storage/directory_watch.h"

#include <QFile>

#include <atomic>
#include <cerrno>
#include <cstring>

#if defined(__linux__)
#include <sys/inotify.h>
#include <unistd.h>
#endif

namespace vantory {
namespace {

// Each watch holds a descriptor, and the system allows each user few watch instances: past
// this many at once (tests keep many roots), the newest go without.
constexpr int kMaxLiveWatches = 8;
std::atomic<int> g_liveWatches{0};

}  // namespace

#if defined(__linux__)

DirectoryWatch::DirectoryWatch() {
    if (g_liveWatches.fetch_add(1) >= kMaxLiveWatches) {
        g_liveWatches.fetch_sub(1);
        return;
    }
    m_fd = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (m_fd < 0) {
        g_liveWatches.fetch_sub(1);
    }
}

DirectoryWatch::~DirectoryWatch() {
    if (m_fd >= 0) {
        ::close(m_fd);
        g_liveWatches.fetch_sub(1);
    }
}

void DirectoryWatch::watch(const QString& dir, const QString& parentKey, const QString& name) {
    if (!usable()) {
        return;
    }
    constexpr uint32_t mask = IN_ATTRIB | IN_CLOSE_WRITE | IN_MODIFY | IN_CREATE | IN_DELETE | IN_DELETE_SELF |
                              IN_MOVE_SELF | IN_MOVED_FROM | IN_MOVED_TO | IN_ONLYDIR | IN_DONT_FOLLOW;
    const int wd = ::inotify_add_watch(m_fd, QFile::encodeName(dir).constData(), mask);
    if (wd < 0) {
        m_broken = true;  // ENOSPC (the user's limit), a folder gone meanwhile, ...
        return;
    }
    m_keys.insert(wd, {parentKey, name});
}

std::optional<QSet<QString>> DirectoryWatch::takeChanged() {
    if (!usable()) {
        return std::nullopt;
    }
    QSet<QString> changed;
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(m_fd, buffer, sizeof buffer);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            if (errno == EAGAIN) {
                break;
            }
            m_broken = true;
            return std::nullopt;
        }
        if (got == 0) {
            break;
        }
        for (ssize_t at = 0; at < got;) {
            inotify_event event;
            std::memcpy(&event, buffer + at, sizeof event);
            at += ssize_t(sizeof event) + ssize_t(event.len);
            if (event.mask & IN_Q_OVERFLOW) {
                m_broken = true;  // events were dropped: nothing can be told any more
                return std::nullopt;
            }
            const auto it = m_keys.constFind(event.wd);
            if (it == m_keys.cend()) {
                continue;
            }
            changed.insert(it->parent.isEmpty() ? it->name : it->parent + QLatin1Char('/') + it->name);
            if (event.mask & IN_IGNORED) {
                m_keys.erase(it);  // the folder is gone; its descriptor may be given again
            }
        }
    }
    return changed;
}

#else

DirectoryWatch::DirectoryWatch() = default;
DirectoryWatch::~DirectoryWatch() = default;
void DirectoryWatch::watch(const QString&, const QString&, const QString&) {}
std::optional<QSet<QString>> DirectoryWatch::takeChanged() { return std::nullopt; }

#endif

}  // namespace vantory
