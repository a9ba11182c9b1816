/*
 * Gathers an append's records, each packed into runs of left-out zeros and kept bytes. Past the
 * memory threshold, the packed bytes move to an unnamed temporary file. Append packs the
 * previously open record before starting a new one, so while a record is open m_count is one more
 * than m_starts.size(). m_starts gives offsets in one byte space: those below m_spilled are in the
 * file, the rest in m_packed at offset − m_spilled. CopyOut and operator[] unpack from either
 * place, or copy the open record. Sum adds the open record to the running checksum of the packed
 * ones.
 */
#include "archive/record_batch.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <utility>

namespace scaffaro {
namespace {

// Runs are found eight bytes at a time; bytes kept end at two zero words.
bool zeroWord(const char* data)
{
    // memcpy reads the word without needing the record to be 8-byte aligned.
    quint64 word;
    std::memcpy(&word, data, 8);
    return word == 0;
}

// Four words at once, for the long runs of an empty field.
bool zeroWords(const char* data)
{
    quint64 words[4];
    std::memcpy(words, data, sizeof words);
    return (words[0] | words[1] | words[2] | words[3]) == 0;
}

void put16(std::vector<unsigned char>& out, size_t value)
{
    // Little-endian, low byte first; get16 reads it back the same way.
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

size_t get16(const unsigned char* in)
{
    return size_t(in[0]) | size_t(in[1]) << 8;
}

} // namespace

// A run's counts never exceed a record's size, so each fits the 16-bit fields.
static_assert(kRecordSize < 65536, "runs are counted in 16 bits");

RecordBatch::RecordBatch(size_t memory) : m_memory(memory) {}

RecordBatch::~RecordBatch()
{
    if (m_file >= 0)
        ::close(m_file);
}

RecordBatch::RecordBatch(RecordBatch&& other) noexcept
    : m_packed(std::move(other.m_packed)), m_starts(std::move(other.m_starts)),
      m_memory(other.m_memory), m_file(std::exchange(other.m_file, -1)),
      m_spilled(std::exchange(other.m_spilled, 0)), m_stayInMemory(other.m_stayInMemory),
      m_open(other.m_open), m_count(std::exchange(other.m_count, 0)), m_sum(other.m_sum)
{
    // The source is left empty with no file, so its destructor closes nothing the new batch now
    // owns.
    other.m_packed.clear();
    other.m_starts.clear();
    other.m_sum = JournalSum();
}

RecordBatch& RecordBatch::operator=(RecordBatch&& other) noexcept
{
    // Without this check, a self-move would close the batch's own file.
    if (this == &other)
        return *this;
    if (m_file >= 0)
        ::close(m_file);
    m_packed = std::exchange(other.m_packed, {});
    m_starts = std::exchange(other.m_starts, {});
    m_memory = other.m_memory;
    m_file = std::exchange(other.m_file, -1);
    m_spilled = std::exchange(other.m_spilled, 0);
    m_stayInMemory = other.m_stayInMemory;
    m_open = other.m_open;
    m_count = std::exchange(other.m_count, 0);
    m_sum = std::exchange(other.m_sum, JournalSum());
    return *this;
}

BookRecord& RecordBatch::Append()
{
    // The first Append has nothing to pack. Each later one packs the open record and spills once
    // the packed bytes reach m_memory, unless the file could not be made or written.
    if (m_count > 0) {
        pack(m_open);
        if (m_packed.size() >= m_memory && !m_stayInMemory)
            spill();
    }
    ++m_count;
    // The reset record is all zeros; the reference returned stays valid only until the next
    // Append.
    m_open = BookRecord();
    return m_open;
}

void RecordBatch::spill()
{
    if (m_file < 0) {
        // O_TMPFILE makes a file with no name in the temporary folder, removed when its descriptor
        // is closed. If it cannot be made, everything stays in memory from then on.
        m_file = ::open(QFile::encodeName(QDir::tempPath()).constData(),
                        O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
        if (m_file < 0) {
            m_stayInMemory = true;
            return;
        }
    }
    size_t done = 0;
    while (done < m_packed.size()) {
        // Writing at m_spilled + done appends after what is already in the file. An interrupted
        // call is retried.
        const ssize_t n = ::pwrite(m_file, m_packed.data() + done, m_packed.size() - done,
                                   off_t(m_spilled + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // A full temporary folder: what was written stays there, the rest here.
            m_stayInMemory = true;
            // The file keeps the written prefix and m_packed the rest, so the offsets stay
            // continuous. With m_spilled 0 and 100 packed bytes of which 60 were written,
            // m_spilled becomes 60 and a record starting at 80 is found at m_packed[20].
            m_packed.erase(m_packed.begin(), m_packed.begin() + std::ptrdiff_t(done));
            m_spilled += done;
            return;
        }
        done += size_t(n);
    }
    m_spilled += done;
    m_packed.clear();
}

void RecordBatch::pack(const BookRecord& record)
{
    // Room for all the batch keeps in memory, taken once: growing by copies
    // cost more than the packing itself. Pages untouched cost nothing.
    if (m_packed.capacity() == 0)
        m_packed.reserve(m_memory + kRecordSize + kRecordSize / 2);
    const char* d = record.data();
    m_sum.Add(d, kRecordSize);
    // The start is in the shared byte space, past everything already spilled.
    m_starts.push_back(m_spilled + m_packed.size());
    size_t at = 0;
    while (at < size_t(kRecordSize)) {
        size_t kept = at;
        // Zeros are skipped 32 bytes at a time, then 8, so a left-out run is always a multiple of
        // 8 bytes.
        while (kept + 32 <= size_t(kRecordSize) && zeroWords(d + kept))
            kept += 32;
        while (kept + 8 <= size_t(kRecordSize) && zeroWord(d + kept))
            kept += 8;
        // A run of bytes kept starts on a non-zero word (or the last few
        // bytes), so every run moves on.
        size_t end = kept;
        // The kept run grows 8 bytes at a time until 16 zero bytes start at `end`, or the record
        // ends. A lone zero word is therefore kept, not left out. For an all-zero record: zeros
        // reach 3144, then the last 6 bytes are kept, so it packs into 4 + 6 = 10 bytes.
        while (end < size_t(kRecordSize) &&
               !(end + 16 <= size_t(kRecordSize) && zeroWord(d + end) && zeroWord(d + end + 8)))
            end = std::min(end + 8, size_t(kRecordSize));
        put16(m_packed, kept - at);
        put16(m_packed, end - kept);
        m_packed.insert(m_packed.end(), d + kept, d + end);
        at = end;
    }
}

void RecordBatch::unpack(const unsigned char* in, char* out)
{
    size_t at = 0;
    while (at < size_t(kRecordSize)) {
        // Runs are read until kRecordSize bytes are filled, which relies on pack's runs adding up
        // to exactly that.
        const size_t zeros = get16(in);
        const size_t kept = get16(in + 2);
        in += 4;
        std::memset(out + at, 0, zeros);
        at += zeros;
        std::memcpy(out + at, in, kept);
        in += kept;
        at += kept;
    }
}

BookRecord RecordBatch::operator[](size_t i) const
{
    BookRecord record;
    CopyOut(i, 1, record.data());
    return record;
}

bool RecordBatch::CopyOut(size_t first, size_t count, char* out) const
{
    // The packed bytes of those in the file are read back in one piece.
    const size_t packed = std::min(first + count, m_starts.size());
    size_t begin = 0;
    // Only when the first record asked for lies in the file: the bytes are read from its start up
    // to the next packed record past the range, or to m_spilled if that comes first. `begin` is
    // the base for offsets into m_readBack.
    if (first < packed && m_starts[first] < m_spilled) {
        begin = m_starts[first];
        const size_t end =
            std::min(packed < m_starts.size() ? m_starts[packed] : SIZE_MAX, m_spilled);
        m_readBack.resize(end - begin);
        size_t got = 0;
        while (got < m_readBack.size()) {
            const ssize_t n = ::pread(m_file, m_readBack.data() + got, m_readBack.size() - got,
                                      off_t(begin + got));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                return false;
            got += size_t(n);
        }
    }
    // Each record advances `out` by kRecordSize and comes from one of three places: the open
    // record, the bytes read back, or m_packed.
    for (size_t i = first; i < first + count; ++i, out += kRecordSize) {
        if (i >= m_starts.size())
            std::memcpy(out, m_open.data(), kRecordSize);
        else if (m_starts[i] < m_spilled)
            unpack(m_readBack.data() + (m_starts[i] - begin), out);
        else
            unpack(m_packed.data() + (m_starts[i] - m_spilled), out);
    }
    return true;
}

quint64 RecordBatch::Sum() const
{
    JournalSum sum = m_sum;
    // The open record is added to a copy, so it is not counted twice when pack later adds it to
    // m_sum.
    if (m_count > m_starts.size())
        sum.Add(m_open.data(), kRecordSize);
    return sum.Value();
}

} // namespace scaffaro
