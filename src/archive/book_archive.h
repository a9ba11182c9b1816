#pragma once

#include "archive/archive_journal.h"
#include "archive/book_record.h"
#include "archive/own_writes.h"
#include "archive/record_batch.h"
#include "common/program_files.h"

#include <QString>

#include <climits>

#include <chrono>
#include <functional>
#include <optional>
#include <stdexcept>
#include <vector>

namespace scaffaro {

// What kept an archive action from its end.
enum class ArchiveFailure {
    Locked,     // another copy of the program holds the archive
    Unusable,   // a link, a folder, a FIFO or a device where the archive or its
                // journal should be, or an archive with a second name (a hard link)
    Missing,    // the Program folder is not there
    ReadWrite,  // the system refused to open, read, write or flush it
    OutOfRange, // a record the archive does not hold
    TooLarge    // more records than a position can number
};

// Thrown by every BookArchive operation that fails. what() is the
// developer's account (it goes to the log); the user reads
// ArchiveFailureMessage(kind()).
class ArchiveError : public std::runtime_error {
public:
    ArchiveError(ArchiveFailure kind, const std::string& what);
    ArchiveFailure kind() const { return m_kind; }

private:
    ArchiveFailure m_kind;
};

inline constexpr const char* kArchiveFileName = "Archivio_Libri.pro";

// Which file the archive is (device, inode) and how it last changed (size,
// times to the nanosecond): any write to it, by this program or another, or
// another file put in its place, gives another stamp.
struct FileStamp {
    quint64 device = 0;
    quint64 inode = 0;
    qint64 size = 0;
    qint64 modified = 0; // ns since the epoch
    qint64 changed = 0;  // the status change, ns: a modification time set back still moves it
    bool operator==(const FileStamp&) const = default;
};

// The message every window and the command line show for a failed archive
// action, in Italian; also for a file of the catalogue (cover, attachment,
// export) that is Unusable.
QString ArchiveFailureMessage(ArchiveFailure kind);

// How long an archive action waits for another running copy of the program
// to finish its own action before it gives up.
inline constexpr std::chrono::milliseconds kArchiveLockWait{2000};

// Access to Archivio_Libri.pro within one user action: open, work, close.
// The destructor closes the file on every path, so no handle outlives the
// action.
//
// One action at a time: OpenArchive takes an exclusive lock (flock) on the
// archive and holds it until the file is closed, so two running copies of the
// program never interleave their actions; a second one waits up to its lock
// wait and then fails.
//
// Every write (an overwrite in place, or an append of one or more records) is
// all-or-nothing. Before it touches the archive it leaves a journal beside it
// (<archive>.journal, replaced, never written through a link) describing the
// write and the archive it was made for; CloseArchive flushes the archive to
// the disk, then removes the journal and flushes the folder. A write that
// fails, or whose flush fails, is undone before the failure is reported: an
// overwritten record gets its old bytes back, appended records are cut off.
// After a crash, the next action finds the journal and undoes a write left
// half done (a torn record, appended records cut short) when, and only when,
// the journal fits the archive it finds (same size, a record made of the old
// and new bytes, the same last record before an append); a write that was
// wholly done is kept. Any other journal is removed unapplied. So a card
// reported saved is on the disk, and one reported not saved left no trace;
// a power cut can lose only a save that had not been reported.
class BookArchive {
public:
    explicit BookArchive(QString path, std::chrono::milliseconds lockWait = kArchiveLockWait);
    ~BookArchive();
    BookArchive(const BookArchive&) = delete;
    BookArchive& operator=(const BookArchive&) = delete;

