#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"
#include "support/recording_services.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <limits>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace scaffaro;

namespace {

QByteArray documentOf(const ArchiveGrid& grid)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    EXPECT_TRUE(WriteCatalogue(grid, buffer));
    return buffer.data();
}

// The cells of data row `row` (0-based) of a document: the texts between the
// data cells' start tags and their ends.
QList<QByteArray> dataCells(const QByteArray& document, int row)
{
    const QByteArray start = "<td style=\"text-align: left;\" sdnum=\"1040;0;@\">";
    QList<QByteArray> cells;
    qsizetype at = 0;
    for (int skip = 0; skip < row * 22; ++skip)
        at = document.indexOf(start, at) + start.size();
    for (int c = 0; c < 22; ++c) {
        at = document.indexOf(start, at);
        if (at < 0)
            break;
        at += start.size();
        cells << document.mid(at, document.indexOf("</td>", at) - at);
    }
    return cells;
}

// A device that takes `capacity` bytes and then refuses; it also remembers
// the largest single write, to show the document is never handed over whole.
class FailingDevice : public QIODevice {
public:
    explicit FailingDevice(qint64 capacity) : m_capacity(capacity) { open(QIODevice::WriteOnly); }
    qint64 written = 0;
    qint64 largestWrite = 0;

protected:
    qint64 readData(char*, qint64) override { return -1; }
    qint64 writeData(const char*, qint64 len) override
    {
        largestWrite = std::max(largestWrite, len);
        const qint64 take = std::min(len, m_capacity - written);
        if (take <= 0)
            return -1;
        written += take;
        return take;
    }

private:
    qint64 m_capacity;
};

void writeArchive(const QString& path, const QList<QStringList>& cards)
{
    BookArchive archive(path);
    archive.OpenArchive();
    for (const QStringList& fields : cards) {
        BookRecord record;
        for (int f = 0; f < fields.size(); ++f) {
            // Stored as given, blanks included, as another writer might have left them.
            const QByteArray bytes = EncodeShortText(fields[f], kFields[f].capacity);
            std::copy(bytes.begin(), bytes.end(), record.data() + kFields[f].offset);
        }
        archive.AppendRecord(record);
    }
    archive.CloseArchive();
}

} // namespace

TEST(Catalogue, EmptyGridGivesTheFixedDocumentOfTenEmptyRows)
{
    const QByteArray doc = documentOf(ArchiveGrid());

    // 10,157 bytes, and the 17 of the text hint sdnum="1040;0;@" in each of the 220 value cells.
    EXPECT_EQ(doc.size(), 10157 + 220 * 17);
    const QByteArray piece1 = "<html xmlns:o=\"urn:schemas-microsoft-com:office:office\" "
                              "xmlns:x=\"urn:schemas-microsoft-com:office:excel\" "
                              "xmlns=\"http://www.w3.org/TR/REC-html40\">";
    EXPECT_EQ(piece1.size(), 145);
    EXPECT_TRUE(doc.startsWith(piece1 + "<head><meta http-equiv=\"Content-Type\" "
                                        "content=\"text/html; charset=windows-1252\">"));
    EXPECT_TRUE(doc.contains("<x:Name>Catalogo Libri</x:Name>"));
    // The head ends after 711 bytes with the header row's start.
    EXPECT_EQ(doc.indexOf("<td style=\"text-align: left; font-weight: bold;\" width=350>"
                          "Titolo libro</td><td "),
              711);
    EXPECT_EQ(doc.indexOf("</tr>"), 711 + 1634 - 5);
    EXPECT_TRUE(doc.contains("width=250>Citt\xE0 pubblicazione</td>"));
    EXPECT_TRUE(doc.contains("width=400>Note</td></tr>"));
    EXPECT_TRUE(doc.endsWith("<td style=\"text-align: left;\" sdnum=\"1040;0;@\"></td></tr>"
                             "</table></body></html>"));
    EXPECT_FALSE(doc.contains('\r'));
    EXPECT_FALSE(doc.contains('\n'));
    EXPECT_FALSE(doc.startsWith("\xEF\xBB\xBF"));
    EXPECT_EQ(dataCells(doc, 9), QList<QByteArray>(22));
}

