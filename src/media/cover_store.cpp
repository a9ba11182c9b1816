#include "media/cover_store.h"

#include "archive/short_text.h"
#include "card/card.h"
#include "common/program_files.h"
#include "media/jpeg_layout.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cmath>

namespace scaffaro {
namespace {

// A JPEG of several scans (progressive ones always) is decoded scan by scan
// over the whole frame, holding all its coefficients: 128 bytes a block.
// Photos have a few dozen scans at most, which visit each block about ten
// times over in all; a file far beyond that is refused before decoding, as
// its decoding could take minutes.
constexpr int kMaxJpegScans = 100;
constexpr qint64 kMaxScanVisitsPerBlock = 16;
// About what a 200-megapixel progressive photo needs.
constexpr qint64 kMaxScanBlocks = 48'000'000;
constexpr qint64 kMaxCoefficientBytes = 768LL * 1024 * 1024;

bool WithinDecoderBounds(const JpegLayout& jpeg)
{
    if (jpeg.scans > kMaxJpegScans || jpeg.scanBlocks > kMaxScanBlocks ||
        jpeg.scanBlocks > kMaxScanVisitsPerBlock * jpeg.blocks)
        return false;
    const bool keepsCoefficients = jpeg.progressive || jpeg.scans > 1;
    return !keepsCoefficients || jpeg.blocks * 128 <= kMaxCoefficientBytes;
}

PictureRead Failed(PictureRead::Status status)
{
    PictureRead read;
    read.status = status;
    return read;
}

qint64 Pixels(const QSize& size)
{
    return qint64(size.width()) * size.height();
}

// The size the JPEG decoder gives at a scale of n/8.
QSize DecodedAt(const QSize& full, int n)
{
    return QSize(int((qint64(full.width()) * n + 7) / 8), int((qint64(full.height()) * n + 7) / 8));
}

// The size to ask of Qt's JPEG reader so that it decodes at n/8. The reader
// picks n as the ceiling of 8 / min(width / asked width, height / asked
// height), then scales its result to the asked size if that differs.
QSize ScaledRequest(const QSize& full, int n)
{
    const auto scaleFor = [&full](const QSize& asked) {
        const double f =
            std::min(double(full.width()) / asked.width(), double(full.height()) / asked.height());
        return std::clamp(int(std::ceil(8 / f)), 1, 8);
    };
    // The decoder's own size where it maps back to n, so nothing is scaled twice.
    QSize asked = DecodedAt(full, n);
    if (scaleFor(asked) == n)
        return asked;
    asked = QSize(int(qint64(full.width()) * n / 8), int(qint64(full.height()) * n / 8));
    while (scaleFor(asked) > n && asked.width() > 1 && asked.height() > 1)
        asked -= QSize(1, 1);
    return asked;
}

// A JPEG shown smaller than it is keeps its file's bytes, up to this size,
// to decode the whole picture later.
constexpr qint64 kMaxKeptJpegBytes = 256LL * 1024 * 1024;

// A JPEG's bytes decoded at `size` (the decoder scales while it decodes), or
// whole for an invalid size.
QImage DecodeJpegBytes(const QByteArray& bytes, const QSize& size)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (size.isValid())
        reader.setScaledSize(size);
    return reader.read();
}

} // namespace

void SetPictureMemoryLimit()
{
    QImageReader::setAllocationLimit(int(kMaxDecodedPixels * 4 / (1024 * 1024)));
}

QString CoverFolder(const QString& programFolder)
{
    return programFolder + QLatin1String(kCoverFolderName);
}

QString CoverPhotoName(const QString& position)
{
    return QLatin1String(kCoverFolderName) + QStringLiteral("/Foto_") + TrimText(position) +
           QStringLiteral(".jpg");
}

QString CoverPhotoPath(const QString& programFolder, const QString& position)
{
    return programFolder + CoverPhotoName(position);
}

QString CoverPhotoPath(const QString& programFolder, int position)
{
    return CoverPhotoPath(programFolder, QString::number(position));
}

