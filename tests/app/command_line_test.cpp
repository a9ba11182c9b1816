/*
 * Tests the command line in two ways. RunCommandLine is called in-process, with temporary files
 * standing in for standard output and error, and the built program is started as a child process.
 * The fixture gives each test a Program folder, which holds the archive, and a separate folder for
 * spreadsheets; run() gathers the status and both outputs. Among the behaviours checked: help
 * exits with status 0, arguments it does not understand with 2, and a failed import with 1 and a
 * single line. Also checked are dry runs that write nothing, numbering after a crashed append,
 * file names that are not UTF-8, imports without a display, and a file-size limit.
 */
#include "app/command_line.h"
#include "archive/book_archive.h"
#include "support/picture_fixtures.h"
#include "support/recording_services.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace scaffaro;

namespace {

// Returns an empty array when the file cannot be opened, so a missing archive reads as size 0.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray contents(std::FILE* file)
{
    // The stream's buffer is flushed and its position rewound, otherwise the read would start at
    // the end and miss what was written.
    std::fflush(file);
    std::rewind(file);
    QByteArray bytes;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0)
        bytes.append(buffer, qsizetype(n));
    return bytes;
}

struct Outcome {
    // -1 stays only if RunCommandLine never sets it.
    int status = -1;
    QString out;
    QString err;
};

struct CommandLineTest : ::testing::Test {
    // The spreadsheets are kept out of the Program folder, so the folder holds only what the
    // program writes there.
    QTemporaryDir program; // the Program folder
    QTemporaryDir files;   // where the user keeps the spreadsheet

    // The folder is handed to RunCommandLine with a trailing slash.
    QString folder() const { return program.path() + u'/'; }
    QString archivePath() const { return program.filePath(kArchiveFileName); }

    QString spreadsheet(const QString& name, const QByteArray& bytes)
    {
        const QString path = files.filePath(name);
        // EXPECT, not ASSERT, because this helper returns the path.
        EXPECT_TRUE(test::WriteBytes(path, bytes));
        return path;
    }

    Outcome run(const QStringList& arguments, bool terminal = false)
    {
        // Each run gets fresh temporary streams, so earlier output never leaks into the next
        // Outcome. The terminal flag decides whether a progress bar is drawn.
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        Outcome r;
        r.status = RunCommandLine(arguments, folder(), {out, err, terminal});
        r.out = QString::fromUtf8(contents(out));
        r.err = QString::fromUtf8(contents(err));
        std::fclose(out);
        std::fclose(err);
        return r;
    }
};

TEST_F(CommandLineTest, WhichArgumentsAreOurs)
{
    // Nothing, or Qt's own options, leave the windows in charge. Any other option, even an unknown
    // one such as "--versione", goes to the command line so that it can be reported.
    EXPECT_FALSE(WantsCommandLine({}));
    // Qt's own options leave the program to its windows.
    EXPECT_FALSE(WantsCommandLine({"-platform", "offscreen"}));
    EXPECT_TRUE(WantsCommandLine({"--import", "x.csv"}));
    EXPECT_TRUE(WantsCommandLine({"-h"}));
    EXPECT_TRUE(WantsCommandLine({"--versione"}));
}

