#include "help/splash_window.h"

namespace scaffaro {
TfrmSplash::TfrmSplash(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmSplash"));
    setWindowTitle(QStringLiteral(" Scaffaro - Software per la catalogazione dei libri"));

}

void OpenSplashWindow(Services& services, QWidget* owner)
{
    TfrmSplash window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
