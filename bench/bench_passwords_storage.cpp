// The password store on a generated root of 10 vaults with 500 entries each: an unlock (hash
// check and every vault file opened), the save after one entry edit, and for comparison a save
// that re-encrypts every vault. The edit's counter "files_rewritten" shows that only the changed
// vault's file is written.
#include "core/storage/shared_storage_helpers.h"
#include "features/passwords/infrastructure/passwords_storage.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vantory;

namespace {

// Times unlocking and saving against one on-disk store that is built on first use and shared by
// the benchmarks. Each benchmark fetches that store and unlocks it with the same password; the two
// save benchmarks do so before their loop and hand the resulting unlock object to every write.
// Saved edits stay on disk for whichever benchmark runs next. File stamps taken before and after a
// save tell how many vault files it touched.
const QString kPassword = QStringLiteral("bench master password");
constexpr int kVaults = 10;
constexpr int kEntriesPerVault = 500;

struct GeneratedStore {
    QTemporaryDir scratch;
    QString root;
    PasswordStoreContents contents;

    // Initialization comes first because its unlock object is needed by the write at the end. That
    // object is released when the constructor returns, so the benchmarks unlock again.
    GeneratedStore() {
        root = scratch.filePath(QStringLiteral("root"));
        QDir().mkpath(root);
        PasswordsUnlocked unlocked = PasswordsModuleStorage::initializeSecureStore(root, kPassword);
        for (int v = 0; v < kVaults; ++v) {
            PasswordVault vault;
            vault.id = QStringLiteral("password-vault-%1").arg(v);
            vault.name = QStringLiteral("Vault %1").arg(v);
            // The name is derived from the vault, so id and name must be set before this call.
            vault.storageFileName = PasswordsModuleStorage::vaultFileNameFor(vault);
            contents.vaults.append(vault);
            for (int e = 0; e < kEntriesPerVault; ++e) {
                PasswordEntry entry;
                entry.id = QStringLiteral("password-entry-%1-%2").arg(v).arg(e);
                entry.vaultId = vault.id;
                // Entries cycle through seven groups and five tags: entry 9 lands in "Group 2"
                // with tag "t4".
                entry.groupPath = QStringLiteral("Group %1").arg(e % 7);
                entry.title = QStringLiteral("Site %1 · 站点").arg(e);
                entry.account = QStringLiteral("user%1@example.com").arg(e);
                entry.password = QStringLiteral("Pw-%1-%2-xY9!").arg(v).arg(e);
                entry.website = QStringLiteral("https://site%1.example.com/login").arg(e);
                entry.notes = QStringLiteral("Recovery codes and a note of some length for entry %1.").arg(e);
                entry.tags = {QStringLiteral("work"), QStringLiteral("t%1").arg(e % 5)};
                entry.updatedAt = QStringLiteral("2024-05-04 10:20");
                contents.entries.append(entry);
            }
        }
        PasswordsModuleStorage::write(root, contents.vaults, contents.entries, unlocked.unlock.get());
    }
};

GeneratedStore& store() {
    static GeneratedStore generated;
    return generated;
}

// Walks only the names in the earlier snapshot, so a file created since then is not counted.
int filesChangedSince(const QString& root, const QHash<QString, StorageFs::Stamp>& before) {
    int changed = 0;
    for (auto it = before.begin(); it != before.end(); ++it) {
        if (StorageFs::stampOf(root + QStringLiteral("/passwords/secure/") + it.key()) != it.value()) {
            ++changed;
        }
    }
    return changed;
}

// Keys are bare file names, which filesChangedSince joins to the same directory again. A missing
// directory gives an empty result.
QHash<QString, StorageFs::Stamp> stamps(const QString& root) {
    QHash<QString, StorageFs::Stamp> out;
    const QString dir = root + QStringLiteral("/passwords/secure");
    for (const QString& name : QDir(dir).entryList({QStringLiteral("*.kdbx")}, QDir::Files)) {
        out.insert(name, StorageFs::stampOf(dir + u'/' + name));
    }
    return out;
}

void BM_PasswordsUnlock(benchmark::State& bench) {
    GeneratedStore& s = store();
    for (auto _ : bench) {
        // Declared inside the loop, so releasing the unlocked contents is timed too.
        PasswordsUnlocked unlocked = PasswordsModuleStorage::unlock(s.root, kPassword);
        benchmark::DoNotOptimize(unlocked.contents.entries.size());
    }
    bench.counters["entries"] = double(kVaults * kEntriesPerVault);
}

void BM_PasswordsSaveAfterOneEdit(benchmark::State& bench) {
    GeneratedStore& s = store();
    PasswordsUnlocked unlocked = PasswordsModuleStorage::unlock(s.root, kPassword);
    QList<PasswordEntry> entries = unlocked.contents.entries;
    int round = 0;
    int rewritten = 0;
    for (auto _ : bench) {
        bench.PauseTiming();
        // Index 3 * 500 + 17 = 1517 is one entry out of 5000. The rising number gives successive
        // iterations different notes. The list's first detach from the unlocked contents also
        // happens here, while timing is paused.
        entries[3 * kEntriesPerVault + 17].notes = QStringLiteral("edit %1").arg(++round);
        const QHash<QString, StorageFs::Stamp> before = stamps(s.root);
        bench.ResumeTiming();
        PasswordsModuleStorage::write(s.root, unlocked.contents.vaults, entries, unlocked.unlock.get());
        bench.PauseTiming();
        // Overwritten each round, so the counter reports the last iteration.
        rewritten = filesChangedSince(s.root, before);
        bench.ResumeTiming();
    }
    bench.counters["files_rewritten"] = rewritten;
}

void BM_PasswordsSaveEveryVault(benchmark::State& bench) {
    GeneratedStore& s = store();
    PasswordsUnlocked unlocked = PasswordsModuleStorage::unlock(s.root, kPassword);
    for (auto _ : bench) {
        // The contents never change here, so the flags are set again before each save to force the
        // encryption.
        for (VaultFileState& file : unlocked.unlock->files->byFile) {
            file.unsaved = true;
        }
        PasswordsModuleStorage::write(s.root, unlocked.contents.vaults, unlocked.contents.entries, unlocked.unlock.get());
    }
}

// Benchmarks run in registration order by default, so unlocking is measured before any edit is
// saved.
BENCHMARK(BM_PasswordsUnlock)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasswordsSaveAfterOneEdit)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PasswordsSaveEveryVault)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Takes the benchmark flags out of argv, so it must precede the run for filters to apply.
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
