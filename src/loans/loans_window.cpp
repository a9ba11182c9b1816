#include "loans/loans_window.h"

#include "print/summary_report.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace scaffaro {
namespace {

QString day(const QDate& date)
{
    return date.isNull() ? QString() : date.toString(QStringLiteral("dd/MM/yyyy"));
}

enum Column {
    ColumnState,
    ColumnCard,
    ColumnTitle,
    ColumnReader,
    ColumnLent,
    ColumnDue,
    ColumnBack
};

void fill(QTreeWidget* list, const QList<LoanLine>& lines, const QDate& today)
{
    list->clear();
    QList<QTreeWidgetItem*> items;
    items.reserve(lines.size());
    for (const LoanLine& line : lines) {
        const bool late = line.loan.isOverdue(today);
        auto* item = new QTreeWidgetItem(
            {line.loan.isOpen() ? (late ? QStringLiteral("SCADUTO") : QStringLiteral("in prestito"))
                                : QStringLiteral("restituito"),
             QString::number(line.loan.card), line.title, line.loan.readerName, day(line.loan.lent),
             day(line.loan.due), day(line.loan.returned)});
        if (late)
            for (int c = 0; c < list->columnCount(); ++c)
                item->setForeground(c, QColor(0xC0, 0, 0));
        items << item;
    }
    list->addTopLevelItems(items);
}

QTreeWidget* makeList(QWidget* parent)
{
    auto* list = new QTreeWidget(parent);
    list->setObjectName(QStringLiteral("lstPrestiti"));
    list->setRootIsDecorated(false);
    list->setUniformRowHeights(true);
    list->setHeaderLabels({QStringLiteral("Stato"), QStringLiteral("Scheda"),
                           QStringLiteral("Titolo"), QStringLiteral("Lettore"),
                           QStringLiteral("Prestato il"), QStringLiteral("Scadenza"),
                           QStringLiteral("Restituito il")});
    list->header()->resizeSection(ColumnState, 90);
    list->header()->resizeSection(ColumnCard, 60);
    list->header()->resizeSection(ColumnTitle, 290);
    list->header()->resizeSection(ColumnReader, 170);
    return list;
}

} // namespace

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
    m_order->addItems(
        {QStringLiteral("Scadenza"), QStringLiteral("Lettore"), QStringLiteral("Titolo")});
    top->addWidget(m_order);
    layout->addLayout(top);

    m_list = makeList(this);
    layout->addWidget(m_list, 1);
    m_summary = new QLabel;
    m_summary->setObjectName(QStringLiteral("lblRiepilogo"));
    layout->addWidget(m_summary);

    auto* buttons = new QHBoxLayout;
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

    connect(m_find, &QLineEdit::textChanged, this, &TfrmPrestiti::showLines);
    connect(m_order, &QComboBox::currentIndexChanged, this, &TfrmPrestiti::showLines);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this, &TfrmPrestiti::lstPrestitiDblClick);
    // A click on a column's title sorts by it where it can.
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        if (column == ColumnDue)
            m_order->setCurrentIndex(0);
        else if (column == ColumnReader)
            m_order->setCurrentIndex(1);
        else if (column == ColumnTitle)
            m_order->setCurrentIndex(2);
    });
    reload();
}

void TfrmPrestiti::reload()
{
    bool archiveFailed = false;
    m_lines = ReadOpenLoanLines(m_book, m_services.programFolder(), &archiveFailed);
    if (m_book.failure() != LoansFailure::None)
        m_summary->setText(m_book.failureMessage());
    showLines();
}

void TfrmPrestiti::showLines()
{
    const QDate today = m_services.today();
    m_shown = FindLoanLines(m_lines, m_find->text());
    SortLoanLines(m_shown, LoanOrder(m_order->currentIndex()), today);
    fill(m_list, m_shown, today);
    if (m_book.failure() != LoansFailure::None)
        return;
    const auto late = std::count_if(m_lines.begin(), m_lines.end(),
                                    [&](const LoanLine& l) { return l.loan.isOverdue(today); });
    m_summary->setText(
        QStringLiteral("Libri in prestito: %1, di cui scaduti: %2").arg(m_lines.size()).arg(late));
}

const LoanLine* TfrmPrestiti::current() const
{
    const int row = m_list->indexOfTopLevelItem(m_list->currentItem());
    return row >= 0 && row < m_shown.size() ? &m_shown[row] : nullptr;
}

void TfrmPrestiti::lstPrestitiDblClick()
{
    const LoanLine* line = current();
    if (!line)
        return;
    m_chosen = line->loan.card;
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
    const LoanLine* line = current();
    if (!line) {
        m_services.showMessage(MessageKind::Information,
                               QStringLiteral("Scegliere nell'elenco il libro restituito."));
        return;
    }
    if (!m_book.giveBack(line->loan.card, m_services.today()))
        m_services.showMessage(MessageKind::Error, m_book.failureMessage());
    reload();
}

void TfrmPrestiti::btnStoriaLettoreClick()
{
    if (const LoanLine* line = current())
        showHistory(QStringLiteral("Prestiti di %1").arg(line->loan.readerName),
                    m_book.readerHistory(line->loan.reader));
}

void TfrmPrestiti::btnStoriaLibroClick()
{
    if (const LoanLine* line = current())
        showHistory(
            QStringLiteral("Prestiti della scheda %1 - %2").arg(line->loan.card).arg(line->title),
            m_book.cardHistory(line->loan.card));
}

void TfrmPrestiti::showHistory(const QString& title, const QList<Loan>& loans)
{
    QDialog window(this);
    window.setObjectName(QStringLiteral("frmStoriaPrestiti"));
    window.setWindowTitle(title);
    window.resize(960, 420);
    auto* layout = new QVBoxLayout(&window);
    QTreeWidget* list = makeList(&window);
    list->setObjectName(QStringLiteral("lstStoria"));
    fill(list, WithTitles(loans, m_services.programFolder()), m_services.today());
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
    if (SummaryPrinter(m_services)(OverdueReportTitle(today), OverdueReportLines(overdue, today)) ==
        PrintOutcome::Failed)
        m_services.showMessage(
            MessageKind::Error,
            QStringLiteral("Impossibile stampare l'elenco dei prestiti scaduti."));
}

int OpenLoansWindow(Services& services, Card* card, QWidget* parent)
{
    TfrmPrestiti window(services, card, parent);
    services.runModal(window);
    return window.chosenCard();
}

} // namespace scaffaro
