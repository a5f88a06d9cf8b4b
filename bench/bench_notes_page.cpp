// The notes route in a 1280 × 800 shell (offscreen) over a root of 5,000 notes in 50 folders:
// - the first switch from the overview to the notes route, up to the painted frame;
// - one keystroke in the pane's search field, up to the refreshed results list, for new texts
//   matching all, some or few notes, and for a removed character;
// - the first keystroke once the focus was put in the search field: after the search was
//   prepared in the background, and typed at once;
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
#include "features/notes/presentation/editor/note_document_layout.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/presentation/notes_module.h"
#include "features/notes/presentation/notes_page.h"
#include "features/notes/presentation/notes_pane.h"
#include "generated_workspace.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "widget_bench.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListView>
#include <QAbstractItemDelegate>
#include <QScopeGuard>
#include <QTextCursor>
#include <QTimer>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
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
    explicit NotesRouteWorkspace(const std::function<void(const QString&)>& extra = {}) {
        qputenv("HOME", home.path().toUtf8());
        const QString root = home.path() + QStringLiteral("/data");
        WorkspaceStore::configureRoot(root, std::nullopt);
        generateNotes(root);
        if (extra) {
            extra(root);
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
    // Goes to the notes route and puts the focus in its pane's search field (the search is
    // prepared only once the user is about to search); the field, if the pane is there.
    QLineEdit* openSearchField() {
        controller.setRoute(WorkspaceRoute::notes);
        settle();
        auto* pane = shell->findChild<NotesPane*>();
        if (!pane) {
            return nullptr;
        }
        shell->activateWindow();
        pane->searchField()->setFocus();
        settle();
        return pane->searchField();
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

// Runs the event loop, asleep while nothing is due, until no frame of the window has been painted
// for `quietMs` (at most `capMs`); when the last frame was done. The thread's CPU over the run is
// the work the input caused: an idle loop costs none.
class QuietFrames : public QObject {
public:
    explicit QuietFrames(QWidget* window) : m_window(window) { qApp->installEventFilter(this); }
    ~QuietFrames() override { qApp->removeEventFilter(this); }
    std::optional<std::chrono::steady_clock::time_point> settle(int quietMs, int capMs) {
        QEventLoop loop;
        m_quiet.setSingleShot(true);
        m_quiet.setInterval(quietMs);
        QObject::connect(&m_quiet, &QTimer::timeout, &loop, &QEventLoop::quit);
        QTimer::singleShot(capMs, &loop, &QEventLoop::quit);
        m_quiet.start();
        loop.exec();
        m_quiet.disconnect();
        return m_last;
    }
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (m_painting) {
            m_last = std::chrono::steady_clock::now();
            m_painting = false;
        }
        if (watched == m_window && event->type() == QEvent::UpdateRequest) {
            m_painting = true;
            m_quiet.start();
        } else if (event->type() == QEvent::Timer || event->type() == QEvent::MetaCall) {
            // Work still running in slices (a batched list layout) is not quiet either.
            if (watched != &m_quiet && m_quiet.isActive()) {
                m_quiet.start();
            }
        }
        return false;
    }

private:
    QWidget* m_window;
    QTimer m_quiet;
    bool m_painting = false;
    std::optional<std::chrono::steady_clock::time_point> m_last;
};

// A key typed in the field as the window system hands it over: queued, taken when the loop
// comes to it.
void postTyped(QWidget* field, const QString& before, const QString& after) {
    if (after.size() < before.size()) {
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier));
        QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Backspace, Qt::NoModifier));
        return;
    }
    const QString typed = after.mid(before.size());
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, typed));
    QCoreApplication::postEvent(field, new QKeyEvent(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, typed));
}

// What the list pays when it asks the height of every result row, as each layout of a new list
// does.
double everyRowHeightMs(QListView* view) {
    QStyleOptionViewItem option;
    option.initFrom(view);
    option.font = view->font();
    const double start = bench::threadCpuMilliseconds();
    for (int row = 0; row < view->model()->rowCount(); ++row) {
        view->itemDelegate()->sizeHint(option, view->model()->index(row, 0));
    }
    return bench::threadCpuMilliseconds() - start;
}

