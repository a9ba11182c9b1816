/*
 * Drives the loan windows as a user would: it finds their widgets by object name and checks the
 * visible cells, the files on disk and what the test services recorded. Each test first fills the
 * loans file through a LoanBook in the program folder and then opens a window on it. SetUp gives
 * the archive three titled cards, so cards 1 to 3 show titles. A modal window is answered by the
 * `onModal` callback, so that callback must be set before the call that opens the window. The
 * expected dates assume the services' today is 16/12/2026: 30 days on gives 15/01/2027, and 01/12
 * to 16/12 gives 15 days overdue.
 */
#include "archive/book_archive.h"
#include "card/card.h"
#include "loans/lend_window.h"
#include "loans/loans_window.h"
#include "support/recording_services.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QDateEdit>
#include <QDeadlineTimer>
#include <QFile>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

using namespace scaffaro;

namespace {

// An out-of-range row gives an invalid index, whose data converts to an empty string rather than
// failing.
QString cell(const QTreeView* list, int row, int column)
{
    return list->model()->index(row, column).data().toString();
}

// A negative row sets an invalid current index, which clears the choice; the last test uses this
// to show that buttons need a chosen line.
void choose(QTreeView* list, int row)
{
    list->setCurrentIndex(row < 0 ? QModelIndex() : list->model()->index(row, 0));
}

class LoansWindowTest : public ::testing::Test {
protected:
    // Cards are 1-based positions in the archive: card 2 starts at offset kRecordSize, which the
    // last test relies on when it writes that record.
    void SetUp() override
    {
        BookArchive archive(services.path(kArchiveFileName));
        archive.OpenArchive();
        for (const char* title :
             {"Il nome della rosa", "Se questo è un uomo", "Le città invisibili"}) {
            BookRecord r;
            r.setField(Titolo, QString::fromUtf8(title));
            r.setField(Autore, QStringLiteral("Autore"));
            archive.AppendRecord(r);
        }
        archive.CloseArchive();
    }
    test::RecordingServices services;
};

} // namespace

// The lend window adds a new reader and lends with the due date the user set;
// the next loan offers the reader already known.
TEST_F(LoansWindowTest, LendWindowAddsTheReaderAndLends)
{
    // The window writes through this same book, so `openLoanOf` sees the new loan without
    // reopening the file.
    LoanBook book(services.programFolder());
    // Inside the modal dialog, the callback changes the offered due date, types a reader not yet
    // known and presses the lend button.
    services.onModal = [](QDialog& window) {
        auto* due = window.findChild<QDateEdit*>(QStringLiteral("dtpScadenza"));
        ASSERT_TRUE(due);
        // The offered due date is 16/12/2026 plus 30 days: 15 days to 31/12, then 15 more to
        // 15/01/2027.
        EXPECT_EQ(due->date(), QDate(2027, 1, 15)); // 30 days from 16/12/2026
        due->setDate(QDate(2027, 1, 3));
        window.findChild<QLineEdit*>(QStringLiteral("txtNome"))
            ->setText(QStringLiteral("Maria Rossi"));
        window.findChild<QPushButton*>(QStringLiteral("btnPresta"))->click();
    };
    ASSERT_TRUE(OpenLendWindow(services, book, 2, QStringLiteral("Se questo è un uomo")));
    const auto loan = book.openLoanOf(2);
    ASSERT_TRUE(loan);
    EXPECT_EQ(loan->readerName, QStringLiteral("Maria Rossi"));
    EXPECT_EQ(loan->due, QDate(2027, 1, 3));
    EXPECT_EQ(loan->lent, services.today());

    // On the second loan the reader box already shows Maria, so pressing lend reuses her and the
    // reader count stays at 1.
    services.onModal = [](QDialog& window) {
        auto* readers = window.findChild<QComboBox*>(QStringLiteral("cboLettore"));
        EXPECT_EQ(readers->currentText(), QStringLiteral("Maria Rossi"));
        window.findChild<QPushButton*>(QStringLiteral("btnPresta"))->click();
    };
    ASSERT_TRUE(OpenLendWindow(services, book, 3, QString()));
    EXPECT_EQ(book.readers().size(), 1);
    // A card not yet saved is never offered the window.
    services.modalWindows.clear();
    // Card 0 stands for a card not yet saved: no modal window is opened and the NewCard failure
    // message is shown instead.
    EXPECT_FALSE(OpenLendWindow(services, book, 0, QString()));
    EXPECT_TRUE(services.modalWindows.isEmpty());
    EXPECT_EQ(services.lastMessage(), LoansFailureMessage(LoansFailure::NewCard));
}

