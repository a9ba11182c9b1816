/*
 * Runs the program without windows when the arguments ask for it: parses the options, checks how
 * they combine, and then prints help or the version, imports a spreadsheet into the archive (or
 * only reports what a trial would import), or hands over to the ISBN lookup. Failures go to
 * output.err as a single "scaffaro: " line, and each path returns the exit status that the usage
 * text lists: 0 done, 1 failed, 2 bad arguments. Arguments that are not valid UTF-8 keep their
 * bytes as escaped text through ArgumentText and get them back through ArgumentBytes, so a file
 * name in another encoding can still be opened.
 */
#include "app/command_line.h"

#include "app/lookup_command.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"
#include "catalogue/catalogue_reader.h"
#include "common/build_settings.h"

#include <QCommandLineOption>
#include <QCommandLineParser>
#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

#include <algorithm>

namespace scaffaro {
namespace {

const char* const kUsage =
    "Uso: scaffaro [--folder CARTELLA] [--import FILE [--dry-run]] [--lookup ISBN]\n"
    "              [--lookup-file FILE [--dry-run]] [--help] [--version]\n"
    "\n"
    "Senza opzioni apre le finestre del programma.\n"
    "\n"
    "  --folder CARTELLA\n"
    "                 usa il catalogo della CARTELLA indicata (creata se manca) invece di\n"
    "                 quello predefinito: la cartella del programma, oppure, se il programma\n"
    "                 è installato in una cartella di sistema, Scaffaro nella cartella dei\n"
    "                 documenti dell'utente.\n"
    "  --import FILE  aggiunge all'archivio della cartella del programma una scheda per\n"
    "                 ogni riga del foglio di calcolo FILE, senza aprire finestre e senza\n"
    "                 bisogno di uno schermo. FILE è un file CSV (separatore ';', ',' o\n"
    "                 tabulazione; UTF-8 o Windows-1252) oppure un Catalogo_Libri.xls\n"
    "                 esportato dal programma. Le colonne si riconoscono dall'intestazione\n"
    "                 (\"Titolo libro\" o \"Titolo\", \"Autore\", \"Casa editrice\" o \"Editore\", "
    "...);\n"
    "                 le righe senza titolo o senza autore non vengono importate.\n"
    "  --dry-run      con --import: legge il file e riferisce che cosa importerebbe,\n"
    "                 senza scrivere nulla.\n"
    "  --lookup ISBN  cerca il libro nei cataloghi delle biblioteche elencati in\n"
    "                 Cataloghi.txt (cartella del programma) e stampa la scheda trovata,\n"
    "                 un campo per riga (\"Titolo: ...\"), poi \"Catalogo: nome\".\n"
    "  --lookup-file FILE\n"
    "                 legge un ISBN per riga da FILE, li cerca nei cataloghi e aggiunge\n"
    "                 all'archivio una scheda per ogni libro trovato, tutte o nessuna\n"
    "                 (con --dry-run riferisce soltanto).\n"
    "  -h, --help     mostra questo aiuto.\n"
    "  --version      mostra la versione del programma.\n"
    "\n"
    "Stato d'uscita: 0 se l'importazione è riuscita; 1 se non è riuscita (l'archivio\n"
    "resta com'era); 2 se gli argomenti non sono validi.\n"
    "Con --lookup: 0 se il libro è stato trovato; 1 se non è stato trovato o nessun\n"
    "catalogo ha risposto; 2 se l'ISBN non è valido (anche per la cifra di controllo).\n";

void print(std::FILE* to, const QString& text)
{
    PrintText(to, text);
}

// A bar on one terminal line, redrawn when the percentage changes.
class ProgressBar {
public:
    explicit ProgressBar(const CommandLineOutput& output) : m_output(output) {}
    ~ProgressBar() { finish(); }

