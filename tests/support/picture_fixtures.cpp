/*
 * Builds JPEG bytes for the tests and writes them to files. JpegOf encodes a picture, baseline or
 * progressive. RepeatedScanJpeg copies the last scan of a flat grey progressive JPEG several
 * times, and WriteBytes saves the bytes to disk.
 */
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QFile>
#include <QImageWriter>

namespace scaffaro::test {

QByteArray JpegOf(const QImage& picture, bool progressive)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(progressive);
    // An empty array stands for a failed encoding.
    return writer.write(picture) ? buffer.data() : QByteArray();
}

QByteArray RepeatedScanJpeg(QSize size, int repeats)
{
    QImage flat(size, QImage::Format_Grayscale8);
    flat.fill(128);
    const QByteArray jpeg = JpegOf(flat, true);
    // The last scan runs from its marker to the end-of-picture marker.
    const qsizetype last = jpeg.lastIndexOf("\xFF\xDA");
    const qsizetype end = jpeg.size() - 2;
    // Returns empty when no scan marker is found or the bytes do not end with the end marker.
    if (last < 0 || !jpeg.endsWith("\xFF\xD9"))
        return QByteArray();
    const QByteArray scan = jpeg.mid(last, end - last);
    // Keeps everything before the end marker, which already holds one copy of the last scan. With
    // repeats = 2 the scan appears three times before the restored end marker.
    QByteArray crafted = jpeg.left(end);
    crafted.reserve(jpeg.size() + scan.size() * repeats);
    for (int i = 0; i < repeats; ++i)
        crafted += scan;
    crafted += "\xFF\xD9";
    return crafted;
}

bool WriteBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) &&
           file.write(bytes) == bytes.size();
}

} // namespace scaffaro::test