TEST_F(CommandLineTest, HelpAndArgumentsItDoesNotUnderstand)
{
    for (const char* help : {"--help", "-h"}) {
        const Outcome r = run({help});
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(
            r.out.startsWith("Uso: scaffaro [--folder CARTELLA] [--import FILE [--dry-run]] "
                             "[--lookup ISBN]\n              [--lookup-file FILE [--dry-run]] "
                             "[--help] [--version]\n"));
        for (const char* option : {"--dry-run", "--folder", "--version", "--lookup-file FILE"})
            EXPECT_TRUE(r.out.contains(option)) << option;
        EXPECT_TRUE(r.err.isEmpty());
    }
    // Each bad case must give status 2, exactly this one line on standard error, and nothing on
    // standard output. "--import=" with no value counts as a missing file. "--dry-run=si" is
    // refused because the option takes no value. A second file name is refused even after
    // "--import=a.csv".
    const struct {
        QStringList arguments;
        const char* reason;
    } bad[] = {
        {{"--versione"},
         "scaffaro: argomento non valido: --versione (scaffaro --help elenca le "
         "opzioni)\n"},
        {{"--import"}, "scaffaro: dopo --import va indicato il file da importare.\n"},
        {{"--dry-run"}, "scaffaro: --dry-run va usato con --import FILE.\n"},
        {{"--import", "a.csv", "--import", "b.csv"},
         "scaffaro: --import si può indicare una volta sola.\n"},
        {{"--import", "a.csv", "b.csv"},
         "scaffaro: argomento non valido: b.csv (scaffaro --help elenca le opzioni)\n"},
        {{"--import=a.csv", "b.csv"},
         "scaffaro: argomento non valido: b.csv (scaffaro --help elenca le opzioni)\n"},
        {{"--import=", "--dry-run"}, "scaffaro: dopo --import va indicato il file da importare.\n"},
        {{"--dry-run=si", "--import", "a.csv"},
         "scaffaro: argomento non valido: --dry-run=si (scaffaro --help elenca le opzioni)\n"},
        {{"--import", "a.csv", "-x"},
         "scaffaro: argomento non valido: -x (scaffaro --help elenca le opzioni)\n"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.arguments.join(' ').toStdString());
        const Outcome r = run(c.arguments);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, QString::fromUtf8(c.reason));
        EXPECT_TRUE(r.out.isEmpty());
    }
    // None of the refused commands may create the archive.
    EXPECT_FALSE(QFile::exists(archivePath()));
}

TEST_F(CommandLineTest, ImportAddsTheCardsAndReports)
{
    // Row 3 of the file (counting the header as row 1) has no title and is skipped. That is why
    // two cards are numbered 1 to 2, and the column "Voto", which is not a card field, is reported
    // as ignored.
    const QString csv =
        spreadsheet(QStringLiteral("libri.csv"), "Titolo;Autore;Voto\n"
                                                 "Se questo è un uomo;Primo Levi;5\n"
                                                 ";Anonimo;\n"
                                                 "La tregua;Primo Levi;4\n");
    const Outcome r = run({"--import", csv});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.err.isEmpty());
    EXPECT_EQ(r.out, QStringLiteral("File libri.csv (CSV, separatore ';', UTF-8)\n"
                                    "2 schede aggiunte in archivio (numeri da 1 a 2).\n"
                                    "1 riga non importata:\n"
                                    "  riga 3: manca il titolo\n"
                                    "Colonne ignorate: \"Voto\".\n"));
    // Records have a fixed size, so two cards make exactly 2 * kRecordSize bytes.
    EXPECT_EQ(readAll(archivePath()).size(), 2 * kRecordSize);

    // A second import follows the cards there.
    const Outcome again = run({QStringLiteral("--import=") + csv});
    EXPECT_EQ(again.status, 0);
    EXPECT_TRUE(again.out.contains("numeri da 3 a 4"));
    EXPECT_EQ(readAll(archivePath()).size(), 4 * kRecordSize);
}

TEST_F(CommandLineTest, DryRunWritesNothing)
{
    // A comma-separated file is used here, where the other tests use semicolons.
    const QString csv = spreadsheet(QStringLiteral("libri.csv"), "Titolo,Autore\nA,B\nC,D\n");
    // The options in any order, the file after --import or anywhere else.
    for (const QStringList& arguments :
         {QStringList{"--dry-run", "--import", csv}, QStringList{"--import", csv, "--dry-run"},
          QStringList{"--import", "--dry-run", csv}, QStringList{csv, "--dry-run", "--import"},
          QStringList{"--dry-run", QStringLiteral("--import=") + csv}}) {
        SCOPED_TRACE(arguments.join(' ').toStdString());
        const Outcome r = run(arguments);
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out.contains("2 schede da aggiungere in archivio (numeri da 1 a 2); "
                                   "l'archivio non è stato modificato."))
            << r.out.toStdString();
        // Not even an empty archive is created.
        EXPECT_FALSE(QFile::exists(archivePath()));
    }
}

