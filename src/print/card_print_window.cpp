#include "print/card_print_window.h"

#include "app/locale_settings.h"
#include "editor/card.h"

namespace scaffaro {
TfrmStampaLibri::TfrmStampaLibri(Services& services, const Card& card, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmStampaLibri"));
    setWindowTitle(QStringLiteral(" Stampa scheda"));
    ApplyLocaleSettings();
    Q_UNUSED(card);
}

void OpenCardPrintWindow(Services& services, const Card& card, QWidget* editor)
{
    TfrmStampaLibri window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
