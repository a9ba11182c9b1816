/*
 * Checks ShowChosenCard. Given the folder that holds the archive and covers, a result line and a
 * remembered position, it loads the matching record and its cover photo into the card. For a line
 * no record gives, or an unreadable archive, it leaves the unsaved card as it was. The fixture's
 * typeCard and expectTyped set up and check that unsaved state: title, position 0 and the green
 * cover.
 */
#include "archive_fixture.h"
#include "card/card.h"
#include "media/cover_store.h"
#include "search/archive_search.h"
#include "search/search_commands.h"

#include <QDir>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scaffaro;
using test::MakeRecord;

namespace {

struct ChosenCardFixture : ::testing::Test {
    QTemporaryDir dir;
    // The folder ends with a slash because the archive path is built by appending the file name to
    // it.
    QString folder = dir.path() + QLatin1Char('/');
    QString archive = folder + QLatin1String(kArchiveFileName);
    Card card;
    // A green cover distinct from any stored one, so that expectTyped can tell the typed card's
    // image from a loaded cover.
    QImage green = [] {
        QImage image(40, 60, QImage::Format_RGB32);
        image.fill(Qt::green);
        return image;
    }();

    // The card as the editor shows it before the search: typed, not saved.
    void typeCard()
    {
        ClearCard(card);
        card.setText(Titolo, QStringLiteral("non salvato"));
        card.setCover(green);
    }

    void expectTyped(const char* what)
    {
        EXPECT_EQ(card.text(Titolo), QStringLiteral("non salvato")) << what;
        EXPECT_EQ(card.position(), 0) << what;
        EXPECT_EQ(card.cover(), green) << what;
    }
};

} // namespace

TEST_F(ChosenCardFixture, ShownWithItsCoverOrTheCardStaysAsItWas)
{
    const QString title = QStringLiteral("Uguale");
    test::AppendRecords(archive, {MakeRecord({{Titolo, title}, {Note, QStringLiteral("prima")}}),
                                  MakeRecord({{Titolo, QStringLiteral("Altro")}}),
                                  MakeRecord({{Titolo, title}, {Note, QStringLiteral("terza")}})});
    QImage red(30, 50, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(CoverFolder(folder)));
    // Only record 3 gets a cover photo, 30 by 50, so record 1 is expected to show the
    // placeholder's size.
    ASSERT_TRUE(WriteJpeg(red, CoverPhotoPath(folder, QStringLiteral("3"))));
    const QString line = FormatResultLine(MakeRecord({{Titolo, title}}));

    struct Case {
        int remembered;
        int position;
        QString note;
        QSize cover;
    } cases[] = {
        {1, 1, QStringLiteral("prima"), PlaceholderCover().size()},
        {3, 3, QStringLiteral("terza"), QSize(30, 50)},
        // The remembered record gives another line now: the last equal one.
        {2, 3, QStringLiteral("terza"), QSize(30, 50)},
    };
    for (const Case& c : cases) {
        typeCard();
        EXPECT_EQ(ShowChosenCard(card, folder, line, c.remembered), ChosenCardOutcome::Shown);
        EXPECT_EQ(card.position(), c.position);
        EXPECT_EQ(card.text(Titolo), title);
        EXPECT_EQ(card.text(Note), c.note);
        EXPECT_EQ(card.cover().size(), c.cover);
    }

    typeCard();
    EXPECT_EQ(ShowChosenCard(card, folder, QStringLiteral("Nessuna riga"), 1),
              ChosenCardOutcome::NotFound);
    expectTyped("a line no record gives");

    ASSERT_TRUE(QFile::remove(archive));
    // A directory at the archive's path makes the lookup fail, and the typed card must come
    // through that failure unchanged.
    ASSERT_TRUE(QDir().mkdir(archive));
    EXPECT_EQ(ShowChosenCard(card, folder, line, 1), ChosenCardOutcome::ArchiveFailure);
    expectTyped("a folder in the archive's place");
}
