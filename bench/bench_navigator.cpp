// The navigator on a generated tree of 2,000 links in 100 categories (5 spaces): a whole read
// next to a raw read of the same files (open, read, close of every file), and the page's filter
// as it runs per keystroke of a search.
#include "core/storage/shared_storage_helpers.h"
#include "features/navigator/domain/navigator_filter.h"
#include "features/navigator/infrastructure/navigator_storage.h"

#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace vantory;

namespace {

constexpr int kSpaces = 5;
constexpr int kCategoriesPerSpace = 20;
constexpr int kLinksPerCategory = 20;

// Built once per process: spaces with categories and links, tags and favourites.
const QString& generatedRoot() {
    static QTemporaryDir scratch;
    static bool built = false;
    if (!built) {
        built = true;
        const QString root = scratch.path();
        for (int s = 0; s < kSpaces; ++s) {
            const QString space = *NavigationModuleStorage::createSpace(root, QStringLiteral("Space %1").arg(s), {});
            for (int c = 0; c < kCategoriesPerSpace; ++c) {
                const QString category = *NavigationModuleStorage::createCategory(
                    root, space, QStringLiteral("Category %1-%2").arg(s).arg(c), QStringLiteral("About %1").arg(c));
                for (int l = 0; l < kLinksPerCategory; ++l) {
                    const QString title = QStringLiteral("Link %1 %2 %3").arg(s).arg(c).arg(l);
                    const QString file = root + u'/' + category + u'/' + title + QStringLiteral(".txt");
                    NavigationModuleStorage::writeItemFile(file, QStringLiteral("Notes on %1").arg(title), l % 7 == 0,
                                                           QStringLiteral("https://host%1.example.com/p/%2").arg(c).arg(l));
                }
            }
        }
    }
    static const QString path = scratch.path();
    return path;
}

void BM_NavigatorRawRead(benchmark::State& bench) {
    const QString root = generatedRoot();
    for (auto _ : bench) {
        qint64 bytes = 0;
        QDirIterator it(root + QStringLiteral("/navigation"), QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            QFile file(it.next());
            if (file.open(QIODevice::ReadOnly)) bytes += file.readAll().size();
        }
        benchmark::DoNotOptimize(bytes);
    }
}

void BM_NavigatorRead(benchmark::State& bench) {
    const QString root = generatedRoot();
    for (auto _ : bench) {
        const NavigationSnapshot snapshot = NavigationModuleStorage::read(root);
        benchmark::DoNotOptimize(snapshot.categories.size());
    }
}

// One keystroke of typing "host1" into the search box, over the largest space.
void BM_NavigatorFilterKeystroke(benchmark::State& bench) {
    const NavigationSnapshot snapshot = NavigationModuleStorage::read(generatedRoot());
    // Every category in one space: the worst case for one page.
    QList<NavCategory> categories = snapshot.categories;
    const QStringList prefixes{"h", "ho", "hos", "host", "host1"};
    int round = 0;
    for (auto _ : bench) {
        const QList<NavCategory> visible =
            visibleNavigatorCategories(categories, prefixes[round++ % prefixes.size()], false, std::nullopt);
        benchmark::DoNotOptimize(visible.size());
        benchmark::DoNotOptimize(availableNavigatorTags(categories).size());
    }
}

}  // namespace

BENCHMARK(BM_NavigatorRawRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NavigatorFilterKeystroke)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
