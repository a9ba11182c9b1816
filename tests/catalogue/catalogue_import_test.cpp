/*
 * Tests the catalogue import path from bytes to archive. A CatalogueReader is given CSV or HTML
 * bytes with setData, then PrepareImport turns it into an ImportPlan holding records, skipped
 * rows, cut values, ignored columns and the detected format. TryImportedCards then reports the
 * first card number without writing, and AppendImportedCards writes the cards after the existing
 * records through a journal; an optional callback can cancel either phase. ImportReport turns a
 * plan and a first position into the lines shown to the user. Each imported card is compared byte
 * for byte with the record CardToRecord makes, the same record Save writes.
 */
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "card/card.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/catalogue_writer.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>
#include <sys/stat.h>

using namespace scaffaro;

namespace {

// Encodes with the same encoder the code under test uses, so the cases marked Windows-1252 hold
// single-byte accented letters and euro signs rather than UTF-8 sequences.
QByteArray cp1252(const char* utf8)
{
    return EncodeCp1252(QString::fromUtf8(utf8));
}

// A file that cannot be opened reads as empty bytes, so comparing against it fails instead of
// throwing.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate keeps a longer old file from leaving its tail behind; true only if every byte was
// written.
bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The record Save writes for a card holding these texts (field → text).
BookRecord savedRecord(const std::map<int, QString>& texts)
{
    // Fields missing from the map keep whatever a fresh Card holds, so an expected card lists only
    // the fields it fills.
    Card card;
    for (const auto& [field, text] : texts)
        card.setText(field, text);
    return CardToRecord(card);
}

// Failures here are EXPECTs, not ASSERTs, so the helper still returns a plan (perhaps empty) and
// the caller's own size assertion reports the mismatch.
ImportPlan planOf(const QByteArray& bytes, QString* formatOut = nullptr)
{
    CatalogueReader reader;
    EXPECT_TRUE(reader.setData(bytes)) << reader.errorString().toStdString();
    ImportPlan plan;
    QString error;
    EXPECT_EQ(PrepareImport(reader, plan, error), ImportStatus::Done) << error.toStdString();
    if (formatOut)
        *formatOut = plan.format;
    return plan;
}

// One "row|column|reason" line per kept note, joined by newlines; no notes gives an empty string,
// matching CsvCase's defaults of "".
QString notesOf(const ImportNotes& notes)
{
    QStringList out;
    for (const ImportNote& n : notes.kept())
        out << QStringLiteral("%1|%2|%3").arg(n.row).arg(n.column, n.reason);
    return out.join(u'\n');
}

struct CsvCase {
    // Label for SCOPED_TRACE, so a failure names its case.
    const char* name;
    QByteArray bytes;
    // Compared with plan.format exactly, so the separator name and encoding wording must match
    // character for character.
    const char* format; // as told to the user
    // One map per expected card, in file order; fields not listed must come back empty.
    std::vector<std::map<int, QString>> cards;
    const char* skipped = ""; // row|column|reason, one a line
    // Same line format as skipped, for values cut to a field's capacity.
    const char* cut = "";
    // Quoted captions in the order they appear in the header; columns with an empty caption are
    // not listed.
    QStringList ignored = {};
};

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

std::vector<CsvCase> csvCases()
{
    // 300 characters, more than the Note capacity the cut message names; the expected card keeps
    // all 300 because the comparison below cuts every expected text to its field's capacity.
    const QString longNote = QString(300, u'n');
    // Notable cases: QuotedLineBreaks is encoded as Windows-1252 but holds only ASCII, so its
    // bytes are also valid UTF-8 and UTF-8 is what gets reported. In the rows case, row 2 lacks a
    // title and row 6 has only blanks for an author, while the empty row 3 and the blanks-only row
    // 4 vanish without a note. In UnknownColumns the empty caption and its "x" are dropped
    // silently, and "Titolo libro" maps to Titolo after the first Titolo column, so it is reported
    // as a duplicate.
    return {
        {"ItalianExcelSemicolonCp1252",
         cp1252("Titolo;Autore;Città;Prezzo;Note\r\n"
                "La coscienza di Zeno;Italo Svevo;Trieste;€ 12,50;Un po' d'ironìa\r\n"
                "Perché;Anonimo;;;\r\n"),
         "CSV, separatore ';', Windows-1252",
         {{{Titolo, s("La coscienza di Zeno")},
           {Autore, s("Italo Svevo")},
           {Citta, s("Trieste")},
           {Prezzo, s("€ 12,50")},
           {Note, s("Un po' d'ironìa")}},
          {{Titolo, s("Perché")}, {Autore, s("Anonimo")}}}},
        {"CommaUtf8WithBom",
         QByteArray("\xEF\xBB\xBF") +
             QByteArray("Titolo,Autore,Editore\n"
                        "\"Uno, nessuno e centomila\",Luigi Pirandello,Bemporad\n"
                        "\"Il \"\"Gattopardo\"\"\",Giuseppe Tomasi di Lampedusa,Feltrinelli\n"
                        "Solaris,Stanisław Lem,Sellerio\n"),
         "CSV, separatore ',', UTF-8",
         {{{Titolo, s("Uno, nessuno e centomila")},
           {Autore, s("Luigi Pirandello")},
           {Editore, s("Bemporad")}},
          {{Titolo, s("Il \"Gattopardo\"")},
           {Autore, s("Giuseppe Tomasi di Lampedusa")},
           {Editore, s("Feltrinelli")}},
          // A letter outside the code page: its best fit.
          {{Titolo, s("Solaris")}, {Autore, s("Stanislaw Lem")}, {Editore, s("Sellerio")}}}},
        {"Tab",
         QByteArray("Titolo\tAutore\tAnno\tCittà\n"
                    "Il nome della rosa\tUmberto Eco\t1980\tMilano\n"),
         "CSV, separatore tabulazione, UTF-8",
         {{{Titolo, s("Il nome della rosa")},
           {Autore, s("Umberto Eco")},
           {Anno, s("1980")},
           {Citta, s("Milano")}}}},
        {"QuotedLineBreaks",
         cp1252("Titolo;Autore;Note\r\n"
                "Lessico famigliare;Natalia Ginzburg;\"prima riga\r\nseconda; riga\"\r\n"
                "Senza titolo;;\r\n"),
         "CSV, separatore ';', UTF-8",
         {{{Titolo, s("Lessico famigliare")},
           {Autore, s("Natalia Ginzburg")},
           {Note, s("prima riga\r\nseconda; riga")}}},
         // The row after a note of two lines is still row 3.
         "3|Autore|manca l'autore"},
        {"RowsWithoutTitleOrAuthorAndEmptyRows",
         QByteArray("Titolo;Autore;Genere\r\n"
                    ";Anonimo;Poesia\r\n"
                    "\r\n"
                    " ; ;  \r\n"
                    "Canti;Giacomo Leopardi;Poesia\r\n"
                    "Solo titolo;  ;\r\n"),
         "CSV, separatore ';', UTF-8",
         {{{Titolo, s("Canti")}, {Autore, s("Giacomo Leopardi")}, {Genere, s("Poesia")}}},
         "2|Titolo|manca il titolo\n6|Autore|manca l'autore"},
        {"NoteOf300Characters",
         QByteArray("Titolo;Autore;Note\n") + "Libro;Autore;" + longNote.toLatin1() + "\n",
         "CSV, separatore ';', UTF-8",
         {{{Titolo, s("Libro")}, {Autore, s("Autore")}, {Note, longNote}}},
         "",
         "2|Note|testo più lungo di 250 caratteri, tagliato"},
        {"UnknownColumns",
         QByteArray("Titolo;Voto;Autore;Copertina;;Titolo libro\n"
                    "Ossi di seppia;5;Eugenio Montale;ossi.jpg;x;Altro titolo\n"),
         "CSV, separatore ';', UTF-8",
         {{{Titolo, s("Ossi di seppia")}, {Autore, s("Eugenio Montale")}}},
         "",
         "",
         {s("\"Voto\""), s("\"Copertina\""), s("\"Titolo libro\" (doppione di \"Titolo\")")}},
        {"HeaderInAnotherOrderCaseAndAccents",
         cp1252("NOTE;prezzo;Autore;  Titolo Libro ;CASA EDITRICE;citta' pubblicazione;"
                "Codice dewey;Posizione su scaffale\r\n"
                "rilegato;10 €;  Elsa Morante ;La Storia;Einaudi;Torino;853.914;A3\r\n"),
         "CSV, separatore ';', Windows-1252",
         {{{Titolo, s("La Storia")},
           {Autore, s("Elsa Morante")},
           {Editore, s("Einaudi")},
           {Citta, s("Torino")},
           {Dewey, s("853.914")},
           {Posizione, s("A3")},
           {Prezzo, s("10 €")},
           {Note, s("rilegato")}}}},
    };
}

// Every way a catalogue arrives as CSV: what is read, what is left out and
// why, and that each card is byte for byte the record Save writes.
TEST(CatalogueImportTest, CsvCases)
{
    for (const CsvCase& c : csvCases()) {
        SCOPED_TRACE(c.name);
        QString format;
        const ImportPlan plan = planOf(c.bytes, &format);
        EXPECT_EQ(format, s(c.format));
        // An ASSERT here ends the whole test, so the cases after a count mismatch go unchecked.
        ASSERT_EQ(plan.records.size(), c.cards.size());
        for (size_t i = 0; i < c.cards.size(); ++i) {
            // Every text field is checked, so a stray value in a field the case does not list
            // fails too.
            for (int f = 0; f < kTextFieldCount; ++f) {
                const auto it = c.cards[i].find(f);
                const QString expected = it == c.cards[i].end() ? QString() : it->second;
                EXPECT_EQ(plan.records[i].field(f).toStdString(),
                          expected.left(kFields[f].capacity).toStdString())
                    << kFields[f].name;
            }
            // The whole record is compared, bytes past each text's length included, not only the
            // texts read back.
            EXPECT_TRUE(plan.records[i] == savedRecord(c.cards[i])) << "card " << i;
        }
        // The checksum the journal will hold, taken card by card as they were made.
        QByteArray all(qsizetype(plan.records.size()) * kRecordSize, '\0');
        plan.records.CopyOut(0, plan.records.size(), all.data());
        EXPECT_EQ(plan.records.Sum(), JournalChecksum(all.constData(), all.size()));
        EXPECT_EQ(notesOf(plan.skippedRows), s(c.skipped));
        EXPECT_EQ(notesOf(plan.cutValues), s(c.cut));
        EXPECT_EQ(plan.ignoredColumns, c.ignored);
    }
}

TEST(CatalogueImportTest, ColumnNamesIgnoreCaseAccentsAndPunctuation)
{
    // -1 means the caption names no field: "N." alone and "Titolo del libro originale" must not
    // match loosely, even though "N. pagine" and "Titolo originale" do.
    const std::pair<const char*, int> cases[] = {
        {"Titolo libro", Titolo},
        {"titolo", Titolo},
        {"Città pubblicazione", Citta},
        {"CITTA'", Citta},
        {"Anno pubblicazione", Anno},
        {"Anno", Anno},
        {"Casa editrice", Editore},
        {"Editore", Editore},
        {"Codice Dewey", Dewey},
        {"Dewey", Dewey},
        {"Titolo originale", Originale},
        {"Posizione su scaffale", Posizione},
        {"Codice su etichetta", Etichetta},
        {"N. pagine", Pagine},
        {"Pagine", Pagine},
        {"Prezzo", Prezzo},
        {"Note", Note},
        {"N.", -1},
        {"Copertina", -1},
        {"Titolo del libro originale", -1},
    };
    for (const auto& [header, field] : cases)
        EXPECT_EQ(FieldOfColumn(s(header)), field) << header;
    // The 22 captions the export writes name their own fields.
    for (int f = 0; f < kTextFieldCount; ++f)
        EXPECT_EQ(FieldOfColumn(s(kGridColumns[f + 1].header)), f) << kGridColumns[f + 1].header;
}

TEST(CatalogueImportTest, FilesThatCannotBeImported)
{
    // Each input's error text must contain the given reason; both the empty file and one holding
    // only blanks and separators count as empty.
    const std::pair<QByteArray, const char*> cases[] = {
        {QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1\0\0", 10), "formato binario"},
        {QByteArray("PK\x03\x04rest"), "XLSX o ODS"},
        {QByteArray("Nome;Cognome\nMario;Rossi\n"), "colonna del titolo"},
        {QByteArray("Titolo;Editore\nX;Y\n"), "colonna dell'autore"},
        {QByteArray(" \r\n;;\r\n"), "vuoto"},
        {QByteArray(), "vuoto"},
    };
    for (const auto& [bytes, reason] : cases) {
        SCOPED_TRACE(reason);
        CatalogueReader reader;
        QString error;
        ImportPlan plan;
        // Rejection may come from setData or from PrepareImport; either one is accepted as long as
        // the message carries the reason.
        if (reader.setData(bytes))
            EXPECT_EQ(PrepareImport(reader, plan, error), ImportStatus::Failed);
        else
            error = reader.errorString();
        EXPECT_TRUE(error.contains(s(reason))) << error.toStdString();
    }

    QTemporaryDir dir;
    ImportPlan plan;
    QString error;
    // The path overload must fail on a missing file and leave a message.
    EXPECT_EQ(PrepareImport(dir.filePath("assente.csv"), plan, error), ImportStatus::Failed);
    EXPECT_FALSE(error.isEmpty());
    // A pipe would block the reader for ever: refused without reading.
    const QString fifo = dir.filePath("tubo.csv");
    // mkfifo is POSIX, so this part needs a POSIX system; opening a pipe for reading would wait
    // for a writer, so the path must be refused before any read. A directory path is refused too.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    EXPECT_EQ(PrepareImport(fifo, plan, error), ImportStatus::Failed);
    EXPECT_EQ(PrepareImport(dir.path(), plan, error), ImportStatus::Failed);
}

// Cards with every kind of text the archive holds, exported to
// Catalogo_Libri.xls and imported into an empty Program folder, come back
// with the same 22 texts (and the very same record bytes).
TEST(CatalogueImportTest, ExportThenImportGivesTheSameCards)
{
    // Texts chosen to strain the export's markup and the reader: line breaks of both kinds,
    // semicolons, quotes, markup characters, a literal "&amp;", a tab and letters outside ASCII.
    std::vector<std::map<int, QString>> cards = {
        {{Titolo, s("Città e paesaggi: perché l'Italia è così")},
         {Autore, s("Niccolò Ammaniti")},
         {Prezzo, s("€ 18,00")},
         {Note, s("prima riga\nseconda riga\r\nterza; con \"virgolette\"")},
         {Giudizio, s("<ottimo> & \"raro\"; 5/5")},
         {Dewey, s("853.92")}},
        {{Titolo, s("Solo titolo e autore")}, {Autore, s("Anonimo")}},
        {{Titolo, s("&amp; non è una entità qui")},
         {Autore, s("A;B;C")},
         {Collana, s("\"I Meridiani\"")},
         {Curatore, s("Ã  ß Œ œ Ÿ ¿ ¡")},
         {Note, s("tab\tin mezzo")}},
    };
    // Every field filled to its capacity.
    std::map<int, QString> full;
    for (int f = 0; f < kTextFieldCount; ++f)
        full[f] = QString(kFields[f].capacity, QChar(u'a' + f));
    cards.push_back(full);

    QTemporaryDir source;
    QTemporaryDir target;
    {
        BookArchive archive(source.filePath(kArchiveFileName));
        archive.OpenArchive();
        for (const auto& card : cards)
            archive.AppendRecord(savedRecord(card));
        archive.CloseArchive();
    }
    ArchiveGrid grid;
    FillArchiveGrid(grid, source.filePath(kArchiveFileName));
    const QString xls = source.filePath(kCatalogueFileName);
    ASSERT_TRUE(WriteCatalogueFile(grid, xls));
    // What comes back: the same, but that a tab, a control character, comes
    // back a blank.
    QByteArray expected;
    // Only tabs change: a tab is expected back as a blank, and every other text must survive
    // unchanged.
    for (auto& card : cards) {
        for (auto& [field, text] : card)
            text.replace(u'\t', u' ');
        expected.append(savedRecord(card).data(), kRecordSize);
    }

    // The export as written (its value cells carry a text format) and the same
    // without that format, as a spreadsheet program may save it.
    QByteArray withoutFormat = readAll(xls);
    // Drops the text number format from each value cell to imitate a spreadsheet program's
    // re-save.
    withoutFormat.replace("<td style=\"text-align: left;\" sdnum=\"1040;0;@\">",
                          "<td style=\"text-align: left;\">");
    // Guards the replace: if the pattern matched nothing, both files would be identical and the
    // second pass would test nothing new.
    ASSERT_NE(withoutFormat, readAll(xls));
    const QString formatted = source.filePath("Catalogo_senza_formato.xls");
    ASSERT_TRUE(writeFile(formatted, withoutFormat));

    for (const QString& file : {xls, formatted}) {
        SCOPED_TRACE(file.toStdString());
        // Each pass starts from no archive, which is why firstPosition must be 1 both times.
        QFile::remove(target.filePath(kArchiveFileName));
        ImportPlan plan;
        QString error;
        ASSERT_EQ(PrepareImport(file, plan, error), ImportStatus::Done) << error.toStdString();
        EXPECT_TRUE(plan.skippedRows.isEmpty()) << notesOf(plan.skippedRows).toStdString();
        EXPECT_TRUE(plan.cutValues.isEmpty());
        EXPECT_TRUE(plan.ignoredColumns.isEmpty());
        const ImportResult result = AppendImportedCards(target.filePath(kArchiveFileName), plan);
        ASSERT_EQ(result.status, ImportStatus::Done) << result.error.toStdString();
        EXPECT_EQ(result.firstPosition, 1);
        EXPECT_EQ(result.added, int(cards.size()));

        // The archive must be exactly the concatenated expected records, with no header, padding
        // or leftovers.
        EXPECT_EQ(readAll(target.filePath(kArchiveFileName)), expected);
        BookArchive archive(target.filePath(kArchiveFileName));
        archive.OpenArchive();
        ASSERT_EQ(archive.RecordCount(), int(cards.size()));
        for (int n = 1; n <= archive.RecordCount(); ++n) {
            const BookRecord record = archive.ReadRecord(n);
            for (int f = 0; f < kTextFieldCount; ++f) {
                const auto it = cards[size_t(n - 1)].find(f);
                // TrimText is applied because stored fields may carry padding that the expected
                // texts do not.
                EXPECT_EQ(TrimText(record.field(f)),
                          it == cards[size_t(n - 1)].end() ? QString() : it->second)
                    << "card " << n << " field " << kFields[f].name;
            }
        }
        archive.CloseArchive();
    }
}

TEST(CatalogueImportTest, HtmlTablesFromElsewhere)
{
    // Markup a spreadsheet program may write around its values.
    const QByteArray html =
        "<!DOCTYPE html><html><head><meta charset=utf-8>"
        "<!-- <table><tr><td>not this</td></tr></table> --></head><body>\n"
        "<TABLE border=1>\n<TR><TH>Titolo</TH><TH>Autore</TH><TH class='x>y'>Note</TH></TR>\n"
        "<tr><td><font face=\"Arial\">Il barone rampante</font></td>\n"
        "  <td>\n    Italo Calvino\n  </td><td>uno<br>due &euro; &#8364; &#x20AC; &lt;b&gt;</td>"
        "<tr><td>Senza fine riga<td>Autore"
        "</table><table><tr><td>Seconda tabella</td><td>X</td></tr></table>";
    const ImportPlan plan = planOf(html);
    ASSERT_EQ(plan.records.size(), 2u);
    EXPECT_EQ(plan.records[0].field(Titolo), s("Il barone rampante"));
    EXPECT_EQ(plan.records[0].field(Autore), s("Italo Calvino"));
    EXPECT_EQ(plan.records[0].field(Note), s("uno\ndue € € € <b>"));
    EXPECT_EQ(plan.records[1].field(Titolo), s("Senza fine riga"));
    EXPECT_EQ(plan.records[1].field(Autore), s("Autore"));
    // The header is row 1, so the two cards come from rows 2 and 3.
    EXPECT_EQ(plan.recordRows, (std::vector<int>{2, 3}));
}

class ImportArchiveTest : public ::testing::Test {
protected:
    QTemporaryDir dir;
    QString archivePath = dir.filePath(kArchiveFileName);

    // Row i holds "Libro i" and "Autore i", so card n's title tells which row it came from.
    ImportPlan planOfRows(int rows)
    {
        QByteArray csv = "Titolo;Autore\n";
        for (int i = 1; i <= rows; ++i)
            csv += "Libro " + QByteArray::number(i) + ";Autore " + QByteArray::number(i) + "\n";
        return planOf(csv);
    }
};

// Cards go after the records there, a fragment at the end included, and the
// records there keep their bytes.
TEST_F(ImportArchiveTest, AppendsAfterTheRecordsThere)
{
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        for (int i = 0; i < 3; ++i)
            archive.AppendRecord(savedRecord({{Titolo, s("Vecchio")}, {Autore, s("X")}}));
        archive.CloseArchive();
    }
    // Appends a fragment shorter than a record after the three whole records.
    QFile fragment(archivePath);
    ASSERT_TRUE(fragment.open(QIODevice::Append));
    fragment.write("frammento");
    fragment.close();
    const QByteArray before = readAll(archivePath).left(3 * kRecordSize);

    const ImportPlan plan = planOfRows(5);
    // TryImportedCards must not write: had it appended, the size check below would find more than
    // 8 records.
    EXPECT_EQ(TryImportedCards(archivePath, plan).firstPosition, 4);
    const ImportResult result = AppendImportedCards(archivePath, plan);
    ASSERT_EQ(result.status, ImportStatus::Done) << result.error.toStdString();
    EXPECT_EQ(result.firstPosition, 4);
    EXPECT_EQ(result.added, 5);
    const QByteArray after = readAll(archivePath);
    // 3 old records plus 5 new ones and nothing else, so the fragment has been written over.
    ASSERT_EQ(after.size(), 8 * kRecordSize);
    EXPECT_EQ(after.left(3 * kRecordSize), before);
    BookArchive archive(archivePath);
    archive.OpenArchive();
    EXPECT_EQ(archive.ReadRecord(8).field(Titolo), s("Libro 5"));
    archive.CloseArchive();

    // false asks for the wording of a completed import; the numbers run from firstPosition 4 to 4
    // + 5 - 1 = 8.
    const QStringList report = ImportReport(plan, result.firstPosition, false);
    EXPECT_EQ(report.value(0), s("5 schede aggiunte in archivio (numeri da 4 a 8)."));
}

// Cancelling while the cards are written leaves the archive as it was.
TEST_F(ImportArchiveTest, CancelWhileWritingLeavesTheArchiveAsItWas)
{
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        archive.AppendRecord(savedRecord({{Titolo, s("Primo")}, {Autore, s("X")}}));
        archive.CloseArchive();
    }
    const QByteArray before = readAll(archivePath);
    const ImportPlan plan = planOfRows(2000);
    bool sawWriting = false;
    const ImportResult result =
        AppendImportedCards(archivePath, plan, [&](ImportPhase phase, qint64 done, qint64) {
            sawWriting = sawWriting || phase == ImportPhase::Writing;
            return done < 1000;
        });
    // Shows the cancel came during writing, not while the archive was still being read.
    EXPECT_TRUE(sawWriting);
    EXPECT_EQ(result.status, ImportStatus::Cancelled);
    // Cards already written must be rolled back, and the journal must be gone afterwards.
    EXPECT_EQ(readAll(archivePath), before);
    EXPECT_FALSE(QFile::exists(archivePath + ".journal"));
}

