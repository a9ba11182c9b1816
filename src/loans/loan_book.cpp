/*
 * Keeps readers and loans in an SQLite file in the program folder, opened only when a call needs
 * it. Every public call goes through open(Read or Write). That call checks the file and its
 * journal from a folder descriptor, opens it with SQLite, verifies the application id and schema
 * version, and migrates the file when it is opened for writing. Failures are stored through fail
 * and failSql; Foreign, Damaged and Unusable stick for the object's life. Writes run in change,
 * which wraps a body in BEGIN IMMEDIATE and COMMIT and rolls back while keeping the body's
 * failure. Reads turn rows of the shared column list into Loan values through loanOf.
 */
#include "loans/loan_book.h"

#include "common/program_files.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

#include <cerrno>
#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace scaffaro {
namespace {

// "SCAF": tells our file from any other SQLite database.
constexpr int kApplicationId = 0x53434146;

// Step n brings a file of schema n - 1 to schema n; each runs in the
// transaction that sets user_version, so a file is at one version or the next.
constexpr const char* kMigrations[kLoansSchemaVersion] = {
    // 1: readers and loans. A card is known by its position, since cards are
    // never deleted; at most one open loan per card.
    "PRAGMA application_id = 1396916550;"
    "CREATE TABLE readers ("
    "  id INTEGER PRIMARY KEY,"
    "  name TEXT NOT NULL,"
    "  phone TEXT NOT NULL DEFAULT '',"
    "  email TEXT NOT NULL DEFAULT '',"
    "  note TEXT NOT NULL DEFAULT '');"
    "CREATE TABLE loans ("
    "  id INTEGER PRIMARY KEY,"
    "  card INTEGER NOT NULL CHECK (card > 0),"
    "  reader INTEGER NOT NULL REFERENCES readers(id),"
    "  lent TEXT NOT NULL,"
    "  due TEXT NOT NULL,"
    "  returned TEXT,"
    "  note TEXT NOT NULL DEFAULT '');"
    "CREATE UNIQUE INDEX loans_one_open ON loans(card) WHERE returned IS NULL;"
    "CREATE INDEX loans_by_card ON loans(card, lent);"
    "CREATE INDEX loans_by_reader ON loans(reader, lent);",
    // 2: the overdue list reads the open loans by due date.
    "CREATE INDEX loans_open_by_due ON loans(due) WHERE returned IS NULL;",
};
static_assert(kApplicationId == 1396916550);

// ISO text is YYYY-MM-DD, so for four-digit years text order is date order, which the "due < ?"
// comparison in overdueLoans relies on.
QString dateText(const QDate& date)
{
    return date.toString(Qt::ISODate);
}

// The day, or an invalid date (as Qt's parser gives for 2026-02-30 or the
// year 0), counted without Qt's calendars.
QDate gregorianDate(int year, int month, int day)
{
    static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return {};
    // Gregorian leap rule: 1900 is not a leap year (divisible by 100, not by 400), 2000 is.
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    // February gets its 29th day only in a leap year: day 29 of month 2 in a common year gives 29
    // > 28 + 0, so the date is invalid.
    if (day > kDays[month - 1] + (month == 2 && leap))
        return {};
    // The Julian day of a Gregorian date, counting years from March.
    const int a = (14 - month) / 12;
    // y is 64-bit, so 365 * y and the later sums stay exact.
    const qint64 y = qint64(year) + 4800 - a;
    const int m = month + 12 * a - 3;
    return QDate::fromJulianDay(day + (153 * m + 2) / 5 + 365 * y + y / 4 - y / 100 + y / 400 -
                                32045);
}

QDate dateOf(sqlite3_stmt* statement, int column)
{
    // A NULL column, such as the returned date of an open loan, gives a null pointer and so an
    // invalid date.
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    if (!text)
        return {};
    const int length = sqlite3_column_bytes(statement, column);
    // The program writes YYYY-MM-DD: read by hand, as a list of thousands of
    // loans reads three dates each; anything else goes through Qt's parser.
    const auto digits = [text](int from, int count) {
        int value = 0;
        for (int i = from; i < from + count; ++i) {
            if (text[i] < '0' || text[i] > '9')
                return -1;
            value = value * 10 + (text[i] - '0');
        }
        return value;
    };
    // The length is tested first, so text[4] and text[7] lie within the column's bytes.
    if (length == 10 && text[4] == '-' && text[7] == '-') {
        const int year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
        if (year >= 0 && month >= 0 && day >= 0)
            return gregorianDate(year, month, day);
    }
    return QDate::fromString(QString::fromLatin1(text, length), Qt::ISODate);
}

QString textOf(sqlite3_stmt* statement, int column)
{
    const char* text = reinterpret_cast<const char*>(sqlite3_column_text(statement, column));
    // The text is fetched before its byte count, the order SQLite documents for conversions. A
    // NULL column gives no bytes and so an empty string.
    return QString::fromUtf8(text, sqlite3_column_bytes(statement, column));
}

void bindText(sqlite3_stmt* statement, int index, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, since utf8 is destroyed when this function
    // returns.
    sqlite3_bind_text(statement, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

// A prepared statement, finalized with the object.
class Statement {
public:
    Statement(sqlite3* db, const char* sql)
    {
        // On failure the handle stays null. operator bool reports that, and each caller tests it
        // before stepping.
        sqlite3_prepare_v2(db, sql, -1, &m_statement, nullptr);
    }
    ~Statement() { sqlite3_finalize(m_statement); }
    // Copying is deleted so each statement is finalized exactly once.
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;
    sqlite3_stmt* get() const { return m_statement; }
    explicit operator bool() const { return m_statement != nullptr; }

private:
    sqlite3_stmt* m_statement = nullptr;
};

// The trailing space lets callers append a WHERE clause directly. The column order is the one
// loanOf reads by index 0 to 7.
constexpr const char* kLoanColumns =
    "SELECT l.id, l.card, l.reader, r.name, l.lent, l.due, l.returned, l.note "
    "FROM loans l JOIN readers r ON r.id = l.reader ";

// `names`, when given, keeps the readers' names met so far.
Loan loanOf(sqlite3_stmt* statement, QHash<qint64, QString>* names = nullptr)
{
    Loan loan;
    loan.id = sqlite3_column_int64(statement, 0);
    loan.card = sqlite3_column_int(statement, 1);
    loan.reader = sqlite3_column_int64(statement, 2);
    // The first loan of a reader reads column 3. Later loans of that reader reuse the stored
    // string. visitOpenLoans fills the hash beforehand, so there column 3 (selected as NULL) is
    // never read.
    if (names) {
        auto name = names->find(loan.reader);
        if (name == names->end())
            name = names->insert(loan.reader, textOf(statement, 3));
        loan.readerName = *name;
    } else {
        loan.readerName = textOf(statement, 3);
    }
    loan.lent = dateOf(statement, 4);
    loan.due = dateOf(statement, 5);
    loan.returned = dateOf(statement, 6);
    loan.note = textOf(statement, 7);
    return loan;
}

} // namespace

// None and any value outside the cases give an empty message.
QString LoansFailureMessage(LoansFailure failure)
{
    switch (failure) {
    case LoansFailure::None:
        return {};
    case LoansFailure::Locked:
        return QStringLiteral("Un'altra copia del programma sta registrando un prestito. "
                              "Riprovare fra qualche istante.");
    case LoansFailure::Unusable:
        return QStringLiteral("Al posto del file dei prestiti (Prestiti_Libri.db) c'è un "
                              "collegamento, una cartella o un file speciale: i prestiti non sono "
                              "disponibili. Il file non è stato toccato; il catalogo si può usare "
                              "come sempre.");
    case LoansFailure::Foreign:
        return QStringLiteral("Il file Prestiti_Libri.db nella cartella del programma non è un "
                              "archivio dei prestiti di Scaffaro: i prestiti non sono disponibili "
                              "finché non viene spostato altrove. Il file non è stato modificato; "
                              "il catalogo si può usare come sempre.");
    case LoansFailure::Damaged:
        return QStringLiteral("L'archivio dei prestiti (Prestiti_Libri.db) è danneggiato: i "
                              "prestiti non sono disponibili. Il file non è stato modificato; il "
                              "catalogo si può usare come sempre. Ripristinare il file da una "
                              "copia di sicurezza.");
    case LoansFailure::Newer:
        return QStringLiteral("L'archivio dei prestiti è stato scritto da una versione più recente "
                              "di Scaffaro: i prestiti si possono consultare ma non modificare.");
    case LoansFailure::ReadWrite:
        return QStringLiteral("Impossibile leggere o scrivere l'archivio dei prestiti "
                              "(Prestiti_Libri.db): il disco può essere pieno, protetto o "
                              "staccato. L'operazione non è stata registrata.");
    case LoansFailure::Missing:
        return QStringLiteral("La cartella del programma non è più disponibile: i prestiti non "
                              "si possono leggere né registrare.");
    case LoansFailure::NoReader:
        return QStringLiteral("Il lettore scelto non è più nell'elenco dei lettori.");
    case LoansFailure::Lent:
        return QStringLiteral("Il libro risulta già in prestito.");
    case LoansFailure::NotLent:
        return QStringLiteral("Il libro non risulta in prestito.");
    case LoansFailure::NewCard:
        return QStringLiteral("Salvare la scheda prima di prestare il libro.");
    }
    return {};
}

// No open loan reads as available. Otherwise the text names the reader and gives both dates as
// dd/MM/yyyy.
QString LoanStateText(const std::optional<Loan>& loan)
{
    if (!loan)
        return QStringLiteral("Disponibile");
    return QStringLiteral("In prestito a %1 dal %2, da restituire entro il %3")
        .arg(loan->readerName, loan->lent.toString(QStringLiteral("dd/MM/yyyy")),
             loan->due.toString(QStringLiteral("dd/MM/yyyy")));
}

LoanBook::LoanBook(QString programFolder, std::chrono::milliseconds lockWait)
    : m_folder(std::move(programFolder)), m_lockWait(lockWait)
{
}

LoanBook::~LoanBook()
{
    // Closing here finalizes the kept statement before the connection goes.
    close();
}

void LoanBook::close()
{
    // The kept statement is finalized before the connection, since sqlite3_close_v2 would
    // otherwise leave the connection open until it is finalized.
    sqlite3_finalize(m_stateQuery);
    m_stateQuery = nullptr;
    sqlite3_close_v2(m_db);
    m_db = nullptr;
    // The flags are reset so the next open starts fresh; m_sticky and the last failure are kept.
    m_writable = m_newer = m_missing = false;
}

// Always returns false, so callers can write "return fail(...)" or "x || fail(...)".
bool LoanBook::fail(LoansFailure failure, const QString& detail)
{
    m_failure = failure;
    m_detail = detail;
    if (!detail.isEmpty())
        qCDebug(lcFiles).noquote() << "loans:" << detail;
    // A file that is not ours, or damaged, stays as it is: nothing opens it
    // again in this object, so nothing can write it.
    if (failure == LoansFailure::Foreign || failure == LoansFailure::Damaged ||
        failure == LoansFailure::Unusable) {
        // m_sticky makes every later open fail at once with the same failure.
        m_sticky = failure;
        close();
    }
    return false;
}

bool LoanBook::failSql(const char* what)
{
    // Without a connection there is nothing to ask, so the failure counts as a file that can't be
    // opened.
    const int code = m_db ? sqlite3_extended_errcode(m_db) : SQLITE_CANTOPEN;
    const QString detail = QStringLiteral("%1: %2").arg(
        QString::fromUtf8(what),
        m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QStringLiteral("no database"));
    // Masking keeps the primary code of an extended one: a busy snapshot, for example, still maps
    // to Locked.
    switch (code & 0xff) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
        return fail(LoansFailure::Locked, detail);
    case SQLITE_NOTADB:
        return fail(LoansFailure::Foreign, detail);
    case SQLITE_CORRUPT:
        return fail(LoansFailure::Damaged, detail);
    case SQLITE_CANTOPEN:
        // Only the extended symlink code, raised by SQLITE_OPEN_NOFOLLOW, marks the file as
        // Unusable; other open failures count as ReadWrite.
        return fail(code == SQLITE_CANTOPEN_SYMLINK ? LoansFailure::Unusable
                                                    : LoansFailure::ReadWrite,
                    detail);
    default:
        return fail(LoansFailure::ReadWrite, detail);
    }
}

bool LoanBook::exec(const char* sql)
{
    // Success gives true. Otherwise failSql records the failure with the SQL text as detail and
    // returns false.
    return sqlite3_exec(m_db, sql, nullptr, nullptr, nullptr) == SQLITE_OK || failSql(sql);
}

// The file is looked at from a descriptor of the Program folder, the way
// common/program_files reaches every file there: a link, a FIFO, a device or
// a folder at the name, or a second name of a file elsewhere, is refused
// before SQLite ever opens it (SQLite opens by path; it is given
// SQLITE_OPEN_NOFOLLOW besides, and its journal's name is looked at too).
bool LoanBook::checkFile(bool& exists)
{
    const FolderHandle root = OpenFolder(m_folder);
    // A vanished folder is Missing; any other reason the folder won't open is ReadWrite.
    if (!root.isOpen())
        return fail(errno == ENOENT ? LoansFailure::Missing : LoansFailure::ReadWrite,
                    QStringLiteral("cannot open the Program folder"));
    exists = false;
    for (const QByteArray& name :
         {QByteArray(kLoansFileName), QByteArray(kLoansFileName) + "-journal"}) {
        const int fd = OpenBeneath(root.fd(), name, O_PATH);
        if (fd < 0) {
            // An absent file or journal is fine. Any other failure to reach it beneath the folder
            // is reported as a link.
            if (errno == ENOENT)
                continue;
            return fail(LoansFailure::Unusable, QStringLiteral("%1 is a link").arg(name));
        }
        struct stat info {};
        const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
        ::close(fd);
        // st_nlink above 1 refuses a second name of a file that also lives elsewhere.
        if (!regular || info.st_nlink > 1)
            return fail(LoansFailure::Unusable,
                        QStringLiteral("%1 is not a regular file of one name").arg(name));
        // Only the main file counts: a journal on its own leaves exists false.
        if (name == kLoansFileName)
            exists = true;
    }
    return true;
}

bool LoanBook::open(Want want)
{
    // The failure is cleared at every call, so a success doesn't carry an old failure.
    m_failure = LoansFailure::None;
    m_detail.clear();
    if (m_sticky != LoansFailure::None)
        return fail(m_sticky, QString());
    // An open connection serves any read, but serves a write only if it was opened writable.
    if (m_db && (want == Want::Read || m_writable))
        return true;
    // A read connection to a newer schema is never reopened for writing. It stays open, so reading
    // goes on.
    if (m_db && m_newer)
        return fail(LoansFailure::Newer, QString());
    // What remains is a read-only connection asked to write: it is closed and reopened writable.
    close();

    bool exists = false;
    if (!checkFile(exists))
        return false;
    // Reading with no file creates none. m_missing makes the read calls return empty results
    // without a failure.
    if (!exists && want == Want::Read) {
        m_missing = true;
        return true;
    }
    // SQLite refuses a link anywhere on the path given with NOFOLLOW; the
    // Program folder itself may be reached through links, so it is named by
    // its own path.
    const QString folder = QFileInfo(m_folder).canonicalFilePath();
    const QByteArray path = QFile::encodeName(folder + QLatin1Char('/') + kLoansFileName);
    const int flags =
        (want == Want::Write ? SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE : SQLITE_OPEN_READONLY) |
        SQLITE_OPEN_NOFOLLOW | SQLITE_OPEN_NOMUTEX;
    // failSql reads the error from the handle SQLite may return even on failure; close then
    // releases that handle.
    if (sqlite3_open_v2(path.constData(), &m_db, flags, nullptr) != SQLITE_OK) {
        failSql("open");
        close();
        return false;
    }
    m_writable = want == Want::Write;
    // Extended codes are needed for lend to tell SQLITE_CONSTRAINT_UNIQUE from other step
    // failures.
    sqlite3_extended_result_codes(m_db, 1);
    // A locked file is retried for up to lockWait before SQLite returns busy, which maps to
    // Locked.
    sqlite3_busy_timeout(m_db, int(m_lockWait.count()));
    // Made by this open, or swapped for something else meanwhile.
    if (!checkFile(exists))
        return false;
    if (!prepareSchema()) {
        // On Newer the connection stays open with m_newer set, so the file can still be read.
        if (m_failure != LoansFailure::Newer)
            close();
        return false;
    }
    return true;
}

bool LoanBook::prepareSchema()
{
    int applicationId = 0, version = 0, objects = 0;
    {
        // One statement reads the application id, the schema version and the count of schema
        // objects together.
        Statement query(m_db, "SELECT (SELECT application_id FROM pragma_application_id),"
                              " (SELECT user_version FROM pragma_user_version),"
                              " (SELECT count(*) FROM sqlite_schema)");
        if (!query || sqlite3_step(query.get()) != SQLITE_ROW)
            return failSql("reading the schema");
        applicationId = sqlite3_column_int(query.get(), 0);
        version = sqlite3_column_int(query.get(), 1);
        objects = sqlite3_column_int(query.get(), 2);
    }
    // A file with all three at zero is taken as new, for example the file just created by a write
    // open.
    const bool empty = applicationId == 0 && version == 0 && objects == 0;
    // A file that is not empty and lacks our id is Foreign, even an SQLite file with tables and id
    // 0; it is never written.
    if (!empty && applicationId != kApplicationId)
        return fail(
            LoansFailure::Foreign,
            QStringLiteral("application id %1, %2 objects").arg(applicationId).arg(objects));
    // Foreign keys are a per-connection setting, so this runs on every open to enforce the reader
    // reference on loans.
    if (!exec("PRAGMA foreign_keys = ON"))
        return false;
    // A newer schema can be read but not written. A write open fails with Newer, and open keeps
    // the connection for reading.
    if (version > kLoansSchemaVersion) {
        m_newer = true;
        if (m_writable)
            return fail(LoansFailure::Newer, QStringLiteral("schema %1").arg(version));
        return true;
    }
    // Reading an empty file behaves like reading no file at all.
    if (empty && !m_writable) {
        m_missing = true;
        return true;
    }
    if (!m_writable)
        return true;
    // DELETE mode keeps the journal under the name checkFile looks at; FULL syncs at every commit.
    if (!exec("PRAGMA journal_mode = DELETE") || !exec("PRAGMA synchronous = FULL"))
        return false;
    // A file at version 1, with a current version of 2, runs step 2 only; a new file at 0 runs
    // every step.
    return version == kLoansSchemaVersion || migrate(version);
}

bool LoanBook::migrate(int from)
{
    for (int version = from + 1; version <= kLoansSchemaVersion; ++version) {
        // The write lock is taken before user_version is read, so no other copy can migrate
        // between the read and the step.
        if (!exec("BEGIN IMMEDIATE"))
            return false;
        // Another copy may have migrated it while this one waited.
        int found = 0;
        {
            Statement query(m_db, "PRAGMA user_version");
            if (query && sqlite3_step(query.get()) == SQLITE_ROW)
                found = sqlite3_column_int(query.get(), 0);
        }
        const QByteArray step = QByteArray(kMigrations[version - 1]) +
                                "PRAGMA user_version = " + QByteArray::number(version) + ";";
        // A step another copy already made is skipped, but COMMIT still runs to end the
        // transaction.
        if (found < version && !exec(step.constData())) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        if (!exec("COMMIT")) {
            sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
            return false;
        }
        // If another copy was further ahead, the loop jumps past its version. From 0 with found 2,
        // version becomes 2 and the loop ends.
        version = std::max(version, found);
    }
    return true;
}

// True also when there is no file: reads then give empty results.
bool LoanBook::usable()
{
    return open(Want::Read);
}

bool LoanBook::readOnly()
{
    // A missing file is not read-only: the first write creates it.
    return !open(Want::Read) || m_newer;
}

template <typename Body> bool LoanBook::change(Body body)
{
    if (!open(Want::Write))
        return false;
    // IMMEDIATE takes the write lock at the start, so a second writer waits up to lockWait and
    // then fails as Locked, rather than at COMMIT.
    if (!exec("BEGIN IMMEDIATE"))
        return false;
    if (body() && exec("COMMIT"))
        return true;
    // The failure from the body or COMMIT is saved and restored around the rollback, so the caller
    // sees that failure.
    const LoansFailure failure = m_failure;
    const QString detail = m_detail;
    // m_db can be null here because a Foreign, Damaged or Unusable failure inside the body closes
    // the connection.
    if (m_db && !sqlite3_get_autocommit(m_db))
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
    m_failure = failure;
    m_detail = detail;
    return false;
}

QList<Reader> LoanBook::readers()
{
    QList<Reader> found;
    if (!open(Want::Read) || m_missing)
        return found;
    // Readers are ordered by name regardless of case, then by id, so readers with the same name
    // keep the order they were added.
    Statement query(m_db, "SELECT id, name, phone, email, note FROM readers "
                          "ORDER BY name COLLATE NOCASE, id");
    if (!query) {
        failSql("readers");
        return found;
    }
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW)
        found.append({sqlite3_column_int64(query.get(), 0), textOf(query.get(), 1),
                      textOf(query.get(), 2), textOf(query.get(), 3), textOf(query.get(), 4)});
    // A failure partway through returns the rows read so far, with the failure recorded.
    if (step != SQLITE_DONE)
        failSql("readers");
    return found;
}

