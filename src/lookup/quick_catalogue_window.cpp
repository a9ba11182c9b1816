/*
 * Runs a quick cataloguing dialog in which each ISBN entered is checked, added as a table row and,
 * unless the archive already holds it, sent to a QuickLookupWorker living on its own thread. The
 * dialog reaches the worker's lookUp slot through a queued call carrying the row index, and the
 * worker answers with lookedUp, which updates that row's QuickEntry, redraws it and refreshes the
 * summary line. m_entries and the table rows share one index, since rows are only ever appended.
 * The insert button passes the entries to QuickBatch and AppendQuickCards, and a shared atomic
 * flag lets the destructor cancel the worker before stopping its thread.
 */
#include "lookup/quick_catalogue_window.h"

#include "archive/book_archive.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "common/window_look_ui.h"
#include "help/help_window.h"
#include "lookup/isbn.h"
#include "lookup/lookup_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QThread>

#include <algorithm>

namespace scaffaro {

// Shares the stop flag with the dialog, which sets it to end any lookup still running or queued.
QuickLookupWorker::QuickLookupWorker(QList<LibraryCatalogue> catalogues, int timeoutMs,
                                     std::shared_ptr<std::atomic<bool>> stop)
    : m_catalogues(std::move(catalogues)), m_timeoutMs(timeoutMs), m_stop(std::move(stop))
{
}

QuickLookupWorker::~QuickLookupWorker() = default;

void QuickLookupWorker::lookUp(int entry, const QString& isbn)
{
    // A call still queued when the dialog sets the stop flag returns at once, without emitting
    // lookedUp.
    if (m_stop->load())
        return;
    // The CatalogueSearch is built on the first call and reused for every later ISBN; since this
    // dialog reaches lookUp only through a queued call, it is made on the worker's thread.
    if (!m_search) {
        LookupOptions options;
        options.timeoutMs = m_timeoutMs;
        const std::shared_ptr<std::atomic<bool>> stop = m_stop;
        // The lambda holds its own copy of the shared pointer, so the cancellation test reads the
        // same flag the dialog sets and does not depend on this worker's members.
        options.cancelled = [stop] { return stop->load(); };
        m_search = std::make_unique<CatalogueSearch>(m_catalogues, options);
    }
    // Only the ISBN is given to find, the other two criteria left empty; the entry index travels
    // with the result so the dialog can match the answer to its row.
    emit lookedUp(entry, m_search->find({isbn, {}, {}}));
}

namespace {

const QColor kDarkRed(0xB0, 0x10, 0x10);

// Incomplete and NotFound add the entry's note to the text, while InArchive and Appended add its
// card number.
QString stateText(const QuickEntry& e)
{
    switch (e.state) {
    case QuickEntry::State::Searching:
        return QStringLiteral("Ricerca in corso...");
    case QuickEntry::State::Found:
        return QStringLiteral("Trovato");
    case QuickEntry::State::Incomplete:
        return QStringLiteral("Trovato, senza %1: da completare a mano").arg(e.note);
    case QuickEntry::State::NotFound:
        return QStringLiteral("Non trovato: ") + e.note;
    case QuickEntry::State::InArchive:
        return QStringLiteral("Già in archivio (scheda n. %1)").arg(e.cardNumber);
    case QuickEntry::State::Appended:
        return QStringLiteral("Inserito in archivio (scheda n. %1)").arg(e.cardNumber);
    }
    // Reached only for a state value outside the listed ones, which then shows an empty cell.
    return QString();
}

} // namespace

// Builds the fixed layout, loads the archive's ISBN index, then starts the worker; the labels must
// exist before startWorker writes to m_lblMessaggio and updateSummary writes to m_lblRiepilogo.
TfrmCatalogazione_Rapida::TfrmCatalogazione_Rapida(Services& services, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowCloseButtonHint),
      m_services(services), m_stop(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("frmCatalogazione_Rapida"));
    setWindowTitle(QStringLiteral(" Catalogazione rapida"));
    ApplyLocaleSettings();
    setFixedSize(900, 600);
    SetGradientBackground(this, kMidBlue, Qt::white);

