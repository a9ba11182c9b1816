/*
 * Tests the about window and the splash window. Each shows a link label with a picture beside it:
 * pressing either one turns the link orange until release, and the release passes the link's
 * target to the recording services' opener. The about window targets the composed support mail
 * link and the splash window targets the site address from the build settings. The splash window
 * is placed centred over its owner. A last test reads the artwork resources and checks that they
 * carry the build's version string.
 */
#include "common/build_settings.h"
#include "common/widgets_ui.h"
#include "help/info_window.h"
#include "help/mail_link.h"
#include "help/splash_window.h"
#include "support/recording_services.h"

#include <QFile>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

const QColor kDarkBlue(0x00, 0x00, 0x8B);
const QColor kOrange(0xFF, 0xA5, 0x00);

// Presses and releases the mouse on the link or its picture, checking the
// link's colour while held and after, and returns what reached the opener.
QStringList clickLink(QDialog& window, const char* on, test::RecordingServices& services)
{
    auto* link = window.findChild<LinkLabel*>("lnkWeb");
    // on is an object name, either the label itself or its picture.
    auto* target = window.findChild<QWidget*>(on);
    EXPECT_EQ(link->color(), kDarkBlue);
    QTest::mousePress(target, Qt::LeftButton);
    EXPECT_EQ(link->color(), kOrange) << on;
    QTest::mouseRelease(target, Qt::LeftButton);
    EXPECT_EQ(link->color(), kDarkBlue) << on;
    // Copied and then cleared, so each call returns only what its own click opened.
    const QStringList opened = services.opened;
    services.opened.clear();
    return opened;
}

} // namespace

TEST(InfoWindow, EnvelopeAndAddressComposeTheSupportMail)
{
    test::RecordingServices services;
    TfrmInfo window(services);
    window.show();
    EXPECT_EQ(window.windowTitle(), QStringLiteral(" Informazioni su Scaffaro"));
    EXPECT_EQ(window.findChild<LinkLabel*>("lnkWeb")->text(),
              QString::fromUtf8(SupportMailAddress));

    // Both the label and the envelope picture must yield exactly one composed mail link.
    for (const char* on : {"lnkWeb", "imgEmail"})
        EXPECT_EQ(clickLink(window, on, services), QStringList({ComposeSupportMailLink()})) << on;

    // A press that slides off the link turns it back without opening anything.
    auto* link = window.findChild<LinkLabel*>("lnkWeb");
    window.lnkWebMouseDown();
    EXPECT_EQ(link->color(), kOrange);
    // Calling the handlers directly gives a press and a release with no click on the link, so
    // nothing may reach the opener.
    window.lnkWebMouseUp();
    EXPECT_EQ(link->color(), kDarkBlue);
    EXPECT_TRUE(services.opened.isEmpty());

    QTest::mouseClick(window.findChild<QPushButton*>("btnChiudi"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST(SplashWindow, LinkShowsTheSiteWithoutSchemeAndOpensItWhole)
{
    test::RecordingServices services;
    TfrmSplash window(services);
    window.show();
    const QString site = QString::fromUtf8(WebSiteAddress);
    ASSERT_TRUE(site.startsWith("https://"));
    EXPECT_EQ(window.findChild<LinkLabel*>("lnkWeb")->text(), site.mid(8));
    EXPECT_TRUE(window.windowTitle().startsWith(" Scaffaro - "));

    for (const char* on : {"imgWeb", "lnkWeb"})
        EXPECT_EQ(clickLink(window, on, services), QStringList({site})) << on;

    QTest::mouseClick(window.findChild<QPushButton*>("btnChiudi"), Qt::LeftButton);
    EXPECT_FALSE(window.isVisible());
}

TEST(SplashWindow, StandsCentredOverTheStartWindow)
{
    test::RecordingServices services;
    QWidget start;
    // The centre is compared on frame geometry for both windows, the splash's read inside the hook
    // while it is shown modally.
    start.setGeometry(211, 57, 1016, 713);
    start.show();
    QPoint centre;
    services.onModal = [&](QDialog& window) { centre = window.frameGeometry().center(); };
    OpenSplashWindow(services, &start);
    EXPECT_EQ(services.modalWindows, QList<QString>({"frmSplash"}));
    EXPECT_EQ(centre, start.frameGeometry().center());
}

TEST(InfoWindow, ArtworkShowsTheVersionOfTheBuild)
{
    // The about and splash artwork, `scaffaro --version` and the package all
    // take the project's one version number.
    const QString version = QString::fromLatin1(Version);
    // Each resource is read as UTF-8 text and searched for the version inside its surrounding
    // words.
    for (const auto& [resource, text] :
         {std::pair{":/help/info_logo.svg", QStringLiteral("Scaffaro %1, software").arg(version)},
          std::pair{":/help/splash_logo.svg", QStringLiteral(">Versione %1<").arg(version)}}) {
        QFile file(QString::fromLatin1(resource));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << resource;
        EXPECT_TRUE(QString::fromUtf8(file.readAll()).contains(text)) << resource;
    }
}
