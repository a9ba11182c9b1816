/*
 * Checks the archive search end to end over temporary archives. SearchArchive returns 1-based
 * positions with formatted lines for the cards that hit every filled filter, and FoldLower and the
 * byte table kFoldLowerCp1252 fold alike. FormatResultLine lays out fixed columns, and
 * SearchResults builds a ResultList sorted with small letters read as capitals. FindNextInList
 * steps through a list of lines while remembering the lowered key, and FindRecordByLine and
 * FindChosenRecord map a line back to its cards. The readerFinds rules and the seeded tangledCards
 * archive compare the byte-level search and list against the same rules applied to decoded texts.
 */
#include "archive/short_text.h"
#include "archive_fixture.h"
#include "common/find_next.h"
#include "search/archive_search.h"

#include <QDir>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

using namespace scaffaro;
using test::MakeRecord;

namespace {

// Keeps the order the search returned, so a comparison checks both which cards hit and in what
// order.
std::vector<int> positionsOf(const std::vector<ResultEntry>& entries)
{
    std::vector<int> positions;
    for (const ResultEntry& e : entries)
        positions.push_back(e.position);
    return positions;
}

// Every test gets its own temporary directory, and SetUp fills a new archive there with six cards
// at positions 1 to 6, in the order listed.
struct SearchFixture : ::testing::Test {
    QTemporaryDir dir;
    // Declared after dir, because members are initialized in declaration order and dir must exist
    // before filePath is called.
    QString path = dir.filePath(kArchiveFileName);

    void SetUp() override
    {
        test::AppendRecords(
            path,
            {MakeRecord({{Titolo, "Il mare"}, {Autore, "Alessandro Baricco"}, {Genere, "Romanzo"}}),
             MakeRecord({{Titolo, "Maremma amara"}, {Autore, "Carlo Cassola"}}),
             MakeRecord({{Titolo, "È stato il vento"}, {Genere, "Romanzo"}}),
             MakeRecord({{Titolo, "Vento di Mare"}, {Autore, "Anna Neri"}}),
             MakeRecord({{Titolo, "Com'è la montagna"}, {Autore, "Carlo Levi"}}),
             MakeRecord({{Titolo, "Mare nostro"}})});
    }
};

} // namespace

TEST_F(SearchFixture, FiltersFoldCapitalsAndMustAllHit)
{
    struct Case {
        const char* what;
        SearchFilters filters;
        std::vector<int> found;
    };
    // Worked cases: MARE hits titles 1, 2, 4 and 6. With two filters only cards hit by both
    // remain: titles with mare {1, 2, 4, 6} and authors with carlo {2, 5} give {2}. A filter of
    // blanks is ignored, so carlo alone gives {2, 5}. Mare followed by a blank hits only Mare
    // nostro, since setField trimmed the other titles that end in mare. The key com'e' hits Com'è
    // because its closing vowel and apostrophe stand for the accented vowel.
    const Case cases[] = {
        {"capitals find small letters", {"MARE"}, {1, 2, 4, 6}},
        {"accented capitals fold too", {"è"}, {3, 5}},
        {"a plain letter finds its accented forms", {"e stato"}, {3}},
        {"an accented letter finds only itself", {"é stato"}, {}},
        {"the apostrophe for an accent", {"com'e'"}, {5}},
        {"the blank after the word counts", {"mare "}, {6}},
        {"two filters", {"mare", "carlo"}, {2}},
        {"a filter of blanks is not filled", {"   ", "carlo"}, {2, 5}},
        {"no filter lists every card", {}, {1, 2, 3, 4, 5, 6}},
        {"a filter without hits", {"", "", "", "1999"}, {}},
    };
    // The label is streamed into each expectation so that a failing case names itself.
    for (const Case& c : cases)
        EXPECT_EQ(positionsOf(SearchArchive(path, c.filters)), c.found) << c.what;
}

