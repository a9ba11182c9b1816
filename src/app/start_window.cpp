/*
 * Builds the start window's panel of pictures and links and sends their clicks to other windows.
 * The record editor comes from the callback that Program sets: it is shown and the start window is
 * hidden. The export, quick catalogue, info, splash, help, loans and catalogue-choice windows are
 * opened through functions that are given the shared Services. Leaving by the exit picture or by
 * closing the window both call m_terminate. The first paint emits firstPainted once, and Program
 * uses that signal to build its remaining windows.
 */
#include "app/start_window.h"

#include "app/catalogue_choice_window.h"
#include "catalogue/export_window.h"
#include "common/build_settings.h"
#include "common/locale_settings.h"
#include "common/widgets_ui.h"
#include "editor/editor_window.h"
#include "help/help_window.h"
#include "help/info_window.h"
#include "help/splash_window.h"
#include "loans/loans_window.h"
#include "lookup/quick_catalogue_window.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>

namespace scaffaro {

TfrmAvvio::TfrmAvvio(Services& services, std::function<void()> terminate, QWidget* parent)
    : QWidget(parent), m_services(services), m_terminate(std::move(terminate))
{
    ApplyLocaleSettings();
    // When no terminate function is given, the fallback quits the application, so imgEsciClick and
    // closeEvent can always call m_terminate.
    if (!m_terminate)
        m_terminate = [] { QCoreApplication::quit(); };

    setObjectName(QStringLiteral("frmAvvio"));
    setWindowTitle(QStringLiteral(" Scaffaro"));
    resize(1016, 713);
    setWindowState(Qt::WindowMaximized);
    SetGradientBackground(this, QColor(0x67, 0x92, 0xB7), Qt::white);

    QWidget* panel = AddCentredPanel(this, QSize(995, 692));
    new ShapeWidget(panel, QStringLiteral("shpSfondo"), QRect(4, 4, 986, 684), Qt::white);

    struct Picture {
        const char* name;
        QRect place;
        const char* art;
        void (TfrmAvvio::*click)();
    };
    // Places are in the panel's coordinates. A null click marks a decoration, which is created
    // non-clickable and left unconnected.
    const Picture pictures[] = {
        {"icoNome", {110, 18, 782, 79}, "ico_nome", nullptr},
        {"imgSottotitolo", {17, 104, 961, 22}, "img_sottotitolo", nullptr},
        {"imgArchivioLibri",
         {68, 154, 368, 368},
         "img_archivio_libri",
         &TfrmAvvio::imgArchivioLibriClick},
        {"btnArchivioLibri",
         {32, 528, 442, 79},
         "btn_archivio_libri",
         &TfrmAvvio::imgArchivioLibriClick},
        {"imgEsportaInExcel",
         {558, 154, 368, 368},
         "img_esporta_in_excel",
         &TfrmAvvio::imgEsportaInExcelClick},
        {"btnEsportaInExcel",
         {522, 528, 442, 79},
         "btn_esporta_in_excel",
         &TfrmAvvio::imgEsportaInExcelClick},
        {"imgSito", {17, 628, 961, 22}, "img_sito", &TfrmAvvio::imgSitoClick},
        {"imgInfo", {14, 14, 30, 30}, "img_info", &TfrmAvvio::imgInfoClick},
        {"imgGuida", {952, 16, 29, 28}, "img_guida", &TfrmAvvio::imgGuidaClick},
        {"imgCopyright", {16, 660, 23, 22}, "img_copyright", &TfrmAvvio::imgCopyrightClick},
        {"imgEsci", {960, 662, 17, 18}, "img_esci", &TfrmAvvio::imgEsciClick},
        {"imgCatalogazioneRapida",
         {360, 658, 276, 26},
         "img_catalogazione_rapida",
         &TfrmAvvio::imgCatalogazioneRapidaClick},
    };
    for (const Picture& p : pictures) {
        // The art name picks an SVG resource: for example, "ico_nome" becomes
        // ":/app/ico_nome.svg".
        auto* picture = new PictureWidget(panel, QString::fromLatin1(p.name), p.place,
                                          QStringLiteral(":/app/%1.svg").arg(QLatin1String(p.art)),
                                          p.click != nullptr);
        if (p.click)
            connect(picture, &PictureWidget::clicked, this, p.click);
    }
    auto* cataloghi = new LinkLabel(panel, QStringLiteral("lnkCataloghi"), QPoint(48, 661),
                                    QStringLiteral("Apri un altro catalogo…"));
    cataloghi->setToolTip(QDir::toNativeSeparators(m_services.programFolder()));
    connect(cataloghi, &LinkLabel::activated, this, &TfrmAvvio::lnkCataloghiClick);
    auto* prestiti = new LinkLabel(panel, QStringLiteral("lnkPrestiti"), QPoint(660, 661),
                                   QStringLiteral("Prestiti…"));
    connect(prestiti, &LinkLabel::activated, this, &TfrmAvvio::lnkPrestitiClick);
}

void TfrmAvvio::lnkPrestitiClick()
{
    const int chosen = OpenLoansWindow(m_services, nullptr, this);
    // Nothing happens unless the loans window returns a positive choice and the editor callback is
    // set. Calling the callback may build all the other windows first.
    TfrmLibri* editor = chosen > 0 && m_editor ? m_editor() : nullptr;
    if (!editor)
        return;
    // The editor's show clears its card: the chosen one comes after.
    editor->show();
    hide();
    ShowLoanCard(editor->card(), m_services.programFolder(), chosen);
}

void TfrmAvvio::showCatalogueName(const QString& folder)
{
    const QString name = QDir(folder).dirName();
    // When the folder gives no directory name, the title stays plain.
    setWindowTitle(name.isEmpty() ? QStringLiteral(" Scaffaro")
                                  : QStringLiteral(" Scaffaro - %1").arg(name));
}

void TfrmAvvio::importFile(const QString& path)
{
    OpenExportWindow(m_services, this, path);
}

void TfrmAvvio::lnkCataloghiClick()
{
    // The list of catalogues lives in the default folder, so the choice opens from there. It falls
    // back to the program folder when no default was set.
    OpenCatalogueChoice(
        m_services, m_defaultFolder.isEmpty() ? m_services.programFolder() : m_defaultFolder, this);
}

void TfrmAvvio::imgArchivioLibriClick()
{
    TfrmLibri* editor = m_editor ? m_editor() : nullptr;
    if (!editor)
        return;
    // The editor's show clears its card; then the start window steps aside.
    editor->show();
    hide();
}

void TfrmAvvio::imgEsportaInExcelClick()
{
    OpenExportWindow(m_services, this);
}

void TfrmAvvio::imgCatalogazioneRapidaClick()
{
    OpenQuickCatalogueWindow(m_services, this);
}

void TfrmAvvio::imgInfoClick()
{
    OpenInfoWindow(m_services, this);
}

void TfrmAvvio::imgCopyrightClick()
{
    OpenSplashWindow(m_services, this);
}

void TfrmAvvio::imgGuidaClick()
{
    ShowHelpTopic(m_services, this, HelpTopicId::Start);
}

void TfrmAvvio::imgSitoClick()
{
    m_services.open(QString::fromUtf8(WebSiteAddress));
}

void TfrmAvvio::imgEsciClick()
{
    m_terminate();
}

void TfrmAvvio::paintEvent(QPaintEvent* event)
{
    QWidget::paintEvent(event);
    // m_painted lets firstPainted fire on the first paint only. Later repaints, such as after the
    // window is hidden and shown again, emit nothing.
    if (!m_painted) {
        m_painted = true;
        emit firstPainted();
    }
}

void TfrmAvvio::closeEvent(QCloseEvent* event)
{
    // The close is accepted and the program is ended through m_terminate, because main turns off
    // quitting when the last window closes.
    event->accept();
    m_terminate();
}

} // namespace scaffaro
