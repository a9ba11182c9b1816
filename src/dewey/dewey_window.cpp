/*
 * Builds the Dewey code dialog: a fixed 861×561 window with a centred panel, a FindList that
 * supplies the key edit, the list and the find button, a loading picture, and the print controls.
 * Each show that comes from the program clears the key and the list and starts a one-second timer,
 * whose single tick loads the table and hides the loading picture. A double-clicked line, when the
 * window was opened with the editor's opener key, writes its first three characters into the
 * card's Dewey field. Closing stops the timer and then gives focus back to the editor's txtDewey
 * edit.
 */
#include "dewey/dewey_window.h"

#include "card/card.h"
#include "common/find_list_ui.h"
#include "common/line_list_ui.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "common/window_look_ui.h"
#include "dewey/dewey_table.h"
#include "print/summary_report.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QTimer>

namespace scaffaro {

namespace {
const QColor kCrimson(0xDC, 0x14, 0x3C);
const QColor kDarkGreen(0x00, 0x64, 0x00);
} // namespace

QString& TfrmCodici_Dewey::rememberedKey()
{
    // A function-local static: one key shared by every Dewey window and kept after the window
    // closes, which each Trova click hands to findNext.
    static QString key;
    return key;
}

TfrmCodici_Dewey::TfrmCodici_Dewey(Services& services, Card& card, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      m_services(services), m_card(card)
{
    setObjectName(QStringLiteral("frmCodici_Dewey"));
    setWindowTitle(QStringLiteral(" Tabella Codici Dewey"));
    ApplyLocaleSettings();
    setFixedSize(861, 561);
    SetGradientBackground(this, Qt::black, Qt::white);

    // The 833×529 panel is centred in the 861×561 window: (861−833)/2 = 14 and (561−529)/2 = 16.
    QWidget* p = new ShapeWidget(this, QStringLiteral("panContainer"),
                                 QRect((861 - 833) / 2, (561 - 529) / 2, 833, 529), kPaleBlue,
                                 kPaleBlue, kMidBlue);
    new ShapeWidget(p, QStringLiteral("shpTitolo"), QRect(8, 8, 817, 81), Qt::white);
    new PictureWidget(p, QStringLiteral("icoDewey"), QRect(16, 12, 466, 65),
                      QStringLiteral(":/dewey/ico_dewey.svg"));
    AddLabel(p, QStringLiteral("lblRigo01"), {84, 50},
             QStringLiteral("Immettere una o più parole consecutive presenti nella voce in "
                            "elenco da cercare e premere il pulsante Trova."),
             QStringLiteral("Verdana"), 11);
    AddLabel(p, QStringLiteral("lblRigo02"), {84, 64},
             QStringLiteral("Per spostarsi sulla voce successiva contenente la stessa chiave di "
                            "ricerca, fare di nuovo clic su Trova."),
             QStringLiteral("Verdana"), 11);
    m_find = new FindList(services, p, 96, SummaryPrinter(services));
    m_txtTrova = m_find->keyEdit();
    m_lstRecords = m_find->list();
    // The loading picture stays visible over the panel until timCaricaTimer has filled the list.
    m_panDewey = new PictureWidget(p, QStringLiteral("panDewey"), QRect(208, 284, 418, 54),
                                   QStringLiteral(":/dewey/pan_dewey.svg"));
    AddLabel(p, QStringLiteral("lblRigo03"), {16, 456},
             QStringLiteral("Per importare un codice Dewey dall'elenco, selezionarlo con un "
                            "doppio clic."),
             QStringLiteral("Verdana"), 12, false, kCrimson);
    QPushButton* btnChiudi =
        AddButton(p, QStringLiteral("btnChiudi"), QRect(8, 488, 150, 30), QStringLiteral("Chiudi"));
    m_lblAttendere = AddLabel(p, QStringLiteral("lblAttendere"), {168, 494},
                              QStringLiteral("Stampa in corso. Attendere..."),
                              QStringLiteral("Verdana"), 12, false, kDarkGreen);
    // The waiting label is set in italic, resized to the italic text, and kept hidden until Stampa
    // is pressed.
    QFont italic = m_lblAttendere->font();
    italic.setItalic(true);
    m_lblAttendere->setFont(italic);
    m_lblAttendere->adjustSize();
    m_lblAttendere->hide();
    QPushButton* btnStampa = AddButton(p, QStringLiteral("btnStampa"), QRect(675, 488, 150, 30),
                                       QStringLiteral("Stampa"));

    m_timCarica = new QTimer(this);
    m_timCarica->setObjectName(QStringLiteral("timCarica"));
    // The timer is stopped at its first tick, so it acts once, one second after each show.
    m_timCarica->setInterval(1000);

    connect(m_timCarica, &QTimer::timeout, this, &TfrmCodici_Dewey::timCaricaTimer);
    connect(m_find->findButton(), &QPushButton::clicked, this, &TfrmCodici_Dewey::btnTrovaClick);
    connect(btnChiudi, &QPushButton::clicked, this, &TfrmCodici_Dewey::btnChiudiClick);
    // pressed comes on button down, before clicked, so the waiting label is already on screen when
    // printing starts in btnStampaClick.
    connect(btnStampa, &QPushButton::pressed, this, &TfrmCodici_Dewey::btnStampaMouseDown);
    connect(btnStampa, &QPushButton::clicked, this, &TfrmCodici_Dewey::btnStampaClick);
    connect(m_find, &FindList::lineChosen, this, &TfrmCodici_Dewey::lstRecordsDblClick);
}

void TfrmCodici_Dewey::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // only a show made by the program resets the window.
    if (!event->spontaneous())
        FormShow();
}

void TfrmCodici_Dewey::FormShow()
{
    // The window is centred again on every show, using the screen size the services report.
    CentreOnScreen(this, m_services.screenSize());
    m_txtTrova->clear();
    m_lstRecords->clear();
    m_lstRecords->setItemWidth(760);
    // The window and its loading picture reach the screen before the table.
    m_timCarica->start();
    m_txtTrova->setFocus();
}

void TfrmCodici_Dewey::timCaricaTimer()
{
    // The timer is stopped first, so the table is loaded only once per show.
    m_timCarica->stop();
    // Every load gets a new line source over the same table, which was read only once.
    m_lstRecords->setSource(DeweyLines());
    m_panDewey->hide();
}

void TfrmCodici_Dewey::setOpenerKey(const QString& key)
{
    m_find->setOpenerKey(key);
}

void TfrmCodici_Dewey::btnTrovaClick()
{
    m_find->findNext(rememberedKey());
}

void TfrmCodici_Dewey::lstRecordsDblClick()
{
    const int row = m_lstRecords->itemIndex();
    // When no row is selected (index below 0) or the window was opened with another key, nothing
    // is imported, but the window still closes. An entry "945 …" gives "945".
    if (row >= 0 && IsEditorOpenerKey(m_find->openerKey()))
        m_card.setText(Dewey, DeweyClassNumber(m_lstRecords->line(row)));
    close();
}

void TfrmCodici_Dewey::btnStampaMouseDown()
{
    m_lblAttendere->show();
    // Printing holds the window; the label must be on screen before it starts.
    m_lblAttendere->repaint();
}

void TfrmCodici_Dewey::btnStampaClick()
{
    m_find->print(QStringLiteral("Tabella Codici Dewey"), m_lblAttendere);
}

void TfrmCodici_Dewey::btnChiudiClick()
{
    close();
}

void TfrmCodici_Dewey::done(int result)
{
    // Stopping the timer means a window closed within its first second never loads the table after
    // it is gone.
    m_timCarica->stop();
    QDialog::done(result);
    // Focus moves only after QDialog::done has hidden the dialog, so it lands in the editor
    // window.
    FormClose();
}

void TfrmCodici_Dewey::FormClose()
{
    // With no parent, or no txtDewey edit inside it, the focus is left as it is.
    if (QWidget* editor = parentWidget())
        if (auto* txtDewey = editor->findChild<QLineEdit*>(QStringLiteral("txtDewey")))
            txtDewey->setFocus();
}

void OpenDeweyWindow(Services& services, Card& card, QWidget* editor)
{
    // The window lives on the stack and is destroyed when this function returns after runModal;
    // the editor's opener key is what allows a double-click to import a code.
    TfrmCodici_Dewey window(services, card, editor);
    window.setOpenerKey(QString::fromLatin1(kEditorOpenerKey));
    services.runModal(window);
}

} // namespace scaffaro