TEST(ArchiveSearch, EveryCapitalOfWindows1252FoldsAndAKeysAccentCounts)
{
    // Each letter pair of the code page, written out here as a reader would.
    const QString capitals = QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                            "ÀÁÂÃÄÅÆÇÈÉÊËÌÍÎÏÐÑÒÓÔÕÖØÙÚÛÜÝÞŠŒŽŸ");
    const QString smalls = QStringLiteral("abcdefghijklmnopqrstuvwxyz"
                                          "àáâãäåæçèéêëìíîïðñòóôõöøùúûüýþšœžÿ");
    // Equal lengths pair each capital with the small letter at the same index.
    ASSERT_EQ(capitals.size(), smalls.size());
    for (qsizetype i = 0; i < capitals.size(); ++i) {
        // A capital folds to its small letter, and a small letter folds to itself.
        EXPECT_EQ(FoldLower(capitals.mid(i, 1)), smalls.mid(i, 1)) << i;
        EXPECT_EQ(FoldLower(smalls.mid(i, 1)), smalls.mid(i, 1)) << i;
    }
    // What has no other case stays: ×, ÷, ß, µ, ª, º, digits, signs.
    const QString others = QStringLiteral("×÷ßµªº0129 .,;'&€ƒ");
    EXPECT_EQ(FoldLower(others), others);
    // The search folds stored bytes with its own table: the same fold, byte for character.
    for (int b = 0; b < 256; ++b) {
        const char byte = char(b);
        const char folded = char(kFoldLowerCp1252[size_t(b)]);
        EXPECT_EQ(FoldLower(DecodeCp1252(&byte, 1)), DecodeCp1252(&folded, 1)) << b;
    }

    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // Card 1 has an accented title, card 2 a ligature and accents in capitals, and card 3 the
    // plain letters.
    test::AppendRecords(path, {MakeRecord({{Titolo, "Le città invisibili"}}),
                               MakeRecord({{Titolo, "ŒUVRES COMPLÈTES"}}),
                               MakeRecord({{Titolo, "Citta senza accento"}})});
    struct Case {
        const char* key;
        std::vector<int> found;
    };
    // CITTÀ hits only card 1, because an accented key letter finds only itself, while citta also
    // hits card 3. The key citta' takes the apostrophe for the accent. OEUVRES misses, since Œ is
    // not spelled out as two letters.
    const Case cases[] = {
        {"CITTÀ", {1}},    {"Città", {1}},  {"citta", {1, 3}},
        {"CITTA", {1, 3}}, {"citta'", {1}}, {"œuvres complètes", {2}},
        {"OEUVRES", {}},   {"oeuvres", {}}, {"ŒUVRES COMPLETES", {2}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(positionsOf(SearchArchive(path, {QString::fromUtf8(c.key)})), c.found) << c.key;
}

TEST(ArchiveSearch, EachFilterSearchesItsOwnField)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // Card i holds the marker in the field of filter i only.
    for (int i = 0; i < kFilterCount; ++i)
        test::AppendRecords(path, {MakeRecord({{kFilterFields[i], "segno"}})});
    const std::array<Field, kFilterCount> expected = {Titolo, Autore, Genere,    Anno,     Editore,
                                                      Dewey,  ISBN,   Etichetta, Curatore, Note};
    // Pins the filter order to these fields, which other tests rely on when they pick a filter by
    // index.
    EXPECT_EQ(kFilterFields, expected);
    for (int i = 0; i < kFilterCount; ++i) {
        SearchFilters filters;
        // A capital key against the stored small letters also checks the fold.
        filters[i] = "SEGNO";
        // Only card i + 1 hits, so no filter reads another filter's field.
        EXPECT_EQ(positionsOf(SearchArchive(path, filters)), std::vector<int>{i + 1}) << i;
    }
}

