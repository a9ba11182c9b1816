/*
 * Tests the card print window and the print preview window, each test running once per row of
 * kWindows. A window is opened through its open function against RecordingServices, whose onModal
 * hook drives the dialog by clicking named buttons. The resulting PDFs land in printedPdfs or
 * previewedPdfs and are read back with the test PDF helpers to check texts, cover pixels and page
 * layout. Two print-only tests cover a cancelled print dialog and repeated printing.
 */
#include "pdf_content.h"
#include "support/recording_services.h"

#include "card/card.h"
#include "print/card_preview_window.h"
#include "print/card_print_window.h"

#include <QDialog>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

using namespace scaffaro;
using scaffaro::test::RecordingServices;

namespace {

// Expected text of the warning both windows show when the page cannot be produced; it is compared
// exactly, line breaks included.
const QString kFailure = QString::fromUtf8(
    "Attenzione: la visualizzazione dell'anteprima di stampa non è andata a buon fine.\n\r\n\r"
    "Si consiglia di ridurre le dimensioni della foto.");

// One row per window: object name, opening function, exact title, text of the btnStampa button,
// and whether output goes to the preview list.
struct WindowCase {
    const char* name;
    void (*open)(Services&, const Card&, QWidget*);
    const char* caption;
    const char* button;
    bool preview;
};

// Lets googletest print a parameter by its window name in failure messages.
void PrintTo(const WindowCase& c, std::ostream* os)
{
    *os << c.name;
}

// The titles begin with a space and are compared with windowTitle() exactly.
const WindowCase kWindows[] = {
    {"frmStampaLibri", OpenCardPrintWindow, " Stampa scheda", "Stampa", false},
    {"frmAnteprimaLibri", OpenCardPreviewWindow, " Anteprima di stampa", "Mostra anteprima", true},
};

QImage Picture(int width, int height)
{
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(QColor(40, 120, 60));
    return image;
}

class CardWindowTest : public ::testing::TestWithParam<WindowCase> {
protected:
    // The card is filled before each window opens; tests change it afterwards to show which parts
    // are read at opening and which at the press.
    void SetUp() override
    {
        card.setText(Titolo, QStringLiteral("Il nome della rosa"));
        card.setText(Autore, QStringLiteral("Umberto Eco"));
        card.setCover(Picture(400, 300));
    }

    // Opens the window; `drive` runs while it is shown.
    void open(const std::function<void(QDialog&)>& drive)
    {
        // drive runs while the dialog is modal. stillOpen is read after drive returns; if no
        // window is ever shown it stays true, and the closing checks fail.
        services.onModal = [&](QDialog& window) {
            shown = &window;
            drive(window);
            stillOpen = window.isVisible();
        };
        GetParam().open(services, card, &editor);
    }

