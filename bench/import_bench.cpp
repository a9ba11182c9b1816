// Import of a 100,000-row catalogue, from a CSV file as Italian Excel writes
// it (";", Windows-1252) and from the program's own Catalogo_Libri.xls,
// into an empty Program folder; next to a plain write of the archive bytes
// the import produces, to the same disk (the floor any import can reach).
// Each import times its reference in the same iterations and prints the ratio.
// The CSV is also turned by LibreOffice (when installed) into an .ods and an
// .xlsx, every column text; their imports are timed beside LibreOffice's own
// conversion of the same file back to CSV, timed in the same run.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/catalogue_writer.h"
#include "support/bench_archive.h"
#include "support/measure.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <benchmark/benchmark.h>

#include <cstdio>

using namespace scaffaro;

namespace {

constexpr int kRows = 100000;

QByteArray csvValue(const QString& text)
{
    const QByteArray bytes = EncodeCp1252(text);
    if (!bytes.contains(';') && !bytes.contains('"') && !bytes.contains('\n') &&
        !bytes.contains('\r'))
        return bytes;
    QByteArray quoted = bytes;
    quoted.replace("\"", "\"\"");
    return '"' + quoted + '"';
}

struct Fixture {
    QTemporaryDir dir{QStringLiteral("./import_bench-XXXXXX")}; // on the disk under test
    QString source = dir.filePath(QStringLiteral("sorgente.pro"));
    QString csv = dir.filePath(QStringLiteral("catalogo.csv"));
    QString xls = dir.filePath(QStringLiteral("Catalogo_Libri.xls"));
    QString archive = dir.filePath(kArchiveFileName);
    qint64 archiveSize = qint64(kRows) * kRecordSize;

