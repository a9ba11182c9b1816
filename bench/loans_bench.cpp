// The loans window opened on 100,000 cards and 20,000 loans (5,000 open),
// with its first screen of lines, against a bare SELECT of the same rows
// timed in the same iterations; and a card's loan state read, as the card
// window reads it at every step.
#include "archive/book_archive.h"
#include "loans/loan_book.h"
#include "loans/loan_list.h"
#include "loans/loans_window.h"
#include "support/bench_archive.h"
#include "support/bench_loans.h"
#include "support/measure.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <map>
#include <memory>

using namespace scaffaro;

namespace {

struct ProgramFolder {
    QTemporaryDir dir;
    QString path;
};

const ProgramFolder& folderWith(int cards)
{
    static std::map<int, std::unique_ptr<ProgramFolder>> folders;
    auto& folder = folders[cards];
    if (!folder) {
        folder = std::make_unique<ProgramFolder>();
        folder->path = folder->dir.path() + u'/';
        if (!bench::WriteArchive(folder->path + QLatin1String(kArchiveFileName), cards))
            qFatal("cannot write the archive");
        if (!bench::WriteLoans(folder->path, cards, 20'000, 5'000))
            qFatal("cannot write the loans");
    }
    return *folder;
}

// The records of the open loans' cards read from the archive, nothing made of
// them: what any list with the books' titles must at least do.
int bareRecords(const QString& folder, const QList<int>& cards)
{
    BookArchive archive(folder + QLatin1String(kArchiveFileName));
    archive.OpenArchive();
    int read = 0;
    for (int card : cards) {
        benchmark::DoNotOptimize(archive.ReadRecord(card).data()[0]);
        ++read;
    }
    archive.CloseArchive();
    return read;
}

// The open loans with their readers, as plain as SQLite gives them.
int bareSelect(const QString& folder)
{
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(folder + QLatin1String(kLoansFileName));
    sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* query = nullptr;
    sqlite3_prepare_v2(db,
                       "SELECT l.id, l.card, l.reader, r.name, l.lent, l.due, l.returned, l.note "
                       "FROM loans l JOIN readers r ON r.id = l.reader WHERE l.returned IS NULL",
                       -1, &query, nullptr);
    int rows = 0;
    while (sqlite3_step(query) == SQLITE_ROW) {
        benchmark::DoNotOptimize(sqlite3_column_text(query, 3));
        benchmark::DoNotOptimize(sqlite3_column_text(query, 5));
        ++rows;
    }
    sqlite3_finalize(query);
    sqlite3_close(db);
    return rows;
}

// What the first paint of the list asks of it: every column of the rows a
// screen shows.
int firstScreen(const LoanListModel& lines)
{
    constexpr int kRowsOnScreen = 40;
    int cells = 0;
    for (int row = 0; row < std::min(kRowsOnScreen, lines.rowCount()); ++row)
        for (int column = 0; column < lines.columnCount(); ++column) {
            const QModelIndex index = lines.index(row, column);
            benchmark::DoNotOptimize(lines.data(index, Qt::ForegroundRole));
            cells += !lines.data(index).toString().isEmpty();
        }
    return cells;
}

void BM_LoansWindowOpen(benchmark::State& state)
{
    const ProgramFolder& folder = folderWith(int(state.range(0)));
    bench::QuietServices services(folder.path);
    QList<int> cards;
    for (const Loan& loan : LoanBook(folder.path).openLoans())
        cards << loan.card;
    std::sort(cards.begin(), cards.end());
    double select = 0, window = 0, byTitle = 0, loans = 0, titles = 0, records = 0;
    for (auto _ : state) {
        const double t0 = bench::Now();
        if (bareSelect(folder.path) != 5'000)
            state.SkipWithError("the select did not give the open loans");
        const double t1 = bench::Now();
        auto opened = std::make_unique<TfrmPrestiti>(services, nullptr);
        if (opened->lines().rowCount() != 5'000 || firstScreen(opened->lines()) == 0)
            state.SkipWithError("the window did not list the open loans");
        const double t2 = bench::Now();
        // The order by title asked of the open window: every title read
        // and ranked.
        opened->findChild<QComboBox*>(QStringLiteral("cboOrdine"))->setCurrentIndex(2);
        if (firstScreen(opened->lines()) == 0)
            state.SkipWithError("the window did not order by title");
        byTitle += bench::Now() - t2;
        opened.reset();
        // The parts apart: the loans read into the list; every title read
        // (as the order by title needs them); whole records read.
        const double t3 = bench::Now();
        {
            LoanBook book(folder.path);
            LoanListModel list(folder.path);
            if (!list.setOpenLoans(book, services.today()) || list.rowCount() != 5'000)
                state.SkipWithError("the loans were not read");
        }
        const double t4 = bench::Now();
        BookTitles all(folder.path);
        if (!all.read(cards))
            state.SkipWithError("the titles were not read");
        const double t5 = bench::Now();
        if (bareRecords(folder.path, cards) != 5'000)
            state.SkipWithError("the records were not read");
        records += bench::Now() - t5;
        titles += t5 - t4;
        loans += t4 - t3;
        window += t2 - t1;
        select += t1 - t0;
    }
    const auto ms = [&](double seconds) { return 1000 * seconds / double(state.iterations()); };
    state.counters["select_ms"] = ms(select);
    state.counters["window_ms"] = ms(window);
    state.counters["by_title_ms"] = ms(byTitle);
    state.counters["loans_ms"] = ms(loans);
    state.counters["titles_ms"] = ms(titles);
    state.counters["records_ms"] = ms(records);
    state.counters["ratio"] = window / select;
}
BENCHMARK(BM_LoansWindowOpen)->Arg(100'000)->Unit(benchmark::kMillisecond)->Apply(bench::AddMin);

// One card's loan state, read the way the card window reads it at each step.
void BM_LoanStateRead(benchmark::State& state)
{
    const ProgramFolder& folder = folderWith(int(state.range(0)));
    LoanBook book(folder.path);
    int card = 1;
    for (auto _ : state) {
        benchmark::DoNotOptimize(book.openLoanOf(card));
        card = card % int(state.range(0)) + 1;
    }
    if (book.failure() != LoansFailure::None)
        state.SkipWithError("the loans could not be read");
}
BENCHMARK(BM_LoanStateRead)->Arg(100'000)->Unit(benchmark::kMicrosecond)->Apply(bench::AddMin);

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
