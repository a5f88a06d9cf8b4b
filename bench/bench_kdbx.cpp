// Opening and saving a 1,000-entry vault file (the store's KDF settings: Argon2d, 1 MiB, two
// passes), side by side with keepassxc-cli opening the same file in the same run.
//
// The whole-process figures run this program itself to open and unlock a file (start, read,
// key derivation, decryption, parsing) in pairs with "keepassxc-cli ls" on the same file, for
// the vault's own KDF and for AES-KDF with the 14.3 million rounds KeePassXC picks for a
// one-second unlock; they report both medians and their ratio (ours / keepassxc-cli).
//
// keepassxc-cli is a separate process, so its figure includes starting the program. The run
// of "keepassxc-cli --version" (program start, library loading and application set-up, no
// database) is measured as well and subtracted to give its net open time; "ls" is the command
// with the least work after opening (it lists the root group's groups only). The last
// benchmark reports both net figures and their ratio (ours / keepassxc-cli).

#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <iostream>
#include <string>
#include <string_view>
#include <vector>

using namespace vantory;
using namespace vantory::kdbx;

namespace {

const QString kPassword = QStringLiteral("bench master password");

Database thousandEntries() {
    const QDateTime now = QDateTime::currentDateTimeUtc();
    Database db = Database::createVault(QStringLiteral("Bench"), now);
    QSet<QUuid> used = db.usedUuids();
    for (int g = 0; g < 10; ++g) {
        Group group = Group::create(Database::randomUuid(used), QStringLiteral("Group %1").arg(g), 48, now);
        used.insert(group.uuid);
        for (int i = 0; i < 100; ++i) {
            Entry entry = Entry::create(Database::randomUuid(used), now);
            used.insert(entry.uuid);
            const int n = g * 100 + i;
            entry.setString(fields::kTitle, QStringLiteral("Service %1 服务").arg(n));
            entry.setString(fields::kUserName, QStringLiteral("user%1@example.com").arg(n));
            entry.setString(fields::kPassword, QStringLiteral("Pw-%1-x9$Lq2#mZ").arg(n * 7919), true);
            entry.setString(fields::kUrl, QStringLiteral("https://service%1.example.com/login").arg(n));
            entry.setString(fields::kNotes, QStringLiteral("Notes for entry %1\nsecond line").arg(n));
            entry.tags = {QStringLiteral("tag%1").arg(n % 7), QStringLiteral("work")};
            entry.customData.set(QStringLiteral("orvane.favorite"), n % 5 == 0 ? QStringLiteral("true") : QStringLiteral("false"), now);
            entry.customData.set(QStringLiteral("orvane.updatedAt"), QStringLiteral("2024-05-04 10:20"), now);
            entry.customData.set(QStringLiteral("orvane.lastUsedAt"), QString(), now);
            group.entries.push_back(std::move(entry));
        }
        db.root.groups.push_back(std::move(group));
    }
    return db;
}

constexpr std::uint64_t kKeepassxcAesRounds = 14'300'000;

struct Fixture {
    QTemporaryDir dir;
    Database db = thousandEntries();
    QByteArray bytes;
    QString path;
    QString aesPath;
    QString cli = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));

    Fixture() {
        bytes = writeDatabase(db, kPassword);
        path = dir.filePath(QStringLiteral("bench.kdbx"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        WriteOptions aes;
        aes.kdf = KdfParameters::aesKdf(kKeepassxcAesRounds);
        aesPath = dir.filePath(QStringLiteral("bench-aes.kdbx"));
        QFile aesFile(aesPath);
        aesFile.open(QIODevice::WriteOnly);
        aesFile.write(writeDatabase(db, kPassword, aes));
    }
};

Fixture& fixture() {
    static Fixture f;
    return f;
}

// Seconds one keepassxc-cli run takes, or a negative value when it fails.
double runCli(const QStringList& args) {
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    process.setProcessEnvironment(env);
    QElapsedTimer timer;
    timer.start();
    process.start(fixture().cli, args);
    process.write(kPassword.toUtf8() + '\n');
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Seconds this program takes, started anew, to open and unlock the file; negative on failure.
double runSelf(const QString& path) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--open-once"), path});
    process.write(kPassword.toUtf8() + '\n');
    process.closeWriteChannel();
    if (!process.waitForFinished(60000) || process.exitCode() != 0) {
        return -1;
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

// What runSelf runs: the password from standard input, the file opened, its entries counted.
int openOnce(const char* path) {
    std::string line;
    std::getline(std::cin, line);
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly)) {
        return 1;
    }
    int entries = 0;
    readDatabase(file.readAll(), QString::fromStdString(line))
        .forEachEntry([&](const Entry&, const QStringList&) { ++entries; }, true);
    return entries > 0 ? 0 : 1;
}

// Whole processes, ours and keepassxc-cli's, in pairs so that both see the same load.
void wholeProcessRatio(benchmark::State& state, const QString& path) {
    if (fixture().cli.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int i = 0; i < 11; ++i) {
            ours.push_back(runSelf(path));
            theirs.push_back(runCli({QStringLiteral("ls"), QStringLiteral("-q"), path}));
        }
    }
    state.counters["ours_ms"] = median(ours) * 1000;
    state.counters["keepassxc_ms"] = median(theirs) * 1000;
    state.counters["ratio"] = median(ours) / median(theirs);
}

