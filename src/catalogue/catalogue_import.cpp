/*
 * Turns a spreadsheet read by CatalogueReader into an ImportPlan of card records plus notes, then
 * writes that plan to the archive or describes it to the user. PrepareImport pulls rows from the
 * reader. The first row with text becomes the header, and FieldOfColumn maps each header to a card
 * field. Each later row is cleaned of control characters, checked for a title and an author, and
 * appended to plan.records, while rows left out, cut values and changed values go into the plan's
 * note lists. AppendImportedCards writes all the records in one AppendRecords call, and
 * TryImportedCards only computes the positions they would get. Both turn an ArchiveError into a
 * failed ImportResult. ImportReport renders a plan and its first position as lines for the user.
 */
#include "catalogue/catalogue_import.h"

#include "archive/book_archive.h"
#include "archive/short_text.h"
#include "catalogue/catalogue_reader.h"

#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <array>

namespace scaffaro {
namespace {

// Lower case, no accents, every run of other characters one blank:
// "Città  pubblicazione" and "CITTA'-PUBBLICAZIONE" both become
// "citta pubblicazione".
QString normalizedHeader(const QString& header)
{
    // Form D splits an accented letter into its base letter plus a non-spacing mark, and the mark
    // is dropped below, so "à" becomes "a".
    const QString decomposed = header.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
    // Set by any character that is neither letter nor digit. It turns into a single blank only
    // when the next letter or digit arrives and something is already in `out`. So leading and
    // trailing separators vanish and a run of them becomes one blank: in "CITTA'-PUBBLICAZIONE"
    // the apostrophe and hyphen set it, then "P" appends " p".
    bool gap = false;
    for (const QChar c : decomposed) {
        if (c.category() == QChar::Mark_NonSpacing)
            continue;
        if (c.isLetterOrNumber()) {
            if (gap && !out.isEmpty())
                out.append(u' ');
            gap = false;
            out.append(c.toLower());
        } else {
            gap = true;
        }
    }
    return out;
}

// One accepted header. `name` must already be in normalizedHeader's form, because the lookup
// compares normalized headers with it exactly. `field` indexes the per-field arrays in
// PrepareImport.
struct ColumnName {
    const char* name; // normalized
    int field;
};

// The export's captions first, then the names a home-made catalogue uses.
constexpr ColumnName kColumnNames[] = {
    {"titolo libro", Titolo},
    {"titolo", Titolo},
    {"title", Titolo},
    {"autore", Autore},
    {"autori", Autore},
    {"autore i", Autore},
    {"author", Autore},
    {"nazione", Nazione},
    {"paese", Nazione},
    {"nazionalita", Nazione},
    {"country", Nazione},
    {"anno pubblicazione", Anno},
    {"anno di pubblicazione", Anno},
    {"anno", Anno},
    {"year", Anno},
    {"casa editrice", Editore},
    {"editore", Editore},
    {"publisher", Editore},
    {"citta pubblicazione", Citta},
    {"citta di pubblicazione", Citta},
    {"luogo di pubblicazione", Citta},
    {"citta", Citta},
    {"luogo", Citta},
    {"city", Citta},
    {"codice dewey", Dewey},
    {"dewey", Dewey},
    {"cdd", Dewey},
    {"genere", Genere},
    {"genre", Genere},
    {"isbn", ISBN},
    {"codice isbn", ISBN},
    {"lingua", Lingua},
    {"language", Lingua},
    {"titolo originale", Originale},
    {"original title", Originale},
    {"traduttore", Traduttore},
    {"traduttori", Traduttore},
    {"traduzione", Traduttore},
    {"translator", Traduttore},
    {"collana", Collana},
    {"serie", Collana},
    {"series", Collana},
    {"curatore", Curatore},
    {"curatela", Curatore},
    {"a cura di", Curatore},
    {"posizione su scaffale", Posizione},
    {"posizione", Posizione},
    {"scaffale", Posizione},
    {"collocazione", Posizione},
    {"codice su etichetta", Etichetta},
    {"codice etichetta", Etichetta},
    {"etichetta", Etichetta},
    {"formato", Formato},
    {"format", Formato},
    {"volumi", Volumi},
    {"numero volumi", Volumi},
    {"n volumi", Volumi},
    {"volumes", Volumi},
    {"pagine", Pagine},
    {"numero pagine", Pagine},
    {"numero di pagine", Pagine},
    {"n pagine", Pagine},
    {"pag", Pagine},
    {"pages", Pagine},
    {"prezzo", Prezzo},
    {"price", Prezzo},
    {"giudizio", Giudizio},
    {"giudizio critico", Giudizio},
    {"recensione", Giudizio},
    {"note", Note},
    {"nota", Note},
    {"notes", Note},
};

// A control character never reaches a card (a NUL would stop the program
// reading its own export): each becomes a blank, but for the line breaks
// Note may hold. The value itself when it has none.
QStringView withoutControls(QStringView value, bool lineBreaks, QString& scratch)
{
    // A control is any C0 character (below 0x20) or one in 0x7F–0x9F. When `lineBreaks` is set,
    // '\n' and '\r' are not counted.
    const auto control = [lineBreaks](QChar c) {
        const char16_t u = c.unicode();
        if (u < 0x20)
            return !(lineBreaks && (u == u'\n' || u == u'\r'));
        return u >= 0x7F && u <= 0x9F;
    };
    // This is the common case: the caller's view comes back untouched, with no copy. The caller
    // detects a change by comparing data pointer and size.
    if (std::none_of(value.begin(), value.end(), control))
        return value;
    // The returned view points into `scratch`, so the caller must keep that string alive and
    // unchanged while it uses the view.
    scratch = value.toString();
    std::replace_if(scratch.begin(), scratch.end(), control, u' ');
    // Trimmed again because a control at either end has become a blank: "\tRoma" turns into "
    // Roma", then "Roma".
    return TrimmedView(scratch);
}

QString quoted(const QString& text)
{
    return u'"' + text + u'"';
}

QString plural(qsizetype count, const char* one, const char* many)
{
    return QString::number(count) + u' ' + QString::fromUtf8(count == 1 ? one : many);
}

QString positions(qsizetype count, int first)
{
    if (count == 1)
        return QStringLiteral("numero %1").arg(first);
    // For example, count 3 and first 10 give "numeri da 10 a 12".
    return QStringLiteral("numeri da %1 a %2").arg(first).arg(first + count - 1);
}

} // namespace

int FieldOfColumn(const QString& header)
{
    // The map is built on the first call only. A header is then normalized and found in one hash
    // lookup.
    static const QHash<QString, int> names = [] {
        QHash<QString, int> map;
        for (const ColumnName& c : kColumnNames)
            map.insert(QString::fromLatin1(c.name), c.field);
        return map;
    }();
    // -1 when the normalized header matches no entry.
    return names.value(normalizedHeader(header), -1);
}

ImportStatus PrepareImport(const QString& path, ImportPlan& plan, QString& error,
                           const ImportProgress& progress, const ImportQuestion& ask)
{
    // The plan is reset before opening, so a file that cannot be opened leaves an empty plan
    // behind.
    plan = ImportPlan();
    CatalogueReader reader;
    if (!reader.open(path)) {
        error = reader.errorString();
        return ImportStatus::Failed;
    }
    const ImportStatus status = PrepareImport(reader, plan, error, progress, ask);
    // Set after the call because the other overload resets `plan` on entry and would wipe it.
    plan.fileName = QFileInfo(path).fileName();
    return status;
}

ImportStatus PrepareImport(CatalogueReader& reader, ImportPlan& plan, QString& error,
                           const ImportProgress& progress, const ImportQuestion& ask)
{
    plan = ImportPlan();
    error.clear();
    // The reader reports as it reads, so a row of any length, or a stretch
    // of markup without rows, never keeps the progress waiting.
    struct ReaderProgress {
        CatalogueReader& reader;
        ~ReaderProgress() { reader.setProgress({}); }
    } readerProgress{reader};
    if (progress)
        reader.setProgress([&progress](qint64 done, qint64 total) {
            return progress(ImportPhase::Reading, done, total);
        });

    QStringList header;
    const auto unclosedQuote = [&reader] {
        return QStringLiteral("Alla riga %1 le virgolette che aprono una cella non si chiudono "
                              "dove dovrebbero: le righe che seguono finirebbero tutte in quella "
                              "cella.")
            .arg(reader.unclosedQuoteRow());
    };
    // The next row; past an unclosed quote only when the user says so.
    const auto next = [&](SheetRow& row) {
        // Loops because the reader can stop at a later unclosed quote after one has been read as
        // text. Each one is asked about separately.
        for (;;) {
            if (reader.next(row))
                return true;
            // The search stops for the end, a failure or a cancel, and also for an unclosed quote
            // when there is no `ask` or the user declines. `ending` then tells these cases apart.
            if (reader.stop() != CatalogueReader::Stop::UnclosedQuote || !ask ||
                !ask(unclosedQuote() + QStringLiteral("\r\n\r\nLeggere quelle virgolette come "
                                                      "testo e continuare l'importazione?")))
                return false;
            const qsizetype cell = reader.unclosedQuoteCell();
            // The column is named from the header when the cell falls inside it. While the header
            // itself is still being sought, `header` is empty and the note has no column.
            plan.changedValues.add({reader.unclosedQuoteRow(),
                                    cell < header.size() ? TrimText(header[cell]) : QString(),
                                    QStringLiteral("virgolette mai chiuse, lette come testo")});
            reader.readQuoteAsText();
        }
    };
    // Why the rows ended.
    const auto ending = [&] {
        // None and End both mean the rows simply ran out.
        switch (reader.stop()) {
        case CatalogueReader::Stop::Cancelled:
            return ImportStatus::Cancelled;
        case CatalogueReader::Stop::UnclosedQuote:
            // With `ask` present, an UnclosedQuote stop only reaches here after the user answered
            // no.
            if (ask)
                return ImportStatus::Cancelled; // the user said no
            error = unclosedQuote() + QStringLiteral(" Correggere il file e riprovare.");
            return ImportStatus::Failed;
        case CatalogueReader::Stop::Failed:
            error = reader.errorString();
            return ImportStatus::Failed;
        case CatalogueReader::Stop::None:
        case CatalogueReader::Stop::End:
            break;
        }
        return ImportStatus::Done;
    };

    SheetRow row;
    // The header: the first row with any text.
    bool found = false;
    while (!found && next(row)) {
        for (qsizetype c = 0; c < row.size(); ++c)
            found = found || !TrimmedView(row.cell(c)).isEmpty();
        if (found)
            header = row.cells();
    }
    // No header row at all. An ordinary end of file means the file is empty, which is a failure,
    // while a cancel or read failure keeps its own status.
    if (!found) {
        const ImportStatus status = ending();
        if (status == ImportStatus::Done) {
            error = QStringLiteral("Il file è vuoto.");
            return ImportStatus::Failed;
        }
        return status;
    }

    // Which column fills which field; the first column for a field wins.
    std::array<int, kTextFieldCount> columnOf;
    columnOf.fill(-1);
    for (qsizetype c = 0; c < header.size(); ++c) {
        const QString name = TrimText(header[c]);
        if (name.isEmpty())
            continue;
        const int field = FieldOfColumn(name);
        if (field < 0) {
            plan.ignoredColumns << quoted(name);
        } else if (columnOf[field] >= 0) {
            plan.ignoredColumns << quoted(name) +
                                       QStringLiteral(" (doppione di %1)")
                                           .arg(quoted(TrimText(header[columnOf[field]])));
        } else {
            columnOf[field] = int(c);
        }
    }
    // Without a column for the title and one for the author, no row could give a card, so the
    // import fails before reading any more rows.
    if (columnOf[Titolo] < 0 || columnOf[Autore] < 0) {
        error = columnOf[Titolo] < 0
                    ? QStringLiteral("Nel file manca la colonna del titolo "
                                     "(\"Titolo libro\" o \"Titolo\").")
                    : QStringLiteral("Nel file manca la colonna dell'autore (\"Autore\").");
        return ImportStatus::Failed;
    }
    // Made once: a note shares them.
    std::array<QString, kTextFieldCount> columnName;
    std::array<QString, kTextFieldCount> cutReason;
    for (int f = 0; f < kTextFieldCount; ++f) {
        if (columnOf[f] >= 0)
            columnName[f] = TrimText(header[columnOf[f]]);
        cutReason[f] =
            QStringLiteral("testo più lungo di %1 caratteri, tagliato").arg(kFields[f].capacity);
    }
    const QString missingTitle = QStringLiteral("manca il titolo");
    const QString missingAuthor = QStringLiteral("manca l'autore");
    const QString controls = QStringLiteral("caratteri di controllo sostituiti da spazi");

    // `total` and the reader's position are passed to `progress` on the scale used by
    // CatalogueReader.
    const qint64 total = reader.size();
    int sinceReport = 0;
    std::array<QStringView, kTextFieldCount> values;
    QString scratch[kTextFieldCount];
    while (next(row)) {
        // Reports every 256 rows, blank rows included, since the count is taken before the blank
        // check.
        if (progress && ++sinceReport == 256) {
            sinceReport = 0;
            if (!progress(ImportPhase::Reading, reader.position(), total))
                return ImportStatus::Cancelled;
        }
        bool anyText = false;
        // A row whose cells are all empty or blank is passed over without a note.
        for (qsizetype c = 0; c < row.size() && !anyText; ++c)
            anyText = !TrimmedView(row.cell(c)).isEmpty();
        if (!anyText)
            continue;

        // True for a field whose value withoutControls had to change.
        std::array<bool, kTextFieldCount> cleaned{};
        for (int f = 0; f < kTextFieldCount; ++f) {
            const int c = columnOf[f];
            // A row shorter than the header gives an empty value for the columns past its end.
            const QStringView value =
                (c >= 0 && c < row.size()) ? TrimmedView(row.cell(c)) : QStringView();
            // Each field has its own scratch string, so every view in `values` stays valid until
            // setField below.
            values[f] = withoutControls(value, f == Note, scratch[f]);
            cleaned[f] = values[f].data() != value.data() || values[f].size() != value.size();
        }
        if (values[Titolo].isEmpty() || values[Autore].isEmpty()) {
            // The title is checked first, so a row missing both is reported as missing its title.
            const int missing = values[Titolo].isEmpty() ? Titolo : Autore;
            plan.skippedRows.add({row.number, columnName[missing],
                                  missing == Titolo ? missingTitle : missingAuthor});
            continue;
        }

        // What the reader could not read as the file meant it, in the
        // columns that fill a field.
        for (const SheetRow::Remark& remark : row.remarks()) {
            // A remark on a column that fills no field is dropped.
            for (int f = 0; f < kTextFieldCount; ++f) {
                if (columnOf[f] == remark.cell)
                    plan.changedValues.add({row.number, columnName[f], remark.text});
            }
        }

        // Reached only for rows that have both title and author, so each record matches one entry
        // pushed to recordRows below.
        BookRecord& record = plan.records.Append();
        for (int f = 0; f < kTextFieldCount; ++f) {
            const QStringView value = values[f];
            // Noted before the empty check, so a value made only of controls is still reported
            // even though it leaves the field empty.
            if (cleaned[f])
                plan.changedValues.add({row.number, columnName[f], controls});
            if (value.isEmpty())
                continue;
            // Each character is one byte in the archive, a pair of surrogates
            // too: only a text longer than the field can be cut.
            const int capacity = kFields[f].capacity;
            // The UTF-16 length bounds the encoded length from above, so encoding is needed only
            // when that length already exceeds the capacity. For example, with capacity 50, a
            // value of 52 code units holding one surrogate pair encodes to 51 bytes and is
            // reported.
            if (value.size() > capacity && EncodeCp1252(value).size() > capacity)
                plan.cutValues.add({row.number, columnName[f], cutReason[f]});
            // The whole value is passed here; the note above only reports the cut.
            record.setField(f, value);
        }
        // Kept parallel to plan.records: entry i is the row number of record i.
        plan.recordRows.push_back(row.number);
    }
    const ImportStatus status = ending();
    if (status != ImportStatus::Done)
        return status;
    // The reader's description is stored only on a completed read.
    plan.format = reader.formatDescription();
    // A last report at total out of total, so a progress bar reaches the end of the reading phase.
    if (progress && !progress(ImportPhase::Reading, total, total))
        return ImportStatus::Cancelled;
    return ImportStatus::Done;
}

ImportResult AppendImportedCards(const QString& archivePath, const ImportPlan& plan,
                                 const ImportProgress& progress)
{
    ImportResult result;
    // Nothing to write: Done with firstPosition 0, and the archive is not even opened.
    if (plan.records.empty()) {
        result.status = ImportStatus::Done;
        return result;
    }
    const qint64 total = qint64(plan.records.size());
    bool cancelled = false;
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        // The callback gets the number of records written so far. Returning false on a cancel asks
        // AppendRecords to stop, and `cancelled` records why.
        const int first = archive.AppendRecords(plan.records, [&](int written) {
            if (progress && !progress(ImportPhase::Writing, written, total)) {
                cancelled = true;
                return false;
            }
            return true;
        });
        archive.CloseArchive();
        // A first position of 0 is treated like a cancel: no cards reported as added.
        if (cancelled || first == 0) {
            result.status = ImportStatus::Cancelled;
            return result;
        }
        result.firstPosition = first;
        result.added = int(total);
        result.status = ImportStatus::Done;
    } catch (const ArchiveError& e) {
        result.status = ImportStatus::Failed;
        result.failure = e.kind();
        result.error = ArchiveFailureMessage(e.kind());
    }
    return result;
}

