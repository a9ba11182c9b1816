// The card window's look-up: the button beside the ISBN, Enter in the ISBN
// field, the progress and choice window, against Zebra on 127.0.0.1.
#include "editor_fixture.h"

#include "lookup/library_catalogues.h"
#include "lookup/lookup_window.h"
#include "support/zebra_fixture.h"

#include <QElapsedTimer>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>

using namespace scaffaro;
using scaffaro::test::EditorFixture;
using scaffaro::test::RawField;

namespace {

// Builds one field of a test record from the tag, an empty second member, two blank indicator
// characters and the subfields in the order given.
RawField data(const char* tag, QList<std::pair<char, QByteArray>> subfields)
{
    return {tag, {}, "  ", std::move(subfields)};
}

// Every record shares the language code ita, the place Palermo, the year 1961, the Dewey number
// 853.914 and the author, with surname in $a and forename in $b. Only the ISBN, title and
// publisher vary. The tests read these back as txtLingua "Italiano" and txtAutore "Sciascia,
// Leonardo".
QByteArray record(const QByteArray& isbn, const QByteArray& title, const QByteArray& publisher)
{
    return test::Iso2709(
        {data("010", {{'a', isbn}}), data("101", {{'a', "ita"}}), data("200", {{'a', title}}),
         data("210", {{'a', "Palermo"}, {'c', publisher}, {'d', "1961"}}),
         data("676", {{'a', "853.914"}}), data("700", {{'a', "Sciascia"}, {'b', "Leonardo"}})});
}

// Runs one Zebra server for the whole suite, serving the database nopac, and points each test's
// catalogue file at it. Tests that need other servers replace the catalogue list themselves.
class LookupButtonTest : public EditorFixture {
protected:
    static void SetUpTestSuite()
    {
        s_zebra = new test::ZebraServer;
        // Two records carry ISBN 8806158872 and differ only in publisher, so a search on it yields
        // a choice. 9788804662891 has a single match and is filled in without one.
        s_zebra->AddDatabase(QStringLiteral("nopac"), true,
                             {record("9788804662891", "Il giorno della civetta", "Einaudi"),
                              record("8806158872", "Todo modo", "Einaudi"),
                              record("8806158872", "Todo modo", "Adelphi")});
        // A failed start is not thrown here: it is left in error() and checked before each test.
        s_zebra->Start();
    }
    static void TearDownTestSuite()
    {
        delete s_zebra;
        s_zebra = nullptr;
    }

    void SetUp() override
    {
        // Stops every test at once when the server could not start, printing the server's own
        // error rather than letting each look-up time out.
        ASSERT_TRUE(s_zebra->error().isEmpty()) << s_zebra->error().toStdString();
        EditorFixture::SetUp();
        // The port is the one the server took when it started, so the line is built at run time.
        // The name before the first bar is what the messages and the progress text quote.
        useCatalogues({QStringLiteral("Nazionale di prova | 127.0.0.1:%1/nopac | unimarc | utf-8")
                           .arg(s_zebra->port())});
    }

    // The program is given loopback catalogues only.
    void useCatalogues(const QStringList& lines)
    {
        ASSERT_TRUE(test::WriteLoopbackCatalogues(services.programFolder(), lines));
        const CatalogueList list = ReadCatalogueList(services.programFolder());
        ASSERT_EQ(list.catalogues.size(), lines.size());
        for (const LibraryCatalogue& c : list.catalogues)
            ASSERT_EQ(c.host, QStringLiteral("127.0.0.1"));
    }

    // Lets the look-up window work until it closes, or shows its list.
    void waitForLookUp()
    {
        // The hook returns only when the look-up window has closed by itself or its choice list
        // lstSchede has appeared. It picks nothing, and fails the test after 20 seconds.
        services.onModal = [](QDialog& window) {
            EXPECT_TRUE(QTest::qWaitFor(
                [&window] {
                    auto* list = window.findChild<QListWidget*>(QStringLiteral("lstSchede"));
                    return !window.isVisible() || (list && list->isVisible());
                },
                20000));
        };
    }

