// Export of a generated 100,000-card archive: the export window opened and
// painted next to a raw read of the archive, and the whole export (filling
// the grid, writing Catalogo_Libri.xls) next to a plain write of the same
// number of bytes to the same disk (the floor any writer can reach). Each
// benchmark times its reference in the same iterations and prints the ratio.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"
#include "catalogue/export_window.h"
#include "support/bench_archive.h"
#include "support/measure.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace scaffaro;

namespace {

// A Program folder with a generated archive on the disk under test, and the
// size of the document its export writes.
struct Fixture {
    QTemporaryDir dir{QStringLiteral("./export_bench-XXXXXX")};
    QString folder = dir.path() + u'/';
    QString archive = dir.filePath(kArchiveFileName);
    QString catalogue = dir.filePath(kCatalogueFileName);
    qint64 documentSize = 0;
    qint64 textBytes = 0; // the cards' 22 texts, trimmed, one byte a character

    explicit Fixture(int cards)
    {
        bench::WriteArchive(archive, cards);
        ArchiveGrid grid;
        FillArchiveGrid(grid, archive);
        WriteCatalogueFile(grid, catalogue);
        documentSize = QFileInfo(catalogue).size();
        for (int i = 0; i < cards; ++i) {
            const BookRecord card = bench::MakeCard(i);
            for (int f = 0; f < kTextFieldCount; ++f)
                textBytes += TrimText(card.field(f)).size();
        }
    }
};

Fixture& fixture(int cards)
{
    static std::map<int, std::unique_ptr<Fixture>> made;
    auto& f = made[cards];
    if (!f)
        f = std::make_unique<Fixture>(cards);
    return *f;
}

void BM_RawRead(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state)
        state.SetIterationTime(bench::TimeRawRead(f.archive));
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}
BENCHMARK(BM_RawRead)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// From the start window's click to the export window shown with its grid
// filled and painted: construction, the fill at show, one paint.
void BM_ExportWindowOpen(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    bench::QuietServices services(f.folder);
    double work = 0, reference = 0;
    long growthKb = 0;
    qint64 held = 0;
    for (auto _ : state) {
        reference += bench::TimeRawRead(f.archive);
        bench::ResetPeak();
        const long before = bench::ResidentKb();
        const double start = bench::Now();
        auto window = std::make_unique<TfrmExpLibri>(services);
        window->show();
        QCoreApplication::processEvents();
        window->repaint();
        const double took = bench::Now() - start;
        growthKb = std::max(growthKb, bench::PeakKb() - before);
        held = window->grid().heldBytes();
        if (window->grid().rowCount() != state.range(0))
            state.SkipWithError("the grid does not show every card");
        state.SetIterationTime(took);
        work += took;
        window.reset();
    }
    state.counters["raw_read_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
    state.counters["peak_growth_MB"] = double(growthKb) / 1024;
    state.counters["texts_MB"] = double(f.textBytes) / 1e6;
    state.counters["memory_vs_texts"] = double(growthKb) * 1024 / double(f.textBytes);
    state.counters["grid_vs_texts"] = double(held) / double(f.textBytes);
}
BENCHMARK(BM_ExportWindowOpen)
    ->Arg(10)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

// The whole export of the archive: the grid filled, then the document written
// and committed, next to a plain write of the document's bytes.
void BM_ExportAll(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    const QString plain = f.dir.filePath(QStringLiteral("plain.bin"));
    double work = 0, reference = 0;
    for (auto _ : state) {
        reference += bench::TimePlainWrite(plain, f.documentSize);
        const double start = bench::Now();
        {
            ArchiveGrid grid;
            FillArchiveGrid(grid, f.archive);
            if (!WriteCatalogueFile(grid, f.catalogue))
                state.SkipWithError("export failed");
        }
        const double took = bench::Now() - start;
        state.SetIterationTime(took);
        work += took;
    }
    state.SetBytesProcessed(state.iterations() * f.documentSize);
    state.counters["document_MB"] = double(f.documentSize) / 1e6;
    state.counters["plain_write_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
}
BENCHMARK(BM_ExportAll)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_WriteSameBytesPlain(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    const QString plain = f.dir.filePath(QStringLiteral("plain.bin"));
    for (auto _ : state)
        state.SetIterationTime(bench::TimePlainWrite(plain, f.documentSize));
    state.SetBytesProcessed(state.iterations() * f.documentSize);
}
BENCHMARK(BM_WriteSameBytesPlain)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

void BM_FillArchiveGrid(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    for (auto _ : state) {
        ArchiveGrid grid;
        FillArchiveGrid(grid, f.archive);
        benchmark::DoNotOptimize(grid.rowCount());
    }
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}
BENCHMARK(BM_FillArchiveGrid)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

// The writer alone, from a filled grid; its own memory above the grid.
void BM_WriteCatalogueFile(benchmark::State& state)
{
    Fixture& f = fixture(int(state.range(0)));
    ArchiveGrid grid;
    FillArchiveGrid(grid, f.archive);
    bench::ResetPeak();
    const long before = bench::ResidentKb();
    for (auto _ : state) {
        if (!WriteCatalogueFile(grid, f.catalogue))
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * f.documentSize);
    state.counters["document_MB"] = double(f.documentSize) / 1e6;
    // It may not grow with the archive.
    state.counters["peak_growth_kB"] = double(bench::PeakKb() - before);
}
BENCHMARK(BM_WriteCatalogueFile)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