TEST(ArchiveSearch, MatchesTheStoredFieldUntrimmed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookRecord padded;
    // The raw text keeps two blanks before and after Mare, which setField would have trimmed.
    test::SetRawField(padded, Titolo, "  Mare  ");
    test::AppendRecords(path, {padded});
    // The key mare with two blanks fits inside the stored text; with three blanks it runs past the
    // end of the text, so nothing hits.
    EXPECT_EQ(SearchArchive(path, {"mare  "}).size(), 1u);
    EXPECT_EQ(SearchArchive(path, {"mare   "}).size(), 0u);
}

TEST(ArchiveSearch, MissingArchiveIsCreatedEmpty)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // A search on a path with no archive returns no cards and leaves an empty file at that path.
    EXPECT_TRUE(SearchArchive(path, {"mare"}).empty());
    EXPECT_TRUE(QFileInfo::exists(path));
    EXPECT_EQ(QFileInfo(path).size(), 0);
}

TEST(ArchiveSearch, UnreadableArchiveThrows)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // A directory at the archive's path cannot be read as the archive, so both the search and the
    // line lookup throw ArchiveError instead of returning nothing.
    ASSERT_TRUE(QDir(dir.path()).mkdir(kArchiveFileName));
    EXPECT_THROW(SearchArchive(path, {}), ArchiveError);
    EXPECT_THROW(FindRecordByLine(path, "x"), ArchiveError);
}

TEST(ArchiveSearch, ReadsEveryCardOfALargeArchive)
{
    // More cards than one read block holds, and a trailing fragment.
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookArchive archive(path);
    archive.OpenArchive();
    // Titles 1 to 300 let each result be matched to its position.
    for (int i = 1; i <= 300; ++i)
        archive.AppendRecord(MakeRecord({{Titolo, QString::number(i)}}));
    archive.CloseArchive();
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::Append));
    // The expected count of 300 shows that this raw tail after the last card is not counted as a
    // card.
    file.write("fragment");
    file.close();

    const std::vector<ResultEntry> all = SearchArchive(path, {});
    ASSERT_EQ(all.size(), 300u);
    for (int i = 0; i < 300; ++i) {
        EXPECT_EQ(all[i].position, i + 1);
        // The title column is padded with blanks, so each line starts with the number followed by
        // a blank.
        EXPECT_TRUE(all[i].line.startsWith(QString::number(i + 1) + ' '));
    }
}

TEST(ResultLine, FixedColumnsCutOrFilledYearUncut)
{
    const QString longTitle = QString(60, 'T');
    // Worked widths: the 7-character title plus 48 blanks fills 55, the 18-character author plus
    // 12 blanks fills 30, the 11-character publisher plus 19 blanks fills 30, and the year follows
    // unpadded.
    const QString line = FormatResultLine(MakeRecord({{Titolo, "Il mare"},
                                                      {Autore, "Alessandro Baricco"},
                                                      {Editore, "Feltrinelli"},
                                                      {Anno, "1993"}}));
    EXPECT_EQ(line, QStringLiteral("Il mare") + QString(48, ' ') + "  Autore: Alessandro Baricco" +
                        QString(12, ' ') + "  Editore: Feltrinelli" + QString(19, ' ') +
                        "  Anno: 1993");
    EXPECT_EQ(line.indexOf("  Autore: "), 55);

    // Values that are too long are cut: 60 title characters to 55, 40 author characters to 30 and
    // 45 publisher characters to 30, while the 19-character year is kept whole.
    const QString cut = FormatResultLine(MakeRecord({{Titolo, longTitle},
                                                     {Autore, QString(40, 'A')},
                                                     {Editore, QString(45, 'E')},
                                                     {Anno, "circa [1890-1899] ?"}}));
    EXPECT_EQ(cut, QString(55, 'T') + "  Autore: " + QString(30, 'A') +
                       "  Editore: " + QString(30, 'E') + "  Anno: circa [1890-1899] ?");
    // An empty record gives only labels and blanks: 55 + 10 + 30 + 11 + 30 + 8 = 144 characters.
    EXPECT_EQ(FormatResultLine(BookRecord()).size(), 144);
}

