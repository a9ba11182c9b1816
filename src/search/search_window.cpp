/*
 * Runs the book search window, whose two panels share one rectangle: the filter panel is shown
 * first, and the results panel replaces it after a search. Cerca reads the ten filter edits and,
 * when the combo asks for it, builds a loan-state predicate from LoanBook. It then runs
 * SearchResults on the archive file and hands the resulting ResultList both to the list box and to
 * m_found. An event filter on each edit shows its highlight while it has focus and turns Enter
 * into a move to the next edit. A double-click opens the chosen card only for the editor's opener
 * key, then closes; done clears the list and results.
 */
#include "search/search_window.h"

#include "archive/book_archive.h"
#include "card/card.h"
#include "common/find_list_ui.h"
#include "common/line_list_ui.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "common/window_look_ui.h"
#include "loans/loan_book.h"
#include "print/summary_report.h"
#include "search/search_commands.h"

#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <limits>

namespace scaffaro {

namespace {

// Where one filter sits: `at` is the top-left corner of its 320×22 edit, the label goes 21 pixels
// above it, and `number` names both the highlight and the label.
struct FilterControl {
    const char* edit;
    const char* label;
    int number; // of its highlight rectangle and its label
    QPoint at;
};

// In the order Enter walks through them: row by row, left column first.
const std::array<FilterControl, kFilterCount> kFilterControls = {{
    {"txtTitolo", "Titolo libro:", 1, {144, 141}},
    {"txtAutore", "Autore:", 2, {488, 141}},
    {"txtGenere", "Genere:", 9, {144, 211}},
    {"txtAnno", "Anno pubblicazione:", 10, {488, 211}},
    {"txtEditore", "Casa editrice:", 5, {144, 281}},
    {"txtDewey", "Codice Dewey:", 6, {488, 281}},
    {"txtISBN", "ISBN:", 7, {144, 351}},
    {"txtEtichetta", "Codice su etichetta:", 8, {488, 351}},
    {"txtCuratore", "Curatore:", 3, {144, 421}},
    {"txtNote", "Note:", 4, {488, 421}},
}};

// Dark cyan colours the wait and count labels, crimson the double-click hint, and yellow is the
// first colour of each filter highlight.
const QColor kDarkCyan(0x00, 0x8B, 0x8B);
const QColor kCrimson(0xDC, 0x14, 0x3C);
const QColor kYellow(0xFF, 0xFF, 0x00);

// Both the main Return key and the keypad Enter count.
bool isEnter(int key)
{
    return key == Qt::Key_Return || key == Qt::Key_Enter;
}

} // namespace

TfrmTrovaLibri::TfrmTrovaLibri(Services& services, Card& card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(services), m_card(card)
{
    setObjectName(QStringLiteral("frmTrovaLibri"));
    setWindowTitle(QStringLiteral(" Trova libri in archivio"));
    ApplyLocaleSettings();
    setFixedSize(862, 560);
    SetGradientBackground(this, Qt::black, Qt::white);
    // The panel is centred in the fixed window: (862 − 833) / 2 = 14 and (560 − 529) / 2 = 15, so
    // both panels sit at (14, 15), leaving a 14–15 pixel gradient border.
    const QRect panelPlace((862 - 833) / 2, (560 - 529) / 2, 833, 529);
    buildFilterPanel(panelPlace);
    buildResultsPanel(panelPlace);
}

// The first face: the ten filters round their pictures, Chiudi and Cerca.
void TfrmTrovaLibri::buildFilterPanel(const QRect& place)
{
    // The gradient shows as a frame round the panel in use.
    m_panAvvio =
        new ShapeWidget(this, QStringLiteral("panAvvio"), place, kPaleBlue, kPaleBlue, kMidBlue);
    QWidget* p = m_panAvvio;
    new ShapeWidget(p, QStringLiteral("shpSpiega"), QRect(8, 8, 817, 78), Qt::white);
    new PictureWidget(p, QStringLiteral("imgSpiega"), QRect(18, 15, 64, 64),
                      QStringLiteral(":/search/img_spiega.svg"));
    AddLabel(p, QStringLiteral("lblRigo04"), {88, 18},
             QStringLiteral("Immettere nei campi prescelti una o più parole consecutive presenti "
                            "nelle schede da trovare e premere il pulsante Cerca."),
             QStringLiteral("Verdana"), 11);
    AddLabel(p, QStringLiteral("lblRigo05"), {88, 38},
             QStringLiteral("Lasciare in bianco tutti gli altri campi."), QStringLiteral("Verdana"),
             11);
    AddLabel(p, QStringLiteral("lblRigo06"), {88, 58},
             QStringLiteral("Per ogni ricerca è possibile utilizzare uno o più campi "
                            "contemporaneamente."),
             QStringLiteral("Verdana"), 11);
    new ShapeWidget(p, QStringLiteral("shpSfondoCampi"), QRect(8, 96, 817, 382), kGreyBlue,
                    Qt::white);
    new ShapeWidget(p, QStringLiteral("shpCampi"), QRect(24, 112, 97, 349), Qt::white);
    // Three pictures stacked 113 pixels apart at y 120, 233 and 346, named imgTrova01 to
    // imgTrova03 by the zero-padded argument.
    for (int i = 0; i < 3; ++i)
        new PictureWidget(
            p, QStringLiteral("imgTrova%1").arg(i + 1, 2, 10, QLatin1Char('0')),
            QRect(32, 120 + i * 113, 81, 107),
            QStringLiteral(":/search/img_trova%1.svg").arg(i + 1, 2, 10, QLatin1Char('0')));
    for (int i = 0; i < kFilterCount; ++i) {
        const FilterControl& c = kFilterControls[i];
        // Names follow `number`, not the loop index: txtGenere, third in the loop, gets effCampo09
        // and lblCampo09.
        const QString number = QStringLiteral("%1").arg(c.number, 2, 10, QLatin1Char('0'));
        // The highlight lies under its field, 4 pixels outside it on every side.
        m_highlights[i] = new ShapeWidget(p, QStringLiteral("effCampo") + number,
                                          QRect(c.at - QPoint(4, 4), QSize(328, 30)), kYellow,
                                          QColor(0xFF, 0xFF, 0xC0), QColor(0xFF, 0xF0, 0x60));
        // It stays hidden until its edit takes focus; eventFilter shows it on FocusIn and hides it
        // on FocusOut.
        m_highlights[i]->hide();
        AddLabel(p, QStringLiteral("lblCampo") + number, c.at - QPoint(0, 21),
                 QString::fromUtf8(c.label));
    }
    // The edits are made in a second loop, after every highlight, so that as later siblings they
    // are drawn on top of the highlight beneath them.
    for (int i = 0; i < kFilterCount; ++i) {
        const FilterControl& c = kFilterControls[i];
        m_filters[i] = AddEdit(p, QString::fromLatin1(c.edit), QRect(c.at, QSize(320, 22)));
        // Lifts QLineEdit's default length limit, so a filter can be as long as typed.
        m_filters[i]->setMaxLength(std::numeric_limits<int>::max());
        // Routes focus and key events of every edit through eventFilter, which recognises an edit
        // by its place in m_filters.
        m_filters[i]->installEventFilter(this);
    }
    QPushButton* btnAnnulla = AddButton(p, QStringLiteral("btnAnnulla"), QRect(8, 488, 150, 30),
                                        QStringLiteral("Chiudi"));
    QPushButton* btnCerca =
        AddButton(p, QStringLiteral("btnCerca"), QRect(675, 488, 150, 30), QStringLiteral("Cerca"));
    // It shares the spot (177, 494) that lblTrovate takes on the results panel, and is shown only
    // while a search runs.
    m_lblAttendere = AddLabel(p, QStringLiteral("lblAttendere"), {177, 494},
                              QStringLiteral("Ricerca schede in corso. Attendere..."),
                              QStringLiteral("Verdana"), 12, false, kDarkCyan);
    m_lblAttendere->hide();
    // The loan state, applied with the filters.
    AddLabel(p, QStringLiteral("lblPrestito"), {470, 494}, QStringLiteral("Mostra:"));
    // The item index is read by btnCercaClick: 0 means no loan filter, 1 keeps available cards and
    // 2 keeps lent ones.
    m_cboPrestito = new QComboBox(p);
    m_cboPrestito->setObjectName(QStringLiteral("cboPrestito"));
    m_cboPrestito->setGeometry(530, 490, 135, 26);
    m_cboPrestito->addItems(
        {QStringLiteral("Tutti"), QStringLiteral("Disponibili"), QStringLiteral("In prestito")});
    // Hidden; each Cerca writes into it the number of filters that were filled in.
    m_lblConta = AddLabel(p, QStringLiteral("lblConta"), {0, 0}, QStringLiteral("0"));
    m_lblConta->hide();
    connect(btnAnnulla, &QPushButton::clicked, this, &TfrmTrovaLibri::btnAnnullaClick);
    // `pressed` comes on mouse down, before `clicked` on release, so the wait label is already
    // painted when btnCercaClick starts the search.
    connect(btnCerca, &QPushButton::pressed, this, &TfrmTrovaLibri::btnCercaMouseDown);
    connect(btnCerca, &QPushButton::clicked, this, &TfrmTrovaLibri::btnCercaClick);
}

// The second face, hidden until a search: the find list of the results,
// Chiudi and Stampa.
void TfrmTrovaLibri::buildResultsPanel(const QRect& place)
{
    m_panContainer = new ShapeWidget(this, QStringLiteral("panContainer"), place, kPaleBlue,
                                     kPaleBlue, kMidBlue);
    m_panContainer->hide();
    QWidget* p = m_panContainer;
    new PictureWidget(p, QStringLiteral("imgLogo"), QRect(8, 8, 817, 53),
                      QStringLiteral(":/search/img_logo.svg"));
    AddLabel(p, QStringLiteral("lblRigo01"), {8, 66},
             QStringLiteral("Immettere una o più parole consecutive presenti nella scheda in "
                            "elenco da cercare e premere il pulsante Trova."),
             QStringLiteral("Verdana"), 11);
    AddLabel(p, QStringLiteral("lblRigo02"), {8, 82},
             QStringLiteral("Per spostarsi sulla voce successiva contenente la stessa chiave di "
                            "ricerca, fare di nuovo clic su Trova."),
             QStringLiteral("Verdana"), 11);
    // The find list starts at y 104 of the results panel; its key edit and line list are kept for
    // clearing, focus and double-clicks.
    m_find = new FindList(m_services, p, 104, SummaryPrinter(m_services));
    m_txtTrova = m_find->keyEdit();
    m_lstRecords = m_find->list();
    AddLabel(p, QStringLiteral("lblRigo03"), {16, 456},
             QStringLiteral("Per richiamare i dati di una scheda, selezionarla con un doppio "
                            "clic."),
             QStringLiteral("Verdana"), 12, false, kCrimson);
    m_lblTrovate = AddLabel(p, QStringLiteral("lblTrovate"), {177, 494},
                            QStringLiteral("Il presente elenco contiene 0 schede."),
                            QStringLiteral("Verdana"), 12, false, kDarkCyan);
    QPushButton* btnChiudi =
        AddButton(p, QStringLiteral("btnChiudi"), QRect(8, 488, 150, 30), QStringLiteral("Chiudi"));
    QPushButton* btnStampa = AddButton(p, QStringLiteral("btnStampa"), QRect(675, 488, 150, 30),
                                       QStringLiteral("Stampa"));
    connect(m_find->findButton(), &QPushButton::clicked, this, &TfrmTrovaLibri::btnTrovaClick);
    connect(btnChiudi, &QPushButton::clicked, this, &TfrmTrovaLibri::btnChiudiClick);
    connect(btnStampa, &QPushButton::clicked, this, &TfrmTrovaLibri::btnStampaClick);
    connect(m_find, &FindList::lineChosen, this, &TfrmTrovaLibri::lstRecordsDblClick);
}

void TfrmTrovaLibri::setOpenerKey(const QString& key)
{
    m_find->setOpenerKey(key);
}

QString TfrmTrovaLibri::archivePath() const
{
    return m_services.programFolder() + QLatin1String(kArchiveFileName);
}

void TfrmTrovaLibri::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Only a show caused by the program runs FormShow; a spontaneous one from the window system
    // leaves position, key and focus as they were.
    if (!event->spontaneous())
        FormShow();
}

void TfrmTrovaLibri::FormShow()
{
    CentreOnScreen(this, m_services.screenSize());
    // The first Trova after each showing starts with no previous key.
    m_rememberedKey.clear();
    m_txtTrova->clear();
    m_filters[0]->setFocus();
}

void TfrmTrovaLibri::done(int result)
{
    FormClose();
    QDialog::done(result);
}

void TfrmTrovaLibri::FormClose()
{
    // The list drops its source before the window drops its own share of the same results.
    m_lstRecords->clear();
    m_found.reset();
    m_lblAttendere->hide();
}

void TfrmTrovaLibri::btnCercaMouseDown()
{
    m_lblAttendere->show();
    // The search holds the window; the label must be on screen before it starts.
    m_lblAttendere->repaint();
}

void TfrmTrovaLibri::btnCercaClick()
{
    SearchFilters filters;
    for (int i = 0; i < kFilterCount; ++i)
        filters[i] = m_filters[i]->text();
    // With, for example, only the title and the year filled, the label reads "2".
    m_lblConta->setText(QString::number(FilledFilterCount(filters)));

    std::shared_ptr<ResultList> found;
    try {
        // It stays empty for "Tutti", so SearchResults receives no loan test.
        std::function<bool(int)> keep;
        if (m_cboPrestito->currentIndex() > 0) {
            LoanBook loans(m_services.programFolder());
            const QSet<int> lent = loans.lentCards();
            // A loan-book failure only warns; the search still runs with whatever lentCards
            // returned.
            if (loans.failure() != LoansFailure::None)
                m_services.showMessage(MessageKind::Warning, loans.failureMessage());
            const bool wantLent = m_cboPrestito->currentIndex() == 2;
            // The lambda holds its own copy of the set. For "Disponibili" (wantLent false), a lent
            // position 5 gives contains true ≠ false, so card 5 is dropped.
            keep = [lent, wantLent](int position) { return lent.contains(position) == wantLent; };
        }
        // An ArchiveError thrown while reading the archive leaves both panels and m_found as they
        // were.
        found = std::make_shared<ResultList>(SearchResults(archivePath(), filters, keep));
    } catch (const ArchiveError& e) {
        // The filters stay, and so may a new search; the wait is over.
        m_lblAttendere->hide();
        m_services.showMessage(MessageKind::Plain, ArchiveFailureMessage(e.kind()));
        return;
    }
    // The window keeps one share of the results and the list box gets the other, so rows in
    // lstRecordsDblClick can still be mapped to records.
    m_found = found;
    m_lstRecords->setSource(std::move(found));
    m_lstRecords->setItemWidth(1600);
    m_lblTrovate->setText(
        QStringLiteral("Il presente riepilogo contiene %1 schede.").arg(m_lstRecords->count()));
    m_lblTrovate->adjustSize();

    // The results panel is shown before the filter panel is hidden, so the place is never empty
    // between the two.
    m_panContainer->show();
    m_panAvvio->hide();
    m_txtTrova->clear();
    m_txtTrova->setFocus();
}

void TfrmTrovaLibri::btnAnnullaClick()
{
    close();
}

void TfrmTrovaLibri::btnChiudiClick()
{
    close();
}

void TfrmTrovaLibri::btnTrovaClick()
{
    m_find->findNext(m_rememberedKey);
}

void TfrmTrovaLibri::btnStampaClick()
{
    m_find->print(QStringLiteral("Riepilogo libri in archivio"));
}

void TfrmTrovaLibri::lstRecordsDblClick()
{
    // A row below 0, or one beyond m_found's count, opens nothing.
    const int row = m_lstRecords->itemIndex();
    // Only the editor's search window writes into its card. A card that
    // cannot be read now, or is gone, opens nothing: the window closes all
    // the same, without a word.
    if (row >= 0 && m_found && row < m_found->count() && IsEditorOpenerKey(m_find->openerKey()))
        ShowChosenCard(m_card, m_services.programFolder(), m_found->line(row),
                       m_found->position(row));
    // The window closes whether or not a card was opened.
    close();
}

void TfrmTrovaLibri::filterEnter(int filter)
{
    m_highlights[filter]->show();
}

void TfrmTrovaLibri::filterExit(int filter)
{
    m_highlights[filter]->hide();
}

void TfrmTrovaLibri::filterKeyDown(int filter, int key)
{
    // Enter wraps around: from txtNote, the last filter (9), focus goes back to txtTitolo (0).
    if (isEnter(key))
        m_filters[(filter + 1) % kFilterCount]->setFocus();
}

bool TfrmTrovaLibri::eventFilter(QObject* watched, QEvent* event)
{
    const auto type = event->type();
    // Events of any widget that is not one of the ten filters go straight to the base class.
    const auto it = std::find(m_filters.begin(), m_filters.end(), watched);
    if (it == m_filters.end())
        return QDialog::eventFilter(watched, event);
    const int filter = int(it - m_filters.begin());
    if (type == QEvent::FocusIn) {
        filterEnter(filter);
    } else if (type == QEvent::FocusOut) {
        filterExit(filter);
    } else if (type == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (isEnter(key)) {
            filterKeyDown(filter, key);
            // Returning true swallows Enter, so neither the edit nor the dialog handles it and it
            // only moves focus; focus events fall through to the base.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void OpenSearchWindow(Services& services, Card& card, QWidget* editor)
{
    // The window lives on the stack, so it is destroyed once runModal returns.
    TfrmTrovaLibri window(services, card, editor);
    // Without this key a double-click in the results would close the window without opening the
    // card.
    window.setOpenerKey(QString::fromLatin1(kEditorOpenerKey));
    services.runModal(window);
}

} // namespace scaffaro
