#include "print/card_preview_window.h"

#include "app/locale_settings.h"
#include "editor/card.h"

namespace scaffaro {
TfrmAnteprimaLibri::TfrmAnteprimaLibri(Services& services, const Card& card, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmAnteprimaLibri"));
    setWindowTitle(QStringLiteral(" Anteprima di stampa"));
    ApplyLocaleSettings();
    Q_UNUSED(card);
}

void OpenCardPreviewWindow(Services& services, const Card& card, QWidget* editor)
{
    TfrmAnteprimaLibri window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
