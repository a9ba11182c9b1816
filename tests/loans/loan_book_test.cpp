/*
 * Tests LoanBook, which keeps readers and loans of catalogue cards in an SQLite file in the
 * program folder. Each test builds a LoanBook on a RecordingServices folder, drives addReader,
 * updateReader, lend and giveBack, and checks both what the book returns and, through raw SQLite
 * calls that bypass LoanBook, what the file holds. After a refused call the test reads failure()
 * and failureMessage() for that refusal. Further tests cover dates stored in odd forms, and files
 * that are foreign, damaged, newer, of the first schema, not regular, locked by another connection
 * or cut short by a full disk. In each case the file must stay unchanged or consistent.
 */
#include "loans/loan_book.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <set>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

// An empty array when the file cannot be opened.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Runs SQL on a file with SQLite itself, apart from the program's code.
bool runSql(const QString& path, const char* sql)
{
    // Both steps must succeed. Close is called even after a failed open, since sqlite3_open can
    // still return a handle that must be closed.
    sqlite3* db = nullptr;
    const bool ok = sqlite3_open(QFile::encodeName(path).constData(), &db) == SQLITE_OK &&
                    sqlite3_exec(db, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// The first column of the first row of a query, as text.
std::string queryText(const QString& path, const char* sql)
{
    sqlite3* db = nullptr;
    // "(failed)" matches no expected value, so a query that cannot run shows up as a mismatch.
    std::string value = "(failed)";
    sqlite3_stmt* statement = nullptr;
    // The file is opened read-only, so checking it never writes to it.
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK &&
        sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW)
        value = reinterpret_cast<const char*>(sqlite3_column_text(statement, 0));
    // Finalizing or closing a null pointer is a no-op in SQLite, so this cleanup also covers the
    // failed paths.
    sqlite3_finalize(statement);
    sqlite3_close(db);
    return value;
}

class LoanBookTest : public ::testing::Test {
protected:
    QString dbPath() const { return services.path(kLoansFileName); }
    // Adds a reader with id 0 and returns the id the book assigns. A refusal yields 0 and prints
    // the failure detail.
    qint64 reader(LoanBook& book, const QString& name)
    {
        const auto id = book.addReader({0, name, QStringLiteral("333 1234567"), {}, {}});
        EXPECT_TRUE(id) << book.failureDetail().toStdString();
        return id.value_or(0);
    }

    test::RecordingServices services;
    QDate today() const { return services.today(); }
};

} // namespace

TEST_F(LoanBookTest, LendShowsTheLoanUntilItIsReturned)
{
    LoanBook book(services.programFolder());
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    // lend takes the card, the reader, the lent date and the due date.
    ASSERT_TRUE(book.lend(3, maria, QDate(2026, 12, 3), QDate(2027, 1, 3)));

    const auto loan = book.openLoanOf(3);
    ASSERT_TRUE(loan);
    EXPECT_EQ(loan->readerName, QStringLiteral("Maria Rossi"));
    EXPECT_EQ(loan->lent, QDate(2026, 12, 3));
    EXPECT_EQ(loan->due, QDate(2027, 1, 3));
    // LoanStateText takes the optional loan: with a value it describes the loan, and when empty it
    // gives the available text.
    EXPECT_EQ(LoanStateText(loan),
              QStringLiteral("In prestito a Maria Rossi dal 03/12/2026, da restituire entro il "
                             "03/01/2027"));
    EXPECT_FALSE(book.openLoanOf(4));
    EXPECT_EQ(LoanStateText(book.openLoanOf(4)), QStringLiteral("Disponibile"));

    // A second loan of a book that is out is refused and changes nothing.
    EXPECT_FALSE(book.lend(3, maria, today(), today().addDays(30)));
    EXPECT_EQ(book.failure(), LoansFailure::Lent);
    EXPECT_EQ(book.openLoans().size(), 1);

    // A return closes the open loan. A second return of the same card is refused with NotLent.
    ASSERT_TRUE(book.giveBack(3, today()));
    EXPECT_FALSE(book.openLoanOf(3));
    EXPECT_FALSE(book.giveBack(3, today()));
    EXPECT_EQ(book.failure(), LoansFailure::NotLent);
    const auto history = book.cardHistory(3);
    ASSERT_EQ(history.size(), 1);
    EXPECT_EQ(history[0].returned, today());

    // Kept in the file: another copy of the program reads the same.
    ASSERT_TRUE(book.lend(3, maria, today(), today().addDays(30)));
    // A second book on the same folder sees the returned loan and the new open one, two entries in
    // all.
    LoanBook other(services.programFolder());
    EXPECT_EQ(other.cardHistory(3).size(), 2);
    EXPECT_TRUE(other.openLoanOf(3));
}

