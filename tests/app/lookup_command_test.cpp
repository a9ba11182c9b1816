// "scaffaro --lookup ISBN" and "--lookup-file FILE": the program itself,
// copied into a Program folder whose Cataloghi.txt names Zebra on 127.0.0.1.
#include "app/command_line.h"
#include "archive/book_archive.h"
#include "lookup/library_catalogues.h"
#include "support/zebra_fixture.h"

#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

using namespace scaffaro;

namespace {

// Builds one field of a test record; only the tag and the subfields differ from call to call,
// while the other two members are always an empty value and two blanks.
test::RawField data(const char* tag, QList<std::pair<char, QByteArray>> subfields)
{
    return {tag, {}, "  ", std::move(subfields)};
}

// Outcome of one run: status stays -1 when the program did not finish within the wait or did not
// exit normally, so it never matches the 0, 1 or 2 the tests expect; out and err are the two
// streams decoded as UTF-8.
struct ProgramRun {
    int status = -1;
    QString out;
    QString err;
};

// One catalogue server serves the whole suite. Each test gets a fresh temporary program folder
// that holds a catalogue list naming only that server and a copy of the program, plus a second
// folder for input files.
class LookupCommandTest : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        // The nopac database holds two records: one with a 13-digit ISBN and every field the card
        // prints, and one with the 10-digit ISBN 8806158872 that carries only a title and an
        // author.
        s_zebra = new test::ZebraServer;
        s_zebra->AddDatabase(
            QStringLiteral("nopac"), true,
            {test::Iso2709({data("010", {{'a', "978-88-04-66289-1"}, {'d', "EUR 13,00"}}),
                            data("101", {{'a', "ita"}}), data("102", {{'a', "IT"}}),
                            data("200", {{'a', "Il giorno della civetta"}}),
                            data("210", {{'a', "Torino"}, {'c', "Einaudi"}, {'d', "1961"}}),
                            data("215", {{'a', "143 p."}}),
                            data("700", {{'a', "Sciascia"}, {'b', "Leonardo"}})}),
             test::Iso2709({data("010", {{'a', "8806158872"}}), data("200", {{'a', "Todo modo"}}),
                            data("700", {{'a', "Sciascia"}, {'b', "Leonardo"}})})});
        s_zebra->Start();
    }
    static void TearDownTestSuite()
    {
        // Reset to null so that nothing can reach the deleted server between suites.
        delete s_zebra;
        s_zebra = nullptr;
    }

    void SetUp() override
    {
        // A server that failed to start stops every test here, with the server's own error,
        // instead of letting them fail later as lookups that found nothing.
        ASSERT_TRUE(s_zebra->error().isEmpty()) << s_zebra->error().toStdString();
        // Written before the program starts: it must never try the real catalogues.
        ASSERT_TRUE(test::WriteLoopbackCatalogues(
            folder(), {QStringLiteral("Nazionale di prova | 127.0.0.1:%1/nopac | unimarc | utf-8")
                           .arg(s_zebra->port())}));
        const CatalogueList list = ReadCatalogueList(folder());
        ASSERT_FALSE(list.written);
        for (const LibraryCatalogue& c : list.catalogues)
            ASSERT_EQ(c.host, QStringLiteral("127.0.0.1"));
        // The copy lives in the same folder as the catalogue list; archiveSize looks for the
        // archive there as well.
        copy = program.filePath(QStringLiteral("scaffaro"));
        ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_PROGRAM), copy));
    }

    // The folder path with a trailing slash, in the form WriteLoopbackCatalogues and
    // ReadCatalogueList are given it.
    QString folder() const { return program.path() + u'/'; }

    // The program without a display.
    ProgramRun run(const QStringList& arguments)
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Removing all three leaves the child no display to open, so these command-line modes are
        // exercised exactly as they would run on a server.
        for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(QString::fromLatin1(name));
        process.setProcessEnvironment(environment);
        process.start(copy, arguments);
        ProgramRun r;
        if (!process.waitForFinished(60000))
            return r;
        // A crash counts as -1 rather than as its exit code.
        r.status = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        r.out = QString::fromUtf8(process.readAllStandardOutput());
        r.err = QString::fromUtf8(process.readAllStandardError());
        return r;
    }

    // QFileInfo reports 0 both for an empty archive and for one that does not exist, so 0 means no
    // record was written.
    qint64 archiveSize() const { return QFileInfo(program.filePath(kArchiveFileName)).size(); }

    QTemporaryDir program;
    QTemporaryDir files;
    QString copy;
    // Shared by every test of the suite; created in SetUpTestSuite and deleted in
    // TearDownTestSuite.
    static test::ZebraServer* s_zebra;
};

test::ZebraServer* LookupCommandTest::s_zebra = nullptr;

TEST_F(LookupCommandTest, PrintsTheCardFound)
{
    // The 10-digit and the 13-digit forms of the same book both find the record stored under
    // 978-88-04-66289-1. The card shows the ISBN as the record holds it, and the codes IT and ita
    // as Italia and Italiano.
    for (const char* isbn : {"88-04-66289-1", "978-88-04-66289-1"}) {
        const ProgramRun r = run({QStringLiteral("--lookup"), QString::fromLatin1(isbn)});
        EXPECT_EQ(r.status, 0) << r.err.toStdString();
        EXPECT_EQ(r.out, QStringLiteral("Titolo: Il giorno della civetta\n"
                                        "Autore: Sciascia, Leonardo\n"
                                        "Nazione: Italia\n"
                                        "Anno: 1961\n"
                                        "Editore: Einaudi\n"
                                        "Citta: Torino\n"
                                        "ISBN: 978-88-04-66289-1\n"
                                        "Lingua: Italiano\n"
                                        "Pagine: 143 p.\n"
                                        "Prezzo: EUR 13,00\n"
                                        "Catalogo: Nazionale di prova\n"));
        EXPECT_EQ(r.err, QString());
    }
    // A single lookup only prints; it never adds a card to the archive.
    EXPECT_EQ(archiveSize(), 0);
}

