// The record layout pinned from outside the code that defines it: one card's
// 3150 bytes, written out by hand from the layout's table into
// data/archive/known_card.hex, against what BookRecord and BookArchive make
// of the card's texts. A wrong offset, capacity or code in the field table
// shows here even when the table and every other test agree with it.
#include "archive/book_archive.h"
#include "archive/book_record.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstring>

using namespace scaffaro;

namespace {

// The record's size as the layout states it, not as the code does.
constexpr int kLayoutSize = 3150;

// The card's 28 texts, in record order.
const std::array<QString, 28> kTexts = {
    QStringLiteral("Il nome della rosa"),
    QStringLiteral("Umberto Eco"),
    QStringLiteral("Italia"),
    QStringLiteral("1980"),
    QStringLiteral("Bompiani"),
    QStringLiteral("Milano"),
    QStringLiteral("853.914(450)"),
    QStringLiteral("Romanzo giallo"),
    QStringLiteral("88-452-0680-2"),
    QStringLiteral("Italiano"),
    QString(),
    QString(),
    QStringLiteral("I grandi tascabili"),
    QString(),
    QStringLiteral("Scaffale 3, ripiano 2"),
    QStringLiteral("ECO-001"),
    QStringLiteral("Tascabile"),
    QStringLiteral("1"),
    QStringLiteral("503"),
    QStringLiteral("€ 12,00"),
    QStringLiteral("Un giallo medievale che è anche un trattato sui segni."),
    QStringLiteral("Copia con dedica dell'autore, comprata ad Alessandria: città natale di Eco."),
    QStringLiteral("recensione.pdf"),
    QString(),
    QStringLiteral("indice.txt"),
    QStringLiteral("Recensione del Corriere"),
    QString(),
    QStringLiteral("Indice dei capitoli: prologo, sette giorni, ultimo foglio; con le note del "
                   "curatore sulle fonti latine, sui nomi dei monaci e sulla biblioteca "
                   "dell'abbazia, che il lettore ritrova nelle pagine della seconda parte, fino "
                   "alla fine del libro, e oltre..."),
};

// The fixture's bytes; a line that names a byte twice or one past the
// record fails the test.
QByteArray knownCard()
{
    QFile file(QStringLiteral(SCAFFARO_TEST_DATA "/archive/known_card.hex"));
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        ADD_FAILURE() << "cannot read " << file.fileName().toStdString();
        return {};
    }
    QByteArray bytes(kLayoutSize, '\0');
    std::array<bool, kLayoutSize> named{};
    int lineNumber = 0;
    while (!file.atEnd()) {
        ++lineNumber;
        QByteArray line = file.readLine();
        line.truncate(line.indexOf('#') < 0 ? line.size() : line.indexOf('#'));
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const qsizetype colon = line.indexOf(':');
        bool ok = colon > 0;
        int at = ok ? line.left(colon).trimmed().toInt(&ok) : 0;
        const QList<QByteArray> hex = line.mid(colon + 1).simplified().split(' ');
        for (const QByteArray& token : hex) {
            const int value = ok ? token.toInt(&ok, 16) : 0;
            ok = ok && token.size() == 2 && at >= 0 && at < kLayoutSize && !named[size_t(at)];
            if (!ok) {
                ADD_FAILURE() << "known_card.hex line " << lineNumber << ": bad byte " << at;
                return {};
            }
            named[size_t(at)] = true;
            bytes[at++] = char(value);
        }
    }
    return bytes;
}

BookRecord recordOf(const QByteArray& bytes)
{
    BookRecord record;
    std::memcpy(record.data(), bytes.constData(), kLayoutSize);
    return record;
}

} // namespace

TEST(KnownCard, TextsAreStoredAsTheBytesWrittenFromTheLayout)
{
    ASSERT_EQ(kRecordSize, kLayoutSize);
    ASSERT_EQ(kFieldCount, int(kTexts.size()));
    const QByteArray expected = knownCard();
    ASSERT_EQ(expected.size(), kLayoutSize);

    // As typed, and with blanks and control codes round them, which the
    // record trims away.
    for (const QString& around : {QString(), QStringLiteral(" \t\r\n")}) {
        BookRecord record;
        for (int i = 0; i < kFieldCount; ++i)
            record.setField(i, around + kTexts[size_t(i)] + around);
        const QByteArray made(record.data(), kRecordSize);
        for (int at = 0; at < kLayoutSize; ++at)
            ASSERT_EQ(made[at], expected[at]) << "byte " << at;
    }
}

TEST(KnownCard, BytesWrittenFromTheLayoutReadAsTheTexts)
{
    const QByteArray bytes = knownCard();
    ASSERT_EQ(bytes.size(), kLayoutSize);
    const BookRecord record = recordOf(bytes);
    for (int i = 0; i < kFieldCount; ++i) {
        EXPECT_EQ(record.field(i), kTexts[size_t(i)]) << kFields[i].name;
        const std::string_view stored = record.storedBytes(i);
        EXPECT_EQ(qsizetype(stored.size()), kTexts[size_t(i)].size()) << kFields[i].name;
    }
}

TEST(KnownCard, ArchiveHoldsTheRecordsBackToBackAsTheyAre)
{
    const QByteArray bytes = knownCard();
    ASSERT_EQ(bytes.size(), kLayoutSize);
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookArchive archive(path);
    archive.OpenArchive();
    EXPECT_EQ(archive.AppendRecord(recordOf(bytes)), 1);
    EXPECT_EQ(archive.AppendRecords({recordOf(bytes), recordOf(bytes)}), 2);
    archive.CloseArchive();

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytes + bytes + bytes);
    archive.OpenArchive();
    EXPECT_EQ(archive.RecordCount(), 3);
    EXPECT_EQ(archive.ReadRecord(2), recordOf(bytes));
    archive.CloseArchive();
}
