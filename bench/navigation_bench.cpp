// One step of the editor's "next card" on archives of 10 and 100,000 cards.
// The step reads one record by position, so its time must not grow with the
// archive. Measured on the card operation alone and through the window.
#include "archive/book_archive.h"
#include "card/card.h"
#include "common/services.h"
#include "editor/card_commands.h"
#include "editor/editor_window.h"
#include "loans/loan_book.h"
#include "media/cover_store.h"
#include "support/bench_archive.h"
#include "support/bench_loans.h"
#include "support/measure.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <map>
#include <memory>

using namespace scaffaro;

namespace {

// A Program folder holding a generated archive and the cover of the card the
// step lands on, made once per size.
struct ProgramFolder {
    QTemporaryDir dir;
    QString path;
    int shown = 0; // the card shown before each step
};

const ProgramFolder& folderWith(int count)
{
    static std::map<int, std::unique_ptr<ProgramFolder>> folders;
    auto& folder = folders[count];
    if (!folder) {
        folder = std::make_unique<ProgramFolder>();
        folder->path = folder->dir.path() + u'/';
        folder->shown = count / 2;
        if (!bench::WriteArchive(folder->path + QLatin1String(kArchiveFileName), count))
            qFatal("cannot write the archive");
        QDir().mkpath(CoverFolder(folder->path));
        if (!WriteJpeg(PlaceholderCover(),
                       CoverPhotoPath(folder->path, QString::number(folder->shown + 1))))
            qFatal("cannot write the cover");
    }
    return *folder;
}

void BM_NextCard(benchmark::State& state)
{
    const ProgramFolder& folder = folderWith(int(state.range(0)));
    Card card;
    for (auto _ : state) {
        card.setPosition(folder.shown);
        if (ShowNextCard(card, folder.path) != MoveOutcome::Shown)
            state.SkipWithError("the step did not show a card");
    }
}
BENCHMARK(BM_NextCard)->Arg(10)->Arg(100'000)->Unit(benchmark::kMicrosecond);

// The step with the card's loan state read after it, as the card window does,
// beside 20,000 loans (5,000 open); the step alone is timed in the same
// iterations, and `added_ms` is what the state adds to it.
void BM_NextCardWithLoanState(benchmark::State& state)
{
    const ProgramFolder& folder = folderWith(int(state.range(0)));
    static const bool written = bench::WriteLoans(folder.path, int(state.range(0)), 20'000, 5'000);
    if (!written)
        state.SkipWithError("cannot write the loans");
    Card card;
    LoanBook book(folder.path);
    double step = 0, loan = 0;
    for (auto _ : state) {
        const double t0 = bench::Now();
        card.setPosition(folder.shown);
        if (ShowNextCard(card, folder.path) != MoveOutcome::Shown)
            state.SkipWithError("the step did not show a card");
        const double t1 = bench::Now();
        benchmark::DoNotOptimize(book.openLoanOf(card.position()));
        loan += bench::Now() - t1;
        step += t1 - t0;
    }
    state.counters["step_ms"] = 1000 * step / double(state.iterations());
    state.counters["added_ms"] = 1000 * loan / double(state.iterations());
    state.counters["ratio"] = (step + loan) / step;
}
BENCHMARK(BM_NextCardWithLoanState)->Arg(100'000)->Unit(benchmark::kMicrosecond);

void BM_NextCardInTheWindow(benchmark::State& state)
{
    const ProgramFolder& folder = folderWith(int(state.range(0)));
    bench::QuietServices services(folder.path);
    TfrmLibri editor(services);
    for (auto _ : state) {
        editor.card().setPosition(folder.shown);
        editor.cmdAvantiClick();
    }
    if (editor.card().position() != folder.shown + 1)
        state.SkipWithError("the step did not show the next card");
}
BENCHMARK(BM_NextCardInTheWindow)->Arg(10)->Arg(100'000)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    scaffaro::SetPictureMemoryLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
