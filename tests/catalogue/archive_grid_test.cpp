#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"

#include <QFile>
#include <QTemporaryDir>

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

// The card of row `row` in the archive of the `fill`-th filling: texts of
// `length` characters or so, some fields left empty, some blank-padded.
BookRecord cardOfFill(int fill, int row, int length)
{
    BookRecord record;
    for (int f = 0; f < kTextFieldCount; ++f) {
        if ((row + f + fill) % 7 == 0)
            continue;
        QString text = QStringLiteral("  %1.%2.%3 \u00e0").arg(fill).arg(row).arg(f);
        text += QString(std::max<qsizetype>(0, length - text.size()), QChar(u'a' + f));
        record.setField(f, text + QStringLiteral("  "));
    }
    return record;
}

bool writeArchive(const QString& path, int fill, int cards, int length)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    for (int row = 0; row < cards; ++row)
        if (file.write(cardOfFill(fill, row, length).data(), kRecordSize) != kRecordSize)
            return false;
    return true;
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

// One grid filled again and again, as the export window does after an
// import or its undo: every row shows the archive of the last filling, and
// the memory held follows that archive instead of adding up the fillings.
TEST(ArchiveGrid, FilledAgainItShowsTheNewArchiveInTheRoomOfTheOld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    struct Step {
        int cards;
        int length;
    };
    const Step steps[] = {
        {6000, 40}, // several blocks
        {6000, 40}, // the same size again
        {6000, 60}, // longer texts
        {1500, 20}, // the archive shrank
        {7000, 30}, // and grew
        {1, 250},   // one card left
    };
    ArchiveGrid grid;
    for (int fill = 0; fill < int(std::size(steps)); ++fill) {
        const Step& step = steps[fill];
        ASSERT_TRUE(writeArchive(path, fill, step.cards, step.length));
        ASSERT_EQ(FillArchiveGrid(grid, path), FillOutcome::Filled) << fill;
        ASSERT_EQ(grid.rowCount(), step.cards) << fill;

        qint64 texts = 0;
        ArchiveGrid::StoredRow stored;
        for (int row = 0; row < step.cards; ++row) {
            const BookRecord card = cardOfFill(fill, row, step.length);
            grid.storedRow(row, stored);
            texts += 3;
            for (int f = 0; f < kTextFieldCount; ++f) {
                const std::string_view bytes = card.trimmedBytes(f);
                texts += bytes.empty() ? 0 : qint64(1 + bytes.size());
                ASSERT_EQ(stored[size_t(f)], bytes) << fill << " " << row << " " << f;
            }
            if (row % 97 == 0 || row == step.cards - 1) {
                EXPECT_EQ(grid.cell(0, row), QString::number(row + 1));
                EXPECT_EQ(grid.cell(1 + Note, row), TrimText(card.field(Note)));
            }
        }
        // The texts, the row places, and less than a block's spare room.
        const qint64 rowPlaces = qint64(step.cards) * 4;
        EXPECT_LE(grid.heldBytes(), texts + texts / 8 + rowPlaces + (1 << 20)) << fill;
    }
}
