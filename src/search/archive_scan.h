#pragma once

#include "archive/book_record.h"

#include <QFile>
#include <QString>

#include <vector>

namespace scaffaro {

// One sequential pass over the whole archive, read in large blocks. The
// archive's own record-by-record reads cost several system calls per card,
// which on a large archive is ten times the read itself; a search and the
// opening of a found card read every card, so they read this way.
class ArchiveScan {
public:
    // Opens the archive as every archive action does (a missing file is
    // created empty) and counts its records. Throws ArchiveError.
    explicit ArchiveScan(const QString& path);

    // The record after the previous one, or nullptr after the last; the
    // pointer stays valid until the next call. Throws ArchiveError.
    const BookRecord* ReadNext(int& position);

    int recordCount() const { return m_count; }

private:
    QFile m_file;
    std::vector<BookRecord> m_block;
    int m_count = 0;
    int m_blockStart = 0; // records before the block
    int m_inBlock = 0;    // records held by the block
    int m_next = 0;       // index of the next record within the block
};

} // namespace scaffaro
