// The note editor on a note of 2,000 paragraphs with 50 distinct inline images (offscreen, 900 × 700):
// - loading the note into the editor up to the painted frame;
// - one keystroke in the middle of the note up to the exported delta and the painted frame;
// - in a note of 34,000 short lines, the lines an autosave takes after a key.
// Each reports, as counters, the same steps on a plain QTextEdit holding the same text
// ("plain_ms"), the baseline for the ratio, and the main thread's processor time of both
// ("cpu_ms", "plain_cpu_ms"), which a busy machine disturbs far less than the wall clock.
#include "shell/kit/theme.h"
#include "features/notes/presentation/editor/note_editor.h"
#include "features/notes/domain/note_editor_mapping.h"
#include "features/notes/domain/note_file_format.h"
#include "widget_bench.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextEdit>

#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

using namespace vantory;
using namespace vantory;

namespace {

using Clock = std::chrono::steady_clock;
// Returns seconds, the unit `SetIterationTime` expects. The steady clock never runs backwards, so
// a change of the system time during a run cannot distort a span.
double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Builds the delta and the plain text the baseline gets from the same 2,000 paragraphs, so the
// editor and the plain QTextEdit are compared on matching content. The benchmarks only read it,
// and any change to its counts must also be made in the counters of `BM_NoteEditorLoad`.
struct NoteFixture {
    // QTemporaryDir deletes its folder when destroyed, so it has to live as long as an editor may
    // still read the images under it.
    QTemporaryDir root;
    Json delta = Json::array();
    QString plain;

    NoteFixture() {
        // `QImage::save` does not create folders, so this one must exist before the loop below.
        QDir().mkpath(root.filePath(QStringLiteral("notes/n.note.assets")));
        for (int i = 0; i < 50; ++i) {
            QImage image(640, 400, QImage::Format_RGB32);
            // Hues run from 0 to 49 * 7 = 343, inside the valid range below 360, so no two
            // pictures share a colour.
            image.fill(QColor::fromHsv(i * 7, 120, 220));
            image.save(root.filePath(QStringLiteral("notes/n.note.assets/p%1.png").arg(i)));
        }
        const QString sentence = QStringLiteral("笔记里的一段文字 with some English words, 数字 12345 and more text to wrap. ");
        for (int p = 0; p < 2'000; ++p) {
            Json text = Json::object();
            text["insert"] = jsonString(sentence + sentence);
            delta.push_back(text);
            if (p % 7 == 0) {
                Json bold = Json::object();
                bold["insert"] = "bold words";
                bold["attributes"] = Json{{"bold", true}};
                delta.push_back(bold);
            }
            // The index matches the files saved above: p = 0 gives p0.png and the last hit, p =
            // 1960, gives p49.png, so the 50 images are each used once.
            if (p % 40 == 0) {
                Json image = Json::object();
                image["insert"] = Json{{"image", toStdString(QStringLiteral("n.note.assets/p%1.png").arg(p / 40))}};
                delta.push_back(image);
            }
            // In a delta the newline carries the format of the whole line, so header and list go
            // here and not on the text. The header test comes first and wins where both match: p =
            // 201 has 201 % 50 = 1 and 201 % 9 = 3 and becomes a heading.
            Json line = Json::object();
            line["insert"] = "\n";
            if (p % 50 == 1) {
                line["attributes"] = Json{{"header", 2}};
            } else if (p % 9 == 3) {
                line["attributes"] = Json{{"list", "bullet"}};
            }
            delta.push_back(line);
        }
        // Normalize first: the plain text is derived from the delta in the form the editor is
        // given.
        delta = normalizeEditorDelta(delta);
        plain = deltaToPlainText(delta);
    }
};

// Built on the first call and then shared. Callers fetch it before their timing loop, so writing
// the images is not measured.
NoteFixture& fixture() {
    static NoteFixture f;
    return f;
}

// `repaint()` draws at once, where `update()` would only queue a paint. It goes to the viewport
// because that is the widget a scroll area draws its content on. The event pass then runs what is
// already queued.
void paintNow(QTextEdit& edit) {
    edit.viewport()->repaint();
    QCoreApplication::processEvents();
}

// The inserted character comes from the event's text, not from the key code, which stays `Key_A`
// for any `c`. `sendEvent` returns after the widget has handled the key, so the caller can read
// the new text right away.
void type(QTextEdit& edit, QChar c) {
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&edit, &press);
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, QString(c));
    QApplication::sendEvent(&edit, &release);
}

