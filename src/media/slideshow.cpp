#include "media/slideshow.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "media/cover_store.h"

#include <QDir>
#include <QImageReader>

namespace scaffaro {

SlideshowStep AdvanceSlideshow(const QString& archivePath, const QString& counter)
{
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        const QString current = TrimText(counter).isEmpty() ? QStringLiteral("0") : counter;
        bool isNumber = false;
        const int c = TrimText(current).toInt(&isNumber);
        if (!isNumber)
            return {SlideshowStep::Kind::Failed, current};
        const int n = archive.RecordCount();
        if (n == 0) {
            archive.CloseArchive();
            return {SlideshowStep::Kind::Empty, QString()};
        }
        if (c < n) {
            // Only the read is wanted: a record that cannot be read stops the step.
            archive.ReadRecord(c + 1);
            archive.CloseArchive();
            return {SlideshowStep::Kind::ShowCover, QString::number(c + 1)};
        }
        archive.CloseArchive();
        if (c == n)
            return {SlideshowStep::Kind::Wrap, QStringLiteral("0")};
        return {SlideshowStep::Kind::Unchanged, current};
    } catch (const ArchiveError&) {
        return {SlideshowStep::Kind::Failed, counter};
    }
}

std::optional<QImage> ReadSlideshowCover(const QString& programFolder, const QString& counter)
{
    if (!QDir().mkpath(CoverFolder(programFolder)))
        return std::nullopt;
    return ReadPicture(CoverPhotoPath(programFolder, counter));
}

const QImage& SlideshowStartPicture()
{
    static const QImage picture = [] {
        const QSize size(689, 529);
        QImageReader reader(QStringLiteral(":/media/slideshow_start.svg"));
        reader.setScaledSize(size);
        QImage image = reader.read().convertToFormat(QImage::Format_RGB32);
        if (image.size() != size) {
            // Compiled in; without the SVG reader keep a plain sheet of the right size.
            image = QImage(size, QImage::Format_RGB32);
            image.fill(QColor(0xE0, 0xE9, 0xF1));
        }
        return image;
    }();
    return picture;
}

} // namespace scaffaro
