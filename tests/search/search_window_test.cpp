/*
 * Tests the book search window through a fixture that builds it over recording services, a Card
 * and a parent editor widget. Each test appends records to the archive file in the services'
 * folder and calls open(), which builds a new window. It then calls search(), which fills filter
 * fields and clicks btnCerca, and checks the list, the labels, the card and what the services
 * recorded (messages, printed PDFs, modal windows). open() must run before child(), list() or
 * search(), since they all go through window.
 */
#include "archive_fixture.h"
#include "card/card.h"
#include "common/line_list_ui.h"
#include "loans/loan_book.h"
#include "media/cover_store.h"
#include "search/search_window.h"
#include "support/recording_services.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

using namespace scaffaro;
using test::MakeRecord;

namespace {

// Members are destroyed in reverse order, so window, which is built over services, card and
// editor, goes first.
struct SearchWindowFixture : ::testing::Test {
    test::RecordingServices services;
    Card card;
    QWidget editor;
    std::unique_ptr<TfrmTrovaLibri> window;

    // Several tests start with no file here; a search creates it.
    QString archive() const { return services.path(kArchiveFileName); }

    // Each call builds a new window and the unique_ptr destroys the previous one, so nothing
    // carries over between openings.
    TfrmTrovaLibri& open(const QString& opener = QStringLiteral("libri"))
    {
        window = std::make_unique<TfrmTrovaLibri>(services, card, &editor);
        // The opener label decides whether a chosen line may change the card: only "libri" does,
        // as the double-click tests show.
        child<QLabel>("lblMemory")->setText(opener);
        window->show();
        window->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(window.get()));
        return *window;
    }

    // A missing object name fails the test with that name in the message.
    template <class T> T* child(const char* name) const
    {
        T* found = window->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }

    LineListBox* list() const { return child<LineListBox>("lstRecords"); }

    // With no filters the fields keep whatever text they already hold, and the search runs on
    // them.
    void search(std::initializer_list<std::pair<const char*, QString>> filters = {})
    {
        for (const auto& [name, text] : filters)
            child<QLineEdit>(name)->setText(text);
        QTest::mouseClick(child<QPushButton>("btnCerca"), Qt::LeftButton);
    }

    // Selects the row and calls the double-click handler directly, without mouse events.
    void doubleClickRow(int row)
    {
        list()->setItemIndex(row);
        window->lstRecordsDblClick();
    }
};

} // namespace

// Records go in out of order, and the list sorts them without regard to case: alfa, Beta, Zeta.
TEST_F(SearchWindowFixture, SearchShowsTheSortedResultsAndTheirCount)
{
    test::AppendRecords(archive(), {MakeRecord({{Titolo, "Zeta"}, {Autore, "Uno"}}),
                                    MakeRecord({{Titolo, "alfa"}, {Autore, "Due"}}),
                                    MakeRecord({{Titolo, "Beta"}, {Autore, "Tre"}})});
    open();
    // Before a search the filter panel shows and the title field has the focus.
    EXPECT_TRUE(child<QWidget>("panAvvio")->isVisible());
    EXPECT_FALSE(child<QWidget>("panContainer")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("txtTitolo"));

    search();
    EXPECT_FALSE(child<QWidget>("panAvvio")->isVisible());
    EXPECT_TRUE(child<QWidget>("panContainer")->isVisible());
    EXPECT_EQ(QApplication::focusWidget(), child<QLineEdit>("txtTrova"));
    EXPECT_EQ(child<QLabel>("lblConta")->text(), "0");
    EXPECT_EQ(child<QLabel>("lblTrovate")->text(), "Il presente riepilogo contiene 3 schede.");
    ASSERT_EQ(list()->count(), 3);
    EXPECT_TRUE(list()->lines()[0].startsWith("alfa "));
    EXPECT_TRUE(list()->lines()[1].startsWith("Beta "));
    EXPECT_TRUE(list()->lines()[2].startsWith("Zeta "));
    // Wide enough to scroll the whole line into view.
    EXPECT_EQ(list()->itemWidth(), 1600);

    struct Case {
        QString title;
        QString count;
    };
    // A fresh window each time: a whitespace-only note does not narrow the result, so "alfa" finds
    // 1 record and "nessuno" finds 0.
    for (const Case& c : {Case{"alfa", "1"}, Case{"nessuno", "0"}}) {
        open();
        search({{"txtTitolo", c.title}, {"txtNote", "  "}});
        EXPECT_EQ(child<QLabel>("lblConta")->text(), "1");
        EXPECT_EQ(child<QLabel>("lblTrovate")->text(),
                  "Il presente riepilogo contiene " + c.count + " schede.");
    }
}

