// The export's exact bytes for a varied archive, held in a reference file:
// every byte value in a field, blanks and control codes at the ends, damaged
// length bytes, markup characters, empty cards, texts typed into the grid
// (code page 1252, look-alikes, characters it lacks) and rows past the archive.
#include "archive/book_archive.h"
#include "archive/book_record.h"
#include "catalogue/archive_grid.h"
#include "catalogue/catalogue_writer.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdint>

using namespace scaffaro;

namespace {

// A field's raw ShortText: the length byte as given (it may exceed the
// capacity), then the bytes, cut at the capacity.
void putRaw(BookRecord& record, Field field, const QByteArray& bytes, int lengthByte = -1)
{
    const FieldInfo& info = kFields[field];
    char* at = record.data() + info.offset;
    at[0] = char(lengthByte >= 0 ? lengthByte : std::min<int>(int(bytes.size()), info.capacity));
    std::copy_n(bytes.constData(), std::min<int>(int(bytes.size()), info.capacity), at + 1);
}

// A literal with every byte, NULs included.
template <size_t N> QByteArray raw(const char (&text)[N])
{
    return QByteArray(text, qsizetype(N - 1));
}

QByteArray byteRange(int from, int to)
{
    QByteArray bytes;
    for (int b = from; b < to; ++b)
        bytes.append(char(b));
    return bytes;
}

std::vector<BookRecord> variedCards()
{
    std::vector<BookRecord> cards;
    BookRecord all;
    // Every byte value, spread over fields; control codes and blanks sit
    // inside the texts as well as at their ends.
    putRaw(all, Titolo, byteRange(33, 153));
    putRaw(all, Giudizio, byteRange(0, 250));
    putRaw(all, Note, byteRange(250, 256) + byteRange(0, 40) + "fine\x01");
    putRaw(all, Autore, byteRange(153, 203));
    putRaw(all, Nazione, byteRange(203, 253));
    cards.push_back(all);

    BookRecord blanks;
    putRaw(blanks, Titolo, raw("  \t Il nome della rosa \x1F\x20\x00"));
    putRaw(blanks, Autore, raw("\x00\x00Umberto Eco"));
    putRaw(blanks, Nazione, "   ");
    putRaw(blanks, Anno, "1980\x7F");
    putRaw(blanks, Editore,
           "\xA0"
           "Bompiani\xA0");
    cards.push_back(blanks);

    BookRecord markup;
    putRaw(markup, Titolo, "Cose & <cose> \"citate\" 'qui' &amp; &lt;");
    putRaw(markup, Dewey, "<853>");
    putRaw(markup, Prezzo, "12,50 \x80");
    putRaw(markup, Giudizio, "<script>alert('x')</script>");
    cards.push_back(markup);

    cards.emplace_back(); // an empty card

    BookRecord accents;
    putRaw(accents, Titolo, "Perch\xE9 citt\xE0 \x93virgolette\x94 \x85 \x96 \x9C\x8C \xDF");
    putRaw(accents, Citta, "Citt\xE0 di Castello");
    putRaw(accents, Lingua,
           "Fran\xE7"
           "ais");
    putRaw(accents, Note, "\x81\x8D\x8F\x90\x9D undefined in the code page");
    cards.push_back(accents);

    BookRecord damaged;
    // Length bytes beyond the capacity count as the capacity.
    putRaw(damaged, Dewey, "123456789012XYZ", 255);
    putRaw(damaged, Anno, QByteArray(20, 'A'), 200);
    putRaw(damaged, Pagine, QByteArray(20, ' '), 21);
    cards.push_back(damaged);

    BookRecord full;
    for (int f = 0; f < kFieldCount; ++f)
        putRaw(full, Field(f), QByteArray(kFields[f].capacity, char('a' + f % 26)));
    cards.push_back(full);

    // Random cards from a fixed generator.
    std::uint32_t seed = 20240917;
    const auto next = [&] { return seed = seed * 1664525u + 1013904223u; };
    for (int r = 0; r < 8; ++r) {
        BookRecord card;
        for (int f = 0; f < kFieldCount; ++f) {
            QByteArray bytes;
            const int length = int(next() >> 24) % (kFields[f].capacity + 1);
            for (int i = 0; i < length; ++i)
                bytes.append(char(next() >> 24));
            putRaw(card, Field(f), bytes);
        }
        cards.push_back(card);
    }
    return cards;
}

// The grid as the export window holds it after filling and some typing.
void fillVariedGrid(ArchiveGrid& grid, const QString& archivePath)
{
    BookArchive archive(archivePath);
    archive.OpenArchive();
    for (const BookRecord& card : variedCards())
        archive.AppendRecord(card);
    archive.CloseArchive();

    // Typed before filling: the filling replaces it.
    grid.setCell(1 + Note, 2, QStringLiteral("sostituito"));
    FillArchiveGrid(grid, archivePath);

    grid.setCell(1 + Note, 0, QStringLiteral("  scritto a mano \u00e8 <b>&</b>  "));
    grid.setCell(1 + Dewey, 1, QString::fromUtf8("\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x93\x9A"));
    grid.setCell(1 + Collana, 3,
                 QString::fromUtf8("\xEF\xBC\x9C"
                                   "b\xEF\xBC\x9E \xE2\x80\x9Cs\xC3\xAC\xE2\x80\x9D"));
    grid.setCell(1 + Prezzo, 4, QStringLiteral("\u20ac 3,00"));
    grid.setCell(1 + Giudizio, 5, QString());
    grid.setCell(1 + Titolo, 6,
                 QStringLiteral("titolo scritto")); // the window refuses this; the grid does not
    grid.setCell(1 + Curatore, 7, QStringLiteral("\t\r\n"));
    // Rows past the archive: empty, one of them typed into.
    grid.setRowCount(grid.rowCount() + 3);
    grid.setCell(1 + Formato, grid.rowCount() - 2, QStringLiteral("in ottavo"));
}

QByteArray referenceDocument()
{
    QFile file(QStringLiteral(SCAFFARO_TEST_DATA "/catalogue/varied_catalogue.xls"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(CatalogueBytes, VariedArchiveGivesTheReferenceDocument)
{
    QTemporaryDir dir;
    ArchiveGrid grid;
    fillVariedGrid(grid, dir.filePath(kArchiveFileName));
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(WriteCatalogue(grid, buffer));
    const QByteArray written = buffer.data();

    const QByteArray reference = referenceDocument();
    ASSERT_FALSE(reference.isEmpty());
    if (written != reference) {
        qsizetype at = 0;
        while (at < written.size() && at < reference.size() && written[at] == reference[at])
            ++at;
        ADD_FAILURE() << "first difference at byte " << at << " of " << reference.size()
                      << " (written " << written.size() << ")\nexpected: "
                      << reference.mid(at - 40, 100).toPercentEncoding().constData()
                      << "\nwritten:  "
                      << written.mid(at - 40, 100).toPercentEncoding().constData();
    }

    // The file on disk is the same document.
    const QString path = dir.filePath(kCatalogueFileName);
    ASSERT_TRUE(WriteCatalogueFile(grid, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll() == reference);
}
