/*
 * Tests for the catalogue export window, driven through a recording services object that keeps the
 * message boxes shown, hands back queued answers, and lists the files and modal windows the window
 * opens. Each test prepares the program folder, then opens a fresh window, clicks its buttons or
 * types into its grid, and checks the catalogue file byte for byte, the recorded messages and the
 * status strip. The byte counts rest on a fixed document layout: 2,367 bytes of head and tail,
 * plus 779 bytes of markup per data row, plus 17 bytes of text hint in each of the 22 value cells.
 * The last tests tick the loan box and read the file back with the program's own reader and import
 * planner.
 */
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/catalogue_writer.h"
#include "catalogue/export_window.h"
#include "loans/loan_book.h"
#include "support/recording_services.h"

#include <QAbstractItemModel>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTableView>
#include <QTest>

#include <gtest/gtest.h>

#include <csignal>
#include <memory>
#include <sys/resource.h>

using namespace scaffaro;

namespace {

// Compared exactly with the recorded text, so the CR LF pairs are part of what is checked.
const QString kAsk = QStringLiteral(
    "L'esportazione dei dati in Excel pu\u00f2 richiedere diversi minuti a seconda del numero di "
    "schede presenti in archivio.\r\n\r\nSi vuole esportare i dati adesso?");
const QString kDone = QStringLiteral("Le schede in archivio sono state esportate con successo."
                                     "\r\n\r\nSi vuole aprire il file di Excel?");
// The failure text is compared byte for byte, so its line-break pairs must stay in exactly this
// order.
const QString kFailed = QStringLiteral("Attenzione: il sistema non permette di esportare i dati."
                                       "\n\r\n\rAccertarsi che il file di Excel non sia gi\u00e0 "
                                       "aperto.");

// The window is declared after the services, so it is destroyed first, because members are
// destroyed in reverse order of declaration.
struct ExportFixture : ::testing::Test {
    test::RecordingServices services;
    std::unique_ptr<TfrmExpLibri> window;

    QString cataloguePath() const { return services.path(QStringLiteral("Catalogo_Libri.xls")); }