TEST_F(CommandLineTest, FailuresGiveOneLineAndStatusOne)
{
    const struct {
        QString file;
        const char* reason;
    } cases[] = {
        {files.filePath("assente.csv"), "scaffaro: il file assente.csv non può essere importato: "
                                        "Il file non esiste o non si può aprire.\n"},
        {spreadsheet("rubrica.csv", "Nome;Telefono\nMario;123\n"),
         "scaffaro: il file rubrica.csv non può essere importato: Nel file manca la colonna del "
         "titolo (\"Titolo libro\" o \"Titolo\").\n"},
        {spreadsheet("solo.csv", "Titolo;Autore\n;Anonimo\n"),
         "scaffaro: nel file solo.csv non c'è nessuna scheda da importare.\n"},
    };
    for (const auto& c : cases) {
        // Missing file, missing title column, and no usable row all fail with status 1 and one
        // line that names the file.
        const Outcome r = run({"--import", c.file});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, QString::fromUtf8(c.reason));
        EXPECT_EQ(r.err.count(u'\n'), 1);
    }

    // An archive that cannot be written: it stays as it was.
    QDir().mkpath(archivePath());
    const Outcome r = run({"--import", spreadsheet("libri.csv", "Titolo;Autore\nA;B\n")});
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(r.err.startsWith("scaffaro: importazione non riuscita, l'archivio è rimasto "
                                 "com'era: "))
        << r.err.toStdString();
    EXPECT_EQ(r.err.count(u'\n'), 1);
    EXPECT_TRUE(QFileInfo(archivePath()).isDir());
}

// The program itself, with a folder where its archive should be: one
// Italian sentence, the archive's own, and no word of the system's; the
// developer's account only in the log, when asked for.
TEST_F(CommandLineTest, AnArchiveFailureIsToldInItalianOnly)
{
    const QString copy = program.filePath("scaffaro");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_PROGRAM), copy));
    ASSERT_TRUE(QDir().mkpath(archivePath()));
    const QString csv = spreadsheet("libri.csv", "Titolo;Autore\nIl Gattopardo;Tomasi\n");
    // simplified() joins the archive's message into one line, the form the command line prints it
    // in.
    const QString expected = QStringLiteral("scaffaro: importazione non riuscita, l'archivio è "
                                            "rimasto com'era: ") +
                             ArchiveFailureMessage(ArchiveFailure::Unusable).simplified() + u'\n';
    for (const bool logged : {false, true}) {
        SCOPED_TRACE(logged ? "with the log" : "without the log");
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Any logging rule inherited from the outer environment is removed, so only the logged
        // pass turns the log on.
        environment.remove(QStringLiteral("QT_LOGGING_RULES"));
        if (logged)
            environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                               QStringLiteral("scaffaro.*=true"));
        process.setProcessEnvironment(environment);
        process.start(copy, {"--import", csv});
        ASSERT_TRUE(process.waitForFinished(60000));
        EXPECT_EQ(process.exitCode(), 1);
        const QString err = QString::fromUtf8(process.readAllStandardError());
        if (logged) {
            // With the log on, the English developer line appears before the Italian sentence,
            // which still ends the output.
            EXPECT_TRUE(err.endsWith(expected)) << err.toStdString();
            EXPECT_TRUE(err.contains("archive: the archive is not a regular file"))
                << err.toStdString();
        } else {
            EXPECT_EQ(err, expected);
        }
    }
    EXPECT_TRUE(QFileInfo(archivePath()).isDir());
}

TEST_F(CommandLineTest, ProgressBarOnlyOnATerminal)
{
    QByteArray rows = "Titolo;Autore\n";
    // 2000 rows make the read long enough to draw progress.
    for (int i = 0; i < 2000; ++i)
        rows += "T;A\n";
    const QString csv = spreadsheet("molti.csv", rows);
    const Outcome plain = run({"--import", csv, "--dry-run"});
    EXPECT_FALSE(plain.out.contains(u'\r'));
    const Outcome terminal = run({"--import", csv, "--dry-run"}, true);
    // On a terminal the bar is redrawn over itself with '\r' and ends at 100% with a newline. The
    // rest of the output is identical to the plain run, so the bar only comes before it.
    EXPECT_TRUE(terminal.out.contains("\rLettura   [########################################] "
                                      "100%\n"))
        << terminal.out.toStdString();
    EXPECT_TRUE(terminal.out.endsWith(plain.out));
}