double oursOnce() {
    QElapsedTimer timer;
    timer.start();
    const Database db = readDatabase(fixture().bytes, kPassword);
    benchmark::DoNotOptimize(db.root.groups.size());
    return double(timer.nsecsElapsed()) / 1e9;
}

void BM_KdbxOpen1000(benchmark::State& state) {
    for (auto _ : state) {
        const Database db = readDatabase(fixture().bytes, kPassword);
        benchmark::DoNotOptimize(db.root.groups.size());
    }
    state.counters["file_kb"] = double(fixture().bytes.size()) / 1024.0;
}
BENCHMARK(BM_KdbxOpen1000)->Unit(benchmark::kMillisecond);

// The same file under AES-KDF with KeePassXC's one-second round count, in process.
void BM_KdbxOpenAesKdf1000(benchmark::State& state) {
    QFile file(fixture().aesPath);
    file.open(QIODevice::ReadOnly);
    const QByteArray bytes = file.readAll();
    for (auto _ : state) {
        const Database db = readDatabase(bytes, kPassword);
        benchmark::DoNotOptimize(db.root.groups.size());
    }
}
BENCHMARK(BM_KdbxOpenAesKdf1000)->Unit(benchmark::kMillisecond);

void BM_KdbxSave1000(benchmark::State& state) {
    for (auto _ : state) {
        const QByteArray bytes = writeDatabase(fixture().db, kPassword);
        benchmark::DoNotOptimize(bytes.size());
    }
}
BENCHMARK(BM_KdbxSave1000)->Unit(benchmark::kMillisecond);

void cliBenchmark(benchmark::State& state, const QStringList& args) {
    if (fixture().cli.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    for (auto _ : state) {
        const double seconds = runCli(args);
        if (seconds < 0) {
            state.SkipWithError("keepassxc-cli failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

void BM_KeepassxcCliStartOnly(benchmark::State& state) { cliBenchmark(state, {QStringLiteral("--version")}); }
BENCHMARK(BM_KeepassxcCliStartOnly)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_KeepassxcCliOpen1000(benchmark::State& state) {
    cliBenchmark(state, {QStringLiteral("ls"), QStringLiteral("-q"), fixture().path});
}
BENCHMARK(BM_KeepassxcCliOpen1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(15);

void BM_KeepassxcCliDbInfo1000(benchmark::State& state) {
    cliBenchmark(state, {QStringLiteral("db-info"), QStringLiteral("-q"), fixture().path});
}
BENCHMARK(BM_KeepassxcCliDbInfo1000)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// Medians of interleaved runs, so that both sides see the same machine load.
void BM_OpenRatioVersusKeepassxcCli(benchmark::State& state) {
    if (fixture().cli.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    std::vector<double> ours, start, open;
    for (auto _ : state) {
        for (int i = 0; i < 15; ++i) {
            ours.push_back(oursOnce());
            start.push_back(runCli({QStringLiteral("--version")}));
            open.push_back(runCli({QStringLiteral("ls"), QStringLiteral("-q"), fixture().path}));
        }
    }
    const double oursMs = median(ours) * 1000;
    const double netMs = (median(open) - median(start)) * 1000;
    state.counters["ours_ms"] = oursMs;
    state.counters["keepassxc_gross_ms"] = median(open) * 1000;
    state.counters["keepassxc_start_ms"] = median(start) * 1000;
    state.counters["keepassxc_net_ms"] = netMs;
    state.counters["ratio"] = netMs > 0 ? oursMs / netMs : 0;
}
BENCHMARK(BM_OpenRatioVersusKeepassxcCli)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeProcessOpenVaultKdf(benchmark::State& state) { wholeProcessRatio(state, fixture().path); }
BENCHMARK(BM_WholeProcessOpenVaultKdf)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_WholeProcessOpenAesKdf(benchmark::State& state) { wholeProcessRatio(state, fixture().aesPath); }
BENCHMARK(BM_WholeProcessOpenAesKdf)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::string_view(argv[1]) == "--open-once") {
        try {
            return openOnce(argv[2]);
        } catch (const std::exception&) {
            return 1;
        }
    }
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();  // made before any timing starts
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) {
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
