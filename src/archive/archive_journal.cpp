/*
 * Encodes and decodes the fixed-size archive journal, and computes the checksum that seals it and
 * the write it describes. JournalSum feeds bytes into eight FNV-1a style lanes, 64 bytes per
 * stride, and buffers a partial stride in m_pending so that how the input is split never changes
 * the result. EncodeJournal puts the fields at fixed offsets and appends the checksum of
 * everything before it. DecodeJournal checks that checksum along with the length, magic and kind.
 */
#include "archive/archive_journal.h"

#include <algorithm>
#include <cstring>

namespace scaffaro {
namespace {

constexpr char kMagic[8] = {'S', 'C', 'F', 'J', 'R', 'N', 'L', '3'};
// magic 8, kind 4, position 4, records 4, reserved 4, size 8, newSum 8,
// before, after, checksum 8
constexpr qint64 kBeforeAt = 40;
// The two records follow the 40-byte header and an 8-byte checksum ends the journal. The
// static_assert ties this layout to kJournalSize: 40 + 2 × kRecordSize + 8 = 6348 holds only with
// a kRecordSize of 3150.
constexpr qint64 kAfterAt = kBeforeAt + kRecordSize;
constexpr qint64 kSumAt = kAfterAt + kRecordSize;
static_assert(kSumAt + 8 == kJournalSize);

template <typename T> void put(QByteArray& bytes, qint64 at, T value)
{
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

template <typename T> T get(const QByteArray& bytes, qint64 at)
{
    T value;
    std::memcpy(&value, bytes.constData() + at, sizeof value);
    return value;
}

constexpr quint64 kPrime = 1099511628211ull;
constexpr quint64 kBasis = 14695981039346656037ull;

// FNV-1a taken eight bytes at a time, with a shift so the high bits reach
// the low ones.
inline quint64 mix(quint64 h, quint64 word)
{
    h = (h ^ word) * kPrime;
    return h ^ (h >> 29);
}

inline quint64 word(const char* data)
{
    quint64 w;
    std::memcpy(&w, data, 8);
    return w;
}

} // namespace

JournalSum::JournalSum()
{
    // Each lane starts from the basis plus its index, so identical words in two lanes still give
    // different states.
    for (int l = 0; l < kLanes; ++l)
        m_lane[l] = kBasis + quint64(l);
}

void JournalSum::Add(const char* data, qint64 size)
{
    if (size <= 0)
        return;
    m_total += size;
    constexpr int kStride = 8 * kLanes;
    // Bytes left over from an earlier call are first topped up to a full 64-byte stride. For
    // example, 40 pending bytes and a 30-byte call take 24 bytes, mix the stride, and go on with
    // the remaining 6.
    if (m_pendingSize > 0) {
        const int take = int(std::min<qint64>(size, kStride - m_pendingSize));
        std::memcpy(m_pending + m_pendingSize, data, size_t(take));
        m_pendingSize += take;
        data += take;
        size -= take;
        if (m_pendingSize < kStride)
            return;
        for (int l = 0; l < kLanes; ++l)
            m_lane[l] = mix(m_lane[l], word(m_pending + 8 * l));
        m_pendingSize = 0;
    }
    static_assert(kLanes == 8);
    quint64 a = m_lane[0], b = m_lane[1], c = m_lane[2], e = m_lane[3];
    quint64 f = m_lane[4], g = m_lane[5], h = m_lane[6], k = m_lane[7];
    for (; size >= kStride; data += kStride, size -= kStride) {
        a = mix(a, word(data));
        b = mix(b, word(data + 8));
        c = mix(c, word(data + 16));
        e = mix(e, word(data + 24));
        f = mix(f, word(data + 32));
        g = mix(g, word(data + 40));
        h = mix(h, word(data + 48));
        k = mix(k, word(data + 56));
    }
    m_lane[0] = a, m_lane[1] = b, m_lane[2] = c, m_lane[3] = e;
    m_lane[4] = f, m_lane[5] = g, m_lane[6] = h, m_lane[7] = k;
    // Whatever remains is shorter than a stride and waits in m_pending for the next Add or for
    // Value.
    std::memcpy(m_pending, data, size_t(size));
    m_pendingSize = int(size);
}

quint64 JournalSum::Value() const
{
    // Mixing in the total length makes the sum depend on how many bytes were added, not only on
    // what they were.
    quint64 h = mix(kBasis, quint64(m_total));
    for (int l = 0; l < kLanes; ++l)
        h = mix(h, m_lane[l]);
    for (int i = 0; i < m_pendingSize; ++i)
        h = mix(h, static_cast<unsigned char>(m_pending[i]));
    return h;
}

quint64 JournalChecksum(const char* data, qint64 size)
{
    JournalSum sum;
    sum.Add(data, size);
    return sum.Value();
}

QByteArray EncodeJournal(const ArchiveJournal& journal)
{
    QByteArray bytes(kJournalSize, '\0');
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    put(bytes, 8, quint32(journal.kind));
    put(bytes, 12, journal.position);
    put(bytes, 16, journal.records);
    put(bytes, 24, journal.size);
    put(bytes, 32, journal.newSum);
    std::memcpy(bytes.data() + kBeforeAt, journal.before.data(), kRecordSize);
    std::memcpy(bytes.data() + kAfterAt, journal.after.data(), kRecordSize);
    put(bytes, kSumAt, JournalChecksum(bytes.constData(), kSumAt));
    return bytes;
}

std::optional<ArchiveJournal> DecodeJournal(const QByteArray& bytes)
{
    // The checksum covers every byte before kSumAt, so a change anywhere in the header or in
    // either record is refused.
    if (bytes.size() != kJournalSize ||
        std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0 ||
        get<quint64>(bytes, kSumAt) != JournalChecksum(bytes.constData(), kSumAt))
        return std::nullopt;
    ArchiveJournal journal;
    const quint32 kind = get<quint32>(bytes, 8);
    // Only kinds 1 and 2 are accepted. Any other value yields nothing, even when the checksum
    // matches.
    if (kind != quint32(ArchiveJournal::Kind::Overwrite) &&
        kind != quint32(ArchiveJournal::Kind::Append))
        return std::nullopt;
    journal.kind = ArchiveJournal::Kind(kind);
    journal.position = get<quint32>(bytes, 12);
    journal.records = get<quint32>(bytes, 16);
    journal.size = get<qint64>(bytes, 24);
    journal.newSum = get<quint64>(bytes, 32);
    std::memcpy(journal.before.data(), bytes.constData() + kBeforeAt, kRecordSize);
    std::memcpy(journal.after.data(), bytes.constData() + kAfterAt, kRecordSize);
    return journal;
}

} // namespace scaffaro
