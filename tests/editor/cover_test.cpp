#include "editor_fixture.h"

#include "media/zoom_window.h"
#include "support/picture_fixtures.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QTemporaryDir>

#include <cstdlib>
#include <sys/stat.h>

using namespace scaffaro;
using scaffaro::test::EditorFixture;

namespace {

const QString kPhotoNotSaved =
    QStringLiteral("Attenzione: non è stato possibile salvare la foto nel file indicato.");

QImage filled(QSize size, QColor colour)
{
    QImage image(size, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

// A valid small JPEG whose frame header claims `width` × `height` pixels.
QByteArray jpegClaiming(int width, int height)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    filled({16, 16}, Qt::gray).save(&buffer, "JPG");
    const qsizetype frame = bytes.indexOf(QByteArray("\xFF\xC0", 2));
    if (frame < 0)
        return {};
    bytes[frame + 5] = char(height >> 8);
    bytes[frame + 6] = char(height & 0xFF);
    bytes[frame + 7] = char(width >> 8);
    bytes[frame + 8] = char(width & 0xFF);
    return bytes;
}

void writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(bytes);
}

} // namespace

TEST_F(EditorFixture, LoadedPictureIsFittedIntoTheFrame)
{
    struct Fit {
        QSize picture;
        QRect shown;
    } fits[] = {
        {{200, 300}, {53, 54, 200, 300}},  // smaller: own size, centred
        {{614, 818}, {0, 0, 307, 409}},    // twice the frame: halved
        {{1000, 409}, {0, 141, 307, 126}}, // wide: shrunk by width, centred
        {{307, 409}, {0, 0, 307, 409}},
    };
    for (const Fit& f : fits) {
        const QString path = services.path(
            QStringLiteral("foto_%1x%2.jpg").arg(f.picture.width()).arg(f.picture.height()));
        writePicture(path, f.picture, Qt::darkCyan);
        services.fileNames = {path};
        click("btnCaricaFoto");
        EXPECT_EQ(card.cover().size(), f.picture);
        EXPECT_EQ(child<PictureWidget>("imgFoto")->pictureRect(), f.shown) << path.toStdString();
    }
    const FileDialogOptions& asked = services.fileDialogs.last();
    EXPECT_EQ(asked.title, "Selezionare un file di immagine in formato Jpeg o Bitmap.");
    EXPECT_EQ(asked.filters,
              QStringList({"Immagine JPEG (*.jpg *.jpeg)", "Immagine Bitmap (*.bmp)"}));
    // Nothing reaches the disk until the card is saved.
    EXPECT_FALSE(QFile::exists(services.path("Copertine_Libri")));
}