// A torn last record (a crash's leftover) is written over by the import;
// an import that does not happen gives it back, to the byte.
TEST_F(ImportArchiveTest, CancelGivesBackATornLastRecord)
{
    {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        archive.AppendRecord(savedRecord({{Titolo, s("Primo")}, {Autore, s("X")}}));
        archive.CloseArchive();
    }
    QFile torn(archivePath);
    ASSERT_TRUE(torn.open(QIODevice::Append));
    // 100 bytes, less than a record, stand for a record left half written by a crash.
    torn.write(QByteArray(100, 'r'));
    torn.close();
    const QByteArray before = readAll(archivePath);
    ASSERT_EQ(before.size(), kRecordSize + 100);

    const ImportPlan plan = planOfRows(2000);
    // The torn bytes are not counted: the first new card takes position 2, over them.
    EXPECT_EQ(TryImportedCards(archivePath, plan).firstPosition, 2);
    const ImportResult result =
        AppendImportedCards(archivePath, plan, [&](ImportPhase phase, qint64 done, qint64) {
            // Reading always continues, so the cancel falls while writing, after the torn bytes
            // have been overwritten; they must still come back.
            return phase == ImportPhase::Reading || done < 1000;
        });
    EXPECT_EQ(result.status, ImportStatus::Cancelled);
    EXPECT_EQ(readAll(archivePath), before);
    EXPECT_FALSE(QFile::exists(archivePath + ".journal"));
}