TEST(ResultLine, FieldsAreTrimmedOfBlanksAndControlCodes)
{
    BookRecord record;
    // The tab, carriage return and newline around the title are dropped from the line along with
    // the blanks.
    test::SetRawField(record, Titolo, "\t  Il mare \r\n");
    test::SetRawField(record, Anno, " 1993 ");
    const QString line = FormatResultLine(record);
    // The trimmed title is then padded, so blanks follow it directly.
    EXPECT_TRUE(line.startsWith("Il mare   "));
    EXPECT_TRUE(line.endsWith("  Anno: 1993"));
}

TEST(ResultLine, ListOrderFoldsSmallLettersOnlyAndKeepsEqualLines)
{
    // Titles go in at positions 1 to 11; the repeated ab and the case variant AB give ties for the
    // sort.
    const QStringList titles = {"b1", "A2", "a", "_z", "ab", "a1", "é", "Z", "ab", "AB1", "AB"};
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookArchive archive(path);
    archive.OpenArchive();
    for (const QString& title : titles) {
        BookRecord record;
        record.setField(Titolo, title);
        archive.AppendRecord(record);
    }
    archive.CloseArchive();

    const ResultList list = SearchResults(path, {});
    QStringList sorted;
    std::vector<int> positions;
    for (int row = 0; row < list.count(); ++row) {
        // The first 55 characters are the title column, and trimming drops its padding.
        sorted << list.line(row).left(55).trimmed();
        positions.push_back(list.position(row));
    }
    // A title that begins another comes first; '_' stands after Z once small
    // letters are capitals; é is beyond ASCII.
    EXPECT_EQ(sorted,
              QStringList({"a", "a1", "A2", "ab", "ab", "AB", "AB1", "b1", "Z", "_z", "é"}));
    // Equal lines stay in archive order.
    EXPECT_EQ(std::vector<int>(positions.begin() + 3, positions.begin() + 6),
              (std::vector<int>{5, 9, 11}));
}

TEST(FindNext, CyclesThroughHitsAndWraps)
{
    const QStringList lines = {"001 CONOSCENZA", "945 STORIA. ITALIA", "500 SCIENZE",
                               "945 STORIA. ITALIA, 476-774", "999 STORIA DI MONDI"};
    QString remembered;
    int selected = -1;
    std::vector<int> visits;
    // Starting from -1 with the key Storia, the hits at indexes 1, 3 and 4 are visited in turn,
    // and then the search wraps back to 1.
    for (int i = 0; i < 4; ++i)
        visits.push_back(selected = FindNextInList(lines, "Storia", selected, remembered));
    EXPECT_EQ(visits, (std::vector<int>{1, 3, 4, 1}));
    // The remembered key is the lowered form of what was typed.
    EXPECT_EQ(remembered, "storia");

    // A new key starts from the top whatever is selected.
    EXPECT_EQ(FindNextInList(lines, "STORIA. ITALIA", 4, remembered), 1);
    // The only line with the key stays selected.
    EXPECT_EQ(FindNextInList(lines, "476", 0, remembered), 3);
    // Searching on from index 3 wraps all the way round and lands on 3 again.
    EXPECT_EQ(FindNextInList(lines, "476", 3, remembered), 3);
    // A key on the first line only, found again from a selection elsewhere.
    EXPECT_EQ(FindNextInList(lines, "conoscenza", 2, remembered), 0);
    // With the key already remembered, the search goes on from index 2, wraps past the end and
    // finds index 0 again.
    EXPECT_EQ(FindNextInList(lines, "conoscenza", 2, remembered), 0);
}