TEST_F(LoanBookTest, RefusedLendsLeaveNoLoan)
{
    LoanBook book(services.programFolder());
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    const struct {
        int card;
        qint64 reader;
        LoansFailure failure;
    } cases[] = {
        {0, maria, LoansFailure::NewCard},        // a new card not yet saved
        {5, maria + 100, LoansFailure::NoReader}, // a reader gone meanwhile
    };
    for (const auto& c : cases) {
        EXPECT_FALSE(book.lend(c.card, c.reader, today(), today().addDays(30)));
        EXPECT_EQ(book.failure(), c.failure) << c.card;
        EXPECT_FALSE(book.failureMessage().isEmpty());
    }
    EXPECT_TRUE(book.openLoans().isEmpty());
    // The raw count confirms that no row reached the file.
    EXPECT_EQ(queryText(dbPath(), "SELECT count(*) FROM loans"), "0");
}

TEST_F(LoanBookTest, OverdueFollowsTheDateOfTheServices)
{
    LoanBook book(services.programFolder());
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    // Setting services.date changes what today() returns.
    services.date = QDate(2026, 12, 16);
    const struct {
        int card;
        QDate due;
        bool returned;
        bool overdue;
    } cases[] = {
        {1, QDate(2026, 12, 15), false, true},  // due yesterday
        {2, QDate(2026, 12, 16), false, false}, // due today: still in time
        {3, QDate(2026, 12, 1), true, false},   // late, but back
        {4, QDate(2026, 11, 30), false, true},  // the oldest comes first
        {5, QDate(2027, 1, 15), false, false},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(book.lend(c.card, maria, QDate(2026, 11, 1), c.due));
        if (c.returned) {
            ASSERT_TRUE(book.giveBack(c.card, QDate(2026, 12, 10)));
        }
    }
    QList<int> overdue;
    // Ordered by due date, oldest first: card 4 falls due before card 1, so the list is 4, 1. Card
    // 2, due on the services' date itself, is not overdue, and card 3 is returned.
    for (const Loan& loan : book.overdueLoans(services.today()))
        overdue << loan.card;
    EXPECT_EQ(overdue, QList<int>({4, 1}));
    for (const auto& c : cases) {
        const auto loan = book.cardHistory(c.card).first();
        EXPECT_EQ(loan.isOverdue(services.today()), c.overdue) << c.card;
    }
    // A month later every open one is late.
    services.date = QDate(2027, 2, 1);
    // Cards 1, 2, 4 and 5 are still open and all now past their due dates, which gives 4.
    EXPECT_EQ(book.overdueLoans(services.today()).size(), 4);
}

TEST_F(LoanBookTest, RenamedReaderShowsEverywhere)
{
    LoanBook book(services.programFolder());
    const qint64 id = reader(book, QStringLiteral("Maria Rosi"));
    ASSERT_TRUE(book.lend(7, id, today(), today().addDays(30)));
    ASSERT_TRUE(book.giveBack(7, today()));
    ASSERT_TRUE(book.lend(8, id, today(), today().addDays(30)));
    // updateReader takes the whole record, id included, and replaces every field.
    ASSERT_TRUE(book.updateReader({id, QStringLiteral("Maria Rossi"), QStringLiteral("333"),
                                   QStringLiteral("maria@example.org"), QStringLiteral("")}));
    EXPECT_EQ(book.openLoanOf(8)->readerName, QStringLiteral("Maria Rossi"));
    for (const Loan& loan : book.readerHistory(id))
        EXPECT_EQ(loan.readerName, QStringLiteral("Maria Rossi"));
    EXPECT_EQ(book.readers().first().email, QStringLiteral("maria@example.org"));
    // An id that names no reader is refused with NoReader.
    EXPECT_FALSE(book.updateReader({id + 5, QStringLiteral("Nessuno"), {}, {}, {}}));
    EXPECT_EQ(book.failure(), LoansFailure::NoReader);
}