TEST_F(LookupCommandTest, ExitStatusSaysWhatHappened)
{
    // A loopback port on which no server listens, so the catalogue named on it never answers.
    const int nobody = test::FreeLoopbackPort();
    struct Case {
        QStringList arguments;
        bool reachable;
        int status;
        const char* err;
    };
    // Status 1 means the lookup ran but found nothing or reached no catalogue; status 2 means the
    // arguments were wrong. 9788804662890 differs from the valid ISBN only in its last digit, and
    // 12345 has five digits.
    const Case cases[] = {
        {{"--lookup", "9788810000007"},
         true,
         1,
         "scaffaro: Il libro non è presente nel catalogo Nazionale di prova.\n"},
        {{"--lookup", "9788804662891"},
         false,
         1,
         "scaffaro: Nessun catalogo risponde: controllare il collegamento a Internet (il "
         "catalogo Spento non risponde).\n"},
        {{"--lookup", "9788804662890"},
         true,
         2,
         "scaffaro: l'ISBN 9788804662890 non è valido: la cifra di controllo è sbagliata.\n"},
        {{"--lookup", "12345"},
         true,
         2,
         "scaffaro: \"12345\" non è un ISBN (servono 10 o 13 cifre).\n"},
        {{"--lookup"}, true, 2, "scaffaro: dopo --lookup va indicato l'ISBN del libro.\n"},
        {{"--lookup", "8804662891", "--dry-run"},
         true,
         2,
         "scaffaro: --dry-run va usato con --lookup-file FILE.\n"},
        {{"--lookup", "8804662891", "altro"},
         true,
         2,
         "scaffaro: argomento non valido: altro (scaffaro --help elenca le opzioni)\n"},
    };
    for (const Case& c : cases) {
        // The unreachable case rewrites the list to name only Spento, and the list stays that way
        // for the rest of the loop. The not-found case therefore has to come first; the later
        // cases fail on their arguments before any catalogue is asked.
        if (!c.reachable) {
            ASSERT_TRUE(test::WriteLoopbackCatalogues(
                folder(),
                {QStringLiteral("Spento | 127.0.0.1:%1/nopac | unimarc | utf-8").arg(nobody)}));
        }
        const ProgramRun r = run(c.arguments);
        EXPECT_EQ(r.status, c.status) << c.arguments.join(u' ').toStdString();
        EXPECT_EQ(r.err, QString::fromUtf8(c.err)) << c.arguments.join(u' ').toStdString();
        // Every failing case writes only to standard error.
        EXPECT_EQ(r.out, QString());
    }
}

TEST_F(LookupCommandTest, FileOfIsbnsAppendsTheCardsFound)
{
    const QString list = files.filePath(QStringLiteral("isbn.txt"));
    QFile f(list);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("978-88-04-66289-1\n\n88-06-15887-2\n9788810000007\n9788804662890\n");
    f.close();

    const ProgramRun trial =
        run({QStringLiteral("--lookup-file"), list, QStringLiteral("--dry-run")});
    EXPECT_EQ(trial.status, 0) << trial.err.toStdString();
    // startsWith, because more lines follow the two that matter here; the size check right after
    // shows that a trial run writes nothing.
    EXPECT_TRUE(trial.out.startsWith(QStringLiteral("File isbn.txt: 3 ISBN, 2 libri trovati.\n"
                                                    "Prova: sarebbero aggiunte le schede numeri "
                                                    "da 1 a 2.\n")))
        << trial.out.toStdString();
    EXPECT_EQ(archiveSize(), 0);

    const ProgramRun done = run({QStringLiteral("--lookup-file"), list});
    EXPECT_EQ(done.status, 0) << done.err.toStdString();
    // On an empty archive the new cards are numbered 1 and 2. A bad line is reported by its line
    // number, and a book that is not found by its ISBN.
    EXPECT_EQ(done.out, QStringLiteral("File isbn.txt: 3 ISBN, 2 libri trovati.\n"
                                       "Aggiunte le schede numeri da 1 a 2.\n"
                                       "Riga 5: l'ISBN 9788804662890 non è valido: la cifra di "
                                       "controllo è sbagliata.\n"
                                       "ISBN 9788810000007: Il libro non è presente nel catalogo "
                                       "Nazionale di prova.\n"));
    // Two whole records and nothing else; they are read back in the order of the file.
    ASSERT_EQ(archiveSize(), 2 * kRecordSize);
    BookArchive archive(program.filePath(kArchiveFileName));
    archive.OpenArchive();
    EXPECT_EQ(archive.ReadRecord(1).field(Titolo), QStringLiteral("Il giorno della civetta"));
    EXPECT_EQ(archive.ReadRecord(2).field(Titolo), QStringLiteral("Todo modo"));
    archive.CloseArchive();
}

} // namespace
