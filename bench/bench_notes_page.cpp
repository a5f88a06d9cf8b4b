// The notes route in a 1280 × 800 shell (offscreen) over a root of 5,000 notes in 50 folders:
// - the first switch from the overview to the notes route, up to the painted frame;
// - one keystroke in the pane's search field, up to the refreshed results list, for new texts
//   matching all, some or few notes, and for a removed character;
// - the first keystroke once the search was prepared in the background;
// - preparing the search again after one note was edited;
// - one arrow key moving the highlighted result;
// - on a 2 MB note of 2,000 paragraphs with 50 distinct images (the newest note, so it opens
//   with the route): the open, one keystroke, and the autosave that follows.
#include "shell/frame/desktop_shell.h"
#include "shell/kit/desktop_shell_state.h"
#include "workspace/workspace_controller.h"
#include "workspace/workspace_store.h"
#include "shell/kit/theme.h"
#include "features/notes/domain/notes_search.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/notes_pane.h"
#include "widget_bench.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>
#include <string>

using namespace vantory;

namespace {

constexpr int kNotes = 5000;
constexpr int kFolders = 50;

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::abort();
    }
    file.write(bytes);
}

void generateNotes(const QString& root) {
    const char* const words[] = {"计划", "会议", "release", "roadmap", "设计", "notes", "客户", "draft"};
    for (int f = 0; f < kFolders; ++f) {
        writeFile(root + QStringLiteral("/notes/目录 %1/meta.json").arg(f), "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
    }
    for (int i = 0; i < kNotes; ++i) {
        std::string text;
        for (int w = 0; text.size() < 2500; ++w) {
            text += words[(i * 7 + w * 3) % 8];
            text += ' ';
        }
        text += "编号" + std::to_string(i);
        const QString path = root + QStringLiteral("/notes/目录 %1/笔记 %2.note").arg(i % kFolders).arg(i);
        writeFile(path, QByteArray::fromStdString("{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[{\"id\":\"b1\","
                                                  "\"type\":\"paragraph\",\"delta\":[{\"insert\":\"" +
                                                  text + "\\n\"}]}]}"));
        writeFile(path + QStringLiteral(".meta.json"),
                  "{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"updatedAt\": "
                  "\"2026-02-01T08:00:00.000\"\n}");
    }
}

double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The big note: 2,000 paragraphs of about 1 KB, an image every 40 paragraphs (50 files).
void generateBigNote(const QString& root) {
    const QString assets = root + QStringLiteral("/notes/大笔记.note.assets");
    QDir().mkpath(assets);
    std::string blocks;
    const std::string sentence = "笔记里的一段文字 with some English words, 数字 12345 and more text to wrap. ";
    for (int p = 0; p < 2000; ++p) {
        std::string text;
        while (text.size() < 1000) {
            text += sentence;
        }
        std::string delta = "[{\"insert\":\"" + text + "\\n\"}";
        if (p % 40 == 0) {
            const int n = p / 40;
            QImage image(480, 300, QImage::Format_RGB32);
            image.fill(QColor::fromHsv(n * 7 % 360, 140, 210));
            image.save(assets + QStringLiteral("/p%1.png").arg(n));
            delta += ",{\"insert\":{\"image\":\"大笔记.note.assets/p" + std::to_string(n) + ".png\"}},{\"insert\":\"\\n\"}";
        }
        delta += "]";
        blocks += (p ? "," : "") + std::string("{\"id\":\"b") + std::to_string(p) + "\",\"type\":\"paragraph\",\"delta\":" + delta + "}";
    }
    writeFile(root + QStringLiteral("/notes/大笔记.note"),
              QByteArray::fromStdString("{\"format\":\"blocks_v1\",\"version\":1,\"blocks\":[" + blocks + "]}"));
    writeFile(root + QStringLiteral("/notes/大笔记.note.meta.json"),
              "{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"updatedAt\": "
              "\"2026-06-01T08:00:00.000\"\n}");
}

struct NotesRouteWorkspace {
    explicit NotesRouteWorkspace(bool bigNote = false) {
        qputenv("HOME", home.path().toUtf8());
        WorkspaceStore::resetCachedRootPathForTesting();
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        generateNotes(root);
        if (bigNote) {
            generateBigNote(root);
        }
        controller.load();
        controller.setRoute(WorkspaceRoute::overview);
        shell = std::make_unique<DesktopShell>(DesktopShellConfig{.workspaceController = &controller});
        shell->resize(1280, 800);
        shell->show();
        settle();
    }
    static void settle() {
        for (int i = 0; i < 3; ++i) {
            QCoreApplication::processEvents();
        }
    }
    // Goes to the notes route; its pane's search field, if the pane is there.
    QLineEdit* openSearchField() {
        controller.setRoute(WorkspaceRoute::notes);
        settle();
        auto* pane = shell->findChild<notes::NotesPane*>();
        return pane ? pane->searchField() : nullptr;
    }
    // Times `action` up to the painted frame as the iteration's time; returns its thread CPU in ms.
    template <typename Action>
    double timeToFrame(benchmark::State& state, Action&& action) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        action();
        settle();
        shell->repaint();
        const double cpu = bench::threadCpuMilliseconds() - cpuStart;
        state.SetIterationTime(secondsSince(start));
        return cpu;
    }

    QTemporaryDir home;
    WorkspaceController controller;
    std::unique_ptr<DesktopShell> shell;
};

