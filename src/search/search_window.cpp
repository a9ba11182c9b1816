#include "search/search_window.h"

#include "app/locale_settings.h"
#include "editor/card.h"

namespace scaffaro {
TfrmTrovaLibri::TfrmTrovaLibri(Services& services, Card& card, QWidget* parent)
    : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmTrovaLibri"));
    setWindowTitle(QStringLiteral(" Trova libri in archivio"));
    ApplyLocaleSettings();
    Q_UNUSED(card);
}

void OpenSearchWindow(Services& services, Card& card, QWidget* editor)
{
    TfrmTrovaLibri window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
