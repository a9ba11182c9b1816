// Workbooks as spreadsheet programs save them (.ods, .xlsx, binary .xls)
// imported directly: LibreOffice's own files, made at test time from a CSV
// and kept as small fixtures, give the very records Save writes; hostile
// archives and XML are refused with a message, in bounded time and memory.

#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "card/card.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/workbook_reader.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>
#include <QXmlStreamReader>

#include <gtest/gtest.h>

#include <array>
#include <map>

using namespace scaffaro;

// Lets gtest show QString values as quoted readable text in failure messages.
static void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QString dataFile(const char* name)
{
    // SCAFFARO_TEST_DATA is a string-literal macro, joined at compile time with the fixtures
    // subfolder.
    return QStringLiteral(SCAFFARO_TEST_DATA "/catalogue/workbooks/") + QLatin1String(name);
}

bool writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // True only if the file opens, is truncated and every byte is written; a short write counts as
    // a failure.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The expected record is built through Card and CardToRecord, so it holds exactly the bytes that
// conversion makes from the given field texts.
BookRecord savedRecord(const std::map<int, QString>& texts)
{
    Card card;
    for (const auto& [field, text] : texts)
        card.setText(field, text);
    return CardToRecord(card);
}

QByteArray bytesOf(const BookRecord& record)
{
    // Copies all kRecordSize bytes of the record, so bytes outside the text fields are compared
    // too.
    return QByteArray(record.data(), kRecordSize);
}

QString notesOf(const ImportNotes& notes)
{
    QStringList out;
    for (const ImportNote& n : notes.kept())
        out << QStringLiteral("%1|%2|%3").arg(n.row).arg(n.column, n.reason);
    return out.join(u'\n');
}

// Each planned record, byte for byte, against the record Save writes for
// the expected texts.
void expectCards(const ImportPlan& plan, const std::vector<std::map<int, QString>>& cards,
                 const std::vector<int>& rows)
{
    // The count is asserted first so the loop never indexes past either list; `rows` is read in
    // step with `cards` and must be at least as long.
    ASSERT_EQ(plan.records.size(), cards.size());
    for (size_t i = 0; i < cards.size(); ++i) {
        SCOPED_TRACE(i);
        const BookRecord expected = savedRecord(cards[i]);
        // The field-by-field check names the field that differs; the whole-record comparison after
        // it also catches differences outside the text fields.
        for (int f = 0; f < kTextFieldCount; ++f)
            EXPECT_EQ(plan.records[i].field(f), expected.field(f)) << kFields[f].name;
        EXPECT_EQ(bytesOf(plan.records[i]), bytesOf(expected));
        // recordRows holds the sheet row each planned record was read from.
        EXPECT_EQ(plan.recordRows[i], rows[i]);
    }
}

// ------------------------------------------------------------ zip archives made by hand

quint32 crc32Of(const QByteArray& data)
{
    // The table is built once, on first use; entry i is the CRC of byte i processed bit by bit
    // with the reflected CRC-32 polynomial that zip uses.
    static const std::array<quint32, 256> table = [] {
        std::array<quint32, 256> t{};
        for (quint32 i = 0; i < 256; ++i) {
            quint32 c = i;
            for (int k = 0; k < 8; ++k)
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            t[i] = c;
        }
        return t;
    }();
    // Standard CRC-32: the register starts at all ones, each byte is folded in through the table
    // from the low end, and the result is inverted.
    quint32 crc = 0xFFFFFFFFu;
    for (const char b : data)
        crc = table[(crc ^ uchar(b)) & 0xFF] ^ (crc >> 8);
    return crc ^ 0xFFFFFFFFu;
}

// One member of a zip made by hand: its name, its uncompressed bytes, whether it is deflated, and
// an optional false uncompressed size.
struct Entry {
    QByteArray name;
    QByteArray data;
    bool deflate = true;
    qint64 claimedSize = -1; // the inflated size the archive declares, when it lies
};

