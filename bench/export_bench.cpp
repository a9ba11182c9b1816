// Export of a generated 100,000-card archive: filling the grid from the
// archive, and writing Catalogo_Libri.xls, next to a plain write of the same
// number of bytes to the same disk (the floor any writer can reach).
#include "archive/book_archive.h"
#include "export/archive_grid.h"
#include "export/catalogue_writer.h"
#include "support/bench_archive.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <fcntl.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

constexpr int kCards = 100000;

struct Fixture {
    QTemporaryDir dir{QStringLiteral("./export_bench-XXXXXX")}; // on the disk under test
    QString archive = dir.filePath(kArchiveFileName);
    QString catalogue = dir.filePath(kCatalogueFileName);
    ArchiveGrid grid;
    qint64 documentSize = 0;

    Fixture()
    {
        bench::WriteArchive(archive, kCards);
        FillArchiveGrid(grid, archive);
        WriteCatalogueFile(grid, catalogue);
        documentSize = QFileInfo(catalogue).size();
    }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Resident memory in kB from /proc/self/status ("VmRSS" now, "VmHWM" peak).
long statusKb(const char* key)
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qsizetype(std::strlen(key))).trimmed().split(' ').first().toLong();
    }
    return -1;
}

// Starts a new peak from the present resident size (Linux 4.0 and later).
void resetPeak()
{
    QFile clear(QStringLiteral("/proc/self/clear_refs"));
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

void BM_FillArchiveGrid(benchmark::State& state)
{
    Fixture& f = fixture();
    for (auto _ : state) {
        ArchiveGrid grid;
        FillArchiveGrid(grid, f.archive);
        benchmark::DoNotOptimize(grid.rowCount());
    }
    state.SetBytesProcessed(state.iterations() * qint64(kCards) * kRecordSize);
}
BENCHMARK(BM_FillArchiveGrid)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_WriteCatalogueFile(benchmark::State& state)
{
    Fixture& f = fixture();
    resetPeak();
    const long before = statusKb("VmRSS:");
    for (auto _ : state) {
        if (!WriteCatalogueFile(f.grid, f.catalogue))
            state.SkipWithError("export failed");
    }
    state.SetBytesProcessed(state.iterations() * f.documentSize);
    state.counters["document_MB"] = double(f.documentSize) / 1e6;
    state.counters["grid_rss_MB"] = double(before) / 1024;
    // The writer's own memory above the grid: it may not grow with the archive.
    state.counters["peak_growth_kB"] = double(statusKb("VmHWM:") - before);
}
BENCHMARK(BM_WriteCatalogueFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same number of bytes in 64 KiB writes, then fdatasync as QSaveFile does
// at commit: the time of the disk alone.
void BM_WriteSameBytesPlain(benchmark::State& state)
{
    Fixture& f = fixture();
    const QByteArray chunk(64 * 1024, 'x');
    const QByteArray path = QFile::encodeName(f.dir.filePath("plain.bin"));
    for (auto _ : state) {
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        qint64 left = f.documentSize;
        while (left > 0) {
            const qint64 n = std::min<qint64>(left, chunk.size());
            if (::write(fd, chunk.constData(), size_t(n)) != n)
                state.SkipWithError("write failed");
            left -= n;
        }
        ::fdatasync(fd);
        ::close(fd);
    }
    state.SetBytesProcessed(state.iterations() * f.documentSize);
}
BENCHMARK(BM_WriteSameBytesPlain)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    fixture();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