TEST_F(LoanBookTest, HistoriesOfAReaderAndOfABookLatestFirst)
{
    LoanBook book(services.programFolder());
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    const qint64 luca = reader(book, QStringLiteral("Luca Bianchi"));
    const struct {
        int card;
        qint64 reader;
        QDate lent;
    } lends[] = {{1, maria, QDate(2026, 1, 10)},
                 {1, luca, QDate(2026, 3, 1)},
                 {2, maria, QDate(2026, 2, 5)},
                 {1, maria, QDate(2026, 6, 1)}};
    // Every loan is returned ten days later, so card 1 can be lent again by the next entry.
    for (const auto& l : lends) {
        ASSERT_TRUE(book.lend(l.card, l.reader, l.lent, l.lent.addDays(30)));
        ASSERT_TRUE(book.giveBack(l.card, l.lent.addDays(10)));
    }
    QList<QDate> ofMaria, ofBook;
    for (const Loan& loan : book.readerHistory(maria))
        ofMaria << loan.lent;
    for (const Loan& loan : book.cardHistory(1))
        ofBook << loan.lent;
    // Three of the four loans belong to this reader, latest lent date first. The card history
    // holds the three loans of card 1 from both readers.
    EXPECT_EQ(ofMaria, QList<QDate>({QDate(2026, 6, 1), QDate(2026, 2, 5), QDate(2026, 1, 10)}));
    EXPECT_EQ(ofBook, QList<QDate>({QDate(2026, 6, 1), QDate(2026, 3, 1), QDate(2026, 1, 10)}));
    // Readers come by name.
    const auto readers = book.readers();
    ASSERT_EQ(readers.size(), 2);
    EXPECT_EQ(readers[0].name, QStringLiteral("Luca Bianchi"));
}

// A date as the file holds it reads as Qt's own parser reads it: every day
// of years with and without 29 February (centuries too), days and months
// past their end, the year 0, and texts of other forms.
TEST_F(LoanBookTest, StoredDatesReadAsQtReadsThem)
{
    LoanBook book(services.programFolder());
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    // The book's connection is closed before the raw inserts. readerHistory below still reads the
    // rows.
    book.close();
    QStringList texts;
    // 13 years × 14 months (0 to 13) × 33 days (0 to 32) give 6006 texts. The six malformed texts
    // added after them make 6012.
    for (int year : {0, 1, 4, 100, 1582, 1900, 1999, 2000, 2023, 2024, 2026, 2100, 9999})
        for (int month = 0; month <= 13; ++month)
            for (int day = 0; day <= 32; ++day)
                texts << QString::asprintf("%04d-%02d-%02d", year, month, day);
    texts << QStringLiteral("2026-1-03") << QStringLiteral("2026/01/03")
          << QStringLiteral("20a6-01-03") << QStringLiteral("2026-01-3x") << QString()
          << QStringLiteral("+2026-01-0");
    QByteArray sql = "BEGIN;";
    // Row i gets card i+1, so loan.card-1 leads back to its text. The same text goes into lent,
    // due and returned.
    for (qsizetype i = 0; i < texts.size(); ++i)
        sql += QStringLiteral("INSERT INTO loans (card, reader, lent, due, returned) "
                              "VALUES (%1, %2, '%3', '%3', '%3');")
                   .arg(i + 1)
                   .arg(maria)
                   .arg(texts[i])
                   .toUtf8();
    sql += "COMMIT;";
    // All rows go in one transaction.
    ASSERT_TRUE(runSql(dbPath(), sql.constData()));

    const QList<Loan> loans = book.readerHistory(maria);
    ASSERT_EQ(loans.size(), texts.size());
    // differ counts every mismatch, but only the first five are reported in detail.
    int differ = 0;
    for (const Loan& loan : loans) {
        const QString& text = texts[loan.card - 1];
        const QDate qt = QDate::fromString(text, Qt::ISODate);
        for (const QDate& read : {loan.lent, loan.due, loan.returned})
            if (read != qt && ++differ <= 5)
                ADD_FAILURE() << text.toStdString() << " read as "
                              << read.toString(Qt::ISODate).toStdString() << ", Qt reads "
                              << qt.toString(Qt::ISODate).toStdString();
    }
    EXPECT_EQ(differ, 0);
}

