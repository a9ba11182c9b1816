/*
 * Carries out the command line's ISBN lookups: one ISBN printed as a card, or a file of ISBNs
 * whose found books are appended to the archive, or in a trial only checked against it. Every ISBN
 * is first checked by isbnProblem; a CatalogueSearch built from the catalogue list in the program
 * folder then asks the catalogues, and only the first hit of a search is used. For a file, bad
 * lines and failed lookups become notes in the report instead of stopping the run, and the archive
 * is touched once, after all lookups, with every usable card in one plan. The exit status is 0 on
 * success, 1 on a failure and 2 for an invalid single ISBN.
 */
#include "app/lookup_command.h"

#include "archive/book_archive.h"
#include "catalogue/catalogue_import.h"
#include "common/program_files.h"
#include "lookup/catalogue_search.h"
#include "lookup/isbn.h"
#include "lookup/library_catalogues.h"

#include <QFile>
#include <QFileInfo>

namespace scaffaro {
namespace {

void print(std::FILE* to, const QString& text)
{
    PrintText(to, text);
}

int fail(const CommandLineOutput& output, const QString& reason, int status)
{
    return FailWith(output, reason, status);
}

// Empty for a valid ISBN; otherwise the sentence to show, with a wrong check digit told apart from
// text that is no ISBN at all.
QString isbnProblem(const QString& typed)
{
    switch (CheckIsbn(typed)) {
    case IsbnCheck::Valid:
        return QString();
    case IsbnCheck::WrongCheckDigit:
        return QStringLiteral("l'ISBN %1 non è valido: la cifra di controllo è sbagliata.")
            .arg(typed);
    case IsbnCheck::NotAnIsbn:
        break;
    }
    return QStringLiteral("\"%1\" non è un ISBN (servono 10 o 13 cifre).").arg(typed);
}

// The catalogues to ask, after telling about the lines left out.
QList<LibraryCatalogue> catalogues(const QString& programFolder, const CommandLineOutput& output)
{
    // Each unreadable line of the catalogue list is reported on err and skipped; the search uses
    // the catalogues that remain.
    const CatalogueList list = ReadCatalogueList(programFolder);
    for (const QString& problem : list.problems)
        print(output.err, QStringLiteral("scaffaro: %1, %2 (riga ignorata)\n")
                              .arg(QLatin1String(kCataloguesFileName), problem));
    return list.catalogues;
}

// The leading "\r" puts each bar over the previous one; for 3 of 8 done, percent is 37 and 14 of
// the 40 cells are filled; a total of 0 shows 100%.
void drawBar(const CommandLineOutput& output, int done, int total)
{
    // Nothing is drawn unless out is a terminal, so a redirected report carries no bar.
    if (!output.terminal)
        return;
    constexpr int kWidth = 40;
    const int percent = total > 0 ? done * 100 / total : 100;
    const int filled = percent * kWidth / 100;
    print(output.out, QStringLiteral("\rRicerca   [%1%2] %3%")
                          .arg(QString(filled, u'#'), QString(kWidth - filled, u' '))
                          .arg(percent, 3));
    if (done == total)
        print(output.out, QStringLiteral("\n"));
    // The bar ends without a newline until the last call, so it is flushed to appear at once.
    std::fflush(output.out);
}

} // namespace

int LookUpIsbn(const QString& typed, const QString& programFolder, const CommandLineOutput& output)
{
    const QString problem = isbnProblem(typed);
    // An invalid ISBN is an argument error: status 2, and no catalogue is asked.
    if (!problem.isEmpty())
        return fail(output, problem, 2);
    CatalogueSearch search(catalogues(programFolder, output));
    // Only the first part of the query is filled, with the ISBN.
    const LookupResult result = search.find({typed, {}, {}});
    if (result.outcome != CatalogueOutcome::Found)
        return fail(output, result.message(), 1);
    const LookupHit& hit = result.hits[0];
    QString text;
    for (int f = 0; f < kTextFieldCount; ++f)
        if (!hit.card[f].isEmpty())
            text += QStringLiteral("%1: %2\n").arg(QLatin1String(kFields[f].name), hit.card[f]);
    text += QStringLiteral("Catalogo: %1\n").arg(hit.catalogue);
    print(output.out, text);
    // Further hits only earn a note on err; the status stays 0.
    if (result.hits.size() > 1)
        print(output.err,
              QStringLiteral("scaffaro: il catalogo ha dato %1 schede per questo ISBN; è "
                             "mostrata la prima.\n")
                  .arg(result.hits.size()));
    return 0;
}

int LookUpIsbnFile(const QByteArray& path, bool trial, const QString& programFolder,
                   const CommandLineOutput& output)
{
    // Only the bare file name appears in messages; the path stays bytes so a name that is not
    // UTF-8 still opens.
    const QString name = QFileInfo(QFile::decodeName(path)).fileName();
    QFile file;
    // A FIFO or a device is never read (it could keep the program waiting).
    if (OpenRegularFile(file, path) != OpenOutcome::Opened)
        return fail(output, QStringLiteral("il file %1 non si può leggere.").arg(name), 1);
    QStringList isbns;
    QStringList notes;
    int lineNumber = 0;
    // Blank lines are skipped but still counted, so each note names the file's own line.
    while (!file.atEnd()) {
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty())
            continue;
        const QString problem = isbnProblem(line);
        if (problem.isEmpty())
            isbns << line;
        else
            notes << QStringLiteral("Riga %1: %2").arg(lineNumber).arg(problem);
    }