// The iteration's time: from the key posted to the settled frame (no frame for 100 ms, the
// list's layout slices included); cpu_ms: the UI thread's work over that whole span;
// all_heights_ms: the most asking every row's height cost after a key.
void BM_NotesSearchKeystroke(benchmark::State& state) {
    static const char* const kKinds[] = {"all", "some", "few", "backspace"};
    state.SetLabel(kKinds[state.range(0)]);
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restoreFlash = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    NotesRouteWorkspace w;
    QLineEdit* field = w.openSearchField();
    if (!field) {
        state.SkipWithError("no notes pane");
        return;
    }
    // The search keeps each note's searchable text; the first search after a load fills it.
    field->setText(QStringLiteral("r"));
    QuietFrames(w.shell.get()).settle(100, 5000);
    field->clear();
    QuietFrames(w.shell.get()).settle(100, 5000);
    const QList<KeystrokeStep> steps = keystrokeSteps(int(state.range(0)));
    qsizetype i = 0;
    double cpu = 0;
    double cpuMax = 0;
    double heights = 0;
    for (auto _ : state) {
        const KeystrokeStep& step = steps[i++ % steps.size()];
        state.PauseTiming();
        field->setText(step.before);
        field->end(false);
        QuietFrames(w.shell.get()).settle(100, 5000);
        QuietFrames frames(w.shell.get());
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        postTyped(field, step.before, step.after);
        const auto settled = frames.settle(100, 5000);
        const double used = bench::threadCpuMilliseconds() - cpuStart;
        if (field->text() != step.after) {
            state.SkipWithError("the key did not reach the field");
            return;
        }
        state.PauseTiming();
        heights = std::max(heights, everyRowHeightMs(w.shell->findChild<NotesPane*>()->resultsView()));
        state.ResumeTiming();
        cpu += used;
        cpuMax = std::max(cpuMax, used);
        state.SetIterationTime(settled ? std::chrono::duration<double>(*settled - start).count() : 5.0);
    }
    state.counters["notes"] = kNotes;
    state.counters["cpu_ms"] = cpu / double(state.iterations());
    state.counters["cpu_max_ms"] = cpuMax;
    state.counters["all_heights_ms"] = heights;
    // The whole process after the keys, the list of the last one laid out and painted.
    state.counters["rss_mib"] = bench::residentMegabytes();
}

// The first keystroke after the focus was put in the search field: "r", which all 5,000 notes
// match; "prepared": the field was left idle for the background preparation of the search
// first; "at once": typed right away, so the keystroke makes every note's text itself.
void BM_NotesFirstSearchKeystroke(benchmark::State& state) {
    const bool atOnce = state.range(0) == 1;
    state.SetLabel(atOnce ? "at once" : "prepared");
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto w = std::make_unique<NotesRouteWorkspace>();
        QLineEdit* field = w->openSearchField();
        if (!field) {
            state.SkipWithError("no notes pane");
            return;
        }
        if (atOnce) {
            state.ResumeTiming();
            cpu += w->timeToFrame(state, [&] { field->setText(QStringLiteral("r")); });
            state.PauseTiming();
            w.reset();
            state.ResumeTiming();
            continue;
        }
        const auto prepared = [&w] {
            const WorkspaceState& s = w->controller.state();
            return NotesModule::of(w->shell->shellState()).searchKeeper().search().prepared(
                {s.folders, s.notes, {}, {}});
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
    NotesSnapshot snapshot{s.folders, s.notes, {}, {}};
    NotesSearch search;
    while (search.warm(snapshot, 0, 1000) < snapshot.notes.size()) {
    }
    int edits = 0;
    double cpu = 0;
    for (auto _ : state) {
        state.PauseTiming();
        snapshot.notes[0].content = QStringLiteral("edited %1").arg(++edits);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = bench::threadCpuMilliseconds();
        search.warm(snapshot, 0, 1000);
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

// A key as the window system delivers it: queued, handled when the event loop comes to it.
void postKey(QWidget* target, Qt::Key key, const QString& text) {
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, key, Qt::NoModifier, text));
    QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, key, Qt::NoModifier, text));
}

