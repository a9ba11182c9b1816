#include "app/command_line.h"

#include "app/lookup_command.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"

#include <QFileInfo>

namespace scaffaro {
namespace {

const char* const kUsage =
    "Uso: scaffaro [--import FILE [--dry-run]] [--lookup ISBN] [--lookup-file FILE [--dry-run]]\n"
    "              [--help]\n"
    "\n"
    "Senza opzioni apre le finestre del programma.\n"
    "\n"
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
    "\n"
    "Stato d'uscita: 0 se l'importazione è riuscita; 1 se non è riuscita (l'archivio\n"
    "resta com'era); 2 se gli argomenti non sono validi.\n"
    "Con --lookup: 0 se il libro è stato trovato; 1 se non è stato trovato o nessun\n"
    "catalogo ha risposto; 2 se l'ISBN non è valido (anche per la cifra di controllo).\n";

void print(std::FILE* to, const QString& text)
{
    const QByteArray bytes = text.toUtf8();
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), to);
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
        const int percent = total > 0 ? int(done * 100 / total) : 100;
        if (phase == m_phase && percent == m_percent)
            return;
        m_phase = phase;
        m_percent = percent;
        constexpr int kWidth = 40;
        const int filled = percent * kWidth / 100;
        const QString label = phase == ImportPhase::Reading ? QStringLiteral("Lettura  ")
                                                            : QStringLiteral("Scrittura");
        print(m_output.out, QStringLiteral("\r%1 [%2%3] %4%")
                                .arg(label, QString(filled, u'#'), QString(kWidth - filled, u' '))
                                .arg(percent, 3));
        std::fflush(m_output.out);
        m_drawn = true;
    }

    void finish()
    {
        if (m_drawn)
            print(m_output.out, QStringLiteral("\n"));
        m_drawn = false;
    }

private:
    const CommandLineOutput& m_output;
    ImportPhase m_phase = ImportPhase::Reading;
    int m_percent = -1;
    bool m_drawn = false;
};

int fail(const CommandLineOutput& output, const QString& reason, int status = 1)
{
    // One line, whatever the reason holds.
    QString line = reason;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    print(output.err, QStringLiteral("scaffaro: ") + line + u'\n');
    return status;
}

int import(const QString& file, bool trial, const QString& programFolder,
           const CommandLineOutput& output)
{
    const QString name = QFileInfo(file).fileName();
    ProgressBar bar(output);
    const ImportProgress progress = [&](ImportPhase phase, qint64 done, qint64 total) {
        bar.show(phase, done, total);
        return true;
    };

    ImportPlan plan;
    QString error;
    if (PrepareImport(file, plan, error, progress) != ImportStatus::Done) {
        bar.finish();
        return fail(output,
                    QStringLiteral("il file %1 non può essere importato: %2").arg(name, error));
    }
    const QString archivePath = programFolder + QLatin1String(kArchiveFileName);
    int first = NextRecordPosition(archivePath);
    if (!trial && !plan.records.empty()) {
        const ImportResult result = AppendImportedCards(archivePath, plan, progress);
        bar.finish();
        if (result.status != ImportStatus::Done)
            return fail(output, QStringLiteral("importazione non riuscita, l'archivio è rimasto "
                                               "com'era: %1")
                                    .arg(result.error));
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

} // namespace

bool WantsCommandLine(const QStringList& arguments)
{
    for (const QString& a : arguments) {
        if (a.startsWith(QLatin1String("--")) || a == QLatin1String("-h"))
            return true;
    }
    return false;
}

int RunCommandLine(const QStringList& arguments, const QString& programFolder,
                   const CommandLineOutput& output)
{
    if (const std::optional<int> status = RunLookupCommand(arguments, programFolder, output))
        return *status;
    QString file;
    bool importing = false;
    bool trial = false;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        const QString& a = arguments[i];
        if (a == QLatin1String("--help") || a == QLatin1String("-h")) {
            print(output.out, QString::fromUtf8(kUsage));
            return 0;
        }
        if (a == QLatin1String("--dry-run")) {
            trial = true;
        } else if (a == QLatin1String("--import") || a.startsWith(QLatin1String("--import="))) {
            if (importing)
                return fail(output, QStringLiteral("--import si può indicare una volta sola."), 2);
            importing = true;
            if (a.startsWith(QLatin1String("--import=")))
                file = a.mid(9);
            else if (i + 1 < arguments.size())
                file = arguments[++i];
            if (file.isEmpty())
                return fail(output,
                            QStringLiteral("dopo --import va indicato il file da importare."), 2);
        } else {
            return fail(
                output,
                QStringLiteral("argomento non valido: %1 (scaffaro --help elenca le opzioni)")
                    .arg(a),
                2);
        }
    }
    if (!importing)
        return fail(output, QStringLiteral("--dry-run va usato con --import FILE."), 2);
    return import(file, trial, programFolder, output);
}

} // namespace scaffaro
