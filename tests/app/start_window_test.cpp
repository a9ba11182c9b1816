/*
 * Tests the start window of a Program built on RecordingServices, which keeps the names of the
 * modal windows shown and the addresses opened, and on a callback that counts every request to end
 * the program. The fixture finds pictures of the start window by object name and clicks them with
 * QTest. The tests check the order in which the thirteen windows are made and the delay until the
 * first paint. They also cover the editor's round trip back to the start window, fresh modal
 * dialogs on each click, the web strip and exit, hand cursors, the layout of the foot and the
 * loans link.
 */
#include "app/program_ui.h"
#include "app/start_window.h"
#include "common/build_settings.h"
#include "common/widgets_ui.h"
#include "editor/editor_window.h"
#include "support/recording_services.h"

#include <QDialog>
#include <QPointer>
#include <QTest>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// Members are built in the order they are declared: services and terminated have to exist before
// program, which takes them, and start refers to a window owned by program.
struct StartFixture : ::testing::Test {
    test::RecordingServices services;
    int terminated = 0;
    // Each request to end the program increments terminated, so the tests can count the requests.
    Program program{services, [this] { ++terminated; }};
    TfrmAvvio& start = program.startWindow();

    void click(const char* name)
    {
        // A failed ASSERT returns only from click, so the calling test goes on and then fails its
        // own expectations.
        auto* picture = start.findChild<PictureWidget*>(QString::fromLatin1(name));
        ASSERT_NE(picture, nullptr) << name;
        QTest::mouseClick(picture, Qt::LeftButton);
    }
};

} // namespace

TEST_F(StartFixture, CreatesTheThirteenWindowsStartWindowFirst)
{
    // The start window is made first. The title begins with a blank, and once the Program exists
    // the default QLocale uses a comma as its decimal point.
    EXPECT_EQ(program.creationOrder(),
              QStringList({"frmAvvio", "frmGuida", "frmInfo", "frmSplash", "frmLibri",
                           "frmSlideshow_Libri", "frmZoom", "frmAllegaCartella", "frmCodici_Dewey",
                           "frmAnteprimaLibri", "frmStampaLibri", "frmTrovaLibri", "frmExpLibri"}));
    EXPECT_EQ(start.windowTitle(), QStringLiteral(" Scaffaro"));
    EXPECT_EQ(QLocale().decimalPoint(), QStringLiteral(","));
}

TEST_F(StartFixture, OtherWindowsAreMadeRightAfterTheFirstPaint)
{
    start.show();
    // Before the first paint only the start window exists. The other twelve appear once the window
    // is exposed, repainted and its events handled, and the editor stays hidden.
    EXPECT_EQ(program.createdWindowCount(), 1);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
    start.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(program.createdWindowCount(), 13);
    EXPECT_FALSE(program.editor().isVisible());
}

TEST_F(StartFixture, BothPicturesOfThePairOpenTheEditorAndItsCloseComesBack)
{
    // The picture and the button of each pair do the same thing. Text typed into the card and
    // never saved does not stop the editor from closing, and closing it brings the start window
    // back.
    for (const char* name : {"imgArchivioLibri", "btnArchivioLibri"}) {
        start.show();
        click(name);
        EXPECT_TRUE(program.editor().isVisible()) << name;
        EXPECT_FALSE(start.isVisible()) << name;
        program.editor().card().setText(Titolo, QStringLiteral("scritto e non salvato"));

        program.editor().close();
        EXPECT_TRUE(start.isVisible()) << name;
        EXPECT_FALSE(program.editor().isVisible()) << name;
    }
    // Opening again shows an empty card.
    click("imgArchivioLibri");
    // Reopening after a close with unsaved text shows an empty card, not the text left behind.
    EXPECT_TRUE(program.editor().card().text(Titolo).isEmpty());
}

