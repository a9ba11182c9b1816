#include "media/cover_store.h"

#include "archive/short_text.h"
#include "card/card.h"

#include <QBuffer>
#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QImageWriter>
#include <QSaveFile>

#include <algorithm>
#include <cmath>

namespace scaffaro {

QString CoverFolder(const QString& programFolder)
{
    return programFolder + QStringLiteral("Copertine_Libri");
}

QString CoverPhotoPath(const QString& programFolder, const QString& position)
{
    return CoverFolder(programFolder) + QStringLiteral("/Foto_") + TrimText(position) +
           QStringLiteral(".jpg");
}

std::optional<QImage> ReadPicture(const QString& path)
{
    // Bounds the memory one decoded picture may take (100 megapixels at 4 bytes).
    QImageReader::setAllocationLimit(512);
    QImageReader reader(path);
    reader.setDecideFormatFromContent(true);
    // Covers are photographs: the common picture formats only, so a file never
    // reaches the rarer decoders the platform may also have installed.
    static const QByteArray kFormats[] = {"jpeg", "jpg", "bmp", "png", "gif"};
    if (std::find(std::begin(kFormats), std::end(kFormats), reader.format()) == std::end(kFormats))
        return std::nullopt;
    // A header may claim any size: refuse what cannot be held before decoding.
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxPicturePixels)
        return std::nullopt;
    QImage image = reader.read();
    if (image.isNull())
        return std::nullopt;
    return image;
}

namespace {

// Whole JPEG files of up to this size are read into memory to decode later.
constexpr qint64 kMaxKeptFileBytes = 256 * 1024 * 1024;

// ReadPicture's decoding, over a picture file's bytes.
QImage decodeWhole(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader::setAllocationLimit(512);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize claimed = reader.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > kMaxPicturePixels)
        return QImage();
    return reader.read();
}

} // namespace

std::optional<ShownPicture> ReadPictureToShow(const QString& path, const QSize& frame)
{
    // Anything but a plain file of a sensible size goes the way of ReadPicture.
    QFile file(path);
    if (!QFileInfo(path).isFile() || !file.open(QIODevice::ReadOnly) ||
        file.size() > kMaxKeptFileBytes) {
        file.close();
        const std::optional<QImage> whole = ReadPicture(path);
        return whole ? std::optional<ShownPicture>(ShownPicture{*whole, {}}) : std::nullopt;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize whole = reader.size();
    const bool jpeg = reader.format() == "jpeg" || reader.format() == "jpg";
    if (!jpeg || !whole.isValid() || FitSize(whole, frame) == whole) {
        // Shown whole: decoded as ReadPicture decodes it.
        const std::optional<QImage> picture = ReadPicture(path);
        return picture ? std::optional<ShownPicture>(ShownPicture{*picture, {}}) : std::nullopt;
    }
    if (qint64(whole.width()) * whole.height() > kMaxPicturePixels)
        return std::nullopt;
    QImageReader::setAllocationLimit(512);
    reader.setScaledSize(FitSize(whole, frame));
    QImage shown = reader.read();
    if (shown.isNull())
        return std::nullopt;
    return ShownPicture{std::move(shown), [bytes] { return decodeWhole(bytes); }};
}

bool WriteJpeg(const QImage& picture, const QString& path)
{
    if (picture.isNull())
        return false;
    QSaveFile file(path);
    // Unbuffered, so a refused write is seen while writing: Qt 6.4 does not
    // report a failure of the final flush at commit, and a cut file would win.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        return false;
    QImageWriter writer(&file, "jpg");
    if (!writer.write(picture)) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

void LoadCoverPhoto(Card& card, const QString& programFolder)
{
    std::optional<ShownPicture> picture;
    if (QDir().mkpath(CoverFolder(programFolder)))
        picture = ReadPictureToShow(CoverPhotoPath(programFolder, card.position()), kCoverFrame);
    if (!picture)
        card.setCover(PlaceholderCover());
    else if (picture->whole)
        card.setCover(picture->shown, std::move(picture->whole));
    else
        card.setCover(picture->shown);
}

bool SaveCoverPhoto(const Card& card, const QString& programFolder)
{
    if (!QDir().mkpath(CoverFolder(programFolder)))
        return false;
    return WriteJpeg(card.cover(), CoverPhotoPath(programFolder, card.position()));
}

void LoadPictureFile(Card& card, const QString& path)
{
    const std::optional<QImage> picture = ReadPicture(path);
    card.setCover(picture ? *picture : PlaceholderCover());
}

QString WithJpegExtension(const QString& fileName)
{
    if (fileName.isEmpty() || !QFileInfo(fileName).suffix().isEmpty())
        return fileName;
    return fileName + QStringLiteral(".jpg");
}

} // namespace scaffaro