TEST(FindNext, MissesEmptyKeysAndEmptyLists)
{
    const QStringList lines = {"È STATO", "STORIA"};
    struct Case {
        const char* what;
        QString key;
        int selected;
        int expected;
    };
    const Case cases[] = {
        {"empty key, no selection: first line", "", -1, 0},
        {"empty key keeps the selection", "", 1, 1},
        {"no hit keeps the selection", "storia italia", 0, 0},
        {"accented capitals fold too", "è", 1, 0},
        {"a plain letter finds its accented forms", "e stato", 1, 0},
        {"an accented letter finds only itself", "é stato", 1, 1},
        {"blanks are part of the key", "storia ", 0, 0},
    };
    for (const Case& c : cases) {
        // Resetting the remembered key before each case makes every key new to the search.
        QString remembered = "altro";
        EXPECT_EQ(FindNextInList(lines, c.key, c.selected, remembered), c.expected) << c.what;
        // The remembered key becomes the lowered key even when nothing is found or the key is
        // empty.
        EXPECT_EQ(remembered, c.key.toLower()) << c.what;
    }
    QString remembered = "altro";
    // An empty list returns -1 and leaves the remembered key untouched.
    EXPECT_EQ(FindNextInList(QStringList{}, "storia", -1, remembered), -1);
    EXPECT_EQ(remembered, "altro");
}

TEST(FindRecord, EqualLinesEachOpenTheirOwnCard)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    // Two volumes whose titles differ only after the 55th character.
    const QString title = "Storia della letteratura italiana dalle origini ai giorni nostri, ";
    test::AppendRecords(path, {MakeRecord({{Titolo, title + "vol. 1"}, {ISBN, "1"}}),
                               MakeRecord({{Titolo, "Altro"}}),
                               MakeRecord({{Titolo, title + "vol. 2"}, {ISBN, "2"}})});
    // A card with this title alone gives the same line as the two volumes, because the ISBN is not
    // part of the line.
    const QString line = FormatResultLine(MakeRecord({{Titolo, title}}));

    // Both equal cards come back in archive order; card 2 gives a different line.
    const std::vector<FoundRecord> equal = FindRecordByLine(path, line);
    ASSERT_EQ(equal.size(), 2u);
    EXPECT_EQ(equal[0].position, 1);
    EXPECT_EQ(equal[1].position, 3);
    // Letter case counts; blanks at the ends do not.
    EXPECT_TRUE(FindRecordByLine(path, line.toUpper()).empty());
    EXPECT_EQ(FindRecordByLine(path, "  " + line + "  ").size(), 2u);

    // When the remembered position is one of the equal cards, that card is returned, as its ISBN
    // shows.
    EXPECT_EQ(FindChosenRecord(path, line, 1)->record.field(ISBN), "1");
    EXPECT_EQ(FindChosenRecord(path, line, 3)->record.field(ISBN), "2");
    // The remembered record no longer gives this line: the last equal one stands in.
    EXPECT_EQ(FindChosenRecord(path, line, 2)->position, 3);
    // A line that no card gives returns an empty optional.
    EXPECT_FALSE(FindChosenRecord(path, "nessuna", 1).has_value());
}

