#pragma once

#include "common/picture_fit.h"
#include "common/program_files.h"

#include <QImage>
#include <QRect>
#include <QSize>
#include <QString>

#include <functional>
#include <optional>

class QIODevice;

namespace scaffaro {

class Card;

// Pictures whose header claims more pixels than this are refused (a 60000 ×
// 60000 header would ask for 14 GB); 16384 × 16384 takes in the 200-megapixel
// photos of today's phones.
inline constexpr qint64 kMaxPicturePixels = 16384LL * 16384;
// At most this many pixels are decoded: 512 MB at 4 bytes a pixel, enough for
// a 108-megapixel photo at its own size. A larger JPEG is decoded at a
// reduced size within it; another larger picture counts as unreadable.
inline constexpr qint64 kMaxDecodedPixels = 128LL * 1024 * 1024;

// Sets the process-wide memory bound of picture decoding to the one above.
// Called once at start-up.
void SetPictureMemoryLimit();

inline constexpr const char* kCoverFolderName = "Copertine_Libri";
// Program folder + "Copertine_Libri".
QString CoverFolder(const QString& programFolder);
// The cover file of the record whose RecordPosition is `position` (trimmed),
// below the Program folder: Copertine_Libri/Foto_<n>.jpg.
QString CoverPhotoName(const QString& position);
// The same with the Program folder before it.
QString CoverPhotoPath(const QString& programFolder, const QString& position);
QString CoverPhotoPath(const QString& programFolder, int position);

// A picture file as it was read.
struct PictureRead {
    enum Status {
        Read,      // `image` holds it
        Missing,   // no file of that name
        Unreadable // something is there but cannot be shown: not a regular
                   // file, not a picture, damaged, or beyond the bounds
    } status = Missing;
    QImage image;
    // Decoded at a reduced size, as the picture is larger than memory allows.
    bool reduced = false;
    // Set when `image` is the picture at the size it is shown (see below):
    // decodes the whole picture from the file's bytes, read once.
    std::function<QImage()> whole;
};
// Decodes a picture file (JPEG, BMP, PNG or GIF) at its own pixel size, or
// a JPEG larger than kMaxDecodedPixels at the largest size within it. Only
// a regular file is opened, so a FIFO or a device never blocks. A JPEG
// whose scans would keep the decoder busy far beyond what a photo of its
// size needs is refused before decoding.
//
// With `shownIn`, a JPEG larger than that box is decoded at the size it is
// shown there by the fitting rule (the decoder scales while it decodes), and
// `whole` decodes the whole picture from the file's bytes when it is needed.
PictureRead ReadPictureFile(const QString& path, const QSize& shownIn = QSize());
// The same for the cover file of `position` in the Program folder, reached
// through no link (a link there is Unreadable).
PictureRead ReadCoverFile(const QString& programFolder, const QString& position,
                          const QSize& shownIn = QSize());

// The box the editor shows a cover in.
inline constexpr QSize kCoverFrame{307, 409};
// The picture of ReadPictureFile, or nothing when it could not be read.
std::optional<QImage> ReadPicture(const QString& path);

// Encodes the picture as a JPEG with the encoder's default settings.
bool EncodeJpeg(const QImage& picture, QIODevice& device);
// Writes the picture as a JPEG file in place of `path`; an existing file is
// replaced only by a complete new one, and a link by a file (WriteWholeFile).
bool WriteJpeg(const QImage& picture, const QString& path);

// Loads the cover of the card's position into the card; the placeholder when
// the folder cannot be made or the file is missing or unreadable. A file
// that exists but cannot be shown whole is kept by the next save
// (Card::setCoverOfFile).
void LoadCoverPhoto(Card& card, const QString& programFolder);
// Writes the card's picture as the cover file of its position
// (WriteProgramFile); a cover file the card keeps is left as it is. On
// failure the file on disk stays as it was and the failure is returned.
FileFailure SaveCoverPhoto(const Card& card, const QString& programFolder);

// Puts the picture of a file into the card, or the placeholder when the file
// cannot be read as a picture. Nothing is written to disk.
void LoadPictureFile(Card& card, const QString& path);
// The name a saved picture gets: ".jpg" is added to a name without extension.
QString WithJpegExtension(const QString& fileName);

} // namespace scaffaro