void BM_NotesRouteFirstOpen(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<NotesRouteWorkspace>();
        state.ResumeTiming();
        cpu += w->timeToFrame(state, [&] { w->controller.setRoute(WorkspaceRoute::notes); });
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["notes"] = kNotes;
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

// One keystroke in the search field, from the text before it (set untimed, as typed just
// before) to the text after it, up to the painted results list. The cases by how many of the
// 5,000 notes the new text matches; each step is taken in turn:
// - all: typing "roadmap" on from "r" (every note has the word);
// - some: "编号4" (1,111 notes by body) and "笔记 1" (1,111 by file name);
// - few: "编号42", "编号421", "笔记 421" (111 or 11 notes);
// - backspace: removing the last character of a text that was pasted, not typed, so nothing is
//   known of the shorter text and all notes are searched again.
struct KeystrokeStep {
    QString before;
    QString after;
};

QList<KeystrokeStep> keystrokeSteps(int kind) {
    switch (kind) {
    case 0: {
        QList<KeystrokeStep> steps;
        const QString word = QStringLiteral("roadmap");
        for (qsizetype i = 1; i < word.size(); ++i) {
            steps.append({word.left(i), word.left(i + 1)});
        }
        return steps;
    }
    case 1: return {{QStringLiteral("编号"), QStringLiteral("编号4")}, {QStringLiteral("笔记 "), QStringLiteral("笔记 1")}};
    case 2:
        return {{QStringLiteral("编号4"), QStringLiteral("编号42")},
                {QStringLiteral("编号42"), QStringLiteral("编号421")},
                {QStringLiteral("笔记 42"), QStringLiteral("笔记 421")}};
    default:
        return {{QStringLiteral("编号421"), QStringLiteral("编号42")},
                {QStringLiteral("roadmap"), QStringLiteral("roadma")},
                {QStringLiteral("笔记 4"), QStringLiteral("笔记 ")}};
    }
}

void BM_NotesSearchKeystroke(benchmark::State& state) {
    static const char* const kKinds[] = {"all", "some", "few", "backspace"};
    state.SetLabel(kKinds[state.range(0)]);
    NotesRouteWorkspace w;
    QLineEdit* field = w.openSearchField();
    if (!field) {
        state.SkipWithError("no notes pane");
        return;
    }
    // The search keeps each note's searchable text; the first search after a load fills it.
    field->setText(QStringLiteral("r"));
    NotesRouteWorkspace::settle();
    field->clear();
    NotesRouteWorkspace::settle();
    const QList<KeystrokeStep> steps = keystrokeSteps(int(state.range(0)));
    qsizetype i = 0;
    double cpu = 0;
    for (auto _ : state) {
        const KeystrokeStep& step = steps[i++ % steps.size()];
        state.PauseTiming();
        field->setText(step.before);
        NotesRouteWorkspace::settle();
        w.shell->repaint();
        state.ResumeTiming();
        cpu += w.timeToFrame(state, [&] { field->setText(step.after); });
    }
    state.counters["notes"] = kNotes;
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

// The first keystroke after the notes route was opened and left idle for the background
// preparation of the search: "r", which all 5,000 notes match.
void BM_NotesFirstSearchKeystroke(benchmark::State& state) {
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<NotesRouteWorkspace>();
        QLineEdit* field = w->openSearchField();
        if (!field) {
            state.SkipWithError("no notes pane");
            return;
        }
        const auto prepared = [&w] {
            const WorkspaceState& s = w->controller.state();
            return notes::notesSearchPrepared({s.folders, s.notes, {}, {}});
        };
        QElapsedTimer idle;
        idle.start();
        while (!prepared() && idle.elapsed() < 10000) {
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 50);
        }
        if (!prepared()) {
            state.SkipWithError("the search was not prepared in the background");
            return;
        }
        state.ResumeTiming();
        cpu += w->timeToFrame(state, [&] { field->setText(QStringLiteral("r")); });
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

// Preparing the search again after one note was edited (what the background preparation does
// once after each autosave): every other note's text is reused; labels, name order and rows are
// made anew.
void BM_NotesSearchPrepareAfterEdit(benchmark::State& state) {
    NotesRouteWorkspace w;
    const WorkspaceState& s = w.controller.state();
    notes::NotesSnapshot snapshot{s.folders, s.notes, {}, {}};
    while (notes::warmNotesSearch(snapshot, 0, 1000) < snapshot.notes.size()) {
    }
    int edits = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        snapshot.notes[0].content = QStringLiteral("edited %1").arg(++edits);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        notes::warmNotesSearch(snapshot, 0, 1000);
        cpu += bench::threadCpuMilliseconds() - cpuStart;
        state.SetIterationTime(secondsSince(start));
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

// One press of the down arrow in the search field while all 5,000 notes are results: the
// highlight moves and is centred.
void BM_NotesSearchArrowKey(benchmark::State& state) {
    NotesRouteWorkspace w;
    QLineEdit* field = w.openSearchField();
    if (!field) {
        state.SkipWithError("no notes pane");
        return;
    }
    field->setText(QStringLiteral("r"));
    for (int i = 0; i < 200; ++i) {
        QCoreApplication::processEvents();  // the batched layout of the list
    }
    double cpu = 0;
    for (auto _ : state) {
        cpu += w.timeToFrame(state, [&] {
            QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QCoreApplication::sendEvent(field, &down);
        });
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

void typeKey(QWidget* target, Qt::Key key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &press);
    QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
    QApplication::sendEvent(target, &release);
}

void BM_NotesBigNote(benchmark::State& state) {
    static const char* const kSteps[] = {"open", "keystroke", "autosave"};
    state.SetLabel(kSteps[state.range(0)]);
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<NotesRouteWorkspace>(true);
        if (state.range(0) > 0) {
            w->controller.setRoute(WorkspaceRoute::notes);
            NotesRouteWorkspace::settle();
        }
        auto* page = w->shell->findChild<notes::NotesPage*>();
        notes::NoteEditor* editor = page ? page->editor() : nullptr;
        if (state.range(0) > 0 && editor) {
            editor->setFocus();
            QTextCursor middle(editor->document());
            middle.setPosition(editor->document()->characterCount() / 2);
            editor->setTextCursor(middle);
            NotesRouteWorkspace::settle();
            w->shell->repaint();
        }
        if (state.range(0) == 2 && editor) {
            typeKey(editor, Qt::Key_A, QStringLiteral("a"));
            NotesRouteWorkspace::settle();
        }
        state.ResumeTiming();
        if (state.range(0) == 0) {
            cpu += w->timeToFrame(state, [&] { w->controller.setRoute(WorkspaceRoute::notes); });
        } else if (state.range(0) == 1) {
            cpu += w->timeToFrame(state, [&] { typeKey(editor, Qt::Key_B, QStringLiteral("b")); });
        } else {
            cpu += w->timeToFrame(state, [&] { notes::NotesModule::of(w->shell->shellState()).flushActiveNoteDraft(); });
        }
        state.PauseTiming();
        w.reset();
        state.ResumeTiming();
    }
    state.counters["cpu_ms"] = cpu / double(state.iterations());
}

}  // namespace

BENCHMARK(BM_NotesRouteFirstOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchKeystroke)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_NotesFirstSearchKeystroke)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchPrepareAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NotesBigNote)->DenseRange(0, 2)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchArrowKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) { return vantory::bench::runWidgetBenchmarks(argc, argv); }
