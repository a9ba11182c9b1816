// A spreadsheet dropped on the export window's grid: the question, the
// progress dialog and its Annulla, the report, and the grid shown again.
#include "archive/book_archive.h"
#include "catalogue/export_window.h"
#include "support/picture_fixtures.h"
#include "support/recording_services.h"

#include <QFile>
#include <QMimeData>
#include <QProgressDialog>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace scaffaro;

namespace {

// Gives an empty array when the file cannot be opened, so a missing archive compares like an empty
// one; the tests compare these bytes before and after a drop to prove the archive was left alone.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each test writes the starting cards first, then calls open(), and only then drops files.
// `services` records every message box the window shows and hands out the queued answers, so the
// tests read the dialogue back in order from `services.messages`.
struct ImportWindowTest : ::testing::Test {
    test::RecordingServices services;
    QTemporaryDir files; // where the user keeps the spreadsheet
    // Stays null until open() runs, so grid() and cell() may only be called after it.
    std::unique_ptr<TfrmExpLibri> window;

    QString archivePath() const { return services.path(kArchiveFileName); }

    // The archive is closed again before the window is made, so the window opens it with all
    // `count` cards already written. The cards are titled "Esistente 1", "Esistente 2" and so on.
    void writeCards(int count)
    {
        BookArchive archive(archivePath());
        archive.OpenArchive();
        for (int i = 1; i <= count; ++i) {
            BookRecord r;
            r.setField(Titolo, QStringLiteral("Esistente %1").arg(i));
            r.setField(Autore, QStringLiteral("Autore"));
            archive.AppendRecord(r);
        }
        archive.CloseArchive();
    }

