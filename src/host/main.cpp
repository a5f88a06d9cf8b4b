#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
#include "workspace/workspace_controller.h"
#include "shell/kit/desktop_shell_state.h"
#include "shell/kit/dialog_service.h"
#include "shell/kit/theme.h"
#include "host/canvas_process_view.h"
#include "host/directory_picker_handler.h"
#include "host/main_host_window.h"
#include "host/password_secure_store_handler.h"
#include "host/single_instance.h"
#include "host/startup_warmup.h"
#include "host/system_notifications_handler.h"
#include "host/window_control_handler.h"
#include "platform/method_channel.h"
#include "core/support/json.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QApplication>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>
#include <QTranslator>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

using namespace vantory;

namespace {

long residentKiB() {
    long pages = 0;
    if (std::FILE* statm = std::fopen("/proc/self/statm", "r")) {
        std::fscanf(statm, "%*s %ld", &pages);
        std::fclose(statm);
    }
    return pages * (::sysconf(_SC_PAGESIZE) / 1024);
}

// User and system time of the whole process (every thread) so far.
double cpuMillis() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto millis = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
    return millis(usage.ru_utime) + millis(usage.ru_stime);
}

// For start-up measurements (bench/bench_startup): with VANTORY_EXIT_AFTER_FIRST_FRAME set, the
// program prints "first-frame", its resident memory in KiB and the CPU milliseconds it has used
// once the desktop shell's first frame has been painted, and quits. With
// VANTORY_VISIT_PAGES_BEFORE_EXIT set as well, it then opens every page but the canvases one by
// one, as a user looking around would, prints "page <route> <KiB>" once each page has had its
// time, and "visited-pages" with its resident memory. With VANTORY_USE_PAGES_BEFORE_EXIT set too,
// it then uses them for a while (searches, switches pages, spaces and notes, edits tasks and
// notes, the longest note open from its first edit on), prints "used-pages <KiB>", sits idle
// for ten seconds and prints "idle-cpu <percent of one core>" before it quits.
class FirstFrameReporter : public QObject {
public:
    explicit FirstFrameReporter(OrvaneBootstrap* bootstrap) : m_bootstrap(bootstrap) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<DesktopShell*>(watched)) {
            m_seen = true;
            QTimer::singleShot(0, qApp, [this] {
                std::printf("first-frame %ld %.1f\n", residentKiB(), cpuMillis());
                std::fflush(stdout);
                if (qEnvironmentVariableIsSet("VANTORY_VISIT_PAGES_BEFORE_EXIT")) {
                    visitNext();
                } else {
                    QCoreApplication::quit();
                }
            });
        }
        return false;
    }

