#include "archive/archive_journal.h"

#include <cstring>

namespace scaffaro {
namespace {

constexpr char kMagic[8] = {'S', 'C', 'F', 'J', 'R', 'N', 'L', '2'};
// magic 8, kind 4, position 4, records 4, reserved 4, size 8, newSum 8,
// before, after, checksum 8
constexpr qint64 kBeforeAt = 40;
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

} // namespace

quint64 JournalChecksum(const char* data, qint64 size, quint64 start)
{
    // FNV-1a taken eight bytes at a time (a whole import is summed at once),
    // with a shift so the high bits reach the low ones.
    constexpr quint64 kPrime = 1099511628211ull;
    quint64 h = start;
    qint64 i = 0;
    for (; i + 8 <= size; i += 8) {
        quint64 word;
        std::memcpy(&word, data + i, 8);
        h = (h ^ word) * kPrime;
        h ^= h >> 29;
    }
    for (; i < size; ++i) {
        h ^= static_cast<unsigned char>(data[i]);
        h *= kPrime;
    }
    return h;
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
    if (bytes.size() != kJournalSize ||
        std::memcmp(bytes.constData(), kMagic, sizeof kMagic) != 0 ||
        get<quint64>(bytes, kSumAt) != JournalChecksum(bytes.constData(), kSumAt))
        return std::nullopt;
    ArchiveJournal journal;
    const quint32 kind = get<quint32>(bytes, 8);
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
