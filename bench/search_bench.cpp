// Archive search against a plain sequential read of the same file, and the
// cost of showing the sorted results and the Dewey table.
#include "archive/book_archive.h"
#include "search/archive_search.h"
#include "support/bench_archive.h"

#include <QApplication>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>

using namespace scaffaro;

namespace {

QTemporaryDir& scratch()
{
    static QTemporaryDir dir;
    return dir;
}

// One generated archive per size, written once and then read hot from the cache.
QString archiveOf(int cards)
{
    static std::map<int, QString> made;
    auto it = made.find(cards);
    if (it != made.end())
        return it->second;
    const QString path = scratch().filePath(QStringLiteral("archive_%1.pro").arg(cards));
    if (!bench::WriteArchive(path, cards))
        qFatal("cannot write the benchmark archive");
    return made[cards] = path;
}

void BM_RawRead(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    QByteArray block(64 * 1024, '\0');
    for (auto _ : state) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            state.SkipWithError("cannot open");
        qint64 total = 0;
        for (qint64 n; (n = file.read(block.data(), block.size())) > 0;)
            total += n;
        benchmark::DoNotOptimize(total);
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}

void BM_RawReadRecords(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    for (auto _ : state) {
        BookArchive archive(path);
        archive.OpenArchive();
        int position = 0;
        while (!archive.AtEnd())
            benchmark::DoNotOptimize(archive.ReadNext(position));
        archive.CloseArchive();
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}

void BM_SearchNoFilter(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    const SearchFilters filters;
    size_t found = 0;
    for (auto _ : state)
        found = SearchArchive(path, filters).size();
    state.counters["found"] = double(found);
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}

void BM_SearchThreeFilters(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    SearchFilters filters;
    filters[0] = QStringLiteral("DI");     // title
    filters[2] = QStringLiteral("roman");  // genre
    filters[9] = QStringLiteral("dedica"); // notes
    size_t found = 0;
    for (auto _ : state)
        found = SearchArchive(path, filters).size();
    state.counters["found"] = double(found);
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}

void BM_SortResults(benchmark::State& state)
{
    const std::vector<ResultEntry> found = SearchArchive(archiveOf(int(state.range(0))), {});
    for (auto _ : state) {
        std::vector<ResultEntry> entries = found;
        SortResultEntries(entries);
        benchmark::DoNotOptimize(entries.data());
    }
}

} // namespace

BENCHMARK(BM_RawRead)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RawReadRecords)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoFilter)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeFilters)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortResults)->Arg(100'000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
