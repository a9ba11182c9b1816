/*
 * A modal dialog over the loan book lists the open loans in a tree view; the entries in the search
 * box and the sort combo box filter and order that list, and a header click selects an entry in
 * the combo box. Before each paint, an event filter on the list has the model drop stale titles,
 * and a file watcher on the archive refreshes titles when another program saves it. The buttons
 * act on the current row through `currentRow`: a return writes to the book and reloads the list,
 * and the history buttons open a second dialog built with the same `makeList`. A double-click
 * records the chosen card for `OpenLoansWindow` to return.
 */
#include "loans/loans_window.h"

#include "print/summary_report.h"

#include <QComboBox>
#include <QEvent>
#include <QFileInfo>
#include <QFileSystemWatcher>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

namespace scaffaro {
namespace {

// Before each paint of a list, its model drops the titles another program
// changed since they were read: the rows painted show the archive as it is.
class FreshTitles : public QObject {
public:
    FreshTitles(LoanListModel* model, QObject* parent) : QObject(parent), m_model(model) {}

protected:
    // Returning false lets the paint go on to the view, so the filter only refreshes the model
    // before the rows are drawn.
    bool eventFilter(QObject*, QEvent* event) override
    {
        if (event->type() == QEvent::Paint)
            m_model->dropStaleTitles();
        return false;
    }

private:
    LoanListModel* m_model;
};

// Shared by the main list and the history window, so both get the same column widths and the same
// stale-title filter.
QTreeView* makeList(LoanListModel* model, QWidget* parent)
{
    auto* list = new QTreeView(parent);
    list->setObjectName(QStringLiteral("lstPrestiti"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setModel(model);
    // The filter is installed on the viewport, where the rows are painted, and is parented to the
    // list so it is freed with it.
    list->viewport()->installEventFilter(new FreshTitles(model, list));
    // A click on a column's title orders the list by it.
    list->header()->setSectionsClickable(true);
    // Widths are in pixels; columns not named here keep the header's default width.
    list->header()->resizeSection(LoanListModel::ColumnState, 90);
    list->header()->resizeSection(LoanListModel::ColumnCard, 60);
    list->header()->resizeSection(LoanListModel::ColumnTitle, 290);
    list->header()->resizeSection(LoanListModel::ColumnReader, 170);
    return list;
}

} // namespace

// `m_book` is opened on the program folder before any widget exists, and the `reload()` at the end
// fills the model only after every widget is connected.
TfrmPrestiti::TfrmPrestiti(Services& services, Card* card, QWidget* parent)
    : QDialog(parent), m_services(services), m_card(card), m_book(services.programFolder())
{
    setObjectName(QStringLiteral("frmPrestiti"));
    setWindowTitle(QStringLiteral(" Scaffaro - Prestiti"));
    resize(960, 560);
    auto* layout = new QVBoxLayout(this);

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("Trova lettore o titolo:")));
    m_find = new QLineEdit;
    m_find->setObjectName(QStringLiteral("txtTrova"));
    top->addWidget(m_find, 1);
    top->addWidget(new QLabel(QStringLiteral("Ordina per:")));
    m_order = new QComboBox;
    m_order->setObjectName(QStringLiteral("cboOrdine"));
    // The order of these entries must match `LoanOrder`, because `showLines` casts the current
    // index straight to it.
    m_order->addItems(
        {QStringLiteral("Scadenza"), QStringLiteral("Lettore"), QStringLiteral("Titolo")});
    top->addWidget(m_order);
    layout->addLayout(top);

    m_lines = new LoanListModel(services.programFolder(), this);
    m_list = makeList(m_lines, this);
    layout->addWidget(m_list, 1);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("lblRiepilogo"));
    layout->addWidget(m_summary);

    auto* buttons = new QHBoxLayout;
    // Each entry pairs an object name and a caption with a member-function pointer, so the loop
    // below creates and connects one button per entry.
    const struct {
        const char* name;
        const char* text;
        void (TfrmPrestiti::*click)();
    } commands[] = {
        {"btnRestituito", "Restituito", &TfrmPrestiti::btnRestituitoClick},
        {"btnStoriaLettore", "Storia del lettore…", &TfrmPrestiti::btnStoriaLettoreClick},
        {"btnStoriaLibro", "Storia del libro…", &TfrmPrestiti::btnStoriaLibroClick},
        {"btnStampaScaduti", "Stampa i prestiti scaduti…", &TfrmPrestiti::btnStampaScadutiClick},
    };
    for (const auto& c : commands) {
        auto* button = new QPushButton(QString::fromUtf8(c.text));
        button->setObjectName(QLatin1String(c.name));
        connect(button, &QPushButton::clicked, this, c.click);
        buttons->addWidget(button);
    }
    buttons->addStretch();
    auto* close = new QPushButton(QStringLiteral("Chiudi"));
    close->setObjectName(QStringLiteral("btnChiudi"));
    connect(close, &QPushButton::clicked, this, &QDialog::accept);
    buttons->addWidget(close);
    layout->addLayout(buttons);

    // A save by another program shows at once in the titles on the screen.
    const QString archive = services.programFolder() + QLatin1String(kArchiveFileName);
    auto* watcher = new QFileSystemWatcher(this);
    // The path is added only when the file exists, because a watcher cannot watch a missing file.
    if (QFileInfo::exists(archive))
        watcher->addPath(archive);
    connect(watcher, &QFileSystemWatcher::fileChanged, this, [this, watcher, archive] {
        m_lines->refreshTitles();
        // A file renamed into its place is watched from now on.
        if (!watcher->files().contains(archive) && QFileInfo::exists(archive))
            watcher->addPath(archive);
    });