    // Uses EXPECT rather than ASSERT because this returns a value; a failed write still gives the
    // path, and the drop that follows then fails on its own.
    QString spreadsheet(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    void open()
    {
        // The window takes the recording services, so its questions and boxes go to `services` and
        // not to the screen.
        window = std::make_unique<TfrmExpLibri>(services);
        window->show();
        // Lets the grid fill from the archive before a test counts its rows.
        QCoreApplication::processEvents();
    }

    // Found by object name; gives null if the window has no child of that name and type.
    QTableView* grid() const { return window->findChild<QTableView*>("grdRecords"); }
    QString cell(int row, int column) const
    {
        // Column 0 holds the card number. With two old cards and two imported ones, cell(2, 0) is
        // "3", the number of the first new card.
        return grid()->model()->index(row, column).data().toString();
    }

    // Drags the files over the grid and lets go, as the desktop does; true
    // when the grid took the drag. `duringImport` is queued to run once the
    // import has begun.
    bool drop(const QStringList& paths, const std::function<void()>& duringImport = {})
    {
        // The viewport gets the events because a Qt item view takes drag and drop on its viewport,
        // not on the view itself.
        QWidget* target = grid()->viewport();
        QMimeData data;
        QList<QUrl> urls;
        for (const QString& p : paths)
            urls << QUrl::fromLocalFile(p);
        data.setUrls(urls);
        const QPoint at = target->rect().center();
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &enter);
        // A drag the grid refuses gets no drop event, as on the desktop, and the caller sees
        // false.
        if (!enter.isAccepted())
            return false;
        QDropEvent dropped(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(target, &dropped);
        EXPECT_TRUE(dropped.isAccepted());
        // Queued after the drop has been handled, so it runs only once the import has started and
        // is handling events; the Annulla test depends on this to find the progress dialog already
        // open.
        if (duringImport)
            QTimer::singleShot(0, window.get(), duringImport);
        // The import itself runs once the drop has returned.
        QCoreApplication::processEvents();
        return true;
    }
};

TEST_F(ImportWindowTest, DroppedFileIsImportedAndTheGridShowsTheNewCards)
{
    writeCards(2);
    open();
    // The grid must already show the two written cards, so the later count of 4 proves the view
    // was filled again.
    ASSERT_EQ(grid()->model()->rowCount(), 2);
    const QString csv =
        spreadsheet(QStringLiteral("libri.csv"), "Titolo;Autore;Casa editrice\r\n"
                                                 "Il deserto dei Tartari;Dino Buzzati;Rizzoli\r\n"
                                                 "Senza autore;;\r\n"
                                                 "Marcovaldo;Italo Calvino;Einaudi\r\n");
    ASSERT_TRUE(drop({csv}));

    // One confirmation before the import and one report after it. The row without an author is
    // left out, so only 2 cards are added, numbered 3 and 4 after the 2 that were already there.
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Confirmation);
    EXPECT_EQ(services.messages[0].text, QStringLiteral("Importare le schede dal file libri.csv?"));
    EXPECT_EQ(services.messages[1].kind, MessageKind::Information);
    EXPECT_EQ(services.messages[1].text,
              QStringLiteral("Importazione dal file libri.csv completata.\r\n\r\n"
                             "2 schede aggiunte in archivio (numeri da 3 a 4).\r\n"
                             "1 riga non importata:\r\n"
                             "  riga 3: manca l'autore"));
    // The grid shows the archive again, new cards included.
    ASSERT_EQ(grid()->model()->rowCount(), 4);
    EXPECT_EQ(cell(2, 0), QStringLiteral("3"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("Il deserto dei Tartari"));
    EXPECT_EQ(cell(3, 1), QStringLiteral("Marcovaldo"));
    EXPECT_EQ(cell(3, 5), QStringLiteral("Einaudi"));
    // Each card takes the same number of bytes, so 4 cards make the file exactly 4 × kRecordSize
    // long.
    EXPECT_EQ(readAll(archivePath()).size(), 4 * kRecordSize);
    // The progress dialog must be gone once the report has been shown.
    EXPECT_EQ(window->findChild<QProgressDialog*>("dlgImporta"), nullptr);
}

TEST_F(ImportWindowTest, NoToTheQuestionAndFilesTheGridRefuses)
{
    writeCards(1);
    open();
    const QByteArray before = readAll(archivePath());
    const QString csv = spreadsheet(QStringLiteral("libri.csv"), "Titolo;Autore\nA;B\n");

    // The answers are used up one question at a time; "No" to the first question leaves only that
    // question in the list of messages.
    services.answers = {Answer::No};
    ASSERT_TRUE(drop({csv}));
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(readAll(archivePath()), before);
    EXPECT_EQ(grid()->model()->rowCount(), 1);

    // A file of another kind, or several at once, are taken and refused
    // with a word: never in silence.
    services.answers = {Answer::Yes};
    // The length is given because the bytes contain NULs, which would cut the literal short
    // without it. The window takes the drop and then refuses the file with an error box.
    ASSERT_TRUE(drop({spreadsheet(QStringLiteral("copertina.jpg"),
                                  QByteArray("\xFF\xD8\xFF\xE0\0\x10JFIF\0", 11))}));
    ASSERT_EQ(services.messages.size(), 3);
    EXPECT_EQ(services.messages[2].kind, MessageKind::Error);
    EXPECT_EQ(services.messages[2].text,
              QStringLiteral("Attenzione: le schede del file copertina.jpg non possono essere "
                             "importate.\r\n\r\nIl file non contiene testo leggibile: non è un "
                             "foglio di calcolo che il programma sa importare (CSV, ODS, XLSX, "
                             "XLS)."));
    // Two files get a warning with no confirmation before it, so only one message is added.
    ASSERT_TRUE(drop({csv, csv}));
    ASSERT_EQ(services.messages.size(), 4);
    EXPECT_EQ(services.messages[3].kind, MessageKind::Warning);
    EXPECT_TRUE(services.messages[3].text.startsWith(u"Trascinare sulla griglia un solo file"));
    EXPECT_EQ(readAll(archivePath()), before);
}

TEST_F(ImportWindowTest, AnnullaInTheProgressDialogImportsNothing)
{
    writeCards(3);
    open();
    const QByteArray before = readAll(archivePath());
    QByteArray rows = "Titolo;Autore\n";
    // 3000 rows, so the import is still running when the queued click reaches the Annulla button.
    for (int i = 0; i < 3000; ++i)
        rows += "Titolo " + QByteArray::number(i) + ";Autore\n";
    const QString csv = spreadsheet(QStringLiteral("grande.csv"), rows);

    bool clicked = false;
    ASSERT_TRUE(drop({csv}, [&] {
        auto* dialog = window->findChild<QProgressDialog*>("dlgImporta");
        ASSERT_NE(dialog, nullptr);
        EXPECT_TRUE(dialog->isVisible());
        EXPECT_EQ(dialog->windowTitle(), QStringLiteral(" Scaffaro - Importazione"));
        for (QPushButton* button : dialog->findChildren<QPushButton*>()) {
            if (button->text() == QStringLiteral("Annulla")) {
                QTest::mouseClick(button, Qt::LeftButton);
                clicked = true;
            }
        }
    }));
    EXPECT_TRUE(clicked);
    // The confirmation and the cancel notice; no completion report follows.
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[1].kind, MessageKind::Information);
    EXPECT_EQ(services.messages[1].text,
              QStringLiteral("Importazione annullata: nessuna scheda è stata aggiunta in "
                             "archivio."));
    EXPECT_EQ(readAll(archivePath()), before);
    EXPECT_EQ(grid()->model()->rowCount(), 3);
}

TEST_F(ImportWindowTest, FilesThatGiveNoCardsAreReported)
{
    open();
    // This file has no title column, so the error comes right after the confirmation, at index 1.
    const QString noTitle =
        spreadsheet(QStringLiteral("rubrica.csv"), "Nome;Telefono\nMario;123\n");
    ASSERT_TRUE(drop({noTitle}));
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[1].kind, MessageKind::Error);
    EXPECT_EQ(services.messages[1].text,
              QStringLiteral("Attenzione: le schede del file rubrica.csv non possono essere "
                             "importate.\r\n\r\nNel file manca la colonna del titolo "
                             "(\"Titolo libro\" o \"Titolo\")."));

