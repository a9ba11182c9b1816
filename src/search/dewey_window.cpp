/*
 * Builds the Dewey code table dialog, with its object name, title and locale settings, and runs it
 * modally over the editor.
 */
#include "search/dewey_window.h"

#include "app/locale_settings.h"
#include "editor/card.h"

namespace scaffaro {
TfrmCodici_Dewey::TfrmCodici_Dewey(Services& services, Card& card, QWidget* parent)
    : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmCodici_Dewey"));
    setWindowTitle(QStringLiteral(" Tabella Codici Dewey"));
    ApplyLocaleSettings();
    Q_UNUSED(card);
}

void OpenDeweyWindow(Services& services, Card& card, QWidget* editor)
{
    // A stack dialog: it lives only while runModal runs.
    TfrmCodici_Dewey window(services, card, editor);
    services.runModal(window);
}

} // namespace scaffaro