void put16(QByteArray& out, quint32 v)
{
    // Zip fields are little-endian, so the low byte is written first.
    out.append(char(v & 0xFF)).append(char((v >> 8) & 0xFF));
}
void put32(QByteArray& out, quint32 v)
{
    put16(out, v & 0xFFFF);
    put16(out, v >> 16);
}

// A zip archive as any zip tool writes it (raw deflate from Qt's zlib stream).
QByteArray zipOf(const std::vector<Entry>& entries)
{
    QByteArray out, directory;
    for (const Entry& e : entries) {
        QByteArray stored = e.data;
        if (e.deflate) {
            // qCompress output is a 4-byte length, a 2-byte zlib header, the raw deflate stream
            // and a 4-byte Adler-32, so a 30-byte result leaves 20 bytes of raw deflate.
            const QByteArray z = qCompress(e.data, 1);
            stored = z.mid(4 + 2, z.size() - 4 - 2 - 4); // no length, zlib header or Adler-32
        }
        // The CRC is always taken over the real data, whatever size is claimed.
        const quint32 crc = crc32Of(e.data);
        // Only the uncompressed size can lie; the stored size stays true, so a reader can still
        // find where the entry ends. xlsxOf(bombSheet, 1000) declares 1000 bytes for about 64 MB.
        const quint32 size = quint32(e.claimedSize >= 0 ? e.claimedSize : e.data.size());
        // The offset of this local header is taken before it is appended, because the central
        // directory entry points back to it.
        const quint32 offset = quint32(out.size());
        // One lambda writes both headers, since the central directory entry repeats the local
        // header's fields, adding a field before them and several after.
        const auto header = [&](QByteArray& to, bool central) {
            put32(to, central ? 0x02014b50 : 0x04034b50);
            // The "version made by" field exists only in the central directory.
            if (central)
                put16(to, 20);
            put16(to, 20);
            // General-purpose flags of 0 mean no data descriptor, so the CRC and sizes must be
            // right here in the header.
            put16(to, 0);
            // Compression method 8 is deflate and 0 is stored.
            put16(to, e.deflate ? 8 : 0);
            // Modification time, then modification date.
            put16(to, 0);
            put16(to, 0x21);
            put32(to, crc);
            put32(to, quint32(stored.size()));
            put32(to, size);
            put16(to, quint32(e.name.size()));
            // Extra-field length 0: no extra field follows the name.
            put16(to, 0);
            if (central) {
                // File comment length, starting disk number, internal attributes, external
                // attributes, then the offset of the local header.
                put16(to, 0);
                put16(to, 0);
                put16(to, 0);
                put32(to, 0);
                put32(to, offset);
            }
            to.append(e.name);
        };
        header(out, false);
        out.append(stored);
        header(directory, true);
    }
    // The central directory begins right after the last entry's data.
    const quint32 at = quint32(out.size());
    out.append(directory);
    // End-of-central-directory record: disk numbers 0, entry counts on this disk and in all,
    // directory size and offset, and no comment.
    put32(out, 0x06054b50);
    put16(out, 0);
    put16(out, 0);
    put16(out, quint32(entries.size()));
    put16(out, quint32(entries.size()));
    put32(out, quint32(directory.size()));
    put32(out, at);
    put16(out, 0);
    return out;
}

// kOdsHead opens content.xml down to an open table named Foglio1 and kOdsTail closes it again;
// rows from odsRow go in between.
const QByteArray kOdsHead =
    "<?xml version=\"1.0\"?><office:document-content "
    "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
    "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
    "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\"><office:body>"
    "<office:spreadsheet><table:table table:name=\"Foglio1\">";
const QByteArray kOdsTail =
    "</table:table></office:spreadsheet></office:body></office:document-content>";

