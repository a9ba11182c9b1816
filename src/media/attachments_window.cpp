/*
 * Shows a modal window of three attachment slots, each with a read-only file name, an eraser,
 * "Sfoglia...", "Apri" and a description. Choosing a file copies it into the attachment folder at
 * once and puts its stored name in the slot. A name's textChanged turns its "Apri" on or off.
 * "Applica e chiudi" writes all slots back into the card only when the hidden label holds the
 * editor's opener key. OpenAttachmentsWindow sets that key and fills the slots from the card
 * before running the window, so "Annulla" leaves the card as it was, though copied files stay in
 * the folder.
 */
#include "media/attachments_window.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "card/card.h"
#include "common/widgets_ui.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

namespace scaffaro {

namespace {

// Return in this window never presses a button by itself.
QPushButton* AddNonDefaultButton(QWidget* panel, const QString& name, const QRect& place,
                                 const QString& text)
{
    QPushButton* button = AddButton(panel, name, place, text);
    button->setAutoDefault(false);
    return button;
}

} // namespace

TfrmAllegaCartella::TfrmAllegaCartella(Services& services, Card& card, QWidget* parent)
    : QDialog(parent), m_services(services), m_card(card)
{
    // Each slot continues the tab order from the last widget of the one before, and the commands
    // then continue from the third slot's description.
    QWidget* panel = buildFrame();
    QWidget* previous = nullptr;
    for (int k = 0; k < kAttachmentSlots; ++k)
        previous = buildSlot(panel, k, previous);
    buildCommands(panel, previous);
}

QWidget* TfrmAllegaCartella::buildFrame()
{
    setObjectName(QStringLiteral("frmAllegaCartella"));
    setWindowTitle(QStringLiteral(" Allega file"));
    // A fixed frame with a title and no window buttons.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::MSWindowsFixedSizeDialogHint);
    setFixedSize(634, 534);
    SetGradientBackground(this, QColor(0xEB, 0xE9, 0xE9), Qt::white);

    QWidget* panel = AddCentredPanel(this, QSize(609, 503));
    new ShapeWidget(panel, QStringLiteral("shpSfondo"), QRect(8, 8, 593, 433), Qt::white);
    new PictureWidget(panel, QStringLiteral("imgLogo"), QRect(20, 20, 543, 49),
                      QStringLiteral(":/media/attachments_header.svg"));
    return panel;
}

QWidget* TfrmAllegaCartella::buildSlot(QWidget* panel, int k, QWidget* previous)
{
    using Handler = void (TfrmAllegaCartella::*)();
    // The four handler tables and the ordinals are indexed by k, so they must keep slot order and
    // hold one entry for each of the kAttachmentSlots slots.
    const Handler browse[] = {&TfrmAllegaCartella::btnSfoglia01Click,
                              &TfrmAllegaCartella::btnSfoglia02Click,
                              &TfrmAllegaCartella::btnSfoglia03Click};
    const Handler open[] = {&TfrmAllegaCartella::btnApri01Click,
                            &TfrmAllegaCartella::btnApri02Click,
                            &TfrmAllegaCartella::btnApri03Click};
    const Handler erase[] = {&TfrmAllegaCartella::imgCancella01Click,
                             &TfrmAllegaCartella::imgCancella02Click,
                             &TfrmAllegaCartella::imgCancella03Click};
    const Handler changed[] = {&TfrmAllegaCartella::txtFile01Change,
                               &TfrmAllegaCartella::txtFile02Change,
                               &TfrmAllegaCartella::txtFile03Change};
    const char* ordinals[] = {"1°", "2°", "3°"};

    QPalette grey;
    grey.setColor(QPalette::Text, QColor(0x80, 0x80, 0x80));
    // Slots start at y = 80, 200 and 320; each frame is 113 high, so the third ends at 433, inside
    // the white background, which ends at 441.
    const int y = 80 + 120 * k;
    // The two-digit slot number ("01", "02", "03") that the object names share.
    const QString nn = QStringLiteral("%1").arg(k + 1, 2, 10, QLatin1Char('0'));
    const QString ordinal = QString::fromUtf8(ordinals[k]);
    new ShapeWidget(panel, QStringLiteral("shpFile") + nn, QRect(16, y, 577, 113),
                    QColor(0xA8, 0xCA, 0xE5), Qt::white);
    // Labels are numbered two per slot: slot 0 gives lblCampo01 and lblCampo02, slot 2 gives
    // lblCampo05 and lblCampo06.
    AddLabel(panel, QStringLiteral("lblCampo%1").arg(2 * k + 1, 2, 10, QLatin1Char('0')),
             QPoint(28, y + 10), QStringLiteral("Nome %1 file allegato:").arg(ordinal));

    QLineEdit* name = AddEdit(panel, QStringLiteral("txtFile") + nn, QRect(28, y + 28, 338, 22));
    name->setReadOnly(true);
    name->setPalette(grey);
    // This is connected before m_open[k] is set. The name stays empty until fillSlots runs after
    // construction, so the handler always finds its button.
    connect(name, &QLineEdit::textChanged, this, changed[k]);
    m_names[k] = name;

    auto* eraser =
        new PictureWidget(panel, QStringLiteral("imgCancella") + nn, QRect(370, y + 28, 22, 22),
                          QStringLiteral(":/media/eraser.svg"), true);
    connect(eraser, &PictureWidget::clicked, this, erase[k]);

    QPushButton* browseButton =
        AddNonDefaultButton(panel, QStringLiteral("btnSfoglia") + nn, QRect(400, y + 24, 86, 28),
                            QStringLiteral("Sfoglia..."));
    connect(browseButton, &QPushButton::clicked, this, browse[k]);
    // The names are read-only: the window starts on the first "Sfoglia...".
    if (k == 0)
        browseButton->setFocus();
    QPushButton* openButton = AddNonDefaultButton(
        panel, QStringLiteral("btnApri") + nn, QRect(494, y + 24, 86, 28), QStringLiteral("Apri"));
    // Enabled only by nameChanged, once the slot holds a non-blank name.
    openButton->setEnabled(false);
    connect(openButton, &QPushButton::clicked, this, open[k]);
    m_open[k] = openButton;

    AddLabel(panel, QStringLiteral("lblCampo%1").arg(2 * k + 2, 2, 10, QLatin1Char('0')),
             QPoint(28, y + 60), QStringLiteral("Descrizione %1 file allegato:").arg(ordinal));
    QLineEdit* description =
        AddEdit(panel, QStringLiteral("txtDesc") + nn, QRect(28, y + 78, 552, 22));
    m_descriptions[k] = description;

    // Within a slot the tab order is name, "Sfoglia...", "Apri", description; the last of these is
    // returned for the next slot.
    for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(browseButton),
                       static_cast<QWidget*>(openButton), static_cast<QWidget*>(description)}) {
        if (previous)
            setTabOrder(previous, w);
        previous = w;
    }
    return previous;
}

