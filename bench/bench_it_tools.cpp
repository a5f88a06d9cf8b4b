// IT-tool engines on large inputs: each run happens on a keystroke or a button press, so it
// must stay interactive (well under 100 ms). The CPU column is the benchmark thread's own time.
#include "features/ittools/domain/it_tool_codecs.h"
#include "features/ittools/domain/it_tool_regex.h"

#include <benchmark/benchmark.h>

using namespace vantory;

namespace {

// About 1 MB of log-like lines with a few addresses to find.
QString logText() {
    QString text;
    text.reserve(1 << 20);
    for (int i = 0; text.size() < (1 << 20); ++i) {
        text += QStringLiteral("2026-04-13 09:%1 GET /api/items?id=%2 from 10.0.%3.%4 took %5 ms\n")
                    .arg(i % 60, 2, 10, QLatin1Char('0'))
                    .arg(i)
                    .arg(i % 255)
                    .arg(i % 7)
                    .arg(i % 997);
    }
    return text;
}

// About 5 MB of nested JSON.
QString jsonDocument() {
    QString doc = QStringLiteral("[");
    for (int i = 0; doc.size() < 5 * (1 << 20); ++i) {
        if (i) doc += u',';
        doc += QStringLiteral(R"({"id":%1,"name":"item-%1","price":%2,"tags":["a","b","c"],"nested":{"ok":true,"v":null}})")
                   .arg(i)
                   .arg(i * 0.25);
    }
    doc += u']';
    return doc;
}

void BM_RegexOverOneMegabyte(benchmark::State& state) {
    const QString text = logText();
    for (auto _ : state) {
        benchmark::DoNotOptimize(runRegex(QStringLiteral("\\b(?:\\d{1,3}\\.){3}\\d{1,3}\\b"), text));
    }
}
BENCHMARK(BM_RegexOverOneMegabyte)->Unit(benchmark::kMillisecond);

void BM_CatastrophicPatternEndsByLimit(benchmark::State& state) {
    const QString text = QString(30, u'a') + u'b';
    for (auto _ : state) {
        try {
            runRegex(QStringLiteral("(a+)+$"), text);
        } catch (const ToolError&) {
        }
    }
}
BENCHMARK(BM_CatastrophicPatternEndsByLimit)->Unit(benchmark::kMillisecond);

void BM_JsonFormatFiveMegabytes(benchmark::State& state) {
    const QString doc = jsonDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatJson(doc, true));
    }
}
BENCHMARK(BM_JsonFormatFiveMegabytes)->Unit(benchmark::kMillisecond);

void BM_JsonMinifyFiveMegabytes(benchmark::State& state) {
    const QString doc = jsonDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(formatJson(doc, false));
    }
}
BENCHMARK(BM_JsonMinifyFiveMegabytes)->Unit(benchmark::kMillisecond);

// The tree path (parse, then write), which documents with repeated keys or errors still take.
void BM_JsonTreeFormatFiveMegabytes(benchmark::State& state) {
    const QString doc = jsonDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(writeToolJson(parseToolJson(doc), true, size_t(doc.size()) * 2));
    }
}
BENCHMARK(BM_JsonTreeFormatFiveMegabytes)->Unit(benchmark::kMillisecond);

// The parse alone, to tell it apart from the writer.
void BM_JsonParseFiveMegabytes(benchmark::State& state) {
    const QString doc = jsonDocument();
    for (auto _ : state) {
        benchmark::DoNotOptimize(parseToolJson(doc));
    }
}
BENCHMARK(BM_JsonParseFiveMegabytes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