    static test::ZebraServer* s_zebra;
};

test::ZebraServer* LookupButtonTest::s_zebra = nullptr;

TEST_F(LookupButtonTest, ButtonFillsTheEmptyCard)
{
    type(QStringLiteral("txtISBN"), QStringLiteral("978-88-04-66289-1"));
    bool progressShown = false;
    // Checks the progress bar at the moment the window is handed over, before any result can hide
    // it. It then waits for the single-match search to close the window by itself.
    services.onModal = [&](QDialog& window) {
        auto* bar = window.findChild<QProgressBar*>(QStringLiteral("barRicerca"));
        progressShown = bar && bar->isVisible() && window.isVisible();
        EXPECT_TRUE(QTest::qWaitFor([&window] { return !window.isVisible(); }, 20000));
    };
    click(QStringLiteral("btnCercaIsbn"));
    EXPECT_TRUE(progressShown);
    // Exactly one modal window, the look-up, was opened.
    EXPECT_EQ(services.modalWindows, QStringList({"frmCerca_Libro"}));
    EXPECT_TRUE(services.messages.isEmpty()) << services.lastMessage().toStdString();
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QStringLiteral("Il giorno della civetta"));
    EXPECT_EQ(edit(QStringLiteral("txtAutore"))->text(), QStringLiteral("Sciascia, Leonardo"));
    EXPECT_EQ(edit(QStringLiteral("txtEditore"))->text(), QStringLiteral("Einaudi"));
    EXPECT_EQ(edit(QStringLiteral("txtCitta"))->text(), QStringLiteral("Palermo"));
    EXPECT_EQ(edit(QStringLiteral("txtDewey"))->text(), QStringLiteral("853.914"));
    EXPECT_EQ(edit(QStringLiteral("txtLingua"))->text(), QStringLiteral("Italiano"));
    // The ISBN as the user typed it stands: it matches the catalogue's.
    EXPECT_EQ(edit(QStringLiteral("txtISBN"))->text(), QStringLiteral("978-88-04-66289-1"));
    EXPECT_EQ(label(QStringLiteral("panInfo")),
              QStringLiteral("Dati della scheda presi dal catalogo Nazionale di prova."));
}

// Runs twice on the same typed card: answering No keeps the typed title, and answering Yes takes
// the catalogue's. In both runs the empty author is filled without a question, and Posizione,
// which the catalogue record lacks, stays.
TEST_F(LookupButtonTest, TypedFieldsAreAskedAbout)
{
    struct Case {
        Answer answer;
        const char* title;
    };
    for (const Case c :
         {Case{Answer::No, "Il mio titolo"}, Case{Answer::Yes, "Il giorno della civetta"}}) {
        NewCard(card);
        services.messages.clear();
        card.setText(Titolo, QStringLiteral("Il mio titolo"));
        card.setText(Posizione, QStringLiteral("Scaffale 3"));
        card.setText(ISBN, QStringLiteral("9788804662891"));
        // The queued answer replies to the one confirmation the look-up shows.
        services.answers = {c.answer};
        waitForLookUp();
        click(QStringLiteral("btnCercaIsbn"));
        ASSERT_EQ(services.messages.size(), 1);
        EXPECT_EQ(services.messages[0].kind, MessageKind::Confirmation);
        // The question lists the typed field with both values, and only it.
        EXPECT_TRUE(services.messages[0].text.contains(
            QStringLiteral("Titolo: \"Il mio titolo\" → \"Il giorno della civetta\"")));
        EXPECT_FALSE(services.messages[0].text.contains(QStringLiteral("Posizione")));
        EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QString::fromUtf8(c.title));
        EXPECT_EQ(edit(QStringLiteral("txtAutore"))->text(), QStringLiteral("Sciascia, Leonardo"));
        EXPECT_EQ(edit(QStringLiteral("txtPosizione"))->text(), QStringLiteral("Scaffale 3"));
    }
}

// The catalogue writes the ISBN without hyphens: the same ISBN as typed, so
// no question, and the typed form stays.
TEST_F(LookupButtonTest, SameIsbnInAnotherFormIsNoChange)
{
    // The ten-digit form is found under the catalogue's 978 thirteen-digit record, as the
    // filled-in title shows.
    type(QStringLiteral("txtISBN"), QStringLiteral("88-04-66289-1"));
    waitForLookUp();
    click(QStringLiteral("btnCercaIsbn"));
    EXPECT_TRUE(services.messages.isEmpty()) << services.lastMessage().toStdString();
    EXPECT_EQ(edit(QStringLiteral("txtISBN"))->text(), QStringLiteral("88-04-66289-1"));
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QStringLiteral("Il giorno della civetta"));
}

