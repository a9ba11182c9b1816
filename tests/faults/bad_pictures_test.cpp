// Files that are not pictures, or claim more than memory holds, given as a
// card's cover or a slideshow cover: the placeholder (or the slideshow's
// start picture), no crash, and memory that stays bounded.
#include "card/card.h"
#include "media/cover_store.h"
#include "media/slideshow.h"
#include "support/picture_fixtures.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <sys/resource.h>

using namespace scaffaro;

namespace {

long peakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

TEST(BadPictures, ShowThePlaceholderOrTheStartPictureWithBoundedMemory)
{
    const char* files[] = {"text.jpg", "truncated.jpg", "huge_header.jpg", "empty.jpg"};
    for (const char* name : files) {
        SCOPED_TRACE(name);
        test::RecordingServices services;
        const QString folder = services.programFolder();
        ASSERT_TRUE(QDir().mkpath(CoverFolder(folder)));
        const QString cover = CoverPhotoPath(folder, QStringLiteral("1"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_TEST_DATA "/bad_pictures/") + name, cover));

        const long before = peakKilobytes();
        EXPECT_FALSE(ReadPicture(cover).has_value());

        Card card;
        card.setPosition(1);
        card.setCover(QImage(10, 10, QImage::Format_RGB32));
        LoadCoverPhoto(card, folder);
        EXPECT_EQ(card.cover(), PlaceholderCover());

        LoadPictureFile(card, cover);
        EXPECT_EQ(card.cover(), PlaceholderCover());

        EXPECT_FALSE(ReadSlideshowCover(folder, QStringLiteral("1")).has_value());
        // A 60000 × 60000 header would ask for 14 GB if it were believed.
        EXPECT_LT(peakKilobytes() - before, 100 * 1024);
    }
}

// A progressive JPEG is decoded scan by scan over the whole picture, so a
// few bytes per scan can keep the decoder busy for minutes. Files whose
// scans go far beyond what a photo of their size needs are refused before
// decoding; a photo's own progression is shown. Each case runs in a child
// that is ended if it takes more than a minute.
TEST(BadPictures, AProgressiveJpegOfEndlessScansIsRefusedBeforeDecoding)
{
    const struct {
        const char* name;
        QSize size;
        int repeats; // extra copies of the last refinement scan
        bool shown;
    } cases[] = {
        {"the encoder's own scans", {1600, 1200}, 0, true},
        {"a few scans more", {1600, 1200}, 4, true},
        {"thousands of scans", {1024, 1024}, 2000, false},
        {"fewer scans, each over a large picture", {4000, 3000}, 40, false},
        {"20000 scans over 8000 x 8000", {8000, 8000}, 20000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordingServices services;
        const QString folder = services.programFolder();
        ASSERT_TRUE(QDir().mkpath(CoverFolder(folder)));
        const QString cover = CoverPhotoPath(folder, QStringLiteral("1"));
        ASSERT_TRUE(test::WriteBytes(cover, test::RepeatedScanJpeg(c.size, c.repeats)));

        const int code = test::RunWithTimeLimit(60, [&] {
            const std::optional<QImage> picture = ReadPicture(cover);
            if (picture.has_value() != c.shown)
                return 1;
            if (picture && picture->size() != c.size)
                return 2;
            Card card;
            card.setPosition(1);
            LoadCoverPhoto(card, folder);
            if ((card.cover() == PlaceholderCover()) == c.shown)
                return 3;
            return 0;
        });
        EXPECT_EQ(code, 0);
    }
}