// No record was ever written, so the search must create the archive itself and list nothing.
TEST_F(SearchWindowFixture, MissingArchiveIsCreatedAndListsNothing)
{
    open();
    search();
    EXPECT_TRUE(QFileInfo::exists(archive()));
    EXPECT_EQ(list()->count(), 0);
    EXPECT_EQ(child<QLabel>("lblTrovate")->text(), "Il presente riepilogo contiene 0 schede.");

    // Trova over an empty list shows a plain message instead of searching.
    window->btnTrovaClick();
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Plain);
    EXPECT_EQ(services.messages[0].text,
              "Ricerca non applicabile: la lista non contiene nessuna voce.");
}

// A directory with the archive's name makes the archive unusable.
TEST_F(SearchWindowFixture, ArchiveFailureStaysOnTheFiltersAndMaySearchAgain)
{
    ASSERT_TRUE(QDir(services.programFolder()).mkdir(kArchiveFileName));
    open();
    // Press and release are split so the wait label can be seen between them, before the search
    // has run.
    QTest::mousePress(child<QPushButton>("btnCerca"), Qt::LeftButton);
    EXPECT_TRUE(child<QLabel>("lblAttendere")->isVisible());
    QTest::mouseRelease(child<QPushButton>("btnCerca"), Qt::LeftButton);

    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Plain);
    EXPECT_EQ(services.messages[0].text, ArchiveFailureMessage(ArchiveFailure::Unusable));
    // After the failure the filters stay on screen and the wait label is hidden again.
    EXPECT_TRUE(child<QWidget>("panAvvio")->isVisible());
    EXPECT_FALSE(child<QWidget>("panContainer")->isVisible());
    EXPECT_FALSE(child<QLabel>("lblAttendere")->isVisible());

    // With the directory gone, a second search in the same window succeeds and adds no message.
    ASSERT_TRUE(QDir(services.programFolder()).rmdir(kArchiveFileName));
    search();
    EXPECT_TRUE(child<QWidget>("panContainer")->isVisible());
    EXPECT_EQ(services.messages.size(), 1);
}