TEST(Catalogue, ThreeCardsFromTheArchiveTrimmedAndNumbered)
{
    QTemporaryDir dir;
    const QString archive = dir.filePath(kArchiveFileName);
    QStringList first(22);
    first[Titolo] = QStringLiteral("  Il nome della rosa \t");
    first[Autore] = QStringLiteral("Umberto Eco");
    first[Citta] = QStringLiteral("Citt\u00e0 di Castello");
    first[Note] = QStringLiteral("   ");
    QStringList second(22);
    second[Titolo] = QStringLiteral("Cose & <cose>");
    second[Prezzo] = QStringLiteral("12,50 \u20ac");
    QStringList third(28);
    third[Titolo] = QStringLiteral("Ultimo");
    third[File01] = QStringLiteral("allegato.pdf"); // attachments are neither shown nor exported
    writeArchive(archive, {first, second, third});

    ArchiveGrid grid;
    FillArchiveGrid(grid, archive);

    ASSERT_EQ(grid.rowCount(), 3);
    EXPECT_EQ(grid.cell(0, 0), "1");
    EXPECT_EQ(grid.cell(0, 2), "3");
    EXPECT_EQ(grid.cell(1 + Titolo, 0), QStringLiteral("Il nome della rosa"));
    EXPECT_EQ(grid.cell(1 + Citta, 0), QStringLiteral("Citt\u00e0 di Castello"));
    EXPECT_EQ(grid.cell(1 + Note, 0), QString());
    EXPECT_EQ(grid.cell(1 + Prezzo, 1), QStringLiteral("12,50 \u20ac"));
    EXPECT_EQ(grid.cell(1 + Note, 2), QString());

    const QByteArray doc = documentOf(grid);
    const QByteArray values[] = {"Il nome della rosa",      "Umberto Eco", "Citt\xE0 di Castello",
                                 "Cose &amp; &lt;cose&gt;", "12,50 \x80",  "Ultimo"};
    qsizetype valueBytes = 0;
    for (const QByteArray& v : values)
        valueBytes += v.size();
    EXPECT_EQ(doc.size(), 2367 + 3 * (779 + 22 * 17) + valueBytes);
    EXPECT_EQ(dataCells(doc, 0).mid(0, 6), QList<QByteArray>({"Il nome della rosa", "Umberto Eco",
                                                              "", "", "", "Citt\xE0 di Castello"}));
    EXPECT_EQ(dataCells(doc, 1).first(), "Cose &amp; &lt;cose&gt;");
    EXPECT_EQ(dataCells(doc, 2).first(), "Ultimo");
    EXPECT_FALSE(doc.contains("allegato"));
}

TEST(Catalogue, CellTextsAreTrimmedEncodedAndEscaped)
{
    struct Case {
        const char* typed; // UTF-8
        QByteArray written;
    } cases[] = {
        {"  spazi  interni  ", "spazi  interni"},
        {"a<b>c&d", "a&lt;b&gt;c&amp;d"},
        {"&lt;", "&amp;lt;"},
        {"<script src=x>", "&lt;script src=x&gt;"},
        {"\xE4\xB8\xAD\xE6\x96\x87", "??"}, // Chinese: no look-alike
        {"\xEF\xBC\x9C"
         "b\xEF\xBC\x9E",
         "&lt;b&gt;"}, // fullwidth brackets fit to < and >
        {"perch\xC3\xA9 \xE2\x80\x9Cs\xC3\xAC\xE2\x80\x9D", "perch\xE9 \x93s\xEC\x94"},
        {"\xF0\x9F\x93\x9A libri", "? libri"},
    };
    ArchiveGrid grid;
    grid.setRowCount(1);
    for (const Case& c : cases) {
        grid.setCell(1 + Note, 0, QString::fromUtf8(c.typed));
        EXPECT_EQ(dataCells(documentOf(grid), 0).at(Note), c.written) << c.typed;
    }
}

TEST(Catalogue, FillingFailureIsSilentAndKeepsTheRows)
{
    QTemporaryDir dir;
    ArchiveGrid grid;
    grid.setCell(1 + Note, 4, QStringLiteral("scritto prima"));

    // A folder where the archive should be cannot be opened.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kArchiveFileName));
    FillArchiveGrid(grid, dir.filePath(kArchiveFileName));
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_EQ(grid.cell(1 + Note, 4), QStringLiteral("scritto prima"));

    // A missing archive is created empty, and the grid keeps its rows.
    const QString missing = dir.filePath(QStringLiteral("altra/") + kArchiveFileName);
    ASSERT_TRUE(QDir(dir.path()).mkdir("altra"));
    FillArchiveGrid(grid, missing);
    EXPECT_TRUE(QFile::exists(missing));
    EXPECT_EQ(QFileInfo(missing).size(), 0);
    EXPECT_EQ(grid.rowCount(), 10);
}

