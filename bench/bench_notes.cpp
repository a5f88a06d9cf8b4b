// The notes tree on a generated root of 5,000 notes in 50 folders (10 % with an image, a few
// KB of text each): the whole read next to a raw read of the same files ("x_raw"), one search
// query over the tree, and the resident memory after loading ("rss_mib").
#include "features/notes/domain/notes_search.h"
#include "features/notes/infrastructure/notes_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <fstream>
#include <string>

using namespace vantory;
using namespace vantory;

namespace {

constexpr int kNotes = 5000;
constexpr int kFolders = 50;

const char* const kWords[] = {"计划", "会议", "版本", "设计", "发布", "测试", "release", "roadmap",
                              "notes", "budget", "客户", "需求", "周报", "emoji 🚀", "draft", "review"};

void writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        std::abort();
    }
    file.write(bytes);
}

QByteArray noteText(int i, bool withImage, const QString& fileName) {
    std::string text;
    unsigned seed = unsigned(i) * 2654435761u;
    while (text.size() < 2500) {
        seed = seed * 1103515245u + 12345u;
        text += kWords[(seed >> 16) % std::size(kWords)];
        text += (seed & 7) == 0 ? "\\n" : " ";
    }
    text += " 编号" + std::to_string(i);
    std::string delta = "[{\"insert\":\"" + text + "\"}";
    if (withImage) {
        delta += ",{\"insert\":{\"image\":\"" + fileName.toStdString() + ".assets/pic.png\"}}";
    }
    delta += ",{\"insert\":\"\\n\"}]";
    return QByteArray::fromStdString("{\n  \"format\": \"blocks_v1\",\n  \"version\": 1,\n  \"blocks\": [\n    {\n"
                                     "      \"id\": \"b1\",\n      \"type\": \"paragraph\",\n      \"delta\": " +
                                     delta + "\n    }\n  ]\n}");
}

// Made once per process; the benchmarks only read it.
const QString& generatedRoot() {
    static QTemporaryDir dir;
    static const QString root = [] {
        const QString r = dir.path();
        QDir().mkpath(r + QStringLiteral("/notes"));
        for (int f = 0; f < kFolders; ++f) {
            writeFile(r + QStringLiteral("/notes/目录 %1/meta.json").arg(f),
                      "{\n  \"createdAt\": \"2026-01-01T08:00:00.000\"\n}");
        }
        for (int i = 0; i < kNotes; ++i) {
            const QString name = QStringLiteral("笔记 %1.note").arg(i);
            const QString path = r + QStringLiteral("/notes/目录 %1/").arg(i % kFolders) + name;
            const bool withImage = i % 10 == 0;
            writeFile(path, noteText(i, withImage, name));
            writeFile(path + QStringLiteral(".meta.json"),
                      QByteArrayLiteral("{\n  \"starred\": false,\n  \"createdAt\": \"2026-01-01T08:00:00.000\",\n"
                                        "  \"updatedAt\": \"2026-02-01T08:00:00.") +
                          QByteArray::number(100 + i % 800) + "\"\n}");
            if (withImage) {
                writeFile(path + QStringLiteral(".assets/pic.png"), QByteArray(2048, 'p'));
            }
        }
        return r;
    }();
    return root;
}

double& rawReadMillis() {
    static double millis = 0;
    return millis;
}

double millisSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Every file the reader looks at, listed and read whole, with nothing parsed.
void BM_NotesRawRead(benchmark::State& bench) {
    const QString root = generatedRoot();
    double total = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        qint64 bytes = 0;
        QDirIterator it(root + QStringLiteral("/notes"), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            if (path.contains(QLatin1String(".assets/"))) {
                continue;
            }
            QFile file(path);
            if (file.open(QIODevice::ReadOnly)) {
                bytes += file.readAll().size();
            }
        }
        benchmark::DoNotOptimize(bytes);
        total += millisSince(start);
    }
    rawReadMillis() = total / double(bench.iterations());
}

void BM_NotesRead(benchmark::State& bench) {
    const QString root = generatedRoot();
    double total = 0;
    for (auto _ : bench) {
        const auto start = std::chrono::steady_clock::now();
        NotesSnapshot snapshot = NotesModuleStorage::read(root);
        total += millisSince(start);
        benchmark::DoNotOptimize(snapshot);
    }
    if (rawReadMillis() > 0 && bench.iterations() > 0) {
        bench.counters["x_raw"] = total / double(bench.iterations()) / rawReadMillis();
    }
}

double residentMiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stod(line.substr(6)) / 1024.0;
        }
    }
    return 0;
}

const NotesSnapshot& loadedSnapshot() {
    static const NotesSnapshot snapshot = NotesModuleStorage::read(generatedRoot());
    return snapshot;
}

const QString kQueries[] = {QStringLiteral("编号4999"), QStringLiteral("roadmap"), QStringLiteral("目录 7"),
                            QStringLiteral("nothing-matches"), QStringLiteral("r")};

// One query per run: a number only one note holds, a word nearly every note holds, a folder
// name, a text nothing holds and a first keystroke that nearly everything matches. A first query beforehand fills the cache the others use.
void BM_NotesSearch(benchmark::State& bench) {
    const NotesSnapshot& snapshot = loadedSnapshot();
    bench.counters["rss_mib"] = residentMiB();
    NotesSearch search;
    benchmark::DoNotOptimize(search.combinedResults(snapshot, QStringLiteral("warm")));
    const QString& query = kQueries[bench.range(0)];
    qsizetype found = 0;
    for (auto _ : bench) {
        // A query the measured one does not extend, so each run searches every note again.
        bench.PauseTiming();
        benchmark::DoNotOptimize(search.combinedResults(snapshot, QStringLiteral("#")));
        bench.ResumeTiming();
        const auto results = search.combinedResults(snapshot, query);
        found = results.size();
        benchmark::DoNotOptimize(results);
    }
    bench.SetLabel(query.toStdString());
    bench.counters["results"] = double(found);
}

}  // namespace

BENCHMARK(BM_NotesRawRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesRead)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_NotesSearch)->Unit(benchmark::kMillisecond)->DenseRange(0, 4);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