QByteArray odsRow(std::initializer_list<const char*> cells, int repeated = 1)
{
    // With repeated > 1 a single XML row stands for that many sheet rows. Cell texts are pasted in
    // unescaped, so a caller can pass XML such as an entity reference.
    QByteArray row = repeated > 1 ? "<table:table-row table:number-rows-repeated=\"" +
                                        QByteArray::number(repeated) + "\">"
                                  : QByteArray("<table:table-row>");
    for (const char* c : cells)
        row += QByteArray("<table:table-cell office:value-type=\"string\"><text:p>") + c +
               "</text:p></table:table-cell>";
    return row + "</table:table-row>";
}

QByteArray odsOf(const QByteArray& content, const std::vector<Entry>& more = {})
{
    // The mimetype entry comes first and is stored uncompressed, as OpenDocument packages have it;
    // any extra entries follow content.xml.
    std::vector<Entry> entries = {
        {"mimetype", "application/vnd.oasis.opendocument.spreadsheet", false},
        {"content.xml", content}};
    entries.insert(entries.end(), more.begin(), more.end());
    return zipOf(entries);
}

QByteArray xlsxOf(const QByteArray& sheet, qint64 claimedSheetSize = -1)
{
    // A minimal .xlsx: the workbook lists one sheet, its relationship points at
    // worksheets/sheet1.xml, and only the sheet entry can carry a false size. There is no
    // shared-strings part, so the sheets here use inline strings.
    return zipOf(
        {{"xl/workbook.xml",
          "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\">"
          "<sheets><sheet name=\"Foglio1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
         {"xl/_rels/workbook.xml.rels",
          "<Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
          "<Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/"
          "2006/relationships/worksheet\" Target=\"worksheets/sheet1.xml\"/></Relationships>"},
         {"xl/worksheets/sheet1.xml", sheet, true, claimedSheetSize}});
}

// A header and one book: content that imports when it is packaged properly.
const QByteArray kHeaderAndOneBook =
    odsRow({"Titolo", "Autore"}) + odsRow({"Il barone rampante", "Italo Calvino"});

struct Outcome {
    // The status starts as Failed, so a workbook that setData refuses comes back as Failed with
    // the reader's message.
    ImportStatus status = ImportStatus::Failed;
    ImportPlan plan;
    QString error;
};

Outcome importBytes(const QByteArray& bytes)
{
    Outcome o;
    CatalogueReader reader;
    // The bytes are read from memory, so no file is written for these cases.
    if (!reader.setData(bytes)) {
        o.error = reader.errorString();
        return o;
    }
    o.status = PrepareImport(reader, o.plan, o.error);
    return o;
}

// ------------------------------------------------------------ LibreOffice

// Runs LibreOffice headless with a profile of its own in `dir`; its log.
bool convertWithLibreOffice(const QTemporaryDir& dir, const QString& file, const QString& to,
                            const QString& infilter, QString& log)
{
    // Callers check first that soffice is installed.
    const QString soffice = QStandardPaths::findExecutable(QStringLiteral("soffice"));
    QProcess office;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("HOME"), dir.filePath(QStringLiteral("home")));
    office.setProcessEnvironment(environment);
    office.setProcessChannelMode(QProcess::MergedChannels);
    QStringList arguments = {
        QStringLiteral("-env:UserInstallation=") +
            QUrl::fromLocalFile(dir.filePath(QStringLiteral("profile"))).toString(),
        QStringLiteral("--headless"), QStringLiteral("--norestore")};
    // With no input filter LibreOffice detects the format itself.
    if (!infilter.isEmpty())
        arguments << QStringLiteral("--infilter=") + infilter;
    arguments << QStringLiteral("--convert-to") << to << QStringLiteral("--outdir")
              << dir.filePath(QStringLiteral("out")) << file;
    office.start(soffice, arguments);
    // If it fails to start or runs past five minutes, the process is killed and waited for, so it
    // does not outlive the test's temporary folder.
    if (!office.waitForStarted() || !office.waitForFinished(300000)) {
        office.kill();
        office.waitForFinished();
        log = QStringLiteral("LibreOffice did not finish");
        return false;
    }
    log = QString::fromLocal8Bit(office.readAll());
    // A zero exit code is the only sign of success; callers still open the output file themselves.
    return office.exitCode() == 0;
}

} // namespace

