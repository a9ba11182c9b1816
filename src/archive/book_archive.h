#pragma once

#include "archive/book_record.h"

#include <QFile>
#include <QString>

#include <stdexcept>
#include <vector>

namespace scaffaro {

// Thrown by every BookArchive operation that fails. Windows catch it and show
// their own message; the archive never shows one.
class ArchiveError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

inline constexpr const char* kArchiveFileName = "Archivio_Libri.pro";

// The archive access message shown by the windows when an archive action fails.
QString ArchiveAccessMessage();

// Access to Archivio_Libri.pro within one user action: open, work, close.
// The destructor closes the file on every path, so no handle outlives the
// action. An action that wrote flushes the file to the disk before its close
// reports success, so a card reported saved survives a power cut.
//
// Overwriting a record in place is made all-or-nothing by a rollback
// journal beside the archive (<archive>.journal): the old record is saved
// there before the new one is written and removed once the new one is on
// disk. The kernel may cut a write short when the process is killed, so a
// journal found at the next open means an overwrite was interrupted, and the
// old record is put back.
class BookArchive {
public:
    explicit BookArchive(QString path);
    ~BookArchive();
    BookArchive(const BookArchive&) = delete;
    BookArchive& operator=(const BookArchive&) = delete;

    // Opens the file for reading and writing; creates it empty when no file
    // of that name exists. The read position is before record 1.
    void OpenArchive();
    // Whole records in the file: its size divided by 3150, rounded down.
    int RecordCount();
    // Record n, 1 <= n <= RecordCount(); the read position is then after it.
    BookRecord ReadRecord(int n);
    // Overwrites record n (1 <= n <= RecordCount()); returns n.
    int WriteRecord(int n, const BookRecord& record);
    // Writes the record at byte RecordCount() × 3150 (over a trailing
    // fragment, if any) and returns its RecordPosition.
    int AppendRecord(const BookRecord& record);
    // True once the sequential pass has passed the last whole record.
    bool AtEnd();
    // Reads the record after the read position; `position` is its number.
    BookRecord ReadNext(int& position);
    // ReadNext without the copy: the record where it lies in the read-ahead,
    // valid until the next read or the close.
    const BookRecord& ReadNextInPlace(int& position);
    // Closes the file; when the action wrote, the data reaches the disk first.
    void CloseArchive();

    bool isOpen() const { return m_file.isOpen(); }
    const QString& path() const { return m_path; }

private:
    void ensureOpen() const;
    void writeAt(int n, const BookRecord& record);
    void writeJournal(int n);
    void recoverJournal();
    void flushArchive();
    [[noreturn]] void fail(const QString& what);

    QString m_path;
    QString m_journalPath;
    QFile m_file;
    // The sequential pass reads ahead a block of records at a time: one read
    // per record would cost far more than the reading itself on a large archive.
    std::vector<BookRecord> m_ahead;
    int m_aheadFirst = 0; // RecordPosition of m_ahead[0]
    int m_aheadCount = 0; // records held by m_ahead
    int m_count = 0;      // whole records in the file
    int m_passed = 0;     // records passed by the read position
    bool m_wrote = false;
    bool m_journal = false; // a journal of this action is on disk
};

} // namespace scaffaro
