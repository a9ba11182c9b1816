// Spreadsheets made by someone else, as an attacker or a careless program
// would make them: control characters, declarations that lie, lines of a
// gigabyte, quotes that never close, character references of every kind. The
// import reads them in bounded memory and time, and only clean text reaches
// a card.
#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "catalogue/catalogue_writer.h"
#include "support/picture_fixtures.h"

#include <QFile>
#include <QIODevice>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <optional>

using namespace scaffaro;

namespace {

QString s(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

QByteArray utf16(const QString& text, bool little)
{
    QByteArray bytes = little ? QByteArray("\xFF\xFE") : QByteArray("\xFE\xFF");
    for (const QChar c : text) {
        const char lo = char(c.unicode() & 0xFF);
        const char hi = char(c.unicode() >> 8);
        bytes.append(little ? lo : hi);
        bytes.append(little ? hi : lo);
    }
    return bytes;
}

QByteArray cp1252(const char* utf8)
{
    return EncodeCp1252(QString::fromUtf8(utf8));
}

// A file that is made as it is read, as long as it is said to be, counting
// what was asked of it: a gigabyte costs nothing until it is read.
class GeneratedFile : public QIODevice {
public:
    // `head` first, then `body` over and over up to `size` bytes.
    GeneratedFile(QByteArray head, QByteArray body, qint64 size)
        : m_head(std::move(head)), m_body(std::move(body)), m_size(size)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_size; }
    qint64 served() const { return m_served; }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        qint64 n = 0;
        while (n < max && m_served < m_size) {
            const bool head = m_served < m_head.size();
            const QByteArray& from = head ? m_head : m_body;
            const qint64 at = head ? m_served : (m_served - m_head.size()) % m_body.size();
            const qint64 take = std::min({max - n, m_size - m_served, from.size() - at});
            std::memcpy(data + n, from.constData() + at, size_t(take));
            n += take;
            m_served += take;
        }
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_head;
    QByteArray m_body;
    qint64 m_size;
    qint64 m_served = 0;
};

// The same bytes handed out a few at a time, so that every row, cell,
// quote, line break and reference is cut somewhere between two reads: 1 to
// 7 bytes a read, or at most `piece` when one is given.
class TrickledFile : public QIODevice {
public:
    explicit TrickledFile(QByteArray bytes, int* reads, qint64 piece = 0)
        : m_bytes(std::move(bytes)), m_reads(reads), m_piece(piece)
    {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    qint64 size() const override { return m_bytes.size(); }

protected:
    qint64 readData(char* data, qint64 max) override
    {
        const qint64 n =
            std::min<qint64>({max, m_piece > 0 ? m_piece : 1 + m_at % 7, m_bytes.size() - m_at});
        if (m_reads)
            ++*m_reads;
        std::memcpy(data, m_bytes.constData() + m_at, size_t(n));
        m_at += n;
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_bytes;
    int* m_reads;
    qint64 m_piece;
    qint64 m_at = 0;
};

struct Prepared {
    ImportStatus status = ImportStatus::Failed;
    ImportPlan plan;
    QString error;
    QStringList questions;
};

// Reads the bytes as the import does; `goOn` answers any question.
Prepared prepare(const QByteArray& bytes, std::optional<bool> goOn = std::nullopt)
{
    Prepared p;
    CatalogueReader reader;
    if (!reader.setData(bytes)) {
        p.error = reader.errorString();
        return p;
    }
    ImportQuestion ask;
    if (goOn)
        ask = [&](const QString& question) {
            p.questions << question;
            return *goOn;
        };
    p.status = PrepareImport(reader, p.plan, p.error, {}, ask);
    return p;
}

QString notesOf(const ImportNotes& notes)
{
    QStringList out;
    for (const ImportNote& n : notes.kept())
        out << QStringLiteral("%1|%2|%3").arg(n.row).arg(n.column, n.reason);
    return out.join(u'\n');
}

QStringList titles(const ImportPlan& plan)
{
    QStringList out;
    for (size_t i = 0; i < plan.records.size(); ++i)
        out << TrimText(plan.records[i].field(Titolo));
    return out;
}

// No byte of a stored text is a control code, but for Note's line breaks.
bool cleanRecord(const BookRecord& record)
{
    for (int f = 0; f < kTextFieldCount; ++f) {
        const QString text = record.field(f);
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            const bool lineBreak = f == Note && (u == u'\n' || u == u'\r');
            if ((u < 0x20 && !lineBreak) || (u >= 0x7F && u <= 0x9F))
                return false;
        }
    }
    return true;
}

// A UTF-16 title with a NUL in it once reached the archive and then the
// export, which the import refused as not text: the program refused its own
// export. A NUL is refused in every encoding; any other control character
// becomes a blank (Note keeps its line breaks), and is reported.
TEST(HostileSheet, ControlCharactersNeverReachACard)
{
    const QString text = s("Titolo;Autore;Note\r\n"
                           "Il\tnome\x01"
                           "della rosa\x1B;Umberto\x7F"
                           "Eco\u0085;\"prima\x07riga\r\nseconda riga\"\r\n");
    const QString nul = s("Titolo;Autore\r\nIl nome") + QChar(u'\0') + s("della rosa;Eco\r\n");
    const struct {
        const char* name;
        QByteArray bytes;
        QByteArray withNul;
    } cases[] = {
        {"Utf8", text.toUtf8(), nul.toUtf8()},
        {"Utf16LittleEndian", utf16(text, true), utf16(nul, true)},
        {"Utf16BigEndian", utf16(text, false), utf16(nul, false)},
        // Windows-1252 has no U+0085 (its 0x85 is "…"), but leaves 0x81 undefined.
        {"Cp1252", EncodeCp1252(QString(text).replace(QChar(0x85), QChar(0x81))),
         EncodeCp1252(nul)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Prepared p = prepare(c.bytes);
        ASSERT_EQ(p.status, ImportStatus::Done) << p.error.toStdString();
        ASSERT_EQ(p.plan.records.size(), 1u);
        const BookRecord record = p.plan.records[0];
        EXPECT_EQ(TrimText(record.field(Titolo)), s("Il nome della rosa"));
        EXPECT_EQ(TrimText(record.field(Autore)), s("Umberto Eco"));
        EXPECT_EQ(TrimText(record.field(Note)), s("prima riga\r\nseconda riga"));
        EXPECT_TRUE(cleanRecord(record));
        EXPECT_EQ(notesOf(p.plan.changedValues),
                  s("2|Titolo|caratteri di controllo sostituiti da spazi\n"
                    "2|Autore|caratteri di controllo sostituiti da spazi\n"
                    "2|Note|caratteri di controllo sostituiti da spazi"));

        const Prepared refused = prepare(c.withNul);
        EXPECT_EQ(refused.status, ImportStatus::Failed);
        EXPECT_EQ(refused.error, s("Il file non contiene testo leggibile: non è un foglio di "
                                   "calcolo che il programma sa "
                                   "importare (CSV, ODS, XLSX, XLS)."));
        EXPECT_TRUE(refused.plan.records.empty());
    }
}

// What came in goes out in the export and comes in again.
TEST(HostileSheet, TheExportOfAnImportedFileImportsAgain)
{
    QTemporaryDir dir;
    const QString archivePath = dir.filePath(kArchiveFileName);
    const QByteArray sheet = utf16(s("Titolo;Autore;Note\r\n"
                                     "Uno\x01\x02\x03;Autore\x1F uno;\"a\r\nb\x0B\"\r\n"
                                     "Due\u0090;Autore due;\x1B\r\n"),
                                   true);
    Prepared first = prepare(sheet);
    ASSERT_EQ(first.status, ImportStatus::Done) << first.error.toStdString();
    ASSERT_EQ(AppendImportedCards(archivePath, first.plan).status, ImportStatus::Done);

    ArchiveGrid grid;
    FillArchiveGrid(grid, archivePath);
    const QString xls = dir.filePath(kCatalogueFileName);
    ASSERT_TRUE(WriteCatalogueFile(grid, xls));
    ImportPlan again;
    QString error;
    ASSERT_EQ(PrepareImport(xls, again, error), ImportStatus::Done) << error.toStdString();
    ASSERT_EQ(again.records.size(), 2u);
    for (size_t i = 0; i < 2; ++i)
        EXPECT_TRUE(again.records[i] == first.plan.records[i]) << "card " << i;
    EXPECT_TRUE(again.changedValues.isEmpty()) << notesOf(again.changedValues).toStdString();
}

// A byte-order mark, or text that is valid UTF-8, says more than a
// declaration written by whoever made the file: "Perché è così" comes out
// as such whatever the file declares.
TEST(HostileSheet, ByteOrderMarkOrValidUtf8WinsOverADeclaration)
{
    const auto html = [](const char* meta) {
        return s("<html><head>") + s(meta) +
               s("</head><body><table><tr><td>Titolo</td><td>Autore</td></tr>"
                 "<tr><td>Perché è così</td><td>Anonimo</td></tr></table></body></html>");
    };
    const char* const cp1252Meta = "<meta charset=windows-1252>";
    const char* const httpEquiv =
        "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=windows-1252\">";
    const struct {
        const char* name;
        QByteArray bytes;
        const char* encoding;
    } cases[] = {
        {"Utf16LittleEndianSaysCp1252", utf16(html(cp1252Meta), true), "UTF-16"},
        {"Utf16BigEndianSaysCp1252", utf16(html(httpEquiv), false), "UTF-16"},
        {"Utf8SaysCp1252", html(httpEquiv).toUtf8(), "UTF-8"},
        {"Utf8WithBomSaysCp1252", "\xEF\xBB\xBF" + html("<meta charset=\"windows-1252\">").toUtf8(),
         "UTF-8"},
        {"Cp1252SaysUtf8", EncodeCp1252(html("<meta charset=utf-8>")), "Windows-1252"},
        {"Cp1252SaysCp1252", EncodeCp1252(html(cp1252Meta)), "Windows-1252"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Prepared p = prepare(c.bytes);
        ASSERT_EQ(p.status, ImportStatus::Done) << p.error.toStdString();
        EXPECT_EQ(titles(p.plan), QStringList{s("Perché è così")});
        EXPECT_EQ(p.plan.format, s("tabella HTML (come Catalogo_Libri.xls), ") + s(c.encoding));
    }

    // Each cell on its own: a CSV put together from two sources.
    const Prepared mixed =
        prepare("Titolo;Autore\n" + s("Città;Caffè\n").toUtf8() + cp1252("Perché;Così\n"));
    EXPECT_EQ(titles(mixed.plan), (QStringList{s("Città"), s("Perché")}));
    EXPECT_EQ(mixed.plan.format, s("CSV, separatore ';', UTF-8 e Windows-1252"));
}

// Whatever the file's size, the reader holds at most a row (or a cell) of
// bounded length: the file is refused as soon as one is longer, having read
// little more than the bound.
TEST(HostileSheet, OverlongRowsCellsAndBinariesAreRefusedAtOnce)
{
    constexpr qint64 kGigabyte = qint64(1) << 30;
    const QString cellTooLong = s("Una cella della riga 2 del file è più lunga di 256 KB: il file "
                                  "non si può importare.");
    const struct {
        const char* name;
        QByteArray head;
        QByteArray body;
        qint64 size;
        bool opens; // the refusal comes with the first row, or when the reader opens
        QString error;
    } cases[] = {
        {"LineOfAGigabyte", "Titolo;Autore\n", "x", kGigabyte, true, cellTooLong},
        {"RowOfAGigabyteOfShortCells", "Titolo;Autore\n", "abc;", kGigabyte, true,
         s("La riga 2 del file è più lunga di 8 MB: il file non si può importare.")},
        {"HeaderOf256MB", "Titolo;", "Colonna;", qint64(256) << 20, false,
         s("La riga 1 del file è più lunga di 8 MB: il file non si può importare.")},
        {"BinaryOf3GB",
         "\x7F"
         "ELF\x02\x01\x01",
         QByteArray("\0\x01\x02\x03", 4), 3 * kGigabyte, false,
         s("Il file non contiene testo leggibile: non è un foglio di calcolo che il programma sa "
           "importare (CSV, ODS, XLSX, XLS).")},
        // Past the first piece, which the reader reads as it opens.
        {"NulAfterAGoodStart",
         "Titolo;Autore;Altro\n" + ("A;B;" + QByteArray(200 << 10, 'x') + '\n').repeated(6),
         QByteArray(1, '\0'), kGigabyte, true,
         s("Il file non contiene testo leggibile: non è un foglio di calcolo che il programma sa "
           "importare (CSV, ODS, XLSX, XLS).")},
        {"HtmlCellOfAGigabyte", "<table><tr><td>Titolo</td><td>Autore</td></tr><tr><td>", "x",
         kGigabyte, true, cellTooLong},
        {"HtmlCommentOfAGigabyte", "<html><!--", "x", kGigabyte, true,
         s("Il file contiene una riga o un elemento HTML più lungo di 8 MB: il file non si può "
           "importare.")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = std::make_unique<GeneratedFile>(c.head, c.body, c.size);
        const GeneratedFile* read = file.get();
        CatalogueReader reader;
        const bool opened = reader.open(std::move(file));
        EXPECT_EQ(opened, c.opens);
        QString error = reader.errorString();
        if (opened) {
            ImportPlan plan;
            EXPECT_EQ(PrepareImport(reader, plan, error), ImportStatus::Failed);
        }
        EXPECT_EQ(error, c.error);
        EXPECT_LE(read->served(), CatalogueReader::kMaxRowBytes + (qint64(2) << 20));
    }
}

// The same on a file on disk, as the user gives it: a line of 16 MB is
// refused, not read and cut to a field.
TEST(HostileSheet, OverlongLineInAFileIsRefused)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lunga.csv"));
    ASSERT_TRUE(test::WriteBytes(path, "Titolo;Autore\nA;" + QByteArray(16 << 20, 'x') + "\n"));
    ImportPlan plan;
    QString error;
    EXPECT_EQ(PrepareImport(path, plan, error), ImportStatus::Failed);
    EXPECT_TRUE(error.contains(s("più lunga di 256 KB"))) << error.toStdString();
    EXPECT_TRUE(plan.records.empty());
}

// Progress reaches the caller after every piece read, rows or none, so
// Annulla is honoured within a few megabytes of any file.
TEST(HostileSheet, ProgressAndCancelWithinAFewMegabytes)
{
    constexpr qint64 kGigabyte = qint64(1) << 30;
    const struct {
        const char* name;
        QByteArray head;
        QByteArray body;
    } cases[] = {
        {"MarkupWithoutATable", "<html><body>", "<p>testo senza tabella</p>\n"},
        // Rows of 4 MB, each cell just below its bound.
        {"LongRows", "Titolo;Autore\n", (QByteArray(250 << 10, 'x') + ';').repeated(16) + '\n'},
        {"ShortRows", "Titolo;Autore\n", "Il nome della rosa;Umberto Eco\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto file = std::make_unique<GeneratedFile>(c.head, c.body, kGigabyte);
        const GeneratedFile* read = file.get();
        CatalogueReader reader;
        ASSERT_TRUE(reader.open(std::move(file)));
        ImportPlan plan;
        QString error;
        int calls = 0;
        qint64 last = -1;
        const ImportStatus status =
            PrepareImport(reader, plan, error, [&](ImportPhase, qint64 done, qint64 total) {
                EXPECT_EQ(total, kGigabyte);
                EXPECT_GE(done, last);
                last = done;
                return ++calls < 5;
            });
        EXPECT_EQ(status, ImportStatus::Cancelled) << error.toStdString();
        EXPECT_EQ(calls, 5);
        EXPECT_LE(read->served(), qint64(16) << 20);
    }
}

// Read in pieces of any size, a file gives the rows it gives when read
// whole: cut inside a quote, a doubled quote, CR LF, a tag or a reference.
TEST(HostileSheet, PiecesOfAnySizeGiveTheSameRows)
{
    QByteArray csv = "\xEF\xBB\xBFTitolo;Autore;Note\r\n";
    QByteArray html = "<html><!-- <table> --><table><tr><th>Titolo<th>Autore<th>Note</tr>\n";
    for (int i = 0; i < 400; ++i) {
        const QByteArray n = QByteArray::number(i);
        csv += "\"Titolo \"\"" + n + "\"\"\";Autore " + n + ";\"riga\r\nriga " + n + "\"\r\n";
        csv += s("Città ").toUtf8() + n + ";\"A;B\"\r" + "x\n";
        html += "<tr><td class='a>b'>T&eacute;" + n + "&amp;<b>x</b><td>A " + n +
                "<br>B<td>&#8364;&#x20ac;&euro</tr>\n";
    }
    html += "</table>";
    // Pairs of UTF-16 units cut between two reads; a file whose lines end
    // with CR alone, its first naming the separator.
    QString wide = s("Titolo\tAutore\r\n");
    QByteArray crOnly = "sep=,\rTitolo,Autore\r";
    for (int i = 0; i < 300; ++i) {
        wide += s("\U0001D504 %1\t\U0001F4DA Autore %1\r\n").arg(i);
        crOnly += "T " + QByteArray::number(i) + ",\"A\r" + QByteArray::number(i) + "\"\r";
    }
    for (const QByteArray& bytes : {csv, html, utf16(wide, true), utf16(wide, false), crOnly}) {
        CatalogueReader whole;
        ASSERT_TRUE(whole.setData(bytes));
        CatalogueReader trickled;
        int reads = 0;
        ASSERT_TRUE(trickled.open(std::make_unique<TrickledFile>(bytes, &reads)));
        SheetRow a, b;
        int rows = 0;
        while (whole.next(a)) {
            ASSERT_TRUE(trickled.next(b)) << "row " << a.number;
            EXPECT_EQ(a.number, b.number);
            ASSERT_EQ(a.cells(), b.cells()) << "row " << a.number;
            ++rows;
        }
        EXPECT_FALSE(trickled.next(b));
        EXPECT_EQ(whole.stop(), CatalogueReader::Stop::End);
        EXPECT_EQ(trickled.stop(), CatalogueReader::Stop::End);
        EXPECT_GT(rows, 300);
        EXPECT_EQ(whole.formatDescription(), trickled.formatDescription());
        EXPECT_GT(reads, bytes.size() / 8); // the pieces did reach the reader
    }
}

// The cells of the program's own export, whose tags the reader knows
// whole, read as any other cell, whether or not their tags are cut between
// two reads: near misses of those tags are tags like any other.
TEST(HostileSheet, TheExportsOwnCellTagsReadAsAnyCell)
{
    const QByteArray own = "<td style=\"text-align: left;\" sdnum=\"1040;0;@\">";
    const struct {
        const char* name;
        QByteArray rows;
        QList<QStringList> cells;
    } cases[] = {
        {"AsTheExportWritesThem",
         "<tr>" + own + "Il &quot;barone&quot;</td>" + own + "</td>" + own + "&amp;</td></tr>",
         {{s("Il \"barone\""), QString(), s("&")}}},
        {"UpperCaseAndBlanks",
         "<TR><TD STYLE=\"text-align: left;\" sdnum=\"1040;0;@\">A</TD >"
         "<td style=\"text-align: left;\" sdnum=\"1040;0;@\" >B</td></TR>",
         {{s("A"), s("B")}}},
        {"MoreAttributesAndOtherTags",
         "<tr><td style=\"text-align: left;\" sdnum=\"1040;0;@\" title='x>y'>C</td><tdx>D</tdx>"
         "</td></tr>",
         {{s("C")}}},
        {"MarkupInside", "<tr>" + own + "uno<br>due <b>tre</b></td></tr>", {{s("uno\ndue tre")}}},
        {"LeftOpen", "<tr>" + own + "E" + own + "F<tr>" + own + "G", {{s("E"), s("F")}, {s("G")}}},
        {"InATableInACell",
         "<tr><td>H<table><tr>" + own + "I</td></tr></table>J</td>" + own + "K</td></tr>",
         {{s("HIJ"), s("K")}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray bytes = "<html><body><table>" + c.rows + "</table></body></html>";
        // Whole, then in pieces of every size up to past the longest tag.
        for (qint64 piece = 0; piece <= own.size() + 2; ++piece) {
            SCOPED_TRACE(testing::Message() << "pieces of " << piece);
            CatalogueReader reader;
            if (piece == 0)
                ASSERT_TRUE(reader.setData(bytes));
            else
                ASSERT_TRUE(reader.open(std::make_unique<TrickledFile>(bytes, nullptr, piece)));
            QList<QStringList> cells;
            SheetRow row;
            while (reader.next(row))
                cells << row.cells();
            EXPECT_EQ(reader.stop(), CatalogueReader::Stop::End);
            EXPECT_EQ(cells, c.cells);
        }
    }
}

// A stray opening quote once swallowed the rows after it silently. Now it
// is found and reported with the row where it opens: without the user the
// import stops; the user may go on, and the quote is read as text.
TEST(HostileSheet, AQuoteThatNeverClosesIsReported)
{
    QByteArray manyLines;
    for (int i = 0; i < CatalogueReader::kMaxQuotedLines + 10; ++i)
        manyLines += "Libro " + QByteArray::number(i) + ";Autore\n";
    const struct {
        const char* name;
        QByteArray bytes;
        QStringList titles; // when the user goes on
    } cases[] = {
        {"ToTheEndOfTheFile",
         "Titolo;Autore\nIl sentiero;Calvino\n\"Il barone;Calvino\nMarcovaldo;Calvino\n"
         "Palomar;Calvino\n",
         {"Il sentiero", "\"Il barone", "Marcovaldo", "Palomar"}},
        {"ClosedByTheQuoteOfALaterCell",
         "Titolo;Autore\nIl sentiero;Calvino\n\"Il barone;Calvino\nMarcovaldo;Calvino\n"
         "Palomar;\"Calvino, Italo\"\nLe città invisibili;Calvino\n",
         {"Il sentiero", "\"Il barone", "Marcovaldo", "Palomar", "Le città invisibili"}},
        {"OverMoreLinesThanACellHolds",
         "Titolo;Autore\nIl sentiero;Calvino\n\"Il barone;Calvino\n" + manyLines + "\"\n",
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Prepared alone = prepare(c.bytes);
        EXPECT_EQ(alone.status, ImportStatus::Failed);
        EXPECT_EQ(alone.error, s("Alla riga 3 le virgolette che aprono una cella non si chiudono "
                                 "dove dovrebbero: le righe che seguono finirebbero tutte in "
                                 "quella cella. Correggere il file e riprovare."));

        const Prepared no = prepare(c.bytes, false);
        EXPECT_EQ(no.status, ImportStatus::Cancelled);
        ASSERT_EQ(no.questions.size(), 1);
        EXPECT_TRUE(no.questions[0].startsWith(s("Alla riga 3 le virgolette")));
        EXPECT_TRUE(no.questions[0].endsWith(s("Leggere quelle virgolette come testo e continuare "
                                               "l'importazione?")));

        const Prepared yes = prepare(c.bytes, true);
        ASSERT_EQ(yes.status, ImportStatus::Done) << yes.error.toStdString();
        QStringList expected = c.titles;
        if (expected.isEmpty()) {
            expected = QStringList{"Il sentiero", "\"Il barone"};
            for (int i = 0; i < CatalogueReader::kMaxQuotedLines + 10; ++i)
                expected << QStringLiteral("Libro %1").arg(i);
        }
        EXPECT_EQ(titles(yes.plan), expected);
        EXPECT_TRUE(notesOf(yes.plan.changedValues)
                        .startsWith(s("3|Titolo|virgolette mai chiuse, lette come testo")));
    }

    // Quoted cells over two lines, and others after them, are what they seem.
    const Prepared fine = prepare("Titolo;Autore;Note\n\"Il barone\";Calvino;\"uno\ndue\"\n"
                                  "\"Palomar\";\"Calvino\";\"tre\"\n",
                                  false);
    EXPECT_EQ(fine.status, ImportStatus::Done);
    EXPECT_TRUE(fine.questions.isEmpty());
    EXPECT_EQ(titles(fine.plan), (QStringList{"Il barone", "Palomar"}));
}

// Every character reference of the HTML standard, named or numeric, is
// decoded; one that names nothing is left as written and reported.
TEST(HostileSheet, EveryHtmlCharacterReferenceIsDecoded)
{
    const struct {
        const char* cell;
        const char* text;
        const char* remark; // "" for none
    } cases[] = {
        {"L&rsquo;isola di Arturo", "L’isola di Arturo", ""},
        {"Fran&ccedil;ois &hellip;", "François …", ""},
        {"&laquo;&Agrave;&raquo; &amp; &lt;&gt; &quot;&apos;", "«À» & <> \"'", ""},
        {"&#8217;&#x2019;&#X2019; &#233;&#xE9;", "’’’ éé", ""},
        {"&alpha;&Omega;&rarr;&le;&infin;&NotEqualTilde;&fjlig;", "αΩ→≤∞\u2242\u0338fj", ""},
        {"&Afr;&oopf;", "\U0001D504\U0001D560", ""},
        // The legacy names are read without their ";" too, as browsers do.
        {"&eacute &copy2026 &notit; &ampx", "é ©2026 ¬it; &x", ""},
        // Numbers 128 to 159 are Windows-1252's, as the standard says.
        {"&#128;&#150;&#x9c;", "€–œ", ""},
        {"&#233", "é", ""},
        {"Tom &amp Jerry &  co", "Tom & Jerry &  co", ""},
        {"&bogus; e &Bogus2;", "&bogus; e &Bogus2;",
         "\"&bogus;\" non è un'entità HTML: lasciata com'è"},
        {"&#0;&#xD800;&#x110000;", "???", "\"&#0;\" non indica un carattere: sostituito da \"?\""},
        {"A&#;B", "A&#;B", "\"&#\" non è un riferimento a un carattere: lasciato com'è"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cell);
        CatalogueReader reader;
        ASSERT_TRUE(reader.setData(QByteArray("<table><tr><td>") + c.cell + "</td></tr></table>"));
        SheetRow row;
        ASSERT_TRUE(reader.next(row));
        ASSERT_EQ(row.size(), 1);
        EXPECT_EQ(row.cell(0).toString(), s(c.text));
        ASSERT_EQ(row.remarks().size(), *c.remark ? 1 : 0);
        if (*c.remark) {
            EXPECT_EQ(row.remarks()[0].cell, 0);
            EXPECT_EQ(row.remarks()[0].text, s(c.remark));
        }
    }

    // The cards get them, best fit included, and the report names what was left.
    const Prepared p = prepare("<table><tr><td>Titolo<td>Autore<td>Voto</tr>"
                               "<tr><td>L&rsquo;isola di Arturo<td>Elsa Morante&#x2122;"
                               "<td>&nessuna;</tr>"
                               "<tr><td>Fran&ccedil;ois &hellip;<td>&Scaron;vejk &bogus;</tr>"
                               "</table>");
    ASSERT_EQ(p.status, ImportStatus::Done);
    EXPECT_EQ(titles(p.plan), (QStringList{s("L’isola di Arturo"), s("François …")}));
    EXPECT_EQ(TrimText(p.plan.records[0].field(Autore)), s("Elsa Morante™"));
    EXPECT_EQ(TrimText(p.plan.records[1].field(Autore)), s("Švejk &bogus;"));
    // The ignored column's cell is nobody's concern.
    EXPECT_EQ(notesOf(p.plan.changedValues),
              s("3|Autore|\"&bogus;\" non è un'entità HTML: lasciata com'è"));
}

// A report box lists at most a few of each kind and counts the rest; the
// plan keeps a bounded number of notes whatever the file.
TEST(HostileSheet, EveryListIsCut)
{
    QByteArray header = "Titolo;Autore";
    for (int i = 1; i <= 100000; ++i)
        header += ";Colonna " + QByteArray::number(i);
    QByteArray rows;
    for (int i = 0; i < 3000; ++i)
        rows += ";Anonimo\nX\x01Z;Y\n";
    const Prepared p = prepare(header + "\n" + rows);
    ASSERT_EQ(p.status, ImportStatus::Done) << p.error.toStdString();
    EXPECT_EQ(p.plan.skippedRows.count(), 3000);
    EXPECT_EQ(p.plan.changedValues.count(), 3000);
    EXPECT_EQ(p.plan.skippedRows.kept().size(), ImportNotes::kKept);
    EXPECT_EQ(p.plan.ignoredColumns.size(), 100000);

    const QStringList report = ImportReport(p.plan, 1, false, 2);
    EXPECT_EQ(report, (QStringList{
                          s("3000 schede aggiunte in archivio (numeri da 1 a 3000)."),
                          s("3000 righe non importate:"),
                          s("  riga 2: manca il titolo"),
                          s("  riga 4: manca il titolo"),
                          s("  … e altre 2998 segnalazioni."),
                          s("3000 testi modificati o da controllare:"),
                          s("  riga 3, colonna \"Titolo\": caratteri di controllo sostituiti da "
                            "spazi"),
                          s("  riga 5, colonna \"Titolo\": caratteri di controllo sostituiti da "
                            "spazi"),
                          s("  … e altre 2998 segnalazioni."),
                          s("Colonne ignorate: \"Colonna 1\", \"Colonna 2\" … e altre 99998."),
                      }));
    // Without a bound, all the notes kept.
    const QStringList all = ImportReport(p.plan, 1, false);
    EXPECT_EQ(all.size(), 1 + 2 * (1 + ImportNotes::kKept + 1) + 1);
}

} // namespace