void TfrmAllegaCartella::buildCommands(QWidget* panel, QWidget* previous)
{
    QPushButton* cancel = AddNonDefaultButton(panel, QStringLiteral("btnAnnulla"),
                                              QRect(312, 456, 126, 32), QStringLiteral("Annulla"));
    connect(cancel, &QPushButton::clicked, this, &TfrmAllegaCartella::btnAnnullaClick);
    QPushButton* apply =
        AddNonDefaultButton(panel, QStringLiteral("btnApplica"), QRect(447, 456, 154, 32),
                            QStringLiteral("Applica e chiudi"));
    connect(apply, &QPushButton::clicked, this, &TfrmAllegaCartella::btnApplicaClick);
    // "Applica e chiudi" follows the third description, then "Annulla".
    setTabOrder(previous, apply);
    setTabOrder(apply, cancel);

    // The hidden label holds the opener key that btnApplicaClick checks before writing the card.
    m_memory = new QLabel(panel);
    m_memory->setObjectName(QStringLiteral("lblMemory"));
    m_memory->hide();
}

void TfrmAllegaCartella::setOpenerKey(const QString& key)
{
    m_memory->setText(key);
}

void TfrmAllegaCartella::fillSlots(const AttachmentSlots& entries)
{
    for (int k = 0; k < kAttachmentSlots; ++k) {
        m_names[k]->setText(entries[k].name);
        m_descriptions[k]->setText(entries[k].description);
    }
}