// The longest stretch the UI thread spent without coming back to its event loop, and when a
// watched widget last took a key press.
class UiThreadProbe : public QObject {
public:
    explicit UiThreadProbe(QWidget* keyTarget) : m_keyTarget(keyTarget) {
        m_tick.setInterval(0);
        QObject::connect(&m_tick, &QTimer::timeout, this, [this] { sample(); });
        keyTarget->installEventFilter(this);
    }
    void start() {
        m_last = std::chrono::steady_clock::now();
        m_longest = 0;
        m_tick.start();
    }
    // Runs the event loop for `ms`; returns the longest block seen since start().
    double runFor(int ms) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        while (std::chrono::steady_clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        }
        sample();
        return m_longest;
    }
    void stop() { m_tick.stop(); }
    std::optional<std::chrono::steady_clock::time_point> keyHandled() const { return m_keyHandled; }
    void forgetKey() { m_keyHandled.reset(); }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_keyTarget && event->type() == QEvent::KeyPress && !m_keyHandled) {
            m_keyHandled = std::chrono::steady_clock::now();
        }
        return false;
    }

private:
    void sample() {
        const auto now = std::chrono::steady_clock::now();
        m_longest = std::max(m_longest, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }

    QWidget* m_keyTarget;
    QTimer m_tick;
    std::chrono::steady_clock::time_point m_last;
    double m_longest = 0;
    std::optional<std::chrono::steady_clock::time_point> m_keyHandled;
};

// The big notes, each the newest note beside the 5,000 others:
// - a 2 MB note of one delta (the program's own form) with 50 distinct pictures, lines of a
//   few words;
// - 2,000 paragraphs of 1 KB with 50 distinct pictures, one block each;
// - 5,000 blocks written by another program: compact JSON with escaped non-ASCII text and its
//   own key order; headings, paragraphs with bold runs, lists, checklists, quotes, dividers
//   and 50 picture blocks; and the same with 20,000 blocks (200 pictures), for the open only.
enum BigNoteShape { kLongDelta, kParagraphs, kForeignBlocks, kForeignBlocks20k };
constexpr const char* kBigNoteNames[] = {"2MB", "2000par", "5000blk", "20000blk"};