    void show(ImportPhase phase, qint64 done, qint64 total)
    {
        if (!m_output.terminal)
            return;
        // A zero total shows 100%. Example: 37 of 200 gives 18%, and 18 * 40 / 100 = 7 '#' then 33
        // spaces.
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        // Redrawn only on a change; a new phase redraws even at the same percentage.
        if (phase == m_phase && percent == m_percent)
            return;
        m_phase = phase;
        m_percent = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        const QString label = phase == ImportPhase::Reading ? QStringLiteral("Lettura  ")
                                                            : QStringLiteral("Scrittura");
        // "\r" returns to the start of the line so each draw overwrites the last; the percentage
        // is right-aligned in three columns.
        print(m_output.out, QStringLiteral("\r%1 [%2%3] %4%")
                                .arg(label, QString(filled, u'#'), QString(kWidth - filled, u' '))
                                .arg(percent, 3));
        // Flushed because nothing ends the line until finish.
        std::fflush(m_output.out);
        m_drawn = true;
    }

    void finish()
    {
        // The newline is printed once: a later finish, such as the destructor's, finds m_drawn
        // false and prints nothing.
        if (m_drawn)
            print(m_output.out, QStringLiteral("\n"));
        m_drawn = false;
    }

private:
    const CommandLineOutput& m_output;
    ImportPhase m_phase = ImportPhase::Reading;
    // -1 makes the first show draw whatever the percentage.
    int m_percent = -1;
    bool m_drawn = false;
};

int fail(const CommandLineOutput& output, const QString& reason, int status = 1)
{
    return FailWith(output, reason, status);
}

int import(const QByteArray& file, bool trial, const QString& programFolder,
           const CommandLineOutput& output)
{
    // Only the file's name is kept, for messages.
    const QString name = QFileInfo(QFile::decodeName(file)).fileName();
    ProgressBar bar(output);
    const ImportProgress progress = [&](ImportPhase phase, qint64 done, qint64 total) {
        bar.show(phase, done, total);
        return true;
    };

    CatalogueReader reader;
    ImportPlan plan;
    QString error;
    // When the file cannot be opened, the comma expression stores the reader's error and yields
    // Failed.
    const ImportStatus read = reader.openNative(file)
                                  ? PrepareImport(reader, plan, error, progress)
                                  : (error = reader.errorString(), ImportStatus::Failed);
    if (read != ImportStatus::Done) {
        bar.finish();
        return fail(output,
                    QStringLiteral("il file %1 non può essere importato: %2").arg(name, error));
    }
    int first = 1;
    // With no records the archive is not touched; the report is still printed before the failure
    // below.
    if (!plan.records.empty()) {
        const QString archivePath = programFolder + QLatin1String(kArchiveFileName);
        // A trial waits for the archive and finds it as the import would.
        const ImportResult result = trial ? TryImportedCards(archivePath, plan)
                                          : AppendImportedCards(archivePath, plan, progress);
        bar.finish();
        if (result.status != ImportStatus::Done)
            return fail(output, (trial ? QStringLiteral("prova non riuscita, l'archivio non si "
                                                        "può leggere: %1")
                                       : QStringLiteral("importazione non riuscita, l'archivio è "
                                                        "rimasto com'era: %1"))
                                    .arg(result.error));
        // The position of the first appended card, used by the report; it stays 1 when nothing was
        // read.
        first = result.firstPosition;
    }
    bar.finish();

    print(output.out, QStringLiteral("File %1 (%2)\n").arg(name, plan.format));
    print(output.out, ImportReport(plan, first, trial).join(u'\n') + u'\n');
    if (plan.records.empty())
        return fail(output,
                    QStringLiteral("nel file %1 non c'è nessuna scheda da importare.").arg(name));
    return 0;
}

// Every option of the command line, declared once; the parser takes them in
// any order.
struct Options {
    // No value name: the file arrives as a positional argument, collected with those from
    // "--import=FILE".
    QCommandLineOption import{QStringLiteral("import")}; // the file follows, as an operand
    QCommandLineOption dryRun{QStringLiteral("dry-run")};
    QCommandLineOption help{{QStringLiteral("h"), QStringLiteral("help")}};
    QCommandLineOption version{QStringLiteral("version")};
    QCommandLineOption lookup{QStringLiteral("lookup"), QString(), QStringLiteral("ISBN")};
    QCommandLineOption lookupFile{QStringLiteral("lookup-file"), QString(), QStringLiteral("FILE")};