std::optional<qint64> LoanBook::addReader(const Reader& reader)
{
    std::optional<qint64> id;
    const bool done = change([&] {
        Statement insert(m_db,
                         "INSERT INTO readers (name, phone, email, note) VALUES (?, ?, ?, ?)");
        if (!insert)
            return failSql("add reader");
        // Name, phone and email are trimmed; the note is stored as given.
        bindText(insert.get(), 1, reader.name.trimmed());
        bindText(insert.get(), 2, reader.phone.trimmed());
        bindText(insert.get(), 3, reader.email.trimmed());
        bindText(insert.get(), 4, reader.note);
        if (sqlite3_step(insert.get()) != SQLITE_DONE)
            return failSql("add reader");
        id = sqlite3_last_insert_rowid(m_db);
        return true;
    });
    // The id may have been set before COMMIT failed, so it is dropped when the transaction did not
    // complete.
    if (!done)
        id.reset();
    return id;
}

bool LoanBook::updateReader(const Reader& reader)
{
    return change([&] {
        Statement update(
            m_db, "UPDATE readers SET name = ?, phone = ?, email = ?, note = ? WHERE id = ?");
        if (!update)
            return failSql("update reader");
        bindText(update.get(), 1, reader.name.trimmed());
        bindText(update.get(), 2, reader.phone.trimmed());
        bindText(update.get(), 3, reader.email.trimmed());
        bindText(update.get(), 4, reader.note);
        sqlite3_bind_int64(update.get(), 5, reader.id);
        if (sqlite3_step(update.get()) != SQLITE_DONE)
            return failSql("update reader");
        // No changed row means no reader has that id, and change rolls back.
        return sqlite3_changes(m_db) == 1 || fail(LoansFailure::NoReader, QString());
    });
}