namespace {

// Cards drawn from a few pieces each, so that many lines agree for a long
// stretch (the same title, the same author) and differ only late, in case
// (a–z against A–Z), in accents, in the bytes 0x80–0x9F, or in a year that is
// the start of another; some cards are written twice.
// What a reader expects of a key, character by character: case never counts;
// a plain letter stands for itself with any accent, an accented one for
// itself; a vowel and an apostrophe ending a word for the vowel with an accent
// or for the two as typed.
bool readerFinds(const QString& field, const QString& typed)
{
    // Both the field and the key are folded first, so the matcher below compares small letters
    // only.
    const QString text = FoldLower(field), key = FoldLower(typed);
    // base maps the curly apostrophe to the plain one, and maps a letter whose canonical
    // decomposition starts with an ASCII character to that character. So è gives e, while œ, which
    // has no such decomposition, stays as it is.
    const auto base = [](QChar c) {
        if (c == QChar(0x2019))
            return QChar(u'\'');
        if (c.decompositionTag() == QChar::Canonical && c.decomposition().at(0) < QChar(0x80))
            return c.decomposition().at(0);
        return c;
    };
    // at(t, k) tells whether the key from index k matches the text from index t, trying each
    // reading by recursion; reaching the end of the key counts as a match.
    const std::function<bool(qsizetype, qsizetype)> at = [&](qsizetype t, qsizetype k) {
        if (k == key.size())
            return true;
        const QChar c = key[k];
        // A vowel followed by an apostrophe that ends the key or comes before a non-letter has two
        // readings: one accented form of that vowel in the text, or the vowel and an apostrophe as
        // written. For example, com'e' matches com'è by the first reading.
        if (QStringLiteral("aeiou").contains(c) && k + 1 < key.size() &&
            base(key[k + 1]) == u'\'' && (k + 2 == key.size() || !key[k + 2].isLetter())) {
            return (t < text.size() && base(text[t]) == c && text[t] != c && at(t + 1, k + 2)) ||
                   (t + 1 < text.size() && base(text[t]) == c && base(text[t + 1]) == u'\'' &&
                    at(t + 2, k + 2));
        }
        if (t == text.size())
            return false;
        // A key character that is its own base, such as e, matches any text character with that
        // base, such as è. Any other key character, such as é, matches only itself.
        const bool same = base(c) == c ? base(text[t]) == c : text[t] == c;
        return same && at(t + 1, k + 1);
    };
    // The match may start anywhere in the text, and an empty text never matches.
    for (qsizetype start = 0; start < text.size(); ++start)
        if (at(start, 0))
            return true;
    return false;
}

std::vector<BookRecord> tangledCards()
{
    const char* titles[] = {"Il mare",
                            "il mare",
                            "IL MARE",
                            "Il mar\xE8",
                            "Il mar\xC8",
                            "\x80uro e \x9C",
                            "Zeta",
                            "zeta",
                            "\xE0 rebours",
                            "\xC0 rebours",
                            "Un titolo lungo che supera di molto i cinquantacinque caratteri A",
                            "Un titolo lungo che supera di molto i cinquantacinque caratteri B",
                            "Il\x01mare",
                            "~tilde",
                            "[quadra]",
                            "_sotto_"};
    const char* authors[] = {"Eco", "eco",
                             "\x8A"
                             "ciascia",
                             "\x9A"
                             "ciascia",
                             ""};
    const char* years[] = {"19", "190", "1900", "", "19a", "19A"};
    std::uint32_t seed = 424242;
    // A linear congruential step from a fixed seed, with the low bits dropped, so every run draws
    // the same cards.
    const auto next = [&] { return (seed = seed * 1664525u + 1013904223u) >> 8; };
    std::vector<BookRecord> cards;
    for (int i = 0; i < 400; ++i) {
        BookRecord r;
        // put writes a length byte at the field's offset and the bytes after it unchanged, cut to
        // the field's capacity, so the 0x80–0x9F bytes and control codes reach the archive exactly
        // as they are.
        const auto put = [&](Field f, const char* text) {
            const QByteArray bytes(text);
            r.data()[kFields[f].offset] = char(std::min<int>(bytes.size(), kFields[f].capacity));
            std::copy_n(bytes.constData(), std::min<int>(bytes.size(), kFields[f].capacity),
                        r.data() + kFields[f].offset + 1);
        };
        put(Titolo, titles[next() % std::size(titles)]);
        put(Autore, authors[next() % std::size(authors)]);
        put(Editore, next() % 2 ? "Einaudi" : "einaudi");
        put(Anno, years[next() % std::size(years)]);
        put(Note, titles[next() % std::size(titles)]);
        cards.push_back(r);
        // When the draw is a multiple of five, the same card is appended again, giving equal lines
        // at adjacent positions.
        if (next() % 5 == 0)
            cards.push_back(r);
    }
    return cards;
}

} // namespace

