/*
 * Builds the export dialog, setting its object name, title and locale settings, and runs one
 * modally through the shared services.
 */
#include "export/export_window.h"

#include "app/locale_settings.h"

namespace scaffaro {
TfrmExpLibri::TfrmExpLibri(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmExpLibri"));
    setWindowTitle(QStringLiteral(" Scaffaro - Esportazione in Excel"));
    ApplyLocaleSettings();
    
}

void OpenExportWindow(Services& services, QWidget* owner)
{
    // The dialog lives on the stack and is destroyed as soon as runModal returns.
    TfrmExpLibri window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