TEST_F(LoanBookTest, ReadingWithoutAFileMakesNone)
{
    LoanBook book(services.programFolder());
    // With no file, the book is usable, reads come back empty and no file is made.
    EXPECT_TRUE(book.usable());
    EXPECT_FALSE(book.openLoanOf(1));
    EXPECT_TRUE(book.openLoans().isEmpty());
    EXPECT_TRUE(book.readers().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(dbPath()));
    // The first change makes it, with the file's rules.
    reader(book, QStringLiteral("Maria Rossi"));
    // The first write creates the file with delete journaling, the current schema version and a
    // sound structure.
    EXPECT_EQ(queryText(dbPath(), "PRAGMA journal_mode"), "delete");
    EXPECT_EQ(queryText(dbPath(), "PRAGMA user_version"), std::to_string(kLoansSchemaVersion));
    EXPECT_EQ(queryText(dbPath(), "PRAGMA integrity_check"), "ok");
}

// A file that is not ours, or not readable as a database, is never written,
// and the program goes on without loans.
TEST_F(LoanBookTest, AForeignOrDamagedFileIsLeftAsItIs)
{
    const QString path = dbPath();
    const struct {
        const char* name;
        std::function<void()> make;
        LoansFailure failure;
    } cases[] = {
        {"text",
         [&] {
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::WriteOnly));
             // Plain text repeated 200 times, so no SQLite header is present.
             f.write(QByteArray("Prestiti di dicembre: Maria, Luca\n").repeated(200));
         },
         LoansFailure::Foreign},
        {"another program's database",
         [&] {
             // A valid SQLite database, but with none of the loan tables.
             ASSERT_TRUE(runSql(path, "CREATE TABLE contacts (name TEXT, phone TEXT);"
                                      "INSERT INTO contacts VALUES ('Maria', '333');"));
         },
         LoansFailure::Foreign},
        {"ours with torn pages",
         [&] {
             {
                 LoanBook book(services.programFolder());
                 const auto id = book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
                 ASSERT_TRUE(id);
                 // 300 loans with 200-character notes grow the file past eight 4096-byte pages, as
                 // asserted below.
                 for (int card = 1; card <= 300; ++card)
                     ASSERT_TRUE(book.lend(card, *id, today(), today().addDays(30),
                                           QString(200, QLatin1Char('x'))));
             }
             QFile f(path);
             ASSERT_TRUE(f.open(QIODevice::ReadWrite));
             ASSERT_GT(f.size(), 4096 * 8);
             // Starting at offset 4096 leaves the first page, which holds SQLite's header, intact,
             // so the file still opens as a database. Every other page after it is overwritten
             // with one repeated byte.
             for (qint64 page = 1; page * 4096 < f.size(); page += 2) {
                 f.seek(page * 4096);
                 f.write(QByteArray(4096, '\x5a'));
             }
         },
         LoansFailure::Damaged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Clears what the previous case left at the name.
        QFile::remove(path);
        c.make();
        const QByteArray before = bytesOf(path);
        ASSERT_FALSE(before.isEmpty());

        LoanBook book(services.programFolder());
        EXPECT_TRUE(book.readers().isEmpty());
        EXPECT_FALSE(book.openLoanOf(1));
        EXPECT_EQ(book.failure(), c.failure);
        // Every read comes back empty and every write is refused, and the first failure stays the
        // same through all of them.
        EXPECT_FALSE(book.usable());
        EXPECT_FALSE(book.addReader({0, QStringLiteral("Luca"), {}, {}, {}}));
        EXPECT_FALSE(book.lend(1, 1, today(), today().addDays(30)));
        EXPECT_FALSE(book.giveBack(1, today()));
        EXPECT_EQ(book.failure(), c.failure);
        EXPECT_TRUE(book.failureMessage().contains(QStringLiteral("Prestiti_Libri.db")));
        EXPECT_TRUE(book.failureMessage().contains(QStringLiteral("catalogo si può usare")));
        book.close();
        // The bytes are unchanged after closing, and no journal was left beside the file.
        EXPECT_EQ(bytesOf(path), before);
        EXPECT_FALSE(QFileInfo::exists(path + "-journal"));
    }
}

