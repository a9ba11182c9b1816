/*
 * Builds and runs the book editor: a maximised window holding one fixed 996×692 panel, with the
 * cover frame, command pictures, the text edits, hidden attachment labels, a focus holder and a
 * loan band. The edits and the shared Card stay in step both ways. Typing writes into the card,
 * and the card's textChanged, positionChanged and coverChanged signals redraw the edits, the
 * record number, the loan state and the cover. Commands hand the work to card_commands and to the
 * other windows, and this window shows the messages. A mouse move over a command puts its hint in
 * the black status strip, a move over the window, panel or background shapes clears it, and
 * closing only hides the editor.
 */
#include "editor/editor_window.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "common/isbn.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "dewey/dewey_window.h"
#include "help/help_window.h"
#include "loans/lend_window.h"
#include "loans/loans_window.h"
#include "lookup/card_fill.h"
#include "lookup/lookup_window.h"
#include "lookup/quick_catalogue_window.h"
#include "media/attachments_window.h"
#include "media/cover_store.h"
#include "media/slideshow_window.h"
#include "media/zoom_window.h"
#include "print/card_preview_window.h"
#include "print/card_print_window.h"
#include "search/search_window.h"

#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>

namespace scaffaro {
namespace {

const QColor kBlue(0x42, 0x7A, 0xA8);
const QColor kSteelBlue(0x46, 0x82, 0xB4);
const QColor kWorkArea(0xC8, 0xD6, 0xE3);
const QColor kPhotoPanel(0xE0, 0xE9, 0xF1);

// The status strip's first text; the first mouse move over the background clears it through
// FormMouseMove.
const char* const kIdleText = "Pronto per archiviare una nuova scheda...";
const char* const kEmptyArchive = "L'archivio non contiene nessuna scheda.";
const char* const kNoTitle =
    "Attenzione: per salvare la scheda è necessario indicare il titolo del libro.";
const char* const kNoAuthor =
    "Attenzione: per salvare la scheda è necessario indicare l'autore del libro.";
const char* const kOverwritten =
    "Le modifiche apportate alla scheda corrente sono state salvate in archivio.";
const char* const kAppended = "La scheda corrente è stata inserita in archivio.";
const char* const kNotStored = "Attenzione: la duplicazione di una scheda può avvenire soltanto "
                               "dopo che questa è stata inserita in archivio.";
const char* const kDuplicated = "E' ora possibile apportare le proprie modifiche alla scheda "
                                "corrente.\n\r\n\rAl termine premere Salva per inserire la "
                                "scheda in archivio.";
// A save that reports success must not hide a cover that never reached the disk.
const char* const kCoverNotSaved =
    "Attenzione: non è stato possibile salvare la foto della copertina.\n\r\n\rAccertarsi di "
    "possedere i privilegi di scrittura nella cartella di installazione del programma.";
// Used when writing the photo to a file the user chose. kCoverNotSaved concerns the cover that
// goes with the archive record.
const char* const kPhotoNotSaved =
    "Attenzione: non è stato possibile salvare la foto nel file indicato.";

// Where each edit sits, and the caption written 18 pixels above it.
struct FieldPlace {
    int left, top, width;
    const char* caption; // label object name; none for the title and the notes
    const char* text;
};
// Entries follow field order, not screen order: entry i places the edit for field i. For example,
// the second entry puts the author's edit at (364, 212) and its caption at (364, 194). The first
// and last entries are the title band and the notes at the bottom.
const std::array<FieldPlace, kTextFieldCount> kFieldPlaces = {{
    {374, 132, 580, nullptr, nullptr},
    {364, 212, 250, "lblCampo002", "Autore:"},
    {624, 212, 190, "lblCampo004", "Nazione:"},
    {824, 212, 140, "lblCampo003", "Anno pubblicazione:"},
    {364, 260, 250, "lblCampo013", "Casa editrice:"},
    {624, 260, 190, "lblCampo010", "Città pubblicazione:"},
    {824, 260, 112, "lblCampo011", "Codice Dewey:"},
    {364, 308, 250, "lblCampo012", "Genere:"},
    {624, 308, 162, "lblCampo014", "ISBN:"},
    {824, 308, 112, "lblCampo015", "Lingua:"},
    {364, 356, 340, "lblCampo005", "Titolo originale:"},
    {714, 356, 250, "lblCampo016", "Traduttore:"},
    {364, 404, 340, "lblCampo006", "Collana:"},
    {714, 404, 250, "lblCampo017", "Curatore:"},
    {364, 452, 340, "lblCampo007", "Posizione su scaffale:"},
    {714, 452, 250, "lblCampo018", "Codice su etichetta:"},
    {364, 500, 210, "lblCampo008", "Formato:"},
    {584, 500, 120, "lblCampo019", "Volumi:"},
    {714, 500, 120, "lblCampo020", "Pagine:"},
    {844, 500, 120, "lblCampo021", "Prezzo:"},
    {364, 548, 600, "lblCampo009", "Giudizio:"},
    {86, 596, 878, nullptr, nullptr},
}};

// One clickable picture: object name, rectangle on the panel, SVG base name under :/editor/,
// status-strip hint and the slot its click calls.
struct Command {
    const char* name;
    QRect place;
    const char* art;
    const char* hint;
    void (TfrmLibri::*click)();
};

// The focused field is yellow, the title white on its band, the others alice blue.
const char* const kFieldStyle =
    "QLineEdit { background-color: #F0F8FF; border: 1px solid #87CEEB; color: black;"
    " padding: 0px 2px; }"
    "QLineEdit#txtTitolo { background-color: #FFFFFF; }"
    "QLineEdit:focus, QLineEdit#txtTitolo:focus { background-color: #FFFF00; }";

// The texts here hold accented letters as UTF-8, so they must go through fromUtf8; fromLatin1
// would garble the accented letters.
QString utf8(const char* text)
{
    return QString::fromUtf8(text);
}

} // namespace

TfrmLibri::TfrmLibri(Services& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmLibri"));
    setWindowTitle(QStringLiteral(" Scaffaro - Archivio Libri"));
    ApplyLocaleSettings();
    resize(1016, 713);
    setWindowState(Qt::WindowMaximized);
    setMouseTracking(true);
    SetGradientBackground(this, kBlue, Qt::white);

    // Every geometry below is in this panel's coordinates.
    m_panel = AddCentredPanel(this, QSize(996, 692));
    // The filter lets eventFilter see mouse moves over the bare panel and clear the status strip.
    m_panel->installEventFilter(this);
    m_panel->setStyleSheet(QLatin1String(kFieldStyle));

    // The order matters. The frame creates m_info, which the command and field hints write to. The
    // hidden controls set the tab order over edits made by buildFields. The loan band is created
    // after m_cover, so it draws on top of the cover's foot.
    buildFrame();
    buildCommands();
    buildFields();
    buildHiddenControls();
    buildLoanBand();

    // Only the window, the panel and the background shapes empty the status
    // strip: a move over any other element stops there.
    for (QWidget* child : m_panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        child->setAttribute(Qt::WA_NoMousePropagation);

    // Runs last because its first showText and showLoan calls need the edits, the attachment
    // labels and the loan widgets to exist.
    bindCard();
}

void TfrmLibri::buildFrame()
{
    QWidget* p = m_panel;
    // Only shapes passed through here clear the strip when the mouse moves over them.
    auto background = [this](ShapeWidget* shape) {
        connect(shape, &ShapeWidget::mouseMoved, this, &TfrmLibri::FormMouseMove);
    };
    background(new ShapeWidget(p, "shpContainer", {8, 8, 978, 675}, kBlue, Qt::white));
    background(new ShapeWidget(p, "shpNuovo", {16, 16, 210, 57}, Qt::white));
    background(new ShapeWidget(p, "shpStampa", {231, 16, 162, 57}, Qt::white));
    background(new ShapeWidget(p, "shpAnteprima", {398, 16, 162, 57}, Qt::white));
    background(new ShapeWidget(p, "shpRecord", {565, 16, 261, 57}, Qt::white));
    background(new ShapeWidget(p, "shpRiepiloghi", {831, 16, 50, 57}, Qt::white));
    background(new ShapeWidget(p, "shpEsci", {886, 16, 92, 57}, Qt::white));
    background(new ShapeWidget(p, "shpSezione01", {16, 80, 962, 554}, kWorkArea));
    background(new ShapeWidget(p, "shpSfondo", {24, 88, 946, 538}, Qt::white));
    background(new ShapeWidget(p, "shpFoto", {30, 94, 324, 427}, kPhotoPanel));

    auto* placeholder = new PictureWidget(p, "imgBianco", {38, 103, 307, 409});
    placeholder->setImage(PlaceholderCover());
    placeholder->hide();
    // Same rectangle as imgBianco and created after it, so the cover draws on top; Fit scales the
    // picture into the frame.
    m_cover = new PictureWidget(p, "imgFoto", {38, 103, 307, 409});
    m_cover->setMode(PictureWidget::Mode::Fit);
    connect(m_cover, &PictureWidget::mouseMoved, this, &TfrmLibri::FormMouseMove);
    background(new ShapeWidget(p, "bkgPulsantiFoto", {30, 526, 324, 56}, kPhotoPanel));

    // The title band's shapes are not passed to background, so a move over them leaves the status
    // text as it is.
    new ShapeWidget(p, "bkgNome", {364, 94, 600, 80}, kSteelBlue, Qt::white);
    new PictureWidget(p, "icoTitolo", {374, 106, 580, 22}, ":/editor/ico_titolo.svg");
    new ShapeWidget(p, "linSepara", {364, 176, 600, 6}, kSteelBlue, Qt::white);

    new ShapeWidget(p, "shpInfo", {16, 642, 962, 32}, Qt::black);
    // Fixed width and no wrapping keep a long hint on one line inside the black strip.
    m_info = AddLabel(p, "panInfo", {22, 650}, utf8(kIdleText), "Tahoma", 12, false, Qt::white);
    m_info->setFixedWidth(950);
    m_info->setWordWrap(false);

    // Sits between the Indietro and Avanti pictures, which end at x 651 and start at x 741.
    m_position = AddLabel(p, "lblPosizione", {650, 34}, QString(), "Verdana", 16, true, kBlue);
    m_position->setFixedSize(90, 24);
    m_position->setAlignment(Qt::AlignCenter);
}

void TfrmLibri::buildCommands()
{
    const Command commands[] = {
        {"cmdNuovo",
         {24, 26, 37, 39},
         "cmd_nuovo",
         "Prepara la schermata per l'inserimento di una nuova scheda.",
         &TfrmLibri::cmdNuovoClick},
        {"cmdDuplica",
         {64, 26, 37, 39},
         "cmd_duplica",
         "Prepara la schermata per l'inserimento di una nuova scheda duplicando i dati correnti.",
         &TfrmLibri::cmdDuplicaClick},
        {"cmdSalva",
         {104, 26, 37, 39},
         "cmd_salva",
         "Salva la scheda in archivio.",
         &TfrmLibri::cmdSalvaClick},
        {"cmdTrova",
         {144, 26, 37, 39},
         "cmd_trova",
         "Trova una scheda in archivio.",
         &TfrmLibri::cmdTrovaClick},
        {"cmdFile",
         {184, 26, 37, 39},
         "cmd_file",
         "Allega file alla scheda.",
         &TfrmLibri::cmdFileClick},
        {"cmdAnteprima",
         {238, 28, 148, 32},
         "cmd_anteprima",
         "Visualizza l'anteprima di stampa della scheda.",
         &TfrmLibri::cmdAnteprimaClick},
        {"cmdStampa",
         {405, 28, 148, 32},
         "cmd_stampa",
         "Stampa la scheda.",
         &TfrmLibri::cmdStampaClick},
        {"cmdPrimo",
         {572, 26, 37, 39},
         "cmd_primo",
         "Visualizza la prima scheda in archivio.",
         &TfrmLibri::cmdPrimoClick},
        {"cmdIndietro",
         {614, 26, 37, 39},
         "cmd_indietro",
         "Visualizza la scheda precedente in archivio.",
         &TfrmLibri::cmdIndietroClick},
        {"cmdAvanti",
         {741, 26, 37, 39},
         "cmd_avanti",
         "Visualizza la scheda successiva in archivio.",
         &TfrmLibri::cmdAvantiClick},
        {"cmdUltimo",
         {783, 26, 37, 39},
         "cmd_ultimo",
         "Visualizza l'ultima scheda in archivio.",
         &TfrmLibri::cmdUltimoClick},
        {"cmdSlideshow",
         {839, 26, 37, 39},
         "cmd_slideshow",
         "Esegui lo slide show del catalogo di libri.",
         &TfrmLibri::cmdSlideshowClick},
        {"cmdGuida",
         {894, 26, 37, 39},
         "cmd_guida",
         "Visualizza la pagina della guida sensibile al contesto.",
         &TfrmLibri::cmdGuidaClick},
        {"cmdEsci",
         {936, 26, 37, 39},
         "cmd_esci",
         "Esci da questa schermata di lavoro.",
         &TfrmLibri::cmdEsciClick},
        {"btnCaricaFoto",
         {38, 534, 157, 40},
         "btn_carica_foto",
         "Carica una foto esistente.",
         &TfrmLibri::btnCaricaFotoClick},
        {"btnSalvaFoto",
         {204, 534, 42, 40},
         "btn_salva_foto",
         "Salva la foto su disco.",
         &TfrmLibri::btnSalvaFotoClick},
        {"btnCancFoto",
         {254, 534, 42, 40},
         "btn_canc_foto",
         "Cancella la foto.",
         &TfrmLibri::btnCancFotoClick},
        {"btnZoomFoto",
         {304, 534, 42, 40},
         "btn_zoom_foto",
         "Visualizza la foto nelle sue dimensioni reali.",
         &TfrmLibri::btnZoomFotoClick},
        {"btnDewey",
         {942, 260, 22, 22},
         "btn_dewey",
         "Visualizza la Tabella dei Codici Dewey.",
         &TfrmLibri::btnDeweyClick},
        {"btnCercaIsbn",
         {790, 308, 22, 22},
         "btn_cerca_isbn",
         "Cerca il libro nei cataloghi delle biblioteche",
         &TfrmLibri::btnCercaIsbnClick},
        {"btnCatalogazioneRapida",
         {942, 308, 22, 22},
         "btn_catalogazione_rapida",
         "Catalogazione rapida: inserisce in archivio molti libri dai loro ISBN, letti con il "
         "lettore di codici a barre.",
         &TfrmLibri::btnCatalogazioneRapidaClick},
    };
    // Each picture draws :/editor/<art>.svg.
    for (const Command& c : commands) {
        auto* picture =
            new PictureWidget(m_panel, QString::fromLatin1(c.name), c.place,
                              QStringLiteral(":/editor/%1.svg").arg(QLatin1String(c.art)), true);
        const QString hint = utf8(c.hint);
        // The hint is captured by value for each picture. Because children do not pass moves on to
        // the panel, the panel does not clear the hint right after this sets it.
        connect(picture, &PictureWidget::mouseMoved, this, [this, hint] { m_info->setText(hint); });
        // The click calls the member slot straight from the table, so a new command needs only a
        // new row.
        connect(picture, &PictureWidget::clicked, this, c.click);
    }
}

void TfrmLibri::buildFields()
{
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    font.setBold(true);
    for (int i = 0; i < kTextFieldCount; ++i) {
        const FieldPlace& place = kFieldPlaces[i];
        if (place.caption)
            AddLabel(m_panel, QLatin1String(place.caption), {place.left, place.top - 18},
                     utf8(place.text), "Verdana", 12, true, QColor(0x1F, 0x3F, 0x5F));
        auto* edit = new QLineEdit(m_panel);
        // The style sheet's txtTitolo rule applies only if the title field's name gives this
        // object name.
        edit->setObjectName(QStringLiteral("txt") + QLatin1String(kFields[i].name));
        edit->setGeometry(place.left, place.top, place.width, 22);
        edit->setFont(font);
        // Typing stops at the field's capacity, so an edit never holds more than the card field
        // takes.
        edit->setMaxLength(kFields[i].capacity);
        ShowTextFromStart(edit);
        // Return goes on to the next field in record order; from the notes back to the title.
        // In the ISBN field of an otherwise empty card it looks the book up.
        connect(edit, &QLineEdit::returnPressed, this, [this, i] {
            if (i == ISBN && OnlyIsbnTyped(m_card))
                btnCercaIsbnClick();
            else
                m_edits[(i + 1) % kTextFieldCount]->setFocus(Qt::OtherFocusReason);
        });
        // The Return handler reads m_edits[(i + 1) % kTextFieldCount] only when Return is pressed,
        // and by then the loop has filled every slot.
        m_edits[i] = edit;
    }
    new PictureWidget(m_panel, "titNote", {30, 596, 50, 22}, ":/editor/tit_note.svg");

    // A wrong check digit is told beside the caption; Save still takes the card.
    m_isbnWarning =
        AddLabel(m_panel, QStringLiteral("lblAvvisoIsbn"), {668, 291},
                 utf8("cifra di controllo errata"), "Verdana", 11, true, QColor(0xDC, 0x14, 0x3C));
    m_isbnWarning->hide();
    // Recomputed on each ISBN change from the trimmed text. Only a wrong check digit shows the
    // warning; an empty ISBN, a valid one or one of the wrong length leaves it hidden.
    connect(&m_card, &Card::textChanged, this, [this](int field) {
        if (field == ISBN)
            m_isbnWarning->setVisible(CheckIsbn(TrimText(m_card.text(ISBN))) ==
                                      IsbnCheck::WrongCheckDigit);
    });
}

void TfrmLibri::buildHiddenControls()
{
    // One hidden label per attachment field, so showText has a widget for every field index up to
    // kFieldCount.
    for (int k = 0; k < Card::kAttachmentCount; ++k) {
        QLabel* label = AddLabel(
            m_panel, QStringLiteral("lbl") + QLatin1String(kFields[kTextFieldCount + k].name),
            {2, 2}, QString(), "Verdana", 12);
        label->hide();
        m_attachments[k] = label;
    }

    // Holds the focus when no field should: a save takes it away from the
    // field being edited. It draws nothing and lets clicks through.
    m_focus = new QPushButton(m_panel);
    m_focus->setObjectName(QStringLiteral("btnFocus"));
    m_focus->setGeometry(536, 648, 25, 20);
    m_focus->setFlat(true);
    m_focus->setStyleSheet(
        QStringLiteral("QPushButton { background: transparent; border: none; outline: none; }"));
    // TabFocus keeps it in the Tab chain, while setFocus still reaches it from cmdSalvaClick.
    m_focus->setFocusPolicy(Qt::TabFocus);
    m_focus->setAttribute(Qt::WA_TransparentForMouseEvents);
    // With mouse events passing through, it can be clicked only from the keyboard while it holds
    // the focus; the click trims the title in the card.
    connect(m_focus, &QPushButton::clicked, this, &TfrmLibri::btnFocusClick);

    // Tab follows record order, and from the last field it goes to the focus holder.
    for (int i = 0; i + 1 < kTextFieldCount; ++i)
        setTabOrder(m_edits[i], m_edits[i + 1]);
    setTabOrder(m_edits[kTextFieldCount - 1], m_focus);
}

void TfrmLibri::bindCard()
{
    for (int i = 0; i < kTextFieldCount; ++i)
        connect(m_edits[i], &QLineEdit::textChanged, this,
                [this, i](const QString& text) { m_card.setText(i, text); });
    connect(&m_card, &Card::textChanged, this, &TfrmLibri::showText);
    // A new position can mean another record, so the number, the scroll of every edit and the loan
    // state are all refreshed.
    connect(&m_card, &Card::positionChanged, this, [this] {
        showPosition();
        showStarts();
        showLoan();
    });
    connect(&m_card, &Card::coverChanged, this, [this] { m_cover->setImage(m_card.shownCover()); });

    // Initial fill covers every field, attachment labels included, since the card may already hold
    // values.
    for (int i = 0; i < kFieldCount; ++i)
        showText(i);
    showPosition();
    showLoan();
    m_cover->setImage(m_card.shownCover());
}

// The photo frame's lowest strip, over the cover's foot: the frame and the
// fields around it are placed to the pixel and leave no free row below. The
// strip is opaque, so no cover (nor the placeholder's caption) shows through
// the state's words.
void TfrmLibri::buildLoanBand()
{
    auto* band = new QWidget(m_panel);
    band->setObjectName(QStringLiteral("panPrestito"));
    // The band covers the bottom 60 pixels of the cover rectangle, which runs from y 103 to 512,
    // so it spans y 452 to 512.
    band->setGeometry(38, 452, 307, 60);
    band->setAutoFillBackground(true);
    band->setStyleSheet(QStringLiteral("QWidget#panPrestito { background: white;"
                                       " border-top: 1px solid #4682B4; }"));
    m_loanState = AddLabel(band, "lblPrestito", {4, 2}, QString(), "Verdana", 11, true);
    m_loanState->setFixedSize(299, 30);
    // 299×30 at 11-pixel text leaves room for about two wrapped lines of state.
    m_loanState->setWordWrap(true);
    m_lend = AddButton(band, "btnPresta", {4, 34, 90, 22}, QStringLiteral("Presta…"));
    m_giveBack = AddButton(band, "btnRestituito", {98, 34, 100, 22}, QStringLiteral("Restituito"));
    QPushButton* all =
        AddButton(band, "btnPrestiti", {202, 34, 101, 22}, QStringLiteral("Prestiti…"));
    for (QPushButton* b : {m_lend, m_giveBack, all}) {
        QFont font = b->font();
        font.setPixelSize(11);
        b->setFont(font);
    }
    connect(m_lend, &QPushButton::clicked, this, &TfrmLibri::btnPrestaClick);
    connect(m_giveBack, &QPushButton::clicked, this, &TfrmLibri::btnRestituitoClick);
    connect(all, &QPushButton::clicked, this, &TfrmLibri::btnPrestitiClick);
    const struct {
        QPushButton* button;
        const char* hint;
    } hints[] = {{m_lend, "Presta il libro a un lettore."},
                 {m_giveBack, "Registra la restituzione del libro."},
                 {all, "Visualizza i libri in prestito."}};
    // These buttons get tooltips, unlike the command pictures, whose hints go to the status strip.
    for (const auto& h : hints)
        h.button->setToolTip(utf8(h.hint));
}

LoanBook& TfrmLibri::loans()
{
    // Created on first use and again whenever the Program folder has changed, so the band never
    // shows loans read from the old folder.
    if (!m_loans || m_loans->folder() != m_services.programFolder())
        m_loans = std::make_unique<LoanBook>(m_services.programFolder());
    return *m_loans;
}

void TfrmLibri::showLoan()
{
    const int position = m_card.position();
    // A new card (position 0) has no record number to lend under, so both buttons are disabled.
    if (position <= 0) {
        m_loanState->setText(QStringLiteral("Scheda nuova: salvarla per poterla prestare"));
        m_loanState->setStyleSheet(QStringLiteral("color: #555555;"));
        m_lend->setEnabled(false);
        m_giveBack->setEnabled(false);
        return;
    }
    LoanBook& book = loans();
    const std::optional<Loan> loan = book.openLoanOf(position);
    // A Newer failure still lets the state be shown; any other failure disables both buttons and
    // puts the reason in the tooltip.
    if (book.failure() != LoansFailure::None && book.failure() != LoansFailure::Newer) {
        m_loanState->setText(QStringLiteral("Prestiti non disponibili"));
        m_loanState->setToolTip(book.failureMessage());
        m_loanState->setStyleSheet(QStringLiteral("color: #555555;"));
        m_lend->setEnabled(false);
        m_giveBack->setEnabled(false);
        return;
    }
    // Clears a failure tooltip left from an earlier card.
    m_loanState->setToolTip(QString());
    m_loanState->setText(LoanStateText(loan));
    const bool late = loan && loan->isOverdue(m_services.today());
    // Red for an overdue loan, dark blue for an open loan, green when the book is in.
    m_loanState->setStyleSheet(late   ? QStringLiteral("color: #C00000;")
                               : loan ? QStringLiteral("color: #1F3F5F;")
                                      : QStringLiteral("color: #006400;"));
    // Only one of Presta and Restituito is enabled at a time: lending needs no open loan, and
    // giving back needs one.
    m_lend->setEnabled(!loan);
    m_giveBack->setEnabled(loan.has_value());
}

void TfrmLibri::btnPrestaClick()
{
    OpenLendWindow(m_services, loans(), m_card.position(), m_card.text(Titolo).trimmed(), this);
    // The band is refreshed when OpenLendWindow returns, so a loan just made shows at once.
    showLoan();
}

void TfrmLibri::btnRestituitoClick()
{
    // On failure the reason comes from the same LoanBook. The band is refreshed either way.
    if (!loans().giveBack(m_card.position(), m_services.today()))
        m_services.showMessage(MessageKind::Error, loans().failureMessage());
    showLoan();
}

void TfrmLibri::btnPrestitiClick()
{
    OpenLoansWindow(m_services, &m_card, this);
    showLoan();
}

void TfrmLibri::showPosition()
{
    // A new card shows no number.
    const int position = m_card.position();
    m_position->setText(position > 0 ? QString::number(position) : QString());
}

void TfrmLibri::showText(int field)
{
    const QString text = m_card.text(field);
    // Fields below kTextFieldCount go to the edits, and the rest to the attachment labels: field
    // kTextFieldCount + 1 goes to the second label.
    if (field < kTextFieldCount) {
        // Only a change from elsewhere is written back, so typing keeps the cursor.
        if (m_edits[field]->text() != text) {
            m_edits[field]->setText(text);
            // A value put in from elsewhere shows its start, focus or not.
            m_edits[field]->setCursorPosition(0);
        }
    } else {
        m_attachments[field - kTextFieldCount]->setText(text);
    }
    // After any change, every unfocused edit scrolls back to its start.
    showStarts();
}

void TfrmLibri::showStarts()
{
    // A value longer than its edit shows its beginning, as after a card is
    // loaded or a code picked; only the field being typed in keeps its cursor.
    for (QLineEdit* edit : m_edits)
        if (!edit->hasFocus() && edit->cursorPosition() != 0)
            edit->setCursorPosition(0);
}

void TfrmLibri::FormShow()
{
    // Every non-spontaneous show starts from an empty card.
    ClearCard(m_card);
    m_edits[Titolo]->setFocus(Qt::OtherFocusReason);
}

void TfrmLibri::FormMouseMove()
{
    m_info->clear();
}

void TfrmLibri::reportMove(MoveOutcome (*command)(Card&, const QString&, ArchiveFailure*))
{
    // Preset so the message has a reason even if the command leaves it unset.
    ArchiveFailure failure = ArchiveFailure::ReadWrite;
    const MoveOutcome outcome = command(m_card, m_services.programFolder(), &failure);
    // Shown and Unchanged show no message: Avanti on the last record does nothing, silently.
    if (outcome == MoveOutcome::EmptyArchive)
        m_services.showMessage(MessageKind::Information, utf8(kEmptyArchive));
    else if (outcome == MoveOutcome::ArchiveFailure)
        m_services.showMessage(MessageKind::Error, ArchiveFailureMessage(failure));
}

void TfrmLibri::cmdPrimoClick()
{
    reportMove(ShowFirstCard);
}

void TfrmLibri::cmdIndietroClick()
{
    reportMove(ShowPreviousCard);
}

void TfrmLibri::cmdAvantiClick()
{
    reportMove(ShowNextCard);
}

void TfrmLibri::cmdUltimoClick()
{
    reportMove(ShowLastCard);
}

void TfrmLibri::cmdNuovoClick()
{
    NewCard(m_card);
    // The title takes the focus for the new book.
    m_edits[Titolo]->setFocus(Qt::OtherFocusReason);
}

void TfrmLibri::cmdDuplicaClick()
{
    // A new card is left as it was, and the user is told why.
    if (DuplicateCard(m_card) == DuplicateOutcome::NotStored) {
        m_services.showMessage(MessageKind::Warning, utf8(kNotStored));
        return;
    }
    m_edits[Titolo]->setFocus(Qt::OtherFocusReason);
    m_services.showMessage(MessageKind::Information, utf8(kDuplicated));
}

void TfrmLibri::cmdSalvaClick()
{
    // The field being edited loses the focus and its highlight.
    m_focus->setFocus(Qt::OtherFocusReason);
    // The validation outcomes below put the focus back on the field that is missing.
    const SaveResult result = SaveCard(m_card, m_services.programFolder());
    switch (result.outcome) {
    case SaveOutcome::MissingTitle:
        m_services.showMessage(MessageKind::Warning, utf8(kNoTitle));
        m_edits[Titolo]->setFocus(Qt::OtherFocusReason);
        return;
    case SaveOutcome::MissingAuthor:
        m_services.showMessage(MessageKind::Warning, utf8(kNoAuthor));
        m_edits[Autore]->setFocus(Qt::OtherFocusReason);
        return;
    case SaveOutcome::ArchiveFailure:
        // The card keeps its position, so a new card can simply be saved again.
        m_services.showMessage(MessageKind::Error, ArchiveFailureMessage(result.failure));
        return;
    case SaveOutcome::Overwritten:
        m_services.showMessage(MessageKind::Information, utf8(kOverwritten));
        break;
    case SaveOutcome::Appended:
        m_services.showMessage(MessageKind::Information, utf8(kAppended));
        break;
    }
    // A link or a special file where the cover should be is the user's to
    // remove: it is named as the archive names it.
    if (result.coverFailure == FileFailure::Unusable)
        m_services.showMessage(MessageKind::Error, ArchiveFailureMessage(ArchiveFailure::Unusable));
    else if (!result.coverSaved)
        m_services.showMessage(MessageKind::Warning, utf8(kCoverNotSaved));
}

void TfrmLibri::cmdTrovaClick()
{
    OpenSearchWindow(m_services, m_card, this);
}

void TfrmLibri::cmdFileClick()
{
    OpenAttachmentsWindow(m_services, m_card, this);
}

void TfrmLibri::cmdAnteprimaClick()
{
    OpenCardPreviewWindow(m_services, m_card, this);
}

void TfrmLibri::cmdStampaClick()
{
    OpenCardPrintWindow(m_services, m_card, this);
}

void TfrmLibri::cmdSlideshowClick()
{
    OpenSlideshowWindow(m_services, this);
}

void TfrmLibri::cmdGuidaClick()
{
    ShowHelpTopic(m_services, this, HelpTopicId::Editor);
}

void TfrmLibri::cmdEsciClick()
{
    // close goes through closeEvent, which hides the window and keeps it.
    close();
}

void TfrmLibri::btnCaricaFotoClick()
{
    FileDialogOptions options;
    options.title = QStringLiteral("Selezionare un file di immagine in formato Jpeg o Bitmap.");
    options.filters = {QStringLiteral("Immagine JPEG (*.jpg *.jpeg)"),
                       QStringLiteral("Immagine Bitmap (*.bmp)")};
    const QString path = m_services.getOpenFileName(options);
    // An empty path means the dialog was cancelled, and the card is left as it was.
    if (path.isEmpty())
        return;
    LoadPictureFile(m_card, path);
}

void TfrmLibri::btnSalvaFotoClick()
{
    FileDialogOptions options;
    options.title =
        QStringLiteral("Selezionare la cartella in cui si desidera salvare il file Jpeg.");
    options.filters = {QStringLiteral("File Jpeg (*.jpg)")};
    options.proposedName = QStringLiteral("Foto.jpg");
    options.defaultSuffix = QStringLiteral("jpg");
    const QString path = WithJpegExtension(m_services.getSaveFileName(options));
    if (path.isEmpty())
        return;
    // The shown picture stays: it may be the card's only copy of its cover.
    if (!WriteJpeg(m_card.cover(), path))
        m_services.showMessage(MessageKind::Warning, utf8(kPhotoNotSaved));
}

void TfrmLibri::btnCancFotoClick()
{
    // coverChanged redraws the frame with the placeholder.
    m_card.setCover(PlaceholderCover());
}

void TfrmLibri::btnZoomFotoClick()
{
    // The zoom gets cover(), while the frame draws shownCover().
    OpenZoomWindow(m_services, m_card.cover(), this);
}

void TfrmLibri::btnDeweyClick()
{
    OpenDeweyWindow(m_services, m_card, this);
}

void TfrmLibri::btnCercaIsbnClick()
{
    LookupQuery query;
    const QString isbn = TrimText(m_card.text(ISBN));
    // A filled ISBN decides the search, and title and author are then ignored; an invalid ISBN
    // stops the search with the focus on the ISBN field.
    if (!isbn.isEmpty()) {
        const IsbnCheck check = CheckIsbn(isbn);
        if (check != IsbnCheck::Valid) {
            m_services.showMessage(
                MessageKind::Warning,
                check == IsbnCheck::WrongCheckDigit
                    ? utf8("Attenzione: l'ISBN indicato non è valido, la cifra di controllo "
                           "(l'ultima) è sbagliata.\n\r\n\rControllare il numero sul libro.")
                    : utf8("Attenzione: l'ISBN indicato non è valido. Un ISBN ha 10 o 13 cifre "
                           "(trattini e spazi a piacere)."));
            m_edits[ISBN]->setFocus(Qt::OtherFocusReason);
            return;
        }
        query.isbn = isbn;
    } else {
        // With no ISBN, title or author alone is enough; both empty stops the search.
        query.title = TrimText(m_card.text(Titolo));
        query.author = TrimText(m_card.text(Autore));
        if (query.title.isEmpty() && query.author.isEmpty()) {
            m_services.showMessage(MessageKind::Warning,
                                   utf8("Per cercare un libro nei cataloghi delle biblioteche "
                                        "indicare il suo ISBN, oppure il titolo e l'autore."));
            m_edits[ISBN]->setFocus(Qt::OtherFocusReason);
            return;
        }
    }

    LookupResult result;
    QStringList problems;
    const std::optional<LookupHit> hit =
        LookUpBookWindow(m_services, this, query, result, &problems);
    if (!hit) {
        // A cancelled search ends silently.
        if (result.outcome == CatalogueOutcome::Cancelled)
            return;
        QString text = result.message();
        if (!problems.isEmpty())
            text +=
                QStringLiteral("\n\r\n\rRighe di %1 ignorate: %2")
                    .arg(QLatin1String(kCataloguesFileName), problems.join(QStringLiteral("; ")));
        // A NotFound that still got answers is only information; every other failure is a warning.
        m_services.showMessage(result.outcome == CatalogueOutcome::NotFound &&
                                       !result.answers.isEmpty()
                                   ? MessageKind::Information
                                   : MessageKind::Warning,
                               text);
        return;
    }
    const QList<int> differ = FieldsFoundDiffer(m_card, hit->card);
    // The user is asked only when the found data differ from the card, and only a Yes makes
    // FillCard replace.
    const bool replace =
        !differ.isEmpty() &&
        m_services.showMessage(MessageKind::Confirmation,
                               OverwriteQuestion(m_card, hit->card, differ)) == Answer::Yes;
    FillCard(m_card, hit->card, replace);
    m_info->setText(QStringLiteral("Dati della scheda presi dal catalogo %1.").arg(hit->catalogue));
}

void TfrmLibri::btnCatalogazioneRapidaClick()
{
    OpenQuickCatalogueWindow(m_services, this);
}

void TfrmLibri::btnFocusClick()
{
    // Trimming goes through the card, so the title edit is updated by showText.
    m_card.setText(Titolo, TrimText(m_card.text(Titolo)));
}

void TfrmLibri::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Shows sent by the window system, such as restoring from minimised, are spontaneous and keep
    // the card being typed.
    if (!event->spontaneous())
        FormShow();
}

void TfrmLibri::closeEvent(QCloseEvent* event)
{
    // Closing only hides the editor; the start window comes back first.
    if (m_start)
        m_start->show();
    hide();
    // Ignoring the event keeps the window alive; m_start, when set, is shown before the editor
    // hides.
    event->ignore();
}

void TfrmLibri::mouseMoveEvent(QMouseEvent* event)
{
    // Moves straight over the window clear the strip. Children stop their own moves from reaching
    // here.
    FormMouseMove();
    QWidget::mouseMoveEvent(event);
}

bool TfrmLibri::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_panel && event->type() == QEvent::MouseMove)
        FormMouseMove();
    // The event goes on to the base class, so the panel still handles it.
    return QWidget::eventFilter(watched, event);
}

} // namespace scaffaro
