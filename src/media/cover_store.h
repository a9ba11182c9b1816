#pragma once

#include "common/picture_fit.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

namespace scaffaro {

class Card;

// Pictures above this many pixels count as unreadable (a 60000 × 60000 header
// would ask for 14 GB); 100 megapixels is more than any camera photo.
inline constexpr qint64 kMaxPicturePixels = 100'000'000;

// Program folder + "Copertine_Libri".
QString CoverFolder(const QString& programFolder);
// The cover file of the record whose RecordPosition is `position` (trimmed):
// Copertine_Libri/Foto_<n>.jpg in the Program folder.
QString CoverPhotoPath(const QString& programFolder, const QString& position);

// Decodes a picture file (JPEG, BMP, PNG or GIF) at its own pixel size. A missing
// file, a file that is not a picture, a damaged one or one too large for
// memory all give nothing.
std::optional<QImage> ReadPicture(const QString& path);
// Writes the picture as a JPEG through a temporary file, so an existing file
// is replaced only by a complete new one.
bool WriteJpeg(const QImage& picture, const QString& path);

// The box the editor shows a cover in, by the fitting rule.
inline constexpr QSize kCoverFrame{307, 409};

// A picture file as the editor shows it: a JPEG larger than `frame` is
// decoded at the size it is shown (the decoder scales while it decodes),
// and the whole picture is decoded from the file's bytes, read once, when it
// is asked for. Other pictures are decoded whole at once. The same files as
// ReadPicture's give nothing.
struct ShownPicture {
    QImage shown;
    std::function<QImage()> whole; // empty when `shown` is the whole picture
};
std::optional<ShownPicture> ReadPictureToShow(const QString& path, const QSize& frame);

// Loads the cover of the card's position into the card; the placeholder when
// the folder cannot be made or the file is missing or unreadable. The card
// gets the cover at the size it is shown; the whole picture waits until the
// cover is saved, zoomed or printed.
void LoadCoverPhoto(Card& card, const QString& programFolder);
// Writes the card's picture as the cover file of its position. On failure
// the file on disk stays as it was and false is returned.
bool SaveCoverPhoto(const Card& card, const QString& programFolder);

// Puts the picture of a file into the card, or the placeholder when the file
// cannot be read as a picture. Nothing is written to disk.
void LoadPictureFile(Card& card, const QString& path);
// The name a saved picture gets: ".jpg" is added to a name without extension.
QString WithJpegExtension(const QString& fileName);

} // namespace scaffaro