void BM_NoteEditorLoad(benchmark::State& state) {
    NoteFixture& f = fixture();
    NoteEditor editor;
    editor.setNoteContext(f.root.path(), QStringLiteral("notes/n.note"));
    editor.resize(900, 700);
    editor.show();
    QTextEdit baseline;
    baseline.resize(900, 700);
    baseline.show();
    QCoreApplication::processEvents();
    double plainTotal = 0;
    double cpuTotal = 0;
    double plainCpuTotal = 0;
    for (auto _ : state) {
        // Both widgets go back to an empty note and paint it before the clock starts, so each pass
        // measures a full load and not the removal of the previous one.
        editor.setDelta(Json::parse(R"([{"insert":"\n"}])"));
        baseline.clear();
        paintNow(editor);
        paintNow(baseline);
        auto start = Clock::now();
        double cpu = bench::threadCpuMilliseconds();
        editor.setDelta(f.delta);
        paintNow(editor);
        state.SetIterationTime(seconds(start));
        cpuTotal += bench::threadCpuMilliseconds() - cpu;
        // Both clocks restart here, so the baseline's span holds none of the editor's work.
        start = Clock::now();
        cpu = bench::threadCpuMilliseconds();
        baseline.setPlainText(f.plain);
        paintNow(baseline);
        plainTotal += seconds(start);
        plainCpuTotal += bench::threadCpuMilliseconds() - cpu;
    }
    state.counters["cpu_ms"] = benchmark::Counter(cpuTotal, benchmark::Counter::kAvgIterations);
    // `plainTotal` is in seconds, hence the factor 1000, while the processor totals are already in
    // milliseconds. `kAvgIterations` divides the sum by the number of passes.
    state.counters["plain_ms"] = benchmark::Counter(plainTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_cpu_ms"] = benchmark::Counter(plainCpuTotal, benchmark::Counter::kAvgIterations);
    state.counters["paragraphs"] = 2'000;
    state.counters["images"] = 50;
}

void BM_NoteEditorKeystroke(benchmark::State& state) {
    NoteFixture& f = fixture();
    NoteEditor editor;
    editor.setNoteContext(f.root.path(), QStringLiteral("notes/n.note"));
    editor.resize(900, 700);
    editor.show();
    editor.setDelta(f.delta);
    QTextEdit baseline;
    baseline.resize(900, 700);
    baseline.show();
    baseline.setPlainText(f.plain);
    // The middle is counted in delta positions, and the same number places the baseline's cursor,
    // so both carets sit near the middle of their text.
    const int middle = editor.deltaLength() / 2;
    editor.setDeltaSelection(middle, middle);
    editor.ensureCursorVisible();
    QTextCursor cursor = baseline.textCursor();
    cursor.setPosition(middle);
    baseline.setTextCursor(cursor);
    baseline.ensureCursorVisible();
    paintNow(editor);
    paintNow(baseline);
    double plainTotal = 0;
    std::size_t exported = 0;
    double cpuTotal = 0;
    double plainCpuTotal = 0;
    for (auto _ : state) {
        auto start = Clock::now();
        double cpu = bench::threadCpuMilliseconds();
        type(editor, QLatin1Char('x'));
        // The export belongs to the measured step, and `toPlainText()` is its counterpart on the
        // baseline. Summing the sizes and passing the sum to `DoNotOptimize` keeps the results in
        // use. The typed characters stay, so the note is one longer after each pass.
        exported += editor.delta().size();
        paintNow(editor);
        state.SetIterationTime(seconds(start));
        cpuTotal += bench::threadCpuMilliseconds() - cpu;
        start = Clock::now();
        cpu = bench::threadCpuMilliseconds();
        type(baseline, QLatin1Char('x'));
        exported += std::size_t(baseline.toPlainText().size());
        paintNow(baseline);
        plainTotal += seconds(start);
        plainCpuTotal += bench::threadCpuMilliseconds() - cpu;
    }
    benchmark::DoNotOptimize(exported);
    state.counters["cpu_ms"] = benchmark::Counter(cpuTotal, benchmark::Counter::kAvgIterations);
    state.counters["plain_ms"] = benchmark::Counter(plainTotal * 1000, benchmark::Counter::kAvgIterations);
    state.counters["plain_cpu_ms"] = benchmark::Counter(plainCpuTotal, benchmark::Counter::kAvgIterations);
}

// A key in the middle of a note of many short lines, then the lines the autosave takes from the
// editor on the UI thread (`deltaLines`): that step must not walk every line of a big note.
void BM_NoteEditorKeyThenDraftLines(benchmark::State& state) {
    const int lines = int(state.range(0));
    Json delta = Json::array();
    for (int i = 0; i < lines; ++i) {
        delta.push_back(Json{{"insert", "第" + std::to_string(i) + "行 a line of the note\n"}});
    }
    NoteEditor editor;
    editor.resize(900, 700);
    editor.show();
    editor.setDelta(normalizeEditorDelta(delta));
    const int middle = editor.deltaLength() / 2;
    editor.setDeltaSelection(middle, middle);
    // An untimed first call, so that work needed only once does not land in the first measured
    // pass.
    editor.deltaLines();
    double linesCpu = 0;
    std::size_t taken = 0;
    for (auto _ : state) {
        type(editor, QLatin1Char('x'));
        // The clock starts after the key has been handled, so only taking the lines is timed.
        const auto start = Clock::now();
        const double cpu = bench::threadCpuMilliseconds();
        taken += editor.deltaLines().size();
        state.SetIterationTime(seconds(start));
        linesCpu += bench::threadCpuMilliseconds() - cpu;
    }
    benchmark::DoNotOptimize(taken);
    state.counters["cpu_ms"] = benchmark::Counter(linesCpu, benchmark::Counter::kAvgIterations);
    state.counters["lines"] = lines;
}

}  // namespace