    QWidget* p = new ShapeWidget(this, QStringLiteral("panContainer"), QRect(8, 8, 884, 584),
                                 kPaleBlue, kPaleBlue, kMidBlue);
    AddLabel(p, QStringLiteral("lblTitolo"), {16, 14}, QStringLiteral("Catalogazione rapida"),
             QStringLiteral("Verdana"), 16, true, QColor(0x1F, 0x3F, 0x5F));
    QLabel* help = AddLabel(
        p, QStringLiteral("lblIstruzioni"), {16, 42},
        QStringLiteral("Leggere i codici a barre dei libri uno dopo l'altro (oppure scrivere "
                       "l'ISBN e premere Invio): ogni libro viene cercato nei cataloghi delle "
                       "biblioteche. Al termine premere \"Inserisci in archivio\"."),
        QStringLiteral("Verdana"), 12);
    help->setWordWrap(true);
    help->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    help->setFixedSize(852, 36);
    AddLabel(p, QStringLiteral("lblIsbn"), {16, 92}, QStringLiteral("ISBN:"),
             QStringLiteral("Verdana"), 12, true);
    m_txtIsbn = AddEdit(p, QStringLiteral("txtIsbn"), QRect(70, 88, 240, 24));
    m_lblMessaggio = AddLabel(p, QStringLiteral("lblMessaggio"), {324, 92}, QString(),
                              QStringLiteral("Verdana"), 12, true, kDarkRed);
    m_lblMessaggio->setFixedWidth(544);

    m_lstIsbn = new QTableWidget(0, 4, p);
    m_lstIsbn->setObjectName(QStringLiteral("lstIsbn"));
    m_lstIsbn->setGeometry(16, 124, 852, 370);
    m_lstIsbn->setHorizontalHeaderLabels({QStringLiteral("ISBN"), QStringLiteral("Titolo"),
                                          QStringLiteral("Catalogo"), QStringLiteral("Stato")});
    m_lstIsbn->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_lstIsbn->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_lstIsbn->verticalHeader()->setDefaultSectionSize(22);
    m_lstIsbn->setColumnWidth(0, 140);
    m_lstIsbn->setColumnWidth(1, 330);
    m_lstIsbn->setColumnWidth(2, 150);
    m_lstIsbn->horizontalHeader()->setStretchLastSection(true);
    // The table, checkbox and buttons take no keyboard focus, so the Enter sent by a barcode
    // reader after each code keeps landing in the ISBN field.
    m_lstIsbn->setFocusPolicy(Qt::NoFocus);

    m_lblRiepilogo = AddLabel(p, QStringLiteral("lblRiepilogo"), {16, 502}, QString(),
                              QStringLiteral("Verdana"), 12);
    m_lblRiepilogo->setFixedWidth(852);
    m_chkSoloIsbn = new QCheckBox(
        QStringLiteral("Inserire anche i libri non trovati, come schede con il solo ISBN"), p);
    m_chkSoloIsbn->setObjectName(QStringLiteral("chkSoloIsbn"));
    m_chkSoloIsbn->setGeometry(16, 522, 600, 22);
    m_chkSoloIsbn->setFocusPolicy(Qt::NoFocus);
    QPushButton* insert = AddButton(p, QStringLiteral("btnInserisci"), QRect(556, 546, 180, 30),
                                    QStringLiteral("Inserisci in archivio"));
    QPushButton* close = AddButton(p, QStringLiteral("btnChiudi"), QRect(748, 546, 120, 30),
                                   QStringLiteral("Chiudi"));
    QPushButton* guide =
        AddButton(p, QStringLiteral("btnGuida"), QRect(16, 546, 120, 30), QStringLiteral("Guida"));
    guide->setFocusPolicy(Qt::NoFocus);
    connect(guide, &QPushButton::clicked, this,
            [this] { ShowHelpTopic(m_services, this, HelpTopicId::Lookup); });
    insert->setFocusPolicy(Qt::NoFocus);
    close->setFocusPolicy(Qt::NoFocus);
    connect(m_txtIsbn, &QLineEdit::returnPressed, this,
            &TfrmCatalogazione_Rapida::txtIsbnReturnPressed);
    connect(insert, &QPushButton::clicked, this, &TfrmCatalogazione_Rapida::btnInserisciClick);
    connect(close, &QPushButton::clicked, this, &TfrmCatalogazione_Rapida::btnChiudiClick);

    // The archive's ISBN index is loaded once here; cards appended later are added to it in
    // btnInserisciClick instead of reloading the file.
    m_archive.load(services.programFolder() + QLatin1String(kArchiveFileName));
    startWorker();
    updateSummary();
    m_txtIsbn->setFocus();
}

TfrmCatalogazione_Rapida::~TfrmCatalogazione_Rapida()
{
    // Setting the flag first makes a search in progress see itself cancelled and any queued lookUp
    // return at once, so wait need not sit through the remaining lookups; the worker itself goes
    // through the deleteLater connected to finished in startWorker.
    m_stop->store(true);
    m_thread->quit();
    m_thread->wait();
    delete m_thread;
}