// Overdue first and marked; the order and the finding work on the shown list;
// "Restituito" takes the chosen loan out; a double-click puts its card in.
TEST_F(LoansWindowTest, ListsOverdueFirstAndReturnsAndOpensTheCard)
{
    {
        // The block closes this book before the window opens the file itself.
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        const qint64 luca = *book.addReader({0, QStringLiteral("Luca Bianchi"), {}, {}, {}});
        // This loan was due 01/12, before today's 16/12, so it is overdue and must lead the list.
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 11, 1), QDate(2026, 12, 1))); // overdue
        ASSERT_TRUE(book.lend(2, luca, QDate(2026, 12, 10), QDate(2027, 1, 9)));
        ASSERT_TRUE(book.lend(3, maria, QDate(2026, 12, 12), QDate(2027, 1, 2)));
    }
    Card card;
    TfrmPrestiti window(services, &card);
    auto* list = window.findChild<QTreeView*>(QStringLiteral("lstPrestiti"));
    ASSERT_EQ(list->model()->rowCount(), 3);
    EXPECT_EQ(cell(list, 0, 0), QStringLiteral("SCADUTO"));
    EXPECT_EQ(cell(list, 0, 2), QStringLiteral("Il nome della rosa"));
    // Column 1 is the card: after the overdue row, due order puts card 3 (due 02/01) before card 2
    // (due 09/01).
    EXPECT_EQ(cell(list, 1, 1), QStringLiteral("3")); // due 02/01 before 09/01

    // A click on the title's column orders by title.
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    QHeaderView* header = list->header();
    // The click lands 10 pixels into the title section; the order box follows it to index 2.
    QTest::mouseClick(header->viewport(), Qt::LeftButton, {},
                      {header->sectionViewportPosition(2) + 10, header->height() / 2});
    EXPECT_EQ(window.findChild<QComboBox*>(QStringLiteral("cboOrdine"))->currentIndex(), 2);
    // In title order too, the overdue loan of card 1 keeps row 0.
    EXPECT_EQ(cell(list, 0, 1), QStringLiteral("1")); // overdue stays first
    // "Le città invisibili" (card 3) sorts before "Se questo è un uomo" (card 2).
    EXPECT_EQ(cell(list, 1, 2), QStringLiteral("Le città invisibili"));

    // Typing filters at once: only Luca's loan of card 2 matches "bianchi".
    window.findChild<QLineEdit*>(QStringLiteral("txtTrova"))->setText(QStringLiteral("bianchi"));
    ASSERT_EQ(list->model()->rowCount(), 1);
    choose(list, 0);
    // The return is written to the loans file: a newly opened book has no open loan for card 2,
    // and the shown row is gone.
    window.findChild<QPushButton*>(QStringLiteral("btnRestituito"))->click();
    EXPECT_EQ(list->model()->rowCount(), 0);
    EXPECT_FALSE(LoanBook(services.programFolder()).openLoanOf(2));

    // With the filter cleared, the two loans still open come back, with the overdue card 1 first.
    window.findChild<QLineEdit*>(QStringLiteral("txtTrova"))->clear();
    ASSERT_EQ(list->model()->rowCount(), 2);
    choose(list, 0);
    // The double-click slot is called directly; it must move the shared Card to position 1 and
    // load that card's title.
    window.lstPrestitiDblClick();
    EXPECT_EQ(window.chosenCard(), 1);
    EXPECT_EQ(card.position(), 1);
    EXPECT_EQ(card.text(Titolo).trimmed(), QStringLiteral("Il nome della rosa"));
}