TEST_F(LoanBookTest, ANewerSchemaIsReadButNeverChanged)
{
    {
        LoanBook book(services.programFolder());
        ASSERT_TRUE(book.lend(2, reader(book, QStringLiteral("Maria Rossi")), today(),
                              today().addDays(30)));
    }
    // A later version added a column and moved the schema on.
    ASSERT_TRUE(runSql(dbPath(), "ALTER TABLE loans ADD COLUMN shelf TEXT;"
                                 "PRAGMA user_version = 9;"));
    const QByteArray before = bytesOf(dbPath());

    LoanBook book(services.programFolder());
    ASSERT_TRUE(book.openLoanOf(2));
    EXPECT_EQ(book.openLoanOf(2)->readerName, QStringLiteral("Maria Rossi"));
    // readOnly: reads still work, and every write is refused with Newer.
    EXPECT_TRUE(book.readOnly());
    EXPECT_FALSE(book.giveBack(2, today()));
    EXPECT_EQ(book.failure(), LoansFailure::Newer);
    EXPECT_TRUE(book.failureMessage().contains(QStringLiteral("più recente")));
    EXPECT_FALSE(book.lend(3, 1, today(), today().addDays(30)));
    EXPECT_EQ(book.failure(), LoansFailure::Newer);
    // Still readable after the refusal.
    EXPECT_EQ(book.openLoans().size(), 1);
    book.close();
    EXPECT_EQ(bytesOf(dbPath()), before);
}

TEST_F(LoanBookTest, AFileOfTheFirstSchemaIsBroughtUpToDate)
{
    // The first schema, as the first version of the program wrote it.
    ASSERT_TRUE(runSql(
        dbPath(), "PRAGMA application_id = 1396916550;"
                  "CREATE TABLE readers (id INTEGER PRIMARY KEY, name TEXT NOT NULL,"
                  " phone TEXT NOT NULL DEFAULT '', email TEXT NOT NULL DEFAULT '',"
                  " note TEXT NOT NULL DEFAULT '');"
                  "CREATE TABLE loans (id INTEGER PRIMARY KEY, card INTEGER NOT NULL CHECK (card > "
                  "0), reader INTEGER NOT NULL REFERENCES readers(id), lent TEXT NOT NULL,"
                  " due TEXT NOT NULL, returned TEXT, note TEXT NOT NULL DEFAULT '');"
                  "CREATE UNIQUE INDEX loans_one_open ON loans(card) WHERE returned IS NULL;"
                  "CREATE INDEX loans_by_card ON loans(card, lent);"
                  "CREATE INDEX loans_by_reader ON loans(reader, lent);"
                  "INSERT INTO readers (name) VALUES ('Maria Rossi');"
                  "INSERT INTO loans (card, reader, lent, due) VALUES (4, 1, '2026-11-01', "
                  "'2026-12-01');"
                  "PRAGMA user_version = 1;"));
    // Reading alone does not upgrade the file.
    LoanBook book(services.programFolder());
    // Read as it is …
    ASSERT_EQ(book.overdueLoans(today()).size(), 1);
    // … and brought up to date by the first change.
    ASSERT_TRUE(book.lend(5, 1, today(), today().addDays(30)));
    book.close();
    // After the first write the file is at version 2, has the loans_open_by_due index, and keeps
    // the old row along with the new one.
    EXPECT_EQ(queryText(dbPath(), "PRAGMA user_version"), "2");
    EXPECT_EQ(queryText(dbPath(), "SELECT count(*) FROM sqlite_schema WHERE name = "
                                  "'loans_open_by_due'"),
              "1");
    EXPECT_EQ(queryText(dbPath(), "SELECT group_concat(card) FROM loans"), "4,5");
}