void TfrmCatalogazione_Rapida::startWorker()
{
    // The thread is started even when no catalogue is valid; the only sign of it is the message
    // set at the end.
    const CatalogueList list = ReadCatalogueList(m_services.programFolder());
    m_listProblems = list.problems;
    m_thread = new QThread;
    m_worker = new QuickLookupWorker(list.catalogues, TfrmCerca_Libro::timeoutMs(), m_stop);
    m_worker->moveToThread(m_thread);
    // The worker has no parent, so it is deleted on its own thread once that thread's event loop
    // ends.
    connect(m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    // The worker emits from its own thread, so lookedUp runs on the dialog's thread through a
    // queued connection and may touch the widgets.
    connect(m_worker, &QuickLookupWorker::lookedUp, this, &TfrmCatalogazione_Rapida::lookedUp);
    m_thread->start();
    if (list.catalogues.isEmpty())
        m_lblMessaggio->setText(QStringLiteral("Nessun catalogo valido in %1.")
                                    .arg(QLatin1String(kCataloguesFileName)));
}

int TfrmCatalogazione_Rapida::pending() const
{
    // Counts lines still in the Searching state, those whose answer has not come back.
    return int(std::count_if(m_entries.begin(), m_entries.end(), [](const QuickEntry& e) {
        return e.state == QuickEntry::State::Searching;
    }));
}

void TfrmCatalogazione_Rapida::txtIsbnReturnPressed()
{
    // The field is cleared before any check, so a rejected code never mixes with the next one
    // read; an empty line, such as a stray Enter, does nothing.
    const QString typed = m_txtIsbn->text().trimmed();
    m_txtIsbn->clear();
    if (typed.isEmpty())
        return;
    // CheckIsbn tells a wrong check digit apart from other errors, so the message can say whether
    // to reread the code or that it is not an ISBN at all.
    const IsbnCheck check = CheckIsbn(typed);
    if (check != IsbnCheck::Valid) {
        // Refused at once: the reader's operator hears it before reading the next.
        QApplication::beep();
        const QString text =
            check == IsbnCheck::WrongCheckDigit
                ? QStringLiteral("ISBN %1 rifiutato: la cifra di controllo è sbagliata. "
                                 "Rileggere il codice.")
                      .arg(typed)
                : QStringLiteral("\"%1\" non è un ISBN (servono 10 o 13 cifre).").arg(typed);
        m_lblMessaggio->setText(text);
        m_services.showMessage(MessageKind::Warning, text);
        m_txtIsbn->setFocus();
        return;
    }
    m_lblMessaggio->clear();
    QuickEntry entry;
    entry.isbn = typed;
    entry.card[ISBN] = typed;
    // A positive card number means the archive already holds this ISBN; such an entry is shown at
    // once and never sent to the worker. The same ISBN read twice before being appended becomes
    // two lines looked up separately.
    entry.cardNumber = m_archive.cardOf(typed);
    if (entry.cardNumber > 0)
        entry.state = QuickEntry::State::InArchive;
    m_entries << entry;
    // The entry's index in m_entries is also its table row and the key the worker sends back,
    // which holds because entries are only appended.
    const int index = int(m_entries.size() - 1);
    // The row must exist before showEntry fills its cells.
    m_lstIsbn->insertRow(index);
    showEntry(index);
    m_lstIsbn->scrollToBottom();
    // Queued by name, so the lookup runs later on the worker's thread and this slot returns at
    // once, ready for the next scan; only an entry left in the Searching state is sent.
    if (entry.state == QuickEntry::State::Searching)
        QMetaObject::invokeMethod(m_worker, "lookUp", Qt::QueuedConnection, Q_ARG(int, index),
                                  Q_ARG(QString, typed));
    updateSummary();
}

void TfrmCatalogazione_Rapida::lookedUp(int index, const LookupResult& result)
{
    // An index outside the list, which no row matches, is ignored.
    if (index < 0 || index >= m_entries.size())
        return;
    QuickEntry& e = m_entries[index];
    if (result.outcome == CatalogueOutcome::Found) {
        // Only the first hit is kept, and its card replaces the one holding just the ISBN.
        e.card = result.hits[0].card;
        e.catalogue = result.hits[0].catalogue;
        // A card lacking title or author becomes Incomplete, the note naming the title when both
        // are missing; a hit with a title but no author reads Trovato, senza autore: da completare
        // a mano.
        if (e.card[Titolo].isEmpty() || e.card[Autore].isEmpty()) {
            e.state = QuickEntry::State::Incomplete;
            e.note = e.card[Titolo].isEmpty() ? QStringLiteral("titolo") : QStringLiteral("autore");
        } else {
            e.state = QuickEntry::State::Found;
        }
    } else {
        // Any other outcome counts as not found, with the result's own message as the note shown
        // after Non trovato.
        e.state = QuickEntry::State::NotFound;
        e.note = result.message();
    }
    showEntry(index);
    updateSummary();
    // entryChanged is emitted only after the row and the summary are current.
    emit entryChanged(index);
}

void TfrmCatalogazione_Rapida::showEntry(int index)
{
    // Rebuilds all four cells of the row; QTableWidget::setItem deletes the item it replaces, so a
    // row redrawn several times keeps one item per cell.
    const QuickEntry& e = m_entries[index];
    const QString texts[] = {e.isbn, e.card[Titolo], e.catalogue, stateText(e)};
    for (int c = 0; c < 4; ++c) {
        auto* item = new QTableWidgetItem(texts[c]);
        // The tooltip repeats the text, which the fixed column widths may cut short.
        item->setToolTip(texts[c]);
        // Lines needing attention, not found or already in the archive, are drawn in dark red.
        if (e.state == QuickEntry::State::NotFound || e.state == QuickEntry::State::InArchive)
            item->setForeground(kDarkRed);
        m_lstIsbn->setItem(index, c, item);
    }
}

void TfrmCatalogazione_Rapida::updateSummary()
{
    // Each comparison adds 0 or 1. Incomplete lines count with the not found ones and InArchive
    // lines only in the total: two Found, one Incomplete, one InArchive and one Searching read
    // Libri letti: 5 — trovati da inserire: 2 — non trovati: 1 — in ricerca: 1 — inseriti: 0.
    int found = 0, missing = 0, searching = 0, appended = 0;
    for (const QuickEntry& e : m_entries) {
        found += e.state == QuickEntry::State::Found;
        missing +=
            e.state == QuickEntry::State::NotFound || e.state == QuickEntry::State::Incomplete;
        searching += e.state == QuickEntry::State::Searching;
        appended += e.state == QuickEntry::State::Appended;
    }
    m_lblRiepilogo->setText(QStringLiteral("Libri letti: %1 — trovati da inserire: %2 — non "
                                           "trovati: %3 — in ricerca: %4 — inseriti: %5")
                                .arg(m_entries.size())
                                .arg(found)
                                .arg(missing)
                                .arg(searching)
                                .arg(appended));
}

void TfrmCatalogazione_Rapida::btnInserisciClick()
{
    QList<int> taken;
    // QuickBatch picks the entries to append, taking the checkbox to decide on ISBN-only cards,
    // and fills taken with their indices in m_entries; an empty batch ends with a message and
    // leaves the archive alone.
    const RecordBatch batch = QuickBatch(m_entries, m_chkSoloIsbn->isChecked(), taken);
    if (batch.empty()) {
        m_services.showMessage(MessageKind::Information,
                               QStringLiteral("Non c'è nessun libro trovato da inserire in "
                                              "archivio."));
        return;
    }
    const QString archivePath = m_services.programFolder() + QLatin1String(kArchiveFileName);
    QString error;
    // A result of 0 means nothing was written and error says why; in that case no entry changes
    // state.
    const int first = AppendQuickCards(archivePath, batch, error);
    if (first == 0) {
        m_services.showMessage(MessageKind::Error,
                               QStringLiteral("Le schede non sono state inserite in archivio, che "
                                              "è rimasto com'era.\n\r\n\r%1")
                                   .arg(error));
        return;
    }
    // The k-th index in taken gets card first + k, so taken must follow the batch order: first 120
    // with three entries gives cards 120, 121 and 122, and the message reads numeri da 120 a 122.
    for (qsizetype k = 0; k < taken.size(); ++k) {
        QuickEntry& e = m_entries[taken[k]];
        e.state = QuickEntry::State::Appended;
        e.cardNumber = first + int(k);
        // Adding the ISBN to the index makes a later scan of the same book show Già in archivio
        // instead of searching again.
        m_archive.add(e.isbn, e.cardNumber);
        showEntry(taken[k]);
    }
    updateSummary();
    const int count = int(taken.size());
    m_services.showMessage(
        MessageKind::Information,
        count == 1
            ? QStringLiteral("È stata inserita in archivio 1 scheda (numero %1).").arg(first)
            : QStringLiteral("Sono state inserite in archivio %1 schede (numeri da %2 a %3).")
                  .arg(count)
                  .arg(first)
                  .arg(first + count - 1));
    m_txtIsbn->setFocus();
}

void TfrmCatalogazione_Rapida::btnChiudiClick()
{
    close();
}

void OpenQuickCatalogueWindow(Services& services, QWidget* parent)
{
    // The dialog lives on the stack: runModal returns when it closes, and the destructor then
    // stops the worker thread.
    TfrmCatalogazione_Rapida window(services, parent);
    services.runModal(window);
}

} // namespace scaffaro
