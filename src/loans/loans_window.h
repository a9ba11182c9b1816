#pragma once

#include "common/services.h"
#include "loans/loan_list.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QLineEdit;
class QTreeView;

namespace scaffaro {

class Card;

// The open loans: overdue ones first and marked, sorted by due date, reader
// or title, found by reader or title; "Restituito" on the chosen one, a
// reader's and a book's history, the overdue list printed. A double-click
// puts the loan's card into the editor's card.
class TfrmPrestiti : public QDialog {
    Q_OBJECT
public:
    TfrmPrestiti(Services& services, Card* card, QWidget* parent = nullptr);

    // The card a double-click chose; 0 when none.
    int chosenCard() const { return m_chosen; }
    const LoanListModel& lines() const { return *m_lines; }

public slots:
    void reload();
    void showLines();
    void lstPrestitiDblClick();
    void btnRestituitoClick();
    void btnStoriaLettoreClick();
    void btnStoriaLibroClick();
    void btnStampaScadutiClick();

private:
    int currentRow() const;
    void showHistory(const QString& title, const QList<Loan>& loans);

    Services& m_services;
    Card* m_card;
    LoanBook m_book;
    LoanListModel* m_lines = nullptr;
    QLineEdit* m_find = nullptr;
    QComboBox* m_order = nullptr;
    QTreeView* m_list = nullptr;
    QLabel* m_summary = nullptr;
    int m_chosen = 0;
};

// Opens the loans window modally; the card a double-click chose (0 for none).
// With a card, the chosen record is put into it.
int OpenLoansWindow(Services& services, Card* card, QWidget* parent = nullptr);

} // namespace scaffaro
