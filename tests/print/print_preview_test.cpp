/*
 * Drives the print preview dialog through its tool buttons, with RecordingServices standing in for
 * real printing, and checks the window's state after each click. CardJob builds a one-card job;
 * Click finds a button by object name and presses it with the mouse.
 */
#include "support/recording_services.h"

#include "card/card.h"
#include "print/card_page.h"
#include "print/print_preview_ui.h"

#include <QComboBox>
#include <QPrintPreviewWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <algorithm>

using namespace scaffaro;
using scaffaro::test::RecordingServices;

namespace {

PrintJob CardJob()
{
    Card card;
    card.setText(Titolo, QStringLiteral("Il nome della rosa"));
    return CardPrintJob(CardPageFromCard(card, PlaceholderCover()));
}

void Click(QWidget& dialog, const char* name)
{
    auto* button = dialog.findChild<QToolButton*>(QString::fromLatin1(name));
    // ASSERT_ in a void helper returns only from Click; the failure names the missing button and
    // the test continues.
    ASSERT_NE(button, nullptr) << name;
    QTest::mouseClick(button, Qt::LeftButton);
}

TEST(PrintPreviewTest, OpensModalMaximizedAtFullSizeWithItsCommandsOnly)
{
    RecordingServices services;
    PrintPreviewDialog dialog(CardJob(), services);
    ASSERT_TRUE(dialog.preparePages());
    dialog.show();

    EXPECT_TRUE(dialog.isModal());
    EXPECT_TRUE(dialog.windowState() & Qt::WindowMaximized);
    EXPECT_DOUBLE_EQ(dialog.pages()->zoomFactor(), 1.0);
    EXPECT_EQ(dialog.pages()->pageCount(), 1);
    // Print, zoom, full screen, thumbnails and close: no page setup, export or editing.
    QStringList commands;
    // Listing every QToolButton shows that no other command exists, not just that these six do.
    for (const QToolButton* b : dialog.findChildren<QToolButton*>())
        commands << b->objectName();
    commands.sort();
    EXPECT_EQ(commands, QStringList({"btnChiudi", "btnMiniature", "btnSchermoIntero", "btnStampa",
                                     "btnZoomMeno", "btnZoomPiu"}));
    EXPECT_EQ(dialog.findChild<QComboBox*>(QStringLiteral("cboZoom"))->currentText(),
              QStringLiteral("100%"));

    Click(dialog, "btnZoomPiu");
    EXPECT_GT(dialog.pages()->zoomFactor(), 1.0);
    // Starting above 100%, two zoom-out clicks are needed to drop below it.
    Click(dialog, "btnZoomMeno");
    Click(dialog, "btnZoomMeno");
    EXPECT_LT(dialog.pages()->zoomFactor(), 1.0);

    EXPECT_FALSE(dialog.thumbnails()->isVisible());
    Click(dialog, "btnMiniature");
    EXPECT_TRUE(dialog.thumbnails()->isVisible());
    EXPECT_EQ(dialog.thumbnails()->pageCount(), 1);

    Click(dialog, "btnSchermoIntero");
    EXPECT_TRUE(dialog.windowState() & Qt::WindowFullScreen);
    Click(dialog, "btnSchermoIntero");
    EXPECT_FALSE(dialog.windowState() & Qt::WindowFullScreen);

    // Printing from the preview goes through the print dialog and leaves the preview open.
    Click(dialog, "btnStampa");
    // RecordingServices keeps the PDF it would have printed, so one entry means exactly one print.
    EXPECT_EQ(services.printedPdfs.size(), 1);
    EXPECT_TRUE(dialog.isVisible());
    EXPECT_FALSE(dialog.printFailed());

    Click(dialog, "btnChiudi");
    EXPECT_FALSE(dialog.isVisible());
}

TEST(PrintPreviewTest, FailuresAreReported)
{
    RecordingServices services;
    // Pages that cannot be painted are not shown at all.
    PrintJob broken = CardJob();
    // A paint callback that returns false stands for pages that cannot be painted.
    broken.paint = [](QPagedPaintDevice&) { return false; };
    EXPECT_EQ(ShowPrintPreview(broken, services), PrintOutcome::Failed);

    // A print from the preview that fails closes it as failed.
    services.setProgramFolder(QStringLiteral("/nonexistent-scaffaro-folder/"));
    // The dialog is built after the folder change, so its print runs against the nonexistent
    // folder.
    PrintPreviewDialog dialog(CardJob(), services);
    ASSERT_TRUE(dialog.preparePages());
    dialog.show();
    Click(dialog, "btnStampa");
    EXPECT_TRUE(dialog.printFailed());
    EXPECT_FALSE(dialog.isVisible());
}

} // namespace