    // A missing or unreadable file gives an empty array, so "no catalogue" compares equal to an
    // empty one.
    QByteArray catalogue() const
    {
        QFile file(cataloguePath());
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Cards are appended in the order given and get Titolo and Note only; the window numbers them
    // from 1, so the third title sits on the row showing "3".
    void writeCards(const QStringList& titles)
    {
        BookArchive archive(services.path(kArchiveFileName));
        archive.OpenArchive();
        for (const QString& title : titles) {
            BookRecord record;
            record.setField(Titolo, title);
            record.setField(Note, QStringLiteral("nota di ") + title);
            archive.AppendRecord(record);
        }
        archive.CloseArchive();
    }

    // Assigning the unique_ptr destroys any earlier window first; processing events lets the show
    // settle before widgets are inspected.
    void open()
    {
        window = std::make_unique<TfrmExpLibri>(services);
        window->show();
        QCoreApplication::processEvents();
    }

    QTableView* grid() const { return window->findChild<QTableView*>("grdRecords"); }
    QString status() const { return window->findChild<QLabel*>("panInfo")->text(); }
    // Clicks at the centre of the named child; a wrong name gives a null widget.
    void click(const char* name)
    {
        QTest::mouseClick(window->findChild<QWidget*>(name), Qt::LeftButton);
    }

    // Types into a grid cell the way a user does: select it, type, Return.
    void typeInto(int row, int column, const QString& text, bool finish = true)
    {
        QTableView* view = grid();
        const QModelIndex index = view->model()->index(row, column);
        view->setCurrentIndex(index);
        view->edit(index);
        // The editor is found through indexWidget; a failed ASSERT here leaves only this helper,
        // and the calling test goes on.
        auto* editor = qobject_cast<QLineEdit*>(view->indexWidget(index));
        ASSERT_NE(editor, nullptr);
        // Selecting all makes the typed text replace what the cell held.
        editor->selectAll();
        // Key by key, as a keyboard would send them, accents and ideographs included.
        for (const QChar c : text) {
            // The key code is unknown, so only the event's text carries the character; this lets
            // characters that have no key code reach the editor.
            QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(editor, &press);
        }
        // Passing false leaves the editor open, to test that an export picks up unfinished typing.
        if (finish)
            QTest::keyClick(editor, Qt::Key_Return);
    }
};

} // namespace

TEST_F(ExportFixture, WithoutArchiveShowsTenEmptyRowsAndExportsThem)
{
    open();
    EXPECT_TRUE(QFile::exists(services.path(kArchiveFileName)));
    EXPECT_EQ(window->windowTitle(), QStringLiteral(" Scaffaro - Esportazione in Excel"));
    EXPECT_EQ(status(), QStringLiteral("Pronto per esportare l'archivio in Excel..."));

    QTableView* view = grid();
    QAbstractItemModel* model = view->model();
    // Ten empty rows even without cards; 23 columns are the row number plus the 22 fields.
    ASSERT_EQ(model->rowCount(), 10);
    ASSERT_EQ(model->columnCount(), 23);
    EXPECT_EQ(model->index(0, 0).data().toString(), QString());
    // Column 6 is field 5 because column 0 holds the row number.
    EXPECT_EQ(model->headerData(6, Qt::Horizontal).toString(),
              QStringLiteral("Citt\u00e0 pubblicazione"));
    EXPECT_EQ(view->columnWidth(1), 300);
    EXPECT_EQ(view->columnWidth(22), 300);
    EXPECT_EQ(view->rowHeight(9), 21);
    EXPECT_TRUE(view->alternatingRowColors());

    click("cmdEsporta");
    // 220 value cells are 10 rows of 22, so 10,157 + 3,740 = 13,897 bytes.
    EXPECT_EQ(catalogue().size(), 10157 + 220 * 17); // 17 bytes of text hint a value cell
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(services.messages[0].text, kAsk);
    EXPECT_EQ(services.messages[1].kind, MessageKind::Confirmation);
    EXPECT_EQ(services.messages[1].text, kDone);
    // The path is handed to the opener wrapped in double quotes.
    EXPECT_EQ(services.opened, QStringList({u'"' + cataloguePath() + u'"'}));
    // Neither the questions nor the export touch the status strip.
    EXPECT_EQ(status(), QStringLiteral("Pronto per esportare l'archivio in Excel..."));
}

TEST_F(ExportFixture, AnswersDecideWhatIsWrittenAndOpened)
{
    writeCards({QStringLiteral("Primo"), QStringLiteral("Secondo"), QStringLiteral("Terzo")});
    QFile old(cataloguePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("catalogo di ieri");
    old.close();
    open();
    EXPECT_EQ(grid()->model()->rowCount(), 3);
    EXPECT_EQ(grid()->model()->index(2, 0).data().toString(), QStringLiteral("3"));

    // No to the first question: nothing written, nothing more asked.
    services.answers = {Answer::No};
    click("cmdEsporta");
    EXPECT_EQ(catalogue(), QByteArray("catalogo di ieri"));
    EXPECT_EQ(services.messages.size(), 1);

    // No to the second: written, not opened.
    services.answers = {Answer::Yes, Answer::No};
    click("cmdEsporta");
    // Only the length matters: 17 bytes of titles and 41 of notes make 58.
    const QByteArray values = "PrimoSecondoTerzonota di Primonota di Secondonota di Terzo";
    // 2,367 + 3 × (779 + 374) + 58 = 5,884; with ten empty rows the same formula gives 2,367 +
    // 7,790 = 10,157, the empty document.
    EXPECT_EQ(catalogue().size(), 2367 + 3 * (779 + 22 * 17) + values.size());
    // One message from the refused click, then two from this one.
    EXPECT_EQ(services.messages.size(), 3);
    EXPECT_TRUE(services.opened.isEmpty());
}

TEST_F(ExportFixture, TypedCellsGoIntoTheNextExportOnly)
{
    writeCards({QStringLiteral("Il Gattopardo")});
    open();

    // Titolo libro is read-only; Note takes typing, Chinese included.
    QAbstractItemModel* model = grid()->model();
    // The title cell lacks the editable flag, so the edit call below opens no editor.
    EXPECT_FALSE(model->flags(model->index(0, 1 + Titolo)) & Qt::ItemIsEditable);
    EXPECT_TRUE(model->flags(model->index(0, 1 + Note)) & Qt::ItemIsEditable);
    grid()->setCurrentIndex(model->index(0, 1 + Titolo));
    grid()->edit(model->index(0, 1 + Titolo));
    EXPECT_EQ(grid()->indexWidget(model->index(0, 1 + Titolo)), nullptr);

    typeInto(0, 1 + Note, QStringLiteral("letto \u4e2d & riletto"));
    // Text still being typed when the export starts is taken as well.
    typeInto(0, 1 + Prezzo, QStringLiteral("15 \u20ac"), false);
    click("cmdEsporta");
    const QByteArray doc = catalogue();
    // The ideograph has no windows-1252 form and becomes "?"; the ampersand is escaped; Note is
    // the last column, so the row and table close right after it.
    EXPECT_TRUE(doc.contains(">letto ? &amp; riletto</td></tr></table>"));
    // The euro sign is written as byte 0x80, its windows-1252 code.
    EXPECT_TRUE(doc.contains(">15 \x80</td>"));
    EXPECT_TRUE(doc.contains(">Il Gattopardo</td>"));

    // The archive keeps its value; the next window shows it again.
    BookArchive archive(services.path(kArchiveFileName));
    archive.OpenArchive();
    // The typed note never reached the archive, which still holds the card's stored note.
    EXPECT_EQ(TrimText(archive.ReadRecord(1).field(Note)), QStringLiteral("nota di Il Gattopardo"));
    archive.CloseArchive();
    // A new window reads the archive again, so the typed text is gone.
    open();
    EXPECT_EQ(grid()->model()->index(0, 1 + Note).data().toString(),
              QStringLiteral("nota di Il Gattopardo"));
}

TEST_F(ExportFixture, FailedExportShowsThePlainBoxAndKeepsTheOldFile)
{
    QFile old(cataloguePath());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("catalogo di ieri");
    old.close();
    open();

    // The disk is full after 4 KiB, while a catalogue of 10 rows needs 10,157 bytes.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Ignoring SIGXFSZ makes a write past the limit fail with an error instead of ending the test
    // process.
    const auto previousHandler = ::signal(SIGXFSZ, SIG_IGN);
    // Only the soft limit drops to 4 KiB; the hard limit is kept, so the saved soft limit can be
    // restored below.
    const rlimit full{4096, saved.rlim_max};
    ::setrlimit(RLIMIT_FSIZE, &full);
    click("cmdEsporta");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[0].text, kAsk);
    // The failure uses the plain box and asks nothing more, so nothing is opened.
    EXPECT_EQ(services.messages[1].kind, MessageKind::Plain);
    EXPECT_EQ(services.messages[1].text, kFailed);
    EXPECT_TRUE(services.opened.isEmpty());
    EXPECT_EQ(catalogue(), QByteArray("catalogo di ieri"));
    // Only the archive and the old catalogue remain: the failed write left no partial or temporary
    // file.
    EXPECT_EQ(QDir(services.programFolder()).entryList(QDir::Files),
              QStringList({"Archivio_Libri.pro", "Catalogo_Libri.xls"}));
}

TEST_F(ExportFixture, StatusStripFollowsTheMouse)
{
    open();
    struct Step {
        const char* over;
        QString status;
    } steps[] = {
        {"icoHand", QStringLiteral("Pronto per esportare l'archivio in Excel...")},
        {"cmdEsporta", QStringLiteral("Esporta l'archivio in formato Microsoft Excel.")},
        {"grdRecords", QString()},
        {"cmdGuida", QStringLiteral("Visualizza la pagina della guida sensibile al contesto.")},
        {"icoLibro", QStringLiteral("Visualizza la pagina della guida sensibile al contesto.")},
        {"imgLogo", QString()},
        {"cmdEsci", QStringLiteral("Esci da questo ambiente di lavoro.")},
        {"shpSezione01", QString()},
        {"cmdEsporta", QStringLiteral("Esporta l'archivio in formato Microsoft Excel.")},
        {"shpSfondo", QString()},
    };
    for (const Step& step : steps) {
        QWidget* target = window->findChild<QWidget*>(step.over);
        ASSERT_NE(target, nullptr) << step.over;
        // A table view gets mouse moves on its viewport, not on the view itself.
        if (auto* view = qobject_cast<QTableView*>(target))
            target = view->viewport();
        // A point three pixels above the bottom edge, centred horizontally.
        const QPointF at(target->width() / 2, target->height() - 3);
        QMouseEvent move(QEvent::MouseMove, at, target->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(target, &move);
        // Widgets with no hint of their own clear the strip rather than keep the last text.
        EXPECT_EQ(status(), step.status) << step.over;
    }
}

TEST_F(ExportFixture, CommandsCloseAndOpenTheHelp)
{
    open();
    click("cmdGuida");
    // Help is opened as a modal window through the services, and the export window stays visible.
    EXPECT_EQ(services.modalWindows, QStringList({"frmGuida"}));
    EXPECT_TRUE(window->isVisible());
    click("cmdEsci");
    EXPECT_FALSE(window->isVisible());
    for (const char* name : {"cmdEsporta", "cmdGuida", "cmdEsci"})
        EXPECT_EQ(window->findChild<QWidget*>(name)->cursor().shape(), Qt::PointingHandCursor);
}

// An archive of a thousand million cards (a sparse file of 3 TB) needs far more
// memory for its grid than there is: the grid stays the consistent one of a
// new window, and the export is refused with the export's box rather than
// writing a catalogue that is not the archive.
TEST_F(ExportFixture, AnArchiveTooLargeForMemoryIsRefusedWithTheExportBox)
{
    {
        QFile archive(services.path(kArchiveFileName));
        ASSERT_TRUE(archive.open(QIODevice::WriteOnly));
        // Resizing gives a sparse file of a thousand million empty records without writing them.
        ASSERT_TRUE(archive.resize(qint64(1'000'000'000) * kRecordSize));
    }
    {
        QFile earlier(cataloguePath());
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("<html>catalogo precedente</html>");
    }
    open();
    QAbstractItemModel* model = grid()->model();
    // The grid keeps the ten empty rows of a new window.
    ASSERT_EQ(model->rowCount(), 10);
    EXPECT_EQ(model->index(9, 22).data().toString(), QString());
    // Painting must also work with the grid in that state.
    grid()->viewport()->repaint();

    click("cmdEsporta");
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[0].text, kAsk);
    EXPECT_EQ(services.messages[1].kind, MessageKind::Plain);
    EXPECT_EQ(services.messages[1].text, kFailed);
    EXPECT_TRUE(services.opened.isEmpty());
    // The refused export leaves the earlier catalogue untouched.
    EXPECT_EQ(catalogue(), "<html>catalogo precedente</html>");
}

namespace {

// Three cards: one on the shelf after a return, one lent, one overdue
// (today is 16/12/2026).
void lendSome(const QString& folder)
{
    // The reader ids come back wrapped and are taken out directly; both additions are expected to
    // succeed.
    LoanBook book(folder);
    const qint64 maria = *book.addReader({0, QStringLiteral("Maria Rossi"), {}, {}, {}});
    const qint64 luca = *book.addReader({0, QStringLiteral("Luca Bianchi"), {}, {}, {}});
    ASSERT_TRUE(book.lend(1, luca, QDate(2026, 9, 1), QDate(2026, 10, 1)));
    // Card 1 is returned, so it reads as available.
    ASSERT_TRUE(book.giveBack(1, QDate(2026, 9, 15)));
    ASSERT_TRUE(book.lend(2, maria, QDate(2026, 12, 10), QDate(2027, 1, 9)));
    // Card 3's due date is before the stated today, so it shows as overdue.
    ASSERT_TRUE(book.lend(3, luca, QDate(2026, 11, 1), QDate(2026, 12, 1)));
}

} // namespace

// Left unticked, the export writes exactly the document it writes without
// any loans, whatever the loans' file holds.
TEST_F(ExportFixture, TheUsualExportIsTheSameBytesWithLoansAround)
{
    writeCards({QStringLiteral("Primo"), QStringLiteral("Secondo"), QStringLiteral("Terzo")});
    lendSome(services.programFolder());
    // The reference document is built straight from the archive, without the window and without
    // any loan data.
    ArchiveGrid grid;
    ASSERT_EQ(FillArchiveGrid(grid, services.path(kArchiveFileName)), FillOutcome::Filled);
    QBuffer plain;
    plain.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteCatalogue(grid, plain));

    open();
    // The loan box starts unticked.
    EXPECT_FALSE(window->findChild<QCheckBox*>("chkPrestito")->isChecked());
    services.answers = {Answer::Yes, Answer::No};
    click("cmdEsporta");
    // Equal bytes show the loans file added nothing to the usual export.
    EXPECT_EQ(catalogue(), plain.data());
}

// Ticked: a last column "Prestito" with each card's state, read back by the
// program's own reader; importing that file brings in no loan and no state.
TEST_F(ExportFixture, TheLoanColumnHoldsEachCardsState)
{
    writeCards({QStringLiteral("Primo"), QStringLiteral("Secondo"), QStringLiteral("Terzo"),
                QStringLiteral("Quarto")});
    lendSome(services.programFolder());
    // A snapshot of the loans file, compared at the end to show the import plan leaves it
    // unchanged.
    const QByteArray loansBefore = [&] {
        QFile f(services.path(QLatin1String(kLoansFileName)));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    open();
    window->findChild<QCheckBox*>("chkPrestito")->setChecked(true);
    services.answers = {Answer::Yes, Answer::No};
    click("cmdEsporta");
    ASSERT_EQ(services.messages.size(), 2); // the two questions, no warning

    CatalogueReader reader;
    ASSERT_TRUE(reader.open(cataloguePath()));
    SheetRow row;
    ASSERT_TRUE(reader.next(row));
    // The grid's columns but its row number, then the state.
    ASSERT_EQ(row.size(), 23);
    EXPECT_EQ(row.cell(22).toString(), QStringLiteral("Prestito"));
    // The title column is found by its header text rather than by a fixed position.
    const qsizetype title = row.cells().indexOf(QStringLiteral("Titolo libro"));
    ASSERT_GE(title, 0);
    const struct {
        const char* title;
        const char* state;
    } rows[] = {
        {"Primo", "Disponibile"},
        {"Secondo", "In prestito a Maria Rossi fino al 09/01/2027"},
        {"Terzo", "In prestito a Luca Bianchi, scaduto il 01/12/2026"},
        {"Quarto", "Disponibile"},
    };
    // One data row per card, in archive order; card 4 was never lent.
    for (const auto& r : rows) {
        SCOPED_TRACE(r.title);
        ASSERT_TRUE(reader.next(row));
        ASSERT_EQ(row.size(), 23);
        EXPECT_EQ(row.cell(title).toString(), QString::fromUtf8(r.title));
        EXPECT_EQ(row.cell(22).toString(), QString::fromUtf8(r.state));
    }
    EXPECT_FALSE(reader.next(row));
    // Exactly four data rows, after which the reader stops at the end of the file, not on an
    // error.
    EXPECT_EQ(reader.stop(), CatalogueReader::Stop::End);

    // Loans never come in from a spreadsheet: the column is passed over.
    ImportPlan plan;
    QString error;
    ASSERT_EQ(PrepareImport(cataloguePath(), plan, error), ImportStatus::Done)
        << error.toStdString();
    // The Prestito header shows up among the columns the import passes over.
    EXPECT_TRUE(plan.ignoredColumns.join(u'|').contains(QStringLiteral("Prestito")))
        << plan.ignoredColumns.join(u'|').toStdString();
    QFile loans(services.path(QLatin1String(kLoansFileName)));
    ASSERT_TRUE(loans.open(QIODevice::ReadOnly));
    EXPECT_EQ(loans.readAll(), loansBefore);
}
