// The look-up against a real Z39.50 server: Zebra on 127.0.0.1, built from
// records the test writes, and small servers that misbehave.
#include "support/zebra_fixture.h"

#include "lookup/catalogue_search.h"
#include "lookup/record_mapping.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <memory>

namespace scaffaro {
namespace {

using test::Iso2709;
using test::RawField;
using test::RogueServer;
using test::ZebraServer;

// Builds a data field: the second member, which holds a control field's value, stays empty, and
// both indicators are blank, so the field carries only its subfields.
RawField data(const char* tag, QList<std::pair<char, QByteArray>> subfields)
{
    return {tag, {}, "  ", std::move(subfields)};
}

// Puts ISBN, title, author and publisher into the UNIMARC tags 010, 200, 700 and 210. The place,
// year, language and the author's given name are fixed, so records made here differ only in these
// four values. The mapping turns 700 $a and $b into "Sciascia, Leonardo", which
// CardIsTheRecordsMapping checks.
QByteArray unimarc(const QByteArray& isbn, const QByteArray& title, const QByteArray& author,
                   const QByteArray& publisher = "Einaudi")
{
    return Iso2709({data("010", {{'a', isbn}}), data("101", {{'a', "ita"}}),
                    data("200", {{'a', title}}),
                    data("210", {{'a', "Torino"}, {'c', publisher}, {'d', "2017"}}),
                    data("700", {{'a', author}, {'b', "Leonardo"}})});
}

// Writes a MARC 21 record with ISBN in 020, author in 100 and title in 245. leader9 goes into the
// leader: an 'a' there makes a record say it is in UTF-8, whatever charset its catalogue declares.
QByteArray marc21(const QByteArray& isbn, const QByteArray& title, const QByteArray& author,
                  char leader9 = ' ')
{
    return Iso2709(
        {data("020", {{'a', isbn}}), data("100", {{'a', author}}), data("245", {{'a', title}})},
        leader9);
}

// Describes a catalogue on the loopback address. Charset defaults to UTF-8, and only the Congresso
// catalogue overrides it.
LibraryCatalogue loopback(const QString& name, int port, const QString& database,
                          RecordSyntax syntax, RecordCharset charset = RecordCharset::Utf8)
{
    LibraryCatalogue c;
    c.name = name;
    c.host = QStringLiteral("127.0.0.1");
    c.port = port;
    c.database = database;
    c.syntax = syntax;
    c.charset = charset;
    return c;
}

class CatalogueSearchTest : public ::testing::Test {
protected:
    // Starts one Zebra for the whole suite and loads it with records written by this file. A
    // failed start is kept in s_error rather than failing here, so each test's SetUp can stop with
    // that message.
    static void SetUpTestSuite()
    {
        s_zebra = new ZebraServer;
        QList<QByteArray> national = {
            unimarc("978-88-04-66289-1", "Il giorno della civetta", "Sciascia"),
            unimarc("8806158872", "Todo modo", "Sciascia"),
        };
        // Three editions of one title: a search by title and author finds them all.
        for (const char* publisher : {"Adelphi", "Einaudi", "Mondadori"})
            national << unimarc("9788845207235", "Il contesto", "Sciascia", publisher);
        s_zebra->AddDatabase(QStringLiteral("nopac"), true, national);
        // The first record is the only one that holds a MARC-8 combining mark. The third has UTF-8
        // bytes and leader9 'a', although congress() declares MARC-8. AccentsInMarc8AndUtf8Records
        // expects both to decode correctly.
        s_zebra->AddDatabase(
            QStringLiteral("LCDB"), false,
            {marc21("9780306406157", "The hobbit", "Tolkien, J. R. R."),
             // MARC-8: a combining grave before the letter it sits on.
             marc21("8807000016",
                    "Citt\xE1"
                    "a invisibili",
                    "Calvino, Italo"),
             marc21("9788817000024", "Perch\xC3\xA9 leggere i classici", "Calvino, Italo", 'a')});
        // On failure the server's error text is kept; the tests report it through SetUp.
        if (!s_zebra->Start())
            s_error = s_zebra->error();
    }
    static void TearDownTestSuite()
    {
        delete s_zebra;
        s_zebra = nullptr;
    }
    // When the fixture failed to start, every test aborts here and prints the server's error
    // instead of failing later on a connection error.
    void SetUp() override { ASSERT_TRUE(s_error.isEmpty()) << s_error.toStdString(); }

