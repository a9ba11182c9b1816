#pragma once

#include "loans/loan_book.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringList>

namespace scaffaro {

class Card;

// One line of the loans window: the loan, with the book's title and author
// as the archive holds them now.
struct LoanLine {
    Loan loan;
    QString title;
    QString author;
};

enum class LoanOrder { Due, Reader, Title };

// The open loans with their books' titles. The archive is read once, front to
// back, so a title is never older than the card. A failure of the archive
// leaves the titles empty and sets `archiveFailed`.
QList<LoanLine> ReadOpenLoanLines(LoanBook& book, const QString& programFolder,
                                  bool* archiveFailed = nullptr);
// The same for a history (a reader's or a book's).
QList<LoanLine> WithTitles(const QList<Loan>& loans, const QString& programFolder,
                           bool* archiveFailed = nullptr);

// Overdue loans first (the oldest due date first), then the others in
// `order`; ties by due date, then by card.
void SortLoanLines(QList<LoanLine>& lines, LoanOrder order, const QDate& today);
// The lines whose reader or title hold `words` (every word, in any case and
// with or without accents).
QList<LoanLine> FindLoanLines(const QList<LoanLine>& lines, const QString& words);

// The printed overdue list: one line a loan, under the summary's title.
QString OverdueReportTitle(const QDate& today);
QStringList OverdueReportLines(const QList<LoanLine>& overdue, const QDate& today);

// Puts the record of `position` into the card, with its cover (a double-click
// on a loan). False when the archive cannot give it.
bool ShowLoanCard(Card& card, const QString& programFolder, int position);

} // namespace scaffaro
