// The schedule page in a 1280 × 800 shell (offscreen) with 5,000 events over one year, 200 of
// them repeating series (each parent with its six daily or four weekly copies):
// - switching to the day, week, month and year view, up to the repainted page;
// - the same switch as the user makes it: a click on the view chip, up to the first frame painted
//   after the shell's refresh;
// - moving one period forward in each view, up to the repainted page;
// - one reminder scan (nothing due, every past reminder delivered), the 15 s timer's work.
// - the view switch by chip again on the large root (bench/generated_workspace.h).
// Targets: each switch or step under 50 ms, the scan under 5 ms.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/theme.h"
#include "features/schedule/domain/schedule_rules.h"
#include "features/schedule/presentation/schedule_module.h"
#include "features/schedule/presentation/schedule_page.h"
#include "workspace/workspace_store.h"
#include "generated_workspace.h"
#include "widget_bench.h"

#include <QApplication>
#include <QPushButton>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <optional>

using namespace vantory;

namespace {

class BenchController : public WorkspaceController {
public:
    using WorkspaceController::setState;
};

const QDate kToday(2024, 6, 17);

QList<ScheduleEvent> generateEvents() {
    QList<ScheduleEvent> events;
    const QDate first(2024, 1, 1);
    const QStringList types = {"待办", "重要", "紧急"};
    int serial = 0;
    const auto make = [&](const QDate& date, int startMinutes) {
        ScheduleEvent e;
        e.id = QStringLiteral("event-%1").arg(++serial);
        e.seriesId = e.id;
        e.date = formatScheduleDate(date);
        e.endDate = e.date;
        e.time = scheduleTimeFromMinutes(startMinutes);
        e.endTime = scheduleTimeFromMinutes(startMinutes + 45 + serial % 4 * 15);
        e.repeat = QStringLiteral("none");
        e.title = QStringLiteral("日程 %1").arg(serial);
        e.type = types.at(serial % 3);
        e.owner = QStringLiteral("You");
        e.description = QStringLiteral("生成的日程");
        if (serial % 5 == 0) {
            e.reminderAt = e.date + QStringLiteral("T") + scheduleTimeFromMinutes(startMinutes - 15) + QStringLiteral(":00.000");
            if (date <= kToday) {  // nothing due: a delivery would persist in the middle of a measurement
                e.reminderNotifiedAt = e.reminderAt;
            }
        }
        e.createdAt = QStringLiteral("2024-01-01 08:00");
        e.updatedAt = e.createdAt;
        return e;
    };
    for (int s = 0; s < 200; ++s) {
        ScheduleEvent parent = make(first.addDays(s * 5 % 366), 480 + (s % 8) * 60);
        parent.repeat = s % 2 ? QStringLiteral("daily") : QStringLiteral("weekly");
        events.append(parent);
        for (ScheduleEvent copy : buildGeneratedRecurringEvents(parent)) {
            if (!copy.reminderAt.isEmpty() && copy.date <= formatScheduleDate(kToday)) {
                copy.reminderNotifiedAt = copy.reminderAt;
            }
            events.append(copy);
        }
    }
    for (int i = 0; events.size() < 5000; ++i) {
        events.append(make(first.addDays(i % 366), 420 + (i * 37) % 720));
    }
    return sortScheduleEvents(events);
}

// The large root's events are in 2026.
const QDate kLargeRootToday(2026, 6, 17);

struct SchedulePageWorkspace {
    // The generated events above, or the large root as the program reads it.
    explicit SchedulePageWorkspace(bool largeRoot = false) : today(largeRoot ? kLargeRootToday : kToday) {
        qputenv("HOME", home.path().toUtf8());
        WorkspaceStore::configureRoot(largeRoot ? bench::sharedLargeRoot() : home.path() + QStringLiteral("/data"),
                                      std::nullopt);
        Clock::setFixedNowMicros(QDateTime(today, QTime(10, 0)).toMSecsSinceEpoch() * 1000);
        controller.load();
        if (largeRoot) {
            controller.setRoute(WorkspaceRoute::schedule);
        } else {
            controller.setState(controller.state().copyWith({.route = WorkspaceRoute::schedule, .events = generateEvents()}));
        }
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        settle();
        page = shell->findChild<SchedulePage*>();
        module = &ScheduleModule::of(shell->shellState());
        module->setSelectedDate(today);
        settle();
    }
    ~SchedulePageWorkspace() { Clock::setFixedNowMicros(std::nullopt); }

