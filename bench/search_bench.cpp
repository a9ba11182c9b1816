// Archive search against a plain sequential read of the same file, and the
// cost of showing the sorted results and the Dewey table.
#include "archive/book_archive.h"
#include "card/card.h"
#include "common/find_next.h"
#include "common/line_list_ui.h"
#include "common/services.h"
#include "dewey/dewey_table.h"
#include "dewey/dewey_window.h"
#include "search/archive_search.h"
#include "search/search_window.h"
#include "support/bench_archive.h"
#include "support/measure.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QFile>
#include <QLabel>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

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

// From the click on "Cerca" to the painted results panel: read, sort, list, paint.
void BM_ResultsWindow(benchmark::State& state)
{
    const int cards = int(state.range(0));
    QTemporaryDir folder;
    QFile::copy(archiveOf(cards), folder.filePath(kArchiveFileName));
    bench::QuietServices services(folder.path() + '/');
    Card card;
    int listed = 0;
    for (auto _ : state) {
        TfrmTrovaLibri window(services, card);
        window.show();
        QCoreApplication::processEvents();
        window.btnCercaClick();
        window.repaint();
        listed = window.findChild<LineListBox*>("lstRecords")->count();
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
    state.counters["listed"] = listed;
}

// "Trova" with a key no line holds: one full pass over the list.
void BM_FindNextMiss(benchmark::State& state)
{
    QStringList lines;
    for (const ResultEntry& e : SearchArchive(archiveOf(int(state.range(0))), {}))
        lines << e.line;
    QString remembered;
    for (auto _ : state) {
        remembered.clear();
        benchmark::DoNotOptimize(FindNextInList(lines, "nessuna riga", -1, remembered));
    }
}

// The Dewey window's load at the timer's tick, painted.
void BM_DeweyLoad(benchmark::State& state)
{
    bench::QuietServices services(scratch().path() + '/');
    Card card;
    DeweyTable(); // the resource is read once per run
    for (auto _ : state) {
        state.PauseTiming();
        TfrmCodici_Dewey window(services, card);
        window.show();
        QCoreApplication::processEvents();
        state.ResumeTiming();
        window.timCaricaTimer();
        window.repaint();
        state.PauseTiming();
        window.close();
        state.ResumeTiming();
    }
}

// What the search window does for a search without filters, from the press
// of "Cerca" to the results panel painted: read, match, sort, list, paint.
// The window is made and shown before the clock starts. Every step the user
// waits on is timed alone too: the longest is how long the window is frozen.
// The first search of the process (no warm caches, no memory to reuse) is
// reported apart. A raw read of the same archive is timed in the same
// iterations as the reference.
void BM_SearchWindowNoFilter(benchmark::State& state)
{
    const int cards = int(state.range(0));
    QTemporaryDir folder;
    QFile::copy(archiveOf(cards), folder.filePath(kArchiveFileName));
    bench::QuietServices services(folder.path() + '/');
    Card card;
    static double first = -1;
    double work = 0, reference = 0, frozen = 0;
    for (auto _ : state) {
        auto window = std::make_unique<TfrmTrovaLibri>(services, card);
        window->show();
        QCoreApplication::processEvents();
        auto* results = window->findChild<QWidget*>("panContainer");
        auto* list = window->findChild<LineListBox*>("lstRecords");
        reference += bench::TimeRawRead(folder.filePath(kArchiveFileName));

        const double start = bench::Now();
        const auto step = [&](auto&& action) {
            const double at = bench::Now();
            action();
            frozen = std::max(frozen, bench::Now() - at);
        };
        step([&] { window->btnCercaMouseDown(); });
        step([&] { window->btnCercaClick(); });
        while (!results->isVisible() || list->count() != cards)
            step([] { QCoreApplication::processEvents(); });
        step([&] { window->repaint(); });
        const double took = bench::Now() - start;
        if (first < 0)
            first = took;
        state.SetIterationTime(took);
        work += took;
        window->close();
    }
    state.counters["raw_read_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
    state.counters["frozen_ms"] = frozen * 1e3;
    state.counters["first_ms"] = first * 1e3;
}

} // namespace

BENCHMARK(BM_RawRead)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_RawReadRecords)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchNoFilter)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchThreeFilters)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ResultsWindow)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchWindowNoFilter)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FindNextMiss)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeweyLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