TEST_F(ImportArchiveTest, CancelWhileReading)
{
    QByteArray csv = "Titolo;Autore\n";
    for (int i = 0; i < 5000; ++i)
        csv += "T;A\n";
    CatalogueReader reader;
    ASSERT_TRUE(reader.setData(csv));
    ImportPlan plan;
    QString error;
    int calls = 0;
    EXPECT_EQ(PrepareImport(reader, plan, error,
                            [&](ImportPhase phase, qint64 done, qint64 total) {
                                EXPECT_EQ(phase, ImportPhase::Reading);
                                EXPECT_LE(done, total);
                                // The third call returns false, and calls == 3 shows reading stops
                                // at the first refusal rather than running on.
                                return ++calls < 3;
                            }),
              ImportStatus::Cancelled);
    EXPECT_EQ(calls, 3);
}

TEST(CatalogueImportTest, ReportListsEverythingOrCountsTheRest)
{
    ImportPlan plan;
    plan.records.Append();
    for (int row = 2; row <= 6; ++row)
        plan.skippedRows.add({row, s("Titolo"), s("manca il titolo")});
    plan.cutValues.add({7, s("Note"), s("testo più lungo di 250 caratteri, tagliato")});
    plan.ignoredColumns = {s("\"Voto\""), s("\"Copertina\"")};

    // The fourth argument limits each list to 2 lines; the other 3 skipped rows are counted in one
    // line instead.
    EXPECT_EQ(
        ImportReport(plan, 12, false, 2),
        (QStringList{s("1 scheda aggiunta in archivio (numero 12)."), s("5 righe non importate:"),
                     s("  riga 2: manca il titolo"), s("  riga 3: manca il titolo"),
                     s("  … e altre 3 segnalazioni."), s("1 testo tagliato:"),
                     s("  riga 7, colonna \"Note\": testo più lungo di 250 caratteri, "
                       "tagliato"),
                     s("Colonne ignorate: \"Voto\", \"Copertina\".")}));
    // true gives the wording of a trial, which says the archive was not changed.
    EXPECT_EQ(ImportReport(plan, 12, true).value(0),
              s("1 scheda da aggiungere in archivio (numero 12); l'archivio non è stato "
                "modificato."));
    // Without a limit: 1 summary line, a heading plus 5 skipped rows, a heading plus 1 cut value,
    // and 1 line of ignored columns.
    EXPECT_EQ(ImportReport(plan, 12, false).size(), 1 + 6 + 2 + 1);
}

} // namespace