    const QString onlySkipped =
        spreadsheet(QStringLiteral("vuoto.xls"), "<table><tr><td>Titolo</td><td>Autore</td></tr>"
                                                 "<tr><td></td><td>Qualcuno</td></tr></table>");
    // An HTML table saved under .xls is read like the other formats. Its one row is skipped, which
    // gives a warning that lists it rather than a completion report.
    ASSERT_TRUE(drop({onlySkipped}));
    ASSERT_EQ(services.messages.size(), 4);
    EXPECT_EQ(services.messages[3].kind, MessageKind::Warning);
    EXPECT_EQ(services.messages[3].text,
              QStringLiteral("Attenzione: nel file vuoto.xls non c'è nessuna scheda da "
                             "importare.\r\n\r\n1 riga non importata:\r\n  riga 2: manca il "
                             "titolo"));
    // No archive action was needed: the one the window's opening made is empty.
    EXPECT_EQ(readAll(archivePath()).size(), 0);
}

// 100,000 columns the program does not know once gave a box taller than
// any screen: every list in a box shows a few and counts the rest.
TEST_F(ImportWindowTest, ALongReportStaysShort)
{
    open();
    QByteArray header = "Titolo;Autore";
    for (int i = 1; i <= 100000; ++i)
        header += ";Colonna " + QByteArray::number(i);
    QByteArray rows;
    for (int i = 0; i < 100; ++i)
        rows += ";Anonimo\nLibro " + QByteArray::number(i) + ";Autore\n";
    ASSERT_TRUE(drop({spreadsheet(QStringLiteral("larga.csv"), header + "\n" + rows)}));
    ASSERT_EQ(services.messages.size(), 2);
    const QString text = services.messages[1].text;
    EXPECT_TRUE(text.contains(QStringLiteral("\"Colonna 15\" … e altre 99985.")))
        << text.left(2000).toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("  … e altre 85 segnalazioni.")));
    // Bounds on lines and characters keep the box on the screen whatever the file holds.
    EXPECT_LE(text.count(u'\n'), 25);
    EXPECT_LE(text.size(), 2000);
}