TEST_F(LookupButtonTest, SeveralRecordsAreOfferedToChoose)
{
    type(QStringLiteral("txtISBN"), QStringLiteral("8806158872"));
    QStringList offered;
    // Waits for the list rather than for the window to close, since with two matches the window
    // stays open for a choice. It then selects the Adelphi entry by its full text and confirms
    // with btnScegli.
    services.onModal = [&](QDialog& window) {
        auto* list = window.findChild<QListWidget*>(QStringLiteral("lstSchede"));
        ASSERT_TRUE(QTest::qWaitFor([list] { return list->isVisible(); }, 20000));
        for (int i = 0; i < list->count(); ++i)
            offered << list->item(i)->text();
        const int adelphi = offered.indexOf(
            QStringLiteral("Todo modo — Sciascia, Leonardo — Adelphi — 1961 — Nazionale di prova"));
        ASSERT_GE(adelphi, 0) << offered.join(u'\n').toStdString();
        list->setCurrentRow(adelphi);
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnScegli")),
                          Qt::LeftButton);
    };
    click(QStringLiteral("btnCercaIsbn"));
    // Only the two records with this ISBN are offered, not the database's third record.
    EXPECT_EQ(offered.size(), 2);
    EXPECT_EQ(edit(QStringLiteral("txtEditore"))->text(), QStringLiteral("Adelphi"));
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QStringLiteral("Todo modo"));
}

TEST_F(LookupButtonTest, AnnullaLeavesTheCardAsItWas)
{
    // The catalogue Muto points at this Silent server, which keeps the search running so the
    // window can be cancelled mid-way.
    test::RogueServer silent(test::RogueServer::Kind::Silent);
    useCatalogues(
        {QStringLiteral("Muto | 127.0.0.1:%1/nopac | unimarc | utf-8").arg(silent.port())});
    type(QStringLiteral("txtISBN"), QStringLiteral("9788804662891"));
    QString state;
    services.onModal = [&](QDialog& window) {
        // The catalogue is being asked, and the window still answers.
        EXPECT_TRUE(QTest::qWaitFor([&] {
            state = window.findChild<QLabel*>(QStringLiteral("lblStato"))->text();
            return state.contains(QStringLiteral("Muto"));
        }));
        QTest::mouseClick(window.findChild<QPushButton*>(QStringLiteral("btnAnnulla")),
                          Qt::LeftButton);
        EXPECT_FALSE(window.isVisible());
    };
    QElapsedTimer timer;
    timer.start();
    click(QStringLiteral("btnCercaIsbn"));
    // The whole look-up, cancel included, ends within five seconds, so Annulla does not wait for
    // the silent server.
    EXPECT_LT(timer.elapsed(), 5000);
    EXPECT_EQ(state, QStringLiteral("Ricerca nel catalogo Muto in corso..."));
    // No message and no change: a cancelled look-up is not reported as a failure.
    EXPECT_TRUE(services.messages.isEmpty());
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QString());
    EXPECT_EQ(edit(QStringLiteral("txtISBN"))->text(), QStringLiteral("9788804662891"));
}