// The committed fixtures: a flat OpenDocument file written by hand, and what
// LibreOffice made of it. The second sheet is the one named like the
// export; numbers keep the text their format shows, a cell merged over two
// rows fills both, paragraphs become line breaks, padding rows cost nothing.
TEST(WorkbookImportTest, LibreOfficeFilesOfEachKind)
{
    const std::map<int, QString> rosa = {{Titolo, s("Il nome della rosa")},
                                         {Autore, s("Umberto Eco")},
                                         {Dewey, s("005")},
                                         {Prezzo, s("12,50")},
                                         {Anno, s("1980")},
                                         {Note, s("Prima riga\nseconda  riga")},
                                         {Etichetta, s("A-001")}};
    const std::map<int, QString> pendolo = {{Titolo, s("Il pendolo di Foucault")},
                                            {Autore, s("Umberto Eco")},
                                            {Dewey, s("853")},
                                            {Anno, s("01/10/1988")},
                                            {Etichetta, s("Città & «virgolette»")}};
    const std::map<int, QString> ultimo = {
        {Titolo, s("Dopo due righe vuote")}, {Autore, s("Autrice Ignota")}, {Etichetta, s("Z")}};
    // LibreOffice wrote the .ods in its own locale's way: a point.
    std::map<int, QString> rosaOds = rosa;
    // The .ods keeps 12.50 as LibreOffice wrote it, while the .xlsx gives the text as 12,50.
    rosaOds[Prezzo] = s("12.50");
    // A binary workbook keeps no number format FreeXL gives, nor merges:
    // numbers come as General, the merged author only on its first row.
    std::map<int, QString> rosaBiff = rosa;
    // General format shows 005 as 5 and 12,50 as 12,5.
    rosaBiff[Dewey] = s("5");
    rosaBiff[Prezzo] = s("12,5");

    struct Case {
        const char* file;
        const char* format;
        std::vector<std::map<int, QString>> cards;
        std::vector<int> rows;
        const char* skipped;
    } const cases[] = {
        {"misto.ods",
         "foglio di calcolo OpenDocument (.ods), foglio \"Catalogo Libri\"",
         {rosaOds, pendolo, ultimo},
         {2, 3, 6},
         ""},
        {"misto.xlsx",
         "cartella di lavoro di Excel (.xlsx), foglio \"Catalogo Libri\"",
         {rosa, pendolo, ultimo},
         {2, 3, 6},
         ""},
        {"misto.xls",
         "cartella di lavoro di Excel 97-2003 (.xls), foglio \"Catalogo Libri\"",
         {rosaBiff, ultimo},
         {2, 6},
         "3|Autore|manca l'autore"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        ImportPlan plan;
        QString error;
        QElapsedTimer timer;
        timer.start();
        // This overload reads from a path, so the format is recognised from the file itself.
        ASSERT_EQ(PrepareImport(dataFile(c.file), plan, error), ImportStatus::Done)
            << error.toStdString();
        EXPECT_EQ(plan.format, s(c.format));
        expectCards(plan, c.cards, c.rows);
        // In the .xls the merged author is only on row 2, so row 3 lacks an author and is skipped
        // with a note instead of becoming a card.
        EXPECT_EQ(notesOf(plan.skippedRows), s(c.skipped));
    }
}

// A CSV with every kind of text, turned by LibreOffice into each format
// (all columns as text, as a careful user would) gives the cards the CSV
// itself gives, byte for byte.
TEST(WorkbookImportTest, LibreOfficeConversionsGiveTheCsvCards)
{
    if (QStandardPaths::findExecutable(QStringLiteral("soffice")).isEmpty())
        GTEST_SKIP() << "LibreOffice (soffice) is not installed, so no workbook can be made from "
                        "the CSV; scripts/install-deps installs libreoffice-calc";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // Eight columns: row 4 is all empty and yields no card; the other rows hold leading zeros, a
    // quoted comma, a quoted line break, a formula-like text, a percentage and non-ASCII letters.
    const QByteArray csv =
        s("Titolo libro,Autore,Codice Dewey,Codice ISBN,Anno pubblicazione,Prezzo,Note,"
          "Casa editrice\n"
          "Il nome della rosa,Umberto Eco,005,0306406152,1980,\"12,50\",\"Prima riga\nseconda "
          "riga\",Bompiani\n"
          "\"Cose & <cose>\",Autore Ignoto,853.914,9788804668237,0001,3%,=1+1,\"Città, "
          "Ärger € œ\"\n"
          ",,,,,,,\n"
          "Ultimo,Qualcuno,,,,,\"\"\"virgolette\"\"\",\n")
            .toUtf8();
    const QString source = dir.filePath(QStringLiteral("catalogo.csv"));
    ASSERT_TRUE(writeFile(source, csv));
    ImportPlan expected;
    QString error;
    ASSERT_EQ(PrepareImport(source, expected, error), ImportStatus::Done) << error.toStdString();
    ASSERT_EQ(expected.records.size(), 3u);
    // The quoted line break in the CSV survives as a newline in Note.
    EXPECT_EQ(expected.records[0].field(Note), s("Prima riga\nseconda riga"));

    // Comma, double quotes, UTF-8, every column text.
    QString columns;
    // Builds "1/2/2/2/3/2/.../8/2": c = 1 adds "1/2" and c = 2 adds "/2/2", so each of the eight
    // columns gets format 2, text, and 005 or 0001 keep their zeros.
    for (int c = 1; c <= 8; ++c)
        columns += QStringLiteral("%1%2/2").arg(c == 1 ? "" : "/").arg(c);
    const QString infilter = QStringLiteral("CSV:44,34,76,1,") + columns;
    for (const char* format : {"ods", "xlsx", "xls"}) {
        SCOPED_TRACE(format);
        QString log;
        ASSERT_TRUE(convertWithLibreOffice(dir, source, QString::fromLatin1(format), infilter, log))
            << log.toStdString();
        ImportPlan plan;
        const QString converted =
            dir.filePath(QStringLiteral("out/catalogo.") + QString::fromLatin1(format));
        ASSERT_EQ(PrepareImport(converted, plan, error), ImportStatus::Done) << error.toStdString();
        ASSERT_EQ(plan.records.size(), expected.records.size());
        for (size_t i = 0; i < plan.records.size(); ++i) {
            for (int f = 0; f < kTextFieldCount; ++f)
                EXPECT_EQ(plan.records[i].field(f), expected.records[i].field(f))
                    << i << ' ' << kFields[f].name;
            EXPECT_EQ(bytesOf(plan.records[i]), bytesOf(expected.records[i])) << i;
            // Each conversion must give the CSV's records from the same sheet rows.
            EXPECT_EQ(plan.recordRows[i], expected.recordRows[i]);
        }
    }
}

TEST(WorkbookImportTest, NumberFormatsShowTheSheetsText)
{
    // Each case pairs a number and a spreadsheet format with the text the sheet would show:
    // Italian decimal comma, point for thousands and Italian month names, a second section for
    // negatives, quoted literals kept and a [Red] colour dropped. As shown, 32417 is 01/10/1988
    // and its .75 fraction is 18:00.
    const struct {
        double value;
        const char* format;
        const char* shown;
    } cases[] = {
        {5, "000", "005"},
        {123, "0000000000", "0000000123"},
        {5, "", "5"},
        {5, "General", "5"},
        {9788804668237.0, "", "9788804668237"},
        {9788804668237.0, "0", "9788804668237"},
        {12.5, "", "12,5"},
        {12.5, "0.00", "12,50"},
        {1234567.891, "#,##0.00", "1.234.567,89"},
        {0.035, "0.0%", "3,5%"},
        {-4, "0;(0)", "(4)"},
        {-4, "0", "-4"},
        {12345, "0.00E+00", "1,23E+04"},
        {32417, "dd/mm/yyyy", "01/10/1988"},
        {32417, "d mmmm yyyy", "1 ottobre 1988"},
        {32417.75, "dd/mm/yy hh:mm", "01/10/88 18:00"},
        {42, "\"n. \"0", "n. 42"},
        {7, "[Red]00", "07"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatSheetNumber(c.value, s(c.format)), s(c.shown))
            << c.format << ' ' << c.value;
}

// What a workbook's own structure may hold, read as the user means it.
TEST(WorkbookImportTest, SheetStructures)
{
    struct Case {
        const char* name;
        QByteArray bytes;
        std::vector<std::map<int, QString>> cards;
        std::vector<int> rows;
    };
    const std::map<int, QString> barone = {{Titolo, s("Il barone rampante")},
                                           {Autore, s("Italo Calvino")}};
    const std::vector<Case> cases = {
        {"ods: a row repeated three times gives three cards, then 10^9 empty rows nothing",
         odsOf(kOdsHead + odsRow({"Titolo", "Autore"}) +
               odsRow({"Il barone rampante", "Italo Calvino"}, 3) +
               "<table:table-row table:number-rows-repeated=\"1000000000\"><table:table-cell "
               "table:number-columns-repeated=\"1000000000\"/></table:table-row>" +
               kOdsTail),
         {barone, barone, barone},
         {2, 3, 4}},
        {"ods: spaces, tabs, line breaks and spans inside a paragraph; a comment left out",
         odsOf(kOdsHead + odsRow({"Titolo", "Autore", "Note"}) +
               "<table:table-row><table:table-cell><text:p>Il <text:span>barone</text:span> "
               "rampante</text:p></table:table-cell><table:table-cell><office:annotation>"
               "<text:p>commento</text:p></office:annotation><text:p>Italo "
               "Calvino</text:p></table:table-cell><table:table-cell><text:p>a<text:s "
               "text:c=\"3\"/>b<text:tab/>c<text:line-break/>d</text:p></table:table-cell>"
               "</table:table-row>" +
               kOdsTail),
         {{{Titolo, s("Il barone rampante")},
           {Autore, s("Italo Calvino")},
           {Note, s("a   b c\nd")}}},
         {2}},
        {"xlsx: inline strings, gaps between cells, rows numbered by the sheet",
         xlsxOf("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
                "<sheetData><row r=\"3\"><c r=\"A3\" t=\"inlineStr\"><is><t>Titolo</t></is></c>"
                "<c r=\"C3\" t=\"inlineStr\"><is><t>Autore</t></is></c></row>"
                "<row r=\"7\"><c r=\"A7\" t=\"inlineStr\"><is><r><t>Il barone </t></r><r><t>"
                "rampante</t></r></is></c><c r=\"C7\" t=\"str\"><f>X</f><v>Italo Calvino</v></c>"
                "</row></sheetData></worksheet>"),
         {barone},
         {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        // Read from memory through the same reader as the hostile cases below.
        const Outcome o = importBytes(c.bytes);
        ASSERT_EQ(o.status, ImportStatus::Done) << o.error.toStdString();
        expectCards(o.plan, c.cards, c.rows);
    }
}

// Archives and XML made to hurt: each refused with a sentence for the user,
// quickly, and nothing of them written anywhere.
TEST(WorkbookImportTest, HostileWorkbooksAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A valid .ods whose truncated copy is one of the cases below.
    const QByteArray ods = odsOf(kOdsHead + kHeaderAndOneBook + kOdsTail);
    // 64 MB of blanks inside the sheet: a thousand times its compressed size.
    const QByteArray blanks(64 << 20, ' ');
    const QByteArray bombSheet =
        "<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">" + blanks +
        "</worksheet>";
    // A file whose text must never reach an error message; the external entity points to it by
    // file URL.
    QFile secret(dir.filePath(QStringLiteral("segreto.txt")));
    ASSERT_TRUE(secret.open(QIODevice::WriteOnly));
    secret.write("PAROLA-SEGRETA");
    secret.close();
    const QByteArray external = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY x SYSTEM \"" +
                                QUrl::fromLocalFile(secret.fileName()).toEncoded() + "\">]>";
    // l0 is "ha" and each level refers eight times to the one below, so expanding l29 would take
    // 2·8^29 characters.
    QByteArray laughs = "<?xml version=\"1.0\"?><!DOCTYPE d [<!ENTITY l0 \"ha\">";
    for (int i = 1; i < 30; ++i)
        laughs += QStringLiteral("<!ENTITY l%1 \"&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;&l%2;\">")
                      .arg(i)
                      .arg(i - 1)
                      .toLatin1();
    laughs += "]>";
    // kOdsHead begins with the 21-character declaration <?xml version="1.0"?>; dropping it leaves
    // room for the prologue's own declaration and DOCTYPE.
    const QByteArray odsBody = QByteArray(kOdsHead).mid(21); // without its XML declaration

    struct Case {
        const char* name;
        QByteArray bytes;
        const char* said;
    };
    // The `said` fragments are parts of the reader's messages and are matched as substrings.
    const std::vector<Case> cases = {
        {"zip bomb, size declared", xlsxOf(bombSheet), "più di 100 volte"},
        {"zip bomb, size hidden", xlsxOf(bombSheet, 1000), "più di 100 volte"},
        {"zip bomb, size claimed past the bound", xlsxOf("<worksheet/>", 0xFFFFFFF0LL),
         "supererebbe"},
        {"truncated zip", ods.left(ods.size() * 2 / 3), "incompleto o rovinato"},
        {"a zip of something else", zipOf({{"word/document.xml", "<w/>"}}),
         "non un foglio di calcolo"},
        {"external entity",
         odsOf(external + odsBody +
               "<table:table-row><table:table-cell><text:p>&x;</text:p></table:table-cell></"
               "table:table-row>" +
               kOdsTail),
         "DTD"},
        {"billion laughs", odsOf(laughs + odsBody + odsRow({"&l29;"}) + kOdsTail), "DTD"},
        {"a row with text repeated 10^9 times",
         odsOf(kOdsHead + odsRow({"Titolo", "Autore"}) +
               odsRow({"Il barone rampante", "Italo Calvino"}, 1000000000) + kOdsTail),
         "oltre la riga"},
        {"XML cut short", odsOf(kOdsHead + odsRow({"Titolo", "Autore"})), "XML non è valido"},
        {"OLE2 file that is no workbook",
         QByteArray("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8) + QByteArray(4096, '\0'),
         "non si può leggere"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QElapsedTimer timer;
        timer.start();
        const Outcome o = importBytes(c.bytes);
        // Any status but Done counts as a refusal.
        EXPECT_NE(o.status, ImportStatus::Done);
        EXPECT_TRUE(o.error.contains(s(c.said))) << o.error.toStdString();
        EXPECT_FALSE(o.error.contains(u"PAROLA-SEGRETA"));
        // Each refusal must come within 20 seconds.
        EXPECT_LT(timer.elapsed(), 20000) << "bounded time";
    }

    // Qt's own reader, past the refusal: it never reads an external entity.
    QXmlStreamReader xml(external + "<d>&x;</d>");
    QString text;
    // Gathers every character run until the reader ends, whether at the document's end or at an
    // error.
    while (!xml.atEnd())
        if (xml.readNext() == QXmlStreamReader::Characters)
            text += xml.text();
    EXPECT_FALSE(text.contains(u"PAROLA-SEGRETA"));

    // An entry named to climb out of a folder is only read from memory: the
    // workbook imports, and nothing appears beside or above the file.
    const QString sub = dir.filePath(QStringLiteral("a/b"));
    ASSERT_TRUE(QDir().mkpath(sub));
    const QString path = sub + QStringLiteral("/salita.ods");
    // Extra entries named with ../ reach neither disk nor the workbook: "../content.xml" must not
    // replace the real content.xml, so one book still imports.
    ASSERT_TRUE(writeFile(path, odsOf(kOdsHead + kHeaderAndOneBook + kOdsTail,
                                      {{"../../evaso.txt", "fuori"}, {"../content.xml", "<x/>"}})));
    ImportPlan plan;
    QString error;
    ASSERT_EQ(PrepareImport(path, plan, error), ImportStatus::Done) << error.toStdString();
    EXPECT_EQ(plan.records.size(), 1u);
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("evaso.txt"))));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("a/evaso.txt"))));
    // The folder must hold the workbook and nothing else.
    EXPECT_EQ(QDir(sub).entryList(QDir::NoDotAndDotDot | QDir::AllEntries),
              QStringList{QStringLiteral("salita.ods")});
}

