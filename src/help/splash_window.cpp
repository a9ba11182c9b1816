/*
 * Builds the fixed-size splash dialog: a logo picture, a web picture with a link label showing the
 * site address, and a close button. Clicking the link hands the full address to the services' open
 * call. OpenSplashWindow builds the dialog over its owner and runs it modally through the same
 * services.
 */
#include "help/splash_window.h"

#include "common/build_settings.h"
#include "common/widgets_ui.h"
#include "common/window_frame_ui.h"

#include <QPushButton>

namespace scaffaro {

TfrmSplash::TfrmSplash(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral(" Scaffaro - \u00a9 Scaffaro.it, tutti i diritti riservati"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(661, 467);
    SetGradientBackground(this, Qt::white, QColor(0x35, 0x25, 0x25));

    QWidget* panel = AddCentredPanel(this, QSize(642, 448));
    new PictureWidget(panel, QStringLiteral("imgLogo"), QRect(8, 8, 625, 380),
                      QStringLiteral(":/help/splash_logo.svg"));
    auto* imgWeb = new PictureWidget(panel, QStringLiteral("imgWeb"), QRect(8, 400, 39, 36),
                                     QStringLiteral(":/help/splash_web.svg"), true);
    // The address is shown without its scheme.
    QString site = QString::fromUtf8(WebSiteAddress);
    if (site.startsWith(QLatin1String("https://")))
        site = site.mid(8);
    // m_link is kept because the mouse slots and lnkWebClick all work on the label after
    // construction.
    m_link = new LinkLabel(panel, QStringLiteral("lnkWeb"), QPoint(54, 409), site);
    m_link->attachPicture(imgWeb);
    connect(m_link, &LinkLabel::activated, this, &TfrmSplash::lnkWebClick);

    QPushButton* btnChiudi = AddButton(panel, QStringLiteral("btnChiudi"), QRect(473, 402, 160, 34),
                                       QStringLiteral("Chiudi"), false);
    connect(btnChiudi, &QPushButton::clicked, this, &TfrmSplash::btnChiudiClick);
    // Centred over the window that opens it, the start window.
    KeepCentredOver(this, parent);
}

void TfrmSplash::btnChiudiClick()
{
    close();
}

void TfrmSplash::lnkWebMouseDown()
{
    m_link->press();
}

void TfrmSplash::lnkWebMouseUp()
{
    m_link->release();
}

void TfrmSplash::lnkWebClick()
{
    // Released as lnkWebMouseUp does. The full address, scheme included, is what gets opened, not
    // the shortened text the label shows.
    m_link->release();
    m_services.open(QString::fromUtf8(WebSiteAddress));
}

void OpenSplashWindow(Services& services, QWidget* owner)
{
    // The dialog lives on the stack only for the length of runModal, so nothing of it outlives
    // this call.
    TfrmSplash window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
