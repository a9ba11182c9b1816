#include "archive/record_batch.h"

#include <algorithm>
#include <cstring>

namespace scaffaro {
namespace {

// Runs are found eight bytes at a time; bytes kept end at two zero words.
bool zeroWord(const char* data)
{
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
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

size_t get16(const unsigned char* in)
{
    return size_t(in[0]) | size_t(in[1]) << 8;
}

} // namespace

static_assert(kRecordSize < 65536, "runs are counted in 16 bits");

BookRecord& RecordBatch::Append()
{
    if (m_count > 0)
        pack(m_open);
    ++m_count;
    m_open = BookRecord();
    return m_open;
}

void RecordBatch::pack(const BookRecord& record)
{
    const char* d = record.data();
    m_sum.Add(d, kRecordSize);
    m_starts.push_back(m_packed.size());
    size_t at = 0;
    while (at < size_t(kRecordSize)) {
        size_t kept = at;
        while (kept + 32 <= size_t(kRecordSize) && zeroWords(d + kept))
            kept += 32;
        while (kept + 8 <= size_t(kRecordSize) && zeroWord(d + kept))
            kept += 8;
        // A run of bytes kept starts on a non-zero word (or the last few
        // bytes), so every run moves on.
        size_t end = kept;
        while (end < size_t(kRecordSize) &&
               !(end + 16 <= size_t(kRecordSize) && zeroWord(d + end) && zeroWord(d + end + 8)))
            end = std::min(end + 8, size_t(kRecordSize));
        put16(m_packed, kept - at);
        put16(m_packed, end - kept);
        m_packed.insert(m_packed.end(), d + kept, d + end);
        at = end;
    }
}

void RecordBatch::unpack(size_t i, char* out) const
{
    const unsigned char* in = m_packed.data() + m_starts[i];
    size_t at = 0;
    while (at < size_t(kRecordSize)) {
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

void RecordBatch::CopyOut(size_t first, size_t count, char* out) const
{
    for (size_t i = first; i < first + count; ++i, out += kRecordSize) {
        if (i < m_starts.size())
            unpack(i, out);
        else
            std::memcpy(out, m_open.data(), kRecordSize);
    }
}

quint64 RecordBatch::Sum() const
{
    JournalSum sum = m_sum;
    if (m_count > m_starts.size())
        sum.Add(m_open.data(), kRecordSize);
    return sum.Value();
}

} // namespace scaffaro