// The file's name in the Program folder holds something a write must not
// go through: nothing is read or written, and what is there stays.
TEST_F(LoanBookTest, SomethingElseAtTheNameIsRefused)
{
    // A valid loans database outside the program folder, whose bytes must never change.
    QTemporaryDir elsewhere;
    const QString outside = elsewhere.filePath(QStringLiteral("outside.db"));
    {
        test::RecordingServices other;
        LoanBook book(other.programFolder());
        ASSERT_TRUE(book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}}));
        book.close();
        ASSERT_TRUE(QFile::copy(other.path(kLoansFileName), outside));
    }
    const QByteArray outsideBytes = bytesOf(outside);
    const QString path = dbPath();
    const struct {
        const char* name;
        std::function<bool()> make;
    } cases[] = {
        {"link to a database", [&] { return QFile::link(outside, path); }},
        {"second name of a database",
         [&] { return ::link(qPrintable(outside), qPrintable(path)) == 0; }},
        {"FIFO", [&] { return ::mkfifo(qPrintable(path), 0600) == 0; }},
        {"folder", [&] { return QDir().mkdir(path); }},
        {"link at the journal's name",
         [&] {
             // A valid copy at the name, with a symbolic link at its journal name pointing to a
             // file in the other folder that does not exist yet.
             return QFile::copy(outside, path) &&
                    QFile::link(elsewhere.filePath(QStringLiteral("journal")),
                                path + QStringLiteral("-journal"));
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.make());
        // Each case gets a new book, and each must be refused as Unusable.
        LoanBook book(services.programFolder());
        EXPECT_FALSE(book.addReader({0, QStringLiteral("Luca"), {}, {}, {}}));
        EXPECT_EQ(book.failure(), LoansFailure::Unusable);
        EXPECT_TRUE(book.readers().isEmpty());
        EXPECT_FALSE(book.usable());
        book.close();
        // Neither the outside database nor the link's target has changed or been created.
        EXPECT_EQ(bytesOf(outside), outsideBytes);
        EXPECT_FALSE(QFileInfo::exists(elsewhere.filePath(QStringLiteral("journal"))));
        // Each kind of entry is removed so the next case starts with nothing at the name.
        QFile::remove(path + QStringLiteral("-journal"));
        QDir(path).removeRecursively();
        QFile::remove(path);
    }
}

// A second copy of the program that holds the file waits, then is told.
TEST_F(LoanBookTest, ASecondCopyWaitsThenSaysSo)
{
    // The second argument bounds how long the book waits for the lock, and 100 ms keeps the test
    // short.
    LoanBook book(services.programFolder(), std::chrono::milliseconds(100));
    const qint64 maria = reader(book, QStringLiteral("Maria Rossi"));
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(QFile::encodeName(dbPath()).constData(), &other), SQLITE_OK);
    // BEGIN IMMEDIATE takes the write lock on the other connection, so the book's lend cannot
    // start its write.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    EXPECT_FALSE(book.lend(1, maria, today(), today().addDays(30)));
    EXPECT_EQ(book.failure(), LoansFailure::Locked);
    EXPECT_TRUE(book.failureMessage().contains(QStringLiteral("Un'altra copia")));
    ASSERT_EQ(sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr), SQLITE_OK);
    sqlite3_close(other);
    // Once the other connection commits and closes, the same book lends again.
    EXPECT_TRUE(book.lend(1, maria, today(), today().addDays(30)));
}

// A full disk in the middle of a loan: the loan is refused whole, every loan
// reported before is there, and the file reads back intact.
TEST_F(LoanBookTest, AFullDiskRefusesTheLoanWhole)
{
    qint64 maria = 0;
    {
        LoanBook book(services.programFolder());
        maria = reader(book, QStringLiteral("Maria Rossi"));
        ASSERT_TRUE(book.lend(1, maria, today(), today().addDays(30)));
    }
    // The file's size after one loan is the base for the limit below.
    const qint64 size = QFileInfo(dbPath()).size();
    // Room for a few loans with long notes, then the disk is full.
    const int done = test::RunWithFileSizeLimit(size + 12 * 1024, [&] {
        LoanBook book(services.programFolder());
        int lent = 0;
        // Each loan carries a 1500-character note, so the 12 KiB of room fills within a few loans.
        for (int card = 2; card < 200; ++card) {
            if (!book.lend(card, maria, today(), today().addDays(30),
                           QString(1500, QLatin1Char('n'))))
                return book.failure() == LoansFailure::ReadWrite ? 100 + lent : 1;
            ++lent;
        }
        return 2;
    });
    ASSERT_GE(done, 100) << "the full disk was not reported as such";
    const int lentBeforeFull = done - 100;
    EXPECT_EQ(queryText(dbPath(), "PRAGMA integrity_check"), "ok");
    // The loan made before the limit plus the ones reported as lent, with nothing from the refused
    // one.
    EXPECT_EQ(queryText(dbPath(), "SELECT count(*) FROM loans"),
              std::to_string(1 + lentBeforeFull));
    LoanBook book(services.programFolder());
    // With the limit gone, a new book lends again and counts every open loan: the first, the ones
    // lent under the limit, and card 500.
    EXPECT_TRUE(book.lend(500, maria, today(), today().addDays(30)));
    EXPECT_EQ(book.openLoans().size(), 2 + lentBeforeFull);
}
