#include "editor/editor_window.h"

#include "app/locale_settings.h"

#include <QCloseEvent>

namespace scaffaro {

TfrmLibri::TfrmLibri(Services& services, QWidget* parent) : QWidget(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmLibri"));
    setWindowTitle(QStringLiteral(" Scaffaro - Archivio Libri"));
    ApplyLocaleSettings();
}

void TfrmLibri::cmdEsciClick()
{
    close();
}

void TfrmLibri::showEvent(QShowEvent* event)
{
    ClearCard(m_card);
    QWidget::showEvent(event);
}

void TfrmLibri::closeEvent(QCloseEvent* event)
{
    // Closing only hides the editor; the start window comes back first.
    if (m_start)
        m_start->show();
    hide();
    event->ignore();
}

} // namespace scaffaro
