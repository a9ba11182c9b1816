// The records an import gathers are kept packed and unpacked again when they
// are written: every byte must come back, whatever its neighbours, and the
// checksum taken while packing must be the one of the bytes written.
#include "archive/book_archive.h"
#include "archive/record_batch.h"

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <random>

using namespace scaffaro;

namespace {

std::vector<BookRecord> awkwardRecords()
{
    std::vector<BookRecord> records;
    records.emplace_back(); // all zero
    BookRecord full;
    for (int f = 0; f < kFieldCount; ++f)
        full.setField(f, QString(kFields[f].capacity, QChar(u'à')));
    records.push_back(full);
    BookRecord edges;
    edges.data()[0] = 1;
    edges.data()[kRecordSize - 1] = 2;
    records.push_back(edges);
    BookRecord tail; // the last bytes, past the last whole word
    tail.data()[kRecordSize - 3] = 'x';
    records.push_back(tail);
    BookRecord alternating; // single zero bytes and single zero words inside kept runs
    for (int i = 0; i < kRecordSize; ++i)
        alternating.data()[i] = char(i % 2 == 0 || i % 24 < 8 ? 0 : 'a' + i % 26);
    records.push_back(alternating);
    std::mt19937 random(7);
    for (int n = 0; n < 40; ++n) { // runs of zeros and bytes of any length
        BookRecord r;
        for (int i = 0; i < kRecordSize;) {
            const int run = int(random() % 40);
            const bool zero = random() % 2 == 0;
            for (int k = 0; k < run && i < kRecordSize; ++k, ++i)
                r.data()[i] = zero ? 0 : char(1 + random() % 255);
        }
        records.push_back(r);
    }
    BookRecord card;
    card.setField(Titolo, QStringLiteral("Il nome della rosa"));
    card.setField(Autore, QStringLiteral("Umberto Eco"));
    card.setField(Note, QStringLiteral("Prima edizione, 1980. € 12,50"));
    records.push_back(card);
    return records;
}

QByteArray bytesOf(const std::vector<BookRecord>& records)
{
    QByteArray bytes;
    for (const BookRecord& r : records)
        bytes.append(r.data(), kRecordSize);
    return bytes;
}

} // namespace

// In memory, and with most of them moved to the batch's file.
struct RecordBatchIn : ::testing::TestWithParam<size_t> {};

TEST_P(RecordBatchIn, GivesBackEveryByteAndSumsWhatItGivesBack)
{
    const std::vector<BookRecord> records = awkwardRecords();
    RecordBatch batch(GetParam());
    for (const BookRecord& r : records)
        batch.Append() = r; // the open record is filled after Append, as an import does
    ASSERT_EQ(batch.size(), records.size());
    const QByteArray all = bytesOf(records);
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(batch[i] == records[i]) << "record " << i;
    for (const size_t first : {size_t(0), size_t(1), records.size() - 1}) {
        QByteArray out(qsizetype(records.size() - first) * kRecordSize, '\x55');
        EXPECT_TRUE(batch.CopyOut(first, records.size() - first, out.data()));
        EXPECT_EQ(out, all.mid(qsizetype(first) * kRecordSize)) << "from " << first;
    }
    EXPECT_EQ(batch.Sum(), JournalChecksum(all.constData(), all.size()));
    EXPECT_TRUE(RecordBatch().empty());

    // Moved, it keeps them all.
    RecordBatch moved = std::move(batch);
    EXPECT_TRUE(batch.empty());
    ASSERT_EQ(moved.size(), records.size());
    for (size_t i = 0; i < records.size(); ++i)
        EXPECT_TRUE(moved[i] == records[i]) << "record " << i;
}

// Written through the archive, 64 records a block: a full record before
// empty ones in the same buffer leaves nothing behind.
TEST_P(RecordBatchIn, AppendedToTheArchiveByteForByte)
{
    std::vector<BookRecord> records;
    for (int i = 0; i < 150; ++i) {
        const std::vector<BookRecord> some = awkwardRecords();
        records.push_back(some[size_t(i * 7) % some.size()]);
    }
    RecordBatch batch(GetParam());
    for (const BookRecord& r : records)
        batch.Append() = r;
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookArchive archive(path);
    archive.OpenArchive();
    EXPECT_EQ(archive.AppendRecords(batch), 1);
    EXPECT_EQ(archive.AppendRecords(RecordBatch()), 0);
    archive.CloseArchive();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), bytesOf(records));
}

INSTANTIATE_TEST_SUITE_P(RecordBatch, RecordBatchIn,
                         ::testing::Values(RecordBatch::kMemory, size_t(1000)),
                         [](const ::testing::TestParamInfo<size_t>& info) {
                             return std::string(info.param == RecordBatch::kMemory ? "Memory"
                                                                                   : "File");
                         });
