#pragma once

#include <QDate>
#include <QList>
#include <QSet>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace scaffaro {

// Loans live in their own file beside the archive, so the archive's bytes
// stay those every older copy and other program reads; copying the Program
// folder still moves the whole catalogue.
inline constexpr const char* kLoansFileName = "Prestiti_Libri.db";
// The schema this program writes; a file of a later one is only read.
inline constexpr int kLoansSchemaVersion = 2;
// What a new loan's due date defaults to, in days from today.
inline constexpr int kDefaultLoanDays = 30;
// How long a change waits for another running copy of the program to
// finish its own before it gives up.
inline constexpr std::chrono::milliseconds kLoansLockWait{2000};

// Why the loans could not be read or changed.
enum class LoansFailure {
    None,
    Locked,    // another copy of the program kept the file busy
    Unusable,  // a link, a folder, a FIFO or a device at the file's name, or
               // a file with a second name (a hard link)
    Foreign,   // not a database, or a database of something else
    Damaged,   // our database, but its pages do not read back
    Newer,     // written by a later version: read only
    ReadWrite, // the system refused: rights, a full disk, input or output
    Missing,   // the Program folder is not there
    NoReader,  // the reader asked for is not in the file
    Lent,      // the card is already lent
    NotLent,   // the card is on the shelf
    NewCard    // a card not yet saved has no number to lend it by
};

// The Italian message for a failure; empty for None.
QString LoansFailureMessage(LoansFailure failure);

struct Reader {
    qint64 id = 0;
    QString name;
    QString phone;
    QString email;
    QString note;
};

struct Loan {
    qint64 id = 0;
    int card = 0; // the card's RecordPosition: cards are never deleted
    qint64 reader = 0;
    QString readerName;
    QDate lent;
    QDate due;
    QDate returned; // null while the book is out
    QString note;

    bool isOpen() const { return returned.isNull(); }
    bool isOverdue(const QDate& today) const { return isOpen() && due < today; }
};

} // namespace scaffaro

// Moved as bytes when a list of thousands of loans grows.
Q_DECLARE_TYPEINFO(scaffaro::Loan, Q_RELOCATABLE_TYPE);

namespace scaffaro {

// The card window's line under the cover: "Disponibile", or who has the
// book since when and until when.
QString LoanStateText(const std::optional<Loan>& loan);

// Prestiti_Libri.db: readers and loans in SQLite, through its C API rather
// than Qt's driver, because the file must be opened the way every file of
// the Program folder is (a regular file reached through no link, never a
// second name of a file outside) and the driver hides the open flags
// (SQLITE_OPEN_NOFOLLOW), the busy wait and the moment of the first read
// that tells a foreign file from ours.
//
// Every change is one transaction in the rollback journal (journal_mode
// DELETE, synchronous FULL), not WAL: the folder may live on a USB stick
// whose file system has no shared memory, and a journal beside the file
// keeps a change all or nothing through a kill or a full disk. A second
// copy of the program waits up to its lock wait, then is told so.
//
// The file is made at the first change; reading a missing file finds no
// loans. A file that is not ours, or damaged, is never written: every call
// fails with its kind and the catalogue goes on without loans. A file of a
// later schema is read and never changed.
class LoanBook {
public:
    explicit LoanBook(QString programFolder, std::chrono::milliseconds lockWait = kLoansLockWait);
    ~LoanBook();
    LoanBook(const LoanBook&) = delete;
    LoanBook& operator=(const LoanBook&) = delete;

    const QString& folder() const { return m_folder; }
    // The failure of the last call (None after a success).
    LoansFailure failure() const { return m_failure; }
    QString failureMessage() const { return LoansFailureMessage(m_failure); }
    // The developer's account of the last failure (for the log).
    const QString& failureDetail() const { return m_detail; }
    // Whether the file can be read at all (None, or Newer: read only).
    bool usable();
    bool readOnly();

    // Readers, by name.
    QList<Reader> readers();
    std::optional<qint64> addReader(const Reader& reader);
    bool updateReader(const Reader& reader);

    // Lends `card` to `reader`; the new loan's id, or nothing.
    std::optional<qint64> lend(int card, qint64 reader, const QDate& lent, const QDate& due,
                               const QString& note = QString());
    // Marks the open loan of `card` returned on `date`.
    bool giveBack(int card, const QDate& date);

    // The loan of `card` that is open, when the book is out.
    std::optional<Loan> openLoanOf(int card);
    // Every open loan, in no given order.
    QList<Loan> openLoans();
    // The same one at a time, for a list that keeps thousands of them its
    // own way. False on a failure (the loans visited are then to be dropped).
    bool visitOpenLoans(const std::function<void(const Loan&)>& visit);
    // Open loans due before `today`, oldest due date first.
    QList<Loan> overdueLoans(const QDate& today);
    // Every loan of a reader or of a card, the latest first.
    QList<Loan> readerHistory(qint64 reader);
    QList<Loan> cardHistory(int card);
    // The cards that are out, for the search's choice of lent or available.
    QSet<int> lentCards();

    // Closes the file; the next call opens it again.
    void close();

private:
    enum class Want { Read, Write };
    bool open(Want want);
    bool fail(LoansFailure failure, const QString& detail);
    bool failSql(const char* what);
    bool exec(const char* sql);
    bool checkFile(bool& exists);
    bool prepareSchema();
    bool migrate(int from);
    QList<Loan> loans(const char* sql, const std::function<void(sqlite3_stmt*)>& bind);
    bool visitLoans(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                    const std::function<void(const Loan&)>& visit);
    template <typename Body> bool change(Body body);

    QString m_folder;
    std::chrono::milliseconds m_lockWait;
    sqlite3* m_db = nullptr;
    bool m_writable = false;
    bool m_newer = false;
    bool m_missing = false; // no file yet: reads find nothing
    LoansFailure m_failure = LoansFailure::None;
    LoansFailure m_sticky = LoansFailure::None; // foreign or damaged: never opened again
    QString m_detail;
    sqlite3_stmt* m_stateQuery = nullptr;
};

} // namespace scaffaro
