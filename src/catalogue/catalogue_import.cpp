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
    const QString decomposed = header.normalized(QString::NormalizationForm_D);
    QString out;
    out.reserve(decomposed.size());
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
    return QStringLiteral("numeri da %1 a %2").arg(first).arg(first + count - 1);
}

} // namespace

int FieldOfColumn(const QString& header)
{
    static const QHash<QString, int> names = [] {
        QHash<QString, int> map;
        for (const ColumnName& c : kColumnNames)
            map.insert(QString::fromLatin1(c.name), c.field);
        return map;
    }();
    return names.value(normalizedHeader(header), -1);
}

ImportStatus PrepareImport(const QString& path, ImportPlan& plan, QString& error,
                           const ImportProgress& progress)
{
    plan = ImportPlan();
    plan.fileName = QFileInfo(path).fileName();
    CatalogueReader reader;
    if (!reader.open(path)) {
        error = reader.errorString();
        return ImportStatus::Failed;
    }
    const QString name = plan.fileName;
    const ImportStatus status = PrepareImport(reader, plan, error, progress);
    plan.fileName = name;
    return status;
}

ImportStatus PrepareImport(CatalogueReader& reader, ImportPlan& plan, QString& error,
                           const ImportProgress& progress)
{
    plan = ImportPlan();
    plan.format = reader.formatDescription();
    error.clear();

    SheetRow row;
    // The header: the first row with any text.
    QStringList header;
    bool found = false;
    while (!found && reader.next(row)) {
        for (qsizetype c = 0; c < row.size(); ++c)
            found = found || !TrimmedView(row.cell(c)).isEmpty();
        if (found)
            header = row.cells();
    }
    if (!found) {
        error = QStringLiteral("Il file è vuoto.");
        return ImportStatus::Failed;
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
    if (columnOf[Titolo] < 0 || columnOf[Autore] < 0) {
        error = columnOf[Titolo] < 0
                    ? QStringLiteral("Nel file manca la colonna del titolo "
                                     "(\"Titolo libro\" o \"Titolo\").")
                    : QStringLiteral("Nel file manca la colonna dell'autore (\"Autore\").");
        return ImportStatus::Failed;
    }
    auto columnName = [&](int field) { return TrimText(header[columnOf[field]]); };

    const qint64 total = reader.size();
    int sinceReport = 0;
    std::array<QStringView, kTextFieldCount> values;
    while (reader.next(row)) {
        if (progress && ++sinceReport == 256) {
            sinceReport = 0;
            if (!progress(ImportPhase::Reading, reader.position(), total))
                return ImportStatus::Cancelled;
        }
        bool anyText = false;
        for (qsizetype c = 0; c < row.size() && !anyText; ++c)
            anyText = !TrimmedView(row.cell(c)).isEmpty();
        if (!anyText)
            continue;

        for (int f = 0; f < kTextFieldCount; ++f) {
            const int c = columnOf[f];
            values[f] = (c >= 0 && c < row.size()) ? TrimmedView(row.cell(c)) : QStringView();
        }
        if (values[Titolo].isEmpty() || values[Autore].isEmpty()) {
            const int missing = values[Titolo].isEmpty() ? Titolo : Autore;
            plan.skippedRows.append({row.number, columnName(missing),
                                     missing == Titolo ? QStringLiteral("manca il titolo")
                                                       : QStringLiteral("manca l'autore")});
            continue;
        }

        BookRecord& record = plan.records.Append();
        for (int f = 0; f < kTextFieldCount; ++f) {
            const QStringView value = values[f];
            if (value.isEmpty())
                continue;
            // Each character is one byte in the archive, a pair of surrogates
            // too: only a text longer than the field can be cut.
            const int capacity = kFields[f].capacity;
            if (value.size() > capacity && EncodeCp1252(value).size() > capacity)
                plan.cutValues.append(
                    {row.number, columnName(f),
                     QStringLiteral("testo più lungo di %1 caratteri, tagliato").arg(capacity)});
            record.setField(f, value);
        }
        plan.recordRows.push_back(row.number);
    }
    if (progress && !progress(ImportPhase::Reading, total, total))
        return ImportStatus::Cancelled;
    return ImportStatus::Done;
}

ImportResult AppendImportedCards(const QString& archivePath, const ImportPlan& plan,
                                 const ImportProgress& progress)
{
    ImportResult result;
    if (plan.records.empty()) {
        result.status = ImportStatus::Done;
        return result;
    }
    const qint64 total = qint64(plan.records.size());
    bool cancelled = false;
    try {
        BookArchive archive(archivePath);
        archive.OpenArchive();
        const int first = archive.AppendRecords(plan.records, [&](int written) {
            if (progress && !progress(ImportPhase::Writing, written, total)) {
                cancelled = true;
                return false;
            }
            return true;
        });
        archive.CloseArchive();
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

int NextRecordPosition(const QString& archivePath)
{
    const QFileInfo info(archivePath);
    return int(info.isFile() ? info.size() / kRecordSize : 0) + 1;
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

    auto list = [&](const QList<ImportNote>& notes, const char* one, const char* many,
                    bool withColumn) {
        if (notes.isEmpty())
            return;
        lines << plural(notes.size(), one, many) + u':';
        const qsizetype shown =
            maxNotes > 0 ? std::min<qsizetype>(maxNotes, notes.size()) : notes.size();
        for (qsizetype i = 0; i < shown; ++i) {
            const ImportNote& n = notes[i];
            lines << (withColumn ? QStringLiteral("  riga %1, colonna %2: %3")
                                       .arg(n.row)
                                       .arg(quoted(n.column), n.reason)
                                 : QStringLiteral("  riga %1: %2").arg(n.row).arg(n.reason));
        }
        if (shown < notes.size())
            lines << QStringLiteral("  … e altre %1 segnalazioni.").arg(notes.size() - shown);
    };
    list(plan.skippedRows, "riga non importata", "righe non importate", false);
    list(plan.cutValues, "testo tagliato", "testi tagliati", true);

    if (!plan.ignoredColumns.isEmpty())
        lines << QStringLiteral("Colonne ignorate: %1.")
                     .arg(plan.ignoredColumns.join(QStringLiteral(", ")));
    return lines;
}

} // namespace scaffaro