AttachmentSlots TfrmAllegaCartella::entries() const
{
    AttachmentSlots result;
    for (int k = 0; k < kAttachmentSlots; ++k)
        result[k] = {m_names[k]->text(), m_descriptions[k]->text()};
    return result;
}

void TfrmAllegaCartella::browse(int slot)
{
    const QString chosen =
        m_services.getOpenFileName({QStringLiteral("Selezionare il file da allegare:"),
                                    {QStringLiteral("Tutti i file (*.*)")},
                                    {},
                                    {}});
    // An empty path means the file dialog was cancelled; the slot keeps its name.
    if (chosen.isEmpty())
        return;
    // The name is set before copying. A declined overwrite keeps the older file of that same name,
    // which the slot then refers to.
    m_names[slot]->setText(AttachmentName(chosen));
    // Failures are silent: the slot then names a file that may not be in the
    // folder. Only a link or a special file in the way is reported, as the
    // user must remove it.
    const AttachOutcome outcome = CopyIntoAttachments(m_services.programFolder(), chosen, [this] {
        // Any answer other than No counts as consent to overwrite.
        return m_services.showMessage(
                   MessageKind::Confirmation,
                   QStringLiteral("Attenzione: nella cartella dei documenti allegati è presente un "
                                  "file con lo stesso nome.\r\n\r\nSi vuole sovrascrivere il file "
                                  "esistente?")) != Answer::No;
    });
    if (outcome == AttachOutcome::Unusable)
        m_services.showMessage(MessageKind::Error, ArchiveFailureMessage(ArchiveFailure::Unusable));
}

void TfrmAllegaCartella::openCopy(int slot)
{
    // A refused name, or a link, FIFO or folder in the copy's place, gives no command, and the
    // click does nothing.
    if (const auto command =
            AttachmentOpenCommand(m_services.programFolder(), m_names[slot]->text()))
        m_services.open(*command);
}

void TfrmAllegaCartella::clearName(int slot)
{
    // This only empties the slot; the copy stays in the folder. The resulting textChanged disables
    // "Apri".
    m_names[slot]->setText(QString());
}

void TfrmAllegaCartella::nameChanged(int slot)
{
    // A name of blanks only counts as empty, the same way SlotsToCard trims it.
    m_open[slot]->setEnabled(!TrimText(m_names[slot]->text()).isEmpty());
}

void TfrmAllegaCartella::btnApplicaClick()
{
    // Without the editor's key the click does nothing, and the window stays open.
    if (!IsEditorOpenerKey(m_memory->text()))
        return;
    // The texts are trimmed as they go into the card's hidden labels.
    SlotsToCard(entries(), m_card);
    accept();
}

void TfrmAllegaCartella::btnAnnullaClick()
{
    reject();
}

void TfrmAllegaCartella::showEvent(QShowEvent* event)
{
    // Centred on the screen rather than over the editor.
    const QSize screen = m_services.screenSize();
    // Integer halves of the spare space: a 1920 × 1080 screen and the 634 × 534 window give (643,
    // 273).
    move((screen.width() - width()) / 2, (screen.height() - height()) / 2);
    QDialog::showEvent(event);
}

void OpenAttachmentsWindow(Services& services, Card& card, QWidget* editor)
{
    // The window lives on the stack and is destroyed when runModal returns. The card changes only
    // through "Applica e chiudi".
    TfrmAllegaCartella window(services, card, editor);
    window.setOpenerKey(QString::fromLatin1(kEditorOpenerKey));
    window.fillSlots(SlotsFromCard(card));
    services.runModal(window);
}

} // namespace scaffaro