ImportResult TryImportedCards(const QString& archivePath, const ImportPlan& plan)
{
    ImportResult result;
    try {
        BookArchive archive(archivePath);
        // The next card goes after the records present: an archive with 120 records gives 121 as
        // the first position.
        result.firstPosition = archive.RecordCountReadOnly() + 1;
        // Counts the plan's records; nothing is written.
        result.added = int(plan.records.size());
        result.status = ImportStatus::Done;
    } catch (const ArchiveError& e) {
        result.status = ImportStatus::Failed;
        result.failure = e.kind();
        result.error = ArchiveFailureMessage(e.kind());
    }
    return result;
}

QStringList ImportReport(const ImportPlan& plan, int firstPosition, bool trial, int maxNotes)
{
    QStringList lines;
    const qsizetype count = qsizetype(plan.records.size());
    if (count == 0)
        lines << QStringLiteral("Nessuna scheda da aggiungere in archivio.");
    else if (trial)
        lines << plural(count, "scheda da aggiungere", "schede da aggiungere") +
                     QStringLiteral(" in archivio (%1); l'archivio non è stato modificato.")
                         .arg(positions(count, firstPosition));
    else
        lines << plural(count, "scheda aggiunta", "schede aggiunte") +
                     QStringLiteral(" in archivio (%1).").arg(positions(count, firstPosition));

    // A long list would not fit a message box: each is cut at `maxNotes`.
    const auto shownOf = [maxNotes](qsizetype count) {
        // A `maxNotes` of zero or less shows every note kept.
        return maxNotes > 0 ? std::min<qsizetype>(maxNotes, count) : count;
    };
    auto list = [&](const ImportNotes& notes, const char* one, const char* many, bool withColumn) {
        if (notes.isEmpty())
            return;
        lines << plural(notes.count(), one, many) + u':';
        // Capped by the notes kept, not the notes counted. With 1500 notes and maxNotes 15, 15
        // lines are shown followed by "… e altre 1485 segnalazioni". With maxNotes 0, the 1000
        // kept are shown and 500 are counted as others.
        const qsizetype shown = shownOf(notes.kept().size());
        for (qsizetype i = 0; i < shown; ++i) {
            const ImportNote& n = notes.kept()[i];
            // Skipped rows, and notes with an empty column, use the shorter form without a column.
            lines << (!withColumn || n.column.isEmpty()
                          ? QStringLiteral("  riga %1: %2").arg(n.row).arg(n.reason)
                          : QStringLiteral("  riga %1, colonna %2: %3")
                                .arg(n.row)
                                .arg(quoted(n.column), n.reason));
        }
        if (shown < notes.count())
            lines << QStringLiteral("  … e altre %1 segnalazioni.").arg(notes.count() - shown);
    };
    list(plan.skippedRows, "riga non importata", "righe non importate", false);
    list(plan.cutValues, "testo tagliato", "testi tagliati", true);
    list(plan.changedValues, "testo modificato o da controllare",
         "testi modificati o da controllare", true);

    if (!plan.ignoredColumns.isEmpty()) {
        const qsizetype shown = shownOf(plan.ignoredColumns.size());
        // The ignored columns are cut to the same limit and joined on one line.
        QString columns = plan.ignoredColumns.mid(0, shown).join(QStringLiteral(", "));
        if (shown < plan.ignoredColumns.size())
            columns += QStringLiteral(" … e altre %1").arg(plan.ignoredColumns.size() - shown);
        lines << QStringLiteral("Colonne ignorate: %1.").arg(columns);
    }
    return lines;
}

} // namespace scaffaro
