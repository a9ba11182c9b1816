// The Program folder as someone else may have left it (a catalogue copied
// from a stick, a tarball): a cover, the export or an attachment that is a
// link to a file elsewhere, and a FIFO where a cover or a chosen file should
// be. A write replaces the link and leaves the file elsewhere untouched; a
// read never waits on a FIFO.
#include "archive/book_archive.h"
#include "card/card.h"
#include "catalogue/export_window.h"
#include "editor/card_commands.h"
#include "editor/editor_window.h"
#include "faults/fault_support.h"
#include "media/attachments.h"
#include "media/cover_store.h"
#include "media/slideshow.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace scaffaro;

namespace {

void writeAll(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << path.toStdString();
    file.write(bytes);
}

void writeOneCardArchive(const QString& folder)
{
    BookArchive archive(folder + kArchiveFileName);
    archive.OpenArchive();
    BookRecord record;
    record.setField(Titolo, QStringLiteral("Il nome della rosa"));
    record.setField(Autore, QStringLiteral("Umberto Eco"));
    archive.AppendRecord(record);
    archive.CloseArchive();
}

bool makeFifo(const QString& path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    return ::mkfifo(QFile::encodeName(path).constData(), 0644) == 0;
}

bool isFifo(const QString& path)
{
    struct stat info {};
    return ::lstat(QFile::encodeName(path).constData(), &info) == 0 && S_ISFIFO(info.st_mode);
}

// What writes a whole file into the Program folder, and the name it writes.
struct FolderWrite {
    const char* name;
    QString (*target)(const QString& folder);
    // Writes; true when the program reported success.
    bool (*write)(test::RecordingServices& services);
};

const FolderWrite kWrites[] = {
    {"CoverOnSave",
     [](const QString& folder) { return CoverPhotoPath(folder, QStringLiteral("1")); },
     [](test::RecordingServices& services) {
         writeOneCardArchive(services.programFolder());
         Card card;
         card.setText(Titolo, QStringLiteral("Il nome della rosa"));
         card.setText(Autore, QStringLiteral("Umberto Eco"));
         card.setPosition(1);
         QImage photo(60, 80, QImage::Format_RGB32);
         photo.fill(Qt::darkRed);
         card.setCover(photo);
         const SaveResult saved = SaveCard(card, services.programFolder());
         return saved.outcome == SaveOutcome::Overwritten && saved.coverSaved;
     }},
    {"Export", [](const QString& folder) { return folder + QStringLiteral("Catalogo_Libri.xls"); },
     [](test::RecordingServices& services) {
         writeOneCardArchive(services.programFolder());
         TfrmExpLibri window(services);
         window.show();
         services.answers = {Answer::Yes, Answer::No};
         window.cmdEsportaClick();
         return services.messages.size() == 2 &&
                services.messages[1].kind == MessageKind::Confirmation;
     }},
    {"Attachment",
     [](const QString& folder) { return AttachmentFolder(folder) + QStringLiteral("/libro.pdf"); },
     [](test::RecordingServices& services) {
         const QString chosen = services.path(QStringLiteral("scelto/libro.pdf"));
         writeAll(chosen, "%PDF scelto");
         return CopyIntoAttachments(services.programFolder(), chosen, [] { return true; }) ==
                AttachOutcome::Copied;
     }},
};

} // namespace

TEST(LinksInTheProgramFolder, AWriteReplacesTheLinkAndLeavesTheFileElsewhereUntouched)
{
    for (const FolderWrite& w : kWrites) {
        for (const bool dangling : {false, true}) {
            SCOPED_TRACE(std::string(w.name) + (dangling ? " dangling" : " to a file"));
            test::RecordingServices services;
            const QString folder = services.programFolder();
            // Another folder of the user's, outside the Program folder.
            QTemporaryDir elsewhere;
            const QString outside = elsewhere.filePath(QStringLiteral("bersaglio"));
            if (!dangling)
                writeAll(outside, "file di un altro");
            const QString target = w.target(folder);
            QDir().mkpath(QFileInfo(target).absolutePath());
            ASSERT_TRUE(QFile::link(outside, target));

            EXPECT_TRUE(w.write(services));

            if (dangling) {
                EXPECT_FALSE(QFileInfo::exists(outside)) << "a file was made outside";
            } else {
                EXPECT_EQ(test::ReadFileBytes(outside), "file di un altro");
            }
            EXPECT_FALSE(QFileInfo(target).isSymLink());
            EXPECT_TRUE(QFileInfo(target).isFile());
            EXPECT_NE(test::ReadFileBytes(target), "file di un altro");
        }
    }
}

// Each step runs in a child that is ended if it hangs: opening a FIFO for
// reading waits for a writer that never comes.
TEST(SpecialFiles, AFifoInPlaceOfACoverOrAChosenFileNeverBlocks)
{
    test::RecordingServices services;
    const QString folder = services.programFolder();
    writeOneCardArchive(folder);
    const QString cover = CoverPhotoPath(folder, QStringLiteral("1"));
    ASSERT_TRUE(makeFifo(cover));
    const QString chosen = services.path(QStringLiteral("scelto/libro.pdf"));
    ASSERT_TRUE(makeFifo(chosen));

    // The editor shows the card with the placeholder.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         TfrmLibri editor(services);
                                         editor.show();
                                         editor.cmdPrimoClick();
                                         CHILD_CHECK(editor.card().position() == 1);
                                         CHILD_CHECK(editor.card().cover() == PlaceholderCover());
                                         return 0;
                                     }),
              0);
    // The slideshow shows its start picture.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         CHILD_CHECK(!ReadSlideshowCover(folder, "1"));
                                         return 0;
                                     }),
              0);
    // A FIFO chosen with "Carica foto" gives the placeholder.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         Card card;
                                         card.setCover(QImage(5, 5, QImage::Format_RGB32));
                                         LoadPictureFile(card, chosen);
                                         CHILD_CHECK(card.cover() == PlaceholderCover());
                                         return 0;
                                     }),
              0);
    // A FIFO chosen as an attachment is not copied.
    EXPECT_EQ(test::RunWithTimeLimit(20,
                                     [&] {
                                         const AttachOutcome outcome = CopyIntoAttachments(
                                             folder, chosen, [] { return true; });
                                         CHILD_CHECK(outcome == AttachOutcome::Failed);
                                         return 0;
                                     }),
              0);
    EXPECT_FALSE(QFileInfo::exists(AttachmentFolder(folder) + QStringLiteral("/libro.pdf")));
    EXPECT_TRUE(isFifo(cover));
}
