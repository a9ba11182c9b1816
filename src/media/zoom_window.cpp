/*
 * A maximized dialog that shows one cover fitted into an area the size of the screen less 60 × 90
 * pixels; a left click on the picture or on its panel closes it. The picture is set before the
 * dialog is shown, and every show event resizes the panel and the picture to the current screen.
 */
#include "media/zoom_window.h"

#include "common/locale_settings.h"
#include "common/widgets_ui.h"

#include <QMouseEvent>

namespace scaffaro {

TfrmZoom::TfrmZoom(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmZoom"));
    setWindowTitle(QStringLiteral(" Fai clic sulla foto per chiudere questa finestra"));
    ApplyLocaleSettings();
    setWindowState(Qt::WindowMaximized);
    SetGradientBackground(this, QColor(0x46, 0x82, 0xB4), Qt::white);

    // A 1 × 1 placeholder; FormShow gives the real size on each show.
    m_panel = AddCentredPanel(this, QSize(1, 1));
    m_panel->installEventFilter(this);
    m_picture = new PictureWidget(m_panel, QStringLiteral("imgFoto"), QRect(0, 0, 1, 1));
    m_picture->setMode(PictureWidget::Mode::Fit);
    connect(m_picture, &PictureWidget::clicked, this, &TfrmZoom::imgFotoClick);
}

void TfrmZoom::setPicture(const QImage& picture)
{
    m_picture->setImage(picture);
}

void TfrmZoom::FormShow()
{
    // The screen may have changed since the last show: size the area every time.
    const QSize screen = m_services.screenSize();
    // Each side is kept at 1 pixel or more, so a screen smaller than 60 × 90 still gives a valid
    // size.
    const QSize area(std::max(1, screen.width() - 60), std::max(1, screen.height() - 90));
    m_panel->setFixedSize(area);
    m_picture->setGeometry(QRect(QPoint(0, 0), area));
}

void TfrmZoom::imgFotoClick()
{
    close();
}

void TfrmZoom::panContainerClick()
{
    close();
}

void TfrmZoom::showEvent(QShowEvent* event)
{
    // The dialog's own show first: it places the window and keeps it maximized.
    QDialog::showEvent(event);
    // Runs on every show, spontaneous ones included; it sets only geometry and keeps the picture.
    FormShow();
}

bool TfrmZoom::eventFilter(QObject* watched, QEvent* event)
{
    // A left-button release that ends inside the panel closes the window; the event is still
    // passed on.
    if (watched == m_panel && event->type() == QEvent::MouseButtonRelease) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::LeftButton &&
            m_panel->rect().contains(mouse->position().toPoint()))
            panContainerClick();
    }
    return QDialog::eventFilter(watched, event);
}

void OpenZoomWindow(Services& services, const QImage& cover, QWidget* editor)
{
    // A local window, destroyed when this function returns.
    TfrmZoom window(services, editor);
    window.setPicture(cover);
    services.runModal(window);
}

} // namespace scaffaro