TEST_F(LookupButtonTest, FailuresAreToldAndChangeNothing)
{
    test::RogueServer silent(test::RogueServer::Kind::Silent);
    // A free port on which nothing is started here, so connecting to catalogue Spento fails.
    const int nobody = test::FreeLoopbackPort();
    struct Case {
        QStringList catalogues;
        const char* isbn;
        MessageKind kind;
        const char* message;
    };
    // An ISBN absent from the catalogue gives Information. Two catalogues that both fail, one with
    // nothing listening and one silent, give one Warning naming both. An empty catalogue list
    // gives a Warning about Cataloghi.txt.
    const Case cases[] = {
        {{QStringLiteral("Nazionale di prova | 127.0.0.1:%1/nopac | unimarc | utf-8")
              .arg(s_zebra->port())},
         "9788810000007",
         MessageKind::Information,
         "Il libro non è presente nel catalogo Nazionale di prova."},
        {{QStringLiteral("Spento | 127.0.0.1:%1/nopac | unimarc | utf-8").arg(nobody),
          QStringLiteral("Muto | 127.0.0.1:%1/nopac | unimarc | utf-8").arg(silent.port())},
         "9788804662891",
         MessageKind::Warning,
         "Nessun catalogo risponde: controllare il collegamento a Internet (i cataloghi Spento e "
         "Muto non rispondono)."},
        {{},
         "9788804662891",
         MessageKind::Warning,
         "Nessun catalogo in cui cercare: il file Cataloghi.txt nella cartella del programma non "
         "ne indica nessuno valido."},
    };
    // A short timeout lets the silent catalogue fail within the case. It is a setting shared by
    // every look-up window, so it is put back after the loop.
    TfrmCerca_Libro::timeoutMs() = 500;
    for (const Case& c : cases) {
        NewCard(card);
        services.messages.clear();
        useCatalogues(c.catalogues);
        type(QStringLiteral("txtISBN"), QString::fromLatin1(c.isbn));
        waitForLookUp();
        click(QStringLiteral("btnCercaIsbn"));
        // Each failure is one message, and the expected text is printed when the count differs.
        ASSERT_EQ(services.messages.size(), 1) << c.message;
        EXPECT_EQ(services.messages[0].kind, c.kind);
        EXPECT_EQ(services.messages[0].text, QString::fromUtf8(c.message));
        EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QString());
    }
    TfrmCerca_Libro::timeoutMs() = 10000;
}

// Enter in txtISBN starts the look-up only when the ISBN is the card's one typed field.
TEST_F(LookupButtonTest, EnterInTheIsbnFieldOfAnEmptyCardLooksUp)
{
    waitForLookUp();
    type(QStringLiteral("txtISBN"), QStringLiteral("9788804662891"));
    QTest::keyClick(edit(QStringLiteral("txtISBN")), Qt::Key_Return);
    EXPECT_EQ(services.modalWindows, QStringList({"frmCerca_Libro"}));
    EXPECT_EQ(edit(QStringLiteral("txtTitolo"))->text(), QStringLiteral("Il giorno della civetta"));

    // With other fields typed, Enter only moves on.
    NewCard(card);
    // The editor is made the active window again after the look-up window, so the keys and the
    // focus check below reach it.
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    type(QStringLiteral("txtTitolo"), QStringLiteral("Qualcosa"));
    type(QStringLiteral("txtISBN"), QStringLiteral("9788804662891"));
    QTest::keyClick(edit(QStringLiteral("txtISBN")), Qt::Key_Return);
    // Still the one window from the first half: Enter opened no second look-up and moved the focus
    // on instead.
    EXPECT_EQ(services.modalWindows.size(), 1);
    EXPECT_EQ(focusedName(), QStringLiteral("txtLingua"));
}

// An ISBN that differs from the catalogue's only in its last digit shows lblAvvisoIsbn, and the
// button then warns without opening a window. Save still stores the ISBN as typed, and typing the
// right digit hides the warning.
TEST_F(LookupButtonTest, WrongCheckDigitIsToldButSaveTakesTheCard)
{
    QLabel* warning = child<QLabel>(QStringLiteral("lblAvvisoIsbn"));
    type(QStringLiteral("txtTitolo"), QStringLiteral("Titolo"));
    type(QStringLiteral("txtAutore"), QStringLiteral("Autore"));
    type(QStringLiteral("txtISBN"), QStringLiteral("9788804662890"));
    EXPECT_TRUE(warning->isVisible());
    click(QStringLiteral("btnCercaIsbn"));
    ASSERT_EQ(services.messages.size(), 1);
    EXPECT_EQ(services.messages[0].kind, MessageKind::Warning);
    EXPECT_TRUE(services.modalWindows.isEmpty());
    click(QStringLiteral("cmdSalva"));
    EXPECT_EQ(services.lastMessage(),
              QStringLiteral("La scheda corrente è stata inserita in archivio."));
    EXPECT_EQ(storedRecord(1).field(ISBN), QStringLiteral("9788804662890"));
    type(QStringLiteral("txtISBN"), QStringLiteral("9788804662891"));
    EXPECT_FALSE(warning->isVisible());
}

} // namespace