// A file name need not be UTF-8: the name given is the file opened.
TEST_F(CommandLineTest, AFileNameThatIsNotUtf8)
{
    const QByteArray name = QFile::encodeName(files.path()) + "/libri\xE9.csv";
    // The file is created through the raw byte name with O_EXCL, because a QString path could not
    // stand for a name that is not UTF-8.
    const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray rows = "Titolo;Autore\nIl Gattopardo;Tomasi\n";
    ASSERT_EQ(::write(fd, rows.constData(), size_t(rows.size())), rows.size());
    ::close(fd);

    // ArgumentText must turn the bytes back into a name that opens this same file.
    const Outcome r = run({"--import", ArgumentText(name)});
    EXPECT_EQ(r.status, 0) << r.err.toStdString();
    EXPECT_TRUE(r.out.contains("1 scheda aggiunta in archivio")) << r.out.toStdString();
    EXPECT_EQ(readAll(archivePath()).size(), kRecordSize);
    // Text that is UTF-8 stays as it is.
    EXPECT_EQ(ArgumentText(QByteArray("perch\xC3\xA9.csv")), QString::fromUtf8("perché.csv"));
}

// A crash part-way through an import leaves cards that the next archive
// action takes away: a trial finds the archive as the import then does, and
// writes nothing, not even that undo.
TEST_F(CommandLineTest, DryRunAfterACrashGivesThePositionsTheImportUses)
{
    {
        // Ten cards are written and the archive is closed cleanly before the crash is staged.
        BookArchive archive(archivePath());
        archive.OpenArchive();
        for (int i = 1; i <= 10; ++i) {
            BookRecord r;
            r.setField(Titolo, QStringLiteral("Libro %1").arg(i));
            r.setField(Autore, QStringLiteral("Autore"));
            archive.AppendRecord(r);
        }
        archive.CloseArchive();
    }
    // A copy of the program dies while it appends.
    const int crashed = test::RunWithTimeLimit(60, [&] {
        std::vector<BookRecord> many(5000);
        BookArchive archive(archivePath());
        archive.OpenArchive();
        archive.AppendRecords(many, [](int) -> bool { _exit(0); });
        return 1;
    });
    ASSERT_EQ(crashed, 0);
    const QByteArray left = readAll(archivePath());
    // More than eleven records and a journal remain, which shows the append stopped part-way.
    ASSERT_GT(left.size(), 11 * kRecordSize);
    ASSERT_TRUE(QFile::exists(archivePath() + ".journal"));

    const QString csv = spreadsheet("libri.csv", "Titolo;Autore\nA;B\nC;D\n");
    const Outcome trial = run({"--import", csv, "--dry-run"});
    // The trial run counts from 11, as if the partial cards were already gone, yet leaves the
    // archive bytes and the journal as they were.
    EXPECT_EQ(trial.status, 0) << trial.err.toStdString();
    EXPECT_TRUE(trial.out.contains("2 schede da aggiungere in archivio (numeri da 11 a 12)"))
        << trial.out.toStdString();
    EXPECT_EQ(readAll(archivePath()), left);
    EXPECT_TRUE(QFile::exists(archivePath() + ".journal"));

    const Outcome real = run({"--import", csv});
    EXPECT_EQ(real.status, 0) << real.err.toStdString();
    EXPECT_TRUE(real.out.contains("2 schede aggiunte in archivio (numeri da 11 a 12)"))
        << real.out.toStdString();
    // The real import removes the partial cards and adds two, leaving exactly twelve records.
    EXPECT_EQ(readAll(archivePath()).size(), 12 * kRecordSize);
}

// A quote that opens a cell and never closes: the command line cannot ask,
// so it stops and says where.
TEST_F(CommandLineTest, AnUnclosedQuoteStopsTheImport)
{
    const QString csv =
        spreadsheet("virgolette.csv", "Titolo;Autore\n\"Il barone;Calvino\nPalomar;Calvino\n");
    const Outcome r = run({"--import", csv});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, QString::fromUtf8("scaffaro: il file virgolette.csv non può essere importato: "
                                       "Alla riga 2 le virgolette che aprono una cella non si "
                                       "chiudono dove dovrebbero: le righe che seguono "
                                       "finirebbero tutte in quella cella. Correggere il file e "
                                       "riprovare.\n"));
    EXPECT_FALSE(QFile::exists(archivePath()));
}

