/*
 * Builds the preview kind of the card report window and runs it, as a stack-local dialog, through
 * services.runModal.
 */
#include "print/card_preview_window.h"

namespace scaffaro {

TfrmAnteprimaLibri::TfrmAnteprimaLibri(Services& services, const Card& card, QWidget* parent)
    : CardReportWindow(Kind::Preview, services, card, parent)
{
}

void OpenCardPreviewWindow(Services& services, const Card& card, QWidget* editor)
{
    TfrmAnteprimaLibri window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