std::optional<qint64> LoanBook::lend(int card, qint64 reader, const QDate& lent, const QDate& due,
                                     const QString& note)
{
    // The failure is cleared here because the card check returns before open would clear it.
    m_failure = LoansFailure::None;
    if (card <= 0) {
        fail(LoansFailure::NewCard, QString());
        return std::nullopt;
    }
    std::optional<qint64> id;
    // The reader is checked first so a missing one reports NoReader; the foreign key would refuse
    // it too, but as a constraint failure that failSql maps to ReadWrite.
    const bool done = change([&] {
        {
            Statement known(m_db, "SELECT 1 FROM readers WHERE id = ?");
            if (!known)
                return failSql("lend");
            sqlite3_bind_int64(known.get(), 1, reader);
            const int step = sqlite3_step(known.get());
            if (step == SQLITE_DONE)
                return fail(LoansFailure::NoReader, QString());
            if (step != SQLITE_ROW)
                return failSql("lend");
        }
        Statement insert(m_db, "INSERT INTO loans (card, reader, lent, due, note) "
                               "VALUES (?, ?, ?, ?, ?)");
        if (!insert)
            return failSql("lend");
        sqlite3_bind_int(insert.get(), 1, card);
        sqlite3_bind_int64(insert.get(), 2, reader);
        bindText(insert.get(), 3, dateText(lent));
        bindText(insert.get(), 4, dateText(due));
        bindText(insert.get(), 5, note);
        const int step = sqlite3_step(insert.get());
        // The unique index on open loans refuses a second open loan of the same card, reported as
        // Lent.
        if (step == SQLITE_CONSTRAINT_UNIQUE)
            return fail(LoansFailure::Lent, QString());
        if (step != SQLITE_DONE)
            return failSql("lend");
        id = sqlite3_last_insert_rowid(m_db);
        return true;
    });
    if (!done)
        id.reset();
    return id;
}

