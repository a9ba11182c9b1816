#pragma once

#include "catalogue/catalogue_writer.h"
#include "loans/loan_book.h"

#include <QDate>
#include <QHash>
#include <QString>

namespace scaffaro {

// The export's optional last column: each card's loan state, read once from
// the loans' file ("Disponibile", or who has it until when).
class LoanStateColumn {
public:
    LoanStateColumn(const QString& programFolder, const QDate& today);
    LoanStateColumn(const LoanStateColumn&) = delete;
    LoanStateColumn& operator=(const LoanStateColumn&) = delete;

    const ExtraColumn& column() const { return m_column; }
    // Why the states could not be read (they all read "Disponibile" then).
    const QString& failureMessage() const { return m_failure; }

private:
    QHash<int, Loan> m_open;
    QDate m_today;
    QString m_failure;
    ExtraColumn m_column;
};

} // namespace scaffaro
