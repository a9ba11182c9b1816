// The spreadsheet as LibreOffice Calc reads it: every value cell comes back
// as the card's text, codes with leading zeros and texts that look like
// numbers, dates or formulas included.

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

using namespace scaffaro;

// Readable texts in failure messages.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Splits CSV text (comma, double quotes, "" inside quotes) into rows of cells.
QList<QStringList> parseCsv(const QString& text)
{
    // Cells collect into `row` and rows into `rows`; `quoted` is true inside a double-quoted cell,
    // where commas and line breaks are kept as text.
    QList<QStringList> rows;
    QStringList row;
    QString cell;
    bool quoted = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (quoted) {
            // Inside quotes a doubled quote stands for one literal quote and the index skips the
            // second one, so `"a""b"` gives the cell a"b.
            if (c == u'"' && i + 1 < text.size() && text[i + 1] == u'"') {
                cell += u'"';
                ++i;
            } else if (c == u'"') {
                // A lone quote only closes the quoted part; any characters after it still go into
                // the same cell.
                quoted = false;
            } else {
                cell += c;
            }
        } else if (c == u'"') {
            quoted = true;
        } else if (c == u',') {
            row << cell;
            cell.clear();
        } else if (c == u'\n' || c == u'\r') {
            // CR LF counts as a single row end, so Windows line endings do not produce an empty
            // row after every row.
            if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n')
                ++i;
            row << cell;
            rows << row;
            row.clear();
            cell.clear();
        } else {
            cell += c;
        }
    }
    // Text that does not end with a line break still yields its last row, while text that does end
    // with one adds no empty trailing row; empty input gives no rows at all.
    if (!cell.isEmpty() || !row.isEmpty())
        rows << (row << cell);
    return rows;
}

} // namespace

TEST(CatalogueInLibreOffice, CalcReadsEveryValueCellAsTheCardsText)
{
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    if (soffice.isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed, so the spreadsheet cannot be "
                        "read back; scripts/install-deps installs libreoffice-calc";

    // Codes with leading zeros, texts a spreadsheet would take for numbers,
    // fractions, percentages, dates or formulas, and Windows-1252 letters.
    const std::vector<std::vector<std::pair<Field, QString>>> cards = {
        {{Titolo, "Il nome della rosa"},
         {Autore, "Umberto Eco"},
         {Anno, "1980"},
         {Citta, QStringLiteral("Città di Castello")},
         {Dewey, "005"},
         {ISBN, "0306406152"},
         {Volumi, "1/2"},
         {Prezzo, "12,50"},
         {Giudizio, "=1+1"},
         {Note, "12/03/2001"}},
        {{Titolo, "Cose & <cose>"},
         {Dewey, "000"},
         {ISBN, "9788804668237"},
         {Posizione, "-5"},
         {Etichetta, "00123"},
         {Formato, "1.234"},
         {Pagine, "1e5"},
         {Prezzo, QStringLiteral("12,50 €")},
         {Note, "3%"}},
        {{Titolo, "Ultimo"}, {Anno, "0001"}, {Lingua, "TRUE"}, {Note, "\"virgolette\", e virgola"}},
    };

    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // The archive is filled and closed in its own scope before FillArchiveGrid reads the same
    // path, so every appended card is on disk when the grid is built.
    const QString archivePath = dir.filePath(kArchiveFileName);
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        for (const auto& fields : cards) {
            BookRecord record;
            for (const auto& [field, text] : fields)
                record.setField(field, text);
            archive.AppendRecord(record);
        }
        archive.CloseArchive();
    }
    ArchiveGrid grid;
    // The grid comes from the archive file rather than from `cards`, so the check at the end
    // covers the archive round trip as well as the spreadsheet writer.
    FillArchiveGrid(grid, archivePath);
    const QString catalogue = dir.filePath(kCatalogueFileName);
    ASSERT_TRUE(WriteCatalogueFile(grid, catalogue));

    // LibreOffice keeps its profile, and anything else it writes, in the temporary folder.
    QProcess office;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    office.setProcessEnvironment(environment);
    office.setProcessChannelMode(QProcess::MergedChannels);
    // The input filter options after the colon pick how Calc writes the CSV; the output lands in
    // the csv subfolder under the input file's base name.
    office.start(soffice,
                 {QStringLiteral("-env:UserInstallation=") +
                      QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
                  QStringLiteral("--headless"), QStringLiteral("--norestore"),
                  QStringLiteral("--convert-to"),
                  // Comma, double quotes, UTF-8; texts as Calc holds them.
                  QStringLiteral("csv:Text - txt - csv (StarCalc):44,34,76,1"),
                  QStringLiteral("--outdir"), dir.filePath(QStringLiteral("csv")), catalogue});
    ASSERT_TRUE(office.waitForStarted()) << soffice.toStdString();
    // waitForFinished gives up after 300000 ms (five minutes); a false result stops the test here
    // instead of reading a partial file.
    ASSERT_TRUE(office.waitForFinished(300000));
    const QString log = QString::fromLocal8Bit(office.readAll());
    ASSERT_EQ(office.exitCode(), 0) << log.toStdString();

    // Calc names its output after the catalogue's base name, so this path holds only while
    // kCatalogueFileName has the base name Catalogo_Libri.
    QFile csv(dir.filePath(QStringLiteral("csv/Catalogo_Libri.csv")));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << log.toStdString();
    const QList<QStringList> rows = parseCsv(QString::fromUtf8(csv.readAll()));

    // One header row plus one row per grid row.
    ASSERT_EQ(rows.size(), 1 + grid.rowCount());
    // Grid column 0 is not in the CSV, so CSV column c - 1 holds grid column c; value() gives an
    // empty string for a short header row instead of going out of range.
    for (int c = 1; c < kGridColumnCount; ++c)
        EXPECT_EQ(rows[0].value(c - 1), QString::fromUtf8(kGridColumns[c].header)) << c;
    for (int r = 0; r < grid.rowCount(); ++r) {
        // The width is asserted before the cells are indexed with [], which would otherwise read
        // past the end of a short row.
        ASSERT_EQ(rows[r + 1].size(), kGridColumnCount - 1) << "row " << r;
        for (int c = 1; c < kGridColumnCount; ++c)
            EXPECT_EQ(rows[r + 1][c - 1], grid.cell(c, r))
                << "row " << r << ", " << kGridColumns[c].header;
    }
    // The grid holds the cards, so Calc gave back what the cards hold.
    for (size_t r = 0; r < cards.size(); ++r)
        for (const auto& [field, text] : cards[r])
            EXPECT_EQ(rows[int(r) + 1][field], text) << kFields[field].name;
}
