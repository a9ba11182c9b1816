#pragma once

#include "common/services.h"
#include "loans/loan_book.h"

#include <QDialog>

class QComboBox;
class QDateEdit;
class QLineEdit;

namespace scaffaro {

// "Presta…": the reader, chosen from the list or added, the due date
// (30 days from today unless changed) and a note.
class TfrmPresta : public QDialog {
    Q_OBJECT
public:
    TfrmPresta(Services& services, LoanBook& book, const QString& bookTitle,
               QWidget* parent = nullptr);

    // The loan made, once the window closed with "Presta".
    std::optional<qint64> loan() const { return m_loan; }

public slots:
    void btnPrestaClick();

private:
    void readerChosen();

    Services& m_services;
    LoanBook& m_book;
    int m_card = 0;
    QComboBox* m_readers = nullptr;
    QLineEdit* m_name = nullptr;
    QLineEdit* m_phone = nullptr;
    QLineEdit* m_email = nullptr;
    QDateEdit* m_due = nullptr;
    QLineEdit* m_note = nullptr;
    std::optional<qint64> m_loan;

    friend bool OpenLendWindow(Services&, LoanBook&, int, const QString&, QWidget*);
};

// Lends the card at `position` through the window; a failure is shown. True
// when the book was lent.
bool OpenLendWindow(Services& services, LoanBook& book, int position, const QString& bookTitle,
                    QWidget* parent = nullptr);

} // namespace scaffaro