// The overdue list goes to the summary report: one page, landscape.
TEST_F(LoansWindowTest, PrintsTheOverdueList)
{
    {
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 11, 1), QDate(2026, 12, 1)));
        ASSERT_TRUE(book.lend(2, maria, QDate(2026, 12, 10), QDate(2027, 1, 9)));
    }
    // Only card 1 is past due on 16/12/2026; WithTitles adds its title from the archive.
    const QList<LoanLine> overdue =
        WithTitles(LoanBook(services.programFolder()).overdueLoans(services.today()),
                   services.programFolder());
    ASSERT_EQ(overdue.size(), 1);
    // The line gives card, title, reader and both dates, and its day count is 16/12 minus 01/12,
    // which is 15.
    EXPECT_EQ(OverdueReportLines(overdue, services.today()),
              QStringList({QStringLiteral("Scheda 1 - Il nome della rosa - Maria Rossi - prestato "
                                          "il 01/11/2026, scaduto il 01/12/2026 (15 giorni)")}));
    // A null card is enough here: printing never touches a card.
    TfrmPrestiti window(services, nullptr);
    window.btnStampaScadutiClick();
    // The services record the printed PDF and its layout instead of sending them to a printer.
    ASSERT_EQ(services.printedPdfs.size(), 1);
    EXPECT_EQ(test::PdfPageCount(services.printedPdfs[0]), 1);
    EXPECT_EQ(services.printedLayouts[0].orientation(), QPageLayout::Landscape);
}

// A reader's history and a book's history, from the chosen line: every loan,
// the latest first, returned ones with their date, under a title naming whom
// or what they are about.
TEST_F(LoansWindowTest, HistoriesOfTheChosenReaderAndBook)
{
    {
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        const qint64 luca = *book.addReader({0, QStringLiteral("Luca Bianchi"), {}, {}, {}});
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 3, 1), QDate(2026, 3, 31)));
        ASSERT_TRUE(book.giveBack(1, QDate(2026, 3, 20)));
        ASSERT_TRUE(book.lend(1, luca, QDate(2026, 5, 2), QDate(2026, 6, 1)));
        ASSERT_TRUE(book.giveBack(1, QDate(2026, 5, 30)));
        ASSERT_TRUE(book.lend(2, luca, QDate(2026, 12, 1), QDate(2026, 12, 31)));
        // Card 1 is lent a third time, to Maria, after two returns; this is its open loan, and it
        // is overdue.
        ASSERT_TRUE(book.lend(1, maria, QDate(2026, 11, 1), QDate(2026, 12, 1))); // overdue
    }
    TfrmPrestiti window(services, nullptr);
    auto* list = window.findChild<QTreeView*>(QStringLiteral("lstPrestiti"));
    // The main list shows only the two open loans; the returned ones appear only in the histories.
    ASSERT_EQ(list->model()->rowCount(), 2);
    ASSERT_EQ(cell(list, 0, 3), QStringLiteral("Maria Rossi"));
    choose(list, 0);

    // The rows of the history window, as columns state, card, title, reader,
    // lent, due, returned.
    QString title;
    QList<QStringList> rows;
    // While the history dialog is open, the callback copies its title and every cell, row by row,
    // since the dialog is gone once the click returns.
    services.onModal = [&](QDialog& history) {
        title = history.windowTitle();
        auto* shown = history.findChild<QTreeView*>(QStringLiteral("lstStoria"));
        ASSERT_TRUE(shown);
        for (int i = 0; i < shown->model()->rowCount(); ++i) {
            QStringList cells;
            for (int c = 0; c < shown->model()->columnCount(); ++c)
                cells << cell(shown, i, c);
            rows << cells;
        }
    };
    const QString rosa = QStringLiteral("Il nome della rosa");
    const struct {
        const char* button;
        const char* title;
        QList<QStringList> rows;
    } cases[] = {
        {"btnStoriaLettore",
         "Prestiti di Maria Rossi",
         {{"SCADUTO", "1", rosa, "Maria Rossi", "01/11/2026", "01/12/2026", ""},
          {"restituito", "1", rosa, "Maria Rossi", "01/03/2026", "31/03/2026", "20/03/2026"}}},
        {"btnStoriaLibro",
         "Prestiti della scheda 1 - Il nome della rosa",
         {{"SCADUTO", "1", rosa, "Maria Rossi", "01/11/2026", "01/12/2026", ""},
          {"restituito", "1", rosa, "Luca Bianchi", "02/05/2026", "01/06/2026", "30/05/2026"},
          {"restituito", "1", rosa, "Maria Rossi", "01/03/2026", "31/03/2026", "20/03/2026"}}},
    };
    // Each button must open exactly one frmStoriaPrestiti window; the reader history holds only
    // Maria's loans and the book history every loan of card 1, the latest first.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button);
        title.clear();
        rows.clear();
        services.modalWindows.clear();
        window.findChild<QPushButton*>(QLatin1String(c.button))->click();
        EXPECT_EQ(services.modalWindows, QList<QString>({QStringLiteral("frmStoriaPrestiti")}));
        EXPECT_EQ(title, QString::fromUtf8(c.title));
        EXPECT_EQ(rows, c.rows);
    }

    // Luca's line: his open loan and the returned one.
    choose(list, 1);
    rows.clear();
    // Luca's history has his open loan of card 2, shown "in prestito", then his returned loan of
    // card 1, which carries its return date.
    window.findChild<QPushButton*>(QStringLiteral("btnStoriaLettore"))->click();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_EQ(rows[0].mid(0, 3), QStringList({QStringLiteral("in prestito"), QStringLiteral("2"),
                                              QStringLiteral("Se questo è un uomo")}));
    EXPECT_EQ(rows[1][6], QStringLiteral("30/05/2026"));

    // Without a chosen line no history opens.
    choose(list, -1);
    // The recording is cleared, so an empty list proves that the click opened nothing.
    services.modalWindows.clear();
    window.findChild<QPushButton*>(QStringLiteral("btnStoriaLibro"))->click();
    EXPECT_TRUE(services.modalWindows.isEmpty());
}

