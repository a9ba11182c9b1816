/*
 * Builds and runs the dialog that lists the catalogue folders opened before and opens the chosen
 * one in a new program process. The constructor fills the list from the remembered list in the
 * default folder, with the default folder put first and the open catalogue left out. Each item
 * keeps its folder in normal form under Qt::UserRole, and the Apri button, a double-click and the
 * Sfoglia folder dialog all hand a folder to openCatalogue. The dialog closes with accept only
 * when the new process has started; otherwise an error message is shown and the dialog stays open.
 */
#include "app/catalogue_choice_window.h"

#include "app/catalogue_folder.h"
#include "common/widgets_ui.h"

#include <QDir>
#include <QListWidget>
#include <QPushButton>

namespace scaffaro {

TfrmCataloghi::TfrmCataloghi(Services& services, const QString& defaultFolder, QWidget* parent)
    : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmCataloghi"));
    setWindowTitle(QStringLiteral(" Apri un altro catalogo"));
    setFixedSize(560, 350);
    SetGradientBackground(this, QColor(0x67, 0x92, 0xB7), Qt::white);
    new ShapeWidget(this, QStringLiteral("shpSfondo"), QRect(12, 12, 536, 270), Qt::white);

    AddLabel(this, QStringLiteral("lblInUso"), QPoint(24, 22),
             QStringLiteral("Catalogo aperto: %1")
                 .arg(QDir::toNativeSeparators(services.programFolder())),
             QStringLiteral("Verdana"), 12, false)
        ->setFixedWidth(512);
    AddLabel(this, QStringLiteral("lblRecenti"), QPoint(24, 50),
             QStringLiteral("Cataloghi aperti in precedenza:"), QStringLiteral("Verdana"), 12,
             true);

    m_list = new QListWidget(this);
    m_list->setObjectName(QStringLiteral("lstCataloghi"));
    m_list->setGeometry(24, 74, 512, 196);
    QFont font(QStringLiteral("Verdana"));
    font.setPixelSize(12);
    m_list->setFont(font);
    // Taken in normal form, as OpenedCatalogues returns and the prepended default is, so the ==
    // below matches one folder however it was written (e.g. "/a/b" and "/a/b/").
    const QString current = NormalCatalogueFolder(services.programFolder());
    QStringList folders = OpenedCatalogues(defaultFolder);
    // The default catalogue is always offered, unless it is the one open.
    folders.prepend(NormalCatalogueFolder(defaultFolder));
    for (const QString& folder : folders) {
        if (folder == current)
            continue;
        // The shown text uses native separators, while the item's data keeps the normal form, with
        // its trailing '/', which is what goes to --folder.
        auto* item = new QListWidgetItem(QDir::toNativeSeparators(folder), m_list);
        item->setData(Qt::UserRole, folder);
    }
    // With nothing listed (the open catalogue is the default and no other was remembered) no row
    // is selected and Apri is disabled below.
    if (m_list->count() > 0)
        m_list->setCurrentRow(0);
    connect(m_list, &QListWidget::itemDoubleClicked, this, &TfrmCataloghi::cmdApriClick);

    QPushButton* sfoglia = AddButton(this, QStringLiteral("cmdSfoglia"), QRect(12, 296, 161, 41),
                                     QStringLiteral("Sfoglia…"));
    QPushButton* apri = AddButton(this, QStringLiteral("cmdApri"), QRect(218, 296, 161, 41),
                                  QStringLiteral("Apri"));
    QPushButton* annulla = AddButton(this, QStringLiteral("cmdAnnulla"), QRect(387, 296, 161, 41),
                                     QStringLiteral("Annulla"));
    apri->setDefault(true);
    apri->setEnabled(m_list->count() > 0);
    connect(sfoglia, &QPushButton::clicked, this, &TfrmCataloghi::cmdSfogliaClick);
    connect(apri, &QPushButton::clicked, this, &TfrmCataloghi::cmdApriClick);
    connect(annulla, &QPushButton::clicked, this, &QDialog::reject);
}

bool TfrmCataloghi::openCatalogue(const QString& folder)
{
    // The new process gets the folder as a --folder argument; this window's process keeps its own
    // catalogue open.
    if (!m_services.startProgram({QStringLiteral("--folder"), folder})) {
        m_services.showMessage(MessageKind::Error,
                               QStringLiteral("Impossibile aprire il catalogo della cartella %1.")
                                   .arg(QDir::toNativeSeparators(folder)));
        return false;
    }
    // Accepted only after the start succeeded, so on failure the user can still pick another
    // folder.
    accept();
    return true;
}

void TfrmCataloghi::cmdApriClick()
{
    const QListWidgetItem* item = m_list->currentItem();
    // Without a current item, as when the list is empty, the click does nothing.
    if (item)
        openCatalogue(item->data(Qt::UserRole).toString());
}

void TfrmCataloghi::cmdSfogliaClick()
{
    const QString folder =
        m_services.getExistingFolder(QStringLiteral("Scegliere la cartella del catalogo"));
    // An empty result means the folder dialog was cancelled; a chosen folder is normalized so the
    // new process gets an absolute path.
    if (!folder.isEmpty())
        openCatalogue(NormalCatalogueFolder(folder));
}

void OpenCatalogueChoice(Services& services, const QString& defaultFolder, QWidget* owner)
{
    // The dialog lives on the stack for the length of runModal.
    TfrmCataloghi window(services, defaultFolder, owner);
    services.runModal(window);
}

} // namespace scaffaro
