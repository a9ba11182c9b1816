#pragma once

#include "archive/book_archive.h"

#include <QImage>
#include <QString>

#include <optional>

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
        Failed     // the archive could not be opened or read, or the counter is no number
    };
    Kind kind;
    QString counter;
    // Why it Failed, when the archive was the reason.
    ArchiveFailure failure = ArchiveFailure::ReadWrite;
};

// One step over the archive at `archivePath`: opened (created empty when
// missing), counted, the next record read, closed again on every path.
SlideshowStep AdvanceSlideshow(const QString& archivePath, const QString& counter);

// The cover file of the record named by the counter, read afresh; the cover
// folder is made when missing. Nothing when the folder cannot be made or the
// file is missing or no picture.
std::optional<QImage> ReadSlideshowCover(const QString& programFolder, const QString& counter);

// The built-in 689 × 529 picture shown while the slideshow starts and in place
// of a cover that cannot be shown.
const QImage& SlideshowStartPicture();

} // namespace scaffaro
