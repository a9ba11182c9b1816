/*
 * Lends one catalogue card to a reader through a modal dialog. The reader combo box carries each
 * reader's id as item data, with 0 standing for a new reader whose fields sit in a group box
 * enabled only for that choice. On "Presta", btnPrestaClick first saves a new reader if needed,
 * then records the loan in the LoanBook and keeps its id. OpenLendWindow refuses unsaved cards and
 * read-only books, sets the card through friendship before running the dialog, and reports whether
 * a loan was made.
 */
#include "loans/lend_window.h"

#include <QComboBox>
#include <QDateEdit>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace scaffaro {

TfrmPresta::TfrmPresta(Services& services, LoanBook& book, const QString& bookTitle,
                       QWidget* parent)
    : QDialog(parent), m_services(services), m_book(book)
{
    setObjectName(QStringLiteral("frmPresta"));
    setWindowTitle(QStringLiteral("Presta il libro"));
    auto* layout = new QVBoxLayout(this);
    auto* what = new QLabel(bookTitle.isEmpty() ? QStringLiteral("(senza titolo)") : bookTitle);
    what->setObjectName(QStringLiteral("lblLibro"));
    QFont bold = what->font();
    bold.setBold(true);
    what->setFont(bold);
    layout->addWidget(what);

    auto* form = new QFormLayout;
    m_readers = new QComboBox;
    m_readers->setObjectName(QStringLiteral("cboLettore"));
    // Data 0 is the marker that both the lambda below and btnPrestaClick test for "new reader".
    m_readers->addItem(QStringLiteral("(nuovo lettore)"), QVariant(qint64(0)));
    for (const Reader& reader : book.readers())
        m_readers->addItem(reader.name, QVariant(reader.id));
    form->addRow(QStringLiteral("Lettore:"), m_readers);
    layout->addLayout(form);

    auto* fresh = new QGroupBox(QStringLiteral("Nuovo lettore"));
    fresh->setObjectName(QStringLiteral("grpNuovoLettore"));
    auto* freshForm = new QFormLayout(fresh);
    m_name = new QLineEdit;
    m_name->setObjectName(QStringLiteral("txtNome"));
    m_phone = new QLineEdit;
    m_phone->setObjectName(QStringLiteral("txtTelefono"));
    m_email = new QLineEdit;
    m_email->setObjectName(QStringLiteral("txtEmail"));
    freshForm->addRow(QStringLiteral("Nome e cognome:"), m_name);
    freshForm->addRow(QStringLiteral("Telefono:"), m_phone);
    freshForm->addRow(QStringLiteral("E-mail:"), m_email);
    layout->addWidget(fresh);

    auto* loanForm = new QFormLayout;
    // The due date starts kDefaultLoanDays after the services' today. The minimum date is today,
    // so a due date in the past can't be picked.
    m_due = new QDateEdit(services.today().addDays(kDefaultLoanDays));
    m_due->setObjectName(QStringLiteral("dtpScadenza"));
    m_due->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_due->setCalendarPopup(true);
    m_due->setMinimumDate(services.today());
    loanForm->addRow(QStringLiteral("Da restituire entro il:"), m_due);
    m_note = new QLineEdit;
    m_note->setObjectName(QStringLiteral("txtNota"));
    loanForm->addRow(QStringLiteral("Nota:"), m_note);
    layout->addLayout(loanForm);

    auto* buttons = new QDialogButtonBox;
    QPushButton* lend = buttons->addButton(QStringLiteral("Presta"), QDialogButtonBox::AcceptRole);
    lend->setObjectName(QStringLiteral("btnPresta"));
    QPushButton* cancel =
        buttons->addButton(QStringLiteral("Annulla"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnAnnulla"));
    connect(lend, &QPushButton::clicked, this, &TfrmPresta::btnPrestaClick);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    layout->addWidget(buttons);

    // The new-reader fields can be used only while the chosen item carries id 0. The same test
    // runs again after the starting choice, because nothing signals when the list holds only the
    // new-reader item or the index doesn't change.
    connect(m_readers, &QComboBox::currentIndexChanged, this,
            [this, fresh] { fresh->setEnabled(m_readers->currentData().toLongLong() == 0); });
    // The last reader added is the likeliest next; a first loan starts with a new one.
    if (m_readers->count() > 1)
        m_readers->setCurrentIndex(1);
    fresh->setEnabled(m_readers->currentData().toLongLong() == 0);
}

void TfrmPresta::btnPrestaClick()
{
    qint64 reader = m_readers->currentData().toLongLong();
    // A new reader is saved first, in its own transaction, and the loan only afterwards. If the
    // loan then fails, the reader stays both in the file and in the list.
    if (reader == 0) {
        if (m_name->text().trimmed().isEmpty()) {
            m_services.showMessage(MessageKind::Warning,
                                   QStringLiteral("Scrivere il nome del nuovo lettore."));
            m_name->setFocus();
            return;
        }
        const auto added =
            m_book.addReader({0, m_name->text(), m_phone->text(), m_email->text(), QString()});
        if (!added) {
            m_services.showMessage(MessageKind::Error, m_book.failureMessage());
            return;
        }
        reader = *added;
        // The new reader is appended and selected, so pressing "Presta" again after a failed loan
        // (for example Locked) lends to this reader instead of adding them a second time.
        m_readers->addItem(m_name->text().trimmed(), QVariant(reader));
        m_readers->setCurrentIndex(m_readers->count() - 1);
    }
    // m_card was set by OpenLendWindow before the dialog ran; the lent date is the services'
    // today.
    m_loan = m_book.lend(m_card, reader, m_services.today(), m_due->date(), m_note->text());
    if (!m_loan) {
        m_services.showMessage(MessageKind::Error, m_book.failureMessage());
        // Locked leaves the window open so the user can retry. Any other failure closes it as
        // rejected, with m_loan still empty.
        if (m_book.failure() != LoansFailure::Locked)
            reject();
        return;
    }
    accept();
}

bool OpenLendWindow(Services& services, LoanBook& book, int position, const QString& bookTitle,
                    QWidget* parent)
{
    // A card with no positive position has not been saved (the loans table also checks card > 0),
    // so the user is told to save it first.
    if (position <= 0) {
        services.showMessage(MessageKind::Information, LoansFailureMessage(LoansFailure::NewCard));
        return false;
    }
    // readOnly opens the book for reading. When that fails, its own failure message is shown. When
    // it succeeds but the file has a newer schema, the failure is still None, so the Newer message
    // is built here instead.
    if (book.readOnly()) {
        services.showMessage(MessageKind::Warning, book.failure() == LoansFailure::None
                                                       ? LoansFailureMessage(LoansFailure::Newer)
                                                       : book.failureMessage());
        return false;
    }
    TfrmPresta window(services, book, bookTitle, parent);
    window.m_card = position;
    services.runModal(window);
    // m_loan is set only when lend succeeded, so this is true only if the dialog ended with a loan
    // made.
    return window.loan().has_value();
}

} // namespace scaffaro
