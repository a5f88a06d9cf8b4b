#pragma once

// What the benches of whole pages share: an offscreen application styled as the program, the
// frame probe, and the figures they report beside time.

#include "shell/kit/theme.h"

#include <QApplication>
#include <QEvent>
#include <QFile>

#include <time.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <optional>

namespace vantory::bench {

struct WidgetBenchOptions {
    bool silent = false;             // drop every log line, not only Qt's offscreen notices
    std::function<void()> prepare;   // before timing starts (with the application)
    std::function<void()> cleanup;   // before the application goes (widgets the benches kept)
};

// Runs the registered benchmarks in a themed offscreen application.
inline int runWidgetBenchmarks(int argc, char** argv, const WidgetBenchOptions& options = {}) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    if (options.silent) {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    } else {
        qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& message) {
            if (type != QtDebugMsg && type != QtInfoMsg && !message.contains(u"propagateSizeHints")) {
                fprintf(stderr, "%s\n", qPrintable(message));
            }
        });
    }
    QApplication app(argc, argv);
    applyDesktopTheme(app);
    if (options.prepare) {
        options.prepare();
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (options.cleanup) {
        options.cleanup();
    }
    return 0;
}

inline double residentMegabytes() {
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly)) {
        return 0;
    }
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

// The main thread's processor time: on a busy machine it moves far less than the wall clock.
inline double threadCpuMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

// When the first frame after the shell's refresh was painted: the first event delivered after
// the paint request that follows the refresh. Work queued behind it (the persist) does not count.
class FramePaintedProbe : public QObject {
public:
    explicit FramePaintedProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~FramePaintedProbe() override { qApp->removeEventFilter(this); }
    std::optional<std::chrono::steady_clock::time_point> painted() const {
        return m_painting ? std::chrono::steady_clock::now() : m_painted;
    }
    // The main thread's processor time when the frame was done (threadCpuMilliseconds()).
    std::optional<double> paintedCpu() const { return m_painting ? threadCpuMilliseconds() : m_paintedCpu; }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_painted) {
            return false;
        }
        if (m_painting) {
            m_painted = std::chrono::steady_clock::now();
            m_paintedCpu = threadCpuMilliseconds();
            m_painting = false;
            return false;
        }
        if (watched == m_window && event->type() == QEvent::MetaCall) {
            m_refreshed = true;  // the shell's queued refresh
        } else if (m_refreshed && watched == m_window && event->type() == QEvent::UpdateRequest) {
            m_painting = true;
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_refreshed = false;
    bool m_painting = false;
    std::optional<std::chrono::steady_clock::time_point> m_painted;
    std::optional<double> m_paintedCpu;
};

// Every frame of a window after an action: how many were painted and when the last one was done.
// The figure a user waits for is the settled frame, not the first partial one.
class SettledFrameProbe : public QObject {
public:
    explicit SettledFrameProbe(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~SettledFrameProbe() override { qApp->removeEventFilter(this); }

    // Runs the event loop until no frame has been painted for `quietMs` (at most `capMs`), and
    // returns when the last frame was done.
    std::optional<std::chrono::steady_clock::time_point> settle(int quietMs = 150, int capMs = 3000) {
        const auto start = std::chrono::steady_clock::now();
        auto lastActivity = start;
        int seenFrames = -1;
        for (;;) {
            const auto before = std::chrono::steady_clock::now();
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            const auto now = std::chrono::steady_clock::now();
            // A long turn (a persist on the UI thread) is not quiet: a frame may still follow it.
            const bool busy = now - before > std::chrono::milliseconds(20);
            if (m_frames != seenFrames || m_painting || busy) {
                seenFrames = m_frames;
                lastActivity = now;
            }
            if (now - lastActivity > std::chrono::milliseconds(quietMs) ||
                now - start > std::chrono::milliseconds(capMs)) {
                break;
            }
        }
        return m_lastPainted;
    }
    int frames() const { return m_frames; }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_painting) {
            m_lastPainted = std::chrono::steady_clock::now();
            m_painting = false;
        }
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            m_painting = true;
            ++m_frames;
        }
        return false;
    }

private:
    QWidget* m_window;
    bool m_painting = false;
    int m_frames = 0;
    std::optional<std::chrono::steady_clock::time_point> m_lastPainted;
};

}  // namespace vantory::bench