// Mapping a note of many blocks, as another program writes it (headings, list items,
// paragraphs), to the editor's delta: the step every open runs. It must grow with the blocks,
// not with their square.
void BM_NoteDocumentToEditorDelta(benchmark::State& state) {
    const int blocks = int(state.range(0));
    Json list = Json::array();
    for (int i = 0; i < blocks; ++i) {
        const std::string id = "b" + std::to_string(i);
        // Of every ten blocks one is a heading, one a checklist and eight are paragraphs: 5,000
        // blocks give 500, 500 and 4,000.
        if (i % 10 == 0) {
            list.push_back(Json{{"id", id}, {"type", "heading"}, {"level", 2}, {"text", "Section " + std::to_string(i)}});
        } else if (i % 10 == 5) {
            list.push_back(Json{{"id", id}, {"type", "check_list"},
                                {"items", Json::array({Json{{"checked", false}, {"delta", Json::array({Json{{"insert", "todo\n"}}})}}})}});
        } else {
            list.push_back(Json{{"id", id}, {"type", "paragraph"},
                                {"delta", Json::array({Json{{"insert", "A paragraph of the note, 第" + std::to_string(i) + "段。\n"}}})}});
        }
    }
    NoteEntry entry;
    entry.kind = NoteEntryKind::nativeNote;
    // The note is turned into text once, outside the loop, while both mapping calls run inside it
    // and are timed together.
    entry.content = toQString(Json{{"format", "blocks_v1"}, {"version", 1}, {"blocks", list}}.dump(2));
    for (auto _ : state) {
        const RichTextDelta delta = documentEditorDelta(noteDocumentFor(entry));
        benchmark::DoNotOptimize(delta.size());
    }
    state.counters["blocks"] = blocks;
}

// The two sizes differ by a factor of four, so linear growth shows as about four times the time
// and quadratic growth as about sixteen.
BENCHMARK(BM_NoteDocumentToEditorDelta)->Arg(5'000)->Arg(20'000)->Unit(benchmark::kMillisecond)->Iterations(3);
// With manual time the library reports what `SetIterationTime` was given. Without it the resets
// and the baseline's work in the loop would count too.
BENCHMARK(BM_NoteEditorLoad)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);
BENCHMARK(BM_NoteEditorKeystroke)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(200);
BENCHMARK(BM_NoteEditorKeyThenDraftLines)->Arg(34'000)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(50);

int main(int argc, char** argv) { return vantory::bench::runWidgetBenchmarks(argc, argv); }
