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
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <memory>

#include <sqlite3.h>
#include <sys/resource.h>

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
    // In a catalogue folder of its own, which a fresh process can open.
    const QString folder = scratch().filePath(QStringLiteral("catalogue_%1").arg(cards));
    QDir().mkpath(folder);
    const QString path = folder + '/' + kArchiveFileName;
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

// The three filters of the repeated search: a short title key that hits
// almost every card, the genre and the notes.
SearchFilters threeFilters()
{
    SearchFilters filters;
    filters[0] = QStringLiteral("DI");     // title
    filters[2] = QStringLiteral("roman");  // genre
    filters[9] = QStringLiteral("dedica"); // notes
    return filters;
}

void BM_SearchNoFilter(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    const SearchFilters filters;
    int found = 0;
    for (auto _ : state)
        found = SearchResults(path, filters).count();
    state.counters["found"] = double(found);
    state.SetBytesProcessed(state.iterations() * state.range(0) * kRecordSize);
}

// The first search of a program: the whole archive read into the search's
// copy and put in list order, beside a raw read of the same file.
void BM_SearchFirstRead(benchmark::State& state)
{
    const QString path = archiveOf(int(state.range(0)));
    double work = 0, reference = 0;
    for (auto _ : state) {
        reference += bench::TimeRawRead(path);
        ForgetSearchCopy();
        const double start = bench::Now();
        benchmark::DoNotOptimize(SearchResults(path, {}).count());
        const double took = bench::Now() - start;
        state.SetIterationTime(took);
        work += took;
    }
    state.counters["raw_read_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
}

// The same books in an SQLite table, as a user who keeps them in a database
// would: the ten searched fields and the four of the list, one row a card.
QString sqliteOf(int cards)
{
    static std::map<int, QString> made;
    auto it = made.find(cards);
    if (it != made.end())
        return it->second;
    const QString path = scratch().filePath(QStringLiteral("books_%1.db").arg(cards));
    sqlite3* db = nullptr;
    sqlite3_open(QFile::encodeName(path).constData(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE libri(titolo TEXT, autore TEXT, genere TEXT, anno TEXT, "
                 "editore TEXT, dewey TEXT, isbn TEXT, etichetta TEXT, curatore TEXT, note TEXT);"
                 "BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO libri VALUES(?,?,?,?,?,?,?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < cards; ++i) {
        const BookRecord card = bench::MakeCard(i);
        for (int f = 0; f < kFilterCount; ++f) {
            const QByteArray text = card.field(kFilterFields[size_t(f)]).trimmed().toUtf8();
            sqlite3_bind_text(insert, f + 1, text.constData(), int(text.size()), SQLITE_TRANSIENT);
        }
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return made[cards] = path;
}

// The fairest sqlite3 we can run against the repeated search: one connection
// kept open, the query prepared once, the page cache warm; the list's four
// fields of every hit read. Returns the seconds of one query.
struct SqliteLikeThree {
    sqlite3* db = nullptr;
    sqlite3_stmt* query = nullptr;
    explicit SqliteLikeThree(const QString& path)
    {
        sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr);
        sqlite3_exec(db, "PRAGMA cache_size=-400000", nullptr, nullptr, nullptr);
        sqlite3_prepare_v2(db,
                           "SELECT rowid, titolo, autore, editore, anno FROM libri WHERE titolo "
                           "LIKE '%DI%' AND genere LIKE '%roman%' AND note LIKE '%dedica%'",
                           -1, &query, nullptr);
        run(); // the page cache warm
    }
    ~SqliteLikeThree()
    {
        sqlite3_finalize(query);
        sqlite3_close(db);
    }
    int run()
    {
        int rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(query) == SQLITE_ROW) {
            for (int c = 1; c <= 4; ++c)
                bytes += size_t(sqlite3_column_bytes(query, c)) +
                         (sqlite3_column_text(query, c) != nullptr);
            ++rows;
        }
        sqlite3_reset(query);
        benchmark::DoNotOptimize(bytes);
        return rows;
    }
};

void BM_SqliteLikeThree(benchmark::State& state)
{
    SqliteLikeThree sqlite(sqliteOf(int(state.range(0))));
    int rows = 0;
    for (auto _ : state)
        rows = sqlite.run();
    state.counters["found"] = rows;
}

// The search window's repeated search with three filters (what "Cerca" runs,
// from the archive's lock to the sorted list) against sqlite3's three LIKE
// over the same books, timed in the same iterations.
void BM_SearchRepeat(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const QString path = archiveOf(cards);
    SqliteLikeThree sqlite(sqliteOf(cards));
    const SearchFilters filters = threeFilters();
    SearchResults(path, filters); // the first search reads the archive
    double work = 0, reference = 0;
    int found = 0, rows = 0;
    for (auto _ : state) {
        const double start = bench::Now();
        const ResultList list = SearchResults(path, filters);
        found = list.count();
        const double middle = bench::Now();
        rows = sqlite.run();
        const double end = bench::Now();
        work += middle - start;
        reference += end - middle;
        state.SetIterationTime(middle - start);
    }
    if (found != rows)
        state.SkipWithError("the search and sqlite3 found different cards");
    state.counters["found"] = found;
    state.counters["sqlite_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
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
// of "Cerca" to the results panel painted, in a program just started: read,
// match, sort, list, paint. A child process (this program run with
// --search-window-child) makes and shows the window, reads the archive raw
// once (the reference, in the same fresh process), then presses "Cerca";
// it prints the two times, the longest step the user waits on (how long the
// window is frozen) and its peak resident memory.
struct ChildFigures {
    double took = 0, raw = 0, frozen = 0;
    long peakKb = 0;
};

int searchWindowChild(const QString& folder)
{
    bench::QuietServices services(folder + '/');
    Card card;
    TfrmTrovaLibri window(services, card);
    window.show();
    QCoreApplication::processEvents();
    auto* results = window.findChild<QWidget*>("panContainer");
    auto* list = window.findChild<LineListBox*>("lstRecords");
    const double raw = bench::TimeRawRead(folder + '/' + kArchiveFileName);
    double frozen = 0;
    const double start = bench::Now();
    const auto step = [&](auto&& action) {
        const double at = bench::Now();
        action();
        frozen = std::max(frozen, bench::Now() - at);
    };
    step([&] { window.btnCercaMouseDown(); });
    step([&] { window.btnCercaClick(); });
    while (!results->isVisible())
        step([] { QCoreApplication::processEvents(); });
    step([&] { window.repaint(); });
    const double took = bench::Now() - start;
    struct rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    std::printf("%.9f %.9f %.9f %ld %d\n", took, raw, frozen, usage.ru_maxrss, list->count());
    return 0;
}

void BM_SearchWindowNoFilter(benchmark::State& state)
{
    const int cards = int(state.range(0));
    const QString folder = QFileInfo(archiveOf(cards)).path();
    bench::TimeRawRead(archiveOf(cards)); // into the page cache
    double work = 0, reference = 0, frozen = 0;
    long peak = 0;
    for (auto _ : state) {
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--search-window-child"), folder});
        child.waitForFinished(-1);
        ChildFigures f;
        int listed = 0;
        if (std::sscanf(child.readAllStandardOutput().constData(), "%lf %lf %lf %ld %d", &f.took,
                        &f.raw, &f.frozen, &f.peakKb, &listed) != 5 ||
            listed != cards) {
            state.SkipWithError("the search window's child failed");
            break;
        }
        state.SetIterationTime(f.took);
        work += f.took;
        reference += f.raw;
        frozen = std::max(frozen, f.frozen);
        peak = std::max(peak, f.peakKb);
    }
    state.counters["raw_read_ms"] = reference / double(state.iterations()) * 1e3;
    state.counters["ratio"] = work / reference;
    state.counters["frozen_ms"] = frozen * 1e3;
    state.counters["peak_mb"] = double(peak) / 1024;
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
BENCHMARK(BM_SearchFirstRead)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_SqliteLikeThree)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SearchRepeat)
    ->Arg(100'000)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_ResultsWindow)
    ->Arg(10'000)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_SearchWindowNoFilter)
    ->Arg(100'000)
    ->Arg(1'000'000)
    ->Iterations(5)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_FindNextMiss)->Arg(100'000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DeweyLoad)->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc == 3 && std::strcmp(argv[1], "--search-window-child") == 0)
        return searchWindowChild(QString::fromLocal8Bit(argv[2]));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
