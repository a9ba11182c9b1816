/*
 * Draws compiled-in pictures, keeps each drawn one for reuse, and writes and reads a block of
 * pictures already drawn as raw pixels. CachedArtwork looks first in its own table, then in the
 * block that drawnAhead parses once from the program's resources, and only then draws through
 * RenderArtwork. Both tables are keyed by resource and size through artworkKey. WriteArtworkPack
 * lays out a little-endian index followed by 64-byte-aligned pixel runs, and ReadArtworkPack
 * checks that layout and returns images built over the block's own bytes.
 */
#include "common/artwork.h"

#include <QColor>
#include <QHash>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>
#include <QResource>
#include <QtEndian>

#include <cstring>

namespace scaffaro {
namespace {

// The block: magic, count, then per picture its name, size, format, line
// length and where its pixels start; the pixels follow, each run aligned.
constexpr char kMagic[8] = {'S', 'C', 'A', 'F', 'A', 'R', 'T', '1'};
// Each pixel run starts at a multiple of 64 bytes from the block's start, and the index is padded
// to such a multiple; ReadArtworkPack rejects any start that is not.
constexpr qsizetype kAlign = 64;

QString artworkKey(const QString& resource, const QSize& size)
{
    // For example ":/a.svg" at 80 by 57 gives ":/a.svg@80x57", so the same resource at another
    // size is a separate entry.
    return resource + u'@' + QString::number(size.width()) + u'x' + QString::number(size.height());
}

void putU32(QByteArray& out, quint32 value)
{
    // Little-endian whatever the host, so a block written at build time reads the same wherever it
    // is read.
    const quint32 le = qToLittleEndian(value);
    out.append(reinterpret_cast<const char*>(&le), sizeof le);
}

bool getU32(const QByteArray& in, qsizetype& at, quint32& value)
{
    // Fails without moving `at` when fewer than four bytes remain, so a cut-off block ends the
    // read instead of reading past its end.
    if (at + qsizetype(sizeof value) > in.size())
        return false;
    // memcpy because `at` need not be aligned for a quint32.
    std::memcpy(&value, in.constData() + at, sizeof value);
    value = qFromLittleEndian(value);
    at += sizeof value;
    return true;
}

// The start window's artwork as built into the program, by name and size.
const QHash<QString, QImage>& drawnAhead()
{
    // Built once, on the first call, as a function-local static; an invalid resource or an
    // unusable block leaves the table empty, and every lookup then falls through to drawing.
    static const QHash<QString, QImage> pictures = [] {
        QHash<QString, QImage> byKey;
        const QResource resource(QString::fromLatin1(kArtworkPackResource));
        if (!resource.isValid())
            return byKey;
        // Uncompressed and aligned for pixels, the block is used where it lies
        // in the program; otherwise it is copied once.
        const auto* data = reinterpret_cast<const char*>(resource.data());
        // Static because the images point into this array: it must outlive the pictures table,
        // which lives as long as the program.
        static const QByteArray pack =
            resource.compressionAlgorithm() == QResource::NoCompression &&
                    reinterpret_cast<quintptr>(data) % 4 == 0
                ? QByteArray::fromRawData(data, qsizetype(resource.size()))
                : resource.uncompressedData();
        // Images are made over these bytes in place; a block whose start is not a multiple of 4 is
        // not used, and every picture is drawn instead.
        if (reinterpret_cast<quintptr>(pack.constData()) % 4 != 0)
            return byKey;
        for (const PackedArtwork& p : ReadArtworkPack(pack))
            byKey.insert(artworkKey(p.resource, p.image.size()), p.image);
        return byKey;
    }();
    return pictures;
}

} // namespace

QImage RenderArtwork(const QString& resource, const QSize& size)
{
    QImageReader reader(resource);
    // Only SVG is scaled to `size`; any other format comes at its own size, which BuiltInPicture
    // then checks.
    if (resource.endsWith(QLatin1String(".svg")))
        reader.setScaledSize(size);
    return reader.read();
}

QImage CachedArtwork(const QString& resource, const QSize& size)
{
    // A few dozen small pictures at most: kept whole, never evicted.
    static QMutex mutex;
    static QHash<QString, QImage> drawn;
    const QString key = artworkKey(resource, size);
    // The lock also covers the drawing, so two threads asking for the same key draw it only once.
    QMutexLocker lock(&mutex);
    const auto it = drawn.constFind(key);
    if (it != drawn.constEnd())
        return *it;
    const QImage ahead = drawnAhead().value(key);
    // A null result is stored as well, so a resource that cannot be read is not tried again at
    // that size.
    const QImage image = ahead.isNull() ? RenderArtwork(resource, size) : ahead;
    drawn.insert(key, image);
    return image;
}

QImage BuiltInPicture(const QString& resource, const QSize& size)
{
    QImage image = RenderArtwork(resource, size).convertToFormat(QImage::Format_RGB32);
    // A failed read gives a null image, whose size differs from any non-empty `size`, so it is
    // replaced too.
    if (image.size() != size) {
        image = QImage(size, QImage::Format_RGB32);
        image.fill(QColor(0xE0, 0xE9, 0xF1));
    }
    return image;
}

QByteArray WriteArtworkPack(const QList<PackedArtwork>& pictures)
{
    QByteArray index(kMagic, sizeof kMagic);
    putU32(index, quint32(pictures.size()));
    qsizetype indexSize = index.size();
    for (const PackedArtwork& p : pictures)
        indexSize += 4 + p.resource.toUtf8().size() + 5 * 4;
    QByteArray pixels;
    // Pixels begin at the index length rounded up to 64: two 20-byte names give 12 + 2 × (4 + 20 +
    // 20) = 100, so the first run starts at 128.
    qsizetype start = (indexSize + kAlign - 1) / kAlign * kAlign;
    for (const PackedArtwork& p : pictures) {
        const QByteArray name = p.resource.toUtf8();
        putU32(index, quint32(name.size()));
        index.append(name);
        putU32(index, quint32(p.image.width()));
        putU32(index, quint32(p.image.height()));
        putU32(index, quint32(p.image.format()));
        putU32(index, quint32(p.image.bytesPerLine()));
        putU32(index, quint32(start));
        // sizeInBytes is bytesPerLine times height, the same product that ReadArtworkPack checks
        // against the block size.
        const qsizetype bytes = p.image.sizeInBytes();
        pixels.append(reinterpret_cast<const char*>(p.image.constBits()), bytes);
        // A run of 100 bytes takes 128, so the next start is also a multiple of 64.
        const qsizetype padded = (bytes + kAlign - 1) / kAlign * kAlign;
        pixels.append(QByteArray(padded - bytes, '\0'));
        start += padded;
    }
    // Pads the index out to the first pixel start, so `index + pixels` places each run exactly at
    // its recorded offset.
    index.append(QByteArray((indexSize + kAlign - 1) / kAlign * kAlign - index.size(), '\0'));
    return index + pixels;
}

QList<PackedArtwork> ReadArtworkPack(const QByteArray& pack)
{
    if (!pack.startsWith(QByteArray::fromRawData(kMagic, sizeof kMagic)))
        return {};
    qsizetype at = sizeof kMagic;
    quint32 count = 0;
    if (!getU32(pack, at, count))
        return {};
    QList<PackedArtwork> pictures;
    for (quint32 i = 0; i < count; ++i) {
        quint32 nameSize = 0, width = 0, height = 0, format = 0, lineBytes = 0, start = 0;
        if (!getU32(pack, at, nameSize) || at + qsizetype(nameSize) > pack.size())
            return {};
        const QString name = QString::fromUtf8(pack.constData() + at, nameSize);
        at += nameSize;
        if (!getU32(pack, at, width) || !getU32(pack, at, height) || !getU32(pack, at, format) ||
            !getU32(pack, at, lineBytes) || !getU32(pack, at, start))
            return {};
        // A 64-bit product, so a large line length times height cannot wrap before it is compared
        // with the block size.
        const qint64 bytes = qint64(lineBytes) * height;
        // Any bad field rejects the whole block, not just this picture; format 0 is
        // QImage::Format_Invalid.
        if (format == 0 || format >= QImage::NImageFormats || width == 0 || height == 0 ||
            qint64(start) + bytes > pack.size() || start % kAlign != 0)
            return {};
        const QImage image(reinterpret_cast<const uchar*>(pack.constData() + start), int(width),
                           int(height), qsizetype(lineBytes), QImage::Format(format));
        // A line length that does not suit the width and format leaves the image with a different
        // one (a null image reports 0), so the block is rejected.
        if (image.bytesPerLine() != qsizetype(lineBytes))
            return {};
        pictures.append({name, image});
    }
    return pictures;
}

} // namespace scaffaro