private:
    // Each page gets time for what it does after its first frame (search warm-up, site icons).
    void visitNext() {
        static constexpr WorkspaceRoute kVisited[] = {
            WorkspaceRoute::boards,    WorkspaceRoute::notes,     WorkspaceRoute::schedule,
            WorkspaceRoute::navigator, WorkspaceRoute::itTools,   WorkspaceRoute::passwords,
            WorkspaceRoute::settings,  WorkspaceRoute::overview,
        };
        constexpr int kSettleMs = 1500;
        WorkspaceController* controller = m_bootstrap ? m_bootstrap->state().controller() : nullptr;
        if (m_next > 0) {
            std::printf("page %s %ld\n", qPrintable(routeName(kVisited[m_next - 1])), residentKiB());
        }
        if (!controller || m_next == std::size(kVisited)) {
            std::printf("visited-pages %ld\n", residentKiB());
            std::fflush(stdout);
            if (controller && qEnvironmentVariableIsSet("VANTORY_USE_PAGES_BEFORE_EXIT")) {
                useNext(buildUse(*controller), 0);
            } else {
                QCoreApplication::quit();
            }
            return;
        }
        controller->setRoute(kVisited[m_next++]);
        QTimer::singleShot(kSettleMs, qApp, [this] { visitNext(); });
    }

    DesktopShellState* shellState() const {
        auto* shell = m_bootstrap ? m_bootstrap->findChild<DesktopShell*>() : nullptr;
        return shell ? &shell->shellState() : nullptr;
    }

    // A few minutes' worth of what a user does, in steps a user's pace apart.
    std::vector<std::function<void()>> buildUse(WorkspaceController& controller) {
        std::vector<std::function<void()>> steps;
        QPointer<WorkspaceController> c(&controller);
        const auto route = [&steps, c](WorkspaceRoute to) {
            steps.push_back([c, to] {
                if (c) c->setRoute(to);
            });
        };
        const auto search = [&steps, this](const QString& text) {
            steps.push_back([this, text] {
                if (DesktopShellState* shell = shellState()) shell->setGlobalSearchFieldText(text);
            });
        };
        const WorkspaceState& state = controller.state();
        // Two of the newest notes, then the longest one, which stays open through the searches,
        // switches and edits that follow: a user's big note is open much of the time.
        QStringList noteIds;
        QString longest;
        qint64 longestBytes = -1;
        const QString root = controller.boundRootPath().value_or(QString());
        for (const NoteEntry& note : state.notes) {
            if (noteIds.size() < 2) noteIds.append(note.id);
            const qint64 bytes = QFileInfo(root + u'/' + note.id).size();
            if (note.kind == NoteEntryKind::nativeNote && bytes > longestBytes && !noteIds.contains(note.id)) {
                longest = note.id;
                longestBytes = bytes;
            }
        }
        if (!longest.isEmpty()) noteIds.append(longest);
        QList<std::pair<QString, QString>> boards;  // (space, board)
        for (const TaskWorkspace& space : state.workspaces) {
            for (const TaskBoard& board : space.boards) {
                if (boards.size() < 3 && !board.tasks.isEmpty()) boards.append({space.id, board.id});
            }
        }
        for (int round = 0; round < 3; ++round) {
            route(WorkspaceRoute::notes);
            for (const QString& text : {QStringLiteral("no"), QStringLiteral("note 1"), QStringLiteral("任务"), QString()}) {
                search(text);
            }
            for (const QString& id : noteIds) {
                steps.push_back([c, id, round] {
                    if (!c) return;
                    c->notes().toggleNote(id);
                    const auto note = std::find_if(c->state().notes.cbegin(), c->state().notes.cend(),
                                                   [&id](const NoteEntry& entry) { return entry.id == id; });
                    if (note == c->state().notes.cend()) return;
                    // A word typed at the start of the first paragraph, as the editor would save it.
                    std::optional<Json> document = tryParseJson(toStdString(note->content.toString()));
                    if (!document || !document->is_object() || !document->contains("blocks")) return;
                    Json& blocks = (*document)["blocks"];
                    if (!blocks.is_array() || blocks.empty() || !blocks[0].contains("delta")) return;
                    Json& delta = blocks[0]["delta"];
                    if (!delta.is_array() || delta.empty() || !delta[0].contains("insert") || !delta[0]["insert"].is_string()) {
                        return;
                    }
                    delta[0]["insert"] = "edit " + std::to_string(round) + " " + delta[0]["insert"].get<std::string>();
                    c->notes().updateNoteContent(id, QString::fromStdString(encodePrettyJson(*document)));
                });
            }
            route(WorkspaceRoute::boards);
            for (const auto& [space, board] : boards) {
                steps.push_back([c, space, board] {
                    if (!c) return;
                    c->boards().selectWorkspace(space);
                    c->boards().selectBoard(board);
                });
                steps.push_back([c, space, board] {
                    if (!c) return;
                    for (const TaskWorkspace& w : c->state().workspaces) {
                        for (const TaskBoard& b : w.boards) {
                            if (w.id == space && b.id == board && !b.tasks.isEmpty()) {
                                const TaskItem& task = b.tasks.first();
                                c->boards().toggleTaskCompleted(board, !isTaskCompleted(task), task.id, space);
                                return;
                            }
                        }
                    }
                });
            }
            search(QStringLiteral("task 4"));
            search(QString());
            for (WorkspaceRoute to : {WorkspaceRoute::schedule, WorkspaceRoute::navigator, WorkspaceRoute::passwords,
                                      WorkspaceRoute::itTools, WorkspaceRoute::settings, WorkspaceRoute::overview}) {
                route(to);
            }
        }
        return steps;
    }

    void useNext(std::vector<std::function<void()>> steps, std::size_t next) {
        constexpr int kStepMs = 700;
        constexpr int kIdleMs = 10'000;
        if (next < steps.size()) {
            steps[next]();
            QTimer::singleShot(kStepMs, qApp, [this, steps = std::move(steps), next]() mutable { useNext(std::move(steps), next + 1); });
            return;
        }
        std::printf("used-pages %ld\n", residentKiB());
        std::fflush(stdout);
        const double before = cpuMillis();
        QTimer::singleShot(kIdleMs, qApp, [before] {
            std::printf("idle-cpu %.2f\n", (cpuMillis() - before) * 100.0 / kIdleMs);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    QPointer<OrvaneBootstrap> m_bootstrap;
    bool m_seen = false;
    std::size_t m_next = 0;
};

}  // namespace

int main(int argc, char** argv) {
    // The web engine's sandbox refuses to start for root (containers, CI); elsewhere it stays on.
    if (::geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) {
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    }
    useChineseLocale();
    // The start-up tricks that pay for themselves are all in startup_warmup.h.
    FontConfigPreload fontConfig;
    // The first program reads its data root while the toolkit starts; a later one only asks the
    // first to show itself, and must not touch the root.
    SingleInstance instance(SingleInstance::defaultServerName());
    std::optional<BootstrapReadAhead> readAhead;
    if (instance.holdLock()) {
        readAhead.emplace();
    }
    QApplication app(argc, argv);
    fontConfig.wait();
    installCanvasProcessViewFactory();
    QApplication::setApplicationName(QStringLiteral("Vantory"));
    // Closing the window only hides it; the program runs on until the user quits.
    QApplication::setQuitOnLastWindowClosed(false);

    const bool primaryNow = instance.becomePrimary();
    if (!primaryNow) {
        // Already running: show that window instead of opening the same data root twice.
        if (instance.notifyPrimary()) {
            return 0;
        }
        std::fprintf(stderr, "Vantory is already running but does not answer.\n");
        return 1;
    }
    SessionBusPreconnect sessionBus;

    installClipboardErrorGuard();
    applyDesktopTheme(app);

    QTranslator toolkitTexts;
    useChineseToolkitTexts(toolkitTexts);

    MainHostWindow window;
    QtDialogService dialogs(&window);
    ChannelRegistry& channels = ChannelRegistry::instance();
    registerDirectoryPickerHandler(channels, dialogs);
    registerWindowControlHandler(channels, &window);
    SystemNotificationsHandler notifications(channels);
    QObject::connect(&notifications, &SystemNotificationsHandler::raiseRequested, &window, &MainHostWindow::showAndRaise);
    registerPasswordSecureStoreHandler(channels);
    QObject::connect(&instance, &SingleInstance::activationRequested, &window, &MainHostWindow::showAndRaise);

    auto* bootstrap = new OrvaneBootstrap(&window);
    window.setCentralWidget(bootstrap);
    // A quit lets the pages hand over what only the event loop can still bring (the drawing
    // editor's held-back stroke where it runs inside this process).
    window.setBeforeQuit([bootstrap](std::function<void()> proceed) {
        if (auto* shell = qobject_cast<DesktopShell*>(bootstrap->content())) {
            shell->shellState().flushPendingEditsThen(std::move(proceed));
        } else {
            proceed();
        }
    });
#if defined(__GLIBC__)
    // Left to itself, glibc raises its mmap threshold to the size of each big block freed (a long
    // note's text is megabytes) and its trim threshold to twice that; a worker thread's heap then
    // keeps up to that much free at its top, which malloc_trim does not give back: several MiB
    // per worker after the notes search's texts are let go. Both fixed at the allocator's
    // defaults once the root is read (the read runs faster as it is), big blocks are mapped and
    // unmapped, and freed heap tops go back.
    QObject::connect(&bootstrap->state(), &OrvaneBootstrapState::stageShown, bootstrap, [bootstrap] {
        if (bootstrap->state().stage() != BootstrapStage::loading) {
            mallopt(M_MMAP_THRESHOLD, 128 * 1024);
            mallopt(M_TRIM_THRESHOLD, 128 * 1024);
        }
    });
#endif
    FirstFrameReporter firstFrameReporter(bootstrap);
    if (qEnvironmentVariableIsSet("VANTORY_EXIT_AFTER_FIRST_FRAME")) {
        app.installEventFilter(&firstFrameReporter);
    }
    bootstrap->showWindowWhenSettled(window);
    const int status = app.exec();

    // The registry outlives this function; its handlers must not reach the dialogs any more.
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.directoryPicker"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.windowControl"));
    channels.host().removeMethodCallHandler(QStringLiteral("orvane.passwordSecureStore"));
    return status;
}
