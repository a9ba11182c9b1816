#include "media/attachments_window.h"

#include "editor/card.h"

namespace scaffaro {
TfrmAllegaCartella::TfrmAllegaCartella(Services& services, Card& card, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmAllegaCartella"));
    setWindowTitle(QStringLiteral(" Allega file"));
    
    Q_UNUSED(card);
}

void OpenAttachmentsWindow(Services& services, Card& card, QWidget* editor)
{
    TfrmAllegaCartella window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