bool LoanBook::giveBack(int card, const QDate& date)
{
    return change([&] {
        // That index allows at most one open loan per card, so at most one row changes; none means
        // NotLent.
        Statement update(m_db, "UPDATE loans SET returned = ? WHERE card = ? AND returned IS NULL");
        if (!update)
            return failSql("return");
        bindText(update.get(), 1, dateText(date));
        sqlite3_bind_int(update.get(), 2, card);
        if (sqlite3_step(update.get()) != SQLITE_DONE)
            return failSql("return");
        return sqlite3_changes(m_db) == 1 || fail(LoansFailure::NotLent, QString());
    });
}

std::optional<Loan> LoanBook::openLoanOf(int card)
{
    // Unsaved cards and a missing file have no loan, and no failure is recorded for them.
    if (card <= 0 || !open(Want::Read) || m_missing)
        return std::nullopt;
    // Asked at every step through the cards: prepared once.
    if (!m_stateQuery) {
        const QByteArray sql = QByteArray(kLoanColumns) + "WHERE l.card = ? AND l.returned IS NULL";
        // The persistent flag tells SQLite that this statement is kept across many calls.
        if (sqlite3_prepare_v3(m_db, sql.constData(), -1, SQLITE_PREPARE_PERSISTENT, &m_stateQuery,
                               nullptr) != SQLITE_OK) {
            failSql("loan of a card");
            return std::nullopt;
        }
    }
    sqlite3_reset(m_stateQuery);
    sqlite3_bind_int(m_stateQuery, 1, card);
    const int step = sqlite3_step(m_stateQuery);
    std::optional<Loan> loan;
    if (step == SQLITE_ROW)
        loan = loanOf(m_stateQuery);
    else if (step != SQLITE_DONE)
        failSql("loan of a card");
    // A statement left after a row keeps its read open; resetting it lets other copies write
    // between calls.
    sqlite3_reset(m_stateQuery);
    return loan;
}

