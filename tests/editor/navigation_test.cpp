/*
 * Drives the editor's four moves, cmdPrimo, cmdIndietro, cmdAvanti and cmdUltimo, through archives
 * written by the fixture, where record n holds title "Libro n", note "Nota n" and attachment
 * allegato_n.pdf. Each test sets a start position, clicks, then checks the messages, the shown
 * position and whether unsaved typing survived, which tells a replaced card from a kept one. Other
 * cases cover an empty or missing archive, a position past the end, a folder standing where the
 * archive should be, and a removed cover folder.
 */
#include "editor_fixture.h"

using namespace scaffaro;
using scaffaro::test::EditorFixture;

namespace {

const QString kEmptyArchive = QStringLiteral("L'archivio non contiene nessuna scheda.");

// Where the card stands before a command: 0 is a new card.
struct Move {
    int shown;
    const char* command;
    int expected; // record shown afterwards; 0 when nothing may change
};

} // namespace

// From a new card every command lands on record 1 except last, which lands on 5; previous on 1 and
// next on 5 change nothing. Only record 2 has its own 80×120 cover, and the others show the
// 307×409 placeholder.
TEST_F(EditorFixture, MovesThroughTheArchiveInRecordOrder)
{
    writeArchive(5);
    writePicture(coverPath(2), {80, 120}, Qt::darkGreen);
    const Move moves[] = {
        {0, "cmdPrimo", 1}, {0, "cmdIndietro", 1}, {0, "cmdAvanti", 1}, {0, "cmdUltimo", 5},
        {1, "cmdPrimo", 1}, {1, "cmdIndietro", 0}, {1, "cmdAvanti", 2}, {1, "cmdUltimo", 5},
        {3, "cmdPrimo", 1}, {3, "cmdIndietro", 2}, {3, "cmdAvanti", 4}, {3, "cmdUltimo", 5},
        {5, "cmdPrimo", 1}, {5, "cmdIndietro", 4}, {5, "cmdAvanti", 0}, {5, "cmdUltimo", 5},
    };
    for (const Move& m : moves) {
        const std::string what = std::to_string(m.shown) + " " + m.command;
        // Each row starts from a new card and reaches its start with first and next clicks, so
        // reaching it is checked too, as the ASSERT below shows.
        click("cmdNuovo");
        if (m.shown > 0) {
            click("cmdPrimo");
            for (int k = 1; k < m.shown; ++k)
                click("cmdAvanti");
            ASSERT_EQ(shownPosition(), QString::number(m.shown)) << what;
        }
        // Unsaved typing shows whether the card was replaced.
        type("txtNote", "scritto e non salvato");
        services.messages.clear();

        click(QString::fromLatin1(m.command));

        EXPECT_TRUE(services.messages.isEmpty()) << what;
        // Nothing may change: the same position, the unsaved note still there, and no message.
        if (m.expected == 0) {
            EXPECT_EQ(shownPosition(), QString::number(m.shown)) << what;
            EXPECT_EQ(edit("txtNote")->text(), "scritto e non salvato") << what;
            continue;
        }
        EXPECT_EQ(shownPosition(), QString::number(m.expected)) << what;
        EXPECT_EQ(edit("txtTitolo")->text(), QString("Libro %1").arg(m.expected)) << what;
        EXPECT_EQ(edit("txtNote")->text(), QString("Nota %1").arg(m.expected)) << what;
        EXPECT_EQ(label("lblFile01"), QString("allegato_%1.pdf").arg(m.expected)) << what;
        EXPECT_EQ(label("lblDesc01"), QString("Recensione %1").arg(m.expected)) << what;
        EXPECT_EQ(shownCover().size(), m.expected == 2 ? QSize(80, 120) : QSize(307, 409)) << what;
    }

    // With a single record, next on it does nothing.
    writeArchive(1);
    click("cmdPrimo");
    type("txtTitolo", "cambiato");
    click("cmdAvanti");
    EXPECT_EQ(edit("txtTitolo")->text(), "cambiato");
    EXPECT_TRUE(services.messages.isEmpty());
}

