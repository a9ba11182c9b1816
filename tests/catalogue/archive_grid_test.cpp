#include "archive/book_record.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// A card whose every text says which row and field it is, padded to
// `length` so rows of different sizes fill the grid's blocks unevenly.
BookRecord cardFor(int row, int length)
{
    BookRecord record;
    for (int f = 0; f < kTextFieldCount; ++f) {
        QString text = QStringLiteral(" %1/%2 \u00e8").arg(row).arg(f);
        text += QString(std::max<qsizetype>(0, length - text.size()), u'x');
        record.setField(f, text);
    }
    return record;
}

} // namespace

TEST(ArchiveGrid, EveryRowStaysReadableWhateverItsSizeAndPlace)
{
    ArchiveGrid grid;
    constexpr int kRows = 9000; // several blocks of stored texts
    grid.setRowCount(kRows);
    // Stored out of order, some rows twice: the later card is the one shown.
    for (int row = kRows - 1; row >= 0; row -= 2)
        grid.storeRecord(row, cardFor(row, row % 300));
    for (int row = 0; row < kRows; row += 2)
        grid.storeRecord(row, cardFor(row, 0));
    grid.storeRecord(4, cardFor(44, 250));

    for (const int row : {0, 1, 2, 3, 5, 4000, 4001, kRows - 2, kRows - 1}) {
        const BookRecord card = cardFor(row, row % 2 ? row % 300 : 0);
        EXPECT_EQ(grid.cell(0, row), QString::number(row + 1)) << row;
        ArchiveGrid::StoredRow stored;
        grid.storedRow(row, stored);
        for (int f = 0; f < kTextFieldCount; ++f) {
            EXPECT_EQ(grid.cell(f + 1, row), TrimText(card.field(f))) << row << " " << f;
            EXPECT_EQ(QByteArray(stored[size_t(f)].data(), qsizetype(stored[size_t(f)].size())),
                      EncodeCp1252(TrimText(card.field(f))))
                << row << " " << f;
        }
    }
    EXPECT_EQ(grid.cell(1 + Titolo, 4), TrimText(cardFor(44, 250).field(Titolo)));
}

TEST(ArchiveGrid, TypedTextsStandAsideUntilTheirRowGoesOrIsFilledAgain)
{
    ArchiveGrid grid;
    grid.setRowCount(4);
    BookRecord card;
    card.setField(Note, QStringLiteral("dall'archivio"));
    card.setField(Titolo, QStringLiteral("Titolo"));
    grid.storeRecord(1, card);

    grid.setCell(1 + Note, 1, QStringLiteral("scritto"));
    grid.setCell(1 + Note, 3, QStringLiteral("in una riga vuota"));
    grid.setCell(0, 2, QStringLiteral("numero scritto"));
    EXPECT_EQ(grid.cell(1 + Note, 1), QStringLiteral("scritto"));
    EXPECT_EQ(grid.cell(1 + Titolo, 1), QStringLiteral("Titolo"));
    EXPECT_EQ(grid.cell(1 + Note, 3), QStringLiteral("in una riga vuota"));
    EXPECT_EQ(grid.cell(0, 2), QStringLiteral("numero scritto"));
    EXPECT_EQ(grid.cell(0, 0), QString()); // a row not filled has no number
    EXPECT_TRUE(grid.rowHasTypedText(1));
    EXPECT_FALSE(grid.rowHasTypedText(0));
    ASSERT_NE(grid.typedText(1 + Note, 1), nullptr);
    EXPECT_EQ(grid.typedText(1 + Titolo, 1), nullptr);

    // Filling the row again shows the card, not what was typed.
    grid.storeRecord(1, card);
    EXPECT_EQ(grid.cell(1 + Note, 1), QStringLiteral("dall'archivio"));
    EXPECT_FALSE(grid.rowHasTypedText(1));

    // Rows that go take their texts with them; rows that come back are empty.
    grid.setRowCount(2);
    grid.setRowCount(4);
    EXPECT_EQ(grid.cell(1 + Note, 3), QString());
    EXPECT_EQ(grid.cell(0, 2), QString());
    EXPECT_EQ(grid.cell(1 + Titolo, 1), QStringLiteral("Titolo"));
    grid.setRowCount(0);
    EXPECT_EQ(grid.rowCount(), 0);
    grid.setRowCount(2);
    EXPECT_EQ(grid.cell(1 + Titolo, 1), QString());
}