    // Opens the file for reading and writing; creates it empty when no file
    // of that name exists. Only a regular file of one name, reached through
    // no link from the archive's folder, is an archive: anything else is
    // refused (Unusable) and never written. Takes the archive's lock and undoes a write left
    // half done by a crash. The read position is before record 1.
    void OpenArchive();
    // Whole records in the file: its size divided by 3150, rounded down.
    int RecordCount();
    // The file's size in bytes, a fragment after the last whole record included.
    qint64 ByteSize();
    // The checksum of records first … first + count - 1, as a journal sums
    // the records an append writes.
    quint64 RecordsSum(int first, int count);
    // Cuts the archive back to its first `keep` records (0 <= keep <=
    // RecordCount()), a trailing fragment dropped too, and makes it durable
    // before it returns. One truncation: a crash leaves the archive either
    // as it was or cut back, never between.
    void CutBack(int keep);
    // The RecordCount the next OpenArchive will find, on a closed archive,
    // without writing anything or creating the file (0 when there is none):
    // takes the lock as OpenArchive does, and counts as if a write a crash
    // left half done were already undone.
    int RecordCountReadOnly();
    // Record n, 1 <= n <= RecordCount(); the read position is then after it.
    BookRecord ReadRecord(int n);
    // Only fields Titolo … `last` of record n, read into the front of
    // `record` (the rest of it is left as it was): a list of titles needs a
    // twentieth of each record. The read position is then after record n.
    void ReadRecordHead(int n, Field last, BookRecord& record);
    // The stamp of the open archive.
    FileStamp Stamp();
    // The stamp of the file at `path` now, without opening it (a link is
    // not followed); nothing when no file can be seen there.
    static std::optional<FileStamp> StampAt(const QString& path);
    // Overwrites record n (1 <= n <= RecordCount()); returns n.
    int WriteRecord(int n, const BookRecord& record);
    // Writes the record at byte RecordCount() × 3150 (over a trailing
    // fragment, if any) and returns its RecordPosition.
    int AppendRecord(const BookRecord& record);
    // Appends all the records after the last whole one, all or nothing, and
    // returns the RecordPosition of the first (0 when `records` is empty).
    // `progress` is told how many are written so far; when it returns false
    // the archive gets its old size back (a trailing fragment its bytes) and
    // 0 is returned.
    int AppendRecords(const std::vector<BookRecord>& records,
                      const std::function<bool(int written)>& progress = {});
    // The same for records whose checksum was taken as they were made.
    int AppendRecords(const RecordBatch& batch,
                      const std::function<bool(int written)>& progress = {});
    // True once the sequential pass has passed the last whole record.
    bool AtEnd();
    // Reads the record after the read position; `position` is its number.
    BookRecord ReadNext(int& position);
    // ReadNext without the copy: the record where it lies in the read-ahead,
    // valid until the next read or the close.
    const BookRecord& ReadNextInPlace(int& position);
    // Records first … first + count - 1 (all within RecordCount()) into
    // `out`, without moving the read position: several threads may read an
    // open archive's parts at once this way. Throws ArchiveError when they
    // cannot all be read.
    void ReadRecordsAt(int first, int count, BookRecord* out) const;
    // Makes the action's writes durable and closes the file. When the flush
    // fails the action's last write is undone before ArchiveError is thrown.
    void CloseArchive();

    // The open archive's identity now (after the recovery, when just opened).
    FileIdentity Identity();

    bool isOpen() const { return m_fd >= 0; }
    const QString& path() const { return m_path; }

private:
    // Appends `count` records whose bytes `block(i, n)` gives for records
    // i … i + n - 1, the first being `front`.
    int appendRecords(size_t count, const BookRecord& front, quint64 sum,
                      const std::function<const char*(size_t i, size_t n)>& block,
                      const std::function<bool(int written)>& progress);
    void ensureOpen() const;
    void openLocked();
    void lock();
    void release();
    void recoverJournal();
    std::optional<ArchiveJournal> readJournal();
    bool journalFits(const ArchiveJournal& journal, qint64 size, bool& complete);
    void startWrite(const ArchiveJournal& journal);
    void commitWrite();
    bool undoWrite();
    void removeJournal();
    void noteChanged(int first, int last);
    void noteOwnWrite();
    void readAt(qint64 offset, char* data, qint64 size);
    void writeAt(qint64 offset, const char* data, qint64 size);
    qint64 fileSize();
    [[noreturn]] void fail(const std::string& what);

    QString m_path;
    QString m_folderPath;     // where the archive is: may be reached through links
    QByteArray m_name;        // the archive's name in it
    QByteArray m_journalName; // the journal's
    // The archive's folder, open for the action: every name is reached from it.
    FolderHandle m_folder;
    std::chrono::milliseconds m_lockWait;
    int m_fd = -1;
    // The sequential pass reads ahead a block of records at a time: one read
    // per record would cost far more than the reading itself on a large archive.
    std::vector<BookRecord> m_ahead;
    int m_aheadFirst = 0; // RecordPosition of m_ahead[0]
    int m_aheadCount = 0; // records held by m_ahead
    int m_count = 0;      // whole records in the file
    int m_passed = 0;     // records passed by the read position
    // The write of this action not yet flushed, and the journal describing it.
    std::optional<ArchiveJournal> m_pending;
    bool m_journalOnDisk = false; // this action's journal is beside the archive
    // The fragment after the last whole record that the pending append writes
    // over: an undo within the action puts it back.
    std::string m_fragment;
    // What this action changed, told to NoteOwnWrite once it is durable.
    FileIdentity m_openIdentity;
    bool m_wrote = false;
    int m_changedFirst = INT_MAX;
    int m_changedLast = 0;
};

} // namespace scaffaro