// The program itself, copied into a Program folder of its own, imports
// without a display.
TEST_F(CommandLineTest, TheProgramImportsWithoutADisplay)
{
    const QString copy = program.filePath("scaffaro");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_PROGRAM), copy));
    const QString csv = spreadsheet("libri.csv", "Titolo;Autore\nIl Gattopardo;Tomasi\n");

    QProcess process;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // With every display variable removed, the program must still import and print help rather
    // than fail to start a window.
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    process.setProcessEnvironment(environment);
    process.start(copy, {"--import", csv});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    EXPECT_TRUE(process.readAllStandardOutput().contains("1 scheda aggiunta in archivio"));
    EXPECT_EQ(readAll(archivePath()).size(), kRecordSize);

    // The same QProcess object is reused for a second start once the first has finished.
    process.start(copy, {"--help"});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0);
    EXPECT_TRUE(process.readAllStandardOutput().startsWith("Uso: scaffaro"));

    // A file name that is not UTF-8, as a shell passes it.
    const QByteArray odd = QFile::encodeName(files.path()) + "/libri\xE8.csv";
    const int fd = ::open(odd.constData(), O_WRONLY | O_CREAT | O_EXCL, 0644);
    ASSERT_GE(fd, 0);
    const QByteArray rows = "Titolo;Autore\nIl barone rampante;Calvino\n";
    ASSERT_EQ(::write(fd, rows.constData(), size_t(rows.size())), rows.size());
    ::close(fd);
    // The shell builds the file name with printf from an octal escape, so the raw byte reaches the
    // program exactly as a shell passes it. $0 and $1 are the program copy and the spreadsheet
    // folder.
    process.start(
        QStringLiteral("/bin/sh"),
        {"-c", "exec \"$0\" --import \"$1/libri$(printf '\\350').csv\"", copy, files.path()});
    ASSERT_TRUE(process.waitForFinished(60000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // This file adds a second record to the one imported above.
    EXPECT_EQ(readAll(archivePath()).size(), 2 * kRecordSize);
}

// A limit on the size of files the program may write (ulimit -f) makes a
// write fail like a full disk, and the program says so; it is not ended by
// the signal the system sends.
TEST_F(CommandLineTest, TheProgramUnderAFileSizeLimit)
{
    const QString copy = program.filePath("scaffaro");
    ASSERT_TRUE(QFile::copy(QStringLiteral(SCAFFARO_PROGRAM), copy));
    QByteArray rows = "Titolo;Autore\n";
    // 1000 rows make an import large enough to pass the limit.
    for (int i = 0; i < 1000; ++i)
        rows += "Titolo " + QByteArray::number(i) + ";Autore\n";
    const QString csv = spreadsheet("mille.csv", rows);

    QProcess process;
    // Runs in the child before the program starts. SIGXFSZ is reset to its default action, which
    // ends the process, and file size is capped at 1 << 20 bytes, 1 MiB.
    process.setChildProcessModifier([] {
        std::signal(SIGXFSZ, SIG_DFL);
        const rlimit limit{rlim_t(1) << 20, rlim_t(1) << 20};
        setrlimit(RLIMIT_FSIZE, &limit);
    });
    process.start(copy, {"--import", csv});
    ASSERT_TRUE(process.waitForFinished(60000));
    // A normal exit with status 1 shows the program handles the failed write itself and is not
    // ended by the signal.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 1);
    EXPECT_TRUE(QString::fromUtf8(process.readAllStandardError())
                    .startsWith("scaffaro: importazione non riuscita, l'archivio è rimasto "
                                "com'era: "));
    // readAll gives 0 for both an empty and a missing archive, and the journal must be gone too,
    // so nothing of the import remains.
    EXPECT_EQ(readAll(archivePath()).size(), 0);
    EXPECT_FALSE(QFile::exists(archivePath() + ".journal"));
}

} // namespace