// A card saved by another program while the list is open: the title on the
// screen becomes the new one without the user doing anything.
TEST_F(LoansWindowTest, AnotherProgramsSaveShowsInTheOpenList)
{
    {
        LoanBook book(services.programFolder());
        const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
        ASSERT_TRUE(book.lend(2, maria, QDate(2026, 12, 1), QDate(2026, 12, 31)));
    }
    TfrmPrestiti window(services, nullptr);
    auto* list = window.findChild<QTreeView*>(QStringLiteral("lstPrestiti"));
    ASSERT_EQ(list->model()->rowCount(), 1);
    EXPECT_EQ(cell(list, 0, 2), QStringLiteral("Se questo è un uomo"));

    {
        // No lock and no journal: as an older copy or another tool writes.
        QFile archive(services.path(kArchiveFileName));
        // Card 2's record is rewritten directly, with none of the program's locking.
        ASSERT_TRUE(archive.open(QIODevice::ReadWrite));
        BookRecord record;
        ASSERT_TRUE(archive.seek(kRecordSize));
        ASSERT_EQ(archive.read(record.data(), kRecordSize), kRecordSize);
        record.setField(Titolo, QStringLiteral("La tregua"));
        ASSERT_TRUE(archive.seek(kRecordSize));
        ASSERT_EQ(archive.write(record.data(), kRecordSize), kRecordSize);
    }
    // Events are processed for up to five seconds until the window shows the new title by itself;
    // the final check reports the cell if it never changes.
    const QDeadlineTimer deadline(5000);
    while (cell(list, 0, 2) != QStringLiteral("La tregua") && !deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_EQ(cell(list, 0, 2), QStringLiteral("La tregua"));
}