    // The national catalogue: UNIMARC records in UTF-8, held in the "nopac" database on the
    // fixture's port.
    static LibraryCatalogue national()
    {
        return loopback(QStringLiteral("Nazionale"), s_zebra->port(), QStringLiteral("nopac"),
                        RecordSyntax::Unimarc);
    }
    // The MARC 21 catalogue declares MARC-8. Its third record still has to be read as UTF-8
    // because of its leader.
    static LibraryCatalogue congress()
    {
        return loopback(QStringLiteral("Congresso"), s_zebra->port(), QStringLiteral("LCDB"),
                        RecordSyntax::Marc21, RecordCharset::Marc8);
    }
    // A 400 ms timeout keeps the failing-server cases short; those cases require each search to
    // end within 5000 ms.
    static LookupOptions quick()
    {
        LookupOptions options;
        options.timeoutMs = 400;
        return options;
    }

    // Shared by all tests of the suite. s_error stays empty exactly when the server started.
    static ZebraServer* s_zebra;
    static QString s_error;
};

ZebraServer* CatalogueSearchTest::s_zebra = nullptr;
QString CatalogueSearchTest::s_error;

// Each typed form must give exactly one hit, taken from whichever of the two catalogues holds it.
// The forms are hyphenated, spaced, bare, ISBN-10 and ISBN-13, so the search must try other forms
// than the one typed.
TEST_F(CatalogueSearchTest, EveryIsbnFormFindsTheBook)
{
    struct Case {
        const char* typed;
        const char* title;
    };
    // Stored with hyphens as ISBN-13 (found from either form with hyphens: the
    // hyphens say where the words of the catalogue's index end), bare as
    // ISBN-10, bare as ISBN-13.
    const Case cases[] = {
        {"978-88-04-66289-1", "Il giorno della civetta"},
        {"88-04-66289-1", "Il giorno della civetta"},
        {"88 04 66289 1", "Il giorno della civetta"},
        {"9788806158873", "Todo modo"},
        {"978-88-06-15887-3", "Todo modo"},
        {"0-306-40615-2", "The hobbit"},
        {"0306406152", "The hobbit"},
    };
    // Catalogues are asked in this order. The hobbit is only in Congresso, so its cases also cover
    // falling through a NotFound from Nazionale.
    CatalogueSearch search({national(), congress()}, quick());
    for (const Case& c : cases) {
        // The request holds an ISBN, a title and an author; here only the ISBN is filled.
        const LookupResult result = search.find({QString::fromLatin1(c.typed), {}, {}});
        ASSERT_EQ(result.outcome, CatalogueOutcome::Found) << c.typed;
        ASSERT_EQ(result.hits.size(), 1) << c.typed;
        EXPECT_EQ(result.hits[0].card[Titolo], QString::fromLatin1(c.title)) << c.typed;
    }
}

// The card from the server must equal the card CardFromIso2709 makes from the same bytes. The
// search may therefore add nothing to the mapping except the catalogue's name and the message.
TEST_F(CatalogueSearchTest, CardIsTheRecordsMapping)
{
    CatalogueSearch search({national()}, quick());
    const LookupResult result = search.find({QStringLiteral("88-04-66289-1"), {}, {}});
    // On failure this prints the user message and the first catalogue's detail, which tells a
    // connection problem from a mapping one.
    ASSERT_EQ(result.hits.size(), 1)
        << result.message().toStdString() << " " << result.answers.value(0).detail.toStdString();
    CardTexts expected;
    // Rebuilds byte for byte the record the fixture stored under this ISBN.
    ASSERT_TRUE(CardFromIso2709(unimarc("978-88-04-66289-1", "Il giorno della civetta", "Sciascia"),
                                RecordSyntax::Unimarc, RecordCharset::Utf8, expected));
    EXPECT_EQ(result.hits[0].card, expected);
    EXPECT_EQ(result.hits[0].card[Autore], QStringLiteral("Sciascia, Leonardo"));
    EXPECT_EQ(result.hits[0].card[Editore], QStringLiteral("Einaudi"));
    EXPECT_EQ(result.hits[0].catalogue, QStringLiteral("Nazionale"));
    EXPECT_EQ(result.message(),
              QStringLiteral("Scheda compilata con i dati del catalogo Nazionale."));
}

// Both records come from the MARC-8 catalogue. The first must decode its combining mark, and the
// second must be read as UTF-8 because its leader says so.
TEST_F(CatalogueSearchTest, AccentsInMarc8AndUtf8Records)
{
    CatalogueSearch search({congress()}, quick());
    const LookupResult marc8 = search.find({QStringLiteral("8807000016"), {}, {}});
    ASSERT_EQ(marc8.hits.size(), 1);
    EXPECT_EQ(marc8.hits[0].card[Titolo], QStringLiteral("Città invisibili"));
    const LookupResult utf8 = search.find({QStringLiteral("9788817000024"), {}, {}});
    ASSERT_EQ(utf8.hits.size(), 1);
    EXPECT_EQ(utf8.hits[0].card[Titolo], QStringLiteral("Perché leggere i classici"));
}

// The three editions share an ISBN and differ only in publisher. All of them must come back, not
// just the first record.
TEST_F(CatalogueSearchTest, SeveralRecordsAreAllGiven)
{
    CatalogueSearch search({national()}, quick());
    const LookupResult byIsbn = search.find({QStringLiteral("9788845207235"), {}, {}});
    ASSERT_EQ(byIsbn.outcome, CatalogueOutcome::Found);
    QStringList publishers;
    for (const LookupHit& h : byIsbn.hits)
        publishers << h.card[Editore];
    // The order of hits is not part of the contract, so the publishers are sorted before
    // comparing.
    publishers.sort();
    EXPECT_EQ(publishers, QStringList({"Adelphi", "Einaudi", "Mondadori"}));

    // Title and author words, in lower case, find all three editions.
    const LookupResult byWords =
        search.find({{}, QStringLiteral("contesto"), QStringLiteral("sciascia")});
    EXPECT_EQ(byWords.hits.size(), 3);
    const LookupResult byTitle = search.find({{}, QStringLiteral("todo modo"), {}});
    ASSERT_EQ(byTitle.hits.size(), 1);
    // The ISBN is given as the record stores it (bare ISBN-10), not as it was searched.
    EXPECT_EQ(byTitle.hits[0].card[ISBN], QStringLiteral("8806158872"));
}

// The asking callback records each catalogue's name as it is asked. Nazionale answers NotFound and
// Congresso finds the book, so both names appear in order and answers keeps one entry per
// catalogue asked.
TEST_F(CatalogueSearchTest, CataloguesAreAskedInOrderUntilOneFinds)
{
    QStringList asked;
    LookupOptions options = quick();
    options.asking = [&asked](const QString& name) { asked << name; };
    CatalogueSearch told({national(), congress()}, options);
    const LookupResult result = told.find({QStringLiteral("9780306406157"), {}, {}});
    ASSERT_EQ(result.outcome, CatalogueOutcome::Found);
    EXPECT_EQ(result.hits[0].catalogue, QStringLiteral("Congresso"));
    EXPECT_EQ(asked, QStringList({"Nazionale", "Congresso"}));
    ASSERT_EQ(result.answers.size(), 2);
    EXPECT_EQ(result.answers[0].outcome, CatalogueOutcome::NotFound);
}

TEST_F(CatalogueSearchTest, NotFoundAnywhere)
{
    CatalogueSearch search({national(), congress()}, quick());
    const LookupResult result = search.find({QStringLiteral("9788810000007"), {}, {}});
    // With no hit, the message names every catalogue asked, joined by "e".
    EXPECT_EQ(result.outcome, CatalogueOutcome::NotFound);
    EXPECT_TRUE(result.hits.isEmpty());
    EXPECT_EQ(result.message(),
              QStringLiteral("Il libro non è presente nei cataloghi Nazionale e Congresso."));
}

// One CatalogueSearch serves 30 searches. Odd i asks for a book in Nazionale; even i asks for one
// only in Congresso, so both catalogues are asked again and again.
TEST_F(CatalogueSearchTest, ManyLookUpsOnOneConnection)
{
    CatalogueSearch search({national(), congress()}, quick());
    for (int i = 0; i < 30; ++i) {
        const LookupResult result = search.find(
            {i % 2 ? QStringLiteral("8806158872") : QStringLiteral("0306406152"), {}, {}});
        ASSERT_EQ(result.outcome, CatalogueOutcome::Found) << i;
    }
}

// Catalogues that cannot give an answer, each with its outcome and the
// sentence the user reads; a working catalogue after them still answers.
TEST_F(CatalogueSearchTest, CataloguesThatFail)
{
    // silent accepts connections and never replies. breaksOff is given the Zebra port, and the
    // case below expects it to close during an answer.
    RogueServer silent(RogueServer::Kind::Silent);
    RogueServer breaksOff(RogueServer::Kind::BreaksOff, s_zebra->port());
    struct Case {
        const char* what;
        int port;
        CatalogueOutcome outcome;
        const char* message;
    };
    // The three failures give three outcomes. Unreachable and TimedOut share the message that
    // blames the connection, while Interrupted gets its own.
    const Case cases[] = {
        {"nobody listens", test::FreeLoopbackPort(), CatalogueOutcome::Unreachable,
         "Nessun catalogo risponde: controllare il collegamento a Internet (il catalogo Guasto "
         "non risponde)."},
        {"accepts and never answers", silent.port(), CatalogueOutcome::TimedOut,
         "Nessun catalogo risponde: controllare il collegamento a Internet (il catalogo Guasto "
         "non risponde)."},
        {"closes in the middle of an answer", breaksOff.port(), CatalogueOutcome::Interrupted,
         "Il collegamento con il catalogo Guasto si è interrotto."},
    };
    for (const Case& c : cases) {
        const LibraryCatalogue broken = loopback(QStringLiteral("Guasto"), c.port,
                                                 QStringLiteral("nopac"), RecordSyntax::Unimarc);
        // Even when nothing answers, the 400 ms timeout must end the search well inside 5 seconds.
        QElapsedTimer timer;
        timer.start();
        CatalogueSearch alone({broken}, quick());
        const LookupResult result = alone.find({QStringLiteral("88-04-66289-1"), {}, {}});
        EXPECT_EQ(result.outcome, c.outcome) << c.what;
        EXPECT_EQ(result.message(), QString::fromUtf8(c.message)) << c.what;
        EXPECT_LT(timer.elapsed(), 5000) << c.what;

        // With a working catalogue after the broken one, the search still succeeds. The broken
        // catalogue's own outcome stays in answers[0].
        CatalogueSearch withSpare({broken, national()}, quick());
        const LookupResult spare = withSpare.find({QStringLiteral("88-04-66289-1"), {}, {}});
        EXPECT_EQ(spare.outcome, CatalogueOutcome::Found) << c.what;
        ASSERT_EQ(spare.answers.size(), 2) << c.what;
        EXPECT_EQ(spare.answers[0].outcome, c.outcome) << c.what;
    }
}

// The 60 s timeout cannot end this search within the test; only the cancelled callback can. That
// callback turns true after 200 ms, so the result must be Cancelled well inside 5 seconds.
TEST_F(CatalogueSearchTest, CancelStopsAWaitingSearch)
{
    RogueServer silent(RogueServer::Kind::Silent);
    LookupOptions options;
    options.timeoutMs = 60000;
    QElapsedTimer timer;
    timer.start();
    options.cancelled = [&timer] { return timer.elapsed() > 200; };
    CatalogueSearch search({loopback(QStringLiteral("Muto"), silent.port(), QStringLiteral("x"),
                                     RecordSyntax::Unimarc)},
                           options);
    const LookupResult result = search.find({QStringLiteral("8804662891"), {}, {}});
    EXPECT_EQ(result.outcome, CatalogueOutcome::Cancelled);
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(result.message(), QStringLiteral("Ricerca annullata."));
}

TEST_F(CatalogueSearchTest, NoCataloguesToAsk)
{
    // With an empty catalogue list the exact outcome is not checked. The message must point to the
    // catalogue file the user edits.
    CatalogueSearch search({}, quick());
    const LookupResult result = search.find({QStringLiteral("8804662891"), {}, {}});
    EXPECT_NE(result.outcome, CatalogueOutcome::Found);
    EXPECT_TRUE(result.message().contains(QLatin1String("Cataloghi.txt")));
}

} // namespace
} // namespace scaffaro
