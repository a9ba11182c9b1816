#include "media/slideshow_window.h"

#include "app/locale_settings.h"

namespace scaffaro {
TfrmSlideshow_Libri::TfrmSlideshow_Libri(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmSlideshow_Libri"));
    setWindowTitle(QStringLiteral(" Slide Show Archivio Libri"));
    ApplyLocaleSettings();
    
}

void OpenSlideshowWindow(Services& services, QWidget* editor)
{
    TfrmSlideshow_Libri window(services, editor);
    services.runModal(window);
}

} // namespace scaffaro