QList<Loan> LoanBook::loans(const char* sql, const std::function<void(sqlite3_stmt*)>& bind)
{
    QList<Loan> found;
    // Any failure gives an empty list, never a partial one.
    if (!visitLoans(sql, bind, [&](const Loan& loan) { found.append(loan); }))
        found.clear();
    return found;
}

bool LoanBook::visitLoans(const char* sql, const std::function<void(sqlite3_stmt*)>& bind,
                          const std::function<void(const Loan&)>& visit)
{
    if (!open(Want::Read))
        return false;
    if (m_missing)
        return true;
    const QByteArray text = QByteArray(kLoanColumns) + sql;
    Statement query(m_db, text.constData());
    if (!query)
        return failSql("loans");
    // Queries without parameters pass an empty bind.
    if (bind)
        bind(query.get());
    // A reader's name read once and shared by all the reader's loans: a list
    // of thousands of loans has a few hundred readers.
    QHash<qint64, QString> names;
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW)
        visit(loanOf(query.get(), &names));
    return step == SQLITE_DONE || failSql("loans");
}

bool LoanBook::visitOpenLoans(const std::function<void(const Loan&)>& visit)
{
    if (!open(Want::Read))
        return false;
    if (m_missing)
        return true;
    // The readers' names first, each once, then the loans alone: thousands
    // of loans have a few hundred readers, and looking each loan's reader up
    // in the file costs more than reading all of them. One reading, so the
    // two agree.
    if (!exec("BEGIN"))
        return false;
    QHash<qint64, QString> names;
    bool read = false;
    {
        Statement readers(m_db, "SELECT id, name FROM readers");
        // step starts as an error, so a statement that failed to prepare counts as not read.
        int step = SQLITE_ERROR;
        while (readers && (step = sqlite3_step(readers.get())) == SQLITE_ROW)
            names.insert(sqlite3_column_int64(readers.get(), 0), textOf(readers.get(), 1));
        read = step == SQLITE_DONE;
    }
    if (read) {
        // The columns of every list of loans, the name left to `names`.
        Statement loans(m_db, "SELECT l.id, l.card, l.reader, NULL, l.lent, l.due, l.returned, "
                              "l.note FROM loans l WHERE l.returned IS NULL");
        int step = SQLITE_ERROR;
        while (loans && (step = sqlite3_step(loans.get())) == SQLITE_ROW) {
            // A loan of no reader (a file another program wrote) is left out,
            // as the other lists leave it.
            if (names.contains(sqlite3_column_int64(loans.get(), 2)))
                visit(loanOf(loans.get(), &names));
        }
        read = step == SQLITE_DONE;
    }
    if (!read) {
        failSql("open loans");
        // failSql runs before the rollback so it reports the error of the failing statement.
        sqlite3_exec(m_db, "ROLLBACK", nullptr, nullptr, nullptr);
        return false;
    }
    // COMMIT ends the read transaction; a failure there is recorded and returns false.
    return exec("COMMIT");
}

