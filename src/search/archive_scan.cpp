/*
 * Reads an archive's records one by one, 64 at a time, straight from the file into BookRecord
 * structs. The constructor lets BookArchive open the file and report the record count, then opens
 * it read-only. ReadNext refills the block whenever it is used up and returns pointers into it,
 * with positions numbered from 1.
 */
#include "search/archive_scan.h"

#include "archive/book_archive.h"

namespace scaffaro {

static_assert(sizeof(BookRecord) == kRecordSize, "records are read straight into BookRecords");

namespace {
constexpr int kBlockRecords = 64;
}

ArchiveScan::ArchiveScan(const QString& path) : m_file(path)
{
    {
        // The archive decides whether it can be opened (and creates it).
        BookArchive archive(path);
        // The count is taken once here; records added later are not read.
        archive.OpenArchive();
        m_count = archive.RecordCount();
        archive.CloseArchive();
    }
    if (!m_file.open(QIODevice::ReadOnly))
        throw ArchiveError(("cannot read the archive: " + m_file.errorString()).toStdString());
    m_block.resize(kBlockRecords);
}

// The pointer stays valid only until a later call refills the block. After the end, every call
// returns null.
const BookRecord* ArchiveScan::ReadNext(int& position)
{
    if (m_next == m_inBlock) {
        m_blockStart += m_inBlock;
        m_next = m_inBlock = 0;
        // With 150 records, the blocks hold 64, 64 and 22.
        const int wanted = std::min(kBlockRecords, m_count - m_blockStart);
        if (wanted <= 0)
            return nullptr;
        const qint64 bytes = qint64(wanted) * kRecordSize;
        const qint64 got = m_file.read(m_block.front().data(), bytes);
        if (got < 0)
            throw ArchiveError(("cannot read the archive: " + m_file.errorString()).toStdString());
        // A file shortened meanwhile ends the pass at its last whole record.
        m_inBlock = int(got / kRecordSize);
        if (m_inBlock < wanted)
            m_count = m_blockStart + m_inBlock;
        if (m_inBlock == 0)
            return nullptr;
    }
    position = m_blockStart + m_next + 1;
    return &m_block[m_next++];
}

} // namespace scaffaro
