/*
 * Tests that a Card's position follows the record it was filled from, that texts pass between Card
 * and BookRecord trimmed in both directions, and when a card keeps its cover file. RecordToCard
 * sets the position and ClearCard sets it back to 0. positionChanged is emitted only when the
 * number actually changes.
 */
#include "archive/book_record.h"
#include "card/card.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// A plain 30 by 40 picture in one colour, so a file's picture and a later one can be told apart by
// colour alone.
QImage picture(QColor colour)
{
    QImage image(30, 40, QImage::Format_RGB32);
    image.fill(colour);
    return image;
}

} // namespace

TEST(Card, PositionIsTheRecordNumberAndZeroForANewCard)
{
    Card card;
    int changes = 0;
    QObject::connect(&card, &Card::positionChanged, [&] { ++changes; });
    EXPECT_EQ(card.position(), 0);

    BookRecord record;
    record.setField(Titolo, QStringLiteral("Il Gattopardo"));
    RecordToCard(record, 12, card);
    EXPECT_EQ(card.position(), 12);
    EXPECT_EQ(changes, 1);
    card.setPosition(12);
    EXPECT_EQ(changes, 1) << "the same number again is no change";

    ClearCard(card);
    EXPECT_EQ(card.position(), 0);
    EXPECT_EQ(changes, 2);
}

TEST(Card, RecordAndCardCarryTheTrimmedTextsBothWays)
{
    Card card;
    for (int i = 0; i < kFieldCount; ++i)
        card.setText(i, QStringLiteral("  testo %1 \t").arg(i));
    const BookRecord record = CardToRecord(card);
    Card back;
    RecordToCard(record, 3, back);
    for (int i = 0; i < kFieldCount; ++i)
        EXPECT_EQ(back.text(i), QStringLiteral("testo %1").arg(i)) << kFields[i].name;
    // Converting the trimmed card back must give an equal record, so a second round trip changes
    // nothing.
    EXPECT_EQ(CardToRecord(back), record);
}

TEST(Card, CoverFileIsKeptOnlyForTheStoredCardItWasReadFor)
{
    struct Case {
        const char* what;
        int shownFor;  // position when the file's picture was shown
        int savedAs;   // position when the card is saved
        bool newImage; // a picture given after the file's
        bool kept;
    } cases[] = {
        {"the same stored card", 4, 4, false, true},
        {"another card", 4, 5, false, false},
        {"a new card never keeps a file", 0, 0, false, false},
        {"a new picture replaces the file", 4, 4, true, false},
    };
    // Each case shows the file's picture at shownFor and then moves the card to savedAs. The file
    // is expected to be kept only when both positions match and are nonzero, and when no setCover
    // call came after it.
    for (const Case& c : cases) {
        Card card;
        card.setPosition(c.shownFor);
        card.setCoverOfFile(picture(Qt::red));
        card.setPosition(c.savedAs);
        if (c.newImage)
            card.setCover(picture(Qt::blue));
        EXPECT_EQ(card.keepsCoverFile(), c.kept) << c.what;
    }
}
