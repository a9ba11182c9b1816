#include "media/zoom_window.h"

#include "app/locale_settings.h"

namespace scaffaro {
TfrmZoom::TfrmZoom(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmZoom"));
    setWindowTitle(QStringLiteral(" Fai clic sulla foto per chiudere questa finestra"));
    ApplyLocaleSettings();
    
}

void OpenZoomWindow(Services& services, const QImage& cover, QWidget* editor)
{
    TfrmZoom window(services, editor);
    Q_UNUSED(cover);
    services.runModal(window);
}

} // namespace scaffaro
