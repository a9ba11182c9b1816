// The marker walk that counts a JPEG's scans before it is decoded.
#include "media/jpeg_layout.h"
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

std::optional<JpegLayout> layoutOf(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return ReadJpegLayout(buffer);
}

QImage grey(QSize size)
{
    QImage image(size, QImage::Format_Grayscale8);
    image.fill(100);
    return image;
}

QImage colour(QSize size)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(Qt::darkMagenta);
    return image;
}

} // namespace

TEST(JpegLayout, CountsFramesBlocksAndScansAsTheDecoderMeetsThem)
{
    // 64 × 48 in colour: luminance in 8 × 6 blocks, each chroma half of it
    // both ways (4 × 3); one interleaved scan, or ten progressive ones.
    const auto baseline = layoutOf(test::JpegOf(colour({64, 48})));
    ASSERT_TRUE(baseline);
    EXPECT_EQ(baseline->width, 64);
    EXPECT_EQ(baseline->height, 48);
    EXPECT_FALSE(baseline->progressive);
    EXPECT_EQ(baseline->blocks, 48 + 12 + 12);
    EXPECT_EQ(baseline->scans, 1);
    EXPECT_EQ(baseline->scanBlocks, 72);

    const auto progressive = layoutOf(test::JpegOf(colour({64, 48}), true));
    ASSERT_TRUE(progressive);
    EXPECT_TRUE(progressive->progressive);
    EXPECT_EQ(progressive->scans, 10);
    // Luminance six times, each chroma four times.
    EXPECT_EQ(progressive->scanBlocks, 6 * 48 + 4 * 12 + 4 * 12);

    // A grey 20 × 9 picture has 3 × 2 blocks (partial blocks count whole).
    const auto repeated = layoutOf(test::RepeatedScanJpeg({20, 9}, 50));
    ASSERT_TRUE(repeated);
    EXPECT_EQ(repeated->blocks, 6);
    EXPECT_EQ(repeated->scans, 6 + 50);
    EXPECT_EQ(repeated->scanBlocks, 6 * 56);
}

TEST(JpegLayout, MarkersInsideSegmentsAndDataAreNotScans)
{
    const QByteArray jpeg = test::JpegOf(grey({16, 16}), true);
    ASSERT_TRUE(jpeg.startsWith("\xFF\xD8"));
    // A comment holding start-of-scan bytes, fill bytes before the next
    // marker, and a stray 0xFF 0x00 between segments.
    const QByteArray comment("\xFF\xFE\x00\x08\xFF\xDA\xFF\xDA\x00\x00", 10);
    const QByteArray crafted =
        jpeg.left(2) + comment + QByteArray("\xFF\x00\xFF\xFF", 4) + jpeg.mid(2);
    const auto plain = layoutOf(jpeg);
    const auto layout = layoutOf(crafted);
    ASSERT_TRUE(plain && layout);
    EXPECT_EQ(layout->scans, plain->scans);
    EXPECT_EQ(layout->scanBlocks, plain->scanBlocks);

    // Scans after the end of the picture are not the decoder's.
    const QByteArray scan = jpeg.mid(jpeg.lastIndexOf("\xFF\xDA"));
    EXPECT_EQ(layoutOf(jpeg + scan + scan)->scans, plain->scans);
}

TEST(JpegLayout, NothingForWhatIsNotAFramedJpeg)
{
    QBuffer png;
    png.open(QIODevice::WriteOnly);
    grey({4, 4}).save(&png, "PNG");
    EXPECT_FALSE(layoutOf(png.data()));
    EXPECT_FALSE(layoutOf(QByteArray()));
    EXPECT_FALSE(layoutOf(QByteArray("\xFF\xD8\xFF\xD9", 4)));
    // A scan before any frame header.
    EXPECT_FALSE(layoutOf(QByteArray("\xFF\xD8\xFF\xDA\x00\x08\x01\x01\x00\x00\x3F\x00", 12)));
}
