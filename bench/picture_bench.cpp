// How long a cover takes to be shown or refused: a progressive JPEG made of
// 20,000 repeated scans over 8000 × 8000 pixels (refused from its markers,
// which once meant minutes of decoding), a photo's own progressive JPEG of
// the same size, and a 12000 × 9000 camera photo.
#include "media/cover_store.h"

#include <QBuffer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QImageWriter>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

using namespace scaffaro;

namespace {

// Encodes the picture to JPEG in memory, either progressive or baseline as asked.
QByteArray jpegOf(const QImage& picture, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    writer.write(picture);
    return buffer.data();
}

// The last scan of a flat progressive picture, repeated.
QByteArray repeatedScans(QSize size, int repeats)
{
    QImage flat(size, QImage::Format_Grayscale8);
    flat.fill(128);
    const QByteArray jpeg = jpegOf(flat, true);
    // The offset of the last start-of-scan marker in the encoded file.
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    // From that marker up to, but not including, the closing 2-byte end-of-image marker.
    const QByteArray scan = jpeg.mid(last, jpeg.size() - 2 - last);
    // The whole file without its end-of-image marker. With repeats = 20,000, the last scan then
    // appears 20,001 times before the marker is put back.
    QByteArray crafted = jpeg.left(jpeg.size() - 2);
    for (int i = 0; i < repeats; ++i)
        crafted += scan;
    return crafted + "\xFF\xD9";
}

QString fileOf(const QByteArray& bytes, const char* name)
{
    // Static, so the folder and its files last until the program exits. A failed open writes
    // nothing and still returns the path.
    static QTemporaryDir dir;
    const QString path = dir.filePath(QString::fromLatin1(name));
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(bytes);
    return path;
}

void readEach(benchmark::State& state, const QString& path, bool shown)
{
    for (auto _ : state) {
        const std::optional<QImage> picture = ReadPicture(path);
        // Checks that the outcome, shown or refused, matches what the case expects.
        if (picture.has_value() != shown)
            state.SkipWithError("unexpected outcome");
        benchmark::DoNotOptimize(picture);
    }
}

void BM_RefuseRepeatedScans(benchmark::State& state)
{
    // Static, so the crafted file is made once, before the timed loop.
    static const QString path = fileOf(repeatedScans({8000, 8000}, 20000), "scans.jpg");
    readEach(state, path, false);
}
BENCHMARK(BM_RefuseRepeatedScans)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ReadProgressivePhoto(benchmark::State& state)
{
    static const QString path = [] {
        // A flat colour fill. Only the size and the progressive encoding differ from the refused
        // case.
        QImage photo(8000, 8000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        return fileOf(jpegOf(photo, true), "progressive.jpg");
    }();
    readEach(state, path, true);
}
BENCHMARK(BM_ReadProgressivePhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_Read108MegapixelPhoto(benchmark::State& state)
{
    static const QString path = [] {
        // 12,000 × 9,000 is 108 million pixels, written as baseline JPEG.
        QImage photo(12000, 9000, QImage::Format_RGB32);
        photo.fill(Qt::darkCyan);
        return fileOf(jpegOf(photo, false), "camera.jpg");
    }();
    readEach(state, path, true);
}
BENCHMARK(BM_Read108MegapixelPhoto)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    // The limit is set before any benchmark runs, so every ReadPicture call runs under it.
    SetPictureMemoryLimit();
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
