/*
 * Checks the artwork pack in three ways. First, a byte block written from resource names and
 * images reads back to the same names, pixels and formats, and any damaged block reads as an empty
 * list. Second, each of the start window's twelve PictureWidgets finds a packed image under its
 * own resource and size, and that image equals a fresh RenderArtwork. Third, a PictureWidget
 * renders its artwork at the size it was created with, unless an image is set on it.
 */
#include "app/desktop_services_ui.h"
#include "app/start_window.h"
#include "common/artwork.h"
#include "common/widgets_ui.h"

#include <QPainter>
#include <QResource>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// Draws a dark blue ring inset by one pixel on an image filled transparent, so each size and
// format gives non-blank pixels to compare.
QImage sample(const QSize& size, QImage::Format format)
{
    QImage image(size, format);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::darkBlue, 3));
    painter.drawEllipse(QRect(QPoint(1, 1), size - QSize(2, 2)));
    return image;
}

} // namespace

TEST(Artwork, PackGivesBackItsPicturesAndRefusesADamagedBlock)
{
    // The pictures cover three formats, a wide and a tall shape, a one-pixel image and an accented
    // resource name. The pack must therefore keep each name's characters and each image's format,
    // not only its pixels.
    const QList<PackedArtwork> pictures = {
        {":/a/uno.svg", sample({31, 7}, QImage::Format_ARGB32_Premultiplied)},
        {":/b/due.svg", sample({5, 40}, QImage::Format_RGB32)},
        {":/c/tr\u00e9.svg", sample({1, 1}, QImage::Format_ARGB32)},
    };
    const QByteArray pack = WriteArtworkPack(pictures);
    const QList<PackedArtwork> read = ReadArtworkPack(pack);
    ASSERT_EQ(read.size(), pictures.size());
    for (qsizetype i = 0; i < read.size(); ++i) {
        EXPECT_EQ(read[i].resource, pictures[i].resource);
        EXPECT_EQ(read[i].image, pictures[i].image) << i;
        EXPECT_EQ(read[i].image.format(), pictures[i].image.format()) << i;
    }

    // Each damaged input must give an empty list rather than a partial one: no bytes at all, a
    // block cut short at the end or at the start, a changed first byte, or a count too large.
    EXPECT_TRUE(ReadArtworkPack(QByteArray()).isEmpty());
    EXPECT_TRUE(ReadArtworkPack(pack.left(pack.size() - 64)).isEmpty()); // the last picture cut off
    EXPECT_TRUE(ReadArtworkPack(pack.left(30)).isEmpty());
    QByteArray magic = pack;
    magic[0] = 'X';
    EXPECT_TRUE(ReadArtworkPack(magic).isEmpty());
    QByteArray count = pack;
    count[8] = char(0xFF); // more pictures than the block holds
    EXPECT_TRUE(ReadArtworkPack(count).isEmpty());
}

// The start window's pictures come drawn from the build: each is there, at
// the size the window shows it, with the pixels drawing it now would give.
TEST(Artwork, StartWindowArtworkIsBuiltInAsItWouldBeDrawn)
{
    // The test requires the pack to be stored without compression, then reads its bytes as they
    // are.
    const QResource resource(QString::fromLatin1(kArtworkPackResource));
    ASSERT_TRUE(resource.isValid());
    EXPECT_EQ(resource.compressionAlgorithm(), QResource::NoCompression);

    DesktopServices services;
    TfrmAvvio start(services);
    const QList<PictureWidget*> pictures = start.findChildren<PictureWidget*>();
    ASSERT_EQ(pictures.size(), 12);
    const QList<PackedArtwork> packed = ReadArtworkPack(resource.uncompressedData());
    ASSERT_EQ(packed.size(), pictures.size());
    for (const PictureWidget* picture : pictures) {
        const QString name = picture->objectName();
        // Resource and size are matched together, so a picture found under the right name but
        // packed at another size fails the lookup.
        const auto it = std::find_if(packed.begin(), packed.end(), [&](const PackedArtwork& p) {
            return p.resource == picture->artwork() && p.image.size() == picture->size();
        });
        ASSERT_NE(it, packed.end()) << name.toStdString();
        const QImage drawn = RenderArtwork(picture->artwork(), picture->size());
        EXPECT_EQ(it->image, drawn) << name.toStdString();
        EXPECT_EQ(picture->image(), drawn) << name.toStdString();
    }
}

TEST(Artwork, PictureDrawsItsArtworkWhenFirstUsedUnlessReplaced)
{
    QWidget parent;
    const QString art = QStringLiteral(":/catalogue/cmd_esci.svg");
    PictureWidget drawn(&parent, "drawn", QRect(0, 0, 40, 50), art);
    EXPECT_EQ(drawn.artwork(), art);
    // Resizing after construction must not change the image: it stays rendered at 40×50, while
    // pictureRect follows the widget to 80×100.
    drawn.resize(80, 100); // drawn at the size it was made with
    EXPECT_EQ(drawn.image(), RenderArtwork(art, QSize(40, 50)));
    EXPECT_EQ(drawn.pictureRect(), QRect(0, 0, 80, 100));

    PictureWidget replaced(&parent, "replaced", QRect(0, 0, 40, 50), art);
    const QImage other = sample({12, 10}, QImage::Format_RGB32);
    replaced.setImage(other);
    EXPECT_EQ(replaced.image(), other);

    // With no artwork given, no image is rendered and pictureRect is empty.
    PictureWidget none(&parent, "none", QRect(0, 0, 40, 50));
    EXPECT_TRUE(none.image().isNull());
    EXPECT_EQ(none.pictureRect(), QRect());
}