namespace {

PictureRead readPicture(QFile& file, OpenOutcome opened, const QSize& shownIn)
{
    switch (opened) {
    case OpenOutcome::Missing:
        return Failed(PictureRead::Missing);
    case OpenOutcome::Unreadable:
        return Failed(PictureRead::Unreadable);
    case OpenOutcome::Opened:
        break;
    }
    // A JPEG's scans are counted before anything is decoded.
    const std::optional<JpegLayout> jpeg = ReadJpegLayout(file);
    if ((jpeg && !WithinDecoderBounds(*jpeg)) || !file.seek(0))
        return Failed(PictureRead::Unreadable);

    QImageReader reader(&file);
    reader.setDecideFormatFromContent(true);
    // Covers are photographs: the common picture formats only, so a file never
    // reaches the rarer decoders the platform may also have installed.
    static const QByteArray kFormats[] = {"jpeg", "jpg", "bmp", "png", "gif"};
    const QByteArray format = reader.format();
    if (std::find(std::begin(kFormats), std::end(kFormats), format) == std::end(kFormats))
        return Failed(PictureRead::Unreadable);
    const bool isJpeg = format == "jpeg" || format == "jpg";
    if (isJpeg && !jpeg)
        return Failed(PictureRead::Unreadable);
    // A header may claim any size: refuse what cannot be held before decoding.
    const QSize claimed = reader.size();
    bool reduced = false;
    if (claimed.isValid() && Pixels(claimed) > kMaxDecodedPixels) {
        if (Pixels(claimed) > kMaxPicturePixels || !isJpeg)
            return Failed(PictureRead::Unreadable);
        // The JPEG decoder scales by n/8 while decoding, at little cost: the
        // largest n whose picture fits.
        int n = 7;
        while (n > 1 && Pixels(DecodedAt(claimed, n)) > kMaxDecodedPixels)
            --n;
        reader.setScaledSize(ScaledRequest(claimed, n));
        reduced = true;
    }
    if (!reduced && isJpeg && shownIn.isValid() && claimed.isValid() &&
        FitSize(claimed, shownIn) != claimed && file.size() <= kMaxKeptJpegBytes) {
        // Shown smaller than it is: decoded at the size it is shown, and the
        // whole picture from the same bytes when it is needed.
        if (!file.seek(0))
            return Failed(PictureRead::Unreadable);
        const QByteArray bytes = file.readAll();
        QImage shown = DecodeJpegBytes(bytes, FitSize(claimed, shownIn));
        if (shown.isNull())
            return Failed(PictureRead::Unreadable);
        PictureRead read;
        read.status = PictureRead::Read;
        read.image = std::move(shown);
        read.whole = [bytes] { return DecodeJpegBytes(bytes, QSize()); };
        return read;
    }
    QImage image = reader.read();
    if (image.isNull())
        return Failed(PictureRead::Unreadable);
    PictureRead read;
    read.status = PictureRead::Read;
    read.image = std::move(image);
    read.reduced = reduced;
    return read;
}

} // namespace

PictureRead ReadPictureFile(const QString& path, const QSize& shownIn)
{
    QFile file;
    const OpenOutcome opened = OpenRegularFile(file, path);
    return readPicture(file, opened, shownIn);
}

PictureRead ReadCoverFile(const QString& programFolder, const QString& position,
                          const QSize& shownIn)
{
    QFile file;
    const OpenOutcome opened = OpenProgramFile(file, programFolder, CoverPhotoName(position));
    return readPicture(file, opened, shownIn);
}

std::optional<QImage> ReadPicture(const QString& path)
{
    PictureRead read = ReadPictureFile(path);
    if (read.status != PictureRead::Read)
        return std::nullopt;
    return std::move(read.image);
}

bool EncodeJpeg(const QImage& picture, QIODevice& device)
{
    QImageWriter writer(&device, "jpg");
    return writer.write(picture);
}

bool WriteJpeg(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return false;
    return WriteWholeFile(path, [&](QFileDevice& file) { return EncodeJpeg(picture, file); });
}

void LoadCoverPhoto(Card& card, const QString& programFolder)
{
    if (MakeProgramFolder(programFolder, QLatin1String(kCoverFolderName)) != FileFailure::None) {
        card.setCover(PlaceholderCover());
        return;
    }
    const PictureRead read =
        ReadCoverFile(programFolder, QString::number(card.position()), kCoverFrame);
    if (read.status == PictureRead::Missing)
        card.setCover(PlaceholderCover());
    else if (read.status == PictureRead::Read && read.whole)
        card.setCoverShownSmaller(read.image, read.whole);
    else if (read.status == PictureRead::Read && !read.reduced)
        card.setCover(read.image);
    else
        // The file holds more than is shown (or something that cannot be
        // shown): saving the card must not put the shown picture over it.
        card.setCoverOfFile(read.status == PictureRead::Read ? read.image : PlaceholderCover());
}

FileFailure SaveCoverPhoto(const Card& card, const QString& programFolder)
{
    if (card.keepsCoverFile())
        return FileFailure::None;
    const QByteArray jpeg = card.coverJpeg();
    const QImage& picture = card.cover();
    if (jpeg.isEmpty() && picture.isNull())
        return FileFailure::Failed;
    return WriteProgramFile(
        programFolder, CoverPhotoName(QString::number(card.position())), [&](QFileDevice& file) {
            return jpeg.isEmpty() ? EncodeJpeg(picture, file) : file.write(jpeg) == jpeg.size();
        });
}

void LoadPictureFile(Card& card, const QString& path)
{
    const PictureRead read = ReadPictureFile(path);
    if (read.status != PictureRead::Read) {
        card.setCover(PlaceholderCover());
        return;
    }
    QByteArray fullJpeg;
    if (read.reduced) {
        // Shown reduced, saved whole: the cover file gets the photo's own bytes.
        QFile file;
        if (OpenRegularFile(file, path) == OpenOutcome::Opened)
            fullJpeg = file.readAll();
    }
    card.setCover(read.image, fullJpeg);
}

QString WithJpegExtension(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QStringLiteral(".jpg");
}

} // namespace scaffaro
