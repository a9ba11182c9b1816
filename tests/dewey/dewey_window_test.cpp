/*
 * Tests the Dewey table window through a fixture that opens it over a recording services object, a
 * card and a parent editor widget holding a Dewey field and a title field. Each open shows the
 * window, waits for it to become active and can fire the load tick at once. Helpers read the
 * selected list line and run a find through the key field and the Trova button. The remembered
 * find key is static and outlives windows, so SetUp clears it before every test.
 */
#include "card/card.h"
#include "common/line_list_ui.h"
#include "dewey/dewey_table.h"
#include "dewey/dewey_window.h"
#include "support/recording_services.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <memory>

using namespace scaffaro;

namespace {

// Members are destroyed in reverse order, so the window goes before the editor widget it was
// opened over; the two line edits are owned by the editor as children.
struct DeweyWindowFixture : ::testing::Test {
    test::RecordingServices services;
    Card card;
    QWidget editor;
    QLineEdit* editorDewey = new QLineEdit(&editor);
    QLineEdit* editorTitle = new QLineEdit(&editor);
    std::unique_ptr<TfrmCodici_Dewey> window;

    void SetUp() override
    {
        // A new run of the program starts without a remembered key.
        TfrmCodici_Dewey::rememberedKey().clear();
        // Tests later expect the focus on the field named txtDewey once the window closes, even
        // when the title field held it.
        editorDewey->setObjectName("txtDewey");
        editorTitle->setObjectName("txtTitolo");
    }

    // Each call replaces the previous window and destroys it. The opener text goes into lblMemory
    // before the window is shown. With load false the table stays unloaded, so a test can check
    // the state before the first tick; the tick is called directly instead of waiting 1000 ms.
    TfrmCodici_Dewey& open(bool load = true, const QString& opener = QStringLiteral("libri"))
    {
        window = std::make_unique<TfrmCodici_Dewey>(services, card, &editor);
        child<QLabel>("lblMemory")->setText(opener);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        if (load)
            window->timCaricaTimer();
        return *window;
    }

    template <class T> T* child(const char* name) const
    {
        // The search reaches nested children too; a miss fails the test with the name attached.
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    LineListBox* list() const { return child<LineListBox>("lstRecords"); }

    QString selected() const
    {
        // An index of -1 means no row is selected and gives an empty string.
        const int row = list()->itemIndex();
        return row < 0 ? QString() : list()->lines()[row];
    }

    // The find reports its result only by moving the list selection, so the selected line is
    // returned.
    QString find(const QString& key)
    {
        child<QLineEdit>("txtTrova")->setText(key);
        QTest::mouseClick(child<QPushButton>("btnTrova"), Qt::LeftButton);
        return selected();
    }
};

} // namespace

TEST_F(DeweyWindowFixture, TheTableLoadsAtTheFirstTickOnly)
{
    open(false);
    auto* timer = child<QTimer>("timCarica");
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    EXPECT_EQ(list()->count(), 0);
    EXPECT_TRUE(child<QWidget>("panDewey")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("txtTrova"));
    EXPECT_EQ(window->windowTitle(), " Tabella Codici Dewey");

    // Firing the tick by hand stands for the first timeout: the timer stops, the loading panel
    // hides and the list fills.
    window->timCaricaTimer();
    EXPECT_FALSE(timer->isActive());
    EXPECT_FALSE(child<QWidget>("panDewey")->isVisible());
    EXPECT_EQ(list()->lines(), DeweyTable());
    ASSERT_FALSE(DeweyTable().isEmpty());
    EXPECT_EQ(list()->lines().first(), "001 CONOSCENZA");
    EXPECT_EQ(list()->lines().last(), "999 STORIA DI MONDI EXTRATERRESTRI");
    // Wider than 760 where an entry needs it, so every entry can be read whole.
    EXPECT_EQ(list()->itemWidth(), 760);
}

TEST_F(DeweyWindowFixture, TrovaBeforeTheLoadSaysTheListIsEmpty)
{
    open(false);
    // With open(false) the list is still empty when Trova is pressed.
    QTest::mouseClick(child<QPushButton>("btnTrova"), Qt::LeftButton);
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Plain);
    EXPECT_EQ(services.messages[0].text,
              "Ricerca non applicabile: la lista non contiene nessuna voce.");
}