TEST_F(EditorFixture, UnreadablePicturesShowThePlaceholder)
{
    const QString bitmap = services.path("foto.bmp");
    writePicture(bitmap, {12, 10}, Qt::magenta);
    const QString text = services.path("appunti.jpg");
    writeBytes(text, "Questo non è un JPEG.\n");
    const QString huge = services.path("enorme.jpg");
    const QByteArray claim = jpegClaiming(60000, 60000);
    ASSERT_FALSE(claim.isEmpty());
    writeBytes(huge, claim);
    const QString cut = services.path("troncato.jpg");
    writeBytes(cut, jpegClaiming(16, 16).left(40));

    for (const QString& bad : {text, huge, cut, services.path("inesistente.jpg")}) {
        services.fileNames = {bitmap};
        click("btnCaricaFoto");
        ASSERT_EQ(card.cover().size(), QSize(12, 10));
        services.fileNames = {bad};
        click("btnCaricaFoto");
        EXPECT_EQ(shownCover(), PlaceholderCover()) << bad.toStdString();
    }
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_F(EditorFixture, CoverFileKeepsTheFullSizeOfTheLoadedPhoto)
{
    const QString photo = services.path("scatto.jpg");
    writePicture(photo, {4000, 3000}, Qt::darkYellow);
    services.fileNames = {photo};
    click("btnCaricaFoto");
    type("txtTitolo", "Atlante");
    type("txtAutore", "Anonimo");
    click("cmdSalva");

    QImageReader cover(coverPath(1));
    EXPECT_EQ(cover.format(), "jpeg");
    EXPECT_EQ(cover.size(), QSize(4000, 3000));
}

TEST_F(EditorFixture, CancelledDialogsChangeNothing)
{
    const QImage picture = filled({90, 120}, Qt::darkRed);
    card.setCover(picture);
    const QStringList before =
        QDir(services.path("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);

    services.fileNames = {""};
    click("btnCaricaFoto");
    services.fileNames = {""};
    click("btnSalvaFoto");

    EXPECT_EQ(shownCover(), picture);
    EXPECT_EQ(QDir(services.path("")).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), before);
    EXPECT_TRUE(services.messages.isEmpty());
    ASSERT_EQ(services.fileDialogs.size(), 2);
    const FileDialogOptions& save = services.fileDialogs[1];
    EXPECT_EQ(save.title, "Selezionare la cartella in cui si desidera salvare il file Jpeg.");
    EXPECT_EQ(save.filters, QStringList({"File Jpeg (*.jpg)"}));
    EXPECT_EQ(save.proposedName, "Foto.jpg");
}

TEST_F(EditorFixture, SaveToDiskWritesTheShownPictureAsJpeg)
{
    card.setCover(filled({90, 120}, Qt::darkRed));
    struct Case {
        const char* typed;
        const char* written;
    } cases[] = {
        {"copia", "copia.jpg"}, {"Foto.jpg", "Foto.jpg"}, {"vecchia.jpeg", "vecchia.jpeg"}};
    for (const Case& c : cases) {
        services.fileNames = {services.path(c.typed)};
        click("btnSalvaFoto");
        QImageReader written(services.path(c.written));
        EXPECT_EQ(written.format(), "jpeg") << c.written;
        EXPECT_EQ(written.size(), QSize(90, 120)) << c.written;
    }
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_FALSE(QFile::exists(services.path("Copertine_Libri")));
}

TEST_F(EditorFixture, FailedSaveToDiskKeepsThePictureAndSaysSo)
{
    const QImage picture = filled({90, 120}, Qt::darkRed);
    card.setCover(picture);
    services.fileNames = {services.path("cartella_mancante/Foto.jpg")};
    click("btnSalvaFoto");

    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(services.messages[0].text, kPhotoNotSaved);
    EXPECT_EQ(shownCover(), picture);
}

TEST(CoverStore, FailedWriteLeavesAnExistingFileWhole)
{
    test::RecordingServices services;
    const QString folder = services.path("sola_lettura");
    const QString path = folder + "/Foto.jpg";
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(filled({50, 50}, Qt::blue).save(path));
    QFile original(path);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    // The file itself may be written, its folder may not: a plain rewrite
    // would truncate it, a write through a temporary file cannot start.
    ::chmod(QFile::encodeName(services.path("")).constData(), 0755);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    ::chmod(QFile::encodeName(folder).constData(), 0555);

    const int code = test::RunUnprivileged([&] {
        if (!QFile(path).open(QIODevice::ReadWrite))
            return 2;
        return WriteJpeg(filled({300, 300}, Qt::green), path) ? 1 : 0;
    });
    ::chmod(QFile::encodeName(folder).constData(), 0755);

    EXPECT_EQ(code, 0);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    EXPECT_EQ(original.readAll(), bytes);
}

TEST_F(EditorFixture, FailedCoverWriteDuringSaveKeepsThePictureAndWarns)
{
    // A folder where the cover file should go makes its write fail: it is
    // no cover file, and the archive's message says so.
    ASSERT_TRUE(QDir().mkpath(coverPath(1)));
    const QImage picture = filled({90, 120}, Qt::darkRed);
    card.setCover(picture);
    type("txtTitolo", "Il deserto dei Tartari");
    type("txtAutore", "Dino Buzzati");
    click("cmdSalva");

    ASSERT_EQ(messageKinds(), QList({MessageKind::Information, MessageKind::Error}));
    EXPECT_EQ(services.messages[0].text, "La scheda corrente è stata inserita in archivio.");
    EXPECT_EQ(services.messages[1].text, ArchiveFailureMessage(ArchiveFailure::Unusable));
    // The record is saved all the same, and the picture is still there for the next save.
    EXPECT_EQ(shownPosition(), "1");
    EXPECT_EQ(storedRecord(1).field(Titolo), "Il deserto dei Tartari");
    EXPECT_EQ(shownCover(), picture);

    ASSERT_TRUE(QDir(coverPath(1)).removeRecursively());
    services.messages.clear();
    click("cmdSalva");
    EXPECT_EQ(messageKinds(), QList({MessageKind::Information}));
    EXPECT_EQ(pictureSize(coverPath(1)), QSize(90, 120));
}

TEST_F(EditorFixture, DeletedPhotoReachesTheFileOnlyWhenSaved)
{
    writeArchive(2);
    writePicture(coverPath(1), {50, 70}, Qt::blue);
    click("cmdPrimo");
    ASSERT_EQ(shownCover().size(), QSize(50, 70));

    click("btnCancFoto");
    EXPECT_EQ(shownCover(), PlaceholderCover());
    click("cmdAvanti");
    click("cmdIndietro");
    EXPECT_EQ(shownCover().size(), QSize(50, 70));

    click("btnCancFoto");
    click("cmdSalva");
    EXPECT_EQ(pictureSize(coverPath(1)), QSize(307, 409));
    // Every save writes the cover again.
    QFile::remove(coverPath(1));
    click("cmdSalva");
    EXPECT_EQ(pictureSize(coverPath(1)), QSize(307, 409));
}

TEST_F(EditorFixture, ZoomShowsACopyOfTheCoverInTheScreenLessMargins)
{
    struct Case {
        QSize screen;
        QSize picture;
        QSize area;
        QSize shown;
    } cases[] = {
        {{1920, 1080}, {100, 80}, {1860, 990}, {100, 80}},
        {{1920, 1080}, {4000, 3000}, {1860, 990}, {1320, 990}},
        {{1280, 1024}, {307, 409}, {1220, 934}, {307, 409}},
    };
    for (const Case& c : cases) {
        services.screen = c.screen;
        card.setCover(filled(c.picture, Qt::darkBlue));
        QPointer<QDialog> zoom;
        services.onModal = [&](QDialog& window) {
            zoom = &window;
            EXPECT_EQ(window.windowTitle(), " Fai clic sulla foto per chiudere questa finestra");
            // Maximized, with the picture area in the middle of it.
            EXPECT_TRUE(window.isMaximized());
            auto* panel = window.findChild<QWidget*>("panContainer");
            auto* picture = window.findChild<PictureWidget*>("imgFoto");
            ASSERT_TRUE(panel && picture);
            EXPECT_EQ(panel->size(), c.area);
            EXPECT_EQ(picture->size(), c.area);
            EXPECT_EQ(picture->image(), card.cover());
            EXPECT_EQ(picture->pictureRect().size(), c.shown);
            QTest::mouseClick(picture, Qt::LeftButton);
            EXPECT_FALSE(window.isVisible());
        };
        click("btnZoomFoto");
        EXPECT_TRUE(zoom.isNull());
    }

    // A click on the panel closes it too.
    bool closedByPanel = false;
    services.onModal = [&](QDialog& window) {
        QTest::mouseClick(window.findChild<QWidget*>("panContainer"), Qt::LeftButton);
        closedByPanel = !window.isVisible();
    };
    click("btnZoomFoto");
    EXPECT_TRUE(closedByPanel);
}

// A 12000 × 9000 camera photo (108 megapixels) is a cover like any other:
// shown at its own size, and written back at that size by the next save.
TEST_F(EditorFixture, ALargeCameraPhotoIsShownAndSavedAtItsFullSize)
{
    writeArchive(1);
    ASSERT_TRUE(QDir().mkpath(services.path("Copertine_Libri")));
    ASSERT_TRUE(test::WriteBytes(coverPath(1), test::JpegOf(filled({12000, 9000}, Qt::darkCyan))));

    click("cmdPrimo");
    // Shown decoded at the size of the frame; the card holds the whole photo.
    ASSERT_EQ(shownCover().size(), FitSize({12000, 9000}, kCoverFrame));
    ASSERT_EQ(editor.card().cover().size(), QSize(12000, 9000));
    click("cmdSalva");
    ASSERT_EQ(messageKinds(), QList({MessageKind::Information}));
    QImageReader saved(coverPath(1));
    EXPECT_EQ(saved.size(), QSize(12000, 9000));
    saved.setScaledSize({120, 90});
    // The photo itself, give or take what JPEG does to a colour.
    const QColor middle = saved.read().pixelColor(60, 45);
    const QColor photo(Qt::darkCyan);
    EXPECT_LE(std::abs(middle.red() - photo.red()) + std::abs(middle.green() - photo.green()) +
                  std::abs(middle.blue() - photo.blue()),
              12)
        << middle.name().toStdString();
}

// A cover file that exists but cannot be shown is the user's, not the
// program's: saving the card leaves it as it is. Only a new photo or the
// delete command on that card lets the save replace it.
TEST_F(EditorFixture, ACoverFileThatCannotBeShownIsKeptUntilTheUserReplacesIt)
{
    const QString newPhoto = services.path("nuova.jpg");
    writePicture(newPhoto, {64, 48}, Qt::darkGreen);
    const struct {
        const char* name;
        QByteArray bytes;
        const char* replaceBy; // the command that lets the save replace it
    } cases[] = {
        {"damaged", QByteArray("Questo non \xC3\xA8 un JPEG.\n"), "btnCancFoto"},
        {"claims 60000 x 60000", jpegClaiming(60000, 60000), "btnCaricaFoto"},
        {"cut short", jpegClaiming(16, 16).left(40), "btnCancFoto"},
    };
    writeArchive(2);
    ASSERT_TRUE(QDir().mkpath(services.path("Copertine_Libri")));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(test::WriteBytes(coverPath(1), c.bytes));
        click("cmdPrimo");
        ASSERT_EQ(shownPosition(), "1");
        EXPECT_EQ(shownCover(), PlaceholderCover());
        click("cmdSalva");
        EXPECT_EQ(services.lastMessage(),
                  "Le modifiche apportate alla scheda corrente sono state salvate in archivio.");
        // Another card and back: still the user's file.
        click("cmdAvanti");
        click("cmdIndietro");
        click("cmdSalva");
        {
            QFile cover(coverPath(1));
            ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
            EXPECT_EQ(cover.readAll(), c.bytes);
        }

        services.fileNames = {newPhoto};
        click(c.replaceBy);
        click("cmdSalva");
        EXPECT_EQ(pictureSize(coverPath(1)),
                  QByteArray(c.replaceBy) == "btnCaricaFoto" ? QSize(64, 48) : QSize(307, 409));
    }
}

// A photo larger than memory allows is shown reduced, never saved reduced:
// its own cover file stays as it is, and a photo loaded from a file reaches
// the cover file at its full size.
TEST_F(EditorFixture, APhotoBeyondMemoryIsShownReducedAndSavedWhole)
{
    QImage huge(16000, 12000, QImage::Format_Grayscale8); // 192 megapixels
    huge.fill(90);
    const QByteArray jpeg = test::JpegOf(huge);
    huge = QImage();
    ASSERT_FALSE(jpeg.isEmpty());
    writeArchive(1);
    ASSERT_TRUE(QDir().mkpath(services.path("Copertine_Libri")));
    ASSERT_TRUE(test::WriteBytes(coverPath(1), jpeg));

    click("cmdPrimo");
    const QSize shown = shownCover().size();
    EXPECT_LT(qint64(shown.width()) * shown.height(), 16000LL * 12000);
    EXPECT_GE(shown.width(), 8000);
    EXPECT_EQ(shown.width() * 3, shown.height() * 4);
    click("cmdSalva");
    {
        QFile cover(coverPath(1));
        ASSERT_TRUE(cover.open(QIODevice::ReadOnly));
        EXPECT_TRUE(cover.readAll() == jpeg);
    }

    // The same photo chosen with "Carica foto" for a new card.
    const QString chosen = services.path("panorama.jpg");
    ASSERT_TRUE(test::WriteBytes(chosen, jpeg));
    click("cmdNuovo");
    services.fileNames = {chosen};
    click("btnCaricaFoto");
    EXPECT_EQ(shownCover().size(), shown);
    type("txtTitolo", "Panorama");
    type("txtAutore", "Anonimo");
    click("cmdSalva");
    ASSERT_EQ(shownPosition(), "2");
    EXPECT_EQ(QImageReader(coverPath(2)).size(), QSize(16000, 12000));
}

// A large photograph is shown decoded at the size of the frame, and the
// whole one is there, pixel for pixel, for the cover file, the zoom, the
// print and the saving to disk: the cover file written is the same as from
// a whole decoding at load.
TEST(CoverStore, LargePhotoIsShownSmallAndSavedWhole)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    ASSERT_TRUE(QDir().mkpath(CoverFolder(folder)));
    QImage photo(1200, 900, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y)
        for (int x = 0; x < photo.width(); ++x)
            photo.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
    const QString source = CoverPhotoPath(folder, QStringLiteral("3"));
    ASSERT_TRUE(photo.save(source, "JPG", 85));
    const std::optional<QImage> whole = ReadPicture(source);
    ASSERT_TRUE(whole);

    Card card;
    card.setPosition(3);
    LoadCoverPhoto(card, folder);
    EXPECT_EQ(card.shownCover().size(), QSize(307, 230));
    EXPECT_EQ(card.cover(), *whole);
    EXPECT_EQ(card.shownCover().size(), QSize(307, 230));

    // Saved as another card: the same bytes as writing the whole picture.
    card.setPosition(4);
    ASSERT_EQ(SaveCoverPhoto(card, folder), FileFailure::None);
    const QString expected = dir.filePath(QStringLiteral("atteso.jpg"));
    ASSERT_TRUE(WriteJpeg(*whole, expected));
    const auto bytesOf = [](const QString& path) {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    EXPECT_EQ(bytesOf(CoverPhotoPath(folder, QStringLiteral("4"))), bytesOf(expected));

    // The whole picture comes from the bytes read at load, not from the file
    // as it is later.
    Card later;
    later.setPosition(3);
    LoadCoverPhoto(later, folder);
    ASSERT_TRUE(QFile::remove(source));
    EXPECT_EQ(later.cover(), *whole);
}

TEST_F(EditorFixture, LargePhotoFillsTheFrameAsTheWholeOneWould)
{
    writePicture(coverPath(1), QSize(2000, 1000), Qt::darkGreen);
    editor.card().setPosition(1);
    LoadCoverPhoto(editor.card(), services.programFolder());
    EXPECT_EQ(child<PictureWidget>(QStringLiteral("imgFoto"))->pictureRect(),
              FitRect(QSize(2000, 1000), QSize(307, 409)));
    EXPECT_EQ(editor.card().cover().size(), QSize(2000, 1000));
}
