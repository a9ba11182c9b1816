/*
 * Builds the fixed-size about dialog with a logo, a mail link showing the support address and a
 * close button, and centres it on its screen whenever the program shows it. Clicking the link
 * composes a mail link and passes it to the services' opener; OpenInfoWindow runs the dialog
 * modally.
 */
#include "help/info_window.h"

#include "common/build_settings.h"
#include "common/widgets_ui.h"
#include "help/mail_link.h"

#include <QPushButton>
#include <QScreen>
#include <QShowEvent>

namespace scaffaro {

TfrmInfo::TfrmInfo(Services& services, QWidget* parent) : QDialog(parent), m_services(services)
{
    setObjectName(QStringLiteral("frmInfo"));
    setWindowTitle(QStringLiteral(" Informazioni su Scaffaro"));
    // A fixed border and a title bar without buttons: Chiudi is the way out.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(473, 579);
    SetGradientBackground(this, Qt::black, Qt::white);

    new ShapeWidget(this, QStringLiteral("shpSfondo"), QRect(23, 23, 425, 72), Qt::white);
    new PictureWidget(this, QStringLiteral("imgLogo"), QRect(39, 31, 392, 54),
                      QStringLiteral(":/help/info_logo.svg"));

    auto* imgEmail = new PictureWidget(this, QStringLiteral("imgEmail"), QRect(15, 531, 23, 16),
                                       QStringLiteral(":/help/info_email.svg"), true);
    m_link = new LinkLabel(this, QStringLiteral("lnkWeb"), QPoint(46, 528),
                           QString::fromUtf8(SupportMailAddress));
    m_link->attachPicture(imgEmail);
    connect(m_link, &LinkLabel::activated, this, &TfrmInfo::lnkWebClick);

    QPushButton* btnChiudi = AddButton(this, QStringLiteral("btnChiudi"), QRect(295, 519, 161, 41),
                                       QStringLiteral("Chiudi"), false);
    connect(btnChiudi, &QPushButton::clicked, this, &TfrmInfo::btnChiudiClick);
}

void TfrmInfo::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, such as restoring a minimised window;
    // returning here leaves the window where it was, so only shows the program asks for re-centre
    // it.
    if (event->spontaneous())
        return;
    if (const QScreen* s = screen()) {
        // frameGeometry includes the title bar and border, so the whole window is centred, and
        // move takes the frame's top-left for the same reason.
        QRect frame = frameGeometry();
        frame.moveCenter(s->availableGeometry().center());
        move(frame.topLeft());
    }
}

void TfrmInfo::btnChiudiClick()
{
    close();
}

void TfrmInfo::lnkWebMouseDown()
{
    m_link->press();
}

void TfrmInfo::lnkWebMouseUp()
{
    m_link->release();
}

void TfrmInfo::lnkWebClick()
{
    // Built afresh on every click; nothing of it is kept.
    m_link->release();
    m_services.open(ComposeSupportMailLink());
}

void OpenInfoWindow(Services& services, QWidget* owner)
{
    // Stack-owned like the help window: it is destroyed when runModal returns.
    TfrmInfo window(services, owner);
    services.runModal(window);
}

} // namespace scaffaro
