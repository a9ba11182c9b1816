/*
 * Builds the export's loan-state column. Open loans are read once into a hash keyed by card
 * position. The column's cell function maps a grid row to a card and words that card's state
 * against the date fixed at construction.
 */
#include "catalogue/loan_column.h"

namespace scaffaro {

LoanStateColumn::LoanStateColumn(const QString& programFolder, const QDate& today) : m_today(today)
{
    LoanBook book(programFolder);
    // When two open loans name the same card, insert keeps the later one.
    for (const Loan& loan : book.openLoans())
        m_open.insert(loan.card, loan);
    if (book.failure() != LoansFailure::None)
        m_failure = book.failureMessage();
    m_column.header = QStringLiteral("Prestito");
    m_column.width = 300;
    // Grid row r holds the card of position r + 1.
    m_column.cell = [this](int row) {
        const auto found = m_open.constFind(row + 1);
        if (found == m_open.constEnd())
            return QStringLiteral("Disponibile");
        const QString due = found->due.toString(QStringLiteral("dd/MM/yyyy"));
        return found->isOverdue(m_today)
                   ? QStringLiteral("In prestito a %1, scaduto il %2").arg(found->readerName, due)
                   : QStringLiteral("In prestito a %1 fino al %2").arg(found->readerName, due);
    };
}

} // namespace scaffaro