    connect(m_find, &QLineEdit::textChanged, this, &TfrmPrestiti::showLines);
    connect(m_order, &QComboBox::currentIndexChanged, this, &TfrmPrestiti::showLines);
    connect(m_list, &QTreeView::doubleClicked, this, &TfrmPrestiti::lstPrestitiDblClick);
    // A click on a column's title sorts by it where it can.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        // Changing the combo's index emits `currentIndexChanged`, which runs `showLines`; a click
        // on any other column leaves the order as it is.
        if (column == LoanListModel::ColumnDue)
            m_order->setCurrentIndex(0);
        else if (column == LoanListModel::ColumnReader)
            m_order->setCurrentIndex(1);
        else if (column == LoanListModel::ColumnTitle)
            m_order->setCurrentIndex(2);
    });
    reload();
}

void TfrmPrestiti::reload()
{
    // On failure, the book's message goes into the summary, and `showLines` returns before the
    // counts could overwrite it.
    m_lines->setOpenLoans(m_book, m_services.today());
    if (m_book.failure() != LoansFailure::None)
        m_summary->setText(m_book.failureMessage());
    showLines();
}

void TfrmPrestiti::showLines()
{
    // Example: "Rossi" with "Lettore" selected sends index 1, so the model filters by that text
    // and sorts by reader.
    m_lines->arrange(m_find->text(), LoanOrder(m_order->currentIndex()));
    if (m_book.failure() != LoansFailure::None)
        return;
    m_summary->setText(QStringLiteral("Libri in prestito: %1, di cui scaduti: %2")
                           .arg(m_lines->loanCount())
                           .arg(m_lines->overdueCount()));
}

int TfrmPrestiti::currentRow() const
{
    const QModelIndex index = m_list->currentIndex();
    // Returns -1 when nothing is current, and every button handler checks for that before reading
    // a loan.
    return index.isValid() ? index.row() : -1;
}

void TfrmPrestiti::lstPrestitiDblClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    m_chosen = m_lines->loanAt(row).card;
    // With no editor card, the dialog just closes with `m_chosen` set. If the card cannot be read,
    // `m_chosen` goes back to 0 and the dialog stays open.
    if (m_card && !ShowLoanCard(*m_card, m_services.programFolder(), m_chosen)) {
        m_services.showMessage(
            MessageKind::Error,
            QStringLiteral("La scheda %1 non si può leggere dall'archivio.").arg(m_chosen));
        m_chosen = 0;
        return;
    }
    accept();
}

void TfrmPrestiti::btnRestituitoClick()
{
    const int row = currentRow();
    if (row < 0) {
        m_services.showMessage(MessageKind::Information,
                               QStringLiteral("Scegliere nell'elenco il libro restituito."));
        return;
    }
    // The list is reloaded even after a failure, so the rows always match what the book now holds.
    if (!m_book.giveBack(m_lines->loanAt(row).card, m_services.today()))
        m_services.showMessage(MessageKind::Error, m_book.failureMessage());
    reload();
}

void TfrmPrestiti::btnStoriaLettoreClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    const Loan& loan = m_lines->loanAt(row);
    showHistory(QStringLiteral("Prestiti di %1").arg(loan.readerName),
                m_book.readerHistory(loan.reader));
}

void TfrmPrestiti::btnStoriaLibroClick()
{
    const int row = currentRow();
    if (row < 0)
        return;
    // Titles are refreshed first so the caption below shows the archive's current title for that
    // row.
    m_lines->refreshTitles();
    const int card = m_lines->loanAt(row).card;
    showHistory(
        QStringLiteral("Prestiti della scheda %1 - %2").arg(card).arg(m_lines->titleAt(row)),
        m_book.cardHistory(card));
}

void TfrmPrestiti::showHistory(const QString& title, const QList<Loan>& loans)
{
    // A stack dialog, so it and the model parented to it are freed when this method returns, after
    // `runModal` has closed it.
    QDialog window(this);
    window.setObjectName(QStringLiteral("frmStoriaPrestiti"));
    window.setWindowTitle(title);
    window.resize(960, 420);
    auto* layout = new QVBoxLayout(&window);
    auto* lines = new LoanListModel(m_services.programFolder(), &window);
    // `setLoans` takes the given history, finished loans included, where the main list takes only
    // the open ones.
    lines->setLoans(loans, m_services.today());
    QTreeView* list = makeList(lines, &window);
    list->setObjectName(QStringLiteral("lstStoria"));
    layout->addWidget(list);
    auto* close = new QPushButton(QStringLiteral("Chiudi"));
    connect(close, &QPushButton::clicked, &window, &QDialog::accept);
    layout->addWidget(close, 0, Qt::AlignRight);
    m_services.runModal(window);
}

void TfrmPrestiti::btnStampaScadutiClick()
{
    const QDate today = m_services.today();
    const QList<LoanLine> overdue =
        WithTitles(m_book.overdueLoans(today), m_services.programFolder());
    if (overdue.isEmpty()) {
        m_services.showMessage(MessageKind::Information,
                               QStringLiteral("Nessun prestito è scaduto."));
        return;
    }
    // Only `Failed` is reported; any other outcome from the printer ends without a message.
    if (SummaryPrinter(m_services)(OverdueReportTitle(today), OverdueReportLines(overdue, today)) ==
        PrintOutcome::Failed)
        m_services.showMessage(
            MessageKind::Error,
            QStringLiteral("Impossibile stampare l'elenco dei prestiti scaduti."));
}

int OpenLoansWindow(Services& services, Card* card, QWidget* parent)
{
    // The result is read after the modal run ends and before the stack dialog is destroyed.
    TfrmPrestiti window(services, card, parent);
    services.runModal(window);
    return window.chosenCard();
}

} // namespace scaffaro
