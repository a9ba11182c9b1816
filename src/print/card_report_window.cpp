/*
 * Builds the small confirmation dialog shared by the card's print and preview commands, and
 * carries out the chosen command. The constructor lays out fixed-position widgets from the kind's
 * WindowTexts. showEvent copies the card's cover, or a placeholder, into a hidden picture widget.
 * btnStampaClick then reads the card's texts, builds the page and its print job, and passes the
 * job to the services' print or preview. It warns only on failure and closes the window in every
 * case. The cover is only in place after the window has been shown, so the confirm button depends
 * on showEvent having run first.
 */
#include "print/card_report_window.h"

#include "card/card.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "common/window_frame_ui.h"
#include "print/card_page.h"

#include <QLabel>
#include <QPushButton>

#include <exception>

namespace scaffaro {

namespace {

// Shared by the gradient's top colour, the heading text and the print kind's separator bar.
const QColor kSteelBlue(0x42, 0x7A, 0xA8);

// Per-kind texts and one layout number: hintLeft is the x where the hint label starts, and its
// width is 336 - hintLeft, so its right edge stays put (print 122 → width 214, preview 112 → width
// 224).
struct WindowTexts {
    const char* name;
    const char* caption;
    const char* heading;
    const char* text;
    const char* hint;
    int hintLeft;
    const char* button;
    const char* picture;
};

// Both tables are function-local statics built on first call; any kind other than Print gets the
// preview texts.
const WindowTexts& TextsOf(CardReportWindow::Kind kind)
{
    static const WindowTexts print{
        "frmStampaLibri",
        " Stampa scheda",
        "Stampa scheda",
        "Questa operazione provvederà a stampare la scheda corrente su carta con i dati immessi "
        "dall'utente.",
        "Premere il pulsante Stampa per dare avvio alla stampa oppure premere Annulla per "
        "annullare l'operazione.",
        122,
        "Stampa",
        ":/print/stampante.svg"};
    static const WindowTexts preview{
        "frmAnteprimaLibri",
        " Anteprima di stampa",
        "Anteprima di stampa",
        "Questa operazione consente di visualizzare in anteprima i dati che appariranno in "
        "stampa.",
        "Fare clic su Mostra anteprima per visualizzare il documento sullo schermo prima di "
        "eseguire la stampa su carta.",
        112,
        "Mostra anteprima",
        ":/print/stampante_lente.svg"};
    return kind == CardReportWindow::Kind::Print ? print : preview;
}

// setGeometry after AddLabel gives the label the whole rectangle, so word wrap breaks lines at the
// rectangle's width and text starts at its top-left.
QLabel* WrappedLabel(QWidget* parent, const QString& name, const QRect& place, const QString& text,
                     int pixelSize, bool bold, QColor color)
{
    QLabel* label = AddLabel(parent, name, place.topLeft(), text, QStringLiteral("Verdana"),
                             pixelSize, bold, color);
    label->setWordWrap(true);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(place);
    return label;
}

} // namespace

// CustomizeWindowHint with only WindowTitleHint keeps a title bar without the default minimize,
// maximize and system-menu hints.
CardReportWindow::CardReportWindow(Kind kind, Services& services, const Card& card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint), m_kind(kind),
      m_services(services), m_card(card)
{
    const WindowTexts& texts = TextsOf(kind);
    setObjectName(QString::fromLatin1(texts.name));
    setWindowTitle(QString::fromUtf8(texts.caption));
    ApplyLocaleSettings();
    // Every child below is placed by absolute pixel coordinates, so the size is fixed rather than
    // managed by a layout.
    setFixedSize(364, 287);
    SetGradientBackground(this, kSteelBlue, Qt::white);

    new ShapeWidget(this, QStringLiteral("shpSfondo"), QRect(18, 18, 326, 215), Qt::white);

    // Heading and description are placed relative to this container, so their coordinates start at
    // 0.
    auto* info = new QWidget(this);
    info->setObjectName(QStringLiteral("icoInf01"));
    info->setGeometry(28, 28, 244, 86);
    WrappedLabel(info, QStringLiteral("lblIntestazione"), QRect(0, 0, 244, 20),
                 QString::fromUtf8(texts.heading), 14, true, kSteelBlue);
    WrappedLabel(info, QStringLiteral("lblDescrizione"), QRect(0, 26, 244, 60),
                 QString::fromUtf8(texts.text), 11, false, QColor(0x33, 0x33, 0x33));

    new PictureWidget(this, QStringLiteral("imgLogo01"), QRect(280, 31, 51, 81),
                      QStringLiteral(":/print/lettore.svg"));
    // The two kinds differ only in the separator's height and colours here; its position is the
    // same.
    if (kind == Kind::Print)
        new ShapeWidget(this, QStringLiteral("shpSepara"), QRect(26, 120, 311, 4), kSteelBlue);
    else
        new ShapeWidget(this, QStringLiteral("shpSepara"), QRect(26, 120, 311, 6),
                        QColor(0x46, 0x82, 0xB4), Qt::white);
    new PictureWidget(this, QStringLiteral("imgSezione04"), QRect(30, 140, 72, 72),
                      QString::fromLatin1(texts.picture));
    WrappedLabel(this, QStringLiteral("icoInf02"),
                 QRect(texts.hintLeft, 140, 336 - texts.hintLeft, 80),
                 QString::fromUtf8(texts.hint), 11, false, Qt::black);

    QPushButton* cancel = AddButton(this, QStringLiteral("btnAnnulla"), QRect(18, 243, 145, 28),
                                    QStringLiteral("Annulla"));
    QPushButton* confirm = AddButton(this, QStringLiteral("btnStampa"), QRect(200, 243, 145, 28),
                                     QString::fromUtf8(texts.button));
    connect(cancel, &QPushButton::clicked, this, &CardReportWindow::btnAnnullaClick);
    connect(confirm, &QPushButton::clicked, this, &CardReportWindow::btnStampaClick);

    // Two hidden 1×1 holders: m_imgTemp keeps the placeholder cover, and m_imgLogo receives the
    // cover to print in showEvent.
    m_imgLogo = new PictureWidget(this, QStringLiteral("imgLogo"), QRect(0, 0, 1, 1));
    m_imgLogo->hide();
    m_imgTemp = new PictureWidget(this, QStringLiteral("imgTemp"), QRect(0, 0, 1, 1));
    m_imgTemp->setImage(PlaceholderCover());
    m_imgTemp->hide();
    // Centred over the editor that opens it.
    KeepCentredOver(this, parent);
}

// Reflects the card's cover only after showEvent has run; before that it is whatever m_imgLogo was
// created with.
QImage CardReportWindow::cover() const
{
    return m_imgLogo->image();
}

void CardReportWindow::showEvent(QShowEvent* event)
{
    // The cover is taken now and the texts when the button is pressed; the
    // editor cannot change in between, since this window is modal.
    const QImage cover = m_card.cover();
    // A card with a null cover prints the placeholder held by m_imgTemp instead.
    m_imgLogo->setImage(cover.isNull() ? m_imgTemp->image() : cover);
    QDialog::showEvent(event);
}

void CardReportWindow::btnAnnullaClick()
{
    close();
}

void CardReportWindow::btnStampaClick()
{
    // Starts as Failed, so an exception caught below also ends in the warning.
    PrintOutcome outcome = PrintOutcome::Failed;
    try {
        // The card's texts are read only now, through the m_card reference, so the card must
        // outlive this window.
        const PrintJob job = CardPrintJob(CardPageFromCard(m_card, cover()));
        outcome = m_kind == Kind::Print ? m_services.print(job) : m_services.preview(job);
    } catch (const std::exception&) {
        // Any std::exception thrown while building the page or running the job counts as a failure
        // rather than escaping the slot.
        outcome = PrintOutcome::Failed;
    }
    // Only Failed brings the warning; any other outcome closes the window silently.
    if (outcome == PrintOutcome::Failed)
        m_services.showMessage(MessageKind::Warning, kFailureMessage);
    close();
}

} // namespace scaffaro
