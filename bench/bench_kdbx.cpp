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
//
// Where the time goes: BM_WholeProcessWhereTimeGoes runs, interleaved, both programs' bare
// starts, their opens of the vault-KDF file and of the AES-KDF file (the same content), and our
// key derivation alone in process. The difference between the AES-KDF and the vault-KDF open of
// one program is what its AES-KDF costs it (the 1 MiB Argon2 takes about a millisecond), which
// shows how close each side is to the floor the KDF sets.
//
// "bench_kdbx --write-fixtures DIR" writes the fixture files (password "bench master password"):
// the vault-KDF file, the AES-KDF file, the same with 1,000 rounds (an open without its key
// derivation) and, with keepassxc-cli at hand, the AES-KDF file as KeePassXC saves it, for
// profiling an open by hand. bench/kdbx_whole_process.sh runs the whole-process pairs on two
// pinned cores (optionally with an older build taking its turn too); bench/kdbx_figures.md has
// the figures.

#include "features/passwords/infrastructure/kdbx/kdbx_codec.h"
#include "features/passwords/infrastructure/kdbx/kdbx_crypto.h"
#include "features/passwords/infrastructure/kdbx/kdbx_format.h"
#include "features/passwords/infrastructure/kdbx/kdbx_xml.h"
#include "features/passwords/infrastructure/passwords_storage.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QDir>
#include <QFileInfo>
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
    QTemporaryDir scratch;
    Database db = thousandEntries();
    QByteArray bytes;
    QString path;
    QString aesPath;
    QString cli = QStandardPaths::findExecutable(QStringLiteral("keepassxc-cli"));
    QString root;  // a data root whose password store holds the vault file as its one vault

    explicit Fixture(const QString& into = {}) {
        const QDir dir(into.isEmpty() ? scratch.path() : into);
        bytes = writeDatabase(db, kPassword);
        path = dir.filePath(QStringLiteral("bench.kdbx"));
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        root = dir.filePath(QStringLiteral("root"));
        PasswordVault vault;
        vault.id = QStringLiteral("password-vault-bench");
        vault.name = QStringLiteral("Bench");
        vault.storageFileName = QStringLiteral("bench.kdbx");
        PasswordsModuleStorage::writeSecureIndex(root, PasswordsModuleStorage::hashMasterPassword(kPassword), {vault});
        QFile::copy(path, QDir(PasswordsModuleStorage::secureDirectory(root)).filePath(vault.storageFileName));
        WriteOptions aes;
        aes.kdf = KdfParameters::aesKdf(kKeepassxcAesRounds);
        aesPath = dir.filePath(QStringLiteral("bench-aes.kdbx"));
        QFile aesFile(aesPath);
        aesFile.open(QIODevice::WriteOnly);
        aesFile.write(writeDatabase(db, kPassword, aes));
        aesFile.close();
        // The same content with 1,000 rounds: an open of it is everything but the key derivation.
        aes.kdf = KdfParameters::aesKdf(1000);
        QFile fastFile(dir.filePath(QStringLiteral("bench-aes-1000.kdbx")));
        fastFile.open(QIODevice::WriteOnly);
        fastFile.write(writeDatabase(db, kPassword, aes));
        fastFile.close();
        if (!cli.isEmpty()) {
            // The AES-KDF file saved once by KeePassXC itself (a group added), so that its writer,
            // not ours, made the file both programs then open.
            const QString made = dir.filePath(QStringLiteral("keepassxc-aes.kdbx"));
            QFile::remove(made);
            QFile::copy(aesPath, made);
            QProcess process;
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process.setProcessEnvironment(env);
            process.start(cli, {QStringLiteral("mkdir"), QStringLiteral("-q"), made, QStringLiteral("KeePassXC")});
            process.write(kPassword.toUtf8() + '\n');
            process.closeWriteChannel();
            if (!process.waitForFinished(60000) || process.exitCode() != 0) {
                QFile::remove(made);
            }
        }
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

// Seconds this program takes, started anew, to open and unlock the file (with no path: to
// start and end at once); negative on failure.
double runSelf(const QString& path) {
    QProcess process;
    QElapsedTimer timer;
    timer.start();
    const QString mode = QFileInfo(path).isDir() ? QStringLiteral("--unlock-once") : QStringLiteral("--open-once");
    process.start(QCoreApplication::applicationFilePath(),
                  path.isEmpty() ? QStringList{QStringLiteral("--start-only")} : QStringList{mode, path});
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

// What runSelf runs for a root: the module's unlock (the master-password check and the open of
// every vault file), its entries counted.
int unlockOnce(const char* root) {
    std::string line;
    std::getline(std::cin, line);
    const PasswordsUnlocked unlocked = PasswordsModuleStorage::unlock(QString::fromLocal8Bit(root), QString::fromStdString(line));
    return unlocked.contents.entries.isEmpty() ? 1 : 0;
}

// Whole processes, ours and keepassxc-cli's, in pairs so that both see the same load.
// `self` is what runSelf is given (a vault file, or a root to unlock), `path` the file that
// keepassxc-cli lists.
void wholeProcessRatio(benchmark::State& state, const QString& path, const QString& self = {}) {
    if (fixture().cli.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    std::vector<double> ours, theirs;
    for (auto _ : state) {
        for (int i = 0; i < 11; ++i) {
            ours.push_back(runSelf(self.isEmpty() ? path : self));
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

// The program's full unlock of a store holding that vault file (bcrypt check of the master
// password and the open of the file) against "keepassxc-cli ls" on the same file.
void BM_WholeProcessUnlock(benchmark::State& state) { wholeProcessRatio(state, fixture().path, fixture().root); }
BENCHMARK(BM_WholeProcessUnlock)->Unit(benchmark::kMillisecond)->Iterations(1);

// The AES-KDF file as KeePassXC itself saved it (keepassxc-aes.kdbx beside the fixtures): ours
// against its own program.
void BM_WholeProcessOpenKeepassxcAesFile(benchmark::State& state) {
    const QString made = QFileInfo(fixture().path).dir().filePath(QStringLiteral("keepassxc-aes.kdbx"));
    if (!QFileInfo::exists(made)) {
        state.SkipWithError("no file written by keepassxc-cli");
        return;
    }
    wholeProcessRatio(state, made);
}
BENCHMARK(BM_WholeProcessOpenKeepassxcAesFile)->Unit(benchmark::kMillisecond)->Iterations(1);

// The stages of BM_KdbxOpen1000 on their own: the vault's key derivation, the gunzip of the
// payload and the parse of the inner header and document (protected values unmasked).
void BM_OpenStageKdf(benchmark::State& state) {
    const SecureBytes composite = detail::compositeKeyFromPassword(kPassword);
    KdfParameters kdf = KdfParameters::vaultDefault();
    kdf.seed = QByteArray(32, '\x42');
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::transformKey(composite, kdf).data());
    }
}
BENCHMARK(BM_OpenStageKdf)->Unit(benchmark::kMillisecond);

void BM_OpenStageGunzip(benchmark::State& state) {
    const SecureBytes payload = detail::buildKdbx4Payload(fixture().db, SecureBytes(64, 7));
    const QByteArray compressed = detail::gzip(viewOf(payload));
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::gunzip(compressed, 1LL << 30).data());
    }
    state.counters["payload_kb"] = double(payload.size()) / 1024.0;
}
BENCHMARK(BM_OpenStageGunzip)->Unit(benchmark::kMillisecond);

void BM_OpenStageParse(benchmark::State& state) {
    const SecureBytes payload = detail::buildKdbx4Payload(fixture().db, SecureBytes(64, 7));
    for (auto _ : state) {
        Database db;
        detail::parseKdbx4Payload(payload, db, ReadLimits{});
        benchmark::DoNotOptimize(db.root.groups.size());
    }
}
BENCHMARK(BM_OpenStageParse)->Unit(benchmark::kMillisecond);

// Our key derivation alone for the AES-KDF fixture, in process: the part of an open no code
// outside the AES instructions can shorten (both halves' chains run interleaved, each round
// waiting on the one before).
void BM_AesKdfOnly(benchmark::State& state) {
    const SecureBytes composite = detail::compositeKeyFromPassword(kPassword);
    KdfParameters kdf = KdfParameters::aesKdf(kKeepassxcAesRounds);
    kdf.seed = QByteArray(32, '\x42');
    for (auto _ : state) {
        benchmark::DoNotOptimize(detail::transformKey(composite, kdf).data());
    }
    state.counters["rounds_per_us"] = detail::aesKdfRoundsPerSecond() / 1e6;
}
BENCHMARK(BM_AesKdfOnly)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_WholeProcessWhereTimeGoes(benchmark::State& state) {
    if (fixture().cli.isEmpty()) {
        state.SkipWithError("keepassxc-cli is not installed");
        return;
    }
    std::vector<double> ourStart, ourVault, ourAes, theirStart, theirVault, theirAes;
    const QString vault = fixture().path;
    const QString aes = fixture().aesPath;
    for (auto _ : state) {
        for (int i = 0; i < 11; ++i) {
            ourStart.push_back(runSelf({}));
            theirStart.push_back(runCli({QStringLiteral("--version")}));
            ourVault.push_back(runSelf(vault));
            theirVault.push_back(runCli({QStringLiteral("ls"), QStringLiteral("-q"), vault}));
            ourAes.push_back(runSelf(aes));
            theirAes.push_back(runCli({QStringLiteral("ls"), QStringLiteral("-q"), aes}));
        }
    }
    const double ms = 1000;
    state.counters["ours_start_ms"] = median(ourStart) * ms;
    state.counters["ours_vault_ms"] = median(ourVault) * ms;
    state.counters["ours_aes_ms"] = median(ourAes) * ms;
    state.counters["keepassxc_start_ms"] = median(theirStart) * ms;
    state.counters["keepassxc_vault_ms"] = median(theirVault) * ms;
    state.counters["keepassxc_aes_ms"] = median(theirAes) * ms;
    const double ourKdf = median(ourAes) - median(ourVault);
    const double theirKdf = median(theirAes) - median(theirVault);
    state.counters["ours_aes_kdf_ms"] = ourKdf * ms;
    state.counters["keepassxc_aes_kdf_ms"] = theirKdf * ms;
    // The AES-KDF ratio if everything but the key derivation cost nothing on our side.
    state.counters["aes_ratio_floor"] = theirKdf > 0 ? ourKdf / median(theirAes) : 0;
    state.counters["vault_ratio"] = median(ourVault) / median(theirVault);
    state.counters["aes_ratio"] = median(ourAes) / median(theirAes);
}
BENCHMARK(BM_WholeProcessWhereTimeGoes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string_view(argv[1]) == "--start-only") {
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--write-fixtures") {
        Fixture written(QString::fromLocal8Bit(argv[2]));
        return 0;
    }
    if (argc == 3 && std::string_view(argv[1]) == "--unlock-once") {
        try {
            return unlockOnce(argv[2]);
        } catch (const std::exception&) {
            return 1;
        }
    }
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