    void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // What a click does up to the frame: the view state, the refresh, the paint.
    void show() {
        page->refresh(controller.state());
        page->repaint();
    }

    QDate today;
    QTemporaryDir home;
    BenchController controller;
    std::unique_ptr<DesktopShell> shell;
    SchedulePage* page = nullptr;
    ScheduleModule* module = nullptr;
};

SchedulePageWorkspace& workspace() {
    static SchedulePageWorkspace w;
    return w;
}

SchedulePageWorkspace& largeRootWorkspace() {
    static SchedulePageWorkspace w(true);
    return w;
}

const ScheduleViewMode kModes[] = {ScheduleViewMode::day, ScheduleViewMode::week, ScheduleViewMode::month,
                                   ScheduleViewMode::year};

void switchView(benchmark::State& state, SchedulePageWorkspace& w) {
    const ScheduleViewMode target = kModes[state.range(0)];
    const ScheduleViewMode other = target == ScheduleViewMode::month ? ScheduleViewMode::week : ScheduleViewMode::month;
    for (auto _ : state) {
        state.PauseTiming();
        w.module->setViewMode(other);
        w.show();
        state.ResumeTiming();
        w.module->setViewMode(target);
        w.show();
    }
    state.SetLabel("limit 50 ms");
}
void BM_SwitchView(benchmark::State& state) { switchView(state, workspace()); }
BENCHMARK(BM_SwitchView)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
// The page's own part on the large root: the chip's figure there also holds the persist of the
// whole root that the view change causes.
void BM_SwitchViewLargeRoot(benchmark::State& state) { switchView(state, largeRootWorkspace()); }
BENCHMARK(BM_SwitchViewLargeRoot)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

// Input event to settled frame: the chip is clicked, the events it queued (the shell's refresh)
// run, and the window is painted.
void switchViewByChip(benchmark::State& state, SchedulePageWorkspace& w) {
    const ScheduleViewMode target = kModes[state.range(0)];
    const ScheduleViewMode other = target == ScheduleViewMode::month ? ScheduleViewMode::week : ScheduleViewMode::month;
    double cpu = 0;
    for (auto _ : state) {
        w.page->modeChip(other)->click();
        w.settle();
        w.shell->repaint();
        const double cpuStart = bench::threadCpuMilliseconds();
        const auto start = std::chrono::steady_clock::now();
        w.page->modeChip(target)->click();
        w.settle();
        w.shell->repaint();
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
        cpu += bench::threadCpuMilliseconds() - cpuStart;
    }
    // The UI thread's own time: on a shared machine the wall clock also counts waiting for a core.
    state.counters["thread_cpu_ms"] = state.iterations() > 0 ? cpu / double(state.iterations()) : 0;
    state.SetLabel("limit 50 ms");
}
void BM_SwitchViewByChip(benchmark::State& state) { switchViewByChip(state, workspace()); }
BENCHMARK(BM_SwitchViewByChip)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

// The same on the large root (5,000 events over 2026 beside the other modules' data).
void BM_SwitchViewByChipLargeRoot(benchmark::State& state) { switchViewByChip(state, largeRootWorkspace()); }
BENCHMARK(BM_SwitchViewByChipLargeRoot)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_StepForward(benchmark::State& state) {
    SchedulePageWorkspace& w = workspace();
    const ScheduleViewMode mode = kModes[state.range(0)];
    w.module->setViewMode(mode);
    w.module->setSelectedDate(kToday);
    w.show();
    for (auto _ : state) {
        w.module->setSelectedDate(shiftScheduleSelectedDate(w.module->selectedDate(), mode, 1));
        w.show();
        state.PauseTiming();
        w.module->setSelectedDate(kToday);
        state.ResumeTiming();
    }
    state.SetLabel("limit 50 ms");
}
BENCHMARK(BM_StepForward)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

void BM_ReminderScan(benchmark::State& state) {
    SchedulePageWorkspace& w = workspace();
    for (auto _ : state) {
        w.module->scanReminders();
    }
    state.SetLabel("limit 5 ms");
}
BENCHMARK(BM_ReminderScan)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) { return vantory::bench::runWidgetBenchmarks(argc, argv, {.silent = true}); }
