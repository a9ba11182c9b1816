/*
 * Checks saving, New and Duplicate in the editor against the archive file, whose records are
 * kRecordSize bytes each. A first save appends, and later saves overwrite that one record in
 * place, with a cover file written per record; title and author are checked before the archive is
 * opened. A failed save leaves a new card new. Duplicate yields a new card copying only the text
 * fields, and New and Duplicate never create or change the archive.
 */
#include "editor_fixture.h"

#include <QImageReader>

using namespace scaffaro;
using scaffaro::test::EditorFixture;

namespace {

const QString kAppended = QStringLiteral("La scheda corrente è stata inserita in archivio.");
const QString kOverwritten =
    QStringLiteral("Le modifiche apportate alla scheda corrente sono state salvate in archivio.");
const QString kNotStored = QStringLiteral("Attenzione: la duplicazione di una scheda può avvenire "
                                          "soltanto dopo che questa è stata inserita in archivio.");
const QString kDuplicated =
    QStringLiteral("E' ora possibile apportare le proprie modifiche alla scheda corrente.\n\r\n\r"
                   "Al termine premere Salva per inserire la scheda in archivio.");

} // namespace

TEST_F(EditorFixture, FirstSaveAppendsAndTheNextOverwrites)
{
    type("txtTitolo", "Il nome della rosa");
    type("txtAutore", "  Umberto Eco  ");
    click("cmdSalva");

    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(services.messages[0].text, kAppended);
    EXPECT_EQ(archiveBytes().size(), kRecordSize);
    EXPECT_EQ(shownPosition(), "1");
    // The record stores the author without the outer spaces, while the field keeps them as typed.
    EXPECT_EQ(storedRecord(1).field(Autore), "Umberto Eco");
    EXPECT_EQ(edit("txtAutore")->text(), "  Umberto Eco  ");
    // No field keeps the focus after a save.
    EXPECT_EQ(focusedName(), "btnFocus");

    // Without a photo the card gets the placeholder as its cover file.
    QImageReader cover(coverPath(1));
    EXPECT_EQ(cover.format(), "jpeg");
    EXPECT_EQ(cover.size(), QSize(307, 409));

    type("txtNote", "seconda stesura");
    services.messages.clear();
    click("cmdSalva");
    EXPECT_EQ(services.lastMessage(), kOverwritten);
    // The second save overwrites: the archive is still one record long and the position stays 1.
    EXPECT_EQ(archiveBytes().size(), kRecordSize);
    EXPECT_EQ(storedRecord(1).field(Note), "seconda stesura");
    EXPECT_EQ(shownPosition(), "1");
}

TEST_F(EditorFixture, SavingAStoredCardRewritesOnlyItsRecord)
{
    writeArchive(5);
    click("cmdPrimo");
    click("cmdAvanti");
    click("cmdAvanti");
    ASSERT_EQ(shownPosition(), "3");
    const QByteArray before = archiveBytes();

    type("txtGiudizio", "Capolavoro");
    card.setText(Desc02, "Intervista all'autore");
    click("cmdSalva");

    const QByteArray after = archiveBytes();
    ASSERT_EQ(after.size(), before.size());
    // Record n occupies bytes (n-1)·kRecordSize up to n·kRecordSize, so record 3 is the span from
    // 2·kRecordSize to 3·kRecordSize. Everything before and after it must be byte-identical.
    const qsizetype from = 2 * kRecordSize, to = 3 * kRecordSize;
    EXPECT_EQ(after.left(from), before.left(from));
    EXPECT_EQ(after.mid(to), before.mid(to));
    EXPECT_NE(after.mid(from, kRecordSize), before.mid(from, kRecordSize));
    EXPECT_EQ(storedRecord(3).field(Giudizio), "Capolavoro");
    EXPECT_EQ(storedRecord(3).field(Desc02), "Intervista all'autore");
    // Fields that were not typed keep the record's old value.
    EXPECT_EQ(storedRecord(3).field(Titolo), "Libro 3");
    EXPECT_EQ(services.lastMessage(), kOverwritten);
}

