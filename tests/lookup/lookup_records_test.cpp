// ISBN forms, the catalogue list and the record → card tables, on records
// written by code as a catalogue sends them.
#include "support/zebra_fixture.h"

#include "archive/book_record.h"
#include "common/isbn.h"
#include "lookup/library_catalogues.h"
#include "lookup/record_mapping.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace scaffaro {
namespace {

using test::Iso2709;
using test::RawField;

// Builds a data field; indicators default to two blanks and are set where a tag's meaning depends
// on them.
RawField data(const char* tag, QList<std::pair<char, QByteArray>> subfields,
              const char* indicators = "  ")
{
    return {tag, {}, indicators, std::move(subfields)};
}

// Builds a control field: a value with no indicators in use and no subfields.
RawField control(const char* tag, const char* value)
{
    return {tag, value, "  ", {}};
}

// The national catalogue's record of an Italian novel in translation.
QList<RawField> unimarcNovel()
{
    // One field or more for each card field the UNIMARC table fills. The two-byte sequences around
    // "Il " in 200 $a do not appear in the expected title, so the mapping drops them. 702's $4
    // decides the role: 730 goes to Traduttore and 340 to Curatore. Two 010 fields check that the
    // first hyphenated ISBN-13 wins and that its $d becomes Prezzo.
    return {
        control("001", "IT\\ICCU\\TO0\\1234567"),
        data("010", {{'a', "978-88-04-66289-1"}, {'d', "EUR 13,00"}}),
        data("010", {{'a', "88-04-66289-1"}}),
        data("101", {{'a', "ita"}}, "1 "),
        data("102", {{'a', "IT"}}),
        data("200",
             {{'a', "\xC2\x88Il \xC2\x89giorno della civetta"},
              {'e', "romanzo"},
              {'f', "Leonardo Sciascia"},
              {'g', "traduzione di Anna Verdi ; a cura di Paolo Neri"}},
             "1 "),
        data("210", {{'a', "Torino"}, {'a', "Milano"}, {'c', "Einaudi"}, {'d', "stampa 2017"}}),
        data("215", {{'a', "143 p."}, {'d', "20 cm"}}),
        data("225", {{'a', "Gli struzzi"}, {'v', "512"}}, "2 "),
        data("300", {{'a', "Prima edizione 1961"}}),
        data("454", {{'a', "The day of the owl"}}),
        data("676", {{'a', "853.914"}, {'v', "22"}}),
        data("700", {{'a', "Sciascia"}, {'b', "Leonardo"}, {'4', "070"}}, " 1"),
        data("702", {{'a', "Bianchi"}, {'b', "Carla"}, {'4', "730"}}, " 1"),
        data("702", {{'a', "Rossi"}, {'b', "Mario"}, {'4', "340"}}, " 1"),
    };
}

// The Library of Congress's record of an English book.
QList<RawField> marc21Book()
{
    // Tests the ISBD cleanup: " :", " /", "," and final periods must go. 008 carries country and
    // language codes, which become the names Stati Uniti and Inglese. Of the two 020 fields, the
    // bare ISBN-13 is preferred over the ISBN-10 with its "(pbk.)" note. 082's "813/.54" loses its
    // slash, and 700 with $e becomes Curatore.
    return {
        control("001", "12345678"),
        control("008", "170301s2017    nyu           000 1 eng d"),
        data("020", {{'a', "0306406152 (pbk.)"}, {'c', "$15.00"}}),
        data("020", {{'a', "9780306406157"}}),
        data("082", {{'a', "813/.54"}, {'2', "23"}}, "00"),
        data("100", {{'a', "Tolkien, J. R. R."}}, "1 "),
        data("240", {{'a', "Hobbit."}}, "10"),
        data("245",
             {{'a', "The hobbit :"}, {'b', "or there and back again /"}, {'c', "J.R.R. Tolkien."}},
             "14"),
        data("264", {{'a', "New York :"}, {'b', "Houghton Mifflin,"}, {'c', "[2017]"}}, " 1"),
        data("300", {{'a', "300 pages ;"}, {'c', "21 cm."}}),
        data("490", {{'a', "Middle-earth ;"}, {'v', "1"}}, "1 "),
        data("500", {{'a', "Includes maps."}}),
        data("700", {{'a', "Anderson, Douglas A.,"}, {'e', "editor."}}, "1 "),
    };
}

// Uses EXPECT rather than ASSERT because gtest's ASSERT works only in functions returning void. A
// failed mapping is recorded, and the card, possibly empty, is still returned.
CardTexts unimarcCard(const QList<RawField>& fields)
{
    CardTexts card;
    QString error;
    EXPECT_TRUE(
        CardFromIso2709(Iso2709(fields), RecordSyntax::Unimarc, RecordCharset::Utf8, card, &error))
        << error.toStdString();
    return card;
}

// field is an index into both CardTexts and kFields; expected is UTF-8 text.
struct FieldCase {
    int field;
    const char* expected;
};

// The empty expectations (Genere, Posizione, Etichetta, Volumi, Giudizio) are fields this record
// does not feed, so the mapping must leave them blank.
TEST(RecordMapping, UnimarcFillsEachField)
{
    const CardTexts card = unimarcCard(unimarcNovel());
    // 210 gives "Torino - Milano" from its two $a and "2017" from "stampa 2017". The title joins
    // 200 $e after ". ". The series joins 225 $v after " ; ".
    const FieldCase cases[] = {
        {Titolo, "Il giorno della civetta. romanzo"},
        {Autore, "Sciascia, Leonardo"},
        {Nazione, "Italia"},
        {Anno, "2017"},
        {Editore, "Einaudi"},
        {Citta, "Torino - Milano"},
        {Dewey, "853.914"},
        {Genere, ""},
        {ISBN, "978-88-04-66289-1"},
        {Lingua, "Italiano"},
        {Originale, "The day of the owl"},
        {Traduttore, "Bianchi, Carla"},
        {Collana, "Gli struzzi ; 512"},
        {Curatore, "Rossi, Mario"},
        {Posizione, ""},
        {Etichetta, ""},
        {Formato, "20 cm"},
        {Volumi, ""},
        {Pagine, "143 p."},
        {Prezzo, "EUR 13,00"},
        {Giudizio, ""},
        {Note, "Prima edizione 1961"},
    };
    // A failing case is named by its field's name in kFields.
    for (const FieldCase& c : cases)
        EXPECT_EQ(card[c.field], QString::fromUtf8(c.expected)) << kFields[c.field].name;
}

TEST(RecordMapping, Marc21FillsEachField)
{
    CardTexts card;
    ASSERT_TRUE(
        CardFromIso2709(Iso2709(marc21Book()), RecordSyntax::Marc21, RecordCharset::Utf8, card));
    // "Hobbit." in 240 becomes Originale without its period. "300 pages ;" keeps only "300 pages",
    // and 264's "[2017]" gives Anno 2017.
    const FieldCase cases[] = {
        {Titolo, "The hobbit. or there and back again"},
        {Autore, "Tolkien, J. R. R."},
        {Nazione, "Stati Uniti"},
        {Anno, "2017"},
        {Editore, "Houghton Mifflin"},
        {Citta, "New York"},
        {Dewey, "813.54"},
        {ISBN, "9780306406157"},
        {Lingua, "Inglese"},
        {Originale, "Hobbit"},
        {Traduttore, ""},
        {Collana, "Middle-earth ; 1"},
        {Curatore, "Anderson, Douglas A."},
        {Formato, "21 cm"},
        {Pagine, "300 pages"},
        {Prezzo, "$15.00"},
        {Note, "Includes maps"},
    };
    for (const FieldCase& c : cases)
        EXPECT_EQ(card[c.field], QString::fromUtf8(c.expected)) << kFields[c.field].name;
}

// The second choices of the UNIMARC table, each where the first is missing.
TEST(RecordMapping, UnimarcFallsBackField)
{
    struct Case {
        const char* what;
        QList<RawField> fields;
        int field;
        const char* expected;
    };
    // The author from 200 $f loses its trailing " ;". The translator comes after "trad. di" in $g,
    // and the editor after "a cura di" in the part after " ; ". A 500 title wins over 454. Dates
    // such as "c2021" and "[2021]" give just the year. A language code with no name is kept as
    // given. An ISBN-10 found alone keeps its hyphens.
    const Case cases[] = {
        {"author from the statement",
         {data("200", {{'a', "Poesie"}, {'f', "Giacomo Leopardi ;"}})},
         Autore,
         "Giacomo Leopardi"},
        {"701 when there is no 700",
         {data("701", {{'a', "Fruttero"}, {'b', "Carlo"}})},
         Autore,
         "Fruttero, Carlo"},
        {"translator from the statement",
         {data("200", {{'a', "Ulisse"}, {'g', "trad. di Enrico Terrinoni"}})},
         Traduttore,
         "Enrico Terrinoni"},
        {"editor from the statement",
         {data("200", {{'a', "Lettere"}, {'g', "traduzione di A. B. ; a cura di Lucia Gialli"}})},
         Curatore,
         "Lucia Gialli"},
        {"original title from 500",
         {data("500", {{'a', "Der Process"}}), data("454", {{'a', "Der Prozess"}})},
         Originale,
         "Der Process"},
        {"publication in 214",
         {data("214", {{'a', "Roma"}, {'c', "Laterza"}, {'d', "c2021"}})},
         Editore,
         "Laterza"},
        {"year in 214", {data("214", {{'a', "Roma"}, {'d', "[2021]"}})}, Anno, "2021"},
        {"ISBN-13 preferred whatever the order",
         {data("010", {{'a', "8804662891"}}), data("010", {{'a', "9788804662891"}})},
         ISBN,
         "9788804662891"},
        {"ISBN-10 alone, as given", {data("010", {{'a', "88-04-66289-1"}})}, ISBN, "88-04-66289-1"},
        {"series without number", {data("225", {{'a', "Oscar"}})}, Collana, "Oscar"},
        {"language without a name of ours", {data("101", {{'a', "swa"}})}, Lingua, "swa"},
        {"country code of another list", {data("102", {{'a', "FR"}})}, Nazione, "Francia"},
        {"ISBD punctuation",
         {data("200", {{'a', "Storia di Roma :"}, {'e', "vol. 1 /"}})},
         Titolo,
         "Storia di Roma. vol. 1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(unimarcCard(c.fields)[c.field], QString::fromUtf8(c.expected)) << c.what;
}

// Accented letters in both code sets, and characters the archive's code page
// does not hold (stored as their best fit).
TEST(RecordMapping, AccentsInUtf8AndMarc8)
{
    // charset is what the catalogue declares; leader9 is what the record says of itself.
    struct Case {
        const char* what;
        QByteArray title;
        RecordCharset charset;
        char leader9;
        RecordSyntax syntax;
        const char* expected;
    };
    // In the third case the catalogue declares MARC-8, but leader9 'a' makes the mapping read
    // UTF-8. In the last case the expected text shows which characters the archive keeps as they
    // are and which become their nearest letter.
    const Case cases[] = {
        {"UNIMARC in UTF-8", "Citt\xC3\xA0 e perch\xC3\xA9", RecordCharset::Utf8, ' ',
         RecordSyntax::Unimarc, "Città e perché"},
        {"MARC 21 in MARC-8 (combining marks before the letter)",
         "Citt\xE1"
         "a e perch\xE2"
         "e",
         RecordCharset::Marc8, ' ', RecordSyntax::Marc21, "Città e perché"},
        {"MARC 21 that says UTF-8 in its leader", "Citt\xC3\xA0", RecordCharset::Marc8, 'a',
         RecordSyntax::Marc21, "Città"},
        {"outside the code page: best fit",
         "\xC4\x8C"
         "apek \xE2\x80\x94 R.U.R.",
         RecordCharset::Utf8, ' ', RecordSyntax::Unimarc, "Capek — R.U.R."},
    };
    for (const Case& c : cases) {
        // The title goes in 200 for UNIMARC and in 245 for MARC 21, in $a for both.
        const QList<RawField> fields = {
            data(c.syntax == RecordSyntax::Unimarc ? "200" : "245", {{'a', c.title}})};
        CardTexts card;
        ASSERT_TRUE(CardFromIso2709(Iso2709(fields, c.leader9), c.syntax, c.charset, card))
            << c.what;
        EXPECT_EQ(card[Titolo], QString::fromUtf8(c.expected)) << c.what;
    }
}

// Title (307 characters), note (400) and price ("EUR " plus 22 digits) all exceed their kFields
// capacity. Each must be cut to exactly that length, keeping its start.
TEST(RecordMapping, ValuesPastCapacityAreCut)
{
    const QByteArray longTitle = QByteArray("Storia ") + QByteArray(300, 'x');
    const QByteArray longNote = QByteArray(400, 'n');
    const CardTexts card =
        unimarcCard({data("200", {{'a', longTitle}}), data("300", {{'a', longNote}}),
                     data("010", {{'a', "9788804662891"}, {'d', "EUR 1234567890123456789012"}})});
    EXPECT_EQ(card[Titolo].size(), kFields[Titolo].capacity);
    EXPECT_TRUE(card[Titolo].startsWith(QLatin1String("Storia xxx")));
    EXPECT_EQ(card[Note], QString(kFields[Note].capacity, u'n'));
    EXPECT_EQ(card[Prezzo].size(), kFields[Prezzo].capacity);
    // What the card holds is what the archive keeps.
    BookRecord record;
    // Storing each cut value in a BookRecord and reading it back must give the same text. The
    // card's capacities thus match what the archive keeps, with nothing cut a second time.
    for (int f = 0; f < kTextFieldCount; ++f)
        record.setField(f, card[f]);
    for (int f = 0; f < kTextFieldCount; ++f)
        EXPECT_EQ(record.field(f), card[f]) << kFields[f].name;
}

TEST(RecordMapping, DamagedRecordsAreRefused)
{
    // Every case must fail with a non-empty error. The offsets follow the ISO 2709 layout: 0-4
    // record length, 11 subfield code length, 12-16 base address, 20-23 entry map, and from 24
    // directory entries of tag (3), field length (4) and start (5). Other cases cover an empty
    // input, a record cut in half, and a leader claiming 99999 bytes on 55. There is also a field
    // terminator, the first 0x1e at or after the base address, turned into 'x'.
    const QByteArray good = Iso2709(unimarcNovel());
    const QByteArray cases[] = {
        QByteArray(),
        QByteArray("not a record at all, just some words in a file"),
        good.left(good.size() / 2),
        QByteArray("99999nam  22000") + QByteArray(40, '9'),
        QByteArray(good).replace(0, 5, "0003x"),
        // Subfield codes of six characters, and a zero byte in the data.
        QByteArray(good).replace(11, 1, "6"),
        QByteArray(good).replace(good.indexOf("IT\\ICCU"), 1, QByteArray(1, '\0')),
        // A leader byte beyond ASCII, on which YAZ reads past the leader.
        QByteArray(good).replace(19, 1, "\xC8"),
        // An entry map other than four and five digits.
        QByteArray(good).replace(20, 2, "00"),
        // A frame YAZ would take on trust: a tag beyond ASCII, a length with
        // a letter, a field past the record's end, a base address off by
        // one (the directory without its terminator) or not in digits.
        QByteArray(good).replace(25, 2, "\xCE\xCD"),
        QByteArray(good).replace(27, 1, "o"),
        QByteArray(good).replace(31, 5, "99999"),
        QByteArray(good).replace(
            12, 5, QByteArray::number(good.mid(12, 5).toInt() + 1).rightJustified(5, '0')),
        QByteArray(good).replace(14, 1, " "),
        // A field without its terminator; a data field's indicator or a
        // subfield code beyond ASCII.
        QByteArray(good).replace(good.indexOf('\x1e', good.mid(12, 5).toInt()), 1, "x"),
        Iso2709({{"200", {}, "\xC8 ", {{'a', "Titolo"}}}}),
        Iso2709({{"200", {}, "1 ", {{'\xC8', "Titolo"}}}}),
    };
    // On failure the first 30 bytes show which damaged case passed.
    for (const QByteArray& bytes : cases) {
        CardTexts card;
        QString error;
        EXPECT_FALSE(
            CardFromIso2709(bytes, RecordSyntax::Unimarc, RecordCharset::Utf8, card, &error))
            << bytes.left(30).toStdString();
        EXPECT_FALSE(error.isEmpty());
    }
}

// OtherIsbnForm turns a 978 ISBN-13 into ISBN-10 and back. It gives nothing for 979 or invalid
// input. Worked check: for 8804662891 the ISBN-10 sum with weights 10 down to 1 is 297, a multiple
// of 11. 9788804662891 weighted 1,3,1,3… gives 139 over its first twelve digits, so its check
// digit is 10 - 9 = 1.
TEST(Isbn, CheckDigitsAndForms)
{
    struct Case {
        const char* typed;
        IsbnCheck check;
        const char* other; // the other form's digits
    };
    // A lowercase x is accepted as a check digit, and hyphens may sit anywhere. A leading "ISBN "
    // word makes the input not an ISBN.
    const Case cases[] = {
        {"9788804662891", IsbnCheck::Valid, "8804662891"},
        {"978-88-04-66289-1", IsbnCheck::Valid, "8804662891"},
        {"88-04-66289-1", IsbnCheck::Valid, "9788804662891"},
        {"0 306 40615 2", IsbnCheck::Valid, "9780306406157"},
        {"8845207234", IsbnCheck::Valid, "9788845207235"},
        {"880700001-6", IsbnCheck::Valid, "9788807000010"},
        {"007462542X", IsbnCheck::Valid, "9780074625422"},
        {"007462542x", IsbnCheck::Valid, "9780074625422"},
        {"9791234567896", IsbnCheck::Valid, ""}, // 979: no ten-digit form
        {"9788804662890", IsbnCheck::WrongCheckDigit, ""},
        {"8804662892", IsbnCheck::WrongCheckDigit, ""},
        {"88046628", IsbnCheck::NotAnIsbn, ""},
        {"97888046628911", IsbnCheck::NotAnIsbn, ""},
        {"88X4662891", IsbnCheck::NotAnIsbn, ""},
        {"ISBN 8804662891", IsbnCheck::NotAnIsbn, ""},
        {"", IsbnCheck::NotAnIsbn, ""},
    };
    for (const Case& c : cases) {
        const QString typed = QString::fromLatin1(c.typed);
        EXPECT_EQ(CheckIsbn(typed), c.check) << c.typed;
        EXPECT_EQ(OtherIsbnForm(IsbnDigits(typed)), QString::fromLatin1(c.other)) << c.typed;
    }
}

// Any form of one valid number matches any other. An ISBN with a wrong check digit matches
// nothing, not even itself.
TEST(Isbn, SameBookInAnyForm)
{
    EXPECT_TRUE(SameIsbn(QStringLiteral("88-04-66289-1"), QStringLiteral("9788804662891")));
    EXPECT_TRUE(SameIsbn(QStringLiteral("978-88-04-66289-1"), QStringLiteral("8804662891")));
    EXPECT_FALSE(SameIsbn(QStringLiteral("8804662891"), QStringLiteral("8806158872")));
    EXPECT_FALSE(SameIsbn(QStringLiteral("9788804662890"), QStringLiteral("9788804662890")));
}

// The typed form comes first, with spaces trimmed, then its bare digits, then the other form bare.
// When hyphens were typed, the other form is added hyphenated too, by adding or dropping "978-". A
// wrong check digit gives only the typed form; non-ISBN text gives none.
TEST(Isbn, SearchFormsKeepTypedHyphens)
{
    struct Case {
        const char* typed;
        QStringList forms;
    };
    const Case cases[] = {
        {"978-88-04-66289-1",
         {"978-88-04-66289-1", "9788804662891", "8804662891", "88-04-66289-1"}},
        {"88-04-66289-1", {"88-04-66289-1", "8804662891", "9788804662891", "978-88-04-66289-1"}},
        {"9788804662891", {"9788804662891", "8804662891"}},
        {" 8804662891 ", {"8804662891", "9788804662891"}},
        {"9788804662890", {"9788804662890"}}, // wrong check digit: asked only as typed
        {"abc", {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(IsbnSearchForms(QString::fromLatin1(c.typed)), c.forms) << c.typed;
}

// Lines have four "|"-separated parts. Comments, blank lines, spaces and the case of names are
// tolerated, and aliases such as "usmarc" and "utf8" are accepted.
TEST(CatalogueFile, LinesAndDamagedLines)
{
    const CatalogueList list = ParseCatalogueList(
        QStringLiteral("# catalogues\n"
                       "Nazionale | opac.sbn.it:2100/nopac | unimarc | utf-8\n"
                       "\n"
                       "  Congresso|lx2.loc.gov:210/LCDB|MARC21|marc-8   # comment\n"
                       "Senza porta | example.org/db | unimarc | utf-8\n"
                       "Porta strana | example.org:99999/db | unimarc | utf-8\n"
                       "Formato | example.org:210/db | dublin | utf-8\n"
                       "Codifica | example.org:210/db | marc21 | latin-1\n"
                       "Tre parti | example.org:210/db | marc21\n"
                       " | example.org:210/db | marc21 | utf-8\n"
                       "Regionale | 127.0.0.1:7090/opac | usmarc | utf8\n"));
    ASSERT_EQ(list.catalogues.size(), 3);
    EXPECT_EQ(list.catalogues[0].name, QStringLiteral("Nazionale"));
    EXPECT_EQ(list.catalogues[0].address(), QStringLiteral("opac.sbn.it:2100/nopac"));
    EXPECT_EQ(list.catalogues[0].syntax, RecordSyntax::Unimarc);
    EXPECT_EQ(list.catalogues[1].name, QStringLiteral("Congresso"));
    EXPECT_EQ(list.catalogues[1].port, 210);
    EXPECT_EQ(list.catalogues[1].database, QStringLiteral("LCDB"));
    EXPECT_EQ(list.catalogues[1].syntax, RecordSyntax::Marc21);
    EXPECT_EQ(list.catalogues[1].charset, RecordCharset::Marc8);
    EXPECT_EQ(list.catalogues[2].host, QStringLiteral("127.0.0.1"));
    ASSERT_EQ(list.problems.size(), 6);
    const char* lines[] = {"riga 5:", "riga 6:", "riga 7:", "riga 8:", "riga 9:", "riga 10:"};
    for (int i = 0; i < 6; ++i)
        EXPECT_TRUE(list.problems[i].startsWith(QLatin1String(lines[i])))
            << list.problems[i].toStdString();
}

// A folder without the file gets the default text written in it, and its two preset catalogues are
// used at once.
TEST(CatalogueFile, MissingFileIsWrittenWithThePresets)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const CatalogueList list = ReadCatalogueList(folder);
    EXPECT_TRUE(list.written);
    ASSERT_EQ(list.catalogues.size(), 2);
    EXPECT_EQ(list.catalogues[0].address(), QStringLiteral("opac.sbn.it:2100/nopac"));
    EXPECT_EQ(list.catalogues[1].address(), QStringLiteral("lx2.loc.gov:210/LCDB"));
    QFile file(folder + QLatin1String(kCataloguesFileName));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(file.readAll()), DefaultCatalogueFile());

    // Read again, the file the user may have changed is what counts.
    file.close();
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // The second line is not a catalogue, so the re-read gives one catalogue and one problem and
    // writes nothing.
    file.write("Locale | 127.0.0.1:9999/db | marc21 | utf-8\nrotta\n");
    file.close();
    const CatalogueList again = ReadCatalogueList(folder);
    EXPECT_FALSE(again.written);
    ASSERT_EQ(again.catalogues.size(), 1);
    EXPECT_EQ(again.problems.size(), 1);
}

TEST(CatalogueFile, LinkIsNotWrittenThrough)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QString target = dir.path() + QStringLiteral("/elsewhere.txt");
    ASSERT_TRUE(QFile::link(target, folder + QLatin1String(kCataloguesFileName)));
    // A link at a name of the Program folder is never followed, even a
    // dangling one: it is reported, and neither it nor its target is written.
    const CatalogueList list = ReadCatalogueList(folder);
    EXPECT_TRUE(list.catalogues.isEmpty());
    EXPECT_EQ(list.problems.size(), 1);
    EXPECT_FALSE(list.written);
    EXPECT_FALSE(QFile::exists(target));
    EXPECT_TRUE(QFileInfo(folder + QLatin1String(kCataloguesFileName)).isSymLink());
}

// If the FIFO were opened for reading, the open would wait for a writer and the test would hang.
// The list must instead come back empty, with one problem.
TEST(CatalogueFile, FifoIsNotRead)
{
    QTemporaryDir dir;
    const QString folder = dir.path() + u'/';
    const QByteArray path = (folder + QLatin1String(kCataloguesFileName)).toLocal8Bit();
    ASSERT_EQ(::mkfifo(path.constData(), 0600), 0);
    const CatalogueList list = ReadCatalogueList(folder);
    EXPECT_TRUE(list.catalogues.isEmpty());
    EXPECT_EQ(list.problems.size(), 1);
}

} // namespace
} // namespace scaffaro
