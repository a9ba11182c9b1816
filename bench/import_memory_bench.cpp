// The import's peak resident memory for a CSV of 1,000,000 rows, in a process
// of its own (this program run with --import-child): read, checked, appended
// to an empty archive. The goal is a bound whatever the file's size, so the
// figure is the peak itself, beside the file's size.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/catalogue_import.h"
#include "support/bench_archive.h"
#include "support/measure.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <sys/resource.h>

using namespace scaffaro;

namespace {

// The columns a user's own spreadsheet would have, with the program's captions.
constexpr std::array<std::pair<Field, const char*>, 8> kColumns = {{{Titolo, "Titolo"},
                                                                    {Autore, "Autore"},
                                                                    {Anno, "Anno"},
                                                                    {Editore, "Editore"},
                                                                    {Genere, "Genere"},
                                                                    {ISBN, "ISBN"},
                                                                    {Posizione, "Posizione"},
                                                                    {Note, "Note"}}};

QString writeCsv(const QString& folder, int rows)
{
    // Returns an empty path when the file cannot be created. Otherwise the header row holds the
    // eight captions joined by ";", and "\r\n" follows the Note column because it comes last in
    // kColumns.
    const QString path = folder + QStringLiteral("/catalogo.csv");
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    QByteArray block;
    for (const auto& [field, caption] : kColumns)
        block += QByteArray(caption) + (field == Note ? "\r\n" : ";");
    for (int i = 0; i < rows; ++i) {
        const BookRecord card = bench::MakeCard(i);
        for (const auto& [field, caption] : kColumns) {
            // Each card's trimmed bytes go into the file as they are, with no quoting added.
            const std::string_view bytes = card.trimmedBytes(field);
            block.append(bytes.data(), qsizetype(bytes.size()));
            block += field == Note ? "\r\n" : ";";
        }
        // The buffer is written out once it passes 1 << 20 bytes (1,048,576), so the writer keeps
        // about 1 MiB in memory rather than the whole file.
        if (block.size() > (1 << 20)) {
            file.write(block);
            block.clear();
        }
    }
    file.write(block);
    return path;
}

int importChild(const QString& csv, const QString& folder)
{
    // Runs in the child process only. A failure in either reading or appending returns 1, and the
    // parent counts that as a failed import.
    ImportPlan plan;
    QString error;
    if (PrepareImport(csv, plan, error) != ImportStatus::Done)
        return 1;
    const ImportResult result = AppendImportedCards(folder + '/' + kArchiveFileName, plan);
    if (result.status != ImportStatus::Done)
        return 1;
    // RUSAGE_SELF gives the peak of this whole process, Qt start-up included, not the import
    // alone.
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    // The parent parses these two numbers with the same "%ld %d" format and reads the first as
    // kilobytes.
    std::printf("%ld %d\n", usage.ru_maxrss, result.added);
    return 0;
}

void BM_ImportPeakMemory(benchmark::State& state)
{
    // Every iteration imports into a fresh child process. The reported peak is the largest seen,
    // although Iterations(1) keeps the run to a single pass.
    const int rows = int(state.range(0));
    QTemporaryDir dir(QStringLiteral("./import_memory_bench-XXXXXX"));
    const QString csv = writeCsv(dir.path(), rows);
    long peak = 0;
    for (auto _ : state) {
        const QString folder = dir.filePath(QStringLiteral("catalogo"));
        // The folder is removed and made again, so each child appends to an empty archive.
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        QProcess child;
        // Runs this same executable again, and main sends it to importChild because of the flag.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--import-child"), csv, folder});
        child.waitForFinished(-1);
        long kb = 0;
        int added = 0;
        // The run fails on a nonzero exit code, on fewer than two parsed numbers, or on a card
        // count other than rows.
        if (child.exitCode() != 0 ||
            std::sscanf(child.readAllStandardOutput().constData(), "%ld %d", &kb, &added) != 2 ||
            added != rows) {
            state.SkipWithError("the import's child failed");
            break;
        }
        peak = std::max(peak, kb);
    }
    state.counters["file_MB"] = double(QFile(csv).size()) / 1e6;
    // Turns kilobytes into MB, so for example 51,200 kB gives 50.
    state.counters["peak_MB"] = double(peak) / 1024;
}
BENCHMARK(BM_ImportPeakMemory)
    ->Arg(1'000'000)
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The four arguments are the program, the flag, the CSV and the folder. This check comes
    // before benchmark::Initialize, so a child never runs the benchmarks.
    if (argc == 4 && std::strcmp(argv[1], "--import-child") == 0)
        return importChild(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