TEST_F(DeweyWindowFixture, FindNeedsTheWordsAsTheyStand)
{
    open();
    // No entry holds these words without the full stop: the find only gets
    // the first entry selected, as it does whenever nothing was selected.
    EXPECT_EQ(find("storia italia"), "001 CONOSCENZA");
    EXPECT_EQ(find("storia. italia"), "945 STORIA. ITALIA (STORIA D'ITALIA)");

    // Six finds with the same key step through six matches in turn. Clearing the selection before
    // the capitalised run means both runs start from the same place, so equal lists show that
    // letter case does not change what is found.
    QStringList small, capitals;
    for (int i = 0; i < 6; ++i)
        small << find("Storia");
    list()->setItemIndex(-1);
    for (int i = 0; i < 6; ++i)
        capitals << find("STORIA");
    EXPECT_EQ(small, capitals);
    for (const QString& entry : small)
        EXPECT_TRUE(entry.contains("STORIA")) << entry.toStdString();
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_F(DeweyWindowFixture, TheRememberedKeyOutlivesTheWindow)
{
    // The entries that hold "00", in table order.
    QStringList holding;
    for (const QString& entry : DeweyTable())
        if (entry.contains("00"))
            holding << entry;
    // Two matches are needed to tell where a repeated find continues.
    ASSERT_GE(holding.size(), 2);

    open();
    EXPECT_EQ(find("00"), holding[0]);
    window->close();

    // Same key: the find continues after the first entry, selected for it.
    open();
    EXPECT_EQ(find("00"), holding[1]);
    window->close();

    // Another key starts from the first entry again.
    open();
    // "001 CONOSCENZA" is both the first entry holding "00" and the first holding "0", so the
    // fresh start lands on it again.
    EXPECT_EQ(find("0"), holding[0]);
}

TEST_F(DeweyWindowFixture, EnterInTheKeyMovesToTrovaWithoutFinding)
{
    open();
    auto* key = child<QLineEdit>("txtTrova");
    // Return in the key field only moves focus; the key is remembered only by an actual find.
    QTest::keyClicks(key, "storia");
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnTrova"));
    EXPECT_EQ(list()->itemIndex(), -1);
    EXPECT_TRUE(TfrmCodici_Dewey::rememberedKey().isEmpty());
}

TEST_F(DeweyWindowFixture, PickCopiesTheClassAndCloseFocusesTheDeweyField)
{
    card.setText(Dewey, "853.914");
    editorTitle->setFocus();
    open();
    // The class copied is the number before the first space: "945 STORIA. ITALIA, 476-774" gives
    // "945", replacing "853.914".
    list()->setItemIndex(int(DeweyTable().indexOf("945 STORIA. ITALIA, 476-774")));
    window->lstRecordsDblClick();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Dewey), "945");
    EXPECT_EQ(editor.focusWidget(), editorDewey);

    // Nothing selected, or another opener: the field keeps its text.
    for (const QString& opener : {QString("libri"), QString("altro")}) {
        editorTitle->setFocus();
        open(true, opener);
        if (opener != "libri")
            list()->setItemIndex(0);
        window->lstRecordsDblClick();
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(card.text(Dewey), "945");
        EXPECT_EQ(editor.focusWidget(), editorDewey);
    }

    editorTitle->setFocus();
    open();
    QTest::mouseClick(child<QPushButton>("btnChiudi"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(editor.focusWidget(), editorDewey);
}

TEST_F(DeweyWindowFixture, StampaPrintsTheWholeTableUnderItsWaitLabel)
{
    open(false);
    // Even the empty, unloaded list prints as one page.
    QTest::mouseClick(child<QPushButton>("btnStampa"), Qt::LeftButton);
    ASSERT_EQ(services.printedPdfs.size(), 1);
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[0]), 1);

    window->timCaricaTimer();
    auto* wait = child<QLabel>("lblAttendere");
    EXPECT_FALSE(wait->isVisible());
    // Press and release are split so the wait label can be seen while printing is under way; the
    // click completes on release.
    QTest::mousePress(child<QPushButton>("btnStampa"), Qt::LeftButton);
    EXPECT_TRUE(wait->isVisible());
    EXPECT_EQ(wait->text(), "Stampa in corso. Attendere...");
    QTest::mouseRelease(child<QPushButton>("btnStampa"), Qt::LeftButton);
    EXPECT_FALSE(wait->isVisible());
    ASSERT_EQ(services.printedPdfs.size(), 2);
    // 53 entries under the title, 56 on every further page, the footer after them.
    const int entries = int(DeweyTable().size());
    // Ceiling division of the entries past the first page: for 1000 entries, 1 + (947 + 55) / 56 =
    // 1 + 17 = 18 pages.
    const int pages = entries <= 53 ? 1 : 1 + (entries - 53 + 55) / 56;
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[1]), pages);

    // A cancelled print dialog produces no PDF and leaves the wait label hidden.
    services.cancelPrint = true;
    QTest::mouseClick(child<QPushButton>("btnStampa"), Qt::LeftButton);
    EXPECT_EQ(services.printedPdfs.size(), 2);
    EXPECT_FALSE(wait->isVisible());
}

TEST_F(DeweyWindowFixture, OpenedFromTheEditorAsAModalWindowMarkedLibri)
{
    QString opener;
    // The hook runs while the dialog is modal, which is the only moment its opener label can be
    // read.
    services.onModal = [&](QDialog& dialog) {
        opener = dialog.findChild<QLabel*>("lblMemory")->text();
    };
    OpenDeweyWindow(services, card, &editor);
    EXPECT_EQ(services.modalWindows, QList<QString>({"frmCodici_Dewey"}));
    EXPECT_EQ(opener, "libri");
    EXPECT_EQ(editor.focusWidget(), editorDewey);
}

TEST_F(DeweyWindowFixture, DoubleClickOrEnterOnARowPicksItsClass)
{
    const int row = int(DeweyTable().indexOf("945 STORIA. ITALIA, 476-774"));
    ASSERT_GE(row, 0);

    // A real double-click on the row: its first press selects it.
    open();
    // The row is scrolled into view first so its visual rectangle lies inside the viewport.
    list()->scrollTo(list()->model()->index(row, 0));
    const QRect place = list()->visualRect(list()->model()->index(row, 0));
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, place.center());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Dewey), "945");

    // Enter on a selected row.
    card.setText(Dewey, QString());
    open();
    list()->setItemIndex(row + 1);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Dewey), DeweyClassNumber(DeweyTable()[row + 1]));

    // Enter without a selected row changes nothing and keeps the window open.
    card.setText(Dewey, QString());
    open();
    list()->setFocus();
    // Key_Enter is the keypad key; it is tried here with no selected row.
    QTest::keyClick(list(), Qt::Key_Enter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(card.text(Dewey), QString());
}
