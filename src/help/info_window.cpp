#include "help/info_window.h"

namespace scaffaro {
TfrmInfo::TfrmInfo(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral(" Informazioni su Scaffaro"));

}

void OpenInfoWindow(Services& services, QWidget* owner)
{
    TfrmInfo window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