// Annulla while a workbook is being read, at its first word or in the
// middle: the import stops as cancelled, at once, whatever thread was
// reading ahead or inflating.
TEST(WorkbookImportTest, ACancelStopsTheReadingAtOnce)
{
    QByteArray odsRows, xlsxRows;
    // 30000 books make the workbooks large enough that the import is still under way when it is
    // cancelled.
    for (int r = 0; r < 30000; ++r) {
        const QByteArray title = "Titolo numero " + QByteArray::number(r);
        odsRows += odsRow({title.constData(), "Autore"});
        xlsxRows += "<row><c t=\"inlineStr\"><is><t>" + title +
                    "</t></is></c><c t=\"inlineStr\"><is><t>Autore</t></is></c></row>";
    }
    const QByteArray ods = odsOf(kOdsHead + odsRow({"Titolo", "Autore"}) + odsRows + kOdsTail);
    const QByteArray xlsx =
        xlsxOf("<worksheet xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\">"
               "<sheetData><row><c t=\"inlineStr\"><is><t>Titolo</t></is></c><c "
               "t=\"inlineStr\"><is><t>Autore</t></is></c></row>" +
               xlsxRows + "</sheetData></worksheet>");
    QFile biff(dataFile("misto.xls"));
    ASSERT_TRUE(biff.open(QIODevice::ReadOnly));
    const std::pair<const char*, QByteArray> workbooks[] = {
        {"ods", ods}, {"xlsx", xlsx}, {"xls", biff.readAll()}};
    for (const auto& [kind, bytes] : workbooks) {
        // cancelAt 1 refuses on the first progress call, cancelAt 2 on the second after allowing
        // the first.
        for (const int cancelAt : {1, 2}) {
            SCOPED_TRACE(testing::Message() << kind << ", cancelled at word " << cancelAt);
            CatalogueReader reader;
            ASSERT_TRUE(reader.setData(bytes)) << reader.errorString().toStdString();
            int words = 0;
            ImportPlan plan;
            QString error;
            QElapsedTimer timer;
            timer.start();
            // The callback returns whether to go on; ++words < cancelAt turns false on call number
            // cancelAt.
            EXPECT_EQ(
                PrepareImport(reader, plan, error,
                              [&](ImportPhase, qint64, qint64) { return ++words < cancelAt; }),
                ImportStatus::Cancelled)
                << error.toStdString();
            // Exactly cancelAt calls: after the refusal the import calls back no more.
            EXPECT_EQ(words, cancelAt);
            // Cancelling must end the import within 10 seconds.
            EXPECT_LT(timer.elapsed(), 10000);
        }
    }
}
