// Files that are not pictures, or claim more than memory holds, given as a
// card's cover or a slideshow cover: the placeholder (or the slideshow's
// start picture), no crash, and memory that stays bounded.
#include "card/card.h"
#include "media/cover_store.h"
#include "media/slideshow.h"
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
        card.setPosition(QStringLiteral("1"));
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
