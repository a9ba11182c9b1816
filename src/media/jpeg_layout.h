#pragma once

#include <QtGlobal>

#include <optional>

class QIODevice;

namespace scaffaro {

// What a JPEG file will ask of its decoder, read from its markers alone,
// without decoding: the frame's size and components, whether it is
// progressive, and its scans. A progressive picture is decoded scan by scan
// over the whole frame, so a file of a few kilobytes can hold thousands of
// scans and keep the decoder busy for minutes.
struct JpegLayout {
    int width = 0;
    int height = 0;
    bool progressive = false;
    // Start-of-scan markers the decoder would meet before the end of the
    // picture (those inside other segments, such as an embedded thumbnail,
    // are not counted).
    int scans = 0;
    // The frame's 8 × 8 blocks, all components together; a progressive
    // decode keeps 128 bytes of coefficients for each.
    qint64 blocks = 0;
    // Blocks visited by all the scans together: the decoder's work.
    qint64 scanBlocks = 0;
};

// Reads the markers from the device's current position to the end of the
// picture, the way the decoder finds them. Nothing when the bytes do not
// begin a JPEG or no frame header comes before the first scan.
std::optional<JpegLayout> ReadJpegLayout(QIODevice& device);

} // namespace scaffaro