// Title is checked before author, and a title of spaces counts as missing. The warning moves focus
// to the missing field, and the archive file is never created.
TEST_F(EditorFixture, TitleThenAuthorAreRequiredBeforeTheArchiveIsOpened)
{
    struct Case {
        const char* title;
        const char* author;
        const char* message;
        const char* focus;
    } cases[] = {
        {"   ", "", "Attenzione: per salvare la scheda è necessario indicare il titolo del libro.",
         "txtTitolo"},
        {"", "Umberto Eco",
         "Attenzione: per salvare la scheda è necessario indicare il titolo del libro.",
         "txtTitolo"},
        {"Il nome della rosa", " ",
         "Attenzione: per salvare la scheda è necessario indicare l'autore del libro.",
         "txtAutore"},
    };
    for (const Case& c : cases) {
        click("cmdNuovo");
        type("txtTitolo", c.title);
        type("txtAutore", c.author);
        type("txtNote", "nota");
        services.messages.clear();

        click("cmdSalva");

        ASSERT_EQ(services.messages.size(), 1) << c.focus;
        EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
        EXPECT_EQ(services.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(focusedName(), c.focus);
        EXPECT_EQ(shownPosition(), "");
        EXPECT_FALSE(QFile::exists(archivePath()));
    }
}

// A folder at the archive path makes the save fail as Unusable; the card stays new and no cover is
// written for record 1.
TEST_F(EditorFixture, FailedSaveKeepsANewCardNew)
{
    ASSERT_TRUE(QDir().mkpath(archivePath()));
    type("txtTitolo", "Il barone rampante");
    type("txtAutore", "Italo Calvino");
    click("cmdSalva");

    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Error);
    EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::Unusable));
    EXPECT_EQ(shownPosition(), "");
    EXPECT_FALSE(QFile::exists(coverPath(1)));
    EXPECT_EQ(edit("txtTitolo")->text(), "Il barone rampante");
}

TEST_F(EditorFixture, DuplicateThenSaveAppendsACopyWithoutAttachmentsOrCover)
{
    writeArchive(7);
    writePicture(coverPath(4), {60, 80}, Qt::red);
    // Last, then three times previous, reaches record 4 of 7, whose own cover is 60×80.
    click("cmdUltimo");
    for (int k = 0; k < 3; ++k)
        click("cmdIndietro");
    ASSERT_EQ(shownPosition(), "4");
    ASSERT_EQ(shownCover().size(), QSize(60, 80));
    const QByteArray record4 = archiveBytes().mid(3 * kRecordSize, kRecordSize);
    // Focus is put elsewhere first, so its move to txtTitolo is Duplicate's doing.
    edit("txtNote")->setFocus();

    click("cmdDuplica");
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Information);
    EXPECT_EQ(services.messages[0].text, kDuplicated);
    EXPECT_EQ(focusedName(), "txtTitolo");
    // The duplicate is a new card: no position, the text copied, the six attachment labels empty
    // and the placeholder cover.
    EXPECT_EQ(shownPosition(), "");
    EXPECT_EQ(edit("txtTitolo")->text(), "Libro 4");
    for (const char* name :
         {"lblFile01", "lblFile02", "lblFile03", "lblDesc01", "lblDesc02", "lblDesc03"})
        EXPECT_EQ(label(name), "") << name;
    EXPECT_EQ(shownCover(), PlaceholderCover());

    click("cmdSalva");
    EXPECT_EQ(services.lastMessage(), kAppended);
    EXPECT_EQ(shownPosition(), "8");
    const BookRecord copy = storedRecord(8);
    const BookRecord original = bookRecord(4);
    // Fields below kTextFieldCount are copied from record 4; the rest stay empty.
    for (int i = 0; i < kFieldCount; ++i)
        EXPECT_EQ(copy.field(i), i < kTextFieldCount ? original.field(i) : QString()) << i;
    // Record 4's bytes and cover are untouched, and the copy gets the placeholder as its cover
    // file.
    EXPECT_EQ(archiveBytes().mid(3 * kRecordSize, kRecordSize), record4);
    EXPECT_EQ(pictureSize(coverPath(8)), QSize(307, 409));
    EXPECT_EQ(pictureSize(coverPath(4)), QSize(60, 80));
}

TEST_F(EditorFixture, NewAndDuplicateNeverTouchTheArchive)
{
    // Runs without and then with a folder at the archive path. In both runs, New clears the card
    // and Duplicate does its work without the archive, which is never created and, when a folder,
    // stays a folder.
    for (const bool locked : {false, true}) {
        QDir(archivePath()).removeRecursively();
        // A folder in its place makes every archive action fail.
        if (locked) {
            ASSERT_TRUE(QDir().mkpath(archivePath()));
        }
        QImage picture(30, 30, QImage::Format_RGB32);
        picture.fill(Qt::yellow);
        type("txtTitolo", "Titolo");
        card.setText(File03, "lettera.doc");
        card.setCover(picture);
        services.messages.clear();

        click("cmdNuovo");
        for (int i = 0; i < kFieldCount; ++i)
            EXPECT_EQ(card.text(i), "") << i;
        EXPECT_EQ(label("lblFile03"), "");
        EXPECT_EQ(shownCover(), PlaceholderCover());
        EXPECT_EQ(focusedName(), "txtTitolo");

        // Duplicate on the new card warns that it is not stored; with a position set by hand it
        // succeeds without needing the archive.
        click("cmdDuplica");
        card.setPosition(3);
        click("cmdDuplica");
        ASSERT_EQ(messageKinds(), QList({MessageKind::Warning, MessageKind::Information}));
        EXPECT_EQ(services.messages[0].text, kNotStored);

        EXPECT_EQ(QFileInfo(archivePath()).isDir(), locked);
        EXPECT_EQ(QFile::exists(archivePath()), locked);
    }
}
