#pragma once

#include "archive/book_record.h"

#include <QByteArray>

#include <optional>

namespace scaffaro {

// What an archive action leaves beside the archive (<archive>.journal) while
// it writes, so that a write cut short by a crash can be undone by the next
// action. It describes the one write in progress and the state of the archive
// it was written for, so it is never applied to another archive.
struct ArchiveJournal {
    enum class Kind : quint32 {
        Overwrite = 1, // record `position` is being overwritten in place
        Append = 2,    // `records` records are being appended from `position`
    };
    Kind kind = Kind::Overwrite;
    quint32 position = 0;
    quint32 records = 0;
    // Overwrite: the archive's size in bytes, which an overwrite keeps.
    // Append: the size the archive is cut back to (its whole records).
    qint64 size = 0;
    // Checksum of everything the write puts into the archive.
    quint64 newSum = 0;
    // Overwrite: the old record. Append: the archive's last record (zero
    // bytes when it had none).
    BookRecord before;
    // The first record written: the new record, or the first appended one.
    BookRecord after;
};

inline constexpr qint64 kJournalSize = 6348;

// A checksum of bytes fed in pieces of any size: the sum of the whole is the
// same however it is cut. Eight independent lanes take 64 bytes at a time, so
// a whole import is summed at the speed of memory.
class JournalSum {
public:
    JournalSum();
    void Add(const char* data, qint64 size);
    quint64 Value() const;

private:
    static constexpr int kLanes = 8;
    quint64 m_lane[kLanes];
    char m_pending[8 * kLanes];
    int m_pendingSize = 0;
    qint64 m_total = 0;
};

// The checksum of `size` bytes in one piece.
quint64 JournalChecksum(const char* data, qint64 size);

// The journal's bytes (host byte order), ending with a checksum of the rest.
QByteArray EncodeJournal(const ArchiveJournal& journal);
// The journal these bytes hold; nothing when they are not a whole journal
// (wrong length, magic or kind, or a checksum that does not match).
std::optional<ArchiveJournal> DecodeJournal(const QByteArray& bytes);

} // namespace scaffaro