QString writeBigNote(const QString& root, int shape) {
    if (shape == kParagraphs) {
        generateBigNote(root);
        return QStringLiteral("notes/大笔记.note");
    }
    const QString name = shape == kLongDelta ? QStringLiteral("长笔记.note") : QStringLiteral("外来笔记.note");
    const QString path = root + QStringLiteral("/notes/") + name;
    QByteArray bytes;
    if (shape == kLongDelta) {
        std::string delta;
        for (int p = 0; p < 50; ++p) {
            bench::detail::writeFile(path + QStringLiteral(".assets/pic-%1.png").arg(p), bench::detail::pngPicture(p, 480, 300));
            delta += "{\"insert\":\"" + bench::detail::noteWords(p, 40'000) + "\\n\"},{\"insert\":{\"image\":\"" +
                     (name + QStringLiteral(".assets/pic-%1.png").arg(p)).toStdString() + "\"}},";
        }
        delta += "{\"insert\":\"\\n\"}";
        bytes = bench::detail::noteFile(delta);
    } else {
        const auto escaped = [](const QString& text) {
            std::string out;
            for (const QChar c : text) {
                if (c.unicode() < 0x80) {
                    out += char(c.unicode());
                } else {
                    char hex[8];
                    std::snprintf(hex, sizeof hex, "\\u%04X", unsigned(c.unicode()));
                    out += hex;
                }
            }
            return out;
        };
        std::string blocks;
        const int count = shape == kForeignBlocks20k ? 20'000 : 5'000;
        for (int i = 0; i < count; ++i) {
            const std::string id = "\"id\":\"x" + std::to_string(i) + "\"";
            const std::string text = escaped(QStringLiteral("第%1段：外部程序写的笔记内容，some words to wrap and search, 数字 %2。").arg(i).arg(i * 7));
            std::string block;
            switch (i % 10) {
            case 0: block = "{\"type\":\"heading\",\"text\":\"" + escaped(QStringLiteral("章节 %1").arg(i / 10)) + "\",\"level\":2," + id + "}"; break;
            case 3: block = "{\"type\":\"bullet_list\"," + id + ",\"items\":[{\"delta\":[{\"insert\":\"" + text + "\\n\"}]},{\"delta\":[{\"insert\":\"two\\n\"}]}]}"; break;
            case 5: block = "{\"type\":\"check_list\"," + id + ",\"items\":[{\"checked\":" + (i % 20 == 5 ? "true" : "false") + ",\"delta\":[{\"insert\":\"" + text + "\\n\"}]}]}"; break;
            case 7: block = "{\"type\":\"quote\"," + id + ",\"delta\":[{\"insert\":\"" + text + "\\n\"}]}"; break;
            case 9:
                if (i % 100 == 99) {
                    const int n = i / 100;
                    bench::detail::writeFile(path + QStringLiteral(".assets/p%1.png").arg(n), bench::detail::pngPicture(n + 100, 480, 300));
                    block = "{\"type\":\"image\"," + id + ",\"path\":\"" + escaped(name) + ".assets/p" + std::to_string(n) + ".png\",\"caption\":\"\"}";
                } else {
                    block = "{\"type\":\"divider\"," + id + "}";
                }
                break;
            default:
                block = "{\"type\":\"paragraph\"," + id + ",\"delta\":[{\"insert\":\"" + text + "\"},{\"insert\":\"bold\",\"attributes\":{\"bold\":true}},{\"insert\":\"\\n\"}]}";
            }
            blocks += (i ? "," : "") + block;
        }
        bytes = QByteArray::fromStdString("{\"version\":1,\"format\":\"blocks_v1\",\"blocks\":[" + blocks + "]}");
    }
    writeFile(path, bytes);
    writeFile(path + QStringLiteral(".meta.json"),
              "{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n  \"updatedAt\": "
              "\"2026-06-01T08:00:00.000\"\n}");
    return QStringLiteral("notes/") + name;
}

// Steps on a big note, on the running notes page:
// - open: a click on the big note in the tree (from a small note) up to the first key press
//   the editor takes (posted with the click); counters: the settled frame of the same open with
//   no key (the last frame painted up to 100 ms after every block was laid out in the
//   background, so nothing, the scroll bar included, changes any more without input), when
//   the layout was done, the frames that open painted, the last frame of the open with the key
//   (its autosave included), the longest UI-thread block in the second after the key, and how
//   long the click that leaves the big note for a small one holds the UI thread;
// - keystroke: a key posted to the editor (caret in the middle) up to the settled frame;
// - autosave: the longest UI-thread block while the autosave after a keystroke runs, with the
//   note's write to disk ("write"), and with the file already holding what is saved so that
//   nothing is written ("nowrite": the part that stays on the UI thread once writes run on
//   the writer thread);
// - caret blink: the UI thread's work per frame while the caret blinks in the middle of the note.
void BM_NotesBigNote(benchmark::State& state) {
    static const char* const kSteps[] = {"open", "keystroke", "autosave write", "autosave nowrite", "caret blink"};
    const int shape = int(state.range(0));
    const int step = int(state.range(1));
    state.SetLabel(std::string(kBigNoteNames[shape]) + " " + kSteps[step]);
    // A steady caret: a blink falling inside the quiet spell after a key would count as the
    // frame the key settled on.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const auto restoreFlash = qScopeGuard([flashTime] { QApplication::setCursorFlashTime(flashTime); });
    QString bigId;
    NotesRouteWorkspace w([&](const QString& root) { bigId = writeBigNote(root, shape); });
    w.controller.setRoute(WorkspaceRoute::notes);
    NotesRouteWorkspace::settle();
    auto* page = w.shell->findChild<NotesPage*>();
    NoteEditor* editor = page ? page->editor() : nullptr;
    if (!editor || w.controller.state().activeNoteId != bigId) {
        state.SkipWithError("the big note is not open");
        return;
    }
    NotesModule& module = NotesModule::of(w.shell->shellState());
    const QString smallId = w.controller.state().notes.last().id;
    UiThreadProbe probe(editor);
    const auto caretToMiddle = [&] {
        editor->setFocus();
        QTextCursor middle(editor->document());
        middle.setPosition(editor->document()->characterCount() / 2);
        editor->setTextCursor(middle);
    };
    caretToMiddle();
    probe.start();
    probe.runFor(3000);  // the layout the open left to run in the background
    double blocks = 0;
    double settledTotal = 0;
    double laidOutTotal = 0;
    double keySettledTotal = 0;
    double frameCount = 0;
    double leaveTotal = 0;
    for (auto _ : state) {
        state.PauseTiming();
        bench::SettledFrameProbe frames(w.shell.get());
        if (step == 0) {
            module.changes().activateNote(smallId);
            probe.runFor(300);
        } else if (step == 4) {
            // The caret blinks twice a second; the UI thread's work over two seconds of it,
            // per frame painted.
            QApplication::setCursorFlashTime(500);
            editor->clearFocus();
            caretToMiddle();
            probe.runFor(300);
            probe.stop();  // its ticks would count as work
            bench::SettledFrameProbe blinks(w.shell.get());
            const double cpuStart = bench::threadCpuMilliseconds();
            QEventLoop idle;
            QTimer::singleShot(2000, &idle, &QEventLoop::quit);
            idle.exec();
            const double used = bench::threadCpuMilliseconds() - cpuStart;
            QApplication::setCursorFlashTime(0);
            editor->clearFocus();
            caretToMiddle();
            probe.start();
            state.ResumeTiming();
            const double perBlink = blinks.frames() > 0 ? used / blinks.frames() : 0;
            state.SetIterationTime(perBlink / 1000.0);
            blocks = std::max(blocks, perBlink);
            frameCount += blinks.frames();
            continue;
        } else {
            caretToMiddle();
            probe.runFor(50);
        }
        probe.forgetKey();
        probe.start();
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (step == 0) {
            module.changes().activateNote(bigId);
            postKey(editor, Qt::Key_X, QStringLiteral("x"));
            // The layout of the document shown now: leaving a long note frees its document, and
            // its layout with it.
            const auto shownLaidOut = [&] {
                const auto* layout = qobject_cast<const NoteDocumentLayout*>(editor->document()->documentLayout());
                return !layout || layout->isSettled();
            };
            // Every frame up to the end of the background layout and a quiet spell after it:
            // the last one, and how many.
            const auto settleOpen = [&](bench::SettledFrameProbe& open, std::chrono::steady_clock::time_point from) {
                open.settle(100, 5000);
                while ((!shownLaidOut() || editor->isFilling()) && secondsSince(from) < 5.0) {
                    open.settle(100, 5000);
                }
                const double laidOut = secondsSince(from) * 1000;
                const auto last = open.settle(100, 5000);  // a frame the end of the layout might still bring
                return std::make_pair(last ? std::chrono::duration<double, std::milli>(*last - from).count() : 5000.0, laidOut);
            };
            const auto withKey = settleOpen(frames, start);
            const auto taken = probe.keyHandled();
            state.SetIterationTime(taken ? secondsSince(start) - secondsSince(*taken) : 5.0);
            keySettledTotal += withKey.first;
            probe.start();
            blocks = std::max(blocks, probe.runFor(1000));
            module.draft().dropFor(bigId);
            // The same open with no key: the page as the click leaves it (the key above brings
            // its own frames, its autosave's among them, 400 ms on).
            state.PauseTiming();
            const auto leaving = std::chrono::steady_clock::now();
            module.changes().activateNote(smallId);
            leaveTotal += secondsSince(leaving) * 1000;
            probe.runFor(300);
            bench::SettledFrameProbe open(w.shell.get());
            const auto clicked = std::chrono::steady_clock::now();
            module.changes().activateNote(bigId);
            const auto [settled, laidOut] = settleOpen(open, clicked);
            settledTotal += settled;
            laidOutTotal += laidOut;
            frameCount += open.frames();
            state.ResumeTiming();
        } else if (step == 1) {
            postKey(editor, Qt::Key_X, QStringLiteral("x"));
            const auto settled = frames.settle(100, 3000);
            state.SetIterationTime(settled ? std::chrono::duration<double>(*settled - start).count() : 3.0);
            blocks = std::max(blocks, probe.runFor(0));
            frameCount += frames.frames();
            module.draft().dropFor(bigId);
        } else {
            state.PauseTiming();
            typeKey(editor, Qt::Key_X, QStringLiteral("x"));
            frames.settle(100, 3000);
            if (step == 3) {
                // What the autosave will write is on disk already.
                const NoteEntry* note = nullptr;
                for (const NoteEntry& entry : w.controller.state().notes) {
                    note = entry.id == bigId ? &entry : note;
                }
                const QString content =
                    serializeNoteDocument(noteDocumentFromEditorDelta(noteDocumentFor(*note), editor->delta()));
                writeFile(w.controller.state().storage.path + QLatin1Char('/') + bigId, content.toUtf8());
            }
            probe.start();
            state.ResumeTiming();
            const double longest = probe.runFor(NoteDraft::kAutosaveMs + 800);
            state.SetIterationTime(longest / 1000.0);
            blocks = std::max(blocks, longest);
        }
    }
    probe.stop();
    state.counters["longest_block_ms"] = blocks;
    state.counters["rss_mib"] = bench::residentMegabytes();  // the big note open
    if (step == 0) {
        state.counters["settled_ms"] = settledTotal / double(state.iterations());
        state.counters["laid_out_ms"] = laidOutTotal / double(state.iterations());
        state.counters["key_settled_ms"] = keySettledTotal / double(state.iterations());
        state.counters["leave_ms"] = leaveTotal / double(state.iterations());
    }
    if (step == 0 || step == 1 || step == 4) {
        state.counters["frames"] = frameCount / double(state.iterations());
    }
}
}  // namespace