    Fixture()
    {
        bench::WriteArchive(source, kRows);
        ArchiveGrid grid;
        FillArchiveGrid(grid, source);
        WriteCatalogueFile(grid, xls);

        QFile file(csv);
        file.open(QIODevice::WriteOnly);
        QByteArray line;
        for (int c = 1; c < kGridColumnCount; ++c)
            line += (c > 1 ? ";" : "") + csvValue(QString::fromUtf8(kGridColumns[c].header));
        file.write(line + "\r\n");
        for (int row = 0; row < grid.rowCount(); ++row) {
            line.clear();
            for (int c = 1; c < kGridColumnCount; ++c)
                line += (c > 1 ? ";" : "") + csvValue(grid.cell(c, row));
            file.write(line + "\r\n");
        }
    }
};

// LibreOffice headless, with a profile of its own; the seconds it took, or
// a negative number when it is missing or fails.
double convertWithLibreOffice(const QString& file, const QString& to, const QString& infilter,
                              const QString& outdir)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        return -1;
    QStringList arguments = {
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(outdir + QStringLiteral("/profile")).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore")};
    if (!infilter.isEmpty())
        arguments << QStringLiteral("--infilter=") + infilter;
    arguments << QStringLiteral("--convert-to") << to << QStringLiteral("--outdir") << outdir
              << file;
    QProcess office;
    const double start = bench::Now();
    office.start(soffice, arguments);
    if (!office.waitForStarted() || !office.waitForFinished(900000) || office.exitCode() != 0)
        return -1;
    return bench::Now() - start;
}

struct Workbooks {
    QString ods, xlsx;
    double odsToCsv = -1, xlsxToCsv = -1; // LibreOffice's own conversion, seconds
};

Fixture& fixture();

Workbooks& workbooks()
{
    static Workbooks w = [] {
        Workbooks made;
        Fixture& f = fixture();
        const QString out = f.dir.filePath(QStringLiteral("office"));
        // ";", double quotes, Windows-1252, all 22 columns text.
        QString filter = QStringLiteral("CSV:59,34,1,1,");
        for (int c = 1; c <= 22; ++c)
            filter += QStringLiteral("%1%2/2").arg(c == 1 ? "" : "/").arg(c);
        // Started once, so the timed conversions do not pay for the profile.
        convertWithLibreOffice(f.csv, QStringLiteral("ods"), filter, out);
        if (convertWithLibreOffice(f.csv, QStringLiteral("xlsx"), filter, out) < 0)
            return made;
        made.ods = out + QStringLiteral("/catalogo.ods");
        made.xlsx = out + QStringLiteral("/catalogo.xlsx");
        const QString back = out + QStringLiteral("/csv");
        made.odsToCsv = convertWithLibreOffice(made.ods, QStringLiteral("csv"), QString(), back);
        made.xlsxToCsv = convertWithLibreOffice(made.xlsx, QStringLiteral("csv"), QString(), back);
        return made;
    }();
    return w;
}

Fixture& fixture()
{
    static Fixture f;
    return f;
}

// Reads the file, applies the rules and appends every card to an empty
// archive; the archive's bytes written plainly in the same iterations.
void importInto(benchmark::State& state, const QString& file)
{
    Fixture& f = fixture();
    const QString plain = f.dir.filePath(QStringLiteral("plain.bin"));
    double work = 0, reference = 0, reading = 0;
    for (auto _ : state) {
        QFile::remove(plain);
        QFile::remove(f.archive);
        reference += bench::TimePlainWrite(plain, f.archiveSize);
        const double start = bench::Now();
        ImportPlan plan;
        QString error;
        if (PrepareImport(file, plan, error) != ImportStatus::Done)
            state.SkipWithError("reading failed");
        const double read = bench::Now() - start;
        const ImportResult result = AppendImportedCards(f.archive, plan);
        if (result.status != ImportStatus::Done || result.added != kRows)
            state.SkipWithError("import failed");
        const double took = bench::Now() - start;
        state.SetIterationTime(took);
        work += took;
        reading += read;
    }
    // The archive is the one the cards came from, byte for byte.
    QFile a(f.archive), b(f.source);
    if (!a.open(QIODevice::ReadOnly) || !b.open(QIODevice::ReadOnly) || a.readAll() != b.readAll())
        state.SkipWithError("imported archive differs from the source");
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * f.archiveSize);
    state.counters["file_MB"] = double(QFile(file).size()) / 1e6;
    state.counters["plain_write_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
    // Where the time goes: reading the file and applying the rules, then
    // appending the cards, each against the same plain write.
    state.counters["reading_ratio"] = reading / reference;
    state.counters["append_ratio"] = (work - reading) / reference;
}

void BM_ImportCsv(benchmark::State& state)
{
    importInto(state, fixture().csv);
}
BENCHMARK(BM_ImportCsv)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ImportXls(benchmark::State& state)
{
    importInto(state, fixture().xls);
}
BENCHMARK(BM_ImportXls)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

// A workbook made by LibreOffice: the import beside the plain write
// (ratio) and beside LibreOffice turning the same file into CSV.
void importWorkbook(benchmark::State& state, const QString& file, double officeToCsv)
{
    if (file.isEmpty()) {
        state.SkipWithError("LibreOffice (soffice) is missing or failed: no workbook");
        for (auto _ : state) {
        }
        return;
    }
    importInto(state, file);
    const double perImport = state.counters["plain_write_ms"] * state.counters["ratio"] / 1e3;
    state.counters["libreoffice_to_csv_ms"] = officeToCsv * 1e3;
    state.counters["vs_libreoffice"] = officeToCsv > 0 ? perImport / officeToCsv : 0;
}

void BM_ImportOds(benchmark::State& state)
{
    importWorkbook(state, workbooks().ods, workbooks().odsToCsv);
}
BENCHMARK(BM_ImportOds)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

void BM_ImportXlsx(benchmark::State& state)
{
    importWorkbook(state, workbooks().xlsx, workbooks().xlsxToCsv);
}
BENCHMARK(BM_ImportXlsx)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

// Reading and the rules alone, without the archive: where the time of an
// import goes.
void prepare(benchmark::State& state, const QString& file)
{
    for (auto _ : state) {
        ImportPlan plan;
        QString error;
        if (PrepareImport(file, plan, error) != ImportStatus::Done)
            state.SkipWithError("reading failed");
        benchmark::DoNotOptimize(plan.records.Sum());
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_PrepareCsv(benchmark::State& state)
{
    prepare(state, fixture().csv);
}
BENCHMARK(BM_PrepareCsv)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareXls(benchmark::State& state)
{
    prepare(state, fixture().xls);
}
BENCHMARK(BM_PrepareXls)->Unit(benchmark::kMillisecond)->UseRealTime();

// The reader alone, every row of the file without the rules or the cards:
// the part of the reading the file's format costs.
void BM_ReadRowsXls(benchmark::State& state)
{
    for (auto _ : state) {
        CatalogueReader reader;
        if (!reader.open(fixture().xls))
            state.SkipWithError("reading failed");
        SheetRow row;
        qint64 cells = 0;
        while (reader.next(row))
            cells += row.size();
        if (reader.stop() != CatalogueReader::Stop::End || cells != qint64(kRows + 1) * 22)
            state.SkipWithError("rows missing");
        benchmark::DoNotOptimize(cells);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ReadRowsXls)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareOds(benchmark::State& state)
{
    if (!workbooks().ods.isEmpty()) {
        prepare(state, workbooks().ods);
        return;
    }
    state.SkipWithError("LibreOffice (soffice) is missing or failed: no workbook");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_PrepareOds)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PrepareXlsx(benchmark::State& state)
{
    if (!workbooks().xlsx.isEmpty()) {
        prepare(state, workbooks().xlsx);
        return;
    }
    state.SkipWithError("LibreOffice (soffice) is missing or failed: no workbook");
    for (auto _ : state) {
    }
}
BENCHMARK(BM_PrepareXlsx)->Unit(benchmark::kMillisecond)->UseRealTime();

// The append alone, from cards already read: the other part of an import.
void BM_AppendCards(benchmark::State& state)
{
    Fixture& f = fixture();
    ImportPlan plan;
    QString error;
    if (PrepareImport(f.csv, plan, error) != ImportStatus::Done)
        state.SkipWithError("reading failed");
    for (auto _ : state) {
        QFile::remove(f.archive);
        const double start = bench::Now();
        if (AppendImportedCards(f.archive, plan).added != kRows)
            state.SkipWithError("import failed");
        state.SetIterationTime(bench::Now() - start);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * f.archiveSize);
}
BENCHMARK(BM_AppendCards)->Apply(bench::AddMin)->Unit(benchmark::kMillisecond)->UseManualTime();

// The archive's bytes in 64 KiB writes to a new file, then fdatasync (an
// import that reports success has its cards on the disk): the time of the
// disk alone.
void BM_WriteArchiveBytesPlain(benchmark::State& state)
{
    Fixture& f = fixture();
    const QString plain = f.dir.filePath(QStringLiteral("plain.bin"));
    for (auto _ : state) {
        QFile::remove(plain);
        state.SetIterationTime(bench::TimePlainWrite(plain, f.archiveSize));
    }
    state.SetItemsProcessed(state.iterations() * kRows);
    state.SetBytesProcessed(state.iterations() * f.archiveSize);
}
BENCHMARK(BM_WriteArchiveBytesPlain)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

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