    QList<QCommandLineOption> all() const
    {
        return {import, dryRun, help, version, lookup, lookupFile};
    }
};

int invalid(const CommandLineOutput& output, const QString& argument)
{
    return fail(output,
                QStringLiteral("argomento non valido: %1 (scaffaro --help elenca le opzioni)")
                    .arg(argument),
                2);
}

} // namespace

bool CommandLineOnlyTells(const QStringList& arguments)
{
    // Found anywhere in the list, also after "--" or as another option's value.
    return arguments.contains(QLatin1String("--help")) || arguments.contains(QLatin1String("-h")) ||
           arguments.contains(QLatin1String("--version"));
}

bool WantsCommandLine(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        // "-h" is the only single-dash argument that asks for the command line.
        if (a.startsWith(QLatin1String("--")) || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

QString ArgumentText(const QByteArray& argument)
{
    // Stateless, so one decode of the whole argument reports any invalid sequence in it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8.decode(argument);
    if (!utf8.hasError())
        return text;
    text.clear();
    for (const char c : argument)
        text.append(QChar(char16_t(uchar(c) < 0x80 ? uchar(c) : 0xDC00 + uchar(c))));
    return text;
}

void PrintText(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
}

int FailWith(const CommandLineOutput& output, const QString& reason, int status)
{
    // One line, whatever the reason holds (the archive's messages have two
    // paragraphs).
    PrintText(output.err, QStringLiteral("scaffaro: ") + reason.simplified() + u'\n');
    return status;
}

QByteArray ArgumentBytes(const QString& text)
{
    bool escaped = false;
    // A character from U+DC80 to U+DCFF counts as an escaped byte only when no high surrogate
    // comes before it, since then it is the second half of a real pair.
    for (qsizetype i = 0; i < text.size() && !escaped; ++i)
        escaped = text[i].unicode() >= 0xDC80 && text[i].unicode() <= 0xDCFF &&
                  (i == 0 || !text[i - 1].isHighSurrogate());
    // Text without escapes is encoded as file names are.
    if (!escaped)
        return QFile::encodeName(text);
    QByteArray bytes;
    for (const QChar c : text)
        bytes.append(char(c.unicode() < 0x80 ? c.unicode() : c.unicode() - 0xDC00));
    return bytes;
}

int RunCommandLine(const QStringList& arguments, const QString& programFolder,
                   const CommandLineOutput& output)
{
    const Options options;
    QCommandLineParser parser;
    // With this mode a word after a single dash is read as a long option, so "-lookup" is
    // "--lookup".
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    parser.addOptions(options.all());

    // "--import=FILE" names the file in the same argument; the parser takes
    // it, as any other, after the option.
    QStringList given{QStringLiteral("scaffaro")};
    QStringList files;
    bool operands = false; // after "--"
    for (const QString& a : arguments) {
        // Once "--" is seen, every later argument passes unchanged, so "--import=x" after it stays
        // an operand.
        operands = operands || a == QLatin1String("--");
        if (!operands && a.startsWith(QLatin1String("--import="))) {
            given << QStringLiteral("--import");
            // These files come before the positional ones added later: "--import=a.csv b.csv"
            // gives [a.csv, b.csv], and b.csv is then refused.
            files << a.mid(9);
        } else {
            given << a;
        }
    }
    const bool parsed = parser.parse(given);
    // Help is answered before the version and before any check of the other options.
    if (parser.isSet(options.help)) {
        print(output.out, QString::fromUtf8(kUsage));
        return 0;
    }
    if (parser.isSet(options.version)) {
        print(output.out, QStringLiteral("Scaffaro %1\n").arg(QLatin1String(Version)));
        return 0;
    }
    if (!parsed && !arguments.isEmpty()) {
        // An option that takes a value, last with none.
        const QString& last = arguments.constLast();
        // These options take a value, and a parse failure with one of them last means the value is
        // missing.
        if (last == QLatin1String("--lookup"))
            return fail(output, QStringLiteral("dopo --lookup va indicato l'ISBN del libro."), 2);
        if (last == QLatin1String("--lookup-file"))
            return fail(output,
                        QStringLiteral("dopo --lookup-file va indicato il file degli ISBN."), 2);
    }
    if (!parsed) {
        // The parser's own message is English: the argument is named instead.
        const QStringList unknown = parser.unknownOptionNames();
        const auto it = std::find_if(arguments.begin(), arguments.end(), [&](const QString& a) {
            if (!a.startsWith(u'-'))
                return false;
            if (unknown.isEmpty())
                return a.contains(u'='); // a value given to an option that takes none
            QStringView name = QStringView(a).mid(a.startsWith(QLatin1String("--")) ? 2 : 1);
            // The name up to '=' is compared; with no '=' indexOf gives -1 and left keeps the
            // whole name, so "--colour=red" and "--colour" both give "colour".
            return name.left(name.indexOf(u'=')) == unknown.first();
        });
        // When no argument matches, the whole line is quoted.
        return invalid(output, it != arguments.end() ? *it : arguments.join(u' '));
    }
    // optionNames lists every occurrence, so "--import a --import b", or a rewritten "--import=",
    // counts twice.
    if (parser.optionNames().count(options.import.names().first()) > 1)
        return fail(output, QStringLiteral("--import si può indicare una volta sola."), 2);
    files << parser.positionalArguments();
    const bool single = parser.isSet(options.lookup);
    const bool several = parser.isSet(options.lookupFile);
    if (single || several) {
        if (parser.isSet(options.import))
            return fail(output, QStringLiteral("--import non si può usare insieme a --lookup."), 2);
        // values holds one entry per occurrence of the option.
        if (parser.values(options.lookup).size() > 1)
            return fail(output, QStringLiteral("--lookup si può indicare una volta sola."), 2);
        if (parser.values(options.lookupFile).size() > 1)
            return fail(output, QStringLiteral("--lookup-file si può indicare una volta sola."), 2);
        if (single && several)
            return fail(output, QStringLiteral("--lookup e --lookup-file non vanno usati insieme."),
                        2);
        if (single && parser.isSet(options.dryRun))
            return fail(output, QStringLiteral("--dry-run va usato con --lookup-file FILE."), 2);
        // A lookup takes no operands, so any file given is refused.
        if (!files.isEmpty())
            return invalid(output, files.first());
        if (single) {
            // Trimmed, so an ISBN of spaces only counts as missing.
            const QString isbn = parser.value(options.lookup).trimmed();
            if (isbn.isEmpty())
                return fail(output, QStringLiteral("dopo --lookup va indicato l'ISBN del libro."),
                            2);
            return LookUpIsbn(isbn, programFolder, output);
        }
        const QString list = parser.value(options.lookupFile);
        if (list.isEmpty())
            return fail(output,
                        QStringLiteral("dopo --lookup-file va indicato il file degli ISBN."), 2);
        // The list's name goes back to its original bytes before the file is opened.
        return LookUpIsbnFile(ArgumentBytes(list), parser.isSet(options.dryRun), programFolder,
                              output);
    }
    if (!parser.isSet(options.import)) {
        if (!files.isEmpty())
            return invalid(output, files.first());
        if (parser.isSet(options.dryRun))
            return fail(output, QStringLiteral("--dry-run va usato con --import FILE."), 2);
        // Neither import nor lookup was asked for: the whole argument line is quoted as invalid.
        return invalid(output, arguments.join(u' '));
    }
    // "--import=" with nothing after it gives an empty first file.
    if (files.isEmpty() || files.first().isEmpty())
        return fail(output, QStringLiteral("dopo --import va indicato il file da importare."), 2);
    // Only one file may be imported; the second is named in the message.
    if (files.size() > 1)
        return invalid(output, files[1]);
    return import(ArgumentBytes(files.first()), parser.isSet(options.dryRun), programFolder,
                  output);
}

} // namespace scaffaro
