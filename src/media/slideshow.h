#pragma once

#include "archive/book_archive.h"

#include <QImage>
#include <QString>

#include <optional>
#include <set>

namespace scaffaro {

// What one step of the slideshow found and what the counter becomes. The
// counter is the RecordPosition of the cover shown last, "0" after a wrap,
// empty at the start (which counts as "0").
struct SlideshowStep {
    enum class Kind {
        ShowCover, // counter moved to the next record: show its cover
        Wrap,      // the last record was shown: counter "0", the picture stays
        Unchanged, // the counter lies past the end of a shrunken archive
        Empty,     // the archive holds no card: the slideshow ends
        NoCovers,  // no card of the archive has a cover file: the slideshow ends
        Failed     // the archive could not be opened or read, or the counter is no number
    };
    Kind kind;
    QString counter;
    // Why it Failed, when the archive was the reason.
    ArchiveFailure failure = ArchiveFailure::ReadWrite;
};

// The RecordPositions whose cover file is in the cover folder, by the
// folder's names alone (a file that is no picture is still listed).
std::set<int> CoveredPositions(const QString& programFolder);

// One step over the archive at `archivePath`: opened (created empty when
// missing), counted, the next record with a cover (one of `covered`) read,
// closed again on every path. Cards without a cover are passed over, so a
// catalogue just imported does not show the start picture for every card.
SlideshowStep AdvanceSlideshow(const QString& archivePath, const QString& counter,
                               const std::set<int>& covered);

// The cover file of the record named by the counter, read afresh; the cover
// folder is made when missing. Nothing when the folder cannot be made or the
// file is missing or no picture.
std::optional<QImage> ReadSlideshowCover(const QString& programFolder, const QString& counter);

// The built-in 689 × 529 picture shown while the slideshow starts and in place
// of a cover that cannot be shown.
const QImage& SlideshowStartPicture();

} // namespace scaffaro