    // The button is found by object name; an ASSERT failing here returns only from this helper.
    static void Click(QDialog& window, const char* button)
    {
        auto* b = window.findChild<QPushButton*>(QString::fromLatin1(button));
        ASSERT_NE(b, nullptr);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    const QStringList& output() const
    {
        return GetParam().preview ? services.previewedPdfs : services.printedPdfs;
    }

    RecordingServices services;
    Card card;
    QWidget editor;
    QDialog* shown = nullptr;
    bool stillOpen = true;
};

// The author changed after opening is printed trimmed as "[Autore]", and "Umberto Eco" is gone.
// The cover is still the 400 × 300 one, so the texts are read at the press and the cover at
// opening.
TEST_P(CardWindowTest, PrintsTheTextsAtThePressAndTheCoverAtTheShow)
{
    open([&](QDialog& window) {
        EXPECT_EQ(window.objectName(), QString::fromLatin1(GetParam().name));
        EXPECT_EQ(window.windowTitle(), QString::fromLatin1(GetParam().caption));
        EXPECT_EQ(window.size(), QSize(364, 287));
        EXPECT_EQ(window.findChild<QPushButton*>(QStringLiteral("btnStampa"))->text(),
                  QString::fromLatin1(GetParam().button));
        // What changes in the editor after the window has opened: the texts
        // count, the cover was already taken.
        card.setText(Autore, QStringLiteral("  [Autore]  "));
        card.setCover(Picture(200, 200));
        Click(window, "btnStampa");
    });

    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(services.messages.isEmpty());
    ASSERT_EQ(output().size(), 1);
    // Exactly one PDF across both lists, so a window never writes into the other window's output.
    EXPECT_EQ(services.printedPdfs.size() + services.previewedPdfs.size(), 1);
    EXPECT_EQ(test::PdfPageCount(output()[0]), 1);
    const QPageLayout layout = services.printedLayouts.value(0);
    EXPECT_EQ(layout.pageSize().id(), QPageSize::A4);
    EXPECT_EQ(layout.orientation(), QPageLayout::Portrait);
    // The page is A4 portrait with 10 mm margins on every side.
    EXPECT_EQ(layout.margins(QPageLayout::Millimeter), QMarginsF(10, 10, 10, 10));

    const auto content = test::ReadPdfPage(output()[0]);
    EXPECT_NE(content.find(QStringLiteral("[Autore]")), nullptr);
    EXPECT_NE(content.find(QStringLiteral("Il nome della rosa")), nullptr);
    EXPECT_EQ(content.find(QStringLiteral("Umberto Eco")), nullptr);
    ASSERT_EQ(content.images.size(), 1);
    EXPECT_EQ(content.images[0].pixels, QSize(400, 300));
    // The editor's card is only read.
    EXPECT_EQ(card.text(Autore), QStringLiteral("  [Autore]  "));
    EXPECT_EQ(card.cover().size(), QSize(200, 200));
}

// The editor is placed and shown first so its frame has a real centre to compare with the
// dialog's.
TEST_P(CardWindowTest, StandsCentredOverTheEditor)
{
    editor.setGeometry(137, 91, 1201, 803);
    editor.show();
    QPoint centre;
    open([&](QDialog& window) {
        centre = window.frameGeometry().center();
        Click(window, "btnAnnulla");
    });
    EXPECT_EQ(centre, editor.frameGeometry().center());
}

TEST_P(CardWindowTest, AFailureShowsTheWarningAndClosesTheWindow)
{
    // The page cannot be written anywhere: the printer fails.
    services.setProgramFolder(QStringLiteral("/nonexistent-scaffaro-folder/"));
    open([&](QDialog& window) { Click(window, "btnStampa"); });

    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(output().isEmpty());
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(services.messages[0].text, kFailure);
    EXPECT_EQ(card.text(Autore), QStringLiteral("Umberto Eco"));
}

TEST_P(CardWindowTest, AnnullaClosesWithoutPrinting)
{
    open([&](QDialog& window) { Click(window, "btnAnnulla"); });
    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(services.printedPdfs.isEmpty());
    EXPECT_TRUE(services.previewedPdfs.isEmpty());
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_P(CardWindowTest, ACoverThatCannotBeCopiedGivesTheFallbackPicture)
{
    // A null cover must still print a picture: the 307 × 409 fallback.
    card.setCover(QImage());
    open([&](QDialog& window) { Click(window, "btnStampa"); });
    ASSERT_EQ(output().size(), 1);
    const auto content = test::ReadPdfPage(output()[0]);
    ASSERT_EQ(content.images.size(), 1);
    EXPECT_EQ(content.images[0].pixels, QSize(307, 409));
}

// Test names take the window's object name, e.g. frmStampaLibri.
INSTANTIATE_TEST_SUITE_P(Windows, CardWindowTest, ::testing::ValuesIn(kWindows),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(CardPrintWindowTest, CancellingThePrintDialogPrintsNothingAndSaysNothing)
{
    RecordingServices services;
    // With the system print dialog cancelled, the window closes, nothing is printed and no box is
    // shown.
    services.cancelPrint = true;
    Card card;
    bool stillOpen = true;
    services.onModal = [&](QDialog& window) {
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnStampa")),
                          Qt::LeftButton);
        stillOpen = window.isVisible();
    };
    OpenCardPrintWindow(services, card, nullptr);
    EXPECT_FALSE(stillOpen);
    EXPECT_TRUE(services.printedPdfs.isEmpty());
    EXPECT_TRUE(services.messages.isEmpty());
}

// Both openings are recorded in modalWindows by object name. The two PDFs must match byte for byte
// once their dates are removed.
TEST(CardPrintWindowTest, PrintingTwiceGivesTwoIdenticalSinglePages)
{
    RecordingServices services;
    Card card;
    card.setText(Titolo, QStringLiteral("Il nome della rosa"));
    card.setText(Note, QStringLiteral("Prima edizione"));
    services.onModal = [](QDialog& window) {
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnStampa")),
                          Qt::LeftButton);
    };
    OpenCardPrintWindow(services, card, nullptr);
    OpenCardPrintWindow(services, card, nullptr);
    ASSERT_EQ(services.printedPdfs.size(), 2);
    EXPECT_EQ(services.modalWindows, QStringList({"frmStampaLibri", "frmStampaLibri"}));
    for (const QString& pdf : services.printedPdfs)
        EXPECT_EQ(test::PdfPageCount(pdf), 1);
    EXPECT_EQ(test::PdfBytesWithoutDate(services.printedPdfs[0]),
              test::PdfBytesWithoutDate(services.printedPdfs[1]));
}

} // namespace
