// Any bytes as a cover file: the marker walk, the load of a record's cover
// and the fitting rule must never crash, nor take unbounded memory or time.
//
// An input starting with a zero byte is not taken as it is but builds a
// progressive JPEG: random bytes rarely make a frame whose scans a decoder
// accepts, so the harness starts from the real scans of small progressive
// pictures and lets the input choose, repeat, retouch and interleave them.
#include "card/card.h"
#include "fuzz_support.h"
#include "media/cover_store.h"
#include "media/jpeg_layout.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QImageReader>
#include <QImageWriter>

#include <algorithm>
#include <cstdint>
#include <vector>

namespace {

// A progressive JPEG cut at its markers: everything before the first table
// or scan of the scan sequence, then each scan with the tables it brings.
struct Skeleton {
    QByteArray head;
    std::vector<QByteArray> scans;
};

Skeleton MakeSkeleton(QSize size, bool gray)
{
    QImage picture(size, gray ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
    for (int y = 0; y < size.height(); ++y) {
        uchar* line = picture.scanLine(y);
        for (int x = 0; x < picture.bytesPerLine(); ++x)
            line[x] = uchar((x * 7 + y * 13) ^ (x * y >> 3));
    }
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, "jpg");
    writer.setProgressiveScanWrite(true);
    writer.write(picture);
    const QByteArray jpeg = buffer.data();

    // Segment starts: every marker but the entropy-coded data's own bytes.
    Skeleton skeleton;
    qsizetype cut = -1;
    qsizetype i = 2;
    while (i + 3 < jpeg.size()) {
        const uchar code = uchar(jpeg[i + 1]);
        if (code == 0xD9)
            break;
        const int length = uchar(jpeg[i + 2]) << 8 | uchar(jpeg[i + 3]);
        if (cut < 0 && (code == 0xC4 || code == 0xDA)) {
            skeleton.head = jpeg.left(i);
            cut = i;
        }
        qsizetype next = i + 2 + length;
        if (code == 0xDA) {
            // Entropy data runs to the next marker that is not 0xFF00 or a restart.
            while (next + 1 < jpeg.size() &&
                   !(uchar(jpeg[next]) == 0xFF && uchar(jpeg[next + 1]) != 0 &&
                     (uchar(jpeg[next + 1]) < 0xD0 || uchar(jpeg[next + 1]) > 0xD7)))
                ++next;
            skeleton.scans.push_back(jpeg.mid(cut, next - cut));
            cut = next;
        }
        i = next;
    }
    return skeleton;
}

const std::vector<Skeleton>& Skeletons()
{
    static const std::vector<Skeleton> all = {
        MakeSkeleton({16, 16}, true),
        MakeSkeleton({40, 24}, false),
        MakeSkeleton({64, 48}, false),
        MakeSkeleton({9, 130}, true),
    };
    return all;
}

// Builds the JPEG the input describes: a skeleton, then scans appended one
// after another by small commands.
QByteArray BuildProgressive(const uint8_t* data, size_t size)
{
    size_t at = 0;
    const auto take = [&]() -> int { return at < size ? data[at++] : -1; };
    const int choice = take();
    if (choice < 0)
        return QByteArray();
    const Skeleton& skeleton = Skeletons()[size_t(choice) % Skeletons().size()];
    QByteArray jpeg = skeleton.head;
    const size_t scanCount = skeleton.scans.size();
    constexpr qsizetype kMaxBytes = 64 * 1024;
    for (int command; (command = take()) >= 0 && jpeg.size() < kMaxBytes;) {
        const int which = take();
        if (which < 0)
            break;
        QByteArray scan = skeleton.scans[size_t(which) % scanCount];
        switch (command % 4) {
        case 0: // the scan as it is
            jpeg += scan;
            break;
        case 1: { // the scan with its spectral selection and approximation retouched
            const qsizetype sos = scan.indexOf("\xFF\xDA");
            if (sos >= 0 && sos + 4 < scan.size()) {
                const int components = uchar(scan[sos + 4]);
                const qsizetype fields = sos + 5 + 2 * components;
                for (int k = 0; k < 3 && fields + k < scan.size(); ++k) {
                    const int value = take();
                    if (value >= 0)
                        scan[fields + k] = char(value);
                }
            }
            jpeg += scan;
            break;
        }
        case 2: { // the scan repeated: up to a thousand times
            const int times = take();
            for (int k = 0; k < 4 * std::max(times, 0) + 1 && jpeg.size() < kMaxBytes; ++k)
                jpeg += scan;
            break;
        }
        case 3: { // raw bytes from the input
            const int length = take();
            for (int k = 0; k < length; ++k) {
                const int byte = take();
                if (byte < 0)
                    break;
                jpeg += char(byte);
            }
            break;
        }
        }
    }
    jpeg += "\xFF\xD9";
    return jpeg;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    using namespace scaffaro;
    static const QString folder = fuzz::ScratchFolder();
    static const bool made = QDir().mkpath(CoverFolder(folder));
    (void)made;
    static const bool limited = (SetPictureMemoryLimit(), true);
    (void)limited;
    const QString path = CoverPhotoPath(folder, QStringLiteral("1"));
    const QByteArray bytes = size > 0 && data[0] == 0
                                 ? BuildProgressive(data + 1, size - 1)
                                 : QByteArray(reinterpret_cast<const char*>(data), qsizetype(size));
    fuzz::WriteFile(path, bytes);

    // The marker walk on its own, on every input.
    {
        QBuffer buffer;
        buffer.setData(bytes);
        buffer.open(QIODevice::ReadOnly);
        (void)ReadJpegLayout(buffer);
    }

    // Pictures up to the program's limits are legitimate and take seconds to
    // decode; the tests cover those sizes. Here, small claimed sizes keep the
    // fuzzer exploring the decoders' parsing instead.
    QImageReader probe(path);
    probe.setDecideFormatFromContent(true);
    const QSize claimed = probe.size();
    if (claimed.isValid() && qint64(claimed.width()) * claimed.height() > 262'144)
        return 0;

    Card card;
    card.setPosition(1);
    LoadCoverPhoto(card, folder);
    (void)FitRect(card.cover().size(), QSize(307, 409));
    return 0;
}