// Under AddressSanitizer an allocation beyond memory ends the process unless
// it is told to fail as the system's would; the grid's handling of that
// failure is what these tests look at.
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature)
#if defined(__SANITIZE_ADDRESS__) || __has_feature(address_sanitizer)
extern "C" const char* __asan_default_options()
{
    return "allocator_may_return_null=1";
}
#endif
#endif

// Rows that memory cannot hold leave the grid as it was: its count, its cells.
TEST(Catalogue, AGridTooLargeForMemoryStaysAsItWas)
{
    ArchiveGrid grid;
    grid.setCell(1 + Note, 9, QStringLiteral("ultima riga"));
    grid.setRowCount(std::numeric_limits<int>::max());
    EXPECT_EQ(grid.rowCount(), 10);
    EXPECT_EQ(grid.cell(1 + Note, 9), QStringLiteral("ultima riga"));
    grid.setRowCount(12);
    EXPECT_EQ(grid.rowCount(), 12);
    EXPECT_EQ(grid.cell(1 + Note, 9), QStringLiteral("ultima riga"));
    EXPECT_EQ(grid.cell(1 + Note, 11), QString());
}

TEST(Catalogue, RefusedBytesFailTheWriteWhereverTheyHappen)
{
    ArchiveGrid grid;
    grid.setRowCount(3000);
    for (int row = 0; row < grid.rowCount(); ++row)
        grid.setCell(1 + Titolo, row, QStringLiteral("Titolo numero %1").arg(row));
    const qint64 total = documentOf(grid).size();

    for (const qint64 capacity : {qint64(0), qint64(100), total / 2, total - 1}) {
        FailingDevice device(capacity);
        EXPECT_FALSE(WriteCatalogue(grid, device)) << capacity;
    }
    FailingDevice roomy(total);
    EXPECT_TRUE(WriteCatalogue(grid, roomy));
    EXPECT_EQ(roomy.written, total);
    // Written in chunks, not as one document.
    EXPECT_LT(roomy.largestWrite, total / 10);
}

TEST(Catalogue, FailedFileWriteLeavesTheEarlierFileAsItWas)
{
    QTemporaryDir dir;
    const QString folder = dir.filePath("programma");
    ASSERT_TRUE(QDir(dir.path()).mkdir("programma"));
    const QString path = folder + u'/' + kCatalogueFileName;
    ArchiveGrid grid;
    grid.setCell(1, 0, QStringLiteral("prima"));
    ASSERT_TRUE(WriteCatalogueFile(grid, path));
    const auto contents = [&] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    const QByteArray before = contents();
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);

    // The disk fills up half-way: the child may write files of 4 KiB at most.
    // Both a short document (10 rows, 10,157 bytes) and a long one fail.
    grid.setCell(1, 0, QStringLiteral("dopo"));
    ::chmod(QFile::encodeName(folder).constData(), 0777);
    ::chmod(QFile::encodeName(path).constData(), 0666);
    for (const int rows : {10, 100}) {
        grid.setRowCount(rows);
        const int code = test::RunUnprivileged([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            const rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return WriteCatalogueFile(grid, path) ? 1 : 0;
        });
        EXPECT_EQ(code, 0) << rows;
        EXPECT_EQ(contents(), before) << rows;
    }

    // A folder that cannot be written.
    ::chmod(QFile::encodeName(folder).constData(), 0555);
    const int code = test::RunUnprivileged([&] {
        QString error;
        return !WriteCatalogueFile(grid, path, &error) && !error.isEmpty() ? 0 : 1;
    });
    EXPECT_EQ(code, 0);
    ::chmod(QFile::encodeName(folder).constData(), 0755);
    EXPECT_EQ(contents(), before);
    EXPECT_EQ(QDir(folder).entryList(QDir::Files), QStringList({kCatalogueFileName}));

    // A missing folder fails too and creates nothing.
    EXPECT_FALSE(WriteCatalogueFile(grid, dir.filePath("manca/") + kCatalogueFileName));
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("manca")));
}
