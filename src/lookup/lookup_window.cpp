/*
 * Runs a catalogue look-up inside a modal dialog. The first non-spontaneous show starts a
 * CatalogueSearch on a QThread. The search thread reports which catalogue it is asking through
 * queued calls to the status label, and the thread's finished signal runs finish on the dialog's
 * thread. One atomic cancel flag, held through a shared_ptr, is shared by the dialog and the
 * search; reject and the destructor raise it. finish either closes the dialog at once or turns it
 * into a list of records to choose from. LookUpBookWindow reads the catalogue file, runs the
 * dialog and hands back its result and choice.
 */
#include "lookup/lookup_window.h"

#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "common/window_look_ui.h"
#include "lookup/library_catalogues.h"

#include <QLabel>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QShowEvent>
#include <QThread>

namespace scaffaro {

int& TfrmCerca_Libro::timeoutMs()
{
    // One limit, in milliseconds, shared by every window; it is returned by reference so callers
    // can change it before a window starts its search. 10000 is ten seconds.
    static int timeout = 10000;
    return timeout;
}

TfrmCerca_Libro::TfrmCerca_Libro(Services& services, QList<LibraryCatalogue> catalogues,
                                 LookupQuery query, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(services), m_catalogues(std::move(catalogues)), m_query(std::move(query)),
      m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("frmCerca_Libro"));
    setWindowTitle(QStringLiteral(" Ricerca nei cataloghi delle biblioteche"));
    ApplyLocaleSettings();
    setFixedSize(640, 360);
    SetGradientBackground(this, kMidBlue, Qt::white);

    QWidget* p = new ShapeWidget(this, QStringLiteral("panContainer"), QRect(8, 8, 624, 344),
                                 kPaleBlue, kPaleBlue, kMidBlue);
    const QString what = m_query.isbn.isEmpty()
                             ? QStringLiteral("Ricerca di \"%1\"").arg(m_query.title.simplified())
                             : QStringLiteral("Ricerca dell'ISBN %1").arg(m_query.isbn.trimmed());
    QLabel* title = AddLabel(p, QStringLiteral("lblTitolo"), {16, 14}, what,
                             QStringLiteral("Verdana"), 14, true, QColor(0x1F, 0x3F, 0x5F));
    title->setFixedWidth(592);
    m_lblStato =
        AddLabel(p, QStringLiteral("lblStato"), {16, 44},
                 QStringLiteral("Collegamento ai cataloghi..."), QStringLiteral("Verdana"), 12);
    m_lblStato->setFixedWidth(592);
    m_lblStato->setWordWrap(true);
    m_barra = new QProgressBar(p);
    m_barra->setObjectName(QStringLiteral("barRicerca"));
    m_barra->setGeometry(16, 80, 592, 18);
    m_barra->setRange(0, 0); // a catalogue gives no measure of its progress
    m_barra->setTextVisible(false);

    m_lstSchede = new QListWidget(p);
    m_lstSchede->setObjectName(QStringLiteral("lstSchede"));
    m_lstSchede->setGeometry(16, 80, 592, 210);
    m_lstSchede->hide();
    connect(m_lstSchede, &QListWidget::itemDoubleClicked, this, &TfrmCerca_Libro::btnScegliClick);

    m_btnScegli = AddButton(p, QStringLiteral("btnScegli"), QRect(296, 302, 150, 30),
                            QStringLiteral("Usa questa scheda"));
    m_btnScegli->hide();
    m_btnAnnulla = AddButton(p, QStringLiteral("btnAnnulla"), QRect(458, 302, 150, 30),
                             QStringLiteral("Annulla"));
    connect(m_btnScegli, &QPushButton::clicked, this, &TfrmCerca_Libro::btnScegliClick);
    connect(m_btnAnnulla, &QPushButton::clicked, this, &TfrmCerca_Libro::btnAnnullaClick);
}