// The shared title is long enough that the two volumes show the same list line, and only the
// record behind each row tells them apart.
TEST_F(SearchWindowFixture, EqualLinesEachOpenTheirOwnCardWithItsCover)
{
    const QString title = "Storia della letteratura italiana dalle origini ai giorni nostri, ";
    test::AppendRecords(archive(), {MakeRecord({{Titolo, title + "vol. 1"}, {ISBN, "111"}}),
                                    MakeRecord({{Titolo, "Altro libro"}}),
                                    MakeRecord({{Titolo, title + "vol. 2"}, {ISBN, "222"}})});
    QImage red(40, 60, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(QDir().mkpath(CoverFolder(services.programFolder())));
    // A cover exists only for record 3, so volume 1 (record 1) gets the placeholder and volume 2
    // gets the 40x60 picture.
    ASSERT_TRUE(WriteJpeg(red, CoverPhotoPath(services.programFolder(), "3")));

    struct Case {
        int row;
        QString isbn;
        int position;
        QString volume;
        QSize cover;
    };
    // Rows 1 and 2 hold the same line; the list keeps them in archive order.
    for (const Case& c : {Case{1, "111", 1, "vol. 1", PlaceholderCover().size()},
                          Case{2, "222", 3, "vol. 2", QSize(40, 60)}}) {
        // Clearing the card keeps the first case's fields from passing the second case's checks.
        ClearCard(card);
        open();
        search();
        ASSERT_EQ(list()->count(), 3);
        // "Altro libro" sorts first, so rows 1 and 2 are the two volumes.
        ASSERT_EQ(list()->lines()[1], list()->lines()[2]);
        doubleClickRow(c.row);
        EXPECT_FALSE(window->isVisible());
        EXPECT_EQ(card.text(ISBN), c.isbn);
        EXPECT_EQ(card.position(), c.position);
        EXPECT_TRUE(card.text(Titolo).endsWith(c.volume));
        EXPECT_EQ(card.cover().size(), c.cover);
    }
}

// Two records whose lines are equal and whose notes differ; row 1 is record 2.
TEST_F(SearchWindowFixture, ChangedArchiveFallsBackToTheLastEqualCard)
{
    const BookRecord same = MakeRecord({{Titolo, "Uguale"}, {Autore, "Stesso"}});
    BookRecord first = same;
    first.setField(Note, "prima");
    BookRecord second = same;
    second.setField(Note, "seconda");
    test::AppendRecords(archive(), {first, second});
    open();
    search();
    list()->setItemIndex(1);

    // Meanwhile another program gives record 2 another title.
    BookArchive changed(archive());
    changed.OpenArchive();
    // Record 2 no longer matches the chosen line, so the window opens record 1, the remaining
    // record with that line.
    changed.WriteRecord(2, MakeRecord({{Titolo, "Cambiato"}}));
    changed.CloseArchive();
    window->lstRecordsDblClick();
    EXPECT_EQ(card.position(), 1);
    EXPECT_EQ(card.text(Note), "prima");
}

// Three ways the window closes without touching an unsaved card: no selection, an opener other
// than "libri", and an archive that can no longer be read.
TEST_F(SearchWindowFixture, DoubleClickChangesTheCardOnlyForTheEditorAndAChosenLine)
{
    test::AppendRecords(archive(), {MakeRecord({{Titolo, "Unico"}})});
    card.setText(Titolo, "non salvato");

    open();
    search();
    window->lstRecordsDblClick(); // nothing selected
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Titolo), "non salvato");

    open("altro");
    search();
    doubleClickRow(0);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Titolo), "non salvato");

    // The archive vanished after the search: the window closes without a word.
    open();
    search();
    list()->setItemIndex(0);
    // Swapping the archive for a directory makes it unreadable after the list was built.
    ASSERT_TRUE(QFile::remove(archive()));
    ASSERT_TRUE(QDir(services.programFolder()).mkdir(kArchiveFileName));
    window->lstRecordsDblClick();
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.text(Titolo), "non salvato");
    // This failure shows no message, unlike a failed search.
    EXPECT_TRUE(services.messages.isEmpty());
}

// Eleven Enter presses cover the ten filter fields and one wrap back to the title.
TEST_F(SearchWindowFixture, EnterWalksTheFiltersAndTheHighlightFollowsTheFocus)
{
    open();
    QStringList walk;
    QStringList highlighted;
    for (int i = 0; i < 11; ++i) {
        QWidget* focus = QApplication::focusWidget();
        walk << focus->objectName();
        // Collects each visible highlight at every step, so more than one lit at once would show
        // up in the list.
        for (QWidget* w : window->findChildren<QWidget*>())
            if (w->objectName().startsWith("effCampo") && w->isVisible())
                highlighted << w->objectName();
        QTest::keyClick(focus, Qt::Key_Return);
    }
    EXPECT_EQ(walk, QStringList({"txtTitolo", "txtAutore", "txtGenere", "txtAnno", "txtEditore",
                                 "txtDewey", "txtISBN", "txtEtichetta", "txtCuratore", "txtNote",
                                 "txtTitolo"}));
    // The highlight numbers do not follow the field order; each field lights its own numbered
    // highlight.
    EXPECT_EQ(highlighted, QStringList({"effCampo01", "effCampo02", "effCampo09", "effCampo10",
                                        "effCampo05", "effCampo06", "effCampo07", "effCampo08",
                                        "effCampo03", "effCampo04", "effCampo01"}));
    // Each label bears the number of its highlight.
    EXPECT_EQ(child<QLabel>("lblCampo10")->text(), "Anno pubblicazione:");
    EXPECT_EQ(child<QLabel>("lblCampo03")->text(), "Curatore:");
}

// Sorted lines are "Il mare", "La montagna" and "Maremma"; the uppercase key "MARE" matches the
// first and third.
TEST_F(SearchWindowFixture, TrovaFindsInTheListAndEnterOnlyMovesTheFocus)
{
    test::AppendRecords(archive(),
                        {MakeRecord({{Titolo, "Il mare"}}), MakeRecord({{Titolo, "La montagna"}}),
                         MakeRecord({{Titolo, "Maremma"}})});
    open();
    search();
    auto* key = child<QLineEdit>("txtTrova");
    QTest::keyClicks(key, "MARE");
    // Enter in the key field only moves the focus to btnTrova and selects no row, so itemIndex
    // stays -1.
    QTest::keyClick(key, Qt::Key_Return);
    EXPECT_EQ(QApplication::focusWidget(), child<QPushButton>("btnTrova"));
    EXPECT_EQ(list()->itemIndex(), -1);

    QStringList found;
    // Each click finds the next match after the selected row; the third click wraps back to "Il
    // mare" without showing a message.
    for (int i = 0; i < 3; ++i) {
        QTest::mouseClick(child<QPushButton>("btnTrova"), Qt::LeftButton);
        found << list()->lines()[list()->itemIndex()].left(7);
    }
    EXPECT_EQ(found, QStringList({"Il mare", "Maremma", "Il mare"}));
    EXPECT_TRUE(services.messages.isEmpty());
}