// The window's list (lines made on demand, sorted over bytes) holds the same
// lines in the same order, with the same cards behind them, as the search
// and the sort over texts.
TEST(ResultList, SameLinesAndOrderAsTheTextSearchAndSort)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    BookArchive archive(path);
    archive.OpenArchive();
    for (const BookRecord& card : tangledCards())
        archive.AppendRecord(card);
    archive.CloseArchive();

    // The list order over texts: small letters as capitals, code by code,
    // equal lines in archive order.
    std::vector<ResultEntry> expected = SearchArchive(path, {});
    // The expected order is a stable sort over FoldUpper of each line, so equal lines keep archive
    // order.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const ResultEntry& a, const ResultEntry& b) {
                         return FoldUpper(a.line) < FoldUpper(b.line);
                     });
    const ResultList list = SearchResults(path, {});
    ASSERT_EQ(list.count(), int(expected.size()));
    int longest = 0;
    for (int row = 0; row < list.count(); ++row) {
        // ASSERT stops at the first line that differs instead of reporting every later row.
        ASSERT_EQ(list.line(row), expected[size_t(row)].line) << row;
        EXPECT_EQ(list.position(row), expected[size_t(row)].position) << row;
        longest = std::max(longest, int(expected[size_t(row)].line.size()));
    }
    // longestLine must equal the length of the longest expected line.
    EXPECT_EQ(list.longestLine(), longest);
}

// Filters matched over the stored bytes hit exactly where the folded texts
// hold the folded key.
TEST(ResultList, FiltersHitAsOverTheFoldedTexts)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(kArchiveFileName);
    const std::vector<BookRecord> cards = tangledCards();
    BookArchive archive(path);
    archive.OpenArchive();
    for (const BookRecord& card : cards)
        archive.AppendRecord(card);
    archive.CloseArchive();

    // The keys mix capitals, accents, the apostrophe form, Windows-1252 letters, a character
    // outside that code page, a control code, a long prefix and a key of blanks.
    const QString keys[] = {"mare",      "MARE",   "mar\u00e8", "MAR\u00c8",     "\u00e0 re",
                            "a re",      "mare'",  "mar\u00e9", "mare' ",        "a' rebours",
                            "\u20acuro", "\u0153", "\u0152",    "\u0161ciascia", "\u0160CIASCIA",
                            "?",         "\u4e2d", "il\u0001",  "titolo lungo",  "A",
                            "19a",       "  "};
    for (const QString& key : keys) {
        // Indexes 0, 1, 3 and 9 of kFilterFields are title, author, year and notes, as the order
        // test above pins.
        for (const int filter : {0, 1, 3, 9}) { // title, author, year, notes
            SearchFilters filters;
            filters[size_t(filter)] = key;
            std::vector<int> expected;
            // A filled key is expected to hit wherever readerFinds, applied to the decoded field,
            // says a reader would find it.
            if (IsFilled(key))
                for (size_t i = 0; i < cards.size(); ++i)
                    if (readerFinds(cards[i].field(kFilterFields[size_t(filter)]), key))
                        expected.push_back(int(i) + 1);
            // A key that IsFilled rejects, like the two blanks, filters nothing, so every card is
            // expected.
            if (!IsFilled(key))
                for (size_t i = 0; i < cards.size(); ++i)
                    expected.push_back(int(i) + 1);
            EXPECT_EQ(positionsOf(SearchArchive(path, filters)), expected)
                << key.toStdString() << " in filter " << filter;
            const ResultList list = SearchResults(path, filters);
            // The list is checked only by its count, because its order is covered by the test
            // above.
            EXPECT_EQ(list.count(), int(expected.size())) << key.toStdString();
        }
    }
}
