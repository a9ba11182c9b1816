#pragma once

#include "archive/archive_journal.h"
#include "archive/book_record.h"

#include <vector>

namespace scaffaro {

// Records gathered for one append (an import), kept packed: a record is
// mostly the zero bytes of its empty and short fields, which the batch leaves
// out, so 100,000 cards take some megabytes instead of 315. The checksum the
// journal holds is taken over each whole record while it is still in the
// cache. A record is packed and summed when the next one is started, so only
// the last is open to change; its reference is valid until the next Append().
class RecordBatch {
public:
    // A new empty record at the end, to be filled now.
    BookRecord& Append();
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    // Record i, whole.
    BookRecord operator[](size_t i) const;
    // Records first … first + count - 1, one after another as the archive
    // holds them, into `out` (count × kRecordSize bytes).
    void CopyOut(size_t first, size_t count, char* out) const;
    // The checksum of all the records' bytes, as the journal holds it.
    quint64 Sum() const;

private:
    void pack(const BookRecord& record);
    void unpack(size_t i, char* out) const;

    // Each packed record is a list of runs up to kRecordSize bytes: zero bytes
    // left out (16 bits), then bytes kept (16 bits) and those bytes.
    std::vector<unsigned char> m_packed;
    std::vector<size_t> m_starts; // of each packed record in m_packed
    BookRecord m_open;            // the last record, not yet packed
    size_t m_count = 0;
    JournalSum m_sum; // of every packed record
};

} // namespace scaffaro