TEST_F(StartFixture, ModalWindowsAreNewInstancesEachTime)
{
    struct Case {
        const char* first;
        const char* second;
        const char* window;
    } cases[] = {
        {"imgEsportaInExcel", "btnEsportaInExcel", "frmExpLibri"},
        {"imgInfo", "imgInfo", "frmInfo"},
        {"imgCopyright", "imgCopyright", "frmSplash"},
        {"imgGuida", "imgGuida", "frmGuida"},
    };
    for (const Case& c : cases) {
        QList<QPointer<QDialog>> seen;
        // The callback marks each dialog with a property. A second dialog that arrived unmarked
        // proves it is a new object, and its parent has to be the start window.
        services.onModal = [&](QDialog& w) {
            EXPECT_EQ(w.parentWidget(), &start);
            // A mark left on the first window never shows on the second.
            EXPECT_FALSE(w.property("seen").toBool());
            w.setProperty("seen", true);
            seen << &w;
        };
        // Cleared so that each case sees only the two windows its own clicks opened.
        services.modalWindows.clear();
        click(c.first);
        click(c.second);
        EXPECT_EQ(services.modalWindows, QStringList({c.window, c.window}));
        // Each window is destroyed once it has closed.
        ASSERT_EQ(seen.size(), 2);
        // A QPointer turns null when its QDialog is destroyed, so both windows are gone once their
        // modal run ends.
        EXPECT_TRUE(seen[0].isNull() && seen[1].isNull());
    }
}

TEST_F(StartFixture, WebStripOpensTheSiteAndExitEndsTheProgram)
{
    // The site address is handed to the services to open, not opened by the window itself.
    click("imgSito");
    EXPECT_EQ(services.opened, QStringList({QString::fromUtf8(WebSiteAddress)}));
    EXPECT_TRUE(QString::fromUtf8(WebSiteAddress).startsWith("https://"));

    // Both exit paths end the program: the exit picture once and closing the start window once
    // more, which makes two.
    click("imgEsci");
    EXPECT_EQ(terminated, 1);
    start.show();
    start.close();
    EXPECT_EQ(terminated, 2);
}

TEST_F(StartFixture, ClickablePicturesCarryTheHandCursor)
{
    for (auto* picture : start.findChildren<PictureWidget*>()) {
        // Every picture carries the pointing hand, except the two with these names.
        const bool clickable =
            picture->objectName() != "icoNome" && picture->objectName() != "imgSottotitolo";
        EXPECT_EQ(picture->cursor().shape() == Qt::PointingHandCursor, clickable)
            << picture->objectName().toStdString();
    }
}

// The links and pictures of the window's foot sit side by side: none covers
// another's click, and each lies wholly inside the window's panel.
TEST_F(StartFixture, TheFootsCommandsDoNotOverlap)
{
    start.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&start));
    QList<QWidget*> foot;
    for (QWidget* w : start.findChildren<QWidget*>()) {
        // qobject_cast gives null for any other type, so only pictures and links count as
        // commands. Geometry is relative to the parent, and the foot is whatever lies at y 640 or
        // below.
        const bool command = qobject_cast<PictureWidget*>(w) || qobject_cast<LinkLabel*>(w);
        if (command && w->isVisible() && w->geometry().top() >= 640)
            foot << w;
    }
    QStringList names;
    for (QWidget* w : foot)
        names << w->objectName();
    // Sorted so that the check does not depend on the order in which findChildren returns the
    // widgets.
    names.sort();
    EXPECT_EQ(names, QStringList({"imgCatalogazioneRapida", "imgCopyright", "imgEsci",
                                  "lnkCataloghi", "lnkPrestiti"}));
    for (QWidget* a : foot) {
        // Comparing geometries only makes sense among widgets of the same parent, so all of them
        // have to share the first one's parent.
        ASSERT_EQ(a->parentWidget(), foot[0]->parentWidget());
        EXPECT_TRUE(a->parentWidget()->rect().contains(a->geometry()))
            << a->objectName().toStdString();
        for (QWidget* b : foot) {
            if (a != b) {
                EXPECT_FALSE(a->geometry().intersects(b->geometry()))
                    << a->objectName().toStdString() << " " << b->objectName().toStdString();
            }
        }
    }
}

// "Prestiti…" opens the loans window.
TEST_F(StartFixture, PrestitiOpensTheLoansWindow)
{
    start.show();
    // Looked up as a plain QWidget: a click is all the test needs from it.
    auto* link = start.findChild<QWidget*>(QStringLiteral("lnkPrestiti"));
    ASSERT_NE(link, nullptr);
    QTest::mouseClick(link, Qt::LeftButton);
    // The loans window is the only modal window this click opens.
    EXPECT_EQ(services.modalWindows, QList<QString>({QStringLiteral("frmPrestiti")}));
}