// A quote that never closes: the user is asked, over the progress dialog;
// no stops the import, yes reads the quote as text.
TEST_F(ImportWindowTest, AnUnclosedQuoteIsAQuestion)
{
    writeCards(1);
    open();
    const QByteArray before = readAll(archivePath());
    const QString csv = spreadsheet(QStringLiteral("virgolette.csv"),
                                    "Titolo;Autore\n\"Il barone;Calvino\nPalomar;Calvino\n");
    // The first "Yes" answers the import question; the "No" answers the quote question that comes
    // during the import, so the third message is the cancel notice.
    services.answers = {Answer::Yes, Answer::No};
    ASSERT_TRUE(drop({csv}));
    ASSERT_EQ(services.messages.size(), 3);
    EXPECT_EQ(services.messages[1].kind, MessageKind::Confirmation);
    EXPECT_EQ(services.messages[1].text,
              QStringLiteral("Alla riga 2 le virgolette che aprono una cella non si chiudono dove "
                             "dovrebbero: le righe che seguono finirebbero tutte in quella "
                             "cella.\r\n\r\nLeggere quelle virgolette come testo e continuare "
                             "l'importazione?"));
    EXPECT_EQ(services.messages[2].text,
              QStringLiteral("Importazione annullata: nessuna scheda è stata aggiunta in "
                             "archivio."));
    EXPECT_EQ(readAll(archivePath()), before);

    // Two more answers add three messages (indices 3 to 5). After the one old card, the two new
    // cards are numbered 2 and 3, and the title keeps its stray quote.
    services.answers = {Answer::Yes, Answer::Yes};
    ASSERT_TRUE(drop({csv}));
    ASSERT_EQ(services.messages.size(), 6);
    EXPECT_EQ(services.messages[5].text,
              QStringLiteral("Importazione dal file virgolette.csv completata.\r\n\r\n"
                             "2 schede aggiunte in archivio (numeri da 2 a 3).\r\n"
                             "1 testo modificato o da controllare:\r\n"
                             "  riga 2, colonna \"Titolo\": virgolette mai chiuse, lette come "
                             "testo"));
    EXPECT_EQ(cell(1, 1), QStringLiteral("\"Il barone"));
    EXPECT_EQ(cell(2, 1), QStringLiteral("Palomar"));
}

} // namespace

// The same spreadsheet dropped twice: the doubles are listed and, by
// default, left out; "Annulla l'ultima importazione" then takes the first
// import back, and the grid shows the archive as it was.
TEST_F(ImportWindowTest, DoublesOfASecondDropAndTheUndoButton)
{
    // Writing no cards still opens and closes the archive, so `before` holds what an archive with
    // no cards looks like.
    writeCards(0);
    open();
    const QByteArray before = readAll(archivePath());
    const QString csv = spreadsheet(QStringLiteral("libri.csv"), "Titolo;Autore\nA;B\nC;D\n");
    ASSERT_TRUE(drop({csv}));
    ASSERT_EQ(grid()->model()->rowCount(), 2);
    const QByteArray imported = readAll(archivePath());

    services.messages.clear();
    // Three messages: the confirmation, the list of doubles with the cards they match, and the
    // notice that nothing was added. The archive bytes stay as after the first import.
    ASSERT_TRUE(drop({csv}));
    ASSERT_EQ(services.messages.size(), 3);
    EXPECT_TRUE(services.messages[1].text.contains(
        QStringLiteral("  riga 2: già in archivio come scheda 1\r\n"
                       "  riga 3: già in archivio come scheda 2")))
        << services.messages[1].text.toStdString();
    EXPECT_TRUE(services.messages[2].text.startsWith(
        QStringLiteral("Nessuna scheda aggiunta: le righe del file libri.csv sono già tutte")));
    EXPECT_EQ(readAll(archivePath()), imported);

    services.messages.clear();
    auto* undo = window->findChild<QPushButton*>("cmdAnnullaImportazione");
    ASSERT_NE(undo, nullptr);
    // Confirmation, then one more box; the undo takes back the two cards of the first import and
    // leaves the bytes as in `before`.
    undo->click();
    ASSERT_EQ(services.messages.size(), 2);
    EXPECT_EQ(services.messages[0].text,
              QStringLiteral("Annullare l'ultima importazione, dal file libri.csv? Si toglieranno "
                             "dall'archivio le 2 schede dai numeri 1 a 2."));
    EXPECT_EQ(readAll(archivePath()), before);
    // The grid empties with the archive: ten empty rows, as a new one.
    ASSERT_EQ(grid()->model()->rowCount(), 10);
    EXPECT_EQ(cell(0, 1), QString());

    // Nothing more to take back.
    undo->click();
    // A second click only gets one notice, because there is no import left to take back.
    ASSERT_EQ(services.messages.size(), 3);
    EXPECT_EQ(services.messages[2].text,
              QStringLiteral("Non c'è nessuna importazione da annullare."));
}
