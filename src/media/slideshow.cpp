/*
 * Drives the slideshow in three separate pieces: the set of record positions that have a cover
 * file, taken from the cover folder's file names; one step that opens the archive, picks the next
 * covered position after the counter and closes it; and the reading of that position's cover. The
 * step takes the covered set as an argument, so the caller lists the folder before each step. The
 * start picture is built once and returned by reference.
 */
#include "media/slideshow.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "common/artwork.h"
#include "media/cover_store.h"

#include <QDir>
#include <QRegularExpression>

namespace scaffaro {

std::set<int> CoveredPositions(const QString& programFolder)
{
    std::set<int> covered;
    const QDir folder(CoverFolder(programFolder));
    // Only positive numbers of one to nine digits with no leading zero match, so "Foto_0.jpg" and
    // "Foto_07.jpg" are skipped and toInt cannot overflow (999999999 is below 2^31).
    static const QRegularExpression name(QStringLiteral("^Foto_([1-9][0-9]{0,8})\\.jpg$"));
    // The wildcard only narrows the listing; the expression above decides, since the wildcard also
    // admits names such as "Foto_x.jpg".
    for (const QString& file : folder.entryList({QStringLiteral("Foto_*.jpg")}, QDir::Files)) {
        const QRegularExpressionMatch match = name.match(file);
        if (match.hasMatch())
            covered.insert(match.captured(1).toInt());
    }
    return covered;
}

SlideshowStep AdvanceSlideshow(const QString& archivePath, const QString& counter,
                               const std::set<int>& covered)
{
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        // A blank counter counts as "0"; a non-blank one is parsed trimmed but returned as given.
        const QString current = TrimText(counter).isEmpty() ? QStringLiteral("0") : counter;
        bool isNumber = false;
        const int c = TrimText(current).toInt(&isNumber);
        if (!isNumber || c < 0)
            return {SlideshowStep::Kind::Failed, current};
        const int n = archive.RecordCount();
        if (n == 0) {
            archive.CloseArchive();
            return {SlideshowStep::Kind::Empty, QString()};
        }
        // The smallest covered position strictly above c. With covered {2, 5, 9} and 7 records: c
        // = 2 gives 5; c = 5 finds 9, which is past the end, so the step wraps to "0" and the next
        // one shows 2.
        const auto next = covered.upper_bound(c);
        if (c < n && next != covered.end() && *next <= n) {
            // Only the read is wanted: a record that cannot be read stops the step.
            archive.ReadRecord(*next);
            archive.CloseArchive();
            return {SlideshowStep::Kind::ShowCover, QString::number(*next)};
        }
        archive.CloseArchive();
        // n is at least 1 here, so this is c == 0: no covered position lies in 1..n.
        if (c < n && c == 0)
            return {SlideshowStep::Kind::NoCovers, QString()};
        if (c <= n)
            return {SlideshowStep::Kind::Wrap, QStringLiteral("0")};
        // The counter lies past the last record: it is kept as it is.
        return {SlideshowStep::Kind::Unchanged, current};
    } catch (const ArchiveError& e) {
        return {SlideshowStep::Kind::Failed, counter, e.kind()};
    }
}

std::optional<QImage> ReadSlideshowCover(const QString& programFolder, const QString& counter)
{
    // The cover folder is made, or found, before any read.
    if (MakeProgramFolder(programFolder, QLatin1String(kCoverFolderName)) != FileFailure::None)
        return std::nullopt;
    PictureRead read = ReadCoverFile(programFolder, counter);
    if (read.status != PictureRead::Read)
        return std::nullopt;
    return std::move(read.image);
}

const QImage& SlideshowStartPicture()
{
    static const QImage picture =
        BuiltInPicture(QStringLiteral(":/media/slideshow_start.svg"), QSize(689, 529));
    return picture;
}

} // namespace scaffaro
