#include "help/help_window.h"

namespace scaffaro {
TfrmGuida::TfrmGuida(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmGuida"));
    setWindowTitle(QStringLiteral(" Guida all'utilizzo del software"));

}

void ShowHelpTopic(Services& services, QWidget* owner, HelpTopicId topic)
{
    Q_UNUSED(topic);
    TfrmGuida window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
