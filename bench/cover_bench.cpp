// A card whose cover is a 4000 × 3000 photograph, shown by navigation in the
// editor and painted, next to the same step onto a card whose cover is a
// 307 × 409 photograph, timed in the same iterations.
#include "archive/book_archive.h"
#include "editor/editor_window.h"
#include "media/cover_store.h"
#include "support/bench_archive.h"
#include "support/measure.h"
#include "support/quiet_services.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cmath>

using namespace scaffaro;

namespace {

// Something like a photograph: smooth light and shade with fine texture, so
// the JPEG is of a camera's size, not a flat colour's.
QImage photo(const QSize& size)
{
    QImage image(size, QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < size.width(); ++x) {
            const double u = double(x) / size.width(), v = double(y) / size.height();
            const int grain = int((x * 7919u + y * 104729u) % 23u);
            const int r = int(120 + 90 * std::sin(6 * u + 2 * v)) + grain;
            const int g = int(110 + 80 * std::cos(5 * v - 3 * u)) + grain;
            const int b = int(100 + 70 * std::sin(9 * u * v + 1)) + grain;
            line[x] = qRgb(std::clamp(r, 0, 255), std::clamp(g, 0, 255), std::clamp(b, 0, 255));
        }
    }
    return image;
}

// A Program folder of three cards: card 2 has the big cover, card 3 a small one.
struct Folder {
    QTemporaryDir dir;
    QString path = dir.path() + u'/';
    qint64 bigFileBytes = 0;

    Folder()
    {
        bench::WriteArchive(path + QLatin1String(kArchiveFileName), 3);
        QDir().mkpath(CoverFolder(path));
        QImageWriter big(CoverPhotoPath(path, QStringLiteral("2")), "jpg");
        big.setQuality(90);
        big.write(photo(QSize(4000, 3000)));
        QImageWriter small(CoverPhotoPath(path, QStringLiteral("3")), "jpg");
        small.setQuality(90);
        small.write(photo(QSize(307, 409)));
        bigFileBytes = QFileInfo(CoverPhotoPath(path, QStringLiteral("2"))).size();
    }
};

Folder& folder()
{
    static Folder f;
    return f;
}

// One "next card" step from `from`, with the editor painted afterwards.
double timeStep(TfrmLibri& editor, int from)
{
    editor.card().setPosition(from);
    QCoreApplication::processEvents();
    const double start = bench::Now();
    editor.cmdAvantiClick();
    editor.repaint();
    return bench::Now() - start;
}

void BM_ShowCardBigCover(benchmark::State& state)
{
    Folder& f = folder();
    bench::QuietServices services(f.path);
    TfrmLibri editor(services);
    editor.show();
    QCoreApplication::processEvents();
    double big = 0, small = 0;
    for (auto _ : state) {
        small += timeStep(editor, 2);
        const double took = timeStep(editor, 1);
        if (editor.card().position() != 2)
            state.SkipWithError("the step did not show card 2");
        state.SetIterationTime(took);
        big += took;
    }
    const double n = double(state.iterations());
    state.counters["small_cover_ms"] = small / n * 1e3;
    state.counters["ratio"] = big / small;
    state.counters["file_MB"] = double(f.bigFileBytes) / 1e6;
}
BENCHMARK(BM_ShowCardBigCover)
    ->Apply(bench::AddMin)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    folder();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
