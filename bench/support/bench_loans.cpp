/*
 * Builds a loans database of a chosen size for the benchmarks. LoanBook first creates the file,
 * its schema and reader 1. SQLite is then opened on the same file, and the remaining readers and
 * all loans go in through two reused prepared statements. The transaction is committed only if
 * every step succeeded.
 */
#include "support/bench_loans.h"

#include "loans/loan_book.h"

#include <QDate>
#include <QFile>

#include <sqlite3.h>

namespace scaffaro::bench {

bool WriteLoans(const QString& programFolder, int cards, int loans, int open, int readers)
{
    // The program makes the file and its schema; the rows go in with SQLite
    // directly, in one transaction, to be quick.
    {
        // The inner scope ends the LoanBook before SQLite opens the file itself.
        LoanBook book(programFolder);
        if (!book.addReader({0, QStringLiteral("Lettore 1"), {}, {}, {}}))
            return false;
    }
    sqlite3* db = nullptr;
    const QByteArray path = QFile::encodeName(programFolder + QLatin1String(kLoansFileName));
    if (sqlite3_open(path.constData(), &db) != SQLITE_OK)
        return false;
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_stmt* reader = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO readers (name, phone) VALUES (?, '333 1234567')", -1,
                       &reader, nullptr);
    // Reader 1 came from addReader, so the loop adds readers 2 to readers. Each name is bound and
    // stepped, and the statement is reset for the next row. A failed step ends the loop, and the
    // rollback below discards the batch.
    for (int r = 2; ok && r <= readers; ++r) {
        const QByteArray name = QStringLiteral("Lettore %1 Rossi").arg(r).toUtf8();
        sqlite3_bind_text(reader, 1, name.constData(), int(name.size()), SQLITE_TRANSIENT);
        ok = sqlite3_step(reader) == SQLITE_DONE;
        sqlite3_reset(reader);
    }
    sqlite3_finalize(reader);
    sqlite3_stmt* loan = nullptr;
    sqlite3_prepare_v2(
        db, "INSERT INTO loans (card, reader, lent, due, returned) VALUES (?, ?, ?, ?, ?)", -1,
        &loan, nullptr);
    // A fixed today keeps the overdue share independent of the day the benchmark runs.
    const QDate today(2026, 12, 16);
    for (int i = 0; ok && i < loans; ++i) {
        // The last open indices are the ones still out: with loans 1000 and open 100, that is i
        // 900–999.
        const bool isOpen = i >= loans - open;
        // Open loans on distinct cards; returned ones anywhere.
        const int card = isOpen ? 1 + int((qint64(i) * 7919) % cards) : 1 + (i * 31) % cards;
        // Open loans were lent 0–39 days ago and fall due 30 days later, so those with i % 40 from
        // 31 to 39 (9 in 40) are overdue. Returned loans were lent 101–400 days ago and came back
        // after 20 days.
        const QDate lent = today.addDays(isOpen ? -(i % 40) : -(400 - i % 300));
        const QByteArray lentText = lent.toString(Qt::ISODate).toUtf8();
        const QByteArray dueText = lent.addDays(30).toString(Qt::ISODate).toUtf8();
        const QByteArray backText = lent.addDays(20).toString(Qt::ISODate).toUtf8();
        sqlite3_bind_int(loan, 1, card);
        // Readers cycle through 1 … readers by loan index.
        sqlite3_bind_int(loan, 2, 1 + i % readers);
        sqlite3_bind_text(loan, 3, lentText.constData(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(loan, 4, dueText.constData(), -1, SQLITE_TRANSIENT);
        if (isOpen)
            sqlite3_bind_null(loan, 5);
        else
            sqlite3_bind_text(loan, 5, backText.constData(), -1, SQLITE_TRANSIENT);
        ok = sqlite3_step(loan) == SQLITE_DONE;
        sqlite3_reset(loan);
    }
    sqlite3_finalize(loan);
    // The result is true only when every insert and the commit succeeded. After a failure the
    // rollback is still attempted and false is returned.
    ok = sqlite3_exec(db, ok ? "COMMIT" : "ROLLBACK", nullptr, nullptr, nullptr) == SQLITE_OK && ok;
    sqlite3_close(db);
    return ok;
}

} // namespace scaffaro::bench