TfrmCerca_Libro::~TfrmCerca_Libro()
{
    if (m_thread) {
        // A search still waiting on a catalogue notices within a moment.
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

void TfrmCerca_Libro::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window.
    // The m_thread test makes sure the search is started only once.
    if (!event->spontaneous() && !m_thread) {
        CentreOnScreen(this, m_services.screenSize());
        start();
    }
}

void TfrmCerca_Libro::start()
{
    LookupOptions options;
    options.timeoutMs = timeoutMs();
    const std::shared_ptr<std::atomic<bool>> cancel = m_cancel;
    // The search thread reads the flag through its own copy of the shared pointer, not through
    // this.
    options.cancelled = [cancel] { return cancel->load(); };
    options.asking = [this](const QString& name) {
        // `asking` runs on the search thread, and widgets may only be touched on the dialog's
        // thread, so the label change is queued there.
        QMetaObject::invokeMethod(
            this,
            [this, name] {
                m_lblStato->setText(
                    QStringLiteral("Ricerca nel catalogo %1 in corso...").arg(name));
            },
            Qt::QueuedConnection);
    };
    m_thread = QThread::create([this, options] {
        CatalogueSearch search(m_catalogues, options);
        // m_found is written only here and read only in finish, after the thread has ended.
        m_found = search.find(m_query);
    });
    // finished is emitted from the worker thread, so this connection is queued and finish runs on
    // the dialog's thread after the search has returned.
    connect(m_thread, &QThread::finished, this, &TfrmCerca_Libro::finish);
    m_thread->start();
}

void TfrmCerca_Libro::finish()
{
    m_done = true;
    m_barra->hide();
    // After a cancel, the outcome reject set (Cancelled) stands, and what the search found is
    // dropped.
    if (m_cancel->load())
        return;
    m_result = m_found;
    // A single hit is taken without asking. Any outcome other than Found closes the window with
    // nothing chosen, and the caller reads why from result().
    if (m_result.outcome != CatalogueOutcome::Found || m_result.hits.size() == 1) {
        if (m_result.outcome == CatalogueOutcome::Found)
            m_chosen = m_result.hits[0];
        emit searchDone();
        accept();
        return;
    }
    // The message names only the first hit's catalogue.
    m_lblStato->setText(QStringLiteral("Il catalogo %1 ha trovato %2 libri: scegliere quello "
                                       "giusto e premere \"Usa questa scheda\".")
                            .arg(m_result.hits[0].catalogue)
                            .arg(m_result.hits.size()));
    for (const LookupHit& hit : m_result.hits) {
        QStringList parts;
        // Empty fields are left out, and the catalogue's name always comes last.
        for (const int f : {Titolo, Autore, Editore, Anno})
            if (!hit.card[f].isEmpty())
                parts << hit.card[f];
        parts << hit.catalogue;
        m_lstSchede->addItem(parts.join(QStringLiteral(" — ")));
    }
    // Selecting the first row lets "Usa questa scheda" or Enter work at once.
    m_lstSchede->setCurrentRow(0);
    m_lstSchede->show();
    m_lstSchede->setFocus();
    m_btnScegli->show();
    emit searchDone();
}

void TfrmCerca_Libro::btnScegliClick()
{
    const int row = m_lstSchede->currentRow();
    // Guards against pressing the button with no row selected.
    if (row < 0 || row >= m_result.hits.size())
        return;
    m_chosen = m_result.hits[row];
    accept();
}

void TfrmCerca_Libro::btnAnnullaClick()
{
    reject();
}

void TfrmCerca_Libro::reject()
{
    // Cancelling a running search raises the flag so the thread can stop. Once the list is shown
    // and closed without a choice, Cancelled also replaces Found. Either way chosen() is empty
    // afterwards.
    if (!m_done) {
        m_cancel->store(true);
        m_result.outcome = CatalogueOutcome::Cancelled;
    } else if (!m_chosen) {
        m_result.outcome = CatalogueOutcome::Cancelled;
    }
    m_chosen.reset();
    QDialog::reject();
}

std::optional<LookupHit> LookUpBookWindow(Services& services, QWidget* parent,
                                          const LookupQuery& query, LookupResult& result,
                                          QStringList* listProblems)
{
    const CatalogueList list = ReadCatalogueList(services.programFolder());
    if (listProblems)
        *listProblems = list.problems;
    // With no usable catalogue, no window is opened and `result` is set back to its defaults.
    if (list.catalogues.isEmpty()) {
        result = LookupResult();
        return std::nullopt;
    }
    TfrmCerca_Libro window(services, list.catalogues, query, parent);
    services.runModal(window);
    result = window.result();
    return window.chosen();
}

} // namespace scaffaro