BENCHMARK(BM_NotesRouteFirstOpen)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchKeystroke)->DenseRange(0, 3)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(12);
BENCHMARK(BM_NotesFirstSearchKeystroke)->DenseRange(0, 1)->Iterations(3)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchPrepareAfterEdit)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);
BENCHMARK(BM_NotesBigNote)->ArgsProduct({{0, 1, 2}, {0, 1, 2, 3, 4}})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
// Opening a note of other program's blocks grows with the blocks, not their square.
BENCHMARK(BM_NotesBigNote)->Args({3, 0})->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NotesSearchArrowKey)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

namespace {

// A home for the outside benches (bench/pages_pixels.sh): the large root with the three big
// notes beside its 5,000, opened on the overview.
int writePagesHome(const QString& home) {
    qputenv("HOME", home.toUtf8());
    const QString root = home + QStringLiteral("/data");
    QDir().mkpath(root);
    WorkspaceStore::configureRoot(root, std::nullopt);
    bench::writeLargeRoot(root);
    for (const int shape : {kLongDelta, kParagraphs, kForeignBlocks}) {
        writeBigNote(root, shape);
    }
    WorkspaceController controller;
    controller.load();
    controller.setRoute(WorkspaceRoute::overview);
    controller.persist();
    std::printf("home %s\n", qPrintable(home));
    return 0;
}

// Owns the clipboard with a file's text until killed, as another program the user copied from.
int serveClipboard(const QString& file) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        return 1;
    }
    QGuiApplication::clipboard()->setText(QString::fromUtf8(in.readAll()));
    std::printf("ready\n");
    std::fflush(stdout);
    return QGuiApplication::exec();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-home") == 0) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
        QGuiApplication app(argc, argv);
        return writePagesHome(QString::fromLocal8Bit(argv[2]));
    }
    if (argc == 3 && std::strcmp(argv[1], "--serve-clipboard") == 0) {
        QGuiApplication app(argc, argv);
        return serveClipboard(QString::fromLocal8Bit(argv[2]));
    }
    return vantory::bench::runWidgetBenchmarks(argc, argv);
}