QList<Loan> LoanBook::openLoans()
{
    // Every open loan, in no set order.
    return loans("WHERE l.returned IS NULL", {});
}

QList<Loan> LoanBook::overdueLoans(const QDate& today)
{
    const QString day = dateText(today);
    // Due strictly before today: a loan due yesterday is listed, one due today is not.
    return loans("WHERE l.returned IS NULL AND l.due < ? ORDER BY l.due, l.id",
                 [&](sqlite3_stmt* s) { bindText(s, 1, day); });
}

QList<Loan> LoanBook::readerHistory(qint64 reader)
{
    // Newest loan first; loans lent on the same day are ordered by id, highest first.
    return loans("WHERE l.reader = ? ORDER BY l.lent DESC, l.id DESC",
                 [&](sqlite3_stmt* s) { sqlite3_bind_int64(s, 1, reader); });
}

QList<Loan> LoanBook::cardHistory(int card)
{
    return loans("WHERE l.card = ? ORDER BY l.lent DESC, l.id DESC",
                 [&](sqlite3_stmt* s) { sqlite3_bind_int(s, 1, card); });
}

// The card of each open loan; a missing file gives an empty set.
QSet<int> LoanBook::lentCards()
{
    QSet<int> lent;
    if (!open(Want::Read) || m_missing)
        return lent;
    Statement query(m_db, "SELECT card FROM loans WHERE returned IS NULL");
    if (!query) {
        failSql("lent cards");
        return lent;
    }
    int step;
    while ((step = sqlite3_step(query.get())) == SQLITE_ROW) {
        lent.insert(sqlite3_column_int(query.get(), 0));
    }
    // As in readers, a failure partway through keeps the cards read so far.
    if (step != SQLITE_DONE)
        failSql("lent cards");
    return lent;
}

} // namespace scaffaro