// A missing archive and a zero-length one both answer every move with the Information message.
// Each leaves a zero-length archive file behind, created when it was missing.
TEST_F(EditorFixture, EmptyOrMissingArchiveIsReportedAndCreated)
{
    for (const bool missing : {true, false}) {
        QFile::remove(archivePath());
        if (!missing)
            writeArchive(0);
        for (const char* command : {"cmdPrimo", "cmdIndietro", "cmdAvanti", "cmdUltimo"}) {
            click("cmdNuovo");
            services.messages.clear();
            click(QString::fromLatin1(command));
            ASSERT_EQ(services.messages.size(), 1) << command;
            EXPECT_EQ(services.messages[0].kind, MessageKind::Information) << command;
            EXPECT_EQ(services.messages[0].text, kEmptyArchive) << command;
            EXPECT_TRUE(QFile::exists(archivePath())) << command;
            EXPECT_EQ(QFileInfo(archivePath()).size(), 0) << command;
        }
    }

    // A card shown as stored whose record is gone: next makes it a new card.
    card.setPosition(3);
    services.messages.clear();
    click("cmdAvanti");
    // An empty position means the card is now a new one.
    EXPECT_EQ(shownPosition(), "");
    EXPECT_EQ(services.lastMessage(), kEmptyArchive);

    // Previous on record 1 does not even count the archive.
    card.setPosition(1);
    services.messages.clear();
    click("cmdIndietro");
    EXPECT_EQ(shownPosition(), "1");
    EXPECT_TRUE(services.messages.isEmpty());
}

// Here the position is past the end of a five-record archive. Next leaves the card silently, while
// previous reports OutOfRange as an Error; both keep position 9 and the typed title.
TEST_F(EditorFixture, PositionBeyondTheEndOfAReplacedArchive)
{
    writeArchive(5);
    card.setPosition(9);
    type("txtTitolo", "Scheda 9");

    click("cmdAvanti");
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_EQ(shownPosition(), "9");

    click("cmdIndietro");
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::OutOfRange));
    EXPECT_EQ(shownPosition(), "9");
    EXPECT_EQ(edit("txtTitolo")->text(), "Scheda 9");
}

// With a folder in place of the archive, every move gives one Unusable error, both from a new card
// (0) and from stored record 2. The title, attachment label, position and cover all stay as they
// were.
TEST_F(EditorFixture, FailedMoveLeavesTheCardUntouched)
{
    // A folder in the archive's place cannot be opened as the archive.
    ASSERT_TRUE(QDir().mkpath(archivePath()));
    QImage picture(40, 60, QImage::Format_RGB32);
    picture.fill(Qt::red);
    for (const int position : {0, 2}) {
        for (const char* command : {"cmdPrimo", "cmdIndietro", "cmdAvanti", "cmdUltimo"}) {
            const std::string what = std::to_string(position) + " " + command;
            click("cmdNuovo");
            type("txtTitolo", "Da non perdere");
            card.setText(File02, "contratto.pdf");
            card.setPosition(position);
            card.setCover(picture);
            services.messages.clear();

            click(QString::fromLatin1(command));

            ASSERT_EQ(services.messages.size(), 1) << what;
            EXPECT_EQ(services.messages[0].kind, MessageKind::Error) << what;
            EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::Unusable))
                << what;
            EXPECT_EQ(edit("txtTitolo")->text(), "Da non perdere") << what;
            EXPECT_EQ(label("lblFile02"), "contratto.pdf") << what;
            // Position 0 is shown as an empty text.
            EXPECT_EQ(shownPosition(), position ? QString::number(position) : QString()) << what;
            EXPECT_EQ(shownCover(), picture) << what;
        }
    }
}

// Record 1's picture went with the removed folder, so moving recreates the empty folder and shows
// the placeholder.
TEST_F(EditorFixture, MovingRecreatesAMissingCoverFolder)
{
    writeArchive(2);
    writePicture(coverPath(1), {50, 70}, Qt::blue);
    ASSERT_TRUE(QDir(services.path("Copertine_Libri")).removeRecursively());

    click("cmdPrimo");
    EXPECT_TRUE(QFileInfo(services.path("Copertine_Libri")).isDir());
    EXPECT_EQ(shownCover(), PlaceholderCover());
}