    CatalogueSearch search(catalogues(programFolder, output));
    ImportPlan plan;
    plan.fileName = name;
    int found = 0;
    QString lastFailure;
    for (qsizetype i = 0; i < isbns.size(); ++i) {
        // Drawn before each lookup with done = i, so the bar starts at 0%; the call after the loop
        // reaches 100% and ends the line, and is skipped with no ISBNs.
        drawBar(output, int(i), int(isbns.size()));
        const LookupResult result = search.find({isbns[i], {}, {}});
        if (result.outcome != CatalogueOutcome::Found) {
            notes << QStringLiteral("ISBN %1: %2").arg(isbns[i], result.message());
            lastFailure = result.message();
            continue;
        }
        const CardTexts& card = result.hits[0].card;
        // A card without title or author is left out with a note naming what it lacks, the title
        // checked first.
        if (card[Titolo].isEmpty() || card[Autore].isEmpty()) {
            notes << QStringLiteral("ISBN %1: la scheda del catalogo %2 non ha %3; va compilata a "
                                    "mano.")
                         .arg(isbns[i], result.hits[0].catalogue,
                              card[Titolo].isEmpty() ? QStringLiteral("il titolo")
                                                     : QStringLiteral("l'autore"));
            continue;
        }
        ++found;
        BookRecord& record = plan.records.Append();
        for (int f = 0; f < kTextFieldCount; ++f)
            if (!card[f].isEmpty())
                record.setField(f, card[f]);
        // Stores the 1-based index of the ISBN among the valid ones, not its line in the file.
        plan.recordRows.push_back(int(i + 1));
    }
    if (!isbns.isEmpty())
        drawBar(output, int(isbns.size()), int(isbns.size()));

    const QString archivePath = programFolder + QLatin1String(kArchiveFileName);
    int first = 1;
    // With no usable card the archive is not touched and first is not used.
    if (!plan.records.empty()) {
        // A trial waits for the archive and finds it as the append would.
        const ImportResult appended =
            trial ? TryImportedCards(archivePath, plan) : AppendImportedCards(archivePath, plan);
        // On failure the report is not printed and the status is 1.
        if (appended.status != ImportStatus::Done)
            return fail(output,
                        (trial ? QStringLiteral("prova non riuscita, l'archivio non si può "
                                                "leggere: %1")
                               : QStringLiteral("inserimento non riuscito, l'archivio è rimasto "
                                                "com'era: %1"))
                            .arg(appended.error),
                        1);
        first = appended.firstPosition;
    }
    QString report = QStringLiteral("File %1: %2 ISBN, %3 libri trovati.\n")
                         .arg(name)
                         .arg(isbns.size())
                         .arg(found);
    if (found > 0) {
        const QString positions =
            found == 1 ? QStringLiteral("numero %1").arg(first)
                       : QStringLiteral("numeri da %1 a %2").arg(first).arg(first + found - 1);
        report += trial ? QStringLiteral("Prova: sarebbero aggiunte le schede %1.\n").arg(positions)
                        : QStringLiteral("Aggiunte le schede %1.\n").arg(positions);
    }
    for (const QString& note : notes)
        report += note + u'\n';
    print(output.out, report);
    // The report is printed first; then no card found gives status 1, with a reason that tells a
    // file without valid ISBNs from one whose books were not found.
    if (found == 0)
        return fail(output,
                    isbns.isEmpty()
                        ? QStringLiteral("nel file %1 non c'è nessun ISBN valido.").arg(name)
                        : QStringLiteral("nessun libro del file %1 è stato trovato nei cataloghi.")
                              .arg(name),
                    1);
    return 0;
}

} // namespace scaffaro
