#pragma once

#include "archive/archive_journal.h"
#include "archive/book_record.h"

#include <vector>

namespace scaffaro {

// Records gathered for one append (an import), kept packed: a record is
// mostly the zero bytes of its empty and short fields, which the batch leaves
// out, so 100,000 cards take some megabytes instead of 315. Past `memory`
// bytes of packed records the older ones move to a file of the temporary
// folder that has no name (it goes with the batch, or with the process if it
// dies), so a batch of millions of cards takes bounded memory; where such a
// file cannot be made they stay in memory. The checksum the journal holds is
// taken over each whole record while it is still in the cache. A record is
// packed and summed when the next one is started, so only the last is open to
// change; its reference is valid until the next Append().
class RecordBatch {
public:
    static constexpr size_t kMemory = size_t(32) << 20;

    explicit RecordBatch(size_t memory = kMemory);
    ~RecordBatch();
    RecordBatch(RecordBatch&& other) noexcept;
    RecordBatch& operator=(RecordBatch&& other) noexcept;

    // A new empty record at the end, to be filled now.
    BookRecord& Append();
    bool empty() const { return m_count == 0; }
    size_t size() const { return m_count; }
    // Record i, whole.
    BookRecord operator[](size_t i) const;
    // Records first … first + count - 1, one after another as the archive
    // holds them, into `out` (count × kRecordSize bytes). False when the file
    // that holds some of them cannot be read back.
    bool CopyOut(size_t first, size_t count, char* out) const;
    // The checksum of all the records' bytes, as the journal holds it.
    quint64 Sum() const;

private:
    void pack(const BookRecord& record);
    void spill();
    static void unpack(const unsigned char* in, char* out);

    // Each packed record is a list of runs up to kRecordSize bytes: zero bytes
    // left out (16 bits), then bytes kept (16 bits) and those bytes.
    std::vector<unsigned char> m_packed; // those not in the file
    std::vector<size_t> m_starts;        // of each packed record, the file's bytes first
    size_t m_memory;
    int m_file = -1;      // the packed records moved out of memory
    size_t m_spilled = 0; // bytes in it
    bool m_stayInMemory = false;
    mutable std::vector<unsigned char> m_readBack;
    BookRecord m_open; // the last record, not yet packed
    size_t m_count = 0;
    JournalSum m_sum; // of every packed record
};

} // namespace scaffaro
