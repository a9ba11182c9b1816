/*
 * Builds the print kind of the card report window and runs it, as a stack-local dialog, through
 * services.runModal.
 */
#include "print/card_print_window.h"

namespace scaffaro {

TfrmStampaLibri::TfrmStampaLibri(Services& services, const Card& card, QWidget* parent)
    : CardReportWindow(Kind::Print, services, card, parent)
{
}

void OpenCardPrintWindow(Services& services, const Card& card, QWidget* editor)
{
    TfrmStampaLibri window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