TEST_F(SearchWindowFixture, StampaPrintsTheListAndCancelPrintsNothing)
{
    // Sixty one-line records fill two printed pages.
    for (int i = 0; i < 60; ++i)
        test::AppendRecords(archive(), {MakeRecord({{Titolo, QString("Libro %1").arg(i)}})});
    open();
    search();
    QTest::mouseClick(child<QPushButton>("btnStampa"), Qt::LeftButton);
    ASSERT_EQ(services.printedPdfs.size(), 1);
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[0]), 2);

    // A cancelled print dialog produces no PDF, no preview and no message.
    services.cancelPrint = true;
    QTest::mouseClick(child<QPushButton>("btnStampa"), Qt::LeftButton);
    EXPECT_EQ(services.printedPdfs.size(), 1);
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_TRUE(services.previewedPdfs.isEmpty());
}

TEST_F(SearchWindowFixture, ClosingEmptiesTheListAndEachOpeningStartsAfresh)
{
    test::AppendRecords(archive(), {MakeRecord({{Titolo, "Uno"}})});
    open();
    search();
    child<QLineEdit>("txtTrova")->setText("uno");
    // Trova keeps its key in the window for the next search.
    window->btnTrovaClick();
    EXPECT_EQ(window->rememberedKey(), "uno");
    QTest::mouseClick(child<QPushButton>("btnChiudi"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
    // Closing hides the window and empties its list.
    EXPECT_EQ(list()->count(), 0);

    open();
    EXPECT_TRUE(window->rememberedKey().isEmpty());
    EXPECT_EQ(window->windowTitle(), " Trova libri in archivio");
    QTest::mouseClick(child<QPushButton>("btnAnnulla"), Qt::LeftButton);
    EXPECT_FALSE(window->isVisible());
}

// OpenSearchWindow runs the window as a modal dialog; onModal reads the opener label while the
// dialog is showing.
TEST_F(SearchWindowFixture, OpenedFromTheEditorAsAModalWindowMarkedLibri)
{
    QString opener;
    services.onModal = [&](QDialog& dialog) {
        opener = dialog.findChild<QLabel*>("lblMemory")->text();
    };
    OpenSearchWindow(services, card, &editor);
    EXPECT_EQ(services.modalWindows, QList<QString>({"frmTrovaLibri"}));
    EXPECT_EQ(opener, "libri");
}

// Checks that real input events, not only direct handler calls, open the chosen record's card.
TEST_F(SearchWindowFixture, DoubleClickOrEnterOnARowOpensItsCard)
{
    test::AppendRecords(archive(), {MakeRecord({{Titolo, "Alfa"}, {Note, "prima"}}),
                                    MakeRecord({{Titolo, "Beta"}, {Note, "seconda"}})});

    // A real double-click on the second row: its first press selects it.
    open();
    search();
    const QRect place = list()->visualRect(list()->model()->index(1, 0));
    // The first press of the double-click selects row 1, so the handler has a row to open.
    QTest::mouseDClick(list()->viewport(), Qt::LeftButton, {}, place.center());
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.position(), 2);
    EXPECT_EQ(card.text(Note), "seconda");

    // Enter on a selected row.
    open();
    search();
    list()->setItemIndex(0);
    list()->setFocus();
    QTest::keyClick(list(), Qt::Key_Return);
    EXPECT_FALSE(window->isVisible());
    EXPECT_EQ(card.position(), 1);
    EXPECT_EQ(card.text(Note), "prima");

    // Enter without a selected row changes nothing and keeps the window open.
    card.setText(Note, "a mano");
    open();
    search();
    list()->setFocus();
    // Enter with no row selected must leave both the window and the card's hand-edited note alone.
    QTest::keyClick(list(), Qt::Key_Enter);
    EXPECT_TRUE(window->isVisible());
    EXPECT_EQ(card.text(Note), "a mano");
}

// The loan choice is applied with the filters: a returned book is available
// again, and a found line still opens its own card.
TEST_F(SearchWindowFixture, LoanChoiceKeepsAvailableOrLentBooks)
{
    // After the loans below, record 1 (Alfa) is returned and record 4 (Delta) was never lent, so
    // both are available; records 2 (Beta) and 3 (Gamma, overdue) are still lent.
    test::AppendRecords(archive(), {MakeRecord({{Titolo, "Alfa"}, {Autore, "Calvino"}}),
                                    MakeRecord({{Titolo, "Beta"}, {Autore, "Calvino"}}),
                                    MakeRecord({{Titolo, "Gamma"}, {Autore, "Levi"}}),
                                    MakeRecord({{Titolo, "Delta"}, {Autore, "Levi"}})});
    {
        // The scope closes the loan book before any window reads the loans.
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        ASSERT_TRUE(book.lend(2, maria, QDate(2026, 12, 1), QDate(2026, 12, 31)));
        ASSERT_TRUE(book.lend(3, maria, QDate(2026, 10, 1), QDate(2026, 11, 1))); // overdue
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 9, 1), QDate(2026, 10, 1)));
        ASSERT_TRUE(book.giveBack(1, QDate(2026, 9, 20)));
    }
    const struct {
        int choice; // Tutti, Disponibili, In prestito
        const char* author;
        std::vector<const char*> titles;
    } cases[] = {
        {0, "", {"Alfa", "Beta", "Delta", "Gamma"}},
        {1, "", {"Alfa", "Delta"}},
        {2, "", {"Beta", "Gamma"}},
        {1, "Levi", {"Delta"}},
        {2, "Calvino", {"Beta"}},
        {2, "Moravia", {}},
    };
    for (const auto& c : cases) {
        // Names the failing case, since every case runs through the same checks.
        SCOPED_TRACE(std::to_string(c.choice) + " " + c.author);
        open();
        auto* choice = child<QComboBox>("cboPrestito");
        EXPECT_EQ(choice->currentText(), QStringLiteral("Tutti"));
        choice->setCurrentIndex(c.choice);
        search({{"txtAutore", QString::fromUtf8(c.author)}});
        QStringList titles;
        for (const QString& line : list()->lines())
            titles << line.section(u' ', 0, 0);
        QStringList expected;
        for (const char* t : c.titles)
            expected << QString::fromUtf8(t);
        EXPECT_EQ(titles, expected);
        EXPECT_EQ(child<QLabel>("lblTrovate")->text(),
                  QStringLiteral("Il presente riepilogo contiene %1 schede.").arg(expected.size()));
    }
    EXPECT_TRUE(services.messages.isEmpty());

    // Gamma, the second line of the lent ones, is card 3.
    open();
    child<QComboBox>("cboPrestito")->setCurrentIndex(2);
    search();
    // The lent lines are Beta (record 2) and Gamma (record 3), so row 1 opens card 3.
    doubleClickRow(1);
    EXPECT_EQ(card.position(), 3);
    EXPECT_EQ(card.text(Titolo), "Gamma");
}

// A loans file the program cannot read: the user is told, and the list does
// not pretend every book is lent.
TEST_F(SearchWindowFixture, LoanChoiceOverAForeignLoansFileSaysSo)
{
    // Text repeated 300 times fills the loans file, which the search then reports as a foreign
    // file.
    test::AppendRecords(archive(),
                        {MakeRecord({{Titolo, "Alfa"}}), MakeRecord({{Titolo, "Beta"}})});
    {
        QFile file(services.path(QLatin1String(kLoansFileName)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray("non un database\n").repeated(300));
    }
    open();
    child<QComboBox>("cboPrestito")->setCurrentIndex(2);
    search();
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
    EXPECT_EQ(services.messages[0].text, LoansFailureMessage(LoansFailure::Foreign));
    // A warning and an empty list, rather than listing every book as lent.
    EXPECT_EQ(list()->count(), 0);
    // Without the choice, nothing is asked of the loans.
    open();
    // With the choice left on "Tutti", the search reads no loans, adds no second warning and lists
    // both records.
    search();
    EXPECT_EQ(services.messages.size(), 1);
    EXPECT_EQ(list()->count(), 2);
}
