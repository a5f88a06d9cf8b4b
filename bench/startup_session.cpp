// Loaded into the real program by bench_startup (LD_PRELOAD), so that the program measured is the
// one shipped, with nothing of the bench in it. Once the desktop shell's first frame has been
// painted, the program prints "first-frame", its resident memory in KiB and the CPU milliseconds
// it has used, and quits. With VANTORY_VISIT_PAGES_BEFORE_EXIT set, it then opens every page but
// the canvases one by one, as a user looking around would, prints "page <route> <KiB>" once each
// page has had its time, and "visited-pages" with its resident memory. With
// VANTORY_USE_PAGES_BEFORE_EXIT set too, it then uses them for a while (searches, switches pages,
// spaces and notes, edits tasks and notes, the longest note open from its first edit on), prints
// "used-pages <KiB>", sits idle for ten seconds and prints "idle-cpu <percent of one core>" before
// it quits.
#include "shell/frame/desktop_app.h"
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "core/support/json.h"
#include "features/boards/actions/workspace_controller_boards.h"
#include "features/notes/actions/workspace_controller_notes.h"

#include <QCoreApplication>
#include <QEvent>
#include <QFileInfo>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <optional>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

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

class FirstFrameReporter : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!m_seen && event->type() == QEvent::Paint && qobject_cast<DesktopShell*>(watched)) {
            m_seen = true;
            for (QObject* up = watched->parent(); up && !m_bootstrap; up = up->parent()) {
                m_bootstrap = qobject_cast<OrvaneBootstrap*>(up);
            }
            QTimer::singleShot(0, QCoreApplication::instance(), [this] {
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
        QTimer::singleShot(kSettleMs, QCoreApplication::instance(), [this] { visitNext(); });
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
            QTimer::singleShot(kStepMs, QCoreApplication::instance(), [this, steps = std::move(steps), next]() mutable {
                useNext(std::move(steps), next + 1);
            });
            return;
        }
        std::printf("used-pages %ld\n", residentKiB());
        std::fflush(stdout);
        const double before = cpuMillis();
        QTimer::singleShot(kIdleMs, QCoreApplication::instance(), [before] {
            std::printf("idle-cpu %.2f\n", (cpuMillis() - before) * 100.0 / kIdleMs);
            std::fflush(stdout);
            QCoreApplication::quit();
        });
    }

    QPointer<OrvaneBootstrap> m_bootstrap;
    bool m_seen = false;
    std::size_t m_next = 0;
};

// The programs the program starts (the drawing editor's process) run without this library.
void dropFromPreload() {
    QList<QByteArray> kept;
    for (const QByteArray& entry : qgetenv("LD_PRELOAD").split(' ')) {
        if (!entry.isEmpty() && !entry.endsWith("/startup_session.so")) {
            kept << entry;
        }
    }
    if (kept.isEmpty()) {
        qunsetenv("LD_PRELOAD");
    } else {
        qputenv("LD_PRELOAD", kept.join(' '));
    }
}

// Runs as the application object is made, before the program makes its window.
void installFirstFrameReporter() {
    dropFromPreload();
    QCoreApplication* app = QCoreApplication::instance();
    auto* reporter = new FirstFrameReporter(app);
    app->installEventFilter(reporter);
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installFirstFrameReporter)
